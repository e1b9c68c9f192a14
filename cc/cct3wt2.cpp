// The triples blocks of every occupied triple and their energy sums.
//
// A block is assembled straight into its final orientation: each of its twelve products is one
// matrix product over the whole cube when the product's free virtual index falls first or last
// in the cube, and one product per slice of the cube when it falls in the middle, so the cube is
// never turned between products. The spin-summed combination X (8, -4, 2 over the six orders of
// a, b, c) is formed in place, one orbit of the six orders at a time, with the reciprocal
// denominator multiplied in; every energy sum is then a contraction of the combined cube with T1,
// T2 or the (ai|bj) integrals, which needs no other cube.
#include <algorithm>
#include <cstring>
#include <vector>

#include "cc/ccchain.h"
#include "cc/cccube.h"
#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/cctensor.h"
#include "cc/cctriples.h"
#include "core/blas.h"

namespace korvid {

namespace {

void gemm(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, const double* a, int64_t lda,
          const double* b, int64_t ldb, double* c, int64_t ldc, double beta = 1.0) {
    if (m <= 0 || n <= 0 || k <= 0) return;
    chain_gemm(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

// y := op(A) x for the m x n matrix A (leading dimension lda); x with stride incx.
void gemv(char t, int64_t m, int64_t n, const double* a, int64_t lda, const double* x, int64_t incx, double beta,
          double* y) {
    const int im = int(m), in = int(n), ia = int(lda), ix = int(incx), one = 1;
    const double alpha = 1.0;
    dgemv_(&t, &im, &in, &alpha, a, &ia, x, &ix, &beta, y, &one);
}

struct Dims {
    int64_t o, u, u2, u3;
    Dims(int no, int nu) : o(no), u(nu), u2(int64_t(nu) * nu), u3(int64_t(nu) * nu * nu) {}
};

// The products of the block (0-based triple): occupied products subtract sum over l of
// T2(p,q,l,m) V3(l,r,s,t), virtual products add sum over d of T2(p,d,s,t) VE(d,q,r,m).
struct Block {
    const Dims& d;
    const double *t2, *v3, *ve;
    double* w;
    const double* t2b(int64_t l, int64_t m) const { return t2 + d.u2 * (l + d.o * m); }
    const double* v3b(int64_t k, int64_t j) const { return v3 + d.o * d.u * (k + d.o * j); }
    const double* veb(int64_t m) const { return ve + d.u3 * m; }
    // W(a,b,c) := beta W(a,b,c) - sum over l of T2(a,b,l,i) V3(l,c,k,j); the first product of every
    // block covers the whole cube and starts it with beta 0.
    void o_last(int64_t i, int64_t k, int64_t j, double beta) const {
        gemm('N', 'N', d.u2, d.u, d.o, -1.0, t2 + d.u2 * d.o * i, d.u2, v3b(k, j), d.o, w, d.u2, beta);
    }
    // W(a,b,c) -= sum over l of T2(a,b,j,l) V3(l,c,k,i)  (= T2(b,a,l,j) V3(l,c,k,i))
    void o_last_swapped(int64_t j, int64_t k, int64_t i) const {
        gemm('N', 'N', d.u2, d.u, d.o, -1.0, t2 + d.u2 * j, d.u2 * d.o, v3b(k, i), d.o, w, d.u2);
    }
    // W(a,b,c) -= sum over l of V3(l,a,i,k) T2(b,c,l,j)
    void o_first(int64_t i, int64_t k, int64_t j) const {
        gemm('T', 'T', d.u, d.u2, d.o, -1.0, v3b(i, k), d.o, t2 + d.u2 * d.o * j, d.u2, w, d.u);
    }
    // W(a,b,c) -= sum over l of V3(l,a,i,j) T2(b,c,k,l)  (= T2(c,b,l,k) V3(l,a,i,j))
    void o_first_swapped(int64_t i, int64_t j, int64_t k) const {
        gemm('T', 'T', d.u, d.u2, d.o, -1.0, v3b(i, j), d.o, t2 + d.u2 * k, d.u2 * d.o, w, d.u);
    }
    // W(a,b,c) -= sum over l of T2(a,c,l,i) V3(l,b,j,k), slice by slice of c
    void o_mid(int64_t i, int64_t j, int64_t k) const {
        for (int64_t c = 0; c < d.u; ++c)
            gemm('N', 'N', d.u, d.u, d.o, -1.0, t2 + d.u * c + d.u2 * d.o * i, d.u2, v3b(j, k), d.o, w + d.u2 * c, d.u);
    }
    // W(a,b,c) -= sum over l of T2(a,c,k,l) V3(l,b,j,i)  (= T2(c,a,l,k) V3(l,b,j,i))
    void o_mid_swapped(int64_t k, int64_t j, int64_t i) const {
        for (int64_t c = 0; c < d.u; ++c)
            gemm('N', 'N', d.u, d.u, d.o, -1.0, t2 + d.u * c + d.u2 * k, d.u2 * d.o, v3b(j, i), d.o, w + d.u2 * c, d.u);
    }
    // W(a,b,c) += sum over d of T2(a,d,k,i) VE(d,b,c,j)
    void v_first(int64_t k, int64_t i, int64_t j) const {
        gemm('N', 'N', d.u, d.u2, d.u, 1.0, t2b(k, i), d.u, veb(j), d.u, w, d.u);
    }
    // W(a,b,c) += sum over d of T2(a,d,j,i) VE(d,c,b,k), slice by slice of b
    void v_first_crossed(int64_t j, int64_t i, int64_t k) const {
        for (int64_t b = 0; b < d.u; ++b)
            gemm('N', 'N', d.u, d.u, d.u, 1.0, t2b(j, i), d.u, veb(k) + d.u2 * b, d.u, w + d.u * b, d.u2);
    }
    // W(a,b,c) += sum over d of T2(c,d,j,k) VE(d,a,b,i)
    void v_last(int64_t j, int64_t k, int64_t i) const {
        gemm('T', 'T', d.u2, d.u, d.u, 1.0, veb(i), d.u, t2b(j, k), d.u, w, d.u2);
    }
    // W(a,b,c) += sum over d of T2(c,d,i,k) VE(d,b,a,j), slice by slice of b
    void v_last_crossed(int64_t i, int64_t k, int64_t j) const {
        for (int64_t b = 0; b < d.u; ++b)
            gemm('T', 'T', d.u, d.u, d.u, 1.0, veb(j) + d.u * b, d.u2, t2b(i, k), d.u, w + d.u * b, d.u2);
    }
    // W(a,b,c) += sum over d of T2(b,d,i,j) VE(d,c,a,k), slice by slice of c
    void v_mid_crossed(int64_t i, int64_t j, int64_t k) const {
        for (int64_t c = 0; c < d.u; ++c)
            gemm('T', 'T', d.u, d.u, d.u, 1.0, veb(k) + d.u * c, d.u2, t2b(i, j), d.u, w + d.u2 * c, d.u);
    }
    // W(a,b,c) += sum over d of T2(b,d,k,j) VE(d,a,c,i), slice by slice of c
    void v_mid(int64_t k, int64_t j, int64_t i) const {
        for (int64_t c = 0; c < d.u; ++c)
            gemm('T', 'T', d.u, d.u, d.u, 1.0, veb(i) + d.u2 * c, d.u, t2b(k, j), d.u, w + d.u2 * c, d.u);
    }
};

}  // namespace

void t3_block(int i1, int j1, int k1, int no, int nu, const double* t2, const double* v3, const double* ve, double* w) {
    const Dims d(no, nu);
    const int64_t i = i1 - 1, j = j1 - 1, k = k1 - 1;
    const Block b{d, t2, v3, ve, w};
    if (i != j && j != k) {
        b.o_last(i, k, j, 0.0);
        b.o_mid(i, j, k);
        b.o_last_swapped(j, k, i);
        b.o_first(i, k, j);
        b.o_mid_swapped(k, j, i);
        b.o_first_swapped(i, j, k);
        b.v_first_crossed(j, i, k);
        b.v_first(k, i, j);
        b.v_mid_crossed(i, j, k);
        b.v_mid(k, j, i);
        b.v_last_crossed(i, k, j);
        b.v_last(j, k, i);
    } else if (j == k) {
        // (i,j,j): one product of each pair that the exchange of b and c maps onto each other.
        b.o_last(i, j, j, 0.0);
        b.o_last_swapped(j, j, i);
        b.o_first(i, j, j);
        b.v_first(j, i, j);
        b.v_mid_crossed(i, j, j);
        b.v_last(j, j, i);
        symt311(w, nu, 23);
    } else {
        // (i,i,k): the same with the exchange of a and b.
        b.o_last(i, k, i, 0.0);
        b.o_first(i, k, i);
        b.o_first_swapped(i, i, k);
        b.v_first(k, i, i);
        b.v_first_crossed(i, i, k);
        b.v_last(i, k, i);
        symt311(w, nu, 12);
    }
    zerot3(w, nu);
}

namespace {

// The six orders of (a,b,c) in the order abc, acb, bac, bca, cab, cba; the even orders are 0, 3,
// 4. The distinct positions of an orbit with a = b are 0, 1, 4, with b = c 0, 2, 3.
constexpr double kAll[6] = {1, 1, 1, 1, 1, 1}, kAB[6] = {1, 1, 0, 0, 1, 0}, kBC[6] = {1, 0, 1, 1, 0, 0};
constexpr bool kEven[6] = {true, false, false, true, true, false};

// X(A) over one orbit from the gathered values v.
inline void combine(const double* v, double* x) {
    const double se = v[0] + v[3] + v[4], so = v[1] + v[2] + v[5];
    const double even = 2 * se - 4 * so, odd = 2 * so - 4 * se;
    for (int p = 0; p < 6; ++p) x[p] = 6 * v[p] + (kEven[p] ? even : odd);
}

// fn(pos, weight, r) for every orbit of positions (not all indices equal), r the reciprocal of
// the denominator dijk - e(a) - e(b) - e(c) or 1 without a denominator. The orbits of three
// different indices are walked with c innermost along six rows of the cube; the few with two equal
// indices follow.
template <class Fn>
void orbits(int64_t u, double dijk, const double* e, bool divide, Fn fn) {
    const int64_t u2 = u * u;
    int64_t p[6];
    for (int64_t a = 2; a < u; ++a)
        for (int64_t b = 1; b < a; ++b) {
            const double dab = dijk - e[a] - e[b];
            const int64_t o0 = a + u * b, o1 = a + u2 * b, o2 = b + u * a, o3 = b + u2 * a, o4 = u * a + u2 * b,
                          o5 = u * b + u2 * a;
            for (int64_t c = 0; c < b; ++c) {
                p[0] = o0 + u2 * c;
                p[1] = o1 + u * c;
                p[2] = o2 + u2 * c;
                p[3] = o3 + u * c;
                p[4] = o4 + c;
                p[5] = o5 + c;
                fn(p, kAll, divide ? 1.0 / (dab - e[c]) : 1.0);
            }
        }
    for (int64_t a = 1; a < u; ++a)
        for (int64_t b = 0; b < a; ++b) {
            // (a,b,b) and (a,a,b)
            for (int pass = 0; pass < 2; ++pass) {
                const int64_t x = a, y = pass == 0 ? b : a, z = b;
                p[0] = x + u * y + u2 * z;
                p[1] = x + u * z + u2 * y;
                p[2] = y + u * x + u2 * z;
                p[3] = y + u * z + u2 * x;
                p[4] = z + u * x + u2 * y;
                p[5] = z + u * y + u2 * x;
                fn(p, pass == 0 ? kBC : kAB, divide ? 1.0 / (dijk - e[x] - e[y] - e[z]) : 1.0);
            }
        }
}

void zero_diagonal(double* a, int64_t u) {
    for (int64_t x = 0; x < u; ++x) a[x * (1 + u + u * u)] = 0.0;
}

// A := X(A) r in place; returns the sum over all positions of A X(A) r when asked.
double combine_in_place(double* a, int64_t u, double dijk, const double* e, bool divide) {
    double sum = 0;
    orbits(u, dijk, e, divide, [&](const int64_t* p, const double* wt, double r) {
        double v[6], x[6];
        for (int q = 0; q < 6; ++q) v[q] = a[p[q]];
        combine(v, x);
        // The orbit's six terms first: one addition a orbit on the running sum, whose chain of
        // dependent additions set the pace with six.
        double part = 0;
        for (int q = 0; q < 6; ++q) {
            part += wt[q] * v[q] * x[q];
            a[p[q]] = x[q] * r;
        }
        sum += part * r;
    });
    zero_diagonal(a, u);
    return sum;
}

// Contractions of a combined cube A with T1, T2 and the (ai|bj) integrals for the triple (i,j,k).
struct Contract {
    const Dims& d;
    const double *t1, *t2, *b;
    std::vector<double> u, v, w, z1, z2, z3;
    Contract(const Dims& dd, const double* t1_, const double* t2_, const double* b_)
        : d(dd),
          t1(t1_),
          t2(t2_),
          b(b_),
          u(size_t(dd.u2)),
          v(size_t(dd.u2)),
          w(size_t(dd.u2)),
          z1(size_t(dd.u)),
          z2(size_t(dd.u)),
          z3(size_t(dd.u)) {}
    double t1at(int64_t i, int64_t a) const { return t1[i + d.o * a]; }
    double dot_t1(int64_t i, const double* x) const {
        double s = 0;
        for (int64_t a = 0; a < d.u; ++a) s += t1at(i, a) * x[a];
        return s;
    }
    static double dot(const double* x, const double* y, int64_t n) {
        double s = 0;
        for (int64_t e = 0; e < n; ++e) s += x[e] * y[e];
        return s;
    }
    // u(b,c) = sum over a of t(i,a) A(a,b,c)
    void make_u(const double* a, int64_t i) { gemv('T', d.u, d.u2, a, d.u, t1 + i, d.o, 0.0, u.data()); }
    // sum over a,b,c of t(i,a) t(j,b) t(k,c) A(a,b,c), after make_u(i)
    double t1cubed(int64_t j, int64_t k) const {
        double s = 0;
        for (int64_t c = 0; c < d.u; ++c) {
            double sc = 0;
            for (int64_t bb = 0; bb < d.u; ++bb) sc += t1at(j, bb) * u[size_t(bb + d.u * c)];
            s += t1at(k, c) * sc;
        }
        return s;
    }
    // sum of Q A, Q(a,b,c) = t(k,c) T2(a,b,j,i) + t(i,a) T2(b,c,k,j) + t(j,b) T2(a,c,k,i), after make_u(i)
    double singles_doubles(const double* a, int64_t i, int64_t j, int64_t k) {
        gemv('N', d.u2, d.u, a, d.u2, t1 + k, d.o, 0.0, v.data());
        for (int64_t c = 0; c < d.u; ++c) gemv('N', d.u, d.u, a + d.u2 * c, d.u, t1 + j, d.o, 0.0, w.data() + d.u * c);
        return dot(t2 + d.u2 * (j + d.o * i), v.data(), d.u2) + dot(t2 + d.u2 * (k + d.o * j), u.data(), d.u2) +
               dot(t2 + d.u2 * (k + d.o * i), w.data(), d.u2);
    }
    // z1(a) = sum A(a,b,c) B(b,c,j,k), z2(b) = sum A(a,b,c) B(a,c,i,k), z3(c) = sum A(a,b,c) B(a,b,i,j)
    void make_z(const double* a, int64_t i, int64_t j, int64_t k) {
        gemv('N', d.u, d.u2, a, d.u, b + d.u2 * (j + d.o * k), 1, 0.0, z1.data());
        std::fill(z2.begin(), z2.end(), 0.0);
        for (int64_t c = 0; c < d.u; ++c)
            gemv('T', d.u, d.u, a + d.u2 * c, d.u, b + d.u * c + d.u2 * (i + d.o * k), 1, 1.0, z2.data());
        gemv('T', d.u2, d.u, a, d.u2, b + d.u2 * (i + d.o * j), 1, 0.0, z3.data());
    }
    // sum of Y A, Y(a,b,c) = t(i,a) B(b,c,j,k) + t(j,b) B(a,c,i,k) + t(k,c) B(a,b,i,j), after make_z
    double disconnected(int64_t i, int64_t j, int64_t k) const {
        return dot_t1(i, z1.data()) + dot_t1(j, z2.data()) + dot_t1(k, z3.data());
    }
};

// The inputs of a pass: B, the integrals or intermediates of each set, T2 and T1.
enum class Set { ints, particle_hole, bare_particle_hole };

void read_b(const Dims& d, double* cube, double* b) {
    const int no = int(d.o), nu = int(d.u);
    ro2hpp(1, no, nu, cube, b);
    insitu(no, nu, nu, no, cube, b, 13);
    tranmd(b, nu, nu, no, no, 12);
}

void read_ve(const Dims& d, Set set, double* ve) {
    const int no = int(d.o), nu = int(d.u);
    if (set == Set::ints) {
        for (int64_t m = 0; m < d.o; ++m) rccfl(CCFILE.ints, 3 * d.o + m + 1, d.u3, ve + d.u3 * m);
    } else {
        rdve(set == Set::particle_hole ? 3 : 4, no, nu, ve);
    }
    tranmd(ve, nu, nu, nu, no, 23);
}

void read_v3(const Dims& d, Set set, double* buf, double* v3) {
    const int no = int(d.o), nu = int(d.u);
    const int64_t o3 = d.o * d.o * d.o;
    if (set == Set::ints) {
        for (int64_t c = 0; c < d.u; ++c) rccfl(CCFILE.ints, 4 * d.o + c + 1, o3, buf + o3 * c);
    } else {
        rdvm(set == Set::particle_hole ? 3 : 4, no, nu, buf);
    }
    vmcp1(no, nu, v3, buf);
    tranmd(v3, no, nu, no, no, 13);
}

void read_t2(const Dims& d, double* cube, double* t2) {
    const int no = int(d.o), nu = int(d.u);
    ro2(1, no, nu, t2);
    insitu(no, nu, nu, no, cube, t2, 13);
}

// Visits the occupied triples class by class: i > j > k, then (i,j,j), then (i,i,j); fn(i, j, k, f)
// with 1-based indices and the weight f of the triple.
template <class Fn>
void triples(int no, Fn fn) {
    for (int i = 1; i <= no; ++i)
        for (int j = 1; j < i; ++j)
            for (int k = 1; k < j; ++k) fn(i, j, k, 1.0);
    for (int i = 1; i <= no; ++i)
        for (int j = 1; j < i; ++j) fn(i, j, j, 0.5);
    for (int i = 1; i <= no; ++i)
        for (int j = 1; j < i; ++j) fn(i, i, j, 0.5);
}

double occ_sum(const double* eocc, int i, int j, int k) { return eocc[i - 1] + eocc[j - 1] + eocc[k - 1]; }

}  // namespace

void t3_standard_share(int no, int nu, double* z, const double* t2, const double* v3, const double* ve, double* w,
                       double* s, const double* b, const double* t1, const double* eocc, const double* evir, int keep,
                       int nproc, int me) {
    const Dims d(no, nu);
    auto& m = CCRENO.reno;
    std::fill(w, w + d.u3, 0.0);
    std::fill(z, z + d.u * d.o, 0.0);
    m[4] = m[5] = m[15] = m[17] = m[18] = 0.0;
    Contract ct(d, t1, t2, b);
    int64_t task = -1;
    triples(no, [&](int i, int j, int k, double f) {
        if (++task % nproc != me) return;
        t3_block(i, j, k, no, nu, t2, v3, ve, w);
        const double dijk = occ_sum(eocc, i, j, k);
        if (keep == 1) wrt3(it3(i, j, k), nu, w);
        if (keep == 2) {
            std::copy(w, w + d.u3, s);
            adt3den(nu, dijk, s, evir);
            wrt3(it3(i, j, k), nu, s);
        }
        const double e = combine_in_place(w, d.u, dijk, evir, true);
        const int64_t i0 = i - 1, j0 = j - 1, k0 = k - 1;
        ct.make_u(w, i0);
        const double s4 = ct.t1cubed(j0, k0);
        const double s5 = ct.singles_doubles(w, i0, j0, k0);
        ct.make_z(w, i0, j0, k0);
        m[15] += f * e;
        m[4] += f * s4;
        m[5] += f * s5;
        const double h = 0.5 * f;
        for (int64_t a = 0; a < d.u; ++a) {
            z[a + d.u * i0] += h * ct.z1[size_t(a)];
            z[a + d.u * j0] += h * ct.z2[size_t(a)];
            z[a + d.u * k0] += h * ct.z3[size_t(a)];
        }
    });
}

void t3_singles_tail(int no, int nu, double* z, double* s, const double* eocc, const double* evir) {
    // The singles: Z to (NO,NU), EST, the first-order singles on record 4.
    trt1(nu, no, s, z);
    t1sq(no, nu, s, z);
    addden1(no, nu, z, eocc, evir);
    wo1(4, no, nu, z);
}

namespace {

// The standard pass: W of every triple, E[T] and the two connected denominator terms, and the
// singles accumulator from the combined cube. keep: 1 stores the undivided W (two-pass CR-CC),
// 2 the divided block (quadruples).
void standard_pass(int no, int nu, double* z, double* t2, double* v3, double* ve, double* w, double* s, double* b,
                   double* t1, const double* eocc, const double* evir, int keep) {
    const Dims d(no, nu);
    read_b(d, w, b);
    read_ve(d, Set::ints, ve);
    read_v3(d, Set::ints, t2, v3);
    read_t2(d, w, t2);
    ro1(1, no, nu, t1);
    t3_standard_share(no, nu, z, t2, v3, ve, w, s, b, t1, eocc, evir, keep, 1, 0);
    t3_singles_tail(no, nu, z, s, eocc, evir);
}

// The moment pass: M of every triple from the intermediates of the set, with the CR numerators.
// stored: 0 the undivided W of the standard pass is read, 1 the divided block; store_m writes M
// to the second bank; into selects CCRENO 17, 18 or T4TOT 1, 2.
void moment_pass(int no, int nu, double* t1, double* t2, double* v3m, double* vem, double* mc, double* s, double* b,
                 const double* eocc, const double* evir, Set set, bool read_stored, bool stored_divided, bool store_m,
                 double& n1, double& n2) {
    const Dims d(no, nu);
    std::fill(mc, mc + d.u3, 0.0);
    read_b(d, mc, b);
    read_ve(d, set, vem);
    read_v3(d, set, t2, v3m);
    read_t2(d, mc, t2);
    ro1(1, no, nu, t1);
    Contract ct(d, t1, t2, b);
    triples(no, [&](int i, int j, int k, double f) {
        t3_block(i, j, k, no, nu, t2, v3m, vem, mc);
        const double dijk = occ_sum(eocc, i, j, k);
        if (store_m) wrt3q(it3(i, j, k), no, nu, mc);
        if (read_stored) rdt3(it3(i, j, k), nu, s);
        double c1 = 0;
        if (stored_divided) {
            // S is T3 = W / D: its sum with X(M) carries no denominator.
            combine_in_place(mc, d.u, dijk, evir, false);
            c1 = Contract::dot(s, mc, d.u3);
            adt3den(nu, dijk, mc, evir);
            zero_diagonal(mc, d.u);
        } else {
            combine_in_place(mc, d.u, dijk, evir, true);
            c1 = read_stored ? Contract::dot(s, mc, d.u3) : 0.0;
        }
        ct.make_z(mc, i - 1, j - 1, k - 1);
        n1 += f * c1;
        n2 += f * ct.disconnected(i - 1, j - 1, k - 1);
    });
}

}  // namespace

void t3wt2(int no, int nu, double* z, double* t2, double* v3, double* ve, double* w, double* s, double* b, double* t1,
           const double* eocc, const double* evir) {
    const int keep = CCINFO.onepass == 0 && CCINFO.method > 4 ? 1 : 0;
    standard_pass(no, nu, z, t2, v3, ve, w, s, b, t1, eocc, evir, keep);
}

void t3wt2q(int no, int nu, double* z, double* t2, double* v3, double* ve, double* w, double* s, double* b, double* t1,
            const double* eocc, const double* evir) {
    standard_pass(no, nu, z, t2, v3, ve, w, s, b, t1, eocc, evir, 2);
}

void t3wt2n(int no, int nu, double* t1, double* t2, double* v3m, double* vem, double* m, double* s, double* b,
            const double* eocc, const double* evir, int onepass) {
    moment_pass(no, nu, t1, t2, v3m, vem, m, s, b, eocc, evir, Set::particle_hole, onepass == 0, false, false,
                CCRENO.reno[17], CCRENO.reno[18]);
}

void t3wt2nq(int no, int nu, double* t1, double* t2, double* v3m, double* vem, double* m, double* s, double* b,
             const double* eocc, const double* evir) {
    CCRENO.reno[17] = CCRENO.reno[18] = 0.0;
    moment_pass(no, nu, t1, t2, v3m, vem, m, s, b, eocc, evir, Set::particle_hole, true, true, true, CCRENO.reno[17],
                CCRENO.reno[18]);
}

void t3wt2p(int no, int nu, double* t1, double* t2, double* v3m, double* vem, double* m, double* s, double* b,
            const double* eocc, const double* evir) {
    T4TOT.t4[1] = T4TOT.t4[2] = 0.0;
    moment_pass(no, nu, t1, t2, v3m, vem, m, s, b, eocc, evir, Set::bare_particle_hole, true, true, false, T4TOT.t4[1],
                T4TOT.t4[2]);
}

void t3wt2nn(int no, int nu, double* t1, double* t2, double* v3m, double* vem, double* m, double* w, double* b,
             double* v3, double* ve, const double* eocc, const double* evir) {
    const Dims d(no, nu);
    auto& r = CCRENO.reno;
    std::fill(m, m + d.u3, 0.0);
    r[4] = r[5] = r[15] = r[16] = r[17] = r[18] = 0.0;
    read_b(d, m, b);
    read_ve(d, Set::particle_hole, vem);
    read_v3(d, Set::particle_hole, t2, v3m);
    read_ve(d, Set::ints, ve);
    read_v3(d, Set::ints, t2, v3);
    read_t2(d, m, t2);
    ro1(1, no, nu, t1);
    Contract ct(d, t1, t2, b);
    triples(no, [&](int i, int j, int k, double f) {
        t3_block(i, j, k, no, nu, t2, v3m, vem, m);
        t3_block(i, j, k, no, nu, t2, v3, ve, w);
        const double dijk = occ_sum(eocc, i, j, k);
        // One sweep over the orbits combines both cubes: E[T] = W X(W)/D, N[T] = W X(M)/D.
        double e15 = 0, e17 = 0;
        orbits(d.u, dijk, evir, true, [&](const int64_t* p, const double* wt, double rr) {
            double vw[6], vm[6], xw[6], xm[6];
            for (int q = 0; q < 6; ++q) vw[q] = w[p[q]], vm[q] = m[p[q]];
            combine(vw, xw);
            combine(vm, xm);
            for (int q = 0; q < 6; ++q) {
                e15 += wt[q] * vw[q] * xw[q] * rr;
                e17 += wt[q] * vw[q] * xm[q] * rr;
                w[p[q]] = xw[q] * rr;
                m[p[q]] = xm[q] * rr;
            }
        });
        zero_diagonal(w, d.u);
        zero_diagonal(m, d.u);
        const int64_t i0 = i - 1, j0 = j - 1, k0 = k - 1;
        ct.make_u(w, i0);
        const double s4 = ct.t1cubed(j0, k0);
        const double s5 = ct.singles_doubles(w, i0, j0, k0);
        ct.make_z(w, i0, j0, k0);
        const double s16 = ct.disconnected(i0, j0, k0);
        ct.make_z(m, i0, j0, k0);
        const double s18 = ct.disconnected(i0, j0, k0);
        r[15] += f * e15;
        r[16] += f * s16;
        r[4] += f * s4;
        r[5] += f * s5;
        r[17] += f * e17;
        r[18] += f * s18;
    });
}

void t3squatot(int no, int nu, double* t1, double* t2, double* b, double* y, const double* eocc, const double* evir) {
    const Dims d(no, nu);
    auto& r = CCRENO.reno;
    ro1(1, no, nu, t1);
    r[7] = r[8] = 0.0;
    read_b(d, y, b);
    read_t2(d, y, t2);
    Contract ct(d, t1, t2, b);
    std::vector<double> ti(size_t(d.u));
    triples(no, [&](int i, int j, int k, double f) {
        const int64_t i0 = i - 1, j0 = j - 1, k0 = k - 1;
        // Y(a,b,c) = t(i,a) B(b,c,j,k) + t(j,b) B(a,c,i,k) + t(k,c) B(a,b,i,j).
        const double* bjk = b + d.u2 * (j0 + d.o * k0);
        const double* bik = b + d.u2 * (i0 + d.o * k0);
        const double* bij = b + d.u2 * (i0 + d.o * j0);
        for (int64_t a = 0; a < d.u; ++a) ti[size_t(a)] = t1[i0 + d.o * a];
        for (int64_t c = 0; c < d.u; ++c)
            for (int64_t bb = 0; bb < d.u; ++bb) {
                const double tjb = t1[j0 + d.o * bb], tkc = t1[k0 + d.o * c], x = bjk[bb + d.u * c];
                const double* ik = bik + d.u * c;
                const double* ij = bij + d.u * bb;
                const double* tia = ti.data();
                double* col = y + d.u * bb + d.u2 * c;
                for (int64_t a = 0; a < d.u; ++a) col[a] = tia[a] * x + tjb * ik[a] + tkc * ij[a];
            }
        zero_diagonal(y, d.u);
        combine_in_place(y, d.u, occ_sum(eocc, i, j, k), evir, true);
        ct.make_u(y, i0);
        r[7] += f * ct.t1cubed(j0, k0);
        r[8] += f * ct.singles_doubles(y, i0, j0, k0);
    });
}

}  // namespace korvid
