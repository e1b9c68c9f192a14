// The second-order TDHF equations for pairs of field directions and the first hyperpolarisability
// beta they give (static, SHG, EOPE, OR), and the non-iterative beta of the same four processes
// from first-order responses alone.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/off_forms.h"
#include "core/pool.h"
#include "core/records/pcm.h"
#include "core/records/tdhf.h"
#include "core/run.h"
#include "input/contrl.h"
#include "response/tdhf.h"
#include "response/tdhf_internal.h"
#include "solvation/solvation.h"

namespace korvid {

namespace {

const char* const kXyz = "XYZ";
std::string letter(int i) { return std::string(1, kXyz[i]); }

void gemm(char ta, char tb, int m, int n, int k, double alpha, const double* a, int lda, const double* b, int ldb,
          double beta, double* c, int ldc) {
    if (m <= 0 || n <= 0) return;
    if (k <= 0) {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) c[int64_t(j) * ldc + i] *= beta;
        return;
    }
    dgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc);
}

// The products of the second-order response that do not change in the iterations (n x n):
// rows of occupied r: 1/2 sum over virtual q of Uj(r,q) Uk(q,s) + Uk(r,q) Uj(q,s); the
// virtual-virtual block: the same over occupied q; zero elsewhere.
void fixed_products(const double* uj, const double* uk, double* p, int n, int o) {
    const int v = n - o;
    std::fill(p, p + int64_t(n) * n, 0.0);
    if (o > 0 && v > 0) {
        // Rows 1..o: Uj(o, v) Uk(v, :) + Uk(o, v) Uj(v, :).
        gemm('N', 'N', o, n, v, 0.5, uj + int64_t(o) * n, n, uk + o, n, 0.0, p, n);
        gemm('N', 'N', o, n, v, 0.5, uk + int64_t(o) * n, n, uj + o, n, 1.0, p, n);
        // Virtual block: Uj(v, o) Uk(o, v) + Uk(v, o) Uj(o, v).
        double* pv = p + int64_t(o) * n + o;
        gemm('N', 'N', v, v, o, 0.5, uj + o, n, uk + int64_t(o) * n, n, 0.0, pv, n);
        gemm('N', 'N', v, v, o, 0.5, uk + o, n, uj + int64_t(o) * n, n, 1.0, pv, n);
    }
}

// bdenin from the fixed products: DUU = C_o [2 P(o,o)] C_o' - C_v [2 P(v,v)] C_v'.
void bdenin(double* duu, const double* p, const double* c, double* s1, int n, int o) {
    const int v = n - o;
    std::fill(duu, duu + int64_t(n) * n, 0.0);
    if (o == 0 || v == 0) return;
    gemm('N', 'N', n, o, o, 2.0, c, n, p, n, 0.0, s1, n);
    gemm('N', 'T', n, n, o, 1.0, s1, n, c, n, 0.0, duu, n);
    gemm('N', 'N', n, v, v, 2.0, c + int64_t(o) * n, n, p + int64_t(o) * n + o, n, 0.0, s1, n);
    gemm('N', 'T', n, n, v, -1.0, s1, n, c + int64_t(o) * n, n, 1.0, duu, n);
}

// bdenup: D2 = 2 [C U2(:,o) C_o' - C_o U2(o,:) C' + DUU].
void bdenup(const double* duu, const double* u2, const double* c, double* d2, double* s1, double* s2, int n, int o) {
    densf(u2, c, d2, s1, s2, n, o);
    const int64_t nn = int64_t(n) * n;
    for (int64_t q = 0; q < nn; ++q) d2[q] += 2.0 * duu[q];
}

struct Largest {
    double delta = 0.0, value = 0.0;
    int drow = 1, dcol = 1, vrow = 1, vcol = 1;
};

