// Mutation hybrids for free-energy perturbation: the LAMBDA and MUTATE keywords, and the hybrid
// model in which every parameter that involves a mutated atom is mixed linearly between the
// atom's initial (lambda 0) and final (lambda 1) type.
#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "input/off_forms.h"
#include "mm/mm.h"
#include "mm/text.h"

namespace korvid {

std::string keyword_of(const std::string& line, int& next);

namespace {

std::string rest_of(const std::string& line, int next) {
    return next - 1 < int(line.size()) ? line.substr(size_t(next - 1)) : std::string();
}
bool starts(const std::string& setting, const char* name) {
    const std::string n(name);
    return setting.compare(0, n.size(), n) == 0;
}

std::string key2(int a, int b) { return b < a ? numeral(b) + numeral(a) : numeral(a) + numeral(b); }
std::string key3(int a, int b, int c) {
    return c < a ? numeral(c) + numeral(b) + numeral(a) : numeral(a) + numeral(b) + numeral(c);
}
std::string key4(int a, int b, int c, int d) {
    const bool fwd = b < c || (b == c && a <= d);
    return fwd ? numeral(a) + numeral(b) + numeral(c) + numeral(d) : numeral(d) + numeral(c) + numeral(b) + numeral(a);
}

// The first entry of a keyed table (within its first cap entries) with the given key.
template <class E>
const E* find_key(const Keyed<E>& t, const std::string& key) {
    const size_t n = std::min(t.e.size(), t.cap);
    for (size_t i = 0; i < n; ++i)
        if (t.e[i].key == key) return &t.e[i];
    return nullptr;
}

// The mutation of atom i (its index in MUTANT), or -1.
int mutation_of(int i) {
    if (!MUTANT.mut[size_t(i)]) return -1;
    for (int k = 0; k < MUTANT.nmut; ++k)
        if (MUTANT.imut[size_t(k)] == i) return k;
    return -1;
}
// The class of atom i in the initial (state 0) or final (state 1) type.
int cls_in(int i, int state) {
    const int k = mutation_of(i);
    if (k < 0) return ATMTYP.cls[size_t(i)];
    return state == 0 ? MUTANT.class0[size_t(k)] : MUTANT.class1[size_t(k)];
}
bool any_mutated(std::initializer_list<int> at) {
    for (int i : at)
        if (MUTANT.mut[size_t(i)]) return true;
    return false;
}

double mix(double v0, double v1) { return MUTANT.lambda * v1 + (1.0 - MUTANT.lambda) * v0; }
// A geometry value: a zero in one state stands for a missing parameter and takes the other's.
double mix_geometry(double v0, double v1) {
    if (v0 == 0) v0 = v1;
    if (v1 == 0) v1 = v0;
    return mix(v0, v1);
}

void hatom() {
    int used = MAXTYP;
    for (int t = 1; t <= MAXTYP; ++t) {
        const std::string s = fitted(KATOMS.symbol[size_t(t)], 3);
        if (s == "   " || s == "HYB") {
            used = t - 1;
            break;
        }
    }
    if (used + MUTANT.nmut > MAXTYP) {
        // Hybrid types past the table would overwrite memory; none is made and the set-up stops.
        if (mm_master()) fwrite(IOUNIT.iout, "(/,' HATOM  --  Too many Sites to be Altered;',' Increase MAXTYP')");
        INFORM.abort = true;
        return;
    }
    for (int k = 0; k < MUTANT.nmut; ++k) {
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
            if (header)
                fwrite(IOUNIT.iout, "(/,' Hybrid Bond Stretching Parameters :',/,/,6X,'Atom Numbers',9X,'KS',7X,'Length',/)");
            header = false;
            fwrite(IOUNIT.iout, "(6X,2I5,F14.3,F12.4)", a, b, BOND.bk[size_t(n)], BOND.bl[size_t(n)]);
        }
    }
}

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
    for (int k = 0; k < MUTANT.nmut; ++k) {
        const int b = ATMTYP.cls[size_t(MUTANT.imut[size_t(k)])];
        const double rb = PARAMS.vdw[size_t(b)][0], eb = PARAMS.vdw[size_t(b)][1];
        for (int c = 1; c <= MAXCLASS; ++c) {
            const double rc = PARAMS.vdw[size_t(c)][0], ec = PARAMS.vdw[size_t(c)][1];
            double rd = 0, ep = 0;
            if (rb != 0 || rc != 0) {
                const std::string& rule = VDWPOT.radrule;
                if (starts(rule, "GEOMETRIC")) rd = 2 * std::sqrt(rb) * std::sqrt(rc);
                else if (starts(rule, "CUBIC-MEAN")) rd = 2 * (rb * rb * rb + rc * rc * rc) / (rb * rb + rc * rc);
                else rd = rb + rc;
            }
            if (eb != 0 || ec != 0) {
                const std::string& rule = VDWPOT.epsrule;
                if (starts(rule, "ARITHMETIC")) ep = 0.5 * (eb + ec);
                else if (starts(rule, "HARMONIC")) ep = 2 * eb * ec / (eb + ec);
                else if (starts(rule, "HHG")) {
                    const double s = std::sqrt(eb) + std::sqrt(ec);
                    ep = 4 * eb * ec / (s * s);
                } else ep = std::sqrt(eb) * std::sqrt(ec);
            }
            VDW.radmin[Vdw::at(b, c)] = VDW.radmin[Vdw::at(c, b)] = rd;
            VDW.epsilon[Vdw::at(b, c)] = VDW.epsilon[Vdw::at(c, b)] = ep;
        }
    }
    if (!verbose_out()) return;
    fwrite(IOUNIT.iout, "(/,' Hybrid van der Waals Parameters :',/,/,7X,'Atom Number    Radius     Epsilon')");
    for (int k = 0; k < MUTANT.nmut; ++k) {
        const int i = MUTANT.imut[size_t(k)], b = ATMTYP.cls[size_t(i)];
        double r = PARAMS.vdw[size_t(b)][0];
        if (starts(VDWPOT.radsiz, "DIAMETER")) r *= 2.0;
        if (starts(VDWPOT.radtyp, "SIGMA")) r *= 0.8908987181403393;
        fwrite(IOUNIT.iout, "(6X,I8,F14.4,F12.4)", i, r, PARAMS.vdw[size_t(b)][1]);
    }
}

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

