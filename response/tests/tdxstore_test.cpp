// The intermediate store of the extended response package: slot keys and their frequency match,
// the layout of a slot file, appends and superseded names, full tables, freeing by frequency, the
// response sets and their negated-frequency rule, the single-variable and fixed-group accessors,
// the dipole record, the option flag word and the component tables.
#include "response/tdxstore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "core/tests/file_bytes.h"
#include "core/tests/scratch_dir.h"

using namespace korvid;

namespace {

using korvid::testing_util::slurp;

constexpr int kAbnormal = 911 & 0xFF;

std::vector<double> random_values(size_t n, unsigned seed) {
    std::vector<double> v(n);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double& x : v) x = u(rng);
    return v;
}

// A(i,j) of the k-th n by n matrix of a column-major stack.
double el(const std::vector<double>& a, int n, int k, int i, int j) {
    return a[size_t(k) * n * n + size_t(j) * n + size_t(i)];
}

class Store : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        ENDPAUSE = 0;
        for (int u = 201; u <= 264; ++u) {
            std::string p = path(u);
            setenv(("VEP" + std::to_string(u)).c_str(), p.c_str(), 1);
        }
        ::testing::internal::CaptureStderr();
        ioinit();
        ::testing::internal::GetCapturedStderr();
    }
    void TearDown() override {
        for (int u = 201; u <= 264; ++u) seqclo(u, "KEEP");
        OPNNFT = Opnnft{};
    }
    std::string path(int unit) const { return dir_ + "/job.F" + std::to_string(unit); }
    testing_util::ScratchDir scratch_{"korvid-tdxstore-"};
    std::string dir_;
};

}  // namespace

TEST_F(Store, FirstFieldSetTakesSlotOneAndLaysItsFileOutInReadOrder) {
    const int na = 3, nb = 4, n = 2;
    const auto g = random_values(na * na * n, 1), u = random_values(na * na * n, 2);
    const auto d = random_values(nb * nb * n, 3), e = random_values(na * na * n, 4);
    ::testing::internal::CaptureStderr();
    setgudef(0.0656, g.data(), u.data(), d.data(), e.data(), na, nb, n);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_search(err, std::regex("TDXIO:SetSlot\\( +1 ,F       ,\\{ +6\\.5[0-9]+E-002 \\}, +1 \\)")))
        << err;
    EXPECT_TRUE(std::regex_search(err, std::regex("TDXIO:AddVar\\( +1 ,U       , +18 \\)= +1\n"))) << err;
    EXPECT_TRUE(std::regex_search(err, std::regex("TDXIO:WriteDataHeader: +1 : +4 ;E       , +18\n"))) << err;
    EXPECT_EQ(getslottype(1), "F       ");
    EXPECT_EQ(getslotname(1), "VEP201");
    EXPECT_EQ(getslotname(64), "VEP264");

    // Each entry: a 16-byte header record (name, int32 length), then the data record; records
    // framed by 8-byte lengths.
    const std::string bytes = slurp(path(201));
    size_t at = 0;
    const struct {
        const char* name;
        const std::vector<double>* data;
    } order[] = {{"U       ", &u}, {"G       ", &g}, {"D       ", &d}, {"E       ", &e}};
    for (const auto& o : order) {
        int64_t frame = 0;
        std::memcpy(&frame, bytes.data() + at, 8);
        ASSERT_EQ(frame, 16);
        EXPECT_EQ(bytes.substr(at + 8, 8), o.name);
        int32_t len = 0;
        std::memcpy(&len, bytes.data() + at + 16, 4);
        EXPECT_EQ(len, int32_t(o.data->size())) << o.name;
        at += 16 + 16;
        std::memcpy(&frame, bytes.data() + at, 8);
        ASSERT_EQ(frame, int64_t(o.data->size() * 8));
        EXPECT_EQ(std::memcmp(bytes.data() + at + 8, o.data->data(), o.data->size() * 8), 0) << o.name;
        at += 16 + o.data->size() * 8;
    }
    EXPECT_EQ(at, bytes.size());

    const auto alpha = random_values(9, 5);
    setalpha(0.0656, alpha.data());
    EXPECT_EQ(findvar(1, "ALPHA"), 5);
    EXPECT_EQ(findfreevar(1), 6);
    std::vector<double> back(9);
    const double w = 0.0656;
    ASSERT_EQ(loadonevar("F", &w, 1, "ALPHA", back.data(), 1), 1);
    EXPECT_EQ(back, alpha);
}

