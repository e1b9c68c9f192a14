// Distance geometry on cyclohexane and an ACE-ALA-NME fragment: smoothing, trial distances,
// embedding with refinement and chirality; the package's random numbers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "mm/mm.h"
#include "mm/text.h"

using namespace korvid;

namespace {

struct Xyz {
    double x, y, z;
};
Xyz operator-(Xyz a, Xyz b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Xyz operator+(Xyz a, Xyz b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Xyz operator*(double s, Xyz a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(Xyz a, Xyz b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Xyz cross(Xyz a, Xyz b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Xyz unit(Xyz a) { return (1.0 / std::sqrt(dot(a, a))) * a; }

// The atom at bond r from c, angle theta (degrees) d-c-b and dihedral phi d-c-b-a.
Xyz place(Xyz a, Xyz b, Xyz c, double r, double theta, double phi) {
    const double t = theta * M_PI / 180, p = phi * M_PI / 180;
    const Xyz bc = unit(c - b), n = unit(cross(b - a, bc)), m = cross(n, bc);
    const Xyz d2 = {-r * std::cos(t), r * std::sin(t) * std::cos(p), r * std::sin(t) * std::sin(p)};
    return c + (d2.x * bc + d2.y * m + d2.z * n);
}

struct Model {
    std::vector<int> z;
    std::vector<Xyz> r;
    std::vector<std::vector<int>> bonds;  // 1-based partner lists
};

void load(const Model& m) {
    ATOMST.n = int(m.z.size());
    BOND.nbond = 0;
    for (int i = 1; i <= ATOMST.n; ++i) {
        ATMTYP.atomic[size_t(i)] = m.z[size_t(i - 1)];
        ATMTYP.mass[size_t(i)] = m.z[size_t(i - 1)] == 1 ? 1.008 : 12.0;
        ATMTYP.name[size_t(i)] = fitted(m.z[size_t(i - 1)] == 1 ? "H" : "C", 10);
        ATOMST.x[size_t(i)] = m.r[size_t(i - 1)].x, ATOMST.y[size_t(i)] = m.r[size_t(i - 1)].y,
        ATOMST.z[size_t(i)] = m.r[size_t(i - 1)].z;
        const auto& b = m.bonds[size_t(i - 1)];
        COUPLE.n12[size_t(i)] = int(b.size());
        COUPLE.i12[size_t(i)].fill(0);
        std::vector<int> s = b;
        std::sort(s.begin(), s.end());
        for (size_t k = 0; k < s.size(); ++k) COUPLE.i12[size_t(i)][k + 1] = s[k];
    }
    attach();
    BOND.nbond = 0;
    ANGLE.nangle = 0;
    TORST.ntors = 0;
    bonds();
    angles();
    torsions();
    RESTRN = Restrn{};
    REFERT.nref = ATOMST.n;
    for (int i = 1; i <= ATOMST.n; ++i)
        REFERT.xref[size_t(i)] = ATOMST.x[size_t(i)], REFERT.yref[size_t(i)] = ATOMST.y[size_t(i)],
        REFERT.zref[size_t(i)] = ATOMST.z[size_t(i)];
}

// Chair cyclohexane, hydrogens completing the tetrahedra.
Model cyclohexane() {
    Model m;
    const double r = 1.44, h = 0.2585;
    for (int k = 0; k < 6; ++k)
        m.z.push_back(6), m.r.push_back({r * std::cos(k * M_PI / 3), r * std::sin(k * M_PI / 3), k % 2 ? h : -h});
    for (int k = 0; k < 6; ++k) {
        const Xyz c = m.r[size_t(k)], a = m.r[size_t((k + 5) % 6)], b = m.r[size_t((k + 1) % 6)];
        const Xyz u = unit((c - a) + (c - b)), w = unit(cross(c - a, c - b));
        const double t = 54.75 * M_PI / 180;
        m.z.push_back(1), m.r.push_back(c + 1.09 * (std::cos(t) * u + std::sin(t) * w));
        m.z.push_back(1), m.r.push_back(c + 1.09 * (std::cos(t) * u + (-std::sin(t)) * w));
    }
    m.bonds.resize(18);
    for (int k = 0; k < 6; ++k) {
        m.bonds[size_t(k)] = {(k + 5) % 6 + 1, (k + 1) % 6 + 1, 7 + 2 * k, 8 + 2 * k};
        m.bonds[size_t(6 + 2 * k)] = {k + 1};
        m.bonds[size_t(7 + 2 * k)] = {k + 1};
    }
    return m;
}

// ACE-ALA-NME (22 atoms) from a Z-matrix.
Model peptide() {
    Model m;
    m.z = {6, 6, 8, 1, 1, 1, 7, 6, 6, 8, 1, 1, 6, 1, 1, 1, 7, 6, 1, 1, 1, 1};
    std::vector<Xyz>& p = m.r;
    p.resize(22);
    p[0] = {0, 0, 0};
    p[1] = {1.52, 0, 0};
    p[2] = p[1] + 1.23 * Xyz{std::cos(M_PI * (180 - 121) / 180), std::sin(M_PI * (180 - 121) / 180), 0};
    auto at = [&](int i) { return p[size_t(i - 1)]; };
    auto put = [&](int i, int c, double r, int b, double th, int a, double ph) { p[size_t(i - 1)] = place(at(a), at(b), at(c), r, th, ph); };
    put(4, 1, 1.09, 2, 109.5, 3, 0);
    put(5, 1, 1.09, 2, 109.5, 3, 120);
    put(6, 1, 1.09, 2, 109.5, 3, -120);
    put(7, 2, 1.33, 1, 116, 3, 180);
    put(8, 7, 1.46, 2, 122, 1, 180);
    put(9, 8, 1.52, 7, 110, 2, -60);
    put(10, 9, 1.23, 8, 121, 7, -40);
    put(11, 7, 1.01, 2, 119, 1, 0);
    put(12, 8, 1.09, 7, 109, 9, -118);
    put(13, 8, 1.53, 7, 110, 9, 122);
    put(14, 13, 1.09, 8, 109.5, 7, 60);
    put(15, 13, 1.09, 8, 109.5, 7, 180);
    put(16, 13, 1.09, 8, 109.5, 7, -60);
    put(17, 9, 1.33, 8, 116, 7, 140);
    put(18, 17, 1.46, 9, 122, 8, 180);
    put(19, 17, 1.01, 9, 119, 8, 0);
    put(20, 18, 1.09, 17, 109.5, 9, 60);
    put(21, 18, 1.09, 17, 109.5, 9, 180);
    put(22, 18, 1.09, 17, 109.5, 9, -60);
    m.bonds = {{2, 4, 5, 6}, {1, 3, 7}, {2}, {1}, {1}, {1}, {2, 8, 11}, {7, 9, 12, 13}, {8, 10, 17}, {9}, {7},
               {8}, {8, 14, 15, 16}, {13}, {13}, {13}, {9, 18, 19}, {17, 20, 21, 22}, {17}, {18}, {18}, {18}};
    return m;
}

double dref(int i, int j) {
    const double dx = REFERT.xref[size_t(i)] - REFERT.xref[size_t(j)], dy = REFERT.yref[size_t(i)] - REFERT.yref[size_t(j)],
                 dz = REFERT.zref[size_t(i)] - REFERT.zref[size_t(j)];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
double dnow(int i, int j) {
    const double dx = ATOMST.x[size_t(i)] - ATOMST.x[size_t(j)], dy = ATOMST.y[size_t(i)] - ATOMST.y[size_t(j)],
                 dz = ATOMST.z[size_t(i)] - ATOMST.z[size_t(j)];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
bool in(const std::vector<int32_t>& v, int a) { return std::find(v.begin(), v.end(), a) != v.end(); }

// Bounds that hold the reference: bonds +/- 0.01, 1-3 pairs +/- 0.02, 1-4 pairs +/- 0.3, other
// pairs from the hard-sphere contact (or the reference distance when shorter) to 100.
void reference_bounds() {
    const int n = ATOMST.n;
    DISGEO = Disgeo{};
    for (int i = 1; i <= n; ++i) DISGEO.georad[size_t(i)] = ATMTYP.atomic[size_t(i)] == 1 ? 0.95 : 1.35;
    for (int i = 1; i < n; ++i)
        for (int j = i + 1; j <= n; ++j) {
            const double d = dref(i, j);
            double lo, hi;
            bool bonded = false;
            for (int b = 1; b <= COUPLE.n12[size_t(i)]; ++b) bonded = bonded || COUPLE.i12[size_t(i)][size_t(b)] == j;
            if (bonded) lo = d - 0.01, hi = d + 0.01;
            else if (in(COUPLE.i13[size_t(i)], j)) lo = d - 0.02, hi = d + 0.02;
            else if (in(COUPLE.i14[size_t(i)], j)) lo = d - 0.3, hi = d + 0.3;
            else lo = std::min(d, DISGEO.georad[size_t(i)] + DISGEO.georad[size_t(j)]), hi = 100.0;
            DISGEO.b(i, j) = hi;
            DISGEO.b(j, i) = lo;
        }
}

double path_scale() {
    double s = 0;
    for (int i = 1; i < ATOMST.n; ++i)
        for (int j = i + 1; j <= ATOMST.n; ++j) s = std::max(s, DISGEO.b(i, j));
    return s;
}

// Largest violation of the triangle inequalities by the bounds.
double triangle_violation() {
    const int n = ATOMST.n;
    auto U = [](int i, int j) { return i == j ? 0.0 : i < j ? DISGEO.b(i, j) : DISGEO.b(j, i); };
    auto L = [](int i, int j) { return i == j ? 0.0 : i < j ? DISGEO.b(j, i) : DISGEO.b(i, j); };
    double worst = -1e300;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            for (int k = 1; k <= n; ++k) {
                if (i == j) continue;
                worst = std::max(worst, U(i, j) - (U(i, k) + U(k, j)));
                worst = std::max(worst, (L(i, k) - U(k, j)) - L(i, j));
                worst = std::max(worst, L(i, j) - U(i, j));
            }
    return worst;
}

void keys(const std::vector<std::string>& lines) {
    KEYS = Keys{};
    set_keys(lines);
    dstmat_reset();
    random_reset();
}

}  // namespace

// Seeded from RANDOMSEED the generator repeats its sequence; its values lie in (0, 1) with mean
// 1/2, the normal deviates have mean 0 and variance 1, the normal fractions lie in [0, 1].
TEST(FeldorRandom, SeededSequences) {
    keys({"RANDOMSEED 12345"});
    std::vector<double> a;
    for (int i = 0; i < 20000; ++i) a.push_back(korvid::random());
    random_reset();
    double mean = 0;
    for (double v : a) {
        EXPECT_EQ(korvid::random(), v);
        EXPECT_GT(v, 0.0);
        EXPECT_LT(v, 1.0);
        mean += v;
    }
    EXPECT_NEAR(mean / a.size(), 0.5, 0.01);
    double s = 0, s2 = 0;
    for (int i = 0; i < 20000; ++i) {
        const double g = normal();
        s += g, s2 += g * g;
        const double f = fracdist(0.4, 0.15);
        EXPECT_GE(f, 0.0);
        EXPECT_LE(f, 1.0);
    }
    EXPECT_NEAR(s / 20000, 0.0, 0.03);
    EXPECT_NEAR(s2 / 20000, 1.0, 0.04);
}

// Smoothing: triangle leaves bounds that obey every triangle inequality, and a second pass is
// silent; geodesic's upper bounds are the shortest paths over bonded, 1-3 and 1-4 pairs
// (Floyd-Warshall here); after one pair is fixed, trifix restores the inequalities so that a
// full pass changes nothing.
TEST(FeldorDistanceGeometry, SmoothedBoundsObeyTheTriangleInequalities) {
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        load(which == 0 ? cyclohexane() : peptide());
        reference_bounds();
        ASSERT_GT(triangle_violation(), 1e-3);  // the contact bounds are not smooth yet
        testing::internal::CaptureStdout();
        triangle();
        const std::string first = testing::internal::GetCapturedStdout();
        EXPECT_NE(first.find(" TRIANGLE  --  Altered Upper Bound at"), std::string::npos);
        EXPECT_LT(triangle_violation(), 1e-9);
        const auto smooth = DISGEO.bnd;
        testing::internal::CaptureStdout();
        triangle();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        for (size_t k = 0; k < smooth.size(); ++k) EXPECT_NEAR(DISGEO.bnd[k], smooth[k], 1e-12);
        // the reference structure lies within the smoothed bounds
        for (int i = 1; i < ATOMST.n; ++i)
            for (int j = i + 1; j <= ATOMST.n; ++j) {
                EXPECT_LE(dref(i, j), DISGEO.b(i, j) + 1e-12);
                EXPECT_GE(dref(i, j), DISGEO.b(j, i) - 1e-12);
            }
        // fix one pair mid-range and update incrementally
        const int p = 1, q = which == 0 ? 4 : 13;
        const double d = 0.5 * (DISGEO.b(p, q) + DISGEO.b(q, p));
        DISGEO.b(p, q) = DISGEO.b(q, p) = d;
        trifix(p, q);
        EXPECT_LT(triangle_violation(), 1e-9);
        testing::internal::CaptureStdout();
        triangle();
        const std::string after = testing::internal::GetCapturedStdout();
        EXPECT_EQ(after, "") << after;
    }
    // geodesic against shortest paths
    load(cyclohexane());
    reference_bounds();
    const int n = ATOMST.n;
    std::vector<double> sp(size_t((n + 1) * (n + 1)), 1.0e6);
    auto S = [&](int i, int j) -> double& { return sp[size_t(i * (n + 1) + j)]; };
    for (int i = 1; i <= n; ++i) {
        S(i, i) = 0;
        std::vector<int> nb;
        for (int b = 1; b <= COUPLE.n12[size_t(i)]; ++b) nb.push_back(COUPLE.i12[size_t(i)][size_t(b)]);
        for (int a : COUPLE.i13[size_t(i)]) nb.push_back(a);
        for (int a : COUPLE.i14[size_t(i)]) nb.push_back(a);
        for (int j : nb) S(i, j) = i < j ? DISGEO.b(i, j) : DISGEO.b(j, i);
    }
    for (int k = 1; k <= n; ++k)
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) S(i, j) = std::min(S(i, j), S(i, k) + S(k, j));
    geodesic();
    for (int i = 1; i < n; ++i)
        for (int j = i + 1; j <= n; ++j) EXPECT_NEAR(DISGEO.b(i, j), S(i, j), 1e-9) << i << " " << j;
}

// Geometrically impossible bounds stop with the three lines; a model of more atoms than the
// bounds matrix holds stops with the limit message (status 0 through the package's stop).
TEST(FeldorDistanceGeometryDeathTest, ImpossibleBoundsAndTooManyAtoms) {
    // The process holds the linear-algebra library's threads: the child starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    load(cyclohexane());
    reference_bounds();
    DISGEO.b(1, 3) = 1.0;  // far below the 1-2 + 2-3 lower bounds' difference allows
    DISGEO.b(3, 1) = 0.9;
    DISGEO.b(1, 2) = 1.54, DISGEO.b(2, 1) = 1.52;
    DISGEO.b(2, 3) = 4.0, DISGEO.b(3, 2) = 3.9;
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            triangle();
        },
        testing::ExitedWithCode(143), "TRIANGLE  --  Inconsistent Bounds; Geometrically Impossible");
    ATOMST.n = MAXGEO + 1;
    for (auto routine : {triangle, geodesic, embed})
        EXPECT_EXIT(
            {
                std::fflush(stdout);
                dup2(2, 1);
                routine();
            },
            testing::ExitedWithCode(143), "The Maximum of   500 Atoms for Distance Geometry has been Exceeded");
}

// Every trial-distance method (and the partial and pairwise counts) gives a symmetric matrix
// with a zero diagonal whose distances lie within the smoothed bounds, and leaves the bounds
// as they were.
TEST(FeldorDistanceGeometry, TrialDistancesStayWithinTheBounds) {
    load(peptide());
    reference_bounds();
    testing::internal::CaptureStdout();
    triangle();
    testing::internal::GetCapturedStdout();
    DISGEO.pathmax = path_scale();
    const auto smooth = DISGEO.bnd;
    const int n = ATOMST.n;
    for (const char* method : {"classic", "random", "tricor", "havel", "havel 6", "partial", "partial 8",
                               "pairwise", "pairwise 5", "pairwise 40"}) {
        SCOPED_TRACE(method);
        keys({std::string("TRIAL-DISTANCE ") + method, "RANDOMSEED 7"});
        std::vector<double> dmx;
        testing::internal::CaptureStdout();
        dstmat(dmx);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(DISGEO.bnd, smooth);
        double spread = 0;
        for (int i = 1; i <= n; ++i) {
            EXPECT_EQ(dmx[size_t(i - 1 + (i - 1) * MAXGEO)], 0.0);
            for (int j = i + 1; j <= n; ++j) {
                const double d = dmx[size_t(i - 1 + (j - 1) * MAXGEO)];
                EXPECT_EQ(d, dmx[size_t(j - 1 + (i - 1) * MAXGEO)]);
                EXPECT_GE(d, DISGEO.b(j, i) - 1e-12);
                EXPECT_LE(d, DISGEO.b(i, j) + 1e-12);
                spread = std::max(spread, std::fabs(d - DISGEO.b(j, i)));
            }
        }
        EXPECT_GT(spread, 0.1);  // distances are drawn, not all at the lower bound
    }
}

// Embedding cyclohexane and the fragment from their smoothed bounds. An embedding may end in a
// local minimum of the error function, so a caller embeds again (each call adapts its trial
// distances to the size of the last structure); within ten embeddings one reproduces every bond
// length within its bounds (to 0.01 Angstrom, what the refinement's gradient criterion of 0.01
// leaves), with the requested chirality at the alanine alpha carbon (mirror images tried).
TEST(FeldorDistanceGeometry, EmbeddingReproducesBondsAndChirality) {
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        load(which == 0 ? cyclohexane() : peptide());
        reference_bounds();
        testing::internal::CaptureStdout();
        triangle();
        testing::internal::GetCapturedStdout();
        DISGEO.pathmax = path_scale();
        DISGEO.use_invert = true;
        if (which == 1) {
            DISGEO.nchir = 1;
            DISGEO.ichir[1] = {7, 9, 13, 8};
            chirin();
            ASSERT_GT(std::fabs(DISGEO.vchir[1]), 1.0);
        }
        keys({"RANDOMSEED 11"});
        const auto bounds = DISGEO.bnd;
        int trials = 0;
        double worst = 1e9, volume = 0;
        std::string out;
        while (trials < 10 && worst > 0.01) {
            ++trials;
            MINIMA = Minima{};
            LINMIN = Linmin{};
            SCALES = Scales{};
            testing::internal::CaptureStdout();
            embed();
            out = testing::internal::GetCapturedStdout();
            // the bounds come back from their squares
            for (size_t k = 0; k < bounds.size(); ++k) ASSERT_NEAR(DISGEO.bnd[k], bounds[k], 1e-12 * (1 + bounds[k]));
            worst = 0;
            for (int b = 1; b <= BOND.nbond; ++b) {
                const int i = BOND.ibnd[size_t(b)][0], j = BOND.ibnd[size_t(b)][1];
                const int lo = std::min(i, j), hi = std::max(i, j);
                const double d = dnow(i, j);
                worst = std::max({worst, d - DISGEO.b(lo, hi), DISGEO.b(hi, lo) - d});
            }
            if (which == 1) {
                const double dx1 = ATOMST.x[7] - ATOMST.x[8], dy1 = ATOMST.y[7] - ATOMST.y[8], dz1 = ATOMST.z[7] - ATOMST.z[8];
                const double dx2 = ATOMST.x[9] - ATOMST.x[8], dy2 = ATOMST.y[9] - ATOMST.y[8], dz2 = ATOMST.z[9] - ATOMST.z[8];
                const double dx3 = ATOMST.x[13] - ATOMST.x[8], dy3 = ATOMST.y[13] - ATOMST.y[8],
                             dz3 = ATOMST.z[13] - ATOMST.z[8];
                volume = dx1 * (dy2 * dz3 - dz2 * dy3) - dy1 * (dx2 * dz3 - dz2 * dx3) + dz1 * (dx2 * dy3 - dy2 * dx3);
                if (volume * DISGEO.vchir[1] <= 0) worst = 1e9;
            }
        }
        EXPECT_LE(worst, 0.01) << out;
        std::printf("embeddings: %d, largest bond violation %.5f\n", trials, worst);
        EXPECT_NE(out.find(" Results of Distance Geometry Embedding :"), std::string::npos) << out;
        EXPECT_NE(out.find(" Fit to Bounds after Refinement Protocol :"), std::string::npos);
        EXPECT_NE(out.find(" RMS Superposition for Original and Enantiomer : "), std::string::npos);
        if (which == 1) {
            EXPECT_NEAR(volume, DISGEO.vchir[1], 0.3 * std::fabs(DISGEO.vchir[1]));
        }
    }
}

// Each error term's derivatives equal central differences of its value (bounds squared as
// during refinement), at a distorted structure where every term contributes.
TEST(FeldorDistanceGeometry, ErrorTermDerivatives) {
    load(peptide());
    reference_bounds();
    testing::internal::CaptureStdout();
    triangle();
    testing::internal::GetCapturedStdout();
    DISGEO.nchir = 1;
    DISGEO.ichir[1] = {7, 9, 13, 8};
    chirin();
    DISGEO.vchir[1] += 0.7;
    RESTRN.idfix.push_back({1, 18});
    RESTRN.dfix.push_back({2.0, 3.0, 1.0});  // far shorter than the structure holds
    RESTRN.idfix.push_back({3, 19});
    RESTRN.dfix.push_back({7.0, 8.0, 1.0});  // longer than sqrt(40)
    RESTRN.itfix.push_back({2, 7, 8, 9});
    RESTRN.tfix.push_back({170.0, -170.0, 0.0});
    for (double& b : DISGEO.bnd) b = b * b;
    for (int i = 1; i <= ATOMST.n; ++i)
        ATOMST.x[size_t(i)] += 0.15 * std::sin(3.0 * i), ATOMST.y[size_t(i)] += 0.15 * std::cos(2.0 * i),
            ATOMST.z[size_t(i)] *= 0.6;
    using Term = double (*)(std::vector<double>&);
    const Term terms[] = {bnderr, vdwerr, locerr, chirer, torser};
    const char* names[] = {"bnderr", "vdwerr", "locerr", "chirer", "torser"};
    double* xyz[3] = {ATOMST.x.data(), ATOMST.y.data(), ATOMST.z.data()};
    for (int t = 0; t < 5; ++t) {
        SCOPED_TRACE(names[t]);
        std::vector<double> g(size_t(3 * ATOMST.n), 0.0), scratch;
        const double e = terms[t](g);
        EXPECT_GT(e, 0.0);
        double worst = 0;
        for (int i = 1; i <= ATOMST.n; ++i)
            for (int m = 0; m < 3; ++m) {
                const double keep = xyz[m][i], h = 1e-5;
                scratch.assign(g.size(), 0.0);
                xyz[m][i] = keep + h;
                const double ep = terms[t](scratch);
                xyz[m][i] = keep - h;
                const double em = terms[t](scratch);
                xyz[m][i] = keep;
                worst = std::max(worst, std::fabs((ep - em) / (2 * h) - g[size_t(3 * (i - 1) + m)]));
            }
        EXPECT_LT(worst, 1e-6);
    }
    for (double& b : DISGEO.bnd) b = std::sqrt(b);
    RESTRN = Restrn{};
    EXPECT_EQ(sigmoid(0.0, 0.3), 0.3);
    EXPECT_NEAR(sigmoid(3.5, 0.5), 0.5, 1e-15);
    EXPECT_NEAR(sigmoid(3.5, 1.0), 1.0, 1e-15);
    EXPECT_NEAR(sigmoid(3.5, 0.0), 0.0, 1e-15);
}

// The matrix picture of a structure within its bounds: distances above the diagonal, no
// violation below it (range 0 to 0, all blank), the distances to the centroid as digits, one
// row of n characters per atom between rules of 54 dashes.
TEST(FeldorDistanceGeometry, MatrixPicture) {
    load(cyclohexane());
    reference_bounds();
    testing::internal::CaptureStdout();
    triangle();
    testing::internal::GetCapturedStdout();
    std::vector<double> dmx(size_t(MAXGEO) * MAXGEO, 0.0);
    testing::internal::CaptureStdout();
    dmdump(dmx);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string rule = "\n " + std::string(54, '-') + "\n";
    EXPECT_EQ(out.substr(0, rule.size()), rule) << out;
    EXPECT_NE(out.find("\n Final Dist Matrix Above; DCM on Diag; Error Below :"), std::string::npos);
    EXPECT_NE(out.find(" Range of Below Diag Elements :        0.0000 to       0.0000"), std::string::npos) << out;
    EXPECT_NE(out.find(" Symbol Magnitude Ordering :              # > X > + > . > ' '\n"), std::string::npos) << out;
    const size_t start = out.find("' '\n") + 4;
    const int n = ATOMST.n;
    size_t p = start;
    for (int i = 1; i <= n; ++i) {
        const size_t e = out.find('\n', p);
        const std::string row = out.substr(p, e - p);
        ASSERT_EQ(row.size(), size_t(n + 1)) << row;
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(row[size_t(i)])));
        for (int j = 1; j < i; ++j) EXPECT_EQ(row[size_t(j)], ' ');
        p = e + 1;
    }
    EXPECT_EQ(out.substr(p, rule.size()), rule);
    // the picture's data: distances above, centre distances on the diagonal
    EXPECT_NEAR(dmx[size_t(0 + 1 * MAXGEO)], dnow(1, 2), 1e-12);
    double rg;
    gyrate(rg);
    double s = 0;
    for (int i = 1; i <= n; ++i) s += dmx[size_t((i - 1) * (MAXGEO + 1))] * dmx[size_t((i - 1) * (MAXGEO + 1))];
    EXPECT_NEAR(std::sqrt(s / n), rg, 1e-10);
}

