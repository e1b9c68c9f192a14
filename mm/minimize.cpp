// The sparse MM Hessian, the preconditioners and the truncated-Newton minimiser with its line
// search.
#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "mm/mm.h"
#include "mm/solvation.h"
#include "mm/text.h"

namespace korvid {

// Minimises a function by truncated Newton steps on a sparse symmetric Hessian. tncg has the
// Hessian filled through a callback, solve finds a direction by preconditioned conjugate
// gradients, and search moves x along it and leaves the matching f and g for the next round;
// hessian fills such a matrix from the energy terms. The diagonal is stored apart, and row i keeps
// its elements right of the diagonal in h[hinit[i]] to h[hstop[i]], with hstop inclusive and hinit
// - 1 for an empty row. precond keeps its factor in ICC between calls, so iteration 0 has to come
// first for a new matrix.
void SparseHessian::size_for(int n) {
    // The element arrays go to full capacity at once, so later calls do not reallocate them.
    if (h.size() < size_t(MAXHESS)) {
        h.assign(size_t(MAXHESS), 0.0);
        hindex.assign(size_t(MAXHESS), 0);
    }
    // Sizes only grow. A new row gets hinit 0 and hstop -1, so a loop over its elements runs zero
    // times.
    if (hdiag.size() < size_t(n)) {
        hdiag.resize(size_t(n), 0.0);
        hinit.resize(size_t(n), 0);
        hstop.resize(size_t(n), -1);
    }
}

// ---------------------------------------------------------------------------------------------
// Hessian driver

namespace {

// HESSN.h[r][k][c] takes the derivative with respect to coordinate r of the atom being processed
// and coordinate c of atom k. Without clearing, values of the previous atom would be read as this
// one's.
void clear_rows(int n) {
    for (auto& r : HESSN.h)
        for (int k = 0; k <= n; ++k) r[size_t(k)] = {0, 0, 0};
}

}  // namespace

// Fills hs for the current coordinates, one atom at a time, keeping the upper triangle. Atoms are
// numbered from 1, matrix rows from 0.
void hessian(SparseHessian& hs) {
    const int n = ATOMST.n, nv = 3 * n;
    hs.size_for(nv);
    // Rows of atoms not in use are skipped below, so they must already be empty with a zero
    // diagonal.
    for (int i = 0; i < nv; ++i) {
        hs.hinit[size_t(i)] = 0;
        hs.hstop[size_t(i)] = -1;
        hs.hdiag[size_t(i)] = 0;
    }
    if (BOUND.use_bounds) bounds();
    if (POTENT.use[T_ORBIT]) piscf();
    if (POTENT.use[T_BORN]) born();
    std::vector<double> xs, ys, zs;
    if (POTENT.use[T_VDW]) {
        xs.assign(size_t(n + 1), 0.0), ys = xs, zs = xs;
        for (int a = 1; a <= n; ++a) {
            // The site of an atom tied to another one lies on the line between them, at fraction
            // kred from the partner. With the partner at 0, the atom at 1.0 and a factor of 0.9,
            // the site is at 0.9.
            const int p = VDW.ired[size_t(a)];
            if (p == 0 || p == a) {
                xs[size_t(a)] = ATOMST.x[size_t(a)], ys[size_t(a)] = ATOMST.y[size_t(a)], zs[size_t(a)] = ATOMST.z[size_t(a)];
                continue;
            }
            const double f = VDW.kred[size_t(a)];
            xs[size_t(a)] = ATOMST.x[size_t(p)] + f * (ATOMST.x[size_t(a)] - ATOMST.x[size_t(p)]);
            ys[size_t(a)] = ATOMST.y[size_t(p)] + f * (ATOMST.y[size_t(a)] - ATOMST.y[size_t(p)]);
            zs[size_t(a)] = ATOMST.z[size_t(p)] + f * (ATOMST.z[size_t(a)] - ATOMST.z[size_t(p)]);
        }
    }
    const double cut = CUTOFF.hesscut;
    int count = 0;
    std::vector<int> keep;
    keep.reserve(size_t(n));
    for (int i = 1; i <= n; ++i) {
        if (!USAGE.use[size_t(i)]) continue;
        clear_rows(n);
        if (POTENT.use[T_BOND]) ebond2(i);
        if (POTENT.use[T_ANGLE]) eangle2(i);
        if (POTENT.use[T_STRBND]) estrbnd2(i);
        if (POTENT.use[T_UREY]) eurey2(i);
        if (POTENT.use[T_ANGANG]) eangang2(i);
        if (POTENT.use[T_OPBEND]) eopbend2(i);
        if (POTENT.use[T_IMPROP]) eimprop2(i);
        if (POTENT.use[T_IMPTOR]) eimptor2(i);
        if (POTENT.use[T_TORSION]) etors2(i);
        if (POTENT.use[T_STRTOR]) estrtor2(i);
        if (POTENT.use[T_VDW]) evdw2(i, xs, ys, zs);
        if (POTENT.use[T_CHARGE]) {
            if (WARP.use_smooth) echarge8(i);
            else echarge2(i);
        }
        if (POTENT.use[T_CHGDPL]) echgdpl2(i);
        if (POTENT.use[T_DIPOLE]) edipole2(i);
        // One call serves both terms, so having both switched on does not run it twice.
        if (POTENT.use[T_MPOLE] || POTENT.use[T_POLAR]) empole2(i);
        if (POTENT.use[T_SOLV]) esolv2(i);
        if (POTENT.use[T_GEOM]) egeom2(i);
        if (POTENT.use[T_EXTRA]) extra2(i);
        const auto& hx = HESSN.h[0];
        const auto& hy = HESSN.h[1];
        const auto& hz = HESSN.h[2];
        // Atom 2 owns rows 3, 4 and 5.
        const int base = 3 * (i - 1);
        hs.hdiag[size_t(base)] += hx[size_t(i)][0];
        hs.hdiag[size_t(base + 1)] += hy[size_t(i)][1];
        hs.hdiag[size_t(base + 2)] += hz[size_t(i)][2];
        keep.clear();
        for (int k = i + 1; k <= n; ++k) {
            if (!USAGE.use[size_t(k)]) continue;
            double big = 0;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) big = std::max(big, std::fabs(HESSN.h[size_t(r)][size_t(k)][size_t(c)]));
            // A block is kept or dropped whole: at a cutoff of 1.0 a single element of 1.2 keeps
            // all nine. Dropping whole blocks lets the three rows of an atom share one list of
            // partners.
            if (big >= cut) keep.push_back(k);
        }
        // Three elements couple the atom's own coordinates (xy, xz, yz) and nine go with each kept
        // partner. The test runs before anything is stored, so the arrays are not overrun.
        const long need = long(count) + 3 + 9 * long(keep.size());
        if (need > MAXHESS) {
            if (mm_master()) {
                fwrite(IOUNIT.iout,
                       "(/,' Current atom :',I7,6X,'Total atoms :',I7,/,' Current required Hessian storage : ',I12,/,"
                       "' Maximum allowed Hessian storage :  ',I12,/,' Minimum significant Hessian value :',F12.5)",
                       i, n, int32_t(need), MAXHESS, cut);
                fwrite(IOUNIT.iout, "(/,' HESSIAN  --  Increase MAXHESS',' and/or HESSCUT')");
            }
            fatal();
        }
        auto store = [&](double v, int col) {
            hs.h[size_t(count)] = v;
            hs.hindex[size_t(count)] = col;
            ++count;
        };
        for (int r = 0; r < 3; ++r) {
            const int row = base + r;
            hs.hinit[size_t(row)] = count;
            // The atom's own elements come first in the row. The block preconditioner looks for
            // them at these positions, so the order must not change.
            for (int c = r + 1; c < 3; ++c) store(HESSN.h[size_t(r)][size_t(i)][size_t(c)], base + c);
            for (int k : keep)
                for (int c = 0; c < 3; ++c) store(HESSN.h[size_t(r)][size_t(k)][size_t(c)], 3 * (k - 1) + c);
            // For the third row of an atom without partners nothing was stored, and hstop becomes
            // hinit - 1.
            hs.hstop[size_t(row)] = count - 1;
        }
    }
    if (INFORM.verbose && mm_master()) {
        // Number of elements above the diagonal, against which the stored count is reported; the
        // guard avoids dividing by zero.
        const double pairs = 0.5 * double(nv) * double(nv - 1);
        const double offdiag = pairs > 0 ? 100.0 * count / pairs : 0.0;
        fwrite(IOUNIT.iout, "(' HESSIAN  --',I11,' Elements',F9.2,' % Off-diag H',F8.2,' % Storage')", count, offdiag,
               100.0 * count / double(MAXHESS));
    }
}

