// RUNTYP=VSCF: the $VSCF input, the harmonic analysis of the input Hessian, the potential on
// grids of normal-mode displacements (or from a quartic force field) with its IRCDATA restart
// records, then the vibrational SCF solver and the infrared intensities.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/gpxj.h"
#include "core/records/mp2par.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "derivatives/hessian.h"
#include "derivatives/vibrations.h"
#include "derivatives/vscf.h"
#include "geometry/geometry.h"
#include "geometry/intcoord.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "input/symmetry.h"
#include "integrals/boys.h"
#include "integrals/prcalc.h"
#include "properties/points.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Maps how a molecule's energy and dipole change as it is displaced along its normal modes,
// singly, in pairs and in triples, and hands that map to a vibrational solver. vscfx reads the
// input, has the Hessian analysed, orders the modes and lets Grid::run fill the VscfPes arrays
// before the master solves for levels and intensities. A computed point sets the global
// coordinates, runs an energy and leaves a restart record. Single-mode values must be complete
// before pairs, and pairs before triples, because each level subtracts the lower ones. The closing
// functions turn Z-matrix values into Cartesian coordinates.
constexpr int kIrc = 4;
// Turns a grid coordinate pes.Q into the amplitude that multiplies a mode vector. The point
// geometries, the internal-coordinate walks and the force-field polynomials all use it, so that a
// grid index means the same displacement everywhere. The force-field steps in delta are already
// amplitudes and do not take the factor.
constexpr double kSqrtC = 0.02342170882167843;

// Switches are int32_t rather than bool because nameio fills the members through untyped pointers,
// guided by the type codes in vscfin. A member whose type changes needs its code there changed
// with it.
struct VscfInput {
    Word8 petyp{"DIRECT"};
    std::vector<int32_t> imode;
    int32_t ncoup = 2, ngrid = 16, intcrd = 0, inttyp = 0;
    double amp = 7.0;
    // A zero first element means that the array was not given. Otherwise sequence s takes element
    // nmode - s: the sequence runs from the highest selected mode number down, so the entries are
    // listed by rising mode number. With modes 7, 8 and 9 selected, sequence 1 is mode 9 and takes
    // the third entry.
    std::vector<double> ampx, stpszx;
    double stpsz = 0.5;
    int32_t dmdr = 0, mpdip = 0, projct = 1, blank = 0, readv = 0;
    double vcfct = 1.0;
    Word8 solver{"ORIG"};
    int32_t vdpt = 0, vci = 0;
    double sfact = 1.0e-4;
    int32_t iexc = 1, iexc2 = 0, icas1 = 1, icas2 = 0, pesall = 1;
    double cutoff = 0.0;
    bool have_dd = false;
    std::string pe;  // "DIRECT", "QFF   " or blank
};

// Asked afresh rather than stored, because the answer depends on the scope set by gpxj_scope:
// inside a process group it means the master of that group. A stored copy has to be renewed after
// each change of scope, as run does with m.
bool master() { return PAR.maswrk != 0; }

[[noreturn]] void stop_with(const char* text) {
    if (master()) lwrite(IOFILE.iw, text);
    abrt();
}

// A linear molecule has no moment of inertia about its own axis, so a vanishing mom[0] marks one;
// this relies on inrtia putting the smallest moment first. The answer decides whether vscfx counts
// 3N-5 or 3N-6 vibrations: three atoms give 4 when linear and 3 when bent. Fewer than two atoms
// count as not linear.
bool is_linear_molecule() {
    const int nat = INFOA.nat;
    if (nat < 2) return false;
    std::vector<double> mass(nat), c(3 * nat), xc(3 * nat);
    rams(mass.data(), 0);
    // INFOA counts atoms from 1 while the work arrays are flat and start at 0: the y coordinate of
    // atom 2 lands in c[4]. The same index rule serves the geometries in the rest of this file.
    for (int i = 1; i <= nat; ++i)
        for (int k = 0; k < 3; ++k) c[3 * (i - 1) + k] = INFOA.c[i][k];
    double mom[3];
    inrtia(c.data(), xc.data(), mass.data(), mom, nat);
    return mom[0] < 1.0e-4;
}

// Sets the defaults, reads the group, settles switches that exclude each other and stops on values
// the later steps cannot handle. It then reads gradient, Hessian and dipole derivatives and stores
// them in the direct access file, from which vscfx later takes the dipole derivatives back.
VscfInput vscfin(int ncoord, int nvib) {
    VscfInput in;
    const int iw = IOFILE.iw;
    // At least one element is kept even with no atoms, because the tests for a missing list look
    // at element 0.
    in.imode.assign(std::max(ncoord, 1), 0);
    in.ampx.assign(std::max(ncoord, 1), 0.0);
    in.stpszx.assign(std::max(ncoord, 1), 0.0);
    in.mpdip = WFNOPT.mplevl == 2 ? 1 : 0;
    // The default window reaches to the last vibration, not to the last selected one. A VCI run on
    // a subset of the modes therefore has to give ICAS2, or vscfx stops because the window exceeds
    // the selection.
    in.icas2 = nvib;
    const Word8 names[26] = {Word8("PETYP"),  Word8("IMODE"), Word8("NCOUP"), Word8("NGRID"),  Word8("INTCRD"),
                             Word8("INTTYP"), Word8("AMP"),   Word8("AMPX"),  Word8("STPSZX"), Word8("STPSZ"),
                             Word8("DMDR"),   Word8("MPDIP"), Word8("PROJCT"), Word8("BLANK"), Word8("READV"),
                             Word8("VCFCT"),  Word8("SOLVER"), Word8("VDPT"), Word8("VCI"),    Word8("SFACT"),
                             Word8("IEXC"),   Word8("IEXC2"), Word8("ICAS1"), Word8("ICAS2"),  Word8("PESALL"),
                             Word8("CUTOFF")};
    // names, types and vars are read in parallel, so a keyword must hold the same position in all
    // three. Code 0 goes with a switch, 1 with an integer, 3 with a double and 5 with a word; an
    // array adds ten times its length. With 9 coordinates IMODE gets 91 and AMPX gets 93.
    const int32_t types[26] = {5, 10 * ncoord + 1, 1, 1, 0, 1, 3, 10 * ncoord + 3, 10 * ncoord + 3, 3, 0, 0, 0,
                               0, 0, 3, 5, 0, 0, 3, 1, 1, 1, 1, 0, 3};
    void* const vars[26] = {&in.petyp, in.imode.data(), &in.ncoup,  &in.ngrid, &in.intcrd, &in.inttyp,
                            &in.amp,   in.ampx.data(),  in.stpszx.data(), &in.stpsz, &in.dmdr, &in.mpdip,
                            &in.projct, &in.blank,      &in.readv,  &in.vcfct, &in.solver, &in.vdpt,
                            &in.vci,   &in.sfact,       &in.iexc,   &in.iexc2, &in.icas1,  &in.icas2,
                            &in.pesall, &in.cutoff};
    const int status = nameio(IOFILE.ir, Word8("VSCF"), 26, names, types, vars);
    // Only status 2 ends the run here. With any other status the work goes on with the defaults
    // and whatever nameio filled in.
    if (status == 2) stop_with("ERROR IN $VSCF GROUP, CHECK INPUT");
    // After these two lines exactly one of vdpt and vci is set: naming neither selects VDPT, and
    // naming both leaves VCI.
    if (!in.vci && !in.vdpt) in.vdpt = 1;
    if (in.vci) in.vdpt = 0;
    if (in.intcrd && in.inttyp == 0) in.inttyp = 2;
    // MP2 dipoles need a correlated wave function and are of no use when the intensities come from
    // dipole derivatives, so either condition switches them off.
    if (WFNOPT.mplevl == 0 || in.dmdr) in.mpdip = 0;
    // The blanks are part of the value: the later tests compare with the six-character form, and
    // the heading of the restart file prints it in that width.
    if (in.petyp == "DIRECT")
        in.pe = "DIRECT";
    else if (in.petyp == "QFF")
        in.pe = "QFF   ";
    else
        in.pe = "      ";
    if (in.pe == "      ") stop_with("PETYP MUST BE -DIRECT- OR -QFF-");
    if (master()) {
        fwrite(iw, "(/,15X,21(1H-),/,15X,'VSCF INPUT PARAMETERS',/,15X,21(1H-))");
        fwrite(iw, "(5X,'  PETYP=   ',A6,'     NCOUP=',I8,'     NGRID=',I8)", in.pe, in.ncoup, in.ngrid);
        fwrite(iw, "(5X,' PESALL= ',L8,'    CUTOFF=',1P,E8.1)", in.pesall != 0, in.cutoff);
        fwrite(iw, "(5X,' INTCRD= ',L8,'     STPSZ=',1P,E8.1)", in.intcrd != 0, in.stpsz);
        fwrite(iw, "(5X,'   DMDR= ',L8,'     MPDIP=',L8,'    PROJCT=',L8)", in.dmdr != 0, in.mpdip != 0,
               in.projct != 0);
        fwrite(iw, "(5X,'  READV= ',L8,'     VCFCT=',F8.2)", in.readv != 0, in.vcfct);
        fwrite(iw, "(5X,'   VDPT= ',L8,'       VCI=',L8,'     SFACT=',1P,E8.1)", in.vdpt != 0, in.vci != 0, in.sfact);
        fwrite(iw, "(5X,'  ICAS1= ',I8,'     ICAS2=',I8)", in.icas1, in.icas2);
        fwrite(iw, "(5X,'   IEXC= ',I8,'     IEXC2=',I8)", in.iexc, in.iexc2);
        fwrite(iw, "(1X)");
    }
    // Inputs whose grids or state lists would be undefined.
    if (in.ngrid < 4) stop_with("NGRID MUST BE AT LEAST 4");
    // The number of levels follows the grid: NGRID=16 gives 8, so IEXC may be 1 to 7, and any
    // NGRID up to 9 gives 4, so IEXC may be 1 to 3. vscfx uses the same rule to size its list of
    // states.
    const int nv = std::max(4, int(in.ngrid) / 2);
    if (in.iexc < 1 || in.iexc >= nv || in.iexc2 < 0 || in.iexc2 >= nv)
        stop_with("IEXC AND IEXC2 MUST BE BELOW THE NUMBER OF MODAL LEVELS, MAX(4,NGRID/2)");
    if (in.ncoup < 1 || in.ncoup > 3) stop_with("NCOUP MUST BE 1, 2 OR 3");
    if (in.pe == "QFF   " && in.ncoup == 3) stop_with("PETYP=QFF ALLOWS NCOUP=1 OR 2 ONLY");
    if (in.intcrd) {
        if (master()) {
            lwrite(iw, "PES NEEDED FOR VSCF CALCULATION IS GOING TO BE");
            lwrite(iw, "GENERATED USING NORMAL MODE DISPLACEMENTS");
            fwrite(iw, "(1X,'IN INTERNAL COORDINATES OF INTTYP=',I5)", in.inttyp);
        }
        // The displacements of convrt2 are formed in these internal coordinates, so without a set
        // of them there is nothing to walk in.
        if (ZMAT.nzvar == 0) stop_with("IF INTCRD=.TRUE. THEN NZVAR=3N-6(5 FOR LINEAR)");
        if (in.inttyp != 1 && in.inttyp != 2) stop_with("INTTYP MUST BE 1 OR 2");
        // Three-mode points have no internal-coordinate geometry.
        if (in.ncoup == 3) stop_with("INTCRD=.TRUE. ALLOWS NCOUP=1 OR 2 ONLY");
    }
    const int n3 = 3 * INFOA.nat;
    std::vector<double> g(std::max(n3, 1), 0.0), h(size_t(ncoord) * ncoord, 0.0), dd(3 * size_t(ncoord), 0.0);
    int32_t found = 0;
    // The gradient is optional. When it is missing the buffer is cleared before being stored, so
    // the record holds zeros rather than whatever the read left behind.
    egin(g.data(), n3, found, " $GRAD  ");
    if (found == 0) std::fill(g.begin(), g.end(), 0.0);
    dawrit(IOFILE.idaf, IOFILE.dir(), g.data(), ncoord, 3, 0);
    // The Hessian is the one matrix that cannot be left out, since the modes, the frequencies and
    // through them the spacing of the grids come from it.
    fcmin(h.data(), ncoord, found);
    if (found == 0) {
        if (master())
            fwrite(iw,
                   "(/,/,/,1X,'***** ERROR *****',/,/,1X,'RUNTYP=VSCF REQUIRES THE INPUT OF A $HESS MATRIX.',/,/,1X,"
                   "'PLEASE OBTAIN THIS FROM RUNTYP=HESSIAN AND INPUT IT.',/,/,1X,'IF POSSIBLE, PLEASE SUPPLY "
                   "OPTIONAL $DIPDR AND $GRAD')");
        abrt();
    }
    dawrit(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(ncoord) * ncoord, 4, 0);
    // The dipole derivatives are optional. The record is written only when they were found, so
    // have_dd must be tested before record 34 is read; vscfx does so through derivative_path.
    ddmin(dd.data(), ncoord, found);
    in.have_dd = found != 0;
    if (in.have_dd) dawrit(IOFILE.idaf, IOFILE.dir(), dd.data(), 3 * int64_t(ncoord), 34, 0);
    return in;
}

// A fixed-column numeric field read with blanks ignored; empty gives 0.
double field(const std::string& card, size_t col, size_t width) {
    std::string s;
    // col counts from 1 as on a punched card: field(card, 10, 20) reads the string positions 9 to
    // 28. A card that ends early just ends the loop, and a field that is wholly blank or beyond
    // the end gives 0, which read_restart uses to tell how many modes a record has.
    for (size_t i = col - 1; i < col - 1 + width && i < card.size(); ++i)
        if (card[i] != ' ') s += card[i];
    if (s.empty()) return 0.0;
    // strtod does not know the Fortran exponent letter D, so 1.5D-03 would be read as 1.5.
    // Changing the letter to E keeps the exponent.
    for (char& c : s)
        if (c == 'D' || c == 'd') c = 'E';
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    return v;
}

// Called after each record, so that the points finished so far are on file if the job ends early.
// A unit without an open stream is passed over.
void flush_irc() {
    if (std::FILE* f = unit_stream(kIrc)) std::fflush(f);
}

// Numbering used throughout: s is a mode's place in the sequence, k its number in the harmonic
// analysis, g a grid index and d the index of a point, all counted from 1. Points run singles
// first, then pairs, then triples, with the last grid index fastest. With 3 modes and 16 grid
// points the singles are 1 to 48, the pairs 49 to 816 and the single triple 817 to 4912. Restart
// reading, the point table and the loops of run must agree on this order.
class Grid {
  public:
    // Input, eigenvalues, mode vectors and sequence are held by reference, so they must outlive
    // the object. vscfx changes NCOUP and DMDR in the same input before it calls run, and run sees
    // the changed values.
    Grid(VscfInput& in, int ncoord, int nvib, int nmode, const std::vector<double>& eig, const std::vector<double>& l,
         const std::vector<int>& seq)
        : in(in), ncoord(ncoord), nvib(nvib), nmode(nmode), eig(eig), l(l), seq(seq) {}
    void run(VscfPes& pes);
    bool dipoles = false;
    int failures = 0;
    bool groups = false;      // points shared among process groups
    bool irc_writer = false;  // the master of the whole run, which alone holds IRCDATA

