// Set-up of the non-bonded terms: cutoffs and switching polynomials, van der Waals pair tables,
// partial charges, bond dipoles, molecules and the periodic box.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/format.h"
#include "mm/mm.h"
#include "mm/text.h"

namespace korvid {

// Each keyword loop below starts next at 1 and passes it here, then hands the updated value to
// rest_of as the 1-based column where the parameters begin. The keyword comes back as the result
// and is compared with upper-case words.
std::string keyword_of(const std::string& line, int& next);

namespace {

// next counts columns from 1, so 7 means index 6. A next beyond the end of the line gives an empty
// string instead of letting substr throw, and a keyword with no parameters then reads as an empty
// list.
std::string rest_of(const std::string& line, int next) {
    return next - 1 < int(line.size()) ? line.substr(size_t(next - 1)) : std::string();
}

// Compares just the leading characters, so a setting padded with trailing blanks still matches its
// name. A setting shorter than the name fails, because compare clips the range and the lengths
// then differ.
bool starts(const std::string& setting, const char* name) {
    const std::string n(name);
    return setting.compare(0, n.size(), n) == 0;
}

// The two classes of a pair key; false for a key that does not hold two table classes.
bool key_classes(const std::string& key, int& a, int& b) {
    // The key is two fields of three characters, so "005012" gives 5 and 12. atoi turns a blank or
    // non-numeric field into 0, which the range test then rejects, and the caller never indexes a
    // table with it.
    if (key.size() != 6) return false;
    a = std::atoi(key.substr(0, 3).c_str());
    b = std::atoi(key.substr(3, 3).c_str());
    return a >= 1 && a <= MAXCLASS && b >= 1 && b <= MAXCLASS;
}

// The smaller number goes first, so 7,3 and 3,7 share one entry. A value that depends on direction
// has to be reversed by the caller when the numbers are swapped, as kdipole does.
std::string pair_key(int a, int b) { return a <= b ? numeral(a) + numeral(b) : numeral(b) + numeral(a); }

// Stores into the first slot whose key is blank or equal; false when the table is full.
bool store_pair(Keyed<PairEntry>& t, const std::string& key, const std::array<double, 3>& v) {
    // An equal key is overwritten in place, so a later keyword line replaces an earlier one for
    // the same pair. This search comes before the capacity test, which lets a full table still
    // take new values for keys it already holds.
    for (auto& e : t.e)
        if (e.key == key) {
            e.v = v;
            return true;
        }
    if (t.e.size() >= t.cap) return false;
    t.e.push_back({key, v});
    return true;
}

// Raises the abort flag on every process, while the text is printed by the master alone. It does
// not stop the run itself: the callers skip the offending entry and carry on with the next one.
void class_limit_message() {
    if (mm_master()) fwrite(IOUNIT.iout, "(/,' KVDW  --  Only Atom Classes through',I4,' are Allowed')", MAXCLASS);
    INFORM.abort = true;
}

}  // namespace

void cutoffs() {
    // Starting from a fresh Cutoff means nothing survives from an earlier call, and a value
    // without a keyword keeps the default of the struct.
    CUTOFF = Cutoff{};
    bool truncate = false;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        const std::string k = keyword_of(line, next);
        FreeList fl(rest_of(line, next));
        double v = 0;
        // Reads one number and copies it to each listed field; if no number can be read the fields
        // stay as they were. Lines act in file order, so VDW-CUTOFF 9 followed by CUTOFF 12 ends
        // with a van der Waals cutoff of 12.
        auto set = [&](std::initializer_list<double*> fields) {
            if (!fl.real(v)) return;
            for (double* f : fields) *f = v;
        };
        if (k == "CUTOFF") set({&CUTOFF.vdwcut, &CUTOFF.chgcut, &CUTOFF.dplcut});
        else if (k == "VDW-CUTOFF") set({&CUTOFF.vdwcut});
        else if (k == "CHG-CUTOFF") set({&CUTOFF.chgcut});
        else if (k == "DPL-CUTOFF") set({&CUTOFF.dplcut});
        else if (k == "TAPER") set({&CUTOFF.vdwtaper, &CUTOFF.chgtaper, &CUTOFF.dpltaper});
        else if (k == "VDW-TAPER") set({&CUTOFF.vdwtaper});
        else if (k == "CHG-TAPER") set({&CUTOFF.chgtaper});
        else if (k == "DPL-TAPER") set({&CUTOFF.dpltaper});
        else if (k == "TRUNCATE") truncate = true;
        else if (k == "HESS-CUTOFF") set({&CUTOFF.hesscut});
        else if (k == "LIGHTS") CUTOFF.use_lights = true;
    }
    // A taper below 1 is a fraction of its cutoff and anything else is a distance: 0.9 with a
    // cutoff of 10 becomes 9. This waits until the loop is over because the cutoff may stand on a
    // later line than the taper.
    if (CUTOFF.vdwtaper < 1) CUTOFF.vdwtaper *= CUTOFF.vdwcut;
    if (CUTOFF.chgtaper < 1) CUTOFF.chgtaper *= CUTOFF.chgcut;
    if (CUTOFF.dpltaper < 1) CUTOFF.dpltaper *= CUTOFF.dplcut;
    // Truncation overrides any taper given. With taper equal to cutoff, switch_ finds no interval
    // to smooth over and leaves its coefficients at zero.
    if (truncate) {
        CUTOFF.vdwtaper = CUTOFF.vdwcut;
        CUTOFF.chgtaper = CUTOFF.chgcut;
        CUTOFF.dpltaper = CUTOFF.dplcut;
    }
}

// Loads SHUNT with the cutoff, the taper, their squares and the switching coefficients for one
// kind of interaction. It reads CUTOFF, so cutoffs must have run, and each call replaces what the
// previous one stored, so users of SHUNT such as lights depend on the latest mode.
void switch_(const std::string& mode) {
    SHUNT.c.fill(0);
    SHUNT.f.fill(0);
    // The values of the last call are the fallback: a mode that matches none of the names below
    // keeps the distances already in SHUNT and recomputes the coefficients from them.
    double off = SHUNT.off, cut = SHUNT.cut;
    const std::string m = fitted(mode, 6);
    if (m.compare(0, 3, "VDW") == 0) off = CUTOFF.vdwcut, cut = CUTOFF.vdwtaper;
    else if (m == "CHARGE") off = CUTOFF.chgcut, cut = CUTOFF.chgtaper;
    else if (m == "CHGDPL")
        off = std::sqrt(CUTOFF.chgcut * CUTOFF.dplcut), cut = std::sqrt(CUTOFF.chgtaper * CUTOFF.dpltaper);
    else if (m == "DIPOLE") off = CUTOFF.dplcut, cut = CUTOFF.dpltaper;
    SHUNT.off = off, SHUNT.off2 = off * off, SHUNT.cut = cut, SHUNT.cut2 = cut * cut;
    // The formulas divide by a power of off - cut, so they are used just when there is a real
    // interval. Otherwise the coefficients remain at the zeros filled in above.
    if (cut < off) {
        const double off2 = off * off, off3 = off2 * off, cut2 = cut * cut;
        const double d = std::pow(off - cut, 5);
        auto& c = SHUNT.c;
        // These are the coefficients, constant term first, of a fifth-degree polynomial in the
        // distance that falls from 1 at cut to 0 at off with zero slope and curvature at both
        // ends. For cut 0 and off 1 it is 1 - 10r^3 + 15r^4 - 6r^5.
        c[0] = off3 * (off2 - 5 * off * cut + 10 * cut2) / d;
        c[1] = -30 * off2 * cut2 / d;
        c[2] = 30 * (off2 * cut + off * cut2) / d;
        c[3] = -10 * (off2 + 4 * off * cut + cut2) / d;
        c[4] = 15 * (off + cut) / d;
        c[5] = -6 / d;
        // Charges get a second, seventh-degree polynomial that is zero at both cut and off, so it
        // changes the energy inside the switching interval without moving its end values.
        if (m == "CHARGE") {
            const double c3 = cut2 * cut, c4 = c3 * cut, c5 = c4 * cut, c6 = c5 * cut, c7 = c6 * cut;
            const double o4 = off3 * off, o5 = o4 * off, o6 = o5 * off, o7 = o6 * off;
            // The long bracket is (cut - off)^7 multiplied out. With cut 1 and off 2 it is -1,
            // which makes e equal to -18.6; e then scales all eight coefficients.
            const double e = 9.3 * cut * off / (off - cut) *
                             (c7 - 7 * c6 * off + 21 * c5 * off2 - 35 * c4 * off3 + 35 * c3 * o4 - 21 * cut2 * o5 +
                              7 * cut * o6 - o7);
            auto& f = SHUNT.f;
            f[0] = c3 * off3 * (-39 * cut + 64 * off) / e;
            f[1] = cut2 * off2 * (117 * cut2 - 100 * cut * off - 192 * off2) / e;
            f[2] = cut * off * (-117 * c3 - 84 * cut2 * off + 534 * cut * off2 + 192 * off3) / e;
            f[3] = (39 * c4 + 212 * c3 * off - 450 * cut2 * off2 - 612 * cut * off3 - 64 * o4) / e;
            f[4] = (-92 * c3 + 66 * cut2 * off + 684 * cut * off2 + 217 * off3) / e;
            f[5] = (42 * cut2 - 300 * cut * off - 267 * off2) / e;
            f[6] = (36 * cut + 139 * off) / e;
            f[7] = -25 / e;
        }
    }
}