TEST_F(Store, SetsComeBackBitForBitAndKeysMatchToTheirTolerance) {
    const int na = 4, nb = 5, n = 3;
    const size_t la = size_t(na) * na * n * n, lb = size_t(nb) * nb * n * n;
    const auto g = random_values(la, 11), u = random_values(la, 12), x = random_values(la, 13);
    const auto d = random_values(lb, 14), e = random_values(la, 15);
    setguxdefg(0.05, 0.0, g.data(), u.data(), x.data(), d.data(), e.data(), na, nb, n);
    std::vector<double> g2(la), u2(la), x2(la), d2(lb), e2(la);
    ASSERT_EQ(getguxdefg(0.05, 0.0, g2.data(), 1, u2.data(), 1, x2.data(), 1, d2.data(), 1, e2.data(), 1, na, nb, n),
              1);
    EXPECT_EQ(g2, g);
    EXPECT_EQ(u2, u);
    EXPECT_EQ(x2, x);
    EXPECT_EQ(d2, d);
    EXPECT_EQ(e2, e);

    const double near[2] = {0.05 + 1e-7, 0.0}, far[2] = {0.05 + 1e-5, 0.0};
    EXPECT_EQ(findslot("FG", near, 2), 1);
    EXPECT_EQ(findslot("FG", far, 2), 0);
    // The order of the frequencies is part of the key, and only all of them negated is the same set.
    EXPECT_EQ(getguxdefg(0.0, 0.05, g2.data(), 0, u2.data(), 0, x2.data(), 0, d2.data(), 0, e2.data(), 0, na, nb, n),
              0);
    EXPECT_EQ(getguxdefg(-0.05, 0.01, g2.data(), 0, u2.data(), 0, x2.data(), 0, d2.data(), 0, e2.data(), 0, na, nb, n),
              0);
}

TEST_F(Store, NegatedFrequenciesGiveTheTransposedSets) {
    // First order, no X: G, D, E transposed; U minus its transpose off the diagonal.
    {
        const int na = 3, nb = 4, n = 2;
        const auto g = random_values(na * na * n, 21), u = random_values(na * na * n, 22);
        const auto d = random_values(nb * nb * n, 23), e = random_values(na * na * n, 24);
        setgudef(0.0773, g.data(), u.data(), d.data(), e.data(), na, nb, n);
        std::vector<double> g2(g.size()), u2(u.size()), d2(d.size()), e2(e.size());
        ASSERT_EQ(getgudef(-0.0773, g2.data(), 1, u2.data(), 1, d2.data(), 1, e2.data(), 1, na, nb, n), 1);
        for (int k = 0; k < n; ++k) {
            for (int i = 0; i < na; ++i)
                for (int j = 0; j < na; ++j) {
                    EXPECT_EQ(el(g2, na, k, i, j), el(g, na, k, j, i));
                    EXPECT_EQ(el(e2, na, k, i, j), el(e, na, k, j, i));
                    EXPECT_EQ(el(u2, na, k, i, j), i == j ? el(u, na, k, i, i) : -el(u, na, k, j, i));
                }
            for (int i = 0; i < nb; ++i)
                for (int j = 0; j < nb; ++j) EXPECT_EQ(el(d2, nb, k, i, j), el(d, nb, k, j, i));
        }
    }
    // With X: U becomes (X - U) transposed, the diagonal included, also when X itself is not
    // wanted and is read through the G array.
    {
        const int na = 3, nb = 3, n = 1;
        const auto g = random_values(na * na, 31), u = random_values(na * na, 32), x = random_values(na * na, 33);
        const auto d = random_values(nb * nb, 34), e = random_values(na * na, 35);
        setguxdefg(0.02, 0.03, g.data(), u.data(), x.data(), d.data(), e.data(), na, nb, n);
        for (int wantx : {1, 0}) {
            std::vector<double> g2(g.size()), u2(u.size()), x2(x.size()), d2(d.size()), e2(e.size());
            ASSERT_EQ(getguxdefg(-0.02, -0.03, g2.data(), 1, u2.data(), 1, x2.data(), wantx, d2.data(), 1, e2.data(), 1,
                                 na, nb, n),
                      1);
            for (int i = 0; i < na; ++i)
                for (int j = 0; j < na; ++j) {
                    EXPECT_EQ(el(u2, na, 0, i, j), el(x, na, 0, j, i) - el(u, na, 0, j, i)) << wantx;
                    EXPECT_EQ(el(g2, na, 0, i, j), el(g, na, 0, j, i)) << wantx;
                    if (wantx) {
                        EXPECT_EQ(el(x2, na, 0, i, j), el(x, na, 0, j, i));
                    }
                }
        }
    }
}

