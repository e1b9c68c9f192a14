// The exchange-correlation part of the analytic gradient of a closed-shell TDDFT excited state:
// the ground-state term, the potential term of the relaxed difference density and the kernel
// term of the transition vectors, contracted with the basis-function derivatives on the grid,
// and the derivative of the grid weights times each point's energy.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/tddft.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "dft/dft.h"
#include "dft/grid.h"
#include "dft/gridlist.h"
#include "dft/tddft.h"
#include "dft/tddft_internal.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid {

using td::gemm;

namespace {

// Second-derivative slot of directions q, r in the ten values of a function at a point
// (value, x, y, z, xx, yy, zz, xy, yz, xz).
constexpr int kSecond[3][3] = {{4, 7, 9}, {7, 5, 8}, {9, 8, 6}};

// Prints only on the master process of a run whose type is TDDER; in other runs the calls from
// tdder leave no output.
void show_gradient(const char* what) {
    if (!(RUNOPT.exetyp == "TDDER") || !PAR.maswrk) return;
    lwrite(IOFILE.iw, what);
    egout(GRAD.de.data(), INFOA.nat);
}

}  // namespace

// ------------------------------------------------------------------ coefficient sets
void gsvcoef(double* set1, double* set2, double* set3, const double* rho, const double* rp, const double* xd,
             const double* cd, const double* xe, const double* ce, double* e, double eps, int64_t npts, int ileng,
             int64_t first, int64_t last) {
    // rho and e are indexed over the whole grid by p, while rp, xd, cd, xe, ce and the sets are
    // indexed within the batch by r. With first = 301, point 305 is rho[304] but row 4 of the
    // batch arrays.
    auto x = [&](size_t r, int k) { return xd[size_t(xcol(k) - 1) * ileng + r]; };
    auto c = [&](size_t r, int k) { return cd[size_t(ccol(k) - 1) * ileng + r]; };
    // Points below the density cut are skipped, so this zeroing keeps the previous batch's
    // coefficients from being used for them. fcoef depends on it too, since it does no clearing of
    // its own.
    std::fill(set1, set1 + 4 * size_t(ileng), 0.0);
    std::fill(set2, set2 + 4 * size_t(ileng), 0.0);
    std::fill(set3, set3 + 4 * size_t(ileng), 0.0);
    for (int64_t p = first; p <= last; ++p) {
        const size_t r = size_t(p - first);
        const double ra = rho[size_t(p - 1)];
        // ra is the density of one spin, and the cut applies to the closed-shell total, 2 ra.
        // Written as a negation, the test also skips a NaN density.
        if (!(2 * ra > eps)) continue;
        const double g[3] = {rho[size_t(p - 1 + npts)], rho[size_t(p - 1 + 2 * npts)], rho[size_t(p - 1 + 3 * npts)]};
        const double* r1 = rp + 4 * r;
        // The derivative by one spin's density gradient is 2 f_aa g_a + f_ab g_b. Both spins have
        // the same gradient g here, so it reduces to one factor qg, with column 3 counted twice
        // and the mixed column 5 once.
        const double q0 = x(r, 1) + c(r, 1), qg = 2 * x(r, 3) + 2 * c(r, 3) + c(r, 5);
        double k[3];
        tdcof(k, xd + r, ileng, cd + r, ileng, g, r1[0], r1 + 1, false);
        double* s1 = set1 + 4 * r;
        double* s2 = set2 + 4 * r;
        // set2 multiplies the difference density and takes the potential alone. set1 multiplies
        // the ground-state density, so it also takes the kernel acting on the difference density's
        // response, with k[1] along the ground gradient and k[2] along the response gradient.
        s2[0] = q0;
        s1[0] = q0 + k[0];
        for (int q = 0; q < 3; ++q) {
            s2[1 + q] = qg * g[q];
            s1[1 + q] = qg * g[q] + k[1] * g[q] + k[2] * r1[1 + q];
        }
        // To first order the response changes the squared gradient g.g by 2 gs. With g = (1, 0, 0)
        // and a response gradient of (0.1, 0, 0) that is 0.2, where the full change would be 0.21.
        const double gs = g[0] * r1[1] + g[1] * r1[2] + g[2] * r1[3];
        e[p - 1] += xe[r] + ce[r] + r1[0] * (x(r, 1) + x(r, 2) + c(r, 1) + c(r, 2)) +
                    2 * gs * (x(r, 3) + x(r, 4) + c(r, 3) + c(r, 4) + c(r, 5));
    }
}