// bmakeuf: U2 from the fixed products, T + F2' and the orbital energies at the pass's frequency.
void bmakeuf(const double* p, double* u2, const double* t, double* u2prev, const double* f2p, const double* e,
             bool& converged, int n, int o, int m, double w, int iter, int counter, Largest& big,
             std::vector<std::string>& debug) {
    const int64_t nn = int64_t(n) * n;
    std::copy(p, p + nn, u2);
    const double shift = m <= 1 ? 2.0 * w : m == 2 ? w : 0.0;
    for (int a = o; a < n; ++a)
        for (int i = 0; i < o; ++i) {
            const int64_t ai = int64_t(i) * n + a, ia = int64_t(a) * n + i;
            u2[ai] = (t[ai] + f2p[ai]) / (e[i] - e[a] - shift);
            u2[ia] = (t[ia] + f2p[ia]) / (e[a] - e[i] - shift);
        }
    big = Largest{};
    double vmax = -1.0;
    for (int r = 0; r < n; ++r)
        for (int s = 0; s < n; ++s) {
            const int64_t q = int64_t(s) * n + r;
            const double d = std::fabs(u2[q] - u2prev[q]);
            if (d > big.delta) big.delta = d, big.drow = r + 1, big.dcol = s + 1;
            if (std::fabs(u2[q]) > vmax) vmax = std::fabs(u2[q]), big.value = u2[q], big.vrow = r + 1, big.vcol = s + 1;
        }
    // The line of the iteration is printed with its pair's results.
    if (TDOPT.tddeb != 0 && PAR.maswrk)
        for (std::string& r :
             fformat_records("(2I4,I5,I4,1P,E15.3,I8,I4,1P,E15.3)",
                             {iter, counter, big.vrow, big.vcol, big.value, big.drow, big.dcol, big.delta}))
            debug.push_back(std::move(r));
    if (big.delta < TDHFP.btol) converged = true;
    std::copy(u2, u2 + nn, u2prev);
}

// The same-space blocks (occupied-occupied and virtual-virtual) of x, zero elsewhere.
void same_space(const double* x, double* y, int n, int o) {
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r) y[int64_t(c) * n + r] = (r < o) == (c < o) ? x[int64_t(c) * n + r] : 0.0;
}

// fhpept: the form of the second-order orbital-energy matrix that the iterative gamma reads, from
// the first-order Fock-like matrices s (direction j) and p2 (k) and responses p3 (j) and p4 (k):
// on the same-space blocks E = P2 P3 + S P4 - P3 R - P4 Q with Q and R the same-space blocks of S
// and P2; zero elsewhere.
void fhpept(double* e2, const double* s, const double* p2, const double* p3, const double* p4, int n, int o) {
    const int64_t nn = int64_t(n) * n;
    std::vector<double> q(static_cast<size_t>(nn)), r(static_cast<size_t>(nn)), t(static_cast<size_t>(nn));
    same_space(s, q.data(), n, o);
    same_space(p2, r.data(), n, o);
    gemm('N', 'N', n, n, n, 1.0, p2, n, p3, n, 0.0, t.data(), n);
    gemm('N', 'N', n, n, n, 1.0, s, n, p4, n, 1.0, t.data(), n);
    gemm('N', 'N', n, n, n, -1.0, p3, n, r.data(), n, 1.0, t.data(), n);
    gemm('N', 'N', n, n, n, -1.0, p4, n, q.data(), n, 1.0, t.data(), n);
    same_space(t.data(), e2, n, o);
}

// fhpeps: E(i,j) += F2'(i,j) + U2(i,j) (Omega + e_i - e_j) on the same-space blocks.
void fhpeps(const double* e, double* e2, const double* u2, const double* f2p, double omega, int n, int o) {
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            if ((i < o) != (j < o)) continue;
            const int64_t q = int64_t(j) * n + i;
            e2[q] += f2p[q] + u2[q] * (omega + e[i] - e[j]);
        }
}

