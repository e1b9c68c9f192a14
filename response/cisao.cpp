// CI singles from atomic-orbital quantities: every product of the CIS matrix with a vector comes
// from Coulomb and exchange matrices of AO transition densities, so no transformed integrals are
// stored. The driver, the Hamiltonian diagonal, the Fock-like builds and the Davidson iterations.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "ci/trans.h"
#include "ci/trans_internal.h"
#include "core/daf.h"
#include "core/drivers.h"
#include "core/eigen.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/method_off_forms.h"
#include "core/pool.h"
#include "core/records/cispar.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "integrals/prcalc.h"
#include "integrals/quartet_walk.h"
#include "integrals/rys2e.h"
#include "mp2/mp2_internal.h"
#include "properties/points.h"
#include "pxj/pxj.h"
#include "response/cis.h"
#include "response/cis_internal.h"
#include "scf/scf.h"

namespace korvid {

namespace {


double cpu_now() {
    double t = 0;
    tsecnd(t);
    return t;
}

}  // namespace

// ------------------------------------------------------------------ Coulomb and exchange builds
CisJK::CisJK() {
    // A stored file of a symmetric run holds only the skeleton integrals, which serve totally
    // symmetric densities alone; transition densities of other symmetries need every integral.
    symmetric_ = SYMTRY.nt > 1;
    if (symmetric_) symoff();
    recompute_ = OPTSCF.dirscf != 0 || symmetric_;
}

CisJK::~CisJK() {
    if (symmetric_) symon();
}

namespace {

// Square working arrays of one build. D holds, for every ordered pair (p,q), S = T(p,q) + T(q,p)
// and A = T(p,q) - T(q,p) of each density side by side (2 nd values); G holds, for every ordered
// pair, the Coulomb sum and the symmetric and antisymmetric exchange sums (3 nd values). An
// integral (pq|rs) adds x S(r,s) to the Coulomb sum of (p,q) and x S(p,q) to that of (r,s), and
// x/2 D(q,s) to the exchange sums of (p,r) (likewise (q,r) from D(p,s), (p,s) from D(q,r) and
// (q,s) from D(p,r)); the matrices are the sums over both orders of each pair. Square arrays need
// no sign for the order of a pair, and the rows of a shell pair lie side by side.
struct JKWork {
    int n = 0, nd = 0;
    size_t d2 = 0, d3 = 0;
    std::vector<double> dm, gm;
    double* drow(int p, int q) { return dm.data() + (size_t(p) * n + q) * d2; }
    double* grow(int p, int q) { return gm.data() + (size_t(p) * n + q) * d3; }
};

// One integral with the halvings of its coincident indices (p, q, r, s from 0).
inline void add_integral(JKWork& w, double x, int p, int q, int r, int s) {
    const int nd = w.nd;
    {
        double* __restrict j1 = w.grow(p, q);
        double* __restrict j2 = w.grow(r, s);
        const double* __restrict s1 = w.drow(r, s);
        const double* __restrict s2 = w.drow(p, q);
        for (int d = 0; d < nd; ++d) {
            j1[d] += x * s1[d];
            j2[d] += x * s2[d];
        }
    }
    const double h = 0.5 * x;
    const int d2 = 2 * nd;
    auto kup = [&](int a, int b, int c, int e) {
        double* __restrict fo = w.grow(a, b) + nd;
        const double* __restrict di = w.drow(c, e);
        for (int d = 0; d < d2; ++d) fo[d] += h * di[d];
    };
    kup(p, r, q, s);
    kup(q, r, p, s);
    kup(p, s, q, r);
    kup(q, s, p, r);
}

// The computed shell quartets: their unique integrals (those the integral file would hold, with
// the same cut-off and halvings) are taken from each block with their indices, no label packed or
// unpacked, and added to the pair arrays some ten thousand at a time, so that the updates stream
// through the arrays as from the file instead of finding them evicted by the integral code after
// every quartet. `drain` adds what is held; the caller drains after the last quartet.
class QuartetJK {
  public:
    explicit QuartetJK(JKWork& w) : w_(w) { held_.reserve(kHeld); }
    void operator()(const double* block);
    void drain() {
        for (const Held& h : held_) add_integral(w_, h.v, h.p, h.q, h.r, h.s);
        held_.clear();
    }

