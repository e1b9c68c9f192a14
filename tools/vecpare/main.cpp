// vecpare: asks for a file holding a $VEC group and the MOs and AOs to delete, and writes the
// pruned group to a new file.
#include "tools/vecpare/vecpare.h"

int main() { return vecpare::run(stdin, stdout); }
