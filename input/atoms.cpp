// The atom part of a $DATA group: unique atom cards, their basis, symmetry-equivalent atoms,
// image tables, the printed molecule and counts, the charge checks and the energy record.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>

#include "basis/basis.h"
#include "basis/named.h"
#include "basis/cc.h"
#include "basis/etgto.h"
#include "basis/off_forms.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/mcp_steps.h"
#include "core/records/fmoinf.h"
#include "core/records/mmp2.h"
#include "core/run.h"
#include "core/semi_hooks.h"
#include "core/zero_pages.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/contrl.h"
#include "input/hint.h"
#include "input/mol_internal.h"
#include "input/molecule.h"
#include "input/off_forms.h"
#include "input/zmat.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// True on the process that writes. Messages are guarded by it, while the abrt() after them is
// called outside the guard, so all processes stop together and the text appears once.
bool master() { return PAR.maswrk != 0; }
// The two factors are reciprocals to the digits held. Bohr input is multiplied by kBohrToAng in
// readat and by kAngToBohr in new_atom, so it comes back to its own value only within rounding.
constexpr double kAngToBohr = 1.8897259877218677;
constexpr double kBohrToAng = 0.52917724924;

// The label must already be ten characters wide: substr(8) throws on a string shorter than eight,
// and the last two characters must be exactly two blanks for a match.
bool is_end(const std::string& label) { return Word8(label.substr(0, 8)) == "$END" && label.substr(8) == "  "; }

// Brings a label to the ten characters that is_end and new_atom cut into 8 and 2. Longer text is
// cut off, shorter text is filled with blanks.
std::string pad10(std::string s) {
    s.resize(10, ' ');
    return s;
}

// Symmetry-frame coordinates of an input-frame point under operation k, back in the input frame.
void image(const double* c, int k, double* out) {
    // The point and its image pass through the shared TRANSF record, so the three calls must keep
    // this order and the result must be copied out before the next call. An operation takes nine
    // numbers, hence the offset 9 * (k - 1): operation 1 starts at 0, operation 3 at 18.
    local(c[0], c[1], c[2], TRANSF.xsmal, TRANSF.ysmal, TRANSF.zsmal);
    trans(9 * (k - 1));
    rot();
    out[0] = TRANSF.xp;
    out[1] = TRANSF.yp;
    out[2] = TRANSF.zp;
}

// Atoms bucketed on a coarse grid, so that finding the atom at a point does not scan the molecule.
class AtomGrid {
  public:
    // The grid keeps atom numbers only, filed under the cell of the coordinates given here. The
    // coordinates themselves are read from INFOA.c when find runs, so the two must be kept in step
    // whenever an atom's position changes.
    void add(int atom, const double* c) { cells_[key(c)].push_back(atom); }
    // Refiles an atom whose coordinates have changed. `from` must be the position it was filed
    // under, since that picks the bucket searched; with another position the old entry stays and
    // the atom is filed twice.
    void move(int atom, const double* from, const double* to) {
        auto& v = cells_[key(from)];
        for (auto& a : v)
            if (a == atom) {
                // Overwrites the entry with the last one and drops the last, which spares shifting
                // the bucket. Order inside a bucket is therefore arbitrary, and find compares atom
                // numbers instead of trusting it.
                a = v.back();
                v.pop_back();
                break;
            }
        add(atom, to);
    }
    // First atom (lowest number) within squared distance tol of p.
    int find(const double* p, double tol) const {
        // Atom numbers start at 1, so 0 means that no atom was found. Cells are one bohr wide and
        // the 27 around the point are searched, which is enough as long as tol does not exceed 1
        // (bohr squared).
        int best = 0;
        const long long ix = cell(p[0]), iy = cell(p[1]), iz = cell(p[2]);
        for (long long dx = -1; dx <= 1; ++dx)
            for (long long dy = -1; dy <= 1; ++dy)
                for (long long dz = -1; dz <= 1; ++dz) {
                    // Neighbouring cells matter even for a tiny tolerance: a point at x =
                    // 2.0000001 falls in cell 2, while the atom it should match at 1.9999999 was
                    // filed in cell 1.
                    auto it = cells_.find(pack(ix + dx, iy + dy, iz + dz));
                    if (it == cells_.end()) continue;
                    for (int a : it->second) {
                        const auto& c = INFOA.c[a];
                        const double d2 = (c[0] - p[0]) * (c[0] - p[0]) + (c[1] - p[1]) * (c[1] - p[1]) +
                                          (c[2] - p[2]) * (c[2] - p[2]);
                        if (d2 <= tol && (best == 0 || a < best)) best = a;
                    }
                }
        return best;
    }

  private:
    // Clamped, so that a coordinate out of all reason still lands in a cell (the search itself
    // compares true distances).
    static long long cell(double x) { return (long long)std::floor(std::clamp(x, -1.0e6, 1.0e6)); }
    // Packs three cell numbers of 21 bits each into one key. Clamping keeps them within about a
    // million either way, which fits signed 21 bits (up to 1048575) with room for the neighbour
    // step of one, so different cells get different keys. Negative numbers wrap inside their
    // field: -1 becomes 0x1FFFFF.
    static long long pack(long long a, long long b, long long c) {
        return ((a & 0x1FFFFF) << 42) | ((b & 0x1FFFFF) << 21) | (c & 0x1FFFFF);
    }
    static long long key(const double* c) { return pack(cell(c[0]), cell(c[1]), cell(c[2])); }
    std::unordered_map<long long, std::vector<int>> cells_;
};

// Ends the run when an atom card has no label; n is the number of the card in the group, counted
// from 1.
[[noreturn]] void blank_card(int n) {
    if (master())
        fwrite(6,
               "(/,/,1X,'*** ERROR!',/,1X,'BLANK CARD FOUND WHILE TRYING TO READ INPUT ATOM',I5,/,1X,'POSSIBLE "
               "ERRORS INCLUDE:',/,1X,'1. C1 GROUP SHOULD NOT HAVE A BLANK CARD AFTER IT.',/,1X,'2. BOTH $BASIS "
               "GROUP AND BASIS SET IN $DATA GIVEN?',/,1X,'3. EXTRANEOUS BLANK CARDS IN $DATA?')",
               n);
    abrt();
}

// Takes the next number from the current card and stops the run if it cannot be read, so callers
// need no error test. `name` is the field name handed to rfind.
double real_field(const char* name) {
    int32_t e = 0;
    const double v = rfind(Word8(name), e);
    if (e != 0) abrt();
    return v;
}

}  // namespace

