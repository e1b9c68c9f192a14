// The coupling-constant records (packing codes, in-place packing, round trips) and the one-body
// coupling constants of the CAS CSFs: the values of small spaces, the generator algebra of the
// whole CSF space (transpose, commutators, electron count), and the CAS-CI file with its share
// of CSFs per process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/records/mq2par.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "mrpt/mcqdpt_internal.h"

namespace korvid {
namespace {

class WorkFile : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        setenv("MCQDTEST", (dir_ + "/f").c_str(), 1);
        seqopn(51, "MCQDTEST", "UNKNOWN", false, "UNFORMATTED");
    }
    void TearDown() override {
        seqclo(51, "DELETE");
        unsetenv("MCQDTEST");
    }
    testing_util::ScratchDir scratch_{"mqgen"};
    std::string dir_;
};

TEST(McqdptRecords, PackingCodes) {
    struct Case {
        std::vector<int32_t> labels;
        int code;
    };
    const std::vector<Case> cases = {{{1, 2, 3, 4}, 8},     {{1, 2, 3}, 16}, {{1, 2, 3, 4, 5}, 8}, {{1, 256, 3, 4}, 16},
                                     {{1, 65536, 3, 4}, 0}, {{7}, 0},        {{255, 0, 0, 0}, 8},  {{0, 0}, 16}};
    for (const Case& c : cases) EXPECT_EQ(mq_pack_code(int64_t(c.labels.size()), c.labels.data()), c.code);
}

TEST_F(WorkFile, RoundTripsAndPackedWords) {
    const std::vector<std::vector<int32_t>> lists = {
        {1, 2, 3, 4}, {1, 2, 3}, {200, 7, 9, 11, 5}, {1, 256, 3, 4, 70000 - 69999}, {1, 65536, 3}, {9}, {}};
    std::vector<std::vector<int32_t>> packed;
    for (const auto& l : lists) {
        std::vector<int32_t> work = l;
        const std::vector<double> v(l.size() + 1, 0.5);
        mqgenw(51, int64_t(l.size()), int64_t(v.size()), work.data(), v.data());
        packed.push_back(work);
    }
    // N = 5 with code 8: the second word holds label 5 in all four bytes; N = 3 with code 16:
    // the second word holds label 3 twice.
    EXPECT_EQ(uint32_t(packed[2][0]), (200u << 24) | (7u << 16) | (9u << 8) | 11u);
    EXPECT_EQ(packed[2][1], 5 * 0x01010101);
    EXPECT_EQ(packed[1][1], (3 << 16) | 3);
    seqrew(51);
    for (const auto& l : lists) {
        std::vector<int32_t> back(l.size() + 1, -1);
        std::vector<double> v(l.size() + 1, 0.0);
        mqgenr(51, int64_t(l.size()), int64_t(v.size()), back.data(), v.data());
        back.resize(l.size());
        EXPECT_EQ(back, l);  // 200 in the first byte comes back as 200
        for (double x : v) EXPECT_EQ(x, 0.5);
    }
}

MqCsfSpace space(int mult, int nelact, int nact, int ndoub) {
    std::FILE* quiet = std::tmpfile();
    set_unit_stream(6, quiet);
    MqCsfSpace sp = mq_csf_space(6, 0, mult, nelact + 2 * ndoub, ndoub + nact, 200, ndoub, false);
    set_unit_stream(6, stdout);
    std::fclose(quiet);
    return sp;
}

