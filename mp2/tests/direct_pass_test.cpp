// The first quarter of the direct MP2 pass taken straight from the computed quartets against the
// labelled integral stream that the transformation kernel reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "ci/trans.h"
#include "ci/trans_internal.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "input/contrl.h"
#include "core/frames.h"
#include "integrals/boys.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "integrals/tests/shell_fixture.h"
#include "mp2/mp2_internal.h"

using namespace korvid;

namespace {

// Every shell permutation the engines return (L shells, equal shells in a pair, the (IJ|IJ)
// quartets, d to h shells on three centres), one and several orbitals, buffers of a few integrals
// and of many: H must equal what onetrf builds from the stream, term for term.
TEST(DirectFirstQuarter, EqualsTheKernelOnTheLabelledStream) {
    struct Case {
        const char* what;
        int (*basis)();
        int m;
        int64_t nintmx;
    } cases[] = {{"water STO-3G, one orbital", testing_shells::water_sto3g, 1, 37},
                 {"water STO-3G, three orbitals", testing_shells::water_sto3g, 3, 15000},
                 {"mixed shells, two orbitals", testing_shells::awkward_basis, 2, 101},
                 {"mixed shells, five orbitals", testing_shells::awkward_basis, 5, 15000}};
    {
        // The integral set-up takes its tables from the pool.
        std::FILE* sink = std::tmpfile();
        set_unit_stream(6, sink);
        int64_t words = 200000;
        setfm(words);
        set_unit_stream(6, stdout);
        std::fclose(sink);
    }
    for (const Case& c : cases) {
        PAR = Par{};
        OUTPUT = Output{};
        INTOPT = Intopt{};
        SHLT = Shlt{};
        SHLT.cutoff = 1e-10;
        SYMTRY.nt = 1;
        PCKLAB.labsiz = 1;
        INTFIL.nintmx = c.nintmx;
        const int n = c.basis();
        for (int s = 1; s <= NSHEL.nshell; ++s) SYMSHL.mapshl[s][1] = s;
        if (!fmt_loaded()) {
            std::FILE* sink = std::tmpfile();
            set_unit_stream(6, sink);
            eripre();
            set_unit_stream(6, stdout);
        }
        const int64_t l = int64_t(n) * (n + 1) / 2;
        std::vector<double> orb(size_t(n) * c.m);
        for (int k = 0; k < c.m; ++k)
            for (int s = 0; s < n; ++s) orb[size_t(s) + size_t(n) * k] = std::cos(0.3 + 1.1 * s + 2.3 * k);
        std::vector<double> want(size_t(c.m) * l * n, 0.0), got(want.size(), 0.0);
        DIRMEM.nao = n;
        std::vector<double> xints;
        schwarz_bounds(xints, true);
        int64_t streamed = 0;
        const std::function<void(const double*, const int32_t*, int64_t)> sink =
            [&](const double* buf, const int32_t* ix, int64_t cnt) {
                streamed += cnt;
                onetrf(want.data(), orb.data(), l, n, c.m, buf, ix, cnt, 0);
            };
        direct_stream(false, xints, &sink);
        direct_first_quarter(got.data(), orb.data(), l, n, c.m);
        ASSERT_GT(streamed, int64_t(n)) << c.what;
        double big = 0;
        for (size_t e = 0; e < want.size(); ++e) {
            big = std::max(big, std::fabs(want[e]));
            ASSERT_NEAR(got[e], want[e], 1e-13 * std::max(1.0, std::fabs(want[e]))) << c.what << " at " << e;
        }
        EXPECT_GT(big, 1e-3) << c.what;
    }
}

}  // namespace
