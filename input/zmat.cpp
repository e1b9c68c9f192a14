// Whole-molecule input: Z-matrix cards (ZMT, ZMTMPC) or Cartesian cards of every atom (CART),
// turned into the symmetry-unique atoms of the chosen point group.
#include "input/zmat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/eigen.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/run.h"
#include "input/cards.h"
#include "input/contrl.h"
#include "input/elginp.h"
#include "input/masses.h"
#include "input/mol_internal.h"
#include "input/off_forms.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
// The two length factors are reciprocals. zmatab uses kBohrToAng to bring bond lengths to
// angstrom, the unit of all geometry here, and reshuf uses kAngToBohr for its comparison with the
// generated molecule.
constexpr double kAngToBohr = 1.8897259877218677;
constexpr double kBohrToAng = 0.52917724924;
// Marks a value field that holds a variable name and has no number yet. It is only stored and
// compared, never computed with, so zmatab can test for it with an exact ==.
constexpr double kUnset = 1234565780000.0;
constexpr double kPi = 3.14159265359;
using Vec = std::array<double, 3>;

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}

std::string pad(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

// Separates a literal from a variable name by its first one or two characters: "-1.5" and ".5" are
// numbers, "-D1" is a negated name. A lone sign is no number either, and read_value then stops on
// the empty name.
bool looks_numeric(const std::string& t) {
    if (t.empty()) return false;
    auto digit = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
    if (digit(t[0])) return true;
    return (t[0] == '-' || t[0] == '+') && t.size() > 1 && digit(t[1]);
}

Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A zero vector gives 0/0 here. The resulting NaN is left to travel through zmat_cartesians, and
// zmatab stops on it.
Vec unit(const Vec& a) {
    const double n = std::sqrt(dot(a, a));
    return {a[0] / n, a[1] / n, a[2] / n};
}
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

[[noreturn]] void unreadable_row(int row) {
    if (master()) fwrite(6, "(1X,'*** ERROR, MISSING OR UNREADABLE FIELD ON ZMAT CARD',I4)", row);
    abrt();
}

// One reference atom of ZMT row `row`: a number, or a label of this or an earlier row.
int read_reference(const std::vector<ZmatRow>& rows, int row) {
    std::string w;
    int32_t n = -8;
    gstrng(w, n);
    const std::string t = trim(w);
    // numerc looks at the first character only, so strtol must also consume the whole field: "12"
    // passes, "1A" or a lone "-" stops the run. It also follows that a label starting with a digit
    // cannot serve as a reference.
    if (numerc(t)) {
        char* end = nullptr;
        const long v = std::strtol(t.c_str(), &end, 10);
        if (end == t.c_str() || *end != '\0') unreadable_row(row);
        return int(v);
    }
    // Row labels are stored in four characters, so the reference is cut and padded the same way
    // before comparing.
    const std::string want = pad(t.substr(0, std::min<size_t>(4, t.size())), 4);
    int found = 0;
    // The last match wins, so a repeated label means its latest row. The row being read is
    // searched too; if it finds itself, check_references rejects it.
    for (int i = 1; i <= row; ++i)
        if (rows[i].label == want) found = i;
    if (found == 0) {
        if (master()) fwrite(6, "(1X,'UNKNOWN CONNECTION ATOM=',A4,' ON ZMAT CARD',I4)", want, row);
        abrt();
    }
    return found;
}

// One value field: a number, or a variable name with an optional leading minus.
void read_value(ZmatRow& r, int k, int row) {
    std::string w;
    int32_t n = -24;
    gstrng(w, n);
    const std::string t = trim(w);
    if (t.empty()) unreadable_row(row);
    if (looks_numeric(t)) {
        // The field has already been taken as text, so it must be read again for rfind to parse it
        // as a number.
        reread();
        int32_t e = 0;
        r.val[k] = rfind(Word8("ZMAT"), e);
        if (e != 0) unreadable_row(row);
        r.name[k] = std::string(8, ' ');
        r.sign[k] = 1;
        return;
    }
    std::string nm = t;
    r.sign[k] = 1;
    // The sign is kept apart from the name so that one variable can serve with both signs. "-D1"
    // is stored as D1 with sign -1, and a later D1=115 gives -115 in this field.
    if (nm[0] == '-') {
        r.sign[k] = -1;
        nm = nm.substr(1);
    }
    if (nm.empty()) unreadable_row(row);
    // Eight padded characters are also the form in which zmatab keeps the name of a variable card,
    // so the two compare equal.
    r.name[k] = pad(nm.substr(0, std::min<size_t>(8, nm.size())), 8);
    r.val[k] = kUnset;
}

// rdzmt: one reference-and-value pair.
void rdzmt(std::vector<ZmatRow>& rows, int row, int k) {
    rows[row].iz[k] = read_reference(rows, row);
    read_value(rows[row], k, row);
}

double real_or_stop(int row) {
    int32_t e = 0;
    const double v = rfind(Word8("ZMTMPC"), e);
    if (e != 0) unreadable_row(row);
    return v;
}

int int_or_stop(int row) {
    int32_t e = 0;
    const int v = ifind(Word8("ZMTMPC"), e);
    if (e != 0) unreadable_row(row);
    return v;
}

// rdmpc: one ZMTMPC row after its label.
void rdmpc(ZmatRow& r, int row) {
    if (row == 1) return;
    r.val[1] = real_or_stop(row);
    // Row 2 has just a distance, and its reference can only be atom 1. The reader stops here, so
    // further fields on this card are not looked at.
    if (row == 2) {
        r.iz[1] = 1;
        return;
    }
    // An integer follows each of the three values. It is read and dropped to reach the next field,
    // and an unreadable one still stops the run.
    int_or_stop(row);
    r.val[2] = real_or_stop(row);
    int_or_stop(row);
    r.val[3] = real_or_stop(row);
    int_or_stop(row);
    r.iz[1] = int_or_stop(row);
    r.iz[2] = int_or_stop(row);
    r.iz[3] = int_or_stop(row);
    // Zero references on row 3 mean the chain 3-2-1: distance to atom 2, angle at atom 2 towards
    // atom 1. Later rows get no such default, and zeros there fail check_references.
    if (row == 3 && r.iz[1] + r.iz[2] == 0) {
        r.iz[1] = 2;
        r.iz[2] = 1;
        r.iz[3] = 0;
    }
}

void check_references(const ZmatRow& r, int row) {
    // Row 2 has one reference, row 3 has two and later rows have three; row 1 has none, so the
    // range loop below does nothing for it.
    const int nref = std::min(row - 1, 3);
    if (row >= 4 && (r.iz[1] == r.iz[2] || r.iz[1] == r.iz[3] || r.iz[2] == r.iz[3])) {
        if (master())
            fwrite(6, "(1X,'ERROR DEFINING ATOM',I4,/,1X,'ITS REFERENCE ATOMS',3I4,' CONTAIN A DUPLICATE')", row,
                   r.iz[1], r.iz[2], r.iz[3]);
        abrt();
    }
    if (row >= 4 && std::abs(r.iz[4]) > 2) {
        if (master())
            fwrite(6, "(1X,'ERROR DEFINING ATOM',I4,/,1X,'ITS FOURTH INTEGER',I4,' IS NOT -2 TO 2')", row, r.iz[4]);
        abrt();
    }
    // A row can only be placed relative to rows already placed.
    for (int k = 1; k <= nref; ++k)
        if (r.iz[k] < 1 || r.iz[k] >= row) {
            if (master())
                fwrite(6, "(1X,'ERROR DEFINING ATOM',I4,/,1X,'ITS REFERENCE ATOMS',3I4,' MUST BE EARLIER ROWS')", row,
                       r.iz[1], nref >= 2 ? r.iz[2] : 0, nref >= 3 ? r.iz[3] : 0);
            abrt();
        }
}

}  // namespace

