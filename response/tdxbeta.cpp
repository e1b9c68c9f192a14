// The first hyperpolarisability by iteration of the extended response package: the pair table,
// the second-order right-hand-side pieces, the solve and the contraction.
#include <algorithm>
#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "response/tdxcycle.h"
#include "response/tdxstore.h"
#include "response/tdxwork.h"

namespace korvid {

using namespace tdx;

namespace {

// The first-order sets at w1 and w2 (the same arrays when w2 = w1) for the pieces of a pair table.
struct FirstOrder {
    const double *g1, *u1, *e1, *g2, *u2, *e2;
};

// Visits the entries of the pair table: f(weight, A of the entry, B of the entry, output block).
template <class F>
void over_pairs(const BetaPerms& t, int ndir, int64_t ablock, const double* a1, const double* a2, const double* b1,
                const double* b2, F f) {
    for (int k = 0; k < t.count[1]; ++k) {
        const auto& e = t.entry[size_t(k)];
        const bool pass1 = k < t.count[0];
        // pass 1: A is direction p at w1, B direction q at w2; pass 2 the other way round
        const double* a = (pass1 ? a1 : a2) + (e[0] - 1) * ablock;
        const double* b = (pass1 ? b2 : b1) + (e[1] - 1) * ablock;
        f(t.weight[size_t(k)], a, b, (e[2] - 1) + (e[3] - 1) * ndir, pass1);
    }
}

}  // namespace

// Lists the products that make each block (r,s) symmetric under exchange of the two fields. Pass 1
// pairs r at w1 with s at w2, pass 2 pairs s at w2 with r at w1 in the opposite order of factors.
// The weights reaching a block add up to 2.
void makebetaperms(double w1, double w2, int ndir, BetaPerms& t) {
    const bool equal = w2 == w1;
    t.entry.clear();
    t.weight.clear();
    for (int s = 1; s <= ndir; ++s)
        for (int r = 1; r <= ndir; ++r) {
            t.entry.push_back({r, s, r, s});
            // At equal frequencies and r = s both orders give the same product, so it is entered
            // once with weight 2 and pass 2 skips it.
            t.weight.push_back(equal && r == s ? 2.0 : 1.0);
        }
    t.count[0] = int(t.entry.size());
    for (int s = 1; s <= ndir; ++s)
        for (int r = 1; r <= ndir; ++r) {
            if (equal && r == s) continue;
            t.entry.push_back({s, r, r, s});
            t.weight.push_back(1.0);
        }
    // count[1] is the running total and not the length of pass 2. For ndir = 3 the counts are 9
    // and 18 at different frequencies, 9 and 15 at equal ones.
    t.count[1] = int(t.entry.size());
}

// Needs the first-order sets at w1 and w2 in the store and aborts otherwise; makebeta sees to that
// by running makealpha. The result is ndir*ndir blocks of nmo x nmo.
void makeqfg(double* q, double w1, double w2, int nmo, int nao, int ndir) {
    const int64_t mm = int64_t(nmo) * nmo, fam = mm * ndir;
    const bool same = w2 == w1;
    Block g1(fam), u1(fam), e1(fam);
    if (getgudef(w1, g1.p(), 1, u1.p(), 1, nullptr, 0, e1.p(), 1, nmo, nao, ndir) == 0)
        abrtx("MakeQfg: not GetGUDEf:1");
    // At equal frequencies the second family is an alias of the first, and these blocks shrink to
    // one word to save pool space.
    Block g2(same ? 1 : fam), u2(same ? 1 : fam), e2(same ? 1 : fam);
    const double *G2 = g1.p(), *U2 = u1.p(), *E2 = e1.p();
    if (!same) {
        if (getgudef(w2, g2.p(), 1, u2.p(), 1, nullptr, 0, e2.p(), 1, nmo, nao, ndir) == 0)
            abrtx("MakeQfg: not GetGUDEf:2");
        G2 = g2.p(), U2 = u2.p(), E2 = e2.p();
    }
    BetaPerms t;
    makebetaperms(w1, w2, ndir, t);
    std::fill(q, q + fam * ndir, 0.0);
    // Q(r,s) += w (G_A U_B - U_A E_B)
    for (int k = 0; k < t.count[1]; ++k) {
        const auto& e = t.entry[size_t(k)];
        const bool pass1 = k < t.count[0];
        // G and U of A must come from one frequency, U and E of B from the other. Entry {2,1,1,2}
        // of pass 2 takes A as direction 2 at w2 and B as direction 1 at w1, and adds to block 0 +
        // 1*ndir.
        const double* ga = (pass1 ? g1.p() : G2) + (e[0] - 1) * mm;
        const double* ua = (pass1 ? u1.p() : U2) + (e[0] - 1) * mm;
        const double* ub = (pass1 ? U2 : u1.p()) + (e[1] - 1) * mm;
        const double* eb = (pass1 ? E2 : e1.p()) + (e[1] - 1) * mm;
        double* out = q + ((e[2] - 1) + (e[3] - 1) * ndir) * mm;
        compqterm(out, ga, ua, 'o', ub, eb, nmo, t.weight[size_t(k)]);
    }
}

// Builds the part of the second-order U that is fixed by products of first-order ones. compbeta
// feeds it to makeddstep3, which also saves it for the start of the cycle.
void makexfg(double* x, double w1, double w2, int nmo, int nao, int ndir) {
    const int64_t mm = int64_t(nmo) * nmo, fam = mm * ndir;
    const bool same = w2 == w1;
    Block u1(fam);
    if (getgudef(w1, nullptr, 0, u1.p(), 1, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0)
        abrtx("MakeXfg: not GetGUDEf:1");
    Block u2(same ? 1 : fam);
    const double* U2 = u1.p();
    if (!same) {
        if (getgudef(w2, nullptr, 0, u2.p(), 1, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0)
            abrtx("MakeXfg: not GetGUDEf:2");
        U2 = u2.p();
    }
    BetaPerms t;
    makebetaperms(w1, w2, ndir, t);
    std::fill(x, x + fam * ndir, 0.0);
    // X(r,s) += w U_A U_B
    over_pairs(t, ndir, mm, u1.p(), U2, u1.p(), U2, [&](double w, const double* a, const double* b, int64_t out, bool) {
        compusum(x + out * mm, a, b, 'o', nmo, nmo, w);
    });
}

// Clears dd before filling it, so it has to run before the source steps that add to dd.
void makeddfg(double* dd, double w1, double w2, const double* c, int nocc, int nmo, int nao, int ndir) {
    const int64_t mm = int64_t(nmo) * nmo, nn = int64_t(nao) * nao, fam = mm * ndir;
    const bool same = w2 == w1;
    Block u1(fam);
    if (getgudef(w1, nullptr, 0, u1.p(), 1, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0)
        abrtx("MakeDDfg: not GetGUDEf:1");
    Block u2(same ? 1 : fam);
    const double* U2 = u1.p();
    if (!same) {
        if (getgudef(w2, nullptr, 0, u2.p(), 1, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0)
            abrtx("MakeDDfg: not GetGUDEf:1");
        U2 = u2.p();
    }
    BetaPerms t;
    makebetaperms(w1, w2, ndir, t);
    std::fill(dd, dd + nn * ndir * ndir, 0.0);
    // the leading nmo x nmo part of block (r,s) += -w U_A(:,o) U_B(o,:); then 2 C M C^T
    over_pairs(t, ndir, mm, u1.p(), U2, u1.p(), U2, [&](double w, const double* a, const double* b, int64_t out, bool) {
        // The blocks are nao*nao apart though the product fills nmo*nmo words, which relies on nmo
        // <= nao; compddterm then turns all ndir*ndir blocks to the atomic basis in place.
        compusum(dd + out * nn, a, b, 'f', nocc, nmo, w);
    });
    compddterm(dd, c, nmo, nao, ndir * ndir);
}

// The first index selects the dipole matrix, the second the field at w1 and the third the field at
// w2. With d0 = 1 and ndir = 3, triple (3,1,2) contracts h block 2 with d block 0 + 1*3 = 3.
// Triples with a direction not held keep the caller's value.
void compbetatensor(double* beta, const double* h, const double* d, int nao, int d0, int ndir) {
    const int64_t nn = int64_t(nao) * nao;
    for (int m = 0; m < NLO.nbeta; ++m) {
        const auto& c = NLO.beta[size_t(m)];
        const int pi = c[0] - d0, pj = c[1] - d0, pk = c[2] - d0;
        if (pi < 0 || pi >= ndir || pj < 0 || pj >= ndir || pk < 0 || pk >= ndir) continue;
        beta[m] = -dtrace('S', 'T', h + pi * nn, nao, d + (pj + pk * int64_t(ndir)) * nn, nao, nao, nao);
    }
}

void compbeta(double* beta, double w1, double w2, const double* eps, const double* c, int nocc, int nvir, int nmo,
              int nao, int d0, int ndir) {
    // The second-order response oscillates at the sum frequency, so this is the frequency in the
    // energy denominators and in the resonance check, not w1 or w2.
    const double ws = w1 + w2;
    fwrite(IOFILE.iw, "('Iterative procedure to compute Beta(',F13.6,';',F13.6,',',F13.6,')')", -ws, w1, w2);
    const int64_t nn = int64_t(nao) * nao, mm = int64_t(nmo) * nmo;
    const int nrhs = ndir * ndir;
    Block dd(nn * nrhs);
    makeddfg(dd.p(), w1, w2, c, nocc, nmo, nao, ndir);
    makeddstep0();
    // The dipole field is linear and gives no second-order source, hence the switch 0.
    makeddstep1(dd.p(), c, eps, ws, nullptr, 0, nocc, nvir, nmo, nao, nrhs);
    {
        // Q and later X each live in their own scope, so their pool space is back before the cycle
        // takes its own blocks.
        Block q(mm * nrhs);
        makeqfg(q.p(), w1, w2, nmo, nao, ndir);
        makeddstep2(dd.p(), c, eps, ws, q.p(), 1, nocc, nvir, nmo, nao, nrhs);
    }
    {
        Block x(mm * nrhs);
        makexfg(x.p(), w1, w2, nmo, nao, ndir);
        makeddstep3(dd.p(), c, x.p(), 1, nocc, nmo, nao, nrhs);
    }
    Block d(nn * nrhs);
    tdhfcycle(
        getdjk,
        [d0, ndir](int unit, int n, double e) {
            // Right-hand sides count from 1 with the w1 direction fastest: for ndir = 3, n = 4
            // gives p = 1 and q = 2. The w2 direction q is printed first.
            const int p = (n - 1) % ndir + 1, q = (n - 1) / ndir + 1;
            fwrite(unit, "('  Field directions ',A1,A1,' converged within ',E13.6)", letter(d0 + q - 1),
                   letter(d0 + p - 1), e);
        },
        c, eps, ws, d.p(), dd.p(), nocc, nvir, nmo, nao, nrhs);
    {
        Block u(nn * nrhs), e(mm * nrhs), x(mm * nrhs);
        // The cycle has replaced the source in dd by the two-electron matrices, and these are what
        // the completion works on.
        completeguxe(c, eps, ws, dd.p(), u.p(), x.p(), e.p(), nocc, nmo, nao, nrhs);
        freeguxdefg(w1, w2);
        setguxdefg(w1, w2, dd.p(), u.p(), x.p(), d.p(), e.p(), nmo, nao, ndir);
    }
    // dd has ndir*ndir blocks, enough for the ndir dipole matrices once the response is stored.
    if (gethf(dd.p(), 1) == 0) abrtx("CompBeta: not GetHF");
    compbetatensor(beta, dd.p(), d.p(), nao, d0, ndir);
}

void makebeta(double w1, double w2) {
    double beta[27] = {};
    if (gethf(nullptr, 0) == 0) makehf();
    double mu[3] = {};
    int have = 0;
    getdipole(mu, 0, have);
    if (have == 0) makedipole();
    // makealpha is called for the first-order set it stores as well as for the tensor. When w2 =
    // w1 the second turn finds the set left by the first, so nothing is solved twice.
    for (double w : {w1, w2})
        if (getgudef(w, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, VEP.nmo, VEP.nao, VEP.ndir) == 0) makealpha(w);
    const int nao = VEP.nao, nmo = VEP.nmo;
    {
        Block eps(nmo), c(int64_t(nao) * nmo);
        getenergy(eps.p(), nmo);
        getlcao(c.p(), nmo, nao);
        compbeta(beta, w1, w2, eps.p(), c.p(), VEP.nocc, VEP.nvir, nmo, nao, VEP.dir1, VEP.ndir);
    }
    setbeta(w1, w2, beta);
    // The earlier call, with switch 0, asked whether the moment exists; this one fetches it for
    // the printout.
    getdipole(mu, 1, have);
    if (have == 0) abrtx("Make Beta:not GotDip");
    const double freqs[3] = {-(w1 + w2), w1, w2};
    printbetax(IOFILE.iw, beta, mu, freqs, "Beta tensor [in au]");
    timit(1);
}

}  // namespace korvid
