// The perturbation stages of MC-QDPT: the reduction of the PT coupling-constant file to the
// configurations that reach the target CSFs, the shifted energy denominators with their intruder
// guard, and the diagonalisation of the effective Hamiltonian.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/records/mq2par.h"
#include "core/run.h"
#include "core/records/mp2par.h"
#include "core/tests/scratch_dir.h"
#include "mrpt/mcqdpt_internal.h"
#include "mrpt/mqpt.h"

namespace korvid {
namespace {

class PtFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        for (int u : {52, 53, 54}) {
            const std::string env = "MQPTTEST" + std::to_string(u);
            setenv(env.c_str(), (dir_ + "/f" + std::to_string(u)).c_str(), 1);
            seqopn(u, env, "UNKNOWN", false, "UNFORMATTED");
        }
        quiet_ = std::tmpfile();
        set_unit_stream(6, quiet_);
    }
    void TearDown() override {
        set_unit_stream(6, stdout);
        std::fclose(quiet_);
        for (int u : {52, 53, 54}) {
            seqclo(u, "DELETE");
            unsetenv(("MQPTTEST" + std::to_string(u)).c_str());
        }
    }
    testing_util::ScratchDir scratch_{"mqpt"};
    std::string dir_;
    std::FILE* quiet_ = nullptr;
};

MqCsfSpace space(int mult, int nelact, int nact, int ndoub) {
    return mq_csf_space(6, 0, mult, nelact + 2 * ndoub, ndoub + nact, 200, ndoub, false);
}

struct Block {
    int32_t flag, a, c, n;
    std::vector<int32_t> labels;
    std::vector<double> values;
};

std::vector<Block> read_all(int unit) {
    std::vector<Block> out;
    seqrew(unit);
    for (;;) {
        int32_t head[4];
        if (!sqread_parts(unit, {{head, 16}})) break;
        Block b{head[0], head[1], head[2], head[3], std::vector<int32_t>(3 * size_t(head[3]) + 1),
                std::vector<double>(size_t(head[3]) + 1)};
        mqgenr(unit, 3 * b.n, b.n, b.labels.data(), b.values.data());
        b.labels.resize(3 * size_t(b.n));
        b.values.resize(size_t(b.n));
        out.push_back(b);
    }
    return out;
}

// The configuration whose active occupations are occ (IOCC holds occupation + 1).
int config_of(const MqCsfSpace& s, const std::vector<int>& occ) {
    for (int c = 1; c <= s.nocf; ++c) {
        bool same = true;
        for (int k = 0; k < s.nmoact; ++k) same = same && s.iocc[size_t(s.nmoact + 1) * (c - 1) + k] == occ[size_t(k)] + 1;
        if (same) return c;
    }
    return 0;
}

std::vector<int32_t> flags_of_config(const MqCsfSpace& s, int c) {
    std::vector<int32_t> f(size_t(s.ncsf), 0);
    for (int i = s.nsnsf[size_t(c - 1)] + 1; i <= s.nsnsf[size_t(c)]; ++i) f[size_t(i - 1)] = 1;
    return f;
}

// The output holds the blocks of the marked configurations in input order, unchanged but for
// the flags, which again describe the groups: 100 continues a configuration, the last block is
// 0, and a group ends with 1 where the next kept block belongs to another orbital.
void expect_valid_reduction(const std::vector<Block>& in, const std::vector<Block>& out,
                            const std::vector<int32_t>& marks, const Mqftb2& counts) {
    std::vector<Block> kept;
    for (const Block& b : in)
        if (marks[size_t(b.c)] != 0) kept.push_back(b);
    ASSERT_EQ(out.size(), kept.size());
    int64_t entries = 0, groups = 0;
    for (size_t k = 0; k < out.size(); ++k) {
        EXPECT_EQ(out[k].a, kept[k].a);
        EXPECT_EQ(out[k].c, kept[k].c);
        EXPECT_EQ(out[k].labels, kept[k].labels);
        EXPECT_EQ(out[k].values, kept[k].values);
        int32_t want = 10;
        if (kept[k].flag == 100)
            want = 100;
        else if (k + 1 == out.size())
            want = 0;
        else if (kept[k + 1].a != kept[k].a)
            want = 1;
        EXPECT_EQ(out[k].flag, want) << "block " << k;
        entries += out[k].n;
        groups += out[k].flag != 100;
    }
    EXPECT_EQ(counts.nwftb, int64_t(out.size()));
    EXPECT_EQ(counts.nwftbp, entries);
    EXPECT_EQ(counts.nwftbg, groups);
}

