#include "scf/off_forms.h"

#include <string>

#include "input/molecule.h"
#include "input/off_forms.h"

namespace korvid {

bool abelpt_off() {
    const int g = SYMMOL.igroup;
    const int n = SYMMOL.naxis;
    if (g >= 1 && g <= 3) return true;                // C1, CS, CI
    if (g == 5) return n <= 1;                        // S2 is CI
    if (g == 4 || (g >= 6 && g <= 9)) return n <= 2;  // CN, CNH, CNV, DN, DNH
    return false;
}

void guess_not_available_off(const Word8& guess) { not_available_off(("GUESS=" + guess.trimmed()).c_str()); }

}  // namespace korvid
