// The exchange-correlation kernel of closed-shell TDDFT applied on the grid: the point list and
// the ground density on it, the kernel product of one response in the batch form (orbital or
// density-matrix route, the kernel or its derivative), and the form the excitation solver uses,
// which keeps the basis functions, the ground density and the kernel factors of blocks of nearby
// points and applies the kernel to many trial densities with matrix products.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/records/tddft.h"
#include "core/run.h"
#include "dft/dft.h"
#include "dft/gridao.h"
#include "dft/gridlist.h"
#include "dft/tddft_internal.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

using td::gemm;

namespace {

// Angular points per shell of the current grid, as the grid builder left them.
double grid_size() {
    // The angular count comes from the first source that is set: the Lebedev size, then the stored
    // count, then the polar product. Each factor is at least 1, so the cutoffs that divide by the
    // result stay finite. With 96 radial shells, 302 angular points and 3 atoms it gives 86976.
    const int nang = DFLEB.nleb[1] != 0   ? DFLEB.nleb[1]
                     : DFGRID.nang[1] > 0 ? DFGRID.nang[1]
                                          : DFGRID.nthe * DFGRID.nphi;
    return double(std::max(1, DFGRID.nrad)) * std::max(1, nang) * std::max(1, INFOA.nat);
}

// The factors of the kernel coefficients at one point: k0 = r1 f0 + 2 s f1, k1 = r1 f2 + s f3, k2 = f4,
// with s = g . g1.
void kernel_factors(double* f, const double* xd, int64_t sx, const double* cd, int64_t sc, bool triplet) {
    // Columns are numbered from 1 and the pointers already stand at the wanted point, so column k
    // lies k - 1 strides further on. The stride is the row count the array was built with, not the
    // number of points in use.
    auto x = [&](int k) { return xd[(xcol(k) - 1) * sx]; };
    auto c = [&](int k) { return cd[(ccol(k) - 1) * sc]; };
    // The correlation columns follow cder2, with the two spin densities as variables 1 and 2 and
    // the gradient products after them. The spins respond alike in a singlet and oppositely in a
    // triplet, so c(7), the pair (1,2), is added in one and subtracted in the other. Exchange does
    // not couple the spins and keeps its terms in both.
    if (!triplet) {
        f[0] = x(5) + c(6) + c(7);
        f[1] = x(6) + c(8) + c(9) + c(10);
        f[2] = 2 * x(6) + 2 * c(8) + c(10) + 2 * c(12) + c(14);
        f[3] = 4 * x(7) + 4 * c(15) + 4 * c(16) + 6 * c(17) + 2 * c(19) + 2 * c(20);
        f[4] = 2 * x(3) + 2 * c(3) + c(5);
    } else {
        f[0] = x(5) + c(6) - c(7);
        f[1] = x(6) + c(8) - c(9);
        f[2] = 2 * x(6) + 2 * c(8) + c(10) - 2 * c(12) - c(14);
        f[3] = 4 * x(7) + 4 * c(15) - 4 * c(16) + 2 * c(17) - 2 * c(19);
        f[4] = 2 * x(3) + 2 * c(3) - c(5);
    }
}

}  // namespace

// The SCF convergence threshold spread over the estimated number of grid points, so that the
// points left out together stay near that threshold. A threshold of 1.0E-5 with 100000 points
// gives 1.0E-10.
double kernel_density_cut() { return SCFOPT.conv / grid_size(); }
double kernel_ao_cut() { return 0.001 / grid_size(); }

void cantogen(const double* packed, double* square, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // The packed triangle holds row a up to its diagonal, and max and min send (i,j) and
            // (j,i) to the same element. Element (3,1), counted from 0, is packed[3*4/2 + 1] =
            // packed[7].
            const int a = std::max(i, j), b = std::min(i, j);
            square[size_t(j) * n + i] = packed[size_t(a) * (a + 1) / 2 + b];
        }
}

// Lists the functions whose largest size in the batch exceeds thr, numbered from 1 and in rising
// order. The list needs room for num entries, as all of them may pass.
int aoserch(double thr, const double* aomax, int32_t* list, int num) {
    int n = 0;
    for (int mu = 0; mu < num; ++mu)
        if (thr < std::fabs(aomax[mu])) list[n++] = mu + 1;
    return n;
}

// Tests the ordered pairs of the listed functions, (mu,nu) as well as (nu,mu), because the
// response density need not be symmetric and traden2 adds each pair with its own element. The pair
// array must therefore hold nlist squared pairs.
int64_t selectpr(double thr, const double* d, const double* aomax, int32_t* pairs, const int32_t* list, int nlist,
                 int ldd) {
    int64_t n = 0;
    for (int a = 0; a < nlist; ++a)
        for (int b = 0; b < nlist; ++b) {
            const int mu = list[a] - 1, nu = list[b] - 1;
            // The product of both largest function sizes and the density element bounds what the
            // pair can add to the density at a point of the batch.
            if (thr < std::fabs(aomax[mu] * aomax[nu] * d[size_t(nu) * ldd + mu])) {
                pairs[2 * n] = mu + 1, pairs[2 * n + 1] = nu + 1;
                ++n;
            }
        }
    return n;
}

