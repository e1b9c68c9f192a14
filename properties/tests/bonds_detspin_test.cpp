// Alpha and beta densities of determinant wave functions: string addressing, the determinant
// comparison, the one-particle densities against second quantisation worked out here, and the
// CI-vector file read by detspm.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "properties/bonds.h"
#include "core/records/detwfn.h"
#include "properties/tests/bonds_fixture.h"

using namespace korvid;
using namespace korvid::bondtest;

namespace {

TEST(DetStrings, BinomialsAndLexicalOrder) {
    std::vector<int32_t> t(7 * 7);
    binom6(t.data(), 6);
    // The table is stored with n running fastest over 0 to 6, so (6, 3) sits at word 6 + 7 * 3 =
    // 27. Entries with k > n must read as zero, which the (2, 3) case checks.
    auto c = [&](int n, int k) { return t[n + 7 * k]; };
    EXPECT_EQ(c(6, 3), 20);
    EXPECT_EQ(c(5, 2), 10);
    EXPECT_EQ(c(4, 0), 1);
    EXPECT_EQ(c(0, 0), 1);
    EXPECT_EQ(c(2, 3), 0);

    std::vector<int32_t> t4(5 * 5);
    binom6(t4.data(), 4);
    // Two alpha electrons in four orbitals: (1,2) (1,3) (1,4) (2,3) (2,4) (3,4); one beta electron,
    // four beta strings running fastest.
    const int lexical[6][2] = {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
    int32_t sa[2], sb[2], oa[4], ob[4];  // the beta array holds max(NA, NB) entries
    for (int ia = 1; ia <= 6; ++ia)
        for (int ib = 1; ib <= 4; ++ib) {
            // Determinants are numbered from 1 with the beta string running fastest: ia = 3, ib =
            // 2 gives number 10, alpha orbitals (1, 4) and beta orbital 2.
            detval((ia - 1) * 4 + ib, 2, 1, 4, sa, sb, oa, ob, t4.data());
            EXPECT_EQ(sa[0], lexical[ia - 1][0]);
            EXPECT_EQ(sa[1], lexical[ia - 1][1]);
            EXPECT_EQ(sb[0], ib);
            for (int o = 1; o <= 4; ++o) {
                EXPECT_EQ(oa[o - 1], o == sa[0] || o == sa[1] ? 1 : 0);
                EXPECT_EQ(ob[o - 1], o == ib ? 1 : 0);
            }
        }
}

TEST(DetStrings, ComparisonKinds) {
    // Occupations of two determinants i and j, with the expected result: kind 1 is a single alpha
    // move, 2 a single beta move. Kind 0 covers both equal determinants and pairs differing by
    // more than one move. The orbitals p < q count from 1 whichever way the electron goes, so beta
    // 4 -> 1 expects 1 and 4. The parity is that of the occupied orbitals strictly between them.
    struct Case {
        const char* what;
        int32_t ai[4], bi[4], aj[4], bj[4];
        int kind, p, q, parity;
    } cases[] = {
        {"same determinant", {1, 1, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {1, 0, 0, 0}, 0, 0, 0, 0},
        {"alpha 2 -> 4 across orbital 3", {1, 1, 1, 0}, {1, 0, 0, 0}, {1, 0, 1, 1}, {1, 0, 0, 0}, 1, 2, 4, 1},
        {"alpha 1 -> 2, neighbours", {1, 0, 1, 0}, {0, 1, 0, 0}, {0, 1, 1, 0}, {0, 1, 0, 0}, 1, 1, 2, 0},
        {"beta 4 -> 1 across two", {1, 0, 0, 0}, {0, 1, 1, 1}, {1, 0, 0, 0}, {1, 1, 1, 0}, 2, 1, 4, 0},
        {"two alpha electrons move", {1, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 1}, {1, 0, 0, 0}, 0, 0, 0, 0},
        {"one alpha and one beta", {1, 1, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 0}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int p = -1, q = -1, kind = -1, count = -1;
        detcmp(4, p, q, kind, count, c.ai, c.bi, c.aj, c.bj);
        EXPECT_EQ(kind, c.kind);
        // For kind 0 no orbital pair is defined here, so p, q and count are left unchecked.
        if (c.kind == 0) continue;
        EXPECT_EQ(p, c.p);
        EXPECT_EQ(q, c.q);
        EXPECT_EQ(count % 2, c.parity);
    }
}

// Second quantisation on occupation bit strings: alpha orbitals are created before beta ones.
// Returns the sign of a+_p a_q on the determinant (alpha bits, beta bits) of one spin, or 0.
int apply(uint32_t& bits, int p, int q) {
    // Orbitals count from 0. Each operator contributes a minus sign for an odd number of occupied
    // orbitals below it. With bits 0111, q = 1 and p = 3, one electron lies below q and two below
    // p after the removal, so the sign is -1 and the bits become 1101. Electrons of the other spin
    // are passed twice, so they cancel and need not be given.
    if (!(bits >> q & 1)) return 0;
    int sign = __builtin_popcount(bits & ((1u << q) - 1)) % 2 ? -1 : 1;
    // Orbital q is emptied before p is tested, so p == q passes the test and returns +1 with the
    // bits restored. When p is occupied the function returns 0 with q already removed, so the
    // caller must discard the bits.
    bits &= ~(1u << q);
    if (bits >> p & 1) return 0;
    if (__builtin_popcount(bits & ((1u << p) - 1)) % 2) sign = -sign;
    bits |= 1u << p;
    return sign;
}

struct Space {
    int ncore, nact, na, nb;
};

// Reference alpha (spin 0) or beta (spin 1) MO density over ncore + nact orbitals, packed.
std::vector<double> reference_density(const Space& s, const std::vector<double>& c, int spin) {
    // Each element is the sum over i and j of c[i] c[j] <i| a+_p a_q |j>. Only the numbering of
    // determinants comes from detval; signs and matrix elements are worked out by apply.
    std::vector<int32_t> t((s.nact + 1) * (s.nact + 1));
    binom6(t.data(), s.nact);
    const int ndet = int(c.size());
    std::vector<uint32_t> abits(ndet), bbits(ndet);
    std::vector<int32_t> sa(s.nact + 1), sb(s.nact + 1), oa(s.nact), ob(s.nact);
    for (int k = 1; k <= ndet; ++k) {
        detval(k, s.na, s.nb, s.nact, sa.data(), sb.data(), oa.data(), ob.data(), t.data());
        for (int o = 0; o < s.nact; ++o) abits[k - 1] |= uint32_t(oa[o]) << o, bbits[k - 1] |= uint32_t(ob[o]) << o;
    }
    const int no = s.ncore + s.nact;
    std::vector<double> d(no * (no + 1) / 2, 0.0);
    for (int i = 1; i <= s.ncore; ++i) d[i * (i + 1) / 2 - 1] = 1;
    for (int p = 0; p < s.nact; ++p)
        for (int q = 0; q <= p; ++q)
            for (int j = 0; j < ndet; ++j) {
                // Fresh copies for each j, because apply changes its argument; the other spin's
                // string stays as it was and must match too.
                uint32_t a = abits[j], b = bbits[j];
                const int sign = apply(spin == 0 ? a : b, p, q);
                if (sign == 0) continue;
                for (int i = 0; i < ndet; ++i)
                    if (abits[i] == a && bbits[i] == b) {
                        // Active orbitals follow the core ones in the packed lower triangle. With
                        // one core orbital, p = 1 and q = 0 give P = 3, Q = 2 and word 3 * 2 / 2 +
                        // 2 - 1 = 4.
                        const int P = s.ncore + p + 1, Q = s.ncore + q + 1;
                        d[P * (P - 1) / 2 + Q - 1] += sign * c[i] * c[j];
                    }
            }
    return d;
}

// This resets the whole of DETWFN, so roots, weights and state spins have to be set after the
// call.
void set_space(const Space& s, int nci) {
    DETWFN = Detwfn{};
    DETWFN.ncore = s.ncore;
    DETWFN.nact = s.nact;
    DETWFN.nalact = s.na;
    DETWFN.nbeact = s.nb;
    DETWFN.ndetsy = nci;
}

std::vector<double> identity(int n) {
    std::vector<double> v(n * n, 0.0);
    for (int i = 0; i < n; ++i) v[i * n + i] = 1;
    return v;
}

TEST(DetDensities, OneVectorAgainstSecondQuantisation) {
    const Space spaces[] = {{1, 4, 2, 2}, {0, 5, 3, 1}, {2, 3, 1, 1}};
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    for (const Space& s : spaces) {
        SCOPED_TRACE(testing::Message() << "core " << s.ncore << " active " << s.nact << " " << s.na << "a " << s.nb
                                        << "b");
        fresh_run();
        PSILVL.level = 1;
        // Binomials from the gamma function, rounded to the nearest integer, keep the vector
        // length independent of binom6; ch(5, 3) is 10.
        auto ch = [](int n, int k) {
            return int(std::tgamma(n + 1) / std::tgamma(k + 1) / std::tgamma(n - k + 1) + 0.5);
        };
        const int nci = ch(s.nact, s.na) * ch(s.nact, s.nb), no = s.ncore + s.nact;
        set_space(s, nci);
        INFOA.num = no;  // orbitals = basis functions, so the AO densities are the MO densities
        put(identity(no), 15);
        std::vector<double> c(nci);
        double norm = 0;
        for (double& x : c) x = u(rng), norm += x * x;
        for (double& x : c) x /= std::sqrt(norm);
        detspd(c.data(), 1, 2);
        // After detspd, record 16 holds the alpha density and record 20 the beta density.
        const auto da = get(no * (no + 1) / 2, 16), db = get(no * (no + 1) / 2, 20);
        const auto ra = reference_density(s, c, 0), rb = reference_density(s, c, 1);
        for (size_t k = 0; k < da.size(); ++k) {
            EXPECT_NEAR(da[k], ra[k], 1e-13) << "alpha word " << k;
            EXPECT_NEAR(db[k], rb[k], 1e-13) << "beta word " << k;
        }
    }
}

// The CI-vector file of two electrons in two active orbitals over one core orbital.
constexpr int kNum = 3, kL2 = 6;
const std::vector<double> kOrbitals = {0.9, 0.3, -0.1, -0.2, 0.8, 0.4, 0.1, -0.5, 0.7};  // column per orbital

void write_civectr(int nvec, int ndets, const std::vector<std::vector<double>>& vectors) {
    const int unit = CIFILS.nft12;
    seqopn(unit, "CIVECTR", "UNKNOWN", false, "UNFORMATTED");
    seqrew(unit);
    // The two 32-bit counts are packed into one 8-byte word because sqwrit is given doubles. Each
    // vector then follows as a record of its own, and the last rewind leaves the file at its
    // header.
    const int32_t head[2] = {nvec, ndets};
    double word;
    std::memcpy(&word, head, sizeof word);
    sqwrit(unit, &word, 1);
    for (const auto& v : vectors) sqwrit(unit, v.data(), int64_t(v.size()));
    seqrew(unit);
}

// AO density C D C^T of the packed 3 x 3 MO density d.
std::vector<double> to_ao(const double d[3][3]) {
    std::vector<double> out;
    for (int m = 0; m < kNum; ++m)
        for (int n = 0; n <= m; ++n) {
            // The input is the full square; only the result is packed, row by row over the lower
            // triangle, giving six words for three basis functions.
            double x = 0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) x += kOrbitals[i * kNum + m] * d[i][j] * kOrbitals[j * kNum + n];
            out.push_back(x);
        }
    return out;
}
// One core orbital, then the active 2 x 2 block; C(ia, ib) = c[2(ia-1) + ib-1].
void mo_densities(const std::vector<double>& c, double wa, double wb, double a[3][3], double b[3][3]) {
    // The alpha block sums over the beta string and the beta block over the alpha string. With one
    // electron of each spin no signs arise.
    const double alpha[2][2] = {{c[0] * c[0] + c[1] * c[1], c[0] * c[2] + c[1] * c[3]},
                                {c[0] * c[2] + c[1] * c[3], c[2] * c[2] + c[3] * c[3]}};
    const double beta[2][2] = {{c[0] * c[0] + c[2] * c[2], c[0] * c[1] + c[2] * c[3]},
                               {c[0] * c[1] + c[2] * c[3], c[1] * c[1] + c[3] * c[3]}};
    // Contributions are added, so the caller starts from zeroed arrays and calls once per state.
    // The core orbital takes the state weight, and weights 0.25 and 0.75 bring it to 1.
    a[0][0] += wa, b[0][0] += wb;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) a[i + 1][j + 1] += wa * alpha[i][j], b[i + 1][j + 1] += wb * beta[i][j];
}

// The orbitals go to record 325 at level 0 and to record 15 otherwise. Tests change DETWFN only
// after this call, since set_space clears it.
void two_in_two(const char* scftyp, int level) {
    fresh_run();
    WFNOPT.scftyp = Word8(scftyp);
    PSILVL.level = level;
    INFOA.num = kNum;
    INFOA.mul = 1;
    set_space({1, 2, 1, 1}, 4);
    put(kOrbitals, level == 0 ? 325 : 15);
    put(std::vector<double>(kL2, 0.25), 16);  // a total density that detspm replaces
}

// The second vector tells the spins apart: its first active diagonal is 0.04 + 0.36 = 0.40 for
// alpha and 0.04 + 0.49 = 0.53 for beta. Its squares add up to 0.98, and the expected density is
// not rescaled.
const std::vector<std::vector<double>> kVectors = {{0.9, 0.3, 0.3, -0.1}, {0.2, -0.6, 0.7, 0.3}, {0.5, 0.5, -0.5, 0.5}};

void expect_records(const std::vector<double>& a16, const std::vector<double>& a20) {
    const auto r16 = get(kL2, 16), r20 = get(kL2, 20);
    for (int k = 0; k < kL2; ++k) {
        EXPECT_NEAR(r16[k], a16[k], 1e-14) << "record 16 word " << k;
        EXPECT_NEAR(r20[k], a20[k], 1e-14) << "record 20 word " << k;
    }
}

TEST(DetDensities, CiRootFromTheVectorFile) {
    two_in_two("RHF", 1);
    DETWFN.iroot = 2;
    write_civectr(3, 4, kVectors);
    int32_t sw = 1;
    detspm(sw);
    EXPECT_EQ(sw, 1);
    double a[3][3] = {}, b[3][3] = {};
    mo_densities(kVectors[1], 1, 1, a, b);
    const auto ao_a = to_ao(a), ao_b = to_ao(b);
    expect_records(ao_a, ao_b);
    // detrst puts the total density back into record 16 by adding beta to alpha, and leaves beta
    // in record 20.
    detrst();
    std::vector<double> sum(kL2);
    for (int k = 0; k < kL2; ++k) sum[k] = ao_a[k] + ao_b[k];
    expect_records(sum, ao_b);
}

TEST(DetDensities, McscfAverageOfStatesOfTheTargetSpin) {
    two_in_two("MCSCF", 0);
    DETWFN.pures = 1;
    DETWFN.stspin = {0, 0.0, 1.0, 0.05};  // root 2 is a triplet: not counted; root 3 is state 2
    // Weights are indexed by counted state, from 1, not by root: root 1 takes 0.25 and root 3
    // takes 0.75. Entry 0 is padding.
    DETWFN.wstate = {0, 0.25, 0.75};
    write_civectr(3, 4, kVectors);
    int32_t sw = 1;
    detspm(sw);
    EXPECT_EQ(sw, 1);
    double a[3][3] = {}, b[3][3] = {};
    mo_densities(kVectors[0], 0.25, 0.25, a, b);
    mo_densities(kVectors[2], 0.75, 0.75, a, b);
    expect_records(to_ao(a), to_ao(b));
}

TEST(DetDensities, LargeActiveSpaceOrMissingRootKeepsTheTotalDensity) {
    two_in_two("RHF", 1);
    DETWFN.nact = 10;
    int32_t sw = 1;
    detspm(sw);
    // A switch of 0 reports that no spin densities were made; the 0.25 filling of record 16 must
    // then survive untouched.
    EXPECT_EQ(sw, 0);
    EXPECT_EQ(get(kL2, 16), std::vector<double>(kL2, 0.25));

    // The set-up is repeated so that the ten active orbitals do not carry over into the
    // missing-root case.
    two_in_two("RHF", 1);
    DETWFN.iroot = 4;  // the file holds three vectors
    write_civectr(3, 4, kVectors);
    sw = 1;
    detspm(sw);
    EXPECT_EQ(sw, 0);
    EXPECT_EQ(get(kL2, 16), std::vector<double>(kL2, 0.25));
}

void mismatched_file() {
    two_in_two("RHF", 1);
    DETWFN.ndetsy = 5;
    write_civectr(1, 4, {kVectors[0]});
    // The death test matches its message against stderr, so output unit 6 is sent there.
    set_unit_stream(6, stderr);
    int32_t sw = 1;
    detspm(sw);
    // Reached only if detspm returns; status 0 then fails the expectation.
    std::exit(0);
}

TEST(DetDensitiesDeathTest, DeterminantCountOfTheFileMustMatch) {
    // An exit status keeps the low eight bits, so 911 arrives as 143.
    EXPECT_EXIT(mismatched_file(), ::testing::ExitedWithCode(911 & 255), "NDETS.NE.NCI IN -DETSPM-");
}

}  // namespace
