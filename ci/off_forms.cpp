// Pieces of the determinant CI that this version does not have: each stops the run with a message
// saying so; none computes anything.
#include <string>

#include "ci/detci_internal.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

void ecorr_off() {
    if (PAR.maswrk)
        lwrite(IOFILE.iw, "THE CORRELATION ENERGY ANALYSIS (ANALYS) IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.");
    abrt();
}

}  // namespace korvid
