// MAP files against a direct evaluation: the structure overlap and Hamiltonian matrices of
// random structures on random non-orthogonal orbitals, from the MAP expansion through the term
// trees, and from each structure written out as Slater determinants with the non-orthogonal
// Slater rules.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <unistd.h>
#include <vector>

#include "vb/mapfile.h"
#include "vb/package.h"
#include "vb/symgroup.h"

namespace korvid {
namespace {

// Compares vbmatr with a brute-force evaluation on small random systems. random_model makes the
// integrals, expand writes a structure as determinants, and det_pair gives overlap and Hamiltonian
// for two of them through det and minor_det; their weighted sums must equal the matrix elements
// and energy from vbmatr. The directly computed overlaps are then reused to check the leaves that
// expand_tree reaches, level by level. Integrals are packed triangles counted from 1 and addressed
// through pidx, which takes its two indices in either order.
int pidx(int a, int b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; }

// Gaussian elimination with partial pivoting; the matrix is taken by value because elimination
// overwrites it.
double det(std::vector<double> a, int n) {
    double d = 1.0;
    for (int k = 0; k < n; ++k) {
        int piv = k;
        for (int i = k + 1; i < n; ++i)
            if (std::abs(a[i * n + k]) > std::abs(a[piv * n + k])) piv = i;
        // The largest remaining entry being zero means the whole rest of the column is zero, so
        // the determinant vanishes; going on would divide by zero.
        if (a[piv * n + k] == 0.0) return 0.0;
        if (piv != k) {
            // Exchanging two rows changes the sign of the determinant.
            for (int j = 0; j < n; ++j) std::swap(a[k * n + j], a[piv * n + j]);
            d = -d;
        }
        d *= a[k * n + k];
        for (int i = k + 1; i < n; ++i) {
            const double f = a[i * n + k] / a[k * n + k];
            for (int j = k; j < n; ++j) a[i * n + j] -= f * a[k * n + j];
        }
    }
    return d;
}

// The matrix with rows `skip_r` and columns `skip_c` removed.
double minor_det(const std::vector<double>& m, int n, const std::vector<int>& skip_r, const std::vector<int>& skip_c) {
    const int k = n - int(skip_r.size());
    // The empty minor counts as 1. Two electrons need it: removing both rows and both columns
    // leaves nothing, and the two-electron term must still count.
    if (k == 0) return 1.0;
    std::vector<double> a;
    a.reserve(size_t(k) * k);
    for (int i = 0; i < n; ++i) {
        if (std::find(skip_r.begin(), skip_r.end(), i) != skip_r.end()) continue;
        for (int j = 0; j < n; ++j)
            if (std::find(skip_c.begin(), skip_c.end(), j) == skip_c.end()) a.push_back(m[i * n + j]);
    }
    return det(a, k);
}

struct Model {
    int ngrp;
    // Element 0 is unused. For example, pair (3,2) is at 3*2/2 + 2 = 5; eri packs two such pair
    // indices once more, which builds in the full permutation symmetry of the integrals.
    std::vector<double> s, h, eri;  // packed, 1-based
};

Model random_model(int ngrp, std::mt19937& gen) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Model m{ngrp, {}, {}, {}};
    const int J = ngrp * (ngrp + 1) / 2;
    // Each orbital is a random vector with two more components than there are orbitals, so their
    // Gram matrix is a genuine, practically always nonsingular overlap matrix.
    std::vector<double> a(size_t(ngrp) * (ngrp + 2));
    for (auto& x : a) x = u(gen);
    m.s.assign(J + 1, 0.0);
    std::vector<double> full(size_t(ngrp) * ngrp);
    for (int i = 0; i < ngrp; ++i)
        for (int j = 0; j < ngrp; ++j) {
            double v = 0;
            for (int k = 0; k < ngrp + 2; ++k) v += a[i * (ngrp + 2) + k] * a[j * (ngrp + 2) + k];
            full[i * ngrp + j] = v;
        }
    // Dividing by the norms gives every orbital unit self-overlap while the off-diagonal elements
    // stay nonzero in general.
    for (int i = 1; i <= ngrp; ++i)
        for (int j = 1; j <= i; ++j)
            m.s[pidx(i, j)] = full[(i - 1) * ngrp + j - 1] /
                              std::sqrt(full[(i - 1) * ngrp + i - 1] * full[(j - 1) * ngrp + j - 1]);
    m.h.assign(J + 1, 0.0);
    for (int q = 1; q <= J; ++q) m.h[q] = u(gen);
    const int naux = 4;
    std::vector<double> b(size_t(naux) * (J + 1));
    for (auto& x : b) x = u(gen);
    m.eri.assign(J * (J + 1) / 2 + 1, 0.0);
    for (int p = 1; p <= J; ++p)
        for (int q = 1; q <= p; ++q) {
            double v = 0;
            // A sum of products over four auxiliary functions makes the integrals symmetric and
            // positive semidefinite in the two pairs. Element 0 of each row of b is drawn but not
            // used.
            for (int x = 0; x < naux; ++x) v += b[x * (J + 1) + p] * b[x * (J + 1) + q];
            m.eri[pidx(p, q)] = v;
        }
    return m;
}

// A weight with one orbital and one spin (0 or 1) per electron; equal positions in the two lists
// belong together.
struct Det {
    double c;
    std::vector<int> orb, spin;
};

// The first nel - twos entries of the list are singlet pairs, the rest unpaired with spin 0. Each
// pair is (01 - 10)/sqrt(2) in its spins, giving 2^np determinants. With nel 4 and twos 2 these
// are spins 0,1,0,0 with weight 0.7071 and 1,0,0,0 with -0.7071.
std::vector<Det> expand(const int32_t* list, int nel, int twos) {
    const int np = (nel - twos) / 2;
    std::vector<Det> out;
    for (int mask = 0; mask < (1 << np); ++mask) {
        Det d{std::pow(2.0, -0.5 * np), std::vector<int>(list, list + nel), std::vector<int>(nel, 0)};
        for (int k = 0; k < np; ++k) {
            const bool flip = mask >> k & 1;
            d.spin[2 * k] = flip ? 1 : 0;
            d.spin[2 * k + 1] = flip ? 0 : 1;
            if (flip) d.c = -d.c;
        }
        out.push_back(d);
    }
    return out;
}

// Overlap and Hamiltonian between two determinants by the non-orthogonal Slater rules.
void det_pair(const Model& m, const Det& a, const Det& b, int n, double& ov, double& ham) {
    std::vector<double> M(size_t(n) * n);
    // Spin-orbitals of different spin are orthogonal, whatever their orbitals.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) M[r * n + c] = a.spin[r] == b.spin[c] ? m.s[pidx(a.orb[r], b.orb[c])] : 0.0;
    ov = det(M, n);
    ham = 0;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            if (a.spin[r] != b.spin[c]) continue;
            // h times the signed first cofactor of M. Using minors rather than the inverse of M
            // keeps this valid when M is singular. Counting from 0 leaves the parity of r + c
            // unchanged.
            ham += ((r + c) % 2 ? -1.0 : 1.0) * m.h[pidx(a.orb[r], b.orb[c])] * minor_det(M, n, {r}, {c});
        }
    for (int r = 0; r < n; ++r)
        for (int s2 = r + 1; s2 < n; ++s2)
            for (int c = 0; c < n; ++c)
                for (int d = c + 1; d < n; ++d) {
                    // Direct minus exchange integral for the row pair r < s2 and column pair c <
                    // d, each kept only where the spins agree.
                    double g = 0;
                    if (a.spin[r] == b.spin[c] && a.spin[s2] == b.spin[d])
                        g += m.eri[pidx(pidx(a.orb[r], b.orb[c]), pidx(a.orb[s2], b.orb[d]))];
                    if (a.spin[r] == b.spin[d] && a.spin[s2] == b.spin[c])
                        g -= m.eri[pidx(pidx(a.orb[r], b.orb[d]), pidx(a.orb[s2], b.orb[c]))];
                    if (g == 0) continue;
                    const double sg = ((r + s2 + c + d) % 2) ? -1.0 : 1.0;
                    ham += sg * g * minor_det(M, n, {r, s2}, {c, d});
                }
}

