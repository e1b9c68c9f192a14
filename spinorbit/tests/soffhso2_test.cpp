// The form factors of CSF pairs contracted with model spin-orbit integrals against the
// determinant level of the HSO2 route (getsoc) on the same CSFs: the z component of the
// operator between equal spin projections, one- and two-electron parts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ci/guga.h"
#include "ci/guga_internal.h"
#include "core/run.h"
#include "spinorbit/getsoc.h"
#include "spinorbit/soffac.h"
#include "spinorbit/soffkern.h"
#include "spinorbit/tests/so_brute.h"

namespace korvid {
namespace {

using namespace so_test;

// Computes the z spin-orbit matrix element of a CSF pair twice and requires the results to agree
// within 1e-12. The first route hands an expanded ket and the bare bra steps to getsoc, which
// leaves its sums in acc. The second turns both CSFs into determinant lists, lets slater fill the
// bins of ff, and contracts these with the same model integrals. The one- and two-electron parts
// are compared separately, so that an error in one cannot cancel against the other.
TEST(SoFfRoute, EqualsTheDeterminantLevelOfHso2) {
    struct Case {
        const char* what;
        std::vector<int32_t> bsteps, ksteps;
        int bmult, kmult;
        bool blower, klower;
    };
    // Step 4 is a doubly occupied orbital, 1 an empty one, 2 and 3 are open shells. Where the
    // multiplicities differ, the higher one is lowered so that both sides share a projection: a
    // lowered triplet meets a singlet at M = 0.
    const Case cases[] = {
        {"triplets, one orbital moved", {2, 2, 4, 1}, {2, 4, 2, 1}, 3, 3, false, false},
        {"triplets, open shells moved twice", {2, 2, 4, 1}, {4, 1, 2, 2}, 3, 3, false, false},
        {"singlet and lowered triplet", {4, 2, 3, 1}, {2, 1, 2, 4}, 1, 3, false, true},
        {"lowered triplet and singlet, double difference", {2, 2, 1, 4}, {4, 4, 1, 1}, 3, 1, true, false},
        {"doublets, two couplings", {2, 2, 3, 4}, {2, 3, 2, 4}, 2, 2, false, false},
        {"quartets", {2, 2, 2, 4}, {2, 4, 2, 2}, 4, 4, false, false},
        {"doublet and lowered quartet", {2, 4, 2, 3}, {2, 2, 4, 2}, 2, 4, false, true},
    };
    const int32_t id[4] = {1, 2, 3, 4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ints in = make_ints(true);
        for (double& x : in.hp) x = 0.0;  // the core terms are not part of the form factors
        const SoDetInts v = view(in, true);
        SoDetOptions o;
        o.oplevel = 2, o.numvec = 1, o.first = 3, o.last = 3;
        SoCsf ket;
        ket.steps = c.ksteps.data(), ket.orbs = id;
        std::vector<int> codes;
        int phase = 1;
        const int kopen = so_step_walk(4, c.ksteps.data(), codes, phase);
        spnfnc(kopen, c.kmult, codes.data(), ket.fns, ket.coef);
        if (c.klower) sminus(kopen, c.kmult, ket.fns, ket.coef);
        if (phase < 0)
            for (double& x : ket.coef) x = -x;
        SoCsf bra;
        bra.steps = c.bsteps.data(), bra.orbs = id;
        int nel = 0, bopen = 0;
        // Steps {2, 2, 4, 1} give nel = 1 + 1 + 2 + 0 = 4 and bopen = 2.
        for (int s : c.bsteps) nel += s == 4 ? 2 : s == 1 ? 0 : 1, bopen += s == 2 || s == 3;
        SoPairAcc acc;
        getsoc(bopen, c.bmult, c.blower, bra, ket, 4, nel, v, o, acc);

        // The form-factor route on the same two CSFs.
        const auto db = so_ff_csf_dets(4, c.bsteps.data(), id, c.bmult, c.blower ? 1 : 0);
        const auto dk = so_ff_csf_dets(4, c.ksteps.data(), id, c.kmult, c.klower ? 1 : 0);
        std::vector<double> coef;
        // Both lists refer to the one coef array that slater receives. The determinant words
        // follow three leading words, and the low 12 bits of word 1 hold their number.
        const auto lb = so_ff_csf_list(4, {db}, coef), lk = so_ff_csf_list(4, {dk}, coef);
        SoFfAcc ff;
        ff.init(4, 4096, 65536);
        slater(lb.data() + 3, lb[1] & 0xfff, lk.data() + 3, lk[1] & 0xfff, coef.data(), ff);
        const int n = in.n, nf = in.nfzc;
        double e1 = 0, e2 = 0;
        for (int p = 1; p <= 4; ++p)
            for (int q = 1; q <= 4; ++q)
                e1 += ff.a1[(p - 1) * 4 + q - 1] * in.h[size_t(2) * n * n + size_t(nf + p - 1) + size_t(n) * (nf + q - 1)];
        // The bins run over p, q, r, s but the integral takes p, r, q, s: for 1, 2, 3, 4 bin 27
        // meets G(2, 1, 3, 2, 4).
        for (int p = 1; p <= 4; ++p)
            for (int q = 1; q <= 4; ++q)
                for (int r = 1; r <= 4; ++r)
                    for (int s = 1; s <= 4; ++s)
                        e2 += ff.a2[size_t((((p - 1) * 4 + q - 1) * 4 + r - 1) * 4 + s - 1)] * in.G(2, p, r, q, s);
        EXPECT_NEAR(e1, acc.so1[2], 1e-12);
        EXPECT_NEAR(e2, acc.so2[2], 1e-12);
        // Two zeros would pass both comparisons; absolute values keep parts of opposite sign from
        // cancelling here.
        EXPECT_GT(std::fabs(acc.so1[2]) + std::fabs(acc.so2[2]), 1e-6) << "a case that tests nothing";
    }
}

}  // namespace
}  // namespace korvid
