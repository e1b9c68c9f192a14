// The node-shared kernels of the distributed CCSD. A divided loop runs over the values t = 1, 2,
// ... of one index, the process of node rank t mod np doing value t (flat vectors: one block of
// div_even for each process). The in-place permutations move whole orbits of elements: an orbit
// is moved by the process that owns the divided index of its element of largest address, so
// every element is moved once whatever the orbit's shape.
#include "cc/ccpxj_smp.h"

#include <array>
#include <cstddef>
#include <utility>

#include "cc/cccube.h"
#include "cc/cctensor.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

using Idx = std::array<int64_t, 4>;

// Here t counts from zero, hence the added one: with np = 4, t = 0 falls to rank 1 and t = 3 to
// rank 0. With np = 1 the remainder is 0 for every t, so rank 0 owns the whole loop.
bool owns(int64_t t, int np, int me) { return (t + 1) % np == me; }

// Extents of a four-index array stored with the first index running fastest. Arrays of lower rank
// are handled by giving the unused trailing indices extent 1.
struct Dims {
    int64_t n[4];
    int64_t at(const Idx& x) const { return x[0] + n[0] * (x[1] + n[1] * (x[2] + n[2] * x[3])); }
};

// An in-place index permutation: new(x) = old(x[sel[0]], ..., x[sel[3]]), its loop divided by
// index d.
struct Perm {
    int code;
    // Entry i names the index of x that goes to position i of the source: {1, 2, 0, 3} makes
    // new(a,b,c,d) = old(b,c,a,d).
    std::array<int, 4> sel;
    // This only decides who does the work, not the result. It may be an index that the permutation
    // moves, because the owner is read from the orbit's leading element alone.
    int d;
};

// The orbits whose largest element has its index d owned by me.
void permute_part(double* a, const Dims& s, const Perm& p, int np, int me) {
    auto f = [&](const Idx& x) { return Idx{x[std::size_t(p.sel[0])], x[std::size_t(p.sel[1])], x[std::size_t(p.sel[2])], x[std::size_t(p.sel[3])]}; };
    Idx x{};
    for (x[3] = 0; x[3] < s.n[3]; ++x[3])
        for (x[2] = 0; x[2] < s.n[2]; ++x[2])
            for (x[1] = 0; x[1] < s.n[1]; ++x[1])
                for (x[0] = 0; x[0] < s.n[0]; ++x[0]) {
                    if (!owns(x[std::size_t(p.d)], np, me)) continue;
                    const int64_t e = s.at(x);
                    Idx z = f(x);
                    // Walk the orbit by address only, without reading a, until it returns to e. A
                    // larger address means that another element leads this orbit, and its owner
                    // will move it. The test needs no message between processes, and orbits are
                    // disjoint, so no two processes write the same element.
                    bool leader = true;
                    for (int64_t q = s.at(z); q != e; z = f(z), q = s.at(z))
                        if (q > e) {
                            leader = false;
                            break;
                        }
                    if (!leader) continue;
                    // The leader's value is overwritten first, so it is kept for the element that
                    // closes the cycle. For a 2 by 2 transpose the leader is address 2: a[2] takes
                    // a[1], then a[1] takes the saved value. A fixed point just gets its own value
                    // back.
                    const double first = a[e];
                    Idx cur = x;
                    for (;;) {
                        const Idx nxt = f(cur);
                        const int64_t q = s.at(nxt);
                        if (q == e) {
                            a[s.at(cur)] = first;
                            break;
                        }
                        a[s.at(cur)] = a[q];
                        cur = nxt;
                    }
                }
}

// The two positions a code of symt21 and desm21 pairs, and the index their loop divides.
void pair_of(int code, int& p, int& q, int& d) {
    switch (code) {
        case 12:
            p = 0, q = 1, d = 0;
            break;
        case 13:
            p = 0, q = 2, d = 0;
            break;
        case 14:
            p = 0, q = 3, d = 0;
            break;
        case 34:
            p = 2, q = 3, d = 2;
            break;
        default:
            p = 1, q = 2, d = 1;
            break;
    }
}

