// Second nuclear derivatives of the dynamic polarisability alpha(-w;w) without iteration, from the
// first-order field, nuclear and mixed responses, the second-order field response at (-w, w) and
// the second-order operators.
#include <algorithm>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "response/tdxstore.h"
#include "response/tdxwork.h"

namespace korvid {

using namespace tdx;

// ------------------------------------------------------------------ pair sums

void compniufabsum(double* c, const double* p1, const double* p2, const double* p3, const double* p4,
                   const double* p5, const double* p6, int s, int k, int n, double f, int z) {
    // A nonzero s says that the two coordinates coincide. The callers then pass the same blocks as
    // p1..p3 and as p4..p6, so the second pair of products would repeat the first. Doubling f and
    // returning early gives the same sum: with f = 1, two products of weight 2 replace four of
    // weight 1.
    const double fs = s != 0 ? 2.0 * f : f;
    // z goes to the first product alone. The later calls pass 0, so they add to what it left in c;
    // the order of the first call therefore matters when z is 1.
    compniusum(c, p1, 'o', p3, 'a', n, k, fs, z);
    compniusum(c, p3, 'a', p2, 'o', n, k, fs, 0);
    if (s != 0) return;
    compniusum(c, p4, 'o', p6, 'a', n, k, fs, 0);
    compniusum(c, p6, 'a', p5, 'o', n, k, fs, 0);
}
// Companion of compniufabsum for a k x k target. It takes the same six blocks, but here p2 stands
// left of p3 and p1 right of it, the reverse of the other routine. Callers pass U before X' to
// both and leave the exchange to these two bodies.
void compnixfabsum1(double* c, const double* p1, const double* p2, const double* p3, const double* p4,
                    const double* p5, const double* p6, int s, int k, int n, double f, int z) {
    const double fs = s != 0 ? 2.0 * f : f;
    compnixsum(c, p2, 'o', p3, 'a', n, k, fs, z);
    compnixsum(c, p3, 'a', p1, 'o', n, k, fs, 0);
    if (s != 0) return;
    compnixsum(c, p5, 'o', p6, 'a', n, k, fs, 0);
    compnixsum(c, p6, 'a', p4, 'o', n, k, fs, 0);
}
// Puts p, with type 'J', right of q and then left of it; tq applies to q in both products. Term 6
// calls it with z = 0 to extend a sum, term 7 with z = 1 to start one.
void compnixfabsum2(double* c, const double* p, const double* q, char tq, int k, int n, double f, int z) {
    compnixsum(c, q, tq, p, 'J', n, k, f, z);
    compnixsum(c, p, 'J', q, tq, n, k, f, 0);
}
// p is the factor common to both products: it multiplies r from the left and q from the right.
// Callers hand in U as q and X' as r.
void compniufgasum2(double* c, const double* p, char tp, const double* q, const double* r, int k, int n, double f,
                    int z) {
    compniusum(c, p, tp, r, 'o', n, k, f, z);
    compniusum(c, q, 'o', p, tp, n, k, f, 0);
}
// Mirror of compniufgasum2 for the k x k target: q and r change places, so p now multiplies U from
// the left and X' from the right, for the same argument order at the call.
void compnixfgasum3(double* c, const double* p, char tp, const double* q, const double* r, int k, int n, double f,
                    int z) {
    compnixsum(c, p, tp, q, 'o', n, k, f, z);
    compnixsum(c, r, 'o', p, tp, n, k, f, 0);
}

// ------------------------------------------------------------------ FFfab

void makefffab(double w) {
    // Builds the two-electron plus one-electron operator for one field direction and a coordinate
    // pair, at frequency w, in the AO basis. Three parts are summed in g: the first-order density
    // df through getdjkab, the Hfab operators, and the mixed densities dfa through getdjka.
    const int nao = VEP.nao, nmo = VEP.nmo, ndir = VEP.ndir, nc = VEP.ncoord;
    // np counts coordinate pairs without regard to order, the diagonal included: 9 coordinates
    // give 9 * 10 / 2 = 45 pairs.
    const int64_t nn = int64_t(nao) * nao, np = int64_t(nc) * (nc + 1) / 2;
    // With null pointers and zero flags a getter delivers nothing and its return value tells
    // whether the data exist. A missing quantity is made here, before the real reads below, which
    // stop the run on failure.
    if (getgudef(w, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0) makealpha(w);
    if (gethfab(nullptr, 0) == 0) makehfab();
    if (getguxdefa(w, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, ndir, nc) == 0)
        makedalphadx(w);
    std::vector<double> df(static_cast<size_t>(nn * ndir));
    if (getgudef(w, nullptr, 0, nullptr, 0, df.data(), 1, nullptr, 0, nmo, nao, ndir) == 0) abrtx("MAKEFFFAB:1");
    // g and h hold one nao x nao matrix per direction and pair, direction running fastest.
    // compd2alphadx2ni relies on this layout when it addresses block f + ab * c.
    std::vector<double> g(static_cast<size_t>(nn * np * ndir)), h(g.size());
    getdjkab(df.data(), g.data(), ndir);
    if (gethfab(h.data(), 1) == 0) abrtx("MAKEFFFAB:2");
    for (size_t k = 0; k < g.size(); ++k) g[k] += h[k];
    h.clear();
    std::vector<double> dfa(static_cast<size_t>(nn * ndir * nc));
    if (getguxdefa(w, nullptr, 0, nullptr, 0, nullptr, 0, dfa.data(), 1, nullptr, 0, nmo, nao, ndir, nc) == 0)
        abrtx("MAKEFFFAB:3");
    // One coordinate belongs to the density and the other arises in getdjka, so t needs the full
    // nc x nc square for each direction, not the np pairs of g. adddfajkb brings t into the pair
    // layout.
    std::vector<double> t(static_cast<size_t>(nn * ndir * nc * nc));
    getdjka(dfa.data(), t.data(), ndir * nc);
    adddfajkb(g.data(), t.data(), nao, nc, ndir);
    // The result is filed under w, the key that getfffab must be given later.
    setfffab(w, g.data(), nao, ndir, int(np));
}

// ------------------------------------------------------------------ the terms

void compd2alphadx2ni(double* cres, double w, int k, int n, int nb, int t, int c, int nx, int np) {
    // The caller passes nocc as k, nmo as n, nao as nb, the first field direction (counted from 1)
    // as t, the number of directions as c, the coordinates as nx and their pairs as np. The terms
    // below subtract into cres, which must come in cleared.
    fwrite(IOFILE.iw, "('Non-Iterative procedure to compute d2AlphadX2(',F13.6,';',F13.6,')')", -w, w);
    const int64_t nn = int64_t(nb) * nb, mm = int64_t(n) * n, cc = int64_t(c) * c;
    // Field directions f and g count from 0 within the chosen range, and t moves them to their
    // place in the 3 x 3 block of pair ab. With t = 1, f = 2, g = 1, ab = 4 the element is 36 + 2
    // + 3 = 41. The first index belongs to -w, the second to w.
    auto C = [&](int f, int g, int64_t ab) -> double& { return cres[9 * ab + (t - 1 + f) + 3 * (t - 1 + g)]; };
    auto sub = [&](int64_t fa) { return fa * mm; };
    {  // 1
        // A term fetches its own arrays inside its own scope and shares nothing with the other
        // terms but cres and the small helpers above, so terms can be reordered without changing
        // the sum beyond rounding.
        Block df(nn * c), hf(nn * c * np);
        if (getgudef(w, nullptr, 0, nullptr, 0, df.p(), 1, nullptr, 0, n, nb, c) == 0)
            abrtx("Maked2AlphadX2NI1: not GetGUDEf");
        if (gethfab(hf.p(), 1) == 0) abrtx("Maked2AlphadX2NI1: not GetHfab");
        // Here the operator carries f and the density g. The second half of the term exchanges the
        // two directions and uses FFfab in place of Hfab.
        for (int64_t ab = 0; ab < np; ++ab)
            for (int f = 0; f < c; ++f)
                for (int g = 0; g < c; ++g)
                    C(f, g, ab) -= dtrace('N', 'S', df.p() + g * nn, nb, hf.p() + (f + ab * c) * nn, nb, nb, nb);
        // hf is reused for FFfab, which has the same size, so the loop over Hfab has to be
        // finished before this read.
        if (getfffab(w, hf.p(), 1) == 0) abrtx("Maked2AlphadX2NI1: not GetFFfab");
        for (int64_t ab = 0; ab < np; ++ab)
            for (int f = 0; f < c; ++f)
                for (int g = 0; g < c; ++g)
                    C(f, g, ab) -= dtrace('N', 'S', df.p() + f * nn, nb, hf.p() + (g + ab * c) * nn, nb, nb, nb);
    }
    {  // 2
        // Mixed first-order densities against mixed one-electron operators. Coordinate pairs are
        // unordered, so both ways of sharing a and b between density and operator are needed.
        Block dfa(nn * c * nx), hfa(nn * c * nx);
        if (getguxdefa(w, nullptr, 0, nullptr, 0, nullptr, 0, dfa.p(), 1, nullptr, 0, n, nb, c, nx) == 0)
            abrtx("Maked2AlphadX2NI2: not GetGUXDEfa");
        if (gethfa(hfa.p(), 1) == 0) abrtx("Maked2AlphadX2NI2: not GetHfa");
        for (int a = 0; a < nx; ++a)
            for (int b = 0; b <= a; ++b)
                for (int g = 0; g < c; ++g)
                    for (int f = 0; f < c; ++f) {
                        double x = dtrace('N', 'S', dfa.p() + (g + int64_t(b) * c) * nn, nb,
                                          hfa.p() + (f + int64_t(a) * c) * nn, nb, nb, nb);
                        // For a = b the exchanged trace equals the one just taken, so it is
                        // doubled. For a = 2, b = 1 the sum is D(g,1) with H(f,2) plus D(g,2) with
                        // H(f,1).
                        if (a == b)
                            x *= 2;
                        else
                            x += dtrace('N', 'S', dfa.p() + (g + int64_t(a) * c) * nn, nb,
                                        hfa.p() + (f + int64_t(b) * c) * nn, nb, nb, nb);
                        C(f, g, pair_index(a, b)) -= x;
                    }
    }
    {  // 3
        // The second-order density is read for (-w, w) with f fastest, so f goes with -w and g
        // with w, matching the index order of C.
        Block dfg(nn * cc), ff(nn * np);
        if (getguxdefg(-w, w, nullptr, 0, nullptr, 0, nullptr, 0, dfg.p(), 1, nullptr, 0, n, nb, c) == 0)
            abrtx("Maked2AlphadX2NI3: not GetGUXDEfg");
        if (getffab(ff.p(), 1) == 0) abrtx("Maked2AlphadX2NI3: not GetFFab");
        for (int64_t ab = 0; ab < np; ++ab)
            for (int g = 0; g < c; ++g)
                for (int f = 0; f < c; ++f)
                    C(f, g, ab) -= dtrace('N', 'S', dfg.p() + (f + int64_t(g) * c) * nn, nb, ff.p() + ab * nn, nb, nb, nb);
    }
    {  // 4
        Block ua(mm * nx), xab(mm * np), gfg(mm * cc), efg(mm * cc), w1(mm);
        if (getguidea(nullptr, 0, ua.p(), 1, nullptr, 0, nullptr, 0, nullptr, 0, n, nb, nx) == 0)
            abrtx("Maked2AlphadX2NI4: not GetGUIDEa");
        if (getxab(xab.p(), 1) == 0) abrtx("Maked2AlphadX2NI4: not GetXab");
        if (getguxdefg(-w, w, gfg.p(), 1, nullptr, 0, nullptr, 0, nullptr, 0, efg.p(), 1, n, nb, c) == 0)
            abrtx("Maked2AlphadX2NI4: not GetGUXDEfg");
        for (int a = 0; a < nx; ++a)
            for (int b = 0; b <= a; ++b) {
                const int64_t ab = pair_index(a, b);
                // w1 depends on the pair a, b alone and is built once ahead of the loops over
                // directions. The switch for a == b tells compniuabsum that both factors are the
                // same block.
                compniuabsum(w1.p(), ua.p() + sub(b), ua.p() + sub(a), a == b ? 1 : 0, k, n, 1.0, 1);
                for (int g = 0; g < c; ++g)
                    for (int f = 0; f < c; ++f) {
                        const int64_t fg = f + int64_t(g) * c;
                        // The last argument is the order of the square that is summed: the G part
                        // covers n x n orbitals, the E part the leading k x k occupied block,
                        // although E is stored as n x n.
                        C(f, g, ab) -= 2 * (block_sum(w1.p(), n, gfg.p() + sub(fg), n, n) +
                                            block_sum(xab.p() + sub(ab), n, efg.p() + sub(fg), n, k));
                    }
            }
    }
    {  // 5
        Block ua(mm * nx), uf(mm * c), gfa(mm * c * nx), efa(mm * c * nx), w1(mm), w2(int64_t(k) * k);
        if (getguidea(nullptr, 0, ua.p(), 1, nullptr, 0, nullptr, 0, nullptr, 0, n, nb, nx) == 0)
            abrtx("Maked2AlphadX2NI5: not GetGUIDEa");
        if (getgudef(w, nullptr, 0, uf.p(), 1, nullptr, 0, nullptr, 0, n, nb, c) == 0)
            abrtx("Maked2AlphadX2NI5: not GetGUDEf");
        if (getguxdefa(w, gfa.p(), 1, nullptr, 0, nullptr, 0, nullptr, 0, efa.p(), 1, n, nb, c, nx) == 0)
            abrtx("Maked2AlphadX2NI5: not GetGUXDEfa");
        // The response is read at w alone. Where it has to serve for -w, the call passes type 'm',
        // and that direction, here g, goes into the first index of C.
        for (int g = 0; g < c; ++g)
            for (int a = 0; a < nx; ++a) {
                compniufasum(w1.p(), uf.p() + sub(g), 'm', ua.p() + sub(a), k, n, 1.0, 1);
                compnixfasum(w2.p(), uf.p() + sub(g), 'm', ua.p() + sub(a), k, n, 1.0, 1);
                for (int f = 0; f < c; ++f)
                    for (int b = 0; b < nx; ++b) {
                        const int64_t fb = f + int64_t(b) * c;
                        const double x = block_trace(w1.p(), n, gfa.p() + sub(fb), n, n) + block_trace(w2.p(), k, efa.p() + sub(fb), n, k);
                        // a and b run over the full square, so a pair with a != b is reached
                        // twice, as (2,1) and (1,2), with weight 2 each time. A diagonal pair is
                        // reached once and takes weight 4 to count the same. pair_index must
                        // accept both orders here.
                        C(g, f, pair_index(a, b)) -= (a == b ? 4.0 : 2.0) * x;
                    }
            }
    }
    {  // 6
        Block ua(mm * nx), ufa(mm * c * nx), xfa(mm * c * nx), gf(mm * c), uf(mm * c), ef(mm * c), jab(mm * np),
            w1(mm), w2(int64_t(k) * k);
        if (getguidea(nullptr, 0, ua.p(), 1, nullptr, 0, nullptr, 0, nullptr, 0, n, nb, nx) == 0)
            abrtx("Maked2AlphadX2NI6: not GetGUIDEa");
        if (getgudef(w, gf.p(), 1, uf.p(), 1, nullptr, 0, ef.p(), 1, n, nb, c) == 0)
            abrtx("Maked2AlphadX2NI6: not GetGUDEf");
        if (getguxdefa(w, nullptr, 0, ufa.p(), 1, xfa.p(), 1, nullptr, 0, nullptr, 0, n, nb, c, nx) == 0)
            abrtx("Maked2AlphadX2NI6: not GetGUXDEfa");
        if (getjab(jab.p(), 1) == 0) abrtx("Maked2AlphadX2NI6: not GetJab");
        // Turns X into X' = X - U, the form that the pair-sum helpers are given. It must run once
        // after the read and before the loops; a second pass would leave X - 2U.
        for (int64_t q = 0; q < mm * c * nx; ++q) xfa.p()[q] -= ufa.p()[q];
        for (int g = 0; g < c; ++g)
            for (int a = 0; a < nx; ++a)
                for (int b = 0; b <= a; ++b) {
                    // The block for direction g and coordinate a lies at g + a * c, so with c = 3,
                    // g = 1, a = 2 it is number 7.
                    const int64_t ab = pair_index(a, b), gb = g + int64_t(b) * c, ga = g + int64_t(a) * c;
                    const int s = a == b ? 1 : 0;
                    compniufabsum(w1.p(), ufa.p() + sub(gb), xfa.p() + sub(gb), ua.p() + sub(a), ufa.p() + sub(ga),
                                  xfa.p() + sub(ga), ua.p() + sub(b), s, k, n, 1.0, 1);
                    compnixfabsum1(w2.p(), ufa.p() + sub(gb), xfa.p() + sub(gb), ua.p() + sub(a), ufa.p() + sub(ga),
                                   xfa.p() + sub(ga), ua.p() + sub(b), s, k, n, 1.0, 1);
                    // Adds the second-order J part to w2. It has to follow compnixfabsum1, which
                    // starts w2 afresh with z = 1.
                    compnixfabsum2(w2.p(), jab.p() + sub(ab), uf.p() + sub(g), 'f', k, n, 1.0, 0);
                    for (int f = 0; f < c; ++f)
                        C(f, g, ab) -= 2 * (block_sum(w1.p(), n, gf.p() + sub(f), n, n) + block_sum(w2.p(), k, ef.p() + sub(f), n, k));
                }
    }
    {  // 7
        Block uf(mm * c), ef(mm * c), jab(mm * np), w2(int64_t(k) * k);
        if (getgudef(w, nullptr, 0, uf.p(), 1, nullptr, 0, ef.p(), 1, n, nb, c) == 0)
            abrtx("Maked2AlphadX2NI7: not GetGUDEf");
        if (getjab(jab.p(), 1) == 0) abrtx("Maked2AlphadX2NI7: not GetJab");
        for (int g = 0; g < c; ++g)
            for (int64_t ab = 0; ab < np; ++ab) {
                // The counterpart of the J part in term 6 with the field roles exchanged: g now
                // stands for -w through 'm', so the result goes to C(g, f).
                compnixfabsum2(w2.p(), jab.p() + sub(ab), uf.p() + sub(g), 'm', k, n, 1.0, 1);
                for (int f = 0; f < c; ++f) C(g, f, ab) -= 2 * block_trace(w2.p(), k, ef.p() + sub(f), n, k);
            }
    }
    {  // 8
        Block ga(mm * nx), ua(mm * nx), ea(mm * nx), ia(mm * nx), uf(mm * c), ufg(mm * cc), xfg(mm * cc),
            ufa(mm * c * nx), xfa(mm * c * nx), w1(mm), w2(int64_t(k) * k);
        if (getguidea(ga.p(), 1, ua.p(), 1, ia.p(), 1, nullptr, 0, ea.p(), 1, n, nb, nx) == 0)
            abrtx("Maked2AlphadX2NI8: not GetGUIDEa");
        if (getgudef(w, nullptr, 0, uf.p(), 1, nullptr, 0, nullptr, 0, n, nb, c) == 0)
            abrtx("Maked2AlphadX2NI8: not GetGUDEf");
        if (getguxdefg(-w, w, nullptr, 0, ufg.p(), 1, xfg.p(), 1, nullptr, 0, nullptr, 0, n, nb, c) == 0)
            abrtx("Maked2AlphadX2NI8: not GetGUXDEfg");
        if (getguxdefa(w, nullptr, 0, ufa.p(), 1, xfa.p(), 1, nullptr, 0, nullptr, 0, n, nb, c, nx) == 0)
            abrtx("Maked2AlphadX2NI8: not GetGUXDEfa");
        // Both sets of X blocks are primed before use, each over its own length: c * c blocks for
        // the field pair, c * nx for the mixed one.
        for (int64_t q = 0; q < mm * cc; ++q) xfg.p()[q] -= ufg.p()[q];
        for (int64_t q = 0; q < mm * c * nx; ++q) xfa.p()[q] -= ufa.p()[q];
        for (int g = 0; g < c; ++g)
            for (int f = 0; f < c; ++f)
                for (int a = 0; a < nx; ++a) {
                    const int64_t gf = g + int64_t(f) * c, fa = f + int64_t(a) * c;
                    // w1 and w2 gather everything that depends on g, f and a. The first call for
                    // each passes z = 1 and the following ones 0, so the starting calls must stay
                    // in front.
                    compniufgasum1(w1.p(), ufg.p() + sub(gf), xfg.p() + sub(gf), ua.p() + sub(a), k, n, 1.0, 1);
                    compniufgasum2(w1.p(), uf.p() + sub(g), 'm', ufa.p() + sub(fa), xfa.p() + sub(fa), k, n, 1.0, 0);
                    compnixfgasum1(w2.p(), ufg.p() + sub(gf), xfg.p() + sub(gf), ua.p() + sub(a), k, n, 1.0, 1);
                    // Both U factors come from the same array uf: the first stands for -w through
                    // 'm', the second for w through 'f'. The block of coordinate a goes between
                    // these two field responses as the nuclear factor.
                    compnixfgasum2(w2.p(), uf.p() + sub(g), 'm', uf.p() + sub(f), 'f', 0, ia.p() + sub(a), k, n, 1.0, 0);
                    compnixfgasum3(w2.p(), uf.p() + sub(g), 'm', ufa.p() + sub(fa), xfa.p() + sub(fa), k, n, 1.0, 0);
                    for (int b = 0; b < nx; ++b) {
                        const double x = block_trace(w1.p(), n, ga.p() + sub(b), n, n) + block_trace(w2.p(), k, ea.p() + sub(b), n, k);
                        C(g, f, pair_index(a, b)) -= (a == b ? 4.0 : 2.0) * x;
                    }
                }
    }
    {  // 9a
        // v is given at least one word even when there are no occupied orbitals.
        Block e(n), jab(mm * np), ufg(mm * cc), xfg(mm * cc), v(std::max(k, 1));
        getenergy(e.p(), n);
        if (getguxdefg(-w, w, nullptr, 0, ufg.p(), 1, xfg.p(), 1, nullptr, 0, nullptr, 0, n, nb, c) == 0)
            abrtx("Maked2AlphadX2NI9a: not GetGUXDEfg");
        if (getjab(jab.p(), 1) == 0) abrtx("Maked2AlphadX2NI9a: not GetJab");
        for (int64_t q = 0; q < mm * cc; ++q) xfg.p()[q] -= ufg.p()[q];
        for (int g = 0; g < c; ++g)
            for (int f = 0; f < c; ++f)
                for (int64_t ab = 0; ab < np; ++ab) {
                    const int64_t gf = g + int64_t(f) * c;
                    const double* j = jab.p() + sub(ab);
                    vtrace(v.p(), 'N', 'N', xfg.p() + sub(gf), n, j, n, k, n);  // sum_p X'(i,p) J(p,i)
                    double s1 = 0;
                    // s1 collects its sum with a minus sign, and s2 is subtracted below, so both
                    // sums raise C. If the weighted sums are 0.3 and 0.2, then s1 - s2 = -0.5 and
                    // C grows by 1.0.
                    for (int i = 0; i < k; ++i) s1 -= v.p()[i] * e.p()[i];
                    vtrace(v.p(), 'T', 'N', j, n, ufg.p() + sub(gf), n, k, n);  // sum_p J(p,i) U(p,i)
                    double s2 = 0;
                    for (int i = 0; i < k; ++i) s2 += v.p()[i] * e.p()[i];
                    C(g, f, ab) -= 2 * (s1 - s2);
                }
    }
    {  // 9b
        // wm serves two shapes of equal size: first n x k with leading dimension n, later k x n
        // with leading dimension k.
        Block e(n), ia(mm * nx), iab(mm * np), uf(mm * c), ufa(mm * c * nx), xfa(mm * c * nx), wm(int64_t(n) * k),
            v(std::max(k, 1));
        getenergy(e.p(), n);
        if (getguidea(nullptr, 0, nullptr, 0, ia.p(), 1, nullptr, 0, nullptr, 0, n, nb, nx) == 0)
            abrtx("Maked2AlphadX2NI9b: not GetGUIDEa");
        if (getgudef(w, nullptr, 0, uf.p(), 1, nullptr, 0, nullptr, 0, n, nb, c) == 0)
            abrtx("Maked2AlphadX2NI9b: not GetGUDEf");
        if (getguxdefa(w, nullptr, 0, ufa.p(), 1, xfa.p(), 1, nullptr, 0, nullptr, 0, n, nb, c, nx) == 0)
            abrtx("Maked2AlphadX2NI9b: not GetGUXDEfa");
        if (getiab(iab.p(), 1) == 0) abrtx("Maked2AlphadX2NI9b: not GetIab");
        for (int64_t q = 0; q < mm * c * nx; ++q) xfa.p()[q] -= ufa.p()[q];
        for (int g = 0; g < c; ++g)
            for (int a = 0; a < nx; ++a)
                for (int b = 0; b <= a; ++b) {
                    const int64_t ab = pair_index(a, b), ga = g + int64_t(a) * c, gb = g + int64_t(b) * c;
                    // W = I^ab U^g + I^b U^ga + I^a U^gb over the occupied columns (n x k)
                    gemm('N', 'N', n, k, n, 1.0, iab.p() + sub(ab), n, uf.p() + sub(g), n, 0.0, wm.p(), n);
                    // These two products add to wm because their beta is 1. When a = b they are
                    // equal and both are still added, which supplies the factor of two without a
                    // special case.
                    gemm('N', 'N', n, k, n, 1.0, ia.p() + sub(b), n, ufa.p() + sub(ga), n, 1.0, wm.p(), n);
                    gemm('N', 'N', n, k, n, 1.0, ia.p() + sub(a), n, ufa.p() + sub(gb), n, 1.0, wm.p(), n);
                    for (int f = 0; f < c; ++f) {
                        vtrace(v.p(), 'T', 'N', uf.p() + sub(f), n, wm.p(), n, k, n);
                        double sv = 0, se = 0;
                        for (int j = 0; j < k; ++j) sv += v.p()[j], se += v.p()[j] * e.p()[j];
                        // Written out, the bracket is the sum of v(j) (w - e(j)). With w = 0.1, e
                        // = -0.5 and v = 1 it is 0.6, and C falls by 1.2.
                        C(f, g, ab) -= 2 * (w * sv - se);
                    }
                    // W' = -U^g I^ab + X'^ga I^b + X'^gb I^a over the occupied rows (k x n)
                    gemm('N', 'N', k, n, n, -1.0, uf.p() + sub(g), n, iab.p() + sub(ab), n, 0.0, wm.p(), k);
                    // X' enters with a plus sign, whereas the bare U^g above carries a minus. The
                    // leading k rows of the n x n blocks are used, hence leading dimension n for
                    // the factors and k for wm.
                    gemm('N', 'N', k, n, n, 1.0, xfa.p() + sub(ga), n, ia.p() + sub(b), n, 1.0, wm.p(), k);
                    gemm('N', 'N', k, n, n, 1.0, xfa.p() + sub(gb), n, ia.p() + sub(a), n, 1.0, wm.p(), k);
                    for (int f = 0; f < c; ++f) {
                        // v(i) = sum_p W'(i,p) U^f(i,p): the rows of both
                        for (int i = 0; i < k; ++i) {
                            double x = 0;
                            // The two matrices have different row strides, k for wm and n for uf,
                            // so an index with the wrong stride would mix orbitals.
                            for (int p = 0; p < n; ++p) x += wm.p()[size_t(p) * k + i] * uf.p()[sub(f) + size_t(p) * n + i];
                            v.p()[i] = x;
                        }
                        double sv = 0, se = 0;
                        for (int i = 0; i < k; ++i) sv += v.p()[i], se += v.p()[i] * e.p()[i];
                        // Here the energies add to w: the bracket is the sum of v(i) (w + e(i)).
                        // With w = 0.1, e = -0.5 and v = 1 it is -0.4, so C rises by 0.8.
                        C(f, g, ab) -= 2 * (w * sv + se);
                    }
                }
    }
}

// ------------------------------------------------------------------ post-processing

void printd2alphadx2(int unit, const double* d2a, const double* freqs, int nparam, std::string_view title) {
    if (PAR.maswrk == 0) return;
    fwrite(unit, "(/,2X,A,'(',F10.6,';',F10.6,')')", title, freqs[0], freqs[1]);
    // pair advances with q <= p and must follow the order in which pair_index numbers the pairs,
    // since it selects the block of 9 values to print.
    int pair = 0;
    for (int p = 0; p < nparam; ++p)
        for (int q = 0; q <= p; ++q, ++pair) {
            // Coordinates come in threes per centre. For q = 4 the label uses letter 4 % 3 + 1 = 2
            // and centre 4 / 3 + 1 = 2.
            fwrite(unit, "(2X,'param.',I4,':',2('d',A1,'(',I3,')'))", pair + 1, letter(q % 3 + 1), q / 3 + 1,
                   letter(p % 3 + 1), p / 3 + 1);
            printalpha(unit, d2a + 9 * pair);
        }
}

// Same walk over pairs as printd2alphadx2, but labelled by two modes. wmode is multiplied by the
// hartree-to-wavenumber factor for the label only; the derivatives are printed as they come.
void printd2alphadq2(int unit, const double* wmode, const double* d2a, const double* freqs, int nmode,
                     std::string_view title) {
    if (PAR.maswrk == 0) return;
    fwrite(unit, "(/,2X,A,'(',F10.6,';',F10.6,')')", title, freqs[0], freqs[1]);
    int pair = 0;
    for (int i = 0; i < nmode; ++i)
        for (int j = 0; j <= i; ++j, ++pair) {
            const std::string text = fformat("(2X,2('dQ(',I4,')(w=',F6.1,' cm^-1)'))",
                                             {j + 1, wmode[j] * kHartreeToWavenumber, i + 1, wmode[i] * kHartreeToWavenumber});
            printalphax(unit, d2a + 9 * pair, freqs, text);
        }
}

// Prints the derivatives and stores them per mode pair. There are two paths: either the
// coordinates already count as modes, or a Cartesian result is projected.
void postd2alphadx2(const double* freqs, const double* d2a) {
    const int nc = VEP.ncoord, nx = VEP.ncart, iw = IOFILE.iw, nq = VEP.nmodes;
    const int npq = nq * (nq + 1) / 2;
    const char* title = "Polarizability second order derivatives [in au]";
    // On this path d2a is taken as mode derivatives as it stands, nc being the number of modes;
    // the frequencies are needed for the labels, the mode vectors are not.
    if (igetvep(4) != 0) {
        std::vector<double> f(static_cast<size_t>(std::max(nc, 1)));
        if (getfnm(f.data(), 1, nullptr, 0) == 0) abrtx("Postd2AlphadX2: not GetFNM:1");
        printd2alphadq2(iw, f.data(), d2a, freqs, nc, title);
        setd2alphadq2(freqs[1], d2a, nc * (nc + 1) / 2);
        return;
    }
    // The Cartesian table is printed before the modes are asked for, so it is already out if the
    // next check stops the run.
    printd2alphadx2(iw, d2a, freqs, nc, title);
    std::vector<double> f(static_cast<size_t>(std::max(nq, 1))), l(static_cast<size_t>(std::max(nx * nq, 1)));
    // The test on nq comes first and spares the read when there are no modes. The buffers above
    // have at least one element, so their pointers are valid in that case too.
    if (nq <= 0 || getfnm(f.data(), 1, l.data(), 1) == 0) abrtx("Postd2AlphadX2: not GetFNM:2");
    std::vector<double> dq(static_cast<size_t>(9) * std::max(npq, 1), 0.0);
    // Carries the pair blocks of 9 components from nx coordinates to nq modes; dq is zeroed above
    // and has npq blocks.
    project2qq(l.data(), d2a, dq.data(), nx, nq, 9, 1);
    printd2alphadq2(iw, f.data(), dq.data(), freqs, nq, title);
    setd2alphadq2(freqs[1], dq.data(), npq);
}

// Driver: it makes sure that the needed quantities are stored, sums the terms and passes the
// result on. The nuclear responses cannot be made here, so their absence stops the run; the others
// are made on demand.
void maked2alphadx2ni(double w) {
    const int nao = VEP.nao, nmo = VEP.nmo, nc = VEP.ncoord, ndir = VEP.ndir;
    const int np = nc * (nc + 1) / 2;
    if (getguidea(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, nc) == 0)
        abrtx("Maked2AlphadX2NI: not GetGUIDEa");
    if (gethf(nullptr, 0) == 0) makehf();
    if (gethfa(nullptr, 0) == 0) makehfa();
    if (gethfab(nullptr, 0) == 0) makehfab();
    if (getffab(nullptr, 0) == 0) makeffab();
    if (getxab(nullptr, 0) == 0) makexab();
    if (getgudef(w, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0) makealpha(w);
    if (getguxdefg(-w, w, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0)
        makebeta(-w, w);
    if (getfffa(w, nullptr, 0) == 0) makefffa(w);
    if (getguxdefa(w, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, ndir, nc) == 0)
        makedalphadx(w);
    // Comes after makealpha and makedalphadx, whose results makefffab reads; it would otherwise
    // have to make them itself.
    if (getfffab(w, nullptr, 0) == 0) makefffab(w);
    // The zeros matter twice: the terms subtract into the array, and elements for directions
    // outside the chosen range are not touched.
    std::vector<double> d2a(static_cast<size_t>(9) * np, 0.0);
    compd2alphadx2ni(d2a.data(), w, VEP.nocc, nmo, nao, VEP.dir1, ndir, nc, np);
    const double freqs[2] = {-w, w};
    postd2alphadx2(freqs, d2a.data());
    timit(1);
}

}  // namespace korvid
