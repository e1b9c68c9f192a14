// The closed-shell MP2 Z-vector equations solved with the orbital Hessian built from the MO
// integrals of the first stage: in memory, or row by row on a work file read either through a
// compact copy or straight from the file; and the occupied-occupied energy-weighted density
// completed from the same integrals.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/run.h"
#include "core/trfrec.h"
#include "mp2/mp2_internal.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Solves the linear equations that turn the MP2 Lagrangian into the Z-vector, then adds the
// Z-dependent terms to the energy-weighted density. hessian_terms streams the two integral files
// as matrix elements; mpcphf gathers them into a full square matrix, mpcpho into batches of
// triangle rows that go to WORK16. Both hand a diagonally scaled system to sparsq, which sees the
// matrix through product callbacks, so the out-of-core products take their tables from the shared
// MP2PTR. The array l carries the right-hand side in and the solution out. mpw2ij reads the same
// two files again after the solve.
constexpr int kMoints = 9, kWork15 = 15, kWork16 = 16;



double dot(const double* a, const double* b, int n) {
    double s = 0;
    for (int k = 0; k < n; ++k) s += a[k] * b[k];
    return s;
}

// Pair index of virtual a and occupied i (occupied fastest).
inline int64_t kpair(const MoZvec& z, int a, int i) { return i + int64_t(z.nocc) * a; }

// Calls add(row, col, value) for every integral term of the orbital Hessian's lower triangle
// (row >= col, pair indices), reading WORK15 and MOINTS once from their starts.
template <class Add>
void hessian_terms(const MoZvec& z, Add add) {
    // Both files are read in the order the first stage wrote them: WORK15 by I, then k >= I;
    // MOINTS by I, then a. Nothing here checks which block a record holds, so a changed loop order
    // would pair integrals with the wrong orbitals.
    const int nocc = z.nocc, nvir = z.nvir, m = z.nmo;
    const int64_t t = int64_t(m) * (m + 1) / 2;
    std::vector<double> blk(static_cast<size_t>(t));
    std::vector<int32_t> ib(static_cast<size_t>(t));
    own_io([&] {
        seqrew(kWork15);
        seqrew(kMoints);
    });
    for (int I = 0; I < nocc; ++I)
        for (int k = I; k < nocc; ++k) {
            int32_t mm = 0, kk = 0;
            own_io([&] { trfrd(kWork15, blk.data(), mm, ib.data(), kk, t); });
            if (z.debug) trfprt(blk.data(), ib.data(), mm, m, k + 1, I + 1);
            for (int a = 0; a < nvir; ++a)
                for (int b = 0; b <= a; ++b) {
                    const double v = blk[size_t(tri0(nocc + a, nocc + b))];
                    if (v == 0) continue;
                    add(kpair(z, a, k), kpair(z, b, I), -v);
                    if (I != k && b < a) add(kpair(z, a, I), kpair(z, b, k), -v);
                }
        }
    for (int I = 0; I < nocc; ++I)
        for (int a = 0; a < nvir; ++a) {
            int32_t mm = 0, kk = 0;
            own_io([&] { trfrd(kMoints, blk.data(), mm, ib.data(), kk, t); });
            if (z.debug) trfprt(blk.data(), ib.data(), mm, m, nocc + a + 1, I + 1);
            for (int b = 0; b < a; ++b)
                for (int j = 0; j < nocc; ++j) {
                    const double v = blk[size_t(tri0(nocc + b, j))];
                    if (v == 0) continue;
                    add(kpair(z, a, I), kpair(z, b, j), 4 * v);
                    add(kpair(z, a, j), kpair(z, b, I), -v);
                }
            for (int j = 0; j <= I; ++j) add(kpair(z, a, I), kpair(z, a, j), 3 * blk[size_t(tri0(nocc + a, j))]);
        }
}

double diag_term(const MoZvec& z, int64_t k) {
    // Undoes kpair: with nocc = 3, k = 7 gives i = 1 and a = 2.
    const int i = int(k % z.nocc), a = int(k / z.nocc);
    return z.e[z.nocc + a] - z.e[i];
}

