// The exchange-correlation gradient on the grid. Each point moves with the atom whose grid holds
// it, so two kinds of terms arise: the orbital term (basis functions of the other atoms move
// relative to the point) and the weight term (the Becke partition changes as the atoms move).
#include "dft/dftgrad.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "dft/dft.h"
#include "dft/grid.h"
#include "dft/gridao.h"
#include "dft/gridlist.h"
#include "dft/xc.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// The size adjustments of the partition, as the grid build makes them.
struct Partition {
    int nat = 0;
    std::vector<int> real;
    std::vector<double> aij, rij, rinv;  // (nat+1)^2
    std::vector<double> dmu;             // 3 (nat+1)^2: (R_i - R_j) / |R_i - R_j|^2
    // The same by rows of the cell functions of atom i: element j of row i holds the value of the
    // ordered pair (max(i,j), min(i,j)), so a row is read in order; dmu as three planes.
    std::vector<double> row_a, row_ri, row_d[3];
    std::vector<std::vector<int>> by_distance;  // per real atom, the other real atoms, nearest first
    double a(int i, int j) const { return aij[size_t(i) * (nat + 1) + j]; }
    double r(int i, int j) const { return rij[size_t(i) * (nat + 1) + j]; }
    double ri(int i, int j) const { return rinv[size_t(i) * (nat + 1) + j]; }
    const double* d(int i, int j) const { return &dmu[3 * (size_t(i) * (nat + 1) + j)]; }
};

Partition partition() {
    Partition pt;
    const int nat = pt.nat = INFOA.nat;
    const bool polar = !DFGRID.sg1 && DFLEB.nleb[1] == 0;
    std::vector<double> rad(nat + 1, 0.0);
    pt.real.assign(nat + 1, 0);
    for (int a = 1; a <= nat; ++a) {
        const int z = int(INFOA.zan[a] + 1.0e-8);
        pt.real[a] = z > 0;
        rad[a] = dft_radius(z, polar);
    }
    pt.aij.assign(size_t(nat + 1) * (nat + 1), 0.0);
    pt.rij.assign(size_t(nat + 1) * (nat + 1), 0.0);
    pt.rinv.assign(size_t(nat + 1) * (nat + 1), 0.0);
    pt.dmu.assign(3 * size_t(nat + 1) * (nat + 1), 0.0);
    for (int i = 1; i <= nat; ++i)
        for (int j = 1; j <= nat; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += (INFOA.c[i][k] - INFOA.c[j][k]) * (INFOA.c[i][k] - INFOA.c[j][k]);
            pt.rij[size_t(i) * (nat + 1) + j] = std::sqrt(s);
            if (s > 0) {
                pt.rinv[size_t(i) * (nat + 1) + j] = 1 / std::sqrt(s);
                for (int k = 0; k < 3; ++k) pt.dmu[3 * (size_t(i) * (nat + 1) + j) + k] = (INFOA.c[i][k] - INFOA.c[j][k]) / s;
            }
            double& a = pt.aij[size_t(i) * (nat + 1) + j];
            if (i == j) {
                a = pt.real[i] ? 0.0 : -1.0;
            } else if (pt.real[i] && !pt.real[j]) {
                a = 1.0;
            } else if (pt.real[i] && pt.real[j]) {
                const double chi = rad[i] / rad[j], u = (chi - 1) / (chi + 1);
                a = std::clamp(u / (u * u - 1), -0.5, 0.5);
            }
        }
    pt.row_a.assign(size_t(nat + 1) * (nat + 1), 0.0);
    pt.row_ri.assign(size_t(nat + 1) * (nat + 1), 0.0);
    for (auto& d : pt.row_d) d.assign(size_t(nat + 1) * (nat + 1), 0.0);
    for (int i = 1; i <= nat; ++i)
        for (int j = 1; j <= nat; ++j) {
            const int hi = std::max(i, j), lo = std::min(i, j);
            const size_t o = size_t(i) * (nat + 1) + j;
            pt.row_a[o] = pt.a(hi, lo);
            pt.row_ri[o] = pt.ri(hi, lo);
            for (int k = 0; k < 3; ++k) pt.row_d[k][o] = pt.d(hi, lo)[k];
        }
    pt.by_distance.assign(nat + 1, {});
    for (int i = 1; i <= nat; ++i) {
        if (!pt.real[i]) continue;
        std::vector<int>& l = pt.by_distance[i];
        for (int j = 1; j <= nat; ++j)
            if (j != i && pt.real[j]) l.push_back(j);
        std::stable_sort(l.begin(), l.end(), [&](int a, int b) { return pt.r(i, a) < pt.r(i, b); });
    }
    return pt;
}

// Scratch of the weight derivatives, sized for the molecule.
struct WeightWork {
    std::vector<double> dist, unit[3], s, ds, excl, pre, pl, dp, dz, bound, col;
    std::vector<int> live, near;
    std::vector<char> open;
    std::vector<double> spare;
    double* scratch(size_t n) {
        if (spare.size() < n) spare.resize(n);
        return spare.data();
    }
};

