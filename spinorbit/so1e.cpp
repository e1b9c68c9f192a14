// One-electron spin-orbit integrals by Rys quadrature over the nuclear attraction: the bra and
// ket derivatives of the one-dimensional integrals give the cross product of the gradients,
// <d_a i| Z/r_C |d_b j> - <d_b i| Z/r_C |d_a j>, which is Z <i| (r_C x grad) / r_C^3 |j>.
#include "spinorbit/so1e.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include <immintrin.h>

#include "core/cpu.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "integrals/integrals.h"

namespace korvid {

namespace {

constexpr int kMaxL = 4;       // g shells
constexpr int kN = kMaxL + 2;  // one-dimensional indices 0 .. l + 1
constexpr int kNc = 15;        // components of a g shell
constexpr double kTwoOverSqrtPi = 1.1283791670955126;

// One coordinate: I(n, m) = integral of (x - A)^n (x - B)^m for n <= li + 1, m <= lj + 1 at one
// root, and the bra and ket derivatives dA, dB for n <= li, m <= lj.
struct Xyz {
    double i[kN + kN][kN], da[kN][kN], db[kN][kN];
};

void xyz1e(Xyz& r, int li, int lj, double c00, double b00, double ab, double start, double ag, double ah) {
    const int top = li + lj + 2;
    r.i[0][0] = start;
    if (top >= 1) r.i[1][0] = c00 * start;
    for (int n = 1; n < top; ++n) r.i[n + 1][0] = c00 * r.i[n][0] + n * b00 * r.i[n - 1][0];
    // Transfer to the second index: (x - B) = (x - A) + (A - B).
    for (int m = 0; m <= lj; ++m)
        for (int n = 0; n <= top - m - 1; ++n) r.i[n][m + 1] = r.i[n + 1][m] + ab * r.i[n][m];
    for (int n = 0; n <= li; ++n)
        for (int m = 0; m <= lj; ++m) {
            r.da[n][m] = (n > 0 ? n * r.i[n - 1][m] : 0.0) - 2 * ag * r.i[n + 1][m];
            r.db[n][m] = (m > 0 ? m * r.i[n][m - 1] : 0.0) - 2 * ah * r.i[n][m + 1];
        }
}

}  // namespace

void setpnrm() {
    SHLNRM.pnrm[0] = 0;
    for (int c = 1; c <= 84; ++c) SHLNRM.pnrm[size_t(c)] = component_norm(c);
}

void setconi(double* coef, int p) {
    for (int c = 1; c <= 84; ++c) coef[c - 1] = component_coef(c, p);
}

void so1e_integrals(const double* zeff, double* lx, double* ly, double* lz, int onecnt) {
    if (OUTPUT.itol == 0) OUTPUT.itol = 20;
    const double cutoff = OUTPUT.itol * 2.30258;
    setpnrm();
    double* out[3] = {lx, ly, lz};
    std::vector<double> ci(84), cj(84);
    for (int ii = 1; ii <= NSHEL.nshell; ++ii)
        for (int jj = 1; jj <= ii; ++jj) {
            if (onecnt == 1 && NSHEL.katom[ii] != NSHEL.katom[jj]) continue;
            const double* A = INFOA.c[size_t(NSHEL.katom[ii])].data();
            const double* B = INFOA.c[size_t(NSHEL.katom[jj])].data();
            const int li = NSHEL.ktype[ii] - 1, lj = NSHEL.ktype[jj] - 1;
            const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii], minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj];
            double rr = 0;
            for (int x = 0; x < 3; ++x) rr += (A[x] - B[x]) * (A[x] - B[x]);
            double acc[kNc][kNc][3] = {};
            for (int ig = NSHEL.kstart[ii]; ig < NSHEL.kstart[ii] + NSHEL.kng[ii]; ++ig)
                for (int jg = NSHEL.kstart[jj]; jg < NSHEL.kstart[jj] + NSHEL.kng[jj]; ++jg) {
                    const double ag = NSHEL.ex[size_t(ig)], ah = NSHEL.ex[size_t(jg)], a = ag + ah;
                    const double e = ag * ah * rr / a;
                    if (e > cutoff) continue;
                    double p[3];
                    for (int x = 0; x < 3; ++x) p[x] = (ag * A[x] + ah * B[x]) / a;
                    const double f0 = kTwoOverSqrtPi * std::exp(-e) / a;
                    setconi(ci.data(), ig);
                    setconi(cj.data(), jg);
                    for (int c = 1; c <= INFOA.nat; ++c) {
                        const double z = zeff[c - 1];
                        if (z == 0) continue;
                        const double* C = INFOA.c[size_t(c)].data();
                        double pc = 0;
                        for (int x = 0; x < 3; ++x) pc += (p[x] - C[x]) * (p[x] - C[x]);
                        ROOT.xx = a * pc;
                        ROOT.nroots = (li + lj + 1) / 2 + 2;
                        rys_roots();
                        for (int r = 1; r <= ROOT.nroots; ++r) {
                            const double u = ROOT.u[size_t(r)], w = ROOT.w[size_t(r)];
                            const double uu = 1 / (a * (1 + u)), b00 = uu / 2;
                            Xyz d[3];
                            for (int x = 0; x < 3; ++x) {
                                const double c00 = uu * (a * u * C[x] + a * p[x]) - A[x];
                                const double start = x == 2 ? z * w * f0 * std::sqrt(M_PI) : std::sqrt(M_PI);
                                xyz1e(d[x], li, lj, c00, b00, A[x] - B[x], start, ag, ah);
                            }
                            for (int i = mini; i <= maxi; ++i) {
                                const CartPow& pi = cart_powers(i);
                                const int jtop = ii == jj ? i - 1 : maxj;
                                for (int j = minj; j <= jtop; ++j) {
                                    const CartPow& pj = cart_powers(j);
                                    const int nx = pi.lx, ny = pi.ly, nz = pi.lz, mx = pj.lx, my = pj.ly, mz = pj.lz;
                                    const double f = ci[size_t(i - 1)] * cj[size_t(j - 1)];
                                    double* t = acc[i - mini][j - minj];
                                    t[0] += f * d[0].i[nx][mx] *
                                            (d[1].da[ny][my] * d[2].db[nz][mz] - d[1].db[ny][my] * d[2].da[nz][mz]);
                                    t[1] += f * d[1].i[ny][my] *
                                            (d[2].da[nz][mz] * d[0].db[nx][mx] - d[2].db[nz][mz] * d[0].da[nx][mx]);
                                    t[2] += f * d[2].i[nz][mz] *
                                            (d[0].da[nx][mx] * d[1].db[ny][my] - d[0].db[nx][mx] * d[1].da[ny][my]);
                                }
                            }
                        }
                    }
                }
            for (int i = mini; i <= maxi; ++i) {
                const int jtop = ii == jj ? i - 1 : maxj;
                for (int j = minj; j <= jtop; ++j) {
                    const int64_t n = NSHEL.kloc[ii] + i - mini, m = NSHEL.kloc[jj] + j - minj;
                    const size_t k = size_t(n * (n - 1) / 2 + m - 1);
                    const double nf = SHLNRM.pnrm[size_t(i)] * SHLNRM.pnrm[size_t(j)];
                    for (int x = 0; x < 3; ++x) out[x][k] += nf * acc[i - mini][j - minj][x];
                }
            }
        }
}

