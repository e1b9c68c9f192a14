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

#include "core/daf.h"

namespace korvid {

std::vector<double> vb_total_density(int n, const std::vector<GroupDensity>& groups) {
    std::vector<double> d(size_t(n) * (n + 1) / 2 + 1, 0.0);
    for (const auto& g : groups) {
        if (g.m == 0) continue;
        // C_g P_g C_g^T added into D: matran2 from the m orbitals to the n functions.
        matran2(g.m, n, g.c.data(), g.p.data(), d.data(), 1);
    }
    return d;
}

void vb_spin_split(const std::vector<double>& d, const std::vector<double>& s, std::vector<double>& alpha,
                   std::vector<double>& beta) {
    alpha.assign(d.size(), 0.0);
    beta.assign(d.size(), 0.0);
    for (size_t k = 0; k < d.size(); ++k) {
        alpha[k] = 0.5 * (d[k] + s[k]);
        beta[k] = 0.5 * (d[k] - s[k]);
    }
}

void vbdens(int n, const std::vector<GroupDensity>& groups, int multiplicity) {
    const int64_t t = int64_t(n) * (n + 1) / 2;
    if (t > 50000) abort0("VBPROP01");
    std::vector<double> d = vb_total_density(n, groups);
    if (multiplicity <= 1) {
        std::vector<double> zero(t, 0.0);
        dawrit(IOFILE.idaf, IOFILE.dir(), d.data() + 1, t, 16, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), zero.data(), t, 20, 0);
        return;
    }
    std::vector<double> s(t + 1, 0.0), a, b;
    daread(IOFILE.idaf, IOFILE.dir(), s.data() + 1, t, 20, 0);
    vb_spin_split(d, s, a, b);
    dawrit(IOFILE.idaf, IOFILE.dir(), a.data() + 1, t, 16, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), b.data() + 1, t, 20, 0);
}

}  // namespace korvid
