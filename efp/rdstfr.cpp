// The fragment potential group of the input deck: its sections read into the own-frame records,
// and the pre-scan of the orbital sizes of the second-model potentials.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "core/format.h"
#include "core/records/efp.h"
#include "core/run.h"
#include "efp/efprec.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

const Word8 kLabel("RDSTFR  ");

// True when a card was read, false at the end of the input. Callers that need their own wording
// test the result themselves, the others go through card_or_stop.
bool read_card() {
    int32_t ieof = 0;
    rdcard(kLabel, ieof);
    return ieof == 0;
}

// Reads the next card or stops with the list-directed end-of-file text.
void card_or_stop(const char* eof_text) {
    if (read_card()) return;
    // An empty text selects the stop without a message, so "" passed down from dynamic, polariz2
    // or the dispersion points is a choice and not a forgotten argument.
    if (!*eof_text) efp_stop("");
    efp_stop_list(eof_text);
}

// The next real of the card; an unreadable field stops, with the text when one is given.
double real_or_stop(const std::string& text) {
    // rfind reports a bad field through err. Callers store the result at once, so both stops below
    // are relied on not to return.
    int32_t err = 0;
    const double v = rfind(kLabel, err);
    if (err != 0) {
        if (text.empty()) efp_stop("");
        efp_stop_list(text);
    }
    return v;
}

// Integer counterpart of real_or_stop, with the same meaning of an empty text.
int32_t int_or_stop(const std::string& text) {
    int32_t err = 0;
    const int32_t v = ifind(kLabel, err);
    if (err != 0) {
        if (text.empty()) efp_stop("");
        efp_stop_list(text);
    }
    return v;
}

// Linear search over rows 1 to n. The first match wins, and 0 means not found, which works because
// row 0 is never searched; with n = 0 the answer is 0 too.
int find_name(const Arr1<Word8, MXPT>& names, int n, const Word8& name) {
    for (int k = 1; k <= n; ++k)
        if (names[k] == name) return k;
    return 0;
}

// Called with the number of points already stored, before the next one is read. The next point
// would go to row count + 1, so the test keeps that row inside the table. The format receives the
// fragment number and then the limit.
void point_limit(int32_t count, int32_t limit, const char* format, int32_t ifrg) {
    if (count + 1 > limit) efp_stop(fformat(format, {ifrg, limit}));
}

// What the named-point sections store for point k.
enum class Section { mono, dip, quad, oct, screen1, screen2, polscr };

// Stop messages of one section, chosen once in named_points before its read loop. With numbered
// set, a bad third value of a dipole stops with "ERROR READING ADIP-" followed by 3.
struct SectionText {
    const char* eof;
    const char* bad;  // list-directed prefix of an unreadable value ("" stops without a message)
    bool numbered;    // the component number follows the prefix
};

// Reads one card per point until STOP: a name, then nval numbers. The name is looked up among the
// points already stored, so cards may come in any order. A point left out keeps what reset_staging
// or rdstfr put there, and a repeated one takes its last card. hf sends the values to the second
// set on POLTMP instead of FRGSTD; octupoles and polarisation screening have one set only and
// ignore it.
void named_points(Section what, bool hf, int32_t ifrg) {
    Frgstd& s = FRGSTD;
    Poltmp& h = POLTMP;
    Dotmp& d = DOTMP;
    SectionText t{};
    int nval = 0;
    // nval must match the loops that store the values further down. Six and ten are the distinct
    // components of a symmetric tensor of rank two and three.
    switch (what) {
        case Section::mono:
            t = {"END OF FILE READING FRAGMENT MONOPOLE", hf ? "ERROR READING ACHGHF-" : "ERROR READING ACHG-", true};
            nval = 2;
            break;
        case Section::dip:
            t = {"END OF FILE READING FRAGMENT DIPOLE", hf ? "ERROR READING ADIPHF-" : "ERROR READING ADIP-", true};
            nval = 3;
            break;
        case Section::quad:
            t = {"END OF FILE READING FRAGMENT QUADRUPOLE",
                 hf ? "ERROR READING HF QUADRUPOLE-" : "ERROR READING QUADRUPOLE-", true};
            nval = 6;
            break;
        case Section::oct:
            t = {"END OF FILE READING FRAGMENT OCTUPOLE", "ERROR READING OCTUPOLE-", true};
            nval = 10;
            break;
        case Section::screen1:
        case Section::screen2:
            t = {"END OF FILE READING SCREENING INPUT", "", false};
            nval = 2;
            break;
        case Section::polscr:
            t = {"END OF FILE READING POLARIZATION SCREENING INPUT", "", false};
            nval = 1;
            break;
    }
    const bool pol = what == Section::polscr;
    for (;;) {
        card_or_stop(t.eof);
        const Word8 name(efp_word(8));
        if (name == "STOP") return;
        // Polarisation screening belongs to the polarisable points, every other section to the
        // multipole points. The two lists are numbered separately, so a row found in one must not
        // be used in the other.
        const int k = pol ? find_name(s.pol_name_own, FRGINF.n_pol_pts[ifrg], name)
                          : find_name(s.mult_name_own, FRGINF.n_mult_pts[ifrg], name);
        // Row 0 stands for an unknown name. Without this stop the values would be written to row 0
        // of the arrays.
        if (k == 0)
            efp_stop(fformat(pol ? "(1X,'POL. POINT ',A8,' HAS NOT BEEN GIVEN COORDINATES')"
                                 : "(1X,'POINT ',A8,' HAS NOT BEEN GIVEN COORDINATES')",
                             {name}));
        // Ten places, enough for the largest section, the octupoles.
        double v[10];
        // The whole card is read into v before anything is stored, so a bad field stops with the
        // point's row still untouched.
        for (int c = 0; c < nval; ++c) {
            int32_t err = 0;
            v[c] = rfind(kLabel, err);
            if (err != 0) {
                if (!*t.bad) efp_stop("");
                efp_stop(t.numbered ? lformat({t.bad, c + 1}) : lformat({t.bad}));
            }
        }
        // The flags on DOTMP say that a point has a moment of that kind. They are shared by both
        // sets: a value read with hf raises the same flag as an ordinary one. The screening
        // sections raise none.
        switch (what) {
            case Section::mono:
                for (int c = 0; c < 2; ++c) (hf ? h.mult2_charge_own[k][c] : s.mult_charge_own[k][c]) = v[c];
                d.mult_has_charge_own[k] = 1;
                break;
            case Section::dip:
                for (int c = 0; c < 3; ++c) (hf ? h.mult2_dipole_own[k][c] : s.mult_dipole_own[k][c]) = v[c];
                d.mult_has_dipole_own[k] = 1;
                break;
            case Section::quad:
                for (int c = 0; c < 6; ++c) (hf ? h.mult2_quad_own[k][c] : s.mult_quad_own[k][c]) = v[c];
                d.mult_has_quad_own[k] = 1;
                break;
            case Section::oct:
                for (int c = 0; c < 10; ++c) s.mult_oct_own[k][c] = v[c];
                d.mult_has_oct_own[k] = 1;
                break;
            case Section::screen1:
                (hf ? h.mult2_screen_amult_own[k] : s.screen_amult_own[k]) = v[0];
                (hf ? h.mult2_screen_bmult_own[k] : s.screen_bmult_own[k]) = v[1];
                break;
            case Section::screen2:
                (hf ? h.mult2_screen2_amult_own[k] : s.screen2_amult_own[k]) = v[0];
                (hf ? h.mult2_screen2_bmult_own[k] : s.screen2_bmult_own[k]) = v[1];
                break;
            case Section::polscr:
                s.pol_screen_own[k] = v[0];
                break;
        }
    }
}