namespace {

// Cartesian monomials x^a y^b z^c of every degree up to kMaxDeg, by degree and within a degree by
// falling power of x, then of y: monomial (a, b, c) at deg_off(a + b + c) + in_deg(b, c).
constexpr int kMaxDeg = 2 * kMaxL + 2;  // the electron-1 powers: a + b + 2 for a g g pair
constexpr int deg_off(int n) { return n * (n + 1) * (n + 2) / 6; }
constexpr int in_deg(int b, int c) { return (b + c) * (b + c + 1) / 2 + c; }
constexpr int mono(int a, int b, int c) { return deg_off(a + b + c) + in_deg(b, c); }
constexpr int deg_count(int n) { return (n + 1) * (n + 2) / 2; }

struct Mono {
    int p[3];
};
struct MonoTable {
    std::array<Mono, size_t(deg_off(kMaxDeg + 1))> m{};
    constexpr MonoTable() {
        for (int n = 0; n <= kMaxDeg; ++n)
            for (int a = n; a >= 0; --a)
                for (int b = n - a; b >= 0; --b) m[size_t(mono(a, b, n - a - b))] = Mono{{a, b, n - a - b}};
    }
};
constexpr MonoTable kMono;

// Degree of the Cartesian component c (1 s, 2-4 p, 5-10 d, 11-20 f, 21-35 g).
int comp_degree(int c) {
    int d = 0;
    while (deg_off(d + 1) < c) ++d;
    return d;
}

// Transfer to the second centre: from the rows R(e) of the monomials e of every degree from lo
// (row of e at (mono(e) - deg_off(lo)) is) to U(a, b), a of degree la >= lo, b of degree lb, la + lb
// at most the top degree of the rows, row (in_deg(a) deg_count(lb) + in_deg(b)) at that times os;
// n values a row: (a, b + 1_x) = (a + 1_x, b) + (A - B)_x (a, b), one degree of b at a time.
struct HrrStep {
    int out, up, same, dir;  // rows of the level made and of the level before
};
struct HrrPlan {
    std::vector<std::vector<HrrStep>> level;  // level j makes b of degree j + 1
};
const HrrPlan& hrr_plan(int la, int lb) {
    static std::array<std::array<HrrPlan, kMaxL + 2>, kMaxDeg + 1> plans;
    static std::array<std::array<bool, kMaxL + 2>, kMaxDeg + 1> made{};
    HrrPlan& p = plans[size_t(la)][size_t(lb)];
    if (made[size_t(la)][size_t(lb)]) return p;
    p.level.resize(size_t(lb));
    for (int j = 0; j < lb; ++j) {
        const int na = deg_off(la + lb - j) - deg_off(la), nbo = deg_count(j), nbn = deg_count(j + 1);
        std::vector<HrrStep>& st = p.level[size_t(j)];
        for (int ib = 0; ib < nbn; ++ib) {
            const Mono& b = kMono.m[size_t(deg_off(j + 1) + ib)];
            const int d = b.p[0] > 0 ? 0 : (b.p[1] > 0 ? 1 : 2);
            int bm[3] = {b.p[0], b.p[1], b.p[2]};
            --bm[d];
            const int ibm = in_deg(bm[1], bm[2]);
            for (int ia = 0; ia < na; ++ia) {
                const Mono& a = kMono.m[size_t(deg_off(la) + ia)];
                int ap[3] = {a.p[0], a.p[1], a.p[2]};
                ++ap[d];
                const int iap = mono(ap[0], ap[1], ap[2]) - deg_off(la);
                st.push_back(HrrStep{ia * nbn + ib, iap * nbo + ibm, ia * nbo + ibm, d});
            }
        }
    }
    made[size_t(la)][size_t(lb)] = true;
    return p;
}

// The output values of a row lie es apart (es = 1: contiguous; a transposed output takes os = 1 and
// es = the row count). With perm set, output row r goes to place perm[r]; with inperm set, input
// row r (from the first of degree la) is read at place inperm[r]. N > 0: n is N.
template <int N>
void hrr_n(const double* in, size_t is, int lo, int la, int lb, int n_run, const double* ab, std::vector<double>& w0,
           std::vector<double>& w1, double* out, size_t os, size_t es, const int* perm, const int* inperm) {
    const int n = N > 0 ? N : n_run;
    const double* cur = in + size_t(deg_off(la) - deg_off(lo)) * is;
    if (lb == 0) {
        for (int r = 0; r < deg_count(la); ++r) {
            const size_t at = size_t(perm ? perm[r] : r) * os;
            const double* src = cur + size_t(inperm ? inperm[r] : r) * is;
            for (int x = 0; x < n; ++x) out[at + size_t(x) * es] = src[x];
        }
        return;
    }
    const HrrPlan& plan = hrr_plan(la, lb);
    size_t cs = is;
    for (int j = 0; j < lb; ++j) {
        double* next;
        size_t ns;
        if (j + 1 == lb) {
            next = out, ns = os;
        } else {
            std::vector<double>& w = (j % 2 == 0) ? w0 : w1;
            const size_t need = size_t(deg_off(la + lb - j) - deg_off(la)) * size_t(deg_count(j + 1)) * size_t(n);
            if (w.size() < need) w.resize(need);
            next = w.data(), ns = size_t(n);
        }
        const size_t xs = j + 1 == lb ? es : 1;
        // At the first level the rows are the monomials a themselves (b = 0).
        const int* ip = j == 0 ? inperm : nullptr;
        for (const HrrStep& st : plan.level[size_t(j)]) {
            const double* up = cur + size_t(ip ? ip[st.up] : st.up) * cs;
            const double* sm = cur + size_t(ip ? ip[st.same] : st.same) * cs;
            double* o = next + size_t(j + 1 == lb && perm ? perm[st.out] : st.out) * ns;
            const double f = ab[st.dir];
            if (xs == 1)
                for (int x = 0; x < n; ++x) o[x] = up[x] + f * sm[x];
            else
                for (int x = 0; x < n; ++x) o[size_t(x) * xs] = up[x] + f * sm[x];
        }
        cur = next, cs = ns;
    }
}
// Rows of the lengths the ket pairs of s, p and d shells (and the electron-1 monomials of the
// lower degrees) give have loops of fixed length.
void hrr(const double* in, size_t is, int lo, int la, int lb, int n, const double* ab, std::vector<double>& w0,
         std::vector<double>& w1, double* out, size_t os, size_t es = 1, const int* perm = nullptr,
         const int* inperm = nullptr) {
    switch (n) {
        case 1: return hrr_n<1>(in, is, lo, la, lb, n, ab, w0, w1, out, os, es, perm, inperm);
        case 3: return hrr_n<3>(in, is, lo, la, lb, n, ab, w0, w1, out, os, es, perm, inperm);
        case 4: return hrr_n<4>(in, is, lo, la, lb, n, ab, w0, w1, out, os, es, perm, inperm);
        case 6: return hrr_n<6>(in, is, lo, la, lb, n, ab, w0, w1, out, os, es, perm, inperm);
        case 9: return hrr_n<9>(in, is, lo, la, lb, n, ab, w0, w1, out, os, es, perm, inperm);
        case 10: return hrr_n<10>(in, is, lo, la, lb, n, ab, w0, w1, out, os, es, perm, inperm);
        default: return hrr_n<0>(in, is, lo, la, lb, n, ab, w0, w1, out, os, es, perm, inperm);
    }
}

// Rows of n values: y = a x (SET) or y += a x, for the rows of x and y (strides xs, ys); the
// lengths the electron-1 monomials of s, p and d pairs give run in loops of fixed length.
template <int N, bool SET>
[[gnu::always_inline]] inline void scale_rows_n(double* y, size_t ys, const double* x, size_t xs, int rows, double a,
                                                int n_run) {
    const int n = N > 0 ? N : n_run;
    for (int f = 0; f < rows; ++f) {
        double* d = y + size_t(f) * ys;
        const double* v = x + size_t(f) * xs;
        for (int e = 0; e < n; ++e) {
            if constexpr (SET)
                d[e] = a * v[e];
            else
                d[e] += a * v[e];
        }
    }
}
template <bool SET>
void scale_rows(double* y, size_t ys, const double* x, size_t xs, int rows, double a, int n) {
    switch (n) {
        case 1: return scale_rows_n<1, SET>(y, ys, x, xs, rows, a, n);
        case 3: return scale_rows_n<3, SET>(y, ys, x, xs, rows, a, n);
        case 4: return scale_rows_n<4, SET>(y, ys, x, xs, rows, a, n);
        case 6: return scale_rows_n<6, SET>(y, ys, x, xs, rows, a, n);
        case 10: return scale_rows_n<10, SET>(y, ys, x, xs, rows, a, n);
        default: return scale_rows_n<0, SET>(y, ys, x, xs, rows, a, n);
    }
}

// The weighted sums under planes: runs of values (to, from, length) of x times a, set (SET) or
// added at y + to. The 256-bit form is the same loop compiled for AVX2 without fused
// multiply-adds: the same bits.
struct Run {
    int to, from, len;
};
template <bool SET>
[[gnu::always_inline]] inline void scale_runs_body(double* y, const double* x, const Run* runs, int nrun, double a) {
    for (int r = 0; r < nrun; ++r) {
        double* d = y + runs[r].to;
        const double* v = x + runs[r].from;
        const int len = runs[r].len;
        for (int e = 0; e < len; ++e) {
            if constexpr (SET)
                d[e] = a * v[e];
            else
                d[e] += a * v[e];
        }
    }
}
template <bool SET>
void scale_runs(double* y, const double* x, const Run* runs, int nrun, double a) {
    scale_runs_body<SET>(y, x, runs, nrun, a);
}
template <bool SET>
[[gnu::target("avx2")]] void scale_runs_avx2(double* y, const double* x, const Run* runs, int nrun, double a) {
    scale_runs_body<SET>(y, x, runs, nrun, a);
}

// Parity of a monomial or component along each axis: bit a set for an odd power along axis a.
int parity_bits(int px, int py, int pz) { return (px & 1) | (py & 1) << 1 | (pz & 1) << 2; }

// The entries (e 0 | f 0) a quartet forms when every centre lies in the coordinate planes of a
// mask m (bit a: the plane a = 0): the reflection through such a plane leaves each centre in
// place, so (e 0 | f 0) vanishes unless e and f have the same parities along the normals (the
// class of a monomial: its parity bits and m). Only the others are formed and kept, packed: row f
// holds the monomials e of its class in their order, at row[f] .. row[f + 1]. With no planes
// every entry is kept, row f at f ne.
//
// A sum over electron-1 monomials of the degrees of rows r0 .. r1 (see Combo) holds them by class,
// each class in its order: for each combo and weight, seg[c] is where class c starts in such a
// row, and perm the place in it of each monomial (from row r0 on), for the transfer to B.
struct Off3 {
    int x, y, z;  // offsets of (e_x, f_x), (e_y, f_y), (e_z, f_z) in the one-dimensional tables
};
struct EvalPlan {
    std::vector<Off3> ent;     // by place in the packed rows
    std::vector<int> row;      // nf + 1
    std::vector<int> fcls;     // class of each f
    std::vector<int> cnt;      // cnt[8 e + c]: the monomials of class c before e (e = 0 .. ne)
    struct Sums {
        std::array<int, 9> seg{};
        std::vector<int> perm;
        std::vector<Run> runs;  // row f's monomials r0 .. r1 of its class to their place, by row
    };
    std::vector<std::array<Sums, 4>> sums;  // by combo and weight
};

// The plain integrals of one primitive quartet: E = sum over the roots of the product of the three
// one-dimensional G(e_x, f_x) (the weight and the prefactor in the z tables), for the n entries of
// the plan, added to out (ADD) or stored there. The 256-bit form is the same loop compiled for AVX2
// without fused multiply-adds: the same bits.
template <int NR, bool ADD>
[[gnu::always_inline]] inline void eval_body(int nr_run, const double* gx, const double* gy, const double* gz,
                                             const Off3* ent, int n, double* out) {
    const int nr = NR > 0 ? NR : nr_run;
    for (int k = 0; k < n; ++k) {
        const double *x = gx + ent[k].x, *y = gy + ent[k].y, *z = gz + ent[k].z;
        double t = 0;
        for (int r = 0; r < nr; ++r) t += x[r] * y[r] * z[r];
        if constexpr (ADD)
            out[k] += t;
        else
            out[k] = t;
    }
}
template <int NR, bool ADD>
void eval_rows(int nr_run, const double* gx, const double* gy, const double* gz, const Off3* ent, int n,
               double* out) {
    eval_body<NR, ADD>(nr_run, gx, gy, gz, ent, n, out);
}
template <int NR, bool ADD>
[[gnu::noinline, gnu::target("avx2")]] void eval_rows_avx2(int nr_run, const double* gx, const double* gy,
                                                           const double* gz, const Off3* ent, int n, double* out) {
    eval_body<NR, ADD>(nr_run, gx, gy, gz, ent, n, out);
}
// For two to four roots the 256-bit form multiplies the roots of one entry side by side (for three
// the fourth lane reads the next table entry, which is not summed; the tables are padded at the
// end) and adds the products in root order as the portable form does. Four entries at a time have
// their products transposed, so that root r of the four stands in one vector and the sums over the
// roots are vector additions in root order; the last entries one at a time.
template <int NR>
[[gnu::always_inline, gnu::target("avx2")]] inline double lanes_one(const double* x, const double* y,
                                                                    const double* z) {
    if constexpr (NR == 2) {
        const __m128d p = _mm_mul_pd(_mm_mul_pd(_mm_loadu_pd(x), _mm_loadu_pd(y)), _mm_loadu_pd(z));
        return _mm_cvtsd_f64(p) + _mm_cvtsd_f64(_mm_unpackhi_pd(p, p));
    } else {
        const __m256d p = _mm256_mul_pd(_mm256_mul_pd(_mm256_loadu_pd(x), _mm256_loadu_pd(y)), _mm256_loadu_pd(z));
        const __m128d lo = _mm256_castpd256_pd128(p), hi = _mm256_extractf128_pd(p, 1);
        double t = _mm_cvtsd_f64(lo) + _mm_cvtsd_f64(_mm_unpackhi_pd(lo, lo));
        t += _mm_cvtsd_f64(hi);
        if constexpr (NR == 4) t += _mm_cvtsd_f64(_mm_unpackhi_pd(hi, hi));
        return t;
    }
}
template <int NR>
[[gnu::always_inline, gnu::target("avx2")]] inline __m256d lanes_four(const double* gx, const double* gy,
                                                                      const double* gz, const Off3* e) {
    if constexpr (NR == 2) {
        __m256d p[2];
        for (int h = 0; h < 2; ++h) {
            const Off3 &a = e[2 * h], &b = e[2 * h + 1];
            const __m256d x =
                _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(gx + a.x)), _mm_loadu_pd(gx + b.x), 1);
            const __m256d y =
                _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(gy + a.y)), _mm_loadu_pd(gy + b.y), 1);
            const __m256d z =
                _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(gz + a.z)), _mm_loadu_pd(gz + b.z), 1);
            p[h] = _mm256_mul_pd(_mm256_mul_pd(x, y), z);
        }
        // (e0 e2 e1 e3) back to the order of the entries.
        return _mm256_permute4x64_pd(_mm256_hadd_pd(p[0], p[1]), 0xd8);
    } else {
        __m256d p[4];
        for (int h = 0; h < 4; ++h)
            p[h] = _mm256_mul_pd(_mm256_mul_pd(_mm256_loadu_pd(gx + e[h].x), _mm256_loadu_pd(gy + e[h].y)),
                                 _mm256_loadu_pd(gz + e[h].z));
        const __m256d t0 = _mm256_unpacklo_pd(p[0], p[1]), t1 = _mm256_unpackhi_pd(p[0], p[1]);
        const __m256d t2 = _mm256_unpacklo_pd(p[2], p[3]), t3 = _mm256_unpackhi_pd(p[2], p[3]);
        __m256d t = _mm256_add_pd(_mm256_permute2f128_pd(t0, t2, 0x20), _mm256_permute2f128_pd(t1, t3, 0x20));
        t = _mm256_add_pd(t, _mm256_permute2f128_pd(t0, t2, 0x31));
        if constexpr (NR == 4) t = _mm256_add_pd(t, _mm256_permute2f128_pd(t1, t3, 0x31));
        return t;
    }
}
template <int NR, bool ADD>
[[gnu::noinline, gnu::target("avx2")]] void eval_rows_lanes(int, const double* gx, const double* gy, const double* gz,
                                                            const Off3* ent, int n, double* out) {
    static_assert(NR >= 2 && NR <= 4);
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d t = lanes_four<NR>(gx, gy, gz, ent + k);
        if constexpr (ADD)
            _mm256_storeu_pd(out + k, _mm256_add_pd(_mm256_loadu_pd(out + k), t));
        else
            _mm256_storeu_pd(out + k, t);
    }
    for (; k < n; ++k) {
        const double t = lanes_one<NR>(gx + ent[k].x, gy + ent[k].y, gz + ent[k].z);
        if constexpr (ADD)
            out[k] += t;
        else
            out[k] = t;
    }
}
using EvalFn = void (*)(int, const double*, const double*, const double*, const Off3*, int, double*);
template <bool ADD>
EvalFn eval_for(int nr) {
    const bool v = CPU_AVX2;
    switch (nr) {
        case 1: return v ? &eval_rows_avx2<1, ADD> : &eval_rows<1, ADD>;
        case 2: return v ? &eval_rows_lanes<2, ADD> : &eval_rows<2, ADD>;
        case 3: return v ? &eval_rows_lanes<3, ADD> : &eval_rows<3, ADD>;
        case 4: return v ? &eval_rows_lanes<4, ADD> : &eval_rows<4, ADD>;
        case 5: return v ? &eval_rows_avx2<5, ADD> : &eval_rows<5, ADD>;
        case 6: return v ? &eval_rows_avx2<6, ADD> : &eval_rows<6, ADD>;
        default: return v ? &eval_rows_avx2<0, ADD> : &eval_rows<0, ADD>;
    }
}

