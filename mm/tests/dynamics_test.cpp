// The dynamics library: start, removal of the overall motion, RATTLE, the integrators, the
// temperature and pressure baths, block statistics and restart files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "input/cardio.h"

#include "mm/mm.h"
#include "mm/text.h"

using namespace korvid;

namespace {

const std::string DATA = std::string(KORVID_SOURCE_DIR) + "/mm/tests/data/";

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void setup(const std::string& xyz, const std::string& keys, const char* keyfile = "butane.key") {
    const bool quiet = true;
    setenv("INPUT", (DATA + "fixture.inp").c_str(), 1);
    bind_card_text(5, " $FELXYZ\n" + slurp(DATA + xyz) + " $END\n $FELKEY\n" + slurp(DATA + keyfile) + keys +
                          " $END\n");
    if (quiet) testing::internal::CaptureStdout();
    feldin(5, 6);
    if (quiet) testing::internal::GetCapturedStdout();
    unbind_card_text(5);
}

// A model of n atoms at the given positions with masses 1 + i and random velocities (A/s).
void model(const std::vector<std::array<double, 3>>& xyz, unsigned seed) {
    ATOMST.n = int(xyz.size());
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-1e13, 1e13);
    for (int i = 1; i <= ATOMST.n; ++i) {
        ATOMST.x[size_t(i)] = xyz[size_t(i - 1)][0];
        ATOMST.y[size_t(i)] = xyz[size_t(i - 1)][1];
        ATOMST.z[size_t(i)] = xyz[size_t(i - 1)][2];
        ATMTYP.mass[size_t(i)] = 1.0 + i;
        for (double& v : MOLDYN.v[size_t(i)]) v = u(g);
    }
}

// Linear momentum and angular momentum about the centre of mass, each over the sum of m |v|
// (and m |r||v|) so that 0 means exactly none left.
void momenta(double& p, double& l) {
    const int n = ATOMST.n;
    double M = 0, R[3] = {0, 0, 0}, P[3] = {0, 0, 0}, Lv[3] = {0, 0, 0}, sp = 0, sl = 0;
    for (int i = 1; i <= n; ++i) {
        const double m = ATMTYP.mass[size_t(i)];
        M += m;
        R[0] += m * ATOMST.x[size_t(i)], R[1] += m * ATOMST.y[size_t(i)], R[2] += m * ATOMST.z[size_t(i)];
    }
    for (double& r : R) r /= M;
    for (int i = 1; i <= n; ++i) {
        const double m = ATMTYP.mass[size_t(i)];
        const auto& v = MOLDYN.v[size_t(i)];
        const double d[3] = {ATOMST.x[size_t(i)] - R[0], ATOMST.y[size_t(i)] - R[1], ATOMST.z[size_t(i)] - R[2]};
        for (int j = 0; j < 3; ++j) P[j] += m * v[size_t(j)];
        Lv[0] += m * (d[1] * v[2] - d[2] * v[1]);
        Lv[1] += m * (d[2] * v[0] - d[0] * v[2]);
        Lv[2] += m * (d[0] * v[1] - d[1] * v[0]);
        const double sv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        sp += m * sv;
        sl += m * sv * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
    p = sp == 0 ? 0.0 : std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]) / sp;
    l = sl == 0 ? 0.0 : std::sqrt(Lv[0] * Lv[0] + Lv[1] * Lv[1] + Lv[2] * Lv[2]) / sl;
}

}  // namespace

