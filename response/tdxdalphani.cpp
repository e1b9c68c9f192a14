// Nuclear derivatives of the dynamic polarisability alpha(-w;w) without iteration, from the
// first-order field responses at w, the nuclear first-order responses of the analytic Hessian and
// the derivative field operators.
#include <algorithm>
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

// Position of element (i, j) (directions 1..3) in a tensor of the alpha list.
int alpha_slot(int i, int j) {
    // The callers add the result straight to 9*x, so the list has to contain each ordered pair of
    // the computed directions.
    for (int m = 0; m < NLO.nalpha; ++m)
        if (NLO.alpha[size_t(m)][0] == i && NLO.alpha[size_t(m)][1] == j) return m;
    return -1;
}

}  // namespace

// U(Q:a, P:tP) + U(P:tP, Q:a) and X(P:tP, Q:a) + X(Q:a, P:tP).
void compniufasum(double* c, const double* p, char tp, const double* q, int k, int n, double f, int z) {
    // The flag z goes to the first call alone. With z = 1 that call starts c afresh and the
    // second, given 0, adds to it. Passing z to both would lose the first product.
    compniusum(c, q, 'a', p, tp, n, k, f, z);
    compniusum(c, p, tp, q, 'a', n, k, f, 0);
}
// Follows the same rule for z as compniufasum, with the order of the two factors exchanged.
void compnixfasum(double* c, const double* p, char tp, const double* q, int k, int n, double f, int z) {
    compnixsum(c, p, tp, q, 'a', n, k, f, z);
    compnixsum(c, q, 'a', p, tp, n, k, f, 0);
}

// -Sum(D^c1 o H^x_c2) - Sum(D^c2 o F^x_c1).
void makedalphadxni1(double* dalpha, double w, double* hx, double* dw, int nmo, int nbf, int first, int ncomp,
                     int nparam) {
    // This step must be the first of the three, because its first loop assigns the elements with
    // '=' while everything later adds to or subtracts from them. hx and dw are work arrays
    // supplied by the caller.
    const int64_t nn = int64_t(nbf) * nbf;
    if (getgudef(w, nullptr, 0, nullptr, 0, dw, 1, nullptr, 0, nmo, nbf, ncomp) == 0)
        abrtx("MakedAlphaDxNI1: not GetGUDEf");
    if (gethfa(hx, 1) == 0) abrtx("MakedAlphaDxNI1: not GetHfa");
    for (int x = 0; x < nparam; ++x)
        for (int c1 = 0; c1 < ncomp; ++c1)
            for (int c2 = 0; c2 < ncomp; ++c2)
                dalpha[9 * x + alpha_slot(c2 + first, c1 + first)] =
                    -dtrace('N', 'S', dw + c1 * nn, nbf, hx + (c2 + int64_t(x) * ncomp) * nn, nbf, nbf, nbf);
    // hx is overwritten here with the derivative field operators at w, so the loop over H^x has to
    // be finished. dw stays valid and serves both loops. The element is again (c2, c1), but the
    // density now carries c2 and the operator c1.
    if (getfffa(w, hx, 1) == 0) abrtx("MakedAlphaDxNI1: not GetFFfa");
    for (int x = 0; x < nparam; ++x)
        for (int c1 = 0; c1 < ncomp; ++c1)
            for (int c2 = 0; c2 < ncomp; ++c2)
                dalpha[9 * x + alpha_slot(c2 + first, c1 + first)] -=
                    dtrace('N', 'S', dw + c2 * nn, nbf, hx + (c1 + int64_t(x) * ncomp) * nn, nbf, nbf, nbf);
}

