// Relaxation of the active MM atoms around fixed atoms: the callbacks of the truncated-Newton
// minimiser over the packed active coordinates, and the relaxation driver.
#include <cmath>

#include "core/format.h"
#include "mm/mm.h"
#include "mm/solvation.h"
#include "mm/text.h"

namespace korvid {

namespace {

void unpack(const std::vector<double>& x) {
    size_t k = 0;
    for (int i = 1; i <= ATOMST.n; ++i) {
        if (!USAGE.use[size_t(i)]) continue;
        ATOMST.x[size_t(i)] = x[k], ATOMST.y[size_t(i)] = x[k + 1], ATOMST.z[size_t(i)] = x[k + 2];
        k += 3;
    }
}

}  // namespace

void pack_active(std::vector<double>& x) {
    x.clear();
    for (int i = 1; i <= ATOMST.n; ++i) {
        if (!USAGE.use[size_t(i)]) continue;
        x.push_back(ATOMST.x[size_t(i)]), x.push_back(ATOMST.y[size_t(i)]), x.push_back(ATOMST.z[size_t(i)]);
    }
}

double newton1(std::vector<double>& x, std::vector<double>& g) {
    unpack(x);
    double e = 0;
    std::vector<double> d;
    gradient(e, d);
    pack_active(x);
    g.resize(x.size());
    size_t k = 0;
    for (int i = 1; i <= ATOMST.n; ++i) {
        if (!USAGE.use[size_t(i)]) continue;
        for (int j = 0; j < 3; ++j) g[k++] = d[size_t(3 * (i - 1) + j)];
    }
    return e;
}

void newton2(const std::string& mode, std::vector<double>& x, SparseHessian& hs) {
    if (mode == "none") return;
    unpack(x);
    hessian(hs);
    if (USAGE.nuse != ATOMST.n) {
        // Rows move in place to the packed numbering: the m-th active coordinate never lies
        // after its old number.
        const int nv = 3 * ATOMST.n;
        std::vector<int32_t> newnum(size_t(nv), -1), oldnum;
        for (int i = 1; i <= ATOMST.n; ++i)
            for (int j = 0; j < 3; ++j) {
                const int k = 3 * (i - 1) + j;
                if (USAGE.use[size_t(i)]) newnum[size_t(k)] = int(oldnum.size()), oldnum.push_back(k);
            }
        for (size_t m = 0; m < oldnum.size(); ++m) {
            const int k = oldnum[m];
            hs.hinit[m] = hs.hinit[size_t(k)];
            hs.hstop[m] = hs.hstop[size_t(k)];
            hs.hdiag[m] = hs.hdiag[size_t(k)];
            for (int p = hs.hinit[m]; p <= hs.hstop[m]; ++p) hs.hindex[size_t(p)] = newnum[size_t(hs.hindex[size_t(p)])];
        }
    }
    pack_active(x);
}

void tnewtx(std::string& mode, std::string& method, double grdmin, double& qm_energy) {
    std::vector<double> x;
    pack_active(x);
    const int nvar = int(x.size());
    double minimum = 0;
    // The coupled energy of a QM geometry is that of the relaxed environment with its Born radii
    // computed there: the radii follow every structure of the relaxation and of the final
    // evaluation, so that the coupled gradient is the derivative of that energy.
    SOLUTE.reborn = 1;
    SOLUTE.follow = true;
    // With no active atom there is nothing to relax: the structure is only evaluated.
    if (nvar > 0) tncg(mode, method, nvar, x, minimum, grdmin, newton1, newton2, Saver(writeout));
    SOLUTE.follow = false;
    unpack(x);
    double e = 0;
    std::vector<double> d;
    gradient(e, d);
    double norm = 0;
    for (int i = 1; i <= ATOMST.n; ++i)
        if (USAGE.use[size_t(i)])
            for (int j = 0; j < 3; ++j) norm += d[size_t(3 * (i - 1) + j)] * d[size_t(3 * (i - 1) + j)];
    norm = std::sqrt(norm);
    const int nact = nvar / 3;
    const double rms = nact > 0 ? norm / std::sqrt(double(nact)) : 0.0;
    TGRAD.g = d;
    TGRAD.converged = tncg_status() == "SmallGrad" || tncg_status() == "SmallFct" || nvar == 0;
    // Atoms placed absurdly far give a force-field energy that no printed field holds.
    if (!(std::abs(e) < 1e9 && std::abs(norm) < 1e9)) {
        if (mm_master())
            fwrite(IOUNIT.iout, "(/,' THE MM ENERGY',1P,E14.6,' KCAL/MOL IS NO FINITE ENERGY: CHECK THE MM ATOMS',"
                                "' OF $FELXYZ OR $DATA',/)", e);
        fatal();
    }
    qm_energy += e * 0.0015936013717720609;
    if (mm_master()) {
        fwrite(IOUNIT.iout,
               "(/,'           MM Energy (kcal/mol)  : ',F20.10,/,'           MM RMS Gradient       : ',F20.10,/,"
               "'           MM Gradient Norm      : ',F20.10,/,'           QM+MM Energy (Hartree): ',F20.10,/)",
               e, rms, norm, qm_energy);
        if (!TGRAD.converged)
            fwrite(IOUNIT.iout, "(11X,'MM relaxation NOT converged: ',A9)", fitted(tncg_status(), 9));
        prtxyz(IOUNIT.iout);
    }
}

void toys_mm(const double* c, int nat, double& energy, std::vector<double>& g) {
    constexpr double BOHR = 0.52917724924, TOHB = 0.0008432969;
    const int nq = QMMM1.nqmatm;
    for (int k = 1; k <= nq; ++k) {
        const size_t m = size_t(QMMM2.iqmatm[size_t(k)]);
        const double* ck = c + 3 * (k - 1);
        ATOMST.x[m] = ck[0] * BOHR, ATOMST.y[m] = ck[1] * BOHR, ATOMST.z[m] = ck[2] * BOHR;
    }
    if (QMMM1.imomm) {
        for (int i = 1; i <= QMMM1.nlink; ++i) {
            const auto& t = QMMM3.jlink[size_t(i)];
            const double r = QMMM3.blink[size_t(i)] / QMMM3.rlink[size_t(i)];
            const double* ca = c + 3 * (t[0] - 1);
            const double* cb = c + 3 * (t[1] - 1);
            const size_t m = size_t(t[2]);
            ATOMST.x[m] = BOHR * (ca[0] + r * (cb[0] - ca[0]));
            ATOMST.y[m] = BOHR * (ca[1] + r * (cb[1] - ca[1]));
            ATOMST.z[m] = BOHR * (ca[2] + r * (cb[2] - ca[2]));
        }
    }
    tnewtx(NWTOPT.mode, NWTOPT.method, NWTOPT.grdmin, energy);
    g.assign(size_t(3 * nat), 0.0);
    auto take = [&](int slot, int atom) {
        for (int j = 0; j < 3; ++j) g[size_t(3 * (slot - 1) + j)] = TGRAD.g[size_t(3 * (atom - 1) + j)] * TOHB;
    };
    for (int k = 1; k <= nq; ++k) take(k, QMMM2.iqmatm[size_t(k)]);
    if (QMMM1.imomm)
        for (int i = 1; i <= QMMM1.nlink; ++i) take(QMMM3.jlink[size_t(i)][1], QMMM3.jlink[size_t(i)][2]);
}

}  // namespace korvid
