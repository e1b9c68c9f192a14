// The matrix routines of the TDHF code: restricted traces of triple products, the trace of a
// product, the change of basis, the commutator sums and the transposing copy, and the trace
// combinations of the non-iterative first hyperpolarisability.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/blas.h"
#include "core/matrix.h"
#include "response/tdhf_internal.h"

namespace korvid {

namespace {

// 2 sum_{j<nr, m<ni} T(j,m) C(m,j) (cross) or T(j,m) C(j,m) (straight), T nr x ni.
double close_trace(const std::vector<double>& t, const double* c, int nr, int ni, int l, bool cross) {
    double s = 0.0;
    for (int m = 0; m < ni; ++m) {
        const double* tm = t.data() + int64_t(m) * nr;
        if (cross)
            for (int j = 0; j < nr; ++j) s += tm[j] * c[int64_t(j) * l + m];
        else
            for (int j = 0; j < nr; ++j) s += tm[j] * c[int64_t(m) * l + j];
    }
    return 2.0 * s;
}

// The products are made only when every bound is positive; otherwise the sum is empty.
double triple(char ta, char tb, const double* a, const double* b, const double* c, int nr, int ni, int l, bool cross) {
    if (nr <= 0 || ni <= 0) return 0.0;
    std::vector<double> t(size_t(nr) * ni);
    dgemm(ta, tb, nr, ni, ni, a, l, b, l, t.data(), nr);
    return close_trace(t, c, nr, ni, l, cross);
}

}  // namespace

double trsub(const double* a, const double* b, const double* c, int nr, int ni, int l) {
    return triple('N', 'N', a, b, c, nr, ni, l, true);
}

double trudgu(const double* a, const double* b, const double* c, int nr, int ni, int l) {
    return triple('T', 'N', a, b, c, nr, ni, l, true);
}

double trugud(const double* a, const double* b, const double* c, int nr, int ni, int l) {
    return triple('N', 'N', a, b, c, nr, ni, l, false);
}

double trugdu(const double* a, const double* b, const double* c, int nr, int ni, int l) {
    return triple('N', 'T', a, b, c, nr, ni, l, true);
}

double aval(const double* a, const double* b, int n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k) s += a[int64_t(k) * n + i] * b[int64_t(i) * n + k];
    return -s;
}

void transff(const double* a, double* b, const double* c, double* w, int n) {
    dgemm('N', 'N', n, n, n, a, n, c, n, w, n);
    dgemm('T', 'N', n, n, n, c, n, w, n, b, n);
}

void tf(const double* a, const double* b, const double* c, const double* d, double* r, int n) {
    const double one = 1.0, minus = -1.0, zero = 0.0;
    const char no = 'N';
    dgemm_(&no, &no, &n, &n, &n, &one, b, &n, c, &n, &zero, r, &n);
    dgemm_(&no, &no, &n, &n, &n, &minus, c, &n, b, &n, &one, r, &n);
    dgemm_(&no, &no, &n, &n, &n, &one, d, &n, a, &n, &one, r, &n);
    dgemm_(&no, &no, &n, &n, &n, &minus, a, &n, d, &n, &one, r, &n);
}

void trspou(double* p, const double* q, int n, int mode, double s) {
    const int64_t nn = int64_t(n) * n;
    if (mode == 2 || mode == 3) {
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < n; ++i) p[int64_t(i) * n + k] = s * q[int64_t(k) * n + i];
    } else {
        std::copy(q, q + nn, p);
    }
}

// Each difference: the trace with the bounds (n, o) less the trace with (o, n), or the reverse.
double betal1(const double* a1, const double* a2, const double* a3, const double* a4, const double* a5,
              const double* a6, int o, int n) {
    double r = 0.0;
    r += trugud(a1, a4, a5, n, o, n) - trugud(a1, a4, a5, o, n, n);
    r += trudgu(a5, a4, a1, n, o, n) - trudgu(a5, a4, a1, o, n, n);
    r += trugdu(a3, a6, a1, o, n, n) - trugdu(a3, a6, a1, n, o, n);
    r += trugdu(a1, a6, a3, o, n, n) - trugdu(a1, a6, a3, n, o, n);
    r += trudgu(a5, a2, a3, n, o, n) - trudgu(a5, a2, a3, o, n, n);
    r += trugud(a3, a2, a5, n, o, n) - trugud(a3, a2, a5, o, n, n);
    return r;
}

double betall(const double* a1, const double* a2, const double* a3, const double* a4, const double* a5,
              const double* a6, int o, int n) {
    double r = 0.0;
    r += trudgu(a1, a4, a5, n, o, n) - trudgu(a1, a4, a5, o, n, n);
    r += trugud(a5, a4, a1, n, o, n) - trugud(a5, a4, a1, o, n, n);
    r += trugud(a3, a6, a1, n, o, n) - trugud(a3, a6, a1, o, n, n);
    r += trudgu(a1, a6, a3, n, o, n) - trudgu(a1, a6, a3, o, n, n);
    r += trugdu(a5, a2, a3, o, n, n) - trugdu(a5, a2, a3, n, o, n);
    r += trugdu(a3, a2, a5, o, n, n) - trugdu(a3, a2, a5, n, o, n);
    return r;
}

double betcom(const double* a1, const double* a2, const double* a3, const double* a4, int o, int n) {
    double r = 0.0;
    r += trudgu(a3, a2, a1, n, o, n) - trudgu(a3, a2, a1, o, n, n);
    r += trugud(a1, a2, a3, n, o, n) - trugud(a1, a2, a3, o, n, n);
    r += trugdu(a1, a4, a1, o, n, n) - trugdu(a1, a4, a1, n, o, n);
    return 2.0 * r;
}

}  // namespace korvid
