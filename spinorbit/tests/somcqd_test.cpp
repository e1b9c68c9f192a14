// The second-order spin-orbit couplings between MC-QDPT states: the orbital-range table (ranges
// per class and irrep, empty ranges that loop zero times, the whole classes without symmetry),
// the MC-QDPT records and integrals they read, and the perturbation sums (symmetry-narrowed sums,
// screening and near-degenerate groups, the denominator shift, merged two-electron terms).
#include "spinorbit/somcqd.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/records/mq2par.h"
#include "core/records/symmetry.h"
#include "core/tests/scratch_dir.h"
#include "mrpt/mcqdpt.h"
#include "mrpt/mcqdpt_internal.h"
#include "ci/guga.h"
#include "ci/guga_internal.h"
#include "spinorbit/getsoc.h"
#include "spinorbit/spnory.h"
#include "spinorbit/tests/so_brute.h"

namespace korvid {
namespace {

TEST(Mp2irl, RangesByClassAndIrrep) {
    // One frozen core (A1), two doubly occupied (A1, B1), two active (B2, A1), four external
    // (A1, B1, A1, A2): irreps 1 A1, 2 A2, 3 B1, 4 B2.
    SOSYM = Sosym{};
    const std::vector<int32_t> irreps = {1, 1, 3, 4, 1, 1, 3, 1, 2};
    for (size_t i = 0; i < irreps.size(); ++i) SOSYM.irpmo[i + 1] = irreps[i];
    mp2irl(2, 2, 1, 9, 0);
    struct Case {
        int cls, s, first, last;
    };
    const Case cases[] = {
        {1, 1, 1, 1}, {1, 3, 1, 0},  // frozen core: A1 only
        {2, 1, 2, 2}, {2, 3, 3, 3}, {2, 4, 1, 0},
        {3, 4, 4, 4}, {3, 1, 5, 5}, {3, 2, 1, 0},
        {4, 1, 6, 8}, {4, 3, 7, 7}, {4, 2, 9, 9},
        {4, 4, 1, 0},  // no external B2 orbital: the range runs zero times
        {4, 5, 1, 0}, {2, 8, 1, 0},  // irreps the group does not have
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MQSYLB.first(c.cls, c.s), c.first) << "class " << c.cls << " irrep " << c.s;
        EXPECT_EQ(MQSYLB.last(c.cls, c.s), c.last) << "class " << c.cls << " irrep " << c.s;
    }
}

TEST(Mp2irl, NoSymmetryTakesWholeClasses) {
    SOSYM = Sosym{};
    for (int i = 1; i <= 9; ++i) SOSYM.irpmo[size_t(i)] = 1 + i % 4;
    mp2irl(2, 2, 1, 9, 1);
    for (int s = 1; s <= 8; ++s) {
        EXPECT_EQ(MQSYLB.first(1, s), 1);
        EXPECT_EQ(MQSYLB.last(1, s), 1);
        EXPECT_EQ(MQSYLB.first(2, s), 2);
        EXPECT_EQ(MQSYLB.last(2, s), 3);
        EXPECT_EQ(MQSYLB.first(3, s), 4);
        EXPECT_EQ(MQSYLB.last(3, s), 5);
        EXPECT_EQ(MQSYLB.first(4, s), 6);
        EXPECT_EQ(MQSYLB.last(4, s), 9);
    }
    // Without doubly occupied orbitals their class is empty for every irrep.
    mp2irl(2, 0, 1, 9, 2);
    EXPECT_EQ(MQSYLB.first(2, 1), 2);
    EXPECT_EQ(MQSYLB.last(2, 1), 1);
}

// ---- the MC-QDPT records ------------------------------------------------------------------------

// A model (ab|cd) with the eight-fold symmetry, distinct for distinct index sets.
double model_eri(int a, int b, int c, int d) {
    auto tri = [](int x, int y) { return x >= y ? x * (x - 1) / 2 + y : y * (y - 1) / 2 + x; };
    const int ab = tri(a, b), cd = tri(c, d);
    return 0.001 * tri(ab, cd) + 0.5;
}

class MqFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        setenv("MCQD50", (dir_ + "/job.F50").c_str(), 1);
        setenv("MCQD60", (dir_ + "/job.F60").c_str(), 1);
        MQIOFI = Mqiofi{};
        MQDAIO = Mqdaio{};
    }
    void TearDown() override {
        unsetenv("MCQD50");
        unsetenv("MCQD60");
    }
    bool exists(const std::string& name) const {
        struct stat st {};
        return stat((dir_ + "/" + name).c_str(), &st) == 0;
    }
    // The records of a run with f frozen, d doubly occupied, c active and e external orbitals,
    // the pairs numbered as the MC-QDPT preparation numbers them; MCQD60 also carries a trailing
    // record of the external-pair kind, which the loader must not take.
    void write(int f, int d, int c, int e, int ncsf) {
        const int q = f + d + c + e, n = d + c, nii = n * (n + 1) / 2, ldv = nii + e * n;
        std::vector<int32_t> pm(size_t(q) * q, 0);
        auto at = [&](int a, int b) -> int32_t& { return pm[size_t(a - 1) + size_t(q) * (b - 1)]; };
        for (int i = f + 1; i <= f + n; ++i)
            for (int j = f + 1; j <= i; ++j) at(i, j) = at(j, i) = (i - f - 1) * (i - f) / 2 + (j - f);
        for (int i = f + n + 1; i <= q; ++i)
            for (int j = f + 1; j <= f + n; ++j) at(i, j) = at(j, i) = nii + (i - f - n - 1) * n + (j - f);
        std::vector<double> v(size_t(ldv) * nii, 0.0);
        for (int a = f + 1; a <= q; ++a)
            for (int b = f + 1; b <= q; ++b)
                for (int cc = f + 1; cc <= f + n; ++cc)
                    for (int dd = f + 1; dd <= f + n; ++dd)
                        if (at(a, b) > 0) v[size_t(at(a, b) - 1) + size_t(ldv) * (at(cc, dd) - 1)] = model_eri(a, b, cc, dd);
        std::vector<double> eorb(static_cast<size_t>(q)), u(static_cast<size_t>(q) * q), econf(static_cast<size_t>(ncsf));
        for (int i = 0; i < q; ++i) eorb[size_t(i)] = -1.0 + 0.25 * i;
        for (size_t i = 0; i < u.size(); ++i) u[i] = 0.01 * double(i);
        for (int i = 0; i < ncsf; ++i) econf[size_t(i)] = -3.0 - 0.1 * i;
        mqopda(0);
        mqdawr(MQIOFI.idaf50, MQIOFI.dir(), eorb.data(), q, 9, 0);
        {
            std::vector<double> buf(size_t(mqdsiz(int64_t(q) * q, 'I')), 0.0);
            std::memcpy(buf.data(), pm.data(), sizeof(int32_t) * pm.size());
            mqdawr(MQIOFI.idaf50, MQIOFI.dir(), buf.data(), int64_t(buf.size()), 19, 1);
        }
        mqdawr(MQIOFI.idaf50, MQIOFI.dir(), u.data(), int64_t(q) * q, 20, 0);
        mqdawr(MQIOFI.idaf50, MQIOFI.dir(), econf.data(), ncsf, 21, 0);
        mqclda("KEEP");
        seqopn(60, "MCQD60", "UNKNOWN", false, "UNFORMATTED");
        for (int col = 0; col < nii; ++col) mqmatw(60, ldv, v.data() + size_t(col) * ldv);
        const std::vector<double> trailing(size_t(ldv), 99.0);
        mqmatw(60, ldv, trailing.data());
        seqclo(60, "KEEP");
        MQIOFI = Mqiofi{};
        MQDAIO = Mqdaio{};
    }
    testing_util::ScratchDir scratch_{"somq"};
    std::string dir_;
};

