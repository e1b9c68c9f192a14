// The fully numerical Hessian (METHOD=FULLNUM): the energy is differenced twice over every pair of
// Cartesian coordinates, with steps of VIBSIZ; the point group skips atom pairs whose blocks follow
// by symmetry and displaced geometries whose energies are known by symmetry. Every energy goes to
// IRCDATA as a $VIB2 entry that a later run can be given back as a restart.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "derivatives/hessian.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Unit number of IRCDATA. hssful opens and closes it on the master alone, so every write to it
// must stay behind a maswrk test.
constexpr int kIrc = 4;
const char* const kAxis[3] = {" X", " Y", " Z"};

using Vec3 = std::array<double, 3>;
// Displacements of the two atoms of a pair (for one atom: both on it).
struct Pattern {
    // Both start at zero because pattern() sets one component of each and leaves the rest. For a
    // single atom only the sum di + dj has a meaning.
    Vec3 di{}, dj{};
};

// Row-major 3x3 matrix times vector, the layout displacement_matrix returns.
Vec3 apply(const std::array<double, 9>& r, const Vec3& d) {
    Vec3 out{};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) out[a] += r[3 * a + b] * d[b];
    return out;
}

// The operations that map the pair {i, j} onto itself (both fixed, or exchanged).
std::vector<int> pair_operations(int i, int j) {
    std::vector<int> ops;
    for (int k = 1; k <= SYMTRY.nt; ++k) {
        const int gi = SYMTRY.mapctr[i][k], gj = SYMTRY.mapctr[j][k];
        // Exchanging operations count too: they leave the pair as a whole in place, and image()
        // then swaps the two displacements. For i == j both tests say the same thing.
        if ((gi == i && gj == j) || (gi == j && gj == i)) ops.push_back(k);
    }
    return ops;
}

// The pattern moved by operation k: the displacement of atom i goes to the image of i.
Pattern image(int k, int i, int j, const Pattern& p) {
    const auto r = displacement_matrix(k);
    Pattern q;
    if (i == j) {
        // With one atom the two displacements act together, so their sum is rotated and kept in di
        // while dj stays zero. same() compares sums for i == j, so this form matches an unsummed
        // pattern.
        Vec3 s{};
        for (int a = 0; a < 3; ++a) s[a] = p.di[a] + p.dj[a];
        q.di = apply(r, s);
        return q;
    }
    const Vec3 ri = apply(r, p.di), rj = apply(r, p.dj);
    // If the operation exchanges the atoms, the rotated displacement of j lands on atom i and the
    // other way round.
    if (SYMTRY.mapctr[i][k] == i) {
        q.di = ri, q.dj = rj;
    } else {
        q.di = rj, q.dj = ri;
    }
    return q;
}

// The tolerance is on the summed squares, so patterns count as equal below a distance of about
// 3e-5. The step must stay well above that, or distinct displacements would be taken for the same
// one.
bool same(int i, int j, const Pattern& a, const Pattern& b) {
    double s = 0;
    if (i == j) {
        for (int c = 0; c < 3; ++c) {
            const double d = (a.di[c] + a.dj[c]) - (b.di[c] + b.dj[c]);
            s += d * d;
        }
    } else {
        for (int c = 0; c < 3; ++c) s += (a.di[c] - b.di[c]) * (a.di[c] - b.di[c]) + (a.dj[c] - b.dj[c]) * (a.dj[c] - b.dj[c]);
    }
    return s < 1e-9;
}

// Whether some operation of the pair carries pattern a onto pattern b.
bool related(int i, int j, const std::vector<int>& ops, const Pattern& a, const Pattern& b) {
    for (int k : ops)
        if (same(i, j, image(k, i, j, a), b)) return true;
    return false;
}

