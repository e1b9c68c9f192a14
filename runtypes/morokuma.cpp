// The Kitaura-Morokuma and RVS decomposition of an RHF interaction energy. Every stage is one
// closed-shell SCF of the complex, of one monomer, or of a constrained variant: the one-electron
// matrices come from the ordinary one-electron step restricted to the stage (stint1), the nuclear
// repulsion from the ordinary routine (stenuc), and the two-electron integrals from one pass of
// the integral step over the complex, held in memory and cut to the monomer or stripped of the
// intermonomer exchange integrals as the stage needs. A constrained stage runs in the basis of
// the monomers' own orbitals (the reference orbitals) with the forbidden couplings removed from
// every matrix it diagonalises.
#include "runtypes/morokuma.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/frames.h"
#include "core/records/contrl.h"
#include "core/records/moinfo.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/nameio.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "scf/guess.h"
#include "scf/scf.h"
#include "scf/scfmi.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
constexpr double kKcal = 627.51;

// ---- the $MOROKM input and the monomers -----------------------------------------------------------

[[noreturn]] void stop_with(const char* text) {
    if (master()) lwrite(IOFILE.iw, text);
    abrt();
}

}  // namespace

void moroin() {
    int32_t iatm[MXMORO]{}, ichm[MXMORO]{}, equm[MXMORO]{};
    int32_t bsse = 0, ctpspl = 1, ctplx = 0, morokm = 1, rvs = 0, rdengf = 0;
    const Word8 names[9] = {Word8("IATM"),  Word8("ICHM"),   Word8("EQUM"), Word8("BSSE"), Word8("CTPSPL"),
                            Word8("CTPLX"), Word8("MOROKM"), Word8("RVS"),  Word8("RDENG")};
    const int32_t types[9] = {101, 101, 101, 0, 0, 0, 0, 0, 0};
    void* const vars[9] = {iatm, ichm, equm, &bsse, &ctpspl, &ctplx, &morokm, &rvs, &rdengf};
    if (nameio(IOFILE.ir, Word8("MOROKM"), 9, names, types, vars) == 2) stop_with("ERROR IN $MOROKM INPUT");

    Moinfo& mo = MOINFO;
    const int nat = INFOA.nat;
    mo.iatm.fill(0);
    mo.ichm.fill(0);
    mo.iequm.fill(0);
    for (int i = 1; i <= MXMORO; ++i) mo.ichm[i] = ichm[i - 1];
    mo.iatm[1] = 1;
    if (iatm[0] == 0) {
        mo.iatm[2] = nat / 2 + 1;
        mo.ichm[2] = INFOA.ich - ichm[0];
    } else {
        for (int i = 2; i <= MXMORO; ++i) {
            const int first = mo.iatm[i - 1] + iatm[i - 2];
            if (first > nat) {
                mo.iatm[i] = 0;
                break;
            }
            mo.iatm[i] = first;
            if (iatm[i - 1] == 0 && ichm[i - 1] == 0) {
                int rest = INFOA.ich;
                for (int k = 1; k < i; ++k) rest -= ichm[k - 1];
                mo.ichm[i] = rest;
                break;
            }
        }
    }
    // Equivalences end up naming an earlier monomer or nothing.
    int32_t eq[MXMORO + 1]{};
    for (int i = 1; i <= MXMORO; ++i) eq[i] = equm[i - 1] < 1 ? 0 : equm[i - 1];
    for (int i = 1; i <= MXMORO; ++i) {
        const int j = eq[i];
        if (j == i || j > MXMORO) {
            eq[i] = 0;
        } else if (j > i) {
            eq[j] = i;
            eq[i] = 0;
        }
    }
    for (int i = 1; i <= MXMORO; ++i) mo.iequm[i] = eq[i];

    if (ctpspl == 0) bsse = 0;
    if (morokm == 0) bsse = ctpspl = ctplx = 0;
    mo.bsse = bsse, mo.ctpspl = ctpspl, mo.ctplx = ctplx, mo.morokm = morokm, mo.rvs = rvs, mo.rdeng = rdengf;
    if (morokm == 0 && rvs == 0) {
        if (master()) {
            lwrite(IOFILE.iw, "NO CALCULATION IS REQUIRED");
            lwrite(IOFILE.iw, "MOROKM = .F. AND RVS = .F.");
        }
        abrt();
    }
    if (CTLOPT.ispher == 1) {
        if (master())
            fwrite(IOFILE.iw,
                   "(/,/,/,1X,'*** JOB KILLED ***',/,1X,'SORRY, RUNTYP=MOROKUMA AND ISPHER=1 ARE PRESENTLY "
                   "INCOMPATIBLE')");
        abrt();
    }
}

void morost() {
    Moinfo& mo = MOINFO;
    const int iw = IOFILE.iw;
    int n = 0;
    while (n < MXMORO && mo.iatm[n + 1] != 0) ++n;
    mo.nmono = n;
    mo.ishl.fill(0);
    mo.nbf.fill(0);
    mo.nel.fill(0);
    mo.ioff.fill(0);
    if (n >= 1) mo.ishl[1] = 1;
    for (int i = 2; i <= n; ++i) {
        int sh = mo.ishl[i - 1] + 1;
        while (sh <= NSHEL.nshell && NSHEL.katom[sh] != mo.iatm[i]) ++sh;
        mo.ishl[i] = sh;
        mo.ioff[i] = sh <= NSHEL.nshell ? NSHEL.kloc[sh] - 1 : INFOA.num;
        mo.nbf[i - 1] = mo.ioff[i] - mo.ioff[i - 1];
    }
    if (n >= 1) mo.nbf[n] = INFOA.num - mo.ioff[n];
    int total = 0;
    bool odd = false;
    for (int i = 1; i <= n; ++i) {
        const int last = moro_last_atom(i, INFOA.nat);
        int z = 0;
        for (int a = mo.iatm[i]; a <= last; ++a) z += int(INFOA.zan[a]);
        mo.nel[i] = z - mo.ichm[i];
        total += mo.nel[i];
        if (mo.nel[i] % 2 != 0 || mo.nel[i] < 0) odd = true;
    }
    if (n < 2) {
        if (master()) fwrite(iw, "(/,1X,'TOTAL NUMBER OF MONOMERS ARE LESS THAN TWO',/)");
        abrt();
    }
    const char* lines =
        "(/,1X,'TOTAL NUMBER OF ELECTRONS IN SUPER MOLECULE IS ',/,1X,'NOT EQUAL TO THE SUM OF THOSE IN MONOMERS',/,"
        "1X,'A. IF YOU HAVE USED SYMMETRY UNIQUE INPUT IN $DATA,',/,1X,'USE C1 SYMMETRY INSTEAD.',/,"
        "1X,'B. CHECK YOUR INPUT IN $MOROKM: NO.MONOMERS='";
    if (total != INFOA.ne) {
        if (master()) fwrite(iw, std::string(lines) + ")");
        abrt();
    }
    if (odd) {
        if (master()) {
            fwrite(iw, std::string(lines) + ",I4)", n);
            const auto& a = mo.iatm;
            const auto& c = mo.ichm;
            fwrite(iw, "(1X,'MONOMER STARTING ATOMS=',10I4)", a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]);
            fwrite(iw, "(1X,' MONOMER CHARGE VALUES=',10I4)", c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10]);
            // The lines above speak of the total, which does add up here: name the monomers at fault.
            for (int i = 1; i <= n; ++i)
                if (mo.nel[i] % 2 != 0 || mo.nel[i] < 0)
                    fwrite(iw, "(1X,'MONOMER',I3,' HAS',I4,' ELECTRONS, BUT EVERY MONOMER MUST BE AN RHF CLOSED SHELL')",
                           i, mo.nel[i]);
            fwrite(iw, "(1X,'(AN EVEN NUMBER OF ELECTRONS, 0 OR MORE): CHANGE ITS ATOMS (IATM) OR CHARGE (ICHM).')");
        }
        abrt();
    }
    SVINFO.nat = INFOA.nat, SVINFO.ich = INFOA.ich, SVINFO.mul = INFOA.mul, SVINFO.num = INFOA.num;
    SVINFO.ne = INFOA.ne, SVINFO.na = INFOA.na, SVINFO.nb = INFOA.nb;
}

