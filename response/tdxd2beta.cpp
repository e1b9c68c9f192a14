// Second nuclear derivatives of the first hyperpolarisability beta(-ws; w1, w2) without
// iteration, from the field responses of first, second and third order, the nuclear and mixed
// first-order responses and the second-order operators.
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

namespace {

// Changes X into X' = X - U in place over len words. Call it once for a fresh read of x; repeating
// it would take U away again.
void prime(double* x, const double* u, int64_t len) {
    for (int64_t q = 0; q < len; ++q) x[q] -= u[q];
}

// For each permutation position: fetch(g) with its frequencies, then entry(e) for its entries.
template <class Fetch, class Entry>
void permutations(const double* freqs, int t, int c, Fetch fetch, Entry entry) {
    // Walks the three positions of the table, one frequency triple for each. In an entry e, e[0]
    // to e[2] are directions counted from 1 and e[3] is the element of the 27-word block, also
    // counted from 1.
    BetaNiPerms tab;
    makebetaniperms(freqs, t, c, tab);
    int from = 0;
    for (int p = 0; p < 3; ++p) {
        // The read is done once per position and its arrays serve all entries of that position. It
        // also runs for a position without entries.
        fetch(tab.freq[p]);
        // count holds running ends, not lengths. With ends 4, 6, 6 the positions take entries 0 to
        // 3, 4 to 5 and none.
        for (int k = from; k < tab.count[p]; ++k) entry(tab.entry[size_t(k)], tab.freq[p]);
        from = tab.count[p];
    }
}

}  // namespace

// ------------------------------------------------------------------ pair sums

void compniufghasum1(double* c, const double* p, const double* q, const double* r, int k, int n, double f, int z) {
    // The nuclear block p has type 'a' in both products: left of r, then right of q. Step 6a
    // passes U as q and X' as r. z affects the first product alone.
    compniusum(c, p, 'a', r, 'o', n, k, f, z);
    compniusum(c, q, 'o', p, 'a', n, k, f, 0);
}
// The factors are two responses, p and q being U and X' of one, r and s those of the other. Each
// product joins the U of one with the X' of the other: p s, then r q.
void compniufghasum2(double* c, const double* p, const double* q, const double* r, const double* s, int k, int n,
                     double f, int z) {
    compniusum(c, p, 'o', s, 'o', n, k, f, z);
    compniusum(c, r, 'o', q, 'o', n, k, f, 0);
}
// The k x k partner of compniufghasum1 with U and X' exchanged: q now follows p and r comes before
// it.
void compnixfghasum1(double* c, const double* p, const double* q, const double* r, int k, int n, double f, int z) {
    compnixsum(c, p, 'a', q, 'o', n, k, f, z);
    compnixsum(c, r, 'o', p, 'a', n, k, f, 0);
}
// The k x k partner of compniufghasum2, with two more products that have the nuclear block p1 in
// the middle. In step 6b the four are X'(1a) U(23), U(1) I U(23), X'(23) U(1a) and X'(23) I U(1).
// The first-order block p2 has type 'f', the others 'o'.
void compnixfghasum2(double* c, const double* p1, const double* p2, const double* p3, const double* p4,
                     const double* p5, const double* p6, int k, int n, double f, int z) {
    compnixsum(c, p4, 'o', p5, 'o', n, k, f, z);
    compnixsum2(c, p2, 'f', p1, p5, 'o', n, k, f, 0);
    compnixsum(c, p6, 'o', p3, 'o', n, k, f, 0);
    compnixsum2(c, p6, 'o', p1, p2, 'f', n, k, f, 0);
}
void compniufgabsum(double* c, const double* p, const double* q, const double* r, const double* s, int sw, int k, int n,
                    double f, int z) {
    // As in compniufabsum, a nonzero sw doubles the first product in place of forming the second.
    // Step 7a passes 0 and gets both.
    const double fs = sw != 0 ? 2.0 * f : f;
    compniusum(c, p, 'o', s, 'o', n, k, fs, z);
    if (sw == 0) compniusum(c, r, 'o', q, 'o', n, k, fs, 0);
}
// p lists two groups of four: I, U, mixed U and mixed X', with p[0..3] for one field and
// coordinate and p[4..7] for the other. The last three products are the first three with the two
// groups exchanged, which is why a nonzero sw can double the first three and stop.
void compnixfgabsum1(double* c, const double* const* p, int sw, int k, int n, double f, int z) {
    const double fs = sw != 0 ? 2.0 * f : f;
    compnixsum(c, p[3], 'o', p[6], 'o', n, k, fs, z);
    compnixsum2(c, p[1], 'f', p[0], p[6], 'o', n, k, fs, 0);
    compnixsum2(c, p[3], 'o', p[4], p[5], 'f', n, k, fs, 0);
    if (sw != 0) return;
    compnixsum(c, p[7], 'o', p[2], 'o', n, k, fs, 0);
    compnixsum2(c, p[5], 'f', p[4], p[2], 'o', n, k, fs, 0);
    compnixsum2(c, p[7], 'o', p[0], p[1], 'f', n, k, fs, 0);
}
// J stands right of r and then left of q. Step 7b passes U as q and X' as r, so the argument order
// differs from the order of the products.
void compnixfgabsum2(double* c, const double* p, const double* q, const double* r, int k, int n, double f, int z) {
    compnixsum(c, r, 'o', p, 'J', n, k, f, z);
    compnixsum(c, p, 'J', q, 'o', n, k, f, 0);
}

