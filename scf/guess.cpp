// Initial orbitals: the $GUESS group, the bare-nucleus Hamiltonian and saved-orbital generators,
// and the finishing step that labels the orbitals and stores orbitals, densities and energies.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/records/optloc.h"
#include "core/records/symmetry.h"
#include "core/matrix.h"
#include "core/orthog.h"
#include "core/printers.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "input/symmetry.h"
#include "scf/guess.h"
#include "scf/mofrz.h"
#include "scf/morohooks.h"
#include "scf/gvb.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Gates printing and punching here. The numerical steps and the record reads and writes are called
// without it, so a step that changes orbitals or energies must not be placed behind this test.
bool master() { return PAR.maswrk != 0; }

void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

// Whether the dictionary file holds at least len words of record rec.
bool stored(int64_t len, int rec) { return IOFILE.dir()[rec - 1] != -1 && DAIOLN.ifilen[rec] >= len; }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

// Q from the overlap matrix (record 12), written to record 45; NQMT set in INFOA.
void make_q(std::vector<double>& s, std::vector<double>& q) {
    // Packed triangle length: a symmetric num x num matrix keeps only i >= j, so num = 4 needs
    // 4*5/2 = 10 words, where the square form needs 16.
    const int num = INFOA.num, l2 = num * (num + 1) / 2;
    // The overlap is read before the branch on GIVEN_Q because callers receive s as well as q,
    // whichever way Q is obtained.
    rd(s.data(), l2, scfrec::OVERLAP);
    // A supplied Q replaces the one derived from the overlap. NQMT has to be taken along with it,
    // since it tells the later transformations how many columns of Q count.
    if (GIVEN_Q.on) {
        std::copy(GIVEN_Q.q.begin(), GIVEN_Q.q.end(), q.begin());
        INFOA.nqmt = GIVEN_Q.nqmt;
        wr(q.data(), int64_t(num) * num, scfrec::QMAT);
        return;
    }
    std::vector<double> h(l2), e(num), wrk(8 * size_t(num));
    std::vector<int> iwrk(num);
    int nqmt = 0;
    // Zeroed first so that columns qmtsym does not fill, when nqmt comes out below num, go to the
    // record as zeros.
    std::fill(q.begin(), q.end(), 0.0);
    qmtsym(s.data(), h.data(), q.data(), e.data(), wrk.data(), iwrk.data(), nqmt, num, l2, num * num, 0);
    INFOA.nqmt = nqmt;
    wr(q.data(), int64_t(num) * num, scfrec::QMAT);
}

}  // namespace

// Raw-pointer entry to make_q for callers outside this namespace: s must have room for
// num*(num+1)/2 words and q for num*num. Record 45 and INFOA.nqmt are updated as a side effect.
void guess_make_q(double* s, double* q) {
    const int num = INFOA.num, l2 = num * (num + 1) / 2;
    std::vector<double> sv(l2), qv(size_t(num) * num);
    make_q(sv, qv);
    std::copy(sv.begin(), sv.end(), s);
    std::copy(qv.begin(), qv.end(), q);
}

