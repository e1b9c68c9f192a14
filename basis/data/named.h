// Built-in tables of the DZV, TZV, G3Large and polarization-consistent sets, generated from the
// published sets by basis/gen/extract_basis.py (basis/gen/named_sets.py).
#pragma once

namespace korvid::basis_data {

// The shells of one element in append order, with their primitives in shell order.
struct NamedSet {
    int z;
    int variant;  // level of the polarization-consistent sets, 0 elsewhere
    int nshell;
    int nprim;
    const int* code;   // family code of each shell (1 s ... 5 g, 8 L)
    const int* count;  // primitive count of each shell
    const double* ex;  // exponents, for scale factor 1
    const double* c;   // each primitive's coefficient in its shell's angular part (the s part of an L shell)
    const double* cl;  // the p coefficients of L-shell primitives (0 elsewhere), or null without L shells
};
extern const NamedSet dzv_sets[];
extern const int dzv_set_count;
extern const NamedSet tzv_sets[];
extern const int tzv_set_count;
extern const NamedSet g3l_sets[];
extern const int g3l_set_count;
extern const NamedSet pcn_sets[];
extern const int pcn_set_count;
// The augmenting primitives of aug-pc-n beyond pc-n, one single-primitive shell per angular momentum.
extern const NamedSet apcn_sets[];
extern const int apcn_set_count;

// SBKJC valence sets, lithium to radon, in the library's shell order.
extern const NamedSet sbk_sets[];
extern const int sbk_set_count;

// HW valence sets in their valence (split) form, sodium to bismuth where this library has them.
extern const NamedSet hw_sets[];
extern const int hw_set_count;

// The set of element z in variant v, or null.
const NamedSet* find_named(const NamedSet* sets, int count, int z, int v);

}  // namespace korvid::basis_data
