// Force-field selection, the parameter file and the parameter assignment of the bonded terms.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include "core/format.h"
#include "core/run.h"
#include "mm/mm.h"
#include "mm/text.h"
#include "pxj/pxj.h"

namespace korvid {

// Builds the force-field tables and gives every atom, bond, angle, torsion and improper its
// parameters. field sets defaults, has getprm load the parameter file through readprm and
// readprm_lines, then applies the run's key lines with prmkey so that they win over the file.
// katom must run before the k-routines, because they turn the atom classes it stores into string
// keys and look those up in PARAMS. The k-routines first merge their own key lines into the
// tables, then search them. Problems found there set INFORM.abort and the loop goes on, so one run
// can list them all.
std::string keyword_of(const std::string& line, int& next);

namespace {

// Makes a bond key independent of direction by putting the smaller class first, so classes 5,2 and
// 2,5 both give numeral(2)+numeral(5). Signs are dropped.
std::string key2(int a, int b) {
    a = std::abs(a), b = std::abs(b);
    return b < a ? numeral(b) + numeral(a) : numeral(a) + numeral(b);
}
// Only the two ends may swap, and the middle class stays in place: 7,1,3 becomes 3,1,7, the same
// key as 3,1,7 read directly.
std::string key3(int a, int b, int c) {
    a = std::abs(a), b = std::abs(b), c = std::abs(c);
    return c < a ? numeral(c) + numeral(b) + numeral(a) : numeral(a) + numeral(b) + numeral(c);
}
// A torsion read from either end must give one key. The middle pair decides the direction, and the
// outer pair breaks a tie: 4,3,2,1 becomes 1,2,3,4, and 9,2,2,1 becomes 1,2,2,9.
std::string key4(int a, int b, int c, int d) {
    a = std::abs(a), b = std::abs(b), c = std::abs(c), d = std::abs(d);
    const bool fwd = b < c || (b == c && a <= d);
    return fwd ? numeral(a) + numeral(b) + numeral(c) + numeral(d) : numeral(d) + numeral(c) + numeral(b) + numeral(a);
}
// Keeps the classes in the order given, for families where position carries meaning, such as
// impropers with a fixed place for the central atom. Lookups must build their keys in the same
// order.
std::string key_read(std::initializer_list<int> v) {
    std::string k;
    for (int x : v) k += numeral(std::abs(x));
    return k;
}
std::string name3(int i) { return fitted(ATMTYP.name[size_t(i)], 3); }

// True only for a regular file, so a directory with the right name does not count. An empty name
// gives false without asking the system.
bool file_exists(const std::string& f) {
    struct stat st;
    return !f.empty() && ::stat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void too_many(const char* msg) {
    lwrite(6, msg);
    abrt();
}

// Appends a record of a keyed family read from the parameter file.
template <class E>
E& add_entry(Keyed<E>& t, const std::string& key, const char* msg) {
    // Records are appended without looking for an equal key. Since lookups scan from the front,
    // the first of two duplicate records in the parameter file is the one used.
    if (t.e.size() >= t.cap) too_many(msg);
    t.e.push_back(E{});
    t.e.back().key = key;
    return t.e.back();
}

// A keyword line's entry: the slot with the same key, else the next free one; null when full.
template <class E>
E* keyword_slot(Keyed<E>& t, const std::string& key) {
    // Searching before the capacity test lets a key line replace an existing entry even when the
    // table is full. The first match is overwritten, which is also the one find_key returns.
    for (E& e : t.e)
        if (e.key == key) return &e;
    if (t.e.size() >= t.cap) return nullptr;
    t.e.push_back(E{});
    t.e.back().key = key;
    return &t.e.back();
}

// Linear search that returns the first entry with the key. Null means the parameter is undefined,
// and the caller decides whether that is an error.
template <class E>
const E* find_key(const Keyed<E>& t, const std::string& key) {
    for (const E& e : t.e)
        if (e.key == key) return &e;
    return nullptr;
}

// Fourier groups (amplitude, phase, fold) of a torsion record, filed by fold.
void read_fourier(FreeList& fl, std::array<double, 7>& v, std::array<double, 7>& ph) {
    double vt[6] = {}, st[6] = {};
    int32_t ft[6] = {};
    // Reads up to six groups and stops at the first number that cannot be read. A group cut off
    // before its fold leaves ft at zero, where torphase stops, so a partial group is not filed.
    for (int j = 0; j < 6; ++j) {
        double a = 0, p = 0;
        int32_t f = 0;
        if (!fl.real(a)) break;
        vt[j] = a;
        if (!fl.real(p)) break;
        st[j] = p;
        if (!fl.integer(f)) break;
        ft[j] = f;
    }
    torphase(ft, vt, st);
    // Slots 1 to 6 hold the folds and slot 0 is left alone. Groups (0.5, 0, 1) and (2.0, 180, 2)
    // give v[1]=0.5, v[2]=2.0 and ph[2]=180.
    for (int n = 1; n <= 6; ++n) v[size_t(n)] = vt[n - 1], ph[size_t(n)] = st[n - 1];
}

// Guards tables indexed by class: a class at or above MAXCLASS ends the run, while zero or a
// negative one returns false and the caller skips the record.
bool class_ok(int32_t c) {
    if (c >= MAXCLASS) {
        fwrite(IOUNIT.iout, "(/,' READPRM  --  Too many Atom Classes;',' Increase MAXCLASS')");
        fatal();
    }
    return c >= 1;
}
// The same guard for tables indexed by atom type.
bool type_ok(int32_t t) {
    if (t >= MAXTYP) {
        fwrite(IOUNIT.iout, "(/,' READPRM  --  Too many Atom Types;',' Increase MAXTYP')");
        fatal();
    }
    return t >= 1;
}

}  // namespace

// Rearranges the terms in place from the order they were read to the order of their folds. Folds
// {1, 3} with amplitudes {0.2, 1.4} leave 0.2 in vt[0] and 1.4 in vt[2].
void torphase(const int32_t ft[6], double vt[6], double st[6]) {
    double v[6], s[6];
    for (int j = 0; j < 6; ++j) {
        // The inputs are copied first because vt and st are also the output and are cleared here.
        // Phases are brought into -180 to 180 by full turns, so 270 becomes -90.
        v[j] = vt[j], s[j] = st[j];
        vt[j] = st[j] = 0;
        while (s[j] < -180.0) s[j] += 360.0;
        while (s[j] > 180.0) s[j] -= 360.0;
    }
    for (int j = 0; j < 6; ++j) {
        // A fold of zero marks the end of the list, and groups after it are dropped. A fold
        // outside 1 to 6 is skipped without ending the scan, and a repeated fold overwrites the
        // earlier one.
        if (ft[j] == 0) break;
        if (ft[j] >= 1 && ft[j] <= 6) vt[ft[j] - 1] = v[j], st[ft[j] - 1] = s[j];
    }
}

// --- options ----------------------------------------------------------------------------------

namespace {
// Switches off terms 1 to 22 for an ONLY request, except T_TORTOR and T_BORN, which keep their
// current state.
void potoff() {
    for (int t = 1; t <= 22; ++t)
        if (t != T_TORTOR && t != T_BORN) POTENT.use[size_t(t)] = false;
}
}  // namespace

// Applies one option line to the global settings. It serves both parameter-file lines and key
// lines, so whichever is applied later wins, and a keyword it does not know changes nothing.
void prmkey(const std::string& line0) {
    // The whole line is put in upper case, so text options such as BONDTYPE are stored in upper
    // case too.
    const std::string line = upcase(fitted(line0, 80));
    int next = 1;
    const std::string k = keyword_of(line, next);
    static const struct {
        const char* word;
        int term;
    } terms[] = {{"BONDTERM", T_BOND},       {"ANGLETERM", T_ANGLE},       {"STRBNDTERM", T_STRBND},
                 {"UREYTERM", T_UREY},       {"ANGANGTERM", T_ANGANG},     {"OPBENDTERM", T_OPBEND},
                 {"IMPROPERTERM", T_IMPROP}, {"IMPTORSTERM", T_IMPTOR},    {"TORSIONTERM", T_TORSION},
                 {"STRTORTERM", T_STRTOR},   {"TORTORTERM", T_TORTOR},     {"VDWTERM", T_VDW},
                 {"CHARGETERM", T_CHARGE},   {"CHGDPLTERM", T_CHGDPL},     {"DIPOLETERM", T_DIPOLE},
                 {"MPOLETERM", T_MPOLE},     {"POLARIZETERM", T_POLAR},    {"RXNFIELDTERM", T_RXNFLD},
                 {"SOLVATETERM", T_SOLV},    {"RESTRAINTERM", T_GEOM},     {"EXTRATERM", T_EXTRA}};
    for (const auto& t : terms) {
        if (k != t.word) continue;
        int p = next;
        const std::string v = getword(line, p, 4);
        // potoff has to come before the assignment below, which then turns the named term back on.
        // BONDTERM ONLY followed by VDWTERM leaves both terms on. Any value other than NONE, even
        // a blank one, switches the term on.
        if (v == "ONLY") potoff();
        POTENT.use[size_t(t.term)] = v != "NONE";
        return;
    }
    // next is a column counted from 1, hence the minus one.
    const std::string rest = line.substr(size_t(next - 1));
    // Stores a text option without trailing blanks. A keyword with no value leaves the field as it
    // was. The column is copied, so next stays unchanged for the other helpers.
    auto word = [&](std::string& field, size_t width) {
        int p = next;
        std::string w = getword(line, p, width);
        if (trimtext(w) > 0) field = w.substr(0, size_t(trimtext(w)));
    };
    // The number goes through a local variable, so a line without a readable number leaves the
    // setting untouched.
    auto real = [&](double& f) {
        FreeList fl(rest);
        double v;
        if (fl.real(v)) f = v;
    };
    // Only NONE gives 1; any other word, or no word at all, gives -1.
    auto use = [&](int32_t& f) {
        int p = next;
        f = getword(line, p, 4) == "NONE" ? 1 : -1;
    };
    if (k == "FORCEFIELD") word(PARAMS.forcefield, 20);
    else if (k == "BONDTYPE") word(BNDPOT.bndtyp, 8);
    else if (k == "BONDUNIT") real(BNDPOT.bndunit);
    else if (k == "BOND-CUBIC") real(BNDPOT.cbnd);
    else if (k == "BOND-QUARTIC") real(BNDPOT.qbnd);
    else if (k == "ANGLETYPE") word(ANGPOT.angtyp, 8);
    else if (k == "ANGLEUNIT") real(ANGPOT.angunit);
    else if (k == "ANGLE-CUBIC") real(ANGPOT.cang);
    else if (k == "ANGLE-QUARTIC") real(ANGPOT.qang);
    else if (k == "ANGLE-PENTIC") real(ANGPOT.pang);
    else if (k == "ANGLE-SEXTIC") real(ANGPOT.sang);
    else if (k == "STRBNDUNIT") real(ANGPOT.stbnunit);
    else if (k == "UREYUNIT") real(URYPOT.ureyunit);
    else if (k == "ANGANGUNIT") real(ANGPOT.aaunit);
    else if (k == "OPBENDUNIT") real(ANGPOT.opbunit);
    else if (k == "TORSIONUNIT") real(TORPOT.torsunit);
    else if (k == "STRTORUNIT") real(TORPOT.storunit);
    else if (k == "VDWTYPE") word(VDWPOT.vdwtyp, 13);
    else if (k == "A-EXPTERM") real(VDWPOT.aterm);
    else if (k == "B-EXPTERM") real(VDWPOT.bterm);
    else if (k == "C-EXPTERM") real(VDWPOT.cterm);
    else if (k == "VDW-12-USE") use(VDWPOT.v2scale);
    else if (k == "VDW-13-USE") use(VDWPOT.v3scale);
    else if (k == "VDW-14-USE") use(VDWPOT.v4scale);
    else if (k == "VDW-SCALE") real(VDWPOT.v14scale);
    else if (k == "RADIUSTYPE") word(VDWPOT.radtyp, 5);
    else if (k == "RADIUSSIZE") word(VDWPOT.radsiz, 8);
    else if (k == "RADIUSRULE") word(VDWPOT.radrule, 10);
    else if (k == "EPSILONRULE") word(VDWPOT.epsrule, 10);
    else if (k == "GAUSSTYPE") word(VDWPOT.gausstyp, 8);
    else if (k == "DIELECTRIC") real(ELECTR.dielec);
    else if (k == "CHG-12-USE") use(ELECTR.c2scale);
    else if (k == "CHG-13-USE") use(ELECTR.c3scale);
    else if (k == "CHG-14-USE") use(ELECTR.c4scale);
    else if (k == "CHG-SCALE") real(ELECTR.c14scale);
    else if (k == "NEUTRAL-GROUPS") ELECTR.neutcut = 1;
    else if (k == "GROUP-NEIGHBORS") ELECTR.neutnbr = 1;
    else if (k == "POLARIZATION") word(POLPOT.poltyp, 6);
    else if (k == "POLAR-EPS") real(POLPOT.poleps);
    else if (k == "POLAR-DAMP") {
        FreeList fl(rest);
        double v;
        // The second number is optional. With one number only pdamp changes and pdamp2 keeps its
        // value.
        if (fl.real(v)) {
            POLPOT.pdamp = v;
            if (fl.real(v)) POLPOT.pdamp2 = v;
        }
    } else if (k == "REACTIONFIELD") {
        FreeList fl(rest);
        double v;
        int32_t m;
        // The three values are positional and may stop early: a line with two numbers sets rfsize
        // and rfbulkd and leaves rfterms alone.
        if (fl.real(v)) {
            RXNPOT.rfsize = v;
            if (fl.real(v)) {
                RXNPOT.rfbulkd = v;
                if (fl.integer(m)) RXNPOT.rfterms = m;
            }
        }
    }
}

// Sets up the whole force field in order of rising priority: defaults, parameter file, key lines.
// Changing that order changes which source wins.
void field() {
    // Clears every slot, including any outside 1 to 22, before the numbered terms are switched on.
    // The terms turned off below start disabled and need a keyword to enable them.
    POTENT.use.fill(false);
    for (int t = 1; t <= 22; ++t) POTENT.use[size_t(t)] = true;
    POTENT.use[T_TORTOR] = POTENT.use[T_RXNFLD] = false;
    POTENT.use[T_BORN] = false;
    // prmkey changes only the settings a line names, so without these resets values from an
    // earlier call would survive into this one.
    BNDPOT = Bndpot{};
    ANGPOT = Angpot{};
    URYPOT = Urypot{};
    TORPOT = Torpot{};
    VDWPOT = Vdwpot{};
    ELECTR = Electr{};
    POLPOT = Polpot{};
    RXNPOT = Rxnpot{};
    getprm();
    // Runs after getprm so that an option on a key line replaces the same option from the
    // parameter file.
    for (const std::string& line : KEYS.keyline) prmkey(line);
}

// Empties the parameter tables. getprm calls it before reading, since keyed records are appended
// and old ones would be found first.
void initprm() { PARAMS = Params{}; }

// --- the parameter file ------------------------------------------------------------------------

void readprm_lines(const std::vector<std::string>& lines) {
    bool echoed = false;
    // An index is used instead of a range loop because a MULTIPOLE record consumes the lines after
    // it by advancing li.
    for (size_t li = 0; li < lines.size(); ++li) {
        const std::string line = fitted(lines[li], 80);
        // Option lines and parameter records share one file. Each line is offered to prmkey first
        // and then tested against the record names below.
        prmkey(line);
        int next = 1;
        const std::string k = keyword_of(line, next);
        const std::string rest = line.substr(size_t(next - 1));
        FreeList fl(rest);
        // Zero marks a number that was not read. Tables indexed by class or type reject it and
        // skip the record, while keyed families still append an entry under the zero key.
        int32_t ia = 0, ib = 0, ic = 0, id = 0;
        if (k == "ECHO") {
            // One blank line sets the first echoed text apart; later ECHO lines follow without a
            // gap.
            if (!echoed && mm_master()) fwrite(IOUNIT.iout, "()");
            echoed = true;
            const int n = trimtext(rest);
            if (mm_master()) {
                if (n > 0) fwrite(IOUNIT.iout, "(A)", rest.substr(0, size_t(n)));
                else fwrite(IOUNIT.iout, "()");
            }
        } else if (k == "ATOM") {
            int p = next;
            // The two reads happen left to right, each moving p past its field, so the type must
            // stay declared before the class.
            int32_t type = getnumb(line, p), cls = getnumb(line, p);
            // A class of zero means the type serves as its own class: type 12 with class 0 gets
            // class 12.
            if (cls == 0) cls = type;
            if (type >= MAXTYP) {
                fwrite(IOUNIT.iout, "(/,' READPRM  --  Too many Atom Types;',' Increase MAXTYP')");
                fatal();
            }
            if (cls >= MAXCLASS) {
                fwrite(IOUNIT.iout, "(/,' READPRM  --  Too many Atom Classes;',' Increase MAXCLASS')");
                fatal();
            }
            const std::string sym = gettext(line, p, 3), desc = getstring(line, p, 20);
            // The numeric fields start where the quoted description ended, so the tail can be cut
            // only after getstring has moved p.
            FreeList tail(line.substr(size_t(p - 1)));
            int32_t anum = 0, val = 0;
            double wt = 0;
            // The chain stops at the first unreadable number, and those after it are not tried and
            // keep their zeros.
            tail.integer(anum) && tail.real(wt) && tail.integer(val);
            // Types below 1 cannot index the tables. Negative types on key lines are handled in
            // katom, where they stand for single atoms.
            if (type < 1) continue;
            KATOMS.atmcls[size_t(type)] = cls;
            KATOMS.symbol[size_t(type)] = sym;
            KATOMS.describe[size_t(type)] = desc;
            KATOMS.atmnum[size_t(type)] = anum;
            KATOMS.weight[size_t(type)] = wt;
            KATOMS.ligand[size_t(type)] = val;
        } else if (k == "VDW" || k == "STRBND" || k == "ANGANG" || k == "PIATOM") {
            std::array<double, 3> v{};
            if (fl.integer(ia)) fl.real(v[0]) && fl.real(v[1]) && fl.real(v[2]);
            if (!class_ok(ia)) continue;
            auto& t = k == "VDW" ? PARAMS.vdw : k == "STRBND" ? PARAMS.stbn : k == "ANGANG" ? PARAMS.anan : PARAMS.piatom;
            // These tables are indexed directly by class, so a repeated record replaces the
            // earlier one, unlike the keyed families, where the first record is found first.
            t[size_t(ia)] = v;
        } else if (k == "CHARGE" || k == "POLARIZE") {
            double v = 0;
            if (fl.integer(ia)) fl.real(v);
            if (!type_ok(ia)) continue;
            (k == "CHARGE" ? PARAMS.chg : PARAMS.polr)[size_t(ia)] = v;
        } else if (k == "BIOTYPE") {
            int p = next;
            FreeList f1(rest);
            if (!f1.integer(ia)) continue;
            // The number, the name word and the quoted description precede the type.
            p = next;
            // These three calls are made only to move p past the fields, and their results are
            // dropped. They must follow the field order of the record, or f2 would start at the
            // wrong place.
            getnumb(line, p);
            getword(line, p);
            getstring(line, p, 80);
            FreeList f2(line.substr(size_t(p - 1)));
            if (!f2.integer(ib)) continue;
            // An index out of range is ignored here and does not stop the run.
            if (ia >= 1 && ia <= MAXTYP) PARAMS.biotyp[size_t(ia)] = ib;
        } else if (k == "VDWPR" || k == "HBOND" || k == "PIBOND") {
            std::array<double, 3> v{};
            if (fl.integer(ia) && fl.integer(ib)) fl.real(v[0]) && fl.real(v[1]);
            auto& t = k == "VDWPR" ? PARAMS.vdwpr : k == "HBOND" ? PARAMS.hbond : PARAMS.pibond;
            const char* msg = k == "VDWPR"   ? "too many VDW parameters"
                              : k == "HBOND" ? "too many VDW for H-bond parameters"
                                             : "too many pibond parameters";
            add_entry(t, key2(ia, ib), msg).v = v;
        } else if (k == "BOND" || k == "BOND5" || k == "BOND4" || k == "BOND3") {
            double ks = 0, len = 0;
            if (fl.integer(ia) && fl.integer(ib)) fl.real(ks) && fl.real(len);
            static const char* msgs[4] = {"too many stretch force constants", "too many 5-mem ring stretch force constants",
                                          "too many 4-mem ring stretch force constants",
                                          "too many 3-mem ring stretch force constants"};
            // Table order used for bonds, angles and dipoles: 0 general, then 5-, 4- and
            // 3-membered rings. ring_table maps a ring size to the same numbers, so the two must
            // change together.
            const int f = k == "BOND" ? 0 : k == "BOND5" ? 1 : k == "BOND4" ? 2 : 3;
            BondEntry& e = add_entry(PARAMS.bond[f], key2(ia, ib), msgs[f]);
            e.k = ks, e.len = len;
        } else if (k == "ANGLE" || k == "ANGLE5" || k == "ANGLE4" || k == "ANGLE3") {
            double kb = 0;
            std::array<double, 3> a{};
            // Up to three angles, chosen later by the number of hydrogens on the central atom.
            // Missing ones stay zero, and kangle fills them in when only the first was given.
            if (fl.integer(ia) && fl.integer(ib) && fl.integer(ic)) fl.real(kb) && fl.real(a[0]) && fl.real(a[1]) && fl.real(a[2]);
            static const char* msgs[4] = {"too many angle force constants", "too many 5-mem ring angle force constants",
                                          "too many 4-mem ring angle force constants",
                                          "too many 3-mem ring angle force constants"};
            const int f = k == "ANGLE" ? 0 : k == "ANGLE5" ? 1 : k == "ANGLE4" ? 2 : 3;
            AngleEntry& e = add_entry(PARAMS.angle[f], key3(ia, ib, ic), msgs[f]);
            e.k = kb, e.ang = a;
        } else if (k == "OPBEND") {
            double v = 0;
            if (fl.integer(ia) && fl.integer(ib)) fl.real(v);
            // The two classes are not sorted, so 2,5 and 5,2 are separate entries.
            add_entry(PARAMS.opbend, key_read({ia, ib}), "too many OOP bend force constants").v[0] = v;
        } else if (k == "UREYBRAD") {
            double kb = 0, d = 0;
            if (fl.integer(ia) && fl.integer(ib) && fl.integer(ic)) fl.real(kb) && fl.real(d);
            TripleEntry& e = add_entry(PARAMS.urey, key3(ia, ib, ic), "too many UREYBRAD force constants");
            e.k = kb, e.d = d;
        } else if (k == "IMPROPER") {
            double kid = 0, t = 0;
            if (fl.integer(ia) && fl.integer(ib) && fl.integer(ic) && fl.integer(id)) fl.real(kid) && fl.real(t);
            ImpropEntry& e = add_entry(PARAMS.improp, key_read({ia, ib, ic, id}), "too many improper force constants");
            e.k = kid, e.ang = t;
        } else if (k == "IMPTORS" || k == "TORSION" || k == "TORSION5" || k == "TORSION4") {
            std::array<double, 7> v{}, ph{};
            if (fl.integer(ia) && fl.integer(ib) && fl.integer(ic) && fl.integer(id)) read_fourier(fl, v, ph);
            TorsEntry* e;
            if (k == "IMPTORS") {
                e = &add_entry(PARAMS.imptors, key_read({ia, ib, ic, id}), "too many improper-torsion force constants");
                // Improper torsions use folds 1 to 3 only, so higher folds read from the record
                // are cleared.
                for (int n = 4; n <= 6; ++n) v[size_t(n)] = ph[size_t(n)] = 0;
            } else {
                static const char* msgs[3] = {"too many torsion force constants", "too many 5-mem ring torsion force constants",
                                              "too many 4-mem ring torsion force constants"};
                // Torsions have no 3-ring table: 0 is general, 1 is 5-ring and 2 is 4-ring. ktors
                // picks its table by the same numbers.
                const int f = k == "TORSION" ? 0 : k == "TORSION5" ? 1 : 2;
                e = &add_entry(PARAMS.tors[f], key4(ia, ib, ic, id), msgs[f]);
            }
            e->v = v, e->ph = ph;
        } else if (k == "STRTORS") {
            std::array<double, 3> v{};
            if (fl.integer(ia) && fl.integer(ib)) fl.real(v[0]) && fl.real(v[1]) && fl.real(v[2]);
            add_entry(PARAMS.strtors, key2(ia, ib), "too many stretch torsion force constants").v = v;
        } else if (k == "DIPOLE" || k == "DIPOLE5" || k == "DIPOLE4" || k == "DIPOLE3") {
            // The second value starts at 0.5, so it stays 0.5 when the record has no readable
            // first value.
            std::array<double, 3> v{0, 0.5, 0};
            if (fl.integer(ia) && fl.integer(ib)) fl.real(v[0]) && fl.real(v[1]);
            static const char* msgs[4] = {"too many dipole parameters", "too many 5-mem ring dipole parameters",
                                          "too many 4-mem ring dipole parameters", "too many 3-mem ring dipole parameters"};
            const int f = k == "DIPOLE" ? 0 : k == "DIPOLE5" ? 1 : k == "DIPOLE4" ? 2 : 3;
            add_entry(PARAMS.dipole[f], key2(ia, ib), msgs[f]).v = v;
        } else if (k == "MULTIPOLE") {
            std::array<double, 13> pole{};
            bool all = fl.integer(ia) && fl.integer(ib) && fl.integer(ic) && fl.real(pole[0]);
            std::string frame = "Z-then-X";
            // The sign of the third number carries the frame choice. It is removed once noted, and
            // the key uses the positive number.
            if (ic < 0) ic = -ic, frame = "Bisector";
            if (all) {
                // Dipole, then the three quadrupole lines; each read only when the one before succeeded.
                static const int counts[4] = {3, 1, 2, 3};
                // Nine values arrive on four lines: v[0] to v[2], then v[3], then v[4] and v[5],
                // then v[6] to v[8]. got is the offset of the current line and moves on only when
                // that line was read in full.
                std::array<double, 9> v{};
                int got = 0;
                bool ok = true;
                for (int c = 0; c < 4 && ok; ++c) {
                    // Advancing li here keeps the outer loop from treating these lines as records.
                    // A line that fails to read has been consumed as well; the ones after it go
                    // back to the outer loop.
                    if (++li >= lines.size()) break;
                    FreeList fc(fitted(lines[li], 80));
                    for (int m = 0; m < counts[c] && ok; ++m) ok = fc.real(v[size_t(got + m)]);
                    if (ok) got += counts[c];
                    if (ok && c == 0) lwrite(6, "PL ME", v[0], v[1], v[2], PAR.me);
                }
                pole[1] = v[0], pole[2] = v[1], pole[3] = v[2];
                // The file gives the lower triangle of a symmetric 3 by 3 matrix, and pole[4] to
                // pole[12] hold all nine elements. Off-diagonal values are therefore stored twice:
                // v[4] in 5 and 7, v[6] in 6 and 10, v[7] in 9 and 11.
                pole[4] = v[3], pole[5] = v[4], pole[6] = v[6], pole[7] = v[4], pole[8] = v[5];
                pole[9] = v[7], pole[10] = v[6], pole[11] = v[7], pole[12] = v[8];
            }
            MultiEntry& e = add_entry(PARAMS.multi, key_read({ia, ib, ic}), "too many multipole parameters");
            e.pole = pole, e.frame = frame;
        }
    }
}

namespace {
// The parameter file: a name without a directory that is not found where the run started is
// looked for beside the deck.
std::string resolve_parameter_file(std::string name) {
    std::string f = fitted(name, 60);
    suffix(f, "prm");
    name = f.substr(0, size_t(trimtext(f)));
    // The plain name is tried first. A name that contains a slash is taken as given and not looked
    // for elsewhere.
    if (!file_exists(name) && name.find('/') == std::string::npos)
        if (const char* deck = std::getenv("INPUT")) {
            std::string dir(deck);
            // Keeping the slash lets the name be appended directly: INPUT=/work/a/job.inp and
            // x.prm give /work/a/x.prm. A deck path without a slash offers no other directory to
            // try.
            const size_t s = dir.rfind('/');
            if (s != std::string::npos && file_exists(dir.substr(0, s + 1) + name)) name = dir.substr(0, s + 1) + name;
        }
    // The newest version of the file.
    f = fitted(name, std::max<size_t>(60, name.size()));
    std::string status = "old";
    version(f, status);
    return f.substr(0, size_t(trimtext(f)));
}
}  // namespace

// Every process must call this, since each broadcast needs all of them to take part. All end up
// with the same lines and parse them on their own, so the tables agree without being sent.
void readprm(int unit) {
    // Null on the other processes, which then read nothing and learn of each line through the
    // broadcasts.
    std::FILE* f = mm_master() ? unit_stream(unit) : nullptr;
    std::vector<std::string> lines;
    char* buf = nullptr;
    size_t cap = 0;
    // Characters travel as 32-bit integers, one per column.
    std::vector<int32_t> codes(80);
    for (;;) {
        // The master reads a line; every process learns whether the file ended, then the line.
        int32_t end = 1;
        std::string line;
        if (f != nullptr && getline(&buf, &cap, f) >= 0) {
            end = 0;
            line = buf;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            // The fixed width of 80 lets the broadcast below use a constant count and the copy
            // loops index every column.
            line = fitted(line, 80);
        }
        if (PAR.nproc > 1) pxj_bcast(7777, 'I', &end, 1, 0);
        if (end) break;
        if (PAR.nproc > 1) {
            // The cast to unsigned char keeps bytes above 127 from becoming negative: byte 0xE9 is
            // sent as 233.
            if (mm_master())
                for (int c = 0; c < 80; ++c) codes[size_t(c)] = static_cast<unsigned char>(line[size_t(c)]);
            pxj_bcast(7777, 'I', codes.data(), 80, 0);
            line.assign(80, ' ');
            for (int c = 0; c < 80; ++c) line[size_t(c)] = char(codes[size_t(c)]);
        }
        lines.push_back(line);
    }
    // getline allocates and enlarges one buffer that is reused for all lines, so a single free
    // after the loop is enough.
    std::free(buf);
    // Parsing waits for the whole file because a MULTIPOLE record looks ahead to later lines.
    readprm_lines(lines);
}

// Finds, opens and reads the parameter file. The master alone touches the disk, while the outcome
// is broadcast so that all processes follow the same branch.
void getprm() {
    std::string name = ".prm";
    int32_t error = 0, none = 0;
    std::FILE* file = nullptr;
    if (mm_master()) {
        // The loop does not stop at a match, so the last PARAMETERS line wins. Only the keyword is
        // compared in upper case; the file name keeps its letter case.
        for (const std::string& line : KEYS.keyline) {
            int next = 1;
            const std::string w = upcase(gettext(line, next));
            if (w.compare(0, 11, "PARAMETERS ") == 0) {
                std::string f = gettext(line, next, 60);
                name = f.substr(0, size_t(trimtext(f)));
            }
        }
        const std::string path = resolve_parameter_file(name);
        if (file_exists(path)) {
            file = std::fopen(path.c_str(), "r");
            // A file that exists but cannot be opened is reported in the same way as a missing
            // one.
            error = file == nullptr ? 1 : 0;
        } else if (upcase(name.substr(0, 4)) == "NONE") {
            // Tested only after the file search, so an existing file found under that name is
            // read. The first four characters of the name decide, in either letter case.
            none = 1;
        } else {
            error = 1;
        }
    }
    // Sent before the test so that every process reaches fatal together; otherwise the others
    // would wait in the next broadcast.
    if (PAR.nproc > 1) pxj_bcast(7777, 'I', &error, 1, 0);
    if (error) {
        if (mm_master()) {
            lwrite(IOUNIT.iout, "  ");
            lwrite(IOUNIT.iout, "          *** ERROR IN GETPRM ***");
            lwrite(IOUNIT.iout, "  SPECIFIED MM PARAMETER FILE DOES NOT EXIST");
            lwrite(IOUNIT.iout, "        CHECK INPUT FILE AND RUN AGAIN");
        }
        fatal();
    }
    if (PAR.nproc > 1) pxj_bcast(7777, 'I', &none, 1, 0);
    // Comes before the early return so that a run with NONE starts with empty tables, which key
    // lines can then fill.
    initprm();
    if (none) return;
    // The file is read on a free unit of the master, which holds it only while it is read.
    const int32_t unit = freeunit();
    if (mm_master()) {
        lwrite(IOUNIT.iout, "Parameter file unit number", unit);
        // readprm receives only the unit number, so the stream must be attached to it first.
        set_unit_stream(unit, file);
    }
    readprm(unit);
    if (mm_master()) {
        // Detached before closing, so the unit does not keep pointing to a closed stream.
        set_unit_stream(unit, nullptr);
        std::fclose(file);
    }
}

// --- atom types ----------------------------------------------------------------------------------

void katom() {
    const bool m = mm_master();
    bool header = false;
    // One ATOM key line in parsed form; ok tells whether all three trailing numbers were read.
    struct AtomLine {
        int32_t type = 0, cls = 0, anum = 0, val = 0;
        double mass = 0;
        std::string sym, desc;
        bool ok = false;
    };
    auto parse = [](const std::string& line, int next) {
        AtomLine a;
        int p = next;
        a.type = getnumb(line, p);
        a.cls = getnumb(line, p);
        a.sym = gettext(line, p, 3);
        a.desc = getstring(line, p, 20);
        FreeList fl(line.substr(size_t(p - 1)));
        a.ok = fl.integer(a.anum) && fl.real(a.mass) && fl.integer(a.val);
        return a;
    };
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        if (keyword_of(line, next) != "ATOM") continue;
        AtomLine a = parse(line, next);
        if (a.cls == 0) a.cls = a.type;
        // The class is stored before the ok test, so a short line with only type and class
        // reassigns the class and leaves the rest of the type's data alone.
        if (a.type >= 1 && a.type <= MAXTYP) KATOMS.atmcls[size_t(a.type)] = a.cls;
        if (!a.ok) continue;
        if (a.type > MAXTYP) {
            if (m) fwrite(IOUNIT.iout, "(/,' KATOM   --  Too many Atom Types;',' Increase MAXTYP')");
            INFORM.abort = true;
        } else if (a.type >= 1) {
            const size_t t = size_t(a.type);
            KATOMS.symbol[t] = a.sym, KATOMS.describe[t] = a.desc, KATOMS.atmnum[t] = a.anum;
            KATOMS.weight[t] = a.mass, KATOMS.ligand[t] = a.val;
            if (m) {
                if (!header)
                    fwrite(IOUNIT.iout, "(/,' Additional Atom Type Parameters :',/,/,4X,'Type  Class  Symbol',4X,"
                                        "'Description',12X,'Atomic #',4X,'Mass',3X,'Valence',/)");
                header = true;
                fwrite(IOUNIT.iout, "(2I7,5X,A3,5X,A20,I8,F12.3,I6)", a.type, a.cls, a.sym, a.desc, a.anum, a.mass, a.val);
            }
        }
    }
    const int n = ATOMST.n;
    for (int i = 1; i <= n; ++i) {
        const int t = ATOMST.type[size_t(i)];
        // An atom with a type out of range gets zeros instead of an index outside KATOMS. Its
        // atomic number of zero later keeps the bond, angle and torsion routines from reporting it
        // again.
        if (t < 1 || t > MAXTYP) {
            ATMTYP.cls[size_t(i)] = ATMTYP.atomic[size_t(i)] = ATMTYP.valence[size_t(i)] = 0;
            ATMTYP.mass[size_t(i)] = 0;
            ATMTYP.describe[size_t(i)] = fitted("Undefined Atom Type", 20);
            continue;
        }
        // A type without a symbol leaves the atom's present name in place.
        if (trimtext(KATOMS.symbol[size_t(t)]) > 0) ATMTYP.name[size_t(i)] = fitted(KATOMS.symbol[size_t(t)], 10);
        ATMTYP.cls[size_t(i)] = KATOMS.atmcls[size_t(t)];
        ATMTYP.atomic[size_t(i)] = KATOMS.atmnum[size_t(t)];
        ATMTYP.mass[size_t(i)] = KATOMS.weight[size_t(t)];
        ATMTYP.valence[size_t(i)] = KATOMS.ligand[size_t(t)];
        ATMTYP.describe[size_t(i)] = fitted(KATOMS.describe[size_t(t)], 20);
    }
    header = false;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        if (keyword_of(line, next) != "ATOM") continue;
        AtomLine a = parse(line, next);
        // A negative type names an atom: -7 means atom 7. Only -n to -1 are accepted. This pass
        // has to follow the copy above, which would otherwise overwrite these values.
        if (!a.ok || a.type >= 0 || a.type < -n) continue;
        const size_t i = size_t(-a.type);
        // With class 0 the atom's own number becomes its class, so -7 with class 0 gives class 7.
        ATMTYP.cls[i] = a.cls == 0 ? int32_t(i) : a.cls;
        ATMTYP.name[i] = fitted(a.sym, 10);
        ATMTYP.describe[i] = a.desc, ATMTYP.atomic[i] = a.anum, ATMTYP.mass[i] = a.mass, ATMTYP.valence[i] = a.val;
        if (m) {
            if (!header)
                fwrite(IOUNIT.iout, "(/,' Additional Atom Types for',' Specific Atoms :',/,/,4X,'Type  Class  Symbol',4X,"
                                    "'Description',12X,'Atomic #',4X,'Mass',3X,'Valence',/)");
            header = true;
            fwrite(IOUNIT.iout, "(2I7,5X,A3,5X,A20,I8,F12.3,I6)", int32_t(i), ATMTYP.cls[i], a.sym, a.desc, a.anum, a.mass,
                   a.val);
        }
    }
    header = false;
    for (int i = 1; i <= n; ++i) {
        const int t = ATOMST.type[size_t(i)];
        if (t >= 1 && t <= MAXTYP) continue;
        if (m) {
            if (!header)
                fwrite(IOUNIT.iout, "(/,' Undefined or Illegal Atom Types :',/,/,' Type',10X,'Atom Number',5X,'Atom Type',/)");
            fwrite(IOUNIT.iout, "(' Atom',12X,I5,10X,I5)", i, t);
        }
        header = true;
        // Set on every process although only the master prints, so the flag does not differ
        // between them.
        INFORM.abort = true;
    }
    header = false;
    for (int i = 1; i <= n; ++i) {
        // An unusual number of neighbours is only a warning: it is listed, but abort is not set.
        if (ATMTYP.valence[size_t(i)] == COUPLE.n12[size_t(i)]) continue;
        if (!m) continue;
        if (!header)
            fwrite(IOUNIT.iout, "(/,' Atoms with an Unusual Number of Attached',' Atoms :',/,/,' Type',11X,'Atom Name',6X,"
                                "'Atom Type',7X,'Expected',4X,'Found',/)");
        header = true;
        fwrite(IOUNIT.iout, "(' Valence',7X,I5,'-',A3,8X,I5,10X,I5,5X,I5)", i, name3(i), ATOMST.type[size_t(i)],
               ATMTYP.valence[size_t(i)], COUPLE.n12[size_t(i)]);
    }
}