  private:
    struct Held {
        double v;
        int32_t p, q, r, s;
    };
    static constexpr size_t kHeld = 16384;
    JKWork& w_;
    std::vector<Held> held_;
};

void QuartetJK::operator()(const double* block) {
    for_unique_integrals(block, SHLT.cutoff, [&](double v, int i, int j, int k, int l) {
        if (i == j) v *= 0.5;
        if (k == l) v *= 0.5;
        if ((i == k && j == l) || (i == l && j == k)) v *= 0.5;
        held_.push_back({v, i - 1, j - 1, k - 1, l - 1});
    });
    if (held_.size() >= kHeld) drain();
}

}  // namespace

void CisJK::build(const double* t, int nd, int n, double* jm, double* km) const {
    JKWork w;
    w.n = n;
    w.nd = nd;
    w.d2 = size_t(2) * nd;
    w.d3 = size_t(3) * nd;
    const size_t nn = size_t(n) * n;
    w.dm.assign(nn * w.d2, 0.0);
    w.gm.assign(nn * w.d3, 0.0);
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q) {
            double* de = w.drow(p, q);
            const double* tpq = t + (size_t(q) * n + p) * nd;
            const double* tqp = t + (size_t(p) * n + q) * nd;
            for (int d = 0; d < nd; ++d) {
                de[d] = tpq[d] + tqp[d];
                de[nd + d] = tpq[d] - tqp[d];
            }
        }
    if (recompute_ && !SHLT.out) {
        // Direct: quartets whose Schwarz bound times the largest element of the batch's
        // densities over their shell pairs is below the cut-off are not computed; the others
        // are contracted a quartet at a time.
        std::vector<double> xints;
        schwarz_bounds(xints, false);
        const int nsh = NSHEL.nshell;
        std::vector<double> dmax(size_t(nsh) * (nsh + 1) / 2, 0.0);
        for (int si = 1; si <= nsh; ++si)
            for (int sj = 1; sj <= si; ++sj) {
                double m = 0;
                const int pi = NSHEL.kloc[si] - 1, ni = NSHEL.kmax[si] - NSHEL.kmin[si] + 1;
                const int pj = NSHEL.kloc[sj] - 1, nj = NSHEL.kmax[sj] - NSHEL.kmin[sj] + 1;
                for (int p = pi; p < pi + ni; ++p)
                    for (int q = pj; q < pj + nj; ++q) {
                        const double* a = t + (size_t(q) * n + p) * nd;
                        const double* b = t + (size_t(p) * n + q) * nd;
                        for (int d = 0; d < nd; ++d) m = std::max({m, std::fabs(a[d]), std::fabs(b[d])});
                    }
                dmax[size_t(si) * (si - 1) / 2 + sj - 1] = m;
            }
        QuartetJK quartet(w);
        direct_quartets(PAR.goparr(), xints, &dmax, [&](const double* block) { quartet(block); });
        quartet.drain();
    } else {
        // Integral by integral, from the file or (with the integral print on) from the direct
        // stream; the stored value carries the halvings of its coincident indices, so the eight
        // index orders together count every distinct integral once.
        const std::function<void(const double*, const int32_t*, int64_t)> consume =
            [&](const double* buf, const int32_t* ix, int64_t cnt) {
                for (int64_t e = 0; e < cnt; ++e) {
                    int i, j, k, l;
                    unpack_label(ix, e, i, j, k, l);
                    add_integral(w, buf[e], i - 1, j - 1, k - 1, l - 1);
                }
            };
        ao_integrals(consume, recompute_);
    }
    w.dm = std::vector<double>();
    // Fold the two orders of every pair into the packed sums, add them over the processes and
    // unpack the matrices.
    const size_t np = size_t(n) * (n + 1) / 2, d3 = w.d3;
    std::vector<double> fm(np * d3);
    for (int p = 0, pq = 0; p < n; ++p)
        for (int q = 0; q <= p; ++q, ++pq) {
            double* fe = fm.data() + size_t(pq) * d3;
            const double* u = w.grow(p, q);
            const double* v = w.grow(q, p);
            if (p == q) {
                std::copy(u, u + d3, fe);
                continue;
            }
            for (int d = 0; d < nd; ++d) {
                fe[d] = u[d] + v[d];
                fe[nd + d] = u[nd + d] + v[nd + d];
                fe[2 * nd + d] = u[2 * nd + d] - v[2 * nd + d];
            }
        }
    w.gm = std::vector<double>();
    if (PAR.goparr()) pxj_gsumf(2351, fm.data(), int64_t(np * d3));
    for (int p = 0, pq = 0; p < n; ++p)
        for (int q = 0; q <= p; ++q, ++pq) {
            const double* fe = fm.data() + size_t(pq) * d3;
            double* jpq = jm + (size_t(q) * n + p) * nd;
            double* jqp = jm + (size_t(p) * n + q) * nd;
            double* kpq = km + (size_t(q) * n + p) * nd;
            double* kqp = km + (size_t(p) * n + q) * nd;
            if (p == q) {
                for (int d = 0; d < nd; ++d) {
                    jpq[d] = 2 * fe[d];
                    kpq[d] = 2 * fe[nd + d];
                }
                continue;
            }
            for (int d = 0; d < nd; ++d) {
                jpq[d] = jqp[d] = fe[d];
                kpq[d] = fe[nd + d] + fe[2 * nd + d];
                kqp[d] = fe[nd + d] - fe[2 * nd + d];
            }
        }
}

// ------------------------------------------------------------------ sigma vectors
void cis_sigma(const CisData& d, const CisJK& jk, const double* x, double* sigma, int nvec, int pv) {
    const int n = d.nbf, o = d.nocc, v = d.nvir;
    const int64_t nov = d.nov;
    const double* ca = d.c.data() + size_t(n) * d.nc;
    const double* cv = d.c.data() + size_t(n) * d.na;
    const int blocks = d.dets ? 2 : 1;
    std::vector<double> w1(size_t(n) * std::max(o, v)), w2(size_t(n) * n);
    for (int first = 0; first < nvec; first += pv) {
        const int nb = std::min(pv, nvec - first);
        const int nd = nb * blocks;
        std::vector<double> t(size_t(n) * n * nd), jm(t.size()), km(t.size());
        for (int b = 0; b < nb; ++b)
            for (int s = 0; s < blocks; ++s) {
                const double* xv = x + size_t(first + b) * d.ncfg + s * nov;
                // T = Cv X Ca'
                dgemm('N', 'N', n, o, v, cv, n, xv, v, w1.data(), n);
                dgemm('N', 'T', n, n, o, w1.data(), n, ca, n, w2.data(), n);
                const int dd = b * blocks + s;
                for (size_t e = 0; e < size_t(n) * n; ++e) t[e * nd + dd] = w2[e];
            }
        jk.build(t.data(), nd, n, jm.data(), km.data());
        for (int b = 0; b < nb; ++b)
            for (int s = 0; s < blocks; ++s) {
                // SAPS: F = f J(T) - K(T); DETS: F(s) = J(Ta + Tb) - K(Ts).
                const int dd = b * blocks + s;
                for (size_t e = 0; e < size_t(n) * n; ++e) {
                    double jj = 0;
                    for (int r = 0; r < blocks; ++r) jj += jm[e * nd + b * blocks + r];
                    w2[e] = d.f * jj - km[e * nd + dd];
                }
                double* sv = sigma + size_t(first + b) * d.ncfg + s * nov;
                dgemm('N', 'N', n, o, n, w2.data(), n, ca, n, w1.data(), n);
                dgemm('T', 'N', v, o, n, cv, n, w1.data(), n, sv, v);
                const double* xv = x + size_t(first + b) * d.ncfg + s * nov;
                for (int i = 0; i < o; ++i)
                    for (int a = 0; a < v; ++a)
                        sv[size_t(i) * v + a] += (d.eps[size_t(d.na + a)] - d.eps[size_t(d.nc + i)]) * xv[size_t(i) * v + a];
            }
    }
}