// The one-dimensional integrals G(n, m) of one primitive quartet, electron 1 from A (n <= n1) and
// electron 2 from C (m <= n2), at g[x gsz + (n (n2 + 1) + m) nr + root] for the coordinate x, all
// roots in one pass (root innermost); the recursion coefficients per root (b00, b10, b01 shared
// by the coordinates; c00, c00p and the start value at [x nr + root]).
struct RootCoef {
    double b00[MXRYS], b10[MXRYS], b01[MXRYS];
    double c00[3 * MXRYS], c00p[3 * MXRYS], start[3 * MXRYS];
};
[[gnu::always_inline]] inline void g2e_roots_body(const int n1, const int n2, const int nr, double* g, size_t gsz,
                                                  const RootCoef& rc) {
    const int s = (n2 + 1) * nr;
    for (int x = 0; x < 3; ++x) {
        double* gx = g + size_t(x) * gsz;
        const double *c00 = rc.c00 + x * nr, *c00p = rc.c00p + x * nr, *st = rc.start + x * nr;
        auto at = [&](int n, int m) { return gx + size_t(n * s + m * nr); };
        for (int r = 0; r < nr; ++r) at(0, 0)[r] = st[r];
        for (int n = 0; n < n1; ++n) {
            double* o = at(n + 1, 0);
            const double *a0 = at(n, 0), *am = n > 0 ? at(n - 1, 0) : nullptr;
            for (int r = 0; r < nr; ++r) o[r] = c00[r] * a0[r] + (n > 0 ? n * rc.b10[r] * am[r] : 0.0);
        }
        for (int m = 0; m < n2; ++m)
            for (int n = 0; n <= n1; ++n) {
                double* o = at(n, m + 1);
                const double *a0 = at(n, m), *mm = m > 0 ? at(n, m - 1) : nullptr, *nm = n > 0 ? at(n - 1, m) : nullptr;
                for (int r = 0; r < nr; ++r)
                    o[r] = c00p[r] * a0[r] + (m > 0 ? m * rc.b01[r] * mm[r] : 0.0) +
                           (n > 0 ? n * rc.b00[r] * nm[r] : 0.0);
            }
    }
}
using G2eRootsFn = void (*)(int, int, int, double*, size_t, const RootCoef&);
void g2e_roots_any(int n1, int n2, int nr, double* g, size_t gsz, const RootCoef& rc) {
    g2e_roots_body(n1, n2, nr, g, gsz, rc);
}
// Unrolled versions for the degrees of shells up to d (n1 <= 5, n2 <= 4) and their root counts.
template <int N1, int N2>
void g2e_roots_fixed(int, int, int, double* g, size_t gsz, const RootCoef& rc) {
    constexpr int NR = (N1 + N2) / 2 + 1;
    g2e_roots_body(N1, N2, NR, g, gsz, rc);
}
// The same compiled for AVX2 without fused multiply-adds (the same bits).
template <int N1, int N2>
[[gnu::target("avx2")]] void g2e_roots_fixed_avx2(int, int, int, double* g, size_t gsz, const RootCoef& rc) {
    constexpr int NR = (N1 + N2) / 2 + 1;
    g2e_roots_body(N1, N2, NR, g, gsz, rc);
}
template <size_t... K>
constexpr std::array<G2eRootsFn, sizeof...(K)> g2e_roots_table(std::index_sequence<K...>) {
    return {&g2e_roots_fixed<int(K / 5), int(K % 5)>...};
}
template <size_t... K>
constexpr std::array<G2eRootsFn, sizeof...(K)> g2e_roots_table_avx2(std::index_sequence<K...>) {
    return {&g2e_roots_fixed_avx2<int(K / 5), int(K % 5)>...};
}
constexpr std::array<G2eRootsFn, 30> kG2eRootsFixed = g2e_roots_table(std::make_index_sequence<30>{});
constexpr std::array<G2eRootsFn, 30> kG2eRootsFixedAvx2 = g2e_roots_table_avx2(std::make_index_sequence<30>{});
G2eRootsFn g2e_roots_for(int n1, int n2, int nr) {
    if (n1 > 5 || n2 > 4 || nr != (n1 + n2) / 2 + 1) return &g2e_roots_any;
    return (CPU_AVX2 ? kG2eRootsFixedAvx2 : kG2eRootsFixed)[size_t(n1 * 5 + n2)];
}

