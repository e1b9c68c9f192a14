// The reaction-field Hamiltonian: charge and dipole matrices against the point-charge integrals
// (and their finite differences), the Gauss-Laguerre rules, and the volume-polarisation layers of
// a Gaussian density outside a sphere against the charge that lies there.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "dft/dft.h"
#include "input/tests/harness.h"
#include "integrals/tests/shell_fixture.h"
#include "solvation/pcm.h"
#include "solvation/svp.h"

namespace korvid {
namespace {

using testing_shells::build;

// Held through a pointer so that capturing can begin and end in different statements; it is null
// while nothing is being captured.
test::Capture* capture = nullptr;
// Must be paired with test_capture_end, which frees the object; a second begin would overwrite the
// only pointer to the first.
void test_capture_begin() { capture = new test::Capture(); }
std::string test_capture_end() {
    // The text is copied out before the capture object is destroyed.
    const std::string t = capture->text();
    delete capture;
    capture = nullptr;
    return t;
}

constexpr double kPi = 3.141592653589793;

// L, d and g shells on the first atom, s and f on the second: 4 + 6 + 15 + 1 + 10 = 36 functions,
// so the matrices below hold 36 * 37 / 2 = 666 packed elements.
int mixed_basis() {
    const int n = build({{6, 0.1, -0.2, 0.3}, {1, 1.2, 0.9, -0.8}},
                        {{1, 0, {3.7749, 0.8786, 0.2249}, {-0.1193, -0.1609, 1.1435}, {0.0690, 0.3164, 0.7443}},
                         {1, 3, {1.097, 0.318}, {0.6, 0.5}, {}},
                         {1, 5, {0.9}, {1.0}, {}},
                         {2, 1, {13.01, 1.962, 0.4446}, {0.0197, 0.138, 0.478}, {}},
                         {2, 4, {0.7}, {1.0}, {}}});
    // The matrix routines are given no basis size as an argument, so the shared records must
    // describe this basis before they are called.
    INFOA.num = n;
    for (int i = 1; i <= n; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
    return n;
}

class ReactionField : public ::testing::Test {
  protected:
    // The order matters: the directory must exist before its path is used, and the environment
    // variables must be set before openda and seqopn open the files they name.
    static void SetUpTestSuite() {
        dir = scratch_.emplace("korvid_svpham_").path();
        ::setenv("DICTNRY", (dir + "/dict").c_str(), 1);
        ::setenv("SVPWRK1", (dir + "/wrk1").c_str(), 1);
        int64_t words = 500000;
        setfm(words);
        openda(0);
        seqopn(26, "SVPWRK1", "UNKNOWN", false, "UNFORMATTED");
    }
    // The files are closed and deleted while the scratch directory object still exists.
    static void TearDownTestSuite() {
        seqclo(26, "DELETE");
        closda("DELETE");
        scratch_.reset();
    }
    void SetUp() override {
        OUTPUT = Output{};
        PAR = Par{};
        IOFILE.iw = 6;
    }
    static inline std::optional<testing_util::ScratchDir> scratch_;  // the suite's work files
    static std::string dir;
};
std::string ReactionField::dir;

const std::vector<double> kPts = {2.4, -1.7, 0.9, -3.0, 2.0, 2.5, 0.9, 0.3, 2.1, 4.0, 1.0, -2.0};
const std::vector<double> kQ = {0.7, -1.3, 0.25, 0.4};

TEST_F(ReactionField, ChargeAndDipoleMatrices) {
    const int n = mixed_basis();
    const size_t l2 = size_t(n) * (n + 1) / 2;
    // H starts at 0.5 rather than zero to tell adding from overwriting: svpefc must add to H but
    // replace V.
    std::vector<double> v(l2), h(l2, 0.5), ints(l2), ref(l2, 0.0);
    svpefc(4, kPts.data(), kQ.data(), v.data(), h.data());
    for (int c = 0; c < 4; ++c) {
        intmep(ints.data(), kPts[3 * c], kPts[3 * c + 1], kPts[3 * c + 2]);
        // The integrals are for a unit charge, and the electron's charge of -1 turns a surface
        // charge q into -q times the integral.
        for (size_t k = 0; k < l2; ++k) ref[k] -= kQ[c] * ints[k];
    }
    for (size_t k = 0; k < l2; ++k) {
        EXPECT_NEAR(v[k], ref[k], 1e-11 * std::max(1.0, std::fabs(ref[k]))) << k;
        EXPECT_EQ(h[k], 0.5 + v[k]);
    }
    // Dipoles: minus the strength times the derivative of the charge integrals along the direction.
    const std::vector<double> dirs = {0.6, 0.0, 0.8, 0.0, -1.0, 0.0, 0.48, 0.6, 0.64, -0.36, 0.48, 0.8};
    std::vector<double> vd(l2), hd(l2, 0.0), plus(l2), minus(l2);
    svpefd(4, kPts.data(), dirs.data(), kQ.data(), vd.data(), hd.data());
    std::fill(ref.begin(), ref.end(), 0.0);
    // The directions all have unit length (0.36 + 0.64 = 1 for the first), so the step is the true
    // displacement and the difference quotient needs no further scaling.
    const double step = 1e-4;
    for (int c = 0; c < 4; ++c) {
        const double* p = &kPts[3 * c];
        const double* e = &dirs[3 * c];
        intmep(plus.data(), p[0] + step * e[0], p[1] + step * e[1], p[2] + step * e[2]);
        intmep(minus.data(), p[0] - step * e[0], p[1] - step * e[1], p[2] - step * e[2]);
        for (size_t k = 0; k < l2; ++k) ref[k] -= kQ[c] * (plus[k] - minus[k]) / (2 * step);
    }
    for (size_t k = 0; k < l2; ++k) EXPECT_NEAR(vd[k], ref[k], 2e-7 * std::max(1.0, std::fabs(ref[k]))) << k;
    // Both kinds (IQP 2): H gains both, V keeps the dipole matrix; no layers, no change of QVOL.
    std::vector<double> hb(l2, 0.0), vb(l2);
    std::vector<double> nrm(dirs);
    // Distinct start values: qvol must come back unchanged, whereas the four energies must be
    // overwritten with zeros.
    double qvol = 3.5, eatmv = 9, eelcv = 9, evol1 = 9, evol = 9;
    const double cen[3] = {0, 0, 0};
    std::vector<double> wang(4, 1.0);
    // With a layer count of 0 the call is made without a density and without a work area, hence
    // the null pointer and the zero addresses.
    svpham(nullptr, 0, 0, 4, cen, kPts.data(), kQ.data(), nrm.data(), kQ.data(), 2, hb.data(), vb.data(), 1, 0,
           wang.data(), 78.39, qvol, eatmv, eelcv, evol1, evol);
    for (size_t k = 0; k < l2; ++k) {
        EXPECT_NEAR(hb[k], v[k] + vd[k], 1e-13);
        EXPECT_EQ(vb[k], vd[k]);
    }
    EXPECT_EQ(qvol, 3.5);
    EXPECT_EQ(eatmv + eelcv + evol1 + evol, 0.0);
}

TEST(GaussLaguerre, Rules) {
    double x[25], w[25];
    svpgl(1, x, w);
    EXPECT_NEAR(x[0], 1.0, 1e-15);
    // The weights carry the factor exp(x), so a rule integrates f itself and not exp(-x) f. The
    // one-point rule has node 1 and plain weight 1, which gives e = 2.71828.
    EXPECT_NEAR(w[0], 2.718281828459045, 1e-15);
    svpgl(2, x, w);
    EXPECT_NEAR(x[0], 0.585786437626905, 1e-15);
    EXPECT_NEAR(x[1], 3.414213562373095, 1e-15);
    EXPECT_NEAR(w[0], 1.533326033119416, 4e-13 * 1.6);
    EXPECT_NEAR(w[1], 4.450957335054592, 4e-13 * 4.5);
    svpgl(10, x, w);
    EXPECT_NEAR(x[0], 0.137793470540492, 1e-14);
    EXPECT_NEAR(x[9], 29.920697012273898, 4e-13 * 30);
    EXPECT_NEAR(w[0], 0.3540097386069968, 4e-13);
    EXPECT_NEAR(w[9], 9.784695840374713, 4e-13 * 10);
    svpgl(25, x, w);
    EXPECT_NEAR(x[0], 0.056704775452706, 1e-14);
    EXPECT_NEAR(x[24], 85.26015556249597, 4e-13 * 86);
    EXPECT_NEAR(w[0], 0.1455497378454643, 4e-13);
    EXPECT_NEAR(w[24], 14.03509529984159, 4e-13 * 15);
    for (int n = 1; n <= 25; ++n) {
        svpgl(n, x, w);
        double s0 = 0, s1 = 0;
        for (int k = 0; k < n; ++k) {
            // Multiplying by exp(-x) takes that factor out again. The integrals of exp(-x) and x
            // exp(-x) from 0 to infinity are both 1, and an n-point rule is exact up to degree 2n
            // - 1, so even n = 1 must reproduce them.
            s0 += w[k] * std::exp(-x[k]);
            s1 += w[k] * std::exp(-x[k]) * x[k];
            if (k > 0) {
                EXPECT_LT(x[k - 1], x[k]);
            }
        }
        EXPECT_NEAR(s0, 1.0, 3e-15) << n;
        EXPECT_NEAR(s1, 1.0, 3e-14) << n;
    }
    // Orders run from 1 to 25; for 0 and 26 the nodes must stay as they were.
    for (double& v : x) v = -7;
    svpgl(0, x, w);
    svpgl(26, x, w);
    for (double v : x) EXPECT_EQ(v, -7);
}

// A Gaussian density on a sphere centred on it: the layers hold (eps - 1)/eps of the electrons
// outside the sphere; the energies obey EELCV + EATMV = 2 EVOL; the stored layers read back.
TEST_F(ReactionField, VolumePolarisationOfAGaussian) {
    const double alpha = 0.45, dens = 2.0, eps = 78.39;
    // One normalised s function at the origin, so the density, H and V are single numbers.
    build({{1, 0, 0, 0}}, {{1, 1, {alpha}, {1.0}, {}}});
    INFOA.num = 1;
    IJPAIR.ia[1] = 0;
    const std::vector<double> d = {dens};
    const double r = 2.3;
    const int n = 110;
    std::vector<double> c(3 * n), w(n), nrm(3 * n), q(n, 0.0), p(n, 0.0);
    lebptw(c.data(), w.data(), n);
    for (int i = 0; i < n; ++i) {
        // The weights become solid angles that add up to 4 pi. They are not multiplied by r^2,
        // although the points are moved out to radius r.
        w[i] *= 4 * kPi;
        for (int k = 0; k < 3; ++k) {
            // The normal is copied before the point is scaled, while the coordinates still form a
            // unit vector.
            nrm[3 * i + k] = c[3 * i + k];
            c[3 * i + k] *= r;
        }
    }
    SVPPAR = Svppar{};
    SVPPAR.ncav = n;
    const double cen[3] = {0, 0, 0};
    // Squaring the function doubles its exponent, so the density is amp * exp(-a r^2) with a =
    // 0.9, and amp makes it integrate to dens.
    const double a = 2 * alpha, amp = dens * std::pow(2 * alpha / kPi, 1.5);
    // Closed form of the density integrated from r to infinity. At r = 0 it gives all 2 electrons;
    // at 2.3 about 0.046 remain outside.
    const double outside =
        4 * kPi * amp *
        (r * std::exp(-a * r * r) / (2 * a) + std::sqrt(kPi) / (4 * std::pow(a, 1.5)) * std::erfc(std::sqrt(a) * r));
    // The address is taken before getfm claims the words, so it points at the first of them. The
    // last address passed is inclusive: 7 words for each surface point.
    const int64_t iaddr = valfm() + 1;
    getfm(7 * n);
    std::vector<double> h(1, 0.0), v(1);
    double qvol = 0, eatmv, eelcv, evol1, evol;
    svpham(d.data(), iaddr, iaddr + 7 * n - 1, n, cen, c.data(), q.data(), nrm.data(), p.data(), 0, h.data(), v.data(),
           1, 25, w.data(), eps, qvol, eatmv, eelcv, evol1, evol);
    EXPECT_NEAR(qvol / ((eps - 1) / eps * outside), 1.0, 1e-4);
    EXPECT_NEAR(eelcv + eatmv, 2 * evol, 1e-14);
    EXPECT_LT(std::fabs(evol1), std::fabs(evol));
    EXPECT_LT(h[0], 0.0);  // positive layer charges lower an electron's energy
    const double h_built = h[0], evol_built = evol, qvol_built = qvol;
    // H is added to, so it must be cleared before the second call. Clearing qvol shows that the
    // call restores it from the stored layers.
    h[0] = 0;
    qvol = 0;
    // The flag after V is now 0 instead of 1: the layers written to SVPWRK1 by the previous call
    // are read back rather than built.
    svpham(d.data(), iaddr, iaddr + 7 * n - 1, n, cen, c.data(), q.data(), nrm.data(), p.data(), 0, h.data(), v.data(),
           0, 25, w.data(), eps, qvol, eatmv, eelcv, evol1, evol);
    EXPECT_EQ(qvol, qvol_built);
    EXPECT_NEAR(evol, evol_built, 1e-15);
    EXPECT_NEAR(h[0], h_built, 1e-15);
    // One layer: EVOL1 is EVOL.
    svpham(d.data(), iaddr, iaddr + 7 * n - 1, n, cen, c.data(), q.data(), nrm.data(), p.data(), 0, h.data(), v.data(),
           1, 1, w.data(), eps, qvol, eatmv, eelcv, evol1, evol);
    EXPECT_EQ(evol1, evol);
    // A surface point where the density vanishes has no decay rate: no charge, no NaN, a warning.
    std::vector<double> far = c;
    // Only the first point moves. At 60 bohr the density factor exp(-0.9 * 3600) underflows to
    // exactly zero, so a decay rate formed from it would divide by zero.
    for (int k = 0; k < 3; ++k) far[k] = 60.0 * nrm[k];
    {
        test_capture_begin();
        svpham(d.data(), iaddr, iaddr + 7 * n - 1, n, cen, far.data(), q.data(), nrm.data(), p.data(), 0, h.data(),
               v.data(), 1, 5, w.data(), eps, qvol, eatmv, eelcv, evol1, evol);
        const std::string text = test_capture_end();
        // A NaN in the charges of that one point would spread into all three sums, so these checks
        // cover every layer.
        EXPECT_TRUE(std::isfinite(qvol) && std::isfinite(evol) && std::isfinite(h[0]));
        EXPECT_NE(text.find(" WARNING:     1 SURFACE POINTS WITH NO OUTWARD DECAY"), std::string::npos) << text;
    }
    // The area ends one word early, 769 words instead of 770, and the message must report exactly
    // that 1. Unit 6 goes to stderr because the exit test matches its pattern there.
    auto too_small = [&]() {
        set_unit_stream(6, stderr);
        svpham(d.data(), iaddr, iaddr + 7 * n - 2, n, cen, c.data(), q.data(), nrm.data(), p.data(), 0, h.data(),
               v.data(), 1, 2, w.data(), eps, qvol, eatmv, eelcv, evol1, evol);
    };
    // The process status keeps only the low eight bits, so code 911 is seen as 143. The call runs
    // in a child process, which leaves the pool and files of this one open.
    EXPECT_EXIT(too_small(), ::testing::ExitedWithCode(911 & 255),
                "NOT ENOUGH MEMORY FOR VOL POL CHARGES. STOP\n ADDITIONAL WORDS NEEDED = +1\n");
    retfm(7 * n);
}

}  // namespace
}  // namespace korvid
