// Potential integrals <mu| 1/|r - c| |nu> at points: one point in packed form, contracted with
// point charges into a one-electron matrix, or contracted with a density into the potential at
// many points. The primitive pairs are expanded in Hermite Gaussians (McMurchie-Davidson), so one
// pair serves every point with one Boys-function evaluation and a short recursion per point.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/cpu.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "integrals/boys.h"
#include "integrals/integrals.h"
#include "solvation/pcm.h"

namespace korvid {

namespace {

// This bound sizes the index tables, the recursion and the scratch arrays. Two g shells give order
// 4 + 4 = 8, and the field raises one index more, giving 9.
constexpr int kMaxL = 9;      // g with g, one order more for the field
// Equals ntuv_of(kMaxL) = 10*11*12/6 = 220, so it has to change together with kMaxL.
constexpr int kMaxTuv = 220;  // Hermite functions with t + u + v <= 9
constexpr double kTwoPi = 6.283185307179586;

// F_0..F_m(T) below kTmax from a table of F_n and exp(-T) on a grid: F_m by a Taylor step from
// the nearest point, the lower orders by downward recursion; above kTmax the asymptotic form
// (erf(sqrt T) = 1 to 1e-21) with upward recursion.
struct Boys {
    static constexpr double kTmax = 45.0, kStep = 0.05;
    // 45/0.05 + 1 = 901 points, so an argument just below kTmax can still round up to index 900.
    // The Taylor step for F_M reads orders M to M + 6, hence 9 + 7 = 16 orders, 0 to 15.
    static constexpr int kPoints = 901, kOrders = kMaxL + 7;
    std::vector<double> table;  // (kPoints, kOrders)
    std::vector<double> expt;   // exp(-T) at the points
    Boys() {
        // The orders of one grid point lie side by side, so a Taylor step reads seven consecutive
        // values.
        table.resize(size_t(kPoints) * kOrders);
        expt.resize(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            for (int n = 0; n < kOrders; ++n) table[size_t(i) * kOrders + n] = double(ftmval(i * kStep, n));
            expt[i] = std::exp(-i * kStep);
        }
    }
};

const Boys& boys() {
    // Built on the first call and shared from then on, so the cost of filling the table is paid
    // once per process.
    static const Boys b;
    return b;
}

template <int M>
inline void boys_eval(const Boys& b, double t, double* f) {
    if (t < Boys::kTmax) {
        // Rounds to the nearest grid point, keeping |d| within 0.025. For t = 0.12, 2.4 + 0.5
        // truncates to i = 2, the grid value is 0.10 and d = -0.02.
        const int i = int(t * (1.0 / Boys::kStep) + 0.5);
        // d is the grid value minus t, not the reverse. Since dF_n/dT = -F_(n+1), this choice
        // makes every coefficient of the series below positive.
        const double d = i * Boys::kStep - t;
        const double* g = &b.table[size_t(i) * Boys::kOrders + M];
        // Seven terms in Horner form. The first one left out is at most 0.025^7/5040, about
        // 1.2e-15, so a coarser grid would need more terms and more orders in the table.
        f[M] =
            g[0] + d * (g[1] + d * (g[2] * 0.5 +
                                    d * (g[3] * (1.0 / 6) +
                                         d * (g[4] * (1.0 / 24) + d * (g[5] * (1.0 / 120) + d * g[6] * (1.0 / 720))))));
        if constexpr (M > 0) {
            // exp(-t) = exp(-T_i) * exp(d), with exp(d) expanded to sixth order; this avoids a
            // call to exp for each point.
            const double e =
                b.expt[i] *
                (1 + d * (1 + d * (0.5 + d * (1.0 / 6 + d * (1.0 / 24 + d * (1.0 / 120 + d * (1.0 / 720)))))));
            const double t2 = 2 * t;
            // F_n = (2t F_(n+1) + exp(-t))/(2n + 1) adds only positive terms, so it stays accurate
            // down to t = 0. The upward form would subtract nearly equal numbers at small t.
            for (int n = M - 1; n >= 0; --n) f[n] = (t2 * f[n + 1] + e) * (1.0 / (2 * n + 1));
        }
        return;
    }
    // For large t, F_0 = sqrt(pi/t)/2. The exp(-t) term of the upward recursion is dropped, as it
    // is below 3e-20 from t = 45 on.
    f[0] = 0.886226925452758014 / std::sqrt(t);
    if constexpr (M > 0) {
        const double r = 0.5 / t;
        for (int n = 1; n <= M; ++n) f[n] = (2 * n - 1) * f[n - 1] * r;
    }
}

// The Hermite functions of total order <= L and the recursion that builds R^0_tuv from the
// R^n_000: each step writes R^n_tuv from R^(n+1) of the index lowered by one (and by two) along
// one direction.
constexpr int ntuv_of(int L) { return (L + 1) * (L + 2) * (L + 3) / 6; }

// Functions are numbered by rising total order, so those of order up to L fill the first
// ntuv_of(L) places for any L, and one table serves every order. The numbering starts (0,0,0) = 0,
// (1,0,0) = 1, (0,1,0) = 2, (0,0,1) = 3, (2,0,0) = 4.
struct HermiteIndex {
    int idx[kMaxL + 1][kMaxL + 1][kMaxL + 1] = {};  // index of (t, u, v), t + u + v <= kMaxL
    int t[kMaxTuv] = {}, u[kMaxTuv] = {}, v[kMaxTuv] = {};
    // Triples with t + u + v above kMaxL keep index 0, which is also the index of (0,0,0), so they
    // must not be looked up.
    constexpr HermiteIndex() {
        int k = 0;
        for (int s = 0; s <= kMaxL; ++s)
            for (int a = s; a >= 0; --a)
                for (int b = s - a; b >= 0; --b) {
                    const int c = s - a - b;
                    idx[a][b][c] = k;
                    t[k] = a;
                    u[k] = b;
                    v[k] = c;
                    ++k;
                }
    }
};
constexpr HermiteIndex kIndex{};

// The index of (t + 1, u, v), (t, u + 1, v) and (t, u, v + 1) for t + u + v < kMaxL.
struct HermiteUp {
    int up[kMaxTuv][3] = {};
    constexpr HermiteUp() {
        // Stops at total order kMaxL - 1, the first 165 functions, because raising one of the
        // highest order would leave the table. The remaining rows stay zero and must not be used.
        for (int q = 0; q < ntuv_of(kMaxL - 1); ++q) {
            const int t = kIndex.t[q], u = kIndex.u[q], v = kIndex.v[q];
            up[q][0] = kIndex.idx[t + 1][u][v];
            up[q][1] = kIndex.idx[t][u + 1][v];
            up[q][2] = kIndex.idx[t][u][v + 1];
        }
    }
};
constexpr HermiteUp kUp{};

// One precomputed step of the recursion. two is -1 when the second term is absent, and the
// evaluators test for that before they read it.
struct Step {
    int n, out, one, two, dir, k;  // R^n[out] = k R^(n+1)[two] + X_dir R^(n+1)[one]
};

template <int L>
struct HermiteSteps {
    static constexpr int NT = ntuv_of(L);
    // For each total order s there are L - s + 1 values of n and (s+1)(s+2)/2 functions. For L = 2
    // that is 2*3 + 1*6 = 12 steps. It must match the loops of the constructor, which fill exactly
    // this many.
    static constexpr int count() {
        int c = 0;
        for (int s = 1; s <= L; ++s) c += (L - s + 1) * ((s + 1) * (s + 2) / 2);
        return c;
    }
    static constexpr int NS = count();
    std::array<Step, NS> steps{};
    // Steps are sorted by rising s because each one reads orders s - 1 and s - 2 at n + 1. With n
    // at most L - s, those entries are either starting values or written by earlier steps.
    constexpr HermiteSteps() {
        int w = 0;
        for (int s = 1; s <= L; ++s)
            for (int n = L - s; n >= 0; --n)
                for (int q = 0; q < NT; ++q) {
                    if (kIndex.t[q] + kIndex.u[q] + kIndex.v[q] != s) continue;
                    // Lowers the first nonzero index in the order t, u, v. For (2,1,0) this gives
                    // dir = 0, one = (1,1,0), two = (0,1,0) and factor m = 1.
                    int a = kIndex.t[q], b = kIndex.u[q], c = kIndex.v[q], dir = 0, m = 0;
                    if (a > 0) {
                        m = a - 1;
                        --a;
                    } else if (b > 0) {
                        dir = 1;
                        m = b - 1;
                        --b;
                    } else {
                        dir = 2;
                        m = c - 1;
                        --c;
                    }
                    int two = -1;
                    // When the lowered index is already 0 the second term has factor 0 and no
                    // valid index, so two stays -1.
                    if (m > 0)
                        two = dir == 0   ? kIndex.idx[a - 1][b][c]
                              : dir == 1 ? kIndex.idx[a][b - 1][c]
                                         : kIndex.idx[a][b][c - 1];
                    steps[w++] = {n, q, kIndex.idx[a][b][c], two, dir, m};
                }
    }
};

// R^0_tuv(p, P - C) for t + u + v <= L into r.
template <int L>
inline void hermite_r(const Boys& b, double p, const double* pc, double* r) {
    constexpr int NT = ntuv_of(L);
    const double t = p * (pc[0] * pc[0] + pc[1] * pc[1] + pc[2] * pc[2]);
    double f[L + 1];
    boys_eval<L>(b, t, f);
    if constexpr (L == 0) {
        r[0] = f[0];
    } else {
        static constexpr HermiteSteps<L> hs{};
        // Only entries that a starting value or a step writes are ever read, so the array needs no
        // clearing.
        double sc[L + 1][NT];
        double m2p = 1;
        // The starting values are R^n_000 = (-2p)^n F_n(T), with m2p carrying the running power.
        for (int n = 0; n <= L; ++n) {
            sc[n][0] = m2p * f[n];
            m2p *= -2 * p;
        }
        for (const Step& s : hs.steps) {
            double val = pc[s.dir] * sc[s.n + 1][s.one];
            if (s.two >= 0) val += s.k * sc[s.n + 1][s.two];
            sc[s.n][s.out] = val;
        }
        // The levels n > 0 are intermediate; the integrals use n = 0 alone.
        for (int q = 0; q < NT; ++q) r[q] = sc[0][q];
    }
}

// One primitive pair of a shell pair: exponent sum, product centre, and the expansion matrix
// G (component pairs x Hermite functions) with the prefactor 2 pi / p exp(-mu AB^2) and the
// contraction and normalisation factors; V(cp, C) = sum_tuv G(cp, tuv) R_tuv(p, P - C).
struct PrimPair {
    // L is the sum of the two shell orders and selects the template instance at evaluation. g is
    // stored by rows, one component pair after another, with ntuv columns each.
    double p = 0;
    double P[3] = {};
    int L = 0;
    int ntuv = 1;
    std::vector<double> g;
};

// The component pairs of a shell pair: packed positions and the weight of each in a trace with
// a density (2 off the diagonal).
struct ShellPair {
    // at, weight and the rows of every g in prims share one component-pair numbering, so the three
    // must be filled in the same order. at holds zero-based positions in the packed lower
    // triangle.
    std::vector<int64_t> at;
    std::vector<double> weight;
    std::vector<PrimPair> prims;
};

// Hermite expansion coefficients of one direction: e[i][j][t] for i <= li, j <= lj.
void hermite_e(int li, int lj, double p, double pa, double pb, double (*e)[kMaxL / 2 + 1][kMaxL + 1]) {
    const double h = 0.5 / p;
    // The arrays are reused for every primitive pair, and the recursion reads one order beyond
    // what its source row holds, so all orders are cleared first.
    for (int i = 0; i <= li; ++i)
        for (int j = 0; j <= lj; ++j)
            for (int t = 0; t <= kMaxL; ++t) e[i][j][t] = 0;
    // The factor exp(-mu AB^2) is left out here; build_pairs applies it once through its
    // prefactor, for all three directions together.
    e[0][0][0] = 1;
    // Row i - 1 is complete before row i needs it. j is raised only in row i = 0, where the entry
    // (0, j-1) has just been written.
    for (int i = 0; i <= li; ++i) {
        for (int j = 0; j <= lj; ++j) {
            if (i == 0 && j == 0) continue;
            // Raise i from (i-1, j), else j from (i, j-1).
            const bool up_i = i > 0;
            const double x = up_i ? pa : pb;
            const double(*src)[kMaxL + 1] = up_i ? e[i - 1] : e[i];
            const int js = up_i ? j : j - 1;
            const int top = i + j;
            for (int t = 0; t <= top; ++t) {
                double val = x * src[js][t];
                if (t > 0) val += h * src[js][t - 1];
                // The source entry has total i + j - 1 and so no coefficient above t = top - 1.
                // With h = 1/(2p), the entry (1,1) comes out as h + pa*pb, pa + pb scaled by h,
                // and h^2 for t = 0, 1, 2.
                if (t + 1 <= top - 1) val += (t + 1) * src[js][t + 1];
                e[i][j][t] = val;
            }
        }
    }
}

// Every surviving primitive pair of the basis, shell pair by shell pair.
std::vector<ShellPair> build_pairs() {
    const double tol = pcm_screen();
    std::vector<ShellPair> out;
    const int nsh = NSHEL.nshell;
    double ex[kMaxL / 2 + 1][kMaxL / 2 + 1][kMaxL + 1], ey[kMaxL / 2 + 1][kMaxL / 2 + 1][kMaxL + 1],
        ez[kMaxL / 2 + 1][kMaxL / 2 + 1][kMaxL + 1];
    for (int ii = 1; ii <= nsh; ++ii) {
        const double* A = INFOA.c[NSHEL.katom[ii]].data();
        const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii], li = NSHEL.ktype[ii] - 1;
        const int i1 = NSHEL.kstart[ii], i2 = i1 + NSHEL.kng[ii] - 1, loci = NSHEL.kloc[ii] - mini;
        // Taking jj up to ii visits each shell pair once; within a diagonal pair j stops at i, so
        // no packed element is listed twice.
        for (int jj = 1; jj <= ii; ++jj) {
            const double* B = INFOA.c[NSHEL.katom[jj]].data();
            const int minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj], lj = NSHEL.ktype[jj] - 1;
            const int j1 = NSHEL.kstart[jj], j2 = j1 + NSHEL.kng[jj] - 1, locj = NSHEL.kloc[jj] - minj;
            const bool same = ii == jj;
            const double ab2 =
                (A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) + (A[2] - B[2]) * (A[2] - B[2]);
            ShellPair sp;
            struct Comp {
                int i, j;
                const CartPow* pi;
                const CartPow* pj;
                double norm;
            };
            std::vector<Comp> comps;
            for (int i = mini; i <= maxi; ++i)
                for (int j = minj; j <= (same ? i : maxj); ++j) {
                    int64_t mu = loci + i, nu = locj + j;
                    // The packed triangle needs the larger index as the row, whatever order the
                    // shells have in the basis numbering. For mu = 3, nu = 2 the position is 3*2/2
                    // + 2 - 1 = 4.
                    if (mu < nu) std::swap(mu, nu);
                    sp.at.push_back(mu * (mu - 1) / 2 + nu - 1);
                    sp.weight.push_back(mu == nu ? 1.0 : 2.0);
                    comps.push_back({i, j, &cart_powers(i), &cart_powers(j), component_norm(i) * component_norm(j)});
                }
            const int L = li + lj, nt = ntuv_of(L), ncp = int(comps.size());
            for (int pg = i1; pg <= i2; ++pg) {
                const double al = NSHEL.ex[pg];
                for (int ph = j1; ph <= j2; ++ph) {
                    const double be = NSHEL.ex[ph], p = al + be, arg = al * be * ab2 / p;
                    // arg is the exponent of the Gaussian product factor, so this drops pairs
                    // whose factor exp(-arg) is below exp(-tol). Pairs on one centre have arg = 0
                    // and pass for any tolerance that is not negative.
                    if (arg > tol) continue;
                    PrimPair pp;
                    pp.p = p;
                    pp.L = L;
                    pp.ntuv = nt;
                    for (int k = 0; k < 3; ++k) pp.P[k] = (al * A[k] + be * B[k]) / p;
                    hermite_e(li, lj, p, pp.P[0] - A[0], pp.P[0] - B[0], ex);
                    hermite_e(li, lj, p, pp.P[1] - A[1], pp.P[1] - B[1], ey);
                    hermite_e(li, lj, p, pp.P[2] - A[2], pp.P[2] - B[2], ez);
                    const double pref = kTwoPi / p * std::exp(-arg);
                    pp.g.assign(size_t(ncp) * nt, 0.0);
                    for (int c = 0; c < ncp; ++c) {
                        const Comp& q = comps[c];
                        // All constant factors go into g here, so later code only multiplies g by
                        // Hermite functions and by charges or density elements.
                        const double cc = pref * component_coef(q.i, pg) * component_coef(q.j, ph) * q.norm;
                        if (cc == 0) continue;
                        const int ax = q.pi->lx, bx = q.pj->lx, ay = q.pi->ly, by = q.pj->ly, az = q.pi->lz,
                                  bz = q.pj->lz;
                        double* g = &pp.g[size_t(c) * nt];
                        // Coefficients beyond the summed powers are zero, so the loops stop there.
                        // For two shells on one centre pa = pb = 0, and the coefficients of odd ax
                        // + bx - t vanish as well; the zero tests skip those branches.
                        for (int tx = 0; tx <= ax + bx; ++tx) {
                            const double fx = cc * ex[ax][bx][tx];
                            if (fx == 0) continue;
                            for (int ty = 0; ty <= ay + by; ++ty) {
                                const double fy = fx * ey[ay][by][ty];
                                if (fy == 0) continue;
                                for (int tz = 0; tz <= az + bz; ++tz) g[kIndex.idx[tx][ty][tz]] += fy * ez[az][bz][tz];
                            }
                        }
                    }
                    sp.prims.push_back(std::move(pp));
                }
            }
            // A shell pair that lost all its primitives is left out, so its matrix elements get no
            // contribution at all.
            if (!sp.prims.empty()) out.push_back(std::move(sp));
        }
    }
    return out;
}

