// The independent orthonormal subset of displacement vectors: which columns survive, where the
// rejected ones go, and that both returned sets are orthonormal and span the kept inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "derivatives/unlindep.h"

namespace korvid {
namespace {

struct Case {
    const char* name;
    int n, m;
    std::vector<double> v;  // column-major
    double thr;
    int nout;
    std::vector<int> kept;  // input column numbers found in the first nout columns, in order
};

class Unlindep : public ::testing::TestWithParam<Case> {};

TEST_P(Unlindep, KeepsTheIndependentColumnsOrthonormal) {
    const Case& c = GetParam();
    std::vector<double> v = c.v, w(c.v.size(), -7.0), work(c.n);
    int nout = -1;
    unlindep(c.n, c.m, v.data(), c.n, w.data(), c.n, work.data(), c.thr, nout);
    ASSERT_EQ(nout, c.nout) << c.name;
    // Every input column is still in v, kept ones first in their order, rejected ones after.
    std::vector<int> where(c.m, -1);
    for (int j = 0; j < c.m; ++j)
        for (int i = 0; i < c.m && where[j] < 0; ++i) {
            bool same = true;
            for (int q = 0; q < c.n; ++q) same = same && c.v[size_t(i) * c.n + q] == v[size_t(j) * c.n + q];
            if (same && j >= nout) where[j] = i;
        }
    for (int j = nout; j < c.m; ++j) EXPECT_GE(where[j], 0) << c.name << " rejected column " << j;
    for (double* set : {v.data(), w.data()})
        for (int a = 0; a < nout; ++a)
            for (int b = 0; b <= a; ++b) {
                double s = 0;
                for (int q = 0; q < c.n; ++q) s += set[size_t(a) * c.n + q] * set[size_t(b) * c.n + q];
                EXPECT_NEAR(s, a == b ? 1.0 : 0.0, 1e-12) << c.name;
            }
    // Each kept input column lies in the span of the first nout columns of v.
    for (int k : c.kept) {
        const double* x = &c.v[size_t(k) * c.n];
        std::vector<double> r(x, x + c.n);
        for (int a = 0; a < nout; ++a) {
            double p = 0;
            for (int q = 0; q < c.n; ++q) p += x[q] * v[size_t(a) * c.n + q];
            for (int q = 0; q < c.n; ++q) r[q] -= p * v[size_t(a) * c.n + q];
        }
        double rr = 0;
        for (double y : r) rr += y * y;
        EXPECT_LT(std::sqrt(rr), 1e-12) << c.name << " column " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, Unlindep,
    ::testing::Values(
        Case{"two equal vectors keep one", 3, 2, {1, 2, 2, 1, 2, 2}, 1e-4, 1, {0}},
        Case{"threshold above every norm keeps none", 3, 2, {0.1, 0, 0, 0, 0.2, 0}, 1.0, 0, {}},
        Case{"a dependent middle column goes to the end", 3, 3, {1, 0, 0, 2, 0, 0, 1, 1, 0}, 1e-4, 2, {0, 2}},
        Case{"independent columns are all kept", 3, 3, {1, 1, 0, 0, 1, 1, 1, 0, 1}, 1e-4, 3, {0, 1, 2}},
        Case{"a short remainder is rejected", 2, 2, {1, 0, 1, 1e-6}, 1e-4, 1, {0}}));

}  // namespace
}  // namespace korvid
