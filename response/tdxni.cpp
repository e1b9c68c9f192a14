// The builders from lower-order responses of the extended response package: the permutation-sum
// kernels and beta without iteration.
#include <algorithm>
#include <array>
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

// Builds beta and gamma from responses of lower order, with no iteration at the final order. The
// makers first see to it that the needed responses are in the store, calling makealpha or makebeta
// for absent ones; the comp routines then fetch them, sum traces over the permutations of fields,
// and add the results to the tensor. Two kernels serve both orders: the sums named niu give nmo by
// nmo matrices that are traced with G, those named nix give occupied blocks that are traced with
// E. Permutation tables carry frequencies and components in the same order, and a response still
// absent at fetch time aborts.
[[noreturn]] void wrong_type(const char* side, char letter, const char* who, const char* tag) {
    lwrite(IOFILE.iw, std::string("Wrong type for ") + side + " [", std::string(1, letter), std::string("] in ") + who);
    abrtx(tag);
}

}  // namespace

// Forms the n by n product op(A) op(B) summed over k, times f and a sign set by the two letters.
// It reads the first k columns of A, or the first k rows if A is transposed, and correspondingly k
// rows or columns of B. The signs multiply: f with f gives minus, m with f gives plus. A nonzero z
// overwrites C, zero adds to it. An unknown letter aborts.
void compniusum(double* c, const double* a, char ta, const double* b, char tb, int n, int k, double f, int z) {
    char opa = 'N', opb = 'N';
    double sign = 1.0;
    switch (ta) {
        case 'a':
        case 'f':
        case 'o':
            break;
        case 'm':
            opa = 'T', sign = -sign;
            break;
        default:
            wrong_type("Tx", ta, "CompNIUsum", "CompNIUsum:1");
    }
    switch (tb) {
        case 'a':
        case 'm':
            opb = 'T';
            break;
        case 'f':
            sign = -sign;
            break;
        case 'o':
            break;
        default:
            wrong_type("Ty", tb, "CompNIUsum", "CompNIUsum:2");
    }
    gemm(opa, opb, n, n, k, sign * f, a, n, b, n, z != 0 ? 0.0 : 1.0, c, n);
}

// The counterpart with the roles of the sizes exchanged: the sum runs over n and the result is k
// by k with leading dimension k, so a trace over C must use k there as well. The sign rules differ
// from those of compniusum: here o as first letter and a as second flip the sign, while f as
// second letter does not.
void compnixsum(double* c, const double* a, char ta, const double* b, char tb, int n, int k, double f, int z) {
    char opa = 'N', opb = 'N';
    double sign = 1.0;
    switch (ta) {
        case 'a':
        case 'f':
            break;
        case 'o':
            sign = -sign;
            break;
        case 'm':
        case 'J':
            opa = 'T', sign = -sign;
            break;
        default:
            wrong_type("Tx", ta, "CompNIXsum", "CompNIXsum:1");
    }
    switch (tb) {
        case 'a':
        case 'm':
            opb = 'T', sign = -sign;
            break;
        case 'f':
        case 'o':
        case 'J':
            break;
        default:
            wrong_type("TY", tb, "CompNIXsum", "CompNIXsum:1");
    }
    gemm(opa, opb, k, k, n, sign * f, a, n, b, n, z != 0 ? 0.0 : 1.0, c, k);
}

// Adds the triple product op(A) B op(D) as a k by k matrix. The first product, k by n, goes to a
// work block without factor; f and the combined sign enter once, in the second product.
void compnixsum2(double* c, const double* a, char ta, const double* b, const double* d, char td, int n, int k, double f,
                 int z) {
    char opa = 'N', opd = 'N';
    double sign = 1.0;
    switch (ta) {
        case 'f':
            break;
        case 'o':
            sign = -sign;
            break;
        case 'm':
            opa = 'T', sign = -sign;
            break;
        default:
            wrong_type("Tx", ta, "CompNIXsum2", "CompNIXsum2:1");
    }
    switch (td) {
        case 'f':
        case 'o':
            break;
        case 'm':
            opd = 'T', sign = -sign;
            break;
        default:
            wrong_type("TY", td, "CompNIXsum2", "CompNIXsum2:2");
    }
    Block w(int64_t(n) * k);
    gemm(opa, 'N', k, n, n, 1.0, a, n, b, n, 0.0, w.p(), k);
    gemm('N', opd, k, k, n, sign * f, w.p(), k, d, n, z != 0 ? 0.0 : 1.0, c, k);
}

