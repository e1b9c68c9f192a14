// Correlation-consistent library: the row routines and the add-ons that fill the staging arrays.
#include "basis/basis.h"
#include "basis/cc.h"
#include "basis/data/cc_tables.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

namespace {

using basis_data::CcAddon;
using basis_data::CcSet;

[[noreturn]] void refuse(const char* text) {
    if (PAR.maswrk) lwrite(6, text);
    berror(3);
}

const CcSet* find(const CcSet* sets, int count, int32_t z, int32_t n) {
    for (int i = 0; i < count; ++i)
        if (sets[i].z == z && sets[i].n == n) return &sets[i];
    return nullptr;
}

const CcAddon* find(const CcAddon* sets, int count, int32_t z, int32_t n) {
    for (int i = 0; i < count; ++i)
        if (sets[i].z == z && sets[i].n == n) return &sets[i];
    return nullptr;
}

// Writes a set from position 1; coefficient arrays by type 1..5 (g may be absent for row 1).
void store(const CcSet* s, double* ex, double* const* c, int32_t& count) {
    // A missing set leaves count and the arrays as they were.
    if (s == nullptr) return;
    for (int i = 0; i < s->count; ++i) {
        ex[i] = s->ex[i];
        // Type 1 to 5 selects c[0] to c[4]. The other arrays are not written at this position, so
        // the caller has to pass them zeroed.
        c[s->type[i] - 1][i] = s->c[i];
    }
    // Assigned, not added: a row routine starts the staging afresh and has to run before any
    // add-on.
    count = s->count;
}

// Appends uncontracted primitives after the count.
void append(const CcAddon* a, double* ex, double* const* c, int32_t& count, double dform = 0.0) {
    for (int i = 0; i < a->count; ++i) {
        // A nonzero dform replaces the tabulated exponent of each d in the add-on; other types
        // keep the table value.
        ex[count + i] = (a->type[i] == 3 && dform != 0.0) ? dform : a->ex[i];
        c[a->type[i] - 1][count + i] = 1.0;
    }
    // count moves only after the loop, which uses it as the fixed base of the new positions.
    count += a->count;
}

}  // namespace

void ccn001(double* ex, double* cs, double* cp, double* cd, double* cf, const int32_t& nucz, const int32_t& n,
            int32_t& count) {
    // Row 1 has no g array, so its tables must stop at f; a type 5 entry would index past the end
    // of c.
    double* c[4] = {cs, cp, cd, cf};
    // Any charge other than 2 is looked up as hydrogen.
    const int32_t z = nucz == 2 ? 2 : 1;
    store(find(basis_data::cc_row1_sets, basis_data::cc_row1_set_count, z, n), ex, c, count);
}

void ccn002(double* ex, double* cs, double* cp, double* cd, double* cf, double* cg, const int32_t& nucz,
            const int32_t& n, int32_t& count) {
    if (n == 5 && nucz == 3) refuse("CC-PV6Z BASIS DOES NOT EXIST FOR LI");
    if (n == 5 && nucz == 4) refuse("CC-PV6Z BASIS DOES NOT EXIST FOR BE");
    double* c[5] = {cs, cp, cd, cf, cg};
    store(find(basis_data::cc_row2_sets, basis_data::cc_row2_set_count, nucz, n), ex, c, count);
}

void ccn003(double* ex, double* cs, double* cp, double* cd, double* cf, double* cg, const int32_t& nucz,
            const int32_t& n, int32_t& count) {
    double* c[5] = {cs, cp, cd, cf, cg};
    store(find(basis_data::cc_row3_sets, basis_data::cc_row3_set_count, nucz, n), ex, c, count);
}

void ccn004(double* ex, double* cs, double* cp, double* cd, double* cf, double* cg, const int32_t& nucz,
            const int32_t& n, int32_t& count) {
    // Checked ahead of the lookup, because store passes over a missing set without a message.
    if (nucz == 19) refuse("CC-PVNZ BASIS DOES NOT EXIST FOR K.");
    double* c[5] = {cs, cp, cd, cf, cg};
    store(find(basis_data::cc_row4_sets, basis_data::cc_row4_set_count, nucz, n), ex, c, count);
}

void accn01(double* ex, double* cs, double* cp, double* cd, double* cf, const int32_t& nucz, const int32_t& n,
            int32_t& count) {
    double* c[4] = {cs, cp, cd, cf};
    const CcAddon* a = find(basis_data::cc_diffuse, basis_data::cc_diffuse_count, nucz == 2 ? 2 : 1, n);
    if (a != nullptr) append(a, ex, c, count);
}