// Turns the response at a point into three coefficients: k[0] goes with the function values, k[1]
// with the ground gradient and k[2] with the response gradient. For g = (1,0,0) and g1 =
// (0.5,0,0), s is 0.5, so k[0] = r1 f0 + f1 and k[1] = r1 f2 + 0.5 f3.
void tdcof(double* k, const double* xd, int64_t sx, const double* cd, int64_t sc, const double* g, double r1,
           const double* g1, bool triplet) {
    double f[5];
    kernel_factors(f, xd, sx, cd, sc, triplet);
    const double s = g[0] * g1[0] + g[1] * g1[1] + g[2] * g1[2];
    k[0] = r1 * f[0] + 2 * s * f[1];
    k[1] = r1 * f[2] + s * f[3];
    k[2] = f[4];
}

// The counterpart of tdcof for the kernel's derivative, quadratic in the response. Doubling r1 and
// g1 multiplies k[0] and k[1] by four but k[2] by two, since numfk multiplies k[2] by g1 once
// more. The terms with u and the whole of k[2] reuse the singlet combinations of kernel_factors.
void gcof(double* k, const double* xd, int64_t sx, const double* cd, int64_t sc, const double* g, double r1,
          const double* g1) {
    auto x = [&](int i) { return xd[(xcol(i) - 1) * sx]; };
    auto c = [&](int i) { return cd[(ccol(i) - 1) * sc]; };
    const double s = g[0] * g1[0] + g[1] * g1[1] + g[2] * g1[2];
    const double u = g1[0] * g1[0] + g1[1] * g1[1] + g1[2] * g1[2];
    const double r2 = r1 * r1;
    k[0] = r2 * (x(11) + c(21) + 2 * c(22) + c(26)) + 2 * u * (x(6) + c(8) + c(9) + c(10)) +
           4 * r1 * s * (x(12) + c(23) + c(24) + c(25) + c(27) + c(28) + c(29)) +
           4 * s * s * (x(13) + c(30) + 2 * c(31) + 2 * c(32) + c(33) + 2 * c(34) + c(35));
    k[1] = r2 * (2 * x(12) + 2 * c(23) + c(25) + 4 * c(27) + 2 * c(29) + 2 * c(37) + c(39)) +
           u * (4 * x(7) + 4 * c(15) + 4 * c(16) + 6 * c(17) + 2 * c(19) + 2 * c(20)) +
           r1 * s *
               (8 * x(13) + 8 * c(30) + 8 * c(31) + 12 * c(32) + 4 * c(34) + 4 * c(35) + 8 * c(40) + 8 * c(41) +
                12 * c(42) + 4 * c(44) + 4 * c(45)) +
           s * s *
               (8 * x(14) + 8 * c(46) + 16 * c(47) + 20 * c(48) + 8 * c(49) + 24 * c(50) + 16 * c(51) + 4 * c(53) +
                8 * c(54) + 4 * c(55));
    k[2] = r1 * (4 * x(6) + 4 * c(8) + 2 * c(10) + 4 * c(12) + 2 * c(14)) +
           s * (8 * x(7) + 8 * c(15) + 8 * c(16) + 12 * c(17) + 4 * c(19) + 4 * c(20));
}

// ------------------------------------------------------------------ the batch form
void dencnst(double eps, double epsao, double& nel, double* rho, const double* c, int ldc, const double* w,
             const double* chi, double* phi, int64_t k1, int64_t k2, int num, int na, int64_t npts) {
    // Points are numbered from 1 over the whole grid, and both ends of the range belong to the
    // batch. The chi array covers the batch alone and is indexed by p - k1, while rho and w cover
    // the full list and take p - 1.
    for (int64_t p = k1; p <= k2; ++p) {
        std::fill(phi, phi + 4 * std::max(na, 1), 0.0);
        const double* cp = chi + size_t(4) * num * (p - k1);
        for (int mu = 0; mu < num; ++mu) {
            const double* x = cp + 4 * mu;
            if (!(std::fabs(x[1]) + std::fabs(x[2]) + std::fabs(x[3]) > epsao)) continue;
            for (int i = 0; i < na; ++i) {
                const double cm = c[size_t(i) * ldc + mu];
                for (int q = 0; q < 4; ++q) phi[4 * i + q] += x[q] * cm;
            }
        }
        double r = 0, gr[3] = {0, 0, 0};
        for (int i = 0; i < na; ++i) {
            const double* f = phi + 4 * i;
            // The sum of squared occupied orbitals is the density of one spin, and the gradient
            // gets its factor 2 from the product rule. The cutoff and the electron count use the
            // total, 2 r.
            r += f[0] * f[0];
            for (int q = 0; q < 3; ++q) gr[q] += 2 * f[0] * f[1 + q];
        }
        // A point below the cutoff is not written and keeps the zeros that denmem put there; the
        // later routines rely on this to skip it.
        if (2 * r >= eps) {
            rho[size_t(p - 1)] = r;
            for (int q = 0; q < 3; ++q) rho[size_t(p - 1 + npts * (q + 1))] = gr[q];
            nel += 2 * r * w[size_t(p - 1)];
        }
    }
}

// Hands the cutoff back through eps and fills only the batches this process owns. The other rows
// stay zero, so that rho and nel can be summed over the processes afterwards, as tddftset does.
void denmem(double& eps, double& nel, double* rho, const double* c, int ldc, const double* w, const double* xyz,
            int64_t npts, int num, int ileng) {
    const int na = INFOA.na;
    eps = kernel_density_cut();
    const double epsao = kernel_ao_cut();
    std::fill(rho, rho + 4 * npts, 0.0);
    nel = 0;
    // 450 points in batches of 200 give three, the last running from 401 to 450. An empty grid
    // still counts one batch, whose end 0 lies before its start 1, so the loop skips it.
    const int64_t nbatch = npts == 0 ? 1 : (npts - 1) / ileng + 1;
    std::vector<double> chi(size_t(4) * num * ileng), aomax(static_cast<size_t>(num)), phi(size_t(4) * std::max(na, 1));
    BatchShare share(nbatch);
    for (int64_t b = 0; b < nbatch; ++b) {
        const int64_t k1 = b * ileng + 1, k2 = std::min(npts, (b + 1) * ileng);
        if (k2 < k1 || !share.mine(b)) continue;
        grdgao(k1, k2, xyz, chi.data(), aomax.data(), num);
        dencnst(eps, epsao, nel, rho, c, ldc, w, chi.data(), phi.data(), k1, k2, num, na, npts);
    }
}

