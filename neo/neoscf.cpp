// The nuclear set-up before the SCF, the nuclear guess ($GESNMO, $VECPRO), the NEO step of every
// electronic SCF iteration (one nucleus by one diagonalisation, several by a restricted
// open-shell loop with DIIS), the orbital output and punch, and the run driver.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <utility>

#include "core/blas.h"
#include "core/ci_steps.h"
#include "core/cpu.h"
#include "core/daf.h"
#include "core/drivers.h"
#include "core/ecp.h"
#include "core/eigen.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/lu.h"
#include "core/matrix.h"
#include "core/neo_steps.h"
#include "core/orthog.h"
#include "core/printers.h"
#include "core/rafile.h"
#include "core/files.h"
#include "core/records/contrl.h"
#include "core/records/cosmo.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "geometry/geometry.h"
#include "input/cardio.h"
#include "input/nameio.h"
#include "integrals/integrals.h"
#include "neo/neo.h"
#include "neo/neo_internal.h"
#include "derivatives/hessian.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
int64_t tri(int i, int j) { return i >= j ? int64_t(i) * (i - 1) / 2 + j : int64_t(j) * (j - 1) / 2 + i; }
void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

struct Dims {
    int n = NUCMOI.nnucbf;
    int64_t l2 = int64_t(n) * (n + 1) / 2, l3 = int64_t(n) * n;
};

// Canonical orthonormaliser of the nuclear overlap; returns the count kept.
int nuclear_q(const double* s, double* q) {
    if (nuclear_symmetry().on) return nuqsym(s, q);
    const int n = NUCMOI.nnucbf;
    std::vector<double> e(n), wrk(8 * size_t(n));
    std::vector<int> iwrk(n);
    int l0 = 0;
    qmatrx(s, q, e.data(), wrk.data(), iwrk.data(), l0, n, n, false);
    return l0;
}

// The blocks of a symmetric matrix of order m that no non-zero element joins (nonzero(i, j) for
// i < j tells): the members of each block in ascending order one block after another, block b
// from start[b] to start[b + 1], the blocks by their first member; returns the block count.
template <class NonZero>
int split_blocks(int m, NonZero nonzero, std::vector<int>& members, std::vector<int>& start) {
    std::vector<int> up(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) up[size_t(i)] = i;
    auto root = [&](int i) {
        while (up[size_t(i)] != i) i = up[size_t(i)] = up[size_t(up[size_t(i)])];
        return i;
    };
    for (int j = 1; j < m; ++j)
        for (int i = 0; i < j; ++i)
            if (nonzero(i, j)) {
                const int ri = root(i), rj = root(j);
                if (ri != rj) up[size_t(std::max(ri, rj))] = std::min(ri, rj);
            }
    members.clear();
    start.clear();
    for (int r = 0; r < m; ++r) {
        if (root(r) != r) continue;
        start.push_back(int(members.size()));
        for (int i = r; i < m; ++i)
            if (root(i) == r) members.push_back(i);
    }
    start.push_back(m);
    return int(start.size()) - 1;
}

// One eigenpair of a block: its value, the block, the vector's place among the block's.
struct BlockPair {
    double e;
    int block, index;
};
// The pairs in ascending order of their values; equal values keep the order of the blocks.
void sort_pairs(std::vector<BlockPair>& pairs) {
    std::stable_sort(pairs.begin(), pairs.end(), [](const BlockPair& x, const BlockPair& y) { return x.e < y.e; });
}

// Column o of out (leading dimension ld) gets the vector of pairs[o], o < count, on its block's
// rows (vecs[b]: block b's vectors, a column of its order each); the other rows stay as they are.
void place_pairs(const std::vector<BlockPair>& pairs, int count, const std::vector<int>& members,
                 const std::vector<int>& start, const std::vector<std::vector<double>>& vecs, double* out, int ld) {
    for (int o = 0; o < count; ++o) {
        const BlockPair& pr = pairs[size_t(o)];
        const int* mem = members.data() + start[size_t(pr.block)];
        const int m = start[size_t(pr.block) + 1] - start[size_t(pr.block)];
        const double* v = vecs[size_t(pr.block)].data() + size_t(pr.index) * m;
        for (int ii = 0; ii < m; ++ii) out[size_t(o) * ld + mem[ii]] = v[ii];
    }
}

// All eigenpairs of the packed fp of order l0, block by block (the blocks of split_blocks), into
// eig and the columns of c (leading dimension ldc, rows of the other blocks zero), in ascending
// order; false when LAPACK fails on a block.
bool diag_blocks(const double* fp, int l0, const std::vector<int>& members, const std::vector<int>& start, double* c,
                 int ldc, double* eig) {
    const int nblock = int(start.size()) - 1;
    std::vector<std::vector<double>> vecs(static_cast<size_t>(nblock)), vals(static_cast<size_t>(nblock));
    std::vector<BlockPair> pairs;
    std::vector<double> sub;
    for (int b = 0; b < nblock; ++b) {
        const int* mem = members.data() + start[size_t(b)];
        const int m = start[size_t(b) + 1] - start[size_t(b)];
        sub.clear();
        for (int ii = 0; ii < m; ++ii)
            for (int jj = 0; jj <= ii; ++jj) sub.push_back(fp[tri(mem[ii] + 1, mem[jj] + 1) - 1]);
        vals[size_t(b)].resize(size_t(m));
        vecs[size_t(b)].resize(size_t(m) * m);
        if (evdsyd(m, sub.data(), vals[size_t(b)].data(), vecs[size_t(b)].data(), m) != 0) return false;
        for (int t = 0; t < m; ++t) pairs.push_back({vals[size_t(b)][size_t(t)], b, t});
    }
    sort_pairs(pairs);
    for (int o = 0; o < l0; ++o) {
        std::fill(c + size_t(o) * ldc, c + size_t(o) * ldc + l0, 0.0);
        eig[o] = pairs[size_t(o)].e;
    }
    place_pairs(pairs, l0, members, start, vecs, c, ldc);
    return true;
}

// The eigenpairs of the packed F' of order l0 (destroyed), C = Q C'.
void nuclear_diag_onb(double* fp, const double* q, int l0, double* c, double* eig) {
    const int n = NUCMOI.nnucbf;
    std::vector<double> wrk(8 * size_t(std::max(n, l0)) + size_t(n) * n);
    std::vector<int> iwrk(std::max(n, l0));
    std::fill(c, c + size_t(n) * n, 0.0);
    std::fill(eig, eig + n, 0.0);
    if (nuclear_symmetry().on) {
        nusymdia(fp, l0, wrk.data(), eig);
        for (int j = 0; j < l0; ++j)
            std::copy(wrk.begin() + size_t(j) * l0, wrk.begin() + size_t(j + 1) * l0, c + size_t(j) * n);
        tfsqb(c, q, wrk.data(), l0, n, n);
        return;
    }
    // Quantum nuclei far apart leave F' in blocks that no non-zero element joins (one a nucleus):
    // each is solved on its own. The nuclear loops diagonalise in every iteration: LAPACK's divide
    // and conquer is several times faster than the default route already at a few dozen functions.
    std::vector<int> members, start;
    const int nblock = split_blocks(l0, [&](int i, int j) { return fp[tri(i + 1, j + 1) - 1] != 0; }, members, start);
    if (nblock > 1 && diag_blocks(fp, l0, members, start, c, n, eig)) {
        tfsqb(c, q, wrk.data(), l0, n, n);
        return;
    }
    if (evdsyd(l0, fp, eig, c, n) != 0) {
        int ierr = 0;
        gldiag(n, l0, l0, fp, wrk.data(), eig, c, ierr, iwrk.data());
    }
    tfsqb(c, q, wrk.data(), l0, n, n);
}

// The transforms to and from the orthonormal basis set elements below 1e-11 to zero.
double cut_small(double x) { return std::fabs(x) < 1.0e-11 ? 0.0 : x; }

// F' packed from the upper triangle of the leading l0 x l0 block of the square fonb (leading
// dimension n), as the transform to the orthonormal basis leaves it.
void pack_onb(const double* fonb, int l0, double* fp) {
    const int n = NUCMOI.nnucbf;
    for (int j = 1; j <= l0; ++j)
        for (int i = 1; i <= j; ++i) fp[tri(i, j) - 1] = cut_small(fonb[size_t(j - 1) * n + i - 1]);
}

// The k lowest eigenpairs of the symmetric a (order m, upper triangle, destroyed) into w and the
// columns of z (leading dimension m); false when LAPACK fails.
bool lowest_eigenpairs(double* a, int m, int k, double* w, double* z) {
    static thread_local std::vector<double> work;
    static thread_local std::vector<int> isuppz, iwork;
    isuppz.resize(2 * size_t(k));
    const double vl = 0, vu = 0, abstol = 0;
    const int il = 1, iu = k;
    int found = 0, info = 0;
    // The workspace sizes depend on the order alone: asked once for each order.
    static thread_local std::vector<std::pair<int, int>> sized;
    if (size_t(m) >= sized.size()) sized.resize(size_t(m) + 1, {0, 0});
    if (sized[size_t(m)].first == 0) {
        int lq = -1, liq = -1, iq = 0;
        double wq = 0;
        dsyevr_("V", "I", "U", &m, a, &m, &vl, &vu, &il, &iu, &abstol, &found, w, z, &m, isuppz.data(), &wq, &lq,
                &iq, &liq, &info);
        if (info != 0) return false;
        sized[size_t(m)] = {std::max(int(wq), 1), std::max(iq, 1)};
    }
    int lwork = sized[size_t(m)].first, liwork = sized[size_t(m)].second;
    work.resize(size_t(lwork));
    iwork.resize(size_t(liwork));
    dsyevr_("V", "I", "U", &m, a, &m, &vl, &vu, &il, &iu, &abstol, &found, w, z, &m, isuppz.data(), work.data(),
            &lwork, iwork.data(), &liwork, &info);
    return info == 0 && found == k;
}