TEST_F(MqFiles, RecordsAndInternalPairIntegrals) {
    struct Case {
        const char* name;
        int f, d, c, e;
    };
    const Case cases[] = {
        {"all four classes", 1, 2, 2, 3},
        {"no doubly occupied orbitals", 1, 0, 3, 2},
        {"no external orbitals", 0, 1, 2, 0},
    };
    for (const Case& k : cases) {
        SOSYM = Sosym{};
        const int q = k.f + k.d + k.c + k.e, ncsf = 5;
        for (int i = 1; i <= q; ++i) SOSYM.irpmo[size_t(i)] = 1 + i % 2;
        write(k.f, k.d, k.c, k.e, ncsf);
        const SoMqInputs in = so_mq_inputs(k.f, k.d, k.c, k.e, ncsf, false, 0);
        ASSERT_EQ(in.q, q) << k.name;
        ASSERT_EQ(int(in.eorb.size()), q) << k.name;
        for (int i = 0; i < q; ++i) EXPECT_DOUBLE_EQ(in.eorb[size_t(i)], -1.0 + 0.25 * i) << k.name;
        for (size_t i = 0; i < in.u.size(); ++i) EXPECT_DOUBLE_EQ(in.u[i], 0.01 * double(i)) << k.name;
        ASSERT_EQ(int(in.econf.size()), ncsf) << k.name;
        EXPECT_DOUBLE_EQ(in.econf[4], -3.4) << k.name;
        // Every integral the sums take: internal or external-internal bra pair, internal ket pair.
        const int lo = k.f + 1, hint = k.f + k.d + k.c;
        for (int a = lo; a <= q; ++a)
            for (int b = lo; b <= hint; ++b)
                for (int c = lo; c <= hint; ++c)
                    for (int d = lo; d <= hint; ++d) {
                        EXPECT_DOUBLE_EQ(in.eri(a, b, c, d), model_eri(a, b, c, d)) << k.name << " " << a << b << c << d;
                        EXPECT_DOUBLE_EQ(in.eri(b, a, d, c), model_eri(a, b, c, d)) << k.name;
                    }
        // The orbital-range table comes with the records: irrep 1 holds the even orbitals.
        const int firstext = k.f + k.d + k.c + 1;
        if (k.e >= 2) {
            EXPECT_EQ(MQSYLB.first(4, 1), firstext % 2 == 0 ? firstext : firstext + 1) << k.name;
        } else {
            EXPECT_EQ(MQSYLB.first(4, 1), 1) << k.name;
            EXPECT_EQ(MQSYLB.last(4, 1), 0) << k.name;
        }
        std::system(("rm -f " + dir_ + "/job.F50 " + dir_ + "/job.F60").c_str());
    }
}

TEST_F(MqFiles, CheckRunLeavesMcqd60Alone) {
    write(0, 1, 2, 1, 3);
    std::system(("rm -f " + dir_ + "/job.F60").c_str());
    const SoMqInputs in = so_mq_inputs(0, 1, 2, 1, 3, true, 1);
    EXPECT_FALSE(exists("job.F60"));
    ASSERT_EQ(in.v.size(), size_t(6 + 3) * 6);
    for (double x : in.v) EXPECT_EQ(x, 0.0);
    EXPECT_DOUBLE_EQ(in.eorb[3], -0.25);
    // A first block with more CSFs than the last MC-QDPT block wrote: the record as far as it goes.
    ASSERT_EQ(in.econf.size(), size_t(3));
    const SoMqInputs more = so_mq_inputs(0, 1, 2, 1, 5, true, 1);
    ASSERT_EQ(more.econf.size(), size_t(5));
    EXPECT_DOUBLE_EQ(more.econf[2], -3.2);
    EXPECT_EQ(more.econf[3], 0.0);
    EXPECT_EQ(more.econf[4], 0.0);
    // nosym 1: the whole classes for every irrep.
    EXPECT_EQ(MQSYLB.first(3, 5), 2);
    EXPECT_EQ(MQSYLB.last(3, 5), 3);
}