// The primitive pairs of the current basis and geometry, rebuilt when either (or the screening)
// changes. Two shell tables are kept, so a run that alternates between two bases (the electronic
// and the nuclear one of a NEO run) builds each once.
const std::vector<ShellPair>& pairs() {
    struct Slot {
        std::vector<ShellPair> cache;
        std::vector<double> key;
    };
    // The returned reference stays good until a later call refills its slot, so it should not be
    // held across a change of basis or geometry. The slots are plain statics without a lock: calls
    // must not overlap between threads.
    static Slot slot[2];
    static int last = 0;
    std::vector<double> now;
    now.reserve(8 * size_t(NSHEL.nshell) + 8 * NSHEL.kstart[NSHEL.nshell] + 4);
    // The key lists the values the pairs are built from and is compared exactly, so the smallest
    // move of an atom causes a rebuild. The screening is part of it because pcm_screen depends on
    // run settings.
    now.push_back(pcm_screen());
    now.push_back(NSHEL.nshell);
    now.push_back(OUTPUT.normf);
    now.push_back(OUTPUT.normp);
    for (int i = 1; i <= NSHEL.nshell; ++i) {
        const auto& c = INFOA.c[NSHEL.katom[i]];
        now.insert(now.end(), {c[0], c[1], c[2], double(NSHEL.ktype[i]), double(NSHEL.kmin[i]), double(NSHEL.kmax[i]),
                               double(NSHEL.kloc[i])});
        for (int pg = NSHEL.kstart[i]; pg < NSHEL.kstart[i] + NSHEL.kng[i]; ++pg)
            now.insert(now.end(), {NSHEL.ex[pg], NSHEL.cs[pg], NSHEL.cp[pg], NSHEL.cd[pg], NSHEL.cf[pg], NSHEL.cg[pg]});
    }
    // The slot used last is tried first. Marking a hit as last also protects it, since a miss
    // overwrites the other slot.
    for (int k : {last, 1 - last})
        if (slot[k].key == now) {
            last = k;
            return slot[k].cache;
        }
    // On a miss the slot not used last is replaced. With tables A and B alternating both stay; a
    // third table C arriving after B evicts A.
    last = 1 - last;
    slot[last].cache = build_pairs();
    slot[last].key = std::move(now);
    return slot[last].cache;
}

