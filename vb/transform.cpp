#include "vb/transform.h"

#include <cmath>

#include "core/format.h"
#include "vb/kernels.h"
#include "vb/package.h"

namespace korvid {

void decodeij(int64_t ij, int& i, int& j) {
    const int64_t b = int64_t(std::sqrt(2.0 * double(ij) + 1.00000001));
    const int64_t r = ij - b * (b - 1) / 2;
    if (r > b) {
        i = int(b + 1);
        j = int(r - b);
    } else {
        i = int(b);
        j = int(r);
    }
}

void matran(int n, int m, const double* c, const double* a, double* b) {
    std::vector<double> w(size_t(n) * m);
    matsym(n, m, a, c, w.data());  // W = A C
    for (int p = 1; p <= m; ++p)
        for (int q = 1; q <= p; ++q) {
            double x = 0;
            for (int k = 0; k < n; ++k) x += c[k + size_t(p - 1) * n] * w[k + size_t(q - 1) * n];
            b[ij00(p, q)] = x;
        }
}

void matran2(int n, int m, const double* c, const double* a, double* b, int mode) {
    std::vector<double> w(size_t(n) * m);
    matsym2(n, m, a, c, w.data());  // W = A C^T, n x m
    for (int p = 1; p <= m; ++p)
        for (int q = 1; q <= p; ++q) {
            double x = 0;
            for (int k = 0; k < n; ++k) x += c[(p - 1) + size_t(k) * m] * w[k + size_t(q - 1) * n];
            double& y = b[ij00(p, q)];
            y = mode == 0 ? x : (mode > 0 ? y + x : y - x);
        }
}

void matran1(int n, int m, const double* c, const double* a, double* b) { matran2(n, m, c, a, b, 0); }

std::vector<std::pair<int64_t, double>> trann2e(int n, int m, const std::vector<double>& g, const std::vector<double>& c) {
    const int64_t nap = int64_t(n) * (n + 1) / 2;
    if (nap > 100000 || m > n + 20) abort0("TRAN2E0001");
    auto C = [&](int a, int p) { return c[(a - 1) + size_t(p - 1) * n]; };
    std::vector<double> w(nap + 1), d(n + 1), t2(size_t(nap + 1) * (m + 1)), t1(size_t(n) * n);
    std::vector<std::pair<int64_t, double>> out;
    for (int jj = 1; jj <= m; ++jj) {
        for (int64_t kl = 1; kl <= nap; ++kl) {
            for (int64_t x = 1; x <= nap; ++x) w[x] = g[ij00(kl, x)];
            for (int a = 1; a <= n; ++a) {
                double s = 0;
                for (int b = 1; b <= n; ++b) s += w[ij00(a, b)] * C(b, jj);
                d[a] = s;
            }
            for (int ii = jj; ii <= m; ++ii) {
                double s = 0;
                for (int a = 1; a <= n; ++a) s += C(a, ii) * d[a];
                t2[size_t(kl) * (m + 1) + ii] = s;
            }
        }
        for (int ii = jj; ii <= m; ++ii) {
            for (int a = 1; a <= n; ++a)
                for (int b = 1; b <= n; ++b) t1[(a - 1) + size_t(b - 1) * n] = t2[size_t(ij00(a, b)) * (m + 1) + ii];
            for (int l = 1; l <= m; ++l) {
                for (int a = 1; a <= n; ++a) {
                    double s = 0;
                    for (int b = 1; b <= n; ++b) s += t1[(b - 1) + size_t(a - 1) * n] * C(b, l);
                    d[a] = s;
                }
                const int h0 = l < jj ? ii + 1 : std::max(ii, l);
                for (int h = h0; h <= m; ++h) {
                    double s = 0;
                    for (int a = 1; a <= n; ++a) s += C(a, h) * d[a];
                    out.push_back({ij00(ij00(h, l), ij00(ii, jj)), s});
                }
            }
        }
    }
    return out;
}

}  // namespace korvid
