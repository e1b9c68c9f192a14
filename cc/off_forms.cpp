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

void cc_parallel_off(int, int, double*, double*) {
    not_available("THE DISTRIBUTED CCSD AND CCSD(T) ON SEVERAL PROCESSES");
}

void cc_triples_off(int, int, const double*, const double*) {
    if (QUADRUPLE.quad != 0) not_available("THE QUADRUPLES CORRECTIONS (CCTYP=CCSD(TQ), CR-CC(Q))");
    not_available("THE NONITERATIVE TRIPLES CORRECTIONS (CCTYP=CCSD(T), R-CC, CR-CC)");
}

void eomdrv_off(double&) { not_available("THE EQUATION-OF-MOTION CC PROGRAM (CCTYP=EOM-CCSD, CR-EOM, CR-CCL)"); }

void roccdrvr_off(double&, int) { not_available("OPEN-SHELL COUPLED CLUSTER (SCFTYP=ROHF)"); }

}  // namespace korvid