// Builds the class-by-class radius and well-depth tables in layers: keyword lines change the
// parameters, the combining rules fill every pair, and special pairs then overwrite single
// entries. The list of van der Waals atoms comes last, since the special pairs can turn a class
// without a radius into an active one.
void kvdw() {
    const int iw = IOUNIT.iout;
    bool header = true;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        if (keyword_of(line, next) != "VDW") continue;
        FreeList fl(rest_of(line, next));
        int32_t cls = 0;
        double rd = 0, ep = 0, rdn = 0;
        // The chain stops at the first number that cannot be read, so a short line is accepted and
        // the later values keep their zeros.
        fl.integer(cls) && fl.real(rd) && fl.real(ep) && fl.real(rdn);
        if (cls <= 0) continue;
        if (cls > MAXCLASS) {
            class_limit_message();
            continue;
        }
        auto& t = PARAMS.vdw[size_t(cls)];
        // Zero stands for "not given" here, so a line with just a class and a radius keeps the
        // well depth and reduction already in the table. The radius has no such fallback and is
        // replaced even by zero.
        if (ep == 0) ep = t[1];
        if (rdn == 0) rdn = t[2];
        t = {rd, ep, rdn};
        if (mm_master()) {
            if (header)
                fwrite(iw, "(/,' Additional van der Waals Parameters :',/,/,6X,'Class',6X,'Radius',5X,'Epsilon',4X,"
                           "'Reduction',/)");
            header = false;
            fwrite(iw, "(4X,I6,1X,2F12.4,F11.3)", cls, rd, ep, rdn);
        }
    }
    // VDWPR and HBOND lines: two classes, radius sum and well depth.
    for (int pass = 0; pass < 2; ++pass) {
        // Both kinds of line have the same layout, so one loop body serves them, with the pass
        // number choosing the keyword, the target table and the texts.
        const char* word = pass == 0 ? "VDWPR" : "HBOND";
        auto& table = pass == 0 ? PARAMS.vdwpr : PARAMS.hbond;
        bool head = true;
        for (const std::string& line : KEYS.keyline) {
            int next = 1;
            if (keyword_of(line, next) != word) continue;
            FreeList fl(rest_of(line, next));
            int32_t a = 0, b = 0;
            double rd = 0, ep = 0;
            // Unlike the VDW lines, all four numbers are required, and an incomplete line is
            // skipped without a message.
            if (!(fl.integer(a) && fl.integer(b) && fl.real(rd) && fl.real(ep))) continue;
            // A class outside the tables would index past them.
            if (a < 1 || b < 1 || a > MAXCLASS || b > MAXCLASS) {
                class_limit_message();
                continue;
            }
            if (mm_master()) {
                if (head)
                    fwrite(iw, pass == 0 ? "(/,' Additional van der Waals Parameters for',' Specific Pairs :',/,/,6X,"
                                           "'Classes',5X,'Radii Sum',3X,'Epsilon',/)"
                                         : "(/,' Additional van der Waals Hydrogen Bonding',' Parameters :',/,/,6X,"
                                           "'Classes',5X,'Radii Sum',3X,'Epsilon',/)");
                head = false;
                fwrite(iw, "(3X,2I4,2X,2F12.4)", a, b, rd, ep);
            }
            // The third value is unused for these pairs and set to 0. If the table has no room the
            // abort flag is raised on every process, even though the master alone prints the
            // reason.
            if (!store_pair(table, pair_key(a, b), {rd, ep, 0})) {
                if (mm_master())
                    fwrite(iw, pass == 0 ? "(/,' KVDW  --  Too many Special VDW Pair',' Parameters')"
                                         : "(/,' KVDW  --  Too many Hydrogen Bonding Pair',' Parameters')");
                INFORM.abort = true;
            }
        }
    }
    // Radius conversions in place, then the combining rules.
    std::array<double, MAXCLASS + 1> srad{}, seps{};
    // Works directly on PARAMS.vdw, so calling kvdw again without reloading the parameters would
    // scale the radii a second time when SIGMA or DIAMETER is set. The square roots are kept
    // because the pair loop below needs them for every combination.
    for (int i = 1; i <= MAXCLASS; ++i) {
        auto& t = PARAMS.vdw[size_t(i)];
        // The factor is the sixth root of 2, which turns a 12-6 sigma into the distance of the
        // energy minimum. A sigma of 3.0 becomes 3.3674, and if sizes are also given as diameters
        // the next step halves that to 1.6837.
        if (starts(VDWPOT.radtyp, "SIGMA")) t[0] *= 1.122462048309373;
        if (starts(VDWPOT.radsiz, "DIAMETER")) t[0] *= 0.5;
        // The sign of a well depth is dropped before its square root is taken, since the root of a
        // negative number would put NaN into the whole row of the pair table.
        t[1] = std::fabs(t[1]);
        srad[size_t(i)] = std::sqrt(t[0]);
        seps[size_t(i)] = std::sqrt(t[1]);
    }
    // Visits each pair of classes once with k not below i and writes the result to both orders, so
    // a lookup needs no sorting of the classes.
    for (int i = 1; i <= MAXCLASS; ++i)
        for (int k = i; k <= MAXCLASS; ++k) {
            const double ri = PARAMS.vdw[size_t(i)][0], rk = PARAMS.vdw[size_t(k)][0];
            const double ei = PARAMS.vdw[size_t(i)][1], ek = PARAMS.vdw[size_t(k)][1];
            double rd = 0, ep = 0;
            // The result is a sum of two radii, not a mean. Radii 1 and 2 give 2.828 by GEOMETRIC,
            // 3.6 by CUBIC-MEAN and 3 by the default. Two zero radii skip the rules, which keeps
            // CUBIC-MEAN from dividing 0 by 0.
            if (ri != 0 || rk != 0) {
                const std::string& rule = VDWPOT.radrule;
                if (starts(rule, "GEOMETRIC")) rd = 2 * srad[size_t(i)] * srad[size_t(k)];
                else if (starts(rule, "CUBIC-MEAN")) rd = 2 * (ri * ri * ri + rk * rk * rk) / (ri * ri + rk * rk);
                else rd = ri + rk;
            }
            // Depths 0.04 and 0.16 give 0.1 by ARITHMETIC, 0.064 by HARMONIC, 0.0711 by HHG and
            // 0.08 by the default geometric mean. The test is needed because HARMONIC and HHG
            // divide by a sum that is zero when both depths are.
            if (ei != 0 || ek != 0) {
                const std::string& rule = VDWPOT.epsrule;
                if (starts(rule, "ARITHMETIC")) ep = 0.5 * (ei + ek);
                else if (starts(rule, "HARMONIC")) ep = 2 * ei * ek / (ei + ek);
                else if (starts(rule, "HHG")) {
                    const double s = seps[size_t(i)] + seps[size_t(k)];
                    ep = 4 * ei * ek / (s * s);
                } else ep = seps[size_t(i)] * seps[size_t(k)];
            }
            VDW.radmin[Vdw::at(i, k)] = VDW.radmin[Vdw::at(k, i)] = rd;
            VDW.epsilon[Vdw::at(i, k)] = VDW.epsilon[Vdw::at(k, i)] = ep;
        }
    for (int i = 1; i <= ATOMST.n; ++i) {
        const int c = ATMTYP.cls[size_t(i)];
        // An atom whose class lies outside the table gets no reduction instead of reading past the
        // end.
        VDW.kred[size_t(i)] = c >= 1 && c <= MAXCLASS ? PARAMS.vdw[size_t(c)][2] : 0.0;
        // An atom with exactly one bonded neighbour and a nonzero reduction factor refers to that
        // neighbour; any other atom refers to itself, so ired holds a valid atom in every case.
        VDW.ired[size_t(i)] = COUPLE.n12[size_t(i)] == 1 && VDW.kred[size_t(i)] != 0 ? COUPLE.i12[size_t(i)][1] : i;
    }
    for (const auto& e : PARAMS.vdwpr.e) {
        int a = 0, b = 0;
        // A blank key marks the end of the filled entries, so nothing after it is looked at.
        if (trimtext(e.key) == 0) break;
        if (!key_classes(e.key, a, b)) {
            class_limit_message();
            continue;
        }
        // A special pair gives its classes a tiny radius if they had none, so that the atom list
        // built at the end includes them. The combined table is already filled by now, so the
        // 0.001 does not leak into other pairs.
        if (PARAMS.vdw[size_t(a)][0] == 0) PARAMS.vdw[size_t(a)][0] = 0.001;
        if (PARAMS.vdw[size_t(b)][0] == 0) PARAMS.vdw[size_t(b)][0] = 0.001;
        // The radius sum is taken exactly as given, without the SIGMA or DIAMETER conversion
        // applied to the class radii, and it replaces the combined value in both orders.
        VDW.radmin[Vdw::at(a, b)] = VDW.radmin[Vdw::at(b, a)] = e.v[0];
        VDW.epsilon[Vdw::at(a, b)] = VDW.epsilon[Vdw::at(b, a)] = std::fabs(e.v[1]);
    }
    if (starts(VDWPOT.vdwtyp, "MM3-HBOND")) {
        // Clearing both tables first means a pair without a hydrogen-bond entry reads as zero,
        // whatever an earlier call left there.
        std::fill(VDW.radhbnd.begin(), VDW.radhbnd.end(), 0.0);
        std::fill(VDW.epshbnd.begin(), VDW.epshbnd.end(), 0.0);
        for (const auto& e : PARAMS.hbond.e) {
            int a = 0, b = 0;
            if (trimtext(e.key) == 0) break;
            if (!key_classes(e.key, a, b)) {
                class_limit_message();
                continue;
            }
            VDW.radhbnd[Vdw::at(a, b)] = VDW.radhbnd[Vdw::at(b, a)] = e.v[0];
            VDW.epshbnd[Vdw::at(a, b)] = VDW.epshbnd[Vdw::at(b, a)] = std::fabs(e.v[1]);
        }
    }
    if (starts(VDWPOT.vdwtyp, "GAUSSIAN")) {
        struct Fit {
            const char* name;
            int n;
            double ab[8];
        };
        static const Fit fits[] = {
            {"LJ-4", 4,
             {846706.7, 19.483929383599527, 2713.651, 9.256482463446396, -9.699172, 2.331323262896601, -0.715442,
              0.8058719618548087}},
            {"LJ-2", 2, {14487.1, 11.404150184702447, -5.55338, 1.5438568576991818}},
            {"MM3-2", 2, {2438.886, 9.342616, -6.197368, 1.564486}},
            {"MM2-2", 2, {3423.562, 9.692821, -6.50376, 1.585344}},
            {"IN-PLACE", 2, {300.0, 6.844430389238306, -5.55338, 1.9543479552022807}},
        };
        // The first fit whose name the setting starts with is used. If none matches, ngauss and
        // the coefficients keep the values they had.
        for (const Fit& f : fits)
            if (starts(VDWPOT.gausstyp, f.name)) {
                VDWPOT.ngauss = f.n;
                // The list holds amplitude and exponent values alternately, while ga and gb are
                // filled from index 1: for j = 1, elements 2 and 3 go to ga[2] and gb[2].
                for (int j = 0; j < f.n; ++j) VDWPOT.ga[size_t(j + 1)] = f.ab[2 * j], VDWPOT.gb[size_t(j + 1)] = f.ab[2 * j + 1];
                break;
            }
    }
    // An atom enters the list when its class has a nonzero radius. Entries are numbered from 1 in
    // atom order, and nvdw is the length of the list.
    VDW.nvdw = 0;
    for (int i = 1; i <= ATOMST.n; ++i) {
        const int c = ATMTYP.cls[size_t(i)];
        if (c >= 1 && c <= MAXCLASS && PARAMS.vdw[size_t(c)][0] != 0) VDW.ivdw[size_t(++VDW.nvdw)] = i;
    }
}

