// A whole CCSD ground-state property run of water (6-31G, frozen core, C2v) with its scratch files
// kept: the stored lambda vector solves l H-bar + b = 0 when the left product is applied to it
// afresh on the run's own work files (H-bar is left with the eigenvalue 0 by lambda), and the
// density punched as the ground state's $CCDENS group, read back and contracted with the dipole
// integrals of the run's dictionary file, gives the dipole the run printed. IROOT asks for a state
// the run does not compute, so no density goes to the property step, whose moments would replace
// the dipole integrals about the origin by those about the centre of mass.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cc/cc_internal.h"
#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/eomcc/eom.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"

namespace korvid {
namespace {

const std::string kRoot = KORVID_ROOT;
const std::string kBuild = KORVID_BUILD;
constexpr int kNo = 4, kNu = 8, kCore = 1, kNbf = 13;

const char* const kDeck = R"( $CONTRL SCFTYP=RHF CCTYP=CCSD RUNTYP=ENERGY UNITS=BOHR $END
 $SCF NCONV=10 $END
 $CCINP ICONV=10 CCPRP=.TRUE. $END
 $EOMINP CVGEOM=1.0E-9 IROOT(1)=1,1 $END
 $DATA
WATER CCSD PROPERTIES 6-31G, FROZEN CORE, C2V
CNV 2

O 8.0 0.0 0.0 -0.12
S 6
 1 5484.6717000 0.0018311
 2 825.2349500 0.0139501
 3 188.0469600 0.0684451
 4 52.9645000 0.2327143
 5 16.8975700 0.4701930
 6 5.7996353 0.3585209
L 3
 1 15.5396160 -0.1107775 0.0708743
 2 3.5999336 -0.1480263 0.3397528
 3 1.0137618 1.1307670 0.7271586
L 1
 1 0.2700058 1.0 1.0

H 1.0 0.0 1.43 0.98
S 3
 1 18.7311370 0.03349460
 2 2.8253937 0.23472695
 3 0.6401217 0.81375733
S 1
 1 0.1612778 1.0

 $END
)";

std::string slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A logical record of the dictionary file: 4090-word physical records, directory in the first.
std::vector<double> daf_record(const std::string& path, int rec) {
    std::ifstream f(path, std::ios::binary);
    std::vector<int32_t> dir(1901);
    f.read(reinterpret_cast<char*>(dir.data()), int64_t(dir.size()) * 4);
    const int32_t first = dir[size_t(rec)], len = dir[size_t(950 + rec)];
    if (!f || first <= 0 || len <= 0) return {};
    std::vector<double> v(static_cast<size_t>(len));
    f.seekg(int64_t(first - 1) * 32720);
    f.read(reinterpret_cast<char*>(v.data()), int64_t(len) * 8);
    if (!f) return {};
    return v;
}

// The first $CCDENS group of a punch file: the (NO+NU)^2 triples (p, q, D(p,q)), D exponents.
std::vector<double> first_ccdens(const std::string& punch, int nc) {
    std::istringstream in(punch);
    std::string s;
    std::vector<double> d(size_t(nc) * size_t(nc), 0.0);
    bool inside = false;
    int64_t got = 0;
    while (std::getline(in, s)) {
        if (!inside) {
            inside = s.rfind(" $CCDENS", 0) == 0;
            continue;
        }
        if (s.rfind(" $END", 0) == 0) break;
        for (size_t at = 0; at + 27 < s.size() + 1; at += 29) {
            const int p = std::stoi(s.substr(at, 5)), q = std::stoi(s.substr(at + 5, 5));
            std::string v = s.substr(at + 11, 17);
            for (char& c : v)
                if (c == 'D') c = 'E';
            d[size_t(p - 1 + nc * (q - 1))] = std::stod(v);
            ++got;
        }
    }
    EXPECT_EQ(got, int64_t(nc) * nc);
    return d;
}

class PropertyRun : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = scratch_.emplace("korvid-eomprop-").path();
        std::ofstream(dir_ + "/w.inp") << kDeck;
        const std::string cmd = "cd " + dir_ + " && KORVID_NO_BUILD=1 KORVID_BUILD=" + kBuild +
                                " KORVID_SCRATCH=" + dir_ + "/scr " + kRoot + "/korvid-run w.inp > out.txt 2> err.txt";
        status_ = std::system(cmd.c_str());
        output_ = slurp(dir_ + "/out.txt");
        punch_ = slurp(dir_ + "/w.dat");
    }
    static void TearDownTestSuite() { scratch_.reset(); }
    // The printed number after label on its line.
    static double printed(const std::string& label, int nth) {
        const size_t at = output_.find(label);
        EXPECT_NE(at, std::string::npos) << label;
        std::istringstream in(output_.substr(at + label.size()));
        double x = 0;
        for (int k = 0; k < nth; ++k) in >> x;
        return x;
    }
    static inline std::optional<testing_util::ScratchDir> scratch_;  // the run's folder, for the suite
    static std::string dir_, output_, punch_;
    static int status_;
};
std::string PropertyRun::dir_, PropertyRun::output_, PropertyRun::punch_;
int PropertyRun::status_ = -1;