// Builds the list of multipole points that most other sections refer to by name. Each card gives a
// name, x, y, z, the mass and the nuclear charge. A name given twice makes two rows, of which
// find_name returns the first.
void coordinates(int32_t ifrg) {
    Frgstd& s = FRGSTD;
    // A reference into FRGINF, so the count the other sections test grows as the cards are read.
    int32_t& n = FRGINF.n_mult_pts[ifrg];
    static const char* const what[5] = {"RDCRDX: ERROR READING X COORD", "RDCRDX: ERROR READING Y COORD",
                                        "RDCRDX: ERROR READING Z COORD", "RDCRDX: ERROR READING EX1",
                                        "RDCRDX: ERROR READING EX2"};
    for (;;) {
        point_limit(n, MXPT, "(1X,'ERROR IN READING COORDINATES OF FRAGMENT',I4,' EXCEEDED MXPT=',I5)", ifrg);
        card_or_stop("END OF FILE READING FRAGMENT COORDS");
        const Word8 name(efp_word(8));
        if (name == "STOP") return;
        double v[5];
        for (int c = 0; c < 5; ++c) v[c] = real_or_stop(what[c]);
        // Counted only after all five numbers were read; rows start at 1.
        ++n;
        s.mult_name_own[n] = name;
        for (int c = 0; c < 3; ++c) s.mult_xyz_own[n][c] = v[c];
        FRGMSS.mass_own[n] = v[3];
        FRGMSS.znuc_own[n] = v[4];
    }
}

// The two-card layout of a polarisable point: name (and coordinates unless the name is that of
// a multipole point in range) then the nine tensor components.
struct TensorPoint {
    Word8 name;
    double xyz[3];
    double tensor[9];
};

// Reads one point for polarizable, dynamic and polariz2, and returns false at STOP without
// touching the coordinates or the tensor. It stores nothing in the tables: the caller counts the
// point and copies it to its own arrays. When the name matches a multipole point in the given
// range, the coordinates are copied and none are read from the card.
bool tensor_point(TensorPoint& p, int32_t ifrg, int copy_from_first, int copy_to, const char* eof1, const char* eof2,
                  const char* bad_xyz, const char* bad_t) {
    card_or_stop(eof1);
    p.name = Word8(efp_word(8));
    if (p.name == "STOP") return false;
    const Frgstd& s = FRGSTD;
    const int n = FRGINF.n_mult_pts[ifrg];
    int k = 0;
    // The upper end is cut to the points that exist, and the search ends at the first match. With
    // the range 1 to 3 and the name in rows 2 and 3, k becomes 2.
    for (int j = copy_from_first; j <= std::min(copy_to, n) && k == 0; ++j)
        if (s.mult_name_own[j] == p.name) k = j;
    if (k > 0) {
        for (int c = 0; c < 3; ++c) p.xyz[c] = s.mult_xyz_own[k][c];
    } else {
        for (int c = 0; c < 3; ++c) p.xyz[c] = real_or_stop(bad_xyz);
    }
    card_or_stop(eof2);
    for (int c = 0; c < 9; ++c) p.tensor[c] = real_or_stop(bad_t);
    return true;
}

// Static polarisable points. All multipole points may lend their coordinates, so COORDINATES has
// to come first in the group if names are to stand without numbers.
void polarizable(int32_t ifrg) {
    Frgstd& s = FRGSTD;
    int32_t& n = FRGINF.n_pol_pts[ifrg];
    const int nm = FRGINF.n_mult_pts[ifrg];
    for (;;) {
        point_limit(n, MXPT, "(1X,'ERROR IN READING POLARIZABLE POINTS FOR FRAGMENT',I4,' EXCEEDED MXPT=',I5)", ifrg);
        TensorPoint p;
        if (!tensor_point(p, ifrg, 1, nm, "END OF FILE READING POLARIZATION INFO",
                          "END OF FILE READING POLARIZATION INFO2", "RDPTEN: ERROR READING PCORD",
                          "RDPTEN: ERROR READING POLT"))
            return;
        ++n;
        s.pol_name_own[n] = p.name;
        for (int c = 0; c < 3; ++c) s.pol_xyz_own[n][c] = p.xyz[c];
        for (int c = 0; c < 9; ++c) s.pol_tensor_own[n][c] = p.tensor[c];
    }
}

