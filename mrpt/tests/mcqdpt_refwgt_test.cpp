// The REFWGT analysis of MC-QDPT: one weighted term (HEFF sum, energy and overlap parts), the
// folding of the accumulators by the number of external orbitals, the reference weights, the
// listings of the largest external contributions, and the group-end checks of the weighted
// builders.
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
#include "core/tests/scratch_dir.h"
#include "mrpt/mcqdpt_internal.h"
#include "mrpt/mcqdwt.h"
#include "mrpt/mqpt.h"

namespace korvid {
namespace {

// Runs f with the output unit on a scratch file and returns what was printed.
template <class F>
std::string printed(F&& f) {
    std::FILE* out = std::tmpfile();
    set_unit_stream(6, out);
    f();
    set_unit_stream(6, stdout);
    std::rewind(out);
    std::string text;
    char buf[512];
    while (std::fgets(buf, sizeof buf, out)) text += buf;
    std::fclose(out);
    return text;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(McqdptWeightedTerm, HeffSumEnergyAndOverlapParts) {
    // num/(o + de): alpha's denominators for HEFF, beta's for the energy, both for the overlap.
    struct Case {
        int iswtch;
        bool energy, overlap;
    };
    for (const Case c : {Case{1, true, false}, Case{2, false, true}, Case{3, true, true}}) {
        MqWeights w(2, 3, 6, c.iswtch);
        MqWtTerm t;
        t.w = &w, t.alpha = 2, t.ra = MqDenominator{0, 6, 2};
        t.mode = 0, t.dea = 0.25;
        t(2.0, 0.75, mq_slot1(5), 1, 5);
        t(-1.0, 1.75, mq_slot0(), 1, 2);
        EXPECT_DOUBLE_EQ(t.sum, 2.0 / 1.0 - 1.0 / 2.0);
        EXPECT_EQ(w.epart1[w.i1(5, 2, 1)], 0.0);  // mode 0 keeps nothing
        t.mode = 1, t.beta = 1, t.deb = 1.25, t.pb = 0.5, t.rb = MqDenominator{0, 6, 1};
        t(2.0, 0.75, mq_slot1(5), 1, 5);
        t(-1.0, 1.75, mq_slot0(), 1, 2);
        t(4.0, 0.75, mq_slot2(6, 4, 2), 1, 6);
        EXPECT_DOUBLE_EQ(w.epart1[w.i1(5, 2, 1)], c.energy ? 0.5 * 2.0 / 2.0 : 0.0);
        EXPECT_DOUBLE_EQ(w.ovrlp1[w.i1(5, 2, 1)], c.overlap ? 0.5 * 2.0 / (1.0 * 2.0) : 0.0);
        EXPECT_DOUBLE_EQ(w.epart0[w.i0(2, 1)], c.energy ? 0.5 * -1.0 / 3.0 : 0.0);
        EXPECT_DOUBLE_EQ(w.ovrlp0[w.i0(2, 1)], c.overlap ? 0.5 * -1.0 / (2.0 * 3.0) : 0.0);
        EXPECT_DOUBLE_EQ(w.epart2[w.i2(6, 4, 2, 1, 2)], c.energy ? 0.5 * 4.0 / 2.0 : 0.0);
        EXPECT_EQ(w.epart2[w.i2(6, 4, 2, 1, 1)], 0.0);  // layer 1 untouched
        EXPECT_EQ(w.epart1[w.i1(5, 1, 2)], 0.0);       // only (alpha, beta)
    }
    // The zero of ISWTCH: the arrays it does not select stay as they are.
    MqWeights w(1, 1, 2, 1);
    w.ovrlp0[0] = 7.0, w.epart0[0] = 7.0;
    w.zero();
    EXPECT_EQ(w.epart0[0], 0.0);
    EXPECT_EQ(w.ovrlp0[0], 7.0);
}

TEST(McqdptWeightedTerm, VanishingDenominatorOfEitherStateStops) {
    MqWeights w(2, 1, 3, 3);
    MqWtTerm t;
    t.w = &w, t.alpha = 2, t.beta = 1, t.mode = 1, t.term = "ZERO-BODY", t.pb = 1;
    t.ra = MqDenominator{0, 6, 2, true}, t.rb = MqDenominator{0, 6, 1, true};
    t.dea = 0.5, t.deb = -0.25;
    ENDPAUSE = 0;
    set_unit_stream(6, stderr);
    // alpha's denominator 0.75 is fine, beta's 0.25 - 0.25 vanishes
    EXPECT_EXIT(t(1.0, 0.25, mq_slot0(), 1, 2), ::testing::ExitedWithCode(911 & 255),
                "THE ZERO-BODY TERMS VANISHES FOR TARGET STATE +1");
    t.mode = 0, t.dea = -0.25;
    EXPECT_EXIT(t(1.0, 0.25, mq_slot0(), 1, 2), ::testing::ExitedWithCode(911 & 255), "TARGET STATE +2");
    // The advice fits the analysis, which ignores EDSHFT.
    EXPECT_EXIT(t(1.0, 0.25, mq_slot0(), 1, 2), ::testing::ExitedWithCode(911 & 255),
                "DOES NOT SHIFT DENOMINATORS; RUN WITHOUT REFWGT AND WITH A POSITIVE EDSHFT");
    set_unit_stream(6, stdout);
}

// Orbitals: 1-3 doubly occupied, 4-5 active, 6-8 external.
constexpr int kIniact = 4, kIniext = 6, kNmo = 8;

// One pair (1,1): every kind of slot the builders fill, with the energy e and minus the overlap
// (as the builders keep it) scaled by f.
void fill(MqWeights& w, double f) {
    auto put = [&](std::vector<double>& a, size_t i, double v) { a[i] += v; };
    for (int k = 0; k < 2; ++k) {
        std::vector<double>& a0 = k ? w.ovrlp0 : w.epart0;
        std::vector<double>& a1 = k ? w.ovrlp1 : w.epart1;
        std::vector<double>& a2 = k ? w.ovrlp2 : w.epart2;
        const double s = k ? -f : 1.0;
        put(a0, w.i0(1, 1), s * 1e-3);
        put(a1, w.i1(4, 1, 1), s * 2e-3);        // active: internal
        put(a1, w.i1(6, 1, 1), s * 3e-3);        // external: semi-internal
        put(a2, w.i2(4, 5, 1, 1), s * 4e-3);     // two active: internal
        put(a2, w.i2(7, 4, 1, 1), s * 5e-3);     // (external, active): semi-internal of 7
        put(a2, w.i2(5, 8, 1, 1), s * 6e-3);     // (active, external): semi-internal of 8
        put(a2, w.i2(6, 7, 1, 1), s * 7e-3);     // the pair 7,6 in both orders: external
        put(a2, w.i2(7, 6, 1, 1), s * 8e-3);
        put(a2, w.i2(8, 8, 1, 1), s * 9e-3);     // a diagonal pair
        put(a2, w.i2(7, 6, 1, 1, 2), s * 1e-3);  // the IROT change
    }
}

TEST(McqdptPartition, FoldsByTheNumberOfExternalOrbitals) {
    struct Case {
        int irot, iswtch;
    };
    for (const Case c : {Case{0, 3}, Case{2, 3}, Case{0, 1}, Case{2, 2}}) {
        MqWeights w(1, kIniact, kNmo, c.iswtch);
        fill(w, 1.0);
        MqWtResult r;
        const std::string out = printed([&] { r = mqgetw(6, 0, 1, c.irot, kIniact, kIniext, kNmo, c.iswtch, w); });
        const bool e = c.iswtch & 1, o = c.iswtch & 2, rot = c.irot == 2;
        for (int k = 0; k < 2; ++k) {
            if (!(k ? o : e)) continue;
            const std::vector<double>& t = k ? r.ovtab : r.eptab;
            EXPECT_NEAR(t[0], 7e-3, 1e-15) << "INTERNAL " << k;
            EXPECT_NEAR(t[1], 14e-3, 1e-15) << "SEMI-INTERNAL " << k;
            EXPECT_NEAR(t[2], 24e-3, 1e-15) << "EXTERNAL " << k;
            EXPECT_NEAR(t[3], 45e-3, 1e-15) << "TOTAL " << k;
            EXPECT_NEAR(t[4], rot ? 25e-3 : 0.0, 1e-15) << "EXTERNAL (IROT) " << k;
            EXPECT_NEAR(t[5], rot ? 46e-3 : 0.0, 1e-15) << "TOTAL (IROT) " << k;
            // Each external orbital's share of EXTERNAL: half of each pair it belongs to.
            const std::vector<double>& red = k ? r.ovrlp2r : r.epart2r;
            EXPECT_NEAR(red[size_t(6 - kIniact)], 7.5e-3, 1e-15);
            EXPECT_NEAR(red[size_t(7 - kIniact)], 7.5e-3, 1e-15);
            EXPECT_NEAR(red[size_t(8 - kIniact)], 9e-3, 1e-15);
        }
        EXPECT_EQ(count(out, "*** ENERGY PARTITIONING ***"), e ? 1 : 0);
        EXPECT_EQ(count(out, "*** WAVEFUNCTION OVERLAP ***"), o ? 1 : 0);
        EXPECT_EQ(count(out, " TOTAL (IROT)\n"), rot ? (e ? 1 : 0) + (o ? 1 : 0) : 0);
        if (o) {
            EXPECT_NEAR(r.refwt[0], 100 / 1.045, 1e-12);
            EXPECT_NE(out.find(fformat("(2X,F4.1,' %')", {100 / 1.045})), std::string::npos);
            if (rot) {
                EXPECT_NEAR(r.refwt[1], 100 / 1.046, 1e-12);
            }
        } else {
            EXPECT_EQ(w.ovrlp0[0], -1e-3);  // the overlap accumulators are left alone
        }
        if (!e) {
            EXPECT_EQ(w.epart0[0], 1e-3);
        }
    }
}

TEST(McqdptPartition, ReferenceWeightTable) {
    // Nine states: two blocks of the weight table. A total overlap of -1 leaves the weight
    // undefined, printed as such with a warning; a zero overlap gives 100 %.
    const int n = 9;
    MqWeights w(n, kIniact, kNmo, 2);
    for (int s = 1; s <= n; ++s) w.ovrlp0[w.i0(s, s)] = -0.01 * s;
    w.ovrlp0[w.i0(4, 4)] = 1.0;  // minus the overlap: the overlap is -1
    w.ovrlp0[w.i0(7, 7)] = 0.0;
    MqWtResult r;
    const std::string out = printed([&] { r = mqgetw(6, 0, n, 0, kIniact, kIniext, kNmo, 2, w); });
    for (int s = 1; s <= n; ++s) {
        if (s == 4 || s == 7) continue;
        EXPECT_NEAR(r.refwt[size_t(s - 1)], 100 / (1 + 0.01 * s), 1e-12);
    }
    EXPECT_TRUE(std::isnan(r.refwt[3]));
    EXPECT_EQ(r.refwt[6], 100.0);
    EXPECT_NE(out.find("   " "  99.0 %  98.0 %  97.1 %  UNDF    95.2 %  94.3 % 100.0 %  92.6 %\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("   " "  91.7 %\n"), std::string::npos);
    EXPECT_NE(out.find("          1       2       3       4       5       6       7       8\n"), std::string::npos);
    EXPECT_EQ(count(out, "THE TOTAL FIRST-ORDER OVERLAP OF STATE   4 IS -1: ITS REFERENCE WEIGHT IS UNDEFINED."), 1);
    EXPECT_EQ(count(out, " " + std::string(71, '-') + "\n"), 3);
    EXPECT_EQ(out.find("inf"), std::string::npos);
}

TEST(McqdptPartition, LargestExternalContributions) {
    // Values over orbitals 4..8 (4, 5 active: never picked); nmax picks in decreasing magnitude,
    // the first of equal magnitudes kept, none of an earlier pick's magnitude taken again, and
    // the last pick repeated when nothing smaller is left.
    struct Case {
        std::vector<double> v;
        int nmax;
        std::vector<int32_t> labels;
        std::vector<double> values;
    };
    const std::vector<Case> cases = {
        {{9, 9, 0.1, -0.5, 0.3}, 3, {7, 8, 6}, {-0.5, 0.3, 0.1}},
        {{0, 0, 0.2, -0.2, 0.1}, 3, {6, 8, 8}, {0.2, 0.1, 0.1}},
        {{0, 0, 0.0, 0.0, 0.0}, 3, {6, 6, 6}, {0, 0, 0}},
        {{0, 0, -0.4, 0.3, 0.2}, 2, {6, 7}, {-0.4, 0.3}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> lab;
        std::vector<double> val;
        const std::string out = printed([&] { mqmxo1(6, kIniact, kIniext, kNmo, c.nmax, lab, c.v.data(), val); });
        EXPECT_EQ(lab, c.labels);
        EXPECT_EQ(val, c.values);
        EXPECT_EQ(count(out, "  LABEL "), 1);
    }
    // Pairs: the lower external triangle only (e2 <= e1); the upper one is never looked at.
    const int no = kNmo - kIniact + 1;
    std::vector<double> m(size_t(no) * no, 0.0);
    auto at = [&](int a, int b) -> double& { return m[size_t(a - kIniact) + size_t(no) * (b - kIniact)]; };
    at(6, 8) = 5.0;  // upper: ignored
    at(4, 4) = 4.0;  // active: ignored
    at(8, 6) = -0.3, at(7, 7) = 0.2, at(6, 6) = 0.3;
    std::vector<int32_t> lab;
    std::vector<double> val;
    const std::string out = printed([&] { mqmxo2(6, kIniact, kIniext, kNmo, 3, lab, m.data(), val); });
    // (6,6) before (8,6) of the same magnitude; then (7,7); then the first zero, (7,6).
    EXPECT_EQ(lab, (std::vector<int32_t>{6, 7, 7, 6, 7, 6}));  // first orbitals, then second
    EXPECT_EQ(val, (std::vector<double>{0.3, 0.2, 0.0}));
    EXPECT_NE(out.find("     LABEL            6           7           7\n"), std::string::npos) << out;
    EXPECT_NE(out.find("                      6           7           6\n"), std::string::npos);
    // No external orbital: one empty block.
    const std::string none = printed([&] { mqmxo1(6, kIniact, kIniext, kIniext - 1, 0, lab, m.data(), val); });
    EXPECT_TRUE(lab.empty());
    EXPECT_EQ(count(none, std::string(71, '.')), 3);
}

TEST(McqdptPartition, TenPicksInTwoBlocks) {
    // Twelve external orbitals: ten picks, printed in two blocks of five.
    const int iniact = 4, iniext = 6, nmo = 17;
    MqWeights w(1, iniact, nmo, 1);
    for (int e = iniext; e <= nmo; ++e) w.epart1[w.i1(e, 1, 1)] = -0.001 * e;
    const std::string out = printed([&] { mqgetw(6, 0, 1, 0, iniact, iniext, nmo, 1, w); });
    const size_t at = out.find(" EPART1\n");
    ASSERT_NE(at, std::string::npos);
    const std::string block = out.substr(at, out.find(" EPART2\n") - at);
    EXPECT_EQ(count(block, "  LABEL "), 2);
    EXPECT_NE(block.find("     LABEL           17          16          15          14          13\n"), std::string::npos)
        << block;
    EXPECT_NE(block.find("     LABEL           12          11          10           9           8\n"), std::string::npos);
    EXPECT_EQ(block.find("           7\n"), std::string::npos);
}

// The weighted builders refuse a group of the coupling-constant file that ends with a flag other
// than 0 or 1 (10 and 100 continue a group).
class WeightedFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        for (int u : units_) {
            const std::string env = "MQWTTEST" + std::to_string(u);
            setenv(env.c_str(), (dir_ + "/f" + std::to_string(u)).c_str(), 1);
            seqopn(u, env, "UNKNOWN", false, "UNFORMATTED");
        }
    }
    void TearDown() override {
        for (int u : units_) {
            seqclo(u, "DELETE");
            unsetenv(("MQWTTEST" + std::to_string(u)).c_str());
        }
    }
    static void group(int unit, std::initializer_list<int32_t> head) {
        std::vector<int32_t> h(head);
        sqwrit_parts(unit, {{h.data(), int64_t(4 * h.size())}});
        int32_t lab[4] = {0, 0, 0, 0};
        const double val[1] = {0};
        mqgenw(unit, 0, 0, lab, val);
    }
    testing_util::ScratchDir scratch_{"mqwt"};
    std::string dir_;
    const std::vector<int> units_ = {53, 60, 61, 62};
};

TEST_F(WeightedFiles, GroupEndingWithAnUnknownFlagStops) {
    // One doubly occupied and two active orbitals, no external one; two active electrons.
    MqClasses cl;
    cl.nmodoc = 1, cl.nmoact = 2;
    const MqCsfSpace sp = mq_csf_space(6, 0, 1, 4, 3, 200, 1, false);
    MqPrep prep;
    const int nmo = cl.nmo();
    prep.lijmo.assign(size_t(nmo) * nmo, 1);
    prep.voneel.assign(size_t(nmo) * nmo, 0.0);
    prep.econf.assign(size_t(sp.ncsf), 0.0);
    prep.e0stat.assign(1, -1.0);
    std::vector<double> col(size_t(cl.nmoei()), 0.0), casvec(size_t(sp.ncsf), 0.0), eorb(size_t(nmo), 0.0);
    for (int64_t k = 0; k < cl.nmoii(); ++k) mqmatw(60, cl.nmoei(), col.data());
    const double ecas = -1.0;
    std::vector<int32_t> csfsym(size_t(sp.ncsf), 0), isym(size_t(nmo), 1), icsfnw(size_t(sp.ncsf));
    for (int j = 0; j < sp.ncsf; ++j) icsfnw[size_t(j)] = j + 1;
    MqBuild b;
    b.cl = cl, b.sp = &sp, b.prep = &prep, b.casvec = casvec.data(), b.eorb = eorb.data(), b.ecasci = &ecas;
    b.csfsym = csfsym.data(), b.isym = isym.data(), b.icsfnw = icsfnw.data(), b.ncsfnw = sp.ncsf;
    MQFTB2.nwftb = 1;
    group(53, {5, 2, 1, 0});  // flag 5 ends the group of active orbital 2
    std::vector<double> heff;
    MqWeights w(1, cl.iniact(), nmo, 3);
    ENDPAUSE = 0;
    set_unit_stream(6, stderr);
    EXPECT_EXIT(mqwgt1(b, 1, heff, w), ::testing::ExitedWithCode(911 & 255), "\\*\\*\\* ERROR IN MQWGT1 \\*\\*\\*");
    // The two-body builder: a one-body intermediate group of 2, then the same group on LUNFTA.
    group(61, {0, 2, 0});
    heff.assign(4, 0.0);
    EXPECT_EXIT(mqwgt2(b, 1, heff, w), ::testing::ExitedWithCode(911 & 255), "\\*\\*\\* ERROR IN MQWGT2 \\*\\*\\*");
    set_unit_stream(6, stdout);
    MQFTB2 = Mqftb2{};
}

}  // namespace
}  // namespace korvid
