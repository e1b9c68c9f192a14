// The solver of the coupled-perturbed MCSCF equations gives the same responses on 1, 2 and 4
// processes, each holding one block of determinants (uneven blocks included), with the orbital
// part summed from partial products and the CI search direction rebuilt from the blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include "pxj/testing/clean_run.h"

namespace {

std::map<int, double> solution(int np, std::string& out) {
    const auto r = korvid::testing::run_under_pxjkick(PXJKICK_PATH, np, MCCPCG_PROG_PATH);
    out = r.out;
    EXPECT_TRUE(korvid::testing::ran_clean(r, np));
    std::map<int, double> sol;
    std::istringstream in(r.out);
    std::string word;
    while (in >> word)
        if (word == "SOL") {
            int slot;
            double v;
            in >> slot >> v;
            EXPECT_EQ(sol.count(slot), 0u) << "slot " << slot << " printed twice on " << np;
            sol[slot] = v;
        }
    return sol;
}

TEST(DistributedSolver, SameResponsesOnOneTwoAndFourProcesses) {
    std::string out1;
    const auto ref = solution(1, out1);
    ASSERT_FALSE(ref.empty()) << out1;
    EXPECT_NE(out1.find(" THE CPMCHF HAS CONVERGED AFTER"), std::string::npos) << out1;
    for (int np : {2, 4}) {
        std::string out;
        const auto sol = solution(np, out);
        ASSERT_EQ(sol.size(), ref.size()) << out;
        for (const auto& [slot, v] : ref) {
            ASSERT_TRUE(sol.count(slot)) << slot;
            EXPECT_NEAR(sol.at(slot), v, 1e-8 * std::max(1.0, std::fabs(v))) << "slot " << slot << " on " << np;
        }
        // Only the master prints the solver's report.
        size_t reports = 0;
        for (size_t at = out.find("THE CPMCHF HAS CONVERGED"); at != std::string::npos;
             at = out.find("THE CPMCHF HAS CONVERGED", at + 1))
            ++reports;
        EXPECT_EQ(reports, 1u) << out;
    }
}

}  // namespace
