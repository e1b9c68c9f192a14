// The two-electron Fock build of a direct SCF with the multipole method: linear-scaling exchange,
// far-field and near-field Coulomb, and the set-up of the tree at the start of every SCF.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/frames.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/qfmm.h"
#include "fmm/exchange.h"
#include "fmm/farfield.h"
#include "fmm/fmm.h"
#include "fmm/gradsave.h"
#include "fmm/near.h"
#include "fmm/tree.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "scf/off_forms.h"

namespace korvid {

namespace {
// What one SCF of a multipole run keeps from its set-up to its last Fock build.
struct QfmmScf {
    bool ready = false;
    FmmTree tree;
    FarField far;
    std::vector<double> schwarz;
    NearBounds bounds;  // of the near field's screen
};
QfmmScf SCF_STATE;

std::vector<double> shell_density_maxima(const double* da, const double* db) {
    const int nsh = NSHEL.nshell;
    std::vector<double> dsh(size_t(nsh) * (nsh + 1) / 2, 0.0);
    for (int i = 1; i <= nsh; ++i)
        for (int j = 1; j <= i; ++j) {
            double big = 0;
            for (int mu = NSHEL.kloc[size_t(i)]; mu <= NSHEL.kloc[size_t(i)] + NSHEL.kmax[size_t(i)] - NSHEL.kmin[size_t(i)]; ++mu)
                for (int nu = NSHEL.kloc[size_t(j)]; nu <= NSHEL.kloc[size_t(j)] + NSHEL.kmax[size_t(j)] - NSHEL.kmin[size_t(j)];
                     ++nu) {
                    const int a = std::max(mu, nu), b = std::min(mu, nu);
                    const int64_t e = int64_t(a) * (a - 1) / 2 + b - 1;
                    big = std::max(big, std::fabs(da[e]));
                    if (db) big = std::max(big, std::fabs(db[e]));
                }
            dsh[size_t(int64_t(i) * (i - 1) / 2 + j - 1)] = big;
        }
    return dsh;
}
}  // namespace

void lstwoei(const double* da, const double* db, double* fa, double* fb, bool open, int64_t& nint, int64_t& nskip) {
    nint = 0, nskip = 0;
    QfmmScf& s = SCF_STATE;
    if (!s.ready) {
        // The first build of an SCF sets up the tree from its density.
        std::vector<double> total(size_t(INFOA.num) * (INFOA.num + 1) / 2);
        for (size_t e = 0; e < total.size(); ++e) total[e] = da[e] + (open && db ? db[e] : 0.0);
        qfmmup(total.data(), s.tree);
        s.schwarz = schwarz_bounds();
        if (INTOPT.schwrz > 0) s.bounds = near_bounds(s.tree);
        s.ready = true;
    }
    const double x = SCFLINKS.hfscale;
    const bool exchange = x != 0.0 || SCFLINKS.dft == 0;
    const bool symmetric = SYMTRY.nt > 1;
    const FockTargets f{da, fa, open ? db : nullptr, open ? fb : nullptr, open};
    const double kthresh = SHLT.cutoff / std::max(1, QMFM.iscut);
    // The density of this build (the change since the last one in a difference build) weights
    // the screens of the exchange and of the near field.
    const auto dsh = shell_density_maxima(da, open ? db : nullptr);
    // TERMS=COULOMB is only taken by a pure functional (the input refuses it otherwise), but the
    // iterations before SWOFF switches the functional on are Hartree-Fock: they get the whole
    // exchange from the screened pass, or the SCF would run without any exchange at all.
    if (exchange && (QMFM.terms != 1 || x != 0.0)) {
        ExchangeLists lists;
        sortd(s.schwarz, dsh, SHLT.cutoff, lists);
        lex(s.tree, s.schwarz, dsh, lists, f, ExchangeOptions{!symmetric && QMFM.terms == 0, x, kthresh}, nint);
    }
    if (QMFM.terms != 2) {
        // Far field from the total density.
        q_fmm(s.tree, da, open ? db : nullptr, fa, open ? fb : nullptr, s.far);
        const bool near_exchange = !symmetric && QMFM.terms == 0;
        // The multipole build runs only in a direct SCF, so its screen always has the density factor.
        const bool screen = INTOPT.schwrz > 0;
        nearj(s.tree, f,
              NearOptions{near_exchange, exchange ? x : 0.0, near_exchange ? kthresh : SHLT.cutoff,
                          screen ? &s.bounds : nullptr, &dsh, SHLT.cutoff},
              nint, nskip);
    }
}

void qfmm_scf_start() {
    SCF_STATE.ready = false;
    initprmt(1);
}

void qfmm_scf_end(const double* da, const double* db, bool open) {
    QfmmScf& s = SCF_STATE;
    int nder = 0;
    derchk(nder);
    if (nder < 1 || !s.ready) return;
    // The expansions of the last Fock build belong to a density change when FDIFF is on.
    denwzp(s.tree, da, open ? db : nullptr, s.far);
    const auto dsh = shell_density_maxima(da, open ? db : nullptr);
    wrtfmm(s.tree, s.far, dsh, s.schwarz);
}

}  // namespace korvid