// Cell function of the ordered pair (hi, lo), hi > lo, both real: s(hi,lo) = (1 - f)/2 and
// s(lo,hi) = (1 + f)/2; t is d s(hi,lo) / d mu.
struct Cell {
    double f, t, mu, q;  // q: the product of the four (1 - f^2) factors of the polynomial
};
// The cell polynomial at mu with size adjustment a: f, t = d s(hi,lo) / d mu and q.
[[gnu::always_inline]] inline void cell_poly(double mu, double a, double& f, double& t, double& q) {
    q = 1;
    f = mu + a * (1 - mu * mu);
    for (int k = 0; k < 4; ++k) {
        q *= 1 - f * f;
        f = 1.5 * f - 0.5 * f * f * f;
    }
    t = -2.53125 * q * (1 - 2 * a * mu);
}
[[gnu::always_inline]] inline void cell_poly(double mu, double a, double& f, double& t) {
    double q;
    cell_poly(mu, a, f, t, q);
}
inline Cell cell_pair(const Partition& pt, const WeightWork& w, int hi, int lo) {
    Cell c;
    c.mu = (w.dist[hi] - w.dist[lo]) * pt.ri(hi, lo);
    cell_poly(c.mu, pt.a(hi, lo), c.f, c.t, c.q);
    return c;
}

// Below this bound an atom's cell product and all its derivatives are zero to far beyond double
// precision of the weight: the cell polynomial near its ends behaves as c e^16, so a product under
// 1e-30 has derivatives under 1e-26 per bohr.
constexpr double kDeadCell = 1.0e-20;
constexpr int kNearAtoms = 6;

// Distances of the point from every atom and the unit vectors towards it.
void fill_distances(const double p[3], WeightWork& w) {
    const int nat = INFOA.nat;
    w.dist.resize(nat + 1);
    for (auto& u : w.unit) u.resize(nat + 1);
    for (int b = 1; b <= nat; ++b) {
        double d2 = 0, v[3];
        for (int k = 0; k < 3; ++k) v[k] = p[k] - INFOA.c[b][k], d2 += v[k] * v[k];
        w.dist[b] = std::sqrt(d2);
        const double inv = w.dist[b] > 0 ? 1 / w.dist[b] : 0.0;
        for (int k = 0; k < 3; ++k) w.unit[k][b] = v[k] * inv;
    }
}

// One row of cell functions: s(i,j) of atom i against the atoms j of [j0, j1) and, per
// direction, d s(i,j) / d R_i (d0-d2) and d R_j (d3-d5); below: every j < i (i the higher
// atom of the pair), else every j > i. The arithmetic of cell_pair element by element: the pairs
// of a row are independent chains, taken several at a time. dist and u0-u2 are the point's
// distances and unit vectors by atom (di, ui0-ui2 atom i's), A, R and e0-e2 the row's constants.
[[gnu::optimize("vect-cost-model=dynamic"), gnu::target_clones("avx2", "default")]] void cell_row(
    int j0, int j1, bool below, double di, double ui0, double ui1, double ui2, const double* __restrict dist,
    const double* __restrict u0, const double* __restrict u1, const double* __restrict u2, const double* __restrict A,
    const double* __restrict R, const double* __restrict e0, const double* __restrict e1, const double* __restrict e2,
    double* __restrict s, double* __restrict d0, double* __restrict d1, double* __restrict d2, double* __restrict d3,
    double* __restrict d4, double* __restrict d5) {
    if (below) {  // i = hi, j = lo
        for (int j = j0; j < j1; ++j) {
            const double mu = (di - dist[j]) * R[j], r = R[j];
            double f, t;
            cell_poly(mu, A[j], f, t);
            s[j] = 0.5 * (1 - f);
            d0[j] = t * (-ui0 * r - mu * e0[j]), d3[j] = t * (u0[j] * r + mu * e0[j]);
            d1[j] = t * (-ui1 * r - mu * e1[j]), d4[j] = t * (u1[j] * r + mu * e1[j]);
            d2[j] = t * (-ui2 * r - mu * e2[j]), d5[j] = t * (u2[j] * r + mu * e2[j]);
        }
    } else {  // i = lo, j = hi
        for (int j = j0; j < j1; ++j) {
            const double mu = (dist[j] - di) * R[j], r = R[j];
            double f, t;
            cell_poly(mu, A[j], f, t);
            s[j] = 0.5 * (1 + f);
            d0[j] = -t * (ui0 * r + mu * e0[j]), d3[j] = -t * (-u0[j] * r - mu * e0[j]);
            d1[j] = -t * (ui1 * r + mu * e1[j]), d4[j] = -t * (-u1[j] * r - mu * e1[j]);
            d2[j] = -t * (ui2 * r + mu * e2[j]), d5[j] = -t * (-u2[j] * r - mu * e2[j]);
        }
    }
}

// s(i,k) of every atom i of [1, n) against atom k, as cell_value gives it (the entry i = k is left
// alone); A and R are atom k's row of pair constants.
[[gnu::optimize("vect-cost-model=dynamic"), gnu::target_clones("avx2", "default")]] void cell_column(
    int n, int k, double dk, const double* __restrict dist, const double* __restrict A, const double* __restrict R,
    double* __restrict s) {
    for (int i = 1; i < k; ++i) {  // k = hi
        double f, t;
        cell_poly((dk - dist[i]) * R[i], A[i], f, t);
        s[i] = 0.5 * (1 + f);
    }
    for (int i = k + 1; i < n; ++i) {  // i = hi
        double f, t;
        cell_poly((dist[i] - dk) * R[i], A[i], f, t);
        s[i] = 0.5 * (1 - f);
    }
}

