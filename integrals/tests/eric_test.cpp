// The ERIC driver and its class kernels against libint2 (conversion of normalisation and component
// order in libint_map.h): every class in every caller order, contracted (to 30 primitives) and
// single-primitive shells, shells sharing a centre; the attenuated operator; the kernel order,
// ERIOUT, the pool use, the refusal of a quartet without a kernel, and the sums the generated
// kernels keep per loop level.
#include "integrals/eric.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "input/molecule.h"
#include "integrals/boys.h"
#include "integrals/eric_frame.h"
#include "integrals/eric_kernels.h"
#include "integrals/genr70.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

// s, p, d, f and g shells, each once contracted and once a single primitive, over three atoms;
// shells 1, 3, 6 and 9 share atom 1.
int spdfg_basis() {
    std::vector<double> ex30, c30;
    for (int i = 0; i < 30; ++i) {
        ex30.push_back(0.05 * std::pow(1.6, i));
        c30.push_back(0.1 + 0.02 * ((i * 7) % 11));
    }
    return testing_shells::build({{6, 0.1, -0.2, 0.3}, {7, 1.4, 0.7, -0.9}, {1, -1.1, 1.2, 1.0}},
                                 {{1, 1, {130.7, 23.81, 6.444}, {0.1543, 0.5353, 0.4446}, {}},
                                  {2, 1, {0.41}, {1.0}, {}},
                                  {1, 2, ex30, c30, {}},
                                  {3, 2, {0.9}, {1.0}, {}},
                                  {2, 3, {1.097, 0.318}, {0.6, 0.5}, {}},
                                  {1, 3, {0.761}, {1.0}, {}},
                                  {3, 4, {1.9, 0.55, 0.21}, {0.3, 0.6, 0.4}, {}},
                                  {2, 4, {0.8}, {1.0}, {}},
                                  {1, 5, {1.3, 0.47}, {0.5, 0.7}, {}},
                                  {3, 5, {1.1}, {1.0}, {}}});
}

int lq(int s) { return NSHEL.ktype[s] - 1; }

class EricVsLibint : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        korvid::libint_ref::initialize();
        if (FMPARM.ready != 99) {
            int64_t words = 200000;
            setfm(words);
        }
    }
    static void TearDownTestSuite() { korvid::libint_ref::finalize(); }
    void SetUp() override {
        set_unit_stream(6, stdout);
        n_ = spdfg_basis();
        if (!fmt_loaded()) ::setenv("ERICFMT", KORVID_ERICFMT_PATH, 1);
        eripre();
        m_ = testing_shells::map_basis();
        set_operator(korvid::libint_ref::Operator::coulomb, 0.0);
    }
    void TearDown() override {
        BOYS_SOURCE = BoysSource::table;
        NLRC_OVERRIDE = NlrcOverride{};
        SHLNOS.qq4 = 1.0;
    }

    void set_operator(korvid::libint_ref::Operator op, double mu) {
        size_t maxp = 0;
        for (const auto& s : m_.shells) maxp = std::max(maxp, s.alpha.size());
        engine_ = korvid::libint_ref::Engine(op, maxp, 4, 0, 1e-30);
        if (op == korvid::libint_ref::Operator::erf_coulomb) engine_.set_params(mu);
    }

    // libint2's quartet of korvid shells in korvid's numbering, caller order, NC strides.
    std::vector<double> reference(const int* sh) {
        const int nc = ERIDAT.len[1];
        std::vector<double> r(size_t(nc) * nc * nc * nc, 0.0);
        const auto& S = m_.shells;
        engine_.compute(S[size_t(sh[0] - 1)], S[size_t(sh[1] - 1)], S[size_t(sh[2] - 1)], S[size_t(sh[3] - 1)]);
        const double* v = engine_.results()[0];
        size_t n[4];
        for (int x = 0; x < 4; ++x) n[x] = S[size_t(sh[x] - 1)].size();
        for (size_t f1 = 0; f1 < n[0]; ++f1)
            for (size_t f2 = 0; f2 < n[1]; ++f2)
                for (size_t f3 = 0; f3 < n[2]; ++f3)
                    for (size_t f4 = 0; f4 < n[3]; ++f4) {
                        const size_t f[4] = {f1, f2, f3, f4};
                        double fac = 1;
                        size_t pos = 0;
                        for (int x = 0; x < 4; ++x) {
                            const int g = m_.shell_first[size_t(sh[x] - 1)] + int(f[x]);
                            fac *= m_.factor[size_t(g)];
                            pos = pos * size_t(nc) + size_t(m_.to_korvid[size_t(g)] - (NSHEL.kloc[sh[x]] - 1));
                        }
                        r[pos] = v ? v[((f1 * n[1] + f2) * n[2] + f3) * n[3] + f4] * fac : 0.0;
                    }
        return r;
    }

    // eric on the caller's quartet against libint2, relative to the quartet's largest integral;
    // every word of the quartet's block must be written.
    double deviation(int i, int j, int k, int l, double qf = 1.0) {
        const int sh[4] = {i, j, k, l};
        const std::vector<double> ref = reference(sh);
        std::vector<double> block(ref.size(), std::nan(""));
        SHLNOS.qq4 = qf;
        eric(i, j, k, l, block.data());
        const int nc = ERIDAT.len[1];
        double big = 0, dev = 0;
        for (double x : ref) big = std::max(big, std::fabs(qf * x));
        for (int a = 0; a < NSHEL.kmax[i] - NSHEL.kmin[i] + 1; ++a)
            for (int b = 0; b < NSHEL.kmax[j] - NSHEL.kmin[j] + 1; ++b)
                for (int c = 0; c < NSHEL.kmax[k] - NSHEL.kmin[k] + 1; ++c)
                    for (int d = 0; d < NSHEL.kmax[l] - NSHEL.kmin[l] + 1; ++d) {
                        const size_t at = ((size_t(a) * nc + b) * nc + c) * nc + d;
                        if (std::isnan(block[at])) return 1e99;
                        dev = std::max(dev, std::fabs(block[at] - qf * ref[at]) / (big > 1e-14 ? big : 1.0));
                    }
        return dev;
    }

    // Every ordered quartet with a kernel; returns the largest deviation, counts the kernels used.
    double all_quartets(double tol, std::set<std::string>* kernels = nullptr) {
        double worst = 0;
        const int ns = NSHEL.nshell;
        for (int i = 1; i <= ns; ++i)
            for (int j = 1; j <= ns; ++j)
                for (int k = 1; k <= ns; ++k)
                    for (int l = 1; l <= ns; ++l) {
                        if (lq(i) + lq(j) + lq(k) + lq(l) > 5) continue;
                        const double d = deviation(i, j, k, l);
                        EXPECT_LT(d, tol) << "(" << i << " " << j << "|" << k << " " << l << ") " << eric_last_kernel();
                        worst = std::max(worst, d);
                        if (kernels) kernels->insert(eric_last_kernel());
                    }
        return worst;
    }

    int n_ = 0;
    testing_shells::Mapped m_;
    korvid::libint_ref::Engine engine_;
};

