// Auxiliary basis of the grid-free DFT method: generation from the built-in even-tempered sets,
// the shell table (record 349) and its symmetry map.
#include "dft/gfaux.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/matrix.h"
#include "dft/dft.h"
#include "dft/gfovl.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {
// Cartesian component counts, l(l+1)/2 for type l: 1, 3, 6, 10, 15. Types start at 1 throughout,
// so entry 0 is only padding in this and the next tables.
constexpr int kComp[kAuxL + 1] = {0, 1, 3, 6, 10, 15};
// For type l with m = l - 1 this is (2m-1)!!/2^m, the numeric part of the integral of x^(2m) times
// a Gaussian. Type 4 has m = 3, giving 15/8 = 1.875.
constexpr double kFl[kAuxL + 1] = {0, 1.0, 0.5, 0.75, 1.875, 6.5625};
// Pi to the power 3/2.
constexpr double kPi32 = 5.5683279968317;
bool master() { return PAR.maswrk != 0; }

// Factor of component c relative to its shell's axial component.
double compfac(int c) {
    // Each factor is the square root of a ratio of double factorials, which gives mixed components
    // the same norm as the axial one. An xy function has a squared norm one third that of xx, so
    // it takes sqrt(3); xxyy takes sqrt(105/9) = sqrt(7) * sqrt(5/3).
    constexpr double r3 = 1.73205080756888, r5 = 2.23606797749979, r7 = 2.64575131106459,
                     r53 = 1.2909944487358036;
    if (c >= 8 && c <= 10) return r3;
    if (c >= 14 && c <= 19) return r5;
    if (c == 20) return r5 * r3;
    if (c >= 24 && c <= 29) return r7;
    if (c >= 30 && c <= 32) return r7 * r53;
    if (c >= 33) return r7 * r53 * r3;
    return 1.0;
}
// First and last component of each type in one running numbering: 1 is s, 2-4 p, 5-10 d, 11-20 f,
// 21-35 g. The ranges must stay aligned with compfac and with the LDAT, MDAT and NDAT powers.
constexpr int kMin[kAuxL + 1] = {0, 1, 2, 5, 11, 21};
constexpr int kMax[kAuxL + 1] = {0, 1, 4, 10, 20, 35};
// Type 1..5 of the shell whose last component is k (an L shell counts as p).
int type_of(int k) { return k == 1 ? 1 : k <= 4 ? 2 : k <= 10 ? 3 : k <= 20 ? 4 : 5; }
// An L shell spans components 1 to 4, so going by the last component makes it type 2 and table
// sizes cover its p part.
int orb_l(int ii) { return type_of(NSHEL.kmax[ii]); }
// The result counts from 0, row by row: (1,1) is 0, (2,1) is 1, (2,2) is 2 and (3,2) is 4.
inline int64_t tri(int64_t p, int64_t q) { return p * (p - 1) / 2 + q - 1; }  // p >= q, from 1

// One-dimensional overlap moments S(i, j) about centres A and B for the product of exponent p
// and centre P, up to i <= li, j <= lj (11 x 11 table, unnormalised, without the exponential).
void os1d(double* t, int li, int lj, double pa, double pb, double p) {
    const double h = 0.5 / p;
    auto at = [&](int i, int j) -> double& { return t[11 * i + j]; };
    at(0, 0) = 1.0;
    // Row i draws on rows i-1 and i-2, and column j on columns j-1 and j-2, so both loops must run
    // upwards. Column 0 is set first in each row because the inner loop starts from it.
    for (int i = 0; i <= li; ++i) {
        if (i > 0) at(i, 0) = pa * at(i - 1, 0) + (i > 1 ? (i - 1) * h * at(i - 2, 0) : 0.0);
        for (int j = 1; j <= lj; ++j)
            at(i, j) = pb * at(i, j - 1) + (i > 0 ? i * h * at(i - 1, j - 1) : 0.0) +
                       (j > 1 ? (j - 1) * h * at(i, j - 2) : 0.0);
    }
}

