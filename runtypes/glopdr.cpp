// RUNTYP=GLOBOP: a Metropolis Monte Carlo walk (or simulated annealing) over the positions and
// orientations of rigid effective fragments. Each trial moves a few fragments by random amounts
// within their step limits, is rejected at once on a clash, else judged on its energy; a rejected
// trial is undone from a snapshot of the whole placed state, and the best state is kept in another.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/method_off_forms.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/records/molecule.h"
#include "core/records/pcm.h"
#include "core/records/simdat.h"
#include "core/run.h"
#include "efp/efp.h"
#include "geometry/geometry.h"
#include "input/nameio.h"
#include "pxj/pxj.h"
#include "runtypes/random.h"
#include "runtypes/runtypes.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Lengths in the input and in the printed tables are in angstrom, while all placed coordinates are
// in bohr. The two constants are reciprocals of each other, so a converted value prints back
// unchanged.
constexpr double kBohrPerAng = 1.8897259877218677;
constexpr double kAngPerBohr = 0.52917724924;

bool master() { return PAR.maswrk != 0; }
int nfrg() { return FRGINF.nfrag; }
// Tells whether there are atoms besides the fragments. With coordinate code 4 the answer is no
// even if the atom count is not zero, so loops over atoms must be guarded by this test and not by
// the count alone.
bool has_qm_atoms() { return !(CTLOPT.coordcod == 4) && INFOA.nat > 0; }

// Only the master writes the reason, but each process reaches abrt. The callers rely on this not
// returning: the checks after a refusal assume the refused value is gone.
[[noreturn]] void refuse(const std::string& text) {
    if (master()) lwrite(IOFILE.iw, text);
    abrt();
}

// Reached both from the input checks and from the temperature loop, where the block count is
// worked out by integer division.
[[noreturn]] void nblock_zero(const GlobopInput& in) {
    if (master())
        fwrite(IOFILE.iw,
               "(1X,'NBLOCK HAS BEEN SET TO ZERO.  CHANGE THIS VALUE,',/,1X,'OR ELSE NROT, NTRAN & NGEOPT IN "
               "$GLOBOP.',/,1X,'NGEOPT=',I5,' NROT,NTRAN=',2I5,/,1X,'NBLOCK IS COMPUTED FROM NGEOPT/NROT+NTRAN')",
               in.ngeopt, in.nrot, in.ntran);
    abrt();
}

// The running first entries (0-based offsets) of fragment k's points in the placed tables.
struct Offsets {
    // Zero-based offsets: the points of a fragment run from offset + 1 to offset + count in the
    // 1-based tables.
    int mult = 0, pol = 0, dyn = 0, rep = 0, disp = 0;
};
// Sums the counts of the fragments before k. With three fragments of 3 multipole points each,
// offsets_of(3).mult is 6 and the third fragment owns points 7 to 9. The five kinds of point have
// separate counts, so one running index cannot serve them all.
Offsets offsets_of(int k) {
    Offsets o;
    for (int i = 1; i < k; ++i) {
        o.mult += FRGINF.n_mult_pts[i];
        o.pol += FRGINF.n_pol_pts[i];
        o.dyn += FRGINF.n_dyn_pts[i];
        o.rep += FRGINF.n_rep_pts[i];
        o.disp += POLTMP.n_disp_pts[i];
    }
    return o;
}

bool fragment_types_mp2() { return POLTMP.fragtyp_mp2 == 1; }
// The dispersion points are part of the state when either of the two flags is set, while the
// second set of multipoles depends on the first flag alone.
bool dispersion_points_move() { return fragment_types_mp2() || EFPMP2.fragtyp_mp2new == 1; }

// Snapshot walker: one fixed order for both directions, so a restore is the exact inverse.
template <class F>
void walk_state(F&& f) {
    // Atoms come first and multipole positions second, and print_geometry reads a snapshot on that
    // assumption. A new block has to be added after these two.
    if (has_qm_atoms())
        for (int i = 1; i <= INFOA.nat; ++i) f(INFOA.c[i].data(), 3);
    const int nmp = FRGINF.total_mult_pts;
    for (int g = 1; g <= nmp; ++g) f(EFMULT.mult_xyz[g].data(), 3);
    // The flags and counts tested in this walk must be the same when a snapshot is taken and when
    // it is put back. A block that is present in one pass and absent in the other would shift
    // every value behind it.
    const bool mp2 = fragment_types_mp2();
    for (int k = 1; k <= nfrg(); ++k) {
        const Offsets o = offsets_of(k);
        // Dipoles, quadrupoles, octupoles and polarisability tensors turn with the fragment, so
        // they are saved along with the positions. Restoring positions alone would leave a
        // rejected rotation in the moments.
        for (int g = o.mult + 1; g <= o.mult + FRGINF.n_mult_pts[k]; ++g) {
            f(EFMULT.mult_dipole[g].data(), 3);
            f(EFMULT.mult_quad[g].data(), 6);
            f(EFMULT.mult_oct[g].data(), 10);
            if (mp2) {
                f(POL2.mult2_dipole[g].data(), 3);
                f(POL2.mult2_quad[g].data(), 6);
            }
        }
        for (int g = o.pol + 1; g <= o.pol + FRGINF.n_pol_pts[k]; ++g) {
            f(EFPPAR.pol_xyz[g].data(), 3);
            f(EFPPAR.pol_tensor[g].data(), 9);
        }
        if (mp2) f(POL2.frag_pol_tensor[k].data(), 9);
        for (int g = o.rep + 1; g <= o.rep + FRGINF.n_rep_pts[k]; ++g) f(REPPAR.rep_xyz[g].data(), 3);
        for (int g = o.dyn + 1; g <= o.dyn + FRGINF.n_dyn_pts[k]; ++g) {
            f(EFPPAR.dyn_xyz[g].data(), 3);
            f(EFPPAR.dyn_tensor[g].data(), 9);
        }
        if (dispersion_points_move())
            for (int g = o.disp + 1; g <= o.disp + POLTMP.n_disp_pts[k]; ++g) f(POL2.disp_xyz[g].data(), 3);
    }
    // Second-model fragments: their basis centres and orbital centroids (the orbital columns
    // themselves are records 267 and 269, which stcor and rstcor take whole).
    int nao = 0, nlmo = 0;
    // The number of basis centres is looked up through the type of the fragment and the number of
    // orbitals through the fragment itself. Fragments of one type therefore share the former
    // count.
    for (int k = 1; k <= nfrg(); ++k) {
        nao += EFPBAS.n_ao_centers[FRGTYP.frag_type[k]];
        nlmo += PAULMO.n_lmo[k];
    }
    for (int g = 1; g <= nao; ++g) f(EFPBAS.ao_center_xyz[g].data(), 3);
    for (int g = 1; g <= nlmo; ++g) f(PAULMO.lmo_centroid[g].data(), 3);
}

// A batch of uniform numbers drawn by the master and sent to every process; read in strict
// order. A batch read to its end is refilled rather than read past it.
struct Batch {
    // The owner sizes this vector before the first use and fill replaces all of it. It must hold
    // at least one number, as take reads an element straight after a refill.
    std::vector<double> x;
    size_t next = 0;
    int32_t irand = 0;
    // go_on continues the generator's stream instead of seeding it again: the retry loops of the
    // random start need new numbers, and a seeded DEBUG batch would repeat the last one for ever.
    void fill(bool go_on = false) {
        // The generator runs on the master only and the others receive its numbers. All processes
        // must therefore call fill and take at the same points, or the broadcasts no longer match
        // and the walks diverge.
        if (master()) rngen(x.data(), int32_t(x.size()), irand, go_on ? 1 : 0);
        pxj_bcast(2600, 'F', x.data(), int64_t(x.size()), PAR.master);
        next = 0;
    }
    double take() {
        if (next >= x.size()) fill();
        return x[next++];
    }
    // Lets a caller top up the batch with a continued stream before take would reach the end and
    // refill it by itself.
    size_t unread() const { return x.size() - next; }
};

