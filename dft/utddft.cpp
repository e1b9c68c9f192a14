// Open-shell TDDFT and TDHF excitation energies in the full random-phase form: spin-conserving
// single excitations of a UHF reference, or of an ROHF one taken as unrestricted with equal alpha and
// beta orbitals. Every vector has an alpha and a beta block; the subspace solver is the restricted
// one's, the products come from one integral pass and one grid pass per iteration.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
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
#include "dft/dft.h"
#include "dft/gridlist.h"
#include "dft/tddft_internal.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "integrals/prcalc.h"
#include "properties/points.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {


namespace {

// Used only where energies are printed; every energy stored or passed on stays in hartree.
constexpr double kHartreeEv = 27.21138386;
// The counter is raised before it is tested, so 100 iterations can run in full and a failed run
// returns with the counter at 101.
constexpr int kMaxIter = 100;

// Column-major product c = alpha op(a) op(b) + beta c, by value arguments instead of BLAS's
// addresses. It also takes the empty shapes that arise when one spin has no occupied or no virtual
// orbitals, for which the leading dimensions passed may be zero.
void gemm(char ta, char tb, int m, int n, int k, double alpha, const double* a, int lda, const double* b, int ldb,
          double beta, double* c, int ldc) {
    if (m <= 0 || n <= 0) return;
    // With an empty inner dimension the product is zero. The callers use beta 0 or 1 only: for 0
    // the target must still be cleared, for 1 it already holds the right sum and is left alone.
    if (k <= 0) {
        if (beta == 0.0)
            for (int j = 0; j < n; ++j) std::fill(c + size_t(j) * ldc, c + size_t(j) * ldc + m, 0.0);
        return;
    }
    dgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc);
}

// A pair whose orbital-energy difference equals the root would divide by zero.
constexpr double kDenominatorFloor = 1.0e-8;

// Returns om - de pushed away from zero with its sign kept, so a correction keeps its direction.
// For om = de = 0.3 the result is +1e-8; for de larger than om by 1e-12 it is -1e-8.
double denominator(double om, double de) {
    double d = om - de;
    if (std::fabs(d) < kDenominatorFloor) d = d < 0 ? -kDenominatorFloor : kDenominatorFloor;
    return d;
}

// The occupied-virtual block of C' F C of one spin into column k (nmax rows) of out: pair (i, a) at
// i + nocc (a - nocc), occupied index fastest.
void mo_block(const double* f, double* out, const double* c, double* w, int nao, int nmo, int nocc, int nmax, int k) {
    // The column is cleared over all nmax rows because the spin with fewer pairs fills only its
    // first nocc * nvir; the rest must stay zero for products taken over nmax rows. With nocc = 2,
    // the pair i = 1, a = 3 (from 0) lands at 1 + 2 * (3 - 2) = 3.
    double* o = out + size_t(k) * nmax;
    std::fill(o, o + nmax, 0.0);
    const int nvir = nmo - nocc;
    if (nocc == 0 || nvir == 0) return;
    // Two steps through the work array: w = C_occ' F, nocc by nao, then w C_vir straight into the
    // column. The work array must hold nocc * nao numbers and must not overlap f, since f is read
    // while w is written.
    gemm('T', 'N', nocc, nao, nao, 1.0, c, nao, f, nao, 0.0, w, nocc);
    gemm('N', 'N', nocc, nvir, nao, 1.0, w, nocc, c + size_t(nocc) * nao, nao, 0.0, o, nocc);
}

}  // namespace

// ------------------------------------------------------------------ two-electron products
void utd2e(const double* da, const double* db, double* sa, double* sb, double* ka, double* kb, int nao, int iexch,
           int n) {
    // Results are added to sa, sb, ka and kb, so the caller clears them first. sa and sb are
    // packed triangles of nao (nao + 1) / 2 numbers per density, ka and kb full squares.
    if (n <= 0) return;
    // In the sum and difference of the two spins' densities the Coulomb term needs only the sum, and
    // one restricted pass over 2n densities gives everything.
    const int64_t nn = int64_t(nao) * nao, l2 = int64_t(nao) * (nao + 1) / 2;
    std::vector<double> d(size_t(2 * n * nn)), fp(size_t(2 * n * l2), 0.0), fm(size_t(2 * n * nn), 0.0),
        sc(size_t(2 * n), 0.0);
    // Densities 0 to n-1 of the doubled set are the spin sums, n to 2n-1 the spin differences. The
    // factor in sc is 1 for the sums and stays 0 for the differences, whose Coulomb part cancels
    // between the spins.
    for (int s = 0; s < n; ++s) {
        const double* a = da + size_t(s) * nn;
        const double* b = db + size_t(s) * nn;
        double* p = d.data() + size_t(s) * nn;
        double* m = d.data() + size_t(n + s) * nn;
        for (int64_t e = 0; e < nn; ++e) p[e] = a[e] + b[e], m[e] = a[e] - b[e];
        sc[size_t(s)] = 1.0;
    }
    td2e(d.data(), fp.data(), fm.data(), nao, 1.0, iexch, 1, 2 * n, sc.data());
    // Back to the spins: alpha is half of sum plus difference, beta half of sum minus difference.
    // If an element is 0.8 from the sum and 0.2 from the difference, alpha gains 0.5 and beta 0.3.
    for (int s = 0; s < n; ++s) {
        const double* p = fp.data() + size_t(s) * l2;
        const double* m = fp.data() + size_t(n + s) * l2;
        for (int64_t e = 0; e < l2; ++e) {
            sa[size_t(s) * l2 + e] += 0.5 * (p[e] + m[e]);
            sb[size_t(s) * l2 + e] += 0.5 * (p[e] - m[e]);
        }
        // Without exchange the square matrices have no contribution, so ka and kb keep what the
        // caller put there.
        if (!iexch) continue;
        const double* kp = fm.data() + size_t(s) * nn;
        const double* km = fm.data() + size_t(n + s) * nn;
        for (int64_t e = 0; e < nn; ++e) {
            ka[size_t(s) * nn + e] += 0.5 * (kp[e] + km[e]);
            kb[size_t(s) * nn + e] += 0.5 * (kp[e] - km[e]);
        }
    }
}