// Position of a HINT atom from its connection points (angstrom).
void hint_position(int n, const double (*pts)[3], double* out) {
    // Builds a right-handed frame at the first connection point: u points to the second, v is the
    // part of the direction to the third that is perpendicular to u, and w is u cross v. The new
    // atom then follows from r and two angles. The first two points must differ, and for types
    // other than 1 the third must not lie on their line, or the divisions below have a zero
    // length.
    const double* a = pts[INTNAL.point[n][0]];
    const double* b = pts[INTNAL.point[n][1]];
    const double* c = pts[INTNAL.point[n][2]];
    auto dist = [](const double* p, const double* q) {
        return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
    };
    const double dab = dist(a, b), r = INTNAL.r[n], s = INTNAL.sign[n];
    double u[3];
    for (int i = 0; i < 3; ++i) u[i] = (b[i] - a[i]) / dab;
    // The linear case needs no third point and leaves before v is formed. With the default sign
    // the atom goes on the side away from b: a at the origin, b at (0, 0, 1) and r = 1.1 give (0,
    // 0, -1.1), and a '-' sign gives (0, 0, 1.1).
    if (INTNAL.type[n] == 1) {
        for (int i = 0; i < 3; ++i) out[i] = a[i] - r * s * u[i];
        return;
    }
    double v[3], w[3];
    double cu = 0;
    // Removes from a-to-c its component along u; what is left, once normalised, is v. The plane of
    // u and v is thus the plane of the three connection points.
    for (int i = 0; i < 3; ++i) cu += (c[i] - a[i]) * u[i];
    for (int i = 0; i < 3; ++i) v[i] = c[i] - a[i] - cu * u[i];
    const double vn = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i) v[i] /= vn;
    w[0] = u[1] * v[2] - u[2] * v[1];
    w[1] = u[2] * v[0] - u[0] * v[2];
    w[2] = u[0] * v[1] - u[1] * v[0];
    double theta = 0, phi = 0;
    const int t = INTNAL.type[n];
    // Types 2 and 5 are planar. The sign goes into theta itself, so a positive one puts the atom
    // on c's side of the line a-b and a negative one on the other side.
    if (t == 2 || t == 5) {
        theta = INTNAL.alpha[n] * s;
    } else if (t == 4 || t == 6) {
        // Here beta is the dihedral angle itself, measured about u from the direction of c.
        theta = INTNAL.alpha[n];
        phi = INTNAL.beta[n];
    } else {
        theta = INTNAL.alpha[n];
        // Here alpha is the angle to b and beta the angle to c, so the dihedral must be worked
        // out: gamma is the angle b-a-c from the law of cosines, and phi follows from the
        // spherical one. With gamma = 90, alpha = 90 and beta = 60 degrees, cos(phi) = (0.5 - 0) /
        // 1, so phi is 60 degrees.
        const double dac = dist(a, c), dbc = dist(b, c);
        const double gamma = std::acos((dab * dab + dac * dac - dbc * dbc) / (2 * dab * dac));
        phi = std::acos((std::cos(INTNAL.beta[n]) - std::cos(gamma) * std::cos(theta)) /
                        (std::sin(gamma) * std::sin(theta)));
    }
    // For the non-planar types the sign turns phi around, which mirrors the atom through the plane
    // of the three points. The planar types have already used the sign in theta, and phi 0 keeps
    // them in the plane.
    const double ps = (t == 2 || t == 5) ? 0.0 : phi * s;
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] + r * std::cos(theta) * u[i] + r * std::sin(theta) * std::cos(ps) * v[i] +
                 r * std::sin(theta) * std::sin(ps) * w[i];
}

// Reads one atom card and returns its position in angstrom, whatever the input unit. With coord
// nonzero the card holds the coordinates; with 0 it holds a HINT description, which is stored in
// INTNAL and turned into a position from the atoms already placed. On "$END" only the label is
// meaningful and no counter has moved.
void readat(std::string& label, double& znuc, double& x, double& y, double& z, int coord, int units) {
    int32_t ieof = 0;
    rdcard(Word8("$DATA 5U"), ieof);
    if (ieof != 0) data_group_ended();
    int32_t n = -10;
    gstrng(label, n);
    label = pad10(label);
    if (is_end(label)) return;
    // Counts atom cards, not atoms: symmetry images are not included. Advanced before the blank
    // test, so that the message names the card at fault.
    const int nh = ++MOLW.nhint;
    INTNAL.count = nh;
    if (label == std::string(10, ' ')) blank_card(nh);
    // Only -1 marks lengths given in bohr; any other value of units leaves the numbers as
    // angstrom.
    const double f = units == -1 ? kBohrToAng : 1.0;
    if (coord != 0) {
        // A field left off reads as 0: "H 0.0 0.757 0.587" would be a ghost at (0.757, 0.587, 0).
        // The atom cards of a fragment run give the charge alone (the places are in $FMOXYZ).
        int given = card_field_left();
        // The count of fields is taken before each read, because the read uses the field up.
        // Moving a count after its read would miss a field that is really there.
        znuc = real_field("ZNUC");
        given += card_field_left();
        x = real_field("X") * f;
        given += card_field_left();
        y = real_field("Y") * f;
        given += card_field_left();
        z = real_field("Z") * f;
        if (given < 4 && FMOINF.nfg == 0) {
            if (master())
                fwrite(6,
                       "(/,1X,'*** ERROR *** $DATA ATOM ',A,' HOLDS',I2,' NUMBERS, READ AS CHARGE',F6.2,' AT',3F12.6,"
                       "/,1X,'AN ATOM CARD NEEDS FOUR: THE NUCLEAR CHARGE, THEN X, Y AND Z.')",
                       label.substr(0, label.find_last_not_of(' ') + 1), given, znuc, x / f, y / f, z / f);
            abrt();
        }
        // Past a thousand bohr from the origin the integrals and their derivatives, formed at the
        // atoms' absolute positions, lose their printed digits (a neon atom at 1e4 bohr has a
        // gradient of 1e-8, at 1e11 a pair is 0.012 hartree off).
        const double far = std::max({std::fabs(x), std::fabs(y), std::fabs(z)}) / kBohrToAng;
        // The limit is in bohr, so the angstrom value is converted back first. The factor 1 +
        // 1e-12 lets a coordinate given at exactly the limit pass in spite of the rounding of that
        // round trip.
        if (far > FARTHEST_COORDINATE * (1 + 1e-12) && FMOINF.nfg == 0) {
            if (master())
                fwrite(6,
                       "(/,1X,'*** ERROR *** $DATA ATOM ',A,' HAS A COORDINATE OF',1P,E12.4,' BOHR: PAST',0P,F7.1,"
                       "' BOHR',/,1X,'THE INTEGRALS LOSE THEIR PRINTED DIGITS. MOVE THE MOLECULE NEARER THE ORIGIN.')",
                       label.substr(0, label.find_last_not_of(' ') + 1), far, FARTHEST_COORDINATE);
            abrt();
        }
        return;
    }
    // The rest of a HINT card is read strictly in sequence: charge, connection type, R, ALPHA,
    // BETA, sign, then three connection points. The reader keeps its place on the card, so these
    // calls cannot be reordered.
    znuc = real_field("ZNUC");
    std::string tw;
    int32_t n4 = -4;
    gstrng(tw, n4);
    int32_t e = 0;
    const double r = rfind(Word8("R"), e);
    e = 0;
    const double al = rfind(Word8("ALPHA"), e);
    e = 0;
    const double be = rfind(Word8("BETA"), e);
    std::string sg;
    int32_t n1 = -1;
    gstrng(sg, n1);
    for (int k = 0; k < 3; ++k) {
        // A connection point is tried first as an integer. If that fails, the field is taken again
        // as text and must be O, I, J or K, which stand for the origin and the ends of the unit x,
        // y and z vectors, kept at 2001 to 2004.
        int32_t err = 30;
        int32_t p = ifind(Word8("POINT"), err);
        if (err != 0) {
            reread();
            std::string w;
            int32_t nw = -4;
            gstrng(w, nw);
            const std::string t = Word8(w.substr(0, std::min<size_t>(8, w.size()))).trimmed();
            if (t == "O")
                p = 2001;
            else if (t == "I")
                p = 2002;
            else if (t == "J")
                p = 2003;
            else if (t == "K")
                p = 2004;
            else {
                if (master()) lwrite(6, "ILLEGAL HINT ATOM CONNECTIVITY");
                abrt();
            }
        } else if (p == 0) {
            // Zero picks a default that depends on the position: the first point becomes the
            // origin (2001), the second I (2002) and the third J (2003).
            p = 2001 + k;
        } else if (p >= 1 && p <= MXATM) {
            // The card names atoms by the order of their cards, but symmetry images take numbers
            // too. If card 2 produced one image, its own atom ended as number 3, and a reference
            // to 2 becomes 3 here. Only earlier cards have a map entry from this pass.
            p = INTNAL.map[p];
        }
        INTNAL.point[nh][k] = p;
    }
    const double pi = std::acos(-1.0);
    // Stored in the units hint_position expects: angstrom for the length, radians for the angles.
    // Anything but a leading '-' counts as a positive sign.
    INTNAL.r[nh] = r * f;
    INTNAL.alpha[nh] = al * 2 * pi / 360;
    INTNAL.beta[nh] = be * 2 * pi / 360;
    INTNAL.sign[nh] = (!sg.empty() && sg[0] == '-') ? -1.0 : 1.0;
    const std::string t = Word8(tw.substr(0, std::min<size_t>(8, tw.size()))).trimmed();
    // The position in this list, plus one, is the type number that hint_position tests, so the
    // order must not change. A blank field means the linear type, 1.
    static const char* kTypes[6] = {"LC", "PCC", "NPCC", "CCPA", "PTC", "TCT"};
    int type = t.empty() ? 1 : 0;
    for (int i = 0; i < 6; ++i)
        if (t == kTypes[i]) type = i + 1;
    if (type == 0) {
        if (master()) fwrite(6, "(1X,'ERROR IN HINT CONNECTION TYPE FOR ATOM',I5)", nh);
        abrt();
    }
    INTNAL.type[nh] = type;
    // The table is static and therefore carries over between calls, and the molecule grows from
    // card to card, so it is cleared and filled anew each time. Entry 2001 stays zero and serves
    // as the origin.
    static double pts[2005][3];
    for (int i = 1; i <= 2004; ++i) pts[i][0] = pts[i][1] = pts[i][2] = 0;
    for (int i = 1; i <= INFOA.nat; ++i)
        for (int k = 0; k < 3; ++k) pts[i][k] = INFOA.c[i][k] * kBohrToAng;
    pts[2002][0] = 1;
    pts[2003][1] = 1;
    pts[2004][2] = 1;
    double out[3];
    hint_position(nh, pts, out);
    x = out[0];
    y = out[1];
    z = out[2];
}

