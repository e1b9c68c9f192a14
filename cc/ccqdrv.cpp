// The quadruples step after CCSD: its intermediates of the four-virtual and doubles-shaped kinds,
// the work files, the triples passes it runs, the memory plan and the two groups of terms.
#include <algorithm>
#include <string>
#include <vector>

#include "cc/cc_internal.h"
#include "cc/cccube.h"
#include "cc/ccio.h"
#include "cc/ccquad.h"
#include "cc/ccrec.h"
#include "cc/cctensor.h"
#include "cc/cctriples.h"
#include "cc/eomcc/eom.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "input/contrl.h"

namespace korvid {

// Drives the quadruples step from drquads, which opens the work files, alternates triples passes
// with builds of intermediates, and ends in drt4. There one block of memory is sized and reserved,
// and tqf12 and then tqfcr lay the arrays of each term over it, starting again at v each time.
// Results that outlive a term go to the work files or to the shared energy records, so the order
// of the calls is part of the method. The routine below, run by drintriq, prepares the dressed
// four-virtual records and two doubles-shaped intermediates.
void intquat2q(int no, int nu) {
    const int64_t o = no, u = nu, u2 = u * u, u3 = u2 * u, ou = o * u, x = ou * ou;
    std::vector<double> t1(static_cast<size_t>(ou)), t2(static_cast<size_t>(x)), buf(static_cast<size_t>(std::max(u3, o * o * o))),
        ve(static_cast<size_t>(o * u3)), dx(static_cast<size_t>(o * u3)), vm(static_cast<size_t>(o * o * ou)),
        w1(static_cast<size_t>(x)), w2(static_cast<size_t>(x)), xq(static_cast<size_t>(u3)), y(static_cast<size_t>(u3));
    ro1(1, no, nu, t1.data());
    ro2(1, no, nu, t2.data());
    rdvem4(0, no, nu, buf.data(), ve.data());  // (ab|ci) at (a,b,c,i)
    for (int64_t m = 0; m < o; ++m) rccfl(CCFILE.ve, m + 1, u3, dx.data() + u3 * m);  // D(x,y,z,m)
    rdvem4(1, nu, no, buf.data(), vm.data());  // (jk|la) at (j,k,l,a)
    ro2hpp(1, no, nu, buf.data(), w1.data());   // (ai|bj) at (i,a,b,j)
    ro2hpp(2, no, nu, buf.data(), w2.data());   // (ab|ij) at (i,a,b,j)
    auto T1 = [&](int64_t i, int64_t a) { return t1[size_t(i + o * a)]; };
    auto T = [&](int64_t i, int64_t a, int64_t b, int64_t j) { return t2[size_t(i + o * (a + u * (b + u * j)))]; };
    auto VE = [&](int64_t a, int64_t b, int64_t c, int64_t i) { return ve[size_t(a + u * (b + u * (c + u * i)))]; };
    auto D = [&](int64_t a, int64_t b, int64_t c, int64_t i) { return dx[size_t(a + u * (b + u * (c + u * i)))]; };
    auto VM = [&](int64_t j, int64_t k, int64_t l, int64_t a) { return vm[size_t(j + o * (k + o * (l + o * a)))]; };
    auto W1 = [&](int64_t i, int64_t a, int64_t b, int64_t j) { return w1[size_t(i + o * (a + u * (b + u * j)))]; };
    auto W2 = [&](int64_t i, int64_t a, int64_t b, int64_t j) { return w2[size_t(i + o * (a + u * (b + u * j)))]; };
    // V(x,y,m,z) = [(xy|zm) + D(x,y,z,m)] / 2.
    auto Vh = [&](int64_t xx, int64_t yy, int64_t m, int64_t z) { return 0.5 * (VE(xx, yy, z, m) + D(xx, yy, z, m)); };

    // Q(a,b,c,d) = (ab|cd) + sum_{m,n} t(mn,db) (an|cm) - sum_m t(m,b) V(d,c,m,a) - sum_m t(m,d) V(b,a,m,c),
    // EOMPPPP record a holding X(d,c,b) = Q(a,b,c,d).
    std::vector<double> tp(t2);
    // Each letter names the new place of an old index: with "kijl" the first index m moves to
    // third place, so T(m,d,b,n) at m+o*(d+u*(b+u*n)) lands at d+u*(b+u*(m+o*n)). That puts the
    // summed pair (m,n) last, as the matrix product below needs.
    permute4(tp.data(), {no, nu, nu, no}, "kijl");  // t(mn,db) = T(m,d,b,n) at (d,b,m,n)
    std::vector<double> an(static_cast<size_t>(o * o * u * u));
    for (int64_t a = 0; a < u; ++a) {
        for (int64_t c = 0; c < u; ++c)
            for (int64_t n = 0; n < o; ++n)
                for (int64_t m = 0; m < o; ++m) an[size_t(m + o * (n + o * c))] = W1(n, a, c, m);  // (an|cm)
        ccmatmul(tp.data(), an.data(), y.data(), int(u2), nu, int(o * o), 1, 0);  // Y(d,b,c)
        rdvpp(int(a + 1), no, nu, buf.data());  // (ay|zx) at (x,y,z): (ab|cd) at (d,b,c)
        for (int64_t c = 0; c < u; ++c)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t d = 0; d < u; ++d) {
                    double s = buf[size_t(d + u * (b + u * c))] + y[size_t(d + u * (b + u * c))];
                    // Exchanging the pairs (a,b) and (c,d) turns one product into the other, so
                    // this correction keeps the symmetry Q(a,b,c,d) = Q(c,d,a,b); a change to one
                    // product has to be mirrored in the other.
                    for (int64_t m = 0; m < o; ++m) s -= T1(m, b) * Vh(d, c, m, a) + T1(m, d) * Vh(b, a, m, c);
                    xq[size_t(d + u * (c + u * b))] = s;
                }
        wrvpp(a + 1, nu, xq.data());
    }

