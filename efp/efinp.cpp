// $EFRAG: the options, the fragment cards, every fragment's potential read and placed, the
// fragment orbitals stored, the switch-off options, the summary of the model and its checks; on
// the first call the pair fits, the print of the placed potentials and the induced-dipole file.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "efp/efp.h"
#include "efp/ewald.h"
#include "efp/efprec.h"
#include "efp/off_forms.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/off_forms.h"
#include "integrals/ecp_special.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "scf/off_forms.h"

namespace korvid {

namespace {

// Lengths in the input are in angstrom and lengths in the tables are in bohr. The two factors are
// reciprocals: the first converts option values as they are read, and the second turns stored
// lengths back into angstrom for messages and sets the closeness limit.
constexpr double kBohrPerAngstrom = 1.8897259877218677;
constexpr double kAngstromPerBohr = 0.52917724924;

// Options that steer this module alone. The -1 marks a word that did not appear, which
// read_options replaces by its default before returning. The flags are acted on late in efinp,
// after the potentials are read and placed, because they clear totals that the placement builds
// up.
struct Options {
    int coord = -1;    // 0 CART, 1 INT
    int fragtyp = -1;  // 0 none, 1 MP2, 2 MP2NEW
    bool noelec = false, noescr = false, nopol = false, nopscr = false, noexrep = false, nochtr = false,
         nodisp = false;
};

// Puts the shared fragment tables back to empty. The totals are built up fragment by fragment in
// efinp, so a repeated call would otherwise count on from the previous geometry. It has to run
// before read_options, which writes straight into several of the blocks reset here, such as
// EFPPBC, PLSCR and SCRPAR.
void clear_tables() {
    Frginf& f = FRGINF;
    f.nfrag = 0;
    f.n_mult_pts.fill(0);
    f.n_pol_pts.fill(0);
    f.n_rep_pts.fill(0);
    f.n_dyn_pts.fill(0);
    f.first_mult_pt.fill(0);
    f.total_mult_pts = f.total_pol_pts = f.total_rep_pts = f.total_dyn_pts = 0;
    f.has_charges = f.has_dipoles = f.has_quadrupoles = f.has_octupoles = 0;
    f.has_polarizability = f.has_repulsion = f.has_dyn_polarizability = 0;
    f.screen_code = 0;
    POLTMP.n_disp_pts.fill(0);
    POLTMP.total_disp_pts = 0;
    POLTMP.fragtyp_mp2 = 0;
    EFPMP2.fragtyp_mp2new = 0;
    PAULMO.n_lmo.fill(0);
    PAULMO.n_canon.fill(0);
    PAULMO.total_lmo = 0;
    Efpbas& b = EFPBAS;
    b.n_shells.fill(0);
    b.n_prims.fill(0);
    b.n_ao_centers.fill(0);
    b.n_bf_type.fill(0);
    b.total_ao_centers = 0;
    Efpcmo& c = EFPCMO;
    c.n_occ_canon.fill(0);
    c.n_vir_canon.fill(0);
    c.n_ao.fill(0);
    c.total_ao = 0;
    EFPIO.frag_mult.fill(0);
    PLSCR = Plscr{};
    EFPPBC = Efppbc{};
    // This is the default that stands when the group has no SCROFF word.
    SCRPAR.scroff = 10000.0;
    EFPBUF.nbuffmo = 0;
    // The position rows are cleared as well as the counts, so nothing from an earlier and longer
    // fragment list stays behind the new one.
    for (auto* a : {&FRAGMT.pos_x, &FRAGMT.pos_y, &FRAGMT.pos_z})
        for (auto& p : *a) p = {};
    FRGTYP.n_types = 0;
}

[[noreturn]] void illegal(const char* what, const std::string& w) {
    efp_stop(lformat({std::string("$EFRAG: ILLEGAL ") + what + "=", w}));
}

// The options card(s): words until the first blank one.
Options read_options() {
    // Some results go back in the returned struct and others go directly into the shared blocks
    // EFPOTD, EFPPBC, PLSCR, EFPBUF and SCRPAR. A keyword given twice takes its last value, and an
    // unknown one stops the run.
    Options o;
    Efpotd& od = EFPOTD;
    // Both are set to -1 so that the defaults at the end can tell an absent word from a chosen
    // one.
    od.polmethd = od.position = -1;
    int32_t ieof = 0;
    rdcard(Word8("EFINP   "), ieof);
    if (ieof != 0) efp_stop_list("END OF FILE LOOKING FOR $EFRAG GROUP");
    auto integer = [](const std::string& key) {
        int32_t err = 0;
        const int32_t v = ifind(Word8(key), err);
        if (err != 0) efp_stop(lformat({"$EFRAG: UNREADABLE VALUE OF " + key}));
        return v;
    };
    // Reads a length in angstrom and returns bohr: XBOX=10 is stored as 18.897. An unreadable
    // value stops the run, as it does for integers, and the message names the keyword.
    auto length = [](const std::string& key) {
        int32_t err = 0;
        const double v = rfind(Word8(key), err);
        if (err != 0) efp_stop(lformat({"$EFRAG: UNREADABLE VALUE OF " + key}));
        return v * kBohrPerAngstrom;
    };
    for (;;) {
        const std::string w = efp_word(8);
        const Word8 key(w);
        if (key.blank()) break;
        const std::string k = key.trimmed();
        if (k == "COORD") {
            const Word8 v(efp_word(8));
            if (v == "CART") o.coord = 0;
            else if (v == "INT") o.coord = 1;
            else illegal("COORD", v.trimmed());
        } else if (k == "POSITION") {
            const Word8 v(efp_word(8));
            if (v == "FIXED") od.position = 0;
            else if (v == "OPTIMIZE") od.position = 1;
            else if (v == "EFOPT") od.position = 2;
            else illegal("POSITION", v.trimmed());
        } else if (k == "POLMETHD") {
            const Word8 v(efp_word(8));
            static const char* const methods[5] = {"FRGSCF", "SCF", "TIP3P", "TIP4P", "SPCE"};
            int code = -1;
            for (int m = 0; m < 5; ++m)
                if (v == methods[m]) code = m + 2;
            // The stored code is the list position plus two: FRGSCF is 2, SCF 3, TIP3P 4, TIP4P 5
            // and SPCE 6. print_options subtracts the same two, and first_call uses the limit 3 to
            // leave the last three out of the pair fits, so the order of the list must not change.
            if (code < 0) illegal("POLMETHD", v.trimmed());
            // SCF falls back to FRGSCF when INFOA.num is zero, so code 3 implies an ab initio
            // basis.
            if (code == 3 && INFOA.num == 0) code = 2;
            od.polmethd = code;
        } else if (k == "NBUFFMO") {
            EFPBUF.nbuffmo = integer(k);
        } else if (k == "MXBF" || k == "MXMO") {
            // The number is consumed so that it is not taken for the next keyword, and then
            // dropped. The orbital sizes come from rdmxbf in efinp instead.
            integer(k);
        } else if (k == "XBOX") {
            EFPPBC.box_x = length(k);
        } else if (k == "YBOX") {
            EFPPBC.box_y = length(k);
        } else if (k == "ZBOX") {
            EFPPBC.box_z = length(k);
        } else if (k == "XCUT") {
            EFPPBC.cut_x = length(k);
        } else if (k == "YCUT") {
            EFPPBC.cut_y = length(k);
        } else if (k == "ZCUT") {
            EFPPBC.cut_z = length(k);
        } else if (k == "RCUT") {
            // The cutoff is kept squared, after conversion to bohr: RCUT=10 becomes 18.897 and is
            // stored as 357.1.
            const double r = length(k);
            EFPPBC.rcut_sq = r * r;
        } else if (k == "SWR1") {
            EFPPBC.swr1 = length(k);
        } else if (k == "SWR2") {
            EFPPBC.swr2 = length(k);
        } else if (k == "ISWF") {
            EFPPBC.iswf = integer(k);
        } else if (k == "POLSCR") {
            PLSCR.polscr = integer(k);
        } else if (k == "INDSCR") {
            PLSCR.indscr = integer(k);
        } else if (k == "SCROFF") {
            SCRPAR.scroff = double(integer(k));
        } else if (k == "FRAGTYP") {
            const Word8 v(efp_word(8));
            if (v == "MP2") o.fragtyp = 1;
            else if (v == "MP2NEW") o.fragtyp = 2;
            else illegal("FRAGTYP", v.trimmed());
        } else if (k == "NOELEC") {
            // Switching off the electrostatics switches off polarization and its screening too, so
            // NOELEC acts in efinp like NOELEC, NOPOL and NOPSCR together.
            o.noelec = o.nopol = o.nopscr = true;
        } else if (k == "NOESCR") {
            o.noescr = true;
        } else if (k == "NOPOL") {
            o.nopol = true;
        } else if (k == "NOPSCR") {
            o.nopscr = true;
        } else if (k == "NOEXREP") {
            o.noexrep = true;
        } else if (k == "NOCHTR") {
            o.nochtr = true;
        } else if (k == "NODISP") {
            o.nodisp = true;
        } else {
            efp_stop(lformat({"$EFRAG: UNRECOGNIZED KEYWORD=", w}));
        }
    }
    // A POLSCR value other than 1 counts as off, so later code can test for exactly 1.
    if (PLSCR.polscr != 1) PLSCR.polscr = 0;
    // The defaults are CART, OPTIMIZE, FRGSCF and no FRAGTYP. They must be in place before
    // print_options runs, since it uses three of these codes as array indices.
    if (o.coord < 0) o.coord = 0;
    if (od.position < 0) od.position = 1;
    if (od.polmethd < 0) od.polmethd = 2;
    if (o.fragtyp < 0) o.fragtyp = 0;
    return o;
}

// The codes index the name lists directly, so this may be called only on options that read_options
// has completed; a leftover -1 would read in front of an array.
void print_options(const Options& o) {
    if (!PAR.maswrk) return;
    static const char* const coords[2] = {"CART", "INT"};
    static const char* const positions[3] = {"FIXED", "OPTIMIZE", "EFOPT"};
    static const char* const methods[5] = {"FRGSCF", "SCF", "TIP3P", "TIP4P", "SPCE"};
    fwrite(6,
           "(/,1X,'READING $EFRAG GROUP',/,1X,'COORD=',A8,'  POSITION=',A8,'  POLMETHD=',A8,' NBUFFMO=',I1,/,1X,'POL. "
           "SCREENING=',I1,'  IND-IND ONLY SCREENING=',I1)",
           Word8(coords[o.coord]), Word8(positions[EFPOTD.position]), Word8(methods[EFPOTD.polmethd - 2]),
           EFPBUF.nbuffmo, PLSCR.polscr, PLSCR.indscr);
}

// The counts passed in already include fragment i, so the message shows the totals that would have
// been reached, not those of the fragments already placed.
[[noreturn]] void dimension_stop(int32_t i, int32_t nmult, int32_t npol, int32_t ndyn, int32_t nrep, int32_t ndisp) {
    efp_stop(fformat("(1X,'ONE OF THE EFP DIMENSIONS HAS JUST EXCEEDED MXGFPT.',/,1X,'WHILE SETTING UP EFP NO.',I6,' OF',"
                     "I6,' TOTAL EFPS.',/,1X,'TOTAL EXPANSION POINTS OF EACH TYPE (SO FAR) ARE:',/,1X,'          "
                     "MULTIPOLE POINTS=',I8,/,1X,'     POLARIZABILITY POINTS=',I8,/,1X,'DYN. POLARIZABILITY POINTS=',"
                     "I8,/,1X,'   FITTED REPULSIVE POINTS=',I8,/,1X,'         DISPERSION POINTS=',I8,/,1X,'   BUT "
                     "PARAMETER MXFGPT WAS',I8,' AT COMPILE TIME')",
                     {i, FRGINF.nfrag, nmult, npol, ndyn, nrep, ndisp, MXFGPT}));
}

// The two flags were taken before the switch-off options acted, while the totals printed are those
// left afterwards. An EFP2 run with NODISP is therefore still announced as EFP2, with DISPERSION=F
// and zero dynamic points.
void summary(bool efp1, bool efp2) {
    if (!PAR.maswrk) return;
    const Frginf& f = FRGINF;
    fwrite(6, "(/,/,5X,'SUMMARY OF THE EFFECTIVE FRAGMENT POTENTIAL',' MODEL CHOSEN',/,5X,56(1H-))");
    fwrite(6, "(1X,'TOTAL NUMBER OF MULTIPOLE POINTS   =',I10,'  (EFP1/EFP2 ELECTROSTATICS)')", f.total_mult_pts);
    fwrite(6, "(1X,'TOTAL NUMBER OF POLARIZABLE POINTS =',I10,'  (EFP1/EFP2 INDUCTION)')", f.total_pol_pts);
    if (efp1) {
        if (POLTMP.fragtyp_mp2 == 1)
            fwrite(6, "(1X,'TOTAL NUMBER OF DISPERSION POINTS  =',I10,'  (EFP1/MP2 DISPERSION)')", POLTMP.total_disp_pts);
        fwrite(6, "(1X,'TOTAL NUMBER OF REPULSIVE POINTS   =',I10,'  (EFP1 REPULSION/ETC.)')", f.total_rep_pts);
        fwrite(6, "(/,1X,'THIS IS A -EFP1- TYPE RUN, WITH PAULI REPULSION,',' CHARGE TRANSFER, AND',/,1X,'HIGHER ORDER "
                  "EFFECTS COLLECTED IN A FITTED',' REPULSIVE POTENTIAL.')");
    }
    if (efp2) {
        fwrite(6, "(1X,'TOTAL NUMBER OF AO CENTERS         =',I10,'  (EFP2 PAULI REPULSION)')", EFPBAS.total_ao_centers);
        fwrite(6, "(1X,'TOTAL NUMBER OF EFP MOS            =',I10,'  (EFP2 PAULI REPULSION)')", PAULMO.total_lmo);
        fwrite(6, "(1X,'TOTAL NO OF DYNAMIC POLARIZABLE PTS=',I10,'  (EFP2 DISPERSION)')", f.total_dyn_pts);
        fwrite(6, "(1X,'TOTAL NUMBER OF EFP AOS            =',I10,'  (EFP2 CHARGE TRANSFER)')", EFPCMO.total_ao);
        fwrite(6, "(/,1X,'THIS IS A -EFP2- TYPE RUN, INCLUDING SEPARATE TERMS',' FOR',/,1X,'  PAULI REPULSION=',L1,'  "
                  "DISPERSION=',L1,'  CHARGE TRANSFER=',L1)",
               EFPBAS.total_ao_centers > 0, f.total_dyn_pts > 0, EFPCMO.total_ao > 0);
        // The two terms are pair terms of fragments: the molecule has neither with them.
        if (INFOA.nat > 0 && (f.total_dyn_pts > 0 || EFPCMO.total_ao > 0))
            fwrite(6, "(1X,'  DISPERSION AND CHARGE TRANSFER ARE TERMS BETWEEN FRAGMENTS: THE AB INITIO',/,1X,"
                      "'  MOLECULE MEETS THE FRAGMENTS BY ELECTROSTATICS, POLARIZATION AND EXCHANGE',/,1X,"
                      "'  REPULSION ONLY.')");
    }
    // One integer carries two choices. Its lowest bit is the ab initio-fragment screening, and
    // half of it, rounded down, is the fragment-fragment model. A code of 7 gives ON and model 3,
    // exponential to higher order; 4 gives OFF and model 2.
    fwrite(6, "(/,1X,'OPTIONS FOR SCREENING OF ELECTROSTATIC AND',' POLARIZABILITY POTENTIALS:')");
    if (INFOA.nat > 0)
        fwrite(6, "(5X,'AB INITIO-EFP GAUSSIAN SCREENING IS ',A)", f.screen_code % 2 == 1 ? "ON" : "OFF");
    static const char* const models[6] = {"NO ELECTROSTATIC SCREENING",    "GAUSSIAN, FOR CHARGE/CHARGE",
                                          "EXPONENTIAL, FOR CHARGE/CHARGE", "EXPONENTIAL, TO HIGHER ORDER",
                                          "MODEL 1, FOR CHARGE/CHARGE",     "MODEL 1, TO HIGHER ORDER"};
    const int model = f.screen_code / 2;
    // A model number outside the list leaves the line out instead of reading past the array.
    if (model >= 0 && model <= 5) fwrite(6, "(5X,'EFP-EFP SCREENING CHOICE IS ',A)", models[model]);
    fwrite(6, "(5X,'EFP-EFP POLARIZABILITY SCREENING IS ',A)", PLSCR.polscr == 1 ? "ON" : "OFF");
}

// Points of two fragments that nearly coincide make the pair terms infinite; they stop the run
// as coinciding atoms do (a point on an atom of the molecule has its own check).
void close_points() {
    // Compares each multipole point with those of the later fragments, so a pair is met once and
    // points within one fragment are never compared. It uses the per-fragment counts, which NOELEC
    // leaves alone although it zeroes the total, so the check still runs under that option. The
    // cost grows with the square of the number of points.
    const Frginf& f = FRGINF;
    const Efppbc& b = EFPPBC;
    // A box counts as periodic only when all three lengths are positive; box_checks and efinp use
    // the same test.
    const bool periodic = b.box_x > 0 && b.box_y > 0 && b.box_z > 0;
    const double box[3] = {b.box_x, b.box_y, b.box_z};
    // The limit of 0.1 angstrom is 0.189 in bohr, the unit of the stored positions.
    const double close = 0.1 / kAngstromPerBohr;
    auto apart = [&](const double* p, const double* q) {
        double r2 = 0;
        for (int k = 0; k < 3; ++k) {
            double d = p[k] - q[k];
            // This takes the nearest periodic image. In a box of 20 a difference of 19.9 gives
            // nearbyint(0.995) = 1 and becomes -0.1, so points facing each other across a box wall
            // are found to be close.
            if (periodic) d -= box[k] * std::nearbyint(d / box[k]);
            r2 += d * d;
        }
        // A distance that is not a number fails this comparison and so counts as too close, which
        // stops the run.
        return r2 > close * close;
    };
    auto stop = [&](const std::string& what) {
        efp_stop(fformat("(1X,A,/,1X,'**** THERE ARE FRAGMENT POINTS LESS THAN',F8.3,' APART, QUITTING... ****')",
                         {what, 0.1}));
    };
    for (int i = 1; i <= f.nfrag; ++i)
        for (int g = f.first_mult_pt[i]; g < f.first_mult_pt[i] + f.n_mult_pts[i]; ++g) {
            // The finiteness test stands outside the pair loop, so it also covers the last
            // fragment and a run with a single one.
            const double* p = EFMULT.mult_xyz[g].data();
            if (!(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])))
                stop(fformat("(A,' OF FRAGMENT',I5,' IS NOT AT A FINITE POSITION')", {EFMULT.mult_name[g].trimmed(), i}));
            for (int j = i + 1; j <= f.nfrag; ++j)
                for (int h = f.first_mult_pt[j]; h < f.first_mult_pt[j] + f.n_mult_pts[j]; ++h)
                    if (!apart(p, EFMULT.mult_xyz[h].data()))
                        stop(fformat("(A,' OF FRAGMENT',I5,' AND ',A,' OF FRAGMENT',I5,' COINCIDE')",
                                     {EFMULT.mult_name[g].trimmed(), i, EFMULT.mult_name[h].trimmed(), j}));
        }
}

