// The $DATA groups of the two runs that follow a truncation at a covalent boundary: the run's own
// $DATA read again card by card, the atoms of one run punched, capping atoms with their effective
// charge and their library basis written out shell by shell (a named family would give the
// element of the reduced charge).
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "basis/basis.h"
#include "basis/named.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "efp/trunc.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/off_forms.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Applied to the card coordinates only when unitcod is -1, so that 2.0 on a card is punched as
// 1.0583544985; with any other unit code the numbers pass through unscaled.
constexpr double kBohrToAng = 0.52917724924;

bool master() { return PAR.maswrk != 0; }

// The text goes out on the master alone, but abrt runs on whichever process gets here. Callers
// rely on this function not returning: they put no return after it.
[[noreturn]] void stop_line(const std::string& a, const std::string& b = "") {
    if (master()) lwrite(IOFILE.iw, a, b);
    abrt();
}

// The families the truncation can punch (first four characters on the family card).
bool named_family(const std::string& w) {
    // The whole word must match, so STO3 is not taken for STO. Each name here needs a branch in
    // punch_library_family, because atmtwo sends the family word of a punched capping atom there.
    static const char* names[] = {"STO", "N21", "N31",  "N311", "DH",    "DZV", "BC",
                                  "MC",  "TZV", "MINI", "MIDI", "SBKJC", "SBK", "HW"};
    for (const char* n : names)
        if (w == n) return true;
    return false;
}

bool gaussian_shell(const std::string& w) {
    return w == "S" || w == "P" || w == "D" || w == "F" || w == "G" || w == "H" || w == "I" || w == "L";
}

// Blanks are added before the cut, so the result has 4 characters for a short word too: S gets
// three blanks, and SBKJC becomes SBKJ.
std::string field4(const std::string& w) { return (w + "    ").substr(0, 4); }

void punch_shell_card(const std::string& label, int ng) {
    if (master()) fwrite(IOFILE.ip, "(3X,A4,I4)", field4(label), int64_t(ng));
}

void punch_primitive(int num, double ex, double c1, double c2, bool two) {
    if (!master()) return;
    // c2 is written only for an L shell, whose s and p parts share one exponent; otherwise the
    // argument is ignored and the same format ends after c1.
    if (two)
        fwrite(IOFILE.ip, "(3X,I3,1X,F20.10,2F12.8)", int64_t(num), ex, c1, c2);
    else
        fwrite(IOFILE.ip, "(3X,I3,1X,F20.10,2F12.8)", int64_t(num), ex, c1);
}