namespace {

// Eigenvectors of the bare-nucleus Hamiltonian in the orthonormal basis.
void hcore(std::vector<double>& v, std::vector<double>& e) {
    const int num = INFOA.num, l2 = num * (num + 1) / 2;
    std::vector<double> s(l2), q(size_t(num) * num), h(l2), hq(l2), wrk(8 * size_t(num));
    std::vector<int> iwrk(num);
    // make_q must run before INFOA.nqmt is read on the next line, because it is what sets that
    // value.
    make_q(s, q);
    const int nqmt = INFOA.nqmt;
    rd(h.data(), l2, scfrec::HCORE);
    // H is carried into the basis of Q, giving a packed nqmt x nqmt matrix. symdia can then solve
    // an ordinary eigenproblem with no overlap matrix, and tfsqb takes the eigenvectors back to
    // the atomic basis.
    tftri(hq.data(), h.data(), q.data(), wrk.data(), nqmt, num, num);
    // With nqmt below num only the first nqmt columns and energies get computed. The rest stay
    // zero, so the full num x num record is well defined.
    std::fill(v.begin(), v.end(), 0.0);
    std::fill(e.begin(), e.end(), 0.0);
    symdia(hq.data(), v.data(), e.data(), wrk.data(), iwrk.data(), nqmt, num, num);
    tfsqb(v.data(), q.data(), wrk.data(), nqmt, num, num);
    wr(v.data(), int64_t(num) * num, scfrec::VECA);
    // UHF starts with the same orbitals for both spins. Any difference between them has to come
    // later, from a separate beta reordering or from mixorb.
    if (WFNOPT.scftyp == "UHF") wr(v.data(), int64_t(num) * num, scfrec::VECB);
}

// The saved orbitals, orthonormalised in the current overlap metric within the basis Q.
void mofile() {
    const int num = INFOA.num, l2 = num * (num + 1) / 2;
    std::vector<double> s(l2), q(size_t(num) * num), v(size_t(num) * num), wrk(8 * size_t(num) * num + num);
    make_q(s, q);
    // The overlap is read again so that ortho does not depend on what make_q left in s after
    // passing it through qmtsym.
    rd(s.data(), l2, scfrec::OVERLAP);
    const int nqmt = INFOA.nqmt;
    std::vector<int> recs{scfrec::VECA};
    // Without beta electrons the beta record is neither read nor rewritten. iniden_open stores a
    // zero beta set in that case.
    if (WFNOPT.scftyp == "UHF" && INFOA.nb > 0) recs.push_back(scfrec::VECB);
    for (int rec : recs) {
        // Only nqmt columns are read, so clearing v keeps the columns beyond them at zero and
        // stops alpha data from lingering in the beta pass.
        std::fill(v.begin(), v.end(), 0.0);
        rd(v.data(), int64_t(nqmt) * num, rec);
        // ortho and tfsqb work as a pair: the first leaves the orbitals expressed over the columns
        // of Q, the second turns them back into atomic-basis coefficients. Storing v between the
        // two would put the wrong representation on the record.
        ortho(q.data(), s.data(), v.data(), wrk.data(), nqmt, nqmt, num, 0, num);
        tfsqb(v.data(), q.data(), wrk.data(), nqmt, num, num);
        wr(v.data(), int64_t(num) * num, rec);
    }
}

// Zero orbitals and energies for the fragment driver to fill; no densities.
void mofrg() {
    const int num = INFOA.num, l2 = num * (num + 1) / 2;
    std::vector<double> s(l2), q(size_t(num) * num), v(size_t(num) * num, 0.0);
    // Called for its side effects: the fragment driver needs Q on record 45 and a current NQMT
    // even though the orbitals are still zero.
    make_q(s, q);
    wr(v.data(), int64_t(num) * num, scfrec::VECA);
    // v is all zeros, so its first num words serve as the zero energies too.
    wr(v.data(), num, scfrec::EIGA);
    if (WFNOPT.scftyp == "UHF" && INFOA.nb > 0) {
        wr(v.data(), int64_t(num) * num, scfrec::VECB);
        wr(v.data(), num, scfrec::EIGB);
    }
}

// Core orbitals of the molecule: the closed shells below each atom's valence shell.
int chemical_cores() {
    // With a core potential type other than NONE the table below does not apply, and the count is
    // reported as zero.
    if (!(SCFLINKS.mpctyp == "NONE")) return 0;
    int n = 0;
    for (int a = 1; a <= INFOA.nat; ++a) {
        const int z = INFOA.ian[a];
        // The counts are half the electrons of the preceding noble gas: 2, 10, 18, 36, 54 and 86
        // electrons give 1, 5, 9, 18, 27 and 43 orbitals. Water has one core orbital, from oxygen
        // (Z = 8); HCl has five, from chlorine (Z = 17). The value only steers the symmetry
        // listing, not the occupations.
        n += z <= 2 ? 0 : z <= 10 ? 1 : z <= 18 ? 5 : z <= 36 ? 9 : z <= 54 ? 18 : z <= 86 ? 27 : 43;
    }
    return n;
}

// ---- shared steps of the finishing step ---------------------------------------------------------

// E(i) = (V^T H V)(i,i) when the orbitals are printed; zero otherwise. A printed HCORE guess
// keeps the eigenvalues its generator left, which are exactly these diagonal elements.
void guess_energies(const Word8& guess, const double* v, double* e, bool want) {
    const int num = INFOA.num, l2 = num * (num + 1) / 2;
    if (!want) {
        std::fill(e, e + num, 0.0);
        return;
    }
    // This early return relies on the caller having preloaded e with the generator's energies. It
    // must come before any reordering, since order_by moves e together with v.
    if (guess == "HCORE") return;
    std::vector<double> h(l2), hv(num);
    rd(h.data(), l2, scfrec::HCORE);
    for (int k = 0; k < num; ++k) {
        const double* c = v + size_t(k) * num;
        double sum = 0;
        for (int i = 0; i < num; ++i) {
            const int64_t ii = int64_t(i) * (i + 1) / 2;
            // The packed matrix holds one triangle, so each off-diagonal element is counted twice
            // and the diagonal once. For c = (1, 1) and h = (h11, h21, h22) the sum is h11 + 2*h21
            // + h22.
            for (int j = 0; j < i; ++j) sum += 2.0 * c[i] * h[ii + j] * c[j];
            sum += c[i] * h[ii + i] * c[i];
        }
        e[k] = sum;
    }
    if (master()) lwrite(IOFILE.iw, "EIGENVALUES ARE DIAGONAL OF 1E- H IN MO BASIS");
}

// Permutes the columns of V and the energies by `list`, which survives unchanged.
void order_by(double* v, double* e, const int32_t* list) {
    const int num = INFOA.num;
    // reordr overwrites its index list while it swaps, so each of the two calls needs a fresh
    // copy. Energies are handled as columns of length 1, which gives them exactly the same
    // permutation as the orbitals.
    std::vector<int32_t> w(list, list + num), w2(list, list + num);
    reordr(v, w.data(), num, num);
    reordr(e, w2.data(), num, 1);
}

// PURIFY: each orbital projected onto its irrep, then the set orthonormalised within Q.
void purify_orbitals(double* v) {
    const int num = INFOA.num, l2 = num * (num + 1) / 2, nqmt = INFOA.nqmt;
    if (master()) fwrite(IOFILE.iw, "(1X,'ORBITAL PURIFICATION WILL OCCUR')");
    std::vector<double> s(l2), q(size_t(num) * num, 0.0), wrk(8 * size_t(num) * num + num);
    rd(s.data(), l2, scfrec::OVERLAP);
    rd(q.data(), int64_t(num) * num, scfrec::QMAT);
    std::vector<Lab4> label(num, Lab4("    "));
    // The labels obtained here are thrown away. The call is made for the irrep assignment that
    // orbpur then takes from SOSYM.irpmo, so it has to precede the projection. The caller labels
    // the purified orbitals afterwards.
    symmos(label.data(), q.data(), s.data(), v, wrk.data(), nqmt, num, nqmt, num);
    orbpur(s.data(), v, num, nqmt, 1);
    // Q is read again because symmos was handed this buffer, and ortho and tfsqb need the stored
    // matrix.
    rd(q.data(), int64_t(num) * num, scfrec::QMAT);
    // Projection normalises each orbital by itself but does not keep two orbitals of the same
    // irrep orthogonal, so the set has to be orthonormalised again before a density is built from
    // it.
    ortho(q.data(), s.data(), v, wrk.data(), nqmt, nqmt, num, 0, num);
    tfsqb(v, q.data(), wrk.data(), nqmt, num, num);
}

// Labels of the orbitals in V, written to record `rec` as one word per orbital.
void label_orbitals(const double* v, std::vector<Lab4>& label, int rec) {
    const int num = INFOA.num, l2 = num * (num + 1) / 2;
    // symmos works on the copy vv, so the caller's orbitals cannot change through labelling.
    std::vector<double> s(l2), q(size_t(num) * num), vv(v, v + size_t(num) * num), wrk(8 * size_t(num) * num + num);
    rd(s.data(), l2, scfrec::OVERLAP);
    rd(q.data(), int64_t(num) * num, scfrec::QMAT);
    label.assign(num, Lab4("    "));
    symmos(label.data(), q.data(), s.data(), vv.data(), wrk.data(), INFOA.nqmt, num, INFOA.nqmt, num);
    std::vector<double> words(num, 0.0);
    // Each four-character label fills the first four bytes of a double and the other four stay
    // zero, since records are counted in eight-byte words.
    for (int i = 0; i < num; ++i) std::memcpy(&words[i], label[i].c, 4);
    dawrit(IOFILE.idaf, IOFILE.dir(), words.data(), num, rec, 1);
}

// Lists labels first to last, counted from 1 and both included. The occupied and core counts only
// go into the heading; they do not limit the range.
void symmetry_list(const char* set, int nocc, int ncore, int first, int last, const std::vector<Lab4>& label) {
    if (!master()) return;
    const int iw = IOFILE.iw;
    fwrite(iw,
           "(/,1X,'SYMMETRIES FOR INITIAL GUESS ORBITALS FOLLOW. ',1X,A5,' SET(S).',/,1X,I5,' ORBITALS ARE "
           "OCCUPIED (',I5,' CORE ORBITALS).')",
           set, nocc, ncore);
    std::string line;
    int onl = 0;
    for (int i = first; i <= last; ++i) {
        line += fformat("(1X,I5,'=',A4)", {i, std::string(label[i - 1].sv())});
        // A line is flushed after seven entries or at the last one, so a partly filled final line
        // is not lost. Ten orbitals come out as seven and three.
        if (++onl == 7 || i == last) {
            fwrite(iw, "(A)", line);
            line.clear();
            onl = 0;
        }
    }
}

// Prints the first nqmt orbitals with energies and labels. The occupancies appear only for HCORE
// and HUCKEL guesses, in rows of five with a shorter last row when nqmt is not a multiple of five.
void orbital_print(const double* v, const double* e, const double* occ, const std::vector<Lab4>& label, bool hckhcr) {
    if (!master()) return;
    const int iw = IOFILE.iw, num = INFOA.num, nqmt = INFOA.nqmt;
    fwrite(iw, "(/,30X,22(1H-),/,30X,'INITIAL GUESS ORBITALS',/,30X,22(1H-))");
    if (hckhcr) {
        fwrite(iw, "(/,30X,'ASSIGNED OCCUPANCIES',/)");
        for (int i = 0; i < nqmt; i += 5)
            fwrite(iw, "(15X,5F11.6)", std::span<const double>(occ + i, std::min(5, nqmt - i)));
    }
    std::vector<std::string> sym(num);
    for (int i = 0; i < num; ++i) sym[i] = std::string(label[i].sv());
    prevs(v, e, sym.data(), nqmt, num, num, 1);
}

// Writes the heading and the orbitals but not the closing $END, which the caller adds after its
// last set.
void orbital_punch(const Word8& guess, const double* v) {
    if (!master()) return;
    fwrite(IOFILE.ip, "('STARTING ORBITALS FROM GUESS=',A8,/,' $VEC')", guess);
    pusql(v, INFOA.nqmt, INFOA.num, INFOA.num);
}

// Each occupied orbital needs its own basis function, so more occupied orbitals than functions
// cannot be represented. The test precedes the filling of occupation arrays, which are only num
// long.
void check_room(int na, int num) {
    if (na <= num) return;
    if (master())
        fwrite(IOFILE.iw,
               "(1X,'*** FATAL ERROR ***',/,1X,'YOUR JOB HAS ENOUGH ELECTRONS TO OCCUPY',I5,' MO-S,',/,1X,'BUT "
               "THE ATOMIC BASIS SET INCLUDES ONLY',I5,' AO-S.')",
               na, num);
    abrt();
}

// The two passes of UHF and ROHF: alpha orbitals into records 15-17 (labels 255), beta into
// 19-21 (labels 256). ROHF takes the alpha orbitals again for the beta set.
void iniden_open(const Word8& guess, double* egen, int norder, int32_t* iorder, int32_t* jorder,
                 const GuessSwitches& sw, int na) {
    const int num = INFOA.num, l2 = num * (num + 1) / 2, nqmt = INFOA.nqmt;
    const bool uhf = WFNOPT.scftyp == "UHF";
    const bool hckhcr = guess == "HCORE" || guess == "HUCKEL";
    const bool mosaved = guess == "MOSAVED";
    const int ncore = chemical_cores();
    std::vector<double> v(size_t(num) * num), d(l2), e(num), occ(num);
    std::vector<Lab4> label;
    for (int pass = 1; pass <= 2; ++pass) {
        const int nocc = pass == 1 ? na : INFOA.nb;
        // In the second ROHF pass VECA already holds what savemo stored at the end of the first
        // pass, that is, the finished alpha orbitals and not the generator's.
        const int vrec = pass == 1 || !uhf ? scfrec::VECA : scfrec::VECB;
        const int base = pass == 1 ? scfrec::VECA : scfrec::VECB;
        const int lrec = pass == 1 ? scfrec::LABELA : scfrec::LABELB;
        const char* set = pass == 1 ? "ALPHA" : " BETA";
        // A system with no beta electrons, such as a hydrogen atom, still gets a complete beta set
        // of zeros, so later readers find records of the right length. The punch group opened in
        // the alpha pass is closed here because the loop end is not reached.
        if (pass == 2 && nocc == 0) {
            std::fill(v.begin(), v.end(), 0.0);
            std::fill(d.begin(), d.end(), 0.0);
            std::fill(e.begin(), e.end(), 0.0);
            savemo(v.data(), d.data(), e.data(), num, l2, num * num, base);
            if (sw.punmo && master()) lwrite(IOFILE.ip, " $END");
            return;
        }
        std::fill(occ.begin(), occ.end(), 0.0);
        for (int i = 0; i < nocc; ++i) occ[i] = 1.0;
        rd(v.data(), int64_t(num) * num, vrec);
        std::copy(egen, egen + num, e.begin());
        if (!mosaved) {
            guess_energies(guess, v.data(), e.data(), sw.debug || sw.prtmo);
            // ROHF skips the reordering in the second pass because the orbitals it reads back were
            // permuted in the first. Applying the list again would undo a simple swap.
            if (norder == 1 && (pass == 1 || uhf)) order_by(v.data(), e.data(), pass == 1 ? iorder : jorder);
            // The order matters: purification comes after reordering so that the irrep assignments
            // match the final columns, and labelling comes last so that it describes the orbitals
            // actually stored.
            if (sw.purify) purify_orbitals(v.data());
            label_orbitals(v.data(), label, lrec);
            // The listing starts above the core and runs ten orbitals past the occupied ones, but
            // not beyond nqmt. With one core orbital, five occupied and nqmt = 24 it covers
            // orbitals 2 to 15.
            symmetry_list(set, nocc, ncore, ncore + 1, std::min(nocc + 10, nqmt), label);
            if (sw.debug || sw.prtmo) orbital_print(v.data(), e.data(), occ.data(), label, hckhcr);
            if (sw.punmo) orbital_punch(guess, v.data());
            if (sw.punmo && pass == 2 && master()) lwrite(IOFILE.ip, " $END");
        }
        // The density is built after reordering and purification, so it belongs to the orbitals
        // that savemo stores beside it.
        dmtx(d.data(), v.data(), occ.data(), nocc, num, num);
        if (sw.symden) symdns(v.data(), d.data(), occ.data(), num, pass);
        // Saved orbitals keep their stored energies: a restart beyond the SCF has no other ones.
        const int erec = pass == 1 ? scfrec::EIGA : scfrec::EIGB;
        if (RUNOPT.nevals > 0 || (mosaved && stored(num, erec))) rd(e.data(), num, erec);
        savemo(v.data(), d.data(), e.data(), num, l2, num * num, base);
    }
}

}  // namespace