  private:
    VscfInput& in;
    int ncoord, nvib, nmode;
    const std::vector<double>& eig;
    const std::vector<double>& l;
    const std::vector<int>& seq;  // mode number k of sequence s, [s-1]
    // Modes that are not vibrations keep the entry 0, which read_restart takes as a reason to skip
    // a record.
    std::vector<int> map;         // k -> s
    std::vector<double> x0;
    double e0 = 0, mu0[3] = {0, 0, 0};
    std::string label;
    // One flag per grid point, in the order of d. It is set when a restart record supplies the
    // point or when the loop reaches it, in groups that do not compute the point as well, so that
    // the groups keep counting the same open points.
    std::vector<int> done;
    int npts = 0, nstore = 0;
    int points_since = 0;
    // Converged orbitals of the reference and of the last points this process computed, each
    // with its geometry: a point starts from those of the nearest geometry, which is the point
    // just before it along a grid row but, with the points shared among groups or at the start
    // of a row, often one computed a few points earlier.
    struct Seed {
        // va holds the first record named by seed_records and vb the second. vb stays empty unless
        // the run is UHF with beta electrons, and an empty va marks a seed that was never filled.
        std::vector<double> x, va, vb;
    };
    Seed ref_seed;
    std::vector<Seed> seeds;
    size_t seed_next = 0;
    // The seed whose orbitals are in the vector records: an index of seeds, -1 the reference,
    // -2 none kept yet, -3 those of a point whose SCF failed.
    int last_seed = -2;
    void choose_seed();
    void keep_seed(bool reference);
    // Quartic force field.
    std::vector<double> delta, qe1, qd1, qe2, qd2, fh, ft, fu, dm[4], t2, u3, u22;
    std::vector<int> qdone;
    // Indexed by (s1 - 1) * nmode + s2 - 1 and used only with s1 < s2. It starts as all ones;
    // coup_vib replaces the entries when PESALL is off.
    std::vector<int> pairflag;
    // INTCRD: the modes in working internal coordinates (nw x ncoord) and the geometry of every
    // single-mode and pair point (3 nat per point index), with the failed back-transformations.
    std::vector<double> bint, geo;
    // INTTYP=1: the Z-matrix of the $ZMAT coordinates and the matrix U of the working coordinates
    // (primitive values = U working values).
    std::vector<std::array<int, 3>> zref;
    std::vector<double> umat;
    int nw = 0;
    std::vector<int> fail1, fail2;

    int G() const { return in.ngrid; }
    // Place of a pair in the order (1,2), (1,3), ..., counted from 1; it needs s1 < s2. With 4
    // modes the pair (2,3) passes the 3 pairs that start with 1 and adds 1, giving 4, and (3,4)
    // gives 6. Point indices and the force-field arrays are both laid out by this number.
    int pair_ordinal(int s1, int s2) const {
        int p = 0;
        for (int a = 1; a < s1; ++a) p += nmode - a;
        return p + (s2 - s1);
    }
    // Finds a triple by counting through them in loop order, so the result equals the running
    // counter t of the triple loop in run. With 4 modes (1,2,4) is 2 and (2,3,4) is 4. Numbers
    // that do not rise give 0.
    int triple_ordinal(int s1, int s2, int s3) const {
        int t = 0;
        for (int a = 1; a <= nmode; ++a)
            for (int b = a + 1; b <= nmode; ++b)
                for (int c = b + 1; c <= nmode; ++c) {
                    ++t;
                    if (a == s1 && b == s2 && c == s3) return t;
                }
        return 0;
    }
    // With PESALL on, the flags are not looked at. Otherwise coup_vib must have run first, because
    // before that each flag still says yes.
    bool pair_on(int s1, int s2) const { return in.pesall || pairflag[size_t(s1 - 1) * nmode + (s2 - 1)] == 1; }
    // The mode vectors are stored column by column: coordinate j of mode k, both from 1, with k
    // the mode number and not the sequence number.
    double L(int j, int k) const { return l[size_t(j - 1) + size_t(ncoord) * (k - 1)]; }
    void vscftm(int flag);
    void set_geometry(const int* s, const int* g, int n, bool single, const double* amp, int d = 0);
    void print_atoms();
    double energy(double* mu, bool reference = false);
    void read_restart(VscfPes& pes);
    void write_record(const char* kind, int nk, const int* k, int ng, const int* g, double value, const double* mu);
    void coup_vib();
    void qff_steps();
    void mkqff(VscfPes& pes);
    bool draw_point();
    // The last drawn point was this group's, and the one drawn now is the first of a run.
    bool prev_mine = false, run_opened = false;
    void copy_after_point(int d);
    // Groups: the point table (10 rows, one column per point index) and its written flags.
    int table = -1;
    // Communicator of the whole run. Group masters reach the point table through it while their
    // own scope is still the group.
    int32_t wcomm = 0;
    // Kept by the one process that writes IRCDATA; together with first_open it prevents a column
    // from being copied twice.
    std::vector<int> written;
    int first_open = 1, phase_hi = 0;  // the columns the loop under way can fill
    void put_point(int d, int n, const int* k, const int* g, double value, const double* mu);
    void irc_out(int upto = 0);
    void share_qff(const std::vector<std::pair<int, bool>>& pts, int width, const int* kk);
    void intvec();
    void convrt2(const VscfPes& pes);
    int internal_step(std::vector<double>& x, std::vector<double>& ref, const std::vector<double>& dint);
    void store_geometry(int d, const std::vector<double>& x);
    void print_point(int k1, int g1, int k2, int g2, int kind);
    void set_coords(const std::vector<double>& x) const;
    double BI(int a, int k) const { return bint[size_t(a - 1) + size_t(nw) * (k - 1)]; }
    double qff1(int s, double x, double* mu) const;
    double qff2(int i, int j, double xi, double xj) const;
};

// Flag 0 restarts the count of points. Any other value counts one more and ends the job when the
// time left is below one and a half times the average per point. With a limit of 600 s, 500 s gone
// and 5 points done, 100 s remain but 150 s are asked for, so it stops. A limit of zero or less
// switches the test off.
void Grid::vscftm(int flag) {
    if (flag == 0) {
        points_since = 0;
        return;
    }
    ++points_since;
    if (RESTAR.timlim <= 0) return;
    double t = 0;
    tsecnd(t);
    if (RESTAR.timlim - t >= 1.5 * t / points_since) return;
    if (master())
        fwrite(IOFILE.iw,
               "(/,/,1X,'***** FAILURE TO FINISH VSCF CALCULATION *****',/,1X,'NOT ENOUGH TIME TO DO ANOTHER POINT, "
               "TIMLIM=',F8.0,' MINUTES',/,1X,'PLEASE USE THE $VIBSCF GROUP TO RESTART THIS JOB.',/,/)",
               RESTAR.timlim / 60);
    abrt();
}

void Grid::print_atoms() {
    if (!master() || INFOA.nat == 0) return;
    fwrite(IOFILE.iw,
           "(/,1X,'ATOM',6X,'ATOMIC',22X,'COORDINATES (BOHR)',/,11X,'CHARGE',9X,'X',19X,'Y',19X,'Z')");
    for (int i = 1; i <= INFOA.nat; ++i)
        fwrite(IOFILE.iw, "(1X,I3,6X,F5.1,F17.10,2F20.10)", i, INFOA.zan[i], INFOA.c[i][0], INFOA.c[i][1],
               INFOA.c[i][2]);
}

// Cartesian geometry of a point of n modes displaced by amp (in the mass-weighted coordinates of
// the mode vectors); frozen coordinates stay put for single-mode points.
void Grid::set_geometry(const int* s, const int* g, int n, bool single, const double* amp, int d) {
    (void)g;
    const int n3 = 3 * INFOA.nat;
    // With internal coordinates the geometry was worked out beforehand by convrt2 and is only
    // copied here, so amp has no effect. Index d selects it; callers that pass d = 0 get the
    // Cartesian displacement below.
    if (in.intcrd && d > 0 && n <= 2 && n3 > 0) {
        set_coords(std::vector<double>(geo.begin() + size_t(d - 1) * n3, geo.begin() + size_t(d) * n3));
        return;
    }
    // Each point starts again from the reference geometry, so displacements do not add up from one
    // point to the next and the order in which groups compute points does not matter.
    std::vector<double> x(x0);
    for (int i = 0; i < n; ++i) {
        const int k = seq[s[i] - 1];
        for (int j = 1; j <= n3; ++j) x[j - 1] += L(j, k) * amp[i];
    }
    if (single) {
        // Frozen coordinates go back to their reference values after the displacement. The count
        // runs from 1 and entries outside the coordinate range are ignored.
        for (int f = 1; f <= FROZNC.nfrz; ++f) {
            const int j = FROZNC.ifreez[f];
            if (j >= 1 && j <= n3) x[j - 1] = x0[j - 1];
        }
    }
    for (int i = 1; i <= INFOA.nat; ++i)
        for (int c = 0; c < 3; ++c) INFOA.c[i][c] = x[3 * (i - 1) + c];
}

// The vector records the SCF starts from (re-orthonormalised at the new geometry).
std::vector<int> seed_records() {
    // The order matters to keep_seed and choose_seed, which pair the first record with va and the
    // second with vb.
    std::vector<int> r{scfrec::VECA};
    if (WFNOPT.scftyp == "UHF" && INFOA.nb > 0) r.push_back(scfrec::VECB);
    return r;
}

// Squared distance between the current atoms and x, with no alignment and no mass weighting. It
// serves only to compare candidates, so the root is not needed.
double geometry_distance(const std::vector<double>& x) {
    double d = 0;
    for (int i = 1; i <= INFOA.nat; ++i)
        for (int c = 0; c < 3; ++c) {
            const double t = INFOA.c[i][c] - x[3 * (i - 1) + c];
            d += t * t;
        }
    return d;
}

// Puts the orbitals of the nearest stored geometry into the vector records before an SCF. INFOA
// must already hold the geometry of the new point, so energy calls this after set_geometry has
// run. With nothing stored yet the records are left alone.
void Grid::choose_seed() {
    if (RUNOPT.nevals == 0 || last_seed == -2) return;
    int best = -2;
    double dbest = 0;
    // Distances that agree to about one part in 1e12 count as equal. On grids with even spacing,
    // ties between neighbours are common and rounding alone would otherwise decide them.
    auto consider = [&](int id, const Seed& sd) {
        if (sd.va.empty()) return;
        const double d = geometry_distance(sd.x);
        // On a tie the orbitals already in place win, so a walk along a row reads nothing back.
        if (best == -2 || d < dbest * (1 - 1e-12) || (d <= dbest * (1 + 1e-12) && id == last_seed)) best = id, dbest = d;
    };
    consider(-1, ref_seed);
    for (size_t i = 0; i < seeds.size(); ++i) consider(int(i), seeds[i]);
    // Nothing is written when the right orbitals are already in place. After a failed SCF
    // last_seed is -3, which matches no candidate, so the records are then replaced by stored
    // orbitals.
    if (best == -2 || best == last_seed) return;
    const Seed& sd = best < 0 ? ref_seed : seeds[size_t(best)];
    const std::vector<int> recs = seed_records();
    for (size_t r = 0; r < recs.size(); ++r) {
        const std::vector<double>& v = r == 0 ? sd.va : sd.vb;
        dawrit(IOFILE.idaf, IOFILE.dir(), const_cast<double*>(v.data()), int64_t(v.size()), recs[r], 0);
    }
    last_seed = best;
}

// Stores the geometry and the converged orbitals now in the vector records. The reference has a
// place of its own and is not overwritten by later points; the others share a ring of 2 * NGRID
// places, 32 for NGRID=16, in which a new point replaces the oldest.
void Grid::keep_seed(bool reference) {
    Seed* sd = &ref_seed;
    if (!reference) {
        const size_t cap = 2 * size_t(G());
        if (seeds.size() < cap) {
            seeds.emplace_back();
            sd = &seeds.back();
        } else {
            sd = &seeds[seed_next % cap];
        }
        // Next place to overwrite once the ring is full. It is set while the ring is still filling
        // too, so the 33rd point of a 32-place ring goes to place 0, the oldest.
        seed_next = (size_t(sd - seeds.data()) + 1) % cap;
    }
    sd->x.assign(3 * size_t(INFOA.nat), 0.0);
    for (int i = 1; i <= INFOA.nat; ++i)
        for (int c = 0; c < 3; ++c) sd->x[3 * (i - 1) + c] = INFOA.c[i][c];
    const std::vector<int> recs = seed_records();
    for (size_t r = 0; r < recs.size(); ++r) {
        std::vector<double>& v = r == 0 ? sd->va : sd->vb;
        // The length comes from the record itself, so the orbitals are stored at the size in which
        // the SCF wrote them.
        v.assign(size_t(DAIOLN.ifilen[recs[r]]), 0.0);
        daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(v.size()), recs[r], 0);
    }
    // The records still hold these very orbitals, so the seed just kept is also the one in place,
    // and choosing it next costs no write.
    last_seed = reference ? -1 : int(sd - seeds.data());
}

// Energy and dipole at the geometry in INFOA. A result of exactly 0.0 is the sign of an SCF that
// did not converge, which is why FUNCT.e is cleared first; otherwise the energy of the previous
// point could pass for this one. The reference flag only decides where the orbitals are kept.
double Grid::energy(double* mu, bool reference) {
    FUNCT.e = 0;
    // The first energy of this process (group) starts from the initial guess; every later point
    // starts from the converged orbitals of the nearest geometry computed before it.
    choose_seed();
    DRIVER_STEPS.energx();
    const double e = FUNCT.e;
    vscftm(1);
    // An unconverged point leaves no orbitals worth starting from.
    if (e != 0.0) keep_seed(reference);
    else if (last_seed != -2) last_seed = -3;
    if (e == 0.0) {
        ++failures;
        if (master())
            fwrite(IOFILE.iw,
                   "(1X,'*-*-*-*-*',/,1X,'WARNING !',/,1X,'*-*-*-*-*',/,1X,'SCF HAS NOT CONVERGED AT THIS VSCF "
                   "POINT!')");
    }
    // Callers get zeros when no dipole was asked for, so the records and the differences formed
    // from mu hold defined numbers.
    mu[0] = mu[1] = mu[2] = 0;
    if (dipoles) {
        elmomc();
        for (int c = 0; c < 3; ++c) mu[c] = XYZPRP.dm[c];
    }
    return e;
}

// A record is three cards: modes, grid indices, then value and dipole. The widths are fixed
// because read_restart finds the numbers by column: modes from column 6, grid indices from 7, the
// value in 10 to 29 and the dipole from 38. Both forms of the third card keep to these columns, so
// a change here needs the same change there.
void Grid::write_record(const char* kind, int nk, const int* k, int ng, const int* g, double value, const double* mu) {
    if (!irc_writer) return;
    const std::vector<int32_t> kk(k, k + nk), gg(g, g + ng);
    fwrite(kIrc, "('MODE=',3I4)", kk);
    fwrite(kIrc, "(' GRID=',3I4)", gg);
    const std::string k3(kind);
    if (k3 == "DE1" || k3 == "DE2")
        fwrite(kIrc, "('   ',A3,'  =',F20.10,' DDPL',A1,' =',3F14.8)", kind, value, k3.substr(2, 1), mu[0], mu[1],
               mu[2]);
    else
        fwrite(kIrc, "('   ',A5,'=',F20.10,' DIPOLE=',3F14.8)", kind, value, mu[0], mu[1], mu[2]);
    flush_irc();
}

