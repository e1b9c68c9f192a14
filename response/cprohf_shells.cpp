// Shells of an open-shell reference that are one shell in disguise.
#include <array>
#include <cstddef>

#include "response/response_internal.h"
#include "scf/scf.h"

namespace korvid {

bool cprohf_twin_shells(int& s1, int& s2) {
    const int nham = GVBWFN.nham;
    auto pk = [](const std::array<double, 326>& v, int s, int t) {
        return s >= t ? v[size_t(s * (s - 1) / 2 + t)] : v[size_t(t * (t - 1) / 2 + s)];
    };
    for (int t = 2; t <= nham; ++t)
        for (int s = 1; s < t; ++s) {
            bool same = GVBWFN.f[size_t(s)] == GVBWFN.f[size_t(t)];
            for (int u = 1; u <= nham && same; ++u)
                if (u != s && u != t)
                    same = pk(GVBWFN.alpha, s, u) == pk(GVBWFN.alpha, t, u) && pk(GVBWFN.beta, s, u) == pk(GVBWFN.beta, t, u);
            // Within and between the two: one merged shell.
            for (const auto* v : {&GVBWFN.alpha, &GVBWFN.beta})
                same = same && pk(*v, s, s) == pk(*v, t, t) && pk(*v, s, t) == pk(*v, s, s);
            if (same) {
                s1 = s;
                s2 = t;
                return true;
            }
        }
    return false;
}

}  // namespace korvid
