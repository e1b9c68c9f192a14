// RUNTYP=TRUDGE: energy minimisation without gradients over HINT internal coordinates or basis
// exponents, by sweeps of line searches along a set of directions made conjugate as it goes.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/blas.h"
#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/linalg.h"
#include "core/method_off_forms.h"
#include "core/run.h"
#include "geometry/trudge.h"
#include "input/contrl.h"
#include "input/hint.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "input/relwfn.h"
#include "input/symmetry.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Angles are in radians in the INTNAL tables and in P, and in degrees on cards and in print; kDeg
// equals 360 / kTwoPi, so the two conversions undo each other.
constexpr double kTwoPi = 6.28318530717958;
constexpr double kDeg = 57.29577951308239;
// INFOA.c is in bohr while the points handed to hint_position are in angstroms, so truato converts
// both ways; the two constants are reciprocals.
constexpr double kAngToBohr = 1.8897259877218677;
constexpr double kBohrToAng = 0.52917724924;

bool master() { return PAR.maswrk != 0; }

// Counts completed energies. It outlives a call of trudge, so a second search goes on counting
// unless trudge_reset runs first.
int32_t NSTEP = 0;

// An energy that the time limit cut short: the search ends as at its own time checks.
struct OutOfTime {};

bool geometry() { return TRUOPT.optmiz == "GEOMETRY"; }

// The table entry a parameter code names.
double& table_value(int32_t code) {
    if (!geometry()) return NSHEL.ex[code];
    // The last digit picks the column and the rest the row: code 32 is alpha of row 3, code 11 the
    // bond of row 1. Digits other than 1 and 2 land on beta, so truinp must refuse bad codes
    // before they get here.
    const int a = code / 10;
    switch (code % 10) {
        case 1: return INTNAL.r[a];
        case 2: return INTNAL.alpha[a];
        default: return INTNAL.beta[a];
    }
}

[[noreturn]] void trudge_input_error(const std::string& why) {
    if (master()) {
        fwrite(6, "(/,1X,'ERRORS IN NAMELIST $TRUDGE FOUND.')");
        fwrite(6, "(1X,A)", why);
    }
    abrt();
}

double cpu_now() {
    double cpu = 0;
    tsecnd(cpu);
    return cpu;
}

// The master's clock decides, so that every process leaves the search at the same point.
bool out_of_time(bool energy_cut_short = false) {
    int32_t over = energy_cut_short || cpu_now() >= RESTAR.timlim ? 1 : 0;
    // A collective call: every process has to reach it equally often and in the same order.
    // Process 0's answer replaces the local one.
    if (PAR.nproc > 1) pxj_bcast(2917, 'I', &over, 1, 0);
    return over != 0;
}

// "F10.6 five a line" lists of the $TRURST print.
void print_list(const std::string& head, const double* v, int n) {
    for (int i = 0; i < n; i += 5) {
        std::string line = i == 0 ? std::string(9, ' ') + head : std::string(17, ' ');
        for (int k = i; k < std::min(n, i + 5); ++k) line += fformat("(F10.6)", {v[k]});
        fwrite(6, "(A)", line);
    }
}

void print_trurst(int32_t kstart) {
    fwrite(6, "(' $TRURST KSTART=',I2,'  JSTART=',I2,'  TOLF=',F10.6,' TOLR=',F10.6)", kstart, TRUDIR.jstart,
           TRUOPT.tolf, TRUOPT.tolr);
    fwrite(6, "(9X,'FNOISE=',F10.6,'  FNOT=',F14.9)", TRUPAR.fnoise, TRUOPT.fnot);
    // RNOT is all zero until a base point exists, and then only the scalar values are printed.
    int l = 0;
    for (int k = 1; k <= kTruMax; ++k) l += std::abs(TRUOPT.rnot[k]) > 1.0e-12;
    if (l > 0) {
        print_list("RNOT(1)=", &TRUOPT.rnot[1], l);
        print_list("CURV(1)=", &TRUPAR.curv[1], l);
        print_list("ALPH(1)=", &TRUPAR.alph[1], l);
        for (int c = 1; c <= l; ++c) {
            const double* col = &TRUPAR.v[c][1];
            for (int i = 0; i < l; i += 5) {
                std::string line = (c == 1 && i == 0) ? std::string(9, ' ') + "   V(1)=" : std::string(17, ' ');
                for (int k = i; k < std::min(l, i + 5); ++k) line += fformat("(F10.6)", {col[k]});
                fwrite(6, "(A)", line);
            }
        }
    }
    fwrite(6, "(' $END')");
}

