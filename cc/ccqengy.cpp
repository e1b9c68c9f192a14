// Energy accumulations of the quadruples terms, the final assembly of the quadruples energies, and
// the memory plan of the quadruples step with the layout tests of its terms.
#include <algorithm>
#include <string>

#include "cc/ccio.h"
#include "cc/ccquad.h"
#include "cc/ccrec.h"
#include "cc/cctensor.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

namespace {

// Contracts the quadruples terms with the stored doubles and with first-order doubles built from
// the integrals, and turns the sums into total energies. The terms add through engy1 and engy1cr,
// engy moves the EN51 sums on and takes the ET3 part out, engy3 supplies the denominator
// corrections, and drsumaq combines all of it, so it has to come last. The rest is the memory
// plan: quads_plan fixes the size of the shared block, and quads_layout_test stops the run when
// the arrays of a term would not fit in it.
int64_t doubles_words(int no, int nu) { return int64_t(no) * no * nu * nu; }

double plain_dot(int64_t n, const double* a, const double* b) {
    double s = 0;
    for (int64_t k = 0; k < n; ++k) s += a[k] * b[k];
    return s;
}

// Extents of the layouts: X = NO^2 NU^2, MX1 = max(NU^3, NO^3 NU), MX2 = max(NU^3, NO^2 NU^2).
struct Extents {
    int64_t o, u, x, o2, o4, u3, ou, ou2, ou3, o3u, o3u2, mx1, mx2;
    Extents(int no, int nu) : o(no), u(nu) {
        x = o * o * u * u;
        o2 = o * o;
        o4 = o2 * o2;
        u3 = u * u * u;
        ou = o * u;
        ou2 = o * u * u;
        ou3 = o * u3;
        o3u = o2 * o * u;
        o3u2 = o3u * u;
        mx1 = std::max(u3, o3u);
        mx2 = std::max(u3, x);
    }
};

}  // namespace

// Sums r(i,a,b,j) * [2 x(i,a,b,j) - x(i,b,a,j)] without changing either array. For a = b the
// bracket is just x, so with nu = 1 this is a plain dot product.
double spin_dot(int no, int nu, const double* r, const double* x) {
    const int64_t o = no, u = nu;
    double s = 0;
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a) {
                const double* rc = r + o * (a + u * (b + u * j));
                const double* xd = x + o * (a + u * (b + u * j));
                const double* xe = x + o * (b + u * (a + u * j));
                for (int64_t i = 0; i < o; ++i) s += rc[i] * (2.0 * xd[i] - xe[i]);
            }
    return s;
}

void first_order_doubles(int no, int nu, double* s, double* w, const double* eo, const double* ev) {
    ro2hpp(1, no, nu, s, w);
    addden(no, nu, w, eo, ev);
}

// r must already be symmetrised by the caller. w holds the two sets of doubles in turn, so the
// first sum has to be taken before w is refilled.
void engy1(int no, int nu, double* s, const double* r, double* w, const double* eo, const double* ev) {
    ro2(1, no, nu, w);
    EN51.e[1] += spin_dot(no, nu, r, w);
    first_order_doubles(no, nu, s, w, eo, ev);
    EN51.e[2] += spin_dot(no, nu, r, w);
}

// Symmetrises r itself and returns it halved, so r is not what the caller passed in. The ENTEMP
// values are added at each call: without a fresh engy1cra in between, a second call counts them
// twice.
void engy1cr(int no, int nu, double* r, double* s, double* w, const double* eo, const double* ev) {
    symetr(r, no, nu);
    ro2(1, no, nu, w);
    T4TOT.t4[7] += spin_dot(no, nu, r, w) + ENTEMP.e[1];
    first_order_doubles(no, nu, s, w, eo, ev);
    T4TOT.t4[8] += spin_dot(no, nu, r, w) + ENTEMP.e[2];
    vecmul(r, doubles_words(no, nu), 0.5);
}

void engy1cra(int no, int nu, double* r, double* rq, double* w) {
    const int64_t n = doubles_words(no, nu);
    NN.n[12] = n;
    symetr(r, no, nu);
    symetr(rq, no, nu);
    ro2(1, no, nu, w);
    ENTEMP.e[1] = spin_dot(no, nu, r, w);
    ENTEMP.e[2] = spin_dot(no, nu, rq, w);
    vecmul(r, n, 0.5);
    vecmul(rq, n, 0.5);
}