// The number on a CHARGE line selects its meaning: positive is an atom type, negative a single
// atom. The lines are read twice, types first, so that a charge for one atom overrides the one
// from its type wherever the lines stand. Needs the atom types and the bond lists to be in place.
void kcharge() {
    const int iw = IOUNIT.iout;
    bool header = true;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        if (keyword_of(line, next) != "CHARGE") continue;
        FreeList fl(rest_of(line, next));
        int32_t t = 0;
        double q = 0;
        // Lines for single atoms have a negative number and are left for the second pass;
        // incomplete lines and a zero number are dropped in both passes.
        if (!(fl.integer(t) && fl.real(q)) || t <= 0) continue;
        if (t > MAXTYP) {
            fwrite(iw, "(/,' KCHARGE  --  Too many Partial Charge',' Parameters')");
            INFORM.abort = true;
            continue;
        }
        PARAMS.chg[size_t(t)] = q;
        if (header)
            fwrite(iw, "(/,' Additional Atomic Partial Charge',' Parameters :',/,/,6X,'Atom Type',9X,'Charge',/)");
        header = false;
        fwrite(iw, "(6X,I6,6X,F12.3)", t, q);
    }
    std::array<double, MAXATM + 1> pchg{};
    // Charges are spread from types to atoms after every type line has been read, so the last line
    // for a type counts. A type outside the table gives a charge of zero.
    for (int i = 1; i <= ATOMST.n; ++i) {
        const int t = ATOMST.type[size_t(i)];
        pchg[size_t(i)] = t >= 1 && t <= MAXTYP ? PARAMS.chg[size_t(t)] : 0.0;
    }
    header = true;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        if (keyword_of(line, next) != "CHARGE") continue;
        FreeList fl(rest_of(line, next));
        int32_t t = 0;
        double q = 0;
        // The line "CHARGE -12 0.35" gives atom 12 a charge of 0.35. A number beyond the last atom
        // is ignored without raising the abort flag.
        if (!(fl.integer(t) && fl.real(q)) || t >= 0 || -t > ATOMST.n) continue;
        pchg[size_t(-t)] = q;
        if (header)
            fwrite(iw, "(/,' Additional Partial Charges for',' Specific Atoms :',/,/,8X,'Atom',12X,'Charge',/)");
        header = false;
        fwrite(iw, "(6X,I6,6X,F12.3)", -t, q);
    }
    // Just the atoms with a nonzero charge become sites, numbered from 1 in atom order. All three
    // atom references of a site start at the atom itself; the neutral-group step below may
    // redirect jion and kion, while iion stays.
    CHARGE.nion = 0;
    std::array<int32_t, MAXATM + 1> site{};  // site of each atom, 0 for none
    for (int i = 1; i <= ATOMST.n; ++i)
        if (pchg[size_t(i)] != 0) {
            const int s = ++CHARGE.nion;
            CHARGE.pchg[size_t(s)] = pchg[size_t(i)];
            CHARGE.iion[size_t(s)] = CHARGE.jion[size_t(s)] = CHARGE.kion[size_t(s)] = i;
            site[size_t(i)] = s;
        }
    if (ELECTR.neutnbr != 0 || ELECTR.neutcut != 0) {
        // Counts the bonded neighbours that carry a charge, using the site table, which must
        // therefore be complete before this is called.
        auto charged_neighbours = [&](int a) {
            int n = 0;
            for (int j = 1; j <= COUPLE.n12[size_t(a)]; ++j) n += site[size_t(COUPLE.i12[size_t(a)][size_t(j)])] != 0;
            return n;
        };
        for (int s = 1; s <= CHARGE.nion; ++s) {
            const int a = CHARGE.iion[size_t(s)];
            // A charged atom attached to a single charged neighbour is assigned to it if that
            // neighbour has more than one. In water with charges on all atoms, each hydrogen
            // refers to the oxygen, while the oxygen keeps itself. In a charged diatomic both
            // atoms have one such neighbour and nothing changes.
            if (charged_neighbours(a) != 1) continue;
            for (int j = 1; j <= COUPLE.n12[size_t(a)]; ++j) {
                const int b = COUPLE.i12[size_t(a)][size_t(j)];
                if (site[size_t(b)] != 0 && charged_neighbours(b) > 1) {
                    // The two switches act independently, so the neighbour used for listing and
                    // the one used for the cutoff can differ in whether they were redirected.
                    if (ELECTR.neutnbr != 0) CHARGE.jion[size_t(s)] = b;
                    if (ELECTR.neutcut != 0) CHARGE.kion[size_t(s)] = b;
                }
            }
        }
    }
    // The charge-dipole term needs charges too, so it is switched off together with the charge
    // term when no site exists.
    if (CHARGE.nion == 0) POTENT.use[T_CHARGE] = POTENT.use[T_CHGDPL] = false;
}