// The nocc lowest eigenvectors of the same F' into the first nocc columns of C = Q C' (with the
// small coefficients cut as in the full transform); false when LAPACK fails.
bool nuclear_occupied_onb(const double* fonb, const double* q, int l0, int nocc, double* c) {
    const int n = NUCMOI.nnucbf;
    // By symmetry every iteration diagonalises block by block.
    if (nocc < 1 || nocc > l0 || nuclear_symmetry().on) return false;
    static thread_local std::vector<double> a, w, z;
    a.resize(size_t(l0) * l0);
    for (int j = 0; j < l0; ++j)
        for (int i = 0; i <= j; ++i) a[size_t(j) * l0 + i] = cut_small(fonb[size_t(j) * n + i]);
    z.assign(size_t(l0) * nocc, 0.0);
    // Quantum nuclei far apart leave F' in blocks that no non-zero element joins (one a nucleus,
    // as the cut above makes the couplings between them exact zeros): each block is solved on
    // its own, and the nocc lowest of all the blocks' eigenpairs are the occupied orbitals.
    std::vector<int> members, start;
    const int nblock =
        split_blocks(l0, [&](int i, int j) { return a[size_t(j) * l0 + i] != 0; }, members, start);
    if (nblock == 1) {
        w.resize(size_t(l0));
        if (!lowest_eigenpairs(a.data(), l0, nocc, w.data(), z.data())) return false;
    } else {
        std::vector<BlockPair> pairs;
        std::vector<std::vector<double>> vecs(static_cast<size_t>(nblock));
        std::vector<double> sub, wb, wrk;
        std::vector<int> iwrk;
        for (int b = 0; b < nblock; ++b) {
            const int* mem = members.data() + start[size_t(b)];
            const int m = start[size_t(b) + 1] - start[size_t(b)], kb = std::min(nocc, m);
            // Packed by columns of the upper triangle; the compiled Householder, QL and inverse
            // iteration of the kb lowest: on blocks this small several times faster than
            // LAPACK, whose cost here is its set-up and the scaled plane rotations.
            sub.clear();
            for (int jj = 0; jj < m; ++jj)
                for (int ii = 0; ii <= jj; ++ii) sub.push_back(a[size_t(mem[jj]) * l0 + mem[ii]]);
            wb.resize(size_t(m));
            vecs[size_t(b)].resize(size_t(m) * kb);
            wrk.resize(8 * size_t(m));
            iwrk.resize(size_t(m));
            int ierr = 0;
            evvrsp(-1, m, kb, int(sub.size()), m, sub.data(), wrk.data(), iwrk.data(), wb.data(), vecs[size_t(b)].data(),
                   0, ierr);
            if (ierr != 0) return false;
            for (int t = 0; t < kb; ++t) pairs.push_back({wb[size_t(t)], b, t});
        }
        sort_pairs(pairs);
        place_pairs(pairs, nocc, members, start, vecs, z.data(), l0);
    }
    dgemm('N', 'N', n, nocc, l0, q, n, z.data(), l0, c, n);
    for (int64_t e = 0; e < int64_t(n) * nocc; ++e) c[e] = cut_small(c[e]);
    return true;
}

// F' = Q^T F Q, its eigenpairs, C = Q C'.
void nuclear_diag(const double* f, const double* q, int l0, double* c, double* eig) {
    const int n = NUCMOI.nnucbf;
    std::vector<double> fp(size_t(l0) * (l0 + 1) / 2 + 1), wrk(size_t(n) * n);
    tftri(fp.data(), f, q, wrk.data(), l0, n, n);
    nuclear_diag_onb(fp.data(), q, l0, c, eig);
}

void density(double* p, const double* c, const std::vector<double>& occ) {
    const int n = NUCMOI.nnucbf;
    dmtx(p, c, occ.data(), n, n, n);
}

bool debug_on() { return master() && OUTPUT.nprint == 5; }

// ------------------------------------------------------------------ nuclear DIIS
constexpr int kNuclearDiisUnit = 30;
// An error this small has nothing left to extrapolate away.
constexpr double kNuclearDiisSettled = 1.0e-10;

}  // namespace

NuclearDiis::NuclearDiis() : b(size_t(200) * 200, 0.0) {}
NuclearDiis::~NuclearDiis() { close(); }
void NuclearDiis::close() {
    if (!closed && OPNNFT.iopen[kNuclearDiisUnit]) raclos(kNuclearDiisUnit, "DELETE");
    closed = true;
}

namespace {

// Trace of A B for square column-major matrices of nn elements, A given as its transpose at.
double trarec_t(const double* at, const double* b, int64_t nn) {
    const int len = int(nn), one = 1;
    return ddot_(&len, at, &one, b, &one);
}

// y += a x over nn elements.
void axpy(int64_t nn, double a, const double* x, double* y) {
    const int len = int(nn), one = 1;
    daxpy_(&len, &a, x, &one, y, &one);
}

}  // namespace

double diis_nu(NuclearDiis& d, const double* q, double* f, double* err, int ncall, double* fonb) {
    const int n = NUCMOI.nnucbf;
    const int64_t l2 = int64_t(n) * (n + 1) / 2, l3 = int64_t(n) * n;
    const int maxdii = std::max(DIISSO.maxdii, 2);
    constexpr int kMaxit = 200;
    const bool debug = master() && (OUTPUT.nprint == 5 || RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "DIIS");
    if (d.itdiis >= kMaxit) {
        d.close();
        return 0.0;
    }
    // Results of the master: [0] the error, [1] the counter, [2] 1 when F was replaced, [3] 1 when
    // the equations were singular.
    double out[4] = {0, double(d.itdiis), 0, 0};
    // Every process takes part in the opening (the master's file is bound there).
    if (d.closed) {
        d.index.assign(size_t(3) * maxdii + 1, -1);
        raopen(kNuclearDiisUnit, d.index.data(), 0, 3 * maxdii, l3, -5);
        d.closed = false;
    }
    const bool own = master();
    if (own || d.replicated) {
        // The file is the master's own (the others keep the history in memory only).
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 1;
        auto slot = [&](int k) { return (k - 1) % maxdii + 1; };
        if (d.fock.size() != size_t(maxdii) * l2) {
            d.fock.assign(size_t(maxdii) * l2, 0.0);
            d.error.assign(size_t(maxdii) * l3, 0.0);
        }
        if (fonb && d.fock_onb.size() != size_t(maxdii) * l3) d.fock_onb.assign(size_t(maxdii) * l3, 0.0);
        auto fock_at = [&](int k) { return d.fock.data() + size_t(slot(k) - 1) * l2; };
        auto error_at = [&](int k) { return d.error.data() + size_t(slot(k) - 1) * l3; };
        auto onb_at = [&](int k) { return d.fock_onb.data() + size_t(slot(k) - 1) * l3; };
        if (own) rawrit(kNuclearDiisUnit, d.index.data(), f, l2, maxdii + slot(d.itdiis), 0);
        std::copy(f, f + l2, fock_at(d.itdiis));
        if (fonb) std::copy(fonb, fonb + l3, onb_at(d.itdiis));
        if (q) {
            // The error in the orthonormal basis: Q^T E Q.
            std::vector<double> w(l3);
            dgemm('T', 'N', n, n, n, q, n, err, n, w.data(), n);
            dgemm('N', 'N', n, n, n, w.data(), n, q, n, err, n);
        }
        if (debug) {
            lwrite(IOFILE.iw, "ERROR MATRIX IN O.N.B.");
            prsq(err, n, n, n);
        }
        if (own) rawrit(kNuclearDiisUnit, d.index.data(), err, l3, slot(d.itdiis), 0);
        std::copy(err, err + l3, error_at(d.itdiis));
        double errmax = 0;
        for (int64_t k = 0; k < l3; ++k) errmax = std::max(errmax, std::fabs(err[k]));
        out[0] = errmax;
        auto bb = [&](int r, int c) -> double& { return d.b[size_t(c - 1) * kMaxit + r - 1]; };
        if (!(errmax > DIISSO.ethrsh && d.itdiis == 1)) {
            const int m = ++d.itdiis;
            std::vector<double> errt(l3);
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) errt[size_t(i) * n + j] = err[size_t(j) * n + i];
            const double self = trarec_t(errt.data(), err, l3);
            if (m == 2) {
                if (ncall == 1 && own) fwrite(IOFILE.iw, "(10X,'* * *   INITIATING DIIS FOR NUCLEAR MOS   * * *')");
                std::fill(d.b.begin(), d.b.end(), 0.0);
                bb(2, 1) = bb(1, 2) = -1.0;
                bb(2, 2) = self;
            } else {
                bb(m, 1) = bb(1, m) = -1.0;
                bb(m, m) = self;
                const int nv = std::min(m, maxdii);
                for (int c = 2; c <= nv - 1; ++c) {
                    const int k = m - nv + c - 1;
                    bb(m, m - nv + c) = bb(m - nv + c, m) = trarec_t(errt.data(), error_at(k), l3);
                }
                if (debug) {
                    lwrite(IOFILE.iw, "DIIS EQUATIONS");
                    prsq(d.b.data(), m, m, kMaxit);
                }
                // The system: the border and the last nv - 1 vectors.
                std::vector<double> a(size_t(nv) * nv), coef(nv, 0.0);
                auto row = [&](int i) { return i == 1 ? 1 : m - nv + i; };
                for (int i = 1; i <= nv; ++i)
                    for (int j = 1; j <= nv; ++j) a[size_t(j - 1) * nv + i - 1] = bb(row(i), row(j));
                coef[0] = -1.0;
                std::vector<int> ipvt(nv);
                int info = 0;
                slvleq(a.data(), coef.data(), ipvt.data(), nv, nv, 0, info);
                if (info != 0 && errmax <= kNuclearDiisSettled) {
                    // Two or more vanishing error vectors (one nucleus in a small basis settles
                    // exactly): this F already commutes with the density, so it is kept as it is.
                } else if (info != 0) {
                    if (own) lwrite(IOFILE.iw, "DIIS EQUATIONS ARE SINGULAR, BOMBING");
                    out[3] = 1;
                } else {
                    if (debug) {
                        lwrite(IOFILE.iw, "DIIS INTERPOLATION COEFFICIENTS");
                        fwrite(IOFILE.iw, "(1X,5F13.8)", std::span<const double>(coef.data(), nv));
                    }
                    std::fill(f, f + l2, 0.0);
                    if (fonb) std::fill(fonb, fonb + l3, 0.0);
                    for (int c = 2; c <= nv; ++c) {
                        const int k = m - nv + c - 1;
                        axpy(l2, coef[c - 1], fock_at(k), f);
                        if (fonb) axpy(l3, coef[c - 1], onb_at(k), fonb);
                    }
                    if (debug) {
                        lwrite(IOFILE.iw, "DIIS INTERPOLATED ALPHA FOCK MATRIX IS");
                        prtril(f, n);
                    }
                    out[2] = 1;
                }
            }
        }
        PAR.dskwrk = dsk;
        out[1] = d.itdiis;
    }
    if (PAR.goparr() && !d.replicated) {
        pxj_bcast(1004, 'F', out, 4, 0);
        d.itdiis = int(out[1]);
        if (out[2] != 0) {
            pxj_bcast(1005, 'F', f, l2, 0);
            if (fonb) pxj_bcast(1006, 'F', fonb, l3, 0);
        }
    }
    if (out[3] != 0) abrt();
    return out[0];
}