// Takes restart records one by one, checks them against this run, files the values and marks the
// points as finished. It must run after mu0 is known and after map is set. The loop ends at the
// $END card, at the end of the file or after nstore records, so a file cut off before its $END can
// still be used.
void Grid::read_restart(VscfPes& pes) {
    const int iw = IOFILE.iw;
    const bool qff = in.pe == "QFF   ";
    for (int rec = 0; rec < nstore; ++rec) {
        std::string c1, c2, c3;
        if (!card_read_line(IOFILE.ir, c1)) break;
        c1 = card_image(c1);
        std::string tag = c1.substr(0, std::min<size_t>(5, c1.size()));
        tag.resize(5, ' ');
        for (char& ch : tag) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        if (tag == " $END" || tag == "$END ") break;
        if (!card_read_line(IOFILE.ir, c2) || !card_read_line(IOFILE.ir, c3)) break;
        c2 = card_image(c2), c3 = card_image(c3);
        int k[3], g[3];
        // Unused places on the first two cards are blank and come back as 0.
        for (int i = 0; i < 3; ++i) k[i] = int(field(c1, 6 + 4 * i, 4)), g[i] = int(field(c2, 7 + 4 * i, 4));
        const double value = field(c3, 10, 20);
        double mu[3];
        for (int i = 0; i < 3; ++i) mu[i] = field(c3, 38 + 14 * i, 14);
        // The number of modes on the card tells the kind: 7, 0, 0 is a single mode, 8, 7, 0 a
        // pair. No label is read from the third card.
        const int kind = k[1] < 1 ? 1 : (k[2] < 1 ? 2 : 3);
        int s[3] = {0, 0, 0};
        bool ok = true;
        for (int i = 0; i < kind; ++i) {
            // The card carries mode numbers, and the arrays are laid out by sequence, so they are
            // translated here. A mode that is not selected now has a sequence above nmode and
            // rules the record out, as does a number outside 1 to ncoord.
            s[i] = (k[i] >= 1 && k[i] <= ncoord) ? map[k[i]] : 0;
            if (s[i] < 1 || s[i] > nmode) ok = false;
        }
        // Force-field records hold a single point label, 1 to 6 for one mode and 1 to 12 for a
        // pair; grid records hold one index for each mode.
        const int gmax = qff ? (kind == 1 ? 6 : 12) : G();
        for (int i = 0; i < (qff ? 1 : kind); ++i)
            if (g[i] < 1 || g[i] > gmax) ok = false;
        // The order asked for is that of the sequence, not of the mode numbers. With modes 7, 8
        // and 9 the sequence is 9, 8, 7, so a pair is expected as 9 8; written as 8 9 it is
        // skipped.
        if (ok && kind == 2 && !(s[0] < s[1])) ok = false;
        if (ok && kind == 3 && !(s[0] < s[1] && s[1] < s[2])) ok = false;
        if (ok && qff && kind == 3) ok = false;
        // A skipped record is not fatal. Its point keeps its open flag and is computed like any
        // other.
        if (!ok) {
            if (master())
                fwrite(iw, "(1X,'SKIPPING RESTART RECORD OUTSIDE THE MODES OR GRID OF THIS RUN, MODE=',3I4,' GRID=',3I4)",
                       k[0], k[1], k[2], g[0], g[1], g[2]);
            continue;
        }
        int d = 0;
        const int GG = G();
        if (qff) {
            if (kind == 1) {
                d = 6 * (s[0] - 1) + g[0];
                // Force-field records keep total energies and dipoles, because the differences in
                // mkqff combine them with e0 and mu0 themselves.
                qe1[size_t(s[0] - 1) * 6 + g[0] - 1] = value;
                for (int c = 0; c < 3; ++c) qd1[(size_t(s[0] - 1) * 6 + g[0] - 1) * 3 + c] = mu[c];
            } else {
                const int p = pair_ordinal(s[0], s[1]);
                d = 6 * nmode + 12 * (p - 1) + g[0];
                qe2[size_t(p - 1) * 12 + g[0] - 1] = value;
                for (int c = 0; c < 3; ++c) qd2[(size_t(p - 1) * 12 + g[0] - 1) * 3 + c] = mu[c];
            }
            qdone[d - 1] = 1;
        } else if (kind == 1) {
            d = (s[0] - 1) * GG + g[0];
            // A grid record already holds the value relative to the reference, or for pairs and
            // triples the pure coupling, so it is stored as read. The dipole on the card is the
            // total one, and the reference value is taken off here.
            pes.V1(s[0], g[0]) = value;
            for (int c = 0; c < 3; ++c) pes.d1[c][pes.i1(s[0], g[0])] = mu[c] - mu0[c];
            if (master()) fwrite(iw, "(1X,'READ GRID POINT',I4,' FOR MODE',I4)", g[0], k[0]);
        } else if (kind == 2) {
            // The same point index as in the pair loop of run. With 3 modes and NGRID=16, pair
            // (1,3) at grid (2,5) gives 48 + 256 + 16 + 5 = 325.
            d = nmode * GG + (pair_ordinal(s[0], s[1]) - 1) * GG * GG + (g[0] - 1) * GG + g[1];
            pes.V2(s[0], s[1], g[0], g[1]) = value;
            for (int c = 0; c < 3; ++c) pes.d2[c][pes.i2(s[0], s[1], g[0], g[1])] = mu[c] - mu0[c];
            if (master()) fwrite(iw, "(1X,'READ GRID POINTS ',2I4,' FOR MODES',2I4)", g[0], g[1], k[0], k[1]);
        } else {
            const int P = nmode * (nmode - 1) / 2;
            d = nmode * GG + P * GG * GG + (triple_ordinal(s[0], s[1], s[2]) - 1) * GG * GG * GG +
                (g[0] - 1) * GG * GG + (g[1] - 1) * GG + g[2];
            // Only the energy of a triple is kept; the potential has dipole arrays for single
            // modes and pairs alone.
            pes.V3(s[0], s[1], s[2], g[0], g[1], g[2]) = value;
            if (master()) fwrite(iw, "(1X,'READ GRID POINTS ',3I4,' FOR MODES',3I4)", g[0], g[1], g[2], k[0], k[1], k[2]);
        }
        if (!qff && master()) fwrite(iw, "(1X,'DE=',F20.10,' DIPOLE=',3F11.6)", value, mu[0], mu[1], mu[2]);
        if (!qff) done[d - 1] = 1;
        const char* kname = qff ? (kind == 1 ? "DE1" : "DE2") : (kind == 1 ? "DIAGV" : kind == 2 ? "COUPV" : "TRIPV");
        // The record is written again into the new IRCDATA, so that file is complete by itself and
        // can restart the next job without the old one.
        write_record(kname, kind, k, qff ? 1 : kind, g, value, mu);
    }
}

// Estimates how strongly two modes act on the same atoms and turns off pairs below CUTOFF. The dot
// products are taken in absolute value, so contributions from different atoms cannot cancel. Two
// modes that move separate sets of atoms give 0. With the default CUTOFF of 0.0 each pair stays
// on, since the test admits equality.
void Grid::coup_vib() {
    const int nat = INFOA.nat;
    for (int s1 = 1; s1 <= nmode; ++s1)
        for (int s2 = s1 + 1; s2 <= nmode; ++s2) {
            const int k1 = seq[s1 - 1], k2 = seq[s2 - 1];
            double st = 0;
            if (in.intcrd && nat > 0) {
                // In internal coordinates the overlap is taken coordinate by coordinate, which
                // needs the array filled by intvec.
                for (int i = 1; i <= nw; ++i) st += std::abs(BI(i, k1) * BI(i, k2));
            } else {
                for (int a = 1; a <= nat; ++a) {
                    double dot = 0;
                    for (int c = 1; c <= 3; ++c) dot += L(3 * (a - 1) + c, k1) * L(3 * (a - 1) + c, k2);
                    st += std::abs(dot);
                }
            }
            if (master()) fwrite(IOFILE.iw, "(1X,' MODES ',I5,1X,I5,1X,' COUPLING STRENGTH ',1P,E8.1)", k1, k2, st);
            pairflag[size_t(s1 - 1) * nmode + (s2 - 1)] = st >= in.cutoff ? 1 : 0;
        }
}

double Grid::qff1(int s, double x, double* mu) const {
    const double v = 0.5 * x * x * fh[s - 1] + x * x * x * ft[s - 1] / 6 + x * x * x * x * fu[s - 1] / 24;
    for (int c = 0; c < 3; ++c) {
        const size_t i = size_t(s - 1) * 3 + c;
        mu[c] = dipoles ? x * dm[0][i] + 0.5 * x * x * dm[1][i] + x * x * x * dm[2][i] / 6 + x * x * x * x * dm[3][i] / 24
                        : 0.0;
    }
    return v;
}

double Grid::qff2(int i, int j, double xi, double xj) const {
    // The coefficients are stored for i < j, and the two cubic terms are not alike. Mode numbers
    // and coordinates have to be exchanged together, or the term in xi * xi * xj would be applied
    // to the wrong mode.
    if (i > j) std::swap(i, j), std::swap(xi, xj);
    const int p = pair_ordinal(i, j) - 1;
    // Only terms that contain both coordinates appear, so the sum is the coupling alone and
    // vanishes when either mode is at rest. This matches the pair values of a direct grid, from
    // which the single-mode parts have been taken off.
    return 0.5 * (xi * xi * xj * t2[2 * p] + xi * xj * xj * t2[2 * p + 1]) + xi * xi * xi * xj * u3[2 * p] / 6 +
           xi * xj * xj * xj * u3[2 * p + 1] / 6 + 0.25 * xi * xi * xj * xj * u22[p];
}

// The heading and the finite-difference step of every selected mode.
void Grid::qff_steps() {
    // Fills delta, which both convrt2 and mkqff read. With INTCRD run calls this early because the
    // geometries need the steps; otherwise mkqff calls it when it finds delta still empty.
    const int iw = IOFILE.iw;
    const bool m = master();
    if (m) fwrite(iw, "(/,7X,19(1H-),/,7X,'QUARTIC FORCE FIELD',/,7X,19(1H-),/)");
    if (in.stpszx[0] == 0.0)
        for (int s = 1; s <= nmode; ++s) in.stpszx[s - 1] = 1.0;
    delta.assign(ncoord + 1, 0.0);
    for (int s = 1; s <= nmode; ++s) {
        const int k = seq[s - 1];
        // The eigenvalue must be positive, which vscfx checks for treated modes. The step goes
        // with the inverse fourth root of it, so a mode with an eigenvalue 16 times as large gets
        // half the step: stiff modes move less.
        const double lam = eig[k - 1];
        const double dl = std::sqrt(6350783082500.999 / (std::sqrt(lam) * 968288752762358.1)) * in.stpsz *
                          1.8897261635610907 * in.stpszx[nmode - s];
        // Indexed by mode number k and not by sequence.
        delta[k] = dl;
        // Fourth differences are divided by the fourth power of the step, so a small step
        // magnifies noise in the energies. A step of 0.1 gives 1.0e-4 and passes quietly; below
        // about 0.032 a warning is printed, and below 0.01 the run stops.
        const double x = 1.0e-08 / (dl * dl * dl * dl);
        if (x > 1) stop_with("QFF> *** ERROR, STPSZ IS TOO SMALL");
        if (x > 0.01 && m) {
            lwrite(iw, "QFF> *** WARNING, STPSZ MAY BE TOO SMALL.");
            fwrite(iw, "(1X,'QFF> *** FOURTH-ORDER DERIVATIVES SMALLER THAN ',1P,D9.1,' MAY OVERFLOW.')", x);
        }
    }
    if (m) {
        lwrite(iw, "QFF> -- STEPSIZE FOR NORMAL COORDINATES");
        for (int s = 1; s <= nmode; ++s)
            fwrite(iw, "(1X,'QFF>    ',I5,F12.2,' / AMU**0.5-BOHR')", seq[s - 1], delta[seq[s - 1]]);
    }
}

// Decides whether this group computes the next open point; without groups the answer is yes. The
// loops call it once for each open point in each group, including points that go to others, so the
// groups must agree on which points are open. That is why the flags are broadcast after a restart.
bool Grid::draw_point() {
    if (!groups) return true;
    int32_t owner = 0, mine = 0;
    gpxjcount(0, owner, mine);
    // True when a point of this group follows one that was not its own. copy_after_point then
    // collects all finished columns instead of only the nearby ones.
    run_opened = mine != 0 && !prev_mine;
    prev_mine = mine != 0;
    return mine != 0;
}

// After a point of this group: the master of the run copies the finished points into IRCDATA,
// near its own point between points of a run and all of them at the first point of a run (the
// other groups may be far ahead by then).
void Grid::copy_after_point(int d) { irc_out(run_opened ? 0 : d + 2 * GPXJ.ngroup); }

// After a phase of force-field points shared among groups: the energies and dipoles of every
// group's points reach every process, and the master of the run copies the records still in
// the point table into IRCDATA. width is 6 (single-mode points) or 12 (pair points).
void Grid::share_qff(const std::vector<std::pair<int, bool>>& pts, int width, const int*) {
    if (!groups) return;
    // This call closes the finished phase of the shared counter. prev_mine is cleared along with
    // it, so the first point drawn in the next phase counts as the opening of a run.
    int32_t owner = 0, mine = 0;
    gpxjcount(1, owner, mine);
    prev_mine = false;
    // Read before the change of scope, while it still means the master of the group. After the
    // next line only one process of the whole run would answer yes.
    const bool gm = PAR.maswrk != 0;
    gpxj_scope(0);
    std::vector<double>& e = width == 6 ? qe1 : qe2;
    std::vector<double>& mu = width == 6 ? qd1 : qd2;
    // Point index d to the element of the energy array.
    auto slot = [&](int d) { return size_t(width == 6 ? d - 1 : d - 1 - 6 * nmode); };
    std::vector<double> be(e.size(), 0.0), bm(mu.size(), 0.0);
    // Only group masters put values into the sum. All processes of a group hold the same points,
    // so letting each one contribute would count an energy as often as the group has members.
    // Zeros stand in for points of other groups, so the sum is a merge and not an addition.
    if (gm)
        for (const auto& [d, own] : pts)
            if (own) {
                be[slot(d)] = e[slot(d)];
                for (int c = 0; c < 3; ++c) bm[3 * slot(d) + c] = mu[3 * slot(d) + c];
            }
    pxj_gsumf(5840, be.data(), int64_t(be.size()));
    pxj_gsumf(5841, bm.data(), int64_t(bm.size()));
    for (const auto& [d, own] : pts) {
        // From here a point counts as finished in all groups. Points computed by this group keep
        // their own values; the others are taken from the sum.
        qdone[d - 1] = 1;
        if (own) continue;
        e[slot(d)] = be[slot(d)];
        for (int c = 0; c < 3; ++c) mu[3 * slot(d) + c] = bm[3 * slot(d) + c];
    }
    // Every group's points are in the point table by now (the sums above wait for all).
    irc_out();
    gpxj_scope(1);
}

// A finished point of this group into column d of the point table (group masters only).
void Grid::put_point(int d, int n, const int* k, const int* g, double value, const double* mu) {
    // Rows 1 to 3 hold the modes, 4 to 6 the grid indices, 7 the value and 8 to 10 the dipole.
    // Unused places stay 0, from which irc_out finds the number of modes.
    double rec[10] = {0, 0, 0, 0, 0, 0, value, mu[0], mu[1], mu[2]};
    for (int i = 0; i < n; ++i) rec[i] = k[i], rec[3 + i] = g[i];
    pxj_put_comm(table, 1, 10, d, d, rec, wcomm);
}

// The master of the run copies every newly finished point of the table into IRCDATA; a value of
// exactly 0.0 marks a column nobody has filled yet.
void Grid::irc_out(int upto) {
    if (!irc_writer || table < 0) return;
    // Columns before the first open one are written, and none past the end of the current loop
    // can be filled yet: one patch of all ten rows covers every candidate. Between points the
    // patch stops a few tasks beyond this group's own point (other groups draw about as far),
    // so it reaches one or two data servers; the call at the end of a loop takes the rest.
    while (first_open <= phase_hi && written[first_open - 1]) ++first_open;
    // A zero or missing argument takes everything up to the end of the phase; a positive one
    // limits the patch to that column.
    const int hi = upto > 0 ? std::min(phase_hi, upto) : phase_hi;
    if (first_open > hi) return;
    const int n = hi - first_open + 1;
    std::vector<double> recs(10 * size_t(n));
    pxj_get_comm(table, 1, 10, first_open, hi, recs.data(), wcomm);
    static const char* kinds[3] = {"DIAGV", "COUPV", "TRIPV"};
    for (int d = first_open; d <= hi; ++d) {
        const double* rec = &recs[10 * size_t(d - first_open)];
        // Row 7 still holds the zero written at the start when no group has delivered the column,
        // so it is left for a later call. Columns may be finished in any order, and first_open
        // moves on only past an unbroken stretch of written ones.
        if (written[d - 1] || rec[6] == 0.0) continue;
        written[d - 1] = 1;
        int k[3], g[3], nk = 0;
        for (int i = 0; i < 3; ++i) {
            k[i] = int(rec[i]), g[i] = int(rec[3 + i]);
            if (k[i] > 0) nk = i + 1;
        }
        // Force-field records carry one point label even for a pair, so a single grid index is
        // written; for grids there are as many indices as modes.
        if (in.pe == "QFF   ")
            write_record(nk == 1 ? "DE1" : "DE2", nk, k, 1, g, rec[6], rec + 7);
        else
            write_record(kinds[nk - 1], nk, k, nk, g, rec[6], rec + 7);
    }
}