// The derivatives of one live atom i's product P(i) = prod_j s(i,j), given ex(j), the product
// without s(i,j), and the rows d0-d5 of cell_row: p_k(j) = dP(i)/dR_j for j other than i (the
// row's own entry and ghosts add nothing there) and p_k(i) = own_k, the sum taken beforehand;
// each is also added into z_k.
[[gnu::optimize("vect-cost-model=dynamic"), gnu::target_clones("avx2", "default")]] void row_products(
    int n, int i, double own0, double own1, double own2, const double* __restrict ex, const double* __restrict d3,
    const double* __restrict d4, const double* __restrict d5, double* __restrict p0, double* __restrict p1,
    double* __restrict p2, double* __restrict z0, double* __restrict z1, double* __restrict z2) {
    for (int j = 0; j < n; ++j) {
        const double a0 = 0.0 + ex[j] * d3[j], b0 = 0.0 + ex[j] * d4[j], c0 = 0.0 + ex[j] * d5[j];
        const double a = j == i ? own0 : a0, b = j == i ? own1 : b0, c = j == i ? own2 : c0;
        p0[j] = a, p1[j] = b, p2[j] = c;
        z0[j] += a, z1[j] += b, z2[j] += c;
    }
}

// The weight's derivatives from those of its atom's product (p) and of their sum (z): wq (p/Z - PA
// z/Z^2), element by element.
[[gnu::optimize("vect-cost-model=dynamic"), gnu::target_clones("avx2", "default")]] void weight_terms(
    int n, double wq, double Z, double PA, const double* __restrict p, const double* __restrict z,
    double* __restrict g) {
    for (int j = 0; j < n; ++j) g[j] = wq * (p[j] / Z - PA * z[j] / (Z * Z));
}

// A point deep inside its own atom's cell: every cell function s(A,j) is 1 and flat to 1e-14, so
// the point's weight and every other atom's cell are fixed to that order and the weight term
// vanishes. A point of a ghost atom has no weight term either. Needs the point's distances.
bool inside_own_cell(const Partition& pt, const WeightWork& w, int A) {
    if (!pt.real[A]) return true;
    for (const int j : pt.by_distance[A]) {  // nearest first: a point that fails does so early
        const Cell c = cell_pair(pt, w, std::max(A, j), std::min(A, j));
        const double s = A > j ? 0.5 * (1 - c.f) : 0.5 * (1 + c.f);
        if (1 - s > 1.0e-14 || std::abs(c.q) > 1.0e-14) return false;
    }
    return true;
}

