// DZV, DH and BC double-zeta valence sets: hydrogen, lithium to neon, aluminium to chlorine,
// potassium, calcium and gallium to krypton.
#include "basis/basis.h"
#include "basis/named.h"
#include "basis/named_frame.h"
#include "core/format.h"
#include "core/run.h"
#include "input/molecule.h"

namespace korvid {

using namespace basis_named;

namespace {

// Element class by Z = 1..36, shell count by class, family code and primitive count of each shell.
constexpr int32_t kinds[36] = {1, 1, 2, 3, 3, 3, 3, 3, 3, 3, 4, 4, 5, 5, 5, 5, 5, 5,
                               6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8};
// Class 4 (sodium, magnesium) and class 7 (scandium to zinc) hold no shells, so dzvshl reports
// zero for them.
constexpr int32_t npass[8] = {2, 5, 5, 0, 10, 9, 0, 11};
// Read column by column with ngs, and only up to npass; the columns beyond are zero. Carbon is
// class 3: s shells of 7, 2 and 1 primitives and p shells of 4 and 1, 15 primitives in all.
constexpr int32_t ityps[8][11] = {{1, 1},
                                  {1, 1, 1, 2, 2},
                                  {1, 1, 1, 2, 2},
                                  {},
                                  {1, 1, 1, 1, 1, 1, 2, 2, 2, 2},
                                  {1, 1, 1, 1, 1, 2, 2, 2, 3},
                                  {},
                                  {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3}};
constexpr int32_t ngs[8][11] = {{3, 1},
                                {7, 2, 1, 3, 1},
                                {7, 2, 1, 4, 1},
                                {},
                                {5, 3, 1, 1, 1, 1, 4, 2, 1, 1},
                                {6, 3, 3, 1, 1, 5, 3, 1, 3},
                                {},
                                {8, 2, 1, 1, 1, 1, 6, 3, 1, 1, 5}};

[[noreturn]] void refuse(const char* msg) {
    if (PAR.maswrk) lwrite(IOFILE.iw, msg);
    berror(3);
}

// take dereferences s, so not_available_for must not return.
void load(Work& w, int32_t z) {
    const basis_data::NamedSet* s = basis_data::find_named(basis_data::dzv_sets, basis_data::dzv_set_count, z, 0);
    if (!s) not_available_for("DZV", z);
    take(w, *s);
}

// The range helpers refuse known gaps with their own message before load can report a missing set
// in general terms.
void dzv001(Work& w, int32_t z) {
    if (z == 2) refuse("DZV BASIS DOES NOT EXIST FOR HE.");
    load(w, z);
}
void dzv002(Work& w, int32_t z) { load(w, z); }
void dzv003(Work& w, int32_t z) {
    if (z == 11 || z == 12) refuse("DZV BASIS DOES NOT EXIST FOR NA,MG.");
    if (z == 18) refuse("DZV BASIS DOES NOT EXIST FOR AR.");
    load(w, z);
}
void dzv004(Work& w, int32_t z) {
    if (z >= 21 && z <= 30) refuse("THERE IS NO DZV TRANSITION METAL BASIS SET!");
    load(w, z);
}

}  // namespace

// Gives the layout without refusing anything: charges outside 1 to 36 yield zero shells, and
// helium and argon get their class's layout although dzvbas rejects them.
void dzvshl(int32_t nucz, int32_t& nshl, int32_t* codes, int32_t* counts) {
    nshl = 0;
    if (nucz < 1 || nucz > 36) return;
    const int32_t cls = kinds[nucz - 1] - 1;
    nshl = npass[cls];
    for (int32_t k = 0; k < nshl; ++k) codes[k] = ityps[cls][k], counts[k] = ngs[cls][k];
}

void dzvbas(const int32_t& nucz, double* csinp, double* cpinp, double* cdinp, double* scfac, int32_t& ovfsh,
            int32_t& ovfpr, int32_t* ityp, const int32_t* nangm, const int32_t* nbfs, const int32_t* minf,
            const int32_t* maxf, int32_t& loc, int32_t& nprim, int32_t* ns) {
    Work w;
    const int32_t z = nucz;
    if (z < 1) return;  // a chargeless centre carries no DZV shells
    if (z <= 2)
        dzv001(w, z);
    else if (z <= 10)
        dzv002(w, z);
    else if (z <= 18)
        dzv003(w, z);
    else if (z <= 36)
        dzv004(w, z);
    else
        refuse("DZV BASES EXIST ONLY UP TO KR.");

    // Only hydrogen is scaled here. Exponents grow with the square of the factor, so the default
    // 1.2 multiplies the three inner primitives by 1.44 and 1.15 multiplies the outer one by
    // 1.3225. A factor of zero or less is replaced in scfac itself, so the caller sees the
    // default.
    if (z == 1) {
        if (scfac[0] <= 0) scfac[0] = 1.2;
        if (scfac[1] <= 0) scfac[1] = 1.15;
        for (int i = 0; i < 3; ++i) w.ex[i] *= scfac[0] * scfac[0];
        w.ex[3] *= scfac[1] * scfac[1];
    }
    // Eleven is the widest layout, that of gallium to krypton.
    int32_t nshl = 0, codes[11], counts[11];
    dzvshl(z, nshl, codes, counts);
    basis_frame::Books b{ovfsh, ovfpr, ityp, {nangm, nbfs, minf, maxf}, loc, nprim, ns};
    // The layouts use only codes 1 to 3, so there are no f or g input arrays to pass.
    double* inp[5] = {csinp, cpinp, cdinp, nullptr, nullptr};
    append_all(w, nshl, codes, counts, inp, b, INFOA.nat, {3, true, false, false, basis_frame::PI32});
}

}  // namespace korvid
