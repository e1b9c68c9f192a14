// RUNTYP=FFIELD. The field enters as a change of the one-electron Hamiltonian of the dictionary
// file (record 11 = record 94 + F . dipole records 95-97); every field wave function restarts from
// the field-free orbitals and CI vectors. Energies and dipoles under the fixed pattern of axis and
// plane fields give the tensors by five-point differences.
#include <cmath>
#include "core/records/elongation.h"
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/records/contrl.h"
#include "core/records/local.h"
#include "core/records/molecule.h"
#include "core/records/mp2par.h"
#include "core/run.h"
#include "derivatives/hessian.h"
#include "input/efield.h"
#include "input/nameio.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "integrals/off_forms.h"
#include "integrals/prcalc.h"
#include "core/matrix.h"
#include "properties/points.h"
#include "runtypes/runtypes.h"

namespace korvid {

namespace {

// The two factors must stay reciprocal: dipoles go from debye to a.u. in field_dipole and back to
// debye for the field reports.
constexpr double kDebyeToAu = 0.3934272470400501;  // 1 / 2.541766
constexpr double kAuToDebye = 2.541766;

// Step index (1..5) of the j and k components of plane field l.
constexpr int KFLI[14] = {0, 1, 3, 3, 1, 2, 2, 2, 1, 3, 5, 5, 4, 4};
// Read with KFLI as pairs. Entry 0 is filler so that the subscript is l itself, and l = 1 is the
// field-free point. For l = 3 the pair (3, 2) means F_j = -h, F_k = +h. ffield_plane names its
// energies by this order, so neither table can change without it.
constexpr int KFLJ[14] = {0, 1, 1, 2, 2, 2, 1, 3, 3, 3, 5, 4, 4, 5};

// Guards printing only. The abrt() calls stand outside it, so a stop is taken by every process
// that reaches the test and not by the master alone.
bool master() { return PAR.maswrk != 0; }

// Index 1 falls to the default and gives 0, the component that is switched off. Indices 2 to 5 run
// +h, -h, +2h, -2h, the same order as the axis fields.
double step_value(int s, double h) {
    switch (s) {
        case 2: return h;
        case 3: return -h;
        case 4: return 2 * h;
        case 5: return -2 * h;
        default: return 0;
    }
}

// The initial values are the defaults of $FFCALC: the full-tensor run with plane fields and a step
// of 0.001 a.u.
struct Options {
    std::array<double, 3> efield{};
    int32_t onefld = 0, sym = 0, offdia = 1, lochyp = 0;
    double estep = 0.001;
};

Options read_ffcalc() {
    Options o;
    // names, types and vars are parallel arrays, so a new keyword needs an entry at the same place
    // in each, and the count 6 in the call must follow.
    Word8 names[6] = {Word8("EFIELD"), Word8("ONEFLD"), Word8("SYM"), Word8("ESTEP"), Word8("OFFDIA"),
                      Word8("LOCHYP")};
    const int32_t types[6] = {33, 0, 0, 3, 0, 0};
    void* const vars[6] = {o.efield.data(), &o.onefld, &o.sym, &o.estep, &o.offdia, &o.lochyp};
    // Only a status above 1 stops the run. With a lower one the options go on with whatever
    // defaults nameio left in place.
    const int status = nameio(IOFILE.ir, Word8("FFCALC"), 6, names, types, vars);
    if (status > 1) {
        if (master()) lwrite(IOFILE.iw, "ERROR IN $FFCALC GROUP");
        abrt();
    }
    return o;
}

[[noreturn]] void convergence_failure() {
    if (master()) lwrite(IOFILE.iw, "*** FFIELD RUN STOPPED BY CONVERGENCE FAILURE ***");
    abrt();
}

// Called between wave functions, so the limit is noticed only after one has finished; reaching the
// limit exactly also stops the run.
void check_time() {
    double cpu = 0;
    tsecnd(cpu);
    if (RESTAR.timlim > cpu) return;
    if (master()) lwrite(IOFILE.iw, "*** INSUFFICIENT TIME TO CONTINUE FFIELD JOB ***");
    abrt();
}

bool semi_empirical() { return !(std::string(WFNOPT.semi, 4) == "NONE"); }

// The localized analysis needs localized orbitals at every field of the full-tensor run; without
// them its final step would fit nothing.
void check_lochyp(const Options& o) {
    if (o.lochyp == 0) return;
    if (CTLOPT.loccod == 0) {
        if (master())
            fwrite(IOFILE.iw,
                   "(/,1X,'*** ERROR *** LOCHYP NEEDS LOCALIZED ORBITALS AT EVERY FIELD: GIVE $CONTRL',"
                   "' LOCAL=BOYS, RUEDNBRG OR POP (WITH ITS OPTIONS IN $LOCAL).')");
        abrt();
    }
    if (o.onefld != 0) {
        if (master())
            fwrite(IOFILE.iw,
                   "(/,1X,'*** ERROR *** LOCHYP NEEDS THE FULL-TENSOR FIELD PATTERN (OFFDIA OR ITS AXIS',"
                   "' FIELDS); IT CANNOT BE USED WITH ONEFLD.')");
        abrt();
    }
}

// The run's state while the fields are applied.
struct Run {
    // ffldx and full_tensor both hold references to this one object, so a change made in one is
    // seen by the other.
    Options o;
    bool civec = false;
    std::array<double, 3> origin{};
    // Length of a packed triangle, num(num+1)/2; it is the size of h0, of the dipole matrices and
    // of the density read in field_dipole. Only full_tensor sets it, together with origin, h0 and
    // dip.
    int64_t nx = 0;
    std::vector<double> h0, dip[3];  // record 94 and the dipole records
};

void field_header(int n, const std::array<double, 3>& f) {
    if (!master()) return;
    fwrite(IOFILE.iw,
           "(/,/,1X,'--- EVALUATING WAVEFUNCTION FOR FIELD',I3,' ---',/,1X,'APPLIED AT STRENGTH E(X,Y,Z) = ',3F9.5)",
           n, f[0], f[1], f[2]);
}

// The dipole is taken in debye, while FieldLists holds a.u.; callers convert with to_debye first.
void field_report(int n, const std::array<double, 3>& f, double e, const std::array<double, 3>& debye) {
    if (!master()) return;
    const int iw = IOFILE.iw;
    fwrite(iw, "(/,/,1X,'APPLIED FIELD',I3,' IS E(X,Y,Z) = ',3F9.5)", n, f[0], f[1], f[2]);
    fwrite(iw, "(1X,'ENERGY WITH THE FIELD ON ',F30.16)", e);
    fwrite(iw,
           "(1X,'X DIPOLE WITH FIELD ON   ',F30.16,/,1X,'Y DIPOLE WITH FIELD ON   ',F30.16,/,1X,"
           "'Z DIPOLE WITH FIELD ON   ',F30.16,/,/)",
           debye[0], debye[1], debye[2]);
}

// The dipole (a.u.) of the wave function just computed, about the origin; XYZPRP keeps the debye
// form. Coupled-cluster runs and MP2 runs without MP2 properties have no density to give it (zero).
// A semi-empirical run gets the electronic part -Tr(P D) of its density, in every field alike.
std::array<double, 3> field_dipole(const Run& run) {
    // The zeros go to XYZPRP as well, so that no dipole from an earlier field is left there. In
    // such runs the dipole-based differences are taken between zeros, and only the energy-based
    // tables carry a response.
    if (!(WFNOPT.cctyp == "NONE") || (WFNOPT.mplevl > 0 && MP2PAR.mp2prp == 0)) {
        XYZPRP.dm = {0, 0, 0};
        return {0, 0, 0};
    }
    if (semi_empirical()) {
        std::vector<double> p(static_cast<size_t>(run.nx));
        daread(IOFILE.idaf, IOFILE.dir(), p.data(), run.nx, 16, 0);
        std::array<double, 3> mu{};
        for (int c = 0; c < 3; ++c) {
            mu[c] = -tracep(p.data(), run.dip[c].data(), INFOA.num);
            XYZPRP.dm[c] = mu[c] * kAuToDebye;
        }
        return mu;
    }
    // The moment options are changed only for this call and then put back whole, so the user's own
    // property settings survive the many field points.
    Elprop saved = ELPROP;
    ELPROP.iemom = 1;
    ELPROP.wemom = Word8("COMASS");
    ELPROP.imout = 2;  // neither printed nor punched
    ELPROP.iemint = 0;
    elmomc();
    ELPROP = saved;
    return {XYZPRP.dm[0] * kDebyeToAu, XYZPRP.dm[1] * kDebyeToAu, XYZPRP.dm[2] * kDebyeToAu};
}

// One wave function in the field f; returns its energy and dipole.
void field_calculation(Run& run, const std::array<double, 3>& f, double& e, std::array<double, 3>& mu) {
    // Starts from the field-free matrix each time. Adding to record 11 as it stands would pile the
    // fields of earlier points on top of each other.
    std::vector<double> h = run.h0;
    for (int c = 0; c < 3; ++c) {
        if (f[c] == 0) continue;
        const double* d = run.dip[c].data();
        for (int64_t i = 0; i < run.nx; ++i) h[i] += f[c] * d[i];
    }
    dawrit(IOFILE.idaf, IOFILE.dir(), h.data(), run.nx, 11, 0);
    // Argument 0 stores the field-free orbitals and 1 brings them back, likewise for ffsvci.
    // full_tensor must therefore have made the 0 calls before the first field, and the restart
    // must come before the wave function is computed.
    ffsvmo(1);
    if (run.civec) ffsvci(1);
    DRIVER_STEPS.orthdn();
    // Cleared so that an energy of exactly 0 after wfn() can only mean that no converged energy
    // was delivered. Without this the energy of the previous field would pass as the new one.
    FUNCT.e = 0;
    DRIVER_STEPS.wfn();
    const double ewfn = FUNCT.e;
    if (ewfn == 0) convergence_failure();
    check_time();
    double nuc = 0;
    // The altered Hamiltonian holds the electrons' share of the field energy only. The nuclei add
    // -sum Z (R - origin) . F, about the same origin as the dipole integrals. A charge of 8 lying
    // 1 bohr along x in a field of 0.001 lowers the energy by 0.008 hartree. Atoms are counted
    // from 1 here.
    for (int a = 1; a <= INFOA.nat; ++a)
        for (int c = 0; c < 3; ++c) nuc += INFOA.zan[a] * (INFOA.c[a][c] - run.origin[c]) * f[c];
    e = ewfn - nuc;
    // Not a number, or past the F20.10 that prints it: a field that strong has no response to give.
    if (!(std::abs(e) < 1e8)) {
        if (master())
            fwrite(IOFILE.iw, "(/,1X,'*** ERROR *** THE ENERGY IN THE FIELD',1P,3E12.4,' IS NO FINITE ENERGY: CHECK',"
                              "' ESTEP OR EFIELD OF $FFCALC.')", f[0], f[1], f[2]);
        abrt();
    }
    // The field must be stored before the call. Since plane fields that lie on an axis are reused
    // and not recomputed, this step runs once for each distinct field.
    if (run.o.lochyp != 0) {
        LOCHYP.field = f;
        lochpx(2);
    }
    mu = field_dipole(run);
}

std::array<double, 3> to_debye(const double* mu) { return {mu[0] * kAuToDebye, mu[1] * kAuToDebye, mu[2] * kAuToDebye}; }

// Entries that no difference formula assigned, such as the off-diagonal ones of the energy tables
// when OFFDIA is off, print with their initial value from FfieldResults.
void print_tables(const FfieldTensors& t) {
    const int iw = IOFILE.iw;
    fwrite(iw,
           "(1X,'DIPOLE',1X,'#',8X,'X',18X,'Y',18X,'Z',3X,'(A.U.)',/,1X,'###############################################"
           "####################',/,8X,'#',1X,1P,E15.7,4X,E15.7,4X,E15.7,0P,/)",
           t.dip[0], t.dip[1], t.dip[2]);
    fwrite(iw,
           "(2X,'ALPHA',1X,'#',8X,'X',18X,'Y',18X,'Z',3X,'(A.U.)',/,1X,'################################################"
           "###################',/,3X,'X',4X,'#',1X,1P,E15.7,4X,E15.7,4X,E15.7,0P,/,3X,'Y',4X,'#',1X,1P,E15.7,4X,"
           "E15.7,4X,E15.7,0P,/,3X,'Z',4X,'#',1X,1P,E15.7,4X,E15.7,4X,E15.7,0P,/)",
           t.alpha[0][0], t.alpha[0][1], t.alpha[0][2], t.alpha[1][0], t.alpha[1][1], t.alpha[1][2], t.alpha[2][0],
           t.alpha[2][1], t.alpha[2][2]);
    // Row cc lists beta(r, c) for r = x, y, z; likewise gamma.
    fwrite(iw,
           "(2X,'BETA',2X,'#',8X,'X',18X,'Y',18X,'Z',3X,'(A.U.)',/,1X,'################################################"
           "###################',/,2X,'XX',4X,'#',1X,1P,E15.7,4X,E15.7,4X,E15.7,0P,/,2X,'YY',4X,'#',1X,1P,E15.7,4X,"
           "E15.7,4X,E15.7,0P,/,2X,'ZZ',4X,'#',1X,1P,E15.7,4X,E15.7,4X,E15.7,0P,/)",
           t.beta[0][0], t.beta[1][0], t.beta[2][0], t.beta[0][1], t.beta[1][1], t.beta[2][1], t.beta[0][2],
           t.beta[1][2], t.beta[2][2]);
    fwrite(iw,
           "(2X,'GAMMA',1X,'#',8X,'XX',17X,'YY',17X,'ZZ',3X,'(A.U.)',/,1X,'#############################################"
           "######################',/,2X,'XX',4X,'#',1X,1P,E15.7,4X,E15.7,4X,E15.7,0P,/,2X,'YY',4X,'#',1X,1P,E15.7,"
           "4X,E15.7,4X,E15.7,0P,/,2X,'ZZ',4X,'#',1X,1P,E15.7,4X,E15.7,4X,E15.7,0P,/,/)",
           t.gamma[0][0], t.gamma[1][0], t.gamma[2][0], t.gamma[0][1], t.gamma[1][1], t.gamma[2][1], t.gamma[0][2],
           t.gamma[1][2], t.gamma[2][2]);
}

// Sets elements below 1.0e-4 in size to zero, as noise of the differences. A NaN fails the
// comparison and stays, so the test for finite values that follows in full_tensor still sees it.
void clean_small(FfieldTensors& t) {
    auto z = [](double& v) {
        if (std::fabs(v) < 1.0e-4) v = 0;
    };
    for (double& v : t.dip) z(v);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) z(t.alpha[i][j]), z(t.beta[i][j]), z(t.gamma[i][j]);
}

// Runs the field-free point, four fields on each of the three axes and, with OFFDIA, twelve fields
// in each of the three planes. Four of those twelve lie on an axis and are reused, so the whole
// pattern costs 12 + 3 * 8 = 36 wave functions in a field.
void full_tensor(Run& run) {
    const Options& o = run.o;
    const int iw = IOFILE.iw;
    const bool check = RUNOPT.exetyp == "CHECK";
    if (master()) lwrite(iw, "CALCULATING ENERGY WITH NO FIELD PRESENT");
    DRIVER_STEPS.energx();
    if (FUNCT.e == 0 && !check) convergence_failure();
    check_time();

    // The centre found here serves the dipole integrals, the property code through XYZPRP.c and
    // the nuclear term of field_calculation. All three must use one origin, or energies and
    // dipoles in a field would not belong together.
    double ox = 0, oy = 0, oz = 0;
    calcom(ox, oy, oz);
    run.origin = {ox, oy, oz};
    XYZPRP.c = run.origin;
    dipint(ox, oy, oz, 0);
    const int num = INFOA.num;
    run.nx = int64_t(num) * (num + 1) / 2;
    const double e0 = WFNOPT.mplevl > 0 ? ENRGMP.empt2 : FUNCT.e;

    // Must follow dipint, so that the records hold integrals about this origin.
    for (int c = 0; c < 3; ++c) {
        run.dip[c].assign(size_t(run.nx), 0.0);
        daread(IOFILE.idaf, IOFILE.dir(), run.dip[c].data(), run.nx, 95 + c, 0);
    }
    // Called for what it leaves in XYZPRP.dm, which the next line reports; the returned value is
    // not needed. It has to wait until run.dip is loaded, because it traces the density with those
    // matrices.
    if (semi_empirical() && !check) field_dipole(run);
    field_report(1, {0, 0, 0}, e0, XYZPRP.dm);
    if (o.lochyp != 0) lochpx(1);

    // A check run has no wave function to keep.
    if (!check) {
        ffsvmo(0);
        if (run.civec) ffsvci(0);
        run.h0.assign(size_t(run.nx), 0.0);
        daread(IOFILE.idaf, IOFILE.dir(), run.h0.data(), run.nx, 11, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), run.h0.data(), run.nx, 94, 0);
    }