void accn02(double* ex, double* cs, double* cp, double* cd, double* cf, double* cg, const int32_t& nucz,
            const int32_t& n, int32_t& count) {
    // An element outside boron to neon and a level the table lacks both end as null and meet the
    // same refusal, so append gets a valid entry.
    const CcAddon* a =
        nucz >= 5 && nucz <= 10 ? find(basis_data::cc_diffuse, basis_data::cc_diffuse_count, nucz, n) : nullptr;
    if (a == nullptr) refuse("AUG-CC-PVNZ BASIS DOES NOT EXIST FOR LI,BE");
    double* c[5] = {cs, cp, cd, cf, cg};
    append(a, ex, c, count);
}

void accn03(double* ex, double* cs, double* cp, double* cd, double* cf, double* cg, const int32_t& nucz,
            const int32_t& n, int32_t& count, const int32_t& cv) {
    const CcAddon* a =
        nucz >= 13 && nucz <= 18 ? find(basis_data::cc_diffuse, basis_data::cc_diffuse_count, nucz, n) : nullptr;
    if (a == nullptr) refuse("AUG-CC-PVNZ BASIS DOES NOT EXIST FOR NA,MG");
    double* c[5] = {cs, cp, cd, cf, cg};
    // With core-valence functions the base d exponents stay as stored, and the diffuse d that goes
    // with them is dcv. Without them 0.0 keeps the table's value, which belongs to the tight-d
    // form.
    append(a, ex, c, count, cv != 0 ? a->dcv : 0.0);
}

void accn04(double* ex, double* cs, double* cp, double* cd, double* cf, double* cg, const int32_t& nucz,
            const int32_t& n, int32_t& count) {
    if (n == 5) refuse("THERE ARE NO CC-PV6Z BASIS SETS FOR Z > 18");
    const CcAddon* a =
        nucz >= 31 && nucz <= 36 ? find(basis_data::cc_diffuse, basis_data::cc_diffuse_count, nucz, n) : nullptr;
    if (a == nullptr) refuse("AUG-CC-PVNZ BASIS DOES NOT EXIST FOR K,CA");
    double* c[5] = {cs, cp, cd, cf, cg};
    append(a, ex, c, count);
}

void cccn02(double* ex, double* cs, double* cp, double* cd, double* cf, double* cg, const int32_t& nucz,
            const int32_t& n, int32_t& count) {
    if (nucz == 4) refuse("CC-PCVNZ BASIS DOES NOT EXIST FOR BE");
    if (nucz == 3 && n == 4) refuse("CC-PCV5Z BASIS DOES NOT EXIST FOR LI");
    const CcAddon* a = find(basis_data::cc_core, basis_data::cc_core_count, nucz, n);
    if (a == nullptr) return;
    double* c[5] = {cs, cp, cd, cf, cg};
    append(a, ex, c, count);
}

void cccn03(double* ex, double* cs, double* cp, double* cd, double* cf, double* cg, const int32_t& nucz,
            const int32_t& n, int32_t& count) {
    const CcAddon* a = find(basis_data::cc_core, basis_data::cc_core_count, nucz, n);
    if (a == nullptr) return;
    double* c[5] = {cs, cp, cd, cf, cg};
    append(a, ex, c, count);
}

// Overwrites base d exponents in place, so ccn003 must already have stored the set; coefficients
// and count stay as they are. The start positions follow from the s and p primitives ahead of the
// d shells in ccnshl's layout: at level 1, 3 * 11 + 1 and 2 * 7 + 1 make 49, so d starts at 50. A
// change to those row 3 counts has to be carried over here.
void mccn03(double* ex, const int32_t& nucz, const int32_t& n) {
    // first position of the base set's d shells, by level
    static constexpr int32_t first[5] = {50, 58, 62, 73, 77};
    if (n < 1 || n > 5) return;
    for (int i = 0; i < basis_data::cc_tight_d_count; ++i) {
        const basis_data::CcTightD& t = basis_data::cc_tight_d[i];
        if (t.z != nucz || t.n != n) continue;
        // first is 1-based, hence the - 1. nd must not exceed the set's number of d shells, or the
        // exponents of the next type are overwritten.
        for (int k = 0; k < t.nd; ++k) ex[first[n - 1] - 1 + k] = t.d[k];
    }
}

// Adds the extra d as a one-primitive shell at count, the next free 0-based position. ccnshl lists
// it straight after the base set, so this has to run before the diffuse add-on.
void dccn03(double* ex, double* cd, const int32_t& nucz, const int32_t& n, int32_t& count) {
    for (int i = 0; i < basis_data::cc_tight_d_count; ++i) {
        const basis_data::CcTightD& t = basis_data::cc_tight_d[i];
        if (t.z != nucz || t.n != n) continue;
        ex[count] = t.tight;
        cd[count] = 1.0;
        count += 1;
    }
}

}  // namespace korvid