// Multipole points without mass carry no atom. They are passed over in the proximity tests and in
// the printed coordinates, but they still occupy a place in the numbering.
bool positive_mass(int g) { return FRGMSS.mult_mass[g] > 0; }

double dist(const double* a, const double* b) {
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// Copies the placed state into one flat vector: first the walked arrays, then the two orbital
// records read from the dictionary file. The layout carries no markers, so the vector is
// meaningful only to rstcor and to print_geometry.
std::vector<double> stcor() {
    std::vector<double> s;
    walk_state([&](double* p, int n) { s.insert(s.end(), p, p + n); });
    for (const auto& [rec, words] : {std::pair{267, efp_lmo_words()}, std::pair{269, efp_canon_words()}}) {
        // A length of zero means the record is not in use, and it is neither read here nor written
        // back in rstcor.
        if (words == 0) continue;
        // The vector is extended first and the address taken afterwards, since the growth may move
        // its storage.
        s.resize(s.size() + size_t(words));
        daread(IOFILE.idaf, IOFILE.dir(), s.data() + s.size() - size_t(words), words, rec, 0);
    }
    return s;
}

// Puts a snapshot back in the order stcor took it. The vector must come from the same run with the
// same fragments, for its length is not checked here.
void rstcor(const std::vector<double>& s) {
    size_t at = 0;
    walk_state([&](double* p, int n) {
        std::copy(s.begin() + long(at), s.begin() + long(at + size_t(n)), p);
        at += size_t(n);
    });
    for (const auto& [rec, words] : {std::pair{267, efp_lmo_words()}, std::pair{269, efp_canon_words()}}) {
        if (words == 0) continue;
        // The record is copied out of the const snapshot into a buffer of its own, which can be
        // handed to dawrit as writable memory.
        std::vector<double> v(s.begin() + long(at), s.begin() + long(at + size_t(words)));
        dawrit(IOFILE.idaf, IOFILE.dir(), v.data(), words, rec, 0);
        at += size_t(words);
    }
    // Runs last, when the coordinates have been restored, so that it works from the geometry just
    // put back.
    efcm();
}

// Reads the group and passes the reader's status on without judging it. globop_schedule refuses a
// status of 2 or more, so the values should not be used before that call.
GlobopInput read_globop() {
    GlobopInput in;
    // The three tables run in parallel: the same position gives the name, the type code and the
    // address of one option. Position 16 counted from 0 is RANDOM, code 5 and in.random. An option
    // added or removed in one table must be changed in the other two and in the count passed to
    // nameio.
    Word8 names[30] = {Word8("TEMPI"),  Word8("TEMPF"),  Word8("NTEMPS"), Word8("NGEOPT"), Word8("SCALE"),
                       Word8("ALPHA"),  Word8("MOVIE2"), Word8("BOLTWT"), Word8("XMIN"),   Word8("XMAX"),
                       Word8("YMIN"),   Word8("YMAX"),   Word8("ZMIN"),   Word8("ZMAX"),   Word8("SEPTOL"),
                       Word8("NPRT"),   Word8("RANDOM"), Word8("IFXFRG"), Word8("NFRMOV"), Word8("DACRAT"),
                       Word8("UPDFAC"), Word8("MCMIN"),  Word8("NTRAN"),  Word8("NROT"),   Word8("OPTN"),
                       Word8("NBLOCK"), Word8("AIMOVE"), Word8("NSTMIN"), Word8("RNDINI"), Word8("RIORD")};
    const int32_t types[30] = {3, 3, 1, 1, 23, 3, 0, 5, 3, 3, 3, 3, 3, 3, 3, 1, 5, 201, 1, 3, 3, 0, 1, 1, 0, 1, 3, 1, 0, 5};
    // The list of fixed fragments is read from element 1 on, so its first value belongs to
    // fragment 1 and element 0 is left alone.
    void* const vars[30] = {&in.tempi,  &in.tempf,  &in.ntemps, &in.ngeopt, in.scale.data(), &in.alpha,
                            &in.movie2, &in.boltwt, &in.box[0], &in.box[1], &in.box[2],      &in.box[3],
                            &in.box[4], &in.box[5], &in.septol, &in.nprt,   &in.random,      in.ifxfrg.data() + 1,
                            &in.nfrmov, &in.dacrat, &in.updfac, &in.mcmin,  &in.ntran,       &in.nrot,
                            &in.optn,   &in.nblock, &in.aimove, &in.nstmin, &in.rndini,      &in.riord};
    in.status = nameio(IOFILE.ir, Word8("GLOBOP"), 30, names, types, vars);
    return in;
}

// Checks the input and derives the cooling factor, the number of temperatures, the generator
// number and the constant-temperature flag. It changes its argument, and it runs before anything
// is sized or divided by these values.
void globop_schedule(GlobopInput& in, int32_t nfrag) {
    const int iw = IOFILE.iw;
    if (in.status >= 2) refuse("ERROR IN $GLOBOP GROUP");
    if (in.tempi <= 0) refuse("INITIAL TEMPERATURE MUST BE GREATER THAN ZERO.");
    if (in.tempf < 0) refuse("FINAL TEMPERATURE MUST BE GREATER THAN ZERO.");
    if (in.tempf > in.tempi) refuse("FINAL TEMPERATURE CAN NOT BE GREATER THAN INITIAL.");
    if (in.ntemps <= 0) refuse("NTEMPS MUST BE POSITIVE");
    // A final temperature of 0 means it was left open. With one temperature it stays 0 and nothing
    // is cooled. Otherwise it is derived from a factor of 0.95: from 1000 with NTEMPS=3 it becomes
    // 1000 * 0.95^2 = 902.5.
    if (in.tempf == 0) {
        if (in.ntemps == 1) {
            in.gamr = 1.0;
        } else {
            in.gamr = 0.95;
            in.tempf = in.tempi * std::pow(0.95, in.ntemps - 1);
        }
    } else if (in.ntemps > 1) {
        // Both ends and the count are given, so the factor follows from them. From 1000 to 250 in
        // 3 temperatures it is 0.25^(1/2) = 0.5, which gives 1000, 500 and 250.
        in.gamr = std::pow(in.tempf / in.tempi, 1.0 / (in.ntemps - 1));
    } else {
        // With a final temperature but a count of 1, the count is derived instead. From 600 to 300
        // the quotient of logarithms is 13.5, cut to 13, so 14 temperatures are run and the last
        // is about 308. Equal temperatures give a quotient of 0 and one temperature.
        in.gamr = 0.95;
        in.ntemps = int32_t(std::trunc(std::log(in.tempf / in.tempi) / std::log(0.95))) + 1;
        if (master()) lwrite(iw, "NUMBER OF TEMPERATURES WILL BE ", in.ntemps);
    }
    if (in.ngeopt <= 0) refuse("NGEOPT MUST BE POSITIVE");
    // The flag selects how glofrg forms the Boltzmann exponent: 0 uses the temperature alone, 1
    // also divides by the mean step size.
    if (in.boltwt == "STANDARD") {
        SIMDAT.w[5] = 0;
    } else if (in.boltwt == "AVESTEP") {
        SIMDAT.w[5] = 1;
    } else {
        refuse("ILLEGAL VALUE FOR BOLTWT IN $GLOBOP");
    }
    if (in.random == "DEBUG") {
        in.irand = 0;
    } else if (in.random == "RAND1") {
        in.irand = 1;
    } else if (in.random == "RAND3") {
        in.irand = 3;
    } else {
        refuse("ILLEGAL VALUE FOR RANDOM IN $GLOBOP");
    }
    if (!(in.riord == "STANDARD" || in.riord == "RAND")) refuse("ILLEGAL VALUE FOR RIORD IN $GLOBOP");
    // Zero is accepted here; select then moves one fragment a trial all the same.
    if (in.nfrmov < 0) refuse("NFRMOV CANNOT BE NEGATIVE");
    if (in.nfrmov > nfrag) {
        if (master()) lwrite(iw, "NFRMOV=", in.nfrmov, " CANNOT BE GREATER THAN THE NUMBER OF FRAGMENTS=", nfrag);
        abrt();
    }
    // Values that would leave the walk without an end or divide by zero.
    if (nfrag > 0) {
        // select passes over fragments with a positive entry and keeps looking until it has found
        // enough, so with none free it would never return.
        bool any_free = false;
        for (int i = 1; i <= nfrag; ++i) any_free = any_free || in.ifxfrg[size_t(i)] <= 0;
        if (!any_free) refuse("EVERY FRAGMENT IS FIXED BY IFXFRG, SO NO TRIAL CAN MOVE ANY OF THEM");
    }
    if (in.mcmin && in.nstmin <= 0) refuse("NSTMIN MUST BE POSITIVE WHEN MCMIN IS ON");
    if (in.nblock < 0) refuse("NBLOCK CANNOT BE NEGATIVE");
    // Negative counts are refused before the division below, which could otherwise meet a sum of
    // zero made of 5 and -5 or yield a negative block count.
    if (in.ntran < 0 || in.nrot < 0) refuse("NTRAN AND NROT CANNOT BE NEGATIVE");
    if (in.aimove < 0) refuse("AIMOVE CANNOT BE NEGATIVE");
    // The quotient is an integer: NGEOPT=10 with NTRAN+NROT=12 gives 0 blocks, and no trial would
    // be made. A positive NBLOCK from the input bypasses the division.
    if (in.nblock == 0 && (in.ntran + in.nrot == 0 || in.ngeopt / (in.ntran + in.nrot) == 0)) nblock_zero(in);
    static const char* axes[3] = {"X", "Y", "Z"};
    // The comparison is written as a negated "greater than" so that a value that is not a number
    // is refused too. A positive width is also what the folding loop in glofrg needs in order to
    // end.
    for (int a = 0; a < 3; ++a)
        if (!(in.box[size_t(2 * a + 1)] > in.box[size_t(2 * a)]))
            refuse(std::string(axes[a]) + "MAX MUST BE GREATER THAN " + axes[a] + "MIN IN $GLOBOP");
    // A translation limit wider than the box would carry a fragment round it many times at a step.
    for (int a = 0; a < 3; ++a)
        if (!(std::abs(in.scale[0]) <= in.box[size_t(2 * a + 1)] - in.box[size_t(2 * a)]))
            refuse("SCALE(1) CANNOT EXCEED THE WIDTH OF THE BOX IN $GLOBOP");
    if (!std::isfinite(in.scale[1])) refuse("SCALE(2) MUST BE A FINITE ROTATION IN $GLOBOP");
    // The step limits are multiplied by UPDFAC or by its reciprocal, so the reciprocal has to be
    // finite as well. This refuses zero and also values so small that 1/UPDFAC overflows.
    if (!(in.updfac != 0 && std::isfinite(1.0 / in.updfac))) refuse("UPDFAC CANNOT BE ZERO IN $GLOBOP");
    // The step-limit update mixes the old limit and the accepted step with this weight.
    if (!(in.alpha >= 0 && in.alpha <= 1)) refuse("ALPHA MUST LIE BETWEEN 0 AND 1 IN $GLOBOP");
    // Evaluated last because the final temperature may have been filled in above. The flag is
    // therefore set only for an open final temperature together with a single temperature.
    in.constant_t = in.tempf == 0 ? 1 : 0;
}

namespace {

// The state of one walk, shared by its methods. A trial goes through select, which marks
// fragments, then trial, which draws the moves, then glofrg, which applies and judges them.
// Energies and counters are kept in the SIMEN and SIMDAT records instead: the current energy in
// SIMEN.w[1], the lowest in SIMEN.w[2].
struct Walk {
    GlobopInput in;
    int nf = 0, nat = 0;
    // In a trial, trans and rot hold the step of each fragment and tlim and rlim its largest
    // allowed size per component. Translations are in bohr; the rotation limit is used as read,
    // without conversion.
    std::vector<double> trans, rot, tlim, rlim;  // 3 per fragment, fragment k at 3(k-1)
    // Set to 1 for the fragments chosen in the current trial; element 0 is unused.
    std::vector<int> moved;                       // [1..nf]
    // Uniform numbers for the atoms' displacement, refreshed by translational trials when AIMOVE
    // is positive.
    std::vector<double> aran;                     // 3 per quantum atom
    // Both are snapshots from stcor: best belongs to the lowest energy so far, premove to the
    // state just before the current trial.
    std::vector<double> best, premove;
    Batch batch;
    // Number of the geometry being judged. Zero is the starting geometry, which several branches
    // treat differently from a trial.
    int ngeo = 0;
    int nminima = 1;
    // The fragment chosen last. It persists between trials so that the choice goes round the
    // fragments in turn.
    int cursor = 0;
    // While set, glofrg starts from the best state instead of the current one.
    int restart_best = 0;
    double xran = 0;

    // Appends the energy to unit 35 and the matching coordinates, in bohr, to unit 36, and flushes
    // both so the records survive a run that stops early. The energy passed in must belong to the
    // placed geometry, because the coordinates are taken from there.
    void write_sim(double e) {
        if (!master()) return;
        lwrite(35, e, ngeo);
        if (has_qm_atoms())
            for (int i = 1; i <= nat; ++i) lwrite(36, INFOA.c[i][0], INFOA.c[i][1], INFOA.c[i][2]);
        for (int g = 1; g <= FRGINF.total_mult_pts; ++g)
            if (positive_mass(g)) lwrite(36, EFMULT.mult_xyz[g][0], EFMULT.mult_xyz[g][1], EFMULT.mult_xyz[g][2]);
        flshbf(35);
        flshbf(36);
    }

    void ircdata_frame(double e) {
        if (in.movie2) {
            prmov(4, 1);
        } else if (master()) {
            fwrite(4, "('ENERGY = ',F20.8,' ACCEPTED AT GLOBAL SEARCH POINT',I6)", e, ngeo);
            if (in.nprt != 2) pratm(4, 1);
        }
    }

    // Tests the massive points of each fragment against the quantum atoms and against the
    // fragments after it, so each pair is looked at once. Points within one fragment are not
    // compared, since a fragment is rigid. The scan goes on after the first hit so that each close
    // pair can be printed.
    bool clash() {
        bool flagged = false;
        // A clash in the start geometry ends the run: its lines are printed whatever NPRT says.
        const bool quiet = (in.nprt == 2 && ngeo > 0) || !master();
        // SEPTOL in bohr, stored by glopdr before the first geometry is judged.
        const double tol = SIMEN.w[14];
        int first = 0;
        for (int i = 1; i <= nf; ++i) {
            for (int j = 1; j <= FRGINF.n_mult_pts[i]; ++j) {
                const int g = first + j;
                if (!positive_mass(g)) continue;
                if (has_qm_atoms())
                    for (int k = 1; k <= nat; ++k)
                        if (dist(EFMULT.mult_xyz[g].data(), INFOA.c[k].data()) < tol) {
                            flagged = true;
                            if (!quiet)
                                fwrite(IOFILE.iw,
                                       "(1X,'IN GEOMETRY ',I5,' POINT ',I5,' IN FRAGMENT ',I5,/,'IS TOO CLOSE TO "
                                       "NUCLEI ',I5)",
                                       ngeo, j, i, k);
                        }
                // Running offset of fragment m, starting just behind fragment i. With 3 points per
                // fragment and i = 1 it is 3, so the first point of fragment 2 is number 4. It is
                // advanced at the end of each pass over m, even when the points were massless.
                int mfirst = first + FRGINF.n_mult_pts[i];
                for (int m = i + 1; m <= nf; ++m) {
                    for (int n = 1; n <= FRGINF.n_mult_pts[m]; ++n) {
                        const int h = mfirst + n;
                        if (!positive_mass(h)) continue;
                        if (dist(EFMULT.mult_xyz[g].data(), EFMULT.mult_xyz[h].data()) < tol) {
                            flagged = true;
                            if (!quiet)
                                fwrite(IOFILE.iw,
                                       "(1X,'IN GEOMETRY ',I5,' POINT ',I5,' IN FRAGMENT ',I5,/,'IS TOO CLOSE TO "
                                       "POINT ',I5,' IN FRAGMENT ',I5)",
                                       ngeo, j, i, n, m);
                        }
                    }
                    mfirst += FRGINF.n_mult_pts[m];
                }
            }
            first += FRGINF.n_mult_pts[i];
        }
        return flagged;
    }

    // The energy is cleared first, so a value of exactly zero afterwards means that none was
    // obtained. The starting geometry is judged by that.
    double energy() {
        FUNCT.e = 0;
        DRIVER_STEPS.energx();
        return FUNCT.e;
    }

    // A local minimisation from the placed geometry; false when it stopped without converging.
    // The search moves the geometry after its last energy when it runs out of steps, so the
    // energy is then taken again where it stopped: the energy always belongs to the placed state.
    bool minimise() {
        FUNCT.e = 0;
        SIMDAT.w[10] = 0;
        // The run type is changed to OPTIMIZE for the duration of the search only and then put
        // back, since other code branches on it.
        const Word8 saved = RUNOPT.runtyp;
        RUNOPT.runtyp = Word8("OPTIMIZE");
        DRIVER_STEPS.sigx(0);
        RUNOPT.runtyp = saved;
        // Two ways of failing: the SCF did not converge, or the search counter went past its
        // limit. Callers reject the trial on a false result, except at the starting geometry,
        // where the energy is taken as it stands.
        const bool failed = OPTGRD.ifailscf != 0 || OPTGRD.nserch > OPTGRD.nstep;
        if (failed) {
            SIMDAT.w[10] = 1;
            energy();
        }
        return !failed;
    }

    void accepted_line(double e) {
        if (master())
            fwrite(IOFILE.iw, "(/,3X,'ENERGY ACCEPTED AT GLOBAL SEARCH POINT',I6,' IS ',F20.10)", ngeo, e);
    }

    // One geometry: the initial one (ngeo 0) or a trial with the moves prepared in trans/rot.
    void glofrg(double t, bool translational = false) {
        const int iw = IOFILE.iw;
        const bool talk = in.nprt != 2 && master();
        // Stays 0 for the starting geometry, which is called with a temperature of 0 and must not
        // reach the division below.
        double beta = 0;
        if (ngeo > 0) {
            // The constant is the number of kelvin per hartree, so beta is in reciprocal hartree.
            // At 300 K it is about 1052.6, and a step uphill by 0.001 hartree passes with
            // probability exp(-1.0526), about 0.35.
            beta = 315780.10664904694 / t;
            // The mean step used here is still that of the trial before, because it is recomputed
            // further down. Moving this line below that sum would change the weights.
            if (SIMDAT.w[5] == 1) beta /= SIMEN.w[4];
        }
        // Comes before the snapshot of the state: a trial that starts from the best geometry and
        // is rejected returns to that geometry, not to the one the walk had reached earlier.
        if (restart_best) rstcor(best);
        if (ngeo > 0) {
            // Taken before any atom or fragment is moved; a rejection relies on it to undo the
            // whole trial.
            premove = stcor();
            // The atoms move in translational trials only, by the numbers drawn for that trial.
            if (translational && in.aimove > 0 && has_qm_atoms())
                for (int i = 1; i <= nat; ++i)
                    for (int k = 0; k < 3; ++k)
                        INFOA.c[i][k] += in.aimove * (2 * aran[size_t(3 * (i - 1) + k)] - 1);
            SIMEN.w[4] = 0;
            int first = 0;
            for (int i = 1; i <= nf; ++i) {
                if (moved[size_t(i)]) {
                    double* d = &trans[size_t(3 * (i - 1))];
                    const double* r = &rot[size_t(3 * (i - 1))];
                    // The box is applied to the first multipole point of the fragment alone. The
                    // fragment moves as a rigid body, so its other points may lie outside.
                    const double* p = EFMULT.mult_xyz[first + 1].data();
                    // The box sides were refused at input unless MAX > MIN, so each pass
                    // brings the point a whole width nearer the box and the loop ends.
                    for (bool changed = true; changed;) {
                        changed = false;
                        for (int a = 0; a < 3; ++a) {
                            // Box limits are stored as pairs, low at 5 + 2a and high at 6 + 2a,
                            // with the widths from 11 on, all in bohr. glopdr fills them before
                            // the walk.
                            const double lo = SIMEN.w[size_t(5 + 2 * a)], hi = SIMEN.w[size_t(6 + 2 * a)];
                            const double w = SIMEN.w[size_t(11 + a)];
                            // A step of many widths (a huge SCALE) is folded in one pass.
                            const double k = std::max(1.0, std::floor(std::abs(p[a] + d[a] - (p[a] + d[a] > hi ? hi : lo)) / w));
                            // Crossing one face re-enters at the opposite one by changing the
                            // step, not the position. In a box from -5 to 5, a point at 4 with a
                            // step of 3 would reach 7; the step becomes -7 and the point lands at
                            // -3. With a step of 33 three widths go at once, leaving 7, and the
                            // next pass does the rest.
                            if (p[a] + d[a] > hi) {
                                d[a] -= k == 1.0 ? w : k * w;
                                changed = true;
                            } else if (p[a] + d[a] < lo) {
                                d[a] += k == 1.0 ? w : k * w;
                                changed = true;
                            }
                        }
                    }
                    // Sums the sizes of the steps after folding, translations in bohr and
                    // rotations in radians together. The folded step is also what the ALPHA update
                    // sees later, because d points into trans.
                    SIMEN.w[4] += std::abs(d[0]) + std::abs(d[1]) + std::abs(d[2]) + std::abs(r[0]) + std::abs(r[1]) +
                                  std::abs(r[2]);
                    efdspl(i, d, r);
                }
                first += FRGINF.n_mult_pts[i];
            }
            // The mean runs over six components of every fragment, including those that did not
            // move, so it falls when few fragments are moved at a time.
            SIMEN.w[4] /= 6.0 * nf;
        }
        if (talk) {
            fwrite(iw, "(1X,'NUCLEAR COORDINATES FOR GLOBAL OPTIMIZATION POINT',I3)", ngeo);
            pratm(iw, 1);
        }
        double e = 0;
        bool rejected = false;
        bool clashed = false;
        // The proximity test comes before the energy, so a clash costs no energy evaluation. It is
        // counted in a run total and in a total for the temperature, and the same trial is also
        // counted as rejected below; the acceptance ratios subtract it again.
        if ((clashed = clash())) {
            SIMDAT.w[4] += 1;
            SIMDAT.w[8] += 1;
            FUNCT.e = 0;
            if (talk) lwrite(iw, "REJECTED DUE TO PROXIMITY ALERT");
            if (ngeo > 0) rejected = true;
        } else if (ngeo == 0) {
            // The result of the minimisation is not tested here. Either way the energy is the one
            // belonging to the placed geometry.
            e = in.mcmin ? (minimise(), FUNCT.e) : energy();
            // A zero energy leaves the best snapshot empty; the block after these branches then
            // stops the run unless it is a CHECK run.
            if (e != 0) {
                if (!in.mcmin) write_sim(e);
                SIMEN.w[1] = SIMEN.w[2] = e;
                best = stcor();
                SIMDAT.w[3] = ngeo;
                accepted_line(e);
                if (in.movie2) {
                    prmov(4, 1);
                } else if (master()) {
                    fwrite(4, "('ENERGY = ',F20.8,' ACCEPTED AT GLOBAL SEARCH POINT',I6)", e, ngeo);
                    if (in.nprt != 2) pratm(4, 1);
                }
            }
        } else {
            // With MCMIN on, a trial is minimised when its number plus one is a multiple of
            // NSTMIN: for 5 these are trials 4, 9, 14 and so on, and for 1 each trial. The other
            // trials are judged on a plain energy.
            const bool minimise_now = in.mcmin && (in.nstmin == 1 || (ngeo + 1) % in.nstmin == 0);
            // The order of the tests matters: a failed minimisation is rejected at once, and the
            // dipole flag is looked at only after the energy has been computed in the condition
            // itself.
            if (minimise_now && !minimise()) {
                rejected = true;
            } else if (e = minimise_now ? FUNCT.e : energy(); EFPSIM.dipit_failed == 1) {
                // The induced dipoles did not converge (tolerated once a trial was accepted): the
                // energy lacks its polarisation, so the trial is not judged on it.
                SIMDAT.w[10] = 1;
                rejected = true;
            } else {
                if (talk) lwrite(iw, "EPREV,E", SIMEN.w[1], e);
                // Metropolis rule: a lower energy is taken outright, a higher one when the uniform
                // number drawn for this trial is below the Boltzmann factor.
                bool accept = e < SIMEN.w[1];
                if (!accept) {
                    // An equal energy passes whatever beta is (AVESTEP makes it infinite at first).
                    const double p = e == SIMEN.w[1] ? 1.0 : std::exp(beta * (SIMEN.w[1] - e));
                    if (talk) lwrite(iw, "APROP,XRAN", p, xran);
                    accept = xran < p;
                }
                // The lowest state is saved here, before the bookkeeping for accepted trials, and
                // the trial is then accepted without regard to the random number. Annealing runs
                // write to the simulation files only at such new minima.
                if (e < SIMEN.w[2]) {
                    SIMEN.w[2] = e;
                    best = stcor();
                    ++nminima;
                    if (talk) lwrite(iw, "IM_A1", e, SIMEN.w[2], nminima);
                    if (in.constant_t == 0) write_sim(e);
                    SIMDAT.w[3] = ngeo;
                    accept = true;
                }
                rejected = !accept;
            }
        }
        if (ngeo == 0) {
            // A start without an energy gives the walk nothing to compare with, so the run ends
            // here. A CHECK run computes no energies and is let through.
            if (FUNCT.e == 0 && !(RUNOPT.exetyp == "CHECK")) {
                // The reason of the stop is printed whatever NPRT says: no SCF ran after a clash,
                // nor for fragments alone.
                if (master()) {
                    if (clashed)
                        fwrite(iw, "(1X,' ***  POINTS CLOSER THAN SEPTOL AT THE INITIAL GEOMETRY: NO ENERGY WAS "
                                   "COMPUTED THERE')");
                    else if (has_qm_atoms())
                        fwrite(iw, "(1X,' ***  SCF DID NOT CONVERGE AT INITIAL GEOMETRY')");
                    else
                        fwrite(iw, "(1X,' ***  THE FRAGMENT ENERGY AT THE INITIAL GEOMETRY IS ZERO')");
                }
                abrt();
            }
            // The starting geometry leaves before the counters, so it is in neither the accepted
            // nor the rejected total.
            return;
        }
        if (!rejected) {
            // Two counters go up: the total of the run and the total of the current temperature,
            // which is cleared when the next begins. The copy in EFPSIM tells the fragment code
            // how many trials have been accepted so far.
            SIMDAT.w[1] += 1;
            SIMDAT.w[6] += 1;
            EFPSIM.mc_nacc = SIMDAT.w[1];
            SIMEN.w[1] = e;
            if (talk) fwrite(iw, "(/,3X,'ENERGY ACCEPTED AT GLOBAL SEARCH POINT',I6,' IS ',F20.10)", ngeo, e);
            SIMDAT.w[11] = 1;
            EFPSIM.print_table = 1;
            if (in.movie2) {
                prmov(4, 1);
            } else if (in.nprt != 2 && master()) {
                fwrite(4, "('ENERGY = ',F20.8,' ACCEPTED AT GLOBAL SEARCH POINT',I6)", e, ngeo);
                pratm(4, 1);
            }
            // Each limit of a moved fragment is drawn toward the step just accepted. With
            // ALPHA=0.1, a limit of 2.0 and a step of 0.5 it becomes 0.9 * 2.0 + 0.1 * 0.5 = 1.85.
            // As ALPHA lies between 0 and 1, the result stays between the two.
            if (in.alpha != 0) {
                if (master()) fwrite(iw, "(3X,'USING ALPHA=',F5.4,1X,'TO UPDATE DMAT.')", in.alpha);
                for (int i = 1; i <= nf; ++i) {
                    if (!moved[size_t(i)]) continue;
                    for (int k = 0; k < 3; ++k) {
                        const size_t c = size_t(3 * (i - 1) + k);
                        tlim[c] = (1 - in.alpha) * tlim[c] + in.alpha * std::abs(trans[c]);
                        rlim[c] = (1 - in.alpha) * rlim[c] + in.alpha * std::abs(rot[c]);
                    }
                }
            }
            // At constant temperature each judged trial is written, whether accepted or not.
            if (in.constant_t == 1) write_sim(e);
        } else {
            if (talk) lwrite(iw, "WE SHOULD BE HERE ONLY IF IT WAS REJECTED");
            // The state goes back before anything is written, so that the coordinates match the
            // old energy recorded below.
            rstcor(premove);
            SIMDAT.w[2] += 1;
            SIMDAT.w[7] += 1;
            // A rejected move counts as another visit to the old state, which Metropolis averages
            // need. The old energy is therefore written again with the restored coordinates.
            if (in.constant_t == 1) write_sim(SIMEN.w[1]);
        }
    }

    // Goes round the fragments from where the previous trial stopped and skips fixed ones. With 3
    // free fragments and NFRMOV=2 the trials move 1 and 2, then 3 and 1, then 2 and 3. If NFRMOV
    // exceeds the number of free fragments, some are met twice, which only sets their mark again.
    void select() {
        std::fill(moved.begin(), moved.end(), 0);
        int count = 0;
        // At least one fragment is free (refused at input otherwise), so this ends.
        do {
            cursor = cursor == nf ? 1 : cursor + 1;
            if (in.ifxfrg[size_t(cursor)] > 0) continue;
            moved[size_t(cursor)] = 1;
            ++count;
        } while (count < std::max(in.nfrmov, 1));
    }

    // Prepares one kind of move and hands it to glofrg. The array of the other kind is not touched
    // here, so the caller has to keep it at zero.
    void trial(double t, bool translational) {
        select();
        std::vector<double>& disp = translational ? trans : rot;
        const std::vector<double>& lim = translational ? tlim : rlim;
        for (int i = 1; i <= nf; ++i) {
            double* d = &disp[size_t(3 * (i - 1))];
            // Steps left from an earlier trial are cleared for fragments that stay put.
            if (in.ifxfrg[size_t(i)] != 0 || !moved[size_t(i)]) {
                d[0] = d[1] = d[2] = 0;
                continue;
            }
            // Maps a uniform number onto the range from minus to plus the limit: 0.75 with a limit
            // of 2 gives a step of 1.
            for (int k = 0; k < 3; ++k) d[k] = (2 * batch.take() - 1) * lim[size_t(3 * (i - 1) + k)];
            // Limits grown without bound (UPDFAC, ALPHA) would move the fragment nowhere.
            if (!(std::isfinite(d[0]) && std::isfinite(d[1]) && std::isfinite(d[2])))
                refuse("THE STEP LIMITS OF $GLOBOP (SCALE, UPDFAC, ALPHA) HAVE GROWN PAST ANY FINITE STEP");
        }
        // Drawn for each trial, even if the move turns out to be downhill or a clash. The order of
        // the draws (steps, this number, then the atoms) fixes the sequence of the walk, so
        // changing it changes the results for the same generator.
        xran = batch.take();
        if (translational && in.aimove > 0)
            for (size_t k = 0; k < aran.size(); ++k) aran[k] = batch.take();
        if (in.nprt != 2 && master())
            lwrite(IOFILE.iw, translational ? "EVALUATE ENERGY AT NEW TRANSLATIONAL GEOMETRY"
                                            : "EVALUATE ENERGY AT NEW ROTATIONAL GEOMETRY");
        // Sends the walk back to the best state once every NGEOPT geometries. With NGEOPT=100 this
        // happens at trials 1, 101 and 201, provided the trial is a translational one.
        if (translational && (ngeo - 1) % in.ngeopt == 0) restart_best = 1;
        glofrg(t, translational);
        // Advanced after the trial, so the first trial is number 1 and at the end the counter
        // equals the number of trials plus the starting geometry.
        ++ngeo;
        if (translational) restart_best = 0;
    }
};

// Prints either the placed geometry or one held in a snapshot, without putting the snapshot in
// place. It depends on walk_state giving atoms first and multipole positions next.
void print_geometry(const char* heading, const std::vector<double>& s, bool from_snapshot) {
    if (!master()) return;
    const int iw = IOFILE.iw;
    fwrite(iw, heading);
    size_t at = 0;
    if (has_qm_atoms()) {
        for (int i = 1; i <= INFOA.nat; ++i) {
            const double* c = from_snapshot ? &s[at] : INFOA.c[i].data();
            // After the loop this is three times the number of atoms, the place in the snapshot
            // where the multipole positions begin.
            at += 3;
            fwrite(iw, "(1X,I3,2X,A8,A2,3F18.13)", i, RUNLAB.anam[size_t(i)], RUNLAB.bnam[size_t(i)].str().substr(0, 2),
                   c[0] * kAngPerBohr, c[1] * kAngPerBohr, c[2] * kAngPerBohr);
        }
    }
    if (nfrg() == 0) return;
    fwrite(iw, "(1X,'COORDINATES OF FRAGMENT MULTIPOLE CENTERS (ANGS)')");
    fwrite(iw, "(1X,'MULTIPOLE NAME',9X,'X',18X,'Y',18X,'Z',/,1X,60(1H-))");
    int g = 0;
    for (int k = 1; k <= nfrg(); ++k) {
        fwrite(iw, "(1X,'FRAGNAME=',A6)", FRAGMT.potential_name[size_t(k)].str().substr(0, 6));
        for (int j = 1; j <= FRGINF.n_mult_pts[k]; ++j) {
            // The index counts massless points too, although they are not printed, so it stays in
            // step with the tables and the snapshot.
            ++g;
            const double* c = from_snapshot ? &s[at + size_t(3 * (g - 1))] : EFMULT.mult_xyz[g].data();
            if (positive_mass(g))
                fwrite(iw, "(1X,A8,7X,3F18.13)", EFMULT.mult_name[g], c[0] * kAngPerBohr, c[1] * kAngPerBohr,
                       c[2] * kAngPerBohr);
        }
    }
}

// The geometry held in a snapshot, and the placed one (master only).
void prmnc(const std::vector<double>& s) {
    print_geometry("(/,2X,'COORDINATES OF MINIMUM ENERGY GEOMETRY (ANGS):',/)", s, true);
}
// Passes an empty vector, which is never read because the flag selects the placed geometry.
void prfc() { print_geometry("(2X,'COORDINATES OF FINAL GEOMETRY (ANGS):',/)", {}, false); }

}  // namespace

// The random start's proximity rule: a fragment atom too close to a quantum atom or to an atom
// of a later fragment when 0.8 times their distance is below SEPTOL.
int pxalrt() {
    // The factor 0.8 makes this test stricter than the one in clash: with SEPTOL=1.0 a pair counts
    // as too close below 1.25 angstrom. A random start that passes thus also passes the first
    // proximity test, as long as the minimisation after it does not bring points closer.
    const double tol = SIMEN.w[14];
    int first = 0;
    for (int i = 1; i <= nfrg(); ++i) {
        for (int g = first + 1; g <= first + FRGINF.n_mult_pts[i]; ++g) {
            if (!positive_mass(g)) continue;
            if (has_qm_atoms())
                for (int k = 1; k <= INFOA.nat; ++k)
                    if (0.8 * dist(EFMULT.mult_xyz[g].data(), INFOA.c[k].data()) < tol) return 1;
            // The later fragments lie in one unbroken run behind fragment i, so a single loop to
            // the end of the table covers them all. The search stops at the first close pair, as
            // only a yes or no is wanted.
            for (int h = first + FRGINF.n_mult_pts[i] + 1; h <= FRGINF.total_mult_pts; ++h)
                if (positive_mass(h) && 0.8 * dist(EFMULT.mult_xyz[g].data(), EFMULT.mult_xyz[h].data()) < tol)
                    return 1;
        }
        first += FRGINF.n_mult_pts[i];
    }
    return 0;
}

namespace {

// Plain averages over the points of each fragment, massless ones included and without weights.
// Element 0 is unused, and a fragment without points keeps the origin.
std::vector<std::array<double, 3>> centroids() {
    std::vector<std::array<double, 3>> c(size_t(nfrg() + 1), {0, 0, 0});
    int g = 0;
    for (int k = 1; k <= nfrg(); ++k) {
        const int n = FRGINF.n_mult_pts[k];
        for (int j = 0; j < n; ++j) {
            ++g;
            for (int a = 0; a < 3; ++a) c[size_t(k)][a] += EFMULT.mult_xyz[g][a] / n;
        }
    }
    return c;
}

// Scatter every fragment over a cube of half-edge 300 bohr, then bring them in one at a time to
// a random point within 3 bohr of the origin in a random orientation, walking each until it is
// clear of the others; then a local minimisation of the whole.
void random_start(Walk& w) {
    constexpr double pi = 3.141592654;
    const double zero[3] = {0, 0, 0};
    if (master()) lwrite(IOFILE.iw, "RNDINI IN PROGRESS...");
    Batch& b = w.batch;
    // The first batch seeds the generator; the explicit refills that follow continue its stream.
    b.fill();
    for (bool go_on = false;; go_on = true) {
        if (go_on) b.fill(true);
        // Recomputed at each attempt because the previous scatter has moved the fragments.
        // Subtracting the centroid turns a random target into a shift: a centroid at 10 and a
        // target of 0 give a step of -10.
        const auto c = centroids();
        for (int i = 1; i <= w.nf; ++i) {
            double t[3];
            for (int a = 0; a < 3; ++a) t[a] = (2 * b.take() - 1) * 300.0 - c[size_t(i)][a];
            efdspl(i, t, zero);
        }
        // One close pair anywhere, with a quantum atom or between fragments, causes the whole
        // scatter to be repeated.
        if (pxalrt() == 0) break;
    }
    // Taken once after the scatter. It stays valid for each fragment until its own turn, since
    // bringing in one fragment does not move the others.
    const auto c = centroids();
    std::vector<int> taken(size_t(w.nf + 1), 0);
    for (int k = 1; k <= w.nf; ++k) {
        int f = k;
        if (w.in.riord == "RAND") {
            // Draws until it finds a fragment not yet placed, which gives a random order without
            // repeats. The upper bound is tested as well, in case the uniform number is exactly 1.
            do {
                if (b.unread() < 10) b.fill(true);
                f = int(std::trunc(w.nf * b.take())) + 1;
            } while (f > w.nf || taken[size_t(f)]);
            taken[size_t(f)] = 1;
        }
        b.fill(true);
        double t[3], r[3];
        for (int a = 0; a < 3; ++a) t[a] = (2 * b.take() - 1) * 3.0 - c[size_t(f)][a];
        for (int a = 0; a < 3; ++a) r[a] = (2 * b.take() - 1) * pi;
        efdspl(f, t, r);
        // The retries do not subtract the centroid, so each is a further step of up to 3 bohr per
        // axis from where the fragment now stands. It can wander off as far as it must to get
        // clear, beyond the first 3 bohr around the origin.
        while (pxalrt() != 0) {
            if (b.unread() < 10) b.fill(true);
            for (int a = 0; a < 3; ++a) t[a] = (2 * b.take() - 1) * 3.0;
            for (int a = 0; a < 3; ++a) r[a] = (2 * b.take() - 1) * pi;
            efdspl(f, t, r);
        }
    }
    if (master()) {
        lwrite(IOFILE.iw, "");
        lwrite(IOFILE.iw, "COORDINATES FROM INITIAL ", "RANDOMIZATION ARE THOSE BELOW AT NSERCH = 0.");
    }
    // The search runs under the OPTIMIZE run type, and the former type is put back so that the
    // walk goes on under its own.
    const Word8 saved = RUNOPT.runtyp;
    RUNOPT.runtyp = Word8("OPTIMIZE");
    DRIVER_STEPS.sigx(0);
    RUNOPT.runtyp = saved;
}

}  // namespace

// Sets up the shared records, judges the starting geometry and then walks through the
// temperatures. Within each, blocks of translational trials alternate with blocks of rotational
// ones. At the end both the last and the best geometry are printed and, on request, minimised.
void glopdr() {
    const int iw = IOFILE.iw;
    if (master()) lwrite(iw, "JUST-INSIDE-GLOBOP: IPCM,IEFP=", PCMPAR.ipcm, nfrg());
    SCFOPT.npunch = -2;
    SIMDAT.w[11] = 1;
    EFPSIM.print_table = 1;
    Walk w;
    w.in = read_globop();
    GlobopInput& in = w.in;
    // The options are printed before they are checked, so a refused run still shows what was read.
    // If the group could not be read there is nothing sensible to print.
    if (in.status < 2 && master()) {
        fwrite(iw,
               "(/,10X,'---- MONTE CARLO/SIMULATED ANNEALING OPTIONS -----',/,1X,'TEMPI=',F6.1,' TEMPF=',F6.1,' "
               "NTEMPS=',I4,' NGEOPT=',I5,/,1X,'NFRMOV=',I4,' NTRAN=',I4,' NROT=',I4,' NBLOCK=',I4,' SCALE=',2F6.2,' "
               "SEPTOL=',F6.3,/,1X,'MCMIN=',L2,' NSTMIN=',I4,' OPTN=',L2,/,1X,'XMIN/MAX=',2F8.2,' YMIN/MAX=',2F8.2,' "
               "ZMIN/MAX=',2F8.2,/,1X,'ALPHA=',F10.4,' DACRAT=',F10.4,' UPDFAC=',F10.4,' BOLTWT=',A8,/,1X,'AIMOVE=',"
               "F8.4,'  NPRT=',I4,'  RANDOM=',A8,'  MOVIE2=',L2,1X,'RNDINI=',L2,'  RIORD=',A8)",
               in.tempi, in.tempf, in.ntemps, in.ngeopt, in.nfrmov, in.ntran, in.nrot, in.nblock, in.scale[0],
               in.scale[1], in.septol, in.mcmin != 0, in.nstmin, in.optn != 0, in.box[0], in.box[1], in.box[2],
               in.box[3], in.box[4], in.box[5], in.alpha, in.dacrat, in.updfac, in.boltwt, in.aimove, in.nprt,
               in.random, in.movie2 != 0, in.rndini != 0, in.riord);
        if (nfrg() > 0) {
            std::vector<int32_t> fx(in.ifxfrg.begin() + 1, in.ifxfrg.begin() + 1 + nfrg());
            // 15 a line, each line headed again as the format's reversion does.
            std::string line = " IFXFRG=";
            for (size_t i = 0; i < fx.size(); ++i) {
                if (i > 0 && i % 15 == 0) {
                    fwrite(iw, "(A)", line);
                    line = " IFXFRG=";
                }
                char b[16];
                std::snprintf(b, sizeof b, "%5d", fx[i]);
                line += b;
            }
            fwrite(iw, "(A)", line);
        }
    }
    // From here on the options are checked and the derived ones set; the sizes and divisions below
    // depend on that.
    globop_schedule(in, nfrg());
    // The print switch, and the box and tolerances in bohr.
    SIMDAT.w[9] = in.nprt;
    // The box is read as min and max for x, y and z in turn and keeps that order. A side from -5
    // to 5 angstrom becomes about -9.45 to 9.45 bohr, with a width of 18.9.
    for (int a = 0; a < 6; ++a) SIMEN.w[size_t(5 + a)] = in.box[size_t(a)] * kBohrPerAng;
    for (int a = 0; a < 3; ++a) SIMEN.w[size_t(11 + a)] = SIMEN.w[size_t(6 + 2 * a)] - SIMEN.w[size_t(5 + 2 * a)];
    SIMEN.w[14] = in.septol * kBohrPerAng;
    SIMEN.w[3] = in.alpha;
    SIMEN.w[15] = in.dacrat;
    SIMEN.w[16] = in.updfac;
    // Only the translation limit is a length and gets converted. The second SCALE value is an
    // angle and goes into the limits as read.
    const double scale1 = in.scale[0] * kBohrPerAng;

    w.nf = nfrg();
    w.nat = has_qm_atoms() ? INFOA.nat : 0;
    w.trans.assign(size_t(3 * w.nf), 0);
    w.rot.assign(size_t(3 * w.nf), 0);
    w.tlim.assign(size_t(3 * w.nf), scale1);
    w.rlim.assign(size_t(3 * w.nf), in.scale[1]);
    w.moved.assign(size_t(w.nf + 1), 0);
    w.aran.assign(size_t(3 * w.nat), 0);
    // An estimate of the random numbers for one temperature, formed in 64 bits because the product
    // can exceed 32. With NGEOPT=100, NFRMOV=1 and fixed atoms it is 700. If the walk needs more,
    // the batch refills itself.
    const int64_t nran = int64_t(in.ngeopt) * (in.aimove != 0 ? 3 * w.nat + 6 * in.nfrmov + 1 : 6 * in.nfrmov + 1);
    w.batch.x.assign(size_t(std::max<int64_t>(nran, 1)), 0);
    w.batch.irand = in.irand;

    seqopn(35, "SIMEN", "UNKNOWN", false, "FORMATTED");
    seqopn(36, "SIMCOR", "UNKNOWN", false, "FORMATTED");
    seqopn(4, "IRCDATA", "NEW", false, "FORMATTED");

    // Runs before the counters are cleared and before the first geometry is judged, so its search
    // leaves no trace in the statistics.
    if (in.rndini) random_start(w);
    SIMDAT.w[4] = SIMDAT.w[1] = SIMDAT.w[2] = 0;
    w.ngeo = 0;
    w.xran = 0;
    if (OUTPUT.nprint != -5 && master())
        fwrite(iw, "(/,10X,19(1H-),/,10X,'GLOBAL OPTIMIZATION',/,10X,19(1H-))");
    // Judges the starting geometry, which sets the current and the lowest energy and the best
    // snapshot. The first translational trial restores that snapshot, so this call must come
    // before the loop.
    w.glofrg(0);
    w.ngeo = 1;
    // Lowered only after the starting geometry, so that the trials do not repeat its full output.
    OUTPUT.nprint = -5;
    double t = in.tempi;
    // Starting from the desired ratio makes the first factor 1, so the first temperature uses the
    // limits from the input.
    double prev_ratio = in.dacrat;
    if (master()) fwrite(iw, "(1X,'GAMR=',F12.6,' DACRAT=',F12.6,' UPDFAC=',F12.6)", in.gamr, in.dacrat, in.updfac);

    for (int itemp = 1; itemp <= in.ntemps; ++itemp) {
        if (master()) fwrite(iw, "(1X,'TEMPERATURE NUMBER ',I3,' IS ',F9.2)", itemp, t);
        // Adjusts the step limits by the previous temperature's acceptance. With DACRAT=0.5 and
        // UPDFAC=0.5, a ratio of 0.3 halves the limits and a ratio of 0.7 doubles them.
        const double f = in.dacrat > prev_ratio ? in.updfac : in.dacrat < prev_ratio ? 1.0 / in.updfac : 1.0;
        for (int i = 1; i <= w.nf; ++i) {
            double* tl = &w.tlim[size_t(3 * (i - 1))];
            double* rl = &w.rlim[size_t(3 * (i - 1))];
            for (int k = 0; k < 3; ++k) {
                tl[k] *= f;
                rl[k] *= f;
            }
            if (master()) fwrite(iw, "(1X,'MAX.DISP.:',I3,6F10.5)", i, tl[0], tl[1], tl[2], rl[0], rl[1], rl[2]);
            for (int k = 0; k < 3; ++k) w.trans[size_t(3 * (i - 1) + k)] = w.rot[size_t(3 * (i - 1) + k)] = 0;
        }
        // Each temperature starts on a fresh batch; numbers left from the one before are dropped.
        w.batch.fill();
        // Worked out at the first temperature and then kept, as the value is stored in the
        // options. NGEOPT=100 with NTRAN+NROT=10 gives 10 blocks.
        if (in.nblock == 0) in.nblock = in.ngeopt / (in.ntran + in.nrot);
        if (in.nblock == 0) nblock_zero(in);
        // Cleared for each temperature, unlike the run totals in elements 1, 2 and 4, which go on
        // counting.
        SIMDAT.w[6] = SIMDAT.w[8] = SIMDAT.w[7] = 0;
        for (int ib = 1; ib <= in.nblock; ++ib) {
            if (master()) fwrite(iw, "(/,2X,'STARTING BLOCK',I4,1X,'OF',I4,'.',/)", ib, in.nblock);
            w.cursor = 0;
            for (int k = 0; k < in.ntran; ++k) w.trial(t, true);
            // The translations are cleared before the rotational trials, since glofrg applies both
            // arrays to each moved fragment. Otherwise the last translation would be repeated with
            // each rotation. The rotations are cleared below for the same reason.
            std::fill(w.trans.begin(), w.trans.end(), 0);
            w.cursor = 0;
            for (int k = 0; k < in.nrot; ++k) w.trial(t, false);
            std::fill(w.rot.begin(), w.rot.end(), 0);
        }
        // Rejections include the clashes, so a + r - p is the number of trials judged on an
        // energy. With 40 accepted, 60 rejected and 20 of those by proximity, the ratio is 40/80 =
        // 0.5.
        const int a = SIMDAT.w[6], r = SIMDAT.w[7], p = SIMDAT.w[8];
        // A temperature whose every trial clashed has no energies to judge: its ratio stays.
        const double ratio = a + r - p > 0 ? double(a) / double(a + r - p) : prev_ratio;
        prev_ratio = ratio;
        if (master())
            fwrite(iw,
                   "(/,10X,31(1H-),/,10X,31HSTATISTICS FROM MONTE CARLO RUN,/,10X,31(1H-),/,/,1X,'AT TEMPERATURE =     "
                   "          ',F9.2,/,1X,'NUMBER OF GEOMETRIES REJECTED ',/,1X,' DUE TO PROXIMITY ALERT =      ',I6,/,"
                   "1X,'NUMBER OF ENERGY EVALUATIONS = ',I6,/,1X,'NUMBER OF ENERGIES REJECTED =  ',I6,/,1X,'NUMBER OF "
                   "ENERGIES ACCEPTED =  ',I6,/,1X,'ACCEPTANCE RATIO =            ',F11.3,/,1X,'MINIMUM ENERGY FOUND SO "
                   "FAR =   ',F16.10,1X,1X,'AT GEOMETRY NUMBER ',I6,/,/)",
                   t, p, in.ngeopt - p, r - p, a, ratio, SIMEN.w[2], SIMDAT.w[3]);
        t *= in.gamr;
    }

    const int acc = SIMDAT.w[1], rej = SIMDAT.w[2], prox = SIMDAT.w[4];
    // Formed in the same way over the whole run, but with 0 instead of an earlier ratio when no
    // trial got as far as an energy.
    const double run_ratio = acc + rej - prox > 0 ? double(acc) / double(acc + rej - prox) : 0.0;
    if (master()) {
        fwrite(iw, "(/,10X,'***GLOBAL OPTIMIZATION COMPLETE*** ',/)");
        fwrite(iw,
               "(1X,'TOTAL NUMBER OF GEOMETRIES =   ',I6,/,1X,'NUMBER OF GEOMETRIES REJECTED ',/,1X,' DUE TO PROXIMITY "
               "ALERT =      ',I6,/,1X,'NUMBER OF ENERGY EVALUATIONS = ',I6,/,1X,'NUMBER OF ENERGIES REJECTED =  ',I6,/,"
               "1X,'NUMBER OF ENERGIES ACCEPTED =  ',I6,/,1X,'ACCEPTANCE RATIO =            ',F11.3,/,1X,'FINAL ENERGY "
               "FOUND =            ',F16.10,/,1X,'MINIMUM ENERGY FOUND =          ',F16.10,1X,1X,'AT GEOMETRY NUMBER "
               "',I6,/,/)",
               w.ngeo, prox, w.ngeo - prox, rej - prox, acc, run_ratio, SIMEN.w[1], SIMEN.w[2], SIMDAT.w[3]);
    }
    // The placed geometry is the last one of the walk, while the best one is printed straight from
    // its snapshot and is not put in place here.
    prfc();
    prmnc(w.best);
    // Not put back afterwards: the run type stays OPTIMIZE for the searches below and for whatever
    // follows this driver.
    RUNOPT.runtyp = Word8("OPTIMIZE");
    if (in.nprt < 0) in.nprt = 0;
    SIMDAT.w[9] = in.nprt;
    if (in.optn) {
        if (master()) fwrite(iw, "(/,10X,'***MINIMIZING ENERGY FROM FINAL SA GEOMETRY','***',/)");
        // The last geometry is minimised first, because restoring the best snapshot below
        // overwrites it.
        DRIVER_STEPS.sigx(0);
        if (master()) fwrite(iw, "(/,10X,'***MINIMIZATION FROM FINAL SA GEOMETRY',' COMPLETE***',/)");
        if (master()) fwrite(iw, "(/,10X,'***MINIMIZING ENERGY FROM MINIMUM-ENERGY ','SA GEOMETRY***',/)");
        rstcor(w.best);
        DRIVER_STEPS.sigx(0);
        if (master()) fwrite(iw, "(/,10X,'***MINIMIZATION FROM MINIMUM-ENERGY SA ','GEOMETRY COMPLETE***',/)");
    }
    seqclo(35, "KEEP");
    seqclo(36, "KEEP");
    if (master()) lwrite(iw, "..... END OF GLOBAL OPTIMIZATION .....");
    timit(1);
}

}  // namespace korvid
