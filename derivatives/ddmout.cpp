// The print of the dipole-derivative tensor, apart from the Hessian driver so that the
// gradient code that prints it needs nothing else of that driver.
#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/run.h"
#include "derivatives/hessian.h"
#include "input/molecule.h"

namespace korvid {

void ddmout(const double* dd, int32_t nat) {
    if (!PAR.maswrk) return;
    const int iw = IOFILE.iw;
    fwrite(iw,
           "(/,10X,24(1H-),10X,16(1H-),/,10X,'DIPOLE DERIVATIVE TENSOR',10X,'(DEBYE/ANGSTROM)',/,10X,24(1H-),10X,"
           "16(1H-),/,/,8X,'ATOM',17X,'MU-X',11X,'MU-Y',11X,'MU-Z')");
    for (int i = 1; i <= nat; ++i) {
        const double* d = dd + 9 * (i - 1);
        fwrite(iw, "(5X,A8,A2,' D/DX ',3F15.9)", atom_name8(i), atom_name2(i), d[0], d[1], d[2]);
        fwrite(iw, "(15X,' D/DY ',3F15.9)", d[3], d[4], d[5]);
        fwrite(iw, "(15X,' D/DZ ',3F15.9)", d[6], d[7], d[8]);
    }
}

}  // namespace korvid
