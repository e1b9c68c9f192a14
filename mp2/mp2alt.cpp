// The alternative MP2 transformation: passes over blocks of AOs (the fourth index), each pass
// reading the integral stream once for all correlated occupied orbitals and adding its share of
// every (virtual, occupied) record of the DASORT work file. Memory goes as the AO block, not as
// the occupied count, which is what makes it the fallback when one occupied orbital per pass of
// the segmented transformation does not fit.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "ci/trans.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/rafile.h"
#include "core/run.h"
#include "input/contrl.h"
#include "integrals/integrals.h"
#include "mp2/mp2_internal.h"

namespace korvid {

namespace {

inline void axpy(double* y, double a, const double* x, int m) {
    for (int k = 0; k < m; ++k) y[k] += a * x[k];
}

// First index of one AO block: H(j, pair, nu - nu1) += sum_mu C(mu,j) (nu mu|pair) for the AOs nu
// of the block, with the weights of the segmented first-index kernel. ct holds the occupied
// coefficients with the orbital fastest (t x N).
void mp2o1(double* h, const double* ct, int t, int64_t l, int nu1, int nu2, const double* buf, const int32_t* ix,
           int64_t cnt) {
    const int64_t lam = int64_t(t) * l;
    for (int64_t e = 0; e < cnt; ++e) {
        int i, j, k, ll;
        unpack_label(ix, e, i, j, k, ll);
        const double x = buf[e];
        const double ee = i == j ? 2 * x : x, ff = k == ll ? 2 * x : x;
        const int64_t ij = int64_t(i) * (i - 1) / 2 + j - 1, kl = int64_t(k) * (k - 1) / 2 + ll - 1;
        if (k >= nu1 && k <= nu2) axpy(h + lam * (k - nu1) + ij * t, ee, ct + size_t(ll - 1) * t, t);
        if (ll >= nu1 && ll <= nu2) axpy(h + lam * (ll - nu1) + ij * t, ee, ct + size_t(k - 1) * t, t);
        if (i >= nu1 && i <= nu2) axpy(h + lam * (i - nu1) + kl * t, ff, ct + size_t(j - 1) * t, t);
        if (j >= nu1 && j <= nu2) axpy(h + lam * (j - nu1) + kl * t, ff, ct + size_t(i - 1) * t, t);
    }
}

// H(w, pair, nu) of one first-index orbital w as a symmetric N x N matrix.
void unpack_pairs(const double* hp, int64_t stride, int n, std::vector<double>& s) {
    int64_t pq = 0;
    for (int p = 0; p < n; ++p)
        for (int q = 0; q <= p; ++q, ++pq) s[size_t(p) * n + q] = s[size_t(q) * n + p] = hp[size_t(stride) * pq];
}

// The first index of one block over the t orbitals of cblk (N x t), then for every orbital w and
// AO of the block the second and third index into the spin cases asked for: out[c] gets
// X(a,k) = Cv' S Co (nv x no, a fastest) at ((w * m) + nu) * nv * no.
struct Case {
    const double* co;
    int no;
    const double* cv;
    int nv;
    int wfirst, wlast;  // first-index orbitals that need this case
    std::vector<double>* out;
};

void block_pass(const double* cblk, int t, int n, int nu1, int nu2, bool recompute, std::vector<Case>& cases) {
    const int64_t l = int64_t(n) * (n + 1) / 2;
    const int m = nu2 - nu1 + 1;
    std::vector<double> ct(size_t(t) * n);
    for (int w = 0; w < t; ++w)
        for (int s = 0; s < n; ++s) ct[size_t(s) * t + w] = cblk[size_t(w) * n + s];
    std::vector<double> h(size_t(t) * l * m, 0.0);
    ao_integrals([&](const double* buf, const int32_t* ix, int64_t cnt) { mp2o1(h.data(), ct.data(), t, l, nu1 + 1, nu2 + 1, buf, ix, cnt); },
                 recompute, "MP2O1");
    std::vector<double> s(size_t(n) * n), tt;
    for (Case& c : cases) c.out->assign(size_t(c.wlast - c.wfirst) * m * c.nv * c.no, 0.0);
    for (int w = 0; w < t; ++w)
        for (int nu = 0; nu < m; ++nu) {
            unpack_pairs(h.data() + size_t(w) + size_t(t) * l * nu, t, n, s);
            for (Case& c : cases) {
                if (w < c.wfirst || w >= c.wlast || c.no == 0 || c.nv == 0) continue;
                tt.resize(size_t(n) * c.no);
                dgemm('N', 'N', n, c.no, n, s.data(), n, c.co, n, tt.data(), n);
                dgemm('T', 'N', c.nv, c.no, n, c.cv, n, tt.data(), n,
                     c.out->data() + (size_t(w - c.wfirst) * m + nu) * c.nv * c.no, c.nv);
            }
        }
}

// Same-spin (or closed-shell) records: record (a, k), a over nv virtuals and k over no
// occupied orbitals, holds (ka|jb) for b = 1..a, j = 1..no (b fastest). y is the output of
// block_pass for this case (first-index orbitals = the same occupied orbitals).
void add_same_spin(int unit, int32_t* index, int recoff, const std::vector<double>& y, const double* cv, int n, int nu1,
                   int m, int no, int nv, bool first) {
    std::vector<double> ya(size_t(m) * no * no), z, old;
    const size_t vo = size_t(nv) * no;
    for (int a = 0; a < nv; ++a) {
        for (int k = 0; k < no; ++k)
            for (int j = 0; j < no; ++j)
                for (int nu = 0; nu < m; ++nu)
                    ya[size_t(j + no * k) * m + nu] = y[(size_t(j) * m + nu) * vo + a + size_t(nv) * k];
        const int nb = a + 1;
        z.resize(size_t(nb) * no * no);
        dgemm('T', 'N', nb, no * no, m, cv + nu1, n, ya.data(), m, z.data(), nb);
        const int64_t len = int64_t(nb) * no;
        for (int k = 0; k < no; ++k) {
            double* rec = z.data() + size_t(len) * k;
            const int r = recoff + a * no + k + 1;
            if (!first) {
                old.resize(size_t(len));
                raread(unit, index, old.data(), len, r, 0);
                for (int64_t e = 0; e < len; ++e) rec[e] += old[size_t(e)];
            }
            rawrit(unit, index, rec, len, r, 0);
        }
    }
}

// Opposite-spin records: record (a, i), a over the nva alpha virtuals and i over the noa alpha
// occupied orbitals, holds (ia|jb) for all beta b and j (b fastest).
void add_opposite_spin(int unit, int32_t* index, int recoff, const std::vector<double>& y, const double* cva, int n,
                       int nu1, int m, int noa, int nva, int nob, int nvb, bool first) {
    const int64_t len = int64_t(nvb) * nob;
    std::vector<double> z(size_t(len) * nva), old(static_cast<size_t>(len));
    for (int i = 0; i < noa; ++i) {
        dgemm('N', 'N', int(len), nva, m, y.data() + size_t(i) * m * len, int(len), cva + nu1, n, z.data(), int(len));
        for (int a = 0; a < nva; ++a) {
            double* rec = z.data() + size_t(len) * a;
            const int r = recoff + a * noa + i + 1;
            if (!first) {
                raread(unit, index, old.data(), len, r, 0);
                for (int64_t e = 0; e < len; ++e) rec[e] += old[size_t(e)];
            }
            rawrit(unit, index, rec, len, r, 0);
        }
    }
}

// Pair matrix (no x no) and the orbital contributions (its row sums); halve: the off-diagonal
// places each hold a whole pair energy, which the two orbitals share.
void print_pairs(std::vector<double>& pair, int no, bool pr, bool halve) {
    std::vector<double> orb(size_t(no), 0.0);
    double sum = 0;
    for (int i = 0; i < no; ++i)
        for (int j = 0; j < no; ++j)
            if (halve && i != j) pair[size_t(j) * no + i] *= 0.5;
    for (int i = 0; i < no; ++i) {
        for (int j = 0; j < no; ++j) orb[size_t(i)] += pair[size_t(j) * no + i];
        sum += orb[size_t(i)];
    }
    const int iw = IOFILE.iw;
    if (pr) fwrite(iw, "(/1X,' SUM OF ORBITAL CONTRIBUTIONS TO E(2) = ',F16.9)", sum);
    fwrite(iw, "(/1X,'   ORBITAL-PAIR CONTRIBUTIONS TO E(2)'/3X,34('-'))");
    prsq(pair.data(), no, no, no);
    fwrite(iw, "(/1X,'        ORBITAL CONTRIBUTIONS TO E(2)'/8X,29('-'))");
    prsq(orb.data(), 1, no, no);
}

double elapsed(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

double mp2o(const AltRhf& in) {
    const int n = in.n, o = in.o, v = in.v, nc = in.nc, na = in.na;
    const int unit = MP2DAF.unit;
    const int iw = IOFILE.iw;
    const int nrec = v * o;
    std::vector<int32_t> index(size_t(std::max(nrec, 1)), -1);
    raopen(unit, index.data(), 0, nrec, std::max<int64_t>(int64_t(v) * o, 1), OUTPUT.nprint);
    std::vector<double> y;
    std::vector<Case> cases{{in.co, o, in.cv, v, 0, o, &y}};
    const int passes = (n + in.per - 1) / in.per;
    for (int pass = 0; pass < passes; ++pass) {
        const auto t0 = std::chrono::steady_clock::now();
        const int nu1 = pass * in.per, nu2 = std::min(n, nu1 + in.per) - 1;
        block_pass(in.co, o, n, nu1, nu2, in.recompute, cases);
        add_same_spin(unit, index.data(), 0, y, in.cv, n, nu1, nu2 - nu1 + 1, o, v, pass == 0);
        if (in.print) fwrite(iw, "(1X,'PASS #',I4,' TOOK',F12.2,' SECONDS.')", pass + 1, elapsed(t0));
    }
    if (in.print) fwrite(iw, "(1X,'DONE WITH TRANSFORMATION (PQ|RS) TO (IA|JB)')");
    std::vector<double> rec;
    // Skeleton integrals of a symmetric run are right only where symmetry allows the integral.
    if (in.usesym)
        for (int a = 0; a < v; ++a)
            for (int k = 0; k < o; ++k) {
                const int64_t len = int64_t(a + 1) * o;
                const int r = a * o + k + 1;
                rec.resize(size_t(len));
                raread(unit, index.data(), rec.data(), len, r, 0);
                for (int j = 0; j < o; ++j)
                    for (int b = 0; b <= a; ++b)
                        if (!sym2ei(in.irrep[size_t(nc + k)], in.irrep[size_t(na + a)], in.irrep[size_t(nc + j)],
                                    in.irrep[size_t(na + b)]))
                            rec[size_t(j) * (a + 1) + b] = 0.0;
                rawrit(unit, index.data(), rec.data(), len, r, 0);
            }
    // Energy: record (a,l) element (b,j) = (la|jb).
    const double* eo = in.eps + nc;
    const double* ev = in.eps + na;
    std::vector<double> pair(size_t(o) * o, 0.0);
    double e2 = 0;
    // Over localized orbitals: for each (a,b) K(i,j) = (ia|jb) and T(i,j) = K/(ea+eb-ei-ej)
    // turned to U^T K U and U^T T U; pair {I,J} gets T'(I,J)[2K'(I,J) - K'(J,I)] and its mirror.
    const bool local = in.lmo != nullptr;
    std::vector<double> kk(local ? size_t(o) * o : 0), tt(kk.size()), wk(kk.size()), kl(kk.size()), tl(kk.size());
    auto rotate = [&](const std::vector<double>& m, std::vector<double>& out) {
        dgemm('T', 'N', o, o, o, in.lmo, o, m.data(), o, wk.data(), o);
        dgemm('N', 'N', o, o, o, wk.data(), o, in.lmo, o, out.data(), o);
    };
    for (int a = 0; a < v; ++a) {
        const int64_t len = int64_t(a + 1) * o;
        rec.resize(size_t(len) * o);
        for (int k = 0; k < o; ++k) raread(unit, index.data(), rec.data() + size_t(len) * k, len, a * o + k + 1, 0);
        auto at = [&](int l, int b, int j) { return rec[size_t(len) * l + size_t(j) * (a + 1) + b]; };
        for (int b = 0; b <= a; ++b) {
            for (int j = 0; j < o; ++j)
                for (int l = 0; l < (a == b ? j + 1 : o); ++l) {
                    const double w = (a == b && j == l) ? 1.0 : 2.0;
                    const double x = at(l, b, j);
                    const double t = x / (ev[a] + ev[b] - eo[j] - eo[l]);
                    const double term = w * t * (2 * x - at(j, b, l));
                    e2 -= term;
                    if (in.debug && !local) pair[size_t(std::min(j, l)) * o + std::max(j, l)] -= term;
                }
            if (!local) continue;
            for (int j = 0; j < o; ++j)
                for (int l = 0; l < o; ++l) {
                    const double x = at(l, b, j);  // (la|jb) = K(l,j)
                    kk[size_t(l) + size_t(o) * j] = x;
                    tt[size_t(l) + size_t(o) * j] = x / (ev[a] + ev[b] - eo[j] - eo[l]);
                }
            rotate(kk, kl);
            rotate(tt, tl);
            const double wab = a == b ? 1.0 : 2.0;
            auto p = [&](int i, int j) {
                return tl[size_t(i) + size_t(o) * j] * (2 * kl[size_t(i) + size_t(o) * j] - kl[size_t(j) + size_t(o) * i]);
            };
            for (int j = 0; j < o; ++j)
                for (int i = 0; i <= j; ++i) pair[size_t(i) * o + j] -= wab * (i == j ? p(i, i) : p(i, j) + p(j, i));
        }
    }
    raclos(unit, "DELETE");
    if (in.debug || in.lmo) {
        for (int i = 0; i < o; ++i)
            for (int j = 0; j < i; ++j) pair[size_t(i) * o + j] = pair[size_t(j) * o + i];
        if (in.print) fwrite(iw, "(/33X,'E(2) = ',F16.9)", e2);
        print_pairs(pair, o, in.print, true);
    }
    return e2;
}

void ump2o(const AltUhf& in, double e[3]) {
    const int n = in.n;
    const AltSpin& A = in.s[0];
    const AltSpin& B = in.s[1];
    const int unit = MP2DAF.unit;
    const int iw = IOFILE.iw;
    // Groups: alpha same-spin, beta same-spin, alpha-beta.
    const int ga = A.v * A.o, gb = B.v * B.o, gab = A.v * A.o;
    const int nrec = ga + gb + gab;
    std::vector<int32_t> index(size_t(std::max(nrec, 1)), -1);
    raopen(unit, index.data(), 0, std::max(nrec, 1), std::max<int64_t>(std::max(int64_t(A.v) * A.o, int64_t(B.v) * B.o), 1),
           OUTPUT.nprint);
    std::vector<double> cblk(size_t(n) * std::max(A.o + B.o, 1));
    std::copy_n(A.co, size_t(n) * A.o, cblk.data());
    std::copy_n(B.co, size_t(n) * B.o, cblk.data() + size_t(n) * A.o);
    std::vector<double> yaa, ybb, yab;
    std::vector<Case> cases{{A.co, A.o, A.cv, A.v, 0, A.o, &yaa},
                            {B.co, B.o, B.cv, B.v, A.o, A.o + B.o, &ybb},
                            {B.co, B.o, B.cv, B.v, 0, A.o, &yab}};
    const int passes = (n + in.per - 1) / in.per;
    for (int pass = 0; pass < passes; ++pass) {
        const auto t0 = std::chrono::steady_clock::now();
        const int nu1 = pass * in.per, nu2 = std::min(n, nu1 + in.per) - 1;
        const int m = nu2 - nu1 + 1;
        block_pass(cblk.data(), A.o + B.o, n, nu1, nu2, in.recompute, cases);
        if (A.o > 0 && A.v > 0) add_same_spin(unit, index.data(), 0, yaa, A.cv, n, nu1, m, A.o, A.v, pass == 0);
        if (B.o > 0 && B.v > 0) add_same_spin(unit, index.data(), ga, ybb, B.cv, n, nu1, m, B.o, B.v, pass == 0);
        if (A.o > 0 && A.v > 0 && B.o > 0 && B.v > 0)
            add_opposite_spin(unit, index.data(), ga + gb, yab, A.cv, n, nu1, m, A.o, A.v, B.o, B.v, pass == 0);
        if (in.print) fwrite(iw, "(1X,'PASS #',I4,' TOOK',F12.2,' SECONDS.')", pass + 1, elapsed(t0));
    }
    if (in.print) fwrite(iw, "(1X,'DONE WITH TRANSFORMATION (PQ|RS) TO (IA|JB)')");
    const double cut = in.cutoff;
    std::vector<double> rec;
    // umpoe1: same-spin energies.
    for (int sp = 0; sp < 2; ++sp) {
        const AltSpin& S = in.s[sp];
        const int off = sp == 0 ? 0 : ga;
        std::vector<double> pair(size_t(std::max(S.o, 1)) * std::max(S.o, 1), 0.0);
        double es = 0;
        if (S.o > 0 && S.v > 0)
            for (int a = 0; a < S.v; ++a) {
                const int64_t len = int64_t(a + 1) * S.o;
                rec.resize(size_t(len) * S.o);
                for (int k = 0; k < S.o; ++k)
                    raread(unit, index.data(), rec.data() + size_t(len) * k, len, off + a * S.o + k + 1, 0);
                auto allowed = [&](int i, int aa, int j, int bb) {
                    return !in.usesym || sym2ei(S.irrep[size_t(S.nc + i)], S.irrep[size_t(S.nocc + aa)],
                                                S.irrep[size_t(S.nc + j)], S.irrep[size_t(S.nocc + bb)]);
                };
                // (ia|jb) = record (a,i) element (b,j).
                auto at = [&](int i, int b, int j) { return rec[size_t(len) * i + size_t(j) * (a + 1) + b]; };
                for (int b = 0; b < a; ++b)
                    for (int i = 0; i < S.o; ++i)
                        for (int j = 0; j < S.o; ++j) {
                            const double x = (allowed(i, a, j, b) ? at(i, b, j) : 0.0) -
                                             (allowed(j, a, i, b) ? at(j, b, i) : 0.0);
                            if (std::fabs(x) < cut) continue;
                            const double d = S.e[size_t(S.nocc + a)] + S.e[size_t(S.nocc + b)] - S.e[size_t(S.nc + i)] -
                                             S.e[size_t(S.nc + j)];
                            const double term = 0.5 * x * x / d;
                            es -= term;
                            if (in.debug) {
                                pair[size_t(j) * S.o + i] -= 0.5 * term;
                                pair[size_t(i) * S.o + j] -= 0.5 * term;
                            }
                        }
            }
        e[sp] = es;
        if (in.print) {
            fwrite(iw, sp == 0 ? "(/1X,'SPIN CASE 1: A A A A             E(2) = ',F16.9)"
                               : "(/1X,'SPIN CASE 2: B B B B             E(2) = ',F16.9)",
                   es);
            if (in.debug && S.o > 0) print_pairs(pair, S.o, true, false);
        }
    }
    // umpoe2: opposite-spin energy, record (a,i) element (b,j) = (ia|jb).
    double eab = 0;
    std::vector<double> pab(size_t(std::max(A.o, 1)) * std::max(B.o, 1), 0.0);
    if (A.o > 0 && A.v > 0 && B.o > 0 && B.v > 0) {
        const int64_t len = int64_t(B.v) * B.o;
        rec.resize(size_t(len));
        for (int a = 0; a < A.v; ++a)
            for (int i = 0; i < A.o; ++i) {
                raread(unit, index.data(), rec.data(), len, ga + gb + a * A.o + i + 1, 0);
                for (int j = 0; j < B.o; ++j)
                    for (int b = 0; b < B.v; ++b) {
                        if (in.usesym && !sym2ei(A.irrep[size_t(A.nc + i)], A.irrep[size_t(A.nocc + a)],
                                                 B.irrep[size_t(B.nc + j)], B.irrep[size_t(B.nocc + b)]))
                            continue;
                        const double x = rec[size_t(j) * B.v + b];
                        if (std::fabs(x) < cut) continue;
                        const double d = A.e[size_t(A.nocc + a)] + B.e[size_t(B.nocc + b)] - A.e[size_t(A.nc + i)] -
                                         B.e[size_t(B.nc + j)];
                        eab -= x * x / d;
                        if (in.debug) pab[size_t(j) * A.o + i] -= x * x / d;
                    }
            }
    }
    raclos(unit, "DELETE");
    e[2] = eab;
    if (in.print) {
        fwrite(iw, "(/1X,' SPIN CASE 3+4+5+6:              E(2) = ',F16.9)", eab);
        if (in.debug && A.o > 0 && B.o > 0) {
            // Each alpha-beta pair energy is shared by its alpha and its beta orbital.
            const int q = std::max(A.o, B.o);
            std::vector<double> orb(size_t(q), 0.0);
            double sum = 0;
            for (int i = 0; i < A.o; ++i)
                for (int j = 0; j < B.o; ++j) {
                    orb[size_t(i)] += 0.5 * pab[size_t(j) * A.o + i];
                    orb[size_t(j)] += 0.5 * pab[size_t(j) * A.o + i];
                }
            for (double x : orb) sum += x;
            fwrite(iw, "(/1X,' SUM OF ORBITAL CONTRIBUTIONS TO E(2) = ',F16.9)", sum);
            fwrite(iw, "(/1X,'   ORBITAL-PAIR CONTRIBUTIONS TO E(2)'/3X,34('-'))");
            prsq(pab.data(), B.o, A.o, A.o);
            fwrite(iw, "(/1X,'        ORBITAL CONTRIBUTIONS TO E(2)'/8X,29('-'))");
            prsq(orb.data(), 1, q, q);
        }
    }
}

}  // namespace korvid