void check_basis() {
    int lmax = 0;
    baschk(lmax);
    // Shells above order 4 would overrun the coefficient arrays of hermite_e and the orders that
    // by_order covers, so every public routine here runs this test before touching the pairs. Only
    // the master prints, but all processes stop.
    if (lmax > 4) {
        if (PAR.maswrk) lwrite(IOFILE.iw, "INTMEP: CODE IS SPDFG LIMITED");
        abrt();
    }
}

// Points in blocks: the Hermite functions of one primitive pair at B points at a time, every step
// of the recursion a loop over the block (which the compiler turns into vector operations), in a
// portable form and a 256-bit form that gives the same bits.
constexpr int block_size(int L) { return L <= 2 ? 64 : L <= 4 ? 32 : 16; }

// Does the work of hermite_r for B points together, with the same steps in the same order. nb must
// lie between 1 and B; r receives function q of point j at r[q*B + j].
template <int L>
[[gnu::always_inline]] inline void hermite_block(const Boys& b, const PrimPair& pp, const double* x, const double* y,
                                                 const double* z, int nb, double* r) {
    constexpr int NT = ntuv_of(L), B = block_size(L);
    double pc[3][B];
    double f[L + 1];
    // The block shrinks with L to limit this stack array: at L = 9 it takes 10*220*16 doubles,
    // about 280 kB.
    alignas(32) double sc[L + 1][NT][B];
    const double p = pp.p;
    for (int j = 0; j < B; ++j) {
        // A short last block is padded with copies of its last point, which keeps all loops at the
        // fixed length B and the values finite. Callers must ignore the lanes from nb on.
        const int jj = j < nb ? j : nb - 1;
        pc[0][j] = pp.P[0] - x[jj];
        pc[1][j] = pp.P[1] - y[jj];
        pc[2][j] = pp.P[2] - z[jj];
    }
    // The Boys functions need a table lookup for each point, so they are evaluated one point at a
    // time; only the recursion below runs over whole blocks.
    for (int j = 0; j < B; ++j) {
        const double t = p * (pc[0][j] * pc[0][j] + pc[1][j] * pc[1][j] + pc[2][j] * pc[2][j]);
        boys_eval<L>(b, t, f);
        double m2p = 1;
        for (int n = 0; n <= L; ++n) {
            sc[n][0][j] = m2p * f[n];
            m2p *= -2 * p;
        }
    }
    if constexpr (L > 0) {
        static constexpr HermiteSteps<L> hs{};
        for (const Step& s : hs.steps) {
            double* out = sc[s.n][s.out];
            const double* one = sc[s.n + 1][s.one];
            const double* dir = pc[s.dir];
            if (s.two >= 0) {
                const double* two = sc[s.n + 1][s.two];
                const double k = s.k;
                for (int j = 0; j < B; ++j) out[j] = dir[j] * one[j] + k * two[j];
            } else {
                for (int j = 0; j < B; ++j) out[j] = dir[j] * one[j];
            }
        }
    }
    for (int q = 0; q < NT; ++q)
        for (int j = 0; j < B; ++j) r[q * B + j] = sc[0][q][j];
}