// The pairs that enter the system: with symmetry those whose two orbitals share a representation.
std::vector<int64_t> allowed_pairs(const MoZvec& z) {
    // With a outside and i inside, the pair indices come out ascending. The in-place reduction in
    // mpcphf and the early stop of the row loop in mpcpho rest on that order.
    std::vector<int64_t> keep;
    for (int a = 0; a < z.nvir; ++a)
        for (int i = 0; i < z.nocc; ++i)
            if (!z.usesym || z.irrep[z.nocc + a] == z.irrep[i]) keep.push_back(kpair(z, a, i));
    return keep;
}

// L (nvir x nocc, virtual fastest) at pair k.
inline double& at(const MoZvec& z, double* l, int64_t k) { return l[size_t(k % z.nocc) * z.nvir + size_t(k / z.nocc)]; }

// L = x on the allowed pairs, 0 elsewhere.
void scatter(const MoZvec& z, const std::vector<int64_t>& keep, const double* x, double* l) {
    // l still holds the right-hand side on entry, so pairs left out by symmetry, which have no
    // equation, must be cleared here.
    std::fill(l, l + int64_t(z.nvir) * z.nocc, 0.0);
    for (size_t q = 0; q < keep.size(); ++q) at(z, l, keep[q]) = x[q];
}

void print_pai(const MoZvec& z, const double* l) {
    if (!z.debug) return;
    fwrite(6, "(/,' PAI(VIRT,OCC)')");
    prsq(l, z.nocc, z.nvir, z.nvir);
}

void sizes_line(const char* how, int64_t n) {
    fwrite(6, "(5X,'CHOOSING " + std::string(how) + " SOLUTION OF THE CPHF EQUATIONS,',/,5X,"
                                                    "'THE SIZE OF THE LINEAR EQUATION SYSTEM IS',I10)",
           n);
}

// The compact copy and the file of the out-of-core form, for its product routines.
struct Mp2ptr {
    // The product callbacks have no argument for these tables, so mpcpho sets them before it calls
    // sparsq and resets them afterwards, because they point into its local vectors. counts[k] is
    // the number of kept entries in row k; cols has their column numbers in the same running order
    // as the values.
    int unit = kWork16;
    const int32_t* counts = nullptr;
    const int32_t* cols = nullptr;
    const double* dinv = nullptr;
    double* vals = nullptr;  // reader's buffers of the file form
    int32_t* labs = nullptr;
};
Mp2ptr MP2PTR;

}  // namespace

// ------------------------------------------------------------------ products
void sparax1(const double* m, int ld, const double* u, double* y, int n) {
    for (int r = 0; r < n; ++r) y[r] = 0;
    for (int c = 0; c < n; ++c) {
        const double uc = u[c];
        const double* col = m + size_t(c) * ld;
        for (int r = 0; r < n; ++r) y[r] += col[r] * uc;
    }
}

void sparxa1(const double* m, int ld, const double* u, double* y, int n) {
    for (int c = 0; c < n; ++c) y[c] = dot(m + size_t(c) * ld, u, n);
}

void mpspax(const double* m, int, const double* u, double* y, int n) {
    std::fill(y, y + n, 0.0);
    const int32_t* cnt = MP2PTR.counts;
    const int32_t* col = MP2PTR.cols;
    int64_t q = 0;
    for (int k = 0; k < n; ++k)
        for (int32_t e = 0; e < cnt[k]; ++e, ++q) {
            const int c = col[q];
            // One stored entry stands for (k,c) and (c,k), so it is used twice unless it is
            // diagonal. If row 1 holds 0.5 at column 0 and u = (2, 4), y[1] gains 1 and y[0] gains
            // 2.
            y[k] += m[q] * u[c];
            if (c != k) y[c] += m[q] * u[k];
        }
    for (int k = 0; k < n; ++k) y[k] *= MP2PTR.dinv[k];
}

