// The determinant expansions of GUGA CSFs for the form-factor route.
#include <cmath>
#include <map>

#include "ci/guga.h"
#include "ci/guga_internal.h"
#include "spinorbit/getsoc.h"
#include "spinorbit/soffac.h"

namespace korvid {

// Expands the open-shell spin functions into determinants and sums the terms that land on one
// occupation, each with the walk's phase and the reordering sign. Variant 1 is lowered by sminus,
// except for a singlet.
std::vector<SoFfDet> so_ff_csf_dets(int nact, const int32_t* steps, const int32_t* orbs, int mult, int variant) {
    std::vector<int> codes;
    int phase = 1;
    const int nopen = so_step_walk(nact, steps, codes, phase);
    std::vector<std::vector<int>> fns;
    std::vector<double> coef;
    spnfnc(nopen, mult, codes.data(), fns, coef);
    if (variant == 1 && mult > 1) sminus(nopen, mult, fns, coef);
    std::vector<int> st(steps, steps + nact), ob(orbs, orbs + nact);
    std::map<uint32_t, double> acc;
    for (size_t f = 0; f < fns.size(); ++f) {
        std::vector<int> d = makdet(nact, st.data(), fns[f].data(), ob.data());
        const int sign = detreor(d);
        uint32_t occ = 0;
        // Alpha orbital k goes to bit 2 nact - k and beta orbital k, held as -k, to bit nact - k:
        // with nact 4, orbital 1 sets bit 7 or bit 3.
        for (int l : d) occ |= l > 0 ? 1u << (2 * nact - l) : 1u << (nact + l);
        acc[occ] += phase * sign * coef[f];
    }
    std::vector<SoFfDet> out;
    for (const auto& [occ, c] : acc)
        if (std::fabs(c) > 1e-14) out.push_back({occ, c});
    return out;
}

void so_ff_variants(bool sm, int comp, int& vbra, int& vket) {
    if (sm) {
        vbra = comp == 1 ? 1 : 0;
        vket = comp == -1 ? 1 : 0;
    } else {
        vbra = 0;
        vket = 1 - comp;
    }
}

}  // namespace korvid