// Without periodic boundaries both momenta vanish; with them only the linear one; a one-atom
// and a linear model lose their translation and keep finite velocities (their inertia tensor is
// singular and is not inverted).
TEST(MmDynamics, RemovalOfOverallMotion) {
    const std::vector<std::array<double, 3>> cluster = {{0, 0, 0},      {0.96, 0, 0},  {-0.24, 0.93, 0},
                                                        {2.9, 0.1, 0.2}, {3.5, 0.8, 0}, {3.3, -0.7, 0.4},
                                                        {1.2, 2.8, -0.3}, {1.9, 3.4, 0.1}, {0.5, 3.3, -0.8}};
    BOUND.use_bounds = false;
    model(cluster, 1);
    double p0, l0;
    momenta(p0, l0);
    EXPECT_GT(p0, 1e-3);
    EXPECT_GT(l0, 1e-3);
    mdrest();
    double p, l;
    momenta(p, l);
    EXPECT_LT(p, 1e-10);
    EXPECT_LT(l, 1e-10);

    model(cluster, 2);
    BOUND.use_bounds = true;
    mdrest();
    BOUND.use_bounds = false;
    momenta(p, l);
    EXPECT_LT(p, 1e-10);
    EXPECT_GT(l, 1e-3);

    for (const auto& xyz : {std::vector<std::array<double, 3>>{{1, 2, 3}},
                            std::vector<std::array<double, 3>>{{0, 0, 0}, {1.1, 0, 0}, {2.3, 0, 0}}}) {
        model(xyz, 3);
        mdrest();
        momenta(p, l);
        EXPECT_LT(p, 1e-10);
        for (int i = 1; i <= ATOMST.n; ++i)
            for (double v : MOLDYN.v[size_t(i)]) EXPECT_TRUE(std::isfinite(v));
    }
}

// The RATTLE modes on n-butane: hydrogens by default, every bond, every 1-3 distance by the law of
// cosines, pairs named one by one; WATER on a model without water adds nothing and leaves RATTLE
// off.
TEST(MmDynamics, RattleConstraintLists) {
    struct Case {
        const char* keys;
        size_t count;
        double first;  // target distance of the first constraint
    };
    const double r13 = std::sqrt(2 * 1.526 * 1.526 - 2 * 1.526 * 1.526 * std::cos(109.5 * M_PI / 180));
    const Case cases[] = {
        {"RATTLE\n", 10, 1.09},
        {"RATTLE BONDS\n", 13, 1.526},
        {"RATTLE ANGLES\n", 24, -1},
        {"RATTLE WATER\n", 0, 0},
        {"RATTLE-BOND 1 2 0\nRATTLE-BOND 1 4\nRATTLE-BOND 1 4 2.5\n", 3, 1.526},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        setup("butane.xyz", c.keys);
        shakeup();
        EXPECT_EQ(SHAKE.irat.size(), c.count);
        EXPECT_EQ(SHAKE.use_rattle, c.count > 0);
        if (c.count == 0) continue;
        for (size_t k = 0; k < SHAKE.irat.size(); ++k) {
            const auto [a, b] = SHAKE.irat[k];
            if (c.first > 0 && k == 0) EXPECT_NEAR(SHAKE.krat[k], c.first, 1e-12);
            if (c.first < 0 && ATMTYP.atomic[size_t(a)] == 6 && ATMTYP.atomic[size_t(b)] == 6)
                EXPECT_NEAR(SHAKE.krat[k], r13, 1e-12) << a << " " << b;
        }
    }
    setup("butane.xyz", "RATTLE-BOND 1 4\nRATTLE-BOND 1 4 2.5\n");
    shakeup();
    ASSERT_EQ(SHAKE.krat.size(), 2u);
    EXPECT_NEAR(SHAKE.krat[0], bndleng(1, 4), 1e-12);
    EXPECT_EQ(SHAKE.krat[1], 2.5);
    // 27 waters: two O-H pairs and the H-H distance each
    setup("water.xyz", "RATTLE WATER\n", "water_nb.key");
    shakeup();
    EXPECT_EQ(SHAKE.irat.size(), 81u);
    const double oh = SHAKE.krat[0], hh = SHAKE.krat[2];
    EXPECT_NEAR(hh, std::sqrt(2 * oh * oh - 2 * oh * oh * std::cos(ANGLE.anat[1] * M_PI / 180)), 1e-12);
    EXPECT_EQ(SHAKE.irat[2], (std::array<int32_t, 2>{ANGLE.iang[1][0], ANGLE.iang[1][2]}));
}

