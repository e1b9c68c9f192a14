// The Hessian rows of the bonded terms against five-point differences of their analytic gradients.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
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

void setup_fixture(const std::string& name, const std::string& extra) {
    const std::string base = name.substr(0, name.find('_'));
    setenv("INPUT", (DATA + "fixture.inp").c_str(), 1);
    bind_card_text(5, " $FELXYZ\n" + slurp(DATA + base + ".xyz") + " $END\n $FELKEY\n" + slurp(DATA + name + ".key") +
                          extra + " $END\n");
    feldin(5, 6);
    unbind_card_text(5);
}

const int BONDED[] = {T_BOND, T_ANGLE, T_IMPROP, T_IMPTOR, T_TORSION};

// The bonded gradient (sum of the five components), 3 per atom from index 3.
std::vector<double> bonded_gradient() {
    ebond1();
    eangle1();
    eimprop1();
    eimptor1();
    etors1();
    const int n = ATOMST.n;
    std::vector<double> g(size_t(3 * (n + 1)), 0.0);
    for (int comp : BONDED)
        for (int k = 1; k <= n; ++k)
            for (int l = 0; l < 3; ++l) g[size_t(3 * k + l)] += DERIV.d[comp][size_t(k)][size_t(l)];
    return g;
}

void bonded_rows(int i) {
    for (auto& row : HESSN.h) row.assign(MAXATM + 1, {0, 0, 0});
    ebond2(i);
    eangle2(i);
    eimprop2(i);
    eimptor2(i);
    etors2(i);
}

// Every row of every atom, flattened.
std::vector<double> all_rows() {
    std::vector<double> rows;
    for (int i = 1; i <= ATOMST.n; ++i) {
        bonded_rows(i);
        for (const auto& r : HESSN.h)
            for (int k = 1; k <= ATOMST.n; ++k) rows.insert(rows.end(), r[size_t(k)].begin(), r[size_t(k)].end());
    }
    return rows;
}

// The largest difference, in units of max(1, |element|), between the rows of every atom and
// five-point differences of the gradient; largest: the largest element seen.
double mismatch(double& largest) {
    const int n = ATOMST.n;
    double worst = 0;
    largest = 0;
    double* xyz[3] = {ATOMST.x.data(), ATOMST.y.data(), ATOMST.z.data()};
    const double h = 1e-4;
    for (int i = 1; i <= n; ++i) {
        bonded_rows(i);
        for (int m = 0; m < 3; ++m) {
            std::vector<double> g[4];
            const double steps[4] = {2 * h, h, -h, -2 * h};
            const double keep = xyz[m][i];
            for (int s = 0; s < 4; ++s) {
                xyz[m][i] = keep + steps[s];
                g[s] = bonded_gradient();
            }
            xyz[m][i] = keep;
            for (int k = 1; k <= n; ++k)
                for (int l = 0; l < 3; ++l) {
                    const size_t q = size_t(3 * k + l);
                    const double num = (-g[0][q] + 8 * g[1][q] - 8 * g[2][q] + g[3][q]) / (12 * h);
                    const double ana = HESSN.h[size_t(m)][size_t(k)][size_t(l)];
                    worst = std::max(worst, std::fabs(num - ana) / std::max(1.0, std::fabs(ana)));
                    largest = std::max(largest, std::fabs(ana));
                }
        }
    }
    return worst;
}

}  // namespace

// Bonds (Taylor and Morse forms, cubic and quartic terms), ordinary angles (with the cubic to
// sextic terms), improper dihedrals, improper torsions and torsions, with and without group
// weights: each atom's rows equal differences of the gradient to 1e-6 of each element.
TEST(MmBondedRows, MatchDifferencesOfTheGradient) {
    const struct {
        const char* fixture;
        const char* keys;
        int term;  // a component whose interactions the case must hold
    } cases[] = {
        {"ethane", "", T_TORSION},
        {"butane", "", T_TORSION},
        {"nma", "", T_IMPROP},
        {"nma", "BOND-CUBIC -2.55\nBOND-QUARTIC 3.7931\n", T_BOND},
        {"nma", "BONDTYPE MORSE\n", T_BOND},
        {"nma", "ANGLE-CUBIC -0.014\nANGLE-QUARTIC 0.000056\nANGLE-PENTIC -0.0000007\nANGLE-SEXTIC 0.000000022\n",
         T_ANGLE},
        {"nma", "TORSIONUNIT 0.7\n", T_TORSION},
        {"butane", "GROUP 1 -1 2 -5 9\nGROUP 2 -3 4 -10 14\nSELECT-GROUP 1 2 0.5\nSELECT-GROUP 1 1 0.25\n", T_ANGLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.keys);
        setup_fixture(c.fixture, c.keys);
        double e = 0;
        analysis(e);
        ASSERT_GT(ACTION.n[size_t(c.term)], 0);
        double largest = 0;
        EXPECT_LT(mismatch(largest), 1e-6);
        EXPECT_GT(largest, 1.0);
    }
}