// Reads $TRURST into the records; V is given either as printed (L columns of L values, L the
// count of RNOT values given) or in storage order of 20 rows a column.
void read_trurst(int32_t& kstart) {
    // Marks the places that nameio left untouched, so the values given can be counted. Zero would
    // not do, because it is a legal coordinate.
    constexpr double kUnset = 1.0e300;
    std::array<double, 400> vflat;
    vflat.fill(kUnset);
    std::array<double, kTruMax> rnot{}, curv{}, alph{};
    rnot.fill(kUnset);
    static const Word8 names[10] = {"KSTART", "JSTART", "TOLF", "TOLR", "FNOISE", "FNOT", "RNOT", "CURV", "ALPH", "V"};
    // Each code is ten times the array length plus the type: 203 is 20 doubles and 4003 is 400
    // doubles, while a bare 1 or 3 is a single integer or double.
    const int32_t types[10] = {1, 1, 3, 3, 3, 3, 203, 203, 203, 4003};
    void* const vars[10] = {&kstart,       &TRUDIR.jstart, &TRUOPT.tolf, &TRUOPT.tolr, &TRUPAR.fnoise,
                            &TRUOPT.fnot,  rnot.data(),    curv.data(),  alph.data(),  vflat.data()};
    const int status = nameio(IOFILE.ir, Word8("TRURST"), 10, names, types, vars);
    // Only a faulty group stops the run. With no $TRURST the defaults set by trudgx stand, and
    // KSTART = -1 asks for a fresh search.
    if (status == 2) {
        if (master()) fwrite(6, "(' ERROR IN NAMELIST -TRURST- FOUND. STOP ')");
        abrt();
    }
    int nr = 0;
    while (nr < kTruMax && rnot[nr] != kUnset) ++nr;
    int nv = 0;
    while (nv < 400 && vflat[nv] != kUnset) ++nv;
    for (int k = 0; k < kTruMax; ++k) {
        TRUOPT.rnot[k + 1] = rnot[k] == kUnset ? 0.0 : rnot[k];
        // CURV and ALPH begin at zero instead of the marker, so values not given come out as 0; on
        // a restart, search turns an ALPH of 0 into 0.1.
        TRUPAR.curv[k + 1] = curv[k];
        TRUPAR.alph[k + 1] = alph[k];
    }
    for (auto& col : TRUPAR.v) col.fill(0.0);
    // With 3 RNOT values and 9 of V, value k = 5 goes to column 2, row 3. With 20 rows a column, k
    // = 25 goes to column 2, row 6. For 20 variables both layouts are the same, so NR = 20 needs
    // no case of its own.
    const bool printed = nr > 0 && nr < kTruMax && nv == nr * nr;
    for (int k = 0; k < nv; ++k) {
        const int rows = printed ? nr : kTruMax;
        TRUPAR.v[k / rows + 1][k % rows + 1] = vflat[k];
    }
}

void print_restart_data() {
    const Truopt& t = TRUOPT;
    fwrite(6, "(/,1X,'----- TRUDGE RESTART DATA AT NSTEP',I4,' --------')", NSTEP);
    fwrite(6, "(1X,'$TRUDGE OPTMIZ=',A8,'  NPAR=',I2)", t.optmiz.str(), t.npar);
    for (int i = 1; i <= t.npar; i += 10) {
        std::string line = i == 1 ? "        IEX(1)=" : std::string(15, ' ');
        for (int k = i; k <= std::min(t.npar, i + 9); ++k) line += fformat("(I5,',')", {t.iex[k]});
        fwrite(6, "(1X,A)", line);
    }
    int lines = 0;
    for (int i = 1; i <= t.npar; i += 4) {
        if (++lines == 5) fwrite(6, "()");
        std::string line = i == 1 ? "        P(1)=" : std::string(13, ' ');
        for (int k = i; k <= std::min(t.npar, i + 3); ++k) {
            double v = t.p[k];
            // Angles go out in degrees because truinp converts them back on reading. The test for
            // code 0 is needed since 0 % 10 also differs from 1.
            if (geometry() && t.iex[k] != 0 && t.iex[k] % 10 != 1) v *= kDeg;
            line += fformat("(F14.6,',')", {v});
        }
        fwrite(6, "(1X,A)", line);
    }
    fwrite(6, "(1X,'$END')");
}

