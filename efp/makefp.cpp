// RUNTYP=MAKEFP: the molecule of the run becomes a fragment potential. The energy, the
// distributed multipoles (which open the MAKEFP file and write the group up to the octupoles),
// the localized orbitals with their polarisabilities, then the sections of the second model.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/matrix.h"
#include "core/method_off_forms.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/local.h"
#include "core/records/molecule.h"
#include "core/records/optloc.h"
#include "core/run.h"
#include "efp/chgpen.h"
#include "efp/efp.h"
#include "input/nameio.h"
#include "integrals/prcalc.h"
#include "properties/dma.h"
#include "properties/local.h"
#include "scf/off_forms.h"
#include "scf/uhf.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// Core orbitals by atomic number, as the localisation leaves them out.
int core_orbitals(int z) {
    // Each row pairs the highest atomic number it covers with a count of core orbitals, not
    // electrons. The last row's 50 is also what larger numbers get.
    static constexpr std::array<std::array<int, 2>, 12> table{{{2, 0},
                                                                {10, 1},
                                                                {18, 5},
                                                                {30, 9},
                                                                {36, 14},
                                                                {48, 18},
                                                                {54, 23},
                                                                {70, 27},
                                                                {80, 34},
                                                                {86, 39},
                                                                {102, 43},
                                                                {103, 50}}};
    // The first row whose bound reaches z wins, so the rows must stay in ascending order. For z =
    // 26 the bounds 2, 10 and 18 fail and 30 holds, giving 9; z = 0 stops at the first row and
    // gives 0.
    for (const auto& r : table)
        if (z <= r[0]) return r[1];
    return 50;
}

// v must have room for n doubles. Nothing here tests for a check run, so the callers skip the read
// themselves in that case.
void rd(double* v, int64_t n, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, n, rec, 0); }

// A record the master alone has written (the orbital polarisabilities): the master reads it
// without handing it out, and only the master writes what comes from it.
void rd_master(double* v, int64_t n, int rec) {
    // On the other ranks v stays as the caller filled it, here with zeros, so no result that those
    // ranks use may depend on it.
    if (PAR.maswrk == 0) return;
    // The other ranks have already returned and would not take part in a broadcast, so the
    // parallel flag is cleared for this one read. It must be put back, because the steps that
    // follow run on all ranks again.
    const int32_t parall = PAR.parall;
    PAR.parall = 0;
    rd(v, n, rec);
    PAR.parall = parall;
}

// The CTi card: the orbital number in as many digits as it has, then the point.
void ct_card(int unit, int i, const double* x) {
    // The width follows the number so that no blank separates it from the letters: 7 gives CT7 and
    // 12 gives CT12. The widest form has room for three digits.
    const char* f = i < 10 ? "('CT',I1,3F15.10)" : i < 100 ? "('CT',I2,3F15.10)" : "('CT',I3,3F15.10)";
    fwrite(unit, f, i, x[0], x[1], x[2]);
}

// Values four a line, each full line ending with the continuation mark.
void values(int unit, const double* v, int n) {
    // Nine values, as for a tensor, make lines of 4, 4 and 1, and the last carries no mark. With n
    // = 0 nothing is written.
    for (int k = 0; k < n; k += 4) {
        const int m = std::min(4, n - k);
        if (m == 4)
            fwrite(unit, "(4(1X,F15.10),' >')", std::span<const double>(v + k, 4));
        else
            fwrite(unit, "(4(1X,F15.10))", std::span<const double>(v + k, size_t(m)));
    }
}

// The nine components of a tensor stored by columns, in the order the readers take.
void tensor(int unit, const double* t) {
    // Element (row, column) sits at t[row + 3 column], counting from zero. The order is therefore
    // xx, yy, zz, then yx, zx, zy from below the diagonal, then xy, xz, yz from above it.
    const double v[9] = {t[0], t[4], t[8], t[1], t[2], t[5], t[3], t[6], t[7]};
    values(unit, v, 9);
}

