// RUNTYP=IRC: the $IRC input, the jump-off from the saddle point, the point loop with the paces
// LINEAR, QUAD, AMPC4 and RK4 (GS2 lives beside it), the stabilisation of LINEAR paths, the
// restart deck after every point, the IRCDATA packets and the orbitals at path points.
#include "geometry/irc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/ecp.h"
#include "core/eigen.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/linalg.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/records/qmmm.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "derivatives/efp_hook.h"
#include "derivatives/vibrations.h"
#include "geometry/geometry.h"
#include "geometry/intcoord.h"
#include "geometry/irc_internal.h"
#include "input/contrl.h"
#include "input/masses.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "input/off_forms.h"
#include "scf/scf.h"

namespace korvid {

namespace irc {

// Walks a reaction path from a saddle point or a restart point, with ircx as the driver and IRCDAT
// as the state shared by the functions here. ircx resets that state, reads the input, builds the
// mass factors sqm (one over root mass for atoms), lets iniirc make the jump-off when asked, then
// loops over ircgs2 or ircstp and writes a restart deck after each pass. Order matters: the moving
// fragment count must be set before nvar is used, and the atoms' part of sqm must exist before
// efrmss, iniirc or a mass-weighting helper runs. The remaining functions serve a point: energy,
// gradient, rigid fragment moves, packets and orbitals. Printing is limited to the master process,
// while record reads and computations run on all processes.
bool master() { return PAR.maswrk != 0; }
bool check_run() { return RUNOPT.exetyp == "CHECK"; }
int ncoord() { return 3 * INFOA.nat; }

// x is zero-based with three entries per atom, while INFOA.c counts atoms from 1. Memory and
// record 1 of the direct-access file are updated together, so code that reads either one sees the
// same geometry.
void set_coordinates(const std::vector<double>& x) {
    const int nat = INFOA.nat;
    for (int i = 1; i <= nat; ++i)
        for (int k = 0; k < 3; ++k) INFOA.c[i][k] = x[3 * (i - 1) + k];
    dawrit(IOFILE.idaf, IOFILE.dir(), x.data(), 3 * nat, 1, 0);
}

std::vector<double> coordinates() {
    std::vector<double> x(ncoord());
    for (int i = 1; i <= INFOA.nat; ++i)
        for (int k = 0; k < 3; ++k) x[3 * (i - 1) + k] = INFOA.c[i][k];
    return x;
}

// The result tells whether e is usable; callers must check it before going on. Fragments alone
// report success without a convergence test.
bool energy(double& e) {
    if (pure_fragments()) {
        // Fragments alone: their own energy, with no wave function to fail.
        FUNCT.e = 0;
        DRIVER_STEPS.efsp();
        e = FUNCT.e;
        return true;
    }
    // A check run returns success with whatever energy is there, possibly zero, so the test e != 0
    // below keeps the relaxation hook from running on an energy that was not computed.
    const bool ok = path_energy(e);
    // Every point of the path lies on the coupled surface, those whose gradient is not taken too.
    if (ok && e != 0 && FELOPT.qmmm != 0 && MM_HOOKS.relaxed_energy) MM_HOOKS.relaxed_energy(e);
    return ok;
}

// FUNCT.de is one-based and is cleared first, so nothing is left from the previous point. The
// result has nvar() rows: Cartesian atom rows, then six per fragment under GS2. With 3 atoms and 2
// moving fragments, force 1 starts at index 9, torque 1 at 12 and force 2 at 15.
void gradient(std::vector<double>& g) {
    const int n = ncoord();
    for (int k = 1; k <= n; ++k) FUNCT.de[k] = 0;
    if (pure_fragments())
        DRIVER_STEPS.efgrad();
    else if (WFNOPT.cityp == "GUGA")
        DRIVER_STEPS.cigrad();
    else
        DRIVER_STEPS.hfgrad();
    if (FELOPT.qmmm != 0 && MM_HOOKS.toys) MM_HOOKS.toys();
    g.assign(&FUNCT.de[1], &FUNCT.de[1] + n);
    // The fragments that move with the path follow the atoms: force, then torque.
    g.resize(nvar(), 0.0);
    // Under paces other than GS2 nvar() equals n, so this loop has no passes and g keeps the atom
    // rows alone.
    for (int k = 1; k <= (nvar() - n) / 6; ++k)
        for (int a = 0; a < 3; ++a) {
            g[n + 6 * (k - 1) + a] = FGRAD.force[k][a];
            g[n + 6 * (k - 1) + 3 + a] = FGRAD.torq[k][a];
        }
}

// Does its reporting on the master but calls abrt on all processes, so the run stops together.
void scf_failed(const char* stars) {
    if (master()) fwrite(6, "(1X,A,' ERROR, SCF FAILED TO CONVERGE')", std::string(stars));
    abrt();
}

// Scales each row by its own factor, then normalises; the return value is the length before
// normalising. For mass 16 the factor is 0.25, so a derivative of 0.04 becomes 0.01. One factor
// per row suits atom rows; fragment rows need the blocks that mass_weigh passes to efgrdm.
double unit_mw_gradient(const std::vector<double>& g, std::vector<double>& gu) {
    const auto& sqm = IRCDAT.sqm;
    gu.resize(g.size());
    double s = 0;
    for (size_t i = 0; i < g.size(); ++i) {
        gu[i] = sqm[i] * g[i];
        // Tiny components are dropped before the sum, so rounding noise adds neither to the norm
        // nor to the direction.
        if (std::fabs(gu[i]) < 1.0e-8) gu[i] = 0;
        s += gu[i] * gu[i];
    }
    const double norm = std::sqrt(s);
    // A gradient with all components dropped gives norm 0 and a zero vector instead of a division
    // by zero, so a caller must be ready for a direction of no length.
    if (norm > 0)
        for (double& v : gu) v /= norm;
    return norm;
}

void print_unit_table(const std::vector<double>& gu) {
    if (!master()) return;
    fwrite(6, "(/,10X,'ATOM',12X,'DE/DX',7X,'DE/DY',7X,'DE/DZ',/,10X,46(1H-))");
    for (int i = 1; i <= INFOA.nat; ++i)
        fwrite(6, "(10X,A8,A2,3(2X,F10.6))", atom_name8(i), atom_name2(i), gu[3 * (i - 1)], gu[3 * (i - 1) + 1],
               gu[3 * (i - 1) + 2]);
}

void print_internal(const std::vector<double>& g) {
    if (ZMAT.nzmat <= 0) return;
    bandbi();
    // The transformation works on a scratch copy, so the caller's Cartesian gradient stays as it
    // was. The buffer is sized for the larger of the Cartesian and internal counts, since it holds
    // first one and then the other.
    std::vector<double> gi(std::max<size_t>(g.size(), size_t(std::max(ZMAT.nvar, ZMAT.nzvar))) + 1, 0.0);
    std::copy(g.begin(), g.end(), gi.begin());
    trang(gi.data(), ZMAT.nvar, ncoord());
    pzandg(gi.data(), 1);
}

// Unit 4 is opened on the master alone, hence the early return. gnorm is the norm before
// normalising and gu the unit vector, so a reader can rebuild the mass-weighted gradient as gnorm
// times gu. Both gu and x need at least three entries per atom.
void packet(int point, double e, double gnorm, const std::vector<double>& gu, const std::vector<double>& x) {
    if (!master()) return;
    fwrite(4, "('***** BEGIN IRC INFORMATION PACKET *****',/,'POINT=',I4,' STOTAL=',F10.5,'  E=',F20.10,/,"
              "'CARTESIAN COORDINATES (BOHR)')",
           point, IRCDAT.stotal, e);
    for (int i = 1; i <= INFOA.nat; ++i)
        fwrite(4, "(A8,A2,F5.1,3F20.10)", atom_name8(i), atom_name2(i), atom_charge(i), x[3 * (i - 1)],
               x[3 * (i - 1) + 1], x[3 * (i - 1) + 2]);
    // The fragments' atoms (their points with a mass) where GS2 has put them; the other paces
    // leave them in place.
    for (int g = 1; g <= FRGINF.total_mult_pts && IRCDAT.nfrg > 0 && IRCDAT.gs2; ++g)
        if (FRGMSS.mult_mass[g] != 0)
            fwrite(4, "(A8,2X,F5.1,3F20.10)", EFMULT.mult_name[g].str().substr(0, 8), FRGMSS.mult_mass[g],
                   EFMULT.mult_xyz[g][0], EFMULT.mult_xyz[g][1], EFMULT.mult_xyz[g][2]);
    if (FELOPT.qmmm != 0 && MM_HOOKS.prtxyz) MM_HOOKS.prtxyz(4);
    fwrite(4, "('MASS-WEIGHTED GRADIENT - ORIG.NORM=',1P,E13.6,' (HARTREE/BOHR-SQRT(AMU))')", gnorm);
    for (int i = 1; i <= INFOA.nat; ++i)
        fwrite(4, "(A8,A2,F5.1,3F20.10)", atom_name8(i), atom_name2(i), atom_charge(i), gu[3 * (i - 1)],
               gu[3 * (i - 1) + 1], gu[3 * (i - 1) + 2]);
    // Flushing after each packet keeps the finished points on file if a later point stops the run.
    flshbf(4);
}

namespace {

// The labels are characters stored in a record of doubles. Each eight-byte word gives its first
// four bytes, copied with memcpy because they are text and not a number.
void read_orbital_labels(int lrec, std::vector<std::string>& labels) {
    const int num = INFOA.num;
    std::vector<double> lab(num);
    daread(IOFILE.idaf, IOFILE.dir(), lab.data(), num, lrec, 1);
    labels.assign(num, "");
    for (int i = 0; i < num; ++i) {
        char c[4];
        std::memcpy(c, &lab[i], 4);
        labels[i] = std::string(c, 4);
    }
}

// Reads the square orbital matrix from record vrec and optionally prints or punches it. Energies
// and labels are read just for printing. count limits the punched orbitals; the printed table
// covers nqmt of them.
void one_set(int vrec, int erec, int lrec, bool print, bool punch, int count) {
    const int num = INFOA.num;
    std::vector<double> v(size_t(num) * num);
    daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(num) * num, vrec, 0);
    if (print) {
        std::vector<double> e(num);
        daread(IOFILE.idaf, IOFILE.dir(), e.data(), num, erec, 0);
        std::vector<std::string> labels;
        read_orbital_labels(lrec, labels);
        prevs(v.data(), e.data(), labels.data(), INFOA.nqmt, num, num, 1);
    }
    if (punch) pusql(v.data(), count, num, num);
}

}  // namespace

// With all unset, the punch holds the occupied orbitals: na alpha and, for UHF, nb beta. Alpha and
// beta share one $VEC group, so the header goes out before the first set and $END after the
// second. one_set is called outside the master tests because it reads records.
void ircmos(bool print, bool punch, bool all, int point, double stotal, double e) {
    const bool uhf = WFNOPT.scftyp == "UHF";
    const int count_a = all ? INFOA.nqmt : INFOA.na;
    const int count_b = all ? INFOA.nqmt : INFOA.nb;
    if (master()) {
        if (print) {
            fwrite(6, "(1X)");
            lwrite(6, "CONVERGED ORBITALS AT IRC POINT", point);
            if (uhf) fwrite(6, "(/,1X,'ALPHA ORBITALS')");
        }
        if (punch) {
            fwrite(IOFILE.ip, "('ORBITALS FROM IRC POINT',I5,', STOTAL=',F10.5,/,'ENERGY=',F20.10,', SCFTYP=',A8)",
                   point, stotal, e, WFNOPT.scftyp);
            fwrite(IOFILE.ip, "(A)", std::string(" $VEC   "));
        }
    }
    one_set(15, 17, 255, print, punch, count_a);
    if (uhf) {
        if (print && master()) fwrite(6, "(/,1X,'BETA ORBITALS')");
        one_set(19, 21, 256, print, punch, count_b);
    }
    if (punch && master()) fwrite(IOFILE.ip, "(A)", std::string(" $END   "));
}

void sym_mw(std::vector<double>& d) {
    // symdr works on Cartesian displacements; a mass-weighted step is symmetric exactly when its
    // Cartesian image is, since equivalent atoms have equal masses.
    const auto& sqm = IRCDAT.sqm;
    // A mass-weighted step is root mass times the Cartesian one, so sqm undoes the weighting here
    // and dividing by it restores it. For mass 4, a step of 0.2 becomes 0.1 for symdr and 0.2
    // again afterwards.
    for (size_t i = 0; i < d.size(); ++i) d[i] *= sqm[i];
    symdr(d.data());
    for (size_t i = 0; i < d.size(); ++i) d[i] /= sqm[i];
}

bool pure_fragments() { return INFOA.nat == 0 && FILELINKS.nfrg > 0; }

// Counts the variables the current pace moves: three per atom, plus three translations and three
// rotations per fragment under GS2. Three atoms and two moving fragments give 21 with GS2 and 9
// with another pace. It depends on IRCDAT.gs2 and IRCDAT.nfrg, so both must be set first.
int nvar() { return ncoord() + (IRCDAT.gs2 ? 6 * IRCDAT.nfrg : 0); }

// Appends 21 factors per moving fragment behind the atoms' factors. The resize keeps the first n3
// entries, so those must already be filled in.
void efrmss(bool print) {
    Ircdat& d = IRCDAT;
    const int n3 = ncoord(), nf = d.nfrg;
    d.sqm.resize(n3 + 21 * size_t(nf));
    fragment_mass_factors(d.sqm.data() + n3, nf, print && master());
}

// The fragment count comes from the length of v, so the same function takes atom-only vectors and
// vectors with fragment rows. Atoms need one factor each; a fragment's rotation rows mix through a
// matrix, so efgrdm handles them.
void mass_weigh(const std::vector<double>& v, std::vector<double>& out) {
    const Ircdat& d = IRCDAT;
    const int n3 = ncoord(), nf = (int(v.size()) - n3) / 6;
    out.resize(v.size());
    for (int i = 0; i < n3; ++i) out[i] = d.sqm[i] * v[i];
    if (nf > 0) efgrdm(n3, 6 * nf, nf, v.data(), d.sqm.data(), out.data(), 0);
}

namespace {

// Each fragment's translation and rotation from the reference placement, and the reference's
// mass factors, which turn mass-weighted offsets into them.
struct FragmentFrame {
    // Holds three translations and a column-major 3x3 rotation per fragment. sqm is a copy, so the
    // conversion of offsets stays tied to the reference even if IRCDAT.sqm is rebuilt later.
    std::vector<double> t, r, sqm;
};
FragmentFrame FRAME;

// R = exp([th]x), column-major, as the rigid move builds it.
void rotation_of(const double* th, double* r) {
    const double s = std::sqrt(th[0] * th[0] + th[1] * th[1] + th[2] * th[2]);
    // Below this angle the quotients would divide by nearly zero, so their limits 1/2 and 1 stand
    // in for them.
    const double c1 = s >= 1.0e-8 ? (1 - std::cos(s)) / (s * s) : 0.5;
    const double s1 = s >= 1.0e-8 ? std::sin(s) / s : 1.0;
    // Sums the identity and c1 times the square of the cross-product matrix; the lines after the
    // loop add s1 times that matrix itself. For th = (0, 0, pi/2), r[0] becomes 0, r[8] stays 1,
    // r[1] is 1 and r[3] is -1: a quarter turn taking x to y.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i + 3 * j] = (i == j ? 1.0 : 0.0) + c1 * (th[i] * th[j] - (i == j ? s * s : 0.0));
    r[1] += s1 * th[2];
    r[3] -= s1 * th[2];
    r[2] -= s1 * th[1];
    r[6] += s1 * th[1];
    r[5] += s1 * th[0];
    r[7] -= s1 * th[0];
}

// The rotation vector of R (angle below pi).
void axis_of(const double* r, double* th) {
    // The trace of a rotation is 1 + 2 cos(a). Rounding can push the quotient just past 1 or -1,
    // where acos has no value, so it is clamped.
    const double c = std::clamp((r[0] + r[4] + r[8] - 1) / 2, -1.0, 1.0);
    const double a = std::acos(c);
    // The differences of opposite off-diagonal elements equal 2 sin(a) times the axis, so f turns
    // them into angle times axis. For a quarter turn about z, a is pi/2, f is pi/4 and r[1] - r[3]
    // is 2, giving pi/2. At pi the differences vanish, hence the limit on the angle.
    const double f = a < 1.0e-8 ? 0.5 : a / (2 * std::sin(a));
    th[0] = f * (r[5] - r[7]);
    th[1] = f * (r[6] - r[2]);
    th[2] = f * (r[1] - r[3]);
}

}  // namespace

// Makes the present placement the origin for fragments_to: zero translation, identity rotation
// (elements 0, 4 and 8) and the current mass factors. efrmss must have run before, since its part
// of sqm is copied here.
void fragment_reference() {
    const int n3 = ncoord(), nf = IRCDAT.nfrg;
    FRAME.t.assign(3 * size_t(nf), 0.0);
    FRAME.r.assign(9 * size_t(nf), 0.0);
    for (int k = 0; k < nf; ++k)
        for (int a = 0; a < 3; ++a) FRAME.r[9 * k + 4 * a] = 1;
    FRAME.sqm.assign(IRCDAT.sqm.begin() + n3, IRCDAT.sqm.end());
}

// u holds six mass-weighted offsets per fragment, measured from the reference and not from the
// last position. The function works out the difference to what FRAME records, applies it and
// updates FRAME. Calling it twice with the same u therefore leaves the fragments in place the
// second time, apart from rounding.
void fragments_to(const double* u) {
    const int nf = IRCDAT.nfrg;
    if (nf == 0) return;
    if (!EFP_GRADIENT.move) not_connected_off("THE RIGID MOVE OF EFFECTIVE FRAGMENTS");
    const double* w = FRAME.sqm.data();
    for (int k = 0; k < nf; ++k) {
        const double* uk = u + 6 * k;
        const double* inv = w + 3 * nf + 9 * k;
        double t[3], th[3], rn[9], dr[9], phi[3];
        for (int a = 0; a < 3; ++a) {
            // Wanted translation minus the one already made. With factor 0.25, offset 0.4 and 0.06
            // already done, the move is 0.1 - 0.06 = 0.04.
            t[a] = w[3 * k + a] * uk[a] - FRAME.t[3 * k + a];
            th[a] = inv[a] * uk[3] + inv[a + 3] * uk[4] + inv[a + 6] * uk[5];
        }
        rotation_of(th, rn);
        // The turn from the present orientation to the wanted one, about the present centre.
        const double* rc = &FRAME.r[9 * k];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double s = 0;
                // Forms the new rotation times the transpose of the present one. Rotation vectors
                // cannot simply be subtracted, because turns about different axes do not add.
                for (int l = 0; l < 3; ++l) s += rn[i + 3 * l] * rc[j + 3 * l];
                dr[i + 3 * j] = s;
            }
        axis_of(dr, phi);
        EFP_GRADIENT.move(k + 1, t, phi);
        // The bookkeeping must follow the move at once; otherwise the next call would apply the
        // same displacement again.
        for (int a = 0; a < 3; ++a) FRAME.t[3 * k + a] += t[a];
        std::copy(rn, rn + 9, FRAME.r.begin() + 9 * k);
    }
}

}  // namespace irc