// Reads the stored point list and puts the ground density on it, which tdfxcp then uses for each
// response. The arrays are sized by MAXGRD first because the count is known only after the read,
// and must be cut to it before the density is laid out in columns of npts.
void tddftset(KernelGrid& g, const double* c, int ldc) {
    const int64_t cap = std::max<int64_t>(INFGRD.maxgrd, 0);
    g.xyz.assign(size_t(3 * cap), 0.0);
    g.w.assign(size_t(cap), 0.0);
    grdrd(22, g.xyz.data(), g.w.data(), nullptr, g.npts, 0);
    const int64_t npts = g.npts;
    g.xyz.resize(size_t(3 * npts)), g.w.resize(size_t(npts));
    g.rho.assign(size_t(4 * npts), 0.0);
    double eps = 0;
    denmem(eps, g.nel, g.rho.data(), c, ldc, g.w.data(), g.xyz.data(), npts, INFOA.num, std::max(1, INFGRD.ileng));
    if (PAR.goparr() && PAR.ibtyp == 1) {
        pxj_gsumf(2330, g.rho.data(), int64_t(g.rho.size()));
        pxj_gsumf(2331, &g.nel, 1);
    }
}

// Orbital route: the occupied orbitals are formed at the point first, then contracted with y for
// each function. This takes on the order of num times na steps a point, where a full density
// matrix takes num squared.
void traden(double eps, double epsao, double* r1, const double* rho, const double* c, int ldc, const double* y,
            const double* chi, double* phi, int64_t k1, int64_t k2, int num, int ldy, int na, int64_t npts) {
    (void)npts;
    for (int64_t p = k1; p <= k2; ++p) {
        const size_t r = size_t(p - k1);
        double* out = r1 + 4 * r;
        out[0] = out[1] = out[2] = out[3] = 0;
        // Uses the cutoff of the ground density, so a point dropped there gets a zero response
        // here and costs nothing more.
        if (!(2 * rho[size_t(p - 1)] >= eps)) continue;
        const double* cp = chi + size_t(4) * num * r;
        std::fill(phi, phi + 4 * std::max(na, 1), 0.0);
        for (int mu = 0; mu < num; ++mu) {
            const double* x = cp + 4 * mu;
            if (!(std::fabs(x[0]) + std::fabs(x[1]) + std::fabs(x[2]) + std::fabs(x[3]) > epsao)) continue;
            for (int i = 0; i < na; ++i) {
                const double cm = c[size_t(i) * ldc + mu];
                for (int q = 0; q < 4; ++q) phi[4 * i + q] += x[q] * cm;
            }
        }
        for (int mu = 0; mu < num; ++mu) {
            const double* x = cp + 4 * mu;
            if (!(std::fabs(x[0]) + std::fabs(x[1]) + std::fabs(x[2]) + std::fabs(x[3]) > epsao)) continue;
            double psi[4] = {0, 0, 0, 0};
            for (int i = 0; i < na; ++i) {
                // In y the occupied index runs fastest, so the column of function mu holds its
                // elements for all the occupied orbitals.
                const double yv = y[size_t(mu) * ldy + i];
                for (int q = 0; q < 4; ++q) psi[q] += yv * phi[4 * i + q];
            }
            out[0] += x[0] * psi[0];
            // Both factors depend on position, so the gradient has two terms: the function times
            // the gradient of psi, and psi times the gradient of the function.
            for (int q = 1; q < 4; ++q) out[q] += x[0] * psi[q] + psi[0] * x[q];
        }
    }
}

// Matrix route, giving the same four numbers a point as traden but from a density matrix and the
// pairs that selectpr kept. A pair missing from the list adds nothing, so the thresholds of that
// selection set the accuracy.
void traden2(double eps, const double* rho, double* r1, const double* d, const double* chi, const int32_t* pairs,
             int64_t k1, int64_t k2, int64_t npts, int64_t npair, int num, int ileng) {
    (void)npts, (void)ileng;
    for (int64_t p = k1; p <= k2; ++p) {
        const size_t r = size_t(p - k1);
        double* out = r1 + 4 * r;
        out[0] = out[1] = out[2] = out[3] = 0;
        if (!(2 * rho[size_t(p - 1)] >= eps)) continue;
        const double* cp = chi + size_t(4) * num * r;
        for (int64_t e = 0; e < npair; ++e) {
            const int mu = pairs[2 * e] - 1, nu = pairs[2 * e + 1] - 1;
            const double dmn = d[size_t(nu) * num + mu];
            const double* xm = cp + 4 * mu;
            const double* xn = cp + 4 * nu;
            out[0] += dmn * xm[0] * xn[0];
            for (int q = 1; q < 4; ++q) out[q] += dmn * (xn[0] * xm[q] + xm[0] * xn[q]);
        }
    }
}

