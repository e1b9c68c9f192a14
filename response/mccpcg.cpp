// The coupled-perturbed MCSCF equations H x = -b of all solved perturbations at once, by
// diagonally preconditioned conjugate gradients with the Hessian products formed on the fly.
// The orbital and state parts are replicated; the CI part is held for the own determinant range,
// its search direction over the full range on every process.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "pxj/pxj.h"
#include "response/cpmcscf.h"

namespace korvid {

namespace {

// First value of the running tolerance; mccpcg triples it after every fiftieth iteration that has
// not converged.
constexpr double kStartTol = 1.0e-6;
// Right-hand sides with a norm up to this are judged by the absolute residual, since dividing by a
// vanishing norm would keep them from converging.
constexpr double kSmallNorm = 1.0e-6;
constexpr int kMaxIt = 300;

double seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Collective: in a parallel run every process must get here with the same tag and length, in the
// same order.
void gsum(int tag, double* v, int64_t n) {
    if (PAR.goparr() && n > 0) pxj_gsumf(tag, v, n);
}

// Per perturbation k: sum over the values of column k (perturbation fastest) of a[i] b[i].
void dots(const std::vector<double>& a, const std::vector<double>& b, int nresp, std::vector<double>& out) {
    // The result is added to out, so callers clear it first and can then collect the orbital and
    // state sums in one array. The max avoids a division by zero when there are no perturbations.
    const size_t n = a.size() / size_t(std::max(nresp, 1));
    for (int k = 0; k < nresp; ++k) {
        double s = 0;
        for (size_t i = 0; i < n; ++i) s += a[size_t(k) + nresp * i] * b[size_t(k) + nresp * i];
        out[size_t(k)] += s;
    }
}

struct Solver {
    const McCpSizes& s;
    const McCpOps& ops;
    McCpVec d;  // doubled diagonals
    // CI direction over all determinants, perturbation fastest, then state, then determinant.
    // product reads its CI input here, so it must be filled before each call.
    std::vector<double> pfull;
    double t_orb = 0, t_ci = 0;