TEST_F(PtFiles, TwoElectronSingletKeepsTheReachableConfigurations) {
    const MqCsfSpace s = space(1, 2, 2, 3);
    const int c20 = config_of(s, {2, 0}), c11 = config_of(s, {1, 1}), c02 = config_of(s, {0, 2});
    ASSERT_TRUE(c20 && c11 && c02);
    mqptg1(6, 0, 52, 3, 8, s);
    const std::vector<int32_t> csfsym = flags_of_config(s, c20);
    const std::vector<int32_t> m1 = mqocf1(6, 0, 52, 53, 3, s, csfsym);
    EXPECT_EQ(m1[size_t(c20)], 1);
    EXPECT_EQ(m1[size_t(c11)], 1);
    EXPECT_EQ(m1[size_t(c02)], 0);  // two electrons moved
    const std::vector<int32_t> m2 = mqocf2(6, 0, 53, 54, 3, s, csfsym);
    EXPECT_EQ(m2[size_t(c20)], 1);
    EXPECT_EQ(m2[size_t(c11)], 0);
    EXPECT_EQ(m2[size_t(c02)], 0);
    const std::vector<Block> full = read_all(52), one = read_all(53), two = read_all(54);
    expect_valid_reduction(full, one, m1, MQFTB2);
    expect_valid_reduction(one, two, m2, MQFTC2);
    // Step two keeps one block per orbital: the first one's flag 10 becomes 1, the last is 0.
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].flag, 1);
    EXPECT_EQ(two[1].flag, 0);
}

TEST_F(PtFiles, SplitBlocksKeepTheirContinuationFlag) {
    // Triplet CAS(2,3) with LENGTH 1: the two-entry blocks are split into a flag-100 block and
    // a last one; the target is the configuration (1,1,0).
    const MqCsfSpace s = space(3, 2, 3, 0);
    mqptg1(6, 0, 52, 0, 1, s);
    const int c = config_of(s, {1, 1, 0});
    ASSERT_NE(c, 0);
    const std::vector<int32_t> csfsym = flags_of_config(s, c);
    const std::vector<int32_t> m1 = mqocf1(6, 0, 52, 53, 0, s, csfsym);
    const std::vector<int32_t> m2 = mqocf2(6, 0, 53, 54, 0, s, csfsym);
    const std::vector<Block> full = read_all(52), one = read_all(53), two = read_all(54);
    expect_valid_reduction(full, one, m1, MQFTB2);
    expect_valid_reduction(one, two, m2, MQFTC2);
    int split = 0;
    for (const Block& b : one) split += b.flag == 100;
    EXPECT_GT(split, 0);
    EXPECT_LT(two.size(), one.size());
}

TEST_F(PtFiles, NoTargetConfigurationLeavesAnEmptyFile) {
    const MqCsfSpace s = space(1, 2, 2, 3);
    mqptg1(6, 0, 52, 3, 8, s);
    const std::vector<int32_t> none(size_t(s.ncsf), 0);
    mqocf1(6, 0, 52, 53, 3, s, none);
    EXPECT_TRUE(read_all(53).empty());
    EXPECT_EQ(MQFTB2.nwftb, 0);
    EXPECT_EQ(MQFTB2.nwftbg, 0);
}