// ------------------------------------------------------------------ the terms

void compd2betadx2ni(double* cres, const double* freqs, int k, int nv, int n, int nb, int t, int tlast, int c, int nx,
                     int np) {
    // The sum of the second-derivative terms for beta, built like the one for alpha but with three
    // fields. Steps that hold one response for all three fields loop over f, g, h directly; steps
    // that single out one field go through permutations.
    fwrite(IOFILE.iw, "('Non-Iterative procedure to compute d2BetadX2(',F13.6,';',F13.6,',',F13.6,')')", freqs[0],
           freqs[1], freqs[2]);
    // nv and tlast appear in this printout and take no part in the sums; the range of directions
    // is set by t and c.
    lwrite(IOFILE.iw, k, nv, n, nb, t, tlast, c, nx, np);
    const int64_t nn = int64_t(nb) * nb, mm = int64_t(n) * n, cc = int64_t(c) * c, c3 = cc * c, cn = int64_t(c) * nx;
    auto C3 = [&](int f, int g, int h, int64_t ab) -> double& {
        // The element within the 27-word block is f + 3 g + 9 h after the shift by t - 1. With t =
        // 1, f = 1, g = 2, h = 0, ab = 1 this gives 27 + 1 + 6 = 34.
        return cres[27 * ab + (t - 1 + f) + 3 * (t - 1 + g) + 9 * (t - 1 + h)];
    };
    // The same storage addressed by the table's own element number, which counts from 1: m = 8
    // with ab = 1 is again word 34.
    auto Cm = [&](int m, int64_t ab) -> double& { return cres[27 * ab + (m - 1)]; };
    auto M = [&](int64_t i) { return i * mm; };
    // A null pointer sets the matching flag to 0, so a step reads just the pieces it has room for.
    // stop is the text handed to abrtx when the response is not found.
    auto first_order = [&](double x, double* g, double* u, double* e, const char* stop) {
        if (getgudef(x, g, g ? 1 : 0, u, u ? 1 : 0, nullptr, 0, e, e ? 1 : 0, n, nb, c) == 0) abrtx(stop);
    };
    auto mixed = [&](double x, double* g, double* u, double* xx, double* e, const char* stop) {
        if (getguxdefa(x, g, g ? 1 : 0, u, u ? 1 : 0, xx, xx ? 1 : 0, nullptr, 0, e, e ? 1 : 0, n, nb, c, nx) == 0)
            abrtx(stop);
        // X is primed here, but only when U was read as well, since U is what has to be taken off.
        // Steps using this helper must not prime again.
        if (u && xx) prime(xx, u, mm * cn);
    };
    auto second = [&](double x, double y, double* g, double* u, double* xx, double* d, double* e, const char* stop) {
        if (getguxdefg(x, y, g, g ? 1 : 0, u, u ? 1 : 0, xx, xx ? 1 : 0, d, d ? 1 : 0, e, e ? 1 : 0, n, nb, c) == 0)
            abrtx(stop);
        if (u && xx) prime(xx, u, mm * cc);
    };
    // Third-order blocks exist for the one triple in freqs, so no frequencies are passed.
    // Direction f runs fastest, then g, then h.
    auto third = [&](double* g, double* u, double* xx, double* d, double* e, const char* stop) {
        if (getguxdefgh(freqs[0], freqs[1], freqs[2], g, g ? 1 : 0, u, u ? 1 : 0, xx, xx ? 1 : 0, d, d ? 1 : 0, e,
                        e ? 1 : 0, n, nb, c) == 0)
            abrtx(stop);
        if (u && xx) prime(xx, u, mm * c3);
    };
    auto step = [](const char* s) { lwrite(IOFILE.iw, s); };
    // Weights for loops over the full square of a and b: 2 where (a,b) and (b,a) are both visited,
    // 4 for the diagonal, which is visited once.
    const double w4[2] = {2.0, 4.0};
    step("Step 1");
    {
        Block ff(nn * np), d3(nn * c3);
        if (getffab(ff.p(), 1) == 0) abrtx("Maked2BetaDx2NI1: not GetFFab");
        // All three fields sit in the density, so one read serves the whole step and no
        // permutation is needed.
        third(nullptr, nullptr, nullptr, d3.p(), nullptr, "Maked2BetaDx2NI1: not GetGUXDEfgh");
        for (int64_t ab = 0; ab < np; ++ab)
            for (int h = 0; h < c; ++h)
                for (int g = 0; g < c; ++g)
                    for (int f = 0; f < c; ++f)
                        C3(f, g, h, ab) -= dtrace('N', 'S', d3.p() + (f + c * (g + int64_t(c) * h)) * nn, nb,
                                                  ff.p() + ab * nn, nb, nb, nb);
    }
    step("Step 2");
    {
        Block ff(nn * c * np), d2(nn * cc);
        permutations(
            freqs, t, c,
            [&](const double* g) {
                // The frequency in front goes with the nuclear-pair operator, the other two with
                // the second-order density. Both blocks are overwritten at the next position.
                if (getfffab(g[0], ff.p(), 1) == 0) abrtx("Maked2BetaDx2NI2: not GetFFfab");
                second(g[1], g[2], nullptr, nullptr, nullptr, d2.p(), nullptr, "Maked2BetaDx2NI2: not GetGUXDEfg");
            },
            [&](const std::array<int, 4>& e, const double*) {
                // Table directions count from 1, hence the subtractions. For c = 3 the entry
                // directions 2, 3, 1 pick operator block 1 + ab * 3 and density block 2 + 3 * 0 =
                // 2.
                for (int64_t ab = 0; ab < np; ++ab)
                    Cm(e[3], ab) -= dtrace('N', 'N', ff.p() + ((e[0] - 1) + ab * c) * nn, nb,
                                           d2.p() + ((e[1] - 1) + int64_t(c) * (e[2] - 1)) * nn, nb, nb, nb);
            });
    }
    step("Step 3");
    {
        Block ua(mm * nx), xab(mm * np), g3(mm * c3), e3(mm * c3), w1(mm);
        if (getguidea(nullptr, 0, ua.p(), 1, nullptr, 0, nullptr, 0, nullptr, 0, n, nb, nx) == 0)
            abrtx("Maked2BetaDx2NI3: not GetGUIDEa");
        if (getxab(xab.p(), 1) == 0) abrtx("Maked2BetaDx2NI3: not GetXab");
        third(g3.p(), nullptr, nullptr, nullptr, e3.p(), "Maked2BetaDx2NI3: not GetGUXDEfgh");
        for (int a = 0; a < nx; ++a)
            for (int b = 0; b <= a; ++b) {
                const int64_t ab = pair_index(a, b);
                // The pair sum depends on a and b alone, so it is formed before the three field
                // loops. For a = b the switch is 1, as in term 4 of the alpha routine.
                compniuabsum(w1.p(), ua.p() + M(b), ua.p() + M(a), a == b ? 1 : 0, k, n, 1.0, 1);
                for (int h = 0; h < c; ++h)
                    for (int g = 0; g < c; ++g)
                        for (int f = 0; f < c; ++f) {
                            const int64_t fgh = f + c * (g + int64_t(c) * h);
                            // Follows the alpha routine's term 4 with third-order G and E: n x n
                            // orbitals for the G part, the leading k x k block for the E part.
                            C3(f, g, h, ab) -= 2 * (block_sum(w1.p(), n, g3.p() + M(fgh), n, n) +
                                                    block_sum(xab.p() + M(ab), n, e3.p() + M(fgh), n, k));
                        }
            }
    }
    step("Step 4");
    {
        Block ua(mm * nx), ia(mm * nx), u2(mm * c), u3(mm * c), u23(mm * cc), x23(mm * cc), u2a(mm * cn), x2a(mm * cn),
            u3a(mm * cn), x3a(mm * cn), g1a(mm * cn), e1a(mm * cn), w1(mm), w2(int64_t(k) * k);
        if (getguidea(nullptr, 0, ua.p(), 1, ia.p(), 1, nullptr, 0, nullptr, 0, n, nb, nx) == 0)
            abrtx("Maked2BetaDx2NI4: not GetGUIDEa");
        permutations(
            freqs, t, c,
            [&](const double* g) {
                // The field in front gives G and E of its mixed response; the other two give U and
                // X', singly, mixed with a coordinate, and as a pair. mixed and second leave X
                // already primed.
                mixed(g[0], g1a.p(), nullptr, nullptr, e1a.p(), "Maked2BetaDx2NI4: not GetGUXDEfa");
                first_order(g[1], nullptr, u2.p(), nullptr, "Maked2BetaDx2NI4: not GetGUDEf:1");
                mixed(g[1], nullptr, u2a.p(), x2a.p(), nullptr, "Maked2BetaDx2NI4: not GetGUXDEfa:1");
                first_order(g[2], nullptr, u3.p(), nullptr, "Maked2BetaDx2NI4: not GetGUDEf:2");
                mixed(g[2], nullptr, u3a.p(), x3a.p(), nullptr, "Maked2BetaDx2NI4: not GetGUXDEfa:2");
                second(g[1], g[2], nullptr, u23.p(), x23.p(), nullptr, nullptr, "Maked2BetaDx2NI4: not GetGUXDEfg");
            },
            [&](const std::array<int, 4>& e, const double*) {
                // The name c3i keeps this direction apart from c3, which is c cubed. p23 is the
                // block of the last two fields, the second field running fastest.
                const int c1 = e[0] - 1, c2 = e[1] - 1, c3i = e[2] - 1;
                const int64_t p23 = c2 + int64_t(c) * c3i;
                for (int a = 0; a < nx; ++a) {
                    const int64_t c2a = c2 + int64_t(a) * c, c3a = c3i + int64_t(a) * c;
                    compniufgasum1(w1.p(), u23.p() + M(p23), x23.p() + M(p23), ua.p() + M(a), k, n, 1.0, 1);
                    // The coordinate may sit with either of the last two fields, so this call and
                    // the next differ by exchanging fields 2 and 3. Leaving one out would break
                    // the symmetry between them.
                    compniufgasum2(w1.p(), u2.p() + M(c2), 'f', u3a.p() + M(c3a), x3a.p() + M(c3a), k, n, 1.0, 0);
                    compniufgasum2(w1.p(), u3.p() + M(c3i), 'f', u2a.p() + M(c2a), x2a.p() + M(c2a), k, n, 1.0, 0);
                    compnixfgasum1(w2.p(), u23.p() + M(p23), x23.p() + M(p23), ua.p() + M(a), k, n, 1.0, 1);
                    compnixfgasum2(w2.p(), u2.p() + M(c2), 'f', u3.p() + M(c3i), 'f', 0, ia.p() + M(a), k, n, 1.0, 0);
                    compnixfgasum3(w2.p(), u2.p() + M(c2), 'f', u3a.p() + M(c3a), x3a.p() + M(c3a), k, n, 1.0, 0);
                    compnixfgasum3(w2.p(), u3.p() + M(c3i), 'f', u2a.p() + M(c2a), x2a.p() + M(c2a), k, n, 1.0, 0);
                    for (int b = 0; b < nx; ++b) {
                        const int64_t c1b = c1 + int64_t(b) * c;
                        const double x = block_trace(w1.p(), n, g1a.p() + M(c1b), n, n) + block_trace(w2.p(), k, e1a.p() + M(c1b), n, k);
                        // Coordinate a is in w1 and w2, b in the mixed G and E of the first field.
                        // These roles are not alike, so the full square is needed, with the
                        // weights of w4.
                        Cm(e[3], pair_index(a, b)) -= w4[a == b ? 1 : 0] * x;
                    }
                }
            });
    }
    step("Step 5");
    {
        Block ua(mm * nx), jab(mm * np), u1(mm * c), u1a(mm * cn), x1a(mm * cn), g23(mm * cc), e23(mm * cc), w1(mm),
            w2(int64_t(k) * k);
        if (getguidea(nullptr, 0, ua.p(), 1, nullptr, 0, nullptr, 0, nullptr, 0, n, nb, nx) == 0)
            abrtx("Maked2BetaDx2NI5: not GetGUIDEa");
        if (getjab(jab.p(), 1) == 0) abrtx("Maked2BetaDx2NI5: not GetJab");
        permutations(
            freqs, t, c,
            [&](const double* g) {
                // Step 5 turns step 4 around: the first field now supplies U and X', and the pair
                // of remaining fields supplies G and E.
                first_order(g[0], nullptr, u1.p(), nullptr, "Maked2BetaDx2NI5: not GetGUDEf");
                mixed(g[0], nullptr, u1a.p(), x1a.p(), nullptr, "Maked2BetaDx2NI5: not GetGUXDEfa");
                second(g[1], g[2], g23.p(), nullptr, nullptr, nullptr, e23.p(), "Maked2BetaDx2NI5: not GetGUXDEfg");
            },
            [&](const std::array<int, 4>& e, const double*) {
                const int c1 = e[0] - 1;
                const int64_t p23 = (e[1] - 1) + int64_t(c) * (e[2] - 1);
                for (int a = 0; a < nx; ++a)
                    for (int b = 0; b <= a; ++b) {
                        const int64_t ab = pair_index(a, b), ca = c1 + int64_t(a) * c, cb = c1 + int64_t(b) * c;
                        // Here the triangle b <= a suffices because the helpers add both
                        // assignments of a and b themselves, or double one of them when s is 1.
                        const int s = a == b ? 1 : 0;
                        compniufabsum(w1.p(), u1a.p() + M(cb), x1a.p() + M(cb), ua.p() + M(a), u1a.p() + M(ca),
                                      x1a.p() + M(ca), ua.p() + M(b), s, k, n, 1.0, 1);
                        compnixfabsum1(w2.p(), u1a.p() + M(cb), x1a.p() + M(cb), ua.p() + M(a), u1a.p() + M(ca),
                                       x1a.p() + M(ca), ua.p() + M(b), s, k, n, 1.0, 1);
                        // The J part joins with U of the first field and adds to the w2 that
                        // compnixfabsum1 has just started.
                        compnixfabsum2(w2.p(), jab.p() + M(ab), u1.p() + M(c1), 'f', k, n, 1.0, 0);
                        Cm(e[3], ab) -= 2 * (block_trace(w1.p(), n, g23.p() + M(p23), n, n) + block_trace(w2.p(), k, e23.p() + M(p23), n, k));
                    }
            });
    }
    step("Step 6a");
    {
        Block ua(mm * nx), ga(mm * nx), ea(mm * nx), u3o(mm * c3), x3o(mm * c3), w1(mm), w2(int64_t(k) * k);
        if (getguidea(ga.p(), 1, ua.p(), 1, nullptr, 0, nullptr, 0, ea.p(), 1, n, nb, nx) == 0)
            abrtx("Maked2BetaDx2NI6a: not GetGUIDEa");
        third(nullptr, u3o.p(), x3o.p(), nullptr, nullptr, "Maked2BetaDx2NI6a: not GetGUXDEfgh");
        for (int h = 0; h < c; ++h)
            for (int g = 0; g < c; ++g)
                for (int f = 0; f < c; ++f) {
                    const int64_t fgh = f + c * (g + int64_t(c) * h);
                    for (int a = 0; a < nx; ++a) {
                        // w1 and w2 are formed per coordinate a and then reused for each b, so the
                        // costly products are made nx times per field triple, not nx * nx times.
                        compniufghasum1(w1.p(), ua.p() + M(a), u3o.p() + M(fgh), x3o.p() + M(fgh), k, n, 1.0, 1);
                        compnixfghasum1(w2.p(), ua.p() + M(a), u3o.p() + M(fgh), x3o.p() + M(fgh), k, n, 1.0, 1);
                        for (int b = 0; b < nx; ++b) {
                            const double x = block_sum(w1.p(), n, ga.p() + M(b), n, n) + block_sum(w2.p(), k, ea.p() + M(b), n, k);
                            // One nuclear response is in w1 and w2, the other in G and E. For a =
                            // 1, b = 0 and for a = 0, b = 1 the same element receives weight 2
                            // each; a = b = 0 receives 4 once.
                            C3(f, g, h, pair_index(a, b)) -= w4[a == b ? 1 : 0] * x;
                        }
                    }
                }
    }
    step("Step 6b");
    {
        Block ia(mm * nx), ga(mm * nx), ea(mm * nx), u1(mm * c), u1a(mm * cn), x1a(mm * cn), u23(mm * cc), x23(mm * cc),
            w1(mm), w2(int64_t(k) * k);
        if (getguidea(ga.p(), 1, nullptr, 0, ia.p(), 1, nullptr, 0, ea.p(), 1, n, nb, nx) == 0)
            abrtx("Maked2BetaDx2NI6b: not GetGUIDEa");
        permutations(
            freqs, t, c,
            [&](const double* g) {
                // In this step the coordinate a is with the first field, the remaining two fields
                // share a second-order response, and coordinate b enters through its own G and E.
                first_order(g[0], nullptr, u1.p(), nullptr, "Maked2BetaDx2NI6b: not GetGUDEf");
                mixed(g[0], nullptr, u1a.p(), x1a.p(), nullptr, "Maked2BetaDx2NI6b: not GetGUXDEfa");
                second(g[1], g[2], nullptr, u23.p(), x23.p(), nullptr, nullptr, "Maked2BetaDx2NI6b: not GetGUXDEfg");
            },
            [&](const std::array<int, 4>& e, const double*) {
                const int c1 = e[0] - 1;
                const int64_t p23 = (e[1] - 1) + int64_t(c) * (e[2] - 1);
                for (int a = 0; a < nx; ++a) {
                    const int64_t ca = c1 + int64_t(a) * c;
                    compniufghasum2(w1.p(), u1a.p() + M(ca), x1a.p() + M(ca), u23.p() + M(p23), x23.p() + M(p23), k, n,
                                    1.0, 1);
                    compnixfghasum2(w2.p(), ia.p() + M(a), u1.p() + M(c1), u1a.p() + M(ca), x1a.p() + M(ca),
                                    u23.p() + M(p23), x23.p() + M(p23), k, n, 1.0, 1);
                    for (int b = 0; b < nx; ++b) {
                        const double x = block_sum(w1.p(), n, ga.p() + M(b), n, n) + block_sum(w2.p(), k, ea.p() + M(b), n, k);
                        Cm(e[3], pair_index(a, b)) -= w4[a == b ? 1 : 0] * x;
                    }
                }
            });
    }
    step("Step 7a");
    {
        Block ia(mm * nx), g1(mm * c), e1(mm * c), u2(mm * c), u2a(mm * cn), x2a(mm * cn), u3(mm * c), u3a(mm * cn),
            x3a(mm * cn), w1(mm), w2(int64_t(k) * k);
        if (getguidea(nullptr, 0, nullptr, 0, ia.p(), 1, nullptr, 0, nullptr, 0, n, nb, nx) == 0)
            abrtx("Maked2BetaDx2NI7a: not GetGUIDEa");
        permutations(
            freqs, t, c,
            [&](const double* g) {
                // Field 1 supplies G and E; fields 2 and 3 each supply a single and a mixed
                // response, from which w1 and w2 are made.
                first_order(g[0], g1.p(), nullptr, e1.p(), "Maked2BetaDx2NI7a: not GetGUDEf:1");
                first_order(g[1], nullptr, u2.p(), nullptr, "Maked2BetaDx2NI7a: not GetGUDEf:2");
                mixed(g[1], nullptr, u2a.p(), x2a.p(), nullptr, "Maked2BetaDx2NI7a: not GetGUXDEfa:2");
                first_order(g[2], nullptr, u3.p(), nullptr, "Maked2BetaDx2NI7a: not GetGUDEf:3");
                mixed(g[2], nullptr, u3a.p(), x3a.p(), nullptr, "Maked2BetaDx2NI7a: not GetGUXDEfa:3");
            },
            [&](const std::array<int, 4>& e, const double*) {
                const int c1 = e[0] - 1, c2 = e[1] - 1, c3i = e[2] - 1;
                for (int a = 0; a < nx; ++a)
                    for (int b = 0; b < nx; ++b) {
                        // Coordinate b goes with field 2 and a with field 3. The opposite
                        // assignment comes when the loops reach the exchanged pair, and it adds to
                        // the same element.
                        const int64_t c2b = c2 + int64_t(b) * c, c3a = c3i + int64_t(a) * c;
                        // The switch stays 0 even for a = b: the two products hold different
                        // fields, so one cannot stand for both. The diagonal gets its extra factor
                        // from w4.
                        compniufgabsum(w1.p(), u2a.p() + M(c2b), x2a.p() + M(c2b), u3a.p() + M(c3a), x3a.p() + M(c3a), 0,
                                       k, n, 1.0, 1);
                        // The order has to match the two groups expected by compnixfgabsum1: I, U,
                        // mixed U, mixed X' of field 2 with b, then the same for field 3 with a.
                        const double* p8[8] = {ia.p() + M(b),    u2.p() + M(c2),  u2a.p() + M(c2b), x2a.p() + M(c2b),
                                               ia.p() + M(a),    u3.p() + M(c3i), u3a.p() + M(c3a), x3a.p() + M(c3a)};
                        compnixfgabsum1(w2.p(), p8, 0, k, n, 1.0, 1);
                        const double x = block_trace(w1.p(), n, g1.p() + M(c1), n, n) + block_trace(w2.p(), k, e1.p() + M(c1), n, k);
                        Cm(e[3], pair_index(a, b)) -= w4[a == b ? 1 : 0] * x;
                    }
            });
    }
    step("Step 7b");
    {
        Block jab(mm * np), e1(mm * c), u23(mm * cc), x23(mm * cc), w2(int64_t(k) * k);
        if (getjab(jab.p(), 1) == 0) abrtx("Maked2BetaDx2NI7b: not GetJab");
        permutations(
            freqs, t, c,
            [&](const double* g) {
                first_order(g[0], nullptr, nullptr, e1.p(), "Maked2BetaDx2NI7b: not GetGUDEf");
                second(g[1], g[2], nullptr, u23.p(), x23.p(), nullptr, nullptr, "Maked2BetaDx2NI7b: not GetGUXDEfg");
            },
            [&](const std::array<int, 4>& e, const double*) {
                const int64_t p23 = (e[1] - 1) + int64_t(c) * (e[2] - 1);
                for (int64_t ab = 0; ab < np; ++ab) {
                    // The k x k sum is complete after this one call, which starts w2 anew, and it
                    // is traced with E of the first field; no G part arises in this step.
                    compnixfgabsum2(w2.p(), jab.p() + M(ab), u23.p() + M(p23), x23.p() + M(p23), k, n, 1.0, 1);
                    Cm(e[3], ab) -= 2 * block_trace(w2.p(), k, e1.p() + M(e[0] - 1), n, k);
                }
            });
    }
    step("Step 7c");
    {
        Block iab(mm * np), e1(mm * c), u2(mm * c), u3(mm * c), w2(int64_t(k) * k);
        if (getiab(iab.p(), 1) == 0) abrtx("Maked2BetaDx2NI7c: not GetIab");
        permutations(
            freqs, t, c,
            [&](const double* g) {
                first_order(g[0], nullptr, nullptr, e1.p(), "Maked2BetaDx2NI7c: not GetGUDEf:1");
                first_order(g[1], nullptr, u2.p(), nullptr, "Maked2BetaDx2NI7c: not GetGUDEf:2");
                first_order(g[2], nullptr, u3.p(), nullptr, "Maked2BetaDx2NI7c: not GetGUDEf:3");
            },
            [&](const std::array<int, 4>& e, const double*) {
                for (int64_t ab = 0; ab < np; ++ab) {
                    compnixfgasum2(w2.p(), u2.p() + M(e[1] - 1), 'f', u3.p() + M(e[2] - 1), 'f', 0, iab.p() + M(ab), k, n,
                                   1.0, 1);
                    Cm(e[3], ab) -= 2 * block_trace(w2.p(), k, e1.p() + M(e[0] - 1), n, k);
                }
            });
    }
    step("Step 8a");
    {
        Block e(n), u3o(mm * c3), x3o(mm * c3), jab(mm * np), v(std::max(k, 1));
        getenergy(e.p(), n);
        if (getguxdefgh(freqs[0], freqs[1], freqs[2], nullptr, 0, u3o.p(), 1, x3o.p(), 1, nullptr, 0, nullptr, 0, n, nb,
                        c) == 0)
            abrtx("Maked2BetadX2NI8a: not GetGUXDEfgh");
        // The blocks were read by getguxdefgh directly and not through third, so the subtraction
        // of U has to be done here.
        prime(x3o.p(), u3o.p(), mm * c3);
        if (getjab(jab.p(), 1) == 0) abrtx("Maked2BetadX2NI8a: not GetJab");
        for (int h = 0; h < c; ++h)
            for (int g = 0; g < c; ++g)
                for (int f = 0; f < c; ++f) {
                    const int64_t fgh = f + c * (g + int64_t(c) * h);
                    for (int64_t ab = 0; ab < np; ++ab) {
                        const double* j = jab.p() + M(ab);
                        vtrace(v.p(), 'N', 'N', x3o.p() + M(fgh), n, j, n, k, n);
                        double s1 = 0;
                        // The minus sign here and the subtraction of s2 below make both sums raise
                        // the element. Weighted sums of 0.3 and 0.2 give s1 - s2 = -0.5, an
                        // increase of 1.0.
                        for (int i = 0; i < k; ++i) s1 -= v.p()[i] * e.p()[i];
                        vtrace(v.p(), 'T', 'N', j, n, u3o.p() + M(fgh), n, k, n);
                        double s2 = 0;
                        for (int i = 0; i < k; ++i) s2 += v.p()[i] * e.p()[i];
                        C3(f, g, h, ab) -= 2 * (s1 - s2);
                    }
                }
    }
    step("Step 8b");
    {
        // wm is used first as n x k and then as k x n; both need n * k words. v has at least one
        // word so that k = 0 is no special case.
        Block e(n), ia(mm * nx), iab(mm * np), u1(mm * c), u1a(mm * cn), x1a(mm * cn), u23(mm * cc), x23(mm * cc),
            wm(int64_t(n) * k), v(std::max(k, 1));
        getenergy(e.p(), n);
        if (getguidea(nullptr, 0, nullptr, 0, ia.p(), 1, nullptr, 0, nullptr, 0, n, nb, nx) == 0)
            abrtx("Maked2BetadX2NI8b: not GetGUIDEa");
        if (getiab(iab.p(), 1) == 0) abrtx("Maked2BetadX2NI8b: not GetIab");
        permutations(
            freqs, t, c,
            [&](const double* g) {
                first_order(g[0], nullptr, u1.p(), nullptr, "Maked2BetadX2NI8b: not GetGUDEf");
                mixed(g[0], nullptr, u1a.p(), x1a.p(), nullptr, "Maked2BetadX2NI8b: not GetGUXDEfa");
                second(g[1], g[2], nullptr, u23.p(), x23.p(), nullptr, nullptr, "Maked2BetadX2NI8b: not GetGUXDEfg");
            },
            [&](const std::array<int, 4>& en, const double* g) {
                const int c1 = en[0] - 1;
                const int64_t p23 = (en[1] - 1) + int64_t(c) * (en[2] - 1);
                // The frequency of the field in front, not that of the pair, enters the brackets
                // below.
                const double g1 = g[0];
                for (int a = 0; a < nx; ++a)
                    for (int b = 0; b <= a; ++b) {
                        const int64_t ab = pair_index(a, b), ca = c1 + int64_t(a) * c, cb = c1 + int64_t(b) * c;
                        // W gathers I(ab) U(1), I(b) U(1a) and I(a) U(1b). The first product has
                        // beta 0 and clears wm, the next two add. For a = b the last two are equal
                        // and both count.
                        gemm('N', 'N', n, k, n, 1.0, iab.p() + M(ab), n, u1.p() + M(c1), n, 0.0, wm.p(), n);
                        gemm('N', 'N', n, k, n, 1.0, ia.p() + M(b), n, u1a.p() + M(ca), n, 1.0, wm.p(), n);
                        gemm('N', 'N', n, k, n, 1.0, ia.p() + M(a), n, u1a.p() + M(cb), n, 1.0, wm.p(), n);
                        vtrace(v.p(), 'N', 'N', x23.p() + M(p23), n, wm.p(), n, k, n);  // sum_p X'(i,p) W(p,i)
                        double sv = 0, se = 0;
                        for (int i = 0; i < k; ++i) sv += v.p()[i], se += v.p()[i] * e.p()[i];
                        // The bracket is the sum of v(i) (g1 - e(i)). With g1 = 0.1, e = -0.5 and
                        // v = 1 it is 0.6 and the element falls by 1.2.
                        Cm(en[3], ab) -= 2 * (g1 * sv - se);
                        // wm is overwritten with the k x n form, so the trace with W must be done
                        // by now. The bare U enters with a minus sign, the X' blocks that follow
                        // with a plus.
                        gemm('N', 'N', k, n, n, -1.0, u1.p() + M(c1), n, iab.p() + M(ab), n, 0.0, wm.p(), k);
                        gemm('N', 'N', k, n, n, 1.0, x1a.p() + M(ca), n, ia.p() + M(b), n, 1.0, wm.p(), k);
                        gemm('N', 'N', k, n, n, 1.0, x1a.p() + M(cb), n, ia.p() + M(a), n, 1.0, wm.p(), k);
                        vtrace(v.p(), 'N', 'N', wm.p(), k, u23.p() + M(p23), n, k, n);  // sum_p W'(i,p) U(p,i)
                        // sv and se are reused, so they have to be cleared before the second trace
                        // is summed.
                        sv = 0, se = 0;
                        for (int i = 0; i < k; ++i) sv += v.p()[i], se += v.p()[i] * e.p()[i];
                        // The bracket is minus the sum of v(i) (e(i) + g1). With g1 = 0.1, e =
                        // -0.5 and v = 1 it is 0.4 and the element falls by 0.8.
                        Cm(en[3], ab) -= 2 * (-se - g1 * sv);
                    }
            });
    }
}

