// The Davidson iterations of the second-order CI: start vectors from the zeroth-order states, new
// expansion vectors from the preconditioned residuals (spin-adapted when na = nb), root
// following of the spin labels, and a collapse to the Ritz vectors whenever a root converges or
// the subspace is full.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ci/detci_internal.h"
#include "ci/soci_internal.h"
#include "core/blas.h"
#include "core/eigen.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

namespace {

double dot(int64_t n, const double* x, const double* y) {
    double s = 0;
    for (int64_t i = 0; i < n; ++i) s += x[i] * y[i];
    return s;
}

// a(:, 1..k) = a(:, 1..m) u(1..m, 1..k) for the n-row matrix a; u has leading dimension ldu.
void rotate(double* a, int64_t n, const double* u, int ldu, int m, int k) {
    // Returning here on an empty shape also keeps ni, the leading dimension given to dgemm_, at
    // one or more.
    if (k <= 0 || m <= 0 || n <= 0) return;
    // The output of dgemm_ must not overlap an input, so the product is built in w and copied
    // back. Columns k+1 to m of a keep their old contents and are stale afterwards.
    std::vector<double> w(size_t(n) * k);
    const int ni = int(n);
    const double one = 1.0, zero = 0.0;
    dgemm_("N", "N", &ni, &k, &m, &one, a, &ni, u, &ldu, &zero, w.data(), &ni);
    std::copy(w.begin(), w.end(), a);
}

double cpu() {
    double t = 0;
    tsecnd(t);
    return t;
}

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void identity(double* u, int ld, int n) {
    std::fill(u, u + int64_t(ld) * n, 0.0);
    for (int i = 0; i < n; ++i) u[i + int64_t(ld) * i] = 1.0;
}

}  // namespace

// Imposes the symmetry under exchange of the alpha and beta strings: c(ib, ia) equals c(ia, ib)
// for an even ispin and its negative for an odd one. The elements with ib < ia are the source and
// their mirror images are overwritten, with no averaging. Alpha and beta strings must be numbered
// alike, hence the na = nb condition in davso.
void soci_spin_adapt(const SoSpace& sp, double* x, int ispin) {
    const SoTables& t = sp.t;
    const double w = ispin % 2 ? -1.0 : 1.0;
    for (int32_t ia = 1; ia <= sp.c.natot; ++ia) {
        const int32_t* seg = sp.segment(ia);
        const int32_t nseg = sp.seglen(ia);
        const int64_t oa = t.iaoff[size_t(ia - 1)];
        for (int32_t k = 0; k < nseg; ++k) {
            const int32_t ib = seg[k];
            if (ib > ia) continue;
            if (ib == ia) {
                // An odd label requires c(ia, ia) = -c(ia, ia), so the diagonal element must
                // vanish. Offsets in iaoff count from zero and positions in ibpos from one: offset
                // 10 and position 3 give element 12.
                if (w < 0) x[oa + t.ibpos[size_t(ib - 1)] - 1] = 0.0;
            } else {
                x[int64_t(t.iaoff[size_t(ib - 1)]) + t.ibpos[size_t(ia - 1)] - 1] =
                    w * x[oa + t.ibpos[size_t(ib - 1)] - 1];
            }
        }
    }
}

// The source is packed by alpha string, and the n coefficients of a string go to the front of its
// segment in the larger space. The rest of the segment is not touched, so cvec must be zero on
// entry, as davso makes it.
void rezoso(const SoSpace& sp, double* cvec, const double* zero, int nstart, int64_t nzero) {
    const SoTables& t = sp.t;
    for (int v = 0; v < nstart; ++v) {
        double* c = cvec + int64_t(v) * sp.nsodet;
        const double* z = zero + int64_t(v) * nzero;
        int64_t k = 0;
        for (int32_t ia = 1; ia <= sp.c.na0; ++ia) {
            const int s = t.isyma[size_t(ia - 1)];
            const int32_t n = t.ib1sta[size_t(s - 1)] - t.ib0sta[size_t(s - 1)];
            const int64_t o = t.iaoff[size_t(ia - 1)];
            for (int32_t j = 0; j < n; ++j) c[o + j] = z[k++];
        }
    }
}

