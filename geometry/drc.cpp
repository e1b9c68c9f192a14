// RUNTYP=DRC: a classical trajectory of the nuclei on the surface of the chosen wave function,
// with a Taylor-series integrator, velocity rescaling to hold the total energy, and the report
// on the output and IRCDATA.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/ecp.h"
#include "core/eigen.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "geometry/drc.h"
#include "geometry/geometry.h"
#include "geometry/irc.h"
#include "core/frames.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/contrl.h"
#include "input/masses.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "input/symmetry.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// The factors come in reciprocal pairs, and the two dynamic ones must stay so: kAccel * kKin = 1.
// A velocity built from an energy with sqrt(2 * kAccel * E) gives back exactly E in kinetic(),
// which multiplies by kKin.
constexpr double kAccel = 0.9375690316865749;    // hartree/(bohr amu) to bohr/fs^2
constexpr double kKin = 1.0665881297306923;      // amu bohr^2/fs^2 to hartree
constexpr double kKcalToH = 0.0015935922248181498;
constexpr double kHToKcal = 627.5131018;
constexpr double kCmToH = 4.556402523494713e-06;
constexpr double kHToCm = 219471.39104668266;
// Period in fs of a wave number of 1 cm-1; the period is this divided by the wave number, so 1000
// cm-1 gives 33.36 fs.
constexpr double kPeriod = 33356.4095198152;
constexpr double kAngToBohr = 1.8897259877218677;
constexpr double kBohrToAng = 0.52917724924;
// Turns an eigenvalue of the mass-weighted Hessian, hartree/(bohr^2 amu), into a squared wave
// number: 0.04 gives sqrt(0.04 * 26424610), about 1028 cm-1.
constexpr float kEigToCm2 = 26424610.0f;

bool master() { return PAR.maswrk != 0; }

void rule(int unit) { fwrite(unit, "(1X,75(1H-))"); }

// Units change after reading: drcdrv converts C0 from angstrom to bohr and VIBENG from quanta to
// hartree in place, and removes the drift from VEL and normalises it when NVEL is off. Code that
// uses these fields must know on which side of that step it stands.
struct DrcInput {
    int32_t nstep = 1000, nprtsm = 1, nnm = 0, nprt = 0, npun = 0, nfrgpr = 0;
    double deltat = 0.1, totime = 0.0, enm = 0.0, ekin = 0.0, rceng = 0.0;
    int32_t nmanal = 0, nvel = 0, viblvl = 0;
    Word8 hess{"MIN"}, hess2{"MIN"};
    std::vector<double> c0, vel, vibeng, frgcut;
    std::vector<int32_t> ifrgpr;
};

// Sizes the arrays and sets their defaults before handing their addresses to nameio, so they must
// not be resized between the table and the call. Returns the code of nameio; drcdrv stops on
// values above 1.
int read_drc(DrcInput& d, int n3) {
    d.c0.assign(n3, 0.0);
    d.vel.assign(n3, 0.0);
    d.vibeng.assign(n3, 0.0);
    // Half a quantum in each of the 3N-6 vibrations, the zero-point level, unless VIBENG says
    // otherwise. With six coordinates or fewer the loop does nothing.
    for (int k = 0; k < n3 - 6; ++k) d.vibeng[k] = 0.5;
    d.ifrgpr.assign(200, 0);
    d.frgcut.assign(100, 0.0);
    static const Word8 names[21] = {"NSTEP", "DELTAT", "TOTIME", "NPRTSM", "NMANAL", "C0",     "NNM",
                                    "ENM",   "NVEL",   "EKIN",   "VEL",    "NPRT",   "NPUN",   "VIBLVL",
                                    "VIBENG", "IFRGPR", "FRGCUT", "NFRGPR", "RCENG",  "HESS",   "HESS2"};
    // An array's type code is ten times its length plus the element type: for 9 coordinates arr +
    // 3 is 93, nine doubles. In the same way 2001 is the 200 integers of IFRGPR and 1003 the 100
    // doubles of FRGCUT.
    const int32_t arr = 10 * n3;
    // names, types and vars run in parallel, so a new keyword needs an entry at the same position
    // in all three and a new count in the call.
    const int32_t types[21] = {1, 3, 3, 1, 0, arr + 3, 1, 3, 0, 3, arr + 3, 1, 1, 0, arr + 3, 2001, 1003, 1, 3, 5, 5};
    void* const vars[21] = {&d.nstep, &d.deltat, &d.totime, &d.nprtsm,       &d.nmanal,       d.c0.data(), &d.nnm,
                            &d.enm,   &d.nvel,   &d.ekin,   d.vel.data(),    &d.nprt,         &d.npun,     &d.viblvl,
                            d.vibeng.data(), d.ifrgpr.data(), d.frgcut.data(), &d.nfrgpr, &d.rceng, &d.hess, &d.hess2};
    return nameio(IOFILE.ir, Word8("DRC"), 21, names, types, vars);
}

