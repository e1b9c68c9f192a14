// p.V.p derivative integrals: the stored derivative matrices against central differences of the
// p.V.p matrix itself, translational invariance, the density-contracted form against the trace
// of the matrices, and a single atom.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/frames.h"
#include "core/rafile.h"
#include "core/run.h"
#include "core/tables.h"
#include "core/tests/scratch_dir.h"
#include "derivatives/derivatives.h"
#include "derivatives/pvpder.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/relwfn.h"
#include "integrals/integrals.h"
#include "integrals/relativistic.h"
#include "integrals/tests/shell_fixture.h"

using namespace korvid;

namespace {

using testing_shells::ShellSpec;

// Shells of every kind the loops must handle: s, L, d and an f on the heavy atom, s and p on the
// light ones.
int molecule(bool single) {
    // The second field picks the shell kind: 1 is s, 0 is L, 2 is p, 3 is d, 4 is f. Only the L
    // shell fills the last list, because it carries separate s and p contraction coefficients over
    // shared exponents.
    std::vector<ShellSpec> sh = {
        {1, 1, {120.0, 18.0, 4.1}, {0.07, 0.4, 0.6}, {}},
        {1, 0, {3.2, 0.8}, {-0.2, 1.1}, {0.3, 0.8}},
        {1, 3, {0.9}, {1.0}, {}},
        {1, 4, {0.7}, {1.0}, {}}};
    // The single-atom case returns before shells on centres 2 and 3 are added, since those centres
    // would not exist.
    if (single) return testing_shells::build({{9, 0.1, -0.2, 0.05}}, sh);
    sh.push_back({2, 1, {5.0, 0.7}, {0.3, 0.8}, {}});
    sh.push_back({3, 2, {1.1}, {1.0}, {}});
    return testing_shells::build({{9, 0.1, -0.2, 0.05}, {1, 0.3, 1.6, 1.2}, {2, -1.4, -0.6, 1.9}}, sh);
}

// Puts the global state back to defaults before choosing the method, so nothing set by an earlier
// test leaks in, then sets up the quadrature tables the integrals use. The geometry and basis from
// molecule() are not reset here.
void common(const char* method) {
    OUTPUT = Output{};
    RUNOPT = Runopt{};
    PAR = Par{};
    RELWFN = Relwfn{};
    RELWFN.method = Word8(method);
    sethermite();
    setrys();
}

// Evaluates the packed matrix at whatever coordinates INFOA.c holds now, which lets the difference
// loop displace an atom and simply call it again.
std::vector<double> pvp_matrix(int64_t l2) {
    std::vector<double> v(l2);
    pvp_share(v.data(), l2, 1, 0, false);
    return v;
}

std::vector<double> density(int64_t l2) {
    std::vector<double> p(l2);
    // The values change sign and differ between neighbours, so a swapped or misplaced element
    // shows up in the trace. Element 0 is 0.45.
    for (int64_t k = 0; k < l2; ++k) p[k] = 0.4 * std::cos(0.7 * double(k)) + 0.05;
    return p;
}

TEST(PvpDerivatives, StoredMatricesAreTheDerivativesOfTheMatrix) {
    const int n = molecule(false);
    common("RESC");
    const int nat = INFOA.nat;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    // The 7.0 fill shows that old contents of fd do not survive into the result. The zero density
    // shows that the stored matrices do not depend on p.
    std::vector<double> fd(3 * nat * l2, 7.0), p(l2, 0.0);
    hfpvp(p.data(), fd.data(), l2);
    // Adds its part to what hfpvp left in fd; only the sum of the two is the full derivative.
    dpvpint(p.data(), fd.data(), l2);
    const double h = 1e-4;
    double scale = 0;
    for (double v : fd) scale = std::max(scale, std::abs(v));
    // The tolerances below are relative to scale, so a near-zero set of matrices must not get
    // through.
    ASSERT_GT(scale, 1.0);
    for (int a = 1; a <= nat; ++a)
        for (int k = 0; k < 3; ++k) {
            const double keep = INFOA.c[a][k];
            INFOA.c[a][k] = keep + h;
            const std::vector<double> plus = pvp_matrix(l2);
            INFOA.c[a][k] = keep - h;
            const std::vector<double> minus = pvp_matrix(l2);
            // Restores the saved value instead of adding h back, so no rounding builds up over the
            // displacements.
            INFOA.c[a][k] = keep;
            // Atoms count from 1 but matrices from 0: atom 2, direction 1 is matrix 3 * 1 + 1 = 4
            // and starts at 4 * l2.
            const double* m = &fd[(3 * (a - 1) + k) * l2];
            for (int64_t e = 0; e < l2; ++e)
                ASSERT_NEAR(m[e], (plus[e] - minus[e]) / (2 * h), 1e-7 * scale) << "atom " << a << " dir " << k << " element " << e;
        }
    // Moving every atom together changes nothing.
    for (int k = 0; k < 3; ++k)
        for (int64_t e = 0; e < l2; ++e) {
            double s = 0;
            for (int a = 1; a <= nat; ++a) s += fd[(3 * (a - 1) + k) * l2 + e];
            EXPECT_NEAR(s, 0.0, 1e-12 * scale) << k << " " << e;
        }
}

// RESC mode with the relativistic work file: exactly the 3 NAT p.V.p records (block 6 NAT + 1 ..
// 9 NAT) are written, each holding its derivative matrix.
TEST(PvpDerivatives, ResCWritesThreeRecordsPerAtom) {
    const int n = molecule(false);
    common("RESC");
    const int nat = INFOA.nat;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> fd(3 * nat * l2), p(l2, 0.0);
    // An entry of -1 marks a record not yet written, which is what the loop below tests.
    std::vector<int32_t> ioda(12 * size_t(nat), -1);
    const testing_util::ScratchDir scratch("pvpder");
    const std::string dir = scratch.path();
    setenv("DAFL30", (dir + "/job.F30").c_str(), 1);
    const int32_t keep = PAR.dskwrk;
    PAR.dskwrk = 1;
    raopen(30, ioda.data(), 0, 12 * nat, l2, -5);
    hfpvp(p.data(), fd.data(), l2);
    dpvpint(p.data(), fd.data(), l2, ioda.data());
    for (int r = 1; r <= 12 * nat; ++r) {
        // With three atoms the block is records 19 to 27 of 36, and record 19 holds matrix 0.
        const bool block = r > 6 * nat && r <= 9 * nat;
        EXPECT_EQ(ioda[r - 1] != -1, block) << "record " << r;
        if (!block) continue;
        std::vector<double> m(l2);
        raread(30, ioda.data(), m.data(), l2, r, 0);
        // Exact equality is right here, because the record is a stored copy and not a recomputed
        // value.
        for (int64_t e = 0; e < l2; ++e) ASSERT_EQ(m[e], fd[(r - 6 * nat - 1) * l2 + e]) << "record " << r;
    }
    raclos(30, "DELETE");
    PAR.dskwrk = keep;
}

TEST(PvpDerivatives, ContractedFormIsTheTraceOverFourCSquared) {
    const int n = molecule(false);
    common("RESC");
    const int nat = INFOA.nat;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> fd(3 * nat * l2), p = density(l2);
    hfpvp(p.data(), fd.data(), l2);
    dpvpint(p.data(), fd.data(), l2);
    std::vector<double> want(3 * nat, 0.0);
    const double c2 = RELWFN.clight2;
    for (int t = 0; t < 3 * nat; ++t) {
        int64_t e = 0;
        // Only the lower triangle is packed, so each off-diagonal element counts twice in the
        // trace.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j, ++e) want[t] += (i == j ? 1.0 : 2.0) * p[e] * fd[t * l2 + e] / (4 * c2);
    }
    for (const char* method : {"NESC", "DK"}) {
        common(method);
        // The contributions accumulate in GRAD.de, so it is cleared for each method.
        GRAD.de.fill(0.0);
        // A null matrix pointer goes with the contracted form, where the result lands in GRAD.de.
        hfpvp(p.data(), nullptr, l2);
        dpvpint(p.data(), nullptr, l2);
        for (int t = 0; t < 3 * nat; ++t) EXPECT_NEAR(GRAD.de[t], want[t], 1e-12 * (1 + std::abs(want[t]))) << method << t;
    }
    double largest = 0;
    for (double v : want) largest = std::max(largest, std::abs(v));
    // Guards against a reference so small that the comparison above would prove nothing.
    EXPECT_GT(largest, 1e-4);
}

TEST(PvpDerivatives, SingleAtomContributesNothing) {
    const int n = molecule(true);
    common("NESC");
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    const std::vector<double> p = density(l2);
    GRAD.de.fill(0.0);
    hfpvp(p.data(), nullptr, l2);
    // Copied now because dpvpint adds to the same GRAD.de entries. With one atom, moving it moves
    // every function and the nucleus together, so the two parts must cancel.
    const double hf[3] = {GRAD.de[0], GRAD.de[1], GRAD.de[2]};
    dpvpint(p.data(), nullptr, l2);
    EXPECT_GT(std::abs(hf[0]) + std::abs(hf[1]) + std::abs(hf[2]), 1e-6);  // each part alone is not zero
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(GRAD.de[k], 0.0, 1e-12 * std::max(1.0, std::abs(hf[k]))) << k;
}

}  // namespace
