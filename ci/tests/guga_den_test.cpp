// The GUGA densities against the densities of the same CI vector expanded in Slater determinants:
// the one-particle density of the one-particle loops, over tables of every kind (open shells,
// excitation limits, external spaces, interacting spaces, symmetry of the levels).
#include <gtest/gtest.h>

#include <array>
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
#include "core/energy.h"
#include "core/files.h"
#include "integrals/integrals.h"

using namespace korvid;
using korvid::test::annihilate;
using korvid::test::Capture;
using korvid::test::create;
using korvid::test::CsfExpansion;
using korvid::test::expand_csfs;
using korvid::test::GugaRun;

namespace {

// A normalised random CI vector.
std::vector<double> random_vector(int n, unsigned seed) {
    // The generator is seeded by the caller, so a failing case gives the same vector on the next
    // run; tests pass a different seed per case or per root.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> c(static_cast<size_t>(n));
    double s = 0;
    for (double& x : c) {
        x = u(rng);
        s += x * x;
    }
    // Unit norm is what lets the trace of the density be compared with the number of electrons.
    // The sum s is complete before the first division, and it stays positive unless the draws are
    // all zero.
    for (double& x : c) x /= std::sqrt(s);
    return c;
}

// The determinant coefficients of a CSF vector.
std::vector<double> det_vector(const CsfExpansion& ex, const std::vector<double>& c) {
    std::vector<double> v(ex.dets.size(), 0.0);
    // One determinant usually occurs in several CSFs, so the products are added into its slot
    // rather than assigned. Each pair of expand[k] is a determinant index into dets and the
    // coefficient of CSF k on it.
    for (size_t k = 0; k < c.size(); ++k)
        for (auto [j, cj] : ex.expand[k]) v[size_t(j)] += c[k] * cj;
    return v;
}

// gamma(p, q) = sum over spins of <psi| a+(p s) a(q s) |psi>, over levels 1..n (p, q from 1).
std::vector<double> reference_dm1(const CsfExpansion& ex, const std::vector<double>& v, int n) {
    std::vector<double> g(size_t(n) * n, 0.0);
    for (size_t j = 0; j < ex.dets.size(); ++j) {
        // A determinant without weight in psi contributes nothing, and leaving it out spares the
        // whole loop over spins and orbital pairs.
        if (v[j] == 0.0) continue;
        for (int sp = 0; sp < 2; ++sp)
            for (int p = 1; p <= n; ++p)
                for (int q = 1; q <= n; ++q) {
                    // A determinant is a bit string with the levels of the first spin in bits 0 to
                    // n-1 and those of the second in bits n to 2n-1. With n = 5, level 2 of the
                    // second spin is bit 1*5 + 2 - 1 = 6.
                    uint64_t b = ex.dets[j];
                    int sign = 1;
                    // The operators act from right to left, so the electron leaves q before it
                    // enters p. This order also makes p = q work: the level has just been emptied,
                    // and the product counts its occupation. The sign gathers the phase of both
                    // steps.
                    if (!annihilate(b, sp * n + q - 1, sign) || !create(b, sp * n + p - 1, sign)) continue;
                    auto it = ex.index.find(b);
                    // The moved electron can give a determinant that no CSF of the table contains,
                    // as in a table with an excitation limit. Psi has no component there, so the
                    // term is zero.
                    if (it == ex.index.end()) continue;
                    g[size_t(p - 1) * n + (q - 1)] += sign * v[size_t(it->second)] * v[j];
                }
    }
    return g;
}

// Gamma(p q|r s) = sum over spins of <psi| a+(p s) a+(r t) a(s t) a(q s) |psi>, over levels;
// returned as the average over the eight index permutations that the integrals share.
std::vector<double> reference_dm2(const CsfExpansion& ex, const std::vector<double>& v, int n) {
    // Row-major position of four indices that start at 1. For n = 5, at(2,1,1,3) is ((1*5 + 0)*5 +
    // 0)*5 + 2 = 127.
    auto at = [n](int p, int q, int r, int s) { return ((size_t(p - 1) * n + (q - 1)) * n + (r - 1)) * n + (s - 1); };
    std::vector<double> g(size_t(n) * n * n * n, 0.0);
    for (size_t j = 0; j < ex.dets.size(); ++j) {
        if (v[j] == 0.0) continue;
        for (int s1 = 0; s1 < 2; ++s1)
            for (int s2 = 0; s2 < 2; ++s2)
                for (int p = 1; p <= n; ++p)
                    for (int q = 1; q <= n; ++q)
                        for (int r = 1; r <= n; ++r)
                            for (int s = 1; s <= n; ++s) {
                                uint64_t b = ex.dets[j];
                                int sign = 1;
                                // Again from right to left: q and s are emptied, then r and p
                                // filled. The pair q,p carries spin s1 and the pair s,r spin s2.
                                // With equal spins and q = s the second annihilation finds the bit
                                // already empty, so the Pauli principle needs no test of its own.
                                if (!annihilate(b, s1 * n + q - 1, sign) || !annihilate(b, s2 * n + s - 1, sign) ||
                                    !create(b, s2 * n + r - 1, sign) || !create(b, s1 * n + p - 1, sign))
                                    continue;
                                // As in the one-particle reference, a result outside the expanded
                                // determinants has no coefficient in psi and is dropped.
                                auto it = ex.index.find(b);
                                if (it == ex.index.end()) continue;
                                g[at(p, q, r, s)] += sign * v[size_t(it->second)] * v[j];
                            }
    }
    // A separate array is needed because the average reads eight elements of g for each one it
    // forms; averaging in place would mix averaged and raw values. The divisor stays 8 when
    // indices coincide: for (11|11) the same element is added eight times and comes out unchanged.
    std::vector<double> sym(g.size(), 0.0);
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= n; ++q)
            for (int r = 1; r <= n; ++r)
                for (int s = 1; s <= n; ++s)
                    sym[at(p, q, r, s)] =
                        (g[at(p, q, r, s)] + g[at(q, p, r, s)] + g[at(p, q, s, r)] + g[at(q, p, s, r)] +
                         g[at(r, s, p, q)] + g[at(s, r, p, q)] + g[at(r, s, q, p)] + g[at(s, r, q, p)]) /
                        8.0;
    return sym;
}

