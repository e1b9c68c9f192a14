// Test-side view of the shell table as libint2 shells, with the map from libint2's functions
// to korvid's and the factor that converts libint2's normalisation to korvid's.
//
// libint2 gives every Cartesian component of a shell the normalisation of its x^l component and
// orders the components xx, xy, xz, yy, yz, zz (lx descending, then ly descending). korvid
// normalises each component to one and orders them as the shell table numbers them
// (xx, yy, zz, xy, xz, yz ...). A libint2 value is therefore multiplied, for each of its
// functions, by sqrt((2l-1)!! / ((2lx-1)!! (2ly-1)!! (2lz-1)!!)) and moved to the matching
// component. An L shell is given to libint2 as an s and a p shell with the same exponents.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/tests/libint_ref.h"

namespace korvid::testing_shells {

inline double dfact(int k) {
    double r = 1;
    for (int i = 2 * k - 1; i > 1; i -= 2) r *= i;
    return r;
}

// Basis functions in libint2 order, each with its position in the shell table's numbering
// and its conversion factor.
struct Mapped {
    std::vector<korvid::libint_ref::Shell> shells;
    std::vector<int> shell_first;  // first mapped function of each libint2 shell
    std::vector<int> to_korvid;    // libint2 function -> 0-based korvid basis function
    std::vector<double> factor;
    std::vector<int> korvid_shell;  // shell-table index of each libint2 shell
};

inline Mapped map_basis() {
    Mapped m;
    for (int ish = 1; ish <= NSHEL.nshell; ++ish) {
        const int a = NSHEL.katom[ish];
        const std::array<double, 3> o = {INFOA.c[a][0], INFOA.c[a][1], INFOA.c[a][2]};
        const int k1 = NSHEL.kstart[ish], ng = NSHEL.kng[ish];
        const int kt = NSHEL.ktype[ish];
        std::vector<int> ls;
        if (kt == 2 && NSHEL.kmin[ish] == 1) ls = {0, 1};
        else ls = {kt - 1};
        for (int l : ls) {
            std::vector<double> ex, c;
            const double* src[7] = {NSHEL.cs.data(), NSHEL.cp.data(), NSHEL.cd.data(), NSHEL.cf.data(),
                                    NSHEL.cg.data(), NSHEL.ch.data(), NSHEL.ci.data()};
            for (int p = k1; p < k1 + ng; ++p) {
                ex.push_back(NSHEL.ex[p]);
                // The table's coefficients include the primitive normalisation; libint2 wants
                // coefficients of normalised primitives and renormalises the contraction to the
                // same x^l convention, so remove the primitive factor.
                const double e = 2 * NSHEL.ex[p];
                const double fac[7] = {1.0, 0.5, 0.75, 1.875, 6.5625, 29.53125, 162.421875};
                c.push_back(src[l][p] * std::sqrt(fac[l] * std::pow(M_PI, 1.5) / (e * std::sqrt(e) * std::pow(e, l))));
            }
            m.shells.push_back(korvid::libint_ref::Shell(ex, {{l, false, c}}, o));
            m.shell_first.push_back(int(m.to_korvid.size()));
            m.korvid_shell.push_back(ish);
            // First korvid component of this l within the shell.
            const int cfirst = l * (l + 1) * (l + 2) / 6 + 1;
            const int loc0 = NSHEL.kloc[ish] - NSHEL.kmin[ish];
            for (int i = 0; i <= l; ++i)
                for (int j = 0; j <= i; ++j) {
                    const int lx = l - i, ly = i - j, lz = j;
                    int comp = -1;
                    for (int cc = cfirst; cc < cfirst + (l + 1) * (l + 2) / 2; ++cc) {
                        const CartPow& p = cart_powers(cc);
                        if (p.lx == lx && p.ly == ly && p.lz == lz) comp = cc;
                    }
                    m.to_korvid.push_back(loc0 + comp - 1);
                    m.factor.push_back(std::sqrt(dfact(l) / (dfact(lx) * dfact(ly) * dfact(lz))));
                }
        }
    }
    return m;
}

// Every (IJ|KL) of the basis in korvid's numbering and normalisation, from libint2, as a dense
// nbf^4 array (I slowest).
inline std::vector<double> libint_full(int nbf) {
    Mapped m = map_basis();
    int maxl = 0;
    size_t maxp = 0;
    for (const auto& s : m.shells) {
        maxl = std::max(maxl, s.contr[0].l);
        maxp = std::max(maxp, s.alpha.size());
    }
    korvid::libint_ref::Engine engine(korvid::libint_ref::Operator::coulomb, maxp, maxl, 0, 1e-30);
    std::vector<double> full(size_t(nbf) * nbf * nbf * nbf, 0.0);
    auto at = [nbf](int i, int j, int k, int l) { return ((size_t(i) * nbf + j) * nbf + k) * nbf + l; };
    for (size_t s1 = 0; s1 < m.shells.size(); ++s1)
        for (size_t s2 = 0; s2 < m.shells.size(); ++s2)
            for (size_t s3 = 0; s3 < m.shells.size(); ++s3)
                for (size_t s4 = 0; s4 < m.shells.size(); ++s4) {
                    engine.compute(m.shells[s1], m.shells[s2], m.shells[s3], m.shells[s4]);
                    const double* v = engine.results()[0];
                    if (!v) continue;
                    const int n1 = int(m.shells[s1].size()), n2 = int(m.shells[s2].size()),
                              n3 = int(m.shells[s3].size()), n4 = int(m.shells[s4].size());
                    for (int a = 0; a < n1; ++a)
                        for (int b = 0; b < n2; ++b)
                            for (int c = 0; c < n3; ++c)
                                for (int d = 0; d < n4; ++d) {
                                    const size_t g[4] = {size_t(m.shell_first[s1] + a), size_t(m.shell_first[s2] + b),
                                                         size_t(m.shell_first[s3] + c), size_t(m.shell_first[s4] + d)};
                                    double f = 1;
                                    for (int x = 0; x < 4; ++x) f *= m.factor[g[x]];
                                    full[at(m.to_korvid[g[0]], m.to_korvid[g[1]], m.to_korvid[g[2]],
                                            m.to_korvid[g[3]])] = v[((a * n2 + b) * n3 + c) * n4 + d] * f;
                                }
                }
    return full;
}

}  // namespace korvid::testing_shells
