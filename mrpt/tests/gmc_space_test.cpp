// String graphs and reference spaces: walk numbering, the graph families, the reference rules of
// every REFTYP against a direct enumeration, the determinant cards, selection and renumbering,
// and the ionized spaces of the perturbation step.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mrpt/tests/gmc_fixture.h"

namespace korvid {
namespace {

using testing_gmc::GmcFixture;

// A determinant by its alpha and beta orbital sets (bit k-1 = active orbital k).
using Det = std::pair<uint32_t, uint32_t>;

// Goes through the orbital tables, not the position in the string, so two determinants compare
// equal whatever order the graph gives its spin orbitals. Spin code 1 goes to the alpha mask and
// any other code to the beta mask. Both tables are read from index 1, while occ starts at 0.
Det det_of(const int32_t* occ) {
    Det d{0, 0};
    for (int i = 1; i <= OSGLOBAL.nso; ++i)
        if (occ[i - 1] == 1) (OSSOMO.mospn[size_t(i)] == 1 ? d.first : d.second) |= 1u << (OSSOMO.orb[size_t(i)] - 1);
    return d;
}

// Orbital notation: 2 both spins, + alpha, - beta.
Det det_of(const std::string& card) {
    // Column k of the card is bit k, so the leftmost character is active orbital 1. Characters
    // other than 2, + and - leave the orbital empty. For "22+0-0" the alpha mask is 1+2+4 = 7 and
    // the beta mask is 1+2+16 = 19.
    Det d{0, 0};
    for (size_t k = 0; k < card.size(); ++k) {
        if (card[k] == '2' || card[k] == '+') d.first |= 1u << k;
        if (card[k] == '2' || card[k] == '-') d.second |= 1u << k;
    }
    return d;
}

// Decodes each walk number in space 0 of the current graph, so it has to be called while the graph
// that numbered the list is still in place. A set drops order and duplicates, which is why some
// tests check sorting and length separately.
std::set<Det> reference_set(const std::vector<int32_t>& ref) {
    std::set<Det> s;
    std::vector<int32_t> occ(static_cast<size_t>(OSGLOBAL.nso));
    for (int32_t w : ref) {
        os_det2occ(w, occ.data(), 0);
        s.insert(det_of(occ.data()));
    }
    return s;
}

// Every determinant of nel electrons in nact orbitals that the rule accepts.
std::set<Det> all_dets(int nact, int nel, const std::function<bool(const Det&)>& rule) {
    std::set<Det> s;
    // Plain search over every pair of masks, independent of the graph code. For 6 orbitals it
    // visits 64 * 64 = 4096 pairs, of which choose(12, 6) = 924 hold 6 electrons and reach the
    // rule.
    for (uint32_t a = 0; a < (1u << nact); ++a)
        for (uint32_t b = 0; b < (1u << nact); ++b)
            if (std::popcount(a) + std::popcount(b) == nel && rule({a, b})) s.insert({a, b});
    return s;
}

// A range with first > last counts as 0.
int count_in(uint32_t mask, int first, int last) {  // orbitals first..last, 1-based
    int c = 0;
    for (int k = first; k <= last; ++k) c += (mask >> (k - 1)) & 1u;
    return c;
}

// Counts spin orbitals of p emptied in x (holes) or newly filled in x (particles), within the
// given orbital range. From p = 222000 to x = 22+0-0 the beta electron moves from orbital 3 to 5:
// one hole in 1..3 and one particle in 4..6. A spin flip within one orbital also counts as one of
// each.
int diff(const Det& x, const Det& p, int first, int last, bool holes) {
    const uint32_t ha = p.first & ~x.first, hb = p.second & ~x.second;
    const uint32_t pa = x.first & ~p.first, pb = x.second & ~p.second;
    return holes ? count_in(ha, first, last) + count_in(hb, first, last)
                 : count_in(pa, first, last) + count_in(pb, first, last);
}

// Active orbitals 1..6 carry the irreps below (0-based), after one core orbital.
const std::vector<int> kIrreps = {1, 1, 3, 2, 1, 4, 1};

// The irrep product is an XOR of labels that start at 0, hence the minus 1 on the table values.
// Index 0 of the table is the core orbital, so k needs no shift. A doubly occupied orbital cancels
// itself; 22+0-0 leaves irreps 2 and 4, giving 1 ^ 3 = 2, which is ISTSYM 3.
int sym_of(const Det& d) {
    int s = 0;
    for (int k = 1; k <= 6; ++k) {
        if ((d.first >> (k - 1)) & 1u) s ^= kIrreps[size_t(k)] - 1;
        if ((d.second >> (k - 1)) & 1u) s ^= kIrreps[size_t(k)] - 1;
    }
    return s;
}

// Twice Sz, so a value of 2 belongs to MULT=3. It says nothing about how open shells are coupled:
// 22+-00 gives 0 as a closed shell does.
int sz2_of(const Det& d) { return std::popcount(d.first) - std::popcount(d.second); }

class GmcGraph : public GmcFixture {};

TEST_F(GmcGraph, WalkNumbersOfTwoElectronsInFourSpinOrbitals) {
    molecule({1, 1}, 2);
    // KNOSPN lifts the Sz condition and both orbitals share irrep 1, so all choose(4, 2) = 6
    // strings belong to the space.
    read(" $GMCPT NMOCOR=0 NMOACT=2 REFTYP=ORMAS NSPACE=1 MSTART(1)=1 MINE(1)=2 MAXE(1)=2 KNOSPN=.T. $END\n", 0);
    os_make_graph();
    // Listed in walk order: strings are ranked by their last occupied position first, then by the
    // earlier one. The three strings ending at position 4 therefore come after those that end at 2
    // or 3.
    const std::vector<std::vector<int32_t>> strings = {{1, 1, 0, 0}, {1, 0, 1, 0}, {0, 1, 1, 0},
                                                       {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    EXPECT_EQ(OSGMCPT.nwalk, 6);
    std::vector<int32_t> occ(4);
    for (int w = 1; w <= 6; ++w) {
        int32_t got = 0;
        os_occ2det(got, strings[size_t(w - 1)].data(), 0);
        EXPECT_EQ(got, w);
        os_det2occ(w, occ.data(), 0);
        EXPECT_EQ(occ, strings[size_t(w - 1)]) << w;
    }
    // One electron too many leaves the space.
    const std::vector<int32_t> three = {1, 1, 1, 0};
    // Starts at 0 so that the -1 has to come from the call.
    int32_t w = 0;
    os_occ2det(w, three.data(), 0);
    EXPECT_EQ(w, -1);
    // With two electrons there is no space -3.
    EXPECT_EQ(OSGRAPH.ndref[3], 6);
    // The index is the space number plus 3, so index 2 is space -1 with one electron in four spin
    // orbitals. Index 1 holds just the empty string, which still counts as one walk.
    EXPECT_EQ(OSGRAPH.ndref[2], 4);
    EXPECT_EQ(OSGRAPH.ndref[1], 1);
    EXPECT_EQ(OSGRAPH.ndref[0], 0);
    // No spin orbitals: the empty string is walk 1.
    EXPECT_EQ(os_walk_of(os_space(OsFamily::ref, 0), nullptr, 0), 1);
}

TEST_F(GmcGraph, OneActiveElectronBuildsOnlyTwoSpaces) {
    molecule({1, 1, 1}, 3);
    // The core orbital takes two of the three electrons. One electron in four spin orbitals gives
    // 4 strings, removing it gives 1, and the two deeper spaces must stay at 0.
    read(" $GMCPT NMOCOR=1 NMOACT=2 REFTYP=ORMAS NSPACE=1 MSTART(1)=2 MINE(1)=1 MAXE(1)=1 KNOSPN=.T. $END\n", 0);
    os_make_graph();
    EXPECT_EQ(OSGRAPH.ndref[3], 4);
    EXPECT_EQ(OSGRAPH.ndref[2], 1);
    EXPECT_EQ(OSGRAPH.ndref[1], 0);
    EXPECT_EQ(OSGRAPH.ndref[0], 0);
}

TEST_F(GmcGraph, BitStrings) {
    // Seventeen active orbitals make 34 spin orbitals, just more than one 32-bit word holds, so
    // the packed form needs two words.
    molecule(std::vector<int>(17, 1), 2);
    read(" $GMCPT NMOCOR=0 NMOACT=17 NELACT=2 REFTYP=ORMAS NSPACE=1 MSTART(1)=1 MINE(1)=2 MAXE(1)=2 KNOSPN=.T. $END\n",
         0);
    os_make_graph();
    std::vector<int32_t> occ(34, 0), back(34);
    // Positions 0 and 32 are the lowest bit of the first and of the second word, so both words
    // must read 1.
    occ[0] = occ[32] = 1;
    int32_t bits[2];
    os_occ2int(occ.data(), bits);
    EXPECT_EQ(bits[0], 1);
    EXPECT_EQ(bits[1], 1);
    int32_t w = 0;
    // The packed route and the occupation route must give the same walk number, and unpacking that
    // number must return the same words.
    os_int2det(w, bits, 0);
    int32_t w2 = 0;
    os_occ2det(w2, occ.data(), 0);
    EXPECT_EQ(w, w2);
    int32_t again[2];
    os_det2int(w, again, 0);
    EXPECT_EQ(again[0], 1);
    EXPECT_EQ(again[1], 1);
    std::fill(occ.begin(), occ.end(), 0);
    // Position 31 is the sign bit of the first word. The word becomes INT32_MIN, and the way back
    // must not spread the sign into other positions.
    occ[31] = 1;
    os_occ2int(occ.data(), bits);
    EXPECT_EQ(bits[0], INT32_MIN);
    EXPECT_EQ(bits[1], 0);
    os_int2occ(back.data(), bits);
    EXPECT_EQ(back, occ);
}

// Binomial coefficient.
int64_t choose(int n, int k) {
    // Out-of-range k gives 0, which is also the size of a space with that many electrons.
    if (k < 0 || k > n) return 0;
    int64_t c = 1;
    // The division is exact at every step, since c is then the binomial of n-k+i over i. For
    // choose(5, 2) c runs 1, 4, 4 * 5 / 2 = 10.
    for (int i = 1; i <= k; ++i) c = c * (n - k + i) / i;
    return c;
}

TEST_F(GmcGraph, CompleteSpaceFamiliesHaveBinomialDimensions) {
    // Five active orbitals and six electrons, every string allowed.
    molecule({1, 1, 1, 1, 1, 1}, 8);
    read(" $GMCPT NMOCOR=1 NMOACT=5 REFTYP=ORMAS NSPACE=1 MSTART(1)=2 MINE(1)=6 MAXE(1)=6 KNOSPN=.T. KNOSYM=.T. $END\n",
         0);
    reference();
    // Space s holds 6+s electrons in 10 spin orbitals: 210, 252, 210 and 120 strings for s = 0 to
    // -3.
    for (int s = 0; s >= -3; --s) EXPECT_EQ(OSGRAPH.ndref[size_t(s + 3)], choose(10, 6 + s)) << s;
    os_make_graph0();
    // These spaces are steps of an operator sequence, not electron counts: 0 has six electrons, -1
    // has five, and -2 has six again because an electron was put back.
    EXPECT_EQ(OSGRAPH.ndci[2], choose(10, 6));
    EXPECT_EQ(OSGRAPH.ndci[1], choose(10, 5));
    EXPECT_EQ(OSGRAPH.ndci[0], choose(10, 6));
    os_make_graphx();
    // Here the space number is the real change in electron count, from 4 to 8 electrons: 210, 252,
    // 210, 120 and 45 strings.
    for (int s = -2; s <= 2; ++s) EXPECT_EQ(OSGRAPH.ndpt[size_t(s + 2)], choose(10, 6 + s)) << s;
    os_make_graphi();
    // The internal spaces alternate between removing and restoring one electron, so odd steps hold
    // five electrons and even steps six. The report spells out the same path in its labels, such
    // as 0-1-0.
    for (int s = 0; s >= -4; --s)
        EXPECT_EQ(OSGRAPH.ndint[size_t(s + 4)], choose(10, (s == -1 || s == -3) ? 5 : 6)) << s;
    const std::string out = output();
    EXPECT_NE(out.find(" <<<Ionized spaces for internal:\n         0:          210 /      -1-0:          252 /     "
                       "0-1-0:          210\n  -1-0-1-0:          252 / 0-1-0-1-0:          210\n"),
              std::string::npos)
        << out;
}

TEST_F(GmcGraph, ReferenceCiGraphHoldsEverySingleReplacement) {
    molecule(kIrreps, 8);
    read(" $GMCPT NMOCOR=1 NMOACT=6 NPDET=1 NEXCIT=1 $END\n $PDET\n 222000\n", 0);
    const std::vector<int32_t> ref = reference();
    os_make_graph0();
    const int n = OSGLOBAL.nso;
    std::vector<int32_t> occ(static_cast<size_t>(n));
    // For each reference, empties every occupied spin orbital in turn and refills every empty one.
    // With 6 electrons in 12 spin orbitals that is 6 * 7 = 42 strings per reference.
    for (int32_t w : ref) {
        os_det2occ(w, occ.data(), 0);
        int32_t w0 = 0, wm = 0;
        os_occ2det0(w0, occ.data(), 0);
        EXPECT_EQ(w0, w);  // spaces 0 and -1 number as the reference graph does
        for (int i = 0; i < n; ++i) {
            if (!occ[size_t(i)]) continue;
            occ[size_t(i)] = 0;
            int32_t wr = 0;
            // The string with one electron removed must get the same number from both graphs, so
            // numbers from one can be used with the other.
            os_occ2det(wr, occ.data(), -1);
            os_occ2det0(wm, occ.data(), -1);
            EXPECT_EQ(wm, wr);
            // j also reaches i, which is empty by now, so the reference itself must be found in
            // space -2 as well.
            for (int j = 0; j < n; ++j) {
                if (occ[size_t(j)]) continue;
                occ[size_t(j)] = 1;
                int32_t k = 0;
                os_occ2det0(k, occ.data(), -2);
                EXPECT_GT(k, 0);
                occ[size_t(j)] = 0;
            }
            // Restores the reference before the next hole; without it later strings would lack
            // more than one electron.
            occ[size_t(i)] = 1;
        }
    }
}

struct RefCase {
    const char* what;
    std::string deck;  // GMCPT group and cards
    // States in orbital terms what the deck should select. The enumeration fixes just the electron
    // count, so symmetry and Sz must be part of the rule wherever the deck keeps them.
    std::function<bool(const Det&)> rule;
};

TEST_F(GmcGraph, ReferenceSpacesMatchTheirRules) {
    const Det p1 = det_of("222000"), p2 = det_of("220200");
    const auto singlet_a1 = [](const Det& d) { return sym_of(d) == 0 && sz2_of(d) == 0; };
    // Each excitation makes one hole and one particle, so nexcit of them change at most 2 * nexcit
    // spin orbitals. 220200 differs from 222000 by two holes and two particles, total 4, and so
    // needs nexcit = 2.
    const auto within = [](const Det& d, const Det& p, int nexcit) {
        return diff(d, p, 1, 6, true) + diff(d, p, 1, 6, false) <= 2 * nexcit;
    };
    const std::string g = " $GMCPT NMOCOR=1 NMOACT=6 ";
    // MSTART counts the core orbital too, so MSTART 2,5 means active orbitals 1..3 and 4..6 in the
    // rules.
    const std::vector<RefCase> cases = {
        {"ORMAS, one space holding every electron", g + "REFTYP=ORMAS NSPACE=1 MSTART(1)=2 MINE(1)=6 MAXE(1)=6 $END\n",
         singlet_a1},
        {"ORMAS, two spaces", g + "REFTYP=ORMAS NSPACE=2 MSTART(1)=2,5 MINE(1)=2,0 MAXE(1)=6,4 $END\n",
         [&](const Det& d) {
             // One bound is enough: with six electrons in total, at least 2 in the first space is
             // the same as at most 4 in the second.
             const int n1 = count_in(d.first, 1, 3) + count_in(d.second, 1, 3);
             return singlet_a1(d) && n1 >= 2;
         }},
        {"ORMAS, fixed occupations", g + "REFTYP=ORMAS NSPACE=3 MSTART(1)=2,4,6 MINE(1)=4,1,1 MAXE(1)=4,1,1 $END\n",
         [&](const Det& d) {
             // The third space needs no test, since 6 - 4 - 1 leaves one electron for orbital 6.
             return singlet_a1(d) && count_in(d.first, 1, 2) + count_in(d.second, 1, 2) == 4 &&
                    count_in(d.first, 3, 4) + count_in(d.second, 3, 4) == 1;
         }},
        {"RAS, one hole and one particle", g + "REFTYP=RAS MSTART(1)=2,3,6 NEXCIT=1 $END\n",
         [&](const Det& d) {
             // MSTART 2,3,6 makes active orbital 1 the hole space and 5..6 the particle space;
             // 2..4 are unrestricted.
             const int holes = 2 - count_in(d.first, 1, 1) - count_in(d.second, 1, 1);
             const int parts = count_in(d.first, 5, 6) + count_in(d.second, 5, 6);
             return singlet_a1(d) && holes <= 1 && parts <= 1;
         }},
        {"RAS without excitations", g + "REFTYP=RAS MSTART(1)=2,3,6 NEXCIT=0 $END\n",
         [&](const Det& d) {
             // The AND asks for orbital 1 in both spins, the OR for orbitals 5 and 6 in neither.
             return singlet_a1(d) && count_in(d.first & d.second, 1, 1) == 1 && count_in(d.first | d.second, 5, 6) == 0;
         }},
        {"KNOSYM and KNOSPN: every determinant",
         g + "REFTYP=ORMAS NSPACE=1 MSTART(1)=2 MINE(1)=6 MAXE(1)=6 KNOSYM=.T. KNOSPN=.T. $END\n",
         [](const Det&) { return true; }},
        {"two state symmetries", g + "REFTYP=ORMAS NSPACE=1 MSTART(1)=2 MINE(1)=6 MAXE(1)=6 ISTSYM(1)=1,3 $END\n",
         [](const Det& d) { return (sym_of(d) == 0 || sym_of(d) == 2) && sz2_of(d) == 0; }},
        {"triplet B1", g + "REFTYP=ORMAS NSPACE=1 MSTART(1)=2 MINE(1)=6 MAXE(1)=6 MULT=3 ISTSYM(1)=3 $END\n",
         [](const Det& d) { return sym_of(d) == 2 && sz2_of(d) == 2; }},
        {"MRX without excitations: the parents", g + "NPDET=2 NEXCIT=0 $END\n $PDET\n 222000\n 220200\n",
         [&](const Det& d) { return d == p1 || d == p2; }},
        {"MRX, singles of one parent", g + "NPDET=1 NEXCIT=1 $END\n $PDET\n 222000\n",
         [&](const Det& d) { return singlet_a1(d) && within(d, p1, 1); }},
        {"MRX, doubles of two parents", g + "NPDET=2 NEXCIT=2 $END\n $GDS\n 222000\n 220200\n",
         [&](const Det& d) { return singlet_a1(d) && (within(d, p1, 2) || within(d, p2, 2)); }},
        {"MRX to NELACT spans the complete space", g + "NPDET=1 NEXCIT=6 $END\n $pdet\n 222000\n", singlet_a1},
        {"MRVX",
         g + "REFTYP=MRVX NSPACE=2 MSTART(1)=2,5 MXHOLE(1)=1,0 MXPART(1)=0,2 NPDET=1 NEXCIT=1 $END\n $PDET\n 222000\n",
         [&](const Det& d) {
             // MXHOLE 1,0 and MXPART 0,2 are applied per subspace, and NEXCIT=1 on top of them.
             // Together they leave the parent and single replacements from 1..3 into 4..6,
             // although MXPART alone would allow two particles.
             return singlet_a1(d) && diff(d, p1, 1, 3, true) <= 1 && diff(d, p1, 1, 3, false) == 0 &&
                    diff(d, p1, 4, 6, true) == 0 && diff(d, p1, 4, 6, false) <= 2 && within(d, p1, 1);
         }},
        {"MRVX limits that admit everything",
         g + "REFTYP=MRVX NSPACE=2 MSTART(1)=2,5 MXHOLE(1)=6,6 MXPART(1)=6,6 NPDET=1 NEXCIT=6 $END\n $PDET\n 222000\n",
         singlet_a1},
        {"MRXOS keeps each subspace's electron count",
         g + "REFTYP=MRXOS NSPACE=2 MSTART(1)=2,5 MXHOLE(1)=2,1 MXPART(1)=2,1 NPDET=2 $END\n $PDET\n 222000\n 220200\n",
         [&](const Det& d) {
             // One parent is enough, but it has to meet the limits and the subspace counts by
             // itself. The counts differ between the parents: 222000 has 6 and 0 electrons in the
             // two subspaces, 220200 has 4 and 2.
             for (const Det& p : {p1, p2}) {
                 if (diff(d, p, 1, 3, true) <= 2 && diff(d, p, 1, 3, false) <= 2 && diff(d, p, 4, 6, true) <= 1 &&
                     diff(d, p, 4, 6, false) <= 1 &&
                     count_in(d.first, 1, 3) + count_in(d.second, 1, 3) ==
                         count_in(p.first, 1, 3) + count_in(p.second, 1, 3))
                     return singlet_a1(d);
             }
             return false;
         }},
        {"MRXOS limits that admit everything",
         g + "REFTYP=MRXOS NSPACE=1 MSTART(1)=2 MXHOLE(1)=6 MXPART(1)=6 NPDET=1 $END\n $PDET\n 222000\n", singlet_a1},
    };
    for (const RefCase& c : cases) {
        // Molecule and input are set again for each case, because the program state is global and
        // a deck names just some of the options.
        molecule(kIrreps, 8);
        read(c.deck, 0);
        const std::vector<int32_t> ref = reference();
        EXPECT_TRUE(std::is_sorted(ref.begin(), ref.end())) << c.what;
        // Set equality catches a missing determinant as well as one too many.
        EXPECT_EQ(reference_set(ref), all_dets(6, 6, c.rule)) << c.what;
        EXPECT_EQ(OSGMCPT.ndet, int32_t(ref.size())) << c.what;
    }
}

TEST_F(GmcGraph, RasEqualsOrmasWithTheSameWindows) {
    molecule(kIrreps, 8);
    read(" $GMCPT NMOCOR=1 NMOACT=6 REFTYP=RAS MSTART(1)=2,4,5 NEXCIT=2 $END\n", 0);
    const std::vector<int32_t> ras = reference();
    // Turned into orbital sets before the next read, because walk numbers have meaning only
    // together with the graph that made them.
    const std::set<Det> a = reference_set(ras);
    // Windows 2..4, 0..2, 0..2 for subspaces of 2, 1 and 3 orbitals.
    read(" $GMCPT NMOCOR=1 NMOACT=6 REFTYP=ORMAS NSPACE=3 MSTART(1)=2,4,5 MINE(1)=2,0,0 MAXE(1)=4,2,2 $END\n", 0);
    EXPECT_EQ(reference_set(reference()), a);
    // Keeps the comparison from passing on two empty or tiny spaces.
    EXPECT_GT(a.size(), 10u);
}

TEST_F(GmcGraph, ReferenceReportAndCards) {
    molecule(kIrreps, 8);
    read(
        " $GMCPT NMOCOR=1 NMOACT=6 NPDET=1 NEXCIT=0 $END\n $PDET\n 222000\n"
        " $ADDDET\n 3\n 222000\n 22+-00\n 22+0-0\n $END\n"
        " $REMDET\n 3\n 22+-00\n 22+-00\n 2200+-\n $END\n",
        1);
    const std::vector<int32_t> ref = reference();
    // The parent stays, 22+-00 was added and removed, 22+0-0 (another symmetry) stays.
    EXPECT_EQ(reference_set(ref), (std::set<Det>{det_of("222000"), det_of("22+0-0")}));
    // Appended after the enumeration, not sorted in.
    EXPECT_EQ(ref.size(), 2u);
    const std::string out = output();
    EXPECT_NE(out.find(" *** Reference space\n\n Reference type: MRX (= Parent determinants plus excitations)\n"
                       " Excitation level =    0\n Parent determinants:\n      Det    Occupancy (Ignoring core)\n"
                       "      ---    --------- --------- -----\n        1    222000\n"
                       " State symmetry    =    1 (input)\n 2*Sz              =    0 (input)\n"
                       " Spin multiplicity =    1 (input)\n"),
              std::string::npos)
        << out;
    // 222000 is already present, so its card must not add it a second time.
    EXPECT_NE(out.find(" The determinant is in the reference: 111111000000\n"), std::string::npos) << out;
    // The strings list alpha 1..3, beta 1..3, alpha 4..6, beta 4..6. For 22+-00 that is 111 110
    // 000 100. It is reported for the second removal card, when the first has already taken it
    // out.
    EXPECT_NE(out.find(" The determinant is not in the reference: 111110000100\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" The determinant is not in the reference: 110110010001\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" Dimension of reference space =         2  (from"), std::string::npos) << out;
}

TEST_F(GmcGraph, SymmetryAndSpinFromTheParents) {
    molecule(kIrreps, 8);
    // Both -1 values ask for symmetry and spin to be taken from the parents, which must therefore
    // agree with each other.
    read(" $GMCPT NMOCOR=1 NMOACT=6 NPDET=2 NEXCIT=1 ISTSYM(1)=-1 MULT=-1 $END\n $PDET\n 22+0-0\n 22-0+0\n", 1);
    const std::vector<int32_t> ref = reference();
    // Orbitals 3 and 5 singly occupied, irreps 2 and 4: the product is irrep 3.
    EXPECT_EQ(OSGLOBAL.istsym[1], 3);
    EXPECT_EQ(OSGLOBAL.nsz2, 0);
    // Each parent has three alpha and three beta electrons, so 2*Sz is 0 and the multiplicity 1.
    EXPECT_EQ(OSGLOBAL.mult, 1);
    const std::string out = output();
    EXPECT_NE(out.find(" State symmetry    =    3 (determined from parent dets.)\n"
                       " 2*Sz              =    0 (determined from parent dets.)\n"
                       " Spin multiplicity =    1 (determined from parent dets.)\n"),
              std::string::npos)
        << out;
    // The same -1 values without parent cards fall back to defaults, and the report must say so.
    // The text is compared letter for letter, spelling included.
    read(" $GMCPT NMOCOR=1 NMOACT=6 REFTYP=ORMAS NSPACE=1 MSTART(1)=2 MINE(1)=6 MAXE(1)=6 ISTSYM(1)=-1 MULT=-1 $END\n",
         1);
    reference();
    EXPECT_NE(output().find(" State symmetry    =    1 (default)\n 2*Sz              =    0 (default)\n"
                            " Spin multiplicity =    1 (defalut)\n"),
              std::string::npos);
}

TEST_F(GmcGraph, ParentStops) {
    molecule(kIrreps, 8);
    // EXPECT_EXIT matches what the child process writes to stderr, so the program's output unit
    // has to point there before the first case.
    set_unit_stream(6, stderr);
    const std::string g = " $GMCPT NMOCOR=1 NMOACT=6 NPDET=2 NEXCIT=1 ";
    // The stop happens in a child process, so the state each case changes does not reach the next.
    // The exit status keeps the low eight bits, 911 & 255 = 143. The pattern is a regular
    // expression, hence the escaped stars and dollar sign.
    EXPECT_EXIT(([&] {
                    read(g + "$END\n $PDET\n 222000\n 222200\n", 0);
                    reference();
                }()),
                ::testing::ExitedWithCode(911 & 255),
                "Error stop in sub.os_make_ref_mrx \\*\\*\\*\n # of electrons in a string /= # of active electrons");
    EXPECT_EXIT(([&] {
                    read(g + "REFTYP=MRVX NSPACE=1 MSTART(1)=2 $END\n $PDET\n 222000\n 22220\n", 0);
                    reference();
                }()),
                ::testing::ExitedWithCode(911 & 255), "Error stop in sub.os_make_ref_mrvx");
    EXPECT_EXIT(([&] {
                    // 222000 is irrep 1, but 22+-00 has open shells of irreps 2 and 1 and so is
                    // irrep 2.
                    read(g + "ISTSYM(1)=-1 $END\n $PDET\n 222000\n 22+-00\n", 0);
                    reference();
                }()),
                ::testing::ExitedWithCode(911 & 255),
                "Error stop in os_make_ref_mrx \\*\\*\\*\n Inconsistent symmetries of parent dets.");
    EXPECT_EXIT(([&] {
                    // Both parents have irrep 2, so they differ in spin alone: 2*Sz is 0 for the
                    // first and 2 for the second.
                    read(g + "MULT=-1 $END\n $PDET\n 22+-00\n 22++00\n", 0);
                    reference();
                }()),
                ::testing::ExitedWithCode(911 & 255),
                "Error stop in os_make_ref_mrx \\*\\*\\*\n Inconsistent Sz of parent dets.");
    EXPECT_EXIT(([&] {
                    read(" $GMCPT NMOCOR=1 NMOACT=6 NPDET=1 $END\n $PDET\n 222000\n $ADDDET\n 1\n 222200\n", 0);
                    reference();
                }()),
                ::testing::ExitedWithCode(911 & 255),
                "Error stop in sub.os_make_graph_mrx \\*\\*\\*\n # of electrons /= nelact in \\$adddet\n n =         8"
                "  nelact =         6");
}

TEST_F(GmcGraph, NoActiveElectronsStopTheCiGraphs) {
    molecule({1, 1, 1}, 6);
    read(" $GMCPT NMOCOR=3 NMOACT=0 REFTYP=ORMAS NSPACE=1 MSTART(1)=4 $END\n", 0);
    // The reference graph accepts zero active electrons; the three builders below need at least
    // one to remove and must stop.
    os_make_graph();
    set_unit_stream(6, stderr);
    using Build = void (*)();
    // Each builder is paired with its own name, since the message has to tell which one stopped.
    const std::vector<std::pair<Build, std::string>> builders = {
        {os_make_graph0, "os_make_graph0"}, {os_make_graphi, "os_make_graphi"}, {os_make_graphx, "os_make_graphx"}};
    for (const auto& [build, who] : builders)
        EXPECT_EXIT(build(), ::testing::ExitedWithCode(911 & 255),
                    std::string("Error stop in sub.") + who + " \\*\\*\\*\n # of electrons < 1.\n nelact =         0");
}

TEST_F(GmcGraph, SelectionByCoefficientAndRenumbering) {
    molecule(kIrreps, 8);
    read(" $GMCPT NMOCOR=1 NMOACT=6 REFTYP=ORMAS NSPACE=1 MSTART(1)=2 MINE(1)=6 MAXE(1)=6 $END\n", 0);
    std::vector<int32_t> ref = reference();
    const int ndet = OSGMCPT.ndet;
    std::vector<int32_t> occ(12);
    auto index_of = [&](const std::string& card) {
        for (int i = 0; i < ndet; ++i) {
            os_det2occ(ref[size_t(i)], occ.data(), 0);
            if (det_of(occ.data()) == det_of(card)) return i;
        }
        return -1;
    };
    const int a = index_of("222000"), b = index_of("+22-00"), c = index_of("-22+00"), d = index_of("220200");
    // index_of returns -1 for a card not found, and the values are used as unsigned indices below,
    // so the test ends here if even one is missing.
    ASSERT_GE(std::min({a, b, c, d}), 0);
    std::vector<double> coef(size_t(ndet), 0.0);
    coef[size_t(a)] = 0.9;
    coef[size_t(b)] = 0.3;
    // A determinant that belongs to the space but must be dropped for its weight.
    coef[size_t(d)] = 0.5e-4;  // below the default threshold 1e-4
    std::vector<int32_t> kept;
    os_select_ref(kept, coef);
    EXPECT_EQ(reference_set(kept), (std::set<Det>{det_of("222000"), det_of("+22-00")}));

    // The graph rebuilt from the two determinants numbers them anew; the bit strings stay.
    EXPECT_EQ(os_remake_graph(), 1);
    std::vector<int32_t> renum;
    // Must follow the graph rebuild, as the numbers it returns refer to the new graph.
    os_remake_ref(renum);
    // The two beta walks cross, so their vertices carry two more strings than the two kept.
    EXPECT_EQ(OSGMCPT.nwalk, 4);
    // nwalk counts the strings the graph can carry, ndet the references among them. After a
    // selection the two can differ, so the list, not the range 1..nwalk, says what is a reference.
    EXPECT_EQ(OSGMCPT.ndet, 2);
    EXPECT_EQ(reference_set(renum), (std::set<Det>{det_of("222000"), det_of("+22-00")}));

    // Spin-complete selection keeps the partner of an open-shell determinant.
    read(" $GMCPT NMOCOR=1 NMOACT=6 REFTYP=ORMAS NSPACE=1 MSTART(1)=2 MINE(1)=6 MAXE(1)=6 ISPINA=2 THRWGT=0.0 $END\n",
         0);
    ref = reference();
    // Clears the earlier weights, d included. The indices a and b are reused because the new deck
    // describes the same space and changes just the selection options.
    std::fill(coef.begin(), coef.end(), 0.0);
    coef[size_t(a)] = 0.9;
    // With a threshold of 0 the test is strictly greater, so this tiny weight passes while exact
    // zeros fail. The partner -22+00 has weight 0 and is kept for spin completeness.
    coef[size_t(b)] = 1.0e-12;
    os_select_ref(kept, coef);
    EXPECT_EQ(reference_set(kept), (std::set<Det>{det_of("222000"), det_of("+22-00"), det_of("-22+00")}));
    EXPECT_NE(output().find(" Criterion for CI selection: |Ci| > 0.000000D+00\n New Dim. =         3  Old Dim. ="),
              std::string::npos);
}

// The walk numbers of one ionized-space file, checking the block layout.
std::vector<int32_t> ionized(int unit, int niobuf) {
    // Rewinds first, so the same unit can be read again after it has been rewritten.
    seqrew(unit);
    std::vector<int32_t> all;
    for (;;) {
        // Each block is a record with its length, then a record with that many walk numbers. A
        // negative length ends the file.
        int32_t m = 0;
        os_lab_read(unit, 1, &m);
        if (m < 0) break;
        EXPECT_LE(m, niobuf);
        std::vector<int32_t> w(static_cast<size_t>(m));
        os_lab_read(unit, m, w.data());
        all.insert(all.end(), w.begin(), w.end());
    }
    return all;
}

TEST_F(GmcGraph, IonizedSpacesOfOneDeterminant) {
    molecule(kIrreps, 8);
    read(" $GMCPT NMOCOR=1 NMOACT=6 NPDET=1 NEXCIT=0 $END\n $PDET\n 222000\n", 0);
    std::vector<int32_t> ref = reference();
    ASSERT_EQ(OSGMCPT.ndet, 1);
    os_make_graph0();
    os_make_graphx();
    const int nel = 6, n = 12;
    // N-1: the parent less one electron, or less two plus one empty spin orbital; N+1 likewise.
    const std::vector<int64_t> want = {choose(nel, 2), nel + choose(nel, 2) * (n - nel), int64_t(nel) * (n - nel) + 1,
                                       (n - nel) + nel * choose(n - nel, 2), choose(n - nel, 2)};
    // Ordered from N-2 to N+2, the same order as want and ndion.
    const int units[5] = {OSLUN.rm2, OSLUN.rm1, OSLUN.r00, OSLUN.rp1, OSLUN.rp2};
    std::vector<std::vector<int32_t>> big(5);
    // The table size is far above the 924 strings that 12 spin orbitals can give for one electron
    // count, so this run serves as the yardstick for the small one.
    os_make_ionized_dets(1 << 20, ref);
    for (int s = 0; s < 5; ++s) {
        big[size_t(s)] = ionized(units[s], OSGMCPT.niobuf);
        EXPECT_TRUE(std::is_sorted(big[size_t(s)].begin(), big[size_t(s)].end()));
        // Finds equal neighbours, which covers every duplicate because the list was just checked
        // to be sorted.
        EXPECT_EQ(std::adjacent_find(big[size_t(s)].begin(), big[size_t(s)].end()), big[size_t(s)].end());
        EXPECT_EQ(OSGMCPT.ndion[size_t(s)], int32_t(big[size_t(s)].size()));
    }
    for (int s = 0; s < 5; ++s) EXPECT_EQ(int64_t(big[size_t(s)].size()), want[size_t(s)]) << s;
    // A small mark table and short blocks give the same lists.
    OSGMCPT.niobuf = 7;
    // Five marks are fewer than the entries of any list, and blocks of 7 split even the shortest
    // list of 15 into at least three. Neither limit may lose, repeat or reorder a walk.
    os_make_ionized_dets(5, ref);
    for (int s = 0; s < 5; ++s) EXPECT_EQ(ionized(units[s], 7), big[size_t(s)]) << s;
}

}  // namespace
}  // namespace korvid