void kdipole() {
    const int iw = IOUNIT.iout;
    static const char* words[4] = {"DIPOLE", "DIPOLE5", "DIPOLE4", "DIPOLE3"};
    static const char* full[4] = {"(/,' KDIPOLE  --  Too many Bond Dipole',' Moment Parameters')",
                                  "(/,' KDIPOLE  --  Too many 5-Ring Bond',' Dipole Parameters')",
                                  "(/,' KDIPOLE  --  Too many 4-Ring Bond',' Dipole Parameters')",
                                  "(/,' KDIPOLE  --  Too many 3-Ring Bond',' Dipole Parameters')"};
    bool header = true;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        const std::string k = keyword_of(line, next);
        // f is both the index of the keyword and the index of its table in PARAMS.dipole: 0 is the
        // general table, then 5-, 4- and 3-membered rings. The same numbers return as the table
        // choice for each bond.
        int f = -1;
        for (int j = 0; j < 4; ++j)
            if (k == words[j]) f = j;
        if (f < 0) continue;
        FreeList fl(rest_of(line, next));
        int32_t a = 0, b = 0;
        double mu = 0, pos = 0.5;
        fl.integer(a) && fl.integer(b) && fl.real(mu) && fl.real(pos);
        // Negative numbers name atoms instead of types; those lines are handled after the bonds
        // have received their tabled values.
        if (a <= 0 || b <= 0) continue;
        if (header)
            fwrite(iw, "(/,' Additional Bond Dipole Moment ','Parameters :',/,/,6X,'Atom Types',8X,'Moment',6X,"
                       "'Position',/)");
        header = false;
        if (f == 0) fwrite(iw, "(6X,2I4,4X,2F12.3)", a, b, mu, pos);
        else fwrite(iw, f == 1 ? "(6X,2I4,4X,2F12.3,3X,'5-Ring')" : f == 2 ? "(6X,2I4,4X,2F12.3,3X,'4-Ring')"
                                                                          : "(6X,2I4,4X,2F12.3,3X,'3-Ring')",
                    a, b, mu, pos);
        // The key is stored with the lower type first, so a line given the other way round has its
        // moment negated and its position measured from the other end. Types 7 and 3 with 1.2 and
        // 0.4 are stored for 3,7 as -1.2 and 0.6.
        const std::array<double, 3> v = a <= b ? std::array<double, 3>{mu, pos, 0} : std::array<double, 3>{-mu, 1 - pos, 0};
        if (!store_pair(PARAMS.dipole[f], pair_key(a, b), v)) {
            fwrite(iw, full[f]);
            INFORM.abort = true;
        }
    }
    // Per bond: the ring table of the bond's smallest ring when it has entries, else the general one.
    std::vector<double> bdpl(size_t(BOND.nbond + 1)), sdpl(size_t(BOND.nbond + 1));
    // Working arrays indexed by bond, all starting at zero. An atom pair of zeros means that no
    // table supplied a dipole for that bond.
    std::vector<std::array<int32_t, 2>> idpl(size_t(BOND.nbond + 1));
    // Tests whether the bond is an edge of a ring, in either direction. The modulo joins the last
    // atom to the first: in a 5-ring, index 4 is paired with index 0. Two ring atoms that are not
    // consecutive do not count.
    auto in_ring = [](const auto& rings, int a, int b) {
        for (const auto& r : rings) {
            const int n = int(r.size());
            for (int j = 0; j < n; ++j) {
                const int x = r[size_t(j)], y = r[size_t((j + 1) % n)];
                if ((x == a && y == b) || (x == b && y == a)) return true;
            }
        }
        return false;
    };
    auto has = [](const Keyed<PairEntry>& t) { return !t.e.empty() && trimtext(t.e[0].key) != 0; };
    for (int i = 1; i <= BOND.nbond; ++i) {
        const int a = BOND.ibnd[size_t(i)][0], b = BOND.ibnd[size_t(i)][1];
        const int ta = ATOMST.type[size_t(a)], tb = ATOMST.type[size_t(b)];
        const std::string key = pair_key(ta, tb);
        int table = 0;
        // An atom with one bond cannot belong to a ring, so the ring searches are skipped for such
        // bonds.
        if (COUPLE.n12[size_t(a)] != 1 && COUPLE.n12[size_t(b)] != 1) {
            // Smaller rings are tried first. The choice depends on the table having entries, not
            // on finding this pair in it: a bond in such a ring takes its value from the ring
            // table or gets none from the tables.
            if (has(PARAMS.dipole[3]) && in_ring(RING.r3, a, b)) table = 3;
            else if (has(PARAMS.dipole[2]) && in_ring(RING.r4, a, b)) table = 2;
            else if (has(PARAMS.dipole[1]) && in_ring(RING.r5, a, b)) table = 1;
        }
        for (const auto& e : PARAMS.dipole[table].e) {
            if (trimtext(e.key) == 0) break;
            if (e.key != key) continue;
            // The atom with the lower type is put first to match the direction in which the moment
            // was stored under the sorted key. Equal types keep the order of the bond list.
            idpl[size_t(i)] = ta <= tb ? std::array<int32_t, 2>{a, b} : std::array<int32_t, 2>{b, a};
            bdpl[size_t(i)] = e.v[0];
            sdpl[size_t(i)] = e.v[1];
        }
    }
    header = true;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        if (keyword_of(line, next) != "DIPOLE") continue;
        FreeList fl(rest_of(line, next));
        int32_t a = 0, b = 0;
        double mu = 0, pos = 0.5;
        fl.integer(a) && fl.integer(b) && fl.real(mu) && fl.real(pos);
        // Both numbers must be negative for the line to name a bond between two atoms.
        if (a >= 0 || b >= 0) continue;
        a = -a, b = -b;
        int bond = 0;
        // The atoms may be given in either order. If they are not bonded, bond stays 0 and the
        // line is ignored.
        for (int i = 1; i <= BOND.nbond; ++i) {
            const auto& ab = BOND.ibnd[size_t(i)];
            if ((ab[0] == a && ab[1] == b) || (ab[0] == b && ab[1] == a)) bond = i;
        }
        if (bond == 0) continue;
        if (pos == 0) pos = 0.5;
        // A bond without a tabled dipole takes the direction given on the line.
        if (idpl[size_t(bond)][0] == 0) idpl[size_t(bond)] = {a, b};
        if (idpl[size_t(bond)][0] == b) bdpl[size_t(bond)] = mu, sdpl[size_t(bond)] = pos;
        else bdpl[size_t(bond)] = -mu, sdpl[size_t(bond)] = 1 - pos;
        if (header)
            fwrite(iw, "(/,' Additional Bond Dipoles for',' Specific Bonds :',/,/,5X,'Bonded Atoms',7X,'Moment',6X,"
                       "'Position',/)");
        header = false;
        fwrite(iw, "(4X,I5,' -',I5,2X,2F12.3)", a, b, mu, pos);
    }
    // Bonds with a nonzero moment are packed into a list numbered from 1. A moment of zero
    // therefore leaves the bond out, even if a line for that bond replaced a tabled value with it.
    DIPOLET.ndipole = 0;
    for (int i = 1; i <= BOND.nbond; ++i)
        if (bdpl[size_t(i)] != 0) {
            const int d = ++DIPOLET.ndipole;
            DIPOLET.bdpl[size_t(d)] = bdpl[size_t(i)];
            DIPOLET.sdpl[size_t(d)] = sdpl[size_t(i)];
            DIPOLET.idpl[size_t(d)] = idpl[size_t(i)];
        }
    if (DIPOLET.ndipole == 0) POTENT.use[T_DIPOLE] = POTENT.use[T_CHGDPL] = false;
}

