// Potential and normal field of the solute on surface points: the electronic potential against
// the continuum code's point-charge integrals (checked against libint2 there), the field against
// finite differences of the potential, an L shell against separate s and p shells, the nucleus
// warning and the memory check.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "input/tests/harness.h"
#include "integrals/tests/shell_fixture.h"
#include "solvation/pcm.h"
#include "solvation/svp.h"

namespace korvid {
namespace {

using testing_shells::build;
using testing_shells::spdfg_basis;

void set_ia(int n) {
    for (int i = 1; i <= n; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
}

std::vector<double> random_density(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> d(size_t(n) * (n + 1) / 2);
    for (double& e : d) e = u(gen);
    return d;
}

// Points near and far, none on a nucleus (bohr).
const std::vector<double> kPoints = {2.4, -1.7, 0.9, -6.0, 4.0,  7.5, 0.35, 0.2,  -0.05,
                                     0.9, 0.3,  2.1, -2.2, -0.4, 1.8, 12.0, -9.0, 3.0};

class SurfaceField : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        int64_t words = 200000;
        setfm(words);
    }
    void SetUp() override {
        OUTPUT = Output{};
        PAR = Par{};
        IOFILE.iw = 6;
        n = spdfg_basis();
        set_ia(n);
        d = random_density(n, 11);
    }
    int n = 0;
    std::vector<double> d;
};

TEST_F(SurfaceField, ElectronicPotentialIsTheTraceOfThePointIntegrals) {
    const int np = int(kPoints.size() / 3);
    std::vector<double> v(np), ints(d.size());
    svp_elpotc(np, kPoints.data(), v.data(), d.data());
    for (int k = 0; k < np; ++k) {
        intmep(ints.data(), kPoints[3 * k], kPoints[3 * k + 1], kPoints[3 * k + 2]);
        const double ref = tracep(d.data(), ints.data(), n);
        EXPECT_NEAR(v[k], ref, 1e-10 * std::max(1.0, std::fabs(ref))) << k;
    }
}

// The electronic field is the gradient of the electronic potential with respect to the point;
// the total normal field is minus the normal derivative of the total potential.
TEST_F(SurfaceField, FieldIsTheGradientOfThePotential) {
    const int np = int(kPoints.size() / 3);
    std::vector<double> f(3 * np), normals(3 * np);
    svp_elfldc(np, kPoints.data(), f.data(), d.data());
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1, 1);
    for (double& x : normals) x = u(gen);
    const double h = 1e-4;
    for (int k = 0; k < np; ++k) {
        for (int a = 0; a < 3; ++a) {
            double p[3] = {kPoints[3 * k], kPoints[3 * k + 1], kPoints[3 * k + 2]}, m[3] = {p[0], p[1], p[2]};
            p[a] += h;
            m[a] -= h;
            double vp, vm;
            svp_elpotc(1, p, &vp, d.data());
            svp_elpotc(1, m, &vm, d.data());
            const double fd = (vp - vm) / (2 * h);
            EXPECT_NEAR(f[3 * k + a], fd, 2e-7 * std::max(1.0, std::fabs(fd))) << k << " " << a;
        }
    }
    std::vector<double> elp(np), elf(np), work(3 * np);
    svpelf(d.data(), np, kPoints.data(), normals.data(), elf.data(), work.data());
    for (int k = 0; k < np; ++k) {
        double p[3], m[3], vp, vm;
        for (int a = 0; a < 3; ++a) {
            p[a] = kPoints[3 * k + a] + h * normals[3 * k + a];
            m[a] = kPoints[3 * k + a] - h * normals[3 * k + a];
        }
        svpelp(d.data(), 1, p, &vp);
        svpelp(d.data(), 1, m, &vm);
        const double fd = -(vp - vm) / (2 * h);
        EXPECT_NEAR(elf[k], fd, 2e-7 * std::max(1.0, std::fabs(fd))) << k;
    }
}