// --- bonds and angles ---------------------------------------------------------------------------------

namespace {
// Neighbours occupy slots 1 to n12 of i12, so slot 0 is not examined.
bool is_bonded(int i, int j) {
    for (int k = 1; k <= COUPLE.n12[size_t(i)]; ++k)
        if (COUPLE.i12[size_t(i)][size_t(k)] == j) return true;
    return false;
}
// i13 is searched as a whole list, with no separate count.
bool in13(int i, int j) {
    const auto& l = COUPLE.i13[size_t(i)];
    return std::find(l.begin(), l.end(), j) != l.end();
}
// Which ring table applies: 3, 4, 5 or 0 for the general one.
int bond_ring(int a, int b) {
    // An atom with a single neighbour cannot belong to a ring, so the search is skipped.
    if (COUPLE.n12[size_t(a)] == 1 || COUPLE.n12[size_t(b)] == 1) return 0;
    // A ring table is considered only if the structure has such rings and the table has entries.
    // Otherwise the bond falls through to the next size and finally to the general table.
    const bool use3 = !RING.r3.empty() && !PARAMS.bond[3].e.empty();
    const bool use4 = !RING.r4.empty() && !PARAMS.bond[2].e.empty();
    const bool use5 = !RING.r5.empty() && !PARAMS.bond[1].e.empty();
    // A neighbour of a that is also bonded to b closes a three-membered ring. Smaller rings are
    // tested first, so a bond shared by a 3-ring and a 5-ring gets the 3-ring table.
    if (use3)
        for (int k = 1; k <= COUPLE.n12[size_t(a)]; ++k)
            if (is_bonded(COUPLE.i12[size_t(a)][size_t(k)], b)) return 3;
    if (use4)
        for (int k = 1; k <= COUPLE.n12[size_t(a)]; ++k) {
            const int c = COUPLE.i12[size_t(a)][size_t(k)];
            if (c == b) continue;
            // Looks for the path a-c-d-b. Excluding b from c and a from d keeps the bond itself
            // from being counted as a side of the ring.
            for (int m = 1; m <= COUPLE.n12[size_t(b)]; ++m) {
                const int d = COUPLE.i12[size_t(b)][size_t(m)];
                if (d != a && is_bonded(c, d)) return 4;
            }
        }
    // In a 5-ring the atom opposite the bond is two bonds from both ends. For ring 1-2-3-4-5 and
    // bond 1-2 that is atom 4, reached through 5 and through 3.
    if (use5)
        for (int c : COUPLE.i13[size_t(a)])
            if (in13(b, c)) return 5;
    return 0;
}
// Same choice for an angle centred on b, where two sides of the ring are already known: a bond a-c
// closes a 3-ring, and one further atom d bonded to both ends closes a 4-ring.
int angle_ring(int a, int b, int c) {
    if (COUPLE.n12[size_t(a)] == 1 || COUPLE.n12[size_t(c)] == 1) return 0;
    const bool use3 = !RING.r3.empty() && !PARAMS.angle[3].e.empty();
    const bool use4 = !RING.r4.empty() && !PARAMS.angle[2].e.empty();
    const bool use5 = !RING.r5.empty() && !PARAMS.angle[1].e.empty();
    if (use3 && is_bonded(a, c)) return 3;
    if (use4)
        for (int k = 1; k <= COUPLE.n12[size_t(a)]; ++k) {
            const int d = COUPLE.i12[size_t(a)][size_t(k)];
            if (d != b && is_bonded(d, c)) return 4;
        }
    if (use5)
        for (int k = 1; k <= COUPLE.n12[size_t(a)]; ++k) {
            // For ring 1-2-3-4-5 and angle 1-2-3, d is atom 5, which is two bonds from atom 3
            // through atom 4.
            const int d = COUPLE.i12[size_t(a)][size_t(k)];
            if (d != b && in13(c, d)) return 5;
        }
    return 0;
}
// Turns a ring size into its table index; 0, meaning no ring, gives the general table.
int ring_table(int ring) { return ring == 3 ? 3 : ring == 4 ? 2 : ring == 5 ? 1 : 0; }
// The type column of an undefined-parameter line: 12 characters.
std::string ring_label(const char* t) { return fitted(t, 12); }
// Takes a ring size. Anything other than 3 or 4 gives the 5-ring text, so callers must deal with 0
// themselves.
const char* ring_name(int ring) { return ring == 3 ? " 3-Ring" : ring == 4 ? " 4-Ring" : " 5-Ring"; }
// Takes a table index, not a ring size: 1 is the 5-ring. Index 0 has no tag of its own, and
// callers test for it first.
const char* ring_tag(int f) { return f == 1 ? "5-Ring" : f == 2 ? "4-Ring" : "3-Ring"; }
}  // namespace

