// The distributed CCSD: its memory model, the integral layouts it unpacks, its Fock blocks and start.
#include "cc/ccpxj.h"
#include "cc/ccpxj_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/format.h"

namespace korvid {
namespace {

TEST(CcPxjMemory, LargestShellComponents) {
    // s, p and L shells, and anything beyond i, count four.
    const int table[][2] = {{0, 4}, {1, 4}, {2, 6}, {3, 10}, {4, 15}, {5, 21}, {6, 28}, {7, 4}};
    for (const auto& row : table) EXPECT_EQ(cc_pxj_shell_components(row[0]), row[1]) << "L=" << row[0];
}

TEST(CcPxjMemory, TriplesTasks) {
    const int table[][2] = {{1, 0}, {2, 0}, {3, 1}, {4, 4}, {5, 10}, {15, 455}};
    for (const auto& row : table) EXPECT_EQ(cc_pxj_triples_tasks(row[0]), row[1]) << "NO=" << row[0];
}

// Water 6-31G(d) with the O 1s frozen: NO=4, NU=14, N=19, d shells (M=6), worked by hand.
TEST(CcPxjMemory, WaterByHand) {
    const CcPxjMemory t = cc_pxj_memory(4, 14, 19, 6, 3);
    EXPECT_EQ(t.lenrep, 380);
    EXPECT_EQ(t.ints, 19277);  // 266 + 1083 + 1296 + 36*(266 + 196)
    EXPECT_EQ(t.need1a, 72677);
    EXPECT_EQ(t.need1b, 64043);
    EXPECT_EQ(t.mw1a, 1);
    EXPECT_EQ(t.mw1b, 1);
    EXPECT_EQ(t.shmcc, 10672);
    EXPECT_EQ(t.shmt, 12128);
    EXPECT_EQ(t.shm, 12128);  // the triples need more than the iterations
    EXPECT_EQ(t.needpxj, 1);  // 42372 words
    const int64_t blocks[] = {896, 3192, 3192, 256, 3136, 4312};
    for (int b = 0; b < 6; ++b) EXPECT_EQ(t.s[b], blocks[b]) << "S" << b + 1;
    EXPECT_EQ(t.s[0] + t.s[1] + t.s[2] + t.s[3] + t.s[4], t.shmcc);

    // CCSD alone keeps no shared words for the triples.
    const CcPxjMemory d = cc_pxj_memory(4, 14, 19, 6, 2);
    EXPECT_EQ(d.shmt, 0);
    EXPECT_EQ(d.shm, d.shmcc);
    EXPECT_EQ(d.need1a, t.need1a);
}

// Benzene 6-31G(d), frozen C 1s: NO=15, NU=81, N=102. The amplitude terms dominate.
TEST(CcPxjMemory, BenzeneByHand) {
    const CcPxjMemory t = cc_pxj_memory(15, 81, 102, 6, 3);
    // 2*NO²NU² + 3*NO*NU² + 10 = 2952450 + 295245 + 10; INTS = 8262 + 31212 + 1296 + 36*(8262 + 6561).
    EXPECT_EQ(t.ints, 574398);
    EXPECT_EQ(t.need1a, 574398 + 3247705 + 225 + 6561 + 1215 + 44100 + 3 * 1215 + 225 + 6561 + 15 + 81);
    EXPECT_EQ(t.mw1a, 4);
    EXPECT_EQ(t.need1b, 574398 + 225 + 6561 + 1215 + 44100 + 3 * 1215 + 225 + 6561 + 15 + 81);
    EXPECT_EQ(t.mw1b, 1);
    // 120*(1215 + 5253 + 120) + 5253*1215 + 2*120*10404 + 7*1476225 = 790560 + 6382395 + 2496960 + 10333575.
    EXPECT_EQ(t.needpxj, 21);
    // NO⁴ + 2*(NO²NU² + NOU + NU³) against NO³NU + 3*NO²NU² + NO⁴ + 2*NOU.
    EXPECT_EQ(t.shmt, 50625 + 2 * (1476225 + 1215 + 531441));
    EXPECT_EQ(t.shmcc, 273375 + 3 * 1476225 + 50625 + 2 * 1215);
    EXPECT_EQ(t.shm, t.shmcc);
}

TEST(CcPxjMemory, NodeMegabytes) {
    CcPxjMemory m;
    m.mw1b = 1;
    m.needpxj = 1;
    m.shm = 0;
    EXPECT_EQ(cc_pxj_node_mbytes(1, 1, m), 16);  // 2e6 words = 15.26 MB, rounded up
    m.mw1b = 4;
    m.needpxj = 21;
    m.shm = 4563732;
    // 4 processes of 8: 16e6 + 4563732 + 10.5e6 words.
    EXPECT_EQ(cc_pxj_node_mbytes(4, 8, m), 237);
    EXPECT_EQ(cc_pxj_node_mbytes(1, 128, m), int64_t((4e6 + 4563732 + 21e6 / 128) / 131072 + 1));
}

}  // namespace
}  // namespace korvid