// Builds the quartic force field in four stages: single-mode energies, their differences, pair
// energies, their differences. With groups the values are shared before the differences are
// formed, because one difference may use points from several groups. The loops of run then
// evaluate the polynomials instead of computing energies at grid points.
void Grid::mkqff(VscfPes& pes) {
    const int iw = IOFILE.iw;
    const bool m = master();
    (void)pes;
    if (delta.empty()) qff_steps();
    const int npair = nmode * (nmode - 1) / 2;
    // Six points for a mode and twelve for a pair: 3 modes with pairs need 18 + 36 = 54.
    const int total = 6 * nmode + (in.ncoup == 2 ? 12 * npair : 0);
    if (m) {
        fwrite(iw, "(/,1X,'QFF> COMPUTE THE ENERGIES AND DIPOLE MOMENTS AT ','GRIDS ( ONE-MODE TERMS ).')");
        fwrite(iw, "(1X,'QFF> ENERGIES AT 6 GRIDS ALONG EACH NORMAL ','COORDINATES ARE REQUIRED.')");
        fwrite(iw, "(1X,'QFF> -- ',I6.6,' POINTS FOR ONE-MODE TERMS.',/)", 6 * nmode);
        if (in.ncoup == 2) {
            fwrite(iw, "(1X,'QFF> COMPUTE THE ENERGIES AND DIPOLE MOMENTS AT ','GRIDS ( TWO-MODE TERMS ).')");
            fwrite(iw, "(1X,'QFF> ENERGIES AT 12 GRIDS FOR EACH COUPLE OF ','NORMAL COORDINATES ARE REQUIRED.')");
            fwrite(iw, "(1X,'QFF> -- ',I6.6,' POINTS FOR TWO-MODE TERMS.',/)", 12 * npair);
        }
        fwrite(iw, "(3X,'TOTAL NUMBER OF POINTS = ',I10.10)", total);
    }
    // Displacements in units of the step, listed by point label: label 1 is +3 steps, label 3 is
    // +1 and label 4 is -1. Restart records hold only the label, and the differences below pick
    // energies by it, so the order in these tables and in those of convrt2 must stay the same.
    static const int mc[6] = {3, 2, 1, -1, -2, -3};
    static const int ac[12] = {3, 1, 1, 3, 1, 1, -1, -1, -3, -1, -1, -3};
    static const int bc[12] = {1, 1, 3, -1, -1, -3, 3, 1, 1, -3, -1, -1};
    auto point = [&](int n, const int* s, const double* amp, double* mu, int d) {
        if (m && !in.intcrd) lwrite(iw, "CARTESIAN NORMAL MODE DISPLACEMENT WAS USED");
        int g[2] = {0, 0};
        set_geometry(s, g, n, false, amp, d);
        print_atoms();
        const double e = energy(mu);
        if (e == 0.0 && m)
            fwrite(iw, "(1X,'*-*-*-*-*',/,1X,'ERROR TERMINATION !',/,1X,'SCF HAS NOT CONVERGED!',/,1X,'*-*-*-*-*')");
        return e;
    };
    // With groups each point is computed by the group the counter gives it to; the values
    // meet after each phase.
    std::vector<std::pair<int, bool>> pts1, pts2;
    if (groups) {
        int32_t owner = 0, mine = 0;
        gpxjcount(1, owner, mine);
    }
    phase_hi = 6 * nmode;
    // The points of each phase go out in runs of neighbours (see the grid loops).
    if (groups && !in.blank) {
        // The number declared has to equal the number of calls to draw_point in the loop below, so
        // both skip the points a restart has supplied.
        int32_t n = 0;
        for (int d = 1; d <= 6 * nmode; ++d) n += qdone[d - 1] ? 0 : 1;
        gpxjcount_runs(n);
    }
    if (!in.blank)
        for (int s = 1; s <= nmode; ++s) {
            const int k = seq[s - 1];
            for (int c = 1; c <= 6; ++c) {
                const int d = 6 * (s - 1) + c;
                if (qdone[d - 1]) continue;
                const bool mine = draw_point();
                pts1.emplace_back(d, mine);
                if (!mine) continue;
                if (m)
                    fwrite(iw, "(/,1X,'QFF> ENERGY FOR',I2,'DQ ALONG MODE ',I3.3,': ',I6.6,' POINTS LEFT.',/)", mc[c - 1],
                           k, total - d + 1);
                // delta is already an amplitude along the mode vector, so no further factor is
                // applied.
                double amp = mc[c - 1] * delta[k], mu[3];
                const double e = point(1, &s, &amp, mu, d);
                // The total energy is kept, not the difference from e0, because the fourth
                // difference below brings in e0 itself.
                qe1[size_t(s - 1) * 6 + c - 1] = e;
                for (int a = 0; a < 3; ++a) qd1[(size_t(s - 1) * 6 + c - 1) * 3 + a] = mu[a];
                qdone[d - 1] = 1;
                // Without groups the record goes straight to the file. With groups only the writer
                // of the whole run holds the file, so the master of the group leaves the point in
                // the table for it.
                if (!groups) {
                    write_record("DE1", 1, &k, 1, &c, e, mu);
                } else if (m) {
                    put_point(d, 1, &k, &c, e, mu);
                    copy_after_point(d);
                }
            }
        }
    share_qff(pts1, 6, nullptr);
    fh.assign(nvib, 0.0), ft.assign(nvib, 0.0), fu.assign(nvib, 0.0);
    for (auto& v : dm) v.assign(3 * size_t(nvib), 0.0);
    for (int s = 1; s <= nmode; ++s) {
        const int k = seq[s - 1];
        const double dl = delta[k];
        auto E = [&](int c) { return qe1[size_t(s - 1) * 6 + c - 1]; };
        auto MU = [&](int c, int a) { return qd1[(size_t(s - 1) * 6 + c - 1) * 3 + a]; };
        // The quadratic term is the eigenvalue of the input Hessian and is not measured from the
        // energies. Only the cubic and quartic terms come from differences.
        fh[s - 1] = eig[k - 1];
        // Central difference over the points at 3, 1, -1 and -3 steps, which lie two steps apart,
        // hence the 8. For an energy of x cubed and a step of 1 it gives (27 - 3 - 3 + 27) / 8 =
        // 6, the exact third derivative.
        ft[s - 1] = (E(1) - 3 * E(3) + 3 * E(4) - E(6)) / (8 * dl * dl * dl);
        // Uses the points at two steps, one step and the reference energy as the middle one. For x
        // to the fourth the sum is 16 - 4 + 0 - 4 + 16 = 24, again exact. e0 must therefore come
        // from the same method as the points, whether computed or read.
        fu[s - 1] = (E(2) - 4 * E(3) + 6 * e0 - 4 * E(4) + E(5)) / (dl * dl * dl * dl);
        if (dipoles)
            for (int a = 0; a < 3; ++a) {
                const size_t i = size_t(s - 1) * 3 + a;
                // First to fourth derivatives of each dipole component. The third and fourth use
                // the same combinations of points as the energy, with mu0 as the middle value.
                dm[0][i] = (MU(3, a) - MU(4, a)) / (2 * dl);
                dm[1][i] = (MU(3, a) + MU(4, a) - 2 * mu0[a]) / (dl * dl);
                dm[2][i] = (MU(1, a) - 3 * MU(3, a) + 3 * MU(4, a) - MU(6, a)) / (8 * dl * dl * dl);
                dm[3][i] = (MU(2, a) - 4 * MU(3, a) + 6 * mu0[a] - 4 * MU(4, a) + MU(5, a)) / (dl * dl * dl * dl);
            }
        if (m) {
            fwrite(iw, "(1X,'QFF>  MODE= ',I3)", k);
            fwrite(iw, "(1X,'QFF>     HII= ',1P,D16.8,' [HARTREE/AMU-BOHR**2]')", fh[s - 1]);
            fwrite(iw, "(1X,'QFF>    TIII= ',1P,D16.8,' [HARTREE/AMU**(3/2)-BOHR**3]')", ft[s - 1]);
            fwrite(iw, "(1X,'QFF>   UIIII= ',1P,D16.8,' [HARTREE/AMU**2-BOHR**4]',/)", fu[s - 1]);
            if (dipoles) {
                static const char* ax[3] = {"X", "Y", "Z"};
                for (int a = 0; a < 3; ++a) {
                    const size_t i = size_t(s - 1) * 3 + a;
                    fwrite(iw, "(1X,'QFF>    DM',A1,'I= ',1P,D16.8,' [DEBYE/AMU**(1/2)-BOHR]')", ax[a], dm[0][i]);
                    fwrite(iw, "(1X,'QFF>   DM',A1,'II= ',1P,D16.8,' [DEBYE/AMU-BOHR**2]')", ax[a], dm[1][i]);
                    fwrite(iw, "(1X,'QFF>  DM',A1,'III= ',1P,D16.8,' [DEBYE/AMU**(3/2)-BOHR**3]')", ax[a], dm[2][i]);
                    fwrite(iw, "(1X,'QFF> DM',A1,'IIII= ',1P,D16.8,' [DEBYE/AMU**2-BOHR**4]')", ax[a], dm[3][i]);
                }
            }
        }
    }
    flush_irc();
    // Cleared and given at least one element even without pairs, so the arrays exist when the
    // function returns early for NCOUP=1.
    t2.assign(2 * size_t(std::max(npair, 1)), 0.0), u3.assign(2 * size_t(std::max(npair, 1)), 0.0);
    u22.assign(std::max(npair, 1), 0.0);
    if (in.ncoup < 2) return;
    // From now on the table can be filled up to its last column, and irc_out may look that far.
    phase_hi = nstore;
    if (groups && !in.blank) {
        int32_t n = 0;
        for (int s1 = 1; s1 <= nmode; ++s1)
            for (int s2 = s1 + 1; s2 <= nmode; ++s2)
                if (pair_on(s1, s2))
                    for (int c = 1; c <= 12; ++c)
                        n += qdone[size_t(6 * nmode + 12 * (pair_ordinal(s1, s2) - 1) + c - 1)] ? 0 : 1;
        gpxjcount_runs(n);
    }
    if (!in.blank)
        for (int s1 = 1; s1 <= nmode; ++s1)
            for (int s2 = s1 + 1; s2 <= nmode; ++s2) {
                if (!pair_on(s1, s2)) continue;
                const int k1 = seq[s1 - 1], k2 = seq[s2 - 1], p = pair_ordinal(s1, s2);
                for (int c = 1; c <= 12; ++c) {
                    const int d = 6 * nmode + 12 * (p - 1) + c;
                    if (qdone[d - 1]) continue;
                    const bool mine = draw_point();
                    pts2.emplace_back(d, mine);
                    if (!mine) continue;
                    if (m)
                        fwrite(iw,
                               "(/,1X,'QFF> ENERGY FOR',I2,'DQ ALONG MODE ',I3.3,' AND',I2,'DQ ALONG MODE ',I3.3,': ',"
                               "I6.6,' POINTS LEFT.',/)",
                               ac[c - 1], k1, bc[c - 1], k2, total - d + 1);
                    const int ss[2] = {s1, s2};
                    const double amp[2] = {ac[c - 1] * delta[k1], bc[c - 1] * delta[k2]};
                    double mu[3];
                    const double e = point(2, ss, amp, mu, d);
                    qe2[size_t(p - 1) * 12 + c - 1] = e;
                    for (int a = 0; a < 3; ++a) qd2[(size_t(p - 1) * 12 + c - 1) * 3 + a] = mu[a];
                    qdone[d - 1] = 1;
                    const int kk[2] = {k1, k2};
                    if (!groups) {
                        write_record("DE2", 2, kk, 1, &c, e, mu);
                    } else if (m) {
                        // put_point copies two grid entries for a pair, so the array needs a
                        // second element although a force-field point has just one label.
                        const int cc[2] = {c, 0};
                        put_point(d, 2, kk, cc, e, mu);
                        copy_after_point(d);
                    }
                }
            }
    share_qff(pts2, 12, nullptr);
    for (int s1 = 1; s1 <= nmode; ++s1)
        for (int s2 = s1 + 1; s2 <= nmode; ++s2) {
            if (!pair_on(s1, s2)) continue;
            const int k1 = seq[s1 - 1], k2 = seq[s2 - 1], p = pair_ordinal(s1, s2);
            const double di = delta[k1], dj = delta[k2];
            // Pair energy at (a di, b dj) from the fixed table of the 12 points.
            auto E = [&](int a, int b) {
                // Looks a point up by its displacements rather than by its position in the list.
                // The combinations asked for below are all in the table, so the final return is
                // not reached by them.
                for (int c = 0; c < 12; ++c)
                    if (ac[c] == a && bc[c] == b) return qe2[size_t(p - 1) * 12 + c];
                return 0.0;
            };
            // Single-mode energy of the first mode at one step up or down: offsets 2 and 3 are
            // labels 3 and 4, displaced by +1 and -1.
            auto Ei = [&](int sgn) { return qe1[size_t(s1 - 1) * 6 + (sgn > 0 ? 2 : 3)]; };
            auto Ej = [&](int sgn) { return qe1[size_t(s2 - 1) * 6 + (sgn > 0 ? 2 : 3)]; };
            const int q = p - 1;
            // The difference between plus and minus in mode j keeps what is odd in j, and the
            // single-mode energies remove the part that belongs to j alone. For an energy of xi *
            // xi * xj and unit steps it gives 4 / 2 = 2, the exact derivative. qff2 multiplies it
            // by one half.
            t2[2 * q] = (E(1, 1) + E(-1, 1) - E(1, -1) - E(-1, -1) - 2 * Ej(1) + 2 * Ej(-1)) / (2 * di * di * dj);
            t2[2 * q + 1] = (E(1, 1) + E(1, -1) - E(-1, 1) - E(-1, -1) - 2 * Ei(1) + 2 * Ei(-1)) / (2 * di * dj * dj);
            // A third difference in i, taken at plus and minus one step of j and subtracted. For
            // xi cubed times xj and unit steps the sum is 96, and 96 / 16 = 6.
            u3[2 * q] = (E(3, 1) - 3 * E(1, 1) + 3 * E(-1, 1) - E(-3, 1) - E(3, -1) + 3 * E(1, -1) - 3 * E(-1, -1) +
                         E(-3, -1)) /
                        (16 * di * di * di * dj);
            u3[2 * q + 1] = (E(1, 3) - 3 * E(1, 1) + 3 * E(1, -1) - E(1, -3) - E(-1, 3) + 3 * E(-1, 1) -
                             3 * E(-1, -1) + E(-1, -3)) /
                            (16 * di * dj * dj * dj);
            // The sum over the four corners less the single-mode energies. e0 enters four times
            // from the corners and eight times from the subtracted terms, so four more are added
            // to make a constant energy cancel.
            u22[q] = (E(1, 1) + E(-1, 1) + E(1, -1) + E(-1, -1) - 2 * (Ei(1) + Ei(-1) + Ej(1) + Ej(-1)) + 4 * e0) /
                     (di * di * dj * dj);
            if (m) {
                fwrite(iw, "(1X,'QFF>  MODE (I,J)=( ',I3,', ',I3,')')", k1, k2);
                fwrite(iw, "(1X,'QFF>    TIIJ= ',1P,D16.8,' [HARTREE/AMU**(3/2)-BOHR**3]')", t2[2 * q]);
                fwrite(iw, "(1X,'QFF>    TJJI= ',1P,D16.8,' [HARTREE/AMU**(3/2)-BOHR**3]')", t2[2 * q + 1]);
                fwrite(iw, "(1X,'QFF>   UIIIJ= ',1P,D16.8,' [HARTREE/AMU**2-BOHR**4]')", u3[2 * q]);
                fwrite(iw, "(1X,'QFF>   UJJJI= ',1P,D16.8,' [HARTREE/AMU**2-BOHR**4]')", u3[2 * q + 1]);
                fwrite(iw, "(1X,'QFF>   UIIJJ= ',1P,D16.8,' [HARTREE/AMU**2-BOHR**4]',/)", u22[q]);
            }
        }
    flush_irc();
}

