// Strings, Slater rules, the product-space Hamiltonian and the one-particle densities of the
// nuclear-electronic full CI. Electrons and quantum nuclei are both fermions of one charge each,
// so the same rules serve both kinds; only the attraction couples them.
#include "neo/neoci_core.h"

#include <algorithm>
#include <cmath>
#include <bit>

namespace korvid::neoci {

namespace {

int lowest(uint64_t x) { return std::countr_zero(x); }
// Bits strictly between orbitals p and q (0-based).
uint64_t between(int p, int q) {
    if (p > q) std::swap(p, q);
    // Neighbouring or equal orbitals have nothing between them. For p = 3, q = 0 the masks below
    // give 0111 & ~0001 = 0110, that is orbitals 1 and 2.
    if (q - p < 2) return 0;
    return ((uint64_t(1) << q) - 1) & ~((uint64_t(1) << (p + 1)) - 1);
}
// The phase of a+(p) a(q) on the string s (q occupied in s, p empty).
int phase(uint64_t s, int p, int q) { return std::popcount(s & between(p, q)) % 2 ? -1 : 1; }

// Orbitals are 0-based here, while tri counts from 1, so each index is raised by one on the way in
// and the packed result lowered by one: h(1, 0) reads h1[tri(2, 1) - 1] = h1[1]. A null h2 means
// no interaction within the kind.
struct Ints {
    const double* h1;
    const double* h2;
    double h(int p, int q) const { return h1[tri(p + 1, q + 1) - 1]; }
    double g(int i, int j, int k, int l) const {
        return h2 ? h2[tri(tri(i + 1, j + 1), tri(k + 1, l + 1)) - 1] : 0.0;
    }
};

template <class F>
void each_bit(uint64_t s, F&& f) {
    // s & (s - 1) clears the lowest set bit, so f sees the occupied orbitals in ascending order
    // and an empty string calls it not at all.
    while (s) {
        f(lowest(s));
        s &= s - 1;
    }
}

double diagonal(uint64_t a, uint64_t b, const Ints& x) {
    double e = 0;
    each_bit(a, [&](int i) { e += x.h(i, i); });
    each_bit(b, [&](int i) { e += x.h(i, i); });
    if (!x.h2) return e;
    auto same = [&](uint64_t s) {
        each_bit(s, [&](int i) {
            // The mask keeps the orbitals below i, so each same-spin pair is counted once, with
            // Coulomb minus exchange.
            each_bit(s & ((uint64_t(1) << i) - 1), [&](int j) { e += x.g(i, i, j, j) - x.g(i, j, j, i); });
        });
    };
    same(a);
    same(b);
    // Opposite spins have no exchange, and i = j is allowed. Two particles in orbital 0 therefore
    // give 2 h(0,0) + g(0,0,0,0).
    each_bit(a, [&](int i) { each_bit(b, [&](int j) { e += x.g(i, i, j, j); }); });
    return e;
}

// A single replacement q -> p in the string s (the ket's) of one spin; other the opposite spin.
double single(uint64_t s, uint64_t other, int p, int q, const Ints& x) {
    double e = x.h(p, q);
    if (x.h2) {
        // The spectators of the same spin bring Coulomb minus exchange, those of the opposite spin
        // on the next line Coulomb alone. Orbital q is left out because its particle is the one
        // that moves.
        each_bit(s & ~(uint64_t(1) << q), [&](int j) { e += x.g(p, q, j, j) - x.g(p, j, j, q); });
        each_bit(other, [&](int j) { e += x.g(p, q, j, j); });
    }
    return phase(s, p, q) * e;
}

// A double replacement q1, q2 -> p1, p2 within one string s (the ket's).
double same_double(uint64_t s, uint64_t bra, const Ints& x) {
    const uint64_t out = s & ~bra, in = bra & ~s;
    // x & (x - 1) drops the lowest bit, so q1 < q2 and p1 < p2. This fixes the pairing q1 -> p1,
    // q2 -> p2 on which both the phase and the sign of the exchange term rest.
    const int q1 = lowest(out), q2 = lowest(out & (out - 1)), p1 = lowest(in), p2 = lowest(in & (in - 1));
    const int s1 = phase(s, p1, q1);
    // The second phase must be taken on the string left by the first replacement. For s = 0011 and
    // bra = 1100, the move 0 -> 2 passes orbital 1 (-1) and gives mid = 0110; then 1 -> 3 passes
    // orbital 2 (-1), so the total phase is +1.
    const uint64_t mid = (s & ~(uint64_t(1) << q1)) | (uint64_t(1) << p1);
    const int s2 = phase(mid, p2, q2);
    return s1 * s2 * (x.g(p1, q1, p2, q2) - x.g(p1, q2, p2, q1));
}

}  // namespace

// Each string is held as an ascending list of orbitals and turned into a mask. For n = 4, nel = 2
// the masks come as 3, 5, 9, 6, 10, 12, which is not ascending as numbers, so a mask cannot be
// found by binary search. nel = 0 gives the one empty string, and an impossible nel gives none.
std::vector<uint64_t> strings(int n, int nel) {
    std::vector<uint64_t> out;
    if (nel < 0 || nel > n) return out;
    std::vector<int> s(static_cast<size_t>(nel));
    for (int k = 0; k < nel; ++k) s[size_t(k)] = k;
    for (;;) {
        uint64_t m = 0;
        for (int o : s) m |= uint64_t(1) << o;
        out.push_back(m);
        // The next string in lexical order: raise the last entry that can still move.
        int p = nel - 1;
        while (p >= 0 && s[size_t(p)] == n - nel + p) --p;
        // Entry p can go no higher than n - nel + p, which leaves room for those after it. When
        // every entry stands there, the list is complete.
        if (p < 0) break;
        ++s[size_t(p)];
        // The entries after the raised one restart directly behind it: with n = 4, {0, 3} is
        // followed by {1, 2}.
        for (int q = p + 1; q < nel; ++q) s[size_t(q)] = s[size_t(q - 1)] + 1;
    }
    return out;
}

Kind make_kind(int n, int na, int nb) {
    Kind k;
    k.n = n, k.na = na, k.nb = nb;
    k.alpha = strings(n, na);
    k.beta = strings(n, nb);
    return k;
}

// The result is the same with bra and ket exchanged, because tri ignores the order of p and q and
// the orbitals between them are occupied alike in both strings. Callers rely on this when they
// visit one triangle of the determinant pairs.
Excitation excitation(const Kind& k, int64_t bra, int64_t ket) {
    Excitation x;
    if (bra == ket) {
        x.diagonal = true;
        return x;
    }
    const uint64_t a1 = k.a_of(bra), b1 = k.b_of(bra), a2 = k.a_of(ket), b2 = k.b_of(ket);
    const int da = std::popcount(a1 ^ a2), db = std::popcount(b1 ^ b2);
    // A replacement flips two bits, the orbital emptied and the one filled. Strings of one spin
    // hold equally many particles, so each count is even, and a total of 2 means exactly one
    // replacement in exactly one spin. Everything else keeps pair = 0.
    if (da + db != 2) return x;
    const uint64_t s = da ? a2 : b2, t = da ? a1 : b1;
    const int p = lowest(t & ~s), q = lowest(s & ~t);
    x.pair = int32_t(tri(p + 1, q + 1));
    x.sign = int8_t(phase(s, p, q));
    return x;
}

double slater(const Kind& k, int64_t bra, int64_t ket, const double* h1, const double* h2) {
    const Ints x{h1, h2};
    const uint64_t a1 = k.a_of(bra), b1 = k.b_of(bra), a2 = k.a_of(ket), b2 = k.b_of(ket);
    // The halved bit counts are the numbers of replaced particles in each spin. Beyond two in
    // total a two-body operator gives zero, and without h2 so do two.
    const int da = std::popcount(a1 ^ a2) / 2, db = std::popcount(b1 ^ b2) / 2;
    if (da + db == 0) return diagonal(a1, b1, x);
    if (da + db > 2) return 0.0;
    if (da == 1 && db == 0) return single(a2, b2, lowest(a1 & ~a2), lowest(a2 & ~a1), x);
    if (db == 1 && da == 0) return single(b2, a2, lowest(b1 & ~b2), lowest(b2 & ~b1), x);
    if (!h2) return 0.0;
    if (da == 2) return same_double(a2, a1, x);
    if (db == 2) return same_double(b2, b1, x);
    const int pa = lowest(a1 & ~a2), qa = lowest(a2 & ~a1), pb = lowest(b1 & ~b2), qb = lowest(b2 & ~b1);
    // The two particles differ in spin, so there is no exchange term, and each phase is counted
    // within its own string.
    return phase(a2, pa, qa) * phase(b2, pb, qb) * x.g(pa, qa, pb, qb);
}

std::vector<double> kind_hamiltonian(const Kind& k, const double* h1, const double* h2) {
    const int64_t d = k.ndet();
    std::vector<double> h(size_t(d * d));
    // The matrix is symmetric, so slater runs over one triangle and each value is written to both
    // places.
    for (int64_t i = 0; i < d; ++i)
        for (int64_t j = 0; j <= i; ++j) h[size_t(i + d * j)] = h[size_t(j + d * i)] = slater(k, i, j, h1, h2);
    return h;
}

namespace {

// Occupation (0, 1 or 2) of every orbital in every determinant of the kind.
std::vector<double> occupations(const Kind& k) {
    const int64_t d = k.ndet();
    std::vector<double> occ(size_t(d * k.n), 0.0);
    for (int64_t i = 0; i < d; ++i) {
        each_bit(k.a_of(i), [&](int o) { occ[size_t(i * k.n + o)] += 1; });
        each_bit(k.b_of(i), [&](int o) { occ[size_t(i * k.n + o)] += 1; });
    }
    return occ;
}

std::vector<Excitation> table(const Kind& k) {
    const int64_t d = k.ndet();
    std::vector<Excitation> t(size_t(d * d));
    for (int64_t i = 0; i < d; ++i)
        for (int64_t j = 0; j < d; ++j) t[size_t(i + d * j)] = excitation(k, i, j);
    return t;
}

}  // namespace

// Works block by block over pairs of nuclear determinants with in >= kn. The attraction is first
// contracted over the nuclear pair into an electronic operator g, which is then applied to every
// electronic pair of the block; this keeps the sum over nuclear orbitals out of the innermost
// loop. h must hold (de dn)^2 elements, all of which are written.
void product_hamiltonian(const Kind& e, const Kind& n, const std::vector<double>& he, const std::vector<double>& hn,
                         const double* en, double* h) {
    const int64_t de = e.ndet(), dn = n.ndet(), d = de * dn;
    const int64_t n1e = int64_t(e.n) * (e.n + 1) / 2;
    const std::vector<Excitation> te = table(e), tn = table(n);
    const std::vector<double> oe = occupations(e), on = occupations(n);
    std::vector<double> g(static_cast<size_t>(n1e)), gdiag(static_cast<size_t>(de));
    for (int64_t in = 0; in < dn; ++in)
        for (int64_t kn = 0; kn <= in; ++kn) {
            const Excitation& xn = tn[size_t(in + dn * kn)];
            // The effective one-electron operator of this nuclear pair: sum over KL of
            // gamma_n(KL) (ij|KL).
            const bool coupled = xn.diagonal || xn.pair != 0;
            // Nuclear determinants more than one replacement apart have no one-particle density
            // between them. g and gdiag then keep values of an earlier pair, so they must not be
            // read unless coupled holds.
            if (coupled) {
                std::fill(g.begin(), g.end(), 0.0);
                if (xn.diagonal) {
                    for (int o = 0; o < n.n; ++o) {
                        const double w = on[size_t(in * n.n + o)];
                        if (w == 0) continue;
                        const double* col = en + n1e * (tri(o + 1, o + 1) - 1);
                        for (int64_t ij = 0; ij < n1e; ++ij) g[size_t(ij)] += w * col[ij];
                    }
                } else {
                    const double* col = en + n1e * (xn.pair - 1);
                    for (int64_t ij = 0; ij < n1e; ++ij) g[size_t(ij)] = xn.sign * col[ij];
                }
                // The diagonal attraction of an electronic determinant is the sum of its
                // occupations times g(o, o). It is formed once for each block, since it is
                // independent of ke.
                for (int64_t ie = 0; ie < de; ++ie) {
                    double s = 0;
                    for (int o = 0; o < e.n; ++o) s += oe[size_t(ie * e.n + o)] * g[size_t(tri(o + 1, o + 1) - 1)];
                    gdiag[size_t(ie)] = s;
                }
            }
            for (int64_t ie = 0; ie < de; ++ie) {
                // A diagonal block is itself symmetric, so its lower triangle is enough. An
                // off-diagonal block needs all of its ke, and its mirror image is written through
                // the swapped indices below.
                const int64_t kend = in == kn ? ie + 1 : de;
                for (int64_t ke = 0; ke < kend; ++ke) {
                    double v = 0;
                    if (in == kn) v += he[size_t(ie + de * ke)];
                    if (ie == ke) v += hn[size_t(in + dn * kn)];
                    if (coupled) {
                        const Excitation& xe = te[size_t(ie + de * ke)];
                        if (xe.diagonal)
                            v -= gdiag[size_t(ie)];
                        else if (xe.pair != 0)
                            v -= xe.sign * g[size_t(xe.pair - 1)];
                    }
                    // With de = 3, the pair in = 1, ie = 2 is row 1 * 3 + 2 = 5.
                    const int64_t i = in * de + ie, k = kn * de + ke;
                    h[size_t(i + d * k)] = h[size_t(k + d * i)] = v;
                }
            }
        }
}

void densities(const Kind& e, const Kind& n, const double* c, double* de, double* dn) {
    const int64_t ne = e.ndet(), nn = n.ndet();
    const int64_t n1e = int64_t(e.n) * (e.n + 1) / 2, n1n = int64_t(n.n) * (n.n + 1) / 2;
    std::fill(de, de + n1e, 0.0);
    std::fill(dn, dn + n1n, 0.0);
    // coef(i, j) is the density matrix of one kind between its determinants i and j, with the
    // other kind summed out. Diagonal elements add to the occupied orbitals, so for a normalised c
    // the diagonal of the result sums to na + nb.
    auto one = [](const Kind& k, int64_t count, auto&& coef, double* out) {
        // sum over the other kind's index is inside coef(i, j)
        for (int64_t i = 0; i < count; ++i)
            for (int64_t j = 0; j <= i; ++j) {
                const double w = coef(i, j);
                if (w == 0) continue;
                if (i == j) {
                    each_bit(k.a_of(i), [&](int o) { out[tri(o + 1, o + 1) - 1] += w; });
                    each_bit(k.b_of(i), [&](int o) { out[tri(o + 1, o + 1) - 1] += w; });
                } else {
                    const Excitation x = excitation(k, i, j);
                    // Each unordered pair of determinants is visited once. The packed element
                    // therefore holds gamma(p, q) itself, not the sum of gamma(p, q) and gamma(q,
                    // p).
                    if (x.pair) out[x.pair - 1] += x.sign * w;
                }
            }
    };
    one(e, ne,
        [&](int64_t i, int64_t j) {
            double s = 0;
            for (int64_t m = 0; m < nn; ++m) s += c[m * ne + i] * c[m * ne + j];
            return s;
        },
        de);
    one(n, nn,
        [&](int64_t i, int64_t j) {
            double s = 0;
            for (int64_t m = 0; m < ne; ++m) s += c[i * ne + m] * c[j * ne + m];
            return s;
        },
        dn);
}

}  // namespace korvid::neoci