namespace {

void square(const double* p, double* s, int n) {
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) s[size_t(j - 1) * n + i - 1] = p[tri(i, j) - 1];
}

// tracep(p, a) + tracep(p, b) + tracep(p, c) in one pass over p, each trace summed in tracep's
// order (the same bits).
double three_traces(const double* p, const double* a, const double* b, const double* c, int n) {
    double all[3] = {0, 0, 0}, diag[3] = {0, 0, 0};
    size_t t = 0;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= i; ++j, ++t) {
            all[0] += p[t] * a[t];
            all[1] += p[t] * b[t];
            all[2] += p[t] * c[t];
        }
        const size_t d = t - 1;
        diag[0] += p[d] * a[d];
        diag[1] += p[d] * b[d];
        diag[2] += p[d] * c[d];
    }
    return (2 * all[0] - diag[0]) + (2 * all[1] - diag[1]) + (2 * all[2] - diag[2]);
}

// ------------------------------------------------------------------ the guess
void nwfgsx() {
    const Dims z;
    const int n = z.n;
    std::vector<double> h(z.l2), s(z.l2), q(z.l3), c(z.l3), p(z.l2), fen(z.l2), k(z.l2, 0.0), f(z.l2), eig(n);
    rd(h.data(), z.l2, neorec::HNUC);
    rd(s.data(), z.l2, neorec::SNUC);
    const int l0 = nuclear_q(s.data(), q.data());
    wr(q.data(), z.l3, neorec::QNUC);
    const int64_t l2e = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    std::vector<double> d(l2e), db(l2e);
    rd(d.data(), l2e, scfrec::DENA);
    if (WFNOPT.scftyp == "ROHF" || WFNOPT.scftyp == "UHF") {
        rd(db.data(), l2e, scfrec::DENB);
        for (int64_t e = 0; e < l2e; ++e) d[e] += db[e];
    }
    neo_elnu_field_on_nuclei(d.data(), fen.data());
    if (NUCMOI.nqnuc > 1) {
        std::vector<double> p0(z.l2, 0.0);
        const int m = std::max(1, n / std::max(1, NUCMOI.nqnalp));
        for (int i = 1; i <= n; i += m) p0[tri(i, i) - 1] = 1.0;
        neo_nunu_fock(p0.data(), k.data());
    }
    for (int64_t e = 0; e < z.l2; ++e) f[e] = k[e] + fen[e] + h[e];
    nuclear_diag(f.data(), q.data(), l0, c.data(), eig.data());
    std::vector<double> occ(n, 0.0);
    for (int i = 0; i < std::min(NUCMOI.nqnalp, n); ++i) occ[i] = 1.0;
    density(p.data(), c.data(), occ);
    if (debug_on()) {
        lwrite(IOFILE.iw, "NEW ALPHA ORBITALS");
        prevnu(c.data(), eig.data(), l0, n, INFOA.num + 1, INFOA.num + n);
    }
    wr(c.data(), z.l3, neorec::VNUC);
    wr(p.data(), z.l2, neorec::DNUC);
    wr(eig.data(), n, neorec::ENUC);
}

void readmo_nu(int norb) {
    const Dims z;
    const int n = z.n;
    std::vector<double> s(z.l2), q(z.l3), v(z.l3, 0.0);
    rd(s.data(), z.l2, neorec::SNUC);
    nuclear_q(s.data(), q.data());
    wr(q.data(), z.l3, neorec::QNUC);
    if (norb <= 0) {
        if (master()) fwrite(IOFILE.iw, "(1X,'NORB, THE NUMBER OF NUCLEAR ORBITALS TO READ, WAS NOT GIVEN IN $GESNMO')");
        abrt();
    }
    norb = std::min(norb, n);
    int32_t status = 0;
    if (master()) {
        card_rewind(IOFILE.ir);
        std::string line;
        bool found = false;
        while (card_read_line(IOFILE.ir, line)) {
            std::string img = card_image(line);
            img.resize(8, ' ');
            for (char& ch : img)
                if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
            if (img == " $VECPRO") {
                found = true;
                break;
            }
        }
        if (!found) {
            fwrite(IOFILE.iw, "(31H NO $VECPRO INPUT FOUND - STOP )");
            status = 3;
        }
        for (int j = 1; j <= norb && status == 0; ++j)
            for (int kc = 1; (kc - 1) * 5 < n && status == 0; ++kc) {
                if (!card_read_line(IOFILE.ir, line)) {
                    fwrite(IOFILE.iw,
                           "(' *** ERROR: PREMATURE END OF ORBITAL INPUT ENCOUNTERED',/,'            LOOKING FOR "
                           "ORBITAL',I4,' ELEMENT',I4)",
                           j, kc);
                    status = 1;
                    break;
                }
                std::string img = card_image(line);
                img.resize(80, ' ');
                int f1 = 0, f2 = 0;
                bool ok = std::sscanf(img.substr(0, 2).c_str(), "%d", &f1) == 1 &&
                          std::sscanf(img.substr(2, 3).c_str(), "%d", &f2) == 1;
                if (!ok) {
                    fwrite(IOFILE.iw,
                           "(' *** ERROR: PREMATURE END OF ORBITAL INPUT ENCOUNTERED',/,'            LOOKING FOR "
                           "ORBITAL',I4,' ELEMENT',I4)",
                           j, kc);
                    status = 1;
                    break;
                }
                if (f1 != j % 100 || f2 != kc) {
                    fwrite(IOFILE.iw,
                           "(' *** ERROR READING THE MO COEFFICIENTS AT',2I4,/,'     THE INPUT VALUES WERE',2I4)", j,
                           kc, f1, f2);
                    status = 2;
                    break;
                }
                for (int m = 0; m < 5 && 5 * (kc - 1) + m < n; ++m) {
                    std::string fld = img.substr(5 + 15 * m, 15);
                    for (char& ch : fld)
                        if (ch == 'D' || ch == 'd') ch = 'E';
                    double x = 0;
                    if (std::sscanf(fld.c_str(), "%lf", &x) != 1) {
                        fwrite(IOFILE.iw,
                               "(' *** ERROR: PREMATURE END OF ORBITAL INPUT ENCOUNTERED',/,'            LOOKING FOR "
                               "ORBITAL',I4,' ELEMENT',I4)",
                               j, kc);
                        status = 1;
                        break;
                    }
                    v[size_t(j - 1) * n + 5 * (kc - 1) + m] = x;
                }
            }
        card_rewind(IOFILE.ir);
    }
    if (PAR.goparr()) pxj_bcast(350, 'I', &status, 1, 0);
    if (status != 0) abrt();
    if (PAR.goparr()) pxj_bcast(351, 'F', v.data(), int64_t(norb) * n, 0);
    // Columns past the ones read are completed to an orthonormal set in the nuclear metric, so the
    // clean-up and the SCF see a full set of orbitals.
    if (norb < n) {
        std::vector<double> wrk(size_t(8) * n + z.l3);
        std::vector<double> qs(z.l3);
        std::copy(q.begin(), q.end(), qs.begin());
        for (int j = norb; j < n; ++j)
            for (int i = 0; i < n; ++i) v[size_t(j) * n + i] = qs[size_t(j) * n + i];
        schmidt(v.data(), s.data(), wrk.data(), n, n, n);
    }
    wr(v.data(), z.l3, neorec::VNUC);
}

}  // namespace