// A new exponent for primitive p: its coefficients take the primitive normalisation of the new
// exponent and the shell is normalised again, as the input phase would have made it.
void set_exponent(int p, double a) {
    Nshel& sh = NSHEL;
    const double old = sh.ex[p];
    // An unchanged exponent returns at once, so repeated calls add no rounding to the
    // coefficients.
    if (old == a) return;
    int shell = 0;
    for (int s = 1; s <= sh.nshell && !shell; ++s)
        if (p >= sh.kstart[s] && p < sh.kstart[s] + sh.kng[s]) shell = s;
    // The new exponent must be stored before contraction_norm reads the shell, while old is kept
    // for the ratio below.
    sh.ex[p] = a;
    double* const tabs[7] = {sh.cs.data(), sh.cp.data(), sh.cd.data(), sh.cf.data(),
                             sh.cg.data(), sh.ch.data(), sh.ci.data()};
    const int k1 = sh.kstart[shell], n = sh.kng[shell];
    for (int l = 0; l < 7; ++l) {
        double* c = tabs[l];
        // A zero coefficient means the primitive has no part in this angular kind, as with the d
        // table of an L shell.
        if (c[p] == 0.0) continue;
        // The ratio takes out the old primitive norm and puts in the new one. For an s primitive
        // going from 1.0 to 2.5 the coefficient grows by 2.5^0.75, about 1.99.
        if (OUTPUT.normp != 1) c[p] *= std::sqrt(primitive_norm_factor(l, old) / primitive_norm_factor(l, a));
        if (OUTPUT.normf == 1) continue;
        const double f = contraction_norm(l, n, &sh.ex[k1], &c[k1]);
        // A factor of zero is skipped, since multiplying by it would wipe out the whole
        // contraction.
        if (f != 0.0)
            for (int q = k1; q < k1 + n; ++q) c[q] *= f;
    }
}

}  // namespace

void trudge_reset() { NSTEP = 0; }

void truato() {
    // The valence-bond input may tie HINT coordinates together.
    if (!(WFNOPT.vbtyp == "NONE")) DRIVER_STEPS.trucon();
    // Row 2001 stays at the origin and rows 2002 to 2004 are unit points on x, y and z. Being
    // static, the table keeps the last call's atoms, hence the clearing loop.
    static double pts[2005][3];
    for (int i = 1; i <= 2004; ++i) pts[i][0] = pts[i][1] = pts[i][2] = 0;
    pts[2002][0] = 1;
    pts[2003][1] = 1;
    pts[2004][2] = 1;
    int nat = 0;
    for (int a = 1; a <= INTNAL.count; ++a) {
        if (INTNAL.type[a] > 6) abrt();
        // All atoms are copied again for each HINT atom, because the images added for the previous
        // one have changed both the count and the places.
        for (int i = 1; i <= nat; ++i)
            for (int k = 0; k < 3; ++k) pts[i][k] = INFOA.c[i][k] * kBohrToAng;
        double out[3];
        hint_position(a, pts, out);
        const int at = ++nat;
        for (int k = 0; k < 3; ++k) INFOA.c[at][k] = out[k] * kAngToBohr;
        // A copy is needed because the first image inserted overwrites place at; every image has
        // to come from the HINT atom's own position.
        const double c0[3] = {INFOA.c[at][0], INFOA.c[at][1], INFOA.c[at][2]};
        // Operation 1 is the identity and is skipped. The matrices lie nine numbers apart, so
        // operation 2 starts at offset 9.
        for (int op = 2; op <= SYMTRY.nt; ++op) {
            local(c0[0], c0[1], c0[2], TRANSF.xsmal, TRANSF.ysmal, TRANSF.zsmal);
            trans(9 * (op - 1));
            rot();
            const double img[3] = {TRANSF.xp, TRANSF.yp, TRANSF.zp};
            bool seen = false;
            for (int i = 1; i <= nat && !seen; ++i) {
                double d2 = 0;
                for (int k = 0; k < 3; ++k) d2 += (INFOA.c[i][k] - img[k]) * (INFOA.c[i][k] - img[k]);
                // Images within 1e-5 bohr of a known atom are the same atom. In C2v water an
                // oxygen on the axis gets no image, and a hydrogen gets one, however many
                // operations produce it.
                seen = d2 <= 1.0e-10;
            }
            if (seen) continue;
            // The image goes just before the HINT atom, which moves one place down.
            const int last = ++nat;
            INFOA.c[last] = INFOA.c[last - 1];
            for (int k = 0; k < 3; ++k) INFOA.c[last - 1][k] = img[k];
        }
    }
    INFOA.nat = nat;
    for (int i = 1; i <= nat; ++i)
        for (int k = 0; k < 3; ++k)
            if (std::abs(INFOA.c[i][k]) < 1.0e-10) INFOA.c[i][k] = 0.0;
}

void truhat() {
    if (!master()) return;
    const std::string rule(62, '-');
    fwrite(6, "(1X,A)", rule);
    fwrite(6, "(' INTERNAL COORDINATES (ANGSTROMS/DEGREE)')");
    fwrite(6, "('  I   BOND     ALPHA      BETA    SIGN ICONX   IATCON    INATOM')");
    for (int a = 1; a <= INTNAL.count; ++a)
        fwrite(6, "(I3,F10.7,2F10.5,F5.1,I6,3I4,I7)", a, INTNAL.r[a], INTNAL.alpha[a] * 360 / kTwoPi,
               INTNAL.beta[a] * 360 / kTwoPi, INTNAL.sign[a], INTNAL.type[a], INTNAL.point[a][0],
               INTNAL.point[a][1], INTNAL.point[a][2], INTNAL.map[a]);
    fwrite(6, "(1X,A)", rule);
}