void Grid::set_coords(const std::vector<double>& x) const {
    for (int i = 1; i <= INFOA.nat; ++i)
        for (int c = 0; c < 3; ++c) INFOA.c[i][c] = x[3 * (i - 1) + c];
}

// The normal modes in working internal coordinates, B = W L, W the Wilson matrix at the input
// geometry.
void Grid::intvec() {
    const int n3 = 3 * INFOA.nat;
    // The B-matrix is formed for the coordinates now in INFOA. run calls this before it rebuilds
    // the molecule in the frame of the Z-matrix, while mode vectors and atoms still share the
    // input frame.
    bandbi();
    nw = ZMAT.nvar;
    std::vector<double> w(size_t(nw) * n3);
    daread(IOFILE.idaf, IOFILE.dir(), w.data(), int64_t(nw) * n3, 49, 0);
    bint.assign(size_t(nw) * ncoord, 0.0);
    for (int j = 1; j <= ncoord; ++j)
        for (int a = 1; a <= nw; ++a) {
            double v = 0;
            // Both factors are stored by columns: row a of w times column j of the modes gives the
            // change of internal coordinate a per unit of mode j.
            for (int l = 1; l <= n3; ++l) v += w[size_t(a - 1) + size_t(nw) * (l - 1)] * L(l, j);
            bint[size_t(a - 1) + size_t(nw) * (j - 1)] = v;
        }
}

// One step of dint in the working internal coordinates from x, whose B-matrix records are
// current; ref holds the intended values of the walk and moves by dint. x moves to the geometry
// reached. Returns 1 when the back-transformation failed, including an iteration that left
// without reaching the intended values (checked here, since the iteration also stops when it
// runs away).
int Grid::internal_step(std::vector<double>& x, std::vector<double>& ref, const std::vector<double>& dint) {
    const int n3 = 3 * INFOA.nat;
    if (in.inttyp == 1) {
        // The Z-matrix conversion is exact: the point's values rebuild the molecule.
        const int nz = ZMAT.nzvar;
        // The step is added to the intended values and the whole molecule is rebuilt from them, so
        // no error builds up along a walk and this branch reports no failure.
        for (int a = 0; a < nw; ++a) ref[a] += dint[a];
        std::vector<double> v(static_cast<size_t>(nz), 0.0);
        for (int j = 0; j < nw; ++j)
            for (int i = 0; i < nz; ++i) v[size_t(i)] += umat[size_t(i) + size_t(nz) * j] * ref[size_t(j)];
        convrt(v.data(), zref, INFOA.nat, false);
        for (int i = 1; i <= INFOA.nat; ++i)
            for (int c = 0; c < 3; ++c) x[size_t(3 * (i - 1) + c)] = INFOA.c[i][size_t(c)];
        return 0;
    }
    const double pi = std::acos(-1.0);
    // Brings a difference of angles to the nearest equivalent value. A torsion going from 3.1 to
    // -3.1 differs by -6.2, which becomes about 0.083, so crossing the half turn stays a small
    // step.
    auto wrap = [&](double r) { return r - 2 * pi * std::round(r / (2 * pi)); };
    std::vector<double> q0(nw), q1(nw);
    // Record 47 has the internal coordinates of the starting geometry. It is current only if the
    // caller has run bandbi there, which restart_at takes care of.
    daread(IOFILE.idaf, IOFILE.dir(), q0.data(), nw, 47, 0);
    set_coords(x);
    // Aim at the intended values, so that the small misses of the iteration do not add up
    // along a walk.
    std::vector<double> dx(std::max(n3, nw), 0.0);
    for (int a = 0; a < nw; ++a) {
        ref[a] += dint[a];
        dx[a] = wrap(ref[a] - q0[a]);
    }
    // dx goes in as an internal displacement and comes back as a Cartesian one, so it was sized
    // for the longer of the two.
    int fail = updisp(dx.data(), nw, n3, 0.3, false, 10, true);
    for (int j = 0; j < n3; ++j) x[j] += dx[j];
    set_coords(x);
    daread(IOFILE.idaf, IOFILE.dir(), q1.data(), nw, 47, 0);
    // One coordinate that misses its intended value by more than 1.0e-3 marks the step as failed,
    // whatever updisp itself reported. x has moved all the same, and the callers repair it.
    for (int a = 0; a < nw; ++a)
        if (std::fabs(wrap(q1[a] - ref[a])) > 1.0e-3) fail = 1;
    return fail;
}

void Grid::store_geometry(int d, const std::vector<double>& x) {
    const int n3 = 3 * INFOA.nat;
    std::copy(x.begin(), x.begin() + n3, geo.begin() + size_t(d - 1) * n3);
}

void Grid::print_point(int k1, int g1, int k2, int g2, int kind) {
    if (!master()) return;
    if (kind == 1)
        fwrite(IOFILE.iw, "(1X,'MODE ',I5,' GRID POINT ',I5)", k1, g1);
    else if (kind == 2)
        fwrite(IOFILE.iw, "(1X,'MODE ',I5,' GRID POINT ',I5,5X,'MODE ',I5,' GRID POINT ',I5)", k1, g1, k2, g2);
    else
        fwrite(IOFILE.iw, "(1X,'MODE1 ',I5,' MODE2 ',I5,' GRID POINT ',I5)", k1, k2, g1);
}

// Geometries of every single-mode and pair point from displacements of the internal coordinates
// along the modes: grid runs walk outwards from the reference in steps of one grid spacing, the
// force field steps from the reference to each point.
void Grid::convrt2(const VscfPes& pes_in) {
    VscfPes& pes = const_cast<VscfPes&>(pes_in);
    const int iw = IOFILE.iw, nat = INFOA.nat, n3 = 3 * nat, GG = G();
    const bool m = master();
    const bool qff = in.pe == "QFF   ";
    // One geometry for each point index, in the order used by the table and by set_geometry.
    // Failures are counted by mode and by pair for the report at the end.
    geo.assign(size_t(nstore) * n3, 0.0);
    fail1.assign(nmode, 0);
    fail2.assign(size_t(nmode) * nmode, 0);
    std::vector<double> x(n3), dint(nw), ref(nw);
    // Moves the walk to a given geometry. The coordinates must be set before bandbi, which forms
    // the internal-coordinate records for them, and ref is read only afterwards; internal_step
    // depends on all three being in step.
    auto restart_at = [&](const std::vector<double>& from) {
        x = from;
        set_coords(x);
        bandbi();
        daread(IOFILE.idaf, IOFILE.dir(), ref.data(), nw, 47, 0);
    };
    auto add_mode = [&](std::vector<double>& v, int k, double a) {
        for (int i = 1; i <= nw; ++i) v[i - 1] += a * BI(i, k);
    };
    auto row = [&](int d) { return std::vector<double>(geo.begin() + size_t(d - 1) * n3, geo.begin() + size_t(d) * n3); };
    auto warn_previous = [&]() {
        if (m) fwrite(iw, "(10X,'WARNING: DISPLACEMENT FROM PREVIOUS POINT WAS USED')");
    };
    auto first_failed = [&]() { stop_with("ERROR ON THE VERY FIRST DISPLACEMENT"); };
    const int npair = nmode * (nmode - 1) / 2;
    if (!qff) {
        // The two halves start on either side of the reference: with NGRID=16 the first goes from
        // 8 down to 1 and the second from 9 up to 16. Points 8 and 9 lie half a spacing below and
        // above it.
        const int mid = GG / 2;
        for (int s = 1; s <= nmode; ++s) {
            const int k = seq[s - 1];
            for (int half = 0; half < 2; ++half) {
                restart_at(x0);
                const int gs = half == 0 ? mid : mid + 1, ge = half == 0 ? 1 : GG, dir = half == 0 ? -1 : 1;
                for (int g = gs; dir < 0 ? g >= ge : g <= ge; g += dir) {
                    print_point(k, g, 0, 0, 1);
                    std::fill(dint.begin(), dint.end(), 0.0);
                    // The first step covers the whole displacement from the reference, later ones
                    // the difference to the neighbour just done. Short steps help the
                    // back-transformation converge.
                    add_mode(dint, k, kSqrtC * (g == gs ? pes.Q(s, g) : pes.Q(s, g) - pes.Q(s, g - dir)));
                    const std::vector<double> from = x;
                    if (internal_step(x, ref, dint)) {
                        if (g == gs) first_failed();
                        // A failed step is replaced by carrying on in a straight line through the
                        // last two geometries. At the second point of the lower half only one
                        // exists and the reference serves as the other. With NGRID=16 it is half a
                        // spacing away, so its difference is doubled. The upper half can use point
                        // mid, which is stored because the lower half ran first.
                        const int d1 = (s - 1) * GG + g - dir, d2 = d1 - dir;
                        const std::vector<double> p1 = row(d1);
                        const std::vector<double> p2 = (half == 0 && g == mid - 1) ? x0 : row(d2);
                        const double f = (half == 0 && g == mid - 1) ? 2.0 : 1.0;
                        for (int j = 0; j < n3; ++j) x[j] = p1[j] + f * (p1[j] - p2[j]);
                        set_coords(x);
                        bandbi();  // the intended values walk on
                        // ref is left as it was, so the next step aims at the intended values
                        // again and not at the extrapolated ones.
                        ++fail1[s - 1];
                        warn_previous();
                    }
                    store_geometry((s - 1) * GG + g, x);
                    print_atoms();
                }
            }
        }
        if (in.ncoup >= 2)
            for (int s1 = 1; s1 <= nmode - 1; ++s1)
                for (int s2 = s1 + 1; s2 <= nmode; ++s2) {
                    if (!pair_on(s1, s2)) continue;
                    const int k1 = seq[s1 - 1], k2 = seq[s2 - 1], p = pair_ordinal(s1, s2);
                    // Gives the same index as the pair loop of run, which later asks set_geometry
                    // for the geometry by this number.
                    auto dpair = [&](int g1, int g2) { return nmode * GG + (p - 1) * GG * GG + (g1 - 1) * GG + g2; };
                    for (int rh = 0; rh < 2; ++rh) {
                        const int r0 = rh == 0 ? mid : mid + 1, r1 = rh == 0 ? 1 : GG, rdir = rh == 0 ? -1 : 1;
                        for (int g1 = r0; rdir < 0 ? g1 >= r1 : g1 <= r1; g1 += rdir)
                            for (int half = 0; half < 2; ++half) {
                                const int gs = half == 0 ? mid : mid + 1, ge = half == 0 ? 1 : GG;
                                const int dir = half == 0 ? -1 : 1;
                                const bool at_ref = g1 == r0;
                                // The first row starts from the reference; each later row starts
                                // from the geometry of the row before at the same starting column.
                                // Rows must therefore be walked outwards from the middle, or that
                                // geometry would not exist yet.
                                restart_at(at_ref ? x0 : row(dpair(g1 - rdir, gs)));
                                for (int g2 = gs; dir < 0 ? g2 >= ge : g2 <= ge; g2 += dir) {
                                    print_point(k1, g1, k2, g2, 2);
                                    std::fill(dint.begin(), dint.end(), 0.0);
                                    // Three kinds of step: from the reference both modes move at
                                    // once, at the start of a later row only the first mode moves
                                    // by one spacing, and along a row only the second.
                                    if (g2 == gs && at_ref) {
                                        add_mode(dint, k1, kSqrtC * pes.Q(s1, g1));
                                        add_mode(dint, k2, kSqrtC * pes.Q(s2, g2));
                                    } else if (g2 == gs) {
                                        add_mode(dint, k1, kSqrtC * (pes.Q(s1, g1) - pes.Q(s1, g1 - rdir)));
                                    } else {
                                        add_mode(dint, k2, kSqrtC * (pes.Q(s2, g2) - pes.Q(s2, g2 - dir)));
                                    }
                                    if (internal_step(x, ref, dint)) {
                                        if (g2 == gs && at_ref) first_failed();
                                        if (g2 != gs) {
                                            // Along the half-row: straight continuation of its last
                                            // two points; at its second point, a Cartesian step of
                                            // the second mode from the first.
                                            const std::vector<double> p1 = row(dpair(g1, g2 - dir));
                                            if (g2 - dir == gs) {
                                                // One grid spacing of the second mode along its
                                                // Cartesian vector, added to the only geometry this
                                                // half-row has so far.
                                                const double a = kSqrtC * (pes.Q(s2, g2) - pes.Q(s2, g2 - dir));
                                                for (int j = 1; j <= n3; ++j) x[j - 1] = p1[j - 1] + a * L(j, k2);
                                            } else {
                                                const std::vector<double> p2 = row(dpair(g1, g2 - 2 * dir));
                                                for (int j = 0; j < n3; ++j) x[j] = p1[j] + (p1[j] - p2[j]);
                                            }
                                        }
                                        // Here the intended values are read anew from the repaired
                                        // geometry, so the rest of the row continues from where
                                        // the atoms are.
                                        restart_at(x);
                                        ++fail2[size_t(s1 - 1) * nmode + (s2 - 1)];
                                        warn_previous();
                                    }
                                    store_geometry(dpair(g1, g2), x);
                                    print_atoms();
                                }
                            }
                    }
                }
    } else {
        static const int fc[6] = {3, 2, 1, -1, -2, -3};
        // The point labels of the force-field differences, so that each energy lands where the
        // differences expect it.
        static const int a1[12] = {3, 1, 1, 3, 1, 1, -1, -1, -3, -1, -1, -3};
        static const int a2[12] = {1, 1, 3, -1, -1, -3, 3, 1, 1, -3, -1, -1};
        // Force-field points do not follow one another: each starts at the reference and is
        // reached in one step. If that fails, the same amplitudes are applied to the Cartesian
        // mode vectors, so the point exists anyway and only the failure count shows the
        // difference.
        auto point = [&](int n, const int* kk, const double* a, int* failed) {
            restart_at(x0);
            std::fill(dint.begin(), dint.end(), 0.0);
            for (int i = 0; i < n; ++i) add_mode(dint, kk[i], a[i]);
            if (internal_step(x, ref, dint)) {
                x = x0;
                for (int i = 0; i < n; ++i)
                    for (int j = 1; j <= n3; ++j) x[j - 1] += a[i] * L(j, kk[i]);
                ++*failed;
                if (m) fwrite(iw, "(10X,'WARNING: CARTESIAN NORMAL MODE DISPLACEMENT WAS USED')");
            }
        };
        for (int s = 1; s <= nmode; ++s) {
            const int k = seq[s - 1];
            for (int c = 1; c <= 6; ++c) {
                print_point(k, c, 0, 0, 1);
                const double a = fc[c - 1] * delta[k];
                point(1, &k, &a, &fail1[s - 1]);
                store_geometry(6 * (s - 1) + c, x);
                print_atoms();
            }
        }
        if (in.ncoup >= 2)
            for (int s1 = 1; s1 <= nmode - 1; ++s1)
                for (int s2 = s1 + 1; s2 <= nmode; ++s2) {
                    if (!pair_on(s1, s2)) continue;
                    const int kk[2] = {seq[s1 - 1], seq[s2 - 1]}, p = pair_ordinal(s1, s2);
                    for (int c = 1; c <= 12; ++c) {
                        print_point(kk[0], c, kk[1], 0, 3);
                        const double a[2] = {a1[c - 1] * delta[kk[0]], a2[c - 1] * delta[kk[1]]};
                        point(2, kk, a, &fail2[size_t(s1 - 1) * nmode + (s2 - 1)]);
                        store_geometry(6 * nmode + 12 * (p - 1) + c, x);
                        print_atoms();
                    }
                }
    }
    // Leave the records of the internal coordinates at the reference geometry.
    restart_at(x0);
    // The report is for the master only; the geometries above were built by each process.
    if (!m) return;
    fwrite(iw, "(/,20X,'*** WARNING ***',/,1X,'CARTESIAN NORMAL MODE DISPLACEMENT HAS BEEN USED',/,1X,"
               "'IF TRANSFORMATION FROM INTERNAL TO CARTESIAN',1X,'COORDINATES HAS FAILED',/)");
    int n1 = 0, n2 = 0;
    for (int v : fail1) n1 += v;
    for (int v : fail2) n2 += v;
    if (n1 + n2 == 0)
        fwrite(iw, "(/,20X,'*** SUCCESS ***',/,1X,'NORMAL MODE DISPLACEMENTS IN INTERNAL COORDINATES',/,1X,"
                   "'WERE USED ON ALL THE GRID POINTS',/)");
    const int tot1 = qff ? 6 * nmode : nmode * GG, tot2 = qff ? 6 * nmode * (nmode - 1) : GG * GG * npair;
    if (n1 > 0) {
        fwrite(iw, "(/,1X,'--- DIAGONAL POTENTIAL ---',/,1X,'TRANSFORMATION FROM INTERNAL TO CARTESIAN COORD',/,1X,"
                   "'FAILED ON ',I10,' OUT OF ',I10,' DIRECT PES POINTS.',/,1X,"
                   "'DISPLACEMENT FROM THE PREVIOUS POINT WAS USED ON')",
               n1, tot1);
        for (int s = 1; s <= nmode; ++s)
            if (fail1[s - 1] > 0) fwrite(iw, "(1X,' MODE ',I10,' NUMBER OF POINTS ',I10)", seq[s - 1], fail1[s - 1]);
    }
    if (n2 > 0) {
        fwrite(iw, "(/,1X,'--- 2-MODE COUPLING POTENTIAL ---',/,1X,'TRANSFORMATION FROM INTERNAL TO CARTESIAN COORD',"
                   "/,1X,'FAILED ON ',I10,' OUT OF ',I10,' DIRECT PES POINTS.',/,1X,"
                   "'DISPLACEMENT FROM THE PREVIOUS POINT WAS USED ON')",
               n2, tot2);
        for (int s1 = 1; s1 <= nmode; ++s1)
            for (int s2 = s1 + 1; s2 <= nmode; ++s2)
                if (const int f = fail2[size_t(s1 - 1) * nmode + (s2 - 1)]; f > 0)
                    fwrite(iw, "(1X,' MODE PAIR',I10,I10,' NUMBER OF POINTS ',I10)", seq[s1 - 1], seq[s2 - 1], f);
    }
}