// Same layout as the static points, but with its own count and its own limit MXDPT. The empty
// texts make a bad or missing card stop without a message.
void dynamic(int32_t ifrg) {
    Frgstd& s = FRGSTD;
    int32_t& n = FRGINF.n_dyn_pts[ifrg];
    const int nm = FRGINF.n_mult_pts[ifrg];
    for (;;) {
        point_limit(n, MXDPT,
                    "(1X,'ERROR IN READING DYNAMIC POLARIZABLE                          POINTS FOR FRAGMENT',I4,' "
                    "EXCEEDED MXPT=',I5)",
                    ifrg);
        TensorPoint p;
        if (!tensor_point(p, ifrg, 1, nm, "", "", "", "")) return;
        ++n;
        s.dyn_name_own[n] = p.name;
        for (int c = 0; c < 3; ++c) s.dyn_xyz_own[n][c] = p.xyz[c];
        for (int c = 0; c < 9; ++c) s.dyn_tensor_own[n][c] = p.tensor[c];
    }
}

void polariz2(int32_t ifrg) {
    Frgstd& s = FRGSTD;
    // The same count as in polarizable: the point is added behind those POLARIZABLE has stored,
    // not in place of them.
    int32_t& n = FRGINF.n_pol_pts[ifrg];
    const int nm = FRGINF.n_mult_pts[ifrg];
    // Counts the points of this section alone. n cannot serve for the check at the end, since it
    // includes the points read by polarizable.
    int read = 0;
    for (;;) {
        point_limit(n, MXPT, "(1X,'ERROR IN READING POLARIZABLE POINTS FOR FRAGMENT',I4,' EXCEEDED MXPT=',I5)", ifrg);
        TensorPoint p;
        // Only the last multipole point lends its coordinates.
        if (!tensor_point(p, ifrg, nm, nm, "", "", "", "")) break;
        ++read;
        ++n;
        s.pol_name_own[n] = p.name;
        for (int c = 0; c < 3; ++c) s.pol_xyz_own[n][c] = p.xyz[c];
        // The tensor goes both to the list of points and to POLTMP.polariz2, which holds a single
        // tensor.
        for (int c = 0; c < 9; ++c) s.pol_tensor_own[n][c] = POLTMP.polariz2[c] = p.tensor[c];
    }
    if (read > 1) efp_stop_list("ONLY ONE POLARIZ2 POINT PER FRAGMENT ALLOWED");
}

// REPULSIVE POTENTIAL (rep true) or DISPERSION points with their fitted terms.
void fit_points(int32_t ifrg, bool rep) {
    Frgstd& s = FRGSTD;
    Poltmp& h = POLTMP;
    // The count of the repulsive points is on FRGINF, that of the dispersion points on POLTMP; the
    // rest of the loop works on either through this reference.
    int32_t& n = rep ? FRGINF.n_rep_pts[ifrg] : h.n_disp_pts[ifrg];
    const int nm = FRGINF.n_mult_pts[ifrg];
    const char* eof1 = rep ? "END OF FILE READING FRAGMENT REPULSION DATA" : "";
    const char* eof2 = rep ? "END OF FILE READING REPULSION 2" : "";
    int32_t last = 0;  // last term of the previous point
    for (;;) {
        point_limit(n, MXPT,
                    rep ? "(1X,'ERROR IN READING REPULSIVE POINTS FOR FRAGMENT',I4,' EXCEEDED MXPT=',I5)"
                        : "(1X,'ERROR IN READING DISPERSION POINTS FOR FRAGMENT',I4,' EXCEEDED MXPT=',I5)",
                    ifrg);
        card_or_stop(eof1);
        const Word8 name(efp_word(8));
        if (name == "STOP") return;
        const int k = find_name(s.mult_name_own, nm, name);
        double xyz[3];
        if (k > 0) {
            for (int c = 0; c < 3; ++c) xyz[c] = s.mult_xyz_own[k][c];
        } else {
            for (int c = 0; c < 3; ++c)
                xyz[c] = rep ? real_or_stop(lformat({"RDREP: ERROR READING RCORD-", c + 1})) : real_or_stop("");
        }
        // The number of terms ends the point's card, and each term then has a card of its own.
        const int32_t nterm = int_or_stop(rep ? "RDREP: ERROR READING NTERMS" : "");
        // Checked against the terms of all earlier points of the fragment before any term is
        // stored, because they share one array. With last = 5, a point of 3 terms needs MXTRM to
        // be at least 8.
        if (nterm < 0 || last + nterm > MXTRM)
            efp_stop(fformat("(1X,'ERROR IN READING ',A,' POINT ',A8,' OF FRAGMENT',I5,': ITS',I8,' TERMS WOULD EXCEED"
                             " THE',I6,' TERMS A FRAGMENT MAY HOLD')",
                             {rep ? "REPULSIVE" : "DISPERSION", name, ifrg, nterm, MXTRM}));
        ++n;
        // The terms of all points lie one behind the other, and each point keeps the range it
        // owns. Points with 2, 0 and 3 terms get the ranges 1 to 2, 3 to 2 and 3 to 5; a range
        // whose last term is below its first is empty.
        const int32_t first = last + 1;
        for (int32_t t = first; t < first + nterm; ++t) {
            card_or_stop(eof2);
            const double coef = real_or_stop(rep ? "RDREP: ERORR READING TCLPR" : "");
            const double zeta = real_or_stop(rep ? "RDREP: ERORR READING TZLPR" : "");
            int32_t err = 0;
            const int32_t power = ifind(kLabel, err);
            // The card gives coefficient, exponent, power, in that order. A zero exponent is taken
            // as a sign that the power was put before it, and stops the run.
            if (zeta == 0.0) efp_stop_list(rep ? "POWER PRECEEDS ZETA IN REP.POT." : "POWER PRECEEDS ZETA IN DIS.POT.");
            if (rep) {
                s.rep_coef_own[t] = coef;
                s.rep_zeta_own[t] = zeta;
                // The stored power is the card's plus 2, for repulsion and dispersion alike: 0 on
                // the card is kept as 2. Code that fills these arrays in another way has to add
                // the same 2.
                s.rep_power_own[t] = power + 2;
            } else {
                h.disp_coef_own[t] = coef;
                h.disp_zeta_own[t] = zeta;
                h.disp_power_own[t] = power + 2;
            }
        }
        last = first + nterm - 1;
        if (rep) {
            s.rep_name_own[n] = name;
            for (int c = 0; c < 3; ++c) s.rep_xyz_own[n][c] = xyz[c];
            s.rep_first_term_own[n] = first;
            s.rep_last_term_own[n] = last;
        } else {
            // Dispersion data are split: names and coordinates are on POL2, while the terms, their
            // ranges and the point count are on POLTMP.
            POL2.disp_name_own[n] = name;
            for (int c = 0; c < 3; ++c) POL2.disp_xyz_own[n][c] = xyz[c];
            h.disp_first_term_own[n] = first;
            h.disp_last_term_own[n] = last;
        }
    }
}

