// RUNTYP=SURFACE: the energy mapped along one or two rigid-group displacements, one or two
// complete jobs through the run-type dispatch at every point.
#include "geometry/surface.h"

#include <cmath>
#include <string>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/ecp.h"
#include "core/linalg.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/input.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "input/off_forms.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Drives the scan from surfx: srfinp fills CSURF and the two group lists, then each point is built
// from a saved copy of the start geometry and handed to run_point, which runs the jobs and prints
// the result. The parts talk through globals: INFOA.c carries the coordinates, WFNOPT, RUNOPT and
// RESTAR the job choice, FUNCT.e the energy. srfinp has to come first, because it turns lengths
// read in angstrom into the bohr values that the scan works in; srfout turns them back for
// printing.
constexpr double kAngToBohr = 1.8897259877218677;
constexpr double kBohrToAng = 0.52917724924;
// Tied to grid1 and grid2, which have 101 slots with slot 0 unused, and to the type code 1003 in
// srfinp; all of them change together.
constexpr int kMaxGrid = 100;

bool master() { return PAR.maswrk != 0; }

[[noreturn]] void refuse(const char* text) {
    if (master()) lwrite(6, text);
    abrt();
}

void print_job(int k, const Word8& run, const Word8& scf, const Word8& ci, int32_t mp, const Word8& cc,
               const Word8& dft) {
    fwrite(6, "(1X,'JOB',I2,' IS RUNTYP=',A8,' SCFTYP=',A8,'  CITYP=',A8)", k, run.str(), scf.str(), ci.str());
    fwrite(6, "(1X,'MPLEVL=',I8,'  CCTYP=',A8,' DFTTYP=',A8)", mp, cc.str(), dft.str());
}

void print_coord(int k, const std::array<int32_t, 2>& ivec, double orig, double disp, int32_t n,
                 const std::vector<int32_t>& grp) {
    fwrite(6, "(1X,'COORD',I2,' LYING ALONG ATOM PAIR',2I5)", k, ivec[0], ivec[1]);
    fwrite(6, "(1X,'HAS ORIGIN=',F6.3,', DISPLACEMENT=',F6.3,' AND',I3,' STEPS.')", orig, disp, n);
    std::vector<int32_t> atoms;
    // The list has one entry per atom of the molecule and is padded with zeros, so only positive
    // entries count. They print ten to a row: 23 atoms give rows of 10, 10 and 3.
    for (int32_t a : grp)
        if (a > 0) atoms.push_back(a);
    fwrite(6, "(1X,'GROUP',I2,' CONTAINS',I5,' ATOMS:')", k, int32_t(atoms.size()));
    for (size_t i = 0; i < atoms.size(); i += 10) {
        std::string line;
        for (size_t j = i; j < atoms.size() && j < i + 10; ++j) line += fformat("(I5)", {atoms[j]});
        fwrite(6, "(A)", line);
    }
}

int correlation_count(const Word8& ci, int32_t mp, const Word8& cc, const Word8& dft) {
    // Each method that is switched on adds one, so MPLEVL=2 together with a functional gives 2,
    // which srfinp refuses; 0 or 1 passes.
    return int(!(ci == "NONE")) + int(mp != 0) + int(!(cc == "NONE")) + int(!(dft == "NONE"));
}

// The unit vector from atom pair[0] to atom pair[1] at the start geometry.
void unit_vector(const std::vector<std::array<double, 3>>& c0, const std::array<int32_t, 2>& pair, double e[3]) {
    // The pair must be two different atoms numbered from 1, as pair_ok in srfinp checks, since the
    // length is a divisor. A difference of (0,3,4) has length 5 and gives (0,0.6,0.8).
    double n = 0;
    for (int k = 0; k < 3; ++k) {
        e[k] = c0[pair[1]][k] - c0[pair[0]][k];
        n += e[k] * e[k];
    }
    n = std::sqrt(n);
    for (int k = 0; k < 3; ++k) e[k] /= n;
}

void coordout() {
    if (master()) {
        fwrite(6, "(/,1X,'ATOM',6X,'ATOMIC',20X,'COORDINATES (BOHR)')");
        fwrite(6, "(11X,'CHARGE',9X,'X',19X,'Y',19X,'Z')");
        for (int i = 1; i <= INFOA.nat; ++i) {
            std::string name(RUNLAB.anam[i].str());
            name.resize(8, ' ');
            std::string suffix(RUNLAB.bnam[i].str());
            suffix.resize(2, ' ');
            fwrite(6, "(1X,A8,A2,F5.1,F17.10,2F20.10)", name.substr(0, 8), suffix.substr(0, 2),
                   atom_charge(i), INFOA.c[i][0], INFOA.c[i][1], INFOA.c[i][2]);
        }
    }
    // Called outside the master test, so it runs on every process that gets here, not just the
    // printing one.
    intr();
}