// The curl of a bra component pair (i, j) of a part pair, for all its ket pairs cd at once: for
// each component x its terms t0[x] .. t0[x + 1] of the shape's list, a weighted sum (offset of its
// cd = 0 entry in the transferred sums, cd contiguous) times an integer factor, and for the
// alpha_a alpha_b terms a component dir of A - B (3 for none).
struct Term {
    int off, dir;
    double fac;
};
// With coordinate planes m (see so2e_quartet_sets) the terms along their normals, where A and B
// agree, are left out: the terms of mask m are t0[m][x] .. t0[m][x + 1] of the list of mask m.
struct BraCurl {
    int t0[8][4];
    int par;  // parity bits of the two components together
};
// One curl sum over n consecutive ket pairs: y = sum over the terms m0 .. m1 of fac g[dir] times
// the n values at t + off, in term order (short lengths in loops of fixed length).
template <int N>
[[gnu::always_inline]] inline void curl_terms_n(double* y, const Term* terms, int m0, int m1, const double* t,
                                                const double* g, int n_run) {
    const int n = N > 0 ? N : n_run;
    for (int e = 0; e < n; ++e) y[e] = 0.0;
    for (int m = m0; m < m1; ++m) {
        const double fg = terms[m].fac * g[terms[m].dir];
        const double* tm = t + terms[m].off;
        for (int e = 0; e < n; ++e) y[e] += fg * tm[e];
    }
}
void curl_terms(double* y, const Term* terms, int m0, int m1, const double* t, const double* g, int n) {
    switch (n) {
        case 1: return curl_terms_n<1>(y, terms, m0, m1, t, g, n);
        case 2: return curl_terms_n<2>(y, terms, m0, m1, t, g, n);
        case 3: return curl_terms_n<3>(y, terms, m0, m1, t, g, n);
        case 4: return curl_terms_n<4>(y, terms, m0, m1, t, g, n);
        case 5: return curl_terms_n<5>(y, terms, m0, m1, t, g, n);
        case 6: return curl_terms_n<6>(y, terms, m0, m1, t, g, n);
        case 9: return curl_terms_n<9>(y, terms, m0, m1, t, g, n);
        default: return curl_terms_n<0>(y, terms, m0, m1, t, g, n);
    }
}
// A stored component quadruple: the offset of its three values in the block, its four components,
// its bra pair (index into the part pair's BraCurl list), the place of its ket pair cd, and the
// parity bits of the four components together.
struct Quad {
    size_t at;
    int comp[4];
    int bra, cd, par;
};
// The part of one shell of a given degree (an L shell has an s and a p part): its component range.
struct Part {
    int l, c0, c1;
};

// The degrees of the electron-1 pair weight w needs for parts of degrees la, lb (false when a
// power would drop below 0): (a - 1, b - 1), (a + 1, b - 1), (a - 1, b + 1), (a + 1, b).
bool weight_degrees(int w, int la, int lb, int& ta, int& tb) {
    ta = la + ((w & 1) ? 1 : -1);
    tb = w == 3 ? lb : lb + ((w & 2) ? 1 : -1);
    return ta >= 0 && tb >= 0;
}

// A pair of parts (bra part pair nket + ket part pair): its degrees, and for each weight the rows
// (electron-1 monomials r0 .. r1 from the first of degree elo) and columns (electron-2 monomials c0
// .. c1 from the first of degree flo) of the sums it needs and where those sums start (acc, rows
// contiguous); its group and its place among the group's part pairs.
struct Combo {
    int la, lb, lc, ld, ncd, c0, c1;
    int r0[4], r1[4], nbw[4], acc[5];
    int group, member;
    bool used;
};

// The used part pairs of one bra part pair (with pick set, each used part pair on its own), whose
// transfers to B and curl sums are formed together: a row holds the ncd ket pairs of all of them,
// placed by their parity bits (those of parity bits p at cds[p] .. cds[p + 1], by part pair and
// in order within each), so the values a curl sum needs under coordinate planes lie in few runs.
// The transfers of weight w start at base[w].
struct Group {
    std::vector<int> combos;              // the part pairs
    std::vector<std::vector<int>> place;  // by part pair of the group: the place of each ket pair cd
    int ncd = 0, base[5] = {}, cds[9] = {};
    // By mask of coordinate planes m and parity bits w: the ranges of ket pair places whose parity
    // bits agree with w along the normals of m (count, then from, to of each).
    std::array<std::array<int, 9>, 64> cdrange{};
    std::vector<BraCurl> curls;
    std::vector<Quad> quads;  // by their parity bits, in block order within each
    int qpar[9] = {};         // those of parity bits p at qpar[p] .. qpar[p + 1]
};

// The stored entries of the quadruples q0 .. q1 for the components in the bits of KX, from their
// curl sums (three rows of ncd values per bra pair).
template <int KX>
void scatter_quads(const Quad* q0, const Quad* q1, const double* curl, size_t ncd, double* block) {
    for (const Quad* q = q0; q < q1; ++q) {
        double* v = block + q->at;
        const double nf4 = SHLNRM.pnrm[size_t(q->comp[0])] * SHLNRM.pnrm[size_t(q->comp[1])] *
                           SHLNRM.pnrm[size_t(q->comp[2])] * SHLNRM.pnrm[size_t(q->comp[3])];
        const double* s = &curl[3 * size_t(q->bra) * ncd + size_t(q->cd)];
        if constexpr ((KX & 1) != 0) v[0] -= nf4 * s[0];
        if constexpr ((KX & 2) != 0) v[1] -= nf4 * s[ncd];
        if constexpr ((KX & 4) != 0) v[2] -= nf4 * s[2 * ncd];
    }
}
void scatter_quads(int kx, const Quad* q0, const Quad* q1, const double* curl, size_t ncd, double* block) {
    switch (kx) {
        case 1: return scatter_quads<1>(q0, q1, curl, ncd, block);
        case 2: return scatter_quads<2>(q0, q1, curl, ncd, block);
        case 3: return scatter_quads<3>(q0, q1, curl, ncd, block);
        case 4: return scatter_quads<4>(q0, q1, curl, ncd, block);
        case 5: return scatter_quads<5>(q0, q1, curl, ncd, block);
        case 6: return scatter_quads<6>(q0, q1, curl, ncd, block);
        case 7: return scatter_quads<7>(q0, q1, curl, ncd, block);
        default: return;
    }
}