// CIVECTR as the diagonalisation leaves it: NSTATE, NWKS, the run title and the DRT's name, then
// the vectors.
void write_civectr(const DrtTables& d, const std::vector<std::vector<double>>& vecs) {
    seqrew(CIFILS.nft12);
    // The first record holds two 4-byte integers and two 80-byte texts, 168 bytes in all. The
    // vector count comes from vecs, but the length of each vector record is d.nwks, so each vector
    // must hold at least that many values.
    const int32_t r1[2] = {int32_t(vecs.size()), d.nwks};
    char title[80];
    std::memset(title, ' ', 80);
    sqwrit_parts(CIFILS.nft12, {{r1, 8}, {title, 80}, {d.label.data(), 80}});
    for (const auto& v : vecs) sqwrit(CIFILS.nft12, v.data(), d.nwks);
    seqrew(CIFILS.nft12);
}

// The ordered 2-PDM on WORK15 (elements over the DRT orbitals in MO order) and the one-particle
// density record after it.
struct Ordered {
    // label[e] and value[e] belong together, in the order of the file. Keeping that order lets two
    // runs be compared for the sequence of their elements as well as for the numbers; dm1 is the
    // packed lower triangle.
    std::vector<std::array<int, 4>> label;
    std::vector<double> value;
    std::vector<double> dm1;
    int records = 0;
};
// The argument n1 is the length expected of the one-particle record, n(n+1)/2 for n orbitals.
// WORK15 is rewound at both ends, so the next step finds it at its start.
Ordered read_ordered(int64_t n1) {
    Ordered o;
    const int64_t nintmx = INTFIL.nintmx;
    std::vector<double> v(static_cast<size_t>(nintmx));
    // The label buffer is sized for two 32-bit words per element and two more words, matching the
    // nintmx values that one record can carry.
    std::vector<int32_t> ix(size_t(2 * nintmx) + 2);
    seqrew(CIFILS.nft15);
    for (;;) {
        int32_t nx = 0;
        pread(CIFILS.nft15, v.data(), ix.data(), nx, nintmx);
        ++o.records;
        // The size of nx is the number of elements and its sign tells whether more records follow.
        // The last record may still carry elements, so they are unpacked before the loop is left;
        // testing the sign first would lose them.
        for (int e = 0; e < std::abs(nx); ++e) {
            int i, j, k, l;
            unpack_label(ix.data(), e, i, j, k, l);
            o.label.push_back({i, j, k, l});
            o.value.push_back(v[size_t(e)]);
        }
        if (nx <= 0) break;
    }
    o.dm1.assign(static_cast<size_t>(n1), 0.0);
    // The density record follows directly on the last two-particle record, so it can be read only
    // after the loop has consumed them. The length goes in as the room available and is checked
    // afterwards against what was expected.
    int64_t len = n1;
    sqread(CIFILS.nft15, o.dm1.data(), len);
    EXPECT_EQ(len, n1) << "the one-particle record";
    seqrew(CIFILS.nft15);
    return o;
}