// Negative lengths stop the run at once. With one or more lengths at zero and none negative, the
// run counts as not periodic and the remaining checks are passed over.
void box_checks() {
    const Efppbc& b = EFPPBC;
    const bool master = PAR.maswrk != 0;
    const double a = kAngstromPerBohr;
    if (b.box_x < 0 || b.box_y < 0 || b.box_z < 0)
        efp_stop(fformat("(/,5X,'PBC BOX SIZE = ',3F14.6,' ANGSTROMS, ERROR',/)",
                         {b.box_x * a, b.box_y * a, b.box_z * a}));
    if (b.box_x > 0 && b.box_y > 0 && b.box_z > 0) {
        if (b.swr1 > b.swr2)
            efp_stop(fformat("(/,5X,'SWITCHING FUNCTIONS = ',2F14.6,' ANGSTROMS, ERROR',/)", {b.swr1 * a, b.swr2 * a}));
        // Reaching beyond the box along one axis is enough to set either flag. The stop needs both
        // flags; with just one set, the run goes on and the corresponding line is left out of the
        // print.
        const bool swr_out = b.swr2 > b.box_x || b.swr2 > b.box_y || b.swr2 > b.box_z;
        const bool cut_out = b.cut_x > b.box_x || b.cut_y > b.box_y || b.cut_z > b.box_z;
        if (swr_out && cut_out)
            efp_stop(fformat("(/,5X,'SWR2 AND XCUT,YCUT,ZCUT SHOULD NOT EXCEED BOX SIZE,',1X,'ERROR',/)", {}));
        if (master) {
            fwrite(6, "(/,5X,'PERIODIC BOUNDARY CONDITIONS WILL BE APPLIED')");
            fwrite(6, "(5X,'BOX SIZE IS = ',3F10.4,' ANGSTROMS')", b.box_x * a, b.box_y * a, b.box_z * a);
            if (!cut_out) fwrite(6, "(5X,'CUT-OFF WILL BE USED AT ',3F10.4,' ANGSTROMS')", b.cut_x * a, b.cut_y * a, b.cut_z * a);
            if (!swr_out)
                fwrite(6, "(5X,'SWITCHING FUNCTIONS WILL BE APPLIED BETWEEN ',F10.4,' AND ',F10.4,' ANGSTROMS')",
                       b.swr1 * a, b.swr2 * a);
        }
        // Comes after the print, so the output shows the box before the run stops because an ab
        // initio molecule is present.
        if (INFOA.nat > 0)
            efp_stop(fformat("(1X,'PERIODIC BOUNDARY CONDITIONS CAN ONLY BE USED IN',' A SIMULATION',/,1X,'INVOLVING "
                             "-EFP- PARTICLES ONLY: COORD=FRAGONLY')",
                             {}));
    }
}

