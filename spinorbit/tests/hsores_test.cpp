// The spin-orbit matrix: its diagonal from the spin-free energies, the eigenvalues and weights
// of a p doublet under zeta L.S (levels -zeta and +zeta/2), the punched $SPNORB group, and the
// four line forms of the coupling-constant table.
#include "spinorbit/hsores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/records/trnmom.h"
#include "core/run.h"
#include "spinorbit/tests/capture.h"

namespace korvid {
namespace {

// zeta L.S over p_x, p_y, p_z of a doublet, basis (orbital, Ms = +1/2, -1/2): <a|L_k|b> = -i eps(k,a,b).
std::vector<cplx> p_doublet_ls(double zeta) {
    const cplx i(0, 1);
    // The spin-1/2 matrices, half the Pauli matrices, with rows and columns ordered Ms = +1/2,
    // -1/2.
    const cplx sx[2][2] = {{0.0, 0.5}, {0.5, 0.0}}, sy[2][2] = {{0.0, -0.5 * i}, {0.5 * i, 0.0}},
               sz[2][2] = {{0.5, 0.0}, {0.0, -0.5}};
    // The sign of the permutation (k, a, b). Once all three differ, a alone decides: if it follows
    // k cyclically the order is even. For k = 2, a = 0 the expression is (0 - 2 + 3) % 3 = 1, so
    // the result is +1.
    auto eps = [](int k, int a, int b) {
        if (k == a || a == b || k == b) return 0.0;
        return ((a - k + 3) % 3 == 1) ? 1.0 : -1.0;
    };
    std::vector<cplx> h(36);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            for (int s = 0; s < 2; ++s)
                for (int t = 0; t < 2; ++t) {
                    // For a = x, b = y and both spins up only the z term survives: zeta * (-i) * 1
                    // * 0.5, which is -50i at zeta = 100.
                    const cplx v =
                        zeta * (-i) * (eps(0, a, b) * sx[s][t] + eps(1, a, b) * sy[s][t] + eps(2, a, b) * sz[s][t]);
                    // Stored by columns, with (b, t) as the column and (a, s) as the row; the
                    // example just given lands at 2 * 6 + 0 = 12.
                    h[size_t(b * 2 + t) * 6 + size_t(a * 2 + s)] = v;
                }
    return h;
}

// The numbers of the lines that follow the first line holding the heading (count of them).
std::vector<double> numbers_after(const std::vector<std::string>& lines, const std::string& heading, size_t count) {
    std::vector<double> out;
    size_t k = 0;
    while (k < lines.size() && lines[k].find(heading) == std::string::npos) ++k;
    // The heading line itself is skipped. A heading that is not found leaves k past the end, and
    // the result is empty. The count is tested between lines, so a last line with more numbers
    // than needed is still read whole.
    for (++k; k < lines.size() && out.size() < count; ++k) {
        std::istringstream in(lines[k]);
        // Extraction ends at the first token that is not a number, so a line of text contributes
        // only the numbers it begins with.
        for (double x; in >> x;) out.push_back(x);
    }
    return out;
}

// PAR and TRNMOM are global state that the routines under test read. Clearing them on both sides
// of a test keeps block counts and dimensions from leaking into the next one.
class Hsores : public ::testing::Test {
  protected:
    void SetUp() override {
        PAR = Par{};
        TRNMOM = Trnmom{};
    }
    void TearDown() override {
        PAR = Par{};
        TRNMOM = Trnmom{};
    }
};

TEST_F(Hsores, AddzeroPutsRelativeEnergiesOnTheDiagonal) {
    // Block 1: singlet, 2 states; block 2: triplet, 1 state (L = 2). Reference 1002.
    TRNMOM.numci = 2;
    // mxst is the stride of the energy table, not the number of states in a block. Block 2
    // therefore starts at e[2], and e[3] is padding that belongs to no state.
    TRNMOM.mxst = 2;
    const int32_t mult[] = {1, 3}, nstate[] = {2, 1};
    const double e[] = {-1.0, -0.9, -0.95, 0.0};
    const int n = 5;
    // A value that cannot come from the energies, so an element written by mistake shows up.
    std::vector<cplx> h(25, cplx(7, 7));
    std::vector<double> diag(5);
    UnitCapture out(6);
    // A reference is written as block * 1000 + state, so 1002 is state 2 of block 1, at -0.9.
    const double eref = addzero(n, h.data(), diag.data(), e, mult, nstate, 1002);
    EXPECT_DOUBLE_EQ(eref, -0.9);
    // Each state appears once per Ms component: 2 * 1 + 1 * 3 = 5 rows. The triplet gives -0.95 +
    // 0.9 = -0.05 three times.
    const double want[] = {-0.1, 0.0, -0.05, -0.05, -0.05};
    for (int p = 0; p < n; ++p) {
        EXPECT_NEAR(diag[size_t(p)], want[p] * kSoHartreeCm, 1e-9) << p;
        // A step of n + 1 = 6 walks down the diagonal of the 5 by 5 matrix.
        EXPECT_EQ(h[size_t(p) * 6], cplx(diag[size_t(p)], 0.0));
    }
    EXPECT_EQ(h[1], cplx(7, 7));  // off the diagonal nothing changes
    EXPECT_NE(out.text().find(" REFERENCE STATE IS SET TO    2 IN THE DRT NO. 1 (  1002)."), std::string::npos)
        << out.text();
    // Positions are one-based. Block 2 begins after the two singlet rows, so the third component
    // of its first state is 2 + 3 = 5.
    EXPECT_EQ(so_position(mult, nstate, 2, 1, 3), 5);
    EXPECT_EQ(so_position(mult, nstate, 1, 2, 1), 2);
}

TEST_F(Hsores, Add0mpCouplesEqualMsComponentsOfOneBlock) {
    TRNMOM.numci = 1;
    TRNMOM.mxst = 2;
    const int32_t mult[] = {3}, nstate[] = {2};
    const double e[] = {-2.0, -1.5};
    // A full 2 by 2 matrix over the states of the block. Its diagonal replaces the plain energies
    // in h, while diag still receives the values from e.
    const double hmp[] = {-2.01, 0.002, 0.002, -1.49};
    const int n = 6;
    std::vector<cplx> h(36);
    std::vector<double> diag(6);
    UnitCapture out(6), pun(7);
    // Reference 0 measures from the lowest state, -2.0 here. The diagonal of h becomes -2.01 + 2.0
    // = -0.01 and -1.49 + 2.0 = 0.51, whereas diag gets 0 and 0.5.
    add0mp(n, h.data(), diag.data(), e, hmp, mult, nstate, 0);
    const double c = kSoHartreeCm;
    for (int comp = 1; comp <= 3; ++comp) {
        // The three components of a state are adjacent, so equal Ms in the two states lies three
        // rows apart.
        const int p1 = comp - 1, p2 = 3 + comp - 1;
        EXPECT_NEAR(h[size_t(p1) * 6 + size_t(p1)].real(), -0.01 * c, 1e-8);
        EXPECT_NEAR(h[size_t(p2) * 6 + size_t(p2)].real(), 0.51 * c, 1e-8);
        EXPECT_NEAR(h[size_t(p2) * 6 + size_t(p1)].real(), 0.002 * c, 1e-9);
        EXPECT_NEAR(diag[size_t(p1)], 0.0, 1e-12);
        EXPECT_NEAR(diag[size_t(p2)], 0.5 * c, 1e-8);
    }
    EXPECT_EQ(h[1], cplx(0, 0));  // Ms +1 and 0 of state 1 stay uncoupled
    // Column 4 is state 2 with Ms = 0 and row 0 is state 1 with Ms = +1: different Ms, so the
    // spin-free matrix must not couple them.
    EXPECT_EQ(h[4 * 6 + 0], cplx(0, 0));
    const auto pl = pun.lines();
    ASSERT_FALSE(pl.empty());
    EXPECT_EQ(pl[0], " MCQDPT SPIN-FREE HAMILTONIAN");
    EXPECT_EQ(pl.size(), 1u + 6 * 3);  // a row: one record of five elements (two lines), one of one
    // Nothing may reach unit 6; the matrix goes to the punch unit alone.
    EXPECT_TRUE(out.text().empty());
}

// A reference can fail by its state number being too large, by its block not existing, or by its
// state being zero. These tests stand outside the fixture, so TRNMOM is set and cleared by hand.
TEST(HsoresStops, AReferenceThatNamesNoStateStops) {
    struct Case {
        int32_t rstate;
        const char* lines;
    };
    // The second printed line gives the number of blocks and the number of states in the named
    // block. For 3001 there is no third block to count, so the expected line ends after the 2.
    const Case cases[] = {
        {2003, "ILLEGAL NZSPIN        2003           2           3\n ILLEGAL NZSPIN           2           2"},
        {3001, "ILLEGAL NZSPIN        3001           3           1\n ILLEGAL NZSPIN           2\n"},
        {1000, "ILLEGAL NZSPIN        1000           1           0\n ILLEGAL NZSPIN           2           3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rstate);
        TRNMOM.numci = 2;
        TRNMOM.mxst = 3;
        const int32_t mult[] = {1, 3}, nstate[] = {3, 2};
        std::vector<double> e(6, 0.0), diag(9);
        std::vector<cplx> h(81);
        // Death tests match their pattern against stderr only, so unit 6 is sent there for the
        // duration of both checks and handed back to stdout afterwards.
        set_unit_stream(6, stderr);
        EXPECT_EXIT(addzero(9, h.data(), diag.data(), e.data(), mult, nstate, c.rstate),
                    ::testing::ExitedWithCode(911 & 255), c.lines);
        // One 3 by 3 matrix, mxst squared, for each of the two blocks.
        std::vector<double> hmp(18);
        EXPECT_EXIT(add0mp(9, h.data(), diag.data(), e.data(), hmp.data(), mult, nstate, c.rstate),
                    ::testing::ExitedWithCode(911 & 255), c.lines);
        set_unit_stream(6, stdout);
    }
    TRNMOM = Trnmom{};
}

TEST_F(Hsores, PDoubletSplitsIntoTwoAndFourLevels) {
    TRNMOM.numci = 1;
    TRNMOM.mxst = 3;
    const int32_t mult[] = {2}, nstate[] = {3};
    const double e[] = {-0.5, -0.5, -0.5};
    const int n = 6;
    const double zeta = 100.0;
    std::vector<cplx> h = p_doublet_ls(zeta), h0;
    // In these tests rwork is given 3n and cwork 2n elements.
    std::vector<double> w(6), rwork(18);
    std::vector<cplx> cwork(12);
    std::vector<int32_t> label(6);
    // Coupling sums as a builder keeps them: the squared magnitudes over the Ms pairs.
    std::vector<double> full(9), one(9);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int a = 0; a < 2; ++a)
                for (int b = 0; b < 2; ++b) s += std::norm(h[size_t(j * 2 + b) * 6 + size_t(i * 2 + a)]);
            // Summed over all nine state pairs this is the trace of the squared matrix: 2 * 100^2
            // + 4 * 50^2 = 30000, whose root is the 173.21 expected in the table. A quarter of it
            // halves the root to 86.60.
            full[size_t(j * 3 + i)] = s;
            one[size_t(j * 3 + i)] = s / 4;
        }
    UnitCapture out(6), pun(7);
    // The three energies equal the reference, so the diagonal becomes zero and the couplings
    // already in h are kept. The copy h0 has to be taken here, since hsores overwrites h with the
    // eigenvectors and w with the eigenvalues.
    addzero(n, h.data(), w.data(), e, mult, nstate, 1001);
    h0 = h;
    hsores(n, h.data(), w.data(), rwork.data(), cwork.data(), nstate, mult, e, label.data(), 2, full.data(), one.data(),
           1, 1001, 1, "  CI  ");
    const double want[] = {-zeta, -zeta, zeta / 2, zeta / 2, zeta / 2, zeta / 2};
    for (int k = 0; k < n; ++k) EXPECT_NEAR(w[size_t(k)], want[k], 1e-10);
    // The eigenvectors diagonalise the matrix.
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            // Forms the product of eigenvector a, the saved matrix and eigenvector b. Vectors
            // within a degenerate level are fixed only up to a rotation among themselves, so
            // comparing them with fixed values would be unreliable; this product does not depend
            // on that choice.
            cplx s = 0;
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c)
                    s += std::conj(h[size_t(a) * 6 + size_t(r)]) * h0[size_t(c) * 6 + size_t(r)] *
                         h[size_t(b) * 6 + size_t(c)];
            EXPECT_NEAR(std::abs(s - (a == b ? cplx(want[a], 0) : cplx(0, 0))), 0.0, 1e-10);
        }
    const auto ol = out.lines();
    const auto mixed = numbers_after(ol, "SPIN-MIXED   CI   STATES (CM-1 UNIT) ---", 6);
    ASSERT_EQ(mixed.size(), 6u);
    for (int k = 0; k < n; ++k) EXPECT_NEAR(mixed[size_t(k)], want[k], 1e-3);
    const auto adiab = numbers_after(ol, "  CI   ADIABATIC STATES (CM-1 UNIT) ---", 6);
    for (double x : adiab) EXPECT_EQ(x, 0.0);
    // Every spin-mixed state's weights sum to one; the dominant state's label is printed.
    int states = 0;
    // A state's header is followed by a line with the total, one with the state numbers and one
    // with the weights, hence the offsets 1, 2 and 3 from k.
    for (size_t k = 0; k < ol.size(); ++k)
        if (ol[k].rfind(" STATE", 0) == 0 && ol[k].find("RELATIVE E=") != std::string::npos) {
            ++states;
            EXPECT_EQ(ol[k + 1], "         1.0000");
            EXPECT_EQ(ol[k + 2], "          1      2      3");
            std::istringstream in(ol[k + 3]);
            double a = 0, b = 0, c = 0;
            in >> a >> b >> c;
            EXPECT_NEAR(a + b + c, 1.0, 2e-4);
            // The label names a state of largest weight (the printed weights are rounded).
            const double lw[] = {a, b, c};
            // The label occupies the last six characters of the header line.
            const int lab = std::stoi(ol[k].substr(ol[k].size() - 6));
            ASSERT_TRUE(lab >= 1001 && lab <= 1003) << ol[k];
            // Ties have to be accepted: in the lower pair each orbital has weight one third, so
            // rounding may settle which of the three is named.
            EXPECT_GE(lw[lab - 1001], std::max({a, b, c}) - 1e-4) << ol[k];
        }
    EXPECT_EQ(states, 6);
    EXPECT_NE(out.text().find(" EIGENVALUES AND EIGENVECTORS OF THE SO   CI   HAMILTONIAN"), std::string::npos);
    // The three degenerate states form one group with themselves: sqrt(tr (zeta L.S)^2) = zeta sqrt(3).
    EXPECT_NE(out.text().find("\n  2 ( 1) | 2 ( 1) |    1- 3   |    1- 3   |       173.21|        86.60\n"),
              std::string::npos)
        << out.text();

    // The punched group: heading, the matrix before diagonalisation (Hermitian), both energy lists.
    const auto pl = pun.lines();
    // The heading, three lines for each of the six matrix rows, and at least six more for the
    // energy lists and the end line.
    ASSERT_GE(pl.size(), 1u + 18 + 6);
    EXPECT_EQ(pl[0], " $SPNORB ---   CI   SPIN-ORBIT MATRIX ELEMENTS.");
    std::vector<double> nums;
    for (size_t k = 1; k <= 18; ++k) {
        std::istringstream in(pl[k].substr(5));  // the row number, or the indent of a second line
        for (double x; in >> x;) nums.push_back(x);
    }
    // Six rows of six complex numbers, as real and imaginary parts: 6 * 6 * 2 = 72.
    ASSERT_EQ(nums.size(), 72u);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            // The punch runs along rows while h0 is stored by columns, so r and c change places in
            // the lookup.
            const cplx z(nums[size_t(r * 12 + 2 * c)], nums[size_t(r * 12 + 2 * c + 1)]);
            EXPECT_NEAR(std::abs(z - h0[size_t(c) * 6 + size_t(r)]), 0.0, 1e-6);
            EXPECT_NEAR(std::abs(z - std::conj(h0[size_t(r) * 6 + size_t(c)])), 0.0, 1e-6);
        }
    EXPECT_EQ(pl[pl.size() - 1], " $END");
    EXPECT_NE(
        pun.text().find("  CI   SPIN-MIXED STATES---\n       -100.000       -100.000         50.000         50.000"),
        std::string::npos)
        << pun.text();
}

