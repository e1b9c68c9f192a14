// RUNTYP=MD: the $MD input, the start-up, the step loop, the integrators of the atoms and the
// reports and records of an ABINIT dynamics.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/method_off_forms.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "efp/efp.h"
#include "efp/md.h"
#include "input/masses.h"
#include "input/nameio.h"

namespace korvid {

namespace {

// True on the one process that writes output. Checks of the input run on every process, and only
// their messages are held back by this, so all processes reach the same abrt.
bool master() { return PAR.maswrk != 0; }

constexpr int kIrc = 4;
// Larger than either storage size below wherever overfilled is to notice surplus values: the slots
// between the kept ones and this count are its detection zone.
constexpr int kInputValues = 10500;  // values the reader takes for each array keyword
constexpr int kVecStore = 3 * MD_MXFRG;
constexpr int kQuatStore = 4 * MD_MXFRG;

// Values of $MD with their defaults, in SI seconds for DT and kelvin for BATHT and RSTEMP. The
// flags are int32_t because the reader gets a bare pointer to each. RETEMP = 0 means no redraw,
// since the counter in mdx starts at 1, and NVTOFF = 0 means no switch to production, since steps
// also start at 1.
struct MdInput {
    Word8 mdtyp{""}, mdint{""};
    double batht = 300.0, delr = 0.02, dt = 1.0e-15, rstemp = 100.0;
    int32_t jevery = 10, kevery = 100, retemp = 0, nsteps = 10000, nvtoff = 0, nvtnh = 0;
    int32_t nvt = 0, read = 0, mbt = 0, mbr = 0, qrand = 0, prod = 0, equil = 0, pbcout = 0;
    std::vector<double> tvel, rmom, rvel, quat, quat1d, quat2d;
};

// Reads $MD; the arrays are sized for all the values the reader accepts, the slots past their
// storage marked so that a deck that gives more values than are kept can be told so.
int read_md(MdInput& in, int nfrag) {
    // NaN serves as the mark because it differs from whatever number a deck can sensibly give,
    // zero included, so an explicit 0.0 in a surplus slot still counts as given.
    const double unset = std::numeric_limits<double>::quiet_NaN();
    for (auto* v : {&in.tvel, &in.rmom, &in.rvel}) {
        v->assign(kInputValues, unset);
        std::fill(v->begin(), v->begin() + kVecStore, 0.0);
    }
    for (auto* v : {&in.quat, &in.quat1d, &in.quat2d}) {
        v->assign(kInputValues, unset);
        std::fill(v->begin(), v->begin() + kQuatStore, 0.0);
    }
    // The default orientation is the quaternion (1, 0, 0, 0), which has unit length. Four zeros
    // would not describe a rotation, and movevv and mdmove both rely on unit length.
    for (int f = 0; f < nfrag && f < MD_MXFRG; ++f) in.quat[4 * f] = 1.0;
    // names, types and vars are matched by position, so a new keyword must go into the same slot
    // of all three and the count 26 must follow it.
    static const Word8 names[26] = {"MDTYP", "MDINT",  "BATHT", "DELR", "DT",    "JEVERY", "KEVERY", "RETEMP", "NSTEPS",
                                    "NVT",   "READ",   "MBT",   "MBR",  "QRAND", "PROD",   "EQUIL",  "PBCOUT", "NVTOFF",
                                    "NVTNH", "RSTEMP", "TVEL",  "RMOM", "RVEL",  "QUAT",   "QUAT1D", "QUAT2D"};
    // An array code carries its length times ten plus the element type, here 10 * 10500 + 3 =
    // 105003, where 3 is the type also used for the plain doubles. The vectors need their full
    // size before data() is taken below, as a later resize would leave the reader a stale pointer.
    const int32_t arr = 10 * kInputValues + 3;
    const int32_t types[26] = {5, 5, 3, 3, 3, 1, 1, 1,   1,   0,   0,   0,   0,
                               0, 0, 0, 0, 1, 1, 3, arr, arr, arr, arr, arr, arr};
    void* const vars[26] = {
        &in.mdtyp,      &in.mdint,      &in.batht,      &in.delr,         &in.dt,          &in.jevery, &in.kevery,
        &in.retemp,     &in.nsteps,     &in.nvt,        &in.read,         &in.mbt,         &in.mbr,    &in.qrand,
        &in.prod,       &in.equil,      &in.pbcout,     &in.nvtoff,       &in.nvtnh,       &in.rstemp, in.tvel.data(),
        in.rmom.data(), in.rvel.data(), in.quat.data(), in.quat1d.data(), in.quat2d.data()};
    return nameio(IOFILE.ir, Word8("MD"), 26, names, types, vars);
}

// True when values were given past the first `kept` slots of an array keyword.
bool overfilled(const std::vector<double>& v, int kept) {
    // The scan starts at the first slot that is not kept. The slots before it begin as numbers,
    // not NaN, so including them would report every deck as too long.
    for (int i = kept; i < kInputValues; ++i)
        if (!std::isnan(v[i])) return true;
    return false;
}

void error_line(const std::string& text) {
    if (master()) fwrite(6, "(/,1X,A,/)", text);
}

void print_options(const MdInput& in) {
    if (!master()) return;
    fwrite(6,
           "(/,5X,'$MD OPTIONS',/,5X,11('-'),/,/,5X,'MDTYP  = ',A8,9X,'MDINT  = ',A8,/,5X,'BATHT  = ',F8.2,9X,/,5X,"
           "'DELR   = ',F8.2,9X,'DT     = ',E8.2,/,5X,'JEVERY = ',I8,9X,'KEVERY = ',I8,/,5X,'RETEMP = ',I8,9X,"
           "'NSTEPS = ',I8,/,5X,'NVT    = ',L8,9X,'READ   = ',L8,/,5X,'MBT    = ',L8,9X,'MBR    = ',L8,/,5X,"
           "'QRAND  = ',L8,9X,'PROD   = ',L8,/,5X,'EQUIL  = ',L8,9X,'PBCOUT = ',L8,/,5X,'NVTOFF = ',I8,9X,"
           "'NVTNH  = ',I8,/,5X,'RSTEMP = ',F8.2)",
           std::string(in.mdtyp.str()), std::string(in.mdint.str()), in.batht, in.delr, in.dt, in.jevery, in.kevery,
           in.retemp, in.nsteps, in.nvt != 0, in.read != 0, in.mbt != 0, in.mbr != 0, in.qrand != 0, in.prod != 0,
           in.equil != 0, in.pbcout != 0, in.nvtoff, in.nvtnh, in.rstemp);
}

// Takes a packed array counted from 0, x y z for each atom, while INFOA.c counts atoms from 1.
// Atom 2, say, comes from x[3] to x[5]. The same values go to the direct access file, so the
// copies in memory and on file stay equal.
void place_in_molecule(const double* x, int32_t n3) {
    for (int i = 0; i < n3 / 3; ++i)
        for (int k = 0; k < 3; ++k) INFOA.c[i + 1][k] = x[3 * i + k];
    dawrit(IOFILE.idaf, IOFILE.dir(), x, n3, 1, 0);
}

// Goes through the MD_STEPS table instead of calling place_in_molecule, so whoever replaces that
// entry also changes where the integrators put the atoms.
void place_atoms(const std::vector<double>& x) { MD_STEPS.place(x.data(), int32_t(x.size())); }

std::vector<double> atom_positions() {
    std::vector<double> x(3 * ATMDAT.nat);
    for (int i = 0; i < ATMDAT.nat; ++i)
        for (int k = 0; k < 3; ++k) x[3 * i + k] = INFOA.c[i + 1][k];
    return x;
}

// Component c counts from 0 and FUNCT.de from 1. The value is a force in the units of the dynamics
// only after enedab has changed the sign and scale of the gradient.
double force(int c) { return FUNCT.de[c + 1]; }

}  // namespace

MdSteps MD_STEPS{place_in_molecule};

// Adds the kinetic energies, already in kcal/mol, to the potential energy passed in the same unit.
// With a thermostat the energy of its variables is added too, because the particles exchange
// energy with it and only the extended sum is the quantity to watch for drift. One thermostat has
// a position term and a velocity term; a chain of two has both for each link. The bracket is in
// units of mass times velocity squared, hence md_cvke.
double md_total_energy(double e_kcal) {
    double h = e_kcal + MDSIM.md_transke + MDSIM.md_rotke;
    const Noseho& n = NOSEHO;
    if (n.nh_nvtnh == 1)
        h += (n.nh_kt * n.nh_ndf * n.nh_xi1 + 0.5 * n.nh_q1 * n.nh_vxi1 * n.nh_vxi1) * CONVMD.md_cvke;
    else if (n.nh_nvtnh == 2)
        h += (n.nh_kt * n.nh_xi2 + n.nh_ndf * n.nh_kt * n.nh_xi1 +
              0.5 * (n.nh_q2 * n.nh_vxi2 * n.nh_vxi2 + n.nh_q1 * n.nh_vxi1 * n.nh_vxi1)) *
             CONVMD.md_cvke;
    return h;
}

namespace {

// Pads or cuts the name to exactly six characters so that it fills the A6 fields of the records.
std::string frag_name6(int f) {
    std::string n(FRAGMT.potential_name[f].str());
    n.resize(6, ' ');
    return n.substr(0, 6);
}

// Points of all fragments lie in one array counted from 1, fragment after fragment. With 3, 5 and
// 4 points the fragments start at 1, 4 and 9. The sum is redone on each call, so it follows any
// change in n_mult_pts.
int first_point(int f) {
    int n = 1;
    for (int i = 1; i < f; ++i) n += FRGINF.n_mult_pts[i];
    return n;
}

int frag_type(int f) { return FRGTYP.frag_type[f]; }

// Tells whether md_eref holds a reference for the present run. mdx clears it, so a second run in
// the same process does not measure its drift from the first one.
bool eref_set = false;

// The energy lines and the kinetic and total lines shared by both reports.
void report_totals(int32_t step, double e, const char* total0, const char* total12) {
    const double k = MDSIM.md_transke + MDSIM.md_rotke;
    fwrite(6, "(/,5X,'TRANS    KE      = ',F20.8,' KCAL/MOL')", MDSIM.md_transke);
    fwrite(6, "(5X,'ROT      KE      = ',F20.8,' KCAL/MOL')", MDSIM.md_rotke);
    fwrite(6, "(5X,'TOT      KE      = ',F20.8,' KCAL/MOL')", k);
    const int nh = NOSEHO.nh_nvtnh;
    if (nh >= 0 && nh <= 2) {
        const double h = md_total_energy(e);
        // Reports of steps 1 to 10 set the reference; a run whose first report comes later takes
        // that first report, rather than showing its whole energy as the drift.
        if (step < 11 || !eref_set) MDSIM.md_eref = h;
        eref_set = true;
        fwrite(6, nh == 0 ? total0 : total12, h, h - MDSIM.md_eref);
    }
    fwrite(6, "(/,5X,'TEMPERATURE      = ',F20.8,' K')", tempmd(k));
}

void mdrprab(int32_t step) {
    if (!master()) return;
    if (MDSIM.md_nvt != 0) fwrite(6, "(/,1X,'NVT RUN!!!')");
    fwrite(6, "(/,1X,'*** AT T=',I8)", step);
    const double e = FUNCT.e * CONVMD.md_cvhk;
    fwrite(6, "(5X,'POT  ENERGY      = ',E20.9,' KCAL/MOL')", e);
    // The report of step 0 stops at the potential energy because mdx calls md_kinetic only after
    // it, so no kinetic energy of this run is ready yet.
    if (step == 0) return;
    report_totals(step, e, "(/,5X,'TOT  ENERGY      = ',E20.9,' KCAL/MOL',F12.8)",
                  "(/,5X,'TOT. HAM. ENERGY = ',E20.9,' KCAL/MOL',F14.8)");
}

void mdrpref(int32_t step) {
    if (!master()) {
        flshbf(6);
        return;
    }
    const double c = CONVMD.md_cvhk;
    const auto& n = FRGNRG.e;
    if (MDSIM.md_nvt != 0) fwrite(6, "(/,1X,'NVT RUN!!!')");
    fwrite(6, "(/,1X,'*** AT T=',I8)", step);
    fwrite(6, "(5X,'ELEC ENERGY      = ',F20.8,' KCAL/MOL')", n[8] * c);
    fwrite(6, "(5X,'POLZ ENERGY      = ',F20.8,' KCAL/MOL')", n[10] * c);
    if (POLTMP.fragtyp_mp2 == 1) fwrite(6, "(5X,'POL2 ENERGY      = ',F20.8,' KCAL/MOL')", n[11] * c);
    if (POLTMP.fragtyp_mp2 == 1 || EFPMP2.fragtyp_mp2new == 1) {
        fwrite(6, "(5X,'DISP ENERGY      = ',F20.8,' KCAL/MOL')", n[12] * c);
        fwrite(6, "(5X,'DISP8ENERGY      = ',F20.8,' KCAL/MOL')", n[13] * c);
    }
    fwrite(6, "(5X,'DISP ENERGY      = ',F20.8,' KCAL/MOL')", n[14] * c);
    fwrite(6, "(5X,'CH-TR ENRGY      = ',F20.8,' KCAL/MOL')", n[15] * c);
    fwrite(6, "(5X,'REP  ENERGY      = ',F20.8,' KCAL/MOL')", n[9] * c);
    const double e = FUNCT.e * c;
    fwrite(6, "(5X,'POT  ENERGY      = ',F20.8,' KCAL/MOL')", e);
    if (step != 0)
        report_totals(step, e, "(/,5X,'TOT  ENERGY      = ',F20.8,' KCAL/MOL',F12.8)",
                      "(/,5X,'TOT. HAM. ENERGY = ',E14.8,' KCAL/MOL',F14.8)");
    flshbf(6);
}

// The atoms of each fragment (its points with mass) and, for other than water, its first three
// points, from the placed or the box-wrapped coordinates.
void fragment_listing(int unit, const std::vector<std::array<double, 3>>* wrapped, bool water) {
    const double b = CONVMD.md_cvbohr;
    auto xyz = [&](int g) { return wrapped ? (*wrapped)[g] : EFMULT.mult_xyz[g]; };
    const char* head = wrapped ? "(11X,'PBC CARTESIAN COORDINATES (ANG)')" : "(11X,'CARTESIAN COORDINATES (ANG)')";
    fwrite(unit, head);
    for (int f = 1; f <= ATMDAT.nfrag; ++f) {
        fwrite(unit, "(1X,'FRAGNAME=',A6,'  #',I3)", frag_name6(f), f);
        const int p = first_point(f);
        for (int g = p; g < p + FRGINF.n_mult_pts[f]; ++g)
            if (FRGMSS.mult_mass[g] > 0) {
                const auto x = xyz(g);
                fwrite(unit, "(1X,A8,7X,3F18.12)", std::string(EFMULT.mult_name[g].str()), x[0] * b, x[1] * b,
                       x[2] * b);
            }
    }
    if (water) return;
    fwrite(unit, head);
    for (int f = 1; f <= ATMDAT.nfrag; ++f) {
        fwrite(unit, "(1X,'FRAGNAME=',A6,'  #',I3)", frag_name6(f), f);
        const int p = first_point(f);
        // The second bound keeps a fragment of fewer than three points from running into the
        // points of the next one.
        for (int g = p; g < p + 3 && g < p + FRGINF.n_mult_pts[f]; ++g) {
            const auto x = xyz(g);
            fwrite(unit, "(1X,A8,7X,3F18.12)", std::string(EFMULT.mult_name[g].str()), x[0] * b, x[1] * b, x[2] * b);
        }
    }
}

bool water_run = false;

// IRCDATA blocks of the fragments (their atoms, then centres, forces and torques back in
// hartree units).
void fragment_trajectory() {
    // The reciprocal of the factor in scale_fragment_forces, sign included, so the product of the
    // two is 1. The trajectory therefore shows the values as they were before enedef or enedab
    // scaled them. A change to one factor needs the same change in the other.
    const double b = CONVMD.md_cvbohr, back = -CONVMD.md_cvke / CONVMD.md_cvhk;
    for (int f = 1; f <= ATMDAT.nfrag; ++f) {
        fwrite(kIrc, "(1X,'FRAGNAME=',A6,'  #',I3)", frag_name6(f), f);
        const int p = first_point(f);
        for (int g = p; g < p + FRGINF.n_mult_pts[f]; ++g)
            if (FRGMSS.mult_mass[g] > 0)
                fwrite(kIrc, "(1X,A8,7X,3F18.12)", std::string(EFMULT.mult_name[g].str()), EFMULT.mult_xyz[g][0] * b,
                       EFMULT.mult_xyz[g][1] * b, EFMULT.mult_xyz[g][2] * b);
    }
    for (int f = 1; f <= ATMDAT.nfrag; ++f) {
        fwrite(kIrc, "('FRAGMENT #',I6,'  ',A6)", f, frag_name6(f));
        fwrite(kIrc, "('    EFCENT',3F16.10)", FGRAD.efcent[f][0], FGRAD.efcent[f][1], FGRAD.efcent[f][2]);
        fwrite(kIrc, "('     FORCE',3F16.10)", FGRAD.force[f][0] * back, FGRAD.force[f][1] * back,
               FGRAD.force[f][2] * back);
        fwrite(kIrc, "('      TORQ',3F16.10)", FGRAD.torq[f][0] * back, FGRAD.torq[f][1] * back,
               FGRAD.torq[f][2] * back);
        fwrite(kIrc, "('    ')");
    }
}

// Writes the state in the form that READ takes back. Velocities are per second inside and per
// picosecond here: 5.0E+13 is punched as 50, and mdx multiplies a TVEL of 50 by 1.0E+12 again.
// Quaternions and their derivatives go out unscaled and are read unscaled.
void fragment_punch(int32_t step, int32_t integrator) {
    const int ip = IOFILE.ip;
    const int nf = ATMDAT.nfrag;
    const double ps = 1.0e-12;
    fwrite(ip, "('SIMULATION STEP = ',I8,5X,' POT  ENERGY  = ',F20.8,' KCAL/MOL')", step, FUNCT.e * CONVMD.md_cvhk);
    fwrite(ip, "(/,5X,'TRANSLATIONAL VELOCITIES (BOHR/PS):')");
    const auto& a = ATMDAT;
    for (int f = 0; f < nf; ++f)
        fwrite(ip, "(1X,E15.9,2X,E15.9,2X,E15.9)", a.frvel[3 * f] * ps, a.frvel[3 * f + 1] * ps,
               a.frvel[3 * f + 2] * ps);
    fwrite(ip, "(/,5X,'QUATERNIONS :')");
    auto four = [&](const double* q) { fwrite(ip, "(1X,E15.9,2X,E15.9,2X,E15.9,2X,E15.9)", q[0], q[1], q[2], q[3]); };
    for (int f = 0; f < nf; ++f) four(&a.frquat[4 * f]);
    // The two integrators carry different rotational state: mdmove advances angular momenta,
    // movevv angular velocities with two quaternion derivatives. Only the set belonging to the
    // running integrator is punched, so a restart should use the same MDINT.
    if (integrator == 1) {
        fwrite(ip, "(/,5X,'ANGULAR MOMENTA (RAD/PS):')");
        for (int f = 0; f < nf; ++f)
            fwrite(ip, "(1X,E15.9,2X,E15.9,2X,E15.9)", a.frangm[3 * f] * ps, a.frangm[3 * f + 1] * ps,
                   a.frangm[3 * f + 2] * ps);
    } else {
        fwrite(ip, "(/,5X,'ANGULAR VELOCITY (RAD/PS):')");
        for (int f = 0; f < nf; ++f)
            fwrite(ip, "(1X,E15.9,2X,E15.9,2X,E15.9)", a.frangv[3 * f] * ps, a.frangv[3 * f + 1] * ps,
                   a.frangv[3 * f + 2] * ps);
        fwrite(ip, "(/,5X,'QUATERNION 1ST DERIV. :')");
        for (int f = 0; f < nf; ++f) four(&a.frdquat[4 * f]);
        fwrite(ip, "(/,5X,'QUATERNION 2ND DERIV. :')");
        for (int f = 0; f < nf; ++f) four(&a.frddquat[4 * f]);
    }
    lwrite(ip, "   ");
}

// Must be called on the master alone, as mdx does, because unit kIrc is opened only there.
void mdwref(int32_t step, int32_t integrator, bool punch) {
    fwrite(kIrc, "(I8)", 3 * ATMDAT.nfrag);
    fwrite(kIrc, "('SIMULATION STEP = ',I8,5X,' POT  ENERGY  = ',F20.8,' KCAL/MOL')", step, FUNCT.e * CONVMD.md_cvhk);
    fragment_trajectory();
    fragment_listing(6, nullptr, water_run);
    if (step == MDSIM.md_nsteps && MDSIM.md_pbcnow != 0) fragment_listing(6, &md_wrapped_points(), water_run);
    // At step 0 the punch is written only if the run began from read or drawn velocities;
    // otherwise there is no motion to record.
    if (step != 0 || punch) fragment_punch(step, integrator);
    flshbf(IOFILE.ip);
    flshbf(kIrc);
}

void mdwrab(int32_t step, int32_t integrator, bool read, bool punch_fragments) {
    const double e = FUNCT.e * CONVMD.md_cvhk;
    fwrite(kIrc, "(I8,I8)", ATMDAT.nat, 3 * ATMDAT.nfrag);
    fwrite(kIrc, "('SIMULATION STEP = ',I8,5X,'POT  ENERGY  = ',F20.8,' KCAL/MOL')", step, e);
    for (int i = 1; i <= ATMDAT.nat; ++i)
        fwrite(kIrc, "(1X,A8,F14.10,2X,F14.10,2X,F14.10)", atom_name8(i), INFOA.c[i][0] * CONVMD.md_cvbohr,
               INFOA.c[i][1] * CONVMD.md_cvbohr, INFOA.c[i][2] * CONVMD.md_cvbohr);
    const int ip = IOFILE.ip;
    if (step != 0 || read) {
        fwrite(ip, "('SIMULATION STEP = ',I8,5X,'POT  ENERGY  = ',F20.8,' KCAL/MOL')", step, e);
        fwrite(ip, "(/,5X,'TRANSLATIONAL VELOCITIES (BOHR/PS):')");
        for (int i = 0; i < ATMDAT.nat; ++i)
            fwrite(ip, "(1X,E15.9,2X,E15.9,2X,E15.9)", ATMDAT.atvel[3 * i] * 1.0e-12, ATMDAT.atvel[3 * i + 1] * 1.0e-12,
                   ATMDAT.atvel[3 * i + 2] * 1.0e-12);
        lwrite(ip, "   ");
    }
    if (ATMDAT.nfrag > 0) {
        fragment_trajectory();
        if (step != 0 || punch_fragments) fragment_punch(step, integrator);
    }
    flshbf(ip);
    flshbf(kIrc);
}

// Turns gradients into forces in place: the minus sign reverses the direction, and the ratio takes
// hartree to kcal/mol and then to the mass times velocity squared units of the integrators. It
// must run once for each new evaluation, since a second pass would scale the same numbers again.
void scale_fragment_forces() {
    const double f = -CONVMD.md_cvhk / CONVMD.md_cvke;
    for (int i = 1; i <= ATMDAT.nfrag; ++i)
        for (int k = 0; k < 3; ++k) {
            FGRAD.force[i][k] *= f;
            FGRAD.torq[i][k] *= f;
        }
}

double dot4(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

// The torque-free part of Euler's equations in the principal axes. With moments 1, 2, 3 and w =
// (1, 1, 1) it gives (-1, 1, -1/3); with three equal moments it vanishes. Each moment divides, so
// none may be zero.
void euler(int t, const double* w, double* e) {
    const auto& in = MODDAT.ty_inertia[t];
    e[0] = (in[1] - in[2]) / in[0] * w[1] * w[2];
    e[1] = (in[2] - in[0]) / in[1] * w[2] * w[0];
    e[2] = (in[0] - in[1]) / in[2] * w[0] * w[1];
}

// New energy and forces inside a step.
void new_forces() {
    // A run without atoms needs only the fragment energy; with atoms enedab gets gradients for
    // both. torqmo follows because it has to work on the torques just computed and scaled.
    if (ATMDAT.nat == 0) {
        enedef();
    } else {
        enedab();
    }
    if (ATMDAT.nfrag > 0) torqmo();
}

std::string frag_label(int f) {
    std::string n = frag_name6(f);
    while (!n.empty() && n.back() == ' ') n.pop_back();
    return std::to_string(f) + " (" + n + ")";
}

}  // namespace

// Leaves forces, not gradients, in FUNCT.de and FGRAD. The integrators divide these by the masses
// directly, so they must not be given the raw result of gradx.
void enedab() {
    DRIVER_STEPS.gradx();
    const double f = -CONVMD.md_cvhk / CONVMD.md_cvke;
    for (int i = 1; i <= 3 * ATMDAT.nat; ++i) FUNCT.de[i] *= f;
    scale_fragment_forces();
}

// With polmethd 6 efcm is part of the evaluation itself, which is why movevv and mdmove call it
// after a move only for the other methods.
void enedef() {
    if (EFPOTD.polmethd == 6) {
        efcm();
        spceg();
        spctgt();
    } else {
        DRIVER_STEPS.efsp();
        DRIVER_STEPS.efgrad();
    }
    scale_fragment_forces();
}

// Velocity Verlet for atoms and rigid fragments: half a kick and a full move with the old forces,
// new forces at the new places, then the second half kick. The thermostat call stands at both ends
// so that the step stays symmetric in time. Forces and accelerations from the step before must be
// in place on entry.
void movevv(int32_t integrator) {
    if (NOSEHO.nh_nvtnh != 0) mdnosevv();
    const double dt = MDSIM.md_dt, h1 = dt / 2, h2 = dt * dt / 2;
    const int n3 = 3 * ATMDAT.nat, nf = ATMDAT.nfrag;
    std::vector<double> x = atom_positions();
    for (int c = 0; c < n3; ++c) {
        const double a = force(c) / ATMDAT.mass[c / 3];
        // The position uses the velocity before its half kick, with dt*dt/2 times the acceleration
        // added. Swapping these two lines would count the acceleration twice.
        x[c] += dt * ATMDAT.atvel[c] + h2 * a;
        ATMDAT.atvel[c] += h1 * a;
    }
    if (n3 > 0) place_atoms(x);
    std::vector<double> wkick(3 * size_t(nf));
    if (nf > 0) {
        md_orbitals_read();
        auto& a = ATMDAT;
        for (int f = 1; f <= nf; ++f) {
            const int t = frag_type(f);
            double* q = &a.frquat[4 * (f - 1)];
            const double* qd = &a.frdquat[4 * (f - 1)];
            const double* qdd = &a.frddquat[4 * (f - 1)];
            // h is the squared length of the first derivative. The formula for arg assumes that q
            // has unit length, is perpendicular to qd, and has product -h with qdd; the end of
            // this routine builds qdd so that the last holds.
            const double h = dot4(qd, qd);
            const double arg = 1 - h * dt * dt - dt * dt * dt * dot4(qd, qdd) - (dot4(qdd, qdd) - h * h) * h2 * h2;
            // The unit-length root exists only while the step is short for the turning.
            if (!(arg >= 0)) {
                if (master())
                    lwrite(6,
                           "FRAGMENT " + frag_label(f) +
                               " TURNS TOO FAR IN ONE STEP: ITS QUATERNION CANNOT KEEP UNIT LENGTH. USE A SHORTER DT.");
                abrt();
            }
            // lambda is the pull along the old quaternion that brings the new one back to unit
            // length. Of the two roots this is the one that goes to zero with dt. For a steady
            // spin with h*dt*dt = 0.01, arg is 0.99 and lambda is 1 - 0.005 - 0.994987, about
            // 0.000013.
            const double lambda = 1 - h * h2 - std::sqrt(arg);
            double d[3], qn[4];
            for (int k = 0; k < 3; ++k) {
                const double fr = FGRAD.force[f][k] * MODDAT.ty_rmass[t];
                d[k] = dt * a.frvel[3 * (f - 1) + k] + h2 * fr;
                a.frvel[3 * (f - 1) + k] += h1 * fr;
            }
            for (int k = 0; k < 4; ++k) qn[k] = q[k] + dt * qd[k] + h2 * qdd[k] - lambda * q[k];
            double qold[4] = {q[0], q[1], q[2], q[3]};
            mddspq(f, d, qold, qn, integrator);
            for (int k = 0; k < 4; ++k) q[k] = qn[k];
        }
        md_orbitals_write();
        if (EFPOTD.polmethd != 6) efcm();
        for (int f = 1; f <= nf; ++f) {
            double e[3];
            const double* w = &a.frangv[3 * (f - 1)];
            euler(frag_type(f), w, e);
            // Half-kicked angular velocities wait in wkick while frangv keeps the old ones. They
            // must be formed before new_forces, since they belong to the accelerations of the old
            // positions.
            for (int k = 0; k < 3; ++k) wkick[3 * (f - 1) + k] = w[k] + h1 * (a.frangacc[3 * (f - 1) + k] + e[k]);
        }
    }
    new_forces();
    for (int c = 0; c < n3; ++c) ATMDAT.atvel[c] += h1 * force(c) / ATMDAT.mass[c / 3];
    auto& a = ATMDAT;
    for (int f = 1; f <= nf; ++f) {
        const int t = frag_type(f);
        const double* q = &a.frquat[4 * (f - 1)];
        double* qd = &a.frdquat[4 * (f - 1)];
        double* qdd = &a.frddquat[4 * (f - 1)];
        const double* alpha = &a.frangacc[3 * (f - 1)];
        for (int k = 0; k < 3; ++k) a.frvel[3 * (f - 1) + k] += h1 * FGRAD.force[f][k] * MODDAT.ty_rmass[t];
        md_quat_rate(q, alpha, 2, qdd);
        double w2[3], w[3], e[3];
        for (int k = 0; k < 3; ++k) w2[k] = wkick[3 * (f - 1) + k] + h1 * alpha[k];
        euler(t, w2, e);
        // The Euler term depends on the very velocity being sought, w = w2 + h1 * e(w), so it is
        // solved by repeated substitution, starting from e(w2). After the last pass e belongs to
        // the final w, which the second derivative below needs.
        for (int pass = 0; pass < 3; ++pass) {
            for (int k = 0; k < 3; ++k) w[k] = w2[k] + h1 * e[k];
            euler(t, w, e);
        }
        for (int k = 0; k < 3; ++k) a.frangv[3 * (f - 1) + k] = w[k];
        md_quat_rate(q, w, 2, qd);
        const double h = dot4(qd, qd);
        double qe[4];
        md_quat_rate(q, e, 2, qe);
        // Completes the second derivative from three parts: the torque part already in qdd, the
        // Euler part qe, and -h*q, which keeps the quaternion on the unit sphere to second order.
        // The next step's lambda depends on this last part.
        for (int k = 0; k < 4; ++k) qdd[k] += -h * q[k] + qe[k];
    }
    if (NOSEHO.nh_nvtnh != 0) mdnosevv();
    md_kinetic();
}

// Leapfrog: stored velocities and angular momenta lie half a step off the positions. Forces for
// the present positions must be computed before the call, as nothing here renews them after the
// move.
void mdmove(int32_t integrator) {
    MDSIM.md_rotke = 0;
    const double dt = MDSIM.md_dt, h1 = dt / 2;
    const int n3 = 3 * ATMDAT.nat, nf = ATMDAT.nfrag;
    std::vector<double> x = atom_positions();
    double s = 0, rs = 0;
    for (int c = 0; c < n3; ++c) {
        const double m = ATMDAT.mass[c / 3];
        const double vnew = ATMDAT.atvel[c] + dt * force(c) / m;
        // Kinetic energy is taken from the mean of the two half-step velocities, which fits the
        // time of the forces. For v = 2 and a kick of 1 the new velocity is 3, the mean 2.5, and a
        // unit mass adds 6.25 to s. The fragments below do the same through the factor 0.25.
        const double vm = 0.5 * (ATMDAT.atvel[c] + vnew);
        s += m * vm * vm;
        ATMDAT.atvel[c] = vnew;
        x[c] += dt * vnew;
    }
    if (n3 > 0) place_atoms(x);
    if (nf == 0) {
        MDSIM.md_transke = 0.5 * CONVMD.md_cvke * s;
        return;
    }
    md_orbitals_read();
    auto& a = ATMDAT;
    auto normalise = [](double* q) {
        const double n = std::sqrt(dot4(q, q));
        for (int k = 0; k < 4; ++k) q[k] /= n;
    };
    for (int f = 1; f <= nf; ++f) {
        const int t = frag_type(f);
        const auto& in = MODDAT.ty_inertia[t];
        const double* tau = FGRAD.torq[f].data();
        double* l = &a.frangm[3 * (f - 1)];
        double* q = &a.frquat[4 * (f - 1)];
        double lh[3], am[9], w[3], qd[4], qh[4];
        // Half a kick brings the angular momentum to the time of the positions, for the kinetic
        // energy and for a first guess of the turning. It is a temporary value; the stored
        // momentum gets its full kick further down.
        for (int k = 0; k < 3; ++k) lh[k] = l[k] + h1 * tau[k];
        md_quat_matrix(q, 1, am);
        for (int i = 0; i < 3; ++i) {
            w[i] = (am[3 * i] * lh[0] + am[3 * i + 1] * lh[1] + am[3 * i + 2] * lh[2]) / in[i];
            rs += in[i] * w[i] * w[i];
        }
        md_quat_rate(q, w, 1, qd);
        const double sq = dot4(q, qd);
        // Any part of the rate along q would only change its length, so it is removed before the
        // half step. The quaternion found here serves just to turn the new momentum into the body
        // axes at mid-step.
        for (int k = 0; k < 4; ++k) qh[k] = q[k] + h1 * (qd[k] - sq * q[k]);
        normalise(qh);
        for (int k = 0; k < 3; ++k) l[k] += dt * tau[k];
        md_quat_matrix(qh, 1, am);
        for (int i = 0; i < 3; ++i) w[i] = (am[3 * i] * l[0] + am[3 * i + 1] * l[1] + am[3 * i + 2] * l[2]) / in[i];
        double qdh[4];
        md_quat_rate(qh, w, 1, qdh);
        lwrite(6, "I,TIME DERIV = ", qdh[0], qdh[1], qdh[2], qdh[3]);
        double qn[4];
        // The full step starts again from the old q but uses the rate at mid-step, which gives
        // second-order accuracy. Normalising afterwards removes the small growth in length.
        for (int k = 0; k < 4; ++k) qn[k] = q[k] + dt * qdh[k];
        normalise(qn);
        double d[3];
        for (int k = 0; k < 3; ++k) {
            const double v = a.frvel[3 * (f - 1) + k];
            const double vnew = v + dt * FGRAD.force[f][k] * MODDAT.ty_rmass[t];
            d[k] = dt * vnew;
            s += MODDAT.ty_mass[t] * 0.25 * (v + vnew) * (v + vnew);
            a.frvel[3 * (f - 1) + k] = vnew;
        }
        double qold[4] = {q[0], q[1], q[2], q[3]};
        for (int k = 0; k < 4; ++k) q[k] = qn[k];
        mddspq(f, d, qold, qn, integrator);
    }
    md_orbitals_write();
    if (EFPOTD.polmethd != 6) efcm();
    MDSIM.md_transke = 0.5 * CONVMD.md_cvke * s;
    MDSIM.md_rotke = 0.5 * CONVMD.md_cvke * rs;
}

void mdx() {
    const int nfrag = FRGINF.nfrag;
    MdInput in;
    if (master()) seqopn(kIrc, "IRCDATA", "NEW", false, "FORMATTED");
    const int status = read_md(in, nfrag);
    if (status != 0) {
        if (master()) lwrite(6, "ERROR READING $MD GROUP");
        abrt();
    }

    int errors = 0;
    // The checks below count errors instead of stopping at the first, so one run reports
    // everything wrong in the group.
    if (in.mdtyp == "") {
        error_line("***** PLEASE SPECIFY TYPE OF MD: ABINIT OR EFP *****");
        ++errors;
    }
    mdconv();
    // DT is in seconds, so the limit is 50 femtoseconds, against a default of 1.
    if (in.dt > 5.0E-14) {
        error_line("***** TIMESTEP (DT) TOO LARGE FOR STABLE INTEGRATION *****");
        ++errors;
    }
    // A temperature, a window half-width and a bin width below zero have no meaning.
    if (in.batht < 0) {
        error_line("***** BATHT CANNOT BE NEGATIVE *****");
        ++errors;
    }
    if (in.rstemp < 0) {
        error_line("***** RSTEMP CANNOT BE NEGATIVE *****");
        ++errors;
    }
    // Negated so that a NaN fails along with zero and negative widths.
    if (!(in.delr > 0)) {
        error_line("***** DELR MUST BE POSITIVE *****");
        ++errors;
    }
    // A negative step count took no step and said nothing (0 is the first energy alone).
    if (in.nsteps < 0) {
        error_line("***** NSTEPS CANNOT BE NEGATIVE *****");
        ++errors;
    }
    // The arrays keep one entry per fragment; values past them would be lost without a word.
    const struct {
        const char* name;
        const std::vector<double>* v;
        int kept;
    } arrays[6] = {{"TVEL", &in.tvel, kVecStore},      {"RMOM", &in.rmom, kVecStore},
                   {"RVEL", &in.rvel, kVecStore},      {"QUAT", &in.quat, kQuatStore},
                   {"QUAT1D", &in.quat1d, kQuatStore}, {"QUAT2D", &in.quat2d, kQuatStore}};
    for (const auto& a : arrays)
        if (overfilled(*a.v, a.kept)) {
            error_line("***** " + std::string(a.name) + " HOLDS AT MOST " + std::to_string(a.kept) + " VALUES *****");
            ++errors;
        }
    if (errors > 0) {
        if (master()) {
            fwrite(6, "(/,1X,'***** ',I1,' ERROR(S) HAVE BEEN DETECTED IN $MD. *****',/)", errors);
            fwrite(6, "(/,1X,'***** EXITING KORVID. *****',/)");
        }
        abrt();
    }

    MDSIM.md_dt = in.dt;
    MDSIM.md_batht = in.batht;
    MDSIM.md_mdtyp = in.mdtyp;
    MDSIM.md_read = in.read;
    MDSIM.md_nvt = in.nvt;
    MDSIM.md_nsteps = in.nsteps;
    MDSIM.md_mbt = in.mbt;
    MDSIM.md_mbr = in.mbr;
    MDSIM.md_qrand = in.qrand;
    MDSIM.md_eref = 0;
    eref_set = false;
    MDSIM.md_pbcnow = 0;
    NOSEHO.nh_nvtnh = in.nvtnh;

    print_options(in);
    const bool efp_run = in.mdtyp == "EFP";
    if (efp_run) {
        if (master()) fwrite(6, "(1X,'*** STARTING MD SIMULATION WITH ',I5,' FRAGMENTS ***')", nfrag);
        // With no atoms counted, the atom loops of the integrators do nothing and new_forces takes
        // the fragment branch.
        INFOA.nat = 0;
    } else {
        if (master())
            fwrite(6, "(1X,'*** STARTING MD SIMULATION WITH ',I5,' ATOMS ***',I5,' FRAGMENTS ***')", INFOA.nat, nfrag);
        OUTPUT.nprint = -5;
    }
    // Checked before ATMDAT is filled, since its arrays hold MD_MXATM atoms at most.
    if (INFOA.nat > MD_MXATM) {
        if (master()) fwrite(6, "(/,1X,'***** MD HOLDS AT MOST ',I5,' ATOMS *****')", MD_MXATM);
        abrt();
    }
    ATMDAT.nat = INFOA.nat;
    ATMDAT.nfrag = nfrag;
    if (ATMDAT.nat > 0) rams(ATMDAT.mass.data(), 0);
    mdnoseinit();

    // Any type other than EFP gets a fixed box of 100 bohr a side, whatever was set before; only
    // an EFP run can therefore fail the test that follows.
    if (!efp_run) EFPPBC.box_x = EFPPBC.box_y = EFPPBC.box_z = 100.0;
    if (!(EFPPBC.box_x > 0) || !(EFPPBC.box_y > 0) || !(EFPPBC.box_z > 0)) {
        if (master())
            fwrite(6, "(1X,'PBC BOX SIZE = ',3F14.6,' BOHR, ERROR')", EFPPBC.box_x, EFPPBC.box_y, EFPPBC.box_z);
        abrt();
    }
    // Only FROG selects the leapfrog of mdmove. Any other word, a blank included, gives velocity
    // Verlet.
    const int32_t integrator = in.mdint == "FROG" ? 1 : 2;
    {
        const std::string first = nfrag > 0 ? std::string(FRAGMT.potential_name[1].str()).substr(0, 6) : "";
        water_run =
            FRGTYP.n_types == 1 && (first == "H2OSPC" || first == "H2ORHF" || first == "H2ODFT" || first == "WATER ");
    }

    GOFR.gr_delr = in.delr;
    rdfx();
    if (efp_run) {
        efcm();
        timit(1);
        enedef();
        timit(1);
    } else {
        enedab();
    }
    const int nat = ATMDAT.nat;
    std::vector<double> work(3 * size_t(nat + nfrag) + 1);
    auto draw_t = [&] { normt(in.batht, nat, work.data(), int64_t(work.size())); };
    auto& a = ATMDAT;
    // Everything starts at rest, so whatever is neither read nor drawn below stays zero; fragments
    // without READ, MBT or MBR begin with no velocity.
    std::fill(a.atvel.begin(), a.atvel.end(), 0.0);
    for (auto* v : {&a.frvel, &a.frangv, &a.frangm, &a.frangacc}) std::fill(v->begin(), v->end(), 0.0);
    std::fill(a.frdquat.begin(), a.frdquat.end(), 0.0);
    std::fill(a.frddquat.begin(), a.frddquat.end(), 0.0);
    if (nfrag > 0) {
        modset();
        if (in.read != 0) {
            for (int c = 0; c < 3 * nfrag; ++c) a.frvel[c] = in.tvel[c] * 1.0e12;
            for (int c = 0; c < 4 * nfrag; ++c) a.frquat[c] = in.quat[c];
            if (integrator == 1) {
                for (int c = 0; c < 3 * nfrag; ++c) a.frangm[c] = in.rmom[c] * 1.0e12;
            } else {
                for (int c = 0; c < 3 * nfrag; ++c) a.frangv[c] = in.rvel[c] * 1.0e12;
                for (int c = 0; c < 4 * nfrag; ++c) {
                    a.frdquat[c] = in.quat1d[c];
                    a.frddquat[c] = in.quat2d[c];
                }
            }
        } else {
            if (in.mbt != 0) draw_t();
            if (in.mbr != 0) normw(in.batht);
            if (in.qrand != 0)
                randq();
            else
                eu2qut();
            // The leapfrog derives its quaternion rates from the angular momenta at each step, so
            // only the other integrator needs starting derivatives.
            if (integrator != 1) inqdot();
        }
    }
    if (nat > 0) {
        if (in.read != 0) {
            // Slots past kVecStore may still hold the NaN mark, and the second bound keeps it out
            // of the velocities.
            for (int c = 0; c < 3 * nat && c < kVecStore; ++c) a.atvel[c] = in.tvel[c] * 1.0e12;
        } else if (nfrag == 0) {
            draw_t();
        }
    }

    if (in.prod != 0) initgr();
    const bool punch_fragments = in.read != 0 || in.mbt != 0 || in.mbr != 0;
    if (master()) {
        fwrite(6, "(1X,'INITIAL POTENTIAL ENERGY = ',F18.10,' AU')", FUNCT.e);
        fwrite(6, "(1X,'INITIAL POTENTIAL ENERGY = ',F18.10,' KCAL/MOL',/)", FUNCT.e * CONVMD.md_cvhk);
    }
    if (efp_run) {
        if (master()) mdwref(0, integrator, punch_fragments);
        mdrpref(0);
    } else {
        if (master()) mdwrab(0, integrator, in.read != 0, punch_fragments);
        mdrprab(0);
    }
    timit(1);
    md_kinetic();

    // The counters start at 1 and are raised at the end of a step, after a match has set them to
    // 0. With JEVERY = 10 this gives reports at steps 10, 20, 30 and so on.
    int32_t report = 1, record = 1, redraw = 1;
    for (int32_t step = 1; step <= in.nsteps; ++step) {
        // Wrapping is switched on only for the last step, where mdwref can add the wrapped listing
        // if KEVERY makes that step a record.
        if (in.pbcout != 0 && step == in.nsteps) MDSIM.md_pbcnow = 1;
        // The switch comes before the move: with NVTOFF = 500, steps 1 to 499 equilibrate and step
        // 500 is the first of production. The flag in MDSIM is cleared too because the reports
        // read it from there.
        if (step == in.nvtoff) {
            in.nvt = in.equil = 0;
            MDSIM.md_nvt = 0;
            in.prod = 1;
            initgr();
            if (master()) lwrite(6, "END OF EQUILIBRATION. ", "PRODUCTION RUN STARTED");
        }
        // mdmove needs the forces of the present positions, so the energy is computed first and
        // matches the kinetic energy it forms. movevv renews the forces itself after moving.
        if (integrator == 1) {
            if (efp_run)
                enedef();
            else
                enedab();
            mdmove(integrator);
        } else {
            // Later steps inherit the result of torqmo from the end of the previous movevv; the
            // starting energy was computed without it.
            if (step == 1 && nfrag > 0) torqmo();
            movevv(integrator);
        }
        if (in.nvt != 0) {
            if (redraw == in.retemp) {
                draw_t();
                normw(in.batht);
                eu2qut();
                // movevv turns fragments by the stored quaternion derivatives, so these have to be
                // set again after the new draw.
                inqdot();
                if (master()) lwrite(6, "RESETTING VELOCITIES!!!!!!!!!");
                redraw = 0;
            }
            ++redraw;
        }
        if (in.equil != 0) {
            if (redraw == in.retemp) {
                draw_t();
                normw(in.batht);
                redraw = 0;
            }
            ++redraw;
        }
        if (report == in.jevery) {
            if (in.prod != 0) {
                if (water_run) calcgr();
                if (RDFPAR.rdf_n > 0) cgengr();
                ccomgr();
            }
            if (efp_run) {
                mdrpref(step);
                if (master()) {
                    fwrite(6, "(5X,A,F10.4)", "  ROT.KE TEMP = ", temptr(MDSIM.md_rotke));
                    fwrite(6, "(5X,A,F10.4)", "TRANS.KE TEMP = ", temptr(MDSIM.md_transke));
                }
            } else {
                mdrprab(step);
            }
            report = 0;
        }
        // Tested after the report, so a report shows the kinetic energies as they were before any
        // rescaling in that step.
        const double t = tempmd(MDSIM.md_transke + MDSIM.md_rotke);
        // With BATHT = 300 and RSTEMP = 100, 401 K or 199 K is outside, while exactly 400 K or 200
        // K is not.
        const bool outside = t > in.batht + in.rstemp || t < in.batht - in.rstemp;
        if (step == 1) {
            // A fresh start is always rescaled once after its first step, even inside the window.
            // Velocities from a deck are kept at this step even when outside it, and the window
            // applies from step 2.
            if (in.read == 0) {
                if (master()) fwrite(6, "(1X,'*** RESCALING VELOCITIES ***')");
                velocity_rescale();
            } else if (master()) {
                fwrite(6, "(1X,'*** USING UN-RESCALED VELOCITIES ***')");
            }
        } else if (outside) {
            // The rescale moves the printed kinetic and total energies: said where it happens.
            if (master())
                fwrite(6, "(1X,'*** RESCALING VELOCITIES *** AT STEP ',I8,', TEMPERATURE ',F10.2,' K IS OUTSIDE ',F8.2,"
                          "' +- ',F8.2,' K')",
                       step, t, in.batht, in.rstemp);
            velocity_rescale();
        }
        // Comes after the rescaling, so the punched velocities are the ones the next step starts
        // from.
        if (record == in.kevery) {
            if (master()) {
                if (efp_run) {
                    mdwref(step, integrator, punch_fragments);
                    timit(1);
                } else {
                    mdwrab(step, integrator, in.read != 0, punch_fragments);
                }
            }
            if (in.prod != 0) {
                if (water_run) wrigr();
                if (RDFPAR.rdf_n > 0) wrigengr();
                wricomgr();
            }
            record = 0;
        }
        ++report;
        ++record;
    }
}

}  // namespace korvid
