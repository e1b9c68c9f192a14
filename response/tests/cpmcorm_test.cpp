// The ORMAS pieces of the coupled-perturbed MCSCF: the rotation index with the rotations between
// the spaces, the beta single-replacement lists against a
// brute-force enumeration of every pair of beta strings that differ in one electron, and the
// derivative-Hamiltonian products and diagonal against explicit Slater-rule matrices, and the
// one-particle response density against explicit transition densities; the CI right-hand sides of
// partitions that admit every determinant against those of the determinant CASSCF.
#include "response/cpmcorm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "ci/detci.h"
#include "ci/ormas.h"
#include "ci/ormas_internal.h"
#include "core/format.h"
#include "response/cpmcscf.h"

using namespace korvid;

namespace {

// A partition: orbitals, electrons, irreps of the active orbitals, the first orbital of each
// space and its electron limits; limited: some replacement between free orbitals breaks a limit.
struct Case {
    const char* name;
    // Electron counts are per spin and the limits in mine and maxe apply to alpha and beta
    // together. istsym is the irrep of the state, counted from 1 like the entries of orbsym.
    int n, na, nb, ngen, istsym;
    // mstart has one entry more than there are spaces, and its last entry is n + 1. {1, 3, 5, 7}
    // therefore means the three spaces 1-2, 3-4 and 5-6.
    std::vector<int32_t> orbsym, mstart, mine, maxe;
    // Only beta replacements count here. The last two cases have limits that exclude determinants
    // and are still false, because with no beta electron, or with every beta orbital filled, there
    // is no free replacement to reject.
    bool limited;
};

// Other tests pick cases by position (0, 4 and 6), so a new case belongs at the end. The memory
// test also rebuilds each case with na and nb exchanged, so the limits must be valid that way
// round too.
const Case CASES[] = {
    {"three spaces, C2V, 3+3 in 6", 6, 3, 3, 2, 1, {1, 3, 4, 1, 2, 3}, {1, 3, 5, 7}, {2, 1, 0}, {4, 4, 1}, true},
    {"three spaces, C2V B2, 3+2 in 6", 6, 3, 2, 2, 4, {1, 4, 1, 3, 2, 4}, {1, 2, 4, 7}, {2, 1, 0}, {2, 4, 1}, true},
    {"three spaces, C1, 2+2 in 6", 6, 2, 2, 0, 1, {1, 1, 1, 1, 1, 1}, {1, 2, 4, 7}, {1, 1, 0}, {2, 3, 1}, true},
    {"two spaces, D2H, 4+3 in 8", 8, 4, 3, 3, 1, {1, 6, 7, 8, 1, 2, 5, 6}, {1, 5, 9}, {5, 0}, {7, 2}, true},
    {"one space, C2V, 3+2 in 6", 6, 3, 2, 2, 1, {1, 3, 1, 4, 2, 1}, {1, 7}, {5}, {5}, false},
    {"two spaces with non-binding limits, C2V, 2+2 in 5", 5, 2, 2, 2, 1, {1, 2, 1, 3, 4}, {1, 3, 6}, {0, 0}, {4, 4},
     false},
    {"no beta electrons, C2V, 2+0 in 5", 5, 2, 0, 2, 1, {1, 2, 1, 3, 4}, {1, 3, 6}, {1, 0}, {2, 1}, false},
    {"every beta orbital filled, C2V, 2+4 in 4", 4, 2, 4, 2, 1, {1, 2, 1, 3}, {1, 3, 5}, {3, 1}, {4, 3}, false},
};

// Multiplying before dividing keeps every division exact, since after step m the value is itself a
// binomial coefficient. For 3 out of 6 it runs 4, 4*5/2 = 10, 10*6/3 = 20. k = 0 gives 1, and k >
// n gives 0 because one factor is zero.
int64_t binom_count(int n, int k) {
    int64_t c = 1;
    for (int m = 1; m <= k; ++m) c = c * (n - k + m) / m;
    return c;
}

// Turns a case into the tables the code under test works on. The limits are copied into local
// vectors, so the writable pointers handed to fccheck never reach the shared constant case.
void build(const Case& c, bool fdirct, OrTables& t) {
    const int ns = int(c.mine.size());
    const size_t m = static_cast<size_t>(ns);
    std::vector<int32_t> norb(m), mine = c.mine, maxe = c.maxe, mina(m), maxa(m), minb(m), maxb(m);
    // The size of a space is the distance to the next start, so {1, 2, 4, 7} gives 1, 2 and 3
    // orbitals.
    for (int i = 0; i < ns; ++i) norb[size_t(i)] = c.mstart[size_t(i + 1)] - c.mstart[size_t(i)];
    // This has to come before maktabs: the per-spin limits mina, maxa, minb and maxb are still
    // zero here and are passed on to maktabs afterwards.
    fccheck(6, false, ns, norb.data(), mine.data(), maxe.data(), mina.data(), maxa.data(), minb.data(), maxb.data(),
            c.na, c.nb);
    maktabs(6, false, ns, c.na, c.nb, c.mstart.data(), mina.data(), maxa.data(), minb.data(), maxb.data(), mine.data(),
            maxe.data(), c.orbsym.data(), c.n, c.ngen, c.istsym, fdirct, t);
}

// Every beta string of the tables by its orbitals: global number (from 1) and group.
struct BetaString {
    int number, group;
};
// Walks the groups in order, and within a group the strings in the order in which moveup2 produces
// them; the running count over that walk is the global number. Two equal strings would share one
// map key, so the map would come out smaller than nstrb, which the list test asserts against.
std::map<std::vector<int32_t>, BetaString> beta_strings(const OrTables& t) {
    std::map<std::vector<int32_t>, BetaString> all;
    // The extra element keeps the buffer non-empty when there are no beta electrons. The single
    // string of that case is then stored under an empty key.
    std::vector<int32_t> s(size_t(t.nb) + 1);
    int number = 0;
    for (int gb = 1; gb <= t.ngb; ++gb) {
        const int32_t* o = t.occb.data() + size_t(gb - 1) * t.nspace;
        // Sets s to the first string with the group's occupation of each space. Without it the
        // group would go on from whatever the last moveup2 of the previous group left behind.
        resetde(o, t.nspace, t.nb, t.mstart.data(), s.data());
        // The starts form a half-open range, so a group has igstb[gb] - igstb[gb - 1] strings.
        // Only that length is used; the number comes from the separate counter.
        for (int k = t.igstb[size_t(gb - 1)]; k < t.igstb[size_t(gb)]; ++k) {
            all[std::vector<int32_t>(s.begin(), s.begin() + t.nb)] = {++number, gb};
            moveup2(o, t.nspace, t.nb, t.mstart.data(), s.data());
        }
    }
    return all;
}

// One replacement: target group, sign, pair index, ix, k, l, target irrep.
using Entry = std::tuple<int, int, int, int, int, int, int>;

// n is the number of replacements and also the column length of orb, which holds all lower
// orbitals k first and then all upper orbitals l. e has nir + 1 entries for each string and one
// column beyond the last string.
struct Lists {
    int64_t n = 0;
    std::vector<int32_t> tg, sg, pi, ix, e, orb;
};
void make_lists(const OrTables& t, int64_t nb1ex, Lists& l) {
    l.n = nb1ex;
    const size_t m = size_t(std::max<int64_t>(nb1ex, 1));
    // At least one element is allocated even for a count of zero, so that the pointers handed to
    // fcpsup refer to real storage.
    l.tg.assign(m, 0), l.sg.assign(m, 0), l.pi.assign(m, 0), l.ix.assign(m, 0), l.orb.assign(2 * m, 0);
    // Filled with -7, which is no valid position, so an entry that fcpsup leaves unwritten shows
    // up as a mismatch instead of passing as zero.
    l.e.assign(size_t(t.nir + 1) * (t.nstrb + 1), -7);
    fcpsup(6, t, nb1ex, l.tg.data(), l.sg.data(), l.pi.data(), l.ix.data(), l.e.data(), l.orb.data());
}

}  // namespace

