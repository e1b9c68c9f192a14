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
#include "efp/md.h"
#include "input/masses.h"
#include "input/nameio.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

constexpr int kIrc = 4;
constexpr int kInputValues = 10500;  // values the reader takes for each array keyword
constexpr int kVecStore = 3 * MD_MXFRG;
constexpr int kQuatStore = 4 * MD_MXFRG;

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
    const double unset = std::numeric_limits<double>::quiet_NaN();
    for (auto* v : {&in.tvel, &in.rmom, &in.rvel}) {
        v->assign(kInputValues, unset);
        std::fill(v->begin(), v->begin() + kVecStore, 0.0);
    }
    for (auto* v : {&in.quat, &in.quat1d, &in.quat2d}) {
        v->assign(kInputValues, unset);
        std::fill(v->begin(), v->begin() + kQuatStore, 0.0);
    }
    for (int f = 0; f < nfrag && f < MD_MXFRG; ++f) in.quat[4 * f] = 1.0;
    static const Word8 names[26] = {"MDTYP", "MDINT",  "BATHT", "DELR",  "DT",    "JEVERY", "KEVERY",
                                    "RETEMP", "NSTEPS", "NVT",   "READ",  "MBT",   "MBR",    "QRAND",
                                    "PROD",  "EQUIL",  "PBCOUT", "NVTOFF", "NVTNH", "RSTEMP", "TVEL",
                                    "RMOM",  "RVEL",   "QUAT",  "QUAT1D", "QUAT2D"};
    const int32_t arr = 10 * kInputValues + 3;
    const int32_t types[26] = {5, 5, 3, 3, 3, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 3, arr, arr, arr, arr, arr, arr};
    void* const vars[26] = {&in.mdtyp,  &in.mdint,  &in.batht,       &in.delr,        &in.dt,          &in.jevery,
                            &in.kevery, &in.retemp, &in.nsteps,      &in.nvt,         &in.read,        &in.mbt,
                            &in.mbr,    &in.qrand,  &in.prod,        &in.equil,       &in.pbcout,      &in.nvtoff,
                            &in.nvtnh,  &in.rstemp, in.tvel.data(),  in.rmom.data(),  in.rvel.data(),  in.quat.data(),
                            in.quat1d.data(), in.quat2d.data()};
    return nameio(IOFILE.ir, Word8("MD"), 26, names, types, vars);
}

// True when values were given past the first `kept` slots of an array keyword.
bool overfilled(const std::vector<double>& v, int kept) {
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

void place_in_molecule(const double* x, int32_t n3) {
    for (int i = 0; i < n3 / 3; ++i)
        for (int k = 0; k < 3; ++k) INFOA.c[i + 1][k] = x[3 * i + k];
    dawrit(IOFILE.idaf, IOFILE.dir(), x, n3, 1, 0);
}

void place_atoms(const std::vector<double>& x) { MD_STEPS.place(x.data(), int32_t(x.size())); }

std::vector<double> atom_positions() {
    std::vector<double> x(3 * ATMDAT.nat);
    for (int i = 0; i < ATMDAT.nat; ++i)
        for (int k = 0; k < 3; ++k) x[3 * i + k] = INFOA.c[i + 1][k];
    return x;
}

double force(int c) { return FUNCT.de[c + 1]; }

void set_kinetic() {
    double s = 0;
    for (int i = 0; i < ATMDAT.nat; ++i)
        for (int k = 0; k < 3; ++k) s += ATMDAT.mass[i] * ATMDAT.atvel[3 * i + k] * ATMDAT.atvel[3 * i + k];
    MDSIM.md_transke = 0.5 * CONVMD.md_cvke * s;
    MDSIM.md_rotke = 0;
}

}  // namespace

MdSteps MD_STEPS{place_in_molecule};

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