void mpouax(const double*, int, const double* u, double* y, int n) {
    std::fill(y, y + n, 0.0);
    double* v = MP2PTR.vals;
    // Each product reads the whole triangle once from the start of the file, one record per row,
    // so a single row buffer and its labels are enough.
    own_io([&] { seqrew(MP2PTR.unit); });
    for (int k = 0; k < n; ++k) {
        int32_t mm = 0, kk = 0;
        own_io([&] { trfrd(MP2PTR.unit, v, mm, MP2PTR.labs, kk, n); });
        for (int c = 0; c < k; ++c) {
            y[k] += v[c] * u[c];
            y[c] += v[c] * u[k];
        }
        y[k] += v[k] * u[k];
    }
    for (int k = 0; k < n; ++k) y[k] *= MP2PTR.dinv[k];
}

// ------------------------------------------------------------------ solver
void sparsq(const double* m, int ld, const double* c, double* x, int n, double* g, double* h, double* xi, double* chi,
            SparProd prod, SparProd tprod) {
    // Convergence means |M*x-c|^2 <= n*eps^2*|c|^2. For n = 100 the factor is 1.0e-12, a relative
    // residual norm of 1.0e-6.
    const double eps = 1.0e-7, tol = n * eps * eps;
    const bool master = PAR.maswrk != 0;
    const double bsq = dot(c, c, n);
    double rp = 0;
    for (int starts = 1;; ++starts) {
        prod(m, ld, x, xi, n);
        for (int k = 0; k < n; ++k) xi[k] -= c[k];
        rp = dot(xi, xi, n);
        // Already a solution (a zero right-hand side with x = 0): nothing to search.
        if (rp <= bsq * tol) return;
        // Conjugate gradients on the squared residual. In the in-core call tprod multiplies by the
        // transpose, so the negated g points downhill and serves as the first search direction h.
        tprod(m, ld, xi, g, n);
        for (int k = 0; k < n; ++k) h[k] = g[k] = -g[k];
        bool restart = false;
        for (int64_t it = 0; it < 10 * int64_t(n); ++it) {
            prod(m, ld, h, xi, n);
            const double num = dot(g, h, n), den = dot(xi, xi, n);
            if (den == 0) {
                if (master) fwrite(6, "(1X,'VERY SINGULAR MATRIX IN SPARSQ')");
                abrt();
            }
            const double alpha = num / den;
            for (int k = 0; k < n; ++k) {
                // xi now keeps the old x, so that a step which raises the residual can be undone
                // below.
                xi[k] = x[k];
                x[k] += alpha * h[k];
            }
            prod(m, ld, x, chi, n);
            for (int k = 0; k < n; ++k) chi[k] -= c[k];
            const double rsq = dot(chi, chi, n);
            if (rsq <= bsq * tol) return;
            if (rsq >= rp) {
                // No progress: go back to the better vector and start the search afresh; a
                // search that stalls three times stops the run instead of passing on a vector
                // that does not solve the equations.
                if (rsq > rp) std::copy(xi, xi + n, x);
                if (starts <= 2) {
                    restart = true;
                    break;
                }
                if (master)
                    fwrite(6, "(1X,'SPARSQ: NO PROGRESS AFTER',I2,' STARTS OF THE CPHF SOLUTION',/,1X,"
                              "'   RESIDUAL NORM |M*X-C| =',1P,E13.6,/,1X,'CONVERGENCE CRITERION IS',1P,E13.6)",
                           starts, std::sqrt(rp), std::sqrt(bsq * tol));
                abrt();
            }
            rp = rsq;
            tprod(m, ld, chi, xi, n);
            double gam = 0;
            // Polak-Ribiere factor: xi is the new gradient and g the negative of the old one, so g
            // + xi is their difference. g may be overwritten after this sum and d are complete,
            // not before.
            for (int k = 0; k < n; ++k) gam += xi[k] * (g[k] + xi[k]);
            const double d = dot(g, g, n);
            if (d == 0) return;
            gam /= d;
            for (int k = 0; k < n; ++k) {
                g[k] = -xi[k];
                h[k] = gam * h[k] + g[k];
            }
        }
        if (restart) continue;
        if (master) fwrite(6, "(1X,'TOO MANY ITERATIONS IN SPARSQ')");
        abrt();
    }
}

