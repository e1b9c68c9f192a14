// Imaginary-frequency polarisabilities of the localized orbitals: the products of the two stored
// orbital-Hessian matrices (H1, the CPHF matrix, and H2) and the solution of
// (H2 H1 + 4 w^2) U = -B at each frequency by BiCGSTAB, GMRES, DIIS-accelerated Jacobi steps or LU.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/blas.h"
#include "core/crout.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/records/chfinf.h"
#include "core/records/local.h"
#include "core/records/molecule.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "pxj/pxj.h"
#include "response/lpol_internal.h"
#include "solvation/pcm.h"

namespace korvid::lpol {

namespace {

// Reads the columns of one record of a stored matrix into w; false at the end of the file.
int64_t read_slice(int unit, double* w, int64_t nrot, int64_t ncol) {
    int64_t len = nrot * ncol;
    sqread(unit, w, len);
    return len;
}

// y = M^T x over a stored matrix, the slices of the chosen unit streamed once; one dgemv a slice
// (the in-order dot product of each column made this the slow part of a 1-process run).
void stored_product(double* w, const double* x, double* y, int64_t nrot, int nwidth, int unit) {
    const int n = int(nrot), one = 1;
    const double a = 1.0, zero = 0.0;
    for (int64_t first = 0; first < nrot; first += nwidth) {
        const int ncol = int(std::min<int64_t>(nwidth, nrot - first));
        read_slice(unit, w, nrot, ncol);
        dgemv_("T", &n, &ncol, &a, w, &n, x, &one, &zero, y + first, &one);
    }
    seqrew(unit);
}

// y = H2 H1 x + 4 w^2 x (both matrices symmetric); t: nrot of work.
void operator_product(Stored& s, const double* x, double* y, double* t) {
    if (s.p1 && s.p2) {
        // Each element is made on one process alone, so the sums are exact and every process
        // (and any process count) iterates on the same numbers.
        const int n = int(s.nrot), nc = int(s.ncol), one = 1;
        const double a = 1.0, zero = 0.0;
        std::fill(t, t + s.nrot, 0.0);
        if (nc > 0) dgemv_("T", &n, &nc, &a, s.p1, &n, x, &one, &zero, t + s.lo, &one);
        pxj_gsumf(2310, t, s.nrot);
        std::fill(y, y + s.nrot, 0.0);
        if (nc > 0) dgemv_("T", &n, &nc, &a, s.p2, &n, t, &one, &zero, y + s.lo, &one);
        pxj_gsumf(2311, y, s.nrot);
    } else if (s.m1 && s.m2) {
        const int n = int(s.nrot), one = 1;
        const double a = 1.0, zero = 0.0;
        dgemv_("T", &n, &n, &a, s.m1, &n, x, &one, &zero, t, &one);
        dgemv_("T", &n, &n, &a, s.m2, &n, t, &one, &zero, y, &one);
    } else {
        calcaxs(s.w1, x, t, false, s.nrot, s.nwidth, 1, s.unit1, s.unit2);
        calcaxs(s.w1, t, y, false, s.nrot, s.nwidth, 0, s.unit1, s.unit2);
    }
    for (int64_t i = 0; i < s.nrot; ++i) y[i] += s.shift * x[i];
}


}  // namespace

void deal_columns(int unit, double* w, double* share, int64_t nrot, int64_t nwidth, int nproc) {
    const int me = PAR.me;
    int64_t mylo = 0, myhi = 0;
    share_columns(nrot, nproc, me, mylo, myhi);
    if (PAR.maswrk) seqrew(unit);
    for (int64_t first = 0; first < nrot; first += nwidth) {
        const int64_t ncol = std::min<int64_t>(nwidth, nrot - first);
        if (PAR.maswrk) read_slice(unit, w, nrot, ncol);
        for (int p = 0; p < nproc; ++p) {
            int64_t lo = 0, hi = 0;
            share_columns(nrot, nproc, p, lo, hi);
            const int64_t a = std::max(lo, first), b = std::min(hi, first + ncol);
            if (a >= b) continue;
            const int64_t bytes = (b - a) * nrot * int64_t(sizeof(double));
            if (PAR.maswrk) {
                if (p == me)
                    std::copy(w + (a - first) * nrot, w + (b - first) * nrot, share + (a - mylo) * nrot);
                else
                    pxj_send(w + (a - first) * nrot, bytes, p);
            } else if (p == me) {
                pxj_recv(share + (a - mylo) * nrot, bytes, PAR.master);
            }
        }
    }
    if (PAR.maswrk) seqrew(unit);
}

void polh21(double* w1, double* w2, double* d, int64_t nrot, int nwidth, int unitp, int unitq) {
    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 0;
    seqrew(unitp);
    seqrew(unitq);
    for (int64_t first = 0; first < nrot; first += nwidth) {
        const int64_t ncol = std::min<int64_t>(nwidth, nrot - first);
        read_slice(unitp, w1, nrot, ncol);
        read_slice(unitq, w2, nrot, ncol);
        for (int64_t j = 0; j < ncol; ++j) d[first + j] = vdot(w1 + j * nrot, w2 + j * nrot, nrot);
    }
    seqrew(unitp);
    seqrew(unitq);
    PAR.dskwrk = dsk;
}

void polh21full(double* w1, double* w2, double* w3, int64_t nrot, int nwidth, int unitp, int unitq, int unitr) {
    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 0;
    seqrew(unitr);
    seqrew(unitp);
    seqrew(unitq);
    for (int64_t first = 0; first < nrot; first += nwidth) {
        const int64_t ncol = std::min<int64_t>(nwidth, nrot - first);
        read_slice(unitp, w1, nrot, ncol);
        seqrew(unitq);
        for (int64_t qfirst = 0; qfirst < nrot; qfirst += nwidth) {
            const int64_t qcol = std::min<int64_t>(nwidth, nrot - qfirst);
            read_slice(unitq, w2, nrot, qcol);
            // W3(k, jj) = sum_m W1(m, jj) W2(m, k): the rows k of this Q slice.
            for (int64_t jj = 0; jj < ncol; ++jj)
                for (int64_t k = 0; k < qcol; ++k)
                    w3[jj * nrot + qfirst + k] = vdot(w1 + jj * nrot, w2 + k * nrot, nrot);
        }
        sqwrit(unitr, w3, nrot * ncol);
    }
    seqrew(unitr);
    seqrew(unitp);
    seqrew(unitq);
    PAR.dskwrk = dsk;
}

void calcaxs(double* w, const double* x, double* y, bool incore, int64_t nrot, int nwidth, int selector, int unitp1,
             int unitp2) {
    if (incore) {
        for (int64_t j = 0; j < nrot; ++j) y[j] = vdot(w + j * nrot, x, nrot);
        return;
    }
    stored_product(w, x, y, nrot, nwidth, selector != 0 ? unitp1 : unitp2);
}

void addfr(double* h, int64_t n, double omega, int sign) {
    const double s = 4.0 * omega * omega * (sign != 0 ? 1.0 : -1.0);
    for (int64_t i = 0; i < n; ++i) h[i * n + i] += s;
}

bool brkdn(double x) {
    if (x == 0.0) return true;
    return 1.0 / x == 0.0;
}

bool bcgstb(Stored& s, double* x, const double* b, const double* diag, int maxit) {
    const int64_t n = s.nrot;
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 0;
    seqrew(s.unit1);
    seqrew(s.unit2);
    std::vector<double> w(n), p(n), v(n), sv(n), t(n), r0(n), tmp(n), r(n), work(n);
    operator_product(s, x, r.data(), work.data());
    for (int64_t i = 0; i < n; ++i) {
        w[i] = 1.0 / (s.shift + diag[i]);
        r[i] = (b[i] - r[i]) * w[i];
        tmp[i] = b[i] * w[i];
        r0[i] = p[i] = r[i];
    }
    double rho = vdot(r0.data(), r.data(), n);
    const double tol = double(n) * 1.0e-10 * std::sqrt(vdot(tmp.data(), tmp.data(), n));
    auto stop = [&](const char* why) {
        if (master) lwrite(iw, why);
        abrt();
    };
    if (std::sqrt(rho) <= tol) stop("INITIAL GUESS IS NOT GOOD");
    for (int it = 1; it <= maxit; ++it) {
        operator_product(s, p.data(), v.data(), work.data());
        for (int64_t i = 0; i < n; ++i) v[i] *= w[i];
        const double sigma = vdot(r0.data(), v.data(), n);
        if (brkdn(sigma)) stop("ALPHA IS BAD");
        const double alpha = rho / sigma;
        for (int64_t i = 0; i < n; ++i) sv[i] = r[i] - alpha * v[i];
        operator_product(s, sv.data(), t.data(), work.data());
        for (int64_t i = 0; i < n; ++i) t[i] *= w[i];
        const double tau = vdot(t.data(), t.data(), n);
        if (brkdn(tau)) stop("OMEG IS BAD");
        const double om = vdot(t.data(), sv.data(), n) / tau;
        if (brkdn(om)) stop("OMEG IS BAD");
        for (int64_t i = 0; i < n; ++i) {
            x[i] += alpha * p[i] + om * sv[i];
            r[i] = sv[i] - om * t[i];
        }
        const double rho1 = vdot(r.data(), r.data(), n);
        if (brkdn(rho1)) stop("RHO IS BAD");
        if (std::sqrt(rho1) <= tol) {
            if (master) lwrite(iw, "BICGTSTAB CONVERGED AFTER ", it, " ITERATIONS");
            PAR.dskwrk = dsk;
            return true;
        }
        const double beta = (rho1 * alpha) / (rho * om);
        for (int64_t i = 0; i < n; ++i) p[i] = (p[i] - om * v[i]) * beta + r[i];
        rho = rho1;
    }
    if (master) {
        lwrite(iw);
        lwrite(iw, "BCGSTAB ITERATIVE PROCEDURE DID NOT CONVERGED                     IN", maxit, " ITERATIONS");
        lwrite(iw, "KORVID WILL PROCEED DESPITE THIS ...");
        lwrite(iw);
    }
    PAR.dskwrk = dsk;
    return false;
}

namespace {

// Columns of a stored block taken a few at a time for every vector of a batch: the block is read
// from memory once per batch instead of once per vector. The width is a multiple of 4, so that
// each column's dot product is the one the whole-block dgemv makes (its kernels take the columns
// four at a time, each column summed on its own), bit for bit; the columns of a group stay within
// about 256 kB, so that the vectors after the first find them in the core's own cache (at 16
// columns of 8350 rows they came from the shared cache, a quarter slower).
int batch_columns(int64_t n) {
    const int64_t fit = (int64_t(1) << 18) / (8 * std::max<int64_t>(n, 1));
    return int(std::clamp<int64_t>(fit / 4 * 4, 4, 16));
}

// ys[j][first + c] = column c of the n x ncol block w dotted with xs[j], for the k vectors.
void block_products(const double* w, int64_t n, int64_t ncol, int k, const double* const* xs, double* const* ys,
                    int64_t first) {
    const int nn = int(n), one = 1, width = batch_columns(n);
    const double a = 1.0, zero = 0.0;
    for (int64_t c0 = 0; c0 < ncol; c0 += width) {
        const int m = int(std::min<int64_t>(width, ncol - c0));
        for (int j = 0; j < k; ++j) dgemv_("T", &nn, &m, &a, w + c0 * n, &nn, xs[j], &one, &zero, ys[j] + first + c0, &one);
    }
}

// ys[j] = H2 H1 xs[j] + 4 w^2 xs[j] for k vectors at once, the same numbers as operator_product
// vector by vector. work: 2 k nrot.
void operator_products(Stored& s, int k, const double* const* xs, double* const* ys, double* work) {
    const int64_t n = s.nrot;
    std::vector<double*> t(static_cast<size_t>(k)), y(static_cast<size_t>(k));
    for (int j = 0; j < k; ++j) t[size_t(j)] = work + j * n, y[size_t(j)] = work + (k + j) * n;
    std::fill(work, work + 2 * k * n, 0.0);
    if (s.p1 && s.p2) {
        // Each element is made on one process alone, so the sums are exact.
        if (s.ncol > 0) block_products(s.p1, n, s.ncol, k, xs, t.data(), s.lo);
        pxj_gsumf(2310, work, k * n);
        if (s.ncol > 0) block_products(s.p2, n, s.ncol, k, t.data(), y.data(), s.lo);
        pxj_gsumf(2311, work + k * n, k * n);
    } else if (s.m1 && s.m2) {
        block_products(s.m1, n, n, k, xs, t.data(), 0);
        block_products(s.m2, n, n, k, t.data(), y.data(), 0);
    } else {
        // The slices streamed once for the whole batch, taken where they lie in the files' pages
        // when they can be (a copy of both matrices every product was most of the step's time).
        for (int pass = 0; pass < 2; ++pass) {
            const int unit = pass == 0 ? s.unit1 : s.unit2;
            for (int64_t first = 0; first < n; first += s.nwidth) {
                const int64_t ncol = std::min<int64_t>(s.nwidth, n - first);
                const double* w = sqread_in_place(unit, n * ncol);
                if (!w) read_slice(unit, s.w1, n, ncol), w = s.w1;
                if (pass == 0)
                    block_products(w, n, ncol, k, xs, t.data(), first);
                else
                    block_products(w, n, ncol, k, t.data(), y.data(), first);
            }
            seqrew(unit);
        }
    }
    for (int j = 0; j < k; ++j) {
        for (int64_t i = 0; i < n; ++i) ys[j][i] = y[size_t(j)][i] + s.shift * xs[j][i];
    }
}

}  // namespace

// Restarted GMRES advanced one operator product at a time: want() is the vector whose product the
// solve needs next (null once it has ended) and into() where the product goes; advance() takes
// it up from there.
class Gmres {
public:
    Gmres(const double* b, double* x, const double* diag, double shift, int64_t n, int im, int maxits)
        : n_(n), im_(std::min(im, 50)), maxits_(maxits), b_(b), x_(x), diag_(diag), shift_(shift),
          vv_(size_t(n) * (im_ + 1)), z_(size_t(n)), alu_(size_t(n)), y_(size_t(im_ + 1)), hh_(size_t(51) * 50, 0.0),
          c_(size_t(im_ + 1)), sn_(size_t(im_ + 1)), rs_(size_t(im_ + 2)) {}
    const double* want() const { return state_ == kDone ? nullptr : state_ == kStart ? x_ : z_.data(); }
    double* into() { return state_ == kStart ? col(0) : col(i_ + 1); }
    int status() const { return status_; }
    int iterations() const { return its_; }
    void advance() {
        if (state_ == kStart) {
            for (int64_t k = 0; k < n_; ++k) {
                col(0)[k] = b_[k] - col(0)[k];
                alu_[size_t(k)] = 1.0 / (diag_[k] + shift_);
            }
            eps1_ = double(n_) * 1.0e-12 * std::sqrt(vdot(col(0), col(0), n_));
            begin_cycle();
            return;
        }
        const int i = i_;
        for (int j = 0; j <= i; ++j) {
            h(j, i) = vdot(col(j), col(i + 1), n_);
            for (int64_t k = 0; k < n_; ++k) col(i + 1)[k] -= h(j, i) * col(j)[k];
        }
        const double t = std::sqrt(vdot(col(i + 1), col(i + 1), n_));
        h(i + 1, i) = t;
        if (t != 0.0)
            for (int64_t k = 0; k < n_; ++k) col(i + 1)[k] /= t;
        for (int k = 0; k < i; ++k) {
            const double a = h(k, i), bb = h(k + 1, i);
            h(k, i) = c_[size_t(k)] * a + sn_[size_t(k)] * bb;
            h(k + 1, i) = -sn_[size_t(k)] * a + c_[size_t(k)] * bb;
        }
        double gam = std::sqrt(h(i, i) * h(i, i) + h(i + 1, i) * h(i + 1, i));
        if (gam == 0.0) gam = 1.0e-16;
        c_[size_t(i)] = h(i, i) / gam;
        sn_[size_t(i)] = h(i + 1, i) / gam;
        rs_[size_t(i + 1)] = -sn_[size_t(i)] * rs_[size_t(i)];
        rs_[size_t(i)] = c_[size_t(i)] * rs_[size_t(i)];
        h(i, i) = c_[size_t(i)] * h(i, i) + sn_[size_t(i)] * h(i + 1, i);
        ++i_;
        if (i_ < im_ && std::fabs(rs_[size_t(i_)]) > eps1_)
            next_product();
        else
            end_cycle();
    }

private:
    enum State { kStart, kInner, kDone };
    double* col(int j) { return vv_.data() + size_t(j) * n_; }
    double& h(int r, int c) { return hh_[size_t(c) * 51 + r]; }
    void finish(int status) {
        status_ = status;
        state_ = kDone;
    }
    void begin_cycle() {
        const double ro = std::sqrt(vdot(col(0), col(0), n_));
        if (ro == 0.0) return finish(-1);
        for (int64_t k = 0; k < n_; ++k) col(0)[k] /= ro;
        std::fill(rs_.begin(), rs_.end(), 0.0);
        rs_[0] = ro;
        i_ = 0;
        next_product();
    }
    void next_product() {
        ++its_;
        for (int64_t k = 0; k < n_; ++k) z_[size_t(k)] = alu_[size_t(k)] * col(i_)[k];
        state_ = kInner;
    }
    void end_cycle() {
        const int i = i_;
        // Back substitution h y = rs over the i columns, then x += alu (V y).
        for (int k = i - 1; k >= 0; --k) {
            double v = rs_[size_t(k)];
            for (int j = k + 1; j < i; ++j) v -= h(k, j) * y_[size_t(j)];
            y_[size_t(k)] = v / h(k, k);
        }
        std::fill(z_.begin(), z_.end(), 0.0);
        for (int j = 0; j < i; ++j)
            for (int64_t k = 0; k < n_; ++k) z_[size_t(k)] += y_[size_t(j)] * col(j)[k];
        for (int64_t k = 0; k < n_; ++k) x_[k] += alu_[size_t(k)] * z_[size_t(k)];
        if (std::fabs(rs_[size_t(i)]) <= eps1_) return finish(0);
        if (its_ >= maxits_) return finish(1);
        // The new residual from the rotations.
        for (int j = i; j >= 1; --j) {
            rs_[size_t(j - 1)] = -sn_[size_t(j - 1)] * rs_[size_t(j)];
            rs_[size_t(j)] = c_[size_t(j - 1)] * rs_[size_t(j)];
        }
        std::vector<double> r(size_t(n_), 0.0);
        for (int j = 0; j <= i; ++j)
            for (int64_t k = 0; k < n_; ++k) r[size_t(k)] += rs_[size_t(j)] * col(j)[k];
        std::copy(r.begin(), r.end(), col(0));
        begin_cycle();
    }

