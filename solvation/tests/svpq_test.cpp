// The surface-charge drivers: the Born limit of a charge in a sphere for each method, COSMO's
// (eps - 1)/eps scaling, the three memory layouts and both stage strategies giving the same
// solution, the memory fallbacks and stop, and eps = 1.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "dft/dft.h"
#include "input/molecule.h"
#include "input/tests/harness.h"
#include "solvation/svp.h"

namespace korvid {
namespace {

constexpr double kPi = 3.141592653589793;

// Points on a surface x^2/a^2 + y^2/b^2 + z^2/c^2 = 1 (a sphere when equal) with the potential and
// normal field of point charges inside.
struct Cavity {
    int n;
    std::vector<double> c, w, nrm, fgam, elp, elf;
    Cavity(int npts, double a, double b, double cz, const std::vector<std::array<double, 4>>& charges)
        : n(npts), c(3 * n), w(n), nrm(3 * n), fgam(n, 1.104), elp(n, 0.0), elf(n, 0.0) {
        lebptw(c.data(), w.data(), n);
        const double s[3] = {a, b, cz};
        for (int i = 0; i < n; ++i) {
            double g2 = 0;
            for (int k = 0; k < 3; ++k) {
                nrm[3 * i + k] = c[3 * i + k] / s[k];
                c[3 * i + k] *= s[k];
                g2 += nrm[3 * i + k] * nrm[3 * i + k];
            }
            for (int k = 0; k < 3; ++k) nrm[3 * i + k] /= std::sqrt(g2);
            w[i] *= 4 * kPi * std::pow(a * b * cz, 2.0 / 3.0);
            for (const auto& q : charges) {
                double d[3], r2 = 0;
                for (int k = 0; k < 3; ++k) {
                    d[k] = c[3 * i + k] - q[k];
                    r2 += d[k] * d[k];
                }
                const double r = std::sqrt(r2);
                elp[i] += q[3] / r;
                elf[i] += q[3] * (d[0] * nrm[3 * i] + d[1] * nrm[3 * i + 1] + d[2] * nrm[3 * i + 2]) / (r2 * r);
            }
        }
    }
};

enum Method { Q0, Q1, Q2, Q3, P0, P1, P2, P3 };

struct Opts {
    int32_t lineq = 1, nstage = 1, iopprd = 0, irenrm = 0;
    double eps = 78.39;
    int64_t words = 0;  // 0: plenty
};

class SurfaceDrivers : public ::testing::Test {
  protected:
    static inline std::optional<testing_util::ScratchDir> scratch_;  // the suite's work files
    static void SetUpTestSuite() {
        int64_t words = 3000000;
        setfm(words);
        // The test runner starts every case as a process of its own, side by side: each keeps
        // its work files apart.
        const std::string dir = scratch_.emplace("svpq").path() + "/svpq";
        setenv("SVPWRK1", (dir + "-qwrk1").c_str(), 1);
        setenv("SVPWRK2", (dir + "-qwrk2").c_str(), 1);
        seqopn(26, "SVPWRK1", "UNKNOWN", false, "UNFORMATTED");
        seqopn(27, "SVPWRK2", "UNKNOWN", false, "UNFORMATTED");
    }
    static void TearDownTestSuite() {
        seqclo(26, "DELETE");
        seqclo(27, "DELETE");
        scratch_.reset();
    }
    void SetUp() override {
        PAR = Par{};
        IOFILE.iw = 6;
    }
    std::vector<double> solve(Method m, const Cavity& cv, Opts& r) {
        std::vector<double> q(cv.n, 0.0);
        const int64_t n = cv.n, words = r.words > 0 ? r.words : 2 * n * n + 8 * n;
        int64_t iaddr = valfm() + 1;
        const int64_t ilast = iaddr + words - 1;
        getfm(words);
        const double *c = cv.c.data(), *w = cv.w.data(), *nr = cv.nrm.data(), *fg = cv.fgam.data();
        switch (m) {
            case Q0:
                svpq0(iaddr, ilast, r.eps, cv.n, r.iopprd, c, w, nr, r.nstage, fg, r.lineq, 1e-12, cv.elp.data(),
                      q.data());
                break;
            case Q1:
                svpq1(iaddr, ilast, r.eps, cv.n, c, w, fg, r.lineq, 1e-12, cv.elp.data(), q.data());
                break;
            case Q2:
                svpq2(iaddr, ilast, r.eps, cv.n, c, w, nr, r.irenrm, fg, r.lineq, 1e-12, cv.elf.data(), q.data());
                break;
            case Q3:
                svpq3(iaddr, ilast, r.eps, cv.n, r.iopprd, c, w, nr, r.nstage, fg, r.lineq, 1e-12, cv.elp.data(),
                      cv.elf.data(), q.data());
                break;
            case P0:
                svpp0(iaddr, ilast, r.eps, cv.n, c, w, nr, r.lineq, 1e-12, cv.elp.data(), q.data());
                break;
            case P1:
                svpp1(iaddr, ilast, r.eps, cv.n, c, w, nr, r.lineq, 1e-12, cv.elp.data(), q.data());
                break;
            case P2:
                svpp2(iaddr, ilast, r.eps, cv.n, r.iopprd, c, w, nr, r.nstage, fg, r.lineq, 1e-12, cv.elf.data(),
                      q.data());
                break;
            case P3:
                svpp3(iaddr, ilast, r.eps, cv.n, r.iopprd, c, w, nr, r.nstage, fg, r.lineq, 1e-12, cv.elp.data(),
                      cv.elf.data(), q.data());
                break;
        }
        retfm(words);
        return q;
    }
};

double half_qv(const std::vector<double>& q, const Cavity& cv) {
    double e = 0;
    for (int i = 0; i < cv.n; ++i) e += 0.5 * q[i] * cv.elp[i];
    return e;
}

// The first calls of SVPP3 and SVPP1 in this program are made here, where their messages show.
// NSTAGE 0 picks two stages for IOPPRD 1 and 2 (saying so once), one stage otherwise; too little
// memory for the matrix switches LINEQ to 2 for good; too little for the vectors stops.
TEST_F(SurfaceDrivers, AutomaticChoicesAndMemory) {
    const Cavity cv(50, 2.6, 3.1, 3.6, {{0.3, -0.2, 0.4, 0.8}});
    const int64_t n = cv.n;
    test::Capture out;
    Opts r;
    r.nstage = 0;
    r.iopprd = 2;
    solve(P3, cv, r);
    EXPECT_EQ(r.nstage, 2);
    EXPECT_EQ(out.text(), " USE NSTAGE=2 STRATEGY IN SVPP3\n");
    r.nstage = 0;
    solve(P3, cv, r);
    EXPECT_EQ(r.nstage, 2);
    r.nstage = 0;
    r.iopprd = 3;
    solve(P3, cv, r);
    EXPECT_EQ(r.nstage, 1);
    EXPECT_EQ(out.text(), " USE NSTAGE=2 STRATEGY IN SVPP3\n");
    Opts small;
    small.words = 7 * n;
    solve(P1, cv, small);
    EXPECT_EQ(small.lineq, 2);
    EXPECT_NE(out.text().find(" HINT: SVPP1 EFFICIENCY WOULD IMPROVE BY PROVIDING"), std::string::npos);
    EXPECT_NE(out.text().find(" FORCE OUT OF CORE SOLUTION WITH LINEQ=2"), std::string::npos);
    const size_t length = out.text().size();
    Opts again;
    again.words = 7 * n;
    again.lineq = small.lineq;
    solve(P1, cv, again);
    EXPECT_EQ(again.lineq, 2);
    EXPECT_EQ(out.text().size(), length);
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            Opts tiny;
            tiny.words = 8 * n - 1;
            solve(Q0, cv, tiny);
        },
        ::testing::ExitedWithCode(911 & 255),
        "NOT ENOUGH MEMORY TO DO SVP CALCULATION.\n ADDITIONAL WORDS NEEDED = +1\n");
}

