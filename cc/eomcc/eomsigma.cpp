// sigma = H-bar R over singles and doubles for the right solvers: chc1 the singles part, chc2 the
// doubles part (its terms through the R-dependent intermediates Goo and Gvv included), each term
// one matrix product after a copy of its factors into the order the product needs; aelkk the REL
// diagnostic of a vector.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "cc/ccio.h"
#include "cc/ccladder.h"
#include "cc/ccrec.h"
#include "cc/eomcc/eom.h"
#include "cc/eomcc/eom_internal.h"
#include "core/pool.h"

namespace korvid {

namespace {

using namespace eomk;

// While a solver runs, H-bar does not change between its products: the blocks every product would
// read again from the files stay in memory (when the free pool has room for them), the
// four-virtual block in symmetric and antisymmetric pair parts by symmetry.
struct Held {
    bool on = false;
    bool tried = false;
    int no = 0, nu = 0;
    LargeVector vc;  // 2 V1(a,e,f,m) - V1(a,f,e,m)
    LargeVector v3;  // V3(e,a,b,j)
    PairLadder pe;
    bool ready(int o, int u) const { return on && tried && no == o && nu == u; }
};
Held& held() {
    static Held h;
    return h;
}

// The four-virtual block as intquat2 made it, and the count of EOMPPPP records written then.
struct Prebuilt {
    bool on = false;
    int no = 0;
    int64_t writes = -1;
    PairLadder pe;
};
Prebuilt& prebuilt() {
    static Prebuilt p;
    return p;
}

// One occupied index m of it: rec = V1(.,.,.,m), vc = its part of the spin-combined block.
void spin_combined_v1_record(int64_t u, const double* rec, double* vc) {
    for (int64_t f = 0; f < u; ++f)
        for (int64_t e = 0; e < u; ++e)
            for (int64_t a = 0; a < u; ++a)
                vc[size_t(a + u * (e + u * f))] =
                    2.0 * rec[size_t(a + u * (e + u * f))] - rec[size_t(a + u * (f + u * e))];
}

void spin_combined_v1(const Sizes& z, const double* v1, double* vc) {
    for (int64_t m = 0; m < z.o; ++m) spin_combined_v1_record(z.u, v1 + z.u3 * m, vc + z.u3 * m);
}

bool& last_ve_reader() {
    static bool last = false;
    return last;
}

// The held blocks of the current H-bar, made at the first product of a solver.
Held* held_blocks(int no, int nu) {
    Held& h = held();
    if (!h.on) return nullptr;
    if (h.ready(no, nu)) return &h;
    h.tried = true, h.no = no, h.nu = nu;
    const Sizes z(no, nu);
    int64_t room = gotfm();
    if (2 * z.u3 * z.o <= room) {
        // From the bank: pages a released matrix may have left there. V1 a record at a time (from
        // where it is held in memory, when it is); when nothing else reads the groups, the pages of
        // each go back as soon as its block is made.
        const int64_t o = z.o, u3 = z.u3;
        const bool last = last_ve_reader();
        h.vc.resize(size_t(u3 * o));
        {
            LargeVector rec;
            for (int64_t m = 0; m < o; ++m) {
                const double* r = cc_held_words(CCFILE.ve, m + 1, u3);
                if (r == nullptr) {
                    rec.resize(static_cast<size_t>(u3));
                    rdvve(int(m + 1), 1, no, nu, rec.data());
                    r = rec.data();
                }
                spin_combined_v1_record(z.u, r, h.vc.data() + u3 * m);
            }
        }
        if (last) cc_held_drop_records(CCFILE.ve, 1, o);
        h.v3.resize(size_t(u3 * o));
        rdve(3, no, nu, h.v3.data());
        if (last) cc_held_drop_records(CCFILE.ve, 2 * o + 1, 3 * o);
        room -= 2 * u3 * o;
    } else if (last_ve_reader()) {
        // Every product reads the groups again: from the file, as their pages are not to stay.
        cc_unhold(CCFILE.ve);
    }
    Prebuilt& pb = prebuilt();
    // Records never written leave the blocks made with them as the only copy: they are taken
    // whatever room the pool has (their words are in use already).
    const bool only_copy = cc_dropped(EOMFIL.unit[6]);
    if (pb.pe.ready() && pb.no == no && pb.writes == wrvpp_count() && (pb.pe.held_words() <= room || only_copy)) {
        h.pe = std::move(pb.pe);
        pb = Prebuilt{};
    } else {
        pb = Prebuilt{};
        h.pe.build(nu, cc_virtual_reps(CCPAR.ncore, no, nu), room,
                   [&](int e, double* buf) { rdvppi(e + 1, nu, buf); });
    }
    // The bank's free pages not taken now stay for the solver's subspace when its blocks come from
    // the bank too (they go back when the solver's stage ends); otherwise they go back now.
    if (!eom_records_in_bank(z.ou + z.n2)) bank_release_free();
    return &h;
}

// The singles part of H-bar (r1[v], r2[v]) into s1[v] (no x nu) for nb vectors at once: the
// products with the large blocks take all the vectors as one factor, so that each block is read
// once for the batch; every element is summed as for one vector alone.
void sigma_singles(int no, int nu, const double* eo, const double* ev, int nb, const double* const* r1,
                   const double* const* r2, double* const* s1) {
    const Scratch scratch;
    const Sizes z(no, nu);
    const int64_t o = z.o, u = z.u, ou = z.ou, o2 = z.o2, u2 = z.u2;
    Vec foo, fvv;
    one_body(z, eo, ev, foo, fvv);
    // [2 W6(i,a,e,m) - W7(i,a,e,m)] r1(m,e), r1 as the vector over (e,m).
    Vec &w = make(z.n2), &w7 = make(z.n2), &r1t = make(ou);
    ro2(6, no, nu, w.data());
    ro2(7, no, nu, w7.data());
    for (size_t k = 0; k < w.size(); ++k) w[k] = 2.0 * w[k] - w7[k];
    for (int v = 0; v < nb; ++v) {
        std::fill(s1[v], s1[v] + ou, 0.0);
        gemm('N', 'N', o, u, u, 1.0, r1[v], o, fvv.data(), u, 1.0, s1[v], o);
        gemm('T', 'N', o, u, o, -1.0, foo.data(), o, r1[v], o, 1.0, s1[v], o);
        for (int64_t m = 0; m < o; ++m)
            for (int64_t e = 0; e < u; ++e) r1t[size_t(e + u * m)] = r1[v][size_t(m + o * e)];
        gemm('N', 'N', ou, 1, ou, 1.0, w.data(), ou, r1t.data(), ou, 1.0, s1[v], ou);
    }

    // [2 V1(a,e,f,m) - V1(a,f,e,m)] r2(m,f,e,i), summed over (e,f,m): the vectors side by side.
    {
        const Held* h = held_blocks(no, nu);
        const int64_t nr = u2 * o * o;
        Vec &r6 = make(nr * nb), &t = make(ou * nb);
        const double* vcp = nullptr;
        if (h != nullptr && !h->vc.empty()) {
            vcp = h->vc.data();
        } else {
            Vec &v1 = make(z.u3 * o), &vc = make(z.u3 * o);
            rdve(1, no, nu, v1.data());
            spin_combined_v1(z, v1.data(), vc.data());
            vcp = vc.data();
        }
        for (int v = 0; v < nb; ++v)
            for (int64_t i = 0; i < o; ++i)
                for (int64_t m = 0; m < o; ++m)
                    for (int64_t f = 0; f < u; ++f)
                        for (int64_t e = 0; e < u; ++e)
                            r6[size_t(nr * v + e + u * (f + u * (m + o * i)))] = r2[v][z.d(m, f, e, i)];
        gemm('N', 'N', u, o * nb, u2 * o, 1.0, vcp, u, r6.data(), u2 * o, 0.0, t.data(), u);
        for (int v = 0; v < nb; ++v)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i) s1[v][size_t(i + o * a)] += t[size_t(ou * v + a + u * i)];
    }
    // - [2 U1(i,m,n,e) - U1(i,n,m,e)] r2(m,a,e,n), summed over (m,n,e).
    {
        Vec &u1 = make(z.o3 * u), &uc = make(z.o3 * u), &r7 = make(o2 * u * u);
        rdvm(1, no, nu, u1.data());
        for (int64_t e = 0; e < u; ++e)
            for (int64_t n = 0; n < o; ++n)
                for (int64_t m = 0; m < o; ++m)
                    for (int64_t i = 0; i < o; ++i)
                        uc[size_t(i + o * (m + o * (n + o * e)))] =
                            2.0 * u1[size_t(i + o * (m + o * (n + o * e)))] - u1[size_t(i + o * (n + o * (m + o * e)))];
        for (int v = 0; v < nb; ++v) {
            for (int64_t a = 0; a < u; ++a)
                for (int64_t e = 0; e < u; ++e)
                    for (int64_t n = 0; n < o; ++n)
                        for (int64_t m = 0; m < o; ++m) r7[size_t(m + o * (n + o * (e + u * a)))] = r2[v][z.d(m, a, e, n)];
            gemm('N', 'N', o, u, o2 * u, -1.0, uc.data(), o, r7.data(), o2 * u, 1.0, s1[v], o);
        }
    }
    // [2 r2(i,a,b,j) - r2(i,b,a,j)] F1(j,b), F1 as the vector over (b,j).
    {
        Vec &f1 = make(ou), &f1t = make(ou), &x = make(z.n2);
        ro1(3, no, nu, f1.data());
        for (int64_t j = 0; j < o; ++j)
            for (int64_t b = 0; b < u; ++b) f1t[size_t(b + u * j)] = f1[size_t(j + o * b)];
        for (int v = 0; v < nb; ++v) {
            const double* r = r2[v];
            for (int64_t j = 0; j < o; ++j)
                for (int64_t b = 0; b < u; ++b)
                    for (int64_t a = 0; a < u; ++a)
                        for (int64_t i = 0; i < o; ++i) x[z.d(i, a, b, j)] = 2.0 * r[z.d(i, a, b, j)] - r[z.d(i, b, a, j)];
            gemm('N', 'N', ou, 1, ou, 1.0, x.data(), ou, f1t.data(), ou, 1.0, s1[v], ou);
        }
    }
}

// The doubles part (pair-symmetric) into s2[v] for nb vectors at once, the large blocks read once
// for the batch as in sigma_singles; threeb false leaves out the terms through Goo and Gvv.
void sigma_doubles(int no, int nu, const double* eo, const double* ev, int nb, const double* const* r1,
                   const double* const* r2, bool threeb, double* const* s2) {
    const Scratch scratch;
    const Sizes z(no, nu);
    const int64_t o = z.o, u = z.u, ou = z.ou, o2 = z.o2, u2 = z.u2, u3 = z.u3, n2 = z.n2;
    Vec foo, fvv, &tmp = make(n2);
    std::vector<Vec*> ys(static_cast<size_t>(nb));
    for (int v = 0; v < nb; ++v) ys[size_t(v)] = &make(n2);
    one_body(z, eo, ev, foo, fvv);

    // + r1(i,e) V3(e,a,b,j) with the r1 of all vectors stacked as rows; - r1(m,b) U3(m,j,i,a).
    const Held* h = held_blocks(no, nu);
    {
        Vec &u3m = make(z.o3 * u), &r1s = make(o * nb * u), &p = make(o * nb * u2 * o);
        const double* v3p = nullptr;
        if (h != nullptr && !h->v3.empty()) {
            v3p = h->v3.data();
        } else {
            Vec& v3 = make(u3 * o);
            rdve(3, no, nu, v3.data());
            v3p = v3.data();
        }
        const int64_t ob = o * nb;
        for (int v = 0; v < nb; ++v)
            for (int64_t e = 0; e < u; ++e)
                for (int64_t i = 0; i < o; ++i) r1s[size_t(o * v + i + ob * e)] = r1[v][size_t(i + o * e)];
        gemm('N', 'N', ob, u2 * o, u, 1.0, r1s.data(), ob, v3p, u, 0.0, p.data(), ob);
        rdvm(3, no, nu, u3m.data());
        for (int v = 0; v < nb; ++v) {
            Vec& y = *ys[size_t(v)];
            for (int64_t c = 0; c < u2 * o; ++c)
                for (int64_t i = 0; i < o; ++i) y[size_t(i + o * c)] += p[size_t(o * v + i + ob * c)];
            gemm('T', 'N', o2 * u, u, o, 1.0, u3m.data(), o, r1[v], o, 0.0, tmp.data(), o2 * u);
            for (int64_t j = 0; j < o; ++j)
                for (int64_t b = 0; b < u; ++b)
                    for (int64_t a = 0; a < u; ++a)
                        for (int64_t i = 0; i < o; ++i) y[z.d(i, a, b, j)] -= tmp[size_t(j + o * (i + o * (a + u * b)))];
            // + r2(i,e,b,j) Fvv(e,a).
            for (int64_t bj = 0; bj < ou; ++bj)
                gemm('N', 'N', o, u, u, 1.0, r2[v] + ou * bj, o, fvv.data(), u, 1.0, y.data() + ou * bj, o);
        }
    }
    // + 1/2 Pe(b,a,f) r2(i,e,f,j): with W(xy,ef) = Pe(x,y,f), 1/2 L(ij,ba) of the held parts (all
    // the vectors in one pass over them), or one EOMPPPP record e at a time into Z((i,j),(b,a)).
    if (h != nullptr && h->pe.ready()) {
        std::vector<Vec> lp(static_cast<size_t>(nb)), lm(static_cast<size_t>(nb));
        h->pe.apply(no, nb, r2, o, ou, 1, ou * u, lp, lm);
        const int64_t op = o * (o + 1) / 2, om = o * (o - 1) / 2;
        for (int v = 0; v < nb; ++v) {
            Vec& y = *ys[size_t(v)];
            const Vec &lpv = lp[size_t(v)], &lmv = lm[size_t(v)];
            for (int64_t j = 0; j < o; ++j)
                for (int64_t b = 0; b < u; ++b)
                    for (int64_t a = 0; a < u; ++a)
                        for (int64_t i = 0; i < o; ++i) {
                            // L(ij,ba) = L(ji,ab): the packed pair x >= y with the occupied pair to match.
                            int64_t x = b, yv = a, p = i, q = j;
                            if (x < yv) std::swap(x, yv), std::swap(p, q);
                            const int64_t hi = std::max(p, q), lo = std::min(p, q);
                            double l = lpv[size_t(hi * (hi + 1) / 2 + lo + op * (x * (x + 1) / 2 + yv))];
                            if (hi > lo && x > yv) {
                                const double m = lmv[size_t(hi * (hi - 1) / 2 + lo + om * (x * (x - 1) / 2 + yv))];
                                l += p > q ? m : -m;
                            }
                            y[z.d(i, a, b, j)] += 0.5 * l;
                        }
        }
    } else {
        Vec &pe = make(u3), &re = make(o2 * u);
        std::vector<Vec*> zs(static_cast<size_t>(nb));
        for (int v = 0; v < nb; ++v) zs[size_t(v)] = &make(n2);
        for (int64_t e = 0; e < u; ++e) {
            rdvppi(e + 1, nu, pe.data());
            for (int v = 0; v < nb; ++v) {
                for (int64_t f = 0; f < u; ++f)
                    for (int64_t j = 0; j < o; ++j)
                        for (int64_t i = 0; i < o; ++i) re[size_t(i + o * j + o2 * f)] = r2[v][z.d(i, e, f, j)];
                gemm('N', 'T', o2, u2, u, 0.5, re.data(), o2, pe.data(), u2, 1.0, zs[size_t(v)]->data(), o2);
            }
        }
        for (int v = 0; v < nb; ++v) {
            Vec &y = *ys[size_t(v)], &zv = *zs[size_t(v)];
            for (int64_t j = 0; j < o; ++j)
                for (int64_t b = 0; b < u; ++b)
                    for (int64_t a = 0; a < u; ++a)
                        for (int64_t i = 0; i < o; ++i) y[z.d(i, a, b, j)] += zv[size_t(i + o * j + o2 * (b + u * a))];
        }
    }
    // + 1/2 r2(m,a,b,n) H4(j,i,n,m), as ((a,b),(m,n)) times ((m,n),(i,j)).
    {
        Vec &h4 = make(o2 * o2), &hm = make(o2 * o2), &r = make(u2 * o2);
        rccfl(EOMFIL.unit[5], 3, o2 * o2, h4.data());
        for (int64_t j = 0; j < o; ++j)
            for (int64_t i = 0; i < o; ++i)
                for (int64_t n = 0; n < o; ++n)
                    for (int64_t m = 0; m < o; ++m)
                        hm[size_t(m + o * n + o2 * (i + o * j))] = h4[size_t(j + o * (i + o * (n + o * m)))];
        for (int v = 0; v < nb; ++v) {
            Vec& y = *ys[size_t(v)];
            for (int64_t n = 0; n < o; ++n)
                for (int64_t m = 0; m < o; ++m)
                    for (int64_t b = 0; b < u; ++b)
                        for (int64_t a = 0; a < u; ++a) r[size_t(a + u * b + u2 * (m + o * n))] = r2[v][z.d(m, a, b, n)];
            gemm('N', 'N', u2, o2, o2, 0.5, r.data(), u2, hm.data(), o2, 0.0, tmp.data(), u2);
            for (int64_t j = 0; j < o; ++j)
                for (int64_t b = 0; b < u; ++b)
                    for (int64_t a = 0; a < u; ++a)
                        for (int64_t i = 0; i < o; ++i) y[z.d(i, a, b, j)] += tmp[size_t(a + u * b + u2 * (i + o * j))];
        }
    }
    // - r2(j,b,a,m) Foo(m,i): the product lands on the partner position.
    for (int v = 0; v < nb; ++v) {
        Vec& y = *ys[size_t(v)];
        gemm('N', 'N', ou * u, o, o, 1.0, r2[v], ou * u, foo.data(), o, 0.0, tmp.data(), ou * u);
        for (int64_t j = 0; j < o; ++j)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a)
                    for (int64_t i = 0; i < o; ++i) y[z.d(i, a, b, j)] -= tmp[z.d(j, b, a, i)];
    }
    // + [2 r2(i,a,e,m) - r2(i,e,a,m)] W6(j,b,e,m) - r2(i,a,e,m) W7(j,b,e,m) - r2(i,e,b,m) W7(j,a,e,m).
    {
        Vec &w6 = make(n2), &w7 = make(n2), &x = make(n2);
        ro2(6, no, nu, w6.data());
        ro2(7, no, nu, w7.data());
        for (int v = 0; v < nb; ++v) {
            Vec& y = *ys[size_t(v)];
            const double* rv = r2[v];
            for (int64_t m = 0; m < o; ++m)
                for (int64_t e = 0; e < u; ++e)
                    for (int64_t a = 0; a < u; ++a)
                        for (int64_t i = 0; i < o; ++i) x[z.d(i, a, e, m)] = 2.0 * rv[z.d(i, a, e, m)] - rv[z.d(i, e, a, m)];
            gemm('N', 'T', ou, ou, ou, 1.0, x.data(), ou, w6.data(), ou, 0.0, tmp.data(), ou);
            gemm('N', 'T', ou, ou, ou, -1.0, rv, ou, w7.data(), ou, 1.0, tmp.data(), ou);
            for (int64_t j = 0; j < o; ++j)
                for (int64_t b = 0; b < u; ++b)
                    for (int64_t a = 0; a < u; ++a)
                        for (int64_t i = 0; i < o; ++i) y[z.d(i, a, b, j)] += tmp[size_t(i + o * a + ou * (j + o * b))];
            for (int64_t m = 0; m < o; ++m)
                for (int64_t e = 0; e < u; ++e)
                    for (int64_t b = 0; b < u; ++b)
                        for (int64_t i = 0; i < o; ++i) x[size_t(i + o * b + ou * (e + u * m))] = rv[z.d(i, e, b, m)];
            gemm('N', 'T', ou, ou, ou, 1.0, x.data(), ou, w7.data(), ou, 0.0, tmp.data(), ou);
            for (int64_t j = 0; j < o; ++j)
                for (int64_t b = 0; b < u; ++b)
                    for (int64_t a = 0; a < u; ++a)
                        for (int64_t i = 0; i < o; ++i) y[z.d(i, a, b, j)] -= tmp[size_t(i + o * b + ou * (j + o * a))];
        }
    }
    // The terms through Goo(m,j) and Gvv(a,c); the factors that do not hold R made once for the batch.
    if (threeb) {
        Vec &t2 = make(n2), &v = make(n2), &buf = make(u2 * o), &u1 = make(z.o3 * u);
        ro2(1, no, nu, t2.data());
        ro2hpp(1, no, nu, buf.data(), v.data());
        rdvm(1, no, nu, u1.data());
        // Xoo(m,n) = [2 U1(m,n,i,e) - U1(m,i,n,e)] r1(i,e); Goo(m,j) = Xoo(j,m) + C(m,(i,a,b)) r2((i,a,b),j).
        Vec &uc = make(z.o3 * u), &xoo = make(o2), &goo = make(o2);
        for (int64_t e = 0; e < u; ++e)
            for (int64_t i = 0; i < o; ++i)
                for (int64_t n = 0; n < o; ++n)
                    for (int64_t m = 0; m < o; ++m)
                        uc[size_t(m + o * (n + o * (i + o * e)))] =
                            2.0 * u1[size_t(m + o * (n + o * (i + o * e)))] - u1[size_t(m + o * (i + o * (n + o * e)))];
        Vec& c = make(n2);
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i)
                    for (int64_t m = 0; m < o; ++m)
                        c[size_t(m + o * (i + o * (a + u * b)))] = 2.0 * v[z.d(i, a, b, m)] - v[z.d(m, a, b, i)];
        for (int r = 0; r < nb; ++r) {
            gemm('N', 'N', o2, 1, ou, 1.0, uc.data(), o2, r1[r], ou, 0.0, xoo.data(), o2);
            for (int64_t j = 0; j < o; ++j)
                for (int64_t m = 0; m < o; ++m) goo[size_t(m + o * j)] = xoo[size_t(j + o * m)];
            gemm('N', 'N', o, o, ou * u, 1.0, c.data(), o, r2[r], ou * u, 1.0, goo.data(), o);
            gemm('N', 'N', ou * u, o, o, -1.0, t2.data(), ou * u, goo.data(), o, 1.0, ys[size_t(r)]->data(), ou * u);
        }