void mdrprab(int32_t step) {
    if (!master()) return;
    if (MDSIM.md_nvt != 0) fwrite(6, "(/,1X,'NVT RUN!!!')");
    fwrite(6, "(/,1X,'*** AT T=',I8)", step);
    const double e = FUNCT.e * CONVMD.md_cvhk;
    fwrite(6, "(5X,'POT  ENERGY      = ',E20.9,' KCAL/MOL')", e);
    if (step == 0) return;
    const double k = MDSIM.md_transke + MDSIM.md_rotke;
    fwrite(6, "(/,5X,'TRANS    KE      = ',F20.8,' KCAL/MOL')", MDSIM.md_transke);
    fwrite(6, "(5X,'ROT      KE      = ',F20.8,' KCAL/MOL')", MDSIM.md_rotke);
    fwrite(6, "(5X,'TOT      KE      = ',F20.8,' KCAL/MOL')", k);
    const int nh = NOSEHO.nh_nvtnh;
    if (nh >= 0 && nh <= 2) {
        const double h = md_total_energy(e);
        if (step < 11) MDSIM.md_eref = h;
        if (nh == 0)
            fwrite(6, "(/,5X,'TOT  ENERGY      = ',E20.9,' KCAL/MOL',F12.8)", h, h - MDSIM.md_eref);
        else
            fwrite(6, "(/,5X,'TOT. HAM. ENERGY = ',E20.9,' KCAL/MOL',F14.8)", h, h - MDSIM.md_eref);
    }
    fwrite(6, "(/,5X,'TEMPERATURE      = ',F20.8,' K')", tempmd(k));
}

void mdwrab(int32_t step, bool read) {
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
            fwrite(ip, "(1X,E15.9,2X,E15.9,2X,E15.9)", ATMDAT.atvel[3 * i] * 1.0e-12,
                   ATMDAT.atvel[3 * i + 1] * 1.0e-12, ATMDAT.atvel[3 * i + 2] * 1.0e-12);
        lwrite(ip, "   ");
    }
    flshbf(ip);
    flshbf(kIrc);
}

}  // namespace

void enedab() {
    DRIVER_STEPS.gradx();
    const double f = -CONVMD.md_cvhk / CONVMD.md_cvke;
    for (int i = 1; i <= 3 * ATMDAT.nat; ++i) FUNCT.de[i] *= f;
}

void movevv(int32_t) {
    if (NOSEHO.nh_nvtnh != 0) mdnosevv();
    const double dt = MDSIM.md_dt, h1 = dt / 2, h2 = dt * dt / 2;
    const int n3 = 3 * ATMDAT.nat;
    std::vector<double> x = atom_positions();
    for (int c = 0; c < n3; ++c) {
        const double a = force(c) / ATMDAT.mass[c / 3];
        x[c] += dt * ATMDAT.atvel[c] + h2 * a;
        ATMDAT.atvel[c] += h1 * a;
    }
    place_atoms(x);
    enedab();
    for (int c = 0; c < n3; ++c) ATMDAT.atvel[c] += h1 * force(c) / ATMDAT.mass[c / 3];
    if (NOSEHO.nh_nvtnh != 0) mdnosevv();
    set_kinetic();
}

void mdmove(int32_t) {
    MDSIM.md_rotke = 0;
    const double dt = MDSIM.md_dt;
    const int n3 = 3 * ATMDAT.nat;
    std::vector<double> x = atom_positions();
    double s = 0;
    for (int c = 0; c < n3; ++c) {
        const double m = ATMDAT.mass[c / 3];
        const double vnew = ATMDAT.atvel[c] + dt * force(c) / m;
        const double vm = 0.5 * (ATMDAT.atvel[c] + vnew);
        s += m * vm * vm;
        ATMDAT.atvel[c] = vnew;
        x[c] += dt * vnew;
    }
    place_atoms(x);
    MDSIM.md_transke = 0.5 * CONVMD.md_cvke * s;
}