// A charge at the centre of a sphere: the reaction-field energy approaches Born's
// -(1 - 1/eps) q^2 / (2R); SPE with renormalisation meets it exactly.
TEST_F(SurfaceDrivers, BornLimit) {
    const double r = 2.5 * 1.8897259877218677, qc = 1.0, eps = 78.39;
    const double born = -(1 - 1 / eps) * qc * qc / (2 * r);
    INFOA.ich = 1;
    for (int npts : {110, 590}) {
        SCOPED_TRACE(npts);
        const Cavity cv(npts, r, r, r, {{0, 0, 0, qc}});
        for (Method m : {Q0, Q3}) {
            Opts run;
            run.iopprd = 1;
            EXPECT_NEAR(half_qv(solve(m, cv, run), cv) / born, 1.0, 0.01) << m;
        }
        Opts spe;
        spe.irenrm = 1;
        const std::vector<double> q = solve(Q2, cv, spe);
        double sum = 0;
        for (double v : q) sum += v;
        EXPECT_NEAR(sum, -(eps - 1) / eps, 1e-12);
        EXPECT_NEAR(half_qv(q, cv), born, 1e-12);
        // COSMO scales with (eps - 1)/eps.
        Opts a, b;
        b.eps = 2.0;
        const double ea = half_qv(solve(Q1, cv, a), cv), eb = half_qv(solve(Q1, cv, b), cv);
        EXPECT_NEAR(ea / eb, ((eps - 1) / eps) / ((2.0 - 1) / 2.0), 1e-10);
    }
}

