// RUNTYP=TDHFX whole runs: the tensors of the named processes by iteration equal their twins
// assembled from lower-order responses, tensors at a frequency of 1e-4 hartree equal the static
// ones, and the accelerator does not change a tensor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/scratch_dir.h"
#include "pxj/testing/launch.h"

namespace {

// The printed output of a run; its standard error stream into err when given.
std::string run(const std::string& cards, std::string* err = nullptr) {
    const korvid::testing_util::ScratchDir scratch("tdhfx");
    const std::string dir = scratch.path();
    const std::string inp = dir + "/p.inp";
    std::ofstream(inp) << " $CONTRL SCFTYP=RHF RUNTYP=TDHFX UNITS=BOHR ICUT=12 $END\n"
                          " $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n"
                          " $SCF CONV=1.0E-9 SOSCF=.FALSE. DIIS=.TRUE. $END\n $TDHFX\n"
                       << cards
                       << " $END\n $DATA\nWATER\nC1\nO 8.0 0.0 0.0 0.0\nH 1.0 0.0 1.430522676972 1.109269235644\n"
                          "H 1.0 0.0 -1.430522676972 1.109269235644\n $END\n";
    const std::string cmd = "bash -c 'source " + std::string(SOURCE_ROOT) +
                            "/scripts/filenames.sh; korvid_bind_files " + dir + " p; export INPUT=" + inp +
                            " PUNCH=" + dir + "/p.dat PXJ_SCRATCH=" + dir +
                            "; unset OUTPUT; PXJKICK_TIMEOUT=240 timeout -s KILL 300 " + PXJKICK_PATH + " 1 " +
                            KORVID_PATH + " -scr " + dir + "' 2>" + dir + "/err";
    korvid::testing::LaunchResult r = korvid::testing::run_shell(cmd);
    if (err != nullptr) {
        std::ifstream in(dir + "/err");
        std::ostringstream text;
        text << in.rdbuf();
        *err = text.str();
    }
    return r.out;
}

// The numbers of every table printed under a title line, in print order, one vector a table.
std::vector<std::vector<double>> tensors(const std::string& out, const std::string& title) {
    std::vector<std::vector<double>> all;
    for (size_t pos = out.find(title); pos != std::string::npos; pos = out.find(title, pos + 1)) {
        std::istringstream in(out.substr(out.find('\n', pos) + 1));
        std::vector<double> v;
        for (std::string line; std::getline(in, line) && !line.empty();) {
            std::istringstream ls(line);
            for (std::string t; ls >> t;) {
                char* end = nullptr;
                const double x = std::strtod(t.c_str(), &end);
                if (end != t.c_str() && *end == '\0') v.push_back(x);
            }
        }
        all.push_back(v);
    }
    return all;
}

// Equal within rel times the largest element plus abs.
void expect_same(const std::vector<double>& a, const std::vector<double>& b, double rel, const std::string& what,
                 double abs = 1e-6) {
    ASSERT_EQ(a.size(), b.size()) << what;
    ASSERT_FALSE(a.empty()) << what;
    double big = 0;
    for (double x : a) big = std::max(big, std::fabs(x));
    for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], rel * big + abs) << what << " element " << k;
}

}  // namespace