// Weight and its derivatives. Every cell product P(i) is bounded by its factors against the atoms
// nearest the point; atoms whose bound is negligible take no part (their P and its derivatives
// vanish), so a point in a large molecule costs a few rows of the pair table instead of all of it.
// For the atoms that remain: the cell functions s(i,j) against every real atom, their derivatives
// with respect to both atoms, and the products of a row with one factor left out (prefix and suffix
// products, so a vanishing factor needs no division).
// The point's distances come from fill_distances.
double weight_gradient_at(const Partition& pt, int A, double wq, std::vector<double>& dw, WeightWork& w) {
    const int nat = pt.nat, n1 = nat + 1;
    dw.assign(3 * size_t(nat), 0.0);
    if (!pt.real[A]) return 0.0;
    // The real atoms nearest the point, nearest first.
    w.near.clear();
    for (int b = 1; b <= nat; ++b) {
        if (!pt.real[b]) continue;
        if (int(w.near.size()) == kNearAtoms && w.dist[b] >= w.dist[w.near.back()]) continue;
        if (int(w.near.size()) == kNearAtoms) w.near.pop_back();
        auto it = w.near.begin();
        while (it != w.near.end() && w.dist[*it] <= w.dist[b]) ++it;
        w.near.insert(it, b);
    }
    // Each atom's bound multiplies its cell values against the near atoms in turn (nearest
    // first) until it falls under kDeadCell; a column of cell values is formed for all atoms at
    // once while any atom is still undecided.
    w.bound.assign(n1, 1.0);
    w.open.assign(n1, 0);
    int undecided = 0;
    for (int i = 1; i <= nat; ++i)
        if (pt.real[i] && i != A) w.open[i] = 1, ++undecided;
    w.col.resize(n1);
    for (int k : w.near) {
        if (undecided == 0) break;
        const size_t o = size_t(k) * n1;
        cell_column(n1, k, w.dist[k], w.dist.data(), &pt.row_a[o], &pt.row_ri[o], w.col.data());
        double* const bound = w.bound.data();
        char* const open = w.open.data();
        const double* const col = w.col.data();
        for (int i = 1; i <= nat; ++i) {
            if (!open[i] || i == k) continue;
            bound[i] *= col[i];
            if (bound[i] < kDeadCell) open[i] = 0, bound[i] = 0, --undecided;
        }
    }
    w.live.clear();
    for (int i = 1; i <= nat; ++i)
        if (pt.real[i] && (i == A || w.bound[i] != 0)) w.live.push_back(i);
    const int nl = int(w.live.size());
    // Rows of the live atoms: s(i,j) and, per Cartesian direction, d s(i,j)/d R_i then d R_j
    // (six planes of n1 per row). The atom itself and ghost atoms hold s = 1 and no derivative.
    w.s.resize(size_t(nl) * n1);
    w.ds.resize(6 * size_t(nl) * n1);
    for (int l = 0; l < nl; ++l) {
        const int i = w.live[l];
        double* srow = &w.s[size_t(l) * n1];
        double* drow = &w.ds[6 * size_t(l) * n1];
        const size_t o = size_t(i) * n1;
        const double* const u[3] = {w.unit[0].data(), w.unit[1].data(), w.unit[2].data()};
        double* const d[6] = {drow, drow + n1, drow + 2 * n1, drow + 3 * n1, drow + 4 * n1, drow + 5 * n1};
        for (const bool below : {true, false})
            cell_row(below ? 1 : i + 1, below ? i : nat + 1, below, w.dist[i], u[0][i], u[1][i], u[2][i], w.dist.data(),
                     u[0], u[1], u[2], &pt.row_a[o], &pt.row_ri[o], &pt.row_d[0][o], &pt.row_d[1][o], &pt.row_d[2][o],
                     srow, d[0], d[1], d[2], d[3], d[4], d[5]);
        for (int j = 0; j <= nat; ++j) {
            if (j != 0 && j != i && pt.real[j]) continue;
            srow[j] = 1;
            for (int k = 0; k < 6; ++k) drow[k * n1 + j] = 0;
        }
    }
    // excl(l,j): product of s(i,k) over k other than i and j; pl(l) the full product.
    w.excl.resize(size_t(nl) * n1);
    w.pre.resize(n1 + 1);
    w.pl.assign(nl, 0.0);
    double Z = 0, PA = 0;
    for (int l = 0; l < nl; ++l) {
        const double* srow = &w.s[size_t(l) * n1];
        double* const pre = w.pre.data();
        double* const excl = &w.excl[size_t(l) * n1];
        double run = 1;
        pre[0] = 1;
        for (int k = 1; k <= nat; ++k) run *= srow[k], pre[k] = run;
        w.pl[l] = run;
        double suf = 1;
        excl[0] = 0;
        for (int k = nat; k >= 1; --k) {
            excl[k] = pre[k - 1] * suf;
            suf *= srow[k];
        }
        Z += w.pl[l];
        if (w.live[l] == A) PA = w.pl[l];
    }
    const double wt = wq * PA / Z;
    if (Z == 0 || PA == 0) return wt;
    // dP(i)/dR_b for every live i and every b (three planes of n1; only atom A's are kept), and
    // their sums dZ/dR_b.
    w.dp.resize(3 * size_t(n1));
    w.dz.assign(3 * size_t(n1), 0.0);
    for (int l = 0; l < nl; ++l) {
        const int i = w.live[l];
        const double* drow = &w.ds[6 * size_t(l) * n1];
        const double* ex = &w.excl[size_t(l) * n1];
        const double *d0 = drow, *d1 = drow + n1, *d2 = drow + 2 * n1;
        double own0 = 0, own1 = 0, own2 = 0;
        for (int j = 1; j <= nat; ++j) {
            if (j == i || !pt.real[j]) continue;
            own0 += ex[j] * d0[j], own1 += ex[j] * d1[j], own2 += ex[j] * d2[j];
        }
        double* const dp = i == A ? w.dp.data() : w.scratch(3 * size_t(n1));
        row_products(n1, i, own0, own1, own2, ex, drow + 3 * n1, drow + 4 * n1, drow + 5 * n1, dp, dp + n1, dp + 2 * n1,
                     w.dz.data(), w.dz.data() + n1, w.dz.data() + 2 * n1);
    }
    double* const g = w.scratch(3 * size_t(n1));
    weight_terms(3 * n1, wq, Z, PA, w.dp.data(), w.dz.data(), g);
    for (int b = 1; b <= nat; ++b) {
        if (b == A) continue;
        for (int k = 0; k < 3; ++k) {
            dw[3 * (b - 1) + k] = g[k * n1 + b];
            dw[3 * (A - 1) + k] -= g[k * n1 + b];  // the point moves with its own atom
        }
    }
    return wt;
}

double weight_gradient(const Partition& pt, const double p[3], int A, double wq, std::vector<double>& dw,
                       WeightWork& w) {
    fill_distances(p, w);
    return weight_gradient_at(pt, A, wq, dw, w);
}

void gemm(char ta, char tb, int m, int n, int k, double alpha, const double* a, int lda, const double* b, int ldb,
          double beta, double* c, int ldc) {
    dgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc);
}