// Merges the BOND key lines into the tables, then gives each bond its force constant and length by
// class pair and ring table.
void kbond() {
    const bool m = mm_master();
    bool header = false;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        const std::string k = keyword_of(line, next);
        const int f = k == "BOND" ? 0 : k == "BOND5" ? 1 : k == "BOND4" ? 2 : k == "BOND3" ? 3 : -1;
        if (f < 0) continue;
        int32_t ia = 0, ib = 0;
        double ks = 0, len = 0;
        FreeList fl(line.substr(size_t(next - 1)));
        fl.integer(ia) && fl.integer(ib) && fl.real(ks) && fl.real(len);
        if (m) {
            if (!header)
                fwrite(IOUNIT.iout, "(/,' Additional Bond Stretching Parameters :',/,/,5X,'Atom Classes',9X,'K(S)',6X,'Length',/)");
            if (f == 0) fwrite(IOUNIT.iout, "(6X,2I4,4X,F12.3,F12.4)", ia, ib, ks, len);
            else fwrite(IOUNIT.iout, "(6X,2I4,4X,F12.3,F12.4,3X,A)", ia, ib, ks, len, ring_tag(f));
        }
        header = true;
        // A key already in the table has its values replaced, so a key line overrides the
        // parameter file; a new key is added at the end.
        BondEntry* e = keyword_slot(PARAMS.bond[f], key2(ia, ib));
        if (!e) {
            if (m) {
                if (f == 0) fwrite(IOUNIT.iout, "(/,' KBOND   --  Too many Bond Stretching',' Parameters')");
                else fwrite(IOUNIT.iout, "(/,' KBOND   --  Too many ',A,' Stretching',' Parameters')", ring_tag(f));
            }
            INFORM.abort = true;
            continue;
        }
        e->k = ks, e->len = len;
    }
    header = false;
    for (int i = 1; i <= BOND.nbond; ++i) {
        const int a = BOND.ibnd[size_t(i)][0], b = BOND.ibnd[size_t(i)][1];
        const std::string key = key2(ATMTYP.cls[size_t(a)], ATMTYP.cls[size_t(b)]);
        BOND.bk[size_t(i)] = BOND.bl[size_t(i)] = 0;
        const int ring = bond_ring(a, b);
        // Only the chosen table is searched. A ring bond missing from its ring table is reported
        // as undefined even if the general table has the same key.
        const BondEntry* e = find_key(PARAMS.bond[ring_table(ring)], key);
        if (e) {
            BOND.bk[size_t(i)] = e->k, BOND.bl[size_t(i)] = e->len;
            continue;
        }
        // Atomic number zero at either end excuses a missing parameter, and the bond keeps the
        // zeros set above.
        if (ATMTYP.atomic[size_t(a)] == 0 || ATMTYP.atomic[size_t(b)] == 0) continue;
        INFORM.abort = true;
        if (!m) continue;
        if (!header)
            fwrite(IOUNIT.iout, "(/,' Undefined Bond Stretching Parameters :',/,/,' Type',13X,'Atom Names',11X,'Atom Classes',/)");
        header = true;
        fwrite(IOUNIT.iout, "(A,I6,'-',A3,I6,'-',A3,7X,2I5)", ring_label(ring == 0 ? " Bond" : ring_name(ring)), a, name3(a), b,
               name3(b), ATMTYP.cls[size_t(a)], ATMTYP.cls[size_t(b)]);
    }
    // With no bonds the term is switched off, whatever the option lines asked for.
    if (BOND.nbond == 0) POTENT.use[T_BOND] = false;
}