// w_tuv += sum_k q_k R_tuv(c_k) over the n points of one primitive pair.
template <int L>
[[gnu::always_inline]] inline void charge_sums_body(const Boys& b, const PrimPair& pp, const double* q, const double* x,
                                                    const double* y, const double* z, int32_t n, double* w) {
    constexpr int NT = ntuv_of(L), B = block_size(L);
    alignas(32) double r[NT * B];
    // Sums are kept per lane over all blocks and the lanes are added at the end in a fixed order.
    // Both instruction-set forms thus add in the same order, which equal bits depend on.
    alignas(32) double acc[NT][B] = {};
    for (int32_t k0 = 0; k0 < n; k0 += B) {
        const int nb = std::min<int32_t>(B, n - k0);
        hermite_block<L>(b, pp, x + k0, y + k0, z + k0, nb, r);
        double qb[B];
        // Padding lanes get charge 0, so the repeated last point is not counted again.
        for (int j = 0; j < B; ++j) qb[j] = j < nb ? q[k0 + j] : 0.0;
        for (int t = 0; t < NT; ++t)
            for (int j = 0; j < B; ++j) acc[t][j] += qb[j] * r[t * B + j];
    }
    for (int t = 0; t < NT; ++t) {
        double s = 0;
        for (int j = 0; j < B; ++j) s += acc[t][j];
        // Adds to w without clearing it; the caller zeroes w before each primitive pair.
        w[t] += s;
    }
}

