// RUNTYP=TDHF of RHF/6-31G(d) water (bohr: O (0,0,0), H (0, +-1.430522676972, 1.109269235644),
// Cartesian d) through the test program, from the unrounded tensors it writes:
// - alpha(w) at 0, 0.0773 and 0.1 a.u. against the TDHF linear response
//   4 mu' [(A+B) - w^2 (A-B)^-1]^-1 mu built from psi4 1.3.2's integrals (tests/decks/
//   tdhf_refs.py: scf_type pk, e_convergence 1e-12, d_convergence 1e-11, korvid's N-31G digits in
//   psi4's basis block); the static one is psi4's CPHF polarizability to 1e-10, and nwchem 7.0.2
//   (property response 1 w, xc hfexch 1.0, cphf:thresh 1e-9) prints the same to 1e-7;
// - the static beta and gamma against five-point differences of that static alpha in applied
//   fields (h = 0.002 for beta, 0.005 for gamma; the two steps agree to 1e-6 and 3e-5), for the
//   physical field E: beta_ijk = d alpha_ij / dE_k, korvid's sign, so a flipped field sign fails;
//   and the Pockels beta(-w;w,0) at w = 0.0656 against the differences of alpha(w) in the same
//   static fields;
// - the static alpha against korvid's own coupled-perturbed polarisability of the analytic
//   Hessian (the CPHF solvers with SOLVER=DIIS);
// - the paths against one another: the stored list and direct integrals, 1 and several processes
//   (each process's own integral file; the shared task counter and the static split), C1 and C2v
//   input, EXTRAH and RETDHF on and off (alpha 1e-6, beta 1e-5, gamma 1e-4);
// - beta without iteration against beta by iteration (static, SHG, EOPE, OR), beta(-2w;w,w)
//   symmetric in its last two indices, and the dynamic tensors at w = 1e-4 against the static.
// The SCF runs with DIIS and not SOSCF: the second-order converger leaves the orbitals canonical
// only to its orbital-gradient test, whose noise the hyperpolarisabilities would carry.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/scratch_dir.h"
#include "pxj/testing/launch.h"

namespace {

using RunResult = korvid::testing::LaunchResult;

const char* const WATER_C1 =
    "C1\nO 8.0 0.0 0.0 0.0\nH 1.0 0.0 1.430522676972 1.109269235644\nH 1.0 0.0 -1.430522676972 1.109269235644\n";
const char* const WATER_C2V = "CNV 2\n\nO 8.0 0.0 0.0 0.0\nH 1.0 0.0 1.430522676972 1.109269235644\n";

std::string deck(const std::string& data, const std::string& tdhf, const std::string& scf = "",
                 const std::string& runtyp = "TDHF", const std::string& groups = "") {
    return " $CONTRL SCFTYP=RHF RUNTYP=" + runtyp +
           " UNITS=BOHR ICUT=12 $END\n"
           " $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n"
           " $SCF CONV=1.0E-10 SOSCF=.FALSE. DIIS=.TRUE. " +
           scf + " $END\n $TDHF " + tdhf + " $END\n" + groups + " $DATA\nWATER\n" + data + " $END\n";
}

RunResult run(const std::string& text, const char* prog, int np = 1) {
    const korvid::testing_util::ScratchDir scratch("tdhft");
    const std::string dir = scratch.path();
    const std::string inp = dir + "/t.inp";
    std::ofstream(inp) << text;
    const std::string cmd = "bash -c 'source " + std::string(SOURCE_ROOT) +
                            "/scripts/filenames.sh; korvid_bind_files " + dir + " t; export INPUT=" + inp +
                            " PUNCH=" + dir + "/t.dat PXJ_SCRATCH=" + dir +
                            "; unset OUTPUT; PXJKICK_TIMEOUT=240 timeout -s KILL 300 " + PXJKICK_PATH + " " +
                            std::to_string(np) + " " + prog + " -scr " + dir + "' 2>&1";
    RunResult r = korvid::testing::run_shell(cmd);
    return r;
}

// The tensors of one run, by line tag and pass.
struct Tensors {
    std::map<std::string, std::vector<double>> v;
    int done = 0;
    const std::vector<double>& operator()(const std::string& tag, int m) const {
        static const std::vector<double> none;
        auto it = v.find(tag + " " + std::to_string(m));
        return it == v.end() ? none : it->second;
    }
};

Tensors parse(const std::string& out) {
    Tensors t;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string tag;
        int m = 0;
        if (!(w >> tag >> m)) continue;
        if (tag == "DONE") {
            ++t.done;
            continue;
        }
        if (tag != "ALPHA" && tag != "BETA" && tag != "BETANI" && tag != "GAMMA" && tag != "ITER") continue;
        std::vector<double> x;
        double d;
        while (w >> d) x.push_back(d);
        t.v[tag + " " + std::to_string(m)] = x;
    }
    return t;
}