// Tests the first character only, so "-1.5" passes and "H1" or an empty field does not. A leading
// point or plus sign is not accepted, unlike in looks_numeric.
bool numerc(const std::string& field) {
    return !field.empty() && std::string("0123456789-").find(field[0]) != std::string::npos;
}

// Takes the leading part of a label up to the first digit or blank, at most four characters:
// "CL12" gives "CL", "C H" gives "C". The result is padded to four so that it can be compared with
// the element table.
std::string strip(const std::string& label) {
    std::string out;
    for (char c : label) {
        if (c == ' ' || (c >= '0' && c <= '9') || out.size() == 4) break;
        out += c;
    }
    return pad(out, 4);
}

// Places atoms in row order, each from atoms already placed. Rows and positions count from 1,
// angles must be in radians, and check_references must have accepted the rows. Atom 1 is the
// origin and atom 2 lies on the z axis.
void zmat_cartesians(const std::vector<ZmatRow>& rows, int n, std::vector<Vec>& xyz) {
    if (n >= 1) xyz[1] = {0, 0, 0};
    if (n >= 2) xyz[2] = {0, 0, rows[2].val[1]};
    int i = 3;
    // Atoms on the z axis from the start: each following atom goes into the xz plane.
    for (; i <= n; ++i) {
        // While the atoms so far are collinear there is no plane to measure a dihedral from, so
        // the third reference is ignored. The first atom more than 1e-5 off the axis ends this
        // stage, and the general formulas take over.
        if (i > 3 && std::fabs(xyz[i - 1][0]) >= 1e-5) break;
        if (i > 3 && std::fabs(xyz[3][0]) >= 1e-5) break;
        const ZmatRow& r = rows[i];
        const Vec& a = xyz[r.iz[1]];
        const Vec& b = xyz[r.iz[2]];
        // The angle is measured from the direction A to B, which is down the axis when A is the
        // higher atom. For acetylene, the H on C at 1.2 with B at 0 and 180 degrees gets z = 1.2 +
        // 1.06 = 2.26; the other H has A below B and gets -1.06.
        const double s = a[2] >= b[2] ? 1.0 : -1.0;
        xyz[i] = {r.val[1] * std::sin(r.val[2]), 0.0, a[2] - s * r.val[1] * std::cos(r.val[2])};
    }
    for (; i <= n; ++i) {
        const ZmatRow& r = rows[i];
        const Vec& pa = xyz[r.iz[1]];
        const Vec& pb = xyz[r.iz[2]];
        const Vec& pc = xyz[r.iz[3]];
        const double rr = r.val[1], al = r.val[2], be = r.val[3];
        Vec d{};
        if (r.iz[4] == 0) {
            // b runs from B to A, nn is the normal of the plane A, B, C, and m lies in that plane,
            // perpendicular to b on the side of C. A dihedral of 0 therefore puts the atom on the
            // same side as C, 180 opposite. Collinear references make nn NaN.
            const Vec b = unit(sub(pa, pb));
            const Vec a = unit(sub(pb, pc));
            const Vec nn = unit(cross(a, b));
            const Vec m = cross(nn, b);
            for (int k = 0; k < 3; ++k)
                d[k] = pa[k] + rr * (-b[k] * std::cos(al) + m[k] * std::sin(al) * std::cos(be) +
                                     nn[k] * std::sin(al) * std::sin(be));
        } else {
            // Both vectors run along the chain C to A to B, so u is minus the cosine of the angle
            // B-A-C. nn is not normalized: its squared length is omu2, which is why the
            // coefficients below divide by it.
            const Vec a = unit(sub(pa, pc));
            const Vec b = unit(sub(pb, pa));
            const double u = dot(a, b);
            const Vec nn = cross(a, b);
            const double omu2 = 1 - u * u;
            if (std::abs(r.iz[4]) == 1) {
                // c1 and c2 solve for a direction that makes the angle al with A-B and be with
                // A-C. For a tetrahedron u = 1/3 and both cosines are -1/3, so c1 = 0.5 and c2 =
                // -0.5.
                const double c1 = -(u * std::cos(al) + std::cos(be)) / omu2;
                const double c2 = (std::cos(al) + u * std::cos(be)) / omu2;
                // What is missing from unit length must come from the normal; in the tetrahedral
                // case arg is 0.75 and c3 is plus or minus 0.866. Rounding just below zero is
                // cleared, but angles that cannot meet leave arg negative and give NaN.
                double arg = (1 - c1 * c1 - c2 * c2 - 2 * c1 * c2 * u) / omu2;
                if (arg < 0 && arg > -1e-10) arg = 0;
                double c3 = r.iz[4] * std::sqrt(arg);
                // When the three angles around A add up to 360 degrees the atom lies in the plane.
                // Without this, the square root would magnify a rounding error in arg into a
                // visible displacement.
                if (std::fabs(std::acos(-u) + al + be - 2 * kPi) < 1e-5) c3 = 0;
                for (int k = 0; k < 3; ++k) d[k] = pa[k] + rr * (c1 * a[k] + c2 * b[k] + c3 * nn[k]);
            } else {
                // Here be is the angle to the normal, which fixes c1 directly. c2 supplies the
                // rest of the unit length within the plane, and c3 then corrects the part along b
                // so that the angle to A-B is still al. The sign of IZ4 chooses the sign of c2.
                const double c1 = std::cos(be) / std::sqrt(omu2);
                double arg = (std::sin(al) * std::sin(al) - std::cos(be) * std::cos(be)) / omu2;
                if (arg < 0 && arg > -1e-10) arg = 0;
                double c2 = std::sqrt(arg);
                if (r.iz[4] == -2) c2 = -c2;
                const double c3 = std::cos(al) - u * c2;
                for (int k = 0; k < 3; ++k) d[k] = pa[k] + rr * (c3 * b[k] + c2 * a[k] + c1 * nn[k]);
            }
        }
        for (int k = 0; k < 3; ++k)
            if (std::fabs(d[k]) < 1e-5) d[k] = 0;
        xyz[i] = d;
    }
}