TEST_F(Store, LaterSavesAppendAndSupersedeEarlierOnes) {
    const auto a = random_values(5, 41), b = random_values(7, 42);
    saveonevar("0", nullptr, 0, "HF", a.data(), 5);
    saveonevar("0", nullptr, 0, "HF", b.data(), 7);
    EXPECT_EQ(findvar(1, "HF"), 2);
    std::vector<double> r(7);
    ASSERT_EQ(gethf(r.data(), 1), 1);
    EXPECT_EQ(r, b);
    EXPECT_EQ(slurp(path(201)).size(), size_t(2 * 32 + (5 + 7) * 8 + 2 * 16));

    // A present variable asked for with want 0 costs no file access: it answers with its file gone.
    std::remove(path(201).c_str());
    EXPECT_EQ(gethf(nullptr, 0), 1);
    EXPECT_EQ(gethfa(nullptr, 0), 0);
}

TEST_F(Store, FullTablesDropNewKeysAndFreeingGoesByFirstFrequency) {
    const std::vector<double> nine(9, 1.0);
    for (int s = 1; s <= kVepSlots; ++s) setalpha(0.001 * s, nine.data());
    const double w65 = 0.5;
    setalpha(w65, std::vector<double>(9, 2.0).data());
    EXPECT_EQ(loadonevar("F", &w65, 1, "ALPHA", nullptr, 0), 0);
    EXPECT_EQ(findfreeslot(), 0);

    ioinit();
    const std::vector<double> v(27, 1.0);
    setalpha(0.0656, v.data());
    setbeta(0.0656, 0.0, v.data());
    setbeta(0.0, 0.0656, v.data());
    setgamma(0.0656, 0.1, 0.2, v.data());
    const double w = 0.0656;
    EXPECT_EQ(findslot("ANY", &w, 1), 1);
    const double zero = 0.0;
    EXPECT_EQ(findslot("ANY", &zero, 1), 3);  // never a FREE slot, though their frequencies are 0
    freeslots(&w, 1);
    for (int s : {1, 2, 4}) EXPECT_EQ(getslottype(s), kVepFree) << s;
    EXPECT_EQ(getslottype(3), "FG      ");
    EXPECT_EQ(findslot("ANY", &w, 1), 0);
}

TEST_F(Store, FreeAccessorsFreeEverythingUnderTheirKey) {
    const int na = 2, nb = 2;
    const std::vector<double> m(na * na * 3, 0.5), v(27, 1.0);
    setgudef(0.1, m.data(), m.data(), m.data(), m.data(), na, nb, 1);
    setalpha(0.1, v.data());
    setguxdefa(0.2, m.data(), m.data(), m.data(), m.data(), m.data(), na, nb, 1, 1);
    setfffa(0.2, m.data(), na, 1, 1);
    setdalphadq(0.2, v.data(), 1);
    const double w1 = 0.1, w2 = 0.2;
    freegudef(0.1);
    EXPECT_EQ(loadonevar("F", &w1, 1, "ALPHA", nullptr, 0), 0);
    EXPECT_EQ(getfffa(0.2, nullptr, 0), 1);
    EXPECT_EQ(getdalphadq(-0.2, nullptr, 0), 1);  // the negated frequency, as it stands
    freeguxdefa(0.2);
    EXPECT_EQ(getfffa(0.2, nullptr, 0), 0);
    EXPECT_EQ(getdalphadq(0.2, nullptr, 0), 0);
    EXPECT_EQ(findslot("ANY", &w2, 1), 0);
}