// Reads $HESS2 into h (n x n, row by row as punched); false when the group is absent.
bool fcmin2(double* h, int n) {
    std::fill(h, h + size_t(n) * n, 0.0);
    int32_t ieof = 0;
    if (master()) card_rewind(IOFILE.ir);
    fndgrp(IOFILE.ir, Word8(" $HESS2 "), ieof);
    if (ieof != 0) return false;
    // Only the master reads the cards. It collects failures here instead of stopping at once, so
    // that the other processes learn of them by the broadcast below and all stop together.
    int32_t status = 0;
    if (master()) {
        std::string card;
        // The first card after the group name is a title: it is echoed, not parsed, so it must be
        // present even if blank.
        if (!card_read_line(IOFILE.ir, card)) {
            status = 1;
        } else {
            fwrite(6, "(/,1X,'$HESS2 GROUP READ FROM CARDS',/,1X,A)", card_image(card).substr(0, 80));
        }
        // Five values to a card, and each row starts on a new card: n = 9 takes two cards a row,
        // the second with four values.
        const int cards = (n + 4) / 5;
        for (int i = 1; status == 0 && i <= n; ++i)
            for (int c = 1; status == 0 && c <= cards; ++c) {
                int32_t l1 = 0, l2 = 0;
                double v[5] = {0, 0, 0, 0, 0};
                if (!card_read_line(IOFILE.ir, card) ||
                    !fread_record(card_image(card), "(I2,I3,5F15.8)", {&l1, &l2, std::span<double>(v, 5)})) {
                    status = 1;
                    break;
                }
                if (l1 != i % 100 && l2 != c) {
                    fwrite(6,
                           "(' *** ERROR READING FORCE CONSTANT MATRIX ELEMENT',2I4,/,'           INPUT WAS',2I4,/,"
                           "'DO YOU NEED TO INCLUDE A TITLE CARD BELOW THE $HESS2 CARD?',/,"
                           "'A BLANK TITLING CARD IS PERFECTLY OK.')",
                           i, c, l1, l2);
                    // A value other than 1 keeps the general read error from being printed on top
                    // of this message; both values lead to the same stop.
                    status = 2;
                    break;
                }
                const int first = 5 * (c - 1);
                // The bound on first + m drops the unused fields of a row's last card, which would
                // otherwise spill into the next row.
                for (int m = 0; m < 5 && first + m < n; ++m) h[size_t(i - 1) * n + first + m] = v[m];
            }
        if (status == 1) fwrite(6, "(1X,'**** ERROR READING $HESS2 GROUP *****')");
    }
    if (PAR.nproc > 1) pxj_bcast(426, 'I', &status, 1, 0);
    if (status != 0) abrt();
    if (PAR.nproc > 1) pxj_bcast(426, 'F', h, int64_t(n) * n, 0);
    return true;
}

void mass_centre(const std::vector<double>& x, const std::vector<double>& m, double cen[3]) {
    double tot = 0;
    cen[0] = cen[1] = cen[2] = 0;
    for (size_t a = 0; a < m.size(); ++a) {
        tot += m[a];
        for (int k = 0; k < 3; ++k) cen[k] += m[a] * x[3 * a + k];
    }
    // A total mass of zero gives the origin instead of a division by zero.
    for (int k = 0; k < 3; ++k) cen[k] = tot > 0 ? cen[k] / tot : 0;
}

// i and j are atom numbers from 1, as in IFRGPR, while x is indexed from 0.
double pair_distance(const std::vector<double>& x, int i, int j) {
    double s = 0;
    for (int k = 0; k < 3; ++k) {
        const double d = x[3 * (i - 1) + k] - x[3 * (j - 1) + k];
        s += d * d;
    }
    return std::sqrt(s);
}

// The trajectory and everything it reports.
struct Trajectory {
    DrcInput in;
    int nat = 0, n3 = 0;
    std::vector<double> m;          // per atom
    std::vector<double> x, v;       // bohr, bohr/fs
    // a belongs to the current point, a1 and a2 to the one and two points before it; drcdrv shifts
    // them after each step, before a is overwritten.
    std::vector<double> a, a1, a2;  // accelerations
    std::vector<double> l2;         // modes of $HESS2
    std::vector<double> c0;         // bohr, centred
    double time = 0, ke = 0, pe = 0;
    // One flag per watched pair: while it is set, the pair cannot end the run.
    std::vector<int> waiting;

    // Copies x into the shared molecule and into record 1 of the direct-access file. It has to
    // come before energy_and_gradient, which takes no geometry of its own.
    void move_molecule() {
        for (int i = 1; i <= nat; ++i)
            for (int k = 0; k < 3; ++k) INFOA.c[i][k] = x[3 * (i - 1) + k];
        dawrit(IOFILE.idaf, IOFILE.dir(), x.data(), n3, 1, 0);
    }

    double kinetic() const {
        double s = 0;
        // m holds one mass per atom and v three values per atom, hence i / 3.
        for (int i = 0; i < n3; ++i) s += m[i / 3] * v[i] * v[i];
        return 0.5 * s * kKin;
    }

