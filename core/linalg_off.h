// Off forms for what the numerical library needs from subsystems not built yet: the answers that
// switch a feature off, and a stop with a clear message where a routine cannot work without it.
#pragma once

namespace korvid {

// Core electrons that an effective core potential removes from an atom: none without ECPs.
double ecp_core_electrons(int atom);
// Effective fragments present: none.
int efp_fragment_count();
// Positron switch of the nuclear-electronic input: off.
bool neo_positron_on();
// Onsager reaction field: off.
bool reaction_field_on();

// Transforms that read their matrix from the dictionary file, which is not available yet.
void tfhb(const double* hin, double* hout, int n, int m, int ld1, int ld2, int record);
void tfhf(const double* hin, double* hout, int n, int m, int ld1, int ld2, int record);
void trang(double* g, int n, int m);
void trangb(double* g, int m, int n);
void tfds(double* d, int n, int m);

}  // namespace korvid