// One function's rows of a block for the orbital term: X = (phi D)_k, its gradient rows d0-d2, and
// per point the density factor r and the gradient factors v0-v2 of the functional.
struct OrbitalRows {
    const double *X, *d0, *d1, *d2, *r, *v0, *v1, *v2;
};
// c_j = r X d_j (local functional) at every point; vectorised apart, like the block loops of the
// energy step.
[[gnu::optimize("vect-cost-model=dynamic")]] void orbital_terms(const OrbitalRows& w, double* __restrict c0,
                                                                double* __restrict c1, double* __restrict c2,
                                                                int np) {
    const double *__restrict X = w.X, *__restrict d0 = w.d0, *__restrict d1 = w.d1, *__restrict d2 = w.d2;
    const double* __restrict r = w.r;
    for (int p = 0; p < np; ++p) {
        c0[p] = r[p] * X[p] * d0[p];
        c1[p] = r[p] * X[p] * d1[p];
        c2[p] = r[p] * X[p] * d2[p];
    }
}
// With the gradient: c_j += (H v)_j X + (v . G) d_j, H the second derivatives (xx yy zz xy xz yz)
// and G the gradient rows of (phi D)_k.
[[gnu::optimize("vect-cost-model=dynamic")]] void orbital_terms(
    const OrbitalRows& w, const double* __restrict hxx, const double* __restrict hyy, const double* __restrict hzz,
    const double* __restrict hxy, const double* __restrict hxz, const double* __restrict hyz,
    const double* __restrict g0, const double* __restrict g1, const double* __restrict g2, double* __restrict c0,
    double* __restrict c1, double* __restrict c2, int np) {
    const double *__restrict X = w.X, *__restrict d0 = w.d0, *__restrict d1 = w.d1, *__restrict d2 = w.d2;
    const double *__restrict r = w.r, *__restrict u0 = w.v0, *__restrict u1 = w.v1, *__restrict u2 = w.v2;
    for (int p = 0; p < np; ++p) {
        const double Xp = X[p], e0 = d0[p], e1 = d1[p], e2 = d2[p];
        const double a = u0[p], b = u1[p], q = u2[p];
        const double hv0 = hxx[p] * a + hxy[p] * b + hxz[p] * q;
        const double hv1 = hxy[p] * a + hyy[p] * b + hyz[p] * q;
        const double hv2 = hxz[p] * a + hyz[p] * b + hzz[p] * q;
        const double vG = a * g0[p] + b * g1[p] + q * g2[p];
        c0[p] = r[p] * Xp * e0 + (hv0 * Xp + vG * e0);
        c1[p] = r[p] * Xp * e1 + (hv1 * Xp + vG * e1);
        c2[p] = r[p] * Xp * e2 + (hv2 * Xp + vG * e2);
    }
}

// The kinetic-energy density's part: c_j += v (H G)_j, H the second derivatives of the function
// (xx yy zz xy xz yz) and G the gradient rows of (phi D)_k.
[[gnu::optimize("vect-cost-model=dynamic")]] void kinetic_terms(
    const double* __restrict v, const double* __restrict hxx, const double* __restrict hyy,
    const double* __restrict hzz, const double* __restrict hxy, const double* __restrict hxz,
    const double* __restrict hyz, const double* __restrict g0, const double* __restrict g1,
    const double* __restrict g2, double* __restrict c0, double* __restrict c1, double* __restrict c2, int np) {
    for (int p = 0; p < np; ++p) {
        const double a = g0[p], b = g1[p], q = g2[p];
        c0[p] += v[p] * (hxx[p] * a + hxy[p] * b + hxz[p] * q);
        c1[p] += v[p] * (hxy[p] * a + hyy[p] * b + hyz[p] * q);
        c2[p] += v[p] * (hxz[p] * a + hyz[p] * b + hzz[p] * q);
    }
}

// The blocks of the grid this process integrates. When every process holds every block they go
// through the task counter in tasks a quarter of the energy step's size: a gradient block's cost
// varies by orders of magnitude with its points' place in the cells (the weight term), so tasks of
// the energy step's size leave the processes reaching the closing reset a task's time apart.
void gradient_blocks(const MolGrid& g, const std::function<void(int64_t)>& f) { grid_blocks(g, 160, f); }

}  // namespace

DftGradCuts dft_grad_cuts() {
    DftGradCuts c;
    const double np = double(std::max(1, DFGRID.nrad)) * std::max(1, DFGRID.nang[1]);
    const double g = DFGRID.gthre;
    const double s = g > 1.01 ? 1.0 / (np * g) : 1.0 / np;
    c.weight = 3.0e-5 * s, c.density = 0.01 * s, c.potential = 3.0e-4 * s, c.ao = 0.1 * s;
    if (g < 0.99 && g != 0) c.weight = c.density = c.potential = c.ao = g;
    if (DFGRID.thresh != 0 && DFGRID.thresh < 1.1e-15) c.weight = c.density = c.potential = c.ao = 1.0e-15;
    return c;
}

double becke_weight_gradient(const double p[3], int a, double wq, std::vector<double>& dw) {
    const Partition pt = partition();
    WeightWork w;
    return weight_gradient(pt, p, a, wq, dw, w);
}

