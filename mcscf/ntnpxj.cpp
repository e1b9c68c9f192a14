// The distributed road of the Newton-Raphson step: the MO integrals stay in the four distributed
// arrays of the distributed transformation (handles 1..4 of TRFDMS: (kl|mn), (ak|lm), (ab|kl),
// (ak|bl)), and the orbital Hessian is never formed. The Lagrangian and the Hessian diagonal sum
// the terms of each process's own columns; the augmented-Hessian product is rebuilt from the
// integrals for every trial vector, the columns handed out by the shared counter. Every term is
// the one the serial builders add into the packed Hessian (ntnkern.h), so both roads agree.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/records/trfdms.h"
#include "core/run.h"
#include "mcscf/mcscf_internal.h"
#include "mcscf/ntnkern.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

using ntnkern::tri;

int64_t ncols(int a, int nocc) {
    const int64_t po = int64_t(nocc) * (nocc + 1) / 2;
    return a == 2 ? po * nocc : po;
}

// The pair (k, l), k >= l, of the packed pair number c (from 1).
void unpair(int64_t c, int& k, int& l) {
    k = int((1.0 + std::sqrt(8.0 * double(c) - 7.0)) / 2.0);
    while (int64_t(k) * (k - 1) / 2 >= c) --k;
    while (int64_t(k + 1) * k / 2 < c) ++k;
    l = int(c - int64_t(k) * (k - 1) / 2);
}

// The rows of a column of array a that hold its integrals.
int64_t column_rows(int a, int nocc, int nvir) {
    const int64_t v = nvir;
    switch (a) {
        case 1:
            return int64_t(nocc) * (nocc + 1) / 2;
        case 2:
            return v;
        case 3:
            return v * (v + 1) / 2;
        default:
            return v * v;
    }
}

// Every distinct integral of column col (from 1) of array a, its rows in buf: f(p, q, r, s, v),
// virtual orbitals numbered after the occupied ones. Integrals that the column holds twice are
// given once.
template <class F>
void column_values(int a, int64_t col, int nocc, int nvir, const double* buf, F&& f) {
    const int64_t po = int64_t(nocc) * (nocc + 1) / 2;
    int k = 0, l = 0;
    switch (a) {
        case 1: {  // (kl|mn), row kl; the rows below the column's own pair are the transposed ones
            int m, n;
            unpair(col, m, n);
            for (int64_t r = col; r <= po; ++r) {
                unpair(r, k, l);
                f(k, l, m, n, buf[r - 1]);
            }
            break;
        }
        case 2: {  // (ak|lm), column nocc (lm - 1) + k
            const int kk = int((col - 1) % nocc) + 1;
            unpair((col - 1) / nocc + 1, k, l);
            for (int x = 1; x <= nvir; ++x) f(nocc + x, kk, k, l, buf[x - 1]);
            break;
        }
        case 3: {  // (ab|kl), row ab
            unpair(col, k, l);
            int64_t r = 0;
            for (int x = 1; x <= nvir; ++x)
                for (int y = 1; y <= x; ++y) f(nocc + x, nocc + y, k, l, buf[r++]);
            break;
        }
        default: {  // (ak|bl), row a + nvir (b - 1); with k = l the transposed half repeats
            unpair(col, k, l);
            for (int y = 1; y <= nvir; ++y)
                for (int x = k == l ? y : 1; x <= nvir; ++x)
                    f(nocc + x, k, nocc + y, l, buf[(x - 1) + int64_t(nvir) * (y - 1)]);
            break;
        }
    }
}

// The columns of array a that this process holds: f for each integral, then done(column, its
// rows). The columns come as many at a time as buf (ntn_pxj_buffer words) holds, one request each.
template <class F, class Done = void (*)(int64_t, const double*)>
void own_columns(
    int a, int me, int nocc, int nvir, double* buf, F&& f, const Done& done = [](int64_t, const double*) {}) {
    int ilo = 0, ihi = 0, jlo = 0, jhi = 0;
    const int h = TRFDMS.handle[size_t(a)];
    pxj_distrib(h, me, ilo, ihi, jlo, jhi);
    const int64_t first = std::max(jlo, 1), last = std::min<int64_t>(jhi, ncols(a, nocc));
    const int64_t rows = column_rows(a, nocc, nvir), per = std::max<int64_t>(1, ntn_pxj_buffer(nocc, nvir) / rows);
    for (int64_t c0 = first; c0 <= last; c0 += per) {
        const int64_t c1 = std::min(last, c0 + per - 1);
        pxj_get(h, 1, int(rows), int(c0), int(c1), buf);
        for (int64_t c = c0; c <= c1; ++c) {
            const double* v = buf + rows * (c - c0);
            column_values(a, c, nocc, nvir, v, f);
            done(c, v);
        }
    }
}