// The value stands on the keyword card itself, which rdstfr has already opened, so it is read
// before the next card. EFPNFO keeps the multiplicity of the fragment read last, EFPIO one for
// each fragment.
void multiplicity(int32_t ifrg) {
    int32_t err = 0;
    const int32_t m = ifind(kLabel, err);
    EFPNFO.efp_mult = m;
    EFPIO.frag_mult[ifrg] = m;
    card_or_stop("END OF FILE READING FRAGMENT MULTIPLICITY");
    // The closing card has to be consumed here, since rdstfr knows neither of these two words as a
    // keyword.
    const Word8 w(efp_word(8));
    if (!(w == "EFPMUL") && !(w == "STOP")) efp_stop_list("ERROR READING MULTIPLICITY-");
}

// Reads centres, each followed by its shells up to a blank card, until STOP in place of a centre
// name. Shells and primitives are kept per fragment type, while the centres go to one list over
// all fragments, behind the first total_ao_centers entries. That total is only read here, so the
// caller has to advance it before the next basis.
void projection_basis(int32_t ifrg) {
    const int t = FRGTYP.frag_type[ifrg];
    Efpbas& b = EFPBAS;
    const char* eof = "(1X,'END OF FILE READING -PROJECTION BASIS SET- SUBGROUP')";
    const char* bad = "(1X,'ERROR READING DATA IN -PROJECTION BASIS SET- SUBGROUP')";
    // These three helpers replace card_or_stop and real_or_stop because this section's messages
    // are formatted texts.
    auto card = [&] {
        if (!read_card()) efp_stop(fformat(eof, {}));
    };
    auto real = [&] {
        int32_t err = 0;
        const double v = rfind(kLabel, err);
        if (err != 0) efp_stop(fformat(bad, {}));
        return v;
    };
    auto too_many = [&](const char* what, int limit) {
        efp_stop(fformat("(1X,'ERROR IN READING -PROJECTION BASIS SET- OF FRAGMENT',I5,': MORE THAN',I6,1X,A)",
                         {ifrg, limit, what}));
    };
    // Running totals over the whole fragment; they are not reset at a new centre.
    int ncen = 0, nsh = 0, nprim = 0, nbf = 0;
    for (;;) {
        card();
        const Word8 name(efp_word(8));
        if (name == "STOP") break;
        ++ncen;
        const int g = b.total_ao_centers + ncen;
        if (g > MXFGPT) too_many("AO CENTERS OVER ALL FRAGMENTS", MXFGPT);
        b.ao_center_name[g] = name;
        for (int c = 0; c < 3; ++c) b.ao_center_xyz[g][c] = real();
        b.ao_center_znuc[g] = real();
        for (;;) {
            card();
            const std::string label = efp_word(8);
            if (Word8(label).blank()) break;
            int type = 0, ncomp = 0, first = 0, last = 0;
            // A label counts only when its second character is blank, so a longer word becomes '?'
            // and stops as unrecognized.
            const char l = label[1] == ' ' ? label[0] : '?';
            // first and last are positions in the fixed order of Cartesian components: 1 for s, 2
            // to 4 for p, 5 to 10 for d, 11 to 20 for f, 21 to 35 for g. ncomp is last - first +
            // 1. An L shell has the type of p but starts at 1, which gives it four functions, s
            // and p together.
            switch (l) {
                case 'S': type = 1, ncomp = 1, first = 1, last = 1; break;
                case 'P': type = 2, ncomp = 3, first = 2, last = 4; break;
                case 'D': type = 3, ncomp = 6, first = 5, last = 10; break;
                case 'F': type = 4, ncomp = 10, first = 11, last = 20; break;
                case 'G': type = 5, ncomp = 15, first = 21, last = 35; break;
                case 'L': type = 2, ncomp = 4, first = 1, last = 4; break;
                default: efp_stop_list("UNRECOGNIZED BASIS FUNCTION");
            }
            int32_t err = 0;
            const int32_t ng = ifind(kLabel, err);
            if (err != 0) efp_stop(fformat(bad, {}));
            if (++nsh > MXSHF) too_many("SHELLS", MXSHF);
            // Tested for the whole shell at once, so the loop over its primitives needs no check
            // of its own.
            if (ng < 0 || nprim + ng > MXPRF) too_many("PRIMITIVES", MXPRF);
            b.shell_first_prim[t][nsh] = nprim + 1;
            // The centre is numbered within this fragment, unlike g above, which counts over all
            // fragments.
            b.shell_center[t][nsh] = ncen;
            b.shell_type[t][nsh] = type;
            b.shell_n_prim[t][nsh] = ng;
            // First basis function of the shell within the fragment. An S, an L and a D shell in
            // this order start at 1, 2 and 6, and nbf ends at 11.
            b.shell_first_bf[t][nsh] = nbf + 1;
            b.shell_first_comp[t][nsh] = first;
            b.shell_last_comp[t][nsh] = last;
            nbf += ncomp;
            for (int k = 0; k < ng; ++k) {
                card();
                int32_t e2 = 0;
                // The primitive's number on the card must be readable but is not used; primitives
                // are numbered by their order.
                ifind(kLabel, e2);
                if (e2 != 0) efp_stop(fformat(bad, {}));
                const int p = ++nprim;
                b.prim_exponent[t][p] = real();
                const double c1 = real();
                // One coefficient array for each angular type, all indexed by the same primitive.
                // The last choice is the L shell, whose first coefficient is that of its s part
                // and whose second one goes to the p array below.
                double* c1to = l == 'S' ? b.prim_coef_s[t].data() : l == 'P' ? b.prim_coef_p[t].data()
                               : l == 'D' ? b.prim_coef_d[t].data() : l == 'F' ? b.prim_coef_f[t].data()
                               : l == 'G' ? b.prim_coef_g[t].data() : b.prim_coef_s[t].data();
                c1to[p] = c1;
                if (l == 'L') b.prim_coef_p[t][p] = real();
            }
        }
    }
    // Written only when the whole section has been read, so a later basis for the same type
    // replaces the totals.
    b.n_shells[t] = nsh;
    b.n_prims[t] = nprim;
    b.n_ao_centers[t] = ncen;
    b.n_bf_type[t] = nbf;
}

