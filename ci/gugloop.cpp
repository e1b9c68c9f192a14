// The loop generator. For every block of integral pairs (I, J) and every row at the head level
// I + 1, the bra and ket paths descend together segment by segment through the table; each
// complete loop fixes its four orbital levels, its coefficients and the two walk indices.
#include "ci/gugloop.h"

#include <cmath>
#include <vector>

#include "ci/guga_internal.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "input/contrl.h"

namespace korvid {

namespace {

constexpr int MAXB = 48;  // b values tabulated (shifted reads stay inside)

struct Ftable {
    double f[21][MAXB + 4];
    Ftable() {
        for (int n = 0; n < 21; ++n)
            for (int i = 0; i < MAXB + 4; ++i) f[n][i] = 0.0;
        const double r2 = std::sqrt(2.0);
        for (int b = 1; b <= MAXB + 2; ++b) {
            const double x = b;
            double* c = nullptr;
            (void)c;
            const int i = b + 1;
            f[0][i] = std::sqrt(x / (x + 1));
            f[1][i] = -f[0][i];
            f[2][i] = f[0][i] / r2;
            f[3][i] = -f[2][i];
            f[4][i] = std::sqrt((x + 1) / x);
            f[5][i] = -f[4][i];
            f[6][i] = f[4][i] / r2;
            f[7][i] = -f[6][i];
            f[8][i] = std::sqrt((x + 2) / (2 * x));
            f[9][i] = -f[8][i];
            f[10][i] = std::sqrt(x / (2 * (x + 2)));
            f[11][i] = -f[10][i];
            f[12][i] = std::sqrt(2 / (x * (x + 1)));
            f[13][i] = std::sqrt(x * (x + 2)) / (x + 1);
            f[14][i] = -f[13][i];
            f[15][i] = std::sqrt((x - 1) * (x + 2) / (x * (x + 1)));
            f[16][i] = -f[15][i];
            f[17][i] = -std::sqrt(2 / (x * (x + 2)));
            f[18][i] = 1 / x;
            f[19][i] = -1 / x;
            f[20][i] = -r2 / x;
        }
    }
    // Function n at b (b from -1).
    double operator()(int n, int b) const { return b < -1 || b > MAXB + 2 ? 0.0 : f[n][b + 1]; }
};
const Ftable& ftab() {
    static const Ftable t;
    return t;
}

// Groups whose rows below must hold an electron.
constexpr bool kNeedsElectron[23] = {false, true,  true,  true,  true,  true,  true,  false, true,  false, false, false,
                                     false, false, false, false, false, false, false, false, false, false, false};
constexpr int kJsegpx[4] = {0, 12, 29, 47};

// The state of the loop at one orbital level.
struct Level {
    int32_t group, seg, last;
    int32_t br, kr;  // bra and ket rows at the upper end of this orbital's segment
    int32_t bw, kw;  // walk indices so far
    int32_t carry;   // levels at or below which the needed symmetry cannot be formed
    int32_t trk;
    double a, b, d;
    int32_t need;        // symmetry still needed (of J K L, then K L, then L)
    int32_t symij;       // symmetry of I times J
    int64_t posj, posk;  // integral offset after J and after K
    int32_t jlev, klev;
};

}  // namespace

void loopy(const DrtTables& d, GugaLoopSink& sink, int nproc, int rank, bool verbose) {
    if (RUNOPT.exetyp == "CHECK") {
        sink.finish();
        return;
    }
    const Ftable& F = ftab();
    const int norbs = d.norbs;
    const int nrows = d.nrows;
    std::vector<int32_t> elec(size_t(nrows) + 1);
    for (int r = 1; r <= nrows; ++r) elec[size_t(r)] = 2 * d.a[size_t(r)] + d.b[size_t(r)];
    for (int r = 1; r <= nrows; ++r)
        if (d.b[size_t(r)] > MAXB) {
            if (PAR.maswrk) lwrite(IOFILE.iw, "LOOPY: ROW B VALUE TOO LARGE", d.b[size_t(r)]);
            abrt();
        }
    auto sym = [&](int o) { return d.symlev[size_t(o)]; };
    // LOW(s): the lowest level at which a product of orbital symmetries reaches s.
    std::vector<int32_t> low(9, norbs + 1);
    {
        std::vector<bool> got(9, false);
        got[1] = true;
        low[1] = 1;
        if (norbs >= 1) {
            got[size_t(sym(1))] = true;
            low[size_t(sym(1))] = 1;
        }
        for (int k = 2; k <= norbs - 1; ++k) {
            int n = 0;
            for (int s = 1; s <= 8; ++s) n += got[size_t(s)];
            if (n >= d.nsym) break;
            std::vector<bool> add(9, false);
            for (int t = 1; t <= 8; ++t)
                if (got[size_t(t)]) add[size_t(guga_mult(t, sym(k)))] = true;
            for (int s = 1; s <= 8; ++s)
                if (add[size_t(s)] && !got[size_t(s)]) got[size_t(s)] = true, low[size_t(s)] = k;
        }
    }
    auto kadd = [&](int s, int o) { return d.kadd[size_t(s - 1) * norbs + o]; };
    auto ladd = [&](int s, int o) { return d.ladd[size_t(s - 1) * norbs + o]; };

    std::vector<Level> st(size_t(norbs) + 2);
    int lgrp = 1;
    int64_t task = -1;
    // One complete loop: the paths below the tail meet in one row, or (a partial space) are
    // continued with equal steps until they do.
    GugaLoop lp;
    auto handoff = [&](int brd, int krd, int32_t bw, int32_t kw) {
        if (brd == krd) {
            lp.iuwk = bw, lp.juwk = kw, lp.nlwk = d.nlwks[size_t(brd)];
            sink.loop(lp);
            return;
        }
        struct P {
            int32_t br, kr, bw, kw, step;
        };
        std::vector<P> ps;
        ps.push_back({brd, krd, bw, kw, 0});
        while (!ps.empty()) {
            P& p = ps.back();
            if (p.br == p.kr) {
                lp.iuwk = p.bw, lp.juwk = p.kw, lp.nlwk = d.nlwks[size_t(p.br)];
                sink.loop(lp);
                ps.pop_back();
                continue;
            }
            if (p.br == nrows || p.kr == nrows) {
                if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,' PROBLEMS WITH PARTIAL SPACE')");
                abrt();
            }
            if (++p.step > 4) {
                ps.pop_back();
                continue;
            }
            const int s = p.step;
            const int nb = d.arcs(p.br, s), nk = d.arcs(p.kr, s);
            if (nb <= 0 || nk <= 0) continue;
            const P q{nb, nk, p.bw + d.wt(p.br, s), p.kw + d.wt(p.kr, s), 0};
            ps.push_back(q);
        }
    };

