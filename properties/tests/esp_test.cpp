// The electronic potential at points against libint2's potential integrals of a unit charge
// traced with the density, over a basis with an L shell and d to h shells; and the unit-sphere
// point sets, the $PDC fit and the bond list on small cases worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/linalg.h"
#include "core/run.h"
#include "core/tables.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/tests/harness.h"
#include "integrals/integrals.h"
#include "integrals/prcalc.h"
#include "integrals/tests/direct_fixture.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/libint_ref.h"
#include "integrals/tests/shell_fixture.h"
#include "properties/esp.h"
#include "properties/points.h"

extern "C" void dgglse_(const int* m, const int* n, const int* p, double* a, const int* lda, double* b, const int* ldb,
                        double* c, double* d, double* x, double* work, const int* lwork, int* info);

namespace korvid {
namespace {

using Point = std::array<double, 3>;

// -trace(P V) with V libint2's attraction matrix of a unit charge at c (korvid order).
double libint_potential(const std::vector<double>& packed, const Point& c) {
    const testing_shells::Mapped m = testing_shells::map_basis();
    int maxl = 0;
    size_t maxp = 0;
    for (const auto& s : m.shells) {
        maxl = std::max(maxl, s.contr[0].l);
        maxp = std::max(maxp, s.alpha.size());
    }
    korvid::libint_ref::Engine engine(korvid::libint_ref::Operator::nuclear, maxp, maxl, 0);
    engine.set_params(std::vector<std::pair<double, std::array<double, 3>>>{{1.0, c}});
    double v = 0;
    for (size_t s1 = 0; s1 < m.shells.size(); ++s1)
        for (size_t s2 = 0; s2 < m.shells.size(); ++s2) {
            engine.compute(m.shells[s1], m.shells[s2]);
            const int n1 = int(m.shells[s1].size()), n2 = int(m.shells[s2].size());
            for (int f1 = 0; f1 < n1; ++f1)
                for (int f2 = 0; f2 < n2; ++f2) {
                    const int g1 = m.shell_first[s1] + f1, g2 = m.shell_first[s2] + f2;
                    int64_t p = m.to_korvid[g1] + 1, q = m.to_korvid[g2] + 1;
                    if (p < q) std::swap(p, q);
                    v -= packed[p * (p - 1) / 2 + q - 1] * engine.results()[0][f1 * n2 + f2] * m.factor[g1] *
                         m.factor[g2];
                }
        }
    return v;
}

class EspTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { korvid::libint_ref::initialize(); }
    static void TearDownTestSuite() { korvid::libint_ref::finalize(); }
    void SetUp() override {
        sethermite();
        setrys();
        OUTPUT = Output{};
        PAR = Par{};
        PDCPAR = Pdcpar{};
    }
};

TEST_F(EspTest, ElectronicPotentialIsTheTraceOfLibintAttractionIntegrals) {
    for (const bool awkward : {true, false}) {
        const int n = awkward ? testing_shells::awkward_basis() : direct_testing::water_631gd();
        const std::vector<double> p = direct_testing::random_packed(n, 7);
        // Off the atoms, close to one, on one, and far away.
        std::vector<Point> pts = {{0.37, -0.81, 0.52}, {3.1, 2.2, -1.7}, {-6.0, 4.0, 9.0}};
        pts.push_back({INFOA.c[1][0] + 0.01, INFOA.c[1][1], INFOA.c[1][2]});
        pts.push_back({INFOA.c[2][0], INFOA.c[2][1], INFOA.c[2][2]});
        // Points go in blocks of eight: two more blocks and a short one, near and far points
        // mixed within each (the Boys functions of a block then take both branches).
        for (int k = 0; k < 19; ++k) {
            const double r = (k % 3 == 0 ? 0.4 : k % 3 == 1 ? 2.5 : 11.0) + 0.05 * k;
            pts.push_back({r * std::cos(1.3 * k), r * std::sin(1.3 * k) * 0.8, r * 0.6 - 0.2 * k});
        }
        std::vector<double> flat;
        for (const Point& c : pts) flat.insert(flat.end(), c.begin(), c.end());
        std::vector<double> v(pts.size(), 99.0);
        epcalc(flat.data(), v.data(), p.data(), int(pts.size()));
        for (size_t k = 0; k < pts.size(); ++k) {
            const double ref = libint_potential(p, pts[k]);
            EXPECT_NEAR(v[k], ref, 1e-10 * std::max(1.0, std::fabs(ref))) << "basis " << awkward << " point " << k;
        }
    }
}

TEST_F(EspTest, GeodesicAndRingSpheresHaveTheirCountsOnTheUnitSphere) {
    struct Case {
        int kind, h, k, count;
    };
    std::vector<double> s(3 * kSphereCapacity);
    for (const Case& c : {Case{1, 3, 0, 92}, Case{1, 1, 1, 32}, Case{2, 3, 0, 180}, Case{2, 1, 1, 60}}) {
        int n = 0;
        sphgeo(c.kind, c.h, c.k, s.data(), n);
        EXPECT_EQ(n, c.count) << c.kind << " " << c.h << c.k;
        double sum[3] = {0, 0, 0}, nearest = 10;
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(std::hypot(s[3 * i], s[3 * i + 1], s[3 * i + 2]), 1.0, 1e-12);
            for (int q = 0; q < 3; ++q) sum[q] += s[3 * i + q];
            for (int j = 0; j < i; ++j)
                nearest = std::min(nearest, std::hypot(s[3 * i] - s[3 * j], s[3 * i + 1] - s[3 * j + 1],
                                                       s[3 * i + 2] - s[3 * j + 2]));
        }
        // Icosahedral sets are centred (to the digits of the golden ratio and sqrt 3 used) and hold no
        // repeated point.
        for (double x : sum) EXPECT_NEAR(x, 0.0, 1e-6);
        EXPECT_GT(nearest, 0.05);
    }
    // Rings: the count asked for, or all the rings hold when fewer; one point sits at the pole and
    // none is made for none asked.
    for (int want : {0, 1, 2, 7, 50, 400}) {
        int n = want;
        sphcnl(n, s.data());
        EXPECT_LE(n, want);
        if (want > 0) {
            EXPECT_GE(n, 1);
            EXPECT_NEAR(s[2], 1.0, 1e-15);
        }
        for (int i = 0; i < n; ++i) EXPECT_NEAR(std::hypot(s[3 * i], s[3 * i + 1], s[3 * i + 2]), 1.0, 1e-12);
        if (want >= 50) {
            EXPECT_GT(n, want * 3 / 4);
        }
    }
}