// The selected number of every independent rotation (0: not selected).
std::vector<int32_t> selection(const PxjTerms& t) {
    std::vector<int32_t> s(static_cast<size_t>(t.nrot) + 1, 0);
    for (int i = 1; i <= t.norb; ++i)
        for (int j = 1; j <= std::min(i - 1, t.nocc); ++j) {
            const int32_t m = t.irot[(i - 1) + int64_t(j - 1) * t.norb];
            if (m != 0) s[size_t(m)] = t.imrot[(j - 1) + int64_t(i - 1) * t.nocc];
        }
    return s;
}

// The selected rotation of every orbital pair (p, j), j occupied, p != j (0: none), held by j so
// that the virtual orbitals of one j are consecutive.
std::vector<int32_t> selected_pairs(const PxjTerms& t, const std::vector<int32_t>& sel) {
    std::vector<int32_t> r(size_t(t.norb) * t.nocc, 0);
    for (int j = 1; j <= t.nocc; ++j)
        for (int p = 1; p <= t.norb; ++p) {
            const int32_t m = p == j ? 0 : t.irot[(p - 1) + int64_t(j - 1) * t.norb];
            r[size_t(j - 1) * t.norb + (p - 1)] = m == 0 ? 0 : sel[size_t(m)];
        }
    return r;
}

// The terms of one column of [VIR OCC|OCC OCC], [VIR VIR|OCC OCC] or [VIR OCC|VIR OCC] (array a,
// its rows in buf as column_values reads them) over the selected rotations: add(x, y, v) for
// the element (x, y), both selected. These are the terms tei_terms gives for the column's distinct
// integrals, gathered by density entry: each entry is one pass over the column's virtual orbitals
// instead of a list walk per integral and arrangement.
template <class Add>
void column_terms(int a, int64_t col, const ntnkern::Dm2Lists& dm, int norb, int nvir, const int32_t* rs,
                  const double* buf, const Add& add) {
    const int nocc = dm.nocc;
    // The selected rotation of (p, j) and of the virtual orbitals with j (vir(j)[x - 1], x from 1).
    const auto R = [&](int p, int j) { return rs[size_t(j - 1) * norb + (p - 1)]; };
    const auto vir = [&](int j) { return rs + size_t(j - 1) * norb + nocc; };
    const auto cou = [&](int r, int s, auto&& f) {
        const int64_t c = tri(r, s);
        for (int64_t e = dm.cstart[size_t(c - 1)]; e < dm.cstart[size_t(c)]; ++e) f(dm.cou[size_t(e)]);
    };
    const auto exc = [&](int q, int s, auto&& f) {
        const int64_t c = int64_t(q - 1) * nocc + s;
        for (int64_t e = dm.xstart[size_t(c - 1)]; e < dm.xstart[size_t(c)]; ++e) f(dm.exc[size_t(e)]);
    };
    using Entry = ntnkern::Dm2Lists::Entry;
    if (a == 2) {
        // (ak|lm), l >= m: Y(a,j,k,l') and Y(k,j,a,l') by the Coulomb list of (l,m), twice when
        // l != m; Y(a,j,l,l') by the exchange list (k,m), Y(a,j,m,l') by (k,l), Y(l,j,a,l') by (m,k),
        // Y(m,j,a,l') by (l,k), the last of each pair only when l != m.
        const int k = int((col - 1) % nocc) + 1;
        int l = 0, m = 0;
        unpair((col - 1) / nocc + 1, l, m);
        // c v(x) into (row of the virtual orbitals with j, y), or (x0, column of those with j).
        const auto down = [&](int j, int32_t y, double c) {
            const int32_t* sv = vir(j);
            for (int x = 0; x < nvir; ++x)
                if (sv[x] != 0) add(sv[x], y, c * buf[x]);
        };
        const auto across = [&](int32_t x0, int j, double c) {
            const int32_t* sv = vir(j);
            for (int x = 0; x < nvir; ++x)
                if (sv[x] != 0) add(x0, sv[x], c * buf[x]);
        };
        const double f = l != m ? 2.0 : 1.0;
        cou(l, m, [&](const Entry& e) {
            if (e.l != k) {
                const int32_t y = R(k, e.l);
                if (y != 0) down(e.j, y, k > e.l ? f * e.g : -f * e.g);
            }
            if (e.j != k) {
                const int32_t x0 = R(k, e.j);
                if (x0 != 0) across(x0, e.l, k > e.j ? f * e.g : -f * e.g);
            }
        });
        const auto rowx = [&](int q, int s, int r) {  // Y(a,j,r,l') by the exchange list (q,s)
            exc(q, s, [&](const Entry& e) {
                if (e.l == r) return;
                const int32_t y = R(r, e.l);
                if (y != 0) down(e.j, y, r > e.l ? 2.0 * e.g : -2.0 * e.g);
            });
        };
        const auto colx = [&](int q, int s, int p) {  // Y(p,j,a,l') by the exchange list (q,s)
            exc(q, s, [&](const Entry& e) {
                if (e.j == p) return;
                const int32_t x0 = R(p, e.j);
                if (x0 != 0) across(x0, e.l, p > e.j ? 2.0 * e.g : -2.0 * e.g);
            });
        };
        rowx(k, m, l);
        colx(m, k, l);
        if (l != m) {
            rowx(k, l, m);
            colx(l, k, m);
        }
        return;
    }
    int k = 0, l = 0;
    unpair(col, k, l);
    // c V(a, b) (or its transpose) into (row of a with j, column of b with l') over all a, b.
    const auto block = [&](int j, int lp, double c, bool transposed) {
        const int32_t *sj = vir(j), *sl = vir(lp);
        for (int x = 0; x < nvir; ++x) {
            const int32_t r = sj[x];
            if (r == 0) continue;
            for (int y = 0; y < nvir; ++y) {
                if (sl[y] == 0) continue;
                const double v = a == 3       ? buf[tri(x + 1, y + 1) - 1]
                                 : transposed ? buf[y + int64_t(nvir) * x]
                                              : buf[x + int64_t(nvir) * y];
                add(r, sl[y], c * v);
            }
        }
    };
    if (a == 3) {
        // (ab|kl): Y(a,j,b,l') by the Coulomb list of (k,l) over all a, b, twice when k != l.
        const double f = k != l ? 2.0 : 1.0;
        cou(k, l, [&](const Entry& e) { block(e.j, e.l, f * e.g, false); });
        return;
    }
    // (ak|bl): Y(a,j,b,l') by the exchange list (k,l); for k != l also Y(b,j,a,l') by (l,k).
    exc(k, l, [&](const Entry& e) { block(e.j, e.l, 2.0 * e.g, false); });
    if (k != l) exc(l, k, [&](const Entry& e) { block(e.j, e.l, 2.0 * e.g, true); });
}

}  // namespace

