// The surface-charge matrices: the normal-derivative kernel on a sphere against its closed form,
// every in-core form against the out-of-core records, the identities T = S W F and
// D = M W G = G W M, the IOPPRD treatments, the eps = 1 limits and a single point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/files.h"
#include "core/tests/scratch_dir.h"
#include "dft/dft.h"
#include "solvation/svp.h"

namespace korvid {
namespace {

constexpr double kPi = 3.141592653589793;
using Mat = std::vector<double>;

// An ellipsoid-like closed surface: Lebedev rays scaled per axis, normals from the gradient of
// x^2/a^2 + y^2/b^2 + z^2/c^2, weights roughly the element areas.
struct Points {
    int n;
    std::vector<double> c, w, nrm, fgam;
    Points(int npts, double ax, double by, double cz) : n(npts), c(3 * n), w(n), nrm(3 * n), fgam(n, 1.104) {
        lebptw(c.data(), w.data(), n);
        const double s[3] = {ax, by, cz};
        for (int i = 0; i < n; ++i) {
            double g2 = 0;
            for (int k = 0; k < 3; ++k) {
                nrm[3 * i + k] = c[3 * i + k] / s[k];
                c[3 * i + k] *= s[k];
                g2 += nrm[3 * i + k] * nrm[3 * i + k];
            }
            for (int k = 0; k < 3; ++k) nrm[3 * i + k] /= std::sqrt(g2);
            w[i] *= 4 * kPi * std::pow(ax * by * cz, 2.0 / 3.0);
        }
    }
};

double el(const Mat& a, int n, int i, int k) { return a[size_t(k) * n + i]; }

Mat product(const Mat& a, const Mat& b, int n) {
    Mat c(size_t(n) * n, 0.0);
    for (int k = 0; k < n; ++k)
        for (int l = 0; l < n; ++l)
            for (int i = 0; i < n; ++i) c[size_t(k) * n + i] += a[size_t(l) * n + i] * b[size_t(k) * n + l];
    return c;
}

Mat scale_rows(const Mat& a, const std::vector<double>& w, int n) {
    Mat c = a;
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i) c[size_t(k) * n + i] *= w[i];
    return c;
}

class SurfaceMatrices : public ::testing::Test {
  protected:
    static inline std::optional<testing_util::ScratchDir> scratch_;  // the suite's work files
    static void SetUpTestSuite() {
        // The test runner starts every case as a process of its own, side by side: each keeps
        // its work files apart.
        const std::string dir = scratch_.emplace("svpmat").path() + "/svpmat";
        setenv("SVPWRK1", (dir + "-svpwrk1").c_str(), 1);
        setenv("SVPWRK2", (dir + "-svpwrk2").c_str(), 1);
        seqopn(26, "SVPWRK1", "UNKNOWN", false, "UNFORMATTED");
        seqopn(27, "SVPWRK2", "UNKNOWN", false, "UNFORMATTED");
    }
    static void TearDownTestSuite() {
        seqclo(26, "DELETE");
        seqclo(27, "DELETE");
        scratch_.reset();
    }
    // Checks the records of both work files against the in-core matrix a.
    static void expect_records(const Mat& a, int n, bool columns, double tol) {
        std::vector<double> rec(n);
        for (int i = 0; i < n; ++i) {
            int64_t len = n;
            sqread(26, rec.data(), len);
            ASSERT_EQ(len, n);
            for (int k = 0; k < n; ++k) ASSERT_NEAR(rec[k], el(a, n, i, k), tol) << "row " << i << " " << k;
        }
        seqrew(26);
        if (!columns) return;
        for (int i = 0; i < n; ++i) {
            int64_t len = n;
            sqread(27, rec.data(), len);
            ASSERT_EQ(len, n);
            for (int k = 0; k < n; ++k) ASSERT_NEAR(rec[k], el(a, n, k, i), tol) << "column " << i << " " << k;
        }
        seqrew(27);
    }
};

// On a sphere of radius R, K(j,i) = -1/(2 R r_ij): M carries it off the diagonal.
TEST_F(SurfaceMatrices, KernelOnASphere) {
    const double r = 2.7;
    Points p(50, r, r, r);
    const int n = p.n;
    Mat m(size_t(n) * n);
    svpmi(n, p.c.data(), p.w.data(), p.nrm.data(), m.data());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (i == j) continue;
            double d2 = 0;
            for (int k = 0; k < 3; ++k) d2 += std::pow(p.c[3 * i + k] - p.c[3 * j + k], 2);
            // M(i,j) = -K(j,i) / 2 pi.
            EXPECT_NEAR(el(m, n, i, j), 1.0 / (2 * r * std::sqrt(d2)) / (2 * kPi), 1e-13);
        }
}