// The cross terms and bond dipoles of a hybrid are not mixed yet: a model that has them on a
// mutated atom stops instead of running with the initial state's values.
void unmixed_terms() {
    bool hit = false;
    auto nonzero = [](const std::array<double, 3>& v) { return v[0] != 0 || v[1] != 0 || v[2] != 0; };
    for (int n = 1; n <= ANGLE.nangle && POTENT.use[T_STRBND]; ++n) {
        const auto& a = ANGLE.iang[size_t(n)];
        if (any_mutated({a[0], a[1], a[2]}))
            hit = hit || nonzero(PARAMS.stbn[size_t(cls_in(a[1], 0))]) || nonzero(PARAMS.stbn[size_t(cls_in(a[1], 1))]);
    }
    for (int k = 0; k < MUTANT.nmut && POTENT.use[T_IMPTOR] && !PARAMS.imptors.e.empty(); ++k) {
        const int i = MUTANT.imut[size_t(k)];
        hit = hit || COUPLE.n12[size_t(i)] == 3;
        for (int j = 1; j <= COUPLE.n12[size_t(i)]; ++j) hit = hit || COUPLE.n12[size_t(COUPLE.i12[size_t(i)][size_t(j)])] == 3;
    }
    for (int n = 1; n <= TORST.ntors && POTENT.use[T_STRTOR] && !PARAMS.strtors.e.empty(); ++n)
        hit = hit || any_mutated({TORST.itors[size_t(n)][1], TORST.itors[size_t(n)][2]});
    for (int n = 1; n <= BOND.nbond && (POTENT.use[T_DIPOLE] || POTENT.use[T_CHGDPL]) && !PARAMS.dipole[0].e.empty(); ++n)
        hit = hit || any_mutated({BOND.ibnd[size_t(n)][0], BOND.ibnd[size_t(n)][1]});
    if (hit) not_available_off("MM MUTATION HYBRIDS OF CROSS TERMS, IMPROPER TORSIONS AND BOND DIPOLES");
}

}  // namespace

void mutate() {
    Mutant& m = MUTANT;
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
            if (!(fl.integer(a) && fl.integer(t0) && fl.integer(t1))) continue;
            // Atoms and types outside the model index past its tables.
            if (a < 1 || a > ATOMST.n || t0 < 1 || t0 > MAXTYP || t1 < 1 || t1 > MAXTYP || m.nmut >= MAXATM) {
                if (mm_master()) fwrite(IOUNIT.iout, "(/,' MUTATE  --  Atom or Atom Type outside the Model :',/,1X,A)", line);
                fatal();
            }
            m.imut[size_t(m.nmut)] = a;
            m.type0[size_t(m.nmut)] = t0, m.class0[size_t(m.nmut)] = KATOMS.atmcls[size_t(t0)];
            m.type1[size_t(m.nmut)] = t1, m.class1[size_t(m.nmut)] = KATOMS.atmcls[size_t(t1)];
            m.mut[size_t(a)] = true;
            ++m.nmut;
        }
    }
}

void hybrid() {
    if (MUTANT.nmut == 0) return;
    if (mm_master()) fwrite(IOUNIT.iout, "(/,' Lambda Coupling Parameter for FEP :',F12.3)", MUTANT.lambda);
    unmixed_terms();
    hatom();
    hbond();
    hangle();
    htors();
    hvdw();
    hcharge();
    if (INFORM.abort) {
        if (mm_master())
            fwrite(IOUNIT.iout, "(/,' MECHANIC  --  Some Required Potential Energy',' Parameters are Undefined')");
        fatal();
    }
}

}  // namespace korvid