void dftgrad(const double* da, const double* db, double* de, double& exc, double& totele, bool weights,
             DftGradByAtom* byatom) {
    const int nbf = INFOA.num, nat = INFOA.nat;
    const bool open = db != nullptr;
    // The kinetic-energy densities of a meta-GGA need the gradients of the functions as well.
    const bool tau = METGGA.tauon == 1;
    const bool needgr = !(DFTEXC.ixfun == 1 && DFTEXC.icfun < 2) || tau;
    const DftGradCuts cut = dft_grad_cuts();
    const double aocut = 1.15129 * OUTPUT.itol;
    exc = totele = 0;
    if (byatom) {
        byatom->exc.assign(nat + 1, 0.0);
        byatom->nel.assign(nat + 1, 0.0);
        byatom->de.assign(size_t(nat + 1) * 3 * nat, 0.0);
    }
    // Square spin densities (closed shell: alpha = half the total; the beta terms then double it).
    std::vector<double> sa(size_t(nbf) * nbf), sb(open ? size_t(nbf) * nbf : 0);
    const double half = open ? 1.0 : 0.5;
    for (int i = 0, ij = 0; i < nbf; ++i)
        for (int j = 0; j <= i; ++j, ++ij) {
            sa[size_t(i) * nbf + j] = sa[size_t(j) * nbf + i] = half * da[ij];
            if (open) sb[size_t(i) * nbf + j] = sb[size_t(j) * nbf + i] = db[ij];
        }
    std::vector<int> fatom(nbf);
    for (int s = 1; s <= NSHEL.nshell; ++s)
        for (int c = NSHEL.kmin[s]; c <= NSHEL.kmax[s]; ++c) fatom[NSHEL.kloc[s] - 1 + c - NSHEL.kmin[s]] = NSHEL.katom[s];

    const Partition pt = partition();
    WeightWork ww;
    std::vector<double> dw;
    const MolGrid& g = DFT_GRID;
    AoKept ao;  // the functions that pass the block's screen
    std::vector<int> kept, on;
    std::vector<XcPoint> qs;
    std::vector<double> dsub, x[2], gx[2][3], acc, rho, coef, tot, cterm;
    gradient_blocks(g, [&](int64_t blk) {
        const int64_t b0 = g.bstart[blk];
        const int np = int(g.bstart[blk + 1] - b0);
        ao_kept_on_points(&g.x[b0], &g.y[b0], &g.z[b0], np, needgr ? 2 : 1, aocut, cut.ao, ao);
        const std::vector<int>& act = ao.fn;
        const int na = int(act.size());
        if (na == 0) return;
        auto slot = [&](int s, int k) { return ao.slot(s, k); };
        // X = phi D and, for gradient functionals, G_i = d_i phi D, per spin (np x na).
        const int nspin = open ? 2 : 1;
        for (int sp = 0; sp < nspin; ++sp) {
            const std::vector<double>& sq = sp == 0 ? sa : sb;
            dsub.resize(size_t(na) * na);
            for (int k = 0; k < na; ++k)
                for (int l = 0; l < na; ++l) dsub[size_t(k) * na + l] = sq[size_t(act[k]) * nbf + act[l]];
            x[sp].resize(size_t(np) * na);
            gemm('N', 'N', np, na, na, 1.0, slot(0, 0), np, dsub.data(), na, 0.0, x[sp].data(), np);
            if (needgr)
                for (int i = 0; i < 3; ++i) {
                    gx[sp][i].resize(size_t(np) * na);
                    gemm('N', 'N', np, na, na, 1.0, slot(1 + i, 0), np, dsub.data(), na, 0.0, gx[sp][i].data(), np);
                }
        }
        // Densities and their gradients at every point, function after function (each point's
        // sums keep the function order).
        rho.assign(size_t(tau ? 14 : 8) * np, 0.0);
        double* const rs[2] = {rho.data(), rho.data() + np};
        double* const gs[2][3] = {{rho.data() + 2 * np, rho.data() + 3 * np, rho.data() + 4 * np},
                                  {rho.data() + 5 * np, rho.data() + 6 * np, rho.data() + 7 * np}};
        // Per spin and direction, sum D d_i phi d_i phi (summed over the directions, twice the
        // kinetic-energy density), as the energy step forms them.
        double* const ts[2][3] = {{rho.data() + 8 * np, rho.data() + 9 * np, rho.data() + 10 * np},
                                  {rho.data() + 11 * np, rho.data() + 12 * np, rho.data() + 13 * np}};
        for (int sp = 0; sp < nspin; ++sp)
            for (int k = 0; k < na; ++k) {
                const double* X = x[sp].data() + size_t(k) * np;
                block_add_density(X, slot(0, k), rs[sp], np);
                if (needgr) block_add_gradient(X, slot(1, k), slot(2, k), slot(3, k), gs[sp][0], gs[sp][1], gs[sp][2], np);
                if (tau)
                    for (int i = 0; i < 3; ++i) {
                        const double* G = gx[sp][i].data() + size_t(k) * np;
                        const double* d = slot(1 + i, k);
                        double* t = ts[sp][i];
                        for (int p = 0; p < np; ++p) t[p] += G[p] * d[p];
                    }
            }
        // Per point: the functional, the weight term, and the factors of the orbital term (f = 0
        // where the point adds nothing).
        coef.assign(size_t(12) * np, 0.0);
        double* const fo = coef.data();
        double* const vr[2] = {coef.data() + np, coef.data() + 2 * np};
        double* const vg[2][3] = {{coef.data() + 3 * np, coef.data() + 4 * np, coef.data() + 5 * np},
                                  {coef.data() + 6 * np, coef.data() + 7 * np, coef.data() + 8 * np}};
        double* const vt[2] = {coef.data() + 10 * np, coef.data() + 11 * np};
        // The points that count, gathered for the functional; then, in the same order, the
        // energy, the weight term and the factors of the orbital term.
        if (qs.size() < size_t(np)) qs.resize(np);
        kept.clear();
        for (int p = 0; p < np; ++p) {
            // The stored weight t decides; the point counts w = t x the multiplicity of its atom.
            const double t0 = g.w[b0 + p];
            if (t0 < cut.weight) continue;
            const int A = g.atom[b0 + p];
            XcPoint& q = qs[kept.size()];
            q = XcPoint{};
            q.wt = t0 * g.facr[A];
            q.ra = rs[0][p];
            if (open) q.rb = rs[1][p];
            if (needgr)
                for (int i = 0; i < 3; ++i) {
                    q.ga[i] = gs[0][i][p];
                    if (open) q.gb[i] = gs[1][i][p];
                }
            if (tau)
                for (int i = 0; i < 3; ++i) {
                    q.taua[i] = ts[0][i][p];
                    if (open) q.taub[i] = ts[1][i][p];
                }
            if (!open) {
                q.rb = q.ra;
                for (int i = 0; i < 3; ++i) q.gb[i] = q.ga[i], q.taub[i] = q.taua[i];
            }
            if (q.ra + q.rb < cut.density) continue;
            q.saa = q.ga[0] * q.ga[0] + q.ga[1] * q.ga[1] + q.ga[2] * q.ga[2];
            q.sbb = q.gb[0] * q.gb[0] + q.gb[1] * q.gb[1] + q.gb[2] * q.gb[2];
            q.sab = q.ga[0] * q.gb[0] + q.ga[1] * q.gb[1] + q.ga[2] * q.gb[2];
            kept.push_back(p);
        }
        calcexc_points(qs.data(), int(kept.size()));
        for (size_t j = 0; j < kept.size(); ++j) {
            const int p = kept[j];
            XcPoint& q = qs[j];
            const double t0 = g.w[b0 + p], t = q.wt;
            const int A = g.atom[b0 + p];
            if (open && INFOA.nb == 0) q.vrb = 0, q.vgb[0] = q.vgb[1] = q.vgb[2] = 0, q.vtaub = 0;
            const double e = q.ex1 + q.ex2 + q.ec;
            exc += e;
            totele += t * (q.ra + q.rb);
            if (byatom) byatom->exc[A] += e, byatom->nel[A] += t * (q.ra + q.rb);
            // Orbital term: -2 w per spin, the point's own atom taking the opposite of the sum.
            const double vsum = open ? 2 * t0 * (std::abs(q.vra) + std::abs(q.vrb)) : 4 * t0 * std::abs(q.vra);
            if (vsum > cut.potential) {
                fo[p] = -2 * t * (open ? 1.0 : 2.0);
                vr[0][p] = q.vra;
                if (open) vr[1][p] = q.vrb;
                for (int i = 0; i < 3; ++i) {
                    vg[0][i][p] = q.vga[i];
                    if (open) vg[1][i][p] = q.vgb[i];
                }
                // The functional's kinetic partials are taken with respect to the trace above.
                if (tau) {
                    vt[0][p] = q.vtaua;
                    if (open) vt[1][p] = q.vtaub;
                }
            }
            // Weight term: the energy density times the weight's derivatives.
            const double pp[3] = {g.x[b0 + p], g.y[b0 + p], g.z[b0 + p]};
            if (weights && nat > 1) fill_distances(pp, ww);
            if (weights && nat > 1 && !inside_own_cell(pt, ww, A)) {
                weight_gradient_at(pt, A, g.wq[b0 + p], dw, ww);
                const double f = e / t0;
                double* dA = byatom ? &byatom->de[size_t(A) * 3 * nat] : nullptr;
                for (int k = 0; k < 3 * nat; ++k) de[k] += f * dw[k];
                if (dA)
                    for (int k = 0; k < 3 * nat; ++k) dA[k] += f * dw[k];
            }
        }
        // Orbital term, function after function: each function's atom gets its sum over the
        // points, each point's atom the opposite of its sum over the functions.
        on.clear();
        for (int p = 0; p < np; ++p)
            if (fo[p] != 0) on.push_back(p);
        if (on.empty()) return;
        acc.assign(3 * size_t(na), 0.0);
        tot.assign(3 * size_t(np), 0.0);
        if (cterm.size() < 3 * size_t(np)) cterm.resize(3 * size_t(np));
        for (int sp = 0; sp < nspin; ++sp)
            for (int k = 0; k < na; ++k) {
                const double* X = x[sp].data() + size_t(k) * np;
                const double *d0 = slot(1, k), *d1 = slot(2, k), *d2 = slot(3, k);
                const double *r = vr[sp], *v0 = vg[sp][0], *v1 = vg[sp][1], *v2 = vg[sp][2];
                double a0 = 0, a1 = 0, a2 = 0;
                const size_t off = 3 * size_t(fatom[act[k]] - 1);
                // The function's three terms at every point first (a loop without branches), then
                // the sums over the points that count, in point order.
                const OrbitalRows rows{X, d0, d1, d2, r, v0, v1, v2};
                if (needgr) {
                    const size_t o = size_t(k) * np;
                    orbital_terms(rows, slot(4, k), slot(5, k), slot(6, k), slot(7, k), slot(8, k), slot(9, k),
                                  gx[sp][0].data() + o, gx[sp][1].data() + o, gx[sp][2].data() + o, cterm.data(),
                                  cterm.data() + np, cterm.data() + 2 * size_t(np), np);
                } else {
                    orbital_terms(rows, cterm.data(), cterm.data() + np, cterm.data() + 2 * size_t(np), np);
                }
                if (tau) {
                    const size_t o = size_t(k) * np;
                    kinetic_terms(vt[sp], slot(4, k), slot(5, k), slot(6, k), slot(7, k), slot(8, k), slot(9, k),
                                  gx[sp][0].data() + o, gx[sp][1].data() + o, gx[sp][2].data() + o, cterm.data(),
                                  cterm.data() + np, cterm.data() + 2 * size_t(np), np);
                }
                const double *c0 = cterm.data(), *c1 = c0 + np, *c2 = c1 + np;
                double* const tt = tot.data();
                for (const int p : on) {
                    const double c[3] = {c0[p], c1[p], c2[p]};
                    const double f = fo[p];
                    a0 += f * c[0], a1 += f * c[1], a2 += f * c[2];
                    tt[3 * p] += f * c[0], tt[3 * p + 1] += f * c[1], tt[3 * p + 2] += f * c[2];
                    if (byatom) {
                        double* dA = &byatom->de[size_t(g.atom[b0 + p]) * 3 * nat + off];
                        for (int j = 0; j < 3; ++j) dA[j] += f * c[j];
                    }
                }
                acc[3 * k] += a0, acc[3 * k + 1] += a1, acc[3 * k + 2] += a2;
            }
        for (const int p : on) {
            const int A = g.atom[b0 + p];
            for (int j = 0; j < 3; ++j) {
                de[3 * (A - 1) + j] -= tot[3 * p + j];
                if (byatom) byatom->de[size_t(A) * 3 * nat + 3 * (A - 1) + j] -= tot[3 * p + j];
            }
        }
        for (int k = 0; k < na; ++k)
            for (int j = 0; j < 3; ++j) de[3 * (fatom[act[k]] - 1) + j] += acc[3 * k + j];
    });
}