// ---- orbital tools -------------------------------------------------------------------------------

void reordr(double* v, int32_t* iord, int n, int m) {
    // Marks which of the orbitals 1 to n are named. With exactly n entries, a duplicate or
    // out-of-range index must leave some other orbital unnamed, so looking for missing ones is
    // enough to prove that the list is a permutation.
    std::vector<char> seen(size_t(n) + 1, 0);
    for (int k = 0; k < n; ++k)
        if (iord[k] >= 1 && iord[k] <= n) seen[iord[k]] = 1;
    for (int k = 1; k <= n; ++k) {
        if (seen[k]) continue;
        if (master()) {
            const int iw = IOFILE.iw;
            fwrite(iw, "(1X,'**** ERROR, ORBITAL',I4,' IS MISSING FROM',' REORDERING INSTRUCTIONS')", k);
            for (int i = 0; i < n; i += 25)
                fwrite(iw, "(1X,25I4)", std::span<const int32_t>(iord + i, std::min(25, n - i)));
            fwrite(iw,
                   "(1X,'SOMETIMES THE ABOVE ERROR IS CASED BY AN INABILITY TO',/,1X,'PROJECT THE HUCKEL GUESS ONTO "
                   "THE CURRENT BASIS SET,',/,1X,'E.G. WHEN THE 1S HUCKEL ORBITAL OF A H ATOM CANNOT',/,1X,'BE "
                   "PROJECTED ONTO A PURELY P BASIS SET BECAUSE YOU',/,1X,'ARE TRYING TO DO EXCITED STATE H ATOMS.  "
                   "IN SUCH A',/,1X,'CASE, PLEASE USE GUESS=HCORE OR GUESS=MOREAD INSTEAD.')");
        }
        abrt();
    }
    // Permutes in place: column iord[k-1] is swapped into position k, and the displaced column k
    // now sits at j, so later entries asking for k are redirected to j. For the list 3,1,2 the
    // columns c1,c2,c3 become c3,c2,c1 and then c3,c1,c2. The list is altered on the way.
    for (int k = 1; k <= n; ++k) {
        const int j = iord[k - 1];
        if (j != k) std::swap_ranges(v + size_t(k - 1) * m, v + size_t(k) * m, v + size_t(j - 1) * m);
        for (int l = k + 1; l <= n; ++l)
            if (iord[l - 1] == k) iord[l - 1] = j;
    }
}