TEST_F(Store, FixedGroupsAndTheDipole) {
    const std::vector<double> f(4, 1.5), q(8, -2.0);
    setfnm(f.data(), q.data(), 2, 4);
    std::vector<double> f2(4), q2(8);
    EXPECT_EQ(getfnm(f2.data(), 1, q2.data(), 1), 1);
    EXPECT_EQ(f2, f);
    EXPECT_EQ(q2, q);

    int hf = -1, hq = -1, hx = -1;
    checkfqx(hf, hq, hx);
    EXPECT_EQ(hf + hq + hx, 0);
    const std::vector<double> F(9, 3.0), X(4, 4.0);
    savefqx(F.data(), 1, nullptr, 0, X.data(), 1, 2, 3, 1);
    checkfqx(hf, hq, hx);
    EXPECT_EQ(hf, 1);
    EXPECT_EQ(hq, 0);
    EXPECT_EQ(hx, 1);
    std::vector<double> F2(9), X2(4);
    EXPECT_EQ(loadfqx(F2.data(), 1, nullptr, 0, X2.data(), 1), 1);
    EXPECT_EQ(F2, F);
    EXPECT_EQ(X2, X);
    EXPECT_EQ(loadfqx(F2.data(), 1, q2.data(), 1, nullptr, 0), 0);
    freefqx();
    checkfqx(hf, hq, hx);
    EXPECT_EQ(hf + hx, 0);

    double dip[3] = {7, 8, 9};
    int have = -1;
    getdipole(dip, 1, have);
    EXPECT_EQ(have, 0);
    EXPECT_EQ(dip[0], 7);
    const double mu[3] = {0.1, -0.2, 0.8};
    setdipole(mu);
    getdipole(dip, 1, have);
    EXPECT_EQ(have, 1);
    EXPECT_EQ(dip[2], 0.8);
    ioinit();
    getdipole(dip, 0, have);
    EXPECT_EQ(have, 0);
}

TEST(StoreTransforms, UMatricesWithAndWithoutX) {
    const int n = 4, count = 2;
    const auto u = random_values(n * n * count, 51), x = random_values(n * n * count, 52);
    auto u0 = u, u1 = u;
    transformasumat(n, count, u0.data(), nullptr, 0);
    transformasumat(n, count, u1.data(), x.data(), 1);
    for (int k = 0; k < count; ++k)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                EXPECT_EQ(el(u0, n, k, i, j), i == j ? el(u, n, k, i, i) : -el(u, n, k, j, i));
                EXPECT_EQ(el(u1, n, k, i, j), el(x, n, k, j, i) - el(u, n, k, j, i));
            }
    auto g = u;
    transformasgmat(n, count, g.data());
    transformasgmat(n, count, g.data());
    EXPECT_EQ(g, u);
}

TEST(StoreOptions, FlagWordAndComponentTables) {
    VEP.flags = 0;
    isetvep(4 | 1, 0);
    EXPECT_EQ(igetvep(0), 5);
    EXPECT_EQ(igetvep(4), 4);
    isetvep(2, 0);
    EXPECT_EQ(igetvep(0), 7);
    isetvep(0, 3);  // clears 1 and 2, leaves 4
    EXPECT_EQ(igetvep(0), 4);
    EXPECT_EQ(igetvep(1), 0);
    vepini();
    EXPECT_EQ(igetvep(0), 0);

    EXPECT_EQ(NLO.nalpha, 9);
    EXPECT_EQ(NLO.alpha[1], (std::array<int, 2>{2, 1}));  // yx: first index fastest
    EXPECT_EQ(NLO.alpha[6], (std::array<int, 2>{1, 3}));
    EXPECT_EQ(NLO.beta[5], (std::array<int, 3>{3, 2, 1}));
    EXPECT_EQ(NLO.beta[26], (std::array<int, 3>{3, 3, 3}));
    EXPECT_EQ(NLO.gamma[4], (std::array<int, 4>{2, 2, 1, 1}));
    EXPECT_EQ(NLO.gamma[20], (std::array<int, 4>{3, 2, 2, 3}));
    for (const auto& q : NLO.gamma) {
        // every quadruple pairs its indices: two of one direction and two of another (or all four)
        int c[4] = {};
        for (int v : q) ++c[v];
        EXPECT_TRUE((c[1] % 2 == 0) && (c[2] % 2 == 0) && (c[3] % 2 == 0));
    }
}

TEST_F(Store, StopsOfTheStore) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            const double v = 1.0;
            for (int k = 0; k < 21; ++k) saveonevar("0", nullptr, 0, "HF", &v, 1);
        },
        ::testing::ExitedWithCode(kAbnormal), "AddVar\\( +1 ,HF      , +1 \\)= +0\n ADDVAR\n");
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            const std::vector<double> m(4, 1.0);
            setguxdefg(0.1, 0.2, m.data(), m.data(), m.data(), m.data(), m.data(), 2, 2, 1);
            std::vector<double> u(4);
            getguxdefg(-0.1, -0.2, nullptr, 0, u.data(), 1, nullptr, 0, nullptr, 0, nullptr, 0, 2, 2, 1);
        },
        ::testing::ExitedWithCode(kAbnormal), "\n LOADGUXDE\n");
}