TEST(McqdptCoupling, TwoElectronsInTwoOrbitals) {
    // Active orbitals 4 and 5 under three doubly occupied ones.
    const MqCsfSpace s = space(1, 2, 2, 3);
    const double r2 = std::sqrt(2.0);
    auto eq = [](const std::vector<MqEntry>& e, const std::vector<MqEntry>& want) {
        ASSERT_EQ(e.size(), want.size());
        for (size_t k = 0; k < e.size(); ++k) {
            EXPECT_EQ(e[k].i, want[k].i);
            EXPECT_EQ(e[k].j, want[k].j);
            EXPECT_EQ(e[k].p, want[k].p);
            EXPECT_EQ(e[k].q, want[k].q);
            EXPECT_NEAR(e[k].v, want[k].v, 1e-14);
        }
    };
    eq(mq_csf_couplings(s, 3, 1), {{1, 1, 4, 4, 2.0}, {1, 2, 4, 5, r2}});
    eq(mq_csf_couplings(s, 3, 2), {{2, 2, 4, 4, 1.0}, {2, 2, 5, 5, 1.0}, {2, 1, 5, 4, r2}, {2, 3, 4, 5, r2}});
    const MqCsfSpace t = space(3, 2, 2, 3);
    eq(mq_csf_couplings(t, 3, 1), {{1, 1, 4, 4, 1.0}, {1, 1, 5, 5, 1.0}});
    // Two electrons in three orbitals: <(1,1,0)|E_13|(0,1,1)> passes the middle factor 1/b, b = 1.
    const MqCsfSpace u = space(1, 2, 3, 0);
    std::vector<int32_t> m(3), n(3);
    int a = 0, b = 0;
    for (int i = 1; i <= u.ncsf; ++i) {
        const int c = u.iocsf[2 * size_t(i - 1)];
        const int32_t* o = u.iocc.data() + 4 * size_t(c - 1);
        if (o[0] == 2 && o[1] == 2 && o[2] == 1) a = i;
        if (o[0] == 1 && o[1] == 2 && o[2] == 2) b = i;
    }
    ASSERT_LT(a, b);
    mq_step_codes(u, u.iocsf[2 * size_t(a - 1)], 1, m.data());
    mq_step_codes(u, u.iocsf[2 * size_t(b - 1)], 1, n.data());
    int z = -1, w = -1;
    double v = 0;
    ASSERT_TRUE(mq_walk_coupling(m.data(), n.data(), 3, z, w, v));
    EXPECT_EQ(z, 0);
    EXPECT_EQ(w, 2);
    EXPECT_NEAR(v, 1.0, 1e-14);
}

// E_pq over the whole CSF space as dense matrices: E_qp is the transpose of E_pq, the
// commutators are those of the unitary group, sum_p E_pp counts the electrons.
TEST(McqdptCoupling, GeneratorAlgebra) {
    struct Case {
        int mult, nel, nact;
    };
    for (const Case c : std::vector<Case>{{1, 4, 4}, {3, 4, 4}, {2, 3, 4}, {1, 2, 3}, {4, 3, 4}, {2, 5, 5}}) {
        const MqCsfSpace s = space(c.mult, c.nel, c.nact, 1);
        const int nc = s.ncsf, na = c.nact;
        std::vector<double> e(size_t(na) * na * nc * nc, 0.0);
        auto at = [&](int p, int q, int i, int j) -> double& { return e[((size_t(p) * na + q) * nc + i) * nc + j]; };
        for (int i = 1; i <= nc; ++i)
            for (const MqEntry& x : mq_csf_couplings(s, 1, i)) at(x.p - 2, x.q - 2, i - 1, x.j - 1) += x.v;
        double worst = 0;
        for (int p = 0; p < na; ++p)
            for (int q = 0; q < na; ++q)
                for (int i = 0; i < nc; ++i)
                    for (int j = 0; j < nc; ++j) worst = std::max(worst, std::fabs(at(p, q, i, j) - at(q, p, j, i)));
        EXPECT_LT(worst, 1e-13) << "transpose " << c.mult << c.nel << c.nact;
        for (int i = 0; i < nc; ++i) {
            double tr = 0;
            for (int p = 0; p < na; ++p) tr += at(p, p, i, i);
            EXPECT_NEAR(tr, c.nel, 1e-13);
        }
        worst = 0;
        std::vector<double> ab(size_t(nc) * nc), ba(size_t(nc) * nc);
        for (int p = 0; p < na; ++p)
            for (int q = 0; q < na; ++q)
                for (int r = 0; r < na; ++r)
                    for (int t = 0; t < na; ++t) {
                        for (int i = 0; i < nc; ++i)
                            for (int j = 0; j < nc; ++j) {
                                double x = 0, y = 0;
                                for (int k = 0; k < nc; ++k) {
                                    x += at(p, q, i, k) * at(r, t, k, j);
                                    y += at(r, t, i, k) * at(p, q, k, j);
                                }
                                const double want = (q == r ? at(p, t, i, j) : 0.0) - (t == p ? at(r, q, i, j) : 0.0);
                                worst = std::max(worst, std::fabs(x - y - want));
                            }
                    }
        EXPECT_LT(worst, 1e-12) << "commutator " << c.mult << c.nel << c.nact;
    }
}