// Slots of C and S count from 1 and belong together: S(j) is the Hamiltonian applied to C(j).
// Unless the small diagonalization fails, slots 1 to nstart hold the Ritz vectors on return, with
// their energies, less the core part, in a.eso. noconv is 0 when the whole list of roots has
// converged and 1 otherwise.
void davso(SoDav& a, int32_t& noconv) {
    const SoSpace& sp = *a.sp;
    const int iw = a.iw;
    const bool prt = a.print;
    const int64_t n = sp.nsodet;
    const int nstart = a.nstart, m = a.maxpso, ld = a.nhgss;
    double* cvec = a.cvec;
    double* svec = a.svec;
    double* eso = a.eso;
    auto C = [&](int slot) { return cvec + int64_t(slot - 1) * n; };
    auto S = [&](int slot) { return svec + int64_t(slot - 1) * n; };
    noconv = 0;
    double t0 = cpu();
    std::fill(cvec, cvec + int64_t(nstart) * n, 0.0);
    std::fill(svec, svec + int64_t(nstart) * n, 0.0);
    getqso(sp, a.hdiag);

    // The zeroth-order vectors.
    {
        const int unit = CIFILS.nft12;
        civec_open(unit);
        int32_t nvec = 0, ndet = 0;
        const bool ok = civec_header(unit, nvec, ndet);
        if (!ok || nvec + ndet == 0) {
            if (prt) fwrite(iw, "(1X,'ERROR READING INITIAL ZEROTH SPACE VECTORS')");
            abrt();
        }
        // rezoso takes the stored coefficients strictly in sequence, so vectors of another length
        // would land on the wrong determinants.
        if (ndet != a.nzero) {
            if (prt) fwrite(iw, "(1X,'ERROR, NO OF VECTORS STORED NOT EQUAL TO NCI')");
            abrt();
        }
        if (nvec < nstart) {
            if (prt) fwrite(iw, "(1X,'NOT ENOUGH INITIAL ZEROTH SPACE VECTORS')");
            abrt();
        }
        std::vector<double> z(size_t(nstart) * ndet);
        for (int v = 0; v < nstart; ++v)
            if (!civec_read(unit, z.data() + int64_t(v) * ndet, ndet)) {
                if (prt) lwrite(iw, "UNEXPECTED END OF FILE ON UNIT", unit);
                abrt();
            }
        if (prt) fwrite(iw, "(/,1X,'ZEROTH ORDER CI VECTORS READ FROM DISK')");
        rezoso(sp, cvec, z.data(), nstart, ndet);
    }
    // Spin labels: one per subspace vector, then per root; their integer parities.
    std::vector<double> spin(size_t(m) + 1, 0.0), follow(size_t(m) + 1, 0.0);
    for (int i = 1; i <= nstart; ++i) spin[size_t(i)] = a.spin[i - 1];
    std::vector<int32_t> ispin(size_t(nstart) + 1, 0);
    auto set_ispin = [&] {
        // Adding 0.3 before truncating absorbs small noise in a computed spin and takes
        // half-integers down: 0.98 gives 1, 2.01 gives 2 and 0.5 gives 0.
        for (int i = 1; i <= nstart; ++i) ispin[size_t(i)] = int32_t(spin[size_t(i)] + 0.3);
    };
    set_ispin();
    if (prt) fwrite(iw, "(1X,'TIME TAKEN FOR SETTING UP:',F13.1)", cpu() - t0);
    t0 = cpu();
    std::vector<int32_t> bspin(static_cast<size_t>(m));
    for (int i = 0; i < nstart; ++i) bspin[size_t(i)] = ispin[size_t(i + 1)];
    const double ts0 = wall_seconds();
    sosigma(sp, C(1), S(1), nstart, a.hdiag, bspin.data());
    a.sigma_wall += wall_seconds() - ts0;
    ++a.sigma_calls;
    if (prt) fwrite(iw, "(1X,'INITIAL MR-CI ITERATION TIME:',F13.1)", cpu() - t0);
    // With u the identity, root i is start vector i and its energy is the expectation value, which
    // assumes a normalised vector.
    for (int i = 1; i <= nstart; ++i) eso[i - 1] = dot(n, S(i), C(i));
    int ncur = nstart;
    double* u = a.u;  // ld x ld
    std::vector<double> p(size_t(m) * m), resid(size_t(m) + 1, 0.0);
    identity(u, ld, m);
    // p holds the eigenvectors of the previous pass. Its columns beyond the old subspace stay unit
    // vectors, so a newly added vector counts as its own predecessor in the root following.
    identity(p.data(), m, m);
    // The pass over the start vectors thus gets number 0. Unlike iter, total runs on through
    // restarts.
    int total = -1;
    std::vector<int32_t> active;  // the roots still iterated, ascending
    for (int r = 1; r <= a.nsost; ++r) active.push_back(r);
    if (prt) fwrite(iw, "(/,1X,'ITERATION',6X,'ENERGY',11X,'GRADIENT')");
    bool first = true;
    std::vector<double> packed(size_t(m) * (m + 1) / 2), wrk(8 * size_t(m));
    std::vector<int> iwrk(static_cast<size_t>(m));
    // The spin labels of the roots leave with them.
    auto finish = [&] {
        for (int i = 1; i <= a.nsost; ++i) a.spin[i - 1] = spin[size_t(i)];
    };
    // Sigma is linear in the vector, so rotating svec with the same u keeps S and C paired without
    // a new sosigma call. eso and spin already belong to the roots and stay as they are, but u and
    // p must become identities because vector r is now root r.
    auto collapse = [&] {
        rotate(cvec, n, u, ld, ncur, nstart);
        rotate(svec, n, u, ld, ncur, nstart);
        ncur = nstart;
        identity(u, ld, m);
        identity(p.data(), m, m);
    };

    for (;;) {  // restart point
        int iter = 0;
        for (;;) {
            ++total;
            const int nnew = int(active.size());
            // The residuals are built directly in slots ncur+1 to ncur+nnew, so these must exist.
            // With m = 10 and three roots the subspace grows 3, 6, 9 and then falls back to 3, as
            // 9 + 3 > 10.
            if (ncur + nnew > m) collapse();
            // Residuals of the active roots into the slots after the subspace.
            for (int k = 0; k < nnew; ++k) {
                const int r = active[size_t(k)];
                double* x = C(ncur + k + 1);
                std::fill(x, x + n, 0.0);
                for (int j = 1; j <= ncur; ++j) {
                    const double uj = u[(j - 1) + int64_t(ld) * (r - 1)];
                    const double* sj = S(j);
                    const double* cj = C(j);
                    const double e = eso[r - 1];
                    for (int64_t i = 0; i < n; ++i) x[i] += uj * (sj[i] - e * cj[i]);
                }
                resid[size_t(k)] = std::sqrt(dot(n, x, x));
                if (prt) fwrite(iw, "(1X,I5,F20.10,F15.8)", iter, a.ecore + eso[r - 1], resid[size_t(k)]);
            }
            if (prt) flshbf(iw);
            if (prt && nnew > 1) lwrite(iw, "");
            // iter starts from 0 again after a restart, so the limit applies to the stretch since
            // the last convergence and not to the whole run. The collapse puts the current Ritz
            // vectors where the caller looks for them.
            if (iter >= a.itermx) {  // a negative limit stops at once
                collapse();
                if (prt) {
                    lwrite(iw, "RAN OUT OF ITERATIONS");
                    lwrite(iw, "NO. OF STATES CONVERGED :", a.nsost - nnew);
                    lwrite(iw, "");
                }
                noconv = 1;
                finish();
                return;
            }
            // Converged roots leave the active list.
            std::vector<int32_t> keep;
            for (int k = 0; k < nnew; ++k) {
                const int r = active[size_t(k)];
                if (resid[size_t(k)] <= a.cvgtol) {
                    if (prt)
                        fwrite(iw, "(/,1X,'CONVERGED STATE',I5,' ENERGY=',F20.10,' IN',I5,' ITERS',/)", r,
                               a.ecore + eso[r - 1], total);
                } else {
                    keep.push_back(r);
                }
            }
            if (int(keep.size()) != nnew) {
                // Converged roots are carried along, so they stay in the basis and new directions
                // remain orthogonal to them. The residuals in the upper slots are given up and
                // computed again for the remaining roots.
                collapse();
                active = keep;
                if (active.empty()) {
                    if (prt) lwrite(iw, "ALL STATES CONVERGED.");
                    noconv = 0;
                    finish();
                    return;
                }
                break;  // restart with ITER = 0
            }
            // New directions: preconditioned, spin-adapted, orthonormalised; one that lies in the
            // subspace is dropped.
            int nadd = 0;
            for (int k = 0; k < nnew; ++k) {
                const int r = active[size_t(k)];
                double* x = C(ncur + k + 1);
                // The first expansion takes the bare residual; later ones are preconditioned in
                // place, with x as input and output.
                if (!first) davidson_correction(x, eso[r - 1], a.hdiag, n, x);
                if (sp.na == sp.nb) soci_spin_adapt(sp, x, ispin[size_t(r)]);
                // Accepted vectors are packed without gaps. With ncur = 6 and three roots,
                // dropping the second direction moves the third from slot 9 to slot 8.
                double* dst = C(ncur + nadd + 1);
                if (dst != x) std::copy(x, x + n, dst);
                if (!davidson_orthonormalize(cvec, ncur + nadd, n, dst)) continue;
                spin[size_t(ncur + nadd + 1)] = spin[size_t(r)];
                bspin[size_t(nadd)] = ispin[size_t(r)];
                ++nadd;
            }
            first = false;
            if (nadd == 0) {
                collapse();
                if (prt) {
                    lwrite(iw, "NO NEW EXPANSION VECTOR LIES OUTSIDE THE SUBSPACE");
                    lwrite(iw, "NO. OF STATES CONVERGED :", a.nsost - nnew);
                    lwrite(iw, "");
                }
                noconv = 1;
                finish();
                return;
            }
            const double ts = wall_seconds();
            // The older slots of S are still valid, so the sigma build covers just the new
            // vectors. bspin counts from 0 within this batch.
            sosigma(sp, C(ncur + 1), S(ncur + 1), nadd, a.hdiag, bspin.data());
            a.sigma_wall += wall_seconds() - ts;
            ++a.sigma_calls;
            ncur += nadd;
            // The subspace matrix, packed by columns (i <= j at j(j-1)/2 + i).
            for (int j = 1; j <= ncur; ++j)
                for (int i = 1; i <= j; ++i) packed[size_t(j * (j - 1) / 2 + i - 1)] = dot(n, S(i), C(j));
            int ierr = 0;
            // Eigenvalues fill eso from the first to the ncur-th, so it needs room for the full
            // subspace and not just for the states.
            evvrsp(-1, ncur, ncur, ncur * (ncur + 1) / 2, ld, packed.data(), wrk.data(), iwrk.data(), eso, u, 0, ierr);
            if (ierr != 0) {
                lwrite(iw, "ERROR IN SMALL DIAGONALIZATION");
                lwrite(iw, ierr);
                noconv = 1;
                finish();
                return;
            }
            // Root following of the spin labels.
            for (int k = 1; k <= ncur; ++k) {
                // Finds the previous eigenvector l that overlaps most with the new eigenvector k,
                // so that a label stays with its state when two roots change order. The expansion
                // vectors are orthonormal, so the product of two coefficient columns is the
                // overlap of the states. The sign is ignored: 0.1, -0.9 and 0.3 give l = 2, and
                // ties go to the lower l.
                int best = 1;
                double big = -1;
                for (int l = 1; l <= ncur; ++l) {
                    double x = 0;
                    for (int i = 1; i <= ncur; ++i)
                        x += p[size_t((i - 1) + int64_t(m) * (l - 1))] * u[(i - 1) + int64_t(ld) * (k - 1)];
                    if (std::abs(x) > big) big = std::abs(x), best = l;
                }
                follow[size_t(k)] = spin[size_t(best)];
            }
            // Copied back after the loop, because the search still reads the old labels through
            // spin[best].
            for (int k = 1; k <= ncur; ++k) spin[size_t(k)] = follow[size_t(k)];
            set_ispin();
            for (int l = 1; l <= ncur; ++l)
                for (int i = 1; i <= ncur; ++i)
                    p[size_t((i - 1) + int64_t(m) * (l - 1))] = u[(i - 1) + int64_t(ld) * (l - 1)];
            ++iter;
        }
    }
}

}  // namespace korvid