// ---------------------------------------------------------------------------------------------
// Sparse and dense helpers

void column(int n, const std::vector<int32_t>& hinit, const std::vector<int32_t>& hstop,
            const std::vector<int32_t>& hindex, std::vector<int32_t>& cinit, std::vector<int32_t>& cstop,
            std::vector<int32_t>& cindex, std::vector<int32_t>& cvalue) {
    // Builds a column view of the row-stored matrix without copying values: for slots cinit[k] to
    // cstop[k], cindex gives the row and cvalue the position in h.
    cinit.assign(size_t(n), 0);
    cstop.assign(size_t(n), 0);
    std::vector<int32_t> cnt(size_t(n), 0);
    int total = 0;
    for (int i = 0; i < n; ++i)
        for (int j = hinit[size_t(i)]; j <= hstop[size_t(i)]; ++j) ++cnt[size_t(hindex[size_t(j)])], ++total;
    // The arrays may stay longer than needed from an earlier call, so only cinit and cstop tell
    // which slots are valid.
    if (cindex.size() < size_t(total)) cindex.resize(size_t(total)), cvalue.resize(size_t(total));
    int run = 0;
    for (int k = 0; k < n; ++k) run += cnt[size_t(k)], cinit[size_t(k)] = run;  // one past the column's last slot
    // Rows are taken from last to first while slots are handed out backwards, which leaves the
    // rows of a column in ascending order; factorise depends on that. A column with rows 0 and 2
    // puts row 2 in its second slot, then row 0 in its first.
    for (int i = n - 1; i >= 0; --i)
        for (int j = hinit[size_t(i)]; j <= hstop[size_t(i)]; ++j) {
            const int k = hindex[size_t(j)];
            const int slot = --cinit[size_t(k)];
            cindex[size_t(slot)] = i;
            cvalue[size_t(slot)] = j;
        }
    // By now cinit has moved down to the first slot. An empty column gets cstop = cinit - 1.
    for (int k = 0; k < n; ++k) cstop[size_t(k)] = cinit[size_t(k)] + cnt[size_t(k)] - 1;
}