void rdeng(double* e, int& count) {
    std::fill(e, e + kMaxEmoro, 0.0);
    count = 0;
    if (MOINFO.rdeng == 0) return;
    const int iw = IOFILE.iw, ir = IOFILE.ir;
    if (master()) card_rewind(ir);
    int32_t ieof = 0;
    fndgrp(ir, Word8(" $EMORO"), ieof);
    if (ieof != 0) stop_with("INPUT $ENERG PLEASE FOR RDENG OPTION IN $MOROKM");
    // 0 read, 1 too many energies, 2 an unreadable card.
    int32_t status = 0;
    if (master()) {
        std::string line;
        while (card_read_line(ir, line)) {
            const std::string card = card_image(line);
            std::string head = card.substr(0, std::min<size_t>(5, card.size()));
            for (char& c : head) c = char(std::toupper(static_cast<unsigned char>(c)));
            if (head == " $END") break;
            std::string label;
            double v = 0;
            // An energy must be a number that its own field can hold (no NaN, no 1E30).
            if (!fread_record(card, "(A16,F20.10)", {&label, &v}) || !std::isfinite(v) ||
                fformat("(F20.10)", {v}).find('*') != std::string::npos) {
                status = 2;
                break;
            }
            // The list holds kMaxEmoro energies; a longer group is refused rather than overrun it.
            if (count == kMaxEmoro) {
                status = 1;
                break;
            }
            e[count++] = v;
        }
        if (status == 1)
            fwrite(iw, "(1X,'$EMORO HOLDS MORE THAN',I4,' ENERGIES, THE MOST THAT RDENG CAN USE')", kMaxEmoro);
        if (status == 2) fwrite(iw, "(1X,'ERROR READING $EMORO CARD',I4,': ',A)", count + 1, card_image(line));
    }
    if (PAR.nproc > 1) pxj_bcast(2750, 'I', &status, 1, 0);
    if (status != 0) abrt();
    int32_t c32 = count;
    if (PAR.nproc > 1) {
        pxj_bcast(2751, 'I', &c32, 1, 0);
        count = c32;
        if (count > 0) pxj_bcast(2752, 'F', e, count, 0);
    }
}

namespace {

// ---- the stage SCF ------------------------------------------------------------------------------

using Mat = std::vector<double>;

int monomer_of_bf(int p) {  // p 0-based
    for (int i = MOINFO.nmono; i >= 1; --i)
        if (p >= MOINFO.ioff[i]) return i;
    return 1;
}

Mat unpack(const std::vector<double>& tri, int n) {
    Mat a(size_t(n) * n);
    for (int i = 0, k = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++k) a[i + size_t(j) * n] = a[j + size_t(i) * n] = tri[k];
    return a;
}

// One-electron matrices of the current stage, as the one-electron step leaves them.
struct OneE {
    Mat h, s;
};
OneE one_electron(int stage) {
    MOINFO.nmoro = stage;
    const int32_t nprint = OUTPUT.nprint;
    OUTPUT.nprint = -5;
    oneei();
    OUTPUT.nprint = nprint;
    const int n = stage >= 1 && stage <= MOINFO.nmono ? MOINFO.nbf[stage] : INFOA.num;
    const int64_t lrec = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    std::vector<double> h(lrec), s(lrec);
    daread(IOFILE.idaf, IOFILE.dir(), h.data(), lrec, 11, 0);
    daread(IOFILE.idaf, IOFILE.dir(), s.data(), lrec, 12, 0);
    return {unpack(h, n), unpack(s, n)};
}

// Eigenvalues (ascending) and vectors of the symmetric n x n matrix a (overwritten by the vectors).
void syev(Mat& a, std::vector<double>& w, int n) {
    w.assign(n, 0.0);
    int lwork = -1, info = 0;
    double q = 0;
    dsyev_("V", "L", &n, a.data(), &n, w.data(), &q, &lwork, &info);
    lwork = int(q);
    std::vector<double> work(std::max(1, lwork));
    dsyev_("V", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
    if (info != 0) abrt();
}

Mat mul(const Mat& a, const Mat& b, int n, const char* ta = "N", const char* tb = "N") {
    Mat c(size_t(n) * n);
    const double one = 1, zero = 0;
    dgemm_(ta, tb, &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(), &n);
    return c;
}

// The orthonormalising matrix of a metric: S^(-1/2) by its eigenvectors.
Mat orthonormaliser(const Mat& s, int n) {
    Mat u = s;
    std::vector<double> w;
    syev(u, w, n);
    Mat q(size_t(n) * n, 0.0);
    for (int k = 0; k < n; ++k) {
        if (w[k] <= 1e-10) {
            if (master()) lwrite(IOFILE.iw, "LINEAR DEPENDENCE FOUND IN A MOROKUMA STAGE METRIC");
            abrt();
        }
        const double f = 1 / std::sqrt(w[k]);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) q[i + size_t(j) * n] += u[i + size_t(k) * n] * u[j + size_t(k) * n] * f;
    }
    return q;
}

// Gram-Schmidt in column order in the metric s.
void gram_schmidt(Mat& v, const Mat& s, int n, int ncol) {
    std::vector<double> sv(n);
    for (int c = 0; c < ncol; ++c) {
        double* vc = v.data() + size_t(c) * n;
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < n; ++i) {
                double x = 0;
                for (int j = 0; j < n; ++j) x += s[i + size_t(j) * n] * vc[j];
                sv[i] = x;
            }
            for (int b = 0; b < c; ++b) {
                const double* vb = v.data() + size_t(b) * n;
                double x = 0;
                for (int i = 0; i < n; ++i) x += vb[i] * sv[i];
                for (int i = 0; i < n; ++i) vc[i] -= x * vb[i];
            }
        }
        for (int i = 0; i < n; ++i) {
            double x = 0;
            for (int j = 0; j < n; ++j) x += s[i + size_t(j) * n] * vc[j];
            sv[i] = x;
        }
        double nrm = 0;
        for (int i = 0; i < n; ++i) nrm += vc[i] * sv[i];
        if (nrm <= 1e-20) abrt();
        nrm = 1 / std::sqrt(nrm);
        for (int i = 0; i < n; ++i) vc[i] *= nrm;
    }
}

