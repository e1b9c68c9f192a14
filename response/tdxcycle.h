// The response cycle of the extended response package: the time-dependent coupled Hartree-Fock
// equations for nrhs right-hand sides at one frequency, their source and completion steps.
// C: nao rows by nmo columns, the first nocc occupied; a response vector U holds t = 2 nocc nvir
// doubles, block A (denominator e_a - e_i - w) then block B (e_i - e_a - w), occupied fastest.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

namespace korvid {

using TdxGetG = void (*)(const double* d, double* g, int nao, int nrhs);
using TdxConverged = std::function<void(int unit, int k, double e)>;
using TdxAccel = void (*)(std::string_view keyword, double* unew, double* u, double* errors, int itermax, int64_t t,
                          int nocc, int nvir, int nrhs);

// On return D holds DD plus the density of the last U, DD the two-electron matrices of the last
// iteration.
void tdhfcycle(TdxGetG getg, const TdxConverged& onconverged, const double* c, const double* eps, double w, double* d,
               double* dd, int nocc, int nvir, int nmo, int nao, int nrhs);
void tdhfcyclex(double conv, int itermax, std::string_view word, TdxGetG getg, TdxAccel accel,
                const TdxConverged& onconverged, const double* c, const double* eps, double w, double* d, double* dd,
                int nocc, int nvir, int nmo, int nao, int nrhs);
void getdjk(const double* d, double* g, int nao, int nrhs);
void noaccel(std::string_view keyword, double* unew, double* u, double* errors, int itermax, int64_t t, int nocc,
             int nvir, int nrhs);
void diisaccel(std::string_view keyword, double* unew, double* u, double* errors, int itermax, int64_t t, int nocc,
               int nvir, int nrhs);

// Stops, naming the frequency, when w equals an occupied-virtual orbital-energy difference.
void check_resonance(const double* eps, double w, int nocc, int nmo);

// Cycle pieces; sw 1 treats only right-hand sides with a nonzero error, sw 0 all.
void cycmakecdfc(const double* m, double* u, const double* c, int nocc, int nvir, int nao, int nrhs,
                 const double* errors, int sw);
void cycmakeux(double* u, const double* eps, double w, int nocc, int nvir);
void cycmakeu(double* u, const double* eps, double w, int nocc, int nvir, int nrhs, const double* errors, int sw);
void cycmakedx(double* d, const double* u, const double* c, double* work, int nocc, int nvir, int nao);
void cycmaked(double* d, const double* u, const double* c, int nocc, int nvir, int nao, int nrhs);
void cyccopyu(const double* unew, double* u, double* errors, int64_t t, int nrhs);
void cycinitu(double* u, const double* x, int nocc, int nvir, int nmo, int nrhs);

// Source steps, in the order 0..3 on a cleared DD; a zero switch does nothing.
void makeddstep0();
void makeddstep1(double* dd, const double* c, const double* eps, double w, const double* f, int sw, int nocc, int nvir,
                 int nmo, int nao, int nrhs);
void makeddstep2(double* dd, const double* c, const double* eps, double w, const double* q, int sw, int nocc, int nvir,
                 int nmo, int nao, int nrhs);
void makeddstep3(double* dd, const double* c, const double* x, int sw, int nocc, int nmo, int nao, int nrhs);

// Completion steps over n MO matrices.
void makegij(double* rp, const double* c, const double* r, int nmo, int nao, int n);
void makeustep1(double* u, const double* eps, double w, const double* s, int nocc, int nmo, int n);
void makeustep2(double* u, const double* x, int sw, int nocc, int nmo, int n);
void makeestep1(double* e, const double* s, int nocc, int nmo, int n);
void makeestep2(double* e, const double* x, int sw, const double* eps, double w, int nocc, int nmo, int n);

}  // namespace korvid

namespace korvid {
// A x = b by singular-value decomposition (singular values below 1e-16 dropped); b becomes x.
// Returns the decomposition's status; A is destroyed.
int slvleqsvd(double* a, double* b, int n, int lda);
}  // namespace korvid

namespace korvid {
// Assembly kernels of the right-hand-side pieces. type 'o' ordinary, 'a' transposed, 'f' (compusum
// only) ordinary with the opposite sign.
// P += w A B^T ('a', A and B n x k), P += w A B ('o', A n x k, B k x n), P -= w A B ('f').
void compusum(double* p, const double* a, const double* b, char type, int k, int n, double w);
// P += w A C, then P += w B^T D ('a') or P -= w B D ('o').
void compqterm(double* p, const double* a, const double* b, char type, const double* c, const double* d, int n,
               double w);
// Column j of P times (a - v_j).
void compqterm2(double* p, double a, const double* v, int n);
// Each of nblk n x n blocks of P, holding an m x m matrix M in its first m^2 words, becomes 2 C M C^T.
void compddterm(double* p, const double* c, int m, int n, int nblk);
// The converged cycle output into the set G, U, (X,) E at ws: G in (AO two-electron matrices of
// the last iteration) becomes the MO Fock response; U needs nao^2 nrhs words.
void completeguxe(const double* c, const double* eps, double ws, double* g, double* u, double* x, double* e, int nocc,
                  int nmo, int nao, int nrhs);
}  // namespace korvid
