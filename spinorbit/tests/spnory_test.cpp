// The services and set-up rules of the spin-orbit CI over multiplicities, and its level summary.
#include "spinorbit/spnory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "spinorbit/tests/capture.h"

namespace korvid {
namespace {

// The stops below end child processes: no pause for other processes' output.
class NoPause : public ::testing::Environment {
    void SetUp() override { ENDPAUSE = 0; }
};
// GoogleTest takes ownership of the environment, so it must not be deleted here. The variable
// exists only to have the registration run during static initialization, before the tests start.
const auto* const kNoPause = ::testing::AddGlobalTestEnvironment(new NoPause);

// idx numbers the pairs p <= q, and pos is the place of a pair inside the batch, with count + 1
// for a pair outside it. For a = 4, first = 3, count = 4 the indices 3 to 6 get places 1 to 4 and
// the other six pairs get 5. so_pack_active keeps a row of zeros at that extra place.
TEST(SoQindex, PairMapsOfABatch) {
    struct Case {
        int a, first, count;
    };
    for (const Case c : {Case{1, 1, 1}, Case{3, 1, 6}, Case{4, 3, 4}, Case{5, 14, 2}}) {
        SCOPED_TRACE(testing::Message() << "a " << c.a << " first " << c.first << " count " << c.count);
        const size_t n = size_t(c.a) * c.a;
        std::vector<double> sign(n);
        std::vector<int32_t> idx(n), pos(n);
        qindex(c.a, c.first, c.count, sign.data(), idx.data(), pos.data());
        std::set<int32_t> ids, inside;
        for (int q = 0; q < c.a; ++q)
            for (int p = 0; p < c.a; ++p) {
                const size_t pq = size_t(p) + size_t(c.a) * q, qp = size_t(q) + size_t(c.a) * p;
                EXPECT_EQ(idx[pq], idx[qp]);
                EXPECT_EQ(pos[pq], pos[qp]);
                EXPECT_EQ(sign[pq], p <= q ? 1.0 : -1.0);
                // Symmetry and sign were checked for both orders above; the rest needs a pair just
                // once.
                if (p > q) continue;
                ids.insert(idx[pq]);
                const bool in = idx[pq] >= c.first && idx[pq] < c.first + c.count;
                EXPECT_EQ(pos[pq], in ? idx[pq] - c.first + 1 : c.count + 1);
                if (in) inside.insert(pos[pq]);
            }
        // Every pair p <= q gets its own index, 1 .. a(a+1)/2, and the batch covers 1 .. count.
        EXPECT_EQ(int(ids.size()), c.a * (c.a + 1) / 2);
        EXPECT_EQ(*ids.begin(), 1);
        EXPECT_EQ(*ids.rbegin(), c.a * (c.a + 1) / 2);
        // The count is limited by the pairs left from first on: for a = 5 and first = 14 that is
        // 15 - 14 + 1 = 2.
        EXPECT_EQ(int(inside.size()), std::min(c.count, c.a * (c.a + 1) / 2 - c.first + 1));
    }
    // The packed order by columns: (1,1) 1, (1,2) 2, (2,2) 3.
    double s[4];
    int32_t i[4], p[4];
    // A batch holding only index 2, the pair (1,2), puts both orders of that pair at place 1 and
    // the two diagonal pairs at the outside place 2.
    qindex(2, 2, 1, s, i, p);
    EXPECT_EQ(std::vector<int32_t>(i, i + 4), (std::vector<int32_t>{1, 2, 2, 3}));
    EXPECT_EQ(std::vector<int32_t>(p, p + 4), (std::vector<int32_t>{2, 1, 1, 2}));
}

// Opens unit 34 as a new scratch file for each test. TearDown closes and deletes it before the
// scratch_ member, and with it the directory, is destroyed.
class SoSpill : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        setenv("SORESC", (dir_ + "/SORESC").c_str(), 1);
        seqopn(34, "SORESC", "NEW", false, "UNFORMATTED");
    }
    void TearDown() override {
        seqclo(34, "DELETE");
    }
    testing_util::ScratchDir scratch_{"sospill"};
    std::string dir_;
};

