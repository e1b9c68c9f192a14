#include "neo/neonci_core.h"

#include <algorithm>
#include <cmath>

#include "core/blas.h"

namespace korvid::neonci {

namespace {

// Determinant of a square orthogonal (or any) matrix by LU.
double det_lu(std::vector<double> a, int n) {
    if (n == 0) return 1.0;
    std::vector<int> piv(static_cast<size_t>(n));
    int info = 0;
    dgetrf_(&n, &n, a.data(), &n, piv.data(), &info);
    double d = 1.0;
    for (int i = 0; i < n; ++i) {
        d *= a[size_t(i) * n + i];
        if (piv[size_t(i)] != i + 1) d = -d;
    }
    return d;
}

// a (m x k, or its transpose when ta) times b (k x p), column-major.
std::vector<double> mul(const double* a, const double* b, int m, int k, int p, bool ta = false) {
    std::vector<double> c(size_t(m) * p, 0.0);
    if (m == 0 || p == 0 || k == 0) return c;
    const double one = 1.0, zero = 0.0;
    const int lda = ta ? k : m;
    dgemm_(ta ? "T" : "N", "N", &m, &p, &k, &one, a, &lda, b, &k, &zero, c.data(), &m);
    return c;
}

// J(A, B) = sum (pq|rs) A(q,p) B(s,r) and K(A, B) = sum (pq|rs) A(s,p) B(q,r).
void coulomb_exchange(const double* eri, int n, const double* a, const double* b, double& j, double& k) {
    j = k = 0;
    const size_t nn = size_t(n);
    for (size_t p = 0; p < nn; ++p)
        for (size_t q = 0; q < nn; ++q) {
            const double* g = eri + (p * nn + q) * nn * nn;
            const double aqp = a[q + nn * p];
            double jr = 0, kr = 0;
            for (size_t r = 0; r < nn; ++r) {
                const double bqr = b[q + nn * r];
                const double* gr = g + r * nn;
                for (size_t s = 0; s < nn; ++s) {
                    jr += gr[s] * b[s + nn * r];
                    kr += gr[s] * a[s + nn * p] * bqr;
                }
            }
            j += aqp * jr;
            k += kr;
        }
}

// sum_i ket_i bra_i^T w_i over the listed columns.
std::vector<double> outer(const std::vector<double>& bra, const std::vector<double>& ket, int n,
                          const std::vector<std::pair<int, double>>& cols) {
    std::vector<double> p(size_t(n) * n, 0.0);
    for (const auto& [i, w] : cols)
        for (int pp = 0; pp < n; ++pp) {
            const double b = bra[size_t(i) * n + pp] * w;
            for (int q = 0; q < n; ++q) p[size_t(pp) * n + q] += ket[size_t(i) * n + q] * b;
        }
    return p;
}

}  // namespace

void Ints::set_ee(int p, int q, int r, int s, double v) {
    const size_t n = size_t(num);
    auto at = [&](int a, int b, int c, int d) -> double& { return gee[((size_t(a) * n + b) * n + c) * n + d]; };
    at(p, q, r, s) = at(q, p, r, s) = at(p, q, s, r) = at(q, p, s, r) = v;
    at(r, s, p, q) = at(s, r, p, q) = at(r, s, q, p) = at(s, r, q, p) = v;
}

void Ints::set_nn(int p, int q, int r, int s, double v) {
    const size_t n = size_t(nn);
    auto at = [&](int a, int b, int c, int d) -> double& { return gnn[((size_t(a) * n + b) * n + c) * n + d]; };
    at(p, q, r, s) = at(q, p, r, s) = at(p, q, s, r) = at(q, p, s, r) = v;
    at(r, s, p, q) = at(s, r, p, q) = at(r, s, q, p) = at(s, r, q, p) = v;
}

void Ints::set_en(int p, int q, int a, int b, double v) {
    const size_t n = size_t(num), m = size_t(nn);
    auto at = [&](int i, int j, int k, int l) -> double& { return gen[((size_t(i) * n + j) * m + k) * m + l]; };
    at(p, q, a, b) = at(q, p, a, b) = at(p, q, b, a) = at(q, p, b, a) = v;
}

Space make_space(int numexe, int numexp, const int32_t* iexe, const int32_t* iexp, bool nucfci) {
    Space sp;
    const int nxe = numexe + 1, nxp = numexp + 1, ndet = 2 * nxe * nxp;
    for (int k = 0; k < ndet; ++k) {
        Det d;
        d.right = (k % 2) == 1;
        const int p = (k / 2) % nxp, e = k / (2 * nxp);
        if (e > 0) d.eo = iexe[2 * (e - 1)], d.ev = iexe[2 * (e - 1) + 1];
        if (p > 0) {
            if (nucfci)
                d.po = 1, d.pv = p + 1;
            else
                d.po = iexp[2 * (p - 1)], d.pv = iexp[2 * (p - 1) + 1];
        }
        sp.dets.push_back(d);
    }
    return sp;
}

KindTerms kind_terms(const double* bra, const double* ket, int n, int o, int g, const double* metric,
                     const double* h, const double* eri) {
    KindTerms t;
    t.gam.assign(size_t(n) * n, 0.0);
    if (o == 0) {
        t.s = 1.0;
        return t;
    }
    // O = bra^T M ket, then its singular value decomposition O = U diag(sig) V^T.
    const std::vector<double> mk = mul(metric, ket, n, n, o);
    std::vector<double> ov = mul(bra, mk.data(), o, n, o, true);
    std::vector<double> sig(static_cast<size_t>(o)), u(size_t(o) * o), vt(size_t(o) * o);
    {
        int info = 0, lwork = -1;
        double q = 0;
        dgesvd_("A", "A", &o, &o, ov.data(), &o, sig.data(), u.data(), &o, vt.data(), &o, &q, &lwork, &info);
        lwork = int(q) + 1;
        std::vector<double> w(static_cast<size_t>(lwork));
        dgesvd_("A", "A", &o, &o, ov.data(), &o, sig.data(), u.data(), &o, vt.data(), &o, w.data(), &lwork, &info);
    }
    const double d = det_lu(u, o) * det_lu(vt, o);
    std::vector<double> v(size_t(o) * o);
    for (int i = 0; i < o; ++i)
        for (int j = 0; j < o; ++j) v[size_t(j) * o + i] = vt[size_t(i) * o + j];
    const std::vector<double> b2 = mul(bra, u.data(), n, o, o), k2 = mul(ket, v.data(), n, o, o);
    std::vector<int> zero;
    std::vector<std::pair<int, double>> live;
    for (int i = 0; i < o; ++i) {
        if (sig[size_t(i)] < kZeroSingular)
            zero.push_back(i);
        else
            live.push_back({i, 1.0 / sig[size_t(i)]});
    }
    t.zeros = int(zero.size()) * g;
    double prod = 1.0;  // the non-zero singular values
    for (const auto& [i, w] : live) prod *= sig[size_t(i)];
    const double sign = g == 2 ? 1.0 : d;
    const double red = sign * std::pow(prod, g);
    auto jk = [&](const std::vector<double>& a, const std::vector<double>& b, double& j, double& k) {
        if (eri)
            coulomb_exchange(eri, n, a.data(), b.data(), j, k);
        else
            j = k = 0;
    };
    double j = 0, k = 0;
    if (zero.empty()) {
        t.s = red;
        const std::vector<double> p = outer(b2, k2, n, live);
        for (size_t e = 0; e < p.size(); ++e) t.gam[e] = g * t.s * p[e];
        if (o > 1 || g > 1) {
            jk(p, p, j, k);
            t.e2 = t.s * 0.5 * (double(g) * g * j - double(g) * k);
        }
    } else if (g == 1 && zero.size() == 1) {
        const std::vector<double> p0 = outer(b2, k2, n, {{zero[0], 1.0}});
        for (size_t e = 0; e < p0.size(); ++e) t.gam[e] = red * p0[e];
        if (o > 1) {
            jk(p0, outer(b2, k2, n, live), j, k);
            t.e2 = red * (j - k);
        }
    } else if (g == 1 && zero.size() == 2) {
        jk(outer(b2, k2, n, {{zero[0], 1.0}}), outer(b2, k2, n, {{zero[1], 1.0}}), j, k);
        t.e2 = red * (j - k);
    } else if (g == 2 && zero.size() == 1) {
        const std::vector<double> p0 = outer(b2, k2, n, {{zero[0], 1.0}});
        jk(p0, p0, j, k);
        t.e2 = red * j;
    }
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q) t.e1 += h[size_t(p) * n + q] * t.gam[size_t(p) * n + q];
    return t;
}