// All 26 classes in every caller order, contracted and single-primitive shells, shared centres:
// with exact Boys values to 1e-12 of each quartet's largest integral, with the table within the
// table's own error.
TEST_F(EricVsLibint, EveryClassInEveryOrder) {
    BOYS_SOURCE = BoysSource::reference;
    std::set<std::string> used;
    const double exact = all_quartets(1e-12, &used);
    EXPECT_EQ(used.size(), size_t(ERIC_KERNELS));
    BOYS_SOURCE = BoysSource::table;
    const double table = all_quartets(5e-12);
    std::printf("largest deviation from libint2: %.2e with exact F_m, %.2e with the table\n", exact, table);
}

// Every contraction pattern a kernel tells apart (one primitive quartet, a few, one primitive on
// the bra's first shell, one bra pair and one ket primitive, the general loops; repeated shells),
// with shells of up to 30 primitives of every type: eric against libint2, and the kernel's
// portable form word for word the AVX2 one (the same operations), which on a machine with AVX2 no
// other comparison reaches.
TEST_F(EricVsLibint, ContractionPatternsInBothForms) {
    std::vector<double> ex30, c30;
    for (int i = 0; i < 30; ++i) {
        ex30.push_back(0.05 * std::pow(1.6, i));
        c30.push_back(0.1 + 0.02 * ((i * 7) % 11));
    }
    // Shell 3 l + 1 + n of type l: n = 0 one primitive, 1 two, 2 thirty.
    std::vector<testing_shells::ShellSpec> specs;
    for (int l = 0; l < 5; ++l) {
        specs.push_back({1 + l % 3, l + 1, {0.7 + 0.1 * l}, {1.0}, {}});
        specs.push_back({1 + (l + 1) % 3, l + 1, {1.9 - 0.2 * l, 0.43}, {0.6, 0.5}, {}});
        specs.push_back({1 + (l + 2) % 3, l + 1, ex30, c30, {}});
    }
    testing_shells::build({{6, 0.1, -0.2, 0.3}, {7, 1.4, 0.7, -0.9}, {1, -1.1, 1.2, 1.0}}, specs);
    m_ = testing_shells::map_basis();
    set_operator(korvid::libint_ref::Operator::coulomb, 0.0);
    // Primitive counts (as shell offsets) per kernel-order position.
    const int patterns[][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {0, 2, 0, 0}, {0, 2, 1, 2},
                               {0, 0, 0, 2}, {0, 0, 2, 2}, {2, 2, 0, 0}, {1, 1, 1, 1}, {2, 0, 2, 0},
                               {0, 1, 2, 1}, {1, 2, 1, 2}};
    std::vector<double> block(size_t(ERIDAT.len[3]) * ERIDAT.len[2] * ERIDAT.len[1] * ERIDAT.len[0]);
    for (const EricKernel& k : ERIC_TABLE) {
        for (const auto& p : patterns) {
            int sh[4];
            for (int n = 0; n < 4; ++n) sh[n] = 3 * k.l[n] + 1 + p[n];
            const std::string what = std::string(k.name) + " (" + std::to_string(sh[0]) + " " + std::to_string(sh[1]) +
                                     "|" + std::to_string(sh[2]) + " " + std::to_string(sh[3]) + ")";
            EXPECT_LT(deviation(sh[0], sh[1], sh[2], sh[3]), 5e-12) << what;
            ASSERT_STREQ(eric_last_kernel(), k.name) << what;
            if (!CPU_AVX2) continue;
            // The quartet as eric has just set it up: both forms on it, each in a pool block of
            // its own filled with the same marker, which every word must match afterwards.
            eric(sh[0], sh[1], sh[2], sh[3], block.data());
            const int ks[4] = {ERIOUT.ish, ERIOUT.jsh, ERIOUT.ksh, ERIOUT.lsh};
            // A kernel that stores a quartet of single primitives itself writes into a block of
            // its own (kernel-order strides), kept after the pool words.
            int nc[4], st[4];
            for (int n = 0; n < 4; ++n) nc[n] = (k.l[n] + 1) * (k.l[n] + 2) / 2;
            st[3] = 1;
            for (int n = 2; n >= 0; --n) st[n] = st[n + 1] * nc[n + 1];
            const size_t nblk = size_t(st[0]) * size_t(nc[0]);
            auto run = [&](EricFn fn, bool one) {
                std::vector<double> pool(size_t(k.pool) + 1 + nblk, -7.25);
                EricCall q;
                q.ng1 = NSHEL.kng[ks[0]];
                q.ng2 = NSHEL.kng[ks[1]];
                q.ng3 = NSHEL.kng[ks[2]];
                q.ng4 = NSHEL.kng[ks[3]];
                q.same12 = ks[0] == ks[1];
                q.same34 = ks[2] == ks[3];
                q.a = INFOA.c[size_t(NSHEL.katom[ks[0]])].data();
                q.b = INFOA.c[size_t(NSHEL.katom[ks[1]])].data();
                q.c = INFOA.c[size_t(NSHEL.katom[ks[2]])].data();
                q.d = INFOA.c[size_t(NSHEL.katom[ks[3]])].data();
                q.work = pool.data() + 1;
                q.bravec = pool.data() + k.bravec;
                q.out = pool.data() + k.out;
                q.ld = k.ld;
                if (one && k.stores) {
                    q.blk = pool.data() + k.pool + 1;
                    q.bst = st;
                }
                fn(q);
                return pool;
            };
            auto same_words = [&](const std::vector<double>& wide, const std::vector<double>& plain) {
                size_t differ = 0;
                for (size_t n = 0; n < wide.size(); ++n)
                    if (std::memcmp(&wide[n], &plain[n], sizeof(double)) != 0) ++differ;
                return differ;
            };
            // The contracted form (given one primitive quartet too, which eric gives the
            // one-primitive form: it takes the few-quartet or general loops).
            const std::vector<double> wide = run(k.avx2, false), plain = run(k.plain, false);
            EXPECT_EQ(same_words(wide, plain), 0u) << what << ": words of the portable form unlike the AVX2 form's";
            // The result words were written.
            const size_t first = size_t(k.out) + size_t(k.first) - 1;
            EXPECT_NE(wide[first], -7.25) << what;
            if ((NSHEL.kng[ks[0]] | NSHEL.kng[ks[1]] | NSHEL.kng[ks[2]] | NSHEL.kng[ks[3]]) == 1) {
                const std::vector<double> wide1 = run(k.one_avx2, true), plain1 = run(k.one_plain, true);
                EXPECT_EQ(same_words(wide1, plain1), 0u)
                    << what << ": words of the portable one-primitive form unlike the AVX2 form's";
                // Its integrals: into the block, or into OUT as the contracted form's.
                if (k.stores) {
                    size_t written = 0;
                    for (size_t n = size_t(k.pool) + 1; n < wide1.size(); ++n) written += wide1[n] != -7.25;
                    EXPECT_EQ(written, nblk) << what;
                } else {
                    EXPECT_NE(wide1[first], -7.25) << what;
                }
            }
        }
    }
    if (!CPU_AVX2) std::printf("no AVX2 on this machine: the portable forms were checked against libint2 only\n");
}