void engy3(int no, int nu, double* r, double* w, double* s, const double* eo, const double* ev, int pass) {
    const int64_t n = doubles_words(no, nu);
    symt21(r, no, nu, nu, no, 23);
    ro2(1, no, nu, w);
    const double d1 = plain_dot(n, r, w);
    first_order_doubles(no, nu, s, w, eo, ev);
    const double d2 = plain_dot(n, r, w);
    const auto& q = RENOQ.r;
    // The four overlaps come from the ovrl calls in t2wt2sq. With q[1..4] = 0.2, 0.1, 0.4, 0.3, d1
    // = 0.04 and d2 = 0.06, x is 0.035 + 0.03 = 0.065 and y is (0.08 + 0.04) / 2 = 0.06.
    const double x = (q[3] * q[4] + q[1] * q[2]) / 4.0 + d2 / 2.0;
    const double y = (q[3] * q[1] + d1) / 2.0;
    auto& z = ZAPA.z;
    if (pass == 1) {
        z[1] = x;
        z[3] = y;
    } else {
        z[2] = x;
        z[4] = y;
        T4TOT.t4[11] = z[1] - (2.0 / 3.0) * x;
        T4TOT.t4[12] = z[3] - (2.0 / 3.0) * y;
    }
}

void engy() {
    const double a = EN51.e[1], b = EN51.e[2];
    T4.e[1] = b;
    T4.e[2] = a;
    auto& q = T4TOT.t4;
    q[3] = b;
    q[4] = a;
    q[5] = a - ET3.e[1];
    q[6] = b - ET3.e[2];
    ET3.e[1] = q[5];
    ET3.e[2] = q[6];
}

// s is changed for the dot product and changed back afterwards, because t2wt2sq passes the same
// arrays to several calls and goes on using them.
void ovrl(int no, int nu, const double* r, double* s, double& x) {
    symt21(s, no, nu, nu, no, 23);
    x = plain_dot(doubles_words(no, nu), r, s);
    desm21(s, no, nu, nu, no, 23);
}

void drsumaq() {
    const auto& m = CCRENO.reno;
    auto& q = T4TOT.t4;
    const double d1 = 1.0 + m[1] + m[2] + m[3] + m[4] + m[5];
    const double d2 = d1 + m[7] + m[8];
    CCENGY.denom_t = d1;
    CCENGY.denom_pt = d2;
    const double e = m[14], et = m[15] + m[16];
    // da goes with the quantities contracted with first-order doubles (slots 3, 6, 8, 11) and db
    // with those contracted with the stored doubles (4, 5, 7, 12); the lines below keep the two
    // apart.
    const double da = d2 + q[11], db = d2 + q[12];
    q[13] = e + et + q[3];
    q[14] = e + et + q[4];
    q[15] = e + (et + q[3]) / da;
    q[16] = e + (et + q[4]) / db;
    q[17] = e + (q[1] + q[2] + q[6]) / da;
    q[18] = e + (q[1] + q[2] + q[5]) / db;
    if (QUADRUPLE.crq != 0) {
        q[19] = e + (m[17] + m[18] + q[8]) / da;
        q[20] = e + (m[17] + m[18] + q[7]) / db;
    } else {
        q[19] = q[20] = 0.0;
    }
    // Slots 21 to 28 are slots 13 to 20 plus the reference energy; when crq is 0 the last two are
    // therefore eref itself.
    for (int k = 1; k <= 8; ++k) q[size_t(20 + k)] = CCENGY.eref + q[size_t(12 + k)];
}

QuadsPlan quads_plan(int no, int nu, int64_t base) {
    const Extents e(no, nu);
    QuadsPlan p{};
    p.rank1 = base + 2 * e.x + e.mx2 + e.u3;
    // The hole-particle term clears the word past its layout too: the figure carries it.
    p.t2hpt2 = base + 8 * e.x + e.mx2 + 1;
    p.t2ppt2 = base + 5 * e.x + 3 * e.mx2;
    p.t2hht3 = base + 4 * e.x + e.mx2 + e.o4;
    // The fixed ten million words dominate small cases: for no = 2, nu = 3 this figure is 10000195
    // above base, while t2hpt2, the next largest, is 325.
    p.t2wwt3 = base + 2 * e.x + e.mx2 + e.ou3 + e.ou + e.mx1 + 10000000;
    p.need = std::max({p.rank1, p.t2hpt2, p.t2ppt2, p.t2hht3, p.t2wwt3}) - base;
    // The first step of the completely renormalised hole-hole term runs in a buffer of NO^3 NU^2
    // words from the start of the block.
    p.need = std::max(p.need, e.o3u2 + 1);
    return p;
}