    // Energy and gradient at the current geometry; false when the wave function failed.
    bool energy_and_gradient() {
        double e = 0;
        // On failure pe and a still hold the values of the previous point, so the caller must not
        // go on with the step.
        if (!path_energy(e)) return false;
        // The gradient is cleared first so that nothing of the previous point is left in it.
        for (int k = 1; k <= n3; ++k) FUNCT.de[k] = 0;
        if (WFNOPT.cityp == "GUGA")
            DRIVER_STEPS.cigrad();
        else
            DRIVER_STEPS.hfgrad();
        pe = FUNCT.e;
        // Newton's law: the force is minus the gradient, divided by the atom's mass and turned
        // into bohr/fs^2. FUNCT.de counts from 1, a from 0.
        for (int i = 0; i < n3; ++i) a[i] = -FUNCT.de[i + 1] / m[i / 3] * kAccel;
        return true;
    }

    // Projects the displacement from C0 and the velocity on the modes of $HESS2, both weighted by
    // the square root of the mass, to give Q and P of each mode. It needs c0 and l2, which drcdrv
    // fills only when NMANAL is on.
    void nmdana() {
        std::vector<double> xc(n3);
        double cen[3];
        mass_centre(x, m, cen);
        // The stored c0 is centred on its own centre of mass, so the current point is centred as
        // well; otherwise a shift of the whole molecule would show up in Q.
        for (int i = 0; i < n3; ++i) xc[i] = x[i] - cen[i % 3];
        const int nm = n3 - 6;
        std::vector<double> q(nm), p(nm);
        for (int k = 0; k < nm; ++k) {
            double sq = 0, sp = 0;
            for (int i = 0; i < n3; ++i) {
                const double w = std::sqrt(m[i / 3]) * l2[size_t(k) * n3 + i];
                sq += (xc[i] - c0[i]) * w;
                sp += v[i] * w;
            }
            q[k] = sq;
            p[k] = sp;
        }
        if (!master()) return;
        for (int unit : {4, 6}) {
            // The time and the energies go on the line of mode 1 alone; the other modes follow
            // with Q and P only.
            if (nm >= 1) fwrite(unit, "(1X,F9.4,'  L 1    ',2(F10.6),3(F10.5,5X))", time, q[0], p[0], ke, pe, ke + pe);
            for (int k = 2; k <= nm; ++k) fwrite(unit, "(11X,' L',I2,4X,2(F10.6))", k, q[k - 1], p[k - 1]);
        }
    }

    // Writes the current point to unit 4 (IRCDATA) and unit 6. ke, pe and the gradient in FUNCT
    // must already belong to the same x and v.
    void report(bool start) {
        if (master()) {
            if (start) fwrite(6, "(/,1X,24(1H*),/,1X,'START OF DRC CALCULATION',/,1X,24(1H*))");
            if (in.nmanal == 0) {
                const char* head =
                    "(1X,'  TIME        KINETIC       POTENTIAL       TOTAL',/,1X,"
                    "'              ENERGY        ENERGY          ENERGY')";
                fwrite(4, head);
                rule(6);
                fwrite(6, head);
                for (int unit : {4, 6}) fwrite(unit, "(1X,F9.4,3X,3(F10.5,5X))", time, ke, pe, ke + pe);
            } else {
                const char* head =
                    "(1X,'  TIME     MODE     Q              P     ','KINETIC      POTENTIAL          TOTAL',/,1X,"
                    "'   FS       BOHR*SQRT(AMU) BOHR*SQRT(AMU)/FS','   E         ENERGY         ENERGY')";
                fwrite(4, head);
                rule(6);
                fwrite(6, head);
            }
        }
        if (in.nmanal != 0) nmdana();
        if (!master()) return;
        const char* head = "(11X,'CARTESIAN COORDINATES (BOHR)',15X,'VELOCITY (BOHR/FS)')";
        fwrite(4, head);
        rule(6);
        fwrite(6, head);
        rule(6);
        for (int i = 1; i <= nat; ++i) {
            const double* xi = &x[3 * (i - 1)];
            const double* vi = &v[3 * (i - 1)];
            for (int unit : {4, 6})
                fwrite(unit, "(1X,F4.1,1X,3F11.5,3X,3F11.5)", atom_charge(i), xi[0], xi[1], xi[2], vi[0], vi[1], vi[2]);
        }
        rule(4);
        rule(6);
        fwrite(6, "(/,25X,22(1H-),/,25X,22HGRADIENT OF THE ENERGY,/,25X,22(1H-))");
        DRIVER_STEPS.egout(&FUNCT.de[1], nat);
        fwrite(6, "(1X)");
        flshbf(4);
    }

