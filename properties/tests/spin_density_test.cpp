// Spin densities at the nuclei: the contact matrix against basis functions evaluated directly,
// the exponent cut-off, and the printed table with its gates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "properties/bonds.h"
#include "properties/tests/bonds_fixture.h"
#include "scf/scf.h"

using namespace korvid;
using namespace korvid::bondtest;

namespace {

// Components in the shell-table order, written out as strings of axes.
const std::vector<std::string> kComponents = {"",     "x",    "y",    "z",    "xx",   "yy",   "zz",   "xy",   "xz",
                                              "yz",   "xxx",  "yyy",  "zzz",  "xxy",  "xxz",  "xyy",  "yyz",  "xzz",
                                              "yzz",  "xyz",  "xxxx", "yyyy", "zzzz", "xxxy", "xxxz", "xyyy", "yyyz",
                                              "xzzz", "yzzz", "xxyy", "xxzz", "yyzz", "xxyz", "xyyz", "xyzz"};

// dfact(0) and dfact(1) are 1 because the loop does not run; dfact(2) = 3 and dfact(3) = 15.
double dfact(int n) {  // (2n-1)!!
    double r = 1;
    for (int k = 2 * n - 1; k > 1; k -= 2) r *= k;
    return r;
}

// kmin and kmax count from 1 into kComponents: 1 to 4 is an L shell, 5 to 10 a d shell, 21 to 35 a
// g shell. c1 needs one coefficient per exponent, and so does c2 in an L shell; elsewhere c2 stays
// empty.
struct Shell {
    int atom, kmin, kmax;
    std::vector<double> ex, c1, c2;  // c1: s (or the shell's own type), c2: p of an L shell
};

// Four atoms; an L shell with unlike s and p contractions, d, f, s and g shells.
const std::vector<Shell> kShells = {
    {1, 1, 4, {3.0, 0.6}, {0.4, 0.7}, {0.2, 0.9}},
    {2, 5, 10, {1.5, 0.4}, {0.6, 0.5}, {}},
    {1, 11, 20, {0.8}, {1.0}, {}},
    {3, 1, 1, {5.0, 1.2, 0.3}, {0.2, 0.5, 0.6}, {}},
    {3, 21, 35, {0.9}, {1.0}, {}},
};
// The fourth centre carries no shell, so the densities there come wholly from functions of other
// atoms.
const std::vector<std::array<double, 3>> kAtoms = {
    {0.1, -0.2, 0.3}, {1.1, 0.7, -0.5}, {-0.9, 1.3, 0.4}, {0.5, 0.5, 0.5}};

// Takes one charge per entry of kAtoms. The charges vary between tests while the shells stay the
// same, so an atom can have functions and no charge, or the reverse.
void load_shells(const std::vector<double>& zan) {
    INFOA.nat = int(kAtoms.size());
    for (int a = 1; a <= INFOA.nat; ++a) {
        INFOA.c[a] = kAtoms[a - 1];
        INFOA.zan[a] = zan[a - 1];
        RUNLAB.anam[a] = Word8(a == 1 ? "C" : a == 2 ? "O" : a == 3 ? "N" : "BQ");
        RUNLAB.bnam[a] = Word8("");
    }
    int loc = 1, prim = 1;
    NSHEL.nshell = int(kShells.size());
    for (int k = 1; k <= NSHEL.nshell; ++k) {
        const Shell& s = kShells[k - 1];
        NSHEL.katom[k] = s.atom;
        NSHEL.kmin[k] = s.kmin;
        NSHEL.kmax[k] = s.kmax;
        // The last component fixes the type: 1 gives 1, 4 gives 2, 10 gives 3, 20 gives 4 and 35
        // gives 5.
        NSHEL.ktype[k] = s.kmax <= 4 ? (s.kmax == 1 ? 1 : 2) : s.kmax <= 10 ? 3 : s.kmax <= 20 ? 4 : 5;
        NSHEL.kloc[k] = loc;
        NSHEL.kstart[k] = prim;
        NSHEL.kng[k] = int(s.ex.size());
        // prim runs on across the shells. With 2, 2, 1, 3 and 1 primitives, kstart becomes 1, 3,
        // 5, 6 and 9.
        for (size_t g = 0; g < s.ex.size(); ++g, ++prim) {
            NSHEL.ex[prim] = s.ex[g];
            // Clearing the five coefficients first leaves nonzero just those of the shell's own
            // type, with nothing remaining from an earlier load.
            NSHEL.cs[prim] = NSHEL.cp[prim] = NSHEL.cd[prim] = NSHEL.cf[prim] = NSHEL.cg[prim] = 0;
            const double c = s.c1[g];
            switch (NSHEL.ktype[k]) {
                case 1:
                    NSHEL.cs[prim] = c;
                    break;
                case 2:
                    NSHEL.cs[prim] = c, NSHEL.cp[prim] = s.c2[g];
                    break;
                case 3:
                    NSHEL.cd[prim] = c;
                    break;
                case 4:
                    NSHEL.cf[prim] = c;
                    break;
                default:
                    NSHEL.cg[prim] = c;
                    break;
            }
        }
        // Shells of 4, 6, 10, 1 and 15 functions start at 1, 5, 11, 21 and 22, which makes 36
        // functions in total.
        loc += s.kmax - s.kmin + 1;
    }
    INFOA.num = loc - 1;
}

// Every basis function at r, summed primitive by primitive.
std::vector<double> functions_at(const double r[3], bool unit_norm) {
    // The values follow the shell order and, within a shell, the component order, so phi[i - 1]
    // belongs to function i of the tables set by load_shells.
    std::vector<double> v;
    for (const Shell& s : kShells) {
        const auto& a = kAtoms[s.atom - 1];
        const double d[3] = {r[0] - a[0], r[1] - a[1], r[2] - a[2]};
        const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        for (int k = s.kmin; k <= s.kmax; ++k) {
            const std::string& comp = kComponents[k - 1];
            int l[3] = {0, 0, 0};
            // Counts the powers of x, y and z: "xxy" gives 2, 1, 0, and the empty string of an s
            // function gives 0, 0, 0.
            for (char ch : comp) ++l[ch - 'x'];
            double ang = 1;
            // pow(0, 0) is 1, so an s function keeps its value at its own nucleus while the higher
            // components vanish there.
            for (int x = 0; x < 3; ++x) ang *= std::pow(d[x], l[x]);
            // Factor that brings a mixed component to the norm of the pure one: xx gives sqrt(3/3)
            // = 1, xy gives sqrt(3/1), xyz gives sqrt(15).
            const double norm =
                unit_norm ? std::sqrt(dfact(l[0] + l[1] + l[2]) / (dfact(l[0]) * dfact(l[1]) * dfact(l[2]))) : 1.0;
            double rad = 0;
            for (size_t g = 0; g < s.ex.size(); ++g) {
                // In an L shell component 1 is the s function and takes c1; components 2 to 4 are
                // p and take c2. The unlike contractions of the first shell would show a mix-up of
                // the two.
                const double c = (s.kmin == 1 && s.kmax == 4 && k > 1) ? s.c2[g] : s.c1[g];
                rad += c * std::exp(-s.ex[g] * r2);
            }
            v.push_back(norm * ang * rad);
        }
    }
    return v;
}

TEST(SpinContact, ProductOfFunctionValues) {
    for (int normalised = 0; normalised <= 1; ++normalised) {
        SCOPED_TRACE(normalised ? "unit-normalised components" : "NORMF=NORMP=1");
        fresh_run();
        // Both flags at 1 go with bare components, both at 0 with the factors of functions_at, so
        // the two sides must switch together.
        OUTPUT.normf = OUTPUT.normp = normalised ? 0 : 1;
        load_shells({6, 8, 7, 0});
        const int n = INFOA.num;
        ASSERT_EQ(n, 36);
        std::vector<std::array<double, 3>> points(kAtoms.begin(), kAtoms.end());
        // A point away from the atoms, where no difference of coordinates is zero by position and
        // the p to g functions contribute too.
        points.push_back({-0.3, 0.2, -0.7});
        for (const auto& pt : points) {
            // Filled with -1 so that an element left unwritten would not pass for a small product.
            std::vector<double> m(n * (n + 1) / 2, -1);
            spin_contact_matrix(pt.data(), m.data());
            const std::vector<double> phi = functions_at(pt.data(), normalised);
            // The tolerance follows the largest squared function value at the point, since the
            // products range over many orders of magnitude.
            double scale = 0;
            for (double x : phi) scale = std::max(scale, x * x);
            for (int i = 1; i <= n; ++i)
                for (int j = 1; j <= i; ++j)
                    EXPECT_NEAR(m[i * (i - 1) / 2 + j - 1], phi[i - 1] * phi[j - 1], 1e-13 * scale)
                        << "point " << pt[0] << " element " << i << "," << j;
        }
    }
}

// A primitive pair is dropped once its exponent argument passes ITOL * 2.30258.
TEST(SpinContact, ExponentCutOff) {
    // The two arguments bracket 20 * 2.30258 = 46.0516: 46.05 stays below it and 46.052 lies
    // above.
    fresh_run();
    molecule({{0, 0, 0}}, {1}, {1});  // one s primitive of exponent 1: argument 2 |C - A|^2
    for (const auto& [arg, kept] : std::vector<std::pair<double, bool>>{{46.05, true}, {46.052, false}}) {
        // Both factors are the same primitive of exponent 1, so the argument is 2 r^2 and r =
        // sqrt(arg / 2) gives the one wanted.
        const double at[3] = {0, 0, std::sqrt(arg / 2)};
        // Starting from -1 shows that a dropped pair still writes a zero.
        double m = -1;
        spin_contact_matrix(at, &m);
        if (kept)
            EXPECT_NEAR(m, std::exp(-arg), 1e-30);
        else
            EXPECT_EQ(m, 0.0);
    }
    // With ITOL = 10 the limit falls to 23.0258, so 23.1 is dropped, although it would be kept
    // under the limit bracketed above. This shows that the setting is read.
    OUTPUT.itol = 10;
    const double at[3] = {0, 0, std::sqrt(23.1 / 2)};
    double m = -1;
    spin_contact_matrix(at, &m);
    EXPECT_EQ(m, 0.0);
}

// Made-up alpha and beta densities over the functions of the shell set.
struct Densities {
    // Packed lower triangles, row by row, as the records 16 and 20 hold them.
    std::vector<double> a, b;
};
Densities some_densities(int n) {
    Densities d;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) {
            // Off-diagonal values vary with i and j in different ways, so a wrong index or alpha
            // taken for beta changes the sums. The matrices need not belong to a real wave
            // function, as the tests compare sums over them.
            d.a.push_back(i == j ? 0.6 : 0.05 * std::sin(i + 2.0 * j));
            d.b.push_back(i == j ? 0.4 : 0.04 * std::cos(3.0 * i - j));
        }
    return d;
}
// Runs over the full square and folds (i,j) and (j,i) onto the same packed element, so
// off-diagonal terms count twice. Element (3,2) is at 3*2/2 + 2 - 1 = 4.
double density_at(const std::vector<double>& p, const std::vector<double>& phi) {
    double r = 0;
    const int n = int(phi.size());
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            r += p[std::max(i, j) * (std::max(i, j) - 1) / 2 + std::min(i, j) - 1] * phi[i - 1] * phi[j - 1];
    return r;
}