// Solves a x = b in place for a symmetric matrix by factors L D L^T: b returns the solution and a
// the factors. No square root is taken. For a = (4, 2, 3) and b = (8, 7) the factors are (0.25,
// 0.5, 0.5) and the solution is (1.25, 1.5).
void cholesky(int m, double* a, double* b) {
    // (i, k), i <= k, of the packed upper triangle
    auto at = [m](int i, int k) -> size_t { return size_t(i * (2 * m - i + 1) / 2 + (k - i)); };
    for (int i = 0; i < m; ++i) {
        for (int k = 0; k < i; ++k) {
            double s = a[at(k, i)];
            // Columns before i already hold L, while column i still holds L times d, so the
            // product needs no separate factor d.
            for (int l = 0; l < k; ++l) s -= a[at(l, k)] * a[at(l, i)];
            a[at(k, i)] = s;
        }
        double d = a[at(i, i)];
        for (int k = 0; k < i; ++k) {
            const double u = a[at(k, i)];
            const double lk = u * a[at(k, k)];  // the stored diagonal is 1 / d_k
            d -= u * lk;
            // The division by the pivot is put off until here, because both the scaled and the
            // unscaled value are needed for d.
            a[at(k, i)] = lk;
        }
        a[at(i, i)] = 1.0 / d;
    }
    for (int i = 1; i < m; ++i)
        for (int k = 0; k < i; ++k) b[i] -= a[at(k, i)] * b[k];
    // Applies the inverse of D and the back substitution in a single sweep.
    for (int i = m - 1; i >= 0; --i) {
        double s = a[at(i, i)] * b[i];
        for (int k = i + 1; k < m; ++k) s -= a[at(i, k)] * b[k];
        b[i] = s;
    }
}

// ---------------------------------------------------------------------------------------------
// Preconditioners

namespace {

struct IncompleteCholesky {
    // f uses the same slots as the matrix's h, so hinit, hstop and hindex describe it too. Its
    // elements are not divided by their pivot; fdiag holds the inverse pivots.
    std::vector<double> f, fdiag;
    std::vector<int32_t> cinit, cstop, cindex, cvalue;
    bool stable = false;
    // Relative shift of the diagonal in the last attempt.
    double alpha = 0;
};
IncompleteCholesky ICC;

// The absolute value keeps the scaling positive where the Hessian has a negative diagonal.
void diag_rule(int n, std::vector<double>& s, const std::vector<double>& r, const SparseHessian& hs) {
    for (int i = 0; i < n; ++i) s[size_t(i)] = r[size_t(i)] / std::fabs(hs.hdiag[size_t(i)]);
}

// Factorises the matrix on its own sparsity pattern, discarding elements that would fall outside
// it. If a pivot is not positive, the whole factorisation starts again with a larger diagonal
// shift.
void factorise(int n, const SparseHessian& hs) {
    column(n, hs.hinit, hs.hstop, hs.hindex, ICC.cinit, ICC.cstop, ICC.cindex, ICC.cvalue);
    int nstored = 0;
    // h is allocated at full capacity, so the highest slot in use sets the size of f.
    for (int i = 0; i < n; ++i) nstored = std::max(nstored, hs.hstop[size_t(i)] + 1);
    if (ICC.f.size() < size_t(nstored)) ICC.f.resize(size_t(nstored));
    ICC.fdiag.assign(size_t(n), 0.0);
    long ops = 0;
    double alpha = 0;
    // The shifts 0, 0.001, 0.002, ... 2.048: at most 13 tries.
    for (;;) {
        bool ok = true;
        for (int i = 0; i < n && ok; ++i) {
            double d = hs.hdiag[size_t(i)] * (1.0 + alpha);
            // Column i lists rows above i, which this attempt has already finished, so their
            // pivots and elements are ready.
            for (int q = ICC.cinit[size_t(i)]; q <= ICC.cstop[size_t(i)]; ++q) {
                const int m = ICC.cindex[size_t(q)];
                const double v = ICC.f[size_t(ICC.cvalue[size_t(q)])];
                d -= v * v * ICC.fdiag[size_t(m)];
                ++ops;
            }
            if (!(d > 0)) {  // also a NaN pivot
                ok = false;
                break;
            }
            // Tiny positive pivots are raised to 1e-7, so that their inverse stays bounded.
            if (d < 1e-7) d = 1e-7;
            ICC.fdiag[size_t(i)] = 1.0 / d;
            for (int k = hs.hinit[size_t(i)]; k <= hs.hstop[size_t(i)]; ++k) {
                const int j = hs.hindex[size_t(k)];
                double v = hs.h[size_t(k)];
                int a = ICC.cinit[size_t(i)], b = ICC.cinit[size_t(j)];
                const int ae = ICC.cstop[size_t(i)], be = ICC.cstop[size_t(j)];
                // Merges the two columns, both in ascending row order, to find the rows they
                // share. Columns with rows 0, 2, 5 and 2, 3 contribute through row 2 alone.
                while (a <= ae && b <= be) {
                    const int ma = ICC.cindex[size_t(a)], mb = ICC.cindex[size_t(b)];
                    if (ma == mb) {
                        v -= ICC.f[size_t(ICC.cvalue[size_t(a)])] * ICC.f[size_t(ICC.cvalue[size_t(b)])] *
                             ICC.fdiag[size_t(ma)];
                        ++ops;
                        ++a, ++b;
                    } else if (ma < mb) {
                        ++a;
                    } else {
                        ++b;
                    }
                }
                ICC.f[size_t(k)] = v;
            }
        }
        if (ok) {
            ICC.stable = true;
            ICC.alpha = alpha;
            if (INFORM.verbose && mm_master())
                fwrite(IOUNIT.iout, "(' PRECOND  --  Incomplete Cholesky',I12,' Operations',F8.3,' Alpha Value')",
                       int32_t(std::min<long>(ops, 2147483647L)), alpha);
            return;
        }
        alpha = alpha == 0 ? 0.001 : 2 * alpha;
        // 2.048 is the last shift tried, as the next doubling gives 4.096. The caller then finds
        // stable false and uses the diagonal.
        if (alpha > 2.1) {
            ICC.stable = false;
            ICC.alpha = alpha;
            if (INFORM.verbose && mm_master())
                fwrite(IOUNIT.iout, "(' PRECOND  --  Incomplete Cholesky is',' Unstable, using Diagonal Method')");
            return;
        }
    }
}

}  // namespace