// For i == j and a == b the two moves add up: steps of h and h mean 2h on that coordinate, while h
// and -h cancel to the reference geometry.
Pattern pattern(int a, double sa, int b, double sb) {
    Pattern p;
    p.di[a] = sa;
    p.dj[b] = sb;
    return p;
}

// State shared by all numnrg calls of one run. The counter is the only key of an energy in the
// $VIB2 group, so the order of the calls is part of the restart format.
struct Energies {
    std::vector<double> table;  // by counter, 0 = not known
    int counter = 0;
    bool converged = true;
    bool check = false;
};

// Flushed after each entry, so the energies finished so far are in the file if the run stops. The
// columns must stay in step with the format in read_restart: 9 blanks, I5, three characters,
// F20.10.
void write_entry(int c, double e) {
    if (!PAR.maswrk) return;
    fwrite(kIrc, "(8X,1X,I5,' E=',F20.10)", c, e);
    if (std::FILE* f = unit_stream(kIrc)) std::fflush(f);
}

// The next energy of the fixed sequence: at the geometry with atom i's coordinate a moved by sa
// and atom j's coordinate b by sb (sb = 0 for a one-coordinate move).
double numnrg(Energies& en, int i, int a, double sa, int j, int b, double sb) {
    // Advanced before any branch, so a check run, a restarted run and a full run give the same
    // number to the same displacement. Counter 0 belongs to the reference energy.
    const int c = ++en.counter;
    double e = 0;
    if (en.check) {
        write_entry(c, 0.0);
        return 0.0;
    }
    // Zero means not known, so an entry saved from a failed energy is computed again. A known
    // energy is still written out below, which makes the new IRCDATA complete by itself.
    if (c < int(en.table.size()) && en.table[c] != 0) {
        e = en.table[c];
        if (PAR.maswrk)
            fwrite(IOFILE.iw,
                   "(/,1X,'************************************************',/,1X,'* ENERGY ',I5,' E=',F20.10,10X,"
                   "'*',/,1X,'************************************************')",
                   c, e);
    } else {
        const int iw = IOFILE.iw;
        // For i == j with different a and b both moves fall on the same atom. The moves are taken
        // back after the energy, so the next call again starts from the reference geometry.
        INFOA.c[i][a] += sa;
        if (sb != 0) INFOA.c[j][b] += sb;
        if (PAR.maswrk) {
            fwrite(iw,
                   "(/,1X,'************************************************',/,1X,'* CALCULATING ENERGY ',I5,' FOR "
                   "NUMERIC HESSIAN *',/,1X,'************************************************')",
                   c);
            if (sb == 0)
                fwrite(iw, "(1X,'MOVING ATOM',I4,' COORDINATE',A2,' TO',F20.10,' A.U.')", i, kAxis[a], INFOA.c[i][a]);
            else
                fwrite(iw,
                       "(1X,'MOVING ATOM',I4,' COORDINATE',A2,' TO',F20.10,', AND',/,1X,'MOVING ATOM',I4,' COORDINATE',"
                       "A2,' TO',F20.10,' A.U.')",
                       i, kAxis[a], INFOA.c[i][a], j, kAxis[b], INFOA.c[j][b]);
        }
        // A displaced geometry generally lacks the symmetry of the reference, so the energy runs
        // with symmetry off. symon must follow before the caller uses the point group again.
        symoff();
        FUNCT.e = 0;
        // Every displaced energy starts from the reference orbitals and CI vectors.
        ffsvmo(1);
        if (ffsv_civectors()) ffsvci(1);
        HESSIAN_STEPS.energx();
        symon();
        e = FUNCT.e;
        if (sb != 0) INFOA.c[j][b] -= sb;
        INFOA.c[i][a] -= sa;
        if (c < int(en.table.size())) en.table[c] = e;
        // A failed energy does not stop the walk; it only clears the flag that hssful hands back,
        // and the zero still enters the differences.
        if (e == 0) en.converged = false;
    }
    write_entry(c, e);
    return e;
}