// Adds the batch to the packed matrix as chi times s plus its transpose, where s holds the
// weighted potential on each function. The electron count covers the points that pass the cutoff
// and shows how well the grid integrates the density.
void numfk(double& nel, double eps, double* fxc, const double* rho, const double* r1, const double* kc, const double* w,
           const double* chi, double* smu, int64_t k1, int64_t k2, int num, int64_t npts) {
    for (int64_t p = k1; p <= k2; ++p) {
        const size_t r = size_t(p - k1);
        const double rh = rho[size_t(p - 1)];
        if (!(eps <= 2 * rh)) continue;
        const double wp = w[size_t(p - 1)];
        const double* k = kc + 3 * r;
        const double* g1 = r1 + 4 * r + 1;
        double vec[3];
        for (int q = 0; q < 3; ++q) vec[q] = k[1] * rho[size_t(p - 1 + npts * (q + 1))] + k[2] * g1[q];
        const double* cp = chi + size_t(4) * num * r;
        for (int mu = 0; mu < num; ++mu) {
            const double* x = cp + 4 * mu;
            // The scalar part carries a half because the transposed term below adds it a second
            // time. With k[0] = 2, weight 1 and function values 0.3 and 0.4, s is 0.3 and 0.4 and
            // the element gets 0.12 + 0.12 = 0.24, which is k[0] times both values.
            smu[mu] = wp * (0.5 * k[0] * x[0] + vec[0] * x[1] + vec[1] * x[2] + vec[2] * x[3]);
        }
        for (int mu = 0; mu < num; ++mu) {
            const double xm = cp[4 * mu], sm = smu[mu];
            double* f = fxc + size_t(mu) * (mu + 1) / 2;
            for (int nu = 0; nu <= mu; ++nu) f[nu] += xm * smu[nu] + cp[4 * nu] * sm;
        }
        nel += 2 * rh * wp;
    }
}

// With order 2 the kernel is applied, otherwise its derivative. In mode 1 resp holds orbital
// coefficients with leading dimension ldy, in the other mode a square density matrix over the
// basis. On return fxc and nel cover the batches of this process alone, as no sum over processes
// is made here.
void tdfxcp(double* fxc, double& nel, const KernelGrid& g, const double* resp, const double* c, int ldc, int ldy,
            int order, int mode) {
    const int num = INFOA.num, na = INFOA.na;
    const int64_t l2 = int64_t(num) * (num + 1) / 2, npts = g.npts;
    std::fill(fxc, fxc + l2, 0.0);
    nel = 0;
    const int ileng = std::max(1, INFGRD.ileng);
    const double eps = order == 2 ? kernel_density_cut() : 1.0e-12, epsao = kernel_ao_cut();
    // The triplet form exists for the kernel only; gcof has no such switch.
    const bool triplet = INFOTD.triplet != 0 && order == 2;
    const int64_t nbatch = npts == 0 ? 1 : (npts - 1) / ileng + 1;
    std::vector<double> chi(size_t(4) * num * ileng), aomax(static_cast<size_t>(num)), r1(size_t(4) * ileng),
        kc(size_t(3) * ileng);
    std::vector<double> xe(static_cast<size_t>(ileng)), ce(static_cast<size_t>(ileng)), xd(size_t(ileng) * 18),
        cd(size_t(ileng) * 55);
    std::vector<double> phi(size_t(4) * std::max(na, 1)), smu(static_cast<size_t>(num));
    std::vector<int32_t> list(static_cast<size_t>(num)), pairs;
    // Sized for the worst case, where every ordered pair of functions passes, and left empty on
    // the orbital route.
    if (mode == 2) pairs.assign(size_t(2) * num * num, 0);
    BatchShare share(nbatch);
    for (int64_t b = 0; b < nbatch; ++b) {
        const int64_t k1 = b * ileng + 1, k2 = std::min(npts, (b + 1) * ileng);
        if (k2 < k1 || !share.mine(b)) continue;
        double ex = 0, ec = 0;
        // The derivative arrays keep ileng rows even for a short last batch, so the coefficient
        // calls below must step by ileng and not by the number of points.
        dfxcset(xe.data(), xd.data(), ce.data(), cd.data(), g.rho.data(), g.w.data(), eps, ex, ec, ileng, npts, 1,
                order, k1, k2);
        grdgao(k1, k2, g.xyz.data(), chi.data(), aomax.data(), num);
        if (mode == 1) {
            traden(eps, epsao, r1.data(), g.rho.data(), c, ldc, resp, chi.data(), phi.data(), k1, k2, num, ldy, na,
                   npts);
        } else {
            // Dropping weak functions first keeps the pair test small, as its cost grows with the
            // square of the list.
            const int nl = aoserch(1.0e-6, aomax.data(), list.data(), num);
            const int64_t npair = selectpr(1.0e-11, resp, aomax.data(), pairs.data(), list.data(), nl, num);
            traden2(eps, g.rho.data(), r1.data(), resp, chi.data(), pairs.data(), k1, k2, npts, npair, num, ileng);
        }
        // the coefficients: tdcof for the kernel, gcof for its derivative
        std::fill(kc.begin(), kc.end(), 0.0);
        for (int64_t p = k1; p <= k2; ++p) {
            const size_t r = size_t(p - k1);
            const double rho = g.rho[size_t(p - 1)];
            const double gr[3] = {g.rho[size_t(p - 1 + npts)], g.rho[size_t(p - 1 + 2 * npts)],
                                  g.rho[size_t(p - 1 + 3 * npts)]};
            if (order == 2) {
                if (!(rho > eps)) continue;
                tdcof(kc.data() + 3 * r, xd.data() + r, ileng, cd.data() + r, ileng, gr, r1[4 * r],
                      r1.data() + 4 * r + 1, triplet);
            } else {
                if (!(eps < 2 * rho)) continue;
                gcof(kc.data() + 3 * r, xd.data() + r, ileng, cd.data() + r, ileng, gr, r1[4 * r],
                     r1.data() + 4 * r + 1);
            }
        }
        numfk(nel, eps, fxc, g.rho.data(), r1.data(), kc.data(), g.w.data(), chi.data(), smu.data(), k1, k2, num, npts);
    }
}