// Builds the expected replacements from the strings alone, using the tables only for the target's
// position and irrep, then reads the lists of fcpsup back through e and compares string by string.
TEST(CpmcOrmas, BetaReplacementListsEqualTheBruteForceEnumeration) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        OrTables t;
        build(c, false, t);
        const auto strings = beta_strings(t);
        ASSERT_EQ(int(strings.size()), t.nstrb);
        // Inverts the map so that strings can be visited by number; element 0 stays unused because
        // numbers start at 1.
        std::vector<std::vector<int32_t>> by_number(size_t(t.nstrb) + 1);
        for (const auto& [s, bs] : strings) by_number[size_t(bs.number)] = s;

        // Every k -> l > k of every string whose result is a string of the limits.
        std::vector<std::vector<Entry>> want(size_t(t.nstrb) + 1);
        int64_t total = 0, free_pairs = 0;
        for (int b = 1; b <= t.nstrb; ++b) {
            const auto& s = by_number[size_t(b)];
            for (int p = 0; p < t.nb; ++p)
                for (int l = s[size_t(p)] + 1; l <= t.nact; ++l) {
                    if (std::find(s.begin(), s.end(), l) != s.end()) continue;
                    // Counted before the limits are looked at. The difference from total is the
                    // number of replacements the limits reject, which is what the limited flag of
                    // the case is checked against.
                    ++free_pairs;
                    std::vector<int32_t> r = s;
                    r[size_t(p)] = l;
                    std::sort(r.begin(), r.end());
                    // The map holds just the strings the limits admit, so a failed lookup is the
                    // test for a forbidden replacement. The sort above is needed because the keys
                    // are in ascending order.
                    const auto it = strings.find(r);
                    if (it == strings.end()) continue;
                    // The sign is the parity of the occupied orbitals strictly between k and l. In
                    // the string 1 2 4, moving 1 to 5 passes 2 and 4 and gives +1, while moving 1
                    // to 3 passes only 2 and gives -1.
                    int between = 0;
                    for (int32_t o : s) between += o > s[size_t(p)] && o < l;
                    const int tgt = it->second.number;
                    // Since l > k, the pair index is l(l-1)/2 + k with no ordering step; k = 2 and
                    // l = 5 give 10 + 2 = 12. The target's number counts from 1 while iposb and
                    // isymb are indexed from 0, hence tgt - 1.
                    want[size_t(b)].emplace_back(it->second.group, between % 2 ? -1 : 1, l * (l - 1) / 2 + s[size_t(p)],
                                                 t.iposb[size_t(tgt - 1)], s[size_t(p)], l, t.isymb[size_t(tgt - 1)]);
                    ++total;
                }
        }
        EXPECT_EQ(total, t.nbexc);
        EXPECT_EQ(c.limited, free_pairs > total);

        Lists got;
        make_lists(t, t.nbexc, got);
        const int ld = t.nir + 1;
        // e(s, b) is the position, counted from 1, where the replacements of string b into irrep s
        // begin, and e(s + 1, b) is where they end. Both arguments count from 1.
        auto e = [&](int s, int b) { return got.e[size_t(s - 1) + size_t(ld) * (b - 1)]; };
        EXPECT_EQ(e(1, 1), 1);
        EXPECT_EQ(e(1, t.nstrb + 1), total + 1);
        for (int b = 1; b <= t.nstrb; ++b) {
            SCOPED_TRACE(b);
            if (b < t.nstrb) {
                // The lists of consecutive strings follow each other without a gap, so the end of
                // the last irrep of one string is the start of the first irrep of the next.
                EXPECT_EQ(e(ld, b), e(1, b + 1));
            }
            std::vector<Entry> have;
            for (int s = 1; s <= t.nir; ++s) {
                ASSERT_LE(e(s, b), e(s + 1, b));
                for (int x = e(s, b); x < e(s + 1, b); ++x) {
                    const size_t a = size_t(x - 1);
                    // Within one irrep block ix may repeat but must not fall. The first entry of a
                    // block has no predecessor in that block, so it is left out of the comparison.
                    if (x > e(s, b)) {
                        EXPECT_LE(got.ix[a - 1], got.ix[a]) << "irrep block " << s << " not sorted on ix";
                    }
                    // The irrep recorded here is that of the block, not a stored value, so the
                    // comparison also proves that each target sits in the block of its own irrep.
                    have.emplace_back(got.tg[a], got.sg[a], got.pi[a], got.ix[a], got.orb[a],
                                      got.orb[a + size_t(got.n)], s);
                }
            }
            auto w = want[size_t(b)];
            // The order among entries with equal ix is not fixed, so both sides are sorted and
            // compared as multisets.
            std::sort(w.begin(), w.end());
            std::sort(have.begin(), have.end());
            EXPECT_EQ(have, w);
        }
    }
}

