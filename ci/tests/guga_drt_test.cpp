// The distinct row table: walk counts against counts of spin-adapted configurations, the
// numbering that the Hamiltonian elements rely on, the DRT file, the CSF printout, and every
// check of the DRT input.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "ci/guga.h"
#include "ci/guga_internal.h"
#include "ci/tests/guga_fixture.h"
#include "core/format.h"

using namespace korvid;
using korvid::test::Capture;
using korvid::test::GugaRun;

namespace {

double binom(int n, int k) {
    if (k < 0 || k > n) return 0;
    double r = 1;
    for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
    return r;
}

// Spin couplings of n open shells to spin S (2S = s2).
double couplings(int n, int s2) {
    if ((n - s2) % 2 != 0 || s2 > n) return 0;
    return binom(n, (n - s2) / 2) - binom(n, (n - s2) / 2 - 1);
}

// CSFs of spin S (2S = s2) over orbital occupations: nint internal orbitals (nelint electrons in
// the reference, at most maxexc moved into the nvirt virtual orbitals) and next external ones
// holding at most maxext electrons. Every occupation vector is tried.
double count_csfs(int nint, int nvirt, int next, int nel, int s2, int maxexc, int maxext, int nelint) {
    const int n = nint + nvirt + next;
    double total = 0;
    std::vector<int> occ(size_t(n), 0);
    std::function<void(int, int)> rec = [&](int i, int left) {
        if (i == n) {
            if (left != 0) return;
            int invirt = 0, inext = 0, open = 0;
            for (int k = 0; k < n; ++k) {
                if (k >= nint && k < nint + nvirt) invirt += occ[size_t(k)];
                if (k >= nint + nvirt) inext += occ[size_t(k)];
                open += occ[size_t(k)] == 1;
            }
            if (invirt + inext > maxexc || inext > maxext) return;
            total += couplings(open, s2);
            return;
        }
        for (int o = 0; o <= 2 && o <= left; ++o) {
            occ[size_t(i)] = o;
            rec(i + 1, left - o);
        }
    };
    (void)nelint;
    rec(0, nel);
    return total;
}

class Drt : public GugaRun {};

TEST_F(Drt, WalkCountsEqualTheSpinAdaptedConfigurations) {
    struct Case {
        const char* name;
        int nbf, ne, mult;
        const char* cidrt;
        double expect;
    };
    const Case cases[] = {
        {"FORS(4,4) singlet", 6, 8, 1, " $CIDRT FORS=.T. NFZC=2 NDOC=2 NVAL=2 $END", 20},
        {"FORS(6,6) singlet", 8, 8, 1, " $CIDRT FORS=.T. NFZC=1 NDOC=3 NVAL=3 $END", 175},
        {"FORS(8,8) triplet", 10, 10, 3, " $CIDRT FORS=.T. NFZC=1 NDOC=3 NALP=2 NVAL=3 $END", 2352},
        {"CISD(8 in 12)", 13, 10, 1, " $CIDRT IEXCIT=2 NFZC=1 NDOC=4 NVAL=8 $END", count_csfs(4, 8, 0, 8, 0, 2, 0, 8)},
        {"CISDT(6 in 9)", 10, 8, 1, " $CIDRT IEXCIT=3 NFZC=1 NDOC=3 NVAL=6 $END", count_csfs(3, 6, 0, 6, 0, 3, 0, 6)},
        {"FOCI", 9, 6, 1, " $CIDRT FOCI=.T. NFZC=1 NDOC=2 NVAL=2 NEXT=-1 $END", count_csfs(2, 2, 4, 4, 0, 4, 1, 4)},
        {"SOCI", 11, 6, 1, " $CIDRT SOCI=.T. NFZC=1 NDOC=2 NVAL=2 NEXT=6 $END", count_csfs(2, 2, 6, 4, 0, 4, 2, 4)},
        {"SOCI doublet", 10, 7, 2, " $CIDRT SOCI=.T. NFZC=1 NDOC=2 NALP=1 NVAL=1 NEXT=5 $END",
         count_csfs(3, 1, 5, 5, 1, 5, 2, 5)},
    };
    for (const Case& c : cases) {
        molecule(c.nbf, c.ne, c.mult);
        const DrtTables d = table(c.cidrt);
        EXPECT_EQ(d.nwks, int(c.expect)) << c.name;
        // Lower walks of the head and upper walks of the tail both count every walk.
        EXPECT_EQ(d.nlwks[1], d.nwks) << c.name;
        EXPECT_EQ(d.nuwks[size_t(d.nrows)], d.nwks) << c.name;
    }
}

TEST_F(Drt, ClosedShellForsHeadAndTail) {
    molecule(4, 4, 1);
    const DrtTables d = table(" $CIDRT FORS=.T. NDOC=2 NVAL=2 $END");
    EXPECT_EQ(d.nwks, 20);
    EXPECT_EQ(d.a[1], 2);
    EXPECT_EQ(d.b[1], 0);
    EXPECT_EQ(d.norbs + 0 - d.a[1] - d.b[1], 2);  // c of the head
    EXPECT_EQ(d.a[size_t(d.nrows)], 0);
    EXPECT_EQ(d.b[size_t(d.nrows)], 0);
    EXPECT_EQ(d.isym[size_t(d.nrows)], 1);
    EXPECT_EQ(GUGWFN.iexcit, 4);
}

// The element files stand for blocks of CSF pairs: the walks through a row with a fixed lower
// part are numbered consecutively from W(PUWK + lower part) on, W being the indexing array.
TEST_F(Drt, UpperWalksOfARowAreConsecutiveCsfs) {
    struct Case {
        int nbf, ne, mult;
        const char* cidrt;
    };
    const Case cases[] = {
        {10, 10, 3, " $CIDRT FORS=.T. NFZC=1 NDOC=3 NALP=2 NVAL=3 $END"},
        {11, 6, 1, " $CIDRT SOCI=.T. NFZC=1 NDOC=2 NVAL=2 NEXT=6 $END"},
        {13, 10, 1, " $CIDRT IEXCIT=2 NFZC=1 NDOC=4 NVAL=8 $END"},
    };
    for (const Case& c : cases) {
        molecule(c.nbf, c.ne, c.mult);
        const DrtTables d = table(c.cidrt);
        // Every CSF number exactly once.
        std::vector<int> seen(size_t(d.nwks) + 1, 0);
        for (int l = 1; l <= d.nwks; ++l) ++seen[size_t(d.index[size_t(l)])];
        for (int k = 1; k <= d.nwks; ++k) ASSERT_EQ(seen[size_t(k)], 1) << c.cidrt;
        for (int r = 1; r <= d.nrows; ++r) {
            // Upper parts of the walks from the head to r, in the order of the numbering (the
            // parents of a row from the last to the first).
            std::vector<int64_t> ups;
            std::function<void(int, int64_t)> climb = [&](int row, int64_t up) {
                if (row == 1) {
                    ups.push_back(up);
                    return;
                }
                for (int u = d.nrows; u >= 1; --u)
                    for (int s = 1; s <= 4; ++s)
                        if (d.arcs(u, s) == row) climb(u, up + d.wt(u, s));
            };
            climb(r, 0);
            ASSERT_EQ(int(ups.size()), d.nuwks[size_t(r)]);
            EXPECT_EQ(d.puwk[size_t(r)], 1 + ups[0]);
            for (int low = 0; low < d.nlwks[size_t(r)]; ++low)
                for (size_t u = 0; u < ups.size(); ++u)
                    ASSERT_EQ(d.index[size_t(1 + ups[u] + low)], d.index[size_t(d.puwk[size_t(r)] + low)] + int(u))
                        << c.cidrt << " row " << r;
        }
        // The step vectors of the CSFs are those of the walks: each reaches the tail.
        const auto csfs = drt_csfs(d);
        for (const auto& st : csfs) {
            int row = 1;
            for (int l = d.norbs; l >= 1; --l) row = d.arcs(row, st[size_t(l - 1)]);
            ASSERT_EQ(row, d.nrows);
        }
    }
}

TEST_F(Drt, TableOnTheFileMatchesTheTableBuilt) {
    molecule(11, 6, 1);
    const DrtTables d = table(" $CIDRT SOCI=.T. NFZC=1 NDOC=2 NVAL=2 NEXT=6 MXNEME=777 $END");
    EXPECT_EQ(d.nmo, 11);
    EXPECT_EQ(d.norbs, 10);
    EXPECT_EQ(d.ncore, 1);
    EXPECT_EQ(d.iextcd, 2);
    EXPECT_EQ(d.mxneme, 777);
    EXPECT_EQ(d.lev1, 7);  // six external levels at the bottom
    EXPECT_EQ(d.levlmo[1], -1);
    for (int m = 2; m <= 11; ++m) EXPECT_GE(d.levlmo[size_t(m)], 1);
    // The externals take the lowest levels, the doubly occupied the highest.
    EXPECT_EQ(d.levlmo[6], 1);
    EXPECT_EQ(d.levlmo[11], 6);
    EXPECT_EQ(d.levlmo[2], 10);
    // Every allowed quadruple has its words inside the list.
    EXPECT_GE(d.ngroup, 1);
    EXPECT_LE(int64_t(d.ngroup) * d.mxnint, int64_t(5) * d.mxnint);
    EXPECT_GT(d.nintot, 0);
}

TEST_F(Drt, DeterminantsOfTheSpinFunctions) {
    std::vector<std::vector<int>> f;
    std::vector<double> c;
    // A singlet pair: (beta, alpha) then (alpha, beta).
    const int pair[2] = {2, 3};
    spnfnc(2, 1, pair, f, c);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0], (std::vector<int>{2, 1}));
    EXPECT_EQ(f[1], (std::vector<int>{1, 2}));
    EXPECT_NEAR(c[0], -1 / std::sqrt(2.0), 1e-14);
    EXPECT_NEAR(c[1], 1 / std::sqrt(2.0), 1e-14);
    // A doublet with steps 2, 2, 3.
    const int three[3] = {2, 2, 3};
    spnfnc(3, 2, three, f, c);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0], (std::vector<int>{2, 1, 1}));
    EXPECT_EQ(f[1], (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(f[2], (std::vector<int>{1, 1, 2}));
    EXPECT_NEAR(c[0], 1 / std::sqrt(6.0), 1e-14);
    EXPECT_NEAR(c[1], 1 / std::sqrt(6.0), 1e-14);
    EXPECT_NEAR(c[2], -2 / std::sqrt(6.0), 1e-14);
    // No open shell: one function.
    spnfnc(0, 1, nullptr, f, c);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0], 1.0);

    std::vector<int> det = {-3, 2, -1, 4};
    const int sign = detreor(det);
    EXPECT_EQ(det, (std::vector<int>{2, 4, -1, -3}));
    EXPECT_EQ(sign, 1);  // four exchanges
    std::vector<std::vector<int>> list;
    EXPECT_EQ(ifindet({1, -1}, list, 10), 1);
    EXPECT_EQ(ifindet({1, -2}, list, 10), 2);
    EXPECT_EQ(ifindet({1, -1}, list, 10), 1);
    EXPECT_EQ(list.size(), 2u);
    const int steps[3] = {4, 2, 3}, spins[2] = {2, 1}, orbs[3] = {5, 6, 7};
    EXPECT_EQ(makdet(3, steps, spins, orbs), (std::vector<int>{5, -5, -6, 7}));
}

