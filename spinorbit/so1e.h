// One-electron spin-orbit integrals over the Cartesian basis with effective nuclear charges, and
// the component tables the spin-orbit integral codes share.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

// Normalisation factor of each Cartesian component position (1 s, 2-4 p, 5-10 d, 11-20 f,
// 21-35 g, 36-56 h, 57-84 i; index 0 unused): 1 for every position when NORMF = NORMP = 1.
struct Shlnrm {
    std::array<double, 85> pnrm{};
};
inline Shlnrm SHLNRM;

// Fills SHLNRM from NORMF and NORMP.
void setpnrm();
// The contraction coefficient of primitive p for each of the 84 component positions.
void setconi(double* coef, int p);

// L_k(i, j) = sum_C ZEFF(C) <i| ((r - C) x grad)_k / |r - C|^3 |j> for k = x, y, z, packed by rows
// for i > j at i(i-1)/2 + j (the matrices are antisymmetric; the diagonal is 0). Shells up to g.
// onecnt = 1 keeps only the pairs of shells on one atom. Added to lx, ly, lz, which the caller
// clears.
void so1e_integrals(const double* zeff, double* lx, double* ly, double* lz, int onecnt);

}  // namespace korvid

namespace korvid {

// Two-electron spin-orbit integrals of one shell quartet (I J | K L), electron 1 in I, J:
// block[x + 3 (i + nc (j + nc (k + nc l)))] = -<i k| ((r1 - r2) x grad_1)_x / r12^3 |j l> over the
// components (from 0) of the four shells, for j < i when I = J and l <= k when K = L (other
// entries untouched; the caller clears the block and fills SHLNRM first). Returns whether any primitive quartet
// survived the exponent cutoff.
bool so2e_quartet(int ii, int jj, int kk, int ll, double* block, int nc);

// A table of shells up to g (arrays indexed from 1 like NSHEL: exponents and s, p, d, f, g
// coefficients by primitive; first primitive, atom, type, primitive count, first function, first
// and last component by shell).
struct ShellSet {
    const double *ex, *cs, *cp, *cd, *cf, *cg;
    const int32_t *kstart, *katom, *ktype, *kng, *kloc, *kmin, *kmax;
    int nshell;
    // Contraction coefficient of primitive p for the shell type of component c (1 .. 35).
    double coef(int c, int p) const;
};
// The basis shells of NSHEL as a shell set.
ShellSet nshel_set();
// so2e_quartet over shell sh[s] of set[s] for each position s. same12 keeps j < i, same34 l <= k;
// pick 1 keeps only l = k, pick 2 only l = j (the fourth shell is then the second one), 0 all.
bool so2e_quartet_sets(const ShellSet* const* set, const int* sh, bool same12, bool same34, int pick, double* block,
                       int nc);

}  // namespace korvid