// ------------------------------------------------------------------ kernel products
UtdKernel::UtdKernel(const double* ca, const double* cb, int ldc, int na, int nb)
    : num_(INFOA.num), na_(na), nb_(nb), ileng_(std::max(1, INFGRD.ileng)) {
    // The constructor does the work that is common to all products: it copies the occupied
    // orbitals, reads the grid, builds the ground spin densities, then stores the functional's
    // second derivatives. The densities must be complete before the derivatives are formed from
    // them.
    const int num = num_;
    // Own copies with leading dimension num, independent of the caller's ldc. At least one column
    // is kept so that a spin without electrons still has a valid pointer.
    ca_.assign(size_t(num) * std::max(na, 1), 0.0);
    cb_.assign(size_t(num) * std::max(nb, 1), 0.0);
    for (int i = 0; i < na; ++i) std::copy(ca + size_t(i) * ldc, ca + size_t(i) * ldc + num, ca_.begin() + i * num);
    for (int i = 0; i < nb; ++i) std::copy(cb + size_t(i) * ldc, cb + size_t(i) * ldc + num, cb_.begin() + i * num);
    // The number of points is known only after the read, so the arrays are first sized for the
    // largest grid and then cut to the npts_ points found.
    const int64_t cap = std::max<int64_t>(INFGRD.maxgrd, 0);
    xyz_.assign(size_t(3 * cap), 0.0);
    w_.assign(size_t(cap), 0.0);
    grdrd(22, xyz_.data(), w_.data(), nullptr, npts_, 0);
    xyz_.resize(size_t(3 * npts_)), w_.resize(size_t(npts_));
    eps_ = kernel_density_cut();
    const double epsao = kernel_ao_cut();
    const int64_t npts = npts_;
    // Eight columns of npts numbers: alpha density and its three gradient components, then the
    // same for beta. Entries stay zero for points below the cut-off and, until the sum over
    // processes, for points of other processes.
    rho_.assign(size_t(8 * npts), 0.0);
    nel_ = 0;
    // Rounded up: 250 points in batches of 100 give 249 / 100 + 1 = 3. An empty grid counts one
    // batch, which the k2 < k1 test then skips.
    const int64_t nbatch = npts == 0 ? 1 : (npts - 1) / ileng_ + 1;
    std::vector<double> chi(size_t(4) * num * ileng_), aomax(static_cast<size_t>(num));
    std::vector<double> phi(size_t(4) * std::max({na, nb, 1}));
    {
        for (int64_t b = 0; b < nbatch; ++b) {
            const int64_t k1 = b * ileng_ + 1, k2 = std::min(npts, (b + 1) * ileng_);
            if (k2 < k1 || !mine(b)) continue;
            // Each function takes four consecutive numbers per point, its value and its x, y and z
            // derivatives; functions run next, points last.
            grdgao(k1, k2, xyz_.data(), chi.data(), aomax.data(), num);
            for (int64_t p = k1; p <= k2; ++p) {
                const double* cp = chi.data() + size_t(4) * num * (p - k1);
                double r[8] = {0, 0, 0, 0, 0, 0, 0, 0};
                for (int spin = 0; spin < 2; ++spin) {
                    const int no = spin == 0 ? na : nb;
                    const double* c = spin == 0 ? ca_.data() : cb_.data();
                    std::fill(phi.begin(), phi.end(), 0.0);
                    // The functions kept are those of the closed-shell ground density (by their
                    // gradients), so that a closed shell gives the same kernel either way.
                    for (int mu = 0; mu < num; ++mu) {
                        const double* x = cp + 4 * mu;
                        if (!(std::fabs(x[1]) + std::fabs(x[2]) + std::fabs(x[3]) > epsao)) continue;
                        // Adds this function's share to the value and gradient of each occupied
                        // orbital at the point, four numbers per orbital.
                        for (int i = 0; i < no; ++i) {
                            const double cm = c[size_t(i) * num + mu];
                            for (int q = 0; q < 4; ++q) phi[size_t(4 * i + q)] += x[q] * cm;
                        }
                    }
                    for (int i = 0; i < no; ++i) {
                        const double* f = phi.data() + 4 * i;
                        // The density is the sum of squared orbitals and its gradient twice
                        // orbital times orbital gradient. An orbital of value 0.5 and x slope 0.2
                        // adds 0.25 to the density and 0.2 to its x gradient.
                        r[4 * spin] += f[0] * f[0];
                        for (int q = 0; q < 3; ++q) r[4 * spin + 1 + q] += 2 * f[0] * f[1 + q];
                    }
                }
                // The test is on the total density, so a point with electrons of one spin only is
                // kept. A rejected point leaves zeros behind, and the later loops repeat the same
                // test to pass over it.
                if (r[0] + r[4] >= eps_) {
                    for (int q = 0; q < 8; ++q) rho_[size_t(p - 1 + npts * q)] = r[q];
                    // Quadrature of the density over the kept points, which gives the electron
                    // number as a check on the grid.
                    nel_ += (r[0] + r[4]) * w_[size_t(p - 1)];
                }
            }
        }
    }
    // Every point was filled by one process and is zero elsewhere, so the sum acts as a gather and
    // each process ends with the whole density.
    if (PAR.goparr()) {
        pxj_gsumf(2330, rho_.data(), int64_t(rho_.size()));
        pxj_gsumf(2331, &nel_, 1);
        if (PAR.maswrk) lwrite(IOFILE.iw, "RHO  ", nel_);
    }
    // The functional's derivatives on this process's points, kept for every product.
    hess_.assign(size_t(kHess) * npts, 0.0);
    const int L = ileng_;
    std::vector<double> xe(static_cast<size_t>(L)), ce(static_cast<size_t>(L)), xd(size_t(L) * 18), cd(size_t(L) * 55);
    // Positions of a symmetric 5 by 5 matrix packed by rows of its upper triangle, in the variable
    // order rho_a, rho_b, g_aa, g_bb, g_ab. Element (2, 4) is at 5 + 2 = 7. The row starts in
    // apply depend on this same order.
    int tri[6][6] = {};
    for (int i = 1, k = 0; i <= 5; ++i)
        for (int j = i; j <= 5; ++j, ++k) tri[i][j] = tri[j][i] = k;
    for (int64_t b = 0; b < nbatch; ++b) {
        const int64_t k1 = b * L + 1, k2 = std::min(npts, (b + 1) * L);
        // hess_ is not summed over processes, unlike rho_: it is filled just for this process's
        // batches. The products must therefore use the same batch length and the same assignment
        // of batches.
        if (k2 < k1 || !mine(b)) continue;
        double ex = 0, ec = 0;
        // The derivative tables have one column of length L per derivative, with rows counted from
        // the first point of the batch. The two energies are required by the call and not used
        // afterwards.
        dfxcset(xe.data(), xd.data(), ce.data(), cd.data(), rho_.data(), w_.data(), eps_, ex, ec, L, npts, 2, 2, k1,
                k2);
        for (int64_t p = k1; p <= k2; ++p) {
            const size_t r = size_t(p - k1);
            if (!(rho_[size_t(p - 1)] + rho_[size_t(p - 1 + 4 * npts)] >= eps_)) continue;
            // The column numbers from xcol and ccol count from 1, hence the shift.
            auto X = [&](int k) { return xd[size_t(xcol(k) - 1) * L + r]; };
            auto C = [&](int k) { return cd[size_t(ccol(k) - 1) * L + r]; };
            double* h = hess_.data() + size_t(kHess) * (p - 1);
            for (int i = 1; i <= 5; ++i)
                for (int j = i; j <= 5; ++j) h[tri[i][j]] = C(cder2(i, j));
            // Exchange couples a spin only with itself, so it adds to the three alpha elements and
            // the three beta elements; the mixed ones come from correlation alone.
            h[tri[1][1]] += X(5), h[tri[1][3]] += X(6), h[tri[3][3]] += X(7);
            h[tri[2][2]] += X(8), h[tri[2][4]] += X(9), h[tri[4][4]] += X(10);
            // First derivatives by g_aa, g_bb and g_ab, kept behind the 15 second derivatives.
            // They multiply the gradient of the transition density in apply. The factor 2 comes
            // from g_aa being the square of the alpha gradient; g_ab is a plain product and has
            // none.
            h[15] = 2 * (X(3) + C(3)), h[16] = 2 * (X(4) + C(4)), h[17] = C(5);
        }
    }
}

// Batches are dealt in turn: with 4 processes, process 1 takes batches 1, 5, 9 and so on. The
// constructor and apply both go through here, which keeps each batch's derivatives on the process
// that uses them.
bool UtdKernel::mine(int64_t batch) const { return !PAR.goparr() || batch % PAR.nproc == PAR.me; }

