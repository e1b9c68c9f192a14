// Property integrals at a point: multipoles against libint2's multipole integrals, the field
// and field gradient against finite differences of libint2's potential integrals of a unit
// charge at the point, the density against basis-function values computed here directly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tables.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/prcalc.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/libint_ref.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

using testing_shells::awkward_basis;
using testing_shells::Mapped;
using testing_shells::map_basis;

using Point = std::array<double, 3>;

// Full square matrices (korvid order, row-major n x n) of every component of a libint2 operator.
std::vector<std::vector<double>> libint_matrices(const Mapped& m, korvid::libint_ref::Operator op, int n, const Point& c) {
    int maxl = 0;
    size_t maxp = 0;
    for (const auto& s : m.shells) {
        maxl = std::max(maxl, s.contr[0].l);
        maxp = std::max(maxp, s.alpha.size());
    }
    korvid::libint_ref::Engine engine(op, maxp, maxl, 0);
    if (op == korvid::libint_ref::Operator::nuclear)
        engine.set_params(std::vector<std::pair<double, std::array<double, 3>>>{{1.0, c}});
    else
        engine.set_params(c);
    const size_t ncomp = korvid::libint_ref::nopers(korvid::libint_ref::Operator::emultipole3);
    const size_t nops = op == korvid::libint_ref::Operator::nuclear ? 1 : ncomp;
    std::vector<std::vector<double>> out(nops, std::vector<double>(size_t(n) * n, 0.0));
    const auto& buf = engine.results();
    for (size_t s1 = 0; s1 < m.shells.size(); ++s1)
        for (size_t s2 = 0; s2 < m.shells.size(); ++s2) {
            engine.compute(m.shells[s1], m.shells[s2]);
            const int n1 = int(m.shells[s1].size()), n2 = int(m.shells[s2].size());
            for (size_t k = 0; k < nops; ++k)
                for (int f1 = 0; f1 < n1; ++f1)
                    for (int f2 = 0; f2 < n2; ++f2) {
                        const int g1 = m.shell_first[s1] + f1, g2 = m.shell_first[s2] + f2;
                        const double v = buf[k] ? buf[k][f1 * n2 + f2] : 0.0;
                        out[k][size_t(m.to_korvid[g1]) * n + m.to_korvid[g2]] = v * m.factor[g1] * m.factor[g2];
                    }
        }
    return out;
}

// Packed element (p, q), 1-based, of component k.
double at(const std::vector<double>& prop, int64_t l2, int k, int p, int q) {
    if (p < q) std::swap(p, q);
    return prop[size_t(k) * l2 + size_t(p) * (p - 1) / 2 + q - 1];
}

std::vector<double> run(const char* what, int order, int nprp, const Point& c, int distributed = 0) {
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> prop(size_t(nprp) * l2, 0.0), work(784 * size_t(nprp));
    XYZPRP.c = c;
    prcalc_order(Word8(what), order, prop.data(), work.data(), nprp, l2, distributed);
    return prop;
}

// Value of every basis function at c, from the shell table directly.
std::vector<double> function_values(const Point& c) {
    std::vector<double> v(INFOA.num + 1, 0.0);
    for (int ish = 1; ish <= NSHEL.nshell; ++ish) {
        const auto& a = INFOA.c[NSHEL.katom[ish]];
        const double dx = c[0] - a[0], dy = c[1] - a[1], dz = c[2] - a[2];
        const double r2 = dx * dx + dy * dy + dz * dz;
        for (int comp = NSHEL.kmin[ish]; comp <= NSHEL.kmax[ish]; ++comp) {
            const CartPow& p = cart_powers(comp);
            const int l = p.lx + p.ly + p.lz;
            const double* cc[7] = {NSHEL.cs.data(), NSHEL.cp.data(), NSHEL.cd.data(), NSHEL.cf.data(),
                                   NSHEL.cg.data(), NSHEL.ch.data(), NSHEL.ci.data()};
            double radial = 0;
            for (int g = NSHEL.kstart[ish]; g < NSHEL.kstart[ish] + NSHEL.kng[ish]; ++g)
                radial += cc[l][g] * std::exp(-NSHEL.ex[g] * r2);
            v[NSHEL.kloc[ish] + comp - NSHEL.kmin[ish]] = component_norm(comp) * radial * std::pow(dx, p.lx) *
                                                          std::pow(dy, p.ly) * std::pow(dz, p.lz);
        }
    }
    return v;
}