// Reads the rows, fills in variables, resolves elements, converts units and builds the
// coordinates. Returns the number of rows, dummy atoms included; lab, zan and xyz are filled from
// index 1 in angstrom and must have room for MXATM atoms.
int zmatab(int zmtmpc, int32_t units, std::vector<std::string>& lab, std::vector<double>& zan, std::vector<Vec>& xyz) {
    std::vector<ZmatRow> rows(MXATM + 2);
    int n = 0;
    bool variables = false;
    ZMTALT.kind = zmtmpc ? 2 : 1;
    ZMTALT.nint = 0;
    for (;;) {
        int32_t ieof = 0;
        rdcard(Word8("$DATA 5U"), ieof);
        if (ieof != 0) data_group_ended();
        std::string w;
        int32_t nw = -4;
        gstrng(w, nw);
        const std::string label = pad(w, 4);
        // A blank card ends the rows. For ZMT a list of variable values follows; for ZMTMPC it
        // ends the whole input. A $END here means no list, so any name used in the rows is then
        // reported as having no value.
        if (trim(label).empty()) {
            variables = !zmtmpc;
            break;
        }
        if (label == "$END") break;
        if (n + 1 > MXATM) {
            if (master()) fwrite(6, "(1X,'*** ERROR, NO MORE THAN',I6,' TOTAL ATOMS')", MXATM);
            abrt();
        }
        ZmatRow& r = rows[++n];
        r.label = label;
        for (int k = 1; k <= 3; ++k) r.name[k] = std::string(8, ' ');
        if (zmtmpc) {
            rdmpc(r, n);
        } else {
            if (n >= 2) rdzmt(rows, n, 1);
            if (n >= 3) rdzmt(rows, n, 2);
            if (n >= 4) {
                rdzmt(rows, n, 3);
                int32_t e = 0;
                r.iz[4] = ifind(Word8("IZ4"), e);
                if (e != 0) unreadable_row(n);
            }
        }
        check_references(r, n);
        // Adds up the internal coordinates the rows define: four atoms give 0 + 1 + 2 + 3 = 6.
        ZMTALT.nint += std::min(n - 1, 3);
    }
    ZMTALT.nrows = n;
    CONNEC.nrows = n;
    for (int i = 1; i <= n; ++i)
        for (int k = 0; k < 5; ++k) CONNEC.iz[i][k] = rows[i].iz[k];

    // Naming errors are counted rather than stopped at once, so that one run reports all of them.
    int nerr = 0;
    if (variables) {
        for (;;) {
            int32_t ieof = 0;
            rdcard(Word8("$DATA 5U"), ieof);
            if (ieof != 0) data_group_ended();
            std::string w;
            int32_t nw = -8;
            gstrng(w, nw);
            const std::string name = pad(w, 8);
            // Blank cards between variables are skipped; this list ends only at $END.
            if (trim(name).empty()) continue;
            if (trim(name) == "$END") break;
            int32_t e = 0;
            const double v = rfind(Word8(name), e);
            if (e != 0) abrt();
            bool used = false;
            for (int i = 1; i <= n; ++i)
                for (int k = 1; k <= 3; ++k)
                    if (rows[i].name[k] == name) {
                        // One value fills each field with that name, each with its own sign. A
                        // repeated card overwrites the earlier one: ROH=0.5 followed by ROH=0.97
                        // leaves 0.97.
                        rows[i].val[k] = rows[i].sign[k] * v;
                        used = true;
                    }
            if (!used) {
                if (master())
                    fwrite(6, "(1X,'A VALUE WAS GIVEN FOR A VARIABLE ',A8,' NOT FOUND IN THE Z-MATRIX.')", name);
                ++nerr;
            }
        }
    }
    // A symbol can stand in several fields, so the ones already reported are remembered and each
    // is printed and counted once.
    std::vector<std::string> reported;
    for (int i = 1; i <= n; ++i)
        for (int k = 1; k <= std::min(i - 1, 3); ++k)
            if (rows[i].val[k] == kUnset &&
                std::find(reported.begin(), reported.end(), rows[i].name[k]) == reported.end()) {
                reported.push_back(rows[i].name[k]);
                if (master())
                    fwrite(6, "(1X,'THE SYMBOL ',A8,' GIVEN IN THE Z-MATRIX',' DID NOT RECEIVE A VALUE.')",
                           rows[i].name[k]);
                ++nerr;
            }
    if (nerr > 0) {
        if (master()) lwrite(6, "RESUBMIT AFTER FIXING YOUR Z-MATRIX ERROR(S)");
        abrt();
    }

    Word8 names[107];
    setlab(3, names);
    for (int i = 1; i <= n; ++i) {
        ZmatRow& r = rows[i];
        // Only the first value is a length; the other two are angles and stay as they are.
        if (units == -1) r.val[1] *= kBohrToAng;
        const std::string el = strip(r.label);
        int iz = 0;
        for (int z = 1; z <= 106; ++z)
            if (pad(names[z].trimmed(), 4) == el) iz = z;
        if (iz == 0) {
            if (master()) fwrite(6, "(/,1X,'ILLEGAL CHEMICAL SYMBOL, ',A4,' USED')", r.label);
            abrt();
        }
        lab[i] = pad(r.label, 10);
        // The last two table entries count as dummy atoms. Their zero charge lets later rows refer
        // to them, and kalmix removes them once the geometry is built.
        zan[i] = iz >= 105 ? 0.0 : double(iz);
    }
    // A later elongation step's search starts where the previous one ended.
    elgzrd(rows, n, zan);
    if (master()) {
        fwrite(6, "(/,1X,'YOUR FULLY SUBSTITUTED Z-MATRIX IS')");
        const char* f = "(1X,A4,1X,I3,F12.7,I3,F10.4,I3,F10.4,I3)";
        for (int i = 1; i <= n; ++i) {
            const ZmatRow& r = rows[i];
            if (i == 1)
                fwrite(6, f, r.label);
            else if (i == 2)
                fwrite(6, f, r.label, r.iz[1], r.val[1]);
            else if (i == 3)
                fwrite(6, f, r.label, r.iz[1], r.val[1], r.iz[2], r.val[2]);
            else
                fwrite(6, f, r.label, r.iz[1], r.val[1], r.iz[2], r.val[2], r.iz[3], r.val[3], r.iz[4]);
        }
    }
    // The conversion to radians has to wait until here because the printout above shows degrees.
    for (int i = 1; i <= n; ++i) {
        rows[i].val[2] *= kPi / 180.0;
        rows[i].val[3] *= kPi / 180.0;
    }
    zmat_cartesians(rows, n, xyz);
    for (int i = 1; i <= n; ++i)
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(xyz[i][k])) {
                // Collinear references or impossible angles leave the atom undefined.
                if (master()) fwrite(6, "(1X,'*** ERROR, ZMAT CARD',I4,' DOES NOT DEFINE A POSITION')", i);
                abrt();
            }
    return n;
}

