// The first-order two-electron matrices P(0)*G(1,0) of the three field directions by the three
// integral strategies, the readers of the ordinary integral list, and the iteration for the
// first-order density P(1,0) of each direction.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/files.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/run.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "nmr/nmr_internal.h"

namespace korvid {

namespace {

inline int64_t x4(int n, int i, int j, int k, int l) {
    return (i - 1) + int64_t(n) * ((j - 1) + int64_t(n) * ((k - 1) + int64_t(n) * (l - 1)));
}

// Every entry of the ordinary integral list (the part held in memory, then the file) with its
// stored value and labels; a record longer than the buffer stops the run.
template <class Fn>
void scan_aoints(Fn&& fn) {
    const bool both = ORDOPT.nsquar != 0;
    auto consume = [&](const double* buf, const int32_t* ix, int64_t cnt) {
        for (int64_t e = 0; e < cnt; ++e) {
            int i, j, k, l;
            unpack_label(ix, e, i, j, k, l);
            double v = buf[e];
            if (both) {
                const int64_t ij = l2_pos(i, j), kl = l2_pos(k, l);
                if (ij < kl) continue;
                if (i == j) v *= 0.5;
                if (k == l) v *= 0.5;
                if (ij == kl) v *= 0.5;
            }
            fn(i, j, k, l, v);
        }
    };
    if (INT2IC.nintic != 0 && INT2IC.values != nullptr) {
        const int64_t held = std::min<int64_t>(INT2IC.inmem, INT2IC.nintic);
        if (held > 0) consume(INT2IC.values, INT2IC.labels, held);
        if (INT2IC.inmem < INT2IC.nintic) return;
    }
    const int unit = IOFILE.is;
    const int64_t nintmx = INTFIL.nintmx;
    std::vector<double> buf(static_cast<size_t>(nintmx));
    std::vector<int32_t> ix(static_cast<size_t>(2 * nintmx));
    seqrew(unit);
    for (;;) {
        int32_t count = 0;
        pread(unit, buf.data(), ix.data(), count, nintmx);
        if (count == 0) break;
        const int64_t m = std::abs(int64_t(count));
        if (m > nintmx) {
            if (PAR.maswrk) lwrite(IOFILE.iw, "CONFUSION WITH INTEGRALS IN -RDNMR2-");
            abrt();
        }
        consume(buf.data(), ix.data(), m);
        if (count < 0) break;
    }
    seqrew(unit);
}

// The coincidence factor that turns a stored value into the true integral.
double coincidence(int i, int j, int k, int l) {
    if (i == j && j == k && k == l) return 8.0;
    if (i == j && k == l) return 4.0;
    if (i == j || k == l || (i == k && j == l) || (i == l && j == k)) return 2.0;
    return 1.0;
}

// fn on every distinct permutation of (ij|kl) with the true value v.
template <class Fn>
void each_permutation(int i, int j, int k, int l, double v, Fn&& fn) {
    const int p[8][4] = {{i, j, k, l}, {j, i, k, l}, {i, j, l, k}, {j, i, l, k},
                         {k, l, i, j}, {l, k, i, j}, {k, l, j, i}, {l, k, j, i}};
    for (int a = 0; a < 8; ++a) {
        bool seen = false;
        for (int b = 0; b < a && !seen; ++b)
            seen = p[a][0] == p[b][0] && p[a][1] == p[b][1] && p[a][2] == p[b][2] && p[a][3] == p[b][3];
        if (!seen) fn(p[a][0], p[a][1], p[a][2], p[a][3], v);
    }
}

// Moment direction of each field direction's terms: W_a = -[Q_a~(ij) + Q_a~(kl)] (ij|kl)
// - R_b~(ij) M1_c + R_c~(ij) M1_b - R_b~(kl) M2_c + R_c~(kl) M2_b, (a, b, c) cyclic.
struct PairFactors {
    const double* q[3];
    const double* r[3];
};
PairFactors factors(const SoneInts& s) {
    return {{s.qx.data(), s.qy.data(), s.qz.data()}, {s.xij.data(), s.yij.data(), s.zij.data()}};
}

// G_a[I, J] = sum over k, l of P(0)_kl [W_a(J, I, k, l) - 1/2 W_a(J, l, k, I)], one element of W_a at a time.
inline void add_w(double* g, const double* p0, int i, int j, int k, int l, double w) {
    if (j > i) g[ntri_pos(j, i)] += p0[l2_pos(k, l)] * w;
    if (l > i) g[ntri_pos(l, i)] -= 0.5 * p0[l2_pos(k, j)] * w;
}

void contract(const double* w, const double* p0, double* g, int n) {
    const int64_t ntri = int64_t(n) * (n - 1) / 2;
    std::fill(g, g + ntri, 0.0);
    for (int l = 1; l <= n; ++l)
        for (int k = 1; k <= n; ++k)
            for (int j = 1; j <= n; ++j)
                for (int i = 1; i <= n; ++i) add_w(g, p0, i, j, k, l, w[x4(n, i, j, k, l)]);
}

// All ordered shell quartets of one pass with the basis functions of each block element; with
// the print switch, the pass and every quartet are named. Only quartets with the first shell not
// below the second, the third not below the fourth and the bra pair not below the ket pair are
// computed, with all seven sets; the others follow from them. A first-electron moment is
// symmetric in the ket pair, and moved from the first function to the second it gains the
// ordinary integral times the difference of their centres,
//   (x_B ji|kl) = (x_A ij|kl) + (A_x - B_x)(ij|kl),
// and the same holds for the second-electron moment in the bra pair and the ket swap; the
// first-electron moment of (kl|ij) is the second-electron moment of (ij|kl) and the other way
// round. fn gets the seven sets of one element at a stride of one (those of the other pass are
// not filled).
// With debug, the pass is traced instead: every ordered quartet term by term, each element
// handed on once.
template <class Fn>
void each_quartet(int pass, bool print, bool debug, Fn&& fn) {
    if (debug) {
        print = false;
        giao_trace_header();
    }
    if ((print || debug) && PAR.maswrk) lwrite(IOFILE.iw, "FOR THIS SET OF INTEGRALS, NUPANG=", pass);
    std::vector<double> block;
    const int ns = NSHEL.nshell;
    const bool first_electron = pass == 1;
    const int first = first_electron ? 1 : 4;
    if (debug) {
        double own[7] = {};
        for (int ii = 1; ii <= ns; ++ii)
            for (int jj = 1; jj <= ns; ++jj)
                for (int kk = 1; kk <= ns; ++kk)
                    for (int ll = 1; ll <= ns; ++ll) {
                        if (PAR.maswrk) fwrite(IOFILE.iw, "(/,2X,'SHELLS:',1X,I2,I2,I2,I2,/)", ii, jj, kk, ll);
                        giao_quartet_plain(ii, jj, kk, ll, block, -pass, true);
                        const int n1 = NSHEL.kmax[ii] - NSHEL.kmin[ii] + 1, n2 = NSHEL.kmax[jj] - NSHEL.kmin[jj] + 1;
                        const int n3 = NSHEL.kmax[kk] - NSHEL.kmin[kk] + 1, n4 = NSHEL.kmax[ll] - NSHEL.kmin[ll] + 1;
                        const int64_t nq = int64_t(n1) * n2 * n3 * n4;
                        for (int a = 0; a < n1; ++a)
                            for (int b = 0; b < n2; ++b)
                                for (int c = 0; c < n3; ++c)
                                    for (int d = 0; d < n4; ++d) {
                                        const int64_t at = ((int64_t(a) * n2 + b) * n3 + c) * n4 + d;
                                        for (int x = 0; x < 3; ++x) own[first + x] = block[size_t((first + x) * nq + at)];
                                        fn(NSHEL.kloc[ii] + a, NSHEL.kloc[jj] + b, NSHEL.kloc[kk] + c,
                                           NSHEL.kloc[ll] + d, own, 1);
                                    }
                    }
        return;
    }
    auto centre = [](int sh) { return INFOA.c[size_t(NSHEL.katom[sh])]; };
    double own[7] = {}, moved[7] = {};
    // The orderings of (p q|r s) that share its values: moment sets src, the shift a moving swap adds.
    auto emit = [&](int p, int q, int r, int s, const double* src, int64_t stride, double set0, const double* shift,
                    bool swap_pq, bool swap_rs) {
        own[0] = moved[0] = set0;
        for (int x = 0; x < 3; ++x) {
            own[first + x] = src[x * stride];
            moved[first + x] = own[first + x] + shift[x] * set0;
        }
        fn(p, q, r, s, own, 1);
        if (first_electron) {
            if (swap_rs) fn(p, q, s, r, own, 1);
            if (swap_pq) {
                fn(q, p, r, s, moved, 1);
                if (swap_rs) fn(q, p, s, r, moved, 1);
            }
        } else {
            if (swap_pq) fn(q, p, r, s, own, 1);
            if (swap_rs) {
                fn(p, q, s, r, moved, 1);
                if (swap_pq) fn(q, p, s, r, moved, 1);
            }
        }
    };
    for (int ii = 1; ii <= ns; ++ii)
        for (int jj = 1; jj <= ns; ++jj)
            for (int kk = 1; kk <= ns; ++kk)
                for (int ll = 1; ll <= ns; ++ll) {
                    if (print && PAR.maswrk) fwrite(IOFILE.iw, "(/,2X,'SHELLS:',1X,I2,I2,I2,I2,/)", ii, jj, kk, ll);
                    if (ii < jj || kk < ll || ii < kk || (ii == kk && jj < ll)) continue;
                    if (!giao_quartet(ii, jj, kk, ll, block, 0)) continue;  // all its values are zero
                    const bool both = ii != kk || jj != ll;  // (kl|ij) is another quartet
                    const auto a0 = centre(ii), b0 = centre(jj), c0 = centre(kk), d0 = centre(ll);
                    double ab[3], cd[3];
                    for (int x = 0; x < 3; ++x) {
                        ab[x] = a0[size_t(x)] - b0[size_t(x)];
                        cd[x] = c0[size_t(x)] - d0[size_t(x)];
                    }
                    const int n1 = NSHEL.kmax[ii] - NSHEL.kmin[ii] + 1, n2 = NSHEL.kmax[jj] - NSHEL.kmin[jj] + 1;
                    const int n3 = NSHEL.kmax[kk] - NSHEL.kmin[kk] + 1, n4 = NSHEL.kmax[ll] - NSHEL.kmin[ll] + 1;
                    const int64_t nq = int64_t(n1) * n2 * n3 * n4;
                    for (int a = 0; a < n1; ++a)
                        for (int b = 0; b < n2; ++b)
                            for (int c = 0; c < n3; ++c)
                                for (int d = 0; d < n4; ++d) {
                                    const int64_t at = ((int64_t(a) * n2 + b) * n3 + c) * n4 + d;
                                    const int i = NSHEL.kloc[ii] + a, j = NSHEL.kloc[jj] + b;
                                    const int k = NSHEL.kloc[kk] + c, l = NSHEL.kloc[ll] + d;
                                    const double* v = block.data() + at;
                                    // (ij|kl): its own moment sets; (kl|ij): the other electron's.
                                    emit(i, j, k, l, v + first * nq, nq, v[0], first_electron ? ab : cd, ii != jj,
                                         kk != ll);
                                    if (both)
                                        emit(k, l, i, j, v + (first_electron ? 4 : 1) * nq, nq, v[0],
                                             first_electron ? cd : ab, kk != ll, ii != jj);
                                }
                }
}

}  // namespace

void intget(double* x, int n) {
    std::fill(x, x + int64_t(n) * n * n * n, 0.0);
    scan_aoints([&](int i, int j, int k, int l, double v) {
        if (i < 1 || i > n || j < 1 || j > n || k < 1 || k > n || l < 1 || l > n) return;
        const double t = v * coincidence(i, j, k, l);
        each_permutation(i, j, k, l, t, [&](int a, int b, int c, int d, double u) { x[x4(n, a, b, c, d)] = u; });
    });
}

void mdtwoeia(std::vector<double> a[6], int n, int nupang, bool print, bool debug) {
    const int64_t n4 = int64_t(n) * n * n * n;
    const int first = nupang == 1 ? 0 : 3;
    for (int s = first; s < first + 3; ++s) a[s].assign(size_t(n4), 0.0);
    each_quartet(nupang, print, debug, [&](int i, int j, int k, int l, const double* v, int64_t nq) {
        const int64_t at = x4(n, i, j, k, l);
        for (int s = first; s < first + 3; ++s) a[s][size_t(at)] = v[(s + 1) * nq];
    });
}

void nmr_moments_in_memory(std::vector<double> a[6], int n) {
    mdtwoeia(a, n, 1, false);
    mdtwoeia(a, n, 2, false);
}

void g10(const double* x, const std::vector<double> a[6], int dir, const SoneInts& s, const double* p0, double* g,
         int n) {
    const PairFactors pf = factors(s);
    const int b = (dir + 1) % 3, c = (dir + 2) % 3;
    const int64_t n4 = int64_t(n) * n * n * n;
    std::vector<double> w(static_cast<size_t>(n4), 0.0);
    for (int l = 1; l <= n; ++l)
        for (int k = 1; k <= n; ++k)
            for (int j = 1; j <= n; ++j)
                for (int i = 1; i <= n; ++i) {
                    if (i == j && k == l) continue;
                    const int64_t at = x4(n, i, j, k, l);
                    w[at] = -(anti(pf.q[dir], i, j) + anti(pf.q[dir], k, l)) * x[at] -
                            anti(pf.r[b], i, j) * a[c][at] + anti(pf.r[c], i, j) * a[b][at] -
                            anti(pf.r[b], k, l) * a[3 + c][at] + anti(pf.r[c], k, l) * a[3 + b][at];
                }
    contract(w.data(), p0, g, n);
}

// Every ordering of a stored integral with the stored value: the halving per coincidence stands
// for the orderings that coincide. Squares as in mdtwoei.
void p0qg0(std::vector<double> g[3], const SoneInts& s, const double* p0, int n) {
    const PairFactors pf = factors(s);
    const int64_t ntri = int64_t(n) * (n - 1) / 2;
    const size_t nn = size_t(n) * n;
    std::vector<double> qsq(3 * nn), psq(nn), gsq(3 * nn, 0.0);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
            const size_t ij = size_t(i - 1) * n + (j - 1);
            psq[ij] = p0[l2_pos(i, j)];
            for (int d = 0; d < 3; ++d) qsq[d * nn + ij] = anti(pf.q[d], i, j);
        }
    scan_aoints([&](int i, int j, int k, int l, double v) {
        if (i < 1 || i > n || j < 1 || j > n || k < 1 || k > n || l < 1 || l > n) return;
        const int o[8][4] = {{i, j, k, l}, {j, i, k, l}, {i, j, l, k}, {j, i, l, k},
                             {k, l, i, j}, {l, k, i, j}, {k, l, j, i}, {l, k, j, i}};
        for (const auto& x : o) {
            const size_t a = size_t(x[0] - 1), b = size_t(x[1] - 1), c = size_t(x[2] - 1), d = size_t(x[3] - 1);
            const double pcd = psq[c * n + d] * v, pcb = -0.5 * psq[c * n + b] * v;
            for (int dir = 0; dir < 3; ++dir) {
                const double* q = qsq.data() + dir * nn;
                const double w = -(q[a * n + b] + q[c * n + d]);
                gsq[dir * nn + b * n + a] += pcd * w;
                gsq[dir * nn + d * n + a] += pcb * w;
            }
        }
    });
    for (int dir = 0; dir < 3; ++dir) {
        g[dir].assign(size_t(ntri), 0.0);
        for (int i = 2; i <= n; ++i)
            for (int j = 1; j < i; ++j) g[dir][size_t(ntri_pos(i, j))] = gsq[dir * nn + size_t(i - 1) * n + (j - 1)];
    }
}