void guess_nmo() {
    const int iw = IOFILE.iw;
    const int n = NUCMOI.nnucbf;
    Word8 guess(RESTAR.irest > 0 ? "MOSAVED" : "GESDEN");
    int32_t norb = 0, norder = 0, mix = 0, prtmo = 0, punmo = 0, symden = 0, purify = 0, insorb = 0;
    double tolz = 1.0e-8, tole = 1.0e-5;
    static std::vector<int32_t> iorder(8193), jorder(8193);
    for (int i = 1; i <= 8192; ++i) iorder[i] = jorder[i] = i;
    static const Word8 names[13] = {"GUESS", "NORB", "NORDER", "IORDER", "JORDER", "TOLZ", "TOLE",
                                    "MIX",   "PRTMO", "PUNMO", "SYMDEN", "PURIFY", "INSORB"};
    static const int32_t types[13] = {5, 1, 1, 81921, 81921, 3, 3, 0, 0, 0, 0, 0, 1};
    void* vars[13] = {&guess, &norb, &norder, &iorder[1], &jorder[1], &tolz, &tole,
                      &mix,   &prtmo, &punmo, &symden, &purify, &insorb};
    if (nameio(IOFILE.ir, Word8("GESNMO"), 13, names, types, vars) == 2) {
        if (master()) fwrite(iw, "(39H ERROR IN $GESNMO NAMELIST INPUT - STOP)");
        abrt();
    }
    if (guess == "MINGUESS" || guess == "EXTGUESS") guess = Word8("HUCKEL");
    static const char* known[] = {"HCORE", "HUCKEL", "MODAF", "SKIP", "MOREAD", "MOSAVED", "GESDEN"};
    bool ok = false;
    for (const char* k : known) ok = ok || guess == k;
    if (!ok) {
        if (master()) fwrite(iw, "(/,40X,'ERROR IN INITIAL NUCLEAR GUESS OPTION, GUESS =',A8)", guess.str());
        abrt();
    }
    if (master()) {
        fwrite(iw,
               "(/,10X,24(1H-),/,10X,24HNUCLEAR MO GUESS OPTIONS,/,10X,24(1H-),/,10X,'GUESS =',A8,10X,'NORB  =',I8,"
               "10X,'NORDER=',I8,/,10X,'MIX   =',L8,10X,'PRTMO =',L8,10X,'PUNMO =',L8,/,1P,10X,'TOLZ  =',E8.1,10X,"
               "'TOLE  =',E8.1,/,10X,'SYMDEN=',L8,10X,'PURIFY=',L8)",
               guess.str(), norb, norder, mix != 0, prtmo != 0, punmo != 0, tolz, tole, symden != 0, purify != 0);
        if (insorb > 0) fwrite(iw, "(10X,7HINSORB=,I8)", insorb);
    }
    if (WFNOPT.scftyp == "NONE" && !(guess == "MOREAD")) {
        if (master()) fwrite(iw, "(1X,'SCFTYP=NONE REQUIRES GUESS=MOREAD')");
        abrt();
    }
    if (guess == "SKIP" || guess == "MODAF") return;
    // gesmem_nu.
    const bool prtflg = RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "GUESS" || (OUTPUT.nprint == 2 && master());
    if (master()) fwrite(iw, "(/,1X,'INITIAL GUESS NUCLEAR ORBITALS GENERATED',' BY ',A8,' ROUTINE.')", guess.str());
    if (guess == "HUCKEL" || guess == "HCORE" || guess == "MOSAVED") abrt();
    // A check run makes no density guess and leaves record 444 alone.
    const bool made = guess == "MOREAD" || !(RUNOPT.exetyp == "CHECK");
    if (guess == "MOREAD") readmo_nu(norb);
    else if (made) nwfgsx();
    if (made) {
        std::vector<double> d(size_t(n) * n);
        rd(d.data(), int64_t(n) * n, neorec::VNUC);
        clenmo(d.data(), n, n, tolz, tole, iw, prtflg ? 1 : 0);
        wr(d.data(), int64_t(n) * n, neorec::VNUC);
        if (mix && master()) fwrite(iw, "(' HOMO AND LUMO MIXED TO BREAK ALPHA-BETA SYMMETRY')");
    }
    if (master()) fwrite(iw, "(1X,'.... END OF INITIAL NUCLEAR ORBITAL SELECTION ....')");
    timit(1);
}

void nuciden() {
    const Dims z;
    std::vector<double> c(z.l3), p(z.l2), occ(z.n, 0.0);
    for (int k = 0; k < std::min(NUCMOI.nqnalp, z.n); ++k) occ[k] = 1.0;
    rd(c.data(), z.l3, neorec::VNUC);
    density(p.data(), c.data(), occ);
    wr(p.data(), z.l2, neorec::DNUC);
}

void neoset(int32_t doone, int32_t doges) {
    // The NEO step is joined to the Hartree-Fock drivers of closed and open shells.
    // Other wave functions would run without the nuclei (the NEO-MCSCF route stops on its own).
    const Word8& scftyp = WFNOPT.scftyp;
    const bool neo_mcscf = scftyp == "MCSCF" && NEOMTD.neoscf == "MCSCF";
    if (!(scftyp == "RHF" || scftyp == "UHF" || scftyp == "ROHF" || neo_mcscf))
        neo_stop("NEO HARTREE-FOCK NEEDS SCFTYP=RHF, UHF OR ROHF - ABORT");
    const int nalp = NUCMOI.nqnalp, nbet = NUCMOI.nqnbet;
    if (NEOMTD.neoscf == "DIAGZN" && nalp + nbet > 1) neo_stop("ONLY ONE QM NUCLEUS ALLOWED WITH DIAGZN - ABORT");
    if (NEOMTD.neoscf == "RONHF" && nbet != 0) neo_stop("ONLY ALPHA SPINS ALLOWED WITH RONHF - ABORT");
    if (NEOMTD.neoscf == "RONHF" && NUCMOI.numult != NUCMOI.nqnuc + 1)
        neo_stop("NUCLEAR MULTIPLICITY DOES NOT MAKE SENSE - ABORT");
    if (NUCMOI.nqnuc > 1 && NUCMOI.numult == 2) neo_stop("NUCLEAR MULTIPLICITY DOES NOT MAKE SENSE - ABORT");
    // A direct nuclear build has no integral file: the supermatrix form has nowhere to go.
    if (NUCMOP.dirnuc && PKFIL.pk != 0)
        neo_stop("DIRNUC=.TRUE. CANNOT BE COMBINED WITH THE SUPERMATRIX OPTION (NOPK=0) - ABORT");
    if (doone) oneni();
    if (!NUCMOP.dirnuc && !(RUNOPT.exetyp == "CHECK")) neo_store_integrals(true, !(NEOMTD.neoscf == "DIAGZN"));
    // A positron run annihilates through the overlaps of electron and positron densities.
    if (NUCPOS.posneo && NUCPOS.posprp) neodftint();
    if (doges) guess_nmo();
}

