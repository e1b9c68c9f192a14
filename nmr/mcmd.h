// McMurchie-Davidson pieces shared by the GIAO integrals: the Cartesian component table s to g,
// the component normalisation factors, the Gaussian-product prefactor, the Hermite expansion
// coefficients (E table), the Boys function and the Hermite Coulomb integrals (R table).
#pragma once
#include <cstdint>

namespace korvid {

// E table of one primitive pair: E(c, t, i, j), c = 0..2 fastest, t = 0..12, i = 0..6, j = -2..6.
inline constexpr int MD_EDIM = 3 * 13 * 7 * 9;
inline constexpr int md_e(int c, int t, int i, int j) { return c + 3 * t + 39 * i + 273 * (j + 2); }
// R table: R(t, u, v, n), each index 0..24, t fastest.
inline constexpr int MD_RDIM = 25;
inline constexpr int64_t MD_RSIZE = int64_t(MD_RDIM) * MD_RDIM * MD_RDIM * MD_RDIM;
inline constexpr int64_t md_r(int t, int u, int v, int n) { return t + 25 * u + 625 * v + int64_t(15625) * n; }

// Exponents of Cartesian component 1..35.
void getklm(int index, int& k, int& l, int& m);
// exp(-ab/(a+b) d_c^2) for the three squared centre differences.
void eab(double* k, double a, double b, double x2, double y2, double z2);
// The E table for i = 0..la, j = 0..lb (both at most 6) from the prefactors of eab; xab.. is A - B.
// With clear, every other entry is set to zero; without it, only E(c, t, i, j) for t <= i + j of
// those i and j are written and the rest of the table keeps what it held.
void recurs(const double* k, double a, double b, double xab, double yab, double zab, int la, int lb, double* e,
            bool clear = true);
// F_m(T), m = 0..n, into f.
void foftj(int n, double t, double* f);
// The lower incomplete gamma function by its power series (101 terms).
double gamin(double a, double x);
// R(t, u, v, n) for t + u + v + n <= l from F(0..l); (x, y, z) the separation vector, alpha its exponent.
void rnlm(int l, double x, double y, double z, double alpha, const double* f, double* r);

// Normalisation switch: on when NORMF or NORMP differs from 1.
bool md_normalised();
// Contraction coefficient of component c (1..35) of primitive p, with the component factor when
// the switch is on.
double md_coef(int c, int p, bool normalised);
// The factor alone.
double md_component_factor(int c);

}  // namespace korvid