// The shells the basis library builds for element iz of a family, punched as explicit shells
// with the library's own contraction coefficients.
void punch_library_family(const std::string& family, int ngauss, int iz) {
    // Family codes: S P D F G H I L, then the STO shell types.
    static const int32_t nangm[27] = {1, 2, 3, 4, 5, 6, 7, 2, 1, 1, 2, 2, 1, 2, 3, 2, 3, 1, 2, 3, 2, 3, 1, 2, 3, 2, 3};
    // In every column nbfs equals maxf - minf + 1, so the tables have to be changed together. The
    // third column is a D shell: components 5 to 10, which makes 6 functions.
    static const int32_t nbfs[27] = {1, 3, 6,  10, 15, 21, 28, 4,  1, 1, 3, 4, 1, 3,
                                     6, 4, 10, 1,  3,  6,  4,  10, 1, 3, 6, 4, 10};
    static const int32_t minf[27] = {1, 2, 5, 11, 21, 36, 57, 1, 1, 1, 2, 1, 1, 2,
                                     5, 1, 1, 1,  2,  5,  1,  1, 1, 2, 5, 1, 1};
    static const int32_t maxf[27] = {1,  4, 10, 20, 35, 56, 84, 4,  1, 1, 4,  4, 1, 4,
                                     10, 4, 10, 1,  4,  10, 4,  10, 1, 4, 10, 4, 10};
    // The ECP and element tests come before any global table is touched, so a stop here leaves the
    // molecule's shells and atom count as they were.
    if (family == "SBKJC" || family == "SBK") {
        if (CTLOPT.ecpcod == 0) stop_line("*** ERROR, -SBKJC- BASIS REQUIRES USE OF ECP IN $CONTRL");
    }
    if (family == "HW") {
        if (CTLOPT.ecpcod == 0) stop_line("*** ERROR, -HW- BASIS REQUIRES USE OF ECP");
        if ((iz >= 21 && iz <= 29) || (iz >= 39 && iz <= 47) || iz == 57 || (iz >= 72 && iz <= 79))
            stop_line("-HW- TM BASIS SETS ARE NOT BUILT IN");
    }
    // The library appends to the shell table of the molecule: build into a fresh table and put
    // the molecule's back afterwards.
    // (The tables are large: kept off the stack.)
    const auto saved = std::make_unique<Nshel>(NSHEL);
    const int32_t nat = INFOA.nat;
    NSHEL.nshell = 0;  // the library writes each shell and primitive it appends
    // The atom count is borrowed along with the shell table, and both are put back together, in
    // the last branch below as well as after a normal build.
    INFOA.nat = 1;
    // The contraction coefficients are taken from these local arrays and not from the shell table,
    // so they outlive the restoring of NSHEL.
    std::vector<double> cs(MXGTOT + 1), cp(MXGTOT + 1), cd(MXGTOT + 1), cf(MXGTOT + 1), cg(MXGTOT + 1);
    std::vector<int32_t> ityp(MXSH + 1), ns(2);
    int32_t ovfsh = 0, ovfpr = 0, loc = 0, nprim = 0, ng = ngauss;
    double scfac[4] = {0, 0, 0, 0};
    const int32_t z = iz;
    Nshel& s = NSHEL;
    if (family == "STO") {
        stong(z, ng, cs.data(), cp.data(), cd.data(), ovfsh, ovfpr, ityp.data(), nangm, nbfs, minf, maxf, loc, nprim,
              ns.data());
    } else if (family == "N21") {
        n21g(z, ng, cs.data(), cp.data(), cd.data(), scfac, ovfsh, ovfpr, ityp.data(), nangm, nbfs, minf, maxf, loc,
             nprim, ns.data());
    } else if (family == "N31") {
        n31g(z, ng, cs.data(), cp.data(), cd.data(), scfac, ovfsh, ovfpr, ityp.data(), nangm, nbfs, minf, maxf, loc,
             nprim, ns.data());
    } else if (family == "N311") {
        n311g(z, ng, cs.data(), cp.data(), ovfsh, ovfpr, ityp.data(), nangm, nbfs, minf, maxf, loc, nprim, ns.data());
    } else if (family == "DH" || family == "DZV" || family == "BC") {
        dzvbas(z, cs.data(), cp.data(), cd.data(), scfac, ovfsh, ovfpr, ityp.data(), nangm, nbfs, minf, maxf, loc,
               nprim, ns.data());
    } else if (family == "MC" || family == "TZV") {
        tzvbas(z, cs.data(), cp.data(), cd.data(), scfac, ovfsh, ovfpr, ityp.data(), nangm, nbfs, minf, maxf, loc,
               nprim, ns.data(), 0);
    } else if (family == "MINI" || family == "MIDI") {
        const int32_t mode = family == "MINI" ? 0 : 1, mxg = MXGTOT, mxs = MXSH;
        // This builder is handed the shell table through pointers. They point at element 1 because
        // the table counts shells and primitives from 1.
        bashuz(z, mode, cs.data(), cp.data(), cd.data(), cf.data(), scfac, ovfsh, ovfpr, ityp.data(), nangm, nbfs, minf,
               maxf, loc, nprim, ns.data(), &s.ex[1], &s.cs[1], &s.cp[1], &s.cd[1], &s.cf[1], &s.kstart[1], &s.katom[1],
               &s.ktype[1], &s.kng[1], &s.kloc[1], &s.kmin[1], &s.kmax[1], s.nshell, mxg, mxs);
    } else if (family == "SBKJC" || family == "SBK") {
        sbkbas(z, cs.data(), cp.data(), cd.data(), cf.data(), ovfsh, ovfpr, ityp.data(), nangm, nbfs, minf, maxf, loc,
               nprim, ns.data());
    } else if (family == "HW") {
        hwbas(2, z, cs.data(), cp.data(), cd.data(), ovfsh, ovfpr, ityp.data(), nangm, nbfs, minf, maxf, loc, nprim,
              ns.data());
    } else {
        // The branches above cover all names in named_family, so this one runs only if the two
        // lists stop agreeing. The molecule's table goes back before the stop.
        NSHEL = *saved;
        INFOA.nat = nat;
        stop_line("IT IS NOT POSSIBLE TO GET HERE!");
    }
    // The result has to be copied out before NSHEL is overwritten with the molecule's table. The
    // loop below reads this copy, so its stops find the globals already restored.
    const auto owned = std::make_unique<Nshel>(NSHEL);
    const Nshel& built = *owned;
    NSHEL = *saved;
    INFOA.nat = nat;
    for (int sh = 1; sh <= built.nshell; ++sh) {
        // The shell letter follows from the component range alone: 2 to 4 gives 3 and P, 1 to 4
        // gives 4 and L, 5 to 10 gives 6 and D.
        const int ncomp = built.kmax[sh] - built.kmin[sh] + 1;
        const char* label = ncomp == 1    ? "S"
                            : ncomp == 3  ? "P"
                            : ncomp == 6  ? "D"
                            : ncomp == 10 ? "F"
                            : ncomp == 15 ? "G"
                            : ncomp == 4  ? "L"
                            : ncomp == 21 ? "H"
                                          : "I";
        // Coefficient arrays exist for S to G only. Both stops must come before c is chosen, where
        // a larger shell would fall through to cg.
        if (ncomp == 21) stop_line("TRUNCATION CANNOT CURRENTLY HANDLE H ORBITALS");
        if (ncomp == 28) stop_line("TRUNCATION CANNOT CURRENTLY HANDLE I ORBITALS");
        const std::vector<double>& c = ncomp == 1 || ncomp == 4 ? cs
                                       : ncomp == 3             ? cp
                                       : ncomp == 6             ? cd
                                       : ncomp == 10            ? cf
                                                                : cg;
        punch_shell_card(label, built.kng[sh]);
        // Primitives are numbered from 1 again in each shell. Exponents are indexed from 1 and
        // coefficients from 0: with kstart 4, the second primitive uses ex[5] and c[4].
        for (int i = 0; i < built.kng[sh]; ++i) {
            const int p = built.kstart[sh] + i;
            punch_primitive(i + 1, built.ex[p], c[size_t(p - 1)], cp[size_t(p - 1)], ncomp == 4);
        }
    }
}

