// The determinant level of the spin-orbit CSF-pair loop against a second-quantised evaluation
// of the same operators over the determinant expansions of the two CSFs, and the screening
// services of the CSF level.
#include "spinorbit/getsoc.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ci/guga.h"
#include "ci/guga_internal.h"
#include "core/run.h"
#include "spinorbit/spnory.h"
#include "spinorbit/tests/so_brute.h"

namespace korvid {
namespace {

using namespace so_test;

// Switches ENDPAUSE off before the first test runs, and nothing here puts it back.
class NoPause : public ::testing::Environment {
    void SetUp() override { ENDPAUSE = 0; }
};
// The call is made during static initialisation because GoogleTest must know an environment before
// RUN_ALL_TESTS starts. GoogleTest then owns the object, so it must not be deleted here; the
// pointer exists only to give the call a place at namespace scope.
const auto* const kNoPause = ::testing::AddGlobalTestEnvironment(new NoPause);

// Computes each pair twice. One path builds the ket's spin functions and lets getsoc sum over
// determinants into acc; the other expands both CSFs with expand and applies the operators in
// reference. Both read the same integrals and options, so a mismatch points at the spin functions,
// the phases or the sums.
TEST(Getsoc, MatchesSecondQuantisedOperators) {
    struct Case {
        const char* what;
        // One step per orbital: 4 is doubly occupied, 1 is empty, 2 and 3 are singly occupied. The
        // orbital lists pair each step with an orbital, so the two sides may name the same
        // orbitals in different orders. Both sides of a case must hold equally many electrons,
        // because nel is counted from the bra alone.
        std::vector<int32_t> bsteps, ksteps, borbs, korbs;
        int bmult, kmult;
        // Where the multiplicities differ, the side with the higher one is lowered: a triplet
        // built at M = 1 has to reach M = 0 before it can meet a singlet.
        bool blower, klower;  // which side is lowered to the common M
        int oplevel, numvec;
        bool full, dipole, lz, antisym_h;
        // One-based, inclusive range of the x, y and z components: 1 to 3 takes all, 3 to 3 takes
        // z alone, 1 to 2 leaves z out.
        int first, last;
    };
    const std::vector<int32_t> id = {1, 2, 3, 4}, perm = {2, 4, 1, 3};
    const Case cases[] = {
        {"triplets, one electron, dipole and Lz",
         {2, 2, 4, 1},
         {2, 4, 2, 1},
         id,
         id,
         3,
         3,
         false,
         false,
         1,
         1,
         false,
         true,
         true,
         true,
         1,
         3},
        {"triplets, same CSF (diagonal of the moments)",
         {2, 4, 2, 1},
         {2, 4, 2, 1},
         id,
         id,
         3,
         3,
         false,
         false,
         1,
         1,
         false,
         true,
         true,
         true,
         1,
         3},
        {"singlet and triplet, full two-electron, compressed integrals",
         {4, 2, 3, 1},
         {2, 1, 2, 4},
         id,
         id,
         1,
         3,
         false,
         true,
         2,
         1,
         false,
         false,
         false,
         true,
         1,
         3},
        {"triplet and singlet, lowered bra, double differences",
         {2, 2, 1, 4},
         {4, 4, 1, 1},
         id,
         id,
         3,
         1,
         true,
         false,
         2,
         1,
         false,
         false,
         false,
         true,
         1,
         3},
        {"doublets with permuted orbital orders, full integrals",
         {2, 4, 1, 4},
         {4, 1, 2, 4},
         perm,
         id,
         2,
         2,
         false,
         false,
         2,
         1,
         true,
         true,
         false,
         true,
         1,
         3},
        {"quartet and doublet, partial two-electron only",
         {2, 2, 2, 4},
         {2, 2, 4, 3},
         id,
         id,
         4,
         2,
         true,
         false,
         3,
         1,
         false,
         false,
         false,
         true,
         1,
         3},
        {"two orbital sets: the z diagonal with general integrals",
         {2, 4, 2, 1},
         {2, 4, 2, 1},
         id,
         id,
         3,
         3,
         false,
         false,
         2,
         2,
         true,
         false,
         false,
         false,
         3,
         3},
        // Six and four determinants: the ket masks are scanned in groups of four and a tail.
        {"singlet and triplet over four open shells, full two-electron",
         {2, 2, 3, 3},
         {2, 3, 2, 2},
         perm,
         id,
         1,
         3,
         false,
         true,
         2,
         1,
         true,
         false,
         false,
         true,
         1,
         3},
        {"triplets over four open shells, spin exchanges by the two-electron operator",
         {2, 3, 2, 2},
         {2, 2, 2, 3},
         id,
         id,
         3,
         3,
         false,
         false,
         2,
         1,
         false,
         false,
         false,
         true,
         1,
         3},
        {"one pass of x and y",
         {2, 2, 4, 1},
         {2, 4, 2, 1},
         id,
         id,
         3,
         3,
         false,
         false,
         2,
         1,
         false,
         false,
         false,
         true,
         1,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ints in = make_ints(c.antisym_h);
        const SoDetInts v = view(in, c.full);
        SoDetOptions o;
        o.oplevel = c.oplevel, o.numvec = c.numvec, o.first = c.first, o.last = c.last;
        o.dipole = c.dipole, o.lz = c.lz, o.sameblock = false;  // two CI blocks
        // The ket side as the CSF loop builds it.
        SoCsf ket;
        ket.steps = c.ksteps.data(), ket.orbs = c.korbs.data();
        std::vector<int> codes;
        int phase = 1;
        // The walk returns the number of open shells, their codes and a separate sign. spnfnc
        // receives the codes but not the sign, so the sign is multiplied into the coefficients
        // afterwards. Doing that after sminus gives the same result as before it, since lowering
        // is linear.
        const int kopen = so_step_walk(4, c.ksteps.data(), codes, phase);
        spnfnc(kopen, c.kmult, codes.data(), ket.fns, ket.coef);
        if (c.klower) sminus(kopen, c.kmult, ket.fns, ket.coef);
        if (phase < 0)
            for (double& x : ket.coef) x = -x;
        SoCsf bra;
        bra.steps = c.bsteps.data(), bra.orbs = c.borbs.data();
        int nel = 0;
        // Steps {2, 2, 4, 1} give 1 + 1 + 2 + 0 = 4 electrons, with 2 open shells counted below.
        // getsoc stops when either count disagrees with the CSFs, as the Stops test shows.
        for (int s : c.bsteps) nel += s == 4 ? 2 : s == 1 ? 0 : 1;
        int bopen = 0;
        for (int s : c.bsteps) bopen += s == 2 || s == 3;
        SoPairAcc acc;
        // The bra goes in with only its steps and orbitals, while the ket already carries spin
        // functions and coefficients. The getsoc_prepared call further down takes no open-shell
        // count, multiplicity or lowering flag, so it has to come after this one and use the same
        // bra and ket.
        getsoc(bopen, c.bmult, c.blower, bra, ket, 4, nel, v, o, acc);
        const Dets b = expand(4, c.bsteps.data(), c.borbs.data(), c.bmult, c.blower);
        const Dets k = expand(4, c.ksteps.data(), c.korbs.data(), c.kmult, c.klower);
        // Tells the reference whether diagonal terms count. With sameblock false they do for two
        // orbital sets, and also whenever the dipole or Lz is requested; the other cases leave
        // them out.
        const bool diagonal = (!o.sameblock && o.numvec == 2) || o.dipole || o.lz;
        const SoPairAcc r = reference(in, b, k, o, diagonal);
        double size = 0;
        for (int x = 0; x < 3; ++x) {
            EXPECT_NEAR(acc.so1[x], r.so1[x], 1e-12) << "so1 " << x;
            EXPECT_NEAR(acc.so2[x], r.so2[x], 1e-12) << "so2 " << x;
            EXPECT_NEAR(acc.dip[x], r.dip[x], 1e-12) << "dip " << x;
            size += std::fabs(r.so1[x]) + std::fabs(r.so2[x]) + std::fabs(r.dip[x]);
        }
        EXPECT_NEAR(acc.lz, r.lz, 1e-12);
        EXPECT_GT(size + std::fabs(r.lz), 1e-3);  // the pair couples: the comparison is not 0 = 0
        // Components outside the requested range must stay exactly zero, not merely small. With
        // first = 3 this covers x and y; the next loop covers z when last = 2.
        for (int x = 0; x < c.first - 1; ++x) EXPECT_EQ(acc.so1[x], 0.0);
        for (int x = c.last; x < 3; ++x) EXPECT_EQ(acc.so1[x], 0.0);
        // The CSF loop looks the two-electron terms up in tables: the same sums, bit for bit.
        if (c.oplevel == 2) {
            // The tables are attached to a copy, so v stays as it was when acc was computed. vt
            // only points into t1, t0 and t2, which therefore have to outlive the getsoc_prepared
            // call.
            SoDetInts vt = v;
            std::vector<double> t1, t0, t2;
            // The tables cover just the components first to last, and t1first and t1last must
            // record that same range for the lookup to match them.
            so_single_tables(vt, c.first, c.last, t1, t0, t2);
            ASSERT_FALSE(t2.empty());
            vt.t1 = t1.data(), vt.t0 = t0.data(), vt.t2 = t2.data(), vt.t1first = c.first, vt.t1last = c.last;
            SoPairAcc at;
            getsoc_prepared(bra, ket, 4, nel, vt, o, at);
            // Exact equality is intended: the table route has to add the same terms in the same
            // order, and a reordered sum could differ in the last bits.
            for (int x = 0; x < 3; ++x) EXPECT_EQ(at.so2[x], acc.so2[x]) << "tables, so2 " << x;
        }
    }
}

// EXPECT_EXIT runs its statement in a child process, so a stop there leaves acc, bra and ket of
// this process untouched for the next check. An exit status keeps only its low eight bits, so 911
// arrives as 911 - 3 * 256 = 143.
TEST(Getsoc, Stops) {
    const Ints in = make_ints(true);
    const SoDetInts v = view(in, false);
    SoDetOptions o;
    const std::vector<int32_t> steps = {2, 2, 1, 1}, orbs = {1, 2, 3, 4};
    // A triplet at M = 1 against one at M = 0: a single difference in opposite spins.
    SoCsf ket;
    ket.steps = steps.data(), ket.orbs = orbs.data();
    const std::vector<int> up = {2, 2};
    spnfnc(2, 3, up.data(), ket.fns, ket.coef);
    // Takes the ket from M = 1 to M = 0. The first call leaves the bra unlowered and so mismatched
    // in M; the last one lowers it, which leaves the electron count of 3 against 2 as the only
    // error.
    sminus(2, 3, ket.fns, ket.coef);
    SoCsf bra;
    bra.steps = steps.data(), bra.orbs = orbs.data();
    SoPairAcc acc;
    EXPECT_EXIT(getsoc(2, 3, false, bra, ket, 4, 2, v, o, acc), ::testing::ExitedWithCode(911 & 255), "");
    // The open-shell count of the record disagrees with its step vector.
    EXPECT_EXIT(getsoc(3, 3, false, bra, ket, 4, 2, v, o, acc), ::testing::ExitedWithCode(911 & 255), "");
    // A determinant of another length.
    EXPECT_EXIT(getsoc(2, 3, true, bra, ket, 4, 3, v, o, acc), ::testing::ExitedWithCode(911 & 255), "");
}

// csfreo reorders both lists in place so that shared labels stand at equal positions, returns how
// many labels differ, and gives the sign of the combined permutation. For {1, 2, 3} against {4, 2,
// 5} the bra becomes {2, 3, 1}, an even cycle, and the ket {2, 4, 5}, one exchange, so the sign is
// -1.
TEST(Csfreo, MaximumCoincidence) {
    struct Case {
        std::vector<int> bra, ket;
        int maxd;
        int ndiff, sign;
        std::vector<int> bra_out, ket_out;
    };
    const Case cases[] = {
        {{1, -1, 2}, {1, -1, 2}, 2, 0, 1, {1, -1, 2}, {1, -1, 2}},
        {{1, -1, 2}, {2, 1, -1}, 2, 0, 1, {1, -1, 2}, {1, -1, 2}},   // cyclic: two moves of one
        {{1, 2, -1}, {1, -1, 2}, 2, 0, -1, {1, 2, -1}, {1, 2, -1}},  // one exchange
        {{1, -1, 2}, {3, -1, 2}, 2, 1, 1, {-1, 2, 1}, {-1, 2, 3}},   // 1 moves two places to the end
        {{1, 2, 3}, {4, 2, 5}, 2, 2, -1, {2, 3, 1}, {2, 4, 5}},
        {{1, 2, 3}, {4, 5, 6}, 2, 3, 1, {1, 2, 3}, {4, 5, 6}},  // too many: left as built
        {{1, 2, 3}, {4, 2, 5}, 1, 2, 1, {1, 2, 3}, {4, 2, 5}},
    };
    for (const Case& c : cases) {
        std::vector<int> b = c.bra, k = c.ket;
        const int nact = 6;
        // Marks the bra's labels, shifted by nact so that negative ones index the array too: with
        // nact = 6, label -1 lands at 5 and label 2 at 8. Labels from -6 to 6 need 13 entries.
        std::vector<int32_t> mark(size_t(2 * nact + 1), 0);
        for (int l : b) mark[size_t(l + nact)] = 1;
        int sign = 0;
        EXPECT_EQ(csfreo(c.maxd, int(b.size()), b.data(), k.data(), nact, mark.data(), sign), c.ndiff);
        EXPECT_EQ(b, c.bra_out);
        EXPECT_EQ(k, c.ket_out);
        // Above maxd the lists must come back unchanged and the sign has no meaning, so it is not
        // compared.
        if (c.ndiff <= c.maxd) {
            EXPECT_EQ(sign, c.sign);
        }
    }
}

TEST(SoCsfScreen, WalkPackingAndDifferences) {
    struct Walk {
        // Step 2 raises 2S by one and step 3 lowers it; a doubly occupied orbital met while 2S is
        // odd flips the phase. In {2, 2, 4, 3, 4} the first pair sees 2S = 2 and the second 2S =
        // 1, giving one flip.
        std::vector<int32_t> steps;
        std::vector<int> codes;
        int phase;
    };
    const Walk walks[] = {
        {{4, 4, 1}, {}, 1},
        {{2, 4, 3}, {2, 3}, -1},           // doubly occupied while 2S = 1
        {{2, 4, 4, 3}, {2, 3}, 1},         // two such orbitals cancel
        {{2, 3, 4, 2}, {2, 3, 2}, 1},      // 2S back to 0 before the pair
        {{2, 2, 4, 3, 4}, {2, 2, 3}, -1},  // even at the first pair, odd at the second
    };
    for (const Walk& w : walks) {
        std::vector<int> codes;
        // Starts at 0 so that the test fails if the walk merely multiplies into the phase instead
        // of setting it.
        int phase = 0;
        EXPECT_EQ(so_step_walk(int(w.steps.size()), w.steps.data(), codes, phase), int(w.codes.size()));
        EXPECT_EQ(codes, w.codes);
        EXPECT_EQ(phase, w.phase);
    }
    // 18 orbitals: two words, the second holding the last two orbitals.
    std::vector<int32_t> a(18, 1), b(18, 1);
    // Each orbital takes two bits holding its occupation, so sixteen fit in a word. Occupation 1
    // everywhere is the repeated pattern 01, which gives 0x55555555 and, for the two orbitals left
    // over, 0x5.
    uint32_t pa[2] = {}, pb[2] = {};
    packiec(18, a.data(), pa);
    EXPECT_EQ(pa[1], 0x5u);
    EXPECT_EQ(pa[0], 0x55555555u);
    // Indexed by 16 bits of the exclusive-or of two packed words, that is eight orbitals at a
    // time. An entry adds up the occupation changes: 01 against 10 gives 11 and counts 1, while 00
    // against 10 gives 10 and counts 2. All ones is eight fields of 11, hence 8.
    std::vector<int32_t> table(size_t(1) << 16);
    setmare(16, table.data());
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[0x3], 1);  // 1 against 2
    EXPECT_EQ(table[0x2], 2);  // 0 against 2
    EXPECT_EQ(table[0xffff], 8);
    struct Diff {
        std::vector<std::pair<int, int>> changes;  // orbital, new occupation
        int want;
    };
    // The difference counts an electron both where it leaves and where it arrives, so a single
    // excitation gives 2 and a double gives 4.
    const Diff diffs[] = {
        {{}, 0},
        {{{0, 0}, {17, 2}}, 2},  // single excitation across the words
        {{{3, 2}, {4, 0}}, 2},
        {{{3, 2}, {4, 0}, {5, 0}, {6, 2}}, 4},  // double
        {{{0, 2}, {1, 2}, {2, 0}, {3, 0}}, 4},
    };
    // The occupation words of the same pairs: the bits of their exclusive-or count the same, and
    // so_occ_within keeps the occupations within reach, in order.
    const uint64_t wa = so_occ_word(18, a.data());
    std::vector<uint64_t> words;
    for (const Diff& d : diffs) {
        std::vector<int32_t> c = a;
        for (auto [o, n] : d.changes) c[size_t(o)] = n;
        pb[0] = pb[1] = 0;
        packiec(18, c.data(), pb);
        EXPECT_EQ(so_occ_difference(pa, pb, 2, table.data(), 8), d.want);
        words.push_back(so_occ_word(18, c.data()));
        // A bit count works only if occupation 1 lies one bit away from both 0 and 2. The two-bit
        // codes of packiec would not do: 1 against 2 differs there in two bits, so the single
        // excitation from orbital 0 to 17 would count 3 instead of 2.
        EXPECT_EQ(std::popcount(words.back() ^ wa), d.want);
    }
    std::vector<uint32_t> within(words.size());
    // The limit is inclusive. The differences in order are 0, 2, 2, 4, 4, so a limit of 2 keeps
    // the first three indices.
    ASSERT_EQ(so_occ_within(words.data(), words.size(), wa, 2, within.data()), 3u);
    EXPECT_EQ(within[0], 0u);
    EXPECT_EQ(within[1], 1u);
    EXPECT_EQ(within[2], 2u);
    // Only the word itself is at distance 0; the last entry is just as far from wa but changes
    // other orbitals.
    ASSERT_EQ(so_occ_within(words.data(), words.size(), words[3], 0, within.data()), 1u);
    EXPECT_EQ(within[0], 3u);
    // The sum stops once above the limit.
    std::vector<int32_t> c = a;
    // Six changed orbitals lie in the first word and two in the second, so the result shows where
    // the sum ended. Once above the limit it is only a lower bound on the true difference.
    for (int o : {0, 1, 2, 3, 4, 5, 16, 17}) c[size_t(o)] = 2;
    pb[0] = pb[1] = 0;
    packiec(18, c.data(), pb);
    EXPECT_EQ(so_occ_difference(pa, pb, 2, table.data(), 4), 6);  // the second word is not read
    EXPECT_EQ(so_occ_difference(pa, pb, 2, table.data(), 100), 8);
}

// Checks how one pair's accumulated integrals are spread over the state matrices, weighted by the
// CI coefficients of both sides.
TEST(SoCollect, StateMatrices) {
    const int mxst = 3;
    SoPairAcc acc;
    acc.so1[0] = 1, acc.so1[1] = 2, acc.so1[2] = 3;
    acc.so2[0] = -1, acc.so2[2] = 0.5;
    acc.dip[0] = 0.25, acc.dip[1] = 0.5, acc.dip[2] = 0.75;
    acc.lz = 2.0;
    const double c1[3] = {0.6, -0.8, 0}, c2[3] = {0.5, 0.5, 0.7};
    const int32_t so[3] = {1, 0, 1}, dp[3] = {1, 1, 0};
    // The component runs fastest, then the bra state, then the ket state, with mxst rather than
    // nbra as the stride: at(2, 1, 2) = 2 + 3 * (1 + 3 * 2) = 23.
    auto at = [](int k, int i, int j) { return size_t(k) + 3 * (size_t(i) + size_t(mxst) * j); };
    for (bool offdiag : {false, true}) {
        SCOPED_TRACE(offdiag);
        std::vector<double> s1(27, 1.0), s2(27), d(27), l(9);  // added to, never cleared
        SoCollect c;
        c.nbra = 2, c.nket = 3, c.mxst = mxst, c.first = 1, c.last = 3, c.oplevel = 2;
        c.soflag = so, c.dflag = dp, c.dipole = true, c.lz = true, c.offdiag = offdiag;
        collect(acc, c, c1, c2, s1.data(), s2.data(), d.data(), l.data());
        const double w = kSoCsfScale;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 2; ++i) {
                // With offdiag the exchanged product is included as well, subtracted for
                // spin-orbit and Lz but added for the dipole. For i = 0, j = 1 the products are
                // 0.3 and -0.4, so the antisymmetric factor is 0.7 and the symmetric one -0.1.
                const double t = offdiag ? c2[i] * c1[j] : 0.0;
                EXPECT_NEAR(s1[at(0, i, j)], 1.0 + w * (c1[i] * c2[j] - t), 1e-12);
                EXPECT_EQ(s1[at(1, i, j)], 1.0);  // y not allowed
                EXPECT_NEAR(s1[at(2, i, j)], 1.0 + 3 * w * (c1[i] * c2[j] - t), 1e-12);
                EXPECT_NEAR(s2[at(0, i, j)], -w * (c1[i] * c2[j] - t), 1e-12);
                EXPECT_NEAR(d[at(1, i, j)], 0.5 * (c1[i] * c2[j] + t), 1e-12);  // symmetric
                EXPECT_EQ(d[at(2, i, j)], 0.0);
                // Neither Lz nor the dipole carries kSoCsfScale; it applies to the spin-orbit sums
                // alone.
                EXPECT_NEAR(l[size_t(i) + mxst * size_t(j)], 2.0 * (c1[i] * c2[j] - t), 1e-12);
            }
        EXPECT_EQ(s1[at(0, 2, 0)], 1.0);  // no third bra state
    }
    // Level 1 leaves the two-electron matrix alone.
    std::vector<double> s1(27), s2(27), d(27), l(9);
    SoCollect c;
    // The dipole switch is left at its default here, so the moments must stay zero although dp
    // allows x and y.
    c.nbra = 2, c.nket = 3, c.mxst = mxst, c.oplevel = 1, c.soflag = so, c.dflag = dp;
    collect(acc, c, c1, c2, s1.data(), s2.data(), d.data(), l.data());
    EXPECT_EQ(s2, std::vector<double>(27, 0.0));
    EXPECT_EQ(d, std::vector<double>(27, 0.0));
}

}  // namespace
}  // namespace korvid
