// The ladder term of the distributed CCSD from AO integrals against the contraction of the MO
// (ac|bd) integrals transformed from libint2's AO integrals, on water with a 6-31G(d)-shaped basis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "cc/ccpxj.h"
#include "cc/ccrec.h"
#include "core/format.h"
#include "core/run.h"
#include "input/molecule.h"
#include "integrals/boys.h"
#include "integrals/genr70.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "integrals/tests/direct_fixture.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

class CcPxjLadderAo : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { korvid::libint_ref::initialize(); }
    static void TearDownTestSuite() { korvid::libint_ref::finalize(); }
    void SetUp() override {
        if (!fmt_loaded()) {
            ::setenv("ERICFMT", KORVID_ERICFMT_PATH, 1);
            set_unit_stream(6, stdout);
            eripre();
        }
        PAR = Par{};
        SHLT = Shlt{};
        SHLT.cutoff = 1e-30;  // every integral enters, as in the reference
        INTFIL = Intfil{};
        INTFIL.inttyp = 3;
        INTOPT = Intopt{};
        CCIKCT = Ccikct{};
        INTAC2.v = {1e-17, 1e-17, 50.0, 0.0};
        n_ = direct_testing::water_631gd();
        for (int sh = 1; sh <= NSHEL.nshell; ++sh)
            for (int p = NSHEL.kstart[sh]; p < NSHEL.kstart[sh] + NSHEL.kng[sh]; ++p)
                MAXC.prim[size_t(p)] = std::max(
                    {std::fabs(NSHEL.cs[size_t(p)]), std::fabs(NSHEL.cp[size_t(p)]), std::fabs(NSHEL.cd[size_t(p)])});
    }
    void TearDown() override { INTAC2 = Intac2{}; }
    int n_ = 0;
};