    for (int blk = 1; blk <= d.nblock; ++blk) {
        const int ii = d.blki[size_t(blk)], jmin = d.blkjmn[size_t(blk)], jmax = d.blkjmx[size_t(blk)];
        const int ijh = ii * (ii - 1) / 2;
        while (d.ijgrp[size_t(ijh + jmax)] != lgrp) {
            if (verbose) fwrite(IOFILE.iw, "(1X,' PROCESS INTEGRALS FROM GROUP',I4)", lgrp + 1);
            sink.next_group();
            ++lgrp;
        }
        lp.i = ii;
        const int h0 = d.nrow0[size_t(ii + 1)] + 1, h1 = d.nrow0[size_t(ii + 1)] + d.nrowl[size_t(ii + 1)];
        for (int head = h0; head <= h1; ++head) {
            if (nproc > 1 && (++task) % nproc != rank) continue;
            lp.nuwk = d.nuwks[size_t(head)];
            Level& top = st[size_t(ii)];
            top.group = 1, top.seg = 1, top.last = GUGA_JSEGNR[1];
            top.br = top.kr = head;
            top.bw = top.kw = d.puwk[size_t(head)];
            top.need = sym(ii);
            top.carry = low[size_t(sym(ii))];
            top.trk = 0;
            top.a = 1.0, top.b = 0.0, top.d = 0.0;
            top.symij = 0, top.posj = top.posk = 0, top.jlev = top.klev = 0;
            int o = ii;
            while (o <= ii) {
                Level& L = st[size_t(o)];
                if (L.seg > L.last) {
                    ++o;
                    continue;
                }
                const int s = L.seg++;
                const GugaSegment& g = GUGA_SEGMENTS[s];
                const int brd = d.arcs(L.br, g.bra);
                if (brd <= 0) continue;
                const int krd = d.arcs(L.kr, g.ket);
                if (krd <= 0) continue;
                int32_t carry = L.carry, need = L.need, symij = L.symij, jlev = L.jlev, klev = L.klev;
                int64_t posj = L.posj, posk = L.posk;
                if (g.jc == 'p') {
                    if (o <= jmin) {
                        L.seg = L.last + 1;
                        continue;
                    }
                } else if (g.jc == 'J') {
                    if (o > jmax) {
                        L.seg = kJsegpx[L.group] + 1;
                        continue;
                    }
                    jlev = o;
                    posj = d.ijadd[size_t(ijh + o)];
                    symij = guga_mult(sym(ii), sym(o));
                    need = symij;
                    carry = low[size_t(need)];
                }
                if (g.kc == 'K') {
                    klev = o;
                    posk = posj + kadd(symij, o);
                    need = guga_mult(symij, sym(o));
                    carry = low[size_t(need)];
                }
                // Coefficients of the level below.
                const GugaSegValue& v = GUGA_SEGVALS[s];
                const int bb = d.b[size_t(L.br)];
                double a2 = L.a, b2 = L.b, d2 = L.d;
                int trk = g.trk != 0 ? g.trk : L.trk;
                auto term = [&](double c, char src, int fn, int sh) {
                    double x = c * (src == 'A' ? L.a : L.b);
                    if (fn >= 0) x *= F(fn, bb + sh);
                    return x;
                };
                if (v.kind == 'S') {
                    if (v.seta) a2 = term(v.ac, v.asrc, v.afn, v.ash);
                    if (v.setb) b2 = term(v.bc, v.bsrc, v.bfn, v.bsh);
                    if (v.dk == 'c')
                        d2 = v.dv;
                    else if (v.dk == 'r')
                        d2 = 1.0 / F(v.dfn, bb + v.dsh);
                } else if (v.kind == 'X') {
                    const double t = term(v.ac, v.asrc, v.afn, v.ash);
                    const double c = term(v.bc, v.bsrc, v.bfn, v.bsh) + t;
                    if (std::fabs(c) >= 1.0e-5) {
                        a2 = c, d2 = -2.0 * t / c;
                    } else {
                        a2 = -2.0 * t, d2 = c, trk = 2;
                    }
                } else {
                    const double p = term(v.ac, v.asrc, v.afn, v.ash);
                    const double q = term(v.bc, v.bsrc, v.bfn, v.bsh);
                    const double c = p + q;
                    if (std::fabs(c) >= 1.0e-5) {
                        a2 = c, d2 = (p - q) / c;
                    } else {
                        a2 = p - q, d2 = c, trk = 3;
                    }
                }
                const int32_t bw = L.bw + d.wt(L.br, g.bra), kw = L.kw + d.wt(L.kr, g.ket);
                if (g.next != 0) {
                    if (o <= carry || o <= 1) continue;
                    if (kNeedsElectron[g.next] && elec[size_t(brd)] == 0) continue;
                    Level& N = st[size_t(o - 1)];
                    N.group = g.next, N.seg = GUGA_JSEGNR[g.next - 1] + 1, N.last = GUGA_JSEGNR[g.next];
                    N.br = brd, N.kr = krd, N.bw = bw, N.kw = kw, N.carry = carry, N.trk = trk;
                    N.a = a2, N.b = b2, N.d = d2, N.need = need, N.symij = symij, N.posj = posj, N.posk = posk;
                    N.jlev = jlev, N.klev = klev;
                    --o;
                    continue;
                }
                if (sym(o) != need) continue;
                lp.ptr = posk + ladd(need, o);
                lp.j = jlev, lp.k = klev, lp.l = o;
                lp.a = a2, lp.d = d2, lp.code = trk;
                handoff(brd, krd, bw, kw);
            }
        }
    }
    sink.finish();
}

}  // namespace korvid