// The helpers work through the global file units and common blocks: a test first puts a table on
// DRTFILE with molecule() and table(), or from ORBSET, and the comparison then reads that table
// back. What one case leaves in the globals is still there for the next.
class Densities : public GugaRun {
  protected:
    // The one-particle density of a random vector of the table on DRTFILE against the reference.
    void compare_dm1(const std::string& what, int mult, unsigned seed) {
        DrtTables d;
        read_drt(CIFILS.nft11, d);
        const int n = d.norbs;
        const std::vector<double> c = random_vector(d.nwks, seed);
        // Packed lower triangle: element (i,j) with j <= i is at i(i-1)/2 + j - 1, so (3,2) is at
        // 3 + 1 = 4. It must start at zero. The indices are levels here, so the result meets the
        // reference without any reordering.
        std::vector<double> dm1(size_t(n) * (n + 1) / 2, 0.0);
        guga_dm1(d, c.data(), dm1.data());
        const CsfExpansion ex = expand_csfs(d, mult);
        const std::vector<double> g = reference_dm1(ex, det_vector(ex, c), n);
        double worst = 0, trace = 0;
        int wi = 0, wj = 0;
        for (int i = 1; i <= n; ++i) {
            trace += dm1[size_t(i * (i - 1) / 2 + i - 1)];
            for (int j = 1; j <= i; ++j) {
                const double e = std::fabs(dm1[size_t(i * (i - 1) / 2 + j - 1)] - g[size_t(i - 1) * n + (j - 1)]);
                // The position is kept with the largest error, so one message can name the worst
                // element instead of one failure being reported for each.
                if (e > worst) worst = e, wi = i, wj = j;
                // The reference is symmetric; the loops give the lower triangle.
                EXPECT_NEAR(g[size_t(i - 1) * n + (j - 1)], g[size_t(j - 1) * n + (i - 1)], 1e-12) << what;
            }
        }
        // The message is evaluated only when the check fails. By then some error was above zero
        // and wi and wj point at a real element; with both still 0 the packed index would fall
        // before the array.
        EXPECT_LT(worst, 1e-12) << what << ": element " << wi << "," << wj << " loops "
                                << dm1[size_t(wi * (wi - 1) / 2 + wj - 1)] << " reference "
                                << g[size_t(wi - 1) * n + (wj - 1)] << " (" << d.nwks << " CSFs)";
        // The table holds only the electrons outside the core, two fewer for each core orbital.
        // Six electrons with one core orbital leave a trace of 4.
        EXPECT_NEAR(trace, INFOA.ne - 2 * d.ncore, 1e-12) << what;
    }
    // The two-particle density of the states and weights given (through $GUGDM2) against the
    // weighted reference densities, every canonical element; the one-particle density record too.
    void compare_dm2(const std::string& what, int mult, unsigned seed, int nvec, const std::vector<double>& weights,
                     const std::string& gugdm2) {
        DrtTables d;
        read_drt(CIFILS.nft11, d);
        const int n = d.norbs;
        std::vector<std::vector<double>> vecs;
        // Each root gets its own seed, so a mix-up of states shows in the densities. The vectors
        // are not made orthogonal, which the comparison does not need because each state is
        // treated by itself.
        for (int k = 0; k < nvec; ++k) vecs.push_back(random_vector(d.nwks, seed + 7 * k));
        write_civectr(d, vecs);
        // gug2dm takes the number of stored states from this element and the root energies from
        // element 15 on. Root k gets the energy -k, which lets a caller check the averaged energy
        // by hand.
        ENRGYS.w[115] = nvec;
        for (int k = 1; k <= nvec; ++k) ENRGYS.w[size_t(14 + k)] = -k;
        test::use_deck(gugdm2 + "\n");
        gug2dm(-5);
        const Ordered o = read_ordered(int64_t(n) * (n + 1) / 2);
        const CsfExpansion ex = expand_csfs(d, mult);
        std::vector<double> g(size_t(n) * n * n * n, 0.0), g1(size_t(n) * n, 0.0);
        double wsum = 0;
        // The weights given here need not have the scale of those in the deck; only their ratios
        // must agree, as each side is divided by its own sum.
        for (double w : weights) wsum += w;
        for (int k = 0; k < nvec; ++k) {
            // Expanding a state is costly and its share would be zero, so it is left out of the
            // reference as well.
            if (weights[size_t(k)] == 0) continue;
            const std::vector<double> v = det_vector(ex, vecs[size_t(k)]);
            const std::vector<double> gk = reference_dm2(ex, v, n), g1k = reference_dm1(ex, v, n);
            for (size_t e = 0; e < g.size(); ++e) g[e] += weights[size_t(k)] / wsum * gk[e];
            for (size_t e = 0; e < g1.size(); ++e) g1[e] += weights[size_t(k)] / wsum * g1k[e];
        }
        // Orbital k of the density is level levlmo(ncore + k).
        std::vector<int> lev(size_t(n) + 1);
        // The file numbers orbitals from 1 after the core, while the reference numbers levels.
        // Without this map the two would agree only for a table whose levels happen to run in
        // orbital order.
        for (int k = 1; k <= n; ++k) lev[size_t(k)] = d.levlmo[size_t(d.ncore + k)];
        auto ref = [&](int i, int j, int k, int l) {
            return g[((size_t(lev[i] - 1) * n + (lev[j] - 1)) * n + (lev[k] - 1)) * n + (lev[l] - 1)];
        };
        std::map<std::array<int, 4>, double> got;
        for (size_t e = 0; e < o.label.size(); ++e) {
            // emplace does not overwrite an existing key and reports it through second. Plain
            // assignment would hide a label that was written twice.
            EXPECT_TRUE(got.emplace(o.label[e], o.value[e]).second) << what << ": an element twice";
            EXPECT_NE(o.value[e], 0.0) << what;
        }
        double worst = 0;
        std::array<int, 4> wl{};
        int64_t nonzero = 0;
        // These loops visit each canonical element once: j <= i, l <= k and the pair (k,l) not
        // above (i,j). When k equals i, l stops at j. For n = 2 this gives 6 elements, which is
        // 3*4/2 for the 3 orbital pairs.
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= i; ++j)
                for (int k = 1; k <= i; ++k)
                    for (int l = 1; l <= (k == i ? j : k); ++l) {
                        // An element missing from the file counts as zero, so one that was dropped
                        // although it matters appears as an error of its full size.
                        const auto it = got.find({i, j, k, l});
                        const double x = it == got.end() ? 0.0 : it->second, r = ref(i, j, k, l);
                        if (std::fabs(r) > 1e-9) ++nonzero;
                        if (std::fabs(x - r) > worst) worst = std::fabs(x - r), wl = {i, j, k, l};
                    }
        // Guards against an empty agreement: a reference of zeros and a file without elements
        // would otherwise pass.
        EXPECT_GT(nonzero, 0) << what;
        EXPECT_LT(worst, 1e-10) << what << ": (" << wl[0] << wl[1] << "|" << wl[2] << wl[3] << ") file "
                                << (got.count(wl) ? got[wl] : 0.0) << " reference " << ref(wl[0], wl[1], wl[2], wl[3]);
        // An assertion and not an expectation, because the loops below index this record up to its
        // last element.
        ASSERT_EQ(o.dm1.size(), size_t(n) * (n + 1) / 2) << what;
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= i; ++j)
                EXPECT_NEAR(o.dm1[size_t(i * (i - 1) / 2 + j - 1)], g1[size_t(lev[i] - 1) * n + size_t(lev[j] - 1)],
                            1e-12)
                    << what << " gamma " << i << "," << j;
    }
};

// Runs compare_dm1 over tables that differ in spin, excitation limit and partition of the
// orbitals. Each case carries its own molecule, so no case depends on the table of the one before.
TEST_F(Densities, OneParticleDensityEqualsTheDeterminantExpansion) {
    struct Case {
        const char* name;
        int nbf, ne, mult;
        const char* cidrt;
    };
    // In each case the orbital counts of the group add up to nbf, and two electrons per NFZC and
    // NDOC orbital plus one per open shell add up to ne. The doublet CISD has 2 + 1 + 3 = 6
    // orbitals and 2*2 + 1 = 5 electrons. A new case must keep both sums.
    const Case cases[] = {
        {"two electrons in two orbitals", 2, 2, 1, " $CIDRT FORS=.T. NDOC=1 NVAL=1 $END"},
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
        {"interacting space, triplet", 7, 6, 3, " $CIDRT IEXCIT=2 NDOC=2 NALP=2 NVAL=3 INTACT=.T. $END"},
        {"frozen core outside the table", 6, 6, 1, " $CIDRT IEXCIT=2 NFZC=1 NDOC=2 NVAL=3 $END"},
    };
    unsigned seed = 17;
    for (const Case& c : cases) {
        molecule(c.nbf, c.ne, c.mult);
        table(c.cidrt);
        compare_dm1(c.name, c.mult, seed++);
    }
}

