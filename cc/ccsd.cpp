// The closed-shell LCCD, CCD and CCSD amplitude iterations.
//
// Inside an iteration the doubles-shaped arrays are kept in the order (a,i,b,j), t(ij,ab) at
// T(a,i,b,j): every ring contraction is then one matrix product over the (ck) pair, and the two
// Fock-like blocks are matrix products with the free index first or last. The files keep the
// doubles layout (i,a,b,j). The particle-particle ladder takes the (ab|cd) records one at a time
// and works on the parts of tau and of the integrals symmetric and antisymmetric in their
// virtual pair, over i >= j and b <= a only.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cc/cc_internal.h"
#include "cc/ccchain.h"
#include "cc/ccdiis.h"
#include "cc/ccio.h"
#include "cc/ccladder.h"
#include "cc/ccrec.h"
#include "cc/cctensor.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/fmoinf.h"
#include "core/run.h"
#include "input/contrl.h"

namespace korvid {

namespace {

void gemm(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, const double* a, int64_t lda,
          const double* b, int64_t ldb, double beta, double* c, int64_t ldc) {
    if (m <= 0 || n <= 0) return;
    if (k <= 0) {
        if (beta != 1.0)
            for (int64_t j = 0; j < n; ++j)
                for (int64_t i = 0; i < m; ++i) c[i + ldc * j] *= beta;
        return;
    }
    chain_gemm(ta, tb, m, n, k, alpha, a, std::max<int64_t>(lda, 1), b, std::max<int64_t>(ldb, 1), beta, c,
               std::max<int64_t>(ldc, 1));
}

int64_t npo_pairs(int64_t o) { return o * (o + 1) / 2; }

const char* method_word(int m) { return m == 0 ? "LCCD" : m == 1 ? "CCD" : "CCSD"; }

// The arrays of one call of the iterations, in the order they lie in the pool.
struct Work {
    int64_t o = 0, u = 0;
    double *t1, *z1, *foo, *fov, *fvv, *w6, *q, *w8, *t, *r, *k, *j, *c;
};

// Index helpers of the in-iteration order (a,i,b,j) and the file order (i,a,b,j).
struct Ix {
    int64_t o, u;
    int64_t vovo(int64_t a, int64_t i, int64_t b, int64_t j) const { return a + u * (i + o * (b + u * j)); }
    int64_t ovvo(int64_t i, int64_t a, int64_t b, int64_t j) const { return i + o * (a + u * (b + u * j)); }
};

void file_to_vovo(const Ix& x, const double* f, double* v) {
    for (int64_t j = 0; j < x.o; ++j)
        for (int64_t b = 0; b < x.u; ++b)
            for (int64_t a = 0; a < x.u; ++a)
                for (int64_t i = 0; i < x.o; ++i) v[x.vovo(a, i, b, j)] = f[x.ovvo(i, a, b, j)];
}
void vovo_to_file(const Ix& x, const double* v, double* f) {
    for (int64_t j = 0; j < x.o; ++j)
        for (int64_t b = 0; b < x.u; ++b)
            for (int64_t i = 0; i < x.o; ++i)
                for (int64_t a = 0; a < x.u; ++a) f[x.ovvo(i, a, b, j)] = v[x.vovo(a, i, b, j)];
}

// (ai|bj) as J(a,i,b,j) and (ab|ij) as K(a,i,b,j) from their CCINTS records (buf: nu^2 no).
void read_j(const Ix& x, double* buf, double* jv) {
    const int64_t o = x.o, u = x.u;
    for (int64_t j = 0; j < o; ++j) {
        rccfl(CCFILE.ints, o + j + 1, u * u * o, buf);  // X_j(a,b,i) = (aj|bi) = J(b,i,a,j)
        for (int64_t i = 0; i < o; ++i)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a) jv[x.vovo(b, i, a, j)] = buf[a + u * (b + u * i)];
    }
}
void read_k(const Ix& x, double* buf, double* kv) {
    const int64_t o = x.o, u = x.u;
    for (int64_t j = 0; j < o; ++j) {
        rccfl(CCFILE.ints, 2 * o + j + 1, u * u * o, buf);  // X_j(a,b,i) = (ab|ij)
        for (int64_t i = 0; i < o; ++i)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a) kv[x.vovo(a, i, b, j)] = buf[a + u * (b + u * i)];
    }
}
// (jk|la) as Q(j,k,l,a), records 4 no + a.
void read_q(const Ix& x, double* q) {
    const int64_t o3 = x.o * x.o * x.o;
    for (int64_t a = 0; a < x.u; ++a) rccfl(CCFILE.ints, 4 * x.o + a + 1, o3, q + o3 * a);
}
// (ab|ci) as C(a,b,c,i), records 3 no + i.
void read_c(const Ix& x, double* c) {
    const int64_t u3 = x.u * x.u * x.u;
    for (int64_t i = 0; i < x.o; ++i) rccfl(CCFILE.ints, 3 * x.o + i + 1, u3, c + u3 * i);
}

// t(i,a) t(j,b) added at (a,i,b,j), or subtracted.
void add_t1t1_vovo(const Ix& x, const double* t1, double* t, double s) {
    for (int64_t j = 0; j < x.o; ++j)
        for (int64_t b = 0; b < x.u; ++b) {
            const double tjb = s * t1[j + x.o * b];
            for (int64_t i = 0; i < x.o; ++i)
                for (int64_t a = 0; a < x.u; ++a) t[x.vovo(a, i, b, j)] += t1[i + x.o * a] * tjb;
        }
}

// (a,i,b,j) <-> (a,b,i,j), in place through a nu^2 no scratch.
void vovo_to_vvoo(const Ix& x, double* v, double* w) { insitu(int(x.u), int(x.o), int(x.u), int(x.o), w, v, 23); }
void vvoo_to_vovo(const Ix& x, double* v, double* w) { insitu(int(x.u), int(x.u), int(x.o), int(x.o), w, v, 23); }