        // Gvv(a,c) = - r2(i,e,a,j) [2 v(j,c,e,i) - v(i,c,e,j)] + [2 V1(a,c,f,m) - V1(a,f,c,m)] r1(m,f),
        // the Gvv of the vectors side by side for the second product.
        Vec &ra = make(n2), &kc = make(n2), &gvv = make(u2 * nb), &r1t = make(ou * nb);
        const double* vcp = nullptr;
        if (h != nullptr && !h->vc.empty()) {
            vcp = h->vc.data();
        } else {
            Vec &v1 = make(u3 * o), &vc = make(u3 * o);
            rdve(1, no, nu, v1.data());
            spin_combined_v1(z, v1.data(), vc.data());
            vcp = vc.data();
        }
        for (int64_t j = 0; j < o; ++j)
            for (int64_t e = 0; e < u; ++e)
                for (int64_t i = 0; i < o; ++i) {
                    const size_t row = size_t(i + o * (e + u * j));
                    for (int64_t cc = 0; cc < u; ++cc)
                        kc[row + size_t(o2 * u * cc)] = 2.0 * v[z.d(j, cc, e, i)] - v[z.d(i, cc, e, j)];
                }
        for (int r = 0; r < nb; ++r) {
            for (int64_t j = 0; j < o; ++j)
                for (int64_t e = 0; e < u; ++e)
                    for (int64_t i = 0; i < o; ++i) {
                        const size_t row = size_t(i + o * (e + u * j));
                        for (int64_t a = 0; a < u; ++a) ra[row + size_t(o2 * u * a)] = r2[r][z.d(i, e, a, j)];
                    }
            gemm('T', 'N', u, u, o2 * u, -1.0, ra.data(), o2 * u, kc.data(), o2 * u, 0.0, gvv.data() + u2 * r, u);
            for (int64_t m = 0; m < o; ++m)
                for (int64_t f = 0; f < u; ++f) r1t[size_t(ou * r + f + u * m)] = r1[r][size_t(m + o * f)];
        }
        gemm('N', 'N', u2, nb, ou, 1.0, vcp, u2, r1t.data(), ou, 1.0, gvv.data(), u2);
        for (int r = 0; r < nb; ++r)
            for (int64_t bj = 0; bj < ou; ++bj)
                gemm('N', 'T', o, u, u, 1.0, t2.data() + ou * bj, o, gvv.data() + u2 * r, u, 1.0,
                     ys[size_t(r)]->data() + ou * bj, o);
    }
    // sigma2(i,a,b,j) = Y(i,a,b,j) + Y(j,b,a,i).
    for (int r = 0; r < nb; ++r) {
        const Vec& y = *ys[size_t(r)];
        for (int64_t j = 0; j < o; ++j)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a)
                    for (int64_t i = 0; i < o; ++i) s2[r][z.d(i, a, b, j)] = y[z.d(i, a, b, j)] + y[z.d(j, b, a, i)];
    }
}