// Strided copy of n integers. It runs upwards from the first element, and n of zero or less copies
// nothing.
void icopy(int n, const int32_t* ix, int incx, int32_t* iy, int incy) {
    for (int i = 0; i < n; ++i) iy[size_t(i) * incy] = ix[size_t(i) * incx];
}

// Both new columns are computed from the saved x and y, since a is overwritten first. The second
// combination is c*x - s*y, so an orthonormal pair stays orthogonal only when c and s have equal
// magnitude, as in the calls from mixorb.
void rot2x2(double* a, double* b, double c, double s, int n) {
    for (int i = 0; i < n; ++i) {
        const double x = a[i], y = b[i];
        a[i] = c * x + s * y;
        b[i] = c * x - s * y;
    }
}

// Mixes the highest occupied and lowest empty orbitals with opposite signs for the two spins, and
// returns whether it did. It applies only to UHF with equal alpha and beta counts, at least one
// occupied orbital, and a column left above it.
bool mixorb(const Word8& scftyp, int num) {
    const int na = INFOA.na, nb = INFOA.nb;
    if (!(scftyp == "UHF") || na != nb || na < 1 || na >= num) return false;
    const double c = 1.0 / std::sqrt(2.0);
    std::vector<double> v(size_t(num) * num);
    rd(v.data(), int64_t(num) * num, scfrec::VECA);
    // Alpha column na-1 becomes (h + l)/sqrt(2) and column na becomes (h - l)/sqrt(2).
    rot2x2(&v[size_t(na - 1) * num], &v[size_t(na) * num], c, c, num);
    wr(v.data(), int64_t(num) * num, scfrec::VECA);
    rd(v.data(), int64_t(num) * num, scfrec::VECB);
    // The negative s reverses the combinations: the occupied beta orbital becomes (h - l)/sqrt(2).
    // If both spins started from the same h and l, their occupied orbitals now differ while each
    // set stays orthonormal.
    rot2x2(&v[size_t(nb - 1) * num], &v[size_t(nb) * num], c, -c, num);
    wr(v.data(), int64_t(num) * num, scfrec::VECB);
    return true;
}