// Overlap and derivative integrals of one primitive pair: function of components ci (first,
// exponent a at A, coefficients cfa by component) and cj (second, exponent b at B); the
// derivative falls on the second function. Added into s and d[3] indexed (ci - imin)*16 + (cj - jmin).
void prim_pair(double a, const double* A, int imin, int imax, const double* cfa, double b, const double* B, int jmin,
               int jmax, const double* cfb, double tol, double* s, double* d) {
    // These are types, one more than the angular momentum.
    const int li = type_of(imax), lj = type_of(jmax);
    const double r2 = (A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) + (A[2] - B[2]) * (A[2] - B[2]);
    // A pair that is cut adds nothing. This is why the callers zero the accumulators before the
    // primitive loop and not in here.
    if (pair_cut(a, b, r2, tol)) return;
    // The Gaussian product prefactor is taken once for all three directions, since os1d leaves it
    // out.
    const double p = a + b, fac = std::exp(-a * b * r2 / p) * std::pow(M_PI / p, 1.5);
    double t[3][121];
    for (int x = 0; x < 3; ++x) {
        const double P = (a * A[x] + b * B[x]) / p;
        // The second index runs to lj, one power above the shell's own, because the derivative of
        // x^j exp(-b x^2) contains x^(j+1). The first function is not differentiated and stops at
        // its own power li - 1.
        os1d(t[x], li - 1, lj, P - A[x], P - B[x], p);
    }
    for (int ci = imin; ci <= imax; ++ci)
        for (int cj = jmin; cj <= jmax; ++cj) {
            const int pi[3] = {LDAT[ci], MDAT[ci], NDAT[ci]}, pj[3] = {LDAT[cj], MDAT[cj], NDAT[cj]};
            double sx[3], dx[3];
            for (int x = 0; x < 3; ++x) {
                sx[x] = t[x][11 * pi[x] + pj[x]];
                // The derivative of x^j exp(-b x^2) is j x^(j-1) - 2b x^(j+1). The lowering term
                // is skipped at j = 0, where it vanishes and its index would fall outside the row.
                dx[x] = -2 * b * t[x][11 * pi[x] + pj[x] + 1] + (pj[x] > 0 ? pj[x] * t[x][11 * pi[x] + pj[x] - 1] : 0.0);
            }
            const double c = fac * cfa[ci] * cfb[cj];
            // A stride of 16 holds the largest shell, 15 components of type 5, and bounds s at 256
            // values and d at three blocks of 256.
            const int k = (ci - imin) * 16 + (cj - jmin);
            s[k] += c * sx[0] * sx[1] * sx[2];
            d[k] += c * dx[0] * sx[1] * sx[2];
            d[256 + k] += c * sx[0] * dx[1] * sx[2];
            d[512 + k] += c * sx[0] * sx[1] * dx[2];
        }
}
}  // namespace

// The self-overlap of x^(l-1) exp(-a r^2) is pi^(3/2) kFl[l] (2a)^-(l+1/2), and its inverse root
// is returned. For l = 1 and a = 0.5 that is 1/sqrt(5.5683) = 0.4238. Other components need
// compfac on top.
double auxnrm(int l, double a) { return 1.0 / std::sqrt(kPi32 * kFl[l] * std::pow(2.0 * a, -(l + 0.5))); }

