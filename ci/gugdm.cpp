// The one-particle density of GUGA CI roots: the one-particle coupling loops of the distinct row
// table applied to each CI vector, the density of a chosen root or of a weighted average of roots,
// its natural orbitals (printed and punched), and the densities the property step reads.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ci/guga.h"
#include "ci/guga_internal.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/records/detwfn.h"
#include "core/records/gugwfn.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "scf/uhf.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

constexpr int LENOFF = 2047;

// The row offsets of the density module: element (I, J), I >= J, at pool position off[I] + J.
struct Gdmsav {
    int64_t off[LENOFF + 1];
};
Gdmsav GDMSAV;

// The 21 segments of the one-particle loops: bra and ket steps, the group of the level below
// (0 closes the loop) and the value factor, a function of b of the bra's upper row.
struct Seg1 {
    int8_t bra, ket, next, fac;
};
// fac: 0 one, 1 two, 2 minus one, then T4(b), T3(b+1), T3(b), T5(b-1), T1(b), T4(b+1), T5(b+1), T2(b+2).
constexpr Seg1 SEG1[22] = {{0, 0, 0, 0}, {2, 2, 0, 0}, {3, 3, 0, 0}, {4, 4, 0, 1}, {3, 1, 2, 0}, {4, 2, 2, 3},
                           {2, 1, 3, 0}, {4, 3, 3, 4}, {1, 3, 0, 0}, {2, 4, 0, 5}, {1, 1, 2, 0}, {2, 2, 2, 6},
                           {3, 3, 2, 2}, {4, 4, 2, 2}, {2, 3, 3, 7}, {1, 2, 0, 0}, {3, 4, 0, 8}, {1, 1, 3, 0},
                           {2, 2, 3, 2}, {3, 3, 3, 9}, {4, 4, 3, 2}, {3, 2, 2, 10}};
// Group g owns segments JSEGNR[g-1] + 1 to JSEGNR[g]. Segments 1 to 3 open and close a loop in one
// level, 4 to 7 open one, and 8 to 14 and 15 to 21 continue or close it. Entry 0 of SEG1 is a
// placeholder, since segments count from 1.
constexpr int JSEGNR[4] = {0, 7, 14, 21};

// The value tables at b; b below 1 gives 0 as the tables hold for b = -1 and 0. Any b is
// computed, so tables of many open shells need no limit.
double t1(int b) { return b >= 1 ? 1.0 / b : 0.0; }
double t2(int b) { return b >= 1 ? -1.0 / b : 0.0; }
double t3(int b) { return b >= 1 ? std::sqrt((b + 1.0) / b) : 0.0; }
double t4(int b) { return b >= 1 ? std::sqrt(double(b) / (b + 1.0)) : 0.0; }
double t5(int b) { return b >= 1 ? std::sqrt(double(b) * (b + 2.0)) / (b + 1.0) : 0.0; }

// The shifts of b are applied here. Factor 6 at b = 1 is t5(0) = 0, and loop_walk1 abandons a path
// with that value; factor 5 at b = 1 is the square root of 2.
double factor(int fac, int b) {
    switch (fac) {
        case 0:
            return 1.0;
        case 1:
            return 2.0;
        case 2:
            return -1.0;
        case 3:
            return t4(b);
        case 4:
            return t3(b + 1);
        case 5:
            return t3(b);
        case 6:
            return t5(b - 1);
        case 7:
            return t1(b);
        case 8:
            return t4(b + 1);
        case 9:
            return t5(b + 1);
        default:
            return t2(b + 2);
    }
}

// The 8-character words of a label record as text.
std::string words_text(const double* w, int n) {
    std::string s;
    for (int k = 0; k < n; ++k) {
        char c[8];
        std::memcpy(c, w + k, 8);
        s.append(c, 8);
    }
    return s;
}

void read_int_record(int unit, int32_t* v, int64_t n) {
    if (!sqread_parts(unit, {{v, int64_t(sizeof(int32_t)) * n}})) {
        if (master())
            fwrite(IOFILE.iw, "(1X,'ERROR READING FILE',I4,' ON NODE',I5,' LENGTH=',I10)", unit, PAR.me, int(n));
        abrt();
    }
}

// Position in a packed triangle, with indices from 1 in either order: tri(3, 2) = tri(2, 3) = 5.
// Arrays that start at 0 subtract 1.
inline int64_t tri(int i, int j) { return i >= j ? int64_t(i) * (i - 1) / 2 + j : int64_t(j) * (j - 1) / 2 + i; }

}  // namespace