// Orbitals, density and energies occupy three consecutive records starting at irec, so VECA fills
// 15, 16 and 17. The lengths are l3 = num*num, l2 = the packed triangle and l1 = num.
void savemo(const double* v, const double* d, const double* e, int l1, int l2, int l3, int irec) {
    wr(v, l3, irec);
    wr(d, l2, irec + 1);
    wr(e, l1, irec + 2);
}

// ---- purification by symmetry -------------------------------------------------------------------

namespace {

// The symmetry orbitals of record 45 hold one block of columns per irrep, in irrep order: the
// first column of irrep r (0-based) and its width.
std::pair<int, int> irrep_block(int r, int nqmt) {
    // Irreps count from 1 while the returned column counts from 0. With count*dim of 3*1 for the
    // first irrep and 1*2 for the second, r = 2 gives first = 3 and width = 2.
    int first = 0;
    for (int k = 1; k < r; ++k) first += SYMQMT.count[k] * SYMQMT.dim[k];
    // An r outside 1 to nirred gets width zero, which project reports as a failure.
    const int width = r >= 1 && r <= SYMBLK.nirred ? SYMQMT.count[r] * SYMQMT.dim[r] : 0;
    // The block is cut to the nqmt columns that exist. In the example above nqmt = 4 would leave a
    // width of 1 at column 3.
    return {std::min(first, nqmt), std::max(0, std::min(width, nqmt - first))};
}

// The symmetry orbitals' shares of an orbital projected onto irrep r and back, normalised in the
// metric; false (v untouched) when the projection keeps too little of it to be a function of r.
bool project(const std::vector<double>& q, const std::vector<double>& sq, double* v, int n, int nqmt, int r) {
    const auto [first, width] = irrep_block(r, nqmt);
    if (width == 0) return false;
    // c = Q^T S v over the columns of r; v' = Q c; |v'|^2 = c.c (Q is orthonormal in S).
    std::vector<double> sv(n, 0.0), c(width, 0.0);
    // S v is formed once, so each coefficient below is a plain dot product with a column of Q.
    for (int a = 0; a < n; ++a) {
        double x = 0;
        for (int b = 0; b < n; ++b) x += sq[a + size_t(n) * b] * v[b];
        sv[a] = x;
    }
    double norm = 0;
    for (int k = 0; k < width; ++k) {
        const double* qk = q.data() + size_t(n) * (first + k);
        double x = 0;
        for (int a = 0; a < n; ++a) x += qk[a] * sv[a];
        c[k] = x;
        norm += x * x;
    }
    // The limit applies to the squared norm: 0.09 corresponds to a projected length of 0.3 for a
    // normalised orbital. Returning here, before v is cleared, is what lets callers count on an
    // unchanged v after a failure.
    if (norm <= 0.09) return false;
    // Scaling restores unit length. A squared norm of 0.81 leaves a length of 0.9, so the
    // coefficients are multiplied by 1/0.9, about 1.11.
    const double f = 1.0 / std::sqrt(norm);
    std::fill(v, v + n, 0.0);
    for (int k = 0; k < width; ++k) {
        const double* qk = q.data() + size_t(n) * (first + k);
        for (int a = 0; a < n; ++a) v[a] += f * c[k] * qk[a];
    }
    return true;
}

// Index of an earlier orbital that v_i has collapsed onto, or -1.
int collapsed(const std::vector<double>& sq, const double* v, int n, int i, const double* vi) {
    std::vector<double> svi(n, 0.0);
    for (int a = 0; a < n; ++a) {
        double x = 0;
        for (int b = 0; b < n; ++b) x += sq[a + size_t(n) * b] * vi[b];
        svi[a] = x;
    }
    // Both orbitals have unit length in the metric, so an overlap of magnitude 1 means they are
    // the same function. The inner absolute value makes a flipped sign count as the same orbital.
    for (int j = 0; j < i; ++j) {
        double x = 0;
        for (int a = 0; a < n; ++a) x += v[size_t(n) * j + a] * svi[a];
        if (std::fabs(std::fabs(x) - 1.0) < 1.0e-6) return j;
    }
    return -1;
}

}  // namespace