int64_t ntn_pxj_buffer(int nocc, int nvir) {
    const int64_t po = int64_t(nocc) * (nocc + 1) / 2, v = nvir;
    return std::max({po, v, v * (v + 1) / 2, v * v, int64_t(1)});
}

void ntn_occ_density(const double* d1, const double* g2, int nocc, int ncore, double* d, double* dm2) {
    const int64_t po = int64_t(nocc) * (nocc + 1) / 2;
    auto core = [&](int p) { return p <= ncore; };
    auto D1 = [&](int p, int q) { return d1[tri(p - ncore, q - ncore) - 1]; };
    for (int p = 1; p <= nocc; ++p)
        for (int q = 1; q <= p; ++q) d[tri(p, q) - 1] = core(p) ? (p == q ? 2.0 : 0.0) : core(q) ? 0.0 : D1(p, q);
    // A closed-shell core: its pairs with itself and with the active density.
    auto G = [&](int p, int q, int r, int s) -> double {
        const int nc = core(p) + core(q) + core(r) + core(s);
        if (nc == 0) return g2[tri(tri(p - ncore, q - ncore), tri(r - ncore, s - ncore)) - 1];
        if (nc == 4) {
            if (p == q && r == s) return p == r ? 2.0 : 4.0;
            if ((p == r && q == s) || (p == s && q == r)) return -1.0;
            return 0.0;
        }
        if (nc != 2) return 0.0;
        if (p == q && core(p)) return 2.0 * D1(r, s);
        if (r == s && core(r)) return 2.0 * D1(p, q);
        const int c1 = core(p) ? p : q, a1 = core(p) ? q : p, c2 = core(r) ? r : s, a2 = core(r) ? s : r;
        if (core(a1) || core(a2) || c1 != c2) return 0.0;
        return -0.5 * D1(a1, a2);
    };
    for (int p = 1; p <= nocc; ++p)
        for (int q = 1; q <= p; ++q)
            for (int r = 1; r <= p; ++r)
                for (int s = 1; s <= r; ++s) {
                    const int64_t pq = tri(p, q), rs = tri(r, s);
                    if (rs <= pq) dm2[tri(pq, rs) - 1] = G(p, q, r, s);
                }
    (void)po;
}