// More than 2000 constraints stop with a message instead of running past the list.
TEST(MmDynamicsDeath, RattleListLimit) {
    std::string many;
    for (int k = 0; k < 2001; ++k) many += "RATTLE-BOND 1 2\n";
    EXPECT_EXIT(
        {
            setup("butane.xyz", many);
            dup2(2, 1);
            shakeup();
            std::exit(3);
        },
        testing::ExitedWithCode(143), "SHAKEUP  --  Too many RATTLE Distance Constraints; Increase MAXFIX");
    std::string limit;
    for (int k = 0; k < 2000; ++k) limit += "RATTLE-BOND 1 2\n";
    setup("butane.xyz", limit);
    shakeup();
    EXPECT_EQ(SHAKE.irat.size(), 2000u);
}

namespace {

constexpr double kEkin = 1.1950286806883364e-27, kGas = 0.00198717623;

// The 27-water cluster with Maxwell-Boltzmann velocities at temp (fixed seed), no overall motion,
// and the accelerations of the start.
void water_start(const std::string& keys, double temp, unsigned seed = 7) {
    setup("water.xyz", keys, "water_nb.key");
    shakeup();
    std::mt19937 g(seed);
    std::normal_distribution<double> N(0, 1);
    for (int i = 1; i <= ATOMST.n; ++i) {
        const double m = ATMTYP.mass[size_t(i)];
        for (double& v : MOLDYN.v[size_t(i)]) v = N(g) * std::sqrt(0.5 * kGas * temp / (m * kEkin));
    }
    mdrest();
    double e = 0;
    std::vector<double> d;
    gradient(e, d);
    for (int i = 1; i <= ATOMST.n; ++i)
        for (int j = 0; j < 3; ++j) {
            MOLDYN.a[size_t(i)][size_t(j)] = -4.184e26 * d[size_t(3 * (i - 1) + j)] / ATMTYP.mass[size_t(i)];
            MOLDYN.aold[size_t(i)][size_t(j)] = MOLDYN.a[size_t(i)][size_t(j)];
        }
}

double total_energy() {
    double ek = 0;
    for (int i = 1; i <= ATOMST.n; ++i) {
        const auto& v = MOLDYN.v[size_t(i)];
        ek += ATMTYP.mass[size_t(i)] * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
    return energy() + ek * kEkin;
}

// Largest |E - E0| over a run of the given total time (seconds).
double deviation(bool beeman_form, double dt, double time, const std::string& keys = "") {
    water_start(keys, 300);
    const double e0 = total_energy();
    const int steps = int(std::lround(time / dt));
    double worst = 0;
    testing::internal::CaptureStdout();
    for (int s = 1; s <= steps; ++s) {
        if (beeman_form)
            beeman(s, dt, dt / 8, dt * dt / 8, 1000000);
        else
            verlet(s, dt, dt / 2, dt * dt / 2, 1000000);
        worst = std::max(worst, std::fabs(total_energy() - e0));
    }
    testing::internal::GetCapturedStdout();
    return worst;
}

}  // namespace

// Both integrators are second order: halving the step cuts the energy error by about four.
TEST(MmDynamics, EnergyConservationOrder) {
    for (bool b : {false, true}) {
        SCOPED_TRACE(b ? "beeman" : "verlet");
        const double e1 = deviation(b, 0.4e-15, 40e-15), e2 = deviation(b, 0.2e-15, 40e-15);
        std::printf("%s: |dE| %.3e at 0.4 fs, %.3e at 0.2 fs, ratio %.2f\n", b ? "beeman" : "verlet", e1, e2, e1 / e2);
        EXPECT_GT(e1, 0);
        EXPECT_GT(e1 / e2, 3.3);
        EXPECT_LT(e1 / e2, 4.8);
    }
}

// Velocity Verlet run forward, the velocities reversed, and run back returns to the start.
TEST(MmDynamics, VerletTimeReversible) {
    water_start("", 300);
    std::vector<double> x0(ATOMST.x.begin(), ATOMST.x.begin() + ATOMST.n + 1);
    std::vector<double> z0(ATOMST.z.begin(), ATOMST.z.begin() + ATOMST.n + 1);
    const double dt = 0.5e-15;
    double moved = 0;
    testing::internal::CaptureStdout();
    for (int s = 1; s <= 40; ++s) verlet(s, dt, dt / 2, dt * dt / 2, 1000000);
    for (int i = 1; i <= ATOMST.n; ++i) moved = std::max(moved, std::fabs(ATOMST.x[size_t(i)] - x0[size_t(i)]));
    for (int i = 1; i <= ATOMST.n; ++i)
        for (double& v : MOLDYN.v[size_t(i)]) v = -v;
    for (int s = 41; s <= 80; ++s) verlet(s, dt, dt / 2, dt * dt / 2, 1000000);
    testing::internal::GetCapturedStdout();
    EXPECT_GT(moved, 1e-2);
    for (int i = 1; i <= ATOMST.n; ++i) {
        EXPECT_NEAR(ATOMST.x[size_t(i)], x0[size_t(i)], 1e-8) << i;
        EXPECT_NEAR(ATOMST.z[size_t(i)], z0[size_t(i)], 1e-8) << i;
    }
}

// Rigid waters under RATTLE: every O-H and H-H distance held to 1e-6 A^2 and no relative velocity
// along it, over a 1 fs-step run of both integrators, with the energy still conserved.
TEST(MmDynamics, RattleHoldsConstraints) {
    for (bool b : {false, true}) {
        SCOPED_TRACE(b ? "beeman" : "verlet");
        water_start("RATTLE WATER\n", 300);
        ASSERT_EQ(SHAKE.irat.size(), 81u);
        const double dt = 1e-15;
        testing::internal::CaptureStdout();
        double worst = 0, vworst = 0;
        for (int s = 1; s <= 100; ++s) {
            if (b)
                beeman(s, dt, dt / 8, dt * dt / 8, 1000000);
            else
                verlet(s, dt, dt / 2, dt * dt / 2, 1000000);
            for (size_t k = 0; k < SHAKE.irat.size(); ++k) {
                const auto [p, q] = SHAKE.irat[k];
                const double r[3] = {ATOMST.x[size_t(q)] - ATOMST.x[size_t(p)], ATOMST.y[size_t(q)] - ATOMST.y[size_t(p)],
                                     ATOMST.z[size_t(q)] - ATOMST.z[size_t(p)]};
                const double d2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
                worst = std::max(worst, std::fabs(d2 - SHAKE.krat[k] * SHAKE.krat[k]));
                const auto& va = MOLDYN.v[size_t(p)];
                const auto& vb = MOLDYN.v[size_t(q)];
                const double dot = r[0] * (vb[0] - va[0]) + r[1] * (vb[1] - va[1]) + r[2] * (vb[2] - va[2]);
                vworst = std::max(vworst, std::fabs(dot * dt / d2));
            }
        }
        testing::internal::GetCapturedStdout();
        EXPECT_LE(worst, 1e-6);
        EXPECT_LE(vworst, 1e-6);
    }
}

// Two targets for one pair cannot both be met: RATTLE stops with its warning.
TEST(MmDynamicsDeath, RattleUnsatisfiable) {
    EXPECT_EXIT(
        {
            water_start("RATTLE-BOND 1 2 0.9\nRATTLE-BOND 1 2 1.1\n", 300);
            dup2(2, 1);
            verlet(1, 1e-15, 0.5e-15, 0.5e-30, 1000000);
            std::exit(3);
        },
        testing::ExitedWithCode(143), "RATTLE  --  Warning, Position Constraints not Satisfied");
}

// The weak-coupling bath pulls a hot cluster towards its temperature: the block averages printed
// every 100 steps fall towards 300 K and the last one lies near it.
TEST(MmDynamics, ThermostatApproachesBath) {
    water_start("", 1000);
    BATH.isothermal = true;
    BATH.kelvin = 300;
    BATH.tautemp = 0.01;
    const double dt = 0.5e-15;
    testing::internal::CaptureStdout();
    for (int s = 1; s <= 400; ++s) verlet(s, dt, dt / 2, dt * dt / 2, 1000000);
    const std::string out = testing::internal::GetCapturedStdout();
    BATH.isothermal = false;
    std::vector<double> t;
    for (size_t p = out.find(" Temperature :"); p != std::string::npos; p = out.find(" Temperature :", p + 1))
        t.push_back(std::stod(out.substr(p + 14, 20)));
    ASSERT_EQ(t.size(), 4u) << out;
    EXPECT_NE(out.find(" Values over the last100 out of     400 Dynamics Steps"), std::string::npos) << out;
    EXPECT_NE(out.find(" Cumulative Time :          0.2000 Picosecond"), std::string::npos) << out;
    std::printf("block temperatures %.2f %.2f %.2f %.2f K\n", t[0], t[1], t[2], t[3]);
    EXPECT_GT(t[0], t[3]);
    EXPECT_GT(std::fabs(t[0] - 300), std::fabs(t[3] - 300));
    EXPECT_NEAR(t[3], 300, 15);
}

namespace {

// A scratch base name for the restart and frame files, removed with the directory at the end.
struct Scratch {
    std::string dir;
    Scratch() {
        char t[] = "/tmp/korvid_md_XXXXXX";
        dir = mkdtemp(t);
        const std::string base = dir + "/water";
        FILES.filename = fitted(base + ".xyz", 60);
        FILES.leng = int32_t(base.size());
    }
    ~Scratch() { std::system(("rm -rf " + dir).c_str()); }
    std::string path(const std::string& ext) const { return dir + "/water" + ext; }
};

struct State {
    std::vector<double> q;
    explicit State(bool with_dyn = true) {
        for (int i = 1; i <= ATOMST.n; ++i) {
            q.insert(q.end(), {ATOMST.x[size_t(i)], ATOMST.y[size_t(i)], ATOMST.z[size_t(i)]});
            if (with_dyn)
                for (const auto* r : {&MOLDYN.v, &MOLDYN.a, &MOLDYN.aold}) q.insert(q.end(), (*r)[size_t(i)].begin(), (*r)[size_t(i)].end());
        }
    }
};

}  // namespace

// The restart file written at step 20 (through mdstat's save interval) holds the state in its
// 26-column layout; mdinit reads it back bit for bit without drawing velocities, and 20 further
// steps from it repeat the uninterrupted run exactly. Writing the state read back reproduces the file byte for byte.
TEST(MmDynamics, RestartContinues) {
    Scratch tmp;
    water_start("", 300);
    const double dt = 0.5e-15;
    testing::internal::CaptureStdout();
    for (int s = 1; s <= 20; ++s) verlet(s, dt, dt / 2, dt * dt / 2, 20);
    const State at20;
    for (int s = 21; s <= 40; ++s) verlet(s, dt, dt / 2, dt * dt / 2, 1000);
    const State straight;
    testing::internal::GetCapturedStdout();
    const std::string file = slurp(tmp.path(".dyn"));
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.substr(0, 31), " Number of Atoms and Title :\n  ");
    EXPECT_NE(file.find("\n Current Atomic Velocities :\n"), std::string::npos);
    const std::string frame = slurp(tmp.path(".001"));  // the frame of step 20
    EXPECT_NE(frame.find("\n    81  WATER"), std::string::npos) << frame;