// Levels of four irreps set by hand: loops close only on a tail of the head's irrep.
TEST_F(Densities, OneParticleDensityOfLevelsOfSeveralIrreps) {
    // Fills ORBSET and GUGWFN directly instead of reading $CIDRT, so that the irrep of each level
    // can be chosen freely. Element 0 of irr is a filler, since levels count from 1.
    struct Case {
        const char* name;
        std::vector<int> irr;  // irrep of levels 1..n
        int ndoc, nval, isym, iexcit;
    };
    const Case cases[] = {
        {"FORS(6,6) A1 state", {0, 1, 3, 4, 1, 2, 1}, 3, 3, 1, 6},
        {"FORS(6,6) B1 state", {0, 1, 3, 4, 1, 2, 1}, 3, 3, 3, 6},
        {"CISD, B2 state", {0, 4, 4, 1, 2, 3, 3, 1}, 3, 4, 4, 2},
    };
    unsigned seed = 301;
    for (const Case& c : cases) {
        const int n = c.ndoc + c.nval;
        molecule(n, 2 * c.ndoc, 1);
        // Both blocks are cleared first, since they still hold the values of the table built
        // before, and only some members are set below.
        ORBSET = Orbset{};
        GUGWFN = Gugwfn{};
        ORBSET.nmo = ORBSET.norbs = n;
        ORBSET.nsym = 4;
        ORBSET.isym = c.isym;
        ORBSET.nabc[0] = c.ndoc, ORBSET.nabc[1] = 0, ORBSET.nabc[2] = c.nval;
        // Two level numbers share one integer, the upper one multiplied by 8192. For nval = 3 and
        // n = 6 the value is 3 + 49152 = 49155.
        ORBSET.lvfrm = c.nval + 8192 * n;
        ORBSET.iexcit = c.iexcit;
        int ne = 0;
        // Levels 1 to nval are the empty valence orbitals and the doubly occupied ones lie above
        // them. The count is stored before the electrons of the level are added, so nelev is the
        // number of reference electrons below level l: for 3 and 3 orbitals 0, 0, 0, 0, 2, 4.
        for (int l = 1; l <= n; ++l) {
            ORBSET.symlev[size_t(l)] = c.irr[size_t(l)];
            ORBSET.clslev[size_t(l)] = l <= c.nval ? 11 : 1;
            ORBSET.nelev[size_t(l)] = ne;
            ORBSET.levlmo[size_t(l)] = l;
            if (l > c.nval) ne += 2;
        }
        GUGWFN.ndoc = c.ndoc, GUGWFN.nval = c.nval, GUGWFN.iexcit = c.iexcit;
        // Builds the table from the two blocks and leaves it on DRTFILE, where compare_dm1 picks
        // it up. With iexcit = 6 and six electrons the excitation limit excludes nothing, which
        // makes those cases full spaces.
        guga_drt_from_orbset(-5, 0, 50000, 1000, 1);
        compare_dm1(c.name, 1, seed++);
    }
}

}  // namespace

TEST_F(Densities, TwoParticleDensityEqualsTheDeterminantExpansion) {
    struct Case {
        const char* name;
        int nbf, ne, mult;
        const char* cidrt;
    };
    // The orbital and electron sums of the one-particle cases hold here too. The last case sets
    // MXNINT to 40 so that the integrals fall into several groups, and the density has to be
    // gathered over them.
    const Case cases[] = {
        {"two electrons in two orbitals", 2, 2, 1, " $CIDRT FORS=.T. NDOC=1 NVAL=1 $END"},
        {"FORS(6,5) singlet", 5, 6, 1, " $CIDRT FORS=.T. NDOC=3 NVAL=2 $END"},
        {"triplet FORS", 5, 4, 3, " $CIDRT FORS=.T. NDOC=1 NALP=2 NVAL=2 $END"},
        {"doublet CISD", 6, 5, 2, " $CIDRT IEXCIT=2 NDOC=2 NALP=1 NVAL=3 $END"},
        {"closed-shell CISD", 7, 4, 1, " $CIDRT IEXCIT=2 NDOC=2 NVAL=5 $END"},
        {"CISDT", 6, 6, 1, " $CIDRT IEXCIT=3 NDOC=3 NVAL=3 $END"},
        {"open-shell singlet pair", 5, 4, 1, " $CIDRT IEXCIT=2 NDOC=1 NAOS=1 NBOS=1 NVAL=2 $END"},
        {"SOCI", 7, 4, 1, " $CIDRT SOCI=.T. NDOC=2 NVAL=1 NEXT=4 $END"},
        {"interacting space, triplet", 7, 6, 3, " $CIDRT IEXCIT=2 NDOC=2 NALP=2 NVAL=3 INTACT=.T. $END"},
        {"frozen core outside the table", 6, 6, 1, " $CIDRT IEXCIT=2 NFZC=1 NDOC=2 NVAL=3 $END"},
        {"several integral groups", 6, 6, 1, " $CIDRT FORS=.T. NDOC=3 NVAL=3 MXNINT=40 $END"},
    };
    unsigned seed = 41;
    for (const Case& c : cases) {
        molecule(c.nbf, c.ne, c.mult);
        table(c.cidrt);
        compare_dm2(c.name, c.mult, seed++, 1, {1.0}, " $GUGDM2 $END");
    }
}

// Weights are normalised by their sum; states of weight 0 are read and skipped.
TEST_F(Densities, TwoParticleDensityOfAStateAverage) {
    // Six electrons in five orbitals keep the table small, as the reference loops over four
    // orbital indices and two spins for each determinant of each weighted state.
    molecule(5, 6, 1);
    table(" $CIDRT FORS=.T. NDOC=3 NVAL=2 $END");
    compare_dm2("roots 2 and 3 of three", 1, 61, 3, {0.0, 1.0, 1.0}, " $GUGDM2 WSTATE(1)=0.0,1.0,1.0 $END");
    // The deck has twice the weights given to the reference, and both become 1/3, 0 and 2/3. With
    // energies -1 and -3 for the two roots used, the average is -1/3 - 2 = -7/3.
    compare_dm2("unequal weights", 1, 62, 3, {0.25, 0.0, 0.5}, " $GUGDM2 WSTATE(1)=0.5,0.0,1.0 $END");
    // FUNCT and the total energy take the weighted energies (-k for root k here).
    EXPECT_NEAR(FUNCT.e, -(0.25 * 1 + 0.5 * 3) / 0.75, 1e-14);
    EXPECT_EQ(ENRGYS.w[3], FUNCT.e);
}

