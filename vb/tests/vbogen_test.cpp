// Start orbitals named by the user: pure basis-function orbitals from the package input, and the
// rotations (least-squares fit of point sets, one direction onto another).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "vb/package.h"
#include "vb/vbogen.h"

namespace korvid {
namespace {

class VbPivbo : public testing::Test {
  protected:
    void input(const std::vector<std::string>& lines) {
        path_ = testing::TempDir() + "vb_vbogen_" + std::to_string(getpid()) + ".V80";
        std::remove(path_.c_str());
        ASSERT_TRUE(vbopen_text(IOENGI_UNIT, path_));
        for (const auto& l : lines) vbwrite_line(IOENGI_UNIT, l);
        out_ = std::tmpfile();
        saved_ = unit_stream(6);
        set_unit_stream(6, out_);
    }
    std::string printed() {
        std::fflush(out_);
        std::rewind(out_);
        std::string s;
        char buf[512];
        while (std::fgets(buf, sizeof buf, out_)) s += buf;
        return s;
    }
    void TearDown() override {
        if (saved_) set_unit_stream(6, saved_);
        if (out_) std::fclose(out_);
        vbclose(IOENGI_UNIT);
        std::remove(path_.c_str());
    }
    std::string path_;
    std::FILE* out_ = nullptr;
    std::FILE* saved_ = nullptr;
};

// Two groups of two orbitals over six basis functions, every coefficient 0.5 before.
TEST_F(VbPivbo, AoGroupPairsTakeTheNextFreeOrbitalOfTheirGroup) {
    input({"#! VB(4)/STO-3G", "", "$AOGROUP", "3", "5 2", "6", "2 1 2"});
    const int n = 6;
    std::vector<double> orb(size_t(n) * 4, 0.5);
    const std::vector<int> first{0, 0, 2}, count{0, 2, 2};
    EXPECT_EQ(pivbo(n, orb, 2, first, count), 3);
    auto at = [&](int mu, int col) { return orb[(mu - 1) + size_t(col) * n]; };
    // Function 5 -> group 2 orbital 1 (column 2), function 2 -> group 1 orbital 1 (column 0),
    // function 6 -> group 2 orbital 2 (column 3). Column 1 keeps its values except rows 2, 5, 6.
    for (int mu = 1; mu <= n; ++mu) {
        EXPECT_EQ(at(mu, 2), mu == 5 ? 1.0 : 0.0) << mu;
        EXPECT_EQ(at(mu, 0), mu == 2 ? 1.0 : 0.0) << mu;
        EXPECT_EQ(at(mu, 3), mu == 6 ? 1.0 : 0.0) << mu;
        EXPECT_EQ(at(mu, 1), (mu == 2 || mu == 5 || mu == 6) ? 0.0 : 0.5) << mu;
    }
    const std::string p = printed();
    EXPECT_NE(p.find(" Group assignment of AOs\n " + std::string(71, '=') + "\n AO#:      5  2  6\n Group#:   2  1  2\n"),
              std::string::npos)
        << p;
}

TEST_F(VbPivbo, AllAosAndLongListingsAndNothingAsked) {
    input({"#! VB(2)/STO-3G", "", "$ALLAOS", ""});
    const int n = 22;
    std::vector<double> orb(size_t(n) * n, 0.25);
    const std::vector<int> first{0, 0}, count{0, n};
    EXPECT_EQ(pivbo(n, orb, 1, first, count), n);
    for (int col = 0; col < n; ++col)
        for (int mu = 0; mu < n; ++mu) EXPECT_EQ(orb[mu + size_t(col) * n], mu == col ? 1.0 : 0.0);
    const std::string p = printed();
    // Twenty numbers a line; the continuation repeats the heading text.
    EXPECT_NE(p.find("\n AO#:     21 22\n"), std::string::npos) << p;
    EXPECT_NE(p.find("\n Group#:   1  1\n"), std::string::npos) << p;
    // $PIORB absent, $AOGROUP absent, $ALLAOS absent: the orbitals stay as they were.
    TearDown();
    out_ = nullptr;
    saved_ = nullptr;
    input({"#! VB(2)/STO-3G", "", "$CIONLY", "1"});
    std::vector<double> keep(size_t(4) * 2, 0.3);
    EXPECT_EQ(pivbo(4, keep, 1, {0, 0}, {0, 2}), 0);
    for (double x : keep) EXPECT_EQ(x, 0.3);
}

// Bad lists stop: an unreadable count or function number, a function or group outside the run,
// more functions than the group has orbitals.
TEST_F(VbPivbo, BadListsStop) {
    struct Case {
        std::vector<std::string> deck;
        const char* code;
    };
    const std::vector<Case> cases{
        {{"$AOGROUP", "two", "1 2", "1 1"}, "PIVBO00001"},
        {{"$PIORB", "2", "1 x", "1 1"}, "PIVBO00001"},
        {{"$AOGROUP", "2", "1 2"}, "PIVBO00001"},
        {{"$AOGROUP", "2", "1 7", "1 1"}, "PIVBO00002"},
        {{"$AOGROUP", "1", "1", "3"}, "PIVBO00002"},
        {{"$AOGROUP", "3", "1 2 3", "1 1 1"}, "PIVBO00003"},
    };
    ENDPAUSE = 0;
    for (const Case& c : cases) {
        std::vector<std::string> deck{"#! VB(2)/STO-3G", ""};
        deck.insert(deck.end(), c.deck.begin(), c.deck.end());
        input(deck);
        std::vector<double> orb(6 * 4, 0.0);
        EXPECT_EXIT((set_unit_stream(6, stderr), pivbo(6, orb, 2, {0, 0, 2}, {0, 2, 2})),
                    testing::ExitedWithCode(911 & 255), c.code)
            << c.deck[0];
        TearDown();
        out_ = nullptr;
        saved_ = nullptr;
    }
}

using V3 = std::array<double, 3>;

V3 turn(const std::array<double, 9>& r, const V3& x) {
    return {r[0] * x[0] + r[1] * x[1] + r[2] * x[2], r[3] * x[0] + r[4] * x[1] + r[5] * x[2],
            r[6] * x[0] + r[7] * x[1] + r[8] * x[2]};
}

void expect_rotation(const std::array<double, 9>& r) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += r[3 * i + k] * r[3 * j + k];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
        }
    const double det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
                       r[2] * (r[3] * r[7] - r[4] * r[6]);
    EXPECT_NEAR(det, 1.0, 1e-12);
}

