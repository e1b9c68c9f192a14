// Small open-shell fixtures: a random overlap metric with its orthonormalising matrix, orbitals
// orthonormal in that metric, random Fock matrices, and a fresh dictionary file.
#pragma once
#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid::uhftest {

using Mat = std::vector<double>;  // column-major square n x n

inline Mat pack(const Mat& sq, int n) {
    Mat p;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) p.push_back(sq[i + size_t(j) * n]);
    return p;
}
inline Mat unpack(const Mat& p, int n) {
    Mat sq(size_t(n) * n);
    size_t k = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++k) sq[i + size_t(j) * n] = sq[j + size_t(i) * n] = p[k];
    return sq;
}
// C = op(A) op(B), plain loops.
inline Mat mul(const Mat& a, const Mat& b, int n, bool ta = false, bool tb = false) {
    Mat c(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0;
            for (int k = 0; k < n; ++k)
                s += (ta ? a[k + size_t(i) * n] : a[i + size_t(k) * n]) * (tb ? b[j + size_t(k) * n] : b[k + size_t(j) * n]);
            c[i + size_t(j) * n] = s;
        }
    return c;
}
inline Mat random_sym(int n, unsigned seed, double diag = 0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Mat m(size_t(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) m[i + size_t(j) * n] = m[j + size_t(i) * n] = u(rng) * 0.3 + (i == j ? diag : 0);
    return m;
}
// Eigenvalues (ascending) and eigenvectors of a symmetric matrix through LAPACK.
inline Mat eigen(Mat a, int n, std::vector<double>& w) {
    w.assign(n, 0.0);
    int lwork = 64 * n, info = 0;
    std::vector<double> work(lwork);
    dsyev_("V", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
    return a;
}
// S^{-1/2}: columns orthonormal in the metric S.
inline Mat inverse_sqrt(const Mat& s, int n) {
    std::vector<double> w;
    const Mat v = eigen(s, n, w);
    Mat d(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i) d[i + size_t(i) * n] = 1 / std::sqrt(w[i]);
    return mul(mul(v, d, n), v, n, false, true);
}
// Orbitals C = Q U with U the eigenvectors of a random symmetric matrix (orthogonal).
inline Mat orbitals(const Mat& q, int n, unsigned seed) {
    std::vector<double> w;
    return mul(q, eigen(random_sym(n, seed), n, w), n);
}
// Density sum_{k<m} c_k c_k^T, square.
inline Mat density(const Mat& c, int n, int m) {
    Mat p(size_t(n) * n, 0.0);
    for (int k = 0; k < m; ++k)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) p[i + size_t(j) * n] += c[i + size_t(k) * n] * c[j + size_t(k) * n];
    return p;
}
inline double max_abs_diff(const Mat& a, const Mat& b) {
    double d = 0;
    for (size_t k = 0; k < a.size(); ++k) d = std::max(d, std::fabs(a[k] - b[k]));
    return d;
}

// A fresh dictionary file in a temporary directory, one molecule of n functions without
// symmetry blocking (the diagonaliser then takes all orbitals at once).
inline void fresh_run(int n) {
    // The dictionary of this run; the next fresh run removes it, as does the program's end.
    static std::optional<testing_util::ScratchDir> scratch;
    const std::string& dir = scratch.emplace("uhftest").path();
    setenv("DICTNRY", (dir + "/job.F10").c_str(), 1);
    ENDPAUSE = 0;
    PAR.maswrk = 1;
    openda(0);
    INFOA.num = n;
    INFOA.nqmt = n;
    CTLOPT.noso = 1;
    for (int i = 1; i <= n; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
}
inline void put(const Mat& v, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(v.size()), rec, 0); }
inline Mat get(size_t len, int rec) {
    Mat v(len);
    daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(len), rec, 0);
    return v;
}

}  // namespace korvid::uhftest