// Fills pes in a fixed order: reference energy, restart records, grids, geometries, then singles,
// pairs and triples. Collective calls run through it, so the processes have to pass through the
// same steps. INFOA, FUNCT and XYZPRP are overwritten by the points and put back at the end. With
// EXETYP=CHECK it returns after the heading of the restart file, before any displaced point.
void Grid::run(VscfPes& pes) {
    const int iw = IOFILE.iw;
    bool m = master();
    groups = GPXJ.grprun != 0;
    // Fixed before the groups part, when m still means the master of the whole run. Later m is
    // renewed and means the master of a group.
    irc_writer = m;
    const int GG = in.ngrid, nat = INFOA.nat, n3 = 3 * nat;
    const bool qff = in.pe == "QFF   ";
    // Every group would read the Boys-function table file at its first integrals; read once for
    // all while the processes are still together.
    if (groups && !fmt_loaded()) gridin();
    if (m) seqopn(kIrc, "IRCDATA", "NEW", false, "FORMATTED");
    FUNCT.e = 0;
    XYZPRP.dm = {0, 0, 0};
    // With 9 coordinates and the vibrations 9, 8 and 7 in sequence, map[9] is 1, map[7] is 3 and
    // the entries 1 to 6 stay 0.
    map.assign(ncoord + 1, 0);
    for (int s = 1; s <= nvib; ++s) {
        map[seq[s - 1]] = s;
        pes.f[s - 1] = std::sqrt(eig[seq[s - 1] - 1] * kVscfC);
    }
    if (in.intcrd && nat > 0) intvec();
    // INTTYP=1: every point is rebuilt from its Z-matrix values, the reference too, so that all
    // of them stand in the frame of the Z-matrix (the modes in internal coordinates were formed
    // above, in the input frame).
    const bool zmatrix = in.intcrd && in.inttyp == 1 && nat > 0;
    if (zmatrix) {
        const int nz = ZMAT.nzvar;
        // The list must have one bond, angle and dihedral for each atom in turn, because convrt
        // places the atoms one after another. A list in another order is refused here, before any
        // energy is spent.
        const std::vector<int32_t> iz = read_ints(ZMAT.nzmat, 40);
        if (ZMAT.nvar != nz || !zmat_connectivity(iz.data(), nz, nat, zref))
            stop_with("INTTYP=1 NEEDS NZVAR=3N-6 $ZMAT COORDINATES IN Z-MATRIX ORDER: THE BOND OF ATOM 2, THE BOND AND "
                      "ANGLE OF ATOM 3, THEN THE BOND, ANGLE AND DIHEDRAL OF EACH LATER ATOM");
        umat.assign(size_t(nz) * nz, 0.0);
        daread(IOFILE.idaf, IOFILE.dir(), umat.data(), int64_t(nz) * nz, 46, 0);
        symoff();
        bandbi();
        std::vector<double> v(static_cast<size_t>(nz));
        daread(IOFILE.idaf, IOFILE.dir(), v.data(), nz, 39, 0);
        // This replaces the coordinates in INFOA by the rebuilt ones. The B-matrix records are
        // renewed straight after, since they would otherwise describe the old frame.
        convrt(v.data(), zref, nat, m);
        bandbi();
    }
    const int P = nmode * (nmode - 1) / 2;
    // 3 modes with NGRID=16 give 48 single points, 768 for pairs and 4096 for the triple, 4912 in
    // all.
    npts = nmode * GG + (in.ncoup >= 2 ? GG * GG * P : 0) +
           (in.ncoup == 3 ? GG * GG * GG * nmode * (nmode - 1) * (nmode - 2) / 6 : 0);
    // For a force field 6 * n * n is the sum of 6 points a mode and 12 a pair: 54 for 3 modes. It
    // also bounds the restart records read and the columns of the point table.
    nstore = qff ? (in.ncoup == 2 ? 6 * nmode * nmode : 6 * nmode) : npts;
    done.assign(npts, 0);
    pairflag.assign(size_t(nmode) * nmode, 1);
    if (m) {
        if (in.ampx[0] == 0.0) {
            lwrite(iw, "AMP=", in.amp);
        } else {
            fwrite(iw, "(/,/,1X,'VSCF INPUT AMPLITUDES ARE:',/,5X,'      MODE',5X,' AMPLITUDE',/)");
            for (int s = 1; s <= nmode; ++s) fwrite(iw, "(5X,I10,5X,F10.2)", seq[s - 1], in.ampx[nmode - s]);
        }
        if (qff && in.stpszx[0] != 0.0) {
            fwrite(iw, "(/,/,1X,'VSCF INPUT QFF STEP SIZES ARE:',/,5X,'      MODE',5X,' STEP SIZE',/)");
            for (int s = 1; s <= nmode; ++s) fwrite(iw, "(5X,I10,5X,F10.2)", seq[s - 1], in.stpszx[nmode - s]);
        }
    }
    // With DMDR the intensities come from dipole derivatives, so the points need energies only.
    dipoles = !in.dmdr;
    ELPROP.iemom = dipoles ? 1 : 0;
    label = dipoles ? "ENERGY AND DIPOLE" : "ENERGY";
    if (WFNOPT.mplevl > 0 && dipoles) {
        MP2PAR.mp2prp = in.mpdip;
        label = in.mpdip ? "MP2 ENERGY AND MP2 DIPOLE" : "MP2 ENERGY AND SCF DIPOLE";
    }
    label.resize(25, ' ');
    vscftm(0);
    // Three ways to the reference values: compute them, read them with READV, or leave them at
    // zero for BLANK without READV.
    if (!in.readv && !in.blank) {
        if (m) fwrite(iw, "(/,/,1X,'VSCF: ',A,' AT INPUT GEOMETRY',/,/)", label);
        double mu[3] = {0, 0, 0};
        // One reference energy for the run: the first group computes it, the others wait for
        // its values (their first point then starts from the initial guess).
        if (!groups || GPXJ.mygroup == 0) {
            if (groups) gpxj_scope(1);
            e0 = energy(mu, true);
        }
        if (groups) {
            // The broadcast has to reach all groups, so the scope is set to the whole run first.
            // e0 is subtracted from points of different groups and must be one number for all.
            gpxj_scope(0);
            pxj_bcast(5800, 'F', &e0, 1, 0);
            pxj_bcast(5799, 'F', mu, 3, 0);
        }
        for (int c = 0; c < 3; ++c) mu0[c] = mu[c];
    } else if (in.readv) {
        int32_t ieof = 0;
        if (m) card_rewind(IOFILE.ir);
        fndgrp(IOFILE.ir, Word8(" $VIBSCF"), ieof);
        if (ieof != 0) {
            if (m) {
                lwrite(iw, "*** ERROR, NO RESTART $VIBSCF PROVIDED ***");
                lwrite(iw, "ALTHOUGH YOUR INPUT FILE SAYS READV=.TRUE.");
            }
            abrt();
        }
        if (m) {
            std::string card;
            card_read_line(IOFILE.ir, card);
            card = card_image(card);
            e0 = field(card, 10, 20);
            for (int c = 0; c < 3; ++c) mu0[c] = field(card, 38 + 14 * c, 14);
            lwrite(iw, "AT INPUT GEOMETRY, THE RESTART DATA IS");
            fwrite(iw, "(1X,'E0=',F20.10,' DIPOLE=',3F11.6)", e0, mu0[0], mu0[1], mu0[2]);
        }
    }
    if (m) {
        fwrite(kIrc, "(A8,' PETYP= ',A6)", " $VIBSCF", in.pe);
        fwrite(kIrc, "('   E0=',F20.10,'   DIPOLE=',3F14.8)", e0, mu0[0], mu0[1], mu0[2]);
        flush_irc();
    }
    if (!in.pesall) {
        coup_vib();
        if (m) {
            lwrite(iw, "MODE COUPLING WAS NOT CALCULATED FOR");
            for (int s1 = 1; s1 <= nmode; ++s1)
                for (int s2 = s1 + 1; s2 <= nmode; ++s2)
                    if (!pair_on(s1, s2)) lwrite(iw, "MODE PAIR", seq[s1 - 1], seq[s2 - 1]);
        }
    }
    if (RUNOPT.exetyp == "CHECK") return;
    if (PAR.nproc > 1) {
        // A restart is read by the master alone, so the other processes get e0 and mu0 here.
        pxj_bcast(5801, 'F', &e0, 1, 0);
        pxj_bcast(5802, 'F', mu0, 3, 0);
    }
    // Taken after the Z-matrix rebuild, so that the reference stands in the same frame as the
    // points. set_geometry adds its displacements to this copy.
    x0.assign(std::max(n3, 1), 0.0);
    for (int i = 1; i <= nat; ++i)
        for (int c = 0; c < 3; ++c) x0[3 * (i - 1) + c] = INFOA.c[i][c];
    // Displaced geometries do not in general keep the symmetry of the molecule. The Z-matrix
    // branch has already switched it off; symon at the end of the function switches it on again.
    if (!zmatrix) symoff();
    const int32_t keep_print = OUTPUT.nprint;
    SCFOPT.npunch = 0;
    OUTPUT.nprint = -5;
    if (qff) {
        qe1.assign(6 * size_t(nvib), 0.0), qd1.assign(18 * size_t(nvib), 0.0);
        qe2.assign(12 * size_t(std::max(P, 1)), 0.0), qd2.assign(36 * size_t(std::max(P, 1)), 0.0);
        qdone.assign(nstore, 0);
    }
    int32_t bad = 0;
    if (in.readv && m) read_restart(pes);
    if (PAR.nproc > 1) {
        pxj_bcast(5803, 'I', &bad, 1, 0);
        // The processes have to skip the same points, or the loops would no longer meet in their
        // collective steps.
        pxj_bcast(5804, 'I', done.data(), npts, 0);
        if (qff) {
            pxj_bcast(5805, 'I', qdone.data(), nstore, 0);
            pxj_bcast(5806, 'F', qe1.data(), int64_t(qe1.size()), 0);
            pxj_bcast(5807, 'F', qd1.data(), int64_t(qd1.size()), 0);
            pxj_bcast(5808, 'F', qe2.data(), int64_t(qe2.size()), 0);
            pxj_bcast(5809, 'F', qd2.data(), int64_t(qd2.size()), 0);
        }
        // With groups every group forms its pair values from the restart's single-mode ones.
        if (groups && in.readv) {
            pxj_bcast(5820, 'F', pes.v1.data(), int64_t(pes.v1.size()), 0);
            pxj_bcast(5821, 'F', pes.v2.data(), int64_t(pes.v2.size()), 0);
            if (!pes.v3.empty()) pxj_bcast(5822, 'F', pes.v3.data(), int64_t(pes.v3.size()), 0);
            for (int c = 0; c < 3; ++c) {
                pxj_bcast(5823 + c, 'F', pes.d1[c].data(), int64_t(pes.d1[c].size()), 0);
                pxj_bcast(5826 + c, 'F', pes.d2[c].data(), int64_t(pes.d2[c].size()), 0);
            }
        }
    }
    // Grids: from -q to +q, q the classical turning point of level AMP.
    for (int s = 1; s <= nmode; ++s) {
        // AMPX is read from its end because the sequence runs towards lower mode numbers.
        const double a = in.ampx[0] == 0.0 ? in.amp : in.ampx[nmode - s];
        const double q = std::sqrt(1.9999999918768345 * (a + 0.5) / pes.f[s - 1]);
        // NGRID points span 2q with NGRID - 1 intervals. With NGRID=16 the spacing is 2q / 15, so
        // points 8 and 9 lie at -q / 15 and +q / 15 and no point falls on the reference.
        pes.h[s - 1] = 2 * q / (GG - 1);
        for (int g = 1; g <= GG; ++g) pes.Q(s, g) = (g - 1) * pes.h[s - 1] - q;
    }
    // Every process builds the same internal-coordinate geometries before the groups part.
    if (in.intcrd && nat > 0) {
        // convrt2 needs the steps in delta for a force field, so they are set here and not left to
        // mkqff.
        if (qff) qff_steps();
        convrt2(pes);
    }
    // The point table lives over the world; group masters fill it as their points finish.
    if (groups) {
        pxj_commid(0, wcomm);
        pxj_create(10, nstore, table);
        if (irc_writer) {
            // irc_out reads a zero value as a column not yet filled, so the table must be cleared
            // first. The synchronisation after it keeps any group from delivering a point before
            // the clearing is done.
            std::vector<double> zero(10 * size_t(nstore), 0.0);
            pxj_put_comm(table, 1, 10, 1, nstore, zero.data(), wcomm);
        }
        written.assign(nstore, 0);
        pxj_sync(5850);
    }
    // From here the groups work in their own scope; the loops meet again in the world scope.
    if (groups) {
        gpxj_scope(1);
        m = master();
    }
    // The force field must be complete before the loops below, which for QFF only evaluate its
    // polynomials on the grid.
    if (qff) mkqff(pes);
    auto eval = [&](int n, const int* s, const int* g, bool single, double* mu, int d) {
        double amp[3];
        for (int i = 0; i < n; ++i) amp[i] = kSqrtC * pes.Q(s[i], g[i]);
        set_geometry(s, g, n, single, amp, d);
        print_atoms();
        return energy(mu);
    };
    // One point of a loop: its modes, grid indices and the element of its value array.
    struct Point {
        // idx is the place in the value array and in the matching dipole arrays, so share can
        // merge them with one list of points. mine tells whether this group computed it.
        int n = 0, s[3] = {0, 0, 0}, g[3] = {0, 0, 0};
        size_t idx = 0;
        bool mine = false;
    };
    // With groups: a point is computed by the group the counter gives it to, its record goes
    // into the point table and from there into IRCDATA; after each loop the values of every
    // group meet in the world scope.
    auto draw = [&]() { return draw_point(); };
    auto share = [&](std::vector<Point>& pts, std::vector<std::vector<double>*> arrays, int kind) {
        if (!groups) return;
        int32_t owner = 0, mine = 0;
        gpxjcount(1, owner, mine);
        prev_mine = false;
        // Taken in the group scope, as in share_qff: one process of a group delivers its points,
        // so a value enters the sum once.
        const bool gm = PAR.maswrk != 0;
        gpxj_scope(0);
        for (size_t a = 0; a < arrays.size(); ++a) {
            std::vector<double> buf(arrays[a]->size(), 0.0);
            if (gm)
                for (const Point& p : pts)
                    if (p.mine) buf[p.idx] = (*arrays[a])[p.idx];
            pxj_gsumf(5830 + int(a), buf.data(), int64_t(buf.size()));
            // Only elements on the list are replaced. Values from a restart are not on it and stay
            // untouched, although the sum holds zeros for them.
            for (const Point& p : pts)
                if (!p.mine) (*arrays[a])[p.idx] = buf[p.idx];
        }
        // Every group's points are in the table by now (the sums above wait for all).
        irc_out();
        (void)kind;
        gpxj_scope(1);
    };
    if (groups && !qff) {
        int32_t owner = 0, mine = 0;
        gpxjcount(1, owner, mine);
    }
    // With groups each loop declares its tasks (the points not yet done), so that a group is
    // handed runs of consecutive points and starts each from a neighbour's orbitals.
    auto declare = [&](int first, int last) {
        if (!groups || qff || in.blank) return;
        int32_t n = 0;
        for (int d = first; d <= last; ++d) n += done[d - 1] ? 0 : 1;
        gpxjcount_runs(n);
    };
    // Single modes.
    if (m) fwrite(iw, "(/,/,1X,'STARTING DIAGONAL POTENTIAL ON A GRID OF ',I3,' POINTS FOR ',I3,' NORMAL MODES')", GG, nmode);
    if (!qff) phase_hi = nmode * GG;
    declare(1, nmode * GG);
    {
        std::vector<Point> pts;
        for (int s = 1; s <= nmode; ++s)
            for (int g = 1; g <= GG; ++g) {
                const int d = (s - 1) * GG + g;
                if (done[d - 1]) continue;
                const int k = seq[s - 1];
                double mu[3] = {0, 0, 0};
                if (qff) {
                    // For a force field each grid point is evaluated by each process, so nothing
                    // is drawn, recorded or shared.
                    pes.V1(s, g) = qff1(s, kSqrtC * pes.Q(s, g), mu);
                    for (int c = 0; c < 3; ++c) pes.d1[c][pes.i1(s, g)] = mu[c];
                    continue;
                }
                if (in.blank) continue;
                Point pt;
                pt.n = 1, pt.s[0] = s, pt.g[0] = g, pt.idx = pes.i1(s, g);
                // Set before the drawing, by groups that do not get the point as well.
                done[d - 1] = 1;
                if ((pt.mine = draw())) {
                    if (m) fwrite(iw, "(/,/,1X,'VSCF: ',A,' FOR GRID POINT',I3,' ALONG MODE',I3)", label, g, k);
                    const double e = eval(1, &s, &g, true, mu, d);
                    // Values are relative to the reference energy; the pair loop subtracts them,
                    // so they are shared among the groups before it starts.
                    pes.V1(s, g) = e - e0;
                    for (int c = 0; c < 3; ++c) pes.d1[c][pes.i1(s, g)] = mu[c] - mu0[c];
                    if (!groups) {
                        write_record("DIAGV", 1, &k, 1, &g, pes.V1(s, g), mu);
                    } else if (m) {
                        put_point(d, 1, &k, &g, pes.V1(s, g), mu);
                        copy_after_point(d);
                    }
                }
                // Points of other groups go on the list too, because share has to know which
                // elements to fill in.
                pts.push_back(pt);
            }
        share(pts, {&pes.v1, &pes.d1[0], &pes.d1[1], &pes.d1[2]}, 1);
    }
    if (m) fwrite(iw, "(/,1X,'DONE WITH DIAGONAL POTENTIAL')");
    if (in.ncoup >= 2) {
        if (!qff) phase_hi = nmode * GG + P * GG * GG;
        if (groups && !qff && !in.blank) {
            // Only the selected pairs are drawn.
            int32_t n = 0;
            for (int s1 = 1; s1 <= nmode - 1; ++s1)
                for (int s2 = s1 + 1; s2 <= nmode; ++s2) {
                    if (!pair_on(s1, s2)) continue;
                    const int first = nmode * GG + (pair_ordinal(s1, s2) - 1) * GG * GG;
                    // Counts the open points of the selected pairs only. The loop skips the other
                    // pairs, and a number that included them would not match the points drawn.
                    for (int d = first + 1; d <= first + GG * GG; ++d) n += done[d - 1] ? 0 : 1;
                }
            gpxjcount_runs(n);
        }
        if (m)
            fwrite(iw,
                   "(/,/,1X,'STARTING PAIR COUPLING POTENTIAL ON A SQUARE GRID',/,1X,' OF',I3,' BY',I3,' POINTS FOR',"
                   "I6,' PAIRS OF NORMAL MODES')",
                   GG, GG, P);
        std::vector<Point> pts;
        for (int s1 = 1; s1 <= nmode - 1; ++s1)
            for (int s2 = s1 + 1; s2 <= nmode; ++s2) {
                if (!pair_on(s1, s2)) continue;
                const int p = pair_ordinal(s1, s2), k1 = seq[s1 - 1], k2 = seq[s2 - 1];
                for (int g1 = 1; g1 <= GG; ++g1)
                    for (int g2 = 1; g2 <= GG; ++g2) {
                        const int d = nmode * GG + (p - 1) * GG * GG + (g1 - 1) * GG + g2;
                        if (done[d - 1]) continue;
                        if (qff) {
                            pes.V2(s1, s2, g1, g2) = qff2(s1, s2, kSqrtC * pes.Q(s1, g1), kSqrtC * pes.Q(s2, g2));
                            continue;
                        }
                        if (in.blank) continue;
                        Point pt;
                        pt.n = 2, pt.s[0] = s1, pt.s[1] = s2, pt.g[0] = g1, pt.g[1] = g2;
                        pt.idx = pes.i2(s1, s2, g1, g2);
                        done[d - 1] = 1;
                        if ((pt.mine = draw())) {
                            if (m)
                                fwrite(iw, "(/,/,1X,'VSCF: ',A,' FOR GRID POINTS',2I3,' FOR MODE PAIR',2I3)", label, g1,
                                       g2, k1, k2);
                            const int ss[2] = {s1, s2}, gg[2] = {g1, g2}, kk[2] = {k1, k2};
                            double mu[3];
                            const double e = eval(2, ss, gg, false, mu, d);
                            // What remains after the reference and both single-mode values are
                            // taken off is the pure coupling. If the point lies 0.010 above the
                            // reference and the single values are 0.004 and 0.005, the coupling is
                            // 0.001.
                            pes.V2(s1, s2, g1, g2) = e - e0 - pes.V1(s1, g1) - pes.V1(s2, g2);
                            // Unlike the energy, the dipole keeps its single-mode parts and is
                            // only taken relative to the reference.
                            for (int c = 0; c < 3; ++c) pes.d2[c][pes.i2(s1, s2, g1, g2)] = mu[c] - mu0[c];
                            if (!groups) {
                                write_record("COUPV", 2, kk, 2, gg, pes.V2(s1, s2, g1, g2), mu);
                            } else if (m) {
                                put_point(d, 2, kk, gg, pes.V2(s1, s2, g1, g2), mu);
                                copy_after_point(d);
                            }
                        }
                        pts.push_back(pt);
                    }
            }
        share(pts, {&pes.v2, &pes.d2[0], &pes.d2[1], &pes.d2[2]}, 2);
        if (m) fwrite(iw, "(/,1X,'DONE WITH PAIR COUPLING POTENTIAL')");
    }
    if (in.ncoup == 3) {
        phase_hi = npts;
        declare(nmode * GG + P * GG * GG + 1, npts);
        if (m) fwrite(iw, "(/,/,1X,A)", "STARTING 3-BODY COUPLING POTENTIAL");
        // Triples have no dipole arrays, so the dipole work is switched off for this loop and the
        // setting is put back after it.
        const bool keep_dip = dipoles;
        dipoles = false;
        XYZPRP.dm = {0, 0, 0};
        if (WFNOPT.mplevl == 2) MP2PAR.mp2prp = 0;
        std::vector<Point> pts;
        // Runs in step with triple_ordinal, so a restart record and this loop give a triple the
        // same point index.
        int t = 0;
        for (int s1 = 1; s1 <= nmode; ++s1)
            for (int s2 = s1 + 1; s2 <= nmode; ++s2)
                for (int s3 = s2 + 1; s3 <= nmode; ++s3) {
                    ++t;
                    for (int g1 = 1; g1 <= GG; ++g1)
                        for (int g2 = 1; g2 <= GG; ++g2)
                            for (int g3 = 1; g3 <= GG; ++g3) {
                                const int d = nmode * GG + P * GG * GG + (t - 1) * GG * GG * GG + (g1 - 1) * GG * GG +
                                              (g2 - 1) * GG + g3;
                                if (done[d - 1] || in.blank) continue;
                                Point pt;
                                pt.n = 3, pt.s[0] = s1, pt.s[1] = s2, pt.s[2] = s3, pt.g[0] = g1, pt.g[1] = g2,
                                pt.g[2] = g3, pt.idx = pes.i3(s1, s2, s3, g1, g2, g3);
                                done[d - 1] = 1;
                                if ((pt.mine = draw())) {
                                    const int ss[3] = {s1, s2, s3}, gg[3] = {g1, g2, g3};
                                    const int kk[3] = {seq[s1 - 1], seq[s2 - 1], seq[s3 - 1]};
                                    if (m)
                                        fwrite(iw, "(/,/,1X,'VSCF: ENERGY FOR GRID POINTS',3I3,' FOR MODE TRIPLET',3I3)",
                                               g1, g2, g3, kk[0], kk[1], kk[2]);
                                    double mu[3];
                                    const double e = eval(3, ss, gg, false, mu, 0);
                                    // Takes off the reference, three single-mode and three pair
                                    // values. The pair values must already be merged across the
                                    // groups, which the share at the end of the pair loop has
                                    // done.
                                    pes.V3(s1, s2, s3, g1, g2, g3) = e - e0 - pes.V1(s1, g1) - pes.V1(s2, g2) -
                                                                     pes.V1(s3, g3) - pes.V2(s1, s2, g1, g2) -
                                                                     pes.V2(s1, s3, g1, g3) - pes.V2(s2, s3, g2, g3);
                                    if (!groups) {
                                        write_record("TRIPV", 3, kk, 3, gg, pes.V3(s1, s2, s3, g1, g2, g3), mu);
                                    } else if (m) {
                                        put_point(d, 3, kk, gg, pes.V3(s1, s2, s3, g1, g2, g3), mu);
                                        copy_after_point(d);
                                    }
                                }
                                pts.push_back(pt);
                            }
                }
        share(pts, {&pes.v3}, 3);
        dipoles = keep_dip;
        if (m) fwrite(iw, "(/,1X,'DONE WITH 3-BODY COUPLING POTENTIAL')");
    }
    if (groups) {
        // Back to the whole run before the table is destroyed and the potential is broadcast,
        // since both concern the processes of all groups.
        gpxj_scope(0);
        m = master();
    }
    if (table >= 0) {
        pxj_sync(5851);
        pxj_destroy(table);
        table = -1;
    }
    // Restart values live on the master only; every process needs the whole potential.
    if (PAR.nproc > 1) {
        pxj_bcast(5810, 'F', pes.v1.data(), int64_t(pes.v1.size()), 0);
        pxj_bcast(5811, 'F', pes.v2.data(), int64_t(pes.v2.size()), 0);
        if (!pes.v3.empty()) pxj_bcast(5812, 'F', pes.v3.data(), int64_t(pes.v3.size()), 0);
        for (int c = 0; c < 3; ++c) {
            pxj_bcast(5813 + c, 'F', pes.d1[c].data(), int64_t(pes.d1[c].size()), 0);
            pxj_bcast(5816 + c, 'F', pes.d2[c].data(), int64_t(pes.d2[c].size()), 0);
        }
    }
    if (m) {
        // Closes the restart group. read_restart also accepts the end of the file, so a job that
        // never got here leaves a usable file.
        fwrite(kIrc, "(' $END')");
        flush_irc();
    }
    // The global energy, dipole and coordinates last belonged to some displaced point. They are
    // set back to the reference for whatever runs next.
    FUNCT.e = e0;
    for (int c = 0; c < 3; ++c) XYZPRP.dm[c] = mu0[c];
    for (int i = 1; i <= nat; ++i)
        for (int c = 0; c < 3; ++c) INFOA.c[i][c] = x0[3 * (i - 1) + c];
    symon();
    (void)keep_print;
    if (failures > 0 && m)
        fwrite(iw,
               "(/,/,/,/,1X,51(1H*),/,1X,'*     VSCF COMPUTATION MAY NOT BE TRUSTWORTHY   *',/,1X,'* SINCE ',I5,' SCF "
               "COMPUTATIONS DID NOT CONVERGE *',/,1X,51(1H*))",
               failures);
}

}  // namespace

