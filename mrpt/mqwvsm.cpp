// The weighted correction for the CSFs left out by the CSF selection: the correction of the
// standard road with plain denominators, its energy and first-order overlap kept without an
// orbital index.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "mrpt/mcqdpt.h"
#include "mrpt/mcqdwt.h"
#include "mrpt/mqpt.h"
#include "mrpt/mqpt_internal.h"

namespace korvid {

void mqwvsm(const MqBuild& b, int maxeri, int maxcsf, const std::vector<double>& h, std::vector<double>& heff,
            MqWeights& w) {
    const int ncsf = b.sp->ncsf, n = b.nstate;
    const std::vector<double> sigma = mq_dropped_sigma(b, "MQWVSM", maxeri, maxcsf, h, heff);
    auto sg = [&](int i, int k) { return sigma[size_t(i - 1) + size_t(ncsf) * (k - 1)]; };
    const MqPrep& pr = *b.prep;
    auto kept = [&](int j, int l, int k) {
        return b.csfsym[j - 1] == 0 && std::fabs(sg(j, l)) >= 1.0e-15 && std::fabs(sg(j, k)) >= 1.0e-15;
    };
    // 1/(E0(k) - ECONF(J)), guarded like every unshifted denominator.
    auto recip = [&](int j, int k) {
        const MqDenominator r{0, b.iw, k, true};
        return -r(pr.econf[size_t(j - 1)] - pr.e0stat[size_t(k - 1)], "DROPPED-CSF", j, 0);
    };
    for (int l = 1; l <= n; ++l)
        for (int k = 1; k <= n; ++k)
            for (int j = 1; j <= ncsf; ++j) {
                if (!kept(j, l, k)) continue;
                const double e = sg(j, l) * sg(j, k) * recip(j, k);
                heff[size_t(l - 1) + size_t(n) * (k - 1) + size_t(2) * n * n] += e;
                if (w.iswtch & 1) w.epart0[w.i0(l, k)] += e;
            }
    if (w.iswtch & 2)
        for (int l = 1; l <= n; ++l)
            for (int k = 1; k <= l; ++k)
                for (int j = 1; j <= ncsf; ++j)
                    if (kept(j, l, k)) w.ovrlp0[w.i0(l, k)] -= sg(j, l) * sg(j, k) * recip(j, l) * recip(j, k);
    if (PAR.maswrk) mqwmag(b.iw, heff.data() + size_t(2) * n * n, n, n, n, "RECT");
}

}  // namespace korvid
