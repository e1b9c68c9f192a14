// Start-up entry of the Rys tables, kept apart so that the main program's call binds here.
#include "integrals/integrals.h"

namespace korvid {

void setrys() { build_rys_tables(); }

}  // namespace korvid