// The overlap-derivative terms with the orbital-energy factors.
void makedalphadxni2(double* dalpha, double w, double* eps, double* ix, double* uw, int nocc, int nmo, int nbf,
                     int first, int ncomp, int nparam) {
    const int64_t mm = int64_t(nmo) * nmo;
    getenergy(eps, nmo);
    if (getgudef(w, nullptr, 0, uw, 1, nullptr, 0, nullptr, 0, nmo, nbf, ncomp) == 0)
        abrtx("MakedAlphaDxNI2: not GetGUDEf");
    if (getguidea(nullptr, 0, nullptr, 0, ix, 1, nullptr, 0, nullptr, 0, nmo, nbf, nparam) == 0)
        abrtx("MakedAlphaDxNI2: not GetGUIDEa");
    // t has nmo*nocc elements and is used in two shapes, first nmo x nocc and then nocc x nmo. v
    // receives one partial trace per occupied orbital, and is kept at least one element long.
    std::vector<double> t(static_cast<size_t>(int64_t(nmo) * nocc)), v(static_cast<size_t>(std::max(nocc, 1)));
    for (int x = 0; x < nparam; ++x)
        for (int c1 = 0; c1 < ncomp; ++c1) {
            const double* u1 = uw + c1 * mm;
            const double* ia = ix + x * mm;
            // T = I^x U^c1(:,o), nmo x nocc
            gemm('N', 'N', nmo, nocc, nmo, 1.0, ia, nmo, u1, nmo, 0.0, t.data(), nmo);
            // The product with I^x does not depend on c2, so it is formed once and contracted with
            // the response of each second direction.
            for (int c2 = 0; c2 < ncomp; ++c2) {
                vtrace(v.data(), 'T', 'N', uw + c2 * mm, nmo, t.data(), nmo, nocc, nmo);
                double s = 0;
                // The trace is split by occupied orbital because each share carries its own energy
                // factor. With w = 0.1 and eps[k] = -0.5 the factor is 0.6, so the element falls
                // by 1.2*v[k].
                for (int k = 0; k < nocc; ++k) s += v[size_t(k)] * (w - eps[k]);
                dalpha[9 * x + alpha_slot(c2 + first, c1 + first)] -= 2.0 * s;
            }
            // T' = U^c1(o,:) I^x, nocc x nmo
            gemm('N', 'N', nocc, nmo, nmo, 1.0, u1, nmo, ia, nmo, 0.0, t.data(), nocc);
            for (int c2 = 0; c2 < ncomp; ++c2) {
                vtrace(v.data(), 'N', 'T', t.data(), nocc, uw + c2 * mm, nmo, nocc, nmo);
                double s = 0;
                // Here the frequency enters with the opposite sign relative to the orbital energy.
                // For the same w = 0.1 and eps[k] = -0.5 the factor is -0.4, and the element
                // changes by -0.8*v[k].
                for (int k = 0; k < nocc; ++k) s += v[size_t(k)] * (eps[k] + w);
                dalpha[9 * x + alpha_slot(c2 + first, c1 + first)] += 2.0 * s;
            }
        }
}

// The products of the field and nuclear orbital responses with the Fock responses.
void makedalphadxni3(double* dalpha, double w, double* uw, double* gw, double* ew, double* ux, double* gx, double* ex,
                     int nocc, int nmo, int nbf, int first, int ncomp, int nparam) {
    const int64_t mm = int64_t(nmo) * nmo;
    if (getgudef(w, gw, 1, uw, 1, nullptr, 0, ew, 1, nmo, nbf, ncomp) == 0) abrtx("MakedAlphaDxNI3: not GetGUDEf");
    if (getguidea(gx, 1, ux, 1, nullptr, 0, nullptr, 0, ex, 1, nmo, nbf, nparam) == 0)
        abrtx("MakedAlphaDxNI3: not GetGUIDEa");
    // A single work matrix is enough, because each product below is built with z = 1 and is fully
    // used before the next one replaces it.
    Block wb(mm);
    double* W = wb.p();
    // Takes directions counted from 0 within the computed range and adds first to reach the
    // numbers used in the alpha list.
    auto at = [&](int x, int i, int j) -> double& { return dalpha[9 * x + alpha_slot(i + first, j + first)]; };
    for (int x = 0; x < nparam; ++x)
        for (int c1 = 0; c1 < ncomp; ++c1) {
            const double* u1 = uw + c1 * mm;
            const double* uxx = ux + x * mm;
            compniufasum(W, u1, 'f', uxx, nocc, nmo, 1.0, 1);
            for (int c2 = 0; c2 < ncomp; ++c2) at(x, c2, c1) -= 2.0 * block_sum(W, nmo, gw + c2 * mm, nmo, nmo);
            // The X-type product is contracted with the occupied part of E, so W is read here with
            // leading dimension nocc, while E keeps nmo. The U-type product before it uses nmo for
            // both.
            compnixfasum(W, u1, 'f', uxx, nocc, nmo, 1.0, 1);
            for (int c2 = 0; c2 < ncomp; ++c2) at(x, c2, c1) -= 2.0 * block_sum(W, nocc, ew + c2 * mm, nmo, nocc);
            // The 'm' form of the field response gives the element with the directions exchanged,
            // (c1, c2) in place of (c2, c1), and is contracted by block_trace where the 'f' form
            // uses block_sum.
            compniufasum(W, u1, 'm', uxx, nocc, nmo, 1.0, 1);
            for (int c2 = 0; c2 < ncomp; ++c2) at(x, c1, c2) -= 2.0 * block_trace(W, nmo, gw + c2 * mm, nmo, nmo);
            compnixfasum(W, u1, 'm', uxx, nocc, nmo, 1.0, 1);
            for (int c2 = 0; c2 < ncomp; ++c2) at(x, c1, c2) -= 2.0 * block_trace(W, nocc, ew + c2 * mm, nmo, nocc);
        }
    // These products join two field responses and do not involve the nuclear parameter. W is
    // therefore built once per direction pair and contracted with the nuclear G and E of all
    // parameters, which keeps the loop over x innermost.
    for (int c1 = 0; c1 < ncomp; ++c1)
        for (int c2 = 0; c2 < ncomp; ++c2) {
            compniufgsum(W, uw + c2 * mm, 'm', uw + c1 * mm, 'f', 0, nocc, nmo, 1.0, 1);
            for (int x = 0; x < nparam; ++x) at(x, c2, c1) -= 2.0 * block_sum(W, nmo, gx + x * mm, nmo, nmo);
            compnixfgsum(W, uw + c2 * mm, 'm', uw + c1 * mm, 'f', 0, nocc, nmo, 1.0, 1);
            for (int x = 0; x < nparam; ++x) at(x, c2, c1) -= 2.0 * block_sum(W, nocc, ex + x * mm, nmo, nocc);
        }
}