// ---- the core densities ------------------------------------------------------------------------

// n orthonormal columns of length n (Gram-Schmidt of a fixed non-singular matrix).
std::vector<double> orthonormal(int n, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> r(-1.0, 1.0);
    std::vector<double> c(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j) {
        double* v = c.data() + size_t(j) * n;
        for (int i = 0; i < n; ++i) v[i] = r(g) + (i == j ? 2.0 : 0.0);
        for (int k = 0; k < j; ++k) {
            const double* u = c.data() + size_t(k) * n;
            double dot = 0;
            for (int i = 0; i < n; ++i) dot += u[i] * v[i];
            for (int i = 0; i < n; ++i) v[i] -= dot * u[i];
        }
        double norm = 0;
        for (int i = 0; i < n; ++i) norm += v[i] * v[i];
        for (int i = 0; i < n; ++i) v[i] /= std::sqrt(norm);
    }
    return c;
}

TEST(SoMqCoreDensities, ColumnsOrientationAndSymmetrisation) {
    const int n = 6;
    const std::vector<double> c1 = orthonormal(n, 3), c2 = orthonormal(n, 5);
    auto mul = [&](const double* a, const double* b, int i, int j) {  // (A B)(i, j)
        double x = 0;
        for (int k = 0; k < n; ++k) x += a[size_t(i) + size_t(n) * k] * b[size_t(k) + size_t(n) * j];
        return x;
    };
    // One orbital set: projectors on the frozen core (columns 1, 2) and on the doubly occupied
    // MC-QDPT orbitals (columns 2, 3 with one frozen MC-QDPT orbital), sharing column 2.
    {
        const std::vector<double> d = so_mq_core_densities(n, c1.data(), c1.data(), 2, 1, 2, 2, true, false);
        ASSERT_EQ(d.size(), size_t(2 * n * n));
        const double *d1 = d.data(), *d2 = d.data() + n * n;
        double t1 = 0, t2 = 0, t12 = 0;
        for (int i = 0; i < n; ++i) {
            t1 += d1[size_t(i) * (n + 1)], t2 += d2[size_t(i) * (n + 1)];
            for (int j = 0; j < n; ++j) {
                EXPECT_NEAR(mul(d1, d1, i, j), d1[size_t(i) + size_t(n) * j], 1e-12);
                EXPECT_NEAR(mul(d2, d2, i, j), d2[size_t(i) + size_t(n) * j], 1e-12);
            }
        }
        for (int i = 0; i < n; ++i) t12 += mul(d1, d2, i, i);
        EXPECT_NEAR(t1, 2.0, 1e-12);
        EXPECT_NEAR(t2, 2.0, 1e-12);
        EXPECT_NEAR(t12, 1.0, 1e-12) << "the two core sets share one orbital";
    }
    // Two sets, not symmetrised: D = C2 C1^T takes each core orbital of set 1 to that of set 2.
    {
        const std::vector<double> d = so_mq_core_densities(n, c1.data(), c2.data(), 3, 0, 0, 1, false, false);
        ASSERT_EQ(d.size(), size_t(n * n));
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const double x = mul(d.data(), c1.data(), i, j);
                EXPECT_NEAR(x, j < 3 ? c2[size_t(i) + size_t(n) * j] : 0.0, 1e-12) << i << " " << j;
            }
        // Symmetrised: the mean of D and its transpose.
        const std::vector<double> s = so_mq_core_densities(n, c1.data(), c2.data(), 3, 0, 0, 1, true, false);
        double asym = 0;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                EXPECT_NEAR(s[size_t(i) + size_t(n) * j],
                            0.5 * (d[size_t(i) + size_t(n) * j] + d[size_t(j) + size_t(n) * i]), 1e-14);
                asym += std::abs(d[size_t(i) + size_t(n) * j] - d[size_t(j) + size_t(n) * i]);
            }
        EXPECT_GT(asym, 1e-3) << "two different sets give an unsymmetric product";
    }
    // No frozen core: a zero density.
    for (double x : so_mq_core_densities(n, c1.data(), c1.data(), 0, 0, 0, 1, true, false)) EXPECT_EQ(x, 0.0);
}

// ---- the perturbation sums -------------------------------------------------------------------

