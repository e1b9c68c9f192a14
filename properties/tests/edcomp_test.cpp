// The LCD Coulomb and exchange matrices built from the integrals of the localized orbitals: the
// orbitals that MOOUT kept out, the identification's sort and the bare-charge LCDs beyond the
// LMOs, none of which may read past the nloc(nloc+1)/2 words of records 59 and 60.
#include "properties/edcomp.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/records/local.h"
#include "core/records/optloc.h"
#include "properties/local_internal.h"
#include "scf/guess.h"

namespace korvid {
namespace {

using loc::tri;

TEST(LcdTwoElectron, ExcludedOrbitalsSortAndBareCharges) {
    struct Case {
        const char* what;
        std::vector<int> moout;  // excluded occupied orbitals (1-based)
        std::vector<int> order;  // new LMO k is old LMO order[k-1]; empty: no sort
        int nprot;               // LCDs beyond the LMOs
    };
    const int na = 4;
    const std::vector<Case> cases = {{"plain", {}, {}, 0},
                                     {"first excluded", {1}, {}, 0},
                                     {"third excluded, sorted", {3}, {2, 4, 1, 3}, 2},
                                     {"sorted with bare charges", {}, {4, 3, 2, 1}, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OPTLOC = Optloc{};
        OPTLOC.nouta = int(c.moout.size());
        for (size_t n = 0; n < c.moout.size(); ++n) OPTLOC.moouta[n + 1] = c.moout[n];
        GSSORD = Gssord{};
        if (!c.order.empty()) {
            GSSORD.norder = 1;
            for (int k = 1; k <= 8192; ++k) GSSORD.iorder[k] = k;
            for (int k = 0; k < na; ++k) GSSORD.iorder[k + 1] = c.order[k];
        }
        const int nloc = na - OPTLOC.nouta, nlcd = na + c.nprot;
        // Record words a*10 + b + 1 for localized orbitals a >= b (0-based), exactly nloc(nloc+1)/2.
        std::vector<double> rec;
        for (int a = 0; a < nloc; ++a)
            for (int b = 0; b <= a; ++b) rec.push_back(a * 10 + b + 1);
        std::vector<double> out(size_t(nlcd) * (nlcd + 1) / 2, -7.0);
        lcd_two_electron(rec.data(), nloc, na, nlcd, out.data());
        // Position (0-based, before the sort) of each localized orbital.
        std::vector<int> where(na, -1);
        for (int i = 0, k = 0; i < na; ++i) {
            bool out_ = false;
            for (int m : c.moout) out_ = out_ || m == i + 1;
            if (!out_) where[i] = k++;
        }
        for (int i = 0; i < nlcd; ++i)
            for (int j = 0; j <= i; ++j) {
                double want = 0.0;
                if (i < na && j < na) {
                    const int oi = c.order.empty() ? i : c.order[i] - 1, oj = c.order.empty() ? j : c.order[j] - 1;
                    const int a = where[oi], b = where[oj];
                    if (a >= 0 && b >= 0) want = std::max(a, b) * 10 + std::min(a, b) + 1;
                }
                EXPECT_EQ(out[tri(i, j)], want) << "LCD pair " << i + 1 << "," << j + 1;
            }
    }
}

}  // namespace
}  // namespace korvid
