// The sparse MM Hessian, the preconditioners, the line search and the truncated-Newton
// minimiser on small MM models and test functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "input/cardio.h"
#include "mm/mm.h"

using namespace korvid;

namespace {

const std::string DATA = std::string(KORVID_SOURCE_DIR) + "/mm/tests/data/";

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void setup(const std::string& xyz, const std::string& keys) {
    setenv("INPUT", (DATA + "fixture.inp").c_str(), 1);
    bind_card_text(5, " $FELXYZ\n" + xyz + " $END\n $FELKEY\n" + keys + " $END\n");
    feldin(5, 6);
    unbind_card_text(5);
    MINIMA = Minima{};
    LINMIN = Linmin{};
}

// Butane with the bonded and the non-bonded terms (van der Waals and charges).
void butane(const std::string& extra = "") {
    setup(slurp(DATA + "butane.xyz"), slurp(DATA + "butane_nb.key") + extra);
}

// The dense 3N x 3N matrix of a sparse Hessian over nv variables.
std::vector<double> dense(const SparseHessian& hs, int nv) {
    std::vector<double> a(size_t(nv * nv), 0.0);
    for (int i = 0; i < nv; ++i) {
        a[size_t(i * nv + i)] = hs.hdiag[size_t(i)];
        for (int p = hs.hinit[size_t(i)]; p <= hs.hstop[size_t(i)]; ++p) {
            const int k = hs.hindex[size_t(p)];
            EXPECT_GT(k, i);
            a[size_t(i * nv + k)] = a[size_t(k * nv + i)] = hs.h[size_t(p)];
        }
    }
    return a;
}

// Largest difference, in units of max(1, |element|), between a and central differences of the
// MM gradient over the coordinates of active atoms (rows of inactive atoms must be zero).
double mismatch_with_differences(const std::vector<double>& a, double& largest) {
    const int n = ATOMST.n, nv = 3 * n;
    double* xyz[3] = {ATOMST.x.data(), ATOMST.y.data(), ATOMST.z.data()};
    const double h = 1e-5;
    double worst = 0;
    largest = 0;
    for (int i = 1; i <= n; ++i)
        for (int m = 0; m < 3; ++m) {
            const int row = 3 * (i - 1) + m;
            if (!USAGE.use[size_t(i)]) {
                for (int c = 0; c < nv; ++c) worst = std::max(worst, std::fabs(a[size_t(row * nv + c)]));
                continue;
            }
            const double keep = xyz[m][i];
            std::vector<double> gp, gm;
            double e;
            xyz[m][i] = keep + h;
            gradient(e, gp);
            xyz[m][i] = keep - h;
            gradient(e, gm);
            xyz[m][i] = keep;
            for (int k = 1; k <= n; ++k) {
                if (!USAGE.use[size_t(k)]) continue;
                for (int c = 0; c < 3; ++c) {
                    const int col = 3 * (k - 1) + c;
                    const double num = (gp[size_t(col)] - gm[size_t(col)]) / (2 * h);
                    const double ana = a[size_t(row * nv + col)];
                    worst = std::max(worst, std::fabs(num - ana) / std::max(1.0, std::fabs(ana)));
                    largest = std::max(largest, std::fabs(ana));
                }
            }
        }
    return worst;
}

}  // namespace

// The assembled Hessian of butane with every term (all atoms active, and with the QM methyl
// and the frontier carbon inactive) equals central differences of the MM gradient to 1e-5;
// inactive atoms have empty rows and zero diagonals.
TEST(MmHessian, MatchesDifferencesOfTheGradient) {
    for (const char* extra : {"", "INACTIVE 1 2 5 6 7\n"}) {
        SCOPED_TRACE(extra);
        butane(extra);
        SparseHessian hs;
        hessian(hs);
        const auto a = dense(hs, 3 * ATOMST.n);
        double largest = 0;
        EXPECT_LT(mismatch_with_differences(a, largest), 1e-5);
        EXPECT_GT(largest, 10.0);
        for (int i = 1; i <= ATOMST.n; ++i)
            if (!USAGE.use[size_t(i)])
                for (int m = 0; m < 3; ++m) {
                    const int row = 3 * (i - 1) + m;
                    EXPECT_EQ(hs.hstop[size_t(row)], hs.hinit[size_t(row)] - 1);
                    EXPECT_EQ(hs.hdiag[size_t(row)], 0.0);
                }
    }
}