double lagpxj(const PxjTerms& t, double* l) {
    int np = 1, me = 0;
    pxj_nproc(np, me);
    const int norb = t.norb, nocc = t.nocc, nvir = norb - nocc;
    const int64_t nl = int64_t(norb) * nocc;
    std::fill(l, l + nl, 0.0);
    const auto none = [](int32_t, int32_t, double) {};
    const auto each = [&](int p, int q, int r, int s, double v) {
        ntnkern::tei_terms(p, q, r, s, v, *t.lists, norb, t.irot, l, none);
    };
    own_columns(1, me, nocc, nvir, t.buf, each);
    // (ak|lm), l >= m: L(j,a) += Γ(j k l m) v, twice when l != m.
    if (nvir > 0)
        own_columns(
            2, me, nocc, nvir, t.buf, [](int, int, int, int, double) {},
            [&](int64_t col, const double* v) {
                const int k = int((col - 1) % nocc) + 1;
                int lo = 0, mo = 0;
                unpair((col - 1) / nocc + 1, lo, mo);
                const double f = lo != mo ? 2.0 : 1.0;
                for (int j = 1; j <= nocc; ++j) {
                    const double gam = t.lists->G(j, k, lo, mo);
                    if (std::fabs(gam) < 1.0e-9) continue;
                    double* lj = l + (j - 1) + int64_t(nocc) * nocc;
                    for (int x = 0; x < nvir; ++x) lj[int64_t(nocc) * x] += f * gam * v[x];
                }
            });
    for (int i = 1; i <= norb; ++i) {
        if (i % np != me) continue;
        for (int j = 1; j <= nocc; ++j) {
            double v = 0;
            for (int k = 1; k <= nocc; ++k) v += t.d[tri(j, k) - 1] * t.h[tri(i, k) - 1];
            l[(j - 1) + int64_t(i - 1) * nocc] += v;
        }
    }
    pxj_gsumf(2291, l, nl);
    double e = 0;
    for (int j = 1; j <= nocc; ++j) {
        e += l[(j - 1) + int64_t(j - 1) * nocc];
        for (int k = 1; k <= nocc; ++k) e += t.d[tri(j, k) - 1] * t.h[tri(j, k) - 1];
    }
    return 0.5 * e;
}

void diapxj(const PxjTerms& t, double* diag) {
    int np = 1, me = 0;
    pxj_nproc(np, me);
    const int norb = t.norb, nocc = t.nocc, nvir = norb - nocc;
    const int32_t mrot = t.mrot;
    const std::vector<int32_t> sel = selection(t);
    std::vector<double> g(size_t(mrot) + 1, 0.0);
    const auto sink = [&](int32_t m, int32_t n, double v) {
        const int32_t a = sel[size_t(m)];
        if (a != 0 && a == sel[size_t(n)]) g[size_t(a)] += v;
    };
    own_columns(1, me, nocc, nvir, t.buf, [&](int p, int q, int r, int s, double v) {
        ntnkern::tei_terms(p, q, r, s, v, *t.lists, norb, t.irot, nullptr, sink);
    });
    if (nvir > 0) {
        const std::vector<int32_t> rs = selected_pairs(t, sel);
        const auto add = [&](int32_t x, int32_t y, double v) {
            if (x == y) g[size_t(x)] += v;
        };
        for (int a = 2; a <= 4; ++a)
            own_columns(
                a, me, nocc, nvir, t.buf, [](int, int, int, int, double) {},
                [&](int64_t col, const double* v) { column_terms(a, col, *t.lists, norb, nvir, rs.data(), v, add); });
    }
    for (int i = 1; i <= norb; ++i) {
        if (i % np != me) continue;
        ntnkern::one_electron_row(i, t.d, t.h, nocc, norb, t.irot, sink);
        ntnkern::lagrangian_column(
            i, t.l, t.imrot, norb, nocc, [](int32_t, double) {},
            [&](int32_t a, int32_t b, double v) {
                if (a == b) g[size_t(a)] += v;
            });
    }
    pxj_gsumf(2292, g.data() + 1, mrot);
    diag[0] = 0.0;
    for (int32_t m = 1; m <= mrot; ++m) {
        diag[m] = 2.0 * g[size_t(m)];
    }
}