bool path_energy(double& e) {
    FUNCT.e = 0;
    // Cleared before the calculation so that a flag left by an earlier point cannot pass for
    // convergence at this one. An energy of exactly zero also counts as failure, except in a check
    // run, which reports success either way.
    SCFSTATE.converged = false;
    DRIVER_STEPS.energx();
    e = FUNCT.e;
    return RUNOPT.exetyp == "CHECK" || (FUNCT.e != 0 && SCFSTATE.converged);
}

namespace {

using namespace irc;

// Length of each array read from $IRC. ircx copies leading entries from them, so three per atom
// plus six per moving fragment must fit within it.
constexpr int kArr = 12300;

// Initial values are the defaults for keywords. Logical keywords are held as int32_t, with nonzero
// meaning true. A zero in gcut or rcut asks GS2 to derive the value from the stride, and acut is
// in degrees here.
struct IrcInput {
    int32_t saddle = 0, forwrd = 1, stablz = 1, tsengy = 0, readqb = 0;
    double evib = 0.0005, stride = 0.3, delta = 0.025, sab = 0, stotal = 0, freq = 0, elbow = 175.0;
    double eb = 0, gbnorm = 0, gcut = 0, rcut = 0, acut = 5.0, opttol = 1.0e-4;
    int32_t npoint = 1, nextpt = 0, mxopt = 20, ihupd = 2, nprt = 0, npun = 0;
    Word8 pace{"GS2"};
    std::vector<double> cmode, ga, gb, ga0, ga1, ga2;
};

int read_irc(IrcInput& in) {
    // Sizing must come before the pointer table below is built, since a later reallocation would
    // leave its data() pointers dangling. The zeros also serve to mark input that was not given:
    // ircx tests GA and CMODE for that.
    for (auto* v : {&in.cmode, &in.ga, &in.gb, &in.ga0, &in.ga1, &in.ga2}) v->assign(kArr, 0.0);
    static const Word8 names[31] = {"SADDLE", "FORWRD", "STABLZ", "EVIB",  "STRIDE", "DELTA", "SAB",    "STOTAL",
                                    "FREQ",   "CMODE",  "NPOINT", "NEXTPT", "PACE",  "TSENGY", "ELBOW", "GA",
                                    "READQB", "EB",     "GBNORM", "GB",     "GA0",   "GA1",    "GA2",   "GCUT",
                                    "RCUT",   "ACUT",   "MXOPT",  "IHUPD",  "OPTTOL", "NPRT",  "NPUN"};
    // The names, types and vars tables run in parallel, so a new keyword needs an entry at the
    // same position in each and a new count in all of them. An array's type code is ten times its
    // length plus the code 3 used for doubles: 123003 here.
    const int32_t arr = 10 * kArr + 3;
    const int32_t types[31] = {0, 0, 0, 3, 3, 3, 3, 3, 3, arr, 1, 1, 5, 0, 3, arr,
                               0, 3, 3, arr, arr, arr, arr, 3, 3, 3, 1, 1, 3, 1, 1};
    void* const vars[31] = {&in.saddle, &in.forwrd, &in.stablz,     &in.evib,       &in.stride,     &in.delta,
                            &in.sab,    &in.stotal, &in.freq,       in.cmode.data(), &in.npoint,    &in.nextpt,
                            &in.pace,   &in.tsengy, &in.elbow,      in.ga.data(),    &in.readqb,    &in.eb,
                            &in.gbnorm, in.gb.data(), in.ga0.data(), in.ga1.data(),   in.ga2.data(), &in.gcut,
                            &in.rcut,   &in.acut,   &in.mxopt,      &in.ihupd,       &in.opttol,    &in.nprt,
                            &in.npun};
    return nameio(IOFILE.ir, Word8("IRC"), 31, names, types, vars);
}

// Values that ircx may have adjusted are printed from IRCDAT, so the listing shows what will be
// used. It has to run before acut is changed to radians, because it is labelled in degrees.
void print_options(const IrcInput& in) {
    if (!master()) return;
    const Ircdat& d = IRCDAT;
    fwrite(6, "(/,10X,29(1H-),/,10X,'INTRINSIC REACTION COORDINATE',/,10X,29(1H-))");
    fwrite(6,
           "(/,10X,'PACE   =',A8,/,10X,'STRIDE =',F8.5,' BOHR*SQRT(AMU)',/,10X,'NPOINT =',I8,/,10X,'NEXTPT =',I8,/,"
           "10X,'STOTAL =',F8.4,' BOHR*SQRT(AMU)',/,10X,'SAB    =',F8.4,' BOHR*SQRT(AMU)',/,10X,'NPRT   =',I8,/,"
           "10X,'NPUN   =',I8)",
           in.pace, d.stride, in.npoint, in.nextpt, d.stotal, d.sab, d.nprt, d.npun);
    fwrite(6,
           "(/,10X,'SADDLE =',L8,/,10X,'TSENGY =',L8,/,10X,'FORWRD =',L8,/,10X,'EVIB   =',F8.5,' HARTREE',/,10X,"
           "'FREQ   =',F8.1,' CM**-1')",
           in.saddle != 0, in.tsengy != 0, in.forwrd != 0, in.evib, in.freq);
    fwrite(6,
           "(/,10X,'STABLZ =',L8,/,10X,'ELBOW  =',F8.2,' DEGREES',/,10X,'DELTA  =',F8.5,' BOHR',/,/,10X,"
           "'READQB =',L8,/,10X,'EB     =',F20.10,' HARTREES',/,10X,'GBNORM =',F20.10,' HARTREES/SQRT(AMU)-BOHR')",
           in.stablz != 0, in.elbow, in.delta, d.readqb != 0, d.eb, d.gbnorm);
    fwrite(6,
           "(/,10X,'GCUT   =',F10.7,' HARTREES/SQRT(AMU)-BOHR',/,10X,'RCUT   =',F10.7,' BOHR',/,10X,'ACUT   =',"
           "F8.2,' DEGREES',/,10X,'MXOPT  =',I8,/,10X,'IHUPD  =',I8)",
           d.gcut, d.rcut, d.acut, d.mxopt, d.ihupd);
}

// The first displacement off the saddle point, along the imaginary mode of the Hessian or of
// FREQ and CMODE.
void iniirc(double evib, bool forwrd, bool usehess, double& freq) {
    Ircdat& d = IRCDAT;
    // The Hessian and the mode carry the moving fragments' rows after the atoms'; a pace that
    // moves the atoms alone takes the atoms' part of the mode.
    const int n3 = ncoord(), nf = d.nfrg, n = n3 + 6 * nf;
    const bool pure = pure_fragments();
    if (master()) fwrite(6, "(/,/,1X,'JUMPING OFF SADDLE POINT ALONG THE IMAGINARY NORMAL MODE...')");
    // Path length is counted from the saddle, so an input STOTAL is discarded when a jump-off is
    // made.
    d.stotal = 0;
    d.qa = coordinates();
    d.ga.assign(nvar(), 0.0);
    double lam1 = 0;
    if (usehess) {
        std::vector<double> h(size_t(n) * n), hp(size_t(n) * (n + 1) / 2), e(n), v(size_t(n) * n),
            wrk(8 * size_t(n) + 8);
        std::vector<int> iwrk(n + 1);
        int32_t found = 0;
        fcmin(h.data(), n, found);
        if (found == 0) {
            if (master()) {
                lwrite(6, "**** ERROR, YOU MUST INPUT EITHER 1) A $HESS GROUP");
                lwrite(6, "OR 2) BOTH FREQ AND CMODE IN $IRC.");
            }
            abrt();
        }
        // hesmas receives a writable pointer, so it gets a copy and the shared factors stay
        // untouched. The packed result hp holds one triangle, n(n+1)/2 elements.
        std::vector<double> w = d.sqm;
        hesmas(n3, 6 * nf, nf, h.data(), w.data(), hp.data(), 0);
        int ierr = 0;
        gldiag(n, n, n, hp.data(), wrk.data(), e.data(), v.data(), ierr, iwrk.data());
        if (ierr != 0) {
            if (master()) lwrite(6, "**** ERROR, DIAGONALIZATION OF THE MASS-WEIGHTED HESSIAN FAILED");
            abrt();
        }
        // The first eigenvalue is taken as the lowest one. Writing the test as !(lam1 < 0) also
        // rejects a NaN, which lam1 >= 0 would let through.
        lam1 = e[0];
        if (!(lam1 < 0)) {
            if (master())
                fwrite(6, "(1X,'**** ERROR, THE INPUT HESSIAN DOES NOT HAVE AN IMAGINARY MODE, E(1)=',F16.6)", lam1);
            abrt();
        }
        freq = std::sqrt(-double(26424610.0f) * lam1);
        d.cmode.assign(n, 0.0);
        // The eigenvector has unit length in mass-weighted coordinates. Multiplying by sqm makes
        // the atom rows Cartesian without changing that mass-weighted length.
        for (int i = 0; i < n; ++i) d.cmode[i] = i < n3 ? v[i] * d.sqm[i] : v[i];
    } else {
        // Inverse of the frequency conversion in the Hessian branch: 1000 cm**-1 gives about
        // -0.0378. The square removes the sign of freq, so the test below fails just for a
        // frequency that is zero or too small to register.
        lam1 = -freq * freq * 3.7843510273188514e-8;
        if (lam1 >= 0) {
            if (master()) lwrite(6, "**** ERROR, FREQ MUST BE GIVEN WITH CMODE IN $IRC.");
            abrt();
        }
        double s = 0;
        for (int i = 0; i < n; ++i) {
            // The length is measured in mass-weighted coordinates, so Cartesian atom rows are
            // first divided by sqm. After normalising, len is a distance in sqrt(amu)-bohr for
            // either source of the mode.
            const double q = i < n3 ? d.cmode[i] / d.sqm[i] : d.cmode[i];
            s += q * q;
        }
        const double norm = std::sqrt(s);
        if (norm < 1.0e-5) {
            if (master()) lwrite(6, "**** ERROR, THE INPUT CMODE HAS NO LENGTH.");
            abrt();
        }
        for (int i = 0; i < n; ++i) d.cmode[i] /= norm;
        if (std::fabs(1 - 1 / norm) > 1.0e-5 && master())
            fwrite(6, "(1X,'*** INPUT NORMAL MODE NORMALIZED BY FACTOR OF',F10.4)", 1 / norm);
    }
    // Outside GS2 the length is chosen so that the harmonic energy lam1*q*q/2 falls by evib. With
    // evib 0.0005 and lam1 -0.0378 that is about 0.163. GS2 goes half a stride, 0.15 for a stride
    // of 0.3, which places its first pivot.
    double len = d.gs2 ? d.stride / 2 : std::sqrt(-2 * evib / lam1);
    if (pure) {
        if (!forwrd) len = -len;
    } else {
        // An eigenvector's sign is arbitrary, so forward is defined by the atom component of
        // largest size being positive; on a tie the lowest index wins. If that component is -0.6
        // and FORWRD is set, len is negated and the atom moves in the positive direction.
        // Fragments alone have no such component, so the mode's own sign is used.
        int k = 0;
        for (int i = 1; i < n3; ++i)
            if (std::fabs(d.cmode[i]) > std::fabs(d.cmode[k])) k = i;
        if ((forwrd && d.cmode[k] < 0) || (!forwrd && d.cmode[k] > 0)) len = -len;
    }
    for (int i = 0; i < n; ++i) d.cmode[i] *= len;
    // symdr takes Cartesian atom displacements, so the step is symmetrised just when no fragment
    // moves along with the atoms.
    if (nf == 0) symdr(d.cmode.data());
    if (master()) {
        fwrite(6, "(1X,'INITIAL DISPLACEMENT=',F6.2,' ALONG MODE WITH FREQUENCY=',F12.3,' I CM**-1')", len, freq);
        fwrite(6, "(1X,'THE COMPONENTS OF THE DISPLACEMENT ARE (BOHR) -')");
        fwrite(6, "(1X,3F11.6,4X,3F11.6,4X,3F11.6)", std::span<const double>(d.cmode.data(), n3));
        if (nf > 0) {
            fwrite(6,
                   "(1X,'THE COMPONENTS OF THE MASS_WEIGHTED DISPLACEMENT  FOR EFFECTIVE FRAGMENT(S) ARE "
                   "(BORE*AMU**0.5) -')");
            fwrite(6, "(1X,3F11.6,4X,3F11.6,4X,3F11.6)", std::span<const double>(d.cmode.data() + n3, 6 * nf));
        }
    }
    d.qb.resize(n3);
    for (int i = 0; i < n3; ++i) d.qb[i] = d.qa[i] + d.cmode[i];
    // GS2 moves the fragments to its first pivot by the mode's rigid-body part.
    d.kfrag.assign(d.cmode.begin() + n3, d.cmode.begin() + (d.gs2 ? n : n3));
    if (d.gs2) {
        d.qc.resize(n3);
        // Adds the half stride a second time, so qc starts a full stride from the saddle with the
        // pivot qb midway between.
        for (int i = 0; i < n3; ++i) d.qc[i] = d.qb[i] + d.cmode[i];
    } else {
        d.sab = ircdst(d.qa.data(), d.qb.data(), d.sqm.data(), n3);
        d.stotal += d.sab;
        if (master())
            fwrite(6, "(1X,'THE DISTANCE FROM THE SADDLE POINT TO THE FIRST IRC POINT IS',F10.5,' SQRT(AMU)-BOHR)')",
                   d.sab);
    }
}

// Writes three values per line, each line naming the one-based index of its first element, so row
// 1 starts with element 4. The form is that of $IRC input and can be read back. v must hold at
// least 3*rows values.
void punch_rows(const char* name, const std::vector<double>& v, int rows) {
    const std::string fmt = std::string("('        ") + name + "(',I3,')=',1P,E16.9,',',E16.9,',',E16.9)";
    for (int r = 0; r < rows; ++r)
        for (int unit : {6, IOFILE.ip}) fwrite(unit, fmt, 3 * r + 1, v[3 * r], v[3 * r + 1], v[3 * r + 2]);
}

// The fragments where GS2 has moved them, as $EFRAG fragment cards (Cartesian, angstrom like the
// $DATA cards above): each fragment's three positioning points are its multipole points of those
// names (the last of a name, as placement takes them), which move with it.
void fragment_cards() {
    constexpr double kAngstromPerBohr = 0.52917724924;
    for (int unit : {6, IOFILE.ip})
        fwrite(unit, "(1X,'FRAGMENT CARDS FOR $EFRAG (COORD=CART) FOLLOW')");
    for (int f = 1; f <= FRGINF.nfrag; ++f) {
        const int first = FRGINF.first_mult_pt[f], nm = FRGINF.n_mult_pts[f];
        for (int unit : {6, IOFILE.ip}) fwrite(unit, "('FRAGNAME=',A)", FRAGMT.potential_name[f].trimmed());
        for (int k = 0; k < 3; ++k) {
            int g = 0;
            for (int m = first; m < first + nm; ++m)
                if (EFMULT.mult_name[m] == FRAGMT.pos_name[f][k]) g = m;
            // A positioning name that matches no multipole point gets no card, so fewer than three
            // cards can follow a fragment name.
            if (g == 0) continue;
            for (int unit : {6, IOFILE.ip})
                fwrite(unit, "(1X,A8,3F18.10)", FRAGMT.pos_name[f][k], EFMULT.mult_xyz[g][0] * kAngstromPerBohr,
                       EFMULT.mult_xyz[g][1] * kAngstromPerBohr, EFMULT.mult_xyz[g][2] * kAngstromPerBohr);
        }
    }
}

// Writes what a later run needs to continue here, to both the listing and the punch file. It takes
// the geometry from INFOA and not from qb, so the coordinates must have been stored before the
// call.
void restart_deck(const Word8& pace, bool stablz, double delta, double elbow, bool done) {
    Ircdat& d = IRCDAT;
    const int nat = INFOA.nat, n = nvar();
    const double vnuc = nat > 0 ? enuc(nat, &INFOA.zan[1], &INFOA.c[1][0]) : 0.0;
    if (ZMAT.nzmat > 0) {
        bandbi();
        pzandg(nullptr, 0);
    }
    if (master()) {
        if (!pure_fragments()) fwrite(6, "(/,1X,'THE NUCLEAR REPULSION AT THE IRC POINT IS',F20.10)", vnuc);
        for (int unit : {6, IOFILE.ip}) {
            fwrite(unit, "(/,1X,'* * * IRC RESTART INFORMATION * * *')");
            fwrite(unit, "(1X,'COORDINATES FOR $DATA AND ENTIRE $IRC GROUP FOLLOW',/)");
            pratm(unit, 2);
        }
        // SADDLE=.FALSE. makes the next run continue from this point instead of jumping off again,
        // and the user fills in NPOINT. The literal is split between the two question marks
        // because two of them followed by an apostrophe form a trigraph where trigraphs are
        // enabled.
        for (int unit : {6, IOFILE.ip})
            fwrite(unit,
                   "(' $IRC   PACE=',A8,'   STRIDE=',F8.5,'   NPOINT=?"
                   "?',/,'        STOTAL=',F10.6,'   NEXTPT=',I4,/,"
                   "'        NPRT=',I2,'   NPUN=',I2,'   SADDLE=.FALSE.')",
                   pace, d.stride, d.stotal, d.nextpt, d.nprt, d.npun);
        if (d.gs2) {
            // A fragment has six gradient entries, which fill two rows of three; hence nat +
            // 2*nfrg rows.
            punch_rows("GA", d.ga, nat + 2 * d.nfrg);
        } else {
            if (stablz)
                for (int unit : {6, IOFILE.ip})
                    fwrite(unit, "('        STABLZ=.T.   DELTA=',F8.5,'   ELBOW=',F8.3)", delta, elbow);
            // QUAD needs the previous gradient and the distance SAB to that point; ircx refuses a
            // restart that lacks them. AMPC4 likewise carries its stored gradients along.
            if (pace == "QUAD") {
                for (int unit : {6, IOFILE.ip}) fwrite(unit, "('        SAB=',F10.6)", d.sab);
                punch_rows("GA", d.ga, nat);
            }
            if (pace == "AMPC4") {
                for (int unit : {6, IOFILE.ip}) fwrite(unit, "('        SAB=',F10.6)", d.sab);
                punch_rows("GA0", d.ga0, nat);
                punch_rows("GA1", d.ga1, nat);
                punch_rows("GA2", d.ga2, nat);
                punch_rows("GB", d.gb, nat);
            }
            if (d.readqb != 0) {
                for (int unit : {6, IOFILE.ip})
                    fwrite(unit, "('        READQB=.T.    EB=',F20.10,'   GBNORM=',1P,E16.9)", d.eb, d.gbnorm);
                punch_rows("GB", d.gb, nat);
            }
        }
        for (int unit : {6, IOFILE.ip}) fwrite(unit, "(' $END   ')");
        // GS2 moves the fragments; the $IRC group holds their gradient rows but not where they are.
        if (d.gs2 && d.nfrg > 0) fragment_cards();
        if (d.gs2) lwrite(6, "A GS2 RESTART ALSO REQUIRES THE UPDATED $HESS GROUP FROM THE PUNCH FILE");
    }
    if (d.gs2) {
        // Record 4 supplies the n by n Hessian, with fragment rows included in n. This part stands
        // outside the master block, so the record is read on all processes.
        std::vector<double> h(size_t(n) * n);
        daread(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(n) * n, 4, 0);
        fcmpun(h.data(), n);
    }
    (void)done;
}

void done_message() {
    if (master()) lwrite(6, "......DONE WITH THIS PORTION OF THE IRC......");
    timit(1);
}

}  // namespace