// Least squares of the potential by point charges under equality constraints, by LAPACK's
// generalised RQ route: rows of b are the constraints on the charges, d their targets.
std::vector<double> constrained_fit(const std::vector<double>& pts, const std::vector<double>& v,
                                    const std::vector<std::vector<double>>& brows, const std::vector<double>& d) {
    const int m = int(v.size()), n = INFOA.nat, p = int(brows.size());
    std::vector<double> a(size_t(m) * n), b(size_t(p) * n), c = v, dd = d, x(n), work(1);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            a[i + size_t(m) * j] = 1.0 / std::hypot(pts[3 * i] - INFOA.c[j + 1][0], pts[3 * i + 1] - INFOA.c[j + 1][1],
                                                    pts[3 * i + 2] - INFOA.c[j + 1][2]);
    for (int r = 0; r < p; ++r)
        for (int j = 0; j < n; ++j) b[r + size_t(p) * j] = brows[r][j];
    int lwork = -1, info = 0;
    dgglse_(&m, &n, &p, a.data(), &m, b.data(), &p, c.data(), dd.data(), x.data(), work.data(), &lwork, &info);
    lwork = int(work[0]);
    work.resize(lwork);
    dgglse_(&m, &n, &p, a.data(), &m, b.data(), &p, c.data(), dd.data(), x.data(), work.data(), &lwork, &info);
    EXPECT_EQ(info, 0);
    return x;
}