// Follows the same two stages as kbond, but an entry can hold three reference angles, so the
// lookup also depends on the hydrogens at the central atom.
void kangle() {
    const bool m = mm_master();
    bool header = false;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        const std::string k = keyword_of(line, next);
        const int f = k == "ANGLE" ? 0 : k == "ANGLE5" ? 1 : k == "ANGLE4" ? 2 : k == "ANGLE3" ? 3 : -1;
        if (f < 0) continue;
        int32_t ia = 0, ib = 0, ic = 0;
        double kb = 0;
        std::array<double, 3> an{};
        FreeList fl(line.substr(size_t(next - 1)));
        fl.integer(ia) && fl.integer(ib) && fl.integer(ic) && fl.real(kb) && fl.real(an[0]) && fl.real(an[1]) &&
            fl.real(an[2]);
        if (m) {
            if (!header)
                fwrite(IOUNIT.iout, "(/,' Additional Angle Bending Parameters :',/,/,5X,'Atom Classes',9X,'K(B)',7X,'Angle',/)");
            const std::string rt = f == 0 ? std::string() : std::string("   ") + ring_tag(f);
            // With only the first angle given, one line without a hydrogen tag is printed;
            // otherwise one line for each nonzero angle.
            if (an[1] == 0 && an[2] == 0) {
                fwrite(IOUNIT.iout, "(4X,3I4,2X,2F12.3,A)", ia, ib, ic, kb, an[0], rt);
            } else {
                static const char* htag[3] = {"   0-H's", "   1-H's", "   2-H's"};
                for (int h = 0; h < 3; ++h)
                    if (an[size_t(h)] != 0) fwrite(IOUNIT.iout, "(4X,3I4,2X,2F12.3,A,A)", ia, ib, ic, kb, an[size_t(h)], rt, htag[h]);
            }
        }
        header = true;
        AngleEntry* e = keyword_slot(PARAMS.angle[f], key3(ia, ib, ic));
        if (!e) {
            if (m) {
                if (f == 0) fwrite(IOUNIT.iout, "(/,' KANGLE  --  Too many Bond Angle',' Bending Parameters')");
                else fwrite(IOUNIT.iout, "(/,' KANGLE  --  Too many ',A,' Angle',' Bending Parameters')", ring_tag(f));
            }
            INFORM.abort = true;
            continue;
        }
        e->k = kb, e->ang = an;
    }
    // An entry with a single angle applies to any hydrogen count: {109.5, 0, 0} becomes 109.5
    // three times. It runs after the key lines are merged, so both sources are covered, and before
    // the search below, which takes zero as no value.
    for (auto& t : PARAMS.angle)
        for (AngleEntry& e : t.e)
            if (e.ang[1] == 0 && e.ang[2] == 0) e.ang[1] = e.ang[2] = e.ang[0];
    header = false;
    for (int i = 1; i <= ANGLE.nangle; ++i) {
        const int a = ANGLE.iang[size_t(i)][0], b = ANGLE.iang[size_t(i)][1], c = ANGLE.iang[size_t(i)][2];
        const std::string key = key3(ATMTYP.cls[size_t(a)], ATMTYP.cls[size_t(b)], ATMTYP.cls[size_t(c)]);
        ANGLE.anat[size_t(i)] = ANGLE.acon[size_t(i)] = 0;
        // One plus the hydrogens on b that are not part of the angle. For a C-C-C angle at a CH2
        // carbon h is 3, which selects ang[2].
        int h = 1;
        for (int k = 1; k <= COUPLE.n12[size_t(b)]; ++k) {
            const int x = COUPLE.i12[size_t(b)][size_t(k)];
            if (x != a && x != c && ATMTYP.atomic[size_t(x)] == 1) ++h;
        }
        const int ring = angle_ring(a, b, c);
        bool found = false;
        // Entries have three slots, so more than two extra hydrogens means no lookup and the angle
        // counts as undefined.
        if (h <= 3) {
            for (const AngleEntry& e : PARAMS.angle[ring_table(ring)].e) {
                // find_key would stop at the first equal key. Here an entry without an angle for
                // this hydrogen count is passed over, and a later entry with the same key can
                // still supply it.
                if (e.key != key || e.ang[size_t(h - 1)] == 0) continue;
                ANGLE.acon[size_t(i)] = e.k, ANGLE.anat[size_t(i)] = e.ang[size_t(h - 1)];
                found = true;
                break;
            }
        }
        if (found) continue;
        if (ATMTYP.atomic[size_t(a)] == 0 || ATMTYP.atomic[size_t(b)] == 0 || ATMTYP.atomic[size_t(c)] == 0) continue;
        INFORM.abort = true;
        if (!m) continue;
        if (!header)
            fwrite(IOUNIT.iout, "(/,' Undefined Angle Bending Parameters :',/,/,' Type',18X,'Atom Names',19X,'Atom Classes',/)");
        header = true;
        fwrite(IOUNIT.iout, "(A,3(I6,'-',A3),7X,3I5)", ring_label(ring == 0 ? " Angle" : ring_name(ring)), a, name3(a), b, name3(b), c, name3(c),
               ATMTYP.cls[size_t(a)], ATMTYP.cls[size_t(b)], ATMTYP.cls[size_t(c)]);
    }
    if (ANGLE.nangle == 0) POTENT.use[T_ANGLE] = false;
}