// The bin sort of the ordering: one box a pass, a last pass that is full, several boxes a pass.
TEST_F(Densities, OutOfMemoryOrderingWritesTheInMemoryFile) {
    molecule(7, 4, 1);
    table(" $CIDRT IEXCIT=2 NDOC=2 NVAL=5 $END");
    DrtTables d;
    read_drt(CIFILS.nft11, d);
    write_civectr(d, {random_vector(d.nwks, 5)});
    ENRGYS.w[115] = 1;
    // Seven orbitals give n1 = 28 pairs and 28*29/2 = 406 canonical elements. The bin sizes of the
    // cases are chosen for this number, so the assertion below stops the test if the table ever
    // changes.
    const int64_t n1 = int64_t(d.norbs) * (d.norbs + 1) / 2, ndm2 = n1 * (n1 + 1) / 2;
    ASSERT_EQ(ndm2, 406);
    test::use_deck(" $GUGDM2 $END\n");
    gug2dm(-5);
    // The file of the in-memory way, read before the loop because each case writes WORK15 anew.
    const Ordered mem = read_ordered(n1);
    ASSERT_GT(mem.value.size(), size_t(100));
    // NWORD beyond 2 NINTMX + NDAR sets the bins a box can have; 406 = 2 x 7 x 29.
    struct Case {
        const char* name;
        const char* gugdm2;
        const char* line;
    };
    // The pass counts follow from 406 elements. LDAR = 7 with NDAR = 20 covers 140 of them a pass,
    // so three passes are needed and the last takes 126. With NDAR = 29 a pass covers 203 and the
    // second one ends exactly on the last element, the case where a rounding error would add an
    // empty pass.
    const Case cases[] = {
        {"forced by NOMEM", " $GUGDM2 NOMEM=1 $END", " NUMBER OF PASSES        =          1"},
        {"one box a pass", " $GUGDM2 NOMEM=1 LDAR=7 NDAR=20 NBOXMX=3 NWORD=40000 $END",
         " NUMBER OF PASSES        =          3"},
        {"a full last pass", " $GUGDM2 NOMEM=1 LDAR=7 NDAR=29 NBOXMX=1 NWORD=40000 $END",
         " NUMBER OF PASSES        =          2"},
        {"three boxes a pass", " $GUGDM2 NOMEM=1 LDAR=7 NDAR=60 NBOXMX=3 NWORD=30149 $END",
         " NUMBER OF BOXES/PASS    =          3 MAXIMUM GIVEN =          3"},
        {"too little memory for the in-memory way", " $GUGDM2 NWORD=30400 NDAR=20 LDAR=7 NBOXMX=3 $END",
         " CHOOSING OUT OF MEMORY ORDERING..."},
    };
    for (const Case& c : cases) {
        test::use_deck(std::string(c.gugdm2) + "\n");
        Capture cap;
        // Called with print 0, since the lines looked for are taken from the printed output; the
        // silent runs elsewhere pass -5.
        gug2dm(0);
        const std::string out = cap.text();
        EXPECT_NE(out.find(" CHOOSING OUT OF MEMORY ORDERING..."), std::string::npos) << c.name;
        EXPECT_NE(out.find(c.line), std::string::npos) << c.name << "\n" << out;
        const Ordered o = read_ordered(n1);
        // Exact equality, without a tolerance: the sort only moves values, so order, bits and the
        // one-particle record must all be those of the in-memory run.
        EXPECT_EQ(o.label, mem.label) << c.name;
        EXPECT_EQ(o.value, mem.value) << c.name;
        EXPECT_EQ(o.dm1, mem.dm1) << c.name;
    }
    // EXPECT_EXIT matches its pattern against the standard error of the child process, so unit 6
    // is sent there for the stops and put back at the end. The exit status keeps eight bits, hence
    // 911 & 255 = 143.
    set_unit_stream(6, stderr);
    test::use_deck(" $GUGDM2 NOMEM=1 NBOXMX=0 $END\n");
    EXPECT_EXIT(gug2dm(0), ::testing::ExitedWithCode(911 & 255), "INCOHERENT PARAMETERS IN THE ORDERING OF -DM2-.");
    test::use_deck(" $GUGDM2 NOMEM=1 NWORD=30000 $END\n");
    EXPECT_EXIT(gug2dm(0), ::testing::ExitedWithCode(911 & 255),
                "ERROR: NOT ENOUGH MEMORY AVAILABLE. NGOT =     30000.*NEEDED FOR STEP A OF OUT OF MEMORY SORT");
    set_unit_stream(6, stdout);
}

// The stops of the two-particle step: a negative weight, a state the diagonalisation did not
// keep, a bad group, an orbital that holds no electron.
TEST_F(Densities, TwoParticleDensityStops) {
    molecule(7, 4, 1);
    table(" $CIDRT IEXCIT=2 NDOC=2 NVAL=5 $END");
    DrtTables d;
    read_drt(CIFILS.nft11, d);
    // Two valid states are on the file, so each of the first three stops is caused by the deck
    // alone.
    write_civectr(d, {random_vector(d.nwks, 9), random_vector(d.nwks, 10)});
    ENRGYS.w[115] = 2;
    set_unit_stream(6, stderr);
    test::use_deck(" $GUGDM2 WSTATE(1)=1.0,-0.5 $END\n");
    EXPECT_EXIT(gug2dm(0), ::testing::ExitedWithCode(911 & 255), "STATE +2 +HAS WEIGHT +-0.5");
    test::use_deck(" $GUGDM2 WSTATE(1)=1.0,0.0,1.0 $END\n");
    EXPECT_EXIT(gug2dm(0), ::testing::ExitedWithCode(911 & 255),
                "YOU ASKED FOR ONLY    2 STATES IN \\$GUGDIA,\n BUT YOU ARE TRYING TO AVERAGE UP TO STATE    3");
    test::use_deck(" $GUGDM2 BOGUS=1 $END\n");
    EXPECT_EXIT(gug2dm(0), ::testing::ExitedWithCode(911 & 255), "\\*\\*\\*\\* ERROR READING \\$GUGDM2\\.");
    // The reference CSF alone: the virtual orbitals are empty.
    std::vector<double> ref(static_cast<size_t>(d.nwks), 0.0);
    // With the whole weight on one CSF the two NDOC orbitals hold the four electrons. Orbital 3 is
    // the first virtual one and is named in the message with occupancy zero.
    ref[0] = 1.0;
    write_civectr(d, {ref});
    // The file now has one state instead of two, and the count has to follow it.
    ENRGYS.w[115] = 1;
    test::use_deck(" $GUGDM2 $END\n");
    EXPECT_EXIT(gug2dm(0), ::testing::ExitedWithCode(911 & 255),
                "ORBITAL    3 HAS VERY SMALL OCCUPANCY=  0.0000000E\\+00.*CHECK YOUR ACTIVE SPACE CAREFULLY");
    set_unit_stream(6, stdout);
}