namespace {

// The occupied columns of one side's orbitals with columns a and b (1-based) exchanged.
std::vector<double> occupied(const std::vector<double>& c, int n, int o, int a, int b) {
    std::vector<double> x(c.begin(), c.end());
    if (a != b)
        for (int i = 0; i < n; ++i) std::swap(x[size_t(a - 1) * n + i], x[size_t(b - 1) * n + i]);
    x.resize(size_t(n) * o);
    return x;
}

}  // namespace

Element element(const Sets& sets, const Ints& ints, const Det& bra, const Det& ket) {
    const int num = sets.num, nn = sets.nn;
    const auto be = occupied(bra.right ? sets.re : sets.le, num, sets.noce, bra.eo, bra.ev);
    const auto ke = occupied(ket.right ? sets.re : sets.le, num, sets.noce, ket.eo, ket.ev);
    const auto bn = occupied(bra.right ? sets.rn : sets.ln, nn, sets.nq, bra.po, bra.pv);
    const auto kn = occupied(ket.right ? sets.rn : sets.ln, nn, sets.nq, ket.po, ket.pv);
    const KindTerms e = kind_terms(be.data(), ke.data(), num, sets.noce, 2, ints.se.data(), ints.he.data(),
                                   ints.gee.data());
    const KindTerms p = kind_terms(bn.data(), kn.data(), nn, sets.nq, 1, ints.sn.data(), ints.hn.data(),
                                   ints.gnn.empty() ? nullptr : ints.gnn.data());
    // The attraction: -sum (pq|ab) gam_e(q,p) gam_n(b,a).
    double een = 0;
    const size_t ne = size_t(num), nm = size_t(nn);
    for (size_t pp = 0; pp < ne; ++pp)
        for (size_t q = 0; q < ne; ++q) {
            const double ge = e.gam[pp * ne + q];
            if (ge == 0) continue;
            const double* g = ints.gen.data() + (pp * ne + q) * nm * nm;
            double x = 0;
            for (size_t a = 0; a < nm; ++a)
                for (size_t b = 0; b < nm; ++b) x += g[a * nm + b] * p.gam[a * nm + b];
            een -= ge * x;
        }
    Element r;
    r.se = e.s, r.sp = p.s, r.s = e.s * p.s;
    r.h = r.s * ints.enuc + (e.e1 + e.e2) * p.s + (p.e1 + p.e2) * e.s + een;
    return r;
}