TEST_F(SoSpill, SpilledVectorIsAddedBack) {
    struct Case {
        int64_t n, stride, nbuf;
    };
    // The cases cover a last part shorter than the buffer (7 = 3 + 3 + 1), an exact fit, a buffer
    // larger than the vector, and one element at a time.
    for (const Case c : {Case{7, 2, 3}, Case{6, 1, 6}, Case{5, 3, 100}, Case{9, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " stride " << c.stride << " nbuf " << c.nbuf);
        std::vector<double> x(size_t(c.n * c.stride)), y(size_t(c.n * c.stride));
        // These values and the factor 0.5 are exact in binary, which is why whole vectors can be
        // compared with EXPECT_EQ.
        for (size_t k = 0; k < x.size(); ++k) x[k] = 1.0 + 0.25 * double(k), y[k] = -3.0 + double(k * k);
        std::vector<double> want = y;
        // Only elements on the stride change. The ones between keep their old y, so the comparison
        // also catches writes into the gaps.
        for (int64_t k = 0; k < c.n; ++k) want[size_t(k * c.stride)] += 0.5 * x[size_t(k * c.stride)];
        cachevec(34, c.n, x.data(), c.stride, c.nbuf);
        // Something else written in between is overwritten by nothing: the spill starts afresh.
        std::vector<double> buf(size_t(c.nbuf), 99.0);
        cachedaxpy(34, c.n, 0.5, y.data(), c.stride, buf.data(), c.nbuf);
        EXPECT_EQ(y, want);
        // The file is read from its start each time: a second add doubles the change.
        cachedaxpy(34, c.n, -0.5, y.data(), c.stride, buf.data(), c.nbuf);
        for (int64_t k = 0; k < c.n; ++k)
            EXPECT_DOUBLE_EQ(y[size_t(k * c.stride)], -3.0 + double(k * c.stride) * double(k * c.stride));
    }
}

TEST_F(SoSpill, EmptyAndZeroBuffer) {
    double x[2] = {1, 2}, y[2] = {5, 6}, buf[2];
    cachevec(34, 0, x, 1, 0);  // nothing to spill: no stop either
    cachedaxpy(34, 0, 1.0, y, 1, buf, 0);
    EXPECT_EQ(y[0], 5.0);
    // A stop ends with code 911, of which the system keeps the low eight bits, 911 & 255 = 143.
    // EXPECT_EXIT runs the call in a child process, so the test itself goes on.
    EXPECT_EXIT(cachevec(34, 2, x, 1, 0), ::testing::ExitedWithCode(911 & 255), "");
    EXPECT_EXIT(cachedaxpy(34, 2, 1.0, y, 1, buf, 0), ::testing::ExitedWithCode(911 & 255), "");
    // A file shorter than the vector stops instead of adding nothing to the rest.
    cachevec(34, 2, x, 1, 2);
    double z[4] = {}, b4[2];
    // Two elements are on file and four are asked for through a buffer of two, so the first part
    // succeeds and the second finds no data.
    EXPECT_EXIT(cachedaxpy(34, 4, 1.0, z, 1, b4, 2), ::testing::ExitedWithCode(911 & 255), "");
}

TEST(SoFormf, SpinFactorTables) {
    double f[16], g[16];
    formf(f, g);
    // The first index runs fastest, and the indices are 1-based as in the formulas.
    auto F = [&](int j, int l, int m, int b) { return f[(j - 1) + 2 * (l - 1) + 4 * (m - 1) + 8 * (b - 1)]; };
    struct Case {
        int j, l, m, b;
        double v;
    };
    // s_z of the first pair with the second a spectator, plus twice s_z of the second pair.
    const Case cases[] = {{1, 1, 1, 1, 1.5}, {2, 2, 2, 2, -1.5}, {1, 1, 2, 2, -0.5}, {2, 2, 1, 1, 0.5},
                          {1, 2, 1, 1, 0.0}, {2, 1, 2, 2, 0.0},  {1, 1, 1, 2, 0.0},  {1, 2, 1, 2, 0.0}};
    for (const Case& c : cases) EXPECT_EQ(F(c.j, c.l, c.m, c.b), c.v) << c.j << c.l << c.m << c.b;
    double total = 0;
    for (double v : f) total += std::abs(v);
    // The sum of magnitudes is already used up by the four known entries, so the ones not listed
    // above must be zero as well.
    EXPECT_EQ(total, 2 * 1.5 + 2 * 0.5);  // only the four entries diagonal in both pairs
    for (int k = 0; k < 16; ++k) {
        // g is s_z of the first pair alone, again only where the second pair is diagonal. Its sign
        // follows j: k = 0 and 12 have j = l = 1, while k = 3 and 15 have j = l = 2.
        const double want = k == 0 || k == 12 ? 0.5 : k == 3 || k == 15 ? -0.5 : 0.0;
        EXPECT_EQ(g[k], want) << k;
    }
}

TEST(SoSetup, CoreChoice) {
    struct Case {
        int choice, ndocmc, nfzc;
        int want, coresets, nmat;
    };
    // nmat is 1 only for choice 0. Choices 2 and 3 need a second core set when ndocmc and nfzc
    // differ, as in {2, 3, 2}, but not when they agree, as in {2, 2, 2}. Choice 3 without doubly
    // occupied orbitals falls back to 1, and -1 turns into 3 with a single core set.
    const Case cases[] = {
        {0, 2, 2, 0, 1, 1}, {1, 2, 1, 1, 1, 2},  {2, 2, 2, 2, 1, 2},
        {2, 3, 2, 2, 2, 2}, {3, 0, 1, 1, 1, 2},  // no doubly occupied MC-QDPT orbitals
        {3, 2, 1, 3, 2, 2}, {-1, 3, 1, 3, 1, 2},
    };
    for (const Case& c : cases) {
        const SoCoreChoice r = so_core_choice(c.choice, c.ndocmc, c.nfzc);
        EXPECT_EQ(r.choice, c.want) << c.choice;
        EXPECT_EQ(r.coresets, c.coresets) << c.choice;
        EXPECT_EQ(r.nmat, c.nmat) << c.choice;
    }
}

TEST(SoSetup, OpenShellLimitAndThresholds) {
    // ndoc, nopen, nval, x, fors, iexcit
    EXPECT_EQ(so_mxspin(1, 4, 3, 0, true, 0), 6);    // electrons 6 < orbitals 8
    EXPECT_EQ(so_mxspin(0, 2, 1, 0, true, 0), 2);    // electrons
    EXPECT_EQ(so_mxspin(2, 6, 0, 0, true, 0), 8);    // orbitals 8 < electrons 10
    EXPECT_EQ(so_mxspin(2, 6, 0, 2, true, 0), 10);   // SOCI raises the orbitals
    // The excitation rule gives 4 + 2 * 2 = 8. The FOCI call below reaches the same 8 another way,
    // from its 2 * 2 + 4 electrons.
    EXPECT_EQ(so_mxspin(2, 4, 10, 0, false, 2), 8);  // CISD: the open shells plus two per excitation
    EXPECT_EQ(so_mxspin(2, 4, 10, 1, false, 2), 8);  // FOCI uses the orbital rule
    // The largest accepted values, 31 with a second argument of 2 and 63 with 1. The stops below
    // use the next value up.
    so_check_mxspin(31, 2);
    so_check_mxspin(63, 1);
    EXPECT_EXIT(so_check_mxspin(32, 2), ::testing::ExitedWithCode(911 & 255), "");
    {
        UnitCapture out(6);
        EXPECT_EXIT(so_check_mxspin(64, 1), ::testing::ExitedWithCode(911 & 255), "");
    }
    double t1, t2;
    // The first threshold is the tolerance over the square of the second argument and over the
    // third, 1e-6 / 16 = 6.25e-8 here. The second divides that by the fourth argument when the
    // flag is true and by the fifth when it is false.
    so_thresholds(1e-6, 4, 1, 6, 8, true, t1, t2);
    EXPECT_DOUBLE_EQ(t1, 1e-6 / 16);
    EXPECT_DOUBLE_EQ(t2, t1 / 6);
    so_thresholds(1e-6, 4, 2, 6, 8, false, t1, t2);
    EXPECT_DOUBLE_EQ(t1, 0.5e-6 / 16);
    EXPECT_DOUBLE_EQ(t2, t1 / 8);
}

TEST(SoSetup, ComponentsOfEachPass) {
    struct Case {
        int passes, pass;
        bool singlets;
        int first, last;
    };
    // The range is inclusive. Two passes split it into components 1 to 2 and then 3 alone. With
    // singlets only component 3 is done, however many passes there are.
    const Case cases[] = {{1, 1, false, 1, 3}, {2, 1, false, 1, 2}, {2, 2, false, 3, 3}, {3, 1, false, 1, 1},
                          {3, 2, false, 2, 2}, {3, 3, false, 3, 3}, {1, 1, true, 3, 3},  {3, 1, true, 3, 3}};
    for (const Case& c : cases) {
        // Zero is not a component number, so a bound that was never written shows up in the
        // comparison.
        int f = 0, l = 0;
        so_pass_components(c.passes, c.pass, c.singlets, f, l);
        EXPECT_EQ(f, c.first) << c.passes << " " << c.pass;
        EXPECT_EQ(l, c.last) << c.passes << " " << c.pass;
    }
}

TEST(SoSetup, SkipRulesOfAPair) {
    struct Case {
        const char* what;
        SoPairRule r;
        bool skip;
        SoCounts want;
        const char* line;
    };
    auto rule = [](int mi, int mj, int ni, int nj, bool same) {
        SoPairRule r;
        r.mi = mi, r.mj = mj, r.ni = ni, r.nj = nj, r.same = same;
        return r;
    };
    // The rule is taken by value, so an edit stays within its own row and the fields not named
    // keep their defaults.
    auto with = [](SoPairRule r, auto f) {
        f(r);
        return r;
    };
    auto counts = [](int64_t nwezero, int64_t nherm, int64_t nspace) {
        SoCounts c;
        c.nwezero = nwezero, c.nherm = nherm, c.nspace = nspace;
        return c;
    };
    // Spin-orbit coupling links spins that differ by at most 1, so singlet and quintet give zero,
    // counted as 1 * 5 * 2 * 3 = 30 elements. By the same product Sigma with Delta gives 1 * 3 * 1
    // * 2 = 6, since Lz may change by at most 1, and the two S states give 3 * 3 * 1 * 2 = 18. The
    // triplet state with itself counts 3 * 4 / 2 = 6.
    const Case cases[] = {
        {"two singlets with SKIPDM", with(rule(1, 1, 2, 3, false), [](SoPairRule& r) { r.skipdm = 1; }), true,
         counts(1, 0, 0), nullptr},
        {"two singlets with SKIPDM and JZ",
         with(rule(1, 1, 2, 3, false), [](SoPairRule& r) { r.skipdm = 1, r.jz = 1; }), false, counts(0, 0, 0), nullptr},
        {"one triplet state with itself", rule(3, 3, 1, 1, true), true, counts(0, 6, 0), nullptr},
        {"one state with itself, moments wanted", with(rule(3, 3, 1, 1, true), [](SoPairRule& r) { r.tmomnt = 1; }),
         false, counts(0, 0, 0), nullptr},
        {"two triplet states with themselves", rule(3, 3, 2, 2, true), false, counts(0, 0, 0), nullptr},
        {"singlet and quintet", rule(1, 5, 2, 3, false), true, counts(30, 0, 0), nullptr},
        {"singlet and triplet", rule(1, 3, 2, 3, false), false, counts(0, 0, 0), nullptr},
        {"NOSYM 2 computes everything", with(rule(1, 5, 2, 3, false), [](SoPairRule& r) { r.nosym = 2; }), false,
         counts(0, 0, 0), nullptr},
        {"Sigma and Delta",
         with(rule(1, 3, 1, 2, false), [](SoPairRule& r) { r.lvali = 0, r.lvalj = 2, r.linear = true; }), true,
         counts(0, 0, 6), " SKIPPING LZ= 2 AND LZ'= 0"},
        {"Sigma and Pi",
         with(rule(1, 3, 1, 2, false), [](SoPairRule& r) { r.lvali = 0, r.lvalj = 1, r.linear = true; }), false,
         counts(0, 0, 0), nullptr},
        {"two S states of an atom",
         with(rule(3, 3, 1, 2, false), [](SoPairRule& r) { r.lvali = 0, r.lvalj = 0, r.atom = true; }), true,
         counts(0, 0, 18), " SKIPPING L = 0 AND L '= 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh counters per case. Only a skipped pair adds to them, so a pair that is computed
        // must leave all three at zero.
        SoCounts cnt;
        UnitCapture out(6);
        EXPECT_EQ(so_skip_pair(c.r, cnt), c.skip);
        EXPECT_EQ(cnt.nwezero, c.want.nwezero);
        EXPECT_EQ(cnt.nherm, c.want.nherm);
        EXPECT_EQ(cnt.nspace, c.want.nspace);
        const std::string t = out.text();
        // The second state's value is printed first: lvali = 0 with lvalj = 2 reads LZ= 2 AND LZ'=
        // 0. Skips on multiplicity or hermiticity print nothing.
        if (c.line)
            EXPECT_EQ(t, std::string(c.line) + "\n");
        else
            EXPECT_EQ(t, "");
    }
}

TEST(SoSetup, LvalOnABentMoleculeSaysWhy) {
    // The message goes to the output file before the stop.
    char tmpl[] = "/tmp/solvalXXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    // Only the name is needed from here on, since the child process opens the file again itself.
    close(fd);
    SoPairRule bent;
    bent.mi = 1, bent.mj = 3, bent.ni = 1, bent.nj = 1, bent.lvali = 0, bent.lvalj = 1;
    SoCounts cnt;
    // The stop ends the child process and what it holds in memory is lost to the parent, so unit 6
    // is pointed at a real file. That redirection does not reach the parent's unit 6.
    EXPECT_EXIT(
        {
            set_unit_stream(6, std::fopen(tmpl, "w"));
            so_skip_pair(bent, cnt);
        },
        ::testing::ExitedWithCode(911 & 255), "");
    std::FILE* f = std::fopen(tmpl, "r");
    // Zero-filled and read to one byte less than its size.
    char buf[256] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    // Removed before the check, so that a failing test leaves no file behind.
    unlink(tmpl);
    EXPECT_NE(std::string(buf, n).find("DO NOT SET LVAL FOR NONLINEAR MOLECULES"), std::string::npos);
}

TEST(SoSetup, MemoryPlan) {
    // Integral side: 100 words plus (P - drag + 1) P (4 - passes) two-electron integrals; CSFs 50.
    const int64_t P = 10;
    // With drag 1 this gives 400, 300 and 200 words for one, two and three passes. More passes or
    // a larger drag lower the integral side, while the CSF side stays at 50.
    auto layout = [&](int passes, int drag) { return SoLayout{100 + (P - drag + 1) * P * (4 - passes), 50}; };
    struct Case {
        const char* what;
        int level;
        int64_t free;
        int passes, drag;
        bool lowmem;
        int plans;
    };
    // Plans are tried from one pass up until one fits, so 250 free words reject 400 and 300 and
    // take 200. The low-memory case goes through those three and then three more with drag 5.
    // Levels 1 and 3 accept their first plan even with only 10 words free.
    const Case cases[] = {
        {"fits in one pass", 2, 400, 1, 1, false, 1},
        {"three passes", 2, 250, 3, 1, false, 3},
        // 200 words at three passes, 30 short: d = (30/10)/3 + 2 = 3, drag 9 - 9/(9/7 + 1) = 5;
        // then 280, 220, 160 words.
        {"low-memory mode", 2, 170, 3, 5, true, 6},
        {"level 3 takes its first plan", 3, 10, 1, 1, false, 1},
        {"level 1 takes its first plan", 1, 10, 1, 1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UnitCapture out(6);
        const SoPlan p = so_memory_plan(c.level, 1, 1, P, c.free, layout);
        EXPECT_EQ(p.passes, c.passes);
        EXPECT_EQ(p.drag, c.drag);
        EXPECT_EQ(p.lowmem, c.lowmem);
        EXPECT_EQ(p.words.integrals, layout(c.passes, c.drag).integrals);
        const std::string t = out.text();
        int plans = 0;
        // A tried plan prints this phrase once, so counting it gives the number of plans.
        for (size_t at = t.find("WORDS OF MEMORY ARE"); at != std::string::npos;
             at = t.find("WORDS OF MEMORY ARE", at + 1))
            ++plans;
        EXPECT_EQ(plans, c.plans);
        EXPECT_EQ(t.find("LOW MEMORY MODULE LAUNCHED.") != std::string::npos, c.lowmem);
    }
    {
        UnitCapture out(6);
        so_memory_plan(2, 1, 1, P, 400, layout);
        EXPECT_EQ(out.text(),
                  "\n       400 WORDS OF MEMORY ARE REQUESTED FOR 1 PASS(ES)\n"
                  "        400 WORDS FOR INTEGRALS,        50 WORDS FOR CSFS.\n");
    }
    {
        UnitCapture out(6);
        // Level 1 words the report as REQUIRED, where level 2 says REQUESTED.
        so_memory_plan(1, 1, 1, P, 400, layout);
        EXPECT_NE(out.text().find("ARE REQUIRED  FOR 1 PASS(ES)"), std::string::npos);
    }
    // Still short in low-memory mode, two orbital sets (no low-memory mode) or a CSF side larger.
    EXPECT_EXIT(so_memory_plan(2, 1, 1, P, 150, layout), ::testing::ExitedWithCode(911 & 255), "");
    EXPECT_EXIT(so_memory_plan(2, 1, 2, P, 170, layout), ::testing::ExitedWithCode(911 & 255), "");
    // 500 CSF words exceed the 170 free ones, and neither passes nor drag can reduce them.
    auto csf_heavy = [&](int passes, int drag) { return SoLayout{100 + (P - drag + 1) * P * (4 - passes), 500}; };
    EXPECT_EXIT(so_memory_plan(2, 1, 1, P, 170, csf_heavy), ::testing::ExitedWithCode(911 & 255), "");
}

TEST(SoPack, PairCompressedActiveIntegrals) {
    // G antisymmetric in the first pair, symmetric in the second.
    const int na = 3, np = 6;
    std::vector<double> v4(81, 0.0);
    // 1-based indices with the first one fastest, three values each, 81 elements in all.
    auto at = [](int a, int b, int c, int d) {
        return size_t(a - 1) + 3 * (size_t(b - 1) + 3 * (size_t(c - 1) + 3 * size_t(d - 1)));
    };
    double x = 0.1;
    for (int d = 1; d <= na; ++d)
        for (int c = 1; c <= d; ++c)
            for (int b = 1; b <= na; ++b)
                for (int a = 1; a < b; ++a) {
                    x += 0.37;
                    for (auto [p, q, sgn] : {std::tuple{a, b, 1.0}, std::tuple{b, a, -1.0}}) {
                        v4[at(p, q, c, d)] = sgn * x;
                        v4[at(p, q, d, c)] = sgn * x;
                    }
                }
    // The full set of pairs, a batch from the middle, and a last batch of one pair.
    for (auto [first, count] : {std::pair{1, np}, std::pair{2, 3}, std::pair{6, 1}}) {
        SCOPED_TRACE(testing::Message() << "batch " << first << " " << count);
        // One row more than the batch has pairs. The 99.0 filling shows that so_pack_active itself
        // must set that last row to zero.
        std::vector<double> sign(9), vact(size_t(count + 1) * np, 99.0);
        std::vector<int32_t> idx(9), pos(9);
        qindex(na, first, count, sign.data(), idx.data(), pos.data());
        so_pack_active(na, v4.data(), first, count, vact.data());
        for (int d = 1; d <= na; ++d)
            for (int c = 1; c <= na; ++c)
                for (int b = 1; b <= na; ++b)
                    for (int a = 1; a <= na; ++a) {
                        const size_t ab = size_t(a - 1) + 3 * size_t(b - 1), cd = size_t(c - 1) + 3 * size_t(d - 1);
                        const double got =
                            vact[size_t(pos[ab] - 1) + size_t(count + 1) * size_t(idx[cd] - 1)] * sign[ab];
                        const bool in = idx[ab] >= first && idx[ab] < first + count;
                        EXPECT_EQ(got, in ? v4[at(a, b, c, d)] : 0.0) << a << b << c << d;
                    }
    }
}

TEST(SoCoreDipole, FrozenCoreTrace) {
    // Two frozen orbitals of two different sets over three functions.
    const int n = 3;
    // Orbitals are columns of three. The third columns of 9 and 7 lie beyond the two frozen
    // orbitals and would spoil the result if read.
    const double c1[9] = {1, 0, 0, 0, 0.6, 0.8, 9, 9, 9}, c2[9] = {0.8, 0.6, 0, 0, 0, 1, 7, 7, 7};
    std::vector<double> mu(27);
    // These matrices are not symmetric, so taking c1 on the left and c2 on the right would give a
    // different number.
    for (size_t k = 0; k < mu.size(); ++k) mu[k] = 0.1 * double(k % 7) - 0.2;
    double out[3];
    so_core_dipole(n, 2, c1, c2, mu.data(), out);
    for (int k = 0; k < 3; ++k) {
        double want = 0;
        for (int i = 0; i < 2; ++i)  // -2 sum_i <c2_i| mu |c1_i>
            for (int a = 0; a < n; ++a)
                for (int b = 0; b < n; ++b) want += c2[3 * i + a] * mu[size_t(9 * k + a + 3 * b)] * c1[3 * i + b];
        EXPECT_NEAR(out[k], -2 * want, 1e-14) << k;
    }
    // Without frozen orbitals the result must be written as zero, not left at the values of the
    // previous call.
    so_core_dipole(n, 0, c1, c2, mu.data(), out);
    EXPECT_EQ(out[0], 0.0);
}

TEST(SoSummary, LevelsOnOutputAndPunch) {
    const int ip = IOFILE.ip;
    {
        // Two-level CI matrix shown with Omega; the negative Omega gets its question mark.
        const double eig[3] = {0.0, 100.5, 250.0}, omega[3] = {0.5, -1.5, 1.5}, eref[1] = {-1.0};
        UnitCapture out(6), punch(ip);
        somp2out(1, 3, eig, omega, eref, true);
        const std::vector<std::string> want = {
            "",
            " CI ENERGY LEVELS IN CM-1 AND CI ABSOLUTE LEVELS IN A.U.",
            "    N OMEGA      E(CI)         E(CI)",
            "    1  0.5       0.0000     -1.0000000000",
            "    2  1.5?    100.5000     -0.9995420961",
            "    3  1.5     250.0000     -0.9988609356",
        };
        EXPECT_EQ(out.lines(), want);
        // The punch carries the same title and level rows, but puts them in a $SOLEV group and
        // leaves out the column headings.
        const std::vector<std::string> pwant = {
            "",
            " CI ENERGY LEVELS IN CM-1 AND CI ABSOLUTE LEVELS IN A.U.",
            " $SOLEV",
            "    1  0.5       0.0000     -1.0000000000",
            "    2  1.5?    100.5000     -0.9995420961",
            "    3  1.5     250.0000     -0.9988609356",
            " $END",
        };
        EXPECT_EQ(punch.lines(), pwant);
    }
    {
        // CAS-CI and MC-QDPT side by side, each relative to its own first level.
        const double eig[4] = {0.0, 100.5, 50.0, 250.25}, omega[4] = {}, eref[2] = {-1.0, -1.2};
        UnitCapture out(6), punch(ip);
        somp2out(2, 2, eig, omega, eref, false);
        const std::vector<std::string> want = {
            "",
            " CAS     AND  MCQDPT LEVELS IN CM-1 ; CAS AND MCQDPT LEVELS IN A.U.",
            "    1            0.0000            0.0000     -1.0000000000     -1.1997721871",
            "    2          100.5000          200.2500     -0.9995420961     -1.1988597965",
        };
        EXPECT_EQ(out.lines(), want);
        const std::vector<std::string> p = punch.lines();
        // Fatal, because the lines below index into the punch output.
        ASSERT_EQ(p.size(), 6u);
        EXPECT_EQ(p[2], " $SOLEV");
        EXPECT_EQ(p[3], want[2]);
        EXPECT_EQ(p[5], " $END");
    }
}

}  // namespace
}  // namespace korvid