void truinp() {
    Truopt& t = TRUOPT;
    // Without NPAR on the card all 20 places are scanned; unused ones hold code 0 and are passed
    // over.
    t.npar = kTruMax;
    t.optmiz = Word8("GEOMETRY");
    t.iex.fill(0);
    t.p.fill(0.0);
    // One slot more than the record holds, so that a longer list is seen and refused.
    std::array<int32_t, kTruMax + 1> iex{};
    std::array<double, kTruMax + 1> p{};
    static const Word8 names[4] = {"OPTMIZ", "NPAR", "IEX", "P"};
    // Type 5 is the eight-character word; the arrays are declared with 21 places, which gives 211
    // and 213.
    const int32_t types[4] = {5, 1, 10 * (kTruMax + 1) + 1, 10 * (kTruMax + 1) + 3};
    void* const vars[4] = {&t.optmiz, &t.npar, iex.data(), p.data()};
    // Status 1 means that the group is absent. Unlike $TRURST, this group is required.
    const int status = nameio(IOFILE.ir, Word8("TRUDGE"), 4, names, types, vars);
    if (status == 1) {
        if (master()) fwrite(6, "(/,1X,'NO NAMELIST $TRUDGE FOUND.')");
        abrt();
    }
    if (status != 0) {
        if (master()) fwrite(6, "(/,1X,'ERRORS IN NAMELIST $TRUDGE FOUND.')");
        abrt();
    }
    // Codes that name nothing, or more parameters than the record holds, are refused.
    if (!(t.optmiz == "GEOMETRY") && !(t.optmiz == "BASIS")) trudge_input_error("OPTMIZ MUST BE GEOMETRY OR BASIS");
    if (t.npar < 1 || t.npar > kTruMax || iex[kTruMax] != 0 || p[kTruMax] != 0.0)
        trudge_input_error("AT MOST 20 PARAMETERS (NPAR 1 TO 20) CAN BE SEARCHED");
    if (geometry() && CTLOPT.coordcod != 0) trudge_input_error("OPTMIZ=GEOMETRY NEEDS COORD=HINT IN $CONTRL");
    int nprim = 0;
    // The highest primitive in use: a shell starting at 4 with 3 primitives reaches 6.
    for (int s = 1; s <= NSHEL.nshell; ++s) nprim = std::max(nprim, NSHEL.kstart[s] + NSHEL.kng[s] - 1);
    for (int i = 1; i <= t.npar; ++i) {
        t.iex[i] = iex[i - 1];
        t.p[i] = p[i - 1];
        const int32_t code = t.iex[i];
        if (code == 0) continue;
        // The smallest geometry code is 11. Code 14 is refused for its digit 4, which table_value
        // would otherwise read as beta.
        const bool ok = geometry() ? (code > 0 && code % 10 >= 1 && code % 10 <= 3 && code / 10 >= 1 &&
                                      code / 10 <= INTNAL.count)
                                   : (code >= 1 && code <= nprim);
        if (!ok) trudge_input_error(fformat("(A,I6,A)", {"PARAMETER CODE", code, " NAMES NO TABLE ENTRY"}));
    }
    // The tables hold radians, so this must come before P is compared with them. A P of 0 stays 0
    // and keeps its meaning of "not given".
    if (geometry())
        for (int i = 1; i <= t.npar; ++i)
            if (t.iex[i] != 0 && t.iex[i] % 10 != 1) t.p[i] = t.p[i] * kTwoPi / 360;
    TRUPAR.ndir = 0;
    for (int i = 1; i <= t.npar; ++i) {
        if (t.iex[i] == 0) continue;
        const double tv = table_value(t.iex[i]);
        // P = 0 starts from the table value, which makes X = ln 1 = 0.
        if (t.p[i] == 0.0) t.p[i] = tv;
        t.p0[i] = tv;
        // The logarithm needs a positive ratio. Since P is later P0 times an exponential, a
        // parameter keeps its sign through the whole search.
        if (t.p[i] / t.p0[i] <= 0) trudge_input_error("A PARAMETER AND ITS TABLE VALUE MUST HAVE ONE SIGN");
        // X is packed without gaps while IEX and P keep their card places: codes 11, 0, 21 give
        // X(1) for place 1 and X(2) for place 3. trunrg unpacks in the same order.
        const int n = ++TRUPAR.ndir;
        t.x[n] = std::log(t.p[i] / t.p0[i]);
    }
}