// Reads the two leading records of the DRT file, twelve integers and a label of ten words, and
// leaves the unit after them, where drtdm must start.
void rddrt(int unit, int32_t* header, double* label) {
    seqrew(unit);
    read_int_record(unit, header, 12);
    int64_t ten = 10;
    sqread(unit, label, ten);
    if (ten != 10) {
        if (master()) fwrite(IOFILE.iw, "(1X,'ERROR READING FILE',I4,' ON NODE',I5,' LENGTH=',I10)", unit, PAR.me, 10);
        abrt();
    }
}

// d.nrows and d.nwks must already be set, as they give record lengths. The calls follow the order
// of the records on the file and cannot be rearranged; seqadv passes over a record that is not
// kept here. The arrays get an extra entry 0 so that levels, rows and walks count from 1.
void drtdm(DrtTables& d, int unit) {
    auto rd = [&](std::vector<int32_t>& v, int64_t n) {
        v.assign(size_t(n) + 1, 0);
        read_int_record(unit, v.data() + 1, n);
    };
    rd(d.levlmo, MXORB_DRT);
    rd(d.symlev, MXORB_DRT);
    rd(d.nrowl, MXORB_DRT);
    rd(d.nrow0, MXORB_DRT);
    seqadv(unit);
    rd(d.b, d.nrows);
    seqadv(unit);
    rd(d.nlwks, d.nrows);
    rd(d.nuwks, d.nrows);
    rd(d.puwk, d.nrows);
    rd(d.index, d.nwks);
    // There are four arcs per row, stored step by step: step s of row r is at (s - 1) * nrows + r.
    // An entry of zero or less means that the row has no such arc.
    rd(d.arc, 4 * int64_t(d.nrows));
    rd(d.y, 4 * int64_t(d.nrows));
}

// Has to run before each walk, because makedm adds to the density. With dmbase = 101, off[3] is
// 103, and element (3, 2) lands on 105, the fifth word of the triangle.
void initdm() {
    const int64_t l1 = int64_t(LOOPS1.norbs) * (LOOPS1.norbs + 1) / 2;
    std::fill(FMCOM.x(LOOPS1.dmbase), FMCOM.x(LOOPS1.dmbase) + l1, 0.0);
    for (int k = 1; k <= LENOFF; ++k) GDMSAV.off[k] = LOOPS1.dmbase - 1 + int64_t(k) * (k - 1) / 2;
}

// Handles the one loop that loop_walk1 has described in LOOPS1. Its nlwk lower and nuwk upper
// walks share one coupling value, so the products of CI coefficients are summed first and
// multiplied by the value once.
void makedm() {
    const Loops1& l = LOOPS1;
    if (l.row > LENOFF) {
        if (master()) lwrite(IOFILE.iw, "IB.GT.LENOFF IN -MAKEDM-, IB,LENOFF=", l.row, LENOFF);
        abrt();
    }
    // The CSFs of one lower walk that differ only in their upper walks are consecutive.
    const int64_t* ix = reinterpret_cast<const int64_t*>(FMCOM.x(l.ixbase + 1));
    double s = 0;
    for (int i = 0; i < l.nlwk; ++i) {
        // ix holds pool positions, not CSF numbers: the entry for lower walk bra + i points at the
        // first of nuwk consecutive coefficients.
        const double* p = FMCOM.x(ix[l.bra + i - 1]);
        const double* q = FMCOM.x(ix[l.ket + i - 1]);
        double t = 0;
        for (int k = 0; k < l.nuwk; ++k) t += p[k] * q[k];
        s += t;
    }
    FMCOM[GDMSAV.off[l.row] + l.col] += l.value * s;
}

void closdm() {}

void loopy1(const DrtTables& d) { loop_walk1(d, makedm); }

