// Nuclear derivatives of the first hyperpolarisability without iteration, from the first- and
// second-order field responses, the nuclear first-order responses and the derivative field
// operators; their post-processing and the hyper-Raman report.
#include <algorithm>
#include <cmath>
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

// Visits the permutations: fetch(p, g) loads what permutation p at frequencies g needs, then
// entry(e, w) for each of its entries.
template <class Fetch, class Entry>
void over_permutations(const double* freqs, int first, int ncomp, Fetch fetch, Entry entry) {
    // The table holds the entries of the three permutations back to back. Each entry carries three
    // 1-based component numbers in e[0..2] and the 1-based target element in e[3], and w is its
    // factor.
    BetaNiPerms t;
    makebetaniperms(freqs, first, ncomp, t);
    // count[p] is a running end, not a length. If the counts were 10, 18 and 27, permutation 1
    // would visit entries 10 to 17. An empty permutation repeats the previous end, but fetch still
    // runs for it.
    int from = 0;
    for (int p = 0; p < 3; ++p) {
        fetch(p, t.freq[p]);
        for (int k = from; k < t.count[p]; ++k) entry(t.entry[size_t(k)], t.factor[size_t(k)], t.freq[p]);
        from = t.count[p];
    }
}

}  // namespace

// Builds c from two products. Only the first call gets z; the second gets 0 and so adds to what
// the first left. The wrapper takes k before n, while compniusum takes n before k.
void compniufgasum1(double* c, const double* p, const double* q, const double* r, int k, int n, double f, int z) {
    compniusum(c, r, 'a', q, 'o', n, k, f, z);
    compniusum(c, p, 'o', r, 'a', n, k, f, 0);
}
// Same scheme as compniufgasum1, but p and q trade places: here p follows r in the first product
// and q precedes r in the second. Callers pass p and q in the same order to both.
void compnixfgasum1(double* c, const double* p, const double* q, const double* r, int k, int n, double f, int z) {
    compnixsum(c, r, 'a', p, 'o', n, k, f, z);
    compnixsum(c, q, 'o', r, 'a', n, k, f, 0);
}
// Adds q·b·p and p·b·q. With s nonzero the caller vouches that p and q hold the same data, so one
// product with a doubled factor replaces both: f = 1 gives one call with 2 instead of two calls
// with 1.
void compnixfgasum2(double* c, const double* p, char tp, const double* q, char tq, int s, const double* b, int k, int n,
                    double f, int z) {
    const double fs = s != 0 ? 2.0 * f : f;
    compnixsum2(c, q, tq, b, p, tp, n, k, fs, z);
    if (s == 0) compnixsum2(c, p, tp, b, q, tq, n, k, fs, 0);
}