    // A field generally breaks the point group, so SYM from the input is overruled. The change
    // reaches ffldx through its reference, which makes it call symon() at the end to match the
    // symoff() below.
    run.o.sym = 0;
    const double h = o.estep;
    // With more than one symmetry operation the two-electron integrals made so far rest on that
    // symmetry, so they are computed again before any field is applied. With a single operation
    // the existing ones are kept.
    if (SYMTRY.nt > 1) {
        if (master()) lwrite(iw, "RECALCULATING INTEGRALS W/O POINT GROUP SYMMETRY");
        symoff();
        DRIVER_STEPS.jandk();
    } else {
        symoff();
    }
    check_time();

    FfieldResults res;
    // Energies and dipoles of the axis fields +h and -h, kept for the plane fields.
    double saved_e[3][2]{};
    // The last but one subscript is 0 for +h and 1 for -h. The points at twice the step are not
    // kept, since the plane pattern uses 2h only with both components on.
    double saved_mu[3][2][3]{};
    const double axis_step[5] = {0, h, -h, 2 * h, -2 * h};
    const bool semi = semi_empirical();

    for (int a = 0; a < 3; ++a) {
        OUTPUT.nprint = -5;
        FieldLists l;
        l.e[1] = e0;
        // Field i is stored at i + 1 because place 1 belongs to the field-free energy. Places 2 to
        // 5 thus hold +h, -h, +2h, -2h, the order ffield_axis reads. A check run walks through the
        // same loop but computes no wave function.
        for (int i = 1; i <= 4; ++i) {
            std::array<double, 3> f{0, 0, 0};
            f[a] = axis_step[i];
            field_header(i, f);
            if (!check) {
                double e = 0;
                std::array<double, 3> mu{};
                field_calculation(run, f, e, mu);
                l.e[i + 1] = e;
                for (int c = 0; c < 3; ++c) l.mu[i + 1][c] = mu[c];
                if (i <= 2) {
                    saved_e[a][i - 1] = e;
                    for (int c = 0; c < 3; ++c) saved_mu[a][i - 1][c] = mu[c];
                }
            }
            field_report(i, f, l.e[i + 1], to_debye(l.mu[i + 1]));
        }
        ffield_axis(a, h, l, res);
    }