// Finds the one-particle loops of the row table and calls report for each, with the loop in
// LOOPS1. A depth-first search goes down from a head row one orbital level at a time, bra and ket
// paths side by side. The head gives the density row and the closing level its column, so col
// never exceeds row. report must not change LOOPS1, because nuwk and row are set once per head row
// and serve many loops.
void loop_walk1(const DrtTables& d, const std::function<void()>& report) {
    const int norbs = d.norbs, nrows = d.nrows;
    const int* arc = d.arc.data();
    const int* y = d.y.data();
    auto arcs = [&](int row, int step) { return arc[size_t(step - 1) * nrows + row]; };
    auto wt = [&](int row, int step) { return y[size_t(step - 1) * nrows + row]; };
    // Per-level state, indexed by orbital level.
    std::vector<int32_t> grp(size_t(norbs) + 2), seg(size_t(norbs) + 2), br(size_t(norbs) + 2), kr(size_t(norbs) + 2);
    std::vector<int32_t> bw(size_t(norbs) + 2), kw(size_t(norbs) + 2);
    std::vector<double> val(size_t(norbs) + 2);
    Loops1& l = LOOPS1;
    // Paths that differ below the tail continue with equal steps until they meet.
    struct Pair {
        int32_t br, kr, bw, kw, step;
    };
    std::vector<Pair> ps;
    // Reports a closed loop. If bra and ket ended on the same row, nlwks of that row counts their
    // common lower walks. Otherwise a stack follows both paths down with equal steps, and every
    // meeting is reported as a loop of its own with the same value and column.
    auto meet = [&](int rb, int rk, int32_t wb, int32_t wk, int lev) {
        if (rb == rk) {
            l.bra = wb, l.ket = wk, l.nlwk = d.nlwks[size_t(rb)];
            report();
            return;
        }
        ps.clear();
        ps.push_back({rb, rk, wb, wk, 0});
        std::vector<int> level{lev};
        while (!ps.empty()) {
            Pair& p = ps.back();
            // Level 1 is the bottom of the graph, so a pair still on different rows there has no
            // orbital left in which to meet.
            if (level.back() <= 1) {
                if (master()) lwrite(IOFILE.iw, "PROBLEMS WITH PARTIAL SPACE");
                abrt();
            }
            if (++p.step > 4) {
                ps.pop_back();
                level.pop_back();
                continue;
            }
            const int s = p.step;
            const int nb = arcs(p.br, s), nk = arcs(p.kr, s);
            if (nb <= 0 || nk <= 0) continue;
            const int32_t nbw = p.bw + wt(p.br, s), nkw = p.kw + wt(p.kr, s);
            if (nb == nk) {
                l.bra = nbw, l.ket = nkw, l.nlwk = d.nlwks[size_t(nb)];
                report();
                continue;
            }
            const int lv = level.back() - 1;
            // push_back may move the stack, so the reference p must not be used after this line.
            ps.push_back({nb, nk, nbw, nkw, 0});
            level.push_back(lv);
        }
    };
    for (int h = 2; h <= norbs + 1; ++h) {
        const int ho = h - 1;
        const int r0 = d.nrow0[size_t(h)] + 1, r1 = d.nrow0[size_t(h)] + d.nrowl[size_t(h)];
        for (int r = r0; r <= r1; ++r) {
            l.nuwk = d.nuwks[size_t(r)];
            l.row = ho;
            grp[size_t(ho)] = 1, seg[size_t(ho)] = 0;
            br[size_t(ho)] = kr[size_t(ho)] = r;
            // Both weights start from puwk of the head row and gather arc weights on the way down.
            // At the close they are the bra and ket numbers with which makedm enters the indexing
            // array.
            bw[size_t(ho)] = kw[size_t(ho)] = d.puwk[size_t(r)];
            val[size_t(ho)] = 1.0;
            int o = ho;
            while (o <= ho) {
                const size_t u = size_t(o);
                // Zero means that this level has just been entered. A path in group 2 starts from
                // JSEGNR[1] = 7 and the increment makes it 8; past 14 the level is exhausted and
                // the search goes back up one. Going above ho ends the head row.
                if (seg[u] == 0) seg[u] = JSEGNR[grp[u] - 1];
                if (++seg[u] > JSEGNR[grp[u]]) {
                    seg[u] = 0;
                    ++o;
                    continue;
                }
                const Seg1& g = SEG1[seg[u]];
                const int nb = arcs(br[u], g.bra);
                if (nb <= 0) continue;
                const int nk = arcs(kr[u], g.ket);
                if (nk <= 0) continue;
                const double v = val[u] * factor(g.fac, d.b[size_t(br[u])]);
                const int32_t nbw = bw[u] + wt(br[u], g.bra), nkw = kw[u] + wt(kr[u], g.ket);
                if (g.next != 0) {
                    // A loop still open at orbital 1 has no level left to close in, and a zero
                    // value would stay zero in the products below.
                    if (o == 1 || v == 0.0) continue;
                    const size_t w = u - 1;
                    grp[w] = g.next, seg[w] = 0;
                    br[w] = nb, kr[w] = nk, bw[w] = nbw, kw[w] = nkw, val[w] = v;
                    --o;
                    continue;
                }
                // The density joins orbitals of like symmetry only, so the loop must close on a
                // level with the symmetry of its head.
                if (d.symlev[u] != d.symlev[size_t(ho)] || v == 0.0) continue;
                l.col = o;
                l.value = v;
                meet(nb, nk, nbw, nkw, o);
            }
        }
    }
}