// Moves the molecule to its centre of mass and turns it onto its principal axes, changing x in
// place. The moments belong to the final x, y and z axes in that order.
void praxis(std::vector<Vec>& x, const std::vector<double>& zan, int n, double& ixx, double& iyy, double& izz) {
    std::vector<double> m(n + 1, 0.0);
    double tot = 0;
    Vec com{0, 0, 0};
    for (int i = 1; i <= n; ++i) {
        const int iz = int(zan[i]);
        m[i] = rams_table(iz);
        tot += m[i];
        for (int k = 0; k < 3; ++k) com[k] += m[i] * x[i][k];
    }
    // Fractional charges carry no mass; without any mass the molecule stays where it is.
    for (int k = 0; k < 3; ++k) {
        com[k] = tot > 0 ? com[k] / tot : 0.0;
        // A negligible shift is skipped, so coordinates already centred are not altered by
        // rounding.
        if (std::fabs(com[k]) < 1e-8) continue;
        for (int i = 1; i <= n; ++i) x[i][k] -= com[k];
    }
    auto products = [&](double* p) {  // xy, xz, yz products of inertia
        p[0] = p[1] = p[2] = 0;
        for (int i = 1; i <= n; ++i) {
            p[0] -= m[i] * x[i][0] * x[i][1];
            p[1] -= m[i] * x[i][0] * x[i][2];
            p[2] -= m[i] * x[i][1] * x[i][2];
        }
    };
    double p[3];
    products(p);
    // A molecule whose products already vanish is not turned, and so keeps the axis order of its
    // input. Upright water is such a case: x is zero throughout and the two H atoms cancel in yz.
    if (std::fabs(p[0]) > 1e-8 || std::fabs(p[1]) > 1e-8 || std::fabs(p[2]) > 1e-8) {
        double t[3] = {0, 0, 0};
        for (int i = 1; i <= n; ++i) {
            t[0] += m[i] * (x[i][1] * x[i][1] + x[i][2] * x[i][2]);
            t[1] += m[i] * (x[i][0] * x[i][0] + x[i][2] * x[i][2]);
            t[2] += m[i] * (x[i][0] * x[i][0] + x[i][1] * x[i][1]);
        }
        // Lower triangle of the inertia tensor, packed by rows: xx, xy, yy, xz, yz, zz.
        double a[6] = {t[0], p[0], t[1], p[1], p[2], t[2]};
        double v[9], e[3], wrk[3];
        int iw[3];
        jacdg(a, v, e, iw, wrk, 3, 3);
        // Eigenvectors have no fixed sign, so they may form a reflection. Reversing the first one
        // when the determinant is negative makes the matrix a proper rotation, which keeps the
        // handedness of the molecule.
        const double det = v[0] * (v[4] * v[8] - v[7] * v[5]) - v[3] * (v[1] * v[8] - v[7] * v[2]) +
                           v[6] * (v[1] * v[5] - v[4] * v[2]);
        if (det < 0)
            for (int k = 0; k < 3; ++k) v[k] = -v[k];
        for (int i = 1; i <= n; ++i) {
            // The new position is collected in y because all three old components are needed for
            // each new one.
            Vec y{};
            for (int c = 0; c < 3; ++c) {
                y[c] = v[3 * c] * x[i][0] + v[3 * c + 1] * x[i][1] + v[3 * c + 2] * x[i][2];
                if (std::fabs(y[c]) < 1e-8) y[c] = 0;
            }
            x[i] = y;
        }
        products(p);
        if (std::fabs(p[0]) > 1e-8 || std::fabs(p[1]) > 1e-8 || std::fabs(p[2]) > 1e-8) {
            if (master()) lwrite(6, "UNABLE TO GENERATE PRINCIPAL AXES");
            abrt();
        }
    }
    ixx = iyy = izz = 0;
    for (int i = 1; i <= n; ++i) {
        ixx += m[i] * (x[i][1] * x[i][1] + x[i][2] * x[i][2]);
        iyy += m[i] * (x[i][0] * x[i][0] + x[i][2] * x[i][2]);
        izz += m[i] * (x[i][0] * x[i][0] + x[i][1] * x[i][1]);
    }
}

