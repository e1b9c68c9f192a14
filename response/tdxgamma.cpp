// The second hyperpolarisability by iteration of the extended response package: the triple
// table, the third-order right-hand-side pieces, the solve and the contraction.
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

// Builds the third-order response at three frequencies from the stored first- and second-order
// sets and contracts it to the gamma tensor. makegamma first makes sure that the lower-order sets
// exist, since third_order_piece aborts when one is absent. compgamma then assembles the
// right-hand side, iterates it to convergence, stores the resulting set and traces its density
// with the field operators. Throughout, a block number runs over three directions, the one
// belonging to w1 fastest.
enum class Piece { Q, X, DD };

// One third-order piece: for each pass the first-order set at its first frequency and the
// second-order set at its pair, then every entry of the pass into its output block.
void third_order_piece(Piece kind, double* out, double w1, double w2, double w3, const double* c, int nocc, int nmo,
                       int nao, int ndir) {
    const int64_t mm = int64_t(nmo) * nmo, nn = int64_t(nao) * nao, n1 = mm * ndir, n2 = n1 * ndir;
    // A DD block has AO size from the start, although its MO matrix of nmo by nmo is gathered at
    // its front; compddterm later turns it to the AO basis in place.
    const int64_t ob = kind == Piece::DD ? nn : mm;
    std::fill(out, out + ob * ndir * ndir * ndir, 0.0);
    GammaPerms t;
    makegammaperms(w1, w2, w3, ndir, t);
    const char* who = kind == Piece::Q ? "CompQfgh" : kind == Piece::X ? "CompXfgh" : "CompDDfgh";
    const bool q = kind == Piece::Q;
    // Sets that this kind of piece does not use get a single word, and the matching flag in the
    // calls below is 0.
    Block g1(q ? n1 : 1), u1(n1), e1(q ? n1 : 1), g2(q ? n2 : 1), u2(n2), x2(q ? 1 : n2), e2(q ? n2 : 1);
    int from = 0;
    for (int pass = 0; pass < 3; ++pass) {
        const double* f = t.freq[pass];
        if (getgudef(f[0], g1.p(), q, u1.p(), 1, nullptr, 0, e1.p(), q, nmo, nao, ndir) == 0)
            abrtx(std::string(who) + ": not GetGUDEf:1");
        if (getguxdefg(f[1], f[2], g2.p(), q, u2.p(), 1, x2.p(), q ? 0 : 1, nullptr, 0, e2.p(), q, nmo, nao, ndir) == 0)
            abrtx(std::string(who) + ": not GetGUDEf:2");
        // From here on x2 holds the difference, which both the X and the DD terms use. It is
        // loaded anew in each pass, so the subtraction is done once per load.
        if (!q)
            for (int64_t k = 0; k < n2; ++k) x2.p()[k] -= u2.p()[k];  // X2 - U2
        for (int k = from; k < t.count[pass]; ++k) {
            const auto& e = t.entry[size_t(k)];
            // Entries are 1-based. For ndir = 3 the second-order pair (2, 3) is block 1 + 2 * 3 =
            // 7, with the direction of f[1] fastest, as in the call that loaded it.
            const int64_t a = (e[0] - 1) * mm, b = ((e[1] - 1) + (e[2] - 1) * int64_t(ndir)) * mm;
            // For ndir = 3 the directions (2, 1, 3) go to block 1 + 0 + 2 * 9 = 19. All three
            // passes add to the same block, which is why out is cleared only once.
            double* p = out + ((e[3] - 1) + (e[4] - 1) * int64_t(ndir) + (e[5] - 1) * int64_t(ndir) * ndir) * ob;
            const double w = t.weight[size_t(k)];
            switch (kind) {
                case Piece::Q:
                    // The two calls add G1 U2 - U1 E2 and G2 U1 - U2 E1, the two orders in which a
                    // first- and a second-order set combine.
                    compqterm(p, g1.p() + a, u1.p() + a, 'o', u2.p() + b, e2.p() + b, nmo, w);
                    compqterm(p, g2.p() + b, u2.p() + b, 'o', u1.p() + a, e1.p() + a, nmo, w);
                    break;
                case Piece::X:  // U1_A U2_B + (U2_B - X2_B) U1_A
                    compusum(p, u1.p() + a, u2.p() + b, 'o', nmo, nmo, w);
                    compusum(p, x2.p() + b, u1.p() + a, 'f', nmo, nmo, w);
                    break;
                case Piece::DD:  // U1_A(:,o) (X2_B - U2_B)(o,:) - U2_B(:,o) U1_A(o,:)
                    compusum(p, u1.p() + a, x2.p() + b, 'o', nocc, nmo, w);
                    compusum(p, u2.p() + b, u1.p() + a, 'f', nocc, nmo, w);
                    break;
            }
        }
        from = t.count[pass];
    }
    // Must wait until all passes have added their MO terms, because it overwrites each block with
    // its AO form.
    if (kind == Piece::DD) compddterm(out, c, nmo, nao, ndir * ndir * ndir);
}

}  // namespace

