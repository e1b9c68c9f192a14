// The distributed Newton-Raphson road equals the in-memory one on one process and on three: the
// program compares the Lagrangian, the energy, the augmented-Hessian diagonal and its product
// with trial vectors (1e-12 relative), for a fixture with core, active and virtual orbitals and
// symmetry-forbidden pairs, one without core orbitals and one without active orbitals.
#include <gtest/gtest.h>

#include <string>

#include "pxj/testing/clean_run.h"

namespace {

class Distributed : public ::testing::TestWithParam<int> {};

TEST_P(Distributed, ProductEqualsTheInMemoryOne) {
    const int np = GetParam();
    const auto r = korvid::testing::run_under_pxjkick(PXJKICK_PATH, np, AHPPXJ_PROG_PATH);
    EXPECT_TRUE(korvid::testing::ran_clean(r, np));
    // Three cases of three trials on every process.
    size_t lines = 0;
    for (size_t at = r.out.find("CASE rank"); at != std::string::npos; at = r.out.find("CASE rank", at + 1)) ++lines;
    EXPECT_EQ(lines, size_t(9 * np)) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Processes, Distributed, ::testing::Values(1, 3));

}  // namespace
