// The dipole matrices, the dipole moment and the polarisability by iteration of the extended
// response package.
#include <algorithm>
#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "integrals/prcalc.h"
#include "properties/points.h"
#include "response/tdxcycle.h"
#include "response/tdxstore.h"
#include "response/tdxwork.h"

namespace korvid {

using tdx::Block;

namespace {

// Directions count from 1, so d must be 1 to 3; letter(2) gives 'y'.
char letter(int d) { return "xyz"[d - 1]; }

}  // namespace

// Leaves square dipole matrices in the store for gethf. The integrals are taken about the point
// from calcom, which compdipole must use as well, or the electronic and nuclear parts of the
// moment would have different origins.
void makehf() {
    lwrite(IOFILE.iw, "TDHFX:MakeHf():begin");
    const int n = VEP.nao, ndir = VEP.ndir;
    const int64_t l2 = int64_t(n) * (n + 1) / 2, nn = int64_t(n) * n;
    double x = 0, y = 0, z = 0;
    calcom(x, y, z);
    dipint(x, y, z, 0);
    Block packed(l2), hf(nn * ndir);
    for (int p = 0; p < ndir; ++p) {
        // dipint has to run before this read. Each record holds a packed triangle of n(n+1)/2
        // elements, which cpytsq expands to the n x n block p; with dir1 = 2 and p = 0 the record
        // is 96.
        daread(IOFILE.idaf, IOFILE.dir(), packed.p(), l2, 95 + VEP.dir1 - 1 + p, 0);
        cpytsq(packed.p(), hf.p() + p * nn, n, 1);
    }
    sethf(hf.p(), n, ndir);
    lwrite(IOFILE.iw, "TDHFX:MakeHf():end");
    timit(1);
}

// Each component is minus the trace of the density with the dipole matrix, for the negative
// electron charge, plus the sum over nuclei of charge times distance from the origin. Block c of h
// belongs to direction first + c.
void compdipole(double* mu, const double* d, const double* h, int nbf, int first, int ncomp) {
    lwrite(IOFILE.iw, "NonIterative procedure to compute Mu");
    double r[3] = {};
    calcom(r[0], r[1], r[2]);
    const int64_t nn = int64_t(nbf) * nbf;
    for (int c = 0; c < ncomp; ++c) {
        const int i = first + c;
        double v = -dtrace('S', 'T', d, nbf, h + c * nn, nbf, nbf, nbf);
        for (int a = 1; a <= INFOA.nat; ++a) v += INFOA.zan[size_t(a)] * (INFOA.c[size_t(a)][size_t(i - 1)] - r[i - 1]);
        setmuelem(mu, i, v);
    }
}

void makedipole() {
    double mu[3] = {};
    const int nao = VEP.nao, nmo = VEP.nmo;
    const int64_t nn = int64_t(nao) * nao;
    Block d(nn);
    {
        // The orbitals are needed just for the density, so their pool block ends here, before h is
        // taken.
        Block c(int64_t(nao) * nmo);
        getlcao(c.p(), nmo, nao);
        maked0(d.p(), c.p(), VEP.nocc, nmo, nao);
    }
    Block h(nn * VEP.ndir);
    if (gethf(h.p(), 1) == 0) {
        makehf();
        if (gethf(h.p(), 1) == 0) abrtx("MakeDipole: not GetHF");
    }
    compdipole(mu, d.p(), h.p(), nao, VEP.dir1, VEP.ndir);
    setdipole(mu);
    printmux(IOFILE.iw, mu, "Dipole moment [in au]");
    timit(1);
}

// The listed index pairs count from 1 and d0 is the first direction held. With d0 = 2 and ndir =
// 2, pair (3,2) takes h block 1 and d block 0, while pair (1,3) gives pi = -1 and leaves its
// element as the caller set it.
void compalphatensor(double* alpha, const double* h, const double* d, int nao, int d0, int ndir) {
    const int64_t nn = int64_t(nao) * nao;
    for (int m = 0; m < NLO.nalpha; ++m) {
        const int pi = NLO.alpha[size_t(m)][0] - d0, pj = NLO.alpha[size_t(m)][1] - d0;
        if (pi < 0 || pi >= ndir || pj < 0 || pj >= ndir) continue;
        alpha[m] = -dtrace('S', 'T', h + pi * nn, nao, d + pj * nn, nao, nao, nao);
    }
}

void compalpha(double* alpha, double w, const double* eps, const double* c, int nocc, int nvir, int nmo, int nao,
               int d0, int ndir) {
    fwrite(IOFILE.iw, "('Iterative procedure to compute Alpha(',F13.6,';',F13.6,')')", -w, w);
    const int64_t nn = int64_t(nao) * nao, mm = int64_t(nmo) * nmo;
    const int nrhs = ndir;
    Block dd(nn * nrhs);
    // The source steps add to dd, so it must start at zero.
    std::fill(dd.p(), dd.p() + nn * nrhs, 0.0);
    makeddstep0();
    {
        Block h(nn * ndir);
        if (gethf(h.p(), 1) == 0) abrtx("CompAlpha: not GetHF");
        makeddstep1(dd.p(), c, eps, w, h.p(), 1, nocc, nvir, nmo, nao, nrhs);
    }
    // At first order the field is the sole source: with the switch at 0 this step and the next
    // return at once.
    makeddstep2(dd.p(), c, eps, w, nullptr, 0, nocc, nvir, nmo, nao, nrhs);
    makeddstep3(dd.p(), c, nullptr, 0, nocc, nmo, nao, nrhs);
    Block d(nn * nrhs);
    tdhfcycle(
        getdjk,
        [d0](int unit, int k, double e) {
            fwrite(unit, "('  Field direction ',A1,' converged within ',E13.6)", std::string(1, letter(d0 + k - 1)), e);
        },
        c, eps, w, d.p(), dd.p(), nocc, nvir, nmo, nao, nrhs);
    {
        Block u(nn * nrhs), e(mm * nrhs);
        // No X source exists at first order, so one word stands in for the array that compbeta
        // passes here.
        double xword = 0.0;
        completeguxe(c, eps, w, dd.p(), u.p(), &xword, e.p(), nocc, nmo, nao, nrhs);
        freegudef(w);
        setgudef(w, dd.p(), u.p(), d.p(), e.p(), nmo, nao, nrhs);
    }
    // The response in dd has been stored by now, so its space is reused for the ndir dipole
    // matrices.
    if (gethf(dd.p(), 1) == 0) abrtx("CompAlpha: not getHF");
    compalphatensor(alpha, dd.p(), d.p(), nao, d0, ndir);
}

void makealpha(double w) {
    double alpha[9] = {};
    // With a null array and switch 0 this just asks whether the matrices are stored; compalpha
    // aborts without them.
    if (gethf(nullptr, 0) == 0) makehf();
    const int nao = VEP.nao, nmo = VEP.nmo;
    {
        Block eps(nmo), c(int64_t(nao) * nmo);
        getenergy(eps.p(), nmo);
        getlcao(c.p(), nmo, nao);
        compalpha(alpha, w, eps.p(), c.p(), VEP.nocc, VEP.nvir, nmo, nao, VEP.dir1, VEP.ndir);
    }
    setalpha(w, alpha);
    const double freqs[2] = {-w, w};
    printalphax(IOFILE.iw, alpha, freqs, "Alpha tensor [in au]");
    timit(1);
}

}  // namespace korvid