void mdtwoei(std::vector<double> g[3], const SoneInts& s, const double* p0, int nupang, bool print, bool debug) {
    const PairFactors pf = factors(s);
    const int n = INFOA.num;
    const size_t nn = size_t(n) * n;
    // Square copies: the pair factors antisymmetric, P(0) symmetric; the three G's gathered in
    // squares of which only the strict lower triangle is kept, as add_w keeps it. The three
    // directions sit side by side, so one element's updates share a cache line.
    std::vector<double> rsq(3 * nn), psq(nn), gsq(3 * nn, 0.0);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
            const size_t ij = size_t(i - 1) * n + (j - 1);
            psq[ij] = p0[l2_pos(i, j)];
            for (int d = 0; d < 3; ++d) rsq[3 * ij + d] = anti(pf.r[d], i, j);
        }
    const int first = nupang == 1 ? 1 : 4;
    each_quartet(nupang, print, debug, [&](int i, int j, int k, int l, const double* v, int64_t) {
        // The pair whose factor multiplies the moments: the bra in pass 1, the ket in pass 2.
        const size_t pair = nupang == 1 ? size_t(i - 1) * n + (j - 1) : size_t(k - 1) * n + (l - 1);
        const double* r = rsq.data() + 3 * pair;
        const double m0 = v[first], m1 = v[first + 1], m2 = v[first + 2];
        // W_a = -R_b M_c + R_c M_b, (a, b, c) cyclic.
        const double w0 = r[2] * m1 - r[1] * m2, w1 = r[0] * m2 - r[2] * m0, w2 = r[1] * m0 - r[0] * m1;
        const double pkl = psq[size_t(k - 1) * n + (l - 1)], pkj = -0.5 * psq[size_t(k - 1) * n + (j - 1)];
        double* gji = gsq.data() + 3 * (size_t(j - 1) * n + (i - 1));
        double* gli = gsq.data() + 3 * (size_t(l - 1) * n + (i - 1));
        gji[0] += pkl * w0;
        gji[1] += pkl * w1;
        gji[2] += pkl * w2;
        gli[0] += pkj * w0;
        gli[1] += pkj * w1;
        gli[2] += pkj * w2;
    });
    for (int dir = 0; dir < 3; ++dir)
        for (int i = 2; i <= n; ++i)
            for (int j = 1; j < i; ++j) g[dir][size_t(ntri_pos(i, j))] += gsq[3 * (size_t(i - 1) * n + (j - 1)) + dir];
}