    // Hp = 2 H p, the orbital part summed over the processes.
    void product(const McCpVec& p, McCpVec& hp) {
        hp.resize(s);
        if (ops.reset) ops.reset();
        double t0 = seconds();
        ops.orbital(p, pfull.data(), hp);
        double t1 = seconds();
        ops.ci(p, pfull.data(), hp);
        double t2 = seconds();
        t_orb = t1 - t0, t_ci = t2 - t1;
        // Each process adds only a share of the orbital part, while hp.ci stays local to the own
        // determinants.
        gsum(2961, hp.orb.data(), int64_t(hp.orb.size()));
        for (auto* v : {&hp.orb, &hp.ci, &hp.state})
            for (double& e : *v) e *= 2;
    }
    // The full-length CI direction from the local slices of every process.
    void gather(const std::vector<double>& local) {
        // Rows of other processes must be zero before the sum, which then simply joins the slices.
        std::fill(pfull.begin(), pfull.end(), 0.0);
        place(local, nullptr);
        gsum(2962, pfull.data(), int64_t(pfull.size()));
    }
    // pfull(k, w, det) += local(k, w, det) for the own rows, of the perturbations in `which`
    // (all when null).
    void place(const std::vector<double>& local, const std::vector<char>* which) {
        const int nr = s.nresp, nloc = s.last - s.first + 1;
        for (int w = 0; w < s.nw; ++w)
            for (int dd = 0; dd < nloc; ++dd) {
                // Local rows have stride ndloc per state, full rows ndets, and first counts from
                // 1. With nr=2, ndloc=3, ndets=5, first=4, w=1, dd=0: from = 2*3 = 6 and to =
                // 2*(5+3) = 16.
                const size_t from = size_t(nr) * (size_t(w) * s.ndloc + dd);
                const size_t to = size_t(nr) * (size_t(w) * s.ndets + (s.first - 1 + dd));
                for (int k = 0; k < nr; ++k)
                    if (!which || (*which)[size_t(k)]) pfull[to + k] += local[from + k];
            }
    }
    // Local CI slot i (state block, then determinant) holds one of the own determinants: the last
    // ranks own one fewer than the largest local count.
    bool owned(size_t i) const { return int(i % size_t(s.ndloc)) < s.last - s.first + 1; }
    // z = r / D over the orbital and CI parts, z = r over the state part.
    void precondition(const McCpVec& r, McCpVec& z, const std::vector<char>* which) {
        const int nr = s.nresp;
        auto apply = [&](const std::vector<double>& rv, const std::vector<double>& dv, std::vector<double>& zv,
                         bool ci) {
            // The diagonal has one entry per row, shared by the nr perturbations of that row.
            // Entries of z outside `which` keep their old values.
            for (size_t i = 0; i < dv.size(); ++i) {
                if (ci && !owned(i)) continue;
                for (int k = 0; k < nr; ++k)
                    if (!which || (*which)[size_t(k)]) zv[i * nr + k] = rv[i * nr + k] / dv[i];
            }
        };
        apply(r.orb, d.orb, z.orb, false);
        apply(r.ci, d.ci, z.ci, true);
        for (size_t i = 0; i < z.state.size(); ++i)
            if (!which || (*which)[i % size_t(nr)]) z.state[i] = r.state[i];
    }
    // Residual norms per perturbation, relative where the right-hand side is not small.
    std::vector<double> errors(const McCpVec& r, const std::vector<double>& norm) {
        std::vector<double> ci(size_t(s.nresp), 0.0), rest(size_t(s.nresp), 0.0);
        dots(r.ci, r.ci, s.nresp, ci);
        // Only the CI sums go over the processes; the replicated parts would be counted once per
        // process if they were included.
        gsum(2963, ci.data(), s.nresp);
        dots(r.orb, r.orb, s.nresp, rest);
        dots(r.state, r.state, s.nresp, rest);
        std::vector<double> e(size_t(s.nresp));
        for (int k = 0; k < s.nresp; ++k) {
            e[size_t(k)] = std::sqrt(ci[size_t(k)] + rest[size_t(k)]);
            if (norm[size_t(k)] > kSmallNorm) e[size_t(k)] /= norm[size_t(k)];
        }
        return e;
    }
};

}  // namespace

// Solves for the coordinates whose skip word is 0; there must be at least nresp of them. During
// the run a word of 2 marks a converged perturbation. On return x.ci holds the own determinants
// only, and the result is the iteration count, the start step being number 1.
int mccpcg(const McCpSizes& s, const McCpOps& ops, const McCpVec& diag, int32_t* skip, int ncoord, McCpVec& x) {
    const int iw = IOFILE.iw, nr = s.nresp;
    const bool master = PAR.maswrk != 0;
    // The solver takes its own copy of the diagonals, so the doubling that matches product's
    // factor 2 leaves the caller's diag alone.
    Solver sv{s, ops, diag, std::vector<double>(size_t(s.cifull()), 0.0)};
    for (auto* v : {&sv.d.orb, &sv.d.ci, &sv.d.state})
        for (double& e : *v) e *= 2;
    // The solved coordinates in order, and status words per solved perturbation.
    std::vector<int> coord;
    // With skip = {0, 1, 0} coord becomes {0, 2}, and status(1) refers to skip[2].
    for (int c = 0; c < ncoord; ++c)
        if (skip[c] == 0) coord.push_back(c);
    auto status = [&](int k) -> int32_t& { return skip[coord[size_t(k)]]; };
    double tol = kStartTol;

    McCpVec b;
    b.resize(s);
    ops.rhs(b);
    std::vector<double> norm(size_t(nr), 0.0);
    {
        std::vector<double> ci(size_t(nr), 0.0);
        dots(b.ci, b.ci, nr, ci);
        gsum(2964, ci.data(), nr);
        dots(b.orb, b.orb, nr, norm);
        dots(b.state, b.state, nr, norm);
        for (int k = 0; k < nr; ++k) norm[size_t(k)] = std::sqrt(norm[size_t(k)] + ci[size_t(k)]);
    }
    // Start: the Jacobi step.
    x.resize(s);
    for (size_t i = 0; i < x.orb.size(); ++i) x.orb[i] = -b.orb[i] / sv.d.orb[i / size_t(nr)];
    for (size_t i = 0; i < x.ci.size(); ++i)
        if (sv.owned(i / size_t(nr))) x.ci[i] = -b.ci[i] / sv.d.ci[i / size_t(nr)];
    x.state = b.state;
    // product takes the CI part of x from pfull, so this has to come first.
    sv.gather(x.ci);
    McCpVec hp, r, z, p;
    sv.product(x, hp);
    r.resize(s);
    z.resize(s);
    for (size_t i = 0; i < r.orb.size(); ++i) r.orb[i] = -b.orb[i] - hp.orb[i];
    for (size_t i = 0; i < r.ci.size(); ++i) r.ci[i] = -b.ci[i] - hp.ci[i];
    for (size_t i = 0; i < r.state.size(); ++i) r.state[i] = -b.state[i] - hp.state[i];
    sv.precondition(r, z, nullptr);
    std::vector<double> err = sv.errors(r, norm);
    double emax = 0;
    for (int k = 0; k < nr; ++k) {
        emax = std::max(emax, err[size_t(k)]);
        // Perturbations already solved by the start step never enter the iterations.
        if (err[size_t(k)] < kStartTol) status(k) = 2;
    }
    if (master) {
        fwrite(iw, "(/,1X,'PRECONDITIONED CONJUGATE GRADIENT SOLVER',5X,'CONV. TOLERANCE=',1P,E8.2)", kStartTol);
        fwrite(iw, "(1X,'ITER',3X,'RESPONSE ERROR',4X,'IMPROVED',5X,'ORB-ORB',4X,' CI-ORB',5X)");
        fwrite(iw, "(1X,I3,4X,1P,E13.5,0P,4X,I6,8X,F7.1,4X,F7.1)", 1, emax, nr, sv.t_orb, sv.t_ci);
        flshbf(iw);
    }
    int it = 1;
    p.resize(s);
    std::vector<double> m(size_t(nr), 0.0), mold(size_t(nr), 0.0);
    if (!(emax < kStartTol)) {
        for (it = 2;; ++it) {
            std::fill(m.begin(), m.end(), 0.0);
            dots(z.ci, r.ci, nr, m);
            gsum(2965, m.data(), nr);
            if (it == 2) {
                std::fill(sv.pfull.begin(), sv.pfull.end(), 0.0);
            } else {
                // After the last sum every process holds the whole direction. Scaled by 1/nproc,
                // the copies add up to one again in the next sum: with 4 processes, four quarters.
                // Columns of finished perturbations pass through unchanged.
                const double f = 1.0 / std::max(PAR.nproc, 1);
                for (double& v : sv.pfull) v *= f;
            }
            std::vector<char> live(static_cast<size_t>(nr));
            // Fixed for the whole iteration, so a perturbation that converges below still
            // completes this step and drops out in the next.
            for (int k = 0; k < nr; ++k) live[size_t(k)] = status(k) == 0;
            std::vector<double> mo(size_t(nr), 0.0);
            dots(z.orb, r.orb, nr, mo);
            dots(z.state, r.state, nr, mo);
            const int nloc = s.last - s.first + 1;
            for (int k = 0; k < nr; ++k) {
                if (!live[size_t(k)]) continue;
                m[size_t(k)] += mo[size_t(k)];
                // Ratio of the new z.r to that of the previous iteration. The first pass has no
                // predecessor, so the direction is z itself.
                const double beta = it == 2 ? 0.0 : m[size_t(k)] / mold[size_t(k)];
                for (size_t i = size_t(k); i < p.orb.size(); i += size_t(nr)) p.orb[i] = beta * p.orb[i] + z.orb[i];
                for (size_t i = size_t(k); i < p.state.size(); i += size_t(nr))
                    p.state[i] = beta * p.state[i] + z.state[i];
                for (int w = 0; w < s.nw; ++w)
                    for (int det = 0; det < s.ndets; ++det)
                        sv.pfull[size_t(nr) * (size_t(w) * s.ndets + det) + k] *= beta;
                mold[size_t(k)] = m[size_t(k)];
            }
            // Each process adds z for its own rows only; the sum that follows completes both
            // beta*p and z.
            sv.place(z.ci, &live);
            gsum(2966, sv.pfull.data(), int64_t(sv.pfull.size()));
            sv.product(p, hp);
            // The step along p; the local CI part of p is the full-length direction's own rows.
            std::vector<double> den(size_t(nr), 0.0), deno(size_t(nr), 0.0);
            // p.orb and p.state are updated above, but the CI direction lives in pfull, so its own
            // rows are copied out for the dot product and the step.
            std::vector<double> pl(x.ci.size());
            for (int w = 0; w < s.nw; ++w)
                for (int dd = 0; dd < nloc; ++dd)
                    for (int k = 0; k < nr; ++k)
                        pl[size_t(nr) * (size_t(w) * s.ndloc + dd) + k] =
                            sv.pfull[size_t(nr) * (size_t(w) * s.ndets + s.first - 1 + dd) + k];
            dots(pl, hp.ci, nr, den);
            gsum(2967, den.data(), nr);
            dots(p.orb, hp.orb, nr, deno);
            dots(p.state, hp.state, nr, deno);
            int improved = 0;
            emax = 0;
            for (int k = 0; k < nr; ++k) {
                if (!live[size_t(k)]) continue;
                ++improved;
                // Step length z.r / p.Hp, separate for each perturbation; the systems share only
                // the Hessian product.
                const double alpha = m[size_t(k)] / (den[size_t(k)] + deno[size_t(k)]);
                auto step = [&](std::vector<double>& xv, std::vector<double>& rv, const std::vector<double>& pv,
                                const std::vector<double>& hv) {
                    for (size_t i = size_t(k); i < xv.size(); i += size_t(nr)) {
                        xv[i] += alpha * pv[i];
                        // The residual is carried forward by recurrence, not rebuilt, so rounding
                        // can make it drift from the true one; the verification after the loop
                        // measures that.
                        rv[i] -= alpha * hv[i];
                    }
                };
                step(x.orb, r.orb, p.orb, hp.orb);
                step(x.ci, r.ci, pl, hp.ci);
                step(x.state, r.state, p.state, hp.state);
            }
            sv.precondition(r, z, &live);
            // The errors come from summed or replicated values, so the processes take the same
            // branches and their collective calls stay matched.
            err = sv.errors(r, norm);
            for (int k = 0; k < nr; ++k) {
                if (!live[size_t(k)]) continue;
                emax = std::max(emax, err[size_t(k)]);
                if (err[size_t(k)] < tol) status(k) = 2;
            }
            if (master) {
                fwrite(iw, "(1X,I3,4X,1P,E13.5,0P,4X,I6,8X,F7.1,4X,F7.1)", it, emax, improved, sv.t_orb, sv.t_ci);
                flshbf(iw);
            }
            if (emax < tol) break;
            if (it % 50 == 0) {
                // The new value counts from the next iteration on: 1e-6 becomes 3e-6 after
                // iteration 50 and 9e-6 after 100. Running to iteration 300 raises it six times,
                // to 7.29e-4, which the verification then uses.
                tol *= 3;
                if (master)
                    fwrite(iw, "(1X,'DUE TO SLOW CONVERGENCE, TOLERANCE HAS BEEN',1X,'RAISED TO ',1P,E8.2)", tol);
            }
            if (it == kMaxIt) break;
        }
    }
    // Verification against freshly built right-hand sides.
    sv.gather(x.ci);
    sv.product(x, hp);
    b.resize(s);
    ops.rhs(b);
    for (size_t i = 0; i < r.orb.size(); ++i) r.orb[i] = -hp.orb[i] - b.orb[i];
    for (size_t i = 0; i < r.ci.size(); ++i) r.ci[i] = -hp.ci[i] - b.ci[i];
    for (size_t i = 0; i < r.state.size(); ++i) r.state[i] = -hp.state[i] - b.state[i];
    err = sv.errors(r, norm);
    double vmax = 0;
    for (int k = 0; k < nr; ++k) {
        vmax = std::max(vmax, err[size_t(k)]);
        // All perturbations are tested here, including those that finished early, against the
        // final tolerance.
        if (err[size_t(k)] > tol && master)
            fwrite(iw, "(1X,'INCORRECT SOLUTION VECTOR: IUNIQ=',I3,5X,'ERR=',E13.5)", k + 1, err[size_t(k)]);
    }
    if (PAR.goparr()) pxj_sync(2968);
    if (!(vmax <= tol)) {
        if (master) fwrite(iw, "(1X,'CPMCHF SOLUTIONS ARE JUNK...SORRY')");
        abrt();
    }
    if (master) {
        // Exact comparison works because tol changes only by the tripling.
        if (tol == kStartTol)
            fwrite(iw, "(1X,'THE CPMCHF HAS CONVERGED AFTER',I4,' ITERATIONS.')", it);
        else
            fwrite(iw,
                   "(1X,'*** CAUTION! *** ',/,1X,'RESPONSES CONVERGED AFTER',I4,' ITERATIONS,',/,1X,'BUT ONLY TO "
                   "WITHIN AN INCREASED CONVERGENCE TOLERANCE')",
                   it);
    }
    // The marks are internal: the solved coordinates go back to 0, as they came in.
    for (int k = 0; k < nr; ++k)
        if (status(k) == 2) status(k) = 0;
    return it;
}

}  // namespace korvid