// ------------------------------------------------------------------ in-core form
void mpcphf(const MoZvec& z, double* l) {
    const int64_t n = int64_t(z.nvir) * z.nocc;
    std::vector<double> a(size_t(n) * n, 0.0);
    hessian_terms(z, [&](int64_t r, int64_t c, double v) { a[size_t(c) * n + r] += v; });
    for (int64_t k = 0; k < n; ++k) a[size_t(k) * n + k] += diag_term(z, k);
    for (int64_t c = 0; c < n; ++c)
        for (int64_t r = c + 1; r < n; ++r) a[size_t(r) * n + c] = a[size_t(c) * n + r];
    if (z.debug) {
        fwrite(6, "(/,' MP2-CPHF MATRIX (FULL)')");
        prsq(a.data(), int(n), int(n), int(n));
    }
    const std::vector<int64_t> keep = allowed_pairs(z);
    const int np = int(keep.size());
    std::vector<double> rhs(static_cast<size_t>(std::max(np, 1)));
    for (int q = 0; q < np; ++q) rhs[size_t(q)] = at(z, l, keep[size_t(q)]);
    if (np < n) {
        // Packs the allowed rows and columns to the front of the same array. keep ascends, so a
        // target never lies beyond its source and no element is overwritten before it is read.
        // With keep = {0, 3} and n = 4, element (1,1) moves from place 15 to place 3.
        for (int c = 0; c < np; ++c)
            for (int r = 0; r < np; ++r) a[size_t(c) * np + r] = a[size_t(keep[size_t(c)]) * n + keep[size_t(r)]];
        if (z.debug) {
            fwrite(6, "(/,' MP2-CPHF MATRIX (REDUCED)')");
            prsq(a.data(), np, np, np);
        }
    }
    std::vector<double> x(static_cast<size_t>(std::max(np, 1)), 0.0);
    if (np > 0) {
        // Each equation is divided by its diagonal, right-hand side included, which leaves the
        // solution unchanged. The scaled matrix is no longer symmetric, which is why this call
        // hands sparsq one product for M and another for its transpose.
        for (int r = 0; r < np; ++r) {
            const double s = 1.0 / a[size_t(r) * np + r];
            for (int c = 0; c < np; ++c) a[size_t(c) * np + r] *= s;
            rhs[size_t(r)] *= s;
        }
        if (z.print) sizes_line("IN CORE", np);
        const size_t sz = static_cast<size_t>(np);
        std::vector<double> g(sz), h(sz), xi(sz), chi(sz);
        sparsq(a.data(), np, rhs.data(), x.data(), np, g.data(), h.data(), xi.data(), chi.data(), sparax1, sparxa1);
    }
    scatter(z, keep, x.data(), l);
    print_pai(z, l);
}