void orbpur(const double* s, double* v, int n, int m, int icheck) {
    // With a single symmetry operation there is nothing to project onto, and v is left as it came.
    if (SYMTRY.nt == 1) return;
    // Falls back to the full basis size when no positive NQMT has been set.
    const int nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : n;
    std::vector<double> q(size_t(n) * n, 0.0), sq(size_t(n) * n);
    rd(q.data(), int64_t(n) * nqmt, scfrec::QMAT);
    // Expands the packed overlap into a full square for the matrix-vector products. Row 1, column
    // 2 (from 0) comes from s[2*3/2 + 1] = s[4] and is mirrored to the transposed position.
    for (int b = 0; b < n; ++b)
        for (int a = 0; a <= b; ++a) sq[a + size_t(n) * b] = sq[b + size_t(n) * a] = s[size_t(b) * (b + 1) / 2 + a];
    // The first loop overwrites v with projections, from which the other irreps' parts are gone. A
    // retry with another irrep needs the original orbitals, so they are kept when icheck asks for
    // that check.
    const std::vector<double> saved = icheck != 0 ? std::vector<double>(v, v + size_t(n) * m) : std::vector<double>();
    for (int i = 0; i < m; ++i) {
        // SOSYM.irpmo counts orbitals from 1, hence i + 1. The irrep found there must describe the
        // same column order as v.
        const int r = SOSYM.irpmo[size_t(i + 1)];
        if (!project(q, sq, v + size_t(n) * i, n, nqmt, r)) {
            if (master()) {
                fwrite(IOFILE.iw, "(1X,'ERROR IN SEREP: NJOLTED,LAM=',2I4,' FOR MO=',I4)", 0, 1, i + 1);
                fwrite(IOFILE.iw, "(1X,'NOT ALL LINEARLY INDEPENDENT FUNCTIONS FOUND.')");
            }
            abrt();
        }
    }
    // The search for duplicates below needs both the caller's request and a point group that
    // abelpt accepts. Otherwise the projected orbitals are returned without it.
    if (icheck == 0 || !abelpt()) return;
    const int iw = IOFILE.iw;
    std::vector<double> cand(n);
    // Starts at the second orbital because each one is compared only with earlier ones. By then
    // those have been through this loop themselves, so a replacement is tested against the final
    // versions.
    for (int i = 1; i < m; ++i) {
        double* vi = v + size_t(n) * i;
        const int j = collapsed(sq, v, n, i, vi);
        if (j < 0) continue;
        if (master()) fwrite(iw, "(1X,'DETECTED SYMMOS ERRONEOUS SYMMETRY ASSIGNMENT',2I4)", i + 1, j + 1);
        // The assigned irrep has already produced the duplicate and is skipped. The others are
        // tried in ascending order, and the first to give a distinct function wins, not the one
        // with the largest projection.
        const int own = SOSYM.irpmo[size_t(i + 1)];
        bool found = false;
        for (int k = 1; k <= SYMBLK.nirred && !found; ++k) {
            if (k == own) continue;
            // Each trial starts from the unprojected orbital, since a successful projection onto a
            // previous irrep has overwritten cand.
            std::copy(saved.begin() + ptrdiff_t(n) * i, saved.begin() + ptrdiff_t(n) * (i + 1), cand.begin());
            if (!project(q, sq, cand.data(), n, nqmt, k)) continue;
            if (master()) lwrite(iw, "FOUND A GOOD CANDIDATE! " + std::to_string(k));
            const int dup = collapsed(sq, v, n, i, cand.data());
            if (dup >= 0) {
                if (master()) fwrite(iw, "(1X,'DETECTED IDENTICAL ORBITAL, SKIPPING IT...',I4)", dup + 1);
                continue;
            }
            if (master()) lwrite(iw, "FOUND A GOOD FUNCTION! " + std::to_string(k));
            std::copy(cand.begin(), cand.end(), vi);
            // The assignment is updated along with the orbital so that SOSYM.irpmo keeps
            // describing the column now held in v.
            SOSYM.irpmo[size_t(i + 1)] = k;
            found = true;
        }
        if (!found) {
            if (master()) fwrite(iw, "(1X,'PURIFICATION FAILED. SYMMOS GUESS TOO BAD?')");
            abrt();
        }
    }
}

// Symmetrises the density and, when ndim equals num, replaces the caller's orbitals with its
// natural orbitals. v and d are both overwritten, d being rebuilt from the new orbitals and the
// given occ. iset selects the alpha or beta label record and heading.
void symdns(double* v, double* d, const double* occ, int ndim, int iset) {
    if (SYMTRY.nt == 1) return;
    const int num = INFOA.num, l2 = num * (num + 1) / 2, nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : num;
    {
        std::vector<double> w(l2);
        symh(d, w.data(), IJPAIR.ia.data());
    }
    std::vector<Lab4> label(num, Lab4("    "));
    if (ndim == num) {
        // The density in the orthonormal symmetry orbitals, W = (S Q)^T D (S Q), diagonalised
        // by irrep; -W gives the largest occupations first.
        std::vector<double> s(l2), q(size_t(num) * num, 0.0), sq(size_t(num) * num), sqq(size_t(num) * num, 0.0),
            w(size_t(nqmt) * (nqmt + 1) / 2 + 1), e(num, 0.0), wrk(size_t(8) * num * num + 64);
        // The work arrays here are larger than in the other routines; symdia, tfsqb and symmos
        // share wrk, so it must suit the largest of them.
        std::vector<int> iwrk(size_t(8) * num + 8);
        rd(q.data(), int64_t(num) * num, scfrec::QMAT);
        rd(s.data(), l2, scfrec::OVERLAP);
        cpytsq(s.data(), sq.data(), num, 1);
        // S Q is used and not Q because a density transforms with the overlap: an orbital's
        // components along the columns of Q are Q^T S v.
        dgemm('N', 'N', num, nqmt, num, sq.data(), num, q.data(), num, sqq.data(), num);
        tftri(w.data(), d, sqq.data(), wrk.data(), nqmt, num, num);
        // symdia returns eigenvalues in ascending order, so occupations of 2, 1 and 0 become -2,
        // -1 and 0 and the fullest orbital lands in column 1, where occ expects it.
        for (auto& x : w) x = -x;
        std::fill(v, v + size_t(num) * num, 0.0);
        symdia(w.data(), v, e.data(), wrk.data(), iwrk.data(), nqmt, num, num);
        tfsqb(v, q.data(), wrk.data(), nqmt, num, num);
        // Labels are made from a copy, because the orbitals in v are still needed for the density
        // below.
        std::vector<double> vv(v, v + size_t(num) * num);
        symmos(label.data(), q.data(), s.data(), vv.data(), wrk.data(), nqmt, num, nqmt, num);
        std::vector<double> words(num, 0.0);
        for (int i = 0; i < num; ++i) std::memcpy(&words[i], label[i].c, 4);
        dawrit(IOFILE.idaf, IOFILE.dir(), words.data(), num, iset == 1 ? scfrec::LABELA : scfrec::LABELB, 1);
        // The density is rebuilt from the occupations passed in, not from the eigenvalues, so
        // fractional occupations produced by the symmetrisation are replaced by those of the
        // wavefunction type.
        dmtx(d, v, occ, num, num, num);
    }
    if (!master()) return;
    const int iw = IOFILE.iw;
    if (iset == 1)
        fwrite(iw, "(/,1X,'SYMMETRIES FOR ALL SYMMETRIZED ORBITALS FOLLOW.')");
    else
        lwrite(iw, " BETA ");
    std::string line;
    for (int i = 1, onl = 0; i <= num; ++i) {
        line += fformat("(1X,I5,'=',A4)", {i, std::string(label[i - 1].sv())});
        if (++onl == 7 || i == num) {
            fwrite(iw, "(A)", line);
            line.clear();
            onl = 0;
        }
    }
}

// ---- finishing step ----------------------------------------------------------------------------