class PropertyIntegrals : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { korvid::libint_ref::initialize(); }
    static void TearDownTestSuite() { korvid::libint_ref::finalize(); }
    void SetUp() override {
        sethermite();
        setrys();
        OUTPUT = Output{};
        PAR = Par{};
        n = awkward_basis();
        l2 = int64_t(n) * (n + 1) / 2;
    }
    int n = 0;
    int64_t l2 = 0;
    const Point c{0.37, -0.81, 0.52};
};

// libint2's order of the Cartesian multipoles up to the third, and the place of each korvid
// component in it.
TEST_F(PropertyIntegrals, MultipolesAboutThePointAreLibintsUpToTheOctupole) {
    const Mapped m = map_basis();
    const auto ref = libint_matrices(m, korvid::libint_ref::Operator::emultipole3, n, c);
    // korvid: x y z, xx yy zz xy xz yz, xxx yyy zzz xxy xxz xyy yyz xzz yzz xyz.
    // libint2: 1, x y z, xx xy xz yy yz zz, xxx xxy xxz xyy xyz xzz yyy yyz yzz zzz.
    const int lib[19] = {1, 2, 3, 4, 7, 9, 5, 6, 8, 10, 16, 19, 11, 12, 13, 17, 15, 18, 14};
    const auto prop = run("ELMOM", 3, 19, c);
    double worst = 0;
    for (int k = 0; k < 19; ++k)
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= p; ++q) {
                const double want = ref[lib[k]][size_t(p - 1) * n + q - 1];
                worst = std::max(worst, std::fabs(at(prop, l2, k, p, q) - want) / std::max(1.0, std::fabs(want)));
            }
    EXPECT_LT(worst, 1e-11);

    // Lower orders are the leading components of the higher ones.
    const auto dip = run("ELMOM", 1, 3, c);
    const auto quad = run("ELMOM", 2, 9, c);
    for (int64_t e = 0; e < 3 * l2; ++e) ASSERT_NEAR(dip[e], prop[e], 1e-12 * std::max(1.0, std::fabs(prop[e])));
    for (int64_t e = 0; e < 9 * l2; ++e) ASSERT_NEAR(quad[e], prop[e], 1e-12 * std::max(1.0, std::fabs(prop[e])));
}

TEST_F(PropertyIntegrals, DensityIsTheProductOfTheFunctionValuesAtThePoint) {
    for (const Point& pt : {c, Point{INFOA.c[2][0], INFOA.c[2][1], INFOA.c[2][2]}}) {
        const auto v = function_values(pt);
        const auto prop = run("ELDEN", 0, 1, pt);
        double worst = 0;
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= p; ++q) worst = std::max(worst, std::fabs(at(prop, l2, 0, p, q) - v[p] * v[q]));
        EXPECT_LT(worst, 1e-12);
    }
    // On the second nucleus: its s functions give the product of their central values, and every
    // product with one of its p (or higher) functions vanishes.
    const Point on{INFOA.c[2][0], INFOA.c[2][1], INFOA.c[2][2]};
    const auto prop = run("ELDEN", 0, 1, on);
    int checked = 0;
    for (int ish = 1; ish <= NSHEL.nshell; ++ish) {
        if (NSHEL.katom[ish] != 2 || NSHEL.ktype[ish] < 2) continue;
        for (int p = NSHEL.kloc[ish]; p < NSHEL.kloc[ish] + NSHEL.kmax[ish] - NSHEL.kmin[ish] + 1; ++p)
            for (int q = 1; q <= n; ++q) {
                EXPECT_EQ(at(prop, l2, 0, p, q), 0.0) << p << " " << q;
                ++checked;
            }
    }
    EXPECT_GT(checked, 0);
}