// Applies the kernel to nv vectors at once. ha and hb hold each vector as an occupied by num
// matrix, occupied index fastest. fa and fb are overwritten with packed triangles, one per vector.
// The path is transition densities on the points, then the change of the potentials, then
// projection on the basis.
void UtdKernel::apply(const double* ha, const double* hb, int nv, double* fa, double* fb) {
    const int num = num_, na = na_, nb = nb_, L = ileng_;
    const int64_t npts = npts_, nn = int64_t(num) * num, l2 = int64_t(num) * (num + 1) / 2;
    // Full squares that gather the unsymmetrized matrices over all batches; they are folded into
    // triangles at the end.
    std::vector<double> ga(size_t(nv * nn), 0.0), gb(size_t(nv * nn), 0.0);
    const int64_t nbatch = npts == 0 ? 1 : (npts - 1) / L + 1;
    std::vector<double> chi(size_t(4) * num * L), aomax(static_cast<size_t>(num)), phi(size_t(4) * num * L),
        phs(size_t(4) * num * L);
    const double epsao = kernel_ao_cut();
    const int mo = std::max({na, nb, 1});
    // Sized for a full batch, but inside the loop the blocks are packed with the actual number of
    // points np as stride, so a short last batch uses only the front of each array.
    std::vector<double> psia(size_t(4) * L * mo), psib(size_t(4) * L * mo), sv(size_t(4) * L * mo * nv);
    std::vector<double> r1(size_t(8) * L * nv), smu(size_t(2) * L * num * nv);
    // The vectors' half-transformed forms stacked: row v no + i of an (nv no) x num matrix.
    std::vector<double> hsa(size_t(std::max(nv * na, 1)) * num), hsb(size_t(std::max(nv * nb, 1)) * num);
    // Stacking lets one matrix product transform all vectors together. With nv = 3 and na = 5,
    // orbital 1 of vector 2 is row 2 * 5 + 1 = 11 of the alpha matrix.
    for (int v = 0; v < nv; ++v)
        for (int mu = 0; mu < num; ++mu) {
            for (int i = 0; i < na; ++i)
                hsa[size_t(mu) * nv * na + v * na + i] = ha[size_t(v) * na * num + size_t(mu) * na + i];
            for (int i = 0; i < nb; ++i)
                hsb[size_t(mu) * nv * nb + v * nb + i] = hb[size_t(v) * nb * num + size_t(mu) * nb + i];
        }
    // Reset on each call, so that the electron number reflects one pass over the grid and does not
    // grow with the iterations.
    nel_ = 0;
    for (int64_t b = 0; b < nbatch; ++b) {
        const int64_t k1 = b * L + 1, k2 = std::min(npts, (b + 1) * L);
        if (k2 < k1 || !mine(b)) continue;
        const int np = int(k2 - k1 + 1);
        grdgao(k1, k2, xyz_.data(), chi.data(), aomax.data(), num);
        // The values and gradients as np x num matrices, and the occupied orbitals on the points.
        // The transition densities take only the functions above the cut-off at each point.
        for (int p = 0; p < np; ++p)
            for (int mu = 0; mu < num; ++mu) {
                // Reorders the functions from component-fastest to point-fastest, as the matrix
                // products need. The unscreened copy phi is used to project the potentials, the
                // screened copy phs to form orbitals and transition densities.
                const double* x = chi.data() + size_t(4) * num * p + 4 * mu;
                const bool keep = std::fabs(x[0]) + std::fabs(x[1]) + std::fabs(x[2]) + std::fabs(x[3]) > epsao;
                for (int q = 0; q < 4; ++q) {
                    const size_t e = size_t(q) * np * num + size_t(mu) * np + p;
                    phi[e] = x[q];
                    phs[e] = keep ? x[q] : 0.0;
                }
            }
        // Both spins use the same column stride mo, the larger occupied count, so the density loop
        // below can address either with one formula.
        for (int q = 0; q < 4; ++q) {
            gemm('N', 'N', np, na, num, 1.0, phs.data() + size_t(q) * np * num, np, ca_.data(), num, 0.0,
                 psia.data() + size_t(q) * np * mo, np);
            gemm('N', 'N', np, nb, num, 1.0, phs.data() + size_t(q) * np * num, np, cb_.data(), num, 0.0,
                 psib.data() + size_t(q) * np * mo, np);
        }
        for (int p = 0; p < np; ++p) {
            const double* rp = rho_.data() + (k1 - 1 + p);
            if (rp[0] + rp[4 * npts] >= eps_) nel_ += (rp[0] + rp[4 * npts]) * w_[size_t(k1 - 1 + p)];
        }
        // Transition densities of every vector: rho1 = sum_i psi_i s_i and grad rho1 =
        // sum_i (s_i grad psi_i + t_i psi_i), with s = Phi h' and t = grad Phi h'.
        for (int spin = 0; spin < 2; ++spin) {
            // BLAS requires a leading dimension of at least 1, also for a spin without electrons.
            // The same number is the stride between the four blocks of sv. Both spins share sv, so
            // one spin's densities must be finished before the next spin's product overwrites it.
            const int no = spin == 0 ? na : nb, ld = std::max(nv * no, 1);
            const double* psi = spin == 0 ? psia.data() : psib.data();
            for (int q = 0; q < 4; ++q)
                gemm('N', 'T', np, nv * no, num, 1.0, phs.data() + size_t(q) * np * num, np,
                     (spin == 0 ? hsa : hsb).data(), ld, 0.0, sv.data() + size_t(q) * np * ld, np);
            for (int v = 0; v < nv; ++v)
                for (int p = 0; p < np; ++p) {
                    // Eight numbers per point and vector: the alpha transition density and
                    // gradient, then the beta ones.
                    double* o = r1.data() + 8 * (size_t(v) * np + p) + 4 * spin;
                    o[0] = o[1] = o[2] = o[3] = 0;
                    for (int i = 0; i < no; ++i) {
                        const size_t e = size_t(v * no + i) * np + p, f = size_t(i) * np + p;
                        const double s0 = sv[e], p0 = psi[f];
                        o[0] += p0 * s0;
                        for (int q = 1; q < 4; ++q)
                            o[q] += s0 * psi[size_t(q) * np * mo + f] + sv[size_t(q) * np * ld + e] * p0;
                    }
                }
        }
        // The responses of the two potentials at each point, as the coefficients of the basis
        // function products: smu(p, mu) = w (A phi / 2 + v . grad phi) for each spin and vector.
        std::fill(smu.begin(), smu.end(), 0.0);
        // Size of one points by functions block; the value and the three derivatives lie st apart
        // in phi, and the vectors lie st apart in smu.
        const size_t st = size_t(np) * num;
        for (int p = 0; p < np; ++p) {
            const int64_t g = k1 - 1 + p;
            const double ra = rho_[size_t(g)], rb = rho_[size_t(g + 4 * npts)];
            // The derivatives are zero at points below the cut-off, so skipping them saves work
            // without changing the result.
            if (!(ra + rb >= eps_)) continue;
            const double ga3[3] = {rho_[size_t(g + npts)], rho_[size_t(g + 2 * npts)], rho_[size_t(g + 3 * npts)]};
            const double gb3[3] = {rho_[size_t(g + 5 * npts)], rho_[size_t(g + 6 * npts)], rho_[size_t(g + 7 * npts)]};
            const double* h = hess_.data() + size_t(kHess) * g;
            const double wp = w_[size_t(g)];
            for (int v = 0; v < nv; ++v) {
                const double* rv = r1.data() + 8 * (size_t(v) * np + p);
                // Each spin's response enters only where that spin's density passes the cut-off.
                double ta[4] = {0, 0, 0, 0}, tb[4] = {0, 0, 0, 0};
                // Where the beta density is zero, for example, the alpha response still
                // contributes and the beta one is dropped.
                if (ra > eps_) std::copy(rv, rv + 4, ta);
                if (rb > eps_) std::copy(rv + 4, rv + 8, tb);
                auto d3 = [](const double* u, const double* t) { return u[0] * t[0] + u[1] * t[1] + u[2] * t[2]; };
                // Scalar products of ground and transition gradients; the first letter after s is
                // the ground spin, the second the transition spin.
                const double saa = d3(ga3, ta + 1), sba = d3(gb3, ta + 1), sbb = d3(gb3, tb + 1), sab = d3(ga3, tb + 1);
                // Changes of the variables rho_a, rho_b, g_aa, g_bb, g_ab; the rows of the packed
                // second derivatives start at 0, 5, 9, 12, 14.
                const double dv[5] = {ta[0], tb[0], 2 * saa, 2 * sbb, sab + sba};
                // One row of the second-derivative matrix times the changes, which is the change
                // of the first derivative by variable i. Only the upper triangle is stored, so the
                // indices are ordered first: i = 3, j = 1 reads h[5 + 3 - 1] = h[7].
                auto row = [&](int i) {
                    static constexpr int start[5] = {0, 5, 9, 12, 14};
                    double t = 0;
                    for (int j = 0; j < 5; ++j) {
                        const int lo = std::min(i, j), hi = std::max(i, j);
                        t += h[start[lo] + hi - lo] * dv[j];
                    }
                    return t;
                };
                // The change of the g_ab derivative enters both spins' vectors, so it is formed
                // once.
                const double gab = row(4);
                for (int spin = 0; spin < 2; ++spin) {
                    double A = 0, vec[3];
                    if (spin == 0) {
                        // The alpha potential has a scalar part, the derivative by rho_a, and a
                        // vector part, 2 f_gaa grad rho_a + f_gab grad rho_b. The product rule
                        // gives four terms for the vector: the changed derivatives times the
                        // ground gradients, and the ground derivatives h[15] and h[17] times the
                        // transition gradients.
                        A = row(0);
                        const double B = row(2);
                        for (int q = 0; q < 3; ++q)
                            vec[q] = 2 * B * ga3[q] + gab * gb3[q] + h[15] * ta[1 + q] + h[17] * tb[1 + q];
                    } else {
                        // The same for beta with the spins exchanged: rows 1 and 3, and h[16] in
                        // place of h[15]; h[17] is common to both spins.
                        A = row(1);
                        const double B = row(3);
                        for (int q = 0; q < 3; ++q)
                            vec[q] = 2 * B * gb3[q] + gab * ga3[q] + h[16] * tb[1 + q] + h[17] * ta[1 + q];
                    }
                    // The scalar part is halved because adding the transpose at the end doubles
                    // it. The vector part is not: its transpose supplies the other half of the
                    // derivative of a product of two functions.
                    const double c0 = 0.5 * wp * A, c1 = wp * vec[0], c2 = wp * vec[1], c3 = wp * vec[2];
                    // All alpha vectors come first, then all beta vectors, so each spin is one
                    // contiguous matrix for the products after this loop.
                    double* sm = smu.data() + size_t(spin) * nv * st + size_t(v) * st;
                    for (int mu = 0; mu < num; ++mu) {
                        const size_t e = size_t(mu) * np + p;
                        sm[e] = c0 * phi[e] + c1 * phi[st + e] + c2 * phi[2 * st + e] + c3 * phi[3 * st + e];
                    }
                }
            }
        }
        // F += Phi' smu + smu' Phi (the symmetric part is taken when packing), all vectors at once.
        gemm('T', 'N', num, nv * num, np, 1.0, phi.data(), np, smu.data(), np, 1.0, ga.data(), num);
        // Beta is 1 here and in the alpha product, so the batches accumulate in ga and gb.
        gemm('T', 'N', num, nv * num, np, 1.0, phi.data(), np, smu.data() + size_t(nv) * st, np, 1.0, gb.data(), num);
    }
    if (PAR.goparr()) {
        // Each process holds only its own batches' share, so the squares must be summed before
        // they are folded; the electron number is summed likewise.
        pxj_gsumf(2330, ga.data(), int64_t(ga.size()));
        pxj_gsumf(2330, gb.data(), int64_t(gb.size()));
        pxj_gsumf(2331, &nel_, 1);
    }
    for (int v = 0; v < nv; ++v)
        for (int mu = 0; mu < num; ++mu)
            for (int nu = 0; nu <= mu; ++nu) {
                // Element (mu, nu) and its mirror are added. On the diagonal both are the same
                // element, which is thus doubled, as the halved scalar part expects. The packed
                // place of mu = 2, nu = 1 is 2 * 3 / 2 + 1 = 4.
                const size_t a = size_t(v) * nn + size_t(nu) * num + mu, t = size_t(v) * nn + size_t(mu) * num + nu;
                fa[size_t(v) * l2 + size_t(mu) * (mu + 1) / 2 + nu] = ga[a] + ga[t];
                fb[size_t(v) * l2 + size_t(mu) * (mu + 1) / 2 + nu] = gb[a] + gb[t];
            }
}

