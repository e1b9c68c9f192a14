// The MC-QDPT integral transformation: the pair tables, the core Hamiltonian over the orbitals,
// and the class files MCQD57-59 against a direct four-index transformation of a small synthetic
// AO integral list (written as the integral code writes it: unique labels, scaled values),
// through the sort or straight from the AO file, in several passes, with small blocks, with a
// threshold and with symmetry labels; the plan's messages and its stops.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "integrals/integrals.h"
#include "mrpt/mcqdpt.h"
#include "mrpt/mcqdpt_internal.h"
#include "mrpt/mqtrf_internal.h"

namespace korvid {
namespace {

// Five orbital limits are checked against counts worked out by hand. With 3 internal and 5
// transformed orbitals, class 1 holds 3*4/2 = 6 pairs, class 2 adds 2*3 = 6 (las2 = 12) and class
// 3 adds 2*3/2 = 3 (las3 = 15).
TEST(McqdptPairs, ClassesAndLimits) {
    struct Case {
        // iswtch = -1 ends the produced pairs at las2 and jlast at nmoint; 0 extends them to las3
        // and nmotrf. When nmotrf equals nmoint, classes 2 and 3 are empty and both settings give
        // the same limits.
        int nmoint, nmo, nmotrf, iswtch;
        int64_t las1, las2, las3, ijlast;
        int jlast;
    };
    const std::vector<Case> cases = {
        {3, 5, 5, -1, 6, 12, 15, 12, 3},  // classes 1 and 2 produced
        {3, 5, 5, 0, 6, 12, 15, 15, 5},   // every pair
        {3, 5, 3, -1, 6, 6, 6, 6, 3},     // occupied orbitals only
        {3, 5, 3, 0, 6, 6, 6, 6, 3},      // whatever iswtch is
        {1, 1, 1, -1, 1, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        const MqPairs t = mq_pairs(4, c.nmoint, c.nmo, c.nmotrf, c.iswtch);
        SCOPED_TRACE(testing::Message() << c.nmoint << " " << c.nmo << " " << c.nmotrf << " " << c.iswtch);
        // The AO pair count depends on the four functions alone, 4*5/2 = 10, so it is the same for
        // all cases.
        EXPECT_EQ(t.ngoij, 10);
        EXPECT_EQ(t.las1, c.las1);
        EXPECT_EQ(t.las2, c.las2);
        EXPECT_EQ(t.las3, c.las3);
        EXPECT_EQ(t.ijlast, c.ijlast);
        EXPECT_EQ(t.jlast, c.jlast);
        EXPECT_EQ(t.ini2, t.las1 + 1);
        EXPECT_EQ(t.ini3, t.las2 + 1);
        // Every pair number names its own pair, and the pairs are numbered without gaps.
        std::vector<int> seen(size_t(t.las3) + 1, 0);
        for (int i = 1; i <= c.nmotrf; ++i)
            for (int j = 1; j <= i; ++j) {
                // The smaller index goes first in mo(j, i), while imopri holds the larger orbital
                // and imoprj the smaller. Pair numbers start at 1 but both arrays are indexed from
                // 0, hence p - 1.
                const int p = t.mo(j, i);
                ASSERT_GE(p, 1);
                ASSERT_LE(p, t.las3);
                ++seen[size_t(p)];
                EXPECT_EQ(t.imopri[size_t(p - 1)], i);
                EXPECT_EQ(t.imoprj[size_t(p - 1)], j);
                // Since j <= i, an internal i makes both orbitals internal. Otherwise j alone
                // separates a mixed pair (class 2) from an external one (class 3).
                const int cls = i <= c.nmoint ? 1 : (j <= c.nmoint ? 2 : 3);
                EXPECT_TRUE((cls == 1 && p <= t.las1) || (cls == 2 && p > t.las1 && p <= t.las2) ||
                            (cls == 3 && p > t.las2));
            }
        for (int64_t p = 1; p <= t.las3; ++p) EXPECT_EQ(seen[size_t(p)], 1) << p;
    }
    const MqPairs t = mq_pairs(4, 2, 4, 4, -1);
    // AO pairs are numbered triangularly, i*(i-1)/2 + j with j <= i, so functions 2 and 3 give 3 +
    // 2 = 5 and the last pair, 4 and 4, gives 6 + 4 = 10.
    EXPECT_EQ(t.ao(1, 1), 1);
    EXPECT_EQ(t.ao(2, 3), 5);
    EXPECT_EQ(t.ao(4, 4), 10);
    EXPECT_EQ(t.mo(2, 4), 3 + 2 * 1 + 2);  // external 2, internal 2
}

TEST(McqdptPairs, CoreHamiltonianOverOrbitals) {
    const int ngo = 4, nmo = 3;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> a(ngo * ngo), c(ngo * nmo), amo(nmo * nmo);
    for (int i = 0; i < ngo; ++i)
        for (int j = 0; j <= i; ++j) a[i + ngo * j] = a[j + ngo * i] = u(rng);
    for (double& x : c) x = u(rng);
    // A full symmetric copy is kept for the reference sum, because a is about to lose its upper
    // triangle and mqhtrn changes its diagonal.
    std::vector<double> a0 = a;
    // The upper triangle is not read.
    for (int i = 0; i < ngo; ++i)
        for (int j = i + 1; j < ngo; ++j) a[i + ngo * j] = 99;
    // The matrices are column-major: a is ngo x ngo, c is ngo x nmo and the result is nmo x nmo.
    mqhtrn(6, 0, ngo, nmo, c.data(), a.data(), amo.data());
    for (int p = 0; p < nmo; ++p)
        for (int q = 0; q < nmo; ++q) {
            double ref = 0;
            for (int m = 0; m < ngo; ++m)
                for (int n = 0; n < ngo; ++n) ref += c[m + ngo * p] * a0[m + ngo * n] * c[n + ngo * q];
            EXPECT_NEAR(amo[p + nmo * q], ref, 1e-13);
        }
    // mqhtrn hands a back with its diagonal halved. A caller that needs the matrix afterwards must
    // keep its own copy or restore the diagonal.
    for (int k = 0; k < ngo; ++k) EXPECT_DOUBLE_EQ(a[k * (ngo + 1)], 0.5 * a0[k * (ngo + 1)]);
}

// A synthetic molecule: ngo functions, two representations (functions 1..na of the first), AO
// integrals with the permutational symmetry and zero where the representations forbid them,
// orbitals that do not mix the representations.
struct Model {
    // Functions 1 to 4 belong to the first representation and 5 and 6 to the second. Orbitals 1 to
    // 3 are internal and 4 and 5 external, so both the internal and the external set hold both
    // representations.
    int ngo = 6, na = 4, nmoint = 3, nmo = 5;
    std::vector<double> eri;  // ngo^4, plain
    std::vector<double> c;    // ngo x nmo
    std::vector<double> hao;  // packed
    std::vector<int32_t> isym;
    int rep(int mu) const { return mu < na ? 0 : 1; }
    // Indices are 0-based here with l running fastest, unlike mo() and the file labels, which
    // count from 1.
    double& at(int i, int j, int k, int l) { return eri[((size_t(i) * ngo + j) * ngo + k) * ngo + l]; }
    Model() {
        // The fixed seed makes each Model identical, so separate cases and tests work on the same
        // integrals and orbitals.
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> u(-1, 1);
        eri.assign(size_t(ngo) * ngo * ngo * ngo, 0.0);
        for (int i = 0; i < ngo; ++i)
            for (int j = 0; j <= i; ++j)
                for (int k = 0; k <= i; ++k)
                    for (int l = 0; l <= (k == i ? j : k); ++l) {
                        // An integral survives only if its representation labels XOR to zero:
                        // labels 0,0,1,1 are kept, while 0,0,0,1 is left at the zero set above.
                        if ((rep(i) ^ rep(j) ^ rep(k) ^ rep(l)) != 0) continue;
                        // A few integrals tiny enough to fall under a threshold.
                        const double x = (i + j + k + l) % 7 == 3 ? 1e-9 * u(rng) : u(rng);
                        // One value goes to all eight index orders, since mo() sums over the whole
                        // array and does not apply permutational symmetry itself.
                        for (auto [p, q] : {std::pair{i, j}, {j, i}})
                            for (auto [r, s] : {std::pair{k, l}, {l, k}}) at(p, q, r, s) = at(r, s, p, q) = x;
                    }
        // Orbitals 1, 2, 4 of the first representation, 3 and 5 of the second.
        const std::vector<int> orep = {0, 0, 1, 0, 1};
        c.assign(size_t(ngo) * nmo, 0.0);
        for (int p = 0; p < nmo; ++p) {
            // Symmetry labels are passed on counting from 1, so anything that multiplies them by
            // XOR must subtract 1 first, as the check in the class file test does.
            isym.push_back(orep[size_t(p)] + 1);
            for (int mu = 0; mu < ngo; ++mu)
                if (rep(mu) == orep[size_t(p)]) c[mu + size_t(ngo) * p] = u(rng);
        }
        // The packed order is the lower triangle row by row, element (i, j) at i*(i+1)/2 + j;
        // mqtrsq later unfolds it to a square.
        for (int i = 0; i < ngo; ++i)
            for (int j = 0; j <= i; ++j) hao.push_back(rep(i) == rep(j) ? u(rng) : 0.0);
    }
    // The reference is the plain sum over all 6^4 = 1296 AO quadruples. It shares no pair
    // numbering, scaling or screening with the code under test, so an error there cannot cancel
    // out.
    double mo(int p, int q, int r, int s) const {  // 1-based orbitals
        double v = 0;
        for (int i = 0; i < ngo; ++i)
            for (int j = 0; j < ngo; ++j)
                for (int k = 0; k < ngo; ++k)
                    for (int l = 0; l < ngo; ++l)
                        v += c[i + size_t(ngo) * (p - 1)] * c[j + size_t(ngo) * (q - 1)] *
                             c[k + size_t(ngo) * (r - 1)] * c[l + size_t(ngo) * (s - 1)] *
                             eri[((size_t(i) * ngo + j) * ngo + k) * ngo + l];
        return v;
    }
    // The AO file: i >= j, k >= l, ij >= kl, values scaled as the integral code stores them.
    void write_ao_file(int unit, int nintmx) {
        std::vector<double> buf(static_cast<size_t>(nintmx));
        std::vector<int32_t> ix(static_cast<size_t>(nintmx));
        int32_t n = 0;
        for (int i = 1; i <= ngo; ++i)
            for (int j = 1; j <= i; ++j)
                for (int k = 1; k <= i; ++k)
                    for (int l = 1; l <= (k == i ? j : k); ++l) {
                        double x = at(i - 1, j - 1, k - 1, l - 1);
                        // Integrals forbidden by symmetry are exactly zero and get no label, so a
                        // reader of the file must treat an absent label as zero.
                        if (x == 0.0) continue;
                        // The halvings compensate for equal labels. A reader can add the stored
                        // value at all eight index orders without testing for coincidences: (1 1|1
                        // 1) is stored as x/8 and hit eight times, (2 1|2 1) as x/2 with each of
                        // its four places hit twice.
                        if (i == j) x *= 0.5;
                        if (k == l) x *= 0.5;
                        if (i == k && j == l) x *= 0.5;
                        // The full buffer is flushed only when another integral arrives, so the
                        // last record written after the loops still holds at least one integral.
                        if (n == nintmx) {
                            pwrit(unit, buf.data(), ix.data(), n, nintmx);
                            n = 0;
                        }
                        buf[size_t(n)] = x;
                        pack_label(ix.data(), n, 1, i, j, k, l);
                        ++n;
                    }
        // The negative count marks the last record. Without the rewind after it, the
        // transformation would start reading at the end of the file.
        pwrit(unit, buf.data(), ix.data(), -n, nintmx);
        seqrew(unit);
    }
};

class Transform : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        // The names passed to seqopn are those of these environment variables, which must
        // therefore be set before the units are opened.
        for (const char* name : {"AOINTS", "MCQD55", "MCQD56", "MCQD57", "MCQD58", "MCQD59"})
            setenv(name, (dir_ + "/" + name).c_str(), 1);
        seqopn(8, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
        // Unit 56 is not opened here, so TearDown does not close it either and removes its file by
        // path.
        for (int u = 55; u <= 59; ++u)
            if (u != 56) seqopn(u, "MCQD" + std::to_string(u), "UNKNOWN", false, "UNFORMATTED");
        // Size 1 goes with label buffers of one 32-bit word per integral, as write_ao_file
        // allocates them.
        PCKLAB.labsiz = 1;
        out_ = std::tmpfile();
        set_unit_stream(6, out_);
        pool(200000);
    }
    void TearDown() override {
        seqclo(8, "DELETE");
        for (int u = 55; u <= 59; ++u)
            if (u != 56) seqclo(u, "DELETE");
        std::remove((dir_ + "/MCQD56").c_str());
        int64_t used = 0;
        bigfm(used);
    }
    // Replaces the current pool by one of the given number of words. SetUp has already made a
    // large one, and tests call this again to force several passes.
    void pool(int64_t words) {
        int64_t used = 0;
        bigfm(used);
        setfm(words);
    }
    // Returns everything printed since SetUp, not just the latest output, so a test that wants one
    // call's lines has to cut off the earlier text. Reading up to the end of the file leaves the
    // stream positioned for further output to be appended.
    std::string printed() {
        std::fflush(out_);
        std::rewind(out_);
        std::string s;
        char b[512];
        while (std::fgets(b, sizeof b, out_)) s += b;
        return s;
    }
    MqTrfInput input(const Model& m, int nmotrf) const {
        MqTrfInput in;
        // The record length of 7 must agree with the nintmx given to write_ao_file; the fields not
        // set here keep their defaults.
        in.ngo = m.ngo, in.nmoint = m.nmoint, in.nmo = m.nmo, in.nmotrf = nmotrf, in.nintmx = 7;
        return in;
    }
    testing_util::ScratchDir scratch_{"mqtrf"};
    std::string dir_;
    std::FILE* out_ = nullptr;
};

// Every integral of the three files, keyed by (i, j, k, l), with the block structure checked.
using Key = std::tuple<int, int, int, int>;
// Pairs must appear in the order first to last with none missing, even one without integrals. Flag
// 10 says that more blocks of the same pair follow, 1 closes a pair and 0 closes the last pair of
// the file.
std::map<Key, double> read_class(int unit, int maxeri, int64_t first, int64_t last, const MqPairs& t) {
    std::map<Key, double> got;
    const std::vector<MqIntBlock> blocks = mq_read_int_file(unit, maxeri);
    int64_t expect = first;
    for (size_t b = 0; b < blocks.size(); ++b) {
        const MqIntBlock& k = blocks[b];
        EXPECT_EQ(t.mo(k.j, k.i), expect);
        EXPECT_LE(int(k.v.size()), maxeri);
        // Only a full block may announce a continuation. With maxeri 2, five integrals of a pair
        // come as 2, 2 and 1 with flags 10, 10 and 1.
        if (k.flag == 10) {
            EXPECT_EQ(int(k.v.size()), maxeri);
        } else {
            EXPECT_EQ(k.flag, expect == last ? 0 : 1) << k.i << " " << k.j;
        }
        for (size_t e = 0; e < k.v.size(); ++e) {
            // The kl labels lie two per value, k then l. A failed insertion means that the same
            // integral was written twice.
            const bool fresh = got.emplace(Key{k.i, k.j, k.kl[2 * e], k.kl[2 * e + 1]}, k.v[e]).second;
            EXPECT_TRUE(fresh);
        }
        if (k.flag != 10) ++expect;
    }
    EXPECT_EQ(expect, last + 1);  // every pair of the range has its last block
    return got;
}

TEST_F(Transform, ClassFilesMatchTheDirectTransformation) {
    struct Case {
        const char* name;
        bool doord0;
        int maxeri;
        double threri;
        int64_t pool;  // words
    };
    // Each case changes one route through the transformation: the sort or the direct read, the
    // block length, the threshold, or the memory that sets the number of passes. The expected
    // integrals stay the same.
    const std::vector<Case> cases = {
        {"sorted", true, 4096, 0.0, 200000},    {"unsorted", false, 4096, 0.0, 200000},
        {"small blocks", true, 2, 0.0, 200000}, {"threshold", true, 4096, 1e-6, 200000},
        {"passes", false, 3, 0.0, 260},  // four columns of 21 words at a time
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        Model m;
        m.write_ao_file(8, 7);
        pool(cs.pool);
        MqTrfInput in = input(m, m.nmo);
        in.doord0 = cs.doord0, in.maxeri = cs.maxeri, in.threri = cs.threri;
        std::vector<double> hmo(size_t(m.nmo) * m.nmo);
        int oerflg = 0;
        const MqPairs t = mq_transform(in, m.c.data(), m.hao.data(), m.isym.data(), hmo.data(), oerflg);
        // A sorted run reports 1, meaning that MCQD55 can be reused by a later call; the direct
        // route leaves the flag at 0.
        EXPECT_EQ(oerflg, cs.doord0 ? 1 : 0);
        // Unit 57 holds internal pairs ij with internal kl. Units 58 and 59 both run over the
        // mixed pairs 7 to 12, the first with internal kl and the second with mixed kl.
        std::map<Key, double> c1 = read_class(57, cs.maxeri, 1, t.las1, t);
        std::map<Key, double> c2 = read_class(58, cs.maxeri, t.ini2, t.las2, t);
        std::map<Key, double> c3 = read_class(59, cs.maxeri, t.ini2, t.las2, t);
        const int ni = m.nmoint;
        auto check = [&](std::map<Key, double>& got, int i, int j, int k, int l) {
            const double ref = m.mo(i, j, k, l);
            const bool allowed =
                ((m.isym[i - 1] - 1) ^ (m.isym[j - 1] - 1) ^ (m.isym[k - 1] - 1) ^ (m.isym[l - 1] - 1)) == 0;
            auto it = got.find(Key{i, j, k, l});
            // A forbidden or negligible integral may be absent, but if it was written it must be
            // small. The 1e-14 floor keeps rounding noise from being demanded when the threshold
            // is zero.
            if (!allowed || std::abs(ref) < std::max(cs.threri, 1e-14)) {
                if (it != got.end()) {
                    EXPECT_LT(std::abs(it->second), std::max(cs.threri, 1e-14) * 10);
                }
            } else {
                ASSERT_NE(it, got.end()) << i << j << k << l;
                // Integrals dropped under the threshold before the last step move the others a little.
                EXPECT_NEAR(it->second, ref, cs.threri > 0 ? 1e-8 : 1e-12) << i << j << k << l;
            }
            // Each integral is removed once checked, so whatever remains in the maps at the end is
            // an entry outside the expected index ranges.
            if (it != got.end()) got.erase(it);
        };
        // kl runs over all internal pairs for each ij, not just up to ij, so both (2 1|1 1) and (1
        // 1|2 1) must be in the file: 6*6 = 36 combinations before symmetry.
        for (int i = 1; i <= ni; ++i)
            for (int j = 1; j <= i; ++j)
                for (int k = 1; k <= ni; ++k)
                    for (int l = 1; l <= k; ++l) check(c1, i, j, k, l);
        for (int i = ni + 1; i <= m.nmo; ++i)
            for (int j = 1; j <= ni; ++j) {
                for (int k = 1; k <= ni; ++k)
                    for (int l = 1; l <= k; ++l) check(c2, i, j, k, l);
                for (int k = ni + 1; k <= m.nmo; ++k)
                    for (int l = 1; l <= ni; ++l) check(c3, i, j, k, l);
            }
        EXPECT_TRUE(c1.empty() && c2.empty() && c3.empty());  // nothing else was written
        // The core Hamiltonian over all orbitals.
        std::vector<double> sq(size_t(m.ngo) * m.ngo);
        mqtrsq(m.hao.data(), sq.data(), m.ngo);
        for (int p = 0; p < m.nmo; ++p)
            for (int q = 0; q < m.nmo; ++q) {
                double ref = 0;
                for (int a = 0; a < m.ngo; ++a)
                    for (int b = 0; b < m.ngo; ++b)
                        ref += m.c[a + size_t(m.ngo) * p] * sq[a + size_t(m.ngo) * b] * m.c[b + size_t(m.ngo) * q];
                EXPECT_NEAR(hmo[p + size_t(m.nmo) * q], ref, 1e-12);
            }
    }
}

TEST_F(Transform, SmallBlocksCarryFlagTen) {
    Model m;
    m.write_ao_file(8, 7);
    MqTrfInput in = input(m, m.nmo);
    // Pair (1 1) alone has the four symmetry-allowed partners 11, 21, 22 and 33, so blocks of two
    // cannot hold it without a continuation.
    in.maxeri = 2;
    std::vector<double> hmo(size_t(m.nmo) * m.nmo);
    int oerflg = 0;
    mq_transform(in, m.c.data(), m.hao.data(), m.isym.data(), hmo.data(), oerflg);
    const std::vector<MqIntBlock> b = mq_read_int_file(57, 2);
    int tens = 0;
    for (const MqIntBlock& k : b) tens += k.flag == 10;
    EXPECT_GT(tens, 0);
    EXPECT_EQ(b.back().flag, 0);
}

TEST_F(Transform, OccupiedOnlyThenSecondCallReadsTheSortedFile) {
    Model m;
    m.write_ao_file(8, 7);
    // Transforming just the three internal orbitals leaves classes 2 and 3 empty, so production
    // ends at las1 = 6.
    MqTrfInput in = input(m, m.nmoint);
    std::vector<double> hmo(size_t(m.nmo) * m.nmo);
    int oerflg = 0;
    MqPairs t = mq_transform(in, m.c.data(), m.hao.data(), m.isym.data(), hmo.data(), oerflg);
    EXPECT_EQ(t.ijlast, t.las1);
    std::map<Key, double> c1 = read_class(57, in.maxeri, 1, t.las1, t);
    EXPECT_NEAR(c1.at(Key{2, 1, 2, 1}), m.mo(2, 1, 2, 1), 1e-12);
    EXPECT_TRUE(mq_read_int_file(58, 10).empty());  // only the end header
    EXPECT_TRUE(mq_read_int_file(59, 10).empty());
    ASSERT_EQ(oerflg, 1);
    // The second call takes MCQD55, even with the AO file emptied, and prints no sort lines.
    seqclo(8, "DELETE");
    seqopn(8, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
    const std::string before = printed();
    // oerflg is still 1 from the first call and goes in as input; that is what sends this call to
    // the sorted file, now for all five orbitals.
    t = mq_transform(input(m, m.nmo), m.c.data(), m.hao.data(), m.isym.data(), hmo.data(), oerflg);
    // printed() returns the whole output again, so the text of the first call, which does contain
    // sort lines, is cut off the front.
    const std::string second = printed().substr(before.size());
    EXPECT_EQ(second.find("SORTING"), std::string::npos);
    EXPECT_EQ(second.find("NO. DISK READS FOR SUB.MQORD1"), std::string::npos);
    std::map<Key, double> c3 = read_class(59, in.maxeri, t.ini2, t.las2, t);
    // Both integrals are allowed by symmetry: 4, 1 and 2 share a representation, and in (5 3|4 1)
    // the pairs 5, 3 and 4, 1 each stay within one. A missing key makes at() throw.
    EXPECT_NEAR(c3.at(Key{4, 1, 4, 2}), m.mo(4, 1, 4, 2), 1e-12);
    EXPECT_NEAR(c3.at(Key{5, 3, 4, 1}), m.mo(5, 3, 4, 1), 1e-12);
}

TEST_F(Transform, PlanMessagesAndCheckRun) {
    Model m;
    m.write_ao_file(8, 7);
    MqTrfInput in = input(m, m.nmo);
    in.check = true;
    // The fill value of 5 shows that a check run really writes zeros to the matrix instead of
    // leaving it untouched.
    std::vector<double> hmo(size_t(m.nmo) * m.nmo, 5.0);
    int oerflg = 0;
    mq_transform(in, m.c.data(), m.hao.data(), m.isym.data(), hmo.data(), oerflg);
    EXPECT_EQ(oerflg, 1);
    for (double x : hmo) EXPECT_EQ(x, 0.0);
    const std::string s = printed();
    for (const char* line :
         {" SORTING DUPLICATED AO INTEGRAL LIST\n", " AO INTEGRAL FILE  8 READ     0 TIMES, SORTING TIME=",
          " MAXIMUM MEMPXJ THAT CAN BE USED IN THE INTEGRAL TRANSFORMATION IS     1 MWORDS\n",
          "    THE MEMPXJ THAT WILL BE USED IN THE INTEGRAL TRANSFORMATION IS     0 MWORDS\n",
          " SMALLER AMOUNTS OF PXJ MEMORY RUN WITH INCREASED I/O\n", " NO. DISK READS FOR SUB.MQORD2 =         1\n",
          " TIME FOR FIRST TWO INDEX TRANSFORM=", " TIME FOR  LAST TWO INDEX TRANSFORM="})
        EXPECT_NE(s.find(line), std::string::npos) << line;
    // Nothing was written to the class files.
    seqrew(57);
    int32_t h[4];
    int64_t len = 4;
    (void)len;
    // Even a 16-byte header cannot be read, so a check run differs from a run with an empty class,
    // which still writes its end header.
    EXPECT_FALSE(sqread_parts(57, {{h, 16}}));
}

using TransformDeathTest = Transform;

TEST_F(TransformDeathTest, TooManyPassesStop) {
    // 21 AO pairs and one column free: the first half reads the AO file 21 times. The pool holds
    // CT (36 words), the first half's buffers and vectors (128) and one column (21) beyond them,
    // and the second half's (134) with one column.
    struct Case {
        // The limit is inclusive: 21 reads pass with mxtrfr = 21 and stop with 20.
        int mxtrfr;
        const char* printed;
    };
    for (const Case& c : {Case{21, "NO. DISK READS FOR SUB.MQORD1 =        21"},
                          Case{20, "EXCESSIVE DISK I/O\n NREAD =        21 IS GREATER THAN MXTRFR =        20"}}) {
        SCOPED_TRACE(c.mxtrfr);
        const bool stops = c.mxtrfr < 21;
        // The body runs in a child process, which builds its own model and pool.
        auto run = [&] {
            Model m;
            m.write_ao_file(8, 7);
            MqTrfInput in = input(m, m.nmo);
            in.doord0 = false, in.mxtrfr = c.mxtrfr, in.maxeri = 2;
            pool(36 + 134 + 21);
            std::vector<double> hmo(size_t(m.nmo) * m.nmo);
            int oerflg = 0;
            // EXPECT_EXIT matches its pattern against stderr alone, so unit 6 has to be moved
            // there from the temporary file.
            set_unit_stream(6, stderr);
            mq_transform(in, m.c.data(), m.hao.data(), m.isym.data(), hmo.data(), oerflg);
            std::fflush(stderr);
            // Reaching this line means that the transformation returned, and status 0 reports it.
            // _Exit also skips destructors, so the child does not clean up the scratch directory
            // that the parent still uses.
            std::_Exit(0);
        };
        if (stops) {
            // Any ending other than a normal exit with status 0 counts as a stop, be it a signal
            // or an error status, so the test does not depend on how the program ends.
            EXPECT_EXIT(
                run(), [](int st) { return !(WIFEXITED(st) && WEXITSTATUS(st) == 0); }, c.printed);
        } else {
            EXPECT_EXIT(run(), testing::ExitedWithCode(0), c.printed);
        }
    }
}

}  // namespace
}  // namespace korvid