namespace {

// The bare nuclear Hamiltonian (record 440) and, under COSMO, the potential energy of the quantum
// nuclei in the screening charges of this iteration; the record itself stays the bare one.
void nuclear_h(double* hn) {
    const Dims z;
    rd(hn, z.l2, neorec::HNUC);
    if (int64_t(COSMO_NEO.vn.size()) == z.l2)
        for (int64_t e = 0; e < z.l2; ++e) hn[e] += COSMO_NEO.vn[size_t(e)];
}

// Dictionary records of the difference-Fock bookkeeping.
namespace diffrec {
constexpr int FEN_DIA = 446;  // accumulated electronic field on the nucleus (one diagonalisation)
constexpr int FEN_OPN = 448;  // accumulated electronic field on the nuclei (nuclear SCF loop)
constexpr int VEL = 449;      // accumulated field of the nuclei on the electrons
constexpr int GA = 450, GB = 451;  // accumulated two-electron matrices of the caller
}  // namespace diffrec

// The bookkeeping of one NEO step.
struct StepFlags {
    bool fd = false;       // the caller builds the two-electron matrices from the density change
    bool fresh = false;    // ... and this build started afresh (its increment is the whole matrix)
    bool nucdiff = false;  // direct nuclear builds from the change of the nuclear density
    bool open = false;     // two electronic spins
    int iter = 1;
};

// Electronic field on the nuclei of the density dd (direct builds, the change under fd) or df.
void field_on_nuclei(const double* dd, const double* df, double* fen, int rec, const StepFlags& fl) {
    const Dims z;
    if (NUCMOP.dirnuc) {
        neo_elnu_field_on_nuclei(dd, fen);
        if (fl.fd) {
            if (!fl.fresh) {
                std::vector<double> acc(z.l2);
                rd(acc.data(), z.l2, rec);
                for (int64_t e = 0; e < z.l2; ++e) fen[e] += acc[e];
            }
            wr(fen, z.l2, rec);
        }
    } else {
        neo_elnu_field_on_nuclei(df, fen);
    }
}

// The electronic coupling step: the mean field of the new nuclear density p on the electrons joins
// h; under fd the change of that field joins the caller's increments ga (and gb).
void couple(const double* p, double* h, double* ga, double* gb, int l1, const StepFlags& fl) {
    const Dims z;
    const int64_t l2e = int64_t(l1) * (l1 + 1) / 2;
    std::vector<double> v(l2e), w, acc;
    if (NUCMOP.dirnuc && fl.nucdiff) {
        // From the change of the nuclear density since the last step.
        std::vector<double> u(p, p + z.l2);
        if (fl.iter > 1) {
            std::vector<double> pold(z.l2);
            rd(pold.data(), z.l2, neorec::DNUC);
            for (int64_t e = 0; e < z.l2; ++e) u[e] -= pold[e];
        }
        neo_elnu_field_on_electrons(u.data(), v.data());
    } else {
        neo_elnu_field_on_electrons(p, v.data());
    }
    if (debug_on()) {
        lwrite(IOFILE.iw, "SYMMETRIZED EL-NU TERM OF ELEC FOCK MATRIX");
        prtril(v.data(), l1);
    }
    if (NUCMOP.dirnuc && fl.nucdiff) {
        w = v;
        if (fl.iter > 1) {
            acc.resize(l2e);
            rd(acc.data(), l2e, diffrec::VEL);
            for (int64_t e = 0; e < l2e; ++e) v[e] += acc[e];
        }
        wr(v.data(), l2e, diffrec::VEL);
    } else if (fl.fd) {
        w = v;
        if (fl.iter > 1) {
            acc.resize(l2e);
            rd(acc.data(), l2e, diffrec::VEL);
            for (int64_t e = 0; e < l2e; ++e) w[e] -= acc[e];
        }
        wr(v.data(), l2e, diffrec::VEL);
    }
    if (fl.fd) {
        for (int64_t e = 0; e < l2e; ++e) ga[e] += w[e];
        if (fl.open)
            for (int64_t e = 0; e < l2e; ++e) gb[e] += w[e];
    }
    for (int64_t e = 0; e < l2e; ++e) h[e] += v[e];
}

double nwfdia(double* h, double* ga, double* gb, const double* dd, const double* df, int l1, const StepFlags& fl) {
    const Dims z;
    const int n = z.n;
    std::vector<double> s(z.l2), hn(z.l2), q(z.l3), f(z.l2), c(z.l3), p(z.l2), eig(n), occ(n, 0.0);
    if (NUCMOI.nucst >= 1 && NUCMOI.nucst <= n) occ[NUCMOI.nucst - 1] = 1.0;
    rd(s.data(), z.l2, neorec::SNUC);
    const int l0 = nuclear_q(s.data(), q.data());
    wr(q.data(), z.l3, neorec::QNUC);
    nuclear_h(hn.data());
    field_on_nuclei(dd, df, f.data(), diffrec::FEN_DIA, fl);
    if (debug_on()) {
        lwrite(IOFILE.iw, "SYMMETRIZED NUCLEAR FOCK MATRIX");
        prtril(f.data(), n);
    }
    for (int64_t e = 0; e < z.l2; ++e) f[e] += hn[e];
    if (debug_on()) {
        lwrite(IOFILE.iw, "ALPHA TOTAL HAMILTONIAN MATRIX");
        prtril(f.data(), n);
    }
    nuclear_diag(f.data(), q.data(), l0, c.data(), eig.data());
    if (debug_on()) {
        lwrite(IOFILE.iw, "NEW ALPHA NUCLEAR ORBITALS");
        prevnu(c.data(), eig.data(), l0, n, INFOA.num + 1, INFOA.num + n);
    }
    density(p.data(), c.data(), occ);
    if (debug_on()) {
        lwrite(IOFILE.iw, "NEW ALPHA DENSITY MATRIX");
        prtril(p.data(), n);
        lwrite(IOFILE.iw, "NUMBER OF PROTONS IS", tracep(p.data(), s.data(), n));
    }
    const int64_t l2e = int64_t(l1) * (l1 + 1) / 2;
    std::vector<double> h0(h, h + l2e);
    couple(p.data(), h, ga, gb, l1, fl);
    const double eneo = tracep(p.data(), hn.data(), n);
    std::vector<double> v(l2e);
    for (int64_t e = 0; e < l2e; ++e) v[e] = h[e] - h0[e];
    NUCENG.elnue = tracep(df, v.data(), l1);
    NUCENG.enunu = 0;
    if (debug_on()) lwrite(IOFILE.iw, "ENUC=", eneo, "ELNUE=", NUCENG.elnue, "H1EE=", tracep(df, h, l1));
    wr(c.data(), z.l3, neorec::VNUC);
    wr(p.data(), z.l2, neorec::DNUC);
    wr(eig.data(), n, neorec::ENUC);
    return eneo;
}

// F Q and F' = Q^T (F Q) for square n x n matrices (column-major); Q is sparse when the nuclear
// functions of distant centres do not mix (a tenth of its elements for four protons on four
// waters). The library's kernel forms each element as one chain of fused multiply-adds over the
// summed index in ascending order; a zero term leaves such a sum as it is (x + 0 y = x, and none
// of the sums is -0), so the chain over Q's non-zero terms alone can give the same bits. Whether
// it does is checked on the first product with each Q: only then is the sparse form taken.
struct SparseQ {
    std::vector<int> start, row;  // the non-zero rows of each column of Q
    std::vector<double> val;
    bool seen = false;            // q_products has compared this Q with the one it last checked
};

// y = x Q for the square x (column-major, order n): column j of y the chain over the non-zero
// rows of column j of Q.
// Each column's products run over the rows from its first non-zero element to its last (whole
// groups of four): the nuclear Fock matrix of distant nuclei is zero outside their blocks. A
// skipped product adds a zero to an element that starts from +0, which changes nothing.
[[gnu::target("avx2,fma")]] void times_sparse_q(const double* __restrict x, const SparseQ& sq, int n,
                                                double* __restrict y) {
    static thread_local std::vector<int> lo, hi;
    lo.resize(size_t(n));
    hi.resize(size_t(n));
    for (int c = 0; c < n; ++c) {
        const double* col = x + size_t(c) * n;
        int a = 0, b = n;
        while (a < n && col[a] == 0) ++a;
        while (b > a && col[b - 1] == 0) --b;
        lo[size_t(c)] = a & ~3;
        hi[size_t(c)] = b;
    }
    for (int j = 0; j < n; ++j) {
        double* __restrict out = y + size_t(j) * n;
        for (int i = 0; i < n; ++i) out[i] = 0.0;
        for (int t = sq.start[j]; t < sq.start[j + 1]; ++t) {
            const double b = sq.val[t];
            const __m256d bv = _mm256_set1_pd(b);
            const double* __restrict col = x + size_t(sq.row[t]) * n;
            const int end = hi[size_t(sq.row[t])];
            int i = lo[size_t(sq.row[t])];
            for (; i + 4 <= end; i += 4)
                _mm256_storeu_pd(out + i, _mm256_fmadd_pd(_mm256_loadu_pd(col + i), bv, _mm256_loadu_pd(out + i)));
            for (; i < end; ++i) out[i] = __builtin_fma(col[i], b, out[i]);
        }
    }
}

void transpose(const double* a, int n, double* t) {
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) t[size_t(i) * n + j] = a[size_t(j) * n + i];
}

// F Q, then F'^T = (F Q)^T Q and F' (each element of F' the same chain over the summed index).
[[gnu::noinline]] void sparse_q_products(const double* fsq, const SparseQ& sq, int n, double* fq, double* fonb) {
    static thread_local std::vector<double> t, u;
    t.resize(size_t(n) * n);
    u.resize(size_t(n) * n);
    times_sparse_q(fsq, sq, n, fq);
    transpose(fq, n, t.data());
    times_sparse_q(t.data(), sq, n, u.data());
    transpose(u.data(), n, fonb);
}

const bool CPU_AVX2_FMA = CPU_AVX2 && (__builtin_cpu_init(), __builtin_cpu_supports("fma"));