TEST_F(WorkFile, CasCiFileSharedOutByCsf) {
    // A doublet with one electron in seven orbitals has seven CSFs; with three processes the
    // process of rank 0 writes CSFs 1, 4 and 7, the last with continuation flag 0.
    const MqCsfSpace s = space(2, 1, 7, 0);
    ASSERT_EQ(s.ncsf, 7);
    const int32_t nproc = PAR.nproc, me = PAR.me, dskwrk = PAR.dskwrk;
    for (int rank = 0; rank < 3; ++rank) {
        PAR.nproc = 3;
        PAR.me = rank;
        PAR.dskwrk = 1;
        seqrew(51);
        const int64_t total = mqcig1(6, 0, 51, 2048, 0, s);
        PAR.nproc = nproc;
        PAR.me = me;
        PAR.dskwrk = dskwrk;
        EXPECT_EQ(total, 7 + 7 * 6);  // one diagonal entry each, every pair twice
        const std::vector<int> mine =
            rank == 0 ? std::vector<int>{1, 4, 7} : (rank == 1 ? std::vector<int>{2, 5} : std::vector<int>{3, 6});
        EXPECT_EQ(MQFT02.nwft0, int64_t(mine.size()));
        EXPECT_EQ(MQFT02.nwft0p, 7 * int64_t(mine.size()));
        seqrew(51);
        for (int i : mine) {
            int32_t head[2] = {-1, -1};
            ASSERT_TRUE(sqread_parts(51, {{head, 8}}));
            EXPECT_EQ(head[0], i < 7 ? 1 : 0);
            ASSERT_EQ(head[1], 7);
            std::vector<int32_t> lab(28);
            std::vector<double> v(7);
            mqgenr(51, 28, 7, lab.data(), v.data());
            EXPECT_EQ(lab[0], i);
            EXPECT_EQ(lab[1], i);
            EXPECT_EQ(v[0], 1.0);
            for (int k = 1; k < 7; ++k) EXPECT_EQ(lab[size_t(4 * k)], i);
        }
    }
}