// The integral layouts, Fock blocks and first-order start, on made-up integrals with the full
// eightfold symmetry: (pq|rs) = sum_k A_k(p,q) A_k(r,s) with symmetric A_k.
namespace korvid {
namespace {

struct Model {
    int no, nu, nmo;
    std::vector<double> a;  // three symmetric nmo x nmo matrices
    Model(int o, int u) : no(o), nu(u), nmo(o + u), a(size_t(3) * (o + u) * (o + u)) {
        for (int k = 0; k < 3; ++k)
            for (int p = 0; p < nmo; ++p)
                for (int q = 0; q <= p; ++q) {
                    const double x = std::sin(1.3 * p + 0.7 * q + 2.1 * k + 0.3) / (1 + k);
                    a[size_t(k * nmo * nmo + p * nmo + q)] = x;
                    a[size_t(k * nmo * nmo + q * nmo + p)] = x;
                }
    }
    double g(int p, int q, int r, int s) const {
        double v = 0;
        for (int k = 0; k < 3; ++k)
            v += a[size_t(k * nmo * nmo + p * nmo + q)] * a[size_t(k * nmo * nmo + r * nmo + s)];
        return v;
    }
    int v(int a) const { return no + a; }  // orbital index of virtual a
};

int64_t tri(int64_t p) { return p * (p + 1) / 2; }

TEST(CcPxjIntegrals, UnpackedLayoutsHoldTheIntegrals) {
    for (const auto& size : {std::pair{1, 3}, std::pair{3, 4}}) {
        const Model m(size.first, size.second);
        const int o = m.no, u = m.nu;
        const int64_t notri = tri(o), nutri = tri(u);
        std::vector<double> oooo(size_t(notri * notri)), vvoo(size_t(nutri * notri)), vooo(size_t(u * o * notri));
        for (int i = 0; i < o; ++i)
            for (int j = 0; j <= i; ++j) {
                const int64_t ij = tri(i) + j;
                for (int k = 0; k < o; ++k)
                    for (int l = 0; l <= k; ++l) oooo[size_t(tri(k) + l + notri * ij)] = m.g(i, j, k, l);
                for (int a = 0; a < u; ++a)
                    for (int b = 0; b <= a; ++b) vvoo[size_t(tri(a) + b + nutri * ij)] = m.g(m.v(a), m.v(b), i, j);
                for (int jj = 0; jj < o; ++jj)
                    for (int a = 0; a < u; ++a)
                        vooo[size_t(a + u * (jj + o * ij))] = m.g(m.v(a), jj, i, j);  // (a jj|i j)
            }
        std::vector<double> o4(size_t(o * o * o * o), -1), vl(size_t(o * u * u * o), -1), vm(size_t(o * o * o * u), -1);
        std::vector<double> vr(size_t(o * u * u * o), -1), column(size_t(u * u));
        ccsd_unpack_o4(o, oooo.data(), o4.data());
        ccsd_unpack_vl(o, u, vvoo.data(), vl.data());
        ccsd_unpack_vm(o, u, vooo.data(), vm.data());
        for (int i = 0; i < o; ++i)
            for (int j = 0; j <= i; ++j) {
                for (int b = 0; b < u; ++b)
                    for (int a = 0; a < u; ++a) column[size_t(a + u * b)] = m.g(m.v(a), i, m.v(b), j);
                ccsd_unpack_vr_column(o, u, i, j, column.data(), vr.data());
            }
        for (int p = 0; p < o; ++p)
            for (int q = 0; q < o; ++q)
                for (int r = 0; r < o; ++r) {
                    for (int s = 0; s < o; ++s)
                        EXPECT_NEAR(o4[size_t(p + o * (q + o * (r + o * s)))], m.g(p, r, q, s), 1e-14);
                    for (int a = 0; a < u; ++a)  // VM(k,l,j,a) = (aj|kl)
                        EXPECT_NEAR(vm[size_t(p + o * (q + o * (r + o * a)))], m.g(m.v(a), r, p, q), 1e-14);
                }
        for (int i = 0; i < o; ++i)
            for (int a = 0; a < u; ++a)
                for (int b = 0; b < u; ++b)
                    for (int j = 0; j < o; ++j) {
                        const size_t at = size_t(i + o * (a + u * (b + u * j)));
                        EXPECT_NEAR(vl[at], m.g(m.v(a), m.v(b), i, j), 1e-14);
                        EXPECT_NEAR(vr[at], m.g(m.v(a), i, m.v(b), j), 1e-14);
                    }
    }
}

TEST(CcPxjIntegrals, NoiseBelowTheThresholdBecomesZero) {
    // NO = 1: one occupied pair, every copy lands on the same element.
    std::vector<double> oooo = {0.99e-10}, o4(1, -1);
    ccsd_unpack_o4(1, oooo.data(), o4.data());
    EXPECT_EQ(o4[0], 0.0);
    oooo[0] = 1.0e-10;
    ccsd_unpack_o4(1, oooo.data(), o4.data());
    EXPECT_EQ(o4[0], 1.0e-10);
    // The diagonal pair's column (a1|b1) is symmetric in a and b.
    std::vector<double> column = {-0.99e-10, -1.0e-10, -1.0e-10, 0.5e-10}, vr(4, -1);
    ccsd_unpack_vr_column(1, 2, 0, 0, column.data(), vr.data());
    EXPECT_EQ(vr[0], 0.0);
    EXPECT_EQ(vr[3], 0.0);
    EXPECT_EQ(vr[1], -1.0e-10);
    EXPECT_EQ(vr[2], -1.0e-10);
}

TEST(CcPxjIntegrals, WholeVoVoUnpackMatchesTheColumnsOneByOne) {
    // Columns with nothing symmetric in them, the diagonal pairs' included, and values near the
    // threshold, so that the element each copy takes shows.
    for (const auto& size : {std::pair{1, 2}, std::pair{3, 4}, std::pair{4, 3}}) {
        const int o = size.first, u = size.second;
        const int64_t u2 = int64_t(u) * u, notri = tri(o);
        std::vector<double> columns(size_t(u2 * notri));
        for (size_t e = 0; e < columns.size(); ++e)
            columns[e] = (e % 7 == 3 ? 1.0e-10 : 1.0) * (0.37 * double(e + 1) - 0.011 * double(e * e % 13));
        columns[0] = 0.99e-10;
        std::vector<double> by_column(size_t(u2 * o * o), -1), whole(size_t(u2 * o * o), -1);
        for (int i = 0; i < o; ++i)
            for (int j = 0; j <= i; ++j) ccsd_unpack_vr_column(o, u, i, j, columns.data() + u2 * (tri(i) + j), by_column.data());
        ccsd_unpack_vr(o, u, columns.data(), whole.data());
        for (size_t e = 0; e < whole.size(); ++e) ASSERT_EQ(whole[e], by_column[e]) << "o=" << o << " u=" << u << " at " << e;
        EXPECT_EQ(whole[0], 0.0);
    }
}

TEST(CcPxjIntegrals, FockBlocks) {
    const int o = 2, u = 3, n = o + u;
    std::vector<double> f(size_t(tri(n)));
    for (int p = 0; p < n; ++p)
        for (int q = 0; q <= p; ++q) f[size_t(tri(p) + q)] = p == q ? -1.0 + 0.4 * p : 0.01 * (p + 1) + 0.001 * q;
    std::vector<double> foo(size_t(o * o)), fvv(size_t(u * u)), fov(size_t(o * u)), eo(o), ev(u);
    ccsd_fock_blocks(o, u, f.data(), foo.data(), fvv.data(), fov.data(), eo.data(), ev.data());
    auto fp = [&](int p, int q) { return p >= q ? f[size_t(tri(p) + q)] : f[size_t(tri(q) + p)]; };
    for (int i = 0; i < o; ++i) {
        EXPECT_EQ(eo[size_t(i)], fp(i, i));
        for (int j = 0; j < o; ++j) EXPECT_EQ(foo[size_t(i + o * j)], i == j ? 0.0 : fp(i, j));
        for (int a = 0; a < u; ++a) EXPECT_EQ(fov[size_t(i + o * a)], fp(o + a, i));
    }
    for (int a = 0; a < u; ++a) {
        EXPECT_EQ(ev[size_t(a)], fp(o + a, o + a));
        for (int b = 0; b < u; ++b) EXPECT_EQ(fvv[size_t(a + u * b)], a == b ? 0.0 : fp(o + a, o + b));
    }
    // Canonical orbitals: nothing off the diagonal.
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < p; ++q) f[size_t(tri(p) + q)] = 0.0;
    ccsd_fock_blocks(o, u, f.data(), foo.data(), fvv.data(), fov.data(), eo.data(), ev.data());
    for (double x : foo) EXPECT_EQ(x, 0.0);
    for (double x : fvv) EXPECT_EQ(x, 0.0);
    for (double x : fov) EXPECT_EQ(x, 0.0);
    EXPECT_EQ(ev[2], -1.0 + 0.4 * 4);
}

TEST(CcPxjIntegrals, FirstOrderStartIsTheClosedShellMp2) {
    const Model m(3, 4);
    const int o = m.no, u = m.nu;
    const double eo[] = {-1.3, -0.7, -0.5}, ev[] = {0.2, 0.35, 0.6, 1.1};
    std::vector<double> vr(size_t(o * u * u * o)), t2(vr.size());
    for (int i = 0; i < o; ++i)
        for (int a = 0; a < u; ++a)
            for (int b = 0; b < u; ++b)
                for (int j = 0; j < o; ++j) vr[size_t(i + o * (a + u * (b + u * j)))] = m.g(m.v(a), i, m.v(b), j);
    const double e2 = ccsd_mp2_start(o, u, vr.data(), eo, ev, t2.data());
    double ref = 0;
    for (int i = 0; i < o; ++i)
        for (int j = 0; j < o; ++j)
            for (int a = 0; a < u; ++a)
                for (int b = 0; b < u; ++b) {
                    const double d = eo[i] + eo[j] - ev[a] - ev[b];
                    const double iajb = m.g(i, m.v(a), j, m.v(b)), ibja = m.g(i, m.v(b), j, m.v(a));
                    ref += iajb * (2 * iajb - ibja) / d;
                    EXPECT_NEAR(t2[size_t(i + o * (a + u * (b + u * j)))], iajb / d, 1e-14);
                }
    EXPECT_NEAR(e2, ref, 1e-13);
    EXPECT_LT(e2, 0.0);
}

TEST(CcPxjIntegrals, TheSevenArraysHoldTheirIntegrals) {
    const Model m(2, 3);
    const int o = m.no, u = m.nu;
    const size_t amps = size_t(o * o * u * u);
    std::vector<double> vr(amps), vl(amps), out(amps);
    for (int i = 0; i < o; ++i)
        for (int a = 0; a < u; ++a)
            for (int b = 0; b < u; ++b)
                for (int j = 0; j < o; ++j) {
                    vr[size_t(i + o * (a + u * (b + u * j)))] = m.g(i, m.v(a), j, m.v(b));
                    vl[size_t(i + o * (a + u * (b + u * j)))] = m.g(i, j, m.v(a), m.v(b));
                }
    for (int word = 1; word <= 7; ++word) {
        std::fill(out.begin(), out.end(), 99.0);
        ccsd_pxj_layout(word, o, u, vr.data(), vl.data(), out.data());
        for (int i = 0; i < o; ++i)
            for (int a = 0; a < u; ++a)
                for (int b = 0; b < u; ++b)
                    for (int j = 0; j < o; ++j) {
                        const int A = m.v(a), B = m.v(b);
                        const size_t iabj = size_t(i + o * (a + u * (b + u * j)));
                        const size_t aibj = size_t(a + u * (i + o * (b + u * j)));
                        const size_t abij = size_t(a + u * (b + u * (i + o * j)));
                        const struct {
                            size_t at;
                            double want;
                        } rows[] = {{iabj, m.g(i, A, j, B)},
                                    {aibj, m.g(i, B, j, A)},
                                    {iabj, 2 * m.g(i, A, j, B) - m.g(i, B, j, A)},
                                    {abij, m.g(i, B, j, A)},
                                    {abij, m.g(i, A, j, B)},
                                    {iabj, m.g(i, j, A, B)},
                                    {aibj, m.g(i, j, A, B)}};
                        EXPECT_NEAR(out[rows[word - 1].at], rows[word - 1].want, 1e-14) << "word " << word;
                    }
    }
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

TEST(CcPxjDivision, BlocksCoverTheRangeOnceWithTheRemainderFirst) {
    // n, processes: every item goes to one process, in order, the first n mod np taking one more;
    // a process without items gets length 0 and a start just past the end.
    const int table[][2] = {{10, 3}, {4, 4}, {3, 5}, {1, 1}, {0, 2}, {7, 1}, {15, 4}};
    for (const auto& row : table) {
        const int64_t n = row[0];
        const int np = row[1];
        int64_t next = 1;
        for (int me = 0; me < np; ++me) {
            int64_t len = -1, start = -1;
            div_even(n, np, me, len, start);
            EXPECT_EQ(start, next) << "n=" << n << " np=" << np << " me=" << me;
            EXPECT_EQ(len, n / np + (me < n % np ? 1 : 0)) << "n=" << n << " np=" << np << " me=" << me;
            next = start + len;
        }
        EXPECT_EQ(next, n + 1) << "n=" << n << " np=" << np;
    }
}

TEST(CcPxjDivision, ColumnsAndWRowsCoverTheirRangesWithMoreRowsForShortOccupiedBlocks) {
    // NO, NU, processes: the column ranges (NO·NU) and the W row ranges (NO²) follow each other in
    // process order over the whole range; the columns are even, and of the rows processes with the
    // same number of k (the occupied deal) differ by at most one, one with fewer k never getting
    // fewer rows (benzene's 15 k over 4 processes; water's 4 k over 3, 5 and 8, where the
    // processes past the fourth hold no k at all).
    const int table[][3] = {{15, 81, 4}, {15, 81, 1}, {4, 14, 3}, {4, 14, 4},
                            {4, 14, 5},  {4, 14, 8},  {2, 3, 2},  {1, 1, 3}};
    for (const auto& row : table) {
        const int no = row[0], nu = row[1], np = row[2];
        std::vector<int64_t> cfirst, ccount, wfirst, wcount;
        ccsd_pxj_columns(no, nu, np, cfirst, ccount);
        ccsd_pxj_w_rows(no, nu, np, wfirst, wcount);
        ASSERT_EQ(cfirst.size(), size_t(np));
        ASSERT_EQ(ccount.size(), size_t(np));
        ASSERT_EQ(wfirst.size(), size_t(np));
        ASSERT_EQ(wcount.size(), size_t(np));
        int64_t cnext = 0, wnext = 0;
        std::vector<int64_t> nk(static_cast<size_t>(np));
        for (int p = 0; p < np; ++p) {
            EXPECT_EQ(cfirst[size_t(p)], cnext) << "no=" << no << " np=" << np << " p=" << p;
            EXPECT_EQ(wfirst[size_t(p)], wnext) << "no=" << no << " np=" << np << " p=" << p;
            EXPECT_GE(wcount[size_t(p)], 0);
            cnext = cfirst[size_t(p)] + ccount[size_t(p)];
            wnext = wfirst[size_t(p)] + wcount[size_t(p)];
            int64_t k0 = 0;
            div_even(no, np, p, nk[size_t(p)], k0);
        }
        EXPECT_EQ(cnext, int64_t(no) * nu) << "no=" << no << " np=" << np;
        EXPECT_EQ(wnext, int64_t(no) * no) << "no=" << no << " np=" << np;
        for (int p = 0; p < np; ++p)
            for (int q = 0; q < np; ++q) {
                EXPECT_LE(std::abs(ccount[size_t(p)] - ccount[size_t(q)]), 1) << "no=" << no << " np=" << np;
                if (nk[size_t(p)] == nk[size_t(q)]) {
                    EXPECT_LE(std::abs(wcount[size_t(p)] - wcount[size_t(q)]), 1) << "no=" << no << " np=" << np;
                }
                if (nk[size_t(p)] < nk[size_t(q)]) {
                    EXPECT_GE(wcount[size_t(p)], wcount[size_t(q)]) << "no=" << no << " np=" << np;
                }
            }
    }
    // Benzene: the process with 3 k makes up for the missing one with W rows of its own.
    std::vector<int64_t> first, count;
    ccsd_pxj_w_rows(15, 81, 4, first, count);
    EXPECT_GT(count[3], count[0] + 30);
}

TEST(CcPxjLadder, ShellPairsAreDealtByWholeRows) {
    // Shell sizes and processes: the lists of all processes hold every pair (I,J), I >= J, once,
    // in pair order; the pairs (I,1) .. (I,I) of a row are on one process; the function pairs of
    // the busiest process exceed those of the least busy by at most the largest row. More
    // processes than rows leave some with none.
    struct Case {
        std::vector<int> sizes;
        int np;
    };
    const std::vector<int> benzene_like = {1, 4, 4, 6, 1, 4, 4, 6, 1, 4, 4, 6, 1, 1, 1, 1, 1, 1};
    const Case cases[] = {{benzene_like, 4}, {benzene_like, 3}, {{1, 4, 4, 6, 1, 1}, 2}, {{6, 6, 6}, 1},
                          {{1, 1, 1, 1}, 2}, {{1, 3}, 5}};
    for (const Case& c : cases) {
        const int nsh = int(c.sizes.size()), np = c.np;
        SCOPED_TRACE("nsh=" + std::to_string(nsh) + " np=" + std::to_string(np));
        std::vector<int> owner(size_t(nsh * nsh), -1), row_owner(size_t(nsh), -1);
        std::vector<int64_t> load(size_t(np), 0);
        for (int me = 0; me < np; ++me) {
            const auto mine = ccsd_ladder_pairs(c.sizes, np, me);
            for (size_t k = 0; k < mine.size(); ++k) {
                const auto [i, j] = mine[k];
                ASSERT_GE(i, j);
                ASSERT_GE(j, 1);
                if (k > 0) {
                    EXPECT_LT(mine[k - 1], mine[k]) << "not in pair order";
                }
                ASSERT_EQ(owner[size_t((i - 1) * nsh + j - 1)], -1) << "pair dealt twice";
                owner[size_t((i - 1) * nsh + j - 1)] = me;
                if (row_owner[size_t(i - 1)] == -1) row_owner[size_t(i - 1)] = me;
                EXPECT_EQ(row_owner[size_t(i - 1)], me) << "row " << i << " split";
                load[size_t(me)] += int64_t(c.sizes[size_t(i - 1)]) * c.sizes[size_t(j - 1)];
            }
        }
        int64_t row_most = 0, below = 0;
        for (int i = 1; i <= nsh; ++i) {
            below += c.sizes[size_t(i - 1)];
            row_most = std::max(row_most, c.sizes[size_t(i - 1)] * below);
            for (int j = 1; j <= i; ++j) EXPECT_NE(owner[size_t((i - 1) * nsh + j - 1)], -1) << i << "," << j;
        }
        const auto [least, most] = std::minmax_element(load.begin(), load.end());
        EXPECT_LE(*most - *least, row_most);
    }
    // Rows of 1, 20 and 66 function pairs on two processes: the largest alone on the first.
    const std::vector<std::pair<int, int>> first = {{3, 1}, {3, 2}, {3, 3}}, second = {{1, 1}, {2, 1}, {2, 2}};
    EXPECT_EQ(ccsd_ladder_pairs({1, 4, 6}, 2, 0), first);
    EXPECT_EQ(ccsd_ladder_pairs({1, 4, 6}, 2, 1), second);
}

TEST(CcPxjLadder, RowRangesGoOutInBlocks) {
    // Ranges of rows of a 3-column array, each with the row where its run of ranges ends, and the
    // room of a block: what goes out (first row, rows), and every element where it was written.
    struct Range {
        int64_t first, rows, end;
    };
    struct Case {
        const char* what;
        int64_t room;
        std::vector<Range> ranges;
        std::vector<std::pair<int64_t, int64_t>> out;
    };
    const Case cases[] = {
        {"one run together", 100, {{0, 2, 6}, {2, 3, 6}, {5, 1, 6}}, {{0, 6}}},
        {"room for three rows", 9, {{0, 2, 6}, {2, 3, 6}, {5, 1, 6}}, {{0, 2}, {2, 3}, {5, 1}}},
        {"a gap", 100, {{0, 2, 6}, {4, 2, 6}}, {{0, 2}, {4, 2}}},
        {"two runs", 100, {{0, 1, 1}, {1, 2, 4}, {3, 1, 4}}, {{0, 1}, {1, 3}}},
        {"a range larger than the room", 3, {{0, 4, 4}}, {{0, 4}}},
    };
    const int64_t cols = 3;
    auto value = [](int64_t row, int64_t col) { return 1000.0 * double(col) + double(row); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<int64_t, int64_t>> out;
        RowBlocks blocks(cols, c.room, [&](int64_t first, int64_t rows, const double* blk) {
            out.emplace_back(first, rows);
            for (int64_t k = 0; k < cols; ++k)
                for (int64_t r = 0; r < rows; ++r)
                    EXPECT_EQ(blk[r + rows * k], value(first + r, k)) << "row " << first + r << " column " << k;
        });
        for (const Range& g : c.ranges) {
            double* at = blocks.add(g.first, g.rows, g.end);
            for (int64_t k = 0; k < cols; ++k)
                for (int64_t r = 0; r < g.rows; ++r) at[r + blocks.ld() * k] = value(g.first + r, k);
        }
        blocks.flush();
        blocks.flush();  // nothing left: sends nothing
        EXPECT_EQ(out, c.out);
    }
}

TEST(CcPxjLadder, BatchesHoldAtMostMSquaredFunctionPairs) {
    // Shell sizes of a basis and M^2 of its largest shell: the pairs (I,J), I >= J, of size(I)
    // size(J) function pairs each, are cut into batches of consecutive pairs that hold at most M^2
    // of them; a batch closes only when the next pair does not fit. Many s shells beside an h or
    // an i shell give batches of several hundred pairs.
    struct Case {
        std::vector<int> shells;
        int64_t room;
        size_t most_pairs;  // at least this many pairs in the largest batch
    };
    std::vector<int> with_h(30, 1), with_i(40, 1);
    with_h.push_back(21);
    with_i.push_back(28);
    const Case cases[] = {{with_h, 441, 441}, {with_i, 784, 784}, {{6, 4, 1, 6, 3}, 36, 2}, {{1}, 4, 1}, {{}, 4, 0}};
    for (const Case& c : cases) {
        std::vector<int64_t> f;
        for (size_t i = 0; i < c.shells.size(); ++i)
            for (size_t j = 0; j <= i; ++j) f.push_back(int64_t(c.shells[i]) * c.shells[j]);
        const std::vector<size_t> starts = ccsd_ladder_batches(f, c.room);
        ASSERT_FALSE(starts.empty());
        EXPECT_EQ(starts.back(), f.size());
        if (!f.empty()) {
            EXPECT_EQ(starts.front(), 0u);
        }
        size_t most = 0;
        for (size_t b = 0; b + 1 < starts.size(); ++b) {
            ASSERT_LT(starts[b], starts[b + 1]) << "room " << c.room << " batch " << b;
            int64_t sum = 0;
            for (size_t p = starts[b]; p < starts[b + 1]; ++p) sum += f[p];
            EXPECT_LE(sum, c.room) << "room " << c.room << " batch " << b;
            if (starts[b + 1] < f.size()) {
                EXPECT_GT(sum + f[starts[b + 1]], c.room) << "room " << c.room << " batch " << b;
            }
            most = std::max(most, starts[b + 1] - starts[b]);
        }
        EXPECT_GE(most, c.most_pairs) << "room " << c.room;
    }
}

TEST(CcPxjLadder, PairLargerThanABatchStops) {
    auto run = [] {
        set_unit_stream(6, stderr);
        ccsd_ladder_batches({1, 49, 1}, 36);
        std::exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(911 & 0xFF),
                "A SHELL PAIR HAS MORE FUNCTION PAIRS THAN A LADDER BATCH HOLDS");
}

TEST(CcPxjLadder, BackTransformAddsHalfTheVirtualProjection) {
    // h(i,a,b,j) += 1/2 sum over mu,nu of C(mu,a) C(nu,b) Z(ij,mu,nu) for i >= j and the image
    // (j,i) from the same W = Z(ij), against the explicit sum; Z(ji,mu,nu) = Z(ij,nu,mu).
    const int no = 3, nu = 3, n = 4, notri = no * (no + 1) / 2;
    std::vector<double> c(size_t(n * nu)), z(size_t(no * no * n * n)), h(size_t(no * nu * nu * no)), want;
    for (size_t e = 0; e < c.size(); ++e) c[e] = std::sin(1.0 + 0.7 * double(e));
    auto zat = [&](int i, int j, int m, int v) { return size_t(i + no * j + no * no * (m + n * v)); };
    for (int i = 0; i < no; ++i)
        for (int j = 0; j <= i; ++j)
            for (int v = 0; v < n; ++v)
                for (int m = 0; m < n; ++m) {
                    z[zat(i, j, m, v)] = std::cos(0.3 + 1.1 * double(i + 3 * j + 5 * m + 17 * v));
                    z[zat(j, i, v, m)] = z[zat(i, j, m, v)];
                }
    for (size_t e = 0; e < h.size(); ++e) h[e] = 0.01 * double(e);
    want = h;
    for (int j = 0; j < no; ++j)
        for (int b = 0; b < nu; ++b)
            for (int a = 0; a < nu; ++a)
                for (int i = 0; i < no; ++i) {
                    double s = 0;
                    for (int v = 0; v < n; ++v)
                        for (int m = 0; m < n; ++m)
                            s += c[size_t(m + n * a)] * c[size_t(v + n * b)] * z[zat(i, j, m, v)];
                    want[size_t(i + no * (a + nu * (b + nu * j)))] += 0.5 * s;
                }
    // W of the pairs (1,1), (2,1), (2,2), ...
    std::vector<double> w(size_t(notri * n * n));
    for (int i = 0, k = 0; i < no; ++i)
        for (int j = 0; j <= i; ++j, ++k)
            for (int v = 0; v < n; ++v)
                for (int m = 0; m < n; ++m) w[size_t(m + n * v + n * n * k)] = z[zat(i, j, m, v)];
    ccsd_ladder_backtransform_pairs(no, nu, n, c.data(), w.data(), 0, notri, h.data());
    for (size_t e = 0; e < h.size(); ++e) EXPECT_NEAR(h[e], want[e], 1e-13) << e;
    // The same from blocks of pairs taken in turn, one of them empty (a process past the last
    // column).
    std::vector<double> hcols(h.size());
    for (size_t e = 0; e < h.size(); ++e) hcols[e] = 0.01 * double(e);
    const int blocks[][2] = {{0, 1}, {1, 3}, {4, 2}, {6, 0}};
    for (const auto& blk : blocks)
        ccsd_ladder_backtransform_pairs(no, nu, n, c.data(), w.data() + size_t(n * n * blk[0]), blk[0], blk[1],
                                        hcols.data());
    for (size_t e = 0; e < h.size(); ++e) EXPECT_NEAR(hcols[e], want[e], 1e-13) << e;
}

TEST(CcPxjIntegrals, VvvoColumnsExpandToSquares) {
    // Column a of the packed block holds (bc|ak) at b(b-1)/2 + c for b >= c.
    for (int nu : {1, 3}) {
        const int nutri = nu * (nu + 1) / 2;
        std::vector<double> packed(size_t(nutri * nu)), w0(size_t(nu * nu * nu), -1.0);
        for (size_t e = 0; e < packed.size(); ++e) packed[e] = 1.0 + double(e);
        ccsd_pxj_expand_vvvo(nu, packed.data(), w0.data());
        for (int a = 0; a < nu; ++a)
            for (int c = 0; c < nu; ++c)
                for (int b = 0; b < nu; ++b) {
                    const int hi = std::max(b, c), lo = std::min(b, c);
                    EXPECT_EQ(w0[size_t(b + nu * (c + nu * a))], packed[size_t(hi * (hi + 1) / 2 + lo + nutri * a)]);
                }
    }
}

TEST(CcPxjIterations, EnergyOfTheNewAmplitudes) {
    // E = 2 sum FOV t1 + sum over (i,a,b,j) of [t2 + t1(i,a) t1(j,b)] L: a sum worked by hand for
    // NO = NU = 1 and the explicit loops for NO = 2, NU = 3.
    {
        const double fov = 0.5, l = 3.0, t1 = 0.1, t2 = -0.2;
        EXPECT_NEAR(ccsd_pxj_energy(1, 1, &fov, &l, &t1, &t2), 2 * 0.5 * 0.1 + (-0.2 + 0.01) * 3.0, 1e-15);
    }
    const int no = 2, nu = 3, ou = no * nu;
    std::vector<double> fov(static_cast<size_t>(ou)), t1(static_cast<size_t>(ou)), l(size_t(ou * ou)),
        t2(size_t(ou * ou));
    for (int e = 0; e < ou; ++e) fov[size_t(e)] = 0.1 * e - 0.2, t1[size_t(e)] = 0.05 * (e % 4) - 0.07;
    for (int e = 0; e < ou * ou; ++e) l[size_t(e)] = std::sin(0.4 * e), t2[size_t(e)] = 0.01 * std::cos(0.9 * e);
    double want = 0;
    for (int e = 0; e < ou; ++e) want += 2 * fov[size_t(e)] * t1[size_t(e)];
    for (int j = 0; j < no; ++j)
        for (int b = 0; b < nu; ++b)
            for (int a = 0; a < nu; ++a)
                for (int i = 0; i < no; ++i) {
                    const size_t x = size_t(i + no * (a + nu * (b + nu * j)));
                    want += (t2[x] + t1[size_t(i + no * a)] * t1[size_t(j + no * b)]) * l[x];
                }
    EXPECT_NEAR(ccsd_pxj_energy(no, nu, fov.data(), l.data(), t1.data(), t2.data()), want, 1e-14);
}

}  // namespace
}  // namespace korvid