// Reports on the latest factorisation; false before there has been one.
bool precond_stable() { return ICC.stable; }
double precond_alpha() { return ICC.alpha; }

// Sets s to an approximate solution of H s = r, by the method named. r and hs are not changed, and
// an unknown name copies r, as "none" does.
void precond(const std::string& method, int iter, int n, std::vector<double>& s, const std::vector<double>& r,
             const SparseHessian& hs) {
    s.resize(size_t(n));
    if (method == "none") {
        for (int i = 0; i < n; ++i) s[size_t(i)] = r[size_t(i)];
    } else if (method == "diag") {
        diag_rule(n, s, r, hs);
    } else if (method == "block") {
        // Copying first also covers trailing elements when n is not a multiple of 3.
        for (int i = 0; i < n; ++i) s[size_t(i)] = r[size_t(i)];
        for (int k = 0; k < n / 3; ++k) {
            const int a = 3 * k, b = a + 1, c = a + 2;
            auto elem = [&](int row, int nth, int col) {
                const int p = hs.hinit[size_t(row)] + nth;
                // Accepts the nth stored element if it lies in the wanted column; a missing
                // element counts as zero.
                return p <= hs.hstop[size_t(row)] && hs.hindex[size_t(p)] == col ? hs.h[size_t(p)] : 0.0;
            };
            double blk[6] = {hs.hdiag[size_t(a)], elem(a, 0, b), elem(a, 1, c),
                             hs.hdiag[size_t(b)], elem(b, 0, c), hs.hdiag[size_t(c)]};
            double rhs[3] = {r[size_t(a)], r[size_t(b)], r[size_t(c)]};
            cholesky(3, blk, rhs);
            s[size_t(a)] = rhs[0], s[size_t(b)] = rhs[1], s[size_t(c)] = rhs[2];
        }
    } else if (method == "ssor") {
        for (int i = 0; i < n; ++i) s[size_t(i)] = r[size_t(i)];
        // Forward sweep of the symmetric product (D + L) D^-1 (D + U). Rows hold the upper
        // triangle, so each solved value is pushed into the later entries instead of being
        // gathered from earlier ones.
        for (int i = 0; i < n; ++i) {
            s[size_t(i)] /= hs.hdiag[size_t(i)];
            for (int k = hs.hinit[size_t(i)]; k <= hs.hstop[size_t(i)]; ++k)
                s[size_t(hs.hindex[size_t(k)])] -= s[size_t(i)] * hs.h[size_t(k)];
        }
        // The backward sweep gathers along the row, where the later entries are already final.
        for (int i = n - 1; i >= 0; --i) {
            double v = s[size_t(i)] * hs.hdiag[size_t(i)];
            for (int k = hs.hinit[size_t(i)]; k <= hs.hstop[size_t(i)]; ++k)
                v -= hs.h[size_t(k)] * s[size_t(hs.hindex[size_t(k)])];
            s[size_t(i)] = v / hs.hdiag[size_t(i)];
        }
    } else if (method == "iccg") {
        // The factor is computed at iteration 0 and reused afterwards, so the matrix must not
        // change during one solve.
        if (iter == 0) factorise(n, hs);
        if (!ICC.stable) {
            diag_rule(n, s, r, hs);
            return;
        }
        for (int i = 0; i < n; ++i) s[size_t(i)] = r[size_t(i)];
        // The same two sweeps as for ssor, with the pivots of the factor in place of the matrix
        // diagonal and f in place of h.
        for (int i = 0; i < n; ++i) {
            s[size_t(i)] *= ICC.fdiag[size_t(i)];
            for (int k = hs.hinit[size_t(i)]; k <= hs.hstop[size_t(i)]; ++k)
                s[size_t(hs.hindex[size_t(k)])] -= s[size_t(i)] * ICC.f[size_t(k)];
        }
        for (int i = n - 1; i >= 0; --i) {
            double v = s[size_t(i)] / ICC.fdiag[size_t(i)];
            for (int k = hs.hinit[size_t(i)]; k <= hs.hstop[size_t(i)]; ++k)
                v -= ICC.f[size_t(k)] * s[size_t(hs.hindex[size_t(k)])];
            s[size_t(i)] = v * ICC.fdiag[size_t(i)];
        }
    } else {
        for (int i = 0; i < n; ++i) s[size_t(i)] = r[size_t(i)];
    }
}

// ---------------------------------------------------------------------------------------------
// Line search

namespace {
double dot(const std::vector<double>& a, const std::vector<double>& b, int n) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += a[size_t(i)] * b[size_t(i)];
    return s;
}
}  // namespace