bool listed(const std::array<int32_t, 11>& list, int n, int atom) {
    // Entry 0 is skipped, so the 11 slots allow n up to 10; with n zero no atom is listed.
    for (int i = 1; i <= n; ++i)
        if (list[size_t(i)] == atom) return true;
    return false;
}

// The atom cards and their basis, up to the $END card.
void atmtwo(int mode) {
    const Proj& p = PROJ;
    const int nt = p.natab + p.natbf;
    const double f = CTLOPT.unitcod == -1 ? kBohrToAng : 1.0;
    // Counts each atom card, punched or not, because the ranges and capping lists below refer to
    // the atom's position in $DATA. The loop returns only at the $END card.
    for (int atom = 1;; ++atom) {
        int32_t ieof = 0;
        rdcard(Word8("$DATA 5U"), ieof);
        if (ieof != 0) stop_line("*** ERROR, THE $DATA GROUP ENDED BEFORE ITS $END CARD");
        std::string label;
        int32_t n10 = -10;
        gstrng(label, n10);
        label = (label + std::string(10, ' ')).substr(0, 10);
        if (Word8(label.substr(0, 8)) == "$END") {
            if (master()) fwrite(IOFILE.ip, "(1X,A10)", label);
            return;
        }
        int32_t e[4] = {0, 0, 0, 0};
        const double znuc = rfind(Word8("ZNUC"), e[0]);
        double x[3];
        x[0] = rfind(Word8("X"), e[1]) * f;
        x[1] = rfind(Word8("Y"), e[2]) * f;
        x[2] = rfind(Word8("Z"), e[3]) * f;
        // The four flags are gathered and tested together, so a bad field stops the run before
        // anything of this atom is punched.
        if (e[0] || e[1] || e[2] || e[3]) abrt();
        // Drops the sign and absorbs rounding before the cut to an integer: -8.0 gives 8, and
        // 7.995 gives 8 rather than 7.
        const int iz = int(std::abs(znuc) + 0.01);
        // The natbf atoms after the first natab go into both decks. With natab 10 and natbf 4,
        // mode 1 punches atoms 1 to 14 and the other mode atoms 11 onward.
        const bool punched = mode == 1 ? atom <= nt : atom > p.natab;
        const bool capping = punched && atom > p.natab &&
                             (mode == 1 ? listed(p.icapbk, p.ncapbk, atom) : listed(p.icapfr, p.ncapfr, atom));
        // Only the punched charge is replaced. iz still comes from the card's own ZNUC, so the
        // library shells written for a capping atom are those of its real element.
        const double charge = capping && atom <= 500 ? EFPBF2.charge[size_t(atom)] : znuc;
        if (punched && master()) fwrite(IOFILE.ip, "(A10,F5.1,3F18.10)", label, charge, x[0], x[1], x[2]);

        // The atom's basis: the cards of $DATA, or those $BASIS stands for.
        for (int card = 1;; ++card) {
            std::string word;
            int32_t ngauss = 0;
            double zeta_basis = 0;
            // In state 0 the basis comes from stored tables and no basis cards are read. An
            // element out of range, a blank entry or an eighth pass leaves word empty, which ends
            // the atom.
            if (BASISC.state == 0) {
                if (iz >= 1 && iz <= MXELEM_BAS && card <= 7) {
                    word = BASISC.type[size_t(iz)][size_t(card)].trimmed();
                    ngauss = BASISC.count[size_t(iz)][size_t(card)];
                    zeta_basis = BASISC.exps[size_t(iz)][size_t(card)];
                }
            } else {
                // Basis cards are read for unpunched atoms too; otherwise the next atom would
                // start in the middle of this one's basis.
                rdcard(Word8("$DATA 6U"), ieof);
                if (ieof != 0) stop_line("*** ERROR, THE $DATA GROUP ENDED BEFORE ITS $END CARD");
                int32_t n8 = -8;
                gstrng(word, n8);
                word = Word8(word).trimmed();
                if (!word.empty()) {
                    int32_t err = 0;
                    ngauss = ifind(Word8("NGAUSS"), err);
                    if (err != 0) abrt();
                }
            }
            if (word.empty()) break;
            if (std::string(WFNOPT.semi, 4) != "NONE" || word == "MINDO" || word == "MNDO" || word == "AM1" ||
                word == "PM3")
                stop_line(" SEMIEMPIRICAL WAVEFUNCTION PROBABLY", " IS NOT VERY USEFUL IN HYBRID QM/MM CALCULATIONS!");
            if (named_family(word)) {
                // No primitive cards follow a family word, so an unpunched atom has nothing more
                // to read past here.
                if (!punched) continue;
                if (capping)
                    punch_library_family(word, ngauss, iz);
                else
                    punch_shell_card(word, ngauss);
                continue;
            }
            if (!gaussian_shell(word)) {
                // Slater-type shell words carry no primitive cards; another library family
                // cannot be written out here.
                if (word.size() >= 2 && word[0] >= '1' && word[0] <= '5') {
                    if (punched) punch_shell_card(word, ngauss);
                    continue;
                }
                if (master()) lwrite(IOFILE.iw, "TRUNCATION CANNOT WRITE THE BASIS", word);
                stop_line("IT IS NOT POSSIBLE TO GET HERE!");
            }
            if (punched) punch_shell_card(word, ngauss);
            for (int i = 1; i <= ngauss; ++i) {
                int32_t num = i;
                double zeta = zeta_basis, c1 = 1.0, c2 = 1.0;
                if (BASISC.state != 0) {
                    rdcard(Word8("$DATA 7U"), ieof);
                    if (ieof != 0) stop_line("*** ERROR, THE $DATA GROUP ENDED BEFORE ITS $END CARD");
                    int32_t r[4] = {0, 0, 0, 0};
                    num = ifind(Word8("IGAUSS"), r[0]);
                    zeta = rfind(Word8("ZETA"), r[1]);
                    c1 = rfind(Word8("C1"), r[2]);
                    c2 = rfind(Word8("C2"), r[3]);
                    if (r[0] || r[1] || r[2] || r[3]) abrt();
                    // A lone primitive with a zero coefficient would make the shell vanish, so
                    // both coefficients become 1: ZETA 0.8 with C1 0 is punched with 1.00000000.
                    if (ngauss == 1 && c1 == 0.0) c1 = c2 = 1.0;
                }
                if (punched) punch_primitive(num, zeta, c1, c2, word == "L");
            }
        }
        // This blank card closes the atom's basis in the new deck, the same mark on which the card
        // loop above stops.
        if (punched && master()) fwrite(IOFILE.ip, "(A)", std::string(7, ' '));
    }
}

}  // namespace