    int64_t n_;
    int im_, maxits_;
    const double* b_;
    double* x_;
    const double* diag_;
    double shift_, eps1_ = 0;
    std::vector<double> vv_, z_, alu_, y_, hh_, c_, sn_, rs_;
    State state_ = kStart;
    int i_ = 0, its_ = 0, status_ = 1;
};

void gmres_batch(Stored& s, int k, const double* const* b, double* const* x, const double* diag, int im, int maxits,
                 int* status) {
    const int64_t n = s.nrot;
    seqrew(s.unit1);
    seqrew(s.unit2);
    std::vector<Gmres> runs;
    runs.reserve(size_t(k));
    for (int j = 0; j < k; ++j) runs.emplace_back(b[j], x[j], diag, s.shift, n, im, maxits);
    std::vector<double> work(size_t(2 * k * n));
    std::vector<const double*> xs;
    std::vector<double*> ys;
    std::vector<Gmres*> active;
    for (;;) {
        xs.clear(), ys.clear(), active.clear();
        for (Gmres& g : runs)
            if (g.want()) xs.push_back(g.want()), ys.push_back(g.into()), active.push_back(&g);
        if (active.empty()) break;
        operator_products(s, int(active.size()), xs.data(), ys.data(), work.data());
        for (Gmres* g : active) g->advance();
    }
    // The solves' reports in their order, as if they had run one after the other.
    for (int j = 0; j < k; ++j) {
        status[j] = runs[size_t(j)].status();
        if (status[j] == 0 && PAR.maswrk) {
            lwrite(IOFILE.iw, "GMRES CONVERGED IN ", runs[size_t(j)].iterations(), "ITERATIONS");
            flshbf(IOFILE.iw);
        }
    }
}

int pgmres(Stored& s, const double* b, double* x, const double* diag, int im, int maxits) {
    int status = 1;
    gmres_batch(s, 1, &b, &x, diag, im, maxits, &status);
    return status;
}

void semiit(Stored& s, const double* b, double* xnew, const double* diag, int maxd) {
    const int64_t n = s.nrot;
    const int iw = IOFILE.iw;
    std::vector<double> xold(n), work(n), tmp2(n);
    for (int64_t i = 0; i < n; ++i) xold[i] = b[i] / (diag[i] + s.shift);
    // The continuum's DIIS keeps its ring in the solver state: borrow it for this vector length.
    PcmIterState saved = PCMITS;
    const int32_t nts = PCMDIM.nts;
    PCMITS.block = int32_t(n);
    PCMITS.store.assign(size_t(2) * std::max(maxd, 1) * n, 0.0);
    PCMITS.bmat.assign(size_t(maxd + 1) * (maxd + 1), 0.0);
    auto restore = [&] {
        PCMITS = saved;
        PCMDIM.nts = nts;
    };
    constexpr int kMaxIter = 1000;
    for (int it = 1; it <= kMaxIter; ++it) {
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 0;
        operator_product(s, xold.data(), tmp2.data(), work.data());
        PAR.dskwrk = dsk;
        for (int64_t i = 0; i < n; ++i) tmp2[i] -= s.shift * xold[i];
        for (int64_t i = 0; i < n; ++i) xnew[i] = xold[i] + (b[i] - tmp2[i] - s.shift * xold[i]) / (diag[i] + s.shift);
        double d = 0;
        for (int64_t i = 0; i < n; ++i) d += (xold[i] - xnew[i]) * (xold[i] - xnew[i]);
        if (std::sqrt(d / double(n)) < 1.0e-9) {
            if (PAR.maswrk) lwrite(iw, "SEMIIT CONVERGED AFTER ", it, "ITERATIONS");
            std::copy(xold.begin(), xold.end(), xnew);
            restore();
            return;
        }
        if (maxd > 0) {
            // The ring holds whole vectors on every process (the continuum's deals them by rank).
            const int32_t me = PAR.me, parall = PAR.parall;
            PCMDIM.nts = int32_t(n);
            PAR.me = 0;
            PAR.parall = 0;
            ascdii(it, maxd, xnew, xold.data());
            PAR.me = me;
            PAR.parall = parall;
            PCMDIM.nts = nts;
        }
        if (it < kMaxIter) std::copy(xnew, xnew + n, xold.begin());
    }
    if (PAR.maswrk) {
        lwrite(iw);
        lwrite(iw, "ITERATIVE PROCEDURE NOT CONVERGED IN", kMaxIter, " ITERATIONS");
        lwrite(iw, "KORVID WILL PROCEED DESPITE THIS ...");
        lwrite(iw);
    }
    restore();
}

namespace {

// db's elements first..first+ncol-1 of each component from those columns of H2.
void poldb_columns(double* db, const double* cols, const double* dmo, int nocc, int nvir, int64_t nx, int64_t nrot,
                   int64_t first, int64_t ncol) {
    for (int c = 0; c < 3; ++c)
        for (int64_t j = 0; j < ncol; ++j) {
            const double* h2 = cols + j * nrot;
            double sum = 0;
            for (int a = 0; a < nvir; ++a)
                for (int i = 0; i < nocc; ++i) sum += h2[i + int64_t(a) * nocc] * dmo[c * nx + tri(nocc + a, i)];
            db[c * nrot + first + j] = 8.0 * sum;
        }
}

}  // namespace

void poldb(double* db, double* slice, const double* dmo, int nocc, int nvir, int64_t nx, int64_t nrot, int nwidth,
           int unit67) {
    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 0;
    seqrew(unit67);
    for (int64_t first = 0; first < nrot; first += nwidth) {
        const int64_t ncol = std::min<int64_t>(nwidth, nrot - first);
        read_slice(unit67, slice, nrot, ncol);
        poldb_columns(db, slice, dmo, nocc, nvir, nx, nrot, first, ncol);
    }
    seqrew(unit67);
    PAR.dskwrk = dsk;
}

void poldb_shared(double* db, const double* cols, int64_t lo, int64_t ncol, const double* dmo, int nocc, int nvir,
                  int64_t nx, int64_t nrot) {
    std::fill(db, db + 3 * nrot, 0.0);
    poldb_columns(db, cols, dmo, nocc, nvir, nx, nrot, lo, ncol);
    pxj_gsumf(2316, db, 3 * nrot);
}

void solvcpdyn(double* dmo, double* b, double* u, int64_t nrot, int ncomp, int32_t* iresp, int nwidth, int64_t nx,
               int nocc, int nvir, int unit16, int unit67, int unit68, double* alphadyn, int nlmo, int mcore,
               std::vector<double>& h1, std::vector<double>& h2) {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    Word8& solver = CHFINF.solver;
    if (!(solver == "GAUSS" || solver == "BCGST" || solver == "GMRES" || solver == "DODIIS")) solver = Word8("GMRES");
    // The processes agree on the master's choices before any of them moves: the solver, the
    // responses to find, the frequencies and the slice width of the stored matrices.
    const bool par = PAR.goparr() && PAR.nproc > 1;
    const int nproc = par ? PAR.nproc : 1;
    bool shared = false;
    if (par) {
        const char* names[] = {"GAUSS", "BCGST", "GMRES", "DODIIS"};
        int32_t ctl[7] = {0, 0, int32_t(EDCMP.ndpfrq), int32_t(nwidth), iresp[0], iresp[1], iresp[2]};
        for (int32_t k = 0; k < 4; ++k)
            if (solver == names[k]) ctl[1] = k;
        // A process's block must fit in the width the memory gave a slice; LU stays on the master.
        ctl[0] = ctl[1] != 0 && nrot >= nproc && (nrot + nproc - 1) / nproc <= nwidth ? 1 : 0;
        pxj_bcast(2312, 'I', ctl, 7, PAR.master);
        shared = ctl[0] != 0;
        solver = Word8(names[std::clamp<int32_t>(ctl[1], 0, 3)]);
        EDCMP.ndpfrq = ctl[2];
        nwidth = ctl[3];
        std::copy(ctl + 4, ctl + 7, iresp);
        pxj_bcast(2313, 'F', EDCMP.dpfreq.data(), int64_t(EDCMP.dpfreq.size()), PAR.master);
        if (shared) pxj_bcast(2314, 'F', b, int64_t(ncomp) * nrot, PAR.master);
    }
    if (!shared) std::vector<double>().swap(h1), std::vector<double>().swap(h2);
    if (!shared && !master) return;
    // The files are the master's: nothing below reads them through the parallel layer.
    const int32_t parall = PAR.parall, dskwrk = PAR.dskwrk;
    PAR.parall = 0;
    PAR.dskwrk = 0;
    for (int c = 0; c < ncomp; ++c) {
        double* bc = b + c * nrot;
        double* uc = u + c * nrot;
        if (iresp[c] == 0) {
            double big = 0;
            for (int64_t i = 0; i < nrot; ++i) {
                bc[i] = -bc[i];
                uc[i] = bc[i];
                big = std::max(big, std::fabs(bc[i]));
            }
            if (big < 1.0e-10) {
                iresp[c] = 2;
                std::fill(uc, uc + nrot, 0.0);
            }
        } else if (iresp[c] > 0) {
            std::fill(uc, uc + nrot, 0.0);
        }
    }
    const int nfreq = EDCMP.ndpfrq;
    if (master) {
        fwrite(iw, "(1X,'USING ',A10,' SOLVER FOR LINEAR SYSTEM',' OF SIZE',I10)", solver.str(), nrot);
        fwrite(iw, "(/,1X,'A TOTAL OF',I4,' IMAGINARY FREQUENCY',' POLARIZABILITIES ARE TO BE FOUND')", int64_t(nfreq));
        flshbf(iw);
    }
    const bool gauss = solver == "GAUSS";
    std::vector<double> w1, w2, diag(nrot), share1, share2;
    int64_t mylo = 0, myhi = 0;
    bool have_h1 = false, have_h2 = false;
    if (shared) {
        share_columns(nrot, nproc, PAR.me, mylo, myhi);
        have_h1 = h1.size() == size_t(nrot * (myhi - mylo));
        if (have_h1)
            share1.swap(h1);
        else
            share1.resize(size_t(nrot * (myhi - mylo)));
        have_h2 = h2.size() == share1.size();
        if (have_h2)
            share2.swap(h2);
        else
            share2.resize(share1.size());
        if (master) w1.resize(size_t(nrot) * nwidth);
    } else {
        w1.resize(size_t(nrot) * nwidth);
        w2.resize(w1.size());
    }
    if (gauss) {
        if (master) lwrite(iw, "MEMORY ALLOCATION FOR H2*H1");
        flshbf(iw);
        seqopn(unit68, "DCPHF21", "UNKNOWN", false, "UNFORMATTED");
        std::vector<double> w3(w1.size());
        polh21full(w1.data(), w2.data(), w3.data(), nrot, nwidth, unit16, unit67, unit68);
    } else {
        if (master) {
            if (solver == "BCGST") {
                lwrite(iw, "ALLOCATING MEMORY FOR BCGSTAB SOLVER");
                lwrite(iw, "ALLOCATED");
            } else if (solver == "GMRES") {
                lwrite(iw, "ALLOCATING MEMORY FOR GMRES SOLVER");
            } else {
                lwrite(iw, "ALLOCATING MEMORY FOR DIIS SOLVER");
            }
            lwrite(iw, "CALCULATING H2*H1 DIAGONAL");
            lwrite(iw, "WIDTH=", nwidth, "NROT=", nrot);
            flshbf(iw);
        }
        if (shared) {
            // Collective: every process takes the same branch (cph2o kept H2 on all or on none).
            if (!have_h1) deal_columns(unit16, w1.data(), share1.data(), nrot, nwidth, nproc);
            if (!have_h2) deal_columns(unit67, w1.data(), share2.data(), nrot, nwidth, nproc);
            w1.clear();
            w1.shrink_to_fit();
            std::fill(diag.begin(), diag.end(), 0.0);
            for (int64_t j = 0; j < myhi - mylo; ++j)
                diag[size_t(mylo + j)] = vdot(share1.data() + j * nrot, share2.data() + j * nrot, nrot);
            pxj_gsumf(2315, diag.data(), nrot);
        } else {
            polh21(w1.data(), w2.data(), diag.data(), nrot, nwidth, unit16, unit67);
        }
    }
    // One slice holds a whole matrix: the two slice buffers keep H1 and H2 for the iterations
    // instead of streaming the files for every product.
    const bool whole = !shared && !gauss && nwidth >= nrot;
    if (whole) {
        seqrew(unit16);
        read_slice(unit16, w1.data(), nrot, nrot);
        seqrew(unit16);
        seqrew(unit67);
        read_slice(unit67, w2.data(), nrot, nrot);
        seqrew(unit67);
    }
    std::vector<double> wu(size_t(3 * nvir)), wd(wu.size()), t(size_t(nlmo) * nlmo), cent(size_t(3 * INFOA.na));
    std::vector<double> full;
    std::vector<int> pivots;
    std::vector<double> scales;
    for (int k = 1; k <= nfreq; ++k) {
        const double omega = EDCMP.dpfreq[size_t(k)];
        if (master) {
            fwrite(iw, "(/,1X,'COMPUTING DYNAMIC POLARIZABILTY FOR IMAGINARY',' FREQUENCY',F12.7,'I (A.U.)')", omega);
            flshbf(iw);
        }
        Stored s{w1.data(), nrot, nwidth, unit16, unit67, 4.0 * omega * omega};
        if (whole) s.m1 = w1.data(), s.m2 = w2.data();
        if (shared) s.p1 = share1.data(), s.p2 = share2.data(), s.lo = mylo, s.ncol = myhi - mylo;
        if (gauss) {
            full.assign(size_t(nrot) * nrot, 0.0);
            seqrew(unit68);
            for (int64_t first = 0; first < nrot; first += nwidth)
                read_slice(unit68, full.data() + first * nrot, nrot, std::min<int64_t>(nwidth, nrot - first));
            seqrew(unit68);
            addfr(full.data(), nrot, omega, 1);
            pivots.assign(size_t(nrot), 0);
            scales.assign(size_t(nrot), 0.0);
        }
        bool factored = false;
        if (solver == "GMRES") {
            // The components' solves side by side: each pass over the matrices serves all of them.
            std::vector<const double*> bs;
            std::vector<double*> us;
            for (int c = 0; c < ncomp; ++c)
                if (iresp[c] < 1) bs.push_back(b + c * nrot), us.push_back(u + c * nrot);
            std::vector<int> status(bs.size());
            if (!bs.empty()) gmres_batch(s, int(bs.size()), bs.data(), us.data(), diag.data(), 45, 100, status.data());
        }
        for (int c = 0; c < ncomp; ++c) {
            if (iresp[c] >= 1) continue;
            double* uc = u + c * nrot;
            const double* bc = b + c * nrot;
            if (solver == "BCGST") {
                bcgstb(s, uc, bc, diag.data(), 100);
            } else if (solver == "GMRES") {
                continue;
            } else if (solver == "DODIIS") {
                std::vector<double> rhs(uc, uc + nrot);
                semiit(s, rhs.data(), uc, diag.data(), 10);
            } else {
                double det = 0;
                int status = 0;
                linequ(full.data(), int(nrot), uc, int(nrot), pivots.data(), scales.data(), det, status,
                       factored ? 0 : 1);
                // A singular product matrix has no solution to partition.
                if (status != 0) {
                    if (master)
                        fwrite(iw, "(/,1X,'*** ERROR *** THE MATRIX H2*H1 OF IMAGINARY FREQUENCY',F12.7,' IS SINGULAR.')",
                               omega);
                    abrt();
                }
                factored = true;
            }
        }
        if (master)
            lapol(u, wu.data(), dmo, wd.data(), t.data(), alphadyn + size_t(9) * nlmo * (k - 1), cent.data(), ncomp,
                  nx, nocc, nvir, mcore, nlmo, k);
        // A component whose right-hand side vanishes keeps its zero response at every frequency.
        if (gauss || solver == "DODIIS")
            for (int c = 0; c < ncomp; ++c)
                if (iresp[c] < 1) std::copy(b + c * nrot, b + (c + 1) * nrot, u + c * nrot);
    }
    PAR.parall = parall;
    PAR.dskwrk = dskwrk;
}

}  // namespace korvid::lpol