// --- torsions and impropers -------------------------------------------------------------------------

void ktors() {
    const bool m = mm_master();
    bool header = false;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        const std::string k = keyword_of(line, next);
        const int f = k == "TORSION" ? 0 : k == "TORSION5" ? 1 : k == "TORSION4" ? 2 : -1;
        if (f < 0) continue;
        int32_t ia = 0, ib = 0, ic = 0, id = 0;
        std::array<double, 7> v{}, ph{};
        FreeList fl(line.substr(size_t(next - 1)));
        if (fl.integer(ia) && fl.integer(ib) && fl.integer(ic) && fl.integer(id)) read_fourier(fl, v, ph);
        if (m) {
            if (!header)
                fwrite(IOUNIT.iout, "(/,' Additional Torsional Parameters :',/,/,5X,'Atom Classes',4X,'1-Fold',4X,'2-Fold',4X,"
                                    "'3-Fold',4X,'4-Fold',4X,'5-Fold',4X,'6-Fold',/)");
            // Phases are rounded only for the integer columns of the printout; the table keeps the
            // exact values.
            const int32_t p[6] = {int32_t(std::lround(ph[1])), int32_t(std::lround(ph[2])), int32_t(std::lround(ph[3])),
                                  int32_t(std::lround(ph[4])), int32_t(std::lround(ph[5])), int32_t(std::lround(ph[6]))};
            const std::string tag = f == 0 ? "" : f == 1 ? "   5-Ring" : "   4-Ring";
            fwrite(IOUNIT.iout, "(1X,4I4,1X,6(F6.2,I4),A)", ia, ib, ic, id, v[1], p[0], v[2], p[1], v[3], p[2], v[4], p[3],
                   v[5], p[4], v[6], p[5], tag);
        }
        header = true;
        TorsEntry* e = keyword_slot(PARAMS.tors[f], key4(ia, ib, ic, id));
        if (!e) {
            if (m) {
                static const char* msg[3] = {"(/,' KTORS   --  Too many Torsional Angle',' Parameters')",
                                             "(/,' KTORS   --  Too many 5-Ring Torsional',' Parameters')",
                                             "(/,' KTORS   --  Too many 4-Ring Torsional',' Parameters')"};
                fwrite(IOUNIT.iout, msg[f]);
            }
            INFORM.abort = true;
            continue;
        }
        e->v = v, e->ph = ph;
    }
    header = false;
    for (int i = 1; i <= TORST.ntors; ++i) {
        const auto at = TORST.itors[size_t(i)];
        const int a = at[0], b = at[1], c = at[2], d = at[3];
        const std::string key = key4(ATMTYP.cls[size_t(a)], ATMTYP.cls[size_t(b)], ATMTYP.cls[size_t(c)], ATMTYP.cls[size_t(d)]);
        // Clears the old terms first, so an undefined torsion does not keep amplitudes from an
        // earlier assignment.
        for (int n = 1; n <= 6; ++n) TORST.t[size_t(i)][size_t(n)] = Fourier{};
        int ring = 0;
        if (COUPLE.n12[size_t(a)] != 1 && COUPLE.n12[size_t(d)] != 1) {
            // In a 4-ring the two end atoms are bonded to each other. Ring tables are tried only
            // when neither end is a terminal atom.
            if (!RING.r4.empty() && !PARAMS.tors[2].e.empty() && is_bonded(a, d)) {
                ring = 4;
            } else if (!RING.r5.empty() && !PARAMS.tors[1].e.empty()) {
                for (int k = 1; k <= COUPLE.n12[size_t(d)] && ring == 0; ++k) {
                    // A fifth atom x, bonded to both d and a, closes the ring a-b-c-d-x.
                    const int x = COUPLE.i12[size_t(d)][size_t(k)];
                    if (x != c && is_bonded(x, a)) ring = 5;
                }
            }
        }
        const TorsEntry* e = find_key(PARAMS.tors[ring == 4 ? 2 : ring == 5 ? 1 : 0], key);
        if (e) {
            for (int n = 1; n <= 6; ++n) TORST.t[size_t(i)][size_t(n)].v = e->v[size_t(n)], TORST.t[size_t(i)][size_t(n)].phase = e->ph[size_t(n)];
            continue;
        }
        bool zero = false;
        // One atom with atomic number zero among the four is enough to leave the torsion without
        // parameters and without a message.
        for (int x : at) zero = zero || ATMTYP.atomic[size_t(x)] == 0;
        if (zero) continue;
        INFORM.abort = true;
        if (!m) continue;
        if (!header)
            fwrite(IOUNIT.iout, "(/,' Undefined Torsional Parameters :',/,/,' Type',24X,'Atom Names',24X,'Atom Classes',/)");
        header = true;
        fwrite(IOUNIT.iout, "(A,4(I6,'-',A3),5X,4I5)", ring_label(ring == 0 ? " Torsion" : ring_name(ring)), a, name3(a), b, name3(b), c, name3(c), d, name3(d),
               ATMTYP.cls[size_t(a)], ATMTYP.cls[size_t(b)], ATMTYP.cls[size_t(c)], ATMTYP.cls[size_t(d)]);
    }
    for (int i = 1; i <= TORST.ntors; ++i)
        for (int n = 1; n <= 6; ++n) {
            Fourier& t = TORST.t[size_t(i)][size_t(n)];
            // The factor converts degrees to radians. Cosine and sine are stored once per term, so
            // a phase of 180 gives c = -1 and s close to 0.
            t.c = std::cos(t.phase * 0.017453292519943295), t.s = std::sin(t.phase * 0.017453292519943295);
        }
    if (TORST.ntors == 0) POTENT.use[T_TORSION] = false;
}