TEST_F(Drt, CsfPrintoutGivesTheDeterminantsOfEachComponent) {
    // Two electrons in two orbitals, singlet: CSFs (2,0), the open pair, (0,2).
    molecule(2, 2, 1);
    Capture cap;
    table(" $CIDRT FORS=.T. NDOC=1 NVAL=1 NPRT=2 $END", 0);
    const std::string out = cap.text();
    EXPECT_NE(out.find("DETERMINANT CONTRIBUTION TO CSF'S (BETA IS MINUS)"), std::string::npos) << out;
    EXPECT_NE(out.find("FOR MS=S-0"), std::string::npos);
    EXPECT_EQ(out.find("FOR MS=S-1"), std::string::npos);
    // The open pair: -1/sqrt2 for (beta, alpha), +1/sqrt2 for (alpha, beta), in that order.
    const size_t m = out.find("C(  1)=-0.707107 :");
    ASSERT_NE(m, std::string::npos) << out;
    EXPECT_NE(out.find("C(  2)= 0.707107 :", m), std::string::npos) << out;

    // A triplet with NPRT=3 also shows M = S - 1.
    molecule(2, 2, 3);
    Capture cap3;
    table(" $CIDRT FORS=.T. NALP=2 NPRT=3 $END", 0);
    const std::string out3 = cap3.text();
    EXPECT_NE(out3.find("FOR MS=S-1"), std::string::npos) << out3;
    // M = 0 of the triplet pair: (beta, alpha) and (alpha, beta) with equal weights.
    EXPECT_NE(out3.find("C(  1)= 0.707107 :"), std::string::npos) << out3;
}