    if (o.offdia != 0) {
        const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
        for (const auto& pr : pairs) {
            const int j = pr[0], k = pr[1];
            OUTPUT.nprint = -5;
            FieldLists l;
            l.e[1] = e0;
            for (int n = 2; n <= 13; ++n) {
                std::array<double, 3> f{0, 0, 0};
                f[j] = step_value(KFLI[n], h);
                f[k] = step_value(KFLJ[n], h);
                field_header(n - 1, f);
                if (!check) {
                    // Fields on an axis were computed with the axis fields.
                    int axis = -1, sign = 0;
                    // The four on-axis points of the pattern: n = 2 is (-h, 0), n = 4 is (0, +h),
                    // n = 6 is (+h, 0) and n = 8 is (0, -h). sign is the subscript of the saved
                    // values, so 1 stands for -h. These numbers must follow KFLI and KFLJ.
                    if (n == 2) axis = j, sign = 1;
                    if (n == 4) axis = k, sign = 0;
                    if (n == 6) axis = j, sign = 0;
                    if (n == 8) axis = k, sign = 1;
                    if (axis >= 0) {
                        l.e[n] = saved_e[axis][sign];
                        for (int c = 0; c < 3; ++c) l.mu[n][c] = saved_mu[axis][sign][c];
                    } else {
                        double e = 0;
                        std::array<double, 3> mu{};
                        field_calculation(run, f, e, mu);
                        l.e[n] = e;
                        for (int c = 0; c < 3; ++c) l.mu[n][c] = mu[c];
                    }
                }
                field_report(n - 1, f, l.e[n], to_debye(l.mu[n]));
            }
            ffield_plane(j, k, h, l, res);
        }
    }

