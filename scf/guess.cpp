// Initial orbitals: the $GUESS group, the bare-nucleus Hamiltonian and saved-orbital generators,
// and the finishing step that labels the orbitals and stores orbitals, density and energies.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/orthog.h"
#include "core/printers.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "input/symmetry.h"
#include "scf/scf.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

// Generators that are not built yet stop the run here.
[[noreturn]] void guess_not_available(const Word8& guess) {
    if (master())
        lwrite(IOFILE.iw, "GUESS=" + guess.trimmed() + " IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.");
    abrt();
}

// Q from the overlap matrix (record 12), written to record 45; NQMT set in INFOA.
void make_q(std::vector<double>& s, std::vector<double>& q) {
    const int num = INFOA.num, l2 = num * (num + 1) / 2;
    rd(s.data(), l2, scfrec::OVERLAP);
    std::vector<double> h(l2), e(num), wrk(8 * size_t(num));
    std::vector<int> iwrk(num);
    int nqmt = 0;
    std::fill(q.begin(), q.end(), 0.0);
    qmtsym(s.data(), h.data(), q.data(), e.data(), wrk.data(), iwrk.data(), nqmt, num, l2, num * num, 0);
    INFOA.nqmt = nqmt;
    wr(q.data(), int64_t(num) * num, scfrec::QMAT);
}

// Eigenvectors of the bare-nucleus Hamiltonian in the orthonormal basis.
void hcore(std::vector<double>& v, std::vector<double>& e) {
    const int num = INFOA.num, l2 = num * (num + 1) / 2;
    std::vector<double> s(l2), q(size_t(num) * num), h(l2), hq(l2), wrk(8 * size_t(num));
    std::vector<int> iwrk(num);
    make_q(s, q);
    const int nqmt = INFOA.nqmt;
    rd(h.data(), l2, scfrec::HCORE);
    tftri(hq.data(), h.data(), q.data(), wrk.data(), nqmt, num, num);
    std::fill(v.begin(), v.end(), 0.0);
    std::fill(e.begin(), e.end(), 0.0);
    symdia(hq.data(), v.data(), e.data(), wrk.data(), iwrk.data(), nqmt, num, num);
    tfsqb(v.data(), q.data(), wrk.data(), nqmt, num, num);
    wr(v.data(), int64_t(num) * num, scfrec::VECA);
    if (WFNOPT.scftyp == "UHF") wr(v.data(), int64_t(num) * num, scfrec::VECB);
}

// The saved orbitals, orthonormalised in the current overlap metric within the basis Q.
void mofile() {
    const int num = INFOA.num, l2 = num * (num + 1) / 2;
    std::vector<double> s(l2), q(size_t(num) * num), v(size_t(num) * num), wrk(8 * size_t(num) * num + num);
    make_q(s, q);
    rd(s.data(), l2, scfrec::OVERLAP);
    const int nqmt = INFOA.nqmt;
    std::vector<int> recs{scfrec::VECA};
    if (WFNOPT.scftyp == "UHF" && INFOA.nb > 0) recs.push_back(scfrec::VECB);
    for (int rec : recs) {
        std::fill(v.begin(), v.end(), 0.0);
        rd(v.data(), int64_t(nqmt) * num, rec);
        ortho(q.data(), s.data(), v.data(), wrk.data(), nqmt, nqmt, num, 0, num);
        tfsqb(v.data(), q.data(), wrk.data(), nqmt, num, num);
        wr(v.data(), int64_t(num) * num, rec);
    }
}

// Core orbitals of the molecule: the closed shells below each atom's valence shell.
int chemical_cores() {
    int n = 0;
    for (int a = 1; a <= INFOA.nat; ++a) {
        const int z = INFOA.ian[a];
        n += z <= 2 ? 0 : z <= 10 ? 1 : z <= 18 ? 5 : z <= 36 ? 9 : z <= 54 ? 18 : z <= 86 ? 27 : 43;
    }
    return n;
}