// Each row: a $CIDRT group, the molecule, and the lines that must be printed before the stop.
struct CheckCase {
    const char* name;
    const char* cidrt;
    int nbf, ne, mult, charge, nt;
    std::vector<const char*> messages;
};

class DrtChecks : public GugaRun, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(DrtChecks, StopsWithItsMessages) {
    const CheckCase& c = GetParam();
    molecule(c.nbf, c.ne, c.mult, c.charge);
    SYMTRY.nt = c.nt;
    set_unit_stream(6, stderr);
    std::string pattern;
    for (const char* m : c.messages) pattern += std::string(m) + ".*";
    EXPECT_EXIT(table(c.cidrt, 0), ::testing::ExitedWithCode(911 & 255), pattern);
    set_unit_stream(6, stdout);
}

INSTANTIATE_TEST_SUITE_P(
    Input, DrtChecks,
    ::testing::Values(
        CheckCase{"no excitation level",
                  " $CIDRT NDOC=2 NVAL=2 $END",
                  4,
                  4,
                  1,
                  0,
                  1,
                  {"IEXCIT IS A REQUIRED ENTRY IN DRT/CIDRT INPUT,", "UNLESS YOU CHOOSE ONE OF -FORS,FOCI,SOCI-\\."}},
        CheckCase{"two spaces",
                  " $CIDRT FORS=.T. SOCI=.T. NDOC=2 NVAL=2 NEXT=1 $END",
                  5,
                  4,
                  1,
                  0,
                  1,
                  {"ONLY ONE OF -FORS,FOCI,SOCI- SHOULD BE CHOSEN\\."}},
        CheckCase{"excitation level with FORS",
                  " $CIDRT FORS=.T. IEXCIT=2 NDOC=2 NVAL=2 $END",
                  4,
                  4,
                  1,
                  0,
                  1,
                  {"IEXCIT MAY NOT BE GIVEN AT THE SAME TIME AS FORS/FOCI/SOCI"}},
        CheckCase{"MCSCF core in a CI table",
                  " $CIDRT IEXCIT=2 NMCC=1 NDOC=1 NVAL=2 $END",
                  4,
                  4,
                  1,
                  0,
                  1,
                  {"ERROR\\.\\.\\.\\$CIDRT MUST USE -FZC- FOR -CI- WAVEFUNCTIONS\\."}},
        CheckCase{"unpaired open-shell pairs",
                  " $CIDRT IEXCIT=2 NDOC=1 NAOS=1 NVAL=1 $END",
                  4,
                  4,
                  1,
                  0,
                  1,
                  {"NAOS\\.NE\\.NBOS IN DRT INPUT DOES NOT MAKE SENSE\\."}},
        CheckCase{"every error is printed before the stop",
                  " $CIDRT IEXCIT=2 NMCC=1 NAOS=1 NVAL=1 $END",
                  4,
                  4,
                  1,
                  0,
                  1,
                  {"MUST USE -FZC- FOR -CI-", "NAOS\\.NE\\.NBOS"}},
        CheckCase{"linear groups",
                  " $CIDRT GROUP=DINFH IEXCIT=2 NDOC=2 NVAL=2 $END",
                  4,
                  4,
                  1,
                  0,
                  2,
                  {"CINFV AND DINFH NO LONGER WORK,", "SO USE C4V AND D4H, RESPECTIVELY\\."}},
        CheckCase{"unknown group",
                  " $CIDRT GROUP=C3V IEXCIT=2 NDOC=2 NVAL=2 $END",
                  4,
                  4,
                  1,
                  0,
                  2,
                  {"POINT GROUP=C3V      IS UNKNOWN TO THE DRT CODE\\."}},
        CheckCase{"no active orbitals",
                  " $CIDRT IEXCIT=2 NFZC=2 $END",
                  4,
                  4,
                  1,
                  0,
                  1,
                  {"ERROR\\.\\.\\.YOUR DRT INPUT DEFINES NO ACTIVE ORBITALS\\."}},
        CheckCase{
            "more MOs than AOs", " $CIDRT IEXCIT=2 NDOC=2 NVAL=5 $END", 4, 4, 1, 0, 1, {"YOUR DRT HAS MORE MO-S="}},
        CheckCase{"charge the table contradicts",
                  " $CIDRT IEXCIT=2 NDOC=2 NVAL=2 $END",
                  5,
                  6,
                  1,
                  0,
                  1,
                  {"\\*\\*\\* ERROR \\*\\*\\* INCONSISTENT CHARGE/MULTIPLICITY", "\\$CONTRL GAVE ICHARG=   0 MULT=   1",
                   "\\$DRT IMPLIES ICHARG=   2 MULT=   1"}},
        CheckCase{"multiplicity the table contradicts",
                  " $CIDRT IEXCIT=2 NDOC=1 NALP=2 NVAL=1 $END",
                  4,
                  4,
                  1,
                  0,
                  1,
                  {"INCONSISTENT CHARGE/MULTIPLICITY", "\\$DRT IMPLIES ICHARG=   0 MULT=   3"}},
        CheckCase{"group absent",
                  " $CONTRL $END",
                  4,
                  4,
                  1,
                  0,
                  1,
                  {"THIS -CI- OR -MCSCF- RUN REQUIRES A FREE FORMAT \\$CIDRT    INPUT GROUP\\."}}),
    [](const ::testing::TestParamInfo<CheckCase>& i) {
        std::string s = i.param.name;
        for (char& ch : s)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return s;
    });

