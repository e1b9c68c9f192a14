// One SCF-MI calculation in process on a model complex of two fragments of two functions each
// (overlap, one-electron matrix and a two-electron tensor of the right symmetry written as the
// dictionary records and the integral file): the converged orbitals are the blocked minimum of
// the energy computed here independently from the tensor, the records and CONV are what the
// steps after the SCF read, and an iteration limit leaves no energy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/molecule.h"
#include "core/frames.h"
#include "input/symmetry.h"
#include "scf/off_forms.h"
#include "integrals/integrals.h"
#include "scf/scf.h"
#include "scf/scfmi.h"
#include "scf/tests/ints_fixture.h"

namespace korvid {
namespace {

using namespace scftest;
constexpr int N = 4;

struct Model {
    std::vector<double> s, h;  // square
    Eri eri;
};

Model model() {
    Model m;
    m.s = {1.0, 0.35, 0.06, 0.02, 0.35, 1.0, 0.04, 0.08, 0.06, 0.04, 1.0, 0.3, 0.02, 0.08, 0.3, 1.0};
    m.h = {-2.2, -0.6, -0.1, -0.05, -0.6, -1.1, -0.08, -0.12, -0.1, -0.08, -2.0, -0.5, -0.05, -0.12, -0.5, -0.9};
    m.eri = random_eri(N, 7);
    for (double& g : m.eri.g) g *= 0.04;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) m.eri.at(i, i, j, j) += i == j ? 0.7 : 0.4;
    return m;
}

// Closed-shell energy of the orbitals C (N x n, any normalisation) from the model directly.
double energy_of(const Model& m, const std::vector<double>& c, int n, double enuc) {
    std::vector<double> mm(size_t(n) * n, 0.0), d(size_t(N) * N, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int a = 0; a < N; ++a)
                for (int b = 0; b < N; ++b) mm[i + j * n] += c[a + i * N] * m.s[a + b * N] * c[b + j * N];
    // n <= 2 here: the inverse in closed form.
    std::vector<double> inv(mm.size());
    if (n == 1) {
        inv[0] = 1 / mm[0];
    } else {
        const double det = mm[0] * mm[3] - mm[1] * mm[2];
        inv = {mm[3] / det, -mm[1] / det, -mm[2] / det, mm[0] / det};
    }
    for (int a = 0; a < N; ++a)
        for (int b = 0; b < N; ++b)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) d[a + b * N] += 2 * c[a + i * N] * inv[i + j * n] * c[b + j * N];
    const auto jp = coulomb_of(m.eri, d), kp = exchange_of(m.eri, d);
    double e = enuc;
    for (int a = 0, k = 0; a < N; ++a)
        for (int b = 0; b <= a; ++b, ++k) {
            const double w = a == b ? 1.0 : 2.0;
            const double g = jp[k] - 0.5 * kp[k];
            e += w * d[a + b * N] * (m.h[a + b * N] + 0.5 * g);
        }
    return e;
}

class ScfmiRun : public ::testing::Test {
  protected:
    testing_util::ScratchDir scratch_{"scfmi"};  // the test's dictionary and work files
    void SetUp() override {
        const std::string& dir = scratch_.path();
        setenv("DICTNRY", (dir + "/job.F10").c_str(), 1);
        ENDPAUSE = 0;
        PAR.maswrk = 1;
        PAR.nproc = 1;
        PAR.me = 0;
        IOFILE.is = 8;
        openda(0);
        int64_t words = 2000000;
        if (FMPARM.ready != 99) setfm(words);
        bind_integral_files();
        SCFLINKS = ScfLinks{};
        SYMTRY.nt = 1;
        set_basis_size(N);
        INFOA.nqmt = N;
        INFOA.na = INFOA.nb = 2;
        INFOA.ne = 4;
        INFOA.nat = 0;
        OPTSCF.dirscf = 0;
        INTFIL.nintmx = 50;
        m = model();
        write_records(8, canonical_list(m.eri, false), INTFIL.nintmx, 1);
        const auto hp = pack(m.h, N), sp = pack(m.s, N);
        dawrit(IOFILE.idaf, IOFILE.dir(), hp.data(), hp.size(), scfrec::HCORE, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), sp.data(), sp.size(), scfrec::OVERLAP, 0);
        std::vector<double> v(N * N, 0.0), d(N * (N + 1) / 2, 0.0);
        // Initial orbitals of the whole complex: one function of each fragment, then the rest.
        const int order[N] = {0, 2, 1, 3};
        for (int k = 0; k < N; ++k) v[order[k] + k * N] = 1.0;
        dawrit(IOFILE.idaf, IOFILE.dir(), v.data(), v.size(), scfrec::VECA, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), d.data(), d.size(), scfrec::DENA, 0);
        MIOPT = Miopt{};
        MIOPT.mirun = 1;
        MIOPT.nfrags = 2;
        MIOPT.nf[1] = MIOPT.nf[2] = 1;
        MIOPT.mf[1] = MIOPT.mf[2] = 2;
        MIOPT.dtol = 1.0e-11;
        MIOPT.iter = 200;
        CONV.enucr = 1.25;
    }
    void TearDown() override { FILELINKS.labsiz = 1; }
    Model m;
};