// The function being minimised: it carries X through P into the tables, rebuilds what depends on
// them and leaves the energy in TRUOPT.f. It also changes the tables, so they hold the last point
// tried and not necessarily the best.
void trunrg() {
    Truopt& t = TRUOPT;
    int k = 0;
    for (int i = 1; i <= t.npar; ++i) {
        if (t.iex[i] == 0) continue;
        t.p[i] = t.p0[i] * std::exp(t.x[++k]);
        if (geometry())
            table_value(t.iex[i]) = t.p[i];
        else
            set_exponent(t.iex[i], t.p[i]);
    }
    // The uncontracted copy of the basis that the relativistic integrals use is rebuilt from the
    // exponents just written.
    if (!(RELWFN.method == "NONE") && RELWFN.modeqr % 2 != 0) buncon();
    if (geometry()) {
        truato();
        truhat();
    }
    if (master()) print_restart_data();
    // Cleared first so that an energy step which sets nothing shows up as a failure: zero or above
    // counts as not converged, except in a check run.
    FUNCT.e = 0;
    DRIVER_STEPS.energx();
    // out_of_time broadcasts, so the tests before it must come out alike on every process.
    if (FUNCT.e >= 0.0 && !(RUNOPT.exetyp == "CHECK") && out_of_time(SCFSTATE.timed_out)) {
        // The SCF stopped for the time limit, not for want of convergence: the restart data just
        // printed hold this point, F keeps the last energy computed.
        throw OutOfTime{};
    }
    t.f = FUNCT.e;
    if (t.f >= 0.0 && !(RUNOPT.exetyp == "CHECK")) {
        if (master()) lwrite(6, "SCF DID NOT CONVERGE, TRUDGE ABORTED");
        abrt();
    }
    if (master()) fwrite(6, "(/,1X,'TRUDGE ENERGY VALUE AT NSTEP=',I4,' IS',F20.10)", NSTEP, t.f);
    OUTPUT.nprint = -5;
    ++NSTEP;
}

void trudia(int32_t n, std::vector<double>& w, std::vector<double>& eig, std::vector<double>& e) {
    eig.assign(std::max(n, 1), 0.0);
    // dsyev overwrites its matrix with the eigenvectors, one per column, so it works on a copy.
    // Eigenvalues come in ascending order, and update_directions relies on that when it picks
    // columns.
    e = w;
    if (n == 0) return;
    int lwork = -1, info = 0;
    double q = 0;
    // With lwork = -1 this call only returns the best workspace size in q.
    dsyev_("V", "U", &n, e.data(), &n, eig.data(), &q, &lwork, &info);
    lwork = int(q);
    std::vector<double> work(std::max(lwork, 1));
    dsyev_("V", "U", &n, e.data(), &n, eig.data(), work.data(), &lwork, &info);
    if (info != 0) abrt();
}