// Sums the product in both orders, P Q and Q P, each with its own letter. A nonzero s says that
// the factors are the same, so both orders agree and one product with 2f replaces them. Note that
// k and n change places in the calls.
void compniufgsum(double* c, const double* p, char tp, const double* q, char tq, int s, int k, int n, double f, int z) {
    const double fs = s != 0 ? 2.0 * f : f;
    compniusum(c, p, tp, q, tq, n, k, fs, z);
    // The second order has z = 0 whatever the caller passed, since it must add to the first.
    if (s == 0) compniusum(c, q, tq, p, tp, n, k, fs, 0);
}

void compnixfgsum(double* c, const double* p, char tp, const double* q, char tq, int s, int k, int n, double f, int z) {
    const double fs = s != 0 ? 2.0 * f : f;
    compnixsum(c, p, tp, q, tq, n, k, fs, z);
    if (s == 0) compnixsum(c, q, tq, p, tp, n, k, fs, 0);
}

// Lists the three terms in which one field in turn supplies G and E and the other two supply the U
// matrices. An entry holds three 1-based components within the chosen directions and the 1-based
// position in beta.
void makebetaniperms(const double* f, int first, int ncomp, BetaNiPerms& t) {
    // When f[2] equals f[0], the third permutation is moved up, so that terms with the same
    // leading frequency follow each other.
    const int order[3] = {1, f[2] == f[0] ? 3 : 2, f[2] == f[0] ? 2 : 3};
    for (int p = 0; p < 3; ++p) {
        const int e = order[p];
        const double g[3][3] = {{f[0], f[1], f[2]}, {f[1], f[0], f[2]}, {f[2], f[0], f[1]}};
        for (int k = 0; k < 3; ++k) t.freq[p][k] = g[e - 1][k];
        for (int m = 0; m < NLO.nbeta; ++m) {
            const int ci = NLO.beta[size_t(m)][0] - first + 1, cj = NLO.beta[size_t(m)][1] - first + 1,
                      ck = NLO.beta[size_t(m)][2] - first + 1;
            // Skips components outside the directions in force. With first = 2 and ncomp = 1 only
            // (2,2,2) is left, and it becomes (1,1,1).
            if (ci < 1 || ci > ncomp || cj < 1 || cj > ncomp || ck < 1 || ck > ncomp) continue;
            if (e == 1) t.entry.push_back({ci, cj, ck, m + 1});
            if (e == 2) t.entry.push_back({cj, ci, ck, m + 1});
            if (e == 3) t.entry.push_back({ck, ci, cj, m + 1});
            t.factor.push_back(1.0);
        }
        // A running end and not a length: the entries of permutation p lie between count[p-1] and
        // count[p].
        t.count[p] = int(t.entry.size());
    }
}