// Runs the calculation from input to intensities. The order matters: the input supplies the
// Hessian, its analysis supplies eigenvalues and mode vectors, the sequence decides how the arrays
// are laid out, and only then can the grid be filled. The solver works on the master alone.
void vscfx() {
    const int nat = INFOA.nat, ncoord = 3 * nat, iw = IOFILE.iw;
    const bool linear = is_linear_molecule();
    const int nvib = ncoord - (linear ? 5 : 6);
    VscfInput in = vscfin(ncoord, nvib);
    const bool m = master();

    // Mode selection: reversed indices ncoord - k + 1, ascending.
    int nmode = 0;
    std::vector<int> imode;
    if (in.imode[0] != 0) {
        // Mode k becomes ncoord - k + 1, so the vibrations, which have the highest mode numbers,
        // become 1 to nvib. With 9 coordinates and 3 vibrations mode 9 becomes 1 and mode 7
        // becomes 3; mode 6 becomes 4, which is above 3 and is refused as not a vibration.
        for (int i = 0; i < ncoord; ++i)
            if (in.imode[i] != 0) {
                const int k = in.imode[i];
                if (k < 1 || k > ncoord) stop_with("IMODE ENTRIES MUST BE MODE NUMBERS OF THE HARMONIC ANALYSIS");
                imode.push_back(ncoord - k + 1);
            }
        std::sort(imode.begin(), imode.end());
        nmode = int(imode.size());
        if (nmode > nvib || imode.back() > nvib) stop_with("IMODE MAY SELECT VIBRATIONS ONLY");
    } else {
        for (int i = 1; i <= nvib; ++i) imode.push_back(i);
        nmode = nvib;
    }
    if (in.vci && in.icas2 > nmode) stop_with("ICAS2 EXCIDES THE NUMBER OF SELECTED FREQ");
    if (in.icas1 < 1 || in.icas2 < in.icas1 || in.icas2 > nvib)
        stop_with("ICAS1 AND ICAS2 MUST SATISFY 1 <= ICAS1 <= ICAS2 <= NUMBER OF VIBRATIONS");
    const int ngrid = in.ngrid;
    // One less than the number of modal levels, because the ground level is not an excitation:
    // NGRID=16 gives 7.
    const int nexc = std::max(4, ngrid / 2) - 1;
    const int P = nmode * (nmode - 1) / 2;
    const int64_t npts = int64_t(nmode) * ngrid + (in.ncoup >= 2 ? int64_t(ngrid) * ngrid * P : 0) +
                         (in.ncoup == 3 ? int64_t(ngrid) * ngrid * ngrid * nmode * (nmode - 1) * (nmode - 2) / 6 : 0);
    // Ground state, single excitations and double excitations of each pair: 3 modes with 7 excited
    // levels give 1 + 21 + 147 = 169. NCOUP=3 adds the triple ones.
    const int64_t nstate = int64_t(nexc) * nexc * P + int64_t(nexc) * nmode + 1 +
                           (in.ncoup > 2 ? int64_t(nexc) * nexc * nexc * nmode * (nmode - 1) * (nmode - 2) / 6 : 0);
    const int64_t g1 = int64_t(nvib) * ngrid, g2 = g1 * g1;
    const int ns = nvib * (nvib + 1) / 2;
    // Only the printed estimate depends on this sum; the arrays are sized where they are used, so
    // changing it does not change any allocation.
    int64_t words = int64_t(ncoord) * ncoord + ncoord + 2 * ncoord + nvib + g1 + nvib + 4 * g1 + 4 * g2 +
                    (in.ncoup == 3 ? g1 * g1 * g1 : 0) + npts + 2 * ncoord + PAR.nproc + 1;
    words += nstate * (nmode + 1) + int64_t(ns + 1) * (nvib * ngrid + nvib + 5) + int64_t(nvib) * (nexc + 1) * (ngrid + 1) +
             3 * g1 + 3 * ncoord;
    if (m) fwrite(iw, "(1X,I12,' WORDS OF MEMORY ARE NEEDED FOR VSCF STORAGE')", words);

    if (m) fwrite(iw, "(/,1X,'HARMONIC VIBRATIONAL ANALYSIS FOR THE INPUT HESSIAN')");
    // The thermochemistry settings are reset before the analysis, with a scale factor of 1 and a
    // single temperature of 298.15.
    THERMD = Thermd{};
    THERMD.sclfac = 1.0;
    THERMD.temp[1] = 298.15;
    THERMD.ntemp = 1;
    std::vector<double> eig(ncoord), modes(size_t(ncoord) * ncoord);
    fgmtrx(ncoord, in.have_dd, in.projct != 0, true, true, eig.data(), modes.data());
    if (m) fwrite(iw, "(1X,'......DONE WITH HARMONIC NORMAL MODES.....')");
    timit(1);

    // For levels beyond the fundamentals dipoles on the grid are needed in place of derivatives.
    // This has to be settled before Grid::run, which reads the switch to decide whether the points
    // compute dipoles.
    if (in.iexc2 > 0 || in.iexc > 1) in.dmdr = 0;
    const bool derivative_path = in.dmdr && in.have_dd;
    // One mode has no partner. Lowering NCOUP before pes.resize keeps pair and triple arrays out
    // of the whole run.
    if (nmode == 1) in.ncoup = 1;

    // Sequence: the selected modes, then the other vibrations in ascending reversed index.
    std::vector<int> seq;
    // The same reversal a second time gives the mode number back. If only mode 7 of 9 coordinates
    // is selected, the sequence is 7, 9, 8: treated modes first, then the others, which still need
    // a frequency.
    for (int r : imode) seq.push_back(ncoord - r + 1);
    for (int r = 1; r <= nvib; ++r)
        if (std::find(imode.begin(), imode.end(), r) == imode.end()) seq.push_back(ncoord - r + 1);
    // Grid widths and force-field steps take roots of these eigenvalues and divide by them, so
    // zero or a negative value has no meaning here. Vibrations that are not treated are not
    // tested.
    for (int s = 1; s <= nmode; ++s)
        if (eig[seq[s - 1] - 1] <= 0) stop_with("VSCF NEEDS POSITIVE FORCE CONSTANTS FOR EVERY TREATED MODE");

    VscfPes pes;
    pes.resize(nvib, nmode, ngrid, in.ncoup);
    Grid grid(in, ncoord, nvib, nmode, eig, modes, seq);
    grid.run(pes);
    // Untreated vibrations may have a negative eigenvalue, whose root is not a number. Their
    // frequencies are set again here with such values replaced by zero.
    for (int s = nmode + 1; s <= nvib; ++s) pes.f[s - 1] = std::sqrt(std::max(eig[seq[s - 1] - 1], 0.0) * kVscfC);
    if (RUNOPT.exetyp == "CHECK") return;
    if (m) fwrite(iw, "(1X,'......DONE WITH POTENTIALS ON GRIDS......')");
    timit(1);

    std::vector<double> dd(3 * size_t(ncoord), 0.0);
    if (!in.blank && derivative_path) daread(IOFILE.idaf, IOFILE.dir(), dd.data(), 3 * int64_t(ncoord), 34, 0);
    // With BLANK the points left open by a restart were not computed, so the solver is not run on
    // the incomplete potential.
    if (!in.blank && m) {
        VscfSolverOptions opt;
        opt.iexc = in.iexc, opt.iexc2 = in.iexc2;
        opt.vdpt = in.vdpt != 0, opt.vci = in.vci != 0;
        opt.sfact = in.sfact, opt.vcfct = in.vcfct;
        // The solver name comes from a fixed-width word, and the padding is removed so that it can
        // be compared as plain text.
        opt.solver = std::string(in.solver.str());
        while (!opt.solver.empty() && opt.solver.back() == ' ') opt.solver.pop_back();
        opt.icas1 = in.icas1, opt.icas2 = in.icas2;
        opt.selected = in.imode[0] != 0;
        // Gives the solver the mode numbers in sequence order, so its results can be labelled by
        // the numbering of the harmonic analysis.
        opt.modenum = seq;
        opt.thermo = [](double zpe, const std::vector<double>& f) { thermo(1, zpe, f.data(), int32_t(f.size())); };
        VscfResults r = vscfmp(pes, opt);
        // Either the input dipole derivatives with the Cartesian mode vectors, or the dipoles
        // stored on the grid.
        if (derivative_path) {
            dintens(pes, r, dd.data(), modes.data(), ncoord, opt);
        } else {
            intens(pes, r, in.iexc2, opt);
        }
    }
    if (m) fwrite(iw, "(1X,'......FINISHED VIBRATIONAL SCF......')");
    timit(1);
}