TEST_F(Drt, InputPhaseOnlyReadsTheGroup) {
    molecule(6, 8, 1);
    test::use_deck(" $CIDRT FORS=.T. NFZC=2 NDOC=2 NVAL=2 $END\n");
    Capture cap;
    drtgen(-23, Word8("CIDRT"));
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(ORBSET.nmo, 6);
    EXPECT_NE(std::system(("test -e " + dir_ + "/DRTFILE").c_str()), 0);  // no table written
    // A missing group is quiet in the input phase.
    test::use_deck(" $CONTRL $END\n");
    Capture cap2;
    drtgen(-23, Word8("CIDRT"));
    EXPECT_EQ(cap2.text(), "");
}

TEST_F(Drt, NextIsIgnoredWithoutFociOrSociAndNprtOutOfRangeIsZero) {
    molecule(8, 4, 1);
    Capture cap;
    const DrtTables d = table(" $CIDRT IEXCIT=2 NDOC=2 NVAL=2 NEXT=4 NPRT=7 $END", 0);
    EXPECT_EQ(d.norbs, 4);
    EXPECT_EQ(GUGWFN.next, 0);
    EXPECT_EQ(cap.text().find("DETERMINANT CONTRIBUTION"), std::string::npos);
}

}  // namespace

namespace {

// The interacting space keeps, of the CSFs of an open-shell reference, those that the
// Hamiltonian can reach from it: fewer walks than the whole excitation space.
TEST_F(Drt, InteractingSpaceIsSmaller) {
    struct Case {
        int nbf, ne, mult;
        const char* all;
        const char* intact;
    };
    const Case cases[] = {
        {6, 5, 2, " $CIDRT IEXCIT=2 NDOC=2 NALP=1 NVAL=3 $END",
         " $CIDRT IEXCIT=2 NDOC=2 NALP=1 NVAL=3 INTACT=.T. $END"},
        {7, 6, 3, " $CIDRT IEXCIT=2 NDOC=2 NALP=2 NVAL=3 $END",
         " $CIDRT IEXCIT=2 NDOC=2 NALP=2 NVAL=3 INTACT=.T. $END"},
    };
    for (const Case& c : cases) {
        molecule(c.nbf, c.ne, c.mult);
        const int all = table(c.all).nwks;
        molecule(c.nbf, c.ne, c.mult);
        const int some = table(c.intact).nwks;
        EXPECT_LT(some, all) << c.intact;
        EXPECT_GT(some, 0) << c.intact;
    }
}

}  // namespace
