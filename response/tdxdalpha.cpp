// Nuclear derivatives of the dynamic polarisability alpha(-w;w) by iteration: the mixed
// electric-nuclear first-order response, its right-hand-side pieces from the field and nuclear
// first-order sets, the contraction, and the post-processing (Cartesian and normal-mode tables,
// the derivatives by normal mode kept for the Raman report).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "response/tdxcycle.h"
#include "response/tdxstore.h"
#include "response/tdxwork.h"

namespace korvid {

using namespace tdx;

// ------------------------------------------------------------------ right-hand-side pieces

void makeqfa(double* q, double w, const double* eps, int nmo, int nao, int ndir, int nx) {
    // Each result is an nmo x nmo matrix for one field direction j and one nuclear parameter a,
    // with the direction running fastest. With nmo = 10 and ndir = 3, the matrix for j = 2, a = 4
    // starts at (2 + 4*3)*100 = 1400. The same order is used for the X, density and operator
    // blocks, so all of them can be handed to the solver as one list of ndir*nx right-hand sides.
    const int64_t mm = int64_t(nmo) * nmo;
    Block gf(mm * ndir), uf(mm * ndir), ef(mm * ndir);
    if (getgudef(w, gf.p(), 1, uf.p(), 1, nullptr, 0, ef.p(), 1, nmo, nao, ndir) == 0) abrtx("MakeQfa: not GetGUDEf");
    Block ga(mm * nx), ua(mm * nx), ia(mm * nx), ea(mm * nx);
    if (getguidea(ga.p(), 1, ua.p(), 1, ia.p(), 1, nullptr, 0, ea.p(), 1, nmo, nao, nx) == 0)
        abrtx("MakeQfa: not GetGUIDEa");
    // The terms below are added to what is already there, so q has to start at zero.
    std::fill(q, q + mm * ndir * nx, 0.0);
    for (int a = 0; a < nx; ++a)
        for (int j = 0; j < ndir; ++j) {
            double* out = q + (j + int64_t(a) * ndir) * mm;
            const double *g1 = gf.p() + j * mm, *u1 = uf.p() + j * mm, *e1 = ef.p() + j * mm;
            const double *g2 = ga.p() + a * mm, *u2 = ua.p() + a * mm, *e2 = ea.p() + a * mm;
            compqterm(out, g1, u1, 'o', u2, e2, nmo, 1.0);  // G_f U_a - U_f E_a
            compqterm(out, g2, u2, 'a', u1, e1, nmo, 1.0);  // G_a U_f + U_a^T E_f
        }
    // I_a U_f diag(w - eps)
    for (int j = 0; j < ndir; ++j) {
        // This loop has to follow the one above: compqterm2 overwrites u1 in place, and the
        // earlier terms need the plain U_f. The weighting is done once per direction, outside the
        // loop over a, because a second pass would apply the energy factor twice.
        double* u1 = uf.p() + j * mm;
        compqterm2(u1, w, eps, nmo);
        for (int a = 0; a < nx; ++a)
            compusum(q + (j + int64_t(a) * ndir) * mm, ia.p() + a * mm, u1, 'o', nmo, nmo, 1.0);
    }
}

// Only the U matrices enter here, so the other members of both sets are requested with a null
// pointer and a zero flag. The output has the matrix order of makeqfa. makeddstep3 consumes it,
// after the terms from the operators and from Q.
void makexfa(double* x, double w, int nmo, int nao, int ndir, int nx) {
    const int64_t mm = int64_t(nmo) * nmo;
    Block uf(mm * ndir);
    if (getgudef(w, nullptr, 0, uf.p(), 1, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0)
        abrtx("MakeXfa: not GetGUDEf");
    Block ua(mm * nx);
    if (getguidea(nullptr, 0, ua.p(), 1, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, nx) == 0)
        abrtx("MakeXfa: not GetGUIDEa");
    for (int a = 0; a < nx; ++a)
        for (int j = 0; j < ndir; ++j) {
            double* out = x + (j + int64_t(a) * ndir) * mm;
            std::fill(out, out + mm, 0.0);
            compusum(out, ua.p() + a * mm, uf.p() + j * mm, 'o', nmo, nmo, 1.0);  // U_a U_f
            compusum(out, uf.p() + j * mm, ua.p() + a * mm, 'a', nmo, nmo, -1.0);  // - U_f U_a^T
        }
}

// Builds the part of the mixed density that follows from first-order responses alone. The products
// are formed in the orbital basis over the nocc occupied orbitals and written into slots spaced
// nao*nao apart, which requires nmo <= nao.
void makeddfa(double* dd, double w, const double* c, int nocc, int nmo, int nao, int ndir, int nx) {
    const int64_t mm = int64_t(nmo) * nmo, nn = int64_t(nao) * nao;
    Block uf(mm * ndir);
    if (getgudef(w, nullptr, 0, uf.p(), 1, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0)
        abrtx("MakeDDfa: not GetGUDEf");
    Block ua(mm * nx);
    if (getguidea(nullptr, 0, ua.p(), 1, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, nx) == 0)
        abrtx("MakeDDfa: not GetGUIDEa");
    std::fill(dd, dd + nn * ndir * nx, 0.0);
    for (int a = 0; a < nx; ++a)
        for (int j = 0; j < ndir; ++j) {
            double* out = dd + (j + int64_t(a) * ndir) * nn;
            compusum(out, uf.p() + j * mm, ua.p() + a * mm, 'a', nocc, nmo, 1.0);  // U_f(:,o) U_a(:,o)^T
            // The flag 'f' supplies the minus sign, so the factor stays 1.0.
            compusum(out, ua.p() + a * mm, uf.p() + j * mm, 'f', nocc, nmo, 1.0);  // - U_a(:,o) U_f(o,:)
        }
    // Runs once over all ndir*nx matrices, after both products are summed, and brings in the
    // orbital coefficients c.
    compddterm(dd, c, nmo, nao, ndir * nx);
}

// ------------------------------------------------------------------ solve and contraction

void compdalphadxtensor(double* dalpha, const double* hf, const double* d, const double* hfa, const double* df,
                        int nao, int d0, int ndir, int nx) {
    // Each tensor element is minus the sum of two traces: the field operator of the first
    // direction with the mixed density of the second, and the nuclear derivative of that operator
    // with the plain field density.
    const int64_t nn = int64_t(nao) * nao;
    for (int a = 0; a < nx; ++a)
        for (int m = 0; m < NLO.nalpha; ++m) {
            // The list holds direction numbers, and d0 is the first direction that was computed.
            // With d0 = 3 and ndir = 1, the pair (3,3) gives offsets 0 and 0 and is kept, while
            // (1,3) gives -2 and is skipped. Skipped elements keep the value set by the caller,
            // which is zero in makedalphadx.
            const int pi = NLO.alpha[size_t(m)][0] - d0, pj = NLO.alpha[size_t(m)][1] - d0;
            if (pi < 0 || pi >= ndir || pj < 0 || pj >= ndir) continue;
            dalpha[m + 9 * a] = -dtrace('S', 'T', hf + pi * nn, nao, d + (pj + int64_t(a) * ndir) * nn, nao, nao, nao) -
                                dtrace('S', 'T', hfa + (pi + int64_t(a) * ndir) * nn, nao, df + pj * nn, nao, nao, nao);
        }
}

// The right-hand side grows in dd in a fixed order: the products from makeddfa, makeddstep0, then
// the operator, Q and X terms in steps 1 to 3. Each large input lives in its own scope, so the
// three buffers are not held at the same time.
void compdalphadx(double* dalpha, double w, const double* eps, const double* c, int nocc, int nvir, int nmo, int nao,
                  int d0, int ndir, int nx) {
    fwrite(IOFILE.iw, "('Iterative procedure to compute dAlphadX(',F13.6,';',F13.6,')')", -w, w);
    const int64_t nn = int64_t(nao) * nao, mm = int64_t(nmo) * nmo;
    const int nrhs = ndir * nx;
    Block dd(nn * nrhs);
    makeddfa(dd.p(), w, c, nocc, nmo, nao, ndir, nx);
    makeddstep0();
    {
        Block f(nn * nrhs);
        if (getfffa(w, f.p(), 1) == 0) abrtx("CompdAlphadX: not GetFFfa");
        makeddstep1(dd.p(), c, eps, w, f.p(), 1, nocc, nvir, nmo, nao, nrhs);
    }
    {
        Block q(mm * nrhs);
        makeqfa(q.p(), w, eps, nmo, nao, ndir, nx);
        makeddstep2(dd.p(), c, eps, w, q.p(), 1, nocc, nvir, nmo, nao, nrhs);
    }
    {
        Block x(mm * nrhs);
        makexfa(x.p(), w, nmo, nao, ndir, nx);
        makeddstep3(dd.p(), c, x.p(), 1, nocc, nmo, nao, nrhs);
    }
    Block d(nn * nrhs);
    const bool modes = igetvep(4) != 0;
    tdhfcycle(
        getdjk,
        [d0, ndir, modes](int unit, int n, double e) {
            // n counts right-hand sides from 1 with the direction fastest. For ndir = 3 and n = 8,
            // p = 7 % 3 + 1 = 2 and cc = 7 / 3 + 1 = 3. Without modes, cc = 3 is then printed as
            // atom 1, axis 3.
            const int p = (n - 1) % ndir + 1, cc = (n - 1) / ndir + 1;
            if (modes)
                fwrite(unit, "('  Field direction ',A1,' mode ',I4,' converged within ',E13.6)", letter(d0 + p - 1), cc, e);
            else
                fwrite(unit, "('  Field direction ',A1,' coord. ',I3,A1,' converged within ',E13.6)",
                       letter(d0 + p - 1), (cc - 1) / 3 + 1, letter((cc - 1) % 3 + 1), e);
        },
        c, eps, w, d.p(), dd.p(), nocc, nvir, nmo, nao, nrhs);
    {
        Block u(nn * nrhs), x(mm * nrhs), e(mm * nrhs);
        completeguxe(c, eps, w, dd.p(), u.p(), x.p(), e.p(), nocc, nmo, nao, nrhs);
        // Any mixed set already held for w is dropped before the new one is stored. The arguments
        // of the store follow the order G, U, X, D, E, so dd goes in as G.
        freeguxdefa(w);
        setguxdefa(w, dd.p(), u.p(), x.p(), d.p(), e.p(), nmo, nao, ndir, nx);
    }
    // dd is reused for the field operators, which need ndir matrices out of its ndir*nx. This must
    // wait until setguxdefa has stored the old contents.
    if (gethf(dd.p(), 1) == 0) abrtx("CompdAlphadX: not GetHf");
    Block hfa(nn * nrhs);
    if (gethfa(hfa.p(), 1) == 0) abrtx("CompdAlphadX: not GetHfa");
    Block df(nn * ndir);
    if (getgudef(w, nullptr, 0, nullptr, 0, df.p(), 1, nullptr, 0, nmo, nao, ndir) == 0)
        abrtx("CompdAlphadX: not GetGUDEf");
    compdalphadxtensor(dalpha, dd.p(), d.p(), hfa.p(), df.p(), nao, d0, ndir, nx);
}

// ------------------------------------------------------------------ post-processing and printers

void initramandata(double* data, const double* dalpha, double wmode) {
    // kScale2 is the square of kScale, since the intensity is quadratic in the derivatives while
    // the mean and anisotropy are linear.
    constexpr double kScale = 11.955651588805086, kScale2 = 142.93760491289757;
    const double a = getalphamean(dalpha), g = getalphaanisotropy(dalpha);
    const double a2 = a * a, g2 = g * g;
    data[0] = wmode * kHartreeToWavenumber;
    data[1] = 1.0;
    data[2] = a * kScale;
    data[3] = g * kScale;
    data[4] = (45.0 * a2 + 7.0 * g2) * kScale2;
    // The depolarization ratios are quotients of squares, so no unit scale is applied. For a = g =
    // 1, l = 49 and n = 52, giving 3/49 = 0.0612 and 6/52 = 0.1154.
    const double l = 45.0 * a2 + 4.0 * g2, n = 45.0 * a2 + 7.0 * g2;
    // A mode with almost no Raman response would divide by a value near zero, so a large marker is
    // stored in place of the ratio.
    data[5] = std::abs(l) <= 1.0e-6 ? 99999.999999 : 3.0 * g2 / l;
    data[6] = std::abs(n) <= 1.0e-6 ? 99999.999999 : 6.0 * g2 / n;
}

void printdalphadx(int unit, const double* dalpha, const double* freqs, int nparam, std::string_view title) {
    if (PAR.maswrk == 0) return;
    fwrite(unit, "(/,2X,A,'(',F10.6,';',F10.6,')')", title, freqs[0], freqs[1]);
    for (int p = 0; p < nparam; ++p) {
        // Parameters run x, y, z within each atom: p = 4 prints as param. 5, axis 4 % 3 + 1 = 2 of
        // atom 4 / 3 + 1 = 2.
        fwrite(unit, "(2X,'param.',I4,':',1('d',A1,'(',I3,')'))", p + 1, letter(p % 3 + 1), p / 3 + 1);
        printalpha(unit, dalpha + 9 * p);
    }
}

void printdalphadq(int unit, const double* wmode, const double* dalpha, const double* freqs, int nmode,
                   std::string_view title) {
    if (PAR.maswrk == 0) return;
    fwrite(unit, "(/,2X,A,'(',F10.6,';',F10.6,')')", title, freqs[0], freqs[1]);
    for (int k = 0; k < nmode; ++k) {
        double r[7];
        initramandata(r, dalpha + 9 * k, wmode[k]);
        const std::string text = fformat("(2X,'mode ',I4,'(',F6.1,' cm^-1)')", {k + 1, r[0]});
        printalphax(unit, dalpha + 9 * k, freqs, text);
        fwrite(unit,
               "(/,2X,'Raman',/,3X,'Ak=',F12.6,' Gk=',F12.6,/,3X,'Intensity=',F10.4,/,3X,'l-depolarization ratio=',"
               "F15.4,/,3X,'n-depolarization ratio=',F15.4)",
               r[2], r[3], r[4], r[5], r[6]);
    }
}

void postdalphadx(const double* freqs, const double* dalpha) {
    const int nc = VEP.ncoord, nx = VEP.ncart, iw = IOFILE.iw;
    const double w = freqs[1];
    // When this switch is set, the parameters are normal modes already and the derivatives are
    // printed and kept as they stand. Otherwise they are Cartesian and must be projected first.
    if (igetvep(4) != 0) {
        const int nq = nc;
        std::vector<double> f(static_cast<size_t>(std::max(nq, 1)));
        if (getfnm(f.data(), 1, nullptr, 0) == 0) abrtx("PostdAlphadXNI: not GetFNM:1");
        printdalphadq(iw, f.data(), dalpha, freqs, nq, "Alpha derivatives[in au]");
        setdalphadq(w, dalpha, nq);
        return;
    }
    printdalphadx(iw, dalpha, freqs, nc, "Alpha derivatives [in au]");
    const int nq = VEP.nmodes;
    std::vector<double> f(static_cast<size_t>(std::max(nq, 1))), l(static_cast<size_t>(std::max(nx * nq, 1)));
    // The test on nq comes first, so a run without modes stops here before getfnm is called.
    if (nq <= 0 || getfnm(f.data(), 1, l.data(), 1) == 0) abrtx("PostdAlphadXNI: not GetFNM:2");
    std::vector<double> dq(static_cast<size_t>(9) * nq, 0.0);
    // Turns the nine values per Cartesian coordinate into nine per mode, using the mode vectors in
    // l.
    project2q(l.data(), dalpha, dq.data(), nx, nq, 9, 1);
    printdalphadq(iw, f.data(), dq.data(), freqs, nq, "Alpha derivatives [in au]");
    setdalphadq(w, dq.data(), nq);
}

// ------------------------------------------------------------------ driver

void makedalphadx(double w) {
    // The nuclear first-order set must exist before this call, and its absence stops the run. The
    // field responses, operators and operator derivatives are built here when missing. The calls
    // with null pointers and zero flags merely ask whether a set is present.
    const int nao = VEP.nao, nmo = VEP.nmo, ndir = VEP.ndir, nx = VEP.ncoord;
    if (getguidea(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, nx) == 0)
        abrtx("MakedAlphadX: not GetGUIDEa");
    if (getgudef(w, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0) makealpha(w);
    if (gethf(nullptr, 0) == 0) makehf();
    if (gethfa(nullptr, 0) == 0) makehfa();
    if (getfffa(w, nullptr, 0) == 0) makefffa(w);
    // Starts at zero because the contraction skips directions outside the computed range.
    std::vector<double> dalpha(static_cast<size_t>(9) * nx, 0.0);
    {
        Block eps(nmo), c(int64_t(nao) * nmo);
        getenergy(eps.p(), nmo);
        getlcao(c.p(), nmo, nao);
        compdalphadx(dalpha.data(), w, eps.p(), c.p(), VEP.nocc, VEP.nvir, nmo, nao, VEP.dir1, ndir, nx);
    }
    const double freqs[2] = {-w, w};
    postdalphadx(freqs, dalpha.data());
    timit(1);
}

}  // namespace korvid