TEST_F(PropertyRun, LambdaMakesTheLeftProductVanish) {
    ASSERT_EQ(status_, 0) << output_;
    ENDPAUSE = 0;
    const std::string scr = dir_ + "/scr/w.";
    for (auto [name, ext] : {std::pair{"CCREST", "F70"},
                             {"CCDIIS", "F71"},
                             {"CCINTS", "F72"},
                             {"CCT1AMP", "F73"},
                             {"CCT2AMP", "F74"},
                             {"CCT3AMP", "F75"},
                             {"CCVM", "F76"},
                             {"CCVE", "F77"},
                             {"EOMHHHH", "F85"},
                             {"EOMPPPP", "F86"}})
        setenv(name, (scr + ext).c_str(), 1);
    cc_open_files(kNo, kNu, 1);
    cc_open(86, int64_t(kNu) * kNu * kNu, "EOMPPPP");
    const std::vector<double> e = daf_record(scr + "F10", 17);
    ASSERT_GE(e.size(), size_t(kCore + kNo + kNu));
    const std::vector<double> eo(e.begin() + kCore, e.begin() + kCore + kNo),
        ev(e.begin() + kCore + kNo, e.begin() + kCore + kNo + kNu);
    const int64_t n1 = kNo * kNu, n2 = n1 * n1;
    std::vector<double> l(static_cast<size_t>(n1 + n2)), s(l), b(l), buf(size_t(kNu) * kNu * kNo);
    eom_lambda(kNo, kNu, l.data());
    eom_left_sigma(kNo, kNu, eo.data(), ev.data(), l.data(), s.data());
    ro1(3, kNo, kNu, b.data());
    ro2hpp(1, kNo, kNu, buf.data(), b.data() + n1);
    double res = 0, lnorm = 0;
    for (size_t k = 0; k < l.size(); ++k) {
        res = std::max(res, std::fabs(s[k] + b[k]));
        lnorm = std::max(lnorm, std::fabs(l[k]));
    }
    EXPECT_LT(res, 1e-7);
    EXPECT_GT(lnorm, 0.01);  // a real solution, not zero amplitudes
    for (int u : {70, 71, 72, 73, 74, 75, 76, 77, 85, 86}) cc_close(u, "KEEP");
}

TEST_F(PropertyRun, PunchedDensityGivesThePrintedDipole) {
    ASSERT_EQ(status_, 0) << output_;
    const int nc = kNo + kNu, nmo = kNbf;
    const std::vector<double> d = first_ccdens(punch_, nc);
    const std::string dict = dir_ + "/scr/w.F10";
    const std::vector<double> c = daf_record(dict, 15);
    ASSERT_GE(c.size(), size_t(kNbf) * nmo);
    // Correlated electrons: the trace of the density (without the frozen core).
    double trace = 0;
    for (int p = 0; p < nc; ++p) trace += d[size_t(p + nc * p)];
    EXPECT_NEAR(trace, 2.0 * kNo, 1e-9);
    const double z = printed("CCSD     DIPOLE  MOM.", 3);
    const std::vector<double> zao = daf_record(dict, 97);
    ASSERT_EQ(zao.size(), size_t(kNbf) * (kNbf + 1) / 2);
    auto ao = [&](int m, int n) {
        return m >= n ? zao[size_t(m * (m + 1) / 2 + n)] : zao[size_t(n * (n + 1) / 2 + m)];
    };
    // X(p,q) over all MOs; the electronic moment 2 sum_core X(c,c) + sum D(p,q) X(q,p).
    auto xmo = [&](int p, int q) {
        double x = 0;
        for (int m = 0; m < kNbf; ++m)
            for (int n = 0; n < kNbf; ++n) x += c[size_t(m + kNbf * p)] * ao(m, n) * c[size_t(n + kNbf * q)];
        return x;
    };
    double m = 2.0 * xmo(0, 0);
    for (int q = 0; q < nc; ++q)
        for (int p = 0; p < nc; ++p) m += d[size_t(p + nc * q)] * xmo(kCore + q, kCore + p);
    // Nuclear part about the origin: 8 (-0.12) + 2 (0.98).
    EXPECT_NEAR(1.0 - m, z, 1e-8);
}

}  // namespace
}  // namespace korvid