// ------------------------------------------------------------------ post-processing

void printd2betadx2(int unit, const double* d2b, const double* freqs, int nparam, std::string_view title) {
    if (PAR.maswrk == 0) return;
    fwrite(unit, "(/,2X,A,'(',F10.6,';',F10.6,',',F10.6,')')", title, freqs[0], freqs[1], freqs[2]);
    // pair runs with q <= p in step with the stored order and selects 27 values per pair. The
    // smaller coordinate is printed first in the label.
    int pair = 0;
    for (int p = 0; p < nparam; ++p)
        for (int q = 0; q <= p; ++q, ++pair) {
            fwrite(unit, "(2X,'param.',I4,':',2('d',A1,'(',I3,')'))", pair + 1, letter(q % 3 + 1), q / 3 + 1,
                   letter(p % 3 + 1), p / 3 + 1);
            printbeta(unit, d2b + 27 * pair);
        }
}

void printd2betadq2(int unit, const double* wmode, const double* d2b, const double* freqs, int nmode,
                    std::string_view title) {
    double mu[3] = {};
    int have = 0;
    // The dipole is read before the test for the master process, so the other processes take part
    // in the read and in the check that follows. printbetax needs it beside the derivatives.
    getdipole(mu, 1, have);
    if (have == 0) abrtx("PRINTD2BETADQ2");
    if (PAR.maswrk == 0) return;
    fwrite(unit, "(/,2X,A,'(',F10.6,';',F10.6,',',F10.6,')')", title, freqs[0], freqs[1], freqs[2]);
    int pair = 0;
    for (int i = 0; i < nmode; ++i)
        for (int j = 0; j <= i; ++j, ++pair) {
            // Labels the pair by mode numbers from 1 and by wavenumbers converted from wmode, with
            // the smaller index j in front, as in the Cartesian table.
            const std::string text = fformat("(2X,2('dQ(',I4,')(w=',F6.1,' cm^-1)'))",
                                             {j + 1, wmode[j] * kHartreeToWavenumber, i + 1, wmode[i] * kHartreeToWavenumber});
            printbetax(unit, d2b + 27 * pair, mu, freqs, text);
        }
}

