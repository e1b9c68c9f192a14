// The reference states chosen from the CI roots: only roots of the target spin take the state
// weights, in turn, and a weight of 1e-6 or less leaves its root out.
#include <gtest/gtest.h>

#include <vector>

#include "mrpt/mrpt_internal.h"

namespace korvid {
namespace {

struct StateCase {
    const char* what;
    std::vector<double> spin;  // S of roots 1.. (entry 0 unused)
    double target;
    std::vector<double> wstate;   // weights 1.. (entry 0 unused)
    std::vector<int32_t> roots;   // expected IPTST
    std::vector<double> weights;  // expected WPTST
};

TEST(DetmrptStates, ChosenFromTheCiRoots) {
    const std::vector<StateCase> cases = {
        {"one singlet root", {0, 0.0}, 0.0, {0, 1.0}, {1}, {1.0}},
        {"a triplet root between two singlets takes no weight",
         {0, 0.0, 1.0, 0.0},
         0.0,
         {0, 0.5, 0.5, 0.0},
         {1, 3},
         {0.5, 0.5}},
        {"a spin within 0.03 of the target counts", {0, 0.02, 0.98, 1.02}, 1.0, {0, 0.3, 0.7, 0.0}, {2, 3}, {0.3, 0.7}},
        {"a weight of 1e-6 leaves its root out",
         {0, 0.0, 0.0, 0.0},
         0.0,
         {0, 1.0e-6, 2.0e-6, 1.0},
         {2, 3},
         {2.0e-6, 1.0}},
        {"no root of the target spin", {0, 1.0, 1.0}, 0.0, {0, 1.0, 1.0}, {}, {}},
    };
    for (const StateCase& c : cases) {
        std::vector<double> wst(100 + 1, 0.0);
        std::copy(c.wstate.begin(), c.wstate.end(), wst.begin());
        std::vector<int32_t> ip(MXPTST, -1);
        std::vector<double> wp(MXPTST, -1.0);
        const int nroot = int(c.spin.size()) - 1;
        const int n = choose_states(nroot, c.spin.data(), c.target, wst.data(), ip.data(), wp.data());
        ASSERT_EQ(n, int(c.roots.size())) << c.what;
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(ip[size_t(k)], c.roots[size_t(k)]) << c.what;
            EXPECT_DOUBLE_EQ(wp[size_t(k)], c.weights[size_t(k)]) << c.what;
        }
        EXPECT_EQ(ip[size_t(n)], -1) << c.what << ": wrote past the states";
    }
}

}  // namespace
}  // namespace korvid