// epsab: the occupied block of the second-order orbital-energy matrix and W2.
void epsab(double* e2, const double* e, const double* f2p, const double* fj, const double* fk, const double* uj,
           const double* uk, const double* u2, double* w2, int n, int o, int m, double w) {
    const int64_t nn = int64_t(n) * n;
    const int v = n - o;
    const double omega = m <= 1 ? 2.0 * w : m == 2 ? w : 0.0;
    if (TDHFP.inig == 2) {
        fhpept(e2, fj, fk, uj, uk, n, o);
        fhpeps(e, e2, u2, f2p, omega, n, o);
        // The iterative gamma reads W2 transposed.
        for (int s = 0; s < n; ++s)
            for (int r = 0; r < n; ++r) {
                double x = -u2[int64_t(s) * n + r];
                for (int q = 0; q < n; ++q)
                    x += uj[int64_t(q) * n + r] * uk[int64_t(s) * n + q] + uk[int64_t(q) * n + r] * uj[int64_t(s) * n + q];
                w2[int64_t(r) * n + s] = x;
            }
        return;
    }
    std::fill(e2, e2 + nn, 0.0);
    // E2(i,l) = F2'(i,l) + sum_a [Uk(a,l) Fj(i,a) + Uj(a,l) Fk(i,a)] + (Omega + e_i - e_l) U2(i,l).
    if (o > 0) {
        gemm('N', 'N', o, o, v, 1.0, fj + int64_t(o) * n, n, uk + o, n, 0.0, e2, n);
        gemm('N', 'N', o, o, v, 1.0, fk + int64_t(o) * n, n, uj + o, n, 1.0, e2, n);
        for (int l = 0; l < o; ++l)
            for (int i = 0; i < o; ++i) {
                const int64_t q = int64_t(l) * n + i;
                e2[q] += f2p[q] + (omega + e[i] - e[l]) * u2[q];
            }
    }
    // W2 = Uj Uk + Uk Uj - U2.
    gemm('N', 'N', n, n, n, 1.0, uj, n, uk, n, 0.0, w2, n);
    gemm('N', 'N', n, n, n, 1.0, uk, n, uj, n, 1.0, w2, n);
    for (int64_t q = 0; q < nn; ++q) w2[q] -= u2[q];
}

// The state of one direction pair while the pairs iterate side by side.
struct Pair {
    int m = 0, p = 0;  // pass and pair number (from 0)
    int j = 0, k = 0;
    const double *uj = nullptr, *fj = nullptr, *uk = nullptr, *fk = nullptr;
    double *t = nullptr, *p2 = nullptr, *duu = nullptr, *u2 = nullptr, *u2prev = nullptr, *f2 = nullptr, *f2p = nullptr,
           *d2 = nullptr;
    bool converged = false, done = false;
    int iter = 0;
    Largest big;
    Extrapolation x;
    std::vector<std::string> debug;  // the TDDEB lines of its iterations
};

const char* const kLabels[4] = {"STATIC", "   SHG", "  EOPE", "    OR"};

}  // namespace