void twoints(std::vector<double> g[3], const SoneInts& s, const double* p0, int n) {
    p0qg0(g, s, p0, n);
    mdtwoei(g, s, p0, 1, false);
    mdtwoei(g, s, p0, 2, false);
}

void sp10(const P10Args& a, const double* f, double* p) {
    const int n = a.n;
    const int64_t ntri = int64_t(n) * (n - 1) / 2;
    std::fill(p, p + ntri, 0.0);
    std::vector<double> t(static_cast<size_t>(ntri)), v(static_cast<size_t>(n));
    for (int i = 1; i <= a.nocc; ++i) {
        const double ei = a.e[i - 1];
        const double* ci = a.c + int64_t(n) * (i - 1);
        for (int64_t mn = 0; mn < ntri; ++mn) t[mn] = f[mn] - ei * a.s[mn];
        // u = sum over m, n of ci(m) T~(n, m) ca(n); v(n) = sum over m of T~(n, m) ci(m) is the
        // same for every virtual.
        for (int nn = 1; nn <= n; ++nn) {
            double sum = 0.0;
            for (int m = 1; m <= n; ++m)
                if (m != nn) sum += anti(t.data(), nn, m) * ci[m - 1];
            v[nn - 1] = sum;
        }
        for (int av = a.nocc + 1; av <= a.nmo; ++av) {
            const double* ca = a.c + int64_t(n) * (av - 1);
            double u = 0.0;
            for (int m = 0; m < n; ++m) u += ca[m] * v[m];
            u /= ei - a.e[av - 1];
            for (int m = 2; m <= n; ++m)
                for (int nn = 1; nn < m; ++nn) p[ntri_pos(m, nn)] += u * (ci[nn - 1] * ca[m - 1] - ca[nn - 1] * ci[m - 1]);
        }
    }
    for (int64_t mn = 0; mn < ntri; ++mn) p[mn] = 0.5 * a.psp[mn] - 2.0 * p[mn];
}