// Pass 0 pairs w1 with (w2, w3), pass 1 w2 with (w1, w3) and pass 2 w3 with (w1, w2). An entry
// holds the first-order direction, the two second-order directions and the output directions r, s,
// t, where r always goes with w1, s with w2 and t with w3.
void makegammaperms(double w1, double w2, double w3, int ndir, GammaPerms& t) {
    const double f[3][3] = {{w1, w2, w3}, {w2, w1, w3}, {w3, w1, w2}};
    t.entry.clear();
    t.weight.clear();
    for (int pass = 0; pass < 3; ++pass) {
        for (int k = 0; k < 3; ++k) t.freq[pass][k] = f[pass][k];
        for (int tt = 1; tt <= ndir; ++tt)
            for (int s = 1; s <= ndir; ++s)
                for (int r = 1; r <= ndir; ++r) {
                    if (pass == 0) t.entry.push_back({r, s, tt, r, s, tt});
                    if (pass == 1) t.entry.push_back({s, r, tt, r, s, tt});
                    if (pass == 2) t.entry.push_back({tt, r, s, r, s, tt});
                    t.weight.push_back(1.0);
                }
        // The count is cumulative: with ndir = 3 it is 27, 54 and 81, so a pass covers the entries
        // from the previous count up to its own.
        t.count[pass] = int(t.entry.size());
    }
    std::fill(t.load, t.load + 9, 1);
}

void makeqfgh(double* q, double w1, double w2, double w3, int nmo, int nao, int ndir) {
    third_order_piece(Piece::Q, q, w1, w2, w3, nullptr, 0, nmo, nao, ndir);
}
void makexfgh(double* x, double w1, double w2, double w3, int nmo, int nao, int ndir) {
    third_order_piece(Piece::X, x, w1, w2, w3, nullptr, 0, nmo, nao, ndir);
}
void makeddfgh(double* dd, double w1, double w2, double w3, const double* c, int nocc, int nmo, int nao, int ndir) {
    third_order_piece(Piece::DD, dd, w1, w2, w3, c, nocc, nmo, nao, ndir);
}

// Each component is minus the trace of the operator of its first direction with the density block
// of the other three. h needs ndir blocks and d needs ndir cubed.
void compgammatensor(double* gamma, const double* h, const double* d, int nao, int d0, int ndir) {
    const int64_t nn = int64_t(nao) * nao;
    for (int m = 0; m < NLO.ngamma; ++m) {
        const auto& c = NLO.gamma[size_t(m)];
        int p[4];
        bool inside = true;
        for (int k = 0; k < 4; ++k) {
            p[k] = c[size_t(k)] - d0;
            inside = inside && p[k] >= 0 && p[k] < ndir;
        }
        // A component with a direction outside d0 to d0 + ndir - 1 keeps the value it had, so the
        // caller clears gamma beforehand.
        if (!inside) continue;
        const int64_t blk = p[1] + p[2] * int64_t(ndir) + p[3] * int64_t(ndir) * ndir;
        gamma[m] = -dtrace('S', 'T', h + p[0] * nn, nao, d + blk * nn, nao, nao, nao);
    }
}

