// Radial integrals of the ECP kernels (one and two modified spherical Bessel functions).
#pragma once

namespace korvid {

// Parameters of the one-Bessel integrals of one potential term: t = kappa/sqrt(p), s = 1/sqrt(p),
// e = exp(-rho), g = exp(t^2 - rho).
struct Ficmn {
    double t = 0, s = 0, e = 0, g = 0;
};
inline thread_local Ficmn FICMN;

// Dawson's integral to double precision (the closed forms below need more than the fitted table).
double dawson(double x);
// f_K(N) by its power series in t (at least eleven terms, more while they count).
double fsips(int n, int k);
// f_K(N), K <= 3, N <= K+1, in closed form above t = 0.317 (the series below); f_0(0) keeps
// Dawson's integral and f_1(0) the error function (both to double precision) for the other
// entries at the same t.
double fsi(int k, int n);
// Every f_K(N), 0 <= K <= max(1, kmax), K <= N <= nmax (and f_1(0)), into f[K*ld + N].
void fsi_table(int kmax, int nmax, double* f, int ld);
// Q(n, lambda) = exp(-rho) int r^(nk+n) exp(-p r^2) i_lambda(2 kappa r) dr, 0 <= lambda <= n <= L,
// block n from n(n+1)/2; h = 1/(2 kappa). Reads FICMN.
void fiecp(double* q, double h, int nk, int L);
// Q_j(la, lb) = exp(-E) int r^(nk+j) exp(-p r^2) i_la(2 kA r) i_lb(2 kB r) dr for j < nj, la <= LA,
// lb <= LB with la + lb + j even and |la - lb| <= j (the others, which no angular factor reaches,
// are set to 0), at out[(j (LA+1) + la)(LB+1) + lb];
// tA, tB the reduced arguments, s = 1/sqrt(p), eexp = E. False when the series did not settle.
bool fjecp_series(double tA, double tB, double s, double eexp, int nk, int nj, int LA, int LB, double* out);

// Parameters of the two-Bessel integrals of one potential term (p = alpha_a + alpha_b + zeta,
// kappa_A = alpha_a R_A, kappa_B = alpha_b R_B, E = alpha_a R_A^2 + alpha_b R_B^2):
// tA = kappa_A/sqrt(p), tB = kappa_B/sqrt(p), s = 1/sqrt(p), gA = exp((tA + tB)^2 - E),
// gB = exp((tA - tB)^2 - E) (the hyperbolic forms; exp(tA^2 - E) and exp(tB^2 - E) for the
// series), e = exp(-E).
struct Fjcmn {
    double tA = 0, tB = 0, s = 0, gA = 0, gB = 0, e = 0;
};
inline thread_local Fjcmn FJCMN;
// The hyperbolic forms' own values: kA = 2 kappa_A, kB = 2 kappa_B, gp = gA/4, gm = gB/4,
// up = tA + tB, um = tA - tB, p.
struct Fjnew {
    double kA = 0, kB = 0, gp = 0, gm = 0, up = 0, um = 0, p = 0;
};
inline thread_local Fjnew FJNEW;
// Fills FJCMN and FJNEW for the hyperbolic forms.
void fjnew_set(double tA, double tB, double s, double eexp);

// H(x) = exp(-x^2) int_0^|x| exp(v^2) erf(v) dv to double precision.
double dawson_erf(double x);
// The moments of r^(-m) exp(-p r^2 - E) against sinh(kA r) sinh(kB r) (ss), sinh cosh (sc),
// cosh sinh (cs) and cosh cosh (cc), m = 0..count-1, each hyperbolic function with the Taylor
// terms that would make the integral diverge at r = 0 taken out (they cancel in every
// combination that a product of two Bessel functions forms). count <= 40. Reads FJCMN and FJNEW.
void fjform(double* ss, double* sc, double* cs, double* cc, int count);
// The two-Bessel table of fjecp_series from the hyperbolic forms: seeds of orders 0 and 1 from
// the moments, raised in power; the diagonal of plane 0 (orders up to min(nh, LA, LB)) in closed
// form; planes 1.. by the Bessel recurrences in the orders. Entries with la + lb > j + 2 nh are
// set to 0 with the ones that are never contracted. Stops the run for nh > 6 and, when the
// diagonal goes past order 1, for nk > 2 (moments of negative index). Reads FJCMN and FJNEW.
void fjecp_hyperbolic(int nk, int nj, int LA, int LB, int nh, double* out);
// Whether fjecp_hyperbolic holds every contracted entry of the table to 1e-12 of the largest
// entry of its plane (the closed forms and upward recurrences cancel while kA r and kB r are
// small over the Gaussian).
bool fjecp_hyperbolic_holds(double tA, double tB, int nk, int LA, int LB, int nh);

}  // namespace korvid
