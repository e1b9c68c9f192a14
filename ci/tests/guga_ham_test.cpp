// The loop-driven Hamiltonian against the Hamiltonian of the same CSFs built independently:
// every CSF expanded in Slater determinants (its spin functions and their coupling
// coefficients), the determinant matrix from the second-quantised Hamiltonian, and the CSF matrix
// C^T H C; element by element, over tables of every kind (open shells, restricted excitation
// levels, external spaces, symmetry). Random integrals with the permutational symmetry of real
// orbitals go through MOINTS and the sort like the transformation's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ci/guga.h"
#include "ci/guga_internal.h"
#include "ci/tests/guga_dets.h"
#include "ci/tests/guga_fixture.h"
#include "ci/tests/guga_ints.h"
#include "core/eigen.h"
#include "core/files.h"
#include "core/format.h"

using namespace korvid;
using korvid::test::annihilate;
using korvid::test::Capture;
using korvid::test::create;
using korvid::test::CsfExpansion;
using korvid::test::expand_csfs;
using korvid::test::GugaRun;
using korvid::test::Ints;
using korvid::test::random_ints;
using korvid::test::read_hamiltonian;
using korvid::test::write_moints;

namespace {

// The CSF Hamiltonian by expanding every CSF in determinants.
std::vector<double> reference_hamiltonian(const DrtTables& d, const Ints& x, int mult) {
    // The reference works on bit strings: orbital p of spin sp is bit sp * n + p - 1, so with n =
    // 4 orbital 2 is bit 1 for spin 0 and bit 5 for spin 1. All indices are levels, the numbering
    // of both the table and the integrals.
    const int n = d.norbs;
    const CsfExpansion ex = expand_csfs(d, mult);
    const std::vector<uint64_t>& dets = ex.dets;
    const std::map<uint64_t, int>& detidx = ex.index;
    const std::vector<std::vector<std::pair<int, double>>>& expand = ex.expand;
    const auto& csfs = expand;
    const int nd = int(dets.size());
    // Dense matrix over determinants, the row being the determinant reached and the column j the
    // one acted on.
    std::vector<double> hd(size_t(nd) * nd, 0.0);
    for (int j = 0; j < nd; ++j) {
        auto add = [&](uint64_t b, int sign, double v) {
            auto it = detidx.find(b);
            // A determinant missing from the index occurs in no CSF expansion, so dropping it
            // leaves C^T H C unchanged.
            if (it != detidx.end()) hd[size_t(it->second) * nd + j] += sign * v;
        };
        for (int sp = 0; sp < 2; ++sp)
            for (int p = 1; p <= n; ++p)
                for (int q = 1; q <= n; ++q) {
                    if (x.H(p, q) == 0.0) continue;
                    uint64_t b = dets[size_t(j)];
                    int sign = 1;
                    // The operators act right to left: q is emptied first, then p is filled in the
                    // same spin. Each call updates both b and the sign, so swapping them would
                    // change the phase and the case p == q.
                    if (!annihilate(b, sp * n + q - 1, sign) || !create(b, sp * n + p - 1, sign)) continue;
                    add(b, sign, x.H(p, q));
                }
        for (int s1 = 0; s1 < 2; ++s1)
            for (int s2 = 0; s2 < 2; ++s2)
                for (int p = 1; p <= n; ++p)
                    for (int q = 1; q <= n; ++q)
                        for (int r = 1; r <= n; ++r)
                            for (int s = 1; s <= n; ++s) {
                                // G(p, q, r, s) is (pq|rs): p and q share electron one and spin
                                // s1, r and s share electron two and spin s2.
                                const double v = x.G(p, q, r, s);
                                if (v == 0.0) continue;
                                uint64_t b = dets[size_t(j)];
                                int sign = 1;
                                // Removing q before s and filling r before p gives the order p+ r+
                                // s q. With s1 == s2 and q == s the second removal finds the bit
                                // already empty, so an electron never interacts with itself.
                                if (!annihilate(b, s1 * n + q - 1, sign) || !annihilate(b, s2 * n + s - 1, sign) ||
                                    !create(b, s2 * n + r - 1, sign) || !create(b, s1 * n + p - 1, sign))
                                    continue;
                                // The sums run freely over both electrons, so each pair is met
                                // twice, as (pq|rs) and as (rs|pq); the factor 0.5 makes up for
                                // it.
                                add(b, sign, 0.5 * v);
                            }
    }
    const int nc = int(csfs.size());
    std::vector<double> hc(size_t(nc) * nc, 0.0);
    for (int a = 0; a < nc; ++a)
        for (int b = 0; b < nc; ++b) {
            double s = 0;
            for (auto [i, ci] : expand[size_t(a)])
                for (auto [j, cj] : expand[size_t(b)]) s += ci * cj * hd[size_t(i) * nd + j];
            // Row a, column b, both counted from 0 in the table's CSF order; compare relies on
            // this being the same order as the CSF numbers in the element files.
            hc[size_t(a) * nc + b] = s;
        }
    // The expansions are orthonormal.
    for (int a = 0; a < nc; ++a)
        for (int b = 0; b < nc; ++b) {
            // This guards the reference itself: if the expansions were not orthonormal, C^T H C
            // would not be the CSF Hamiltonian and a mismatch in compare would say nothing about
            // the loops.
            double s = 0;
            for (auto [i, ci] : expand[size_t(a)])
                for (auto [j, cj] : expand[size_t(b)])
                    if (i == j) s += ci * cj;
            EXPECT_NEAR(s, a == b ? 1.0 : 0.0, 1e-12) << "CSF " << a + 1 << " " << b + 1;
        }
    return hc;
}

// Fixture for the matrix comparison. A test first puts a table on DRTFILE, through table() or
// guga_drt_from_orbset, and then calls compare, which takes everything but the irreps, the
// multiplicity and the seed from that file.
class Hamiltonian : public GugaRun {
  protected:
    // Sorts the integrals and builds the element files for the table on DRTFILE; compares the
    // two matrices. irr: the irrep of each level; mo_of_level: the MO of each level.
    void compare(const std::string& what, const std::vector<int>& irr, int mult, unsigned seed) {
        DrtTables d;
        read_drt(CIFILS.nft11, d);
        const int n = d.norbs;
        const Ints x = random_ints(n, irr, seed);
        std::vector<int> level_of_mo(size_t(n) + 1);
        // The integrals are generated by level but MOINTS is written by MO, so the table's own map
        // is inverted nowhere: it goes from MO to level, skipping the ncore core orbitals. The
        // vector is 1-based and slot 0 is unused.
        for (int m = 1; m <= n; ++m) level_of_mo[size_t(m)] = d.levlmo[size_t(d.ncore + m)];
        write_moints(x, level_of_mo);
        // The order is fixed: gugsrt reads the MOINTS just written and leaves CIINTS, gugaem turns
        // CIINTS into the element files, and only then can the matrix be read back.
        gugsrt(-5, 0);
        gugaem(-5);
        const std::vector<double> hl = read_hamiltonian(d.nwks);
        const std::vector<double> hr = reference_hamiltonian(d, x, mult);
        double worst = 0;
        int wi = 0, wj = 0;
        for (int i = 0; i < d.nwks; ++i)
            for (int j = 0; j < d.nwks; ++j) {
                // Both triangles are compared, and wi and wj keep the 1-based position of the
                // largest difference. They stay 0 when no element differs, which is harmless
                // because the message that indexes with them is evaluated only on failure.
                const double e = std::fabs(hl[size_t(i) * d.nwks + j] - hr[size_t(i) * d.nwks + j]);
                if (e > worst) worst = e, wi = i + 1, wj = j + 1;
            }
        EXPECT_LT(worst, 1e-10) << what << ": CSFs " << wi << "," << wj << " loop "
                                << hl[size_t(wi - 1) * d.nwks + wj - 1] << " reference "
                                << hr[size_t(wi - 1) * d.nwks + wj - 1] << " (" << d.nwks << " CSFs)";
    }
};

// Every level has irrep 1 here, so symmetry removes nothing and the decks alone vary the spin
// coupling and the excitation limits. In each case the orbital counts of the deck add up to nbf:
// the doublet CISD has 2 + 1 + 3 = 6 orbitals and 2 * 2 + 1 = 5 electrons.
TEST_F(Hamiltonian, EqualsTheDeterminantExpansionOfEveryCsf) {
    struct Case {
        const char* name;
        int nbf, ne, mult;
        const char* cidrt;
    };
    const Case cases[] = {
        {"two electrons in two orbitals", 2, 2, 1, " $CIDRT FORS=.T. NDOC=1 NVAL=1 $END"},
        {"FORS(4,4)", 4, 4, 1, " $CIDRT FORS=.T. NDOC=2 NVAL=2 $END"},
        {"FORS(6,5) singlet", 5, 6, 1, " $CIDRT FORS=.T. NDOC=3 NVAL=2 $END"},
        {"triplet FORS", 5, 4, 3, " $CIDRT FORS=.T. NDOC=1 NALP=2 NVAL=2 $END"},
        {"doublet CISD", 6, 5, 2, " $CIDRT IEXCIT=2 NDOC=2 NALP=1 NVAL=3 $END"},
        {"quartet", 5, 5, 4, " $CIDRT FORS=.T. NDOC=1 NALP=3 NVAL=1 $END"},
        {"closed-shell CISD", 7, 4, 1, " $CIDRT IEXCIT=2 NDOC=2 NVAL=5 $END"},
        {"CISDT", 6, 6, 1, " $CIDRT IEXCIT=3 NDOC=3 NVAL=3 $END"},
        {"open-shell singlet pair", 5, 4, 1, " $CIDRT IEXCIT=2 NDOC=1 NAOS=1 NBOS=1 NVAL=2 $END"},
        {"FOCI", 6, 4, 1, " $CIDRT FOCI=.T. NDOC=2 NVAL=1 NEXT=3 $END"},
        {"SOCI", 7, 4, 1, " $CIDRT SOCI=.T. NDOC=2 NVAL=1 NEXT=4 $END"},
        {"SOCI doublet", 6, 3, 2, " $CIDRT SOCI=.T. NDOC=1 NALP=1 NVAL=1 NEXT=3 $END"},
        {"interacting space, doublet", 6, 5, 2, " $CIDRT IEXCIT=2 NDOC=2 NALP=1 NVAL=3 INTACT=.T. $END"},
        {"interacting space, singlet pair", 6, 4, 1, " $CIDRT IEXCIT=2 NDOC=1 NAOS=1 NBOS=1 NVAL=3 INTACT=.T. $END"},
        {"interacting space, triplet", 7, 6, 3, " $CIDRT IEXCIT=2 NDOC=2 NALP=2 NVAL=3 INTACT=.T. $END"},
    };
    // Fixed seeds, 7 for the first case and one more for each later one, give every table its own
    // integrals and let a failure be repeated.
    unsigned seed = 7;
    for (const Case& c : cases) {
        molecule(c.nbf, c.ne, c.mult);
        table(c.cidrt);
        DrtTables d;
        read_drt(CIFILS.nft11, d);
        compare(c.name, std::vector<int>(size_t(d.norbs) + 1, 1), c.mult, seed++);
    }
}

// A table in a group of four irreps, its levels set by hand: the symmetry of the integral
// addressing and of the loops below the head.
TEST_F(Hamiltonian, SymmetryOfTheLevelsIsRespected) {
    struct Case {
        const char* name;
        std::vector<int> irr;  // irrep of levels 1..n
        int ndoc, nval, isym;
        int iexcit;
    };
    // The leading 0 in each irrep list fills the unused slot 0. An excitation level of 6 with
    // three doubly occupied orbitals lets all six electrons move, while the cases with 2 stop at
    // doubles.
    const Case cases[] = {
        {"FORS(6,6) A1 state", {0, 1, 3, 4, 1, 2, 1}, 3, 3, 1, 6},
        {"FORS(6,6) B1 state", {0, 1, 3, 4, 1, 2, 1}, 3, 3, 3, 6},
        {"CISD, lowest level not totally symmetric", {0, 2, 4, 1, 3, 1, 4, 1}, 3, 4, 1, 2},
        {"CISD, B2 state", {0, 4, 4, 1, 2, 3, 3, 1}, 3, 4, 4, 2},
    };
    unsigned seed = 101;
    for (const Case& c : cases) {
        const int n = c.ndoc + c.nval;
        molecule(n, 2 * c.ndoc, 1);
        ORBSET = Orbset{};
        GUGWFN = Gugwfn{};
        ORBSET.nmo = ORBSET.norbs = n;
        ORBSET.ncore = 0;
        ORBSET.nsym = 4;
        ORBSET.isym = c.isym;
        ORBSET.nabc[0] = c.ndoc, ORBSET.nabc[1] = 0, ORBSET.nabc[2] = c.nval;
        // Two level numbers share one integer: with nval = 3 and n = 6 this is 3 + 8192 * 6 =
        // 49155.
        ORBSET.lvfrm = c.nval + 8192 * n;
        ORBSET.lvcore = ORBSET.lvext = 0;
        ORBSET.iexcit = c.iexcit;
        int ne = 0;
        for (int l = 1; l <= n; ++l) {
            ORBSET.symlev[size_t(l)] = c.irr[size_t(l)];
            // The valence orbitals take the lowest levels and the doubly occupied ones the levels
            // above them.
            ORBSET.clslev[size_t(l)] = l <= c.nval ? 11 : 1;
            // The electrons below the level are stored before its own two are added. For ndoc =
            // nval = 3 levels 1 to 4 get 0, level 5 gets 2 and level 6 gets 4.
            ORBSET.nelev[size_t(l)] = ne;
            // MO and level numbers coincide, so c.irr can serve for both the table and the
            // integrals.
            ORBSET.levlmo[size_t(l)] = l;
            if (l > c.nval) ne += 2;
        }
        GUGWFN.ndoc = c.ndoc, GUGWFN.nval = c.nval, GUGWFN.iexcit = c.iexcit;
        guga_drt_from_orbset(-5, 0, 50000, 1000, 1);
        compare(c.name, c.irr, 1, seed++);
    }
}

// Small buffers: markers that fill the last slot of a buffer, runs across buffers, several
// integral groups.
TEST_F(Hamiltonian, BuffersAndGroupsDoNotChangeTheMatrix) {
    molecule(6, 6, 1);
    table(" $CIDRT FORS=.T. NDOC=3 NVAL=3 MXNEME=3 MXNINT=40 $END");
    DrtTables d;
    read_drt(CIFILS.nft11, d);
    // Six orbitals have 21 pairs and so 231 unique two-electron integrals, far above 40 a group.
    // The check keeps the test from passing on a single group, where no group boundary would be
    // crossed.
    EXPECT_GT(d.ngroup, 1);
    compare("tiny buffers", std::vector<int>(size_t(d.norbs) + 1, 1), 1, 55);
}

// Reads CIINTS whole.
std::vector<double> ciints(int ngroup, int mxnint) {
    std::vector<double> all;
    seqrew(CIFILS.nft14);
    std::vector<double> r(static_cast<size_t>(mxnint));
    for (int g = 0; g < ngroup; ++g) {
        int64_t len = mxnint;
        sqread(CIFILS.nft14, r.data(), len);
        EXPECT_EQ(len, mxnint) << "group " << g + 1;
        all.insert(all.end(), r.begin(), r.end());
    }
    // One more read must come back with length 0, the end of the file; a longer file would
    // otherwise go unnoticed.
    int64_t more = 1;
    double extra;
    sqread(CIFILS.nft14, &extra, more);
    EXPECT_EQ(more, 0) << "a record after the last group";
    seqrew(CIFILS.nft14);
    return all;
}

class IntegralSort : public Hamiltonian {};

TEST_F(IntegralSort, DiskSortGivesTheListOfTheInMemorySort) {
    struct Case {
        const char* name;
        const char* cisort;
    };
    // Bins of 7 entries: one box of one group a pass, or three boxes in one pass.
    const Case cases[] = {
        {"default bins", " $CISORT NOMEM=1 $END"},
        {"one box a pass", " $CISORT NOMEM=1 LDAR=7 NDAR=40 NBOXMX=3 $END"},
        {"three boxes a pass", " $CISORT NOMEM=1 LDAR=7 NDAR=200 NBOXMX=3 $END"},
    };
    molecule(7, 4, 1);
    table(" $CIDRT SOCI=.T. NDOC=2 NVAL=1 NEXT=4 MXNINT=60 $END");
    DrtTables d;
    read_drt(CIFILS.nft11, d);
    ASSERT_GT(d.ngroup, 1);
    const Ints x = random_ints(d.norbs, std::vector<int>(size_t(d.norbs) + 1, 1), 3);
    std::vector<int> level_of_mo(size_t(d.norbs) + 1);
    // There is no ncore offset as in compare: the deck's two doubly occupied orbitals hold all
    // four electrons, so no core is left.
    for (int m = 1; m <= d.norbs; ++m) level_of_mo[size_t(m)] = d.levlmo[size_t(m)];
    write_moints(x, level_of_mo);
    // A deck without a $CISORT group gives the list that the disk sorts are measured against.
    test::use_deck(" $CONTRL $END\n");
    gugsrt(-5, 0);
    const std::vector<double> mem = ciints(d.ngroup, d.mxnint);
    size_t nonzero = 0;
    for (double v : mem) nonzero += v != 0.0;
    // Equal lists prove little if they are nearly all zero, so a fair number of integrals must
    // have arrived.
    EXPECT_GT(nonzero, size_t(100));
    for (const Case& c : cases) {
        test::use_deck(std::string(c.cisort) + "\n");
        Capture cap;
        gugsrt(0, 0);
        const std::string out = cap.text();
        // The printed line shows that the disk path was really taken; otherwise the in-memory sort
        // could be compared with itself.
        EXPECT_NE(out.find("CHOOSING OUT-OF-MEMORY SORTING..."), std::string::npos) << c.name;
        EXPECT_EQ(out.find("MISMATCHED INTEGRAL COUNT"), std::string::npos) << c.name;
        // The values are compared exactly, without a tolerance, so no choice of bins or boxes may
        // change, lose or move a single integral.
        EXPECT_EQ(ciints(d.ngroup, d.mxnint), mem) << c.name;
    }
    // Bins too few to hold one group in a box.
    test::use_deck(" $CISORT NOMEM=1 LDAR=7 NDAR=6 $END\n");
    // EXPECT_EXIT matches its pattern against the child's stderr, so unit 6 is pointed there first
    // and set back to stdout afterwards.
    set_unit_stream(6, stderr);
    // An exit status keeps only the low eight bits: 911 = 3 * 256 + 143, so the parent sees 143.
    EXPECT_EXIT(gugsrt(0, 0), ::testing::ExitedWithCode(911 & 255),
                "THERE IS NOT ENOUGH MEMORY TO ACCOMODATE ONE GROUP OF INTEGRALS");
    set_unit_stream(6, stdout);
}

TEST_F(IntegralSort, TruncatedIntegralFileStopsTheHamiltonian) {
    molecule(6, 6, 1);
    table(" $CIDRT FORS=.T. NDOC=3 NVAL=3 MXNINT=40 $END");
    DrtTables d;
    read_drt(CIFILS.nft11, d);
    // With one group only, the cut below would remove nothing and gugaem would have no reason to
    // stop.
    ASSERT_GE(d.ngroup, 2);
    const Ints x = random_ints(d.norbs, std::vector<int>(size_t(d.norbs) + 1, 1), 4);
    std::vector<int> level_of_mo(size_t(d.norbs) + 1);
    for (int m = 1; m <= d.norbs; ++m) level_of_mo[size_t(m)] = d.levlmo[size_t(m)];
    write_moints(x, level_of_mo);
    gugsrt(-5, 0);
    // Keep the first group only.
    std::vector<double> g1(static_cast<size_t>(d.mxnint));
    seqrew(CIFILS.nft14);
    int64_t len = d.mxnint;
    sqread(CIFILS.nft14, g1.data(), len);
    seqrew(CIFILS.nft14);
    // After the rewind the first group is written over itself as the only record, so the read of
    // group 2 meets the end of the file.
    sqwrit(CIFILS.nft14, g1.data(), d.mxnint);
    seqrew(CIFILS.nft14);
    set_unit_stream(6, stderr);
    EXPECT_EXIT(gugaem(-5), ::testing::ExitedWithCode(911 & 255),
                "THE CI INTEGRAL FILE CIINTS ENDS BEFORE INTEGRAL GROUP   2 OF   " + std::to_string(d.ngroup));
    set_unit_stream(6, stdout);
}

}  // namespace
