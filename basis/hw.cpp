// Valence sets of the HW core potentials: hydrogen to bismuth.
#include "basis/basis.h"
#include "basis/data/named.h"
#include "basis/data/tables.h"
#include "basis/named_frame.h"
#include "core/format.h"
#include "core/run.h"
#include "input/molecule.h"

namespace korvid {

using namespace basis_named;

// Appends the valence set for the current atom. Elements up to neon borrow the 3-21G rows and
// heavier ones use the HW table. The range checks run first so that each refused element gets its
// own message.
void hwbas(const int32_t& level, const int32_t& nucz, double* csinp, double* cpinp, double* cdinp, int32_t& ovfsh,
           int32_t& ovfpr, int32_t* ityp, const int32_t* nangm, const int32_t* nbfs, const int32_t* minf,
           const int32_t* maxf, int32_t& loc, int32_t& nprim, int32_t* ns) {
    const int32_t z = nucz;
    const bool master = PAR.maswrk != 0;
    if (level == 1 && z <= 10) {
        if (master) lwrite(IOFILE.iw, "ERROR, HW MBS DOES NOT EXIST");
        abrt();
    }
    if (z > 83) {
        if (master) lwrite(IOFILE.iw, "-HW- BASIS SETS DO NOT EXIST PAST BI");
        abrt();
    }
    if (z >= 58 && z <= 71) {
        if (master) lwrite(IOFILE.iw, "SO SORRY, -HW- HAS NO LANTHANIDES.");
        abrt();
    }
    // Reached by heavier elements in the minimal form, so no level 1 request gets as far as
    // loading data.
    if (level == 1) not_available_for("HW (MINIMAL FORM)", z);
    Work w;
    int32_t codes[MXSHELL], counts[MXSHELL], nshell = 0;
    if (z <= 10) {
        // The 3-21G rows, expansion length 3.
        const basis_data::ShellSet* s = basis_data::find_set(basis_data::n21_sets, basis_data::n21_set_count, z, 3);
        if (!s) not_available_for("HW", z);
        nshell = s->nshell;
        for (int k = 0; k < nshell; ++k) codes[k] = s->code[k], counts[k] = s->count[k];
        // Copies the rows by hand because they are stored as a ShellSet, while take is used on a
        // NamedSet. w.fill then records how many primitives were loaded.
        for (int i = 0; i < s->nprim; ++i) {
            w.ex[i] = s->ex[i];
            w.c[0][i] = s->cs[i];
            w.c[1][i] = s->cp[i];
            w.c[2][i] = s->cd[i];
        }
        w.fill = s->nprim;
    } else {
        const basis_data::NamedSet* s = basis_data::find_named(basis_data::hw_sets, basis_data::hw_set_count, z, 0);
        if (!s) not_available_for("HW", z);
        take(w, *s);
        nshell = s->nshell;
        for (int k = 0; k < nshell; ++k) codes[k] = s->code[k], counts[k] = s->count[k];
    }
    basis_frame::Books b{ovfsh, ovfpr, ityp, {nangm, nbfs, minf, maxf}, loc, nprim, ns};
    // The f slot and the one after it are null, as this entry takes no such input arrays.
    double* inp[5] = {csinp, cpinp, cdinp, nullptr, nullptr};
    append_all(w, nshell, codes, counts, inp, b, INFOA.nat, {3, true, false, false, 5.5683279968317});
}

}  // namespace korvid