// nel and twos must have the same parity, and 2 * (ngrp - twos) must be at least nel - twos so
// that there are enough paired orbitals to draw. Case 8, 4, 6 just meets this with 4 and 4.
struct Case {
    int nel, twos, ngrp, nstr;
};

class VbMapExpansion : public testing::TestWithParam<Case> {};

TEST_P(VbMapExpansion, MatchesSlaterDeterminants) {
    const Case c = GetParam();
    const std::string dir =
        testing::TempDir() + "vbmap_" + std::to_string(c.nel) + "_" + std::to_string(c.twos) + "_" + std::to_string(getpid());
    // Clears leftovers, so that the MAP file found after vbmatr was made in this run.
    std::filesystem::remove_all(dir);
    setvbpath(dir);
    vb_fill_invers();
    yanghui();
    // Global state that an earlier case in the same process may have filled.
    LTAB = Ltab{};
    std::mt19937 gen(1000 * c.nel + 10 * c.twos + c.nstr);
    const Model m = random_model(c.ngrp, gen);
    std::vector<int32_t> str;
    for (int k = 0; k < c.nstr; ++k) {
        // Unpaired orbitals distinct from each other and from the paired ones, no orbital
        // more than twice (else the structure vanishes); a pair may hold one orbital twice.
        std::vector<int32_t> pool;
        for (int o = 1; o <= c.ngrp; ++o) pool.push_back(o);
        std::shuffle(pool.begin(), pool.end(), gen);
        std::vector<int32_t> twice;
        // Every orbital not chosen as unpaired enters twice; taking the first nel - twos of the
        // shuffled list then respects the limit of two.
        for (int o = c.twos; o < c.ngrp; ++o) twice.insert(twice.end(), {pool[o], pool[o]});
        std::shuffle(twice.begin(), twice.end(), gen);
        std::vector<int32_t> l(twice.begin(), twice.begin() + (c.nel - c.twos));
        for (int p = 0; p < c.twos; ++p) l.push_back(pool[p]);
        str.insert(str.end(), l.begin(), l.end());
    }
    std::vector<double> coef(c.nstr);
    for (auto& x : coef) x = std::uniform_real_distribution<double>(0.2, 1.0)(gen);
    const VbmatrResult r = vbmatr(c.nel, c.twos, c.ngrp, c.nstr, str, coef, m.s, m.h, m.eri, 4000000);
    ASSERT_TRUE(std::filesystem::exists(map_path(dir, c.nel, c.twos)));
    double num = 0, den = 0;
    std::map<std::pair<int, int>, double> direct_ov;
    for (int p = 1; p <= c.nstr; ++p) {
        const auto dp = expand(&str[size_t(p - 1) * c.nel], c.nel, c.twos);
        for (int i = 1; i <= p; ++i) {
            const auto di = expand(&str[size_t(i - 1) * c.nel], c.nel, c.twos);
            double ov = 0, ham = 0;
            for (const auto& a : di)
                for (const auto& b : dp) {
                    double o, hh;
                    det_pair(m, a, b, c.nel, o, hh);
                    ov += a.c * b.c * o;
                    ham += a.c * b.c * hh;
                }
            const int j = p * (p - 1) / 2 + i;
            direct_ov[{i, p}] = ov;
            EXPECT_NEAR(r.sstr[j], ov, 1e-12) << "S(" << i << "," << p << ")";
            EXPECT_NEAR(r.hstr[j], ham, 1e-12) << "H(" << i << "," << p << ")";
            // Only i <= p is visited, so an off-diagonal element stands for two equal terms of the
            // quadratic form.
            const double w = (i == p ? 1.0 : 2.0) * coef[i - 1] * coef[p - 1];
            num += w * ham;
            den += w * ov;
        }
    }
    EXPECT_NEAR(r.energy, num / den, 1e-11);

    // The leaves of every level, contracted back with the overlaps of their chosen rows, give
    // C(N, L) times the overlap: the cofactors of levels 3 and 4 (gradient and Hessian) too.
    std::vector<double> ag(4000001, 0.0), work(size_t(c.ngrp + 1) * (c.nel + 1), 0.0);
    for (int p = 1; p <= c.nstr; ++p) {
        const int32_t* sp = &str[size_t(p - 1) * c.nel];
        // Overlap of orbital U with the k-th orbital of structure p, both counted from 1, in rows
        // of nel + 1.
        for (int U = 1; U <= c.ngrp; ++U)
            for (int k = 1; k <= c.nel; ++k) work[size_t(U) * (c.nel + 1) + k] = m.s[pidx(U, sp[k - 1])];
        for (int i = 1; i <= p; ++i) {
            std::vector<VbNode> nodes;
            gsymbo(c.nel, c.twos, &str[size_t(i - 1) * c.nel], 1, nodes, 2, 150000);
            // Indexed by level with slot 0 unused, so levels up to 4 fit.
            std::vector<double> sum(5, 0.0);
            expand_tree(c.nel, c.ngrp, nodes, work, ag, 4000000, [&](const VbNode& nd, int L, int64_t in0, int64_t start) {
                const double sign = nd[2] < 0 ? -1.0 : 1.0;
                std::vector<int> orb(L), cols;
                // The node packs its orbitals as base-64 digits, lowest first: 323 = 3 + 5*64
                // gives orbitals 3 and 5.
                for (int n = 0, code = nd[0]; n < L; ++n, code /= 64) orb[n] = code % 64;
                int64_t t = start;
                // Visits the ordered L-tuples of distinct columns in lexicographic order and takes
                // one triple for each, so the order must agree with that of MAP.triples. For nel 4
                // and L 2 there are 12, starting (0,1), (0,2), (0,3), (1,0).
                std::function<void()> tuples = [&]() {
                    if (int(cols.size()) == L) {
                        const auto& tr = MAP.triples[t++];
                        double v = INVERS.of(tr[1]) * ag[in0 + tr[2] - 1];
                        for (int n = 0; n < L; ++n) v *= m.s[pidx(orb[n], sp[cols[n]])];
                        sum[L] += sign * v;
                        return;
                    }
                    for (int k = 0; k < c.nel; ++k) {
                        if (std::find(cols.begin(), cols.end(), k) != cols.end()) continue;
                        cols.push_back(k);
                        tuples();
                        cols.pop_back();
                    }
                };
                tuples();
            });
            const double ov = direct_ov[{i, p}];
            for (int L = 1; L <= std::min(4, c.nel); ++L)
                EXPECT_NEAR(sum[L], binomi(c.nel, L) * ov, 1e-11) << "level " << L << " (" << i << "," << p << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, VbMapExpansion,
    testing::Values(Case{2, 0, 3, 3}, Case{2, 2, 3, 2}, Case{3, 1, 4, 3}, Case{3, 3, 4, 2}, Case{4, 0, 5, 4},
                    Case{4, 2, 5, 3}, Case{4, 4, 5, 2}, Case{5, 1, 5, 3}, Case{5, 3, 6, 3}, Case{6, 0, 6, 4},
                    Case{6, 2, 6, 3}, Case{6, 4, 7, 2}, Case{7, 1, 6, 2}, Case{7, 3, 6, 2}, Case{8, 0, 7, 2}, Case{8, 2, 6, 2},
                    Case{8, 4, 6, 2}),
    [](const testing::TestParamInfo<Case>& i) {
        // Test names must be unique, so no two cases may share both nel and twos.
        return "N" + std::to_string(i.param.nel) + "S" + std::to_string(i.param.twos);
    });

}  // namespace
}  // namespace korvid