// One vector: the batch of one.
void sigma_singles(int no, int nu, const double* eo, const double* ev, const double* r1, const double* r2, double* s1) {
    sigma_singles(no, nu, eo, ev, 1, &r1, &r2, &s1);
}
void sigma_doubles(int no, int nu, const double* eo, const double* ev, const double* r1, const double* r2, bool threeb,
                   double* s2) {
    sigma_doubles(no, nu, eo, ev, 1, &r1, &r2, threeb, &s2);
}

}  // namespace

void chc1(int nv, int no, int nu, const double* eo, const double* ev) {
    const Scratch scratch;
    const int64_t ou = int64_t(no) * nu;
    Vec &r1 = make(ou), &r2 = make(ou * ou), &s1 = make(ou);
    rccfl(EOMFIL.unit[1], nv, ou, r1.data());
    rccfl(EOMFIL.unit[2], nv, ou * ou, r2.data());
    sigma_singles(no, nu, eo, ev, r1.data(), r2.data(), s1.data());
    wccfl(EOMFIL.unit[3], nv, ou, s1.data());
}

void chc2(int nv, int no, int nu, const double* eo, const double* ev) {
    const Scratch scratch;
    const int64_t ou = int64_t(no) * nu;
    Vec &r1 = make(ou), &r2 = make(ou * ou), &s2 = make(ou * ou);
    rccfl(EOMFIL.unit[1], nv, ou, r1.data());
    rccfl(EOMFIL.unit[2], nv, ou * ou, r2.data());
    sigma_doubles(no, nu, eo, ev, r1.data(), r2.data(), true, s2.data());
    wccfl(EOMFIL.unit[4], nv, ou * ou, s2.data());
}