namespace {

void heading(int m, double w) {
    const int iw = IOFILE.iw;
    fwrite(iw, "(' ',70('+'))");
    if (m == 0) fwrite(iw, "(' BETA (STATIC): B(0;0,0)')");
    if (m == 1) fwrite(iw, "(' BETA (SECOND HARMONIC',' GENERATION): B(-2W;W,W)',' FOR W = ',F10.5,' A.U.')", w);
    if (m == 2) fwrite(iw, "(' BETA (ELECTROOPTIC POCKELS',' EFFECT): B(-W;W,0)',' FOR W = ',F10.5,' A.U.')", w);
    if (m == 3) fwrite(iw, "(' BETA (OPTICAL RECTIFICATION):',' B(0;W,-W) FOR W= ',F10.5,' A.U.')", w);
    fwrite(iw, "(' ',70('+'))");
}

// The first-order inputs of a pass: static (0) and at w (1) as it needs them; OR takes the
// response at -w as minus the transpose of U(w) and the transpose of F'(w).
struct Inputs {
    double *us[3] = {}, *fs[3] = {}, *uw[3] = {}, *fw[3] = {}, *um[3] = {}, *fm[3] = {};
    void read(int m, TdPool& pool, int n) {
        const int64_t nn = int64_t(n) * n;
        for (int i = 0; i < 3; ++i) {
            if (m == 0 || m == 2) {
                us[i] = pool.take(nn), fs[i] = pool.take(nn);
                tdread(us[i], nn, rec_u(0, i + 1));
                tdread(fs[i], nn, rec_f(0, i + 1));
            }
            if (m >= 1) {
                uw[i] = pool.take(nn), fw[i] = pool.take(nn);
                tdread(uw[i], nn, rec_u(1, i + 1));
                tdread(fw[i], nn, rec_f(1, i + 1));
            }
            if (m == 3) {
                um[i] = pool.take(nn), fm[i] = pool.take(nn);
                trspou(um[i], uw[i], n, 2, -1.0);
                trspou(fm[i], fw[i], n, 2, 1.0);
            }
        }
    }
    void pair(Pair& q, int m) const {
        const int j = q.j - 1, k = q.k - 1;
        switch (m) {
            case 0:
                q.uj = us[j], q.fj = fs[j], q.uk = us[k], q.fk = fs[k];
                break;
            case 1:
                q.uj = uw[j], q.fj = fw[j], q.uk = uw[k], q.fk = fw[k];
                break;
            case 2:
                q.uj = us[j], q.fj = fs[j], q.uk = uw[k], q.fk = fw[k];
                break;
            default:
                q.uj = uw[j], q.fj = fw[j], q.uk = um[k], q.fk = fm[k];
                break;
        }
    }
};

// The surface charges of each pair's second-order density act back on it: F2 += their operator.
void add_continuum(std::vector<Pair>& pairs, const std::vector<int>& which, int count, int64_t nn) {
    std::vector<double> op(static_cast<size_t>(nn));
    for (int b = 0; b < count; ++b) {
        Pair& q = pairs[size_t(which[size_t(b)])];
        pcm_tdhf_second_order(q.d2, q.j, q.k, q.m, op.data());
        if (PCMOPT.idp == 1) pcm_tdhf_dispersion(q.d2, op.data());
        for (int64_t x = 0; x < nn; ++x) q.f2[x] += op[size_t(x)];
    }
}

// The second-order passes of the list at the current frequency. Their direction pairs iterate
// side by side, each with its own count and test, as many at once as the memory pool holds, so
// that one integral pass serves every pair still iterating; each pass then prints its tensor, in
// the order of the list, each pair's per-iteration lines (TDDEB) before its tensor components.
void second_order(const std::vector<int>& passes, const TdOrbitals& orb) {
    for (int m : passes)
        if (m < 0 || m > 3) abrt();
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const int n = orb.n, o = orb.o;
    const int64_t nn = int64_t(n) * n, l2 = int64_t(n) * (n + 1) / 2;
    const int npass = int(passes.size());
    const bool pcm = PCMPAR.ipcm == 1;
    auto frequency = [](int m) { return m == 0 ? 0.0 : TDHFP.freq; };
    // The first-order inputs of each pass (at most twelve matrices), three dipole matrices and the
    // scratch; then, for as many pairs as the pool holds, T, the fixed products, DUU, U2, its
    // previous iterate, F2, F2' and D2.
    TdPool pool(int64_t(npass) * 12 * nn + 6 * nn + l2);
    // A pass run alone shows its heading before its iterations (and the per-iteration lines).
    const bool early = npass == 1;
    if (!(RUNOPT.exetyp == "CHECK")) {
        if (master && early) heading(passes[0], frequency(passes[0]));
        std::vector<Inputs> in(static_cast<size_t>(npass));
        for (int a = 0; a < npass; ++a) in[size_t(a)].read(passes[size_t(a)], pool, n);
        double* scratch = pool.take(nn);
        double* s1 = pool.take(nn);
        double* s2 = pool.take(nn);
        double* packed = pool.take(l2);
        double* mu[3];
        for (int i = 0; i < 3; ++i) {
            mu[i] = pool.take(nn);
            tddipole(mu[i], packed, n, i + 1);
        }

        // Every pair of every pass.
        std::vector<Pair> pairs;
        for (int a = 0; a < npass; ++a) {
            const int m = passes[size_t(a)];
            for (int p = 0; p < kPairs2[m]; ++p) {
                Pair q;
                q.m = m, q.p = p;
                if (m <= 1) {
                    static constexpr int jj[6] = {1, 1, 1, 2, 2, 3}, kk[6] = {1, 2, 3, 2, 3, 3};
                    q.j = jj[p], q.k = kk[p];
                } else {
                    q.j = p / 3 + 1, q.k = p % 3 + 1;
                }
                in[size_t(a)].pair(q, m);
                pairs.push_back(q);
            }
        }
        const int nall = int(pairs.size());
        const int width = int(std::clamp<int64_t>(gotfm() / (8 * nn), 1, nall));

        static constexpr int kStatic[9] = {1, 2, 3, 2, 4, 5, 3, 5, 6};
        for (int first = 0; first < nall; first += width) {
            const int last = std::min(nall, first + width);
            TdPool group(int64_t(last - first) * 8 * nn);
            TdResponse rb(n, nall);
            std::vector<const double*> dp;
            std::vector<double*> gp;
            std::vector<int> which;
            for (int u = first; u < last; ++u) {
                Pair& q = pairs[size_t(u)];
                q.t = group.take(nn), q.p2 = group.take(nn), q.duu = group.take(nn), q.u2 = group.take(nn);
                q.u2prev = group.take(nn), q.f2 = group.take(nn), q.f2p = group.take(nn), q.d2 = group.take(nn);
                TDTEMP.iter = 0;
                std::fill(q.u2prev, q.u2prev + nn, 0.0);
                std::fill(q.u2, q.u2 + nn, 0.0);
                std::fill(q.f2, q.f2 + nn, 0.0);
                tf(q.uj, q.fj, q.uk, q.fk, q.t, n);
                fixed_products(q.uj, q.uk, q.p2, n, o);
                bdenin(q.duu, q.p2, orb.c, s1, n, o);
                if (TDOPT.retdhf != 0 && TDOPT.ifreq >= 1) {
                    int rec = rec_u2(q.m, q.p + 1);
                    if (TDOPT.ifreq == 1) rec = q.m == 1 ? rec_u2(0, q.p + 1) : rec_u2(0, kStatic[q.p]);
                    // A start that no earlier pass stored (no static second order was solved)
                    // is the zero start.
                    if (IOFILE.ioda[size_t(rec)] >= 0) tdread(q.u2, nn, rec);
                }
                bdenup(q.duu, q.u2, orb.c, q.d2, s1, s2, n, o);
                dp.push_back(q.d2), gp.push_back(q.f2), which.push_back(u);
            }
            rb.build(dp.data(), gp.data(), which.data(), int(which.size()));
            if (pcm) add_continuum(pairs, which, int(which.size()), nn);

            for (;;) {
                int nbuild = 0;
                for (int u = first; u < last; ++u) {
                    Pair& q = pairs[size_t(u)];
                    if (q.done) continue;
                    ++q.iter;
                    if (q.iter >= TDHFP.maxitu) q.converged = true;
                    transff(q.f2, q.f2p, orb.c, scratch, n);
                    bmakeuf(q.p2, q.u2, q.t, q.u2prev, q.f2p, orb.e, q.converged, n, o, q.m, frequency(q.m), q.iter,
                            q.x.counter, q.big, q.debug);
                    bdenup(q.duu, q.u2, orb.c, q.d2, s1, s2, n, o);
                    if (q.converged) {
                        q.done = true;
                        continue;
                    }
                    dp[size_t(nbuild)] = q.d2, gp[size_t(nbuild)] = q.f2, which[size_t(nbuild)] = u;
                    ++nbuild;
                }
                if (nbuild == 0) break;
                rb.build(dp.data(), gp.data(), which.data(), nbuild);
                if (pcm) add_continuum(pairs, which, nbuild, nn);
                for (int b = 0; b < nbuild; ++b) {
                    Pair& q = pairs[size_t(which[size_t(b)])];
                    TDTEMP.iter = q.x.counter;
                    if (TDOPT.extrah != 0) extpns(q.f2, q.x, nn, q.iter);
                    ++q.x.counter;
                    TDTEMP.iter = q.x.counter;
                }
            }

            for (int u = first; u < last; ++u) {
                Pair& q = pairs[size_t(u)];
                // E2 and W2 into the scratch of the finished iterations.
                double* e2 = s1;
                double* w2 = s2;
                epsab(e2, orb.e, q.f2p, q.fj, q.fk, q.uj, q.uk, q.u2, w2, n, o, q.m, frequency(q.m));
                tdwrit(q.u2, nn, rec_u2(q.m, q.p + 1));
                tdwrit(q.f2p, nn, rec_f2(q.m, q.p + 1));
                tdwrit(e2, nn, rec_e2(q.m, q.p + 1));
                tdwrit(w2, nn, rec_w2(q.m, q.p + 1));
                TDRES.beta_iter[q.m][q.p] = q.iter;
                for (int i = 0; i < 3; ++i) TDRES.beta[q.m][i][q.p] = aval(mu[i], q.d2, n);
            }
        }

        int u = 0;
        for (int a = 0; a < npass; ++a) {
            const int m = passes[size_t(a)];
            const double(&beta)[3][9] = TDRES.beta[m];
            if (master && !early) heading(m, frequency(m));
            for (int p = 0; p < kPairs2[m]; ++p, ++u) {
                const Pair& q = pairs[size_t(u)];
                if (!(q.big.delta < TDHFP.btol)) ++TDRES.notconv;
                if (!master) continue;
                for (const std::string& line : q.debug) fwrite(iw, "(A)", line);
                for (int i = 0; i < 3; ++i) {
                    if (i == 0)
                        fwrite(iw,
                               "('   BETA ',A1,A1,A1,' = ',F13.4,'        UAB CONV. TO',1P,E9.2,' IN ',I3,' ITER.')",
                               letter(i), letter(q.j - 1), letter(q.k - 1), beta[i][p], q.big.delta, q.iter);
                    else
                        fwrite(iw, "('   BETA ',A1,A1,A1,' = ',F13.4)", letter(i), letter(q.j - 1), letter(q.k - 1),
                               beta[i][p]);
                }
                if (!(q.big.delta < TDHFP.btol))
                    fwrite(iw,
                           "('   *** BETA ',A1,A1,A1,' IS NOT CONVERGED: THE LAST CHANGE',1P,E9.2,"
                           "' IS NOT BELOW BTOL=',E9.2,' ***')",
                           letter(0), letter(q.j - 1), letter(q.k - 1), q.big.delta, TDHFP.btol);
            }
            // beta_a = sum_b [beta(a;b,b) + beta(b;a,b) + beta(b;b,a)]; an unordered pair stands
            // for both of its orders.
            double bvec[3] = {0.0, 0.0, 0.0};
            auto pr = [m](int x, int y) { return m <= 1 ? pair6(x + 1, y + 1) - 1 : 3 * x + y; };
            for (int x = 0; x < 3; ++x)
                for (int y = 0; y < 3; ++y) bvec[x] += beta[x][pr(y, y)] + beta[y][pr(x, y)] + beta[y][pr(y, x)];
            const double bv = std::sqrt(bvec[0] * bvec[0] + bvec[1] * bvec[1] + bvec[2] * bvec[2]);
            if (master) {
                const std::string lab = kLabels[m];
                fwrite(iw, "(/,/,' ',A6,' BETAX VALUE = ',F14.4)", lab, bvec[0]);
                fwrite(iw, "(' ',A6,' BETAY VALUE = ',F14.4)", lab, bvec[1]);
                fwrite(iw, "(' ',A6,' BETAZ VALUE = ',F14.4,/)", lab, bvec[2]);
                fwrite(iw, "(' ',A6,' BETA-V VALUE = ',F14.4,/,/)", lab, bv);
                fwrite(iw, "(1X,'....DONE WITH ',A6,' HYPERPOLARIZABILITY....')", lab);
            }
            timit(1);
        }
        return;
    }
    for (int m : passes) {
        if (master) fwrite(iw, "(1X,'....DONE WITH ',A6,' HYPERPOLARIZABILITY....')", std::string(kLabels[m]));
        timit(1);
    }
}

}  // namespace

