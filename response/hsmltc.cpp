// The CI blocks of the MCSCF Hessian of one state: the CI-CI block over the active Hamiltonian
// with the projection on the reference, the CI-orbital coupling (the first-order change of the
// Hamiltonian under the trial rotations acting on the reference) and the orbital-CI coupling
// (the transition densities of the reference and the trial vectors contracted with the rotation
// derivatives of the core energy, the core Fock operator and the active integrals). The
// determinant products and densities are those of the space (the determinant CI here, the ORMAS
// CI in cpmcorm.cpp).
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "ci/detci.h"
#include "ci/detci_internal.h"
#include "response/cpmc_ci.h"
#include "response/cpmcscf.h"

namespace korvid {

namespace {

inline int64_t pr(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; }

// The core Fock matrix, the active one- and two-electron integrals of the CAS Hamiltonian, and the
// derivative of each under a rotation generator K (K(p,q) the coefficient of orbital p added to
// orbital q).
struct CasIntegrals {
    int nc, na, nq, norb;
    std::vector<double> fc;  // nq x nq
    const McOrbHessian* o;

    explicit CasIntegrals(const McOrbHessian& t) : nc(t.ncore), na(t.nact), nq(t.nqmt), norb(t.ncore + t.nact), o(&t) {
        fc.assign(size_t(nq) * nq, 0.0);
        for (int q = 1; q <= nq; ++q)
            for (int p = 1; p <= nq; ++p) {
                if (t.fcore) {
                    fc[size_t(p - 1) + size_t(nq) * (q - 1)] = t.fcore[size_t(p - 1) + size_t(t.num) * (q - 1)];
                    continue;
                }
                double f = t.h[pr(p, q) - 1];
                // Integrals with two core indices exist in the classes for any p, q.
                for (int c = 1; c <= nc; ++c) f += 2 * t.ints(p, q, c, c) - t.ints(p, c, c, q);
                fc[size_t(p - 1) + size_t(nq) * (q - 1)] = f;
            }
    }
    double F(int p, int q) const { return fc[size_t(p - 1) + size_t(nq) * (q - 1)]; }
    double g(int p, int q, int r, int s) const { return o->ints(p, q, r, s); }
    // Active h1 (packed over active pairs) and h2 (packed over pairs of pairs) of the Hamiltonian.
    void active(std::vector<double>& h1, std::vector<double>& h2) const {
        const int n2 = na * (na + 1) / 2;
        h1.assign(size_t(n2), 0.0);
        h2.assign(size_t(n2) * (n2 + 1) / 2, 0.0);
        for (int t = 1; t <= na; ++t)
            for (int u = 1; u <= t; ++u) {
                h1[size_t(pr(t, u) - 1)] = F(nc + t, nc + u);
                for (int v = 1; v <= na; ++v)
                    for (int w = 1; w <= v; ++w)
                        if (pr(t, u) >= pr(v, w))
                            h2[size_t(pr(pr(t, u), pr(v, w)) - 1)] = g(nc + t, nc + u, nc + v, nc + w);
            }
    }
    // The first-order changes under K: core energy, active h1 and h2.
    double derivative(const std::vector<double>& k, std::vector<double>& h1, std::vector<double>& h2) const {
        auto K = [&](int p, int q) { return k[size_t(p - 1) + size_t(nq) * (q - 1)]; };
        double ecore = 0;
        for (int c = 1; c <= nc; ++c)
            for (int p = 1; p <= nq; ++p)
                if (K(p, c) != 0.0) ecore += 4 * K(p, c) * F(p, c);
        const int n2 = na * (na + 1) / 2;
        h1.assign(size_t(n2), 0.0);
        h2.assign(size_t(n2) * (n2 + 1) / 2, 0.0);
        for (int t = 1; t <= na; ++t)
            for (int u = 1; u <= t; ++u) {
                double v = 0;
                for (int p = 1; p <= nq; ++p) {
                    v += K(p, nc + t) * F(p, nc + u) + K(p, nc + u) * F(p, nc + t);
                    for (int c = 1; c <= nc; ++c)
                        if (K(p, c) != 0.0)
                            v += K(p, c) *
                                 (4 * g(p, c, nc + t, nc + u) - g(p, nc + t, nc + u, c) - g(p, nc + u, nc + t, c));
                }
                h1[size_t(pr(t, u) - 1)] = v;
            }
        for (int t = 1; t <= na; ++t)
            for (int u = 1; u <= t; ++u)
                for (int v = 1; v <= na; ++v)
                    for (int w = 1; w <= v; ++w) {
                        if (pr(t, u) < pr(v, w)) continue;
                        const int T = nc + t, U = nc + u, V = nc + v, W = nc + w;
                        double d = 0;
                        for (int p = 1; p <= nq; ++p)
                            d += K(p, T) * g(p, U, V, W) + K(p, U) * g(T, p, V, W) + K(p, V) * g(T, U, p, W) +
                                 K(p, W) * g(T, U, V, p);
                        h2[size_t(pr(pr(t, u), pr(v, w)) - 1)] = d;
                    }
        return ecore;
    }
};

// The derivative of a CI element along each occupied-column rotation, A(p,q) for K(p,q) = 1 and
// q occupied (nq x nq, the virtual columns zero), from the overlap ov of the two vectors and the
// sum ga, Ga of their transition densities in both orders (the layout of det_two_density).
void occupied_derivative(const CasIntegrals& ci, double ov, const std::vector<double>& ga,
                         const std::vector<double>& Ga, std::vector<double>& a) {
    const int nq = ci.nq, nc = ci.nc, na = ci.na, n2 = na * na;
    // Gamma(i,j,k,l) = <E(ij) E(kl)> - delta(jk) <E(il)>, gam(i,j) = <E(ij)>.
    auto gam = [&](int i, int j) { return 0.5 * (ga[size_t((i - 1) * na + j - 1)] + ga[size_t((j - 1) * na + i - 1)]); };
    auto Gam = [&](int i, int j, int kk, int l) {
        double v = Ga[size_t((j - 1) * na + i - 1) * n2 + size_t((kk - 1) * na + l - 1)];
        if (j == kk) v -= ga[size_t((i - 1) * na + l - 1)];
        return v;
    };
    a.assign(size_t(nq) * nq, 0.0);
    auto A = [&](int p, int q) -> double& { return a[size_t(p - 1) + size_t(nq) * (q - 1)]; };
    for (int p = 1; p <= nq; ++p) {
        for (int c = 1; c <= nc; ++c) {
            double v = 4 * ci.F(p, c) * ov;
            for (int tt = 1; tt <= na; ++tt)
                for (int u = 1; u <= na; ++u)
                    v += 0.5 * gam(tt, u) *
                         (4 * ci.g(p, c, nc + tt, nc + u) - ci.g(p, nc + tt, nc + u, c) -
                          ci.g(p, nc + u, nc + tt, c));
            A(p, c) = v;
        }
        for (int tt = 1; tt <= na; ++tt) {
            double v = 0;
            for (int u = 1; u <= na; ++u) {
                v += gam(tt, u) * ci.F(p, nc + u);
                for (int vv = 1; vv <= na; ++vv)
                    for (int w = 1; w <= na; ++w) v += Gam(tt, u, vv, w) * ci.g(p, nc + u, nc + vv, nc + w);
            }
            A(p, nc + tt) = v;
        }
    }
}

}  // namespace

void hsmltc(const McCiHessian& t, const double* kappa, const double* x, double* sigma, double* orb, int nresp) {
    const DetSpace& sp = *t.sp;
    SigmaPlan plan;
    CiSpaceOps ops;
    ops.ndet = sp.ndet;
    ops.prepare = [&](const double* h1, const double* h2) { sigma_plan(plan, sp, h1, h2); };
    ops.product = [&](const double* c, double* s) {
        if (sp.na == sp.nb)
            retab0(sp, plan, c, s, t.spin);
        else
            retab(sp, plan, c, s);
    };
    const double one = 1.0;
    ops.density = [&](const double* c, double* gam, double* g2) { det_two_density(sp, c, 1, &one, gam, g2); };
    hsmltc_ops(ops, t.orb, t.c0, t.ecore_minus_e, kappa, x, sigma, orb, nresp);
}

void hsmltc_ops(const CiSpaceOps& ops, const McOrbHessian& o, const double* c0, double ecore_minus_e,
                const double* kappa, const double* x, double* sigma, double* orb, int nresp) {
    const int64_t nd = ops.ndet;
    const int nq = o.nqmt, num = o.num, na = o.nact, nc = o.ncore;
    const CasIntegrals ci(o);
    std::vector<double> h1, h2;
    ci.active(h1, h2);
    std::fill(sigma, sigma + size_t(nresp) * nd, 0.0);
    std::vector<double> xr(static_cast<size_t>(nd)), sr(static_cast<size_t>(nd));
    // Rotation generator of response r.
    std::vector<double> k(size_t(nq) * nq);
    auto generator = [&](const double* kap, int stride) {
        std::fill(k.begin(), k.end(), 0.0);
        for (int q = 1; q <= nq; ++q)
            for (int p = 1; p <= nq; ++p) {
                const int32_t n = o.irot[size_t(p - 1) + size_t(num) * (q - 1)];
                if (n != 0)
                    k[size_t(p - 1) + size_t(nq) * (q - 1)] =
                        (n > 0 ? 1.0 : -1.0) * kap[size_t(stride) * (std::abs(n) - 1)];
            }
    };
    // Densities of the reference, for the transition densities by polarisation.
    const int n2 = na * na;
    std::vector<double> g0(static_cast<size_t>(n2)), G0(static_cast<size_t>(n2) * n2);
    std::vector<double> ga(g0.size()), Ga(G0.size()), gb(g0.size()), Gb(G0.size());
    ops.density(c0, g0.data(), G0.data());
    std::vector<double> sum(static_cast<size_t>(nd));
    // Response r into xr; returns <c0|X>.
    auto response = [&](int r) {
        double ov = 0;
        for (int64_t d = 0; d < nd; ++d)
            xr[size_t(d)] = x[size_t(r) + size_t(nresp) * d], ov += c0[d] * xr[size_t(d)];
        return ov;
    };
    // CI-CI, every response over the active Hamiltonian.
    ops.prepare(h1.data(), h2.data());
    for (int r = 0; r < nresp; ++r) {
        const double ov = response(r);
        ops.product(xr.data(), sr.data());
        for (int64_t d = 0; d < nd; ++d)
            sigma[size_t(r) + size_t(nresp) * d] += sr[size_t(d)] + ecore_minus_e * xr[size_t(d)] + 0.5 * ov * c0[d];
    }
    for (int r = 0; r < nresp; ++r) {
        const double ov = response(r);
        // CI-orbital: the Hamiltonian's first-order change acting on the reference.
        generator(kappa + r, nresp);
        std::vector<double> d1, d2;
        const double decore = ci.derivative(k, d1, d2);
        ops.prepare(d1.data(), d2.data());
        ops.product(c0, sr.data());
        for (int64_t d = 0; d < nd; ++d) sigma[size_t(r) + size_t(nresp) * d] += sr[size_t(d)] + decore * c0[d];
        // Orbital-CI: the transition densities (both orders summed) of c0 and X.
        for (int64_t d = 0; d < nd; ++d) sum[size_t(d)] = c0[d] + xr[size_t(d)];
        ops.density(sum.data(), ga.data(), Ga.data());
        ops.density(xr.data(), gb.data(), Gb.data());
        for (size_t e = 0; e < ga.size(); ++e) ga[e] -= g0[e] + gb[e];
        for (size_t e = 0; e < Ga.size(); ++e) Ga[e] -= G0[e] + Gb[e];
        // A(p,q): the derivative of <X|H|c0> along K(p,q) = 1, q occupied.
        std::vector<double> a;
        occupied_derivative(ci, ov, ga, Ga, a);
        auto A = [&](int p, int q) { return a[size_t(p - 1) + size_t(nq) * (q - 1)]; };
        for (int q = 1; q <= nq; ++q)
            for (int p = 1; p <= nq; ++p) {
                const int32_t n = o.irot[size_t(p - 1) + size_t(num) * (q - 1)];
                if (n > 0) orb[size_t(r) + size_t(nresp) * (n - 1)] += A(p, q) - (p <= nc + na ? A(q, p) : 0.0);
            }
    }
}

void state_fock_blocks(const McOrbHessian& o, const DetSpace& sp, const double* c0, int nw, double* g) {
    const int64_t nd = sp.ndet;
    const int nq = o.nqmt, num = o.num, na = o.nact, n2 = na * na;
    const CasIntegrals ci(o);
    const size_t nn = size_t(num) * num;
    std::fill(g, g + nn * size_t(nw) * nw, 0.0);
    std::vector<double> ga(static_cast<size_t>(n2)), Ga(size_t(n2) * n2), gb(ga.size()), Gb(Ga.size()), gc(ga.size()),
        Gc(Ga.size()), sum(static_cast<size_t>(nd)), a;
    const double one = 1.0;
    for (int k = 0; k < nw; ++k)
        for (int l = 0; l <= k; ++l) {
            const double *ck = c0 + size_t(nd) * k, *cl = c0 + size_t(nd) * l;
            double ov = 0;
            for (int64_t d = 0; d < nd; ++d) sum[size_t(d)] = ck[d] + cl[d], ov += ck[d] * cl[d];
            det_two_density(sp, sum.data(), 1, &one, ga.data(), Ga.data());
            det_two_density(sp, ck, 1, &one, gb.data(), Gb.data());
            det_two_density(sp, cl, 1, &one, gc.data(), Gc.data());
            for (size_t e = 0; e < ga.size(); ++e) ga[e] -= gb[e] + gc[e];
            for (size_t e = 0; e < Ga.size(); ++e) Ga[e] -= Gb[e] + Gc[e];
            occupied_derivative(ci, ov, ga, Ga, a);
            double* gkl = g + nn * (size_t(k) + size_t(nw) * l);
            double* glk = g + nn * (size_t(l) + size_t(nw) * k);
            for (int q = 1; q <= nq; ++q)
                for (int p = 1; p <= nq; ++p) {
                    const double v = 0.5 * a[size_t(p - 1) + size_t(nq) * (q - 1)];
                    gkl[size_t(p - 1) + size_t(num) * (q - 1)] = glk[size_t(p - 1) + size_t(num) * (q - 1)] = v;
                }
        }
}

void hsmltc_averaged(const McAveragedHessian& t, const double* kappa, const double* x, const double* s,
                     double* sigma, double* orb, double* st, int nresp) {
    const DetSpace& sp = *t.sp;
    const int64_t nd = sp.ndet;
    const int nw = t.nw, nrot = t.orb.nrot;
    const size_t block = size_t(nresp) * size_t(nd);
    std::fill(sigma, sigma + block * nw, 0.0);
    std::fill(st, st + size_t(nresp) * nw * (nw - 1) / 2, 0.0);
    std::vector<double> po(size_t(nresp) * nrot), ov(size_t(nresp) * nw);
    for (int k = 0; k < nw; ++k) {
        const double* ck = t.c0 + size_t(nd) * k;
        const double* xk = x + block * k;
        double* sk = sigma + block * k;
        McCiHessian h;
        h.sp = &sp, h.c0 = ck, h.ecore_minus_e = t.ecore - t.e[k], h.spin = t.spin ? t.spin[k] : 0, h.orb = t.orb;
        std::fill(po.begin(), po.end(), 0.0);
        hsmltc(h, kappa, xk, sk, po.data(), nresp);
        for (size_t i = 0; i < po.size(); ++i) orb[i] += t.w[k] * po[i];
        // The state's block weighted, with the overlaps on every reference shifted by one half:
        // its own from the unweighted shift of hsmltc, the others cancelling the energy
        // differences the Hamiltonian leaves along them.
        std::fill(ov.begin(), ov.end(), 0.0);
        for (int j = 0; j < nw; ++j) {
            const double* cj = t.c0 + size_t(nd) * j;
            for (int64_t d = 0; d < nd; ++d)
                for (int r = 0; r < nresp; ++r) ov[size_t(r) + size_t(nresp) * j] += cj[d] * xk[size_t(r) + size_t(nresp) * d];
        }
        for (size_t i = 0; i < block; ++i) sk[i] *= t.w[k];
        for (int j = 0; j < nw; ++j) {
            const double* cj = t.c0 + size_t(nd) * j;
            const double f = j == k ? 0.5 * (1.0 - t.w[k]) : t.w[k] * (t.e[k] - t.e[j]) + 0.5;
            for (int64_t d = 0; d < nd; ++d)
                for (int r = 0; r < nresp; ++r) sk[size_t(r) + size_t(nresp) * d] += f * ov[size_t(r) + size_t(nresp) * j] * cj[d];
        }
    }
    McStateTerms m;
    m.nw = nw, m.nresp = nresp, m.num = t.orb.num, m.ndets = int(nd), m.first = 1, m.last = int(nd), m.ldloc = int(nd);
    m.master = true, m.irot = t.orb.irot, m.g = t.g, m.c0 = t.c0, m.w = t.w, m.sdiag = t.sdiag;
    hsmltc_states(m, kappa, x, s, orb, sigma, st);
}

}  // namespace korvid