TEST(VbRotations, FitFindsAKnownRotationOfAMoleculeAndOfALine) {
    // Water-like points turned by 50 degrees about (1, 2, 2)/3 and shifted: the fit returns the
    // rotation (centring removes the shift).
    const double c = std::cos(50.0 * M_PI / 180), s = std::sin(50.0 * M_PI / 180);
    const double u[3] = {1.0 / 3, 2.0 / 3, 2.0 / 3};
    std::array<double, 9> q{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double eps = (i == j) ? 1.0 : 0.0;
            double cr = 0;
            if (i != j) {
                const int k = 3 - i - j;
                const double sign = ((i + 1) % 3 == j) ? -1.0 : 1.0;
                cr = sign * u[k];
            }
            q[3 * i + j] = c * eps + (1 - c) * u[i] * u[j] + s * cr;
        }
    const std::vector<V3> x{{0, 0, 0.22}, {0, 1.43, -0.89}, {0, -1.43, -0.89}, {0.3, 0.1, 0.5}};
    std::vector<V3> y;
    for (const V3& p : x) {
        V3 r = turn(q, p);
        for (int k = 0; k < 3; ++k) r[k] += 1.5 * (k + 1);
        y.push_back(r);
    }
    const auto r = fitrot(4, x, y, {1, 16, 1, 2});
    expect_rotation(r);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(r[k], q[k], 1e-10) << k;
    // Points on a line: the fit still returns a proper rotation that carries the line onto its
    // image.
    const std::vector<V3> lx{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, ly{{0, 0, 0}, {0, 0.6, 0.8}, {0, 1.2, 1.6}};
    const auto rl = fitrot(3, lx, ly, {1, 1, 1});
    expect_rotation(rl);
    const V3 img = turn(rl, {1, 0, 0});
    EXPECT_NEAR(img[1], 0.6, 1e-12);
    EXPECT_NEAR(img[2], 0.8, 1e-12);
    // More than 100 points stop instead of overrunning the copy.
    ENDPAUSE = 0;
    const std::vector<V3> many(101, V3{1, 2, 3});
    EXPECT_EXIT((set_unit_stream(6, stderr), fitrot(101, many, many, std::vector<double>(101, 1.0))), testing::ExitedWithCode(911 & 255),
                "FITROT01");
}

TEST(VbRotations, DirectionOntoDirection) {
    struct Case {
        V3 l, t;
    };
    for (const Case& k : {Case{{1, 0, 0}, {0, 1, 0}}, Case{{0.2, -0.5, 3}, {-1, 2, 0.5}}, Case{{0, 0, 2}, {0, 1e-3, 1}}}) {
        int err = -1;
        const auto r = trnv2v(k.l, k.t, err);
        EXPECT_EQ(err, 0);
        expect_rotation(r);
        const double nl = std::sqrt(k.l[0] * k.l[0] + k.l[1] * k.l[1] + k.l[2] * k.l[2]);
        const double nt = std::sqrt(k.t[0] * k.t[0] + k.t[1] * k.t[1] + k.t[2] * k.t[2]);
        const V3 img = turn(r, k.l);
        for (int q = 0; q < 3; ++q) EXPECT_NEAR(img[q] / nl, k.t[q] / nt, 1e-6);
        // The common normal stays where it is.
        const V3 a{k.l[1] * k.t[2] - k.l[2] * k.t[1], k.l[2] * k.t[0] - k.l[0] * k.t[2], k.l[0] * k.t[1] - k.l[1] * k.t[0]};
        const V3 ai = turn(r, a);
        for (int q = 0; q < 3; ++q) EXPECT_NEAR(ai[q], a[q], 1e-9);
    }
    int err = -1;
    auto r = trnv2v({0, 0, 1}, {0, 0, 3}, err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(r, (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    r = trnv2v({0, 0, 1}, {0, 0, -3}, err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(r, (std::array<double, 9>{-1, 0, 0, 0, -1, 0, 0, 0, -1}));
    r = trnv2v({0, 0, 1e-4}, {1, 0, 0}, err);
    EXPECT_EQ(err, 1);
}


// A rotated orbital of s, p and Cartesian d functions is the orbital evaluated at the back-rotated
// point: f'(r) = f(R^T r), with the relative norm sqrt(3) of the xy, xz, yz functions.
TEST(VbRotations, OrbitalCoefficientsRotateAsTheFunction) {
    // Package labels: the function type right-aligned in columns 9-12.
    const std::vector<std::string> labels{"    1  C   s", "    1  C   x", "    1  C   y", "    1  C   z",
                                          "    1  C  xx", "    1  C  yy", "    1  C  zz", "    1  C  xy",
                                          "    1  C  xz", "    1  C  yz"};
    int err = 0;
    const auto r = trnv2v({0.3, -0.2, 0.9}, {-0.5, 0.7, 0.1}, err);
    ASSERT_EQ(err, 0);
    const std::vector<double> c{0.4, 0.1, -0.7, 0.3, 0.25, -0.15, 0.05, 0.6, -0.35, 0.2,
                                0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0};
    std::vector<double> out;
    orbtrn(10, 2, labels, c, r, out);
    const double s3 = std::sqrt(3.0);
    auto f = [&](const double* k, const V3& p) {
        const double x = p[0], y = p[1], z = p[2];
        return k[0] + k[1] * x + k[2] * y + k[3] * z + k[4] * x * x + k[5] * y * y + k[6] * z * z +
               s3 * (k[7] * x * y + k[8] * x * z + k[9] * y * z);
    };
    for (const V3& p : {V3{0.3, -1.1, 0.7}, V3{1.5, 0.2, -0.4}, V3{-0.8, 0.9, 1.3}}) {
        const V3 back{r[0] * p[0] + r[3] * p[1] + r[6] * p[2], r[1] * p[0] + r[4] * p[1] + r[7] * p[2],
                      r[2] * p[0] + r[5] * p[1] + r[8] * p[2]};
        for (int o = 0; o < 2; ++o) EXPECT_NEAR(f(&out[10 * o], p), f(&c[10 * o], back), 1e-12) << o;
    }
    // The identity leaves every coefficient as it was, d shells included.
    std::vector<double> same;
    orbtrn(10, 2, labels, c, {1, 0, 0, 0, 1, 0, 0, 0, 1}, same);
    for (size_t k = 0; k < c.size(); ++k) EXPECT_NEAR(same[k], c[k], 1e-15) << k;
    // A p shell without its y and z, an f shell, an unknown label stop.
    ENDPAUSE = 0;
    EXPECT_EXIT((set_unit_stream(6, stderr), orbtrn(2, 1, {"    1  C   x", "    1  C   s"}, {1, 0}, r, out)),
                testing::ExitedWithCode(911 & 255), "MOTRAN01");
    EXPECT_EXIT((set_unit_stream(6, stderr), orbtrn(1, 1, {"    1  C xxx"}, {1}, r, out)), testing::ExitedWithCode(911 & 255),
                "NO-F-ORB!");
    EXPECT_EXIT((set_unit_stream(6, stderr), orbtrn(1, 1, {"    1  C   q"}, {1}, r, out)), testing::ExitedWithCode(911 & 255),
                "MOTRAN04");
}

}  // namespace
}  // namespace korvid