// Ties card n to the number of its atom. It must be called once the card's symmetry images exist,
// as the atom as read takes the last number of its set.
void MolWork::map_hint(int n, int atom) { INTNAL.map[n] = atom; }

// Stops when the card reader meets the end of the input while atom or basis cards are still
// expected. MOLW.group supplies the group name in the message.
void data_group_ended() {
    if (master())
        fwrite(6, "(/,1X,'*** ERROR: THE INPUT ENDED INSIDE THE ',A,' GROUP; ITS $END CARD IS MISSING.')", MOLW.group);
    abrt();
}

void atom_context() {
    // Prints which atom was being read and leaves the stop to the caller. It relies on atoms
    // having set MOLW.label, MOLW.znuc and MOLW.ninput and on new_atom having stored the
    // coordinates, which are turned back to angstrom to match the usual input.
    if (master())
        fwrite(6,
               "(1X,'ERROR OCCURED READING ATOM NO.',I4,', INPUT ATOM NO.',I5,', NAME=',A10,/,1X,'CHARGE=',F5.1,' "
               "X,Y,Z=',3F15.8)",
               INFOA.nat, MOLW.ninput, MOLW.label, MOLW.znuc, INFOA.c[INFOA.nat][0] * kBohrToAng,
               INFOA.c[INFOA.nat][1] * kBohrToAng, INFOA.c[INFOA.nat][2] * kBohrToAng);
}

namespace {

bool in_list(const Word8& w, std::initializer_list<const char*> list) {
    for (const char* s : list)
        if (w == s) return true;
    return false;
}
// Returns the shell type number that create_shell takes, or 0 for a word that is no shell label.
// The scan runs to the end, so the last match would win if a label occurred twice.
int shell_label_index(const std::string& w) {
    int found = 0;
    for (int i = 1; i <= NSHTYP; ++i)
        if (Word8(w) == Word8(SHELL_LABEL[i])) found = i;
    return found;
}

// The library builders report a full shell or primitive table through these flags instead of
// stopping, so this is called after they return and before another card is taken.
void check_overflow() {
    if (MOLW.ovfsh) stop_total_shells();
    if (MOLW.ovfpr) stop_total_gaussians();
}

// Reads one $DATA basis card: word, NGAUSS, four scale factors.
void parse_card(std::string& word, int32_t& ngauss, double* scale) {
    // Leaves an empty word for a blank card, which ends the atom's list in atom_basis. Scale
    // factors come back as zero unless the card goes on to give them.
    int32_t ieof = 0;
    rdcard(Word8("$DATA 6U"), ieof);
    if (ieof != 0) data_group_ended();
    int32_t n = -8;
    gstrng(word, n);
    word = Word8(word.substr(0, std::min<size_t>(8, word.size()))).trimmed();
    ngauss = 0;
    scale[0] = scale[1] = scale[2] = scale[3] = 0;
    if (word.empty()) return;
    // An MCP card carries no Gaussian count or scale factors, so nothing further is read from it.
    if (word == "MCP") return;
    bool index_form = false;
    // A first word of 1 to 20 can be a running shell number or a Gaussian count; the word after it
    // decides which.
    for (int i = 1; i <= 20; ++i)
        if (word == std::to_string(i)) index_form = true;
    int32_t err = 0;
    if (index_form) {
        // Starts the card again and steps over the number to look at the second word. For "1 S 3"
        // that word is a shell label, so the leading 1 is an index, the word becomes S and ngauss
        // 3.
        reread();
        (void)ifind(Word8("INDEX"), err);
        if (err != 0) abrt();
        std::string tw;
        int32_t n8 = -8;
        gstrng(tw, n8);
        tw = Word8(tw.substr(0, std::min<size_t>(8, tw.size()))).trimmed();
        if (tw == "K") tw = "S";
        // SV is followed by one more word that gives the actual shell label, so "1 SV S 3" is
        // taken as S with 3 Gaussians.
        if (tw == "SV") {
            n8 = -8;
            gstrng(tw, n8);
            tw = Word8(tw.substr(0, std::min<size_t>(8, tw.size()))).trimmed();
            if (tw == "K") tw = "S";
        }
        const int t = shell_label_index(tw);
        if (t != 0) {
            word = tw;
            ngauss = ifind(Word8("NGAUSS"), err);
            if (err != 0) abrt();
            // Shell types from 9 up have one more word after the count. It is read and dropped so
            // that the scale factors below start at the right field.
            if (t >= 9) {
                std::string skip;
                int32_t ns = -8;
                gstrng(skip, ns);
            }
        } else {
            // The second word is no shell label, so the leading number was the count. The card is
            // read once more as count, then word: "6 N31" gives N31 with ngauss 6.
            reread();
            ngauss = ifind(Word8("NGAUSS"), err);
            if (err != 0) abrt();
            int32_t n8b = -8;
            gstrng(word, n8b);
            word = Word8(word.substr(0, std::min<size_t>(8, word.size()))).trimmed();
            if (word == "K") word = "S";
        }
    } else {
        if (word == "K") word = "S";
        ngauss = ifind(Word8("NGAUSS"), err);
        if (err != 0) abrt();
    }
    for (int i = 0; i < 4; ++i) scale[i] = real_field("SCALE");
}

// The external basis-set file: read whole by the master and served to the card reader on unit 3.
constexpr int kExtUnit = 3;

std::string external_file_name() {
    // The two MCP families are found by name in the MCPPATH directory: the first has names of
    // seven characters, the second of eight, hence the cut for the first only. For other names
    // EXTBAS gives the whole path.
    const std::string g = BASISC.gbasis.str();
    std::string path;
    if (in_list(BASISC.gbasis, {"MCP-DZP", "MCP-TZP", "MCP-QZP"}))
        path = yrv_getenv("MCPPATH") + "/" + g.substr(0, 7);
    else if (in_list(BASISC.gbasis, {"IMCP-NR1", "IMCP-NR2", "IMCP-SR1", "IMCP-SR2"}))
        path = yrv_getenv("MCPPATH") + "/" + g;
    else
        path = yrv_getenv("EXTBAS");
    // The path ends at the first blank or zero byte. The length 2 is needed, since a string built
    // from the literal alone would stop before the zero byte and search for blanks only.
    const size_t cut = path.find_first_of(std::string(" \0", 2));
    if (cut != std::string::npos) path.resize(cut);
    if (path.size() > 256) path.resize(256);
    return path;
}

// Opens the file and finds the element's entry; the card reader then reads from it.
void open_external(int iz) {
    // Returns with the reader just past the card that names the element and the basis, so that
    // external_card finds the atom's first shell next. The search is made afresh for each atom
    // that uses the file.
    Word8 symbols[107];
    setlab(3, symbols);
    // Symbols exist for 1 to 106. A charge outside that range, such as 0 for a ghost without an
    // element, is looked up as X.
    const std::string sym = (iz >= 1 && iz <= 106) ? symbols[iz].trimmed() : std::string("X");
    const std::string path = external_file_name();
    int32_t status = 0;
    if (master()) {
        // The file name is announced for the first atom only, though the file is opened again for
        // later ones.
        if (INFOA.nat == 1) {
            fwrite(6, "(1X)");
            fwrite(6, "(1X,A)", "THE EXTERNAL BASIS SET FILE BEING READ IS");
            fwrite(6, "(5X,A,A,A)", "\"", path, "\"");
        }
        std::ifstream in(path);
        if (!in) {
            lwrite(6, "UNABLE TO OPEN THE REQUESTED EXTERNAL BASIS FILE");
            abrt();
        }
        std::stringstream text;
        text << in.rdbuf();
        bind_card_text(kExtUnit, text.str());
    }
    // The master stops by itself if the file will not open, so this exchange is reached only after
    // the text has been bound. The other processes wait here for it before they turn to the unit.
    if (PAR.nproc > 1) {
        pxj_bcast(311, 'I', &status, 1, 0);
        if (status != 0) {
            if (master())
                fwrite(6, "(1X,'*** EXTERNAL BASIS SET FILE NOT FOUND ***',/,1X,'FILE NAME SOUGHT WAS',/,1X,A)", path);
            abrt();
        }
    }
    // From here until external_card switches back, rdcard reads the basis file instead of the
    // input deck.
    opncrd(kExtUnit, -6);
    for (;;) {
        int32_t ieof = 0;
        rdcard(Word8("EXT.FILE"), ieof);
        // Running out of cards means that no header matched. Both the symbol and the basis name
        // must agree, so an element present under another basis name also ends here.
        if (ieof != 0) {
            if (master()) {
                std::string s2 = sym;
                s2.resize(2, ' ');
                fwrite(6, "(1X,A,A,A,A,A,A,A,A,A)", "*** ELEMENT ", "\"", s2, "\"", " BASIS ", "\"",
                       BASISC.gbasis.str(), "\"", " WAS NOT FOUND IN THE EXTERNAL BASIS FILE ***");
                fwrite(6, "(1X,A)", "BASIS FILE NAME SEARCHED WAS");
                fwrite(6, "(1X,A)", path);
            }
            abrt();
        }
        std::string f1, f2;
        int32_t n4 = -4, n8 = -8;
        gstrng(f1, n4);
        gstrng(f2, n8);
        if (Word8(f1.substr(0, 4)).trimmed() == sym && Word8(f2.substr(0, 8)) == BASISC.gbasis) return;
    }
}

// One shell card of the external file; a blank one ends the atom's list and returns the reader
// to the input deck.
void external_card(std::string& word, int32_t& ngauss) {
    int32_t ieof = 0;
    rdcard(Word8("SHELLDEF"), ieof);
    std::string w;
    int32_t n1 = -1;
    // The end of the file counts as a blank card, so the last entry of the file need not be
    // followed by one. Only the first character of the word is used as the shell label.
    if (ieof == 0) gstrng(w, n1);
    word = ieof == 0 ? Word8(w.substr(0, 1)).trimmed() : std::string();
    ngauss = 0;
    if (!word.empty()) {
        int32_t err = 0;
        ngauss = ifind(Word8("NGAUSS"), err);
        if (err != 0) abrt();
        return;
    }
    // The bound text is released and the reader goes back to the input deck. Without this the next
    // atom card would be looked for in the basis file.
    if (master()) unbind_card_text(kExtUnit);
    opncrd(IOFILE.ir, -IOFILE.iw);
}

}  // namespace