void dftax2(double* a0, double* beta, int32_t* n, double auxset) {
    // The tables stay at zero, so dftax1 finds no shells and dftaxdrv stops after the orbital
    // integrals.
    if (auxset <= 0.1) return;
    if (auxset > 3.1) {
        if (master()) fwrite(IOFILE.iw, "(1X,'NO AUXILIARY BASIS SET NUMBER',F8.2)", auxset);
        abrt();
    }
    // Everything above 1.1 and up to 3.1 takes the larger set, so values 2 and 3 give the same
    // basis.
    const bool one = auxset <= 1.1;
    auto put = [&](int z, int l, int cnt, double a, double b) {
        a0[auxidx(z, l)] = a, beta[auxidx(z, l)] = b, n[auxidx(z, l)] = cnt;
    };
    // Charges above 18 keep the zero counts set by the caller and therefore get no shells.
    for (int z = 1; z <= 18; ++z) {
        const double zz = z;
        if (z <= 2) {
            // The steepest exponent of each type is a fit in the charge; for z = 1 these give s =
            // 13.01 and p = 0.727.
            const double s = 25.35 * zz - 12.34, p = 0.548 * zz + 0.179;
            if (one) {
                put(z, 1, 5, s, 0.2135992178372);
                put(z, 2, 2, p, 0.1939542573563);
            } else {
                put(z, 1, 10, s, 0.46216795414351264);
                put(z, 2, 5, 2.2706507564783127 * p, 0.44040238118827196);
            }
        } else if (z <= 10) {
            const double s = 139.48 * zz * zz + 575.17 * zz - 1801.3;
            const double p = 0.26511 * zz * zz + 0.47448 * zz - 2.9524;
            const double d = 0.045125 * zz * zz - 0.30736 * zz + 0.75814;
            put(z, 1, 10, s, 0.2666693538008);
            if (one) {
                put(z, 2, 5, p, 0.2507885875822);
                put(z, 3, 2, d, 0.278212222366);
            } else {
                // The factor 63.398 is 0.2507885875822 to the power -3. The series thus starts
                // three steps steeper, and its 8 functions are the 5 of the smaller set plus three
                // tighter ones.
                put(z, 2, 8, 63.39816551632269 * p, 0.2507885875822);
                // Same scheme with two steps: 12.92 is the ratio to the power -2, so two tighter d
                // functions join the two of the smaller set.
                put(z, 3, 4, 12.919556012922053 * d, 0.278212222366);
            }
        } else {
            const double s = 340.0 * zz * zz + 5744.0 * zz - 68030.0;
            const double p = -7.4143 * zz * zz + 262.57 * zz - 1903.0;
            const double d = 0.0055714 * zz * zz - 0.064543 * zz + 0.086629;
            put(z, 1, one ? 13 : 14, s, 0.2946928781115);
            if (one) {
                put(z, 2, 9, p, 0.3106353753392);
                put(z, 3, 2, d, 0.30585700097);
            } else {
                // Again three steps up for p and two for d: the factors are the ratios to the
                // powers -3 and -2, and the counts grow from 9 to 12 and from 2 to 4.
                put(z, 2, 12, 33.3616302127072 * p, 0.3106353753392);
                put(z, 3, 4, 10.68964169493846 * d, 0.30585700097);
            }
        }
    }
}

void dftax1(int mode, int32_t* atom, int32_t* type, double* ex, double* cnorm, int32_t& nauxsh, int32_t& nauxbf,
            int32_t* first, double auxset) {
    std::vector<double> a0(kAuxZ * kAuxL, 0.0), beta(kAuxZ * kAuxL, 0.0);
    std::vector<int32_t> n(kAuxZ * kAuxL, 0);
    dftax2(a0.data(), beta.data(), n.data(), auxset);
    // Both modes walk the same loops, so the counts from mode 0 are exactly the array sizes mode 1
    // needs. Keep any change to the shell selection outside the mode test.
    nauxsh = 0;
    int32_t c = 1;
    for (int at = 1; at <= INFOA.nat; ++at) {
        // Truncated, not rounded; charges without an entry (ghosts, beyond Ar) get no shells.
        const double zr = INFOA.zan[at];
        // The test is written in the negative so that a NaN charge is skipped too. A charge of 8.7
        // uses the tables of 8.
        if (!(zr >= 1.0 && zr < kAuxZ + 1.0)) continue;
        const int z = int(zr);
        for (int l = 1; l <= kAuxL; ++l) {
            const int k0 = auxidx(z, l);
            for (int k = 1; k <= n[k0]; ++k) {
                const int s = nauxsh++;
                if (mode == 1) {
                    // The ratios are below 1, so exponents fall from the steepest one. Hydrogen in
                    // the smaller set has s exponents 13.01, 2.779, 0.594 and so on.
                    const double a = a0[k0] * std::pow(beta[k0], k - 1);
                    // c counts components from 1, so the first auxiliary function lands at num +
                    // 1, directly behind the orbitals. Shells come out grouped by atom, then by
                    // type, which dftax3 relies on.
                    atom[s] = at, type[s] = l, ex[s] = a, cnorm[s] = auxnrm(l, a), first[s] = c + INFOA.num;
                }
                c += kComp[l];
            }
        }
    }
    // Hydrogen in the smaller set has 5 s and 2 p shells: 7 shells and 5 + 2 * 3 = 11 functions.
    nauxbf = c - 1;
}