// ------------------------------------------------------------------ the solver's form
// A block of nearby points: the functions that reach it (their values and gradients, np x nk each,
// kept unless the cache is full), and per point the weight, the ground gradient and the factors.
struct TdKernel::Block {
    std::vector<double> x, y, z;  // the points
    std::vector<double> w, g, f;  // weights; gradients (3 np); factors (5 np), zero at unused points
    // Numbers the columns of chi: column k belongs to basis function fn[k], which leads from the
    // small block matrices back to the full ones.
    std::vector<int> fn;          // kept functions (from 0)
    std::vector<double> chi;      // 4 np nk: values, d/dx, d/dy, d/dz, each np x nk
    // When false, chi is empty between products and apply has to build it again.
    bool kept = false;
    int np() const { return int(w.size()); }
};

namespace {

constexpr int kBlockPoints = 128;
constexpr size_t kCacheWords = size_t(96) << 20;  // 768 MiB over the processes sharing a machine

// The basis functions of a block that reach it, their values and gradients.
void block_functions(TdKernel::Block& b, AoKept& work) {
    const int np = b.np();
    // The exponent cutoff is ITOL times the natural logarithm of 10, so a Gaussian counts as
    // negligible below about 10 to the minus ITOL. ITOL=20 gives 46.05.
    ao_kept_on_points(b.x.data(), b.y.data(), b.z.data(), np, 1, 2.30258 * OUTPUT.itol, kernel_ao_cut(), work);
    const int nk = int(work.fn.size());
    b.fn = work.fn;
    b.chi.resize(size_t(4) * np * nk);
    // The working store is used again for the next block, so the four slots are copied out and
    // packed one after another, each np x nk.
    for (int s = 0; s < 4; ++s)
        if (nk > 0) std::memcpy(b.chi.data() + size_t(s) * np * nk, work.slot(s, 0), sizeof(double) * np * nk);
}

}  // namespace

