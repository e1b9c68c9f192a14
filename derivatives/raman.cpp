// RUNTYP=RAMAN: dipole derivatives, the static polarizability and its derivatives by finite
// differences of energies and analytic gradients in 18 uniform electric fields, then the
// normal-coordinate analysis with infrared intensities and Raman activities.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/off_forms.h"
#include "core/records/efp.h"
#include "core/records/pcm.h"
#include "core/records/intcoord.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "derivatives/hessian.h"
#include "input/contrl.h"
#include "input/efield.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "integrals/prcalc.h"
#include "properties/off_forms.h"
#include "scf/scf.h"

namespace korvid {

namespace {

constexpr double kDebyeAngstrom = 4.803241264907861;  // e bohr / bohr -> D / A
constexpr double kDefaultField = 0.002;

// The field of calculation k (1..18): single-axis fields of +-2F, then pairs of +-F on
// (y,x), (z,x), (z,y) in the sign order ++, +-, -+, --.
void field_of(int k, double f, double e[3]) {
    e[0] = e[1] = e[2] = 0;
    if (k <= 6) {
        // Odd k gives the plus sign: k = 1 is +2F on x, and k = 4 has axis (4-1)/2 = 1 and an even
        // number, so -2F on y.
        e[(k - 1) / 2] = (k % 2 == 1 ? 2 : -2) * f;
        return;
    }
    static const int first[3] = {1, 2, 2}, second[3] = {0, 0, 1};
    // For k = 12 the pair is 5/4 = 1, that is (z,x), and s = 1, so z gets +F and x gets -F. The
    // difference formulas at the end of raman rely on this order.
    const int pair = (k - 7) / 4, s = (k - 7) % 4;
    e[first[pair]] = (s < 2 ? 1 : -1) * f;
    e[second[pair]] = (s % 2 == 0 ? 1 : -1) * f;
}

const char* axis_name(int a) { return a == 0 ? "X" : a == 1 ? "Y" : "Z"; }

// A difference below the noise of the gradients and energies is taken as exactly zero. The
// threshold of 1e-8 belongs to the default field: it shrinks with the field's own power, so that
// a weaker field, whose differences are smaller, keeps the same tensors.
double chop(double d, double threshold) { return std::abs(d) < threshold ? 0.0 : d; }

// The environment model that makes the run impossible, the last that applies in the table's
// order; the others are refused at input until they exist.
const char* environment_model() {
    // Null means that no such model is active. The general count names a model only if neither
    // COSMO nor PCM did, while the fragment test comes last and replaces a name found earlier.
    const char* name = nullptr;
    bool cosmo = false;
    const int32_t models = solvent_model_count(cosmo);
    if (cosmo) name = "COSMO SOLVATION";
    if (PCMPAR.ipcm != 0) name = "PCM SOLVATION";
    if (models > 0 && !name) name = "SCRF SOLVATION";
    if (FRGINF.nfrag > 0) name = "EFFECTIVE FRAGMENT";
    return name;
}

// Either routine leaves its result in FUNCT.de, counted from 1, where raman picks it up; the
// energy of the same wavefunction has to be finished first.
void gradient_now() {
    if (WFNOPT.cityp == "GUGA")
        DRIVER_STEPS.cigrad();
    else
        DRIVER_STEPS.hfgrad();
}

}  // namespace

// Row k of e and g belongs to calculation k of field_of, with row 0 for the field-free one, so e
// needs 19 values and g 19 rows of 3 NAT. dd has 3 values and dalpha 6 per nuclear coordinate.
// With have_grad row 0 of g comes in filled, and with have_dd the array dd is kept as it came.
void raman(double* e, double* g, double* dd, double* alpha, double* dalpha, int32_t nat, bool& success, bool have_grad,
           bool have_dd, double f) {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    // Fixed before nprint is set to -5 below, so that the messages after the field runs still
    // follow the print level of the input.
    const bool print = master && OUTPUT.nprint != -5;
    const int n3 = 3 * nat;
    if (print) {
        fwrite(iw, "(/,10X,57(1H-),/,10X,'NUMERICAL COMPUTATION OF POLARIZABILITY DERIVATIVE MATRIX',/,10X,57(1H-))");
        fwrite(iw, "(10X,'APPLIED ELECTRIC FIELD STRENGTH=',F8.4,' A.U.')", f);
    }
    const bool with_vector = WFNOPT.scftyp == "MCSCF" || WFNOPT.cityp == "GUGA";
    success = true;
    // A tighter limit from the input is kept. Second differences are divided by 4F^2, which is
    // 1.6e-5 at the default field, so an energy error of 1e-9 already grows to about 6e-5 in the
    // polarizability.
    SCFOPT.conv = std::min(SCFOPT.conv, 1.0e-6);
    EFLDC.evec = {0, 0, 0};
    EFLDC.ifield = 0;
    // Zero doubles as the failure mark: an energy still zero after the energy step is taken as not
    // converged, except in CHECK runs.
    FUNCT.e = 0;
    for (int k = 1; k <= n3; ++k) FUNCT.de[k] = 0;

    // The field-free reference.
    if (print) fwrite(iw, "(/,1X,'OBTAINING GRADIENT IN THE ABSENCE OF APPLIED FIELDS')");
    DRIVER_STEPS.energx();
    if (FUNCT.e == 0 && !(RUNOPT.exetyp == "CHECK")) {
        if (print)
            fwrite(iw,
                   "(/,1X,'*** FIELD-FREE SCF CALCULATION DID NOT CONVERGE ***',/,1X,'TO FIX, PLEASE OBTAIN BETTER "
                   "STARTING ORBITALS, ETC.')");
        abrt();
    }
    // Keeps the field-free orbitals before a field run can replace them; ffsvmo(1) brings them
    // back in the loop below.
    ffsvmo(0);
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    std::vector<double> h0(size_t(std::max<int64_t>(l2, 1)));
    // Record 11 is rewritten for each field, so the field-free H is held in memory and the field
    // terms of successive runs do not pile up.
    daread(IOFILE.idaf, IOFILE.dir(), h0.data(), l2, 11, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), h0.data(), l2, 94, 0);