#include "core/blas.h"

namespace korvid::neoci {

namespace {

// Orthogonalises v against the m columns of b (twice) and normalises it; returns its norm before.
double orthonormalise(const double* b, int64_t d, int m, double* v) {
    // The second pass removes the overlap that rounding leaves after the first, which matters when
    // v lies almost within the span of b.
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 0; k < m; ++k) {
            const double* bk = b + size_t(k) * d;
            double s = 0;
            for (int64_t i = 0; i < d; ++i) s += bk[i] * v[i];
            for (int64_t i = 0; i < d; ++i) v[i] -= s * bk[i];
        }
    double n = 0;
    for (int64_t i = 0; i < d; ++i) n += v[i] * v[i];
    n = std::sqrt(n);
    // A vector that vanishes is left unnormalised. The norm returned is what remained after the
    // projection, and the caller uses it to reject such directions.
    if (n > 0)
        for (int64_t i = 0; i < d; ++i) v[i] /= n;
    return n;
}

}  // namespace

bool lowest_roots(const double* h, int64_t d, int nroots, double tol, int maxit, double* eig, double* vec) {
    std::vector<double> diag(static_cast<size_t>(d));
    for (int64_t i = 0; i < d; ++i) diag[size_t(i)] = h[size_t(i + d * i)];
    const int di = int(d);
    const double one = 1.0, zero = 0.0;
    return lowest_roots(
        d, nroots, diag.data(),
        [&](const double* x, double* y, int nv) {
            dgemm_("N", "N", &di, &nv, &di, &one, h, &di, x, &di, &zero, y, &di);
        },
        tol, maxit, eig, vec);
}