// What a quartet's computation needs of its shell types and stored set only.
struct Shape {
    std::array<std::array<Part, kMaxL + 1>, 4> part{};
    int np[4];
    int n1, n2, elo, flo, ne, nf;
    std::vector<int> eo, fo;  // powers of the electron-1 and electron-2 monomials (x, y, z)
    std::vector<Combo> combos;
    std::vector<Group> groups;
    std::array<std::vector<Term>, 8> terms;  // by mask of coordinate planes
    bool stored = false;
    std::array<EvalPlan, 8> plans;  // by mask of coordinate planes, made when first needed
    std::array<bool, 8> planned{};
};

Shape make_shape(const int* mn, const int* mx, bool same12, bool same34, int pick, int nc) {
    Shape sp;
    for (int s = 0; s < 4; ++s) {
        sp.np[s] = 0;
        for (int d = comp_degree(mn[s]); d <= comp_degree(mx[s]); ++d) {
            const int c0 = std::max(mn[s], deg_off(d) + 1), c1 = std::min(mx[s], deg_off(d + 1));
            if (c0 <= c1) sp.part[size_t(s)][size_t(sp.np[s]++)] = Part{d, c0, c1};
        }
    }
    auto lof = [&](int s, int k) { return sp.part[size_t(s)][size_t(k)].l; };
    auto part_of = [&](int s, int c) {
        int k = 0;
        while (c > sp.part[size_t(s)][size_t(k)].c1) ++k;
        return k;
    };
    const int* np = sp.np;
    sp.n1 = lof(0, np[0] - 1) + lof(1, np[1] - 1) + 1;
    sp.n2 = lof(2, np[2] - 1) + lof(3, np[3] - 1);
    sp.elo = std::max(0, lof(0, 0) - 1);
    sp.flo = lof(2, 0);
    sp.ne = deg_off(sp.n1 + 1) - deg_off(sp.elo);
    sp.nf = deg_off(sp.n2 + 1) - deg_off(sp.flo);
    for (int e = 0; e < sp.ne; ++e)
        for (int x = 0; x < 3; ++x) sp.eo.push_back(kMono.m[size_t(deg_off(sp.elo) + e)].p[x]);
    for (int f = 0; f < sp.nf; ++f)
        for (int x = 0; x < 3; ++x) sp.fo.push_back(kMono.m[size_t(deg_off(sp.flo) + f)].p[x]);
    auto par_of = [](const int* p) { return parity_bits(p[0], p[1], p[2]); };
    const int nbra = np[0] * np[1], nket = np[2] * np[3], ncombo = nbra * nket;
    sp.combos.assign(size_t(ncombo), Combo{});
    // By part pair: the parity bits of each of its ket pairs.
    std::vector<std::vector<int>> cdpar(static_cast<size_t>(ncombo));
    for (int bp = 0; bp < nbra; ++bp)
        for (int kp = 0; kp < nket; ++kp) {
            Combo& c = sp.combos[size_t(bp * nket + kp)];
            c.la = lof(0, bp / np[1]), c.lb = lof(1, bp % np[1]), c.lc = lof(2, kp / np[3]), c.ld = lof(3, kp % np[3]);
            c.ncd = deg_count(c.lc) * deg_count(c.ld);
            std::vector<int>& cp = cdpar[size_t(bp * nket + kp)];
            cp.resize(size_t(c.ncd));
            for (int kc = 0; kc < deg_count(c.lc); ++kc)
                for (int kd = 0; kd < deg_count(c.ld); ++kd)
                    cp[size_t(kc * deg_count(c.ld) + kd)] =
                        par_of(kMono.m[size_t(deg_off(c.lc) + kc)].p) ^ par_of(kMono.m[size_t(deg_off(c.ld) + kd)].p);
            c.c0 = deg_off(c.lc) - deg_off(sp.flo);
            c.c1 = deg_off(c.lc + c.ld + 1) - deg_off(sp.flo);
            for (int w = 0; w < 4; ++w) {
                int ta, tb;
                const bool ok = weight_degrees(w, c.la, c.lb, ta, tb);
                c.r0[w] = ok ? deg_off(ta) - deg_off(sp.elo) : 0;
                c.r1[w] = ok ? deg_off(ta + tb + 1) - deg_off(sp.elo) : 0;
                c.nbw[w] = ok ? deg_count(tb) : 0;
            }
        }
    // Every stored component quadruple with its part pair.
    auto each_quad = [&](auto&& use) {
        for (int i = mn[0]; i <= mx[0]; ++i)
            for (int j = mn[1]; j <= (same12 ? i - 1 : mx[1]); ++j)
                for (int k = mn[2]; k <= mx[2]; ++k)
                    for (int m = mn[3]; m <= (same34 ? k : mx[3]); ++m) {
                        if ((pick == 1 && m != k) || (pick == 2 && m != j)) continue;
                        use(i, j, k, m,
                            (part_of(0, i) * np[1] + part_of(1, j)) * nket + part_of(2, k) * np[3] + part_of(3, m));
                    }
    };
    each_quad([&](int, int, int, int, int combo) { sp.combos[size_t(combo)].used = sp.stored = true; });
    for (int bp = 0; bp < nbra; ++bp)
        for (int kp = 0, open = 0; kp < nket; ++kp) {
            const int k = bp * nket + kp;
            Combo& c = sp.combos[size_t(k)];
            if (!c.used) continue;
            // With pick set a bra component pair meets only some of the ket part pairs: each part
            // pair on its own.
            if (pick != 0 || !open) sp.groups.emplace_back(), open = 1;
            c.group = int(sp.groups.size()) - 1;
            c.member = int(sp.groups.back().combos.size());
            sp.groups.back().combos.push_back(k);
        }
    for (Group& gr : sp.groups) {
        gr.place.resize(gr.combos.size());
        for (size_t g = 0; g < gr.combos.size(); ++g)
            gr.place[g].assign(size_t(sp.combos[size_t(gr.combos[g])].ncd), 0);
        int at = 0;
        for (int p = 0; p < 8; ++p) {
            gr.cds[p] = at;
            for (size_t g = 0; g < gr.combos.size(); ++g) {
                const std::vector<int>& cp = cdpar[size_t(gr.combos[g])];
                for (size_t cd = 0; cd < cp.size(); ++cd)
                    if (cp[cd] == p) gr.place[g][cd] = at++;
            }
        }
        gr.cds[8] = gr.ncd = at;
        for (int m = 1; m < 8; ++m)
            for (int w = 0; w < 8; ++w) {
                std::array<int, 9>& rg = gr.cdrange[size_t(m * 8 + w)];
                rg.fill(0);
                for (int p = 0; p < 8; ++p) {
                    if ((p & m) != (w & m) || gr.cds[p] == gr.cds[p + 1]) continue;
                    if (rg[0] > 0 && rg[size_t(2 * rg[0])] == gr.cds[p])
                        rg[size_t(2 * rg[0])] = gr.cds[p + 1];
                    else
                        rg[size_t(2 * rg[0] + 1)] = gr.cds[p], rg[size_t(2 * rg[0] + 2)] = gr.cds[p + 1], ++rg[0];
                }
            }
        const Combo& c = sp.combos[size_t(gr.combos[0])];
        gr.base[0] = 0;
        for (int w = 0; w < 4; ++w) {
            int ta, tb;
            const bool ok = weight_degrees(w, c.la, c.lb, ta, tb);
            gr.base[w + 1] = gr.base[w] + (ok ? deg_count(ta) * deg_count(tb) * gr.ncd : 0);
        }
    }
    std::map<std::pair<int, int>, int> bra_at;  // (group, i 64 + j) -> index of its BraCurl
    each_quad([&](int i, int j, int k, int m, int combo) {
        const CartPow &pi = cart_powers(i), &pj = cart_powers(j), &pk = cart_powers(k), &pm = cart_powers(m);
        const Combo& c = sp.combos[size_t(combo)];
        Group& gr = sp.groups[size_t(c.group)];
        Quad q{};
        q.at = 3 * (size_t(i - mn[0]) +
                    size_t(nc) * (size_t(j - mn[1]) +
                                  size_t(nc) * (size_t(k - mn[2]) + size_t(nc) * size_t(m - mn[3]))));
        q.comp[0] = i, q.comp[1] = j, q.comp[2] = k, q.comp[3] = m;
        q.cd = gr.place[size_t(c.member)][size_t(in_deg(pk.ly, pk.lz) * deg_count(c.ld) + in_deg(pm.ly, pm.lz))];
        q.par = parity_bits(pi.lx, pi.ly, pi.lz) ^ parity_bits(pj.lx, pj.ly, pj.lz) ^ parity_bits(pk.lx, pk.ly, pk.lz) ^
                parity_bits(pm.lx, pm.ly, pm.lz);
        auto [it, fresh] = bra_at.try_emplace({c.group, i * 64 + j}, int(gr.curls.size()));
        q.bra = it->second;
        if (fresh) {
            const int pa[3] = {pi.lx, pi.ly, pi.lz}, pb[3] = {pj.lx, pj.ly, pj.lz};
            // Entry of weight w for the powers a + da 1_u, b + db 1_v, ket pair 0.
            auto entry = [&](int w, int u, int da, int v, int db) {
                int a2[3] = {pa[0], pa[1], pa[2]}, b2[3] = {pb[0], pb[1], pb[2]};
                a2[u] += da, b2[v] += db;
                return gr.base[w] + (in_deg(a2[1], a2[2]) * c.nbw[w] + in_deg(b2[1], b2[2])) * gr.ncd;
            };
            BraCurl bc{};
            bc.par = parity_bits(pi.lx, pi.ly, pi.lz) ^ parity_bits(pj.lx, pj.ly, pj.lz);
            std::vector<Term>& all = sp.terms[0];
            for (int x = 0; x < 3; ++x) {
                const size_t from = all.size();
                for (int o = 0; o < 2; ++o) {
                    const int u = o == 0 ? (x + 1) % 3 : (x + 2) % 3, v = o == 0 ? (x + 2) % 3 : (x + 1) % 3;
                    const double sg = o == 0 ? 1.0 : -1.0;
                    const int nu = pa[u], nv = pb[v];
                    all.push_back(Term{entry(3, u, 1, v, 0), v, sg * 4});
                    if (nu > 0) all.push_back(Term{entry(2, u, -1, v, 1), 3, -sg * 2 * nu});
                    if (nv > 0) all.push_back(Term{entry(1, u, 1, v, -1), 3, -sg * 2 * nv});
                    if (nu > 0 && nv > 0) all.push_back(Term{entry(0, u, -1, v, -1), 3, sg * nu * nv});
                }
                for (int mm = 0; mm < 8; ++mm) {
                    bc.t0[mm][x] = mm == 0 ? int(from) : int(sp.terms[size_t(mm)].size());
                    if (mm > 0)
                        for (size_t t = from; t < all.size(); ++t)
                            if (all[t].dir == 3 || !(mm >> all[t].dir & 1)) sp.terms[size_t(mm)].push_back(all[t]);
                }
                if (x == 2)
                    for (int mm = 0; mm < 8; ++mm) bc.t0[mm][3] = int(sp.terms[size_t(mm)].size());
            }
            gr.curls.push_back(bc);
        }
        gr.quads.push_back(q);
    });
    for (Group& gr : sp.groups) {
        std::sort(gr.quads.begin(), gr.quads.end(),
                  [](const Quad& a, const Quad& b) { return a.par != b.par ? a.par < b.par : a.at < b.at; });
        for (int p = 0, at = 0; p <= 8; ++p) {
            while (at < int(gr.quads.size()) && gr.quads[size_t(at)].par < p) ++at;
            gr.qpar[p] = at;
        }
    }
    // The sums of the used pairs, one block per weight: (c1 - c0) rows of (r1 - r0) values.
    int at = 0;
    for (Combo& c : sp.combos) {
        for (int w = 0; w < 4; ++w) {
            c.acc[w] = at;
            if (c.used) at += (c.r1[w] - c.r0[w]) * (c.c1 - c.c0);
        }
        c.acc[4] = at;
    }
    return sp;
}