namespace {

// The minimal valence basis of a semi-empirical atom: one shell of one unit primitive per
// angular block (s; s and p together), so that the orbitals are numbered s, px, py, pz atom by
// atom as the semi-empirical set-up numbers them. The tables are loaded at the first atom.
void semi_shells(int iz) {
    // Uses the atom count as a first-call test, so it depends on atoms having raised INFOA.nat to
    // 1 before the first basis is built.
    if (INFOA.nat == 1) SEMI_HOOKS.mpcdat();
    if (master()) fwrite(7, "(3X,A5,I4)", std::string(5, ' '));
    // The orbital count picks the shells: 1 gives one s, 2 two s shells, 4 one sp shell (type 8),
    // 8 two of them, and 9 an sp and a d shell (type 3). Any other count creates no shell.
    const int n = SEMI_HOOKS.natorb(iz);
    int types[2] = {0, 0};
    if (n == 1) types[0] = 1;
    if (n == 2) types[0] = types[1] = 1;
    if (n == 4) types[0] = 8;
    if (n == 8) types[0] = types[1] = 8;
    if (n == 9) types[0] = 8, types[1] = 3;
    for (int t : types) {
        if (t == 0) continue;
        const int sh = create_shell(t, 1);
        const int p = NSHEL.kstart[sh];
        NSHEL.ex[p] = 1.0;
        // The input coefficients are cleared for this primitive before the ones in use are set to
        // 1. An sp shell fills both the s and the p row; the other types fill the single row that
        // NANGM_TAB gives.
        for (int m = 0; m < 7; ++m) MOLW.cinp[m][p] = 0;
        if (t == 8) {
            MOLW.cinp[0][p] = MOLW.cinp[1][p] = 1.0;
            NSHEL.cs[p] = NSHEL.cp[p] = 1.0;
        } else {
            MOLW.cinp[NANGM_TAB[t] - 1][p] = 1.0;
            (t == 1 ? NSHEL.cs[p] : NSHEL.cd[p]) = 1.0;
        }
    }
}

}  // namespace