    // The formulas also ran in a check run, on lists no field had filled. Resetting the results
    // keeps those values out of the tables and out of the finite test.
    if (check) res = FfieldResults{};
    clean_small(res.energy);
    clean_small(res.dipole);
    // A step so small that its powers underflow divides the differences by zero.
    for (const FfieldTensors* t : {&res.energy, &res.dipole}) {
        bool finite = std::isfinite(t->dip[0]) && std::isfinite(t->dip[1]) && std::isfinite(t->dip[2]);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                finite = finite && std::isfinite(t->alpha[a][b]) && std::isfinite(t->beta[a][b]) &&
                         std::isfinite(t->gamma[a][b]);
        if (!finite) {
            if (master())
                fwrite(iw, "(/,1X,'*** ERROR *** $FFCALC ESTEP=',1P,E12.4,' GIVES TENSORS THAT ARE NO NUMBERS:',"
                           "' THE STEP IS TOO SMALL.')", o.estep);
            abrt();
        }
    }
    if (!master()) return;
    fwrite(iw, "(/,/,19X,'----ENERGY BASED RESULTS----',12X,/)");
    print_tables(res.energy);
    if (semi) {
        // The dipoles of a semi-empirical wave function under a field are not formed here: the
        // dipole-based tables would difference electronic-only values against full ones.
        fwrite(iw, "(/,1X,'DIPOLE BASED RESULTS ARE NOT FORMED FOR A SEMI-EMPIRICAL WAVE FUNCTION.')");
        return;
    }
    fwrite(iw, "(/,/,19X,'----DIPOLE BASED RESULTS----',12X,/)");
    print_tables(res.dipole);
}