// ------------------------------------------------------------------ eigensolver pieces
void utdinivec(const double* epsa, const double* epsb, int32_t* pairs, double* de, int32_t* order, double* ba,
               double* bb, int nmo, int nmax, int ntot, int na, int nb, int nvec, int mxvec, int32_t* labels) {
    // Lists all single excitations, picks the nvec with the smallest orbital-energy differences
    // and makes a unit vector of each. These vectors are orthonormal, as the subspace solver
    // requires of its basis. nvec must not exceed ntot.
    const int nova = na * (nmo - na);
    int n = 0;
    for (int spin = 0; spin < 2; ++spin) {
        const int no = spin == 0 ? na : nb;
        const double* e = spin == 0 ? epsa : epsb;
        for (int a = no; a < nmo; ++a)
            for (int i = 0; i < no; ++i) {
                // Orbital numbers are stored from 1. Alpha pairs come first and the occupied index
                // runs fastest, the same order in which mo_block lays out a column, so a pair's
                // position is also its row in the vectors.
                pairs[2 * n] = i + 1, pairs[2 * n + 1] = a + 1;
                de[n] = e[a] - e[i];
                order[n] = n + 1;
                ++n;
            }
    }
    // Exchange sort by increasing difference (not stable: it decides between equal alpha and beta
    // differences of an ROHF reference).
    for (int p = 0; p < ntot - 1; ++p)
        for (int q = p + 1; q < ntot; ++q)
            if (de[q] < de[p]) {
                // The difference and its pair number must move together, or order would no longer
                // name the pair that a difference belongs to.
                std::swap(de[p], de[q]);
                std::swap(order[p], order[q]);
            }
    // The sort left the differences in increasing order. They are rebuilt in pair order because
    // the products and the residual step index them by pair; the sorted sequence survives in
    // order.
    for (int p = 0; p < ntot; ++p) {
        const double* e = p < nova ? epsa : epsb;
        de[p] = e[pairs[2 * p + 1] - 1] - e[pairs[2 * p] - 1];
    }
    // All mxvec columns are cleared, not just the starting ones, over the full nmax rows.
    std::fill(ba, ba + size_t(nmax) * mxvec, 0.0);
    std::fill(bb, bb + size_t(nmax) * mxvec, 0.0);
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    if (master) fwrite(iw, "(14X,A6,1X,A5,6X,A5,2X,A10,4X,A4)", " SPIN", "NOCC", "NVIR", " (HARTREE) ", "(EV)");
    for (int k = 0; k < nvec; ++k) {
        // Pair numbers count from 1 and beta pairs follow the nova alpha ones. With nova = 6, pair
        // 8 is beta and sets row 8 - 6 - 1 = 1 of the beta block.
        const int p = order[k];
        const bool beta = p > nova;
        if (beta) {
            bb[size_t(k) * nmax + p - nova - 1] = 1.0;
        } else {
            ba[size_t(k) * nmax + p - 1] = 1.0;
        }
        // The label is 1 for alpha and 2 for beta. It serves the printed spin mark and takes no
        // part in the solution.
        labels[k] = beta ? 2 : 1;
        if (master)
            fwrite(iw, "(A12,I2,A6,I6,A6,I5,F12.6,F10.4)", "TRIAL VEC.", k + 1, beta ? "(B)" : "(A)", pairs[2 * p - 2],
                   "--->", pairs[2 * p - 1], de[p - 1], de[p - 1] * kHartreeEv);
    }
}

bool urparesvec(double* ca, double* cb, double* wpa, double* wpb, double* wma, double* wmb, const double* vma,
                const double* vmb, const double* vpa, const double* vpb, const double* w, const double* de, int nova,
                int novb, int nmax, int ns, double& maxerr, double cnvtol, int nneg) {
    // Turns the images into residuals in place: wp becomes (A+B)(X+Y) - w (X-Y) and wm becomes
    // (A-B)(X-Y) - w (X+Y). From these it forms two corrections per state and decides on
    // convergence.
    maxerr = 0;
    bool large = false;
    const size_t half = size_t(nmax) * ns;
    // A state that needs no correction leaves zero columns, which urpanewb recognizes by their
    // norm and drops.
    std::fill(ca, ca + 2 * half, 0.0);
    std::fill(cb, cb + 2 * half, 0.0);
    for (int k = 0; k < ns; ++k) {
        const size_t o = size_t(k) * nmax;
        const double om = w[k];
        for (int p = 0; p < nova; ++p) {
            wpa[o + p] -= om * vma[o + p];
            wma[o + p] -= om * vpa[o + p];
        }
        for (int p = 0; p < novb; ++p) {
            wpb[o + p] -= om * vmb[o + p];
            wmb[o + p] -= om * vpb[o + p];
        }
        // States up to the last negative squared root get no correction and do not count in the
        // largest error.
        if (k < nneg) continue;
        // Errors are squared norms over both spins, with no root taken: a tolerance of 1e-5
        // corresponds to a residual norm of about 3.2e-3.
        const double ep = vdot(wpa + o, wpa + o, nova) + vdot(wpb + o, wpb + o, novb);
        const double em = vdot(wma + o, wma + o, nova) + vdot(wmb + o, wmb + o, novb);
        const double e = std::max(ep, em);
        if (e > 1.0) {
            lwrite(IOFILE.iw, "LARGE ERROR DETECTED");
            lwrite(IOFILE.iw, "STATE#=", k + 1);
            lwrite(IOFILE.iw, "ERROR LEFT/RIGHT=", ep, "/", em);
            // Left out of the largest error, but a state this far from its root is not converged.
            large = true;
        } else {
            maxerr = std::max(maxerr, e);
            if (!(e > cnvtol)) continue;
        }
        // Each residual is divided by root minus orbital-energy difference, an approximate inverse
        // of the matrix. A root of 0.30, a difference of 0.45 and a residual of 0.03 give -0.2.
        // Corrections from wm fill the first ns columns and those from wp the next ns.
        for (int p = 0; p < nova; ++p) {
            const double d = denominator(om, de[p]);
            ca[o + p] = wma[o + p] / d;
            ca[half + o + p] = wpa[o + p] / d;
        }
        for (int p = 0; p < novb; ++p) {
            // The differences of the beta pairs follow the nova alpha ones in de.
            const double d = denominator(om, de[nova + p]);
            cb[o + p] = wmb[o + p] / d;
            cb[half + o + p] = wpb[o + p] / d;
        }
    }
    if (PAR.maswrk) {
        fwrite(IOFILE.iw, "(1X,'   MAX ERROR =',1X,1P,E10.3,1X,'/',1P,E10.3)", maxerr, cnvtol);
        flshbf(IOFILE.iw);
    }
    return !large && !(maxerr > cnvtol);
}

