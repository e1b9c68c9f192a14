// The NEO rule for the empirical guess Hessian: a quantum-nucleus centre, whose charge the nuclear
// set-up has zeroed, counts as hydrogen; other atoms keep their truncated charge plus the
// electrons their core potential removes. The geometry search takes the rule only in NEO runs.
#include <gtest/gtest.h>

#include "core/ecp.h"
#include "core/neo_steps.h"
#include "core/records/molecule.h"
#include "geometry/geometry.h"
#include "neo/neo.h"
#include "neo/neo_internal.h"

namespace korvid {
namespace {

struct Case {
    double za, zb;
    int32_t corea, coreb;
    int32_t iza, izb;
};

TEST(NeoGuessHessian, EffectiveAtomicNumbers) {
    const Case cases[] = {
        {0.0, 8.0, 0, 0, 1, 8},     // the centre and a plain oxygen
        {8.0, 1.0, 2, 0, 10, 1},    // the core potential's electrons are added back
        {7.9, 0.4, 0, 0, 7, 1},     // truncation, not rounding; a fractional charge below 1 is 0
        {0.0, 0.0, 10, 0, 1, 1},    // a zero charge is hydrogen whatever the core count
    };
    for (const Case& c : cases) {
        ECP2.izcore[3] = c.corea;
        ECP2.izcore[5] = c.coreb;
        int32_t iza = -1, izb = -1;
        neoiz(c.za, c.zb, iza, izb, 3, 5);
        EXPECT_EQ(iza, c.iza) << c.za << " with " << c.corea << " core electrons";
        EXPECT_EQ(izb, c.izb) << c.zb << " with " << c.coreb << " core electrons";
    }
    ECP2.izcore[3] = ECP2.izcore[5] = 0;
}

TEST(NeoGuessHessian, GeometrySearchUsesTheRuleOnlyInNeoRuns) {
    neo_install_hooks();
    INFOA.nat = 2;
    INFOA.zan[1] = 8.0;
    INFOA.zan[2] = 0.0;
    ECP2.izcore[1] = ECP2.izcore[2] = 0;
    NEOJOB.neorun = 0;
    EXPECT_EQ(guess_atomic_number(2), 0);  // an ordinary ghost atom stays outside the radius table
    NEOJOB.neorun = 1;
    EXPECT_EQ(guess_atomic_number(1), 8);
    EXPECT_EQ(guess_atomic_number(2), 1);
    NEOJOB.neorun = 0;
}

}  // namespace
}  // namespace korvid
