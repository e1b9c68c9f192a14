// The stored expansions are least-squares fits: for its own exponents, each contraction is the
// projection of the Slater function onto its Gaussians, so S c is parallel to the overlaps s of
// the Gaussians with the Slater function. The overlaps are integrated numerically here.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "basis/tests/harness.h"

namespace korvid::basis_test {
namespace {

// Radial overlap of r^(n-1) e^(-r) with r^l e^(-a r^2), both normalised, by Simpson's rule in
// r = x^2 (which resolves tight Gaussians near the origin).
double sto_overlap(int n, int l, double a) {
    // The optimality check moves one exponent at a time: the quadratures of the others are kept.
    static std::map<std::tuple<int, int, double>, double> done;
    const auto key = std::make_tuple(n, l, a);
    if (const auto it = done.find(key); it != done.end()) return it->second;
    const int m = 40000;
    const double xmax = 9.0, h = xmax / m;
    double sum = 0;
    for (int i = 0; i <= m; ++i) {
        const double x = i * h, r = x * x;
        const double f = std::pow(r, n - 1 + l + 2) * std::exp(-r - a * r * r) * 2 * x;
        sum += f * (i == 0 || i == m ? 1 : (i % 2 ? 4 : 2));
    }
    sum *= h / 3;
    const double ns = std::tgamma(2 * n + 1) / std::pow(2.0, 2 * n + 1);
    const double ng = std::tgamma(l + 1.5) / (2 * std::pow(2 * a, l + 1.5));
    return done[key] = sum / std::sqrt(ns * ng);
}

TEST(StoExpansions, ContractionsAreLeastSquaresProjections) {
    using Fn = void (*)(double*, double*, double*, double*, int32_t);
    struct Row {
        const char* name;
        Fn fn;
        int n;        // principal quantum number
        int nmin;
    };
    const Row rows[] = {
        {"s1s", [](double* e, double* s, double*, double*, int32_t k) { s1s(e, s, k); }, 1, 2},
        {"s2s", [](double* e, double* s, double*, double*, int32_t k) { s2s(e, s, k); }, 2, 2},
        {"s2p", [](double* e, double*, double* p, double*, int32_t k) { s2p(e, p, k); }, 2, 2},
        {"s2sp", [](double* e, double* s, double* p, double*, int32_t k) { s2sp(e, s, p, k); }, 2, 2},
        {"s3s", [](double* e, double* s, double*, double*, int32_t k) { s3s(e, s, k); }, 3, 2},
        {"s3p", [](double* e, double*, double* p, double*, int32_t k) { s3p(e, p, k); }, 3, 2},
        {"s3d", [](double* e, double*, double*, double* d, int32_t k) { s3d(e, d, k); }, 3, 2},
        {"s3sp", [](double* e, double* s, double* p, double*, int32_t k) { s3sp(e, s, p, k); }, 3, 2},
        {"s4s", [](double* e, double* s, double*, double*, int32_t k) { s4s(e, s, k); }, 4, 2},
        {"s4p", [](double* e, double*, double* p, double*, int32_t k) { s4p(e, p, k); }, 4, 2},
        {"s4d", [](double* e, double*, double*, double* d, int32_t k) { s4d(e, d, k); }, 4, 2},
        {"s4sp", [](double* e, double* s, double* p, double*, int32_t k) { s4sp(e, s, p, k); }, 4, 2},
        {"s5s", [](double* e, double* s, double*, double*, int32_t k) { s5s(e, s, k); }, 5, 2},
        {"s5p", [](double* e, double*, double* p, double*, int32_t k) { s5p(e, p, k); }, 5, 2},
        {"s5d", [](double* e, double*, double*, double* d, int32_t k) { s5d(e, d, k); }, 5, 2},
        {"s5sp", [](double* e, double* s, double* p, double*, int32_t k) { s5sp(e, s, p, k); }, 5, 2},
    };
    for (const Row& r : rows) {
        for (int k = r.nmin; k <= 6; ++k) {
            double ex[6] = {}, c[3][6] = {};
            r.fn(ex, c[0], c[1], c[2], k);
            for (int l = 0; l < 3; ++l) {
                if (c[l][0] == 0 && c[l][k - 1] == 0) continue;
                std::vector<double> s(k), sc(k, 0.0);
                for (int i = 0; i < k; ++i) {
                    s[i] = sto_overlap(r.n, l, ex[i]);
                    for (int j = 0; j < k; ++j)
                        sc[i] += std::pow(2 * std::sqrt(ex[i] * ex[j]) / (ex[i] + ex[j]), 1.5 + l) * c[l][j];
                }
                // S c = s / |c_ls|: one ratio for every Gaussian
                for (int i = 1; i < k; ++i)
                    EXPECT_NEAR(sc[i] / s[i], sc[0] / s[0], 1e-6) << r.name << " N=" << k << " l=" << l << " i=" << i;
                // and the fit is close: overlap with the Slater function near 1
                double ov = 0;
                for (int i = 0; i < k; ++i) ov += c[l][i] * s[i];
                EXPECT_GT(ov, 0.99) << r.name << " N=" << k << " l=" << l;
            }
        }
    }
}

// Overlap of the best contraction of Gaussians `ex` with the Slater function: sqrt(s' S^-1 s).
double best_overlap(int n, int l, std::vector<double> ex) {
    const int k = int(ex.size());
    std::vector<double> s(k), a(k * k);
    for (int i = 0; i < k; ++i) {
        s[i] = sto_overlap(n, l, ex[i]);
        for (int j = 0; j < k; ++j) a[i * k + j] = std::pow(2 * std::sqrt(ex[i] * ex[j]) / (ex[i] + ex[j]), 1.5 + l);
    }
    std::vector<double> x = s;  // solve S x = s by elimination with partial pivoting
    for (int c = 0; c < k; ++c) {
        int p = c;
        for (int r = c + 1; r < k; ++r)
            if (std::fabs(a[r * k + c]) > std::fabs(a[p * k + c])) p = r;
        for (int j = 0; j < k; ++j) std::swap(a[c * k + j], a[p * k + j]);
        std::swap(x[c], x[p]);
        for (int r = c + 1; r < k; ++r) {
            const double f = a[r * k + c] / a[c * k + c];
            for (int j = c; j < k; ++j) a[r * k + j] -= f * a[c * k + j];
            x[r] -= f * x[c];
        }
    }
    for (int c = k - 1; c >= 0; --c) {
        for (int j = c + 1; j < k; ++j) x[c] -= a[c * k + j] * x[j];
        x[c] /= a[c * k + c];
    }
    double q = 0;
    for (int i = 0; i < k; ++i) q += s[i] * x[i];
    return std::sqrt(q);
}

// The single-function expansions sit at a maximum of that overlap: moving any one exponent by
// 0.1% in either direction makes the fit worse.
TEST(StoExpansions, ExponentsAreOptimal) {
    using Fn = void (*)(double*, double*, int32_t);
    struct Row {
        const char* name;
        Fn fn;
        int n, l;
    };
    const Row rows[] = {{"s1s", s1s, 1, 0}, {"s2s", s2s, 2, 0}, {"s2p", s2p, 2, 1}, {"s3s", s3s, 3, 0},
                        {"s3p", s3p, 3, 1}, {"s3d", s3d, 3, 2}, {"s4s", s4s, 4, 0}, {"s4p", s4p, 4, 1},
                        {"s4d", s4d, 4, 2}, {"s5s", s5s, 5, 0}, {"s5p", s5p, 5, 1}, {"s5d", s5d, 5, 2}};
    for (const Row& r : rows) {
        for (int k = 1; k <= 6; ++k) {
            double ex[6], c[6];
            r.fn(ex, c, k);
            const std::vector<double> e(ex, ex + k);
            const double best = best_overlap(r.n, r.l, e);
            for (int i = 0; i < k; ++i)
                for (double step : {1.001, 0.999}) {
                    std::vector<double> moved = e;
                    moved[i] *= step;
                    EXPECT_LE(best_overlap(r.n, r.l, moved), best + 1e-13) << r.name << " N=" << k << " i=" << i;
                }
        }
    }
}

}  // namespace
}  // namespace korvid::basis_test