// The field operators are the derivatives of the potential of a unit charge at the point:
// X/R**3 = d/dCx of 1/R. The raw second sums combine to the field gradient, which differs from the
// second derivative of 1/R by the contact term -(4 pi / 3) phi_p phi_q (C) on the diagonal.
TEST_F(PropertyIntegrals, FieldAndGradientAreDerivativesOfThePotentialOfAUnitCharge) {
    const Mapped m = map_basis();
    const double h = 2e-3;
    auto pot = [&](double dx, double dy, double dz) {
        // libint2 gives -<p|1/R|q>.
        auto v = libint_matrices(m, korvid::libint_ref::Operator::nuclear, n, {c[0] + dx, c[1] + dy, c[2] + dz})[0];
        for (double& x : v) x = -x;
        return v;
    };
    const auto v0 = pot(0, 0, 0);
    std::vector<std::vector<double>> first(3), second(6);
    const int diag[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int d = 0; d < 3; ++d) {
        auto s = [&](double k) { return pot(k * h * diag[d][0], k * h * diag[d][1], k * h * diag[d][2]); };
        const auto p1 = s(1), m1 = s(-1), p2 = s(2), m2 = s(-2);
        first[d].resize(v0.size());
        second[d].resize(v0.size());
        for (size_t e = 0; e < v0.size(); ++e) {
            first[d][e] = (-p2[e] + 8 * p1[e] - 8 * m1[e] + m2[e]) / (12 * h);
            second[d][e] = (-p2[e] + 16 * p1[e] - 30 * v0[e] + 16 * m1[e] - m2[e]) / (12 * h * h);
        }
    }
    const int mixed[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (int k = 0; k < 3; ++k) {
        auto s = [&](double a, double b) {
            double d[3] = {0, 0, 0};
            d[mixed[k][0]] = a * h;
            d[mixed[k][1]] = b * h;
            return pot(d[0], d[1], d[2]);
        };
        const auto pp = s(1, 1), pm = s(1, -1), mp = s(-1, 1), mm = s(-1, -1);
        const auto pp2 = s(2, 2), pm2 = s(2, -2), mp2 = s(-2, 2), mm2 = s(-2, -2);
        second[3 + k].resize(v0.size());
        for (size_t e = 0; e < v0.size(); ++e) {
            const double d1 = (pp[e] - pm[e] - mp[e] + mm[e]) / (4 * h * h);
            const double d2 = (pp2[e] - pm2[e] - mp2[e] + mm2[e]) / (16 * h * h);
            second[3 + k][e] = (4 * d1 - d2) / 3;
        }
    }
    const auto fld = run("ELFLD", 2, 9, c);
    const auto f1 = run("ELFLD", 1, 3, c);
    const auto rho = function_values(c);
    double worst_field = 0, worst_grad = 0;
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= p; ++q) {
            const size_t e = size_t(p - 1) * n + q - 1;
            for (int d = 0; d < 3; ++d) {
                worst_field = std::max(worst_field, std::fabs(at(fld, l2, d, p, q) - first[d][e]));
                EXPECT_NEAR(at(f1, l2, d, p, q), at(fld, l2, d, p, q), 1e-12);
            }
            const double xx = at(fld, l2, 3, p, q), yy = at(fld, l2, 4, p, q), zz = at(fld, l2, 5, p, q);
            const double contact = 4 * M_PI / 3 * rho[p] * rho[q];
            const double efg[6] = {2 * xx - yy - zz, 2 * yy - xx - zz, 2 * zz - xx - yy,
                                   3 * at(fld, l2, 6, p, q), 3 * at(fld, l2, 7, p, q), 3 * at(fld, l2, 8, p, q)};
            for (int k = 0; k < 6; ++k) {
                const double want = second[k][e] + (k < 3 ? contact : 0.0);
                worst_grad = std::max(worst_grad, std::fabs(efg[k] - want));
            }
        }
    EXPECT_LT(worst_field, 1e-8);
    EXPECT_LT(worst_grad, 1e-6);
}