// F = H + G + the exchange term of Pin from the four-index array.
void sf10(const P10Args& a, const double* pin, const double* x, double* f) {
    const int n = a.n;
    for (int I = 2; I <= n; ++I)
        for (int J = 1; J < I; ++J) {
            double s = 0.0;
            for (int l = 1; l <= n; ++l)
                for (int k = 1; k <= n; ++k) {
                    if (k == l) continue;
                    s += anti(pin, l, k) * (x[x4(n, I, J, l, k)] - 0.5 * x[x4(n, I, k, l, J)]);
                }
            const int64_t ij = ntri_pos(I, J);
            f[ij] = a.h[ij] + a.g[ij] + s;
        }
}

// The same from the integral file: F[p,q] = 1/2 sum over r, s of Pin~(r, s) (pr|sq) + G + H.
// The eight orderings of a stored integral pair off into four terms of the antisymmetric F, each
// once with the stored value (the halving per coincidence stands for the orderings that coincide):
// F~(i,l) gets Pin~(j,k), F~(j,l) Pin~(i,k), F~(i,k) Pin~(j,l) and F~(j,k) Pin~(i,l). They are
// gathered in a square d, F~(p, q) = d(p, q) - d(q, p). nd field directions share one reading of
// the list.
static void p10g0_dirs(int nd, const P10Args* const* a, const double* const* pin, double* const* f) {
    const int n = a[0]->n;
    const size_t nn = size_t(n) * n;
    std::vector<double> pf(nd * nn), d(nd * nn, 0.0);
    for (int x = 0; x < nd; ++x)
        for (int r = 1; r <= n; ++r)
            for (int s = 1; s <= n; ++s) pf[x * nn + size_t(r - 1) * n + (s - 1)] = 0.5 * anti(pin[x], r, s);
    scan_aoints([&](int i, int j, int k, int l, double v) {
        if (i < 1 || i > n || j < 1 || j > n || k < 1 || k > n || l < 1 || l > n) return;
        const size_t i0 = size_t(i - 1) * n, j0 = size_t(j - 1) * n;
        const size_t k1 = size_t(k - 1), l1 = size_t(l - 1);
        for (int x = 0; x < nd; ++x) {
            const double* px = pf.data() + x * nn;
            double* dx = d.data() + x * nn;
            dx[i0 + l1] += v * px[j0 + k1];
            dx[j0 + l1] += v * px[i0 + k1];
            dx[i0 + k1] += v * px[j0 + l1];
            dx[j0 + k1] += v * px[i0 + l1];
        }
    });
    for (int x = 0; x < nd; ++x) {
        const double* dx = d.data() + x * nn;
        for (int p = 2; p <= n; ++p)
            for (int q = 1; q < p; ++q) {
                const int64_t pq = ntri_pos(p, q);
                f[x][pq] = dx[size_t(p - 1) * n + (q - 1)] - dx[size_t(q - 1) * n + (p - 1)] + a[x]->g[pq] + a[x]->h[pq];
            }
    }
}

