// Batch exchange-correlation kernels: the energy density per unit volume of one functional and,
// on request (order 1 or 2), its first and second partial derivatives, for n points at a time.
// Closed-shell forms (rks_) take the total density and squared gradient, spin-polarised forms
// (uks_) the spin densities and the invariants saa, sbb, sab. Any order other than 0, 1 or 2, or
// n <= 0, writes nothing; outputs are overwritten, never added to.
#pragma once

namespace korvid {

// Closed-shell gradient-corrected outputs: f, df/drho, 4 df/dsigma, 2 d2f/drho2,
// 4 d2f/drho dsigma, 16 d2f/dsigma2.
struct RksGgaOut {
    double *f, *vrho, *vsig, *v2rr, *v2rs, *v2ss;
};
// Closed-shell local outputs: f, df/drho, 2 d2f/drho2.
struct RksLdaOut {
    double *f, *vrho, *v2rr;
};
// Spin-polarised gradient-corrected outputs: f; df/d(ra, rb, saa, sbb, sab); the fifteen second
// derivatives in the slot order (ra ra, rb rb, ra rb, ra saa, ra sab, ra sbb, rb sbb, rb sab,
// rb saa, saa saa, saa sab, saa sbb, sab sab, sab sbb, sbb sbb), v2[0] being slot 1.
struct UksGgaOut {
    double* f;
    double* v[5];
    double* v2[15];
};
// Spin-polarised local outputs: f, df/dra, df/drb, d2f/dra2, d2f/drb2, d2f/dra drb.
struct UksLdaOut {
    double *f, *vra, *vrb, *v2aa, *v2bb, *v2ab;
};

void rks_x_pw91(int order, int n, const double* rho, const double* sigma, const RksGgaOut& out);
void uks_x_pw91(int order, int n, const double* ra, const double* rb, const double* saa, const double* sbb,
                const UksGgaOut& out);
void rks_c_pw91(int order, int n, const double* rho, const double* sigma, const RksGgaOut& out);
void uks_c_pw91(int order, int n, const double* ra, const double* rb, const double* saa, const double* sbb,
                const double* sab, const UksGgaOut& out);
void rks_pw91c_nwchem(int order, int n, const double* rho, const double* sigma, const RksGgaOut& out);
void uks_pw91c_nwchem(int order, int n, const double* ra, const double* rb, const double* saa, const double* sbb,
                      const double* sab, const UksGgaOut& out);
void rks_c_pbe(int order, int n, const double* rho, const double* sigma, const RksGgaOut& out);
void uks_c_pbe(int order, int n, const double* ra, const double* rb, const double* saa, const double* sbb,
               const double* sab, const UksGgaOut& out);
void uks_x_pbe(int order, int n, const double* ra, const double* rb, const double* saa, const double* sbb,
               const UksGgaOut& out);
void rks_c_p86(int order, int n, const double* rho, const double* sigma, const RksGgaOut& out);
void uks_c_p86(int order, int n, const double* ra, const double* rb, const double* saa, const double* sbb,
               const double* sab, const UksGgaOut& out);

void rks_c_vwn1rpa(int order, int n, const double* rho, const RksLdaOut& out);
void uks_c_vwn1rpa(int order, int n, const double* ra, const double* rb, const UksLdaOut& out);
void rks_c_pw92(int order, int n, const double* rho, const RksLdaOut& out);
void uks_c_pw92(int order, int n, const double* ra, const double* rb, const UksLdaOut& out);
void rks_c_pz81(int order, int n, const double* rho, const RksLdaOut& out);
void uks_c_pz81(int order, int n, const double* ra, const double* rb, const UksLdaOut& out);

// Branch helper of the local parts: a when flag is nonzero, else b.
template <class T>
inline T piecewise(int flag, const T& a, const T& b) {
    return flag ? a : b;
}

}  // namespace korvid