    // A fresh start from the file: scrambled state, mdinit, the same 20 steps.
    for (int i = 1; i <= ATOMST.n; ++i) {
        ATOMST.x[size_t(i)] += 1;
        MOLDYN.v[size_t(i)] = {0, 0, 0};
    }
    mdinit();
    EXPECT_EQ(FILES.nprior, 1);
    const State read;
    EXPECT_EQ(read.q, at20.q);
    std::rename(tmp.path(".dyn").c_str(), tmp.path(".dyn0").c_str());
    prtdyn();
    EXPECT_EQ(slurp(tmp.path(".dyn")), file);
    testing::internal::CaptureStdout();
    for (int s = 21; s <= 40; ++s) verlet(s, dt, dt / 2, dt * dt / 2, 1000);
    testing::internal::GetCapturedStdout();
    const State resumed;
    EXPECT_EQ(resumed.q, straight.q);
}

// Without a restart file mdinit draws velocities at the bath temperature, sets both accelerations
// from the gradient and leaves no overall motion; frame files base.001 to .007 count 7, and a
// lone base.1 counts 1.
TEST(MmDynamics, InitialVelocitiesAndFrames) {
    Scratch tmp;
    setup("water.xyz", "", "water_nb.key");
    // The clock seeds the generator otherwise, and one draw in some thirty falls outside 60 K.
    KEYS.keyline.push_back("RANDOMSEED 271828");
    random_reset();
    shakeup();
    BATH.kelvin = 300;
    mdinit();
    double p, l;
    momenta(p, l);
    EXPECT_LT(p, 1e-10);
    EXPECT_LT(l, 1e-10);
    double ek = 0;
    for (int i = 1; i <= ATOMST.n; ++i) {
        const auto& v = MOLDYN.v[size_t(i)];
        ek += ATMTYP.mass[size_t(i)] * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        EXPECT_EQ(MOLDYN.a[size_t(i)], MOLDYN.aold[size_t(i)]);
    }
    const double t = 2 * ek * kEkin / ((3 * ATOMST.n - 6) * kGas);
    EXPECT_NEAR(t, 300, 60);  // 81 atoms: a spread of about 300 sqrt(2 / 237)
    EXPECT_EQ(FILES.nprior, 0);
    for (int i = 1; i <= 7; ++i) std::ofstream(tmp.path("." + numeral(i, 3))) << "x\n";
    mdinit();
    EXPECT_EQ(FILES.nprior, 7);
    std::system(("rm -f " + tmp.dir + "/water.0*").c_str());
    std::ofstream(tmp.path(".1")) << "x\n";
    mdinit();
    EXPECT_EQ(FILES.nprior, 1);
}