// The master reads n orbitals of m coefficients, cards "(I2,I3,5E15.8)", into columns
// col0+1 .. col0+n of a (ld, *) matrix and hands them to every process.
void orbital_block(double* v, int32_t ld, int32_t col0, int32_t n, int32_t m) {
    // Only the master can change the status, and errors are collected in it instead of stopping
    // inside the loop, because the other processes are already heading for the broadcast.
    int32_t status = 0;
    std::string message;
    if (PAR.maswrk) {
        std::string line;
        for (int32_t j = 1; j <= n && status == 0; ++j) {
            double* col = v + int64_t(col0 + j - 1) * ld;
            // Cards per orbital, rounded up. For m = 13 this is 3, and the last card fills 3 of
            // its 5 fields: first = 10, count = min(5, 3).
            const int32_t lines = (m + 4) / 5;
            for (int32_t i = 1; i <= lines && status == 0; ++i) {
                // The two leading numbers check that no card is lost or out of order. The orbital
                // number has two digits on the card and so is compared modulo 100: orbital 100
                // carries 0, orbital 123 carries 23. The card number within the orbital is
                // compared as it is.
                int32_t jj = 0, ii = 0;
                const int32_t first = 5 * (i - 1), count = std::min(5, m - first);
                double c[5] = {0, 0, 0, 0, 0};
                if (!card_read_line(5, line) ||
                    !fread_record(line, "(I2,I3,5E15.8)", {&jj, &ii, std::span<double>(c, 5)})) {
                    status = 1;
                    message = fformat("(' *** ERROR: PREMATURE END OF ORBITAL INPUT ENCOUNTERED',/,'            LOOKING "
                                      "FOR ORBITAL',I4,' ELEMENT',I4)",
                                      {j, first + 1});
                } else if (jj != j % 100 || ii != i) {
                    status = 2;
                    message = fformat("(' *** ERROR READING THE MO COEFFICIENTS AT',2I4,/,'     THE INPUT VALUES WERE',2I4)",
                                      {j, i, jj, ii});
                } else {
                    for (int k = 0; k < count; ++k) col[first + k] = c[k];
                }
            }
        }
    }
    // The status goes first, so that all processes take the same stop; otherwise the others would
    // wait for coefficients the master never sends. The text itself exists on the master only.
    if (PAR.nproc > 1) pxj_bcast(352, 'I', &status, 1, 0);
    if (status != 0) efp_stop(message);
    // Whole columns of length ld are sent, which makes the block contiguous although only the
    // first m rows were read.
    if (PAR.nproc > 1 && n > 0) pxj_bcast(353, 'F', v + int64_t(col0) * ld, int64_t(n) * ld, 0);
}

// Reads the localized orbitals, their Fock matrix and their centroids. The keyword card still
// holds the two counts, orbitals first and then basis functions. The data go behind the total_lmo
// orbitals of earlier fragments; that total is not advanced here. The number of basis functions is
// left in n_canon, where canonvec takes its number of coefficients, so this section must precede
// CANONVEC.
void projection_wavefunction(int32_t ifrg, EfpOrbitals& orb) {
    int32_t err = 0;
    const int32_t nmos = ifind(kLabel, err);
    const int32_t naos = ifind(kLabel, err);
    if (nmos > orb.mxmo || naos > orb.mxbf)
        efp_stop(fformat("(/,1X,'* * * ERROR * * *',/,1X,'NUMBER OF MO''S IN THIS FRAGMENT =',I5,' OR',/,1X,'NUMBER OF "
                         "AO''S IN THIS FRAGMENT =',I5,' EXCEEDS THE',/,1X,'MAXIMUM NO. OF MO''S AND AO''S GIVEN IN "
                         "$EFRAG=',2I5,/,1X,'PLEASE GIVE CORRECT -MXMO- AND -MXBF- KEYWORDS',1X,' ON THE FIRST $EFRAG "
                         "CARD.',/)",
                         {nmos, naos, orb.mxmo, orb.mxbf}));
    Paulmo& l = PAULMO;
    // total_lmo + nmos is the last row the centroids will use, so it is tested before any are
    // read.
    if (nmos < 0 || naos < 0 || l.total_lmo + nmos > MXFGPT)
        efp_stop(fformat("(1X,'ERROR IN READING -PROJECTION WAVEFUNCTION- OF FRAGMENT',I5,': THE FRAGMENTS HOLD MORE "
                         "THAN',I6,' LOCALIZED ORBITALS')",
                         {ifrg, MXFGPT}));
    l.n_lmo[ifrg] = nmos;
    l.n_canon[ifrg] = naos;
    orbital_block(orb.lmo, orb.mxbf, l.total_lmo, nmos, naos);
    card_or_stop("END OF FILE READING $EFRAG GROUP");  // FOCK MATRIX ELEMENTS
    // Each fragment has a slot for a packed triangle of the largest size, whatever its own number
    // of orbitals. With mxmo = 5 a slot has 15 places and fragment 3 starts at offset 30; if it
    // has 4 orbitals, 10 of the places are filled.
    double* fock = orb.fock + int64_t(ifrg - 1) * (int64_t(orb.mxmo) * (orb.mxmo + 1) / 2);
    // Without orbitals there are no values, and reading a card here would swallow the heading of
    // the centroids.
    if (nmos > 0) card_or_stop("END OF FILE READING $EFRAG GROUP");
    for (int64_t k = 0; k < int64_t(nmos) * (nmos + 1) / 2; ++k) {
        int32_t e = 0;
        fock[k] = rfind(kLabel, e);
    }
    card_or_stop("END OF FILE READING $EFRAG GROUP");  // LMO CENTROIDS
    for (int32_t j = 1; j <= nmos; ++j) {
        card_or_stop("END OF FILE READING $EFRAG GROUP");
        const int g = l.total_lmo + j;
        l.lmo_name[g] = Word8(efp_word(8));
        for (int c = 0; c < 3; ++c) {
            int32_t e = 0;
            l.lmo_centroid[g][c] = rfind(kLabel, e);
        }
    }
    // This card has to be taken here: rdstfr would stop at STOP as an unrecognized keyword.
    card_or_stop("END OF FILE READING $EFRAG GROUP");  // STOP
}