    // Prints input cards that continue the trajectory from the current point. TOTIME carries the
    // clock on, and NVEL=.TRUE. makes the next run take VEL as it stands in bohr/fs, without
    // centring or scaling. The acceleration history is not among them, so the next run builds it
    // up again from its step 1.
    void restart_info() {
        if (!master()) return;
        lwrite(6, "----- RESTART INFORMATION FOR NEXT DRC RUN:");
        lwrite(6, "COORDINATES (IN ANGSTROM) FOR $DATA GROUP ARE");
        for (int i = 1; i <= nat; ++i) {
            const double* xi = &x[3 * (i - 1)];
            fwrite(6, "(1X,A8,A2,F5.1,3F20.10)", atom_name8(i), atom_name2(i), atom_charge(i), xi[0] * kBohrToAng,
                   xi[1] * kBohrToAng, xi[2] * kBohrToAng);
        }
        fwrite(6, "(' $END')");
        fwrite(6,
               "(' $DRC NSTEP=??  DELTAT=',F6.4,'  TOTIME=',F9.4,/,'      NPRTSM=',I2,'  NMANAL=.',L1,'.',"
               "'  NPRT=',I2,'  NPUN=',I2,'  NVEL=.TRUE.')",
               in.deltat, time, in.nprtsm, in.nmanal != 0, in.nprt, in.npun);
        fwrite(6, "('  VEL(1)=',3(2X,F15.12),/,(9X,3(2X,F15.12)))", std::span<const double>(v));
        if (in.nmanal != 0) {
            fwrite(6, "('  HESS2=',A8)", in.hess2);
            std::vector<double> ca(n3);
            // C0 is read in angstrom and was converted to bohr on input, so it has to be converted
            // back here. in.c0 is used, not the centred copy, so the user's own origin is kept.
            for (int i = 0; i < n3; ++i) ca[i] = in.c0[i] * kBohrToAng;
            fwrite(6, "('  C0(1) =',3(2X,F15.9),/,(9X,3(2X,F15.9)))", std::span<const double>(ca));
        }
        fwrite(6, "(' $END')");
    }
};

}  // namespace

void gennm(const double* h, double* modes, double* freq, const double* mass, int32_t nat, int32_t kind) {
    const int n = 3 * nat;
    // fp is the lower triangle packed row by row, n(n+1)/2 values: 45 for three atoms.
    std::vector<double> fp(size_t(n) * (n + 1) / 2), eig(n), q(size_t(n) * n), wrk(8 * size_t(n) + 8);
    std::vector<int> iwrk(n + 1);
    size_t ij = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            // The Hessian as punched may be slightly unsymmetric; the lower triangle is used.
            fp[ij++] = h[size_t(i) * n + j] / std::sqrt(mass[i / 3] * mass[j / 3]);
        }
    int ierr = 0;
    gldiag(n, n, n, fp.data(), wrk.data(), eig.data(), q.data(), ierr, iwrk.data());
    if (ierr != 0) {
        if (master()) fwrite(6, "(1X,'DIAGONALIZATION OF THE DRC HESSIAN FAILED')");
        abrt();
    }
    stfase(q.data(), n, n, n);
    std::fill(modes, modes + size_t(n) * n, 0.0);
    std::fill(freq, freq + n, 0.0);
    int out = 0;
    for (int k = 0; k < n; ++k) {
        // Relies on ascending eigenvalues. A minimum drops the six lowest as rigid motions; a
        // saddle point keeps the lowest, its imaginary mode, and drops the next six. For n = 9 the
        // kept columns are 6, 7, 8 or 0, 7, 8, so either way n - 6 modes remain.
        const bool keep = kind == -1 ? (k == 0 || k >= 7) : k >= 6;
        if (!keep) continue;
        std::copy_n(&q[size_t(k) * n], n, modes + size_t(out) * n);
        // The absolute value makes an imaginary wave number positive, so the sign is lost and
        // callers must know from kind that the first mode is the imaginary one.
        freq[out] = std::sqrt(std::fabs(double(kEigToCm2) * eig[k]));
        ++out;
    }
}

double drc_velocity_scale(double de, double ke) {
    // Kinetic energy grows with the square of the velocity, so scaling by sqrt((ke + de) / ke)
    // makes up the loss: ke = 0.01 and de = 0.0021 give sqrt(1.21) = 1.1. The small term avoids
    // dividing by zero, and the maximum covers an excess larger than ke, which then ends at the
    // lower clamp.
    double c = std::sqrt(std::max(0.0, de / (ke + 1.0e-10) + 1.0));
    return std::clamp(c, 0.8, 1.3);
}

void drc_taylor_step(int32_t step, double dt, double c, const double* a, const double* a1, const double* a2,
                     double* x, double* v, int32_t n) {
    for (int i = 0; i < n; ++i) {
        double d3 = 0, d4 = 0;
        if (step >= 3) {
            // Backward differences of the acceleration give the higher derivatives of x. With a =
            // 3, a1 = 2, a2 = 1.5 and dt = 0.5, d4 = (3 - 4 + 1.5) / 0.25 = 2.
            d4 = (a[i] - 2 * a1[i] + a2[i]) / (dt * dt);
            // The plain difference (a - a1) / dt is the slope half a step back; d4 * dt / 2
            // carries it to the current point. In the same example d3 = 0.5 + 2 = 2.5.
            d3 = d4 * dt / 2 + (a[i] - a1[i]) / dt;
        } else {
            d3 = (a[i] - a1[i]) / dt;
        }
        // x must be advanced before v, because it needs the velocity from the start of the step.
        // The scale c acts on the new velocity only and so affects positions from the next step
        // on.
        x[i] += v[i] * dt + a[i] * dt * dt / 2 + d3 * dt * dt * dt / 6 + d4 * dt * dt * dt * dt / 24;
        v[i] = (v[i] + a[i] * dt + d3 * dt * dt / 2 + d4 * dt * dt * dt / 6) * c;
    }
}