// phi_k += sum_tuv dt_tuv R_tuv(c_k) over the n points of one primitive pair.
template <int L>
[[gnu::always_inline]] inline void pair_potential_body(const Boys& b, const PrimPair& pp, const double* dt,
                                                       const double* x, const double* y, const double* z, int32_t n,
                                                       double* phi) {
    constexpr int NT = ntuv_of(L), B = block_size(L);
    alignas(32) double r[NT * B];
    for (int32_t k0 = 0; k0 < n; k0 += B) {
        const int nb = std::min<int32_t>(B, n - k0);
        hermite_block<L>(b, pp, x + k0, y + k0, z + k0, nb, r);
        double s[B] = {};
        for (int t = 0; t < NT; ++t) {
            const double d = dt[t];
            for (int j = 0; j < B; ++j) s[j] += d * r[t * B + j];
        }
        // Only the nb real points are written back. With 70 points and B = 64 the second block has
        // nb = 6, and its 58 padding lanes are dropped.
        for (int j = 0; j < nb; ++j) phi[k0 + j] += s[j];
    }
}

// g_k += sum_tuv dt_tuv (R_(t+1)uv, R_t(u+1)v, R_tu(v+1))(c_k) over the n points of one primitive
// pair, with L the order of the pair plus one: minus the gradient of its potential at c_k.
template <int L>
[[gnu::always_inline]] inline void pair_field_body(const Boys& b, const PrimPair& pp, const double* dt, const double* x,
                                                   const double* y, const double* z, int32_t n, double* gx, double* gy,
                                                   double* gz) {
    // r holds functions up to order L, while dt covers only the ND functions of the pair itself,
    // one order lower.
    constexpr int NT = ntuv_of(L), ND = ntuv_of(L - 1), B = block_size(L);
    alignas(32) double r[NT * B];
    for (int32_t k0 = 0; k0 < n; k0 += B) {
        const int nb = std::min<int32_t>(B, n - k0);
        hermite_block<L>(b, pp, x + k0, y + k0, z + k0, nb, r);
        double sx[B] = {}, sy[B] = {}, sz[B] = {};
        for (int q = 0; q < ND; ++q) {
            const double d = dt[q];
            // Each density coefficient meets the three functions raised by one along x, y and z.
            // The indices hold for any L because the numbering is common to all orders.
            const double *rx = r + kUp.up[q][0] * B, *ry = r + kUp.up[q][1] * B, *rz = r + kUp.up[q][2] * B;
            for (int j = 0; j < B; ++j) {
                sx[j] += d * rx[j];
                sy[j] += d * ry[j];
                sz[j] += d * rz[j];
            }
        }
        for (int j = 0; j < nb; ++j) {
            gx[k0 + j] += sx[j];
            gy[k0 + j] += sy[j];
            gz[k0 + j] += sz[j];
        }
    }
}