void srfout(double s1, double s2, const std::vector<Word8>& sym) {
    if (!master()) return;
    fwrite(6, "(/,1X,'---- SURFACE MAPPING GEOMETRY ----')");
    fwrite(6, "(1X,'COORD 1=',F6.3,' COORD 2=',F6.3,' HAS ENERGY VALUE',F15.6)", s1 * kBohrToAng,
           s2 * kBohrToAng, FUNCT.e);
    for (int i = 1; i <= INFOA.nat; ++i) {
        std::string s(sym[i].str());
        s.resize(2, ' ');
        fwrite(6, "(1X,A2,2X,3F10.5)", s.substr(0, 2), INFOA.c[i][0] * kBohrToAng, INFOA.c[i][1] * kBohrToAng,
               INFOA.c[i][2] * kBohrToAng);
    }
    fwrite(6, "(1X,A)", std::string(34, '-'));
}

// A job without a functional after one with it must also switch the Kohn-Sham terms off, which
// setting the word alone does not do.
void set_functional(const Word8& dft) {
    // Must be read before the assignment below, or the change from a functional to NONE would go
    // unnoticed. Going from NONE to NONE does nothing.
    const bool was_on = !(WFNOPT.dfttyp == "NONE");
    WFNOPT.dfttyp = dft;
    if (!(dft == "NONE") || was_on) {
        if (INPUT_READERS.dftinp) INPUT_READERS.dftinp(dft); else dftinp_off();
    }
}

void set_cc(const Word8& cc) {
    WFNOPT.cctyp = cc;
    // The readers are optional hooks, skipped when unset. The coupled-cluster input is read again
    // at each call with a method other than NONE, thus for each job of each point.
    if (!(cc == "NONE") && INPUT_READERS.ccinp) INPUT_READERS.ccinp();
    if (eom_cctyp(cc) && INPUT_READERS.eominp) INPUT_READERS.eominp(cc);
}

// One point: the coordinates, job 1 and the optional job 2, the saved choices restored.
void run_point(double s1, double s2, const std::vector<Word8>& sym) {
    coordout();
    // The jobs overwrite the run's own choices in WFNOPT, so these are kept here and put back
    // after the last job.
    const Word8 scf = WFNOPT.scftyp, ci = WFNOPT.cityp, cc = WFNOPT.cctyp, dft = WFNOPT.dfttyp;
    const int32_t mp = WFNOPT.mplevl;
    RUNOPT.runtyp = CSURF.runtp1;
    WFNOPT.scftyp = CSURF.scftp1;
    WFNOPT.cityp = CSURF.cityp1;
    WFNOPT.mplevl = CSURF.mplev1;
    set_cc(CSURF.cctyp1);
    set_functional(CSURF.dftyp1);
    brnchx(RUNOPT.runtyp);
    if (!(CSURF.runtp2 == "NONE")) {
        if (master()) fwrite(6, "(/,1X,'START OF SECOND JOB TYPE AT THIS GEOMETRY...',/)");
        RUNOPT.runtyp = CSURF.runtp2;
        RUNOPT.nevals -= 1;
        // Both jobs share one geometry, and only the second runs with this restart level. The
        // reset to 0 below is needed because the first job of the next point does not set irest
        // itself.
        RESTAR.irest = 2;
        WFNOPT.scftyp = CSURF.scftp2;
        WFNOPT.mplevl = CSURF.mplev2;
        WFNOPT.cityp = CSURF.cityp2;
        set_cc(CSURF.cctyp2);
        set_functional(CSURF.dftyp2);
        brnchx(RUNOPT.runtyp);
    }
    RESTAR.irest = 0;
    WFNOPT.scftyp = scf;
    WFNOPT.cityp = ci;
    WFNOPT.cctyp = cc;
    WFNOPT.mplevl = mp;
    // The functional goes through set_functional because its terms must follow the word, but only
    // if the last job left a different one; the other choices are restored by plain assignment.
    if (!(WFNOPT.dfttyp == dft)) set_functional(dft);
    srfout(s1, s2, sym);
}

}  // namespace

