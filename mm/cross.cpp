// The cross terms of MM2/MM3-style and class-II force fields: stretch-bend, Urey-Bradley,
// angle-angle, out-of-plane bending and stretch-torsion. First their parameter assignment (the
// keyword lines into the tables, then the interaction lists), then each term in its four forms:
// energy, gradient, Hessian rows of one atom and analysis.
//
// Every gradient is written once, as a template on the number type, so that the Hessian rows of
// the stretch-bend, Urey-Bradley and stretch-torsion terms are the exact derivatives of that
// gradient (carried along one coordinate of atom i at a time), while the angle-angle and
// out-of-plane rows take forward differences of 1e-7 Angstrom of the same gradient.
#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "mm/mm.h"
#include "mm/text.h"

namespace korvid {

// Turns keyword lines and stored parameter tables into lists of interactions, then evaluates those
// lists at the current coordinates, with all data passed through shared globals. The assignment
// routines need atom classes, bond lists, angles and torsions in place, and they must run before
// any evaluation, which uses the stored indices directly. A term whose list ends up empty is
// switched off in POTENT. The energy, gradient and analysis of a term share one loop that first
// clears the term's totals, while the Hessian routines add to HESSN without clearing it.
std::string keyword_of(const std::string& line, int& next);

namespace {

// Degrees per radian. Angles and their ideal values are compared in degrees, so each derivative
// taken through an arc cosine has to be multiplied by this.
constexpr double RADIAN = 57.29577951308232;

// A value with its slope along the varied coordinate.
struct Dual {
    double v = 0, d = 0;
    Dual() = default;
    // A plain number converts to a constant, that is a value with slope 0. The vector operators
    // deduce T from both arguments and deduction does not convert, which is why the kernels write
    // T(...) around their constants.
    Dual(double value, double slope = 0) : v(value), d(slope) {}
};
Dual operator+(Dual a, Dual b) { return {a.v + b.v, a.d + b.d}; }
Dual operator-(Dual a, Dual b) { return {a.v - b.v, a.d - b.d}; }
Dual operator*(Dual a, Dual b) { return {a.v * b.v, a.d * b.v + a.v * b.d}; }
// Quotient rule. For example (6, slope 1) / (2, slope 0) gives value 3 and slope (1*2 - 6*0) / 4 =
// 0.5.
Dual operator/(Dual a, Dual b) { return {a.v / b.v, (a.d * b.v - a.v * b.d) / (b.v * b.v)}; }
Dual sqrt(Dual a) {
    const double s = std::sqrt(a.v);
    // The slope of a square root is infinite at 0; returning 0 there keeps the division from
    // producing NaN before a kernel has tested the length and left the interaction out.
    return {s, s == 0 ? 0.0 : a.d / (2 * s)};
}
Dual acos(Dual a) {
    const double c = std::clamp(a.v, -1.0, 1.0);
    // The floor keeps s at 1e-150 or more, so a cosine of exactly 1 or -1 with zero slope gives a
    // zero slope instead of 0/0.
    const double s = std::sqrt(std::max(1.0 - c * c, 1e-300));
    return {std::acos(c), -a.d / s};
}
// Lets the templated kernels test a length as a plain number, whichever number type they run on.
double val(double x) { return x; }
double val(Dual x) { return x.v; }
double clamp1(double x) { return std::clamp(x, -1.0, 1.0); }
// A cosine pushed past 1 or -1 by rounding becomes a constant, so its slope is dropped along with
// the excess.
Dual clamp1(Dual x) { return x.v > 1 ? Dual(1.0) : x.v < -1 ? Dual(-1.0) : x; }
using std::acos;
using std::sqrt;

template <class T>
struct Vec {
    T x{}, y{}, z{};
};
template <class T>
Vec<T> operator-(Vec<T> a, Vec<T> b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
template <class T>
Vec<T> operator+(Vec<T> a, Vec<T> b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
template <class T>
Vec<T> operator*(T s, Vec<T> a) { return {s * a.x, s * a.y, s * a.z}; }
template <class T>
T dot(Vec<T> a, Vec<T> b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
template <class T>
Vec<T> cross(Vec<T> a, Vec<T> b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

using V3 = Vec<double>;
using W3 = Vec<Dual>;

// The position of atom k; with T = Dual it carries slope 1 along coordinate m of atom varied.
template <class T>
Vec<T> pos(int k, int varied = 0, int m = 0) {
    // Atoms count from 1, so the default varied = 0 matches no atom and all slopes stay 0.
    Vec<T> p{T(ATOMST.x[size_t(k)]), T(ATOMST.y[size_t(k)]), T(ATOMST.z[size_t(k)])};
    // The member d exists only in Dual, so this branch must be discarded at compile time when T is
    // double; an ordinary if would not compile.
    if constexpr (std::is_same_v<T, Dual>)
        if (k == varied) (m == 0 ? p.x : m == 1 ? p.y : p.z).d = 1;
    return p;
}
std::string name3(int i) { return fitted(ATMTYP.name[size_t(i)], 3); }

// Accumulates, because an atom takes part in many interactions; clear_comp has to zero the
// component before the first call of a pass.
void add(int comp, int i, V3 g) {
    auto& d = DERIV.d[comp][size_t(i)];
    d[0] += g.x, d[1] += g.y, d[2] += g.z;
}
// The slopes of a gradient are second derivatives: entry [m][k] receives the derivatives of the
// gradient at atom k along coordinate m of the varied atom. The values g.x.v and so on are not
// used here.
void add_row(int m, int k, const W3& g, double f = 1.0) {
    auto& h = HESSN.h[size_t(m)][size_t(k)];
    h[0] += f * g.x.d, h[1] += f * g.y.d, h[2] += f * g.z.d;
}
// Zeroes the energy in every form, but the per-atom gradients and the analysis data only when the
// form fills them, so an energy-only pass leaves the stored gradient alone.
void clear_comp(int comp, bool deriv, bool analyz) {
    ENERGI.e[size_t(comp)] = 0;
    for (int i = 1; i <= ATOMST.n; ++i) {
        if (deriv) DERIV.d[comp][size_t(i)] = {0, 0, 0};
        if (analyz) ANALYZ.a[comp][size_t(i)] = 0;
    }
    if (analyz) ACTION.n[size_t(comp)] = 0;
}
// The group weight (1 without groups); false when the interaction is left out.
bool weight(double& w, std::initializer_list<int> at) {
    // Set before the early return, so callers can multiply by w without asking whether groups are
    // in use.
    w = 1.0;
    if (!GROUP.use_group) return true;
    // Unused places stay 0, since groups takes five atom numbers whatever the interaction. The
    // list may therefore hold at most five atoms, which the angle-angle term reaches.
    int v[5] = {0, 0, 0, 0, 0};
    int k = 0;
    for (int i : at) v[k++] = i;
    return groups(w, k, v[0], v[1], v[2], v[3], v[4]);
}
// One active atom is enough to keep an interaction; it is dropped only when all its atoms are
// inactive.
bool any_active(std::initializer_list<int> at) {
    for (int i : at)
        if (USAGE.use[size_t(i)]) return true;
    return false;
}
bool select(double& w, std::initializer_list<int> at) { return weight(w, at) && any_active(at); }
bool holds(std::initializer_list<int> at, int i) {
    for (int k : at)
        if (k == i) return true;
    return false;
}
// The numbers match the suffixes of the public routines. The value 2 is absent because the Hessian
// rows have functions of their own and do not go through the term loops.
enum Form { ENER = 0, GRAD = 1, ANAL = 3 };

// The bond between atoms x and y from x's bond list.
int bond_of(int x, int y) {
    // bndlist runs parallel to i12, so the place of y among the neighbours of x also gives the
    // bond number. The result 0 means that y is not in the list.
    for (int k = 1; k <= COUPLE.n12[size_t(x)]; ++k)
        if (COUPLE.i12[size_t(x)][size_t(k)] == y) return ATMLST.bndlist[size_t(x)][size_t(k)];
    return 0;
}
// 0 when neither end of angle n is a hydrogen, 1 when one is, 2 when both are.
int hydrogens(int n) {
    const auto& t = ANGLE.iang[size_t(n)];
    // The result picks the column of a class's three constants: an angle with one hydrogen end
    // uses column 1. The test is <= 1, so an atomic number of 0 counts like hydrogen.
    return (ATMTYP.atomic[size_t(t[0])] <= 1 ? 1 : 0) + (ATMTYP.atomic[size_t(t[2])] <= 1 ? 1 : 0);
}
int cls(int i) { return ATMTYP.cls[size_t(i)]; }
// Guards direct indexing by class; classes count from 1, so class 0 has no parameters.
bool in_class_table(int c) { return c >= 1 && c <= MAXCLASS; }

// The three values after a keyword's leading integers; a short line keeps zeros.
template <size_t NI, size_t NR>
void read_line(const std::string& line, int next, std::array<int32_t, NI>& iv, std::array<double, NR>& rv) {
    iv.fill(0), rv.fill(0);
    // next counts from 1 while substr counts from 0. Reading stops at the first item that fails,
    // so with two reals expected and only 10.5 given, rv ends as {10.5, 0}.
    FreeList fl(line.substr(size_t(next - 1)));
    for (auto& x : iv)
        if (!fl.integer(x)) return;
    for (auto& x : rv)
        if (!fl.real(x)) return;
}

// Finds the entry with this key so that a keyword line overrides it, or appends a new one. The
// search comes before the capacity test, so an existing entry can still be changed in a full
// table; nullptr means a new key found no room. Use the returned pointer before the next call,
// which may grow the table.
template <class E>
E* keyword_slot(Keyed<E>& t, const std::string& key) {
    for (E& e : t.e)
        if (e.key == key) return &e;
    if (t.e.size() >= t.cap) return nullptr;
    t.e.push_back(E{});
    t.e.back().key = key;
    return &t.e.back();
}
// Joins the class numbers in the order given, without their signs. Ordering them is the caller's
// task, and it has to be done alike when storing and when looking up. kopbend also reads the first
// three characters of a key back as a class number, so the layout matters there.
std::string key_of(std::initializer_list<int> v) {
    std::string k;
    for (int x : v) k += numeral(std::abs(x));
    return k;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Parameter assignment.

void kstrbnd() {
    bool header = false;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        if (keyword_of(line, next) != "STRBND") continue;
        std::array<int32_t, 1> c;
        std::array<double, 3> v;
        read_line(line, next, c, v);
        if (!header)
            fwrite(IOUNIT.iout, "(/,' Additional Stretch-Bend Parameters :',/,/,5X,'Atom Class',8X,'K(SB) 1',4X,'K(SB) 2',"
                                "4X,'K(SB) 3',/)");
        header = true;
        fwrite(IOUNIT.iout, "(9X,I3,7X,3F11.3)", c[0], v[0], v[1], v[2]);
        // The line replaces the whole row of the class, so a constant missing from the line
        // becomes 0 and disables that kind of angle. A class outside the table is printed but not
        // stored.
        if (in_class_table(c[0])) PARAMS.stbn[size_t(c[0])] = v;
    }
    STRBND = Strbnd{};
    // A dummy entry at 0 keeps the two lists parallel and lets interactions count from 1.
    STRBND.ksb.push_back(0), STRBND.isb.push_back({0, 0, 0});
    for (int i = 1; i <= ANGLE.nangle; ++i) {
        const auto& t = ANGLE.iang[size_t(i)];
        const int cb = cls(t[1]);
        if (!in_class_table(cb)) continue;
        // The class of the central atom picks the row and the number of hydrogen ends the column.
        // With a row of 0.12, 0.09, 0 an angle with one hydrogen end gets 0.09, and one with two
        // gets no interaction.
        const double k = PARAMS.stbn[size_t(cb)][size_t(hydrogens(i))];
        if (k == 0) continue;
        ++STRBND.nstrbnd;
        STRBND.ksb.push_back(k);
        // The order matters: the bond to the first end, then the bond to the second.
        // strbnd_gradient subtracts their ideal lengths from rab and rcb in that order.
        STRBND.isb.push_back({i, bond_of(t[1], t[0]), bond_of(t[1], t[2])});
    }
    if (STRBND.nstrbnd == 0) POTENT.use[T_STRBND] = false;
}

void kurey() {
    // m controls only the printing; the tables and the abort flag are changed whatever its value,
    // so they do not depend on who prints.
    const bool m = mm_master();
    bool header = false;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        if (keyword_of(line, next) != "UREYBRAD") continue;
        std::array<int32_t, 3> c;
        std::array<double, 2> v;
        read_line(line, next, c, v);
        if (m) {
            if (!header)
                fwrite(IOUNIT.iout, "(/,' Additional Urey-Bradley Parameters :',/,/,5X,'Atom Classes',8X,'K(UB)',6X,"
                                    "'Distance',/)");
            header = true;
            fwrite(IOUNIT.iout, "(4X,3I4,2X,2F12.3)", c[0], c[1], c[2], v[0], v[1]);
        }
        // The smaller outer class goes first, so both directions of an angle share one key:
        // classes 3-1-2 are stored as 2-1-3. The lookup below orders them the same way.
        const std::string key = c[2] < c[0] ? key_of({c[2], c[1], c[0]}) : key_of({c[0], c[1], c[2]});
        TripleEntry* e = keyword_slot(PARAMS.urey, key);
        if (!e) {
            if (m) fwrite(IOUNIT.iout, "(/,' KUREY  --  Too many Urey-Bradley',' Interaction Parameters')");
            // A full table sets the abort flag but reading goes on, so later lines are still
            // processed and reported.
            INFORM.abort = true;
            continue;
        }
        e->k = v[0], e->d = v[1];
    }
    UREY = Urey{};
    UREY.uk.push_back(0), UREY.ul.push_back(0), UREY.iury.push_back({0, 0});
    for (int i = 1; i <= ANGLE.nangle; ++i) {
        const auto& t = ANGLE.iang[size_t(i)];
        const int ca = cls(t[0]), cb = cls(t[1]), cc = cls(t[2]);
        const std::string key = cc < ca ? key_of({cc, cb, ca}) : key_of({ca, cb, cc});
        // The first entry with the key is taken, and an angle without one simply gets no
        // interaction.
        for (const TripleEntry& e : PARAMS.urey.e) {
            if (e.key != key) continue;
            ++UREY.nurey;
            // Only the two end atoms are kept, since the term depends on their distance alone; the
            // central atom serves just to find the parameters.
            UREY.uk.push_back(e.k), UREY.ul.push_back(e.d), UREY.iury.push_back({t[0], t[2]});
            break;
        }
    }
    if (UREY.nurey == 0) POTENT.use[T_UREY] = false;
}

void kangang() {
    bool header = false;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        if (keyword_of(line, next) != "ANGANG") continue;
        std::array<int32_t, 1> c;
        std::array<double, 3> v;
        read_line(line, next, c, v);
        if (!header)
            fwrite(IOUNIT.iout, "(/,' Additional Angle-Angle Parameters :',/,/,5X,'Atom Class',8X,'K(AA) 1',4X,'K(AA) 2',"
                                "4X,'K(AA) 3',/)");
        header = true;
        fwrite(IOUNIT.iout, "(9X,I3,7X,3F11.3)", c[0], v[0], v[1], v[2]);
        if (in_class_table(c[0])) PARAMS.anan[size_t(c[0])] = v;
    }
    ANGANG = Angang{};
    ANGANG.kaa.push_back(0), ANGANG.iaa.push_back({0, 0});
    for (int i = 1; i <= ATOMST.n; ++i) {
        const int ci = cls(i);
        if (!in_class_table(ci)) continue;
        const int nv = COUPLE.n12[size_t(i)];
        const auto& list = ATMLST.anglist[size_t(i)];
        // A centre with nv neighbours has nv(nv-1)/2 angles: 4 neighbours give 6 angles and so up
        // to 15 pairs. Taking the smaller of this and the list size keeps j and k inside the list,
        // which counts from 0 here.
        const size_t nang = std::min(list.size(), size_t(nv * (nv - 1) / 2));
        for (size_t j = 0; j < nang; ++j)
            for (size_t k = j + 1; k < nang; ++k) {
                // Each angle of the pair brings its own factor, chosen by its hydrogen ends, and
                // the force constant is the product of the two. A zero factor on either side
                // removes the pair.
                const double fa = PARAMS.anan[size_t(ci)][size_t(hydrogens(list[j]))];
                const double fb = PARAMS.anan[size_t(ci)][size_t(hydrogens(list[k]))];
                if (fa * fb == 0) continue;
                if (ANGANG.nangang >= 2 * MAXANG) {
                    // More pairs than the list holds: the model cannot be described, so stop.
                    fwrite(IOUNIT.iout, "(/,' KANGANG  --  Too many Angle-Angle',' Cross Terms')");
                    fatal();
                }
                ++ANGANG.nangang;
                ANGANG.kaa.push_back(fa * fb);
                ANGANG.iaa.push_back({list[j], list[k]});
            }
    }
    if (ANGANG.nangang == 0) POTENT.use[T_ANGANG] = false;
}

void kopbend() {
    const bool m = mm_master();
    bool header = false;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        if (keyword_of(line, next) != "OPBEND") continue;
        std::array<int32_t, 2> c;
        std::array<double, 1> v;
        read_line(line, next, c, v);
        if (m) {
            if (!header)
                fwrite(IOUNIT.iout, "(/,' Additional Out-of-Plane Bend Parameters :',/,/,5X,'Atom Classes',7X,'K(OPB)',/)");
            header = true;
            fwrite(IOUNIT.iout, "(6X,2I4,4X,F12.3)", c[0], c[1], v[0]);
        }
        // This key is not sorted, because the two classes play different roles: the trigonal
        // centre comes first, the out-of-plane partner second. Classes 2 and 5 thus give another
        // entry than 5 and 2.
        PairEntry* e = keyword_slot(PARAMS.opbend, key_of({c[0], c[1]}));
        if (!e) {
            if (m) fwrite(IOUNIT.iout, "(/,' KOPBEND --  Too many Out-of-Plane',' Angle Bending Parameters')");
            INFORM.abort = true;
            continue;
        }
        // The entry type holds three constants because the stretch-torsion table shares it; this
        // term reads only the first.
        e->v = {v[0], 0, 0};
    }
    // The centres named first in some key.
    std::array<bool, 2 * MAXTYP + 2> marked{};
    for (const PairEntry& e : PARAMS.opbend.e) {
        // The first blank key is taken as the end of the table, so nothing after it marks a
        // centre.
        if (fitted(e.key, 6) == "      ") break;
        int32_t c = 0;
        try {
            // Recovers the centre's class from the key. stoi throws on text that is not a number,
            // and such an entry is skipped rather than ending the run.
            c = std::stoi(e.key.substr(0, 3));
        } catch (...) {
            continue;
        }
        if (c >= 1 && c <= 500) marked[size_t(c)] = true;
    }
    OPBEND = Opbend{};
    OPBEND.kopb.push_back(0), OPBEND.iopb.push_back(0);
    bool listed = false;
    for (int i = 1; i <= ANGLE.nangle; ++i) {
        // Taken by reference on purpose: the fourth atom of the angle may be rewritten below, so
        // this routine changes ANGLE as well as its own list.
        auto& t = ANGLE.iang[size_t(i)];
        const int b = t[1];
        ANGLE.angin[size_t(i)] = false;
        const int cb = cls(b);
        // The term applies to a centre with exactly three neighbours whose class is named first in
        // some key. Other angles get their own centre as the fourth atom and keep angin false.
        if (!(cb >= 1 && cb <= 500 && marked[size_t(cb)] && COUPLE.n12[size_t(b)] == 3)) {
            t[3] = b;
            continue;
        }
        // The fourth atom must already be stored in the angle when this routine runs.
        const int d = t[3];
        const std::string key = key_of({cb, cls(d)});
        bool found = false;
        for (const PairEntry& e : PARAMS.opbend.e) {
            if (e.key != key) continue;
            ++OPBEND.nopbend;
            OPBEND.kopb.push_back(e.v[0]);
            OPBEND.iopb.push_back(i);
            ANGLE.angin[size_t(i)] = true;
            found = true;
            break;
        }
        if (found) continue;
        // Unlike the other terms, a missing parameter is an error here: once a class is marked as
        // a centre, each pairing found at such a centre needs an entry. The loop continues so that
        // all the gaps are listed in one run.
        INFORM.abort = true;
        if (m) {
            if (!listed)
                fwrite(IOUNIT.iout, "(/,' Undefined Out-of-Plane Bending Parameters :',/,/,' Type',13X,'Atom Names',11X,"
                                    "'Atom Classes',/)");
            listed = true;
            fwrite(IOUNIT.iout, "(' Angle-OP',3X,I6,'-',A3,I6,'-',A3,7X,2I5)", b, name3(b), d, name3(d), cb, cls(d));
        }
    }
    if (OPBEND.nopbend == 0) POTENT.use[T_OPBEND] = false;
}

void kstrtor() {
    bool header = false;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        if (keyword_of(line, next) != "STRTORS") continue;
        std::array<int32_t, 2> c;
        std::array<double, 3> v;
        read_line(line, next, c, v);
        if (!header)
            fwrite(IOUNIT.iout, "(/,' Additional Stretch-Torsion Parameters :',/,/,5X,'Atom Classes',7X,'1-Fold',6X,"
                                "'2-Fold',6X,'3-Fold',/)");
        header = true;
        fwrite(IOUNIT.iout, "(6X,2I4,4X,3F12.3)", c[0], c[1], v[0], v[1], v[2]);
        // Only the classes of the central bond identify the parameters, smaller first, so a
        // torsion read from either end finds the same entry.
        const std::string key = c[1] < c[0] ? key_of({c[1], c[0]}) : key_of({c[0], c[1]});
        PairEntry* e = keyword_slot(PARAMS.strtors, key);
        if (!e) {
            fwrite(IOUNIT.iout, "(/,' KSTRTOR  --  Too many Stretch-Torsion',' Parameters')");
            INFORM.abort = true;
            continue;
        }
        e->v = v;
    }
    STRTOR = Strtor{};
    STRTOR.kst.push_back({0, 0, 0}), STRTOR.ist.push_back({0, 0});
    for (int i = 1; i <= TORST.ntors; ++i) {
        const auto& t = TORST.itors[size_t(i)];
        const int c1 = cls(t[1]), c2 = cls(t[2]);
        const std::string key = c2 < c1 ? key_of({c2, c1}) : key_of({c1, c2});
        for (const PairEntry& e : PARAMS.strtors.e) {
            if (e.key != key) continue;
            ++STRTOR.nstrtor;
            STRTOR.kst.push_back(e.v);
            // Stores the torsion, which gives the atoms and phases, and its central bond, which
            // gives the ideal length.
            STRTOR.ist.push_back({i, bond_of(t[1], t[2])});
            break;
        }
    }
    if (STRTOR.nstrtor == 0) POTENT.use[T_STRTOR] = false;
}

// ---------------------------------------------------------------------------------------------
// Gradient kernels of one interaction, without group weight. Each returns false when the
// geometry leaves the interaction out of the gradient.

namespace {

// The energy is a constant times dt times dr, so by the product rule each end atom gets dt times
// the slope of its bond length plus dr times the slope of the angle. Positions come in as
// arguments so that the Hessian can pass Duals, and f carries the group weight.
template <class T>
bool strbnd_gradient(int n, const Vec<T>& pa, const Vec<T>& pb, const Vec<T>& pc, double f, Vec<T> g[3]) {
    const int sb = n;
    const int ang = STRBND.isb[size_t(sb)][0];
    const Vec<T> ab = pa - pb, cb = pc - pb;
    const T rab = sqrt(dot(ab, ab)), rcb = sqrt(dot(cb, cb));
    const Vec<T> p = cross(cb, ab);
    const T rp = sqrt(dot(p, p));
    // p vanishes when the three atoms lie in a line, and also when an end atom sits on the centre.
    // The test thus covers the divisions by rab and rcb that follow, and has to stay ahead of
    // them.
    if (val(rp) == 0) return false;
    const T theta = acos(clamp1(dot(ab, cb) / (rab * rcb))) * T(RADIAN);
    const T dt = theta - T(ANGLE.anat[size_t(ang)]);
    // The two stretches are summed with their signs: bonds 0.02 too long and 0.01 too short give
    // dr = 0.01.
    const T dr = (rab - T(BOND.bl[size_t(STRBND.isb[size_t(sb)][1])])) + (rcb - T(BOND.bl[size_t(STRBND.isb[size_t(sb)][2])]));
    // Slope of the angle, in degrees, as the first end moves. With ab = (1,0,0) and cb = (0,1,0),
    // p is (0,0,-1), cross(ab, p) is (0,1,0) and dta is (0,-57.3,0): moving away from the other
    // end opens the angle.
    const Vec<T> dta = (T(-RADIAN) / (dot(ab, ab) * rp)) * cross(ab, p);
    const Vec<T> dtc = (T(RADIAN) / (dot(cb, cb) * rp)) * cross(cb, p);
    const T F(f * ANGPOT.stbnunit * STRBND.ksb[size_t(sb)]);
    g[0] = F * ((dt / rab) * ab + dr * dta);
    g[2] = F * ((dt / rcb) * cb + dr * dtc);
    // Shifting all three atoms together leaves the energy unchanged, so the gradients sum to zero
    // and the centre takes the remainder.
    g[1] = T(-1.0) * (g[0] + g[2]);
    return true;
}

template <class T>
bool urey_gradient(int n, const Vec<T>& pa, const Vec<T>& pc, double f, Vec<T> g[2]) {
    const Vec<T> v = pa - pc;
    const T r = sqrt(dot(v, v));
    // Coincident atoms give no direction for the gradient. urey_term still counts their energy.
    if (val(r) == 0) return false;
    // The energy has no factor 1/2, so its derivative carries a 2: k (r - l)^2 gives 2 k (r - l).
    const T de = T(2.0 * f * URYPOT.ureyunit * UREY.uk[size_t(n)]) * (r - T(UREY.ul[size_t(n)]));
    g[0] = (de / r) * v;
    g[1] = T(-1.0) * g[0];
    return true;
}

// Angle-angle: gradients at a, b, c, d, e (the outer atoms of the second angle last).
bool angang_gradient(int n, const V3 p[5], double f, V3 g[5]) {
    const int j = ANGANG.iaa[size_t(n)][0], k = ANGANG.iaa[size_t(n)][1];
    const V3 A = p[0] - p[1], C = p[2] - p[1], D = p[3] - p[1], E = p[4] - p[1];
    const V3 P = cross(C, A), Q = cross(E, D);
    const double rp = std::sqrt(dot(P, P)), rq = std::sqrt(dot(Q, Q));
    // If either angle is straight its plane normal is zero and the divisions below fail, so the
    // whole pair is left out.
    if (rp * rq == 0) return false;
    const double t1 = std::acos(clamp1(dot(A, C) / std::sqrt(dot(A, A) * dot(C, C)))) * RADIAN;
    const double t2 = std::acos(clamp1(dot(D, E) / std::sqrt(dot(D, D) * dot(E, E)))) * RADIAN;
    const double d1 = t1 - ANGLE.anat[size_t(j)], d2 = t2 - ANGLE.anat[size_t(k)];
    const double uk = f * ANGPOT.aaunit * ANGANG.kaa[size_t(n)];
    // The energy is a product of the two deviations, so the slope along one angle is proportional
    // to the deviation of the other: d2 drives the atoms of the first angle and d1 those of the
    // second.
    const double de1 = uk * d2 * RADIAN, de2 = uk * d1 * RADIAN;
    g[0] = (-de1 / (dot(A, A) * rp)) * cross(A, P);
    g[2] = (de1 / (dot(C, C) * rp)) * cross(C, P);
    g[3] = (-de2 / (dot(D, D) * rq)) * cross(D, Q);
    g[4] = (de2 / (dot(E, E) * rq)) * cross(E, Q);
    g[1] = -1.0 * (g[0] + g[2] + g[3] + g[4]);
    return true;
}

// Out-of-plane angle of the d-b bond and the a-c-d plane (degrees); false when undefined.
struct Oop {
    V3 ad, bd, cd, t, p;
    double delta = 0, rbd2 = 0, rp2 = 0, theta = 0;
    bool ok = false;
    Oop(const V3& pa, const V3& pb, const V3& pc, const V3& pd) {
        ad = pa - pd, bd = pb - pd, cd = pc - pd;
        t = cross(ad, cd);
        const double t2 = dot(t, t);
        // With a, c and d in a line the plane is undefined and the interaction is left out.
        if (t2 == 0) return;
        // delta is chosen so that p = bd + delta t has no part along the normal t, which makes p
        // the projection of bd onto the plane. With t = (0,0,1) and bd = (1,0,1), delta is -1, p
        // is (1,0,0) and theta is 45 degrees.
        delta = -dot(t, bd) / t2;
        p = bd + delta * t;
        rbd2 = dot(bd, bd), rp2 = dot(p, p);
        // rp2 is zero when the bond stands upright on the plane; the projection then has no
        // direction and ok stays false.
        if (rbd2 == 0 || rp2 == 0) return;
        ok = true;
        theta = std::acos(clamp1(dot(bd, p) / std::sqrt(rbd2 * rp2))) * RADIAN;
    }
};
// The ideal angle is 0, so th itself is the deviation, in degrees. The higher-order coefficients
// are read from ANGPOT, and opbend_gradient must keep the derivative of this same polynomial.
double opb_energy(double k, double th) {
    const double c3 = ANGPOT.cang, c4 = ANGPOT.qang, c5 = ANGPOT.pang, c6 = ANGPOT.sang;
    return k * ANGPOT.opbunit * th * th * (1 + th * (c3 + th * (c4 + th * (c5 + th * c6))));
}
// Gradients at a, b, c, d.
bool opbend_gradient(int n, const V3 p4[4], double f, V3 g[4]) {
    const Oop o(p4[0], p4[1], p4[2], p4[3]);
    if (!o.ok) return false;
    const V3 mv = cross(o.p, o.bd);
    const double rm = std::sqrt(dot(mv, mv));
    // With the bond lying in the plane, p equals bd and their cross product vanishes. The angle
    // and its energy are then 0, so leaving the interaction out loses no energy.
    if (rm == 0) return false;
    const double th = o.theta, c3 = ANGPOT.cang, c4 = ANGPOT.qang, c5 = ANGPOT.pang, c6 = ANGPOT.sang;
    // Derivative of opb_energy: each power of th brings its exponent down, hence the factors 2 to
    // 6. RADIAN turns the slope per degree into one per radian.
    const double de = f * OPBEND.kopb[size_t(n)] * ANGPOT.opbunit * th *
                      (2 + th * (3 * c3 + th * (4 * c4 + th * (5 * c5 + th * 6 * c6)))) * RADIAN;
    // Moving b shifts p only within the plane, while the gradient at p points along the normal t,
    // so b needs no term from p.
    g[1] = (-de / (o.rbd2 * rm)) * cross(o.bd, mv);
    const V3 gp = (de / (o.rp2 * rm)) * cross(o.p, mv);
    // The outer atoms a and c move p in two ways: through the normal t, carried by the terms with
    // dl, and through the factor delta, carried by the terms with tau. Both are needed for an
    // exact gradient.
    const double tau = dot(o.t, gp) / dot(o.t, o.t);
    const double dl = o.delta;
    g[0] = dl * cross(o.cd, gp) + tau * ((2 * dl) * cross(o.t, o.cd) + cross(o.bd, o.cd));
    g[2] = dl * cross(gp, o.ad) + tau * ((2 * dl) * cross(o.ad, o.t) + cross(o.ad, o.bd));
    g[3] = -1.0 * (g[0] + g[1] + g[2]);
    return true;
}

// Stretch-torsion: energy and gradients at a, b, c, d; false when a plane is undefined.
template <class T>
bool strtor_kernel(int n, const Vec<T> p[4], double f, T& e, Vec<T> g[4]) {
    const int tor = STRTOR.ist[size_t(n)][0];
    const Vec<T> ba = p[1] - p[0], cb = p[2] - p[1], dc = p[3] - p[2];
    const Vec<T> t = cross(ba, cb), u = cross(cb, dc);
    const T rt2 = dot(t, t), ru2 = dot(u, u);
    // A normal vanishes when three successive atoms lie in a line. If b and c coincide both
    // normals vanish, so the division by rcb is covered too.
    if (val(rt2) * val(ru2) == 0) return false;
    const T rtru = sqrt(rt2 * ru2), rcb = sqrt(dot(cb, cb));
    const T c1 = dot(t, u) / rtru, s1 = dot(cb, cross(t, u)) / (rcb * rtru);
    // Cosines and sines of two and three times the torsion angle by the addition formulas. At 60
    // degrees c1 = 0.5 and s1 = 0.866 give c2 = -0.5, s2 = 0.866, c3 = -1 and s3 = 0.
    const T c2 = c1 * c1 - s1 * s1, s2 = T(2.0) * s1 * c1;
    const T c3 = c1 * c2 - s1 * s2, s3 = c1 * s2 + s1 * c2;
    const T cn[3] = {c1, c2, c3}, sn[3] = {s1, s2, s3};
    const auto& fr = TORST.t[size_t(tor)];
    const auto& k = STRTOR.kst[size_t(n)];
    T S(0.0), dS(0.0);
    for (int m = 0; m < 3; ++m) {
        // Folds 1 to 3 are stored at places 1 to 3, hence m + 1. S sums k (1 + cd cos + sd sin)
        // over the folds, and dS is its derivative by the torsion angle in radians, where each
        // fold number comes out as a factor.
        const double cd = fr[size_t(m + 1)].c, sd = fr[size_t(m + 1)].s;
        S = S + T(k[size_t(m)]) * (T(1.0) + cn[m] * T(cd) + sn[m] * T(sd));
        dS = dS + T((m + 1) * k[size_t(m)]) * (cn[m] * T(sd) - sn[m] * T(cd));
    }
    const T F(f * TORPOT.storunit);
    const T dr = rcb - T(BOND.bl[size_t(STRTOR.ist[size_t(n)][1])]);
    e = F * dr * S;
    // The energy is stretch times torsion sum, so it has two slopes: ephi along the angle, scaled
    // by the stretch, and er along the bond length, scaled by the torsion sum.
    const T ephi = F * dr * dS, er = F * S;
    const Vec<T> ca = p[2] - p[0], db = p[3] - p[1];
    const Vec<T> gt = (T(1.0) / (rt2 * rcb)) * cross(t, cb);
    const Vec<T> gu = (T(-1.0) / (ru2 * rcb)) * cross(u, cb);
    const Vec<T> ncb = (T(1.0) / rcb) * cb;
    g[0] = ephi * cross(gt, cb);
    // Only the two central atoms feel the change in bond length, with equal and opposite parts
    // along the bond; the end atoms get the torsion part alone.
    g[1] = ephi * (cross(ca, gt) + cross(gu, dc)) - er * ncb;
    g[2] = ephi * (cross(gt, ba) + cross(db, gu)) + er * ncb;
    g[3] = ephi * cross(gu, cb);
    return true;
}

// With debug on each interaction is printed; with verbose only those above the threshold.
bool shown(double e, double threshold) { return INFORM.debug || (INFORM.verbose && e > threshold); }

// Forward differences of 1e-7 Angstrom of an interaction's unweighted gradient along the
// coordinates of atom i, scaled by the group weight, added to the rows of i at its atoms (an atom
// that occurs twice gets both contributions).
template <size_t N, class G>
void difference_rows(int i, const int (&at)[N], double w, G&& grad) {
    // The factor 1e7 is 1/eps, so a gradient change of 5e-5 becomes a second derivative of 500
    // before weighting.
    const double eps = 1e-7, f = w * 10000000.0;
    double* xyz[3] = {ATOMST.x.data(), ATOMST.y.data(), ATOMST.z.data()};
    auto gather = [&](V3 out[N]) {
        V3 p[N];
        // Positions are read again on each call, so the shifted coordinate reaches each place
        // where atom i occurs. The gradients start at zero because a kernel that returns false
        // writes nothing.
        for (size_t k = 0; k < N; ++k) p[k] = pos<double>(at[k]), out[k] = V3{};
        grad(p, out);
    };
    V3 g0[N], g[N];
    gather(g0);
    for (int m = 0; m < 3; ++m) {
        // The saved value is put back rather than eps subtracted, since adding and subtracting eps
        // could leave a rounding error in the shared coordinates.
        const double keep = xyz[m][i];
        xyz[m][i] = keep + eps;
        gather(g);
        xyz[m][i] = keep;
        for (size_t k = 0; k < N; ++k) {
            auto& h = HESSN.h[size_t(m)][size_t(at[k])];
            h[0] += f * (g[k].x - g0[k].x), h[1] += f * (g[k].y - g0[k].y), h[2] += f * (g[k].z - g0[k].z);
        }
    }
}

// --- stretch-bend ------------------------------------------------------------------------------
void strbnd_term(Form form) {
    const int C = T_STRBND;
    clear_comp(C, form == GRAD, form == ANAL);
    bool header = false;
    for (int n = 1; n <= STRBND.nstrbnd; ++n) {
        const auto& sb = STRBND.isb[size_t(n)];
        const auto& t = ANGLE.iang[size_t(sb[0])];
        const int a = t[0], b = t[1], c = t[2];
        double w;
        if (!select(w, {a, b, c})) continue;
        const V3 pa = pos<double>(a), pb = pos<double>(b), pc = pos<double>(c);
        const V3 ab = pa - pb, cb = pc - pb;
        const double rab = std::sqrt(dot(ab, ab)), rcb = std::sqrt(dot(cb, cb));
        V3 g[3];
        if (form == GRAD) {
            if (!strbnd_gradient(n, pa, pb, pc, w, g)) continue;
        } else if (rab * rcb == 0) {
            continue;
        }
        const double theta = std::acos(clamp1(dot(ab, cb) / (rab * rcb))) * RADIAN;
        const double dt = theta - ANGLE.anat[size_t(sb[0])];
        const double dr = (rab - BOND.bl[size_t(sb[1])]) + (rcb - BOND.bl[size_t(sb[2])]);
        // w enters the energy here and the gradient through the argument f, so each carries the
        // weight once.
        const double e = w * ANGPOT.stbnunit * STRBND.ksb[size_t(n)] * dt * dr;
        ENERGI.e[C] += e;
        if (form == GRAD) {
            add(C, a, g[0]), add(C, b, g[1]), add(C, c, g[2]);
        } else if (form == ANAL) {
            ++ACTION.n[C];
            // The analysis charges the whole interaction to the central atom.
            ANALYZ.a[C][size_t(b)] += e;
            if (shown(std::fabs(e), 2.0)) {
                if (!header)
                    fwrite(IOUNIT.iout, "(/,' Individual Stretch-Bend Cross Term',' Interactions :',/,/,' Type',15X,"
                                        "'Atom Names',16X,'dBond',4X,'dAngle',6X,'Energy',/)");
                header = true;
                fwrite(IOUNIT.iout, "(' StrBend  ',I5,'-',A3,1X,I5,'-',A3,1X,I5,'-',A3,2X,2F10.4,F12.4)", a, name3(a), b,
                       name3(b), c, name3(c), dr, dt, e);
            }
        }
    }
}

// --- Urey-Bradley ------------------------------------------------------------------------------
void urey_term(Form form) {
    const int C = T_UREY;
    clear_comp(C, form == GRAD, form == ANAL);
    bool header = false;
    for (int n = 1; n <= UREY.nurey; ++n) {
        const int a = UREY.iury[size_t(n)][0], c = UREY.iury[size_t(n)][1];
        double w;
        if (!select(w, {a, c})) continue;
        const V3 v = pos<double>(a) - pos<double>(c);
        const double r = std::sqrt(dot(v, v)), dt = r - UREY.ul[size_t(n)];
        const double e = w * URYPOT.ureyunit * UREY.uk[size_t(n)] * dt * dt;
        ENERGI.e[C] += e;
        if (form == GRAD) {
            V3 g[2];
            if (urey_gradient(n, pos<double>(a), pos<double>(c), w, g)) add(C, a, g[0]), add(C, c, g[1]);
        } else if (form == ANAL) {
            ++ACTION.n[C];
            // Half goes to each end atom, so the per-atom values still add up to the energy of the
            // term.
            ANALYZ.a[C][size_t(a)] += 0.5 * e, ANALYZ.a[C][size_t(c)] += 0.5 * e;
            if (shown(e, 5.0)) {
                if (!header)
                    fwrite(IOUNIT.iout, "(/,' Individual Urey-Bradley Interactions :',/,/,' Type',11X,'Atom Names',20X,"
                                        "'Ideal',4X,'Actual',6X,'Energy',/)");
                header = true;
                fwrite(IOUNIT.iout, "(' UreyBrad ',I5,'-',A3,1X,I5,'-',A3,12X,2F10.4,F12.4)", a, name3(a), c, name3(c),
                       UREY.ul[size_t(n)], r, e);
            }
        }
    }
}

// --- angle-angle -------------------------------------------------------------------------------
std::array<int, 5> angang_atoms(int n) {
    const auto& t1 = ANGLE.iang[size_t(ANGANG.iaa[size_t(n)][0])];
    const auto& t2 = ANGLE.iang[size_t(ANGANG.iaa[size_t(n)][1])];
    // The centre of the second angle is left out because kangang pairs angles from one atom's
    // list. An end atom may occur twice: angles 1-5-2 and 1-5-3 give 1, 5, 2, 1, 3, and its two
    // gradients are then added up.
    return {t1[0], t1[1], t1[2], t2[0], t2[2]};
}
void angang_term(Form form) {
    const int C = T_ANGANG;
    clear_comp(C, form == GRAD, form == ANAL);
    bool header = false;
    for (int n = 1; n <= ANGANG.nangang; ++n) {
        const auto at = angang_atoms(n);
        double w;
        if (!select(w, {at[0], at[1], at[2], at[3], at[4]})) continue;
        V3 p[5];
        for (int k = 0; k < 5; ++k) p[k] = pos<double>(at[size_t(k)]);
        const V3 A = p[0] - p[1], Cv = p[2] - p[1], D = p[3] - p[1], E = p[4] - p[1];
        if (form == GRAD) {
            V3 g[5];
            if (!angang_gradient(n, p, w, g)) continue;
            for (int k = 0; k < 5; ++k) add(C, at[size_t(k)], g[k]);
        } else if (dot(A, A) * dot(Cv, Cv) * dot(D, D) * dot(E, E) == 0) {
            continue;
        }
        const double t1 = std::acos(clamp1(dot(A, Cv) / std::sqrt(dot(A, A) * dot(Cv, Cv)))) * RADIAN;
        const double t2 = std::acos(clamp1(dot(D, E) / std::sqrt(dot(D, D) * dot(E, E)))) * RADIAN;
        const double d1 = t1 - ANGLE.anat[size_t(ANGANG.iaa[size_t(n)][0])];
        const double d2 = t2 - ANGLE.anat[size_t(ANGANG.iaa[size_t(n)][1])];
        const double e = w * ANGPOT.aaunit * ANGANG.kaa[size_t(n)] * d1 * d2;
        ENERGI.e[C] += e;
        if (form == ANAL) {
            ++ACTION.n[C];
            ANALYZ.a[C][size_t(at[1])] += e;
            if (shown(e, 5.0)) {
                if (!header)
                    fwrite(IOUNIT.iout, "(/,' Individual Angle-Angle Cross',' Term Interactions :',/,/,' Type',7X,'Center',"
                                        "5X,'Angle1',5X,'Angle2',4X,'dAngle1',3X,'dAngle2',6X,'Energy',/)");
                header = true;
                fwrite(IOUNIT.iout, "(' AngAng   ',I5,'-',A3,1X,2I5,1X,2I5,2F10.4,F12.4)", at[1], name3(at[1]), at[0], at[2],
                       at[3], at[4], d1, d2, e);
            }
        }
    }
}

// --- out-of-plane bending ----------------------------------------------------------------------
void opbend_term(Form form) {
    const int C = T_OPBEND;
    clear_comp(C, form == GRAD, form == ANAL);
    bool header = false;
    for (int n = 1; n <= OPBEND.nopbend; ++n) {
        const auto& t = ANGLE.iang[size_t(OPBEND.iopb[size_t(n)])];
        const int a = t[0], b = t[1], c = t[2], d = t[3];
        double w;
        if (!select(w, {a, b, c, d})) continue;
        const V3 p[4] = {pos<double>(a), pos<double>(b), pos<double>(c), pos<double>(d)};
        const Oop o(p[0], p[1], p[2], p[3]);
        if (!o.ok) continue;
        const double e = w * opb_energy(OPBEND.kopb[size_t(n)], o.theta);
        if (form == GRAD) {
            V3 g[4];
            if (!opbend_gradient(n, p, w, g)) continue;
            // The angle stores its atoms in the order a, b, c, d that the kernel uses, so the
            // index k fits both.
            for (int k = 0; k < 4; ++k) add(C, t[size_t(k)], g[k]);
        }
        ENERGI.e[C] += e;
        if (form == ANAL) {
            ++ACTION.n[C];
            ANALYZ.a[C][size_t(b)] += e;
            if (shown(e, 2.0)) {
                if (!header)
                    fwrite(IOUNIT.iout, "(/,' Individual Out-of-Plane Bending',' Interactions :',/,/,' Type',11X,"
                                        "'Atom Names',20X,'Ideal',4X,'Actual',6X,'Energy',/)");
                header = true;
                fwrite(IOUNIT.iout, "(' O-P-Bend ',I5,'-',A3,1X,I5,'-',A3,12X,2F10.4,F12.4)", b, name3(b), d, name3(d), 0.0,
                       o.theta, e);
            }
        }
    }
}

// --- stretch-torsion ---------------------------------------------------------------------------
void strtor_term(Form form) {
    const int C = T_STRTOR;
    clear_comp(C, form == GRAD, form == ANAL);
    bool header = false;
    for (int n = 1; n <= STRTOR.nstrtor; ++n) {
        const auto& t = TORST.itors[size_t(STRTOR.ist[size_t(n)][0])];
        const int a = t[0], b = t[1], c = t[2], d = t[3];
        double w;
        if (!select(w, {a, b, c, d})) continue;
        const V3 p[4] = {pos<double>(a), pos<double>(b), pos<double>(c), pos<double>(d)};
        double e;
        V3 g[4];
        // One kernel serves all three forms and returns the energy already weighted, so e is not
        // multiplied by w again.
        if (!strtor_kernel(n, p, w, e, g)) continue;
        ENERGI.e[C] += e;
        if (form == GRAD) {
            for (int k = 0; k < 4; ++k) add(C, t[size_t(k)], g[k]);
        } else if (form == ANAL) {
            ++ACTION.n[C];
            // The energy is shared equally by the two atoms of the central bond.
            ANALYZ.a[C][size_t(b)] += 0.5 * e, ANALYZ.a[C][size_t(c)] += 0.5 * e;
            if (shown(std::fabs(e), 1.0)) {
                if (!header)
                    fwrite(IOUNIT.iout, "(/,' Individual Stretch-Torsion Cross',' Term Interactions :',/,/,' Type',21X,"
                                        "'Atom Names',20X,'Angle',6X,'Energy',/)");
                header = true;
                const double phi = dihedral(a, b, c, d);
                fwrite(IOUNIT.iout, "(' StrTors  ',I5,'-',A3,3(1X,I5,'-',A3),2X,F10.4,F12.4)", a, name3(a), b, name3(b), c,
                       name3(c), d, name3(d), phi, e);
            }
        }
    }
}

}  // namespace

// Each of these starts by clearing its own component, so repeated calls do not accumulate.
void estrbnd() { strbnd_term(ENER); }
void estrbnd1() { strbnd_term(GRAD); }
void estrbnd3() { strbnd_term(ANAL); }
void eurey() { urey_term(ENER); }
void eurey1() { urey_term(GRAD); }
void eurey3() { urey_term(ANAL); }
void eangang() { angang_term(ENER); }
void eangang1() { angang_term(GRAD); }
void eangang3() { angang_term(ANAL); }
void eopbend() { opbend_term(ENER); }
void eopbend1() { opbend_term(GRAD); }
void eopbend3() { opbend_term(ANAL); }
void estrtor() { strtor_term(ENER); }
void estrtor1() { strtor_term(GRAD); }
void estrtor3() { strtor_term(ANAL); }

// Hessian rows: no active test, group weights carried.
void estrbnd2(int i) {
    // The caller must have cleared the rows of HESSN: contributions from the different terms are
    // summed there.
    for (int n = 1; n <= STRBND.nstrbnd; ++n) {
        const auto& t = ANGLE.iang[size_t(STRBND.isb[size_t(n)][0])];
        const int a = t[0], b = t[1], c = t[2];
        double w;
        if (!holds({a, b, c}, i) || !weight(w, {a, b, c})) continue;
        for (int m = 0; m < 3; ++m) {
            W3 g[3];
            // Whether the geometry is usable depends on the values and not on the slopes, so a
            // refusal for one coordinate holds for all three and the loop can end.
            if (!strbnd_gradient(n, pos<Dual>(a, i, m), pos<Dual>(b, i, m), pos<Dual>(c, i, m), w, g)) break;
            add_row(m, a, g[0]), add_row(m, b, g[1]), add_row(m, c, g[2]);
        }
    }
}

void eurey2(int i) {
    for (int n = 1; n <= UREY.nurey; ++n) {
        const int a = UREY.iury[size_t(n)][0], c = UREY.iury[size_t(n)][1];
        double w;
        if (!holds({a, c}, i) || !weight(w, {a, c})) continue;
        for (int m = 0; m < 3; ++m) {
            W3 g[2];
            if (!urey_gradient(n, pos<Dual>(a, i, m), pos<Dual>(c, i, m), w, g)) break;
            add_row(m, a, g[0]), add_row(m, c, g[1]);
        }
    }
}

void estrtor2(int i) {
    for (int n = 1; n <= STRTOR.nstrtor; ++n) {
        const auto& t = TORST.itors[size_t(STRTOR.ist[size_t(n)][0])];
        double w;
        if (!holds({t[0], t[1], t[2], t[3]}, i) || !weight(w, {t[0], t[1], t[2], t[3]})) continue;
        for (int m = 0; m < 3; ++m) {
            W3 p[4], g[4];
            // Only the entry for atom i carries a slope, so one pass of the kernel yields the
            // derivatives of all four gradients along coordinate m; three passes complete the
            // rows.
            for (int k = 0; k < 4; ++k) p[k] = pos<Dual>(t[size_t(k)], i, m);
            Dual e;
            if (!strtor_kernel(n, p, w, e, g)) break;
            for (int k = 0; k < 4; ++k) add_row(m, t[size_t(k)], g[k]);
        }
    }
}

void eangang2(int i) {
    for (int n = 1; n <= ANGANG.nangang; ++n) {
        const auto a = angang_atoms(n);
        double w;
        if (!weight(w, {a[0], a[1], a[2], a[3], a[4]}) || !holds({a[0], a[1], a[2], a[3], a[4]}, i)) continue;
        // difference_rows deduces the number of atoms from a built-in array, so the std::array is
        // copied into one.
        const int at[5] = {a[0], a[1], a[2], a[3], a[4]};
        // An outer atom of the second angle that is also one of the first is summed into it.
        difference_rows<5>(i, at, w, [&](const V3 p[5], V3 g[5]) { angang_gradient(n, p, 1.0, g); });
    }
}

void eopbend2(int i) {
    for (int n = 1; n <= OPBEND.nopbend; ++n) {
        const auto& t = ANGLE.iang[size_t(OPBEND.iopb[size_t(n)])];
        double w;
        if (!weight(w, {t[0], t[1], t[2], t[3]}) || !holds({t[0], t[1], t[2], t[3]}, i)) continue;
        const int at[4] = {t[0], t[1], t[2], t[3]};
        // The kernel gets 1.0 because difference_rows applies w itself; passing w in both places
        // would square the weight. The returned flag can be ignored, as a refused geometry leaves
        // zero gradients.
        difference_rows<4>(i, at, w, [&](const V3 p[4], V3 g[4]) { opbend_gradient(n, p, 1.0, g); });
    }
}

}  // namespace korvid