// The element values are assigned in the first step and accumulated in the other two, so the order
// matters. Each step fetches its own sets into a scoped block, which keeps the peak memory at that
// of the largest step and not at the sum.
void compdalphadxni(double* dalpha, double w, int nocc, int nmo, int nbf, int first, int ncomp, int nparam) {
    fwrite(IOFILE.iw, "('Non-Iterative procedure to compute dAlphadX(',F13.6,';',F13.6,')')", -w, w);
    const int64_t nn = int64_t(nbf) * nbf, mm = int64_t(nmo) * nmo;
    {
        Block hx(nn * ncomp * nparam), dw(nn * ncomp);
        makedalphadxni1(dalpha, w, hx.p(), dw.p(), nmo, nbf, first, ncomp, nparam);
    }
    {
        Block eps(nmo), ix(mm * nparam), uw(mm * ncomp);
        makedalphadxni2(dalpha, w, eps.p(), ix.p(), uw.p(), nocc, nmo, nbf, first, ncomp, nparam);
    }
    {
        Block uw(mm * ncomp), gw(mm * ncomp), ew(mm * ncomp), ux(mm * nparam), gx(mm * nparam), ex(mm * nparam);
        makedalphadxni3(dalpha, w, uw.p(), gw.p(), ew.p(), ux.p(), gx.p(), ex.p(), nocc, nmo, nbf, first, ncomp, nparam);
    }
}

// Needs the same stored sets as makedalphadx, but solves no equations for the mixed response and
// stores no mixed set. A later beta derivative therefore still has to run makedalphadx for its
// frequencies.
void makedalphadxni(double w) {
    const int nao = VEP.nao, nmo = VEP.nmo, ndir = VEP.ndir, nx = VEP.ncoord;
    if (getguidea(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, nx) == 0)
        abrtx("MakedAlphadXNI: not GetGUIDEa");
    if (getgudef(w, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0) makealpha(w);
    if (gethf(nullptr, 0) == 0) makehf();
    if (gethfa(nullptr, 0) == 0) makehfa();
    if (getfffa(w, nullptr, 0) == 0) makefffa(w);
    // Elements for directions outside the computed range are not written later and stay zero.
    std::vector<double> dalpha(static_cast<size_t>(9) * nx, 0.0);
    compdalphadxni(dalpha.data(), w, VEP.nocc, nmo, nao, VEP.dir1, ndir, nx);
    const double freqs[2] = {-w, w};
    // Shares the tables, the projection onto modes and the storing for the Raman report with the
    // iterative route, so both give the same form of output.
    postdalphadx(freqs, dalpha.data());
    timit(1);
}

}  // namespace korvid
