// A run of korvid's input phase and energy on the deck in INPUT, then the static polarisability
// from the closed-shell response solvers alone: the three field right-hand sides, the solver that
// $CPHF selects, and the polarisability term. Prints "ALPHA" with the six packed elements of
// record 251 (xx, yx, yy, zx, zy, zz) and "DONE <rank>".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/drivers/tests/deck_prog.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/off_forms.h"
#include "core/pool.h"
#include "core/records/chfinf.h"
#include "core/run.h"
#include "core/tables.h"
#include "input/contrl.h"
#include "input/input.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/prcalc.h"
#include "response/response.h"
#include "response/response_internal.h"
#include "scf/scf.h"

using namespace korvid;

int main(int argc, char** argv) {
    deck_prog::begin(argc, argv);
    const int64_t l0 = deck_prog::input();
    energx();
    cpinp();

    // The response densities are not totally symmetric: a stored run needs every integral.
    const int32_t nt = SYMTRY.nt;
    if (nt > 1 && OPTSCF.dirscf == 0) {
        SYMTRY.nt = 1;
        jandk();
        SYMTRY.nt = nt;
    }
    const int num = INFOA.num, nq = INFOA.nqmt, nocc = INFOA.na, nvir = nq - nocc;
    const int64_t l2 = int64_t(num) * (num + 1) / 2, nrot = int64_t(nocc) * nvir;
    std::vector<double> c(size_t(num) * num), e(static_cast<size_t>(num)), dip(size_t(3 * l2));
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(num) * num, 15, 0);
    daread(IOFILE.idaf, IOFILE.dir(), e.data(), num, 17, 0);
    dipint(0.0, 0.0, 0.0, 0);
    cpdipmo(c.data(), num, nq, dip.data());
    std::vector<double> wax(size_t(3 * nrot)), ya(size_t(3 * nrot));
    cpfield(wax.data(), 0, num, nocc, nvir);
    std::vector<int32_t> skip(3, 0);
    CpOrbitals o{c.data(), e.data(), num, nocc, nvir};
    if (CHFINF.solver == "DIIS")
        aocpdi(o, wax.data(), ya.data(), skip.data(), 3, 3);
    else
        aocpcg(o, wax.data(), ya.data(), skip.data(), 3, 3);
    cpwab3(nullptr, wax.data(), ya.data(), dip.data(), nullptr, nrot, 0, 3, l2, nocc, nvir, true);
    std::vector<double> alpha(6);
    daread(IOFILE.idaf, IOFILE.dir(), alpha.data(), 6, 251, 0);
    // One write: the lines of several processes must not cut into each other.
    char line[256];
    std::snprintf(line, sizeof line, "ALPHA %.10f %.10f %.10f %.10f %.10f %.10f\nDONE %d\n", alpha[0], alpha[1],
                  alpha[2], alpha[3], alpha[4], alpha[5], PAR.me);
    std::fflush(stdout);
    if (::write(1, line, std::strlen(line)) < 0) std::perror("write");
    return deck_prog::end(l0);
}
