// The stored expansions are least-squares fits: for its own exponents, each contraction is the
// projection of the Slater function onto its Gaussians, so S c is parallel to the overlaps s of
// the Gaussians with the Slater function. The overlaps are integrated numerically here.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "basis/tests/harness.h"

namespace korvid::basis_test {
namespace {

// Radial overlap of r^(n-1) e^(-r) with r^l e^(-a r^2), both normalised, by Simpson's rule in
// r = x^2 (which resolves tight Gaussians near the origin).
double sto_overlap(int n, int l, double a) {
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
    return sum / std::sqrt(ns * ng);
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

}  // namespace
}  // namespace korvid::basis_test