void caluab(const std::vector<int>& passes, const TdOrbitals& orb) { second_order(passes, orb); }

// ------------------------------------------------------------------ non-iterative beta
namespace {

struct FirstOrder {
    std::vector<double> u[3], f[3];
    void read(int m, int64_t nn) {
        for (int i = 0; i < 3; ++i) {
            u[i].resize(size_t(nn));
            f[i].resize(size_t(nn));
            tdread(u[i].data(), nn, rec_u(m, i + 1));
            tdread(f[i].data(), nn, rec_f(m, i + 1));
        }
    }
};

struct BetaPrint {
    const char* header;
    const char* vec[3];
    const char* closing;
};

// The table, the vector part and its length of the 27 components B(i,j,k) (at i + 3j + 9k).
void print_beta(const double* b, const BetaPrint& form, int which) {
    double v[3];
    for (int i = 0; i < 3; ++i) {
        double s = 3.0 * b[i + 3 * i + 9 * i];
        for (int j = 0; j < 3; ++j)
            if (j != i) s += b[i + 3 * j + 9 * j] + b[j + 3 * i + 9 * j] + b[j + 3 * j + 9 * i];
        v[i] = 0.2 * s;
    }
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    std::copy(b, b + 27, TDRES.beta_ni[which]);
    if (!PAR.maswrk) return;
    const int iw = IOFILE.iw;
    std::vector<double> row;
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i) row.push_back(b[i + 3 * j + 9 * k]);
    fwrite(iw, form.header);
    fwrite(iw,
           "(/,/,'  BXXX  ',F15.4,'   BYXX ',F15.4,'   BZXX ',F15.4,/,'  BXXY  ',F15.4,'   BYXY ',F15.4,'   BZXY ',"
           "F15.4,/,'  BXXZ  ',F15.4,'   BYXZ ',F15.4,'   BZXZ ',F15.4,/,'  BXYX  ',F15.4,'   BYYX ',F15.4,'   BZYX ',"
           "F15.4,/,'  BXYY  ',F15.4,'   BYYY ',F15.4,'   BZYY ',F15.4,/,'  BXYZ  ',F15.4,'   BYYZ ',F15.4,'   BZYZ ',"
           "F15.4,/,'  BXZX  ',F15.4,'   BYZX ',F15.4,'   BZZX ',F15.4,/,'  BXZY  ',F15.4,'   BYZY ',F15.4,'   BZZY ',"
           "F15.4,/,'  BXZZ  ',F15.4,'   BYZZ ',F15.4,'   BZZZ ',F15.4)",
           row);
    for (int i = 0; i < 3; ++i) fwrite(iw, form.vec[i], v[i]);
    fwrite(iw, form.closing, len, TDHFP.freq);
}