// The list is 1-based: element 0 is never looked at and n counts the entries after it. An n of
// zero or less finds nothing, which covers an empty vector whose size less one is -1.
bool listed(const int32_t* list, int n, int atom) {
    for (int k = 1; k <= n; ++k)
        if (list[k] == atom) return true;
    return false;
}

// Switches of $MAKEFP, with the values that hold when the input leaves a keyword out. The switches
// are int32_t because nameio stores logicals through their addresses.
struct MakefpOptions {
    int32_t testjob = 0, screen = 1, pol = 1, disp = 1, exrep = 1, chtr = 1;
    Word8 frag{"FRAGNAME"};
};

}  // namespace

void efp2x(const MakefpOptions& o, int unit);

// Appends the sections made from localized orbitals to the open potential file, in a fixed order.
// All ranks run it and take part in the shared reads, while the direct writes are kept to the
// master. A check run reads no records and goes through the same layout with zeros.
void efp2x(const MakefpOptions& o, int unit) {
    const int num = INFOA.num, na = INFOA.na;
    // A negative count of omitted orbitals is taken as none. The rest of the routine numbers the
    // valence orbitals from 1 to nlmo, so an index into a table that includes the core needs nout
    // added.
    const int nout = std::max(0, OPTLOC.nouta);
    const int nlmo = na - nout;
    const bool check = RUNOPT.exetyp == "CHECK";
    const bool rhf = WFNOPT.scftyp == "RHF";
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    const bool out = master();
    // The zeros are what a check run prints. The lower bound of one orbital keeps the arrays from
    // being empty when there are no occupied orbitals.
    std::vector<double> lmo(size_t(num) * std::max(na, 1), 0.0), cent(size_t(3) * std::max(na, 1), 0.0);
    // CHTR needs no test here, because efpx has already switched it off whenever EXREP is off.
    if (!(o.pol || o.disp || o.exrep)) return;

    // The valence localized orbitals, the core ones left out, and their centroids.
    if (!check) {
        std::vector<double> all(size_t(num) * num);
        rd(all.data(), int64_t(num) * num, locrec::LMOA);
        // Orbitals are columns of num coefficients with the core ones first, so whole columns are
        // skipped. With num = 10 and nout = 2 the copy starts at element 20.
        std::copy_n(all.begin() + size_t(num) * nout, size_t(num) * nlmo, lmo.begin());
    }
    // Records 95 to 97 hold one packed matrix for each Cartesian direction. Its expectation value
    // over an orbital is measured from the origin XYZPRP.c, so that origin is added to get a
    // position in the molecule's frame.
    for (int k = 0; k < 3; ++k) {
        std::vector<double> d(static_cast<size_t>(l2));
        if (!check) rd(d.data(), l2, 95 + k);
        for (int i = 0; i < nlmo; ++i)
            cent[3 * size_t(i) + k] =
                (check ? 0.0 : packed_expectation(d.data(), lmo.data() + size_t(num) * i, num)) + XYZPRP.c[k];
    }

    // The atoms the localisation assigned to valence orbital i (1-based).
    auto centres = [&](int i, int& a, int& b) {
        // The assignment tables count the core orbitals too, hence the shift by nout. An orbital
        // spread over more than two atoms still returns its full count, but a and b receive just
        // the first two; a missing atom is returned as 0.
        const int k = nout + i;
        const int n = EDCMP.natm[k];
        a = n >= 1 ? EDCMP.iatm[k][1] : 0;
        b = n >= 2 ? EDCMP.iatm[k][2] : 0;
        return n;
    };

    if (o.pol) {
        if (out) lwrite(unit, "POLARIZABLE POINTS");
        std::vector<double> t(size_t(9) * std::max(nlmo, 1), 0.0);
        if (!check) rd_master(t.data(), 9 * int64_t(nlmo), 251);
        // The buffer of the multipole step's QM/MM buffer: its orbitals' atoms must open the
        // molecule.
        const int nbuf = STNBUF.nbuf;
        if (nbuf > 0 && !check) {
            // The sentinel survives if no buffer orbital has an atom assigned. The test on the
            // first atom then fails as well, and the message shows 0 instead of the sentinel.
            // Orbitals on atoms 1-2 and 2-3 give first = 1 and last = 3.
            int first = INT32_MAX, last = 0;
            for (int k = 1; k <= std::min(nbuf, MXLCD); ++k) {
                const int n = std::min<int>(EDCMP.natm[k], MXLCDAT);
                if (n < 1) continue;
                first = std::min(first, EDCMP.iatm[k][1]);
                last = std::max(last, EDCMP.iatm[k][n]);
            }
            if (out) fwrite(IOFILE.iw, "(/,1X,'NUMBER OF BUFFER MO-S IS ',I4)", nbuf);
            if (first != 1) {
                if (out)
                    fwrite(IOFILE.iw, "(1X,'THE FIRST BUFFER ATOM IS NOT THE FIRST ATOM ',/,1X,'IN $DATA  (BUT #',I5,')')",
                           first == INT32_MAX ? 0 : first);
                abrt();
            }
            if (out) fwrite(IOFILE.iw, "(1X,'NUMBER OF ATOMS IN THE BUFFER IS ',I5)", last);
        }
        // Orbitals whose points stay out: NODENS of $LOCAL, NOPRT and MIDPRT of $PRTEFP.
        std::vector<int> drop1, drop2;
        // Element 0 of these lists is padding, so the count of entries is the size less one.
        const int nnod = int(NOPOL.nodens.size()) - 1, nkp = int(NOPOL.kpoint.size()) - 1;
        for (int i = 1; i <= nlmo; ++i) {
            int a = 0, b = 0;
            // A check run has no assignments, so n = 0 matches none of the cases below and every
            // point is kept.
            const int n = check ? 0 : centres(i, a, b);
            if (n == 1) {
                // An orbital on a single atom is dropped if that atom is in NODENS, or in KPOINT
                // while kmidpt is set. A two-atom orbital is dropped if either end is in NODENS;
                // KPOINT plays no part there.
                if (a > 0 && (listed(NOPOL.nodens.data(), nnod, a) ||
                              (EDCMP.kmidpt && listed(NOPOL.kpoint.data(), nkp, a))))
                    drop1.push_back(i);
            } else if (n == 2) {
                if ((a > 0 && listed(NOPOL.nodens.data(), nnod, a)) || (b > 0 && listed(NOPOL.nodens.data(), nnod, b)))
                    drop1.push_back(i);
            }
            const Efpprt& p = EFPPRT;
            bool gone = false;
            if (n == 1 && a > 0) {
                for (size_t k = 1; k < p.noprt.size(); ++k)
                    if (p.noprt[k] == a) gone = true;
            } else if (n == 2) {
                // Each NOPRT atom has a MIDPRT partner at the same index, and an orbital
                // containing that partner is spared by that entry. With noprt = 3 and midprt = 2,
                // the orbital on atoms 3-4 goes and the one on 2-3 stays. A single-atom orbital on
                // atom 3 goes regardless of the partner.
                for (size_t k = 1; k < p.noprt.size() && !gone; ++k)
                    if ((p.noprt[k] == a || p.noprt[k] == b) && p.midprt[k] != a && p.midprt[k] != b) gone = true;
            }
            if (gone) drop2.push_back(i);
        }
        // Exactly 500 points are still accepted; 501 end the run.
        if (drop1.size() > 500) {
            if (out)
                fwrite(IOFILE.iw, "(1X,'*** ERROR *** MORE THAN',I5,' POLARIZABLE POINTS TO BE REMOVED BY $LOCAL')",
                       500);
            abrt();
        }
        if (out && !drop1.empty()) {
            lwrite(IOFILE.iw, "ACCORDING TO THE INFORMATION IN $LOCAL");
            fwrite(IOFILE.iw, "(1X,'THE NUMBER OF POLARIZ. POINTS TO BE REMOVED IS',I5,/,3X,'THEIR NUMBERS ARE:',(10I3))",
                   int(drop1.size()), std::span<const int>(drop1));
        }
        if (out && !drop2.empty()) {
            lwrite(IOFILE.iw, "ACCORDING TO THE INFORMATION IN $PRTEFP");
            fwrite(IOFILE.iw, "(1X,'THE NUMBER OF POLARIZ. POINTS TO BE REMOVED IS',I5,/,3X,'THEIR NUMBERS ARE:',(10I3))",
                   int(drop2.size()), std::span<const int>(drop2));
            fwrite(IOFILE.iw, "(1X)");
        }
        for (int i = 1; i <= nlmo; ++i) {
            // Points keep their orbital numbers, so removals leave gaps: dropping 2 out of three
            // orbitals writes CT1 and CT3. An orbital found in both lists is simply skipped once.
            if (std::find(drop1.begin(), drop1.end(), i) != drop1.end()) continue;
            if (std::find(drop2.begin(), drop2.end(), i) != drop2.end()) continue;
            if (!out) continue;
            ct_card(unit, i, &cent[3 * size_t(i - 1)]);
            tensor(unit, &t[9 * size_t(i - 1)]);
        }
        if (out) fwrite(unit, "(1X,'STOP')");
    }

    // poldyn is tested besides the option, because efpx clears it when DISP is off but does not
    // set it when DISP is on.
    if (o.disp && rhf && EDCMP.poldyn) {
        const int nf = EDCMP.ndpfrq;
        std::vector<double> t(size_t(9) * std::max(nlmo, 1) * std::max(nf, 1), 0.0);
        // The dynamic tensors are kept by the master alone, which writes the section.
        if (!check && nf > 0) rd_master(t.data(), 9 * int64_t(nlmo) * nf, 401);
        if (out) {
            lwrite(unit, "DYNAMIC POLARIZABLE POINTS");
            for (int f = 1; f <= nf; ++f)
                for (int i = 1; i <= nlmo; ++i) {
                    const double* x = &cent[3 * size_t(i - 1)];
                    // The frequency is named just on the first card of its block, where i is 1, so
                    // a one-digit field is enough.
                    if (i == 1) {
                        const char* fm = "('CT',I1,3F15.10,' -- FOR W=',F9.6,'I A.U.')";
                        fwrite(unit, fm, i, x[0], x[1], x[2], EDCMP.dpfreq[f]);
                    } else {
                        ct_card(unit, i, x);
                    }
                    // Frequency is the outermost index, then orbital, then the nine components.
                    // With nlmo = 5, the tensor of f = 2 and i = 3 starts at 9 * (5 + 2) = 63.
                    tensor(unit, &t[9 * (size_t(nlmo) * (f - 1) + (i - 1))]);
                }
            fwrite(unit, "(1X,'STOP')");
        }
    }

    // Everything below, charge transfer included, belongs to the exchange-repulsion data.
    // Returning here also skips the flush at the end, which efpx does again after its closing
    // card.
    if (!o.exrep) return;
    if (out) {
        fwrite(unit, "(1X,'PROJECTION BASIS SET')");
        int last = 0;
        for (int s = 1; s <= NSHEL.nshell; ++s) {
            const int at = NSHEL.katom[s];
            // An atom's heading is written when the shell's atom changes, so the shells of one
            // atom must follow each other; otherwise its heading would appear again.
            if (at != last) {
                if (last != 0) fwrite(unit, "(1X)");
                const int z = INFOA.ian[at] > 0 ? INFOA.ian[at] : int(std::lround(INFOA.zan[at]));
                // When the core orbitals are left out, their two electrons each are taken off the
                // nuclear charge to match. Carbon has one core orbital, so 6.0 becomes 4.0; with
                // nout = 0 it stays 6.0.
                const double charge = nout > 0 ? INFOA.zan[at] - 2.0 * core_orbitals(z) : INFOA.zan[at];
                fwrite(unit, "(A8,A2,3F15.10,1X,F6.1)", RUNLAB.anam[at], RUNLAB.bnam[at].str().substr(0, 2),
                       INFOA.c[at][0], INFOA.c[at][1], INFOA.c[at][2], charge);
                last = at;
            }
            const int ncomp = NSHEL.kmax[s] - NSHEL.kmin[s] + 1;
            // The label comes from the number of Cartesian components. Four components mean a
            // combined s and p shell, which reaches the final L.
            const char* label = ncomp == 1 ? "S" : ncomp == 3 ? "P" : ncomp == 6 ? "D" : ncomp == 10 ? "F"
                              : ncomp == 15 ? "G" : "L";
            fwrite(unit, "(3X,A8,I4)", Word8(label), NSHEL.kng[s]);
            const bool lshell = ncomp == 4;
            // p runs through the primitives of the whole basis, so the printed numbers do not
            // restart at each shell.
            for (int p = NSHEL.kstart[s]; p < NSHEL.kstart[s] + NSHEL.kng[s]; ++p) {
                const double c1 = component_coef(NSHEL.kmin[s], p);
                // An L shell shares its exponents between s and p and needs both coefficients on
                // the line. The other shells print the one coefficient that belongs to their first
                // component.
                if (lshell)
                    fwrite(unit, "(3X,I3,1X,F20.10,2F15.8)", p, NSHEL.ex[p], NSHEL.cs[p], NSHEL.cp[p]);
                else
                    fwrite(unit, "(3X,I3,1X,F20.10,2F15.8)", p, NSHEL.ex[p], c1);
            }
        }
        fwrite(unit, "(1X)");
        fwrite(unit, "(1X,'STOP')");
    }
    // Set on all ranks and in check runs too, not just where the card is written.
    EFPNFO.efp_mult = INFOA.mul;
    if (out) {
        fwrite(unit, "(1X,'MULTIPLICITY',1X,I4)", INFOA.mul);
        fwrite(unit, "(1X,'STOP')");
        fwrite(unit, "(1X,'PROJECTION WAVEFUNCTION',1X,I4,I4)", nlmo, num);
    }
    // Called by every rank, unlike the direct writes around it, so it must stay outside the test
    // for the master.
    pusqlf(unit, lmo.data(), nlmo, num, num);

    // The Fock matrix over the localized orbitals: the closed-shell one, or the open-shell
    // operator made from the canonical orbitals.
    const int64_t m2 = int64_t(nlmo) * (nlmo + 1) / 2;
    std::vector<double> fl(size_t(std::max<int64_t>(m2, 1)), 0.0), wrk(size_t(num) * num);
    std::vector<double> fa(static_cast<size_t>(l2));
    if (!check) {
        rd(fa.data(), l2, 14);
        // For an open shell, fa is replaced by the combined operator before the transformation
        // below, built from both Fock matrices, the overlap and the canonical orbitals. A closed
        // shell uses record 14 as it was read.
        if (!rhf) {
            std::vector<double> fb(static_cast<size_t>(l2)), s(static_cast<size_t>(l2)), c(size_t(num) * num), w(static_cast<size_t>(l2)), x(size_t(num) * num),
                v(size_t(num) * num);
            rd(s.data(), l2, 12);
            rd(c.data(), int64_t(num) * num, 15);
            rd(fb.data(), l2, 18);
            rofock(fa.data(), fb.data(), w.data(), c.data(), v.data(), s.data(), x.data(), INFOA.na, INFOA.nb, 0,
                   INFOA.nqmt, num, int(l2), num * num, 0);
        }
        // The result is the packed triangle over the valence orbitals: nlmo = 4 gives m2 = 10
        // elements, written as lines of 4, 4 and 2.
        tftri(fl.data(), fa.data(), lmo.data(), wrk.data(), nlmo, num, num);
    }
    if (out) {
        lwrite(unit, "FOCK MATRIX ELEMENTS");
        values(unit, fl.data(), int(m2));
        lwrite(unit, "LMO CENTROIDS");
        for (int i = 1; i <= nlmo; ++i) ct_card(unit, i, &cent[3 * size_t(i - 1)]);
        fwrite(unit, "(1X,'STOP')");
    }

    if (o.chtr && rhf) {
        std::vector<double> c(size_t(num) * num, 0.0), fc(size_t(l2), 0.0);
        if (!check) {
            rd(c.data(), int64_t(num) * num, 15);
            // Record 14 is read again so that this transformation starts from the stored matrix,
            // whatever the earlier use left in fa.
            rd(fa.data(), l2, 14);
            tftri(fc.data(), fa.data(), c.data(), wrk.data(), num, num, num);
        }
        // The heading gives the occupied count and the basis size, but num columns follow, virtual
        // orbitals included.
        if (out) lwrite(unit, "CANONVEC", na, num);
        pusqlf(unit, c.data(), num, num, num);
        std::vector<double> e(static_cast<size_t>(num));
        // In the packed triangle the diagonal element of orbital i, from zero, is at i(i+1)/2 + i:
        // positions 0, 2, 5, 9. Over canonical orbitals these are the orbital energies.
        for (int i = 0; i < num; ++i) e[size_t(i)] = fc[size_t(i) * (i + 1) / 2 + i];
        if (out) {
            lwrite(unit, "CANONFOK");
            values(unit, e.data(), num);
            fwrite(unit, "(1X,'STOP')");
        }
    }
    if (out) flshbf(unit);
}