void iniden(const Word8& guess, double* egen, int norder, int32_t* iorder, int32_t* jorder, const GuessSwitches& sw,
            int na, int ifirst) {
    const int num = INFOA.num, l2 = num * (num + 1) / 2, nqmt = INFOA.nqmt;
    const bool hckhcr = guess == "HCORE" || guess == "HUCKEL";
    check_room(na, num);
    const Word8& scftyp = WFNOPT.scftyp;
    // The two-set types have their own path. The code below handles a single set of orbitals.
    if (scftyp == "UHF" || scftyp == "ROHF") {
        iniden_open(guess, egen, norder, iorder, jorder, sw, na);
        return;
    }
    const bool gvb = scftyp == "GVB";
    const int ncore = chemical_cores();
    const bool occupied = !(scftyp == "MCSCF" || scftyp == "NONE");
    const int nocc = gvb ? GVBWFN.norb : na;
    // Energies are copied so that reordering or replacing them leaves the caller's egen unchanged.
    std::vector<double> v(size_t(num) * num), d(l2, 0.0), e(egen, egen + num), occ(num, 0.0);
    if (gvb) {
        const Gvbwfn& g = GVBWFN;
        for (int i = 0; i < std::min(num, g.nco); ++i) occ[i] = 2.0;
        for (int i = g.nco; i < std::min(num, g.nco + g.nopen); ++i) occ[i] = 1.0;
        // Pairs count from 1 and take two columns each after the closed and open shells. With nco
        // = 3 and nopen = 1, pair 1 uses columns 4 and 5, counted from 0.
        for (int k = 1; k <= g.npair; ++k) {
            const int a = g.nco + g.nopen + 2 * k - 2;
            if (a + 1 < num) {
                // An orbital's share of the pair's two electrons is twice its squared coefficient.
                // Coefficients 0.8 and -0.6 give 1.28 and 0.72, which add up to 2.
                occ[a] = 2 * g.cicoef[k][1] * g.cicoef[k][1];
                occ[a + 1] = 2 * g.cicoef[k][2] * g.cicoef[k][2];
            }
        }
        // Hueckel or core orbitals come by energy; pairs need their orbitals put in place.
        if (hckhcr && g.npair > 1 && norder == 0) {
            if (master()) lwrite(IOFILE.iw, "ERROR: GVB ORBITALS MUST BE ORDERED");
            abrt();
        }
    } else if (occupied) {
        // Double occupation starts at orbital ifirst, counted from 1, and covers na orbitals or
        // stops at the basis size. ifirst = 1 and na = 5 fill columns 0 to 4.
        for (int i = ifirst - 1; i < std::min(num, ifirst - 1 + na); ++i) occ[i] = 2.0;
    }
    rd(v.data(), int64_t(num) * num, scfrec::VECA);
    if (!(guess == "MOSAVED")) {
        std::vector<Lab4> label;
        guess_energies(guess, v.data(), e.data(), sw.debug || sw.prtmo);
        // Must follow guess_energies, so that energies computed for the old column order move with
        // their orbitals.
        if (norder == 1) order_by(v.data(), e.data(), iorder);
        if (sw.purify) purify_orbitals(v.data());
        label_orbitals(v.data(), label, scfrec::LABELA);
        // Energy-ordered guesses list only the region around the frontier orbitals. For the other
        // guesses the full set from orbital 1 is shown.
        if (hckhcr)
            symmetry_list(" BOTH", nocc, ncore, ncore + 1, std::min({nocc + 10, num, nqmt}), label);
        else
            symmetry_list(" BOTH", nocc, ncore, 1, std::min(nqmt, num), label);
        if (sw.debug || sw.prtmo) orbital_print(v.data(), e.data(), occ.data(), label, hckhcr);
        if (sw.punmo) {
            orbital_punch(guess, v.data());
            if (master()) lwrite(IOFILE.ip, " $END");
        }
    }
    // Saved orbitals keep their stored energies: a restart beyond the SCF has no other ones.
    if (RUNOPT.nevals > 0 || (guess == "MOSAVED" && stored(num, scfrec::EIGA))) rd(e.data(), num, scfrec::EIGA);
    // GVB gets its densities from redden and returns before savemo. The same orbitals and energies
    // go to both the alpha and the beta records, and this branch writes no density record itself.
    if (gvb) {
        std::vector<double> db(l2, 0.0);
        redden(v.data(), d.data(), db.data(), num, l2);
        wr(v.data(), int64_t(num) * num, scfrec::VECA);
        wr(v.data(), int64_t(num) * num, scfrec::VECB);
        wr(e.data(), num, scfrec::EIGA);
        wr(e.data(), num, scfrec::EIGB);
        return;
    }
    // MCSCF and NONE have no occupations at this point, so their density stays zero and is stored
    // as zeros by savemo.
    if (occupied) {
        // The column count reaches the last occupied orbital. Columns before ifirst are included
        // but carry zero occupation, so they add nothing.
        dmtx(d.data(), v.data(), occ.data(), std::min(num, ifirst - 1 + nocc), num, num);
        if (sw.symden) symdns(v.data(), d.data(), occ.data(), num, 1);
    }
    savemo(v.data(), d.data(), e.data(), num, l2, num * num, scfrec::VECA);
}

// ---- driver ------------------------------------------------------------------------------------