// Looks at settings only and reads no input, so it can be called ahead of moltwo as well as from
// it.
void moltwo_check(int32_t nbuild) {
    // Refused before any card of the decks is punched.
    if (std::string(WFNOPT.semi, 4) != "NONE")
        stop_line(" SEMIEMPIRICAL WAVEFUNCTION PROBABLY", " IS NOT VERY USEFUL IN HYBRID QM/MM CALCULATIONS!");
    // The atom cards are numbered as the molecule's atoms only without symmetry; Z-matrix, HINT
    // and external-file input would need the molecule reader's other forms.
    if (!(SYMMOL.group == "C1") || !(CTLOPT.coordcod == -1 || CTLOPT.coordcod == 1) || BASISC.state == 2 ||
        nbuild > 0) {
        if (master()) {
            lwrite(IOFILE.iw,
                   "THE INPUT DECKS OF A COVALENT BOUNDARY ($TRUNCN) ARE PUNCHED ONLY FROM A C1 $DATA GROUP "
                   "OF CARTESIAN ATOM");
            lwrite(IOFILE.iw,
                   "CARDS WITH A BUILT-IN OR EXPLICIT BASIS: REWRITE $DATA IN C1 WITH COORD=UNIQUE OR CART.");
        }
        abrt();
    }
}