void p10g0(const P10Args& a, const double* pin, double* f) {
    const P10Args* pa = &a;
    p10g0_dirs(1, &pa, &pin, &f);
}

namespace {

double ddiff(const double* a, const double* b, int64_t n) {
    double d = 0.0;
    for (int64_t i = 0; i < n; ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

void iterate(const P10Args& a, const double* x, double* p, bool in_memory) {
    const int n = a.n, iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const int64_t ntri = int64_t(n) * (n - 1) / 2;
    const char* letter[3] = {"X", "Y", "Z"};
    const bool heads = in_memory || a.piter;
    if (heads && master) {
        fwrite(iw, "(/,4X,'FOR THE P(1,0)',A1,' MATRIX:')", std::string(letter[a.direction - 1]));
        fwrite(iw, "(5X,'ITER',7X,'LARGEST ABSOLUTE CHANGE IN MATRIX')");
    }
    std::vector<double> pin(static_cast<size_t>(ntri), 0.0), pold(static_cast<size_t>(ntri), 0.0), f(static_cast<size_t>(ntri));
    int it = 0;
    double previous = 0.0;
    for (;;) {
        if (in_memory)
            sf10(a, pin.data(), x, f.data());
        else
            p10g0(a, pin.data(), f.data());
        sp10(a, f.data(), p);
        const double change = ddiff(p, pold.data(), ntri);
        std::copy(p, p + ntri, pin.begin());
        std::copy(p, p + ntri, pold.begin());
        if (master && (a.piter || (in_memory && it % 5 == 0))) fwrite(iw, "(5X,I4,17X,F10.6)", it, change);
        ++it;
        const P10Verdict verdict = p10_verdict(it, change, previous, in_memory);
        if (verdict == P10Verdict::converged) break;
        if (verdict == P10Verdict::diverged) {
            if (master)
                fwrite(iw,
                       in_memory ? "(/,5X,'TOO MANY ITERATIONS IN P10ITER - STOP.',/,5X,'RHF MAY NOT BE SUITABLE FOR "
                                   "THIS MOLECULE;',/,5X,'USE PITER=.T. IN $NMR TO SEE ITERATIONS.',/)"
                                 : "(/,5X,'TOO MANY ITERATIONS IN P10ITE - STOP.',/,5X,'RHF MAY NOT BE SUITABLE FOR "
                                   "THIS MOLECULE;',/,5X,'USE PITER=.T. IN $NMR TO SEE ITERATIONS.',/)");
            abrt();
        }
        previous = change;
    }
}

}  // namespace

// A converged iterate ends the loop whatever its number: the divergence tests only judge
// iterates that have not yet converged.
P10Verdict p10_verdict(int it, double change, double previous, bool in_memory) {
    if (change <= 1.0e-7) return P10Verdict::converged;
    const double limit = in_memory ? previous : 2.0 * previous;
    if (it > 50 && (change >= limit || it > 200)) return P10Verdict::diverged;
    return P10Verdict::go_on;
}

void p10iter(const P10Args& a, const double* x, double* p) { iterate(a, x, p, true); }
void p10ite(const P10Args& a, double* p) { iterate(a, nullptr, p, false); }

// The three directions from the integral file side by side: each iterates exactly as alone, but
// one reading of the list serves every direction still going. The iterations are printed
// direction after direction, and a direction that fails stops the run after its own lines, as
// if they had run one after another.
void p10ite_all(const P10Args a[3], double* const p[3]) {
    const int n = a[0].n, iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const int64_t ntri = int64_t(n) * (n - 1) / 2;
    struct Direction {
        std::vector<double> pin, pold, f;
        std::vector<std::pair<int, double>> lines;
        int it = 0;
        double previous = 0.0;
        P10Verdict state = P10Verdict::go_on;
    };
    Direction d[3];
    for (Direction& x : d) {
        x.pin.assign(size_t(ntri), 0.0);
        x.pold.assign(size_t(ntri), 0.0);
        x.f.resize(size_t(ntri));
    }
    for (;;) {
        int nd = 0, which[3];
        const P10Args* args[3];
        const double* pins[3];
        double* fs[3];
        for (int k = 0; k < 3; ++k)
            if (d[k].state == P10Verdict::go_on) {
                which[nd] = k;
                args[nd] = &a[k];
                pins[nd] = d[k].pin.data();
                fs[nd] = d[k].f.data();
                ++nd;
            }
        if (nd == 0) break;
        p10g0_dirs(nd, args, pins, fs);
        for (int e = 0; e < nd; ++e) {
            const int k = which[e];
            Direction& x = d[k];
            sp10(a[k], x.f.data(), p[k]);
            const double change = ddiff(p[k], x.pold.data(), ntri);
            std::copy(p[k], p[k] + ntri, x.pin.begin());
            std::copy(p[k], p[k] + ntri, x.pold.begin());
            if (a[k].piter) x.lines.emplace_back(x.it, change);
            ++x.it;
            x.state = p10_verdict(x.it, change, x.previous, false);
            x.previous = change;
        }
    }
    const char* letter[3] = {"X", "Y", "Z"};
    for (int k = 0; k < 3; ++k) {
        if (a[k].piter && master) {
            fwrite(iw, "(/,4X,'FOR THE P(1,0)',A1,' MATRIX:')", std::string(letter[a[k].direction - 1]));
            fwrite(iw, "(5X,'ITER',7X,'LARGEST ABSOLUTE CHANGE IN MATRIX')");
            for (const auto& line : d[k].lines) fwrite(iw, "(5X,I4,17X,F10.6)", line.first, line.second);
        }
        if (d[k].state == P10Verdict::diverged) {
            if (master)
                fwrite(iw,
                       "(/,5X,'TOO MANY ITERATIONS IN P10ITE - STOP.',/,5X,'RHF MAY NOT BE SUITABLE FOR "
                       "THIS MOLECULE;',/,5X,'USE PITER=.T. IN $NMR TO SEE ITERATIONS.',/)");
            abrt();
        }
    }
}

}  // namespace korvid
