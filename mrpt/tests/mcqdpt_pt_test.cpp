// The perturbation stages of MC-QDPT: the reduction of the PT coupling-constant file to the
// configurations that reach the target CSFs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/records/mq2par.h"
#include "core/run.h"
#include "mrpt/mcqdpt_internal.h"

namespace korvid {
namespace {

class PtFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/mqptXXXXXX";
        dir_ = mkdtemp(tmpl);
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
        rmdir(dir_.c_str());
    }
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

}  // namespace
}  // namespace korvid