// The quartet factor multiplies every integral.
TEST_F(EricVsLibint, QuartetFactor) {
    EXPECT_LT(deviation(7, 3, 2, 1, 0.25), 5e-12);
    EXPECT_LT(deviation(10, 2, 1, 4, 3.0), 5e-12);
}

// erf(mu r12)/r12 against libint2's erf-attenuated operator; with mu very large the Coulomb
// integrals return.
TEST_F(EricVsLibint, AttenuatedOperator) {
    BOYS_SOURCE = BoysSource::reference;
    const double mu = 0.4;
    set_operator(korvid::libint_ref::Operator::erf_coulomb, mu);
    NLRC_OVERRIDE = NlrcOverride{true, 1, mu * mu};
    EXPECT_LT(all_quartets(1e-12), 1e-12);
    set_operator(korvid::libint_ref::Operator::coulomb, 0.0);
    NLRC_OVERRIDE = NlrcOverride{true, 1, 1e16};
    EXPECT_LT(all_quartets(1e-11), 1e-11);
}

// A pair whose primitive factor falls below the pair screen (two shells 40 bohr apart) contributes
// nothing: with single primitives and with contractions every word of the quartet is written and is
// zero, for every class, while its partner quartets on near centres still agree with libint2.
TEST_F(EricVsLibint, ScreenedPairsGiveZeros) {
    n_ = testing_shells::build({{6, 0.1, -0.2, 0.3}, {7, 0.1, -0.2, 40.3}, {1, 1.2, 0.9, -0.4}},
                               {{1, 1, {0.8}, {1.0}, {}},
                                {2, 2, {1.1}, {1.0}, {}},
                                {1, 3, {0.9}, {1.0}, {}},
                                {2, 4, {1.3, 0.6}, {0.5, 0.6}, {}},
                                {3, 2, {0.7}, {1.0}, {}},
                                {3, 1, {1.4, 0.4}, {0.4, 0.7}, {}}});
    eripre();
    m_ = testing_shells::map_basis();
    set_operator(korvid::libint_ref::Operator::coulomb, 0.0);
    const int nc = ERIDAT.len[1];
    struct Case {
        int sh[4];
        const char* what;
    };
    // Shells 1, 3 on the first atom, 2, 4 on the far one, 5, 6 near the first.
    for (const Case& c : {Case{{2, 1, 5, 5}, "(p s|p p) single primitives, bra pair screened"},
                          Case{{5, 5, 2, 3}, "(p p|p d) single primitives, ket pair screened"},
                          Case{{4, 1, 5, 6}, "(f s|p s) contracted f, bra pair screened"},
                          Case{{3, 2, 1, 1}, "(d p|s s) single primitives, bra pair screened"}}) {
        std::vector<double> block(size_t(nc) * nc * nc * nc, std::nan(""));
        eric(c.sh[0], c.sh[1], c.sh[2], c.sh[3], block.data());
        int words = 0;
        for (int a = 0; a < NSHEL.kmax[c.sh[0]] - NSHEL.kmin[c.sh[0]] + 1; ++a)
            for (int b = 0; b < NSHEL.kmax[c.sh[1]] - NSHEL.kmin[c.sh[1]] + 1; ++b)
                for (int d3 = 0; d3 < NSHEL.kmax[c.sh[2]] - NSHEL.kmin[c.sh[2]] + 1; ++d3)
                    for (int d4 = 0; d4 < NSHEL.kmax[c.sh[3]] - NSHEL.kmin[c.sh[3]] + 1; ++d4) {
                        EXPECT_EQ(block[((size_t(a) * nc + b) * nc + d3) * nc + d4], 0.0) << c.what;
                        ++words;
                    }
        EXPECT_GT(words, 0) << c.what;
    }
    // Near pairs of the same shells.
    EXPECT_LT(deviation(5, 5, 3, 1), 5e-12);
    EXPECT_LT(deviation(3, 1, 6, 5), 5e-12);
}