// c holds nwks coefficients. dm1 receives the packed triangle in the order of orbital levels, not
// of MOs. The call overwrites LOOPS1 and the offsets in GDMSAV, so it must not come between initdm
// and the end of another walk.
void guga_dm1(const DrtTables& d, const double* c, double* dm1) {
    // The same module as the density step: indexing array, CI vector and density in the pool.
    const int64_t nwks = d.nwks, l1 = int64_t(d.norbs) * (d.norbs + 1) / 2;
    const int64_t base = valfm();
    const int64_t need = 2 * nwks + l1;
    getfm(need);
    int64_t* ix = reinterpret_cast<int64_t*>(FMCOM.x(base + 1));
    // With base = 1000 and 50 CSFs the vector starts at 1051, so an index of 7 points to 1057, the
    // seventh coefficient.
    for (int64_t k = 1; k <= nwks; ++k) ix[k - 1] = d.index[size_t(k)] + nwks + base;
    std::copy(c, c + nwks, FMCOM.x(base + nwks + 1));
    LOOPS1.nwks = int32_t(nwks);
    LOOPS1.norbs = d.norbs;
    LOOPS1.ixbase = base;
    LOOPS1.dmbase = base + 2 * nwks + 1;
    initdm();
    loopy1(d);
    closdm();
    std::copy(FMCOM.x(LOOPS1.dmbase), FMCOM.x(LOOPS1.dmbase) + l1, dm1);
    retfm(need);
}