// The pair fits, the print of the placed potentials and the induced-dipole file.
void first_call(const Options& o) {
    // Relies on the totals as the switch-off options left them. The fits belong to first-model
    // potentials, hence the tests that no localized orbitals are counted, and they need at least
    // two fragments to have a pair. The buffers are zeroed first, so the print routines get zeros
    // when no fit is read.
    const Frginf& f = FRGINF;
    const int nt = FRGTYP.n_types;
    // Counts unordered pairs of fragment types, like pairs included: three types give 6.
    const int32_t npair = nt * (nt + 1) / 2;
    const Word8 last = f.nfrag > 0 ? potential_group(FRAGMT.potential_name[f.nfrag]) : Word8();
    // The last fragment's potential decides where the fits come from. For these two built-in
    // waters they are read back from the direct-access file, and otherwise they are read by rdfgrp
    // and rdfgdp and then saved there.
    const bool water_last = builtin_water(last, "H2ORHF") || builtin_water(last, "H2ODFT");
    {
        int32_t mx = 0;
        for (int i = 1; i <= f.nfrag; ++i) mx = std::max(mx, f.n_rep_pts[i]);
        // Makes the blocks one larger per side than the largest point count. With three repulsive
        // points and two types, mx is 4, npair is 3 and each array has 48 words; with no points at
        // all the arrays still have npair words.
        ++mx;
        const int64_t words = int64_t(mx) * mx * npair;
        const int64_t base = valfm();
        getfm(2 * words);
        double* arel = FMCOM.x(base + 1);
        // The second array follows the first without a gap, so one transfer of 2 * words moves
        // both as record 75.
        double* crel = arel + words;
        std::fill(arel, arel + 2 * words, 0.0);
        // The noexrep test is not covered by the orbital count: NOEXREP itself sets total_lmo to
        // zero, so without the test a second-model run with that option would look like a
        // first-model run and go looking for fits.
        if (!o.noexrep && PAULMO.total_lmo <= 0 && EFPOTD.polmethd <= 3 && f.nfrag > 1) {
            if (!water_last) {
                rdfgrp(arel, crel, mx, npair);
                dawrit(IOFILE.idaf, IOFILE.dir(), arel, 2 * words, 75, 0);
            } else {
                daread(IOFILE.idaf, IOFILE.dir(), arel, 2 * words, 75, 0);
            }
        }
        prtfrg(arel, crel, mx, npair);
        retfm(2 * words);
    }
    if (POLTMP.fragtyp_mp2 == 1 || EFPMP2.fragtyp_mp2new == 1) {
        int32_t mx = 0;
        for (int i = 1; i <= f.nfrag; ++i) mx = std::max(mx, POLTMP.n_disp_pts[i]);
        ++mx;
        const int64_t words = int64_t(mx) * mx * npair;
        const int64_t base = valfm();
        // Six arrays share one allocation: three for the call with flag 0 and three for the call
        // with flag 1. Record 81 holds them in this order, so the offsets of reading, saving and
        // printing must stay alike.
        getfm(6 * words);
        double* t = FMCOM.x(base + 1);
        std::fill(t, t + 6 * words, 0.0);
        if (PAULMO.total_lmo <= 0 && EFPOTD.polmethd <= 3 && f.nfrag > 1) {
            if (!water_last) {
                rdfgdp(t, t + words, t + 2 * words, mx, npair, 0);
                rdfgdp(t + 3 * words, t + 4 * words, t + 5 * words, mx, npair, 1);
                dawrit(IOFILE.idaf, IOFILE.dir(), t, 6 * words, 81, 0);
            } else {
                daread(IOFILE.idaf, IOFILE.dir(), t, 6 * words, 81, 0);
            }
        }
        prtfrg1(t, t + words, t + 2 * words, mx, npair, 0);
        prtfrg1(t + 3 * words, t + 4 * words, t + 5 * words, mx, npair, 1);
        retfm(6 * words);
    }
    if (f.has_polarizability == 1) {
        // PAR.dskwrk is held at 1 just for this open and then put back, so later file handling
        // sees the caller's setting.
        const int32_t keep = PAR.dskwrk;
        PAR.dskwrk = 1;
        seqopn(25, "EFPIND", "UNKNOWN", false, "UNFORMATTED");
        PAR.dskwrk = keep;
    }
}

}  // namespace

