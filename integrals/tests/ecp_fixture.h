// Test-side effective core potentials written straight into ECP2: terms c r^(n-2) exp(-z r^2),
// grouped into the local part and the projectors l = 0, 1, ...
#pragma once
#include <vector>

#include "core/ecp.h"
#include "input/molecule.h"

namespace korvid::testing_ecp {

struct Term {
    double c;
    int n;
    double z;
};

// One potential (components: local part, then l = 0, 1, ...) on every atom listed; the other atoms
// of INFOA carry none.
inline void set_potential(const std::vector<std::vector<Term>>& comps, const std::vector<int>& atoms) {
    ECP2 = Ecp2{};
    for (int i = 1; i <= INFOA.nat; ++i) ECP2.nonpot[i] = 1;
    int pos = 0;
    std::vector<int> first, last;
    for (const auto& comp : comps) {
        first.push_back(pos + 1);
        for (const Term& t : comp) {
            ++pos;
            ECP2.clp[pos] = t.c, ECP2.nlp[pos] = t.n, ECP2.zlp[pos] = t.z;
        }
        last.push_back(pos);
    }
    for (int a : atoms) {
        ECP2.nonpot[a] = 0;
        ECP2.lmax[a] = int(comps.size()) - 1;
        for (size_t k = 0; k < comps.size(); ++k) {
            ECP2.kfirst[a][k + 1] = first[k];
            ECP2.klast[a][k + 1] = last[k];
        }
    }
}

}  // namespace korvid::testing_ecp