// ------------------------------------------------------------------ Hamiltonian diagonal
void cisdgl(const CisData& d, const CisJK& jk, double* diag, int pd, bool dgaprx) {
    const int n = d.nbf, o = d.nocc, v = d.nvir;
    std::fill(diag, diag + d.nov, 0.0);
    if (!dgaprx) {
        for (int first = 0; first < o; first += pd) {
            const int nb = std::min(pd, o - first);
            std::vector<double> t(size_t(n) * n * nb), jm(t.size()), km(t.size());
            for (int b = 0; b < nb; ++b) {
                const double* ci = d.c.data() + size_t(n) * (d.nc + first + b);
                for (int mu = 0; mu < n; ++mu)
                    for (int nu = 0; nu < n; ++nu) t[(size_t(nu) * n + mu) * nb + b] = ci[mu] * ci[nu];
            }
            jk.build(t.data(), nb, n, jm.data(), km.data());
            for (int b = 0; b < nb; ++b) {
                const int i = first + b;
                for (int a = 0; a < v; ++a) {
                    const double* ca = d.c.data() + size_t(n) * (d.na + a);
                    double jv = 0, kv = 0;
                    for (int mu = 0; mu < n; ++mu)
                        for (int nu = 0; nu < n; ++nu) {
                            const size_t e = (size_t(nu) * n + mu) * nb + b;
                            jv += ca[mu] * ca[nu] * jm[e];
                            kv += ca[mu] * ca[nu] * km[e];
                        }
                    // f (ia|ia) - (ii|aa)
                    diag[size_t(i) * v + a] = d.f * kv - jv;
                }
            }
        }
    }
    for (int i = 0; i < o; ++i)
        for (int a = 0; a < v; ++a) diag[size_t(i) * v + a] += d.eps[size_t(d.na + a)] - d.eps[size_t(d.nc + i)];
}

// ------------------------------------------------------------------ Davidson
namespace {

// B(:, 0..nkeep-1) = B(:, 0..nvec-1) U(:, 0..nkeep-1), row by row.
void trfrmb(double* b, int64_t ncfg, const double* u, int nvec, int nkeep) {
    std::vector<double> row(static_cast<size_t>(nkeep));
    for (int64_t m = 0; m < ncfg; ++m) {
        for (int k = 0; k < nkeep; ++k) {
            double s = 0;
            for (int j = 0; j < nvec; ++j) s += b[size_t(j) * ncfg + m] * u[size_t(k) * nvec + j];
            row[size_t(k)] = s;
        }
        for (int k = 0; k < nkeep; ++k) b[size_t(k) * ncfg + m] = row[size_t(k)];
    }
}

struct Subspace {
    int mx = 0;
    std::vector<double> h, hc, eig, u, wrk;
    std::vector<int32_t> iwrk;
    explicit Subspace(int mxv)
        : mx(mxv), h(size_t(mxv) * (mxv + 1) / 2), hc(h.size()), eig(size_t(mxv)), u(size_t(mxv) * mxv),
          wrk(size_t(8) * mxv), iwrk(size_t(mxv)) {}
    // H(k, j) = b_j' sigma_k for rows first..last (0-based), j <= k.
    void add_rows(const double* b, const double* s, int64_t ncfg, int first, int last) {
        for (int k = first; k <= last; ++k)
            for (int j = 0; j <= k; ++j) h[size_t(tri0(k, j))] = vdot(b + size_t(j) * ncfg, s + size_t(k) * ncfg, ncfg);
    }
    void reset_rows(int nkeep) {
        for (int k = 0; k < nkeep; ++k) {
            for (int j = 0; j < k; ++j) h[size_t(tri0(k, j))] = 0;
            h[size_t(tri0(k, k))] = eig[size_t(k)];
        }
        std::fill(u.begin(), u.end(), 0.0);
        for (int k = 0; k < nkeep; ++k) u[size_t(k) * nkeep + k] = 1.0;
    }
    void diagonalise(int nvec) {
        std::copy(h.begin(), h.begin() + int64_t(nvec) * (nvec + 1) / 2, hc.begin());
        int ierr = 0;
        gldiag(nvec, nvec, nvec, hc.data(), wrk.data(), eig.data(), u.data(), ierr, iwrk.data());
        if (ierr != 0) {
            if (PAR.maswrk) lwrite(IOFILE.iw, "SUBSPACE DIAGONALIZATION FAILED IN CISAOE - ABORT");
            abrt();
        }
    }
};

}  // namespace