// A C2v-like model over f frozen, d doubly occupied, c active and e external orbitals whose
// irreps interleave (so that the range of an irrep also holds orbitals of others): W of a
// component of irrep ks couples orbitals whose irreps multiply to ks, the integrals are
// totally symmetric, u is totally symmetric.
struct Model {
    int f = 1, d = 3, c = 3, e = 4, q = 11;
    SoMqInputs in;
    std::vector<double> w;
    SoIrrepProducts prod{};
    std::vector<int32_t> irr;
    int ks = 2;
    // flat: every orbital and the component totally symmetric, so that everything couples.
    explicit Model(bool flat = false) {
        q = f + d + c + e;
        const int32_t irreps[] = {0, 1, 1, 3, 1, 2, 4, 1, 3, 1, 4, 3};
        irr.assign(std::begin(irreps), std::end(irreps));
        if (flat) std::fill(irr.begin() + 1, irr.end(), 1), ks = 1;
        SOSYM = Sosym{};
        for (int i = 1; i <= q; ++i) SOSYM.irpmo[size_t(i)] = irr[size_t(i)];
        for (int a = 1; a <= 8; ++a)
            for (int b = 1; b <= 8; ++b) prod[size_t(a)][size_t(b)] = int8_t(((a - 1) ^ (b - 1)) + 1);
        auto mul = [&](int a, int b) { return ((a - 1) ^ (b - 1)) + 1; };
        std::mt19937 g(7);
        std::uniform_real_distribution<double> r(-0.3, 0.3);
        in.q = q, in.f = f, in.d = d, in.c = c, in.e = e;
        const int n = d + c, nii = n * (n + 1) / 2;
        in.ldv = nii + int64_t(e) * n;
        in.eorb.resize(size_t(q));
        // Generic values, so that no denominator of the tests vanishes by accident.
        for (int i = 0; i < q; ++i)
            in.eorb[size_t(i)] = 0.011 * std::sqrt(double(i + 2)) +
                                 (i < f + d ? -2.0 + 0.3 * i : i < f + d + c ? -0.4 + 0.2 * (i - f - d) : 0.9 + 0.35 * (i - f - d - c));
        in.u.assign(size_t(q) * q, 0.0);
        w.assign(size_t(q) * q, 0.0);
        for (int a = 1; a <= q; ++a)
            for (int b = 1; b <= a; ++b) {
                const double x = irr[size_t(a)] == irr[size_t(b)] ? r(g) : 0.0;
                in.u[size_t(a - 1) + size_t(q) * (b - 1)] = in.u[size_t(b - 1) + size_t(q) * (a - 1)] = x;
                const double y = mul(irr[size_t(a)], irr[size_t(b)]) == ks && a != b ? r(g) : 0.0;
                w[size_t(a - 1) + size_t(q) * (b - 1)] = y;
                w[size_t(b - 1) + size_t(q) * (a - 1)] = -y;
            }
        in.pm.assign(size_t(q) * q, 0);
        auto at = [&](int a, int b) -> int32_t& { return in.pm[size_t(a - 1) + size_t(q) * (b - 1)]; };
        for (int i = f + 1; i <= f + n; ++i)
            for (int j = f + 1; j <= i; ++j) at(i, j) = at(j, i) = (i - f - 1) * (i - f) / 2 + (j - f);
        for (int i = f + n + 1; i <= q; ++i)
            for (int j = f + 1; j <= f + n; ++j) at(i, j) = at(j, i) = nii + (i - f - n - 1) * n + (j - f);
        in.v.assign(size_t(in.ldv) * nii, 0.0);
        for (int a = f + 1; a <= q; ++a)
            for (int b = f + 1; b <= f + n; ++b)
                for (int cc = f + 1; cc <= f + n; ++cc)
                    for (int dd = f + 1; dd <= cc; ++dd) {
                        const bool sym = mul(mul(irr[size_t(a)], irr[size_t(b)]), mul(irr[size_t(cc)], irr[size_t(dd)])) == 1;
                        in.v[size_t(at(a, b) - 1) + size_t(in.ldv) * (at(cc, dd) - 1)] = sym ? model_eri(a, b, cc, dd) : 0.0;
                    }
    }
    SoMqComponent comp(double delta) const {
        SoMqComponent k;
        k.in = &in, k.w = w.data(), k.ksym = ks, k.irrep = SOSYM.irpmo.data(), k.prod = &prod, k.delta = delta;
        return k;
    }
};

TEST(SoMqSums, SymmetryNarrowedSumsMatchTheWholeClasses) {
    Model m;
    const std::vector<double> e = {-1.2, -1.1}, c = {0.8, -0.6};
    SoMqSide s{-1.25, e.data(), c.data(), 2, 0.8, 0.9};
    struct Case {
        const char* name;
        int p, q, i1, i2, i3, i4;
    };
    // Active orbitals 5 (irrep 2), 6 (4), 7 (1); the component has irrep 2, so that only 5 and 7
    // couple by one electron. State energies lie near the zeroth-order one, as in a run.
    const Case cases[] = {
        {"coupling 5-7 and (5 6|6 7)", 5, 7, 5, 6, 6, 7},
        {"coupling 5-7 and (6 5|7 6)", 5, 7, 6, 5, 7, 6},
        {"coupling 7-5 and (5 5|5 7)", 7, 5, 5, 5, 5, 7},
    };
    for (const Case& k : cases) {
        double narrow[2][2] = {}, whole[2][2] = {};
        int64_t g = 0;
        for (int pass = 0; pass < 2; ++pass) {
            mp2irl(m.c, m.d, m.f, m.q, pass);
            double(&out)[2][2] = pass == 0 ? narrow : whole;
            so1mrmp2(out[0], k.p, k.q, 0.7, s, 1e-12, m.comp(0.0));
            so2mrmp2(out[1], k.i1, k.i2, k.i3, k.i4, 0.4, s, 1e-12, 1e-9, g, m.comp(0.0));
        }
        for (int t = 0; t < 2; ++t) {
            for (int n = 0; n < 2; ++n)
                EXPECT_NEAR(narrow[t][n], whole[t][n], 1e-13) << k.name << " term " << t << " state " << n;
            EXPECT_GT(std::abs(whole[t][0]) + std::abs(whole[t][1]), 1e-4) << k.name << ": term " << t << " vanishes";
        }
    }
}