void report(const char* text, int ndash, int mon) {
    if (!master()) return;
    const std::string dashes(ndash, '-');
    if (mon > 0) fwrite(IOFILE.iw, "(/,10X,A,/,10X,A,I3,/,10X,A)", dashes, std::string(text), mon, dashes);
    else fwrite(IOFILE.iw, "(/,10X,A,/,10X,A,/,10X,A)", dashes, std::string(text), dashes);
}

void line(const char* label, double v) {
    fwrite(IOFILE.iw, "(1X,A,F12.6,3X,F8.2)", std::string(label), v, v * kKcal);
}
void line_mon(const char* head, int i, const char* tail, double v) {
    fwrite(IOFILE.iw, "(1X,A,I3,A,F12.6,3X,F8.2)", std::string(head), i, std::string(tail), v, v * kKcal);
}

// The core-Hamiltonian start of a stage of dimension n.
Mat core_guess(const Mat& h, const Mat& s, int n) {
    const Mat q = orthonormaliser(s, n);
    Mat hq = mul(q, mul(h, q, n), n, "T", "N");
    std::vector<double> w;
    syev(hq, w, n);
    return mul(q, hq, n);
}

// The $VEC group of monomer m: " $VEC" and the character '0' + m, so " $VEC1  " for monomer 1
// (monomer 10 gets the character after '9').
Word8 monomer_vec_group(int m) {
    std::string name = " $VEC";
    name += char('0' + m);
    name += "  ";
    return Word8(name);
}

// Starting orbitals of monomer m's own-basis stage (offset 0, n = its basis) or of its stage in
// the complex's basis (offset = its first basis function, n = the complex's basis): from the
// monomer's $VEC group when the deck holds one, else from the core Hamiltonian. The group holds
// the monomer's occupied orbitals over its own basis functions; they are placed on those rows,
// the rest cleared, and orthonormalised in the stage's metric (the SCF's first density needs
// only them). The guess line is the ordinary guess step's.
Mat monomer_guess(int m, const Mat& h, const Mat& s, int n, int offset) {
    const Moinfo& mo = MOINFO;
    const Word8 group = monomer_vec_group(m);
    int32_t ieof = 0;
    if (master()) card_rewind(IOFILE.ir);
    fndgrp(IOFILE.ir, group, ieof);
    if (ieof != 0) {
        if (master()) fwrite(IOFILE.iw, "(/,1X,'INITIAL GUESS ORBITALS GENERATED BY ',A8,' ROUTINE.')", Word8("HCORE"));
        return core_guess(h, s, n);
    }
    const int nocc = mo.nel[m] / 2, nbf = mo.nbf[m];
    Mat v(size_t(n) * n, 0.0);
    std::vector<double> read(size_t(nbf) * std::max(nocc, 1), 0.0);
    int32_t status = master() ? read_vec_cards(read.data(), nocc, nbf, nbf) : 0;
    if (PAR.nproc > 1) pxj_bcast(352, 'I', &status, 1, 0);
    if (status != 0) abrt();
    if (PAR.nproc > 1) pxj_bcast(353, 'F', read.data(), int64_t(read.size()), 0);
    for (int k = 0; k < nocc; ++k)
        for (int r = 0; r < nbf; ++r) v[size_t(offset + r) + size_t(k) * n] = read[r + size_t(k) * nbf];
    gram_schmidt(v, s, n, nocc);
    if (master()) fwrite(IOFILE.iw, "(/,1X,'INITIAL GUESS ORBITALS GENERATED BY ',A8,' ROUTINE.')", Word8("MOREAD"));
    return v;
}

// ---- stages through the ordinary RHF driver ----------------------------------------------------

// A record keeps the length of its first write: the one-electron records of a relativistic run
// were first written over the uncontracted basis, so a shorter matrix leads and zeros follow.
void rec_write(const Mat& a, int rec) {
    int32_t* dir = IOFILE.dir();
    if (dir[rec - 1] != -1 && DAIOLN.ifilen[rec] > int64_t(a.size())) {
        Mat padded(DAIOLN.ifilen[rec], 0.0);
        std::copy(a.begin(), a.end(), padded.begin());
        dawrit(IOFILE.idaf, dir, padded.data(), int64_t(padded.size()), rec, 0);
        return;
    }
    dawrit(IOFILE.idaf, dir, a.data(), int64_t(a.size()), rec, 0);
}
Mat rec_read(int64_t len, int rec) {
    Mat a(len);
    daread(IOFILE.idaf, IOFILE.dir(), a.data(), len, rec, 0);
    return a;
}
Mat pack(const Mat& a, int n) {
    Mat t(size_t(n) * (n + 1) / 2);
    for (int i = 0, k = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++k) t[k] = a[i + size_t(j) * n];
    return t;
}