// All forms of every matrix agree; the two-stage identities hold.
TEST_F(SurfaceMatrices, FormsAgreeAndFactorise) {
    Points p(26, 2.1, 2.6, 3.0);
    const int n = p.n;
    const size_t nn = size_t(n) * n;
    std::vector<double> v(n), y(n), z(n), b1(n), b2(n);
    for (double eps : {78.39, 2.0, 1.0}) {
        SCOPED_TRACE(eps);
        Mat s(nn), f(nn), g(nn), m(nn), d1(nn), d2(nn), scratch(nn);
        svpsi(n, p.c.data(), p.w.data(), p.fgam.data(), s.data());
        svpso(n, p.c.data(), p.w.data(), p.fgam.data(), b1.data());
        expect_records(s, n, false, 0.0);
        svpfi(eps, n, p.c.data(), p.w.data(), p.nrm.data(), f.data());
        svpfo(eps, n, p.c.data(), p.w.data(), p.nrm.data(), b1.data(), b2.data());
        expect_records(f, n, true, 1e-14);
        svpgi(eps, n, p.c.data(), p.w.data(), p.nrm.data(), g.data());
        svpgo(eps, n, p.c.data(), p.w.data(), p.nrm.data(), b1.data(), b2.data());
        expect_records(g, n, true, 1e-14);
        svpmi(n, p.c.data(), p.w.data(), p.nrm.data(), m.data());
        svpmo(n, p.c.data(), p.w.data(), p.nrm.data(), b1.data(), b2.data());
        expect_records(m, n, true, 1e-14);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < n; ++k) EXPECT_EQ(el(g, n, i, k), el(f, n, k, i));
        svpdii(eps, n, p.c.data(), p.w.data(), p.nrm.data(), d1.data(), scratch.data(), v.data());
        svpdio(eps, n, p.c.data(), p.w.data(), p.nrm.data(), d2.data(), y.data(), z.data());
        for (size_t k = 0; k < nn; ++k) EXPECT_NEAR(d1[k], d2[k], 1e-12 * std::max(1.0, std::fabs(d1[k])));
        svpdoo(eps, n, p.c.data(), p.w.data(), p.nrm.data(), b1.data(), b2.data(), y.data(), z.data());
        expect_records(d1, n, true, 1e-11);
        // D = M W G = G W M.
        const Mat mwg = product(m, scale_rows(g, p.w, n), n), gwm = product(g, scale_rows(m, p.w, n), n);
        for (size_t k = 0; k < nn; ++k) {
            EXPECT_NEAR(d1[k], mwg[k], 1e-11 * std::max(1.0, std::fabs(d1[k])));
            EXPECT_NEAR(d1[k], gwm[k], 1e-11 * std::max(1.0, std::fabs(d1[k])));
        }
        // T0 = S W F (IOPPRD 1) and its treatments; all three forms of each.
        const Mat t0 = product(s, scale_rows(f, p.w, n), n);
        for (int iopprd : {0, 1, 2, 3}) {
            SCOPED_TRACE(iopprd);
            Mat ref(nn);
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < n; ++k) {
                    const double tik = el(t0, n, i, k), tki = el(t0, n, k, i);
                    double e = tik;
                    if (iopprd == 0) e = 0.5 * (tik + tki);
                    if (iopprd == 2) e = tki;
                    // IOPPRD 3 from its closed form, which stays finite at eps = 1.
                    if (iopprd == 3 && i != k) {
                        const double sik = el(s, n, i, k);
                        const double gg = (eps - 1) / (eps + 1) / (2 * kPi);
                        const double swk_ik = eps == 1 ? 0 : (sik - tik) / gg, swk_ki = eps == 1 ? 0 : (sik - tki) / gg;
                        e = eps == 1 ? std::nan("") : sik + (swk_ik - eps * swk_ki) / (2 * kPi * (eps + 1));
                    }
                    ref[size_t(k) * n + i] = e;
                }
            Mat ta(nn), tb(nn);
            svptii(eps, n, iopprd, p.c.data(), p.w.data(), p.nrm.data(), p.fgam.data(), ta.data(), scratch.data(),
                   v.data());
            svptio(eps, n, iopprd, p.c.data(), p.w.data(), p.nrm.data(), p.fgam.data(), tb.data(), v.data());
            for (size_t k = 0; k < nn; ++k) {
                ASSERT_TRUE(std::isfinite(ta[k])) << k;
                EXPECT_NEAR(ta[k], tb[k], 1e-11 * std::max(1.0, std::fabs(ta[k])));
                if (!std::isnan(ref[k])) {
                    EXPECT_NEAR(ta[k], ref[k], 1e-10 * std::max(1.0, std::fabs(ta[k])));
                }
            }
            // The panel products: panels of 8 (the last one short), 12 and one panel of all columns.
            for (int64_t nv : {int64_t(2 * 8 * n + 5), int64_t(2 * 12 * n), int64_t(4 * nn)}) {
                SCOPED_TRACE(nv);
                std::vector<double> buf(nv, std::nan(""));
                Mat tc(nn);
                svptio(eps, n, iopprd, p.c.data(), p.w.data(), p.nrm.data(), p.fgam.data(), tc.data(), buf.data(), nv);
                for (size_t k = 0; k < nn; ++k) EXPECT_NEAR(ta[k], tc[k], 1e-11 * std::max(1.0, std::fabs(ta[k])));
                std::fill(buf.begin(), buf.end(), std::nan(""));
                Mat td(nn), sd(nn);
                svptii(eps, n, iopprd, p.c.data(), p.w.data(), p.nrm.data(), p.fgam.data(), td.data(), sd.data(),
                       buf.data(), nv);
                for (size_t k = 0; k < nn; ++k) {
                    EXPECT_NEAR(ta[k], td[k], 1e-11 * std::max(1.0, std::fabs(ta[k])));
                    EXPECT_EQ(sd[k], s[k]);
                }
            }
            svptoo(eps, n, iopprd, p.c.data(), p.w.data(), p.nrm.data(), p.fgam.data(), b1.data(), b2.data(), y.data(),
                   z.data());
            expect_records(ta, n, iopprd >= 1, 1e-10);
        }
        if (eps == 1.0) {
            // No polarisation: T = S, F = G = W^-1, D = M.
            Mat t(nn);
            svptii(eps, n, 1, p.c.data(), p.w.data(), p.nrm.data(), p.fgam.data(), t.data(), scratch.data(), v.data());
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < n; ++k) {
                    EXPECT_NEAR(el(t, n, i, k), el(s, n, i, k), 1e-13);
                    EXPECT_EQ(el(f, n, i, k), i == k ? 1.0 / p.w[i] : 0.0);
                    EXPECT_NEAR(el(d1, n, i, k), el(m, n, i, k), 1e-13);
                }
        }
    }
}

TEST_F(SurfaceMatrices, SinglePoint) {
    const double c[3] = {0.3, 0.1, -0.2}, nrm[3] = {0, 0, 1}, w = 2.5, fg = 1.104, eps = 78.39;
    double s, t, m, v;
    svpsi(1, c, &w, &fg, &s);
    EXPECT_NEAR(s, fg * std::sqrt(4 * kPi / w), 1e-15);
    svpmi(1, c, &w, nrm, &m);
    EXPECT_NEAR(m, 1.0 / w + 1.0 / w, 1e-15);  // K(1,1) = -2 pi / w
    const double g = (eps - 1) / (eps + 1) / (2 * kPi);
    for (int iopprd : {0, 1, 2, 3}) {
        svptio(eps, 1, iopprd, c, &w, nrm, &fg, &t, &v);
        EXPECT_NEAR(t, s * (1 + g * 2 * kPi), 1e-13) << iopprd;
    }
}

}  // namespace
}  // namespace korvid