void dftder() {
    const int nat = INFOA.nat, num = INFOA.num;
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    const bool open = WFNOPT.scftyp == "UHF" || WFNOPT.scftyp == "ROHF";
    // Words of the grid (position, weights and atom of each of this process's points), the
    // basis-function blocks, orbitals and densities, and the per-point weight tables.
    const int64_t nproc = std::max<int64_t>(1, PAR.nproc);
    const int64_t npts = (int64_t(nat) * std::max(1, DFGRID.nrad) * std::max(1, DFGRID.nang[1]) + nproc - 1) / nproc;
    const int64_t words = 6 * npts + 6 * int64_t(num) + 4 * int64_t(num) * num + 2 * l2 + 12 * int64_t(nat) +
                          3 * int64_t(nat) * nat;
    if (PAR.maswrk)
        fwrite(IOFILE.iw, "(1X,'MEMORY FOR GRID POINT CONTRIBUTIONS TO THE',' DFT GRADIENT=',I10,' WORDS.')", words);
    if (RUNOPT.exetyp == "CHECK") return;
    // The SCF's own grid when it saved one (still in memory after an SCF in this run: every
    // process would read the whole grid again), else the same grid rebuilt.
    if (grid_kept_for_gradient()) {
        if (!dftgrid_in_memory()) dftgrid_read();
    } else
        dftset(0, true);
    std::vector<double> da(l2), db(open ? l2 : 0);
    daread(IOFILE.idaf, IOFILE.dir(), da.data(), l2, 16, 0);
    if (open) daread(IOFILE.idaf, IOFILE.dir(), db.data(), l2, 20, 0);
    std::vector<double> de(3 * size_t(nat), 0.0);
    const bool debug = RUNOPT.exetyp == "DFTDER" || RUNOPT.exetyp == "DEBUG";
    DftGradByAtom byatom;
    double exc = 0, totele = 0;
    dftgrad(da.data(), open ? db.data() : nullptr, de.data(), exc, totele, true, debug ? &byatom : nullptr);
    if (debug) {
        // Per grid atom, with running totals (this process's points).
        std::vector<double> run(3 * size_t(nat), 0.0);
        double nel = 0;
        for (int a = 1; a <= nat; ++a) {
            nel += byatom.nel[a];
            for (int k = 0; k < 3 * nat; ++k) run[k] += byatom.de[size_t(a) * 3 * nat + k];
            if (!PAR.maswrk || a >= int(GRIDSYM.iunique.size()) || GRIDSYM.iunique[a] == 0) continue;
            fwrite(IOFILE.iw, "(/,5X,'ATM',I8,'EXC=',F20.10,5X,'TOTELE=',F20.10)", a, byatom.exc[a], nel);
            for (int b = 0; b < nat; ++b)
                fwrite(IOFILE.iw, "(/,F20.10,F20.10,F20.10)", run[3 * b], run[3 * b + 1], run[3 * b + 2]);
        }
        if (PAR.maswrk) {
            fwrite(IOFILE.iw, "(/,1X,'TOTAL DFT GRADIENT TERMS')");
            egout(de.data(), nat);
        }
    }
    for (int k = 0; k < 3 * nat; ++k) GRAD.de[k] += de[k];
    timit(1);
}

}  // namespace korvid