// Orbital labels of V into `label` (num entries).
void label_orbitals(double* v, std::vector<Lab4>& label) {
    const int num = INFOA.num, l2 = num * (num + 1) / 2;
    std::vector<double> s(l2), q(size_t(num) * num), wrk(8 * size_t(num) * num + num);
    rd(s.data(), l2, scfrec::OVERLAP);
    rd(q.data(), int64_t(num) * num, scfrec::QMAT);
    label.assign(num, Lab4("    "));
    symmos(label.data(), q.data(), s.data(), v, wrk.data(), INFOA.nqmt, num, INFOA.nqmt, num);
}

// Finishing step, single-set (closed-shell) path.
void iniden(const Word8& guess, const std::vector<double>& egen) {
    const int num = INFOA.num, l2 = num * (num + 1) / 2, na = INFOA.na, nqmt = INFOA.nqmt;
    const int iw = IOFILE.iw;
    const bool hckhcr = guess == "HCORE" || guess == "HUCKEL";
    const int ncore = chemical_cores();
    if (na > num) {
        if (master())
            fwrite(iw,
                   "(1X,'*** FATAL ERROR ***',/,1X,'YOUR JOB HAS ENOUGH ELECTRONS TO OCCUPY',I5,' MO-S,',/,1X,'BUT "
                   "THE ATOMIC BASIS SET INCLUDES ONLY',I5,' AO-S.')",
                   na, num);
        abrt();
    }
    if (!(WFNOPT.scftyp == "RHF")) guess_not_available(Word8(WFNOPT.scftyp.trimmed() + " ORBS"));
    std::vector<double> v(size_t(num) * num), d(l2), e(num, 0.0), occ(num, 0.0);
    for (int i = 0; i < na; ++i) occ[i] = 2.0;
    rd(v.data(), int64_t(num) * num, scfrec::VECA);
    (void)egen;
    if (!(guess == "MOSAVED")) {
        std::vector<Lab4> label;
        label_orbitals(v.data(), label);
        std::vector<double> rec(num);
        for (int i = 0; i < num; ++i) {
            rec[i] = 0;
            std::memcpy(&rec[i], label[i].c, 4);
        }
        dawrit(IOFILE.idaf, IOFILE.dir(), rec.data(), num, scfrec::LABELA, 1);
        if (master()) {
            fwrite(iw,
                   "(/,1X,'SYMMETRIES FOR INITIAL GUESS ORBITALS FOLLOW. ',1X,A5,' SET(S).',/,1X,I5,' ORBITALS ARE "
                   "OCCUPIED (',I5,' CORE ORBITALS).')",
                   " BOTH", na, ncore);
            const int first = hckhcr ? ncore + 1 : 1;
            const int last = hckhcr ? std::min({na + 10, num, nqmt}) : std::min(nqmt, num);
            std::string line;
            int onl = 0;
            for (int i = first; i <= last; ++i) {
                line += fformat("(1X,I5,'=',A4)", {i, std::string(label[i - 1].sv())});
                if (++onl == 7 || i == last) {
                    fwrite(iw, "(A)", line);
                    line.clear();
                    onl = 0;
                }
            }
        }
    }
    if (RUNOPT.nevals > 0) rd(e.data(), num, scfrec::EIGA);
    dmtx(d.data(), v.data(), occ.data(), na, num, num);
    savemo(v.data(), d.data(), e.data(), num, l2, num * num, scfrec::VECA);
}

}  // namespace

void savemo(const double* v, const double* d, const double* e, int l1, int l2, int l3, int irec) {
    wr(v, l3, irec);
    wr(d, l2, irec + 1);
    wr(e, l1, irec + 2);
}

