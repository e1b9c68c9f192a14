// Comparison with a value printed to a given number of decimals.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace korvid::basis_test {

// |v - printed| within half a unit of the last printed digit (plus rounding noise).
inline ::testing::AssertionResult MatchesDigits(double v, const char* printed) {
    const std::string p(printed);
    const auto dot = p.find('.');
    const int decimals = dot == std::string::npos ? 0 : int(p.size() - dot - 1);
    const double tol = 0.5 * std::pow(10.0, -decimals) * (1 + 1e-9);
    if (std::fabs(v - std::stod(p)) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << v << " does not print as " << printed;
}

}  // namespace korvid::basis_test
