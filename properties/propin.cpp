// The property input groups: where to evaluate ($POINTS, $GRID) and what ($ELDENS, $ELFLDG,
// $ELMOM, $ELPOT), the places themselves, and the request summary.
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "input/masses.h"
#include "input/off_forms.h"
#include "properties/esp.h"
#include "properties/points.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Lengths are kept in bohr once read: ANGS input is multiplied by this factor, so 2.0 becomes
// about 3.7795.
constexpr double kBohrPerAngs = 1.8897259877218677;

// Gates printing and the reading of the point cards. Calls to abrt stay outside this test, so that
// every process stops and not just the one that prints.
bool master() { return PAR.maswrk != 0; }

// Any word other than PUNCH and PAPER, a misspelt one included, counts as BOTH and gives 1.
int32_t output_code(const Word8& w) {
    if (w == "PUNCH") return -1;
    if (w == "PAPER") return 0;
    return 1;
}

// Inverse of output_code, used by the summary. A misspelt OUTPUT word therefore shows up there as
// BOTH.
Word8 output_word(int32_t code) { return Word8(code == -1 ? "PUNCH" : code == 0 ? "PAPER" : "BOTH"); }

// Reads one group of the evaluators: the level keyword, WHERE, OUTPUT, the integral switch and
// (for $ELDENS) MORB. Returns nameio's status.
int read_group(const char* group, const char* level_name, int32_t& level, Word8& where, Word8& output,
               const char* int_name, int32_t& intsw, int32_t* morb) {
    // names, types and vars run in parallel, so a new keyword needs an entry at the same position
    // in all three. Type 1 goes with an int32_t and type 5 with a Word8.
    Word8 names[5] = {Word8(level_name), Word8("WHERE"), Word8("OUTPUT"), Word8(int_name), Word8("MORB")};
    const int32_t types[5] = {1, 5, 5, 1, 1};
    void* const vars[5] = {&level, &where, &output, &intsw, morb};
    // A null morb cuts the list to four, so MORB is a keyword of $ELDENS alone and the null
    // pointer in the fifth slot lies outside the count. Callers set their defaults beforehand and
    // treat status 2 as a faulty group.
    return nameio(IOFILE.ir, Word8(group), morb ? 5 : 4, names, types, vars);
}

// Follows chkloc, which has already printed the reason.
void refuse_if(int32_t error) {
    if (error != 0) abrt();
}