// Reads the canonical orbitals and their energies. The keyword card gives the occupied orbitals
// and then all orbitals, and the difference is kept as the virtual ones: 5 of 25 leaves 20. Counts
// and energies are stored by fragment type, the coefficients in columns behind total_ao, which is
// not advanced here.
void canonvec(int32_t ifrg, EfpOrbitals& orb) {
    const int t = FRGTYP.frag_type[ifrg];
    Efpcmo& c = EFPCMO;
    int32_t err = 0;
    const int32_t nocc = ifind(kLabel, err);
    const int32_t naos = ifind(kLabel, err);
    c.n_occ_canon[t] = nocc;
    c.n_ao[t] = naos;
    c.n_vir_canon[t] = naos - nocc;
    if (naos > orb.mxbf)
        efp_stop(fformat("(/,1X,'* * * ERROR * * *',/,1X,'NUMBER OF AO''S IN THIS FRAGMENT =',I5,' EXCEEDS THE',/,1X,"
                         "'MAXIMUM NO. OF AO''S GIVEN IN $EFRAG=',I5,/,1X,'PLEASE GIVE CORRECT -MXBF- KEYWORDS',1X,' ON "
                         "THE FIRST $EFRAG CARD.',/)",
                         {naos, orb.mxbf}));
    // The energies have MXCEN rows for each type, a limit separate from mxbf, so both are tested.
    if (naos < 0 || naos > MXCEN)
        efp_stop(fformat("(1X,'ERROR IN READING -CANONVEC- OF FRAGMENT',I5,': MORE THAN',I6,' ORBITAL ENERGIES')",
                         {ifrg, MXCEN}));
    // There are naos orbitals, but the length of each comes from the projection wavefunction of
    // this same fragment.
    orbital_block(orb.canon, orb.mxbf, c.total_ao, naos, PAULMO.n_canon[ifrg]);
    card_or_stop("END OF FILE READING $EFRAG GROUP");  // CANONFOK
    if (naos > 0) card_or_stop("END OF FILE READING $EFRAG GROUP");
    for (int32_t k = 1; k <= naos; ++k) {
        int32_t e = 0;
        c.canon_energy[t][k] = rfind(kLabel, e);
    }
    card_or_stop("END OF FILE READING $EFRAG GROUP");  // STOP
}

}  // namespace

namespace {

// Rows [0, staging_rows] of the staging arrays are all that may hold values; -1 when any may
// (at the start, and after a potential read from the deck).
int staging_rows = -1;

// Clears the leading rows of a staging array that may hold values (all of them when rows < 0).
// Only elements that differ are written: the arrays live in the program's initialised data, and
// writing all of them at the first placement made every process copy some 4 MB of pages (eight
// processes faulting the same pages at once waited on each other for some 10 ms).
template <class A>
void zero(A& a, int rows) {
    using T = typename A::value_type;
    // The byte comparison and copy below are only valid for such types.
    static_assert(std::is_trivially_copyable_v<T>);
    // Row 0 is cleared as well, hence the added 1: rows = 3 covers the four rows 0 to 3. Arrays
    // shorter than that are cleared whole.
    const size_t n = rows < 0 ? a.size() : std::min(a.size(), size_t(rows) + 1);
    const T clear{};
    const auto first = a.begin();
    for (size_t i = 0; i < n; ++i) {
        T& e = first[std::ptrdiff_t(i)];
        // Bytes are compared, not values, so a negative zero also counts as different and is
        // rewritten.
        if (std::memcmp(&e, &clear, sizeof(T)) != 0) std::memcpy(&e, &clear, sizeof(T));
    }
}

}  // namespace

// For code that fills the staging arrays itself and knows how far. One bound serves every array,
// so rows must be the highest index used in any of them, the fitted terms included; values beyond
// it would survive the next reset_staging into another fragment. A negative value asks for the
// full clear.
void staging_rows_used(int rows) { staging_rows = rows; }

// Must run before a potential is put in the staging arrays, since sections leave points they do
// not name untouched. pol_screen_own is not among the arrays cleared, because its default is not
// zero; rdstfr fills it right after this call.
void reset_staging() {
    // A built-in water fills a few rows only: clearing the whole arrays (some 4 MB) for each of
    // thousands of fragments on every process took longer than placing them.
    const int n = staging_rows;
    // Back to the full clear unless the next filler reports its rows. rdstfr itself makes no such
    // report, so a potential read from the deck is followed by a full clear.
    staging_rows = -1;
    Frgstd& s = FRGSTD;
    zero(s.mult_xyz_own, n);
    zero(s.pol_xyz_own, n);
    zero(s.pol_tensor_own, n);
    zero(s.dyn_xyz_own, n);
    zero(s.dyn_tensor_own, n);
    zero(s.mult_charge_own, n);
    zero(s.mult_dipole_own, n);
    zero(s.mult_quad_own, n);
    zero(s.mult_oct_own, n);
    zero(s.screen_bmult_own, n);
    zero(s.screen_amult_own, n);
    zero(s.screen2_bmult_own, n);
    zero(s.screen2_amult_own, n);
    zero(s.rep_xyz_own, n);
    zero(s.rep_coef_own, n);
    zero(s.rep_zeta_own, n);
    zero(s.rep_power_own, n);
    zero(s.rep_first_term_own, n);
    zero(s.rep_last_term_own, n);
    for (auto* names : {&s.mult_name_own, &s.pol_name_own, &s.rep_name_own}) zero(*names, n);
    zero(s.dyn_name_own, n);
    Dotmp& d = DOTMP;
    for (auto* has : {&d.mult_has_charge_own, &d.mult_has_dipole_own, &d.mult_has_quad_own, &d.mult_has_oct_own})
        zero(*has, n);
    zero(FRGMSS.mass_own, n);
    zero(FRGMSS.znuc_own, n);
    Poltmp& h = POLTMP;
    zero(h.mult2_charge_own, n);
    zero(h.mult2_dipole_own, n);
    zero(h.mult2_quad_own, n);
    zero(h.mult2_screen_bmult_own, n);
    zero(h.mult2_screen_amult_own, n);
    zero(h.mult2_screen2_bmult_own, n);
    zero(h.mult2_screen2_amult_own, n);
    zero(h.disp_coef_own, n);
    zero(h.disp_zeta_own, n);
    zero(h.disp_power_own, n);
    zero(h.disp_first_term_own, n);
    zero(h.disp_last_term_own, n);
    zero(POL2.disp_xyz_own, n);
    zero(POL2.disp_name_own, n);
}