// The work runs in a fixed order: clear the tables, read the options and fragment cards, size the
// orbital storage, read and place each potential, apply the switch-off options, then print and
// check. Without the group it returns early with present at 0, empty tables and both link counts
// at zero.
void efinp(int32_t units, int32_t& present) {
    static int32_t calls = 0;
    clear_tables();
    present = 0;
    // The counts that other parts look at stay at zero until the checks have passed; they are set
    // near the end.
    FILELINKS.nfrg = 0;
    SCFLINKS.nfrag = 0;
    if (PAR.maswrk) card_rewind(5);
    int32_t ieof = 0;
    fndgrp(5, Word8(" $EFRAG "), ieof);
    if (ieof != 0) return;
    present = 1;
    errt();
    if (INFOA.nat == 0) opncrd(5, -6);
    const Options o = read_options();
    print_options(o);

    // Fragment cards, read on the master alone and their tables sent once: thousands of cards,
    // each handed to every process on its own, would keep the others waiting card by card.
    Frginf& f = FRGINF;
    // Fragments are numbered from 1. The call that reports the end does not raise n, so n on
    // leaving the loop is taken as the number of fragments.
    int32_t n = 1;
    const int32_t nproc = PAR.nproc;
    if (PAR.maswrk) {
        // With the process count at 1 the card readers do not share each card. The real count must
        // be back before the broadcasts, which the other processes are already waiting for.
        PAR.nproc = 1;
        for (;;) {
            int32_t end = 0;
            if (o.coord == 0)
                rdfrg(units, n, end);
            else
                rdfrg2(n, end);
            if (end != 0) break;
            ++n;
        }
        PAR.nproc = nproc;
    } else {
        card_reader_drop_pending();
    }
    if (nproc > 1) {
        pxj_bcast(355, 'I', &n, 1, 0);
        // The tables are sent from row 0 although fragments start at row 1, hence the extra row.
        // Three fragments make 4 rows, or 12 values for each table with three entries per row.
        const int64_t rows = int64_t(n) + 1;
        // Names are sent as 8-byte reals, so the broadcast lengths are right only while a Word8
        // has the size of a double.
        static_assert(sizeof(Word8) == sizeof(double));
        pxj_bcast(356, 'F', FRAGMT.pos_x[0].data(), 3 * rows, 0);
        pxj_bcast(357, 'F', FRAGMT.pos_y[0].data(), 3 * rows, 0);
        pxj_bcast(358, 'F', FRAGMT.pos_z[0].data(), 3 * rows, 0);
        pxj_bcast(359, 'F', FRAGMT.pos_name[0].data(), 3 * rows, 0);
        pxj_bcast(360, 'F', FRAGMT.potential_name.data(), rows, 0);
        pxj_bcast(361, 'I', &FRGTYP.n_types, 1, 0);
        pxj_bcast(362, 'I', FRGTYP.frag_type.data(), rows, 0);
        pxj_bcast(363, 'I', FRGTYP.type_first_frag.data(), int64_t(FRGTYP.type_first_frag.size()), 0);
    }
    f.nfrag = n;
    if (PAR.maswrk) fwrite(6, "(1X,'FINISHED READING $EFRAG GROUP,',1X,I3,1X,'FRAGMENTS WILL BE USED.',/)", f.nfrag);

    // Orbital sizes of the second-model potentials, found on the master.
    EfpOrbitals orb;
    orb.nfrg = f.nfrag;
    // The parallel flag is off only for the search and is restored before the sizes are sent.
    // Those broadcasts depend on nproc, which is not touched here.
    int32_t par = PAR.parall;
    PAR.parall = 0;
    // One fragment per type is enough, since fragments of a type share a potential; built-in
    // potentials are skipped.
    for (int t = 1; t <= FRGTYP.n_types; ++t)
        if (!builtin_potential(FRAGMT.potential_name[FRGTYP.type_first_frag[t]])) rdmxbf(t, orb.mxbf, orb.mxmo);
    PAR.parall = par;
    if (PAR.nproc > 1) {
        pxj_bcast(350, 'I', &orb.mxbf, 1, 0);
        pxj_bcast(351, 'I', &orb.mxmo, 1, 0);
    }
    PAULMO.orbital_ld = orb.mxbf;
    // The first factor is widened so that the products are formed in 64 bits. With mxbf 20, mxmo 5
    // and 10 fragments the three blocks take 1000, 150 and 4000 words, laid end to end in one
    // allocation.
    const int64_t nlmo = int64_t(orb.mxbf) * f.nfrag * orb.mxmo;
    const int64_t nfock = int64_t(f.nfrag) * (int64_t(orb.mxmo) * (orb.mxmo + 1) / 2);
    const int64_t ncanon = int64_t(orb.mxbf) * f.nfrag * orb.mxbf;
    const int64_t base = valfm();
    getfm(nlmo + nfock + ncanon);
    orb.lmo = FMCOM.x(base + 1);
    orb.fock = orb.lmo + nlmo;
    orb.canon = orb.fock + nfock;
    if (orb.mxbf > 0) {
        // The zeros matter because record 268 is written at its full length, including entries
        // that no fragment filled.
        std::fill(orb.lmo, orb.lmo + nlmo + nfock + ncanon, 0.0);
        for (auto& e : EFPCMO.canon_energy) e.fill(0.0);
    }

    // Potentials, one fragment at a time, placed after the fragments before them.
    f.first_mult_pt[1] = 1;
    // Each turn reads the potential, checks that it fits, places it with frgrot and then raises
    // the totals. While fragment i is being placed the totals still count only the fragments
    // before it, so moving their update ahead of frgrot would change what it sees.
    for (int32_t i = 1; i <= f.nfrag; ++i) {
        const Word8 group = potential_group(FRAGMT.potential_name[i]);
        if (builtin_water(group, "H2ORHF")) {
            watrhf(i);
        } else if (builtin_water(group, "H2ODFT")) {
            watdft(i);
        } else if (builtin_water(group, "H2OSPC")) {
            spcewa(i);
        } else {
            if (PAR.maswrk) fwrite(6, "(1X,'READING POTENTIAL PARAMETERS FOR FRAGMENT',I5,' FROM GROUP',A8)", i, group);
            rdstfr(group, i, orb, o.fragtyp);
        }
        // Nothing is placed beyond the tables.
        const int32_t nmult = f.total_mult_pts + f.n_mult_pts[i], npol = f.total_pol_pts + f.n_pol_pts[i];
        const int32_t nrep = f.total_rep_pts + f.n_rep_pts[i], ndisp = POLTMP.total_disp_pts + POLTMP.n_disp_pts[i];
        const int32_t ndyn = f.total_dyn_pts + f.n_dyn_pts[i];
        // Dynamic points have a limit of their own, MXDPTT; the other four kinds share MXFGPT.
        if (std::max({nmult, npol, nrep, ndisp}) > MXFGPT || ndyn > MXDPTT)
            dimension_stop(i, nmult, npol, ndyn, nrep, ndisp);
        frgrot(group, i, orb);
        const int type = FRGTYP.frag_type[i];
        f.total_mult_pts = nmult;
        f.total_pol_pts = npol;
        f.total_dyn_pts = ndyn;
        f.total_rep_pts = nrep;
        POLTMP.total_disp_pts = ndisp;
        // Centres and atomic orbitals are tabulated per type but counted once per fragment: three
        // fragments of a type with 5 centres add 15. Localized orbitals are tabulated per
        // fragment.
        EFPBAS.total_ao_centers += EFPBAS.n_ao_centers[type];
        PAULMO.total_lmo += PAULMO.n_lmo[i];
        EFPCMO.total_ao += EFPCMO.n_ao[type];
        // Start indices are running sums: fragments of five points start at 1, 6, 11. The last
        // turn also sets entry nfrag + 1, one past the last point.
        f.first_mult_pt[i + 1] = f.first_mult_pt[i] + f.n_mult_pts[i];
    }
    // The orbital records are cut to the part the fragments use and must be written before retfm
    // gives the memory back.
    dawrit(IOFILE.idaf, IOFILE.dir(), orb.lmo, int64_t(orb.mxbf) * PAULMO.total_lmo, 267, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), orb.fock, nfock, 268, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), orb.canon, int64_t(orb.mxbf) * EFPCMO.total_ao, 269, 0);
    retfm(nlmo + nfock + ncanon);

    // The model, before the switch-off options act.
    const bool efp1 = f.total_rep_pts + POLTMP.total_disp_pts > 0;
    // Because both flags are fixed here, the stop for mixed models still catches a mixed input
    // when an option such as NOEXREP has cleared the totals of one side.
    const bool efp2 = EFPBAS.total_ao_centers + PAULMO.total_lmo + f.total_dyn_pts + EFPCMO.total_ao > 0;
    if (o.noelec) {
        f.has_charges = f.has_dipoles = f.has_quadrupoles = f.has_octupoles = 0;
        f.total_mult_pts = 0;
        f.screen_code = 0;
    }
    if (o.noescr || o.noelec) {
        f.screen_code = 0;
        // No screening anywhere: the QM-fragment terms screen every point that carries a damping
        // exponent, so the exponents go as well.
        for (int g = 1; g <= MXFGPT; ++g) {
            EFMULT.screen_bmult[g] = EFMULT.screen_amult[g] = 0.0;
            POL2.mult2_screen_bmult[g] = POL2.mult2_screen_amult[g] = 0.0;
        }
    }
    // This also clears the MP2 dispersion flag and points, so the dispersion fits in first_call
    // are skipped unless the MP2NEW flag is set.
    if (o.nopol) {
        f.has_polarizability = 0;
        POLTMP.fragtyp_mp2 = 0;
        f.total_pol_pts = 0;
        POLTMP.total_disp_pts = 0;
        PLSCR.polscr = 0;
    }
    if (o.nopscr) PLSCR.polscr = 0;
    // Clears the repulsion of both models: the fitted points of the first, and the orbitals and
    // centres of the second.
    if (o.noexrep) {
        f.has_repulsion = 0;
        f.total_rep_pts = 0;
        PAULMO.total_lmo = 0;
        EFPBAS.total_ao_centers = 0;
    }
    if (o.nochtr) EFPCMO.total_ao = 0;
    if (o.nodisp) {
        f.has_dyn_polarizability = 0;
        f.total_dyn_pts = 0;
    }
    // The dynamic dispersion takes twelve frequencies of every polarisable point; any other count
    // would be read past the fragment's entries.
    for (int i = 1; i <= f.nfrag; ++i) {
        // Uses the per-fragment counts, which the switch-off options leave alone, so NODISP does
        // not skip this check. A fragment with 5 polarizable points must have 60 dynamic points or
        // none.
        if (f.n_dyn_pts[i] == 0 || f.n_dyn_pts[i] == 12 * f.n_pol_pts[i]) continue;
        efp_stop(fformat("(/,1X,'*** ERROR *** FRAGMENT',I5,' (',A,') HAS',I6,' DYNAMIC POLARIZABLE POINTS:',/,1X,"
                         "'TWELVE FREQUENCIES FOR EACH OF ITS',I5,' POLARIZABLE POINTS (',I6,') ARE NEEDED.')",
                         {i, FRAGMT.potential_name[i], f.n_dyn_pts[i], f.n_pol_pts[i], 12 * f.n_pol_pts[i]}));
    }
    summary(efp1, efp2);
    EFPSIM.print_table = 2;
    if (efp1 && efp2) {
        efp_stop(fformat("(1X,'YOU HAVE SELECTED BOTH EFP1 AND EFP2 POTENTIALS.',/,1X,'THIS IS NOT SENSIBLE, PLEASE FIX "
                         "YOUR POTENTIALS')",
                         {}));
    }
    box_checks();
    // A global search draws its own geometries and rejects close ones by its own rule.
    if (!(RUNOPT.runtyp == "GLOBOP")) close_points();
    // The Ewald sums belong to a periodic box; a $EWALD group without one is read so that its
    // switch is refused rather than ignored.
    const bool periodic = EFPPBC.box_x > 0 && EFPPBC.box_y > 0 && EFPPBC.box_z > 0;
    if (calls == 0 && (periodic || group_present("EWALD"))) ewaldx();

    int nder = 0;
    derchk(nder);

    // A single gradient, minimum and saddle searches, reaction paths, the dynamic reaction
    // coordinate (the fragments held), the finite-difference Hessian and the dynamics (which
    // checks its fragments itself) take fragments; the crossing-point search refuses them with
    // its own message. The other run types with a gradient have no rule for fragments.
    // (GLOBOP has no derivative order here: its local searches run as Cartesian OPTIMIZE
    // searches, which take fragments, a computed Hessian included.)
    if (nder > 0 && f.nfrag > 0) {
        const Word8& rt = RUNOPT.runtyp;
        // A fragment run ($FMO) refuses the run types it does not take with its own checks.
        const bool fmo = group_present("FMO");
        // MEX and RAMAN refuse fragments themselves, in their own words.
        const bool own_refusal = rt == "MEX" || rt == "RAMAN";
        if (!(rt == "GRADIENT" || rt == "OPTIMIZE" || rt == "SADPOINT" || rt == "HESSIAN" || rt == "IRC" ||
              rt == "DRC" || rt == "MD" || fmo || own_refusal))
            efp_stop(fformat("(/,1X,'THE EFFECTIVE-FRAGMENT GRADIENT OF RUNTYP=',A,' IS NOT PART OF KORVID.',/,1X,"
                             "'RUNTYP=GRADIENT, OPTIMIZE, SADPOINT, HESSIAN, IRC, DRC AND MD TAKE FRAGMENTS.')",
                             {rt.trimmed()}));
    }
    // Fragments sit in the frame of the input; the molecule of a point group is moved into its
    // symmetry frame and its Fock matrices symmetrised, neither of which the fragments follow.
    if (INFOA.nat > 0 && f.nfrag > 0 && SYMTRY.nt > 1)
        efp_stop(fformat("(/,1X,'*** ERROR *** EFFECTIVE FRAGMENTS NEED THE AB INITIO MOLECULE IN POINT GROUP C1',/,1X,"
                         "'(GIVE C1 AS THE POINT GROUP OF $DATA).')",
                         {}));
    FILELINKS.nfrg = f.nfrag;
    // The induced dipoles of polarisable points are the one fragment term inside the SCF iterations.
    SCFLINKS.nfrag = f.has_polarizability == 1 && INFOA.nat > 0 ? f.nfrag : 0;
    // Only calls that get this far are counted, so an earlier call that found no group does not
    // use up the first-call work.
    if (calls++ > 0) return;
    first_call(o);
}

// Prints on the master alone, but each process that comes here goes on to abrt. The text is split
// at newlines and written one line at a time, with blank lines kept; empty text goes straight to
// the abort.
void efp_stop(const std::string& lines) {
    if (PAR.maswrk && !lines.empty()) {
        size_t at = 0;
        for (;;) {
            const size_t nl = lines.find('\n', at);
            fwrite(6, "(A)", lines.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
            if (nl == std::string::npos) break;
            at = nl + 1;
        }
    }
    abrt();
}

void efp_stop_list(const std::string& text) { efp_stop(lformat({text})); }

}  // namespace korvid
