// The pieces of an NMR shielding run, in the order the driver calls them. Matrices over the pairs
// I > J of the basis are packed strict lower triangles (element (I, J) at (I-1)(I-2)/2 + J - 1
// counted from 0); antisymmetric matrices keep only that triangle.
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

inline int64_t ntri_pos(int i, int j) { return int64_t(i - 1) * (i - 2) / 2 + (j - 1); }  // i > j, 1-based
inline int64_t l2_pos(int i, int j) {                                                      // packed symmetric
    const int a = i > j ? i : j, b = i > j ? j : i;
    return int64_t(a) * (a - 1) / 2 + (b - 1);
}
// The antisymmetric extension A~(i, j) of a strict lower triangle.
inline double anti(const double* a, int i, int j) {
    if (i > j) return a[ntri_pos(i, j)];
    if (i < j) return -a[ntri_pos(j, i)];
    return 0.0;
}

// First-order one-electron integrals and pair factors over the pairs I > J.
struct SoneInts {
    std::vector<double> oesoi;  // (IJ, C, f, g): <I| (r-C)_f/|r-C|^3 |d/dg J>
    std::vector<double> xij, yij, zij, qx, qy, qz;
    std::vector<double> txij, tyij, tzij, vxij, vyij, vzij, tij, vij, lxij, lyij, lzij, sxij, syij, szij;
};
// Mixed second-order one-electron integrals over all ordered pairs.
struct OneInts {
    std::vector<double> delin;  // (J, I, C, f, k)
    std::vector<double> tint;   // (J, I, C, n, f, g)
};
inline int64_t oesoi_pos(int64_t ntri, int nat, int64_t ij, int c, int f, int g) {
    return ij + ntri * ((c - 1) + int64_t(nat) * ((f - 1) + 3 * (g - 1)));
}
inline int64_t delin_pos(int n, int nat, int j, int i, int c, int f, int k) {
    return (j - 1) + int64_t(n) * ((i - 1) + int64_t(n) * ((c - 1) + int64_t(nat) * ((f - 1) + 3 * (k - 1))));
}
inline int64_t tint_pos(int n, int nat, int j, int i, int c, int nn, int f, int g) {
    return (j - 1) +
           int64_t(n) * ((i - 1) + int64_t(n) * ((c - 1) + int64_t(nat) * ((nn - 1) + 3 * ((f - 1) + 3 * (g - 1)))));
}

void soneints(SoneInts& s, bool poeint);
void oneints(OneInts& o, bool poeint);

// The seven two-electron sets of one shell quartet over contracted functions: set 0 the ordinary
// integrals, sets 1-3 with the first function times x, y, z about its centre, 4-6 with the third.
// block[(set * n1 * n2 * n3 * n4) + ((a * n2 + b) * n3 + c) * n4 + d], a..d the component offsets.
// pass 0 makes all seven, pass 1 sets 0-3, pass 2 sets 4-6, pass 3 sets 0 and 4-6 (the others are
// left as they were).
// False when every primitive quartet is negligible: the sets of the pass are then zero.
bool giao_quartet(int ii, int jj, int kk, int ll, std::vector<double>& block, int pass = 0);
// The same integrals term by term, for the debug trace (every term written when trace is on).
// mode 1..6: set mode alone, the exponent of the first (1-3) or third (4-6) function raised; mode
// -1 / -2: sets 1-3 / 4-6 from the first / third shell raised by one unit of angular momentum.
// The other sets of block are zero.
void giao_quartet_plain(int ii, int jj, int kk, int ll, std::vector<double>& block, int mode, bool trace);
// The line that opens the trace of a pass.
void giao_trace_header();

// Printers of the NMR matrices.
void hprsql(const double* a, int ncol, int nrow, int ld, int nat, int c);
void sprtril(const double* a, int n);
void snprtril(const double* a, int n, int nat, int c);