double length(const std::array<double, 3>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

void scale(std::array<double, 3>& v, double f) {
    for (double& x : v) x *= f;
}

// Reads three reals from a free-format card (blanks or commas between them, D or E exponents).
bool three_reals(const std::string& line, double* out) {
    // The text is rewritten into what strtod accepts: "1.5D0,2,-3" becomes "1.5E0 2 -3" and yields
    // 1.5, 2 and -3. Adjacent commas act as one separator, so they do not stand for a zero.
    std::string s = card_image(line);
    for (char& ch : s) {
        if (ch == ',') ch = ' ';
        if (ch == 'd' || ch == 'D') ch = 'E';
    }
    const char* p = s.c_str();
    for (int k = 0; k < 3; ++k) {
        char* end = nullptr;
        out[k] = std::strtod(p, &end);
        // A point must be somewhere: "NaN" and "INF" read as numbers, but name no place.
        if (end == p || !std::isfinite(out[k])) return false;
        // The next number is searched from where this one ended. Text after the third number is
        // ignored. On failure out may already hold the earlier numbers, so callers must not use
        // it.
        p = end;
    }
    return true;
}

// Fills POINTS with places in bohr, indexed from 1. One process reads and checks the cards, then
// broadcasts first the verdict and then the coordinates. npoint stays 0 unless all cards were
// good, and chkloc takes 0 to mean that there is no usable group.
void read_points() {
    Points& pts = POINTS;
    pts.x.fill(0);
    pts.y.fill(0);
    pts.z.fill(0);
    pts.npoint = 0;
    // Cleared here for read_grid, which returns early when there is no $GRID. chkloc would
    // otherwise see the count of an earlier read.
    GRDPAR.ngrid = 0;
    seqrew(IOFILE.ir);
    int32_t ieof = 0;
    fndgrp(IOFILE.ir, Word8(" $POINTS"), ieof);
    if (ieof != 0) return;
    rdcard(Word8("INPPGS"), ieof);
    std::string units;
    int32_t n = -4;
    gstrng(units, n);
    int32_t ierr = 0;
    const int32_t npoint = ifind(Word8("NPOINT"), ierr);
    // Checked before any card is stored, because the loop below writes x, y and z up to index
    // npoint.
    if (npoint > MXPNTS) {
        if (master()) fwrite(IOFILE.iw, "(1X,'**** ERROR, MAXIMUM NO. OF POINTS IN $POINTS IS',I5)", MXPNTS);
        abrt();
    }
    const Word8 word(units);
    if (word == "BOHR") pts.iunit = -1;
    else if (word == "ANGS") pts.iunit = 1;
    else {
        if (master()) lwrite(IOFILE.iw, "ILLEGAL CHOICE OF UNITS ", units);
        abrt();
    }
    // A point card that is missing or does not hold three numbers would leave the point at the
    // origin without a word: refuse it.
    int32_t bad = 0;
    // The other processes skip the cards and get the results from the broadcasts below.
    if (master()) {
        std::string line;
        for (int i = 1; i <= npoint && bad == 0; ++i) {
            double v[3];
            if (!card_read_line(IOFILE.ir, line) || !three_reals(line, v)) {
                // Holds the number of the offending card, counted from 1, so that the message can
                // name it; 0 means all were good.
                bad = i;
                break;
            }
            const double f = pts.iunit == 1 ? kBohrPerAngs : 1.0;
            pts.x[i] = v[0] * f;
            pts.y[i] = v[1] * f;
            pts.z[i] = v[2] * f;
        }
    }
    // Only the master knows the verdict so far. Without this broadcast the others would carry on
    // to the coordinate broadcasts while the master stops.
    if (PAR.nproc > 1) pxj_bcast(330, 'I', &bad, 1, 0);
    if (bad != 0) {
        if (master()) fwrite(IOFILE.iw, "(1X,'**** ERROR, $POINTS CARD',I4,' DOES NOT HOLD X, Y AND Z')", bad);
        abrt();
    }
    pts.npoint = npoint;
    // Coordinates are sent already converted to bohr, starting at element 1 because element 0 is
    // not a point.
    if (PAR.nproc > 1 && npoint > 0) {
        pxj_bcast(327, 'F', &pts.x[1], npoint, 0);
        pxj_bcast(328, 'F', &pts.y[1], npoint, 0);
        pxj_bcast(329, 'F', &pts.z[1], npoint, 0);
    }
}

// Reads $GRID, brings it to bohr and lets grid() work out the mesh. XVEC, YVEC and ZVEC are the
// end points of the edges, not directions: grid() subtracts ORIGIN from each.
void read_grid() {
    Grdpar& g = GRDPAR;
    g.origin = {0, 0, 0};
    g.xvec = {0, 0, 0};
    g.yvec = {0, 0, 0};
    g.zvec = {0, 0, 0};
    const bool fmo = FMOINF.nfg != 0;
    // With fragments present the edges default to the three unit axes, in whatever UNITS the group
    // gives. Otherwise they default to zero, and a $GRID that leaves out XVEC or YVEC is stopped
    // in grid() as collinear or of zero length.
    if (fmo) {
        g.xvec = {1, 0, 0};
        g.yvec = {0, 1, 0};
        g.zvec = {0, 0, 1};
    }
    g.size = 0.25;
    g.modgrd = 0;
    Word8 units("ANGS");
    Word8 names[7] = {Word8("ORIGIN"), Word8("XVEC"), Word8("YVEC"), Word8("SIZE"),
                      Word8("UNITS"),  Word8("ZVEC"), Word8("MODGRD")};
    // Type 33 goes with a three-component double array, 3 with a single double.
    const int32_t types[7] = {33, 33, 33, 3, 5, 33, 1};
    void* const vars[7] = {g.origin.data(), g.xvec.data(), g.yvec.data(), &g.size, &units, g.zvec.data(), &g.modgrd};
    const int status = nameio(IOFILE.ir, Word8("GRID"), 7, names, types, vars);
    // Status 1 leaves ngrid at the 0 set by read_points, which is no error unless some group asks
    // for WHERE=GRID.
    if (status == 1) return;
    if (status != 0) {
        if (master()) fwrite(IOFILE.iw, "(1X,'**** ERROR IN $',A8,' INPUT')", Word8("GRID"));
        abrt();
    }
    // Printed before the conversion, so the echo shows the numbers in the user's own units.
    if (master()) {
        fwrite(IOFILE.iw, "(/5X,'INPUT DEFINING PLOTTING GRID'/5X,28('-'))");
        fwrite(IOFILE.iw, "(1X,'ORIGIN=',3F20.10)", std::span<const double>(g.origin));
        fwrite(IOFILE.iw, "(1X,'  XVEC=',3F20.10)", std::span<const double>(g.xvec));
        fwrite(IOFILE.iw, "(1X,'  YVEC=',3F20.10)", std::span<const double>(g.yvec));
        if (fmo) fwrite(IOFILE.iw, "(1X,'  ZVEC=',3F20.10)", std::span<const double>(g.zvec));
        fwrite(IOFILE.iw, "(1X,'  SIZE=',F20.10,'   UNITS=',A8)", g.size, units);
    }
    if (units == "BOHR") g.iunit = -1;
    else if (units == "ANGS") g.iunit = 1;
    else {
        if (master()) lwrite(IOFILE.iw, "ILLEGAL CHOICE OF UNITS ", units);
        abrt();
    }
    if (g.iunit == 1) {
        g.size *= kBohrPerAngs;
        // ORIGIN is scaled along with the end points, because the edges are differences between
        // them.
        for (auto* v : {&g.origin, &g.xvec, &g.yvec, &g.zvec}) scale(*v, kBohrPerAngs);
    }
    // A mesh spacing of zero or below gives no meaningful counts (a division by zero at zero).
    if (!(g.size > 0)) {
        if (master()) fwrite(IOFILE.iw, "(1X,'**** ERROR, $GRID NEEDS A POSITIVE SIZE, SIZE=',F20.10)", g.size);
        abrt();
    }
    grid();
    // Only the plane spanned by a and b is counted; nc does not enter. grid() must have run first,
    // since it sets na and nb.
    g.ngrid = g.na * g.nb;
}

}  // namespace