void moltwo(int32_t nmodel, int32_t nbuild, int mode) {
    (void)nmodel;
    moltwo_check(nbuild);
    const int ir = IOFILE.ir, ip = IOFILE.ip;
    // The group is searched for from the top of the input, wherever earlier reading left the unit.
    card_rewind(ir);
    int32_t ieof = 0;
    fndgrp(ir, Word8(" $DATA "), ieof);
    if (ieof != 0) stop_line("**** ERROR, NO $DATA GROUP WAS FOUND");
    opncrd(ir, -IOFILE.iw);
    int32_t codes[80];
    // The master reads the title as a raw line and sends it to the other processes as 80 character
    // codes; a failed read counts as an empty line.
    if (master()) {
        std::string line;
        const bool ok = card_read_line(ir, line);
        const std::string img = card_image(ok ? line : std::string());
        for (int i = 0; i < 80; ++i) codes[i] = static_cast<unsigned char>(img[size_t(i)]);
    }
    if (PAR.nproc > 1) pxj_bcast(310, 'I', codes, 80, 0);
    std::vector<std::string> words;
    // Cuts the 80 columns into ten words of 8 for the 10A8 format: the third word starts at
    // codes[16].
    for (int i = 0; i < 10; ++i) {
        std::string w(8, ' ');
        for (int k = 0; k < 8; ++k) w[size_t(k)] = char(codes[8 * i + k]);
        words.push_back(w);
    }
    if (master()) {
        fwrite(ip, "(A)", std::string(" $DATA"));
        fwrite(ip, "(10A8)", words);
    }
    // The point-group card (C1: nothing follows it).
    rdcard(Word8("$DATA 2U"), ieof);
    if (ieof != 0) stop_line("*** ERROR, THE $DATA GROUP ENDED BEFORE ITS $END CARD");
    std::string sym;
    int32_t n5 = -5;
    gstrng(sym, n5);
    if (master()) fwrite(ip, "(A5,I5)", (sym + "     ").substr(0, 5), int64_t(0));
    // Continues from the card after the point group, so the order above must hold: find the group,
    // then title, symmetry card and atoms.
    atmtwo(mode);
}

}  // namespace korvid