// Sums five terms into dbeta, a 27 by nparam array that must come in zeroed because the terms are
// only subtracted from it. Each term has its own scope, so its work arrays are destroyed before
// the next term allocates. The stored responses must already exist for all frequencies used; a
// failed read aborts the run.
void compdbetadxni(double* dbeta, const double* freqs, int nocc, int nmo, int nbf, int first, int ncomp, int nparam) {
    fwrite(IOFILE.iw, "('Non-Iterative procedure to compute dBetadX(',F13.6,';',F13.6,',',F13.6,')')", freqs[0], freqs[1],
           freqs[2]);
    // The sizes are widened before multiplying, since nbf = 50000 already gives 2.5e9, beyond a
    // 32-bit int. Later products start from these values and so stay 64-bit.
    const int64_t nn = int64_t(nbf) * nbf, mm = int64_t(nmo) * nmo, n2 = int64_t(ncomp) * ncomp;
    // Position of a component pair in the second-order arrays, the first component running
    // fastest: with ncomp = 3, pair(2, 3) = 1 + 3 * 2 = 7.
    auto pair = [ncomp](int c2, int c3) { return (c2 - 1) + int64_t(ncomp) * (c3 - 1); };
    // The element m is 1-based but the coordinate x is 0-based: m = 5, x = 2 gives offset 4 + 54 =
    // 58.
    auto at = [&](int m, int x) -> double& { return dbeta[(m - 1) + 27 * x]; };
    {  // term 1: the derivative field operators with the second-order densities
        Block f(nn * ncomp * nparam), d2(nn * n2);
        over_permutations(
            freqs, first, ncomp,
            [&](int, const double* g) {
                // Component e[0] goes with g[0], and the pair e[1], e[2] with g[1], g[2]. All five
                // terms keep this assignment, so the arrays loaded here fit only the entries of
                // the current permutation.
                if (getfffa(g[0], f.p(), 1) == 0) abrtx("MakedBetaDxNI1: not GetFFfa");
                if (getguxdefg(g[1], g[2], nullptr, 0, nullptr, 0, nullptr, 0, d2.p(), 1, nullptr, 0, nmo, nbf, ncomp) == 0)
                    abrtx("MakedBetaDxNI1: not GetGUXDEfg");
            },
            [&](const std::array<int, 4>& e, double w, const double*) {
                // The operators are stored with the field component running fastest, then the
                // coordinate: ncomp = 3, e[0] = 2, x = 4 selects matrix 1 + 12 = 13. This term is
                // weighted by w alone, while the other four use 2 * w.
                for (int x = 0; x < nparam; ++x)
                    at(e[3], x) -= w * dtrace('N', 'N', f.p() + ((e[0] - 1) + int64_t(x) * ncomp) * nn, nbf,
                                              d2.p() + pair(e[1], e[2]) * nn, nbf, nbf, nbf);
            });
    }
    {  // term 2
        // Pairs products of the first-order field and nuclear U with the second-order G and E
        // matrices. w1 spans all orbitals, w2 only the occupied ones.
        Block ux(mm * nparam), u1(mm * ncomp), g2(mm * n2), e2(mm * n2), w1(mm), w2(int64_t(nocc) * nocc);
        // The nuclear response takes no frequency, so one read outside the permutation loop is
        // enough.
        if (getguidea(nullptr, 0, ux.p(), 1, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nbf, nparam) == 0)
            abrtx("MakedBetaDxNI2: not GetGUIDEa");
        over_permutations(
            freqs, first, ncomp,
            [&](int, const double* g) {
                if (getgudef(g[0], nullptr, 0, u1.p(), 1, nullptr, 0, nullptr, 0, nmo, nbf, ncomp) == 0)
                    abrtx("MakedBetaDxNI2: not GetGUDEf");
                if (getguxdefg(g[1], g[2], g2.p(), 1, nullptr, 0, nullptr, 0, nullptr, 0, e2.p(), 1, nmo, nbf, ncomp) == 0)
                    abrtx("MakedBetaDxNI2: not GetGUXDEfg");
            },
            [&](const std::array<int, 4>& e, double w, const double*) {
                const double* a = u1.p() + (e[0] - 1) * mm;
                const double* gg = g2.p() + pair(e[1], e[2]) * mm;
                const double* ee = e2.p() + pair(e[1], e[2]) * mm;
                for (int x = 0; x < nparam; ++x) {
                    // The final 1 starts w1 and w2 afresh for each coordinate; with 0 the products
                    // of earlier coordinates would leak into this one.
                    compniufasum(w1.p(), a, 'f', ux.p() + x * mm, nocc, nmo, 1.0, 1);
                    compnixfasum(w2.p(), a, 'f', ux.p() + x * mm, nocc, nmo, 1.0, 1);
                    // w2 has leading dimension nocc and ee has nmo, so the second trace touches
                    // only the leading occupied block of ee.
                    at(e[3], x) -= 2 * w * (block_trace(w1.p(), nmo, gg, nmo, nmo) + block_trace(w2.p(), nocc, ee, nmo, nocc));
                }
            });
    }
    {  // term 3
        // The orders are the reverse of term 2: the second-order U combines with the nuclear U,
        // and the result is traced with the first-order G and E.
        Block ux(mm * nparam), ix(mm * nparam), g1(mm * ncomp), e1(mm * ncomp), u2nd(mm * n2), x2nd(mm * n2),
            u2(mm * ncomp), u3(mm * ncomp), w1(mm), w2(int64_t(nocc) * nocc);
        if (getguidea(nullptr, 0, ux.p(), 1, ix.p(), 1, nullptr, 0, nullptr, 0, nmo, nbf, nparam) == 0)
            abrtx("MakedBetaDxNI3: not GetGUIDEa");
        over_permutations(
            freqs, first, ncomp,
            [&](int, const double* g) {
                if (getgudef(g[0], g1.p(), 1, nullptr, 0, nullptr, 0, e1.p(), 1, nmo, nbf, ncomp) == 0)
                    abrtx("MakedBetaDxNI3: not GetGUDEf:1");
                if (getgudef(g[1], nullptr, 0, u2.p(), 1, nullptr, 0, nullptr, 0, nmo, nbf, ncomp) == 0)
                    abrtx("MakedBetaDxNI3: not GetGUDEf:2");
                if (getgudef(g[2], nullptr, 0, u3.p(), 1, nullptr, 0, nullptr, 0, nmo, nbf, ncomp) == 0)
                    abrtx("MakedBetaDxNI3: not GetGUDEf:3");
                if (getguxdefg(g[1], g[2], nullptr, 0, u2nd.p(), 1, x2nd.p(), 1, nullptr, 0, nullptr, 0, nmo, nbf,
                               ncomp) == 0)
                    abrtx("MakedBetaDxNI3: not GetGUXDEfg");
                // Turns X into X - U in place for the whole permutation. It must run exactly once
                // after each read; done per entry, it would subtract U again and again.
                for (int64_t q = 0; q < mm * n2; ++q) x2nd.p()[q] -= u2nd.p()[q];
            },
            [&](const std::array<int, 4>& e, double w, const double* g) {
                // Equal components alone are not enough, because u2 and u3 are read at different
                // frequencies. With g[1] = g[2] = 0.07 and e[1] = e[2] = 3 both factors are the
                // same matrix and s is 1; with 0.05 and 0.07 both orders are needed.
                const int s = e[1] == e[2] && g[1] == g[2] ? 1 : 0;
                const double* un = u2nd.p() + pair(e[1], e[2]) * mm;
                const double* xn = x2nd.p() + pair(e[1], e[2]) * mm;
                const double* gg = g1.p() + (e[0] - 1) * mm;
                const double* ee = e1.p() + (e[0] - 1) * mm;
                for (int x = 0; x < nparam; ++x) {
                    compniufgasum1(w1.p(), un, xn, ux.p() + x * mm, nocc, nmo, 1.0, 1);
                    compnixfgasum1(w2.p(), un, xn, ux.p() + x * mm, nocc, nmo, 1.0, 1);
                    // Adds the overlap-derivative part to w2, hence the closing 0. It has to
                    // follow the compnixfgasum1 call, which restarts w2.
                    compnixfgasum2(w2.p(), u2.p() + (e[1] - 1) * mm, 'f', u3.p() + (e[2] - 1) * mm, 'f', s,
                                   ix.p() + x * mm, nocc, nmo, 1.0, 0);
                    at(e[3], x) -= 2 * w * (block_trace(w1.p(), nmo, gg, nmo, nmo) + block_trace(w2.p(), nocc, ee, nmo, nocc));
                }
            });
    }
    {  // term 4
        // Here the nuclear G and E close the product, and both U factors come from the fields.
        Block gx(mm * nparam), ex(mm * nparam), u1(mm * ncomp), u2nd(mm * n2), x2nd(mm * n2), w1(mm),
            w2(int64_t(nocc) * nocc);
        if (getguidea(gx.p(), 1, nullptr, 0, nullptr, 0, nullptr, 0, ex.p(), 1, nmo, nbf, nparam) == 0)
            abrtx("MakedBetaDxNI4: not GetGUIDEa");
        over_permutations(
            freqs, first, ncomp,
            [&](int, const double* g) {
                if (getgudef(g[0], nullptr, 0, u1.p(), 1, nullptr, 0, nullptr, 0, nmo, nbf, ncomp) == 0)
                    abrtx("MakedBetaDxNI4: not GetGUDEf");
                if (getguxdefg(g[1], g[2], nullptr, 0, u2nd.p(), 1, x2nd.p(), 1, nullptr, 0, nullptr, 0, nmo, nbf,
                               ncomp) == 0)
                    abrtx("MakedBetaDxNI4: not GetGUXDEfg");
                for (int64_t q = 0; q < mm * n2; ++q) x2nd.p()[q] -= u2nd.p()[q];
            },
            [&](const std::array<int, 4>& e, double w, const double*) {
                const double* a = u1.p() + (e[0] - 1) * mm;
                // Neither w1 nor w2 depends on the coordinate, so they are built once per entry,
                // ahead of the loop over x.
                compniufghsum(w1.p(), a, u2nd.p() + pair(e[1], e[2]) * mm, x2nd.p() + pair(e[1], e[2]) * mm, nocc, nmo,
                              1.0, 1);
                compnixfghsum(w2.p(), a, u2nd.p() + pair(e[1], e[2]) * mm, x2nd.p() + pair(e[1], e[2]) * mm, nocc, nmo,
                              1.0, 1);
                for (int x = 0; x < nparam; ++x)
                    at(e[3], x) -= 2 * w *
                                   (block_sum(w1.p(), nmo, gx.p() + x * mm, nmo, nmo) +
                                    block_sum(w2.p(), nocc, ex.p() + x * mm, nmo, nocc));
            });
    }
    {  // term 5: the overlap derivatives with the orbital-energy factors
        // t serves two shapes with the same element count, first nmo by nocc and then nocc by nmo,
        // so its leading dimension changes between the two uses. v keeps at least one element when
        // nocc is 0.
        Block eps(nmo), ix(mm * nparam), u1(mm * ncomp), u2nd(mm * n2), x2nd(mm * n2), t(int64_t(nmo) * nocc),
            v(std::max(nocc, 1));
        getenergy(eps.p(), nmo);
        if (getguidea(nullptr, 0, nullptr, 0, ix.p(), 1, nullptr, 0, nullptr, 0, nmo, nbf, nparam) == 0)
            abrtx("MakedBetaDxNI5: not GetGUIDEa");
        over_permutations(
            freqs, first, ncomp,
            [&](int, const double* g) {
                if (getgudef(g[0], nullptr, 0, u1.p(), 1, nullptr, 0, nullptr, 0, nmo, nbf, ncomp) == 0)
                    abrtx("MakedBetaDxNI5: not GetGUDEf");
                if (getguxdefg(g[1], g[2], nullptr, 0, u2nd.p(), 1, x2nd.p(), 1, nullptr, 0, nullptr, 0, nmo, nbf,
                               ncomp) == 0)
                    abrtx("MakedBetaDxNI5: not GetGUXDEfg");
                for (int64_t q = 0; q < mm * n2; ++q) x2nd.p()[q] -= u2nd.p()[q];
            },
            [&](const std::array<int, 4>& e, double w, const double* g) {
                const double* a = u1.p() + (e[0] - 1) * mm;
                const double* un = u2nd.p() + pair(e[1], e[2]) * mm;
                const double* xn = x2nd.p() + pair(e[1], e[2]) * mm;
                for (int x = 0; x < nparam; ++x) {
                    const double* ia = ix.p() + x * mm;
                    // T = I^x U2nd(:,o); v_k = (U1 T)_kk
                    gemm('N', 'N', nmo, nocc, nmo, 1.0, ia, nmo, un, nmo, 0.0, t.p(), nmo);
                    // Only the diagonal is formed, and it is kept per orbital rather than summed,
                    // because each v_k needs its own orbital energy as weight.
                    vtrace(v.p(), 'N', 'N', a, nmo, t.p(), nmo, nocc, nmo);
                    double s = 0;
                    // The frequency is added to the orbital energy here and the energy is
                    // subtracted from it in the second sum. For an energy of -0.5 and g[0] = 0.1
                    // the weights are -0.4 here and 0.6 there.
                    for (int k = 0; k < nocc; ++k) s += v.p()[k] * (eps.p()[k] + g[0]);
                    // T' = X'(o,:) I^x; v'_k = (T' U1)_kk
                    gemm('N', 'N', nocc, nmo, nmo, 1.0, xn, nmo, ia, nmo, 0.0, t.p(), nocc);
                    vtrace(v.p(), 'N', 'N', t.p(), nocc, a, nmo, nocc, nmo);
                    double s2 = 0;
                    for (int k = 0; k < nocc; ++k) s2 += v.p()[k] * (g[0] - eps.p()[k]);
                    at(e[3], x) -= 2 * w * (s + s2);
                }
            });
    }
}