// One RHF SCF at the current stage: the ordinary driver with the stage's nuclear repulsion. The
// first call sets the convergence aids' defaults and the symmetry transformation (C1 here). A
// stage that does not converge stops the run: its tables would be built on no energy.
bool moscf_ready = false;
bool moro_timed_out = false;  // a stage SCF stopped for the time limit
double moscf(bool one_iteration = false) {
    if (!moscf_ready) {
        ACONV.t1 = 1.0e-03, ACONV.t2 = 1.0e-04, ACONV.s0 = 0.4, ACONV.minit = 4;
        trmat();
        moscf_ready = true;
    }
    CONV.enucr = enuc_molecule();
    SCFSTATE.timed_out = false;
    rhfcl();
    INFOA.nqmt = SVINFO.num;  // the complex's basis has no dependence (checked at the start)
    // An SCF that stopped for the time limit ends the stages (the next time check); any other
    // that did not converge stops the run.
    if (SCFSTATE.timed_out) moro_timed_out = true;
    else if (FUNCT.e == 0 && !one_iteration) abrt();
    return CONV.etot;
}

// The starting orbitals and density of a stage run in the complex's basis, and the metric it
// works in: the reference orbitals v (record 316, or the RVS set of record 314) written as record
// 15, the density of the stage's occupied block as record 16, and for a constrained stage its
// overlap (record 12, constrained) with the orthonormalising matrix (record 45). Stage 100
// orthonormalises the reference orbitals in the complex's metric first; stage 200 takes them as
// they are (orthonormal in the block-diagonal metric of record 12); an RVS stage has the unit
// metric.
void gessmo(int stage, Mat v, bool rvs) {
    MOINFO.nmoro = stage;
    const int num = INFOA.num, n = MOINFO.nmono, l2 = num * (num + 1) / 2;
    const Mat s = unpack(rec_read(l2, 12), num);
    std::vector<double> st(l2), q(size_t(num) * num);
    int nocc = INFOA.na, first = 1;
    if (stage == 100 || stage == 200) {
        guess_make_q(st.data(), q.data());
        if (stage == 100) gram_schmidt(v, s, num, num);
    } else if (rvs) {
        Mat unit(size_t(num) * num, 0.0);
        for (int k = 0; k < num; ++k) unit[k + size_t(k) * num] = 1;
        rec_write(pack(unit, num), 12);
        rec_write(unit, 45);
        INFOA.nqmt = num;
    } else {
        rec_write(pack(ctmotr(stage, s, v, num), num), 12);
        guess_make_q(st.data(), q.data());
        if (stage > 2 * n && stage <= 5 * n) {
            const int m = moro_monomer(stage, n);
            nocc = MOINFO.nel[m] / 2;
            for (int k = 1; k < m; ++k) first += MOINFO.nel[k] / 2;
        }
    }
    rec_write(v, scfrec::VECA);
    std::vector<double> e(num, 0.0);
    GuessSwitches quiet;
    iniden(Word8("MOSAVED"), e.data(), 0, &GSSORD.iorder[1], &GSSORD.jorder[1], quiet, nocc, first);
}

// The bare-nucleus Hamiltonian of a constrained stage in the reference-orbital basis (record 11).
void ctint1() {
    const int num = INFOA.num, l2 = num * (num + 1) / 2;
    Mat h = rec_read(l2, 11), w(size_t(num) * num), v(size_t(num) * num), r(size_t(num) * num);
    ctmotr(w.data(), h.data(), v.data(), r.data(), num);
    rec_write(h, 11);
}

// The Hamiltonian and overlap last saved by the one-electron step back as records 11 and 12,
// undoing what a constrained stage's set-up wrote there.
void momem_restore() {
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    rec_write(rec_read(l2, 311), 11);
    rec_write(rec_read(l2, 312), 12);
}

// The one-electron matrices without coupling between monomers: the Hamiltonian and overlap last
// saved by the one-electron step (records 311, 312) made block-diagonal by monomer, as records 11
// and 12.
void zrint1() {
    const int num = INFOA.num, iw = IOFILE.iw;
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    if (OUTPUT.nprint != -5 && master())
        fwrite(iw, "(/,10X,20(1H*),'1 ELECTRON INTEGRALS',/,10X,'FOR SA(1)SB(2) = 0 ',20(1H*))");
    Mat h = rec_read(l2, 311), s = rec_read(l2, 312);
    for (int i = 2; i <= MOINFO.nmono; ++i)
        for (int r = MOINFO.ioff[i] + 1; r <= MOINFO.ioff[i] + MOINFO.nbf[i]; ++r) {
            const int64_t row = int64_t(r) * (r - 1) / 2;
            std::fill_n(h.data() + row, MOINFO.ioff[i], 0.0);
            std::fill_n(s.data() + row, MOINFO.ioff[i], 0.0);
        }
    rec_write(h, 11);
    rec_write(s, 12);
    if (master()) fwrite(iw, "(/,1X,'...... END OF ONE-ELECTRON INTEGRALS ......')");
}

// The start of monomer m's own-basis stage: its orbitals from its $VEC group or the core
// Hamiltonian, their density and the orthonormalising matrix of its metric, each as an
// nbf(m)-order matrix at the start of its record (records 15, 16, 17 and 45 keep the complex's
// lengths).
void monomer_start(int m, const OneE& one) {
    const int nb = MOINFO.nbf[m], no = MOINFO.nel[m] / 2, l1s = SVINFO.num;
    const Mat c = monomer_guess(m, one.h, one.s, nb, 0);
    const Mat q = orthonormaliser(one.s, nb);
    Mat v(size_t(l1s) * l1s, 0.0), qs(size_t(l1s) * l1s, 0.0), d(size_t(l1s) * (l1s + 1) / 2, 0.0), e(l1s, 0.0);
    std::copy(c.begin(), c.end(), v.begin());
    std::copy(q.begin(), q.end(), qs.begin());
    for (int i = 0, k = 0; i < nb; ++i)
        for (int j = 0; j <= i; ++j, ++k) {
            double x = 0;
            for (int o = 0; o < no; ++o) x += c[i + size_t(o) * nb] * c[j + size_t(o) * nb];
            d[k] = 2 * x;
        }
    rec_write(v, scfrec::VECA);
    rec_write(d, scfrec::DENA);
    rec_write(e, scfrec::EIGA);
    rec_write(qs, scfrec::QMAT);
    INFOA.nqmt = nb;
}

// The integral step's in-memory block is the complex's: while a stage reads sifted integrals
// from AOINTS it is set aside (the sift takes its integrals too).
constexpr int kOrdint = 24, kAoints = 8;
Int2ic int2ic_kept;
bool int2ic_aside = false;
void aoints_in_use() {
    if (!int2ic_aside) int2ic_kept = INT2IC, INT2IC.nintic = 0, INT2IC.inmem = 0, int2ic_aside = true;
    IOFILE.is = kAoints;
}
void ordint_in_use() {
    if (int2ic_aside) INT2IC = int2ic_kept, int2ic_aside = false;
    IOFILE.is = kOrdint;
}