void ircx() {
    Ircdat& d = IRCDAT;
    // Starts from fresh state, so a second call in one run inherits nothing from the first path.
    d = Ircdat{};
    const int nat = INFOA.nat, n = ncoord();
    IrcInput in;
    const int status = read_irc(in);
    if (status == 2) abrt();
    // The sign of STRIDE is dropped; the direction off the saddle is set by FORWRD.
    d.stride = std::fabs(in.stride);
    in.evib = std::fabs(in.evib);
    d.sab = in.sab;
    d.stotal = in.stotal;
    d.eb = in.eb;
    d.gbnorm = in.gbnorm;
    d.gcut = in.gcut;
    d.rcut = in.rcut;
    d.acut = in.acut;
    d.opttol = in.opttol;
    d.mxopt = in.mxopt;
    d.ihupd = in.ihupd;
    d.readqb = in.readqb;
    d.nextpt = in.nextpt;
    const Word8 pace = in.pace;
    d.gs2 = pace == "GS2";
    if (d.gs2) {
        if (d.gcut == 0) d.gcut = irc_default_gcut(d.stride);
        if (d.rcut == 0) d.rcut = irc_default_rcut(d.stride);
    }
    if (!(pace == "LINEAR")) in.stablz = 0;
    d.nprt = std::clamp(in.nprt, -2, 1);
    d.npun = std::clamp(in.npun, -2, 1);
    print_options(in);
    if (!(pace == "LINEAR" || pace == "QUAD" || pace == "AMPC4" || pace == "RK4" || pace == "GS2")) {
        if (master()) lwrite(6, "*** ILLEGAL PACE WAS REQUESTED");
        abrt();
    }
    // A QUAD step is built from the previous point: without the jump-off it needs both from the
    // restart group.
    if (pace == "QUAD" && in.saddle == 0) {
        bool ga_given = false;
        for (int i = 0; i < n; ++i) ga_given = ga_given || in.ga[i] != 0;
        if (!(d.sab > 0) || !ga_given) {
            if (master()) {
                lwrite(6, "*** PACE=QUAD CONTINUES A PATH FROM ITS PREVIOUS POINT: WITHOUT SADDLE=.TRUE.");
                lwrite(6, "*** IT NEEDS SAB AND GA FROM THE PUNCHED RESTART $IRC GROUP.");
            }
            abrt();
        }
    }
    // The conversion waits until the options are printed; from here on acut is in radians.
    d.acut = d.acut * std::acos(-1.0) / 180.0;
    if (pace == "AMPC4") d.ampc4_start = 1;
    // Fragments move with the atoms in GS2 only; the other paces step the atoms alone, so a
    // path of fragments alone has nothing to step there.
    d.nfrg = moving_fragments();
    if (pure_fragments() && !(d.gs2 && d.nfrg > 0)) {
        if (master())
            lwrite(6,
                   "*** A REACTION PATH OF EFFECTIVE FRAGMENTS ALONE NEEDS PACE=GS2 AND FRAGMENTS THAT MOVE "
                   "(POSITION NOT FIXED)");
        abrt();
    }
    // nv counts the variables the pace moves; nh counts the rows of the mode, which includes
    // moving fragments whatever the pace. Three atoms and two fragments under RK4 give nv = 9 and
    // nh = 21.
    const int nv = nvar(), nh = n + 6 * d.nfrg;

    if (master()) seqopn(4, "IRCDATA", "NEW", false, "FORMATTED");
    std::vector<double> mass(std::max(nat, 1));
    rams(mass.data(), 0);
    if (master()) {
        fwrite(6, "(/,1X,'ATOMIC MASSES USED (IN AMU) ARE')");
        for (int i = 1; i <= nat; ++i) fwrite(6, "(5X,A8,A2,1X,F10.4)", atom_name8(i), atom_name2(i), mass[i - 1]);
    }
    d.sqm.assign(n, 1.0);
    // An atom of mass 4 gets the factor 0.5. A centre without a positive mass keeps 1, which
    // avoids a division by zero and leaves its coordinates unweighted.
    for (int i = 0; i < nat; ++i)
        for (int k = 0; k < 3; ++k) d.sqm[3 * i + k] = mass[i] > 0 ? 1.0 / std::sqrt(mass[i]) : 1.0;
    efrmss(true);
    for (auto* v : {&d.qa, &d.qc, &d.gc, &d.cmode}) v->assign(n, 0.0);
    // The input geometry becomes the current point. A restart works from it directly, while a
    // jump-off later replaces qb with the displaced point.
    d.qb = coordinates();
    d.ga.assign(in.ga.begin(), in.ga.begin() + nv);
    d.gb.assign(in.gb.begin(), in.gb.begin() + n);
    d.ga0.assign(in.ga0.begin(), in.ga0.begin() + n);
    d.ga1.assign(in.ga1.begin(), in.ga1.begin() + n);
    d.ga2.assign(in.ga2.begin(), in.ga2.begin() + n);
    d.cmode.assign(in.cmode.begin(), in.cmode.begin() + nh);
    d.kfrag.assign(nv - n, 0.0);
    for (auto& h : d.hist) h.assign(n, 0.0);

    const bool saddle = in.saddle != 0;
    if (saddle) {
        double s = 0;
        for (int i = 0; i < nh; ++i) s += d.cmode[i] * d.cmode[i];
        // A CMODE of length 0.001 or less, such as the zero default, counts as not given, and the
        // mode then comes from the Hessian.
        const bool usehess = std::sqrt(s) <= 0.001;
        if (master()) {
            if (usehess) {
                fwrite(6, "(/,1X,'JUMP AWAY FROM SADDLE POINT WILL BE FOUND FROM THE INPUT HESSIAN MATRIX')");
            } else {
                fwrite(6, "(/,1X,'JUMP AWAY FROM SADDLE POINT ALONG MODE WITH FREQUENCY',F11.5,' INPUT CMODE=')",
                       in.freq);
                fwrite(6, "(1X,3F15.8,5X,3F15.8)", std::span<const double>(d.cmode.data(), nh));
            }
        }
        if (in.tsengy != 0) {
            FUNCT.e = 0;
            if (master()) lwrite(6, "COMPUTING WAVEFUNCTION AT TRANSITION STATE...");
            double e = 0;
            const bool ok = energy(e);
            // In a check run success says nothing about the energy, so ea is stored in real runs
            // alone.
            if (!check_run()) {
                if (!ok) scf_failed("****");
                d.ea = e;
            }
        }
        double freq = in.freq;
        if (!(in.tsengy != 0 && check_run())) iniirc(in.evib, in.forwrd != 0, usehess, freq);
        d.nextpt = 1;
    }

    // Progress is counted relative to this value, so a restart at NEXTPT 12 still does its own
    // NPOINT points. The loop does not change nextpt itself; it relies on the step routines to
    // advance it.
    const int32_t first_point = d.nextpt;
    for (;;) {
        const int count = d.nextpt - first_point;
        bool done = false;
        if (d.gs2) {
            const bool first = count == 0, last = count + 1 == in.npoint;
            done = ircgs2(first, last, saddle);
        } else {
            const bool first = count == 0, nextlast = count + 2 == in.npoint;
            // RK4 treats the next-to-last count as its last. With NPOINT 5, last is true at count
            // 3 for RK4 and at count 4 for the other paces in this branch.
            const bool last = pace == "RK4" ? nextlast : count + 1 == in.npoint;
            ircstp(pace, saddle, in.stablz != 0, in.delta, in.elbow, first, last, nextlast);
            // The new point must reach INFOA before restart_deck runs, because the deck prints its
            // coordinates from there.
            if (!check_run()) set_coordinates(d.qb);
        }
        // A check run leaves after one pass, before any deck is punched.
        if (check_run()) {
            done_message();
            return;
        }
        restart_deck(pace, in.stablz != 0, in.delta, in.elbow, done);
        if (done) {
            done_message();
            return;
        }
        const int now = d.nextpt - first_point;
        // With NPOINT 5, GS2 goes on while now is at most 4 and the other paces while it is at
        // most 3. The test comes after the body, so at least one pass is made even for NPOINT 1.
        const bool more = d.gs2 ? now < in.npoint : now + 1 < in.npoint;
        if (!more) break;
    }
    done_message();
}

}  // namespace korvid