// The entries a quartet of shape sp forms under the coordinate planes m (nr roots), see EvalPlan.
const EvalPlan& eval_plan(Shape& sp, int m, int nr) {
    EvalPlan& ep = sp.plans[size_t(m)];
    if (sp.planned[size_t(m)]) return ep;
    sp.planned[size_t(m)] = true;
    const int ne = sp.ne, nf = sp.nf, gstride = (sp.n2 + 1) * nr;
    auto cls = [&](const int* p) { return parity_bits(p[0], p[1], p[2]) & m; };
    std::vector<int> ecls(static_cast<size_t>(ne));
    for (int e = 0; e < ne; ++e) ecls[size_t(e)] = cls(&sp.eo[size_t(3 * e)]);
    ep.cnt.assign(size_t(8 * (ne + 1)), 0);
    for (int e = 0; e < ne; ++e)
        for (int c = 0; c < 8; ++c)
            ep.cnt[size_t(8 * (e + 1) + c)] = ep.cnt[size_t(8 * e + c)] + (ecls[size_t(e)] == c ? 1 : 0);
    ep.row.push_back(0);
    for (int f = 0; f < nf; ++f) {
        const int* pf = &sp.fo[size_t(3 * f)];
        ep.fcls.push_back(cls(pf));
        for (int e = 0; e < ne; ++e) {
            if (ecls[size_t(e)] != ep.fcls.back()) continue;
            const int* pe = &sp.eo[size_t(3 * e)];
            ep.ent.push_back(Off3{pe[0] * gstride + pf[0] * nr, pe[1] * gstride + pf[1] * nr, pe[2] * gstride + pf[2] * nr});
        }
        ep.row.push_back(int(ep.ent.size()));
    }
    ep.sums.resize(sp.combos.size());
    for (size_t ci = 0; ci < sp.combos.size(); ++ci)
        for (int w = 0; w < 4; ++w) {
            const Combo& c = sp.combos[ci];
            EvalPlan::Sums& su = ep.sums[ci][size_t(w)];
            const int r0 = c.r0[w], r1 = c.r1[w];
            for (int k = 0; k < 8; ++k)
                su.seg[size_t(k + 1)] =
                    su.seg[size_t(k)] + ep.cnt[size_t(8 * r1 + k)] - ep.cnt[size_t(8 * r0 + k)];
            for (int e = r0; e < r1; ++e) {
                const int k = ecls[size_t(e)];
                su.perm.push_back(su.seg[size_t(k)] + ep.cnt[size_t(8 * e + k)] - ep.cnt[size_t(8 * r0 + k)]);
            }
            if (r1 == r0) continue;
            for (int f = c.c0; f < c.c1; ++f) {
                const int k = ep.fcls[size_t(f)], from = ep.cnt[size_t(8 * r0 + k)];
                const int len = ep.cnt[size_t(8 * r1 + k)] - from;
                if (len > 0) su.runs.push_back(Run{(f - c.c0) * (r1 - r0) + su.seg[size_t(k)], ep.row[size_t(f)] + from, len});
            }
        }
    return ep;
}

}  // namespace

ShellSet nshel_set() {
    return ShellSet{NSHEL.ex.data(),     NSHEL.cs.data(),   NSHEL.cp.data(),  NSHEL.cd.data(),   NSHEL.cf.data(),
                    NSHEL.cg.data(),     NSHEL.kstart.data(), NSHEL.katom.data(), NSHEL.ktype.data(), NSHEL.kng.data(),
                    NSHEL.kloc.data(),   NSHEL.kmin.data(), NSHEL.kmax.data(), NSHEL.nshell};
}

double ShellSet::coef(int c, int p) const {
    if (c == 1) return cs[p];
    if (c <= 4) return cp[p];
    if (c <= 10) return cd[p];
    if (c <= 20) return cf[p];
    return cg[p];
}

bool so2e_quartet(int ii, int jj, int kk, int ll, double* block, int nc) {
    const ShellSet b = nshel_set();
    const ShellSet* sets[4] = {&b, &b, &b, &b};
    const int sh[4] = {ii, jj, kk, ll};
    return so2e_quartet_sets(sets, sh, ii == jj, kk == ll, 0, block, nc);
}