// Here the field is handed to the integral code through EFLDC, so it must be set before oneei()
// builds the one-electron matrix; record 11 is not altered by hand. Symmetry is dropped before
// oneei() and jandk() unless SYM was given, so both kinds of integrals are made under the same
// setting. No tensors are formed.
void one_field(Run& run) {
    const Options& o = run.o;
    if (master())
        fwrite(IOFILE.iw,
               "(/,/,1X,'--- EVALUATING WAVEFUNCTION FOR FIELD',I3,' ---',/,1X,'APPLIED AT STRENGTH E(X,Y,Z) = ',3F9.5)",
               1, o.efield[0], o.efield[1], o.efield[2]);
    EFLDC.evec = o.efield;
    EFLDC.ifield = 1;
    if (o.sym == 0) symoff();
    DRIVER_STEPS.oneei();
    double guess = 0;
    DRIVER_STEPS.guesmo(guess);
    DRIVER_STEPS.jandk();
    DRIVER_STEPS.wfn();
}

}  // namespace

// Valid for l from 1 to 13. With h = 0.001, l = 7 gives (0.001, -0.001): the first value lies
// along j, the second along k.
std::array<double, 2> plane_field(int l, double h) { return {step_value(KFLI[l], h), step_value(KFLJ[l], h)}; }