void atom_basis(int iz) {
    // Takes shell cards one at a time until an empty word, from one of three sources chosen by
    // BASISC.state: 0 the stored table for the element, 1 the cards that follow the atom in $DATA,
    // otherwise the external file. new_atom must have run first, because shells are added to the
    // current atom, INFOA.nat.
    const int iat = INFOA.nat;
    // The tables are used here from index 1, while the library routines take plain pointers to a
    // first entry. The [1] offsets here and in the calls below bridge the two.
    const int32_t* tabs[4] = {&NANGM_TAB[1], &NBFS_TAB[1], &MINF_TAB[1], &MAXF_TAB[1]};
    double** ci = MOLW.cinp;
    for (int card = 1;; ++card) {
        std::string word;
        int32_t ngauss = 0;
        double scale[4] = {0, 0, 0, 0};
        if (BASISC.state == 0) {
            // Seven cards at most are stored for an element. Card 8, or a charge outside the
            // table, leaves the word empty and so ends the atom; a ghost with charge 0 gets no
            // shells this way.
            if (iz >= 1 && iz <= MXELEM_BAS && card <= 7) {
                word = BASISC.type[iz][card].trimmed();
                ngauss = BASISC.count[iz][card];
            }
        } else if (BASISC.state == 1) {
            parse_card(word, ngauss, scale);
            if (word == "MCP") {
                if (CTLOPT.ecpcod == 5 || CTLOPT.ecpcod == 6) {
                    if (MCP_STEPS.line == nullptr) not_connected_off("MODEL CORE POTENTIALS (MCP IN $DATA)");
                    // The primitive count goes in and out through a local variable. It must be
                    // written back before the next card, or later primitives would be placed over
                    // these.
                    int32_t nprim = NEOSHL.nprim;
                    MCP_STEPS.line(iz, &ci[0][1], &ci[1][1], &ci[2][1], &ci[3][1], MOLW.ovfsh, MOLW.ovfpr,
                                   &MOLW.ityp[1], tabs[0], tabs[1], tabs[2], tabs[3], MOLW.loc, nprim, &MOLW.ns[1]);
                    NEOSHL.nprim = nprim;
                    check_overflow();
                    continue;
                }
                if (master()) {
                    lwrite(6, "MCP WAS SPECIFIED IN $DATA GROUP,");
                    lwrite(6, "BUT NOT IN $CONTRL GROUP VIA PP=MCP");
                }
                abrt();
            }
        } else {
            if (card == 1) open_external(iz);
            external_card(word, ngauss);
        }
        if (card == 1 && BASISC.state != 0 && iz >= 1 && iz <= MXELEM_BAS) {
            // Records the first card under the element number, so BASISC also describes a basis
            // that came from $DATA or a file. A later atom of the same element replaces the entry.
            BASISC.type[iz][1] = Word8(word);
            BASISC.count[iz][1] = ngauss;
        }
        if (word.empty()) {
            // The blank card punched here closes the atom's list in the deck, just as a blank card
            // ends it on input.
            if (master() && MOLW.punch) fwrite(7, "(3X,A5,I4)", std::string(5, ' '));
            return;
        }
        if (master() && MOLW.punch) fwrite(7, "(3X,A5,I4)", (word + "     ").substr(0, 5), ngauss);
        if (ngauss > MXGSH) {
            if (master()) fwrite(6, "(1X,'*** ERROR, NO MORE THAN',I6,' GAUSSIANS PER SHELL')", MXGSH);
            atom_context();
            abrt();
        }
        const Word8 w(word);
        // A semi-empirical model can be asked for by name on the card or be set already in
        // WFNOPT.semi. Once a card has set it, later atoms take this branch whatever their card
        // says.
        if (in_list(w, {"MINDO", "MNDO", "AM1", "PM3"}) || std::string(WFNOPT.semi, 4) != "NONE") {
            if (std::string(WFNOPT.semi, 4) == "NONE") {
                // The field is four characters without a terminator, so the shorter names are
                // padded with a blank. The tests that compare four characters rely on it.
                const char* m = w == "MINDO" ? "MIND" : w == "MNDO" ? "MNDO" : w == "AM1" ? "AM1 " : "PM3 ";
                std::memcpy(WFNOPT.semi, m, 4);
            }
            // These three stops are written by every process.
            if (std::string(WFNOPT.semi, 4) == "MIND") {
                lwrite(6, "MINDO HAS NOT BEEN WELL TESTED IN KORVID");
                lwrite(6, "MINDO HAS BEEN SUPERCEDED BY BETTER PARAMETERS");
                lwrite(6, "THEREFORE, THIS JOB DIES SO YOU CAN PICK FROM");
                lwrite(6, "THE FOLLOWING PARAMETER SETS: PM3, AM1, MNDO");
                abrt();
            }
            const Word8& scf = WFNOPT.scftyp;
            if (!(scf == "RHF" || scf == "UHF" || scf == "ROHF" || scf == "GVB")) {
                lwrite(6, "VESKA CALCULATIONS ARE ALLOWED ONLY FOR");
                lwrite(6, "SCFTYP= RHF, UHF, ROHF, OR GVB.");
                abrt();
            }
            // GVB is accepted for energies only: a positive result from derchk_off stops the run.
            if (scf == "GVB" && derchk_off() > 0) {
                lwrite(6, "VESKA-GVB COMPUTATIONS DO NOT HAVE GRADIENTS");
                abrt();
            }
            semi_shells(iz);
            return;
        }
        const bool library = in_list(
            w, {"N31",  "N21",  "DH",    "BC",    "MC",    "N311",  "MINI",  "MIDI",  "SBKJC", "HW",   "DZV",  "TZV",
                "STO",  "PC0",  "PC1",   "PC2",   "PC3",   "PC4",   "APC0",  "APC1",  "APC2",  "APC3", "APC4", "CCD",
                "CCT",  "CCQ",  "CC5",   "CC6",   "ACCD",  "ACCT",  "ACCQ",  "ACC5",  "ACC6",  "CCDC", "CCTC", "CCQC",
                "CC5C", "CC6C", "ACCDC", "ACCTC", "ACCQC", "ACC5C", "ACC6C", "ETGTO", "G3L",   "SBK"});
        // A plain shell label describes one shell whose primitives are still to come. create_shell
        // makes the slot that shell_primitives then fills, so the order matters; only the first
        // scale factor applies to it.
        if (!library) {
            const int t = shell_label_index(word);
            if (t == 0) {
                if (master())
                    fwrite(6, "(1X,'*** ERROR, ILLEGAL BASIS FUNCTION TYPE=',A8,1X,'IGAUSS=',I4)", w.str(), ngauss);
                atom_context();
                berror(4);
            }
            create_shell(t, ngauss);
            shell_primitives(t, ngauss, scale[0], iz, card);
            continue;
        }
        // A library name adds the atom's shells in one call, after which the loop takes another
        // card. Further shells can therefore follow a library set on the same atom.
        int32_t nprim = NEOSHL.nprim;
        int32_t ng = ngauss;
        int32_t* ns = &MOLW.ns[1];
        int32_t* ity = &MOLW.ityp[1];
        const int32_t first_shell = NSHEL.nshell + 1;
        if (w == "STO") {
            stong(iz, ng, &ci[0][1], &ci[1][1], &ci[2][1], MOLW.ovfsh, MOLW.ovfpr, ity, tabs[0], tabs[1], tabs[2],
                  tabs[3], MOLW.loc, nprim, ns);
        } else if (w == "N21") {
            n21g(iz, ng, &ci[0][1], &ci[1][1], &ci[2][1], scale, MOLW.ovfsh, MOLW.ovfpr, ity, tabs[0], tabs[1], tabs[2],
                 tabs[3], MOLW.loc, nprim, ns);
        } else if (w == "N31") {
            n31g(iz, ng, &ci[0][1], &ci[1][1], &ci[2][1], scale, MOLW.ovfsh, MOLW.ovfpr, ity, tabs[0], tabs[1], tabs[2],
                 tabs[3], MOLW.loc, nprim, ns);
        } else if (w == "N311") {
            n311g(iz, ng, &ci[0][1], &ci[1][1], MOLW.ovfsh, MOLW.ovfpr, ity, tabs[0], tabs[1], tabs[2], tabs[3],
                  MOLW.loc, nprim, ns);
        } else if (w == "MINI" || w == "MIDI") {
            // One routine serves both sets: mode 0 is MINI and 1 is MIDI.
            const int32_t mode = w == "MINI" ? 0 : 1;
            bashuz(iz, mode, &ci[0][1], &ci[1][1], &ci[2][1], &ci[3][1], scale, MOLW.ovfsh, MOLW.ovfpr, ity, tabs[0],
                   tabs[1], tabs[2], tabs[3], MOLW.loc, nprim, ns, &NSHEL.ex[1], &NSHEL.cs[1], &NSHEL.cp[1],
                   &NSHEL.cd[1], &NSHEL.cf[1], &NSHEL.kstart[1], &NSHEL.katom[1], &NSHEL.ktype[1], &NSHEL.kng[1],
                   &NSHEL.kloc[1], &NSHEL.kmin[1], &NSHEL.kmax[1], NSHEL.nshell, MXGTOT, MXSH);
        } else if (w == "DH" || w == "DZV" || w == "BC") {
            dzvbas(iz, &ci[0][1], &ci[1][1], &ci[2][1], scale, MOLW.ovfsh, MOLW.ovfpr, ity, tabs[0], tabs[1], tabs[2],
                   tabs[3], MOLW.loc, nprim, ns);
        } else if (w == "MC" || w == "TZV") {
            tzvbas(iz, &ci[0][1], &ci[1][1], &ci[2][1], scale, MOLW.ovfsh, MOLW.ovfpr, ity, tabs[0], tabs[1], tabs[2],
                   tabs[3], MOLW.loc, nprim, ns, 0);
        } else if (w == "G3L") {
            ng3l(iz, iat, &ci[0][1], &ci[1][1], &ci[2][1], &ci[3][1], MOLW.ovfsh, MOLW.ovfpr, ity, tabs[0], tabs[1],
                 tabs[2], tabs[3], MOLW.loc, nprim, ns);
        } else if (w == "HW") {
            // This set is accepted only when a core potential is in use, because it has no
            // functions for the core electrons.
            if (CTLOPT.ecpcod == 0) {
                if (master()) lwrite(6, "*** ERROR, -HW- BASIS REQUIRES USE OF ECP");
                abrt();
            }
            // Refuses elements 21-29, 39-47, 57 and 72-79. Zinc (30), for example, passes on to
            // hwbas.
            if ((iz >= 21 && iz <= 29) || (iz >= 39 && iz <= 47) || iz == 57 || (iz >= 72 && iz <= 79)) {
                if (master()) lwrite(6, "-HW- TM BASIS SETS ARE NOT BUILT IN");
                abrt();
            }
            hwbas(2, iz, &ci[0][1], &ci[1][1], &ci[2][1], MOLW.ovfsh, MOLW.ovfpr, ity, tabs[0], tabs[1], tabs[2],
                  tabs[3], MOLW.loc, nprim, ns);
        } else if (w == "SBKJC" || w == "SBK") {
            if (CTLOPT.ecpcod == 0) {
                if (master()) lwrite(6, "*** ERROR, -SBKJC- BASIS REQUIRES USE OF ECP IN $CONTRL");
                abrt();
            }
            sbkbas(iz, &ci[0][1], &ci[1][1], &ci[2][1], &ci[3][1], MOLW.ovfsh, MOLW.ovfpr, ity, tabs[0], tabs[1],
                   tabs[2], tabs[3], MOLW.loc, nprim, ns);
        } else if (word.rfind("PC", 0) == 0 || word.rfind("APC", 0) == 0) {
            // The last digit is the level, and a leading A adds 10: PC2 gives 2 and APC2 gives 12.
            // This depends on the names in the list above ending in a single digit.
            const int32_t code = (word[0] == 'A' ? 10 : 0) + (word.back() - '0');
            pcnbas(iz, &ci[0][1], &ci[1][1], &ci[2][1], &ci[3][1], &ci[4][1], MOLW.ovfsh, MOLW.ovfpr, ity, tabs[0],
                   tabs[1], tabs[2], tabs[3], MOLW.loc, nprim, ns, code);
        } else if (w == "ETGTO") {
            // The internal minimal basis with its extra diffuse shells, straight into the shell table.
            int32_t nshell = NSHEL.nshell;
            // The routine advances the shell count as well as the primitive count, so both use
            // local copies that are stored afterwards.
            etgto(iz, 1, &ci[0][1], &ci[1][1], MOLW.ovfsh, MOLW.ovfpr, MOLW.loc, ity, tabs[0], tabs[1], tabs[2], tabs[3],
                  ns, &NSHEL.ex[1], &NSHEL.cs[1], &NSHEL.cp[1], &NSHEL.kstart[1], &NSHEL.katom[1], &NSHEL.ktype[1],
                  &NSHEL.kng[1], &NSHEL.kloc[1], &NSHEL.kmin[1], &NSHEL.kmax[1], nprim, nshell, MXGTOT, MXSH);
            NSHEL.nshell = nshell;
        } else {
            // The remaining names are the CC and ACC families. A name added to the library list
            // without a branch of its own would also arrive here.
            ccnbas(iz, &ci[0][1], &ci[1][1], &ci[2][1], &ci[3][1], &ci[4][1], MOLW.ovfsh, MOLW.ovfpr, ity, tabs[0],
                   tabs[1], tabs[2], tabs[3], MOLW.loc, nprim, ns, cc_request_code(word.c_str()));
        }
        // Stored before the overflow test and the next card, since both the next shell and the
        // final limit check work from this count.
        NEOSHL.nprim = nprim;
        check_overflow();
        (void)first_shell;
    }
}