void print_quads_plan(const QuadsPlan& plan, int64_t free) {
    const std::pair<const char*, int64_t> lines[] = {{"     RANK1", plan.rank1},
                                                     {"    T2HPT2", plan.t2hpt2},
                                                     {"    T2PPT2", plan.t2ppt2},
                                                     {"    T2HHT3", plan.t2hht3},
                                                     {"    T2WWT3", plan.t2wwt3}};
    for (const auto& [label, figure] : lines)
        fwrite(IOFILE.iw, "(1X,'MEMORY USAGE BY ',A10,':',I10,' NEEDED,',I10,' AVAILABLE')", label, figure, free);
}

// The figures restate the pointer offsets set up by the callers, plus one word; an array added or
// resized there needs the same change here, or quads_layout_test checks the wrong size.
int64_t quads_layout_end(QuadsLayout which, int no, int nu) {
    const Extents e(no, nu);
    switch (which) {
        case QuadsLayout::wt1t3:
            return 2 * e.x + 2 * e.ou + std::max(e.o3u, e.ou3) + e.u3 + 1;
        case QuadsLayout::t2wwt3:
            return 2 * e.x + e.ou + e.mx2 + e.ou3 + e.mx1 + 1;
        case QuadsLayout::rank1:
            return 3 * e.x + e.u3 + e.mx2 + 1;
        case QuadsLayout::t2hpt2sq:
            return 8 * e.x + e.mx2 + 1;
        case QuadsLayout::t2ppt2sq:
            return 4 * e.x + 4 * e.mx2 + 1;
        case QuadsLayout::t2hht2sq:
            return 4 * e.x + e.mx2 + e.o4 + 60000 + 1;
        case QuadsLayout::engy_hh:
            return 3 * e.x + 1;
        case QuadsLayout::t2wt2sq:
            return e.o2 + e.mx2 + e.ou2 + 4 * e.x + 1;
        case QuadsLayout::ppex:
            return 2 * e.u3 + 1;
        case QuadsLayout::rank1cr:
            return e.ou2 + 2 * e.x + e.mx2 + 1;
        case QuadsLayout::inthm:
            return e.ou2 + 5 * e.x + e.o4 + 1;
        case QuadsLayout::t2ppt2sqcr:
            return 4 * e.x + 2 * e.mx2 + 2 * e.u3 + 1;
        case QuadsLayout::t2hhvt:
            // Its arrays, and the buffer of NO^3 NU^2 words its first step lays over them.
            return std::max(e.ou2 + e.o2 + 4 * e.o4 + 8 * e.x + 1, e.o3u2 + 1);
    }
    return 0;
}

const char* quads_layout_message(QuadsLayout which) {
    switch (which) {
        case QuadsLayout::wt1t3:
            return "TOO MUCH MEMORY FOR WR1T3";
        case QuadsLayout::t2wwt3:
            return "NOT ENOUGH MEMORY FOR T2WWT3";
        case QuadsLayout::rank1:
            return "TOO MUCH MEMORY FOR RANK1";
        case QuadsLayout::t2hpt2sq:
            return "TOO MUCH MEMORY FOR T2HPT2SQ";
        case QuadsLayout::t2ppt2sq:
            return "TOO MUCH MEMORY FOR T2PPT2SQ";
        case QuadsLayout::t2hht2sq:
            return "TOO MUCH MEMORY FOR T2HHT2SQ";
        case QuadsLayout::engy_hh:
            return "TOO MUCH MEMORY FOR ENGY1/ENGY";
        case QuadsLayout::t2wt2sq:
            return "TOO MUCH MEMORY FOR T2WT2SQ";
        case QuadsLayout::ppex:
            return "TOO MUCH MEMORY FOR PPEX";
        case QuadsLayout::rank1cr:
            return "TOO MUCH MEMORY FOR RANK1CR";
        case QuadsLayout::inthm:
            return "TOO MUCH MEMORY IN DRINTHM";
        case QuadsLayout::t2ppt2sqcr:
            return "TOO MUCH MEMORY FOR T2PPT2SQCR";
        case QuadsLayout::t2hhvt:
            return "TOO MUCH MEMORY FOR T2HHVT";
    }
    return "";
}

// Called before the pointers of a term are used, so a block that is too short ends the run instead
// of being overrun; enough memory passes silently.
void quads_layout_test(QuadsLayout which, int no, int nu, int64_t need) {
    if (need >= quads_layout_end(which, no, nu)) return;
    lwrite(IOFILE.iw, quads_layout_message(which));
    abrt();
}

int64_t quads_cr_words(int no, int nu) {
    const Extents e(no, nu);
    return std::max({e.o3u2, 2 * (e.mx2 + 2 * e.x + e.u3), e.o2 + e.ou2 + 8 * e.x + 4 * e.o4});
}

}  // namespace korvid