// Takes E(F) = E0 - mu F - alpha F^2/2 - beta F^3/6 - gamma F^4/24, so each energy result is minus
// a derivative at zero field. It fills the diagonal elements from the energies and, from the
// dipoles, whole rows of alpha and columns of beta. h must not be zero.
void ffield_axis(int a, double h, const FieldLists& l, FfieldResults& r) {
    const double e0 = l.e[1], ep = l.e[2], em = l.e[3], e2p = l.e[4], e2m = l.e[5];
    FfieldTensors& t = r.energy;
    t.dip[a] = -(1 / h) * ((2.0 / 3) * (ep - em) - (1.0 / 12) * (e2p - e2m));
    // Check with E = E0 - F^2, where alpha is 2: the sums over +-h and +-2h, less E0, are -2h^2
    // and -8h^2, which give 8/3 - 2/3 = 2, and the E0 terms cancel.
    t.alpha[a][a] = (1 / (h * h)) * (2.5 * e0 - (4.0 / 3) * (ep + em) + (1.0 / 12) * (e2p + e2m));
    t.beta[a][a] = (1 / (h * h * h)) * ((ep - em) - 0.5 * (e2p - e2m));
    t.gamma[a][a] = (1 / (h * h * h * h)) * (4 * (ep + em) - (e2p + e2m) - 6 * e0);
    FfieldTensors& d = r.dipole;
    const auto& mp = l.mu[2];
    const auto& mm = l.mu[3];
    const auto& m2p = l.mu[4];
    const auto& m2m = l.mu[5];
    // An average over the four fields that returns the field-free dipole: the weights add up to
    // 4/3 - 1/3 = 1, and the quadratic terms cancel as 4/3 - 4/3.
    d.dip[a] = (2.0 / 3) * (mp[a] + mm[a]) - (1.0 / 6) * (m2p[a] + m2m[a]);
    for (int c = 0; c < 3; ++c) {
        // The first subscript is the field direction and the second the dipole component. Nothing
        // forces the two halves of this alpha to agree, so their difference shows the numerical
        // error.
        d.alpha[a][c] = (1 / h) * ((2.0 / 3) * (mp[c] - mm[c]) - (1.0 / 12) * (m2p[c] - m2m[c]));
        // d2 mu_c / dF_a2, which is beta_{c,aa}.
        d.beta[c][a] = (1 / (3 * h * h)) * ((m2p[c] + m2m[c]) - (mp[c] + mm[c]));
    }
    // For mu = gamma F^3/6 the two brackets give -1/3 and +4/3 of gamma, together exactly gamma; a
    // term linear in F drops out.
    d.gamma[a][a] = (1 / (h * h * h)) * ((mm[a] - mp[a]) + 0.5 * (m2p[a] - m2m[a]));
}