// Driver: probes for each stored quantity, makes what is absent, then contracts and reports. The
// first-order field responses come before the second-order ones, and the derivative operators come
// last, as makefffa reads the first-order densities.
void makedbetadxni(double w1, double w2) {
    const int nao = VEP.nao, nmo = VEP.nmo, ndir = VEP.ndir, nx = VEP.ncoord;
    // The three frequencies sum to zero: w1 = 0.05 and w2 = 0.07 give -0.12, 0.05, 0.07.
    const double freqs[3] = {-(w1 + w2), w1, w2};
    // Null arrays with zero flags make this a mere test for presence. The nuclear response is the
    // one input not made here, so its absence ends the run.
    if (getguidea(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, nx) == 0)
        abrtx("MakedBetadXNI: not GetGUIDEa");
    for (double w : freqs)
        if (getgudef(w, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0) makealpha(w);
    // The three ways to choose two of the three frequencies, since each permutation leaves a
    // different one for the first-order factor. For 0.05 and 0.07 they are (-0.12, 0.05), (-0.12,
    // 0.07) and (0.05, 0.07).
    const double pairs[3][2] = {{freqs[0], w1}, {freqs[0], w2}, {w1, w2}};
    for (const auto& p : pairs)
        if (getguxdefg(p[0], p[1], nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0)
            makebeta(p[0], p[1]);
    if (gethf(nullptr, 0) == 0) makehf();
    if (gethfa(nullptr, 0) == 0) makehfa();
    for (double w : freqs)
        if (getfffa(w, nullptr, 0) == 0) makefffa(w);
    // The zero fill is required, because compdbetadxni only updates its output.
    std::vector<double> dbeta(static_cast<size_t>(27) * nx, 0.0);
    compdbetadxni(dbeta.data(), freqs, VEP.nocc, nmo, nao, VEP.dir1, ndir, nx);
    postdbetadx(freqs, dbeta.data());
    timit(1);
}

// ------------------------------------------------------------------ post-processing and printers

void inithyperramandata(double* data, const double* b, double wmode) {
    // Indices are 1-based. B(i,j,j) and B(j,j,i) are fetched as separate values below, so the
    // first index is not treated as interchangeable with the other two.
    auto B = [b](int i, int j, int k) { return getbetaelem(b, i, j, k); };
    double p = 0, q = 0;
    for (int i = 1; i <= 3; ++i) {
        const double biii = B(i, i, i);
        // The decimal is 1/35.
        q += 0.028571428571428571 * biii * biii;
        p += (1.0 / 7.0) * biii * biii;
        for (int j = 1; j <= 3; ++j) {
            if (j == i) continue;
            // The remaining index, as the three add up to 6: i = 1, j = 3 gives k = 2.
            const int k = 6 - i - j;
            const double bijj = B(i, j, j), bjji = B(j, j, i), biij = B(i, i, j), bjii = B(j, i, i), bikk = B(i, k, k),
                         biik = B(i, i, k), bjjk = B(j, j, k), bjkk = B(j, k, k), bkkj = B(k, k, j), bijk = B(i, j, k),
                         bjik = B(j, i, k);
            // The loops run over ordered pairs, so a product symmetric in j and k is met twice:
            // B(1,2,2) * B(1,3,3) arises for j = 2 and for j = 3 and totals 2/35. Restricting the
            // loops to j > i would need new coefficients.
            q += 4.0 / 105 * biii * bijj - 2.0 / 35 * biii * bjji + 8.0 / 105 * biij * biij + 3.0 / 35 * bijj * bijj -
                 2.0 / 35 * biij * bjii + 1.0 / 35 * bijj * bikk - 2.0 / 105 * biik * bjjk - 2.0 / 105 * biij * bjkk +
                 2.0 / 35 * bijk * bijk - 2.0 / 105 * bijk * bjik;
            p += 2.0 / 35 * biii * bijj + 4.0 / 35 * biii * bjji + 4.0 / 35 * biij * biij + 4.0 / 35 * biij * bjii +
                 1.0 / 35 * bjii * bjii + 4.0 / 105 * biij * bjkk + 1.0 / 105 * bjii * bjkk + 4.0 / 105 * biij * bkkj +
                 2.0 / 105 * bijk * bijk + 4.0 / 105 * bijk * bjik;
        }
    }
    data[0] = wmode * kHartreeToWavenumber;
    data[1] = 1.0;
    data[2] = p;
    data[3] = q;
    data[4] = 0.0;
    data[5] = (p + q) * 4858.633523106666;
    // Vanishing denominators give a fixed large marker instead of a division; this ratio also
    // takes it when p alone is tiny. If only B(3,3,3) = b is nonzero, p = b^2/7 and q = b^2/35, so
    // the ratios are 1/3 and 1/5.
    data[6] = std::abs(p + q) <= 1.0e-6 || std::abs(p) <= 1.0e-6 ? 99999.999999 : 2 * q / (p + q);
    data[7] = std::abs(p) <= 1.0e-6 ? 99999.999999 : q / p;
}

void printdbetadx(int unit, const double* dbeta, const double* freqs, int nparam, std::string_view title) {
    if (PAR.maswrk == 0) return;
    fwrite(unit, "(/,2X,A,'(',F10.6,';',F10.6,',',F10.6,')')", title, freqs[0], freqs[1], freqs[2]);
    for (int p = 0; p < nparam; ++p) {
        // Assumes Cartesian parameters, three per atom: p = 4 is printed as parameter 5, second
        // axis, atom 2.
        fwrite(unit, "(2X,'param.',I4,':',1('d',A1,'(',I3,')'))", p + 1, letter(p % 3 + 1), p / 3 + 1);
        printbeta(unit, dbeta + 27 * p);
    }
}

void printdbetadq(int unit, const double* wmode, const double* dbeta, const double* freqs, int nmode,
                  std::string_view title) {
    double mu[3] = {};
    int have = 0;
    // Read ahead of the maswrk test, so every process takes this read, and the abort if it fails,
    // and not just the printing one.
    getdipole(mu, 1, have);
    if (have == 0) abrtx("PRINDBETADQ");
    if (PAR.maswrk == 0) return;
    fwrite(unit, "(/,2X,A,'(',F10.6,';',F10.6,',',F10.6,')')", title, freqs[0], freqs[1], freqs[2]);
    for (int k = 0; k < nmode; ++k) {
        double r[8];
        inithyperramandata(r, dbeta + 27 * k, wmode[k]);
        const std::string text = fformat("(2X,'mode ',I4,'(',F6.1,' cm^-1)')", {k + 1, r[0]});
        printbetax(unit, dbeta + 27 * k, mu, freqs, text);
        fwrite(unit,
               "(/,2X,'hyper-Raman',/,3X,'Biii^2=',F12.6,' Bijj^2=',F12.6,' Bijk^2=',F12.6,/,3X,'Intensity=',F10.4,/,"
               "3X,'l-depolarization ratio=',F15.4,/,3X,'n-depolarization ratio=',F15.4)",
               r[2], r[3], r[4], r[5], r[6], r[7]);
    }
}

// Reports and stores the derivatives by normal mode. With igetvep(4) nonzero the columns of dbeta
// are already modes and only the frequencies are read; otherwise they are Cartesian and are
// projected first.
void postdbetadx(const double* freqs, const double* dbeta) {
    const int nc = VEP.ncoord, nx = VEP.ncart, iw = IOFILE.iw;
    if (igetvep(4) != 0) {
        std::vector<double> f(static_cast<size_t>(std::max(nc, 1)));
        if (getfnm(f.data(), 1, nullptr, 0) == 0) abrtx("PostdBetadX: not GetFNM:1");
        printdbetadq(iw, f.data(), dbeta, freqs, nc, "Beta derivatives[in au]");
        // Two frequencies suffice as the key, since freqs[0] is minus their sum.
        setdbetadq(freqs[1], freqs[2], dbeta, nc);
        return;
    }
    printdbetadx(iw, dbeta, freqs, nc, "Beta derivatives [in au]");
    const int nq = VEP.nmodes;
    // The sizes are held at 1 or more because nq is tested only on the next line; a negative count
    // cast to size_t would ask for a huge array.
    std::vector<double> f(static_cast<size_t>(std::max(nq, 1))), l(static_cast<size_t>(std::max(nx * nq, 1)));
    if (nq <= 0 || getfnm(f.data(), 1, l.data(), 1) == 0) abrtx("PostdBetadX: not GetFNM:2");
    std::vector<double> dq(static_cast<size_t>(27) * nq, 0.0);
    // Contracts the coordinate index with the mode vectors and leaves the 27 elements alone: nine
    // coordinates and three modes turn 243 values into 81.
    project2q(l.data(), dbeta, dq.data(), nx, nq, 27, 1);
    printdbetadq(iw, f.data(), dq.data(), freqs, nq, "Beta derivatives [in au]");
    setdbetadq(freqs[1], freqs[2], dq.data(), nq);
}

}  // namespace korvid
