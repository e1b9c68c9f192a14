#include "neo/neonci_core.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "core/blas.h"

// The symmetric matrix-vector product (core/blas.h has no other user for it).
extern "C" void dsymv_(const char* uplo, const int* n, const double* alpha, const double* a, const int* lda,
                       const double* x, const int* incx, const double* beta, double* y, const int* incy);

namespace korvid::neonci {

namespace {

// Gives a vector's memory back (assigning {} keeps the capacity).
template <class V>
void release(V& v) {
    V().swap(v);
}

// An allocator that leaves the elements of a resized vector as they are: storage for the
// products and reorderings every element of which is written before it is read, some tens of
// megabytes for a large CI, without a zero fill first.
template <class T>
struct NoFill : std::allocator<T> {
    NoFill() = default;
    template <class U>
    NoFill(const NoFill<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
using Fresh = std::vector<double, NoFill<double>>;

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

// a (m x k, or its transpose when ta) times b (k x p, or its transpose when tb), column-major.
std::vector<double> mul(const double* a, const double* b, int m, int k, int p, bool ta = false, bool tb = false) {
    std::vector<double> c(size_t(m) * p, 0.0);
    if (m == 0 || p == 0 || k == 0) return c;
    const double one = 1.0, zero = 0.0;
    const int lda = ta ? k : m, ldb = tb ? p : k;
    dgemm_(ta ? "T" : "N", tb ? "T" : "N", &m, &p, &k, &one, a, &lda, b, &ldb, &zero, c.data(), &m);
    return c;
}

// J(A, B) = sum (pq|rs) A(q,p) B(s,r) and K(A, B) = sum (pq|rs) A(s,p) B(q,r).
void coulomb_exchange(const double* eri, int n, const double* a, const double* b, double& j, double& k) {
    j = k = 0;
    const size_t nn = size_t(n);
    for (size_t p = 0; p < nn; ++p)
        for (size_t q = 0; q < nn; ++q) {
            const double* g = eri + eri_at(nn, p, q, 0, 0);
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
    auto at = [&](int a, int b, int c, int d) -> double& { return gee[eri_at(n, a, b, c, d)]; };
    at(p, q, r, s) = at(p, q, s, r) = at(r, s, p, q) = at(r, s, q, p) = v;
}

void Ints::set_nn(int p, int q, int r, int s, double v) {
    const size_t n = size_t(nn);
    auto at = [&](int a, int b, int c, int d) -> double& { return gnn[eri_at(n, a, b, c, d)]; };
    at(p, q, r, s) = at(p, q, s, r) = at(r, s, p, q) = at(r, s, q, p) = v;
}

void Ints::set_en(int p, int q, int a, int b, double v) {
    const size_t n = size_t(num), m = size_t(nn);
    if (!gen.empty()) {
        auto at = [&](int i, int j, int k, int l) -> double& { return gen[((size_t(i) * n + j) * m + k) * m + l]; };
        at(p, q, a, b) = at(q, p, a, b) = at(p, q, b, a) = at(q, p, b, a) = v;
    }
    if (!genp.empty()) {
        const size_t pq = p >= q ? size_t(p) * (p + 1) / 2 + q : size_t(q) * (q + 1) / 2 + p;
        const size_t ab = a >= b ? size_t(a) * (a + 1) / 2 + b : size_t(b) * (b + 1) / 2 + a;
        genp[pq * (m * (m + 1) / 2) + ab] = v;
    }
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

namespace {

// The part of a kind's terms before the two-particle contraction: everything but e2, and the
// densities whose Coulomb and exchange contraction gives it, e2 = cj J(a, b) + ck K(a, b).
struct Prepared {
    KindTerms t;
    std::vector<double> a, b;
    double cj = 0, ck = 0;
};

// mket: metric times ket when the caller has it (n x o), else formed here. need_gam false: a
// single particle's transition matrix is left empty (its caller forms the attraction otherwise).
Prepared kind_prepare(const double* bra, const double* ket, int n, int o, int g, const double* metric,
                      const double* h, bool two, const double* mket = nullptr, bool need_gam = true) {
    Prepared r;
    KindTerms& t = r.t;
    const bool single = o == 1 && g == 1 && !two;
    if (need_gam || !single) t.gam.assign(size_t(n) * n, 0.0);
    if (o == 0) {
        t.s = 1.0;
        return r;
    }
    if (single) {
        // One particle: S = b^T M k and gam = k b^T (the 1/S of the transition density cancels
        // the overlap factor, also at S = 0).
        double s = 0;
        for (int p = 0; p < n; ++p) {
            double mk = 0, hk = 0;
            for (int q = 0; q < n; ++q) mk += metric[size_t(p) * n + q] * ket[q], hk += h[size_t(p) * n + q] * ket[q];
            s += bra[p] * mk, t.e1 += bra[p] * hk;
            if (need_gam)
                for (int q = 0; q < n; ++q) t.gam[size_t(p) * n + q] = bra[p] * ket[q];
        }
        t.s = s;
        t.zeros = std::fabs(s) < kZeroSingular ? 1 : 0;
        return r;
    }
    // O = bra^T M ket, then its singular value decomposition O = U diag(sig) V^T.
    std::vector<double> mk;
    if (!mket) mk = mul(metric, ket, n, n, o), mket = mk.data();
    std::vector<double> ov = mul(bra, mket, o, n, o, true);
    std::vector<double> sig(static_cast<size_t>(o)), u(size_t(o) * o), vt(size_t(o) * o);
    if (o == 1) {
        sig[0] = std::fabs(ov[0]), u[0] = ov[0] < 0 ? -1.0 : 1.0, vt[0] = 1.0;
    } else {
        // The work size LAPACK asks for depends on the order alone: asked once per order (the
        // query costs an eighth of the decomposition of these small matrices).
        thread_local std::array<int, 65> asked{};
        int info = 0, lwork = o < int(asked.size()) ? asked[size_t(o)] : 0;
        if (lwork == 0) {
            int query = -1;
            double q = 0;
            dgesvd_("A", "A", &o, &o, ov.data(), &o, sig.data(), u.data(), &o, vt.data(), &o, &q, &query, &info);
            lwork = int(q) + 1;
            if (o < int(asked.size())) asked[size_t(o)] = lwork;
        }
        std::vector<double> w(static_cast<size_t>(lwork));
        dgesvd_("A", "A", &o, &o, ov.data(), &o, sig.data(), u.data(), &o, vt.data(), &o, w.data(), &lwork, &info);
    }
    // The sign of a closed shell's overlap is +1 (its orbitals come in pairs).
    const double d = g == 2 ? 1.0 : det_lu(u, o) * det_lu(vt, o);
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
    const double red = d * std::pow(prod, g);
    auto want = [&](std::vector<double> a, std::vector<double> b, double cj, double ck) {
        if (!two) return;
        r.a = std::move(a), r.b = std::move(b), r.cj = cj, r.ck = ck;
    };
    if (zero.empty()) {
        t.s = red;
        std::vector<double> p = outer(b2, k2, n, live);
        for (size_t e = 0; e < p.size(); ++e) t.gam[e] = g * t.s * p[e];
        if (o > 1 || g > 1) want(p, p, t.s * 0.5 * double(g) * g, -t.s * 0.5 * double(g));
    } else if (g == 1 && zero.size() == 1) {
        std::vector<double> p0 = outer(b2, k2, n, {{zero[0], 1.0}});
        for (size_t e = 0; e < p0.size(); ++e) t.gam[e] = red * p0[e];
        if (o > 1) want(std::move(p0), outer(b2, k2, n, live), red, -red);
    } else if (g == 1 && zero.size() == 2) {
        want(outer(b2, k2, n, {{zero[0], 1.0}}), outer(b2, k2, n, {{zero[1], 1.0}}), red, -red);
    } else if (g == 2 && zero.size() == 1) {
        std::vector<double> p0 = outer(b2, k2, n, {{zero[0], 1.0}});
        want(p0, p0, red, 0.0);
    }
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q) t.e1 += h[size_t(p) * n + q] * t.gam[size_t(p) * n + q];
    return r;
}

}  // namespace

KindTerms kind_terms(const double* bra, const double* ket, int n, int o, int g, const double* metric,
                     const double* h, const double* eri) {
    Prepared r = kind_prepare(bra, ket, n, o, g, metric, h, eri != nullptr);
    if (!r.a.empty()) {
        double j = 0, k = 0;
        coulomb_exchange(eri, n, r.a.data(), r.b.data(), j, k);
        r.t.e2 = r.cj * j + r.ck * k;
    }
    return std::move(r.t);
}

namespace {

// The occupied columns of one side's orbitals with columns a and b (1-based) exchanged.
std::vector<double> occupied(const std::vector<double>& c, int n, int o, int a, int b) {
    std::vector<double> x(c.begin(), c.begin() + std::ptrdiff_t(size_t(n) * o));
    // Only the occupied columns are copied: the one a replacement brings in comes from its place.
    if (a != b)
        for (int k : {a, b})
            if (k >= 1 && k <= o) {
                const int from = k == a ? b : a;
                std::copy_n(c.begin() + std::ptrdiff_t(size_t(from - 1) * n), n, x.begin() + std::ptrdiff_t(size_t(k - 1) * n));
            }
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

namespace {

// The distinct configurations of one kind over the space, (side, occupied, replacing), and the
// configuration of each determinant.
struct Configs {
    std::vector<std::array<int, 3>> list;
    std::vector<int> of;
};

Configs configs(const Space& space, bool elec) {
    Configs c;
    std::map<std::array<int, 3>, int> seen;
    for (const Det& d : space.dets) {
        const std::array<int, 3> key{d.right ? 1 : 0, elec ? d.eo : d.po, elec ? d.ev : d.pv};
        auto it = seen.find(key);
        if (it == seen.end()) {
            it = seen.emplace(key, int(c.list.size())).first;
            c.list.push_back(key);
        }
        c.of.push_back(it->second);
    }
    return c;
}

// A square matrix folded onto the pairs p >= q (packed index p(p+1)/2 + q): x(p,q) + x(q,p), the
// diagonal once. Contractions with integrals symmetric in p and q need only the folded form.
void fold(const double* x, int n, double* out) {
    for (int p = 0; p < n; ++p) {
        const size_t row = size_t(p) * (p + 1) / 2;
        for (int q = 0; q < p; ++q) out[row + q] = x[size_t(p) * n + q] + x[size_t(q) * n + p];
        out[row + p] = x[size_t(p) * n + p];
    }
}

// e2 of every prepared item from one pass of matrix products. The Coulomb term is a^T G b with G
// the integrals over packed pairs; the exchange takes the full tensor with its indices regrouped,
// K(a, b) = a^T Gx b with Gx(s + n p, q + n r) = (pq|rs).
void contract_all(std::vector<Prepared>& items, const double* g, int n) {
    std::vector<size_t> todo;
    for (size_t i = 0; i < items.size(); ++i)
        if (!items[i].a.empty()) todo.push_back(i);
    if (todo.empty()) return;
    const size_t n1 = size_t(n), n2 = n1 * n1, np = n1 * (n1 + 1) / 2;
    constexpr size_t kWords = size_t(1) << 22;  // the size of each work block
    const size_t chunk = std::max<size_t>(1, std::min<size_t>(todo.size(), kWords / n2));
    std::vector<double> j(todo.size(), 0.0), k(todo.size(), 0.0);
    const double one = 1.0, zero = 0.0;
    // Coulomb: the packed integrals times the folded densities.
    {
        std::vector<double> gp(np * np), bp(np * chunk), yj(np * chunk), ap(np);
        for (size_t p = 0; p < n1; ++p)
            for (size_t q = 0; q <= p; ++q)
                for (size_t r = 0; r < n1; ++r)
                    for (size_t s = 0; s <= r; ++s)
                        gp[(p * (p + 1) / 2 + q) * np + r * (r + 1) / 2 + s] = g[eri_at(n1, p, q, r, s)];
        const int ldp = int(np);
        for (size_t c0 = 0; c0 < todo.size(); c0 += chunk) {
            const int m = int(std::min(chunk, todo.size() - c0));
            for (int c = 0; c < m; ++c) fold(items[todo[c0 + c]].b.data(), n, bp.data() + c * np);
            dgemm_("N", "N", &ldp, &m, &ldp, &one, gp.data(), &ldp, bp.data(), &ldp, &zero, yj.data(), &ldp);
            for (int c = 0; c < m; ++c) {
                fold(items[todo[c0 + c]].a.data(), n, ap.data());
                for (size_t e = 0; e < np; ++e) j[c0 + c] += ap[e] * yj[c * np + e];
            }
        }
    }
    // Exchange: the rows s + n p of Gx for a block of p at a time (the whole regrouped tensor
    // would double the integrals' memory).
    {
        const size_t pb = std::max<size_t>(1, std::min(n1, kWords / (n1 * n2)));
        std::vector<double> gx(n1 * pb * n2), bm(n2 * chunk), yk(n1 * pb * chunk);
        for (size_t p0 = 0; p0 < n1; p0 += pb) {
            const size_t pc = std::min(pb, n1 - p0), rows = n1 * pc;
            for (size_t p = p0; p < p0 + pc; ++p)
                for (size_t q = 0; q < n1; ++q)
                    for (size_t r = 0; r < n1; ++r) {
                        const double* src = g + eri_at(n1, p, q, r, 0);
                        double* dst = gx.data() + (q + n1 * r) * rows + n1 * (p - p0);
                        for (size_t s = 0; s < n1; ++s) dst[s] = src[s];
                    }
            const int ldr = int(rows), ld = int(n2);
            for (size_t c0 = 0; c0 < todo.size(); c0 += chunk) {
                const int m = int(std::min(chunk, todo.size() - c0));
                for (int c = 0; c < m; ++c) {
                    const std::vector<double>& b = items[todo[c0 + c]].b;
                    std::copy(b.begin(), b.end(), bm.begin() + c * n2);
                }
                dgemm_("N", "N", &ldr, &m, &ld, &one, gx.data(), &ldr, bm.data(), &ld, &zero, yk.data(), &ldr);
                for (int c = 0; c < m; ++c) {
                    const double* a = items[todo[c0 + c]].a.data() + n1 * p0;
                    for (size_t e = 0; e < rows; ++e) k[c0 + c] += a[e] * yk[c * rows + e];
                }
            }
        }
    }
    for (size_t c = 0; c < todo.size(); ++c) {
        Prepared& it = items[todo[c]];
        it.t.e2 = it.cj * j[c] + it.ck * k[c];
        it.a.clear(), it.a.shrink_to_fit(), it.b.clear(), it.b.shrink_to_fit();
    }
}

// The inverse of the o x o matrix a (destroyed) into inv and its determinant, by Gauss-Jordan
// elimination with row pivoting; false at an exactly zero pivot.
// Pivots of the complete-pivoting LU below this are exact zeros: the matrix is then within a few
// times this of one of lower rank, far inside kZeroSingular.
constexpr double kZeroPivot = 1.0e-12;

// The determinant and the adjugate adj(A) = det(A) A^-1 (finite also at rank o - 1) of the o x o
// matrix a, from its LU factors with complete pivoting, P A Q = L U: adj(A) = det(P) det(Q) Q
// adj(U) L^-1 P, adj(U) from the leading block U11 of U and u = U(o, o). False where the answer
// is not clear-cut: a well-conditioned matrix (|A^-1|_1 below 1 / kLuCeiling), one of rank o - 1
// whose leading block is so, or one of lower rank (adjugate zero); the singular values decide
// the others.
bool adjugate(const double* a, int o, double* adj, double& det, std::vector<double>& wk) {
    const size_t m = size_t(o);
    wk.assign(4 * m * m, 0.0);
    double *lu = wk.data(), *li = lu + m * m, *ui = li + m * m, *am = ui + m * m;
    std::copy(a, a + m * m, lu);
    int pr[64], pc[64];
    if (o < 1 || o > 64) return false;
    double sign = 1.0;
    for (int i = 0; i < o; ++i) pr[i] = pc[i] = i;
    auto at = [&](size_t r, size_t c) -> double& { return lu[c * m + r]; };
    for (size_t k = 0; k < m; ++k) {
        size_t br = k, bc = k;
        for (size_t c = k; c < m; ++c)
            for (size_t r = k; r < m; ++r)
                if (std::fabs(at(r, c)) > std::fabs(at(br, bc))) br = r, bc = c;
        if (br != k) {
            sign = -sign, std::swap(pr[k], pr[br]);
            for (size_t c = 0; c < m; ++c) std::swap(at(k, c), at(br, c));
        }
        if (bc != k) {
            sign = -sign, std::swap(pc[k], pc[bc]);
            for (size_t r = 0; r < m; ++r) std::swap(at(r, k), at(r, bc));
        }
        const double p = at(k, k);
        if (std::fabs(p) < kZeroPivot) {
            // Rank o - 1 or lower: the rest of the elimination is not needed.
            if (k + 1 < m) {
                std::fill(adj, adj + m * m, 0.0);
                det = 0;
                return true;
            }
            break;
        }
        for (size_t r = k + 1; r < m; ++r) at(r, k) /= p;
        for (size_t c = k + 1; c < m; ++c) {
            const double f = at(k, c);
            if (f == 0) continue;
            for (size_t r = k + 1; r < m; ++r) at(r, c) -= at(r, k) * f;
        }
    }
    // L^-1 (unit lower) and U11^-1 (upper, order o - 1).
    const size_t n1 = m - 1;
    for (size_t j = 0; j < m; ++j) {
        li[j * m + j] = 1.0;
        for (size_t i = j + 1; i < m; ++i) {
            double x = 0;
            for (size_t k = j; k < i; ++k) x -= at(i, k) * li[j * m + k];
            li[j * m + i] = x;
        }
    }
    for (size_t j = 0; j < n1; ++j) {
        ui[j * m + j] = 1.0 / at(j, j);
        for (size_t i = j; i-- > 0;) {
            double x = 0;
            for (size_t k = i + 1; k <= j; ++k) x -= at(i, k) * ui[j * m + k];
            ui[j * m + i] = x / at(i, i);
        }
    }
    double d11 = 1.0;
    for (size_t k = 0; k < n1; ++k) d11 *= at(k, k);
    const double u = at(n1, n1);
    det = sign * d11 * u;
    const bool singular = std::fabs(u) < kZeroPivot;
    if (singular) {
        // The leading block B = L11 U11 must be well conditioned: then only the last singular
        // value is below |u|.
        double norm = 0;
        for (size_t c = 0; c < n1; ++c) {
            double col = 0;
            for (size_t r = 0; r < n1; ++r) {
                double x = 0;
                for (size_t k = std::max(r, c); k < n1; ++k) x += ui[k * m + r] * li[c * m + k];
                col += std::fabs(x);
            }
            norm = std::max(norm, col);
        }
        if (!(norm * kLuCeiling < 1.0)) return false;
        det = 0;
    }
    // adj(U): d11 u U11^-1, the last column -d11 U11^-1 u12, the corner d11.
    for (size_t c = 0; c < n1; ++c)
        for (size_t r = 0; r <= c; ++r) am[c * m + r] = d11 * u * ui[c * m + r];
    for (size_t r = 0; r < n1; ++r) {
        double x = 0;
        for (size_t k = r; k < n1; ++k) x += ui[k * m + r] * at(k, n1);
        am[n1 * m + r] = -d11 * x;
    }
    am[n1 * m + n1] = d11;
    // adj(M) = adj(U) L^-1 into the place of A's adjugate: adj(A)(pc[j], pr[i]) = sign adj(M)(j, i).
    double norm = 0;
    for (size_t i = 0; i < m; ++i) {
        double col = 0;
        for (size_t j = 0; j < m; ++j) {
            double x = 0;
            for (size_t k = j; k < m; ++k) x += am[k * m + j] * li[i * m + k];
            adj[size_t(pr[i]) * m + size_t(pc[j])] = sign * x;
            col += std::fabs(x);
        }
        norm = std::max(norm, col);
    }
    // Non-singular: |M^-1|_1 = |adj(M)|_1 / |det|.
    if (!singular && !(norm * kLuCeiling < std::fabs(det))) return false;
    return true;
}

// e2 of the electronic items over the orbitals the configurations use. With orthonormal sets
// each density is X_k Y X_b^T (X_k, X_b: the used orbitals of the ket and bra sides, Y =
// (S X_k)^T A (S X_b)), so J and K are products over the integrals transformed to those orbitals,
// one tensor per (bra side, ket side) class: a few tens of orbitals in place of all pairs of
// basis functions. A configuration's occupied orbitals are then some of its side's used orbitals,
// so a pair's orbital overlap is a block of W = X_b^T S X_k; where that block is well conditioned
// its LU factors give the overlap (det^2) and Y (its inverse, placed at the pair's orbitals)
// without the n x n densities, and gam goes to take_gam(i, gam) for the attraction. The other
// items (near-singular overlaps, which need the reduced cofactors) are prepared (prepare(i)
// fills items[i]) just before their class's contraction and each one's densities dropped once
// its Y are formed. False, with nothing prepared, when a set is not orthonormal there.
template <class Prepare, class TakeGam>
bool contract_used(std::vector<Prepared>& items, const std::vector<std::array<int, 2>>& list, const Configs& cf,
                   const Sets& sets, const Ints& ints, const std::vector<std::vector<double>>& occ, Prepare&& prepare,
                   TakeGam&& take_gam) {
    const int n = sets.num;
    const size_t n1 = size_t(n);
    std::array<std::vector<int>, 2> used;
    for (int side = 0; side < 2; ++side) {
        std::vector<char> on(n1, 0);
        for (int i = 0; i < std::min(sets.noce, n); ++i) on[size_t(i)] = 1;
        for (const auto& k : cf.list)
            if (k[0] == side)
                for (int o : {k[1], k[2]})
                    if (o >= 1 && o <= n) on[size_t(o - 1)] = 1;
        for (int i = 0; i < n; ++i)
            if (on[size_t(i)]) used[size_t(side)].push_back(i);
    }
    std::array<std::vector<double>, 2> x, sx;
    for (int side = 0; side < 2; ++side) {
        const std::vector<double>& c = side ? sets.re : sets.le;
        const int m = int(used[size_t(side)].size());
        x[size_t(side)].resize(n1 * m);
        for (int j = 0; j < m; ++j)
            std::copy_n(c.begin() + size_t(used[size_t(side)][size_t(j)]) * n1, n1, x[size_t(side)].begin() + size_t(j) * n1);
        sx[size_t(side)] = mul(ints.se.data(), x[size_t(side)].data(), n, n, m);
        const std::vector<double> z = mul(x[size_t(side)].data(), sx[size_t(side)].data(), m, n, m, true);
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < m; ++i)
                if (std::fabs(z[size_t(j) * m + i] - (i == j ? 1.0 : 0.0)) > 1.0e-10) return false;
    }
    // Each configuration's occupied orbitals as places among its side's used orbitals.
    const int o = sets.noce;
    std::vector<std::vector<int>> at(cf.list.size());
    {
        std::array<std::vector<int>, 2> place;
        for (int side = 0; side < 2; ++side) {
            place[size_t(side)].assign(n1, -1);
            for (size_t j = 0; j < used[size_t(side)].size(); ++j) place[size_t(side)][size_t(used[size_t(side)][j])] = int(j);
        }
        for (size_t c = 0; c < cf.list.size(); ++c) {
            const auto& k = cf.list[c];
            std::vector<int>& a = at[c];
            for (int i = 0; i < o; ++i) a.push_back(i);
            if (k[1] != k[2])
                for (int e : {k[1], k[2]})
                    if (e >= 1 && e <= o) a[size_t(e - 1)] = (e == k[1] ? k[2] : k[1]) - 1;
            for (int& i : a) i = place[size_t(k[0])][size_t(i)];
        }
    }
    const double one = 1.0, zero = 0.0;
    const int nn2 = n * n;
    const size_t npq = n1 * (n1 + 1) / 2;
    std::vector<size_t> pq_at(n1 * n1);  // the packed place of (p, q)
    for (size_t p = 0; p < n1; ++p)
        for (size_t q = 0; q < n1; ++q) pq_at[p * n1 + q] = p >= q ? p * (p + 1) / 2 + q : q * (q + 1) / 2 + p;
    std::vector<double> lu(size_t(o) * o), inv(size_t(o) * o), ki(n1 * o), gam(n1 * n1), wk;
    // (pq|r k_k) of a ket side, shared by its two bra sides; the left side's made with the right
    // one's where the left-left class has pairs (one pass over the integrals), at t1at columns.
    Fresh t1;
    std::array<int, 2> t1at{-1, -1};
    bool need00 = false;
    for (size_t i = 0; i < items.size() && !need00; ++i)
        need00 = cf.list[size_t(list[i][0])][0] == 0 && cf.list[size_t(list[i][1])][0] == 0;
    // The right-left class's V is a reordering of the left-right one's, (r_j l_i | r_l l_k) =
    // (l_i r_j | l_k r_l): the ket side right goes first and the left-right V is kept for it.
    Fresh v01;
    for (int sk : {1, 0}) {
        if (t1at[size_t(sk)] < 0) release(t1), t1at = {-1, -1};
        for (int sb = 0; sb < 2; ++sb) {
            std::vector<size_t> all;
            for (size_t i = 0; i < items.size(); ++i)
                if (cf.list[size_t(list[i][0])][0] == sb && cf.list[size_t(list[i][1])][0] == sk) all.push_back(i);
            if (all.empty()) continue;
            const int mb = int(used[size_t(sb)].size()), mk = int(used[size_t(sk)].size());
            const size_t m2 = size_t(mk) * mb;
            // Each item's Y of a and of b as it is prepared; the adjugate items' one Y in yf.
            std::vector<size_t> todo, fast;
            std::vector<double> ya, yb, yf;
            const std::vector<double> w = mul(x[size_t(sb)].data(), sx[size_t(sk)].data(), mb, n, mk, true);
            const std::vector<double> hb = mul(ints.he.data(), x[size_t(sb)].data(), n, n, mb);
            const std::vector<double> hc = mul(x[size_t(sk)].data(), hb.data(), mk, n, mb, true);  // X_k^T h X_b
            for (size_t i : all) {
                if (o > 0) {
                    const std::vector<int>&ib = at[size_t(list[i][0])], &ik = at[size_t(list[i][1])];
                    for (int c = 0; c < o; ++c)
                        for (int r = 0; r < o; ++r) lu[size_t(c) * o + r] = w[size_t(ib[size_t(r)]) + size_t(mb) * ik[size_t(c)]];
                    double det = 0;
                    if (adjugate(lu.data(), o, inv.data(), det, wk)) {
                        // With A = adj(O) at (ket place, bra place), Y = A: S = det^2, gam =
                        // 2 det K A B^T, e2 = 2 J(A, A) - K(A, A). This holds at rank o - 1 too
                        // (A is then rank one, J = K, and gam is zero), and at lower rank A = 0.
                        Prepared& it = items[i];
                        it.t = KindTerms{};
                        it.t.s = det * det;
                        bool any = false;
                        for (size_t e = 0; e < size_t(o) * o && !any; ++e) any = inv[e] != 0;
                        if (!any) continue;
                        const size_t y0 = yf.size();
                        yf.resize(y0 + m2, 0.0);
                        double e1 = 0;
                        for (int r = 0; r < o; ++r)
                            for (int c = 0; c < o; ++c) {
                                const size_t e = size_t(ik[size_t(c)]) + size_t(mk) * ib[size_t(r)];
                                const double v = inv[size_t(r) * o + c];
                                yf[y0 + e] = v, e1 += v * hc[e];
                            }
                        it.t.e1 = 2 * det * e1;
                        fast.push_back(i);
                        if (det == 0) continue;
                        // gam(q, p) = 2 det sum_r (K A)(q, r) B(p, r), q on the ket side.
                        const double *bo = occ[size_t(list[i][0])].data(), *ko = occ[size_t(list[i][1])].data();
                        const double g2 = 2 * det;
                        dgemm_("N", "N", &n, &o, &o, &g2, ko, &n, inv.data(), &o, &zero, ki.data(), &n);
                        dgemm_("N", "T", &n, &n, &o, &one, ki.data(), &n, bo, &n, &zero, gam.data(), &n);
                        take_gam(i, gam);
                        continue;
                    }
                }
                prepare(i);
                Prepared& it = items[i];
                if (it.a.empty()) continue;
                todo.push_back(i);
                const std::vector<double> ta = mul(it.a.data(), sx[size_t(sb)].data(), n, n, mb);
                const std::vector<double> y1 = mul(sx[size_t(sk)].data(), ta.data(), mk, n, mb, true);
                ya.insert(ya.end(), y1.begin(), y1.end());
                if (it.b == it.a) {
                    yb.insert(yb.end(), y1.begin(), y1.end());
                } else {
                    const std::vector<double> tb = mul(it.b.data(), sx[size_t(sb)].data(), n, n, mb);
                    const std::vector<double> y2 = mul(sx[size_t(sk)].data(), tb.data(), mk, n, mb, true);
                    yb.insert(yb.end(), y2.begin(), y2.end());
                }
                it.a.clear(), it.a.shrink_to_fit(), it.b.clear(), it.b.shrink_to_fit();
            }
            if (todo.empty() && fast.empty()) continue;
            const double *xb = x[size_t(sb)].data(), *xk = x[size_t(sk)].data();
            // V(i, l, j, k) = (b_j k_i | b_l k_k) at i + mk (l + mb (j + mb k)), from (pq|rs) (s
            // fastest) in four products: s by X_k (once per ket side) and r by X_b as
            // whole-tensor products (the symmetry in r and s puts r first after the first), q by
            // X_k after moving it to the front, and p by X_b one k at a time.
            const int il = mk * mb;
            Fresh v(size_t(il) * mb * mk);
            if (sb == 1 && sk == 0 && !v01.empty()) {
                // V(i, l, j, k) of this class is V01(j, k, i, l).
                for (int k = 0; k < mk; ++k)
                    for (int j = 0; j < mb; ++j)
                        for (int l = 0; l < mb; ++l)
                            for (int i = 0; i < mk; ++i)
                                v[size_t(i) + size_t(mk) * (l + size_t(mb) * (j + size_t(mb) * k))] =
                                    v01[size_t(j) + size_t(mb) * (k + size_t(mk) * (i + size_t(mk) * l))];
                release(v01);
            } else {
            // The first two over the pairs p >= q only ((pq| is symmetric): the rows q <= p of
            // each p lie together in (pq|rs), one product per p.
            const int rows = int(npq) * n;
            if (t1at[size_t(sk)] < 0) {
                std::vector<int> sides{sk};
                if (sk == 1 && need00) sides.push_back(0);
                std::vector<double> xs;
                int cols = 0;
                for (int sd : sides) {
                    t1at[size_t(sd)] = cols, cols += int(used[size_t(sd)].size());
                    xs.insert(xs.end(), x[size_t(sd)].begin(), x[size_t(sd)].end());
                }
                release(t1);
                t1.resize(size_t(rows) * cols);  // r + n (pq + npq k), pq packed
                for (int p = 0; p < n; ++p) {
                    const int m1 = (p + 1) * n;
                    dgemm_("T", "N", &m1, &cols, &n, &one, ints.gee.data() + eri_at(n1, p, 0, 0, 0), &n, xs.data(), &n,
                           &zero, t1.data() + size_t(p) * (p + 1) / 2 * n1, &rows);
                }
            }
            const double* t1k = t1.data() + size_t(t1at[size_t(sk)]) * rows;
            const int w2 = int(npq) * mk;
            Fresh t2(size_t(mb) * w2);  // l + mb (pq + npq k)
            dgemm_("T", "N", &mb, &w2, &n, &one, xb, &n, t1k, &n, &zero, t2.data(), &mb);
            Fresh u(size_t(mb) * nn2 * mk);  // q + n (l + mb (p + n k))
            for (int k = 0; k < mk; ++k)
                for (int p = 0; p < n; ++p)
                    for (int l = 0; l < mb; ++l) {
                        double* dst = u.data() + n1 * (size_t(l) + size_t(mb) * (size_t(p) + n1 * k));
                        const double* src = t2.data() + size_t(l) + size_t(mb) * npq * k;
                        for (int q = 0; q < n; ++q) dst[q] = src[size_t(mb) * pq_at[size_t(p) * n1 + q]];
                    }
            release(t2);
            const int w3 = mb * n * mk;
            Fresh t3(size_t(mk) * w3);  // i + mk (l + mb (p + n k))
            dgemm_("T", "N", &mk, &w3, &n, &one, xk, &n, u.data(), &n, &zero, t3.data(), &mk);
            release(u);
            for (int k = 0; k < mk; ++k)
                dgemm_("N", "N", &il, &mb, &n, &one, t3.data() + size_t(k) * il * n, &il, xb, &n, &zero,
                       v.data() + size_t(k) * il * mb, &il);
            release(t3);
            }
            if (sb == 0 && sk == 1) v01 = v;
            // Coulomb: J = yb^T Tj ya, Tj[(k, l), (i, j)] = (b_j k_i | b_l k_k); exchange:
            // K = ya^T Tk yb, Tk[(i, j), (k, l)] = (b_j k_k | b_l k_i); y[i + mk j] = Y(i, j).
            // The adjugate items need only tc = 2 Tj - Tk, tc[(k, l), (i, j)] = 2 V(i, l, j, k) -
            // V(i, j, l, k); Tj and Tk themselves only the others.
            const int nt = int(todo.size()), nf = int(fast.size()), ld = int(m2);
            Fresh t, tk, tc(nf > 0 ? m2 * m2 : 0);
            auto at_v = [&](size_t i, size_t l, size_t j, size_t k) { return v[i + size_t(mk) * (l + size_t(mb) * (j + size_t(mb) * k))]; };
            if (nt > 0) {
                t.resize(m2 * m2), tk.resize(m2 * m2);
                for (int k = 0; k < mk; ++k)
                    for (int j = 0; j < mb; ++j)
                        for (int l = 0; l < mb; ++l)
                            for (int i = 0; i < mk; ++i) {
                                const double x = at_v(size_t(i), size_t(l), size_t(j), size_t(k));
                                t[(size_t(k) + size_t(mk) * l) + m2 * (size_t(i) + size_t(mk) * j)] = x;
                                tk[(size_t(k) + size_t(mk) * j) + m2 * (size_t(i) + size_t(mk) * l)] = x;
                            }
                if (nf > 0)
                    for (size_t e = 0; e < tc.size(); ++e) tc[e] = 2.0 * t[e] - tk[e];
            } else if (nf > 0) {
                for (int j = 0; j < mb; ++j)
                    for (int i = 0; i < mk; ++i) {
                        double* col = tc.data() + m2 * (size_t(i) + size_t(mk) * j);
                        for (int l = 0; l < mb; ++l)
                            for (int k = 0; k < mk; ++k)
                                col[size_t(k) + size_t(mk) * l] =
                                    2.0 * at_v(size_t(i), size_t(l), size_t(j), size_t(k)) - at_v(size_t(i), size_t(j), size_t(l), size_t(k));
                    }
            }
            release(v);
            if (nf > 0) {
                // e2 = 2 J(A, A) - K(A, A) = A^T (2 Tj - Tk) A. The used orbitals begin with the
                // o occupied ones, and a bra configuration's orbitals are those less at most one,
                // plus at most one of the others (s): A is zero outside the rows of the first o
                // bra places (the block a) and those of s. The items with the same s in one set
                // of products over those rows only.
                std::vector<int> key(static_cast<size_t>(nf), -1), by(static_cast<size_t>(nf));
                for (int c = 0; c < nf; ++c) {
                    for (int j : at[size_t(list[fast[size_t(c)]][0])])
                        if (j >= o) key[size_t(c)] = j;
                    by[size_t(c)] = c;
                }
                std::stable_sort(by.begin(), by.end(), [&](int a, int b) { return key[size_t(a)] < key[size_t(b)]; });
                const int ra = o * mk;  // the rows of block a
                Fresh ya, yv, za, zv;
                for (int g0 = 0; g0 < nf;) {
                    const int sv = key[size_t(by[size_t(g0)])];
                    int g1 = g0;
                    while (g1 < nf && key[size_t(by[size_t(g1)])] == sv) ++g1;
                    const int ng = g1 - g0;
                    ya.resize(size_t(ra) * ng), za.resize(ya.size());
                    for (int c = 0; c < ng; ++c)
                        std::copy_n(yf.data() + size_t(by[size_t(g0 + c)]) * m2, ra, ya.data() + size_t(c) * ra);
                    dgemm_("N", "N", &ra, &ng, &ra, &one, tc.data(), &ld, ya.data(), &ra, &zero, za.data(), &ra);
                    if (sv >= 0) {
                        const size_t vs = size_t(sv) * mk;  // the first row of s
                        yv.resize(size_t(mk) * ng), zv.resize(yv.size());
                        for (int c = 0; c < ng; ++c)
                            std::copy_n(yf.data() + size_t(by[size_t(g0 + c)]) * m2 + vs, mk, yv.data() + size_t(c) * mk);
                        dgemm_("N", "N", &ra, &ng, &mk, &one, tc.data() + vs * m2, &ld, yv.data(), &mk, &one, za.data(), &ra);
                        dgemm_("N", "N", &mk, &ng, &ra, &one, tc.data() + vs, &ld, ya.data(), &ra, &zero, zv.data(), &mk);
                        dgemm_("N", "N", &mk, &ng, &mk, &one, tc.data() + vs + vs * m2, &ld, yv.data(), &mk, &one, zv.data(), &mk);
                    }
                    for (int c = 0; c < ng; ++c) {
                        double e2 = 0;
                        for (int e = 0; e < ra; ++e) e2 += ya[size_t(c) * ra + e] * za[size_t(c) * ra + e];
                        if (sv >= 0)
                            for (int e = 0; e < mk; ++e) e2 += yv[size_t(c) * mk + e] * zv[size_t(c) * mk + e];
                        items[fast[size_t(by[size_t(g0 + c)])]].t.e2 = e2;
                    }
                    g0 = g1;
                }
            }
            if (nt == 0) continue;
            Fresh zj(m2 * nt), zk(m2 * nt);
            dgemm_("N", "N", &ld, &nt, &ld, &one, t.data(), &ld, ya.data(), &ld, &zero, zj.data(), &ld);
            dgemm_("N", "N", &ld, &nt, &ld, &one, tk.data(), &ld, yb.data(), &ld, &zero, zk.data(), &ld);
            for (int c = 0; c < nt; ++c) {
                double j = 0, k = 0;
                for (size_t e = 0; e < m2; ++e)
                    j += yb[size_t(c) * m2 + e] * zj[size_t(c) * m2 + e], k += ya[size_t(c) * m2 + e] * zk[size_t(c) * m2 + e];
                Prepared& it = items[todo[size_t(c)]];
                it.t.e2 = it.cj * j + it.ck * k;
            }
        }
    }
    return true;
}

}  // namespace

Matrices matrices(const Sets& sets, const Ints& ints, const Space& space, int nuclear_block) {
    const int nd = int(space.dets.size()), num = sets.num, nn = sets.nn;
    const Configs ce = configs(space, true), cn = configs(space, false);
    const int me = int(ce.list.size()), mp = int(cn.list.size());
    // The configuration pairs the determinant pairs need (bra j, ket i for i <= j).
    std::vector<int> epair(size_t(me) * me, -1), npair(size_t(mp) * mp, -1);
    std::vector<std::array<int, 2>> elist, nlist;
    // In the order of their first pair (i, j), i <= j. A ket i of a configuration seen on an
    // earlier ket adds no new pair: only the first ket of each is scanned.
    for (int kind = 0; kind < 2; ++kind) {
        const std::vector<int>& of = kind == 0 ? ce.of : cn.of;
        const int mc = kind == 0 ? me : mp;
        std::vector<int>& place = kind == 0 ? epair : npair;
        std::vector<std::array<int, 2>>& lst = kind == 0 ? elist : nlist;
        std::vector<char> seen(static_cast<size_t>(mc), 0);
        for (int i = 0; i < nd; ++i) {
            if (seen[size_t(of[size_t(i)])]) continue;
            seen[size_t(of[size_t(i)])] = 1;
            for (int j = i; j < nd; ++j) {
                int& e = place[size_t(of[size_t(j)]) * mc + of[size_t(i)]];
                if (e < 0) e = int(lst.size()), lst.push_back({of[size_t(j)], of[size_t(i)]});
            }
        }
    }
    auto orbitals = [&](const std::array<int, 3>& k, bool elec) {
        return elec ? occupied(k[0] ? sets.re : sets.le, num, sets.noce, k[1], k[2])
                    : occupied(k[0] ? sets.rn : sets.ln, nn, sets.nq, k[1], k[2]);
    };
    const size_t nm2 = size_t(nn) * nn;
    const int ne_pairs = int(elist.size()), np_pairs = int(nlist.size());

    // Electronic terms of every needed pair and their attraction field -sum_pq (pq|ab) gam_e(q, p),
    // over folded pairs of both kinds (the integrals are symmetric within each pair).
    const size_t nep = size_t(num) * (num + 1) / 2, nmp = size_t(nn) * (nn + 1) / 2;
    // Each configuration's occupied orbitals and their product with the overlap, once.
    std::vector<std::vector<double>> eocc(static_cast<size_t>(me)), esk(static_cast<size_t>(me));
    for (int c = 0; c < me; ++c) {
        eocc[size_t(c)] = orbitals(ce.list[size_t(c)], true);
        esk[size_t(c)] = mul(ints.se.data(), eocc[size_t(c)].data(), num, num, sets.noce);
    }
    std::vector<Prepared> et(elist.size());
    // Pair x's terms; its transition matrix goes folded into gam_e at once.
    std::vector<double> gam_e(nep * size_t(ne_pairs));
    // Pairs whose transition matrix is not zero: only they have an attraction (an orthogonal
    // pair's is zero), most same-side pairs are orthogonal.
    std::vector<char> live(static_cast<size_t>(ne_pairs), 0);
    auto take_gam = [&](size_t x, const std::vector<double>& gam) {
        fold(gam.data(), num, gam_e.data() + x * nep);
        live[x] = 1;
    };
    auto prepare = [&](size_t x) {
        const int b = elist[x][0], k = elist[x][1];
        et[x] = kind_prepare(eocc[size_t(b)].data(), eocc[size_t(k)].data(), num, sets.noce, 2, ints.se.data(),
                             ints.he.data(), true, esk[size_t(k)].data());
        fold(et[x].t.gam.data(), num, gam_e.data() + x * nep);
        live[x] = std::any_of(et[x].t.gam.begin(), et[x].t.gam.end(), [](double g) { return g != 0; });
        release(et[x].t.gam);
    };
    Matrices r;
    r.used_orbitals = contract_used(et, elist, ce, sets, ints, eocc, prepare, take_gam);
    if (!r.used_orbitals) {
        for (size_t x = 0; x < elist.size(); ++x) prepare(x);
        contract_all(et, ints.gee.data(), num);
    }
    r.nd = nd, r.me = me, r.mp = mp, r.eof = ce.of, r.nof = cn.of;
    r.sef.assign(size_t(me) * me, 0.0), r.spf.assign(size_t(mp) * mp, 0.0);
    for (int x = 0; x < ne_pairs; ++x) r.sef[size_t(elist[size_t(x)][0]) * me + elist[size_t(x)][1]] = et[size_t(x)].t.s;
    const int block = nuclear_block > 0 ? nuclear_block
                                        : std::max(1, std::min(np_pairs, int((size_t(1) << 22) / std::max<size_t>(nm2, size_t(ne_pairs)))));
    // With several blocks of nuclear pairs the determinant pairs are grouped by their nuclear
    // pair, so that the attraction table is formed one block at a time.
    std::vector<std::array<int, 2>> dp;
    std::vector<size_t> start;
    if (block < np_pairs) {
        start.assign(size_t(np_pairs) + 1, 0);
        for (int i = 0; i < nd; ++i)
            for (int j = i; j < nd; ++j) ++start[size_t(npair[size_t(cn.of[j]) * mp + cn.of[i]]) + 1];
        for (int p = 0; p < np_pairs; ++p) start[size_t(p) + 1] += start[size_t(p)];
        dp.resize(start.back());
        std::vector<size_t> fill(start.begin(), start.end() - 1);
        for (int i = 0; i < nd; ++i)
            for (int j = i; j < nd; ++j) dp[fill[size_t(npair[size_t(cn.of[j]) * mp + cn.of[i]])]++] = {i, j};
    }
    // A determinant pair's electronic and nuclear configuration pairs join the same two sides, so
    // the attraction table is formed per side class (2 bra side + ket side) only: the field columns
    // of each class gathered once; xl and yl give each pair's place within its class.
    std::vector<int> ecl(static_cast<size_t>(ne_pairs));
    for (int x = 0; x < ne_pairs; ++x)
        ecl[size_t(x)] = 2 * ce.list[size_t(elist[size_t(x)][0])][0] + ce.list[size_t(elist[size_t(x)][1])][0];
    auto eclass = [&](int x) { return ecl[size_t(x)]; };
    auto nclass = [&](int y) { return 2 * cn.list[size_t(nlist[size_t(y)][0])][0] + cn.list[size_t(nlist[size_t(y)][1])][0]; };
    std::array<std::vector<double>, 4> fcls;
    std::array<int, 4> ecount{};
    std::vector<int> xl(static_cast<size_t>(ne_pairs));
    for (int x = 0; x < ne_pairs; ++x) xl[size_t(x)] = ecount[size_t(eclass(x))]++;
    // One quantum nucleus: a nuclear pair's transition matrix is ket bra^T of one orbital each, so
    // its attraction with electronic pair x is bra^T F_x ket. F_x goes once into the orbitals the
    // nuclear configurations of the two sides occupy (fm, mb x mk from fmat[x]) and each pair reads
    // its element there.
    const bool one = sets.nq == 1 && ints.gnn.empty();
    // The attraction integrals over packed pairs (formed here when the caller filled gen only).
    std::vector<double> own;
    const bool packed = ints.genp.size() == nmp * nep;
    if (!packed) {
        own.resize(nmp * nep);
        for (int p = 0; p < num; ++p)
            for (int q = 0; q <= p; ++q) {
                const double* src = ints.gen.data() + (size_t(p) * num + q) * nm2;
                double* dst = own.data() + (size_t(p) * (p + 1) / 2 + q) * nmp;
                for (int a = 0; a < nn; ++a)
                    for (int b = 0; b <= a; ++b) dst[size_t(a) * (a + 1) / 2 + b] = src[size_t(a) * nn + b];
            }
    }
    const std::vector<double>& genp = packed ? ints.genp : own;
    std::vector<int> npos(static_cast<size_t>(mp), 0);
    std::array<int, 2> nused{};
    Fresh fm;
    std::vector<size_t> fmat(static_cast<size_t>(ne_pairs), 0);
    if (one) {
        std::array<std::vector<int>, 2> orb;
        std::array<std::vector<int>, 2> at;
        for (int side = 0; side < 2; ++side) at[size_t(side)].assign(size_t(nn) + 1, -1);
        for (int c = 0; c < mp; ++c) {
            const auto& k = cn.list[size_t(c)];
            const int o = k[1] == 1 ? k[2] : (k[2] == 1 ? k[1] : 1);
            int& pos = at[size_t(k[0])][size_t(o)];
            if (pos < 0) pos = int(orb[size_t(k[0])].size()), orb[size_t(k[0])].push_back(o);
            npos[size_t(c)] = pos;
        }
        std::array<std::vector<double>, 2> w;
        for (int side = 0; side < 2; ++side) {
            const std::vector<double>& src = side ? sets.rn : sets.ln;
            nused[size_t(side)] = int(orb[size_t(side)].size());
            for (int o : orb[size_t(side)])
                w[size_t(side)].insert(w[size_t(side)].end(), src.begin() + size_t(o - 1) * nn, src.begin() + size_t(o) * nn);
        }
        // fm of the pairs of class (sb, sk), X_b^T F_x X_k with F_x = -sum_pq G_pq gam_x(pq), is
        // -sum_pq (X_b^T G_pq X_k) gam_x(pq): the integrals go into the two sides' nuclear
        // orbitals first, once per class (mb mk of them in place of the nn(nn+1)/2 function
        // pairs), and then one product per class gives every pair's mb x mk block.
        // The live pairs' blocks one after the other; the others (no attraction) all read one
        // block of zeros at the end.
        size_t total = 0, most = 0;
        for (int x = 0; x < ne_pairs; ++x) {
            const size_t b = size_t(nused[size_t(eclass(x) / 2)]) * nused[size_t(eclass(x) % 2)];
            most = std::max(most, b);
            if (live[size_t(x)]) fmat[size_t(x)] = total, total += b;
        }
        for (int x = 0; x < ne_pairs; ++x)
            if (!live[size_t(x)]) fmat[size_t(x)] = total;
        fm.resize(total + most);
        std::fill(fm.begin() + std::ptrdiff_t(total), fm.end(), 0.0);
        constexpr size_t kPairs = 64;  // integral pairs pq unpacked at a time
        const double unit = 1.0, zero = 0.0, mone = -1.0;
        const int n1 = nn;
        auto active = [&](int c) { return nused[size_t(c / 2)] > 0 && nused[size_t(c % 2)] > 0 && ecount[size_t(c)] > 0; };
        std::array<Fresh, 4> gc;
        for (int c = 0; c < 4; ++c)
            if (active(c)) gc[size_t(c)].resize(size_t(nused[size_t(c / 2)]) * nused[size_t(c % 2)] * nep);
        Fresh fb(nm2 * kPairs), v(size_t(std::max(nused[0], nused[1])) * nn * kPairs), vt(v.size());
        for (size_t p0 = 0; p0 < nep; p0 += kPairs) {
            const int np = int(std::min(kPairs, nep - p0));
            for (int e = 0; e < np; ++e) {
                const double* f = genp.data() + (p0 + size_t(e)) * nmp;
                double* d = fb.data() + size_t(e) * nm2;
                for (int a = 0; a < nn; ++a)
                    for (int b = 0; b <= a; ++b) d[size_t(a) * nn + b] = d[size_t(b) * nn + a] = f[size_t(a) * (a + 1) / 2 + b];
            }
            for (int sk = 0; sk < 2; ++sk) {
                if (!active(sk) && !active(2 + sk)) continue;
                // V(k, b, pq) = sum_a X_k(a, k) G_pq(a, b), then V(b, k, pq), then X_b^T V.
                const int mk = nused[size_t(sk)], cols = nn * np, cols2 = mk * np;
                dgemm_("T", "N", &mk, &cols, &n1, &unit, w[size_t(sk)].data(), &n1, fb.data(), &n1, &zero, v.data(), &mk);
                for (int e = 0; e < np; ++e)
                    for (int b = 0; b < nn; ++b)
                        for (int k = 0; k < mk; ++k)
                            vt[size_t(b) + size_t(nn) * (size_t(k) + size_t(mk) * e)] = v[size_t(k) + size_t(mk) * (size_t(b) + size_t(nn) * e)];
                for (int sb = 0; sb < 2; ++sb) {
                    const int c = 2 * sb + sk, mb = nused[size_t(sb)];
                    if (!active(c)) continue;
                    dgemm_("T", "N", &mb, &cols2, &n1, &unit, w[size_t(sb)].data(), &n1, vt.data(), &n1, &zero,
                           gc[size_t(c)].data() + p0 * size_t(mb) * mk, &mb);
                }
            }
        }
        Fresh gcl, fl;
        for (int c = 0; c < 4; ++c) {
            if (!active(c)) continue;
            std::vector<int> cols;
            for (int x = 0; x < ne_pairs; ++x)
                if (eclass(x) == c && live[size_t(x)]) cols.push_back(x);
            const int nc = int(cols.size()), rows = nused[size_t(c / 2)] * nused[size_t(c % 2)], k = int(nep);
            if (nc == 0) continue;
            gcl.resize(nep * size_t(nc)), fl.resize(size_t(rows) * nc);
            for (int j = 0; j < nc; ++j)
                std::copy_n(gam_e.begin() + std::ptrdiff_t(size_t(cols[size_t(j)]) * nep), nep, gcl.begin() + std::ptrdiff_t(size_t(j) * nep));
            dgemm_("N", "N", &rows, &nc, &k, &mone, gc[size_t(c)].data(), &rows, gcl.data(), &k, &zero, fl.data(), &rows);
            for (int j = 0; j < nc; ++j)
                std::copy_n(fl.begin() + std::ptrdiff_t(size_t(j) * rows), rows, fm.begin() + std::ptrdiff_t(fmat[size_t(cols[size_t(j)])]));
            release(gc[size_t(c)]);
        }
    } else {
        std::vector<double> field(nmp * size_t(ne_pairs));
        const double mone = -1.0, zero = 0.0;
        const int m = int(nmp), k = int(nep);
        if (m > 0 && ne_pairs > 0 && k > 0)
            dgemm_("N", "N", &m, &ne_pairs, &k, &mone, genp.data(), &m, gam_e.data(), &k, &zero, field.data(), &m);
        for (int c = 0; c < 4; ++c) fcls[size_t(c)].resize(nmp * size_t(ecount[size_t(c)]));
        for (int x = 0; x < ne_pairs; ++x)
            std::copy(field.begin() + x * nmp, field.begin() + (x + 1) * nmp, fcls[size_t(eclass(x))].begin() + xl[size_t(x)] * nmp);
    }
    release(gam_e), release(own);
    // H and S after the field is given back: they take its memory.
    r.h.assign(size_t(nd) * nd, 0.0), r.s.assign(size_t(nd) * nd, 0.0);
    std::vector<Prepared> pt;
    std::array<std::vector<double>, 4> gcls, een;
    std::vector<int> yl(static_cast<size_t>(block));
    // Element (i, j), i <= j, into the upper triangle.
    auto put = [&](int i, int j, int p0) {
        const int x = epair[size_t(ce.of[j]) * me + ce.of[i]];
        const int y = npair[size_t(cn.of[j]) * mp + cn.of[i]] - p0;
        const KindTerms& e = et[size_t(x)].t;
        const KindTerms& n = pt[size_t(y)].t;
        const int c = eclass(x);
        const double s = e.s * n.s;
        const size_t at = size_t(i) * nd + j;
        const double a = one ? fm[fmat[size_t(x)] + size_t(npos[size_t(nlist[size_t(y + p0)][0])]) +
                                  size_t(nused[size_t(c / 2)]) * npos[size_t(nlist[size_t(y + p0)][1])]]
                             : een[size_t(c)][size_t(yl[size_t(y)]) * ecount[size_t(c)] + xl[size_t(x)]];
        r.h[at] = s * ints.enuc + (e.e1 + e.e2) * n.s + (n.e1 + n.e2) * e.s + a;
        r.s[at] = s;
    };
    // One nucleus: S k and h k of each configuration's orbital k once (the sums in kind_prepare's
    // order), each pair's overlap and one-particle energy then bra . S k and bra . h k.
    std::vector<double> nocc, nsk, nhk;
    if (one) {
        nocc.resize(size_t(mp) * nn), nsk.resize(nocc.size()), nhk.resize(nocc.size());
        for (int c = 0; c < mp; ++c) {
            const std::vector<double> k = orbitals(cn.list[size_t(c)], false);
            std::copy_n(k.begin(), nn, nocc.begin() + std::ptrdiff_t(size_t(c) * nn));
            for (int p = 0; p < nn; ++p) {
                double mk = 0, hk = 0;
                for (int q = 0; q < nn; ++q) mk += ints.sn[size_t(p) * nn + q] * k[size_t(q)], hk += ints.hn[size_t(p) * nn + q] * k[size_t(q)];
                nsk[size_t(c) * nn + p] = mk, nhk[size_t(c) * nn + p] = hk;
            }
        }
    }
    bool mirrored = false;  // both triangles filled
    for (int p0 = 0; p0 < np_pairs; p0 += block) {
        const int m = std::min(block, np_pairs - p0);
        pt.assign(size_t(m), Prepared{});
        for (int y = 0; y < m; ++y) {
            const auto& pr = nlist[size_t(p0 + y)];
            if (one) {
                const double* b = nocc.data() + size_t(pr[0]) * nn;
                const double *sk = nsk.data() + size_t(pr[1]) * nn, *hk = nhk.data() + size_t(pr[1]) * nn;
                double sv = 0, e1 = 0;
                for (int p = 0; p < nn; ++p) sv += b[p] * sk[p], e1 += b[p] * hk[p];
                pt[size_t(y)].t.s = sv, pt[size_t(y)].t.e1 = e1;
                continue;
            }
            const auto bra = orbitals(cn.list[size_t(pr[0])], false), ket = orbitals(cn.list[size_t(pr[1])], false);
            // One nucleus reads its attraction from fm: the transition matrix is not needed.
            pt[size_t(y)] = kind_prepare(bra.data(), ket.data(), nn, sets.nq, 1, ints.sn.data(), ints.hn.data(),
                                         !ints.gnn.empty(), nullptr, !one);
        }
        if (!ints.gnn.empty()) contract_all(pt, ints.gnn.data(), nn);
        for (int y = 0; y < m; ++y) r.spf[size_t(nlist[size_t(p0 + y)][0]) * mp + nlist[size_t(p0 + y)][1]] = pt[size_t(y)].t.s;
        if (!one) {
            std::array<int, 4> ncount{};
            for (int y = 0; y < m; ++y) yl[size_t(y)] = ncount[size_t(nclass(p0 + y))]++;
            for (int c = 0; c < 4; ++c) gcls[size_t(c)].assign(nmp * size_t(ncount[size_t(c)]), 0.0);
            for (int y = 0; y < m; ++y) fold(pt[size_t(y)].t.gam.data(), nn, gcls[size_t(nclass(p0 + y))].data() + yl[size_t(y)] * nmp);
            // een(x, y) = field_x . gam_n,y within each class.
            for (int c = 0; c < 4; ++c) {
                const int ne_c = ecount[size_t(c)], np_c = ncount[size_t(c)], k = int(nmp);
                een[size_t(c)].assign(size_t(ne_c) * np_c, 0.0);
                const double unit = 1.0, zero = 0.0;
                if (k > 0 && ne_c > 0 && np_c > 0)
                    dgemm_("T", "N", &ne_c, &np_c, &k, &unit, fcls[size_t(c)].data(), &k, gcls[size_t(c)].data(), &k, &zero,
                           een[size_t(c)].data(), &ne_c);
            }
        }
        if (one && dp.empty()) {
            // put's sums from compact per-pair tables: for ket i, the pair of each bra
            // configuration of either kind is looked up once.
            std::vector<double> xs(static_cast<size_t>(ne_pairs)), xe(xs.size()), ys(static_cast<size_t>(m)), ye(ys.size());
            std::vector<size_t> yo(ys.size());
            for (int x = 0; x < ne_pairs; ++x) xs[size_t(x)] = et[size_t(x)].t.s, xe[size_t(x)] = et[size_t(x)].t.e1 + et[size_t(x)].t.e2;
            for (int y = 0; y < m; ++y) {
                const auto& pr = nlist[size_t(p0 + y)];
                ys[size_t(y)] = pt[size_t(y)].t.s, ye[size_t(y)] = pt[size_t(y)].t.e1 + pt[size_t(y)].t.e2;
                yo[size_t(y)] = size_t(npos[size_t(pr[0])]) + size_t(nused[size_t(cn.list[size_t(pr[0])][0])]) * npos[size_t(pr[1])];
            }
            // Per ket i, each bra configuration's entries of those tables. Each element goes to
            // its mirror place too: the next ket's row writes the same cache lines of the columns.
            std::vector<double> bxs(static_cast<size_t>(me)), bxe(bxs.size()), bys(static_cast<size_t>(mp)), bye(bys.size());
            std::vector<size_t> bxf(bxs.size()), byo(bys.size());
            double *h = r.h.data(), *sm = r.s.data();
            for (int i = 0; i < nd; ++i) {
                for (int b = 0; b < me; ++b) {
                    const int x = epair[size_t(b) * me + ce.of[size_t(i)]];
                    if (x < 0) continue;  // no pair of this ket with that bra
                    bxs[size_t(b)] = xs[size_t(x)], bxe[size_t(b)] = xe[size_t(x)], bxf[size_t(b)] = fmat[size_t(x)];
                }
                for (int b = 0; b < mp; ++b) {
                    const int y = npair[size_t(b) * mp + cn.of[size_t(i)]] - p0;
                    if (y < 0) continue;
                    bys[size_t(b)] = ys[size_t(y)], bye[size_t(b)] = ye[size_t(y)], byo[size_t(b)] = yo[size_t(y)];
                }
                double *hr = h + size_t(i) * nd, *sr = sm + size_t(i) * nd;
                for (int j = i; j < nd; ++j) {
                    const int b = ce.of[size_t(j)], c = cn.of[size_t(j)];
                    const double es = bxs[size_t(b)], ns = bys[size_t(c)], sv = es * ns;
                    const double v = sv * ints.enuc + bxe[size_t(b)] * ns + bye[size_t(c)] * es + fm[bxf[size_t(b)] + byo[size_t(c)]];
                    hr[j] = v, sr[j] = sv;
                    h[size_t(j) * nd + i] = v, sm[size_t(j) * nd + i] = sv;
                }
            }
            mirrored = true;
        } else if (dp.empty()) {
            for (int i = 0; i < nd; ++i)
                for (int j = i; j < nd; ++j) put(i, j, p0);
        } else {
            for (size_t q = start[size_t(p0)]; q < start[size_t(p0 + m)]; ++q) put(dp[q][0], dp[q][1], p0);
        }
    }
    // The lower triangle from the upper one, a tile at a time.
    constexpr int kTile = 64;
    for (std::vector<double>* v : {&r.h, &r.s}) {
        if (mirrored) break;
        double* a = v->data();
        for (int i0 = 0; i0 < nd; i0 += kTile)
            for (int j0 = i0; j0 < nd; j0 += kTile)
                for (int i = i0; i < std::min(nd, i0 + kTile); ++i)
                    for (int j = std::max(j0, i + 1); j < std::min(nd, j0 + kTile); ++j) a[size_t(j) * nd + i] = a[size_t(i) * nd + j];
    }
    return r;
}

namespace detail {

bool few_below_by_blocks(const std::vector<double>& a, int m, const std::vector<double>& d, const std::vector<int>& ord,
                         int np, double sigma, int k) {
    if (np <= k || np >= m) return false;
    std::vector<double> rs(static_cast<size_t>(m));  // 1 / sqrt(D) over Q, zero over P
    for (int i = 0; i < m; ++i) {
        const double x = d[size_t(i)] - sigma;
        if (!(x > 0)) rs[size_t(i)] = -1;
        else rs[size_t(i)] = 1.0 / std::sqrt(x);
    }
    for (int c = 0; c < np; ++c) rs[size_t(ord[size_t(c)])] = 0;
    for (int i = 0; i < m; ++i)
        if (rs[size_t(i)] < 0) return false;  // a row of Q at or below sigma
    // The row sums from the upper triangle, each element for its row and its column.
    std::vector<double> sum(static_cast<size_t>(m), 0.0);
    for (int c = 0; c < m; ++c) {
        const double* col = a.data() + size_t(c) * m;
        const double rc = rs[size_t(c)];
        double t = 0;
        for (int r = 0; r < c; ++r) {
            const double x = std::fabs(col[r]);
            t += x * rs[size_t(r)];
            sum[size_t(r)] += x * rc;
        }
        sum[size_t(c)] += t;
    }
    double rho = 0;
    for (int i = 0; i < m; ++i) rho = std::max(rho, sum[size_t(i)] * rs[size_t(i)]);
    rho *= 1 + 1.0e-10;  // the sums' rounding
    if (!(rho < 1)) return false;
    // T = A_PP - G^T G / (1 - rho), G = D^-1/2 A_QP (rows of P zero).
    std::vector<double> g(size_t(m) * np), t(size_t(np) * np);
    auto at = [&](int r, int c) { return r <= c ? a[size_t(c) * m + r] : a[size_t(r) * m + c]; };
    for (int c = 0; c < np; ++c) {
        const int oc = ord[size_t(c)];
        for (int j = 0; j < m; ++j) g[size_t(c) * m + j] = at(j, oc) * rs[size_t(j)];
        for (int r = 0; r < np; ++r) t[size_t(c) * np + r] = at(ord[size_t(r)], oc);
        t[size_t(c) * np + c] -= sigma;
    }
    const double f = -1.0 / (1 - rho), one = 1.0;
    dsyrk_("L", "T", &np, &m, &f, g.data(), &m, &one, t.data(), &np);
    std::vector<double> ev(static_cast<size_t>(np));
    int info = 0, lwork = -1;
    double q = 0;
    dsyev_("N", "L", &np, t.data(), &np, ev.data(), &q, &lwork, &info);
    lwork = int(q) + 1;
    std::vector<double> work(static_cast<size_t>(lwork));
    dsyev_("N", "L", &np, t.data(), &np, ev.data(), work.data(), &lwork, &info);
    if (info != 0) return false;
    // Above zero by more than the eigenvalues' rounding.
    const double tol = 1.0e-12 * (1 + std::max(std::fabs(ev[0]), std::fabs(ev[size_t(np - 1)])));
    return ev[size_t(k)] > tol;
}

}  // namespace detail

namespace {

// The lower triangle of the square a of order n made a copy of its upper one, a tile at a time.
void mirror_upper(std::vector<double>& a, int n) {
    constexpr int kTile = 32;
    for (int c0 = 0; c0 < n; c0 += kTile)
        for (int r0 = c0; r0 < n; r0 += kTile)
            for (int c = c0; c < std::min(n, c0 + kTile); ++c)
                for (int r = std::max(r0, c + 1); r < std::min(n, r0 + kTile); ++r) a[size_t(c) * n + r] = a[size_t(r) * n + c];
}

// The lowest k roots of a symmetric m x m matrix (its upper triangle read) by block Davidson
// iterations from the eigenvectors of the block of the lowest diagonal elements, the residuals
// preconditioned by the diagonal. Each iteration reads the matrix once instead of the
// tridiagonal reduction's m^3 work. False, with the upper triangle of a as it was, when it does
// not converge or a lower root was missed: then the caller takes the dense route.
bool lowest_roots_iterative(std::vector<double>& a, int m, int k, std::vector<double>& e, std::vector<double>& z) {
    const double one = 1.0, zero = 0.0;
    const int inc = 1;
    const int nstart = std::min(m, std::max(4 * k, 48)), maxv = std::min(m, std::max(8 * k, 64));
    std::vector<double> d(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) d[size_t(i)] = a[size_t(i) * m + i];
    std::vector<int> ord(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) ord[size_t(i)] = i;
    std::stable_sort(ord.begin(), ord.end(), [&](int x, int y) { return d[size_t(x)] < d[size_t(y)]; });
    // v: orthonormal columns; w = a v.
    std::vector<double> v(size_t(m) * maxv, 0.0), w(size_t(m) * maxv, 0.0);
    int nv = 0;
    {
        std::vector<double> sub(size_t(nstart) * nstart), se, sz;
        for (int j = 0; j < nstart; ++j)
            for (int i = 0; i <= j; ++i) {
                const int r = std::min(ord[size_t(i)], ord[size_t(j)]), c = std::max(ord[size_t(i)], ord[size_t(j)]);
                sub[size_t(j) * nstart + i] = sub[size_t(i) * nstart + j] = a[size_t(c) * m + r];
            }
        std::vector<double> ev(static_cast<size_t>(nstart));
        int info = 0, lwork = -1;
        double q = 0;
        dsyev_("V", "U", &nstart, sub.data(), &nstart, ev.data(), &q, &lwork, &info);
        lwork = int(q) + 1;
        std::vector<double> work(static_cast<size_t>(lwork));
        dsyev_("V", "U", &nstart, sub.data(), &nstart, ev.data(), work.data(), &lwork, &info);
        if (info != 0) return false;
        nv = std::min(nstart, 4 * k);
        for (int c = 0; c < nv; ++c)
            for (int i = 0; i < nstart; ++i) v[size_t(c) * m + ord[size_t(i)]] = sub[size_t(c) * nstart + i];
    }
    // The start vectors live on the nstart chosen rows: their products from those columns of a
    // (rows above the diagonal from the column, below it from the row).
    {
        std::vector<double> cols(size_t(m) * nstart), sv(size_t(nstart) * nv);
        for (int i = 0; i < nstart; ++i) {
            const int c = ord[size_t(i)];
            double* dst = cols.data() + size_t(i) * m;
            std::copy_n(a.begin() + std::ptrdiff_t(size_t(c) * m), c + 1, dst);
            for (int r = c + 1; r < m; ++r) dst[r] = a[size_t(r) * m + c];
        }
        for (int c = 0; c < nv; ++c)
            for (int i = 0; i < nstart; ++i) sv[size_t(c) * nstart + i] = v[size_t(c) * m + ord[size_t(i)]];
        dgemm_("N", "N", &m, &nv, &nstart, &one, cols.data(), &m, sv.data(), &nstart, &zero, w.data(), &m);
    }
    int done = nv;  // columns of v whose products are in w
    std::vector<double> g, theta, x(size_t(m) * k), r(size_t(m) * k);
    // V^T A V, the columns of the first have vectors kept from the passes that added them (its
    // upper triangle is what the eigensolver reads).
    std::vector<double> proj(size_t(maxv) * maxv);
    int have = 0;
    constexpr double kTol = 1.0e-12;
    for (int it = 0; it < 200; ++it) {
        const int add = nv - done;
        if (add > 0)
            for (int c = done; c < nv; ++c)
                dsymv_("U", &m, &one, a.data(), &m, v.data() + size_t(c) * m, &inc, &zero, w.data() + size_t(c) * m, &inc);
        done = nv;
        // Rayleigh-Ritz in the subspace.
        if (const int nw = nv - have; nw > 0)
            dgemm_("T", "N", &nv, &nw, &m, &one, v.data(), &m, w.data() + size_t(have) * m, &m, &zero,
                   proj.data() + size_t(have) * maxv, &maxv);
        have = nv;
        g.assign(size_t(nv) * nv, 0.0);
        for (int j = 0; j < nv; ++j) std::copy_n(proj.begin() + std::ptrdiff_t(size_t(j) * maxv), j + 1, g.begin() + std::ptrdiff_t(size_t(j) * nv));
        theta.assign(size_t(nv), 0.0);
        {
            int info = 0, lwork = -1;
            double q = 0;
            dsyev_("V", "U", &nv, g.data(), &nv, theta.data(), &q, &lwork, &info);
            lwork = int(q) + 1;
            std::vector<double> work(static_cast<size_t>(lwork));
            dsyev_("V", "U", &nv, g.data(), &nv, theta.data(), work.data(), &lwork, &info);
            if (info != 0) return false;
        }
        const int kk = std::min(k, nv);
        dgemm_("N", "N", &m, &kk, &nv, &one, v.data(), &m, g.data(), &nv, &zero, x.data(), &m);
        dgemm_("N", "N", &m, &kk, &nv, &one, w.data(), &m, g.data(), &nv, &zero, r.data(), &m);
        std::vector<int> open;
        for (int c = 0; c < kk; ++c) {
            double nr = 0;
            for (int i = 0; i < m; ++i) {
                double& ri = r[size_t(c) * m + i];
                ri -= theta[size_t(c)] * x[size_t(c) * m + i];
                nr += ri * ri;
            }
            if (std::sqrt(nr) > kTol * std::max(1.0, std::fabs(theta[size_t(c)]))) open.push_back(c);
        }
        if (open.empty() && kk == k) break;
        if (it == 199) return false;
        // Collapse to the Ritz vectors when the new directions would not fit.
        if (nv + int(open.size()) > maxv) {
            const int keep = std::min(nv, 2 * k);
            std::vector<double> nvv(size_t(m) * keep), nww(size_t(m) * keep);
            dgemm_("N", "N", &m, &keep, &nv, &one, v.data(), &m, g.data(), &nv, &zero, nvv.data(), &m);
            dgemm_("N", "N", &m, &keep, &nv, &one, w.data(), &m, g.data(), &nv, &zero, nww.data(), &m);
            std::copy(nvv.begin(), nvv.end(), v.begin());
            std::copy(nww.begin(), nww.end(), w.begin());
            nv = done = keep, have = 0;
        }
        for (int c : open) {
            double* t = v.data() + size_t(nv) * m;
            for (int i = 0; i < m; ++i) {
                double den = theta[size_t(c)] - d[size_t(i)];
                if (std::fabs(den) < 1.0e-8) den = den < 0 ? -1.0e-8 : 1.0e-8;
                t[i] = r[size_t(c) * m + i] / den;
            }
            // Twice against the subspace, then normalised; a direction it already holds is left out.
            double n0 = 0;
            for (int i = 0; i < m; ++i) n0 += t[i] * t[i];
            n0 = std::sqrt(n0);
            for (int pass = 0; pass < 2; ++pass) {
                std::vector<double> ov(static_cast<size_t>(nv));
                dgemv_("T", &m, &nv, &one, v.data(), &m, t, &inc, &zero, ov.data(), &inc);
                const double mone = -1.0;
                dgemv_("N", &m, &nv, &mone, v.data(), &m, ov.data(), &inc, &one, t, &inc);
            }
            double n1 = 0;
            for (int i = 0; i < m; ++i) n1 += t[i] * t[i];
            n1 = std::sqrt(n1);
            if (!(n1 > 1.0e-6 * n0) || n1 == 0) continue;
            for (int i = 0; i < m; ++i) t[i] /= n1;
            ++nv;
        }
        if (nv == done) return false;  // no new direction: stalled
    }
    // No lower root missed, with sigma just above the k-th root: the bound on the start block's
    // rows shows it in some m^2 work; where that says nothing, a - sigma + gamma X X^T (X the k
    // vectors found, gamma lifting their roots above sigma) is positive definite. That is formed
    // and factorised in the lower triangle (made a copy of the upper one first); the upper one
    // and the diagonal, restored after, stay as they were for the dense route.
    if (const double sigma = theta[size_t(k - 1)] + 1.0e-8 * std::max(1.0, std::fabs(theta[size_t(k - 1)]));
        !detail::few_below_by_blocks(a, m, d, ord, nstart, sigma, k)) {
        const double gamma = sigma - theta[0] + 1.0;
        mirror_upper(a, m);
        for (int j = 0; j < m; ++j) a[size_t(j) * m + j] = d[size_t(j)] - sigma;
        dsyrk_("L", "N", &m, &k, &gamma, x.data(), &m, &one, a.data(), &m);
        int info = 0;
        dpotrf_("L", &m, a.data(), &m, &info);
        for (int j = 0; j < m; ++j) a[size_t(j) * m + j] = d[size_t(j)];
        if (info != 0) return false;
    }
    e.assign(theta.begin(), theta.begin() + k);
    z.assign(x.begin(), x.begin() + size_t(m) * k);
    // The sign of each vector: its largest component positive.
    for (int c = 0; c < k; ++c) {
        double* zc = z.data() + size_t(c) * m;
        int big = 0;
        for (int i = 1; i < m; ++i)
            if (std::fabs(zc[i]) > std::fabs(zc[big])) big = i;
        if (zc[big] < 0)
            for (int i = 0; i < m; ++i) zc[i] = -zc[i];
    }
    return true;
}

// The lowest k roots of a symmetric m x m matrix a (destroyed), ascending, into e; their vectors
// into z (m x found). Returns the number found.
int lowest_roots(std::vector<double>& a, int m, int k, std::vector<double>& e, std::vector<double>& z) {
    // A few roots of a large matrix: the iterations cost a fraction of the tridiagonal reduction.
    if (m >= 256 && 16 * k <= m && lowest_roots_iterative(a, m, k, e, z)) return k;
    int info = 0, lwork = -1, liwork = -1, iq = 0, found = 0;
    const int il = 1, iu = std::min(k, m);
    const double vl = 0, vu = 0, abstol = 0;
    std::vector<double> w(static_cast<size_t>(m));
    std::vector<int> isuppz(size_t(2) * k);
    z.assign(size_t(m) * k, 0.0);
    double q = 0;
    dsyevr_("V", "I", "U", &m, a.data(), &m, &vl, &vu, &il, &iu, &abstol, &found, w.data(), z.data(), &m,
            isuppz.data(), &q, &lwork, &iq, &liwork, &info);
    lwork = int(q) + 1, liwork = iq + 1;
    std::vector<double> work(static_cast<size_t>(lwork));
    std::vector<int> iwork(static_cast<size_t>(liwork));
    dsyevr_("V", "I", "U", &m, a.data(), &m, &vl, &vu, &il, &iu, &abstol, &found, w.data(), z.data(), &m,
            isuppz.data(), work.data(), &lwork, iwork.data(), &liwork, &info);
    e.assign(w.begin(), w.begin() + found);
    z.resize(size_t(m) * found);
    return found;
}

std::vector<double> transposed(const std::vector<double>& x, int m, int n) {
    std::vector<double> t(x.size());
    constexpr int kTile = 32;
    for (int j0 = 0; j0 < n; j0 += kTile)
        for (int i0 = 0; i0 < m; i0 += kTile)
            for (int j = j0; j < std::min(n, j0 + kTile); ++j)
                for (int i = i0; i < std::min(m, i0 + kTile); ++i) t[size_t(i) * n + j] = x[size_t(j) * m + i];
    return t;
}

// A x B (Kronecker; row index e nb + p for A's e and B's p).
struct Kron {
    std::vector<double> a, b;
    int na = 0, nb = 0;
};

// x = (A x B) x, or its transpose, for ncol contiguous columns: B X_j A^T on each column viewed
// as an nb x na matrix.
void kron_apply(const Kron& k, bool trans, std::vector<double>& x, int ncol) {
    if (ncol == 0) return;
    const int w = k.na * ncol, na = k.na, nb = k.nb;
    const std::vector<double> y = mul(k.b.data(), x.data(), nb, nb, w, trans);
    const double one = 1.0, zero = 0.0;
    for (int j = 0; j < ncol; ++j)
        dgemm_("N", trans ? "N" : "T", &nb, &na, &na, &one, y.data() + size_t(j) * na * nb, &nb, k.a.data(), &na,
               &zero, x.data() + size_t(j) * na * nb, &nb);
}

// The pairs of indices of x[p + np (e + ne (p' + np e'))] exchanged: y[e + ne (p + np (e' + ne p'))].
void swap_pairs(const double* x, int np, int ne, double* y) {
    const size_t a = size_t(np), b = size_t(ne), ab = a * b;
    for (size_t e2 = 0; e2 < b; ++e2)
        for (size_t p2 = 0; p2 < a; ++p2) {
            const double* src = x + ab * (p2 + a * e2);
            double* dst = y + ab * (e2 + b * p2);
            for (size_t e = 0; e < b; ++e)
                for (size_t p = 0; p < a; ++p) dst[e + b * p] = src[p + a * e];
        }
}

// op(L) X op(R)^T for square X of order m = na nb (op: transpose when trans), in place in x, y
// (m^2 words) the scratch. X as the tensor X[p, e, p', e'] (p fastest): the factors acting on p
// and e' are whole products over the matrix as it lies, and those on e and p' after the index
// pairs are exchanged, which puts e first and p' last; then back.
void sandwich(const Kron& l, double* x, const Kron& r, bool trans, int m, double* y) {
    const int na = l.na, nb = l.nb, wb = m * m / nb, wa = m * m / na;
    const double one = 1.0, zero = 0.0;
    const char* t = trans ? "T" : "N";
    const char* rt = trans ? "N" : "T";  // X op(R)^T: the right factors enter transposed
    dgemm_(t, "N", &nb, &wb, &nb, &one, l.b.data(), &nb, x, &nb, &zero, y, &nb);
    dgemm_("N", rt, &wa, &na, &na, &one, y, &wa, r.a.data(), &na, &zero, x, &wa);
    swap_pairs(x, nb, na, y);
    dgemm_(t, "N", &na, &wa, &na, &one, l.a.data(), &na, y, &na, &zero, x, &na);
    dgemm_("N", rt, &wb, &nb, &nb, &one, x, &wb, r.b.data(), &nb, &zero, y, &wb);
    swap_pairs(y, na, nb, x);
}

// Left and right singular vectors and values of a square matrix of order m.
void svd_square(std::vector<double> a, int m, std::vector<double>& u, std::vector<double>& sv, std::vector<double>& v) {
    u.assign(size_t(m) * m, 0.0), sv.assign(size_t(m), 0.0);
    std::vector<double> vt(size_t(m) * m);
    int info = 0, lwork = -1;
    double q = 0;
    dgesvd_("A", "A", &m, &m, a.data(), &m, sv.data(), u.data(), &m, vt.data(), &m, &q, &lwork, &info);
    lwork = int(q) + 1;
    std::vector<double> work(static_cast<size_t>(lwork));
    dgesvd_("A", "A", &m, &m, a.data(), &m, sv.data(), u.data(), &m, vt.data(), &m, work.data(), &lwork, &info);
    v = transposed(vt, m, m);
}

}  // namespace

std::optional<Solution> solve_factored(const std::vector<double>& h, const std::vector<double>& s, int n, int nroots,
                                       const Factors& f, std::vector<double>* spare) {
    const int nxe = f.nxe, nxp = f.nxp, nb = nxe * nxp;
    const size_t nsq = size_t(n) * n;
    if (nb <= 0 || n != 2 * nb || h.size() != nsq || s.size() != nsq || !f.m || f.m->nd != n) return std::nullopt;
    // Element (row: side si, block bi; column: side sj, block bj) of a square matrix in
    // make_space's order (determinant 2 b + side) is at (2 bj + sj) n + 2 bi + si.
    Kron u, v;
    u.na = v.na = nxe, u.nb = v.nb = nxp;
    std::vector<double> c(size_t(nxe) * nxe), d(size_t(nxp) * nxp), sc, sd;
    for (int e2 = 0; e2 < nxe; ++e2)
        for (int e1 = 0; e1 < nxe; ++e1) c[size_t(e2) * nxe + e1] = f.m->se(2 * e1 * nxp, 2 * e2 * nxp + 1);
    for (int p2 = 0; p2 < nxp; ++p2)
        for (int p1 = 0; p1 < nxp; ++p1) d[size_t(p2) * nxp + p1] = f.m->sp(2 * p1, 2 * p2 + 1);
    // Each side's block the unit matrix and the cross block C x D, column by column (bj).
    for (int bj = 0; bj < nb; ++bj) {
        const double *s0 = s.data() + size_t(2 * bj) * n, *s1 = s0 + n;  // the columns (L, bj), (R, bj)
        for (int bi = 0; bi <= bj; ++bi) {
            const double one = bi == bj ? 1.0 : 0.0;
            if (std::fabs(s0[2 * bi] - one) > kFactorTol || std::fabs(s1[2 * bi + 1] - one) > kFactorTol) return std::nullopt;
        }
        const double *cb = c.data() + size_t(bj / nxp) * nxe, *db = d.data() + size_t(bj % nxp) * nxp;
        for (int e1 = 0; e1 < nxe; ++e1)
            for (int p1 = 0; p1 < nxp; ++p1)
                if (std::fabs(s1[2 * (e1 * nxp + p1)] - cb[e1] * db[p1]) > kFactorTol) return std::nullopt;
    }
    // C = Uc sc Vc^T and D = Ud sd Vd^T make the cross block (Uc x Ud)(sc x sd)(Vc x Vd)^T: with
    // Q = diag(U, V), Q^T S Q splits into 2 x 2 blocks [1 s_b; s_b 1], and so does S^(-1/2).
    svd_square(c, nxe, u.a, sc, v.a);
    svd_square(d, nxp, u.b, sd, v.b);
    std::vector<double> al(static_cast<size_t>(nb)), be(static_cast<size_t>(nb));
    for (int b = 0; b < nb; ++b) {
        const double sg = sc[size_t(b / nxp)] * sd[size_t(b % nxp)];
        if (1.0 - sg <= kOverlapDrop) return std::nullopt;
        const double fp = 1.0 / std::sqrt(1.0 + sg), fm = 1.0 / std::sqrt(1.0 - sg);
        al[size_t(b)] = 0.5 * (fp + fm), be[size_t(b)] = 0.5 * (fp - fm);
    }
    // LL, LR, RL, RR; RL is the transpose of LR. Each column of H read once. The four blocks
    // lie in one buffer of H's size, which then holds the orthogonalised H: its pages are
    // already in use.
    const size_t nb2 = size_t(nb) * nb;
    std::vector<double> hbuf(nsq);
    Fresh scratch(nb2);
    double* hb[4] = {hbuf.data(), hbuf.data() + nb2, hbuf.data() + 2 * nb2, hbuf.data() + 3 * nb2};
    for (int sj = 0; sj < 2; ++sj)
        for (int bj = 0; bj < nb; ++bj) {
            const double* col = h.data() + size_t(2 * bj + sj) * n;
            double* x0 = hb[sj] + size_t(bj) * nb;
            for (int bi = 0; bi < nb; ++bi) x0[bi] = col[2 * bi];
            if (sj == 1) {
                double* x1 = hb[3] + size_t(bj) * nb;
                for (int bi = 0; bi < nb; ++bi) x1[bi] = col[2 * bi + 1];
            }
        }
    const Kron* q[2] = {&u, &v};
    sandwich(u, hb[0], u, true, nb, scratch.data());
    sandwich(u, hb[1], v, true, nb, scratch.data());
    {
        constexpr int kTile = 32;
        for (int j0 = 0; j0 < nb; j0 += kTile)
            for (int i0 = 0; i0 < nb; i0 += kTile)
                for (int j = j0; j < std::min(nb, j0 + kTile); ++j)
                    for (int i = i0; i < std::min(nb, i0 + kTile); ++i) hb[2][size_t(i) * nb + j] = hb[1][size_t(j) * nb + i];
    }
    sandwich(v, hb[3], v, true, nb, scratch.data());
    // M = F (Q^T H Q) F, F = [al be; be al] per block; rows and columns L first, then R.
    // Row factors F(si, a) come from al or be by block; the four terms in a fixed order.
    // Every element is written below but those of the right-left block, under the diagonal,
    // which nothing reads (the roots read the upper triangle); S (read by now) may lend its pages.
    std::vector<double> mm;
    if (spare && spare->capacity() >= nsq) mm = std::move(*spare), spare->clear();
    mm.resize(nsq);
    for (int sj = 0; sj < 2; ++sj)
        for (int bj = 0; bj < nb; ++bj) {
            const double g0 = sj == 0 ? al[size_t(bj)] : be[size_t(bj)], g1 = sj == 1 ? al[size_t(bj)] : be[size_t(bj)];
            const double* h0 = hb[0] + size_t(bj) * nb;
            const double* h1 = hb[1] + size_t(bj) * nb;
            const double* h2 = hb[2] + size_t(bj) * nb;
            const double* h3 = hb[3] + size_t(bj) * nb;
            for (int si = 0; si <= sj; ++si) {
                const double* f0 = si == 0 ? al.data() : be.data();
                const double* f1 = si == 1 ? al.data() : be.data();
                double* o = mm.data() + size_t(sj * nb + bj) * n + size_t(si) * nb;
                for (int bi = 0; bi < nb; ++bi) {
                    double t = 0;
                    t += f0[bi] * g0 * h0[bi];
                    t += f0[bi] * g1 * h1[bi];
                    t += f1[bi] * g0 * h2[bi];
                    t += f1[bi] * g1 * h3[bi];
                    o[bi] = t;
                }
            }
        }
    Solution sol;
    sol.kept = n, sol.dropped = 0;
    // X_s H X_s = Q M Q^T, back in determinant order; symmetric, so the right-left block is the
    // transpose of the left-right one.
    // Every element is written below.
    sol.hortho = std::move(hbuf);
    Fresh x(nb2);
    for (int si = 0; si < 2; ++si)
        for (int sj = si; sj < 2; ++sj) {
            for (int bj = 0; bj < nb; ++bj)
                std::copy_n(mm.begin() + size_t(sj * nb + bj) * n + si * nb, nb, x.begin() + size_t(bj) * nb);
            sandwich(*q[si], x.data(), *q[sj], false, nb, scratch.data());
            for (int bj = 0; bj < nb; ++bj)
                for (int bi = 0; bi < nb; ++bi) sol.hortho[size_t(2 * bj + sj) * n + 2 * bi + si] = x[size_t(bj) * nb + bi];
            // The mirror block a tile at a time (down a column of it is across the rows of x);
            // in a diagonal block the lower triangle, which then mirrors the upper one.
            constexpr int kTile = 32;
            for (int b0 = 0; b0 < nb; b0 += kTile)
                for (int c0 = 0; c0 < nb; c0 += kTile)
                    for (int bi = b0; bi < std::min(nb, b0 + kTile); ++bi)
                        for (int bj = si == sj ? std::max(c0, bi + 1) : c0; bj < std::min(nb, c0 + kTile); ++bj)
                            sol.hortho[size_t(2 * bi + si) * n + 2 * bj + sj] = x[size_t(bj) * nb + bi];
        }
    std::vector<double> z;
    const int k = std::clamp(nroots, 1, n);
    const int found = lowest_roots(mm, n, k, sol.e, z);
    // Printed vectors Q z; determinant coefficients X_s (Q z) = Q F z.
    sol.c.assign(size_t(n) * found, 0.0), sol.cdet = sol.c;
    for (int side = 0; side < 2; ++side) {
        std::vector<double> zc(size_t(nb) * found), zd(size_t(nb) * found);
        for (int r = 0; r < found; ++r)
            for (int b = 0; b < nb; ++b) {
                const double zl = z[size_t(r) * n + b], zr = z[size_t(r) * n + nb + b];
                zc[size_t(r) * nb + b] = side == 0 ? zl : zr;
                zd[size_t(r) * nb + b] = side == 0 ? al[size_t(b)] * zl + be[size_t(b)] * zr
                                                   : be[size_t(b)] * zl + al[size_t(b)] * zr;
            }
        kron_apply(*q[side], false, zc, found);
        kron_apply(*q[side], false, zd, found);
        for (int r = 0; r < found; ++r)
            for (int b = 0; b < nb; ++b) {
                sol.c[size_t(r) * n + 2 * b + side] = zc[size_t(r) * nb + b];
                sol.cdet[size_t(r) * n + 2 * b + side] = zd[size_t(r) * nb + b];
            }
    }
    return sol;
}

Solution solve(const std::vector<double>& h, const std::vector<double>& s, int n, int nroots, const Factors* f,
               std::vector<double>* spare) {
    if (f)
        if (std::optional<Solution> q = solve_factored(h, s, n, nroots, *f, spare)) return std::move(*q);
    Solution sol;
    std::vector<double> u(size_t(n) * n), sv(static_cast<size_t>(n));
    {
        u = s;
        int info = 0, lwork = -1, iq = 0, liwork = -1;
        double q = 0;
        dsyevd_("V", "U", &n, u.data(), &n, sv.data(), &q, &lwork, &iq, &liwork, &info);
        lwork = int(q) + 1, liwork = iq + 1;
        std::vector<double> work(static_cast<size_t>(lwork));
        std::vector<int> iwork(static_cast<size_t>(liwork));
        dsyevd_("V", "U", &n, u.data(), &n, sv.data(), work.data(), &lwork, iwork.data(), &liwork, &info);
    }
    std::vector<int> keep;
    for (int k = 0; k < n; ++k)
        if (sv[size_t(k)] > kOverlapDrop) keep.push_back(k);
    sol.dropped = n - int(keep.size());
    const int m = int(keep.size());
    sol.kept = m;
    // The lowest roots of a symmetric m x m matrix a (destroyed): into sol.e, vectors into z.
    const int k = std::clamp(nroots, 1, std::max(m, 1));
    auto lowest = [&](std::vector<double>& a, std::vector<double>& z) { return lowest_roots(a, m, k, sol.e, z); };
    const double one = 1.0, zero = 0.0;
    if (m == n) {
        // Nothing dropped: with X_s = U s^(-1/2) U^T the orthogonalised Hamiltonian X_s H X_s has
        // the printed vectors (S^(1/2) cdet) as its own eigenvectors, and cdet = X_s c.
        std::vector<double> y(u), xs(size_t(n) * n), hxs(size_t(n) * n);
        for (int c = 0; c < n; ++c) {
            const double r = std::pow(sv[size_t(c)], -0.25);
            for (int i = 0; i < n; ++i) y[size_t(c) * n + i] *= r;
        }
        dsyrk_("U", "N", &n, &n, &one, y.data(), &n, &zero, xs.data(), &n);
        for (int c = 0; c < n; ++c)
            for (int i = c + 1; i < n; ++i) xs[size_t(c) * n + i] = xs[size_t(i) * n + c];
        dsymm_("L", "U", &n, &n, &one, h.data(), &n, xs.data(), &n, &zero, hxs.data(), &n);
        sol.hortho = mul(xs.data(), hxs.data(), n, n, n);
        mirror_upper(sol.hortho, n);
        std::vector<double> a(sol.hortho), z;
        const int found = lowest(a, z);
        sol.c = z;
        sol.cdet = mul(xs.data(), z.data(), n, n, found);
        return sol;
    }
    // Canonical orthogonalisation over the kept combinations: X = U_k s_k^(-1/2).
    std::vector<double> uk(size_t(n) * m), x(size_t(n) * m);
    for (int c = 0; c < m; ++c) {
        const double r = 1.0 / std::sqrt(sv[size_t(keep[size_t(c)])]);
        for (int i = 0; i < n; ++i) {
            uk[size_t(c) * n + i] = u[size_t(keep[size_t(c)]) * n + i];
            x[size_t(c) * n + i] = uk[size_t(c) * n + i] * r;
        }
    }
    const std::vector<double> hx = mul(h.data(), x.data(), n, n, m);
    std::vector<double> hc = mul(x.data(), hx.data(), m, n, m, true);
    // The symmetrically orthogonalised Hamiltonian X_s H X_s, X_s = U_k s_k^(-1/2) U_k^T, is
    // U_k (X^T H X) U_k^T.
    {
        const std::vector<double> t = mul(uk.data(), hc.data(), n, m, m);
        sol.hortho = mul(t.data(), uk.data(), n, m, n, false, true);
        mirror_upper(sol.hortho, n);
    }
    std::vector<double> z;
    const int found = lowest(hc, z);
    sol.cdet = mul(x.data(), z.data(), n, m, found);
    // Printed vectors: S^(1/2) cdet = U_k z, the coefficients over the symmetrically
    // orthogonalised determinants.
    sol.c = mul(uk.data(), z.data(), n, m, found);
    return sol;
}

}  // namespace korvid::neonci