    const bool use_input_grad = have_grad && !(PAR.goparr() && WFNOPT.mplevl == 2);
    if (!use_input_grad) {
        gradient_now();
        for (int k = 0; k < n3; ++k) g[k] = FUNCT.de[k + 1];
    } else if (print) {
        fwrite(iw, "(/,1X,'USING INPUT $GRAD AS THE FIELD FREE GRADIENT VECTOR.')");
    }
    if (print) egout(g, nat);
    if (n3 > 0) dawrit(IOFILE.idaf, IOFILE.dir(), g, n3, 3, 0);
    e[0] = FUNCT.e;
    if (print) fwrite(iw, "(/,1X,'... DONE WITH GRADIENT ...')");

    // The field calculations, in C1, quiet, each from the field-free orbitals.
    OUTPUT.nprint = -5;
    SCFOPT.npunch = 0;
    EFLDC.ifield = 1;
    const int32_t ops = SYMTRY.nt;
    symoff();
    // A uniform field lowers the symmetry, and integrals stored for the symmetric case do not
    // suffice once symoff has been called. For MCSCF and GUGA they are not remade at this point.
    if (ops > 1 && !with_vector) {
        if (master) fwrite(iw, "(/,1X,'RECOMPUTING 2E- INTEGRALS WITHOUT SYMMETRY FOR APPLIED FIELD COMPUTATIONS.')");
        DRIVER_STEPS.jandk();
    }
    // Dipole integrals about the origin, read back from records 95 to 97 as the x, y and z
    // matrices and kept in memory for all 18 runs.
    dipint(0.0, 0.0, 0.0, 0);
    std::vector<double> m[3];
    for (int a = 0; a < 3; ++a) {
        m[a].resize(size_t(std::max<int64_t>(l2, 1)));
        daread(IOFILE.idaf, IOFILE.dir(), m[a].data(), l2, 95 + a, 0);
    }
    std::vector<double> h(h0.size());
    int failed_runs = 0;
    for (int k = 1; k <= 18; ++k) {
        // Starting each run from the saved orbitals keeps it independent of the order of the
        // fields and of a failure in the run before.
        ffsvmo(1);
        DRIVER_STEPS.orthdn();
        double ev[3];
        field_of(k, f, ev);
        if (master) {
            if (k <= 6) {
                const int a = (k - 1) / 2;
                fwrite(iw, "(/,1X,'OBTAINING GRADIENT FOR ',A1,' FIELD AT STRENGTH',F6.3,/)", axis_name(a), ev[a]);
            } else {
                static const int first[3] = {1, 2, 2}, second[3] = {0, 0, 1};
                const int p = (k - 7) / 4, a = first[p], b = second[p];
                fwrite(iw,
                       "(/,1X,'OBTAINING GRADIENT FOR ',A1,' FIELD AT STRENGTH',F6.3,' AND ',A1,' FIELD AT',F6.3,/)",
                       axis_name(a), ev[a], axis_name(b), ev[b]);
            }
        }
        EFLDC.evec = {ev[0], ev[1], ev[2]};
        // The field term enters as +F.r because the electron has charge -1. The field stands both
        // in record 11, for the wavefunction, and in EFLDC.evec, which is cleared again after the
        // gradient.
        for (int64_t i = 0; i < l2; ++i) {
            double v = h0[size_t(i)];
            for (int a = 0; a < 3; ++a)
                if (ev[a] != 0) v += ev[a] * m[a][size_t(i)];
            h[size_t(i)] = v;
        }
        dawrit(IOFILE.idaf, IOFILE.dir(), h.data(), l2, 11, 0);
        FUNCT.e = 0;
        DRIVER_STEPS.wfn();
        const bool converged = FUNCT.e != 0;
        // Cleared because the gradient is skipped after a failure, and the previous field's forces
        // would otherwise be stored as those of this one.
        for (int c = 1; c <= n3; ++c) FUNCT.de[c] = 0;
        if (converged || RUNOPT.exetyp == "CHECK") gradient_now();
        EFLDC.evec = {0, 0, 0};
        e[k] = FUNCT.e;
        for (int c = 0; c < n3; ++c) g[size_t(k) * n3 + c] = FUNCT.de[c + 1];
        if (master) fwrite(iw, "(/,1X,'... DONE WITH GRADIENT ...')");
        // Any field calculation that fails leaves a zero energy and gradient in the differences.
        if (!converged && !(RUNOPT.exetyp == "CHECK")) {
            success = false;
            ++failed_runs;
        }
    }
    EFLDC.ifield = 0;
    symon();
    if (failed_runs > 0 && master)
        fwrite(iw,
               "(/,1X,'*** WARNING ***',I3,' OF THE 18 FIELD CALCULATIONS DID NOT CONVERGE:',/,1X,'THE DIPOLE AND "
               "POLARIZABILITY DERIVATIVES, THE POLARIZABILITY AND THE',/,1X,'INTENSITIES BELOW ARE NOT RELIABLE.')",
               failed_runs);