void cisaoe(const CisData& d, const CisJK& jk, const double* diag, std::vector<double>& b, std::vector<double>& eig,
            double eref, int pv) {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const int64_t ncfg = d.ncfg;
    const int nstate = CISPAR.nstate, mxvec = CISPAR.mxvec, ngsvec = CISPAR.ngsvec;
    // Room for the residuals of every state beside the kept vectors.
    const int ncol = std::max(mxvec, ngsvec) + nstate;
    b.assign(size_t(ncfg) * ncol, 0.0);
    std::vector<double> s(b.size(), 0.0);
    if (CISPAR.iunitg == 0) {
        // Vectors of a $CISVEC group or of the previous geometry, made orthonormal again (the
        // punched digits leave them only nearly so).
        if (master) fwrite(iw, "(/1X,'CIS GUESS COEFFICIENTS READ IN FROM INPUT',' OR TAKEN FROM PREVIOUS STEP ...')");
        const std::vector<double>& saved = cis_saved_vectors();
        std::copy(saved.begin(), saved.begin() + int64_t(ngsvec) * ncfg, b.begin());
        for (int c = 0; c < ngsvec; ++c) {
            double* vc = b.data() + size_t(c) * ncfg;
            for (int j = 0; j < c; ++j) {
                const double* bj = b.data() + size_t(j) * ncfg;
                const double ov = vdot(vc, bj, ncfg);
                for (int64_t m = 0; m < ncfg; ++m) vc[m] -= ov * bj[m];
            }
            const double nn = vdot(vc, vc, ncfg);
            if (!(nn > 1.0e-20)) {
                if (master) lwrite(iw, "ORTHOGANLIZATION PROBLEM IN CISAOE - ABORT");
                abrt();
            }
            for (int64_t m = 0; m < ncfg; ++m) vc[m] /= std::sqrt(nn);
        }
    } else {
        if (master) fwrite(iw, "(/1X,'UNIT VECTOR GUESS AT CIS COEFFICIENTS ...')");
        std::vector<double> scratch(diag, diag + d.nov);
        auto pick = [&]() {
            double best = 1.0e8;
            int64_t m = 0;
            for (int64_t k = 0; k < d.nov; ++k)
                if (scratch[size_t(k)] <= best) {
                    best = scratch[size_t(k)];
                    m = k;
                }
            scratch[size_t(m)] = 1.0e9;
            return m;
        };
        if (!d.dets) {
            for (int k = 0; k < ngsvec; ++k) b[size_t(k) * ncfg + pick()] = 1.0;
        } else {
            const double r = 1.0 / std::sqrt(2.0);
            for (int p = 0; 2 * p < ngsvec; ++p) {
                const int64_t m = pick();
                b[size_t(2 * p) * ncfg + m] = r;
                b[size_t(2 * p) * ncfg + m + d.nov] = -r;
                if (2 * p + 1 < ngsvec) {
                    b[size_t(2 * p + 1) * ncfg + m] = r;
                    b[size_t(2 * p + 1) * ncfg + m + d.nov] = r;
                }
            }
        }
    }
    cis_sigma(d, jk, b.data(), s.data(), ngsvec, pv);
    Subspace sub(ncol);
    sub.add_rows(b.data(), s.data(), ncfg, 0, ngsvec - 1);
    if (ngsvec == ncfg) {
        if (master) fwrite(iw, "(/1X,'USING IN MEMORY DIAGONALIZTION TO FIND CIS',' EIGENVALUES AND EIGENVECTORS ...'/)");
        sub.diagonalise(ngsvec);
        trfrmb(b.data(), ncfg, sub.u.data(), ngsvec, ngsvec);
        eig.assign(sub.eig.begin(), sub.eig.begin() + nstate);
        if (master) {
            for (int k = 0; k < nstate; ++k) fwrite(iw, "(1X,'STATE',I5,' ENERGY=',F20.10)", k + 1, eref + eig[size_t(k)]);
            fwrite(iw, "(1X)");
        }
        return;
    }
    sub.diagonalise(ngsvec);
    int nvec = ngsvec;
    auto contract = [&](int nkeep) {
        trfrmb(b.data(), ncfg, sub.u.data(), nvec, nkeep);
        trfrmb(s.data(), ncfg, sub.u.data(), nvec, nkeep);
        nvec = nkeep;
        sub.reset_rows(nkeep);
    };
    if (nstate < ngsvec) contract(nstate);

    if (master) {
        fwrite(iw, "(/1X,65('-')/1X,'USING DAVIDSON ALGORITHM TO FIND CIS ','EIGENVALUES AND EIGENVECTORS'/1X,65('-'))");
        fwrite(iw, "(1X,'NUMBER OF STATES REQUESTED = ',I5)", nstate);
        fwrite(iw, "(1X,'NUMBER OF GUESS VECTORS    = ',I5)", ngsvec);
        fwrite(iw, "(1X,'MAX. NUMB. OF EXPAN. VECS. = ',I5)", mxvec);
        fwrite(iw, "(1X,'MAX. NUMB. OF ITERATIONS   = ',I5)", CISPAR.ndavit);
        fwrite(iw, "(1X,'CONVERGENCE CRITERION      = ',1P,E10.1)", CISPAR.davcvg);
        fwrite(iw, "(/1X,'STARTING DAVIDSON ITERATIONS'/1X,'STATE',6X,'ITERATION',6X,'ENERGY',9X,'RESIDUE NORM')");
    }
    std::vector<double> rn(static_cast<size_t>(nstate));
    for (int it = 1; it <= CISPAR.ndavit; ++it) {
        if (nvec + nstate > mxvec) contract(nstate);
        // Residuals R_k = sum_j U(j,k) (sigma_j - eig_k b_j) into the columns after the kept ones.
        for (int k = 0; k < nstate; ++k) {
            double* r = b.data() + size_t(nvec + k) * ncfg;
            std::fill(r, r + ncfg, 0.0);
            for (int j = 0; j < nvec; ++j) {
                const double ujk = sub.u[size_t(k) * nvec + j];
                const double* sj = s.data() + size_t(j) * ncfg;
                const double* bj = b.data() + size_t(j) * ncfg;
                for (int64_t m = 0; m < ncfg; ++m) r[m] += ujk * (sj[m] - sub.eig[size_t(k)] * bj[m]);
            }
            rn[size_t(k)] = std::sqrt(vdot(r, r, ncfg));
        }
        double tot = 0;
        for (int k = 0; k < nstate; ++k) {
            if (master) fwrite(iw, "(1X,I3,I5,F20.10,F15.8)", k + 1, it, eref + sub.eig[size_t(k)], rn[size_t(k)]);
            tot += rn[size_t(k)] * rn[size_t(k)];
        }
        if (master) fwrite(iw, "(1X)");
        flshbf(iw);
        if (std::sqrt(tot) < CISPAR.davcvg && it > 1) {
            if (master) {
                fwrite(iw, "(/1X,'ALL STATES CONVERGED IN',I4,'ITERATIONS'/)", it);
                for (int k = 0; k < nstate; ++k)
                    fwrite(iw, "(1X,'CONVERGED STATE',I5,' ENERGY=',F20.10)", k + 1, eref + sub.eig[size_t(k)]);
                if (nstate > 1) fwrite(iw, "(1X)");
            }
            trfrmb(b.data(), ncfg, sub.u.data(), nvec, nstate);
            eig.assign(sub.eig.begin(), sub.eig.begin() + nstate);
            return;
        }
        if (it == CISPAR.ndavit) break;
        // Davidson preconditioning.
        for (int k = 0; k < nstate; ++k) {
            double* r = b.data() + size_t(nvec + k) * ncfg;
            for (int64_t m = 0; m < ncfg; ++m) {
                const double dd = sub.eig[size_t(k)] - diag[m];
                const double ad = std::fabs(dd);
                if (ad >= 1.0e-5) r[m] /= dd;
                else if (ad >= 1.0e-12) r[m] /= std::copysign(1.0e-5, dd);
                else r[m] /= 1.0e-5;
            }
        }
        // Classical Gram-Schmidt against every column before, repeated while a pass loses most
        // of the vector.
        for (int c = nvec; c < nvec + nstate; ++c) {
            double* vc = b.data() + size_t(c) * ncfg;
            bool ok = false;
            for (int pass = 0; pass < 5 && !ok; ++pass) {
                const double before = vdot(vc, vc, ncfg);
                std::vector<double> ov(static_cast<size_t>(c));
                for (int j = 0; j < c; ++j) ov[size_t(j)] = vdot(vc, b.data() + size_t(j) * ncfg, ncfg);
                for (int j = 0; j < c; ++j) {
                    const double* bj = b.data() + size_t(j) * ncfg;
                    for (int64_t m = 0; m < ncfg; ++m) vc[m] -= ov[size_t(j)] * bj[m];
                }
                const double after = vdot(vc, vc, ncfg);
                if (!(after > 0) || !(before > 0)) break;
                const double sc = 1.0 / std::sqrt(after);
                for (int64_t m = 0; m < ncfg; ++m) vc[m] *= sc;
                ok = after >= 0.1 * before;
            }
            if (!ok) {
                if (master) lwrite(iw, "ORTHOGANLIZATION PROBLEM IN CISAOE - ABORT");
                abrt();
            }
        }
        cis_sigma(d, jk, b.data() + size_t(nvec) * ncfg, s.data() + size_t(nvec) * ncfg, nstate, pv);
        sub.add_rows(b.data(), s.data(), ncfg, nvec, nvec + nstate - 1);
        nvec += nstate;
        sub.diagonalise(nvec);
    }
    if (master) {
        fwrite(iw, "(1X,'ONE OR MORE STATES FAILED TO CONVERGE'/1X,'WRITING VECTORS TO .DAT AND ABORTING'/)");
        if (CISPAR.dgaprx) fwrite(iw, "(1X,'IF CONVERGING SLOWLY TRY SETTING DGAPRX=.FALSE.')");
    }
    // The punched vectors are the current Ritz vectors, labelled with total energies as after
    // convergence, so that the group can restart the run.
    trfrmb(b.data(), ncfg, sub.u.data(), nvec, nstate);
    std::vector<double> etot(static_cast<size_t>(nstate));
    for (int k = 0; k < nstate; ++k) etot[size_t(k)] = eref + sub.eig[size_t(k)];
    if (master) cisvpu(IOFILE.ip, d.dets, nstate, d.ncfg, etot.data(), b.data());
    abrt();
}