// The particle-particle ladder into R (order (a,b,i,j)): with L(ij,ab) = sum over c,d of
// tau(ij,cd) (ac|bd), R(a,b,i,j) gets L for a > b and L/2 for a = b, which the pair
// symmetrisation at the end completes. tau in the order (c,d,i,j); tp (no^2 nu^2 words) and lacc
// (lacc_words, at least no^2 nu(nu+1)/2) are scratch, rec one nu^3 record, sl nu^2 words.
void pp_ladder(const Ix& x, const double* tau, double* r, double* tp, double* lacc, int64_t lacc_words, double* rec,
               double* sl) {
    const int64_t o = x.o, u = x.u, uu = u * u;
    const int64_t op = o * (o + 1) / 2, om = o * (o - 1) / 2, vp = u * (u + 1) / 2, vm = u * (u - 1) / 2;
    double* taup = tp;            // (ij>=, cd>=), op x vp
    double* taum = tp + op * vp;  // (ij>, cd>), om x vm
    double* lp = lacc;            // (ij>=, ab with b <= a), op x vp
    double* lm = lacc + op * vp;  // (ij>, ab with b <= a), om x vp
    for (int64_t i = 0, ij = 0, ijm = 0; i < o; ++i)
        for (int64_t j = 0; j <= i; ++j, ++ij) {
            for (int64_t c = 0, cd = 0, cdm = 0; c < u; ++c)
                for (int64_t d = 0; d <= c; ++d, ++cd) {
                    const double t1v = tau[c + u * d + uu * (i + o * j)], t2v = tau[d + u * c + uu * (i + o * j)];
                    taup[ij + op * cd] = c == d ? t1v : 0.5 * (t1v + t2v);
                    if (i > j && c > d) taum[ijm + om * cdm++] = 0.5 * (t1v - t2v);
                }
            if (i > j) ++ijm;
        }
    // The parts of slice b = X_a(:,:,b) = (ac|bd) over (c,d): symmetric over c >= d into s,
    // antisymmetric over c > d into m.
    auto parts = [&](const double* x, double* sp, double* mp) {
        int64_t p = 0;
        for (int64_t c = 0; c < u; ++c)
            for (int64_t d = 0; d <= c; ++d, ++p) sp[p] = c == d ? x[c + u * d] : x[c + u * d] + x[d + u * c];
        p = 0;
        for (int64_t c = 0; c < u; ++c)
            for (int64_t d = 0; d < c; ++d, ++p) mp[p] = x[c + u * d] - x[d + u * c];
    };
    // Products of the parts of the columns of lp and lm from col0 on, ncol of them.
    auto products = [&](const double* bs, int64_t lds, const double* ba, int64_t lda, int64_t col0, int64_t ncol) {
        gemm('N', 'N', op, ncol, vp, 1.0, taup, op, bs, lds, 0.0, lp + op * col0, op);
        if (om > 0 && vm > 0) gemm('N', 'N', om, ncol, vm, 1.0, taum, om, ba, lda, 0.0, lm + om * col0, om);
        if (om > 0 && vm == 0) std::fill(lm + om * col0, lm + om * (col0 + ncol), 0.0);
    };
    // The columns of several records side by side make one product of many columns; the scratch
    // left after the accumulators holds room columns of nu^2 words (both parts).
    const int64_t room = (lacc_words - (op + om) * vp) / uu;
    if (room >= u) {
        double* bs = lacc + (op + om) * vp;  // vp x room
        double* ba = bs + vp * room;         // vm x room
        int64_t a0 = 0, ncol = 0;
        for (int64_t a = 0; a <= u; ++a) {
            if (a == u || ncol + a + 1 > room) {
                if (ncol > 0) products(bs, vp, ba, std::max<int64_t>(vm, 1), a0 * (a0 + 1) / 2, ncol);
                a0 = a, ncol = 0;
            }
            if (a == u) break;
            rccfl(CCFILE.ints, 5 * o + u + a + 1, u * uu, rec);  // X_a(x,y,z) = (ax|yz)
            for (int64_t b = 0; b <= a; ++b, ++ncol) parts(rec + uu * b, bs + vp * ncol, ba + vm * ncol);
        }
    } else {
        // One record at a time, its parts in the slices' own words.
        for (int64_t a = 0; a < u; ++a) {
            rccfl(CCFILE.ints, 5 * o + u + a + 1, u * uu, rec);
            for (int64_t b = 0; b <= a; ++b) {
                double* x = rec + uu * b;
                std::memcpy(sl, x, sizeof(double) * size_t(uu));
                parts(sl, x, x + vp);
            }
            products(rec, uu, rec + vp, uu, a * (a + 1) / 2, a + 1);
        }
    }
    for (int64_t a = 0; a < u; ++a)
        for (int64_t b = 0; b <= a; ++b) {
            const int64_t ab = a * (a + 1) / 2 + b;
            const double w = a == b ? 0.5 : 1.0;
            double* rab = r + a + u * b;
            for (int64_t i = 0, ij = 0, ijm = 0; i < o; ++i)
                for (int64_t j = 0; j <= i; ++j, ++ij) {
                    const double pl = lp[ij + op * ab];
                    if (i == j) {
                        rab[uu * (i + o * i)] += w * pl;
                    } else {
                        const double mi = lm[ijm + om * ab];
                        rab[uu * (i + o * j)] += w * (pl + mi);
                        rab[uu * (j + o * i)] += w * (pl - mi);
                        ++ijm;
                    }
                }
        }
}

// The same ladder from the integrals held in memory as pair parts.
void pp_ladder_held(const Ix& x, const PairLadder& vv, const double* tau, double* r) {
    const int64_t o = x.o, u = x.u, uu = u * u;
    const int64_t op = o * (o + 1) / 2, om = o * (o - 1) / 2;
    std::vector<double> lp, lm;
    vv.apply(int(o), tau, 1, u, uu, uu * o, lp, lm);
    for (int64_t a = 0; a < u; ++a)
        for (int64_t b = 0; b <= a; ++b) {
            const int64_t ab = a * (a + 1) / 2 + b, abm = a * (a - 1) / 2 + b;
            const double w = a == b ? 0.5 : 1.0;
            double* rab = r + a + u * b;
            for (int64_t i = 0, ij = 0, ijm = 0; i < o; ++i)
                for (int64_t j = 0; j <= i; ++j, ++ij) {
                    const double pl = lp[size_t(ij + op * ab)];
                    if (i == j) {
                        rab[uu * (i + o * i)] += w * pl;
                    } else {
                        const double mi = a > b ? lm[size_t(ijm + om * abm)] : 0.0;
                        rab[uu * (i + o * j)] += w * (pl + mi);
                        rab[uu * (j + o * i)] += w * (pl - mi);
                        ++ijm;
                    }
                }
        }
}

}  // namespace

void ring_terms(int64_t o, int64_t u, bool quadratic, const double* t1, const double* t, double* j, double* xx,
                double* y, double* s, double* e, RingBlocks& rings, double* r) {
    // With Z(c,k,b,j) = t(jk,cb)/2 + t(j,c) t(k,b), the rings are
    //   X = X0 - sum over k,c of (ic|ka) Z(c,k,b,j),
    //   Y = Y0 + sum over k,c of [(ia|kc) (t(kj,cb) - Z(c,k,b,j)) - (ic|ka) t(kj,cb)/2],
    //   R += (ia|jb)/2 + sum over k,c of [(2 T - T13)(a,i,c,k) Y(c,k,b,j) - t(ik,ac) X(c,k,b,j) - t(ik,cb) X(c,k,a,j)],
    // T13 being T with its virtual indices exchanged. Taken as four products, not six: A = 2 Y - X
    // needs one, Y = (A + X)/2, and R += (T - T13/2) A - E/2 - E13 with E = T13 X.
    const Ix x{o, u};
    const int64_t n2 = o * u * o * u;
    double* a = y;
    for (int64_t k = 0; k < n2; ++k) a[k] = 2 * a[k] - xx[k];
    if (quadratic) {
        double* j13 = e;
        for (int64_t jj = 0; jj < o; ++jj)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t k = 0; k < o; ++k)
                    for (int64_t c = 0; c < u; ++c) {
                        j13[x.vovo(c, k, b, jj)] = j[x.vovo(b, k, c, jj)];
                        s[x.vovo(c, k, b, jj)] =
                            0.5 * t[x.vovo(c, jj, b, k)] + (t1 ? t1[jj + o * c] * t1[k + o * b] : 0.0);
                    }
        rings.multiply(-1.0, j13, s, xx);
        // A += (2 J - J13) (T - Z).
        for (int64_t k = 0; k < n2; ++k) {
            s[k] = t[k] - s[k];
            j13[k] = 2 * j[k] - j13[k];
        }
        rings.multiply(1.0, j13, s, a);
    }
    // (ia|jb) as half: the pair symmetrisation of R doubles it.
    for (int64_t k = 0; k < n2; ++k) r[k] += 0.5 * j[k];
    if (quadratic)
        std::copy(e, e + n2, j);
    else
        symt21(j, int(u), int(o), int(u), int(o), 13);
    for (int64_t jj = 0; jj < o; ++jj)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t i = 0; i < o; ++i)
                for (int64_t c = 0; c < u; ++c)
                    s[x.vovo(c, i, b, jj)] = t[x.vovo(c, i, b, jj)] - 0.5 * t[x.vovo(b, i, c, jj)];
    rings.multiply(1.0, s, a, r);
    for (int64_t jj = 0; jj < o; ++jj)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t i = 0; i < o; ++i)
                for (int64_t c = 0; c < u; ++c) s[x.vovo(c, i, b, jj)] = t[x.vovo(b, i, c, jj)];
    std::fill(e, e + n2, 0.0);
    rings.multiply(1.0, s, xx, e);
    for (int64_t jj = 0; jj < o; ++jj)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t i = 0; i < o; ++i)
                for (int64_t c = 0; c < u; ++c)
                    r[x.vovo(c, i, b, jj)] -= 0.5 * e[x.vovo(c, i, b, jj)] + e[x.vovo(b, i, c, jj)];
}