Element ElementCache::operator()(const Det& bra, const Det& ket) {
    const int num = sets_.num, nn = sets_.nn;
    const std::array<int, 6> ek{bra.right, bra.eo, bra.ev, ket.right, ket.eo, ket.ev};
    const std::array<int, 6> nk{bra.right, bra.po, bra.pv, ket.right, ket.po, ket.pv};
    auto ei = elec_.find(ek);
    if (ei == elec_.end()) {
        Electronic e;
        const auto be = occupied(bra.right ? sets_.re : sets_.le, num, sets_.noce, bra.eo, bra.ev);
        const auto ke = occupied(ket.right ? sets_.re : sets_.le, num, sets_.noce, ket.eo, ket.ev);
        e.t = kind_terms(be.data(), ke.data(), num, sets_.noce, 2, ints_.se.data(), ints_.he.data(), ints_.gee.data());
        const size_t ne = size_t(num), nm = size_t(nn);
        e.field.assign(nm * nm, 0.0);
        for (size_t pp = 0; pp < ne; ++pp)
            for (size_t q = 0; q < ne; ++q) {
                const double ge = e.t.gam[pp * ne + q];
                if (ge == 0) continue;
                const double* g = ints_.gen.data() + (pp * ne + q) * nm * nm;
                for (size_t ab = 0; ab < nm * nm; ++ab) e.field[ab] -= ge * g[ab];
            }
        ei = elec_.emplace(ek, std::move(e)).first;
    }
    auto ni = nuc_.find(nk);
    if (ni == nuc_.end()) {
        const auto bn = occupied(bra.right ? sets_.rn : sets_.ln, nn, sets_.nq, bra.po, bra.pv);
        const auto kn = occupied(ket.right ? sets_.rn : sets_.ln, nn, sets_.nq, ket.po, ket.pv);
        ni = nuc_.emplace(nk, kind_terms(bn.data(), kn.data(), nn, sets_.nq, 1, ints_.sn.data(), ints_.hn.data(),
                                         ints_.gnn.empty() ? nullptr : ints_.gnn.data()))
                 .first;
    }
    const KindTerms& e = ei->second.t;
    const KindTerms& p = ni->second;
    double een = 0;
    for (size_t ab = 0; ab < p.gam.size(); ++ab) een += ei->second.field[ab] * p.gam[ab];
    Element r;
    r.se = e.s, r.sp = p.s, r.s = e.s * p.s;
    r.h = r.s * ints_.enuc + (e.e1 + e.e2) * p.s + (p.e1 + p.e2) * e.s + een;
    return r;
}