// The pair data eric keeps between quartets follows the present shells: quartets taken again
// after an atom moved, after one exponent changed under the same shell numbers, and after a
// contraction coefficient changed, agree with libint2 on the new shells.
TEST_F(EricVsLibint, KeptPairsFollowTheShells) {
    struct Change {
        const char* what;
        double x2;      // atom 2's x coordinate
        double e4;      // exponent of shell 4 (a single p primitive on atom 3)
        double c7;      // coefficient of shell 7's second primitive (contracted f)
    };
    const std::vector<std::array<int, 4>> quartets = {{7, 1, 2, 1}, {7, 2, 4, 2}, {5, 2, 3, 4}, {9, 4, 2, 1},
                                                      {8, 1, 2, 2}, {5, 5, 1, 2}, {4, 2, 4, 2}, {10, 1, 3, 2}};
    for (const Change& c : {Change{"first shells", 1.4, 0.9, 0.6}, Change{"atom 2 moved", 1.7, 0.9, 0.6},
                            Change{"shell 4 exponent", 1.7, 1.3, 0.6}, Change{"shell 7 coefficient", 1.7, 1.3, 0.2}}) {
        std::vector<double> ex30, c30;
        for (int i = 0; i < 30; ++i) {
            ex30.push_back(0.05 * std::pow(1.6, i));
            c30.push_back(0.1 + 0.02 * ((i * 7) % 11));
        }
        testing_shells::build({{6, 0.1, -0.2, 0.3}, {7, c.x2, 0.7, -0.9}, {1, -1.1, 1.2, 1.0}},
                              {{1, 1, {130.7, 23.81, 6.444}, {0.1543, 0.5353, 0.4446}, {}},
                               {2, 1, {0.41}, {1.0}, {}},
                               {1, 2, ex30, c30, {}},
                               {3, 2, {c.e4}, {1.0}, {}},
                               {2, 3, {1.097, 0.318}, {0.6, 0.5}, {}},
                               {1, 3, {0.761}, {1.0}, {}},
                               {3, 4, {1.9, 0.55, 0.21}, {0.3, c.c7, 0.4}, {}},
                               {2, 4, {0.8}, {1.0}, {}},
                               {1, 5, {1.3, 0.47}, {0.5, 0.7}, {}},
                               {3, 5, {1.1}, {1.0}, {}}});
        m_ = testing_shells::map_basis();
        for (const auto& q : quartets)
            EXPECT_LT(deviation(q[0], q[1], q[2], q[3]), 5e-12)
                << c.what << " (" << q[0] << " " << q[1] << "|" << q[2] << " " << q[3] << ")";
    }
}