// The integrals of grad a x grad b against c d, from the plain integrals of the shifted powers:
// d/dy a = a_y [a - 1_y] - 2 alpha_a [a + 1_y], so d/dy a d/dz b expands into (a - 1_y, b - 1_z),
// (a + 1_y, b - 1_z), (a - 1_y, b + 1_z) and (a + 1_y, b + 1_z) weighted by 1, alpha_a, alpha_b and
// alpha_a alpha_b (the integer factors applied last). In the curl the top degree of the last term
// cancels: a (y - A_y) b (z - B_z) - a (z - A_z) b (y - B_y) = (A - B)_z a (y - A_y) b
// - (A - B)_y a (z - A_z) b, so its sums hold (a + 1, b). The integrals (e 0 | f 0) are summed over
// the primitives with those weights and the contraction coefficients, each part of a shell (the
// s and p parts of an L shell) on its own; the transfers to the second centres (electron 2 to D,
// then electron 1 to B) follow the contraction.
bool so2e_quartet_sets(const ShellSet* const* set, const int* sh, bool same12, bool same34, int pick, double* block,
                       int nc) {
    const int ii = sh[0], jj = sh[1], kk = sh[2], ll = sh[3];
    if (OUTPUT.itol == 0) OUTPUT.itol = 20;
    const double cutoff = OUTPUT.itol * 2.30258;
    const double* ctr[4];
    int l[4];
    for (int s = 0; s < 4; ++s) {
        ctr[s] = INFOA.c[size_t(set[s]->katom[sh[s]])].data();
        l[s] = set[s]->ktype[sh[s]] - 1;
    }
    double ab2 = 0, cd2 = 0, abv[3], cdv[3];
    for (int x = 0; x < 3; ++x) {
        abv[x] = ctr[0][x] - ctr[1][x];
        cdv[x] = ctr[2][x] - ctr[3][x];
        ab2 += abv[x] * abv[x];
        cd2 += cdv[x] * cdv[x];
    }
    const int mn[4] = {set[0]->kmin[ii], set[1]->kmin[jj], set[2]->kmin[kk], set[3]->kmin[ll]};
    const int mx[4] = {set[0]->kmax[ii], set[1]->kmax[jj], set[2]->kmax[kk], set[3]->kmax[ll]};
    const int nr = (l[0] + l[1] + l[2] + l[3] + 1) / 2 + 1;
    // What depends on the shell types and the stored set only, made once for each such shape.
    const std::array<int, 15> key = {mn[0], mn[1], mn[2], mn[3], mx[0], mx[1], mx[2],          mx[3],
                                     l[0],  l[1],  l[2],  l[3],  nc,    pick,  int(same12) + 2 * int(same34)};
    static std::map<std::array<int, 15>, Shape> shapes;
    // Consecutive quartets often share their shape: the last one found is tried first.
    static const std::array<int, 15>* last_key = nullptr;
    static Shape* last_shape = nullptr;
    if (last_key == nullptr || *last_key != key) {
        auto found = shapes.find(key);
        if (found == shapes.end()) found = shapes.emplace(key, make_shape(mn, mx, same12, same34, pick, nc)).first;
        last_key = &found->first, last_shape = &found->second;
    }
    Shape& sp = *last_shape;
    const int nbra = sp.np[0] * sp.np[1], nket = sp.np[2] * sp.np[3];
    const bool stored = sp.stored;
    const std::vector<Combo>& combos = sp.combos;
    // The plain integrals: electron 1 over every monomial of degree elo .. n1, electron 2 over
    // degree flo .. n2.
    const int n1 = sp.n1, n2 = sp.n2, ne = sp.ne;
    const int gstride = (n2 + 1) * nr;
    const size_t gsz = size_t(n1 + 1) * size_t(gstride);
    static std::vector<double> gt, ket, scratch, acc;
    gt.resize(3 * gsz + 4);  // the lanes of the last entry read past it
    // The coordinate planes holding all four centres (bit a: the plane a = 0). Their reflections
    // leave every function of the quartet as it is or change its sign, so the entries odd under one
    // of them vanish: the plain integrals, transfers and curl sums of those are not formed, and the
    // block entries they make are left alone (a block entry (i j | k l) of component x vanishes
    // unless the powers of i, j, k, l along each normal add up to an odd number for x in the plane,
    // to an even one for x along the normal).
    int plane = 0;
    for (int a = 0; a < 3; ++a)
        if (ctr[0][a] == 0 && ctr[1][a] == 0 && ctr[2][a] == 0 && ctr[3][a] == 0) plane |= 1 << a;
    const EvalPlan& ep = eval_plan(sp, plane, nr);
    const int* prow = ep.row.data();
    const Off3* ent = ep.ent.data();
    const int nent = int(ep.ent.size());
    const EvalFn eval = eval_for<true>(nr), store = eval_for<false>(nr);
    using ScaleFn = void (*)(double*, const double*, const Run*, int, double);
    const ScaleFn scale_set = CPU_AVX2 ? &scale_runs_avx2<true> : &scale_runs<true>;
    const ScaleFn scale_add = CPU_AVX2 ? &scale_runs_avx2<false> : &scale_runs<false>;
    // Per bra primitive pair: the sums over the ket primitives by ket part pair (packed rows);
    // overall: the weighted sums by part pair and weight (1, alpha_a, alpha_b, alpha_a alpha_b).
    const auto& part = sp.part;
    const int* np = sp.np;
    // Parts of a ket shell whose coefficients are proportional over its primitives (every part of
    // a shell of one primitive) share their sums: group of each part, and its ratio to the group's
    // first part.
    int kgrp[2][kMaxL + 1], ngrp[2], kref[2][kMaxL + 1];
    double krat[2][kMaxL + 1];
    for (int t = 0; t < 2; ++t) {
        const int s = 2 + t, sh_ = sh[s], p0 = set[s]->kstart[sh_], pn = p0 + set[s]->kng[sh_];
        ngrp[t] = 0;
        for (int k = 0; k < np[s]; ++k) {
            kgrp[t][k] = -1;
            const int ck0 = part[size_t(s)][size_t(k)].c0;
            for (int g = 0; g < ngrp[t] && kgrp[t][k] < 0; ++g) {
                const int cr0 = part[size_t(s)][size_t(kref[t][g])].c0;
                const double cr = set[s]->coef(cr0, p0);
                if (cr == 0) continue;
                const double ratio = set[s]->coef(ck0, p0) / cr;
                bool same = true;
                for (int pp = p0; pp < pn && same; ++pp) {
                    const double ck = set[s]->coef(ck0, pp);
                    same = std::abs(ck - ratio * set[s]->coef(cr0, pp)) <= 1e-14 * std::abs(ck);
                }
                if (same) kgrp[t][k] = g, krat[t][k] = ratio;
            }
            if (kgrp[t][k] < 0) kref[t][ngrp[t]] = k, kgrp[t][k] = ngrp[t]++, krat[t][k] = 1.0;
        }
    }
    const int nkg = ngrp[0] * ngrp[1];
    // The electron-2 rows each ket group is read at (those of its part pairs).
    int grow0[(kMaxL + 1) * (kMaxL + 1)], grow1[(kMaxL + 1) * (kMaxL + 1)];
    for (int g = 0; g < nkg; ++g) grow0[g] = sp.nf, grow1[g] = 0;
    for (int kp = 0; kp < nket; ++kp) {
        const int g = kgrp[0][kp / np[3]] * ngrp[1] + kgrp[1][kp % np[3]];
        grow0[g] = std::min(grow0[g], combos[size_t(kp)].c0);
        grow1[g] = std::max(grow1[g], combos[size_t(kp)].c1);
    }
    if (stored) {
        ket.resize(size_t(nkg) * size_t(nent));
        if (nkg > 1) scratch.resize(size_t(nent));
        // Under planes the weighted sums keep the places of the entries not formed at zero
        // throughout: cleared when the layout they last held was another one.
        static const EvalPlan* acc_plan = nullptr;
        acc.resize(size_t(combos.back().acc[4]));  // stored by the first bra pair with kets
        if (plane && acc_plan != &ep) std::fill(acc.begin(), acc.end(), 0.0);
        acc_plan = &ep;
    }
    bool any = false;
    const double twopi52 = 2 * std::pow(M_PI, 2.5);
    // The ket primitive pairs within the cutoff, once per quartet: exponent sum, exponential
    // part, centre and the coefficient of each ket group.
    struct KetPrim {
        double b, ecd, xcd, q[3];
        double c[(kMaxL + 1) * (kMaxL + 1)];
    };
    static std::vector<KetPrim> kps;
    kps.clear();
    for (int kg = set[2]->kstart[kk]; kg < set[2]->kstart[kk] + set[2]->kng[kk]; ++kg)
        for (int lg = set[3]->kstart[ll]; lg < set[3]->kstart[ll] + set[3]->kng[ll]; ++lg) {
            const double ap = set[2]->ex[size_t(kg)], aq = set[3]->ex[size_t(lg)];
            KetPrim kp;
            kp.b = ap + aq;
            kp.ecd = ap * aq * cd2 / kp.b;
            if (kp.ecd > cutoff) continue;
            kp.xcd = std::exp(-kp.ecd);
            for (int x = 0; x < 3; ++x) kp.q[x] = (ap * ctr[2][x] + aq * ctr[3][x]) / kp.b;
            for (int g = 0; g < nkg; ++g)
                kp.c[g] = set[2]->coef(part[2][size_t(kref[0][g / ngrp[1]])].c0, kg) *
                          set[3]->coef(part[3][size_t(kref[1][g % ngrp[1]])].c0, lg);
            kps.push_back(kp);
        }
    const G2eRootsFn g2e = g2e_roots_for(n1, n2, nr);
    RootCoef rc;
    bool anybra = false;
    for (int ig = set[0]->kstart[ii]; ig < set[0]->kstart[ii] + set[0]->kng[ii]; ++ig)
        for (int jg = set[1]->kstart[jj]; jg < set[1]->kstart[jj] + set[1]->kng[jj]; ++jg) {
            const double ag = set[0]->ex[size_t(ig)], ah = set[1]->ex[size_t(jg)], a = ag + ah;
            const double eab = ag * ah * ab2 / a;
            if (eab > cutoff) continue;
            const double xab = std::exp(-eab);
            double p[3];
            for (int x = 0; x < 3; ++x) p[x] = (ag * ctr[0][x] + ah * ctr[1][x]) / a;
            bool kets = false;
            for (const KetPrim& kp : kps) {
                const double b = kp.b;
                if (eab + kp.ecd > cutoff) continue;
                any = true;
                if (!stored) continue;
                // The first ket pair of a bra pair stores its terms, the others add theirs.
                const bool first = !kets;
                kets = true;
                const double* q = kp.q;
                double pq2 = 0;
                for (int x = 0; x < 3; ++x) pq2 += (p[x] - q[x]) * (p[x] - q[x]);
                const double apb = a + b, rho = a * b / apb;
                // With one ket group its coefficients go into the prefactor.
                const double f = (nkg == 1 ? kp.c[0] : 1.0) * twopi52 * xab * kp.xcd / (a * b * std::sqrt(apb));
                ROOT.xx = rho * pq2;
                ROOT.nroots = nr;
                rys_roots();
                for (int r = 0; r < nr; ++r) {
                    const double w = rho * ROOT.u[size_t(r + 1)];
                    const double d = 1 / (2 * (a * b + apb * w));
                    const double wd = w * d;
                    rc.b00[r] = wd, rc.b10[r] = (w + b) * d, rc.b01[r] = (w + a) * d;
                    for (int x = 0; x < 3; ++x) {
                        rc.c00[x * nr + r] = (p[x] - ctr[0][x]) + 2 * b * wd * (q[x] - p[x]);
                        rc.c00p[x * nr + r] = (q[x] - ctr[2][x]) - 2 * a * wd * (q[x] - p[x]);
                        rc.start[x * nr + r] = x == 2 ? f * ROOT.w[size_t(r + 1)] : 1.0;
                    }
                }
                g2e(n1, n2, nr, gt.data(), gsz, rc);
                if (nkg == 1) {
                    (first ? store : eval)(nr, &gt[0], &gt[gsz], &gt[2 * gsz], ent, nent, ket.data());
                    continue;
                }
                store(nr, &gt[0], &gt[gsz], &gt[2 * gsz], ent, nent, scratch.data());
                for (int g = 0; g < nkg; ++g) {
                    const double c = kp.c[g];
                    double* out = &ket[size_t(g) * size_t(nent)];
                    const size_t k0 = size_t(prow[grow0[g]]), k1 = size_t(prow[grow1[g]]);
                    if (first)
                        for (size_t k = k0; k < k1; ++k) out[k] = c * scratch[k];
                    else
                        for (size_t k = k0; k < k1; ++k) out[k] += c * scratch[k];
                }
            }
            if (!kets) continue;
            const bool firstbra = !anybra;
            anybra = true;
            for (int bp = 0; bp < nbra; ++bp) {
                const double cij = set[0]->coef(part[0][size_t(bp / np[1])].c0, ig) *
                                   set[1]->coef(part[1][size_t(bp % np[1])].c0, jg);
                const double wb[4] = {cij, cij * ag, cij * ah, cij * ag * ah};
                for (int kp = 0; kp < nket; ++kp) {
                    const Combo& cb = combos[size_t(bp * nket + kp)];
                    if (!cb.used) continue;
                    const int k2 = kp / np[3], k3 = kp % np[3];
                    const double* in = &ket[size_t(kgrp[0][k2] * ngrp[1] + kgrp[1][k3]) * size_t(nent)];
                    const double kr = krat[0][k2] * krat[1][k3];
                    const double wt[4] = {wb[0] * kr, wb[1] * kr, wb[2] * kr, wb[3] * kr};
                    for (int w = 0; w < 4; ++w) {
                        const int r0 = cb.r0[w], n = cb.r1[w] - r0;
                        if (n == 0) continue;
                        double* out = &acc[size_t(cb.acc[w])];
                        if (!plane) {
                            const double* src = in + size_t(cb.c0) * size_t(ne) + size_t(r0);
                            (firstbra ? scale_rows<true> : scale_rows<false>)(out, size_t(n), src, size_t(ne),
                                                                            cb.c1 - cb.c0, wt[w], n);
                            continue;
                        }
                        // Row f's monomials of its class, from those of r0 on, to their place.
                        const EvalPlan::Sums& su = ep.sums[size_t(bp * nket + kp)][size_t(w)];
                        (firstbra ? scale_set : scale_add)(out, in, su.runs.data(), int(su.runs.size()), wt[w]);
                    }
                }
            }
        }
    if (!any || !stored) return any;
    // The transfers and the curl products, group by group.
    static std::vector<double> w0, w1, kt, tw, curl;
    // Component x of a quadruple of parity bits p is formed (bit x of keep[p]) when its parities
    // make it even under the planes.
    int keep[8];
    for (int p = 0; p < 8; ++p) {
        keep[p] = 0;
        for (int x = 0; x < 3; ++x)
            if (((p ^ 7 ^ (1 << x)) & plane) == 0) keep[p] |= 1 << x;
    }
    for (const Group& gr : sp.groups) {
        const Combo& c = combos[size_t(gr.combos[0])];
        const int ncd = gr.ncd;
        const bool single = gr.combos.size() == 1;
        tw.resize(size_t(gr.base[4]));
        for (int w = 0; w < 4; ++w) {
            int ta, tb;
            if (!weight_degrees(w, c.la, c.lb, ta, tb)) continue;
            const int n = c.r1[w] - c.r0[w];
            // Electron 2 to D: rows f, the needed electron-1 monomials in each row; written with the
            // ket pairs cd of the group side by side for each monomial (a lone s s ket pair is its
            // one row as it is).
            const double* in = &acc[size_t(c.acc[w])];
            if (!single || c.ncd > 1) {
                kt.resize(size_t(n) * size_t(ncd));
                for (size_t g = 0; g < gr.combos.size(); ++g) {
                    const Combo& cg = combos[size_t(gr.combos[g])];
                    hrr(&acc[size_t(cg.acc[w])], size_t(n), cg.lc, cg.lc, cg.ld, n, cdv, w0, w1, kt.data(), 1,
                        size_t(ncd), gr.place[g].data());
                }
                in = kt.data();
            }
            // Electron 1 to B (under planes the monomials stand by class).
            const int* inperm = plane ? ep.sums[size_t(gr.combos[0])][size_t(w)].perm.data() : nullptr;
            hrr(in, size_t(ncd), ta, ta, tb, ncd, abv, w0, w1, &tw[size_t(gr.base[w])], size_t(ncd), 1, nullptr,
                inperm);
        }
        // The curl of every bra pair for all ket pairs (cd contiguous), then the stored entries, by
        // the parity bits of their quadruples.
        const double* t = tw.data();
        const double g[4] = {abv[0], abv[1], abv[2], 1.0};
        const Term* terms = sp.terms[size_t(plane)].data();
        const std::vector<BraCurl>& curls = gr.curls;
        curl.resize(curls.size() * 3 * size_t(ncd));
        // The ket pairs a curl sum needs: all of them, or with planes those of the parities that
        // make the entry even under their reflections (consecutive places of the ket pair order).
        const std::array<int, 9> whole = {1, 0, ncd, 0, 0, 0, 0, 0, 0};
        for (size_t b = 0; b < curls.size(); ++b)
            for (int x = 0; x < 3; ++x) {
                double* s = &curl[(3 * b + size_t(x)) * size_t(ncd)];
                const std::array<int, 9>& rg =
                    plane ? gr.cdrange[size_t(plane * 8 + ((curls[b].par ^ 7 ^ (1 << x)) & plane))] : whole;
                const int m0 = curls[b].t0[plane][x], m1 = curls[b].t0[plane][x + 1];
                for (int r = 0; r < rg[0]; ++r) {
                    const int e0 = rg[size_t(2 * r + 1)], e1 = rg[size_t(2 * r + 2)];
                    curl_terms(s + e0, terms, m0, m1, t + e0, g, e1 - e0);
                }
            }
        const Quad* qs = gr.quads.data();
        for (int p = 0; p < 8; ++p)
            if (gr.qpar[p] < gr.qpar[p + 1])
                scatter_quads(keep[p], qs + gr.qpar[p], qs + gr.qpar[p + 1], curl.data(), size_t(ncd), block);
    }
    return any;
}

}  // namespace korvid