// ------------------------------------------------------------------ out-of-core form
void mpcpho(const MoZvec& z, double* l, int64_t m) {
    const int64_t n = int64_t(z.nvir) * z.nocc;
    const double cut = z.cutoff;
    std::vector<char> ok(static_cast<size_t>(n), 0);
    const std::vector<int64_t> keep = allowed_pairs(z);
    for (const int64_t k : keep) ok[size_t(k)] = 1;
    const int np = int(keep.size());
    std::vector<double> dinv(static_cast<size_t>(std::max(np, 1))), row(static_cast<size_t>(std::max<int64_t>(n, 1)));
    std::vector<int32_t> lab(static_cast<size_t>(std::max<int64_t>(n, 1)));
    own_io([&] { seqrew(kWork16); });
    int64_t stored = 0;
    int nred = 0;
    std::vector<double> batch;
    for (int64_t r0 = 0; r0 < n;) {
        // Rows r0 .. r1-1 (row k holds k+1 entries) as many as fit in m words.
        int64_t r1 = r0, words = 0;
        while (r1 < n && words + r1 + 1 <= m) words += ++r1;
        auto off = [&](int64_t r) { return r * (r + 1) / 2 - r0 * (r0 + 1) / 2; };
        batch.assign(size_t(words), 0.0);
        // Each batch walks both integral files from start to end and drops the terms outside its
        // rows, so the number of batches sets the amount of reading.
        hessian_terms(z, [&](int64_t r, int64_t c, double v) {
            if (r >= r0 && r < r1) batch[size_t(off(r) + c)] += v;
        });
        for (int64_t r = r0; r < r1; ++r) batch[size_t(off(r) + r)] += diag_term(z, r);
        for (int64_t r = r0; r < r1; ++r) {
            if (!ok[size_t(r)]) continue;
            const double* src = batch.data() + off(r);
            int len = 0;
            // The row is squeezed to the allowed columns, numbered by their place in keep. As r
            // itself is allowed, the last entry is the diagonal, and its inverse is taken before
            // the row goes to the writer with its cutoff.
            for (int q = 0; q < np && keep[size_t(q)] <= r; ++q) row[size_t(len++)] = src[keep[size_t(q)]];
            dinv[size_t(nred++)] = 1.0 / row[size_t(len - 1)];
            int32_t mm = 0, kk = 0;
            own_io([&] { trfwtm(kWork16, row.data(), mm, lab.data(), kk, len, 1, cut); });
            stored += mm;
        }
        r0 = r1;
    }
    std::vector<double> rhs(static_cast<size_t>(std::max(np, 1))), x(static_cast<size_t>(std::max(np, 1)), 0.0);
    for (int q = 0; q < np; ++q) rhs[size_t(q)] = at(z, l, keep[size_t(q)]) * dinv[size_t(q)];
    if (z.print)
        fwrite(6, "(5X,'CHOOSING OUT OF CORE SOLUTION OF THE CPHF EQUATIONS,',/,5X,"
                  "'THE SIZE OF THE LINEAR EQUATION SYSTEM IS',I10,/,5X,I8,' ELEMENTS OF THE ORBITAL HESSIAN ARE STORED ON',"
                  "' FILE',I3)",
               np, stored, kWork16);
    std::vector<double> g(size_t(std::max(np, 1))), h(g.size()), xi(g.size()), chi(g.size());
    std::vector<int32_t> counts, cols;
    std::vector<double> vals;
    MP2PTR = Mp2ptr{};
    MP2PTR.dinv = dinv.data();
    if (np > 0) {
        // The compact copy needs a value and a column number for each stored element and a count
        // for each row: np = 1000 with 50000 elements asks for 101000 words. With less room, each
        // product reads WORK16.
        if (m < np + 2 * stored) {
            std::vector<double> rv(static_cast<size_t>(np));
            std::vector<int32_t> rl(static_cast<size_t>(np));
            MP2PTR.vals = rv.data();
            MP2PTR.labs = rl.data();
            sparsq(nullptr, np, rhs.data(), x.data(), np, g.data(), h.data(), xi.data(), chi.data(), mpouax, mpouax);
        } else {
            if (z.print) fwrite(6, "(5X,'USING FAST PACKED ROUTINES WITH NWORD=',I10)", np + 2 * stored);
            // mpcprd: the entries above the cutoff, row by row.
            counts.assign(size_t(np), 0);
            std::vector<double> rv(static_cast<size_t>(np));
            std::vector<int32_t> rl(static_cast<size_t>(np));
            own_io([&] { seqrew(kWork16); });
            for (int k = 0; k < np; ++k) {
                int32_t mm = 0, kk = 0;
                own_io([&] { trfrd(kWork16, rv.data(), mm, rl.data(), kk, np); });
                for (int c = 0; c <= k; ++c)
                    if (std::fabs(rv[size_t(c)]) > cut) {
                        cols.push_back(c);
                        vals.push_back(rv[size_t(c)]);
                        ++counts[size_t(k)];
                    }
            }
            MP2PTR.counts = counts.data();
            MP2PTR.cols = cols.data();
            sparsq(vals.data(), np, rhs.data(), x.data(), np, g.data(), h.data(), xi.data(), chi.data(), mpspax, mpspax);
        }
    }
    MP2PTR = Mp2ptr{};
    scatter(z, keep, x.data(), l);
    print_pai(z, l);
}