void ffield_plane(int j, int k, double h, const FieldLists& l, FfieldResults& r) {
    // E(p, q) at F_j = p, F_k = q, by the plane-field pattern.
    const double e0 = l.e[1];
    const double emh0 = l.e[2], emhph = l.e[3], e0ph = l.e[4], ephph = l.e[5], eph0 = l.e[6], ephmh = l.e[7];
    const double e0mh = l.e[8], emhmh = l.e[9], em2m2 = l.e[10], em2p2 = l.e[11], ep2p2 = l.e[12], ep2m2 = l.e[13];
    const double h2 = h * h, h3 = h2 * h, h4 = h3 * h;
    FfieldTensors& t = r.energy;
    // For E = -alpha F_j F_k the first bracket is 4 alpha h^2 and the second -16 alpha h^2, so the
    // weights give 4/3 - 1/3 = 1. The points at 2h are there to cancel terms such as F_j^3 F_k.
    const double a = (1 / h2) * ((1.0 / 3) * (emhph + ephmh - ephph - emhmh) + (1.0 / 48) * (em2m2 + ep2p2 - em2p2 - ep2m2));
    t.alpha[j][k] = t.alpha[k][j] = a;
    // The element for one field along j and two along k. The two on-axis energies remove the terms
    // odd in F_j alone; the next line does the same with j and k exchanged.
    t.beta[j][k] = (1 / h3) * (eph0 - emh0 + 0.5 * (emhph + emhmh - ephph - ephmh));
    t.beta[k][j] = (1 / h3) * (e0ph - e0mh + 0.5 * (emhmh + ephmh - ephph - emhph));
    // With E = -gamma F_j^2 F_k^2/4 the four corner points add up to exactly gamma. The on-axis
    // points and 4 e0 cancel E0 and the pure F_j and F_k terms.
    const double g = (1 / h4) * (2 * (eph0 + emh0 + e0ph + e0mh) - (ephph + ephmh + emhph + emhmh) - 4 * e0);
    t.gamma[j][k] = t.gamma[k][j] = g;
    // Only the dipole component along j enters, so the mixed dipole gamma comes from one component
    // and is stored in both halves.
    const auto mu = [&](int n) { return l.mu[n][j]; };
    const double dg = (1 / h3) * (mu(2) - mu(6) + 0.5 * (mu(5) + mu(7) - mu(3) - mu(9)));
    r.dipole.gamma[j][k] = r.dipole.gamma[k][j] = dg;
}