Tensors tdhf(const std::string& text, int np = 1) {
    const RunResult r = run(text, TDHF_PROG_PATH, np);
    EXPECT_EQ(r.status, 0) << r.out;
    Tensors t = parse(r.out);
    EXPECT_EQ(t.done, np) << r.out;
    return t;
}

double max_diff(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size() || a.empty()) return 1e99;
    double w = 0;
    for (size_t k = 0; k < a.size(); ++k) w = std::max(w, std::fabs(a[k] - b[k]));
    return w;
}

// alpha(k,i) at position k + 3i; beta(i; pair p) at i + 3(p-1); non-iterative B(i,j,k) at
// i + 3j + 9k (directions from 0).
double alpha(const Tensors& t, int m, int k, int i) { return t("ALPHA", m).at(size_t(k + 3 * i)); }
int pair6(int j, int k) {
    static const int p[3][3] = {{1, 2, 3}, {2, 4, 5}, {3, 5, 6}};
    return p[j][k];
}
double beta(const Tensors& t, int m, int i, int j, int k) {
    const int p = m <= 1 ? pair6(j, k) : 3 * j + k + 1;
    return t("BETA", m).at(size_t(i + 3 * (p - 1)));
}
double beta_ni(const Tensors& t, int m, int i, int j, int k) { return t("BETANI", m).at(size_t(i + 3 * j + 9 * k)); }

const std::string kAll = "INIB=2 INIG=1 NFREQ=2 FREQ(1)=0.0,0.0656 ATOL=1.0E-9 BTOL=1.0E-9";

TEST(Tdhf, AgreesWithThePeersReferences) {
    const Tensors t = tdhf(deck(WATER_C1, "NFREQ=3 FREQ(1)=0.0,0.0773,0.1 ATOL=1.0E-9"));
    // psi4 diagonal xx, yy, zz at 0, 0.0773, 0.1 (the pass of the last frequency is pass 1).
    const double ref0[3] = {2.7692066770, 6.8728576205, 4.9611781971};
    const double ref2[3] = {2.8175233639, 7.0380952613, 5.0808405867};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(alpha(t, 0, i, i), ref0[i], 1e-6);
        EXPECT_NEAR(alpha(t, 1, i, i), ref2[i], 1e-6);
        for (int k = 0; k < 3; ++k) {
            if (k == i) continue;
            EXPECT_NEAR(alpha(t, 1, k, i), 0.0, 1e-9);
        }
    }
    const Tensors t1 = tdhf(deck(WATER_C1, "NFREQ=2 FREQ(1)=0.0,0.0773 ATOL=1.0E-9"));
    const double ref1[3] = {2.7972466272, 6.9703463192, 5.0315058850};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(alpha(t1, 1, i, i), ref1[i], 1e-6);

    // Static beta and gamma against the differences of psi4's alpha in fields.
    const Tensors s = tdhf(deck(WATER_C1, "INIB=2 INIG=1 ATOL=1.0E-9 BTOL=1.0E-9"));
    EXPECT_NEAR(beta(s, 0, 2, 0, 0), -0.20661008, 1e-5);
    EXPECT_NEAR(beta(s, 0, 0, 0, 2), -0.20661008, 1e-5);
    EXPECT_NEAR(beta(s, 0, 2, 1, 1), -19.80424113, 1e-5);
    EXPECT_NEAR(beta(s, 0, 1, 1, 2), -19.80424104, 1e-5);
    EXPECT_NEAR(beta(s, 0, 2, 2, 2), -9.77691865, 1e-5);
    EXPECT_NEAR(beta(s, 0, 0, 0, 0), 0.0, 1e-8);
    const std::vector<double>& g = s("GAMMA", 4);  // average, XXXX YYYY ZZZZ XXYY XXZZ YYZZ
    ASSERT_EQ(g.size(), 16u);
    EXPECT_NEAR(g[0], 113.984986, 1e-3);
    const double gref[6] = {4.570652, 203.086206, 72.356741, 5.181197, 4.215135, 135.559349};
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(g[size_t(c) + 1], gref[c], 2e-4) << "component " << c;
}

