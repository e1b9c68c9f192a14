// String edits and single-replacement Hamiltonian elements of the determinant MRPT builders.
#include <cstdint>

#include "mrpt/mrpt_internal.h"

namespace korvid {

namespace {

// Builds edited occupation strings with their signs, and evaluates Hamiltonian elements between
// determinants that differ by one orbital. The str0 routines only move list entries and derive a
// phase from positions, while the me0 routines sum one- and two-electron integrals over the
// electrons that stay in place. The two groups do not call each other, so a caller has to combine
// phase and element itself. Orbital numbers and string positions count from 1 throughout.
inline int32_t parity(int k) { return (k % 2 == 0) ? 1 : -1; }
inline int64_t pr(const int32_t* it, int p, int q) { return p >= q ? int64_t(it[p]) + q : int64_t(it[q]) + p; }
// (pq|rs) over the internal orbitals.
inline double g4(const double* oooo, const int32_t* it, int p, int q, int r, int s) {
    const int64_t a = pr(it, p, q), b = pr(it, r, s);
    // Only one triangle of pair indices is stored, so the larger goes first: a=3, b=2 reads
    // oooo[4], as does a=2, b=3.
    return oooo[(a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a) - 1];
}
// (ek|ij): e external (1..next), k, i, j internal.
inline double g3(const double* vooo, const int32_t* it, int next, int64_t nop, int e, int k, int i, int j) {
    return vooo[e - 1 + int64_t(next) * ((pr(it, i, j) - 1) + nop * (k - 1))];
}

}  // namespace

void str0va(const int32_t* s, int32_t* t, int n, int p, int q, int r, int32_t& phase) {
    for (int i = 1; i < p; ++i) t[i - 1] = s[i - 1];
    for (int i = p; i < n; ++i) t[i - 1] = s[i];
    // r - q may be negative; parity tests the remainder against 0, so an odd negative count still
    // gives -1.
    phase = parity(p - 1 + r - q);
}

void str0ae(const int32_t* s, int32_t* t, int n, int p, int x, int32_t& phase) {
    // n is the length of the result, one more than s holds. With s=(1,4), n=3, p=2, x=3 the result
    // is (1,3,4) and the phase -1, for the one entry behind x.
    for (int i = n; i > p; --i) t[i - 1] = s[i - 2];
    for (int i = 1; i < p; ++i) t[i - 1] = s[i - 1];
    t[p - 1] = x;
    phase = parity(n - p);
}

void str0vvaa(const int32_t* s, int32_t* t, int n, int p, int q, int r, int ss, int tt, int32_t& phase) {
    for (int i = 1; i < p; ++i) t[i - 1] = s[i - 1];
    // Needs p < q. For n=5, p=2, q=4 the three loops copy entries 1, 3 and 5.
    for (int i = p; i <= q - 2; ++i) t[i - 1] = s[i];
    for (int i = q - 1; i <= n - 2; ++i) t[i - 1] = s[i + 1];
    phase = parity(p + q + 2 * tt - r - ss - 4);
}

void me0va1b(int v, int a, const int32_t* same, int nsame, const int32_t* other, int nother, int nval,
             const int32_t* it, const double* h, const double* oooo, double& elem) {
    double x = h[pr(it, a, v) - 1];
    for (int i = 1; i <= nval; ++i)
        if (i != v) x += 2.0 * g4(oooo, it, a, v, i, i) - g4(oooo, it, a, i, v, i);
    // Orbital v keeps one electron, of the other spin, so it adds a single Coulomb term without
    // exchange.
    x += g4(oooo, it, a, v, v, v);
    for (int k = 0; k < nsame; ++k) {
        const int b = nval + same[k];
        // The lists number active orbitals from 1, hence the nval shift. If a itself is in same,
        // its Coulomb and exchange terms are equal and cancel.
        x += g4(oooo, it, a, v, b, b) - g4(oooo, it, a, b, v, b);
    }
    for (int k = 0; k < nother; ++k) {
        const int b = nval + other[k];
        x += g4(oooo, it, a, v, b, b);
    }
    elem = x;
}

void me0ve1b(int v, int e, const int32_t* same, int nsame, const int32_t* other, int nother, int nval, int nact,
             int next, const int32_t* it, const double* h, const double* vooo, int64_t nop, double& elem) {
    const int no = nval + nact;
    // h counts e after all internal orbitals, whereas vooo takes e from 1, so only this lookup
    // adds no.
    double x = h[pr(it, no + e, v) - 1];
    for (int i = 1; i <= nval; ++i)
        if (i != v) x += 2.0 * g3(vooo, it, next, nop, e, v, i, i) - g3(vooo, it, next, nop, e, i, v, i);
    x += g3(vooo, it, next, nop, e, v, v, v);
    for (int k = 0; k < nsame; ++k) {
        const int b = nval + same[k];
        x += g3(vooo, it, next, nop, e, v, b, b) - g3(vooo, it, next, nop, e, b, v, b);
    }
    for (int k = 0; k < nother; ++k) {
        const int b = nval + other[k];
        x += g3(vooo, it, next, nop, e, v, b, b);
    }
    elem = x;
}

void me0ae1b(int a, int e, const int32_t* same, int nsame, const int32_t* other, int nother, int nval, int nact,
             int next, const int32_t* it, const double* h, const double* vooo, int64_t nop, double& elem) {
    const int no = nval + nact;
    double x = h[pr(it, no + e, a) - 1];
    for (int j = 1; j <= nval; ++j)
        x += 2.0 * g3(vooo, it, next, nop, e, a, j, j) - g3(vooo, it, next, nop, e, j, a, j);
    // Reads just the first nsame - 1 entries, so the electrons that stay must stand there; the
    // valence loop above skips nothing because the moved electron is active.
    for (int k = 0; k < nsame - 1; ++k) {
        const int b = nval + same[k];
        x += g3(vooo, it, next, nop, e, a, b, b) - g3(vooo, it, next, nop, e, b, a, b);
    }
    for (int k = 0; k < nother; ++k) {
        const int b = nval + other[k];
        x += g3(vooo, it, next, nop, e, a, b, b);
    }
    elem = x;
}

}  // namespace korvid