TEST(CpmcOrmas, BetaReplacementCountOtherThanTheCallersStopsTheRun) {
    // Death tests match their pattern against stderr, so the output of unit 6 must go there for
    // the message to be found.
    set_unit_stream(6, stderr);
    // A count too large (the lists end early), too small (the lists would overrun), and a count
    // of one where there is no beta electron.
    const struct {
        // c is the position in CASES, and off is added to the correct count nbexc. Case 6 has no
        // beta electrons, so its correct count is 0 and the call claims 1.
        int c;
        int64_t off;
    } runs[] = {{0, 1}, {0, -1}, {4, -1}, {6, 1}};
    for (const auto& r : runs) {
        const Case& c = CASES[r.c];
        SCOPED_TRACE(c.name);
        OrTables t;
        build(c, false, t);
        Lists got;
        // The call runs in a child process, so the loop goes on after the exit. An exit status
        // keeps eight bits, so code 911 arrives as 911 - 3*256 = 143.
        EXPECT_EXIT(make_lists(t, t.nbexc + r.off, got), ::testing::ExitedWithCode(911 & 255),
                    "\n ERROR IN CALCULATION OF SINGLE BETA EXCITES !!! ");
    }
}

namespace {

// Occupations as bits: alpha orbital o at bit o-1, beta orbital o at bit n+o-1.
double annihilate(uint64_t& d, int p) {
    // An empty orbital gives 0 and leaves d as it was; callers test for that 0 before they use d
    // any further.
    if (!((d >> p) & 1)) return 0.0;
    // The sign counts the occupied bits below p. For d = 1011 in binary, removing bit 3 passes two
    // electrons and gives +1, while removing bit 1 passes one and gives -1. Alpha bits lie below
    // all beta bits, so a beta operator also counts every alpha electron.
    const int below = std::popcount(d & ((uint64_t(1) << p) - 1));
    d &= ~(uint64_t(1) << p);
    return below % 2 ? -1.0 : 1.0;
}
// The mirror of annihilate, with the same sign rule: a filled orbital gives 0 and leaves d
// unchanged. All 2n spin orbitals must fit into the 64 bits.
double create(uint64_t& d, int p) {
    if ((d >> p) & 1) return 0.0;
    const int below = std::popcount(d & ((uint64_t(1) << p) - 1));
    d |= uint64_t(1) << p;
    return below % 2 ? -1.0 : 1.0;
}
// Index from 1 into a packed triangle, the same for either order of the arguments: (2,3) and (3,2)
// both give 3*2/2 + 2 = 5. Applied to two pair indices it addresses the packed two-electron
// integrals, so all index orders that are equal by symmetry reach one element.
int64_t pk(int i, int j) { return i >= j ? int64_t(i) * (i - 1) / 2 + j : int64_t(j) * (j - 1) / 2 + i; }

// The explicit Hamiltonian matrix of the space for packed h1 and h2 (active orbitals 1..n):
// sum h(pq) E(pq) + 1/2 sum (pq|rs) a+(p) a+(r) a(s) a(q) over both spins.
std::vector<double> explicit_hamiltonian(const OrSpace& sp, const double* h1, const double* h2) {
    const int n = sp.nact();
    const int64_t nd = sp.ndet();
    std::vector<uint64_t> mask(static_cast<size_t>(nd));
    std::map<uint64_t, int64_t> where;
    std::vector<int32_t> sa(size_t(sp.na()) + 1), sb(size_t(sp.nb()) + 1);
    for (int64_t q = 0; q < nd; ++q) {
        sp.strings_of(q, sa.data(), sb.data());
        uint64_t d = 0;
        for (int k = 0; k < sp.na(); ++k) d |= uint64_t(1) << (sa[size_t(k)] - 1);
        // Beta orbitals start at bit n, so with n = 6 beta orbital 1 is bit 6. The map from mask
        // to position lets an operator's result be found again as a row of the matrix.
        for (int k = 0; k < sp.nb(); ++k) d |= uint64_t(1) << (n + sb[size_t(k)] - 1);
        mask[size_t(q)] = d;
        where[d] = q;
    }
    std::vector<double> h(static_cast<size_t>(nd * nd), 0.0);
    // A result outside the space is dropped, which makes the matrix the projection of the
    // Hamiltonian onto the determinants the partition admits. Storage is by columns: row + nd *
    // column.
    auto add = [&](int64_t col, uint64_t d, double v) {
        const auto it = where.find(d);
        if (it != where.end()) h[size_t(it->second + nd * col)] += v;
    };
    for (int64_t j = 0; j < nd; ++j)
        for (int sp1 = 0; sp1 < 2; ++sp1)
            for (int p = 1; p <= n; ++p)
                for (int q = 1; q <= n; ++q) {
                    uint64_t d = mask[size_t(j)];
                    double f = annihilate(d, sp1 * n + q - 1);
                    if (f == 0.0) continue;
                    // The one-electron term works on a copy, because d with orbital q already
                    // removed is the starting point for every r and s of the two-electron term
                    // below.
                    uint64_t d1 = d;
                    const double f1 = f * create(d1, sp1 * n + p - 1);
                    if (f1 != 0.0) add(j, d1, f1 * h1[size_t(pk(p, q) - 1)]);
                    for (int sp2 = 0; sp2 < 2; ++sp2)
                        for (int r = 1; r <= n; ++r)
                            for (int s = 1; s <= n; ++s) {
                                uint64_t e = d;
                                // Operators act from the right: q was removed above, then s is
                                // removed, r created and p created last. If s is the same spin
                                // orbital as q it is already empty and gives 0, so an electron
                                // does not interact with itself. Comparing with 0.0 is exact here,
                                // since the factors are products of 0, 1 and -1.
                                double g = f * annihilate(e, sp2 * n + s - 1);
                                if (g == 0.0) continue;
                                g *= create(e, sp2 * n + r - 1);
                                if (g == 0.0) continue;
                                g *= create(e, sp1 * n + p - 1);
                                if (g == 0.0) continue;
                                // The sum visits each pair of electrons twice, as (pq|rs) and as
                                // (rs|pq), which the factor one half makes up for.
                                add(j, e, 0.5 * g * h2[size_t(pk(pk(p, q), pk(r, s)) - 1)]);
                            }
                }
    return h;
}

// Both arrays are packed: n = 6 gives 21 one-electron and 21*22/2 = 231 two-electron integrals.
// Every element is redrawn, so vectors from an earlier call can be reused.
void random_integrals(std::mt19937& rng, int n, std::vector<double>& h1, std::vector<double>& h2) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int n2 = n * (n + 1) / 2;
    h1.resize(size_t(n2));
    h2.resize(size_t(n2) * (n2 + 1) / 2);
    for (double& v : h1) v = u(rng);
    for (double& v : h2) v = 0.5 * u(rng);
}

}  // namespace