// Same two paths as postd2alphadx2, with 27 components per pair. The store is keyed by w1 and w2
// alone, since freqs[0] follows from them as minus their sum.
void postd2betadx2ni(const double* freqs, const double* d2b) {
    const int nc = VEP.ncoord, nx = VEP.ncart, iw = IOFILE.iw, nq = VEP.nmodes;
    const int npq = nq * (nq + 1) / 2;
    const char* title = "First Hyperpolarizability second order derivatives [in au]";
    // In this case the input already refers to modes, nc of them, so it is printed and stored
    // without projection and the function ends here.
    if (igetvep(4) != 0) {
        std::vector<double> f(static_cast<size_t>(std::max(nc, 1)));
        if (getfnm(f.data(), 1, nullptr, 0) == 0) abrtx("Postd2BetadX2NI: not GetFNM:1");
        printd2betadq2(iw, f.data(), d2b, freqs, nc, title);
        setd2betadq2(freqs[1], freqs[2], d2b, nc * (nc + 1) / 2);
        return;
    }
    printd2betadx2(iw, d2b, freqs, nc, title);
    std::vector<double> f(static_cast<size_t>(std::max(nq, 1))), l(static_cast<size_t>(std::max(nx * nq, 1)));
    // nq is tested first, so getfnm is not called without modes. The Cartesian table has been
    // printed by then.
    if (nq <= 0 || getfnm(f.data(), 1, l.data(), 1) == 0) abrtx("Postd2BetadX2NI: not GetFNM:2");
    std::vector<double> dq(static_cast<size_t>(27) * std::max(npq, 1), 0.0);
    // Projects the pairs of nx coordinates onto pairs of nq modes, 27 values at a time, into the
    // zeroed dq.
    project2qq(l.data(), d2b, dq.data(), nx, nq, 27, 1);
    printd2betadq2(iw, f.data(), dq.data(), freqs, nq, title);
    setd2betadq2(freqs[1], freqs[2], dq.data(), npq);
}

