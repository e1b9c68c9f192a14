// TZV and MC triple-zeta valence sets: hydrogen and lithium to zinc.
#include "basis/basis.h"
#include "basis/named.h"
#include "basis/named_frame.h"
#include "core/run.h"
#include "input/molecule.h"

namespace korvid {

using namespace basis_named;

namespace {

// Builds the triple-zeta shells of one atom and appends them to the shell table. tzvbas loads the
// stored set for the nuclear charge into a Work record, scales the exponents for hydrogen, picks a
// layout and hands both to append_all. Loading comes first because it stops the run for a charge
// without a set, before any shell is added. A layout's counts must add up to the primitives stored
// for its elements.
constexpr double scalh1 = 1.0, scalh2 = 1.0, scalh3 = 1.0;

// Shell layout of one range of elements: family codes and primitive counts in append order.
struct Layout {
    // Entries in use; 21 fits scandium to zinc, the longest layout, and shorter ones are
    // zero-filled past n.
    int32_t n;
    int32_t code[21];
    int32_t count[21];
};
constexpr Layout H = {3, {1, 1, 1}, {3, 1, 1}};
constexpr Layout LI = {7, {1, 1, 1, 1, 2, 2, 2}, {7, 1, 1, 1, 1, 1, 1}};
constexpr Layout BE = {8, {1, 1, 1, 1, 1, 2, 2, 2}, {6, 2, 1, 1, 1, 3, 1, 1}};
constexpr Layout B_NE = {8, {1, 1, 1, 1, 1, 2, 2, 2}, {6, 2, 1, 1, 1, 4, 1, 1}};
constexpr Layout NA_SI = {11, {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2}, {6, 3, 1, 1, 1, 1, 4, 2, 1, 1, 1}};
constexpr Layout P_AR = {11, {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2}, {6, 3, 1, 1, 1, 1, 5, 2, 1, 1, 1}};
constexpr Layout K_CA = {12, {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2}, {6, 2, 1, 1, 1, 1, 1, 1, 3, 3, 1, 2}};
constexpr Layout SC_ZN = {21,
                          {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3},
                          {5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 1, 1, 1, 1, 1, 1, 1, 4, 1, 1}};

// Relies on the earlier refusals: helium would otherwise fall into B_NE, and a charge above 30
// into SC_ZN.
const Layout& layout(int32_t z) {
    if (z == 1) return H;
    if (z == 3) return LI;
    if (z == 4) return BE;
    if (z <= 10) return B_NE;
    if (z <= 14) return NA_SI;
    if (z <= 18) return P_AR;
    if (z <= 20) return K_CA;
    return SC_ZN;
}

void load(Work& w, int32_t z) {
    const basis_data::NamedSet* s = basis_data::find_named(basis_data::tzv_sets, basis_data::tzv_set_count, z, 0);
    if (!s) not_available_for("TZV", z);
    take(w, *s);
}

void tzv001(Work& w, int32_t z) {
    if (z == 2) berror(4);
    load(w, z);
}

}  // namespace

void tzvbas(const int32_t& nucz, double* csinp, double* cpinp, double* cdinp, double* scfac, int32_t& ovfsh,
            int32_t& ovfpr, int32_t* ityp, const int32_t* nangm, const int32_t* nbfs, const int32_t* minf,
            const int32_t* maxf, int32_t& loc, int32_t& nprim, int32_t* ns, const int32_t& npol) {
    (void)npol;  // every caller passes 0, which selects the layouts above
    Work w;
    const int32_t z = nucz;
    if (z < 1) return;  // a chargeless centre carries no TZV shells
    if (z <= 2)
        tzv001(w, z);
    else if (z >= 31)
        berror(4);
    else
        load(w, z);  // lithium to zinc

    if (z == 1) {
        const double dflt[3] = {scalh1, scalh2, scalh3};
        // Zero or negative means not given; the default is written back, so the caller sees the
        // factor used.
        for (int i = 0; i < 3; ++i)
            if (scfac[i] <= 0) scfac[i] = dflt[i];
        // Exponents scale with the square of the factor. Hydrogen's counts 3, 1, 1 put exponents 0
        // to 2 under the first factor, 3 under the second and 4 under the third.
        for (int i = 0; i < 3; ++i) w.ex[i] *= scfac[0] * scfac[0];
        w.ex[3] *= scfac[1] * scfac[1];
        w.ex[4] *= scfac[2] * scfac[2];
    }
    const Layout& l = layout(z);
    basis_frame::Books b{ovfsh, ovfpr, ityp, {nangm, nbfs, minf, maxf}, loc, nprim, ns};
    double* inp[5] = {csinp, cpinp, cdinp, nullptr, nullptr};
    append_all(w, l.n, l.code, l.count, inp, b, INFOA.nat, {3, true, false, false, basis_frame::PI32});
}

}  // namespace korvid