// The columns of b are an orthonormal basis and those of w their products with H. Each pass
// diagonalises H in that basis, tests the residuals and adds one preconditioned residual for each
// open root. eig and vec are written on convergence alone.
bool lowest_roots(int64_t d, int nroots, const double* diag_in, const Products& apply, double tol, int maxit,
                  double* eig, double* vec) {
    // For nroots = 3 and a large d this starts from 11 vectors and lets the basis grow to 66. For
    // a small d both limits fall to d, and the start vectors already span the whole space.
    const int nguess = int(std::min<int64_t>(d, std::max(2 * nroots, nroots + 8)));
    const int maxsub = int(std::min<int64_t>(d, std::max(6 * nguess, 40)));
    const std::vector<double> diag(diag_in, diag_in + d);
    std::vector<double> b(size_t(d) * maxsub), w(size_t(d) * maxsub), t(static_cast<size_t>(d));
    // Start: the determinants of the lowest diagonal elements.
    std::vector<int64_t> order(static_cast<size_t>(d));
    for (int64_t i = 0; i < d; ++i) order[size_t(i)] = i;
    std::partial_sort(order.begin(), order.begin() + nguess, order.end(),
                      [&](int64_t a, int64_t c) { return diag[size_t(a)] < diag[size_t(c)]; });
    int m = 0;
    for (int k = 0; k < nguess; ++k) {
        std::fill(b.begin() + size_t(m) * d, b.begin() + size_t(m + 1) * d, 0.0);
        // Unit vectors on different determinants are orthonormal as they stand.
        b[size_t(m) * d + size_t(order[size_t(k)])] = 1.0;
        ++m;
    }
    const int di = int(d);
    const double one = 1.0, zero = 0.0;
    int done = 0;  // columns of w formed
    std::vector<double> g, y, theta;
    for (int it = 0; it < maxit; ++it) {
        // Products are the costly step, so they are formed for the columns added since the last
        // pass.
        apply(b.data() + size_t(done) * d, w.data() + size_t(done) * d, m - done);
        done = m;
        // The subspace matrix and its eigenpairs.
        g.assign(size_t(m) * m, 0.0);
        dgemm_("T", "N", &m, &m, &di, &one, b.data(), &di, w.data(), &di, &zero, g.data(), &m);
        theta.assign(size_t(m), 0.0);
        int info = 0, lwork = -1;
        double q = 0;
        // With lwork = -1 the call returns the best workspace size in q and solves nothing. The
        // second call overwrites g with the eigenvectors, theta ascending.
        dsyev_("V", "L", &m, g.data(), &m, theta.data(), &q, &lwork, &info);
        lwork = int(q);
        std::vector<double> work(static_cast<size_t>(std::max(lwork, 1)));
        dsyev_("V", "L", &m, g.data(), &m, theta.data(), work.data(), &lwork, &info);
        if (info != 0) return false;
        const int nr = std::min(nroots, m);
        // Ritz vectors and residuals of the wanted roots.
        std::vector<double> x(size_t(d) * nr), r(size_t(d) * nr);
        dgemm_("N", "N", &di, &nr, &m, &one, b.data(), &di, g.data(), &m, &zero, x.data(), &di);
        // W times the eigenvectors equals H times the Ritz vectors, so the residuals need no
        // further product with H.
        dgemm_("N", "N", &di, &nr, &m, &one, w.data(), &di, g.data(), &m, &zero, r.data(), &di);
        bool converged = nr == nroots;
        std::vector<int> open;
        for (int k = 0; k < nr; ++k) {
            double n2 = 0;
            for (int64_t i = 0; i < d; ++i) {
                double& v = r[size_t(k) * d + i];
                v -= theta[size_t(k)] * x[size_t(k) * d + i];
                n2 += v * v;
            }
            if (std::sqrt(n2) > tol) {
                converged = false;
                open.push_back(k);
            }
        }
        if (converged) {
            std::copy(theta.begin(), theta.begin() + nroots, eig);
            std::copy(x.begin(), x.end(), vec);
            return true;
        }
        // Restart from the Ritz vectors when the new directions would not fit.
        if (m + int(open.size()) > maxsub) {
            // The Ritz vectors of an orthonormal basis are orthonormal again, and wx is the same
            // combination of the products. Hence done = keep and nothing is applied anew. x, r and
            // theta stay valid for the step below.
            const int keep = std::min(m, std::max(nguess, nr));
            std::vector<double> bx(size_t(d) * keep), wx(size_t(d) * keep);
            dgemm_("N", "N", &di, &keep, &m, &one, b.data(), &di, g.data(), &m, &zero, bx.data(), &di);
            dgemm_("N", "N", &di, &keep, &m, &one, w.data(), &di, g.data(), &m, &zero, wx.data(), &di);
            std::copy(bx.begin(), bx.end(), b.begin());
            std::copy(wx.begin(), wx.end(), w.begin());
            m = done = keep;
        }
        // Preconditioned residuals as new directions.
        int added = 0;
        for (int k : open) {
            for (int64_t i = 0; i < d; ++i) {
                double den = theta[size_t(k)] - diag[size_t(i)];
                // Keeps the division finite where a root meets a diagonal element, and keeps the
                // sign: -3e-10 becomes -1e-8.
                if (std::abs(den) < 1e-8) den = den < 0 ? -1e-8 : 1e-8;
                t[size_t(i)] = r[size_t(k) * d + i] / den;
            }
            if (m >= maxsub) break;
            // A direction that already lies in the basis leaves nothing but rounding noise, which
            // normalising would blow up into a false basis vector.
            if (orthonormalise(b.data(), d, m, t.data()) > 1e-12) {
                std::copy(t.begin(), t.end(), b.begin() + size_t(m) * d);
                ++m;
                ++added;
            }
        }
        // Without a new direction the next pass would repeat this one, so the iteration gives up.
        if (added == 0) return false;
    }
    return false;
}

}  // namespace korvid::neoci

