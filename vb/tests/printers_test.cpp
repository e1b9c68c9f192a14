// The matrix printers' layouts.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/format.h"
#include "vb/printers.h"

namespace korvid {
namespace {

// Checks the matrix printers by their text: captured points unit 6 at a temporary file while a
// printer runs, restores the earlier stream and returns the lines without their newlines. The
// tests then compare fixed lines or count those with a given start through count_prefix.
std::vector<std::string> captured(const std::function<void()>& f) {
    std::FILE* t = std::tmpfile();
    std::FILE* saved = unit_stream(6);
    set_unit_stream(6, t);
    f();
    set_unit_stream(6, saved);
    std::rewind(t);
    std::vector<std::string> lines;
    char b[512];
    while (std::fgets(b, sizeof b, t)) {
        std::string l = b;
        if (!l.empty() && l.back() == '\n') l.pop_back();
        lines.push_back(l);
    }
    std::fclose(t);
    return lines;
}

int count_prefix(const std::vector<std::string>& lines, const std::string& p) {
    int n = 0;
    // rfind with position 0 can match only at the start of the line.
    for (const auto& l : lines) n += l.rfind(p, 0) == 0;
    return n;
}

TEST(VbPrinters, OrbitalTableBlocks) {
    const int nrow = 2, ncol = 7;
    std::vector<double> a(nrow * ncol), e(ncol);
    // The table is stored by columns: the first row takes elements 0, 2, 4 and so on, hence 0.00,
    // 0.02 up to 0.10 in the first block, with 0.12 left for the second.
    for (int k = 0; k < nrow * ncol; ++k) a[k] = 0.01 * k;
    for (int c = 0; c < ncol; ++c) e[c] = -1.0 + c;
    const auto out = captured([&] { mprint(a, e, nrow, ncol, 4, {"  1  H     s", "  2  H     s"}, {}); });
    // Seven orbitals: two blocks.
    EXPECT_EQ(count_prefix(out, " MO#              "), 2);
    EXPECT_EQ(out[1], " Molecular orbitals by HF method");
    EXPECT_EQ(out[2], " " + std::string(79, '='));
    EXPECT_EQ(out[3], " MO#                       1         2         3         4         5         6");
    EXPECT_EQ(out[4], " E(a.u.)              -1.000     0.000     1.000     2.000     3.000     4.000");
    EXPECT_EQ(out[7], "   1  1  H     s     0.00000   0.02000   0.04000   0.06000   0.08000   0.10000");
    // A population table prints the element of each atom.
    const auto pop = captured([&] {
        // The charges 8, 1, 1 have to come out as the symbols O, H, H.
        mprint(std::vector<double>(3, 1.5), {-0.5}, 3, 1, 2, {}, {"O1-H2   "}, {8.0, 1.0, 1.0});
    });
    EXPECT_EQ(count_prefix(pop, "   1         O    "), 1);
    EXPECT_EQ(count_prefix(pop, "   2         H    "), 1);
    EXPECT_EQ(count_prefix(pop, " Bond Label         O1-H2"), 1);
}

TEST(VbPrinters, NormalisedStructureMatrices) {
    // S = [[4, 1], [1, 1]], H = [[-8, -1], [-1, -2]]: normalised H_12 = -1 / sqrt(4 * 1) = -0.5.
    const auto out = captured([&] { mprint3(2, {0, 4.0, 1.0, 1.0}, {0, -8.0, -1.0, -2.0}, 2); });
    // The inputs are packed triangles with element 0 unused. S_12 prints as 1 / sqrt(4 * 1) = 0.5.
    EXPECT_EQ(count_prefix(out, " OVERLAP MATRIX OF VB STRUCTURES FOR GROUP   2"), 1);
    EXPECT_EQ(count_prefix(out, " HAMILTONIAN MATRIX OF VB STRUCTURES FOR GROUP   2"), 1);
    EXPECT_EQ(count_prefix(out, "   2    0.500000    1.000000"), 1);
    EXPECT_EQ(count_prefix(out, "   2   -0.500000   -2.000000"), 1);
    // One rule line for each of the two matrices.
    EXPECT_EQ(count_prefix(out, " ===     =======     ======="), 2);
    // More than 1000: the title and the refusal only.
    const auto big = captured([&] { mprint2(1001, std::vector<double>(1001 * 1002 / 2 + 1, 1.0), 1, 3); });
    EXPECT_EQ(count_prefix(big, " OVERLAP MATRIX OF VB ORBITALS FOR GROUP   3"), 1);
    EXPECT_EQ(count_prefix(big, " SORRY, NO MATRIX WITH DIMENSION MORE THAN 1000 WILL"), 1);
    // The exact line count shows that no matrix rows follow the refusal.
    EXPECT_EQ(big.size(), 5u);
}

}  // namespace
}  // namespace korvid