namespace {

// Sets up one new atom slot and stores the card's data in it.
void new_atom(const std::string& label, double zstore, const double* xyz, int32_t& first) {
    // Must run before atom_basis. The shell count starts from zero and ifirst marks the next free
    // shell, so if 6 shells exist the atom's own begin at 7. Coordinates arrive in angstrom and
    // are kept in bohr from here on.
    const int n = INFOA.nat;
    RUNLAB.anam[n] = Word8(label.substr(0, 8));
    RUNLAB.bnam[n] = Word8(label.substr(8, 2));
    MOLW.ns[n] = 0;
    MOLW.ifirst[n] = NSHEL.nshell + 1;
    first = MOLW.ifirst[n];
    INFOA.zan[n] = zstore;
    for (int k = 0; k < 3; ++k) INFOA.c[n][k] = xyz[k] * kAngToBohr;
    // An external basis file under PP=MCP takes every heavier atom's potential from its $MCP group.
    MMPDOC.mcptyp[n] = (BASISC.state == 2 && CTLOPT.ecpcod == 5 && int(zstore + 0.01) > 1) ? 3 : 0;
}

[[noreturn]] void too_many_atoms() {
    if (master()) fwrite(6, "(1X,'*** ERROR, NO MORE THAN',I6,' TOTAL ATOMS')", MXATM);
    abrt();
}

void write_energy_record(double enrep) {
    // Fills the record that later energy steps share, with the nuclear repulsion in the first and
    // third places. The spin entries are set from the multiplicity.
    std::vector<double> e(115, 0.0);
    e[0] = enrep;
    e[2] = enrep;
    const double s = (INFOA.mul + 1) / 2;
    e[3] = s;
    e[4] = s * (s + 1);
    // On a restart the stored record is only read, so whatever the earlier run put there is not
    // replaced.
    if (RESTAR.irest > 0) {
        daread(IOFILE.idaf, IOFILE.dir(), e.data(), 115, 2, 0);
        return;
    }
    dawrit(IOFILE.idaf, IOFILE.dir(), e.data(), 115, 2, 0);
}

}  // namespace