TEST_F(Hsores, ReferenceZeroShiftsToTheLowestSpinMixedState) {
    TRNMOM.numci = 1;
    TRNMOM.mxst = 2;
    const int32_t mult[] = {1}, nstate[] = {2};
    const double e[] = {-1.0, -0.99};
    std::vector<cplx> h(4);
    std::vector<double> w(2), rwork(6), full(4, 0.0);
    std::vector<cplx> cwork(4);
    std::vector<int32_t> label(2);
    UnitCapture out(6), pun(7);
    addzero(2, h.data(), w.data(), e, mult, nstate, 0);
    // The coupling must be set after addzero has filled the diagonal. Both triangles get the same
    // real value, which keeps the matrix Hermitian.
    h[2] = cplx(1000, 0);
    h[1] = cplx(1000, 0);
    hsores(2, h.data(), w.data(), rwork.data(), cwork.data(), nstate, mult, e, label.data(), 1, full.data(),
           full.data(), 0, 0, 1, "  CI  ");
    const std::string t = out.text();
    EXPECT_NE(t.find(" REFERENCE STATE IS SET TO    1 IN THE DRT NO. 1 (     0)."), std::string::npos) << t;
    // The matrix has 0 and 2 * half on its diagonal and 1000 beside it, so its eigenvalues are
    // half - r and half + r. With 0.01 hartree near 2195 cm-1, half is about 1097 and r about
    // 1485, which puts the levels near -387 and 2582.
    const double half = 0.01 * kSoHartreeCm / 2, r = std::sqrt(half * half + 1e6);
    const auto ol = out.lines();
    // For reference 0 the energies are shifted so that the lowest mixed state is exactly zero; the
    // gap 2r is what remains.
    const auto rel = numbers_after(ol, "(RELATIVE TO THE LOWEST SPIN-MIXED STATE)", 2);
    ASSERT_EQ(rel.size(), 2u);
    EXPECT_EQ(rel[0], 0.0);
    EXPECT_NEAR(rel[1], 2 * r, 1e-3);
    // The second list holds the eigenvalues as found, with the state labels.
    EXPECT_NE(t.find("\n      1(   1001)     2(   1002)\n"), std::string::npos) << t;
    // The last label on the heading line serves as the search text, so reading begins at the
    // eigenvalues below it.
    const auto raw = numbers_after(ol, "     2(   1002)", 2);
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_NEAR(raw[0], half - r, 1e-3);
    EXPECT_NEAR(raw[1], half + r, 1e-3);
    EXPECT_EQ(label[0], 1001);  // the lower state is mostly the lower spin-free state
    EXPECT_EQ(label[1], 1002);
    EXPECT_EQ(t.find("EIGENVALUES AND EIGENVECTORS"), std::string::npos);
}