// Turns the end points and the spacing in GRDPAR, all in one unit, into step vectors a, b, c of
// length size and the counts na, nb, nc. An odd modgrd keeps the edges at the angles given; an
// even one makes the axes perpendicular.
void grid() {
    Grdpar& g = GRDPAR;
    const bool fmo = FMOINF.nfg != 0;
    std::array<double, 3> a, b, c;
    for (int k = 0; k < 3; ++k) {
        a[k] = g.xvec[k] - g.origin[k];
        b[k] = g.yvec[k] - g.origin[k];
    }
    if (g.modgrd % 2 != 0) {
        for (int k = 0; k < 3; ++k) c[k] = g.zvec[k] - g.origin[k];
        // An edge of no length cannot be normalised: the counts would be undefined.
        if (length(a) < 1.0e-6 || length(b) < 1.0e-6 || length(c) < 1.0e-6) {
            if (master()) lwrite(IOFILE.iw, "$GRID HAS AN EDGE OF ZERO LENGTH");
            abrt();
        }
        scale(c, 1 / length(c));
        scale(b, 1 / length(b));
    } else {
        // c is the normal of the plane, a cross b. Its length is also zero when either edge is, so
        // the test below covers that case before anything is divided by a length.
        c = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        if (length(c) < 1.0e-6) {
            if (master()) lwrite(IOFILE.iw, "$GRID X AND Y DIRECTIONS ARE COLLINEAR");
            abrt();
        }
        scale(c, 1 / length(c));
        // c cross a gives the in-plane direction perpendicular to a, on the same side as YVEC.
        // With a = (1,0,0) and b = (1,1,0), c is (0,0,1) and b becomes (0,1,0). The upper left
        // corner then need not coincide with YVEC.
        b = {c[1] * a[2] - c[2] * a[1], c[2] * a[0] - c[0] * a[2], c[0] * a[1] - c[1] * a[0]};
        scale(b, 1 / length(b));
    }
    scale(a, 1 / length(a));
    // Projects an edge on its unit direction and divides by the spacing, giving the number of
    // steps as a real. For a straightened b this measures only the part of YVEC perpendicular to
    // a.
    auto count = [&](const std::array<double, 3>& u, const std::array<double, 3>& end) {
        double dot = 0;
        for (int k = 0; k < 3; ++k) dot += u[k] * (end[k] - g.origin[k]);
        return dot / g.size;
    };
    const double ra = count(a, g.xvec), rb = count(b, g.yvec), rc = count(c, g.zvec);
    // Edges so long that their squares overflow leave directions that are no numbers.
    if (!std::isfinite(ra) || !std::isfinite(rb) || !std::isfinite(rc)) {
        if (master()) lwrite(IOFILE.iw, "$GRID HAS AN EDGE TOO LONG TO MEASURE");
        abrt();
    }
    // Counts beyond the integer range (a tiny SIZE) cannot be held.
    if (std::fabs(ra) * std::fabs(rb) > 2.0e9 || std::fabs(rc) > 2.0e9) {
        if (master()) fwrite(IOFILE.iw, "(1X,'**** ERROR, $GRID SIZE=',F20.10,' GIVES TOO MANY MESH POINTS')", g.size);
        abrt();
    }
    // The fraction is dropped and one is added for the starting point. An edge of 2.1 with size
    // 0.5 gives 4.2 steps, hence 5 points at 0, 0.5, 1.0, 1.5 and 2.0.
    g.na = int32_t(ra) + 1;
    g.nb = int32_t(rb) + 1;
    g.nc = int32_t(rc) + 1;
    if (master()) {
        if (fmo) {
            fwrite(IOFILE.iw, "(1X,'THE GRID VECTORS ARE:')");
            fwrite(IOFILE.iw, "(1X,'UX=',3F10.5)", std::span<const double>(a));
            fwrite(IOFILE.iw, "(1X,'UY=',3F10.5)", std::span<const double>(b));
            fwrite(IOFILE.iw, "(1X,'UZ=',3F10.5)", std::span<const double>(c));
            fwrite(IOFILE.iw, "(1X,'THE 3D GRID WILL CONTAIN',I6,' BY',I6,' BY',I6,' MESH POINTS.')", g.na, g.nb, g.nc);
        } else {
            fwrite(IOFILE.iw, "(1X,'THE GRID WILL CONTAIN',I6,' BY',I6,' MESH POINTS.')", g.na, g.nb);
        }
    }
    // From here a, b and c are steps between neighbouring mesh points, no longer unit vectors. The
    // corners below and point() rely on that.
    scale(a, g.size);
    scale(b, g.size);
    scale(c, g.size);
    g.a = a;
    g.b = b;
    g.c = c;
    if (master()) {
        std::array<double, 3> lr, ul, ur;
        for (int k = 0; k < 3; ++k) {
            // n points span n - 1 steps, so these are the outermost mesh points, which can fall
            // short of the end points given in the input.
            lr[k] = g.origin[k] + (g.na - 1) * a[k];
            ul[k] = g.origin[k] + (g.nb - 1) * b[k];
            ur[k] = g.origin[k] + (g.na - 1) * a[k] + (g.nb - 1) * b[k];
        }
        fwrite(IOFILE.iw, "(1X,'THE CORNERS OF THE GRID LIE AT (BOHR UNITS)')");
        fwrite(IOFILE.iw, "(1X,' LOWER LEFT=',3F20.10)", std::span<const double>(g.origin));
        fwrite(IOFILE.iw, "(1X,'LOWER RIGHT=',3F20.10)", std::span<const double>(lr));
        fwrite(IOFILE.iw, "(1X,' UPPER LEFT=',3F20.10)", std::span<const double>(ul));
        fwrite(IOFILE.iw, "(1X,'UPPER RIGHT=',3F20.10)", std::span<const double>(ur));
    }
}