TEST(Tdhfx, ProcessesEqualTheirTwinsFromLowerOrders) {
    const std::string out =
        run(" CONV 1.0E-8\n BETA 0.0 0.0\n BETA_NI 0.0 0.0\n GAMMA 0.0 0.0 0.0\n GAMMA_NI 0.0 0.0 0.0\n SHG 0.0656\n "
            "SHG_NI 0.0656\n OR 0.0656\n OR_NI 0.0656\n"
            " KERR 0.0656\n KERR_NI 0.0656\n ESHG 0.0656\n ESHG_NI 0.0656\n THG 0.0656\n"
            " THG_NI 0.0656\n DFWM 0.0656\n DFWM_NI 0.0656\n");
    // each pair of tables is found by its title with the frequencies
    auto find = [&](const std::string& title) { return tensors(out, title); };
    // static twins: beta to 1e-5, gamma to 1e-4 (absolute)
    const auto b0 = find("  Beta tensor [in au]( -0.000000;  0.000000,  0.000000)");
    ASSERT_EQ(b0.size(), 2u);
    expect_same(b0[0], b0[1], 0.0, "static BETA and BETA_NI", 1e-5);
    const auto g0 = find("  Gamma tensor [in au]( -0.000000;  0.000000,  0.000000,  0.000000)");
    ASSERT_EQ(g0.size(), 2u);
    expect_same(g0[0], g0[1], 0.0, "static GAMMA and GAMMA_NI", 1e-4);
    const auto shg = find("  Beta tensor [in au]( -0.131200;  0.065600,  0.065600)");
    ASSERT_GE(shg.size(), 2u) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
    expect_same(shg[0], shg[1], 1e-4, "SHG");
    const auto orr = find("  Beta tensor [in au]( -0.000000;  0.065600, -0.065600)");
    ASSERT_GE(orr.size(), 2u);
    expect_same(orr[0], orr[1], 1e-4, "OR");
    for (const char* t :
         {"( -0.065600;  0.065600,  0.000000,  0.000000)", "( -0.131200;  0.065600,  0.065600,  0.000000)",
          "( -0.196800;  0.065600,  0.065600,  0.065600)", "( -0.065600;  0.065600,  0.065600, -0.065600)"}) {
        const auto g = find(std::string("  Gamma tensor [in au]") + t);
        ASSERT_EQ(g.size(), 2u) << t;
        expect_same(g[0], g[1], 1e-4, t);
    }
    EXPECT_EQ(tensors(out, "  Gamma tensor [in au](").size(), 10u);
}

TEST(Tdhfx, LowFrequencyLimitAcceleratorsAndTraces) {
    std::string err;
    const std::string out =
        run(" CONV 1.0E-8\n ALPHA 0.0\n BETA 0.0 0.0\n GAMMA 0.0 0.0 0.0\n BETA 1.0E-4 1.0E-4\n"
            " GAMMA 1.0E-4 1.0E-4 1.0E-4\n NOACCEL\n FREE 0.0\n ALPHA 0.0\n",
            &err);
    // progress lines on the output, the driver's and the store's trace lines on standard error
    EXPECT_NE(out.find("\n TDHFX:MakeHf():begin\n TDHFX:MakeHf():end\n"), std::string::npos);
    EXPECT_NE(err.find(" Compute Energy:begin\n"), std::string::npos) << err.substr(0, 2000);
    EXPECT_NE(err.find(" Compute Energy:end\n"), std::string::npos);
    EXPECT_NE(err.find(" VEPX:PARAMS:           5          14          19          19           9           9\n"),
              std::string::npos);
    EXPECT_NE(err.find(" TDXIO:AddVar(           1 ,HF      ,        1083 )=           1\n"), std::string::npos);
    EXPECT_NE(err.find(" TDXIO:WriteDataHeader:"), std::string::npos);
    EXPECT_NE(err.find(" TDXIO:ReadDataHeader"), std::string::npos);
    EXPECT_EQ(out.find("TDXIO:"), std::string::npos);
    const auto alpha = tensors(out, "  Alpha tensor [in au](");
    const auto beta = tensors(out, "  Beta tensor [in au](");
    const auto gamma = tensors(out, "  Gamma tensor [in au](");
    // alpha(0) by DIIS first, alpha(1e-4) for the dynamic beta, alpha(0) without acceleration last;
    // the dynamic beta and gamma are the last of their kind (gamma finds beta(1e-4, 1e-4) stored)
    ASSERT_GE(alpha.size(), 3u);
    expect_same(alpha.front(), alpha.back(), 1e-6, "DIIS and NOACCEL alpha(0)");
    ASSERT_GE(beta.size(), 2u);
    expect_same(beta[0], beta.back(), 1e-3, "beta at 1e-4 against static");
    ASSERT_GE(gamma.size(), 2u);
    expect_same(gamma[0], gamma.back(), 1e-3, "gamma at 1e-4 against static");
}
