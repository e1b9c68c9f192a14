// Multipole and local expansions of the far field, their rotations and their translations along z.
//
// An expansion of order P holds the coefficients X_lm, l = 0..P, m = 0..l, as complex numbers
// (real part first) at packed position l(l+1)/2 + m (from 0); X_l,-m = (-1)^m conj(X_lm).
// Multipole moments about O: q_lm = integral of rho(r) conj(R_lm(r - O)) with the regular solid
// harmonic R_lm = r^l sqrt((l-m)!/(l+m)!) P_l^m(cos theta) e^(i m phi) (Condon-Shortley phase).
// A local expansion L gives the energy E = sum over l, m = -l..l of L_lm q_lm.
//
// Rotation blocks D^l (rows and columns m = -l..l, column-major) carry the moments of a
// distribution to those of the distribution actively rotated by R; block l of a set starts at
// element l(2l-1)(2l+1)/3, and the real and imaginary parts are held in two arrays.
#pragma once
#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace korvid {

// Doubles of an expansion of order p, and of a rotation set of order p.
inline int64_t expansion_doubles(int p) { return int64_t(p + 1) * (p + 2); }
inline int64_t rotation_set_size(int p) { return int64_t(p + 1) * (2 * p + 1) * (2 * p + 3) / 3; }
inline int64_t rotation_block_start(int l) { return int64_t(l) * (2 * l - 1) * (2 * l + 1) / 3; }
// Coefficients of one M2L table of order p (l, m <= l, lambda = m..p); T2 follows T1 at this offset.
inline int64_t m2l_table_size(int p) { return int64_t(p + 1) * (p + 2) * (2 * p + 3) / 6; }
// Coefficients of the M2M table of order p (l, m <= l, lambda = m..l).
inline int64_t m2m_table_size(int p) { return int64_t(p + 1) * (p + 2) * (p + 3) / 6; }

// Angular table of the Gaussian moments: A(n; a, b, c; l, m), n = a + b + c <= 4, as the 226
// complex numbers of nine (n, l) blocks; binomials C(l, k), l <= 2; radial integrals G(k), k = 0..8;
// the block starts (from 1) by (n, l).
struct Fglm {
    std::array<std::complex<double>, 227> a{};  // 1..226
    std::array<std::array<double, 3>, 3> binom{};
    std::array<double, 9> g{};
    std::array<std::array<int32_t, 5>, 5> start{};
};
inline Fglm FGLM;
void gxyzlm();
// A(n; a, b, c; l, m) from FGLM.
std::complex<double> angular_entry(int a, int b, int c, int l, int m);

// Moments about P of -c x the product of Cartesian components ci of shell type ti (1 s, 2 p,
// 3 d; components 1 s, 2-4 x y z, 5-10 xx yy zz xy xz yz) on A and cj of type tj on B with the
// Gaussian exp(-p |r - P|^2); out: order np, zeroed first. pa = P - A, pb = P - B.
void momspc(int ti, int tj, int ci, int cj, double* out, int np, const double pa[3], const double pb[3], double p,
            double c);

// Rotation taking the direction of z onto that of v (column-major 3 x 3).
void rotr(const double v[3], const double z[3], double r[9]);
// Block 1, block l from block 1 and block l - 1 (sq: square roots of 0..2l), and blocks 0..p.
void rotc(double* dre, double* dim, const double r[9]);
void rotl(const double* d1re, const double* d1im, const double* pre, const double* pim, double* dre, double* dim,
          const double* sq, int l);
void getrot(double* re, double* im, const double r[9], int p, const double* sq);
// The eight rotation sets of the octant directions (+-1, +-1, +-1), x outermost, -1 first.
void getd(int p, const double* sq, double* re, double* im);

void getzll(double* z, double x, int n);
void getctr(double side, int n, int ix, int iy, int iz, double centre[4]);
int whchbox(int ix, int iy, int iz);
inline double eo(int n) { return (n % 2 == 0) ? 1.0 : -1.0; }

// Tables: f[k] = sqrt(k!), z[k] = a^k (M2M) or R^k, k = 0..2p + 1 (M2L).
void getcof2(int p, const double* f, const double* z, double* t);
void getcof(int p, const double* f, const double* z, double* t12);

// Rotation steps (block set of order >= p): a multipole expansion into the frame (D^+) and back
// (D), a local expansion into the frame (D^T) and back (conj D).
void rotmm(const double* in, double* out, const double* re, const double* im, int p);
void irotmm(const double* in, double* out, const double* re, const double* im, int p);
void rotlt(const double* in, double* out, const double* re, const double* im, int p);
void irotlt(const double* in, double* out, const double* re, const double* im, int p);
// Translations along +z.
void ztrnsm(const double* in, double* out, int p, const double* t);
void ztrnsml(const double* in, double* out, int p, const double* t);
void ztrnsll(const double* in, double* out, int p, const double* f, const double* z);

// Rotate, translate along z, rotate back: M2M (translation old centre - new centre), M2L (target
// - source), L2L (new - old). The rotation blocks are those of rotr for that vector.
void ry2yir(const double* in, double* out, const double* re, const double* im, int p, const double* t);
void ry2zir(const double* in, double* out, const double* re, const double* im, int p, const double* t);
void rz2zir(const double* in, double* out, const double* re, const double* im, int p, const double* f,
            const double* z);

// One M2L offset (di, dj, dk) between boxes of side s: its order, table and rotation blocks.
struct M2lOperator {
    int order = 0;
    std::vector<double> t12;     // T1 then T2, m2l_table_size(order) each
    std::vector<double> re, im;  // rotation set of that order
};
M2lOperator precom(int di, int dj, int dk, double eps, double s, int np, const double* sq, const double* f);

// Square roots sqrt(i) and factorial roots sqrt(k!), for 0..n.
std::vector<double> sqrt_table(int n);
std::vector<double> factorial_root_table(int n);

}  // namespace korvid