// ------------------------------------------------------------------ W2(OCC,OCC) from the MO integrals
void mpw2ij(const MoZvec& z, const double* p2oo, const double* p2vv, const double* zv, double* w2oo, double* w2vo1) {
    const int nocc = z.nocc, nvir = z.nvir, m = z.nmo;
    const int64_t t = int64_t(m) * (m + 1) / 2;
    std::vector<double> blk(static_cast<size_t>(t));
    std::vector<int32_t> ib(static_cast<size_t>(t));
    auto P = [&](int k, int l) { return p2oo[size_t(l) * nocc + k]; };
    auto V = [&](int a, int b) { return p2vv[size_t(b) * nvir + a]; };
    auto Z = [&](int a, int k) { return zv[size_t(k) * nvir + a]; };
    auto W = [&](int k, int l) -> double& { return w2oo[size_t(l) * nocc + k]; };
    own_io([&] {
        seqrew(kWork15);
        seqrew(kMoints);
    });
    for (int i = 0; i < nocc; ++i)
        for (int j = i; j < nocc; ++j) {
            int32_t mm = 0, kk = 0;
            own_io([&] { trfrd(kWork15, blk.data(), mm, ib.data(), kk, t); });
            auto M = [&](int p, int q) { return blk[size_t(tri0(p, q))]; };
            for (int k = 0; k < nocc; ++k) {
                double s1 = 0, s2 = 0;
                for (int l = 0; l < nocc; ++l) {
                    s1 += M(l, k) * P(l, i);
                    s2 += M(l, k) * P(l, j);
                }
                // The block is read once for i <= j and serves both orders of the pair. For i == j
                // the two updates are the same term, hence the test on the second.
                W(j, k) += s1;
                if (i != j) W(i, k) += s2;
            }
            // s is the Coulomb sum over the whole relaxed density: the occupied and virtual blocks
            // in full, and the virtual-occupied block once with a factor 2 for its mirror image.
            double s = 0;
            for (int k = 0; k < nocc; ++k)
                for (int l = 0; l < nocc; ++l) s += M(k, l) * P(k, l);
            for (int a = 0; a < nvir; ++a)
                for (int k = 0; k < nocc; ++k) s += 2 * M(nocc + a, k) * Z(a, k);
            for (int a = 0; a < nvir; ++a)
                for (int b = 0; b < nvir; ++b) s += M(nocc + a, nocc + b) * V(a, b);
            W(j, i) -= 2 * s;
            if (i != j) W(i, j) -= 2 * s;
        }
    for (int i = 0; i < nocc; ++i)
        for (int a = 0; a < nvir; ++a) {
            int32_t mm = 0, kk = 0;
            own_io([&] { trfrd(kMoints, blk.data(), mm, ib.data(), kk, t); });
            auto M = [&](int p, int q) { return blk[size_t(tri0(p, q))]; };
            for (int k = 0; k < nocc; ++k) {
                double s = 0;
                // Exchange with Z and with the virtual density comes from the (ia|..) blocks,
                // which keep their occupied-occupied and virtual-occupied pairs on MOINTS. W need
                // not be symmetric here, since mpgtrp adds the transpose later.
                for (int l = 0; l < nocc; ++l) s += 2 * M(l, k) * Z(a, l);
                for (int b = 0; b < nvir; ++b) s += M(nocc + b, k) * V(b, a);
                W(k, i) += s;
            }
        }
    for (int i = 0; i < nocc; ++i)
        for (int a = 0; a < nvir; ++a) w2vo1[size_t(i) * nvir + a] -= z.e[i] * Z(a, i);
}

}  // namespace korvid