// The shared body is forced inline, so each wrapper compiles its own copy for its own instruction
// set while the arithmetic is written once.
template <int L>
void charge_sums_portable(const Boys& b, const PrimPair& pp, const double* q, const double* x, const double* y,
                          const double* z, int32_t n, double* w) {
    charge_sums_body<L>(b, pp, q, x, y, z, n, w);
}
// The attribute enables avx2 but not fma, so it does not by itself allow fused multiply-adds,
// whose single rounding would change the last bits.
template <int L>
[[gnu::target("avx2")]] void charge_sums_avx2(const Boys& b, const PrimPair& pp, const double* q, const double* x,
                                              const double* y, const double* z, int32_t n, double* w) {
    charge_sums_body<L>(b, pp, q, x, y, z, n, w);
}
template <int L>
void pair_potential_portable(const Boys& b, const PrimPair& pp, const double* dt, const double* x, const double* y,
                             const double* z, int32_t n, double* phi) {
    pair_potential_body<L>(b, pp, dt, x, y, z, n, phi);
}
template <int L>
[[gnu::target("avx2")]] void pair_potential_avx2(const Boys& b, const PrimPair& pp, const double* dt, const double* x,
                                                 const double* y, const double* z, int32_t n, double* phi) {
    pair_potential_body<L>(b, pp, dt, x, y, z, n, phi);
}

template <int L>
void pair_field_portable(const Boys& b, const PrimPair& pp, const double* dt, const double* x, const double* y,
                         const double* z, int32_t n, double* gx, double* gy, double* gz) {
    pair_field_body<L>(b, pp, dt, x, y, z, n, gx, gy, gz);
}
template <int L>
[[gnu::target("avx2")]] void pair_field_avx2(const Boys& b, const PrimPair& pp, const double* dt, const double* x,
                                             const double* y, const double* z, int32_t n, double* gx, double* gy,
                                             double* gz) {
    pair_field_body<L>(b, pp, dt, x, y, z, n, gx, gy, gz);
}
template <int L>
void pair_field(const Boys& b, const PrimPair& pp, const double* dt, const double* x, const double* y, const double* z,
                int32_t n, double* gx, double* gy, double* gz) {
    // The avx2 forms may be entered only behind this run-time test; on a processor without these
    // instructions they would fault.
    if (CPU_AVX2)
        pair_field_avx2<L>(b, pp, dt, x, y, z, n, gx, gy, gz);
    else
        pair_field_portable<L>(b, pp, dt, x, y, z, n, gx, gy, gz);
}