// Groups atoms into molecules by following the bond lists, then lists the atoms of each molecule
// and adds up the masses. The labels stay without gaps, from 1 to nmol, after every step, which is
// what the later loops over molecules rely on.
void molecule() {
    const int n = ATOMST.n;
    auto& m = MOLCUL;
    m.nmol = 0;
    for (int i = 1; i <= n; ++i) m.molcule[size_t(i)] = 0;
    for (int i = 1; i <= n; ++i) {
        if (m.molcule[size_t(i)] == 0) m.molcule[size_t(i)] = ++m.nmol;
        int mi = m.molcule[size_t(i)];
        for (int j = 1; j <= COUPLE.n12[size_t(i)]; ++j) {
            const int b = COUPLE.i12[size_t(i)][size_t(j)];
            const int mb = m.molcule[size_t(b)];
            if (mb == 0) m.molcule[size_t(b)] = mi;
            else if (mb != mi) {
                const int keep = std::min(mi, mb), drop = std::max(mi, mb);
                for (int a = 1; a <= n; ++a) {
                    int& x = m.molcule[size_t(a)];
                    if (x == drop) x = keep;
                    else if (x > drop) --x;
                }
                --m.nmol;
                // The current atom may itself have been relabelled, so its label is refreshed
                // before its remaining bonds are examined. The kept label is the lower one and is
                // not shifted by the renumbering.
                mi = keep;
            }
        }
    }
    // kmol holds the atoms molecule by molecule, in rising atom order, and imol gives the first
    // and last position of each molecule, both inclusive and counted from 1.
    int p = 0;
    for (int k = 1; k <= m.nmol; ++k) {
        m.imol[size_t(k)][0] = p + 1;
        for (int i = 1; i <= n; ++i)
            if (m.molcule[size_t(i)] == k) m.kmol[size_t(++p)] = i;
        m.imol[size_t(k)][1] = p;
    }
    // When no atom has a mass they are all set to 1. bounds divides by the molecular mass, and
    // with unit masses its centre becomes the plain average of the positions.
    bool all_zero = true;
    for (int i = 1; i <= n; ++i) all_zero = all_zero && ATMTYP.mass[size_t(i)] == 0;
    if (all_zero)
        for (int i = 1; i <= n; ++i) ATMTYP.mass[size_t(i)] = 1.0;
    m.totmass = 0;
    for (int k = 1; k <= m.nmol; ++k) {
        double s = 0;
        for (int j = m.imol[size_t(k)][0]; j <= m.imol[size_t(k)][1]; ++j) s += ATMTYP.mass[size_t(m.kmol[size_t(j)])];
        m.molmass[size_t(k)] = s;
        m.totmass += s;
    }
}

// Reads the cell keywords after clearing the previous cell. A zero length or angle means "not
// given" throughout, and lattice later takes a zero a-axis as no periodic box at all.
void unitcell() {
    auto& b = BOXES;
    b.xbox = b.ybox = b.zbox = b.alpha = b.beta = b.gamma = 0;
    b.octahedron = false;
    b.spacegrp = std::string(10, ' ');
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        const std::string k = keyword_of(line, next);
        FreeList fl(rest_of(line, next));
        double v = 0;
        // The comma expression makes the assignment depend on a successful read, so a keyword
        // without a number leaves the value alone.
        if (k == "A-AXIS") fl.real(v) && (b.xbox = v, true);
        else if (k == "B-AXIS") fl.real(v) && (b.ybox = v, true);
        else if (k == "C-AXIS") fl.real(v) && (b.zbox = v, true);
        else if (k == "ALPHA") fl.real(v) && (b.alpha = v, true);
        else if (k == "BETA") fl.real(v) && (b.beta = v, true);
        else if (k == "GAMMA") fl.real(v) && (b.gamma = v, true);
        else if (k == "OCTAHEDRON") b.octahedron = true;
        else if (k == "SPACEGROUP") b.spacegrp = getword(line, next, 10);
    }
    // Missing axes copy the a-axis, so A-AXIS 20 alone describes a cube. If the a-axis is absent
    // the other lengths are left as read.
    if (b.xbox != 0) {
        if (b.ybox == 0) b.ybox = b.xbox;
        if (b.zbox == 0) b.zbox = b.xbox;
    }
    // Missing angles become 90 once at least one angle is given. With none given they stay at zero
    // here and lattice fills them in.
    if (std::max({b.alpha, b.beta, b.gamma}) != 0) {
        if (b.alpha == 0) b.alpha = 90;
        if (b.beta == 0) b.beta = 90;
        if (b.gamma == 0) b.gamma = 90;
    }
}

