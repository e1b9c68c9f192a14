// Test fixtures for the Fock builds: a two-electron tensor with the 8-fold permutational symmetry,
// written as AOINTS records through the file layer, and the independent J and K built from it by
// plain sums over the full index range.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid::scftest {

// Full tensor (ij|kl), 0-based, n^4 values; symmetric under i<->j, k<->l, (ij)<->(kl).
struct Eri {
    int n = 0;
    std::vector<double> g;
    double& at(int i, int j, int k, int l) { return g[((size_t(i) * n + j) * n + k) * n + l]; }
    double at(int i, int j, int k, int l) const { return g[((size_t(i) * n + j) * n + k) * n + l]; }
};

inline Eri random_eri(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Eri e;
    e.n = n;
    e.g.assign(size_t(n) * n * n * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j)
            for (int k = 0; k <= i; ++k)
                for (int l = 0; l <= k; ++l) {
                    if (i * (i + 1) / 2 + j < k * (k + 1) / 2 + l) continue;
                    const double v = u(rng);
                    for (auto [a, b] : {std::pair{i, j}, std::pair{j, i}})
                        for (auto [c, d] : {std::pair{k, l}, std::pair{l, k}}) {
                            e.at(a, b, c, d) = v;
                            e.at(c, d, a, b) = v;
                        }
                }
    return e;
}

// Random symmetric n x n matrix (column-major square) and its packed lower triangle.
inline std::vector<double> random_square_sym(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> m(size_t(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) m[i + size_t(j) * n] = m[j + size_t(i) * n] = u(rng);
    return m;
}
inline std::vector<double> pack(const std::vector<double>& sq, int n) {
    std::vector<double> p;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) p.push_back(sq[i + size_t(j) * n]);
    return p;
}

// J(D)_mn = sum_ls D_ls (mn|ls), K(D)_mn = sum_ls D_ls (ml|ns), packed.
inline std::vector<double> coulomb_of(const Eri& e, const std::vector<double>& d) {
    const int n = e.n;
    std::vector<double> sq(size_t(n) * n, 0.0);
    for (int m = 0; m < n; ++m)
        for (int v = 0; v < n; ++v)
            for (int l = 0; l < n; ++l)
                for (int s = 0; s < n; ++s) sq[m + size_t(v) * n] += d[l + size_t(s) * n] * e.at(m, v, l, s);
    return pack(sq, n);
}
inline std::vector<double> exchange_of(const Eri& e, const std::vector<double>& d) {
    const int n = e.n;
    std::vector<double> sq(size_t(n) * n, 0.0);
    for (int m = 0; m < n; ++m)
        for (int v = 0; v < n; ++v)
            for (int l = 0; l < n; ++l)
                for (int s = 0; s < n; ++s) sq[m + size_t(v) * n] += d[l + size_t(s) * n] * e.at(m, l, v, s);
    return pack(sq, n);
}

// One integral with its 1-based labels.
struct Quartet {
    int i, j, k, l;
    double v;
};

// Canonical quartets (i>=j, k>=l, ij>=kl) with the stored factors 1/2 for i=j, k=l, ij=kl;
// square = true: both (ij|kl) and (kl|ij) without the factors.
inline std::vector<Quartet> canonical_list(const Eri& e, bool square, double skip_below = 0) {
    std::vector<Quartet> q;
    const int n = e.n;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= i; ++k)
                for (int l = 1; l <= k; ++l) {
                    const int ij = i * (i - 1) / 2 + j, kl = k * (k - 1) / 2 + l;
                    if (kl > ij) continue;
                    double v = e.at(i - 1, j - 1, k - 1, l - 1);
                    if (std::fabs(v) < skip_below) continue;
                    if (square) {
                        q.push_back({i, j, k, l, v});
                        if (kl != ij) q.push_back({k, l, i, j, v});
                        continue;
                    }
                    if (i == j) v *= 0.5;
                    if (k == l) v *= 0.5;
                    if (ij == kl) v *= 0.5;
                    q.push_back({i, j, k, l, v});
                }
    return q;
}

// Labels of one integral in the file layout of `labsiz`.
inline void put_label(std::vector<int32_t>& ix, int labsiz, int64_t m, int a, int b, int c, int d) {
    if (labsiz == 1) {
        ix[m] = int32_t((uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | uint32_t(d));
    } else {
        ix[2 * m] = int32_t((uint32_t(a) << 16) | uint32_t(b));
        ix[2 * m + 1] = int32_t((uint32_t(c) << 16) | uint32_t(d));
    }
}

// Writes the list as records of nintmx integrals on `unit` (opened and rewound here): positive
// counts, the last one negative; an empty list gives one record of count 0.
inline void write_records(int unit, const std::vector<Quartet>& q, int64_t nintmx, int labsiz) {
    FILELINKS.labsiz = labsiz;
    if (OPNNFT.iopen[unit]) seqclo(unit, "KEEP");
    seqopn(unit, unit == 8 ? "AOINTS" : "WORK21", "UNKNOWN", false, "UNFORMATTED");
    seqrew(unit);
    std::vector<double> buf(nintmx);
    std::vector<int32_t> ix(size_t(2 * nintmx));
    size_t pos = 0;
    do {
        int32_t cnt = 0;
        while (cnt < nintmx && pos < q.size()) {
            buf[cnt] = q[pos].v;
            put_label(ix, labsiz, cnt, q[pos].i, q[pos].j, q[pos].k, q[pos].l);
            ++cnt;
            ++pos;
        }
        const int32_t sign = pos >= q.size() ? -1 : 1;
        pwrit(unit, buf.data(), ix.data(), sign * cnt, nintmx);
    } while (pos < q.size());
    seqrew(unit);
}

// Binds the generic names of the integral files to files in the test program's temporary
// directory, which lasts as long as the program.
inline void bind_integral_files() {
    static const testing_util::ScratchDir dir("scf");
    setenv("AOINTS", (dir / "aoints").c_str(), 1);
    setenv("WORK21", (dir / "lrints").c_str(), 1);
}

// Sets the molecule size the builds read and fills the triangular offsets.
inline void set_basis_size(int n) {
    INFOA.num = n;
    for (int i = 1; i <= n; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
}

inline double max_diff(const std::vector<double>& a, const std::vector<double>& b) {
    double w = 0;
    for (size_t k = 0; k < a.size(); ++k) w = std::max(w, std::fabs(a[k] - b[k]));
    return w;
}

}  // namespace korvid::scftest
