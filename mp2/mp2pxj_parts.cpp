// The pieces of the distributed MP2 that need neither the data servers nor the run records:
// symmetry weights, pair energies and the memory sizing.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "mp2/mp2pxj.h"

namespace korvid {

namespace {
inline int64_t T(int64_t n) { return n * (n + 1) / 2; }
}  // namespace

double orbit_weight(int64_t index, const int64_t* images, int nt) {
    int keep = 1;
    for (int k = 0; k < nt - 1; ++k) {
        if (images[k] > index) return 0.0;
        if (images[k] == index) ++keep;
    }
    return double(nt) / double(keep);
}

bool integral_weight(double w) { return std::fabs(w - std::nearbyint(w)) <= 1e-12; }

void add_columns(double* y, const double* const* x, const double* w, int k, int len) {
    // Four columns per sweep of y (then two, then one): plain loops the compiler vectorises.
    int c = 0;
    for (; c + 4 <= k; c += 4) {
        const double w0 = w[c], w1 = w[c + 1], w2 = w[c + 2], w3 = w[c + 3];
        const double *x0 = x[c], *x1 = x[c + 1], *x2 = x[c + 2], *x3 = x[c + 3];
        for (int p = 0; p < len; ++p) y[p] += (w0 * x0[p] + w1 * x1[p]) + (w2 * x2[p] + w3 * x3[p]);
    }
    if (c + 2 <= k) {
        const double w0 = w[c], w1 = w[c + 1];
        const double *x0 = x[c], *x1 = x[c + 1];
        for (int p = 0; p < len; ++p) y[p] += w0 * x0[p] + w1 * x1[p];
        c += 2;
    }
    if (c < k) {
        const double w0 = w[c];
        const double* x0 = x[c];
        for (int p = 0; p < len; ++p) y[p] += w0 * x0[p];
    }
}

double rmp2_pair(const double* x, int v, const double* ev, double ei, double ej, bool diag) {
    double e = 0;
    for (int a = 0; a < v; ++a)
        for (int b = 0; b < v; ++b) {
            const double xab = x[a + size_t(v) * b], xba = x[b + size_t(v) * a];
            e += xab * (2 * xab - xba) / (ei + ej - ev[a] - ev[b]);
        }
    return diag ? e : 2 * e;
}

double same_spin_pair(const double* x, int v, const double* ev, double ei, double ej, bool diag) {
    // (ia|ib) - (ib|ia) vanishes: the i = j pair has no same-spin energy.
    if (diag) return 0.0;
    double e = 0;
    for (int a = 0; a < v; ++a)
        for (int b = 0; b < v; ++b) {
            const double xab = x[a + size_t(v) * b], xba = x[b + size_t(v) * a];
            e += xab * (xab - xba) / (ei + ej - ev[a] - ev[b]);
        }
    return 2 * e;
}

double opposite_pair(const double* x, int vb, int va, const double* eb, const double* ea, double ei, double ej) {
    double e = 0;
    for (int a = 0; a < va; ++a)
        for (int b = 0; b < vb; ++b) {
            const double y = x[b + size_t(vb) * a];
            e += y * y / (ei + ej - ea[a] - eb[b]);
        }
    return e;
}

void pxj_need(const PxjSizes& s, int kind, int p, int pd, int64_t& r, int64_t& d) {
    const int64_t n = s.n, m = s.m, n2 = n * n, nt = T(n), mx = s.mx, mx2 = mx * mx, mx4 = mx2 * mx2;
    const int64_t o = s.o, v = m - s.o, a = s.o - s.c, at = T(a);
    const int64_t vb = m - s.ob, ab = s.ob - s.cb, atb = T(ab), ot = T(o);
    const int64_t s0 = n2 + nt + 3 * n;
    // Third-quarter buffer for x columns shared over p processes (the first process has the most).
    auto W = [&](int64_t x, int64_t vv) { return std::max(n2, mx * vv * ((x + p - 1) / p)); };
    double dd = 0;
    if (kind == 0) {
        const int64_t w = W(at, v);
        r = std::max(n * mx2 * a + 2 * w + 44100 + mx4, s0) + (n2 + n + m + s.sp);
        dd = double(w) * 1e-6 + double(at) * double(n2) * 1e-6 / pd;
    } else if (kind == 1) {
        const int64_t wa = W(at, v), wb = W(std::max(atb, a * ab), vb);
        r = std::max(mx4 + 2 * wb + 44100 + (a + ab) * mx2 * n + 2 * wa, s0) + s.sp + 2 * (n2 + n + m);
        dd = double(wa + wb) * 1e-6 + double(at + atb + a * ab) * double(n2) * 1e-6 / pd;
    } else if (kind == 3) {
        // UMP2 gradient: every occupied orbital of both spins in the exchange arrays, the AO-pair
        // arrays of both spins, the OOOO and four VOOO classes, the both-spin amplitude array
        // of the three-virtual pass held beside them, and the response's iterate and error
        // histories (nit columns each, both spins).
        const int64_t ob = s.ob, otb = T(ob), ov = o + ob;
        const int64_t wa = W(ot, v), wb = W(std::max(otb, o * ob), vb);
        r = std::max(mx4 + 2 * wb + 44100 + (o + ob) * mx2 * n + 2 * wa, s0) + s.sp + 2 * (n2 + n + m);
        const double cls = double(ot + otb + o * ob + T(ov)) * double(n2) + double(nt) * double(ot + otb) +
                           double(ot) * double(ot) + double(v * o + vb * ob) * double(ot + otb) +
                           2.0 * double(s.nit) * double(v * o + vb * ob);
        dd = double(wa + wb) * 1e-6 + cls * 1e-6 / pd;
    } else {
        const int64_t zs = s.o - s.ob, adz = s.ob - s.c;
        const int64_t w = W(ot, v), w2 = std::max(w, T(adz * zs));
        r = std::max(n * mx2 * o + w2 + std::max({ot * mx2, w, n2}) + 44100 + mx4, s0) + (n2 + n + m + s.sp);
        dd = double(w) * 1e-6 + double(nt + v * o + n2 + ot) * double(ot) * 1e-6 / pd;
    }
    if (s.grad) {
        // Both spins' occupied orbitals form one list in the UMP2 gradient's later stages.
        const int64_t og = kind == 3 ? o + s.ob : o, cg = kind == 3 ? s.c + s.cb : s.c, ag = og - cg;
        const int64_t vg = kind == 3 ? std::max(v, vb) : v, pairs = T(og) - T(cg);
        // Three-virtual pass: one quartet, the AO matrices of a shell pair's component pairs, their
        // two half-transformed slices, the pair's amplitudes and fetch buffer, the density and
        // Lagrangian pieces.
        const int64_t tv = mx4 + 16 + mx2 * n2 + 2 * mx2 * n * og + mx2 * ag * ag + 2 * mx2 * pairs + n * og +
                           n2 + n * vg + n * og;
        // Two-particle stage: the amplitudes carried back over every AO at once (when they take at
        // most 32 million words) beside one shell pair's work space.
        const int64_t wfull = mx2 * n2, whole = ag > 0 && wfull <= 32000000 ? wfull + ag * n : 0;
        const int64_t tp = whole + mx2 * ag * ag + mx2 * mx * n + 2 * mx2 * pairs + mx4 + 2 * nt;
        r = std::max(r, std::max(tv, tp) + (n2 + n + m + s.sp));
    }
    d = int64_t(dd + 0.5);
    if (d < 1) d = 1;
}

void pxj_amplitudes(const double* k, int v, const double* ev, double ei, double ej, double* t, double* tt) {
    for (int b = 0; b < v; ++b)
        for (int a = 0; a < v; ++a) {
            const double d = ei + ej - ev[a] - ev[b];
            const double x = k[a + size_t(v) * b], y = k[b + size_t(v) * a];
            t[a + size_t(v) * b] = x / d;
            tt[a + size_t(v) * b] = (2 * x - y) / d;
        }
}

// ------------------------------------------------------------------ dense LU of the small system
void lu(double* a, int lda, int n, int32_t* piv) {
    auto A = [&](int i, int j) -> double& { return a[(i - 1) + size_t(lda) * (j - 1)]; };
    for (int j = 1; j <= n; ++j) {
        // Column update with the (sign-reversed) upper factor.
        for (int i = j; i <= n; ++i) {
            double s = 0;
            for (int k = 1; k < j; ++k) s += A(i, k) * A(k, j);
            A(i, j) += s;
        }
        int l = j;
        double big = std::fabs(A(j, j));
        for (int i = j + 1; i <= n; ++i)
            if (std::fabs(A(i, j)) > big) big = std::fabs(A(i, j)), l = i;
        piv[j - 1] = l;
        if (big == 0.0) {
            lwrite(IOFILE.iw, "LU: SINGULAR MATRIX!!");
            abrt();
        }
        if (l != j)
            for (int k = 1; k <= n; ++k) std::swap(A(j, k), A(l, k));
        A(j, j) = 1.0 / A(j, j);
        for (int k = j + 1; k <= n; ++k) {
            double s = 0;
            for (int m = 1; m < j; ++m) s += A(j, m) * A(m, k);
            A(j, k) = -A(j, j) * (A(j, k) + s);
        }
    }
}

void lus(const double* a, int lda, int n, const int32_t* piv, double* x, const double* b) {
    auto A = [&](int i, int j) { return a[(i - 1) + size_t(lda) * (j - 1)]; };
    for (int i = 0; i < n; ++i) x[i] = b[i];
    for (int j = 1; j <= n; ++j) std::swap(x[j - 1], x[piv[j - 1] - 1]);
    for (int j = 1; j <= n; ++j) {
        const double t = A(j, j) * x[j - 1];
        if (t != 0)
            for (int i = j + 1; i <= n; ++i) x[i - 1] -= A(i, j) * t;
        x[j - 1] = t;
    }
    for (int j = n; j >= 1; --j)
        if (x[j - 1] != 0)
            for (int i = 1; i < j; ++i) x[i - 1] += A(i, j) * x[j - 1];
}

}  // namespace korvid