// Derives the cell geometry and the set of replicated cells. Run it after cutoffs and unitcell,
// and after kcharge and kdipole, because the number of charges and dipoles decides which cutoffs
// count.
void lattice() {
    auto& b = BOXES;
    const int iw = IOUNIT.iout;
    // Without an a-axis the system is not periodic: all boundary flags return to their defaults
    // and no cell data are touched.
    if (b.xbox == 0) {
        BOUND = Bound{};
        return;
    }
    BOUND.use_bounds = BOUND.use_image = true;
    BOUND.use_replica = false;
    if (b.ybox == 0) b.ybox = b.xbox;
    if (b.zbox == 0) b.zbox = b.xbox;
    if (b.alpha == 0) b.alpha = 90;
    if (b.beta == 0) b.beta = 90;
    if (b.gamma == 0) b.gamma = 90;
    // A periodic system needs a finite cutoff, because the number of replicated cells below grows
    // with it. A cutoff that is zero or at least 1000000 is replaced by 10 in CUTOFF itself, so
    // later users see it too.
    for (double* c : {&CUTOFF.chgcut, &CUTOFF.dplcut, &CUTOFF.vdwcut})
        if (*c == 0 || *c >= 1000000) *c = 10;
    b.orthogonal = b.monoclinic = b.triclinic = false;
    // Monoclinic here means that beta alone may differ from 90; any other departure makes the cell
    // triclinic. One of the three flags is set.
    if (b.alpha == 90 && b.beta == 90 && b.gamma == 90) b.orthogonal = true;
    else if (b.alpha == 90 && b.gamma == 90) b.monoclinic = true;
    else b.triclinic = true;
    if (b.octahedron) {
        // A truncated octahedron must be cut from a cube. Clearing orthogonal keeps the shape
        // flags exclusive, so the functions that test them in different orders agree on the
        // branch.
        if (b.xbox == b.ybox && b.xbox == b.zbox && b.orthogonal) b.orthogonal = false;
        else {
            b.octahedron = false;
            fwrite(iw, "(/,' LATTICE  --  Truncated Octahedron',' Incompatible with Defined Cell')");
        }
    }
    b.xbox2 = b.xbox / 2, b.ybox2 = b.ybox / 2, b.zbox2 = b.zbox / 2;
    // Inside the cube, the octahedron is the region where |x| + |y| + |z| is at most three
    // quarters of the edge; octahedron_fold tests against this value.
    if (b.octahedron) b.box34 = 0.75 * b.xbox;
    constexpr double DEG = 0.017453292519943295;
    if (b.orthogonal || b.octahedron) {
        b.beta_sin = 1, b.beta_cos = 0, b.gamma_sin = 1, b.gamma_cos = 0, b.beta_term = 0, b.gamma_term = 1;
    } else if (b.monoclinic) {
        b.beta_sin = std::sin(b.beta * DEG), b.beta_cos = std::cos(b.beta * DEG);
        b.gamma_sin = 1, b.gamma_cos = 0, b.beta_term = 0, b.gamma_term = b.beta_sin;
    } else {
        const double ca = std::cos(b.alpha * DEG);
        b.beta_sin = std::sin(b.beta * DEG), b.beta_cos = std::cos(b.beta * DEG);
        b.gamma_sin = std::sin(b.gamma * DEG), b.gamma_cos = std::cos(b.gamma * DEG);
        // beta_term and gamma_term are the y and z components of a unit vector along the c-axis,
        // with a along x and b in the xy plane. For gamma 120 and the other angles 90 they are 0
        // and 1, as for a c-axis that stands upright.
        b.beta_term = (ca - b.beta_cos * b.gamma_cos) / b.gamma_sin;
        b.gamma_term = std::sqrt(1 - ca * ca - b.beta_cos * b.beta_cos - b.gamma_cos * b.gamma_cos +
                                 2 * ca * b.beta_cos * b.gamma_cos) /
                       b.gamma_sin;
    }
    double hx, hy, hz;
    // Half-widths of the cell in each direction, shortened by the sines when it is skewed. For the
    // octahedron the factor is sqrt(3)/4, the distance from the centre to a hexagonal face: 8.66
    // for an edge of 20.
    if (b.orthogonal) hx = b.xbox2, hy = b.ybox2, hz = b.zbox2;
    else if (b.monoclinic) hx = b.xbox2 * b.beta_sin, hy = b.ybox2, hz = b.zbox2 * b.beta_sin;
    else if (b.triclinic) hx = b.xbox2 * b.beta_sin * b.gamma_sin, hy = b.ybox2 * b.gamma_sin, hz = b.zbox2 * b.beta_sin;
    else hx = hy = hz = 0.4330127018922193 * b.xbox;
    const double boxmax = std::min({hx, hy, hz});
    // The van der Waals cutoff counts in every case, the other two just when there are charges or
    // dipoles for them to act on.
    double reach = CUTOFF.vdwcut;
    if (CHARGE.nion > 0) reach = std::max(reach, CUTOFF.chgcut);
    if (DIPOLET.ndipole > 0) reach = std::max(reach, CUTOFF.dplcut);
    // A minimum image covers interactions up to the smallest half-width. Beyond that, the cell has
    // to be replicated, which is not supported for the octahedron.
    if (boxmax < reach) {
        BOUND.use_replica = true;
        if (b.octahedron) {
            fwrite(iw, "(/,' LATTICE  --  Truncated Octahedron',' cannot be Replicated')");
            fatal();
        }
    }
    // Counted in doubles: a huge reach must reach the limit test, not overflow an integer.
    auto count = [&](double h) {
        // Gives the smallest whole number of half-widths that covers the reach. For a half-width
        // of 5, a reach of 12 gives 2 and then 3, while a reach of 10 stays at 2. A reach shorter
        // than the half-width gives 1.
        double n = std::floor(reach / h);
        if (n * h < reach) n += 1;
        return n;
    };
    const double fx = count(hx), fy = count(hy), fz = count(hz);
    // The original cell is not a replicate, hence the minus one. The limit test uses this double,
    // while ncell receives a clamped copy that fits its type.
    const double cells = fx * fy * fz - 1;
    CELL.ncell = int32_t(std::min(cells, double(INT32_MAX)));
    if (cells > MAXCELL) {
        fwrite(iw, "(/,' LATTICE  --  Increase MAXCELL or Decrease',' the Interaction Cutoffs')");
        fatal();
    }
    const int nx = int(fx), ny = int(fy), nz = int(fz);
    CELL.xcell = nx * b.xbox, CELL.ycell = ny * b.ybox, CELL.zcell = nz * b.zbox;
    // Replicates are numbered from 1 with the x offset changing fastest, and the original cell is
    // left out. Two cells along x and one along the others give the single entry 1,0,0.
    int c = 0;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                if (i != 0 || j != 0 || k != 0) CELL.icell[size_t(++c)] = {i, j, k};
    CELL.xcell2 = CELL.xcell / 2, CELL.ycell2 = CELL.ycell / 2, CELL.zcell2 = CELL.zcell / 2;
    if (INFORM.debug)
        fwrite(iw, "(/,' LATTICE  --  Periodicity using ',I2,' x',I2,' x',I2,' Set of Cell Replicates')", nx, ny, nz);
}