// a := (ca a + cp P(a)) / div over the pairs {x, Px}.
void pairs_part(double* a, int n1, int n2, int n3, int n4, int code, double ca, double cp, double div, int np, int me) {
    const Dims s{{n1, n2, n3, n4}};
    int p = 0, q = 0, d = 0;
    pair_of(code, p, q, d);
    Idx x{};
    for (x[3] = 0; x[3] < s.n[3]; ++x[3])
        for (x[2] = 0; x[2] < s.n[2]; ++x[2])
            for (x[1] = 0; x[1] < s.n[1]; ++x[1])
                for (x[0] = 0; x[0] < s.n[0]; ++x[0]) {
                    if (!owns(x[std::size_t(d)], np, me)) continue;
                    Idx y = x;
                    std::swap(y[std::size_t(p)], y[std::size_t(q)]);
                    const int64_t e = s.at(x), f = s.at(y);
                    // The pair is handled once, from its member of larger address, by the owner of
                    // that member's index d. Without this test the pair would be combined a second
                    // time from values already changed.
                    if (f > e) continue;
                    // Both old values are read before either is written, since each result needs
                    // both.
                    const double ve = a[e], vf = a[f];
                    a[e] = (ca * ve + cp * vf) / div;
                    // On the diagonal f equals e and the line above has already done the update;
                    // with the factors used below, (2 - 1) / 1 and (2 + 1) / 3, such an element
                    // keeps its value.
                    if (f != e) a[f] = (ca * vf + cp * ve) / div;
                }
}

// The part of this process between the two node barriers.
template <class F>
void smp_entry(F part) {
    pxj_smp_sync();
    int np = 1, me = 0;
    pxj_smp_nproc(np, me);
    part(np, me);
    pxj_smp_sync();
}

}  // namespace

// A lone process uses the serial routine. With more, a code that is not in the table leaves the
// array as it is.
void tranmd_part(double* a, int n1, int n2, int n3, int n4, int code, int np, int me) {
    if (np == 1) return tranmd(a, n1, n2, n3, n4, code);
    // new(x) = old(x[sel[0]], x[sel[1]], x[sel[2]], x[sel[3]]), the loop divided by index d.
    static const Perm table[] = {{12, {1, 0, 2, 3}, 2},   {13, {2, 1, 0, 3}, 0},  {14, {3, 1, 2, 0}, 0},
                                 {23, {0, 2, 1, 3}, 1},   {24, {0, 3, 2, 1}, 1},  {34, {0, 1, 3, 2}, 2},
                                 {231, {1, 2, 0, 3}, 3},  {312, {2, 0, 1, 3}, 3}, {341, {2, 1, 3, 0}, 1},
                                 {413, {3, 1, 0, 2}, 1},  {1234, {3, 2, 1, 0}, 0}};
    for (const Perm& q : table)
        if (q.code == code) return permute_part(a, Dims{{n1, n2, n3, n4}}, q, np, me);
}

void insitu_part(int n1, int n2, int n3, int n4, double* w, double* a, int code, int np, int me) {
    // Widened before multiplying, so that the block size is not computed in int. Each value of the
    // last index is one contiguous block, handed to insitu as an array whose last extent is 1.
    const int64_t block = int64_t(n1) * n2 * n3;
    for (int64_t t = 0; t < n4; ++t)
        if (owns(t, np, me)) insitu(n1, n2, n3, 1, w, a + block * t, code);
}

// Replaces a by 2a - P(a). A pair 5, 1 becomes 9, -3.
void symt21_part(double* a, int n1, int n2, int n3, int n4, int code, int np, int me) {
    if (np == 1) return symt21(a, n1, n2, n3, n4, code);
    pairs_part(a, n1, n2, n3, n4, code, 2.0, -1.0, 1.0, np, me);
}

// Replaces a by (2a + P(a)) / 3, which undoes symt21_part for the same code: 9, -3 gives (18 - 3)
// / 3 = 5 and (-6 + 9) / 3 = 1.
void desm21_part(double* a, int n1, int n2, int n3, int n4, int code, int np, int me) {
    if (np == 1) return desm21(a, n1, n2, n3, n4, code);
    pairs_part(a, n1, n2, n3, n4, code, 2.0, 1.0, 3.0, np, me);
}

void mtrans_part(double* a, int n, int code, int np, int me) {
    if (np == 1) return mtrans(a, n, code);
    // Any code other than 11, 19 and 23 is taken as 7, the exchange of the two middle indices.
    // Code 23 has orbits of up to four elements, the others of at most two.
    const Perm q = code == 11 ? Perm{11, {3, 1, 2, 0}, 3}
                   : code == 19 ? Perm{19, {1, 0, 3, 2}, 3}
                   : code == 23 ? Perm{23, {2, 0, 3, 1}, 3}
                                : Perm{7, {0, 2, 1, 3}, 3};
    permute_part(a, Dims{{n, n, n, n}}, q, np, me);
}