namespace {

// Line search along TRUPAR.dir from TRUOPT.x, n variables.
int32_t line_search(int n) {
    std::vector<double> x(n), dir(n);
    for (int k = 0; k < n; ++k) x[k] = TRUOPT.x[k + 1], dir[k] = TRUPAR.dir[k + 1];
    // TRUOPT.f is the entry energy and also the result, and trunrg writes it at every trial in
    // between. STEP likewise goes in as the first trial step and comes back as the step to the
    // best point.
    const int32_t err = trusrc(x, TRUOPT.f, dir, TRUPAR.step, TRUPAR.curvnew, TRUPAR.fnoise, TRUDIR.conj != 0,
                               [n](const std::vector<double>& p) {
                                   for (int k = 0; k < n; ++k) TRUOPT.x[k + 1] = p[k];
                                   trunrg();
                                   return TRUOPT.f;
                               });
    // X goes back to the best point, but the tables still hold the last trial until trunrg runs
    // again.
    for (int k = 0; k < n; ++k) TRUOPT.x[k + 1] = x[k];
    return err;
}

void abnormal() {
    if (master()) fwrite(6, "(20X,' ABNORMAL RETURN FROM SEARCH  ')");
}

// Vectors here count from 1; element 0 is not used.
double dot(const double* a, const double* b, int n) {
    double s = 0;
    for (int k = 1; k <= n; ++k) s += a[k] * b[k];
    return s;
}

// Adds the sweep's displacement direction u (TRUPAR.dir, curvature CURVNEW, step STEP) to the
// conjugate set and rebuilds the directions outside it.
void update_directions(int32_t& kstart, int n) {
    // Columns 1 to KSTART of V are the conjugate set and the rest only complete the space. The set
    // is kept both orthonormal and conjugate by taking eigenvectors of a curvature matrix built
    // from the measured curvatures.
    Trupar& tp = TRUPAR;
    const int k = kstart;
    std::array<double, kTruMax + 1> u = tp.dir;
    const double cu = tp.curvnew, su = tp.step;
    std::vector<std::array<double, kTruMax + 1>> newv(k + 2);
    std::vector<double> newc(k + 2), newa(k + 2);
    if (k == 0) {
        kstart = 1;
        newv[1] = u, newc[1] = cu, newa[1] = su;
        // A full set clears the base flag, so the next sweep takes a new base point and collects
        // directions anew. With one variable the set is full at once.
        TRURUN.base = n != 1;
    } else {
        std::array<double, kTruMax + 1> r = u, g{};
        for (int j = 1; j <= k; ++j) {
            // Taking g from the running remainder leaves r as the part of u outside the set; this
            // relies on the set being orthonormal.
            g[j] = dot(tp.v[j].data(), r.data(), n);
            for (int i = 1; i <= n; ++i) r[i] -= g[j] * tp.v[j][i];
        }
        const double sigma = dot(u.data(), r.data(), n);
        // A displacement inside the span of the conjugate set adds no direction: keep the set.
        if (std::abs(sigma) < 1.0e-12) return;
        std::vector<std::array<double, kTruMax + 1>> e(k + 2);
        // The e vectors are dual to the old set plus u: each has product 1 with its own direction
        // and 0 with the others. For v1 = (1, 0) and u = (0.6, 0.8), g = 0.6, r = (0, 0.8) and
        // sigma = 0.64, so e2 = (0, 1.25) and e1 = (1, -0.75); u.e2 = 1 and u.e1 = 0.
        for (int i = 1; i <= n; ++i) e[k + 1][i] = r[i] / sigma;
        for (int j = 1; j <= k; ++j)
            for (int i = 1; i <= n; ++i) e[j][i] = tp.v[j][i] - g[j] * e[k + 1][i];
        std::vector<double> w(size_t(n) * n, 0.0);
        auto add = [&](const std::array<double, kTruMax + 1>& a, double c) {
            for (int col = 1; col <= n; ++col)
                for (int row = 1; row <= n; ++row) w[size_t(col - 1) * n + row - 1] += c * a[row] * a[col];
        };
        // Summing curvature times e e^T gives a matrix with the measured curvature along each
        // direction and no coupling between them, so its eigenvectors replace the oblique set by
        // an orthonormal one that is still conjugate.
        add(e[k + 1], cu);
        for (int j = 1; j <= k; ++j) add(e[j], tp.curv[j]);
        kstart = k + 1;
        TRURUN.base = kstart != n;
        std::vector<double> lam, vec;
        trudia(n, w, lam, vec);
        for (int m = 1; m <= k + 1; ++m) {
            std::array<double, kTruMax + 1> wv{};
            // Columns are read from the top because the matrix has rank k + 1 at most: with
            // positive curvatures the other eigenvalues are zero and come first. For n = 3 and k =
            // 1, m = 1 and 2 take the third and second columns.
            for (int i = 1; i <= n; ++i) wv[i] = vec[size_t(n - m) * n + i - 1];
            newv[m] = wv;
            newc[m] = lam[n - m];
            // Trial step: from the old direction it overlaps most.
            const double om = m <= n ? std::abs(dot(wv.data(), tp.v[m].data(), n)) : 0.0;
            if (om > 0.7) {
                newa[m] = tp.alph[m];
                continue;
            }
            int found = 0;
            for (int j = 1; j <= k && !found; ++j)
                if (j != m && std::abs(dot(wv.data(), tp.v[j].data(), n)) >= 0.7) found = j;
            if (found) {
                newa[m] = tp.alph[found];
                continue;
            }
            int best = m;
            double bo = om;
            for (int j = 1; j <= k; ++j) {
                const double o = std::abs(dot(wv.data(), tp.v[j].data(), n));
                if (o > bo) best = j, bo = o;
            }
            // If the new direction lies closest to the displacement itself, it takes the
            // displacement's step.
            newa[m] = std::abs(dot(wv.data(), u.data(), n)) > bo ? su : tp.alph[best];
        }
        // Stored only now, since the loop above compares with the old directions and steps. Slot k
        // + 1 waits longer: its old column is still needed below.
        for (int j = 1; j <= k; ++j) tp.v[j] = newv[j], tp.curv[j] = newc[j], tp.alph[j] = newa[j];
    }
    const int ks = kstart;
    std::vector<double> w;
    if (ks < n) {
        double mshift = 0;
        for (int c = ks; c <= n; ++c) mshift = std::max(mshift, tp.curv[c]);
        // The set is entered with curvature -mshift to push it to the bottom of the spectrum. If
        // the largest outside curvature is 2, the set sits at -16, and ascending order leaves
        // columns ks + 1 to n for the rest.
        mshift *= 8;
        for (int c = ks; c <= n; ++c) {
            auto& col = tp.v[c];
            // Removes from an outside direction its part along q. Dividing by q.q means q need not
            // have unit length.
            auto project = [&](const std::array<double, kTruMax + 1>& q) {
                const double qq = dot(q.data(), q.data(), n), qc = dot(q.data(), col.data(), n);
                if (qq > 0)
                    for (int i = 1; i <= n; ++i) col[i] -= qc / qq * q[i];
            };
            project(newv[ks]);
            for (int j = 1; j < ks; ++j) project(newv[j]);
        }
        w.assign(size_t(n) * n, 0.0);
        auto add = [&](const std::array<double, kTruMax + 1>& a, double c) {
            for (int col = 1; col <= n; ++col)
                for (int row = 1; row <= n; ++row) w[size_t(col - 1) * n + row - 1] += c * a[row] * a[col];
        };
        for (int c = ks; c <= n; ++c) add(tp.v[c], tp.curv[c]);
        // tp.v[ks] still holds the old outside direction here, so the new member is taken from
        // newv.
        for (int j = 1; j <= ks; ++j) add(j == ks ? newv[ks] : tp.v[j], -mshift);
    }
    tp.v[ks] = newv[ks], tp.curv[ks] = newc[ks], tp.alph[ks] = newa[ks];
    if (ks < n) {
        std::vector<double> lam, vec;
        trudia(n, w, lam, vec);
        for (int c = ks + 1; c <= n; ++c) {
            // The old outside directions were one too many after the set grew; the eigenvectors
            // give exactly n - ks orthonormal ones. Their steps in ALPH stay with the column
            // number.
            for (int i = 1; i <= n; ++i) tp.v[c][i] = vec[size_t(c - 1) * n + i - 1];
            tp.curv[c] = lam[c - 1];
        }
    }
}

void final_report(int32_t kstart) {
    if (!master()) return;
    fwrite(6, "(/,' CONJUGATE DIRECTION = ',I5,' PARAMETER = ',I5,' VALUE OF THE FUNCTION = ',F20.10)", kstart,
           TRUDIR.jstart, TRUOPT.f);
    fwrite(6, "(17X,' FNOT = ',F20.10)", TRUOPT.fnot);
    print_trurst(kstart);
}

}  // namespace

