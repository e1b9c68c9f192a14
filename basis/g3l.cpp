// G3Large sets: hydrogen to calcium and gallium to krypton.
#include "basis/basis.h"
#include "basis/named.h"
#include "basis/named_frame.h"

namespace korvid {

using namespace basis_named;

// Appends the stored set for one element to atom iat, which comes from the caller and not from
// INFOA. Scandium to zinc and everything past krypton end in berror before the lookup.
void ng3l(const int32_t& nucz, const int32_t& iat, double* csinp, double* cpinp, double* cdinp, double* cfinp,
          int32_t& ovfsh, int32_t& ovfpr, int32_t* ityp, const int32_t* nangm, const int32_t* nbfs, const int32_t* minf,
          const int32_t* maxf, int32_t& loc, int32_t& nprim, int32_t* ns) {
    const int32_t z = nucz;
    if (!((z >= 1 && z <= 20) || (z >= 31 && z <= 36))) berror(2);
    const basis_data::NamedSet* s = basis_data::find_named(basis_data::g3l_sets, basis_data::g3l_set_count, z, 0);
    if (!s) not_available_for("G3L", z);
    Work w;
    take(w, *s);
    // The shell layout is the stored set's own.
    int32_t codes[MXSHELL], counts[MXSHELL];
    for (int k = 0; k < s->nshell; ++k) codes[k] = s->code[k], counts[k] = s->count[k];
    basis_frame::Books b{ovfsh, ovfpr, ityp, {nangm, nbfs, minf, maxf}, loc, nprim, ns};
    // Slots run s, p, d, f; the fifth is null because this entry receives no array for it.
    double* inp[5] = {csinp, cpinp, cdinp, cfinp, nullptr};
    // Carries pi^1.5 to more digits than the shared PI32, so swapping the constants could alter
    // the last bits of the coefficients.
    append_all(w, s->nshell, codes, counts, inp, b, iat, {4, false, true, true, 5.568327996831707});
}

}  // namespace korvid