// The two products by the library, or over the non-zero elements of Q (nullptr: the library).
void q_products(const double* fsq, const double* q, SparseQ* sq, int n, double* fq, double* fonb) {
    // The Q the sparse form was last checked for, and the outcome: 1 it matched, -1 it did not.
    static std::vector<double> compared;
    static int trusted = 0;
    const size_t nn = size_t(n) * n;
    if (sq && CPU_AVX2_FMA && !sq->seen) {
        sq->seen = true;
        if (compared.size() != nn || !std::equal(compared.begin(), compared.end(), q)) {
            compared.assign(q, q + nn);
            trusted = 0;
        }
    }
    if (sq && CPU_AVX2_FMA && trusted >= 0) {
        sparse_q_products(fsq, *sq, n, fq, fonb);
        if (trusted == 1) return;
        std::vector<double> a(size_t(n) * n), b(size_t(n) * n);
        dgemm('N', 'N', n, n, n, fsq, n, q, n, a.data(), n);
        dgemm('T', 'N', n, n, n, q, n, a.data(), n, b.data(), n);
        const size_t bytes = sizeof(double) * size_t(n) * n;
        trusted = std::memcmp(a.data(), fq, bytes) == 0 && std::memcmp(b.data(), fonb, bytes) == 0 ? 1 : -1;
        std::copy(a.begin(), a.end(), fq);
        std::copy(b.begin(), b.end(), fonb);
        return;
    }
    dgemm('N', 'N', n, n, n, fsq, n, q, n, fq, n);
    dgemm('T', 'N', n, n, n, q, n, fq, n, fonb, n);
}

struct OpenLoop {
    double etot_nu = 0;
    int itnuct = 1;
    std::vector<double> fen_prev;  // the electron-nucleus field of the last call
};
OpenLoop OPEN_LOOP;

// The nucleus-nucleus Fock matrix of p; with direct difference builds, from the change since the
// density of the last build (pbuilt), added to the accumulated matrix kacc.
void nunu_step(const double* p, double* k, std::vector<double>& pbuilt, std::vector<double>& kacc,
               const StepFlags& fl) {
    const int64_t l2 = int64_t(NUCMOI.nnucbf) * (NUCMOI.nnucbf + 1) / 2;
    if (NUCMOP.dirnuc && fl.nucdiff) {
        std::vector<double> u(l2);
        for (int64_t e = 0; e < l2; ++e) u[e] = p[e] - pbuilt[e];
        neo_nunu_fock(u.data(), k);
        for (int64_t e = 0; e < l2; ++e) k[e] += kacc[e];
        kacc.assign(k, k + l2);
        pbuilt.assign(p, p + l2);
    } else {
        neo_nunu_fock(p, k);
    }
}

double nwfopn(double* h, double* ga, double* gb, const double* dd, const double* df, int l1, int ncall, double eref,
              const StepFlags& fl) {
    const Dims z;
    const int n = z.n;
    const int iw = IOFILE.iw;
    const bool debug = master() && (OUTPUT.nprint == 5 || RUNOPT.exetyp == "DEBUG");
    if (ncall == 1) OPEN_LOOP = OpenLoop{};
    std::vector<double> hn(z.l2), s(z.l2), q(z.l3), c(z.l3), p(z.l2), pprev(z.l2), fen(z.l2), k(z.l2), f(z.l2),
        fsq(z.l3), ssq(z.l3), err(z.l3), eig(n, 0.0), occ(n, 0.0), t2(z.l3);
    for (int i = 0; i < std::min(NUCMOI.nqnalp, n); ++i) occ[i] = 1.0;
    nuclear_h(hn.data());
    rd(s.data(), z.l2, neorec::SNUC);
    int l0 = n;
    if (fl.iter <= 1) {
        l0 = nuclear_q(s.data(), q.data());
        wr(q.data(), z.l3, neorec::QNUC);
    } else {
        rd(q.data(), z.l3, neorec::QNUC);
    }
    rd(c.data(), z.l3, neorec::VNUC);
    density(p.data(), c.data(), occ);
    field_on_nuclei(dd, df, fen.data(), diffrec::FEN_OPN, fl);
    if (debug) {
        lwrite(iw, "SYMMETRIZED EL-NU FOCK MATRIX");
        prtril(fen.data(), n);
    }
    // How far the electrons moved the field since the last call: orbitals converged much
    // further than that would only be undone by the next electronic iteration.
    double dfen = 0;
    if (int64_t(OPEN_LOOP.fen_prev.size()) == z.l2)
        for (int64_t e = 0; e < z.l2; ++e) dfen = std::max(dfen, std::fabs(fen[e] - OPEN_LOOP.fen_prev[e]));
    OPEN_LOOP.fen_prev = fen;
    // The accumulated nucleus-nucleus matrix and the density it was built from start empty.
    std::vector<double> kacc(z.l2, 0.0), pbuilt(z.l2, 0.0);
    // The stored nucleus-nucleus integrals are read once for the whole loop.
    NunuCache cache;
    square(s.data(), ssq.data(), n);
    // S Q for the error in the orthonormal basis.
    const int nocc = std::min(NUCMOI.nqnalp, n);
    std::vector<double> sq(z.l3), fq(z.l3), fonb(z.l3), fpk(z.l2 + 1), xo(size_t(n) * std::max(nocc, 1)),
        yo(size_t(n) * std::max(nocc, 1));
    dgemm('N', 'N', n, n, n, ssq.data(), n, q.data(), n, sq.data(), n);
    // Q by its non-zero elements, when they are few.
    SparseQ qs;
    qs.start.assign(size_t(n) + 1, 0);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i)
            if (q[size_t(j) * n + i] != 0) {
                qs.row.push_back(i);
                qs.val.push_back(q[size_t(j) * n + i]);
            }
        qs.start[size_t(j) + 1] = int(qs.row.size());
    }
    const bool sparse = 4 * qs.row.size() < size_t(z.l3);
    NuclearDiis diis;
    // F and the error are the same on every process (the fields are summed, the rest is local).
    diis.replicated = true;
    bool full = true;
    double de = 0, drho = 0, errmax = 0;
    bool prev = false;
    int itn = 0;
    for (itn = 1; itn <= 200; ++itn) {
        nunu_step(p.data(), k.data(), pbuilt, kacc, fl);
        if (debug) {
            fwrite(iw, "(/,' START OF DEBUG OUTPUT FOR ITERATION',I5)", itn);
            lwrite(iw, "ALPHA NU-NU FOCK MATRIX");
            prtril(k.data(), n);
        }
        for (int64_t e = 0; e < z.l2; ++e) f[e] = k[e] + fen[e] + hn[e];
        if (debug) {
            lwrite(iw, "ALPHA TOTAL FOCK MATRIX");
            prtril(f.data(), n);
        }
        const double e = 0.5 * three_traces(p.data(), hn.data(), f.data(), fen.data(), n) + eref;
        de = e - OPEN_LOOP.etot_nu;
        OPEN_LOOP.etot_nu = e;
        // F Q and F' = Q^T F Q. With P = C_o C_o^T over the occupied orbitals, the error
        // Q^T (S P F - F P S) Q is X Y - (X Y)^T for X = (S Q)^T C_o and Y = C_o^T F Q.
        square(f.data(), fsq.data(), n);
        q_products(fsq.data(), q.data(), sparse ? &qs : nullptr, n, fq.data(), fonb.data());
        dgemm('T', 'N', n, nocc, n, sq.data(), n, c.data(), n, xo.data(), n);
        dgemm('T', 'N', nocc, n, n, c.data(), n, fq.data(), n, yo.data(), nocc);
        dgemm('N', 'N', n, n, nocc, xo.data(), n, yo.data(), nocc, t2.data(), n);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) err[size_t(j) * n + i] = t2[size_t(j) * n + i] - t2[size_t(i) * n + j];
        errmax = diis_nu(diis, nullptr, f.data(), err.data(), ncall, fonb.data());
        // Within the loop only the occupied orbitals are needed; the last F' gets the full
        // diagonalisation after it (and every one when the orbitals are printed).
        if (debug || !nuclear_occupied_onb(fonb.data(), q.data(), l0, nocc, c.data())) {
            pack_onb(fonb.data(), l0, fpk.data());
            nuclear_diag_onb(fpk.data(), q.data(), l0, c.data(), eig.data());
            full = true;
        } else {
            full = false;
        }
        if (debug) {
            lwrite(iw, "NEW ALPHA NUCLEAR ORBITALS");
            prevnu(c.data(), eig.data(), l0, n, INFOA.num + 1, INFOA.num + n);
        }
        pprev = p;
        density(p.data(), c.data(), occ);
        drho = 0;
        for (int64_t x = 0; x < z.l2; ++x) drho = std::max(drho, std::fabs(p[x] - pprev[x]));
        if (debug) {
            lwrite(iw, "NEW ALPHA DENSITY MATRIX");
            prtril(p.data(), n);
            fwrite(iw, "(/,1X,2I3,1(' NU   '),2F17.10,2F14.9,I15,1X,I10)", itn, 1, OPEN_LOOP.etot_nu, de, drho,
                   errmax, 0, 0);
        }
        if ((ncall == 1 && itn == 2) || (ncall <= 2 && itn == 10)) break;
        // The electronic driver's working threshold (twice the input one in a direct SCF).
        const double conv0 = CONV.convw;
        // Only while the electrons are far from converged, or after 8 iterations while they
        // still move the field by more than a tenth of the threshold: the last calls, with the
        // field all but still, converge fully.
        if (errmax < 0.01 * dfen && ((itn >= 2 && dfen > 1.0e4 * conv0) || (itn >= 8 && dfen > 0.1 * conv0)))
            break;
        const bool c1 = drho < 0.2 * conv0, c2 = std::fabs(de) < 1.0e-9 && drho < 2 * conv0;
        if (c1 && c2 && prev) {
            if (debug) fwrite(iw, "(/,10X,17(1H-),/,10X,17HDENSITY CONVERGED,/,10X,17(1H-))");
            break;
        }
        prev = c1 || c2;
    }
    if (itn > 200) {
        itn = 200;
        if (master()) fwrite(iw, "(/,1X,'SCF IS UNCONVERGED, TOO MANY ITERATIONS')");
    }
    if (!full) {
        // All orbitals and energies of the last F' (still in fonb), for the record and the print.
        pack_onb(fonb.data(), l0, fpk.data());
        nuclear_diag_onb(fpk.data(), q.data(), l0, c.data(), eig.data());
    }
    OPEN_LOOP.itnuct += itn;
    if (master())
        fwrite(iw, "(/,1X,2I3,1(' NU   '),2F17.10,2F14.9,I15,1X,I10)", OPEN_LOOP.itnuct, 1, OPEN_LOOP.etot_nu, de,
               drho, errmax, 0, 0);
    couple(p.data(), h, ga, gb, l1, fl);
    // The nucleus-nucleus field of the final density.
    nunu_step(p.data(), k.data(), pbuilt, kacc, fl);
    NUCENG.enunu = 0.5 * tracep(p.data(), k.data(), n);
    for (int64_t e = 0; e < z.l2; ++e) k[e] += hn[e];
    const double eneo = 0.5 * (tracep(p.data(), hn.data(), n) + tracep(p.data(), k.data(), n));
    if (debug) {
        fwrite(iw, "(/,1X,'FINAL ENERGY IS',F20.10,' AFTER',I4,' ITERATIONS')", OPEN_LOOP.etot_nu, OPEN_LOOP.itnuct);
        lwrite(iw, "ENUC=", eneo);
    }
    NUCENG.elnue = tracep(p.data(), fen.data(), n);
    for (int64_t e = 0; e < z.l2; ++e) f[e] = k[e] + fen[e];
    wr(c.data(), z.l3, neorec::VNUC);
    wr(p.data(), z.l2, neorec::DNUC);
    wr(f.data(), z.l2, neorec::FNUC);
    wr(eig.data(), n, neorec::ENUC);
    NUCMOL.word3 = 0;
    return eneo;
}

