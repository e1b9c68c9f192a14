// Finishing step of the initial orbitals: the records each SCF type leaves (orbitals, densities,
// energies of both spin sets), and the orbital tools it shares (reordr, icopy, rot2x2, mixorb).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/daf.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "scf/guess.h"
#include "scf/scf.h"
#include "scf/tests/uhf_fixture.h"

using namespace korvid;
using namespace korvid::uhftest;

namespace {

// The order list is 1-based, and every column starts out holding its own number, so the expected
// first elements always read the same as the list itself.
struct ReorderCase {
    const char* what;
    std::vector<int32_t> iord;
    std::vector<double> expected;  // first element of each new column (old column k holds k)
};

// The three- and four-long cycles are what fix the direction: for {2, 3, 1} the inverse mapping
// would give 3, 1, 2, while the identity and the swaps come out alike either way.
TEST(Reordr, NewColumnKIsOldColumnIord) {
    const ReorderCase cases[] = {
        {"cycle", {2, 3, 1}, {2, 3, 1}},
        {"identity", {1, 2, 3}, {1, 2, 3}},
        {"swap", {3, 2, 1}, {3, 2, 1}},
        {"four, two cycles", {2, 1, 4, 3}, {2, 1, 4, 3}},
        {"four, long cycle", {4, 1, 2, 3}, {4, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        const int n = int(c.iord.size()), m = 2;
        std::vector<double> v(size_t(n) * m);
        // Both rows of a column carry its old number, so a move that leaves part of a column
        // behind shows up in the second row.
        for (int k = 0; k < n; ++k) v[size_t(k) * m] = v[size_t(k) * m + 1] = k + 1;
        // reordr gets a writable list, so it works on a copy and the case table stays constant.
        std::vector<int32_t> iord = c.iord;
        reordr(v.data(), iord.data(), n, m);
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(v[size_t(k) * m], c.expected[k]) << c.what << " column " << k + 1;
            EXPECT_EQ(v[size_t(k) * m + 1], c.expected[k]) << c.what << " column " << k + 1;
        }
    }
}

// With a column length of one the same routine permutes a plain vector: {2, 3, 1} takes 10, 20, 30
// to 20, 30, 10.
TEST(Reordr, VectorWithOneRow) {
    std::vector<double> e{10, 20, 30};
    std::vector<int32_t> iord{2, 3, 1};
    reordr(e.data(), iord.data(), 3, 1);
    EXPECT_EQ(e, (std::vector<double>{20, 30, 10}));
}

// Entry 2 appears twice, so old orbital 3 would be lost; the run must stop and name 3, the orbital
// left out, not the repeated 2.
TEST(ReordrDeath, RepeatedEntryNamesTheMissingOrbital) {
    std::vector<double> v{1, 2, 3};
    std::vector<int32_t> iord{2, 2, 1};
    ENDPAUSE = 0;
    PAR.maswrk = 1;
    // The run's output goes to standard output; the child sends it to standard error to be matched.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            reordr(v.data(), iord.data(), 3, 1);
        },
        testing::ExitedWithCode(143), "ORBITAL   3 IS MISSING FROM REORDERING INSTRUCTIONS");
}

TEST(Icopy, StridesAndEmpty) {
    const std::vector<int32_t> x{1, 2, 3, 4, 5, 6};
    std::vector<int32_t> y(6, 0);
    // A source stride of 2 picks x[0], x[2] and x[4]; the last three elements of y must keep their
    // zeros.
    icopy(3, x.data(), 2, y.data(), 1);
    EXPECT_EQ(y, (std::vector<int32_t>{1, 3, 5, 0, 0, 0}));
    // The fill of -1 makes any write visible, since a zero or negative count must copy nothing.
    std::vector<int32_t> z(6, -1);
    icopy(0, x.data(), 1, z.data(), 1);
    icopy(-2, x.data(), 1, z.data(), 1);
    EXPECT_EQ(z, std::vector<int32_t>(6, -1));
}

// The update is in place, so b must be formed from the old a: b[0] is 0.6 * 1 - 0.8 * 3 = -1.8,
// whereas the already updated a[0] = 3 would give -0.6.
TEST(Rot2x2, BothFromOldValues) {
    std::vector<double> a{1, 2}, b{3, -1};
    rot2x2(a.data(), b.data(), 0.6, 0.8, 2);
    // a = 0.6 a + 0.8 b, b = 0.6 a - 0.8 b, by hand
    EXPECT_DOUBLE_EQ(a[0], 0.6 + 2.4);
    EXPECT_DOUBLE_EQ(a[1], 1.2 - 0.8);
    EXPECT_DOUBLE_EQ(b[0], 0.6 - 2.4);
    EXPECT_DOUBLE_EQ(b[1], 1.2 + 0.8);
}