void guesmo(Word8& guess_out) {
    const int iw = IOFILE.iw;
    const int num = INFOA.num;
    // The default depends on whether this is a restart, and an explicit GUESS in the input
    // overrides it.
    Word8 guess = RESTAR.irest > 0 ? Word8("MOSAVED") : Word8("HUCKEL");
    int32_t norb = 0, norder = 0, insorb = 0;
    int32_t mix = 0, prtmo = 0, punmo = 0, symden = 0, purify = 0;
    double tolz = 1.0e-08, tole = 1.0e-05;
    Gssord& gs = GSSORD;
    // Both lists start as the identity, so an input that changes only some entries still yields a
    // full permutation, as reordr demands. Setting entries 5 and 6 to 6 and 5 swaps those two
    // orbitals and leaves the others alone.
    for (int i = 1; i <= 8192; ++i) gs.iorder[i] = gs.jorder[i] = i;
    static const Word8 names[13] = {"GUESS", "NORB", "NORDER", "IORDER", "JORDER", "TOLZ",  "TOLE",
                                    "MIX",   "PRTMO", "PUNMO", "SYMDEN", "PURIFY", "INSORB"};
    // names, types and vars are matched by position, so a new keyword needs an entry at the same
    // place in all three and a larger count in the nameio call.
    static const int32_t types[13] = {5, 1, 1, 81921, 81921, 3, 3, 0, 0, 0, 0, 0, 1};
    void* const vars[13] = {&guess, &norb,  &norder, &gs.iorder[1], &gs.jorder[1], &tolz,  &tole,
                            &mix,   &prtmo, &punmo,  &symden,       &purify,       &insorb};
    const int status = nameio(IOFILE.ir, Word8("GUESS"), 13, names, types, vars);
    if (status == 2) {
        if (master()) fwrite(iw, "(39H ERROR IN $GUESS NAMELIST INPUT - STOP )");
        abrt();
    }
    // The shared copy is taken from the input here. A decomposition stage may change the local
    // norder further down without affecting it.
    gs.norder = norder;
    // The older names are mapped before the check against the known list, which does not contain
    // them.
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
    // Set before the early returns below, so the caller learns the chosen guess even when no
    // orbitals are generated.
    guess_out = guess;
    if (WFNOPT.scftyp == "NONE" && !(guess == "MOREAD")) {
        if (master()) lwrite(iw, "SCFTYP=NONE REQUIRES GUESS=MOREAD");
        abrt();
    }
    // Called before SCFLINKS.frz is tested, so the checks here and at the end of the routine see
    // the value that holds after the frozen-orbital input is handled.
    mfrzin();
    if (SCFLINKS.frz != 0 && !(guess == "MOREAD") && insorb == 0) {
        if (master()) lwrite(iw, "MFRZ REQUIRES GUESS=MOREAD");
        abrt();
    }
    // These two choices leave the orbital, density and energy records as they stand: no cleaning,
    // labelling or density build follows.
    if (guess == "SKIP" || guess == "MODAF") return;

    // gesmem
    // A decomposition stage takes its own occupied count and guess (its monomer's $VEC group, or
    // the core Hamiltonian), and no reordering. The stages that come here work in the complex's
    // basis, so the sizes stay the complex's.
    if (RUNOPT.runtyp == "MOROKUMA") {
        int l1 = num, l2 = num * (num + 1) / 2, l3 = num * num;
        // The sizes are passed as local copies, so changes to them end with this block. guess and
        // norder do carry on into the generation steps, which is why guess_out is set again.
        stguss(INFOA.na, l1, l2, l3, guess, norder);
        guess_out = guess;
    }
    GuessSwitches sw;
    sw.debug = RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "GUESS" || (master() && OUTPUT.nprint == 2);
    sw.prtmo = prtmo != 0;
    sw.punmo = punmo != 0;
    sw.symden = symden != 0;
    sw.purify = purify != 0;
    if (master()) fwrite(iw, "(/,1X,'INITIAL GUESS ORBITALS GENERATED BY ',A8,' ROUTINE.')", guess);
    std::vector<double> v(size_t(num) * num), e(num, 0.0);
    // A check run needs no Hückel orbitals unless they are shown; the bare-nucleus Hamiltonian
    // stands in, after the Hückel step has sized its memory.
    const bool check = RUNOPT.exetyp == "CHECK" && guess == "HUCKEL" && !sw.prtmo && !sw.punmo &&
                       SCFLINKS.mpctyp == "NONE";
    if (guess == "HUCKEL" || guess == "RDMINI") hucklm(e.data(), sw.debug, check, guess == "RDMINI");
    // The insertion starts from the orbitals on record 15: in a check run those of the core Hamiltonian.
    if (guess == "HCORE" || check) hcore(v, e);
    if (guess == "HUCKEL" && insorb > 0) hukmix(insorb, sw.debug, tolz, tole);
    if (guess == "MOREAD") readmo(norb, mix != 0, sw.debug, tolz, tole);
    if (guess == "MOSAVED") mofile();
    // Applied after the generators because not every one of them goes through make_q. This makes
    // the supplied Q and its column count the ones in force for the labelling and purification in
    // iniden.
    if (GIVEN_Q.on) {
        wr(GIVEN_Q.q.data(), int64_t(num) * num, scfrec::QMAT);
        INFOA.nqmt = GIVEN_Q.nqmt;
    }
    // The fragment guess ends here because its orbitals are still zero, and there is nothing to
    // clean, label or build a density from.
    if (guess == "FMO") {
        mofrg();
        if (master()) fwrite(iw, "(1X,'...... END OF INITIAL ORBITAL SELECTION ......')");
        timit(1);
        return;
    }
    const bool uhf = WFNOPT.scftyp == "UHF";
    // Cleaning happens on the records, before mixing and before iniden reads them, so the density
    // is built from the cleaned coefficients. Only UHF has a separate beta record to treat.
    for (int rec : {scfrec::VECA, scfrec::VECB}) {
        if (rec == scfrec::VECB && !uhf) break;
        rd(v.data(), int64_t(num) * num, rec);
        clenmo(v.data(), num, num, tolz, tole, iw, 0);
        wr(v.data(), int64_t(num) * num, rec);
    }
    // Mixing has to come before iniden, which reads the records and builds each spin's density.
    // The message appears only if mixorb really changed the orbitals.
    if (mix && mixorb(WFNOPT.scftyp, num) && master()) fwrite(iw, "(' HOMO AND LUMO MIXED TO BREAK ALPHA-BETA SYMMETRY')");
    iniden(guess, e.data(), norder, &gs.iorder[1], &gs.jorder[1], sw, INFOA.na, 1);
    // The localisation after the run leaves the frozen orbitals as they are.
    if (SCFLINKS.frz != 0 && CTLOPT.loccod > 0 && (OPTLOC.fcore != 0 || OPTLOC.nouta == 0)) frzlmx();

    if (master()) fwrite(iw, "(1X,'...... END OF INITIAL ORBITAL SELECTION ......')");
    timit(1);
}

// Returns the chosen guess as the eight characters of its name packed into one double, for callers
// that hold it as a word.
void guesmo_word(double& word) {
    Word8 g;
    guesmo(g);
    std::memcpy(&word, g.c, 8);
}

}  // namespace korvid