void trant3_part(double* a, int n, int code, int np, int me) {
    if (np == 1) return trant3(a, n, code);
    // The cube is a four-index array of last extent 1, so index 3 stays 0 and the third index is
    // divided. Codes 4 and 5 are the two cyclic shifts, each the inverse of the other; an unlisted
    // code acts as 1.
    const Perm q = code == 2 ? Perm{2, {1, 0, 2, 3}, 2}
                   : code == 3 ? Perm{3, {2, 1, 0, 3}, 2}
                   : code == 4 ? Perm{4, {1, 2, 0, 3}, 2}
                   : code == 5 ? Perm{5, {2, 0, 1, 3}, 2}
                               : Perm{1, {0, 2, 1, 3}, 2};
    permute_part(a, Dims{{n, n, n, 1}}, q, np, me);
}

void transq_part(double* a, int n, int np, int me) {
    if (np == 1) return transq(a, n);
    permute_part(a, Dims{{n, n, 1, 1}}, Perm{0, {1, 0, 2, 3}, 0}, np, me);
}

void zeroma_part(double* a, int64_t i1, int64_t i2, int np, int me) {
    int64_t len = 0, start = 0;
    div_even(i2 - i1 + 1, np, me, len, start);
    // Both bounds are inclusive and start counts from one. For i1 = 5 and i2 = 14, a share with
    // start = 6 and len = 5 clears 10 to 14. An empty share is skipped, as its upper bound would
    // lie below its lower one.
    if (len > 0) zeroma(a, i1 + start - 1, i1 + start + len - 2);
}

void veccop_part(int64_t n, double* a, const double* b, int np, int me) {
    int64_t len = 0, start = 0;
    div_even(n, np, me, len, start);
    if (len > 0) veccop(len, a + start - 1, b + start - 1);
}

void dscal_part(int64_t n, double alpha, double* x, int64_t incx, int np, int me) {
    int64_t len = 0, start = 0;
    div_even(n, np, me, len, start);
    // An empty share needs no test here, since the loop does not run. The division is over
    // elements, and the stride is applied only when addressing.
    for (int64_t m = start - 1; m < start - 1 + len; ++m) x[m * incx] *= alpha;
}

// Adds products of two t1 elements to t2, or subtracts them when op is 2. In each layout the
// divided index is the last one of t2, so each process writes its own contiguous slabs, while t1
// is only read.
void adt12_part(int op, int no, int nu, const double* t1, double* t2, int layout, int np, int me) {
    const int64_t o = no, u = nu;
    const double s = op == 2 ? -1.0 : 1.0;
    auto t = [&](int64_t i, int64_t a) { return s * t1[i + o * a]; };
    switch (layout) {
        case 2:
        case 3:
            for (int64_t a = 0; a < u; ++a) {
                if (!owns(a, np, me)) continue;
                for (int64_t b = 0; b < u; ++b)
                    for (int64_t j = 0; j < o; ++j) {
                        // Layout 2 adds t1(j,b) t1(k,a) to t2(k,j,b,a); layout 3 exchanges a and b
                        // in the product. With no = 2, nu = 3, layout 2 and a = 1, b = 2, j = 1,
                        // the column starts at 22, and t2[22] gains t1[5] * t1[2].
                        double* col = t2 + o * (j + o * (b + u * a));
                        const double f = layout == 2 ? t(j, b) : t(j, a);
                        for (int64_t k = 0; k < o; ++k) col[k] += f * t1[k + o * (layout == 2 ? a : b)];
                    }
            }
            return;
        case 4:
        case 5:
            for (int64_t f = 0; f < o; ++f) {
                if (!owns(f, np, me)) continue;
                for (int64_t b = 0; b < u; ++b)
                    for (int64_t j = 0; j < o; ++j) {
                        // Here t2 is ordered (c,j,b,f) and gains t1(j,b) t1(f,c). Layouts 4 and 5
                        // give the same result.
                        double* col = t2 + u * (j + o * (b + u * f));
                        const double g = t(j, b);
                        for (int64_t c = 0; c < u; ++c) col[c] += g * t1[f + o * c];
                    }
            }
            return;
        case 6:
            for (int64_t j = 0; j < o; ++j) {
                if (!owns(j, np, me)) continue;
                for (int64_t b = 0; b < u; ++b)
                    for (int64_t a = 0; a < u; ++a) {
                        // Here t2 is ordered (i,a,b,j) and gains t1(j,b) t1(i,a).
                        double* col = t2 + o * (a + u * (b + u * j));
                        const double g = t(j, b);
                        for (int64_t i = 0; i < o; ++i) col[i] += g * t1[i + o * a];
                    }
            }
            return;
        default:
            return;
    }
}