// A molecule of n functions with random metric and orbitals on the dictionary file: record 12
// (S), 45 (Q), 11 (H), 15 (alpha orbitals) and 19 (beta orbitals, different from alpha).
struct OpenShellRun {
    int n;
    Mat s, q, ca, cb;
    OpenShellRun(int n_, const char* scftyp, int na, int nb) : n(n_) {
        fresh_run(n);
        // These are globals, and finish() reads INFOA.na when called, so the object constructed
        // last decides what the routines under test see.
        WFNOPT.scftyp = Word8(scftyp);
        INFOA.na = na;
        INFOA.nb = nb;
        INFOA.nat = 0;
        RUNOPT.nevals = 0;
        s = random_sym(n, 11, 4.0 * n);
        // Shrinking the off-diagonal elements before the diagonal is set to 1 keeps the metric
        // near the unit matrix; its inverse square root exists only while all eigenvalues are
        // positive.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) s[i + size_t(j) * n] /= 4.0 * n;
        for (int i = 0; i < n; ++i) s[i + size_t(i) * n] = 1.0;
        q = inverse_sqrt(s, n);
        ca = orbitals(q, n, 3);
        cb = orbitals(q, n, 5);
        put(pack(s, n), scfrec::OVERLAP);
        put(q, scfrec::QMAT);
        put(pack(random_sym(n, 7), n), scfrec::HCORE);
        put(ca, scfrec::VECA);
        put(cb, scfrec::VECB);
    }
    // Runs the finishing step on the orbitals already on file, with e as the caller's energies.
    // Both index lists are the identity, so results compare with ca and cb column by column.
    void finish(std::vector<double>& e) {
        std::vector<int32_t> io(n), jo(n);
        for (int i = 0; i < n; ++i) io[i] = jo[i] = i + 1;
        iniden(Word8("MOSAVED"), e.data(), 0, io.data(), jo.data(), GuessSwitches{}, INFOA.na, 1);
    }
};

struct OpenCase {
    const char* scftyp;
    int na, nb;
};

TEST(IniDen, OpenShellRecordsOfBothSets) {
    const OpenCase cases[] = {{"UHF", 3, 2}, {"ROHF", 3, 1}, {"UHF", 2, 2}};
    for (const auto& c : cases) {
        const int n = 6, l2 = n * (n + 1) / 2;
        OpenShellRun run(n, c.scftyp, c.na, c.nb);
        std::vector<double> e(n, 0.25);
        run.finish(e);
        const bool uhf = std::string(c.scftyp) == "UHF";
        const Mat& beta = uhf ? run.cb : run.ca;  // ROHF: the beta set is the alpha orbitals again
        EXPECT_LT(max_abs_diff(get(size_t(n) * n, scfrec::VECA), run.ca), 1e-14) << c.scftyp;
        EXPECT_LT(max_abs_diff(get(size_t(n) * n, scfrec::VECB), beta), 1e-14) << c.scftyp;
        EXPECT_LT(max_abs_diff(get(l2, scfrec::DENA), pack(density(run.ca, n, c.na), n)), 1e-13) << c.scftyp;
        // The beta density takes the first nb columns of whichever set is expected: for ROHF with
        // 3 and 1 electrons, that is the first alpha orbital alone.
        EXPECT_LT(max_abs_diff(get(l2, scfrec::DENB), pack(density(beta, n, c.nb), n)), 1e-13) << c.scftyp;
        // The constructor stores no orbital energies, so the caller's 0.25 must reach both
        // records.
        EXPECT_EQ(get(n, scfrec::EIGA), std::vector<double>(n, 0.25)) << c.scftyp;
        EXPECT_EQ(get(n, scfrec::EIGB), std::vector<double>(n, 0.25)) << c.scftyp;
    }
}