// Does the work that depends on the ground state alone, so that apply has only the trial densities
// left to handle. The spin case is built into the stored factors, and changing it takes a new
// object.
TdKernel::TdKernel(const double* c, int ldc, bool triplet) : num_(INFOA.num), triplet_(triplet) {
    const int num = num_, na = INFOA.na;
    // The point list, sorted into boxes of 2 bohr and cut into blocks.
    const int64_t cap = std::max<int64_t>(INFGRD.maxgrd, 0);
    std::vector<double> xyz(static_cast<size_t>(3 * cap)), wt(static_cast<size_t>(cap));
    int64_t npts = 0;
    grdrd(22, xyz.data(), wt.data(), nullptr, npts, 0);
    std::vector<int64_t> order(static_cast<size_t>(npts));
    std::iota(order.begin(), order.end(), 0);
    auto key = [&](int64_t k) {
        // Each box number gets 13 bits of the key, and the shift by 4096 keeps it positive for
        // coordinates from -8192 up to 8192 bohr. Rounding down, not toward zero, gives the boxes
        // beside the origin the same width: 3.1 falls in box 4097 and -3.1 in 4094.
        auto box = [](double v) { return int64_t(std::floor(v / 2.0)) + 4096; };
        return (box(xyz[size_t(3 * k)]) << 26) | (box(xyz[size_t(3 * k + 1)]) << 13) | box(xyz[size_t(3 * k + 2)]);
    };
    std::vector<int64_t> keys(static_cast<size_t>(npts));
    for (int64_t k = 0; k < npts; ++k) keys[size_t(k)] = key(k);
    // Points of one box keep their list order, so every process reaches the same order and the
    // same blocks, which the split of the work below depends on.
    std::stable_sort(order.begin(), order.end(),
                     [&](int64_t a, int64_t b) { return keys[size_t(a)] < keys[size_t(b)]; });
    std::vector<std::pair<int64_t, int64_t>> spans;  // [begin, end) in `order`
    // Boxes of a few points (far from the atoms) go together, in box order, into blocks of their own.
    int64_t pending = -1;
    for (int64_t s = 0; s < npts;) {
        int64_t e = s;
        while (e < npts && keys[size_t(order[size_t(e)])] == keys[size_t(order[size_t(s)])]) ++e;
        // Boxes with fewer than 32 points wait in one pending run, closed once it has 128 or more.
        // It held at most 127 before the last box added up to 31, so such a block may reach 158
        // points.
        if (e - s < kBlockPoints / 4) {
            if (pending < 0) pending = s;
            if (e - pending >= kBlockPoints) spans.push_back({pending, e}), pending = -1;
        } else {
            // The pending run has to end before a large box starts, because a span is an unbroken
            // range of the sorted order. The large box is then cut by itself: 300 points give
            // blocks of 128, 128 and 44.
            if (pending >= 0) spans.push_back({pending, s}), pending = -1;
            for (int64_t a = s; a < e; a += kBlockPoints) spans.push_back({a, std::min(e, a + kBlockPoints)});
        }
        s = e;
    }
    if (pending >= 0) spans.push_back({pending, npts});
    // The ground density from D = C C' of the occupied orbitals, the derivatives and the factors.
    std::vector<double> dsq(size_t(num) * num);
    // No occupation factor of 2 is included, so this is the density of one spin, as in dencnst,
    // and the totals below are doubled.
    gemm('N', 'T', num, num, na, 1.0, c, ldc, c, ldc, 0.0, dsq.data(), num);
    const double eps = kernel_density_cut();
    // The budget counts doubles for this process: with four processes each may hold 25165824
    // words, or 192 MiB.
    const size_t budget = kCacheWords / size_t(std::max(1, PAR.nproc));
    size_t held = 0;
    AoKept work;
    std::vector<double> xd, cd, xe, ce, rho4, dk, xm;
    // The blocks are shared out once for all the products: every process estimates each block's
    // cost, points times the square of the functions whose shells reach its bounding sphere, and
    // the blocks go, the dearest first, to the process with the least work so far (the same split
    // everywhere, no counter).
    const bool par = PAR.goparr();
    std::vector<int> owner(spans.size(), 0);
    if (par) {
        const double cut = 2.30258 * OUTPUT.itol;
        std::vector<double> cost(spans.size(), 0.0);
        for (size_t s = 0; s < spans.size(); ++s) {
            // The bounding sphere is centred on the mean of the block's points, with the farthest
            // of them as its radius. Spans are never empty, so the division by n is sound.
            double cx = 0, cy = 0, cz = 0;
            const int64_t n = spans[s].second - spans[s].first;
            for (int64_t a = spans[s].first; a < spans[s].second; ++a) {
                const int64_t k = order[size_t(a)];
                cx += xyz[size_t(3 * k)], cy += xyz[size_t(3 * k + 1)], cz += xyz[size_t(3 * k + 2)];
            }
            cx /= double(n), cy /= double(n), cz /= double(n);
            double rad = 0;
            for (int64_t a = spans[s].first; a < spans[s].second; ++a) {
                const int64_t k = order[size_t(a)];
                const double dx = xyz[size_t(3 * k)] - cx, dy = xyz[size_t(3 * k + 1)] - cy,
                             dz = xyz[size_t(3 * k + 2)] - cz;
                rad = std::max(rad, std::sqrt(dx * dx + dy * dy + dz * dz));
            }
            double nk = 0;
            for (int sh = 1; sh <= NSHEL.nshell; ++sh) {
                // The smallest exponent of a shell decays slowest and sets its reach. The distance
                // is taken to the nearest side of the sphere and is zero if the atom lies inside,
                // so the estimate leans toward counting a shell. With a cutoff of 46.05 and an
                // exponent of 0.1 it reaches about 21.5 bohr.
                double amin = 1e300;
                for (int g = NSHEL.kstart[sh]; g < NSHEL.kstart[sh] + NSHEL.kng[sh]; ++g)
                    amin = std::min(amin, NSHEL.ex[g]);
                const auto& at = INFOA.c[size_t(NSHEL.katom[sh])];
                const double d =
                    std::sqrt((at[0] - cx) * (at[0] - cx) + (at[1] - cy) * (at[1] - cy) + (at[2] - cz) * (at[2] - cz));
                const double r = std::max(0.0, d - rad);
                if (amin * r * r < cut) nk += NSHEL.kmax[sh] - NSHEL.kmin[sh] + 1;
            }
            // The 64 gives a cost even to a block that no function reaches. For 128 points and 50
            // functions the estimate is 128 x 2564 = 328192.
            cost[s] = double(n) * (nk * nk + 64);
        }
        std::vector<size_t> byc(spans.size());
        std::iota(byc.begin(), byc.end(), size_t(0));
        std::stable_sort(byc.begin(), byc.end(), [&](size_t a, size_t b) { return cost[a] > cost[b]; });
        std::vector<double> load(size_t(std::max(1, PAR.nproc)), 0.0);
        for (size_t s : byc) {
            // The first of equal loads wins, so ties go to the lowest process number. The split
            // holds only if all processes work from the same costs, and no message is passed to
            // compare them.
            const size_t r = size_t(std::min_element(load.begin(), load.end()) - load.begin());
            owner[s] = int(r);
            load[r] += cost[s];
        }
    }
    for (size_t s = 0; s < spans.size(); ++s) {
        if (par && owner[s] != PAR.me) continue;
        // Owned through blocks_ from the end of this pass on, and deleted in the destructor.
        Block* b = new Block;
        const int np = int(spans[s].second - spans[s].first);
        b->x.resize(size_t(np)), b->y.resize(size_t(np)), b->z.resize(size_t(np)), b->w.resize(size_t(np));
        for (int p = 0; p < np; ++p) {
            const int64_t k = order[size_t(spans[s].first + p)];
            b->x[size_t(p)] = xyz[size_t(3 * k)], b->y[size_t(p)] = xyz[size_t(3 * k + 1)];
            b->z[size_t(p)] = xyz[size_t(3 * k + 2)], b->w[size_t(p)] = wt[size_t(k)];
        }
        block_functions(*b, work);
        const int nk = int(b->fn.size());
        // rho_alpha and its gradient: X = chi D, rho = sum X chi, grad = 2 sum X grad chi.
        rho4.assign(size_t(4) * np, 0.0);
        if (nk > 0) {
            dk.resize(size_t(nk) * nk);
            // Picks out the rows and columns of D for the functions of this block, so the product
            // below works on an nk x nk matrix in place of the full one.
            for (int j = 0; j < nk; ++j)
                for (int i = 0; i < nk; ++i)
                    dk[size_t(j) * nk + i] = dsq[size_t(b->fn[size_t(j)]) * num + b->fn[size_t(i)]];
            xm.resize(size_t(np) * nk);
            gemm('N', 'N', np, nk, nk, 1.0, b->chi.data(), np, dk.data(), nk, 0.0, xm.data(), np);
            for (int k = 0; k < nk; ++k)
                for (int p = 0; p < np; ++p) {
                    const double xv = xm[size_t(k) * np + p];
                    rho4[size_t(p)] += xv * b->chi[size_t(k) * np + p];
                    for (int q = 1; q < 4; ++q)
                        rho4[size_t(q) * np + p] += 2 * xv * b->chi[(size_t(q) * nk + k) * np + p];
                }
        }
        b->g.assign(size_t(3) * np, 0.0);
        b->f.assign(size_t(5) * np, 0.0);
        for (int p = 0; p < np; ++p) {
            // All four numbers of a thin point are zeroed before the functional sees them, and its
            // gradient and factors stay zero too. The point then adds nothing in apply, which
            // needs no test of its own.
            if (!(2 * rho4[size_t(p)] >= eps)) {
                for (int q = 0; q < 4; ++q) rho4[size_t(q) * np + p] = 0;
                continue;
            }
            nel_ += 2 * rho4[size_t(p)] * b->w[size_t(p)];
            // Changes the layout from one column per component to three numbers per point, the
            // order in which apply reads them.
            for (int q = 0; q < 3; ++q) b->g[size_t(3 * p + q)] = rho4[size_t(q + 1) * np + p];
        }
        xe.resize(size_t(np)), ce.resize(size_t(np)), xd.resize(size_t(np) * 18), cd.resize(size_t(np) * 55);
        double ex = 0, ec = 0;
        // The block is passed as a complete grid of its own, points 1 to np, so the derivative
        // arrays have np rows and kernel_factors steps by np.
        dfxcset(xe.data(), xd.data(), ce.data(), cd.data(), rho4.data(), b->w.data(), eps, ex, ec, np, np, 1, 2, 1, np);
        for (int p = 0; p < np; ++p)
            if (rho4[size_t(p)] > eps)
                kernel_factors(b->f.data() + 5 * p, xd.data() + p, np, cd.data() + p, np, triplet);
        const size_t words = b->chi.size();
        // The test is made block by block, so after a large block has been turned away a smaller
        // one may still fit.
        b->kept = held + words <= budget;
        if (b->kept) {
            held += words;
        } else {
            // Assigning an empty vector gives the memory back, where clear() would keep the
            // capacity.
            b->chi = std::vector<double>();
        }
        blocks_.push_back(b);
    }
    // Each process has counted only its own blocks, and the sum gives every one of them the full
    // electron count.
    if (par) pxj_gsumf(2331, &nel_, 1);
}