// Statistics of the converged amplitudes: diagnostic, norms and the five largest of each kind.
void amplitude_statistics(int no, int nu, int ncore, double* t1, double* t2) {
    const int64_t o = no, u = nu, ov = o * u;
    ro1(1, no, nu, t1);
    ro2(2, no, nu, t2);
    double s1 = 0, s2 = 0;
    for (int64_t e = 0; e < ov; ++e) s1 += t1[e] * t1[e];
    for (int64_t e = 0; e < ov * ov; ++e) s2 += t2[e] * t2[e];
    CCENGY.t1diag = std::sqrt(s1 / (2.0 * no));
    CCENGY.t1norm = std::sqrt(s1);
    CCENGY.t2norm = std::sqrt(s2);
    for (int n = 0; n < 5; ++n) {
        int64_t best = 0;
        for (int64_t e = 1; e < ov; ++e)
            if (std::fabs(t1[e]) > std::fabs(t1[best])) best = e;
        CCENGY.t1big[size_t(n)] = t1[best];
        CCENGY.it1[size_t(n)] = int32_t(ncore + best % o + 1);
        CCENGY.it1[size_t(5 + n)] = int32_t(ncore + no + best / o + 1);
        t1[best] = 0;
    }
    const Ix x{o, u};
    for (int n = 0; n < 5; ++n) {
        int64_t best = 0;
        for (int64_t e = 1; e < ov * ov; ++e)
            if (std::fabs(t2[e]) > std::fabs(t2[best])) best = e;
        const int64_t i = best % o, a = (best / o) % u, b = (best / (o * u)) % u, j = best / (o * u * u);
        CCENGY.t2big[size_t(n)] = t2[best];
        int64_t ii, jj, aa, bb;
        if (i == j) {
            ii = jj = i;
            aa = std::min(a, b);
            bb = std::max(a, b);
        } else {
            ii = j, jj = i, aa = b, bb = a;
        }
        CCENGY.it2[size_t(n)] = int32_t(ncore + ii + 1);
        CCENGY.it2[size_t(5 + n)] = int32_t(ncore + jj + 1);
        CCENGY.it2[size_t(10 + n)] = int32_t(ncore + no + aa + 1);
        CCENGY.it2[size_t(15 + n)] = int32_t(ncore + no + bb + 1);
        t2[best] = 0;
        t2[x.ovvo(j, b, a, i)] = 0;
    }
}