// dd changes its meaning on the way: first the right-hand side, after the cycle the matrices that
// completeguxe takes as G, and at the end the field operators for the trace. The pieces Q and X
// live in scopes of their own, so the two are not held at once.
void compgamma(double* gamma, double w1, double w2, double w3, const double* eps, const double* c, int nocc, int nvir,
               int nmo, int nao, int d0, int ndir) {
    const double ws = w1 + w2 + w3;
    fwrite(IOFILE.iw, "('Iterative procedure to compute Gamma(',F13.6,';',F13.6,',',F13.6,',',F13.6,')')", -ws, w1, w2,
           w3);
    const int64_t nn = int64_t(nao) * nao, mm = int64_t(nmo) * nmo;
    const int nrhs = ndir * ndir * ndir;
    Block dd(nn * nrhs);
    makeddfgh(dd.p(), w1, w2, w3, c, nocc, nmo, nao, ndir);
    makeddstep0();
    makeddstep1(dd.p(), c, eps, ws, nullptr, 0, nocc, nvir, nmo, nao, nrhs);
    {
        Block q(mm * nrhs);
        makeqfgh(q.p(), w1, w2, w3, nmo, nao, ndir);
        makeddstep2(dd.p(), c, eps, ws, q.p(), 1, nocc, nvir, nmo, nao, nrhs);
    }
    {
        Block x(mm * nrhs);
        makexfgh(x.p(), w1, w2, w3, nmo, nao, ndir);
        makeddstep3(dd.p(), c, x.p(), 1, nocc, nmo, nao, nrhs);
    }
    Block d(nn * nrhs);
    tdhfcycle(
        getdjk,
        [d0, ndir](int unit, int n, double e) {
            // Splits the 1-based right-hand side number. For ndir = 3, n = 6 gives p = 3, q = 2
            // and t = 1, where p belongs to w1.
            const int p = (n - 1) % ndir + 1, q = (n - 1) / ndir % ndir + 1, t = (n - 1) / (ndir * ndir) + 1;
            fwrite(unit, "('  Field directions ',3A1,' converged within ',E13.6)", letter(d0 + t - 1),
                   letter(d0 + q - 1), letter(d0 + p - 1), e);
        },
        c, eps, ws, d.p(), dd.p(), nocc, nvir, nmo, nao, nrhs);
    {
        // u has AO size because completeguxe may first read the AO matrices F into it.
        Block u(nn * nrhs), e(mm * nrhs), x(mm * nrhs);
        completeguxe(c, eps, ws, dd.p(), u.p(), x.p(), e.p(), nocc, nmo, nao, nrhs);
        freeguxdefgh(w1, w2, w3);
        setguxdefgh(w1, w2, w3, dd.p(), u.p(), x.p(), d.p(), e.p(), nmo, nao, ndir);
    }
    // This overwrites dd, so it has to come after setguxdefgh has been given G.
    if (gethf(dd.p(), 1) == 0) abrtx("CompGamma: not GetHF");
    compgammatensor(gamma, dd.p(), d.p(), nao, d0, ndir);
}

// Calls with null pointers and zero flags only ask whether a set is stored. The first-order sets
// are asked for at each frequency and the second-order ones at each pair, exactly those the three
// passes of makegammaperms load.
void makegamma(double w1, double w2, double w3) {
    double gamma[21] = {};
    if (gethf(nullptr, 0) == 0) makehf();
    const int nmo = VEP.nmo, nao = VEP.nao, ndir = VEP.ndir;
    for (double w : {w1, w2, w3})
        if (getgudef(w, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0) makealpha(w);
    const double pairs[3][2] = {{w1, w2}, {w1, w3}, {w2, w3}};
    for (const auto& p : pairs)
        if (getguxdefg(p[0], p[1], nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0)
            makebeta(p[0], p[1]);
    {
        Block eps(nmo), c(int64_t(nao) * nmo);
        getenergy(eps.p(), nmo);
        getlcao(c.p(), nmo, nao);
        compgamma(gamma, w1, w2, w3, eps.p(), c.p(), VEP.nocc, VEP.nvir, nmo, nao, VEP.dir1, ndir);
    }
    setgamma(w1, w2, w3, gamma);
    const double freqs[4] = {-(w1 + w2 + w3), w1, w2, w3};
    printgammax(IOFILE.iw, gamma, freqs, "Gamma tensor [in au]");
    timit(1);
}

}  // namespace korvid
