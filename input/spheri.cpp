// Spherical-harmonic tables of p, d, f and g shells, oriented along the symmetry frame, and their
// inverses.
#include <cmath>
#include <vector>

#include "core/crout.h"
#include "core/format.h"
#include "core/frames.h"
#include "input/contrl.h"
#include "input/symmetry.h"

namespace korvid {

namespace {

// Builds square tables that express spherical functions of p to g shells in Cartesian components,
// then inverts them. sphmak turns the integer polynomials into unit-norm columns over the 35
// components, sph_frame_matrix rewrites components along the symmetry axes in input coordinates,
// and sphset multiplies the two, stores the product in SPHERI and solves for the inverse. FRAME
// must therefore be set beforehand. sphset_auto does the same with work arrays of its own.
// Matrices are stored column by column, a column being one function.
constexpr int NC = 35;
// Exponents of x, y, z of the 35 components s to g in the program's order.
constexpr int NX[NC] = {0, 1, 0, 0, 2, 0, 0, 1, 1, 0, 3, 0, 0, 2, 2, 1, 0, 1,
                        0, 1, 4, 0, 0, 3, 3, 1, 0, 1, 0, 2, 2, 0, 2, 1, 1};
constexpr int NY[NC] = {0, 0, 1, 0, 0, 2, 0, 1, 0, 1, 0, 3, 0, 1, 0, 2, 2, 0,
                        1, 1, 0, 4, 0, 1, 0, 3, 3, 0, 1, 2, 0, 2, 1, 2, 1};
constexpr int NZ[NC] = {0, 0, 0, 1, 0, 0, 2, 0, 1, 1, 0, 0, 3, 0, 1, 0, 1, 2,
                        2, 1, 0, 0, 4, 0, 1, 0, 1, 3, 3, 0, 2, 2, 1, 1, 2};
constexpr int FIRST[5] = {0, 1, 4, 10, 20};  // first component (0-based) of s, p, d, f, g
// Cartesian counts (l+1)(l+2)/2, which exceed the 2l+1 spherical functions from d upward; the
// spare rows below are filled with lower harmonics times powers of r^2.
constexpr int SIZE[5] = {1, 3, 6, 10, 15};

// Integer polynomials of the spherical functions, column m = function m (row-major literal:
// one row per function, entries over the shell's components).
constexpr int IPSPH[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
// Five d functions followed by XX + YY + ZZ, which is r^2. That sixth row makes the table square,
// so that it can be inverted.
constexpr int IDSPH[6][6] = {{-1, -1, 2, 0, 0, 0}, {1, -1, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0},
                             {0, 0, 0, 0, 1, 0},   {0, 0, 0, 0, 0, 1},  {1, 1, 1, 0, 0, 0}};
// f components: XXX YYY ZZZ XXY XXZ YYX YYZ ZZX ZZY XYZ
constexpr int IFSPH[10][10] = {{1, 0, 0, 0, 0, -3, 0, 0, 0, 0},  {0, 0, 0, 0, 1, 0, -1, 0, 0, 0},
                               {-1, 0, 0, 0, 0, -1, 0, 4, 0, 0}, {0, 0, 2, 0, -3, 0, -3, 0, 0, 0},
                               {0, -1, 0, -1, 0, 0, 0, 0, 4, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
                               {0, -1, 0, 3, 0, 0, 0, 0, 0, 0},  {1, 0, 0, 0, 0, 1, 0, 1, 0, 0},
                               {0, 1, 0, 1, 0, 0, 0, 0, 1, 0},   {0, 0, 1, 0, 1, 0, 1, 0, 0, 0}};
// g components: XXXX YYYY ZZZZ XXXY XXXZ YYYX YYYZ ZZZX ZZZY XXYY XXZZ YYZZ XXYZ YYXZ ZZXY
constexpr int IGSPH[15][15] = {
    {1, 1, 0, 0, 0, 0, 0, 0, 0, -6, 0, 0, 0, 0, 0},    {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, -3, 0},
    {-1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 6, -6, 0, 0, 0},   {0, 0, 0, 0, -3, 0, 0, 4, 0, 0, 0, 0, 0, -3, 0},
    {3, 3, 8, 0, 0, 0, 0, 0, 0, 6, -24, -24, 0, 0, 0}, {0, 0, 0, 0, 0, 0, -3, 0, 4, 0, 0, 0, -3, 0, 0},
    {0, 0, 0, -1, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 6},   {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, -3, 0, 0},
    {0, 0, 0, 1, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0},    {1, 1, 1, 0, 0, 0, 0, 0, 0, 2, 2, 2, 0, 0, 0},
    {-1, -1, 2, 0, 0, 0, 0, 0, 0, -2, 1, 1, 0, 0, 0},  {1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 1, -1, 0, 0, 0},
    {0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1},     {0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0},
    {0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0}};

// (2m-1)!! for m = 0 to 4, indexed by half the combined power along one axis. Two g components
// reach a power of 8 at most, hence five entries.
constexpr double BC[5] = {1, 1, 3, 15, 105};

// Overlap of two monomials under the weight exp(-r^2), with the common factor pi^1.5 left out. XX
// with itself gives 3/4 = 0.75; XX with YY gives 1/4 = 0.25.
double overlap(int i, int j) {
    const int a = NX[i] + NX[j], b = NY[i] + NY[j], c = NZ[i] + NZ[j];
    // An odd power along any axis integrates to zero by symmetry.
    if (a % 2 || b % 2 || c % 2) return 0.0;
    return BC[a / 2] * BC[b / 2] * BC[c / 2] / std::pow(2.0, (a + b + c) / 2);
}

// False only when both flags are nonzero. For flags of 0 or 1 this agrees with the test in spdtr,
// and the two must stay in step so that both sets of tables refer to the same components.
bool normalised_components() { return OUTPUT.normf == 0 || OUTPUT.normp == 0; }

}  // namespace

// Leaves the full 35 x 35 table in t and copies its diagonal blocks to s1, p, d, f and g. The
// other arrays are work space that the caller can inspect.
void sphmak(int /*print*/, double* qn, double* s, double* t, double* st, double* tst, double* s1, double* p, double* d,
            double* f, double* g) {
    for (int i = 0; i < NC; ++i)
        for (int j = 0; j < NC; ++j) {
            s[i + NC * j] = overlap(i, j);
            t[i + NC * j] = 0.0;
        }
    t[0] = 1;
    // The literals list one function per row, while t wants one per column, so the indices are
    // swapped here.
    for (int m = 0; m < 3; ++m)
        for (int k = 0; k < 3; ++k) t[(1 + k) + NC * (1 + m)] = IPSPH[m][k];
    for (int m = 0; m < 6; ++m)
        for (int k = 0; k < 6; ++k) t[(4 + k) + NC * (4 + m)] = IDSPH[m][k];
    // The last three f functions are x, y and z times r^2.
    for (int m = 0; m < 10; ++m)
        for (int k = 0; k < 10; ++k) t[(10 + k) + NC * (10 + m)] = IFSPH[m][k];
    // The last six g functions are r^4 and the five d functions times r^2.
    for (int m = 0; m < 15; ++m)
        for (int k = 0; k < 15; ++k) t[(20 + k) + NC * (20 + m)] = IGSPH[m][k];
    // Must be saved before s is rescaled, after which the diagonal is 1. XX gives 0.866 and XY
    // gives 0.5.
    for (int k = 0; k < NC; ++k) qn[k] = std::sqrt(s[k + NC * k]);
    if (normalised_components()) {
        for (int i = 0; i < NC; ++i)
            for (int j = 0; j < NC; ++j) s[i + NC * j] /= qn[i] * qn[j];
        // A bare component equals qn times its normalised one, so the coefficients take that
        // factor and the functions themselves do not change.
        for (int k = 0; k < NC; ++k)
            for (int m = 0; m < NC; ++m) t[k + NC * m] *= qn[k];
    }
    // ST = S T, TST = T^T S T; each column of T scaled to unit self-overlap.
    for (int i = 0; i < NC; ++i)
        for (int m = 0; m < NC; ++m) {
            double v = 0;
            for (int j = 0; j < NC; ++j) v += s[i + NC * j] * t[j + NC * m];
            st[i + NC * m] = v;
        }
    for (int m = 0; m < NC; ++m)
        for (int q = 0; q < NC; ++q) {
            double v = 0;
            for (int i = 0; i < NC; ++i) v += t[i + NC * m] * st[i + NC * q];
            tst[m + NC * q] = v;
        }
    for (int m = 0; m < NC; ++m) {
        // For XX - YY the normalised coefficients are 0.866 and -0.866 with component overlap 1/3,
        // so the self-overlap is 0.75 + 0.75 - 0.5 = 1 and the column stays as it is. st and tst
        // keep their values from before this scaling.
        const double nn = std::sqrt(tst[m + NC * m]);
        for (int k = 0; k < NC; ++k) t[k + NC * m] /= nn;
    }
    double* out[5] = {s1, p, d, f, g};
    for (int l = 0; l < 5; ++l) {
        const int n = SIZE[l], o = FIRST[l];
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) out[l][i + n * j] = t[(o + i) + NC * (o + j)];
    }
}

// Column j of c is component j, taken along the frame axes u1, u2, u3, expanded in input-axis
// components. With u1 = (0, 1, 0), XX along the frame becomes YY.
void sph_frame_matrix(int l, double* c, bool normalised) {
    const int n = SIZE[l], o = FIRST[l];
    const double* ax[3] = {FRAME.u1, FRAME.u2, FRAME.u3};
    // Polynomial in the input coordinates as a map from exponent triple to coefficient.
    for (int j = 0; j < n; ++j) {
        std::vector<double> poly(125, 0.0);  // index a + 5b + 25c
        poly[0] = 1;
        const int e[3] = {NX[o + j], NY[o + j], NZ[o + j]};
        for (int axis = 0; axis < 3; ++axis)
            for (int rep = 0; rep < e[axis]; ++rep) {
                // Each factor needs a fresh array; adding into poly itself would multiply terms
                // already raised in the same pass.
                std::vector<double> next(125, 0.0);
                for (int idx = 0; idx < 125; ++idx) {
                    if (poly[idx] == 0.0) continue;
                    const int a = idx % 5, b = (idx / 5) % 5, cc = idx / 25;
                    // The index packs three powers in base 5, so a power of 4 may not be raised or
                    // it would carry into the next one. Nothing is lost, as the total degree never
                    // passes 4.
                    if (a < 4) next[idx + 1] += poly[idx] * ax[axis][0];
                    if (b < 4) next[idx + 5] += poly[idx] * ax[axis][1];
                    if (cc < 4) next[idx + 25] += poly[idx] * ax[axis][2];
                }
                poly.swap(next);
            }
        // Picks the coefficients of this shell in component order; the product has degree l, so
        // its terms all belong to the shell.
        for (int k = 0; k < n; ++k) c[k + n * j] = poly[NX[o + k] + 5 * NY[o + k] + 25 * NZ[o + k]];
    }
    if (normalised) {
        // Converts from bare to normalised components: column XY, row XX is multiplied by
        // 0.866/0.5 = 1.732, the same ratio that rescale uses in spdtr.cpp.
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                c[k + n * j] *= std::sqrt(overlap(o + k, o + k)) / std::sqrt(overlap(o + j, o + j));
    }
}

// Fills the forward and inverse tables in SPHERI for p to g. The arguments after print are work
// arrays whose contents are overwritten.
void sphset(const int& print, double* qn, double* s, double* t, double* st, double* tst, double* w1, double* w2,
            double* p, double* d, double* f, double* g) {
    if (print) fwrite(6, "(/,' DEFINITION OF SPHERICAL HARMONICS',/,' ---------------------------------')");
    double* fwd[4] = {SPHERI.psph.data(), SPHERI.dsph.data(), SPHERI.fsph.data(), SPHERI.gsph.data()};
    double* inv[4] = {SPHERI.psphi.data(), SPHERI.dsphi.data(), SPHERI.fsphi.data(), SPHERI.gsphi.data()};
    for (int l = 1; l <= 4; ++l) {
        const int n = SIZE[l];
        // The inverse starts as the unit matrix, since its columns are the right-hand sides solved
        // below. For n = 3 the diagonal falls at 0, 4 and 8, the multiples of n + 1.
        for (int i = 0; i < n * n; ++i) fwd[l - 1][i] = 0.0, inv[l - 1][i] = (i % (n + 1) == 0) ? 1.0 : 0.0;
    }
    // Takes the single s value that sphmak writes; it is not used further.
    double s1 = 0;
    sphmak(print, qn, s, t, st, tst, &s1, p, d, f, g);
    const double* tab[4] = {p, d, f, g};
    const bool normed = normalised_components();
    for (int l = 1; l <= 4; ++l) {
        const int n = SIZE[l];
        sph_frame_matrix(l, w1, normed);  // w1 holds the n x n frame matrix (leading dimension n)
        double* out = fwd[l - 1];
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double v = 0;
                // Frame matrix times function table: components along the frame are replaced by
                // their expansion in input components.
                for (int k = 0; k < n; ++k) v += w1[i + n * k] * tab[l - 1][k + n * j];
                out[i + n * j] = v;
            }
        // ludcmp factorises in place, so it works on a copy and the forward table survives. The
        // copy has leading dimension 15 whatever n is, so w2 needs 225 values.
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) w2[i + 15 * j] = out[i + n * j];
        int indx[15], status = 0;
        double scales[15], parity = 1;
        ludcmp(w2, 15, n, indx, scales, parity, status);
        // Solves for one column at a time, overwriting the unit vector with the matching column of
        // the inverse.
        for (int j = 0; j < n; ++j) lubksb(w2, 15, n, indx, inv[l - 1] + n * j);
    }
}

// Supplies the work arrays, sized for 35 components and for the largest shell, 15 x 15 = 225. They
// are released on return, so the results left behind are those in SPHERI.
void sphset_auto(int print) {
    std::vector<double> qn(35), s(35 * 35), t(35 * 35), st(35 * 35), tst(35 * 35), w1(225), w2(225), p(9), d(36),
        f(100), g(225);
    sphset(print, qn.data(), s.data(), t.data(), st.data(), tst.data(), w1.data(), w2.data(), p.data(), d.data(),
           f.data(), g.data());
}

}  // namespace korvid