    const double scale = f / kDefaultField;
    // At F = 0.001 the scale is 0.5, so first differences are cut below 5e-9 and second
    // differences below 2.5e-9.
    const double t1 = 1.0e-8 * scale, t2 = 1.0e-8 * scale * scale;
    auto gk = [&](int k, int c) { return g[size_t(k) * n3 + c]; };
    // The dipole derivative is minus the field derivative of the gradient. The runs at +2F and -2F
    // lie 4F apart, hence the divisor; for the y axis (a = 1) they are runs 3 and 4.
    if (!have_dd) {
        for (int c = 0; c < n3; ++c)
            for (int a = 0; a < 3; ++a)
                dd[3 * size_t(c) + a] = -chop(gk(2 * a + 1, c) - gk(2 * a + 2, c), t1) / (4 * f) * kDebyeAngstrom;
    } else if (print) {
        fwrite(iw, "(/,1X,'ACCEPTING INPUT DIPOLE DERIVATIVE TENSOR INSTEAD OF COMPUTING IT NUMERICALLY')");
    }
    // Packed xx, xy, yy, xz, yz, zz; the off-diagonal pairs come from runs 7-10 (y,x), 11-14 (z,x),
    // 15-18 (z,y).
    auto second = [&](auto value, int packed) {
        static const int diag_axis[6] = {0, -1, 1, -1, -1, 2};
        static const int pair_of[6] = {-1, 0, -1, 1, 2, -1};
        double num;
        if (diag_axis[packed] >= 0) {
            // Three-point formula with a spacing of 2F, whose square is the 4F^2 below.
            const int a = diag_axis[packed];
            num = value(2 * a + 1) - 2 * value(0) + value(2 * a + 2);
        } else {
            // Four-point mixed difference in the order ++, +-, -+, --. Each axis spans 2F, so the
            // divisor is again 4F^2 and one return statement serves both cases. The packed element
            // yz (4) has pair 2 and starts at run 15.
            const int b = 7 + 4 * pair_of[packed];
            num = value(b) - value(b + 1) - value(b + 2) + value(b + 3);
        }
        return -chop(num, t2) / (4 * f * f);
    };
    // The same formula gives the polarizability from the energies and its nuclear derivatives from
    // the gradients, since both are minus the second field derivative.
    for (int p = 0; p < 6; ++p) alpha[p] = second([&](int k) { return e[k]; }, p);
    for (int c = 0; c < n3; ++c)
        for (int p = 0; p < 6; ++p) dalpha[6 * size_t(c) + p] = second([&](int k) { return gk(k, c); }, p);
    if (master) fwrite(iw, "(/,1X,'..... DONE COMPUTING RAMAN DERIVATIVES .....')");
    timit(1);
}