TEST(McqdptDenominator, ShiftAndIntruderGuard) {
    const MqDenominator plain{0.0, 6, 1}, shifted{0.02, 6, 1};
    struct Case {
        double x;
    };
    for (const Case c : {Case{0.5}, Case{-0.3}, Case{2.0e-3}, Case{1.0e-7}}) {
        EXPECT_DOUBLE_EQ(plain(c.x, "T", 1, 2), 1.0 / c.x);
        // x / (x^2 + s): small denominators are damped, large ones hardly changed
        EXPECT_NEAR(shifted(c.x, "T", 1, 2), c.x / (c.x * c.x + 0.02), 1e-15 / std::fabs(c.x) + 1e-12);
        EXPECT_LT(std::fabs(shifted(c.x, "T", 1, 2)), std::fabs(plain(c.x, "T", 1, 2)));
    }
    EXPECT_EQ(shifted(0.0, "T", 1, 2), 0.0);
    ENDPAUSE = 0;
    set_unit_stream(6, stderr);
    EXPECT_EXIT(plain(0.0, "TWO-BODY", 3, 4, 5, 6), ::testing::ExitedWithCode(911 & 255),
                "ENERGY DENOMINATOR +0.0000E\\+00 OF THE TWO-BODY TERMS VANISHES FOR TARGET STATE +1");
    EXPECT_EXIT(plain(-5.0e-9, "ONE-BODY", 3, 4), ::testing::ExitedWithCode(911 & 255), "GIVE A POSITIVE EDSHFT");
    set_unit_stream(6, stdout);
}

// Two states: blocks H0, H1, H2 (as accumulated, bra row by ket column, not symmetric) and H3.
std::vector<double> two_state_heff() {
    const double h0[4] = {-25.5, 0, 0, -25.0}, h1[4] = {-38.9, 0.0, 0.0, -38.3};
    const double h2[4] = {-0.090, -0.010, -0.014, -0.400}, h3[4] = {0.001, 0.003, 0.001, -0.002};
    std::vector<double> h;
    for (const double* b : {h0, h1, h2, h3}) h.insert(h.end(), b, b + 4);
    return h;
}

TEST(McqdptResults, SymmetrisedEffectiveHamiltonianAndItsRoots) {
    std::FILE* quiet = std::tmpfile();
    set_unit_stream(6, quiet);
    for (int irot : {0, 2}) {
        std::vector<double> heff = two_state_heff(), cas = {1, 0, 0, 1}, ecas = {-38.9, -38.3};
        // CSFs = states: the perturbed states are the eigenvectors themselves.
        const MqGeteResult r = mqgete(6, 0, 2, 2, irot, heff, cas, ecas, false);
        const double a = -38.9 - 0.090, d = -38.3 - 0.400, b = -0.012;  // off-diagonal: mean of the two
        EXPECT_NEAR(heff[8 + 1], b, 1e-15);
        EXPECT_EQ(heff[8 + 1], heff[8 + 2]);
        EXPECT_NEAR(heff[8], a, 1e-14);
        const double m = 0.5 * (a + d), q = std::sqrt(0.25 * (a - d) * (a - d) + b * b);
        ASSERT_EQ(r.emc.size(), 2u);
        EXPECT_NEAR(r.emc[0], m - q, 1e-12);
        EXPECT_NEAR(r.emc[1], m + q, 1e-12);
        EXPECT_EQ(ENRGMP.empt2, r.emc[1]);  // the highest root is the run's energy
        for (int k = 0; k < 2; ++k) {
            const double* v = r.pvec.data() + 2 * k;
            EXPECT_NEAR(a * v[0] + b * v[1], r.emc[size_t(k)] * v[0], 1e-12);
            EXPECT_NEAR(b * v[0] + d * v[1], r.emc[size_t(k)] * v[1], 1e-12);
        }
        // The ROT matrix adds the mean of block 4; its eigenvectors come out with IROT = 2.
        const double a3 = a + 0.001, b3 = b + 0.002, d3 = d - 0.002;
        EXPECT_NEAR(heff[12 + 1], b3, 1e-15);
        const std::vector<double>& e = irot == 2 ? r.evec : r.pvec;
        const double aa = irot == 2 ? a3 : a, bb = irot == 2 ? b3 : b, dd = irot == 2 ? d3 : d;
        for (int k = 0; k < 2; ++k) {
            const double* v = e.data() + 2 * k;
            const double lam = aa * v[0] + bb * v[1];
            EXPECT_NEAR(lam * v[1], (bb * v[0] + dd * v[1]) * v[0], 1e-12);
        }
    }
    set_unit_stream(6, stdout);
    std::fclose(quiet);
}