// Moves x along p until the slope has fallen to cappa times its starting size, first by growing
// steps until a minimum is bracketed, then by cubic interpolation. x changes in place, g follows
// each evaluation and status tells the outcome. It should be blank on entry, since " ReSearch"
// would count as a restart already made.
void search(int n, double& f, std::vector<double>& g, std::vector<double>& x, const std::vector<double>& p,
            double f_move, double& angle, int& ncalls, const Objective& fgvalue, std::string& status) {
    // Zero means unset. tncg fills these fields before its first search, so its own defaults of
    // 5.0 and 8 take the place of 2.0 and 5.
    if (LINMIN.cappa == 0) LINMIN.cappa = 0.1;
    if (LINMIN.stpmin == 0) LINMIN.stpmin = 1e-20;
    if (LINMIN.stpmax == 0) LINMIN.stpmax = 2.0;
    if (LINMIN.angmax == 0) LINMIN.angmax = 180.0;
    if (LINMIN.intmax == 0) LINMIN.intmax = 5;
    const double cappa = LINMIN.cappa, stpmin = LINMIN.stpmin, stpmax = LINMIN.stpmax;
    std::vector<double> s(p.begin(), p.begin() + n);
    const double snorm = std::sqrt(dot(s, s, n)), gnorm = std::sqrt(dot(g, g, n));
    angle = 0;
    if (snorm == 0 || gnorm == 0) {
        // No direction or no slope: nothing to search along.
        status = "WideAngle";
        return;
    }
    // With a unit vector, steps are real distances and the dot product with g is the slope along
    // the line.
    for (auto& v : s) v /= snorm;
    double sg = dot(s, g, n), f0 = f;
    // Rounding could push the ratio just past 1, where acos has no value.
    const double cosang = std::clamp(-sg / gnorm, -1.0, 1.0);
    angle = std::acos(cosang) * 57.29577951308232;
    if (angle > LINMIN.angmax) {
        status = "WideAngle";
        return;
    }
    // The last term is the distance to the minimum of a parabola that drops by f_move. With f_move
    // 3, slope -2, stpmax 5 and snorm 4 the first step is 3.
    double step = std::max(stpmin, std::min({stpmax, snorm, 2.0 * std::fabs(f_move / sg)}));
    // Moves are relative to where x stands, so the code below must keep track of whether x is at
    // a, b or c.
    auto move = [&](double t) {
        for (int i = 0; i < n; ++i) x[size_t(i)] += t * s[size_t(i)];
    };
    auto eval = [&]() {
        ++ncalls;
        return fgvalue(x, g);
    };
    for (;;) {  // bracketing; at most one restart
        int intpln = 0;
        double fa = f0, sga = sg, fb = 0, sgb = 0, fc = 0, sgc = 0, cub = 0;
        bool bracketed = false;
        // The walk along a line on which the function keeps falling ends after MAXWALK steps.
        constexpr int MAXWALK = 1000;
        for (int walk = 0; walk < MAXWALK; ++walk) {
            move(step);
            fb = eval();
            sgb = dot(g, s, n);
            // Accepts a point with a small enough slope, provided the function fell on this
            // stretch.
            if (std::fabs(sgb / sg) <= cappa && fb < fa) {
                f = fb;
                if (trimtext(status) == 0) status = " Success ";
                return;
            }
            // A change of sign in the slope or a rise in the function shows that a minimum lies
            // between a and b.
            if (sga * sgb < 0 || fb > fa) {
                bracketed = true;
                break;
            }
            // While the slope flattens, the next step is estimated from the drop and the change of
            // slope, kept between one and four times the last step. A drop of 6 with a slope
            // change of 2 turns a step of 1 into 3. A steepening slope just doubles it.
            if (sgb > sga) step = std::max(step, std::min(4 * step, (fa - fb) / (sgb - sga)));
            else step = 2 * step;
            fa = fb, sga = sgb;
            step = std::min(step, stpmax);
            // An infinite or NaN value cannot lead to a bracket, so the walk ends with an error
            // status.
            if (!std::isfinite(fb)) break;
        }
        if (!bracketed) {
            f = fb;
            status = "IntplnErr";
            return;
        }
        bool recover = false;
        for (;;) {  // interpolation, x at b
            ++intpln;
            // Fits a cubic to both values and slopes; cub is the distance back from b to its
            // minimum. For (t - 1)^2 between 0 and 3, ttt is 1, the root is 3 and cub is 2, which
            // lands on t = 1.
            const double ttt = 3 * (fb - fa) / step - sga - sgb;
            double tt = ttt * ttt - sga * sgb;
            if (tt < 0) {
                f = fb;
                status = "IntplnErr";
                return;
            }
            tt = std::sqrt(tt);
            cub = step * (sgb + tt + ttt) / (sgb - sga + 2 * tt);
            // Written as a negation so that a NaN is rejected as well. x is still at b, so fb and
            // g match it.
            if (!(cub >= 0 && cub <= step)) {
                f = fb;
                status = "IntplnErr";
                return;
            }
            move(-cub);
            fc = eval();
            sgc = dot(g, s, n);
            if (std::fabs(sgc / sg) <= cappa) {
                f = fc;
                if (trimtext(status) == 0) status = " Success ";
                return;
            }
            if (fc > fa && fc > fb) {
                recover = true;
                break;
            }
            // c has come too close to an end for another fit to help, or the number of fits is
            // used up.
            if (std::min(std::fabs(cub), std::fabs(step - cub)) < stpmin || intpln >= LINMIN.intmax) {
                recover = true;
                break;
            }
            // Chooses the half that still encloses the minimum: by opposite slopes at a and c or,
            // if a and b slope the same way, also when c is not below a.
            const bool keep_ac = sga * sgb >= 0 ? (sga * sgc < 0 || fc >= fa) : !(sga * sgc >= 0);
            if (keep_ac) {
                // c becomes the new b. x is already there, so only the interval shrinks: 3 with
                // cub 2 leaves 1.
                fb = fc, sgb = sgc, step -= cub;
            } else {
                // Returns x to b, because the next fit measures back from there; c becomes the new
                // a.
                move(cub);
                fa = fc, sga = sgc, step = cub;
            }
        }
        (void)recover;
        // Recover at the best of a, b, c.
        const double fmin = std::min({fa, fb, fc});
        double slope = sgc;
        // x stands at c here. a lies step - cub behind it and b lies cub ahead.
        if (fa == fmin) {
            move(cub - step);
            slope = sga;
        } else if (fb == fmin) {
            move(cub);
            slope = sgb;
        }
        if (fmin > f0) {
            // g belongs to the last point evaluated, so a fresh evaluation makes f and g match x
            // before returning.
            f = eval();
            status = "IntplnErr";
            return;
        }
        f0 = fmin;
        sg = slope;
        if (sg > 0) {
            // The restart must head downhill, so an uphill slope at the best point reverses the
            // direction.
            for (auto& v : s) v = -v;
            sg = -sg;
        }
        // Restarts with a tenth of the longer part of the last interval, because the larger steps
        // failed.
        step = std::max(stpmin, 0.1 * std::max(cub, step - cub));
        // A second failure ends the search; the status set below is what marks the first.
        if (status == " ReSearch") {
            f = eval();
            status = "BadIntpln";
            return;
        }
        status = " ReSearch";
    }
}