int urpanewb(int nmax, int nova, int novb, int ns, int mxvec, double* ba, double* bb, double* ca, double* cb, int nvec,
             bool& overflow, int32_t* labels) {
    // Adds to the basis whatever is new in the 2 ns corrections and returns the new size. The
    // corrections are changed in place. Each accepted vector joins the basis at once, so later
    // corrections are made orthogonal to it too.
    overflow = false;
    for (int c = 0; c < 2 * ns; ++c) {
        double* xa = ca + size_t(c) * nmax;
        double* xb = cb + size_t(c) * nmax;
        // Gram-Schmidt, repeated once to hold the orthogonality near dependence.
        double norm = 0;
        for (int pass = 0; pass < 2; ++pass) {
            for (int j = 0; j < nvec; ++j) {
                const double* ya = ba + size_t(j) * nmax;
                const double* yb = bb + size_t(j) * nmax;
                // A vector is its alpha and beta parts together, so the overlap and the norm run
                // over both. Orthogonality holds for the pair and not for each spin alone.
                const double t = vdot(ya, xa, nova) + vdot(yb, xb, novb);
                for (int p = 0; p < nova; ++p) xa[p] -= t * ya[p];
                for (int p = 0; p < novb; ++p) xb[p] -= t * yb[p];
            }
            norm = std::sqrt(vdot(xa, xa, nova) + vdot(xb, xb, novb));
            // A vector that vanishes lies in the space already spanned and is left out. After the
            // first pass its length is 1, so in the second pass the threshold measures what is
            // left relative to that.
            if (!(norm >= 1.0e-8)) break;
            for (int p = 0; p < nova; ++p) xa[p] /= norm;
            for (int p = 0; p < novb; ++p) xb[p] /= norm;
        }
        if (!(norm >= 1.0e-8)) continue;
        // The basis is full. The size it would have needed is returned for the message, and
        // nothing is written beyond the last column.
        if (nvec + 1 > mxvec) {
            overflow = true;
            return nvec + 1;
        }
        double* ya = ba + size_t(nvec) * nmax;
        double* yb = bb + size_t(nvec) * nmax;
        // Rows beyond a spin's own pairs must be zero, because the expansion in urpaiter
        // multiplies all nmax rows.
        std::fill(ya, ya + nmax, 0.0);
        std::fill(yb, yb + nmax, 0.0);
        std::copy(xa, xa + nova, ya);
        std::copy(xb, xb + novb, yb);
        // A new vector takes the spin label of the state it corrects. With ns = 3, correction 4
        // belongs to state 1, both counted from 0. The first ns labels, those printed with the
        // energies, do not change.
        labels[nvec] = labels[c < ns ? c : c - ns];
        ++nvec;
    }
    return nvec;
}

// ------------------------------------------------------------------ report
void utdoscalc(double* f, double* mu, const double* xpy, const double* xmy, const double* w, const double* ca,
               const double* cb, int nao, int nmo, int nmax, int nova, int ntot, int ns, const int32_t* pairs) {
    // The dipole integrals are formed about the point given by calcom and then read back from
    // records 95 to 97 as packed triangles, so dipint has to run before the reads.
    double x = 0, y = 0, z = 0;
    calcom(x, y, z);
    XYZPRP.c = {x, y, z};
    dipint(x, y, z, 0);
    const int64_t l2 = int64_t(nao) * (nao + 1) / 2;
    std::vector<double> dx(static_cast<size_t>(l2)), dy(static_cast<size_t>(l2)), dz(static_cast<size_t>(l2));
    daread(IOFILE.idaf, IOFILE.dir(), dx.data(), l2, 95, 0);
    daread(IOFILE.idaf, IOFILE.dir(), dy.data(), l2, 96, 0);
    daread(IOFILE.idaf, IOFILE.dir(), dz.data(), l2, 97, 0);
    const size_t half = size_t(nmax) * ns;
    std::vector<double> ta(size_t(nmo) * nmo), tb(size_t(nmo) * nmo), ct(size_t(nao) * nmo), d(size_t(nao) * nao),
        dt(size_t(nao) * nao);
    for (int k = 0; k < ns; ++k) {
        std::fill(ta.begin(), ta.end(), 0.0);
        std::fill(tb.begin(), tb.end(), 0.0);
        for (int p = 0; p < ntot; ++p) {
            const bool beta = p >= nova;
            // Beta amplitudes lie in the second half of the arrays. With nmax = 10, ns = 3, nova =
            // 10 and k = 1, pair 12 is at 10 + 30 + 2 = 42.
            const size_t r = size_t(k) * nmax + (beta ? half + (p - nova) : p);
            const int i = pairs[2 * p] - 1, a = pairs[2 * p + 1] - 1;
            double* t = beta ? tb.data() : ta.data();
            // The sum and difference of X+Y and X-Y are 2X and 2Y. One goes to the
            // occupied-virtual element, the other to its mirror; everything else in the matrix
            // stays zero.
            t[size_t(a) * nmo + i] = xpy[r] + xmy[r];
            t[size_t(i) * nmo + a] = xpy[r] - xmy[r];
        }
        // Transforms each spin's matrix with its own orbitals as C T C'. The alpha product
        // overwrites d and the beta product adds to it, so d ends as the total over both spins.
        gemm('N', 'N', nao, nmo, nmo, 1.0, ca, nao, ta.data(), nmo, 0.0, ct.data(), nao);
        gemm('N', 'T', nao, nao, nmo, 1.0, ct.data(), nao, ca, nao, 0.0, d.data(), nao);
        gemm('N', 'N', nao, nmo, nmo, 1.0, cb, nao, tb.data(), nmo, 0.0, ct.data(), nao);
        gemm('N', 'T', nao, nao, nmo, 1.0, ct.data(), nao, cb, nao, 1.0, d.data(), nao);
        const double* ints[3] = {dx.data(), dy.data(), dz.data()};
        for (int cmp = 0; cmp < 3; ++cmp) {
            double s = 0;
            for (int m = 0; m < nao; ++m)
                for (int n = 0; n < nao; ++n) {
                    // The integrals are symmetric and stored as a triangle, so the larger index
                    // selects the row.
                    const int a = std::max(m, n), b = std::min(m, n);
                    s += d[size_t(n) * nao + m] * ints[cmp][size_t(a) * (a + 1) / 2 + b];
                }
            // The trace contains X+Y twice, while X-Y cancels between an element and its mirror.
            // The half removes the doubling and the minus sign is the electron's charge.
            // Amplitudes of 0.7 and 0.5 enter as 1.2 + 0.2 = 1.4 and leave -0.7 times the
            // integral.
            mu[3 * k + cmp] = -0.5 * s;
        }
    }
    oscalc(f, mu, w, ns);
}

