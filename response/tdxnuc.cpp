// Nuclear-derivative properties of RUNTYP=TDHFX built from the nuclear response set that the
// analytic Hessian of a FREQ card left in the store: the field operators differentiated along the
// nuclear coordinates and the dipole-moment derivatives.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/files.h"
#include "core/run.h"
#include "core/records/molecule.h"
#include "derivatives/dipder.h"
#include "response/tdxstore.h"
#include "response/tdxwork.h"

namespace korvid {

using namespace tdx;

// Builds dipole derivatives from stored nuclear responses and the differentiated dipole operator.
// makehfa computes that operator and stores it, makedmudxni joins it with the densities and
// nuclear charges, and postdmudx prints the result and stores it per normal mode. The choice
// reported by igetvep(4) must stay the same from the building of the operator to its use, since it
// decides whether the coordinate index means a Cartesian displacement or a mode.
void makehfa() {
    lwrite(IOFILE.iw, "TDHFX:MakeHfa():begin");
    const int nao = VEP.nao, ndir = VEP.ndir, nx = VEP.ncart, nc = VEP.ncoord;
    const int64_t nn = int64_t(nao) * nao;
    const bool modes = igetvep(4) != 0;
    std::vector<double> l;
    if (modes) {
        l.assign(static_cast<size_t>(nx) * nc, 0.0);
        if (getfnm(nullptr, 0, l.data(), 1) == 0) abrtx("MAKEHFA:1");
    }
    std::vector<double> s(static_cast<size_t>(nn * nx * ndir)), t(static_cast<size_t>(nn * nc * ndir));
    dipder(nullptr, nullptr, nullptr, nullptr, 0, s.data(), nao, ndir, nx, Word8("DIPDINT"));
    dxtoda(modes ? l.data() : nullptr, modes ? 1 : 0, s.data(), t.data(), int(nn), nx, nc, ndir);
    sethfa(t.data(), nao, ndir, nc);
    lwrite(IOFILE.iw, "TDHFX:MakeHfa():end");
    timit(1);
}

void makedmudxni() {
    lwrite(IOFILE.iw, "Non-Iterative procedure to compute dMudX");
    const int nao = VEP.nao, nmo = VEP.nmo, ndir = VEP.ndir, nc = VEP.ncoord, nx = VEP.ncart;
    const int64_t nn = int64_t(nao) * nao;
    std::vector<double> da(static_cast<size_t>(nn * nc));
    // Probed first of all, because the derivative densities cannot be made here: without the
    // nuclear response set in the store the routine aborts.
    if (getguidea(nullptr, 0, nullptr, 0, nullptr, 0, da.data(), 1, nullptr, 0, nmo, nao, nc) == 0)
        abrtx("MakedMudXNI: not GetGUIDEa");
    // A call without an array merely tests for presence; operators that are absent are built now
    // and read back below.
    if (gethf(nullptr, 0) == 0) makehf();
    if (gethfa(nullptr, 0) == 0) makehfa();
    std::vector<double> hf(static_cast<size_t>(nn * ndir)), hfa(static_cast<size_t>(nn * ndir * nc)),
        d0(static_cast<size_t>(nn)), c(static_cast<size_t>(int64_t(nao) * nmo));
    if (gethf(hf.data(), 1) == 0) abrtx("MakedMudXNI: not GetHF");
    if (gethfa(hfa.data(), 1) == 0) abrtx("MakedMudXNI: not GetHFa");
    getlcao(c.data(), nmo, nao);
    maked0(d0.data(), c.data(), VEP.nocc, nmo, nao);
    // The nuclear charges moved along each coordinate (the normal modes when they are in force).
    std::vector<double> zx(static_cast<size_t>(3) * nc, 0.0);
    if (igetvep(4) != 0) {
        std::vector<double> l(static_cast<size_t>(nx) * nc);
        if (getfnm(nullptr, 0, l.data(), 1) == 0) abrtx("MakedMudXNI: not GetFNM");
        // Row x of L belongs to atom x/3 + 1 and axis x % 3, and zan is counted from 1. For x = 4
        // the charge of atom 2 enters the y component.
        for (int t = 0; t < nc; ++t)
            for (int x = 0; x < nx; ++x) zx[size_t(3 * t + x % 3)] += l[size_t(t) * nx + x] * INFOA.zan[size_t(x / 3 + 1)];
    } else {
        // Moving a nucleus changes the dipole along the same axis alone, by its charge: x = 4
        // fills zx[13] with zan[2].
        for (int x = 0; x < nx; ++x) zx[size_t(3 * x + x % 3)] = INFOA.zan[size_t(x / 3 + 1)];
    }
    std::vector<double> dmu(static_cast<size_t>(3) * nc, 0.0);
    for (int t = 0; t < nc; ++t)
        for (int k = 0; k < ndir; ++k) {
            // Local direction k is mapped to its true axis; components outside the chosen
            // directions stay zero.
            const int dirn = VEP.dir1 - 1 + k;
            const double* h = hf.data() + k * nn;
            const double* ha = hfa.data() + (int64_t(t) * ndir + k) * nn;
            // Electrons count negative: the first trace holds the response of the density, the
            // second the change of the operator at fixed density, and the nuclear term is added.
            // The letters S and T select the single contiguous product in dtrace.
            dmu[size_t(3 * t + dirn)] = -dtrace('S', 'T', da.data() + t * nn, nao, h, nao, nao, nao) -
                                        dtrace('S', 'T', d0.data(), nao, ha, nao, nao, nao) + zx[size_t(3 * t + dirn)];
        }
    postdmudx(dmu.data());
    timit(1);
}

void printdmudx(int unit, const double* dmu, int nparam, std::string_view title) {
    if (PAR.maswrk == 0) return;
    fwrite(unit, "(/,2X,A)", title);
    for (int p = 0; p < nparam; ++p) {
        // Coordinate p is split into axis and atom, so p = 4 prints the second letter and atom 2.
        fwrite(unit, "(2X,'param.',I4,':',1('d',A1,'(',I3,')'))", p + 1, letter(p % 3 + 1), p / 3 + 1);
        printmu(unit, dmu + 3 * p);
    }
}

void printdmudq(int unit, const double* wmode, const double* dmu, int nmode, std::string_view title) {
    if (PAR.maswrk == 0) return;
    fwrite(unit, "(/,2X,A)", title);
    for (int k = 0; k < nmode; ++k) {
        fwrite(unit, "(2X,'mode ',I4,'(w=',F6.1,' cm^-1)')", k + 1, wmode[k] * kHartreeToWavenumber);
        printmu(unit, dmu + 3 * k);
    }
}

void postdmudx(const double* dmu) {
    const int nc = VEP.ncoord, nx = VEP.ncart, iw = IOFILE.iw;
    const char* title = "Dipole derivatives [in au]";
    // With modes in force the columns of dmu are modes already, so they are printed and stored
    // without projection.
    if (igetvep(4) != 0) {
        std::vector<double> f(static_cast<size_t>(std::max(nc, 1)));
        if (getfnm(f.data(), 1, nullptr, 0) == 0) abrtx("PostdMudX: not GetFNM:1");
        printdmudq(iw, f.data(), dmu, nc, title);
        setdmudq(dmu, nc);
        return;
    }
    printdmudx(iw, dmu, nc, title);
    const int nq = VEP.nmodes;
    std::vector<double> f(static_cast<size_t>(std::max(nq, 1))), l(static_cast<size_t>(std::max(nx * nq, 1)));
    // The mode count is tested first, so getfnm is not called without modes. tdhfxmain starts with
    // nmodes = 0, which ends here.
    if (nq <= 0 || getfnm(f.data(), 1, l.data(), 1) == 0) abrtx("PostdMudX: not GetFNM:2");
    std::vector<double> dq(static_cast<size_t>(3) * nq, 0.0);
    // The dipole derivatives form one 3 by nx matrix, hence n = 3 and m = 1; the result is 3 by
    // nq.
    project2q(l.data(), dmu, dq.data(), nx, nq, 3, 1);
    printdmudq(iw, f.data(), dq.data(), nq, title);
    setdmudq(dq.data(), nq);
}

}  // namespace korvid