namespace {

void ccsd(int no, int nu, Work& w, const double* eocc, const double* evir, int ncore, int ieom) {
    const int method = CCINFO.method;
    const bool lccd = method == 0, singles = method >= 2;
    const int64_t o = no, u = nu, ov = o * u, o2 = o * o, o3 = o2 * o, u2 = u * u, u3 = u2 * u, n2 = ov * ov;
    const Ix x{o, u};
    const double thr = std::pow(10.0, -double(CCINFO.iconv));
    CCENGY.converged = 0;
    CCRLE.iter = 0;
    const int mxdiis = CCRLE.mxdiis;
    // Vectors of the T1 and Fock-block steps: too small to count, and the nu^3 buffer may be
    // shorter than two of them (one occupied and one virtual orbital).
    std::vector<double> small(static_cast<size_t>(2 * ov + o2));

    // MBPT(2): the first-order doubles and their energy.
    ro2hpp(0, no, nu, w.w8, w.t);
    double emp2 = 0;
    energymm(no, nu, w.w8, w.t, w.r, emp2);
    CCENGY.embpt2 = emp2;
    if (CCINFO.irest == 0 || !singles) {
        std::fill(w.t1, w.t1 + ov, 0.0);
        wo1(1, no, nu, w.t1);
        wo1(2, no, nu, w.t1);
    }
    // The (ab|cd) records in memory for the ladder, when the free pool has room: every iteration
    // would read them all again.
    // From the sort's matrix when it is held (no records made), else record by record.
    PairLadder vv;
    {
        const std::vector<int> vrep = cc_virtual_reps(ncore, no, nu);
        const VvvvMatrix* km = cc_vvvv_matrix(no, nu);
        if (!km || !vv.build_from(*km, vrep, gotfm()))
            vv.build(nu, vrep, gotfm(), [&](int a, double* buf) { rdvvvv(no, nu, a, buf); });
    }
    // (ab|ci) is taken by one pass at the start of each iteration; with the ladder's integrals held
    // nothing overwrites it in C, and it is read from its file once, not every iteration (o nu^3
    // words each time, most of the file traffic of a large basis).
    bool c_held = false;
    // The DIIS vectors and the doubles records stay in memory when they fit beside the arrays
    // above and in the pages the transformation left unused in the bank (the run has held those
    // already, so the records do not raise its peak): the iterations rewrite and read them all
    // again each time (for records of a MB or more, whose traffic counts).
    {
        const int64_t diis_words = (2 * int64_t(mxdiis) + 2) * (o2 * u2 + ov), t2_words = 24 * o2 * u2;
        const int64_t room = gotfm() - vv.held_words();
        const BankState bs = bank_state();
        const int64_t spare = int64_t(bs.mapped - bs.used) / 8;
        // The DIIS vectors first: the extrapolation reads them where they are held, without a copy
        // (alone only without the EOM steps, whose arrays take the bank's spare pages).
        const int64_t first = ieom == 0 ? diis_words : diis_words + t2_words;
        const int64_t fit = std::min(room / 2, spare);
        if (8 * o2 * u2 >= (int64_t(1) << 20) && first <= fit) {
            cc_hold(CCFILE.diis, diis_words);
            if (diis_words + t2_words <= fit) {
                cc_hold(CCFILE.t2amp, t2_words);
            } else if (ieom == 0 && fit - diis_words >= 2 * o2 * u2) {
                // Without the EOM steps the doubles file takes the records that fit: the
                // iterations rewrite two of them; a later record past them sends all to the file.
                cc_hold(CCFILE.t2amp, (fit - diis_words) / (o2 * u2) * (o2 * u2));
            }
        }
    }
    // The iterations' large arrays are made: pages of the transformation they did not take go back,
    // unless the EOM steps follow, whose arrays of nu^3 o words take them (when they are bank-sized).
    if (ieom == 0 || o * u3 * 8 < int64_t(kBankMinBytes)) bank_release_free();
    // The products of the pass over (ab|ci) below (its parts of F(vv), Z1, R, V, X and Y) and the
    // arrangements of T2 and tau it takes.
    std::vector<double> cf, cz, cr, cy, cv, cx, ct, cm;
    // cv through the parts of (ad|cj) and tau(kl,cd) symmetric and antisymmetric in c,d, over c >= d
    // and k >= l only (half the products): vp(a,j,cd) = (ad|cj) + (ac|dj) (c > d, (ac|cj) for c = d)
    // and vm(a,j,cd) = (ad|cj) - (ac|dj) (c > d), made whenever C is read; tp(cd,kl) and tm(cd,kl)
    // the parts of tau halved; op(a,j,kl) and om(a,j,kl) their products. The integrals' parts take
    // o nu^3 words more: not when the EOM steps follow, whose peak they would raise, nor when they
    // would take more than a quarter of the free pool's words.
    const int64_t spare_words = gotfm() - vv.held_words();
    const bool cv_parts = ieom == 0 && o * u3 <= spare_words / 4;
    const int64_t npo = o * (o + 1) / 2, nmo = o * (o - 1) / 2, npu = u * (u + 1) / 2, nmu = u * (u - 1) / 2;
    std::vector<double> cvp, cvm, ctp, ctm, cop, com;
    bool parts_made = false;
    // (ab|ci) symmetric in a,b to the bit, as the sort makes it: the sums over b of (ab|ck) t(i,b)
    // are then those over a that cy holds, and cr is not made.
    bool c_symmetric = false;
    if (singles) {
        cf.resize(size_t(u2)), cz.resize(size_t(ov)), cv.resize(size_t(o3 * u));
        for (auto* v : {&cr, &cy, &cx, &ct, &cm}) v->resize(size_t(n2));
        if (cv_parts) {
            cvp.resize(size_t(ov * npu)), cvm.resize(size_t(ov * nmu));
            ctp.resize(size_t(npu * npo)), ctm.resize(size_t(nmu * nmo));
            cop.resize(size_t(ov * npo)), com.resize(size_t(ov * nmo));
        }
    }
    // The hole ladder over the pairs i >= j alone when W itself is not written (its terms are
    // symmetric in the exchange of both pairs, and R is symmetrised at the end): tau's and W's
    // columns of those pairs side by side, then their product.
    const bool hole_half = ieom == 0 && QUADRUPLE.quad == 0 && u2 * npo_pairs(o) <= spare_words / 4;
    std::vector<double> hcols, wcols;
    if (hole_half) hcols.resize(size_t(u2 * npo_pairs(o))), wcols.resize(size_t(o2 * npo_pairs(o)));
    // The rings' three arrays of ov^2 words; CCSD takes those of the pass above, used up by then.
    std::vector<double> ringw;
    if (!singles) ringw.resize(size_t(3 * n2));
    // The ring products block by block of pair symmetry, once the integrals show its zeros.
    RingBlocks rings;
    rings.make(no, nu, cc_orbital_reps(ncore, no, nu));
    bool rings_checked = false;
    double eprev = CCENGY.ecorr;
    if (CCINFO.irest == 0) {
        wo2(1, no, nu, w.t);
        eprev = emp2;
        CCENGY.iter = 0;
    }

    for (;;) {
        ++CCENGY.iter;
        ++CCRLE.iter;
        const bool ccsd_step = singles;
        // Fock blocks with zero diagonals; Z1 starts as f(ov).
        rf(no, nu, w.foo, w.fvv, w.fov);
        std::copy(w.fov, w.fov + ov, w.z1);
        ro2(1, no, nu, w.r);
        file_to_vovo(x, w.r, w.t);
        ro1(1, no, nu, w.t1);
        read_j(x, w.w8, w.j);
        read_k(x, w.w8, w.k);
        read_q(x, w.q);
        if (!rings_checked) {
            rings_checked = true;
            if (rings.check(w.j)) rings.check(w.k);
        }
        if (ccsd_step && !c_held) {
            read_c(x, w.c);
            c_held = vv.ready();
            parts_made = false;
        }
        if (ccsd_step && !parts_made) {
            parts_made = true;
            c_symmetric = true;
            for (int64_t e = 0; e < o * u && c_symmetric; ++e) {
                const double* blk = w.c + u2 * e;
                for (int64_t b = 1; b < u && c_symmetric; ++b)
                    for (int64_t a = 0; a < b; ++a)
                        if (blk[a + u * b] != blk[b + u * a]) {
                            c_symmetric = false;
                            break;
                        }
            }
            for (int64_t jj = 0; jj < (cv_parts ? o : 0); ++jj) {
                const double* cj = w.c + u3 * jj;
                for (int64_t c = 0, cd = 0, cdm = 0; c < u; ++c)
                    for (int64_t d = 0; d <= c; ++d, ++cd) {
                        const double* xdc = cj + u * d + u2 * c;  // (ad|cj) over a
                        const double* xcd = cj + u * c + u2 * d;  // (ac|dj)
                        double* p = cvp.data() + u * jj + ov * cd;
                        if (c == d) {
                            std::copy_n(xdc, u, p);
                            continue;
                        }
                        double* m = cvm.data() + u * jj + ov * cdm++;
                        for (int64_t a = 0; a < u; ++a) p[a] = xdc[a] + xcd[a], m[a] = xdc[a] - xcd[a];
                    }
            }
        }
        if (!singles) std::fill(w.t1, w.t1 + ov, 0.0);
        // T1 zero (the first iterations of a fresh start): its products, which would add zeros
        // only, are not taken, nor read (cr, cx and cy are not made).
        const bool t1_zero = singles && std::all_of(w.t1, w.t1 + ov, [](double v) { return v == 0.0; });

        if (ccsd_step) {
            // Every product of (ab|ci) with T1, T2 or tau alone in one pass over it, a block
            // B(x,y) = (xy|ck) of nu^2 words at a time, which stays in cache for its products: each
            // was a pass of its own over the o nu^3 words. cf(a,b) = sum over c,k of 2 (ab|ck) t(k,c);
            // cz(a,i) = sum over b,c,k of (ab|ck) [2 t(ki,cb) - t(ki,bc)]; cr(a,i,b,j) = sum over c
            // of (ac|bj) t(i,c); cy(b,j,a,i) = sum over c of (cb|ai) t(j,c); cv(a,k,l,j) = sum over
            // c,d of (ad|cj) tau(kl,cd); cx(a,i,b,j) = sum over c of (ab|ci) t(j,c).
            for (int64_t i = 0; i < o; ++i)
                for (int64_t k = 0; k < o; ++k)
                    for (int64_t c = 0; c < u; ++c)
                        for (int64_t b = 0; b < u; ++b)
                            ct[size_t(b + u * (c + u * (k + o * i)))] =
                                2 * w.t[x.vovo(c, k, b, i)] - w.t[x.vovo(b, k, c, i)];
            // cm(d,c,k,l) = tau(kl,cd) = t(c,k,d,l) + t(k,c) t(l,d), or the halved parts of tau over
            // k >= l, c >= d.
            if (!cv_parts)
                for (int64_t l = 0; l < o; ++l)
                    for (int64_t k = 0; k < o; ++k)
                        for (int64_t c = 0; c < u; ++c)
                            for (int64_t d = 0; d < u; ++d)
                                cm[size_t(d + u * (c + u * (k + o * l)))] =
                                    w.t[x.vovo(c, k, d, l)] + w.t1[k + o * c] * w.t1[l + o * d];
            for (int64_t k = 0, kl = 0, klm = 0; k < (cv_parts ? o : 0); ++k)
                for (int64_t l = 0; l <= k; ++l, ++kl) {
                    double* p = ctp.data() + npu * kl;
                    double* m = ctm.data() + nmu * klm;
                    for (int64_t c = 0, cd = 0, cdm = 0; c < u; ++c)
                        for (int64_t d = 0; d <= c; ++d, ++cd) {
                            const double tcd = w.t[x.vovo(c, k, d, l)] + w.t1[k + o * c] * w.t1[l + o * d];
                            if (c == d) {
                                p[cd] = tcd;
                                continue;
                            }
                            const double tdc = w.t[x.vovo(d, k, c, l)] + w.t1[k + o * d] * w.t1[l + o * c];
                            p[cd] = 0.5 * (tcd + tdc);
                            if (k > l) m[cdm] = 0.5 * (tcd - tdc);
                            ++cdm;
                        }
                    if (k > l) ++klm;
                }
            for (auto* v : {&cf, &cz}) std::fill(v->begin(), v->end(), 0.0);
            if (!cv_parts) std::fill(cv.begin(), cv.end(), 0.0);
            std::vector<double> xk(size_t(u2 * o));
            for (int64_t k = 0; k < o; ++k) {
                for (int64_t c = 0; c < u; ++c) {
                    const double* blk = w.c + u2 * (c + u * k);
                    const double s = 2 * w.t1[k + o * c];
                    if (t1_zero) continue;
                    double* f = cf.data();
                    for (int64_t e = 0; e < u2; ++e) f[e] += s * blk[e];
                    if (!c_symmetric)
                        gemm('N', 'T', u, o, u, 1.0, blk, u, w.t1, o, 0.0, cr.data() + x.vovo(0, 0, c, k), u);
                }
                // The sums over c as one product each over the blocks of this k side by side (a
                // u x u^2 or u^2 x u matrix), not u short products: cz(a,i) over b,c; cv(a,kl,k)
                // over d,c; cx(a,k,b,j) = sum over c of (ab|ck) t(j,c); cy(b,j,c,k) = sum over a of
                // (ab|ck) t(j,a).
                const double* ck = w.c + u2 * u * k;
                gemm('N', 'N', u, o, u2, 1.0, ck, u, ct.data() + u2 * k, u2 * o, 1.0, cz.data(), u);
                if (!cv_parts) gemm('N', 'N', u, o2, u2, 1.0, ck, u, cm.data(), u2, 1.0, cv.data() + u * o2 * k, u);
                if (t1_zero) continue;
                gemm('T', 'T', u2, o, u, 1.0, ck, u, w.t1, o, 0.0, xk.data(), u2);
                for (int64_t c = 0; c < u; ++c)
                    for (int64_t j = 0; j < o; ++j)
                        std::copy_n(xk.data() + u * c + u2 * j, u, cy.data() + ov * (c + u * k) + u * j);
                gemm('N', 'T', u2, o, u, 1.0, ck, u2, w.t1, o, 0.0, xk.data(), u2);
                for (int64_t j = 0; j < o; ++j)
                    for (int64_t b = 0; b < u; ++b)
                        std::copy_n(xk.data() + u * (b + u * j), u, cx.data() + x.vovo(0, k, b, j));
            }
            // cv(a,k,l,j) = op(a,j,kl) + om(a,j,kl) and cv(a,l,k,j) = op - om: tau(lk,cd) = tau(kl,dc).
            if (cv_parts) {
                gemm('N', 'N', ov, npo, npu, 1.0, cvp.data(), ov, ctp.data(), npu, 0.0, cop.data(), ov);
                gemm('N', 'N', ov, nmo, nmu, 1.0, cvm.data(), ov, ctm.data(), nmu, 0.0, com.data(), ov);
            }
            for (int64_t jj = 0; jj < (cv_parts ? o : 0); ++jj)
                for (int64_t k = 0, kl = 0, klm = 0; k < o; ++k)
                    for (int64_t l = 0; l <= k; ++l, ++kl) {
                        const double* p = cop.data() + u * jj + ov * kl;
                        double* vkl = cv.data() + u * (k + o * l) + u * o2 * jj;
                        if (k == l) {
                            std::copy_n(p, u, vkl);
                            continue;
                        }
                        const double* m = com.data() + u * jj + ov * klm++;
                        double* vlk = cv.data() + u * (l + o * k) + u * o2 * jj;
                        for (int64_t a = 0; a < u; ++a) vkl[a] = p[a] + m[a], vlk[a] = p[a] - m[a];
                    }
        }

        if (ccsd_step && t1_zero) {
            // F(ov) and F(vv) stay f(ov) and f(vv).
        } else if (ccsd_step) {
            // Dressed F(ov): f(i,a) + sum over j,b of [2 (ia|jb) - (ib|ja)] t(j,b).
            for (int64_t i = 0; i < o; ++i)
                for (int64_t a = 0; a < u; ++a) {
                    double s = 0;
                    for (int64_t j = 0; j < o; ++j)
                        for (int64_t b = 0; b < u; ++b)
                            s += (2 * w.j[x.vovo(a, i, b, j)] - w.j[x.vovo(b, i, a, j)]) * w.t1[j + o * b];
                    w.fov[i + o * a] += s;
                }
            // F(vv): f(a,b) + sum over c,i of t(i,c) [2 (ab|ci) - (cb|ai)] - sum over i of F(i,a) t(i,b).
            for (int64_t e = 0; e < u2; ++e) w.fvv[e] += cf[size_t(e)];
            // g(b,a) = sum over c,i of (cb|ai) t(i,c) = sum over i of cy(b,i,a,i).
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a) {
                    double g = 0;
                    for (int64_t i = 0; i < o; ++i) g += cy[size_t(b + u * i + ov * (a + u * i))];
                    w.fvv[a + u * b] -= g;
                }
            gemm('T', 'N', u, u, o, -1.0, w.fov, o, w.t1, o, 1.0, w.fvv, u);
        } else {
            std::fill(w.fvv, w.fvv + u2, 0.0);
            std::fill(w.foo, w.foo + o2, 0.0);
        }

        double* m24 = w.r;
        if (!lccd) {
            // M24 = 2 T - T with its occupied indices exchanged.
            for (int64_t j = 0; j < o; ++j)
                for (int64_t b = 0; b < u; ++b)
                    for (int64_t i = 0; i < o; ++i)
                        for (int64_t a = 0; a < u; ++a)
                            m24[x.vovo(a, i, b, j)] = 2 * w.t[x.vovo(a, i, b, j)] - w.t[x.vovo(a, j, b, i)];
            // F(a,b) -= sum over k,l,c of (kc|la) [2 t(lk,bc) - t(kl,bc)].
            gemm('N', 'T', u, u, o * u * o, -1.0, w.j, u, m24, u, 1.0, w.fvv, u);
            if (ieom) wccfl(85, 2, u2, w.fvv);
        }
        if (ccsd_step) {
            // Z1(i,a) += sum over j,b of [2 t(ij,ab) - t(ji,ab)] F(j,b).
            double* fovt = small.data();
            double* zt = small.data() + ov;
            for (int64_t j = 0; j < o; ++j)
                for (int64_t b = 0; b < u; ++b) fovt[b + u * j] = w.fov[j + o * b];
            const int m = int(ov), one = 1;
            const double done = 1.0, zero = 0.0;
            dgemv_("N", &m, &m, &done, m24, &m, fovt, &one, &zero, zt, &one);
            for (int64_t i = 0; i < o; ++i)
                for (int64_t a = 0; a < u; ++a) w.z1[i + o * a] += zt[a + u * i];
            // F(oo): f + the transpose of sum over l,a of [2 (jk|la) - (lk|ja)] t(l,a).
            for (int64_t k = 0; k < o; ++k)
                for (int64_t j = 0; j < o; ++j) {
                    double s = 0;
                    for (int64_t a = 0; a < u; ++a)
                        for (int64_t l = 0; l < o; ++l)
                            s += (2 * w.q[k + o * (j + o * (l + o * a))] - w.q[l + o * (j + o * (k + o * a))]) *
                                 w.t1[l + o * a];
                    w.foo[j + o * k] += s;
                }
        }
        if (!lccd) {
            // N13 = 2 T - T with its virtual indices exchanged; F(i,k) += sum of N13(b,j,a,i) (ka|jb).
            double* n13 = w.r;
            for (int64_t j = 0; j < o; ++j)
                for (int64_t b = 0; b < u; ++b)
                    for (int64_t i = 0; i < o; ++i)
                        for (int64_t a = 0; a < u; ++a)
                            n13[x.vovo(a, i, b, j)] = 2 * w.t[x.vovo(a, i, b, j)] - w.t[x.vovo(b, i, a, j)];
            gemm('T', 'N', o, o, u * o * u, 1.0, n13, u * o * u, w.j, u * o * u, 1.0, w.foo, o);
        }

        if (ccsd_step) {
            // The T1 equation.
            gemm('N', 'N', o, u, u, 1.0, w.t1, o, w.fvv, u, 1.0, w.z1, o);
            gemm('N', 'N', o, u, o, -1.0, w.foo, o, w.t1, o, 1.0, w.z1, o);
            {
                double* t1t = small.data();
                double* zt = small.data() + ov;
                for (int64_t j = 0; j < o; ++j)
                    for (int64_t b = 0; b < u; ++b) t1t[b + u * j] = w.t1[j + o * b];
                const int m = int(ov), one = 1;
                const double two = 2.0, mone = -1.0, zero = 0.0, done = 1.0;
                dgemv_("N", &m, &m, &two, w.j, &m, t1t, &one, &zero, zt, &one);
                dgemv_("N", &m, &m, &mone, w.k, &m, t1t, &one, &done, zt, &one);
                // + sum over k,b,c of (ab|ck) [2 t(ki,cb) - t(ki,bc)]
                for (int64_t e = 0; e < ov; ++e) zt[e] += cz[size_t(e)];
                for (int64_t i = 0; i < o; ++i)
                    for (int64_t a = 0; a < u; ++a) w.z1[i + o * a] += zt[a + u * i];
            }
            {
                // - sum over k,l,c of (ik|lc) [2 t(kl,ac) - t(kl,ca)]
                double* n2v = w.r;  // n2v(k,l,c,a)
                for (int64_t a = 0; a < u; ++a)
                    for (int64_t c = 0; c < u; ++c)
                        for (int64_t l = 0; l < o; ++l)
                            for (int64_t k = 0; k < o; ++k)
                                n2v[k + o * (l + o * (c + u * a))] =
                                    2 * w.t[x.vovo(a, k, c, l)] - w.t[x.vovo(c, k, a, l)];
                gemm('N', 'N', o, u, o2 * u, -1.0, w.q, o, n2v, o2 * u, 1.0, w.z1, o);
            }
            double* t1new = w.z1;
            addden1(no, nu, t1new, eocc, evir);
            if (CCENGY.iter <= 3) std::fill(t1new, t1new + ov, 0.0);
            wo1(2, no, nu, t1new);
            // F(i,j) += sum over a of t(i,a) F(j,a), with the entering T1.
            gemm('N', 'T', o, o, u, 1.0, w.t1, o, w.fov, o, 1.0, w.foo, o);
            if (ieom) {
                double* ft = small.data();
                for (int64_t i = 0; i < o; ++i)
                    for (int64_t j = 0; j < o; ++j) ft[j + o * i] = w.foo[i + o * j];
                wccfl(85, 1, o2, ft);
            }
            wo1(3, no, nu, w.fov);
        }

        // R(a,i,b,j) = sum over c of F(c,a) t(ij,cb) - sum over k of t(ik,ab) F(j,k).
        if (lccd) {
            std::fill(w.r, w.r + n2, 0.0);
        } else {
            gemm('T', 'N', u, o * u * o, u, 1.0, w.fvv, u, w.t, u, 0.0, w.r, u);
            gemm('N', 'T', u * o * u, o, o, -1.0, w.t, u * o * u, w.foo, o, 1.0, w.r, u * o * u);
        }

        if (ccsd_step && !t1_zero) {
            // R(a,i,b,j) += sum over c of U(a,c,b,j) t(i,c), with U(a,c,b,j) = (ac|bj) - sum over k of
            // t(k,b) K(a,j,c,k) - sum over k of t(k,a) J(c,k,b,j). The two sums over k are taken
            // through intermediates of o^3 nu words, P(a,i,k,j) = sum over c of K(a,j,c,k) t(i,c) and
            // S(k,i,b,j) = sum over c of J(c,k,b,j) t(i,c): U itself, o nu^3 words made and read
            // again every iteration, is never formed and (ab|ci) stays as read.
            const double* crs = c_symmetric ? cy.data() : cr.data();
            for (int64_t e = 0; e < n2; ++e) w.r[e] += crs[size_t(e)];
            std::vector<double> ps(size_t(o3 * u));
            for (int64_t j = 0; j < o; ++j)
                for (int64_t k = 0; k < o; ++k)
                    gemm('N', 'T', u, o, u, 1.0, w.k + u * j + u2 * o * k, u * o, w.t1, o, 0.0,
                         ps.data() + ov * (k + o * j), u);
            for (int64_t j = 0; j < o; ++j)
                gemm('N', 'N', ov, u, o, -1.0, ps.data() + ov * o * j, ov, w.t1, o, 1.0, w.r + x.vovo(0, 0, 0, j), ov);
            for (int64_t j = 0; j < o; ++j)
                for (int64_t b = 0; b < u; ++b)
                    gemm('T', 'T', o, o, u, 1.0, w.j + x.vovo(0, 0, b, j), u, w.t1, o, 0.0, ps.data() + o2 * (b + u * j),
                         o);
            gemm('T', 'N', u, o * u * o, o, -1.0, w.t1, o, ps.data(), o, 1.0, w.r, u);
        }

        // The ladders, on tau in the order (c,d,i,j) and R in the order (a,b,i,j).
        if (singles) add_t1t1_vovo(x, w.t1, w.t, 1.0);
        vovo_to_vvoo(x, w.t, w.w8);
        vovo_to_vvoo(x, w.r, w.w8);
        {
            // W(k,l,i,j) = (ki|lj) + sum over c,d of (kc|ld) tau(ij,cd) + sum over c of
            // [t(j,c) (ki|lc) + t(i,c) (kc|lj)].
            for (int64_t k = 0; k < o; ++k) {
                rccfl(CCFILE.ints, 4 * o + u + k + 1, o3, w.w8);  // X_k(l,i,j) = (ki|lj)
                for (int64_t j = 0; j < o; ++j)
                    for (int64_t i = 0; i < o; ++i)
                        for (int64_t l = 0; l < o; ++l) w.w6[k + o * (l + o * (i + o * j))] = w.w8[l + o * (i + o * j)];
            }
            if (!lccd) {
                double* jp = w.k;  // (kc|ld) as J'(c,d,k,l)
                for (int64_t l = 0; l < o; ++l)
                    for (int64_t k = 0; k < o; ++k)
                        for (int64_t d = 0; d < u; ++d)
                            for (int64_t c = 0; c < u; ++c) jp[c + u * (d + u * (k + o * l))] = w.j[x.vovo(c, k, d, l)];
                if (hole_half) {
                    const int64_t np = npo_pairs(o);
                    for (int64_t jj = 0, ij = 0; jj < o; ++jj)
                        for (int64_t i = jj; i < o; ++i, ++ij) {
                            std::copy_n(w.t + u2 * (i + o * jj), u2, hcols.data() + u2 * ij);
                            std::copy_n(w.w6 + o2 * (i + o * jj), o2, wcols.data() + o2 * ij);
                        }
                    gemm('T', 'N', o2, np, u2, 1.0, jp, u2, hcols.data(), u2, 1.0, wcols.data(), o2);
                    for (int64_t jj = 0, ij = 0; jj < o; ++jj)
                        for (int64_t i = jj; i < o; ++i, ++ij)
                            std::copy_n(wcols.data() + o2 * ij, o2, w.w6 + o2 * (i + o * jj));
                } else {
                    gemm('T', 'N', o2, o2, u2, 1.0, jp, u2, w.t, u2, 1.0, w.w6, o2);
                }
            }
            if (singles) {
                double* g = w.w8;  // G_m(x,y,z) = sum over c of Q(x,y,z,c) t(m,c)
                for (int64_t m = 0; m < o; ++m) {
                    const int rows = int(o3), cols = int(u), inc = int(o), one = 1;
                    const double done = 1.0, zero = 0.0;
                    dgemv_("N", &rows, &cols, &done, w.q, &rows, w.t1 + m, &inc, &zero, g, &one);
                    for (int64_t z = 0; z < o; ++z)
                        for (int64_t y = 0; y < o; ++y)
                            for (int64_t xx = 0; xx < o; ++xx) {
                                const double gv = g[xx + o * (y + o * z)];
                                w.w6[xx + o * (z + o * (y + o * m))] += gv;
                                w.w6[z + o * (xx + o * (m + o * y))] += gv;
                            }
                }
            }
            if (ieom != 0 || QUADRUPLE.quad != 0) {
                // W(ij,kl) with i fastest, then j, k, l.
                double* wq = w.k;  // J' is used up
                for (int64_t l = 0; l < o; ++l)
                    for (int64_t k = 0; k < o; ++k)
                        for (int64_t j = 0; j < o; ++j)
                            for (int64_t i = 0; i < o; ++i)
                                wq[i + o * (j + o * (k + o * l))] = w.w6[k + o * (l + o * (i + o * j))];
                wccfl(85, 3, o2 * o2, wq);
            }
            if (hole_half) {
                // R(a,b,i,j) += the whole of the pair (i,j) for i > j and half for i = j; the pair
                // symmetrisation of R gives (b,a,j,i) the same.
                const int64_t np = npo_pairs(o);
                for (int64_t jj = 0, ij = 0; jj < o; ++jj)
                    for (int64_t i = jj; i < o; ++i, ++ij)
                        std::copy_n(w.w6 + o2 * (i + o * jj), o2, wcols.data() + o2 * ij);
                double* h = hcols.data();
                gemm('N', 'N', u2, np, o2, 1.0, w.t, u2, wcols.data(), o2, 0.0, h, u2);
                for (int64_t jj = 0, ij = 0; jj < o; ++jj)
                    for (int64_t i = jj; i < o; ++i, ++ij) {
                        double* rc = w.r + u2 * (i + o * jj);
                        const double* hc = h + u2 * ij;
                        if (i == jj)
                            for (int64_t e = 0; e < u2; ++e) rc[e] += 0.5 * hc[e];
                        else
                            for (int64_t e = 0; e < u2; ++e) rc[e] += hc[e];
                    }
            } else {
                gemm('N', 'N', u2, o2, o2, 0.5, w.t, u2, w.w6, o2, 1.0, w.r, u2);
            }
        }
        if (singles) {
            // V(j,k,l,a) = (jk|la) + sum over c,d of tau(kl,cd) (ad|cj); R(a,b,i,j) -= sum over k of
            // t(k,b) V(k,j,i,a). V is made in the order (a,k,l,j) in the array that held J'.
            double* vt = w.k;
            std::copy(cv.begin(), cv.end(), vt);
            // VT(a,k,l,j) += Q(j,k,l,a): the whole V in the order (a,k,l,j).
            for (int64_t j = 0; j < o; ++j)
                for (int64_t l = 0; l < o; ++l)
                    for (int64_t k = 0; k < o; ++k)
                        for (int64_t a = 0; a < u; ++a)
                            vt[a + u * (k + o * (l + o * j))] += w.q[j + o * (k + o * (l + o * a))];
            // R(a,b,i,j) -= sum over k of V(k,j,i,a) t(k,b), V(k,j,i,a) = vt(a,j,i,k).
            for (int64_t j = 0; j < o; ++j)
                for (int64_t i = 0; i < o; ++i)
                    gemm('N', 'N', u, u, o, -1.0, vt + u * (j + o * i), u * o2, w.t1, o, 1.0, w.r + u2 * (i + o * j),
                         u);
        }
        // The particle-particle ladder: tau's parts in K, the accumulators in C (which then holds
        // (ab|ci) no more).
        const bool c_kept = vv.ready();
        if (c_kept)
            pp_ladder_held(x, vv, w.t, w.r);
        else
            pp_ladder(x, w.t, w.r, w.k, w.c, o * u3, w.w8, w.fvv);
        vvoo_to_vovo(x, w.r, w.w8);
        vvoo_to_vovo(x, w.t, w.w8);
        if (singles) add_t1t1_vovo(x, w.t1, w.t, -1.0);

        // The rings: X's and Y's terms without products into K and A, the products in ring_terms.
        double* ra = singles ? cr.data() : ringw.data();
        double* rs = singles ? ct.data() : ringw.data() + n2;
        double* re = singles ? cm.data() : ringw.data() + 2 * n2;
        read_k(x, w.w8, w.k);
        std::copy(w.j, w.j + n2, ra);
        if (singles && !t1_zero) {
            // X: - sum over k of t(k,b) (ij|ka) + sum over c of t(j,c) (ab|ci).
            for (int64_t a = 0; a < u; ++a) {
                double* h = w.w8;  // h(i,j,b) = sum over k of Q(i,j,k,a) t(k,b)
                gemm('N', 'N', o2, u, o, 1.0, w.q + o3 * a, o2, w.t1, o, 0.0, h, o2);
                for (int64_t j = 0; j < o; ++j)
                    for (int64_t b = 0; b < u; ++b)
                        for (int64_t i = 0; i < o; ++i) w.k[x.vovo(a, i, b, j)] -= h[i + o * (j + o * b)];
            }
            for (int64_t e = 0; e < n2; ++e) w.k[e] += cx[size_t(e)];
            // Y: + sum over c of (cb|ai) t(j,c), from the pass over (ab|ci), - sum over k of t(k,b) (kj|ia).
            for (int64_t i = 0; i < o; ++i)
                for (int64_t a = 0; a < u; ++a) {
                    const double* h = cy.data() + ov * (a + u * i);
                    for (int64_t j = 0; j < o; ++j)
                        for (int64_t b = 0; b < u; ++b) ra[x.vovo(a, i, b, j)] += h[b + u * j];
                }
            for (int64_t a = 0; a < u; ++a) {
                double* h = w.w8;  // h(j,i,b) = sum over k of Q(k,j,i,a) t(k,b)
                gemm('T', 'N', o2, u, o, 1.0, w.q + o3 * a, o, w.t1, o, 0.0, h, o2);
                for (int64_t j = 0; j < o; ++j)
                    for (int64_t b = 0; b < u; ++b)
                        for (int64_t i = 0; i < o; ++i) ra[x.vovo(a, i, b, j)] -= h[j + o * (i + o * b)];
            }
        }
        // From here J holds 2 (ia|jb) - (ib|ja), which the energy uses.
        ring_terms(o, u, !lccd, singles ? w.t1 : nullptr, w.t, w.j, w.k, ra, rs, re, rings, w.r);

        // New T2: the pair-symmetrised R over the denominators.
        double* t2new = w.t;
        for (int64_t q = 0; q < ov; ++q) {
            const int64_t b = q % u, j = q / u;
            for (int64_t p = 0; p < ov; ++p) {
                const int64_t a = p % u, i = p / u;
                t2new[p + ov * q] = (w.r[p + ov * q] + w.r[q + ov * p]) / (eocc[i] + eocc[j] - evir[a] - evir[b]);
            }
        }
        vovo_to_file(x, t2new, w.k);
        wo2(2, no, nu, w.k);

        // The energy of the new amplitudes.
        double e = 0;
        if (singles) {
            xrf(no, nu, w.fov);
            for (int64_t k = 0; k < ov; ++k) e += 2 * w.z1[k] * w.fov[k];
            add_t1t1_vovo(x, w.z1, t2new, 1.0);
        }
        for (int64_t k = 0; k < n2; ++k) e += t2new[k] * w.j[k];
        CCENGY.ecorr = e;
        CCENGY.dele = e - eprev;

        // Convergence and the amplitudes of the next iteration.
        int32_t* iwork = reinterpret_cast<int32_t*>(w.r);
        bool stop = false;
        if (mxdiis == 0) {
            drcmp(no, nu, w.t);
            if (std::fabs(CCENGY.conv) > 10000.0) break;
            CCENGY.converged = std::fabs(CCENGY.conv) < thr ? 1 : 0;
            if (singles) {
                ro1(2, no, nu, w.t1);
                wo1(1, no, nu, w.t1);
            }
            ro2(2, no, nu, w.k);
            wo2(1, no, nu, w.k);
            drprint(2);
            eprev = e;
            drrest(1, no, nu, w.t, iwork);
            stop = CCENGY.iter >= CCINFO.maxcc || CCENGY.converged != 0;
        } else {
            if (CCRLE.iter == 1 && CCINFO.irest > 0) drcmp(no, nu, w.t);
            if (std::fabs(CCENGY.conv) < thr && CCENGY.iter > 1) {
                CCENGY.converged = 1;
                drprint(2);
                break;
            }
            CCENGY.converged = 0;
            drrlen(no, nu, w.t);
            drprint(2);
            if (CCRLE.iter == 1) {
                if (singles) {
                    ro1(2, no, nu, w.t1);
                    wo1(1, no, nu, w.t1);
                }
                ro2(2, no, nu, w.k);
                wo2(1, no, nu, w.k);
            }
            eprev = e;
            drrest(1, no, nu, w.t, iwork);
            stop = CCENGY.iter >= CCINFO.maxcc;
        }
        if (stop) break;
    }