// ------------------------------------------------------------------ driver
void cisao() {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const bool check = RUNOPT.exetyp == "CHECK";
    int nder = 0;
    derchk(nder);
    double cx = 0, cy = 0, cz = 0;
    calcom(cx, cy, cz);
    dipint(cx, cy, cz, 0);

    CisData d;
    d.nbf = CISPAR.nbf;
    d.ntt = int64_t(d.nbf) * (d.nbf + 1) / 2;
    d.na = CISPAR.noa;
    d.nc = CISPAR.nacore;
    d.nocc = d.na - d.nc;
    d.nmo = INFOA.nqmt;
    d.nvir = d.nmo - d.na;
    d.nov = int64_t(d.nocc) * d.nvir;
    d.dets = CISPAR.hamtyp == "DETS";
    d.ncfg = d.dets ? 2 * d.nov : d.nov;
    const int sblk = d.dets ? 2 : 1;
    if (d.dets) {
        d.f = 1.0;
        CISMLT.mult = 1;
    } else if (CISPAR.mult == 1) {
        d.f = 2.0;
        CISMLT.mult = 1;
    } else if (CISPAR.mult == 3) {
        d.f = 0.0;
        CISMLT.mult = 0;
    } else {
        if (master) lwrite(iw, "PROBLEM WITH MULT IN CISAO - ABORT");
        abrt();
    }
    const int32_t ncfg32 = int32_t(d.ncfg);
    if (CISPAR.nstate == ncfg32) {
        if (master) fwrite(iw, "(/1X,'NSTATE IS EQUAL TO THE NUMBER OF CIS CONFIGS'/1X,'SETTING MXVEC = NCFG'/)");
        CISPAR.mxvec = CISPAR.ngsvec = ncfg32;
    }
    if (CISPAR.mxvec > ncfg32) {
        if (master)
            fwrite(iw, "(/1X,'MXVEC CANNOT BE BIGGER THAN THE NUMBER OF CIS CONFIGS'/1X,'SETTING MXVEC = NCFG'/)");
        CISPAR.mxvec = CISPAR.ngsvec = ncfg32;
    }
    if (CISPAR.iunitg == 0) CISPAR.ngsvec = CISPAR.nstate;
    // The driver clamps; what it cannot clamp stops here rather than run past the arrays.
    if (CISPAR.nstate > ncfg32 || CISPAR.ngsvec < CISPAR.nstate) {
        if (master)
            fwrite(iw, "(1X,'*** ERROR *** NSTATE=',I8,' NGSVEC=',I8,' DO NOT FIT NCFG=',I8)", CISPAR.nstate,
                   CISPAR.ngsvec, ncfg32);
        abrt();
    }

    if (master) {
        if (nder > 0) {
            fwrite(iw, "(/10X,40('-')/10X,'ATOMIC ORBITAL BASIS CI-SINGLES GRADIENT'/10X,40('-'))");
        } else if (CISPAR.cisprp) {
            fwrite(iw, "(/10X,51('-')/10X,'ATOMIC ORBITAL BASIS CI-SINGLES ENERGY + PROPERTIES'/10X,51('-'))");
        } else {
            fwrite(iw, "(/10X,45('-')/10X,'ATOMIC ORBITAL BASIS CI-SINGLES ENERGY'/10X,45('-'))");
        }
        fwrite(iw, "(10X,'# CORE ORBITALS      =',I5)", d.nc);
        fwrite(iw, "(10X,'# OCCUPIED ORBITALS  =',I5)", d.nocc);
        fwrite(iw, "(10X,'# MOLECULAR ORBITALS =',I5)", d.nmo);
        fwrite(iw, "(10X,'# BASIS FUNCTIONS    =',I5)", d.nbf);
        if (d.dets) fwrite(iw, "(/10X,'NUMBER OF CIS DETERMINANTS IS',I8)", ncfg32);
        else fwrite(iw, "(/10X,'NUMBER OF CIS SPIN-ADAPTED ANTISYMMETRIZED ','PRODUCTS (SAPS) IS',I8)", ncfg32);
    }
    const int n = d.nbf;
    d.c.assign(size_t(n) * n, 0.0);
    d.eps.assign(size_t(n), 0.0);
    if (!check) {
        daread(IOFILE.idaf, IOFILE.dir(), d.c.data(), int64_t(n) * n, 15, 0);
        stfase(d.c.data(), n, n, d.nmo);
        daread(IOFILE.idaf, IOFILE.dir(), d.eps.data(), n, 17, 0);
    }
    // MO symmetry labels for the state analysis (taken before the builds switch symmetry off).
    std::vector<int32_t> irrep(size_t(n), 1);
    if (!check && SYMTRY.nt > 1) mo_labels(d.c, n, INFOA.nqmt, d.nmo, irrep);
    for (const Lab4& l : SYMREP.label) d.irrep_names.emplace_back(l.sv());

    std::vector<double> diag(static_cast<size_t>(d.ncfg), 0.0);
    std::vector<double> b, eig;
    const int o = d.nocc, v = d.nvir;
    std::vector<double> poo(size_t(o) * o, 0.0), pvv(size_t(v) * v, 0.0), xroot(size_t(o) * v), ft;
    const bool relaxed = nder > 0 || CISPAR.cisprp != 0;
    const bool nonabelian = SYMTRY.nt > 1 && !abelpt();
    {
        CisJK jk;
        // Diagonal: orbitals per batch.
        int pd = 0;
        if (CISPAR.dgaprx) {
            if (master) fwrite(iw, "(/1X,'APPROXIMATING CIS HAMILTONIAN DIAGONAL ','ELEMENTS USING ONLY ORBITAL ENERGIES')");
        } else {
            // The builds of a non-Abelian group take every integral in C1 (CisJK), as for the
            // transition densities of an Abelian one.
            if (master && nonabelian)
                fwrite(iw, "(/1X,'REGENERATING AO INTEGRAL LIST IN C1 POINT GROUP')");
            const int64_t m = 2 * d.ntt, r = 2 * d.ntt * d.nocc;
            const int64_t a = CISPAR.mnmedg ? m : gotfm();
            int nbatch = 1;
            if (r < a) {
                pd = d.nocc;
            } else {
                pd = int(std::min<int64_t>(a / m, d.nocc));
                if (pd < 1) {
                    if (master)
                        fwrite(iw, "(1X,'*** ERROR *** CIS DIAGONAL NEEDS',I10,' WORDS, ONLY',I10,' AVAILABLE')", m, a);
                    abrt();
                }
                nbatch = (d.nocc + pd - 1) / pd;
            }
            if (master) {
                fwrite(iw, "(/1X,45('-')/1X,'CALCULATING CIS HAMILTONIAN DIAGONAL ','ELEMENTS'/1X,45('-'))");
                fwrite(iw, "(1X,'MIN MEMORY REQUIRED FOR FOCK-LIKE BUILDS =',I10,' WORDS')", m);
                fwrite(iw, "(1X,'MEMORY REQ. FOR SINGLE BATCH BUILDS      =',I10,' WORDS')", r);
                fwrite(iw, "(1X,'MEMORY AVAILABLE',25X,'=',I10,' WORDS')", a);
                if (nbatch == 1) fwrite(iw, "(1X,'CARRYING OUT SINGLE BATCH CALCULATION')");
                else fwrite(iw, "(1X,'CARRYING OUT ',I5,' BATCH CALCULATION')", nbatch);
            }
        }
        const double t0 = cpu_now();
        if (!check) {
            cisdgl(d, jk, diag.data(), std::max(pd, 1), CISPAR.dgaprx != 0);
            if (d.dets) std::copy(diag.begin(), diag.begin() + d.nov, diag.begin() + d.nov);
        }
        if (master) fwrite(iw, "(/1X,' -CIS- HAM. DIAGONAL ELEMENTS  TOOK ',F10.3,' SECONDS')", cpu_now() - t0);

        // Davidson: vectors per batch.
        const int64_t m = 2 * sblk * int64_t(n) * n, r = m * CISPAR.ngsvec;
        const int64_t a = CISPAR.mnmeop ? m : gotfm();
        int pv = CISPAR.ngsvec, nbatch = 1;
        if (!(r < a)) {
            pv = int(std::min<int64_t>(a / m, CISPAR.ngsvec));
            if (pv < 1) {
                if (master)
                    fwrite(iw, "(1X,'*** ERROR *** CIS FOCK-LIKE BUILDS NEED',I10,' WORDS, ONLY',I10,' AVAILABLE')", m,
                           a);
                abrt();
            }
            nbatch = (CISPAR.ngsvec + pv - 1) / pv;
        }
        if (master) {
            fwrite(iw, "(/1X,'MIN MEMORY REQ. FOR CIS ENERGY FOCK-LIKE BUILDS =',I10,' WORDS')", m);
            fwrite(iw, "(1X,'MEMORY REQ. FOR SINGLE BATCH BUILDS             =',I10,' WORDS')", r);
            fwrite(iw, "(1X,'MEMORY AVAILABLE',32X,'=',I10,' WORDS')", a);
            if (nbatch == 1) fwrite(iw, "(1X,'SINGLE BATCH ENERGY CALCULATION WILL BE PERFORMED')");
            else fwrite(iw, "(1X,I5,' BATCH ENERGY CALCULATION WILL BE PERFORMED')", nbatch);
        }
        if (check) return;
        const double t1 = cpu_now();
        const double eref = ENRGYS.w[3];
        // Starting vectors: those of the previous geometry unless the configurations changed.
        static int64_t ncfgsave = 0;
        if (RUNOPT.nevals > 0 && d.ncfg != ncfgsave) CISPAR.iunitg = 1;
        ncfgsave = d.ncfg;
        if (CISPAR.iunitg == 0 && int64_t(cis_saved_vectors().size()) < int64_t(CISPAR.ngsvec) * d.ncfg) {
            if (master) lwrite(iw, "UNEXPECTED END OF FILE ON UNIT", 12);
            abrt();
        }
        cisaoe(d, jk, diag.data(), b, eig, eref, pv);

        const int nstate = CISPAR.nstate, iroot = CISPAR.iroot;
        // One partner of a degenerate pair of a non-Abelian group has a density that is not
        // totally symmetric, which the symmetric gradient and property steps cannot take.
        if (relaxed && nonabelian) {
            for (int k = 0; k < nstate; ++k)
                if (k != iroot - 1 && std::fabs(eig[size_t(k)] - eig[size_t(iroot - 1)]) < 1.0e-6) {
                    if (master)
                        fwrite(iw, "(/1X,'*** ERROR *** CIS STATE',I4,' IS DEGENERATE WITH STATE',I4,' IN A NON-ABELIAN',"
                                   "' GROUP.'/1X,'ITS RELAXED DENSITY IS NOT TOTALLY SYMMETRIC: RUN IT IN C1.')",
                               iroot, k + 1);
                    abrt();
                }
        }
        CISEN.ecis = eref + eig[size_t(iroot - 1)];
        ENRGYS.w[3] = CISEN.ecis;
        for (int k = 1; k <= std::min(nstate, 100); ++k) ENRGYS.w[size_t(14 + k)] = eref + eig[size_t(k - 1)];
        cis_saved_vectors().assign(b.begin(), b.begin() + int64_t(nstate) * d.ncfg);
        CISPAR.iunitg = CISPAR.clobbr;

        std::vector<double> etot(static_cast<size_t>(nstate));
        for (int k = 0; k < nstate; ++k) etot[size_t(k)] = eref + eig[size_t(k)];
        if (master) cisvpu(IOFILE.ip, d.dets, nstate, d.ncfg, etot.data(), b.data());
        std::vector<int32_t> spin(static_cast<size_t>(nstate));
        cisspn(b.data(), spin.data(), d.nov, d.ncfg, nstate, d.dets, CISPAR.mult);
        if (master) cisout(d, b.data(), eig.data(), spin.data(), irrep, eref);
        if (master) fwrite(iw, "(/1X,' -CIS- ENERGY                  TOOK ',F10.3,' SECONDS')", cpu_now() - t1);

        // Densities of the state of interest: Poo = -X'X, Pvv = X X' (both spin blocks for DETS,
        // before the vector is folded to one spin-adapted vector).
        double* x = b.data() + size_t(iroot - 1) * d.ncfg;
        for (int s = 0; s < sblk; ++s) {
            const double* xs = x + s * d.nov;
            for (int i = 0; i < o; ++i)
                for (int j = 0; j < o; ++j) poo[size_t(j) * o + i] -= vdot(xs + size_t(i) * v, xs + size_t(j) * v, v);
            for (int a = 0; a < v; ++a)
                for (int c = 0; c < v; ++c) {
                    double t = 0;
                    for (int i = 0; i < o; ++i) t += xs[size_t(i) * v + a] * xs[size_t(i) * v + c];
                    pvv[size_t(c) * v + a] += t;
                }
        }
        if (d.dets) ciscmb(x, spin.data(), d.nov, iroot, d.f);

        std::copy(x, x + d.nov, xroot.begin());

        // The transition density of the state and its Fock-like matrix, with the spin factor of
        // the (folded) state: T = Cv X Ca', F(T) = f J(T) - K(T).
        {
            std::vector<double> w1(size_t(n) * std::max(o, v)), t(size_t(n) * n), jm(t.size()), km(t.size());
            dgemm('N', 'N', n, o, v, d.c.data() + size_t(n) * d.na, n, x, v, w1.data(), n);
            dgemm('N', 'T', n, n, o, w1.data(), n, d.c.data() + size_t(n) * d.nc, n, t.data(), n);
            dawrit(IOFILE.idaf, IOFILE.dir(), t.data(), int64_t(n) * n, 301, 0);
            if (relaxed) {
                jk.build(t.data(), 1, n, jm.data(), km.data());
                ft.resize(t.size());
                for (size_t e = 0; e < t.size(); ++e) ft[e] = d.f * jm[e] - km[e];
            }
        }

        // Ground-state dipole, transition and state dipoles.
        trdenm(d, b.data(), eig.data(), spin.data(), eref, cx, cy, cz);
    }

    // The state density: unrelaxed for an energy, relaxed (with the energy-weighted density) for
    // gradients and relaxed properties; both leave records 307, 308 and 16.
    std::vector<double> dscf(static_cast<size_t>(d.ntt));
    daread(IOFILE.idaf, IOFILE.dir(), dscf.data(), d.ntt, 16, 0);
    if (!relaxed) {
        std::vector<double> dp(static_cast<size_t>(d.ntt));
        cisaot_packed(d, poo.data(), pvv.data(), dp.data());
        // Every process keeps its own dictionary file.
        dawrit(IOFILE.idaf, IOFILE.dir(), dp.data(), d.ntt, 307, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), dscf.data(), d.ntt, 308, 0);
        for (int64_t k = 0; k < d.ntt; ++k) dscf[size_t(k)] += dp[size_t(k)];
        dawrit(IOFILE.idaf, IOFILE.dir(), dscf.data(), d.ntt, 16, 0);
    } else {
        const double t2 = cpu_now();
        cis_relaxed(d, xroot.data(), ft.data(), poo.data(), pvv.data(), dscf.data());
        if (master) fwrite(iw, "(/1X,' -CIS- CPHF EQUATIONS          TOOK ',F10.3,' SECONDS')", cpu_now() - t2);
    }
    flshbf(iw);
    if (OUTPUT.nprint != -5) cisnos();
}