TEST_F(PropertyIntegrals, UnnormalisedComponentsCarryNoSquareRootFactors) {
    const auto normed = run("ELMOM", 1, 3, c);
    OUTPUT.normf = 1;
    OUTPUT.normp = 1;
    const auto plain = run("ELMOM", 1, 3, c);
    // The d shell of atom 1 (third shell): xx keeps its value, xy loses sqrt(3).
    const int d0 = NSHEL.kloc[3];
    ASSERT_EQ(NSHEL.ktype[3], 3);
    const int s = NSHEL.kloc[1];
    EXPECT_DOUBLE_EQ(at(plain, l2, 0, d0, s), at(normed, l2, 0, d0, s));
    EXPECT_NEAR(at(plain, l2, 0, d0 + 3, s) * std::sqrt(3.0), at(normed, l2, 0, d0 + 3, s), 1e-14);
    EXPECT_NE(at(normed, l2, 0, d0 + 3, s), 0.0);
}

// Shares of three processes sum to the whole; each leaves the pairs of the others zero, and an
// unknown keyword gives zero matrices over whatever prop held.
TEST_F(PropertyIntegrals, SharedOutPairsSumToTheWholeAndUnknownWordsGiveZeros) {
    const auto whole = run("ELFLD", 2, 9, c);
    std::vector<double> sum(whole.size(), 0.0);
    int nonzero_shares = 0;
    for (int me = 0; me < 3; ++me) {
        PAR.nproc = 3;
        PAR.me = me;
        const auto part = run("ELFLD", 2, 9, c, 1);
        int nz = 0;
        for (size_t e = 0; e < sum.size(); ++e) {
            sum[e] += part[e];
            if (part[e] != 0) ++nz;
        }
        EXPECT_LT(nz, int(sum.size()) * 2 / 3);
        if (nz > 0) ++nonzero_shares;
    }
    PAR = Par{};
    EXPECT_EQ(nonzero_shares, 3);
    for (size_t e = 0; e < sum.size(); ++e) ASSERT_NEAR(sum[e], whole[e], 1e-13 * std::max(1.0, std::fabs(whole[e])));

    std::vector<double> prop(3 * l2, 7.0), work(784 * 3);
    prcalc_order(Word8("ELPOT"), 1, prop.data(), work.data(), 3, l2, 0);
    for (double v : prop) ASSERT_EQ(v, 0.0);
}

// A chosen set of shell pairs: those made equal the whole run's to the bit (a pair's integrals do
// not depend on the others), the rest keep what prop held; the field of a point in an FMO pair is
// assembled so from its monomers' integrals.
TEST_F(PropertyIntegrals, ChosenShellPairsEqualTheWholeRunAndTheOthersAreLeftAlone) {
    const auto whole = run("ELFLD", 1, 3, c);
    const int nsh = NSHEL.nshell;
    ASSERT_GE(nsh, 3);
    std::vector<int> shell_of(size_t(n) + 1, 0);
    for (int s = 1; s <= nsh; ++s)
        for (int comp = NSHEL.kmin[s]; comp <= NSHEL.kmax[s]; ++comp) shell_of[size_t(NSHEL.kloc[s] + comp - NSHEL.kmin[s])] = s;
    std::vector<uint8_t> want(size_t(nsh) * (nsh + 1) / 2, 0);
    for (int ii = 1; ii <= nsh; ++ii)
        for (int jj = 1; jj <= ii; ++jj) want[size_t(ii) * (ii - 1) / 2 + jj - 1] = (ii + 2 * jj) % 3 == 0 ? 1 : 0;
    std::vector<double> prop(3 * size_t(l2), 7.0), work(784 * 3);
    XYZPRP.c = c;
    prcalc_order(Word8("ELFLD"), 1, prop.data(), work.data(), 3, l2, 0, want.data());
    int made = 0, kept = 0;
    for (int k = 0; k < 3; ++k)
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= p; ++q) {
                int a = shell_of[size_t(p)], b = shell_of[size_t(q)];
                if (a < b) std::swap(a, b);
                if (want[size_t(a) * (a - 1) / 2 + b - 1]) {
                    ASSERT_EQ(at(prop, l2, k, p, q), at(whole, l2, k, p, q)) << k << " " << p << " " << q;
                    ++made;
                } else {
                    ASSERT_EQ(at(prop, l2, k, p, q), 7.0) << k << " " << p << " " << q;
                    ++kept;
                }
            }
    EXPECT_GT(made, 0);
    EXPECT_GT(kept, 0);
}