// Drives the whole run, and the order matters: the energy supplies the orbitals, the multipole
// step opens the file, the localization stores the orbitals that efp2x reads back, and the closing
// card comes after the last section.
void efpx() {
    const int iw = IOFILE.iw, unit = 1;
    MakefpOptions o;
    constexpr int32_t L = NAMEIO_LOGICAL, T = NAMEIO_TEXT8;
    // Names, types and addresses are matched by position, so a new keyword needs an entry in all
    // three arrays and a higher count in the nameio call.
    const Word8 names[] = {Word8("TESTJOB"), Word8("FRAG"), Word8("SCREEN"), Word8("POL"),
                           Word8("DISP"),    Word8("EXREP"), Word8("CHTR")};
    const int32_t types[] = {L, T, L, L, L, L, L};
    void* const vars[] = {&o.testjob, &o.frag, &o.screen, &o.pol, &o.disp, &o.exrep, &o.chtr};
    if (nameio(IOFILE.ir, Word8("MAKEFP"), 7, names, types, vars) == 2) {
        if (master()) fwrite(iw, "(1X,'**** ERROR IN $MAKEFP INPUT')");
        abrt();
    }

    const Wfnopt& w = WFNOPT;
    const bool refused = w.scftyp == "GVB" || w.scftyp == "UHF" || w.scftyp == "MCSCF" ||
                         !(SCFLINKS.mpctyp == "NONE") || w.mplevl > 0 || !(w.cityp == "NONE") ||
                         !(w.cctyp == "NONE") || !(w.dfttyp == "NONE");
    // TESTJOB lets a refused wave function through. The RHF tests further on still apply to it, so
    // the dispersion, charge transfer and screening sections are left out unless SCFTYP is RHF.
    if (refused && !o.testjob) {
        if (master())
            fwrite(iw,
                   "(1X,'RUNTYP=MAKEFP IS PROGRAMMED FOR SCFTYP=RHF OR ROHF,',/,1X,'WITHOUT THE USE OF VESKA OR "
                   "ELECTRON CORRELATION,',/,1X,'BUT YOUR JOB REQUESTS SCFTYP=',A8,' MPCTYP=',A4,/,1X,'AND/OR "
                   "MPLEVL=',I4,' DFTTYP=',A8,' CITYP=',A8,' CCTYP=',A8)",
                   w.scftyp, SCFLINKS.mpctyp.str().substr(0, 4), w.mplevl, w.dfttyp, w.cityp, w.cctyp);
        abrt();
    }
    // efp2x returns before its charge transfer section when EXREP is off. Clearing the switch here
    // makes the printed options and later messages agree with that.
    o.chtr = o.chtr && o.exrep;
    if (master())
        fwrite(iw,
               "(/,10X,14(1H-),/,10X,14HMAKEFP OPTIONS,/,10X,14(1H-),/,10X,'FRAG=',A8,/,10X,'SCREEN=',L2,4X,'POL   "
               "=',L2,4X,'EXREP =',L2,/,10X,'DISP  =',L2,4X,'CHTR  =',L2)",
               o.frag, o.screen != 0, o.pol != 0, o.exrep != 0, o.disp != 0, o.chtr != 0);

    DRIVER_STEPS.energx();
    // Multipoles, polarisabilities and the rest of a potential from orbitals that did not
    // converge describe no molecule: no potential is written.
    if (!SCFSTATE.converged && !(RUNOPT.exetyp == "CHECK")) {
        if (master())
            fwrite(iw, "(/,1X,'*** THE WAVE FUNCTION DID NOT CONVERGE: NO FRAGMENT POTENTIAL IS WRITTEN,',"
                       "' THE RUN ENDS ABNORMALLY.')");
        abrt();
    }

    if (master())
        fwrite(iw, "(/,1X,'RUNTYP=MAKEFP IS NOW GENERATING DISTRIBUTED',' MULTIPOLES FOR ELECTOSTATICS',/)");
    stone(unit, o.frag.str().c_str());

    if (o.pol || o.disp || o.exrep) {
        if (master()) {
            fwrite(iw, "(/,1X,'RUNTYP=MAKEFP IS NOW GENERATING LOCALIZED ORBITALS')");
            if (o.pol) fwrite(iw, "(1X,'              AND DISTRIBUTED POLARIZABILITY TENSORS')");
            if (o.disp) fwrite(iw, "(1X,'              AND DATA FOR DISPERSION.',/)");
        }
        // Both flags have to be cleared before lmox is called, so that the localization step sees
        // which polarisabilities are not wanted.
        if (!o.pol) EDCMP.poldcm = 0;
        if (!o.disp) EDCMP.poldyn = 0;
        lmox();
        CTLOPT.loccod = 0;
        // The polarisable points, dispersion and exchange-repulsion data are those of the
        // localized orbitals: a localisation that failed stored none (a check run's stores none
        // by design, and makes no data from them).
        if (IOFILE.ioda[71] == -1 && !(RUNOPT.exetyp == "CHECK")) {
            if (master())
                fwrite(iw,
                       "(/,1X,'RUNTYP=MAKEFP: THE LOCALIZATION STORED NO LOCALIZED ORBITALS, SO NO POLARIZABLE',/,1X,"
                       "'POINTS, DISPERSION OR EXCHANGE-REPULSION DATA CAN BE MADE (POL, DISP AND EXREP NEED THEM)')");
            abrt();
        }
    }
    if (master()) {
        if (o.exrep) fwrite(iw, "(/,1X,'RUNTYP=MAKEFP IS NOW GENERATING EXCHANGE REPULSION',' DATA')");
        if (o.chtr) fwrite(iw, "(1X,'              AND CHARGE TRANSFER DATA.')");
    }
    efp2x(o, unit);
    if (master() && o.exrep) fwrite(iw, "(1X,'RUNTYP=MAKEFP HAS JUST FINISHED DOING THAT.')");

    // An ROHF run gets no screening section even with SCREEN on.
    if (o.screen && w.scftyp == "RHF") {
        if (master()) fwrite(iw, "(/,1X,'RUNTYP=MAKEFP IS NOW GENERATING SCREENING',' PARAMETERS.',/)");
        cgpx(unit);
    }
    if (master()) {
        // The group's end card must stay behind the last section writer, cgpx included, since each
        // of them appends to the same unit.
        fwrite(unit, "(' $END')");
        flshbf(unit);
    }
    seqclo(4, "DELETE");
}

}  // namespace korvid
