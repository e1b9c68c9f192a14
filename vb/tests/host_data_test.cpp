// What the host hands over: basis-function labels and the two-electron integrals of the AO file.
#include <gtest/gtest.h>

#include <vector>

#include "vb/package.h"

namespace korvid {
namespace {

TEST(VbHostData, BasisFunctionLabels) {
    struct Case {
        const char* host;
        const char* vb;
    } cases[] = {
        {"H  1   S", "  1  H     s"},   // one-letter element in column 6, type right-justified
        {"CL12  XX", " 12 Cl    xx"},   // two-letter element with its second letter lower case
        {"C 99 XXX", " 99  C   xxx"},
        {"O  3XXXY", "  3  O  xxxy"},   // a type from column 5 goes to columns 9-12
        {"N  7  X ", "  7  N     x"},   // column 7 alone goes to column 12
        {"N  7 XY ", "  7  N    xy"},   // columns 6-7 go to 11-12
    };
    for (const auto& c : cases) EXPECT_EQ(vb_basis_label(c.host), c.vb) << c.host;
}

int32_t label(int i, int j, int k, int l) { return int32_t(uint32_t(i) << 24 | uint32_t(j) << 16 | uint32_t(k) << 8 | uint32_t(l)); }

TEST(VbHostData, IntegralLabelsAndScaling) {
    // Two functions: pair indices (11)=1, (21)=2, (22)=3; the packed position of pair indices
    // p >= q is p(p-1)/2 + q.
    std::vector<double> packed(3 * 4 / 2 + 1, 0.0);
    const double v[] = {1.0, 1.0, 1.0, 1.0, 1.0};
    const int32_t lab[] = {label(1, 1, 1, 1), label(2, 1, 1, 1), label(2, 1, 2, 1), label(2, 2, 1, 1), label(2, 2, 2, 1)};
    ryrv2e_buffer(v, lab, 5, packed);
    EXPECT_EQ(packed[1], 8.0);  // i = j = k = l: three factors of 2
    EXPECT_EQ(packed[2], 2.0);  // (21|11): k = l
    EXPECT_EQ(packed[3], 2.0);  // (21|21): equal pairs
    EXPECT_EQ(packed[4], 4.0);  // (22|11): i = j and k = l
    EXPECT_EQ(packed[5], 2.0);  // (22|21): i = j
    EXPECT_EQ(packed[6], 0.0);  // never given
}

}  // namespace
}  // namespace korvid