// Accumulates a two-electron increment g into record rec (afresh when fresh); returns tr(d G).
double accumulate(double* g, const double* d, int l1, int rec, bool fresh) {
    const int64_t l2e = int64_t(l1) * (l1 + 1) / 2;
    std::vector<double> acc(g, g + l2e);
    if (!fresh) {
        std::vector<double> old(l2e);
        rd(old.data(), l2e, rec);
        for (int64_t e = 0; e < l2e; ++e) acc[e] += old[e];
    }
    wr(acc.data(), l2e, rec);
    return tracep(d, acc.data(), l1);
}

}  // namespace

double neohf(double* h, double* ga, double* gb, const double* da, const double* db, const double* dfa,
             const double* dfb, int32_t l1, int32_t& ncall, int32_t iter, double enuc, int32_t fdiff) {
    ++ncall;
    const int64_t l2e = int64_t(l1) * (l1 + 1) / 2;
    // The COSMO pass of this iteration has just set h to the bare Hamiltonian plus the potential
    // of the screening charges; otherwise h still carries the last step's mean field.
    if (COSMO_NEO.h_set)
        COSMO_NEO.h_set = 0;
    else
        rd(h, l2e, scfrec::HCORE);
    StepFlags fl;
    fl.fd = fdiff != 0;
    fl.fresh = fdiff == 2 || iter <= 1;
    fl.nucdiff = NUCMOP.dirnuc != 0 && OPTSCF.fdiff != 0;
    fl.open = db != nullptr;
    fl.iter = iter;
    // w1: the density of direct nuclear builds; w2: the whole density.
    std::vector<double> w1(l2e), w2(l2e);
    double e1 = 0, e2 = 0;
    if (fl.fd) {
        e1 = accumulate(ga, da, l1, diffrec::GA, fl.fresh);
        if (fl.open) e2 = accumulate(gb, db, l1, diffrec::GB, fl.fresh);
        for (int64_t e = 0; e < l2e; ++e) {
            w1[e] = dfa[e] + (fl.open ? dfb[e] : 0.0);
            w2[e] = da[e] + (fl.open ? db[e] : 0.0);
        }
    } else {
        e1 = tracep(da, ga, l1);
        if (fl.open) e2 = tracep(db, gb, l1);
        for (int64_t e = 0; e < l2e; ++e) w1[e] = w2[e] = da[e] + (fl.open ? db[e] : 0.0);
    }
    const double eref =
        0.5 * (e1 + e2 + 2 * tracep(da, h, l1) + (fl.open ? 2 * tracep(db, h, l1) : 0.0)) + enuc;
    if (NEOMTD.neoscf == "DIAGZN") return nwfdia(h, ga, gb, w1.data(), w2.data(), l1, fl);
    if (NEOMTD.neoscf == "RONHF") return nwfopn(h, ga, gb, w1.data(), w2.data(), l1, ncall, eref, fl);
    return 0.0;
}

void nmoout(int32_t npunch) {
    const Dims z;
    const int n = z.n;
    std::vector<double> v(z.l3), e(n);
    // The heading is the master's, as the vectors under it are.
    if (master()) fwrite(IOFILE.iw, "(/,10X,20(1H-),/,10X,20HNUCLEAR EIGENVECTORS,/,10X,20(1H-))");
    rd(v.data(), z.l3, neorec::VNUC);
    rd(e.data(), n, neorec::ENUC);
    if (nuclear_symmetry().on)
        prevnus(v.data(), e.data(), n, n, INFOA.num + 1, INFOA.num + n);
    else
        prevnu(v.data(), e.data(), n, n, INFOA.num + 1, INFOA.num + n);
    if (npunch > 0 && master()) {
        const std::string date = tmdate();
        std::string title;
        for (int i = 1; i <= 10; ++i) title += RUNLAB.title[i].str();
        fwrite(IOFILE.ip,
               "('--- NUC-HF ORBITALS --- GENERATED AT ',3A8,/,10A8,/,'E(RHF)=',F20.10,', E(NUC)=',F16.10,',',I5,"
               "' ITERS')",
               date.substr(0, 8), date.substr(8, 8), date.substr(16, 8), title.substr(0, 8), title.substr(8, 8),
               title.substr(16, 8), title.substr(24, 8), title.substr(32, 8), title.substr(40, 8), title.substr(48, 8),
               title.substr(56, 8), title.substr(64, 8), title.substr(72, 8), CONV.etot, CONV.enucr, CONV.iter);
        fwrite(IOFILE.ip, "(8H $VECPRO)");
        pusql(v.data(), n, n, n);
        fwrite(IOFILE.ip, "(5H $END)");
    }
}

