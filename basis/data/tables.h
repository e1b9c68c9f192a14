// Built-in basis data, generated from the published sets by basis/gen/extract_basis.py.
#pragma once
#include <cstdint>

namespace korvid::basis_data {

// One least-squares expansion of a unit-exponent Slater function in n Gaussians.
struct StoRow {
    const char* name;  // expansion routine, "s1s" ... "s5sp"
    int n;
    double ex[6], cs[6], cp[6], cd[6];
};
extern const StoRow sto_rows[];
extern const int sto_row_count;

// The shells of one element in append order, with all primitives in shell order.
struct ShellSet {
    int z;
    int ngauss;  // variant (0 where the family has one)
    int nshell;
    int nprim;
    int code[16];
    int count[16];
    double ex[45], cs[45], cp[45], cd[45], cf[45];
};
extern const ShellSet n21_sets[];
extern const int n21_set_count;
extern const ShellSet n31_sets[];
extern const int n31_set_count;
extern const ShellSet n311_sets[];
extern const int n311_set_count;
extern const ShellSet huz_sets[];
extern const int huz_set_count;

// The set of element z in variant ngauss, or null.
const ShellSet* find_set(const ShellSet* sets, int count, int z, int ngauss);
const StoRow* find_sto(const char* name, int n);

}  // namespace korvid::basis_data