TEST(McqdptCoupling, TooManyEntriesStop) {
    const MqCsfSpace s = space(2, 1, 7, 0);
    ENDPAUSE = 0;
    set_unit_stream(6, stderr);
    EXPECT_EXIT(mqcig1(6, 0, 51, 6, 0, s), ::testing::ExitedWithCode(911 & 255),
                "NWRITE= +7 IS GREATER THAN MAXCSF= +6");
    set_unit_stream(6, stdout);
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

// Every PT entry <c' f'|E_ab|c f> is the CAS-CI entry of the CSF (c', f') with (p, q) = (a, b),
// and the CAS-CI entries hold no coupling the PT file misses.
TEST(McqdptPtCoupling, SameValuesAsTheCasCiEntries) {
    for (const auto& [mult, nel, nact] : std::vector<std::array<int, 3>>{{1, 4, 4}, {3, 4, 4}, {2, 3, 5}, {1, 2, 2}}) {
        const int ndoub = 2;
        const MqCsfSpace s = space(mult, nel, nact, ndoub);
        const int na = nact;
        std::map<std::array<int, 4>, double> ci;
        for (int i = 1; i <= s.ncsf; ++i)
            for (const MqEntry& x : mq_csf_couplings(s, ndoub, i)) ci[{x.i, x.j, x.p, x.q}] = x.v;
        size_t seen = 0;
        for (int a = ndoub + 1; a <= ndoub + na; ++a)
            for (int c = 1; c <= s.nocf; ++c)
                for (const MqPtEntry& e : mq_pt_entries(s, ndoub, a, c)) {
                    const int c2 =
                        e.b == a ? c
                                 : s.i1ex2[size_t(na) * s.i1ex1[size_t(na) * c + (e.b - ndoub - 1)] + (a - ndoub - 1)];
                    const int i = s.nsnsf[size_t(c2 - 1)] + e.f2, j = s.nsnsf[size_t(c - 1)] + e.f;
                    auto it = ci.find({i, j, a, e.b});
                    ASSERT_NE(it, ci.end()) << i << ' ' << j << ' ' << a << ' ' << e.b;
                    EXPECT_NEAR(it->second, e.v, 1e-14);
                    ++seen;
                }
        EXPECT_EQ(seen, ci.size());
    }
    // CAS(2,2) singlet: (a = 3, c = 1) holds (3, 1, 1) = 2 only; (a = 4, c = 1) holds
    // (b = 3, f' = 1, f = 1) = sqrt 2 (into configuration 2).
    const MqCsfSpace t = space(1, 2, 2, 2);
    const std::vector<MqPtEntry> a3 = mq_pt_entries(t, 2, 3, 1), a4 = mq_pt_entries(t, 2, 4, 1);
    ASSERT_EQ(a3.size(), 1u);
    EXPECT_EQ(a3[0].b, 3);
    EXPECT_EQ(a3[0].v, 2.0);
    ASSERT_EQ(a4.size(), 1u);
    EXPECT_EQ(a4[0].b, 3);
    EXPECT_NEAR(a4[0].v, std::sqrt(2.0), 1e-15);
}

TEST_F(WorkFile, PtFileBlocksAndFlags) {
    // Triplet CAS(2,3): the blocks hold one or two entries; LENGTH = 1 splits the two-entry
    // blocks into a flag-100 block and a last one.
    const MqCsfSpace s = space(3, 2, 3, 0);
    mqptg1(6, 0, 51, 0, 1, s);
    int split = 0;
    seqrew(51);
    for (int a = 1; a <= 3; ++a)
        for (int c = 1; c <= s.nocf; ++c) {
            const std::vector<MqPtEntry> e = mq_pt_entries(s, 0, a, c);
            size_t at = 0;
            for (;;) {
                int32_t head[4] = {-1, -1, -1, -1};
                ASSERT_TRUE(sqread_parts(51, {{head, 16}}));
                EXPECT_EQ(head[1], a);
                EXPECT_EQ(head[2], c);
                const int n = head[3];
                std::vector<int32_t> lab(3 * size_t(n) + 1);
                std::vector<double> v(size_t(n) + 1);
                mqgenr(51, 3 * n, n, lab.data(), v.data());
                for (int k = 0; k < n; ++k) {
                    EXPECT_EQ(lab[3 * size_t(k)], e[at + size_t(k)].b);
                    EXPECT_EQ(v[size_t(k)], e[at + size_t(k)].v);
                }
                at += size_t(n);
                if (head[0] == 100) {
                    EXPECT_EQ(n, 1);
                    ++split;
                    continue;
                }
                EXPECT_EQ(head[0], c < s.nocf ? 10 : (a < 3 ? 1 : 0));
                break;
            }
            EXPECT_EQ(at, e.size());
        }
    EXPECT_EQ(split, 3);
    int32_t more[4];
    EXPECT_FALSE(sqread_parts(51, {{more, 16}}));
}

}  // namespace
}  // namespace korvid