namespace {

// The search proper; false when a check run returns after its first energy.
bool search(int32_t& kstart) {
    Trupar& tp = TRUPAR;
    Truopt& t = TRUOPT;
    const int n = tp.ndir;
    if (n > tp.ndirmx) {
        if (master()) lwrite(6, "TRUDGE: NDIR,NDIRMX=", n, tp.ndirmx);
        abrt();
    }
    if (kstart < 0) {
        kstart = 0;
        TRURUN.base = 0;
        trunrg();
        if (RUNOPT.exetyp == "CHECK") return false;
        for (int j = 1; j <= n; ++j) {
            // Steps are in the logarithm of a parameter, so 0.1 changes it by a factor of about
            // 1.105.
            tp.alph[j] = 0.1;
            tp.curv[j] = 0.0;
            tp.v[j].fill(0.0);
            tp.v[j][j] = 1.0;
        }
        TRUDIR.jstart = n;
    } else {
        // A restart computes the energy at X first: the line search needs it as its entry.
        trunrg();
        for (int j = 1; j <= n; ++j)
            if (tp.alph[j] <= 0.0) tp.alph[j] = 0.1;
        if (TRUDIR.jstart < 1 || TRUDIR.jstart > n) TRUDIR.jstart = n;
        // A restart whose set is already full begins again from a new base point.
        TRURUN.base = (TRURUN.base && kstart != n) ? 1 : 0;
    }
    for (;;) {
        bool stop = false;
        for (int j = TRUDIR.jstart; j >= 1; --j) {
            for (int i = 1; i <= n; ++i) tp.dir[i] = tp.v[j][i];
            tp.step = tp.alph[j];
            // Directions in the conjugate set are refined until the parabola's prediction holds;
            // the others end after one parabola.
            TRUDIR.conj = j <= kstart ? 1 : 0;
            double a = tp.alph[j];
            const int32_t err = line_search(n);
            if (master()) {
                fwrite(6, "('  NEW CURVATURE =',E13.5,'   ALPHA =',F12.7)", tp.curvnew, tp.step);
                if (err != 0) abnormal();
            }
            const double s = std::abs(tp.step);
            // The next first step follows the step found, by a factor of 4 at most. Each second
            // test uses the a just changed: from a = 0.1, s = 0.01 gives 0.05 and then 0.025,
            // while s = 0.5 gives 0.2 and stops there, as 0.5 is below 0.8.
            if (s < 0.5 * a) a *= 0.5;
            if (s < 0.25 * a) a *= 0.5;
            if (s > 2 * a) a *= 2;
            if (s > 4 * a) a *= 2;
            if (master()) fwrite(6, "('  OLD CURVATURE =',E13.5,'   ALFSET=',F12.7)", tp.curv[j], a);
            tp.curv[j] = tp.curvnew;
            tp.alph[j] = a;
            if (j > 1) {
                // Set before the time check, so that a restart goes on with the next direction.
                // After the last direction there is no check: the cycle is finished first.
                TRUDIR.jstart = j - 1;
                if (out_of_time()) {
                    stop = true;
                    break;
                }
            }
        }
        if (stop) break;
        // A sweep without a base point only supplies one. The directions it used are kept, but
        // none counts as conjugate any more.
        if (!TRURUN.base) {
            for (int k = 1; k <= n; ++k) t.rnot[k] = t.x[k];
            t.fnot = t.f;
            TRURUN.base = 1;
            kstart = 0;
            TRUDIR.jstart = n;
            continue;
        }
        double d = 0;
        for (int k = 1; k <= n; ++k) d += (t.x[k] - t.rnot[k]) * (t.x[k] - t.rnot[k]);
        d = std::sqrt(d);
        if (d != 0) {
            // The whole sweep's displacement, scaled to unit length, is searched as one direction.
            // This search gives the curvature that update_directions needs for it, and so runs in
            // the conjugate mode.
            for (int k = 1; k <= n; ++k) tp.dir[k] = (t.x[k] - t.rnot[k]) / d;
            tp.step = d;
            TRUDIR.conj = 1;
            const int32_t err = line_search(n);
            if (master()) {
                if (err != 0) abnormal();
                fwrite(6, "('  NEW CURVATURE =',E13.5,'   ALPHA =',F12.7)", tp.curvnew, tp.step);
            }
            // The minimum may lie behind the entry point, giving a negative step; only its size
            // serves as a later trial step.
            tp.step = std::abs(tp.step);
        }
        const double df = t.fnot - t.f;
        t.fnot = t.f;
        double dr = 0;
        for (int k = 1; k <= n; ++k) dr += (t.x[k] - t.rnot[k]) * (t.x[k] - t.rnot[k]);
        // Root mean square change per variable since the last base point, in logarithms, including
        // the extra search along the displacement.
        dr = std::sqrt(dr / n);
        for (int k = 1; k <= n; ++k) t.rnot[k] = t.x[k];
        if (master()) fwrite(6, "(' F=',F20.10,' DELTA F=',E11.5,' DELTA R=',E11.5)", t.f, df, dr);
        // Brings the tables, the printed restart data and F back to the best point, since the line
        // search may have ended on another trial.
        trunrg();
        if (df <= t.tolf && dr <= t.tolr) {
            if (master()) fwrite(6, "(/,' NON-GRADIENT ENERGY MINIMIZATION  ...  CONVERGED')");
            break;
        }
        // Without a displacement there is no new direction to add.
        if (d != 0) update_directions(kstart, n);
        TRUDIR.jstart = n;
        // Checked after the update, so the $TRURST printed at the end already holds the new
        // directions.
        if (out_of_time()) {
            if (master()) lwrite(6, "THIS RUN HAS EXPIRED ITS TIME LIMIT");
            break;
        }
    }
    return true;
}

}  // namespace