// ---- Z-matrix conversion of the internal coordinates (INTTYP=1) ----

bool zmat_connectivity(const int32_t* iz, int nz, int nat, std::vector<std::array<int, 3>>& ref) {
    ref.assign(size_t(std::max(nat, 0)) + 1, {0, 0, 0});
    // Two atoms need one bond and larger molecules 3N - 6 values: 3 for three atoms, 6 for four.
    // Checking the number here means that the walk below, which uses 1, 2 and then 3 definitions
    // per atom, ends exactly at the last one.
    const int want = nat <= 1 ? 0 : nat == 2 ? 1 : 3 * nat - 6;
    if (nz != want) return false;
    // The coordinate definitions, type first: 1 stretch (2 atoms), 2 bend (3, the apex second),
    // 3 torsion (4).
    std::vector<std::vector<int>> def;
    // The list is packed without separators: a type, then its atoms. A bend such as 2, 3, 1, 2 has
    // its apex, atom 1, in the middle, and the position moves on by 4. An unknown type would leave
    // the next start undefined, so it ends the check.
    for (int c = 0, at = 0; c < nz; ++c) {
        const int t = iz[at];
        if (t < 1 || t > 3) return false;
        const int n = t == 1 ? 2 : t == 2 ? 3 : 4;
        def.emplace_back(iz + at, iz + at + 1 + n);
        at += 1 + n;
    }
    int c = 0;
    for (int k = 2; k <= nat; ++k) {
        // A bond may name its atoms in either order. The partner must have a lower number, because
        // convrt places atoms in rising order and can only refer to those already placed.
        const std::vector<int>& b = def[size_t(c++)];
        if (b[0] != 1 || (b[1] != k && b[2] != k)) return false;
        const int i = b[1] == k ? b[2] : b[1];
        if (i < 1 || i >= k) return false;
        ref[size_t(k)][0] = i;
        if (k == 2) continue;
        const std::vector<int>& a = def[size_t(c++)];
        // The apex must be the atom this one is bonded to, so that bond and angle describe the
        // same corner. The angle atom must be an earlier one and differ from the apex.
        if (a[0] != 2 || a[2] != i || (a[1] != k && a[3] != k)) return false;
        const int j = a[1] == k ? a[3] : a[1];
        if (j < 1 || j >= k || j == i) return false;
        ref[size_t(k)][1] = j;
        if (k == 3) continue;
        const std::vector<int>& d = def[size_t(c++)];
        if (d[0] != 3) return false;
        int l = 0;
        // A torsion reads the same from either end, so both directions are accepted: k, i, j, l
        // and l, j, i, k. Any other arrangement leaves l at 0 and is refused by the next test.
        if (d[1] == k && d[2] == i && d[3] == j) l = d[4];
        else if (d[4] == k && d[3] == i && d[2] == j) l = d[1];
        if (l < 1 || l >= k || l == i || l == j) return false;
        ref[size_t(k)][2] = l;
    }
    return true;
}

// Places the atoms one after another from bonds, angles and dihedrals and writes them to INFOA.
// The values must come in the order that zmat_connectivity has checked, with angles in radians.
// Atom 1 sits at the origin and atom 2 on the positive z axis, so the result has its own frame,
// whatever the orientation of the input.
void convrt(const double* v, const std::vector<std::array<int, 3>>& ref, int nat, bool print) {
    constexpr double kBohr = 0.52917724924;
    std::vector<std::array<double, 3>> x(size_t(std::max(nat, 0)) + 1, {0.0, 0.0, 0.0});
    std::vector<double> bl(size_t(nat) + 1, 0.0), an(size_t(nat) + 1, 0.0), tr(size_t(nat) + 1, 0.0);
    // Atom 2 uses v[0], atom 3 uses v[1] and v[2], atom 4 uses v[3] to v[5]. Lengths are scaled by
    // kBohr here and scaled back at the end.
    for (int k = 2, c = 0; k <= nat; ++k) {
        bl[size_t(k)] = v[c++] * kBohr;
        if (k >= 3) an[size_t(k)] = v[c++];
        if (k >= 4) tr[size_t(k)] = v[c++];
    }
    if (print) {
        const double deg = 180.0 / std::acos(-1.0);
        fwrite(IOFILE.iw, "(/,1X,'YOUR FULLY SUBSTITUTED Z-MATRIX IS')");
        fwrite(IOFILE.iw, "(1X,'ATOM',4X,'I',3X,'BL',9X,'J',3X,'ANGLE',6X,'K',3X,'TORS')");
        for (int k = 1; k <= nat; ++k) {
            const auto& r = ref[size_t(k)];
            if (k == 1) fwrite(IOFILE.iw, "(1X,I4)", k);
            else if (k == 2) fwrite(IOFILE.iw, "(1X,I4,1X,I4,3X,F7.4)", k, r[0], bl[size_t(k)]);
            else if (k == 3)
                fwrite(IOFILE.iw, "(1X,I4,1X,I4,3X,F7.4,2X,I3,3X,F7.3)", k, r[0], bl[size_t(k)], r[1], an[size_t(k)] * deg);
            else
                fwrite(IOFILE.iw, "(1X,I4,1X,I4,3X,F7.4,2X,I3,3X,F7.3,1X,I3,3X,F7.3,2X,I3)", k, r[0], bl[size_t(k)], r[1],
                       an[size_t(k)] * deg, r[2], tr[size_t(k)] * deg, 0);
        }
    }
    auto sub = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return std::array<double, 3>{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    };
    auto unit = [](std::array<double, 3> a) {
        const double n = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        for (double& e : a) e /= n;
        return a;
    };
    auto cross = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    // True as long as the atoms placed so far lie on the z axis. A dihedral has no meaning then,
    // so it is ignored and the next atom goes into the xz plane.
    bool linear = true;
    for (int k = 2; k <= nat; ++k) {
        const int i = ref[size_t(k)][0], j = ref[size_t(k)][1], l = ref[size_t(k)][2];
        const double r = bl[size_t(k)], th = an[size_t(k)];
        if (k == 2) {
            x[2] = {0.0, 0.0, r};
        } else if (linear) {
            // In the plane xz, at the angle from the line to the angle atom.
            const double side = x[size_t(j)][2] > x[size_t(i)][2] ? 1.0 : -1.0;
            // side tells in which direction along z the angle atom lies. With the bond atom at 0,
            // the angle atom at +1, a length of 1 and an angle of 180 degrees, the new atom lands
            // at z = -1, on the far side.
            x[size_t(k)] = {r * std::sin(th), 0.0, x[size_t(i)][2] + side * r * std::cos(th)};
        } else {
            // From the bond, angle and dihedral atoms: in the frame of the unit vector from the
            // angle atom to the bond atom, the normal of the plane of the three, and their product.
            const std::array<double, 3> e1 = unit(sub(x[size_t(i)], x[size_t(j)]));
            const std::array<double, 3> nrm = unit(cross(sub(x[size_t(j)], x[size_t(l)]), e1));
            const std::array<double, 3> e2 = cross(nrm, e1);
            const double ph = tr[size_t(k)];
            // Components along the bond axis, in the plane of the three atoms and along its
            // normal. A dihedral of 0 leaves only the in-plane part, which puts the new atom on
            // the same side as the dihedral atom.
            const double d1 = -r * std::cos(th), d2 = r * std::sin(th) * std::cos(ph), d3 = r * std::sin(th) * std::sin(ph);
            for (int a = 0; a < 3; ++a) x[size_t(k)][size_t(a)] = x[size_t(i)][size_t(a)] + d1 * e1[size_t(a)] + d2 * e2[size_t(a)] + d3 * nrm[size_t(a)];
        }
        // The first atom off the axis ends the linear case for good, because from then on there
        // are three atoms that span a plane.
        if (std::fabs(x[size_t(k)][0]) >= 1.0e-5 || std::fabs(x[size_t(k)][1]) >= 1.0e-5) linear = false;
    }
    for (int k = 1; k <= nat; ++k)
        for (int a = 0; a < 3; ++a) {
            double e = x[size_t(k)][size_t(a)];
            // Removes rounding residue such as a sine of 180 degrees, so that coordinates meant to
            // be zero are exactly zero. The comparison is made before the length is scaled back.
            if (std::fabs(e) < 1.0e-5) e = 0.0;
            INFOA.c[k][size_t(a)] = e / kBohr;
        }
}

}  // namespace korvid