TdKernel::~TdKernel() {
    for (Block* b : blocks_) delete b;
}

// Takes nv square matrices one after another in d and returns nv packed triangles in out, which is
// overwritten. With several processes each one handles its own blocks and the results are summed
// at the end, so all of them must make the call with the same densities.
void TdKernel::apply(const double* d, int nv, double* out) {
    const int num = num_;
    const int64_t l2 = int64_t(num) * (num + 1) / 2, nn = int64_t(num) * num;
    std::fill(out, out + size_t(l2) * nv, 0.0);
    if (nv <= 0) return;
    // The symmetric parts of the densities, and the products accumulated square (each block adds
    // chi' Y over its functions; the transpose is added once at the end).
    std::vector<double> ds(size_t(nn) * nv), fsq(size_t(nn) * nv, 0.0);
    // The product of two functions at a point is symmetric, so the antisymmetric part of a density
    // cancels there. The symmetric form also lets the gradient be taken from one term and doubled:
    // elements 0.4 and 0 across the diagonal both become 0.2.
    for (int v = 0; v < nv; ++v) {
        const double* dv = d + size_t(v) * nn;
        double* o = ds.data() + size_t(v) * nn;
        for (int j = 0; j < num; ++j)
            for (int i = 0; i < num; ++i)
                o[size_t(j) * num + i] = 0.5 * (dv[size_t(j) * num + i] + dv[size_t(i) * num + j]);
    }
    AoKept work;
    std::vector<double> dk, xm, ym, coef, rho1;
    for (Block* bp : blocks_) {
        Block& b = *bp;
        // Rebuilds the functions of an uncached block from the same points and cutoffs, trading
        // time in every call for memory.
        if (!b.kept) block_functions(b, work);
        const int np = b.np(), nk = int(b.fn.size());
        if (nk == 0) continue;
        const int* fn = b.fn.data();
        const double* chi = b.chi.data();
        const size_t pk = size_t(np) * nk;
        // The small densities stand side by side as one nk by nk*nv matrix, so a single product
        // serves all the trial vectors.
        dk.resize(size_t(nk) * nk * nv);
        for (int v = 0; v < nv; ++v) {
            const double* dv = ds.data() + size_t(v) * nn;
            double* o = dk.data() + size_t(v) * nk * nk;
            for (int j = 0; j < nk; ++j) {
                const double* col = dv + size_t(fn[j]) * num;
                double* oj = o + size_t(j) * nk;
                for (int i = 0; i < nk; ++i) oj[i] = col[fn[i]];
            }
        }
        // X = chi D of every density in one product.
        xm.resize(pk * nv);
        gemm('N', 'N', np, nk * nv, nk, 1.0, chi, np, dk.data(), nk, 0.0, xm.data(), np);
        // The response densities and gradients of every density, function by function (each
        // function's four rows read once for all densities).
        ym.resize(pk * nv);
        rho1.assign(size_t(4) * np * nv, 0.0);
        coef.resize(size_t(4) * np * nv);
        // X times the gradient of chi is only half of the density gradient; the other half is
        // equal because the densities were made symmetric, and the factor 2 is applied where g1x,
        // g1y and g1z are formed.
        for (int k = 0; k < nk; ++k) {
            const double* __restrict c0 = chi + size_t(k) * np;
            const double* __restrict c1 = chi + pk + size_t(k) * np;
            const double* __restrict c2 = chi + 2 * pk + size_t(k) * np;
            const double* __restrict c3 = chi + 3 * pk + size_t(k) * np;
            for (int v = 0; v < nv; ++v) {
                const double* __restrict xk = xm.data() + pk * v + size_t(k) * np;
                double* __restrict r0 = rho1.data() + size_t(4) * np * v;
                double* __restrict r1 = r0 + np;
                double* __restrict r2 = r1 + np;
                double* __restrict r3 = r2 + np;
                for (int p = 0; p < np; ++p) {
                    r0[p] += xk[p] * c0[p];
                    r1[p] += xk[p] * c1[p];
                    r2[p] += xk[p] * c2[p];
                    r3[p] += xk[p] * c3[p];
                }
            }
        }
        // The potential's change at each point: a scalar part and a vector part.
        for (int v = 0; v < nv; ++v) {
            const double* __restrict r0 = rho1.data() + size_t(4) * np * v;
            const double* __restrict r1 = r0 + np;
            const double* __restrict r2 = r1 + np;
            const double* __restrict r3 = r2 + np;
            double* __restrict q0 = coef.data() + size_t(4) * np * v;
            double* __restrict q1 = q0 + np;
            double* __restrict q2 = q1 + np;
            double* __restrict q3 = q2 + np;
            for (int p = 0; p < np; ++p) {
                const double* f = b.f.data() + 5 * p;
                const double* g = b.g.data() + 3 * p;
                const double g1x = 2 * r1[p], g1y = 2 * r2[p], g1z = 2 * r3[p];
                const double s = g[0] * g1x + g[1] * g1y + g[2] * g1z;
                // The same formulas as in tdcof, with the five factors read from the block, so the
                // functional is not evaluated again for a trial density.
                const double k0 = r0[p] * f[0] + 2 * s * f[1], k1 = r0[p] * f[2] + s * f[3], k2 = f[4];
                const double w = b.w[size_t(p)];
                // The weight enters here once. The half belongs to the scalar part alone and is
                // made up by the transpose added at the end, as in numfk.
                q0[p] = w * 0.5 * k0;
                q1[p] = w * (k1 * g[0] + k2 * g1x);
                q2[p] = w * (k1 * g[1] + k2 * g1y);
                q3[p] = w * (k1 * g[2] + k2 * g1z);
            }
        }
        // Y holds, for each function, the scalar part times its value plus the vector part times
        // its gradient, so one product with the plain values completes the matrix.
        for (int k = 0; k < nk; ++k) {
            const double* __restrict c0 = chi + size_t(k) * np;
            const double* __restrict c1 = chi + pk + size_t(k) * np;
            const double* __restrict c2 = chi + 2 * pk + size_t(k) * np;
            const double* __restrict c3 = chi + 3 * pk + size_t(k) * np;
            for (int v = 0; v < nv; ++v) {
                const double* __restrict q0 = coef.data() + size_t(4) * np * v;
                const double* __restrict q1 = q0 + np;
                const double* __restrict q2 = q1 + np;
                const double* __restrict q3 = q2 + np;
                double* __restrict yk = ym.data() + pk * v + size_t(k) * np;
                for (int p = 0; p < np; ++p) yk[p] = q0[p] * c0[p] + q1[p] * c1[p] + q2[p] * c2[p] + q3[p] * c3[p];
            }
        }
        // chi' Y of every density over the kept functions.
        xm.resize(size_t(nk) * nk * nv);
        gemm('T', 'N', nk, nk * nv, np, 1.0, chi, np, ym.data(), np, 0.0, xm.data(), nk);
        for (int v = 0; v < nv; ++v) {
            const double* z = xm.data() + size_t(v) * nk * nk;
            double* fv = fsq.data() + size_t(v) * nn;
            // Spreads the small matrix over the full one through fn. Blocks share functions, so
            // the elements are added and not assigned.
            for (int j = 0; j < nk; ++j) {
                double* col = fv + size_t(fn[j]) * num;
                const double* zj = z + size_t(j) * nk;
                for (int i = 0; i < nk; ++i) col[fn[i]] += zj[i];
            }
        }
        // Freed before the next block, so at most one uncached block holds its functions at any
        // time.
        if (!b.kept) b.chi = std::vector<double>();
    }
    // F = chi' Y + Y' chi, packed.
    for (int v = 0; v < nv; ++v) {
        // Adding the transpose once here saves doing it in each block. A diagonal element gets
        // twice its own value, which is right because the scalar part was halved.
        const double* fv = fsq.data() + size_t(v) * nn;
        double* o = out + size_t(v) * l2;
        for (int m = 0; m < num; ++m)
            for (int k = 0; k <= m; ++k)
                o[size_t(m) * (m + 1) / 2 + k] = fv[size_t(k) * num + m] + fv[size_t(m) * num + k];
    }
    // All the densities go in one sum, after which every process holds the complete matrices.
    if (PAR.goparr()) pxj_gsumf(2330, out, l2 * nv);
}

}  // namespace korvid