// Kernel order and ERIOUT: the shells in the order the kernel used and their strides, which keep
// the caller's layout.
TEST_F(EricVsLibint, KernelOrderAndStrides) {
    std::vector<double> block(size_t(15 * 15 * 15 * 15));
    struct Case {
        int sh[4];
        const char* kernel;
        int order[4];  // caller positions (0..3) in kernel order
    };
    const Case cases[] = {
        {{3, 4, 5, 1}, "dspp", {2, 3, 0, 1}},  // (pp|ds) -> (ds|pp)
        {{5, 1, 3, 4}, "dspp", {0, 1, 2, 3}},  // (ds|pp) stays
        {{1, 3, 2, 1}, "psss", {2, 3, 1, 0}},  // (sp|ss) -> (ss|ps)
        {{5, 2, 1, 1}, "dsss", {2, 3, 0, 1}},  // (ds|ss) -> (ss|ds)
        {{3, 2, 4, 1}, "psps", {0, 1, 2, 3}},  {{5, 1, 6, 2}, "dsds", {0, 1, 2, 3}},
        {{1, 5, 3, 6}, "dpds", {1, 0, 3, 2}},   // (sd|pd) -> (ds|dp)
        {{2, 9, 1, 4}, "gsps", {3, 2, 1, 0}},   // (sg|sp) -> (ps|gs)
        {{8, 5, 1, 2}, "fdss", {2, 3, 0, 1}},   // (fd|ss) -> (ss|fd)
        {{4, 10, 1, 2}, "gpss", {2, 3, 1, 0}},  // (pg|ss) -> (ss|gp)
    };
    const int nc = ERIDAT.len[1];
    ASSERT_EQ(nc, 15);
    const int stride[4] = {nc * nc * nc, nc * nc, nc, 1};
    for (const Case& c : cases) {
        eric(c.sh[0], c.sh[1], c.sh[2], c.sh[3], block.data());
        EXPECT_STREQ(eric_last_kernel(), c.kernel);
        const int got[4] = {ERIOUT.ish, ERIOUT.jsh, ERIOUT.ksh, ERIOUT.lsh};
        const int gst[4] = {ERIOUT.ist, ERIOUT.jst, ERIOUT.kst, ERIOUT.lst};
        for (int n = 0; n < 4; ++n) {
            EXPECT_EQ(got[n], c.sh[c.order[n]]) << c.kernel << " position " << n;
            EXPECT_EQ(gst[n], stride[c.order[n]]) << c.kernel << " position " << n;
        }
    }
}

// The kernel's pool words are taken for the call (the high-water mark shows them) and given back.
TEST_F(EricVsLibint, PoolWordsTakenAndReturned) {
    std::vector<double> block(size_t(15 * 15 * 15 * 15));
    for (const auto& q : std::vector<std::array<int, 4>>{{3, 4, 3, 4}, {7, 5, 1, 2}, {9, 4, 1, 1}}) {
        const int64_t before = valfm();
        FMPARM.maxuse = FMPARM.inuse;
        eric(q[0], q[1], q[2], q[3], block.data());
        int pool = 0;
        for (const EricKernel& k : ERIC_TABLE)
            if (std::string(k.name) == eric_last_kernel()) pool = k.pool;
        EXPECT_EQ(valfm(), before);
        EXPECT_EQ(FMPARM.maxuse, FMPARM.inuse + pool) << eric_last_kernel();
    }
}