TEST(McqdptResults, OneStateTableAndCheckRun) {
    std::FILE* out = std::tmpfile();
    set_unit_stream(6, out);
    std::vector<double> heff = {-47.35, -76.0104961767, -0.1861346322, 0.0}, cas = {1.0}, ecas = {-76.0104961767};
    const MqGeteResult r = mqgete(6, 0, 1, 1, 0, heff, cas, ecas, false);
    EXPECT_NEAR(r.emc[0], -76.1966308089, 1e-12);
    EXPECT_NEAR(std::fabs(r.pvec[0]), 1.0, 1e-15);
    std::vector<double> h2 = {-47.35, -76.0, -0.2, 0.0}, c2 = {1.0}, e2 = {-76.0};
    const MqGeteResult z = mqgete(6, 0, 1, 1, 0, h2, c2, e2, true);
    EXPECT_EQ(z.emc[0], 0.0);
    EXPECT_EQ(e2[0], 0.0);
    EXPECT_EQ(ENRGMP.empt2, 0.0);
    set_unit_stream(6, stdout);
    std::rewind(out);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, out)) text += buf;
    std::fclose(out);
    EXPECT_NE(text.find("###   MRMP2 RESULTS   ###"), std::string::npos);
    EXPECT_NE(text.find("     1     E(MCSCF)=      -76.0104961767     E(MP2)=      -76.1966308089"), std::string::npos);
    EXPECT_EQ(text.find("MCQDPT2 RESULTS"), std::string::npos);
}

// The plan of the external-pair integrals: the distributed array when MEMPXJ holds the externals
// in at most 80 passes, else passes over MCQD59 as wide as the pool allows; more than 80 of those
// stops the run.
TEST(McqdptPlan, ExternalPairIntegrals) {
    std::FILE* quiet = std::tmpfile();
    set_unit_stream(6, quiet);
    MqClasses cl;
    cl.nmofzc = 1, cl.nmodoc = 2, cl.nmoact = 2, cl.nmoext = 14;  // NDSIZE = 4 * 4 * 14 = 224
    struct Case {
        int64_t nr, mempxj;
        int idmwth, iwidth;
    };
    for (const Case& c : {Case{100000, 1, 14, 1}, Case{100000, 0, 0, 14}, Case{224 * 3, 0, 0, 3}}) {
        const MqPr2Plan p = mq_plan_lpr2(6, cl, c.nr, c.mempxj, true);
        EXPECT_EQ(p.ndsize, 224);
        EXPECT_EQ(p.idmwth, c.idmwth) << c.nr << " " << c.mempxj;
        EXPECT_EQ(p.iwidth, c.iwidth) << c.nr << " " << c.mempxj;
    }
    // 200 externals of 50 internal orbitals: 500000 words each. 1 MW holds one external at a
    // time (two, less the one kept free), which would take 200 passes: the array is not used and
    // the pool takes 3 per pass; 2 MW hold three, 67 passes, and the array is used.
    MqClasses big;
    big.nmofzc = 0, big.nmodoc = 40, big.nmoact = 10, big.nmoext = 200;
    const MqPr2Plan p = mq_plan_lpr2(6, big, 3 * 500000, 1, true);
    EXPECT_EQ(p.idmwth, 0);
    EXPECT_EQ(p.iwidth, 3);
    const MqPr2Plan q = mq_plan_lpr2(6, big, 3 * 500000, 2, true);
    EXPECT_EQ(q.idmwth, 3);
    EXPECT_EQ(q.iwidth, 1);
    set_unit_stream(6, stderr);
    ENDPAUSE = 0;
    EXPECT_EXIT(mq_plan_lpr2(6, big, 2 * 500000, 0, true), ::testing::ExitedWithCode(911 & 255),
                "NREAD FOR SUB.MQLPR2 IS GREATER THAN 80.\n NREAD = +100");
    set_unit_stream(6, stdout);
    std::fclose(quiet);
}