double surface_displacement(int32_t i, double orig, double disp, const double* grid) {
    // With an explicit list orig is ignored and point 0 takes slot 1. Otherwise orig 0.5 and disp
    // 0.2 put point 3 at 1.1; a negative disp scans backwards.
    if (std::abs(disp) < 0.001) return grid[i + 1];
    return orig + i * disp;
}

void surface_place(const std::vector<std::array<double, 3>>& c0, const std::vector<int32_t>& grp, const double e[3],
                   double s) {
    for (int32_t a : grp) {
        if (a <= 0) continue;
        // Measured from the start geometry, not from the last point, so steps don't add up
        // rounding errors and a repeated call replaces the earlier placement.
        for (int k = 0; k < 3; ++k) INFOA.c[a][k] = c0[a][k] + s * e[k];
    }
}

void srfinp(std::vector<int32_t>& igrp1, std::vector<int32_t>& igrp2, int32_t nat) {
    Csurf& s = CSURF;
    // Clears what an earlier read left, then takes the run's own methods as defaults for both
    // jobs. This has to precede nameio, which overwrites only what the input names.
    s = Csurf{};
    s.scftp1 = s.scftp2 = WFNOPT.scftyp;
    s.cityp1 = s.cityp2 = WFNOPT.cityp;
    s.cctyp1 = s.cctyp2 = WFNOPT.cctyp;
    s.mplev1 = s.mplev2 = WFNOPT.mplevl;
    s.dftyp1 = s.dftyp2 = WFNOPT.dfttyp;
    // Sized before the pointers are taken below, since nameio writes straight into this storage.
    igrp1.assign(nat, 0);
    igrp2.assign(nat, 0);
    static const Word8 names[25] = {"ORIG1",  "ORIG2",  "DISP1",  "DISP2",  "NDISP1", "NDISP2", "IVEC1",
                                    "IVEC2",  "IGRP1",  "IGRP2",  "RUNTP1", "RUNTP2", "SCFTP1", "SCFTP2",
                                    "CITYP1", "CITYP2", "MPLEV1", "MPLEV2", "CCTYP1", "CCTYP2", "DFTYP1",
                                    "DFTYP2", "GRID1",  "GRID2",  "NSURF"};
    // A code is ten times the number of elements plus the kind, 1 for integers, 3 for doubles, 5
    // for words: 21 is two integers, 1003 a hundred doubles. Names, types and vars must keep the
    // same order.
    const int32_t ga = 10 * nat + 1;
    const int32_t types[24] = {3, 3, 3, 3, 1, 1, 21, 21, ga, ga, 5, 5, 5, 5, 5, 5, 1, 1, 5, 5, 5, 5, 1003, 1003};
    void* const vars[24] = {&s.orig1,  &s.orig2,  &s.disp1,  &s.disp2,  &s.ndisp1, &s.ndisp2,
                            s.ivec1.data(), s.ivec2.data(), igrp1.data(), igrp2.data(), &s.runtp1, &s.runtp2,
                            &s.scftp1, &s.scftp2, &s.cityp1, &s.cityp2, &s.mplev1, &s.mplev2,
                            &s.cctyp1, &s.cctyp2, &s.dftyp1, &s.dftyp2, &s.grid1[1], &s.grid2[1]};
    if (nameio(IOFILE.ir, Word8("SURF"), 24, names, types, vars) != 0) refuse("$SURF INPUT ERROR");

    if (s.ndisp1 == 0) refuse("NO STEPS REQUESTED! ");
    s.ngrp1 = s.ngrp2 = 0;
    for (int32_t a : igrp1) s.ngrp1 += a > 0;
    for (int32_t a : igrp2) s.ngrp2 += a > 0;
    if (s.ngrp1 == 0) refuse("NO ATOMS TO MOVE IN SURFACE MAPPING");
    auto pair_ok = [nat](const std::array<int32_t, 2>& v) {
        return v[0] > 0 && v[1] > 0 && v[0] <= nat && v[1] <= nat && v[0] != v[1];
    };
    if (!pair_ok(s.ivec1)) refuse("VECTOR 1 INCORRECTLY DEFINED");
    // One nonzero entry is enough to ask for a second coordinate, so a half-filled IVEC2 is
    // refused below rather than ignored.
    s.ncoord = (s.ivec2[0] == 0 && s.ivec2[1] == 0) ? 1 : 2;
    // Atom numbers outside the molecule, or a list longer than its hundred slots, would place
    // atoms from memory that holds none; a scan without points would end as if it had run.
    if (s.ncoord == 2 && !pair_ok(s.ivec2)) refuse("VECTOR 2 INCORRECTLY DEFINED");
    // A diatomic may leave NDISP2 unset, because surfx drops the second coordinate when nat is 2.
    if (s.ndisp1 < 0 || (s.ncoord == 2 && nat != 2 && s.ndisp2 <= 0)) refuse("NO STEPS REQUESTED! ");
    for (const auto* g : {&igrp1, &igrp2})
        for (int32_t a : *g)
            if (a > nat) refuse("$SURF INPUT ERROR");
    // The increments are still in angstrom here, hence the factor: 0.0005 is 0.00094 bohr and
    // selects the list, 0.0006 is 0.00113 and selects the regular grid, which has no limit of 100.
    if ((std::abs(s.disp1) * kAngToBohr < 0.001 && s.ndisp1 > kMaxGrid) ||
        (s.ncoord == 2 && std::abs(s.disp2) * kAngToBohr < 0.001 && s.ndisp2 > kMaxGrid))
        refuse("$SURF INPUT ERROR: AT MOST 100 GRID VALUES");

    if (master()) {
        fwrite(6, "(/,1X,A)", std::string(27, '-'));
        fwrite(6, "(1X,'POTENTIAL SURFACE MAP INPUT')");
        fwrite(6, "(1X,A)", std::string(27, '-'));
        print_job(1, s.runtp1, s.scftp1, s.cityp1, s.mplev1, s.cctyp1, s.dftyp1);
        if (!(s.runtp2 == "NONE")) print_job(2, s.runtp2, s.scftp2, s.cityp2, s.mplev2, s.cctyp2, s.dftyp2);
        print_coord(1, s.ivec1, s.orig1, s.disp1, s.ndisp1, igrp1);
        if (s.ncoord == 2) print_coord(2, s.ivec2, s.orig2, s.disp2, s.ndisp2, igrp2);
    }
    if (correlation_count(s.cityp2, s.mplev2, s.cctyp2, s.dftyp2) > 1 ||
        correlation_count(s.cityp1, s.mplev1, s.cctyp1, s.dftyp1) > 1)
        refuse("USE ONLY ONE CORRELATION METHOD IN EACH CALCULATION");

    // Done last, because the checks and the printout above use angstrom. From here on CSURF holds
    // bohr.
    s.orig1 *= kAngToBohr;
    s.orig2 *= kAngToBohr;
    s.disp1 *= kAngToBohr;
    s.disp2 *= kAngToBohr;
    for (int i = 1; i <= std::min(s.ndisp1, kMaxGrid); ++i) s.grid1[i] *= kAngToBohr;
    for (int i = 1; i <= std::min(s.ndisp2, kMaxGrid); ++i) s.grid2[i] *= kAngToBohr;
}