void dftax3(int32_t* map, const int32_t* atom, int32_t nauxsh) {
    const int nat = INFOA.nat;
    // first[a] = first shell (from 1) of atom a; first[nat+1] = nauxsh + 1.
    std::vector<int32_t> beg(size_t(nat) + 2, 0), cnt(size_t(nat) + 2, 0);
    // Running backwards leaves the lowest shell number of each atom in place. With the count this
    // describes the atom's whole list only because its shells are contiguous.
    for (int s = nauxsh; s >= 1; --s) beg[atom[s - 1]] = s;
    for (int s = 1; s <= nauxsh; ++s) ++cnt[atom[s - 1]];
    std::memset(map, 0, sizeof(int32_t) * size_t(48) * size_t(nauxsh));
    for (int a = 1; a <= nat; ++a) {
        // An atom without shells has no start entry and nothing to map.
        if (cnt[a] == 0) continue;
        for (int op = 1; op <= SYMTRY.nt; ++op) {
            const int b = SYMTRY.mapctr[a][op];
            if (cnt[b] != cnt[a]) {
                // Equivalent atoms must carry equal shell lists.
                if (master()) fwrite(IOFILE.iw, "(1X,'AUXILIARY SHELLS OF ATOM',I5,' AND ITS IMAGE',I5,' DIFFER')", a, b);
                abrt();
            }
            // The k-th shell of an atom goes to the k-th of its image, which needs the same order
            // on both. If atom 1 starts at shell 1 and its image at shell 8, shell 3 maps to 10.
            for (int k = 0; k < cnt[a]; ++k) map[(beg[a] + k - 1) + size_t(nauxsh) * (op - 1)] = beg[b] + k;
        }
    }
}

void dftax4a(double* dx, double* dy, double* dz, double* s, const int32_t* atom, const int32_t* type, const double* ex,
             const double* cnorm, const int32_t* first, int32_t nauxsh) {
    const double tol = gf_tol();
    double cfa[36], cfb[36], acc[256], der[768];
    for (int ii = 1; ii <= NSHEL.nshell; ++ii) {
        const int li = orb_l(ii);
        const double* A = INFOA.c[NSHEL.katom[ii]].data();
        for (int jj = 0; jj < nauxsh; ++jj) {
            const int lj = type[jj];
            const double* B = INFOA.c[atom[jj]].data();
            for (int c = kMin[lj]; c <= kMax[lj]; ++c) cfb[c] = cnorm[jj] * compfac(c);
            // prim_pair adds, so the sums start from zero for each shell pair and then collect the
            // contraction over the orbital primitives.
            std::fill(acc, acc + 256, 0.0);
            std::fill(der, der + 768, 0.0);
            for (int g = NSHEL.kstart[ii]; g < NSHEL.kstart[ii] + NSHEL.kng[ii]; ++g) {
                std::fill(cfa, cfa + 36, 0.0);
                // Coefficients are looked up per component, so the s and p parts of an L shell
                // each use their own.
                for (int c = 1; c <= kMax[li]; ++c) cfa[c] = component_coef(c, g) * compfac(c);
                prim_pair(NSHEL.ex[g], A, NSHEL.kmin[ii], NSHEL.kmax[ii], cfa, ex[jj], B, kMin[lj], kMax[lj], cfb, tol,
                          acc, der);
            }
            for (int ci = NSHEL.kmin[ii]; ci <= NSHEL.kmax[ii]; ++ci) {
                const int q = NSHEL.kloc[ii] + ci - NSHEL.kmin[ii];
                for (int cj = kMin[lj]; cj <= kMax[lj]; ++cj) {
                    // Auxiliary functions are numbered after all orbitals, so pp > q holds here
                    // and every element falls in the stored triangle.
                    const int pp = first[jj] + cj - kMin[lj];
                    const int k = (ci - NSHEL.kmin[ii]) * 16 + (cj - kMin[lj]);
                    const int64_t m = tri(pp, q);
                    s[m] = acc[k];
                    // prim_pair differentiated the auxiliary function, but element (pp, q) needs
                    // the derivative on the orbital q. Integration by parts moves it across and
                    // flips the sign.
                    dx[m] = -der[k], dy[m] = -der[256 + k], dz[m] = -der[512 + k];
                }
            }
        }
    }
}