// The two layouts in core, out of core, LU and both stage strategies agree.
TEST_F(SurfaceDrivers, LayoutsAndStagesAgree) {
    const Cavity cv(110, 2.6, 3.1, 3.6, {{0.3, -0.2, 0.4, 0.8}, {-0.5, 0.6, -0.9, -0.5}});
    const int64_t n = cv.n;
    for (Method m : {Q0, Q1, Q2, Q3, P0, P1, P2, P3}) {
        SCOPED_TRACE(m);
        const bool two_stage = m == Q0 || m == Q3 || m == P2 || m == P3;
        for (int iopprd : two_stage ? std::vector<int>{0, 1, 2, 3} : std::vector<int>{0}) {
            SCOPED_TRACE(iopprd);
            Opts lu;
            lu.lineq = 0;
            lu.iopprd = iopprd;
            const std::vector<double> ref = solve(m, cv, lu);
            double scale = 0;
            for (double v : ref) scale = std::max(scale, std::fabs(v));
            ASSERT_GT(scale, 0);
            std::vector<Opts> runs;
            for (int64_t words : {int64_t(0), n * n + 7 * n, 8 * n}) {
                Opts r;
                r.iopprd = iopprd;
                r.words = words;
                // Out of core the matrix is on the files: LINEQ 2, as the first call leaves it.
                if (words == 8 * n) r.lineq = 2;
                runs.push_back(r);
            }
            if (two_stage && (iopprd == 1 || iopprd == 2)) {
                for (int lineq : {0, 1}) {
                    Opts r;
                    r.iopprd = iopprd;
                    r.nstage = 2;
                    r.lineq = lineq;
                    runs.push_back(r);
                }
            }
            for (Opts& r : runs) {
                const std::vector<double> q = solve(m, cv, r);
                for (int i = 0; i < cv.n; ++i) EXPECT_NEAR(q[i], ref[i], 1e-8 * scale) << r.words << " " << r.nstage;
            }
        }
    }
}

// No dielectric: no polarisation for every method whose right-hand side carries eps - 1.
TEST_F(SurfaceDrivers, NoDielectricNoCharges) {
    const Cavity cv(50, 2.6, 3.1, 3.6, {{0.3, -0.2, 0.4, 0.8}});
    for (Method m : {Q0, Q1, Q2, P0, P1, P2}) {
        Opts r;
        r.eps = 1.0;
        for (double v : solve(m, cv, r)) EXPECT_EQ(v, 0.0) << m;
    }
}

}  // namespace
}  // namespace korvid
