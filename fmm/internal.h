// Pieces shared inside the multipole area.
#pragma once
#include <cstdint>
#include <functional>

namespace korvid {

// Truncation toward zero that turns a value outside the 32-bit range into its nearer bound and a
// value that is not a number into 0, so a degenerate estimate never becomes undefined behaviour.
int32_t fmm_trunc(double x);

// One significant primitive pair: shells i >= j, primitive positions g, h within them, exponents,
// centre P, P - A, P - B and its number of Cartesian component pairs.
struct DistributionRef {
    int i = 0, j = 0, g = 0, h = 0;
    double a = 0, b = 0;
    double centre[3] = {0, 0, 0};
    double pa[3] = {0, 0, 0}, pb[3] = {0, 0, 0};
    int pairs = 0;
};
// Visits the distributions of the shell table in shell-pair order (shell i outer, j <= i, the
// primitive of i, then of j, the latter not after the former when i = j) that pass the
// primitive-pair test with the ITOL in force.
void for_each_distribution(const std::function<void(const DistributionRef&)>& visit);

}  // namespace korvid