// The one-particle step reads only vectors of its own table and only roots that were stored.
TEST_F(Densities, OneParticleDensityStops) {
    molecule(7, 4, 1);
    table(" $CIDRT IEXCIT=2 NDOC=2 NVAL=5 $END");
    DrtTables d;
    read_drt(CIFILS.nft11, d);
    ENRGYS.w[115] = 2;
    set_unit_stream(6, stderr);
    // A copy of the table in which only the name differs. The CSF count still agrees, so this stop
    // shows that the name on the vector file is compared as well.
    DrtTables other = d;
    other.label[0] = 1.0;
    write_civectr(other, {random_vector(d.nwks, 1), random_vector(d.nwks, 2)});
    test::use_deck(" $GUGDM $END\n");
    EXPECT_EXIT(gugadm(0), ::testing::ExitedWithCode(911 & 255), "ERROR IN CI VECTOR TAPE AND DRT TAPE\\.");
    // The copy is restored first, so that now only the CSF count differs. The statement under
    // EXPECT_EXIT runs in a child process, which is why the deck set above is still unread for
    // this second call.
    other = d;
    other.nwks = d.nwks - 1;
    write_civectr(other, {random_vector(other.nwks, 1)});
    EXPECT_EXIT(gugadm(0), ::testing::ExitedWithCode(911 & 255),
                "ERROR IN CI VECTOR TAPE AND DRT TAPE\\.\n +NWKS, NWKS0, TITLE = +" + std::to_string(other.nwks) +
                    " +" + std::to_string(d.nwks));
    // A matching file again; otherwise the checks above would stop the run before IROOT is looked
    // at.
    write_civectr(d, {random_vector(d.nwks, 1), random_vector(d.nwks, 2)});
    // The two values just outside the stored roots 1 and 2, one on each side.
    for (const char* bad : {" $GUGDM IROOT=3 $END", " $GUGDM IROOT=0 $END"}) {
        test::use_deck(std::string(bad) + "\n");
        EXPECT_EXIT(gugadm(0), ::testing::ExitedWithCode(911 & 255),
                    "\\$GUGDM IROOT= +[03] IS NOT ONE OF THE +2 CI ROOTS \\(NSTATE\\)")
            << bad;
    }
    test::use_deck(" $GUGDM NFLGDM(1)=X $END\n");
    EXPECT_EXIT(gugadm(0), ::testing::ExitedWithCode(911 & 255), "\\*\\*\\* ERROR READING \\$GUGDM INPUT\\.");
    set_unit_stream(6, stdout);
}

namespace {

// The records of WORK16 that the transition densities leave: (kind, p, q, r, s) to the NCSF values.
std::map<std::array<int, 5>, std::vector<double>> read_transition(int ncsf, int* records = nullptr) {
    std::map<std::array<int, 5>, std::vector<double>> t;
    seqrew(CIFILS.nft16);
    int n = 0;
    for (;;) {
        // A record is five 4-byte integers followed by one value per CSF. The number of records is
        // not stored anywhere that is read here, so the loop ends when no further record can be
        // read.
        int32_t h[5];
        std::vector<double> v(static_cast<size_t>(ncsf));
        if (!sqread_parts(CIFILS.nft16, {{h, 20}, {v.data(), 8 * int64_t(ncsf)}})) break;
        ++n;
        EXPECT_TRUE(t.emplace(std::array<int, 5>{h[0], h[1], h[2], h[3], h[4]}, v).second) << "a record twice";
    }
    seqrew(CIFILS.nft16);
    // The records are counted apart from the map, which would merge two with the same label.
    if (records) *records = n;
    return t;
}

// The state densities of vector c (one root on CIVECTR) by the two-particle step, every element
// kept: the canonical two-particle elements and the packed one-particle density.
std::pair<std::map<std::array<int, 4>, double>, std::vector<double>> state_density(const DrtTables& d,
                                                                                   const std::vector<double>& c) {
    // Replaces the vectors on CIVECTR and the state count, and gug2dm then writes over WORK15. A
    // caller that needs its own vectors afterwards has to write them again.
    write_civectr(d, {c});
    ENRGYS.w[115] = 1;
    // A zero cutoff keeps the small elements too; the callers compare to 1e-12 and would otherwise
    // see dropped elements as differences.
    test::use_deck(" $GUGDM2 CUTOFF=0.0 $END\n");
    gug2dm(-5);
    const Ordered o = read_ordered(int64_t(d.norbs) * (d.norbs + 1) / 2);
    std::map<std::array<int, 4>, double> g;
    for (size_t e = 0; e < o.label.size(); ++e) g[o.label[e]] = o.value[e];
    return {g, o.dm1};
}

}  // namespace