// Checks the input and the method before any costly work, takes the force constants from input,
// gets the missing tensors through raman, and hands everything to the normal-coordinate analysis
// through the dictionary records and fgmtrx.
void ramanx() {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const int32_t nat = INFOA.nat, n3 = 3 * nat;

    double f = kDefaultField;
    {
        Word8 names[1] = {Word8("EFIELD")};
        const int32_t types[1] = {3};
        void* const vars[1] = {&f};
        if (nameio(IOFILE.ir, Word8("RAMAN"), 1, names, types, vars) == 2) {
            if (master) lwrite(iw, "PLEASE FIX $RAMAN INPUT ERROR");
            abrt();
        }
    }
    // Written as a negation so that a NaN is refused as well; the field is a divisor in each
    // difference formula.
    if (!(f > 0)) {
        if (master) fwrite(iw, "(/,1X,'$RAMAN EFIELD MUST BE A POSITIVE FIELD STRENGTH, NOT',1P,E12.4)", f);
        abrt();
    }

    const Word8& scf = WFNOPT.scftyp;
    // Cases refused here: MP2 on GVB or MCSCF, numerical gradients asked for, CI other than GUGA
    // or CIS on RHF, and any coupled cluster run.
    const bool no_gradient =
        (WFNOPT.mplevl > 0 && (scf == "GVB" || scf == "MCSCF")) || RUNOPT.numgrd != 0 ||
        (!(WFNOPT.cityp == "NONE") && (!(scf == "RHF") || !(WFNOPT.cityp == "GUGA" || WFNOPT.cityp == "CIS"))) ||
        !(WFNOPT.cctyp == "NONE");
    if (no_gradient) {
        if (master)
            fwrite(iw,
                   "(/,1X,'SCFTYP=',A8,' WITH EITHER MPLEVL=',I2,' OR CITYP=',A8,' OR CCTYP=',A8,/,1X,'HAS NO ANALYTIC "
                   "GRADIENT. (YOUR NUM.GRADIENT FLAG=',I4,')',/,1X,'THEREFORE, THE POLARIZABILITY DERIVATIVE CANNOT "
                   "BE',' COMPUTED.')",
                   scf, WFNOPT.mplevl, WFNOPT.cityp, WFNOPT.cctyp, RUNOPT.numgrd);
        abrt();
    }
    if (!(std::string(WFNOPT.semi, 4) == "NONE")) {
        if (master)
            fwrite(iw,
                   "(1X,'VESKA HAS NO DIPOLE INTEGRALS, SO ELECTRIC FIELDS',' CANNOT BE APPLIED.',/,1X,'THEREFORE, "
                   "THE POLARIZABILITY DERIVATIVE CANNOT BE',' COMPUTED.')");
        abrt();
    }
    if (const char* model = environment_model()) {
        if (master)
            fwrite(iw,
                   "(/,1X,'RAMAN SPECTRUM IS PROGRAMMED ONLY FOR PURE AB INITIO',' RUNS.',/,1X,'PLEASE REMOVE ',A,' "
                   "MODEL FROM YOUR INPUT.')",
                   model);
        abrt();
    }

    // The force constants are not computed here but are needed for the normal modes, so a run
    // without them stops before the 18 field calculations.
    std::vector<double> fc(size_t(n3) * n3);
    int32_t found = 0;
    fcmin(fc.data(), n3, found);
    if (found == 0) {
        if (master)
            fwrite(iw,
                   "(/,1X,'RAMAN SPECTRUM REQUIRES A PREVIOUSLY COMPUTED $HESS',/,1X,'NUCLEAR FORCE CONSTANT MATRIX "
                   "AS INPUT TO THIS RUN.',/,1X,'PLEASE OBTAIN THIS MATRIX BY A RUNTYP=HESSIAN JOB.')");
        abrt();
    }
    if (master) fcmout(fc.data(), n3);

    // Nineteen rows, the field-free one first; the lower bound of one coordinate keeps the arrays
    // from being empty.
    std::vector<double> e(19, 0.0), g(19 * size_t(std::max(n3, 1)), 0.0), dd(3 * size_t(std::max(n3, 1)), 0.0),
        dalpha(6 * size_t(std::max(n3, 1)), 0.0);
    double alpha[6] = {0, 0, 0, 0, 0, 0};
    int32_t have_grad = 0, have_dd = 0, have_ad = 0;
    egin(g.data(), n3, have_grad, " $GRAD  ");
    ddmin(dd.data(), n3, have_dd);
    admin(alpha, dalpha.data(), n3, have_ad);
    bool success = true;
    // The field runs are skipped only when both tensors were read. If just the polarizability
    // derivatives were, raman computes them again and overwrites them; if just the dipole
    // derivatives were, it keeps those.
    if (!(have_dd && have_ad)) {
        raman(e.data(), g.data(), dd.data(), alpha, dalpha.data(), nat, success, have_grad != 0, have_dd != 0, f);
        if (n3 > 0) {
            dawrit(IOFILE.idaf, IOFILE.dir(), g.data(), n3, 3, 0);
            dawrit(IOFILE.idaf, IOFILE.dir(), dd.data(), 3 * int64_t(n3), 34, 0);
            dawrit(IOFILE.idaf, IOFILE.dir(), dalpha.data(), 6 * int64_t(n3), 249, 0);
        }
    } else {
        e[0] = FUNCT.e;
    }

    double gmax = 0, grms = 0;
    if (n3 > 0) egmax(g.data(), n3, gmax, grms);
    // Judged on row 0 of g, the field-free gradient. A largest component of 0.0004 passes the
    // first test, but an rms of 0.0002 fails the second, whose limit is about 0.000167.
    const bool stationary = gmax < 0.0005 && grms < 0.0005 / 3;

    if (master) {
        fwrite(iw, "(/,10X,27(1H-),/,10X,'ZERO FIELD NUCLEAR GRADIENT',/,10X,27(1H-))");
        egout(g.data(), nat);
        ddmout(dd.data(), nat);
        ddmpun(dd.data(), n3);
    }
    polout(alpha);
    if (master) {
        admout(dalpha.data(), nat);
        admpun(e[0], alpha, dalpha.data(), n3);
    }

    // Settings for the analysis that follows: a single temperature, stored from index 1.
    THERMD.ntemp = 1;
    THERMD.temp[1] = 298.15;
    THERMD.sclfac = 1.0;
    THERMD.ifreq = 0;
    VBDCMP.decomp = 0;
    fgmtrx(n3, true, true, stationary, success, nullptr, nullptr, true);
    if (master) fwrite(iw, "(1X,'..... DONE WITH NORMAL COORDINATE ANALYSIS .....')");
    timit(1);
}

}  // namespace korvid
