// Mutation hybrids for free-energy perturbation: the LAMBDA and MUTATE keywords, and the hybrid
// model in which every parameter that involves a mutated atom is mixed linearly between the
// atom's initial (lambda 0) and final (lambda 1) type.
#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "mm/mm.h"
#include "mm/text.h"

namespace korvid {

std::string keyword_of(const std::string& line, int& next);

namespace {

// The position is one-based: next = 1 gives the whole line, and for a line of 10 characters next =
// 11 gives an empty string instead of an out-of-range substr.
std::string rest_of(const std::string& line, int next) {
    return next - 1 < int(line.size()) ? line.substr(size_t(next - 1)) : std::string();
}
// A prefix test, so text or padding after the name does not matter, while a setting shorter than
// the name never matches.
bool starts(const std::string& setting, const char* name) {
    const std::string n(name);
    return setting.compare(0, n.size(), n) == 0;
}

// The smaller number goes first, so both directions of a bond give one key: (5, 2) and (2, 5) both
// become 2 then 5. The numbers are classes for most tables and types for the bond dipoles.
std::string key2(int a, int b) { return b < a ? numeral(b) + numeral(a) : numeral(a) + numeral(b); }
// The centre stays in the middle and only the ends are ordered, so (7, 3, 2) becomes 2, 3, 7.
std::string key3(int a, int b, int c) {
    return c < a ? numeral(c) + numeral(b) + numeral(a) : numeral(a) + numeral(b) + numeral(c);
}
// The inner pair decides the direction, and the outer pair only breaks a tie. (1, 5, 4, 2) is
// reversed to 2, 4, 5, 1 because 5 > 4; (9, 4, 4, 3) is reversed to 3, 4, 4, 9 because the inner
// pair is equal and 9 > 3.
std::string key4(int a, int b, int c, int d) {
    const bool fwd = b < c || (b == c && a <= d);
    return fwd ? numeral(a) + numeral(b) + numeral(c) + numeral(d) : numeral(d) + numeral(c) + numeral(b) + numeral(a);
}

// The first entry of a keyed table (within its first cap entries) with the given key.
template <class E>
const E* find_key(const Keyed<E>& t, const std::string& key) {
    // The result points into the table itself, so it must not be kept across a change to the
    // table. A null result leaves the caller's zero defaults in place.
    const size_t n = std::min(t.e.size(), t.cap);
    for (size_t i = 0; i < n; ++i)
        if (t.e[i].key == key) return &t.e[i];
    return nullptr;
}

// The mutation of atom i (its index in MUTANT), or -1.
int mutation_of(int i) {
    // The flags are indexed by atom number and the records from zero, hence -1 and not 0 for no
    // mutation. The flag test spares unmutated atoms the scan; an atom listed twice is answered by
    // its first record.
    if (!MUTANT.mut[size_t(i)]) return -1;
    for (int k = 0; k < MUTANT.nmut; ++k)
        if (MUTANT.imut[size_t(k)] == i) return k;
    return -1;
}
// The class of atom i in the initial (state 0) or final (state 1) type.
int cls_in(int i, int state) {
    // An unmutated atom has the same class in both states, so a lookup differs between the states
    // only through the mutated atoms of the term.
    const int k = mutation_of(i);
    if (k < 0) return ATMTYP.cls[size_t(i)];
    return state == 0 ? MUTANT.class0[size_t(k)] : MUTANT.class1[size_t(k)];
}
// Gatekeeper of the term loops: a term for which this is false keeps the parameters that the model
// set-up gave it.
bool any_mutated(std::initializer_list<int> at) {
    for (int i : at)
        if (MUTANT.mut[size_t(i)]) return true;
    return false;
}

// Linear in lambda: with lambda 0.25, v0 = 4 and v1 = 8 the result is 0.25 * 8 + 0.75 * 4 = 5.
double mix(double v0, double v1) { return MUTANT.lambda * v1 + (1.0 - MUTANT.lambda) * v0; }
// A geometry value: a zero in one state stands for a missing parameter and takes the other's.
double mix_geometry(double v0, double v1) {
    // With lengths 0 and 1.5 the result is 1.5 at any lambda, where a plain mix at lambda 0.5
    // would pull the bond to 0.75. The second test sees the updated v0, so two zeros stay zero.
    if (v0 == 0) v0 = v1;
    if (v1 == 0) v1 = v0;
    return mix(v0, v1);
}

// Gives each mutation a new atom type of its own, placed after the last type in use, and moves the
// atom to it. The atom's class in ATMTYP.cls is left alone, and hvdw relies on it to choose the
// table row it rewrites. The end-state types remain available through MUTANT.
void hatom() {
    // If the search below finds no free entry, the table counts as full and any mutation at all
    // fails the size check.
    int used = MAXTYP;
    for (int t = 1; t <= MAXTYP; ++t) {
        const std::string s = fitted(KATOMS.symbol[size_t(t)], 3);
        // A type already marked HYB ends the search like a blank one, so a repeated run writes
        // over the earlier hybrid types and does not add more behind them.
        if (s == "   " || s == "HYB") {
            used = t - 1;
            break;
        }
    }
    if (used + MUTANT.nmut > MAXTYP) {
        // Hybrid types past the table would overwrite memory; none is made and the set-up stops.
        if (mm_master()) fwrite(IOUNIT.iout, "(/,' HATOM  --  Too many Sites to be Altered;',' Increase MAXTYP')");
        // The return leaves the atoms untouched. The other steps of hybrid still run, and the flag
        // stops the program at the end of hybrid.
        INFORM.abort = true;
        return;
    }
    for (int k = 0; k < MUTANT.nmut; ++k) {
        // With 100 types in use and three mutations, the hybrid types are 101, 102 and 103, in the
        // order of the MUTATE lines.
        const int t = used + k + 1, i = MUTANT.imut[size_t(k)];
        KATOMS.symbol[size_t(t)] = "HYB";
        KATOMS.describe[size_t(t)] = "Hybrid Atom Type";
        KATOMS.atmnum[size_t(t)] = 0;
        KATOMS.ligand[size_t(t)] = 0;
        KATOMS.atmcls[size_t(t)] = ATMTYP.cls[size_t(i)];
        KATOMS.weight[size_t(t)] =
            mix(KATOMS.weight[size_t(MUTANT.type0[size_t(k)])], KATOMS.weight[size_t(MUTANT.type1[size_t(k)])]);
        ATOMST.type[size_t(i)] = t;
        ATMTYP.name[size_t(i)] = KATOMS.symbol[size_t(t)];
        ATMTYP.atomic[size_t(i)] = 0;
        ATMTYP.mass[size_t(i)] = KATOMS.weight[size_t(t)];
        ATMTYP.valence[size_t(i)] = 0;
        ATMTYP.describe[size_t(i)] = KATOMS.describe[size_t(t)];
    }
}

bool verbose_out() { return INFORM.verbose && mm_master(); }

// Looks up each affected bond once per end state and mixes the two results. A bond with no entry
// in one state has force constant 0 there: 300 against a missing entry gives 150 at lambda 0.5,
// while the length stays that of the entry found.
void hbond() {
    bool header = true;
    for (int n = 1; n <= BOND.nbond; ++n) {
        const int a = BOND.ibnd[size_t(n)][0], b = BOND.ibnd[size_t(n)][1];
        if (!any_mutated({a, b})) continue;
        double k[2] = {0, 0}, len[2] = {0, 0};
        for (int s = 0; s < 2; ++s)
            if (const BondEntry* e = find_key(PARAMS.bond[0], key2(cls_in(a, s), cls_in(b, s)))) k[s] = e->k, len[s] = e->len;
        BOND.bk[size_t(n)] = mix(k[0], k[1]);
        BOND.bl[size_t(n)] = mix_geometry(len[0], len[1]);
        if (verbose_out()) {
            // The heading waits for the first affected bond, so a run that changes none prints no
            // empty table. The other steps with a header flag work the same way.
            if (header)
                fwrite(IOUNIT.iout, "(/,' Hybrid Bond Stretching Parameters :',/,/,6X,'Atom Numbers',9X,'KS',7X,'Length',/)");
            header = false;
            fwrite(IOUNIT.iout, "(6X,2I5,F14.3,F12.4)", a, b, BOND.bk[size_t(n)], BOND.bl[size_t(n)]);
        }
    }
}

// Same scheme as hbond with three classes. Only the first ideal angle of an entry, ang[0], takes
// part in the mixture.
void hangle() {
    bool header = true;
    for (int n = 1; n <= ANGLE.nangle; ++n) {
        const int a = ANGLE.iang[size_t(n)][0], b = ANGLE.iang[size_t(n)][1], c = ANGLE.iang[size_t(n)][2];
        if (!any_mutated({a, b, c})) continue;
        double k[2] = {0, 0}, ang[2] = {0, 0};
        for (int s = 0; s < 2; ++s)
            if (const AngleEntry* e = find_key(PARAMS.angle[0], key3(cls_in(a, s), cls_in(b, s), cls_in(c, s))))
                k[s] = e->k, ang[s] = e->ang[0];
        ANGLE.acon[size_t(n)] = mix(k[0], k[1]);
        ANGLE.anat[size_t(n)] = mix_geometry(ang[0], ang[1]);
        if (verbose_out()) {
            if (header)
                fwrite(IOUNIT.iout, "(/,' Hybrid Angle Bending Parameters :',/,/,6X,'Atom Numbers',9X,'KB',8X,'Angle',/)");
            header = false;
            fwrite(IOUNIT.iout, "(3X,3I5,2F12.3)", a, b, c, ANGLE.acon[size_t(n)], ANGLE.anat[size_t(n)]);
        }
    }
}

void htors() {
    bool header = true;
    for (int n = 1; n <= TORST.ntors; ++n) {
        const auto& t = TORST.itors[size_t(n)];
        if (!any_mutated({t[0], t[1], t[2], t[3]})) continue;
        // Both states start at zero, so a torsion missing from one state fades out in amplitude,
        // while mix_geometry keeps the phase of the state that has it. Element 0 is unused; the
        // folds run from 1 to 3.
        std::array<double, 4> v[2]{}, ph[2]{};
        for (int s = 0; s < 2; ++s)
            if (const TorsEntry* e =
                    find_key(PARAMS.tors[0], key4(cls_in(t[0], s), cls_in(t[1], s), cls_in(t[2], s), cls_in(t[3], s))))
                for (int f = 1; f <= 3; ++f) v[s][size_t(f)] = e->v[size_t(f)], ph[s][size_t(f)] = e->ph[size_t(f)];
        auto& out = TORST.t[size_t(n)];
        // Only the amplitude and phase change; the cosine and sine of the phase stay as they were.
        for (int f = 1; f <= 3; ++f) {
            out[size_t(f)].v = mix(v[0][size_t(f)], v[1][size_t(f)]);
            out[size_t(f)].phase = mix_geometry(ph[0][size_t(f)], ph[1][size_t(f)]);
        }
        if (verbose_out()) {
            if (header)
                fwrite(IOUNIT.iout, "(/,' Hybrid Torsional Parameters :',/,/,6X,'Atom Numbers',17X,'KT1',14X,'KT2',14X,"
                                    "'KT3',/)");
            header = false;
            fwrite(IOUNIT.iout, "(1X,4I5,4X,3(F10.4,F7.3))", t[0], t[1], t[2], t[3], out[1].v, out[1].phase, out[2].v,
                   out[2].phase, out[3].v, out[3].phase);
        }
    }
}

// Works in two passes: the first stores the mixed radius and well depth under each mutated atom's
// class, the second rebuilds the pair tables for those classes against every class. Only rows and
// columns of these classes are touched.
void hvdw() {
    // Each mixture starts from the table as read: several mutated atoms of one class would
    // otherwise mix the class's already mixed values again (the later mutation's mixture is kept).
    const auto table = PARAMS.vdw;
    for (int k = 0; k < MUTANT.nmut; ++k) {
        const int b = ATMTYP.cls[size_t(MUTANT.imut[size_t(k)])];
        const auto& v0 = table[size_t(MUTANT.class0[size_t(k)])];
        const auto& v1 = table[size_t(MUTANT.class1[size_t(k)])];
        const double rd = mix(v0[0], v1[0]), ep = mix(v0[1], v1[1]);
        PARAMS.vdw[size_t(b)][0] = rd, PARAMS.vdw[size_t(b)][1] = ep;
    }
    // This must be a separate loop. The partner class c may itself belong to a mutated atom, and
    // its mixture has to be in place before any pair is combined.
    for (int k = 0; k < MUTANT.nmut; ++k) {
        const int b = ATMTYP.cls[size_t(MUTANT.imut[size_t(k)])];
        const double rb = PARAMS.vdw[size_t(b)][0], eb = PARAMS.vdw[size_t(b)][1];
        for (int c = 1; c <= MAXCLASS; ++c) {
            const double rc = PARAMS.vdw[size_t(c)][0], ec = PARAMS.vdw[size_t(c)][1];
            double rd = 0, ep = 0;
            // A pair of zero radii keeps distance 0; the cubic mean would otherwise divide zero by
            // zero. For radii 1 and 2 the geometric rule gives about 2.83, the cubic mean 2 * 9 /
            // 5 = 3.6 and the default sum 3.
            if (rb != 0 || rc != 0) {
                const std::string& rule = VDWPOT.radrule;
                if (starts(rule, "GEOMETRIC")) rd = 2 * std::sqrt(rb) * std::sqrt(rc);
                else if (starts(rule, "CUBIC-MEAN")) rd = 2 * (rb * rb * rb + rc * rc * rc) / (rb * rb + rc * rc);
                else rd = rb + rc;
            }
            // The same guard protects the harmonic and HHG divisions. For depths 0.1 and 0.4 the
            // arithmetic rule gives 0.25, the harmonic 0.16, HHG about 0.178 and the default
            // geometric mean 0.2.
            if (eb != 0 || ec != 0) {
                const std::string& rule = VDWPOT.epsrule;
                if (starts(rule, "ARITHMETIC")) ep = 0.5 * (eb + ec);
                else if (starts(rule, "HARMONIC")) ep = 2 * eb * ec / (eb + ec);
                else if (starts(rule, "HHG")) {
                    const double s = std::sqrt(eb) + std::sqrt(ec);
                    ep = 4 * eb * ec / (s * s);
                } else ep = std::sqrt(eb) * std::sqrt(ec);
            }
            // Both index orders are written so that the pair tables stay symmetric.
            VDW.radmin[Vdw::at(b, c)] = VDW.radmin[Vdw::at(c, b)] = rd;
            VDW.epsilon[Vdw::at(b, c)] = VDW.epsilon[Vdw::at(c, b)] = ep;
        }
    }
    if (!verbose_out()) return;
    fwrite(IOUNIT.iout, "(/,' Hybrid van der Waals Parameters :',/,/,7X,'Atom Number    Radius     Epsilon')");
    for (int k = 0; k < MUTANT.nmut; ++k) {
        const int i = MUTANT.imut[size_t(k)], b = ATMTYP.cls[size_t(i)];
        double r = PARAMS.vdw[size_t(b)][0];
        // Only the printed number is converted to the DIAMETER and SIGMA settings; r is a local
        // copy, and the stored radius does not change.
        if (starts(VDWPOT.radsiz, "DIAMETER")) r *= 2.0;
        if (starts(VDWPOT.radtyp, "SIGMA")) r *= 0.8908987181403393;
        fwrite(IOUNIT.iout, "(6X,I8,F14.4,F12.4)", i, r, PARAMS.vdw[size_t(b)][1]);
    }
}

// Charges are looked up by atom type, not by class. An atom that already has a charge site is
// updated in place, even when the mixture is zero; otherwise a site is appended.
void hcharge() {
    bool header = true;
    for (int k = 0; k < MUTANT.nmut; ++k) {
        const int i = MUTANT.imut[size_t(k)];
        const double q0 = PARAMS.chg[size_t(MUTANT.type0[size_t(k)])], q1 = PARAMS.chg[size_t(MUTANT.type1[size_t(k)])];
        const double q = mix(q0, q1);
        bool written = false;
        for (int s = 1; s <= CHARGE.nion; ++s)
            if (CHARGE.iion[size_t(s)] == i) {
                CHARGE.pchg[size_t(s)] = q;
                written = true;
            }
        // The test looks at the two end states and not at the mixture: charges 0.4 and -0.4 mix to
        // 0 at lambda 0.5, yet the atom still gets its site. An atom uncharged in both states gets
        // none.
        if (!written && (q0 != 0 || q1 != 0)) {
            const int s = ++CHARGE.nion;
            CHARGE.iion[size_t(s)] = CHARGE.jion[size_t(s)] = CHARGE.kion[size_t(s)] = i;
            CHARGE.pchg[size_t(s)] = q;
            written = true;
        }
        if (written && verbose_out()) {
            if (header)
                fwrite(IOUNIT.iout, "(/,' Hybrid Atomic Partial Charge Parameters :',/,/,7X,'Atom Number',7X,'Charge',/)");
            header = false;
            fwrite(IOUNIT.iout, "(6X,I8,5X,F12.3)", i, q);
        }
    }
}

// Type of atom i in the initial (state 0) or final (state 1) state.
int type_in(int i, int state) {
    // ATOMST.type cannot answer for a mutated atom, because hatom has replaced it with the hybrid
    // type; the end-state types survive only in MUTANT.
    const int k = mutation_of(i);
    if (k < 0) return ATOMST.type[size_t(i)];
    return state == 0 ? MUTANT.type0[size_t(k)] : MUTANT.type1[size_t(k)];
}
// An end counts as hydrogen by the atomic number of its type in the state (the hybrid type
// itself has atomic number 0).
bool state_hydrogen(int i, int state) {
    const int t = type_in(i, state);
    return t >= 1 && t <= MAXTYP && KATOMS.atmnum[size_t(t)] <= 1;
}

// The stretch-bend list holds only angles with a term; a slot is found by its angle number.
int strbnd_slot(int angle) {
    // Slots are counted from 1, which leaves 0 free to mean that the angle has no term.
    for (int s = 1; s <= STRBND.nstrbnd; ++s)
        if (STRBND.isb[size_t(s)][0] == angle) return s;
    return 0;
}

// Keeps the stretch-bend list in step with the mixed constants: an affected angle gains a slot,
// has its slot rewritten, or loses it when the mixture is zero.
void hstrbnd() {
    bool header = true;
    // The neighbour list and the bond list of an atom run in parallel, so the position of y among
    // the neighbours of x also gives the number of their bond.
    auto bond_of = [](int x, int y) {
        for (int k = 1; k <= COUPLE.n12[size_t(x)]; ++k)
            if (COUPLE.i12[size_t(x)][size_t(k)] == y) return int(ATMLST.bndlist[size_t(x)][size_t(k)]);
        return 0;
    };
    for (int n = 1; n <= ANGLE.nangle; ++n) {
        const auto& a = ANGLE.iang[size_t(n)];
        if (!any_mutated({a[0], a[1], a[2]})) continue;
        // The constant by the number of hydrogen ends in each state; both bonds stay in the term
        // whatever its constants (a bond number 0 would measure the whole bond as its stretch).
        double k[2] = {0, 0};
        for (int s = 0; s < 2; ++s) {
            const int cb = cls_in(a[1], s);
            // A class outside the table contributes a zero constant for this state instead of an
            // index past the end.
            if (cb < 1 || cb > MAXCLASS) continue;
            // The index is 0, 1 or 2. An angle with two hydrogen ends uses entry 2; if one end
            // mutates from hydrogen to carbon, the final state uses entry 1, even though the
            // centre is unchanged.
            const int index = (state_hydrogen(a[0], s) ? 1 : 0) + (state_hydrogen(a[2], s) ? 1 : 0);
            k[s] = PARAMS.stbn[size_t(cb)][size_t(index)];
        }
        const double ksb = mix(k[0], k[1]);
        int slot = strbnd_slot(n);
        if (ksb != 0) {
            if (slot == 0) {
                slot = ++STRBND.nstrbnd;
                // One element more than the slot number, since element 0 is not used.
                STRBND.ksb.resize(size_t(slot + 1)), STRBND.isb.resize(size_t(slot + 1));
            }
            STRBND.ksb[size_t(slot)] = ksb;
            STRBND.isb[size_t(slot)] = {n, bond_of(a[1], a[0]), bond_of(a[1], a[2])};
            // A mutation can bring in the first such term of the model, so the term is switched on
            // here even if set-up left it off.
            POTENT.use[T_STRBND] = true;
            if (verbose_out()) {
                if (header) fwrite(IOUNIT.iout, "(/,' Hybrid Stretch-Bend Parameters :',/,/,6X,'Atom Numbers',9X,'KSB',/)");
                header = false;
                fwrite(IOUNIT.iout, "(3X,3I5,F12.3)", a[0], a[1], a[2], ksb);
            }
        } else if (slot != 0) {
            // Erasing moves every later slot down by one. Slot numbers must therefore not be
            // remembered across angles, which is why strbnd_slot searches afresh for each one.
            STRBND.ksb.erase(STRBND.ksb.begin() + slot), STRBND.isb.erase(STRBND.isb.begin() + slot);
            --STRBND.nstrbnd;
        }
    }
}

// The improper torsion parameters of centre i with its neighbours in one state, found as the
// model set-up finds them: the centre third, the neighbours in any of their six orders.
const TorsEntry* imptor_entry(int i, int state) {
    // The caller must make sure that the atom has exactly three neighbours, as himptor does.
    const int c = COUPLE.i12[size_t(i)][1], d = COUPLE.i12[size_t(i)][2], e = COUPLE.i12[size_t(i)][3];
    const int order[6][3] = {{c, d, e}, {d, c, e}, {c, e, d}, {e, c, d}, {d, e, c}, {e, d, c}};
    const std::string ci = numeral(cls_in(i, state));
    const size_t n = std::min(PARAMS.imptors.e.size(), PARAMS.imptors.cap);
    for (size_t t = 0; t < n; ++t) {
        const TorsEntry& en = PARAMS.imptors.e[t];
        // A key is four fields of three characters, so the third field, the centre, starts at
        // offset 6. This cheap test skips most work before the six orders are built; the length
        // check keeps short or blank keys out.
        if (en.key.size() < 12 || en.key.compare(6, 3, ci) != 0) continue;
        // The table order decides: the first entry that fits in any neighbour order wins, not the
        // entry that fits the first order.
        for (const auto& o : order)
            if (en.key == numeral(cls_in(o[0], state)) + numeral(cls_in(o[1], state)) + ci + numeral(cls_in(o[2], state)))
                return &en;
    }
    return nullptr;
}

void himptor() {
    bool header = true;
    for (int i = 1; i <= ATOMST.n; ++i) {
        if (COUPLE.n12[size_t(i)] != 3) continue;
        const auto& nb = COUPLE.i12[size_t(i)];
        if (!any_mutated({i, nb[1], nb[2], nb[3]})) continue;
        const TorsEntry* e[2] = {imptor_entry(i, 0), imptor_entry(i, 1)};
        // With no entry in either state nothing is mixed, and an improper torsion already in the
        // list keeps its values.
        if (!e[0] && !e[1]) continue;
        // The model keeps the centre third in an improper torsion's atoms, as its set-up stores them.
        int slot = 0;
        for (int s = 1; s <= IMPTOR.nitors && slot == 0; ++s)
            if (IMPTOR.iitors[size_t(s)][2] == i) slot = s;
        const bool fresh = slot == 0;
        if (fresh) {
            if (IMPTOR.nitors >= MAXIMP) {
                if (mm_master()) fwrite(IOUNIT.iout, "(/,' HIMPTOR  --  Too many Improper Torsions;',' Increase MAXIMP')");
                INFORM.abort = true;
                return;
            }
            slot = ++IMPTOR.nitors;
            // The same order as in the keys: two neighbours, the centre third, then the last
            // neighbour. The slot search above depends on the centre being at index 2.
            IMPTOR.iitors[size_t(slot)] = {nb[1], nb[2], i, nb[3]};
        }
        auto& out = IMPTOR.t[size_t(slot)];
        for (int f = 1; f <= 3; ++f) {
            const double v0 = e[0] ? e[0]->v[size_t(f)] : 0, v1 = e[1] ? e[1]->v[size_t(f)] : 0;
            const double p0 = e[0] ? e[0]->ph[size_t(f)] : 0, p1 = e[1] ? e[1]->ph[size_t(f)] : 0;
            out[size_t(f)].v = mix(v0, v1);
            out[size_t(f)].phase = mix_geometry(p0, p1);
            // A new entry has no cosine and sine yet; an existing one keeps its own.
            if (fresh) {
                out[size_t(f)].c = std::cos(out[size_t(f)].phase * 0.017453292519943295);
                out[size_t(f)].s = std::sin(out[size_t(f)].phase * 0.017453292519943295);
            }
        }
        POTENT.use[T_IMPTOR] = true;
        if (verbose_out()) {
            if (header)
                fwrite(IOUNIT.iout, "(/,' Hybrid Improper Torsional Parameters :',/,/,6X,'Atom Numbers',16X,'KIT1',13X,"
                                    "'KIT2',13X,'KIT3',/)");
            header = false;
            const auto& t = IMPTOR.iitors[size_t(slot)];
            fwrite(IOUNIT.iout, "(1X,4I5,4X,3(F10.4,F7.3))", t[0], t[1], t[2], t[3], out[1].v, out[1].phase, out[2].v,
                   out[2].phase, out[3].v, out[3].phase);
        }
    }
}

// Follows hstrbnd in adding, rewriting and removing slots, here by torsion number and with three
// constants per term.
void hstrtor() {
    bool header = true;
    for (int n = 1; n <= TORST.ntors; ++n) {
        const auto& t = TORST.itors[size_t(n)];
        // The parameters are keyed by the two middle atoms alone, so a mutation of an outer atom
        // cannot change them.
        if (!any_mutated({t[1], t[2]})) continue;
        std::array<double, 3> v[2]{};
        for (int s = 0; s < 2; ++s)
            if (const PairEntry* e = find_key(PARAMS.strtors, key2(cls_in(t[1], s), cls_in(t[2], s)))) v[s] = e->v;
        std::array<double, 3> k{};
        for (int f = 0; f < 3; ++f) k[size_t(f)] = mix(v[0][size_t(f)], v[1][size_t(f)]);
        int slot = 0;
        for (int s = 1; s <= STRTOR.nstrtor && slot == 0; ++s)
            if (STRTOR.ist[size_t(s)][0] == n) slot = s;
        // One nonzero constant is enough to keep the term; it is removed only when all three mix
        // to zero.
        if (k[0] != 0 || k[1] != 0 || k[2] != 0) {
            if (slot == 0) {
                // The term stretches the central bond of the torsion, found through the neighbours
                // of its second atom.
                int bond = 0;
                for (int j = 1; j <= COUPLE.n12[size_t(t[1])]; ++j)
                    if (COUPLE.i12[size_t(t[1])][size_t(j)] == t[2]) bond = ATMLST.bndlist[size_t(t[1])][size_t(j)];
                slot = ++STRTOR.nstrtor;
                STRTOR.kst.resize(size_t(slot + 1)), STRTOR.ist.resize(size_t(slot + 1));
                STRTOR.ist[size_t(slot)] = {n, bond};
            }
            STRTOR.kst[size_t(slot)] = k;
            POTENT.use[T_STRTOR] = true;
            if (verbose_out()) {
                if (header)
                    fwrite(IOUNIT.iout, "(/,' Hybrid Stretch-Torsion Parameters :',/,/,6X,'Atom Numbers',13X,'KST1',8X,"
                                        "'KST2',8X,'KST3',/)");
                header = false;
                fwrite(IOUNIT.iout, "(3X,4I5,3F12.3)", t[0], t[1], t[2], t[3], k[0], k[1], k[2]);
            }
        } else if (slot != 0) {
            // Later slots shift down here too, so the slot is searched for again with each
            // torsion.
            STRTOR.kst.erase(STRTOR.kst.begin() + slot), STRTOR.ist.erase(STRTOR.ist.begin() + slot);
            --STRTOR.nstrtor;
        }
    }
}

void hdipole() {
    bool header = true;
    const auto& table = PARAMS.dipole[0];
    for (int n = 1; n <= BOND.nbond; ++n) {
        const int a = BOND.ibnd[size_t(n)][0], b = BOND.ibnd[size_t(n)][1];
        if (!any_mutated({a, b})) continue;
        // A state without an entry has no moment and its position at mid-bond. Position 0.4
        // against a missing entry therefore gives 0.45 at lambda 0.5.
        double mu[2] = {0, 0}, pos[2] = {0.5, 0.5};
        for (int s = 0; s < 2; ++s) {
            const int ta = type_in(a, s), tb = type_in(b, s);
            const std::string key = key2(ta, tb);
            for (const PairEntry& e : table.e) {
                // A blank key marks the end of the entries. Unlike find_key, the scan goes on
                // after a match, so the last entry with the key counts.
                if (trimtext(e.key) == 0) break;
                if (e.key != key) continue;
                // The table holds the moment from the smaller type toward the larger.
                if (tb < ta) mu[s] = -e.v[0], pos[s] = 1 - e.v[1];
                else mu[s] = e.v[0], pos[s] = e.v[1];
            }
        }
        const double m = mix(mu[0], mu[1]), p = mix(pos[0], pos[1]);
        int slot = 0;
        for (int d = 1; d <= DIPOLET.ndipole && slot == 0; ++d) {
            // Either atom order matches. The atoms are then rewritten as a, b below, because the
            // sign and position just computed hold for that direction only.
            const auto& id = DIPOLET.idpl[size_t(d)];
            if ((id[0] == a && id[1] == b) || (id[0] == b && id[1] == a)) slot = d;
        }
        // A zero mixture creates no new dipole, but one already in the list keeps its slot with
        // moment zero.
        if (slot == 0 && m != 0) {
            slot = ++DIPOLET.ndipole;
            POTENT.use[T_DIPOLE] = true;
        }
        if (slot == 0) continue;
        DIPOLET.idpl[size_t(slot)] = {a, b};
        DIPOLET.bdpl[size_t(slot)] = m, DIPOLET.sdpl[size_t(slot)] = p;
        if (verbose_out()) {
            if (header)
                fwrite(IOUNIT.iout, "(/,' Hybrid Bond Dipole Moment Parameters :',/,/,6X,'Atom Numbers',7X,'Moment',7X,"
                                    "'Position',/)");
            header = false;
            fwrite(IOUNIT.iout, "(6X,2I5,2F15.3)", a, b, m, p);
        }
    }
}

}  // namespace

// Only fills MUTANT; no atom or parameter changes until hybrid runs. The atom count and the type
// table must be set up before, since they bound the input and supply the classes.
void mutate() {
    Mutant& m = MUTANT;
    // A fresh record drops the mutations of an earlier call, which would otherwise be added to.
    m = Mutant{};
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        const std::string k = keyword_of(line, next);
        if (k == "LAMBDA") {
            // A LAMBDA line after MUTATE lines would empty the list and leave the atoms flagged.
            if (m.nmut > 0) {
                if (mm_master())
                    fwrite(IOUNIT.iout, "(/,' MUTATE  --  LAMBDA must precede the MUTATE Lines :',/,1X,A)", line);
                fatal();
            }
            m.lambda = 0;
            FreeList fl(rest_of(line, next));
            fl.real(m.lambda);
        } else if (k == "MUTATE") {
            int32_t a = 0, t0 = 0, t1 = 0;
            FreeList fl(rest_of(line, next));
            // A line without three readable integers is passed over without a message, unlike one
            // whose numbers are out of range.
            if (!(fl.integer(a) && fl.integer(t0) && fl.integer(t1))) continue;
            // Atoms and types outside the model index past its tables.
            if (a < 1 || a > ATOMST.n || t0 < 1 || t0 > MAXTYP || t1 < 1 || t1 > MAXTYP || m.nmut >= MAXATM) {
                if (mm_master()) fwrite(IOUNIT.iout, "(/,' MUTATE  --  Atom or Atom Type outside the Model :',/,1X,A)", line);
                fatal();
            }
            // The records fill from index 0 and nmut is the next free one, so it is raised only
            // after all fields are stored; the flag beside them is indexed by atom number.
            m.imut[size_t(m.nmut)] = a;
            m.type0[size_t(m.nmut)] = t0, m.class0[size_t(m.nmut)] = KATOMS.atmcls[size_t(t0)];
            m.type1[size_t(m.nmut)] = t1, m.class1[size_t(m.nmut)] = KATOMS.atmcls[size_t(t1)];
            m.mut[size_t(a)] = true;
            ++m.nmut;
        }
    }
}

// Needs the list from mutate and a model whose terms are already set up, since the steps rewrite
// or extend existing lists. hatom goes first because it creates the hybrid types; the later steps
// reach the end states through MUTANT. Without mutations nothing is touched or printed.
void hybrid() {
    if (MUTANT.nmut == 0) return;
    if (mm_master()) fwrite(IOUNIT.iout, "(/,' Lambda Coupling Parameter for FEP :',F12.3)", MUTANT.lambda);
    hatom();
    hbond();
    hangle();
    hstrbnd();
    himptor();
    htors();
    hstrtor();
    hvdw();
    hcharge();
    hdipole();
    // Collects the aborts of hatom and himptor, which only set the flag and return.
    if (INFORM.abort) {
        if (mm_master())
            fwrite(IOUNIT.iout, "(/,' MECHANIC  --  Some Required Potential Energy',' Parameters are Undefined')");
        fatal();
    }
}

}  // namespace korvid