// Contracted with the state's vector the transition densities give the state densities of the
// two-particle step; each CSF's column is half the derivative of those densities along that CSF,
// i.e. a quarter of D(C + e_a) - D(C - e_a) for the bilinear densities.
TEST_F(Densities, TransitionDensitiesAreHalfTheDerivativesOfTheStateDensities) {
    struct Case {
        const char* name;
        int nbf, ne, mult;
        const char* cidrt;
    };
    const Case cases[] = {
        {"CAS(4,4)", 4, 4, 1, " $CIDRT FORS=.T. NDOC=2 NVAL=2 $END"},
        {"triplet FORS", 5, 4, 3, " $CIDRT FORS=.T. NDOC=1 NALP=2 NVAL=2 $END"},
        {"doublet CISD", 6, 5, 2, " $CIDRT IEXCIT=2 NDOC=2 NALP=1 NVAL=3 $END"},
        {"frozen core outside the table", 6, 6, 1, " $CIDRT IEXCIT=2 NFZC=1 NDOC=2 NVAL=3 $END"},
        {"several integral groups", 6, 6, 1, " $CIDRT FORS=.T. NDOC=3 NVAL=3 MXNINT=40 $END"},
    };
    unsigned seed = 501;
    for (const Case& c : cases) {
        molecule(c.nbf, c.ne, c.mult);
        table(c.cidrt);
        DrtTables d;
        read_drt(CIFILS.nft11, d);
        const int n = d.norbs, ncsf = d.nwks;
        std::vector<std::vector<double>> vecs;
        for (int k = 0; k < 3; ++k) vecs.push_back(random_vector(ncsf, seed++));
        // The second of three roots.
        const auto [g, dm1] = state_density(d, vecs[1]);
        // state_density left a single vector on the file, so the three roots are written back
        // before the transition densities are formed.
        write_civectr(d, vecs);
        ENRGYS.w[115] = 3;
        for (int k = 1; k <= 3; ++k) ENRGYS.w[size_t(14 + k)] = -10.0 * k;
        // Only root 2 has weight. Its 2.0 is normalised to 1, and the energy is that of this root,
        // -20, which tells it apart from roots 1 and 3.
        test::use_deck(" $GUGDM2 WSTATE(1)=0.0,2.0 $END\n");
        gug2tm(-5);
        EXPECT_EQ(TM2AVG.navg, 1) << c.name;
        EXPECT_EQ(TM2AVG.state[0], 2) << c.name;
        EXPECT_EQ(TM2AVG.weight[0], 1.0) << c.name;
        EXPECT_EQ(FUNCT.e, -20.0) << c.name;
        const auto t = read_transition(ncsf);
        // The densities are quadratic in the vector, so the derivative contracted with the vector
        // gives twice the density, and half the derivative gives the density itself. No further
        // factor is needed.
        auto contract = [&](const std::vector<double>& col) {
            double s = 0;
            for (int k = 0; k < ncsf; ++k) s += vecs[1][size_t(k)] * col[size_t(k)];
            return s;
        };
        double worst1 = 0, worst2 = 0;
        int n1 = 0;
        for (const auto& [lab, col] : t) {
            // Kind 1 is a one-particle element with its orbitals in the last two places and zeros
            // in the two before; kind 2 uses all four places.
            if (lab[0] == 1) {
                ++n1;
                EXPECT_TRUE(lab[1] == 0 && lab[2] == 0 && lab[3] >= lab[4]) << c.name;
                const double want = dm1[size_t(lab[3] * (lab[3] - 1) / 2 + lab[4] - 1)];
                worst1 = std::max(worst1, std::fabs(contract(col) - want));
            } else {
                ASSERT_EQ(lab[0], 2) << c.name;
                const auto it = g.find({lab[1], lab[2], lab[3], lab[4]});
                worst2 = std::max(worst2, std::fabs(contract(col) - (it == g.end() ? 0.0 : it->second)));
            }
        }
        // Every element of the state density has its record.
        for (const auto& [lab, v] : g)
            if (v != 0.0) { EXPECT_TRUE(t.count({2, lab[0], lab[1], lab[2], lab[3]})) << c.name; }
        // The diagonal element of orbital i is the last of its row, at i(i+1)/2 - 1: for i = 3 at
        // 5. An occupied orbital must therefore have a record of its own.
        for (int i = 1; i <= n; ++i)
            if (dm1[size_t(i * (i + 1) / 2 - 1)] != 0.0) { EXPECT_TRUE(t.count({1, 0, 0, i, i})) << c.name; }
        EXPECT_GE(n1, n) << c.name;
        EXPECT_LT(worst1, 1e-12) << c.name;
        EXPECT_LT(worst2, 1e-12) << c.name;
        // Column by column for a few CSFs.
        for (int a : {1, ncsf / 2 + 1, ncsf}) {
            // The first, a middle and the last CSF are tried. The shifted vectors are deliberately
            // left unnormalised, because the identity D(C + e) - D(C - e) = 4 D(C, e) holds only
            // for the plain shifts.
            std::vector<double> up = vecs[1], dn = vecs[1];
            up[size_t(a - 1)] += 1.0, dn[size_t(a - 1)] -= 1.0;
            // These calls overwrite CIVECTR and WORK15, which does no harm here because the
            // transition records are already held in t.
            const auto [gu, d1u] = state_density(d, up);
            const auto [gd, d1d] = state_density(d, dn);
            double worst = 0;
            for (const auto& [lab, col] : t) {
                double want;
                if (lab[0] == 1) {
                    const size_t at = size_t(lab[3] * (lab[3] - 1) / 2 + lab[4] - 1);
                    want = 0.25 * (d1u[at] - d1d[at]);
                } else {
                    const std::array<int, 4> l4{lab[1], lab[2], lab[3], lab[4]};
                    const auto iu = gu.find(l4), id = gd.find(l4);
                    // Either density may lack the element, and each missing one counts as zero
                    // separately; the difference can still be nonzero.
                    want = 0.25 * ((iu == gu.end() ? 0.0 : iu->second) - (id == gd.end() ? 0.0 : id->second));
                }
                worst = std::max(worst, std::fabs(col[size_t(a - 1)] - want));
            }
            EXPECT_LT(worst, 1e-12) << c.name << ", CSF " << a;
        }
    }
}

// Levels of several irreps: an element whose symmetry product is not totally symmetric has no record.
TEST_F(Densities, TransitionDensitiesOfLevelsOfSeveralIrreps) {
    const std::vector<int> irr{0, 1, 3, 4, 1, 2, 1};
    const int n = 6;
    molecule(n, 6, 1);
    // The same levels as the A1 case of the one-particle test, again from cleared blocks: three
    // empty levels below three doubly occupied ones, with orbital and level numbers equal.
    ORBSET = Orbset{};
    GUGWFN = Gugwfn{};
    ORBSET.nmo = ORBSET.norbs = n;
    ORBSET.nsym = 4;
    ORBSET.isym = 1;
    ORBSET.nabc[0] = 3, ORBSET.nabc[1] = 0, ORBSET.nabc[2] = 3;
    ORBSET.lvfrm = 3 + 8192 * n;
    ORBSET.iexcit = 6;
    int ne = 0;
    for (int l = 1; l <= n; ++l) {
        ORBSET.symlev[size_t(l)] = irr[size_t(l)];
        ORBSET.clslev[size_t(l)] = l <= 3 ? 11 : 1;
        ORBSET.nelev[size_t(l)] = ne;
        ORBSET.levlmo[size_t(l)] = l;
        if (l > 3) ne += 2;
    }
    GUGWFN.ndoc = 3, GUGWFN.nval = 3, GUGWFN.iexcit = 6;
    guga_drt_from_orbset(-5, 0, 50000, 1000, 1);
    DrtTables d;
    read_drt(CIFILS.nft11, d);
    const std::vector<double> c = random_vector(d.nwks, 77);
    const auto [g, dm1] = state_density(d, c);
    // Written again so that the state count and the vector belong to this step, whatever
    // state_density left behind.
    write_civectr(d, {c});
    ENRGYS.w[115] = 1;
    test::use_deck(" $GUGDM2 $END\n");
    gug2tm(-5);
    const auto t = read_transition(d.nwks);
    // From an orbital of the density to its irrep: the core is skipped first, then the orbital is
    // turned into its level, since symlev is ordered by levels.
    auto sym = [&](int i) { return d.symlev[size_t(d.levlmo[size_t(d.ncore + i)])]; };
    double worst = 0;
    for (const auto& [lab, col] : t) {
        double s = 0;
        for (int k = 0; k < d.nwks; ++k) s += c[size_t(k)] * col[size_t(k)];
        if (lab[0] == 1) {
            EXPECT_EQ(sym(lab[3]), sym(lab[4]));
            worst = std::max(worst, std::fabs(s - dm1[size_t(lab[3] * (lab[3] - 1) / 2 + lab[4] - 1)]));
        } else {
            // Each irrep of these groups is its own inverse, so the product of the first three
            // equals the fourth exactly when the product of all four is totally symmetric.
            EXPECT_EQ(guga_mult(guga_mult(sym(lab[1]), sym(lab[2])), sym(lab[3])), sym(lab[4]));
            const auto it = g.find({lab[1], lab[2], lab[3], lab[4]});
            worst = std::max(worst, std::fabs(s - (it == g.end() ? 0.0 : it->second)));
        }
    }
    EXPECT_LT(worst, 1e-12);
    EXPECT_FALSE(t.count({1, 0, 0, 2, 1}));  // levels of different irreps
}

