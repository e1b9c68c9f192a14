// Second nuclear derivatives in RUNTYP=TDHFX: the second derivatives of the field operators and of
// the Fock operator of the SCF density, the second-order overlap terms of the nuclear responses,
// and the second derivatives of the dipole moment without iteration.
#include <algorithm>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/records/molecule.h"
#include "derivatives/anahess.h"
#include "derivatives/dipder.h"
#include "response/tdxstore.h"
#include "response/tdxwork.h"

namespace korvid {

using namespace tdx;

namespace {

// The normal modes when derivatives are taken along them (stop text when they are missing).
std::vector<double> modes_or_stop(const char* stop) {
    std::vector<double> l;
    // An empty vector signals that no modes are in use: both callers test l.empty() and then pass
    // dxytodab a null matrix with flag 0. A filled one holds VEP.ncart by VEP.ncoord values.
    if (igetvep(4) == 0) return l;
    l.assign(static_cast<size_t>(VEP.ncart) * VEP.ncoord, 0.0);
    if (getfnm(nullptr, 0, l.data(), 1) == 0) abrtx(stop);
    return l;
}

}  // namespace

// ------------------------------------------------------------------ second-order operators

void makehfab() {
    lwrite(IOFILE.iw, "TDHFX:MakeHfab():begin");
    const int nao = VEP.nao, ndir = VEP.ndir, nat = INFOA.nat, nc = VEP.ncoord;
    // Each of the nat(nat+1)/2 atom pairs, diagonal included, carries nine Cartesian components.
    // Three atoms give 6 pairs and npair9 = 54, while nine coordinates give np = 45, so the
    // integral buffer s and the packed buffer t differ in size even without modes.
    const int64_t nn = int64_t(nao) * nao, npair9 = 9 * (int64_t(nat) * (nat + 1) / 2), np = int64_t(nc) * (nc + 1) / 2;
    const std::vector<double> l = modes_or_stop("MAKEHFAB:1");
    std::vector<double> s(static_cast<size_t>(nn * npair9 * ndir)), t(static_cast<size_t>(nn * np * ndir));
    dipder(nullptr, nullptr, nullptr, nullptr, 0, s.data(), nao, ndir, int32_t(npair9), Word8("DIPD2INT"));
    dxytodab(l.empty() ? nullptr : l.data(), l.empty() ? 0 : 1, s.data(), t.data(), int(nn), nat, nc, ndir);
    sethfab(t.data(), nao, ndir, int(np));
    lwrite(IOFILE.iw, "TDHFX:MakeHfab():end");
    timit(1);
}

// Contracts the second-derivative two-electron integrals with the m densities in d and leaves one
// nao by nao matrix per packed coordinate pair and density in g. The caller must provide room for
// nao * nao * np * m values, np being nc(nc+1)/2.
void getdjkab(const double* d, double* g, int m) {
    lwrite(IOFILE.iw, "module TDHFX");
    lwrite(IOFILE.iw, lformat({"GetDJKab:", m}));
    const int nao = VEP.nao, nat = INFOA.nat, nc = VEP.ncoord;
    const int64_t nn = int64_t(nao) * nao, npair9 = 9 * (int64_t(nat) * (nat + 1) / 2);
    // The switches are global and shared with other derivative code, so they are saved and put
    // back right after the integral call, before modes_or_stop can end the run.
    const std::array<int32_t, 8> saved = HSSPAR.sw;
    HSSPAR.sw = {0, 0, 1, 0, 0, 0, 1, 0};
    std::vector<double> block(static_cast<size_t>(nn * npair9 * m), 0.0);
    dderjkvepx(d, block.data(), nao, int(npair9), m, 2);
    HSSPAR.sw = saved;
    const std::vector<double> l = modes_or_stop("GETDJKAB:1");
    dxytodab(l.empty() ? nullptr : l.data(), l.empty() ? 0 : 1, block.data(), g, int(nn), nat, nc, m);
}

// Adds T(a,b) + T(b,a) to the packed pair matrices, for m densities. Because both orders are
// summed, it does not matter which index of t is the derivative and which the perturbed density.
// For a == b the same matrix is added twice, which is the factor the product rule asks for.
void adddfajkb(double* p, const double* t, int nao, int nc, int m) {
    const int64_t nn = int64_t(nao) * nao;
    int64_t pair = 0;
    for (int a = 0; a < nc; ++a)
        for (int b = 0; b <= a; ++b, ++pair)
            for (int j = 0; j < m; ++j) {
                // The output is packed over b <= a and the input is the full nc by nc square. With
                // nc = 3 and m = 1, a = 2 and b = 1 update pair 4 from input matrices 7 and 5.
                double* o = p + (pair * m + j) * nn;
                const double* tab = t + ((int64_t(a) * nc + b) * m + j) * nn;
                const double* tba = t + ((int64_t(b) * nc + a) * m + j) * nn;
                for (int64_t k = 0; k < nn; ++k) o[k] += tab[k] + tba[k];
            }
}

// Builds the part of the second-order Fock operator that needs no second-order density: the
// one-electron second derivatives, the SCF density with second-derivative integrals, and the
// first-order densities with first-derivative integrals. The one-electron terms and the
// first-order densities must already be stored, or the run stops.
void makeffab() {
    const int nao = VEP.nao, nmo = VEP.nmo, nc = VEP.ncoord;
    const int64_t nn = int64_t(nao) * nao, np = int64_t(nc) * (nc + 1) / 2;
    std::vector<double> c(static_cast<size_t>(nao) * nmo), d0(static_cast<size_t>(nn));
    getlcao(c.data(), nmo, nao);
    maked0(d0.data(), c.data(), VEP.nocc, nmo, nao);
    std::vector<double> g(static_cast<size_t>(nn * np)), h(g.size());
    getdjkab(d0.data(), g.data(), 1);
    if (gethab(h.data(), 1) == 0) abrtx("MAKEFFAB:1");
    for (size_t k = 0; k < g.size(); ++k) g[k] += h[k];
    std::vector<double> da(static_cast<size_t>(nn * nc));
    if (getguidea(nullptr, 0, nullptr, 0, nullptr, 0, da.data(), 1, nullptr, 0, nmo, nao, nc) == 0)
        abrtx("MAKEFFAB:2");
    std::vector<double> t(static_cast<size_t>(nn * nc * nc));
    // All nc perturbed densities go in together, so t holds nc * nc matrices, one for each ordered
    // combination of derivative and density.
    getdjka(da.data(), t.data(), nc);
    adddfajkb(g.data(), t.data(), nao, nc, 1);
    setffab(g.data(), nao, int(np));
}

// Accumulates onto j, so the caller must have loaded the second-derivative overlap terms there
// first; the result is J^ab = I^ab + I^b U^a + I^a U^b. The pair counter follows a(a+1)/2 + b, the
// order shared by the packed arrays here.
void compjab(double* j, const double* u, const double* i, int n, int nc) {
    const int64_t mm = int64_t(n) * n;
    int64_t pair = 0;
    for (int a = 0; a < nc; ++a)
        for (int b = 0; b <= a; ++b, ++pair) {
            double* o = j + pair * mm;
            gemm('N', 'N', n, n, n, 1.0, i + b * mm, n, u + a * mm, n, 1.0, o, n);  // I^b U^a
            gemm('N', 'N', n, n, n, 1.0, i + a * mm, n, u + b * mm, n, 1.0, o, n);  // I^a U^b
        }
}

// Works in place: j enters as J^ab and leaves as X^ab = U^bT U^aT + U^aT U^bT - J^ab. The factor
// -1 on the old contents belongs to the first product alone; the second has to use +1, or it would
// flip the sign of what is already summed.
void compxab(double* j, const double* u, int n, int nc) {
    const int64_t mm = int64_t(n) * n;
    int64_t pair = 0;
    for (int a = 0; a < nc; ++a)
        for (int b = 0; b <= a; ++b, ++pair) {
            double* o = j + pair * mm;
            gemm('T', 'T', n, n, n, 1.0, u + b * mm, n, u + a * mm, n, -1.0, o, n);  // U^bT U^aT - J
            gemm('T', 'T', n, n, n, 1.0, u + a * mm, n, u + b * mm, n, 1.0, o, n);   // + U^aT U^bT
        }
}

void makexab() {
    const int nao = VEP.nao, nmo = VEP.nmo, nc = VEP.ncoord;
    const int64_t mm = int64_t(nmo) * nmo, np = int64_t(nc) * (nc + 1) / 2;
    std::vector<double> u(static_cast<size_t>(mm * nc)), ia(u.size());
    if (getguidea(nullptr, 0, u.data(), 1, ia.data(), 1, nullptr, 0, nullptr, 0, nmo, nao, nc) == 0)
        abrtx("MAKEXAB:1");
    std::vector<double> j(static_cast<size_t>(mm * np));
    if (getiab(j.data(), 1) == 0) abrtx("MAKEXAB:2");
    compjab(j.data(), u.data(), ia.data(), nmo, nc);
    // One buffer carries I^ab, then J^ab, then X^ab. J^ab must be stored before compxab overwrites
    // it, since the dipole contraction later reads both.
    setjab(j.data(), nmo, int(np));
    compxab(j.data(), u.data(), nmo, nc);
    setxab(j.data(), nmo, int(np));
}

// U(P:a, Q:a) [+ U(Q:a, P:a)], scale doubled for equal factors.
void compniuabsum(double* c, const double* p, const double* q, int s, int k, int n, double f, int z) {
    // With equal factors the two orderings coincide, so one call at twice the scale replaces both.
    // Otherwise the second call passes 0 for z, so that it adds to the first result instead of
    // starting afresh.
    const double fs = s != 0 ? 2.0 * f : f;
    compniusum(c, p, 'a', q, 'a', n, k, fs, z);
    if (s == 0) compniusum(c, q, 'a', p, 'a', n, k, f, 0);
}

// ------------------------------------------------------------------ d2mu/dX2 without iteration

void compd2mudx2ni(double* d2mu, int nocc, int nmo, int nbf, int first, int ncomp, int nparam, int npair) {
    lwrite(IOFILE.iw, "Non-Iterative procedure to compute d2MudX2");
    const int64_t nn = int64_t(nbf) * nbf, mm = int64_t(nmo) * nmo;
    // The columns of d2mu always have three rows, but only rows first to first + ncomp - 1 are
    // written. With first = 3 and ncomp = 1, just the last row is touched.
    auto at = [&](int c, int64_t p) -> double& { return d2mu[(first - 1 + c) + 3 * p]; };
    {  // a: the SCF density with the second derivatives of the dipole integrals
        Block d(std::max(nn, int64_t(nbf) * nmo)), hp(nn * ncomp * npair);
        {
            std::vector<double> cm(static_cast<size_t>(nbf) * nmo);
            getlcao(cm.data(), nmo, nbf);
            maked0(d.p(), cm.data(), nocc, nmo, nbf);
        }
        if (gethfab(hp.p(), 1) == 0) abrtx("Maked2MuDx2A: not GetHfab");
        for (int64_t p = 0; p < npair; ++p)
            for (int c = 0; c < ncomp; ++c)
                at(c, p) = -dtrace('N', 'S', d.p(), nbf, hp.p() + (p * ncomp + c) * nn, nbf, nbf, nbf);
    }
    {  // b: the density derivatives with the first derivatives of the dipole integrals
        Block dx(nn * nparam), hx(nn * ncomp * nparam);
        if (getguidea(nullptr, 0, nullptr, 0, nullptr, 0, dx.p(), 1, nullptr, 0, nmo, nbf, nparam) == 0)
            abrtx("Maked2MuDx2B: GetGUIDEa");
        if (gethfa(hx.p(), 1) == 0) abrtx("Maked2MuDx2B: GetHfa");
        for (int p = 0; p < nparam; ++p)
            for (int q = 0; q <= p; ++q)
                for (int c = 0; c < ncomp; ++c)
                    at(c, pair_index(p, q)) -=
                        dtrace('N', 'S', dx.p() + q * nn, nbf, hx.p() + (c + int64_t(p) * ncomp) * nn, nbf, nbf, nbf) +
                        dtrace('N', 'S', dx.p() + p * nn, nbf, hx.p() + (c + int64_t(q) * ncomp) * nn, nbf, nbf, nbf);
    }
    {  // c: the static field densities with the second-order Fock operators
        Block d0(nn * ncomp), ff(nn * npair);
        if (getgudef(0.0, nullptr, 0, nullptr, 0, d0.p(), 1, nullptr, 0, nmo, nbf, ncomp) == 0)
            abrtx("Maked2MuDx2C: not GetGUDEf");
        if (getffab(ff.p(), 1) == 0) abrtx("Maked2MuDx2C: not GetFFab");
        for (int64_t p = 0; p < npair; ++p)
            for (int c = 0; c < ncomp; ++c)
                at(c, p) -= dtrace('N', 'S', d0.p() + c * nn, nbf, ff.p() + p * nn, nbf, nbf, nbf);
    }
    {  // d
        Block gx(mm * nparam), ux(mm * nparam), ex(mm * nparam), u0(mm * ncomp), w1(mm), w2(int64_t(nocc) * nocc);
        if (getguidea(gx.p(), 1, ux.p(), 1, nullptr, 0, nullptr, 0, ex.p(), 1, nmo, nbf, nparam) == 0)
            abrtx("Maked2MuDx2D: not GetGUIDEa");
        if (getgudef(0.0, nullptr, 0, u0.p(), 1, nullptr, 0, nullptr, 0, nmo, nbf, ncomp) == 0)
            abrtx("Maked2MuDx2D: not GetGUDEf");
        for (int c = 0; c < ncomp; ++c)
            for (int i = 0; i < nparam; ++i) {
                // The intermediates depend only on the field direction and coordinate i, so they
                // are formed once and reused for each j.
                compniufasum(w1.p(), u0.p() + c * mm, 'f', ux.p() + i * mm, nocc, nmo, 1.0, 1);
                compnixfasum(w2.p(), u0.p() + c * mm, 'f', ux.p() + i * mm, nocc, nmo, 1.0, 1);
                for (int j = 0; j < nparam; ++j) {
                    // w2 is a tight nocc by nocc matrix while ex keeps leading dimension nmo,
                    // hence the different strides for the same occupied block.
                    const double t = block_sum(w1.p(), nmo, gx.p() + j * mm, nmo, nmo) +
                                     block_sum(w2.p(), nocc, ex.p() + j * mm, nmo, nocc);
                    // The loops visit ordered pairs, so (1,0) and (0,1) must fall into one packed
                    // slot, each adding 2t. A diagonal pair is visited once and therefore takes 4t
                    // to carry the same weight.
                    at(c, pair_index(i, j)) -= (j == i ? 4.0 : 2.0) * t;
                }
            }
    }
    {  // e
        Block ux(mm * nparam), g0(mm * ncomp), e0(mm * ncomp), xab(mm * npair), w(mm);
        if (getguidea(nullptr, 0, ux.p(), 1, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nbf, nparam) == 0)
            abrtx("Maked2MuDx2E: not GetGUIDEa");
        if (getgudef(0.0, g0.p(), 1, nullptr, 0, nullptr, 0, e0.p(), 1, nmo, nbf, ncomp) == 0)
            abrtx("Maked2MuDx2E: not GetGUDEf");
        if (getxab(xab.p(), 1) == 0) abrtx("Maked2MuDx2E: not GetXab");
        for (int p = 0; p < nparam; ++p)
            for (int q = 0; q <= p; ++q) {
                // The flag for q == p makes compniuabsum double a single product, so diagonal and
                // off-diagonal pairs can share the factor 2 below.
                compniuabsum(w.p(), ux.p() + q * mm, ux.p() + p * mm, q == p ? 1 : 0, nocc, nmo, 1.0, 1);
                const int64_t pq = pair_index(p, q);
                for (int c = 0; c < ncomp; ++c)
                    at(c, pq) -= 2.0 * (block_sum(w.p(), nmo, g0.p() + c * mm, nmo, nmo) +
                                        block_sum(xab.p() + pq * mm, nmo, e0.p() + c * mm, nmo, nocc));
            }
    }
    {  // f
        Block eps(nmo), u0(mm * ncomp), jab(mm * npair), v(std::max(nocc, 1)), v2(std::max(nocc, 1));
        getenergy(eps.p(), nmo);
        if (getgudef(0.0, nullptr, 0, u0.p(), 1, nullptr, 0, nullptr, 0, nmo, nbf, ncomp) == 0)
            abrtx("Maked2MuDx2F: not GetGUDEf");
        if (getjab(jab.p(), 1) == 0) abrtx("Maked2MuDx2F: not GetJab");
        for (int c = 0; c < ncomp; ++c)
            for (int64_t p = 0; p < npair; ++p) {
                const double* u = u0.p() + c * mm;
                const double* j = jab.p() + p * mm;
                vtrace(v.p(), 'T', 'N', u, nmo, j, nmo, nocc, nmo);   // (U^T J)_kk
                vtrace(v2.p(), 'T', 'N', j, nmo, u, nmo, nocc, nmo);  // (J^T U)_kk
                double s = 0;
                for (int k = 0; k < nocc; ++k) s += eps.p()[k] * (v.p()[k] + v2.p()[k]);
                // This term, weighted by the occupied orbital energies, enters with a plus sign,
                // unlike the other five. With nocc = 0 the sum stays zero, and the buffers still
                // have length one.
                at(c, p) += 2.0 * s;
            }
    }
}

void printd2mudx2(int unit, const double* d2mu, int nparam, std::string_view title) {
    if (PAR.maswrk == 0) return;
    fwrite(unit, "(/,2X,A)", title);
    int pair = 0;
    for (int p = 0; p < nparam; ++p)
        for (int q = 0; q <= p; ++q, ++pair) {
            // Coordinates run x, y, z atom by atom. For p = 4 and q = 2 the pair counter is 12,
            // printed as 13, with component 3 of atom 1 and component 2 of atom 2.
            fwrite(unit, "(2X,'param.',I4,':',2('d',A1,'(',I3,')'))", pair + 1, letter(q % 3 + 1), q / 3 + 1,
                   letter(p % 3 + 1), p / 3 + 1);
            printmu(unit, d2mu + 3 * pair);
        }
}

void printd2mudq2(int unit, const double* wmode, const double* d2mu, int nmode, std::string_view title) {
    if (PAR.maswrk == 0) return;
    fwrite(unit, "(/,2X,A)", title);
    int pair = 0;
    for (int i = 0; i < nmode; ++i)
        for (int j = 0; j <= i; ++j, ++pair) {
            fwrite(unit, "(2X,2('dQ(',I4,')(w=',F6.1,' cm^-1)'))", j + 1, wmode[j] * kHartreeToWavenumber, i + 1,
                   wmode[i] * kHartreeToWavenumber);
            printmu(unit, d2mu + 3 * pair);
        }
}

void postd2mudx2(const double* d2mu) {
    const int nc = VEP.ncoord, nx = VEP.ncart, iw = IOFILE.iw, nq = VEP.nmodes;
    const int npq = nq * (nq + 1) / 2;
    const char* title = "Dipole second order derivatives [in au]";
    // Here the derivatives were already taken along the modes, so nc counts modes and the values
    // are stored without projection.
    if (igetvep(4) != 0) {
        std::vector<double> f(static_cast<size_t>(std::max(nc, 1)));
        if (getfnm(f.data(), 1, nullptr, 0) == 0) abrtx("Postd2MudX2: not GetFNM:1");
        printd2mudq2(iw, f.data(), d2mu, nc, title);
        setd2mudq2(d2mu, nc * (nc + 1) / 2);
        return;
    }
    printd2mudx2(iw, d2mu, nc, title);
    std::vector<double> f(static_cast<size_t>(std::max(nq, 1))), l(static_cast<size_t>(std::max(nx * nq, 1)));
    if (nq <= 0 || getfnm(f.data(), 1, l.data(), 1) == 0) abrtx("Postd2MudX2: not GetFNM:2");
    std::vector<double> dq(static_cast<size_t>(3) * std::max(npq, 1), 0.0);
    // Cartesian derivatives are transformed with the mode vectors on both indices, so in either
    // branch setd2mudq2 receives mode derivatives packed by pairs.
    project2qq(l.data(), d2mu, dq.data(), nx, nq, 3, 1);
    printd2mudq2(iw, f.data(), dq.data(), nq, title);
    setd2mudq2(dq.data(), npq);
}

void maked2mudx2ni() {
    const int nao = VEP.nao, nmo = VEP.nmo, nc = VEP.ncoord;
    const int npair = nc * (nc + 1) / 2;
    // Null pointers with zero flags only ask whether the data exist. The first-order nuclear
    // responses cannot be built here, so their absence stops the run; this check precedes makeffab
    // and makexab, which both read them.
    if (getguidea(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, nc) == 0)
        abrtx("Maked2MudX2NI : not GetGUIDEa");
    if (gethf(nullptr, 0) == 0) makehf();
    if (gethfa(nullptr, 0) == 0) makehfa();
    if (gethfab(nullptr, 0) == 0) makehfab();
    if (getffab(nullptr, 0) == 0) makeffab();
    if (getxab(nullptr, 0) == 0) makexab();
    if (getgudef(0.0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, VEP.ndir) == 0) makealpha(0.0);
    // The zero fill matters when fewer than three field directions are active, because the
    // printing routines still output three components for each pair.
    std::vector<double> d2mu(static_cast<size_t>(3) * npair, 0.0);
    compd2mudx2ni(d2mu.data(), VEP.nocc, nmo, nao, VEP.dir1, VEP.ndir, nc, npair);
    postd2mudx2(d2mu.data());
    timit(1);
}

}  // namespace korvid