void dftax4b(double* dx, double* dy, double* dz, double* s, const int32_t* atom, const int32_t* type, const double* ex,
             const double* cnorm, const int32_t* first, int32_t nauxsh) {
    const double tol = gf_tol();
    double cfa[36], cfb[36], acc[256], der[768];
    for (int ii = 0; ii < nauxsh; ++ii) {
        const int li = type[ii];
        const double* A = INFOA.c[atom[ii]].data();
        for (int c = kMin[li]; c <= kMax[li]; ++c) cfa[c] = cnorm[ii] * compfac(c);
        for (int jj = 0; jj <= ii; ++jj) {
            const int lj = type[jj];
            const double* B = INFOA.c[atom[jj]].data();
            for (int c = kMin[lj]; c <= kMax[lj]; ++c) cfb[c] = cnorm[jj] * compfac(c);
            std::fill(acc, acc + 256, 0.0);
            std::fill(der, der + 768, 0.0);
            prim_pair(ex[ii], A, kMin[li], kMax[li], cfa, ex[jj], B, kMin[lj], kMax[lj], cfb, tol, acc, der);
            for (int ci = kMin[li]; ci <= kMax[li]; ++ci) {
                const int pp = first[ii] + ci - kMin[li];
                for (int cj = kMin[lj]; cj <= kMax[lj]; ++cj) {
                    const int q = first[jj] + cj - kMin[lj];
                    // Only a shell paired with itself reaches this: its block is square, and the
                    // part above the diagonal is not stored.
                    if (q > pp) break;
                    const int k = (ci - kMin[li]) * 16 + (cj - kMin[lj]);
                    const int64_t m = tri(pp, q);
                    s[m] = acc[k];
                    // The second function of prim_pair is q here, already the one to be
                    // differentiated, so unlike in dftax4a the sign stays.
                    dx[m] = der[k], dy[m] = der[256 + k], dz[m] = der[512 + k];
                }
            }
        }
    }
}

// Columns of v have length t = n + nauxbf while those of q have length n, hence the two strides.
// The unit columns are the starting vectors dftax6 depends on.
void dfttrn3(const double* q, double* v, int n, int nauxbf) {
    const int64_t t = int64_t(n) + nauxbf;
    std::fill(v, v + t * t, 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) v[j * t + i] = q[int64_t(j) * n + i];
    for (int64_t k = n; k < t; ++k) v[k * t + k] = 1.0;
}

double aux_magnification(const double* x, int64_t len) {
    double big = 0;
    for (int64_t i = 0; i < len; ++i) big = std::max(big, std::fabs(x[i]));
    // A largest coefficient of 3 gives 9; one of 0.4 gives 1, so the result never drops below 1.
    return std::max(1.0, big * big);
}

void dftax6(double* w, double* v, const double* s, int n, int nauxbf) {
    const int64_t t = int64_t(n) + nauxbf;
    std::vector<double> wk(t);
    // Gram-Schmidt, one column at a time; column c is projected against all orbital columns and
    // all earlier auxiliary ones. Those must already be orthonormal in s, so the order of the
    // columns matters.
    for (int64_t c = n; c < t; ++c) {
        double* vc = v + c * t;
        for (int64_t k = 0; k < c; ++k) {
            double sum = 0;
            // Column c of v is still a unit vector, so its overlap with column k needs only column
            // c of s, not a full matrix product. All projections are taken before vc changes.
            for (int64_t i = 0; i < t; ++i) sum += v[k * t + i] * s[c * t + i];
            wk[k] = sum;
        }
        // Earlier columns have no entries below row c, so the update can stop there. Columns
        // dropped before are zero and subtract nothing.
        for (int64_t k = 0; k < c; ++k)
            for (int64_t i = 0; i <= c; ++i) vc[i] -= wk[k] * v[k * t + i];
        // w = S vc; s is symmetric, so row i is read as column i (contiguous, the same products
        // in the same order).
        double n2 = 0;
        for (int64_t i = 0; i < t; ++i) {
            const double* si = s + i * t;
            double u = 0;
            for (int64_t j = 0; j < t; ++j) u += si[j] * vc[j];
            w[i] = u;
            n2 += vc[i] * u;
        }
        // The squared norm left after projection shows how much of the function is new. A
        // remainder of 4e-6 is treated as linearly dependent; 0.04 is kept and scaled by 5.
        if (n2 < 1.0e-5) {
            std::fill(vc, vc + t, 0.0);
        } else {
            const double f = 1.0 / std::sqrt(n2);
            for (int64_t i = 0; i < t; ++i) vc[i] *= f;
        }
    }
    // Kept columns to the left; readers treat a zero column as absent.
    int64_t j = n;
    for (int64_t c = n; c < t; ++c) {
        // The diagonal starts at 1 and no earlier column reaches row c, so after scaling it is
        // nonzero for a kept column. Zero therefore marks a dropped one.
        if (v[c * t + c] == 0.0) continue;
        // Entries below row c are zero, and whatever stood in column j ended above that row, so
        // copying c + 1 values replaces it fully. With the second of four dropped, the third and
        // fourth move to places two and three.
        if (c != j) std::copy(v + c * t, v + c * t + c + 1, v + j * t);
        ++j;
    }
    // Clears the stale originals of moved columns, which would otherwise be read as extra
    // functions.
    for (int64_t c = j; c < t; ++c) std::fill(v + c * t, v + c * t + t, 0.0);
}