namespace {
// What a printer writes on unit 6.
template <class F>
std::string printed(F f) {
    std::FILE* tmp = std::tmpfile();
    set_unit_stream(6, tmp);
    f();
    std::fflush(tmp);
    std::rewind(tmp);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) s.append(buf, n);
    set_unit_stream(6, stdout);
    std::fclose(tmp);
    return s;
}
}  // namespace

TEST(TensorPrinters, TablesInvariantsAndTheirConditions) {
    nloini();
    double a[9] = {1, 0, 0, 0, 2, 0, 0, 0, 3};
    const double fa[2] = {-0.1, 0.1};
    EXPECT_EQ(printed([&] { printalphax(6, a, fa, "Alpha tensor [in au]"); }),
              "\n  Alpha tensor [in au]( -0.100000;  0.100000)\n"
              "               x                y                z\n"
              "    x.         1.000000         0.000000         0.000000\n"
              "    y.         0.000000         2.000000         0.000000\n"
              "    z.         0.000000         0.000000         3.000000\n"
              "\n  Mean       :        2.000000\n  Anisotropy :        1.732051\n");
    for (double& v : a) v = v == 0 ? 0 : 2.0;
    EXPECT_EQ(getalphaanisotropy(a), 0.0);

    // beta_zzz alone: B(z)/5 = 18/5, B(z)/3 = 6; along a dipole on z BAR = 3.6, Perp = 1.2, Kerr = 3.6.
    double b[27] = {};
    b[26] = 6.0;
    const double mu[3] = {0, 0, 0.8}, nomu[3] = {0, 0, 0};
    const double pockels[3] = {-0.05, 0.05, 0.0}, sfg[3] = {-0.3, 0.1, 0.2}, shg[3] = {-0.2, 0.1, 0.1};
    const std::string p = printed([&] { printbetax(6, b, mu, pockels, "Beta tensor [in au]"); });
    EXPECT_NE(p.find("\n  z   :        3.600000\n  BAR :        3.600000  BAR=B(i)*MU(i)/|MU|\n"
                     "  Perp :        1.200000\n  Kerr :        3.600000  3/2*(BAR-Perp)\n"),
              std::string::npos)
        << p;
    EXPECT_NE(p.find("\n  z   :        6.000000\n  VEC :        6.000000  norm of Beta VEC\n"), std::string::npos);
    EXPECT_EQ(p.find("Anisotropy"), std::string::npos);
    EXPECT_NE(printed([&] { printbetax(6, b, mu, sfg, "B"); }).find("Anisotropy :"), std::string::npos);
    const std::string s = printed([&] { printbetax(6, b, mu, shg, "B"); });
    EXPECT_EQ(s.find("Anisotropy"), std::string::npos);
    EXPECT_EQ(s.find("Perp"), std::string::npos);
    // No dipole: the projections print as zero, never as NaN.
    const std::string z = printed([&] { printbetax(6, b, nomu, pockels, "B"); });
    EXPECT_EQ(z.find("NaN"), std::string::npos) << z;
    EXPECT_NE(z.find("  BAR :        0.000000"), std::string::npos) << z;
    EXPECT_NE(z.find("  Kerr :        0.000000"), std::string::npos) << z;

    // gamma: g_iiii = 3 and every other held component 1: mean (9 * 3 + 18 * 1) / 15 = 3.
    double g[21];
    for (int m = 0; m < 21; ++m) g[m] = m < 3 ? 3.0 : 1.0;
    EXPECT_DOUBLE_EQ(getgammamean(g), 3.0);
    EXPECT_EQ(getgammaelem(g, 1, 2, 2, 1), 1.0);
    EXPECT_EQ(gamma_element(1, 2, 3, 3), 0);
    const double stat[4] = {0, 0, 0, 0}, dfg[4] = {-0.3, 0.1, 0.2, 0.0};
    const std::string gs = printed([&] { printgammax(6, g, stat, "Gamma tensor [in au]"); });
    EXPECT_NE(gs.find("  xxxx         3.000000  yyyy         3.000000  zzzz         3.000000\n"), std::string::npos)
        << gs;
    EXPECT_NE(gs.find("Kerr :"), std::string::npos);
    EXPECT_EQ(gs.find("Chi1"), std::string::npos);
    const std::string gd = printed([&] { printgammax(6, g, dfg, "G"); });
    EXPECT_NE(gd.find("Chi1 :"), std::string::npos);
    EXPECT_EQ(gd.find("Kerr"), std::string::npos);
}