TEST(CpmcOrmas, DerivativeHamiltonianProductsAndDiagonalEqualExplicitMatrices) {
    std::mt19937 rng(139);
    for (const Case& c : CASES) {
        // The tables are built with and without FDIRCT, and both must reproduce the same kind of
        // explicit matrix.
        for (bool fdirct : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fdirct ? ", FDIRCT" : ""));
            OrTables t;
            build(c, fdirct, t);
            OrSpace sp(t);
            const int n = c.n, n2 = n * (n + 1) / 2, ncomp = 3, nstate = 2;
            const int64_t nd = sp.ndet(), n4 = int64_t(n2) * (n2 + 1) / 2;
            std::vector<double> h1, h2, h1x(size_t(ncomp) * n2), h2x(size_t(ncomp) * n4);
            std::vector<std::vector<double>> hx(ncomp);
            for (int x = 0; x < ncomp; ++x) {
                std::vector<double> a, b;
                random_integrals(rng, n, a, b);
                // The component index runs fastest in the derivative integrals, so element q of
                // component x lies at x + ncomp * q. The products p follow the same rule.
                for (int q = 0; q < n2; ++q) h1x[size_t(x + ncomp * q)] = a[size_t(q)];
                for (int64_t q = 0; q < n4; ++q) h2x[size_t(x + ncomp * q)] = b[size_t(q)];
                hx[size_t(x)] = explicit_hamiltonian(sp, a.data(), b.data());
            }
            random_integrals(rng, n, h1, h2);
            const std::vector<double> h = explicit_hamiltonian(sp, h1.data(), h2.data());
            std::uniform_real_distribution<double> u(-1.0, 1.0);
            std::vector<double> cv(static_cast<size_t>(nd * nstate));
            for (double& v : cv) v = u(rng);

            // The products of the whole space, then split into the blocks of 2 and 4 processes:
            // every row once, each equal to the explicit one, on top of what was there.
            for (int nproc : {1, 2, 4}) {
                for (int rank = 0; rank < nproc; ++rank) {
                    const ItemRange r = block_range(int(nd), nproc, rank);
                    const int nloc = r.last - r.first + 1;
                    // A block is empty when there are more processes than determinants; such a
                    // rank has nothing to compute or compare.
                    if (nloc <= 0) continue;
                    // The starting values 0.25 and -0.5 must still be contained in the results:
                    // cpdrdo adds to both arrays, so a caller has to clear them first.
                    std::vector<double> p(size_t(ncomp) * nloc * nstate, 0.25), d(size_t(nloc) * nstate, -0.5);
                    cpdrdo(sp, ncomp, h1x.data(), h2x.data(), cv.data(), nstate, r.first, r.last, h1.data(), h2.data(),
                           p.data(), d.data());
                    for (int k = 0; k < nstate; ++k)
                        for (int i = 0; i < nloc; ++i) {
                            const int64_t row = r.first - 1 + i;
                            for (int x = 0; x < ncomp; ++x) {
                                double want = 0.25;
                                for (int64_t j = 0; j < nd; ++j)
                                    want += hx[size_t(x)][size_t(row + nd * j)] * cv[size_t(j + nd * k)];
                                EXPECT_NEAR(p[size_t(x + ncomp * (i + nloc * k))], want, 1e-12)
                                    << "component " << x << " state " << k << " row " << row << " of " << nproc;
                            }
                            // The diagonal is that of the active Hamiltonian h, not of a
                            // derivative one, and is the same for each state.
                            EXPECT_NEAR(d[size_t(i + nloc * k)], h[size_t(row + nd * row)] - 0.5, 1e-12)
                                << "state " << k << " row " << row;
                        }
                }
            }
            // The space is left with the active Hamiltonian.
            std::vector<double> s(static_cast<size_t>(nd));
            // There is no prepare call before this sigma. It uses whatever integrals the last
            // cpdrdo left in the space, so a derivative component left behind there would make the
            // comparison fail.
            sp.sigma(cv.data(), s.data(), 1, nullptr);
            for (int64_t i = 0; i < nd; ++i) {
                double want = 0;
                for (int64_t j = 0; j < nd; ++j) want += h[size_t(i + nd * j)] * cv[size_t(j)];
                EXPECT_NEAR(s[size_t(i)], want, 1e-12) << i;
            }
        }
    }
}