// Points go first because read_points also clears the grid count.
void inppgs() {
    read_points();
    read_grid();
}

// Checks that a WHERE word is known and that the group it depends on was read. It only prints and
// sets error; the caller must act on it. The point, grid and PDC data must be in place before the
// call.
void chkloc(const Word8& group, const Word8& where, int32_t& error) {
    error = 0;
    Word8 needs("");
    // These places follow from the molecule itself and need no input group.
    if (where == "NUCLEI" || where == "COMASS" || where == "COCHARGE") return;
    if (where == "POINTS") {
        if (POINTS.npoint != 0) return;
        needs = Word8("POINTS");
    } else if (where == "GRID") {
        if (GRDPAR.ngrid != 0) return;
        needs = Word8("GRID");
    } else if (where == "PDC") {
        if (PDCPAR.maxpdc > 0) return;
        needs = Word8("PDC");
    } else {
        if (master()) fwrite(IOFILE.iw, "(1X,'**** ERROR, $',A8,' - ILLEGAL WHERE=',A8)", group, where);
        error = 1;
        return;
    }
    if (master())
        fwrite(IOFILE.iw, "(1X,'**** ERROR, YOUR $',A8,' REQUIRES A $',A8,' GROUP,'/1X,'WHICH IS EITHER MISSING OR BOGUS.')",
               group, needs);
    error = 1;
}