// Annealing dynamics on the error function from a distorted structure: a cool run is stable,
// prints its two header lines and hands back velocities near its temperature; a run whose bath
// heats it to 5000 K puts far more than the atom count (kcal/mol) into the system and reports
// the instability, its last step taken back.
TEST(FeldorDistanceGeometry, AnnealingDynamics) {
    load(cyclohexane());
    reference_bounds();
    testing::internal::CaptureStdout();
    triangle();
    testing::internal::GetCapturedStdout();
    for (double& b : DISGEO.bnd) b = b * b;
    const auto x0 = ATOMST.x, y0 = ATOMST.y, z0 = ATOMST.z;
    auto distort = [&]() {
        for (int i = 1; i <= ATOMST.n; ++i)
            ATOMST.x[size_t(i)] = x0[size_t(i)] + 0.05 * std::sin(1.0 * i), ATOMST.y[size_t(i)] = y0[size_t(i)],
            ATOMST.z[size_t(i)] = z0[size_t(i)] + 0.05 * std::cos(2.0 * i);
    };
    distort();
    std::vector<double> v, a;
    testing::internal::CaptureStdout();
    explore("final", 200, 1.0e-15, 10000.0, 1.0, 1.0, v, a);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\n Molecular Dynamics Simulated Annealing Refinement :\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n Steps:   200   Time/Step: 0.001 ps   LogMass: 4.00   Temp:   1.0 to   1.0\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Unstable"), std::string::npos);
    ASSERT_EQ(v.size(), size_t(3 * ATOMST.n));
    double vv = 0;
    for (double u : v) vv += u * u;
    EXPECT_GT(vv, 0.0);
    double aa = 0;
    for (double u : a) aa += u * u;
    EXPECT_GT(aa, 0.0);

    distort();
    std::vector<double> hv, ha;
    testing::internal::CaptureStdout();
    explore("final", 2000, 1.0e-15, 10000.0, 5000.0, 5000.0, hv, ha);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\n EXPLORE  --  Simulated Annealing Unstable; Switching to Minimization\n"), std::string::npos)
        << out;
    for (int i = 1; i <= ATOMST.n; ++i) {
        EXPECT_TRUE(std::isfinite(ATOMST.x[size_t(i)]));
        EXPECT_LT(std::fabs(ATOMST.x[size_t(i)] - x0[size_t(i)]), 1.0);
    }
    for (double& b : DISGEO.bnd) b = std::sqrt(b);
}