// Copies the complex's integrals that keep(i, j, k, l) accepts, their indices less shift, onto
// AOINTS, which then becomes the AO-integral unit, and prints the count. Every process sifts its
// own share.
template <class Keep>
void sift(Keep&& keep, int shift) {
    const int64_t nintmx = INTFIL.nintmx;
    std::vector<double> in(nintmx + 1), out(nintmx + 1);
    std::vector<int32_t> inl(2 * (nintmx + 1)), outl(2 * (nintmx + 1));
    int64_t nout = 0, nrec = 0, total = 0;
    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 1;
    seqrew(kOrdint);
    seqrew(kAoints);
    auto take = [&](const double* v, const int32_t* lab, int64_t cnt) {
        for (int64_t m = 0; m < cnt; ++m) {
            int i, j, k, l;
            unpack_label(lab, m, i, j, k, l);
            if (!keep(i, j, k, l)) continue;
            out[nout] = v[m];
            pack_label(outl.data(), nout, i - shift, j - shift, k - shift, l - shift);
            ++total;
            if (++nout == nintmx) {
                pwrit(kAoints, out.data(), outl.data(), int32_t(nout), nintmx);
                ++nrec;
                nout = 0;
            }
        }
    };
    const Int2ic& ic = int2ic_aside ? int2ic_kept : INT2IC;
    bool file = true;
    if (ic.nintic > 0 && ic.values != nullptr) {
        take(ic.values, ic.labels, ic.inmem);
        file = ic.inmem >= ic.nintic;
    }
    while (file) {
        int32_t cnt = 0;
        pread(kOrdint, in.data(), inl.data(), cnt, nintmx);
        if (cnt == 0) break;
        const int64_t c = std::llabs(int64_t(cnt));
        if (c > nintmx) abrt();
        take(in.data(), inl.data(), c);
        if (cnt < 0) break;
    }
    pwrit(kAoints, out.data(), outl.data(), -int32_t(nout), nintmx);
    ++nrec;
    seqrew(kAoints);
    seqrew(kOrdint);
    PAR.dskwrk = dsk;
    aoints_in_use();
    if (master())
        fwrite(IOFILE.iw, "(1X,I10,' INTEGRALS IN',I7,' RECORDS OF',I6,' INTEGRALS WRITTEN ON UNIT',I3)", total, nrec,
               nintmx, kAoints);
}

// Monomer m's own integrals, renumbered over its basis.
void moijkl(int m) {
    if (master()) fwrite(IOFILE.iw, "(/,/,1X,'SIFTING INTEGRALS FOR MONOMER',I4,' FROM FILE',I4)", m, kOrdint);
    if (OUTPUT.nopk != 1) stop_with("CANNOT SORT INT2 WITH NOPK=.FALSE.");
    const int lo = MOINFO.ioff[m], hi = lo + MOINFO.nbf[m];
    auto in = [&](int p) { return p > lo && p <= hi; };
    sift([&](int i, int j, int k, int l) { return in(i) && in(j) && in(k) && in(l); }, lo);
}

// The complex's integrals without those of a pair of basis functions on different monomers.
void zrint2() {
    if (master()) fwrite(IOFILE.iw, "(/,/,1X,'SIFTING INTEGRALS FROM FILE',I4)", kOrdint);
    if (OUTPUT.nopk != 1) stop_with("CAN NOT SORT INT2");
    const int n = INFOA.num;
    std::vector<int> mon(n + 1);
    for (int p = 1; p <= n; ++p) mon[p] = monomer_of_bf(p - 1);
    sift([&](int i, int j, int k, int l) { return mon[i] == mon[j] && mon[k] == mon[l]; }, 0);
}

// The time check between stages. Each process has its own CPU time, so the master's decides for
// all of them: processes that disagreed would part ways, some stopping while others went on into
// the next stage's global sums.
bool time_up() {
    int32_t up = 0;
    if (master()) {
        double cpu = 0;
        tsecnd(cpu);
        up = (RESTAR.timlim > 0 && cpu >= RESTAR.timlim) || moro_timed_out ? 1 : 0;
    }
    if (PAR.nproc > 1) pxj_bcast(354, 'I', &up, 1, 0);
    return up != 0;
}

}  // namespace