    // S6 and S7 (CCT2AMP records 6 and 7).
    std::vector<double> s6(static_cast<size_t>(x)), s7(static_cast<size_t>(x));
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i) {
                    double v6 = W1(i, a, b, j), v7 = W2(i, a, b, j);
                    for (int64_t f = 0; f < u; ++f) {
                        // The two intermediates differ in where the summed virtual f sits in D,
                        // second place for S6 and third for S7, so these lines are not
                        // interchangeable although D has equal extents there.
                        v6 += T1(i, f) * D(a, f, b, j);
                        v7 += T1(i, f) * D(a, b, f, j);
                    }
                    for (int64_t m = 0; m < o; ++m) {
                        v6 -= T1(m, a) * VM(m, i, j, b);
                        v7 -= T1(m, a) * VM(i, j, m, b);
                    }
                    for (int64_t k = 0; k < o; ++k)
                        for (int64_t c = 0; c < u; ++c) {
                            // S6 takes the combination 2t - t' of direct and exchanged amplitudes,
                            // S7 just the exchanged one. For k = i both amplitudes are the same
                            // element t, and the S6 term shrinks to t*(W1(k,c,b,j) - W1(k,b,c,j)).
                            const double tkica = T(k, c, a, i), tikca = T(i, c, a, k);
                            v6 += (2 * tkica - tikca) * W1(k, c, b, j) - tkica * W1(k, b, c, j);
                            v7 -= tikca * W1(k, b, c, j);
                        }
                    s6[size_t(i + o * (a + u * (b + u * j)))] = v6;
                    s7[size_t(i + o * (a + u * (b + u * j)))] = v7;
                }
    wo2(6, no, nu, s6.data());
    wo2(7, no, nu, s7.data());
}

namespace {
// A check run sizes, prints and reserves the memory of every step and computes nothing.
bool check_run() { return RUNOPT.exetyp == "CHECK"; }
}  // namespace

void drintriq(int no, int nu, int label) {
    const int iw = IOFILE.iw;
    drintri(no, nu, label);
    const int64_t o = no, u = nu, ou = o * u, u3 = u * u * u, o3 = o * o * o, x = ou * ou;
    const int64_t nw = ou + std::max({ou, o3, u3, ou * u + x + std::max(o3 * u, o * u3)});
    fwrite(iw, "(1X,'MEMORY USAGE BY ',A10,':',I10,' NEEDED,',I10,' AVAILABLE')", std::string("      WDEX"), nw, gotfm());
    if (!check_run()) wdex(no, nu);
    const int64_t nq = ou + std::max({o3, u3, ou * u + 2 * x + std::max({o * u3, o3 * u, x + std::max(u3, x)})});
    fwrite(iw, "(1X,'MEMORY USAGE BY ',A10,':',I10,' NEEDED,',I10,' AVAILABLE')", std::string("  INTQUAT2"), nq, gotfm());
    if (!check_run()) intquat2q(no, nu);
}

void drinthm(int no, int nu, double* v, int64_t need) {
    quads_layout_test(QuadsLayout::inthm, no, nu, need);
    const int64_t o = no, u = nu, x = o * o * u * u, ou2 = o * u * u, o4 = o * o * o * o;
    double* s = v;
    // Seven arrays follow one another: ou2 words for s, four of x, one of o4 and a last one of x.
    // For no = 2, nu = 3 they start at 0, 18, 54, 90, 126, 162 and 178 and end at 214, one below
    // the figure that quads_layout_end gives for inthm.
    double* t = s + ou2;
    inth4p2m(no, nu, s, t, t + x, t + 2 * x, t + 3 * x, t + 4 * x, t + 4 * x + o4);
}