// A molecule of point nuclei (no basis needed for the fit itself).
void nuclei(const std::vector<std::array<double, 4>>& atoms, int charge) {
    INFOA.nat = int(atoms.size());
    INFOA.ich = charge;
    for (size_t i = 0; i < atoms.size(); ++i) {
        INFOA.zan[i + 1] = atoms[i][0];
        for (int q = 0; q < 3; ++q) INFOA.c[i + 1][q] = atoms[i][q + 1];
        RUNLAB.anam[i + 1] = Word8("A" + std::to_string(i + 1));
        RUNLAB.bnam[i + 1] = Word8("");
    }
}

// The points of the default set and a potential of made-up charges at them, slightly perturbed so
// that no fit is exact.
void points_and_potential(std::vector<double>& pts, std::vector<double>& v) {
    std::vector<double> all(3 * 10000), radii(INFOA.nat), sphere(3 * kSphereCapacity);
    PDCPAR.maxpdc = 10000;
    pdcpts(all.data(), radii.data(), sphere.data(), 10000);
    const int npt = PDCPAR.maxpdc;
    pts.assign(all.begin(), all.begin() + 3 * npt);
    v.assign(npt, 0.0);
    for (int i = 0; i < npt; ++i) {
        for (int j = 1; j <= INFOA.nat; ++j)
            v[i] += (0.3 - 0.2 * j) / std::hypot(pts[3 * i] - INFOA.c[j][0], pts[3 * i + 1] - INFOA.c[j][1],
                                                   pts[3 * i + 2] - INFOA.c[j][2]);
        v[i] += 1e-3 * std::sin(7.0 * i);
    }
}