void chc_batch(const std::vector<int>& nv, int no, int nu, const double* eo, const double* ev) {
    const int nb = int(nv.size());
    if (nb == 0) return;
    const Scratch scratch;
    const int64_t ou = int64_t(no) * nu;
    std::vector<const double*> r1(static_cast<size_t>(nb)), r2(static_cast<size_t>(nb));
    std::vector<double*> s(static_cast<size_t>(nb));
    for (int v = 0; v < nb; ++v) {
        Vec &a = make(ou), &b = make(ou * ou);
        rccfl(EOMFIL.unit[1], nv[size_t(v)], ou, a.data());
        rccfl(EOMFIL.unit[2], nv[size_t(v)], ou * ou, b.data());
        r1[size_t(v)] = a.data();
        r2[size_t(v)] = b.data();
    }
    for (int v = 0; v < nb; ++v) s[size_t(v)] = make(ou).data();
    sigma_singles(no, nu, eo, ev, nb, r1.data(), r2.data(), s.data());
    for (int v = 0; v < nb; ++v) wccfl(EOMFIL.unit[3], nv[size_t(v)], ou, s[size_t(v)]);
    for (int v = 0; v < nb; ++v) s[size_t(v)] = make(ou * ou).data();
    sigma_doubles(no, nu, eo, ev, nb, r1.data(), r2.data(), true, s.data());
    for (int v = 0; v < nb; ++v) wccfl(EOMFIL.unit[4], nv[size_t(v)], ou * ou, s[size_t(v)]);
}