// Must follow gsvcoef on the same batch: it adds to the set1 and e left there and writes set3 only
// at points above the cut. Its response rx is that of the transition density, not of the
// difference density.
void fcoef(double* set1, double* set3, const double* rho, const double* rx, const double* xd, const double* cd,
           double* e, double eps, int64_t npts, int ileng, int64_t first, int64_t last) {
    auto x = [&](size_t r, int k) { return xd[size_t(xcol(k) - 1) * ileng + r]; };
    auto c = [&](size_t r, int k) { return cd[size_t(ccol(k) - 1) * ileng + r]; };
    for (int64_t p = first; p <= last; ++p) {
        const size_t r = size_t(p - first);
        const double ra = rho[size_t(p - 1)];
        if (!(2 * ra > eps)) continue;
        const double g[3] = {rho[size_t(p - 1 + npts)], rho[size_t(p - 1 + 2 * npts)], rho[size_t(p - 1 + 3 * npts)]};
        const double* r1 = rx + 4 * r;
        double b[3], k[3];
        gcof(b, xd + r, ileng, cd + r, ileng, g, r1[0], r1 + 1);
        tdcof(k, xd + r, ileng, cd + r, ileng, g, r1[0], r1 + 1, false);
        double* s1 = set1 + 4 * r;
        double* s3 = set3 + 4 * r;
        s1[0] += b[0];
        // The kernel term is quadratic in the transition density, so its derivative gives two
        // equal halves, hence the factor 2.
        s3[0] = 2 * k[0];
        for (int q = 0; q < 3; ++q) {
            s1[1 + q] += b[1] * g[q] + b[2] * r1[1 + q];
            s3[1 + q] = 2 * (k[1] * g[q] + k[2] * r1[1 + q]);
        }
        const double s = g[0] * r1[1] + g[1] * r1[2] + g[2] * r1[3];
        const double u = r1[1] * r1[1] + r1[2] * r1[2] + r1[3] * r1[3];
        // This is the second derivative of the energy density along the response, with no factor
        // 1/2. As g.g becomes g.g + 2ts + ttu for a step t, its first derivative is 2s and its
        // second 2u, which gives the factors 2u, 4 r1 s and 4 s s. Columns doubled inside the
        // brackets are mixed derivatives that occur in both orders.
        e[p - 1] +=
            r1[0] * r1[0] * (x(r, 5) + x(r, 8) + c(r, 6) + 2 * c(r, 7) + c(r, 11)) +
            2 * u * (x(r, 3) + x(r, 4) + c(r, 3) + c(r, 4) + c(r, 5)) +
            4 * r1[0] * s * (x(r, 6) + x(r, 9) + c(r, 8) + c(r, 9) + c(r, 10) + c(r, 12) + c(r, 13) + c(r, 14)) +
            4 * s * s *
                (x(r, 7) + x(r, 10) + c(r, 15) + 2 * c(r, 16) + 2 * c(r, 17) + c(r, 18) + 2 * c(r, 19) + c(r, 20));
    }
}

// ------------------------------------------------------------------ basis-function derivatives
// U_D = D X for the three symmetric densities D (4 D_alpha, 2 (P + P'), 2 (XY + XY')), X the
// values and gradients of every function at the batch's n points (num x 4n, point blocks of 4
// columns); u: 3 x num x 4n.
void batch_products(const double* chi2, const double* dsym, int num, int n, std::vector<double>& xm,
                    std::vector<double>& u) {
    xm.resize(size_t(num) * 4 * n);
    u.resize(size_t(3) * num * 4 * n);
    // Copies the value and three gradient slots out of the ten held for each function, so that one
    // matrix product serves a whole batch. Column 4r + q belongs to point r, so the x derivative
    // at r = 2 is column 9.
    for (int r = 0; r < n; ++r)
        for (int q = 0; q < 4; ++q)
            for (int mu = 0; mu < num; ++mu)
                xm[size_t(4 * r + q) * num + mu] = chi2[size_t(10) * num * r + 10 * size_t(mu) + q];
    // The zero factor on the output makes u the plain product, so values left from an earlier
    // batch do not matter.
    for (int d = 0; d < 3; ++d)
        gemm('N', 'N', num, 4 * n, num, 1.0, dsym + size_t(d) * num * num, num, xm.data(), num, 0.0,
             u.data() + size_t(d) * num * 4 * n, num);
}