void utdprnt(const double* f, const double* mu, const int32_t* pairs, int ns, const double* w, const double* xpy,
             int nmax, int nova, int ntot, int nneg, double e0) {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const size_t half = size_t(nmax) * ns;
    const std::string blank(4, ' ');
    if (master) {
        fwrite(iw, "(/,10X,50(1H-),/,10X,'RESULTS FOR EXCITED STATES WITH SPIN MULTIPLITY',I3,/,10X,50(1H-))",
               INFOA.mul);
        // The detailed listing starts after the states with negative squared roots; the summary
        // table below lists all ns states.
        for (int k = nneg; k < ns; ++k) {
            fwrite(iw, "(/,1X,'STATE #',I4,2X,'ENERGY =',F12.6,1X,'EV')", k + 1, w[k] * kHartreeEv);
            fwrite(iw, "(1X,'OSCILLATOR STRENGTH =',F12.6)", f[k]);
            fwrite(iw, "(8X,'SPIN',4X,'DRF',4X,'COEF',7X,'OCC',6X,'VIR')");
            fwrite(iw, "(8X,4(1H-),4X,3(1H-),4X,4(1H-),7X,3(1H-),6X,3(1H-))");
            for (int p = 0; p < ntot; ++p) {
                const bool beta = p >= nova;
                const double c = xpy[size_t(k) * nmax + (beta ? half + (p - nova) : p)];
                // Only larger amplitudes of X+Y are printed. The number shown beside them is the
                // pair's place in the combined alpha and beta list, from 1.
                if (std::fabs(c) > 0.03)
                    fwrite(iw, "(7X,A4,3X,I5,1X,F9.6,4X,I4,2X,'->',1X,I4,2X)", beta ? "(B)" : "(A)", p + 1, c,
                           pairs[2 * p], pairs[2 * p + 1]);
            }
        }
        fwrite(iw,
               "(/,18X,'SUMMARY OF TDDFT RESULTS, MULTIPLICITY=',I3,/,/,3X,'STATE',13X,'ENERGY',5X,'EXCITATION',6X,"
               "'TRANSITION DIPOLE',4X,'OSCILLATOR',/,20X,'HARTREE',10X,'EV',9X,'X',7X,'Y',7X,'Z',5X,'STRENGTH')",
               INFOA.mul);
        fwrite(iw, "(1X,I3,2X,A4,1X,F20.10,1X,F8.3)", 0, blank, e0, 0.0);
        for (int k = 0; k < ns; ++k)
            fwrite(iw, "(1X,I3,2X,A4,1X,F20.10,1X,F8.3,3X,3F8.4,1X,F8.3)", k + 1, blank, e0 + w[k], w[k] * kHartreeEv,
                   mu[3 * k], mu[3 * k + 1], mu[3 * k + 2], f[k]);
        lwrite(iw);
    }
    // iroot counts from 1. The driver has already stopped the run if it exceeds ns, so the energy
    // read here exists.
    const int ir = INFOTD.iroot;
    const double e = e0 + w[ir - 1];
    // The total energy of the chosen state replaces the reference energy. e0 was passed by value,
    // so it still holds the reference energy.
    ENRGYS.w[3] = e;
    FUNCT.e = e;
    const int nkeep = std::min(ns, MXTDST);
    // Excitation energies go to slots 15 onward, at most MXTDST of them, followed by the chosen
    // total energy if there is room. With 5 states and room to spare, slots 15 to 19 hold the
    // excitations, slot 20 the total energy and slot 115 the count 6.
    for (int k = 0; k < nkeep; ++k) ENRGYS.w[size_t(15 + k)] = w[k];
    if (ns < MXTDST) ENRGYS.w[size_t(15 + ns)] = e;
    ENRGYS.w[115] = double(std::min(ns + 1, MXTDST));
    for (int k = 0; k < 3 * nkeep; ++k) INFOTD.trdip[size_t(k)] = mu[k];
    // Written after all the slots above are set, so that the record on file agrees with memory.
    dawrit(IOFILE.idaf, IOFILE.dir(), &ENRGYS.w[1], NREC2, 2, 0);
    if (master)
        fwrite(iw, "(1X,'SELECTING EXCITED STATE IROOT=',I4,' AT E=',F20.10,/,1X,'AS THE STATE OF INTEREST.',/)", ir,
               e);
}

// ------------------------------------------------------------------ subspace iterations
UrpaOutcome urpaiter(const UrpaSpace& s, int nt, double cnvtol, const std::string& title,
                     const std::function<void(int, int)>& products) {
    // Iterative solution in a growing basis. All arrays belong to the caller and are reached
    // through s. The callback must fill columns nf to nl, counted from 1 and both included, of the
    // four image arrays from the same columns of ba and bb.
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const int nmax = s.nmax, nova = s.nova, novb = s.novb, ns = s.ns, mxvec = s.mxvec;
    double *ba = s.ba, *bb = s.bb, *apa = s.apa, *apb = s.apb, *ama = s.ama, *amb = s.amb;
    double *rp = s.rp, *rm = s.rm, *w2 = s.w2, *u = s.u, *v = s.v, *w = s.w;
    double *xpy = s.xpy, *xmy = s.xmy, *wp = s.wp, *wm = s.wm, *cca = s.cca, *ccb = s.ccb;
    int32_t *index = s.index, *labels = s.labels;
    const double* de = s.de;
    std::vector<double> csub(size_t(std::max(mxvec, 1)) * ns);
    // nvec is the size of the basis, nf to nl the vectors whose images are still to be made. In
    // the first round these are all the starting vectors.
    int nvec = nt, nf = 1, nl = nt, iter = 0, nneg = 0;
    bool failed = false;
    for (;;) {
        ++iter;
        if (master) lwrite(iw, "ITERATION # ", iter);
        if (iter > kMaxIter) {
            if (master) {
                lwrite(iw, "  .. OVER MAXIMUM ITERATION NUMBER .. ");
                lwrite(iw, " ITER, MXITER =", iter, kMaxIter);
            }
            failed = true;
            break;
        }
        if (master) {
            fwrite(iw, "(1X,'   CURRENT VECTORS ',I4,' TO',I4,' (',I4,' VECTORS)')", nf, nl, nl - nf + 1);
            flshbf(iw);
        }
        // Images of earlier vectors stay in place, so each vector costs one evaluation in the
        // whole run.
        products(nf, nl);
        // urparedms: the reduced matrices over both spin blocks.
        gemm('T', 'N', nvec, nvec, nova, 1.0, ba, nmax, apa, nmax, 0.0, rp, nvec);
        // The beta block is added to the alpha block through the final factor of 1. Both reduced
        // matrices are rebuilt in full each round with leading dimension nvec, which changes as
        // the basis grows.
        gemm('T', 'N', nvec, nvec, novb, 1.0, bb, nmax, apb, nmax, 1.0, rp, nvec);
        gemm('T', 'N', nvec, nvec, nova, 1.0, ba, nmax, ama, nmax, 0.0, rm, nvec);
        gemm('T', 'N', nvec, nvec, novb, 1.0, bb, nmax, amb, nmax, 1.0, rm, nvec);
        rpaeig(w2, u, v, rp, rm, nvec);
        // urpaechk: the negative count and the energies with the spin of each state's first vector.
        for (int k = 0; k < nvec; ++k) index[k] = k + 1;
        // Ends as the position of the last negative squared root. When the roots are in increasing
        // order, as in -0.01, 0.04, 0.09, this is also their count, here 1.
        nneg = 0;
        for (int k = 0; k < nvec; ++k)
            if (w2[k] < 0) nneg = k + 1;
        if (nneg > 0) lwrite(iw, "NUMBER OF MINUS EIGENVALUES=", nneg);
        for (int k = 0; k < ns; ++k) {
            // w2 holds squared energies: 0.04 gives 0.2 hartree, printed as 5.442277 eV. The
            // absolute value keeps the root defined for a negative square.
            w[k] = std::sqrt(std::fabs(w2[k]));
            if (master)
                fwrite(iw, "(1X,'   STATE NUMBER',I4,2X,'ENERGY =',F12.6,1X,'EV',A5)", k + 1, w[k] * kHartreeEv,
                       labels[k] == 2 ? "(B)" : "(A)");
        }
        // urpaexpndv, urpaexpndv2: the full vectors and their images, alpha block in the first half.
        const size_t half = size_t(nmax) * ns;
        // One expansion from the basis to the full space: coefficients, the alpha and beta columns
        // they combine, and the output with alpha in its first half and beta in the second.
        struct Exp {
            const double* coef;
            const double* srca;
            const double* srcb;
            double* out;
        };
        // v belongs to X+Y and u to X-Y. Combining the stored images with the same coefficients
        // gives the images of the full vectors without new integral work.
        const Exp ex[4] = {{v, ba, bb, xpy}, {u, ba, bb, xmy}, {v, apa, apb, wp}, {u, ama, amb, wm}};
        for (const Exp& e : ex) {
            for (int k = 0; k < ns; ++k)
                std::copy(e.coef + size_t(k) * nvec, e.coef + size_t(k + 1) * nvec, csub.begin() + size_t(k) * nvec);
            gemm('N', 'N', nmax, ns, nvec, 1.0, e.srca, nmax, csub.data(), nvec, 0.0, e.out, nmax);
            gemm('N', 'N', nmax, ns, nvec, 1.0, e.srcb, nmax, csub.data(), nvec, 0.0, e.out + half, nmax);
        }
        double maxerr = 0;
        // Overwrites wp and wm with residuals; the next round expands them afresh from the stored
        // images.
        const bool converged = urparesvec(cca, ccb, wp, wp + half, wm, wm + half, xmy, xmy + half, xpy, xpy + half, w, de,
                               nova, novb, nmax, ns, maxerr, cnvtol, nneg);
        if (converged) {
            if (master) {
                lwrite(iw, " ");
                lwrite(iw, "   ------------------------------------------");
                fwrite(iw, "(1X,'   ',A20,' CALCULATION CONVERGED ')", title);
                lwrite(iw, "   ------------------------------------------");
            }
            break;
        }
        const int nvec0 = nvec;
        bool overflow = false;
        // At most 2 ns vectors are added per round, which is what the driver sized its density
        // blocks for.
        const int nnew = urpanewb(nmax, nova, novb, ns, mxvec, ba, bb, cca, ccb, nvec, overflow, labels);
        if (overflow) {
            if (master) {
                lwrite(iw, "  ..SOMETHING IS WRONG.. NVEC.GT.MXVEC");
                lwrite(iw, "NVEC/MXVEC=", nnew, "/", mxvec);
            }
            failed = true;
            break;
        }
        // The states are not converged and every correction was already in the basis, so another
        // round would repeat this one.
        if (nnew == nvec0) {
            if (master) lwrite(iw, "SOMETHING WRONG...THERE ARE NO VECTORS TO BE ADDED");
            abrt();
        }
        // Only the vectors just appended need images in the next round.
        nvec = nnew, nf = nvec0 + 1, nl = nvec;
    }
    if (failed && master) {
        lwrite(iw, " ");
        lwrite(iw, "  XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX ");
        fwrite(iw, "(1X,'   ',A20,' CALCULATION NOT CONVERGED ')", title);
        lwrite(iw, "  XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX ");
    }
    return {iter, nvec, nneg, failed};
}

