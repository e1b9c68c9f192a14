// The orbital-range table of the second-order spin-orbit couplings.
#include "spinorbit/somcqd.h"

#include <algorithm>

#include "core/records/mq2par.h"
#include "core/records/symmetry.h"

namespace korvid {

void mp2irl(int c, int d, int f, int q, int nosym) {
    auto at = [](int s, int cls) { return size_t(16 * (cls - 1) + 2 * (s - 1)); };
    std::array<int32_t, 64>& w = MQSYLB.w;
    const int lo[4] = {1, f + 1, f + d + 1, f + d + c + 1}, hi[4] = {f, f + d, f + d + c, q};
    if (nosym >= 1) {
        for (int s = 1; s <= 8; ++s)
            for (int cls = 1; cls <= 4; ++cls) w[at(s, cls)] = lo[cls - 1], w[at(s, cls) + 1] = hi[cls - 1];
        return;
    }
    w.fill(0);
    for (int i = 1; i <= q; ++i) {
        const int s = SOSYM.irpmo[size_t(i)];
        if (s < 1 || s > 8) continue;
        int cls = 4;
        while (cls > 1 && i < lo[cls - 1]) --cls;
        int32_t& first = w[at(s, cls)];
        int32_t& last = w[at(s, cls) + 1];
        first = first == 0 ? i : std::min(first, int32_t(i));
        last = std::max(last, int32_t(i));
    }
    for (int s = 1; s <= 8; ++s)
        for (int cls = 1; cls <= 4; ++cls)
            if (w[at(s, cls)] == 0) w[at(s, cls)] = 1;
}

}  // namespace korvid
