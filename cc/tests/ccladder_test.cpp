// The four-virtual operator in pair parts against the plain product over all four indices:
// operators with the pair symmetry in blocks of one symmetry or none, amplitudes with and without
// it, the fall-back to one block when an element of another symmetry is not negligible, and the
// refusals (no pair symmetry, too little memory).
#include "cc/ccladder.h"

#include "cc/cc_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace korvid {
namespace {

// Deterministic irregular values in (-1, 1).
double noise(int64_t k) { return std::sin(0.7 * double(k) + 0.013 * double((k * 7919) % 211)); }

int code(const std::vector<int>& rep, int64_t x) { return rep.empty() ? 0 : rep[size_t(x)]; }

// W(x,y,r,s) at x + u (y + u (r + u s)): W(xy,rs) = W(yx,sr), zero unless the pairs (x,y) and
// (r,s) have one symmetry; extra (when nonzero) is put at one element of another symmetry.
std::vector<double> operator_w(int nu, const std::vector<int>& rep, double extra) {
    const int64_t u = nu;
    std::vector<double> w(size_t(u * u * u * u), 0.0);
    auto at = [&](int64_t x, int64_t y, int64_t r, int64_t s) -> double& { return w[size_t(x + u * (y + u * (r + u * s)))]; };
    for (int64_t x = 0; x < u; ++x)
        for (int64_t y = 0; y < u; ++y)
            for (int64_t r = 0; r < u; ++r)
                for (int64_t s = 0; s < u; ++s) {
                    if ((code(rep, x) ^ code(rep, y)) != (code(rep, r) ^ code(rep, s))) continue;
                    // The canonical one of (xy,rs) and (yx,sr) gives the value of both.
                    const bool canon = x > y || (x == y && r >= s);
                    const int64_t k = canon ? x + u * (y + u * (r + u * s)) : y + u * (x + u * (s + u * r));
                    at(x, y, r, s) = noise(k);
                }
    if (extra != 0.0) {
        for (int64_t x = 0; x < u; ++x)
            for (int64_t r = 0; r < u; ++r)
                if ((code(rep, x) ^ code(rep, 0)) != (code(rep, r) ^ code(rep, 0))) {
                    at(x, 0, r, 0) = extra;
                    at(0, x, 0, r) = extra;
                    return w;
                }
    }
    return w;
}

// Amplitudes r(i,j,x,y) at i + o (j + o (x + u y)); pair-symmetric ones have r(ij,xy) = r(ji,yx),
// and a symmetry sym keeps only the elements whose four orbitals multiply to it.
std::vector<double> amplitudes(int no, int nu, const std::vector<int>& occ, const std::vector<int>& rep, bool pair,
                               int sym) {
    const int64_t o = no, u = nu;
    std::vector<double> r(size_t(o * o * u * u), 0.0);
    for (int64_t i = 0; i < o; ++i)
        for (int64_t j = 0; j < o; ++j)
            for (int64_t x = 0; x < u; ++x)
                for (int64_t y = 0; y < u; ++y) {
                    const int c = (occ.empty() ? 0 : occ[size_t(i)] ^ occ[size_t(j)]) ^ code(rep, x) ^ code(rep, y);
                    if (sym >= 0 && c != sym) continue;
                    const bool canon = i > j || (i == j && x >= y);
                    const int64_t k = canon ? i + o * (j + o * (x + u * y)) : j + o * (i + o * (y + u * x));
                    r[size_t(i + o * (j + o * (x + u * y)))] = noise(3 * (pair ? k : i + o * (j + o * (x + u * y))) + 1);
                }
    return r;
}

// L(ij,xy) = sum over r,s of (r(ij,rs) + r(ji,sr))/2 W(xy,rs), at i + o (j + o (x + u y)).
std::vector<double> plain(int no, int nu, const std::vector<double>& w, const std::vector<double>& r) {
    const int64_t o = no, u = nu;
    std::vector<double> l(size_t(o * o * u * u), 0.0);
    for (int64_t i = 0; i < o; ++i)
        for (int64_t j = 0; j < o; ++j)
            for (int64_t x = 0; x < u; ++x)
                for (int64_t y = 0; y < u; ++y) {
                    double s = 0;
                    for (int64_t p = 0; p < u; ++p)
                        for (int64_t q = 0; q < u; ++q)
                            s += 0.5 * (r[size_t(i + o * (j + o * (p + u * q)))] + r[size_t(j + o * (i + o * (q + u * p)))]) *
                                 w[size_t(x + u * (y + u * (p + u * q)))];
                    l[size_t(i + o * (j + o * (x + u * y)))] = s;
                }
    return l;
}

// L(ij,xy) from the two parts, as the header tells how.
double from_parts(int no, const std::vector<double>& lp, const std::vector<double>& lm, int64_t i, int64_t j, int64_t x,
                  int64_t y) {
    const int64_t o = no, op = o * (o + 1) / 2, om = o * (o - 1) / 2;
    if (x < y) std::swap(x, y), std::swap(i, j);
    const int64_t hi = std::max(i, j), lo = std::min(i, j);
    double v = lp[size_t(hi * (hi + 1) / 2 + lo + op * (x * (x + 1) / 2 + y))];
    if (hi > lo && x > y) {
        const double m = lm[size_t(hi * (hi - 1) / 2 + lo + om * (x * (x - 1) / 2 + y))];
        v += i > j ? m : -m;
    }
    return v;
}

PairLadder built(int nu, const std::vector<int>& rep, const std::vector<double>& w, int64_t max_words = int64_t(1) << 40) {
    const int64_t u = nu, u3 = u * u * u;
    PairLadder pl;
    pl.build(nu, rep, max_words, [&](int rr, double* buf) {
        // Record r, slice s: W(x,y,r,s) at x + u y.
        for (int64_t s = 0; s < u; ++s)
            for (int64_t xy = 0; xy < u * u; ++xy) buf[size_t(xy + u * u * s)] = w[size_t(xy + u * u * (rr + u * s))];
        (void)u3;
    });
    return pl;
}

void expect_product(int no, int nu, const PairLadder& pl, const std::vector<double>& w, const std::vector<double>& r) {
    const int64_t o = no, u = nu;
    std::vector<double> lp, lm;
    // r(i,j,x,y) at i + o (j + o (x + u y)): strides of x, y, i, j.
    pl.apply(no, r.data(), o * o, o * o * u, 1, o, lp, lm);
    const std::vector<double> l = plain(no, nu, w, r);
    for (int64_t i = 0; i < o; ++i)
        for (int64_t j = 0; j < o; ++j)
            for (int64_t x = 0; x < u; ++x)
                for (int64_t y = 0; y < u; ++y)
                    ASSERT_NEAR(from_parts(no, lp, lm, i, j, x, y), l[size_t(i + o * (j + o * (x + u * y)))], 1e-11)
                        << i << ' ' << j << ' ' << x << ' ' << y;
}

struct Case {
    const char* name;
    int no, nu;
    std::vector<int> rep, occ;  // codes of the virtuals and of the occupied orbitals
    bool pair;                  // amplitudes with the pair symmetry
    int sym;                    // their symmetry, -1 for none
};

TEST(PairLadder, PartsGiveThePlainProduct) {
    const std::vector<Case> cases = {
        {"one block", 3, 5, {}, {}, true, -1},
        {"one block, amplitudes without pair symmetry", 3, 4, {}, {}, false, -1},
        {"one occupied orbital", 1, 4, {}, {}, true, -1},
        {"one virtual orbital", 2, 1, {}, {}, true, -1},
        {"four representations, totally symmetric amplitudes", 3, 7, {0, 3, 1, 2, 0, 1, 2}, {0, 1, 2}, true, 0},
        {"four representations, amplitudes of another symmetry", 3, 7, {0, 3, 1, 2, 0, 1, 2}, {0, 1, 2}, true, 2},
        {"four representations, amplitudes of every symmetry", 2, 6, {2, 0, 1, 3, 0, 0}, {0, 3}, false, -1},
        {"eight representations", 2, 9, {0, 1, 2, 3, 4, 5, 6, 7, 5}, {0, 6}, true, 3},
        {"a representation without virtuals", 2, 5, {1, 2, 0, 2, 1}, {0, 3}, true, 3},
        {"only two codes whose product is a third", 2, 4, {1, 2, 2, 1}, {0, 0}, true, 0},
        // Enough rows of the symmetric parts for them to be the products' left factor.
        {"many rows, one block", 8, 4, {}, {}, true, -1},
        {"many rows, four representations", 9, 5, {0, 3, 1, 2, 0}, {0, 1, 2, 3, 0, 1, 2, 3, 0}, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> w = operator_w(c.nu, c.rep, 0.0);
        const PairLadder pl = built(c.nu, c.rep, w);
        ASSERT_TRUE(pl.ready());
        expect_product(c.no, c.nu, pl, w, amplitudes(c.no, c.nu, c.occ, c.rep, c.pair, c.sym));
    }
}

// Several inputs in one pass: each result is the one apply gives for that input alone (to the
// rounding of the wider product), with inputs whose kept rows differ (other symmetries, every
// symmetry, all zero: its rows stay exact zeros).
TEST(PairLadder, ManyInputsAsEachAlone) {
    const int no = 3, nu = 7;
    const std::vector<int> rep = {0, 3, 1, 2, 0, 1, 2}, occ = {0, 1, 2};
    const std::vector<double> w = operator_w(nu, rep, 0.0);
    const PairLadder pl = built(nu, rep, w);
    ASSERT_TRUE(pl.ready());
    const int64_t o = no, u = nu;
    std::vector<std::vector<double>> in = {amplitudes(no, nu, occ, rep, true, 0), amplitudes(no, nu, occ, rep, true, 2),
                                           std::vector<double>(size_t(o * o * u * u), 0.0),
                                           amplitudes(no, nu, occ, rep, false, -1)};
    for (double& x : in[1]) x *= -0.7;
    std::vector<const double*> ptr;
    for (const auto& r : in) ptr.push_back(r.data());
    std::vector<std::vector<double>> lp, lm;
    pl.apply(no, int(in.size()), ptr.data(), o * o, o * o * u, 1, o, lp, lm);
    ASSERT_EQ(lp.size(), in.size());
    ASSERT_EQ(lm.size(), in.size());
    for (size_t v = 0; v < in.size(); ++v) {
        SCOPED_TRACE(v);
        std::vector<double> p1, m1;
        pl.apply(no, in[v].data(), o * o, o * o * u, 1, o, p1, m1);
        // The same sums; the library may round a wider product differently in the last bit.
        ASSERT_EQ(lp[v].size(), p1.size());
        ASSERT_EQ(lm[v].size(), m1.size());
        for (size_t k = 0; k < p1.size(); ++k) ASSERT_NEAR(lp[v][k], p1[k], 1e-13 * (1 + std::fabs(p1[k]))) << k;
        for (size_t k = 0; k < m1.size(); ++k) ASSERT_NEAR(lm[v][k], m1[k], 1e-13 * (1 + std::fabs(m1[k]))) << k;
        if (v == 2) EXPECT_EQ(p1, std::vector<double>(p1.size(), 0.0));
        else expect_product(no, nu, pl, w, in[v]);
    }
}

TEST(PairLadder, BlocksCostLessThanOne) {
    const std::vector<int> rep = {0, 3, 1, 2, 0, 1, 2, 0, 3, 1, 2, 0};
    EXPECT_LT(PairLadder::words(12, rep), PairLadder::words(12, {}) / 3);
    const int64_t vp = 12 * 13 / 2, vm = 12 * 11 / 2;
    EXPECT_EQ(PairLadder::words(12, {}), vp * vp + vm * vm);
}

TEST(PairLadder, ElementOfAnotherSymmetryFallsBackToOneBlock) {
    const std::vector<int> rep = {0, 3, 1, 2, 0, 1};
    const std::vector<double> w = operator_w(6, rep, 1.0e-6);
    const PairLadder pl = built(6, rep, w);
    ASSERT_TRUE(pl.ready());
    EXPECT_EQ(pl.held_words(), PairLadder::words(6, {}));
    expect_product(3, 6, pl, w, amplitudes(3, 6, {}, {}, true, -1));
    // Rounding-sized elements of other symmetries keep the blocks.
    const std::vector<double> w2 = operator_w(6, rep, 1.0e-12);
    const PairLadder pb = built(6, rep, w2);
    ASSERT_TRUE(pb.ready());
    EXPECT_EQ(pb.held_words(), PairLadder::words(6, rep));
}

TEST(PairLadder, RefusesWithoutPairSymmetryOrMemory) {
    std::vector<double> w = operator_w(4, {}, 0.0);
    EXPECT_FALSE(built(4, {}, w, PairLadder::words(4, {}) - 1).ready());
    // W(10,23) no longer equals W(01,32).
    w[size_t(1 + 4 * (0 + 4 * (2 + 4 * 3)))] += 0.01;
    EXPECT_FALSE(built(4, {}, w).ready());
    EXPECT_FALSE(built(4, {0, 1, 1, 0}, operator_w(4, {0, 1, 1, 0}, 0.0), 1).ready());
}

TEST(PairLadder, RecordByRecordAsBuild) {
    const int nu = 5;
    const std::vector<int> rep = {1, 0, 1, 0, 0};
    const std::vector<double> w = operator_w(nu, rep, 0.0);
    PairLadder pl;
    ASSERT_TRUE(pl.begin(nu, rep, int64_t(1) << 30));
    std::vector<double> rec(size_t(nu * nu * nu));
    for (int r = 0; r < nu; ++r) {
        for (int64_t s = 0; s < nu; ++s)
            for (int64_t xy = 0; xy < nu * nu; ++xy) rec[size_t(xy + nu * nu * s)] = w[size_t(xy + nu * nu * (r + nu * s))];
        pl.add(r, rec.data());
    }
    ASSERT_TRUE(pl.finish());
    expect_product(2, nu, pl, w, amplitudes(2, nu, {0, 1}, rep, true, 1));
    EXPECT_FALSE(pl.begin(nu, rep, 1));
    EXPECT_FALSE(pl.ready());
}

// The records read from the kept (ab|cd) matrix against the integrals themselves, for sizes below
// and across the reader's tiles of pairs, in one block and in blocks by symmetry (zeros between
// them), and a matrix that meets a nonzero element between two blocks while it is filled.
TEST(KeptVvvv, RecordsAndSwappedRecordsFromTheMatrix) {
    struct Case {
        const char* what;
        int nu;
        std::vector<int> rep;
        bool stray;  // one nonzero element between pairs of different symmetry
        int blocks;
    };
    const std::vector<Case> cases = {
        {"one virtual", 1, {}, false, 1},
        {"one block within a tile", 3, {}, false, 1},
        {"one block across tiles", 14, {}, false, 1},
        {"four representations", 11, {0, 3, 1, 2, 0, 1, 2, 3, 0, 2, 1}, false, 4},
        {"eight representations across tiles", 14, {0, 1, 2, 3, 4, 5, 6, 7, 5, 0, 3, 6, 1, 0}, false, 8},
        {"a representation without virtuals", 7, {1, 2, 0, 2, 1, 0, 1}, false, 4},
        {"an element between blocks", 11, {0, 3, 1, 2, 0, 1, 2, 3, 0, 2, 1}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int nu = c.nu;
        const int64_t u = nu, np = u * (u + 1) / 2;
        auto pair = [](int64_t x, int64_t y) { return x >= y ? x * (x + 1) / 2 + y : y * (y + 1) / 2 + x; };
        auto sym = [&](int64_t p) {
            int64_t x = 0;
            while ((x + 1) * (x + 2) / 2 <= p) ++x;
            return code(c.rep, x) ^ code(c.rep, p - x * (x + 1) / 2);
        };
        // The stray element sits between the pairs (1,0) and (2,2), whose symmetries differ.
        const int64_t sp = c.stray ? pair(1, 0) : -1, sq = c.stray ? pair(2, 2) : -1;
        if (c.stray) {
            ASSERT_NE(sym(sp), sym(sq));
        }
        auto gp = [&](int64_t p, int64_t q) {
            if ((p == sp && q == sq) || (p == sq && q == sp)) return 0.25;
            return sym(p) == sym(q) ? noise(std::max(p, q) * (np + 1) + std::min(p, q)) : 0.0;
        };
        auto g = [&](int64_t a, int64_t b, int64_t cc, int64_t d) { return gp(pair(a, b), pair(cc, d)); };
        VvvvMatrix m;
        m.make(nu, c.rep);
        // Filled as the sort does, one element of each symmetric pair of positions, in file order.
        for (int64_t q = 0; q < np; ++q)
            for (int64_t p = 0; p <= q; ++p)
                if (gp(p, q) != 0.0) m.put(q, p, gp(p, q));
        EXPECT_EQ(m.blocks(), c.blocks);
        if (c.blocks == 4) {
            EXPECT_LT(m.words(), np * np / 2);
        }
        cc_vvvv_keep(2, nu, std::move(m));
        const VvvvMatrix* kept = cc_vvvv_matrix(2, nu);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(cc_vvvv_matrix(2, nu + 1), nullptr);
        for (int64_t p = 0; p < np; ++p)
            for (int64_t q = 0; q < np; ++q) {
                ASSERT_EQ(kept->at(p, q), gp(p, q)) << p << " " << q;
            }
        std::vector<double> x(size_t(u * u * u), 7.0), y(x);
        for (int a = 0; a < nu; ++a) {
            rdvvvv(2, nu, a, x.data());
            rdvvvv_swapped(2, nu, a, y.data());
            for (int64_t p = 0; p < u; ++p)
                for (int64_t q = 0; q < u; ++q)
                    for (int64_t r = 0; r < u; ++r) {
                        ASSERT_EQ(x[size_t(p + u * (q + u * r))], g(a, p, q, r)) << nu << " " << a;
                        ASSERT_EQ(y[size_t(p + u * (q + u * r))], g(p, r, q, a)) << nu << " " << a;
                    }
        }
        // The ladder's blocks straight from the matrix are those built from its records, to the
        // bit; a matrix in one block takes no codes (the records' build then decides).
        const int64_t big = int64_t(1) << 40;
        const std::vector<int> lrep = c.blocks > 1 ? c.rep : std::vector<int>{};
        PairLadder direct, records;
        EXPECT_EQ(direct.build_from(*kept, c.rep, big), c.blocks > 1 || c.rep.empty());
        ASSERT_TRUE(direct.build_from(*kept, lrep, big));
        EXPECT_FALSE(PairLadder().build_from(*kept, lrep, PairLadder::words(nu, lrep) - 1));
        ASSERT_TRUE(records.build(nu, lrep, big, [&](int a, double* buf) { rdvvvv(2, nu, a, buf); }));
        EXPECT_EQ(direct.held_words(), records.held_words());
        const std::vector<double> t = amplitudes(2, nu, {}, {}, false, -1);
        std::vector<double> lp1, lm1, lp2, lm2;
        direct.apply(2, t.data(), 4, 4 * u, 1, 2, lp1, lm1);
        records.apply(2, t.data(), 4, 4 * u, 1, 2, lp2, lm2);
        EXPECT_EQ(lp1, lp2);
        EXPECT_EQ(lm1, lm2);
        std::vector<double> w(size_t(u * u * u * u));
        for (int64_t x = 0; x < u; ++x)
            for (int64_t y = 0; y < u; ++y)
                for (int64_t r = 0; r < u; ++r)
                    for (int64_t s = 0; s < u; ++s) w[size_t(x + u * (y + u * (r + u * s)))] = g(r, x, y, s);
        expect_product(2, nu, direct, w, t);
        cc_vvvv_release(false);
        EXPECT_EQ(cc_vvvv_matrix(2, nu), nullptr);
    }
}


// The ring products block by block against the plain product over all pairs (a,i).
namespace rings {

// An ov x ov matrix over p = a + nu i: noise where the pairs' codes agree, zero elsewhere but
// for extra at one element between two blocks (when nonzero).
std::vector<double> ring_matrix(int no, int nu, const std::vector<int>& rep, int64_t seed, double extra) {
    const int64_t ov = int64_t(no) * nu;
    auto pc = [&](int64_t p) { return rep.empty() ? 0 : rep[size_t(p / nu)] ^ rep[size_t(no + p % nu)]; };
    std::vector<double> m(size_t(ov * ov), 0.0);
    bool put = extra == 0.0;
    for (int64_t q = 0; q < ov; ++q)
        for (int64_t p = 0; p < ov; ++p) {
            if (pc(p) == pc(q))
                m[size_t(p + ov * q)] = noise(seed + p + ov * q);
            else if (!put)
                m[size_t(p + ov * q)] = extra, put = true;
        }
    return m;
}

std::vector<double> plain(int64_t ov, double alpha, const std::vector<double>& a, const std::vector<double>& b,
                          std::vector<double> c) {
    for (int64_t q = 0; q < ov; ++q)
        for (int64_t p = 0; p < ov; ++p) {
            double s = 0;
            for (int64_t r = 0; r < ov; ++r) s += a[size_t(p + ov * r)] * b[size_t(r + ov * q)];
            c[size_t(p + ov * q)] += alpha * s;
        }
    return c;
}

void expect_near(const std::vector<double>& x, const std::vector<double>& y) {
    ASSERT_EQ(x.size(), y.size());
    for (size_t e = 0; e < x.size(); ++e) ASSERT_NEAR(x[e], y[e], 1e-12) << "element " << e;
}

TEST(RingBlocks, BlocksGiveThePlainProduct) {
    // C2v-like codes on 3 occupied and 7 virtual orbitals, D2h-like ones, one code everywhere.
    struct Case {
        int no, nu;
        std::vector<int> rep;
        int blocks;
    };
    const std::vector<Case> cases = {{3, 7, {0, 3, 1, 0, 2, 1, 3, 0, 0, 2}, 4},
                                     {2, 6, {5, 0, 7, 1, 2, 4, 6, 3}, 8},
                                     {2, 3, {0, 0, 0, 0, 0}, 1}};
    for (const Case& k : cases) {
        const int64_t ov = int64_t(k.no) * k.nu;
        RingBlocks rb;
        rb.make(k.no, k.nu, k.rep);
        EXPECT_EQ(rb.blocks(), k.blocks);
        const std::vector<double> a = ring_matrix(k.no, k.nu, k.rep, 1, 0.0), b = ring_matrix(k.no, k.nu, k.rep, 7, 0.0);
        EXPECT_EQ(rb.check(a.data()), k.blocks > 1);
        // C may hold anything between the blocks (rounding of other terms): it keeps it.
        std::vector<double> c(size_t(ov * ov));
        for (size_t e = 0; e < c.size(); ++e) c[e] = noise(int64_t(e) + 99);
        const std::vector<double> want = plain(ov, -0.5, a, b, c);
        rb.multiply(-0.5, a.data(), b.data(), c.data());
        expect_near(c, want);
    }
}

TEST(RingBlocks, ElementOfAnotherSymmetryOrNoCodesGiveOneProduct) {
    const int no = 2, nu = 5;
    const int64_t ov = no * nu;
    const std::vector<int> rep = {0, 1, 1, 0, 3, 2, 0};
    // A symmetry zero that is only rounding keeps the blocks; one above it is taken whole.
    RingBlocks kept;
    kept.make(no, nu, rep);
    EXPECT_TRUE(kept.check(ring_matrix(no, nu, rep, 3, 1.0e-13).data()));
    EXPECT_EQ(kept.blocks(), 4);
    for (const double extra : {1.0e-6, 0.0}) {
        RingBlocks rb;
        rb.make(no, nu, extra != 0.0 ? rep : std::vector<int>{});
        const std::vector<double> a = ring_matrix(no, nu, rep, 3, extra == 0.0 ? 0.25 : extra);
        const std::vector<double> b = ring_matrix(no, nu, rep, 5, 0.125);
        EXPECT_FALSE(rb.check(a.data()));
        EXPECT_EQ(rb.blocks(), 1);
        std::vector<double> c(size_t(ov * ov), 1.0);
        const std::vector<double> want = plain(ov, 2.0, a, b, c);
        rb.multiply(2.0, a.data(), b.data(), c.data());
        expect_near(c, want);
    }
}

// The ring terms of the doubles equation against their sums written out over all indices, for
// LCCD, CCD and CCSD, in one block and in blocks of symmetry (then every array has its zeros).
TEST(RingTerms, FourProductsGiveTheSumsOverAllIndices) {
    struct Case {
        int no, nu;
        std::vector<int> rep;
        bool quadratic, singles;
    };
    const std::vector<Case> cases = {{2, 3, {}, false, false},
                                     {3, 4, {}, true, false},
                                     {3, 4, {}, true, true},
                                     {3, 5, {0, 3, 1, 0, 2, 1, 3, 0}, false, false},
                                     {3, 5, {0, 3, 1, 0, 2, 1, 3, 0}, true, true}};
    for (const Case& k : cases) {
        const int64_t o = k.no, u = k.nu, ov = o * u, n2 = ov * ov;
        auto rc = [&](int64_t x) { return k.rep.empty() ? 0 : k.rep[size_t(x)]; };
        auto at = [&](int64_t a, int64_t i, int64_t b, int64_t j) { return size_t(a + u * (i + o * (b + u * j))); };
        auto allowed = [&](int64_t a, int64_t i, int64_t b, int64_t j) {
            return (rc(o + a) ^ rc(i) ^ rc(o + b) ^ rc(j)) == 0;
        };
        // T(a,i,b,j) = t(ij,ab) = T(b,j,a,i); J(a,i,b,j) = (ia|jb) = J(b,j,a,i); K(a,i,b,j) = (ab|ij).
        std::vector<double> t(size_t(n2), 0.0), jv(t), x0(t), y0(t), r0(t), t1(size_t(ov), 0.0);
        for (int64_t a = 0; a < u; ++a)
            for (int64_t i = 0; i < o; ++i)
                for (int64_t b = 0; b < u; ++b)
                    for (int64_t j = 0; j < o; ++j) {
                        if (!allowed(a, i, b, j)) continue;
                        const int64_t lo = std::min(int64_t(at(a, i, b, j)), int64_t(at(b, j, a, i)));
                        t[at(a, i, b, j)] = 0.3 * noise(lo);
                        jv[at(a, i, b, j)] = noise(lo + 5 * n2);
                        x0[at(a, i, b, j)] = noise(int64_t(at(a, i, b, j)) + 2 * n2);
                        y0[at(a, i, b, j)] = noise(int64_t(at(a, i, b, j)) + 3 * n2);
                        r0[at(a, i, b, j)] = noise(int64_t(at(a, i, b, j)) + 4 * n2);
                    }
        if (k.singles)
            for (int64_t i = 0; i < o; ++i)
                for (int64_t a = 0; a < u; ++a)
                    if (rc(i) == rc(o + a)) t1[size_t(i + o * a)] = 0.2 * noise(7 * n2 + i + o * a);
        auto tt = [&](int64_t i, int64_t j, int64_t a, int64_t b) { return t[at(a, i, b, j)]; };  // t(ij,ab)
        auto eri = [&](int64_t i, int64_t a, int64_t j, int64_t b) { return jv[at(a, i, b, j)]; };  // (ia|jb)
        auto s1 = [&](int64_t i, int64_t a) { return t1[size_t(i + o * a)]; };
        std::vector<double> xw(x0), yw(y0), want(r0), jwant(jv);
        if (k.quadratic)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i)
                    for (int64_t b = 0; b < u; ++b)
                        for (int64_t j = 0; j < o; ++j) {
                            double sx = 0, sy = 0;
                            for (int64_t kk = 0; kk < o; ++kk)
                                for (int64_t c = 0; c < u; ++c) {
                                    sx -= eri(i, c, kk, a) * (tt(j, kk, c, b) / 2 + s1(j, c) * s1(kk, b));
                                    sy += (2 * eri(i, a, kk, c) - eri(i, c, kk, a)) * tt(kk, j, c, b) / 2 -
                                          eri(i, a, kk, c) * (tt(kk, j, b, c) / 2 + s1(kk, b) * s1(j, c));
                                }
                            xw[at(a, i, b, j)] += sx;
                            yw[at(a, i, b, j)] += sy;
                        }
        for (int64_t a = 0; a < u; ++a)
            for (int64_t i = 0; i < o; ++i)
                for (int64_t b = 0; b < u; ++b)
                    for (int64_t j = 0; j < o; ++j) {
                        double sr = eri(i, a, j, b) / 2;
                        for (int64_t kk = 0; kk < o; ++kk)
                            for (int64_t c = 0; c < u; ++c)
                                sr += (2 * tt(i, kk, a, c) - tt(i, kk, c, a)) * yw[at(c, kk, b, j)] -
                                      tt(i, kk, a, c) * xw[at(c, kk, b, j)] - tt(i, kk, c, b) * xw[at(c, kk, a, j)];
                        want[at(a, i, b, j)] += sr;
                        jwant[at(a, i, b, j)] = 2 * eri(i, a, j, b) - eri(i, b, j, a);
                    }
        RingBlocks rb;
        rb.make(k.no, k.nu, k.rep);
        if (!k.rep.empty()) {
            EXPECT_TRUE(rb.check(jv.data()));
        }
        EXPECT_EQ(rb.blocks(), k.rep.empty() ? 1 : 4);
        std::vector<double> r(r0), s(size_t(n2), 7.0), e(s);
        ring_terms(o, u, k.quadratic, k.singles ? t1.data() : nullptr, t.data(), jv.data(), x0.data(), y0.data(),
                   s.data(), e.data(), rb, r.data());
        SCOPED_TRACE("case " + std::to_string(&k - cases.data()));
        expect_near(r, want);
        expect_near(jv, jwant);
        expect_near(x0, xw);
        for (int64_t q = 0; q < n2; ++q) yw[size_t(q)] = 2 * yw[size_t(q)] - xw[size_t(q)];
        expect_near(y0, yw);
    }
}

}  // namespace rings

}  // namespace
}  // namespace korvid