// Builds the improper dihedral list itself instead of filling an existing one. A centre that
// matches no entry is left out, and that is not an error.
void kimprop() {
    bool header = false;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        if (keyword_of(line, next) != "IMPROPER") continue;
        int32_t ia = 0, ib = 0, ic = 0, id = 0;
        double kid = 0, t = 0;
        FreeList fl(line.substr(size_t(next - 1)));
        fl.integer(ia) && fl.integer(ib) && fl.integer(ic) && fl.integer(id) && fl.real(kid) && fl.real(t);
        // Written by every process.
        if (!header)
            fwrite(IOUNIT.iout, "(/,' Additional Improper Dihedral Parameters :',/,/,5X,'Atom Classes',13X,'KID',11X,'Angle',/)");
        header = true;
        fwrite(IOUNIT.iout, "(1X,4I4,4X,2F14.4)", ia, ib, ic, id, kid, t);
        ImpropEntry* e = keyword_slot(PARAMS.improp, key_read({ia, ib, ic, id}));
        if (!e) {
            fwrite(IOUNIT.iout, "(/,' KIMPROP  --  Too many Improper Dihedral',' Parameters')");
            INFORM.abort = true;
            continue;
        }
        e->k = kid, e->ang = t;
    }
    IMPROP.niprop = 0;
    for (int i = 1; i <= ATOMST.n; ++i) {
        // Only atoms with exactly three neighbours can be the centre.
        if (COUPLE.n12[size_t(i)] != 3) continue;
        const int a = i, b = COUPLE.i12[size_t(i)][1], c = COUPLE.i12[size_t(i)][2], d = COUPLE.i12[size_t(i)][3];
        // The centre stays first while its three neighbours take all six orders, because the keys
        // keep the order of the record and the neighbours' order is not known in advance.
        const int order[6][4] = {{a, b, c, d}, {a, b, d, c}, {a, c, b, d}, {a, c, d, b}, {a, d, b, c}, {a, d, c, b}};
        const std::string ca = numeral(ATMTYP.cls[size_t(a)]);
        bool done = false;
        for (const ImpropEntry& e : PARAMS.improp.e) {
            // A quick reject on the first three characters, which hold the class of the centre. It
            // relies on numeral giving three characters for each class.
            if (e.key.compare(0, 3, ca) != 0) continue;
            for (const auto& o : order) {
                const std::string k = key_read({ATMTYP.cls[size_t(o[0])], ATMTYP.cls[size_t(o[1])], ATMTYP.cls[size_t(o[2])],
                                                ATMTYP.cls[size_t(o[3])]});
                if (k != e.key) continue;
                // Entries are numbered from 1. The atoms are stored in the order that matched, so
                // they line up with the classes of the record.
                const int n = ++IMPROP.niprop;
                IMPROP.kprop[size_t(n)] = e.k, IMPROP.vprop[size_t(n)] = e.ang;
                IMPROP.iiprop[size_t(n)] = {o[0], o[1], o[2], o[3]};
                done = true;
                break;
            }
            // Ends the search after one match, so each centre gets at most one improper, taken
            // from the earliest matching table entry.
            if (done) break;
        }
    }
    if (IMPROP.niprop == 0) POTENT.use[T_IMPROP] = false;
}