// The stops of the transition densities, and the sort: its memory message stops the run there,
// and a group WORK15 does not hold leaves no values of an earlier group behind.
TEST_F(Densities, TransitionDensityStopsAndTheSortOfMissingGroups) {
    molecule(6, 6, 1);
    table(" $CIDRT FORS=.T. NDOC=3 NVAL=3 MXNINT=40 $END");
    DrtTables d;
    read_drt(CIFILS.nft11, d);
    // With a single group nothing would be missing after the cut below, and the test would prove
    // nothing.
    ASSERT_GT(d.ngroup, 1);
    write_civectr(d, {random_vector(d.nwks, 91), random_vector(d.nwks, 92)});
    ENRGYS.w[115] = 2;
    test::use_deck(" $GUGDM2 $END\n");
    gug2tm(-5);
    int nrec = 0;
    // Held in memory as the yardstick, because the sort further down writes WORK16 again.
    const auto full = read_transition(d.nwks, &nrec);
    // WORK15 cut after its first group.
    {
        const int u = CIFILS.nft15;
        seqrew(u);
        int32_t h[3];
        double cut;
        char t1[80], t2[80];
        ASSERT_TRUE(sqread_parts(u, {{h, 12}, {&cut, 8}, {t1, 80}, {t2, 80}}));
        // One group is a record of mxnint columns with a value for each CSF. The length is
        // asserted so that the record is known to be complete before it is written back.
        std::vector<double> g1(size_t(d.nwks) * d.mxnint);
        int64_t len = int64_t(g1.size());
        sqread(u, g1.data(), len);
        ASSERT_EQ(len, int64_t(g1.size()));
        seqrew(u);
        // Header and first group are written over the start of the sequential file, which ends
        // after them; the later groups are then gone while the header still stands.
        sqwrit_parts(u, {{h, 12}, {&cut, 8}, {t1, 80}, {t2, 80}});
        sqwrit(u, g1.data(), len);
        seqrew(u);
    }
    srt2tm(d.nwks, -5, 0, d.ngroup, d.mxnint, CIFILS.nft11, CIFILS.nft15, CIFILS.nft16);
    int cut_rec = 0;
    const auto cut = read_transition(d.nwks, &cut_rec);
    // The number of records follows from the table and not from the groups found, so it must not
    // shrink.
    EXPECT_EQ(cut_rec, nrec);
    int first = 0, zero = 0;
    for (const auto& [lab, col] : cut) {
        const auto it = full.find(lab);
        ASSERT_NE(it, full.end());
        // A column has to be entirely zero or identical to the full run. Values left in the buffer
        // from the first group would be neither and fail the comparison.
        bool allzero = true;
        for (double x : col) allzero = allzero && x == 0.0;
        if (allzero) {
            ++zero;
        } else {
            ++first;
            EXPECT_EQ(col, it->second);
        }
    }
    // Both kinds must occur: the group that was kept gives nonzero columns, and the lost ones give
    // zeros.
    EXPECT_GT(first, 0);
    EXPECT_GT(zero, 0);
    set_unit_stream(6, stderr);
    // The third argument is the memory the sort may use, 100 words here, and the message repeats
    // it as what is left.
    EXPECT_EXIT(srt2tm(d.nwks, -5, 100, d.ngroup, d.mxnint, CIFILS.nft11, CIFILS.nft15, CIFILS.nft16),
                ::testing::ExitedWithCode(911 & 255), "SRT2TM: NOT ENOUGH CORE AVAILABLE. LEFT = +100 NEED");
    // Two states with weight are refused, while the single weighted root above, not normalised in
    // the deck, was accepted.
    test::use_deck(" $GUGDM2 WSTATE(1)=1.0,1.0 $END\n");
    EXPECT_EXIT(gug2tm(0), ::testing::ExitedWithCode(911 & 255),
                "QUADRATIC MCHF PROGRAM CAN NOT HANDLE STATE AVERAGING. STOP");
    // A weight for a third state when two are stored: the message gives the state asked for, 3,
    // and the number available, 2.
    test::use_deck(" $GUGDM2 WSTATE(1)=0.0,0.0,1.0 $END\n");
    EXPECT_EXIT(gug2tm(0), ::testing::ExitedWithCode(911 & 255), "INCONSISTENCY IN -GUGTM2- .    ICI,NCI =     3    2");
    test::use_deck(" $GUGDM2 WSTATE(1)=1.0,-0.5 $END\n");
    EXPECT_EXIT(gug2tm(0), ::testing::ExitedWithCode(911 & 255), "STATE +2 +HAS WEIGHT +-0.5");
    test::use_deck(" $GUGDM2 BOGUS=1 $END\n");
    EXPECT_EXIT(gug2tm(0), ::testing::ExitedWithCode(911 & 255), "\\*\\*\\*\\* ERROR READING \\$GUGDM2\\.");
    // Here the memory limit comes from the deck and stops gug2tm itself, before the separate check
    // of the sort.
    test::use_deck(" $GUGDM2 NWORD=2000 $END\n");
    EXPECT_EXIT(gug2tm(0), ::testing::ExitedWithCode(911 & 255), "MORE MEMORY IS NEEDED IN GUG2TM");
    set_unit_stream(6, stdout);
}