void eom_sigma_batch(int no, int nu, const double* eo, const double* ev, int nb, const double* const* x,
                     double* const* s) {
    if (nb <= 0) return;
    const int64_t ou = int64_t(no) * nu;
    std::vector<const double*> r2(static_cast<size_t>(nb));
    std::vector<double*> s2(static_cast<size_t>(nb));
    for (int v = 0; v < nb; ++v) {
        r2[size_t(v)] = x[v] + ou;
        s2[size_t(v)] = s[v] + ou;
    }
    sigma_singles(no, nu, eo, ev, nb, x, r2.data(), s);
    sigma_doubles(no, nu, eo, ev, nb, x, r2.data(), true, s2.data());
}

std::vector<double> hfill(int no, int nu, const EomGuessSpace& s, const double* eo, const double* ev) {
    const Scratch scratch;
    const Sizes z(no, nu);
    const int64_t ns1 = int64_t(s.singles.size()), n = ns1 + int64_t(s.doubles.size());
    Vec hm(static_cast<size_t>(n * n), 0.0);
    Vec &r1 = make(z.ou), &r2 = make(z.n2), &s1 = make(z.ou), &s2 = make(z.n2);
    // Column c: H-bar (without the three-body terms) on the unit vector of guess component c, a
    // double set at both of its positions; row k reads component k of the product.
    auto unit = [&](int64_t c, double v) {
        if (c < ns1) {
            r1[size_t(s.singles[size_t(c)][0] + z.o * s.singles[size_t(c)][1])] = v;
        } else {
            const auto& q = s.doubles[size_t(c - ns1)];
            r2[z.d(q[0], q[2], q[3], q[1])] = v;
            r2[z.d(q[1], q[3], q[2], q[0])] = v;
        }
    };
    for (int64_t c = 0; c < n; ++c) {
        unit(c, 1.0);
        sigma_singles(no, nu, eo, ev, r1.data(), r2.data(), s1.data());
        sigma_doubles(no, nu, eo, ev, r1.data(), r2.data(), false, s2.data());
        unit(c, 0.0);
        double* col = hm.data() + n * c;
        for (int64_t k = 0; k < ns1; ++k) col[k] = s1[size_t(s.singles[size_t(k)][0] + z.o * s.singles[size_t(k)][1])];
        for (int64_t k = ns1; k < n; ++k) {
            const auto& q = s.doubles[size_t(k - ns1)];
            col[k] = s2[z.d(q[0], q[2], q[3], q[1])];
        }
    }
    eom_sigma_release();
    return hm;
}