namespace korvid::neoci {

// e, n, he and hn are kept by reference and must outlive the operator. en is read here and not
// kept.
ProductOperator::ProductOperator(const Kind& e, const Kind& n, const std::vector<double>& he,
                                 const std::vector<double>& hn, const double* en)
    : e_(e), n_(n), he_(he), hn_(hn) {
    const int64_t de = e.ndet(), dn = n.ndet();
    n1e_ = int64_t(e.n) * (e.n + 1) / 2;
    // The electronic single replacements of every determinant, and its occupations.
    occ_ = occupations(e);
    // The singles of determinant i lie in singles_ from start_[i] up to start_[i + 1]; an empty
    // range means it has none. Their pair is stored 0-based, unlike in Excitation.
    start_.assign(size_t(de) + 1, 0);
    for (int64_t i = 0; i < de; ++i) {
        for (int64_t k = 0; k < de; ++k) {
            if (k == i) continue;
            const Excitation x = excitation(e, i, k);
            if (x.pair) singles_.push_back({k, x.pair - 1, x.sign});
        }
        start_[size_t(i) + 1] = int64_t(singles_.size());
    }
    // For every electronic pair ij the nuclear matrix G_ij(In, Kn) = sum over KL of
    // gamma_n(In, Kn)(KL) (ij|KL), stored as g_[Kn + dn (ij dn + In)].
    const std::vector<double> on = occupations(n);
    g_.assign(size_t(dn * dn * n1e_), 0.0);
    for (int64_t in = 0; in < dn; ++in)
        for (int64_t kn = 0; kn < dn; ++kn) {
            const Excitation xn = excitation(n, in, kn);
            if (!xn.diagonal && xn.pair == 0) continue;
            for (int64_t ij = 0; ij < n1e_; ++ij) {
                double v = 0;
                if (xn.diagonal) {
                    for (int o = 0; o < n.n; ++o) v += on[size_t(in * n.n + o)] * en[ij + n1e_ * (tri(o + 1, o + 1) - 1)];
                } else {
                    v = xn.sign * en[ij + n1e_ * (xn.pair - 1)];
                }
                // Kn runs fastest, so g_ can be read as one matrix of dn rows and dn * n1e
                // columns, which is what lets apply contract all pairs in a single product.
                g_[size_t(kn + dn * (ij * dn + in))] = v;
            }
        }
    diag_.assign(size_t(de * dn), 0.0);
    for (int64_t in = 0; in < dn; ++in)
        for (int64_t ie = 0; ie < de; ++ie) {
            double s = 0;
            for (int o = 0; o < e.n; ++o)
                s += occ_[size_t(ie * e.n + o)] * g_[size_t(in + dn * ((tri(o + 1, o + 1) - 1) * dn + in))];
            // This must equal the diagonal of the operator that apply carries out, the attraction
            // included, as it is meant to precondition lowest_roots.
            diag_[size_t(in * de + ie)] = he[size_t(ie + de * ie)] + hn[size_t(in + dn * in)] - s;
        }
}

void ProductOperator::apply(const double* x, double* y, int nv) const {
    const int64_t de = e_.ndet(), dn = n_.ndet(), d = de * dn;
    const int dei = int(de), dni = int(dn), zc = int(dn * n1e_);
    const double one = 1.0, zero = 0.0;
    std::vector<double> z(size_t(de) * size_t(zc));
    for (int v = 0; v < nv; ++v) {
        const double* xv = x + size_t(v) * d;
        double* yv = y + size_t(v) * d;
        // He X + X Hn, X the De x Dn matrix of the vector.
        dgemm_("N", "N", &dei, &dni, &dei, &one, he_.data(), &dei, xv, &dei, &zero, yv, &dei);
        dgemm_("N", "T", &dei, &dni, &dni, &one, xv, &dei, hn_.data(), &dni, &one, yv, &dei);
        // Z_ij = X G_ij^T for every electronic pair at once, then the electronic replacements.
        dgemm_("N", "N", &dei, &zc, &dni, &one, xv, &dei, g_.data(), &dni, &zero, z.data(), &dei);
        for (int64_t in = 0; in < dn; ++in) {
            double* dst = yv + in * de;
            for (int64_t ie = 0; ie < de; ++ie) {
                double s = 0;
                const double* occ = occ_.data() + ie * e_.n;
                for (int o = 0; o < e_.n; ++o)
                    if (occ[o] != 0) s += occ[o] * z[size_t(ie + de * ((tri(o + 1, o + 1) - 1) * dn + in))];
                // Each single reads z at its own ket and pair, which gives row ie of the
                // electronic operator without a search through all determinants.
                for (int64_t k = start_[size_t(ie)]; k < start_[size_t(ie) + 1]; ++k) {
                    const Single& r = singles_[size_t(k)];
                    s += r.sign * z[size_t(r.ket + de * (int64_t(r.pair) * dn + in))];
                }
                dst[ie] -= s;
            }
        }
    }
}

}  // namespace korvid::neoci

