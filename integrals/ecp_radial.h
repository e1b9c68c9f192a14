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

// Fills FJCMN for the series forms of small arguments: members 4 and 5 are exp(tA^2 - E) and
// exp(tB^2 - E).
void fjcmn_set_small(double tA, double tB, double s, double eexp);

// One-Bessel integrals of the larger reduced argument for the series forms of two Bessel
// functions: f[K][N] = f_K(N) at t = max(tA, tB), N = 0..29, K = 0..6.
struct Fsicmn {
    double f[7][30] = {};
};
inline thread_local Fsicmn FSICMN;
// i! i for i = 1..13 (entry i - 1): the divisors of the Taylor terms taken out of the moments.
inline constexpr double FACTI[13] = {1.0,       4.0,        18.0,        96.0,         600.0,         4320.0,        35280.0,
                                     322560.0,  3265920.0,  36288000.0,  439084800.0,  5748019200.0,  80951270400.0};
// Sets FICMN for the larger argument and fills FSICMN: f_K(N) with N - K even for K up to
// max(1, LA), with N - K odd for K up to max(1, LB), N - K = 0..22, and f_1(0). Reads FJCMN
// (set by fjcmn_set_small).
void sitabl(int LA, int LB);
// f_K(K + n) for n = n0, n0 + 2, ..., n1 and K = 0..max(1, lmax) in FSICMN from the entries two
// powers lower (f_0(n) from f_0(n-2) and f_1(n-1)); stops the run for lmax outside 0..6.
void recur(int n0, int n1, int lmax, double t);
// exp(-E) int r^n exp(-p r^2) i_LA(2 kA r) i_LB(2 kB r) dr: eleven terms of the power series of
// the Bessel function of the smaller argument against FSICMN. Needs L <= n + l <= L + 2 (l the
// order of the smaller argument, L of the larger) or n + l = 0 with L = 1.
double fjps(int n, int LA, int LB);
// The two-Bessel table of fjecp_series from the series forms: sitabl(nh, nh), seeds of orders 0
// and 1 by fjps, raised in power, the plane-0 diagonal (orders up to min(nh, LA, LB)) by fjps,
// planes 1.. by the Bessel recurrences in the orders; the entries that no angular factor reaches
// (la + lb + j odd, |la - lb| > j, la + lb > j + 2 nh) are 0. nk <= 2, nh <= 6. Reads FJCMN.
void fjecp_small(int nk, int nj, int LA, int LB, int nh, double* out);
// Whether fjecp_small holds every contracted entry of the table to 1e-12 of the largest entry of
// its plane (the upward recurrences in the Bessel orders cancel while the arguments are small).
bool fjecp_small_holds(double tA, double tB, int nk, int LA, int LB, int nh);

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