TEST(CpmcOrmas, ResponseDensityIsTheSymmetrisedTransitionDensity) {
    std::mt19937 rng(2139);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        OrTables t;
        build(c, false, t);
        OrSpace sp(t);
        const int n = c.n, npair = n * (n + 1) / 2, m = 3;
        const int64_t nd = sp.ndet();
        std::vector<double> cv(static_cast<size_t>(nd)), v(size_t(m) * nd);
        for (double& x : cv) x = u(rng);
        for (double& x : v) x = u(rng);
        // V = c: gamma(k,l) + gamma(l,k) of the ordinary density, 2 gamma(n,n) on the diagonal.
        {
            // d1 starts at 9.0 and the expected values do not contain it: unlike cpdrdo, ormdd1
            // overwrites its result.
            std::vector<double> gam(size_t(n) * n), g2(size_t(n) * n * n * n), d1(static_cast<size_t>(npair), 9.0);
            const double one = 1.0;
            ormas_two_density(sp, cv.data(), 1, &one, gam.data(), g2.data());
            ormdd1(sp, cv.data(), cv.data(), 1, 1, int(nd), d1.data());
            for (int l = 1; l <= n; ++l)
                for (int k = 1; k <= l; ++k)
                    EXPECT_NEAR(d1[size_t(pk(l, k) - 1)],
                                gam[size_t((k - 1) * n + l - 1)] + gam[size_t((l - 1) * n + k - 1)], 1e-12)
                        << k << " " << l;
        }
        // Random V against <c|E(kl) + E(lk)|V> of explicit operators on the occupations; the
        // process blocks of 1, 2 and 4 summed give the same.
        std::vector<uint64_t> mask(static_cast<size_t>(nd));
        std::map<uint64_t, int64_t> where;
        std::vector<int32_t> sa(size_t(c.na) + 1), sb(size_t(c.nb) + 1);
        for (int64_t q = 0; q < nd; ++q) {
            sp.strings_of(q, sa.data(), sb.data());
            uint64_t d = 0;
            for (int k = 0; k < c.na; ++k) d |= uint64_t(1) << (sa[size_t(k)] - 1);
            for (int k = 0; k < c.nb; ++k) d |= uint64_t(1) << (n + sb[size_t(k)] - 1);
            mask[size_t(q)] = d, where[d] = q;
        }
        std::vector<double> want(size_t(m) * npair, 0.0);
        for (int64_t i = 0; i < nd; ++i)
            for (int spin = 0; spin < 2; ++spin)
                for (int p = 1; p <= n; ++p)
                    for (int q = 1; q <= n; ++q) {
                        // Applies E(pq) to determinant i separately for each spin; both spins add
                        // into the same spatial pair.
                        uint64_t d = mask[size_t(i)];
                        double f = annihilate(d, spin * n + q - 1);
                        if (f == 0.0) continue;
                        f *= create(d, spin * n + p - 1);
                        const auto it = where.find(d);
                        if (f == 0.0 || it == where.end()) continue;
                        // <J|E(pq)|I> = f: c(J) V(I) into (pq), twice on the diagonal.
                        for (int x = 0; x < m; ++x)
                            want[size_t(x + m * (pk(p, q) - 1))] +=
                                (p == q ? 2.0 : 1.0) * f * cv[size_t(it->second)] * v[size_t(x + m * i)];
                    }
        for (int nproc : {1, 2, 4}) {
            std::vector<double> sum(size_t(m) * npair, 0.0), d1(size_t(m) * npair);
            for (int rank = 0; rank < nproc; ++rank) {
                const ItemRange r = block_range(int(nd), nproc, rank);
                if (r.last < r.first) continue;
                // c is passed whole, but V only from the first row of the block onwards, because
                // any row of the block can couple to any determinant of c. d1 needs no clearing
                // between ranks since it is overwritten.
                ormdd1(sp, cv.data(), v.data() + size_t(m) * (r.first - 1), m, r.first, r.last, d1.data());
                for (size_t e = 0; e < sum.size(); ++e) sum[e] += d1[e];
            }
            for (size_t e = 0; e < sum.size(); ++e) EXPECT_NEAR(sum[e], want[e], 1e-12) << e << " of " << nproc;
        }
    }
}

// Restricted partitions number the rotations between spaces after those of fmpair; partitions
// that admit every determinant add none.
TEST(CpmcOrmas, RotationIndexAddsTheInterSpaceRotationsOfRestrictedSpaces) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        OrTables t;
        build(c, false, t);
        // The count of every string pair within the limits, irreps ignored.
        int64_t within = 0;
        const auto strings = beta_strings(t);
        std::vector<std::vector<int32_t>> alpha;
        std::vector<int32_t> s(size_t(t.na) + 1);
        // The same walk as in beta_strings, for alpha; the numbers are not needed, so the strings
        // are simply collected.
        for (int ga = 1; ga <= t.nga; ++ga) {
            const int32_t* o = t.occa.data() + size_t(ga - 1) * t.nspace;
            resetde(o, t.nspace, t.na, t.mstart.data(), s.data());
            for (int k = t.igsta[size_t(ga - 1)]; k < t.igsta[size_t(ga)]; ++k) {
                alpha.emplace_back(s.begin(), s.begin() + t.na);
                moveup2(o, t.nspace, t.na, t.mstart.data(), s.data());
            }
        }
        for (const auto& a : alpha)
            for (const auto& [b, bs] : strings) {
                bool ok = true;
                for (int sp = 0; sp < t.nspace; ++sp) {
                    int e = 0;
                    for (int32_t o : a) e += o >= t.mstart[size_t(sp)] && o < t.mstart[size_t(sp + 1)];
                    for (int32_t o : b) e += o >= t.mstart[size_t(sp)] && o < t.mstart[size_t(sp + 1)];
                    // The limits bind the sum of both spins in a space, so they can be decided
                    // only for a pair of strings, not for either string alone.
                    ok = ok && e >= t.mine[size_t(sp)] && e <= t.maxe[size_t(sp)];
                }
                within += ok;
            }
        // Without binding limits every alpha string pairs with every beta string. For 2+0
        // electrons in case 6 there are 10 such pairs, and the one demanded electron in the first
        // space leaves 7, so that partition is restricted.
        const bool restricted = within != binom_count(c.n, c.na) * binom_count(c.n, c.nb);
        EXPECT_EQ(ormas_restricted(t), restricted);

        const int ncore = 2, nvir = 3, num = ncore + c.n + nvir;
        std::vector<int32_t> base, irot;
        const int n0 = fmpair(base, num, ncore, c.n, num);
        const int nrot = fmpair_ormas(irot, num, ncore, c.n, num, t.nspace, t.mstart.data(), restricted);
        // For each boundary, the orbitals of the space just before it are paired with all active
        // orbitals after it. Spaces of 1, 2 and 1 orbitals give 1*3 + 2*1 = 5.
        int between = 0;
        for (int sp = 1; sp < t.nspace; ++sp)
            between += (t.mstart[size_t(sp)] - t.mstart[size_t(sp - 1)]) * (t.mstart[size_t(t.nspace)] - t.mstart[size_t(sp)]);
        EXPECT_EQ(nrot, n0 + (restricted ? between : 0));
        for (int p = 1; p <= num; ++p)
            for (int q = 1; q <= num; ++q) {
                const int32_t got = irot[size_t(p - 1) + size_t(num) * (q - 1)];
                const int32_t was = base[size_t(p - 1) + size_t(num) * (q - 1)];
                // Rotations numbered by fmpair must keep their number and sign; the checks below
                // are for pairs it left at zero.
                if (was != 0) {
                    EXPECT_EQ(got, was) << p << " " << q;
                    continue;
                }
                const bool active = p > ncore && q > ncore && p <= ncore + c.n && q <= ncore + c.n;
                // Finds the space of an active orbital. It must not be called for a virtual
                // orbital, where the search would run past the last start; the condition below
                // tests active first and so guards it.
                auto space = [&](int o) {
                    int sp = 0;
                    while (o - ncore >= t.mstart[size_t(sp + 1)]) ++sp;
                    return sp;
                };
                if (restricted && active && space(p) != space(q)) {
                    // The two orders of a pair carry the same number with opposite sign. It is
                    // positive when the first orbital belongs to the later space.
                    EXPECT_EQ(got, -irot[size_t(q - 1) + size_t(num) * (p - 1)]);
                    EXPECT_GT(std::abs(got), n0);
                    EXPECT_EQ(got > 0, space(p) > space(q)) << p << " " << q;
                } else {
                    // Pairs inside one space, and all such pairs of an unrestricted partition, are
                    // no independent rotations and keep 0.
                    EXPECT_EQ(got, 0) << p << " " << q;
                }
            }
    }
    // The order: the last space first, its partners ascending, orbitals ascending. Spaces of 1, 2
    // and 1 active orbitals after one core orbital: orbitals 2 | 3 4 | 5.
    const std::vector<int32_t> mstart = {1, 2, 4, 5};
    std::vector<int32_t> irot;
    // The six orbitals are one core, four active and one virtual, so the active starts are shifted
    // by one in orbital numbers.
    const int num = 6, n0 = fmpair(irot, num, 1, 4, num);
    EXPECT_EQ(fmpair_ormas(irot, num, 1, 4, num, 3, mstart.data(), true), n0 + 5);
    const struct {
        int p, q, n;
    } order[] = {{5, 2, 1}, {5, 3, 2}, {5, 4, 3}, {3, 2, 4}, {4, 2, 5}};
    for (const auto& o : order) {
        EXPECT_EQ(irot[size_t(o.p - 1) + size_t(num) * (o.q - 1)], n0 + o.n) << o.p << " " << o.q;
        EXPECT_EQ(irot[size_t(o.q - 1) + size_t(num) * (o.p - 1)], -(n0 + o.n)) << o.p << " " << o.q;
    }
}

