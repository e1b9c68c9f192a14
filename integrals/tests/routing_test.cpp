// The quartet routine's choice of engine under each INTTYP, over a table of quartet kinds, and the
// agreement of the four choices with one another and with libint2 (conversion of normalisation
// and component order in libint_map.h). The engine used is read from the per-engine counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/pool.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/boys.h"
#include "integrals/engine_counts.h"
#include "integrals/eric_frame.h"
#include "integrals/genr70.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/shell_fixture.h"

// Heap allocations of this test program, counted while ALLOCATIONS_ON is set.
std::atomic<long> ALLOCATIONS{0};
std::atomic<bool> ALLOCATIONS_ON{false};

void* operator new(std::size_t n) {
    if (ALLOCATIONS_ON) ++ALLOCATIONS;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace korvid {
namespace {

enum Engine { G70, G03, ERI, RYS };
const char* const ENGINE_NAME[4] = {"genr70", "genr03", "eric", "rys"};
const char* const INTTYP_NAME[4] = {"BEST", "ROTAXIS", "ERIC", "RYSQUAD"};

// Shells numbered as below: a contracted and a single-primitive shell of each kind, over three
// atoms; 1, 5, 9 and 13 share atom 1.
int routing_basis() {
    return testing_shells::build({{6, 0.1, -0.2, 0.3}, {7, 1.4, 0.7, -0.9}, {1, -1.1, 1.2, 1.0}},
                                 {{1, 1, {130.7, 23.81, 6.444}, {0.1543, 0.5353, 0.4446}, {}},  // 1 s
                                  {2, 1, {0.41}, {1.0}, {}},                                   // 2 s prim
                                  {3, 2, {1.097, 0.318}, {0.6, 0.5}, {}},                      // 3 p
                                  {2, 2, {0.62}, {1.0}, {}},                                   // 4 p prim
                                  {1, 0, {3.7749, 0.8786, 0.2249}, {-0.1193, -0.1609, 1.1435},
                                   {0.0690, 0.3164, 0.7443}},             // 5 L
                                  {3, 0, {0.761}, {1.0}, {1.0}},          // 6 L prim
                                  {2, 3, {1.9, 0.55}, {0.6, 0.5}, {}},    // 7 d
                                  {3, 3, {0.8}, {1.0}, {}},               // 8 d prim
                                  {1, 4, {1.3, 0.47}, {0.5, 0.7}, {}},    // 9 f
                                  {2, 4, {0.9}, {1.0}, {}},               // 10 f prim
                                  {3, 5, {1.1, 0.4}, {0.6, 0.5}, {}},     // 11 g
                                  {2, 5, {1.2}, {1.0}, {}},               // 12 g prim
                                  {1, 6, {1.5, 0.6}, {0.5, 0.6}, {}}});  // 13 h
}

class QuartetRouting : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        korvid::libint_ref::initialize();
        if (FMPARM.ready != 99) {
            int64_t words = 400000;
            setfm(words);
        }
    }
    static void TearDownTestSuite() { korvid::libint_ref::finalize(); }
    void SetUp() override {
        set_unit_stream(6, stdout);
        OUTPUT = Output{};
        SHLT = Shlt{};
        routing_basis();
        if (!fmt_loaded()) ::setenv("ERICFMT", KORVID_ERICFMT_PATH, 1);
        eripre();
        set_quartet_layout();
        SHLEXC.iexch = 1;
        SHLEXC.norgsh[0] = SHLEXC.norgsh[1] = SHLEXC.norgsh[2] = 0;
        // No primitive is dropped by any engine's screening: the comparison is of the integrals.
        SHLT.tol = 75.0;
        INTAC2.v = {1e-17, 1e-17, 50.0, 0.0};
        SHLNOS.qq4 = 1.0;
        m_ = testing_shells::map_basis();
        size_t maxp = 0;
        int maxl = 0;
        for (const auto& s : m_.shells) {
            maxp = std::max(maxp, s.alpha.size());
            maxl = std::max(maxl, s.contr[0].l);
        }
        engine_ = korvid::libint_ref::Engine(korvid::libint_ref::Operator::coulomb, maxp, maxl, 0, 1e-30);
    }
    void TearDown() override {
        BOYS_SOURCE = BoysSource::table;
        INTFIL = Intfil{};
        INTAC2 = Intac2{};
        SHLT = Shlt{};
    }

    static int ncomp(int s) { return NSHEL.kmax[s] - NSHEL.kmin[s] + 1; }
    static size_t dense(const int* sh, int a, int b, int c, int d) {
        return ((size_t(a) * ncomp(sh[1]) + b) * ncomp(sh[2]) + c) * ncomp(sh[3]) + d;
    }

    // The quartet through shellquart under INTTYP, read back through ERIOUT into a dense array in
    // the caller's shell order. An element the engine leaves unwritten (the Rys path fills only
    // the canonical halves of equal shells) is read at a symmetry-equivalent position; none
    // written at all stays NaN. Returns the engine that ran.
    Engine run(int inttyp, const int* sh, std::vector<double>& out) {
        const int n = SHLEXC.nangm;
        std::vector<double> g(size_t(n) * n * n * n, std::nan(""));
        INTFIL.inttyp = inttyp;
        const EngineCounts before = ENGINE_COUNTS;
        shellquart(sh[0], sh[1], sh[2], sh[3], g.data());
        const EngineCounts& a = ENGINE_COUNTS;
        const int64_t d[4] = {a.genr70 - before.genr70, a.genr03 - before.genr03, a.eric - before.eric,
                              a.rys - before.rys};
        EXPECT_EQ(d[0] + d[1] + d[2] + d[3], 1) << "one engine per quartet";
        Engine used = RYS;
        for (int e = 0; e < 4; ++e)
            if (d[e] == 1) used = Engine(e);
        const int es[4] = {ERIOUT.ish, ERIOUT.jsh, ERIOUT.ksh, ERIOUT.lsh};
        const int64_t st[4] = {ERIOUT.ist, ERIOUT.jst, ERIOUT.kst, ERIOUT.lst};
        // Caller positions of the eight permutations that leave (ab|cd) unchanged.
        static const int perms[8][4] = {{0, 1, 2, 3}, {1, 0, 2, 3}, {0, 1, 3, 2}, {1, 0, 3, 2},
                                        {2, 3, 0, 1}, {3, 2, 0, 1}, {2, 3, 1, 0}, {3, 2, 1, 0}};
        out.assign(size_t(ncomp(sh[0])) * ncomp(sh[1]) * ncomp(sh[2]) * ncomp(sh[3]), std::nan(""));
        for (int a0 = 0; a0 < ncomp(sh[0]); ++a0)
            for (int b0 = 0; b0 < ncomp(sh[1]); ++b0)
                for (int c0 = 0; c0 < ncomp(sh[2]); ++c0)
                    for (int d0 = 0; d0 < ncomp(sh[3]); ++d0) {
                        const int comp[4] = {a0, b0, c0, d0};
                        double v = std::nan("");
                        for (const auto& p : perms) {
                            bool match = true;
                            int64_t at = 0;
                            for (int m = 0; m < 4; ++m) {
                                match = match && es[m] == sh[p[m]];
                                at += comp[p[m]] * st[m];
                            }
                            if (!match) continue;
                            v = g[size_t(at)];
                            if (!std::isnan(v)) break;
                        }
                        out[dense(sh, a0, b0, c0, d0)] = v;
                    }
        return used;
    }

    // libint2's quartet in the same dense layout (an L shell is two libint2 shells).
    std::vector<double> reference(const int* sh) {
        std::vector<double> r(size_t(ncomp(sh[0])) * ncomp(sh[1]) * ncomp(sh[2]) * ncomp(sh[3]), std::nan(""));
        std::vector<int> subs[4];
        for (int x = 0; x < 4; ++x)
            for (size_t s = 0; s < m_.shells.size(); ++s)
                if (m_.korvid_shell[s] == sh[x]) subs[x].push_back(int(s));
        for (int s1 : subs[0])
            for (int s2 : subs[1])
                for (int s3 : subs[2])
                    for (int s4 : subs[3]) {
                        const int ls[4] = {s1, s2, s3, s4};
                        engine_.compute(m_.shells[size_t(s1)], m_.shells[size_t(s2)], m_.shells[size_t(s3)],
                                        m_.shells[size_t(s4)]);
                        const double* v = engine_.results()[0];
                        size_t nf[4];
                        for (int x = 0; x < 4; ++x) nf[x] = m_.shells[size_t(ls[x])].size();
                        size_t e = 0;
                        for (size_t f1 = 0; f1 < nf[0]; ++f1)
                            for (size_t f2 = 0; f2 < nf[1]; ++f2)
                                for (size_t f3 = 0; f3 < nf[2]; ++f3)
                                    for (size_t f4 = 0; f4 < nf[3]; ++f4, ++e) {
                                        const size_t f[4] = {f1, f2, f3, f4};
                                        int comp[4];
                                        double fac = 1.0;
                                        for (int x = 0; x < 4; ++x) {
                                            const int gf = m_.shell_first[size_t(ls[x])] + int(f[x]);
                                            fac *= m_.factor[size_t(gf)];
                                            comp[x] = m_.to_korvid[size_t(gf)] - (NSHEL.kloc[sh[x]] - 1);
                                        }
                                        r[dense(sh, comp[0], comp[1], comp[2], comp[3])] = v ? v[e] * fac : 0.0;
                                    }
                    }
        return r;
    }

    testing_shells::Mapped m_;
    korvid::libint_ref::Engine engine_;
};

// Largest |x - y| over the quartet relative to its largest integral; NaN anywhere fails.
double deviation(const std::vector<double>& x, const std::vector<double>& y) {
    double big = 0, dev = 0;
    for (size_t e = 0; e < x.size(); ++e) {
        if (std::isnan(x[e]) || std::isnan(y[e])) return 1e99;
        big = std::max(big, std::fabs(y[e]));
        dev = std::max(dev, std::fabs(x[e] - y[e]));
    }
    return dev / (big > 1e-14 ? big : 1.0);
}

struct Kind {
    const char* what;
    int sh[4];
    Engine engine[4];  // under BEST, ROTAXIS, ERIC, RYSQUAD
};

// Every kind of quartet the choice tells apart.
const Kind KINDS[] = {
    {"contracted s,p,L", {5, 3, 1, 5}, {G70, G70, RYS, RYS}},
    {"contracted s,p", {3, 1, 3, 2}, {G70, G70, ERI, RYS}},
    {"all-primitive s,p", {4, 2, 4, 4}, {G70, G70, ERI, RYS}},
    {"all-primitive s,p,L", {6, 4, 2, 6}, {G70, G70, RYS, RYS}},
    {"s,p,d with a contracted shell", {7, 3, 1, 2}, {G03, G03, ERI, RYS}},
    {"s,p,d all-primitive", {8, 4, 2, 8}, {RYS, G03, ERI, RYS}},
    {"s,p,d,L with a contracted shell", {7, 5, 7, 1}, {G03, G03, RYS, RYS}},
    {"s,p,d,L all-primitive", {8, 6, 2, 2}, {RYS, G03, RYS, RYS}},
    {"(dd|dd) contracted, l-sum 8", {7, 8, 7, 7}, {G03, G03, RYS, RYS}},
    {"(dd|dd) all-primitive", {8, 8, 8, 8}, {RYS, G03, RYS, RYS}},
    {"f, l-sum 3, contracted", {9, 1, 2, 1}, {ERI, RYS, ERI, RYS}},
    {"f, l-sum 3, all-primitive", {10, 2, 2, 2}, {RYS, RYS, ERI, RYS}},
    {"f, l-sum 4, contracted", {2, 9, 3, 1}, {ERI, RYS, ERI, RYS}},
    {"f, l-sum 5, contracted", {9, 7, 1, 2}, {ERI, RYS, ERI, RYS}},
    {"f, l-sum 5, all-primitive", {10, 8, 2, 2}, {RYS, RYS, ERI, RYS}},
    {"g, l-sum 4, all-primitive", {12, 2, 2, 2}, {RYS, RYS, ERI, RYS}},
    {"g, l-sum 5, contracted", {1, 1, 11, 3}, {ERI, RYS, ERI, RYS}},
    {"f with an L shell, contracted", {9, 5, 1, 1}, {RYS, RYS, RYS, RYS}},
    {"g with an L shell, contracted", {11, 1, 6, 2}, {RYS, RYS, RYS, RYS}},
    {"(ff|ss), l-sum 6", {9, 10, 1, 2}, {RYS, RYS, RYS, RYS}},
    {"(gd|sp), l-sum 7", {11, 7, 1, 3}, {RYS, RYS, RYS, RYS}},
    {"(hs|ss), l-sum 5 with an h shell", {13, 1, 2, 1}, {RYS, RYS, RYS, RYS}},
    {"(hp|ds)", {13, 3, 7, 2}, {RYS, RYS, RYS, RYS}},
};

// Each kind under each INTTYP goes to its engine, and the four agree with libint2 to 1e-12 of the
// quartet's largest integral with exact Boys values, and to 5e-12 with the interpolation table.
TEST_F(QuartetRouting, EngineOfEveryKindAndAgreement) {
    std::vector<double> got;
    double worst_exact = 0, worst_table = 0;
    for (const Kind& k : KINDS) {
        const std::vector<double> ref = reference(k.sh);
        for (BoysSource src : {BoysSource::reference, BoysSource::table}) {
            BOYS_SOURCE = src;
            const bool exact = src == BoysSource::reference;
            const double tol = exact ? 1e-12 : 5e-12;
            std::vector<double> rys;
            run(3, k.sh, rys);
            for (int t = 0; t < 4; ++t) {
                const Engine e = run(t, k.sh, got);
                EXPECT_EQ(e, k.engine[t]) << k.what << " under " << INTTYP_NAME[t] << " ran " << ENGINE_NAME[e];
                const double dl = deviation(got, ref), dr = deviation(got, rys);
                EXPECT_LT(dl, tol) << k.what << " under " << INTTYP_NAME[t] << " against libint2";
                EXPECT_LT(dr, tol) << k.what << " under " << INTTYP_NAME[t] << " against RYSQUAD";
                (exact ? worst_exact : worst_table) = std::max({exact ? worst_exact : worst_table, dl, dr});
            }
        }
    }
    std::printf("largest deviation: %.2e with exact F_m, %.2e with the table\n", worst_exact, worst_table);
}

// Caller orders of one quartet (bra and ket swapped, shells within a pair swapped) and repeated
// shells give the same engine and the same integrals: the choice depends on the shells, not on
// where they stand.
TEST_F(QuartetRouting, OrderAndRepeatedShells) {
    const Kind cases[] = {
        {"(Ld|ss) orders", {5, 7, 1, 2}, {G03, G03, RYS, RYS}},
        {"(ss|Ld)", {1, 2, 5, 7}, {G03, G03, RYS, RYS}},
        {"(dL|ss)", {7, 5, 2, 1}, {G03, G03, RYS, RYS}},
        {"(fs|pp) repeated p", {9, 1, 3, 3}, {ERI, RYS, ERI, RYS}},
        {"(pp|fs)", {3, 3, 9, 1}, {ERI, RYS, ERI, RYS}},
        {"(dd|dd) one shell", {7, 7, 7, 7}, {G03, G03, RYS, RYS}},
        {"(LL|LL) one shell", {5, 5, 5, 5}, {G70, G70, RYS, RYS}},
        {"(ff|ff) one shell", {9, 9, 9, 9}, {RYS, RYS, RYS, RYS}},
    };
    BOYS_SOURCE = BoysSource::reference;
    std::vector<double> got;
    for (const Kind& k : cases) {
        const std::vector<double> ref = reference(k.sh);
        for (int t = 0; t < 4; ++t) {
            const Engine e = run(t, k.sh, got);
            EXPECT_EQ(e, k.engine[t]) << k.what << " under " << INTTYP_NAME[t] << " ran " << ENGINE_NAME[e];
            EXPECT_LT(deviation(got, ref), 1e-12) << k.what << " under " << INTTYP_NAME[t];
        }
    }
}

// No heap allocation inside the quartet loop: once every engine has run once, computing every
// kind of quartet again under every INTTYP allocates nothing.
TEST_F(QuartetRouting, NoAllocationPerQuartet) {
    const int n = SHLEXC.nangm;
    std::vector<double> g(size_t(n) * n * n * n);
    auto all = [&] {
        for (int t = 0; t < 4; ++t) {
            INTFIL.inttyp = t;
            for (const Kind& k : KINDS) shellquart(k.sh[0], k.sh[1], k.sh[2], k.sh[3], g.data());
        }
    };
    all();
    const EngineCounts before = ENGINE_COUNTS;
    ALLOCATIONS = 0;
    ALLOCATIONS_ON = true;
    all();
    ALLOCATIONS_ON = false;
    EXPECT_EQ(ALLOCATIONS.load(), 0);
    // Every engine took part.
    EXPECT_GT(ENGINE_COUNTS.genr70, before.genr70);
    EXPECT_GT(ENGINE_COUNTS.genr03, before.genr03);
    EXPECT_GT(ENGINE_COUNTS.eric, before.eric);
    EXPECT_GT(ENGINE_COUNTS.rys, before.rys);
}

}  // namespace
}  // namespace korvid