#include <unordered_map>

namespace korvid::neoci {

// Everything rests on the vectors E_pq c_kn kept in t: the densities are scalar products between
// them. The four outputs are added to, not cleared, so the caller zeroes them first and may sum
// several vectors with their weights.
void mcscf_densities(const Kind& e, const Kind& n, const double* c, double w, double* g1, double* g2, double* dn,
                     double* gen) {
    const int ne = e.n;
    const int64_t de = e.ndet(), dnn = n.ndet(), nb = int64_t(e.beta.size());
    const int64_t n1e = int64_t(ne) * (ne + 1) / 2;
    // Maps from a mask back to its place in the string list, needed to find the determinant that a
    // replacement leads to.
    std::unordered_map<uint64_t, int64_t> apos, bpos;
    for (size_t i = 0; i < e.alpha.size(); ++i) apos[e.alpha[i]] = int64_t(i);
    for (size_t i = 0; i < e.beta.size(); ++i) bpos[e.beta[i]] = int64_t(i);
    // t[(kn, v, w)] = E_vw c_kn over the electronic determinants, for every nuclear determinant.
    const size_t nt = size_t(ne) * ne;
    std::vector<double> t(size_t(dnn) * nt * size_t(de), 0.0);
    auto T = [&](int64_t kn, int v, int ww) { return t.data() + (size_t(kn) * nt + size_t(v) * ne + ww) * de; };
    for (int64_t kn = 0; kn < dnn; ++kn)
        for (int64_t k = 0; k < de; ++k) {
            const double x = c[kn * de + k];
            if (x == 0) continue;
            const uint64_t a = e.a_of(k), b = e.b_of(k);
            // The inverse of the determinant order, beta fastest: with nb = 3, k = 7 gives ia = 2,
            // ib = 1.
            const int64_t ia = k / nb, ib = k % nb;
            for (int spin = 0; spin < 2; ++spin) {
                const uint64_t s = spin ? b : a;
                each_bit(s, [&](int q) {
                    for (int p = 0; p < ne; ++p) {
                        if (p == q) {
                            // E_qq counts particles. An orbital occupied in both spins is met
                            // twice and adds 2x.
                            T(kn, p, q)[k] += x;
                            continue;
                        }
                        if ((s >> p) & 1) continue;
                        const uint64_t s2 = (s & ~(uint64_t(1) << q)) | (uint64_t(1) << p);
                        const int64_t bra = spin ? ia * nb + bpos.at(s2) : apos.at(s2) * nb + ib;
                        T(kn, p, q)[bra] += phase(s, p, q) * x;
                    }
                });
            }
        }
    auto dot = [de](const double* x, const double* y) {
        double s = 0;
        for (int64_t i = 0; i < de; ++i) s += x[i] * y[i];
        return s;
    };
    // Ordered one- and two-particle densities of the electrons.
    std::vector<double> o1(nt, 0.0), o2(nt * nt, 0.0);
    for (int64_t kn = 0; kn < dnn; ++kn) {
        const double* ck = c + kn * de;
        for (int p = 0; p < ne; ++p)
            for (int q = 0; q < ne; ++q) o1[size_t(p) * ne + q] += dot(ck, T(kn, p, q));
        // The transpose of E_tu is E_ut, so <c|E_tu E_vx|c> is the scalar product of E_ut c and
        // E_vx c. That is why the first factor has its indices swapped.
        for (int tt = 0; tt < ne; ++tt)
            for (int u = 0; u < ne; ++u)
                for (int v = 0; v < ne; ++v)
                    for (int x = 0; x < ne; ++x)
                        o2[(size_t(tt) * ne + u) * nt + size_t(v) * ne + x] += dot(T(kn, u, tt), T(kn, v, x));
    }
    // Taking off delta(u, v) E_tx removes the action of a particle on itself. One electron in
    // orbital 0 gives 1 - 1 = 0; two give 4 - 2 = 2, and half of that times (00|00) is their
    // repulsion.
    for (int tt = 0; tt < ne; ++tt)
        for (int u = 0; u < ne; ++u)
            for (int v = 0; v < ne; ++v)
                for (int x = 0; x < ne; ++x)
                    if (u == v) o2[(size_t(tt) * ne + u) * nt + size_t(v) * ne + x] -= o1[size_t(tt) * ne + x];
    auto O1 = [&](int p, int q) { return o1[size_t(p) * ne + q]; };
    auto O2 = [&](int a, int b2, int cc, int d) { return o2[(size_t(a) * ne + b2) * nt + size_t(cc) * ne + d]; };
    for (int p = 0; p < ne; ++p)
        for (int q = 0; q <= p; ++q) {
            g1[tri(p + 1, q + 1) - 1] += w * 0.5 * (O1(p, q) + O1(q, p));
            for (int r = 0; r < ne; ++r)
                for (int s = 0; s <= r; ++s) {
                    const int64_t pq = tri(p + 1, q + 1), rs = tri(r + 1, s + 1);
                    // Gamma is unchanged when the two pairs are exchanged, so each packed element
                    // is written once.
                    if (rs > pq) continue;
                    // The mean, not the sum, over the orders within each pair: a packed element is
                    // the value for every order it stands for.
                    const double v =
                        0.25 * (O2(p, q, r, s) + O2(q, p, r, s) + O2(p, q, s, r) + O2(q, p, s, r));
                    g2[tri(pq, rs) - 1] += w * v;
                }
        }
    // The nuclear density and the electron-nucleus density.
    std::vector<double> dnv(size_t(n.n) * (n.n + 1) / 2), dev(static_cast<size_t>(n1e));
    // densities clears its outputs, so it fills local arrays, and the nuclear part is then added
    // with the weight.
    densities(e, n, c, dev.data(), dnv.data());
    for (size_t k = 0; k < dnv.size(); ++k) dn[k] += w * dnv[k];
    for (int64_t in = 0; in < dnn; ++in)
        for (int64_t kn = 0; kn < dnn; ++kn) {
            const Excitation xn = excitation(n, in, kn);
            if (!xn.diagonal && xn.pair == 0) continue;
            const double* ci = c + in * de;
            for (int p = 0; p < ne; ++p)
                for (int q = 0; q <= p; ++q) {
                    const double tr = 0.5 * (dot(ci, T(kn, p, q)) + dot(ci, T(kn, q, p)));
                    const int64_t pq = tri(p + 1, q + 1) - 1;
                    if (xn.diagonal) {
                        uint64_t occ_a = n.a_of(in), occ_b = n.b_of(in);
                        each_bit(occ_a, [&](int o) { gen[pq + n1e * (tri(o + 1, o + 1) - 1)] += w * tr; });
                        each_bit(occ_b, [&](int o) { gen[pq + n1e * (tri(o + 1, o + 1) - 1)] += w * tr; });
                    } else {
                        // Both (in, kn) and (kn, in) are visited and give the same pair, sign and
                        // tr, so each takes half. The diagonal case above occurs once and takes
                        // the full weight.
                        gen[pq + n1e * (xn.pair - 1)] += w * 0.5 * xn.sign * tr;
                    }
                }
        }
}

}  // namespace korvid::neoci