// A missing $ELDENS is accepted and leaves the defaults: level 0 at the nuclei, output BOTH.
void inpeld() {
    Elprop& e = ELPROP;
    int32_t ieden = 0, morb = 0, iedint = 0;
    Word8 where("NUCLEI"), output("BOTH");
    const int status = read_group("ELDENS", "IEDEN", ieden, where, output, "IEDINT", iedint, &morb);
    if (status == 2) abrt();
    e.ieden = ieden;
    e.morb = morb;
    e.weden = where;
    e.iedint = iedint;
    e.ieout = output_code(output);
    // MORB may run from 0, the default, up to the number of basis functions.
    if (morb < 0 || morb > INFOA.num) {
        if (master())
            fwrite(IOFILE.iw, "(1X,'*** $ELDENS - ILLEGAL VALUE, MORB = ',I3,' NUM AO=',I4)", morb, INFOA.num);
        abrt();
    }
    int32_t error = 0;
    chkloc(Word8("ELDENS"), where, error);
    refuse_if(error);
}

void inpelf() {
    Elprop& e = ELPROP;
    int32_t iefld = 0, iefint = 0;
    Word8 where("NUCLEI"), output("BOTH");
    // A faulty group (nameio has said why) would otherwise run with the defaults.
    if (read_group("ELFLDG", "IEFLD", iefld, where, output, "IEFINT", iefint, nullptr) == 2) abrt();
    if (iefld < 0 || iefld > 2) {
        if (master()) fwrite(IOFILE.iw, "(1X,'*** $ELFLD - ILLEGAL VALUE, IEFLD = ',I4)", iefld);
        abrt();
    }
    e.iefld = iefld;
    e.iefint = iefint;
    int32_t error = 0;
    chkloc(Word8("ELFLDG"), where, error);
    refuse_if(error);
    e.wefld = where;
    e.ifout = output_code(output);
}

void inpelm() {
    Elprop& e = ELPROP;
    // Moments start at level 1 at the centre of mass, while the other three properties start at
    // level 0.
    int32_t iemom = 1, iemint = 0;
    Word8 where("COMASS"), output("BOTH");
    if (read_group("ELMOM", "IEMOM", iemom, where, output, "IEMINT", iemint, nullptr) == 2) {
        if (master()) fwrite(IOFILE.iw, "(1X,'*** $ELMOM - ILLEGAL INPUT, STOP')");
        abrt();
    }
    if (iemom < 0 || iemom > 3) {
        if (master()) fwrite(IOFILE.iw, "(1X,'ILLEGAL VALUE FOR IEMOM')");
        abrt();
    }
    // chkloc would accept GRID whenever a grid was read, so moments have to refuse it here.
    if (where == "GRID") abrt();
    e.iemom = iemom;
    e.iemint = iemint;
    e.wemom = where;
    e.imout = output_code(output);
    int32_t error = 0;
    chkloc(Word8("ELMOM"), where, error);
    refuse_if(error);
}

void inpelp() {
    Elprop& e = ELPROP;
    int32_t iepot = 0, iepint = 0;
    Word8 where("NUCLEI"), output("BOTH");
    if (read_group("ELPOT", "IEPOT", iepot, where, output, "IEPINT", iepint, nullptr) == 2) abrt();
    if (iepot != 0 && iepot != 1) {
        if (master()) fwrite(IOFILE.iw, "(1X,'**** ERROR, $ELPOT HAS IEPOT=',I4)", iepot);
        abrt();
    }
    e.iepot = iepot;
    e.iepint = iepint;
    e.wepot = where;
    e.ipout = output_code(output);
    int32_t error = 0;
    chkloc(Word8("ELPOT"), where, error);
    refuse_if(error);
}

