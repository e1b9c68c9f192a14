// Matrix and orbital printers (blocks of 5 columns, 10 with NPRINT=6) and the $VEC card punch.
// Only the master writes; other processes return at once.
#pragma once
#include <string>

namespace korvid {

void prev(const double* v, const double* e, int m, int n, int ldv);
void prevnl(const double* v, const double* e, int m, int n, int ldv);
void prevs(const double* v, const double* e, const std::string* sym, int m, int n, int ldv, int mfirst);
void prsq(const double* v, int m, int n, int ldv);
void prsql(const double* v, int m, int n, int ldv);
void prtri(const double* d, int n);
void prtril(const double* d, int n);
// $VEC cards "(I2,I3,1P,5E15.8)" on the punch unit (pusql) or a given unit (pusqlf).
void pusql(const double* v, int m, int n, int ldv);
void pusqlf(int unit, const double* v, int m, int n, int ldv);

}  // namespace korvid