TEST(SpinDensity, PrintedTableSkipsZeroCharges) {
    fresh_run();
    WFNOPT.scftyp = Word8("UHF");
    // Atom 3 has shells but no charge: it gets no row, yet its functions still add to the
    // densities at the others. Atom 4 has a charge and no shells, and does get a row.
    load_shells({6, 8, 0, 1});
    const Densities d = some_densities(INFOA.num);
    put(d.a, 16);
    put(d.b, 20);
    int32_t sw = 0;
    const auto out = printed([&] { spind(sw); });
    // Five heading lines and three atoms.
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[0], "");
    EXPECT_EQ(out[1], "          -----------------------------------------");
    EXPECT_EQ(out[2], "          ATOMIC SPIN DENSITY AT THE NUCLEUS (A.U.)");
    EXPECT_EQ(out[3], out[1]);
    EXPECT_EQ(out[4], "                            SPIN DENS    ALPHA DENS     BETA DENS");
    const int rows[3] = {1, 2, 4};  // atom 3 has no charge
    for (int r = 0; r < 3; ++r) {
        const int k = rows[r];
        const std::string& line = out[5 + r];
        SCOPED_TRACE(line);
        EXPECT_EQ(std::atoi(line.substr(0, 5).c_str()), k);
        // The row is cut by fixed columns rather than by words: the charge from 17, the spin
        // density from 23, alpha from 37 and beta from 51.
        const double zan = std::atof(line.substr(17, 6).c_str()), spin = std::atof(line.substr(23, 14).c_str()),
                     alpha = std::atof(line.substr(37, 14).c_str()), beta = std::atof(line.substr(51, 14).c_str());
        EXPECT_EQ(zan, INFOA.zan[k]);
        const std::vector<double> phi = functions_at(INFOA.c[k].data(), true);
        const double ra = density_at(d.a, phi), rb = density_at(d.b, phi);
        // Half a unit of the fourth decimal for alpha and beta, of the sixth for the spin density,
        // plus a small share relative to the density itself.
        EXPECT_NEAR(alpha, ra, 5e-5 + 1e-7 * std::fabs(ra));
        EXPECT_NEAR(beta, rb, 5e-5 + 1e-7 * std::fabs(rb));
        EXPECT_NEAR(spin, ra - rb, 5e-7 + 1e-7 * std::fabs(ra));
    }
    EXPECT_EQ(out[5].substr(0, 23), "    1  C            6.0");
    EXPECT_EQ(out[7].substr(0, 23), "    4  BQ           1.0");
}