namespace {

// What gugnos works on, in the order of its argument list.
struct NosArgs {
    // root counts CI roots from 1, and 0 asks for the natural orbitals of the accumulated average.
    // The work pointers below refer to pool areas that gugadm takes and returns.
    int root = 0, navg = 0;
    double weight = 0;
    int flag = 0, iblock = 0, iroot = 0;
    const int32_t* levlmo = nullptr;  // MO-level map, 1-based
    double *dm1, *avg, *dmo, *aoden, *orb, *scr, *occ, *q, *work, *sq;
    int32_t* iwork;
    int norbs = 0, ncore = 0, nqmt = 0, num = 0;
    bool some = false;
};

// AO density C D C^T over the first m MOs of c (num x num), packed into p.
void back_transform(const double* c, const double* dmo, int m, int num, double* p, double* sq, double* x) {
    // sq serves twice, as the full m x m density in the first product and as the num x num result
    // of the second, so its size must cover both.
    std::fill(sq, sq + size_t(m) * m, 0.0);
    for (int i = 1; i <= m; ++i)
        for (int j = 1; j <= i; ++j)
            sq[size_t(i - 1) + size_t(m) * (j - 1)] = sq[size_t(j - 1) + size_t(m) * (i - 1)] = dmo[tri(i, j) - 1];
    dgemm('N', 'N', num, m, m, c, num, sq, m, x, num);
    dgemm('N', 'T', num, num, m, x, num, c, num, sq, num);
    for (int i = 1; i <= num; ++i)
        for (int j = 1; j <= i; ++j) p[tri(i, j) - 1] = sq[size_t(i - 1) + size_t(num) * (j - 1)];
}

// Called once per wanted root and, when averaging, once more with root 0. In an averaging run the
// calls for single roots just add weight times density to avg and return; the natural orbitals
// come from the last call.
void gugnos(NosArgs& a) {
    const int num = a.num, norbs = a.norbs, ncore = a.ncore, nqmt = a.nqmt;
    const int m = ncore + norbs;
    const int64_t l1 = int64_t(norbs) * (norbs + 1) / 2, l2 = int64_t(num) * (num + 1) / 2, n2 = int64_t(num) * num;
    const int64_t lt = int64_t(m) * (m + 1) / 2;
    const int iw = IOFILE.iw, ip = IOFILE.ip;
    if (a.root > 0 && a.navg > 0) {
        for (int64_t k = 0; k < l1; ++k) a.avg[k] += a.weight * a.dm1[k];
        return;
    }
    if (a.root == 0) std::copy(a.avg, a.avg + l1, a.dm1);
    std::fill(a.dmo, a.dmo + lt, 0.0);
    // Core orbitals are doubly occupied and do not couple to the active ones, so the rest of their
    // rows stays zero.
    for (int i = 1; i <= ncore; ++i) a.dmo[tri(i, i) - 1] = 2.0;
    for (int k = 1; k <= norbs; ++k)
        for (int j = 1; j <= k; ++j) {
            // dm1 is in level order while dmo is in MO order. Orbitals on levels 2 and 5 share
            // element tri(5, 2) = 12, whichever has the larger MO number.
            const int mk = a.levlmo[ncore + k], mj = a.levlmo[ncore + j];
            a.dmo[tri(ncore + k, ncore + j) - 1] = a.dm1[tri(std::max(mk, mj), std::min(mk, mj)) - 1];
        }
    if (a.some && a.flag == 2) {
        fwrite(iw, "(/1X,'STATE-SPECIFIC 1E- DENSITY MATRIX FOR CI STATE',I4)", a.root);
        prtri(a.dmo, m);
    }
    daread(IOFILE.idaf, IOFILE.dir(), a.orb, n2, 15, 0);
    back_transform(a.orb, a.dmo, m, num, a.aoden, a.sq, a.work);
    if (a.root == a.iroot) {
        if (a.some) fwrite(iw, "(/1X,'DENSITY MATRIX OF STATE',I4,' SAVED FOR PROPERTY',' ANALYSIS')", a.root);
        int nder = 0;
        derchk(nder);
        if (nder != 0) {
            // The old record 16 has to be copied to 316 before the CI density overwrites it.
            daread(IOFILE.idaf, IOFILE.dir(), a.scr, l2, 16, 0);
            dawrit(IOFILE.idaf, IOFILE.dir(), a.scr, l2, 316, 0);
        }
        dawrit(IOFILE.idaf, IOFILE.dir(), a.aoden, l2, 16, 0);
    }
    if (a.root == 0) {
        if (a.some) fwrite(iw, "(1X,'STATE-AVERAGED DENSITY MATRIX SAVED FOR PROPERTY',' ANALYSIS')");
        dawrit(IOFILE.idaf, IOFILE.dir(), a.aoden, l2, 16, 0);
    }
    // The density for the properties is already written, so the zeroing affects the natural
    // orbitals alone. With five MOs and iblock = 2, rows 3 to 5 lose columns 1 and 2, which
    // removes the coupling between the two groups.
    if (a.iblock > 0) {
        if (a.some)
            fwrite(iw, "(/1X,'OFF-DIAGONAL DENSITY MATRIX BLOCK ABOVE MO NO.',I5,' IS BEING ZERO''D.')", a.iblock);
        for (int r = a.iblock + 1; r <= m; ++r)
            for (int c = 1; c <= std::min(a.iblock, r - 1); ++c) a.dmo[tri(r, c) - 1] = 0.0;
        back_transform(a.orb, a.dmo, m, num, a.aoden, a.sq, a.work);
    }
    // Natural orbitals of the AO density in the orthonormal MO space; q and scr are overwritten.
    std::fill(a.orb, a.orb + n2, 0.0);
    std::fill(a.occ, a.occ + num, 0.0);
    uhfnos(a.occ, a.iwork, a.work, a.aoden, a.scr, a.orb, a.q, a.sq, nqmt, num, int(l2), 0);
    if (ncore > 0) {
        // The leading natural orbitals are replaced by the original core MOs. Equal occupations of
        // 2.0 leave the mixture among core orbitals undetermined.
        daread(IOFILE.idaf, IOFILE.dir(), a.sq, n2, 15, 0);
        std::copy(a.sq, a.sq + int64_t(num) * ncore, a.orb);
    }
    daread(IOFILE.idaf, IOFILE.dir(), a.scr, l2, 12, 0);
    daread(IOFILE.idaf, IOFILE.dir(), a.q, n2, 45, 0);
    std::vector<Lab4> lab(size_t(num), Lab4("    "));
    symmos(lab.data(), a.q, a.scr, a.orb, a.sq, nqmt, num, m, num);
    if (a.root == a.iroot || a.root == 0) {
        dawrit(IOFILE.idaf, IOFILE.dir(), a.orb, n2, 19, 0);
        std::vector<double> words(size_t(num), 0.0);
        for (int i = 0; i < num; ++i) std::memcpy(&words[size_t(i)], lab[size_t(i)].c, 4);
        dawrit(IOFILE.idaf, IOFILE.dir(), words.data(), num, 256, 1);
    }
    if (a.some) {
        fwrite(iw, "(/10X,'NATURAL ORBITALS IN ATOMIC ORBITAL BASIS'/10X,40('-'))");
        std::vector<std::string> text(static_cast<size_t>(num));
        for (int i = 0; i < num; ++i) text[size_t(i)] = std::string(lab[size_t(i)].sv());
        prevs(a.orb, a.occ, text.data(), m, num, num, 1);
        const std::string date = tmdate();
        if (a.root > 0)
            fwrite(ip, "('GUGA-CI NO-S FOR STATE',I4,' GENERATED ',A)", a.root, date);
        else
            fwrite(ip, "('STATE AVERAGED GUGA-CI NO-S GENERATED ',A)", date);
        fwrite(ip, "(A8)", " $OCC   ");
        fwrite(ip, "(5F16.10)", std::span<const double>(a.occ, size_t(m)));
        fwrite(ip, "(A8)", " $END   ");
        fwrite(ip, "(A8)", " $VEC   ");
        pusql(a.orb, m, num, num);
        fwrite(ip, "(A8)", " $END   ");
    }
}

}  // namespace