namespace {

// Adds to beta, over three permutations, so the caller must pass it zeroed. The four arrays are
// work space for one family each and are filled anew in each permutation.
void makebetani1(double* beta, const double* freqs, double* g1, double* e1, double* u2, double* u3, int nocc, int nmo,
                 int nbf, int first, int ncomp) {
    BetaNiPerms t;
    makebetaniperms(freqs, first, ncomp, t);
    const int64_t mm = int64_t(nmo) * nmo;
    Block w1(mm), w2(int64_t(nocc) * nocc);
    int from = 0;
    for (int p = 0; p < 3; ++p) {
        const double* g = t.freq[p];
        if (getgudef(g[0], g1, 1, nullptr, 0, nullptr, 0, e1, 1, nmo, nbf, ncomp) == 0)
            abrtx("MakeBetaNI1: not GetGUDEf:1");
        if (getgudef(g[1], nullptr, 0, u2, 1, nullptr, 0, nullptr, 0, nmo, nbf, ncomp) == 0)
            abrtx("MakeBetaNI1: not GetGUDEf:2");
        if (getgudef(g[2], nullptr, 0, u3, 1, nullptr, 0, nullptr, 0, nmo, nbf, ncomp) == 0)
            abrtx("MakeBetaNI1: not GetGUDEf:3");
        // Components start at 1, so -1 matches none. The marks are reset here because the matrices
        // just fetched may belong to other frequencies.
        int last23[2] = {-1, -1}, last123[3] = {-1, -1, -1};
        double tr = 0.0;
        for (int k = from; k < t.count[p]; ++k) {
            const auto& e = t.entry[size_t(k)];
            // Equal components alone are not enough, the frequencies must agree as well. In SHG
            // the first permutation has g[1] = g[2], so its entries with equal second and third
            // component need one product.
            const int s = e[1] == e[2] && g[1] == g[2] ? 1 : 0;
            if (e[1] != last23[0] || e[2] != last23[1]) {
                const double* a = u2 + (e[1] - 1) * mm;
                const double* b = u3 + (e[2] - 1) * mm;
                compniufgsum(w1.p(), a, 'f', b, 'f', s, nocc, nmo, 1.0, 1);
                compnixfgsum(w2.p(), a, 'f', b, 'f', s, nocc, nmo, 1.0, 1);
                last23[0] = e[1], last23[1] = e[2];
            }
            if (e[0] != last123[0] || e[1] != last123[1] || e[2] != last123[2]) {
                // G is traced over all orbitals, E over its occupied block alone, though E is
                // stored with leading dimension nmo.
                tr = dtrace('N', 'N', w1.p(), nmo, g1 + (e[0] - 1) * mm, nmo, nmo, nmo) +
                     dtrace('N', 'N', w2.p(), nocc, e1 + (e[0] - 1) * mm, nmo, nocc, nocc);
                last123[0] = e[0], last123[1] = e[1], last123[2] = e[2];
            }
            beta[e[3] - 1] -= 2.0 * t.factor[size_t(k)] * tr;
        }
        from = t.count[p];
    }
}

}  // namespace

void compbetani(double* beta, const double* freqs, int nocc, int nmo, int nbf, int first, int ncomp) {
    fwrite(IOFILE.iw, "('Non-Iterative procedure to compute Beta(',F13.6,';',F13.6,',',F13.6,')')", freqs[0], freqs[1],
           freqs[2]);
    const int64_t fam = int64_t(nmo) * nmo * ncomp;
    Block g1(fam), e1(fam), u2(fam), u3(fam);
    makebetani1(beta, freqs, g1.p(), e1.p(), u2.p(), u3.p(), nocc, nmo, nbf, first, ncomp);
}

void makebetani(double w1, double w2) {
    double beta[27] = {};
    const double freqs[3] = {-(w1 + w2), w1, w2};
    double mu[3] = {};
    int have = 0;
    // The flag 0 merely asks whether the dipole is stored; the call after setbeta passes 1 to get
    // the values for printing.
    getdipole(mu, 0, have);
    if (have == 0) makedipole();
    // For w1 = w2 = 0.05 the loop runs over -0.1, 0.05 and 0.05. The test is made just before each
    // build, so a response made for one frequency can serve a later equal one.
    for (double w : freqs)
        if (getgudef(w, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, VEP.nmo, VEP.nao, VEP.ndir) == 0) makealpha(w);
    compbetani(beta, freqs, VEP.nocc, VEP.nmo, VEP.nao, VEP.dir1, VEP.ndir);
    setbeta(w1, w2, beta);
    getdipole(mu, 1, have);
    if (have == 0) abrtx("MakeBetaNI: not GetDop");
    printbetax(IOFILE.iw, beta, mu, freqs, "Beta tensor [in au]");
    timit(1);
}

}  // namespace korvid