// The places are read before the four requests, because chkloc looks at npoint, ngrid and maxpdc
// while each request is read.
void propin() {
    inppgs();
    inppdc();
    inpeld();
    inpelf();
    inpelm();
    inpelp();
    if (!master()) return;
    const Elprop& e = ELPROP;
    const int iw = IOFILE.iw;
    fwrite(iw, "(/10X,16('-')/10X,'PROPERTIES INPUT'/10X,16('-')//5X,'MOMENTS',12X,'FIELD',11X,'POTENTIAL',10X,"
               "'DENSITY')");
    fwrite(iw, "(1X,'IEMOM =',I8,3X,'IEFLD =',I8,3X,'IEPOT =',I8,3X,'IEDEN =',I8)", e.iemom, e.iefld, e.iepot, e.ieden);
    fwrite(iw, "(1X,4('WHERE =',A8,3X))", e.wemom, e.wefld, e.wepot, e.weden);
    fwrite(iw, "(1X,4('OUTPUT=',A8,3X))", output_word(e.imout), output_word(e.ifout), output_word(e.ipout),
           output_word(e.ieout));
    // Each column is 18 characters wide. The 21X is the usual gap of 3 plus one whole column, so
    // IEDINT lands under the density heading; 55X does the same for MORB.
    fwrite(iw, "(1X,'IEMINT=',I8,3X,'IEFINT=',I8,21X,'IEDINT=',I8)", e.iemint, e.iefint, e.iedint);
    fwrite(iw, "(55X,'MORB  =',I8)", e.morb);
}

// Gives place number i, counted from 1, in bohr. A caller steps i upwards until done becomes 1; on
// that call x, y and z are left untouched.
void point(const Word8& where, int i, double& x, double& y, double& z, int32_t& done) {
    done = 0;
    if (where == "COCHARGE" || where == "COMASS") {
        // A centre is a single place, so the second call ends the sequence.
        if (i > 1) {
            done = 1;
            return;
        }
        if (where == "COMASS") calcom(x, y, z);
        else calcoc(x, y, z);
    } else if (where == "NUCLEI") {
        if (i > INFOA.nat) {
            done = 1;
            return;
        }
        x = INFOA.c[i][0];
        y = INFOA.c[i][1];
        z = INFOA.c[i][2];
    } else if (where == "POINTS") {
        if (i > POINTS.npoint) {
            done = 1;
            return;
        }
        x = POINTS.x[i];
        y = POINTS.y[i];
        z = POINTS.z[i];
    } else if (where == "GRID") {
        const Grdpar& g = GRDPAR;
        if (i > g.ngrid) {
            done = 1;
            return;
        }
        // The b direction runs fastest. With nb = 3, i = 5 gives k = 1 and l = 1: one step along a
        // and one along b. Code that stores values per grid point must keep this order.
        const int k = (i - 1) / g.nb, l = (i - 1) % g.nb;
        x = g.origin[0] + k * g.a[0] + l * g.b[0];
        y = g.origin[1] + k * g.a[1] + l * g.b[1];
        z = g.origin[2] + k * g.a[2] + l * g.b[2];
    } else {
        // Any other word stops the run, PDC included, although chkloc accepts it.
        abrt();
    }
}

namespace {

// Weighted mean of the atom positions; a zero total weight has no mean and stops the run.
void weighted_centre(const double* w, const char* what, double& x, double& y, double& z) {
    // Weights and atoms are both indexed from 1, so w[0] is not read. Weights 1 and 3 at x = 0 and
    // x = 4 give 12 / 4 = 3.
    double sum = 0, sx = 0, sy = 0, sz = 0;
    for (int i = 1; i <= INFOA.nat; ++i) {
        sum += w[i];
        sx += w[i] * INFOA.c[i][0];
        sy += w[i] * INFOA.c[i][1];
        sz += w[i] * INFOA.c[i][2];
    }
    if (sum == 0) {
        if (master()) fwrite(IOFILE.iw, "(1X,'**** ERROR, THE ',A,' IS UNDEFINED: THE ATOMS CARRY NO WEIGHT')", what);
        abrt();
    }
    x = sx / sum;
    y = sy / sum;
    z = sz / sum;
}

}  // namespace

void calcom(double& x, double& y, double& z) {
    // The extra element makes room for counting from 1: rams is handed the address of element 1,
    // while weighted_centre takes the start of the array.
    std::array<double, MXATM + 1> m{};
    rams(&m[1], 0);
    weighted_centre(m.data(), "CENTRE OF MASS", x, y, z);
}

void calcoc(double& x, double& y, double& z) {
    weighted_centre(INFOA.zan.data(), "CENTRE OF NUCLEAR CHARGE", x, y, z);
}

}  // namespace korvid