    // No step reads the DIIS vectors again (their file is deleted with the others): held, they are
    // dropped, not written; the doubles records stay in memory for the steps that follow.
    if (!cc_held_drop(CCFILE.diis)) cc_unhold(CCFILE.diis);
    // The converged amplitudes.
    if (method >= 2) {
        amplitude_statistics(no, nu, ncore, w.t1, w.t);
        if (method >= 4) {
            ro1(1, no, nu, w.t1);
            ro2(1, no, nu, w.t);
            double s1 = 0, s3 = 0;
            for (int64_t k = 0; k < ov; ++k) s1 += w.t1[k] * w.t1[k];
            for (int64_t j = 0; j < o; ++j)
                for (int64_t b = 0; b < u; ++b)
                    for (int64_t a = 0; a < u; ++a)
                        for (int64_t i = 0; i < o; ++i) {
                            const double tau = w.t[x.ovvo(i, a, b, j)] + w.t1[i + o * a] * w.t1[j + o * b];
                            s3 += (2 * w.t[x.ovvo(i, a, b, j)] - w.t[x.ovvo(i, b, a, j)]) * tau;
                        }
            CCRENO.reno[1] = 2 * s1;
            CCRENO.reno[2] = 0.0;
            CCRENO.reno[3] = s3;
        }
    }
    CCRENO.reno[14] = CCENGY.ecorr;
}

}  // namespace

