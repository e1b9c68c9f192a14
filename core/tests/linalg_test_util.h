// Helpers shared by the numerical-library tests: reproducible random matrices, packed storage,
// LAPACK references, and capture of what a routine writes on a unit.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/format.h"

namespace korvid::testing_util {

inline std::vector<double> random_matrix(int rows, int cols, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> a(size_t(rows) * cols);
    for (double& x : a) x = dist(gen);
    return a;
}

// Random symmetric n x n, square column-major.
inline std::vector<double> random_symmetric(int n, unsigned seed) {
    auto a = random_matrix(n, n, seed);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) a[size_t(j) * n + i] = a[size_t(i) * n + j];
    return a;
}

// The largest |a[k] - b[k]| over a (b at least as long).
inline double max_diff(const std::vector<double>& a, const std::vector<double>& b) {
    double w = 0;
    for (size_t k = 0; k < a.size(); ++k) w = std::max(w, std::fabs(a[k] - b[k]));
    return w;
}

inline std::vector<double> pack(const std::vector<double>& sq, int n) {
    std::vector<double> p;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) p.push_back(sq[size_t(j) * n + i]);
    return p;
}

// Eigenvalues from LAPACK dsyev (ascending).
inline std::vector<double> lapack_eigenvalues(std::vector<double> sq, int n) {
    std::vector<double> w(n);
    int lwork = -1, info = 0;
    double q;
    dsyev_("N", "L", &n, sq.data(), &n, w.data(), &q, &lwork, &info);
    lwork = int(q);
    std::vector<double> work(lwork);
    dsyev_("N", "L", &n, sq.data(), &n, w.data(), work.data(), &lwork, &info);
    return w;
}

// Plain triple-loop product C = A B (A r x k, B k x c), independent of the BLAS.
inline std::vector<double> naive_product(const std::vector<double>& a, const std::vector<double>& b, int r, int k,
                                         int c) {
    std::vector<double> out(size_t(r) * c, 0.0);
    for (int j = 0; j < c; ++j)
        for (int l = 0; l < k; ++l)
            for (int i = 0; i < r; ++i) out[size_t(j) * r + i] += a[size_t(l) * r + i] * b[size_t(j) * k + l];
    return out;
}

// Everything written on a unit while fn runs.
template <class F>
std::string capture_unit(int unit, F fn) {
    std::FILE* old = unit_stream(unit);
    std::FILE* tmp = std::tmpfile();
    set_unit_stream(unit, tmp);
    fn();
    std::fflush(tmp);
    set_unit_stream(unit, old);
    std::rewind(tmp);
    std::string s;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, tmp)) > 0) s.append(buf, got);
    std::fclose(tmp);
    return s;
}

inline std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    size_t p = 0;
    while (p < s.size()) {
        size_t e = s.find('\n', p);
        if (e == std::string::npos) e = s.size();
        out.push_back(s.substr(p, e - p));
        p = e + 1;
    }
    return out;
}

}  // namespace korvid::testing_util