namespace korvid {

// With the letters used, this gives f (P R - Q P), an n by n matrix summed over k. P is of first
// order, Q and R are the second-order U and the difference X - U that compgammani prepares.
void compniufghsum(double* c, const double* p, const double* q, const double* r, int k, int n, double f, int z) {
    compniusum(c, p, 'f', r, 'o', n, k, f, z);
    compniusum(c, q, 'o', p, 'f', n, k, f, 0);
}

// Gives f (P Q - R P) as a k by k matrix; compared with the n by n sum, Q and R have changed
// places.
void compnixfghsum(double* c, const double* p, const double* q, const double* r, int k, int n, double f, int z) {
    compnixsum(c, p, 'f', q, 'o', n, k, f, z);
    compnixsum(c, r, 'o', p, 'f', n, k, f, 0);
}

namespace {

// Holds the three ways to pair the first field with one of the other three, the remaining two
// forming the second-order pair. count works as running ends, as in BetaNiPerms.
struct GammaNiPerms {
    int count[3] = {};
    std::vector<std::array<int, 5>> entry;  // (c1, c2, c3, c4, m), 1-based
    std::vector<double> factor;
    double freq[3][4] = {};
    // Nonzero where the frequency differs from the one the previous permutation left in the
    // arrays.
    int fetch[3][4] = {};
};

void makegammaniperms(const double* f, int first, int ncomp, GammaNiPerms& t) {
    const double g[3][4] = {{f[0], f[1], f[2], f[3]}, {f[0], f[2], f[1], f[3]}, {f[0], f[3], f[1], f[2]}};
    for (int p = 0; p < 3; ++p) {
        for (int r = 0; r < 4; ++r) t.freq[p][r] = g[p][r];
        for (int m = 0; m < NLO.ngamma; ++m) {
            int c[4];
            bool inside = true;
            for (int r = 0; r < 4; ++r) {
                c[r] = NLO.gamma[size_t(m)][size_t(r)] - first + 1;
                inside = inside && c[r] >= 1 && c[r] <= ncomp;
            }
            if (!inside) continue;
            if (p == 0) t.entry.push_back({c[0], c[1], c[2], c[3], m + 1});
            if (p == 1) t.entry.push_back({c[0], c[2], c[1], c[3], m + 1});
            if (p == 2) t.entry.push_back({c[0], c[3], c[1], c[2], m + 1});
            t.factor.push_back(1.0);
        }
        t.count[p] = int(t.entry.size());
    }
    for (int r = 0; r < 4; ++r) {
        // The first pass loads everything, later ones compare with the row before. For freqs (-w,
        // w, 0, 0) the second pass reloads fields 2 and 3, and the third, with the same row (-w,
        // 0, w, 0), reloads nothing.
        t.fetch[0][r] = 1;
        t.fetch[1][r] = g[1][r] != g[0][r] ? 1 : 0;
        t.fetch[2][r] = g[2][r] != g[1][r] ? 1 : 0;
    }
}

}  // namespace

void compgammani(double* gamma, const double* freqs, int nocc, int nmo, int nbf, int first, int ncomp) {
    fwrite(IOFILE.iw, "('Non-Iterative procedure to compute Gamma(',F13.6,';',F13.6,',',F13.6,',',F13.6,')')", freqs[0],
           freqs[1], freqs[2], freqs[3]);
    // A second-order family has one matrix for each ordered pair of components, so three
    // directions make nine matrices in each of the four large arrays.
    const int64_t mm = int64_t(nmo) * nmo, f1 = mm * ncomp, f2 = f1 * ncomp;
    Block g1(f1), u1(f1), e1(f1), g2(f1), u2(f1), e2(f1), g34(f2), u34(f2), x34(f2), e34(f2);
    GammaNiPerms t;
    makegammaniperms(freqs, first, ncomp, t);
    Block w(mm);
    int from = 0;
    for (int p = 0; p < 3; ++p) {
        const double* g = t.freq[p];
        if (t.fetch[p][0] != 0 && getgudef(g[0], g1.p(), 1, u1.p(), 1, nullptr, 0, e1.p(), 1, nmo, nbf, ncomp) == 0)
            abrtx("MakeGammaNI1: not GetGUDEf:1");
        if (t.fetch[p][1] != 0 && getgudef(g[1], g2.p(), 1, u2.p(), 1, nullptr, 0, e2.p(), 1, nmo, nbf, ncomp) == 0)
            abrtx("MakeGammaNI1: not GetGUDEf:2");
        // The family belongs to a pair of frequencies, so a change in either one means reading it
        // again.
        if (t.fetch[p][2] != 0 || t.fetch[p][3] != 0) {
            if (getguxdefg(g[2], g[3], g34.p(), 1, u34.p(), 1, x34.p(), 1, nullptr, 0, e34.p(), 1, nmo, nbf, ncomp) ==
                0)
                abrtx("MakeGammaNI1: not GetGUXDEfg");
            // Done in place and inside the fetch, because a pass that keeps the arrays would
            // otherwise subtract U a second time.
            for (int64_t q = 0; q < f2; ++q) x34.p()[q] -= u34.p()[q];
        }
        for (int k = from; k < t.count[p]; ++k) {
            const auto& e = t.entry[size_t(k)];
            const int s = e[0] == e[1] && g[0] == g[1] ? 1 : 0;
            const int64_t a = (e[0] - 1) * mm, b = (e[1] - 1) * mm;
            // The third component runs fastest: with ncomp = 3, components 2 and 3 give 1 + 3*2 =
            // 7, the eighth matrix.
            const int64_t pr = ((e[2] - 1) + int64_t(ncomp) * (e[3] - 1)) * mm;
            double tr = 0.0;
            compniufghsum(w.p(), u2.p() + b, u34.p() + pr, x34.p() + pr, nocc, nmo, 1.0, 1);
            tr += dtrace('N', 'N', w.p(), nmo, g1.p() + a, nmo, nmo, nmo);
            compnixfghsum(w.p(), u2.p() + b, u34.p() + pr, x34.p() + pr, nocc, nmo, 1.0, 1);
            tr += dtrace('N', 'N', w.p(), nocc, e1.p() + a, nmo, nocc, nocc);
            compniufghsum(w.p(), u1.p() + a, u34.p() + pr, x34.p() + pr, nocc, nmo, 1.0, 1);
            tr += dtrace('N', 'N', w.p(), nmo, g2.p() + b, nmo, nmo, nmo);
            compnixfghsum(w.p(), u1.p() + a, u34.p() + pr, x34.p() + pr, nocc, nmo, 1.0, 1);
            tr += dtrace('N', 'N', w.p(), nocc, e2.p() + b, nmo, nocc, nocc);
            // The last group pairs the second-order G and E with two first-order U matrices, after
            // the groups led by field 1 and by field 2. W is reused throughout, hence z = 1 on
            // each new sum.
            compniufgsum(w.p(), u1.p() + a, 'f', u2.p() + b, 'f', s, nocc, nmo, 1.0, 1);
            tr += dtrace('N', 'N', w.p(), nmo, g34.p() + pr, nmo, nmo, nmo);
            compnixfgsum(w.p(), u1.p() + a, 'f', u2.p() + b, 'f', s, nocc, nmo, 1.0, 1);
            tr += dtrace('N', 'N', w.p(), nocc, e34.p() + pr, nmo, nocc, nocc);
            gamma[e[4] - 1] -= 2.0 * t.factor[size_t(k)] * tr;
        }
        from = t.count[p];
    }
}

void makegammani(double w1, double w2, double w3) {
    double gamma[21] = {};
    const double freqs[4] = {-(w1 + w2 + w3), w1, w2, w3};
    const int nmo = VEP.nmo, nao = VEP.nao, ndir = VEP.ndir;
    for (double w : freqs)
        if (getgudef(w, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0) makealpha(w);
    // These are the pairs left over in the permutations: (w2, w3) in the first, (w1, w3) in the
    // second, (w1, w2) in the third. First-order responses are completed before them.
    const double pairs[3][2] = {{w1, w2}, {w1, w3}, {w2, w3}};
    for (const auto& p : pairs)
        if (getguxdefg(p[0], p[1], nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0)
            makebeta(p[0], p[1]);
    compgammani(gamma, freqs, VEP.nocc, nmo, nao, VEP.dir1, ndir);
    setgamma(w1, w2, w3, gamma);
    printgammax(IOFILE.iw, gamma, freqs, "Gamma tensor [in au]");
    timit(1);
}

}  // namespace korvid