// out must not overlap w: W(a,c,b) and W(b,c,a) lie in slabs of other c values, which other
// processes may be filling in out. The result changes sign when a and b are exchanged, so it is
// zero for a = b.
void smt3four_part(int n, double* out, const double* w, int np, int me) {
    const int64_t m = n;
    auto W = [&](int64_t a, int64_t b, int64_t c) { return w[a + m * (b + m * c)]; };
    for (int64_t c = 0; c < m; ++c) {
        if (!owns(c, np, me)) continue;
        for (int64_t b = 0; b < m; ++b)
            for (int64_t a = 0; a < m; ++a)
                out[a + m * (b + m * c)] = 2 * (W(a, b, c) - W(b, a, c)) - W(a, c, b) + W(b, c, a);
    }
}

void adt3den_part(int n, double s, double* w, const double* ev, int np, int me) {
    const int64_t m = n;
    for (int64_t c = 0; c < m; ++c) {
        if (!owns(c, np, me)) continue;
        for (int64_t b = 0; b < m; ++b) {
            // The part of the denominator that does not depend on a is formed once per column.
            // With s = -2 and ev values 0.5, 0.25 and 0.25 the denominator is -3.
            const double dbc = s - ev[b] - ev[c];
            for (int64_t a = 0; a < m; ++a) w[a + m * (b + m * c)] *= 1.0 / (dbc - ev[a]);
        }
    }
}


// The wrappers from here on run their part inside smp_entry. Each process works out its share from
// its own arguments, so all must pass the same sizes and codes, or elements would be missed or
// done twice. Capturing by reference is enough because the part finishes before smp_entry returns.
void tranmd_smp(double* a, int n1, int n2, int n3, int n4, int code) {
    smp_entry([&](int np, int me) { tranmd_part(a, n1, n2, n3, n4, code, np, me); });
}
void insitu_smp(int n1, int n2, int n3, int n4, double* w, double* a, int code) {
    smp_entry([&](int np, int me) { insitu_part(n1, n2, n3, n4, w, a, code, np, me); });
}
void symt21_smp(double* a, int n1, int n2, int n3, int n4, int code) {
    smp_entry([&](int np, int me) { symt21_part(a, n1, n2, n3, n4, code, np, me); });
}
void desm21_smp(double* a, int n1, int n2, int n3, int n4, int code) {
    smp_entry([&](int np, int me) { desm21_part(a, n1, n2, n3, n4, code, np, me); });
}
void mtrans_smp(double* a, int n, int code) { smp_entry([&](int np, int me) { mtrans_part(a, n, code, np, me); }); }
void trant3_smp(double* a, int n, int code) { smp_entry([&](int np, int me) { trant3_part(a, n, code, np, me); }); }
void transq_smp(double* a, int n) { smp_entry([&](int np, int me) { transq_part(a, n, np, me); }); }
void zeroma_smp(double* a, int64_t i1, int64_t i2) { smp_entry([&](int np, int me) { zeroma_part(a, i1, i2, np, me); }); }
void veccop_smp(int64_t n, double* a, const double* b) { smp_entry([&](int np, int me) { veccop_part(n, a, b, np, me); }); }
void dscal_smp(int64_t n, double alpha, double* x, int64_t incx) {
    smp_entry([&](int np, int me) { dscal_part(n, alpha, x, incx, np, me); });
}
// The digit in the name of this and the next four wrappers is the layout passed to adt12_part.
void adt12_2_smp(int op, int no, int nu, const double* t1, double* t2) {
    smp_entry([&](int np, int me) { adt12_part(op, no, nu, t1, t2, 2, np, me); });
}
void adt12_3_smp(int op, int no, int nu, const double* t1, double* t2) {
    smp_entry([&](int np, int me) { adt12_part(op, no, nu, t1, t2, 3, np, me); });
}
void adt12_4_smp(int op, int no, int nu, const double* t1, double* t2) {
    smp_entry([&](int np, int me) { adt12_part(op, no, nu, t1, t2, 4, np, me); });
}
void adt12_5_smp(int op, int no, int nu, const double* t1, double* t2) {
    smp_entry([&](int np, int me) { adt12_part(op, no, nu, t1, t2, 5, np, me); });
}
void adt12_6_smp(int op, int no, int nu, const double* t1, double* t2) {
    smp_entry([&](int np, int me) { adt12_part(op, no, nu, t1, t2, 6, np, me); });
}
void smt3four_smp(int n, double* out, const double* w) { smp_entry([&](int np, int me) { smt3four_part(n, out, w, np, me); }); }
void adt3den_smp(int n, double s, double* w, const double* ev) {
    smp_entry([&](int np, int me) { adt3den_part(n, s, w, ev, np, me); });
}


}  // namespace korvid