TEST_F(ScfmiRun, ConvergesToTheBlockedMinimumAndLeavesItsRecords) {
    scfmi();
    ASSERT_NE(CONV.etot, 0.0);
    EXPECT_EQ(FUNCT.e, CONV.etot);
    // What the steps after an SCF read: the electronic energy and the last density change.
    EXPECT_DOUBLE_EQ(CONV.eelec, CONV.etot - CONV.enucr);
    EXPECT_GT(CONV.denchg, 0.0);
    EXPECT_LE(CONV.denchg, MIOPT.dtol);

    // Fragment vectors: exactly zero outside the diagonal blocks.
    std::vector<double> v(N * N), c(N * 2, 0.0);
    daread(IOFILE.idaf, IOFILE.dir(), v.data(), v.size(), 316, 0);
    for (int col = 0; col < N; ++col)
        for (int r = 0; r < N; ++r)
            if ((r < 2) != (col < 2)) {
                EXPECT_EQ(v[r + col * N], 0.0) << r << " " << col;
            }
    // The occupied orbital of each fragment: columns 1 and 3 of V.
    for (int r = 0; r < N; ++r) {
        c[r] = v[r];
        c[r + N] = v[r + 2 * N];
    }
    const double e0 = energy_of(m, c, 2, CONV.enucr);
    EXPECT_NEAR(e0, CONV.etot, 1e-10);
    // Any change inside the blocks raises the energy, to second order only.
    for (int trial = 0; trial < 6; ++trial) {
        auto cp = c;
        const int col = trial % 2, row = 2 * col + (trial / 2) % 2;
        const double step = trial < 4 ? 1e-3 : -1e-3;
        cp[row + col * N] += step;
        const double de = energy_of(m, cp, 2, CONV.enucr) - e0;
        EXPECT_GT(de, -1e-12) << trial;
        EXPECT_LT(de, 1e-4) << trial;
    }
    // Interfragment freedom lowers it: the blocked energy lies above the unconstrained RHF one.
    auto cf = c;
    double lowest = e0;
    for (double t : {1e-2, -1e-2, 3e-2, -3e-2})
        for (int row : {2, 3}) {
            auto cx = c;
            cx[row] += t;  // orbital of fragment 1 on fragment 2's functions
            lowest = std::min(lowest, energy_of(m, cx, 2, CONV.enucr));
        }
    EXPECT_LT(lowest, e0 - 1e-8);

    // Record 15: canonical occupied orbitals spanning the blocked ones, record 16 their density.
    std::vector<double> vf(N * N), dp(N * (N + 1) / 2), fp(N * (N + 1) / 2), e(N);
    daread(IOFILE.idaf, IOFILE.dir(), vf.data(), vf.size(), scfrec::VECA, 0);
    daread(IOFILE.idaf, IOFILE.dir(), dp.data(), dp.size(), scfrec::DENA, 0);
    daread(IOFILE.idaf, IOFILE.dir(), fp.data(), fp.size(), scfrec::FOCKA, 0);
    daread(IOFILE.idaf, IOFILE.dir(), e.data(), e.size(), scfrec::EIGA, 0);
    std::vector<double> occ(vf.begin(), vf.begin() + 2 * N);
    EXPECT_NEAR(energy_of(m, occ, 2, CONV.enucr), CONV.etot, 1e-10);
    for (int a = 0, k = 0; a < N; ++a)
        for (int b = 0; b <= a; ++b, ++k)
            EXPECT_NEAR(dp[k], 2 * (vf[a] * vf[b] + vf[a + N] * vf[b + N]), 1e-10) << a << " " << b;
    // F c = eps S c in the occupied space: c_j^T F c_i = eps_i delta_ij, c_j^T S c_i = delta_ij.
    const auto fsq = [&](int a, int b) { return a >= b ? fp[a * (a + 1) / 2 + b] : fp[b * (b + 1) / 2 + a]; };
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            double fij = 0, sij = 0;
            for (int a = 0; a < N; ++a)
                for (int b = 0; b < N; ++b) {
                    fij += vf[a + j * N] * fsq(a, b) * vf[b + i * N];
                    sij += vf[a + j * N] * m.s[a + b * N] * vf[b + i * N];
                }
            EXPECT_NEAR(fij, i == j ? e[i] : 0.0, 1e-9);
            EXPECT_NEAR(sij, i == j ? 1.0 : 0.0, 1e-10);
        }
    EXPECT_LE(e[0], e[1]);
    EXPECT_LE(e[2], e[3]);

    // The iteration limit: one cycle, then no energy (the electronic energy is minus the nuclear
    // repulsion, as after any failed SCF).
    MIOPT.iter = 1;
    scfmi();
    EXPECT_EQ(CONV.etot, 0.0);
    EXPECT_EQ(FUNCT.e, 0.0);
    EXPECT_DOUBLE_EQ(CONV.eelec, -CONV.enucr);
}

}  // namespace
}  // namespace korvid