// ---------------------------------------------------------------------------------------------
// Truncated-Newton minimiser

namespace {

std::string TN_STATUS;
// Kept between calls so that its large element arrays are not allocated again.
SparseHessian TN_HESS;

// Solves H p = -g approximately by conjugate gradients. "newton" and "tncg" multiply by the stored
// matrix, while "dtncg" takes the product from gradient differences and uses hs for
// preconditioning at most. icgtot accumulates the iterations.
void solve(const std::string& mode, const std::string& method, bool negtest, int n, std::vector<double>& p,
           std::vector<double>& x, std::vector<double>& g, SparseHessian& hs, int iter, int& icgtot, int& ncalls,
           const Objective& fgvalue, std::string& status) {
    // Scaling gives the diagonal unit size. It is left out for "dtncg", whose products come from
    // unscaled gradients.
    const bool scaled = !(mode == "dtncg" || method == "none");
    std::vector<double> c;
    if (scaled) {
        c.assign(size_t(n), 1.0);
        for (int i = 0; i < n; ++i) {
            const double d = std::fabs(hs.hdiag[size_t(i)]);
            if (d > 0) c[size_t(i)] = 1.0 / std::sqrt(d);  // a zero diagonal keeps its scale
        }
        for (int i = 0; i < n; ++i) {
            // g and hs are scaled in place. g is put back at the end; hs stays scaled on return.
            g[size_t(i)] *= c[size_t(i)];
            hs.hdiag[size_t(i)] *= c[size_t(i)] * c[size_t(i)];
            for (int k = hs.hinit[size_t(i)]; k <= hs.hstop[size_t(i)]; ++k)
                hs.h[size_t(k)] *= c[size_t(i)] * c[size_t(hs.hindex[size_t(k)])];
        }
    }
    p.assign(size_t(n), 0.0);
    const size_t nn = static_cast<size_t>(n);
    std::vector<double> r(nn), s, d, q(nn), xd, gd(nn);
    // The start is p = 0, so the first residual is -g.
    for (int i = 0; i < n; ++i) r[size_t(i)] = -g[size_t(i)];
    const double gnorm = std::sqrt(dot(g, g, n));
    precond(method, 0, n, s, r, hs);
    d = s;
    double rs = dot(s, r, n);
    double eps = 1e-10;
    int maxiter = n;
    if (mode != "newton") {
        // Far from the minimum a rough solution is enough, and the tolerance tightens with the
        // iteration number and the gradient. At iteration 4 with n = 900 and gnorm 3 it is 0.1,
        // with at most 300 iterations. iter must be at least 1.
        eps = std::min(1.0 / iter, gnorm / std::sqrt(double(n)));
        maxiter = int(std::lround(10.0 * std::sqrt(double(n))));
    }
    int used = 0;
    for (int k = 1;; ++k) {
        used = k;
        std::fill(q.begin(), q.end(), 0.0);
        if (mode == "newton" || mode == "tncg") {
            for (int i = 0; i < n; ++i) {
                q[size_t(i)] += hs.hdiag[size_t(i)] * d[size_t(i)];
                for (int j = hs.hinit[size_t(i)]; j <= hs.hstop[size_t(i)]; ++j) {
                    const int col = hs.hindex[size_t(j)];
                    // Each stored element stands for two symmetric ones, so it contributes to both
                    // its row and its column.
                    q[size_t(i)] += hs.h[size_t(j)] * d[size_t(col)];
                    q[size_t(col)] += hs.h[size_t(j)] * d[size_t(i)];
                }
            }
        } else if (mode == "dtncg") {
            const double dn = std::sqrt(dot(d, d, n));
            // Dividing by the length of d makes the displacement 1e-4 or 1e-7 overall, whatever
            // the size of d.
            const double delta = (OUTPUTT.coordtype == "internal" ? 1e-4 : 1e-7) / dn;
            xd = x;
            for (int i = 0; i < n; ++i) xd[size_t(i)] += delta * d[size_t(i)];
            ++ncalls;
            fgvalue(xd, gd);
            for (int i = 0; i < n; ++i) q[size_t(i)] = (gd[size_t(i)] - g[size_t(i)]) / delta;
        }
        const double dhd = dot(q, d, n);
        // Along d the function curves down, so the Newton step has no minimum there. The direction
        // built so far is kept; in the first iteration that is d, since p is still zero.
        if (negtest && dhd <= 0) {
            if (k == 1) p = d;
            status = " NegCurve";
            break;
        }
        const double alpha = rs / dhd;
        for (int i = 0; i < n; ++i) p[size_t(i)] += alpha * d[size_t(i)], r[size_t(i)] -= alpha * q[size_t(i)];
        if (std::sqrt(dot(r, r, n)) / gnorm <= eps) {
            status = "TruncNewt";
            break;
        }
        precond(method, k, n, s, r, hs);
        const double rsn = dot(s, r, n);
        // Uses the previous rs, which may be replaced only afterwards.
        for (int i = 0; i < n; ++i) d[size_t(i)] = s[size_t(i)] + (rsn / rs) * d[size_t(i)];
        rs = rsn;
        if (k >= maxiter) {
            status = "OverLimit";
            break;
        }
    }
    if (scaled)
        for (int i = 0; i < n; ++i) p[size_t(i)] *= c[size_t(i)], g[size_t(i)] /= c[size_t(i)];
    icgtot += used;
}

// Tells when values would outgrow the fixed-point fields of the table. The limit is lower for
// negative f because the sign takes a column.
bool big_d(double f, double grms, double fmove = 0) {
    return f >= 1000000.0 || f <= -100000.0 || grms >= 1000000.0 || fmove >= 100000.0;
}

}  // namespace