// The quartet routine's choice: INTTYP=ERIC sends every quartet with a kernel here; BEST only the
// f and g quartets with a contracted shell (s, p quartets to the rotated-axis engine, uncontracted
// f and g quartets to Rys quadrature). The block it fills holds libint2's values.
TEST_F(EricVsLibint, QuartetRouting) {
    set_quartet_layout();
    const int n = SHLEXC.nangm;
    std::vector<double> block(size_t(n) * n * n * n), g(3 * block.size(), 0.0);
    struct Case {
        int inttyp;
        int sh[4];
        const char* kernel;  // nullptr: not sent to the kernels
    };
    const Case cases[] = {
        {2, {3, 4, 1, 2}, "ppss"}, {0, {3, 4, 1, 2}, nullptr}, {0, {7, 1, 2, 1}, "fsss"},  {0, {8, 2, 2, 2}, nullptr},
        {2, {8, 2, 2, 2}, "fsss"}, {0, {9, 4, 1, 1}, "gpss"},  {3, {9, 4, 1, 1}, nullptr}, {1, {7, 1, 1, 1}, nullptr},
    };
    for (const Case& c : cases) {
        eric(1, 1, 1, 1, block.data());  // leaves "ssss" as the last kernel
        std::fill(block.begin(), block.end(), 0.0);
        std::fill(g.begin(), g.end(), 0.0);
        INTFIL.inttyp = c.inttyp;
        shellquart(c.sh[0], c.sh[1], c.sh[2], c.sh[3], g.data());
        EXPECT_STREQ(eric_last_kernel(), c.kernel ? c.kernel : "ssss") << c.inttyp << " " << c.sh[0];
        if (c.kernel) {
            eric(c.sh[0], c.sh[1], c.sh[2], c.sh[3], block.data());
            const double* at = g.data() + SHLEXC.norgsh[SHLEXC.iexch - 1];
            for (size_t e = 0; e < block.size(); ++e) ASSERT_EQ(at[e], block[e]) << e;
        }
    }
    INTFIL = Intfil{};
}

// A quartet with an L shell, a shell beyond g, or total angular momentum above 5 stops the run
// naming its shells.
TEST(EricRefusal, QuartetWithoutKernelStops) {
    testing_shells::build({{6, 0, 0, 0}, {1, 0, 0, 1.2}}, {{1, 0, {3.0, 0.7}, {0.3, 0.8}, {0.2, 0.9}},
                                                           {2, 1, {0.5}, {1.0}, {}},
                                                           {1, 6, {1.0}, {1.0}, {}},
                                                           {2, 4, {1.0}, {1.0}, {}},
                                                           {1, 1, {1.0}, {1.0}, {}}});
    EXPECT_FALSE(eric_has_kernel(1, 2, 2, 2));
    EXPECT_FALSE(eric_has_kernel(3, 2, 5, 5));
    EXPECT_FALSE(eric_has_kernel(4, 2, 4, 5));
    EXPECT_TRUE(eric_has_kernel(4, 2, 2, 5));
    std::vector<double> block(size_t(21 * 21 * 21 * 21));
    for (const auto& q : std::vector<std::array<int, 4>>{{1, 2, 2, 2}, {2, 3, 5, 5}, {4, 2, 4, 5}}) {
        EXPECT_EXIT((dup2(2, 1), set_unit_stream(6, stderr), eric(q[0], q[1], q[2], q[3], block.data())),
                    ::testing::ExitedWithCode(911 & 255),
                    "ERIC HAS NO KERNEL FOR SHELL QUARTET *" + std::to_string(q[0]));
    }
}