namespace {
// e_0..e_nmax of the screening recurrence, then the 2 lj transfer steps; returns element 2 li.
double screen_tail(double* e, int li, int lj, double pa, double l, double r) {
    // Both functions enter squared, so the powers are doubled. With li and lj at most 4 this
    // reaches 16, inside the 24 words of the callers.
    const int nmax = 2 * li + 2 * lj;
    // Moments of powers of the distance from the first centre along the line joining the two; l is
    // the inverse of the total exponent, so l/2 is the usual 1/(2p).
    for (int k = 0; k < nmax; ++k) e[k + 1] = pa * e[k] + (k > 0 ? k * l / 2 * e[k - 1] : 0.0);
    // Each step multiplies by the coordinate about the second centre, x - r, using the next higher
    // moment. It uses up the top element, so the range shrinks by one; after 2 lj steps element 2
    // li holds both squared powers.
    for (int step = 0; step < 2 * lj; ++step)
        for (int k = 2 * li; k < nmax - step; ++k) e[k] = e[k + 1] - r * e[k];
    return e[2 * li];
}
double dist(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}
}  // namespace

void dftax9a(int32_t nauxsh, const int32_t* atom, const int32_t* type, const double* ex, const double* cnorm,
             double* q) {
    const int nsh = NSHEL.nshell;
    double m[24], e[24];
    for (int ii = 1; ii <= nsh; ++ii) {
        // Angular momentum from 0 here, not the type from 1.
        const int li = orb_l(ii) - 1;
        const int ctype = NSHEL.kmax[ii];  // the shell's own type picks the coefficient
        for (int jj = 0; jj < nauxsh; ++jj) {
            const int lj = type[jj] - 1;
            const double b = ex[jj], r = dist(INFOA.c[NSHEL.katom[ii]].data(), INFOA.c[atom[jj]].data());
            const int nmax = 2 * li + 2 * lj;
            std::fill(m, m + 24, 0.0);
            // Squaring the contracted orbital gives a double sum over its primitives, cross terms
            // included.
            for (int g = NSHEL.kstart[ii]; g < NSHEL.kstart[ii] + NSHEL.kng[ii]; ++g)
                for (int h = NSHEL.kstart[ii]; h < NSHEL.kstart[ii] + NSHEL.kng[ii]; ++h) {
                    const double ag = NSHEL.ex[g], ah = NSHEL.ex[h];
                    const double c = cnorm[jj] * cnorm[jj] * component_coef(ctype, g) * component_coef(ctype, h);
                    // The squared auxiliary function has exponent 2b, so the total exponent is ag
                    // + ah + 2b.
                    const double l = 1.0 / (ag + ah + 2 * b);
                    e[0] = c * M_PI * l * std::sqrt(M_PI * l) * std::exp(-2 * b * (ag + ah) * r * r * l);
                    const double pa = 2 * b * r * l;
                    for (int k = 0; k < nmax; ++k) e[k + 1] = pa * e[k] + (k > 0 ? k * l / 2 * e[k - 1] : 0.0);
                    for (int k = 0; k <= nmax; ++k) m[k] += e[k];
                }
            // The shift r is the same for all primitive pairs, so the linear transfer is done once
            // on the summed moments.
            for (int step = 0; step < 2 * lj; ++step)
                for (int k = 2 * li; k < nmax - step; ++k) m[k] = m[k + 1] - r * m[k];
            // Orbital shells run fastest, both indices from 0 in the array.
            q[ii - 1 + int64_t(nsh) * jj] = m[2 * li];
        }
    }
}