TEST_F(CcPxjLadderAo, EqualsTheMoContraction) {
    const int n = n_;
    ASSERT_EQ(n, 19);
    // Occupied and virtual counts: with one occupied or one virtual orbital the part of the
    // products antisymmetric in the occupied pair is zero and left out.
    const int shapes[][2] = {{2, 5}, {1, 5}, {3, 1}};
    for (const auto& shape : shapes) {
        const int no = shape[0], nu = shape[1];
        SCOPED_TRACE("no=" + std::to_string(no) + " nu=" + std::to_string(nu));
        // Made-up virtual coefficients and amplitudes with tau(ij,ab) = tau(ji,ba).
        std::vector<double> cv(size_t(n * nu)), tau(size_t(no * nu * nu * no));
        for (int e = 0; e < n * nu; ++e) cv[size_t(e)] = std::sin(0.37 * e + 0.2) * (e % 3 == 0 ? 1.0 : 0.5);
        auto I4 = [&](int i, int a, int b, int j) { return size_t(i + no * (a + nu * (b + nu * j))); };
        for (int j = 0; j < no; ++j)
            for (int b = 0; b < nu; ++b)
                for (int a = 0; a < nu; ++a)
                    for (int i = 0; i < no; ++i)
                        tau[I4(i, a, b, j)] = 0.1 * std::cos(1.3 * (i + 2 * a + 3 * b + 5 * j)) +
                                              0.1 * std::cos(1.3 * (j + 2 * b + 3 * a + 5 * i)) + 0.01 * (a == b);
        // (ac|bd) from the AO integrals, one index at a time.
        const std::vector<double> ao = testing_shells::libint_full(n);  // (pq|rs) at ((p n + q) n + r) n + s
        std::vector<double> t1(size_t(nu) * n * n * n, 0.0), t2(size_t(nu) * nu * n * n, 0.0),
            t3(size_t(nu) * nu * nu * n, 0.0), mo(size_t(nu) * nu * nu * nu, 0.0);
        for (int a = 0; a < nu; ++a)
            for (int p = 0; p < n; ++p)
                for (size_t r = 0; r < size_t(n) * n * n; ++r)
                    t1[size_t(a) * n * n * n + r] += cv[size_t(p + n * a)] * ao[size_t(p) * n * n * n + r];
        for (int a = 0; a < nu; ++a)
            for (int c = 0; c < nu; ++c)
                for (int q = 0; q < n; ++q)
                    for (size_t r = 0; r < size_t(n) * n; ++r)
                        t2[(size_t(a) * nu + c) * n * n + r] +=
                            cv[size_t(q + n * c)] * t1[(size_t(a) * n + q) * n * n + r];
        for (size_t ac = 0; ac < size_t(nu) * nu; ++ac)
            for (int b = 0; b < nu; ++b)
                for (int r = 0; r < n; ++r)
                    for (int s = 0; s < n; ++s)
                        t3[(ac * nu + b) * n + s] += cv[size_t(r + n * b)] * t2[(ac * n + r) * n + s];
        for (size_t acb = 0; acb < size_t(nu) * nu * nu; ++acb)
            for (int d = 0; d < nu; ++d)
                for (int s = 0; s < n; ++s) mo[acb * nu + d] += cv[size_t(s + n * d)] * t3[acb * n + s];
        auto acbd = [&](int a, int c, int b, int d) { return mo[((size_t(a) * nu + c) * nu + b) * nu + d]; };
        auto ladder = [&](const std::vector<double>& tx) {
            std::vector<double> want(tx.size(), 0.0);
            for (int j = 0; j < no; ++j)
                for (int b = 0; b < nu; ++b)
                    for (int a = 0; a < nu; ++a)
                        for (int i = 0; i < no; ++i) {
                            double s = 0;
                            for (int c = 0; c < nu; ++c)
                                for (int d = 0; d < nu; ++d) s += tx[I4(i, c, d, j)] * acbd(a, c, b, d);
                            want[I4(i, a, b, j)] = 0.5 * s;
                        }
            return want;
        };
        const std::vector<double> want = ladder(tau);
        double big = 0;
        for (double w : want) big = std::max(big, std::fabs(w));
        ASSERT_GT(big, 1e-3);
        // One process, and three processes whose shares add up to the whole.
        for (int np : {1, 3}) {
            std::vector<double> h(tau.size(), 0.0);
            for (int me = 0; me < np; ++me) ccsd_vvvv_ao(no, nu, cv.data(), tau.data(), h.data(), 1, np, me);
            for (size_t e = 0; e < h.size(); ++e) EXPECT_NEAR(h[e], want[e], 1e-12) << "np=" << np << " element " << e;
        }
        // Kept integrals: each process fills its store with the first amplitudes and contracts the
        // second ones from it; both calls give the MO contraction of their own amplitudes.
        std::vector<double> tau2(tau.size());
        for (int j = 0; j < no; ++j)
            for (int b = 0; b < nu; ++b)
                for (int a = 0; a < nu; ++a)
                    for (int i = 0; i < no; ++i)
                        tau2[I4(i, a, b, j)] = 0.2 * std::sin(0.7 * (i + 3 * a + 2 * b + 7 * j)) +
                                               0.2 * std::sin(0.7 * (j + 3 * b + 2 * a + 7 * i));
        const std::vector<double> want2 = ladder(tau2);
        for (int np : {1, 2, 3}) {
            std::vector<std::vector<double>> room{size_t(np)};
            std::vector<LadderStore> stores{size_t(np)};
            std::vector<double> h1(tau.size(), 0.0), h2(tau.size(), 0.0);
            for (int me = 0; me < np; ++me) {
                room[size_t(me)].assign(size_t(ccsd_ladder_store_words(nu, np, me)), 0.0);
                stores[size_t(me)].v = room[size_t(me)].data();
                ccsd_vvvv_ao(no, nu, cv.data(), tau.data(), h1.data(), 1, np, me, &stores[size_t(me)]);
                EXPECT_TRUE(stores[size_t(me)].filled);
            }
            // A store that were not read back would give the first ladder again, or none.
            for (int me = 0; me < np; ++me)
                ccsd_vvvv_ao(no, nu, cv.data(), tau2.data(), h2.data(), 2, np, me, &stores[size_t(me)]);
            for (size_t e = 0; e < h1.size(); ++e) {
                EXPECT_NEAR(h1[e], want[e], 1e-12) << "kept, np=" << np << " element " << e;
                EXPECT_NEAR(h2[e], want2[e], 1e-12) << "kept, np=" << np << " element " << e;
            }
        }
        // The stores of the processes together hold one block for every shell pair.
        int64_t all = 0;
        for (int me = 0; me < 3; ++me) all += ccsd_ladder_store_words(nu, 3, me);
        EXPECT_EQ(all, ccsd_ladder_store_words(nu, 1, 0));
    }
}

}  // namespace
}  // namespace korvid