void guesmo(Word8& guess_out) {
    const int iw = IOFILE.iw;
    const int num = INFOA.num;
    // The extended Hückel generator is not built yet; the bare-nucleus Hamiltonian stands in as
    // the default.
    Word8 guess = RESTAR.irest > 0 ? Word8("MOSAVED") : Word8("HCORE");
    int32_t norb = 0, norder = 0, insorb = 0;
    int32_t mix = 0, prtmo = 0, punmo = 0, symden = 0, purify = 0;
    double tolz = 1.0e-08, tole = 1.0e-05;
    std::vector<int32_t> iorder(8192), jorder(8192);
    for (int i = 0; i < 8192; ++i) iorder[i] = jorder[i] = i + 1;
    static const Word8 names[13] = {"GUESS", "NORB", "NORDER", "IORDER", "JORDER", "TOLZ",  "TOLE",
                                    "MIX",   "PRTMO", "PUNMO", "SYMDEN", "PURIFY", "INSORB"};
    static const int32_t types[13] = {5, 1, 1, 81921, 81921, 3, 3, 0, 0, 0, 0, 0, 1};
    void* const vars[13] = {&guess, &norb,  &norder, iorder.data(), jorder.data(), &tolz,  &tole,
                            &mix,   &prtmo, &punmo,  &symden,       &purify,       &insorb};
    const int status = nameio(IOFILE.ir, Word8("GUESS"), 13, names, types, vars);
    if (status == 2) {
        if (master()) fwrite(iw, "(39H ERROR IN $GUESS NAMELIST INPUT - STOP )");
        abrt();
    }
    if (guess == "MINGUESS" || guess == "EXTGUESS") guess = Word8("HUCKEL");
    static const char* known[] = {"HCORE", "HUCKEL", "MODAF", "SKIP", "MOREAD", "MOSAVED", "RDMINI", "FMO"};
    if (std::none_of(std::begin(known), std::end(known), [&](const char* k) { return guess == k; })) {
        if (master()) fwrite(iw, "(/,40H ERROR IN INITIAL GUESS OPTION, GUESS = ,A8)", guess);
        abrt();
    }
    if (master()) {
        fwrite(iw,
               "(/,10X,13(1H-),/,10X,13HGUESS OPTIONS,/,10X,13(1H-),/,10X,'GUESS =',A8,10X,'NORB  =',I8,10X,'NORDER=',"
               "I8,/,10X,'MIX   =',L8,10X,'PRTMO =',L8,10X,'PUNMO =',L8,/,1P,10X,'TOLZ  =',E8.1,10X,'TOLE  =',E8.1,/,"
               "10X,'SYMDEN=',L8,10X,'PURIFY=',L8)",
               guess, norb, norder, mix != 0, prtmo != 0, punmo != 0, tolz, tole, symden != 0, purify != 0);
        if (insorb > 0) fwrite(iw, "(10X,7HINSORB=,I8)", insorb);
    }
    guess_out = guess;
    if (WFNOPT.scftyp == "NONE" && !(guess == "MOREAD")) {
        if (master()) lwrite(iw, "SCFTYP=NONE REQUIRES GUESS=MOREAD");
        abrt();
    }
    if (guess == "SKIP" || guess == "MODAF") return;

    // gesmem
    if (master()) fwrite(iw, "(/,1X,'INITIAL GUESS ORBITALS GENERATED BY ',A8,' ROUTINE.')", guess);
    if (norder != 0 || prtmo || punmo || symden || purify || mix || insorb > 0) guess_not_available(guess);
    std::vector<double> v(size_t(num) * num), e(num);
    if (guess == "HCORE")
        hcore(v, e);
    else if (guess == "MOSAVED")
        mofile();
    else
        guess_not_available(guess);
    rd(v.data(), int64_t(num) * num, scfrec::VECA);
    clenmo(v.data(), num, num, tolz, tole, iw, 0);
    wr(v.data(), int64_t(num) * num, scfrec::VECA);
    iniden(guess, e);

    if (master()) fwrite(iw, "(1X,'...... END OF INITIAL ORBITAL SELECTION ......')");
    timit(1);
}

void guesmo_word(double& word) {
    Word8 g;
    guesmo(g);
    std::memcpy(&word, g.c, 8);
}

}  // namespace korvid