// Turns the run-time order into a template argument. F is a struct with a static run because a
// function template cannot be passed as a template argument.
template <template <int> class F, class... A>
void by_order(int L, A&&... a) {
    switch (L) {
        case 0:
            F<0>::run(a...);
            break;
        case 1:
            F<1>::run(a...);
            break;
        case 2:
            F<2>::run(a...);
            break;
        case 3:
            F<3>::run(a...);
            break;
        case 4:
            F<4>::run(a...);
            break;
        case 5:
            F<5>::run(a...);
            break;
        case 6:
            F<6>::run(a...);
            break;
        case 7:
            F<7>::run(a...);
            break;
        // Takes order 8, the g with g case; check_basis has already stopped the run for anything
        // higher.
        default:
            F<8>::run(a...);
            break;
    }
}
template <int L>
struct ChargeSums {
    template <class... A>
    static void run(A&&... a) {
        if (CPU_AVX2)
            charge_sums_avx2<L>(a...);
        else
            charge_sums_portable<L>(a...);
    }
};
template <int L>
struct PairPotential {
    template <class... A>
    static void run(A&&... a) {
        if (CPU_AVX2)
            pair_potential_avx2<L>(a...);
        else
            pair_potential_portable<L>(a...);
    }
};
template <int L>
struct OnePoint {
    static void run(const Boys& b, const PrimPair& pp, const double* pc, double* r) { hermite_r<L>(b, pp.p, pc, r); }
};

// The points of this process's share, gathered.
struct Share {
    // Compact copies let the block loops read consecutive points whatever the stride. at maps each
    // copy back to its index in the caller's arrays.
    std::vector<double> x, y, z, v;
    std::vector<int32_t> at;
    Share(const double* px, const double* py, const double* pz, const double* pv, int32_t n, int32_t first,
          int32_t stride) {
        // Deals the points round-robin: first = 1, stride = 4 and n = 10 select 1, 5 and 9. The
        // stride must be positive, and calls with first = 0 to stride - 1 together cover each
        // point once.
        for (int32_t k = first; k < n; k += stride) {
            // A zero charge adds nothing and is dropped. Without a value array all points of the
            // share are kept, as each needs its own result.
            if (pv != nullptr && pv[k] == 0) continue;
            x.push_back(px[k]);
            y.push_back(py[k]);
            z.push_back(pz[k]);
            if (pv != nullptr) v.push_back(pv[k]);
            at.push_back(k);
        }
    }
    int32_t size() const { return int32_t(at.size()); }
};

}  // namespace

double pcm_screen() {
    int itol = OUTPUT.itol;
    // Under these two settings the threshold loosens by four powers of ten, so more pairs are
    // dropped. The result is the exponent belonging to 10^-itol: 20 gives about 46.05, and 16
    // about 36.84.
    if (PCMPAR.ipcm == 1 && PCMITR.ipcmit == 1) itol -= 4;
    return itol * 2.30258;
}

void intmep(double* v, double x, double y, double z) {
    check_basis();
    const Boys& b = boys();
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    // v is overwritten, unlike the outputs of the three routines below, which add to what the
    // caller passes in.
    std::fill(v, v + l2, 0.0);
    double r[kMaxTuv];
    for (const ShellPair& sp : pairs()) {
        const int ncp = int(sp.at.size());
        for (const PrimPair& pp : sp.prims) {
            // The vector runs from the point to the pair centre, the sign that the odd Hermite
            // functions rely on.
            const double pc[3] = {pp.P[0] - x, pp.P[1] - y, pp.P[2] - z};
            by_order<OnePoint>(pp.L, b, pp, pc, r);
            for (int cp = 0; cp < ncp; ++cp) {
                const double* g = &pp.g[size_t(cp) * pp.ntuv];
                double s = 0;
                for (int q = 0; q < pp.ntuv; ++q) s += g[q] * r[q];
                // The primitives of a shell pair share their positions, so the contraction happens
                // here by repeated addition. The integrals keep their positive sign.
                v[sp.at[cp]] += s;
            }
        }
    }
}

void pcm_charge_matrix(double* f, const double* q, const double* x, const double* y, const double* z, int32_t n,
                       int32_t first, int32_t stride) {
    check_basis();
    const Boys& b = boys();
    const Share sh(x, y, z, q, n, first, stride);
    // With no points in the share f is left as it is, so a process without work still holds a
    // valid term for the caller's global sum.
    if (sh.size() == 0) return;
    double w[kMaxTuv];
    for (const ShellPair& sp : pairs()) {
        const int ncp = int(sp.at.size());
        for (const PrimPair& pp : sp.prims) {
            const int nt = pp.ntuv;
            std::fill(w, w + nt, 0.0);
            // The charges are first summed into one vector of Hermite functions, so the work per
            // point does not depend on the number of component pairs; g is applied once
            // afterwards.
            by_order<ChargeSums>(pp.L, b, pp, sh.v.data(), sh.x.data(), sh.y.data(), sh.z.data(), sh.size(), w);
            for (int cp = 0; cp < ncp; ++cp) {
                const double* g = &pp.g[size_t(cp) * nt];
                double s = 0;
                for (int t = 0; t < nt; ++t) s += g[t] * w[t];
                // Subtracted because the matrix is the energy of an electron in the field of the
                // charges: a positive charge lowers it. f must be set by the caller, and holds
                // only this share's part until summed over the processes.
                f[sp.at[cp]] -= s;
            }
        }
    }
}