// Several points at once (one on an atom, one far off) give what the single-point route gives at
// each, to the bit, with and without chosen pairs; the property point is left as it was.
TEST_F(PropertyIntegrals, FieldAtManyPointsIsTheSinglePointFieldAtEach) {
    const int nsh = NSHEL.nshell;
    std::vector<uint8_t> want(size_t(nsh) * (nsh + 1) / 2, 0);
    for (size_t k = 0; k < want.size(); ++k) want[k] = k % 3 != 1 ? 1 : 0;
    const std::vector<Point> pts{c, INFOA.c[NSHEL.katom[1]], {4.0, 9.5, -12.0}};
    for (const uint8_t* chosen : {static_cast<const uint8_t*>(nullptr), static_cast<const uint8_t*>(want.data())}) {
        std::vector<std::vector<double>> many(pts.size(), std::vector<double>(3 * size_t(l2), 7.0));
        std::vector<double*> into;
        for (auto& m : many) into.push_back(m.data());
        const Point before{-1.5, 2.5, 0.25};
        XYZPRP.c = before;
        prcalc_field_points(int(pts.size()), pts.data(), into.data(), l2, chosen);
        EXPECT_EQ(XYZPRP.c, before);
        for (size_t k = 0; k < pts.size(); ++k) {
            std::vector<double> one(3 * size_t(l2), 7.0), work(784 * 3);
            XYZPRP.c = pts[k];
            prcalc_order(Word8("ELFLD"), 1, one.data(), work.data(), 3, l2, 0, chosen);
            for (size_t e = 0; e < one.size(); ++e) ASSERT_EQ(many[k][e], one[e]) << k << " " << e;
        }
    }
}

// The dipole integrals of the one-electron step: records 95 to 97 about the origin given, which
// becomes the property point.
TEST_F(PropertyIntegrals, DipoleIntegralsGoToTheirRecords) {
    const testing_util::ScratchDir scratch("prcalctest");
    const std::string dir = scratch.path();
    ::setenv("DICTNRY", (dir + "/dict").c_str(), 1);
    ENDPAUSE = 0;
    openda(0);
    int64_t words = 0;
    setfm(words);
    const Point o{0.5, -0.25, 1.0};
    dipint(o[0], o[1], o[2], 0);
    EXPECT_EQ(XYZPRP.c, o);
    const auto want = run("ELMOM", 1, 3, o);
    std::vector<double> rec(l2);
    for (int k = 0; k < 3; ++k) {
        daread(IOFILE.idaf, IOFILE.dir(), rec.data(), l2, 95 + k, 0);
        for (int64_t e = 0; e < l2; ++e) ASSERT_EQ(rec[e], want[size_t(k) * l2 + e]);
    }
    closda("DELETE");
    int64_t hw = 0;
    bigfm(hw);
}

}  // namespace
}  // namespace korvid