// The response density of density d (1 or 2 of the products) and its gradient at the batch's
// points: rho1 = sum D(mu,nu) chi_mu chi_nu = 1/4 chi'U, grad rho1 = 1/2 (grad chi)'U (U of
// 2 (D + D')); zero where the ground density fails the cut.
void batch_response(const double* rho, const double* chi2, const std::vector<double>& u, int d, double eps, int num,
                    int64_t first, int64_t last, double* r1) {
    const int n = int(last - first + 1);
    const double* ud = u.data() + size_t(d) * num * 4 * n;
    for (int r = 0; r < n; ++r) {
        double* out = r1 + 4 * r;
        out[0] = out[1] = out[2] = out[3] = 0;
        if (!(2 * rho[size_t(first + r - 1)] >= eps)) continue;
        // Only the value column of U is needed, because the gradient falls on the other function
        // of the pair. The gradient columns of U are used later, in xcgrd.
        const double* v = ud + size_t(4 * r) * num;
        const double* x = chi2 + size_t(10) * num * r;
        double s[4] = {0, 0, 0, 0};
        for (int mu = 0; mu < num; ++mu)
            for (int q = 0; q < 4; ++q) s[q] += x[10 * mu + q] * v[mu];
        // With a single function of value 1 and D = 3, U is 2 (3 + 3) = 12, and a quarter of it
        // returns the density 3.
        out[0] = 0.25 * s[0];
        for (int q = 1; q < 4; ++q) out[q] = 0.5 * s[q];
    }
}

void xcgrd(double& nel, const double* rho, const double* set1, const double* set2, const double* set3,
           const std::vector<double>& u, const double* w, const double* chi2, double eps, int64_t npts,
           const int32_t* iatm, int ileng, int64_t first, int64_t last, int num, const int32_t* aoatom, double* grad) {
    (void)npts, (void)ileng;
    const int n = int(last - first + 1);
    if (n <= 0) return;
    // The order must match the density blocks of u: ground state, difference density, transition
    // density.
    const double* sets[3] = {set1, set2, set3};
    for (int r = 0; r < n; ++r) {
        const int64_t p = first + r;
        const double ra = rho[size_t(p - 1)];
        if (!(2 * ra > eps)) continue;
        const double wp = w[size_t(p - 1)];
        nel += 2 * ra * wp;
        const int k = iatm[p - 1];
        double own[3] = {0, 0, 0};
        for (int mu = 0; mu < num; ++mu) {
            const int a = aoatom[mu];
            // A function on the point's own atom moves together with the point, so its value there
            // does not change and it gives no force.
            if (a == k) continue;
            const double* x = chi2 + size_t(10) * num * r + 10 * size_t(mu);
            double t[3] = {0, 0, 0};
            for (int d = 0; d < 3; ++d) {
                const double* s = sets[d] + 4 * r;
                const double* ud = u.data() + size_t(d) * num * 4 * n + size_t(4 * r) * num + mu;
                const double uv = ud[0];
                const double uq[3] = {ud[size_t(num)], ud[2 * size_t(num)], ud[3 * size_t(num)]};
                for (int q = 0; q < 3; ++q) {
                    double v = s[0] * x[1 + q] * uv;
                    // Product rule for the gradient part: the derivative by q acts on function mu
                    // only, once through its second derivative and once through its first times
                    // the gradient of U. The other function's share is already in the doubled
                    // densities.
                    for (int rr = 0; rr < 3; ++rr) v += s[1 + rr] * (x[kSecond[q][rr]] * uv + x[1 + q] * uq[rr]);
                    t[q] += v;
                }
            }
            for (int q = 0; q < 3; ++q) {
                // Moving an atom changes its functions by minus their derivative in space, hence
                // the sign. The opposite amount goes to the point's atom, so each point's
                // contributions sum to zero over the atoms, as translational invariance requires.
                grad[3 * (a - 1) + q] -= wp * t[q];
                own[q] += wp * t[q];
            }
        }
        for (int q = 0; q < 3; ++q) grad[3 * (k - 1) + q] += own[q];
    }
}