// Tests whether the molecule is carried into itself when coordinates i1, i2 and i3 are taken as
// the x, y and z of the symmetry frame. Returns 0 if each image falls on an atom of equal charge,
// otherwise 1. It needs the group operations set up beforehand and overwrites the point in TRANSF.
int eqvatm(const std::vector<double>& zan, const std::vector<Vec>& x, int n, int i1, int i2, int i3) {
    // Operation 1 is taken as the identity and skipped, so a group with no other operation accepts
    // the first orientation tried. Each operation occupies nine matrix elements, hence the offset
    // passed to trans.
    for (int k = 2; k <= SYMTRY.nt; ++k)
        for (int i = 1; i <= n; ++i) {
            TRANSF.xsmal = x[i][i1];
            TRANSF.ysmal = x[i][i2];
            TRANSF.zsmal = x[i][i3];
            trans(9 * (k - 1));
            bool found = false;
            for (int j = 1; j <= n && !found; ++j) {
                const double dz = zan[j] - zan[i];
                if (dz * dz > 1e-4) continue;
                const double dx = x[j][i1] - TRANSF.xnew, dy = x[j][i2] - TRANSF.ynew, dd = x[j][i3] - TRANSF.znew;
                // The squared limit of 1e-12 means that an image must lie within 1e-6 angstrom of
                // its atom.
                found = dx * dx + dy * dy + dd * dd <= 1e-12;
            }
            if (!found) return 1;
        }
    return 0;
}