// A blank, the dollar sign and six characters fill the eight places of the word. Names that agree
// in their first six characters therefore lead to the same group.
Word8 potential_group(const Word8& name) { return Word8(" $" + name.str().substr(0, 6)); }

// Compares shortened group names, whereas builtin_potential compares the full name: H2ORHFX gives
// the group of H2ORHF here but is not built in there.
bool builtin_water(const Word8& group, const char* water) { return group == potential_group(Word8(water)); }

bool builtin_potential(const Word8& name) {
    return name == "H2ORHF" || name == "H2ODFT" || name == "H2OSPC";
}

// Reads one group from its title card to $END and hands each keyword to the function for its
// section. Counts are restarted for this fragment, while the flags on FRGINF such as has_charges
// are only ever raised here, so they speak for all fragments read so far. $END is the only normal
// way out.
void rdstfr(const Word8& group, int32_t ifrg, EfpOrbitals& orb, int32_t fragtyp) {
    Frginf& f = FRGINF;
    Frgstd& s = FRGSTD;
    Poltmp& h = POLTMP;
    f.n_mult_pts[ifrg] = f.n_pol_pts[ifrg] = f.n_dyn_pts[ifrg] = f.n_rep_pts[ifrg] = 0;
    h.n_disp_pts[ifrg] = 0;
    int state = 0, screen_seen = 0;
    reset_staging();
    // Default screening of every polarisable point, kept by those a POLSCR section does not name.
    const double ps = PLSCR.polscr == 1 ? 1.5 : 1.0;
    std::fill(s.pol_screen_own.begin(), s.pol_screen_own.end(), ps);

    if (PAR.maswrk) card_rewind(5);
    int32_t ieof = 0;
    fndgrp(5, group, ieof);
    if (ieof != 0) efp_stop(fformat("(1X,A8,'NOT FOUND, PLEASE CHECK FOR ERRORS')", {group}));
    const std::string eof = fformat("(1X,'ERROR, END OF FILE READING',A8,' INPUT GROUP')", {group});
    if (!read_card()) efp_stop(eof);  // the title card

    const char* order_first =
        "(1X,'YOU MUST GIVE THE NUMBER OF POINTS TO BE READ IN BEFORE       GIVING THE PERTINENT POINTS')";
    // Guards the sections that refer to points by name: their list has to be filled earlier in the
    // group.
    auto need = [&](int32_t count) {
        if (count < 1) efp_stop(fformat(order_first, {}));
    };
    for (;;) {
        if (!read_card()) efp_stop(eof);
        const Word8 w(efp_word(8));
        // Taken anew for each keyword, because coordinates changes the count.
        const int32_t nm = f.n_mult_pts[ifrg];
        if (w == "COORDINA") {
            coordinates(ifrg);
        } else if (w == "MONOPOLE") {
            need(nm);
            named_points(Section::mono, false, ifrg);
            f.has_charges = 1;
        } else if (w == "SCREEN") {
            need(nm);
            named_points(Section::screen1, false, ifrg);
            screen_seen = 1;
        } else if (w == "SCREEN1" || w == "SCREEN2" || w == "SCREEN3" || w == "SCREEN4" || w == "SCREEN5") {
            need(nm);
            // All five variants fill the same arrays, which is why a fragment may have only one of
            // them. SCREEN has arrays of its own and may stand beside it.
            named_points(Section::screen2, false, ifrg);
            // The seventh character of the keyword, so SCREEN3 gives 3.
            const int digit = w.c[6] - '0';
            if (state != 0)
                efp_stop(fformat("(1X,'ERROR, READING SCREEN" + std::to_string(digit) +
                                     " GROUP BUT SCREEN',I1,' GROUP           WAS FOUND ALREADY')",
                                 {state}));
            state = digit;
        } else if (w == "DIPOLES") {
            need(nm);
            named_points(Section::dip, false, ifrg);
            f.has_dipoles = 1;
        } else if (w == "QUADRUPO") {
            need(nm);
            named_points(Section::quad, false, ifrg);
            f.has_quadrupoles = 1;
        } else if (w == "MULTIPLI") {
            multiplicity(ifrg);
        } else if (w == "OCTUPOLE") {
            need(nm);
            named_points(Section::oct, false, ifrg);
            f.has_octupoles = 1;
        } else if (w == "POLARIZA") {
            polarizable(ifrg);
            f.has_polarizability = 1;
        } else if (w == "POLSCR") {
            need(f.n_pol_pts[ifrg]);
            named_points(Section::polscr, false, ifrg);
            // Stays set after this fragment, so later calls start with the default of 1.5.
            PLSCR.polscr = 1;
        } else if (w == "DYNAMIC") {
            dynamic(ifrg);
            f.has_dyn_polarizability = 1;
        } else {
            // Keywords of the second set are recognised for fragtyp 1 alone. For other types they
            // fall through to the stop for an unrecognized keyword.
            h.fragtyp_mp2 = fragtyp == 1 ? 1 : 0;
            EFPMP2.fragtyp_mp2new = fragtyp == 2 ? 1 : 0;
            bool done = true;
            if (h.fragtyp_mp2 == 1) {
                // Differs from POLARIZA, the cut form of POLARIZABLE, in the eighth character
                // only.
                if (w == "POLARIZ2") {
                    polariz2(ifrg);
                } else if (w == "MONOHF") {
                    need(nm);
                    // Raised only during the read, as are the other flags of this kind below;
                    // named_points itself goes by its hf argument.
                    h.monohf = 1;
                    named_points(Section::mono, true, ifrg);
                    h.monohf = 0;
                    f.has_charges = 1;
                } else if (w == "SCRHF") {
                    need(nm);
                    h.scrhf = 1;
                    named_points(Section::screen1, true, ifrg);
                    h.scrhf = 0;
                } else if (w == "SCRHF2") {
                    need(nm);
                    h.scrhf2 = 1;
                    named_points(Section::screen2, true, ifrg);
                    h.scrhf2 = 0;
                } else if (w == "DIPHF") {
                    need(nm);
                    h.diphf = 1;
                    named_points(Section::dip, true, ifrg);
                    h.diphf = 0;
                    f.has_dipoles = 1;
                } else if (w == "QUADHF") {
                    need(nm);
                    h.quadhf = 1;
                    named_points(Section::quad, true, ifrg);
                    h.quadhf = 0;
                    f.has_quadrupoles = 1;
                } else {
                    done = false;
                }
            } else {
                done = false;
            }
            // A keyword handled above must not reach the chain below, whose last branch stops.
            if (done) continue;
            if (w == "DISPERSI") {
                fit_points(ifrg, false);
            } else if (w == "REPULSIV") {
                fit_points(ifrg, true);
                f.has_repulsion = 1;
            } else if (w == "PROJECTI") {
                // The second word picks the section. For the wavefunction the two counts follow on
                // the same card and are read by projection_wavefunction.
                const Word8 second(efp_word(8));
                if (second == "BASIS") {
                    projection_basis(ifrg);
                } else if (second == "WAVEFUNC") {
                    projection_wavefunction(ifrg, orb);
                }
            } else {
                // 0 means that no multiplicity was given. Since $END passes here too, no fragment
                // leaves this function with 0.
                if (EFPIO.frag_mult[ifrg] == 0) EFPIO.frag_mult[ifrg] = 1;
                if (w == "CANONVEC") {
                    canonvec(ifrg, orb);
                } else if (w == "$END") {
                    // Packs both kinds of screening in one number: the lowest bit is SCREEN, the
                    // rest is the digit. SCREEN with SCREEN3 gives 1 + 6 = 7, SCREEN2 alone gives
                    // 4, none gives 0.
                    f.screen_code = screen_seen + 2 * state;
                    // Replaced only while it still has exactly this value, so any other setting is
                    // kept.
                    if (SCRPAR.scroff == 10000.0 && state >= 2) SCRPAR.scroff = 11.0;
                    return;
                } else {
                    efp_stop(fformat("(1X,A8,' IS AN UNRECOGNIZED KEYWORD')", {w}));
                }
            }
        }
    }
}