// ------------------------------------------------------------------ the grid loop
void vfexc(const double* da, const double* p, const double* xy, const KernelGrid& g, double* e, const int32_t* iatm,
           double& nel) {
    const int num = INFOA.num;
    const int64_t npts = g.npts, nn = int64_t(num) * num;
    // At least 1, since ileng sizes the batch arrays and divides the point count.
    const int ileng = std::max(1, INFGRD.ileng);
    const double eps = kernel_density_cut();
    // e and nel are filled only for the batches taken below, and no sum over processes is made
    // here.
    std::fill(e, e + npts, 0.0);
    nel = 0;
    // The three symmetric densities the coefficient sets multiply.
    std::vector<double> dsym(size_t(3 * nn));
    for (int i = 0; i < num; ++i)
        for (int j = 0; j < num; ++j) {
            const size_t ij = size_t(j) * num + i, ji = size_t(i) * num + j;
            // da is one spin's density: a factor 2 is for the two spins and another for the two
            // functions of the product rule. The other two densities reach the same scale through
            // 2 (D + D'), which also symmetrizes them.
            dsym[ij] = 4 * da[ij];
            dsym[size_t(nn) + ij] = 2 * (p[ij] + p[ji]);
            dsym[size_t(2 * nn) + ij] = 2 * (xy[ij] + xy[ji]);
        }
    std::vector<int32_t> aoatom(static_cast<size_t>(num));
    // Maps each basis function to its atom. A shell with kloc = 6, kmin = 2 and kmax = 4 fills
    // entries 5, 6 and 7.
    for (int s = 1; s <= NSHEL.nshell; ++s)
        for (int c = NSHEL.kmin[s]; c <= NSHEL.kmax[s]; ++c)
            aoatom[size_t(NSHEL.kloc[s] - 1 + c - NSHEL.kmin[s])] = NSHEL.katom[s];
    std::vector<double> chi2(size_t(10) * num * ileng), aomax(static_cast<size_t>(num)), xm, u;
    std::vector<double> xe(static_cast<size_t>(ileng)), ce(static_cast<size_t>(ileng));
    std::vector<double> xd(size_t(ileng) * XDERIX.e[3]), cd(size_t(ileng) * CDERIX.e[3]);
    std::vector<double> rp(size_t(4) * ileng), rx(size_t(4) * ileng);
    std::vector<double> set1(size_t(4) * ileng), set2(set1.size()), set3(set1.size());
    // Rounds up: 1000 points in batches of 300 make 4, the last covering 901 to 1000. An empty
    // grid gives one batch with k2 < k1, which the loop skips.
    const int64_t nbatch = npts == 0 ? 1 : (npts - 1) / ileng + 1;
    BatchShare share(nbatch);
    for (int64_t b = 0; b < nbatch; ++b) {
        const int64_t k1 = b * ileng + 1, k2 = std::min(npts, (b + 1) * ileng);
        if (k2 < k1 || !share.mine(b)) continue;
        double ex = 0, ec = 0;
        dfxcset(xe.data(), xd.data(), ce.data(), cd.data(), g.rho.data(), g.w.data(), 1.0e-12, ex, ec, ileng, npts, 1,
                3, k1, k2);
        // The functions with their first and second derivatives, and the three densities applied to
        // them, serve the response densities and the contraction alike.
        grdggao(k1, k2, g.xyz.data(), chi2.data(), aomax.data(), num);
        batch_products(chi2.data(), dsym.data(), num, int(k2 - k1 + 1), xm, u);
        batch_response(g.rho.data(), chi2.data(), u, 1, eps, num, k1, k2, rp.data());
        // Uses the difference density's response rp, and has to come before fcoef because it
        // clears the sets.
        gsvcoef(set1.data(), set2.data(), set3.data(), g.rho.data(), rp.data(), xd.data(), cd.data(), xe.data(),
                ce.data(), e, eps, npts, ileng, k1, k2);
        batch_response(g.rho.data(), chi2.data(), u, 2, eps, num, k1, k2, rx.data());
        fcoef(set1.data(), set3.data(), g.rho.data(), rx.data(), xd.data(), cd.data(), e, eps, npts, ileng, k1, k2);
        // Comes last, when all three sets are complete, and adds straight into GRAD.de on top of
        // what is already there.
        xcgrd(nel, g.rho.data(), set1.data(), set2.data(), set3.data(), u, g.w.data(), chi2.data(), eps, npts,
              iatm, ileng, k1, k2, num, aoatom.data(), GRAD.de.data());
    }
}