// Entries of a $VIB2 restart group into the table (the reference entry is not used).
void read_restart(std::vector<double>& table) {
    // The master only notes an error here and all processes abort together after the broadcast; an
    // abort inside the loop would leave the others waiting.
    int32_t ieof = 0, bad = 0;
    if (PAR.maswrk) card_rewind(IOFILE.ir);
    fndgrp(IOFILE.ir, Word8(" $VIB2  "), ieof);
    if (ieof != 0) return;
    if (PAR.maswrk) {
        lwrite(IOFILE.iw, "READING RESTART DATA FROM $VIB2 GROUP IN INPUT FILE...");
        std::string card;
        while (card_read_line(IOFILE.ir, card)) {
            card = card_image(card);
            std::string head = card.substr(0, 8);
            for (char& ch : head) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            if (head == " $END   ") break;
            std::string word;
            int32_t c = 0;
            double e = 0;
            // Only counters beyond the table are errors. Zero or negative ones pass and are
            // dropped below, and of two entries with the same counter the later one wins.
            if (!fread_record(card, "(A8,1X,I5,3X,F20.10)", {&word, &c, &e}) || c >= int(table.size())) {
                fwrite(IOFILE.iw, "(1X,'ERROR IN $VIB2 GROUP')");
                bad = 1;
                break;
            }
            if (c > 0) table[c] = e;
        }
    }
    if (PAR.nproc > 1) {
        pxj_bcast(1751, 'I', &bad, 1, 0);
        pxj_bcast(1752, 'F', table.data(), int64_t(table.size()), 0);
    }
    if (bad) abrt();
}

}  // namespace

