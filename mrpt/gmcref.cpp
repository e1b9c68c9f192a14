// Reference spaces: the determinants of reference space 0 that the rule of REFTYP accepts, the
// state symmetry, 2 Sz and multiplicity, the $ADDDET and $REMDET cards, the selection by CI
// coefficient and the renumbering after the reference graph is rebuilt.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "input/cardio.h"
#include "mrpt/gmc_internal.h"
#include "pxj/pxj.h"

namespace korvid {

// XOR of the 0-based irrep labels of the occupied spin orbitals. Two electrons in orbitals of
// equal label cancel, so only the unpaired labels survive: labels 1, 1 and 2 give 1^1^2 = 2. An
// empty string gives 0. Callers add 1 before comparing with istsym, which counts from 1.
int os_det_symmetry(const int32_t* occ) {
    int s = 0;
    // The orbital tables count from 1 while occ counts from 0, hence the i - 1.
    for (int i = 1; i <= OSGLOBAL.nso; ++i)
        if (occ[i - 1] == 1) s ^= OSSOMO.sym[size_t(i)];
    return s;
}

// Each occupied spin orbital adds 1 if its mospn is 1 and takes 1 off otherwise, so two of the
// first kind and one of the other give 1. The result can be negative.
int os_det_sz2(const int32_t* occ) {
    int s = 0;
    for (int i = 1; i <= OSGLOBAL.nso; ++i)
        if (occ[i - 1] == 1) s += OSSOMO.mospn[size_t(i)] == 1 ? 1 : -1;
    return s;
}

namespace {

// True only on the master with iprt non-zero; error messages and card notices below do not go
// through it.
bool printing() { return PAR.maswrk && OSGLOBAL.iprt != 0; }

void say(const std::string& fmt) {
    if (printing()) fwrite(OSLUN.iw, fmt);
}

void parent_headers() {
    say("(1X,'Parent determinants:')");
    say("(6X,'Det',4X,'Occupancy (Ignoring core)')");
    say("(6X,'---',4X,'--------- --------- -----')");
}

// Hole limits are negated for print, so they stand as negative numbers in the first row with the
// particle limits under them. The 19X of the second format equals the width of the label in the
// first and keeps the columns aligned.
void hole_particle_lines() {
    if (!printing()) return;
    const Osgmcpt& m = OSGMCPT;
    std::vector<int32_t> h, p;
    for (int g = 1; g <= m.nspace; ++g) h.push_back(-m.mxhole[size_t(g)]), p.push_back(m.mxpart[size_t(g)]);
    fwrite(OSLUN.iw, "(1X,'Excitation level =',20I3)", h);
    fwrite(OSLUN.iw, "(19X,20I3)", p);
}

// Master: reads and prints the parents, refuses a wrong electron count.
void read_parents(const char* who, std::vector<int32_t>& parents, std::vector<std::vector<int32_t>>& occs) {
    const int n = OSGLOBAL.nso;
    parents.clear();
    occs.clear();
    // Without any of these groups both lists stay empty. The rule in make_ref_parents then accepts
    // no walk, and only $ADDDET can put determinants in the reference.
    if (!os_find_cards({" $PDET  ", " $pdet  ", " $GDS   ", " $gds   ", " $GCS   ", " $gcs   "})) return;
    for (int p = 1; p <= OSGMCPT.npdet; ++p) {
        // At least one element, so data() points at real storage even when n is 0.
        std::vector<int32_t> occ(size_t(std::max(n, 1)));
        os_read_string(occ.data());
        int ne = 0;
        for (int i = 0; i < n; ++i) ne += occ[size_t(i)] == 1 ? 1 : 0;
        // Printed before the electron count is tested, so a refused string is the last one seen in
        // the output.
        if (printing()) os_print_string(p, 0.0, occ.data(), 1);
        if (ne != OSGLOBAL.nelact) {
            fwrite(OSLUN.iw, std::string("(1X,'*** Error stop in sub.") + who + " ***')");
            fwrite(OSLUN.iw, "(1X,'# of electrons in a string /= # of active electrons')");
            abrt();
        }
        // Whatever is not 1 counts as empty; the string is reduced to 0 and 1 before it is turned
        // into a walk number.
        for (int i = 0; i < n; ++i) occ[size_t(i)] = occ[size_t(i)] == 1 ? 1 : 0;
        int32_t w = 0;
        os_occ2det(w, occ.data(), 0);
        parents.push_back(w);
        occs.push_back(occ);
    }
}

// The parents on every process, with their occupations.
void share_parents(std::vector<int32_t>& parents, std::vector<std::vector<int32_t>>& occs) {
    // Only the walk numbers travel. Each process, the master included, rebuilds the occupations
    // from them, so the lists agree in content and order. A serial run keeps the occupations as
    // read.
    const int n = OSGLOBAL.nso;
    if (PAR.goparr()) {
        int32_t np = int32_t(parents.size());
        pxj_bcast(5000, 'I', &np, 1, 0);
        // The count has to arrive first: it sizes the receiving buffer, and it makes all processes
        // agree on whether the second broadcast takes place.
        parents.resize(size_t(np));
        if (np > 0) pxj_bcast(5000, 'I', parents.data(), np, 0);
        occs.assign(size_t(np), std::vector<int32_t>(size_t(std::max(n, 1))));
        for (int p = 0; p < np; ++p) os_det2occ(parents[size_t(p)], occs[size_t(p)].data(), 0);
    }
}

// State symmetry, 2 Sz and multiplicity, from the input, the parents or by default.
void settle_symmetry(const char* who, const std::vector<std::vector<int32_t>>& occs, bool with_parents) {
    // For each quantity the switch for "general" wins, then a non-negative input value, then the
    // parents, then the default. Results go into OSGLOBAL, where symmetry_ok and spin_ok read
    // them, so this must run before enumerate, and on every process.
    Osglobal& g = OSGLOBAL;
    const Osgmcpt& m = OSGMCPT;
    const int iw = OSLUN.iw;
    const bool prt = printing();
    // Only the master writes the message, but abrt is outside the test so that every process
    // reaches it.
    auto stop = [&](const char* text) {
        if (PAR.maswrk) {
            fwrite(iw, std::string("(1X,'*** Error stop in ") + who + " ***')");
            fwrite(iw, "(A)", text);
        }
        abrt();
    };
    if (m.knosym) {
        g.istsym[1] = 0;
        if (prt) fwrite(iw, "(1X,'State symmetry    =    - (general)')");
    } else if (g.istsym[1] >= 0) {
        if (prt) {
            fwrite(iw, "(1X,'State symmetry    =',I5,' (input)')", g.istsym[1]);
            for (int j = 2; j <= 3; ++j)
                if (g.istsym[size_t(j)] > 0) fwrite(iw, "(19X,'=',I5,' (input)')", g.istsym[size_t(j)]);
        }
    } else if (with_parents) {
        // -1 marks that no parent has been seen, which works because the labels are not negative.
        int sym = -1;
        for (const auto& o : occs) {
            const int s = os_det_symmetry(o.data());
            if (sym >= 0 && s != sym) stop(" Inconsistent symmetries of parent dets.");
            sym = s;
        }
        // Shift from the 0-based label to the 1-based state symmetry: label 2 becomes 3. With no
        // parents sym is still -1 and the result is 1.
        g.istsym[1] = std::max(sym, 0) + 1;
        if (prt) fwrite(iw, "(1X,'State symmetry    =',I5,' (determined from parent dets.)')", g.istsym[1]);
    } else {
        g.istsym[1] = 1;
        if (prt) fwrite(iw, "(1X,'State symmetry    =',I5,' (default)')", 1);
    }
    // nsz2 and mult are left as they were; spin_ok tests knospn first and never looks at nsz2 in
    // this case.
    if (m.knospn) {
        if (prt) {
            fwrite(iw, "(1X,'2*Sz              =    - (general)')");
            fwrite(iw, "(1X,'Spin multiplicity =    - (general)')");
        }
        return;
    }
    if (g.nsz2 >= 0) {
        if (prt) fwrite(iw, "(1X,'2*Sz              =',I5,' (input)')", g.nsz2);
    } else if (with_parents) {
        // A separate flag is needed here because 2 Sz may itself be -1, so no negative number can
        // stand for "not set yet".
        bool first = true;
        int sz = 0;
        for (const auto& o : occs) {
            const int s = os_det_sz2(o.data());
            if (!first && s != sz) stop(" Inconsistent Sz of parent dets.");
            sz = s;
            first = false;
        }
        g.nsz2 = sz;
        if (prt) fwrite(iw, "(1X,'2*Sz              =',I5,' (determined from parent dets.)')", g.nsz2);
    } else {
        g.nsz2 = 0;
        if (prt) fwrite(iw, "(1X,'2*Sz              =',I5,' (default)')", 0);
    }
    if (g.mult >= 0) {
        if (prt) fwrite(iw, "(1X,'Spin multiplicity =',I5,' (input)')", g.mult);
    } else {
        // The lowest multiplicity that can have this Sz: nsz2 = 1 gives a doublet, 2. It relies on
        // nsz2 having been settled just above.
        g.mult = g.nsz2 + 1;
        if (prt)
            fwrite(iw,
                   with_parents ? "(1X,'Spin multiplicity =',I5,' (determined from parent dets.)')"
                                : "(1X,'Spin multiplicity =',I5,' (defalut)')",
                   g.mult);
    }
}

// Up to three state symmetries are allowed at once, and matching one is enough. An entry of 0
// matches nothing, since s starts at 1.
bool symmetry_ok(const int32_t* occ) {
    if (OSGMCPT.knosym) return true;
    const int s = os_det_symmetry(occ) + 1;
    const auto& t = OSGLOBAL.istsym;
    return s == t[1] || s == t[2] || s == t[3];
}

bool spin_ok(const int32_t* occ) { return OSGMCPT.knospn || os_det_sz2(occ) == OSGLOBAL.nsz2; }

// Holes and particles of occ against a parent, group by group.
bool within_limits(const int32_t* occ, const int32_t* par, bool groups, int maxdiff) {
    // Both strings are over spin orbitals. One excitation makes a hole and a particle and so
    // counts 2 in diff, which is why callers pass 2 * nexcit. Parent 1100 against 1010 has one
    // hole and one particle, diff 2, and passes at level 1. A negative maxdiff switches the total
    // test off.
    const Osgmcpt& m = OSGMCPT;
    const int n = OSGLOBAL.nso;
    int diff = 0, k = 0;
    // With groups off no group is walked, and the last loop compares the whole string.
    const int ng = groups ? m.nspace : 0;
    for (int g = 1; g <= ng; ++g) {
        int holes = 0, parts = 0;
        // k runs on from group to group, so the groups are consecutive stretches of the string.
        // The test on n stops it if the group sizes add up to more than nso.
        for (int j = 0; j < m.s[size_t(g)] && k < n; ++j, ++k) {
            holes += (par[k] == 1 && occ[k] != 1) ? 1 : 0;
            parts += (par[k] != 1 && occ[k] == 1) ? 1 : 0;
        }
        if (holes > m.mxhole[size_t(g)] || parts > m.mxpart[size_t(g)]) return false;
        diff += holes + parts;
    }
    // Spin orbitals after the last group have no limits of their own but still count in the total.
    for (; k < n; ++k) diff += ((par[k] == 1) != (occ[k] == 1)) ? 1 : 0;
    return maxdiff < 0 || diff <= maxdiff;
}

// The electrons in each consecutive group must lie between mine and maxe, both ends included. RAS
// goes through the same test, so its limits must already be in these arrays; nexcit is only
// printed for it.
bool windows_ok(const int32_t* occ) {
    const Osgmcpt& m = OSGMCPT;
    int k = 0;
    for (int g = 1; g <= m.nspace; ++g) {
        int c = 0;
        for (int j = 0; j < m.s[size_t(g)] && k < OSGLOBAL.nso; ++j, ++k) c += occ[k] == 1 ? 1 : 0;
        if (c < m.mine[size_t(g)] || c > m.maxe[size_t(g)]) return false;
    }
    return true;
}

// Walks of reference space 0 that the rule accepts, ascending.
template <typename Rule>
void enumerate(std::vector<int32_t>& ref, Rule rule) {
    // Walks are numbered from 1 and visited in order, which makes ref ascending without a sort.
    // Symmetry and spin are tested first, so rule sees only strings that pass both.
    const int n = OSGLOBAL.nso;
    std::vector<int32_t> occ(size_t(std::max(n, 1)));
    ref.clear();
    for (int32_t w = 1; w <= OSGMCPT.nwalk; ++w) {
        os_det2occ(w, occ.data(), 0);
        if (symmetry_ok(occ.data()) && spin_ok(occ.data()) && rule(occ.data())) ref.push_back(w);
    }
}

// Master: the $ADDDET and $REMDET cards.
void edit_cards(std::vector<int32_t>& ref) {
    // Additions are handled before removals, so a determinant named on both cards ends up removed.
    // Only the master's ref changes; os_make_ref broadcasts it afterwards.
    const int n = OSGLOBAL.nso;
    std::vector<int32_t> occ(size_t(std::max(n, 1)));
    std::string line;
    if (os_find_cards({" $ADDDET", " $adddet"})) {
        // A failed read or a line that does not start with a number gives a count of 0, and the
        // card has no effect.
        const int count = card_read_line(OSLUN.ir, line) ? std::atoi(line.c_str()) : 0;
        for (int c = 0; c < count; ++c) {
            os_read_string(occ.data());
            for (int i = 0; i < n; ++i) occ[size_t(i)] = occ[size_t(i)] == 1 ? 1 : 0;
            int32_t w = 0;
            os_occ2det(w, occ.data(), 0);
            // A walk already present is reported and not stored again. New ones go to the end, so
            // ref need not be ascending after this.
            if (std::find(ref.begin(), ref.end(), w) != ref.end())
                fwrite(OSLUN.iw, "(1X,'The determinant is in the reference: ',128I1)",
                       std::vector<int32_t>(occ.begin(), occ.begin() + n));
            else
                ref.push_back(w);
        }
    }
    if (os_find_cards({" $REMDET", " $remdet"})) {
        const int count = card_read_line(OSLUN.ir, line) ? std::atoi(line.c_str()) : 0;
        for (int c = 0; c < count; ++c) {
            os_read_string(occ.data());
            for (int i = 0; i < n; ++i) occ[size_t(i)] = occ[size_t(i)] == 1 ? 1 : 0;
            int32_t w = 0;
            os_occ2det(w, occ.data(), 0);
            // A walk number that is not positive is treated as not found, without a search.
            const auto at = w > 0 ? std::find(ref.begin(), ref.end(), w) : ref.end();
            if (at != ref.end())
                ref.erase(at);
            else
                fwrite(OSLUN.iw, "(1X,'The determinant is not in the reference: ',128I1)",
                       std::vector<int32_t>(occ.begin(), occ.begin() + n));
        }
    }
}

void dimension_line() {
    if (printing())
        fwrite(OSLUN.iw, "(1X,'Dimension of reference space =',I10,'  (from',I10,' walks)')", OSGMCPT.ndet,
               OSGMCPT.nwalk);
}

// The rewind makes the new list replace the old one. os_select_ref reads this record back, with
// ndet as its length, so the file and OSGMCPT.ndet have to change together.
void write_ref(const std::vector<int32_t>& ref) {
    seqrew(OSLUN.ref);
    os_lab_write(OSLUN.ref, int64_t(ref.size()), ref.data());
}

void make_ref_parents(std::vector<int32_t>& parents, std::vector<int32_t>& ref) {
    Osgmcpt& m = OSGMCPT;
    const Word8 r = m.reftyp;
    // MRXOS is the case in which both flags are false; it shares the MRVX name in error messages.
    const bool mrx = r == "MRX", mrvx = r == "MRVX";
    const char* who = mrx ? "os_make_ref_mrx" : "os_make_ref_mrvx";
    const int n = OSGLOBAL.nso;
    say("(1X)");
    if (mrx) {
        say("(1X,'Reference type: MRX',' (= Parent determinants plus excitations)')");
    } else if (mrvx) {
        say("(1X,'Reference type: MRVX',' (= Parent determinants plus various excitations)')");
    } else {
        say("(1X,'Reference type: MRXOS',' (= Parent determinants plus excitations with occupation',' specified)')");
    }
    if (!mrx) hole_particle_lines();
    if (!(r == "MRXOS") && printing()) fwrite(OSLUN.iw, "(1X,'Excitation level =',I5)", m.nexcit);
    parent_headers();
    std::vector<std::vector<int32_t>> occs;
    // Starts from the present groups, so MRX without parents broadcasts and stores them unchanged.
    std::array<int32_t, 4> sp{m.nspace, m.s[1], m.s[2], m.s[3]};
    if (PAR.maswrk) {
        read_parents(who, parents, occs);
        if (mrx && !occs.empty()) {
            // omin becomes the lowest orbital with an empty spin orbital in some parent, omax the
            // highest with an electron in some parent. The start values cover strings with nothing
            // empty or nothing occupied.
            int omin = OSGLOBAL.nmoact + 1, omax = 0;
            for (const auto& o : occs)
                for (int i = 1; i <= n; ++i) {
                    const int orb = OSSOMO.orb[size_t(i)];
                    if (o[size_t(i - 1)] == 1)
                        omax = std::max(omax, orb);
                    else
                        omin = std::min(omin, orb);
                }
            // Group 1 is full in every parent, group 3 empty in every parent, group 2 is the rest.
            // With four orbitals, n = 8, and parents that fill orbitals 1, 2 and 1, 3, omin = 2
            // and omax = 3 give sizes 2, 4 and 2.
            sp = {3, 2 * omin - 2, 0, n - 2 * omax};
            sp[2] = n - sp[1] - sp[3];
        }
    }
    share_parents(parents, occs);
    if (mrx) {
        // The sizes were worked out on the master alone, where the parents were read, so the
        // others need them before they are stored. The MRX rule below does not use these groups.
        if (PAR.goparr()) pxj_bcast(5000, 'I', sp.data(), 4, 0);
        m.nspace = sp[0];
        m.s[1] = sp[1];
        m.s[2] = sp[2];
        m.s[3] = sp[3];
    }
    settle_symmetry(mrx ? "os_make_ref_mrx" : "os_make_ref_mrvx", occs, true);
    // One accepting parent is enough. MRX limits only the total number of excitations, MRVX the
    // total and each group, MRXOS each group alone.
    enumerate(ref, [&](const int32_t* occ) {
        for (const auto& p : occs) {
            if (mrx && within_limits(occ, p.data(), false, 2 * m.nexcit)) return true;
            if (mrvx && within_limits(occ, p.data(), true, 2 * m.nexcit)) return true;
            if (!mrx && !mrvx && within_limits(occ, p.data(), true, -1)) return true;
        }
        return false;
    });
    if (PAR.maswrk) edit_cards(ref);
}

void make_ref_windows(std::vector<int32_t>& ref) {
    const Osgmcpt& m = OSGMCPT;
    const bool prt = printing();
    const int iw = OSLUN.iw;
    say("(1X)");
    if (m.reftyp == "ORMAS") {
        say("(1X,'Reference type: ORMAS',' (= Occupation restricted multiple active space)')");
        if (prt) {
            std::vector<int32_t> o, lo, hi;
            // s counts spin orbitals, so half of it is the number of orbitals.
            for (int g = 1; g <= m.nspace; ++g)
                o.push_back(m.s[size_t(g)] / 2), lo.push_back(m.mine[size_t(g)]), hi.push_back(m.maxe[size_t(g)]);
            fwrite(iw, "(1X,'# of orbitals          =',20I3)", o);
            fwrite(iw, "(1X,'# of minimum electrons =',20I3)", lo);
            fwrite(iw, "(1X,'# of maximum electrons =',20I3)", hi);
        }
    } else {
        say("(1X,'Reference type: RAS',' (= Restricted active space)')");
        if (prt) {
            fwrite(iw, "(1X,'# of orbitals in RAS1-3 =',3I3)", m.s[1] / 2, m.s[2] / 2, m.s[3] / 2);
            fwrite(iw, "(1X,'Excitation level        =',I3)", m.nexcit);
        }
    }
    // There are no parents here, so whatever the input leaves open falls to symmetry 1 and 2 Sz =
    // 0.
    settle_symmetry("os_make_ref_ormas_ras", {}, false);
    enumerate(ref, windows_ok);
}

}  // namespace

void os_make_ref(std::vector<int32_t>& parents, std::vector<int32_t>& ref) {
    const bool timed = OSLUN.lpout == 1 && PAR.maswrk;
    if (timed) {
        os_banner(" Routine os_make_ref ", 49);
        ut_init_time();
    }
    say("(/,1X,'*** Reference space')");
    const Word8 r = OSGMCPT.reftyp;
    // A reftyp that matches neither branch leaves ref empty and ndet 0. parents is filled only by
    // the parent types; the window types leave it as the caller passed it.
    ref.clear();
    if (r == "MRX" || r == "MRVX" || r == "MRXOS")
        make_ref_parents(parents, ref);
    else if (r == "ORMAS" || r == "RAS")
        make_ref_windows(ref);
    int32_t ndet = int32_t(ref.size());
    // The master's list replaces the others, because the card edits were made there only.
    if (PAR.goparr()) {
        pxj_bcast(5000, 'I', &ndet, 1, 0);
        ref.resize(size_t(ndet));
        if (ndet > 0) pxj_bcast(5000, 'I', ref.data(), ndet, 0);
    }
    OSGMCPT.ndet = ndet;
    dimension_line();
    write_ref(ref);
    if (timed) ut_report_time();
}

// A determinant stays if its coefficient is above the threshold in at least one of the nst states.
// ref is refilled from the file, so its content on entry is ignored. Nothing is broadcast, so all
// processes need the same coef to end with the same list.
void os_select_ref(std::vector<int32_t>& ref, const std::vector<double>& coef) {
    const bool timed = OSLUN.lpout == 1 && PAR.maswrk;
    if (timed) {
        os_banner(" Routine os_select_ref ", 46);
        ut_init_time();
    }
    Osgmcpt& m = OSGMCPT;
    const int ndet = m.ndet, nst = m.nst;
    // thrwgt is a weight, a squared coefficient: 1e-4 gives a threshold of 0.01 on |C|.
    const double c = std::sqrt(m.thrwgt);
    ref.assign(size_t(ndet), 0);
    seqrew(OSLUN.ref);
    os_lab_read(OSLUN.ref, ndet, ref.data());
    auto large = [&](int i) {
        // coef holds one state after another, each ndet long: determinant 3 of state 1, both from
        // 0, is at 3 + ndet. A coefficient equal to the threshold does not count as large.
        for (int s = 0; s < nst; ++s)
            if (std::fabs(coef[size_t(i) + size_t(s) * size_t(ndet)]) > c) return true;
        return false;
    };
    std::vector<char> keep(size_t(ndet), 0);
    if (m.ispina != 2) {
        for (int i = 0; i < ndet; ++i) keep[size_t(i)] = large(i) ? 1 : 0;
    } else {
        // Two packed words per determinant, in the same order as ref; the index i must mean the
        // same determinant in both files and in coef.
        std::vector<int32_t> bits(size_t(2 * std::max(ndet, 1)));
        seqrew(OSLUN.roc);
        os_lab_read(OSLUN.roc, 2 * ndet, bits.data());
        // The configuration: every singly occupied orbital's electron moved to its alpha spin orbital.
        std::vector<std::pair<uint32_t, uint32_t>> key(static_cast<size_t>(ndet));
        int32_t occ[OS_MXSO] = {};
        for (int i = 0; i < ndet; ++i) {
            os_int2occ(occ, &bits[size_t(2 * i)]);
            // Determinants that differ only in the spins of their open shells get the same key:
            // alpha, beta as 10 01 and 01 10 both become 10 10. Doubly occupied orbitals stay as
            // they are.
            for (int k = 1; k <= OSGLOBAL.nmoact; ++k) {
                const int a = OSSOMO.map[1][size_t(k)] - 1, b = OSSOMO.map[2][size_t(k)] - 1;
                if (occ[b] == 1 && occ[a] == 0) occ[a] = 1, occ[b] = 0;
            }
            int32_t kb[2];
            os_occ2int(occ, kb);
            key[size_t(i)] = {uint32_t(kb[0]), uint32_t(kb[1])};
        }
        for (int i = 0; i < ndet; ++i) {
            // A determinant already kept had its whole configuration marked by an earlier member,
            // so the scan can be skipped. The inner loop starts at 0 because small members may
            // stand before the large one.
            if (keep[size_t(i)] || !large(i)) continue;
            for (int j = 0; j < ndet; ++j)
                if (key[size_t(j)] == key[size_t(i)]) keep[size_t(j)] = 1;
        }
    }
    std::vector<int32_t> kept;
    for (int i = 0; i < ndet; ++i)
        if (keep[size_t(i)]) kept.push_back(ref[size_t(i)]);
    ref = kept;
    // The local ndet still holds the old dimension, which the printed line needs.
    m.ndet = int32_t(ref.size());
    if (PAR.maswrk) {
        fwrite(OSLUN.iw, "(/,1X,'*** Determinant selection according to CI coefficients',/)");
        fwrite(OSLUN.iw, "(1X,'Criterion for CI selection: |Ci| >',1P,D13.6)", c);
        fwrite(OSLUN.iw, "(1X,'New Dim. =',I10,'  Old Dim. =',I10,'  (from',I10,' walks)')", m.ndet, ndet, m.nwalk);
    }
    write_ref(ref);
    std::vector<int32_t> bits(size_t(2 * std::max(m.ndet, 1)));
    // The occupations are rebuilt for the shortened list so that both files again match ref entry
    // by entry. os_remake_ref depends on this record.
    for (int i = 0; i < m.ndet; ++i) os_det2int(ref[size_t(i)], &bits[size_t(2 * i)], 0);
    seqrew(OSLUN.roc);
    os_lab_write(OSLUN.roc, 2 * m.ndet, bits.data());
    if (timed) ut_report_time();
}

// Packed occupations do not depend on how walks are numbered, so they carry the reference over to
// the new graph. The record must have been written for the current ndet before this is called.
void os_remake_ref(std::vector<int32_t>& ref) {
    const bool timed = OSLUN.lpout == 1 && PAR.maswrk;
    if (timed) {
        os_banner(" Routine os_remake_ref ", 47);
        ut_init_time();
    }
    const int ndet = OSGMCPT.ndet;
    std::vector<int32_t> bits(size_t(2 * std::max(ndet, 1)));
    seqrew(OSLUN.roc);
    os_lab_read(OSLUN.roc, 2 * ndet, bits.data());
    ref.assign(size_t(ndet), 0);
    // Entry i remains the same determinant under its new number. The order is that of the record,
    // and no sort follows.
    for (int i = 0; i < ndet; ++i) os_int2det(ref[size_t(i)], &bits[size_t(2 * i)], 0);
    say("(1X)");
    dimension_line();
    write_ref(ref);
    if (timed) ut_report_time();
}

}  // namespace korvid