// A one-space partition, and spaces whose limits bind nothing, give the right-hand sides,
// diagonal, state-pair couplings and projections of the determinant CI of the same active space,
// determinant by determinant, over the blocks of 1, 2 and 3 processes.
TEST(CpmcOrmas, UnrestrictedRightHandSidesAreThoseOfTheDeterminantCi) {
    struct Part {
        const char* what;
        int n, na, nb;
        std::vector<int32_t> mstart, mine, maxe;
    };
    const Part parts[] = {
        {"one space, 3+2 in 5", 5, 3, 2, {1, 6}, {5}, {5}},
        {"two spaces, non-binding, 3+2 in 5", 5, 3, 2, {1, 3, 6}, {0, 0}, {4, 5}},
        {"three spaces, non-binding, 2+2 in 5", 5, 2, 2, {1, 2, 4, 6}, {0, 0, 0}, {2, 4, 4}},
        {"one space, 2+1 in 4", 4, 2, 1, {1, 5}, {3}, {3}},
    };
    std::mt19937 rng(3139);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const Part& pt : parts) {
        SCOPED_TRACE(pt.what);
        // All orbitals are given irrep 1, so symmetry removes no determinant and both programs
        // work on the complete set, for example 10 * 10 = 100 determinants for 3+2 in 5.
        const Case c{pt.what, pt.n, pt.na, pt.nb, 0, 1, std::vector<int32_t>(size_t(pt.n), 1), pt.mstart, pt.mine,
                     pt.maxe, false};
        OrTables t;
        build(c, false, t);
        ASSERT_FALSE(ormas_restricted(t));
        OrSpace sp(t);
        DetSpaceStore ds;
        std::vector<int32_t> orbsym(size_t(pt.n), 1);
        make_detspace(ds, orbsym.data(), pt.n, pt.na, pt.nb, 0, 1);
        const DetSpace& dsp = ds.sp;
        const int64_t nd = sp.ndet();
        ASSERT_EQ(nd, int64_t(dsp.ndet));
        // Position in the determinant CI of each ORMAS determinant.
        std::vector<int32_t> w(size_t(pt.n + 1) * (pt.n + 1), 0);
        // A table of binomial coefficients, m over j at m + (n + 1) * j and zero for j > m, from
        // which poscp computes the position of a string.
        for (int m = 0; m <= pt.n; ++m)
            for (int j = 0; j <= pt.n; ++j) w[size_t(m + (pt.n + 1) * j)] = int32_t(binom_count(m, j) * (j <= m));
        std::vector<int64_t> to(static_cast<size_t>(nd));
        std::vector<int32_t> sa(size_t(pt.na) + 1), sb(size_t(pt.nb) + 1);
        for (int64_t q = 0; q < nd; ++q) {
            sp.strings_of(q, sa.data(), sb.data());
            // The two programs may order determinants differently, so each one is matched through
            // its alpha and beta strings. The result is an index from 0; a negative one means that
            // the determinant was not found.
            to[size_t(q)] = dsp.at(poscp(pt.n, pt.na, sa.data(), w.data()), poscp(pt.n, pt.nb, sb.data(), w.data()));
            ASSERT_GE(to[size_t(q)], 0);
        }
        const int n2 = pt.n * (pt.n + 1) / 2, nc = 4, nw = 2, npair = 3;
        const int64_t n4 = int64_t(n2) * (n2 + 1) / 2;
        std::vector<double> h1x(size_t(nc) * n2), h2x(size_t(nc) * n4), ecx(static_cast<size_t>(nc)), h1, h2;
        for (double& v : h1x) v = u(rng);
        for (double& v : h2x) v = 0.5 * u(rng);
        for (double& v : ecx) v = u(rng);
        random_integrals(rng, pt.n, h1, h2);
        std::vector<double> co(size_t(nd) * nw), cd(co.size());
        for (int64_t q = 0; q < nd; ++q)
            for (int k = 0; k < nw; ++k) {
                // A few coefficients below the significance threshold.
                const double v = q % 5 == 3 ? 1e-11 : u(rng);
                co[size_t(q + nd * k)] = v;
                // The same coefficient goes to the matching determinant of the other ordering, so
                // both programs receive the same wavefunction.
                cd[size_t(to[size_t(q)] + nd * k)] = v;
            }
        // With equal alpha and beta counts the determinant CI takes vectors symmetric under the
        // exchange of the two strings.
        if (pt.na == pt.nb) {
            // One triangle of cd is copied onto the other first, and only then is co reloaded
            // through the map. Without the reload the two programs would be given different
            // vectors.
            for (int k = 0; k < nw; ++k)
                for (int ia = 1; ia <= dsp.nstra; ++ia)
                    for (int ib = 1; ib < ia; ++ib)
                        cd[size_t(dsp.at(ib, ia) + nd * k)] = cd[size_t(dsp.at(ia, ib) + nd * k)];
            for (int64_t q = 0; q < nd; ++q)
                for (int k = 0; k < nw; ++k) co[size_t(q + nd * k)] = cd[size_t(to[size_t(q)] + nd * k)];
        }
        const double wts[2] = {0.75, 0.25}, es[2] = {-1.5, -1.2};
        for (int nproc : {1, 2, 3}) {
            std::vector<double> psum(size_t(nc) * npair, 0.0), dsum(psum.size(), 0.0);
            for (int rank = 0; rank < nproc; ++rank) {
                const ItemRange r = block_range(int(nd), nproc, rank);
                const int nloc = r.last - r.first + 1;
                if (nloc <= 0) continue;
                OrRhsInput oi;
                oi.sp = &sp, oi.ncoord = nc, oi.nw = nw, oi.first = r.first, oi.last = r.last;
                oi.h1x = h1x.data(), oi.h2x = h2x.data(), oi.ecorex = ecx.data(), oi.h1 = h1.data(), oi.h2 = h2.data();
                oi.ecore = 3.25, oi.c = co.data(), oi.w = wts, oi.e = es;
                // The arrays start at 5.0, which the expected values lack, so jcporm has to set
                // its results and not add to them. There are three state pairs for two states:
                // 2*3/2.
                std::vector<double> rhs(size_t(nc) * nloc * nw, 5.0), diag(size_t(nloc) * nw, 5.0), pairs(npair, 5.0),
                    proj(size_t(nc) * npair, 5.0);
                jcporm(oi, rhs.data(), diag.data(), pairs.data(), proj.data());
                // The determinant CI over all determinants, its rows picked by the map.
                CiRhsInput di;
                // The determinant CI runs over all rows on every pass, whatever the block of the
                // ORMAS call; only the rows of that block are then compared.
                di.sp = &dsp, di.ncoord = nc, di.nw = nw, di.first = 1, di.last = int(nd);
                di.h1x = h1x.data(), di.h2x = h2x.data(), di.ecorex = ecx.data(), di.h1 = h1.data(), di.h2 = h2.data();
                di.ecore = 3.25, di.c = cd.data(), di.w = wts, di.e = es;
                std::vector<double> drhs(size_t(nc) * nd * nw), ddiag(size_t(nd) * nw), dpairs(npair), dproj(size_t(nc) * npair);
                jcpdet(di, drhs.data(), ddiag.data(), dpairs.data(), dproj.data());
                for (int k = 0; k < nw; ++k)
                    for (int i = 0; i < nloc; ++i) {
                        const int64_t q = r.first - 1 + i, j = to[size_t(q)];
                        EXPECT_NEAR(diag[size_t(i + nloc * k)], ddiag[size_t(j + nd * k)], 1e-12) << q << " " << k;
                        for (int x = 0; x < nc; ++x)
                            EXPECT_NEAR(rhs[size_t(x + nc * (i + nloc * k))], drhs[size_t(x + nc * (j + nd * k))], 1e-12)
                                << q << " " << k << " " << x;
                    }
                // Each rank must return the complete pair couplings, so they are compared without
                // summing over the blocks.
                for (int e = 0; e < npair; ++e) EXPECT_NEAR(pairs[size_t(e)], dpairs[size_t(e)], 1e-15);
                // The projections are partial sums over the rows of a block and have to be added
                // over the ranks. The reference is already complete in each pass, so it is
                // assigned, not added.
                for (size_t e = 0; e < proj.size(); ++e) psum[e] += proj[e], dsum[e] = dproj[e];
            }
            for (size_t e = 0; e < psum.size(); ++e) EXPECT_NEAR(psum[e], dsum[e], 1e-11) << e << " of " << nproc;
        }
    }
}

