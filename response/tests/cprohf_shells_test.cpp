// Shells that are one shell in disguise: the open-shell response refuses them before solving,
// since rotations between them leave the energy unchanged and their diagonal in A is zero.
#include <gtest/gtest.h>

#include <initializer_list>

#include "response/response_internal.h"
#include "scf/scf.h"

namespace {

using korvid::GVBWFN;

void set(std::initializer_list<double> f, std::initializer_list<double> a, std::initializer_list<double> b) {
    GVBWFN = {};
    int k = 1;
    for (double x : f) GVBWFN.f[size_t(k++)] = x;
    GVBWFN.nham = k - 1;
    k = 1;
    for (double x : a) GVBWFN.alpha[size_t(k++)] = x;
    k = 1;
    for (double x : b) GVBWFN.beta[size_t(k++)] = x;
}

TEST(CprohfShells, TwinShellsAreFoundAndDistinctOnesPass) {
    struct Case {
        const char* what;
        std::initializer_list<double> f, a, b;
        bool twin;
        int s1, s2;
    };
    const Case cases[] = {
        // The default couplings of SCFTYP=GVB (core first).
        {"triplet, two open sets", {1, 0.5, 0.5}, {2, 1, 0.5, 1, 0.5, 0.5}, {-1, -0.5, -0.5, -0.5, -0.5, -0.5}, true, 2, 3},
        {"triplet without core", {0.5, 0.5}, {0.5, 0.5, 0.5}, {-0.5, -0.5, -0.5}, true, 1, 2},
        {"open-shell singlet", {1, 0.5, 0.5}, {2, 1, 0, 1, 0.5, 0}, {-1, -0.5, 0, -0.5, 0.5, 0}, false, 0, 0},
        {"high-spin ROHF", {1, 0.5}, {2, 1, 0.5}, {-1, -0.5, -0.5}, false, 0, 0},
        {"closed shell", {1}, {2}, {-1}, false, 0, 0},
        // Alike within themselves but coupled differently to the core.
        {"different core coupling", {1, 0.5, 0.5}, {2, 1, 0.5, 0.9, 0.5, 0.5}, {-1, -0.5, -0.5, -0.5, -0.5, -0.5}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(c.f, c.a, c.b);
        int s1 = 0, s2 = 0;
        EXPECT_EQ(korvid::cprohf_twin_shells(s1, s2), c.twin);
        if (c.twin) {
            EXPECT_EQ(s1, c.s1);
            EXPECT_EQ(s2, c.s2);
        }
    }
}

}  // namespace