// The four smallest kernels against their sums written out: eric fills ERIPRM for the quartet,
// then the kernel is called on it directly and its result words are compared with the sums over
// the primitive quartets (two primitives per shell, so every loop level contracts).
TEST(EricKernels, SmallestKernelsTermByTerm) {
    ::setenv("ERICFMT", KORVID_ERICFMT_PATH, 0);
    set_unit_stream(6, stdout);
    if (FMPARM.ready != 99) {
        int64_t words = 200000;
        setfm(words);
    }
    testing_shells::build({{1, 0.1, -0.2, 0.3}, {1, 1.4, 0.7, -0.9}, {1, -1.1, 1.2, 1.0}, {1, 0.5, -0.8, 1.6}},
                          {{1, 1, {1.3, 0.4}, {0.6, 0.5}, {}},
                           {2, 1, {2.1, 0.6}, {0.5, 0.6}, {}},
                           {3, 2, {1.7, 0.5}, {0.4, 0.7}, {}},
                           {4, 2, {0.9, 0.3}, {0.5, 0.6}, {}},
                           {1, 2, {1.1, 0.35}, {0.5, 0.6}, {}},
                           {4, 1, {0.8, 0.25}, {0.6, 0.5}, {}}});
    eripre();
    BOYS_SOURCE = BoysSource::reference;
    const auto& X = INFOA.c;
    // Sums over the primitive quartets of ERIPRM as the kernels walk them.
    struct Sums {
        double S = 0, S0 = 0, S1 = 0, S2 = 0, U[3] = {}, V[3] = {}, H[3][3] = {}, G0 = 0;
    };
    auto sums = [](int bra_ps) {
        Sums t;
        const Eriprm& E = ERIPRM;
        int ks = 0;
        for (int l = 0; l < 2; ++l)
            for (int k = 0; k < 2; ++k) {
                const int kslot = ks++;
                int bs = 0;
                for (int j = 0; j < 2; ++j)
                    for (int i = 0; i < 2; ++i) {
                        const int b = bs++;
                        const double zeta = E.exps[size_t(i)] + E.exps[size_t(30 + j)];
                        const double eta = E.exps[size_t(60 + k)] + E.exps[size_t(90 + l)];
                        const double rho = zeta * eta / (zeta + eta);
                        const double R[3] = {E.qx[size_t(kslot)] - E.px[size_t(b)],
                                             E.qy[size_t(kslot)] - E.py[size_t(b)],
                                             E.qz[size_t(kslot)] - E.pz[size_t(b)]};
                        double f[3];
                        boys_reference(rho * (R[0] * R[0] + R[1] * R[1] + R[2] * R[2]), 2, f);
                        const double g = E.brafac[size_t(b)] * E.ketfac[size_t(kslot)] / std::sqrt(zeta + eta);
                        const double G[3] = {g * f[0], g * 2 * rho * f[1], g * 4 * rho * rho * f[2]};
                        const double h = E.brahalf[size_t(b)], w = 2 * E.exps[size_t(30 + j)];
                        const double hk = E.kethalf[size_t(kslot)], wk = 2 * E.exps[size_t(90 + l)];
                        t.G0 += G[0];
                        if (bra_ps) {
                            t.S += w * wk * h * hk * G[0];
                            for (int q = 0; q < 3; ++q) {
                                t.U[q] += wk * h * hk * R[q] * G[1];
                                t.V[q] += w * h * hk * R[q] * G[1];
                                for (int r = 0; r < 3; ++r)
                                    t.H[q][r] += h * hk * (R[q] * R[r] * G[2] - (q == r) * G[1]);
                            }
                        } else {
                            t.S1 += wk * hk * G[0];
                            t.S2 += wk * wk * hk * hk * G[0];
                            t.S0 += hk * G[0];
                            for (int q = 0; q < 3; ++q) {
                                t.U[q] += hk * R[q] * G[1];
                                t.V[q] += wk * hk * hk * R[q] * G[1];
                                for (int r = 0; r < 3; ++r)
                                    t.H[q][r] += hk * hk * (R[q] * R[r] * G[2] - (q == r) * G[1]);
                            }
                        }
                    }
            }
        return t;
    };
    std::vector<double> block(size_t(ERIDAT.len[3]) * ERIDAT.len[1]), work(4000), out(4000);
    // A kernel's portable form on the quartet eric has just set up (two primitives on every shell).
    auto kernel = [&](EricFn fn, const double* A, const double* B, const double* C, const double* D, int ld) {
        const EricCall q{2, 2, 2, 2, 0, 0, A, B, C, D, work.data(), work.data() + 3000, out.data(), ld};
        fn(q);
    };
    auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-13 * std::max(1.0, std::fabs(b)); };
    // (ss|ss): the sum of G_0.
    eric(1, 2, 1, 2, block.data());
    kernel(ssss_plain, nullptr, nullptr, nullptr, nullptr, 1);
    EXPECT_TRUE(near(out[0], sums(0).G0)) << out[0] << " " << sums(0).G0;
    // (ss|ps) on shells 1, 2 | 3, 2: words 2-4 = D'_q S1 - U_q.
    eric(1, 2, 3, 2, block.data());
    {
        const Sums t = sums(0);
        const auto& C = X[3];
        const auto& D = X[2];
        kernel(psss_plain, nullptr, nullptr, C.data(), D.data(), 4);
        for (int q = 0; q < 3; ++q) {
            const double want = (D[size_t(q)] - C[size_t(q)]) * t.S1 - t.U[q];
            EXPECT_TRUE(near(out[size_t(1 + q)], want)) << q << " " << out[size_t(1 + q)] << " " << want;
        }
    }
    // (ss|pp) on shells 1, 2 | 3, 4: words 16-24.
    eric(1, 2, 3, 4, block.data());
    {
        const Sums t = sums(0);
        const auto& C = X[3];
        const auto& D = X[4];
        const double d[3] = {D[0] - C[0], D[1] - C[1], D[2] - C[2]};
        kernel(ppss_plain, nullptr, nullptr, C.data(), D.data(), 24);
        for (int r = 0; r < 3; ++r)
            for (int q = 0; q < 3; ++q) {
                const double dqr = d[q] * d[r] * t.S2 - d[q] * t.V[r] - d[r] * t.V[q] + t.H[q][r] + (q == r) * t.S0;
                const double want = dqr - d[r] * (d[q] * t.S1 - t.U[q]);
                EXPECT_TRUE(near(out[size_t(15 + q + 3 * r)], want)) << q << r << " " << out[size_t(15 + q + 3 * r)];
            }
    }
    // (ps|ps) on shells 3, 1 | 4, 2: rows 2-4 of column q.
    eric(3, 1, 4, 2, block.data());
    {
        const Sums t = sums(1);
        const auto& A = X[3];
        const auto& B = X[1];
        const auto& C = X[4];
        const auto& D = X[2];
        const double d[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
        const double dk[3] = {D[0] - C[0], D[1] - C[1], D[2] - C[2]};
        kernel(psps_plain, A.data(), B.data(), C.data(), D.data(), 4);
        for (int q = 0; q < 3; ++q)
            for (int r = 0; r < 3; ++r) {
                const double want = -t.H[q][r] - d[q] * t.V[r] + dk[r] * (t.U[q] + d[q] * t.S);
                EXPECT_TRUE(near(out[size_t(4 * q + 1 + r)], want)) << q << r << " " << out[size_t(4 * q + 1 + r)];
            }
    }
    BOYS_SOURCE = BoysSource::table;
}