// ------------------------------------------------------------------ the driver
void utddftcalc() {
    // Sets up sizes and memory, reads the orbitals, runs the iterations with the products defined
    // below, then forms transition dipoles and stores the chosen state's energy.
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    // Symmetry stays off while transition densities, which need not have the molecule's symmetry,
    // are processed. Both returning paths turn it on again.
    symoff();
    std::fill(INFOTD.trdip.begin(), INFOTD.trdip.end(), 0.0);
    const bool rohf = WFNOPT.scftyp == "ROHF";
    const int nao = INFOA.num, nmo = INFOA.nqmt, na = INFOA.na, nb = INFOA.nb;
    const int64_t l2 = int64_t(nao) * (nao + 1) / 2, nn = int64_t(nao) * nao;
    // Ten orbitals with 3 alpha and 2 beta electrons give 21 alpha pairs, 16 beta pairs, ntot = 37
    // and nmax = 21. nmax is the row count of each spin's block.
    const int nova = na * (nmo - na), novb = nb * (nmo - nb), ntot = nova + novb, nmax = std::max(nova, novb);
    const int ns = std::min(INFOTD.nstate, nmax);
    // The product is formed in 64 bits before the cap is applied, so a large input value cannot
    // overflow it.
    const int mxvec = int(std::min<int64_t>(int64_t(INFOTD.maxvec) * ns, nmax));
    // At least ns starting vectors are needed, because the first reduced problem must already
    // supply ns states.
    const int nt = std::max(std::min(INFOTD.ntrial, mxvec), ns);
    // The largest number of vectors handled in one call of products: the starting set in the first
    // round, up to 2 ns corrections later.
    const int nblk = std::max(2 * ns, INFOTD.ntrial);
    const bool grid = DFGRID.gridon != 0 && !(WFNOPT.dfttyp == "NONE");
    const int iexch = td_exchange_fraction() != 0 ? 1 : 0;
    if (INFOTD.iroot > ns) {
        // Fewer states than the root of interest: it would have no excitation energy.
        if (master)
            fwrite(iw,
                   "(/,1X,'*** ERROR: $TDDFT IROOT=',I4,' BUT ONLY',I4,' EXCITED STATES EXIST',' IN THE',/,1X,"
                   "'SPACE OF',I6,' SINGLE EXCITATIONS.',/)",
                   INFOTD.iroot, ns, ntot);
        abrt();
    }

    // The memory of the iterations.
    const int64_t nintmx = INTFIL.nintmx, nx = nmax, mv = mxvec;
    // These terms cover the blocks handed out by take further down. A block added there needs its
    // words added here, or it would run past the memory obtained from the pool.
    int64_t words = 2 * int64_t(nao) * nmo + 2 * nmo + 2 * ntot + ntot + ntot + 2 * mv * nx + 3 * nn + 2 * nn * nblk +
                    nintmx + PCKLAB.labsiz * nintmx + 2 * nblk * l2 + 2 * nn * nblk + 4 * mv * nx + 2 * mv * mv + mv +
                    2 * mv * mv + 8 * mv + mv * (2 * mv + 1) + nx + mv + 12 * nx * ns + ns + 4 * ns + 3 * l2 + 2 * nmo;
    if (grid) {
        const int64_t ileng = INFGRD.ileng, maxgrd = INFGRD.maxgrd;
        words += 4 * maxgrd + 4 * int64_t(nao) * ileng + 8 * maxgrd + 56 * ileng + nao + 2 * int64_t(nao) * nmo +
                 10 * int64_t(nao) + 2 * l2;
    }
    char title[21];
    // Twelve characters for the method and eight for the functional, cut or padded, make exactly
    // the 20 printed by the A20 formats; the last byte holds the terminator.
    std::snprintf(title, sizeof title, "%-12s%-8.8s", rohf ? "TD-DFT/ROHF-" : "TD-DFT/UHF -", WFNOPT.dfttyp.c);
    const std::string name(title);
    if (master) {
        fwrite(iw, "(1X,'MEMORY REQUIRED FOR ',A20,'ITERATIONS IS',I10,' WORDS.')", name, words);
        flshbf(iw);
    }
    const int64_t base = valfm();
    getfm(words);
    // Returns the pool memory, so it must run once on each returning path and after the last use
    // of any block.
    auto finish = [&]() {
        flshbf(iw);
        retfm(words);
        if (master) fwrite(iw, "(1X,'..... DONE WITH ',A20,' EXCITATION ENERGIES .....')", name);
        timit(1);
    };
    // A check run stops once the memory has been reported, before anything is read or computed.
    if (RUNOPT.exetyp == "CHECK") {
        symon();
        finish();
        return;
    }
    int64_t at = base + 1;
    // Hands out consecutive blocks of the pool. An empty request still takes one word, so that no
    // two blocks share an address.
    auto take = [&](int64_t n) {
        double* p = FMCOM.x(at);
        at += std::max<int64_t>(n, 1);
        return p;
    };
    double* ca = take(int64_t(nao) * nmo);
    double* cb = take(int64_t(nao) * nmo);
    double* epsa = take(nmo);
    double* epsb = take(nmo);
    // Two 32-bit integers fit in one 8-byte word, so ntot words hold the two orbital numbers of
    // every pair.
    int32_t* pairs = reinterpret_cast<int32_t*>(take(ntot));
    double* de = take(ntot);
    int32_t* order = reinterpret_cast<int32_t*>(take(ntot));
    double* ba = take(mv * nx);
    double* bb = take(mv * nx);
    double* sq = take(nn);
    double* wk = take(nn);
    double* wk2 = take(nn);
    double* dena = take(nn * nblk);
    double* denb = take(nn * nblk);
    take(nintmx + PCKLAB.labsiz * nintmx);
    double* spa = take(l2 * nblk);
    double* spb = take(l2 * nblk);
    double* kma = take(nn * nblk);
    double* kmb = take(nn * nblk);
    double* apa = take(mv * nx);
    double* apb = take(mv * nx);
    double* ama = take(mv * nx);
    double* amb = take(mv * nx);
    double* rp = take(mv * mv);
    double* rm = take(mv * mv);
    double* w2 = take(mv);
    double* u = take(mv * mv);
    double* v = take(mv * mv);
    take(8 * mv + mv * (2 * mv + 1));
    int32_t* index = reinterpret_cast<int32_t*>(take(nx));
    int32_t* labels = reinterpret_cast<int32_t*>(take(mv));
    // Room for ns states with an alpha half and a beta half of nmax rows each.
    const int64_t big = 2 * nx * ns;
    double* xpy = take(big);
    double* xmy = take(big);
    double* wp = take(big);
    double* wm = take(big);
    double* cca = take(big);
    double* ccb = take(big);
    take(ns);
    double* mu = take(3 * ns);
    double* osc = take(ns);

    // Inputs: the orbitals of both spins, the kernel grid and the ground spin densities, the
    // orbital energies. An ROHF reference has one set for both.
    std::fill(ca, ca + int64_t(nao) * nmo, 0.0);
    // Records 15 and 17 hold the alpha orbitals and energies, 19 and 21 the beta ones. The beta
    // records are read just for a UHF reference.
    daread(IOFILE.idaf, IOFILE.dir(), ca, int64_t(nao) * nmo, 15, 0);
    if (rohf)
        std::copy(ca, ca + int64_t(nao) * nmo, cb);
    else
        daread(IOFILE.idaf, IOFILE.dir(), cb, int64_t(nao) * nmo, 19, 0);
    // A null kernel means no functional on the grid, as in TDHF; products then uses the
    // two-electron part alone.
    UtdKernel* kernel = grid ? new UtdKernel(ca, cb, nao, na, nb) : nullptr;
    daread(IOFILE.idaf, IOFILE.dir(), epsa, nmo, 17, 0);
    if (rohf)
        std::copy(epsa, epsa + nmo, epsb);
    else
        daread(IOFILE.idaf, IOFILE.dir(), epsb, nmo, 21, 0);

    utdinivec(epsa, epsb, pairs, de, order, ba, bb, nmo, nmax, ntot, na, nb, nt, mxvec, labels);
    if (master) lwrite(iw, "INITIAL VECTORS / MXVEC ", nt, "/", mxvec);
    std::vector<double> w(static_cast<size_t>(std::max(mxvec, 1))), fxa, fxb, ha, hb;
    const double* dea = de;
    const double* deb = de + nova;
    const int nvira = nmo - na, nvirb = nmo - nb;
    // The (A+B) and (A-B) images of the new vectors nf to nl: their AO densities C_occ X C_vir'
    // of both spins through one integral pass and one grid pass.
    auto products = [&](int nf, int nl) {
        const int nbk = nl - nf + 1;
        for (int s = 0; s < nbk; ++s) {
            const int k = nf - 1 + s;
            // With the occupied index fastest, a basis column can be read directly as the na by
            // nvira matrix X. The product runs through wk, which is reused for the next spin and
            // vector.
            gemm('N', 'N', nao, nvira, na, 1.0, ca, nao, ba + size_t(k) * nmax, std::max(na, 1), 0.0, wk, nao);
            gemm('N', 'T', nao, nao, nvira, 1.0, wk, nao, ca + size_t(na) * nao, nao, 0.0, dena + size_t(s) * nn, nao);
            gemm('N', 'N', nao, nvirb, nb, 1.0, cb, nao, bb + size_t(k) * nmax, std::max(nb, 1), 0.0, wk, nao);
            gemm('N', 'T', nao, nao, nvirb, 1.0, wk, nao, cb + size_t(nb) * nao, nao, 0.0, denb + size_t(s) * nn, nao);
        }
        // utd2e adds to these arrays, so what the previous round left must be cleared.
        std::fill(spa, spa + l2 * nbk, 0.0);
        std::fill(spb, spb + l2 * nbk, 0.0);
        std::fill(kma, kma + nn * nbk, 0.0);
        std::fill(kmb, kmb + nn * nbk, 0.0);
        utd2e(dena, denb, spa, spb, kma, kmb, nao, iexch, nbk);
        if (kernel) {
            // The half-transformed vectors h(i, mu) = sum_a b_ia C_mu,a of each spin.
            ha.assign(size_t(std::max(na, 1)) * nao * nbk, 0.0);
            hb.assign(size_t(std::max(nb, 1)) * nao * nbk, 0.0);
            for (int s = 0; s < nbk; ++s) {
                const int k = nf - 1 + s;
                gemm('N', 'T', na, nao, nvira, 1.0, ba + size_t(k) * nmax, std::max(na, 1), ca + size_t(na) * nao, nao,
                     0.0, ha.data() + size_t(s) * na * nao, std::max(na, 1));
                gemm('N', 'T', nb, nao, nvirb, 1.0, bb + size_t(k) * nmax, std::max(nb, 1), cb + size_t(nb) * nao, nao,
                     0.0, hb.data() + size_t(s) * nb * nao, std::max(nb, 1));
            }
            // No clearing is needed, since apply overwrites every element.
            fxa.resize(size_t(l2) * nbk), fxb.resize(size_t(l2) * nbk);
            kernel->apply(ha.data(), hb.data(), nbk, fxa.data(), fxb.data());
            // The kernel adds equally to A and to B, so it counts twice in A+B and drops out of
            // A-B. This is why the square matrices kma and kmb receive nothing from the grid.
            for (int64_t e = 0; e < l2 * nbk; ++e) spa[e] += 2 * fxa[size_t(e)], spb[e] += 2 * fxb[size_t(e)];
        }
        for (int s = 0; s < nbk; ++s) {
            const int k = nf - 1 + s;
            // The A+B matrices are packed and must be expanded to squares before the
            // transformation. The exchange matrices for A-B are already full squares.
            cantogen(spa + size_t(s) * l2, sq, nao);
            mo_block(sq, apa, ca, wk2, nao, nmo, na, nmax, k);
            cantogen(spb + size_t(s) * l2, sq, nao);
            mo_block(sq, apb, cb, wk2, nao, nmo, nb, nmax, k);
            mo_block(kma + size_t(s) * nn, ama, ca, wk2, nao, nmo, na, nmax, k);
            mo_block(kmb + size_t(s) * nn, amb, cb, wk2, nao, nmo, nb, nmax, k);
            // The orbital-energy differences are the diagonal of A and thus enter both A+B and
            // A-B. They must be added after mo_block, which clears its column first. Without
            // exchange they are all there is in A-B.
            for (int p = 0; p < nova; ++p) {
                const double t = dea[p] * ba[size_t(k) * nmax + p];
                apa[size_t(k) * nmax + p] += t, ama[size_t(k) * nmax + p] += t;
            }
            for (int p = 0; p < novb; ++p) {
                const double t = deb[p] * bb[size_t(k) * nmax + p];
                apb[size_t(k) * nmax + p] += t, amb[size_t(k) * nmax + p] += t;
            }
        }
    };
    UrpaSpace space;
    space.nmax = nmax, space.nova = nova, space.novb = novb, space.ns = ns, space.mxvec = mxvec, space.de = de;
    space.ba = ba, space.bb = bb, space.apa = apa, space.apb = apb, space.ama = ama, space.amb = amb;
    space.rp = rp, space.rm = rm, space.w2 = w2, space.u = u, space.v = v, space.index = index, space.labels = labels;
    space.xpy = xpy, space.xmy = xmy, space.wp = wp, space.wm = wm, space.cca = cca, space.ccb = ccb;
    space.w = w.data();
    // products writes the images through the same pointers that space holds, so the solver sees
    // each new column without copying.
    const UrpaOutcome out = urpaiter(space, nt, INFOTD.cnvtol, name, products);
    const int nvec = out.nvec, iter = out.iter, nneg = out.nneg;
    const bool failed = out.failed;
    symon();
    if (master) {
        fwrite(iw, "(' NUMBER OF USED VECTORS / MAX =',I4,1X,'/',I4)", nvec, mxvec);
        fwrite(iw, "(' NUMBER OF ITERATIONS   / MAX =',I4,1X,'/',I4)", iter, kMaxIter);
        fwrite(iw, "(' NUMBER OF SINGLE EXCITATIONS =',I6)", ntot);
        fwrite(iw, "(' NUMBER OF ATOMIC ORBITALS    =',I4)", nao);
        if (kernel) fwrite(iw, "(' NUMBER OF TOTAL ELECTRONS    =',F20.7)", kernel->electrons());
    }
    // The electron number is printed above from the kernel, so it can be released only after that.
    delete kernel;
    utdoscalc(osc, mu, xpy, xmy, w.data(), ca, cb, nao, nmo, nmax, nova, ntot, ns, pairs);
    // Only a converged run prints the state table and replaces the stored energy; after a failure
    // the reference energy remains in place.
    if (!failed)
        utdprnt(osc, mu, pairs, ns, w.data(), xpy, nmax, nova, ntot, nneg, ENRGYS.w[3]);
    else if (master)
        lwrite(iw, "FAILED IN TDDFT STEP. STOP");
    finish();
}

}  // namespace korvid