Solution solve(const std::vector<double>& h, const std::vector<double>& s, int n) {
    Solution sol;
    auto syev = [](std::vector<double>& a, int m, std::vector<double>& w) {
        int info = 0, lwork = -1;
        double q = 0;
        w.assign(size_t(m), 0.0);
        dsyev_("V", "U", &m, a.data(), &m, w.data(), &q, &lwork, &info);
        lwork = int(q) + 1;
        std::vector<double> work(static_cast<size_t>(lwork));
        dsyev_("V", "U", &m, a.data(), &m, w.data(), work.data(), &lwork, &info);
    };
    std::vector<double> u = s, sv;
    syev(u, n, sv);
    std::vector<int> keep;
    for (int k = 0; k < n; ++k)
        if (sv[size_t(k)] > kOverlapDrop) keep.push_back(k);
    sol.dropped = n - int(keep.size());
    const int m = int(keep.size());
    // Canonical orthogonalisation over the kept combinations: X = U_k s_k^(-1/2).
    std::vector<double> x(size_t(n) * m);
    for (int c = 0; c < m; ++c)
        for (int i = 0; i < n; ++i) x[size_t(c) * n + i] = u[size_t(keep[size_t(c)]) * n + i] / std::sqrt(sv[size_t(keep[size_t(c)])]);
    const std::vector<double> hx = mul(h.data(), x.data(), n, n, m);
    std::vector<double> hc = mul(x.data(), hx.data(), m, n, m, true);
    syev(hc, m, sol.e);
    sol.cdet = mul(x.data(), hc.data(), n, m, m);
    // Printed vectors: S^(1/2) c, the coefficients over the symmetrically orthogonalised
    // determinants; and X_s H X_s with X_s = U_k s_k^(-1/2) U_k^T.
    std::vector<double> uk(size_t(n) * m), uh(size_t(n) * m), ui(size_t(n) * m);
    for (int c = 0; c < m; ++c) {
        const double ev = sv[size_t(keep[size_t(c)])];
        for (int i = 0; i < n; ++i) {
            const double x = u[size_t(keep[size_t(c)]) * n + i];
            uk[size_t(c) * n + i] = x, uh[size_t(c) * n + i] = x * std::sqrt(ev), ui[size_t(c) * n + i] = x / std::sqrt(ev);
        }
    }
    std::vector<double> ukt(size_t(m) * n);
    for (int c = 0; c < m; ++c)
        for (int i = 0; i < n; ++i) ukt[size_t(i) * m + c] = uk[size_t(c) * n + i];
    const std::vector<double> half = mul(uh.data(), ukt.data(), n, m, n), xs = mul(ui.data(), ukt.data(), n, m, n);
    sol.c = mul(half.data(), sol.cdet.data(), n, n, m);
    const std::vector<double> hxs = mul(h.data(), xs.data(), n, n, n);
    sol.hortho = mul(xs.data(), hxs.data(), n, n, n, true);
    return sol;
}

}  // namespace korvid::neonci