// Drives the whole-molecule input: read all atoms, drop dummies, go to principal axes, find the
// axis order that fits the group, and reduce to unique atoms. The unique atoms go to COORDN and
// the full list to ZMINF, where reshuf needs it later. The point group must already be set up,
// since trans and rot depend on it.
void kalmix(int32_t units) {
    const int coord = CTLOPT.coordcod;
    ZMTALT.coord = coord;
    std::vector<std::string> lab(MXATM + 2);
    std::vector<double> zan(MXATM + 2);
    std::vector<Vec> xyz(MXATM + 2);
    int n = 0;
    if (coord == 2 || coord == 3) {
        n = zmatab(coord == 3 ? 1 : 0, units, lab, zan, xyz);
    } else {
        ZMTALT.kind = 0;
        for (;;) {
            std::string label;
            double z = 0, x = 0, y = 0, zz = 0;
            readat(label, z, x, y, zz, 1, units);
            if (Word8(label.substr(0, 8)) == "$END" && label.substr(8) == "  ") break;
            if (n + 1 > MXATM) {
                if (master()) fwrite(6, "(1X,'*** ERROR, NO MORE THAN',I6,' TOTAL ATOMS')", MXATM);
                abrt();
            }
            ++n;
            lab[n] = label;
            zan[n] = z;
            xyz[n] = {x, y, zz};
        }
        MOLW.nhint = 0;
    }

    // Dummy atoms only served the construction.
    int kept = 0;
    CONNEC.ndum = 0;
    // The arrays are compacted in place, which works because kept never exceeds i. CONNEC.kept
    // maps each input row to its new number, or 0 for a dummy: N, X, H gives 1, 0, 2.
    for (int i = 1; i <= n; ++i) {
        CONNEC.kept[i] = 0;
        if (zan[i] <= 0) {
            ++CONNEC.ndum;
            continue;
        }
        ++kept;
        CONNEC.kept[i] = kept;
        lab[kept] = lab[i];
        zan[kept] = zan[i];
        xyz[kept] = xyz[i];
    }
    if (kept == 0) {
        if (master()) fwrite(6, "(1X,'*** ERROR, THE WHOLE-MOLECULE INPUT HOLDS NO ATOM WITH A NUCLEAR CHARGE')");
        abrt();
    }
    double ixx = 0, iyy = 0, izz = 0;
    praxis(xyz, zan, kept, ixx, iyy, izz);
    if (master())
        fwrite(6,
               "(/,1X,'THE MOMENTS OF INERTIA ARE (AMU-ANGSTROM**2)',/,1X,'IXX=',F10.3,'   IYY=',F10.3,'   "
               "IZZ=',F10.3)",
               ixx, iyy, izz);

    // Principal axes onto the frame axes: cyclic orders, each with its last two swapped.
    static const int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    int pick = -1;
    // The first order that passes is taken. Water needs its middle moment on z for C2v, so with
    // the moments in ascending order {0, 1, 2} fails and {0, 2, 1} is chosen.
    for (int o = 0; o < 6 && pick < 0; ++o)
        if (eqvatm(zan, xyz, kept, kOrders[o][0], kOrders[o][1], kOrders[o][2]) == 0) pick = o;
    if (pick < 0) {
        // Taking an orientation that fails would build a different molecule.
        if (master())
            fwrite(6,
                   "(/,1X,'*** ERROR, NO ORIENTATION OF THE PRINCIPAL AXES IS CARRIED INTO ITSELF',/,1X,'BY "
                   "THE OPERATIONS OF POINT GROUP ',A8,' WITH NAXIS=',I3,/,1X,'CHECK YOUR COORDINATES OR YOUR "
                   "CHOICE OF GROUP.')",
                   SYMMOL.group.str(), SYMMOL.naxis);
        abrt();
    }
    const int* ax = kOrders[pick];
    std::vector<Vec> f(kept + 1);
    for (int i = 1; i <= kept; ++i) f[i] = {xyz[i][ax[0]], xyz[i][ax[1]], xyz[i][ax[2]]};

    // Keeps the first atom of each symmetry-related set in input order and clears the later ones
    // that are its images. For water in C2v, O and the first H remain.
    std::vector<int> alive(kept + 1, 1);
    for (int i = 1; i <= kept; ++i) {
        if (!alive[i]) continue;
        for (int k = 2; k <= SYMTRY.nt; ++k) {
            TRANSF.xsmal = f[i][0];
            TRANSF.ysmal = f[i][1];
            TRANSF.zsmal = f[i][2];
            trans(9 * (k - 1));
            for (int j = i + 1; j <= kept; ++j) {
                if (!alive[j]) continue;
                const double dx = f[j][0] - TRANSF.xnew, dy = f[j][1] - TRANSF.ynew, dz = f[j][2] - TRANSF.znew;
                // Charges need no test because eqvatm has already matched them. The limit of 1e-4
                // angstrom is wider than the one used there, so an image accepted there is found
                // here too.
                if (dx * dx + dy * dy + dz * dz <= 1e-8) alive[j] = 0;
            }
        }
    }

    // rot takes its point from xnew, ynew, znew and leaves the turned one in xp, yp, zp, so the
    // coordinates have to pass through TRANSF.
    auto to_input = [](const Vec& p) {
        TRANSF.xnew = p[0];
        TRANSF.ynew = p[1];
        TRANSF.znew = p[2];
        rot();
        return Vec{TRANSF.xp, TRANSF.yp, TRANSF.zp};
    };
    ZMINF.nat = kept;
    for (int i = 1; i <= kept; ++i) {
        ZMINF.zan[i] = zan[i];
        ZMINF.c[i] = to_input(f[i]);
    }
    int nu = 0;
    for (int i = 1; i <= kept; ++i) {
        if (!alive[i]) continue;
        ++nu;
        COORDN.label[nu] = pad(lab[i], 10);
        COORDN.zan[nu] = zan[i];
        COORDN.c[nu] = ZMINF.c[i];
    }
    // The list of unique atoms is closed with a $END label, as a deck of atom cards would be.
    COORDN.label[nu + 1] = pad("$END", 10);
    COORDN.nuniq = nu;
    // A negative count records that dummy atoms were dropped; N, X, H gives -2.
    COORDN.nat = kept < n ? -kept : kept;
}