namespace {

// Brings a coordinate into the range from -half to half, both ends included. With half 10 and full
// 20, 27 becomes 7 and -31 becomes 9. full must be positive, or the loops would not end.
void wrap(double& s, double half, double full) {
    while (s > half) s -= full;
    while (s < -half) s += full;
}

// Undoes from_box by back substitution. Only w contributes to z, so it is found first, then v from
// y, then u from x; the order cannot change. The results are lengths along the cell axes, not
// fractions, so they can be compared with the box edges.
void to_box(double x, double y, double z, double& u, double& v, double& w) {
    const auto& b = BOXES;
    if (b.monoclinic) {
        w = z / b.beta_sin;
        u = x - w * b.beta_cos;
        v = y;
    } else if (b.triclinic) {
        w = z / b.gamma_term;
        v = (y - w * b.beta_term) / b.gamma_sin;
        u = x - v * b.gamma_cos - w * b.beta_cos;
    } else u = x, v = y, w = z;
}

// Adds up the steps along the three cell axes to get Cartesian coordinates. In a monoclinic cell
// with beta 120, w = 2 alone gives x = -1 and z = 1.732.
void from_box(double u, double v, double w, double& x, double& y, double& z) {
    const auto& b = BOXES;
    if (b.monoclinic) {
        x = u + w * b.beta_cos;
        y = v;
        z = w * b.beta_sin;
    } else if (b.triclinic) {
        x = u + v * b.gamma_cos + w * b.beta_cos;
        y = v * b.gamma_sin + w * b.beta_term;
        z = w * b.gamma_term;
    } else x = u, y = v, z = w;
}

// Expects a point already wrapped into the cube. A point beyond an octahedral face moves by half
// an edge along each axis, towards the opposite corner: with edge 20 the limit is 15, and 8,6,4
// becomes -2,-4,-6.
void octahedron_fold(double& u, double& v, double& w) {
    const auto& b = BOXES;
    if (std::fabs(u) + std::fabs(v) + std::fabs(w) > b.box34) {
        // A zero coordinate is treated as positive, so that 0.0 and -0.0 move the same way;
        // copysign alone would tell them apart.
        u -= std::copysign(b.xbox2, u == 0 ? 1.0 : u);
        v -= std::copysign(b.ybox2, v == 0 ? 1.0 : v);
        w -= std::copysign(b.zbox2, w == 0 ? 1.0 : w);
    }
}

}  // namespace

// Moves each molecule as a whole so that its centre of mass lies in the cell, which keeps bonded
// atoms together even if some stick out. Needs the atom lists and masses from molecule and the box
// data from lattice.
void bounds() {
    const auto& b = BOXES;
    for (int m = 1; m <= MOLCUL.nmol; ++m) {
        double cx = 0, cy = 0, cz = 0;
        const int lo = MOLCUL.imol[size_t(m)][0], hi = MOLCUL.imol[size_t(m)][1];
        for (int j = lo; j <= hi; ++j) {
            const size_t a = size_t(MOLCUL.kmol[size_t(j)]);
            cx += ATMTYP.mass[a] * ATOMST.x[a], cy += ATMTYP.mass[a] * ATOMST.y[a], cz += ATMTYP.mass[a] * ATOMST.z[a];
        }
        const double mm = MOLCUL.molmass[size_t(m)];
        cx /= mm, cy /= mm, cz /= mm;
        double u, v, w;
        to_box(cx, cy, cz, u, v, w);
        // Wrapping uses the single box, not the replicated block that image and lights use.
        wrap(u, b.xbox2, b.xbox);
        wrap(v, b.ybox2, b.ybox);
        wrap(w, b.zbox2, b.zbox);
        if (b.octahedron) octahedron_fold(u, v, w);
        double nx, ny, nz;
        from_box(u, v, w, nx, ny, nz);
        // The same displacement is added to every atom, so the distances within the molecule are
        // unchanged.
        for (int j = lo; j <= hi; ++j) {
            const size_t a = size_t(MOLCUL.kmol[size_t(j)]);
            ATOMST.x[a] += nx - cx, ATOMST.y[a] += ny - cy, ATOMST.z[a] += nz - cz;
        }
    }
}

// Replaces a separation vector by its nearest periodic image. A cell of 0 or less means no offset,
// and a positive one first shifts the vector by that replicate, so a caller can step through 1 to
// ncell to reach the images beyond the first.
void image(double& xr, double& yr, double& zr, int cell) {
    const auto& b = BOXES;
    const auto& c = CELL;
    // lattice does not allow replicates of an octahedron, so the cell argument plays no part here
    // and the wrap uses the cube itself.
    if (b.octahedron) {
        wrap(xr, b.xbox2, b.xbox);
        wrap(yr, b.ybox2, b.ybox);
        wrap(zr, b.zbox2, b.zbox);
        octahedron_fold(xr, yr, zr);
        return;
    }
    double ox = 0, oy = 0, oz = 0;
    if (cell > 0) {
        ox = c.icell[size_t(cell)][0] * b.xbox, oy = c.icell[size_t(cell)][1] * b.ybox, oz = c.icell[size_t(cell)][2] * b.zbox;
    }
    if (b.orthogonal) {
        xr += ox, yr += oy, zr += oz;
        // The wrap is over the whole replicated block, so the offset added above is kept as a
        // distinct image. With one cell per axis the block equals the box.
        wrap(xr, c.xcell2, c.xcell);
        wrap(yr, c.ycell2, c.ycell);
        wrap(zr, c.zcell2, c.zcell);
        return;
    }
    // In a skewed cell the periodic shifts run along the cell axes, so the vector is converted,
    // shifted and wrapped there, then converted back.
    double u, v, w;
    to_box(xr, yr, zr, u, v, w);
    u += ox, v += oy, w += oz;
    wrap(u, c.xcell2, c.xcell);
    wrap(v, c.ycell2, c.ycell);
    wrap(w, c.zcell2, c.zcell);
    from_box(u, v, w, xr, yr, zr);
}

}  // namespace korvid