void surfx() {
    const int32_t nat = INFOA.nat;
    std::vector<int32_t> igrp1, igrp2;
    srfinp(igrp1, igrp2, nat);
    std::vector<Word8> sym(nat + 1);
    setlab(2, sym.data());
    std::vector<std::array<double, 3>> c0(nat + 1);
    for (int a = 1; a <= nat; ++a) c0[a] = INFOA.c[a];
    double e1[3], e2[3] = {0, 0, 0};
    unit_vector(c0, CSURF.ivec1, e1);
    // Gives a diatomic a single coordinate even if IVEC2 was read.
    const bool two = nat != 2 && CSURF.ncoord == 2;
    if (two) unit_vector(c0, CSURF.ivec2, e2);
    for (int i = 0; i < CSURF.ndisp1; ++i) {
        const double s1 = surface_displacement(i, CSURF.orig1, CSURF.disp1, CSURF.grid1.data());
        // Group 1 stays here while the inner loop moves group 2, so the second coordinate runs
        // fastest: 3 by 4 steps give 12 points.
        surface_place(c0, igrp1, e1, s1);
        if (!two) {
            run_point(s1, 0.0, sym);
            continue;
        }
        for (int j = 0; j < CSURF.ndisp2; ++j) {
            const double s2 = surface_displacement(j, CSURF.orig2, CSURF.disp2, CSURF.grid2.data());
            surface_place(c0, igrp2, e2, s2);
            run_point(s1, s2, sym);
        }
    }
    if (master()) lwrite(6, "... DONE WITH POTENTIAL SURFACE SCAN ...");
    timit(1);
}

}  // namespace korvid