const BetaPrint kAverage = {
    nullptr,
    {"(/,' AVERAGE BETAX VALUE = ',F15.4)", "(' AVERAGE BETAY VALUE = ',F15.4)", "(' AVERAGE BETAZ VALUE = ',F15.4)"},
    nullptr};

}  // namespace

void nbstat(const TdOrbitals& orb) {
    const int n = orb.n, o = orb.o;
    FirstOrder s;
    s.read(0, int64_t(n) * n);
    double b[27];
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
                b[i + 3 * j + 9 * k] = betall(s.u[i].data(), s.f[i].data(), s.u[j].data(), s.f[j].data(), s.u[k].data(),
                                              s.f[k].data(), o, n);
    BetaPrint form = kAverage;
    form.header = "(/,' ',70('+'),/,'  BETA (STATIC)',/,' ',70('+'))";
    form.closing = "(/,/,' AVERAGE BETA(STATIC) VALUE =',F15.4,' AT',F10.5,' A.U.',/,/)";
    print_beta(b, form, 0);
}

void nonbet(const TdOrbitals& orb) {
    const int n = orb.n, o = orb.o;
    FirstOrder a, c;
    a.read(1, int64_t(n) * n);
    c.read(2, int64_t(n) * n);
    double b[27];
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
                b[i + 3 * j + 9 * k] = j == k ? betcom(a.u[j].data(), a.f[j].data(), c.u[i].data(), c.f[i].data(), o, n)
                                              : betall(c.u[i].data(), c.f[i].data(), a.u[j].data(), a.f[j].data(),
                                                       a.u[k].data(), a.f[k].data(), o, n);
    const BetaPrint form = {
        "(/,/,1X,70('+'),/,' BETA (SECOND HARMONIC GENERATION)',/,' ',70('+'))",
        {"(/,' SHG BETAX VALUE = ',F15.4)", "(' SHG BETAY VALUE = ',F15.4)", "(' SHG BETAZ VALUE = ',F15.4)"},
        "(/,' AVERAGE BETA (SHG) VALUE = ',F15.4,' AT',F10.5,' A.U.',/,/)"};
    print_beta(b, form, 1);
}