// ------------------------------------------------------------------ CITYP=CIS of the wave function
void wfncis() {
    // The Fock-like builds read (ij|kl) integrals; a supermatrix file cannot serve them, and the
    // in-core store is not read by them, so in-core integrals give way to direct ones.
    if (OPTSCF.dirscf == 0 && PKFIL.pk != 0) {
        lwrite(IOFILE.iw, "WFNCIS: ERROR, A -PK- FILE SHOULD NOT BE USED");
        abrt();
    }
    TRFOPT.dirtrf = 0;
    if (INT2IC.nintic != 0 && OPTSCF.dirscf == 0) {
        if (PAR.maswrk) lwrite(IOFILE.iw, "TURNING OFF IN-CORE INTEGRALS...");
        OPTSCF.dirscf = 1;
        INTDIR.dirscf = 1;
    }
    CISPAR.nbf = INFOA.num;
    if (CISPAR.rdcisv) {
        cisvrd(CISPAR.hamtyp == "DETS", cis_ncfg(), CISPAR.nstate);
        CISPAR.rdcisv = 0;
        CISPAR.ngsvec = CISPAR.nstate;
    }
    if (WFNOPT.scftyp == "RHF") {
        cisao();
        if (RUNOPT.exetyp == "CHECK") return;
        FUNCT.e = CISEN.ecis;
        ENRGYS.w[3] = CISEN.ecis;
        put_energy_record();
        int nd = 0;
        derchk(nd);
        if (PAR.maswrk) {
            if (nd > 0 || CISPAR.cisprp)
                fwrite(IOFILE.iw, "(/,1X,'.... DONE WITH CIS ENERGY + 1-PARTICLE DENSITY ....',/)");
            else
                fwrite(IOFILE.iw, "(/,1X,'..... DONE WITH CIS ENERGY .....',/)");
        }
        timit(1);
        DRIVER_STEPS.propty(nd > 0 || CISPAR.cisprp ? "CISR" : "CISE");
    } else if (WFNOPT.scftyp == "UHF" || WFNOPT.scftyp == "ROHF") {
        abrt();
    }
}

}  // namespace korvid