// One-electron perturbation matrices.
struct Perturb {
    std::vector<double> h01[3];   // per-nucleus stacks of triangles
    std::vector<double> h11[9];   // per-nucleus stacks of N x N, XX .. ZZ
    std::vector<double> s10[3], psp[3], h10[3];
};
void h01(const SoneInts& s, Perturb& p, int n, int nat);
void h11(const SoneInts& s, const OneInts& o, Perturb& p, int n, int nat);
void tftra(double* out, const double* m, const double* p, double* work, int n);
void s10(const SoneInts& s, const double* overlap, const double* p0, Perturb& p, int n);
void h10(const SoneInts& s, Perturb& p, int n);

// Shielding tensors: nine arrays of NAT values, XX .. ZZ.
void diamag(const Perturb& p, const double* p0, std::vector<double> dia[9], bool prmat, bool pdia, int n, int nat);
void paramag(const Perturb& p, const std::vector<double> p10[3], std::vector<double> par[9], bool prmat, bool ppara,
             int n, int nat);
void shftten(const std::vector<double> dia[9], const std::vector<double> par[9], bool pevec, int nat);
void evordr(double* v);

// The first-order density of one field direction (1..3).
struct P10Args {
    const double* g;    // P(0)*G(1,0) of the direction
    const double* h;    // H(1,0)
    const double* s;    // S(1,0)
    const double* psp;  // P(0)*S(1,0)*P(0)
    const double* c;    // orbitals N x N
    const double* e;    // orbital energies
    int n, nocc, nmo, direction;  // nmo: orbitals kept (the virtuals are nocc+1 .. nmo)
    bool piter;
};
// With the ordinary integrals in a four-index array (x non-null) or read from the integral file.
void p10iter(const P10Args& a, const double* x, double* p);
void p10ite(const P10Args& a, double* p);
// All three directions from the integral file at once (a[k] and p[k] of direction k + 1).
void p10ite_all(const P10Args a[3], double* const p[3]);
void sp10(const P10Args& a, const double* f, double* p);
// Strategies of the first-order two-electron matrices. In memory: the six moment sets as
// four-index arrays (x_A, y_A, z_A on the first function, then x_C, y_C, z_C on the third), and
// g10 for one direction (0..2) from them and the ordinary integrals x. Out of memory: all three directions at once, no four-index array.
void nmr_moments_in_memory(std::vector<double> a[6], int n);
// One pass of it: NUPANG 1 fills a[0..2], NUPANG 2 a[3..5]; print names the pass and each quartet.
// With debug, every quartet of the pass is computed term by term and traced (debug clears print).
void mdtwoeia(std::vector<double> a[6], int n, int nupang, bool print, bool debug = false);
void g10(const double* x, const std::vector<double> a[6], int dir, const SoneInts& s, const double* p0, double* g,
         int n);
void twoints(std::vector<double> g[3], const SoneInts& s, const double* p0, int n);
// Its pieces: the pair-factor part from the ordinary integral list (sets g), then one moment pass
// (adds to g).
void p0qg0(std::vector<double> g[3], const SoneInts& s, const double* p0, int n);
void mdtwoei(std::vector<double> g[3], const SoneInts& s, const double* p0, int nupang, bool print,
             bool debug = false);
// Six-pass strategy: writes set 1..6 onto its work file NMRINT<set> (unit 60 + set); reads one
// file back into a four-index array; the first-order matrix of one direction (0..2) from the
// ordinary integrals and four of the files.
void mdtwoeim(int set, bool print, bool debug = false);
void rdnmr1(int unit, double* x, int n);
void g10disc(int dir, const SoneInts& s, const double* p0, double* g, int n);
// F(1,0) from the current P(1,0): from the four-index array, or from the integral file.
void sf10(const P10Args& a, const double* pin, const double* x, double* f);
void p10g0(const P10Args& a, const double* pin, double* f);
// What the iteration does after iterate number it (counted from 1) with its change and the one before.
enum class P10Verdict { go_on, converged, diverged };
P10Verdict p10_verdict(int it, double change, double previous, bool in_memory);
// Reads the whole ordinary integral list into x (N^4), each true integral at all its positions.
void intget(double* x, int n);

}  // namespace korvid