void ffldx() {
    const int iw = IOFILE.iw;
    if (master())
        fwrite(iw,
               "(/,/,'      ******************************',/,'      *                            *',/,'      *  FINITE "
               "FIELD CALCULATION  *',/,'      *                            *',/,'      ******************************')");
    Run run;
    // These are the runs with CI vectors that must be saved and restored along with the orbitals.
    run.civec = WFNOPT.scftyp == "MCSCF" || !(WFNOPT.cityp == "NONE");
    run.o = read_ffcalc();
    Options& o = run.o;
    // The differences divide by powers of the step: a step of 0 or below has no tensor to give.
    // The fields applied (up to twice the step) and the one field of ONEFLD must print in their
    // F9.5: past that they are slips, whose energies would print as stars.
    if (o.onefld == 0 && !(o.estep > 0 && std::isfinite(o.estep))) {
        if (master()) fwrite(iw, "(/,1X,'*** ERROR *** $FFCALC ESTEP=',1P,E12.4,' MUST BE A POSITIVE FIELD STEP.')", o.estep);
        abrt();
    }
    if (o.onefld == 0 && !field_fits(2 * o.estep, "(F9.5)")) {
        if (master())
            fwrite(iw, "(/,1X,'*** ERROR *** $FFCALC ESTEP=',1P,E12.4,' IS TOO LARGE: THE FIELDS OF TWICE THE',"
                       "' STEP MUST LIE WITHIN +-99.99999 A.U.')", o.estep);
        abrt();
    }
    for (int k = 0; k < 3 && o.onefld != 0; ++k)
        if (!field_fits(o.efield[size_t(k)], "(F9.5)")) {
            if (master())
                fwrite(iw, "(/,1X,'*** ERROR *** $FFCALC EFIELD(',I1,')=',1P,E12.4,' IS NO FIELD STRENGTH: EACH',"
                           "' COMPONENT MUST LIE WITHIN +-99.99999 A.U.')", k + 1, o.efield[size_t(k)]);
            abrt();
        }
    if (master()) {
        fwrite(iw, "(/,1X,13('-'),/,1X,'$FFCALC INPUT',/,1X,13('-'))");
        if (o.lochyp != 0) lochpx(0);
        if (o.onefld != 0)
            fwrite(iw, "(1X,'ONEFLD=',L1,'   SYM=',L1,/,1X,'USER SPECIFIED FIELD IS E(X,Y,Z)=',3F9.5)", true, o.sym != 0,
                   o.efield[0], o.efield[1], o.efield[2]);
        else
            fwrite(iw, "(1X,'FULL TENSOR OPTIONS: OFFDIA=',L1,'   ESTEP=',F9.5)", o.offdia != 0, o.estep);
    }
    // Stands before any integral or wave function is computed, so an unusable LOCHYP request costs
    // no field calculations.
    check_lochyp(o);
    if (o.lochyp != 0) EDCMP.moidon = 1;
    if (elg_cut_flag() != 0) {
        if (o.onefld != 0)
            FLDCUT.f = o.efield;
        else if (master())
            lwrite(iw, "CUT-OFF WAS DONE FOR ONEFLD");
    }
    // Both settings are changed for second-order runs only, but are put back at the end in all
    // cases, so steps after this one find them as they were.
    const int32_t pk = PKFIL.pk, nopk = OUTPUT.nopk;
    if (WFNOPT.mplevl == 2) {
        PKFIL.pk = 0;
        OUTPUT.nopk = 1;
    }

    if (o.onefld != 0)
        one_field(run);
    else
        full_tensor(run);

    // Undoes the symoff() of either branch. A one-field run that kept its symmetry with SYM never
    // switched it off and is skipped here.
    if (o.sym == 0) symon();
    PKFIL.pk = pk;
    OUTPUT.nopk = nopk;
    if (o.lochyp != 0) lochpx(3);
    if (master()) lwrite(iw, "..... DONE WITH FINITE FIELD CALCULATION .....");
    timit(1);
}

}  // namespace korvid