// The sums the generated kernels keep at the i, j, k and l levels and their pieces per primitive
// quartet, as the frame's table gives them.
TEST(EricKernels, SumsPerLevel) {
    const std::map<std::string, std::array<int, 5>> table = {
        {"ssss", {1, 1, 1, 1, 1}},         {"psss", {4, 4, 4, 4, 4}},          {"psps", {11, 11, 14, 14, 14}},
        {"ppss", {11, 11, 11, 15, 16}},    {"dsss", {11, 11, 11, 12, 12}},     {"ppps", {24, 24, 34, 48, 52}},
        {"dsps", {24, 24, 34, 38, 38}},    {"dpss", {24, 24, 24, 36, 40}},     {"fsss", {24, 24, 24, 28, 28}},
        {"pppp", {46, 70, 111, 160, 186}}, {"dspp", {46, 57, 87, 125, 137}},   {"dsds", {46, 57, 87, 99, 99}},
        {"dpps", {46, 46, 69, 107, 121}},  {"ddss", {46, 46, 46, 82, 98}},     {"fsps", {46, 46, 69, 83, 83}},
        {"fpss", {46, 46, 46, 74, 86}},    {"dppp", {80, 126, 215, 342, 417}}, {"dpds", {80, 104, 169, 268, 306}},
        {"ddps", {80, 80, 125, 232, 284}}, {"fspp", {80, 126, 215, 264, 290}}, {"fsds", {80, 104, 169, 207, 207}},
        {"fpps", {80, 80, 125, 208, 246}}, {"fdss", {80, 80, 80, 154, 194}},
    };
    int seen = 0;
    for (const EricKernel& k : ERIC_TABLE) {
        const auto it = table.find(k.name);
        if (it == table.end()) continue;
        ++seen;
        EXPECT_EQ(k.pieces, it->second[0]) << k.name;
        for (int lev = 0; lev < 4; ++lev) EXPECT_EQ(k.sums[lev], it->second[size_t(lev + 1)]) << k.name << " " << lev;
        // The integrals fill the last NC3 NC4 words of a column.
        const int nc3 = (k.l[2] + 1) * (k.l[2] + 2) / 2, nc4 = (k.l[3] + 1) * (k.l[3] + 2) / 2;
        EXPECT_EQ(k.first, k.ld - nc3 * nc4 + 1) << k.name;
        // OUT's columns end inside the words reserved.
        const int ncol = (k.l[0] + 1) * (k.l[0] + 2) / 2 * ((k.l[1] + 1) * (k.l[1] + 2) / 2);
        EXPECT_LE(k.out - 1 + ncol * k.ld, k.pool) << k.name;
    }
    EXPECT_EQ(seen, 23);
}

}  // namespace
}  // namespace korvid