namespace {

void drcdrv() {
    Trajectory t;
    const int nat = INFOA.nat;
    // Effective fragments stay where they are, their terms in the atoms' energy and forces: with
    // no atoms there is nothing to move.
    if (nat == 0 && FILELINKS.nfrg > 0) {
        if (master())
            lwrite(6,
                   "*** A DYNAMIC REACTION COORDINATE MOVES THE ATOMS ALONE, AND THIS RUN HAS EFFECTIVE FRAGMENTS ONLY "
                   "(RUNTYP=MD MOVES FRAGMENTS)");
        abrt();
    }
    const int n3 = 3 * nat;
    t.nat = nat;
    t.n3 = n3;
    t.m.resize(nat);
    rams(t.m.data(), 0);
    t.x.resize(n3);
    for (int i = 1; i <= nat; ++i)
        for (int k = 0; k < 3; ++k) t.x[3 * (i - 1) + k] = INFOA.c[i][k];
    t.v.assign(n3, 0.0);
    t.a.assign(n3, 0.0);
    t.a1.assign(n3, 0.0);
    t.a2.assign(n3, 0.0);

    if (master()) seqopn(4, "IRCDATA", "NEW", false, "FORMATTED");
    DrcInput& in = t.in;
    if (read_drc(in, n3) > 1) {
        if (master()) lwrite(6, "ILLEGAL $DRC GROUP READ");
        abrt();
    }
    in.nprt = std::clamp(in.nprt, -1, 1);
    in.npun = std::clamp(in.npun, -1, 2);
    const bool hts = in.hess == "TS", h2ts = in.hess2 == "TS";
    // Tells which of the two Hessians belong to a saddle point: 0 neither, 1 only $HESS, -1 only
    // $HESS2, 2 both. It is only printed; the modes are chosen from hts and h2ts.
    const int32_t nhests = (!hts && h2ts) ? -1 : (hts && !h2ts) ? 1 : (hts && h2ts) ? 2 : 0;

    if (in.nmanal != 0) {
        t.c0.resize(n3);
        for (int i = 0; i < n3; ++i) {
            in.c0[i] *= kAngToBohr;
            // in.c0 stays as given apart from the unit, for the printout and the restart cards,
            // while t.c0 is centred below for the mode analysis.
            t.c0[i] = in.c0[i];
        }
        double cen[3];
        mass_centre(t.c0, t.m, cen);
        for (int i = 0; i < n3; ++i) t.c0[i] -= cen[i % 3];
        std::vector<double> h(size_t(n3) * n3), f(n3);
        if (!fcmin2(h.data(), n3)) {
            if (master()) lwrite(6, "THIS DRC RUN REQUIRES A $HESS2 GROUP");
            abrt();
        }
        t.l2.resize(size_t(n3) * n3);
        gennm(h.data(), t.l2.data(), f.data(), t.m.data(), nat, h2ts ? -1 : 1);
    }

    double ekin = in.ekin * kKcalToH;
    std::vector<double> modes, nu(n3, 0.0);
    // Modes of $HESS are needed only when the start velocity is built from them, by NNM for one
    // mode or VIBLVL for all.
    if (in.nnm != 0 || in.viblvl != 0) {
        std::vector<double> h(size_t(n3) * n3);
        int32_t found = 0;
        fcmin(h.data(), n3, found);
        if (found == 0) {
            if (master()) lwrite(6, "THIS DRC RUN REQUIRES A $HESS GROUP");
            abrt();
        }
        modes.resize(size_t(n3) * n3);
        gennm(h.data(), modes.data(), nu.data(), t.m.data(), nat, hts ? -1 : 1);
        // The sign of NNM gives the direction along the mode, so the range check is on its size:
        // for three atoms, 1 to 3 in either direction.
        if (std::abs(in.nnm) > n3 - 6) {
            if (master()) fwrite(6, "(1X,'NNM=',I5,' IS NOT A NORMAL MODE OF THIS MOLECULE')", in.nnm);
            abrt();
        }
    }

    // Watched pairs: one already beyond its limit waits until it has come back inside.
    const int npairs = std::clamp(in.nfrgpr, 0, 100);
    t.waiting.assign(npairs, 0);
    for (int p = 0; p < npairs; ++p) {
        const int i = in.ifrgpr[2 * p], j = in.ifrgpr[2 * p + 1];
        if (i < 1 || i > nat || j < 1 || j > nat) {
            if (master()) fwrite(6, "(1X,'IFRGPR PAIR',I4,' NAMES ATOMS',2I5,' THAT DO NOT EXIST')", p + 1, i, j);
            abrt();
        }
        const double cut = in.frgcut[p];
        // The sign of FRGCUT chooses the test: positive stops when the pair separates to that
        // distance, negative when it approaches to its absolute value. Zero would choose neither.
        if (cut == 0) {
            if (master()) lwrite(6, "FRGCUT MUST NOT BE ZERO");
            abrt();
        }
        const double r = pair_distance(t.x, i, j);
        // With FRGCUT = 5 a pair starting at 6 bohr waits, and with FRGCUT = -3 one starting at
        // 2.5 bohr. Otherwise the run would end on its first step.
        t.waiting[p] = (cut > 0 && r > cut) || (cut < 0 && r < -cut);
    }

    // The initial kinetic energy, and the direction of an unnormalised velocity.
    const int nm = std::abs(in.nnm);
    if (in.nvel != 0) {
        double s = 0;
        for (int i = 0; i < n3; ++i) s += t.m[i / 3] * in.vel[i] * in.vel[i];
        // Velocities given in full fix the kinetic energy themselves, so EKIN of the input is
        // replaced.
        ekin = 0.5 * s * kKin;
    } else if (in.nnm == 0 && in.viblvl == 0) {
        double tot = 0, p[3] = {0, 0, 0};
        for (int a = 0; a < nat; ++a) {
            tot += t.m[a];
            for (int k = 0; k < 3; ++k) p[k] += t.m[a] * in.vel[3 * a + k];
        }
        // Takes out the drift of the centre of mass, so that EKIN goes into motion of the atoms
        // relative to each other. This has to precede the normalisation, since it changes the
        // length.
        for (int i = 0; i < n3; ++i) in.vel[i] -= p[i % 3] / tot;
        double s = 0;
        for (int i = 0; i < n3; ++i) s += t.m[i / 3] * in.vel[i] * in.vel[i];
        // Written as a negation so that a NaN also stops the run.
        if (!(s > 0)) {
            if (master()) {
                fwrite(6, "(/,1X,'THE INITIAL VELOCITY DIRECTION VEL HAS ZERO LENGTH',/,1X,"
                          "'(AFTER REMOVING THE CENTRE OF MASS MOTION).  GIVE VEL, OR NNM, OR VIBLVL,',/,1X,"
                          "'OR THE VELOCITIES THEMSELVES WITH NVEL=.TRUE.')");
            }
            abrt();
        }
        // Makes the sum of m v^2 equal to 1. Multiplied later by sqrt(2 * kAccel * ekin), the
        // direction then carries exactly ekin.
        for (int i = 0; i < n3; ++i) in.vel[i] /= std::sqrt(s);
    } else {
        if (in.enm != 0) {
            // ENM counts quanta of the chosen mode: 0.5 at 2000 cm-1 is 1000 cm-1, or 0.004556
            // hartree. Without ENM the branch below works the other way and derives the quanta
            // from EKIN for the printout.
            ekin = in.enm * nu[nm - 1] * kCmToH;
        } else if (in.viblvl == 0) {
            in.enm = ekin * kHToCm / nu[nm - 1];
        } else {
            // The imaginary mode of a saddle point has no quanta, so its energy comes from RCENG
            // in kcal/mol. The sign is kept in vibeng as the direction of motion, which is why the
            // total adds absolute values.
            in.vibeng[0] = hts ? in.rceng * kKcalToH : in.vibeng[0] * nu[0] * kCmToH;
            ekin = std::fabs(in.vibeng[0]);
            for (int k = 1; k < n3 - 6; ++k) {
                in.vibeng[k] *= nu[k] * kCmToH;
                ekin += std::fabs(in.vibeng[k]);
            }
        }
    }

    if (master()) {
        fwrite(6, "(/,1X,30(1H-),/,1X,'PARAMETERS FOR DRC CALCULATION',/,1X,30(1H-))");
        fwrite(6,
               "(5X,'NSTEP  = ',I5,5X,'DELTAT = ',F6.4,' FS',3X,'TOTIME = ',F9.4,' FS',/,5X,'NPRT   = ',I5,5X,"
               "'NPUN   = ',I4,8X,'NPRTSM =',I5,/,5X,'NMANAL =',L4,7X,'NHESTS = ',I4,8X,'VIBLVL =',L4,/,5X,"
               "'FGPAIR = ',I5)",
               in.nstep, in.deltat, in.totime, in.nprt, in.npun, in.nprtsm, in.nmanal != 0, nhests, in.viblvl != 0,
               in.nfrgpr);
        for (int p = 0; p < npairs; ++p)
            fwrite(6, "(5X,'FRAGAT = ',I3,',',I3,3X,'FRGCUT =',F8.3)", in.ifrgpr[2 * p], in.ifrgpr[2 * p + 1],
                   in.frgcut[p]);
        if (in.nnm != 0) {
            fwrite(6, "(5X,'NNM    = ',I5,5X,'ENM    = ',F4.2,' QUANTA',/)", in.nnm, in.enm);
        } else if (in.viblvl != 0) {
            fwrite(6, "(5X,'EKIN   = ',F6.5,' HARTREE',/)", ekin);
        } else {
            fwrite(6, "(5X,'NVEL   = ',L5,5X,'EKIN   = ',F6.5,' HARTREE',/)", in.nvel != 0, ekin);
            fwrite(6, "(1X,'NORMALIZED INITIAL VELOCITY VECTOR')");
            for (int a = 0; a < nat; ++a)
                fwrite(6, "(5X,'ATOM',I5,'  VEL=',3F15.8)", a + 1, in.vel[3 * a], in.vel[3 * a + 1],
                       in.vel[3 * a + 2]);
        }
        if (in.nmanal != 0) {
            fwrite(6, "(1X,'EQUILIBRIUM GEOMETRY EXPANSION CENTER')");
            for (int a = 0; a < nat; ++a)
                fwrite(6, "(5X,'ATOM',I5,'   C0=',3F15.8,' BOHR')", a + 1, in.c0[3 * a], in.c0[3 * a + 1],
                       in.c0[3 * a + 2]);
            fwrite(6, "(1X)");
        }
        if (in.viblvl == 0) {
            fwrite(6, "(1X,'ATOMIC ISOTOPES USED DURING THIS CALCULATION ARE')");
            std::string line;
            for (int a = 0; a < nat; ++a) {
                line += fformat("(I5,'=',F13.6)", {a + 1, t.m[a]});
                if ((a + 1) % 4 == 0 || a + 1 == nat) {
                    fwrite(6, "(A)", line);
                    line.clear();
                }
            }
        } else {
            fwrite(6, "(1X,'FREQUENCY (CM**-1), PERIOD (FS), AND ENERGY (KCAL/MOL)',/,1X,"
                      "'OF EACH NORMAL MODE -L- AT STARTING GEOMETRY')");
            const int nmodes = n3 - 6;
            for (int k0 = 0; k0 < nmodes; k0 += 6) {
                const int k1 = std::min(nmodes, k0 + 6);
                std::vector<int32_t> lab;
                std::vector<double> fr, per, en;
                for (int k = k0; k < k1; ++k) {
                    lab.push_back(k + 1);
                    fr.push_back(nu[k]);
                    // A mode of zero frequency has no finite period and is printed as 0.
                    per.push_back(nu[k] > 0 ? kPeriod / nu[k] : 0.0);
                    en.push_back(std::fabs(in.vibeng[k]) * kHToKcal);
                }
                if (k1 - k0 == 3)
                    fwrite(6, "(5X,3(3X,'L',I3,2X))", std::span<const int32_t>(lab));
                else
                    fwrite(6, "(5X,6(3X,'L',I3,2X))", std::span<const int32_t>(lab));
                fwrite(6, "(3X,6F9.1)", std::span<const double>(fr));
                fwrite(6, "(3X,6F9.2)", std::span<const double>(per));
                fwrite(6, "(3X,6F9.3)", std::span<const double>(en));
                fwrite(6, "(1X)");
            }
        }
    }

    // The start point.
    t.time = in.totime;
    OUTPUT.nprint = in.nprt == -1 ? -5 : 7;
    SCFOPT.npunch = in.npun == -1 ? 0 : 2;
    if (in.npun != -1 && master()) fwrite(IOFILE.ip, "(/,'------ DATA FOR DRC POINT AT T=',F10.2,' ------')", t.time);
    if (!t.energy_and_gradient()) {
        if (master()) lwrite(6, "SCF FAILED TO CONVERGE AT FIRST DRC POINT");
        return;
    }
    // A check run ends after the set-up and the first point, before any velocity is formed.
    if (RUNOPT.exetyp == "CHECK") return;
    // The reference for the whole run: each later step measures its energy loss against this
    // total, not against the step before, so small errors cannot add up unseen.
    const double etot0 = t.pe + ekin;
    const double s = std::sqrt(2 * kAccel * ekin);
    // No earlier point exists, so the history starts as a copy: on step 1 a - a1 is zero and the
    // third-derivative term vanishes. Step 2 has one real difference, and from step 3 on a, a1 and
    // a2 are three different points.
    t.a1 = t.a;
    for (int i = 0; i < n3; ++i) {
        const double sm = std::sqrt(t.m[i / 3]);
        if (in.nnm > 0) {
            // The modes are orthonormal in mass-weighted coordinates; dividing by sqrt(m) turns
            // them into Cartesian velocities whose kinetic energy is exactly ekin.
            t.v[i] = modes[size_t(nm - 1) * n3 + i] / sm * s;
        } else if (in.nnm < 0) {
            t.v[i] = -modes[size_t(nm - 1) * n3 + i] / sm * s;
        } else if (in.viblvl != 0) {
            double sum = 0;
            for (int k = 0; k < n3 - 6; ++k) {
                // The sign of VIBENG gives the direction along the mode and its size the energy.
                // Because the modes are orthogonal, their energies simply add up to ekin.
                const double sig = in.vibeng[k] > 0 ? 1.0 : -1.0;
                sum += sig * std::sqrt(2 * kAccel * std::fabs(in.vibeng[k])) * modes[size_t(k) * n3 + i] / sm;
            }
            t.v[i] = sum;
        } else if (in.nvel == 0) {
            t.v[i] = in.vel[i] * s;
        } else {
            t.v[i] = in.vel[i];
        }
    }
    // The energy and gradient use the point group of $DATA: velocities that leave it would move
    // the nuclei where those are wrong.
    if (SYMTRY.nt > 1) {
        std::vector<double> vs = t.v;
        // symdr projects the copy on the totally symmetric part; whatever differs from the
        // original would break the point group.
        symdr(vs.data());
        double off = 0, big = 0;
        for (int i = 0; i < n3; ++i) {
            off = std::max(off, std::fabs(vs[i] - t.v[i]));
            big = std::max(big, std::fabs(t.v[i]));
        }
        // Relative to the largest component: with 0.01 bohr/fs the limit is 1e-10. The floor keeps
        // the limit above zero when all velocities vanish, and such a start passes.
        if (off > 1.0e-8 * std::max(big, 1.0e-8)) {
            if (master())
                fwrite(6, "(/,1X,'THE INITIAL VELOCITIES ARE NOT TOTALLY SYMMETRIC IN THE POINT GROUP OF $DATA.',/,1X,"
                          "'THE TRAJECTORY WOULD LEAVE THE GROUP: GIVE THE MOLECULE IN C1.')");
            abrt();
        }
    }
    t.ke = t.kinetic();
    t.report(true);

    // The scale found at the end of one step is applied by the next; the first step has none yet.
    double c = 1.0;
    const double dt = in.deltat;
    for (int n = 1; n <= in.nstep; ++n) {
        drc_taylor_step(n, dt, c, t.a.data(), t.a1.data(), t.a2.data(), t.x.data(), t.v.data(), n3);
        t.ke = t.kinetic();
        // The shift must run from old to new, and before the new gradient overwrites a; in the
        // other order a1 and a2 would hold the same point.
        t.a2 = t.a1;
        t.a1 = t.a;
        const bool last = n == in.nstep;
        OUTPUT.nprint = (in.nprt == 1 || (in.nprt == 0 && last)) ? 7 : -5;
        switch (in.npun) {
            case 2: SCFOPT.npunch = 2; break;
            case 1: SCFOPT.npunch = last ? 2 : 1; break;
            case 0: SCFOPT.npunch = last ? 2 : 0; break;
            default: SCFOPT.npunch = 0; break;
        }
        t.time += dt;
        if (SCFOPT.npunch != 0 && master())
            fwrite(IOFILE.ip, "(/,'------ DATA FOR DRC POINT AT T=',F10.2,' ------')", t.time);
        t.move_molecule();
        if (!t.energy_and_gradient()) {
            if (master()) lwrite(6, "SCF FAILED TO CONVERGE AT DRC POINT", n);
            return;
        }
        // pe belongs to the new geometry and ke to the velocity advanced with it. Positive means
        // energy was lost, so the next velocity is scaled up.
        const double de = etot0 - (t.pe + t.ke);
        c = drc_velocity_scale(de, t.ke);
        if (in.nprtsm > 0 && n % in.nprtsm == 0) t.report(false);
        // Written on each completed step whatever NPRTSM is, so a run that stops later can go on
        // from its last finished point.
        t.restart_info();
        if (PAR.nproc > 1) {
            // Each process has advanced its own x; taking that of process 0 makes them go on from
            // one identical geometry, and the molecule is then moved again to match.
            pxj_bcast(426, 'F', t.x.data(), n3, 0);
            t.move_molecule();
        }
        // The limit is 5e-5 hartree, first tested on step 2. It comes after the report and the
        // restart cards, so the failing point is still on the output.
        if (n >= 2 && std::fabs(de) >= 5.0e-5) {
            if (master()) {
                fwrite(6, "(1X,'ENERGY CONSERVATION VIOLATED ON THIS STEP.')");
                fwrite(6, "(1X,'THIS REGION REQUIRES A SMALLER TIME STEP.')");
            }
            return;
        }
        for (int p = 0; p < npairs; ++p) {
            const int i = in.ifrgpr[2 * p], j = in.ifrgpr[2 * p + 1];
            const double cut = in.frgcut[p];
            const double r = pair_distance(t.x, i, j);
            if (cut > 0) {
                // The flag is cleared before the test, in the same step. With FRGCUT = 5 a pair
                // starting at 6 waits, is armed when it falls to 4.8, and ends the run when it is
                // back at 5.1.
                if (t.waiting[p] && r <= cut) t.waiting[p] = 0;
                if (!t.waiting[p] && r >= cut) {
                    if (master()) fwrite(6, "('DRC RUN TERMINATES SINCE',' ATOM PAIR ',2I3,' SEPARATES SUFFICIENTLY')", i, j);
                    return;
                }
            } else {
                // The mirror case: with FRGCUT = -3 a pair starting at 2.5 is armed once it
                // reaches 3 or more, and the run ends when it is again at 3 or less.
                if (t.waiting[p] && r >= -cut) t.waiting[p] = 0;
                if (!t.waiting[p] && r <= -cut) {
                    if (master()) fwrite(6, "('DRC RUN TERMINATES SINCE',' ATOM PAIR ',2I3,' APPROACHES SUFFICIENTLY')", i, j);
                    return;
                }
            }
        }
    }
}

}  // namespace

// The closing line and the timing come after any normal return of drcdrv, including its early ends
// on a failed wave function or lost energy; the messages above it tell which one it was.
void drcx() {
    drcdrv();
    if (master()) lwrite(6, ".... DONE WITH DRC SEGMENT ....");
    timit(1);
}

}  // namespace korvid
