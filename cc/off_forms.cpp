// Stand-ins for the coupled-cluster programs not built yet.
#include "cc/off_forms.h"

#include <string>

#include "cc/ccrec.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

namespace {
[[noreturn]] void not_available(const char* what) {
    if (PAR.maswrk) lwrite(IOFILE.iw, std::string(what) + " IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.");
    abrt();
}
}  // namespace

void drquads_off(int, int, const double*, const double*) {
    not_available("THE QUADRUPLES CORRECTIONS (CCTYP=CCSD(TQ), CR-CC(Q))");
}

}  // namespace korvid