const std::string& tncg_status() { return TN_STATUS; }

// Runs the outer iterations from x until the gradient, the function value, the iteration limit or
// a lack of progress ends them. minimum returns the final value and x the final point. With
// "auto", mode and method are overwritten by the latest choice.
void tncg(std::string& mode, std::string& method, int n, std::vector<double>& x, double& minimum, double grdmin,
          const Objective& fgvalue, const HessianFill& hmatrix, const Saver& optsave) {
    const int iw = IOUNIT.iout;
    const bool master = mm_master();
    TN_STATUS = "";
    // The words are compared without their trailing blanks and handed back at their own width.
    struct Padded {
        std::string& w;
        size_t width;
        explicit Padded(std::string& s) : w(s), width(s.size()) { w.resize(size_t(trimtext(w))); }
        ~Padded() {
            if (w.size() < width) w.resize(width, ' ');
        }
    } pad_mode(mode), pad_method(method);
    if (n > MAXVAR) {
        if (master) fwrite(iw, "(' TNCG  --  Too many Parameters,',' Increase value of MAXVAR')");
        return;
    }
    // Divides norms per atom or per body instead of per variable: 300 cartesian variables are 100
    // atoms, so rms is 10.
    double rms = std::sqrt(double(n));
    if (OUTPUTT.coordtype == "cartesian") rms *= 0.5773502691896258;
    else if (OUTPUTT.coordtype == "rigidbody") rms *= 0.4082482904638631;
    if (MINIMA.fctmin == 0) MINIMA.fctmin = -1000000.0;
    if (MINIMA.maxiter == 0) MINIMA.maxiter = 1000;
    if (MINIMA.nextiter == 0) MINIMA.nextiter = 1;
    if (MINIMA.iprint < 0) MINIMA.iprint = 1;
    if (MINIMA.iwrite < 0) MINIMA.iwrite = 1;
    if (LINMIN.cappa == 0) LINMIN.cappa = 0.1;
    if (LINMIN.stpmin == 0) LINMIN.stpmin = 1e-20;
    if (LINMIN.stpmax == 0) LINMIN.stpmax = 5.0;
    if (LINMIN.angmax == 0) LINMIN.angmax = 180.0;
    if (LINMIN.intmax == 0) LINMIN.intmax = 8;
    int newhess = 1;
    bool negtest = true;
    // Remembered here because mode and method receive concrete names in the loop.
    const bool automode = mode == "auto", autoprec = method == "auto";
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        std::string key = upcase(gettext(line, next));
        key.resize(size_t(trimtext(key)));
        FreeList rest(std::string_view(line).substr(size_t(std::min<int>(next - 1, int(line.size())))));
        auto real = [&](double& v) {
            double t;
            if (rest.real(t)) v = t;
        };
        auto integer = [&](int32_t& v) {
            int32_t t;
            if (rest.integer(t)) v = t;
        };
        if (key == "FCTMIN") real(MINIMA.fctmin);
        else if (key == "MAXITER") integer(MINIMA.maxiter);
        else if (key == "NEXTITER") integer(MINIMA.nextiter);
        else if (key == "PRINTOUT") integer(MINIMA.iprint);
        else if (key == "WRITEOUT") integer(MINIMA.iwrite);
        else if (key == "CAPPA") real(LINMIN.cappa);
        else if (key == "STEPMIN") real(LINMIN.stpmin);
        else if (key == "STEPMAX") real(LINMIN.stpmax);
        else if (key == "ANGMAX") real(LINMIN.angmax);
        else if (key == "INTMAX") integer(LINMIN.intmax);
        else if (key == "NEWHESS") {
            int32_t v = newhess;
            // If no number can be read, v and so newhess keep their value.
            integer(v);
            newhess = v;
        } else if (key == "SADDLEPOINT") negtest = false;
    }
    // Numbering can continue from an earlier run: nextiter 11 with maxiter 1000 starts after 10
    // and stops at 1010.
    int niter = MINIMA.nextiter - 1;
    MINIMA.maxiter += MINIMA.nextiter - 1;
    const int maxiter = MINIMA.maxiter;
    const int iprint = MINIMA.iprint, iwrite = MINIMA.iwrite;
    if (iprint > 0 && master) {
        if (mode == "newton") fwrite(iw, "(/,' Full-Newton Conjugate-Gradient',' Optimization :')");
        else if (mode == "tncg") fwrite(iw, "(/,' Truncated-Newton Conjugate-Gradient',' Optimization :')");
        else if (mode == "dtncg")
            fwrite(iw, "(/,' Finite-Difference Truncated-Newton',' Conjugate-Gradient Optimization :')");
        else if (mode == "auto")
            fwrite(iw, "(/,' Variable-Mode Truncated-Newton',' Conjugate-Gradient Optimization :')");
        fwrite(iw, "(/,' Algorithm : ',A6,5X,'Preconditioning : ',A6,5X,' RMS Grad : ',D8.2)", fitted(mode, 6),
               fitted(method, 6), grdmin);
        fwrite(iw, "(/,' TN Iter   F Value       G RMS     F Move  ','  X Move   CG Iter   Solve   FG Call',/)");
    }
    TN_HESS.size_for(n);
    std::vector<double> g(static_cast<size_t>(n)), x0, p;
    int ncalls = 1, icgtot = 0;
    double f = fgvalue(x, g), f0 = f;
    x0 = x;
    double gnorm = std::sqrt(dot(g, g, n)), grms = gnorm / rms;
    // There is no previous decrease yet. For a direction along -g this value makes the step guess
    // in search equal to stpmax.
    double fmove = 0.5 * LINMIN.stpmax * gnorm;
    if (iprint > 0 && master) {
        if (big_d(f, grms)) fwrite(iw, "(I6,D12.4,D12.4,41X,I7)", niter, f, grms, ncalls);
        else fwrite(iw, "(I6,F12.4,F12.4,41X,I7)", niter, f, grms, ncalls);
    }
    bool done = false;
    if (grms <= grdmin) done = true, TN_STATUS = "SmallGrad";
    else if (f <= MINIMA.fctmin) done = true, TN_STATUS = "SmallFct";
    else if (niter >= maxiter) done = true, TN_STATUS = "IterLimit";
    if (done) {
        minimum = f;
        if (iprint > 0 && master) {
            if (TN_STATUS == "IterLimit") fwrite(iw, "(/,' TNCG  --  Incomplete Convergence',' due to IterLimit')");
            else fwrite(iw, "(/,' TNCG  --  Normal Termination due to ',A9)", fitted(TN_STATUS, 9));
        }
        return;
    }
    std::string hmode, status, ls;
    while (!done) {
        ++niter;
        // Born radii: fresh every fifth iteration, held fixed by the evaluations in between.
        if (POTENT.use[T_BORN] && !SOLUTE.follow) {
            if (niter % 5 == 0) {
                SOLUTE.reborn = 1;
                born();
            }
            SOLUTE.reborn = 0;
        }
        // The stored Hessian serves far from the minimum; below a gradient of 3 the products come
        // from gradient differences.
        if (automode) mode = grms < 3.0 ? "dtncg" : "tncg";
        if (autoprec) {
            // The cutoff is set along with the method, before hmatrix runs, because hessian()
            // drops blocks by it. For n = 300 it is 0.3 at a gradient of 5 and 0.1 below 1.
            if (grms >= 10.0) method = "diag", CUTOFF.hesscut = 1.0;
            else if (n < 10) method = "ssor", CUTOFF.hesscut = 1.0;
            else if (grms < 1.0) method = "iccg", CUTOFF.hesscut = std::min(0.001 * n, 0.1);
            else method = "iccg", CUTOFF.hesscut = std::min(0.001 * n, 1.0);
        }
        // With newhess 3 the matrix is rebuilt at iterations 1, 4 and 7.
        hmode = (niter - 1) % newhess == 0 ? "full" : "none";
        if (mode == "dtncg") {
            // Gradient differences need no matrix, so what is requested depends on the
            // preconditioner: nothing for "none" and the diagonal for "diag".
            if (method == "none") hmode = "none";
            else if (method == "diag") hmode = "diag";
        }
        hmatrix(hmode, x, TN_HESS);
        solve(mode, method, negtest, n, p, x, g, TN_HESS, niter, icgtot, ncalls, fgvalue, status);
        // A blank status lets search report plain success; a leftover " ReSearch" would cost it
        // the restart.
        ls = std::string(9, ' ');
        double angle = 0;
        search(n, f, g, x, p, fmove, angle, ncalls, fgvalue, ls);
        // The actual decrease also sets the first step guess of the next search.
        fmove = f0 - f;
        f0 = f;
        double xm = 0;
        for (int i = 0; i < n; ++i) xm += (x[size_t(i)] - x0[size_t(i)]) * (x[size_t(i)] - x0[size_t(i)]);
        xm = std::sqrt(xm) / rms;
        if (OUTPUTT.coordtype == "internal") xm *= 57.29577951308232;
        x0 = x;
        gnorm = std::sqrt(dot(g, g, n));
        grms = gnorm / rms;
        // Later tests replace the reason set by earlier ones, so a small gradient reached at the
        // iteration limit is reported as convergence.
        if (niter >= maxiter) done = true, TN_STATUS = "IterLimit";
        if (fmove == 0) done = true, TN_STATUS = "NoMotion";
        if (grms <= grdmin) done = true, TN_STATUS = "SmallGrad";
        else if (f <= MINIMA.fctmin) done = true, TN_STATUS = "SmallFct";
        // Trouble in the line search matters more than how the inner solve ended, so it takes over
        // the table column.
        if (ls != " Success ") status = ls;
        if (iprint > 0 && master && (done || niter % iprint == 0)) {
            if (big_d(f, grms, fmove))
                fwrite(iw, "(I6,D12.4,D12.4,D11.4,F10.4,I8,3X,A9,I7)", niter, f, grms, fmove, xm, icgtot,
                       fitted(status, 9), ncalls);
            else
                fwrite(iw, "(I6,F12.4,F12.4,F11.4,F10.4,I8,3X,A9,I7)", niter, f, grms, fmove, xm, icgtot,
                       fitted(status, 9), ncalls);
        }
        // The last iteration is saved whatever the interval, unless iwrite is 0 or there is no
        // saver.
        if (iwrite > 0 && master && (done || niter % iwrite == 0) && optsave) optsave(x, niter);
    }
    minimum = f;
    if (iprint > 0 && master) {
        if (grms <= grdmin || f <= MINIMA.fctmin)
            fwrite(iw, "(/,' TNCG  --  Normal Termination due to ',A9)", fitted(TN_STATUS, 9));
        else
            fwrite(iw, "(/,' TNCG  --  Incomplete Convergence',' due to ',A9)", fitted(TN_STATUS, 9));
    }
}

}  // namespace korvid
