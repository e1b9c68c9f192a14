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

}  // namespace korvid