// Runs in stages that depend on each other: read the atoms, give them shells and symmetry images;
// build the image tables; print the molecule; then count electrons, check charge and multiplicity
// and store the repulsion energy. units and coord say how the cards are to be read, and normflag
// is passed on through MOLW.
void atoms(int32_t units, int32_t coord, int32_t normflag) {
    // Coordinates of the whole-molecule kind come from COORDN and not from atom cards, so there is
    // no place in $DATA where basis cards could follow an atom.
    if (BASISC.state == 1 && coord > 0) {
        if (master()) {
            lwrite(6, "ERROR! USE OF COORD=CART/ZMT/ZMTMPC REQUIRES");
            lwrite(6, "THAT YOU SPECIFY THE BASIS SET WITH $BASIS!");
        }
        abrt();
    }
    if (!INTRFC.frnd.blank()) friend_headers();

    // Most of these tables is never written: cleared element by element, it stays on zero pages.
    for (int m = 0; m < 7; ++m) clear_written(MOLW.cinp[m] + 1, MXGTOT);
    Nshel& sh = NSHEL;
    for (auto* a : {&sh.ex, &sh.cs, &sh.cp, &sh.cd, &sh.cf, &sh.cg, &sh.ch, &sh.ci})
        clear_written(a->data(), a->size());
    // nat counts all atoms with their images, while ninput counts the cards, including the closing
    // "$END". They differ as soon as an image is made.
    INFOA.nat = 0;
    MOLW.nhint = 0;
    MOLW.ne = 0;
    MOLW.ninput = 0;
    MOLW.units = units;
    MOLW.normflag = normflag;
    MOLW.loc = 0;
    MOLW.ovfsh = MOLW.ovfpr = 0;
    sh.nshell = 0;
    NEOSHL.nprim = 0;
    AtomGrid grid;

    for (;;) {
        std::string label;
        double znuc = 0, xyz[3] = {0, 0, 0};
        if (coord > 0) {
            // The unique atoms of the whole-molecule input, closed by "$END".
            const int j = MOLW.ninput + 1;
            // The list is expected to end in an entry labelled "$END", which is what breaks the
            // loop here as well.
            label = COORDN.label[j];
            znuc = COORDN.zan[j];
            for (int k = 0; k < 3; ++k) xyz[k] = COORDN.c[j][k];
        } else {
            readat(label, znuc, xyz[0], xyz[1], xyz[2], coord, units);
        }
        ++MOLW.ninput;
        // Tested before a slot is taken, so the closing card does not become an atom.
        if (is_end(label)) break;
        if (INFOA.nat + 1 > MXATM) too_many_atoms();
        const int iat = ++INFOA.nat;
        // Kept for atom_context, which has no other way to name the card if the basis that follows
        // is refused.
        MOLW.label = label;
        MOLW.znuc = znuc;
        MOLW.xa = xyz[0], MOLW.ya = xyz[1], MOLW.za = xyz[2];
        if (master()) fwrite(7, "(A10,F5.1,3F18.10)", label, znuc, xyz[0], xyz[1], xyz[2]);
        double zstore = znuc;
        double za = std::fabs(znuc);
        // The element number (or a fractional charge) stays within the elements the program knows:
        // past them a ghost has no basis and a charge no printed field holds.
        if (!(za < MXELEM_BAS + 1)) {
            if (master())
                fwrite(6, "(/,1X,'*** ERROR *** $DATA ATOM ',A,' HAS NUCLEAR CHARGE',1P,E12.4,': NO ELEMENT IS PAST',I4,'.')",
                       label.substr(0, label.find_last_not_of(" ") + 1), znuc, MXELEM_BAS);
            abrt();
        }
        // Three cases follow. A fractional charge is stored as it is and adds no electrons at this
        // point; a whole charge of zero or below makes a ghost with stored charge 0; a positive
        // whole charge is an ordinary atom that brings that many electrons.
        if (za - std::trunc(za) > 1e-5) {
            zstore = znuc;
        } else if (znuc <= 0) {
            zstore = 0;
        } else {
            MOLW.ne += int(znuc);
        }
        int32_t first = 0;
        new_atom(label, zstore, xyz, first);
        // The basis of a ghost still follows its element: -8 is stored as charge 0 but gets iz 8,
        // the oxygen basis. For the other atoms the stored charge is cut to a whole number.
        const int iz = int(znuc <= 0 && za - std::trunc(za) <= 1e-5 ? za : zstore);
        atom_basis(iz);

        // Symmetry-equivalent atoms: images first, the atom as read last.
        const double c0[3] = {INFOA.c[iat][0], INFOA.c[iat][1], INFOA.c[iat][2]};
        // The position as read is kept in c0, because the slot iat is overwritten as soon as a
        // first image is found while the remaining operations still start from the original point.
        grid.add(iat, c0);
        int unique = iat;
        for (int k = 2; k <= SYMTRY.nt; ++k) {
            double img[3];
            image(c0, k, img);
            // Skips an image that coincides with an atom already present, which happens when the
            // atom lies on a symmetry element or two operations lead to the same place. The
            // tolerance is a squared distance, so 1e-12 means 1e-6 bohr.
            if (grid.find(img, 1e-12) != 0) continue;
            if (INFOA.nat + 1 > MXATM) too_many_atoms();
            // The atom as read moves up one slot and the image takes the one it left. With the
            // atom in slot 5 and two new images, slots 5 and 6 end up with the images and 7 with
            // the atom as read.
            const int prev = INFOA.nat;
            const int nw = ++INFOA.nat;
            for (int m = 0; m < 3; ++m) INFOA.c[nw][m] = INFOA.c[prev][m];
            double old[3] = {INFOA.c[prev][0], INFOA.c[prev][1], INFOA.c[prev][2]};
            for (int m = 0; m < 3; ++m) INFOA.c[prev][m] = img[m];
            // The grid has to follow the exchange: slot prev now lies at the image and slot nw at
            // the old position. Skipping either call would make later searches miss an atom.
            grid.move(prev, old, img);
            grid.add(nw, old);
            RUNLAB.anam[nw] = RUNLAB.anam[unique];
            RUNLAB.bnam[nw] = RUNLAB.bnam[unique];
            INFOA.zan[nw] = INFOA.zan[unique];
            MMPDOC.mcptyp[nw] = MMPDOC.mcptyp[unique];
            // Images add their own electrons. Water in C2v, with one hydrogen card, counts 8 + 1
            // from the cards and 1 from the image, 10 in all.
            MOLW.ne += int(INFOA.zan[nw]);
            atomss(unique, nw);
        }
        // Done only now because the images have settled which number the atom as read holds;
        // readat uses the entry for later cards that refer to this one.
        if (coord == 0) MOLW.map_hint(MOLW.nhint, INFOA.nat);
    }

    // This setting ends the run on purpose once the atoms and their potentials have been read.
    if (CTLOPT.ecpcod == 6) {
        if (master()) {
            fwrite(6, "(//A)", "*** END OF MCPINFO PART ***");
            fwrite(6, "(/A/)", "... TO CONTINUE SPECIFY  PP=MCP");
        }
        abrt();
    }
    if (master()) fwrite(7, "(1X,A10)", pad10("$END"));
    if (coord > 0) {
        const int expected = std::abs(COORDN.nat);
        // The atoms generated from the unique ones must match the number given in the
        // whole-molecule input. A difference points to the wrong group or to coordinates that do
        // not obey it, so the atoms taken as unique are listed before the stop.
        if (INFOA.nat != expected) {
            if (master()) {
                fwrite(6,
                       "(/,/,1X,'ERROR!',/,1X,'YOUR CART/ZMT/ZMTMPC INPUT GENERATED',I5,' ATOMS,',/,1X,'BUT ONLY',I5,' "
                       "ATOMS WERE PRESENT IN YOUR $DATA.',/,1X,'THIS MEANS THERE IS A MISTAKE IN YOUR "
                       "COORDINATES,',/,1X,'OR YOUR CHOICE OF GROUP.   ADIOS, MY FRIEND!!',/,/,1X,'AFTER PRINCIPAL "
                       "AXIS TRANSFORMATION, THE PROGRAM',/,1X,'HAS CHOSEN THE FOLLOWING ATOMS AS BEING UNIQUE:')",
                       expected, INFOA.nat);
                for (int j = 1; j <= std::min(expected, COORDN.nuniq); ++j)
                    fwrite(6, "(1X,A10,F5.1,3F16.10)", COORDN.label[j], COORDN.zan[j], COORDN.c[j][0],
                           COORDN.c[j][1], COORDN.c[j][2]);
            }
            abrt();
        }
        reshuf();
    }
    if (NEOSHL.nprim == 0 || sh.nshell == 0) {
        if (master()) {
            lwrite(6, "ERROR!  THERE ARE NO BASIS FUNCTIONS DEFINED.");
            lwrite(6, "CHECK YOUR $BASIS/$DATA INPUT FOR ERRORS.");
        }
        abrt();
    }

    // Image tables.
    for (int i = 1; i <= INFOA.nat; ++i) {
        // For operation k, mapctr gives the atom onto which atom i is carried, and mapshl the same
        // for its shells. Operation 1 is included, so the tables are complete for all operations.
        const double ci[3] = {INFOA.c[i][0], INFOA.c[i][1], INFOA.c[i][2]};
        for (int k = 1; k <= SYMTRY.nt; ++k) {
            double img[3];
            image(ci, k, img);
            // The tolerance, 1e-5 bohr, is looser than the 1e-6 used when atoms were generated,
            // because these are images of points that were computed themselves and carry rounding.
            const int j = grid.find(img, 1e-10);
            if (j == 0) {
                // A molecule that the group does not carry into itself cannot be given tables.
                if (master()) fwrite(6, "(1X,'*** ERROR, ATOM',I5,' HAS NO SYMMETRY IMAGE UNDER OPERATION',I3)", i, k);
                abrt();
            }
            SYMTRY.mapctr[i][k] = j;
            // Shells are paired by their position within the atom, so equivalent atoms must hold
            // the same shells in the same order. If atom i starts at shell 4 with three shells and
            // j at 7, then 4, 5 and 6 map to 7, 8 and 9.
            for (int n = 0; n < MOLW.ns[i]; ++n) SYMSHL.mapshl[MOLW.ifirst[i] + n][k] = MOLW.ifirst[j] + n;
        }
    }

    if (CTLOPT.geom == "DAF") {
        // A stored geometry replaces the coordinates only after the atoms, shells and tables have
        // been set up from $DATA, so it must have the same atoms in the same order. The record
        // holds three numbers per atom without gaps: y of atom 2 is c[4].
        std::vector<double> c(3 * INFOA.nat);
        daread(IOFILE.idaf, IOFILE.dir(), c.data(), 3 * INFOA.nat, 1, 0);
        for (int i = 1; i <= INFOA.nat; ++i)
            for (int k = 0; k < 3; ++k) INFOA.c[i][k] = c[3 * (i - 1) + k];
    }

    const bool semi = std::string(WFNOPT.semi, 4) != "NONE";
    if (semi) SEMI_HOOKS.rdmol();
    // A fragment run's $DATA is its basis library: one atom per element, without a geometry.
    const bool fragment_run = FMOINF.nfg != 0;
    if (master() && !fragment_run) {
        fwrite(6, "(/,1X,'ATOM',6X,'ATOMIC',22X,'COORDINATES (BOHR)',/,11X,'CHARGE',9X,'X',19X,'Y',19X,'Z')");
        for (int i = 1; i <= INFOA.nat; ++i)
            fwrite(6, "(1X,A8,A2,F5.1,F17.10,2F20.10)", RUNLAB.anam[i].str(), RUNLAB.bnam[i].str().substr(0, 2),
                   INFOA.zan[i], INFOA.c[i][0], INFOA.c[i][1], INFOA.c[i][2]);
    } else if (master()) {
        fwrite(6, "(/,1X,'ATOM',3X,'ATOMIC CHARGE')");
        for (int i = 1; i <= INFOA.nat; ++i)
            fwrite(6, "(1X,A8,A2,F5.1)", RUNLAB.anam[i].str(), RUNLAB.bnam[i].str().substr(0, 2), INFOA.zan[i]);
    }
    if (!fragment_run) intr();
    basis_print();
    if (OUTPUT.nprint == 1) symmetry_tables();

    // A last check on the totals, made after the basis has been printed. All limits that are
    // passed are reported before the stop.
    if (sh.nshell > MXSH || MOLW.loc > MXAO || NEOSHL.nprim > MXGTOT) {
        if (master()) {
            if (sh.nshell > MXSH) fwrite(6, "(1X,'*** ERROR, NO MORE THAN',I6,' TOTAL SHELLS')", MXSH);
            if (MOLW.loc > MXAO) fwrite(6, "(1X,'*** ERROR, NO MORE THAN',I6,' TOTAL BASIS FUNCTIONS')", MXAO);
            if (NEOSHL.nprim > MXGTOT) fwrite(6, "(1X,'*** ERROR, NO MORE THAN',I6,' TOTAL GAUSSIANS')", MXGTOT);
        }
        abrt();
    }

    // MOLW.loc has counted basis functions while shells were added, so it is the total now.
    INFOA.num = INFOA.nqmt = MOLW.loc;
    if (semi) {
        // The valence electrons of the semi-empirical cores.
        MOLW.ne = 0;
        // The sum over nuclear charges is dropped and replaced by the core charges, since these
        // methods treat only the valence electrons.
        for (int i = 1; i <= INFOA.nat; ++i) MOLW.ne += int(SEMI_HOOKS.core_charge(int(INFOA.zan[i])));
    }
    // A positive charge removes electrons. Ten electrons give na = 5 and nb = 5 for multiplicity
    // 1, and na = 6 and nb = 4 for multiplicity 3.
    INFOA.ne = MOLW.ne - INFOA.ich;
    INFOA.na = (INFOA.ne - 1 + INFOA.mul) / 2;
    INFOA.nb = (INFOA.ne - INFOA.mul + 1) / 2;
    if (master()) print_molecule_counts(sh.nshell, !fragment_run);
    const double enrep = nuclear_repulsion(INFOA.nat, &INFOA.zan[1], &INFOA.c[1]);
    if (master() && !fragment_run) {
        fwrite(6, "(1X,'THE NUCLEAR REPULSION ENERGY IS',F20.10)", enrep);
        if (CTLOPT.ecpcod != 0)
            fwrite(6,
                   "(1X,'NOTE THIS RUN IS USING CORE POTENTIALS, AND THE',' NUMBER OF ELECTRONS,',/,1X,'OCCUPIED "
                   "ORBITALS, AND NUCLEAR REPULSION',' ENERGY WILL BE ADJUSTED BELOW',/,1X,'AFTER REMOVAL OF THE CORE "
                   "CHARGES.')");
    }
    if (!(RUNOPT.runtyp == "MEX")) {
        if (WFNOPT.scftyp == "RHF" && INFOA.mul != 1) {
            if (master()) fwrite(6, "(/,/,1X,'*** SCFTYP=RHF MUST HAVE MULT=1 ***')");
            abrt();
        }
        // Catches an electron count and multiplicity of the wrong parity through the integer
        // division above: 9 electrons with multiplicity 1 give na = 4 and nb = 4, which add up to
        // 8.
        if (!fragment_run && INFOA.na + INFOA.nb != INFOA.ne) {
            if (master())
                fwrite(6,
                       "(/,/,1X,'*** CHECK YOUR INPUT CHARGE AND MULTIPLICITY ***',/,1X,'THERE ARE',I6,' ELECTRONS, "
                       "WITH CHARGE ICHARG=',I3,/,1X,'BUT YOU SELECTED MULTIPLICITY MULT=',I3)",
                       INFOA.ne, INFOA.ich, INFOA.mul);
            abrt();
        }
        // Needed besides the sum test, which a too high multiplicity can pass: 2 electrons with
        // multiplicity 5 give na = 3 and nb = -1, whose sum is 2, but 5 is more than 2 + 1.
        if (!fragment_run && (INFOA.mul > INFOA.ne + 1 || INFOA.mul < 0 || (INFOA.mul + INFOA.ne) % 2 == 0)) {
            if (master()) lwrite(6, " IMPOSSIBLE SPIN MULTIPLICITY ");
            abrt();
        }
    }
    write_energy_record(enrep);
    // Left to the end, when the electron counts are settled and the energy record has been dealt
    // with.
    if (semi) SEMI_HOOKS.moldat(0);
}