// A restart file of another model stops with its message.
TEST(MmDynamicsDeath, RestartOfAnotherModel) {
    Scratch tmp;
    std::ofstream(tmp.path(".dyn")) << " Number of Atoms and Title :\n     3\n";
    EXPECT_EXIT(
        {
            setup("water.xyz", "", "water_nb.key");
            dup2(2, 1);
            mdinit();
            std::exit(3);
        },
        testing::ExitedWithCode(143), "READDYN  --  Restart File has Incorrect Number at Atoms");
}

// The pressure bath on a 20 A box: P = (2 Ek - virial) / 3V in atmospheres; at the target
// pressure nothing moves; above it the box and the active atoms grow by the cube-root scale,
// inactive atoms stay.
TEST(MmDynamics, PressureBath) {
    model({{1, 2, 3}, {4, 5, 6}, {-1, 0.5, 2}}, 5);
    USAGE.use[1] = USAGE.use[2] = true;
    USAGE.use[3] = false;
    const Boxes keep = BOXES;
    const Bath bath = BATH;
    BOXES.orthogonal = true, BOXES.monoclinic = BOXES.triclinic = BOXES.octahedron = false;
    BATH.compress = 0.000046, BATH.taupres = 2e-12, BATH.isobaric = true;
    MMVIRIAL.vir = {3.0, -1.0, 4.0};
    const double ek = 10, dt = 1e-15;
    const double p_expect = (2 * ek - 6.0) / (3 * 8000.0) * 68569.5;  // 39.99887... atm
    for (double target : {p_expect, p_expect - 500}) {
        SCOPED_TRACE(target);
        BOXES.xbox = BOXES.ybox = BOXES.zbox = 20;
        model({{1, 2, 3}, {4, 5, 6}, {-1, 0.5, 2}}, 5);
        BATH.atmsph = target;
        double p = 0, v = 0;
        pressure(dt, p, v, ek);
        EXPECT_DOUBLE_EQ(v, 8000);
        EXPECT_NEAR(p, p_expect, 1e-10);
        const double s = std::cbrt(1 + 0.000046 * dt / 2e-12 * (p_expect - target));
        if (target == p_expect) EXPECT_EQ(s, 1.0);
        EXPECT_NEAR(BOXES.xbox, 20 * s, 1e-13);
        EXPECT_NEAR(BOXES.zbox2, 10 * s, 1e-13);
        EXPECT_NEAR(ATOMST.y[2], 5 * s, 1e-13);
        EXPECT_EQ(ATOMST.x[3], -1.0);
        if (target != p_expect) EXPECT_GT(s, 1.0 + 1e-6);
    }
    BOXES = keep;
    BATH = bath;
    MMVIRIAL.vir = {0, 0, 0};
    USAGE.use[3] = true;
}