// Looks ahead in the group for the size of the projection wavefunction, without storing any data.
// Fragments of one type share a potential, so the first of them names the group.
void rdmxbf(int32_t type, int32_t& mxbf, int32_t& mxmo) {
    const Word8 group = potential_group(FRAGMT.potential_name[FRGTYP.type_first_frag[type]]);
    // The master scans the raw lines: the card reader would hand each card to every process.
    int32_t status = 0, sizes[2] = {mxbf, mxmo};
    if (PAR.maswrk) {
        card_rewind(5);
        std::string line;
        bool found = false;
        while (!found && card_read_line(5, line)) {
            // The comparison covers the first eight columns with the leading blank, so the dollar
            // sign must stand in column two.
            std::string head = card_image(line).substr(0, 8);
            for (char& ch : head) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            found = Word8(head) == group;
        }
        if (!found) {
            status = 1;
        } else {
            // Assumes the worst until $END or the wanted card is met.
            status = 2;
            while (card_read_line(5, line)) {
                std::vector<std::string> words;
                std::string cur;
                // Splits the line at blanks, commas, equals signs and tabs; everything from an
                // exclamation mark on is a remark. Empty words are dropped, so repeated separators
                // do no harm.
                for (char ch : card_image(line)) {
                    if (ch == '!') break;
                    if (ch == ' ' || ch == ',' || ch == '=' || ch == '\t') {
                        if (!cur.empty()) words.push_back(cur);
                        cur.clear();
                    } else {
                        cur += char(std::toupper(static_cast<unsigned char>(ch)));
                    }
                }
                if (!cur.empty()) words.push_back(cur);
                if (words.empty()) continue;
                // A group without a projection wavefunction is no error and leaves the sizes as
                // they came in.
                if (words[0].substr(0, 8) == "$END") {
                    status = 0;
                    break;
                }
                // Words are cut to eight characters, as efp_word(8) does for rdstfr, and both
                // counts must be present.
                if (words[0].substr(0, 8) == "PROJECTI" && words.size() >= 4 && words[1].substr(0, 8) == "WAVEFUNC") {
                    // The card gives orbitals before basis functions, while sizes has them the
                    // other way round. The larger value wins: with 30 and 3 on entry, a card with
                    // 4 and 25 leaves 30 and 4.
                    sizes[0] = std::max(sizes[0], int32_t(std::atoi(words[3].c_str())));
                    sizes[1] = std::max(sizes[1], int32_t(std::atoi(words[2].c_str())));
                    status = 0;
                    break;
                }
            }
        }
        // Leaves the input at its start, whichever way the scan ended.
        card_rewind(5);
    }
    if (PAR.nproc > 1) pxj_bcast(354, 'I', &status, 1, 0);
    if (status == 1) efp_stop(fformat("(1X,A8,'NOT FOUND, PLEASE CHECK FOR ERRORS')", {group}));
    if (status == 2) efp_stop(fformat("(1X,'ERROR, END OF FILE READING',A8,' INPUT GROUP')", {group}));
    mxbf = sizes[0];
    mxmo = sizes[1];
}

}  // namespace korvid