// An L shell gives what the same exponents and coefficients give as separate s and p shells.
TEST_F(SurfaceField, LShellEqualsSeparateShells) {
    const std::vector<testing_shells::Atom> atoms = {{8, 0.0, 0.1, -0.2}, {1, 1.4, 1.0, 0.3}};
    const std::vector<double> ex = {5.03, 1.17, 0.38}, cs = {-0.1, 0.4, 0.7}, cp = {0.15, 0.55, 0.45};
    const int nl = build(atoms, {{1, 0, ex, cs, cp}, {2, 1, {0.8}, {1.0}, {}}});
    set_ia(nl);
    const std::vector<double> dl = random_density(nl, 3);
    const int np = int(kPoints.size() / 3);
    std::vector<double> vl(np), fl(3 * np), vs(np), fs(3 * np);
    svp_elpotc(np, kPoints.data(), vl.data(), dl.data());
    svp_elfldc(np, kPoints.data(), fl.data(), dl.data());
    const int ns = build(atoms, {{1, 1, ex, cs, {}}, {1, 2, ex, cp, {}}, {2, 1, {0.8}, {1.0}, {}}});
    ASSERT_EQ(ns, nl);
    svp_elpotc(np, kPoints.data(), vs.data(), dl.data());
    svp_elfldc(np, kPoints.data(), fs.data(), dl.data());
    for (int k = 0; k < np; ++k) EXPECT_NEAR(vl[k], vs[k], 1e-12 * std::max(1.0, std::fabs(vs[k])));
    for (int k = 0; k < 3 * np; ++k) EXPECT_NEAR(fl[k], fs[k], 1e-12 * std::max(1.0, std::fabs(fs[k])));
}

// A point 0.0005 bohr from a nucleus: one warning, the other nuclei and the electrons still count.
TEST_F(SurfaceField, NucleusAtThePointIsLeftOutOfTheField) {
    const double pt[3] = {1.9005, 0.7, -1.1}, nrm[3] = {0.6, 0.0, 0.8};
    double elf = 0, work[3];
    test::Capture out;
    svpelf(d.data(), 1, pt, nrm, &elf, work);
    EXPECT_EQ(out.text(),
              " --- WARNING - ELECTRIC FIELD AT    1.90050   0.70000  -1.10000 . CONTRIBUTION FROM  -IAT-"
              "    2 IGNORED\n");
    double s = 0;
    for (int a : {1, 3}) {
        double x[3], r2 = 0;
        for (int k = 0; k < 3; ++k) {
            x[k] = pt[k] - INFOA.c[a][k];
            r2 += x[k] * x[k];
        }
        s += INFOA.zan[a] * (x[0] * nrm[0] + x[1] * nrm[1] + x[2] * nrm[2]) / (r2 * std::sqrt(r2));
    }
    svp_elfldc(1, pt, work, d.data());
    EXPECT_NEAR(elf, s + work[0] * nrm[0] + work[1] * nrm[1] + work[2] * nrm[2], 1e-12);
}

// The entry checks the field work area only when the field is asked for.
TEST_F(SurfaceField, FieldWorkAreaMustFit) {
    const int np = 6;
    std::vector<double> normals(3 * np, 0.0), elp(np), elf(np), ref(np);
    for (int k = 0; k < np; ++k) normals[3 * k + 2] = 1.0;
    const int64_t iaddr = valfm() + 1;
    getfm(3 * np);
    svpepf(d.data(), iaddr, iaddr + 3 * np - 1, np, kPoints.data(), normals.data(), 1, elp.data(), 1, elf.data());
    svpelp(d.data(), np, kPoints.data(), ref.data());
    for (int k = 0; k < np; ++k) EXPECT_EQ(elp[k], ref[k]);
    std::vector<double> work(3 * np);
    svpelf(d.data(), np, kPoints.data(), normals.data(), ref.data(), work.data());
    for (int k = 0; k < np; ++k) EXPECT_EQ(elf[k], ref[k]);
    // No field: no check, even with no room at all.
    elp.assign(np, 0.0);
    svpepf(d.data(), iaddr, 0, np, kPoints.data(), normals.data(), 1, elp.data(), 0, elf.data());
    EXPECT_NE(elp[0], 0.0);
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            svpepf(d.data(), iaddr, iaddr + 3 * np - 2, np, kPoints.data(), normals.data(), 1, elp.data(), 1,
                   elf.data());
        },
        ::testing::ExitedWithCode(911 & 255),
        "NOT ENOUGH MEMORY FOR ELF. STOP\n IADDR = +[0-9]+\n ILAST = +[0-9]+\n I10   = +[0-9]+\n LAST  = +[0-9]+");
    retfm(3 * np);
}

TEST_F(SurfaceField, HShellsAreRefused) {
    build({{6, 0, 0, 0}}, {{1, 1, {1.0}, {1.0}, {}}, {1, 6, {0.9}, {1.0}, {}}});
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            svp_shell_check();
        },
        ::testing::ExitedWithCode(911 & 255),
        "THE SVP SOLVATION INTEGRALS STOP AT G SHELLS; SHELL +2 HAS ANGULAR TYPE +6");
}

}  // namespace
}  // namespace korvid