void dftax9b(int32_t nauxsh, const int32_t* atom, const int32_t* type, const double* ex, const double* cnorm,
             double* q) {
    double e[24];
    for (int ii = 0; ii < nauxsh; ++ii)
        for (int jj = 0; jj <= ii; ++jj) {
            const int li = type[ii] - 1, lj = type[jj] - 1;
            const double a = ex[ii], b = ex[jj], r = dist(INFOA.c[atom[ii]].data(), INFOA.c[atom[jj]].data());
            // Both squares double their exponents: total 2(a + b), and the decay with distance
            // becomes 2ab/(a + b).
            const double l = 1.0 / (2 * (a + b));
            std::fill(e, e + 24, 0.0);
            e[0] = cnorm[ii] * cnorm[ii] * cnorm[jj] * cnorm[jj] * M_PI * l * std::sqrt(M_PI * l) *
                   std::exp(-2 * a * b * r * r / (a + b));
            q[tri(ii + 1, jj + 1)] = screen_tail(e, li, lj, 2 * b * r * l, l, r);
        }
}

void dftaxdrv(bool prnt) {
    int32_t ns = 0, nbf = 0;
    const double auxset = DFTPAR.auxset;
    // Mode 0 touches none of the arrays, so null pointers are fine; the counts size everything
    // below.
    dftax1(0, nullptr, nullptr, nullptr, nullptr, ns, nbf, nullptr, auxset);
    DFTPAR.nauxsh = ns, DFTPAR.nauxbf = nbf;
    const int64_t num = INFOA.num, t = num + nbf, nsh = NSHEL.nshell;
    const int64_t words = 2 * t * t + 3 * (t * (t + 1) / 2) + 53 * int64_t(ns) +
                          std::max(nsh * ns, int64_t(ns) * (ns + 1) / 2);
    // Each way out of the routine must give back this same number of words through retfm.
    getfm(words);
    // Record 349: five areas of ns words, then the 48-column map; integers packed from each
    // area's start.
    std::vector<int32_t> atom(ns), type(ns), first(ns), map(size_t(48) * ns);
    std::vector<double> ex(ns), cnorm(ns);
    dftax1(1, atom.data(), type.data(), ex.data(), cnorm.data(), ns, nbf, first.data(), auxset);
    if (prnt)
        fwrite(IOFILE.iw, "(1X,A,I10,A,I10,A)", std::string("GENERATED AUXILIARY BASIS WITH"), nbf,
               std::string(" AOS IN"), ns, std::string(" SHELLS."));
    dftax3(map.data(), atom.data(), ns);
    // 5 table areas plus 48 map columns, each ns doubles long.
    std::vector<double> rec(size_t(53) * ns, 0.0);
    char* base = reinterpret_cast<char*>(rec.data());
    const size_t area = sizeof(double) * size_t(ns);
    // Each 32-bit area fills only the first half of its ns words. Readers must use the same
    // offsets, which step by whole areas.
    std::memcpy(base, atom.data(), sizeof(int32_t) * ns);
    std::memcpy(base + area, type.data(), sizeof(int32_t) * ns);
    std::memcpy(base + 2 * area, ex.data(), sizeof(double) * ns);
    std::memcpy(base + 3 * area, cnorm.data(), sizeof(double) * ns);
    std::memcpy(base + 4 * area, first.data(), sizeof(int32_t) * ns);
    std::memcpy(base + 5 * area, map.data(), sizeof(int32_t) * map.size());
    if (ns > 0) dawrit(IOFILE.idaf, IOFILE.dir(), rec.data(), int64_t(rec.size()), 349, 0);
    // A check run ends here, with the shell table stored but no integrals computed.
    if (RUNOPT.exetyp == "CHECK") {
        retfm(words);
        return;
    }
    const int iw = IOFILE.iw;
    const int64_t n = num, ntri = t * (t + 1) / 2, otri = n * (n + 1) / 2;
    double t0 = 0;
    auto lap = [&](const char* what) {
        double t1 = 0;
        tsecnd(t1);
        if (prnt) fwrite(iw, "(1X,A,F12.1)", std::string(what), t1 - t0);
        t0 = t1;
    };
    if (prnt) tsecnd(t0);
    // a2 serves in turn as a packed triangle and as a full square, so it takes the larger of the
    // two sizes.
    std::vector<double> a1(t * t, 0.0), a2(std::max(ntri, t * t), 0.0), a3(ntri, 0.0), a4(ntri, 0.0), a5(t * t, 0.0);
    // The packed triangle of the first n functions is the head of the triangle over all t. The
    // orbital elements are therefore already in place, and dftax4a and dftax4b only fill in behind
    // them.
    daread(IOFILE.idaf, IOFILE.dir(), a1.data(), otri, 12, 0);
    dipvel(RUNOPT.exetyp, a2.data(), a3.data(), a4.data(), num, otri);
    dawrit(IOFILE.idaf, IOFILE.dir(), a2.data(), otri, 84, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), a3.data(), otri, 85, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), a4.data(), otri, 86, 0);
    lap("TIME TO EVALUATE GRADIENT CORRECTION INTEGRALS=");
    if (nbf == 0) {
        // No atom has auxiliary shells: the SCF runs as without an auxiliary basis.
        retfm(words);
        return;
    }
    dftax4a(a2.data(), a3.data(), a4.data(), a1.data(), atom.data(), type.data(), ex.data(), cnorm.data(), first.data(), ns);
    lap("TIME TO EVALUATE AO/AUX INTEGRALS             =");
    dftax4b(a2.data(), a3.data(), a4.data(), a1.data(), atom.data(), type.data(), ex.data(), cnorm.data(), first.data(), ns);
    // These records must be written now: a1 becomes work space in dftax6, and a2 is overwritten
    // twice below.
    dawrit(IOFILE.idaf, IOFILE.dir(), a1.data(), ntri, 350, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), a2.data(), ntri, 344, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), a3.data(), ntri, 345, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), a4.data(), ntri, 346, 0);
    lap("TIME TO EVALUATE AUX/AUX INTEGRALS            =");
    daread(IOFILE.idaf, IOFILE.dir(), a2.data(), n * n, 45, 0);
    dfttrn3(a2.data(), a5.data(), num, nbf);
    // a2 can be reused for the square overlap because dfttrn3 has already copied Q into a5.
    expnd(a1.data(), a2.data(), int(t), 0);
    dftax6(a1.data(), a5.data(), a2.data(), num, nbf);
    // Only the auxiliary columns are stored, all nbf of them, including the zero ones at the right
    // left by dropped functions.
    dawrit(IOFILE.idaf, IOFILE.dir(), a5.data() + n * t, t * nbf, 343, 0);
    gf_set_magnification(aux_magnification(a5.data() + n * t, t * nbf));
    lap("TIME TO ORTHOGONALIZE THE AUXILIARY BASIS     =");
    // One buffer sized for the larger of the two screening tables; the first is written out before
    // dftax9b reuses it.
    std::vector<double> a12(std::max(nsh * ns, int64_t(ns) * (ns + 1) / 2), 0.0);
    dftax9a(ns, atom.data(), type.data(), ex.data(), cnorm.data(), a12.data());
    dawrit(IOFILE.idaf, IOFILE.dir(), a12.data(), nsh * ns, 353, 0);
    lap("TIME TO EVALUATE AO/AUX SCREENING INTEGRALS   =");
    dftax9b(ns, atom.data(), type.data(), ex.data(), cnorm.data(), a12.data());
    dawrit(IOFILE.idaf, IOFILE.dir(), a12.data(), int64_t(ns) * (ns + 1) / 2, 354, 0);
    if (prnt) {
        double t1 = 0;
        tsecnd(t1);
        fwrite(iw, "(1X,A,F12.1)", std::string("TIME TO EVALUATE AUX/AUX SCREENING INTEGRALS  ="), t1 - t0);
    }
    retfm(words);
}

}  // namespace korvid