// ------------------------------------------------------------------ the weight derivative
void tdwgt(const double* e, const double* rho, int64_t npts, int64_t words) {
    const bool master = PAR.maswrk != 0;
    const int nat = INFOA.nat;
    const int64_t own = int64_t(nat) * (3 * nat + 9);
    if (master)
        fwrite(IOFILE.iw, "(1X,'MEMORY FOR GRID POINT CONTRIBUTIONS TO THE',' TD-DFT GRADIENT=',I10,' WORDS.')",
               own + words);
    // A CHECK run stops after the memory line, before e and rho are read; tdder has not filled
    // them in that case.
    if (RUNOPT.exetyp == "CHECK") return;
    // The weight terms go to FUNCT's gradient: take them from there into GRAD.
    std::vector<double> keep(FUNCT.de.begin() + 1, FUNCT.de.begin() + 1 + 3 * nat);
    // Cleared so that only the weight terms are moved to GRAD; the saved values are put back
    // afterwards. FUNCT.de is used from element 1 and GRAD.de from 0, hence the shift by one.
    std::fill(FUNCT.de.begin() + 1, FUNCT.de.begin() + 1 + 3 * nat, 0.0);
    double nel = 0;
    int64_t igpt = 0;
    wgtgrad(nel, rho, e, igpt);
    for (int k = 0; k < 3 * nat; ++k) GRAD.de[k] += FUNCT.de[size_t(k + 1)];
    std::copy(keep.begin(), keep.end(), FUNCT.de.begin() + 1);
    // e and rho are stored by grid point, so a different point count would pair energies with the
    // wrong weights, and the run is stopped.
    if (igpt != npts) {
        if (master) {
            lwrite(IOFILE.iw, "SOMETHING IS WRONG.. IGPT.NE.NPTGRD");
            lwrite(IOFILE.iw, "IGPT/NPTGRD=", igpt, "/", npts);
            lwrite(IOFILE.iw, "NUMBER OF ELECTRONS=", nel);
        }
        abrt();
    }
}

// ------------------------------------------------------------------ the driver
void tdder() {
    show_gradient("GRADIENT VECTOR ON ENTRY TO TDDER");
    memgrd();
    const int num = INFOA.num;
    const int64_t l2 = int64_t(num) * (num + 1) / 2, nn = int64_t(num) * num, ng = INFGRD.maxgrd;
    const int64_t ileng = std::max(1, INFGRD.ileng);
    const int64_t words = l2 + 10 * num * ileng + 10 * ng + 4 * nn + int64_t(num) * (num + 2) + 91 * ileng;
    getfm(words);
    KernelGrid g;
    std::vector<double> e;
    if (!(RUNOPT.exetyp == "CHECK")) {
        const int base = INFOTD.irec;
        // c starts at zero because only nqmt columns are read, which may be fewer than num.
        std::vector<double> c(static_cast<size_t>(nn), 0.0), p(c.size()), xy(c.size()), da(c.size()),
            d(static_cast<size_t>(l2));
        daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(num) * INFOA.nqmt, 15, 0);
        // Has to precede the allocations below, which take their sizes from g.npts.
        tddftset(g, c.data(), num);
        daread(IOFILE.idaf, IOFILE.dir(), p.data(), nn, base + 4, 0);
        daread(IOFILE.idaf, IOFILE.dir(), xy.data(), nn, base + 2, 0);
        daread(IOFILE.idaf, IOFILE.dir(), d.data(), l2, 308, 0);
        // Halves the total density to that of one spin, the form vfexc expects before it applies
        // its factor 4.
        for (double& v : d) v *= 0.5;
        cantogen(d.data(), da.data(), num);
        std::vector<double> xyz(size_t(3 * g.npts)), w(size_t(g.npts));
        std::vector<int32_t> iatm(size_t(std::max<int64_t>(g.npts, 1)));
        int64_t n = 0;
        grdrd(22, xyz.data(), w.data(), iatm.data(), n, 1);
        e.assign(size_t(std::max<int64_t>(g.npts, 1)), 0.0);
        double nel = 0;
        vfexc(da.data(), p.data(), xy.data(), g, e.data(), iatm.data(), nel);
        show_gradient("GRADIENT VECTOR AFTER VFEXC IN TDDER");
    }
    // Needs the finished e from vfexc, since each point's weight derivative is multiplied by its
    // energy.
    tdwgt(e.data(), g.rho.data(), g.npts, words);
    show_gradient("GRADIENT VECTOR AFTER TDWGT IN TDDER");
    // Must be given the same count as getfm above.
    retfm(words);
    timit(1);
}

}  // namespace korvid