TEST(IniDen, UhfWithoutBetaElectronsLeavesZeroBetaRecords) {
    const int n = 4, l2 = n * (n + 1) / 2;
    OpenShellRun run(n, "UHF", 1, 0);
    std::vector<double> e(n, 0.5);
    run.finish(e);
    // The constructor stored nonzero beta orbitals here, so zeros prove that the record was
    // overwritten and not merely skipped.
    EXPECT_EQ(get(size_t(n) * n, scfrec::VECB), Mat(size_t(n) * n, 0.0));
    EXPECT_EQ(get(l2, scfrec::DENB), Mat(l2, 0.0));
    EXPECT_EQ(get(n, scfrec::EIGB), Mat(n, 0.0));
    EXPECT_LT(max_abs_diff(get(l2, scfrec::DENA), pack(density(run.ca, n, 1), n)), 1e-13);
}

TEST(IniDen, ClosedShellDensityHasOccupationTwo) {
    const int n = 5, l2 = n * (n + 1) / 2;
    OpenShellRun run(n, "RHF", 2, 2);
    std::vector<double> e(n, 0.0);
    run.finish(e);
    // density() counts each occupied orbital once, as the open-shell tests use it; a closed shell
    // puts two electrons in each, hence the doubling.
    Mat d = density(run.ca, n, 2);
    for (double& x : d) x *= 2.0;
    EXPECT_LT(max_abs_diff(get(l2, scfrec::DENA), pack(d, n)), 1e-13);
}

// A restart that skips the SCF forms its energy-weighted density from these energies, so the
// saved orbitals keep the ones stored with them rather than the caller's.
TEST(IniDen, SavedOrbitalsKeepTheirStoredEnergies) {
    const OpenCase cases[] = {{"RHF", 2, 2}, {"UHF", 3, 2}};
    for (const auto& c : cases) {
        const int n = 5;
        OpenShellRun run(n, c.scftyp, c.na, c.nb);
        const std::vector<double> ea = {-2.0, -1.0, -0.5, 0.3, 0.7}, eb = {-1.9, -0.9, -0.4, 0.2, 0.8};
        // Stored after the constructor and before finish(), with values that differ between the
        // sets and from the caller's 0.25, so the source of each record can be told.
        put(ea, scfrec::EIGA);
        put(eb, scfrec::EIGB);
        std::vector<double> e(n, 0.25);
        run.finish(e);
        EXPECT_EQ(get(n, scfrec::EIGA), ea) << c.scftyp;
        if (std::string(c.scftyp) == "UHF") {
            EXPECT_EQ(get(n, scfrec::EIGB), eb) << c.scftyp;
        }
    }
}

// With two electrons of each spin the HOMO is the second column, at offset n, and the LUMO the
// third, at 2n. Alpha's new HOMO is the normalized sum and beta's the difference, which lets the
// two spin densities differ even from equal starting orbitals.
TEST(Mixorb, RotatesHomoAndLumoOfBothSetsOppositely) {
    const int n = 4;
    OpenShellRun run(n, "UHF", 2, 2);
    ASSERT_TRUE(mixorb(WFNOPT.scftyp, n));
    const Mat a = get(size_t(n) * n, scfrec::VECA), b = get(size_t(n) * n, scfrec::VECB);
    const double c = 1.0 / std::sqrt(2.0);
    for (int i = 0; i < n; ++i) {
        const double ha = run.ca[i + n], la = run.ca[i + 2 * n];
        EXPECT_NEAR(a[i + n], c * ha + c * la, 1e-15);
        EXPECT_NEAR(a[i + 2 * n], c * ha - c * la, 1e-15);
        const double hb = run.cb[i + n], lb = run.cb[i + 2 * n];
        EXPECT_NEAR(b[i + n], c * hb - c * lb, 1e-15);
        EXPECT_NEAR(b[i + 2 * n], c * hb + c * lb, 1e-15);
        // Orbitals below the HOMO stay bit for bit as they were.
        EXPECT_EQ(a[i], run.ca[i]);
    }
    // Unequal counts and other SCF types leave the orbitals alone.
    OpenShellRun odd(n, "UHF", 2, 1);
    // The new object has rewritten the records from the same seeds, so an exact match with odd.ca
    // shows that the refused call wrote nothing to the alpha orbitals.
    EXPECT_FALSE(mixorb(WFNOPT.scftyp, n));
    EXPECT_EQ(get(size_t(n) * n, scfrec::VECA), odd.ca);
    // The counts are equal here, so only the SCF type can be the reason for the refusal.
    OpenShellRun rohf(n, "ROHF", 2, 2);
    EXPECT_FALSE(mixorb(WFNOPT.scftyp, n));
}

}  // namespace
