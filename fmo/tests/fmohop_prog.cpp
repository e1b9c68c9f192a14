// The input phase on the fragment deck in INPUT (a molecule cut at one bond), then, in place of
// the layer loop, the projector of the cut bond for monomer 1 and monomer 2 alone: each built and
// its one-electron integrals made, with fmohop in place of the embedding; prints
// "@HOP <monomer> <hybrid orbitals projected>". With HOP_NO_SHELL set, the shells of monomer 1's
// first atom are given to its second before fmohop, so that the atom that carries the hybrid
// orbitals has none. With HOP_GRADIENT set, each monomer with its projector alone (no embedding)
// is a molecule of its own whose energy is variational: its SCF gradient with the projectors'
// derivative (fmohop_lagrangian) against central differences (0.001 bohr) of its energy, for every
// coordinate of the whole system, "@GRAD <monomer> <atom> <xyz> <analytic> <difference>". Then
// "DONE <rank>".
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/run.h"
#include "core/drivers/tests/deck_prog.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "derivatives/dft_hook.h"
#include "dft/dft.h"
#include "dft/tddft.h"
#include "input/input.h"
#include "fmo/fmo.h"
#include "fmo/fmo_internal.h"
#include "mp2/mp2.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"

using namespace korvid;

namespace {

// In the one-electron driver, where the embedding of a fragment run goes: the projector alone.
void hop_only() {
    if (std::getenv("HOP_NO_SHELL") != nullptr && FMORUN.ifrun == 1)
        for (int s = 1; s <= NSHEL.nshell; ++s)
            if (NSHEL.katom[s] == 1) NSHEL.katom[s] = 2;
    fmohop();
}

void projector() {
    FMO_ONEEI.fmoesp = hop_only;
    FMORUN.ilayer = 1;
    for (int i = 1; i <= 2; ++i) {
        closda("DELETE");
        openda(0);
        FMORUN.ifrun = FMORUN.jfrun = FMORUN.kfrun = 0;
        makemol(i, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1);
        FMORUN.ifrun = i;
        FMORUN.istepf = 2;
        DRIVER_STEPS.oneei();
        if (PAR.maswrk) std::printf("@HOP %d %d\n", i, int(FMORUN.nhop));
        std::fflush(stdout);
    }
}

// The hybrid orbitals' turn with the bond, on the atoms of the whole system, of the last gradient.
std::vector<double> TURN;

void hop_lagrangian(double* w, int num) { fmohop_lagrangian(w, num, TURN); }

// Monomer i built afresh from the whole system's coordinates, through the SCF (and its gradient).
double monomer(int i, bool gradient) {
    closda("DELETE");
    openda(0);
    FMORUN.ifrun = FMORUN.jfrun = FMORUN.kfrun = 0;
    makemol(i, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1);
    // The MP2 counts of the monomer built (this program installs no input readers of its own).
    if (WFNOPT.mplevl != 0) mp2inp();
    FMORUN.ifrun = i;
    FMORUN.istepf = 2;
    RESTAR.irest = 0;
    RUNOPT.nevals = 0;
    ENRGYS.w[3] = 0;
    if (gradient)
        DRIVER_STEPS.gradx();
    else
        DRIVER_STEPS.energx();
    return ENRGYS.w[3];
}

// The slot table (where makemol takes the atoms from) again from the whole system's coordinates.
void reslot() {
    makefg(fmo_i(FMO_INDAT), fmo_i(FMO_LBDA), fmo_i(FMO_LBAA), fmo_d(FMO_ZANFMO), fmo_d(FMO_CFMO), fmo_i(FMO_IFSFMO),
           fmo_i(FMO_IATSLT), fmo_i(FMO_LATFRG), fmo_i(FMO_LEXFRG), fmo_i(FMO_NATFRG), fmo_i(FMO_NOWFRG),
           fmo_i(FMO_IANSLT), fmo_d(FMO_ZANSLT), fmo_d(FMO_CSLT));
}

void gradients() {
    FMO_ONEEI.fmoesp = fmohop;
    FMO_ONEEI.lagrangian = hop_lagrangian;
    TD_ORBITAL_DERIVATIVE.wanted = true;
    FMORUN.ilayer = 1;
    const int na = FMOINF.natfmo;
    double* c = fmo_d(FMO_CFMO);
    for (int i = 1; i <= 2; ++i) {
        monomer(i, true);
        std::vector<double> g = TURN;
        const int32_t* iatmol = fmo_i(FMO_IATMOL);
        for (int a = 1; a <= INFOA.nat; ++a)
            for (int x = 0; x < 3; ++x) g[size_t(3 * (iatmol[a - 1] - 1) + x)] += FUNCT.de[size_t(3 * (a - 1) + x + 1)];
        for (int q = 0; q < 3 * na; ++q) {
            const double c0 = c[q];
            c[q] = c0 + 0.001;
            reslot();
            const double ep = monomer(i, false);
            c[q] = c0 - 0.001;
            reslot();
            const double em = monomer(i, false);
            c[q] = c0;
            reslot();
            if (PAR.maswrk) std::printf("@GRAD %d %d %d %.10f %.10f\n", i, q / 3 + 1, q % 3 + 1, g[size_t(q)], (ep - em) / 0.002);
        }
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    deck_prog::begin(argc, argv);
    // Excited-state monomers.
    DFTGRAD_HOOK.tdder = tdder;
    INPUT_READERS.dftinp = dftinp;
    INPUT_READERS.tddinp = tddinp;
    DRIVER_STEPS.wfntddft = wfntddft;
    const int64_t l0 = deck_prog::input();
    FMO_STEPS.layers = std::getenv("HOP_GRADIENT") != nullptr ? gradients : projector;
    fmox(0);
    std::fflush(stdout);
    pxj_sync(1);
    std::printf("DONE %d\n", PAR.me);
    std::fflush(stdout);
    return deck_prog::end(l0);
}
