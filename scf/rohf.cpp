// The ROHF operator (one matrix whose eigenvectors are the restricted open-shell orbitals) and
// the open-shell Lagrangian used by the gradient code.
#include <algorithm>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/records/elongation.h"
#include "core/run.h"
#include "scf/elg_hook.h"
#include "scf/mofrz.h"
#include "scf/off_forms.h"
#include "scf/scf.h"
#include "scf/uhf.h"

namespace korvid {

void rohf_operator(double* r, const double* fa, const double* fb, const double* coef, int na, int nb, int nqmt) {
    const double acc = coef[1], aoo = coef[2], avv = coef[3], bcc = coef[4], boo = coef[5], bvv = coef[6];
    // 0 closed, 1 open, 2 virtual.
    auto cls = [&](int i) { return i <= nb ? 0 : i <= na ? 1 : 2; };
    size_t ij = 0;
    for (int i = 1; i <= nqmt; ++i) {
        const int ci = cls(i);
        for (int j = 1; j <= i; ++j, ++ij) {
            const double a = fa[ij], b = fb[ij];
            switch (ci * 3 + cls(j)) {
                case 0: r[ij] = acc * a + bcc * b; break;
                case 3: r[ij] = b; break;
                case 4: r[ij] = aoo * a + boo * b; break;
                case 6: r[ij] = 0.5 * (a + b); break;
                case 7: r[ij] = a; break;
                default: r[ij] = avv * a + bvv * b; break;
            }
        }
    }
}

void rofock(double* fa, double* fb, double* w, const double* c, double* /*v*/, const double* s, double* x, int na,
            int nb, int imo, int nqmt, int num, int /*l2*/, int /*l3*/, int iprt) {
    const size_t m2 = size_t(nqmt) * (nqmt + 1) / 2;
    const auto& coef = SCFWFN.rocoef;
    tftri(w, fa, c, x, nqmt, num, num);
    std::copy_n(w, m2, fa);
    if (nb > 0) {
        tftri(w, fb, c, x, nqmt, num, num);
        std::copy_n(w, m2, fb);
        rohf_operator(w, fa, fb, coef.data(), na, nb, nqmt);
    }
    const bool show = iprt != 0 && PAR.maswrk;
    if (show) {
        fwrite(IOFILE.iw, "(10X,27(1H-),/,10X,27HROHF FOCK MATRIX (MO BASIS),/,10X,27(1H-))");
        prtril(w, nqmt);
    }
    if (imo == 1) return;
    // Frozen orbitals (the first NFRZ of c) decouple from the others, so they stay eigenvectors;
    // a later elongation step holds its region-A orbitals and follows the others (uhfop).
    if (SCFLINKS.frz != 0 && elg_mode() <= 2) frfock(w, nqmt);
    // On a cut elongation chain the region-A orbitals are not orthonormal to the active ones over
    // the current functions: their couplings would leak into the active frame.
    if (elg_cut_flag() != 0 && elg_mode() > 2 && ELG_SCF_HOOKS.freeze) ELG_SCF_HOOKS.freeze(w, nqmt);
    std::vector<double> w2(size_t(num) * num);
    tftrib(fa, w, s, c, x, w2.data(), nqmt, num);
    if (show) {
        fwrite(IOFILE.iw, "(10X,27(1H-),/,10X,27HROHF FOCK MATRIX (AO BASIS),/,10X,27(1H-))");
        prtril(fa, num);
    }
}

void rolag(double* f, double* p, double* w, double* /*v*/, int num, int l2, int /*l3*/, int iprt) {
    const int idaf = IOFILE.idaf;
    const auto dir = IOFILE.dir();
    std::vector<double> wrk(size_t(num) * num);
    // P F P for one spin: tftri with the (symmetric) square density as transformation.
    auto pfp = [&](int frec, int prec) {
        daread(idaf, dir, f, l2, frec, 0);
        daread(idaf, dir, p, l2, prec, 0);
        cpytsq(p, w, num, 1);
        tftri(p, f, w, wrk.data(), num, num, num);
    };
    pfp(scfrec::FOCKA, scfrec::DENA);
    dawrit(idaf, dir, p, l2, 36, 0);
    pfp(scfrec::FOCKB, scfrec::DENB);
    daread(idaf, dir, f, l2, 36, 0);
    for (int k = 0; k < l2; ++k) w[k] = -(f[k] + p[k]);
    dawrit(idaf, dir, w, l2, 36, 0);
    if (iprt != 0 && PAR.maswrk) {
        fwrite(IOFILE.iw, "(/,/,20X,'UHF/ROHF LAGRANGIAN')");
        prtri(w, num);
    }
}

}  // namespace korvid