namespace {

bool quantum_centre(int a) {
    for (int k = 1; k <= NUCMOI.nqnuc; ++k)
        if (NUCMOI.iqnctr[k] == a) return true;
    for (int k = 1; k <= NUCMOI.ntauxb; ++k)
        if (NUCMOI.iauxnb[k] == a) return true;
    return false;
}

// The frozen-Cartesian list of the geometry search: mode 0 freezes every atom that is not a
// quantum-nucleus centre, any other mode the centres.
void unfrez(int mode) {
    const int nat = INFOA.nat;
    for (int i = 1; i <= 3 * nat && i <= MXOPTC; ++i) {
        FRZCRT.ifcart[i] = 0;
        FROZNC.ifreez[i] = 0;
    }
    int n = 0;
    for (int a = 1; a <= nat; ++a) {
        if ((mode == 0) == quantum_centre(a)) continue;
        for (int k = 2; k >= 0; --k) FRZCRT.ifcart[++n] = 3 * a - k;
    }
    if (PAR.maswrk) {
        fwrite(IOFILE.iw, "(/,1X,17(1H-),/,1X,'FROZEN CARTESIANS',/,1X,17(1H-))");
        for (int i = 1; i <= n; i += 3)
            fwrite(IOFILE.iw, "(8X,I5,1X,I5,1X,I5)", FRZCRT.ifcart[i], FRZCRT.ifcart[i + 1], FRZCRT.ifcart[i + 2]);
        fwrite(IOFILE.iw, "(1X)");
    }
}

// The quantum-nucleus centres optimised at the current classical geometry (the geometry search
// with the classical atoms frozen): the energy and gradient of the optimised centres in FUNCT.
void neospt() {
    OPTGRD.nserch = 0;
    unfrez(0);
    const Word8 kept = RUNOPT.runtyp;
    RUNOPT.runtyp = Word8("OPTIMIZE");
    DRIVER_STEPS.sigx(0);
    if (!(RUNOPT.runtyp == "OPTIMIZE")) {
        if (PAR.maswrk) lwrite(IOFILE.iw, "PROBLEMS CHANGIN THE RUNTYP IN NEOSPT");
        abrt();
    }
    RUNOPT.runtyp = kept;
}

// RUNTYP=OPTIMIZE with NUCOPT: a full search of the centres at fixed classical atoms, then one
// classical step with the centres fixed, until the centres need no step and both gradients are
// below OPTTOL (their RMS below a third of it).
void neogop() {
    const Word8 kept = RUNOPT.runtyp;
    auto converged = [] { return OPTGRD.grms < OPTGRD.opttol / 3 && OPTGRD.gmax < OPTGRD.opttol; };
    for (int cycle = 1;; ++cycle) {
        NEOOPT.iopt2 = 0;
        OPTGRD.nserch = 0;
        unfrez(0);
        DRIVER_STEPS.sigx(0);
        const bool centres = converged();
        const int steps = OPTGRD.nserch;
        const int cycles = OPTGRD.nstep;  // the $STATPT NSTEP also bounds the cycles
        NEOOPT.iopt2 = 1;
        OPTGRD.nserch = 0;
        unfrez(1);
        DRIVER_STEPS.sigx(0);
        const bool classical = converged();
        if (!(RUNOPT.runtyp == kept)) {
            if (PAR.maswrk) lwrite(IOFILE.iw, "PROBLEMS CHANGIN THE RUNTYP IN NEOGOP");
            abrt();
        }
        if (centres && classical && steps == 0) {
            if (PAR.maswrk) fwrite(IOFILE.iw, "(/,1X,'... NEO GEOMETRY OPTIMIZATION IS NOW COMPLETE ...')");
            return;
        }
        if (PAR.maswrk)
            fwrite(IOFILE.iw, "(/,1X,57(1H-),/,1X,'CLASSICAL STEP ',I4,' DONE - NOW OPTIMIZE QM NUCLEI CENTERS',/,1X,"
                              "57(1H-))",
                   cycle);
        // Another cycle only when the time left exceeds one and a half average cycles.
        // The master's clock decides for every process.
        double t = 0;
        tsecnd(t);
        if (PAR.nproc > 1) pxj_bcast(1723, 'F', &t, 1, 0);
        const double need = 1.5 * t / cycle;
        if (RESTAR.timlim - t < need) {
            if (PAR.maswrk)
                fwrite(IOFILE.iw,
                       "(/,1X,'***** FAILURE TO LOCATE STATIONARY POINT, NSERCH_CL=',I5,' *****',/,1X,'TOO LITTLE "
                       "TIME TO DO ANOTHER POINT, TIME USED=',F15.1,/,1X,' TIMLIM GIVEN=',F15.1,' NEXT POINT NEEDS=',"
                       "F15.1,' SECONDS')",
                       cycle, t, RESTAR.timlim, need);
            return;
        }
        if (cycle >= cycles) {
            if (PAR.maswrk)
                fwrite(IOFILE.iw, "(/,1X,'***** NEO GEOMETRY OPTIMIZATION NOT CONVERGED AFTER',I5,' CYCLES *****')",
                       cycle);
            abrt();
        }
    }
}

// After $STATPT has been read in a run with NUCOPT: the classical phase of neogop takes a single
// step per search.
void neostp() {
    if (NEOOPT.iopt2 != 0) OPTGRD.nstep = 0;
}

}  // namespace

void neoiz(const double& za, const double& zb, int32_t& iza, int32_t& izb, const int32_t& a, const int32_t& b) {
    // A quantum-nucleus centre's charge is zero: it counts as hydrogen.
    auto eff = [](double z, int32_t atom) {
        const int32_t t = int32_t(z);
        return t == 0 ? 1 : t + ECP2.izcore[atom];
    };
    iza = eff(za, a);
    izb = eff(zb, b);
}

namespace {

// The electronic gradient driver with the NEO terms added after its two-electron part.
struct NeoGradientSteps {
    static inline void (*electronic)() = nullptr;
    NeoGradientSteps() {
        electronic = DRIVER_STEPS.jkder;
        DRIVER_STEPS.jkder = [] {
            electronic();
            neograd();
        };
    }
    ~NeoGradientSteps() { DRIVER_STEPS.jkder = electronic; }
};

}  // namespace

void neocal(const Word8& runtyp) {
    // No relativistic term of the quantum nuclei is formed, and the nuclear integrals do not run
    // under the relativistic one-electron set-up: stop before any integral.
    if (!(CTLOPT.relwfn == "NONE")) {
        if (master()) {
            fwrite(IOFILE.iw, "(/,1X,'RELWFN=',A,' WITH QUANTUM NUCLEI IS NOT PART OF KORVID.')", CTLOPT.relwfn.trimmed());
            fwrite(IOFILE.iw, "(1X,'RUN THE NEO CALCULATION WITH RELWFN=NONE, OR THE RELATIVISTIC ONE WITHOUT $NEO.')");
        }
        abrt();
    }
    if (runtyp == "ENERGY" && NEOOPT.nucopt) {
        NeoGradientSteps steps;
        neospt();
    } else if (runtyp == "ENERGY") {
        energx();
    } else if (runtyp == "GRADIENT" && NEOOPT.nucopt) {
        NeoGradientSteps steps;
        neospt();
        // The gradient of the optimised centres, printed and punched.
        DRIVER_STEPS.gradx();
    } else if (runtyp == "OPTIMIZE" && NEOOPT.nucopt) {
        NeoGradientSteps steps;
        neogop();
    } else if (runtyp == "GRADIENT" || runtyp == "OPTIMIZE") {
        NeoGradientSteps steps;
        if (runtyp == "GRADIENT")
            DRIVER_STEPS.gradx();
        else
            DRIVER_STEPS.sigx(0);
    } else if (runtyp == "SADPOINT" && NEOOPT.nucopt) {
        // A saddle-point search keeps the centres on their atoms.
        lwrite(IOFILE.iw, "SET NUCOPT=.FALSE. IN $NEO AND RESUBMIT");
        abrt();
    } else if (runtyp == "SADPOINT") {
        NeoGradientSteps steps;
        DRIVER_STEPS.sigx(0);
    } else if (runtyp == "HESSIAN") {
        NeoGradientSteps steps;
        // Without NUCOPT the centres are displaced as the atoms are; the analysis relaxes them.
        NEO_HESSIAN.on = true;
        NEO_HESSIAN.relax = NEOOPT.nucopt != 0;
        NEO_HESSIAN.centre = quantum_centre;
        NEO_HESSIAN.relax_centres = neospt;
        NEO_HESSIAN.freeze_centres = [] { unfrez(1); };
        NEO_HESSIAN.keep_nuclear = [](bool restore) {
            static std::vector<double> kept;
            const Dims z;
            // A check run writes no nuclear orbitals.
            if (IOFILE.ioda[neorec::VNUC] < 0) return;
            if (!restore) {
                kept.assign(z.l3, 0.0);
                rd(kept.data(), z.l3, neorec::VNUC);
            } else if (int64_t(kept.size()) == z.l3) {
                wr(kept.data(), z.l3, neorec::VNUC);
            }
        };
        struct Restore {
            ~Restore() { NEO_HESSIAN = NeoHessian{}; }
        } restore;
        DRIVER_STEPS.hessx(0, 0);
    } else if (runtyp == "PROP") {
        DRIVER_STEPS.oneei();
        oneni();
        if (!NUCMOP.dirnuc) neo_store_integrals(true, NUCMOI.nqnuc > 1);
        double ehf = 0;
        DRIVER_STEPS.guesmo(ehf);
        guess_nmo();
        nuciden();
        DRIVER_STEPS.propty("PROP");
    }
    // The closing step of every NEO run.
    if (runtyp != "PROP") neonci_drv();
}

namespace {

// The nuclear density of the last step (or of the guess), from the orbitals of record 444 with
// the occupation the nuclear step uses, with the nuclear shell table in place for fn.
void on_nuclear_basis(void (*fn)(void* ctx, const double* p), void* ctx) {
    const Dims z;
    std::vector<double> c(z.l3), p(z.l2), occ(z.n, 0.0);
    if (NEOMTD.neoscf == "DIAGZN") {
        if (NUCMOI.nucst >= 1 && NUCMOI.nucst <= z.n) occ[NUCMOI.nucst - 1] = 1.0;
    } else {
        for (int k = 0; k < std::min(NUCMOI.nqnalp, z.n); ++k) occ[k] = 1.0;
    }
    rd(c.data(), z.l3, neorec::VNUC);
    density(p.data(), c.data(), occ);
    with_nuclear_shells([&] { fn(ctx, p.data()); });
}

}  // namespace

void neo_install_hooks() {
    NEO_STEPS.on_nuclear_basis = on_nuclear_basis;
    NEO_STEPS.neoinp = neoinp;
    NEO_STEPS.neocal = neocal;
    NEO_STEPS.neoset = neoset;
    NEO_STEPS.neohf = neohf;
    NEO_STEPS.nmoout = nmoout;
    NEO_STEPS.after_mp2 = [] {
        enmp2d();
        if (NEOMPN.nemplv == 2) lambdahf();
    };
    NEO_STEPS.prpneo = prpneo;
    NEO_STEPS.neosym = neosym;
    CI_STEPS.neofci = neofci;
    NEO_STEPS.mcscf_input = neo_mcscf_input;
    NEO_STEPS.mcscf_ci = neo_mcscf_ci;
    NEO_STEPS.casnei = neo_casnei;
    NEO_STEPS.factnd = neo_factnd;
    NEO_STEPS.neostp = neostp;
    NEO_STEPS.neoiz = neoiz;
}

}  // namespace korvid