void tqf12(int no, int nu, double* v, const double* eo, const double* ev, int64_t need) {
    const int64_t o = no, u = nu, x = o * o * u * u, ou = o * u, u3 = u * u * u, o2 = o * o, o4 = o2 * o2;
    const int64_t mx1 = std::max(u3, o2 * ou), mx2 = std::max(u3, x);
    auto test = [&](QuadsLayout l) { quads_layout_test(l, no, nu, need); };
    // engy1cr adds to slots 7 and 8, so they must start from zero.
    for (int k = 7; k <= 10; ++k) T4TOT.t4[size_t(k)] = 0.0;
    std::fill(v, v + x, 0.0);
    drwt1t3(no, nu, v, need);
    engy1cr(no, nu, v, v + x, v + 2 * x, eo, ev);

    test(QuadsLayout::t2wwt3);
    std::fill(v, v + x, 0.0);
    {
        double* z = v + x;
        double* s = z + ou;
        double* vea = s + mx2;
        double* h = vea + o * u3;
        double* wm = h + x;
        t2wwt3(no, nu, z, s, vea, h, wm, v, eo, ev);
        (void)mx1;
    }
    // drquads pointed NEWIO.unit[1], the unit of the packed blocks, at 78; rank1 switches it to 61
    // and writes its blocks there. Unit 61 therefore has to be open under its new name before
    // rank1 starts, and blocks on 78 must no longer be needed.
    cc_close(78, "DELETE");
    cc_close(61, "DELETE");
    cc_open(61, 700, "NMRINT1");

    test(QuadsLayout::rank1);
    rank1(no, nu, v + x, v + x + u3, v + 2 * x + u3, v + 3 * x + u3);

    test(QuadsLayout::t2hpt2sq);
    std::fill(v, v + quads_layout_end(QuadsLayout::t2hpt2sq, no, nu), 0.0);
    t2hpt2sq(no, nu, v + x, v + 2 * x, v + 3 * x, v + 4 * x, v + 5 * x, v + 6 * x, v + 6 * x + mx2, v + 7 * x + mx2, v);
    symetr(v, no, nu);
    engy1(no, nu, v + x, v, v + 2 * x, eo, ev);

    std::fill(v, v + x, 0.0);
    test(QuadsLayout::t2ppt2sq);
    t2ppt2sq(no, nu, v + x, v + x + mx2, v + 2 * x + mx2, v + 2 * x + 2 * mx2, v + 3 * x + 2 * mx2,
             v + 3 * x + 3 * mx2, v + 3 * x + 4 * mx2, v);
    symetr(v, no, nu);
    engy1(no, nu, v + x, v, v + 2 * x, eo, ev);

    std::fill(v, v + x, 0.0);
    test(QuadsLayout::t2hht2sq);
    {
        // A gap of 10000 words precedes each of the five arrays and a sixth follows w4, which is
        // the 60000 in the layout figure for t2hht2sq. Changing the gap here means changing that
        // figure too.
        const int64_t spare = 10000;
        double* w0 = v + x + spare;
        double* w1 = w0 + mx2 + spare;
        double* w2 = w1 + x + spare;
        double* w3 = w2 + x + spare;
        double* w4 = w3 + x + spare;
        t2hht2sq(no, nu, w0, w1, w2, w3, w4, v);
        (void)o4;
    }
    test(QuadsLayout::engy_hh);
    symetr(v, no, nu);
    engy1(no, nu, v + x, v, v + 2 * x, eo, ev);
    engy();

    test(QuadsLayout::t2wt2sq);
    {
        double* ihh = v;
        double* ipp = ihh + o2;
        double* s = ipp + mx2;
        double* t3a = s + o * u * u;
        double* t4a = t3a + x;
        double* ta = t4a + x;
        double* r = ta + x;
        // Pass 1 leaves two numbers in ZAPA that pass 2 combines with its own, so the passes
        // cannot be swapped. ihh starts at v itself: the result array of the earlier terms is
        // overwritten here.
        for (int pass = 1; pass <= 2; ++pass) t2wt2sq(no, nu, ihh, ipp, s, t3a, t4a, ta, r, eo, ev, 0.5, pass);
    }
}