// The two memory rules of the ORMAS right-hand sides at their edges, one space of 3+2 electrons in
// 6 orbitals, 4 irreps, 10 basis functions: r1 = 896 words; the 60 beta replacements (90 alpha
// ones) raise it to r2 = 1344 with the lists and to 911 with FDIRCT.
TEST(CpmcOrmas, RightHandSideMemoryRules) {
    set_unit_stream(6, stderr);
    OrTables t;
    build(CASES[4], false, t);
    const OrRhsWords w = jcporm_words(t, 4, 10, false), wd = jcporm_words(t, 4, 10, true);
    EXPECT_EQ(w.r1, 896);
    // Each of the 15 orbital pairs k < l leaves 4 orbitals for the other beta electron, which
    // gives 15 * 4 = 60. For alpha the other two electrons have 6 arrangements, giving the 90
    // below.
    EXPECT_EQ(w.nb1ex, 60);
    EXPECT_EQ(w.nb1ex, t.nbexc);
    EXPECT_EQ(w.na1ex, 90);
    EXPECT_EQ(w.r2, 1344);
    EXPECT_EQ(wd.r1, 896);
    EXPECT_EQ(wd.r2, 911);
    // The alpha count of every partition is the beta count of the partition with the two spins'
    // electron counts exchanged.
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Case swapped = c;
        // Only the electron counts are exchanged. The limits count both spins together and so stay
        // as they are.
        std::swap(swapped.na, swapped.nb);
        OrTables a, b;
        build(c, false, a);
        build(swapped, false, b);
        EXPECT_EQ(ormas_upward_count(a, true), b.nbexc);
        EXPECT_EQ(ormas_upward_count(a, false), a.nbexc);
    }
    // One word less than r2 is still accepted: 1343 against 1344, and 910 against 911 for the
    // direct form. Both calls run in the test process itself, so a stop here would end the whole
    // program.
    jcporm_memory(6, true, 1343, w, t);
    jcporm_memory(6, true, 910, wd, t);
    // 894 words fail the first rule, r1 = 896, and the message goes straight on to the termination
    // text without the line of replacement counts.
    EXPECT_EXIT(jcporm_memory(6, true, 894, w, t), ::testing::ExitedWithCode(911 & 255),
                "^ MEMORY ALLOCATION ERROR IN JCPORM!\n EXECUTION");
    // 1342 words satisfy r1 but not r2, so the counts are printed as well. In the direct form
    // below, the middle count appears as 1 and the approximate one stays 60.
    EXPECT_EXIT(jcporm_memory(6, true, 1342, w, t), ::testing::ExitedWithCode(911 & 255),
                "^ MEMORY ALLOCATION ERROR IN JCPORM!\n NA1EX,NB1EX,NB1EX\\(APPROX\\)= +90 +60 +60\n");
    EXPECT_EXIT(jcporm_memory(6, true, 909, wd, t), ::testing::ExitedWithCode(911 & 255),
                "NA1EX,NB1EX,NB1EX\\(APPROX\\)= +90 +1 +60\n");
}