TEST(Tdhf, StaticAlphaIsTheCoupledPerturbedPolarisability) {
    const Tensors t = tdhf(deck(WATER_C1, "ATOL=1.0E-9"));
    const RunResult r = run(deck(WATER_C1, "", "", "ENERGY") + " $CPHF SOLVER=DIIS $END\n", POLAR_PROG_PATH);
    ASSERT_EQ(r.status, 0) << r.out;
    const size_t k = r.out.find("\nALPHA ");
    ASSERT_NE(k, std::string::npos) << r.out;
    std::istringstream in(r.out.substr(k + 7));
    std::array<double, 6> p{};  // xx, yx, yy, zx, zy, zz
    for (double& x : p) in >> x;
    ASSERT_TRUE(bool(in));
    EXPECT_NEAR(alpha(t, 0, 0, 0), p[0], 1e-6);
    EXPECT_NEAR(alpha(t, 0, 1, 1), p[2], 1e-6);
    EXPECT_NEAR(alpha(t, 0, 2, 2), p[5], 1e-6);
    EXPECT_NEAR(alpha(t, 0, 2, 1), p[4], 1e-6);
}

TEST(Tdhf, EveryPathGivesTheSameTensors) {
    const Tensors ref = tdhf(deck(WATER_C1, kAll));
    ASSERT_EQ(ref("ALPHA", 3).size(), 9u);
    struct Case {
        const char* what;
        const char* data;
        const char* tdhf_extra;
        const char* scf;
        int np;
        const char* groups = "";
    } cases[] = {
        {"direct", WATER_C1, "", "DIRSCF=.TRUE.", 1},
        {"stored, 4 processes", WATER_C1, "", "", 4},
        {"direct, 4 processes", WATER_C1, "", "DIRSCF=.TRUE.", 4},
        {"direct, 4 processes, static balance", WATER_C1, "", "DIRSCF=.TRUE.", 4, " $SYSTEM BALTYP=LOOP $END\n"},
        {"C2v input, stored", WATER_C2V, "", "", 1},
        {"C2v input, stored, 3 processes", WATER_C2V, "", "", 3},
        {"C2v input, direct, 2 processes", WATER_C2V, "", "DIRSCF=.TRUE.", 2},
        {"EXTRAH", WATER_C1, "\n   EXTRAH=.TRUE.", "", 1},
        {"RETDHF off", WATER_C1, "\n   RETDHF=.FALSE.", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Tensors t = tdhf(deck(c.data, kAll + c.tdhf_extra, c.scf, "TDHF", c.groups), c.np);
        for (int m = 0; m < 4; ++m) {
            EXPECT_LT(max_diff(t("ALPHA", m), ref("ALPHA", m)), 1e-6) << "alpha pass " << m;
            EXPECT_LT(max_diff(t("BETA", m), ref("BETA", m)), 1e-5) << "beta pass " << m;
        }
        EXPECT_LT(max_diff(t("BETANI", 0), ref("BETANI", 0)), 1e-5);
        for (int m = 0; m < 5; ++m) EXPECT_LT(max_diff(t("GAMMA", m), ref("GAMMA", m)), 1e-4) << "gamma " << m;
    }
}

// MAXITA=n runs n+1 first-order iterations, MAXITU=n runs n second-order ones; with RETDHF the
// frequency's second-order pass starts from the static solution and needs fewer iterations.
TEST(Tdhf, IterationLimits) {
    const Tensors t = tdhf(deck(WATER_C1, "INIB=2 MAXITA=0 MAXITU=1"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t("ITER", 0).at(size_t(i)), 1.0);
    for (int p = 0; p < 6; ++p) EXPECT_EQ(t("ITER", 0).at(size_t(3 + p)), 1.0);
    const std::string freq =
        "INIB=2 NFREQ=1 FREQ(1)=1.0E-3 ATOL=1.0E-9 BTOL=1.0E-9\n"
        "   GTHG=.FALSE. GEFISH=.FALSE. GIDRI=.FALSE. GOKE=.FALSE.";
    const Tensors on = tdhf(deck(WATER_C1, freq)), off = tdhf(deck(WATER_C1, freq + " RETDHF=.FALSE."));
    double sum_on = 0, sum_off = 0;
    for (int p = 0; p < 6; ++p) sum_on += on("ITER", 1).at(size_t(3 + p)), sum_off += off("ITER", 1).at(size_t(3 + p));
    EXPECT_LT(sum_on, 0.7 * sum_off);
    EXPECT_LT(max_diff(on("BETA", 1), off("BETA", 1)), 1e-6);
}

TEST(Tdhf, BetaWithoutIterationEqualsBetaByIteration) {
    // The dynamic non-iterative beta runs when no gamma process asks for the same passes.
    const Tensors t = tdhf(deck(WATER_C1,
                                "INIB=2 NFREQ=1 FREQ(1)=0.0656 ATOL=1.0E-9 BTOL=1.0E-9\n"
                                "   GTHG=.FALSE. GEFISH=.FALSE. GIDRI=.FALSE. GOKE=.FALSE."));
    // Pass order of the non-iterative slots: static, SHG, EOPE, OR; of the iterative passes the same.
    double biggest = 0.0;
    for (int m = 0; m < 4; ++m) {
        SCOPED_TRACE("process " + std::to_string(m));
        ASSERT_EQ(t("BETANI", m).size(), 27u);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) {
                    const double it = beta(t, m, i, j, k), ni = beta_ni(t, m, i, j, k);
                    EXPECT_NEAR(ni, it, 1e-3) << i << j << k;
                    biggest = std::max(biggest, std::fabs(it));
                }
    }
    EXPECT_GT(biggest, 10.0);
    // The Pockels pairs (j static, k at w): beta(i;j,k) = d alpha_ik(w) / dE_j of psi4's alpha(w).
    EXPECT_NEAR(beta(t, 2, 2, 0, 0), -0.23674145, 1e-5);
    EXPECT_NEAR(beta(t, 2, 0, 2, 0), -0.33633616, 1e-5);
    EXPECT_NEAR(beta(t, 2, 0, 0, 2), -0.23674145, 1e-5);
    EXPECT_NEAR(beta(t, 2, 1, 2, 1), -20.33268098, 1e-5);
    EXPECT_NEAR(beta(t, 2, 2, 1, 1), -20.36821485, 1e-5);
    EXPECT_NEAR(beta(t, 2, 2, 2, 2), -10.16772636, 1e-5);
    // beta(-2w;w,w) is symmetric in its last two indices; beta(-w;w,0) is not.
    double asym_eope = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(beta_ni(t, 1, i, j, k), beta_ni(t, 1, i, k, j), 1e-10) << i << j << k;
                asym_eope = std::max(asym_eope, std::fabs(beta_ni(t, 2, i, j, k) - beta_ni(t, 2, i, k, j)));
            }
    EXPECT_GT(asym_eope, 1e-2);
}

TEST(Tdhf, DynamicTensorsApproachTheStaticOnesAtLowFrequency) {
    const Tensors t = tdhf(deck(WATER_C1, "INIB=2 INIG=1 NFREQ=2 FREQ(1)=0.0,1.0E-4 ATOL=1.0E-9 BTOL=1.0E-9"));
    for (int m = 1; m <= 3; ++m) {
        SCOPED_TRACE("beta pass " + std::to_string(m));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(beta(t, m, i, j, k), beta(t, 0, i, j, k), 1e-2);
    }
    const double g0 = t("GAMMA", 4).at(0);
    EXPECT_GT(g0, 100.0);
    for (int m = 0; m < 4; ++m) EXPECT_NEAR(t("GAMMA", m).at(0), g0, 1e-2) << "gamma " << m;
}

}  // namespace