TEST_F(Hsores, CouplingTableLineForms) {
    // Block 1: singlet states at 0, 0.01, 0.0100005 (a single one, then a pair within 1e-6); block 2: one triplet.
    TRNMOM.numci = 2;
    TRNMOM.mxst = 3;
    const int32_t mult[] = {1, 3}, nstate[] = {3, 1};
    const double e[] = {0.0, 0.01, 0.0100005, 0.005, 0.0, 0.0};
    const int n = 6, l = 3, m = 2;
    std::vector<double> full(size_t(l * l * m * m), 0.0), one(full.size(), 0.0);
    // One-based access in column-major order: first state, second state, first block, second
    // block. The element (2, 1, 1, 2) sits at 1 + 3 * (0 + 3 * (0 + 2 * 1)) = 19.
    auto at = [&](int i, int j, int m1, int m2) -> double& {
        return full[size_t((i - 1) + l * ((j - 1) + l * ((m1 - 1) + m * (m2 - 1))))];
    };
    // The sums are squares and the table prints their root, so 9 shows as 3.00. States 2 and 3 are
    // 5e-7 apart and share one line.
    at(1, 2, 1, 1) = 9;     // single | pair: 3.00
    at(2, 3, 1, 1) = 16;    // pair | pair: 4.00
    at(1, 1, 1, 2) = 1e-4;  // exactly 0.01: not printed
    at(2, 1, 1, 2) = 25;    // pair | single: 5.00
    // Between different blocks both orders are listed, so block 2 against block 1 has its own line
    // beside block 1 against block 2.
    at(1, 1, 2, 1) = 4;     // single | single: 2.00
    at(2, 1, 1, 1) = 100;   // below the diagonal of one block: never visited
    // A hundredth of the square is a tenth of the printed value: 3.00 becomes 0.30 in the second
    // column, which stays blank when ncol is 1.
    for (size_t k = 0; k < full.size(); ++k) one[k] = full[k] / 100;
    struct Case {
        int ncol;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {2,
         {"  1 ( 1) | 1 ( 1) |     1     |    2- 3   |         3.00|         0.30",
          "  1 ( 1) | 1 ( 1) |    2- 3   |    2- 3   |         4.00|         0.40",
          "  1 ( 1) | 3 ( 2) |    2- 3   |     1     |         5.00|         0.50",
          "  3 ( 2) | 1 ( 1) |     1     |     1     |         2.00|         0.20"}},
        {1,
         {"  1 ( 1) | 1 ( 1) |     1     |    2- 3   |         3.00|",
          "  1 ( 1) | 1 ( 1) |    2- 3   |    2- 3   |         4.00|",
          "  1 ( 1) | 3 ( 2) |    2- 3   |     1     |         5.00|",
          "  3 ( 2) | 1 ( 1) |     1     |     1     |         2.00|"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ncol);
        // Built afresh for each case, because hsores leaves eigenvectors and eigenvalues in h and
        // w.
        std::vector<cplx> h(36);
        std::vector<double> w(6), rwork(18);
        std::vector<cplx> cwork(12);
        std::vector<int32_t> label(6);
        UnitCapture out(6), pun(7);
        addzero(n, h.data(), w.data(), e, mult, nstate, 1001);
        hsores(n, h.data(), w.data(), rwork.data(), cwork.data(), nstate, mult, e, label.data(), c.ncol, full.data(),
               one.data(), 0, 1001, 1, "  CI  ");
        const auto ol = out.lines();
        size_t k = 0;
        while (k < ol.size() && ol[k].find("MUL1(CI)|MUL2(CI)") == std::string::npos) ++k;
        // Guards the indexing below: if the heading is missing or the table is cut short, the test
        // ends here instead of reading past the last line.
        ASSERT_LT(k + 2 + c.lines.size(), ol.size());
        for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(ol[k + 2 + i], c.lines[i]);
        // The closing rule must follow directly after the last expected line, which proves that
        // neither the 0.01 coupling nor the one below the diagonal was printed.
        EXPECT_EQ(ol[k + 2 + c.lines.size()], " " + std::string(69, '-'));
        // A diagonal matrix: every spin-mixed state is one spin-free state, weight 1.
        EXPECT_EQ(std::vector<int32_t>(label.begin(), label.end()),
                  (std::vector<int32_t>{1001, 2001, 2001, 2001, 1002, 1003}));
    }
}

// The tolerance is measured from the first entry and does not chain from neighbour to neighbour,
// so a slowly rising series cannot grow into one large group.
TEST(Nether, CountsEntriesWithinTheToleranceOfTheFirst) {
    struct Case {
        std::vector<double> e;
        int want;
    };
    const Case cases[] = {
        {{1.0}, 1},
        {{1.0, 1.0 + 0.9e-6, 1.0 + 1.8e-6}, 2},  // the third is within 1e-6 of its neighbour only
        {{1.0, 1.0, 1.0}, 3},
        {{1.0, 1.1, 1.0}, 1},  // counting stops at the first entry that differs
    };
    for (const Case& c : cases) EXPECT_EQ(nether(c.e.data(), int(c.e.size())), c.want);
}

}  // namespace
}  // namespace korvid
