// Every CSF of a distinct row table as its expansion in Slater determinants (its spin functions
// and their coupling coefficients): the independent reference of the GUGA Hamiltonian and
// densities. Determinants of 2n spin orbitals: alpha p at bit p-1, beta p at bit n+p-1.
#pragma once
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "ci/guga.h"

namespace korvid::test {

inline bool annihilate(uint64_t& d, int k, int& sign) {
    if (!((d >> k) & 1)) return false;
    if (__builtin_popcountll(d & ((uint64_t(1) << k) - 1)) & 1) sign = -sign;
    d &= ~(uint64_t(1) << k);
    return true;
}
inline bool create(uint64_t& d, int k, int& sign) {
    if ((d >> k) & 1) return false;
    if (__builtin_popcountll(d & ((uint64_t(1) << k) - 1)) & 1) sign = -sign;
    d |= uint64_t(1) << k;
    return true;
}

struct CsfExpansion {
    std::vector<uint64_t> dets;                               // the determinants met
    std::map<uint64_t, int> index;                            // determinant -> its place in dets
    std::vector<std::vector<std::pair<int, double>>> expand;  // per CSF: (determinant, coefficient)
};

inline CsfExpansion expand_csfs(const DrtTables& d, int mult) {
    const int n = d.norbs;
    const auto csfs = drt_csfs(d);
    CsfExpansion ex;
    ex.expand.resize(csfs.size());
    for (size_t c = 0; c < csfs.size(); ++c) {
        std::vector<int> steps(csfs[c].begin(), csfs[c].end()), orbs(static_cast<size_t>(n)), open;
        int run = 0, phase = 1;
        for (int l = 1; l <= n; ++l) {
            orbs[size_t(l - 1)] = l;
            const int s = steps[size_t(l - 1)];
            if (s == 2 || s == 3) {
                open.push_back(s);
                run += s == 2 ? 1 : -1;
            } else if (s == 4 && run % 2 != 0) {
                phase = -phase;
            }
        }
        std::vector<std::vector<int>> fns;
        std::vector<double> coef;
        spnfnc(int(open.size()), mult, open.data(), fns, coef);
        for (size_t p = 0; p < fns.size(); ++p) {
            std::vector<int> det = makdet(n, steps.data(), fns[p].data(), orbs.data());
            const int sign = detreor(det);
            uint64_t bits = 0;
            for (int o : det) bits |= uint64_t(1) << (o > 0 ? o - 1 : n - o - 1);
            auto it = ex.index.find(bits);
            int at;
            if (it == ex.index.end()) {
                at = int(ex.dets.size());
                ex.index[bits] = at;
                ex.dets.push_back(bits);
            } else {
                at = it->second;
            }
            ex.expand[c].push_back({at, phase * sign * coef[p]});
        }
    }
    return ex;
}

}  // namespace korvid::test
