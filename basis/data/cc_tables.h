// Built-in correlation-consistent data, generated from the published sets by basis/gen/cc_basis.py.
#pragma once

namespace korvid::basis_data {

// One valence set in staging order: per position its exponent, its coefficient (which goes to the
// array of its type) and its type (1 s ... 5 g).
struct CcSet {
    int z;
    int n;  // level 1..5 for D, T, Q, 5, 6
    int count;
    const double* ex;
    const double* c;
    const signed char* type;
};
extern const CcSet cc_row1_sets[];
extern const int cc_row1_set_count;
extern const CcSet cc_row2_sets[];
extern const int cc_row2_set_count;
extern const CcSet cc_row3_sets[];
extern const int cc_row3_set_count;
extern const CcSet cc_row4_sets[];
extern const int cc_row4_set_count;

// Uncontracted primitives appended to a set, in order.
struct CcAddon {
    int z;
    int n;
    int count;
    double ex[14];
    signed char type[14];
    double dcv;  // diffuse: the d exponent that goes with the core-valence sets (Al to Ar), else 0
};
extern const CcAddon cc_diffuse[];  // for Al to Ar, the d exponent of the tight-d form
extern const int cc_diffuse_count;
extern const CcAddon cc_core[];
extern const int cc_core_count;

// The tight-d form of Al to Ar: the extra d exponent and the exponents that replace the set's d.
struct CcTightD {
    int z;
    int n;
    double tight;
    int nd;
    double d[5];
};
extern const CcTightD cc_tight_d[];
extern const int cc_tight_d_count;

}  // namespace korvid::basis_data