void tqfcr(int no, int nu, double* v, const double* eo, const double* ev, int64_t need) {
    const int64_t o = no, u = nu, x = o * o * u * u, u3 = u * u * u, o2 = o * o, o4 = o2 * o2, ou2 = o * u * u;
    const int64_t mx2 = std::max(u3, x);
    auto test = [&](QuadsLayout l) { quads_layout_test(l, no, nu, need); };
    fwrite(IOFILE.iw, "(1X,'MEMORY REQUIRED FOR COMPLETELY RENOR. QUADS.',I8,' WORDS')", quads_cr_words(no, nu));
    test(QuadsLayout::ppex);
    // ppex exchanges two indices of the EOMPPPP records in place, and a second call would undo it,
    // so it has to run once per calculation.
    ppex(nu, v, v + u3);
    test(QuadsLayout::rank1cr);
    rank1cr(no, nu, v, v + ou2, v + ou2 + x, v + ou2 + 2 * x, eo, ev);
    drinthm(no, nu, v, need);
    test(QuadsLayout::t2ppt2sqcr);
    t2ppt2sqcr(no, nu, v + x, v + x + mx2, v + 2 * x + mx2, v + 2 * x + 2 * mx2, v + 3 * x + 2 * mx2,
               v + 3 * x + 2 * mx2 + u3, v + 3 * x + 2 * mx2 + 2 * u3, v, eo, ev);
    test(QuadsLayout::t2hhvt);
    {
        double* s = v;
        double* ihh2 = s + ou2;
        double* h1 = ihh2 + o2;
        double* h2 = h1 + o4;
        double* h3 = h2 + o4;
        double* h4 = h3 + o4;
        double* a = h4 + o4;
        t2hhvt(no, nu, s, ihh2, h1, h2, h3, h4, a, a + x, a + 2 * x, a + 3 * x, a + 4 * x, a + 5 * x, a + 6 * x,
               a + 7 * x, eo, ev);
    }
}

void drt4(int no, int nu, const double* eo, const double* ev) {
    // engy1 adds to EN51, so it must be cleared for each calculation; ENTEMP is cleared as engy1cr
    // adds in whatever it holds.
    EN51 = En51{};
    ENTEMP = Entemp{};
    const int64_t o = no, u = nu;
    NN.n = {0, o * o, o * o * o, o * o * o * o, u * u, u * u * u, u * u * u * u, o * u, o * o * u, o * o * o * u,
            o * u * u, o * u * u * u, o * o * u * u};
    const int64_t free = gotfm(), base = valfm();
    // The plan's figures include base, the offset at which the block begins, while plan.need is
    // the size of the new block alone.
    const QuadsPlan plan = quads_plan(no, nu, base);
    print_quads_plan(plan, free);
    // A check run reserves the block too, so both ways out have to return the same plan.need.
    getfm(plan.need);
    if (check_run()) {
        fwrite(IOFILE.iw, "(1X,'MEMORY REQUIRED FOR COMPLETELY RENOR. QUADS.',I8,' WORDS')", quads_cr_words(no, nu));
        retfm(plan.need);
        return;
    }
    double* v = FMCOM.x(base + 1);
    tqf12(no, nu, v, eo, ev, plan.need);
    tqfcr(no, nu, v, eo, ev, plan.need);
    drsumaq();
    retfm(plan.need);
}

void drquads(int no, int nu, const double* eocc, const double* evir) {
    const int64_t o = no, u = nu;
    EOMFIL.unit[6] = 86;
    EOMFIL.unit[5] = 85;
    // The slots select files for the readers and writers in ccqio.cpp: 1 the packed blocks, 2 and
    // 3 the hole and particle pair records, 4 the QUADSVO sets, 5 the records of rdvtij. Slot 0 is
    // filler.
    NEWIO.unit = {0, 78, 41, 42, 79, 43};
    cc_open(86, u * u * u, "EOMPPPP");
    cc_open(78, u * u * u, "CCQUADS");
    cc_close(41, "DELETE");
    cc_open(41, o * o, "AABB41");
    cc_close(42, "DELETE");
    cc_open(42, u * u, "BBAA42");
    cc_open(79, o * u * u, "QUADSVO");
    cc_close(43, "DELETE");
    cc_open(43, o * o * u * u, "BBBB43");
    drt3wt2q(no, nu, eocc, evir);
    // This call fills EOMPPPP with Q and writes records 6 and 7 of CCT2AMP, so work that needs
    // them belongs after it.
    drintriq(no, nu, 0);
    drt3wt2nq(no, nu, eocc, evir);
    drintri2(no, nu, 0);
    drt3wt2p(no, nu, eocc, evir);
    drsuma(no, nu, eocc, evir, CCINFO.method);
    drt4(no, nu, eocc, evir);
}

}  // namespace korvid