namespace korvid {

// Prepares a neighbour search by sorting: all sites and their images are sorted along each axis,
// and every site gets a window of sorted positions per axis. On entry x, y and z hold the sites
// from index 1; on return they hold the sorted coordinates, and map gives the site behind each
// entry. The cutoff comes from SHUNT, so switch_ must be called first with the wanted mode.
void lights(int nsite, std::vector<int32_t>& map, std::vector<double>& x, std::vector<double>& y,
            std::vector<double>& z) {
    const auto& b = BOXES;
    const auto& c = CELL;
    const int iw = IOUNIT.iout;
    const double cutoff = SHUNT.off;
    // More than two cells along an axis cannot be handled here, because the half-block cap on the
    // windows would then be wider than the box.
    if (BOUND.use_replica && (b.xbox < c.xcell / 2 || b.ybox < c.ycell / 2 || b.zbox < c.zcell / 2)) {
        fwrite(iw, "(/,' LIGHTS  --  Cutoff Distance is Too Large',' for Method of Lights')");
        fatal();
    }
    if (BOUND.use_bounds && b.octahedron) {
        fwrite(iw, "(/,' LIGHTS  --  Method of Lights unsuitable',' for Truncated Octahedron')");
        fatal();
    }
    const int ncell = BOUND.use_replica ? c.ncell : 0;
    // One block of entries for the sites and one for each replicate, all counted from 1.
    const int n = nsite * (ncell + 1);
    // The tables hold 1000 sites and, with at most two cells along an axis, 8 blocks of them.
    if (nsite > MAXATM || n > 8 * MAXATM) {
        fwrite(iw, "(/,' LIGHTS  --  Too many Sites and Images',' for Method of Lights')");
        fatal();
    }
    x.resize(size_t(n + 1)), y.resize(size_t(n + 1)), z.resize(size_t(n + 1));
    map.assign(size_t(n + 1), 0);
    auto fold = [&](double& u, double& v, double& w) {
        wrap(u, c.xcell2, c.xcell);
        wrap(v, c.ycell2, c.ycell);
        wrap(w, c.zcell2, c.zcell);
    };
    // The sites go to lengths along the cell axes and stay in them, so sorting and windows work in
    // those coordinates for a skewed cell.
    if (BOUND.use_image)
        for (int s = 1; s <= nsite; ++s) {
            double u, v, w;
            to_box(x[size_t(s)], y[size_t(s)], z[size_t(s)], u, v, w);
            fold(u, v, w);
            x[size_t(s)] = u, y[size_t(s)] = v, z[size_t(s)] = w;
        }
    for (int k = 1; k <= ncell; ++k)
        for (int s = 1; s <= nsite; ++s) {
            // Entry k * nsite + s is site s in replicate k. With 100 sites, site 7 in replicate 2
            // is entry 207, and map recovers it as 206 % 100 + 1 = 7.
            const size_t e = size_t(k * nsite + s);
            double u = x[size_t(s)] + c.icell[size_t(k)][0] * b.xbox, v = y[size_t(s)] + c.icell[size_t(k)][1] * b.ybox,
                   w = z[size_t(s)] + c.icell[size_t(k)][2] * b.zbox;
            fold(u, v, w);
            x[e] = u, y[e] = v, z[e] = w;
        }
    for (int e = 1; e <= n; ++e) map[size_t(e)] = (e - 1) % nsite + 1;
    LIGHT.nlight = n;
    // Sorted with each value beside its entry, so that the comparisons read neighbouring memory.
    struct Keyed {
        double v;
        int32_t e;
    };
    std::vector<Keyed> keyed(static_cast<size_t>(n));
    // Sorts the entries along one axis and records the order both ways: at gives the entry at a
    // sorted position, rank the position of an entry. Each undoes the other.
    auto order = [&](const std::vector<double>& v, std::vector<int32_t>& at, std::vector<int32_t>& rank, bool ties) {
        for (int e = 1; e <= n; ++e) keyed[size_t(e - 1)] = {v[size_t(e)], e};
        std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& bb) {
            if (a.v != bb.v) return a.v < bb.v;
            // Where coordinates are equal, this places images of the same site next to each other
            // instead of ordering by replicate. The entry number decides last, which makes the
            // result reproducible although std::sort is not stable.
            if (ties && a.e % nsite != bb.e % nsite) return a.e % nsite < bb.e % nsite;
            return a.e < bb.e;
        });
        at.assign(size_t(n + 1), 0);
        rank.assign(size_t(n + 1), 0);
        for (int p = 1; p <= n; ++p) at[size_t(p)] = keyed[size_t(p - 1)].e, rank[size_t(at[size_t(p)])] = p;
    };
    // Copies in entry order, then the arrays themselves sorted.
    const std::vector<double> ex = x, ey = y, ez = z;
    order(ex, LIGHT.locx, LIGHT.rgx, ncell > 0);
    order(ey, LIGHT.locy, LIGHT.rgy, false);
    order(ez, LIGHT.locz, LIGHT.rgz, false);
    // From here on x, y and z are indexed by sorted position, each with its own order, so the same
    // index no longer means the same entry in all three.
    for (int p = 1; p <= n; ++p)
        x[size_t(p)] = ex[size_t(LIGHT.locx[size_t(p)])], y[size_t(p)] = ey[size_t(LIGHT.locy[size_t(p)])],
        z[size_t(p)] = ez[size_t(LIGHT.locz[size_t(p)])];
    // In a skewed cell, a sphere of the cutoff radius spans more than the cutoff along the cell
    // axes. For beta 120 and a cutoff of 9 the widths are 10.39 along c and 14.20 along a.
    double xw = cutoff, yw = cutoff, zw = cutoff;
    if (BOUND.use_image) {
        if (b.monoclinic) {
            zw = cutoff / b.beta_sin;
            xw = cutoff + zw * std::fabs(b.beta_cos);
        } else if (b.triclinic) {
            zw = cutoff / b.gamma_term;
            yw = (cutoff + zw * std::fabs(b.beta_term)) / b.gamma_sin;
            xw = cutoff + yw * std::fabs(b.gamma_cos) + zw * std::fabs(b.beta_cos);
        }
        // Past half a block, the nearest image lies on the other side, so a wider window would
        // take in entries twice.
        xw = std::min(xw, c.xcell2), yw = std::min(yw, c.ycell2), zw = std::min(zw, c.zcell2);
    }
    const bool cyclic = BOUND.use_image;
    for (auto* v : {&LIGHT.kbx, &LIGHT.kby, &LIGHT.kbz, &LIGHT.kex, &LIGHT.key, &LIGHT.kez}) v->assign(size_t(nsite + 1), 0);
    // One axis: the window of each site from its own sorted position, found by bisection over the
    // sorted list read cyclically (a position past the end stands for the entry there shifted by
    // the block length) when the minimum image is in use.
    auto windows = [&](const std::vector<double>& v, const std::vector<int32_t>& rank, double width, double block,
                       std::vector<int32_t>& first, std::vector<int32_t>& last, bool forward_only) {
        // With 100 entries, position 103 is the third entry moved up by one block, so values keep
        // rising across the seam and bisection stays valid.
        auto value = [&](int q) {  // q from 1 - n to 2n
            if (q > n) return v[size_t(q - n)] + block;
            if (q < 1) return v[size_t(q + n)] - block;
            return v[size_t(q)];
        };
        for (int s = 1; s <= nsite; ++s) {
            const int p = rank[size_t(s)];
            const double at = v[size_t(p)];
            // going up: the last position whose coordinate exceeds the site's by less than the width
            int lo = p, hi = cyclic ? p + n - 1 : n;  // value(lo) - at < width holds
            while (lo < hi) {
                // Rounds up because lo moves to mid; rounding down could leave lo and hi unchanged
                // when they differ by one. The downward search moves hi to mid and rounds down for
                // the same reason.
                const int mid = lo + (hi - lo + 1) / 2;
                if (value(mid) - at < width) lo = mid;
                else hi = mid - 1;
            }
            // Positions are folded back into 1 to n, so last can be smaller than first. From
            // position 98 of 100, a search that reaches 103 stores 3, and a reader must go on from
            // the end of the list to its start.
            last[size_t(s)] = lo > n ? lo - n : lo;
            if (forward_only) {
                first[size_t(s)] = p;
                continue;
            }
            // going down: the lowest position whose coordinate is below the site's by at most the width
            lo = cyclic ? p - n + 1 : 1, hi = p;  // at - value(hi) <= width holds
            while (lo < hi) {
                const int mid = lo + (hi - lo) / 2;
                if (at - value(mid) <= width) hi = mid;
                else lo = mid + 1;
            }
            first[size_t(s)] = hi < 1 ? hi + n : hi;
        }
    };
    // Along x a window runs upwards from the site itself, so a pair is met from one of its two
    // members and not from both. Along y and z the partner can lie on either side, so those
    // windows extend both ways.
    windows(x, LIGHT.rgx, xw, c.xcell, LIGHT.kbx, LIGHT.kex, true);
    windows(y, LIGHT.rgy, yw, c.ycell, LIGHT.kby, LIGHT.key, false);
    windows(z, LIGHT.rgz, zw, c.zcell, LIGHT.kbz, LIGHT.kez, false);
}

}  // namespace korvid