void pcm_density_potential(const double* d, double* phi, const double* x, const double* y, const double* z, int32_t n,
                           int32_t first, int32_t stride) {
    check_basis();
    const Boys& b = boys();
    const Share sh(x, y, z, nullptr, n, first, stride);
    if (sh.size() == 0) return;
    // Results are collected in the compact order of the share and scattered to the caller's
    // indices at the end.
    std::vector<double> part(sh.size(), 0.0);
    double dt[kMaxTuv];
    for (const ShellPair& sp : pairs()) {
        const int ncp = int(sp.at.size());
        for (const PrimPair& pp : sp.prims) {
            const int nt = pp.ntuv;
            std::fill(dt, dt + nt, 0.0);
            bool any = false;
            for (int cp = 0; cp < ncp; ++cp) {
                // The packed density stores an off-diagonal element once, while the trace needs it
                // twice; the weight supplies the factor 2.
                const double dw = sp.weight[cp] * d[sp.at[cp]];
                if (dw == 0) continue;
                any = true;
                const double* g = &pp.g[size_t(cp) * nt];
                // The density is folded into Hermite coefficients before any point is visited, so
                // each point costs one sum over nt functions instead of one per component pair.
                for (int t = 0; t < nt; ++t) dt[t] += dw * g[t];
            }
            // A pair whose density elements are all zero skips the recursion over the points, the
            // costly part.
            if (any)
                by_order<PairPotential>(pp.L, b, pp, dt, sh.x.data(), sh.y.data(), sh.z.data(), sh.size(), part.data());
        }
    }
    // Adds to phi at this share's points only. The sign is that of a positive density, so a caller
    // wanting the potential of electrons subtracts it.
    for (int32_t m = 0; m < sh.size(); ++m) phi[sh.at[m]] += part[m];
}

void pcm_density_field(const double* d, double* grad, const double* x, const double* y, const double* z, int32_t n,
                       int32_t first, int32_t stride) {
    check_basis();
    const Boys& b = boys();
    const Share sh(x, y, z, nullptr, n, first, stride);
    if (sh.size() == 0) return;
    const int32_t m = sh.size();
    std::vector<double> g(3 * size_t(m), 0.0);
    // One allocation holds all x components, then all y, then all z, which keeps each component
    // consecutive for the block loops.
    double* gx = g.data();
    double* gy = gx + m;
    double* gz = gy + m;
    double dt[kMaxTuv];
    for (const ShellPair& sp : pairs()) {
        const int ncp = int(sp.at.size());
        for (const PrimPair& pp : sp.prims) {
            const int nt = pp.ntuv;
            std::fill(dt, dt + nt, 0.0);
            bool any = false;
            for (int cp = 0; cp < ncp; ++cp) {
                const double dw = sp.weight[cp] * d[sp.at[cp]];
                if (dw == 0) continue;
                any = true;
                const double* gp = &pp.g[size_t(cp) * nt];
                for (int t = 0; t < nt; ++t) dt[t] += dw * gp[t];
            }
            if (!any) continue;
            const double *px = sh.x.data(), *py = sh.y.data(), *pz = sh.z.data();
            // The template order is the pair order plus one, because the gradient needs functions
            // raised once. by_order ends at 8 and cannot serve here: the default case, pair order
            // 8, needs 9.
            switch (pp.L) {
                case 0:
                    pair_field<1>(b, pp, dt, px, py, pz, m, gx, gy, gz);
                    break;
                case 1:
                    pair_field<2>(b, pp, dt, px, py, pz, m, gx, gy, gz);
                    break;
                case 2:
                    pair_field<3>(b, pp, dt, px, py, pz, m, gx, gy, gz);
                    break;
                case 3:
                    pair_field<4>(b, pp, dt, px, py, pz, m, gx, gy, gz);
                    break;
                case 4:
                    pair_field<5>(b, pp, dt, px, py, pz, m, gx, gy, gz);
                    break;
                case 5:
                    pair_field<6>(b, pp, dt, px, py, pz, m, gx, gy, gz);
                    break;
                case 6:
                    pair_field<7>(b, pp, dt, px, py, pz, m, gx, gy, gz);
                    break;
                case 7:
                    pair_field<8>(b, pp, dt, px, py, pz, m, gx, gy, gz);
                    break;
                default:
                    pair_field<9>(b, pp, dt, px, py, pz, m, gx, gy, gz);
                    break;
            }
        }
    }
    // The Hermite functions are derivatives with respect to the pair centre: the gradient with
    // respect to the point has the opposite sign.
    for (int32_t k = 0; k < m; ++k) {
        // grad is interleaved, x, y, z for each point at the caller's index, and is added to, not
        // cleared; point 5 occupies elements 15 to 17.
        double* o = grad + 3 * int64_t(sh.at[k]);
        o[0] -= gx[k];
        o[1] -= gy[k];
        o[2] -= gz[k];
    }
}

}  // namespace korvid