// Checks the molecule generated from the unique atoms against the one read in, and stores for each
// generated atom the index of its input atom. It must run after kalmix has filled ZMINF and after
// INFOA holds the generated atoms.
void reshuf() {
    int bad = 0;
    for (int i = 1; i <= INFOA.nat; ++i) {
        ZMINF.partner[i] = 0;
        for (int j = 1; j <= ZMINF.nat; ++j) {
            double d2 = 0;
            for (int k = 0; k < 3; ++k) {
                // ZMINF is in angstrom and INFOA in bohr. The limit on d2 allows 0.001 bohr: an
                // input atom at 1.0 angstrom is at 1.8897 bohr, so a generated atom at 2.0 finds
                // no partner.
                const double d = ZMINF.c[j][k] * kAngToBohr - INFOA.c[i][k];
                d2 += d * d;
            }
            if (d2 <= 1e-6) {
                ZMINF.partner[i] = j;
                break;
            }
        }
        if (ZMINF.partner[i] == 0) {
            if (master()) fwrite(6, "(1X,'GENERATED ATOM ',I4,'NOT FOUND IN ORIGINAL INPUT')", i);
            // Counting first lets the run list all unmatched atoms before it stops.
            ++bad;
        }
    }
    // A generated molecule that differs from the input is not the molecule that was asked for.
    if (bad > 0) abrt();
}

}  // namespace korvid
