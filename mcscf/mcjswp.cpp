// The pair sweep of the JACOBI converger: for one orbital pair (i, j) the integrals that carry i or
// j, their values after a rotation by t as polynomials in s = sin t and c = cos t, the exact energy
// along t with the densities fixed, the minimum nearest t = 0 and the rotation of the integral
// lists and the orbitals.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "mcscf/mcscf_internal.h"

namespace korvid {

namespace {

// Minimises the energy along one orbital pair after another. jacobi_sweep lists the affected
// integrals of a pair, collects the energy as coefficients in s and c, brackets a minimum on a
// fixed angle grid, refines it, and applies the rotation if it gains enough. An accepted rotation
// changes h1, h2 and the orbitals at once, so the next pair sees the new integrals, while the
// densities stay as given. expand and adjtr must keep the same sign convention, or integrals and
// orbitals would drift apart. Packed positions count from 1 and accept either index order.
inline int64_t tri2(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

// The monomial s^a c^b among the 14 of degree 1 to 4: s, c, s2, sc, c2, s3, s2c, sc2, c3, s4, ...
inline int monomial(int a, int b) {
    // base holds the first slot of each degree, and b counts on from there: s c^2 has degree 3, so
    // 5 + 2 = 7, the SC2 of the enum in jacobi_energy_poly. Degree 0 has no slot and does not
    // arise, since a listed integral holds i or j at least once.
    static constexpr int base[5] = {0, 0, 2, 5, 9};
    return base[a + b] + b;
}

// Every term of the rotated integral over the index positions x[0..n): a position holding i
// becomes c i - s j, one holding j becomes s i + c j. f(a, b, sign, y) gets the powers of s and
// c, the sign and the indices of the term.
template <int N, class F>
void expand(const int (&x)[N], int i, int j, F&& f) {
    int movable[N], nm = 0;
    for (int k = 0; k < N; ++k)
        if (x[k] == i || x[k] == j) movable[nm++] = k;
    // One bit per movable position chooses between keeping and swapping its index, which makes at
    // most 16 terms. For (i,k) they are c h(i,k) - s h(j,k); for (i,i) the two mixed terms add up
    // to -2sc h(i,j).
    for (int mask = 0; mask < (1 << nm); ++mask) {
        int y[N];
        std::copy(x, x + N, y);
        int a = 0, b = 0, sign = 1;
        for (int m = 0; m < nm; ++m) {
            const int k = movable[m];
            const bool flip = (mask >> m) & 1;
            if (x[k] == i) {
                if (flip)
                    y[k] = j, ++a, sign = -sign;
                else
                    ++b;
            } else {
                if (flip)
                    y[k] = i, ++a;
                else
                    ++b;
            }
        }
        f(a, b, sign, y);
    }
}

inline int64_t pos1(const int (&y)[2]) { return tri2(y[0], y[1]) - 1; }
inline int64_t pos2(const int (&y)[4]) { return tri2(tri2(y[0], y[1]), tri2(y[2], y[3])) - 1; }

}  // namespace

// Length of the one- and two-electron lists of a pair together: the total less what holds neither
// i nor j. For norb = 3, t = 6 and t2 = 1, giving 5 + 21 - 1 = 25.
int64_t jacobi_pair_length(int norb) {
    const int64_t n = norb, t = n * (n + 1) / 2, t2 = (n - 2) * (n - 1) / 2;
    return (2 * n - 1) + t * (t + 1) / 2 - t2 * (t2 + 1) / 2;
}

// Rebuilds p for the pair (i, j), with the purely occupied integrals at the front of both lists.
// nocc1 and nocc2 mark where that part ends, so the energy can stop there while the rotation runs
// over the whole list.
void jacobi_pair_list(JacPair& p, int i, int j, int nocc, int norb) {
    p.i = i, p.j = j;
    p.one.clear(), p.two.clear();
    p.nocc1 = p.nocc2 = 0;
    auto touches = [&](int a, int b) { return a == i || a == j || b == i || b == j; };
    // One-electron: the occupied members first.
    std::vector<std::array<int, 4>> virt1, virt2;
    for (int a = 1; a <= norb; ++a)
        for (int b = 1; b <= a; ++b) {
            if (!touches(a, b)) continue;
            const bool occ = a <= nocc && b <= nocc;
            if (occ)
                p.one.push_back({a, b, 0, 0});
            else
                virt1.push_back({a, b, 0, 0});
        }
    p.nocc1 = int64_t(p.one.size());
    p.one.insert(p.one.end(), virt1.begin(), virt1.end());
    // Two-electron: a pair that touches (i, j) with any other pair; when both touch, once.
    for (int a = 1; a <= norb; ++a)
        for (int b = 1; b <= a; ++b) {
            if (!touches(a, b)) continue;
            const int64_t ab = tri2(a, b);
            for (int c = 1; c <= norb; ++c)
                for (int d = 1; d <= c; ++d) {
                    const bool both = touches(c, d);
                    // When both index pairs touch i or j, the outer loops meet the integral from
                    // either side; keeping only the order with the smaller pair second lists it
                    // once.
                    if (both && tri2(c, d) > ab) continue;
                    // Stored with the larger index pair first.
                    std::array<int, 4> m =
                        tri2(c, d) > ab ? std::array<int, 4>{c, d, a, b} : std::array<int, 4>{a, b, c, d};
                    const bool occ = std::max({a, b, c, d}) <= nocc;
                    if (occ)
                        p.two.push_back(m);
                    else
                        virt2.push_back(m);
                }
        }
    p.nocc2 = int64_t(p.two.size());
    p.two.insert(p.two.end(), virt2.begin(), virt2.end());
}

// Replaces the listed integrals by their values after the turn. Reading and storing are separate
// passes because the integrals feed each other: new (i,k) and new (j,k) both need the old values
// of the two, so storing the first early would spoil the second.
void jacobi_rotate(double* h1, double* h2, const JacPair& p, double s, double c, std::vector<double>& scratch) {
    const double pw_s[5] = {1, s, s * s, s * s * s, s * s * s * s};
    const double pw_c[5] = {1, c, c * c, c * c * c, c * c * c * c};
    const size_t n1 = p.one.size(), n2 = p.two.size();
    // One buffer serves both lists, one-electron values first and two-electron values from n1 on.
    scratch.assign(n1 + n2, 0.0);
    // Every new value from the old ones, then stored.
    for (size_t k = 0; k < n1; ++k) {
        const int x[2] = {p.one[k][0], p.one[k][1]};
        double v = 0;
        expand(x, p.i, p.j,
               [&](int a, int b, int sign, const int(&y)[2]) { v += sign * pw_s[a] * pw_c[b] * h1[pos1(y)]; });
        scratch[k] = v;
    }
    for (size_t k = 0; k < n2; ++k) {
        const int x[4] = {p.two[k][0], p.two[k][1], p.two[k][2], p.two[k][3]};
        double v = 0;
        expand(x, p.i, p.j,
               [&](int a, int b, int sign, const int(&y)[4]) { v += sign * pw_s[a] * pw_c[b] * h2[pos2(y)]; });
        scratch[n1 + k] = v;
    }
    for (size_t k = 0; k < n1; ++k) {
        const int x[2] = {p.one[k][0], p.one[k][1]};
        h1[pos1(x)] = scratch[k];
    }
    for (size_t k = 0; k < n2; ++k) {
        const int x[4] = {p.two[k][0], p.two[k][1], p.two[k][2], p.two[k][3]};
        h2[pos2(x)] = scratch[n1 + k];
    }
}

// Integrals that hold neither i nor j are left out, so the polynomial lacks a constant and only
// differences from its value at t = 0 have meaning.
void jacobi_energy_poly(const double* h1, const double* h2, const double* d1, const double* d2, const JacPair& p,
                        double* sums, double* e, double* de) {
    std::fill(sums, sums + 14, 0.0);
    for (int64_t k = 0; k < p.nocc1; ++k) {
        const int x[2] = {p.one[size_t(k)][0], p.one[size_t(k)][1]};
        // The weight stays at the unrotated position x while the integral is taken at y, because
        // the densities are fixed and only the integrals turn.
        const double w = d1[pos1(x)];
        if (w == 0) continue;
        expand(x, p.i, p.j,
               [&](int a, int b, int sign, const int(&y)[2]) { sums[monomial(a, b)] += w * sign * h1[pos1(y)]; });
    }
    for (int64_t k = 0; k < p.nocc2; ++k) {
        const auto& m = p.two[size_t(k)];
        const int x[4] = {m[0], m[1], m[2], m[3]};
        const double w = d2[pos2(x)];
        if (w == 0) continue;
        expand(x, p.i, p.j,
               [&](int a, int b, int sign, const int(&y)[4]) { sums[monomial(a, b)] += w * sign * h2[pos2(y)]; });
    }
    enum { S, C, S2, SC, C2, S3, S2C, SC2, C3, S4, S3C, S2C2, SC3, C4 };
    const double* q = sums;
    // c^2 = 1 - s^2 leaves a polynomial in s plus c times another.
    e[0] = q[C2] + q[C4];
    // e[0] to e[4] multiply s^0 to s^4, and e[5] to e[8] multiply c times s^0 to s^3. An s c^2
    // term becomes s - s^3, hence the plus here and the minus in e[3].
    e[1] = q[S] + q[SC2];
    e[2] = q[S2] - q[C2] + q[S2C2] - 2 * q[C4];
    e[3] = q[S3] - q[SC2];
    e[4] = q[S4] - q[S2C2] + q[C4];
    e[5] = q[C] + q[C3];
    e[6] = q[SC] + q[SC3];
    e[7] = q[S2C] - q[C3];
    e[8] = q[S3C] - q[SC3];
    jacobi_derivative(e, de);
}

// Differentiates with respect to t and keeps the layout of e, so jacobi_func1 evaluates both. The
// c s term, for example, gives c^2 - s^2 = 1 - 2 s^2, which puts e[6] in de[0] and -2 e[6] in
// de[2].
void jacobi_derivative(const double* e, double* de) {
    de[0] = e[6];
    de[1] = 2 * e[7] - e[5];
    de[2] = 3 * e[8] - 2 * e[6];
    de[3] = -3 * e[7];
    de[4] = -4 * e[8];
    de[5] = e[1];
    de[6] = 2 * e[2];
    de[7] = 3 * e[3];
    de[8] = 4 * e[4];
}

double jacobi_func1(double s, double c, const double* a) {
    return a[0] + s * (a[1] + s * (a[2] + s * (a[3] + s * a[4]))) + c * (a[5] + s * (a[6] + s * (a[7] + s * a[8])));
}

// This is jacobi_func1 divided by c, with the same zeros wherever c is not 0; callers must keep c
// away from 0.
double jacobi_func2(double s, double c, const double* a) {
    return (a[0] + s * (a[1] + s * (a[2] + s * (a[3] + s * a[4])))) / c + a[5] + s * (a[6] + s * (a[7] + s * a[8]));
}

// Fills 65 points from -pi to pi in steps of pi/32. The values at 0 and +-pi are set directly so
// that they are exact, which sin(pi) in floating point is not.
void jacobi_grid(double* sn, double* cs) {
    const double pi = std::acos(-1.0);
    sn[0] = sn[32] = sn[64] = 0;
    cs[0] = cs[64] = -1;
    cs[32] = 1;
    for (int n = 1; n <= 31; ++n) {
        const double t = n * pi / 32;
        sn[32 + n] = std::sin(t);
        sn[32 - n] = -std::sin(t);
        cs[32 + n] = cs[32 - n] = std::cos(t);
    }
}

bool jacobi_bracket(int ncore, int i, const double* de, const double* sn, const double* cs, int& ilo, int& ihi) {
    // Grid index m counts from 1 as t(m) = (m - 33) pi / 32.
    auto D = [&](int m) { return jacobi_func1(sn[m - 1], cs[m - 1], de); };
    const bool core = i <= ncore;
    // A core orbital searches only t(21) to t(45), that is -3pi/8 to 3pi/8; others search the full
    // circle. last is the left end of the final coarse step of four points.
    const int first = core ? 21 : 1, last = core ? 41 : 61;
    int left[8], n = 0;
    for (int m = first; m <= last; m += 4)
        if (D(m) < 0 && D(m + 4) >= 0 && n < 8) left[n++] = m;
    if (n == 0) return false;
    int best = -1, bestd = 1 << 30;
    for (int k = 0; k < n; ++k) {
        int L = left[k];
        // Halves the step from four points to two, then to one, keeping the slope negative at L.
        // From L = 33, a negative slope at 35 and then at 36 leaves the bracket 36 to 37.
        if (D(L + 2) < 0) L += 2;
        if (D(L + 1) < 0) L += 1;
        // The strict comparison keeps the lower angle when two minima lie equally far from t = 0.
        if (std::abs(L - 33) < bestd) bestd = std::abs(L - 33), best = L;
    }
    ilo = best, ihi = best + 1;
    return true;
}

void jacobi_refine(const double* e, const double* de, double x1, double x2, double& s, double& c, double& dE) {
    const double e0 = jacobi_func1(0, 1, e);
    // The cosine's sign cannot be recovered from s, so it is read from the order of the ends: s
    // rises with t where c is positive and falls where c is negative.
    const double h = x1 <= x2 ? 1.0 : -1.0;
    double sl = std::min(x1, x2), sh = std::max(x1, x2);
    // fabs keeps a rounding error near |s| = 1 from giving the root of a negative number.
    double cl = std::sqrt(std::fabs(1 - sl * sl)), ch = std::sqrt(std::fabs(1 - sh * sh));
    if (cl < 1.0e-5 || ch < 1.0e-5) {
        // The bracket ends at t = +-pi/2: its left grid angle.
        s = x1;
        c = h * std::sqrt(std::fabs(1 - s * s));
        dE = jacobi_func1(s, c, e) - e0;
        return;
    }
    cl *= h, ch *= h;
    // For negative c, both the order of the ends and the sign of the quotient flip, so fl is
    // negative and fh is not, whichever half of the circle holds the bracket.
    double fl = jacobi_func2(sl, cl, de), fh = jacobi_func2(sh, ch, de);
    bool done = false;
    for (int it = 0; it < 15; ++it) {
        // False position: the chord's zero replaces the end whose slope has the same sign, so the
        // root stays enclosed.
        s = sl - fl * (sh - sl) / (fh - fl);
        c = h * std::sqrt(std::fabs(1 - s * s));
        const double f = jacobi_func2(s, c, de);
        if (std::fabs(f) <= 1.0e-7) {
            done = true;
            break;
        }
        if (f >= 0)
            sh = s, ch = c, fh = f;
        else
            sl = s, cl = c, fl = f;
    }
    // Without a root to 1.0e-7 in 15 steps the result is no rotation; its dE of 0 cannot pass the
    // negative threshold that rotmac supplies.
    if (!done) {
        s = 0, c = 1, dE = 0;
        return;
    }
    dE = jacobi_func1(s, c, e) - e0;
    // Returns the identity for a negligible angle, or where the minimum found lies above the
    // energy at t = 0.
    if (std::fabs(s) < 1.0e-8 || dE > 0) s = 0, c = 1, dE = 0;
}

// Turns columns i and j (counted from 1) of v, where n is both the row count and the column
// stride. The old values are read into a and b first because both results need both.
void adjtr(int i, int j, int n, double c, double s, double* v) {
    double* vi = v + size_t(i - 1) * n;
    double* vj = v + size_t(j - 1) * n;
    for (int r = 0; r < n; ++r) {
        const double a = vi[r], b = vj[r];
        vi[r] = c * a - s * b;
        vj[r] = s * a + c * b;
    }
}

JacSweep jacobi_sweep(double* h1, double* h2, const double* d1, const double* d2, int nact, int nocc, int norb,
                      double thresh, const std::vector<int32_t>& angles, double* cmo, int num) {
    JacSweep out;
    double sn[65], cs[65];
    jacobi_grid(sn, cs);
    const int ncore = nocc - nact;
    JacPair p;
    std::vector<double> scratch;
    double sums[14], e[9], de[9];
    for (size_t k = 0; k + 1 < angles.size(); k += 2) {
        const int i = angles[k], j = angles[k + 1];
        // The list depends on i and j, so it is rebuilt for each pair; p and scratch live outside
        // the loop so that their storage is reused.
        jacobi_pair_list(p, i, j, nocc, norb);
        jacobi_energy_poly(h1, h2, d1, d2, p, sums, e, de);
        int ilo = 0, ihi = 0;
        if (!jacobi_bracket(ncore, i, de, sn, cs, ilo, ihi)) continue;
        double s = 0, c = 1, dE = 0;
        jacobi_refine(e, de, sn[ilo - 1], sn[ihi - 1], s, c, dE);
        // thresh is a negative energy change, so a pair is turned only when it gains at least that
        // much; the other pairs leave the integrals untouched.
        if (dE <= thresh) {
            out.de += dE;
            ++out.nrot;
            jacobi_rotate(h1, h2, p, s, c, scratch);
            // A null cmo rotates the integrals alone.
            if (cmo) adjtr(i, j, num, c, s, cmo);
        }
    }
    return out;
}

}  // namespace korvid