// h is an n by n column-major matrix and g holds 3 * nat values; n must be at least 3 * nat, which
// is not checked here. Elements never visited stay zero, so the symmetry skips below rely on the
// initial fills.
void hssful(double* h, double* g, int n, double vibsiz, bool& converged) {
    const int nat = INFOA.nat, ncoord = 3 * nat, iw = IOFILE.iw;
    const int nt = SYMTRY.nt;
    Energies en;
    en.check = RUNOPT.exetyp == "CHECK";
    en.table.assign(18 * size_t(nat) * nat + 24 * size_t(nat) + 1, 0.0);
    std::fill(h, h + size_t(n) * n, 0.0);
    std::fill(g, g + ncoord, 0.0);
    std::vector<int> flag(nat + 1, 0);
    int nrep = 0;
    for (int i = 1; i <= nat; ++i) {
        // The representative of a set of equivalent atoms is its highest-numbered one: if atoms 2
        // and 3 are exchanged, 3 is kept and 2 is flagged.
        flag[i] = is_symmetry_image(i) ? 1 : 0;
        if (flag[i] == 0) ++nrep;
    }
    read_restart(en.table);

    converged = true;
    FUNCT.e = 0;
    HESSIAN_STEPS.energx();
    const double e0 = FUNCT.e;
    // Zero is the mark of a failed energy. Every diagonal element needs e0, so nothing useful
    // could follow; a check run is let through.
    if (e0 == 0 && !en.check) {
        if (PAR.maswrk) lwrite(iw, "NO FULLY NUMERIC HESSIAN, SINCE ENERGY DID NOT CONVERGE.");
        abrt();
    }
    // The displaced energies overwrite this record, so the reference copy is put back after the
    // walk.
    const auto enrgys = ENRGYS;
    // Must come before the first displacement, since numnrg restores the orbitals and CI vectors
    // from these copies each time.
    if (!en.check) {
        ffsvmo(0);
        if (ffsv_civectors()) ffsvci(0);
        save_one_electron(false);
    }
    // Taken after the reference energy, so the average time per point covers displaced points
    // only.
    double t0 = 0;
    tsecnd(t0);
    auto out_of_time = [&] {
        if (PAR.maswrk)
            fwrite(iw,
                   "(/,/,1X,'*** INTERNAL TIME LIMIT REACHED ****',/,1X,'THERE IS NOT ENOUGH TIME LEFT TO START THE "
                   "NEXT',' ENERGY DISPLACEMENT.',/,1X,'THIS RUN MUST BE RESTARTED WITH A $VIB2 GROUP.',/,/)");
        abrt();
    };
    if (t0 >= RESTAR.timlim) out_of_time();
    if (PAR.maswrk) {
        seqopn(kIrc, "IRCDATA", "UNKNOWN", false, "FORMATTED");
        fwrite(kIrc, "('ENERGY RESTART DATA FOR RUNTYP=HESSIAN, METHOD=FULLNUM',/,' $VIB2  ')");
        write_entry(0, e0);
    }

    // Pair table: 1 for a pair whose block is computed, else the operation that carries it onto
    // the largest image pair (first by the image of i, then of j).
    std::vector<int> pairop(size_t(nat + 1) * (nat + 1), 1);
    auto pop = [&](int i, int j) -> int& { return pairop[size_t(i) * (nat + 1) + j]; };
    int most = 6 * nrep;
    for (int i = 1; i <= nat; ++i)
        for (int j = 1; j <= i; ++j) {
            // Operation 1 stands for the pair itself, so best stays 1 when no operation leads to a
            // larger image. The image may have gj > gi: if an operation fixes atom 2 and carries 1
            // to 3, pair (2,1) points to (2,3).
            int best = 1, bi = i, bj = j;
            for (int k = 2; k <= nt; ++k) {
                const int gi = SYMTRY.mapctr[i][k], gj = SYMTRY.mapctr[j][k];
                if (gi > bi || (gi == bi && gj > bj)) best = k, bi = gi, bj = gj;
            }
            pop(i, j) = best;
            // Upper bound: 6 for each representative atom's diagonal elements, 12 for its three
            // mixed ones, 36 for a pair of atoms. Two unrelated atoms give 12 + 24 + 36 = 72.
            if (best == 1) most += i == j ? 12 : 36;
        }
    if (PAR.maswrk)
        fwrite(iw,
               "(/,1X,'BEGINNING HESSIAN COMPUTATION BY TWICE-DIFFERENCING',' THE ENERGY...',/,1X,'THE NUMBER OF "
               "ENERGIES AT DISPLACED GEOMETRIES WILL BE  ',I8,' AT MOST,',/,1X,'BUT ADDITIONAL SYMMETRY "
               "CONSIDERATIONS TO BE MADE AT EACH',/,1X,'DISPLACED GEOMETRY MAY REDUCE THIS VALUE SUBSTANTIALLY.',/,1X,"
               "'A CHECK JOB WILL PRINT THE PRECISE NUMBER OF POINTS NEEDED.',/,1X,'WITHOUT SYMMETRY, THE NUMBER OF "
               "ENERGIES NEEDED WOULD BE',I8)",
               most, int(en.table.size()) - 1);

    const int32_t keep_print = OUTPUT.nprint, keep_punch = SCFOPT.npunch;
    OUTPUT.nprint = -5;
    SCFOPT.npunch = 0;
    // The effective step is 2h in each coordinate: with h = 0.01 the scale is 1 / 0.0004 = 2500.
    const double hs = vibsiz, scale = 1.0 / ((2 * hs) * (2 * hs));
    auto H = [&](int r, int c) -> double& { return h[size_t(r) + size_t(c) * n]; };
    for (int i = 1; i <= nat; ++i)
        for (int j = 1; j <= i; ++j) {
            if (pop(i, j) != 1) continue;
            const std::vector<int> ops = pair_operations(i, j);
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) {
                    // The block of an atom with itself is symmetric, so its lower triangle is
                    // enough; the mirror element is written along with it.
                    if (i == j && b > a) continue;
                    const int ia = 3 * (i - 1) + a, jb = 3 * (j - 1) + b;
                    const Pattern p1 = pattern(a, hs, b, hs), p2 = pattern(a, hs, b, -hs), p3 = pattern(a, -hs, b, hs),
                                  p4 = pattern(a, -hs, b, -hs);
                    // The transposed element (ib, ja) from this one, when an operation relates them.
                    int trel = 0;
                    // If the exchanged displacement is equivalent to ++ or --, the transposed
                    // element has the same value; if to +- or -+, the opposite sign. The test
                    // gives the same answer from either element, so the one with b > a can be
                    // skipped and is filled by its partner.
                    if (i != j) {
                        const Pattern t = pattern(b, hs, a, hs);
                        if (related(i, j, ops, t, p1) || related(i, j, ops, t, p4))
                            trel = 1;
                        else if (related(i, j, ops, t, p2) || related(i, j, ops, t, p3))
                            trel = -1;
                        if (trel != 0 && b > a) continue;
                    }
                    const bool r14 = related(i, j, ops, p1, p4);
                    if (i == j && a == b) {
                        // Here the +- and -+ points are the reference itself, so two energies at
                        // 2h and -2h suffice. For E = x*x the result is (4hh + 4hh - 0) / 4hh = 2.
                        // The same two energies give the gradient, which is exactly zero when r14
                        // makes them equal.
                        const double ep = numnrg(en, i, a, 2 * hs, j, b, 0.0);
                        const double em = r14 ? ep : numnrg(en, i, a, -2 * hs, j, b, 0.0);
                        H(ia, ia) = (ep + em - 2 * e0) * scale;
                        g[ia] = (ep - em) / (4 * hs);
                    } else {
                        // An operation that reverses just one of the two displacements forces the
                        // mixed derivative to vanish. The element keeps its initial zero and no
                        // counter is used.
                        if (related(i, j, ops, p1, p2) || related(i, j, ops, p1, p3)) continue;
                        const bool r23 = related(i, j, ops, p2, p3);
                        // Reused energies take no counter, so the numbering depends on the point
                        // group and atom order. $VIB2 entries fit only a run with the same
                        // geometry, symmetry and step.
                        const double epp = numnrg(en, i, a, hs, j, b, hs);
                        const double epm = numnrg(en, i, a, hs, j, b, -hs);
                        const double emp = r23 ? epm : numnrg(en, i, a, -hs, j, b, hs);
                        const double emm = r14 ? epp : numnrg(en, i, a, -hs, j, b, -hs);
                        // For E = x*y the four terms add up to 4hh, which the scale turns into 1.
                        const double v = (epp - epm - emp + emm) * scale;
                        H(ia, jb) = H(jb, ia) = v;
                        if (trel != 0) {
                            const int ib = 3 * (i - 1) + b, ja = 3 * (j - 1) + a;
                            H(ib, ja) = H(ja, ib) = trel * v;
                        }
                    }
                    double t = 0;
                    tsecnd(t);
                    // Stops when less than 1.1 times the average time per counter is left: 40
                    // seconds for 10 energies needs 4.4 more. Entries taken from $VIB2 are in the
                    // count as well.
                    if (en.counter > 0 && RESTAR.timlim - t < 1.1 * (t - t0) / en.counter) out_of_time();
                }
        }
    OUTPUT.nprint = keep_print;
    SCFOPT.npunch = keep_punch;
    if (PAR.maswrk) {
        fwrite(kIrc, "(' $END   ')");
        seqclo(kIrc, "KEEP");
    }
    FUNCT.e = e0;
    ENRGYS = enrgys;
    converged = en.converged;
    if (!en.check) {
        ffsvmo(3);
        if (ffsv_civectors()) ffsvci(1);
        save_one_electron(true);
    }

    // The symmetry tests never look at an energy, so the counter is exact even though none was
    // computed. The zeros in h are replaced by a diagonal of 1, 2, 3 and so on.
    if (en.check) {
        if (PAR.maswrk)
            fwrite(iw, "(/,1X,'THIS JOB WILL COMPUTE A TOTAL OF',I8,' ENERGIES AT DISPLACED GEOMETRIES.')", en.counter);
        std::fill(h, h + size_t(n) * n, 0.0);
        std::fill(g, g + ncoord, 0.0);
        for (int k = 0; k < n; ++k) H(k, k) = k + 1;
    } else if (nt > 1) {
        // Gradient of every other atom from a representative one that an operation carries onto it.
        for (int i = 1; i <= nat; ++i) {
            // Unflagged atoms are exactly those whose own pair (i,i) was computed, so their
            // gradient is already in place.
            if (flag[i] == 0) continue;
            for (int k = 1; k <= nt; ++k) {
                int rep = 0;
                for (int m = 1; m <= nat; ++m)
                    if (flag[m] == 0 && SYMTRY.mapctr[m][k] == i) rep = m;
                if (rep == 0) continue;
                const auto r = displacement_matrix(k);
                const Vec3 gk{g[3 * (rep - 1)], g[3 * (rep - 1) + 1], g[3 * (rep - 1) + 2]};
                // The operation carries rep onto i, so the gradient is rotated forward with R. The
                // blocks below go from the image back to the pair and need the transpose.
                const Vec3 gi = apply(r, gk);
                for (int c = 0; c < 3; ++c) g[3 * (i - 1) + c] = gi[c];
                break;
            }
        }
        // Blocks of the other pairs, R^T B R from their image pair; repeated until every block is
        // filled, since an image pair may itself be filled from another one.
        std::vector<char> done(size_t(nat + 1) * (nat + 1), 0);
        for (int i = 1; i <= nat; ++i)
            for (int j = 1; j <= i; ++j)
                if (pop(i, j) == 1) done[size_t(i) * (nat + 1) + j] = done[size_t(j) * (nat + 1) + i] = 1;
        // Ends when a sweep leaves nothing open, or when one fills nothing, so it cannot run
        // forever.
        for (bool again = true, progress = true; again && progress;) {
            again = progress = false;
            for (int i = 1; i <= nat; ++i)
                for (int j = 1; j <= i; ++j) {
                    if (done[size_t(i) * (nat + 1) + j]) continue;
                    const int k = pop(i, j);
                    const int gi = SYMTRY.mapctr[i][k], gj = SYMTRY.mapctr[j][k];
                    if (!done[size_t(gi) * (nat + 1) + gj]) {
                        again = true;
                        continue;
                    }
                    const auto r = displacement_matrix(k);
                    for (int a = 0; a < 3; ++a)
                        for (int b = 0; b < 3; ++b) {
                            double s = 0;
                            for (int p = 0; p < 3; ++p)
                                for (int q = 0; q < 3; ++q)
                                    s += r[3 * p + a] * H(3 * (gi - 1) + p, 3 * (gj - 1) + q) * r[3 * q + b];
                            H(3 * (i - 1) + a, 3 * (j - 1) + b) = H(3 * (j - 1) + b, 3 * (i - 1) + a) = s;
                        }
                    done[size_t(i) * (nat + 1) + j] = done[size_t(j) * (nat + 1) + i] = 1;
                    progress = true;
                }
        }
    }
    // Gradient, Hessian and reference energies go to records 3, 4 and 2, the same ones hssnum
    // writes. ENRGYS must already be restored here, or record 2 would hold the last displaced
    // point.
    if (nat > 0) dawrit(IOFILE.idaf, IOFILE.dir(), g, ncoord, 3, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), h, int64_t(n) * n, 4, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), &ENRGYS.w[1], 115, 2, 0);
    if (PAR.maswrk && !en.check) fwrite(iw, "(' ...... END OF NUMERICAL HESSIAN CALCULATION ......')");
    timit(1);
}

}  // namespace korvid