// Works like kimprop for improper torsions, except that the central atom stands third and each
// match carries Fourier terms.
void kimptor() {
    const bool m = mm_master();
    bool header = false;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        if (keyword_of(line, next) != "IMPTORS") continue;
        int32_t ia = 0, ib = 0, ic = 0, id = 0;
        std::array<double, 7> v{}, ph{};
        FreeList fl(line.substr(size_t(next - 1)));
        if (fl.integer(ia) && fl.integer(ib) && fl.integer(ic) && fl.integer(id)) read_fourier(fl, v, ph);
        // Keeps key lines to the three folds that readprm_lines also keeps for this family.
        for (int n = 4; n <= 6; ++n) v[size_t(n)] = ph[size_t(n)] = 0;
        if (m) {
            if (!header)
                fwrite(IOUNIT.iout, "(/,' Additional Improper Torsion Parameters :',/,/,5X,'Atom Classes',12X,'1-Fold',12X,"
                                    "'2-Fold',12X,'3-Fold',/)");
            fwrite(IOUNIT.iout, "(1X,4I4,2X,3(F11.4,F7.1))", ia, ib, ic, id, v[1], ph[1], v[2], ph[2], v[3], ph[3]);
        }
        header = true;
        TorsEntry* e = keyword_slot(PARAMS.imptors, key_read({ia, ib, ic, id}));
        if (!e) {
            if (m) fwrite(IOUNIT.iout, "(/,' KIMPTOR  --  Too many Improper Torsion',' Parameters')");
            INFORM.abort = true;
            continue;
        }
        e->v = v, e->ph = ph;
    }
    IMPTOR.nitors = 0;
    for (int i = 1; i <= ATOMST.n; ++i) {
        if (COUPLE.n12[size_t(i)] != 3) continue;
        const int a = i, b = COUPLE.i12[size_t(i)][1], c = COUPLE.i12[size_t(i)][2], d = COUPLE.i12[size_t(i)][3];
        // All six orders keep the centre a in third place and permute the three neighbours around
        // it.
        const int order[6][4] = {{b, c, a, d}, {c, b, a, d}, {b, d, a, c}, {d, b, a, c}, {c, d, a, b}, {d, c, a, b}};
        const std::string ca = numeral(ATMTYP.cls[size_t(a)]);
        bool done = false;
        for (const TorsEntry& e : PARAMS.imptors.e) {
            // The third class begins at character 6, after two classes of three characters each.
            if (e.key.compare(6, 3, ca) != 0) continue;
            for (const auto& o : order) {
                const std::string k = key_read({ATMTYP.cls[size_t(o[0])], ATMTYP.cls[size_t(o[1])], ATMTYP.cls[size_t(o[2])],
                                                ATMTYP.cls[size_t(o[3])]});
                if (k != e.key) continue;
                const int n = ++IMPTOR.nitors;
                // Copies folds 1 to 3 and prepares the cosine and sine of each phase at once,
                // since only matched entries are stored.
                for (int p = 1; p <= 3; ++p) {
                    Fourier& f = IMPTOR.t[size_t(n)][size_t(p)];
                    f.v = e.v[size_t(p)], f.phase = e.ph[size_t(p)];
                    f.c = std::cos(f.phase * 0.017453292519943295), f.s = std::sin(f.phase * 0.017453292519943295);
                }
                IMPTOR.iitors[size_t(n)] = {o[0], o[1], o[2], o[3]};
                done = true;
                break;
            }
            if (done) break;
        }
    }
    if (IMPTOR.nitors == 0) POTENT.use[T_IMPTOR] = false;
}

}  // namespace korvid