void augpxj(const PxjTerms& t, double* a) {
    int np = 1, me = 0;
    pxj_nproc(np, me);
    const int norb = t.norb, nocc = t.nocc, nvir = norb - nocc;
    const int64_t n = int64_t(t.mrot) + 1, na = n * (n + 1) / 2;
    const std::vector<int32_t> sel = selection(t);
    std::fill(a, a + na, 0.0);
    auto A = [a](int64_t r, int64_t c) -> double& { return r >= c ? a[r * (r + 1) / 2 + c] : a[c * (c + 1) / 2 + r]; };
    const auto pair = [&](int32_t x, int32_t y, double v) { A(x, y) += v; };
    const auto sink = [&](int32_t m, int32_t k, double v) {
        const int32_t x = sel[size_t(m)], y = sel[size_t(k)];
        if (x != 0 && y != 0) A(x, y) += v;
    };
    own_columns(1, me, nocc, nvir, t.buf, [&](int p, int q, int r, int s, double v) {
        ntnkern::tei_terms(p, q, r, s, v, *t.lists, norb, t.irot, nullptr, sink);
    });
    if (nvir > 0) {
        const std::vector<int32_t> rs = selected_pairs(t, sel);
        for (int c = 2; c <= 4; ++c)
            own_columns(
                c, me, nocc, nvir, t.buf, [](int, int, int, int, double) {},
                [&](int64_t col, const double* v) { column_terms(c, col, *t.lists, norb, nvir, rs.data(), v, pair); });
    }
    for (int i = 1; i <= norb; ++i) {
        if (i % np != me) continue;
        ntnkern::one_electron_row(i, t.d, t.h, nocc, norb, t.irot, sink);
        ntnkern::lagrangian_column(
            i, t.l, t.imrot, norb, nocc, [&](int32_t m, double g) { A(m, 0) += g; }, pair);
    }
    pxj_gsumf(2293, a, na);
    for (int64_t m = 1; m < n; ++m) {
        A(m, m) *= 2.0;
    }
}

void ahppxj(const PxjTerms& t, const double* diag, const double* b, double* sigma) {
    int np = 1, me = 0;
    pxj_nproc(np, me);
    const int norb = t.norb, nocc = t.nocc, nvir = norb - nocc;
    const int64_t n = int64_t(t.mrot) + 1;
    const std::vector<int32_t> sel = selection(t);
    std::fill(sigma, sigma + n, 0.0);
    // Off the diagonal: v couples the selected rotations a and b both ways.
    const auto pair = [&](int32_t a, int32_t c, double v) {
        if (a == c) return;
        sigma[a] += v * b[c];
        sigma[c] += v * b[a];
    };
    const auto sink = [&](int32_t m, int32_t k, double v) {
        const int32_t a = sel[size_t(m)], c = sel[size_t(k)];
        if (a != 0 && c != 0) pair(a, c, v);
    };
    // The terms without integrals, by orbital over the processes.
    for (int i = 1; i <= norb; ++i) {
        if (i % np != me) continue;
        ntnkern::one_electron_row(i, t.d, t.h, nocc, norb, t.irot, sink);
        ntnkern::lagrangian_column(
            i, t.l, t.imrot, norb, nocc,
            [&](int32_t m, double g) {
                sigma[0] += g * b[m];
                sigma[m] += g * b[0];
            },
            pair);
    }
    // The integral terms from the shared counter, each value a run of consecutive columns of one
    // array, as many as the column buffer holds, fetched in one request.
    pxj_dlbreset();
    int64_t next = 0, count = 0;
    pxj_dlbnext(next);
    const auto each = [&](int p, int q, int r, int s, double v) {
        ntnkern::tei_terms(p, q, r, s, v, *t.lists, norb, t.irot, nullptr, sink);
    };
    const std::vector<int32_t> rs = nvir > 0 ? selected_pairs(t, sel) : std::vector<int32_t>();
    for (int a = 1; a <= 4; ++a) {
        if (a > 1 && nvir == 0) break;
        const int64_t nc = ncols(a, nocc), rows = column_rows(a, nocc, nvir);
        const int64_t per = std::max<int64_t>(1, ntn_pxj_buffer(nocc, nvir) / rows);
        for (int64_t c0 = 1; c0 <= nc; c0 += per, ++count) {
            if (count != next) continue;
            const int64_t c1 = std::min(nc, c0 + per - 1);
            pxj_get(TRFDMS.handle[size_t(a)], 1, int(rows), int(c0), int(c1), t.buf);
            for (int64_t c = c0; c <= c1; ++c) {
                const double* v = t.buf + rows * (c - c0);
                if (a == 1)
                    column_values(a, c, nocc, nvir, v, each);
                else
                    column_terms(a, c, *t.lists, norb, nvir, rs.data(), v, pair);
            }
            pxj_dlbnext(next);
        }
    }
    pxj_gsumf(2294, sigma, n);
    for (int64_t i = 0; i < n; ++i) sigma[i] += diag[i] * b[i];
    pxj_dlbreset();
}

}  // namespace korvid