// Driver for one pair of input frequencies. It probes the store for each ingredient and makes what
// is absent, lower orders before higher ones, then sums and hands over the result. Missing nuclear
// responses stop the run, as nothing here makes them.
void maked2betadx2ni(double w1, double w2) {
    const int nao = VEP.nao, nmo = VEP.nmo, nc = VEP.ncoord, ndir = VEP.ndir;
    const int np = nc * (nc + 1) / 2;
    // The three frequencies add up to zero: w1 = 0.05 and w2 = 0.1 give f = {-0.15, 0.05, 0.1}.
    const double f[3] = {-(w1 + w2), w1, w2};
    if (getguidea(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, nc) == 0)
        abrtx("Maked2BetadX2NI: not GetGUIDEa");
    if (gethf(nullptr, 0) == 0) makehf();
    if (gethfa(nullptr, 0) == 0) makehfa();
    if (gethfab(nullptr, 0) == 0) makehfab();
    if (getffab(nullptr, 0) == 0) makeffab();
    if (getxab(nullptr, 0) == 0) makexab();
    // The probe is repeated for each frequency, so with w1 = w2 the third turn finds what the
    // second has stored and does no work.
    for (double w : f)
        if (getgudef(w, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0) makealpha(w);
    // The steps that put one field in front need the second-order response of the other two, so
    // each of the three pairs has to be present.
    const double pairs[3][2] = {{f[0], f[1]}, {f[0], f[2]}, {f[1], f[2]}};
    for (const auto& p : pairs)
        if (getguxdefg(p[0], p[1], nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0)
            makebeta(p[0], p[1]);
    if (getguxdefgh(f[0], f[1], f[2], nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0)
        makegamma(f[0], f[1], f[2]);
    for (double w : f)
        if (getfffa(w, nullptr, 0) == 0) makefffa(w);
    for (double w : f)
        if (getguxdefa(w, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, ndir, nc) == 0)
            makedalphadx(w);
    // Placed after the loops for makealpha and makedalphadx because makefffab reads both of those
    // responses at the same frequency.
    for (double w : f)
        if (getfffab(w, nullptr, 0) == 0) makefffab(w);
    // Must start at zero, because the steps subtract into it and leave directions outside the
    // chosen range alone. It has 27 words for each of the np pairs.
    std::vector<double> d2b(static_cast<size_t>(27) * np, 0.0);
    compd2betadx2ni(d2b.data(), f, VEP.nocc, VEP.nvir, nmo, nao, VEP.dir1, VEP.dir2, ndir, nc, np);
    postd2betadx2ni(f, d2b.data());
    timit(1);
}

}  // namespace korvid