TEST(SoMqSums, ScreeningAndNearDegenerateGroups) {
    Model m;
    mp2irl(m.c, m.d, m.f, m.q, 0);
    // States 1 and 2 within the tolerance, state 3 apart; only state 1's coefficient passes.
    const std::vector<double> e = {-1.2, -1.2 + 1e-7, -0.9}, c = {0.5, 1e-6, 1e-6};
    SoMqSide s{-1.25, e.data(), c.data(), 3, 0.5, 0.5};
    const double thr = 1e-3;
    double one[3] = {}, two[3] = {};
    int64_t groups = 0;
    so1mrmp2(one, 5, 7, 0.7, s, thr, m.comp(0.0));
    so2mrmp2(two, 5, 7, 6, 6, 0.4, s, thr, 1e-5, groups, m.comp(0.0));
    EXPECT_NE(one[0], 0.0);
    EXPECT_EQ(one[1], 0.0) << "a state below the threshold gets no one-electron correction";
    EXPECT_EQ(one[2], 0.0);
    EXPECT_NE(two[0], 0.0);
    EXPECT_DOUBLE_EQ(two[1], two[0]) << "the group shares its mean energy and its correction";
    EXPECT_EQ(two[2], 0.0);
    EXPECT_EQ(groups, 1);
    // A coupling below the threshold with the largest coefficients does nothing at all.
    double none[3] = {};
    SoMqSide tiny = s;
    tiny.cmax_b = 1e-4;
    so1mrmp2(none, 5, 7, 0.7, tiny, thr, m.comp(0.0));
    so2mrmp2(none, 5, 7, 6, 6, 0.4, tiny, thr, 1e-5, groups, m.comp(0.0));
    for (double x : none) EXPECT_EQ(x, 0.0);
    EXPECT_EQ(groups, 1);
}

TEST(SoMqSums, ShiftedDenominatorOfASingleTerm) {
    // One doubly occupied orbital 1, active 2 and 3, no external orbitals, no integrals: only
    // the core term (u(p,1) W(1,q) + W(p,1) u(1,q)) / D(e0 - E + e_p - e_1) is left.
    SoMqInputs in;
    in.q = 3, in.f = 0, in.d = 1, in.c = 2, in.e = 0, in.ldv = 6;
    in.eorb = {-1.0, 0.2, 0.4};
    in.u.assign(9, 0.0);
    in.u[1] = in.u[3] = 0.3;  // u(2,1), u(1,2)
    in.pm = {1, 2, 4, 2, 3, 5, 4, 5, 6};
    in.v.assign(36, 0.0);
    std::vector<double> w(9, 0.0);
    w[0 + 3 * 2] = 0.5, w[2 + 3 * 0] = -0.5;  // W(1,3) = -W(3,1)
    SOSYM = Sosym{};
    for (int i = 1; i <= 3; ++i) SOSYM.irpmo[size_t(i)] = 1;
    mp2irl(2, 1, 0, 3, 0);
    SoIrrepProducts prod{};
    for (auto& r : prod) r.fill(1);
    SoMqComponent k;
    k.in = &in, k.w = w.data(), k.ksym = 1, k.irrep = SOSYM.irpmo.data(), k.prod = &prod;
    const double e = -1.3, c = 1.0;
    SoMqSide s{-2.0, &e, &c, 1, 1.0, 1.0};  // y = -2.0 + 1.3 + 0.2 + 1.0 = 0.5
    struct Case {
        double delta, denominator;
    };
    for (const Case& t : {Case{0.0, 0.5}, Case{0.25, 1.0}, Case{-0.125, 0.25}}) {
        double piece = 0;
        k.delta = t.delta;
        so1mrmp2(&piece, 2, 3, 2.0, s, 0.0, k);
        EXPECT_NEAR(piece, 2.0 * (0.3 * 0.5) / t.denominator, 1e-14) << "delta " << t.delta;
    }
}

TEST(SoMqSums, MergedTermsOfOneOrbitalAndTheExchangeOfSides) {
    Model m;
    mp2irl(m.c, m.d, m.f, m.q, 0);
    const int nfzc = m.f + m.d;  // active labels 1..3 are orbitals 5..7
    double f[16], g[16];
    formf(f, g);
    for (int i = 0; i < 16; ++i) f[i] += 0.01 * i;  // no accidental cancellations
    const std::vector<double> eb = {-1.2, -1.0}, cb = {0.7, 0.3}, ek = {-1.25, -0.8}, ck = {-0.4, 0.9};
    const SoMqSide bra{-1.15, eb.data(), cb.data(), 2, 0.9, 0.8}, ket{-1.05, ek.data(), ck.data(), 2, 0.8, 0.9};
    auto ff = [&](int a, int b, int c, int d) {
        auto bit = [](int l) { return l > 0 ? 0 : 1; };
        return f[bit(a) + 2 * bit(b) + 4 * bit(c) + 8 * bit(d)];
    };
    // Ket labels on one orbital with opposite spins: the two merged calls give the four terms.
    {
        const int p1 = 1, p2 = -3, q1 = 2, q2 = -2;
        double b1[2] = {}, k1[2] = {}, four[2] = {};
        int64_t gr = 0;
        so2emrmp2(b1, k1, p1, p2, q1, q2, 0.6, f, nfzc, bra, ket, 0.0, 1e-9, gr, m.comp(0.0));
        const int o1 = nfzc + 1, o2 = nfzc + 3, r = nfzc + 2;
        so2mrmp2(four, o1, r, o2, r, 0.6 * ff(p1, q1, p2, q2), ket, 0.0, 1e-9, gr, m.comp(0.0));
        so2mrmp2(four, o2, r, o1, r, 0.6 * ff(p2, q2, p1, q1), ket, 0.0, 1e-9, gr, m.comp(0.0));
        so2mrmp2(four, o1, r, o2, r, -0.6 * ff(p1, q2, p2, q1), ket, 0.0, 1e-9, gr, m.comp(0.0));
        so2mrmp2(four, o2, r, o1, r, -0.6 * ff(p2, q1, p1, q2), ket, 0.0, 1e-9, gr, m.comp(0.0));
        for (int n = 0; n < 2; ++n) EXPECT_NEAR(k1[n], four[n], 1e-14) << "ket state " << n;
        EXPECT_GT(std::abs(k1[0]) + std::abs(k1[1]), 1e-5);
        EXPECT_GT(std::abs(b1[0]) + std::abs(b1[1]), 1e-5);
    }
    // Exchanging bra and ket exchanges the two pieces.
    struct Case {
        int p1, p2, q1, q2;
    };
    for (const Case& c : {Case{1, -3, 2, -2}, Case{1, 2, 3, 1}, Case{-2, 3, -1, 3}}) {
        double b1[2] = {}, k1[2] = {}, b2[2] = {}, k2[2] = {};
        int64_t gr = 0;
        so2emrmp2(b1, k1, c.p1, c.p2, c.q1, c.q2, 0.6, f, nfzc, bra, ket, 0.0, 1e-9, gr, m.comp(0.0));
        so2emrmp2(b2, k2, c.q1, c.q2, c.p1, c.p2, 0.6, f, nfzc, ket, bra, 0.0, 1e-9, gr, m.comp(0.0));
        for (int n = 0; n < 2; ++n) {
            EXPECT_NEAR(b1[n], k2[n], 1e-14) << c.p1 << c.p2 << c.q1 << c.q2;
            EXPECT_NEAR(k1[n], b2[n], 1e-14) << c.p1 << c.p2 << c.q1 << c.q2;
        }
    }
}

