/*
 * Builds molecular geometries from card input and prints them in several forms. run opens the card
 * reader and calls one_geometry until it reports that no other geometry follows. Atoms come either
 * directly as Cartesian cards or as Z-matrix cards, which build turns into coordinates once
 * symbols are filled in and angles are in radians. One Model carries the atoms through the steps,
 * and praxis rewrites their positions in place, so the output blocks and the arc distance after it
 * use the rotated coordinates. Input errors that end the run travel as a thrown Stop, whose status
 * run returns.
 */
#include "tools/kalmix/kalmix.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "tools/kalmix/cards.h"
#include "tools/kalmix/edit.h"

namespace kalmix {

namespace {

// Positions 1-104 are the elements by atomic number, then the dummy and the ghost atom.
const char* const ELEMENTS[106] = {
    "H",  "HE", "LI", "BE", "B",  "C",  "N",  "O",  "F",  "NE", "NA", "MG", "AL", "SI", "P",  "S",  "CL", "AR",
    "K",  "CA", "SC", "TI", "V",  "CR", "MN", "FE", "CO", "NI", "CU", "ZN", "GA", "GE", "AS", "SE", "BR", "KR",
    "RB", "SR", "Y",  "ZR", "NB", "MO", "TC", "RU", "RH", "PD", "AG", "CD", "IN", "SN", "SB", "TE", "I",  "XE",
    "CS", "BA", "LA", "CE", "PR", "ND", "PM", "SM", "EU", "GD", "TB", "DY", "HO", "ER", "TM", "YB", "LU", "HF",
    "TA", "W",  "RE", "OS", "IR", "PT", "AU", "HG", "TL", "PB", "BI", "PO", "AT", "RN", "FR", "RA", "AC", "TH",
    "PA", "U",  "NP", "PU", "AM", "CM", "BK", "CF", "ES", "FM", "MD", "NO", "LR", "RF", "X",  "BQ"};

// Indexed by atomic number minus one and read through mass_of. The entries are masses of single
// isotopes, not average atomic weights: chlorine is 34.96885, not about 35.45.
const double MASSES[104] = {
    1.007825, 4.0026,   7.016,    9.01218,  11.00931, 12.0,     14.00307, 15.99491, 18.9984,  19.99244, 22.9898,
    23.98504, 26.98153, 27.97693, 30.97376, 31.97207, 34.96885, 39.948,   38.96371, 39.96259, 44.95592, 47.9,
    50.944,   51.9405,  54.9381,  55.9349,  58.9332,  57.9353,  62.9298,  63.9291,  68.9257,  73.9219,  74.9216,
    79.9165,  78.9183,  83.9115,  84.9117,  87.9056,  89.9054,  89.9043,  92.906,   97.9055,  97.0,     101.9037,
    102.9048, 105.9032, 106.9041, 113.9036, 114.9041, 119.9022, 120.9038, 129.9067, 126.9044, 131.9042, 132.9054,
    137.9052, 138.9063, 139.9054, 140.9076, 141.9077, 144.9127, 151.9197, 152.9212, 157.9241, 158.9253, 163.9292,
    164.9303, 165.9303, 168.9342, 173.9389, 174.9408, 179.9465, 180.948,  183.9509, 186.9557, 191.9615, 192.9629,
    194.9648, 196.9665, 201.9706, 204.9744, 207.9766, 208.9804, 208.9824, 209.9871, 222.0176, 223.0197, 226.0254,
    227.0278, 232.0381, 231.0359, 238.0508, 237.0482, 244.0642, 243.0614, 247.0703, 247.0703, 251.0796, 252.0829,
    257.0751, 258.0986, 259.1009, 260.1053, 261.1087};

// Indexed by atomic number minus one, and it ends at element 86, so chem3d has to test the number
// before it looks here.
const int CHEM3D_TYPES[86] = {5,   0,   31,  42,  53,  64,  73,  82,  91,  0,   111, 122, 133, 144, 153, 162, 171, 0,
                              191, 202, 213, 224, 236, 246, 256, 266, 276, 284, 294, 302, 313, 324, 333, 342, 351, 0,
                              371, 382, 393, 404, 416, 426, 436, 446, 456, 464, 474, 483, 493, 504, 513, 522, 531, 0,
                              551, 562, 573, 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   724,
                              736, 746, 756, 766, 776, 784, 794, 803, 813, 824, 833, 842, 851, 0};

// A stop of the run, with the exit status the program ends with.
struct Stop {
    int status;
};

// Cuts or extends to exactly n characters. Words are compared as blank-padded strings of fixed
// width, so both sides must have the same width: pad("C", 4) is "C" and three blanks.
std::string pad(const std::string& s, size_t n) {
    std::string t = s.substr(0, n);
    t.resize(n, ' ');
    return t;
}
// True for an empty string as well as for one of blanks only, which is what the reader gives at
// the end of a card.
bool is_blank_word(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

void line(std::FILE* out, const std::string& s) {
    std::fputs(s.c_str(), out);
    std::fputc('\n', out);
}

using Vec = std::array<double, 3>;
Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(const Vec& u, const Vec& v) {
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}
// Divides by the length, so the vector must not be zero; in build that means the two points it
// joins must be distinct.
Vec unit(const Vec& v) {
    double r = std::sqrt(dot(v, v));
    return {v[0] / r, v[1] / r, v[2] / r};
}
// Clears rounding residue, such as the tiny x left by r * sin(180 degrees), so that atoms meant to
// lie on an axis or in a plane do so exactly and print without a stray minus sign.
void chop(Vec& v) {
    for (double& c : v)
        if (std::fabs(c) < 1e-5) c = 0.0;
}

// Looks at the first character only: a digit or a minus sign means an atom number, and anything
// else is taken as an atom label.
bool isnumf(const std::string& w) {
    return !w.empty() && (std::isdigit(static_cast<unsigned char>(w[0])) || w[0] == '-');
}

// One connection-and-value pair of a Z-matrix card of atom n (from 1).
void rdzmt(const Model& m, int n, int& con, double& val, std::string& sym, int& sign, std::FILE* out) {
    con = 0;
    sign = 1;
    std::string w = gstrng(-4);
    if (isnumf(w)) {
        // The word was already consumed to find out its kind, so the reader steps back and the
        // same field is read again as an integer.
        reread();
        int32_t err = 0;
        con = ifind("IZ", err);
        if (err) throw Stop{1};
    } else {
        // The comparison covers the padded label, so "C1" does not match "C12". The scan goes on
        // after a match, so of several atoms with the same label the last one is taken.
        for (int i = 1; i <= n && i <= int(m.atoms.size()); ++i)
            if (m.atoms[size_t(i - 1)].label == w) con = i;
        if (con == 0) {
            line(out, "*** ERROR *** Z-MATRIX CARD" + I(n, 4) + " NAMES ATOM " + w +
                          ", WHICH IS NOT AMONG THE ATOMS READ SO FAR");
            throw Stop{1};
        }
    }
    // An entry value of 30 keeps the reader silent, because a field that is not a number is normal
    // here: it is the name of a variable.
    int32_t err = 30;
    double v = rfind("AITM", err);
    if (err == 0) {
        val = v;
        return;
    }
    reread();
    // Nine characters leave room for a minus sign and an eight-character name. "-D1" gives sign -1
    // and the name D1 padded to eight, the width at which variable cards are matched later. val is
    // left untouched here, which lets the later check find symbols that received no value.
    std::string s = gstrng(-9);
    if (s[0] == '-') {
        sign = -1;
        sym = pad(s.substr(1), 8);
    } else {
        sym = pad(s, 8);
    }
}

// The rest of a VESKA-like card of atom n.
void rdvska(double factor, Atom& a, int n) {
    // Cleared first because the cards of atoms 2 and 3 return early and fill only some of these
    // fields.
    a.val[0] = a.val[1] = a.val[2] = 0.0;
    a.con[0] = a.con[1] = a.con[2] = 0;
    int32_t err = 0;
    // Only the bond length is scaled; the two angles stay in degrees until one_geometry converts
    // them.
    a.val[0] = rfind("BL", err) * factor;
    if (err) throw Stop{1};
    // The second atom can only be bound to the first, so its connection is implied and the rest of
    // the card is not read.
    if (n == 2) {
        a.con[0] = 1;
        return;
    }
    err = 0;
    // The IDUM fields are read only to move past them to the next value.
    ifind("IDUM1", err);
    err = 0;
    a.val[1] = rfind("ALPHA", err);
    if (n == 3) {
        // The third atom is bound to atom 2 with its angle towards atom 1, without reading
        // connections from the card.
        a.con[0] = 2;
        a.con[1] = 1;
        return;
    }
    err = 0;
    ifind("IDUM2", err);
    err = 0;
    a.val[2] = rfind("BETA", err);
    err = 0;
    ifind("IDUM3", err);
    if (err) throw Stop{1};
    const char* names[3] = {"IZ1", "IZ2", "IZ3"};
    for (int c = 0; c < 3; ++c) {
        err = 0;
        a.con[c] = ifind(names[c], err);
    }
}

// All Cartesian cards of the geometry.
void rdcart(Model& m, std::FILE* out) {
    for (;;) {
        int32_t eof = 0;
        rdcard("RDCART  ", eof);
        // Here the end of the file ends the atom list just as a blank card does, since no variable
        // cards follow Cartesian input.
        if (eof) return;
        std::string label = gstrng(-4);
        if (is_blank_word(label)) return;
        if (int(m.atoms.size()) == MXATM) {
            say(out, {"*** ERROR *** MORE THAN ", long(MXATM), " ATOMS, THE MOST THIS PROGRAM TAKES"});
            throw Stop{1};
        }
        Atom a;
        a.label = label;
        int32_t err = 0;
        // The atomic number comes from the card itself; the label is not checked against the
        // element table in this form of input.
        a.z = ifind("IAN", err);
        if (err) throw Stop{1};
        const char* names[3] = {"C1", "C2", "C3"};
        for (int c = 0; c < 3; ++c) {
            err = 0;
            a.x[size_t(c)] = rfind(names[c], err) * m.factor;
            if (err) throw Stop{1};
        }
        m.atoms.push_back(a);
    }
}

// Card 1: the option words.
void read_options(Model& m, std::FILE* out) {
    std::string w = gstrng(-4);
    // A card starting with '#' carries no option words, so the defaults set by one_geometry stand.
    if (w[0] == '#') return;
    while (!is_blank_word(w)) {
        const std::string k = w.substr(0, 4);
        if (k == "AXES" || k == "AXIS") {
            int perm[3] = {0, 0, 0};
            bool ok = true;
            for (int place = 1; place <= 3; ++place) {
                std::string l = gstrng(-4);
                int axis = l[0] == 'X' ? 0 : l[0] == 'Y' ? 1 : l[0] == 'Z' ? 2 : -1;
                // Three letters pass only if they are X, Y and Z, one of each in any order, which
                // makes perm a full permutation. perm[axis] holds the column, from 1, that the
                // axis is printed in: "AXES Z X Y" gives perm = {2, 3, 1}, so X goes to column 2,
                // Y to column 3 and Z to column 1.
                if (axis < 0 || l.substr(1).find_first_not_of(' ') != std::string::npos || perm[axis] != 0)
                    ok = false;
                else
                    perm[axis] = place;
            }
            if (!ok) {
                say(out, {"ERROR READING AXIS PERMUTATION"});
                throw Stop{1};
            }
            // Copied only after the check, so the model does not hold a partial permutation.
            std::copy(perm, perm + 3, m.perm);
        } else if (k == "CART") {
            m.cart = true;
        } else if (k == "VESK") {
            m.veska = true;
        } else if (k == "BOHR") {
            // The factor multiplies lengths as they are read and so turns bohr into angstroms, the
            // unit the later steps work in. The option card comes before the atoms, so its place
            // among the option words does not matter.
            m.factor = BOHR;
        } else if (k == "SDIS") {
            m.sdis = true;
        } else if (k == "NOPR") {
            m.principal = false;
        } else {
            say(out, {"UNRECOGNIZED OPTION=", std::string_view(k)});
            throw Stop{1};
        }
        w = gstrng(-4);
    }
}

// For cards that must be present: the end of the file is an error here and stops the run, with
// what naming the card in the message.
void next_card(const char* who, std::FILE* out, const char* what) {
    int32_t eof = 0;
    rdcard(who, eof);
    if (eof) {
        line(out, std::string("*** ERROR *** END OF FILE WHERE THE ") + what + " WAS EXPECTED");
        throw Stop{1};
    }
}

// Steps 1 to 14 of one geometry; returns whether another geometry follows.
bool one_geometry(Model& m, std::FILE* out) {
    // Options and atoms start afresh for each geometry. saved and have_saved are left alone on
    // purpose, since they carry the previous geometry over to the arc distance.
    m.atoms.clear();
    m.factor = 1.0;
    m.cart = m.veska = m.sdis = false;
    m.principal = true;
    m.perm[0] = 1, m.perm[1] = 2, m.perm[2] = 3;

    next_card("OPTIONS ", out, "OPTION CARD");
    read_options(m, out);
    next_card("SKIP    ", out, "SECOND CARD");
    next_card("TITLE   ", out, "TITLE CARD");
    m.title = gstrng(80);
    next_card("SKIP    ", out, "FOURTH CARD");
    next_card("CHARGE  ", out, "CHARGE AND MULTIPLICITY CARD");
    int32_t err = 0;
    // Charge and multiplicity are read but their values are not kept; nothing later depends on
    // them. err is set to 0 before each read because the reader also takes it as input.
    ifind("CHARGE", err);
    err = 0;
    ifind("MULTIP", err);
    line(out, "");
    line(out, m.title);

    if (m.cart) {
        rdcart(m, out);
    } else {
        // Duplicate references and symbol mistakes are counted instead of stopping at once, so one
        // run lists them together before it gives up.
        int errors = 0;
        for (;;) {
            int32_t eof = 0;
            rdcard("ATOMS   ", eof);
            // Unlike the Cartesian list, this one must be closed by a blank card, because that
            // card separates the atoms from the variable cards.
            if (eof) {
                line(out, "*** ERROR *** END OF FILE AFTER Z-MATRIX CARD" + I(long(m.atoms.size()), 4) +
                              ": A BLANK CARD MUST END THE ATOM CARDS");
                throw Stop{1};
            }
            std::string label = gstrng(-4);
            if (is_blank_word(label)) break;
            if (int(m.atoms.size()) == MXATM) {
                say(out, {"*** ERROR *** MORE THAN ", long(MXATM), " ATOMS, THE MOST THIS PROGRAM TAKES"});
                throw Stop{1};
            }
            const int n = int(m.atoms.size()) + 1;
            // The atom is added before its fields are read, so it is filled in place. The
            // reference stays valid because nothing is added to the vector until the next card.
            m.atoms.emplace_back();
            Atom& a = m.atoms.back();
            a.label = label;
            if (m.veska) {
                rdvska(m.factor, a, n);
            } else {
                // The number of pairs grows with the position: none for atom 1, a length for atom
                // 2, a length and an angle for atom 3, and three pairs from atom 4 on.
                for (int v = 0; v < 3 && v < n - 1; ++v) rdzmt(m, n, a.con[v], a.val[v], a.sym[v], a.sign[v], out);
                if (n >= 4) {
                    err = 0;
                    // The kind tells build how to read the third value: 0, also the result of an
                    // empty field, means a dihedral angle, and other values mean a second angle
                    // with a choice of side.
                    a.kind = ifind("K", err);
                }
                if (n >= 2 && is_blank_word(a.sym[0])) a.val[0] *= m.factor;
            }
            Atom& b = a;
            // A negative result is an unknown symbol and stops the run, while 0 is a dummy or
            // ghost atom, which is kept because other atoms may refer to it.
            const int z = element_number(b.label);
            if (z < 0) {
                line(out, "*** ERROR *** ILLEGAL CHEMICAL SYMBOL, " + A(b.label, 4) + " USED");
                throw Stop{1};
            }
            b.z = z;
            // An angle or a dihedral needs distinct reference atoms; with a repeated one, build
            // would have no direction or plane to measure from.
            if ((n >= 3 && b.con[1] == b.con[0]) || (n >= 4 && (b.con[2] == b.con[0] || b.con[2] == b.con[1]))) {
                line(out, "*** ERROR *** Z-MATRIX CARD" + I(n, 4) + " HAS DUPLICATE ATOM INTEGERS");
                ++errors;
            }
        }
        if (!m.veska) {
            for (;;) {
                int32_t eof = 0;
                rdcard("VARIABLE", eof);
                if (eof) break;
                std::string name = gstrng(-8);
                // Blank cards are passed over in this list; only the end of the file closes it.
                if (is_blank_word(name)) continue;
                err = 0;
                double v = rfind("AVAR", err);
                if (err) throw Stop{1};
                bool used = false;
                for (Atom& a : m.atoms)
                    for (int k = 0; k < 3; ++k)
                        if (!is_blank_word(a.sym[k]) && a.sym[k] == name) {
                            // One card fills each field that uses the name, with the sign from the
                            // Z-matrix: D1 = 120 gives 120 where D1 stands and -120 where -D1
                            // stands. The loop therefore does not stop at the first match.
                            a.val[k] = v * a.sign[k];
                            used = true;
                        }
                if (!used) {
                    line(out, "*** ERROR *** VALUE GIVEN FOR " + A(name, 8) + ", THIS SYMBOL WAS NOT IN THE Z-MATRIX.");
                    ++errors;
                }
            }
            // Runs after the variable cards have been read; a symbol whose value is still the
            // UNSET marker had no card of its own.
            for (const Atom& a : m.atoms)
                for (int k = 0; k < 3; ++k)
                    if (!is_blank_word(a.sym[k]) && a.val[k] == UNSET) {
                        line(out,
                             "*** ERROR *** SYMBOL " + A(a.sym[k], 8) + " IN THE Z-MATRIX" + " WAS NOT GIVEN A VALUE.");
                        ++errors;
                    }
        }
        if (errors > 0) {
            say(out, {" "});
            say(out, {"   OOPS!    FIX ALL THE ERRORS, AND TRY AGAIN."});
            say(out, {" "});
            throw Stop{1};
        }
        print_zmatrix(m, out);
        say(out, {});
        // Converted after print_zmatrix, which shows degrees, and before build, which needs
        // radians. Index 2 is the third atom, the first with an angle, and index 3 is the first
        // with a third value.
        for (size_t i = 2; i < m.atoms.size(); ++i) {
            m.atoms[i].val[1] *= PI / 180.0;
            if (i >= 3) m.atoms[i].val[2] *= PI / 180.0;
        }
        build(m);
    }
    // This must come before praxis, which changes the coordinates, since it reports the
    // orientation as built or read.
    print_coordinates_and_distances(m, out);
    // With NOPR the input orientation is kept, and a permutation from AXES has no effect either,
    // since it is applied inside praxis.
    if (m.principal) praxis(m, out);
    plovak(m, out);
    chem3d(m, out);
    if (m.sdis) {
        // Dummy atoms are saved too, so that positions in saved line up with positions in the next
        // geometry's atom list. Returning true makes run read that geometry.
        m.saved.clear();
        for (const Atom& a : m.atoms) m.saved.push_back(a.x);
        m.have_saved = true;
        return true;
    }
    if (m.have_saved) {
        line(out, "");
        line(out, "     THE MASS-WEIGHTED ARC DISTANCE IS " + F(arcdis(m), 7, 5) + " BOHR*SQRT(AMU)");
    }
    return false;
}

}  // namespace

// The element part of a label: it ends at the first digit or blank and is padded to four
// characters, so "CL12" gives "CL" and two blanks. Letters after the symbol are not dropped, so
// they make a different symbol.
std::string elmsym(const std::string& label) {
    std::string s(4, ' ');
    for (size_t i = 0; i < 4 && i < label.size(); ++i) {
        char c = label[i];
        if (c == ' ' || std::isdigit(static_cast<unsigned char>(c))) break;
        s[i] = c;
    }
    return s;
}

// Gives 1 to 104 for an element, 0 for the last two table entries X and BQ, and -1 for a symbol
// not in the table. Callers rely on 0 and -1 being different.
int element_number(const std::string& label) {
    const std::string e = elmsym(label);
    for (int p = 1; p <= 106; ++p)
        if (pad(ELEMENTS[p - 1], 4) == e) return p <= 104 ? p : 0;
    return -1;
}

// Numbers outside the table weigh nothing, so dummy atoms drop out of mass-weighted sums without a
// separate test.
double mass_of(int z) { return z >= 1 && z <= 104 ? MASSES[z - 1] : 0.0; }

// Places the atoms one after another from their Z-matrix values. Angles must be in radians, and
// con must hold numbers, counted from 1, of atoms placed earlier, because their positions are read
// as they stand. The first atom is the origin, the second lies on the z axis and the third in the
// xz plane.
void build(Model& m) {
    const int n = int(m.atoms.size());
    auto at = [&](int k) -> Atom& { return m.atoms[size_t(k - 1)]; };
    auto pos = [&](int k) -> const Vec& { return m.atoms[size_t(k - 1)].x; };
    if (n >= 1) at(1).x = {0, 0, 0};
    if (n >= 2) {
        at(2).x = {0, 0, at(2).val[0]};
        chop(at(2).x);
    }
    if (n >= 3) {
        Atom& a = at(3);
        const double r = a.val[0], ang = a.val[1];
        a.x = {r * std::sin(ang), 0, 0};
        // The angle is measured at the atom bound to. From atom 1, atom 2 lies towards +z, so z is
        // r cos; from atom 2, atom 1 lies towards -z, so the cosine is subtracted. With atom 2 at
        // z = 1.5, r = 1 and 120 degrees, an atom bound to it gets z = 1.5 + 0.5 = 2.0 and x =
        // 0.866.
        if (a.con[0] == 1)
            a.x[2] = r * std::cos(ang);
        else if (a.con[0] == 2)
            a.x[2] = at(2).x[2] - r * std::cos(ang);
        chop(a.x);
    }
    int first = 4;
    // While the atoms so far lie on the z axis they define no plane, and a dihedral has no
    // meaning. Such atoms are placed in the xz plane from length and angle alone. The loop still
    // places the first atom that leaves the axis and then ends: if atoms 3 and 4 are on the axis
    // and 5 is bent, the general method starts at atom 6.
    if (n >= 3 && std::fabs(at(3).x[0]) < 1e-5) {
        int k = 4;
        for (; k <= n && k <= MXATM && std::fabs(at(k - 1).x[0]) < 1e-5; ++k) {
            Atom& a = at(k);
            const double zc1 = pos(a.con[0])[2], zc2 = pos(a.con[1])[2];
            // The sign tells which way along z the angle atom lies. With zc1 = 2, zc2 = 1, r = 1
            // and 180 degrees, s is 1 and z becomes 2 + 1 = 3, straight on from the chain.
            const double s = zc1 - zc2 >= 0 ? 1.0 : -1.0;
            a.x = {a.val[0] * std::sin(a.val[1]), 0, zc1 - a.val[0] * std::cos(a.val[1]) * s};
            chop(a.x);
        }
        first = k;
    }
    for (int k = first; k <= n; ++k) {
        Atom& a = at(k);
        const Vec& r1 = pos(a.con[0]);
        const Vec& r2 = pos(a.con[1]);
        const Vec& r3 = pos(a.con[2]);
        const double R = a.val[0], A = a.val[1], B = a.val[2];
        Vec d;
        // Dihedral form: A is the angle at r1 towards r2, and B the twist about the r1-r2 line. u
        // is normal to the plane of the three reference atoms and mm lies in it across the bond; B
        // = 0 puts the new atom on the side of r3, B = 180 on the opposite side.
        if (a.kind == 0) {
            const Vec e1 = unit(sub(r2, r3)), e2 = unit(sub(r1, r2));
            const double c = dot(e1, e2);
            Vec u = cross(e1, e2);
            // The length of the cross product of two unit vectors is the sine of the angle between
            // them. It is the divisor below, so the three reference atoms must not lie on one
            // line.
            const double su = std::sqrt(1 - c * c);
            for (double& x : u) x /= su;
            const Vec mm = cross(u, e2);
            for (int i = 0; i < 3; ++i)
                d[size_t(i)] = std::sin(A) * std::sin(B) * u[size_t(i)] + std::sin(A) * std::cos(B) * mm[size_t(i)] -
                               std::cos(A) * e2[size_t(i)];
        } else {
            const Vec e1 = unit(sub(r1, r3)), e2 = unit(sub(r2, r1));
            // g is the cosine of the angle at r1 between r2 and r3, and s2 the square of its sine.
            // e1 points from r3 to r1, hence the minus sign.
            const double g = -dot(e1, e2), s2 = 1 - g * g;
            const Vec k3 = cross(e1, e2);
            if (a.kind == 1 || a.kind == -1) {
                // ca and cb are solved so that the new bond makes angle A with the direction to r2
                // and B with the direction to r3; h then adds the part out of that plane that
                // brings the length to one. The sign of kind picks the side.
                const double ca = (g * std::cos(A) - std::cos(B)) / s2;
                const double cb = (std::cos(A) - g * std::cos(B)) / s2;
                // The angle at r1 from its tangent; atan gives a negative angle for an obtuse one,
                // so a half turn is added. With g = -0.5 it gives -60 + 180 = 120 degrees.
                double t = g == 0 ? PI / 2 : std::atan(std::sqrt(s2) / g) + (g < 0 ? PI : 0.0);
                double h = 0;
                // When the three angles at r1 add up to 360 degrees, as with 120 each, the bonds
                // are planar. h is then left at zero, because rounding could make the value under
                // the root slightly negative.
                if (std::fabs(t + A + B - 2 * PI) > 1e-5)
                    h = a.kind * std::sqrt(1 + ca * std::cos(B) - cb * std::cos(A)) / std::sqrt(s2);
                for (int i = 0; i < 3; ++i) d[size_t(i)] = ca * e1[size_t(i)] + cb * e2[size_t(i)] + h * k3[size_t(i)];
            } else {
                const double w = std::sqrt(dot(k3, k3));
                // In this form B is measured from the normal k3 instead of from a third atom,
                // while A is still the angle towards r2. What is left of the unit length goes into
                // b, whose sign kind -2 reverses.
                const double ca = std::cos(B) * w / s2;
                double b = std::sqrt((1 - std::cos(A) * std::cos(A) - w * ca * std::cos(B)) / s2);
                if (a.kind == -2) b = -b;
                const double c = std::cos(A) + g * b;
                for (int i = 0; i < 3; ++i) d[size_t(i)] = b * e1[size_t(i)] + c * e2[size_t(i)] + ca * k3[size_t(i)];
            }
        }
        for (int i = 0; i < 3; ++i) a.x[size_t(i)] = r1[size_t(i)] + R * d[size_t(i)];
        chop(a.x);
    }
}

// Must be called while the angles are still in degrees. Columns appear as they gain meaning: the
// first atom has only a label, and the kind is shown from the fourth on.
void print_zmatrix(const Model& m, std::FILE* out) {
    line(out, "");
    line(out, "YOUR FULLY SUBSTITUTED Z-MATRIX IS");
    for (size_t i = 0; i < m.atoms.size(); ++i) {
        const Atom& a = m.atoms[i];
        std::string s = A(a.label, 4);
        if (i >= 1) s += " " + I(a.con[0], 3) + F(a.val[0], 12, 7);
        if (i >= 2) s += I(a.con[1], 3) + F(a.val[1], 10, 4);
        if (i >= 3) s += I(a.con[2], 3) + F(a.val[2], 10, 4) + I(a.kind, 3);
        line(out, s);
    }
}

void print_coordinates_and_distances(const Model& m, std::FILE* out) {
    line(out, "");
    line(out, "     NUCLEAR COORDINATES IN Z-MATRIX ORIENTATION");
    line(out, " ATOM  ZNUC         X                    Y                    Z");
    std::string rule = " ";
    for (int i = 0; i < 33; ++i) rule += "- ";
    line(out, rule);
    // Dummy atoms are left out of the table and the sums. The pointers hold because the model does
    // not change during this call.
    std::vector<const Atom*> real;
    for (const Atom& a : m.atoms)
        if (a.z > 0) real.push_back(&a);
    for (const Atom* a : real)
        line(out, A(a->label, 4) + " " + F(a->z, 5, 1) + F(a->x[0], 16, 10) + F(a->x[1], 20, 10) + F(a->x[2], 20, 10));

    const int n = int(real.size());
    // The lower triangle is packed row by row with its diagonal, so element (i, j) with j <= i is
    // at i(i+1)/2 + j: (2, 1) is at 3 + 1 = 4. The diagonal stays zero. prttri expects the same
    // layout.
    std::vector<double> tri(size_t(n) * size_t(n + 1) / 2, 0.0);
    std::vector<int> rows;
    double e = 0;
    for (int i = 0; i < n; ++i) {
        rows.push_back(real[size_t(i)]->z);
        for (int j = 0; j < i; ++j) {
            const Vec d = sub(real[size_t(i)]->x, real[size_t(j)]->x);
            const double r = std::sqrt(dot(d, d));
            tri[size_t(i) * size_t(i + 1) / 2 + size_t(j)] = r;
            // Distances are in angstroms; multiplying by BOHR while dividing by r is the same as
            // dividing by the distance in bohr, which makes the sum come out in hartree.
            e += BOHR * real[size_t(i)]->z * real[size_t(j)]->z / r;
        }
    }
    line(out, "");
    line(out, "          INTERNUCLEAR DISTANCES");
    prttri(out, "DISTANCE", tri, n, rows);
    line(out, "");
    line(out, "     NUCLEAR REPULSION =" + F(e, 18, 10) + " HARTREE");
}

// Prints a packed lower triangle in blocks of eight columns. A block starts at the row of its own
// first column, since the rows above have nothing there: with n = 10 the first block has rows 0 to
// 9 and the second only rows 8 and 9. rows holds atomic numbers from 1, used for the labels.
void prttri(std::FILE* out, const std::string& header, const std::vector<double>& tri, int n,
            const std::vector<int>& rows) {
    if (!out || n <= 0) return;
    auto label = [&](int i) { return pad(ELEMENTS[rows[size_t(i)] - 1], 4); };
    std::string rule = "- - - - ";
    for (int c = 0; c < std::min(n, 8); ++c) rule += "- - - - ";
    for (int j0 = 0; j0 < n; j0 += 8) {
        const int j1 = std::min(j0 + 7, n - 1);
        line(out, rule);
        std::string h = A(header, 8);
        for (int j = j0; j <= j1; ++j) h += A(label(j), 8);
        line(out, h);
        for (int i = j0; i < n; ++i) {
            std::string r = label(i) + "  ";
            for (int j = j0; j <= std::min(i, j1); ++j) r += F(tri[size_t(i) * size_t(i + 1) / 2 + size_t(j)], 8, 4);
            line(out, r);
        }
    }
}

// Moves the model to its centre of mass, turns it so that the inertia tensor is diagonal, then
// applies the axis permutation. The coordinates in m are overwritten, and the files, the saved
// geometry and the arc distance use the result.
void praxis(Model& m, std::FILE* out) {
    double mt = 0, c[3] = {0, 0, 0};
    for (const Atom& a : m.atoms) {
        if (a.z <= 0) continue;
        // Tested in the summing loop, before a coordinate is changed, so on this return the model
        // keeps its input orientation.
        if (a.z > 104) {
            line(out, "ATOMIC NUMBER" + I(a.z, 4) + " IS GREATER THAN" + I(104, 4) + ", EXCEEDING BUILT-IN MASS TABLE");
            return;
        }
        const double w = mass_of(a.z);
        mt += w;
        for (int k = 0; k < 3; ++k) c[k] += w * a.x[size_t(k)];
    }
    for (double& x : c) {
        x /= mt;
        if (std::fabs(x) < 1e-5) x = 0;
    }
    line(out, "");
    line(out, "TRANSLATING TO CENTER OF MASS COORDINATES");
    line(out, "     AT  X=" + F(c[0], 14, 8) + "   Y=" + F(c[1], 14, 8) + "  Z=" + F(c[2], 14, 8));
    for (Atom& a : m.atoms)
        for (int k = 0; k < 3; ++k) a.x[size_t(k)] -= c[k];

    double t[9] = {0};  // column-major 3 x 3
    for (const Atom& a : m.atoms) {
        if (a.z <= 0) continue;
        const double w = mass_of(a.z), x = a.x[0], y = a.x[1], z = a.x[2];
        t[0] += w * (y * y + z * z);
        t[4] += w * (x * x + z * z);
        t[8] += w * (x * x + y * y);
        t[3] -= w * x * y;
        t[6] -= w * x * z;
        t[7] -= w * y * z;
    }
    // The sums above fill one triangle; the other is copied from it to give a full symmetric
    // matrix.
    t[1] = t[3], t[2] = t[6], t[5] = t[7];
    // If the tensor is already diagonal, the rotation is skipped and the axes keep their given
    // order and direction.
    if (std::fabs(t[3]) > 1e-8 || std::fabs(t[6]) > 1e-8 || std::fabs(t[7]) > 1e-8) {
        line(out, "ROTATING TO DIAGONALIZE THE MOMENT OF INERTIA TENSOR");
        say(out, {});
        double v[9];
        jacob1(out, t, v, 3, 1e-13);
        // A negative determinant would mean a reflection, which would turn the molecule into its
        // mirror image. Reversing the first eigenvector, the first three elements of v, makes it a
        // proper rotation.
        const double det = v[0] * (v[4] * v[8] - v[7] * v[5]) - v[3] * (v[1] * v[8] - v[7] * v[2]) +
                           v[6] * (v[1] * v[5] - v[4] * v[2]);
        if (det < 0)
            for (int r = 0; r < 3; ++r) v[r] = -v[r];
        line(out, "THE ROTATION MATRIX IS");
        line(out, "          X                Y                Z");
        const char* names[3] = {"X", "Y", "Z"};
        for (int r = 0; r < 3; ++r)
            line(out, std::string(names[r]) + "  " + E1P(v[r], 16, 7) + E1P(v[r + 3], 16, 7) + E1P(v[r + 6], 16, 7));
        say(out, {});
        for (Atom& a : m.atoms) {
            Vec q;
            // The eigenvectors are the columns of v, so the new coordinate k is the projection of
            // the old position on column k.
            for (int k = 0; k < 3; ++k)
                q[size_t(k)] = a.x[0] * v[3 * k] + a.x[1] * v[3 * k + 1] + a.x[2] * v[3 * k + 2];
            chop(q);
            a.x = q;
        }
    }
    line(out, "");
    line(out, "     ATOMIC COORDINATES IN PRINCIPAL AXIS SYSTEM");
    line(out, " ATOM  ZNUC         X                    Y                    Z");
    std::string rule = " ";
    for (int i = 0; i < 33; ++i) rule += "- ";
    line(out, rule);
    for (Atom& a : m.atoms) {
        if (a.z <= 0) continue;
        Vec col;
        // The permutation is stored in the model, not just printed. With perm = {2, 3, 1} the old
        // X value goes to the second column.
        for (int k = 0; k < 3; ++k) col[size_t(m.perm[k] - 1)] = a.x[size_t(k)];
        a.x = col;
        line(out, elmsym(a.label) + " " + F(a.z, 5, 1) + F(a.x[0], 16, 10) + F(a.x[1], 20, 10) + F(a.x[2], 20, 10));
    }
    // Computed from the final coordinates as a check on the rotation: off-diagonal sums should
    // print near zero. This is not the inertia tensor itself; the moments below come from it, IXX
    // being the sum of the y and z diagonal terms.
    double s[3][3] = {};
    for (const Atom& a : m.atoms) {
        if (a.z <= 0) continue;
        const double w = mass_of(a.z);
        for (int p = 0; p < 3; ++p)
            for (int q = 0; q <= p; ++q) s[p][q] += w * a.x[size_t(p)] * a.x[size_t(q)];
    }
    line(out, "");
    line(out, "THE PRODUCT OF INERTIA TENSOR (SUM MI*QI*QJ) IS NOW");
    line(out, "          X                Y                Z");
    line(out, "X  " + E1P(s[0][0], 16, 7));
    line(out, "Y  " + E1P(s[1][0], 16, 7) + E1P(s[1][1], 16, 7));
    line(out, "Z  " + E1P(s[2][0], 16, 7) + E1P(s[2][1], 16, 7) + E1P(s[2][2], 16, 7));
    line(out, "THE MOMENTS OF INERTIA ARE (IN AMU-ANGSTROM**2)");
    line(out, " IXX=" + F(s[1][1] + s[2][2], 10, 3) + "   IYY=" + F(s[0][0] + s[2][2], 10, 3) +
                  "   IZZ=" + F(s[0][0] + s[1][1], 10, 3));
}

// Jacobi diagonalization of a symmetric n x n matrix stored by columns, with a falling threshold.
// On return the diagonal of a holds the eigenvalues, unsorted, and the columns of v the matching
// eigenvectors. For n of 1, below 1 or above 100 it prints a line and leaves a and v as they were.
void jacob1(std::FILE* out, double* a, double* v, int n, double eps) {
    if (n == 1) {
        line(out, " IN JACOBI,MATRIX A = " + F(a[0], 12, 6));
        return;
    }
    if (n < 1) {
        line(out, " N= " + I(n, 3) + " IS TOO SMALL.RETURN TO CALLING PROGRAM");
        return;
    }
    if (n > 100) {
        line(out, " N= " + I(n, 5) + " IS TOO LARGE.RETURN TO CALLING PROGRAM");
        return;
    }
    auto A_ = [&](int i, int j) -> double& {  // upper triangle, from 1
        if (i > j) std::swap(i, j);
        return a[size_t(j - 1) * size_t(n) + size_t(i - 1)];
    };
    auto V_ = [&](int i, int j) -> double& { return v[size_t(j - 1) * size_t(n) + size_t(i - 1)]; };
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) V_(i, j) = i == j ? 1.0 : 0.0;
    double t0 = 0, f = 0, sd = 0;
    for (int j = 1; j <= n; ++j) {
        t0 += A_(j, j);
        sd += A_(j, j) * A_(j, j);
        for (int i = 1; i < j; ++i) f += A_(i, j) * A_(i, j);
    }
    f *= 2;
    // The trace and the sum of squared elements do not change under rotations, so they are kept
    // here for comparison at the end.
    const double s0 = f + sd;
    // The threshold starts at sqrt(f) / n and is divided by n each round until it reaches tf, eps
    // times the starting value. Large elements go first, and small ones are not rotated until they
    // matter.
    const double tf = eps * std::sqrt(f) / n;
    double t = std::sqrt(f) / n;
    for (;;) {
        if (t < tf) t = tf;
        // Sweeps at this threshold until one rotates nothing (bounded: rounding cannot make a
        // sweep that always rotates something go on for ever).
        for (int sweep = 0; sweep < 200; ++sweep) {
            bool rotated = false;
            for (int j = 2; j <= n; ++j)
                for (int i = 1; i < j; ++i) {
                    const double p = A_(i, j);
                    if (!(std::fabs(p) >= t)) continue;
                    const double q = A_(i, i), r = A_(j, j), h = (q - r) / 2;
                    // Skips elements negligible beside the diagonal difference. It also skips a
                    // zero element, which passes the test above when the threshold itself is zero,
                    // as for a matrix that is already diagonal.
                    if (!(std::fabs(p) - 1e-12 * std::fabs(h) > 0)) continue;
                    // w is the sine of twice the rotation angle; for nearly equal diagonal
                    // elements it is set to -1, a turn of 45 degrees. With q = r = 2 and p = 1, s
                    // = -0.7071 and c = 0.7071, and the diagonal becomes 3 and 1 with nothing left
                    // between them.
                    const double w = std::fabs(h) - 1e-8 * std::fabs(p) > 0
                                         ? -(h < 0 ? -1.0 : 1.0) * p / std::sqrt(p * p + h * h)
                                         : -1.0;
                    const double s = w / std::sqrt(2 * (1 + std::sqrt(1 - w * w)));
                    const double c = std::sqrt(1 - s * s);
                    for (int k = 1; k <= n; ++k) {
                        // Rows i and j are left out here because their 2 x 2 block is set
                        // afterwards from the saved q, r and p. The eigenvectors have no such
                        // block and are updated for each k.
                        if (k != i && k != j) {
                            const double aki = A_(k, i), akj = A_(k, j);
                            A_(k, j) = s * aki + c * akj;
                            A_(k, i) = c * aki - s * akj;
                        }
                        const double vki = V_(k, i), vkj = V_(k, j);
                        V_(k, j) = s * vki + c * vkj;
                        V_(k, i) = c * vki - s * vkj;
                    }
                    A_(i, i) = c * c * q + s * s * r - 2 * c * s * p;
                    A_(j, j) = 2 * c * s * p + s * s * q + c * c * r;
                    A_(i, j) = c * s * (q - r) + (c * c - s * s) * p;
                    rotated = true;
                }
            if (!rotated) break;
        }
        if (t <= tf) break;
        t /= n;
    }
    // With the off-diagonal elements gone, the diagonal alone should give back the starting trace
    // and sum of squares. A difference of 1e-6 or more is only reported; the result is still
    // returned.
    double t1 = 0, s1 = 0;
    for (int j = 1; j <= n; ++j) {
        t1 += A_(j, j);
        s1 += A_(j, j) * A_(j, j);
    }
    // Off-diagonal elements are symmetric again for the caller.
    for (int j = 1; j <= n; ++j)
        for (int i = j + 1; i <= n; ++i) a[size_t(j - 1) * size_t(n) + size_t(i - 1)] = A_(j, i);
    if (std::fabs(t0 - t1) >= 1e-6) {
        line(out, " TRACE  TRACE1 ");
        line(out, F(t0, 14, 7) + F(t1, 14, 7));
    }
    if (std::fabs(s0 - s1) >= 1e-6) {
        line(out, " ENORM   ENORM1 ");
        line(out, F(s0, 14, 7) + F(s1, 14, 7));
    }
}

// Pairs atoms by position in the two lists and stops at the shorter one; it does not superpose the
// geometries, so both need comparable orientations. Coordinates are in angstroms and the result is
// divided by BOHR. A single carbon moved by 0.5 adds 12 * 0.25 = 3 to the sum.
double arcdis(const Model& m) {
    double sum = 0;
    for (size_t i = 0; i < m.atoms.size() && i < m.saved.size(); ++i) {
        const Vec d = sub(m.saved[i], m.atoms[i].x);
        sum += mass_of(m.atoms[i].z) * dot(d, d);
    }
    return std::sqrt(sum) / BOHR;
}

void plovak(const Model& m, std::FILE* out) {
    const int n = int(m.atoms.size());
    line(out, "");
    line(out, "");
    line(out, "-------- START OF -PLOVAK- INPUT FILE ----------");
    std::vector<int> kinds;  // atom index of each kind's first atom
    int dummies = 0, from = 1;
    if (n >= 1 && m.atoms[0].z == 0) {
        dummies = 1;
        if (n >= 2) kinds.push_back(1);
        from = 2;
    } else if (n >= 1) {
        kinds.push_back(0);
    }
    for (int i = from; i < n; ++i) {
        const Atom& a = m.atoms[size_t(i)];
        if (a.z == 0) {
            ++dummies;
            continue;
        }
        bool known = false;
        // Kinds are told apart by atomic number, not by label, so C1 and C2 count as one kind and
        // share the size line of the first.
        for (int k : kinds) known = known || m.atoms[size_t(k)].z == a.z;
        if (!known) kinds.push_back(i);
    }
    // Bonds are taken from the Z-matrix, one from each atom after the first to the atom its length
    // refers to, so n atoms give n - 1. Cartesian input has no such references, and leaving out
    // dummies would shift the atom numbers, so neither gets bonds.
    const int nbonds = (dummies > 0 || m.cart) ? 0 : n - 1;
    line(out, "NATOMS=" + I(n - dummies, 4) + "   NKINDS=" + I(long(kinds.size()), 4) + "    NBONDS=" + I(nbonds, 4));
    line(out, pad(m.title, 80));
    static const struct {
        int upto;
        float factor;
    } sizes[] = {{2, 0.75f}, {10, 1.0f}, {18, 1.6f}, {36, 1.7f}, {54, 1.9f}, {86, 2.0f}, {1 << 30, 2.1f}};
    for (int k : kinds) {
        const Atom& a = m.atoms[size_t(k)];
        float f = 2.1f;
        // The first row whose limit is not below the atomic number applies: carbon, 6, falls under
        // 10 and gets 0.3 * 1.0 = 0.30. The last limit is large enough to catch the heaviest
        // elements.
        for (const auto& s : sizes)
            if (a.z <= s.upto) {
                f = s.factor;
                break;
            }
        line(out, elmsym(a.label) + "  1  " + F(double(0.3f * f), 5, 2));
    }
    for (const Atom& a : m.atoms)
        if (a.z > 0) line(out, elmsym(a.label) + F(a.x[0], 12, 6) + F(a.x[1], 12, 6) + F(a.x[2], 12, 6));
    if (nbonds > 0) {
        std::string s = "BONDATOMS ";
        // The first line has room for six pairs after its keyword, later ones for seven. A line
        // that is full and not the last ends in the continuation mark '>': eight bonds give a line
        // of six and a line of two.
        int on_line = 0, cap = 6;
        for (int k = 1; k <= nbonds; ++k) {
            s += I(k + 1, 4) + I(m.atoms[size_t(k)].con[0], 4) + "  ";
            if (++on_line == cap && k < nbonds) {
                line(out, s + " >");
                s.clear();
                on_line = 0;
                cap = 7;
            }
        }
        // The blanks after the last pair are only a position: nothing is written for them.
        line(out, s.substr(0, s.size() - 2));
    }
    line(out, "-------- END OF -PLOVAK- INPUT FILE ----------");
}

void chem3d(const Model& m, std::FILE* out) {
    line(out, "-------- START OF -CHEM3D+- INPUT FILE ----------");
    line(out, I(long(m.atoms.size()), 3));
    for (size_t i = 0; i < m.atoms.size(); ++i) {
        const Atom& a = m.atoms[i];
        if (a.z <= 0) continue;
        // The type table ends at 86, so a heavier atom ends the block here; the lines of the atoms
        // before it are already written.
        if (a.z > 86) {
            say(out, {"ATOM HIGHER THAN RADON, CHEM3D QUITS"});
            return;
        }
        line(out, elmsym(a.label) + I(long(i + 1), 3) + " " + F(a.x[0], 8, 4) + " " + F(a.x[1], 8, 4) + " " +
                      F(a.x[2], 8, 4) + " " + I(CHEM3D_TYPES[a.z - 1], 3));
    }
    line(out, " ");
    line(out, "-------- END OF -CHEM3D+- INPUT FILE ----------");
}

// Returns 0 when the last geometry is done, or the status of the Stop that ended the run; the
// output is flushed on both paths.
int run(std::FILE* in, std::FILE* out) {
    opncrd(in, out, -6);
    line(out, "* * * MODEL BUILDER * * *");
    // Declared outside the loop so that coordinates saved by one geometry are still there when the
    // next one is compared with them.
    Model m;
    try {
        while (one_geometry(m, out)) {
        }
    } catch (const Stop& s) {
        std::fflush(out);
        return s.status;
    }
    std::fflush(out);
    return 0;
}

}  // namespace kalmix