void mdx() {
    const int nfrag = FILELINKS.nfrg;
    MdInput in;
    if (master()) seqopn(kIrc, "IRCDATA", "NEW", false, "FORMATTED");
    const int status = read_md(in, nfrag);
    if (status != 0) {
        if (master()) lwrite(6, "ERROR READING $MD GROUP");
        abrt();
    }

    int errors = 0;
    if (in.mdtyp == "") {
        error_line("***** PLEASE SPECIFY TYPE OF MD: ABINIT OR EFP *****");
        ++errors;
    }
    mdconv();
    if (in.dt > 5.0E-14) {
        error_line("***** TIMESTEP (DT) TOO LARGE FOR STABLE INTEGRATION *****");
        ++errors;
    }
    // The arrays keep one entry per fragment; values past them would be lost without a word.
    const struct {
        const char* name;
        const std::vector<double>* v;
        int kept;
    } arrays[6] = {{"TVEL", &in.tvel, kVecStore},   {"RMOM", &in.rmom, kVecStore},     {"RVEL", &in.rvel, kVecStore},
                   {"QUAT", &in.quat, kQuatStore}, {"QUAT1D", &in.quat1d, kQuatStore}, {"QUAT2D", &in.quat2d, kQuatStore}};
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
    NOSEHO.nh_nvtnh = in.nvtnh;

    print_options(in);
    const bool efp_run = in.mdtyp == "EFP";
    if (efp_run) {
        if (master()) fwrite(6, "(1X,'*** STARTING MD SIMULATION WITH ',I5,' FRAGMENTS ***')", nfrag);
        INFOA.nat = 0;
    } else {
        if (master())
            fwrite(6, "(1X,'*** STARTING MD SIMULATION WITH ',I5,' ATOMS ***',I5,' FRAGMENTS ***')", INFOA.nat, nfrag);
        OUTPUT.nprint = -5;
    }
    if (INFOA.nat > MD_MXATM) {
        if (master()) fwrite(6, "(/,1X,'***** MD HOLDS AT MOST ',I5,' ATOMS *****')", MD_MXATM);
        abrt();
    }
    ATMDAT.nat = INFOA.nat;
    ATMDAT.nfrag = nfrag;
    if (ATMDAT.nat > 0) rams(ATMDAT.mass.data(), 0);
    mdnoseinit();

    if (!efp_run) EFPPBC.box_x = EFPPBC.box_y = EFPPBC.box_z = 100.0;
    if (!(EFPPBC.box_x > 0) || !(EFPPBC.box_y > 0) || !(EFPPBC.box_z > 0)) {
        if (master())
            fwrite(6, "(1X,'PBC BOX SIZE = ',3F14.6,' BOHR, ERROR')", EFPPBC.box_x, EFPPBC.box_y, EFPPBC.box_z);
        abrt();
    }
    if (nfrag > 0) stand_in::method_not_available("RUNTYP=MD WITH EFFECTIVE FRAGMENTS");
    const int32_t integrator = in.mdint == "FROG" ? 1 : 2;

    enedab();
    const int nat = ATMDAT.nat;
    std::vector<double> work(3 * size_t(nat + nfrag) + 1);
    std::fill(ATMDAT.atvel.begin(), ATMDAT.atvel.end(), 0.0);
    if (in.read != 0) {
        for (int c = 0; c < 3 * nat && c < kVecStore; ++c) ATMDAT.atvel[c] = in.tvel[c] * 1.0e12;
    } else if (in.mbt != 0 || nfrag == 0) {
        normt(in.batht, nat, work.data(), int64_t(work.size()));
    }

    if (master()) {
        fwrite(6, "(1X,'INITIAL POTENTIAL ENERGY = ',F18.10,' AU')", FUNCT.e);
        fwrite(6, "(1X,'INITIAL POTENTIAL ENERGY = ',F18.10,' KCAL/MOL',/)", FUNCT.e * CONVMD.md_cvhk);
        mdwrab(0, in.read != 0);
    }
    mdrprab(0);
    timit(1);
    set_kinetic();

    int32_t report = 1, record = 1, redraw = 1;
    for (int32_t step = 1; step <= in.nsteps; ++step) {
        if (step == in.nvtoff) {
            in.nvt = in.equil = 0;
            MDSIM.md_nvt = 0;
            in.prod = 1;
            if (master()) lwrite(6, "END OF EQUILIBRATION. ", "PRODUCTION RUN STARTED");
        }
        if (integrator == 1) {
            enedab();
            mdmove(integrator);
        } else {
            movevv(integrator);
        }
        if (in.nvt != 0) {
            if (redraw == in.retemp) {
                normt(in.batht, nat, work.data(), int64_t(work.size()));
                if (master()) lwrite(6, "RESETTING VELOCITIES!!!!!!!!!");
                redraw = 0;
            }
            ++redraw;
        }
        if (in.equil != 0) {
            if (redraw == in.retemp) {
                normt(in.batht, nat, work.data(), int64_t(work.size()));
                redraw = 0;
            }
            ++redraw;
        }
        if (report == in.jevery) {
            mdrprab(step);
            report = 0;
        }
        const double t = tempmd(MDSIM.md_transke + MDSIM.md_rotke);
        const bool outside = t > in.batht + in.rstemp || t < in.batht - in.rstemp;
        if (step == 1) {
            if (in.read == 0) {
                if (master()) fwrite(6, "(1X,'*** RESCALING VELOCITIES ***')");
                velocity_rescale();
            } else if (master()) {
                fwrite(6, "(1X,'*** USING UN-RESCALED VELOCITIES ***')");
            }
        } else if (outside) {
            velocity_rescale();
        }
        if (record == in.kevery) {
            if (master()) mdwrab(step, in.read != 0);
            record = 0;
        }
        ++report;
        ++record;
    }
}

}  // namespace korvid
