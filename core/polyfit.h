// Weighted least-squares polynomial fit, y = a(1) + a(2) x + ... + a(nterms) x^(nterms-1).
#pragma once

namespace korvid {

// mode < 0: weights 1/|y| (1 for y = 0); mode 0: unit weights; mode > 0: 1/sigmay^2.
// At most 20 points and 10 terms.
void polfit(int npts, int nterms, int mode, const double* x, const double* y, double* a, const double* sigmay,
            double& chisqr);
// Determinant of the norder x norder matrix (leading dimension lda), which it destroys.
void poldet(double& det, double* array, int norder, int lda);

}  // namespace korvid