// The form-factor lists of one pair: a label met again adds to its entry, an entry that falls
// below the threshold leaves (making room), a new label beyond the capacity stops the run.
TEST(SoMqFormFactors, ListsAddDropAndOverflow) {
    SoFormFactors ff;
    ff.cap1 = 2, ff.cap2 = 1;
    addff(1, ff, 2, 3, 0, 0, 0.5, 1e-6);
    addff(1, ff, 3, 2, 0, 0, 0.25, 1e-6);
    addff(1, ff, 2, 3, 0, 0, 0.125, 1e-6);
    ASSERT_EQ(ff.l1.size(), 2u);
    EXPECT_EQ(ff.l1[0], 3u + 256u * 2u);
    EXPECT_EQ(ff.v1[0], 0.625);
    EXPECT_EQ(ff.v1[1], 0.25);
    addff(1, ff, 3, 2, 0, 0, -0.25, 1e-6);  // cancels: the entry leaves
    ASSERT_EQ(ff.l1.size(), 1u);
    addff(1, ff, 1, 1, 0, 0, 0.1, 1e-6);  // room again
    EXPECT_EQ(ff.l1.back(), 1u + 256u);
    addff(2, ff, 1, 2, 3, 4, 0.3, 1e-6);
    EXPECT_EQ(ff.l2[0], 4u + 256u * 3u + 65536u * 2u + 16777216u * 1u);
    EXPECT_EXIT(addff(2, ff, 4, 3, 2, 1, 0.3, 1e-6), ::testing::ExitedWithCode(911 & 255), "");
    EXPECT_EXIT(addff(1, ff, 2, 2, 0, 0, 0.3, 1e-6), ::testing::ExitedWithCode(911 & 255), "");
}

// The ket-side terms recorded as two-electron form factors give, through so2mrmp2, the ket piece
// of so2emrmp2 (merged when both ket labels sit on one orbital), and no bra piece.
TEST(SoMqFormFactors, KetSideTermsOfATwoElectronCoupling) {
    Model m(true);
    mp2irl(m.c, m.d, m.f, m.q, 0);
    const int nfzc = m.f + m.d;
    double f[16], g[16];
    formf(f, g);
    for (int i = 0; i < 16; ++i) g[i] += 0.01 * i;  // no accidental cancellations
    const std::vector<double> eb = {-1.2, -1.0}, cb = {0.7, 0.3}, ek = {-1.25, -0.8}, ck = {-0.4, 0.9};
    const SoMqSide bra{-1.15, eb.data(), cb.data(), 2, 0.9, 0.8}, ket{-1.05, ek.data(), ck.data(), 2, 0.8, 0.9};
    struct Case {
        int p1, p2, q1, q2;
        size_t terms;
    };
    for (const Case& c : {Case{1, -3, 2, -2, 2}, Case{1, 2, 3, 1, 4}, Case{-2, 3, -1, 3, 4}}) {
        SCOPED_TRACE(testing::Message() << c.p1 << " " << c.p2 << " " << c.q1 << " " << c.q2);
        double b1[2] = {}, k1[2] = {}, fromff[2] = {};
        int64_t gr = 0;
        so2emrmp2(b1, k1, c.p1, c.p2, c.q1, c.q2, 0.6, g, nfzc, bra, ket, 0.0, 1e-9, gr, m.comp(0.0));
        SoFormFactors ff;
        ff.cap2 = 16;
        so2fmrmp2(ff, c.p1, c.p2, c.q1, c.q2, 0.6, g, 1e-12);
        EXPECT_EQ(ff.l2.size(), c.terms);
        for (size_t e = 0; e < ff.l2.size(); ++e) {
            const uint32_t l = ff.l2[e];
            so2mrmp2(fromff, nfzc + int(l >> 24), nfzc + int((l >> 16) & 255u), nfzc + int((l >> 8) & 255u),
                     nfzc + int(l & 255u), ff.v2[e], ket, 0.0, 1e-9, gr, m.comp(0.0));
        }
        for (int n = 0; n < 2; ++n) EXPECT_NEAR(fromff[n], k1[n], 1e-14) << "ket state " << n;
        EXPECT_GT(std::abs(k1[0]) + std::abs(k1[1]), 1e-5);
    }
}