TEST_F(EspTest, FittedChargesAreTheConstrainedLeastSquaresSolution) {
    struct Case {
        const char* name;
        std::vector<std::array<double, 4>> atoms;
        const char* constr;
        // Expected constraint rows: 0 charge, 1-3 dipole x y z, 4-9 quadrupole xx yy zz xy xz yz.
        std::vector<int> rows;
    };
    const std::vector<Case> cases = {
        {"water, charge only", {{8, 0.1, -0.2, 0.25}, {1, 1.2, 1.1, -0.6}, {1, -1.6, 0.0, -0.55}}, "CHARGE", {0}},
        // In the xy plane the z dipole is free.
        {"planar, dipole",
         {{6, 0, 0, 0}, {8, 2.28, 0, 0}, {1, -1.1, 1.75, 0}, {1, -1.1, -1.6, 0}},
         "DIPOLE",
         {0, 1, 2}},
        // On the z axis: x and y dipoles and the off-diagonal quadrupoles are free, xx is released, and
        // zz, which is -2 yy for every atom on the axis, is released too (keeping both is singular).
        {"linear on z, quadrupole",
         {{1, 0, 0, -3.15}, {6, 0, 0, -1.13}, {6, 0, 0, 1.13}, {1, 0, 0, 3.4}, {2, 0, 0, 6.0}},
         "QUPOLE",
         {0, 3, 5}},
        // In the plane x = 1.5 the x dipole repeats the charge: it is released.
        {"plane off the origin, dipole",
         {{6, 1.5, 0, 0}, {8, 1.5, 2.28, 0.1}, {1, 1.5, -1.1, 1.75}, {1, 1.5, -1.1, -1.6}},
         "DIPOLE",
         {0, 2, 3}},
        // A general molecule with every component: xx is released as the traceless set allows.
        {"general, quadrupole",
         {{8, 0.1, -0.2, 0.25}, {1, 1.2, 1.1, -0.6}, {1, -1.6, 0.0, -0.55}, {7, 2.5, -1.9, 1.4}, {1, -0.4, 2.6, 1.9},
          {6, -2.2, -2.1, 0.8}, {1, 0.9, 0.7, 2.8}, {1, -1.0, -1.2, -2.4}, {9, 3.1, 1.8, -1.7}},
         "QUPOLE",
         {0, 1, 2, 3, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PDCPAR = Pdcpar{};
        PDCPAR.vdwscl = 1.4;
        PDCPAR.constr = Word8(c.constr);
        ELPROP.iemom = 2;  // the moment step has left a quadrupole
        nuclei(c.atoms, 0);
        // Targets of the moment step, in Debye and Buckingham as it leaves them.
        XYZPRP.c = {0.0, 0.0, 0.2};
        XYZPRP.dm = {0.7, -1.3, 0.4};
        XYZPRP.qm = {0.9, -0.4, -0.5, 0.3, -0.2, 0.6};
        std::vector<double> pts, v;
        {
            test::Capture quiet;
            points_and_potential(pts, v);
        }
        const int n = INFOA.nat;
        std::vector<double> q(n);
        std::string out;
        {
            test::Capture cap;
            pdccal(pts.data(), v.data(), int(v.size()), q.data());
            out = cap.text();
        }
        std::vector<std::vector<double>> b;
        std::vector<double> d;
        const double dip[3] = {0.7 * 0.3934272470400501, -1.3 * 0.3934272470400501, 0.4 * 0.3934272470400501};
        for (int r : c.rows) {
            std::vector<double> row(n);
            for (int j = 0; j < n; ++j) {
                const double* a = INFOA.c[j + 1].data();
                const double dx = a[0], dy = a[1], dz = a[2] - 0.2;
                const double terms[10] = {1, a[0], a[1], a[2], dx * dx - (dy * dy + dz * dz) / 2,
                                          dy * dy - (dx * dx + dz * dz) / 2, dz * dz - (dx * dx + dy * dy) / 2,
                                          1.5 * dx * dy, 1.5 * dx * dz, 1.5 * dy * dz};
                row[j] = terms[r];
            }
            b.push_back(row);
            d.push_back(r == 0 ? 0.0 : r <= 3 ? dip[r - 1] : XYZPRP.qm[r - 4] * 0.7434701020933144);
        }
        const std::vector<double> ref = constrained_fit(pts, v, b, d);
        for (int j = 0; j < n; ++j) EXPECT_NEAR(q[j], ref[j], 1e-8) << "atom " << j + 1;
        // The constraints hold, and the print shows which were fixed.
        for (size_t r = 0; r < b.size(); ++r) {
            double s = 0;
            for (int j = 0; j < n; ++j) s += b[r][j] * q[j];
            EXPECT_NEAR(s, d[r], 1e-9) << "constraint " << c.rows[r];
        }
        EXPECT_NE(out.find("NET CHARGES:"), std::string::npos);
        int fixed = 0;
        for (size_t at = out.find("FIXED"); at != std::string::npos; at = out.find("FIXED", at + 1)) ++fixed;
        EXPECT_EQ(fixed, int(c.rows.size())) << out;
        // PDCPAR comes back as it went in.
        EXPECT_EQ(PDCPAR.dpole[0], 0.0);
        EXPECT_EQ(PDCPAR.center[0], 0.0);
    }
}

// Point sets around one lithium atom (radius 1.5 angstrom in the CHELPG table) off the origin.
TEST_F(EspTest, PointSetsAroundOneAtom) {
    const double bohr = 1.8897259877218677;
    nuclei({{3, 0.3, -0.2, 0.1}}, 1);
    std::vector<double> pts(3 * 10000), radii(1), sphere(3 * kSphereCapacity);
    auto make = [&](const char* kind) {
        PDCPAR.ptsel = Word8(kind);
        test::Capture cap;
        pdcpts(pts.data(), radii.data(), sphere.data(), 10000);
        return cap.text();
    };
    auto dist = [&](int i) {
        return std::hypot(pts[3 * i] - 0.3, pts[3 * i + 1] + 0.2, pts[3 * i + 2] - 0.1);
    };
    // Geodesic default: four whole 92-point layers at 1.4, 1.6, 1.8 and 2.0 radii (Gavezzotti has no
    // lithium: 1.8 angstrom, with the notice).
    PDCPAR = Pdcpar{};
    PDCPAR.vdwscl = 1.4;
    std::string out = make("GEODESIC");
    ASSERT_EQ(PDCPAR.maxpdc, 368);
    for (int i = 0; i < 368; ++i) EXPECT_NEAR(dist(i), (1.4 + 0.2 * (i / 92)) * 1.8 * bohr, 1e-9) << i;
    EXPECT_NE(out.find(" GAVEZZOTTI RADII USED FOR CHARGE FITTING"), std::string::npos) << out;
    EXPECT_NE(out.find("          THE VDW RADIUS OF ATOMIC NUMBER  3IS UNKNOWN AND HAS BEEN SET TO1.80 ANGSTROMS"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" {3,5+}NH,NK TEMPLATE USED, NH= 3 NK= 0"), std::string::npos) << out;
    EXPECT_NE(out.find(" NUMBER OF POINTS SELECTED FOR FITTING =   368"), std::string::npos) << out;
    // The dual set of (1,1).
    PDCPAR.nfreq = -11;
    out = make("GEODESIC");
    EXPECT_EQ(PDCPAR.maxpdc, 4 * 60);
    EXPECT_NE(out.find(" {5+,3}NH,NK TEMPLATE USED, NH= 1 NK= 1"), std::string::npos) << out;

    // CHELPG: 8 planes of 0.8 angstrom per axis over 6 angstrom, of which the 176 points between 1.5
    // and 3.0 angstrom are kept (counted by hand on the 8 x 8 x 8 lattice).
    PDCPAR = Pdcpar{};
    PDCPAR.vdwscl = 1.0;
    out = make("CHELPG");
    ASSERT_EQ(PDCPAR.maxpdc, 176);
    for (int i = 0; i < 176; ++i) {
        EXPECT_GE(dist(i), 1.5 * bohr - 1e-9);
        EXPECT_LE(dist(i), 3.0 * bohr + 1e-9);
    }
    EXPECT_NE(out.find(" BRENEMAN (CHELPG) RADII USED FOR CHARGE FITTING"), std::string::npos) << out;

    // Connolly: one sphere per layer whose count follows its area (Merz-Kollman 1.37 angstrom).
    std::vector<int> counts;
    for (double scale : {1.0, 2.0, 4.0}) {
        PDCPAR = Pdcpar{};
        PDCPAR.vdwscl = scale;
        PDCPAR.layer = 1;
        make("CONNOLLY");
        counts.push_back(PDCPAR.maxpdc);
        const double r = scale * 1.37 * bohr;
        EXPECT_LE(counts.back(), int(4 * 3.1415926535898 * r * r * PDCPAR.ptdens));
        for (int i = 0; i < PDCPAR.maxpdc; ++i) EXPECT_NEAR(dist(i), r, 1e-9);
    }
    EXPECT_NEAR(double(counts[2]) / counts[1], 4.0, 0.4);
    EXPECT_NEAR(double(counts[1]) / counts[0], 4.0, 0.8);
}

TEST_F(EspTest, BondsByCovalentRadiiAndTheirPunchLines) {
    // Water plus a far hydrogen and an ethylene-like carbon pair: bonds O-H, O-H, C-C, C-H.
    nuclei({{8, 0, 0, 0}, {1, 1.8, 0, 0}, {1, -0.45, 1.75, 0}, {1, 20, 0, 0}, {6, 0, 10, 0}, {6, 2.5, 10, 0},
            {1, -1.0, 11.7, 0}},
           0);
    int32_t count = -1;
    gtbond(nullptr, 0, count, -1);
    EXPECT_EQ(count, 4);
    std::vector<int32_t> pairs(2 * 4);
    gtbond(pairs.data(), 4, count, 0);
    EXPECT_EQ(pairs, (std::vector<int32_t>{2, 1, 3, 1, 6, 5, 7, 5}));
    test::Capture cap;
    gtbond(pairs.data(), 4, count, 6);
    EXPECT_EQ(cap.text(), "BONDATOMS    2   1     3   1     6   5     7   5\n");

    // A chain of nine hydrogens 1.1 bohr (0.58 angstrom, below 2 x 0.30) apart: eight bonds, six on the first line and a marked
    // continuation.
    std::vector<std::array<double, 4>> chain;
    for (int i = 0; i < 9; ++i) chain.push_back({1, 1.1 * i, 0, 0});
    nuclei(chain, 0);
    std::vector<int32_t> eight(16);
    gtbond(eight.data(), 8, count, 0);
    ASSERT_EQ(count, 8);
    test::Capture lines;
    gtbond(eight.data(), 8, count, 6);
    EXPECT_EQ(lines.text(),
              "BONDATOMS    2   1     3   2     4   3     5   4     6   5     7   6   >\n"
              "   8   7     9   8\n");
}

using EspDeathTest = EspTest;

TEST_F(EspDeathTest, RefusalsOfThePointSetsAndTheFit) {
    std::vector<double> pts(3 * 10000), radii(3), sphere(3 * kSphereCapacity);
    nuclei({{8, 0.1, -0.2, 0.25}, {1, 1.2, 1.1, -0.6}, {1, -1.6, 0.0, -0.55}}, 0);
    PDCPAR.vdwscl = 1.4;
    set_unit_stream(6, stderr);
    EXPECT_EXIT(pdcpts(pts.data(), radii.data(), sphere.data(), 100), ::testing::ExitedWithCode(911 & 255),
                " MAXIMUM NUMBER OF POINTS MUST BE LESS THAN    100");
    // A Connolly sphere larger than the unit-sphere buffer.
    PDCPAR.ptsel = Word8("CONNOLLY");
    PDCPAR.vdwscl = 40;
    EXPECT_EXIT(pdcpts(pts.data(), radii.data(), sphere.data(), 10000), ::testing::ExitedWithCode(911 & 255),
                "A CONNOLLY SPHERE OF .* POINTS EXCEEDS  2562");
    // One point for three charges: the fit is singular.
    PDCPAR = Pdcpar{};
    const std::vector<double> two = {5, 0, 0, 0, 5, 0};
    const std::vector<double> v = {0.1, 0.2};
    EXPECT_EXIT(pdccal(two.data(), v.data(), 1), ::testing::ExitedWithCode(911 & 255),
                "THE CHARGE FIT IS SINGULAR OR NEARLY SINGULAR");
    // A quadrupole constraint without a quadrupole of the moment step and without QPOLE is refused.
    PDCPAR.constr = Word8("QUPOLE");
    ELPROP.iemom = 1;
    EXPECT_EXIT(pdccal(two.data(), v.data(), 2), ::testing::ExitedWithCode(911 & 255),
                "CONSTR=QUPOLE NEEDS QPOLE IN \\$PDC OR IEMOM=2 OR MORE IN \\$ELMOM");
    // A diatomic along z: charge, z dipole, yy and zz are four constraints for two atoms.
    nuclei({{9, 0, 0, 0}, {1, 0, 0, 1.73}}, 0);
    ELPROP.iemom = 2;
    EXPECT_EXIT(pdccal(two.data(), v.data(), 2), ::testing::ExitedWithCode(911 & 255),
                "NUMBER OF CONSTRAINTS CANNOT EXCEED NUMBER OF ATOMS");
}

}  // namespace
}  // namespace korvid