void energymm(int no, int nu, double* buffer, const double* t, double* work, double& e) {
    // work(i,a,b,j) = (ia|jb): the record of j holds X_j(a,b,i) = (aj|bi) = work(j,a,b,i).
    ro2hpp(1, no, nu, buffer, work);
    e = ovlap_energy(no, nu, t, work);
}

void cmpamp(int no, int nu, double* w1, double* w2) {
    const int64_t ov = int64_t(no) * nu, n = ov + ov * ov;
    ro1(1, no, nu, w1);
    ro2(1, no, nu, w1 + ov);
    ro1(2, no, nu, w2);
    ro2(2, no, nu, w2 + ov);
    double best = 0;
    for (int64_t k = 0; k < n; ++k) {
        const double d = w1[k] - w2[k];
        if (std::fabs(d) > std::fabs(best)) best = d;
    }
    CCENGY.conv = best;
}

void drcmp(int no, int nu, double* work) {
    const int64_t ov = int64_t(no) * nu;
    cmpamp(no, nu, work, work + ov + ov * ov);
}

void drccsd(int no, int nu, const double* eocc, const double* evir, int ncore, int ieom) {
    const int iw = IOFILE.iw;
    const int64_t o = no, u = nu, ov = o * u;
    const int64_t avail = std::min<int64_t>(CCINFO.nword, gotfm());
    const int64_t need =
        3 * ov + o * o + u * u + o * o * o * o + o * o * o * u + u * u * u + 4 * ov * ov + o * u * u * u;
    const char* name = method_word(CCINFO.method);
    if (PAR.maswrk) fwrite(iw, "(/,1X,'MEMORY REQUIRED FOR THE ',A,' ITERATIONS IS',I12,' WORDS.')", name, need);
    if (need > avail) {
        if (PAR.maswrk)
            fwrite(iw, "(1X,'INSUFFICIENT MEMORY FOR ',A,' STEP',/,1X,'REQUIRED:',I12,'     AVAILABLE:',I12)", name,
                   need, avail);
        abrt();
    }
    if (RUNOPT.exetyp == "CHECK") {
        CCENGY.converged = 1;
        return;
    }
    const int64_t at = valfm() + 1;
    getfm(need);
    Work w;
    w.o = o, w.u = u;
    w.t1 = FMCOM.x(at);
    w.z1 = w.t1 + ov;
    w.foo = w.z1 + ov;
    w.fov = w.foo + o * o;
    w.fvv = w.fov + ov;
    w.w6 = w.fvv + u * u;
    w.q = w.w6 + o * o * o * o;
    w.w8 = w.q + o * o * o * u;
    w.t = w.w8 + u * u * u;
    w.r = w.t + ov * ov;
    w.k = w.r + ov * ov;
    w.j = w.k + ov * ov;
    w.c = w.j + ov * ov;

    const bool later = RUNOPT.nevals > 0 && !(RUNOPT.runtyp == "VSCF");
    if ((CCINFO.irest > 0 || later) && FMOINF.nfg == 0) {
        if (RUNOPT.nevals > 0) {
            CCINFO.irest = 3;
            CCENGY.iter = 3;
        }
        if (PAR.maswrk) fwrite(iw, "(1X,'RESTARTING USING PREVIOUS AMPLITUDES READ FROM A',' DISK FILE.')");
        drrest(0, no, nu, w.t, reinterpret_cast<int32_t*>(w.r));
    }
    ccsd(no, nu, w, eocc, evir, ncore, ieom);
    retfm(need);
}

}  // namespace korvid