// ---- the determinant level ---------------------------------------------------------------------

// The pieces of one CSF pair from looprm against a second-quantised sum over the determinant
// expansions: the one-electron sums weigh <B|a+_s a_t|K> with the spin sign (1/2 alpha, -1/2
// beta), the two-electron ones weigh <B|a+_p1 a+_p2 a_q2 a_q1|K> with the spin factors, each
// state's sum being the perturbation sum of its orbital quadruple (the bra side with bra and ket
// exchanged).
TEST(SoMqDeterminants, PiecesMatchSecondQuantisedSums) {
    Model m(true);
    mp2irl(m.c, m.d, m.f, m.q, 0);
    const int nact = 3, nfzc = m.f + m.d;
    double f[16], g[16];
    formf(f, g);
    struct Case {
        const char* name;
        int mult;
        std::vector<int32_t> bsteps, ksteps;
    };
    const Case cases[] = {
        {"single excitation 6 -> 7", 2, {4, 2, 1}, {4, 1, 2}},
        {"single excitation 5 -> 7 past an open shell", 2, {2, 4, 1}, {1, 4, 2}},
        {"double excitation 5 6 -> 7 7", 2, {2, 4, 1}, {1, 2, 4}},
        {"triplets, one electron moved", 3, {2, 2, 1}, {2, 1, 2}},
        {"triplets, a pair moved past an open shell", 3, {4, 2, 2}, {2, 2, 4}},
        {"one occupation, two spin couplings", 2, {2, 2, 3}, {2, 3, 2}},
    };
    const std::vector<int32_t> orbs = {1, 2, 3};
    const std::vector<double> eb = {-1.2, -1.05}, cb = {0.7, -0.4}, ek = {-1.3, -0.95}, ck = {0.6, 0.5};
    const double e0b = -1.1, e0k = -1.25;
    std::vector<double> h(size_t(3) * m.q * m.q, 0.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoCsf ket;
        ket.steps = c.ksteps.data(), ket.orbs = orbs.data();
        std::vector<int> codes;
        int phase = 1;
        const int kopen = so_step_walk(nact, c.ksteps.data(), codes, phase);
        spnfnc(kopen, c.mult, codes.data(), ket.fns, ket.coef);
        if (phase < 0)
            for (double& x : ket.coef) x = -x;
        SoCsf bra;
        bra.steps = c.bsteps.data(), bra.orbs = orbs.data();
        int nel = 0, bopen = 0;
        for (int st : c.bsteps) nel += st == 4 ? 2 : st == 1 ? 0 : 1, bopen += st == 2 || st == 3;
        SoDetInts in;
        in.nfzc = nfzc, in.nact = nact, in.n = m.q, in.h = h.data(), in.f = f, in.g = g;
        const SoMqComponent comp[3] = {m.comp(0.0), m.comp(0.0), m.comp(0.0)};
        std::vector<double> p1(6, 0.0), p2(6, 0.0);
        int64_t groups = 0;
        SoMqDirect mq;
        mq.comp = comp, mq.p1 = p1.data(), mq.p2 = p2.data(), mq.mxst = 2, mq.etol = 1e-9, mq.groups = &groups;
        mq.bra = {e0b, eb.data(), cb.data(), 2, 0.6, 0.7};
        mq.ket = {e0k, ek.data(), ck.data(), 2, 0.7, 0.6};
        SoDetOptions o;
        o.oplevel = 1, o.ddiff = 1, o.numvec = 1, o.first = 3, o.last = 3, o.thresh = 0.0, o.c12max = 1.0;
        o.mq = &mq;
        SoPairAcc acc;
        getsoc(bopen, c.mult, false, bra, ket, nact, nel, in, o, acc);

        const so_test::Dets b = so_test::expand(nact, c.bsteps.data(), orbs.data(), c.mult, false);
        const so_test::Dets k = so_test::expand(nact, c.ksteps.data(), orbs.data(), c.mult, false);
        auto orb = [&](int so) { return nfzc + so / 2 + 1; };
        auto sz = [](int so) { return so % 2 == 0 ? 0.5 : -0.5; };
        double size = 0;
        for (int side = 0; side < 2; ++side)
            for (int n = 0; n < 2; ++n) {
                const SoMqSide one = side == 0 ? SoMqSide{e0k, &ek[size_t(n)], &ck[size_t(n)], 1, 1.0, 1.0}
                                               : SoMqSide{e0b, &eb[size_t(n)], &cb[size_t(n)], 1, 1.0, 1.0};
                auto s1 = [&](int a, int bb) {
                    double x = 0;
                    so1mrmp2(&x, a, bb, 1.0, one, 0.0, comp[2]);
                    return x;
                };
                auto t2 = [&](int i1, int i2, int i3, int i4) {
                    double x = 0;
                    int64_t gg = 0;
                    so2mrmp2(&x, i1, i2, i3, i4, 1.0, one, 0.0, 1e-9, gg, comp[2]);
                    return x;
                };
                double want = so_test::one_body(b, k, 2 * nact, [&](int st, int tt) {
                    if (st % 2 != tt % 2) return 0.0;
                    return sz(st) * (side == 0 ? s1(orb(st), orb(tt)) : s1(orb(tt), orb(st)));
                });
                // The spin-orbit electron (a1, b1) carries s_z, the perturbation's (a2, b2) none:
                // the second table of formf.
                want += so_test::two_body(b, k, 2 * nact, [&](int a1, int b1, int a2, int b2) {
                    const double ff = g[size_t(a1 % 2 + 2 * (b1 % 2) + 4 * (a2 % 2) + 8 * (b2 % 2))];
                    const double fb = g[size_t(b1 % 2 + 2 * (a1 % 2) + 4 * (b2 % 2) + 8 * (a2 % 2))];
                    return side == 0 ? ff * t2(orb(a1), orb(b1), orb(a2), orb(b2))
                                     : fb * t2(orb(b1), orb(a1), orb(b2), orb(a2));
                });
                const double got = (side == 0 ? p2 : p1)[size_t(2 * 2 + n)];
                EXPECT_NEAR(got, want, 1e-12) << (side == 0 ? "ket" : "bra") << " state " << n;
                size += std::abs(want);
            }
        EXPECT_GT(size, 1e-4) << "the pair couples at second order";
        for (int x = 0; x < 4; ++x) EXPECT_EQ(p1[size_t(x)] + p2[size_t(x)], 0.0) << "only z was asked";
    }
}