void morox() {
    const int iw = IOFILE.iw;
    const Moinfo& mo = MOINFO;
    std::array<double, MXMORO + 1> e6{}, e7{}, e8{}, e9{}, e2s{};

    if (OPTSCF.dirscf != 0) stop_with("DIRECT SCF IS NOT IMPLEMENTED FOR MOROKUMA ANALYSIS");
    if (INFOA.nqmt < INFOA.num) {
        if (master())
            fwrite(iw,
                   "(1X,'LINEAR DEPENDENCE FOUND OR SPHERICAL HARMONICS IN USE',/,1X,'MOROKUMA ANALYSIS IS NOT YET "
                   "PROGRAMMED FOR THIS:',/,1X,'NUM=',I8,' NQMT=',I8)",
                   INFOA.num, INFOA.nqmt);
        abrt();
    }
    if (master()) lwrite(iw, "MOROKUMA ANALYSIS DOES NOT APPLY SYMMETRY OPERATION");
    SYMTRY.nt = 1;
    if (ORDOPT.norder == 1) {
        ORDOPT.norder = 0;
        if (master())
            lwrite(iw, "MOROKUMA ANALYSIS DOES NOT SUPORT INTEGRAL SORTING THIS OPTION IS TURNED OFF AUTOMATICLY");
    }
    if (!(WFNOPT.scftyp == "RHF")) stop_with("MOROKUMA ANALYSIS WORKS ONLY FOR SCFTYP = RHF");
    // Every stage is an RHF SCF of its own monomers, basis and electrons; with $SCFMI the RHF driver
    // would hand each of them to SCF-MI, whose fragment blocks are fixed for the whole complex (a
    // monomer stage then has a singular orbital overlap, a constrained stage a Fock matrix built
    // from a density in the wrong basis). Stop before any integral is computed.
    if (MIOPT.mirun == 1) stop_with("SCF-MI ($SCFMI) CANNOT BE USED IN A MOROKUMA ANALYSIS");
    // Effective and model core potentials (ecpint, mcp_oneei), the applied field (efld1, enuc) and
    // the DK, RESC and NESC Hamiltonians (hsandt, pvpint, qrelx, handtr over the stage's own
    // functions) all take the stage's ranges.

    moroin();
    double eread[kMaxEmoro];
    int nread = 0;
    rdeng(eread, nread);
    int next = 0;
    auto waiting = [&] { return next < nread; };
    MOINFO.nmoro = 0;
    morost();
    const int n = mo.nmono, num = INFOA.num, na = INFOA.na;
    if (RUNOPT.exetyp == "CHECK") return;

    std::array<double, 5 * MXMORO + 1> e{};
    double emon = 0, efull = 0, e1 = 0, e2 = 0, e3 = 0, e4 = 0, e6start = 0;
    bool done = false;

    // The complex's one-electron matrices first: every later record is at most their size.
    const OneE whole = one_electron(0);
    // The complex's two-electron integrals, once, on the AO-integral unit.
    if (RESTAR.irest <= 1) {
        const int32_t parall = PAR.parall;
        PAR.parall = 1;
        jandk();
        PAR.parall = parall;
    }
    // A run that stops after its first iteration, for that iteration's energy (SVINFO).
    auto first_iteration = [&] {
        const int32_t maxit = SCFOPT.maxit;
        SCFOPT.maxit = 1;
        moscf(true);
        SCFOPT.maxit = maxit;
        return SVINFO.e1st;
    };

    // Monomers in their own basis; their orbitals are the reference orbitals.
    std::vector<Mat> cmon(n + 1);
    Mat ref(size_t(num) * num, 0.0);  // column order: occupied of 1..N, then virtual of 1..N
    do {
        if (time_up()) break;
        bool out = false;
        for (int i = 1; i <= n && !out; ++i) {
            RESTAR.irest = 0;
            report("RUNNING FOR MONOMER", 22, i);
            const OneE one = one_electron(i);
            monomer_start(i, one);
            moijkl(i);
            e[i] = moscf();
            ordint_in_use();
            // The monomer's orbitals, nbf(i) x nbf(i) at the start of record 15.
            const int nb = mo.nbf[i];
            cmon[i] = rec_read(int64_t(num) * num, scfrec::VECA);
            cmon[i].resize(size_t(nb) * nb);
            emon += e[i];
            if (MOINFO.rdeng && waiting()) {
                if (std::fabs(e[i] - eread[next]) > 1e-7) stop_with("READ IN ENERGY IS NOT IDENTICAL TO THE RECALCULATED");
                ++next;
            }
            out = time_up();
        }
        if (out) break;
        // The reference orbitals over the complex's basis.
        int occ = 0, vir = na;
        for (int i = 1; i <= n; ++i) {
            const int nb = mo.nbf[i], no = mo.nel[i] / 2, o = mo.ioff[i];
            for (int k = 0; k < nb; ++k) {
                const int col = k < no ? occ++ : vir++;
                for (int r = 0; r < nb; ++r) ref[size_t(o + r) + size_t(col) * num] = cmon[i][r + size_t(k) * nb];
            }
        }
        // The monomers' orbitals (record 313), and the reference orbitals compact, occupied ones of
        // every monomer first (record 315), and over the complex's basis (record 316).
        {
            Mat own, compact;
            for (int i = 1; i <= n; ++i) own.insert(own.end(), cmon[i].begin(), cmon[i].end());
            for (int pass = 0; pass < 2; ++pass)
                for (int i = 1; i <= n; ++i) {
                    const int nb = mo.nbf[i], no = mo.nel[i] / 2;
                    const auto from = cmon[i].begin() + (pass == 0 ? 0 : size_t(no) * nb);
                    compact.insert(compact.end(), from, from + size_t(pass == 0 ? no : nb - no) * nb);
                }
            rec_write(own, morec::MONOMER_ORBITALS);
            rec_write(compact, morec::COMPACT_ORBITALS);
            rec_write(ref, morec::REFERENCE_ORBITALS);
        }
        MOINFO.nmoro = 0;
        // Orbitals of one monomer in the full basis: position 1 + the occupied of the monomers before.
        auto first_occ = [&](int m) {
            int f = 0;
            for (int k = 1; k < m; ++k) f += mo.nel[k] / 2;
            return f;
        };
        // Full-basis monomer stages.
        if (mo.bsse || mo.rvs) {
            for (int i = 1; i <= n && !out; ++i) {
                const int j = mo.iequm[i];
                if (j != 0) {
                    if (mo.bsse) {
                        e[n + i] = e[n + j], e[2 * n + i] = e[2 * n + j], e[3 * n + i] = e[3 * n + j];
                        efull += e[n + i];
                    }
                    if (mo.rvs) e[4 * n + i] = e[4 * n + j];
                    continue;
                }
                RESTAR.irest = 0;
                bool have_one = false;
                for (int sub = 1; sub <= 4 && !out; ++sub) {
                    if (sub <= 3 && !mo.bsse) continue;
                    if (sub == 4 && !mo.rvs) continue;
                    const int stage = sub * n + i;
                    if (MOINFO.rdeng && waiting()) {
                        e[stage] = eread[next++];
                        if (sub == 1) efull += e[stage];
                        continue;
                    }
                    if (!have_one) {
                        one_electron(n + i);
                        have_one = true;
                    }
                    static const char* const banner[5] = {"", "RUNNING FOR MONOMER (WITH BSSE)",
                                                          "RUNNING FOR MONOMER (WITH BSSE VIR)",
                                                          "RUNNING FOR MONOMER (WITH BSSE OCC)",
                                                          "RUNNING FOR MONOMER (BSSE WITH ALL VIR)"};
                    static const int dash[5] = {0, 34, 38, 38, 42};
                    report(banner[sub], dash[sub], i);
                    MOINFO.nmoro = stage;
                    if (sub == 1) {
                        Word8 guess;
                        guesmo(guess);
                    } else {
                        // The matrices of the one-electron step, undoing the last sub-stage's.
                        if (sub == 3 || (sub == 4 && mo.bsse)) momem_restore();
                        gessmo(stage, ref, false);
                        ctint1();
                    }
                    e[stage] = moscf();
                    if (sub == 1) efull += e[stage];
                    out = time_up();
                }
            }
            if (out) break;
        }
        MOINFO.nmoro = 0;
        if (time_up()) break;

        // E3 and E4: the complex from the orthonormalised monomer orbitals.
        report("RUNNING FOR E3 AND E4", 21, 0);
        {
            const bool once = MOINFO.rdeng && waiting();
            // The complex's one-electron matrices, also kept as the ones last saved.
            const Mat hw = pack(whole.h, num), sw = pack(whole.s, num);
            rec_write(hw, 11), rec_write(sw, 12), rec_write(hw, 311), rec_write(sw, 312);
            gessmo(100, ref, false);
            MOINFO.nmoro = 0;
            if (once) {
                e3 = first_iteration();
                e4 = eread[next++];
            } else {
                e4 = moscf();
                e3 = SVINFO.e1st;
            }
            if (time_up()) break;
        }

        // Split charge transfer.
        if (mo.ctpspl) {
            e6start = 0;
            for (int i = 1; i <= n && !out; ++i) {
                const int j = mo.iequm[i];
                if (j != 0) {
                    e6[i] = e6[j];
                    continue;
                }
                const int stage = 1000 + i;
                if (MOINFO.rdeng && waiting()) {
                    // One iteration only, for the first-iteration energy.
                    if (e6start == 0) {
                        report("RUNNING FOR E6 (SPLIT), IMOL =", 33, i);
                        momem_restore();
                        gessmo(stage, ref, false);
                        ctint1();
                        e6start = first_iteration();
                    }
                    e6[i] = eread[next++];
                    continue;
                }
                report("RUNNING FOR E6 (SPLIT), IMOL =", 33, i);
                momem_restore();
                gessmo(stage, ref, false);
                ctint1();
                e6[i] = moscf();
                e6start = SVINFO.e1st;
                out = time_up();
            }
            if (out) break;
        }
        if (mo.ctplx) {
            for (int i = 1; i <= n && !out; ++i) {
                const int j = mo.iequm[i];
                if (j != 0) {
                    e7[i] = e7[j];
                    continue;
                }
                if (MOINFO.rdeng && waiting()) {
                    e7[i] = eread[next++];
                    continue;
                }
                report("RUNNING FOR E7 (SPLIT), IMOL =", 33, i);
                momem_restore();
                gessmo(1000 + n + i, ref, false);
                ctint1();
                e7[i] = moscf();
                out = time_up();
            }
            if (out) break;
        }
        if (mo.rvs) {
            // The reference orbitals orthonormalised with monomer m's between the others' occupied
            // and the others' virtual orbitals, then put back in their order.
            auto rvs_orbitals = [&](int m) {
                std::vector<int> order;
                const int f = first_occ(m), no = mo.nel[m] / 2;
                int vf = na;
                for (int k = 1; k < m; ++k) vf += mo.nbf[k] - mo.nel[k] / 2;
                const int nv = mo.nbf[m] - no;
                for (int c = 0; c < na; ++c)
                    if (c < f || c >= f + no) order.push_back(c);
                for (int c = f; c < f + no; ++c) order.push_back(c);
                for (int c = vf; c < vf + nv; ++c) order.push_back(c);
                for (int c = na; c < num; ++c)
                    if (c < vf || c >= vf + nv) order.push_back(c);
                Mat moved(size_t(num) * num);
                for (int c = 0; c < num; ++c)
                    std::copy_n(ref.data() + size_t(order[c]) * num, num, moved.data() + size_t(c) * num);
                gram_schmidt(moved, whole.s, num, num);
                Mat back(size_t(num) * num);
                for (int c = 0; c < num; ++c)
                    std::copy_n(moved.data() + size_t(c) * num, num, back.data() + size_t(order[c]) * num);
                return back;
            };
            for (int pass = 0; pass < 2 && !out; ++pass) {
                for (int i = 1; i <= n && !out; ++i) {
                    auto& target = pass == 0 ? e8 : e9;
                    const int j = mo.iequm[i];
                    if (j != 0) {
                        target[i] = target[j];
                        continue;
                    }
                    if (MOINFO.rdeng && waiting()) {
                        target[i] = eread[next++];
                        continue;
                    }
                    if (pass == 0) report("RUNNING FOR E8 (RVS POL), IMOL =", 35, i);
                    else report("RUNNING FOR E9 (RVS CT), IMOL =", 34, i);
                    const int stage = pass == 0 ? 1200 + n + i : 1000 + 2 * n + i;
                    momem_restore();
                    const Mat rv = rvs_orbitals(i);
                    rec_write(rv, morec::RVS_ORBITALS);
                    gessmo(stage, rv, true);
                    ctint1();
                    target[i] = moscf();
                    out = time_up();
                }
            }
            if (out) break;
        }

        // E1 and E2: the complex without intermonomer overlap and exchange.
        MOINFO.nmoro = 0;
        // The stages without intermonomer exchange read their integrals sifted onto AOINTS.
        bool sifted = false;
        e1 = 0;
        {
            const bool skip = MOINFO.rdeng && waiting() && mo.ctpspl;
            const bool once = MOINFO.rdeng && waiting() && !mo.ctpspl;
            if (skip) {
                e2 = eread[next++];
            } else {
                report("RUNNING FOR E1 AND E2", 21, 0);
                if (!sifted) zrint2(), sifted = true;
                zrint1();
                gessmo(200, ref, false);
                MOINFO.nmoro = 0;
                if (once) {
                    e1 = first_iteration();
                    e2 = eread[next++];
                } else {
                    e2 = moscf();
                    e1 = SVINFO.e1st;
                }
                if (time_up()) break;
            }
        }
        if (mo.ctpspl) {
            for (int i = 1; i <= n && !out; ++i) {
                const int j = mo.iequm[i];
                if (j != 0) {
                    e2s[i] = e2s[j];
                    continue;
                }
                const int stage = 1200 + i;
                if (MOINFO.rdeng && waiting()) {
                    if (e1 == 0) {
                        report("RUNNING FOR E2 (SPLIT), IMOL =", 33, i);
                        if (!sifted) zrint2(), sifted = true;
                        MOINFO.nmoro = stage;
                        zrint1();
                        gessmo(stage, ref, false);
                        ctint1();
                        e1 = first_iteration();
                    }
                    e2s[i] = eread[next++];
                    continue;
                }
                report("RUNNING FOR E2 (SPLIT), IMOL =", 33, i);
                if (!sifted) zrint2(), sifted = true;
                MOINFO.nmoro = stage;
                zrint1();
                gessmo(stage, ref, false);
                ctint1();
                e2s[i] = moscf();
                e1 = SVINFO.e1st;
                out = time_up();
            }
            if (out) break;
        }
        done = true;
    } while (false);
    // The complex's integral file is the AO-integral unit again.
    ordint_in_use();
    MOINFO.nmoro = 0;

    if (done && master()) {
        const double es = e1 - emon, ex = e3 - e1, pl = e2 - e1, de = e4 - emon;
        double ct = 0, plsum = 0;
        std::array<double, MXMORO + 1> cti{}, pli{}, cpx{}, delex{}, delct{};
        for (int i = 1; i <= n; ++i) {
            cti[i] = e6[i] - e6start;
            ct += cti[i];
            pli[i] = e2s[i] - e1;
            plsum += pli[i];
            cpx[i] = e7[i] - e3;
            delex[i] = e[i] - e[3 * n + i];
            delct[i] = e[i] - e[2 * n + i];
        }
        const double mix = de - es - ex - pl - ct, pmix = pl - plsum;
        double ctplx = 0;
        for (int i = 1; i <= n; ++i) ctplx += cpx[i];
        const double res = de - es - ex - ctplx;
        fwrite(iw, "(/,10X,36(1H-),/,10X,'RESULTS OF KITAURA-MOROKUMA ANALYSIS',/,10X,36(1H-),/)");
        fwrite(iw, "(41X,'HARTREE',4X,'KCAL/MOLE')");
        line("ELECTROSTATIC ENERGY             ES=", es);
        line("EXCHANGE REPULSION ENERGY        EX=", ex);
        line("POLARIZATION ENERGY              PL=", pl);
        if (mo.ctpspl) {
            line("CHARGE TRANSFER ENERGY           CT=", ct);
            line("HIGH ORDER COUPLING ENERGY      MIX=", mix);
        }
        if (mo.ctplx) {
            line("CT + PL + X,                  CTPLX=", ctplx);
            line("HIGH ORDER COUPLING FOR CPLX,   RES=", res);
        }
        line("TOTAL INTERACTION ENERGY,   DELTA-E=", de);
        if (mo.ctpspl) {
            lwrite(iw);
            lwrite(iw, "DECOMPOSITION OF CT");
            for (int i = 1; i <= n; ++i) line_mon("CHARGE TRANSFER ENERGY, MON=", i, "  CT=", cti[i]);
            lwrite(iw);
            lwrite(iw, "DECOMPOSITION OF PL");
            for (int i = 1; i <= n; ++i) line_mon("EPL,                    MON=", i, "  PL=", pli[i]);
            line("HIGH ORDER COUPLING FOR PL,    PMIX=", pmix);
        }
        if (mo.ctplx) {
            lwrite(iw);
            lwrite(iw, "DECOMPOSITION OF CTPLX");
            for (int i = 1; i <= n; ++i) line_mon("CT + PL + X,            MON=", i, " CPX=", cpx[i]);
        }
        if (mo.bsse) {
            double sdelex = 0, sdelct = 0, rest = 0;
            for (int i = 1; i <= n; ++i) {
                sdelex += delex[i];
                sdelct += delct[i];
                rest += e[i] - e[n + i] - delct[i] - delex[i];
            }
            lwrite(iw);
            lwrite(iw, "BASIS SET SUPERPOSITION ERROR");
            line("TOTAL INT WITH BSSE,  DELTA-E(BSSE)=", e4 - efull);
            line("BSSE CORRECTION,            E(BSSE)=", emon - efull);
            lwrite(iw);
            line("EEX WITH BSSE              EX(BSSE)=", ex + sdelex);
            for (int i = 1; i <= n; ++i) line_mon("EEX WITH BSSE     MON=", i, "    DEL EX=", delex[i]);
            lwrite(iw);
            if (mo.ctpspl) {
                line("ECT WITH BSSE              CT(BSSE)=", ct + sdelct);
                for (int i = 1; i <= n; ++i) line_mon("ECT WITH BSSE     MON=", i, "    DEL CT=", delct[i]);
                for (int i = 1; i <= n; ++i) line_mon("ECT WITH BSSE     MON=", i, "  CT(BSSE)=", cti[i] + delct[i]);
                lwrite(iw);
                line("EMIX WITH BSSE           EMIX(BSSE)=", mix + rest);
                lwrite(iw);
            }
            if (mo.ctplx) {
                line("ECTPLX WITH BSSE        CTPLX(BSSE)=", ctplx + sdelct);
                for (int i = 1; i <= n; ++i) line_mon("ECTPLX WITH BSSE  MON=", i, " DEL CTPLX=", delct[i]);
                for (int i = 1; i <= n; ++i) line_mon("ECTPLX WITH BSSE  MON=", i, " CTPLX(BS)=", cpx[i] + delct[i]);
                lwrite(iw);
                line("ERES WITH BSSE           ERES(BSSE)=", res + rest);
                lwrite(iw);
            }
        }
        if (mo.rvs) {
            fwrite(iw, "(/,10X,23(1H-),/,10X,'RESULTS OF RVS ANALYSIS',/,10X,23(1H-),/)");
            fwrite(iw, "(40X,'HARTREE',4X,'KCAL/MOLE')");
            line("ES (ELECTROSTATIC, OR COULOMB)    ", es);
            line("EX (EXCHANGE REPULSION)           ", ex);
            double pol = 0, ctr = 0, bvir = 0;
            std::array<double, MXMORO + 1> poli{}, ctri{}, bviri{};
            for (int i = 1; i <= n; ++i) {
                poli[i] = e8[i] - e3;
                bviri[i] = e[4 * n + i] - e[i];
                ctri[i] = e9[i] - e8[i] - bviri[i];
                pol += poli[i], ctr += ctri[i], bvir += bviri[i];
            }
            for (int i = 1; i <= n; ++i)
                fwrite(iw, "(1X,'POL         MONOMER',I3,12X,F12.6,3X,F8.2)", i, poli[i], poli[i] * kKcal);
            for (int i = 1; i <= n; ++i)
                fwrite(iw, "(1X,'CT          MONOMER',I3,12X,F12.6,3X,F8.2)", i, ctri[i], ctri[i] * kKcal);
            lwrite(iw);
            auto total = [&](const char* label, double v) {
                fwrite(iw, "(10X,A,F12.6,3X,F8.2)", std::string(label), v, v * kKcal);
            };
            total("TOTAL COULOMB/EXCHANGE   ", es + ex);
            total("TOTAL POLARIZATION       ", pol);
            total("TOTAL CHARGE TRANSFER    ", ctr);
            total("TOTAL OF CEX+POL+CT      ", es + ex + pol + ctr);
            total("TOTAL INTERACTION ENERGY ", de);
            lwrite(iw);
            for (int i = 1; i <= n; ++i)
                fwrite(iw, "(1X,'BSSE(VIR)   MONOMER',I3,12X,F12.6,3X,F8.2)", i, bviri[i], bviri[i] * kKcal);
            fwrite(iw, "(1X,'TOTAL BSSE         ',15X,F12.6,3X,F8.2)", bvir, bvir * kKcal);
            line("BSSE CORRECTED TOTAL INTERACTION  ", de - bvir);
            lwrite(iw);
        }
    }
    if (master()) lwrite(iw, "... END OF MOROKUMA DECOMPOSITION ...");
    timit(1);
}

}  // namespace korvid