// HESS-CUTOFF drops whole atom-pair blocks whose largest element is below it and keeps every
// other block whole; the own 3 x 3 block of an atom is always stored. One active atom: rows of
// 2, 1 and 0 elements.
TEST(MmHessian, CutoffDropsWholeBlocks) {
    butane();
    SparseHessian full;
    hessian(full);
    const int nv = 3 * ATOMST.n;
    const auto a = dense(full, nv);
    for (double cut : {0.0, 0.5, 5.0}) {
        SCOPED_TRACE(cut);
        CUTOFF.hesscut = cut;
        SparseHessian hs;
        hessian(hs);
        int expected = 0, dropped = 0;
        for (int i = 1; i <= ATOMST.n; ++i) {
            expected += 3;
            for (int k = i + 1; k <= ATOMST.n; ++k) {
                double big = 0;
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c)
                        big = std::max(big, std::fabs(a[size_t((3 * (i - 1) + r) * nv + 3 * (k - 1) + c)]));
                if (big >= cut) expected += 9;
                else ++dropped;
            }
        }
        if (cut > 1.0) EXPECT_GT(dropped, 0);
        if (cut == 0.0) EXPECT_EQ(dropped, 0);
        EXPECT_EQ(hs.hstop[size_t(nv - 1)] + 1, expected);
        // what is kept equals the full Hessian
        const auto b = dense(hs, nv);
        for (size_t q = 0; q < b.size(); ++q)
            if (b[q] != 0.0) EXPECT_EQ(b[q], a[q]);
    }
    CUTOFF.hesscut = 0.0;
    butane("INACTIVE 1 2 3 4 5 6 7 8 9 10 11 12 13\n");
    ASSERT_EQ(USAGE.nuse, 1);
    SparseHessian one;
    hessian(one);
    const int r = 3 * 13;
    EXPECT_EQ(one.hstop[size_t(r)] - one.hinit[size_t(r)] + 1, 2);
    EXPECT_EQ(one.hstop[size_t(r + 1)] - one.hinit[size_t(r + 1)] + 1, 1);
    EXPECT_EQ(one.hstop[size_t(r + 2)] - one.hinit[size_t(r + 2)] + 1, 0);
    EXPECT_EQ(one.hstop[size_t(r + 2)], 2);
    EXPECT_GT(one.hdiag[size_t(r)], 0.0);
}

// Beyond 1,000,000 stored elements the Hessian driver stops the run with its message. With no
// cutoff every pair of the 480 atoms is kept: atoms 1..i need 3 i + 9 (480 i - i (i + 1) / 2)
// elements, 999765 for i = 390 and 1000569 for i = 391.
TEST(MmHessianDeathTest, StorageLimitStops) {
    std::string xyz = "480 argon-like atoms\n";
    for (int i = 0; i < 480; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "%3d Ar %12.6f %12.6f %12.6f 1\n", i + 1, 4.0 * (i % 8), 4.0 * ((i / 8) % 8),
                      4.0 * (i / 64));
        xyz += line;
    }
    setup(xyz, "PARAMETERS argon\n");
    SparseHessian hs;
    // the stop's lines go to the output unit: in the child it is joined to stderr
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            hessian(hs);
        },
        testing::ExitedWithCode(0),
        "Current atom : +391 +Total atoms : +480\n Current required Hessian storage : +1000569\n"
        " Maximum allowed Hessian storage : +1000000(.|\n)*HESSIAN  --  Increase MAXHESS and/or HESSCUT");
    // with a cutoff the distant pairs go and it fits
    CUTOFF.hesscut = 0.01;
    hessian(hs);
    EXPECT_LT(hs.hstop[size_t(3 * 480 - 1)] + 1, MAXHESS);
    CUTOFF.hesscut = 0.0;
}