// The Morse form's curvature at the ideal length equals that of the Taylor form without cubic and
// quartic terms, 2 u k.
TEST(MmBondedRows, MorseCurvatureAtTheIdealLength) {
    double rows[2];
    for (int morse = 0; morse < 2; ++morse) {
        setup_fixture("nma", morse ? "BONDTYPE MORSE\n" : "");
        // atom 6 (the amide hydrogen) has one bond; put it at the ideal length along its bond
        const int i = 6, j = COUPLE.i12[size_t(i)][1], b = ATMLST.bndlist[size_t(i)][1];
        ASSERT_EQ(COUPLE.n12[size_t(i)], 1);
        const double dx = ATOMST.x[size_t(i)] - ATOMST.x[size_t(j)], dy = ATOMST.y[size_t(i)] - ATOMST.y[size_t(j)],
                     dz = ATOMST.z[size_t(i)] - ATOMST.z[size_t(j)];
        const double r = std::sqrt(dx * dx + dy * dy + dz * dz), f = BOND.bl[size_t(b)] / r;
        ATOMST.x[size_t(i)] = ATOMST.x[size_t(j)] + f * dx, ATOMST.y[size_t(i)] = ATOMST.y[size_t(j)] + f * dy,
        ATOMST.z[size_t(i)] = ATOMST.z[size_t(j)] + f * dz;
        for (auto& row : HESSN.h) row.assign(MAXATM + 1, {0, 0, 0});
        ebond2(i);
        // the curvature along the bond direction
        const double s[3] = {f * dx / BOND.bl[size_t(b)], f * dy / BOND.bl[size_t(b)], f * dz / BOND.bl[size_t(b)]};
        double c = 0;
        for (int m = 0; m < 3; ++m)
            for (int l = 0; l < 3; ++l) c += s[m] * HESSN.h[size_t(m)][size_t(i)][size_t(l)] * s[l];
        rows[morse] = c;
        EXPECT_NEAR(c, 2 * BNDPOT.bndunit * BOND.bk[size_t(b)], 1e-9);
    }
    EXPECT_NEAR(rows[0], rows[1], 1e-9);
}

// In-plane angles: an angle at the trivalent carbonyl carbon marked in-plane, with the remaining
// neighbour as its fourth atom; its rows (differences of the gradient with 1e-7 steps) equal
// five-point differences to 1e-5.
TEST(MmBondedRows, InPlaneAngleRows) {
    setup_fixture("nma", "");
    int marked = 0;
    for (int n = 1; n <= ANGLE.nangle; ++n) {
        auto& t = ANGLE.iang[size_t(n)];
        if (COUPLE.n12[size_t(t[1])] != 3) continue;
        for (int k = 1; k <= 3; ++k) {
            const int d = COUPLE.i12[size_t(t[1])][size_t(k)];
            if (d != t[0] && d != t[2]) t[3] = d;
        }
        ANGLE.angin[size_t(n)] = true;
        ++marked;
    }
    ASSERT_GT(marked, 0);
    double largest = 0;
    EXPECT_LT(mismatch(largest), 1e-5);
    EXPECT_GT(largest, 1.0);
    // the rows leave the model's gradient arrays and coordinates as they were
    eangle1();
    const auto kept = DERIV.d[T_ANGLE];
    const auto x0 = ATOMST.x;
    for (auto& row : HESSN.h) row.assign(MAXATM + 1, {0, 0, 0});
    eangle2(2);
    EXPECT_EQ(DERIV.d[T_ANGLE], kept);
    EXPECT_EQ(ATOMST.x, x0);
}

// The rows never test activity: with the QM atoms and the frontier atom inactive they equal the
// rows of the same model with every atom active, also for interactions of inactive atoms only.
TEST(MmBondedRows, RowsIgnoreActivity) {
    setup_fixture("butane_qm", "");
    ASSERT_LT(USAGE.nuse, ATOMST.n);
    const auto with = all_rows();
    setup_fixture("butane", "");
    ASSERT_EQ(USAGE.nuse, ATOMST.n);
    const auto plain = all_rows();
    ASSERT_EQ(with.size(), plain.size());
    double big = 0;
    for (size_t j = 0; j < with.size(); ++j) {
        ASSERT_EQ(with[j], plain[j]) << j;
        big = std::max(big, std::fabs(with[j]));
    }
    EXPECT_GT(big, 1.0);
}

// The rows add to HESSN: two calls for one atom double them.
TEST(MmBondedRows, RowsAccumulate) {
    setup_fixture("nma", "");
    bonded_rows(2);
    const auto once = HESSN.h;
    ebond2(2);
    eangle2(2);
    eimprop2(2);
    eimptor2(2);
    etors2(2);
    double big = 0;
    for (int m = 0; m < 3; ++m)
        for (int k = 1; k <= ATOMST.n; ++k)
            for (int l = 0; l < 3; ++l) {
                const double v = once[size_t(m)][size_t(k)][size_t(l)];
                EXPECT_NEAR(HESSN.h[size_t(m)][size_t(k)][size_t(l)], 2 * v, 1e-13 * (1 + std::fabs(v)));
                big = std::max(big, std::fabs(once[size_t(m)][size_t(k)][size_t(l)]));
            }
    EXPECT_GT(big, 1.0);
}