// The stored vectors of the state's irrep, placed among every determinant of the limits, keep
// their densities and their Hamiltonian products (integrals of the orbital irreps), and the
// partition of FCCWFN gives the tables of the CI step.
TEST(CpmcOrmas, ResponseSpaceHoldsTheStoredVectors) {
    std::mt19937 rng(4139);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const int ns = int(c.mine.size()), ncore = 2, n = c.n;
        Fccwfn f;
        f.nspace = ns;
        // The arrays of Fccwfn are used from index 1, and its starts count the core orbitals too:
        // {1, 3, 5, 7} with two core orbitals becomes 3, 5, 7, 9.
        for (int i = 0; i <= ns; ++i) f.mstart[size_t(i + 1)] = c.mstart[size_t(i)] + ncore;
        for (int i = 0; i < ns; ++i) {
            f.mine[size_t(i + 1)] = c.mine[size_t(i)], f.maxe[size_t(i + 1)] = c.maxe[size_t(i)];
            f.norbsp[size_t(i + 1)] = c.mstart[size_t(i + 1)] - c.mstart[size_t(i)];
        }
        // The pointers skip the unused element 0. The per-spin limits are filled in here, before
        // ormcp receives the partition.
        fccheck(6, false, ns, f.norbsp.data() + 1, f.mine.data() + 1, f.maxe.data() + 1, f.mina.data() + 1,
                f.maxa.data() + 1, f.minb.data() + 1, f.maxb.data() + 1, c.na, c.nb);
        OrTables sym, full, ref;
        // Yields two sets of tables: sym for the determinants of the state's irrep, which must
        // match the tables built directly from the case, and full for every determinant within the
        // limits.
        ormcp(f, ncore, n, c.na, c.nb, c.orbsym.data(), c.ngen, c.istsym, false, sym, full);
        build(c, false, ref);
        EXPECT_EQ(sym.nci, ref.nci);
        EXPECT_EQ(sym.nbexc, ref.nbexc);
        EXPECT_EQ(sym.iciofa, ref.iciofa);
        OrSpace ss(sym), fs(full);
        const int64_t nsym = ss.ndet(), nfull = fs.ndet();
        EXPECT_GE(nfull, nsym);
        const int nw = 2;
        std::vector<double> cs(size_t(nsym) * nw), cf(size_t(nfull) * nw);
        for (double& v : cs) v = u(rng);
        ormas_expand(ss, fs, cs.data(), nw, cf.data());
        int64_t nonzero = 0;
        for (double v : cf) nonzero += v != 0.0;
        // The random coefficients are nonzero, so an equal count means that no stored coefficient
        // was lost or written twice and that the added determinants are zero.
        EXPECT_EQ(nonzero, nsym * nw);
        // Integrals that vanish unless the irreps of their orbitals multiply to the first one.
        std::vector<double> h1, h2;
        random_integrals(rng, n, h1, h2);
        std::vector<int32_t> irr(static_cast<size_t>(n));
        // With irreps counted from 0, the product of two irreps is the exclusive or of their
        // numbers: 2 and 3 give 1. The first irrep is 0, so a product of zero marks an integral
        // that may stay.
        for (int k = 0; k < n; ++k) irr[size_t(k)] = c.orbsym[size_t(k)] - 1;
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= p; ++q) {
                // Without this clearing the Hamiltonian would couple the state's irrep to others,
                // and the product in the full space would have elements that the expanded one
                // lacks.
                if (irr[size_t(p - 1)] != irr[size_t(q - 1)]) h1[size_t(pk(p, q) - 1)] = 0;
                for (int r = 1; r <= n; ++r)
                    for (int s2 = 1; s2 <= r; ++s2)
                        if ((irr[size_t(p - 1)] ^ irr[size_t(q - 1)] ^ irr[size_t(r - 1)] ^ irr[size_t(s2 - 1)]) != 0)
                            h2[size_t(pk(pk(p, q), pk(r, s2)) - 1)] = 0;
            }
        // Each space holds its own integrals, so both must be prepared before their sigma calls.
        ss.prepare(h1.data(), h2.data());
        fs.prepare(h1.data(), h2.data());
        std::vector<double> ssig(size_t(nsym) * nw), fsig(size_t(nfull) * nw), back(size_t(nfull) * nw);
        ss.sigma(cs.data(), ssig.data(), nw, nullptr);
        fs.sigma(cf.data(), fsig.data(), nw, nullptr);
        // Expanding and then multiplying must equal multiplying and then expanding. The comparison
        // covers all rows of the full space, so it also checks that rows of other irreps stay
        // zero.
        ormas_expand(ss, fs, ssig.data(), nw, back.data());
        for (size_t e = 0; e < back.size(); ++e) EXPECT_NEAR(fsig[e], back[e], 1e-12) << e;
        for (int k = 0; k < nw; ++k) {
            std::vector<double> g1(size_t(n) * n), G1(size_t(n) * n * n * n), g2(g1.size()), G2(G1.size());
            const double one = 1.0;
            // Each state is taken alone with weight 1, so errors of two states cannot cancel in an
            // average.
            ormas_two_density(ss, cs.data() + size_t(nsym) * k, 1, &one, g1.data(), G1.data());
            ormas_two_density(fs, cf.data() + size_t(nfull) * k, 1, &one, g2.data(), G2.data());
            for (size_t e = 0; e < g1.size(); ++e) EXPECT_NEAR(g1[e], g2[e], 1e-12);
            for (size_t e = 0; e < G1.size(); ++e) EXPECT_NEAR(G1[e], G2[e], 1e-12);
        }
    }
}