// Writes without testing for the master, so the caller must do that. The counts in INFOA have to
// be set beforehand; with electrons false only the shell and basis function totals are printed.
void print_molecule_counts(int nshell, bool electrons) {
    fwrite(6,
           "(/,1X,'TOTAL NUMBER OF BASIS SET SHELLS             =',I5,/,1X,'NUMBER OF CARTESIAN GAUSSIAN BASIS "
           "FUNCTIONS =',I5)",
           nshell, INFOA.num);
    if (!electrons) return;
    if (CTLOPT.ispher == 1)
        fwrite(6,
               "(1X,'NOTE: THIS RUN WILL RESTRICT THE MO VARIATION SPACE',' TO SPHERICAL HARMONICS.',/,1X,'THE "
               "NUMBER OF ORBITALS KEPT IN THE VARIATIONAL SPACE',' WILL BE PRINTED LATER.')");
    fwrite(6,
           "(1X,'NUMBER OF ELECTRONS                          =',I5,/,1X,'CHARGE OF MOLECULE                     "
           "      =',I5,/,1X,'SPIN MULTIPLICITY                            =',I5,/,1X,'NUMBER OF OCCUPIED "
           "ORBITALS (ALPHA)          =',I5,/,1X,'NUMBER OF OCCUPIED ORBITALS (BETA )          =',I5,/,1X,'TOTAL "
           "NUMBER OF ATOMS                        =',I5)",
           INFOA.ne, INFOA.ich, INFOA.mul, INFOA.na, INFOA.nb, INFOA.nat);
}

}  // namespace korvid
