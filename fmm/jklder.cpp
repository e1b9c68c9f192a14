// Two-electron part of the nuclear gradient of a multipole SCF, in place of the conventional
// derivative driver: the set-up the SCF left in the save file, the exchange, far-field and
// near-field parts, the exchange-correlation terms and the end of the gradient.
#include <algorithm>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/qfmm.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "derivatives/dft_hook.h"
#include "fmm/fmm.h"
#include "fmm/gradient.h"
#include "fmm/gradsave.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "pxj/pxj.h"
#include "scf/off_forms.h"

namespace korvid {

void jklder() {
    const int32_t saved_inttyp = INTFIL.inttyp;
    INTFIL.inttyp = 2;
    if (PAR.maswrk && OUTPUT.nprint != -5)
        fwrite(6, "(/,10X,22(1H-),/,10X,22HGRADIENT OF THE ENERGY,/,10X,22(1H-))");
    // A check run has no converged SCF, so no saved set-up: nothing to compute.
    if (RUNOPT.exetyp == "CHECK") {
        if (PAR.maswrk) fwrite(6, "(/,1X,'..... END OF LINEAR SCALING 2-ELECTRON GRADIENT ......')");
        INTFIL.inttyp = saved_inttyp;
        return;
    }
    const int nat = INFOA.nat, num = INFOA.num, nsh = NSHEL.nshell;
    const int64_t l2 = int64_t(num) * (num + 1) / 2, npair = int64_t(nsh) * (nsh + 1) / 2;
    const Word8& scftyp = WFNOPT.scftyp;
    const bool open = scftyp == "UHF" || scftyp == "ROHF";

    // The densities and the pair bounds live in the pool, so the run's memory report and its
    // MWORDS limit count them as they count the conventional gradient's. Layout: total density,
    // alpha minus beta (UHF and ROHF), then the bound table (indexed from 1, as pairs are).
    const int64_t words = (open ? 2 : 1) * l2 + npair + 1;
    if (words > gotfm()) {
        if (PAR.maswrk)
            fwrite(6, "(/,1X,'NOT ENOUGH MEMORY FOR THE TWO-ELECTRON GRADIENT',/,1X,'YOU WILL NEED AT LEAST',I10,"
                      "' WORDS.')",
                   words);
        abrt();
    }
    const int64_t first = valfm() + 1;
    getfm(words);
    struct Give {
        int64_t n;
        ~Give() { retfm(n); }
    } give{words};
    double* const da = FMCOM.x(first);
    double* const db = open ? da + l2 : nullptr;
    double* const qd = da + (open ? 2 : 1) * l2;
    // Total density, and alpha minus beta for UHF and ROHF.
    daread(IOFILE.idaf, IOFILE.dir(), da, l2, 16, 0);
    if (open) {
        daread(IOFILE.idaf, IOFILE.dir(), db, l2, 20, 0);
        for (int64_t k = 0; k < l2; ++k) {
            const double a = da[k], b = db[k];
            da[k] = a + b;
            db[k] = a - b;
        }
    }
    FmmTree t;
    FarField far;
    FmmPairTables pairs;
    redfmm(t, far, pairs);

    daread(IOFILE.idaf, IOFILE.dir(), GRAD.de.data(), 3 * nat, 3, 0);
    const bool par = PAR.goparr();
    if (par)
        for (int k = 0; k < 3 * nat; ++k) GRAD.de[size_t(k)] /= PAR.nproc;
    const bool dft = !(WFNOPT.dfttyp == "NONE");
    const int64_t ngf = dft && DFTGRAD_HOOK.gridfree ? DFTGRAD_HOOK.gridfree() : 0;
    if (dft && ngf == 0 && DFTGRAD_HOOK.dftder) DFTGRAD_HOOK.dftder();

    std::fill(qd, qd + npair + 1, 1.0);
    if (INTOPT.schwrz) daread(IOFILE.idaf, IOFILE.dir(), qd + 1, npair, 54, 0);
    const double xf = SCFLINKS.dft != 0 ? SCFLINKS.hfscale : 1.0;
    double* grad = GRAD.de.data();

    if (QMFM.terms != 1) {
        ExchangeGradLists lists;
        sortder(pairs.schwarz, pairs.dsh, SHLT.cutoff, lists);
        lexder(t, pairs.schwarz, pairs.dsh, lists,
               ExchangeGradInput{da, db, open, xf, qd, QMFM.terms == 0}, grad);
        if (PAR.maswrk) fwrite(6, "(/,1X,'..... END OF LINEAR SCALING EXCHANGE GRADIENT .....')");
        timit(1);
    }
    if (QMFM.terms != 2) {
        farder(t, far, da, grad);
        if (PAR.maswrk) fwrite(6, "(/,1X,'..... END OF FAR FIELD COULOMB GRADIENT .....')");
        timit(1);
        // The near exchange belongs to the near field only beside the far-only exchange.
        NearGradInput in{da, db, open, QMFM.terms == 0 ? xf : 0.0, qd};
        in.refuse_open_coulomb = open && dft && xf == 0;
        nrjder(t, in, grad);
        if (PAR.maswrk) fwrite(6, "(/,1X,'..... END OF NEAR FIELD COULOMB GRADIENT .....')");
        timit(1);
    }
    if (par) pxj_gsumf(1600, grad, 3 * nat);
    if (ngf > 0 && DFTGRAD_HOOK.dftgrd) {
        std::vector<double> term(3 * size_t(nat));
        DFTGRAD_HOOK.dftgrd(term.data());
        for (int k = 0; k < 3 * nat; ++k) GRAD.de[size_t(k)] += term[size_t(k)];
    }
    symeg(grad);
    dfinal(1);
    if (PAR.maswrk) fwrite(6, "(/,1X,'..... END OF LINEAR SCALING 2-ELECTRON GRADIENT ......')");
    INTFIL.inttyp = saved_inttyp;
}

}  // namespace korvid