// Block 2 of a pair of blocks and of the exchanged pair: the element of bra state I and ket
// state J is minus that of J and I (the spin-orbit integrals are antisymmetric, the rest of the
// perturbation symmetric).
TEST(SoMqDeterminants, ExchangedBlocksGiveTheNegatedTransposedPieces) {
    Model m(true);
    mp2irl(m.c, m.d, m.f, m.q, 0);
    const int nact = 3, nfzc = m.f + m.d, l = 2;
    double f[16], g[16];
    formf(f, g);
    const std::vector<int32_t> orbs = {1, 2, 3}, sa = {4, 2, 1}, sb = {2, 1, 4};
    const std::vector<double> ea = {-1.2, -1.05}, ca = {0.7, -0.4}, eb = {-1.3, -0.95}, cbk = {0.6, 0.5};
    const double e0a = -1.1, e0b = -1.25;
    std::vector<double> h(size_t(3) * m.q * m.q, 0.0);
    const SoMqComponent comp[3] = {m.comp(0.05), m.comp(0.05), m.comp(0.05)};
    auto block2 = [&](const std::vector<int32_t>& bs, const std::vector<int32_t>& ks, const std::vector<double>& be,
                      const std::vector<double>& bc, double b0, const std::vector<double>& ke,
                      const std::vector<double>& kc, double k0) {
        SoCsf ket, bra;
        ket.steps = ks.data(), ket.orbs = orbs.data();
        bra.steps = bs.data(), bra.orbs = orbs.data();
        std::vector<int> codes;
        int phase = 1;
        const int kopen = so_step_walk(nact, ks.data(), codes, phase);
        spnfnc(kopen, 2, codes.data(), ket.fns, ket.coef);
        if (phase < 0)
            for (double& x : ket.coef) x = -x;
        int nel = 0, bopen = 0;
        for (int st : bs) nel += st == 4 ? 2 : st == 1 ? 0 : 1, bopen += st == 2 || st == 3;
        SoDetInts in;
        in.nfzc = nfzc, in.nact = nact, in.n = m.q, in.h = h.data(), in.f = f, in.g = g;
        std::vector<double> p1(size_t(3 * l), 0.0), p2(p1.size(), 0.0);
        int64_t groups = 0;
        SoMqDirect mq;
        mq.comp = comp, mq.p1 = p1.data(), mq.p2 = p2.data(), mq.mxst = l, mq.etol = 1e-9, mq.groups = &groups;
        const double c1max = 0.7, c2max = 0.6;
        mq.bra = {b0, be.data(), bc.data(), 2, c2max, c1max};
        mq.ket = {k0, ke.data(), kc.data(), 2, c1max, c2max};
        SoDetOptions o;
        o.oplevel = 1, o.ddiff = 1, o.numvec = 1, o.first = 1, o.last = 3, o.thresh = 0.0, o.c12max = 1.0;
        o.mq = &mq;
        SoPairAcc acc;
        getsoc(bopen, 2, false, bra, ket, nact, nel, in, o, acc);
        std::vector<double> so1(size_t(2 * 3 * l * l), 0.0), so2(size_t(3 * l * l)), dip(so2.size()), lz(size_t(l * l));
        const int32_t flags[3] = {1, 1, 1};
        SoCollect c;
        c.nbra = c.nket = 2, c.mxst = l, c.first = 1, c.last = 3, c.soflag = flags, c.dflag = flags;
        c.mp2 = 1, c.p1 = p1.data(), c.p2 = p2.data();
        collect(acc, c, bc.data(), kc.data(), so1.data(), so2.data(), dip.data(), lz.data());
        return std::vector<double>(so1.begin() + 3 * l * l, so1.end());
    };
    const std::vector<double> ab = block2(sa, sb, ea, ca, e0a, eb, cbk, e0b);
    const std::vector<double> ba = block2(sb, sa, eb, cbk, e0b, ea, ca, e0a);
    double size = 0;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < l; ++i)
            for (int j = 0; j < l; ++j) {
                const size_t x = size_t(k) + 3 * (size_t(i) + size_t(l) * j), y = size_t(k) + 3 * (size_t(j) + size_t(l) * i);
                EXPECT_NEAR(ab[x], -ba[y], 1e-12) << "component " << k + 1 << " states " << i << j;
                size += std::abs(ab[x]);
            }
    EXPECT_GT(size, 1e-4);
}

}  // namespace
}  // namespace korvid