void gugadm(int32_t print) {
    const int iw = IOFILE.iw;
    // print = -5 silences the listing, except in DEBUG and GUGADM runs.
    const bool dbg = RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "GUGADM";
    const bool some = master() && (print != -5 || dbg);
    const bool check = RUNOPT.exetyp == "CHECK";
    if (some) fwrite(iw, "(/5X,38('-')/5X,'CI DENSITY MATRIX AND NATURAL ORBITALS'/5X,38('-'))");

    // $GUGDM.
    Detwfn& dw = DETWFN;
    std::vector<int32_t> nflgdm(100, 0);
    std::vector<double> wstate(100, 0.0);
    nflgdm[0] = 1;
    int32_t nword = 0, iroot = 1, iblock = 0;
    {
        static const Word8 names[5] = {"NFLGDM", "WSTATE", "NWORD", "IROOT", "IBLOCK"};
        static const int32_t types[5] = {1001, 1003, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER};
        void* const vars[5] = {nflgdm.data(), wstate.data(), &nword, &iroot, &iblock};
        if (nameio(IOFILE.ir, Word8("GUGDM"), 5, names, types, vars) > 1) {
            if (master()) fwrite(iw, "(1X,'*** ERROR READING $GUGDM INPUT.')");
            abrt();
        }
    }
    // The local input arrays have 100 entries, so MXDETST may not be larger.
    for (int k = 1; k <= MXDETST; ++k) {
        dw.wstate[size_t(k)] = wstate[size_t(k - 1)];
        dw.nflgdm[size_t(k)] = nflgdm[size_t(k - 1)];
    }
    dw.iroot = iroot;
    GUGWFN.iroot = iroot;

    // State selection.
    int nstate = int(ENRGYS.w[115]);
    nstate = std::clamp(nstate, 0, MXDETST);
    // The energies of roots 1 to 100 sit in w[15] to w[114], directly before the number of states
    // in w[115].
    auto energy = [](int k) { return ENRGYS.w[size_t(14 + k)]; };
    std::vector<int> avg;
    double sum = 0;
    for (int k = 1; k <= nstate; ++k) {
        if (dw.wstate[size_t(k)] > 0) avg.push_back(k);
        sum += dw.wstate[size_t(k)];
    }
    const int navg = int(avg.size());
    double eavg = 0;
    // A positive weight switches to averaging, which overrides IROOT and NFLGDM: iroot becomes 0
    // and the states to be averaged are flagged -1. Weights 1, 1 and 2 become 0.25, 0.25 and 0.5.
    if (navg > 0) {
        dw.iroot = 0;
        GUGWFN.iroot = 0;
        for (int k = 1; k <= nstate; ++k) {
            dw.wstate[size_t(k)] /= sum;
            dw.nflgdm[size_t(k)] = 0;
        }
        for (int k : avg) {
            dw.nflgdm[size_t(k)] = -1;
            eavg += dw.wstate[size_t(k)] * energy(k);
        }
        FUNCT.e = ENRGYS.w[3] = eavg;
        if (some) {
            fwrite(iw, "(/1X,'PROPERTIES WILL BE COMPUTED FOR STATE AVERAGED CI',' DENSITY.')");
            fwrite(iw, "(1X,'AVERAGE ENERGY OVER',I4,' STATES IS',F20.10)", navg, eavg);
            for (int k0 = 0; k0 < navg; k0 += 5) {
                std::string line = k0 == 0 ? "STATE,WSTATE:" : "             ";
                for (int k = k0; k < std::min(navg, k0 + 5); ++k)
                    line += (k > k0 ? ", " : "") +
                            fformat("(I4,'=',F6.4)", {avg[size_t(k)], dw.wstate[size_t(avg[size_t(k)])]});
                fwrite(iw, "(1X,A)", line);
            }
        }
    } else {
        // A root that was not stored has no vector to read.
        if (dw.iroot < 1 || dw.iroot > nstate) {
            if (master())
                fwrite(iw, "(/1X,'*** ERROR: $GUGDM IROOT=',I5,' IS NOT ONE OF THE',I5,' CI ROOTS (NSTATE)')", dw.iroot,
                       nstate);
            abrt();
        }
        const double e = energy(dw.iroot);
        // The chosen root needs a density whatever NFLGDM says, or there would be none to save for
        // the properties.
        if (dw.nflgdm[size_t(dw.iroot)] == 0) dw.nflgdm[size_t(dw.iroot)] = 1;
        FUNCT.e = ENRGYS.w[3] = e;
        if (some) {
            fwrite(iw, "(/1X,'PROPERTIES WILL BE COMPUTED FOR STATE -IROOT-',I4,' WITH E=',F20.10)", dw.iroot, e);
            std::vector<int32_t> f(dw.nflgdm.begin() + 1, dw.nflgdm.begin() + 1 + std::max(nstate, 1));
            fwrite(iw, "(1X,'NFLGDM=',10I4)", f);
        }
    }
    if (some) fwrite(iw, "(1X,'NWORD=',I10,'  IBLOCK=',I4)", nword, iblock);

    // Files and memory.
    const int64_t loadfm = valfm();
    int64_t ngot = gotfm();
    if (nword > 0) ngot = std::min<int64_t>(nword, ngot);
    const int u12 = CIFILS.nft12, u11 = CIFILS.nft11;
    seqrew(u12);
    int32_t vh[2] = {0, 0};
    double vlab[20] = {};
    // The second label on the vector file is compared below with that of the DRT file. Together
    // with the CSF count it ties the vectors to this row table.
    const bool vok = sqread_parts(u12, {{vh, 8}, {vlab, 80}, {vlab + 10, 80}});
    const int nvec = vok ? vh[0] : 0, nwks = vok ? vh[1] : 0;
    if (some) {
        fwrite(iw, "(1X,'NUMBER OF STATES         =',I7)", nvec);
        fwrite(iw, "(1X,'NUMBER OF CONFIGURATIONS =',I7)", nwks);
    }
    int32_t hdr[12];
    double dlab[10];
    rddrt(u11, hdr, dlab);
    DrtTables d;
    d.nmo = hdr[0], d.norbs = hdr[1], d.nsym = hdr[2], d.nrows = hdr[3], d.nwks = hdr[4];
    if (!vok || nwks != d.nwks || std::memcmp(dlab, vlab + 10, 80) != 0) {
        if (master()) {
            fwrite(iw, "(/1X,'ERROR IN CI VECTOR TAPE AND DRT TAPE.')");
            fwrite(iw, "(1X,' NWKS, NWKS0, TITLE = ',2I7,1X,A)", nwks, d.nwks, words_text(dlab, 10));
        }
        abrt();
    }
    if (navg == 0 && dw.iroot > nvec) {
        if (master())
            fwrite(iw, "(/1X,'*** ERROR: $GUGDM IROOT=',I5,' IS NOT ONE OF THE',I5,' CI ROOTS (NSTATE)')", dw.iroot,
                   nvec);
        abrt();
    }
    const int num = INFOA.num, nqmt = INFOA.nqmt, norbs = d.norbs, nrows = d.nrows;
    const int64_t l1 = int64_t(norbs) * (norbs + 1) / 2, l2 = int64_t(num) * (num + 1) / 2, n2 = int64_t(num) * num;
    // hdr[11] serves as the number of core orbitals until levlmo is read. dmo is filled for ncore
    // + norbs MOs, so hdr[11] must not be less than the count taken from levlmo later.
    const int64_t lt = int64_t(norbs + hdr[11]) * (norbs + hdr[11] + 1) / 2;
    // Has to equal the sum of the take calls below. The 11 * num is 8 for work and one each for
    // iwork, occ and the triangle offsets; the 3 * n2 is q, orb and sq.
    const int64_t need = 2 * int64_t(nwks) + 12 * int64_t(nrows) + 2 * l2 + lt + 2 * l1 + 11 * int64_t(num) + 3 * n2;
    const int64_t last = loadfm + need + 1;
    if (need > ngot) {
        if (master()) {
            fwrite(iw, "(1X,'*** NOT ENOUGH CORE. INCREASE BY',I10,' WORDS ***')", int(last - ngot));
            fwrite(iw, "(1X,'NWKS=',I10,' L1,L2,L3=',3I8,' NORBS,NROWS=',2I8)", nwks, num, int(l2), int(n2), norbs,
                   nrows);
            fwrite(iw, "(1X,'LAST,NEED,NGOT=',3I15)", last, need, ngot);
        }
        abrt();
    }
    getfm(need);
    // A CHECK run ends once the memory is known to suffice, before a density is computed or a
    // record written.
    if (check) {
        retfm(need);
        if (master()) fwrite(iw, "(/1X,'...... END OF DENSITY MATRIX CALCULATION ......')");
        timit(master() ? 1 : 0);
        return;
    }
    // The pool, in the order of the layout.
    int64_t at = loadfm + 1;
    auto take = [&](int64_t n) {
        const int64_t p = at;
        at += n;
        return p;
    };
    const int64_t pix = take(nwks), pci = take(nwks);
    take(12 * int64_t(nrows));  // the DRT arrays
    double* aoden = FMCOM.x(take(l2));
    double* dmo = FMCOM.x(take(lt));
    double* acc = FMCOM.x(take(l1));
    const int64_t pdm = take(l1);
    // work, scr and q must stay adjacent in this order. back_transform writes num * m words from
    // the start of work, so with more than 8 MOs the product extends into scr and q, whose
    // contents are not needed at that moment; gugnos fills them again before they are read.
    double* work = FMCOM.x(take(8 * int64_t(num)));
    double* scr = FMCOM.x(take(l2));
    double* q = FMCOM.x(take(n2));
    int32_t* iwork = FMCOM.ix(take(num));
    double* orb = FMCOM.x(take(n2));
    double* occ = FMCOM.x(take(num));
    take(num);  // triangle offsets
    double* sq = FMCOM.x(take(n2));

    // The SCF densities, before record 16 becomes the CI density.
    {
        const Word8& s = WFNOPT.scftyp;
        if (s == "RHF") {
            daread(IOFILE.idaf, IOFILE.dir(), scr, l2, 16, 0);
            dawrit(IOFILE.idaf, IOFILE.dir(), scr, l2, 308, 0);
        } else if (s == "ROHF" || s == "UHF") {
            daread(IOFILE.idaf, IOFILE.dir(), scr, l2, 16, 0);
            dawrit(IOFILE.idaf, IOFILE.dir(), scr, l2, 418, 0);
            daread(IOFILE.idaf, IOFILE.dir(), scr, l2, 20, 0);
            dawrit(IOFILE.idaf, IOFILE.dir(), scr, l2, 428, 0);
        }
    }
    seqrew(u11);
    // The two records skipped are those that rddrt has already read.
    seqadv(u11);
    seqadv(u11);
    drtdm(d, u11);
    seqrew(u11);
    int64_t* ix = reinterpret_cast<int64_t*>(FMCOM.x(pix));
    for (int k = 1; k <= nwks; ++k) ix[k - 1] = d.index[size_t(k)] + nwks + loadfm;
    int ncore = 0;
    for (int k = 1; k <= hdr[0]; ++k)
        if (d.levlmo[size_t(k)] < 0) ++ncore;
    std::fill(acc, acc + l1, 0.0);
    LOOPS1.nwks = nwks;
    LOOPS1.norbs = norbs;
    LOOPS1.ixbase = pix - 1;
    LOOPS1.dmbase = pdm;

    NosArgs na;
    na.navg = navg, na.iblock = iblock, na.iroot = dw.iroot, na.levlmo = d.levlmo.data();
    na.dm1 = FMCOM.x(pdm), na.avg = acc, na.dmo = dmo, na.aoden = aoden, na.orb = orb, na.scr = scr, na.occ = occ;
    na.q = q, na.work = work, na.sq = sq, na.iwork = iwork;
    na.norbs = norbs, na.ncore = ncore, na.nqmt = nqmt, na.num = num, na.some = some;
    // The vector file is sequential, so a vector is read even when its root is not wanted;
    // skipping the read would give the next root the wrong coefficients.
    for (int ist = 1; ist <= nvec; ++ist) {
        int64_t len = nwks;
        sqread(u12, FMCOM.x(pci), len);
        if (len != nwks) {
            if (master()) fwrite(iw, "(1X,'UNEXPECTED END OF FILE ON UNIT',I4)", u12);
            abrt();
        }
        const int flag = ist <= MXDETST ? dw.nflgdm[size_t(ist)] : 0;
        if (flag == 0) continue;
        if (some) fwrite(iw, "(/1X,'CI EIGENSTATE',I5,' TOTAL ENERGY =',F20.10)", ist, energy(std::min(ist, 100)));
        // The roots share one density area, so it is zeroed before each walk, and gugnos has to
        // use it before the next root comes.
        initdm();
        loopy1(d);
        closdm();
        na.root = ist, na.weight = dw.wstate[size_t(ist)], na.flag = flag;
        gugnos(na);
    }
    if (navg > 0) {
        if (some) {
            fwrite(iw, "(/1X,'FORMING NATURAL ORBITALS FOR STATE AVERAGED DENSITY')");
            fwrite(iw, "(1X,'THE AVERAGE OF THE STATE ENERGIES IS',F20.10)", eavg);
        }
        na.root = 0, na.weight = 0.0, na.flag = 1;
        gugnos(na);
    }
    seqrew(u12);
    retfm(need);
    if (master()) fwrite(iw, "(/1X,'...... END OF DENSITY MATRIX CALCULATION ......')");
    timit(master() ? 1 : 0);
}

}  // namespace korvid