void trudge(int32_t& kstart) {
    bool cut = false;
    try {
        // A check run returns here without the final report.
        if (!search(kstart)) return;
    } catch (const OutOfTime&) {
        cut = true;
        // Cut short in the first sweep of a fresh search: no base point and no directions exist
        // yet, so the restart must be a fresh search from the last printed $TRUDGE.
        if (kstart == 0 && !TRURUN.base) kstart = -1;
    }
    final_report(kstart);
    // out_of_time stands first so that every process takes part in its broadcast; master() only
    // limits the printing.
    if (out_of_time(cut) && master()) {
        lwrite(6, "*** THIS TRUDGE DID NOT CONVERGE ***");
        lwrite(6, "RESTART WITH $TRUDGE + $TRURST ABOVE.");
    }
}

void trudgx() {
    int32_t kstart = -1;
    // The defaults have to be in place before read_trurst, because names missing from the card
    // keep them.
    TRUDIR = Trudir{};
    TRUPAR.ndirmx = kTruMax;
    TRUOPT.tolf = 0.001;
    TRUOPT.tolr = 0.05;
    TRUPAR.fnoise = 0.0005;
    TRUOPT.fnot = 0.0;
    if (master()) {
        fwrite(6, "(/,5X,A)", std::string(32, '-'));
        fwrite(6, "(5X,'NON-GRADIENT ENERGY MINIMIZATION')");
        fwrite(6, "(5X,A)", std::string(32, '-'));
    }
    read_trurst(kstart);
    if (master()) print_trurst(kstart);
    TRURUN.cpu = cpu_now();
    int32_t over = TRURUN.cpu > RESTAR.timlim ? 1 : 0;
    if (PAR.nproc > 1) pxj_bcast(2918, 'I', &over, 1, 0);
    if (over) abrt();
    truinp();
    // KSTART of 0 or more says that RNOT and FNOT from the card are a valid base point. RNOT holds
    // logarithms relative to the table values, while X is rebuilt from P in $TRUDGE, so a restart
    // needs the same starting tables as the run that printed it.
    TRURUN.base = kstart >= 0 ? 1 : 0;
    if (TRUPAR.ndir == 0) abrt();
    trudge(kstart);
    if (geometry()) {
        truhat();
        pratm(6, 1);
        intr();
    }
    if (master()) fwrite(6, "(' ...... END OF NON-GRADIENT ENERGY MINIMIZATION ......')");
    timit(1);
}

}  // namespace korvid