// The in-memory copies of the two- and three-body builders' files: dense when the expanded
// blocks fit, else packed, else the file; the three-body builder holds the two-body
// intermediates too when they fit in what its coupling constants leave.
TEST(McqdptPlan, BuilderCopies) {
    std::FILE* quiet = std::tmpfile();
    set_unit_stream(6, quiet);
    // 10 records, 100 entries, 8 blocks; MAXSPF 5, 4 active orbitals: packed 5*100/2 + 4*10/2 =
    // 270 words, dense 25*4*8 + 4*8/2 + 3 = 819.
    const Mqftb2 saved2 = MQFTB2, saved3 = MQFTC2;
    MQFTB2 = Mqftb2{10, 100, 8};
    MQFTC2 = Mqftb2{10, 100, 8};
    struct Two {
        int64_t ngotmx;
        int mode;
        int64_t head, lbl, val;
    };
    for (const Two& c : {Two{820, 2, 32, 3, 800}, Two{819, 1, 40, 300, 100}, Two{271, 1, 40, 300, 100},
                         Two{270, 0, 4, 3, 1}, Two{0, 0, 4, 3, 1}}) {
        const MqCopyPlan p = mq_plan_lmb2(6, 0, c.ngotmx, 5, 4);
        EXPECT_EQ(p.mode, c.mode) << c.ngotmx;
        EXPECT_EQ(p.head, c.head) << c.ngotmx;
        EXPECT_EQ(p.lbl, c.lbl) << c.ngotmx;
        EXPECT_EQ(p.val, c.val) << c.ngotmx;
    }
    // Two-body intermediates of 4 records and 40 entries: 5*40/2 + 4*4/2 = 108 words, held when
    // fewer than the words the coupling constants leave (dense: NGOTMX - 16 - 800 - 3; packed:
    // NGOTMX - 270 - 2; file: NGOTMX - 8).
    struct Three {
        int64_t ngotmx;
        int mode;
    };
    for (const Three& c : {Three{1000, 6}, Three{928, 6}, Three{927, 2}, Three{820, 2}, Three{819, 5}, Three{381, 5},
                           Three{380, 1}, Three{271, 1}, Three{270, 4}, Three{117, 4}, Three{116, 0}, Three{0, 0}}) {
        const MqCopyPlan p = mq_plan_lmb3(6, 0, c.ngotmx, 5, 4, 4, 40, 2);
        EXPECT_EQ(p.mode, c.mode) << c.ngotmx;
        EXPECT_EQ(p.head2, p.mode >= 4 ? 16 : 4) << c.ngotmx;
        EXPECT_EQ(p.val2, p.mode >= 4 ? 40 : 1) << c.ngotmx;
    }
    // An empty coupling-constant file: its dense copy (3 words) fits a larger pool; a packed copy
    // of nothing is never taken.
    MQFTB2 = Mqftb2{0, 0, 0};
    EXPECT_EQ(mq_plan_lmb2(6, 0, 4, 5, 4).mode, 2);
    EXPECT_EQ(mq_plan_lmb2(6, 0, 3, 5, 4).mode, 0);
    MQFTB2 = saved2, MQFTC2 = saved3;
    set_unit_stream(6, stdout);
    std::fclose(quiet);
}

TEST(McqdptPlan, ExternalShares) {
    MqClasses cl;
    cl.nmofzc = 1, cl.nmodoc = 2, cl.nmoact = 2, cl.nmoext = 7;
    // three processes take 3, 2 and 2 externals in increasing order from orbital 6
    const int want_first[3] = {6, 9, 11}, want_count[3] = {3, 2, 2};
    for (int r = 0; r < 3; ++r) {
        int first = 0, count = 0;
        mq_own_externals(cl, r, 3, first, count);
        EXPECT_EQ(first, want_first[r]);
        EXPECT_EQ(count, want_count[r]);
    }
}

}  // namespace
}  // namespace korvid