bool eom_pe_begin(int no, int nu, int64_t max_words) {
    Prebuilt& p = prebuilt();
    p = Prebuilt{};
    p.no = no;
    p.on = p.pe.begin(nu, cc_virtual_reps(CCPAR.ncore, no, nu), max_words);
    return p.on;
}

void eom_pe_add(int e, const double* rec) {
    if (prebuilt().on) prebuilt().pe.add(e, rec);
}

bool eom_pe_finish() {
    Prebuilt& p = prebuilt();
    const bool made = p.on && p.pe.finish();
    if (made)
        p.writes = wrvpp_count();
    else
        p = Prebuilt{};
    p.on = false;
    return made;
}

void eom_sigma_hold() {
    Held& h = held();
    h = Held{};
    h.on = true;
}

void eom_sigma_last_ve_reader(bool last) { last_ve_reader() = last; }

void eom_sigma_release() {
    store().clear();
    top() = 0;
    held() = Held{};
}

double aelkk(int no, int nu, const double* r1, const double* r2) {
    const Sizes z(no, nu);
    const int64_t o = z.o, u = z.u;
    auto r = [&](int64_t i, int64_t a, int64_t b, int64_t j) { return r2[z.d(i, a, b, j)]; };
    double rel = 0;
    for (int64_t i = 0; i < o; ++i)
        for (int64_t a = 0; a < u; ++a)
            rel += 2 * r1[size_t(i + o * a)] * r1[size_t(i + o * a)] + 2 * r(i, a, a, i) * r(i, a, a, i);
    for (int64_t i = 0; i < o; ++i)
        for (int64_t j = i + 1; j < o; ++j)
            for (int64_t b = 0; b < u; ++b) {
                rel += 4 * r(i, b, b, j) * r(i, b, b, j);
                for (int64_t a = b + 1; a < u; ++a) {
                    const double x = r(i, a, b, j), y = r(i, b, a, j);
                    rel += 4 * (x * x + (y - x) * (y - x) + y * y);
                }
            }
    for (int64_t i = 0; i < o; ++i)
        for (int64_t a = 0; a < u; ++a)
            for (int64_t b = 0; b < a; ++b) rel += 4 * r(i, b, a, i) * r(i, b, a, i);
    return rel;
}

}  // namespace korvid