TEST(SpinDensity, WhenItRuns) {
    // Neighbouring rows mostly differ in one or two settings, so a failure points at a gate. For
    // GVB the multiplicity must fit the open shells: nopen = 2 prints with mult 3, not with mult
    // 1.
    struct Case {
        const char* what;
        const char* scftyp;
        const char* cityp;
        int level, detsw, mult, nopen;
        const char* exetyp;
        size_t lines;  // 0 nothing, 4 the title alone, 8 the whole table
    } cases[] = {
        {"RHF never", "RHF", "NONE", 0, 0, 1, 0, "RUN", 0},
        {"UHF", "UHF", "NONE", 0, 0, 3, 0, "RUN", 8},
        {"ROHF", "ROHF", "NONE", 0, 0, 3, 0, "RUN", 8},
        {"ROHF reference of a CI", "ROHF", "NONE", 1, 0, 3, 0, "RUN", 0},
        {"ROHF reference of MP2", "ROHF", "NONE", 2, 0, 3, 0, "RUN", 0},
        {"UHF reference of MP2", "UHF", "NONE", 2, 0, 3, 0, "RUN", 8},
        {"CI without determinant densities", "UHF", "ALDET", 1, 0, 3, 0, "RUN", 0},
        {"CI with determinant densities", "RHF", "ALDET", 1, 1, 1, 0, "RUN", 0},
        {"MCSCF without determinant densities", "MCSCF", "NONE", 0, 0, 1, 0, "RUN", 0},
        {"MCSCF with determinant densities", "MCSCF", "NONE", 0, 1, 1, 0, "RUN", 8},
        {"high-spin GVB", "GVB", "NONE", 0, 0, 3, 2, "RUN", 8},
        {"GVB of another spin", "GVB", "NONE", 0, 0, 1, 2, "RUN", 0},
        {"GVB without open shells", "GVB", "NONE", 0, 0, 1, 0, "RUN", 0},
        {"check run", "UHF", "NONE", 0, 0, 3, 0, "CHECK", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_run();
        WFNOPT.scftyp = Word8(c.scftyp);
        WFNOPT.cityp = Word8(c.cityp);
        RUNOPT.exetyp = Word8(c.exetyp);
        PSILVL.level = c.level;
        INFOA.mul = c.mult;
        GVBWFN.nopen = c.nopen;
        load_shells({6, 8, 0, 1});
        const Densities d = some_densities(INFOA.num);
        // Both densities are stored in each case, including those that print nothing, so silence
        // comes from the gate and not from absent records.
        put(d.a, 16);
        put(d.b, 20);
        int32_t sw = c.detsw;
        const int64_t mark = valfm();
        const auto out = printed([&] { spind(sw); });
        // The pool mark must be back where it was on each way out, including the cases that print
        // nothing and the check run.
        EXPECT_EQ(valfm(), mark);
        EXPECT_EQ(out.size(), c.lines);
    }
}

}  // namespace
