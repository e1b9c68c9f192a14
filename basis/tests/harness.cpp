/*
 * Supplies the surroundings the basis builders expect and an independent check of what they store.
 * A Caller resets the global shell table and settings, then its methods pass its own arrays and
 * running counts to a builder, which adds shells to NSHEL. Counts carry over between calls on one
 * Caller, while constructing another wipes the table. self_overlap then reads NSHEL directly, so
 * it must run before the next Caller is made.
 */
#include "basis/tests/harness.h"

#include <cmath>

namespace korvid::basis_test {

// S P D F G H I L, then the STO types 1S ... 5SPD of $DATA.
const int32_t NANGM[27] = {1, 2, 3, 4, 5, 6, 7, 2, 1, 1, 2, 2, 1, 2, 3, 2, 3, 1, 2, 3, 2, 3, 1, 2, 3, 2, 3};
// For each code NBFS equals MAXF - MINF + 1: d gives 10 - 5 + 1 = 6 Cartesian functions, L gives 4
// - 1 + 1 = 4.
const int32_t NBFS[27] = {1, 3, 6, 10, 15, 21, 28, 4, 1, 1, 3, 4, 1, 3, 6, 4, 10, 1, 3, 6, 4, 10, 1, 3, 6, 4, 10};
const int32_t MINF[27] = {1, 2, 5, 11, 21, 36, 57, 1, 1, 1, 2, 1, 1, 2, 5, 1, 1, 1, 2, 5, 1, 1, 1, 2, 5, 1, 1};
const int32_t MAXF[27] = {1, 4, 10, 20, 35, 56, 84, 4, 1, 1, 4, 4, 1, 4, 10, 4, 10, 1, 4, 10, 4, 10, 1, 4, 10, 4, 10};

// Settings a test wants, such as NORMF = 1, must be made after construction or they are lost.
Caller::Caller() {
    NSHEL = Nshel{};
    INFOA.nat = 1;
    OUTPUT.normf = 0;
    PAR.maswrk = 1;
}

void Caller::sto(int32_t z, int32_t ng) {
    stong(z, ng, cs.data(), cp.data(), cd.data(), ovfsh, ovfpr, ityp.data(), NANGM, NBFS, MINF, MAXF, loc, nprim,
          ns.data());
}
void Caller::n21(int32_t z, int32_t& ng) {
    n21g(z, ng, cs.data(), cp.data(), cd.data(), scfac, ovfsh, ovfpr, ityp.data(), NANGM, NBFS, MINF, MAXF, loc, nprim,
         ns.data());
}
void Caller::n31(int32_t z, int32_t& ng) {
    n31g(z, ng, cs.data(), cp.data(), cd.data(), scfac, ovfsh, ovfpr, ityp.data(), NANGM, NBFS, MINF, MAXF, loc, nprim,
         ns.data());
}
void Caller::n311(int32_t z, int32_t& ng) {
    n311g(z, ng, cs.data(), cp.data(), ovfsh, ovfpr, ityp.data(), NANGM, NBFS, MINF, MAXF, loc, nprim, ns.data());
}
void Caller::huz(int32_t z, int32_t mode) {
    Nshel& s = NSHEL;
    const int32_t mxg = MXGTOT, mxs = MXSH;
    // The NSHEL arrays go in from element 1, where shell 1 and primitive 1 are kept.
    bashuz(z, mode, cs.data(), cp.data(), cd.data(), cf.data(), scfac, ovfsh, ovfpr, ityp.data(), NANGM, NBFS, MINF,
           MAXF, loc, nprim, ns.data(), &s.ex[1], &s.cs[1], &s.cp[1], &s.cd[1], &s.cf[1], &s.kstart[1], &s.katom[1],
           &s.ktype[1], &s.kng[1], &s.kloc[1], &s.kmin[1], &s.kmax[1], s.nshell, mxg, mxs);
}

// k counts from 1 and l must be 0 to 3. The sum runs over ordered pairs, so a cross term counts
// twice.
double self_overlap(int32_t k, int l) {
    const Nshel& s = NSHEL;
    const double* c = l == 0 ? s.cs.data() : l == 1 ? s.cp.data() : l == 2 ? s.cd.data() : s.cf.data();
    // integral of x^(2l) exp(-A r^2) over space: (2l-1)!! / (2A)^l * (pi/A)^(3/2)
    const double dfact[4] = {1, 1, 3, 15};
    double sum = 0;
    const int32_t k0 = s.kstart[k], n = s.kng[k];
    for (int32_t i = k0; i < k0 + n; ++i)
        for (int32_t j = k0; j < k0 + n; ++j) {
            const double a = s.ex[i] + s.ex[j];
            sum += c[i] * c[j] * dfact[l] / std::pow(2 * a, l) * std::pow(M_PI / a, 1.5);
        }
    return sum;
}

}  // namespace korvid::basis_test
