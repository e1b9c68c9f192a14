// The macro-iteration's convergence verdict: the three tests in their order, and the failed
// second-order step (GMAX -123), which leaves the energy unchanged and must never read as a
// Lagrangian below ACURCY.
#include <gtest/gtest.h>

#include "mcscf/mcscf_internal.h"

using namespace korvid;

namespace {

struct Case {
    const char* what;
    double dele, demax, sqcdf;
    McVerdict want;
};

TEST(McscfVerdict, TestsInOrderAndTheFailedStep) {
    // ACURCY 1e-7, ENGTOL 1e-10: the energy test's asymmetry bound 2 ACURCY, 100 ENGTOL 1e-8.
    const double acurcy = 1e-7, engtol = 1e-10, demax_e = 2e-7, ethr100 = 1e-8;
    const Case cases[] = {
        {"failed step, energy unchanged", 0.0, -123.0, 0.0, McVerdict::failed},
        {"failed step after a large change", -1e-3, -123.0, 5e-2, McVerdict::failed},
        {"Lagrangian below ACURCY", -5e-9, 5e-8, 1e-6, McVerdict::lagrangian},
        {"Lagrangian small, energy still moving", -5e-8, 5e-8, 1e-6, McVerdict::go_on},
        {"energy still, Lagrangian within 2 ACURCY", 5e-11, 1.5e-7, 1e-6, McVerdict::energy},
        {"energy still, Lagrangian beyond 2 ACURCY", 5e-11, 3e-7, 1e-6, McVerdict::go_on},
        {"no step left, Lagrangian within 5 ACURCY", -5e-9, 4e-7, 1e-12, McVerdict::sqcdf},
        {"a step left, Lagrangian within 5 ACURCY", -5e-9, 4e-7, 1e-10, McVerdict::go_on},
        {"no step left, Lagrangian beyond 5 ACURCY", -5e-9, 6e-7, 0.0, McVerdict::go_on},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mcscf_verdict(c.dele, c.demax, c.sqcdf, acurcy, engtol, demax_e, ethr100), c.want) << c.what;
}

}  // namespace