void noneope(const TdOrbitals& orb) {
    const int n = orb.n, o = orb.o;
    FirstOrder s, a;
    s.read(0, int64_t(n) * n);
    a.read(1, int64_t(n) * n);
    double b[27];
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
                b[i + 3 * j + 9 * k] = betall(a.u[i].data(), a.f[i].data(), s.u[j].data(), s.f[j].data(), a.u[k].data(),
                                              a.f[k].data(), o, n);
    BetaPrint form = kAverage;
    form.header = "(/,' ',70('+'),/,'  BETA (ELECTOPTIC POCKELS EFFECT)',/,' ',70('+'))";
    form.closing = "(/,/,' AVERAGE BETA(EOPE) VALUE =',F15.4,' AT',F10.5,' A.U.',/,/)";
    print_beta(b, form, 2);
}

void nonor(const TdOrbitals& orb) {
    const int n = orb.n, o = orb.o;
    FirstOrder s, a;
    s.read(0, int64_t(n) * n);
    a.read(1, int64_t(n) * n);
    double b[27];
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
                b[i + 3 * j + 9 * k] = betal1(s.u[i].data(), s.f[i].data(), a.u[j].data(), a.f[j].data(), a.u[k].data(),
                                              a.f[k].data(), o, n);
    BetaPrint form = kAverage;
    form.header = "(/,/,' ',70('+'),/,' BETA (OPTICAL RECTIFICATION)',/,' ',70('+'))";
    form.closing = "(/,' AVERAGE BETA(OR) VALUE = ',F15.4,' AT ',F10.5,' A.U.',/,/)";
    print_beta(b, form, 3);
}

}  // namespace korvid
