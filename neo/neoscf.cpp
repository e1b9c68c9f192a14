// The nuclear set-up before the SCF, the nuclear guess ($GESNMO, $VECPRO), the NEO step of every
// electronic SCF iteration (one nucleus by one diagonalisation, several by a restricted
// open-shell loop with DIIS), the orbital output and punch, and the run driver.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/eigen.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/lu.h"
#include "core/matrix.h"
#include "core/neo_steps.h"
#include "core/orthog.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/nameio.h"
#include "integrals/integrals.h"
#include "neo/neo.h"
#include "neo/neo_internal.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
int64_t tri(int i, int j) { return i >= j ? int64_t(i) * (i - 1) / 2 + j : int64_t(j) * (j - 1) / 2 + i; }
void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

struct Dims {
    int n = NUCMOI.nnucbf;
    int64_t l2 = int64_t(n) * (n + 1) / 2, l3 = int64_t(n) * n;
};

// Canonical orthonormaliser of the nuclear overlap; returns the count kept.
int nuclear_q(const double* s, double* q) {
    const int n = NUCMOI.nnucbf;
    std::vector<double> e(n), wrk(8 * size_t(n));
    std::vector<int> iwrk(n);
    int l0 = 0;
    qmatrx(s, q, e.data(), wrk.data(), iwrk.data(), l0, n, n, false);
    return l0;
}

// F' = Q^T F Q, its eigenpairs, C = Q C'.
void nuclear_diag(const double* f, const double* q, int l0, double* c, double* eig) {
    const int n = NUCMOI.nnucbf;
    std::vector<double> fp(size_t(l0) * (l0 + 1) / 2 + 1), wrk(8 * size_t(std::max(n, l0)) + size_t(n) * n);
    std::vector<int> iwrk(std::max(n, l0));
    tftri(fp.data(), f, q, wrk.data(), l0, n, n);
    std::fill(c, c + size_t(n) * n, 0.0);
    std::fill(eig, eig + n, 0.0);
    int ierr = 0;
    gldiag(n, l0, l0, fp.data(), wrk.data(), eig, c, ierr, iwrk.data());
    tfsqb(c, q, wrk.data(), l0, n, n);
}

void density(double* p, const double* c, const std::vector<double>& occ) {
    const int n = NUCMOI.nnucbf;
    dmtx(p, c, occ.data(), n, n, n);
}

bool debug_on() { return master() && OUTPUT.nprint == 5; }

// ------------------------------------------------------------------ nuclear DIIS
struct NuclearDiis {
    std::vector<std::vector<double>> f, e;  // the stored Fock and error matrices, oldest first
    int itdiis = 1;
    bool started = false;
};

// Stores F and the error of this iteration and, once started, replaces F by the extrapolation.
// Returns the largest error element (in the orthonormal basis).
double diis_nu(NuclearDiis& d, const double* q, double* f, double* err, int ncall) {
    const int n = NUCMOI.nnucbf;
    const int64_t l2 = int64_t(n) * (n + 1) / 2, l3 = int64_t(n) * n;
    const int maxdii = std::max(DIISSO.maxdii, 2);
    if (d.itdiis >= 200) return 0.0;
    // The error in the orthonormal basis: Q^T E Q.
    std::vector<double> w(l3, 0.0), qe(l3, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0;
            for (int k = 0; k < n; ++k) s += q[size_t(i) * n + k] * err[size_t(j) * n + k];
            w[size_t(j) * n + i] = s;
        }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0;
            for (int k = 0; k < n; ++k) s += w[size_t(k) * n + i] * q[size_t(j) * n + k];
            qe[size_t(j) * n + i] = s;
        }
    std::copy(qe.begin(), qe.end(), err);
    double errmax = 0;
    for (int64_t k = 0; k < l3; ++k) errmax = std::max(errmax, std::fabs(err[k]));
    if (debug_on()) {
        lwrite(IOFILE.iw, "ERROR MATRIX IN O.N.B.");
        prsq(err, n, n, n);
    }
    std::vector<double> fv(f, f + l2), ev(err, err + l3);
    if (!d.started) {
        // The vector stays only until the next one while the error is above the threshold.
        d.f.assign(1, fv);
        d.e.assign(1, ev);
        if (errmax > DIISSO.ethrsh && d.itdiis == 1) return errmax;
        d.started = true;
        ++d.itdiis;
        if (ncall == 1 && master()) fwrite(IOFILE.iw, "(10X,'* * *   INITIATING DIIS FOR NUCLEAR MOS   * * *')");
        return errmax;
    }
    d.f.push_back(fv);
    d.e.push_back(ev);
    ++d.itdiis;
    // The window of the last maxdii - 1 vectors.
    while (int(d.f.size()) > maxdii - 1) {
        d.f.erase(d.f.begin());
        d.e.erase(d.e.begin());
    }
    const int nv = int(d.f.size()) + 1;
    std::vector<double> b(size_t(nv) * nv, 0.0), coef(nv, 0.0);
    for (int r = 1; r < nv; ++r) {
        b[r] = b[size_t(r) * nv] = -1.0;
        for (int c = 1; c <= r; ++c) {
            double t = 0;
            const auto& er = d.e[r - 1];
            const auto& ec = d.e[c - 1];
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) t += er[size_t(j) * n + i] * ec[size_t(i) * n + j];
            b[size_t(c) * nv + r] = b[size_t(r) * nv + c] = t;
        }
    }
    if (debug_on()) {
        lwrite(IOFILE.iw, "DIIS EQUATIONS");
        prsq(b.data(), nv, nv, nv);
    }
    coef[0] = -1.0;
    // Gaussian elimination with partial pivoting; a vanishing pivot is a singular system.
    std::vector<double> a = b;
    bool singular = false;
    for (int k = 0; k < nv && !singular; ++k) {
        int piv = k;
        for (int r = k + 1; r < nv; ++r)
            if (std::fabs(a[size_t(k) * nv + r]) > std::fabs(a[size_t(k) * nv + piv])) piv = r;
        if (a[size_t(k) * nv + piv] == 0.0) {
            singular = true;
            break;
        }
        if (piv != k) {
            for (int c = 0; c < nv; ++c) std::swap(a[size_t(c) * nv + k], a[size_t(c) * nv + piv]);
            std::swap(coef[k], coef[piv]);
        }
        for (int r = k + 1; r < nv; ++r) {
            const double m = a[size_t(k) * nv + r] / a[size_t(k) * nv + k];
            for (int c = k; c < nv; ++c) a[size_t(c) * nv + r] -= m * a[size_t(c) * nv + k];
            coef[r] -= m * coef[k];
        }
    }
    if (singular) {
        if (master()) lwrite(IOFILE.iw, "DIIS EQUATIONS ARE SINGULAR, BOMBING");
        abrt();
    }
    for (int k = nv - 1; k >= 0; --k) {
        double s = coef[k];
        for (int c = k + 1; c < nv; ++c) s -= a[size_t(c) * nv + k] * coef[c];
        coef[k] = s / a[size_t(k) * nv + k];
    }
    if (debug_on()) {
        lwrite(IOFILE.iw, "DIIS INTERPOLATION COEFFICIENTS");
        fwrite(IOFILE.iw, "(1X,5F13.8)", std::span<const double>(coef.data(), nv));
    }
    std::fill(f, f + l2, 0.0);
    for (int c = 1; c < nv; ++c)
        for (int64_t k = 0; k < l2; ++k) f[k] += coef[c] * d.f[c - 1][k];
    if (debug_on()) {
        lwrite(IOFILE.iw, "DIIS INTERPOLATED ALPHA FOCK MATRIX IS");
        prtril(f, n);
    }
    return errmax;
}

void square(const double* p, double* s, int n) {
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) s[size_t(j - 1) * n + i - 1] = p[tri(i, j) - 1];
}

// ------------------------------------------------------------------ the guess
void nwfgsx() {
    const Dims z;
    const int n = z.n;
    std::vector<double> h(z.l2), s(z.l2), q(z.l3), c(z.l3), p(z.l2), fen(z.l2), k(z.l2, 0.0), f(z.l2), eig(n);
    rd(h.data(), z.l2, neorec::HNUC);
    rd(s.data(), z.l2, neorec::SNUC);
    const int l0 = nuclear_q(s.data(), q.data());
    wr(q.data(), z.l3, neorec::QNUC);
    const int64_t l2e = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    std::vector<double> d(l2e), db(l2e);
    rd(d.data(), l2e, scfrec::DENA);
    if (WFNOPT.scftyp == "ROHF" || WFNOPT.scftyp == "UHF") {
        rd(db.data(), l2e, scfrec::DENB);
        for (int64_t e = 0; e < l2e; ++e) d[e] += db[e];
    }
    neo_elnu_field_on_nuclei(d.data(), fen.data());
    if (NUCMOI.nqnuc > 1) {
        std::vector<double> p0(z.l2, 0.0);
        const int m = std::max(1, n / std::max(1, NUCMOI.nqnalp));
        for (int i = 1; i <= n; i += m) p0[tri(i, i) - 1] = 1.0;
        neo_nunu_fock(p0.data(), k.data());
    }
    for (int64_t e = 0; e < z.l2; ++e) f[e] = k[e] + fen[e] + h[e];
    nuclear_diag(f.data(), q.data(), l0, c.data(), eig.data());
    std::vector<double> occ(n, 0.0);
    for (int i = 0; i < std::min(NUCMOI.nqnalp, n); ++i) occ[i] = 1.0;
    density(p.data(), c.data(), occ);
    if (debug_on()) {
        lwrite(IOFILE.iw, "NEW ALPHA ORBITALS");
        prevnu(c.data(), eig.data(), l0, n, INFOA.num + 1, INFOA.num + n);
    }
    wr(c.data(), z.l3, neorec::VNUC);
    wr(p.data(), z.l2, neorec::DNUC);
    wr(eig.data(), n, neorec::ENUC);
}

void readmo_nu(int norb) {
    const Dims z;
    const int n = z.n;
    std::vector<double> s(z.l2), q(z.l3), v(z.l3, 0.0);
    rd(s.data(), z.l2, neorec::SNUC);
    nuclear_q(s.data(), q.data());
    wr(q.data(), z.l3, neorec::QNUC);
    if (norb <= 0) {
        if (master()) fwrite(IOFILE.iw, "(1X,'NORB, THE NUMBER OF NUCLEAR ORBITALS TO READ, WAS NOT GIVEN IN $GESNMO')");
        abrt();
    }
    norb = std::min(norb, n);
    int32_t status = 0;
    if (master()) {
        card_rewind(IOFILE.ir);
        std::string line;
        bool found = false;
        while (card_read_line(IOFILE.ir, line)) {
            std::string img = card_image(line);
            img.resize(8, ' ');
            for (char& ch : img)
                if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
            if (img == " $VECPRO") {
                found = true;
                break;
            }
        }
        if (!found) {
            fwrite(IOFILE.iw, "(31H NO $VECPRO INPUT FOUND - STOP )");
            status = 3;
        }
        for (int j = 1; j <= norb && status == 0; ++j)
            for (int kc = 1; (kc - 1) * 5 < n && status == 0; ++kc) {
                if (!card_read_line(IOFILE.ir, line)) {
                    fwrite(IOFILE.iw,
                           "(' *** ERROR: PREMATURE END OF ORBITAL INPUT ENCOUNTERED',/,'            LOOKING FOR "
                           "ORBITAL',I4,' ELEMENT',I4)",
                           j, kc);
                    status = 1;
                    break;
                }
                std::string img = card_image(line);
                img.resize(80, ' ');
                int f1 = 0, f2 = 0;
                bool ok = std::sscanf(img.substr(0, 2).c_str(), "%d", &f1) == 1 &&
                          std::sscanf(img.substr(2, 3).c_str(), "%d", &f2) == 1;
                if (!ok) {
                    fwrite(IOFILE.iw,
                           "(' *** ERROR: PREMATURE END OF ORBITAL INPUT ENCOUNTERED',/,'            LOOKING FOR "
                           "ORBITAL',I4,' ELEMENT',I4)",
                           j, kc);
                    status = 1;
                    break;
                }
                if (f1 != j % 100 || f2 != kc) {
                    fwrite(IOFILE.iw,
                           "(' *** ERROR READING THE MO COEFFICIENTS AT',2I4,/,'     THE INPUT VALUES WERE',2I4)", j,
                           kc, f1, f2);
                    status = 2;
                    break;
                }
                for (int m = 0; m < 5 && 5 * (kc - 1) + m < n; ++m) {
                    std::string fld = img.substr(5 + 15 * m, 15);
                    for (char& ch : fld)
                        if (ch == 'D' || ch == 'd') ch = 'E';
                    double x = 0;
                    if (std::sscanf(fld.c_str(), "%lf", &x) != 1) {
                        fwrite(IOFILE.iw,
                               "(' *** ERROR: PREMATURE END OF ORBITAL INPUT ENCOUNTERED',/,'            LOOKING FOR "
                               "ORBITAL',I4,' ELEMENT',I4)",
                               j, kc);
                        status = 1;
                        break;
                    }
                    v[size_t(j - 1) * n + 5 * (kc - 1) + m] = x;
                }
            }
        card_rewind(IOFILE.ir);
    }
    if (PAR.goparr()) pxj_bcast(350, 'I', &status, 1, 0);
    if (status != 0) abrt();
    if (PAR.goparr()) pxj_bcast(351, 'F', v.data(), int64_t(norb) * n, 0);
    // Columns past the ones read are completed to an orthonormal set in the nuclear metric, so the
    // clean-up and the SCF see a full set of orbitals.
    if (norb < n) {
        std::vector<double> wrk(size_t(8) * n + z.l3);
        std::vector<double> qs(z.l3);
        std::copy(q.begin(), q.end(), qs.begin());
        for (int j = norb; j < n; ++j)
            for (int i = 0; i < n; ++i) v[size_t(j) * n + i] = qs[size_t(j) * n + i];
        schmidt(v.data(), s.data(), wrk.data(), n, n, n);
    }
    wr(v.data(), z.l3, neorec::VNUC);
}

}  // namespace

void guess_nmo() {
    const int iw = IOFILE.iw;
    const int n = NUCMOI.nnucbf;
    Word8 guess(RESTAR.irest > 0 ? "MOSAVED" : "GESDEN");
    int32_t norb = 0, norder = 0, mix = 0, prtmo = 0, punmo = 0, symden = 0, purify = 0, insorb = 0;
    double tolz = 1.0e-8, tole = 1.0e-5;
    static std::vector<int32_t> iorder(8193), jorder(8193);
    for (int i = 1; i <= 8192; ++i) iorder[i] = jorder[i] = i;
    static const Word8 names[13] = {"GUESS", "NORB", "NORDER", "IORDER", "JORDER", "TOLZ", "TOLE",
                                    "MIX",   "PRTMO", "PUNMO", "SYMDEN", "PURIFY", "INSORB"};
    static const int32_t types[13] = {5, 1, 1, 81921, 81921, 3, 3, 0, 0, 0, 0, 0, 1};
    void* vars[13] = {&guess, &norb, &norder, &iorder[1], &jorder[1], &tolz, &tole,
                      &mix,   &prtmo, &punmo, &symden, &purify, &insorb};
    if (nameio(IOFILE.ir, Word8("GESNMO"), 13, names, types, vars) == 2) {
        if (master()) fwrite(iw, "(39H ERROR IN $GESNMO NAMELIST INPUT - STOP)");
        abrt();
    }
    if (guess == "MINGUESS" || guess == "EXTGUESS") guess = Word8("HUCKEL");
    static const char* known[] = {"HCORE", "HUCKEL", "MODAF", "SKIP", "MOREAD", "MOSAVED", "GESDEN"};
    bool ok = false;
    for (const char* k : known) ok = ok || guess == k;
    if (!ok) {
        if (master()) fwrite(iw, "(/,40X,'ERROR IN INITIAL NUCLEAR GUESS OPTION, GUESS =',A8)", guess.str());
        abrt();
    }
    if (master()) {
        fwrite(iw,
               "(/,10X,24(1H-),/,10X,24HNUCLEAR MO GUESS OPTIONS,/,10X,24(1H-),/,10X,'GUESS =',A8,10X,'NORB  =',I8,"
               "10X,'NORDER=',I8,/,10X,'MIX   =',L8,10X,'PRTMO =',L8,10X,'PUNMO =',L8,/,1P,10X,'TOLZ  =',E8.1,10X,"
               "'TOLE  =',E8.1,/,10X,'SYMDEN=',L8,10X,'PURIFY=',L8)",
               guess.str(), norb, norder, mix != 0, prtmo != 0, punmo != 0, tolz, tole, symden != 0, purify != 0);
        if (insorb > 0) fwrite(iw, "(10X,7HINSORB=,I8)", insorb);
    }
    if (WFNOPT.scftyp == "NONE" && !(guess == "MOREAD")) {
        if (master()) fwrite(iw, "(1X,'SCFTYP=NONE REQUIRES GUESS=MOREAD')");
        abrt();
    }
    if (guess == "SKIP" || guess == "MODAF") return;
    // gesmem_nu.
    const bool prtflg = RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "GUESS" || (OUTPUT.nprint == 2 && master());
    if (master()) fwrite(iw, "(/,1X,'INITIAL GUESS NUCLEAR ORBITALS GENERATED',' BY ',A8,' ROUTINE.')", guess.str());
    if (guess == "HUCKEL" || guess == "HCORE" || guess == "MOSAVED") abrt();
    // A check run makes no density guess and leaves record 444 alone.
    const bool made = guess == "MOREAD" || !(RUNOPT.exetyp == "CHECK");
    if (guess == "MOREAD") readmo_nu(norb);
    else if (made) nwfgsx();
    if (made) {
        std::vector<double> d(size_t(n) * n);
        rd(d.data(), int64_t(n) * n, neorec::VNUC);
        clenmo(d.data(), n, n, tolz, tole, iw, prtflg ? 1 : 0);
        wr(d.data(), int64_t(n) * n, neorec::VNUC);
        if (mix && master()) fwrite(iw, "(' HOMO AND LUMO MIXED TO BREAK ALPHA-BETA SYMMETRY')");
    }
    if (master()) fwrite(iw, "(1X,'.... END OF INITIAL NUCLEAR ORBITAL SELECTION ....')");
    timit(1);
}

void nuciden() {
    const Dims z;
    std::vector<double> c(z.l3), p(z.l2), occ(z.n, 0.0);
    for (int k = 0; k < std::min(NUCMOI.nqnalp, z.n); ++k) occ[k] = 1.0;
    rd(c.data(), z.l3, neorec::VNUC);
    density(p.data(), c.data(), occ);
    wr(p.data(), z.l2, neorec::DNUC);
}

[[noreturn]] void neo_not_available(const char* what);

void neoset(int32_t doone, int32_t doges) {
    // The NEO step is joined to the closed-shell SCF driver only.
    if (!(WFNOPT.scftyp == "RHF")) neo_not_available("THE NEO STEP FOR SCFTYP OTHER THAN RHF");
    const int nalp = NUCMOI.nqnalp, nbet = NUCMOI.nqnbet;
    if (NEOMTD.neoscf == "DIAGZN" && nalp + nbet > 1) neo_stop("ONLY ONE QM NUCLEUS ALLOWED WITH DIAGZN - ABORT");
    if (NEOMTD.neoscf == "RONHF" && nbet != 0) neo_stop("ONLY ALPHA SPINS ALLOWED WITH RONHF - ABORT");
    if (NEOMTD.neoscf == "RONHF" && NUCMOI.numult != NUCMOI.nqnuc + 1)
        neo_stop("NUCLEAR MULTIPLICITY DOES NOT MAKE SENSE - ABORT");
    if (NUCMOI.nqnuc > 1 && NUCMOI.numult == 2) neo_stop("NUCLEAR MULTIPLICITY DOES NOT MAKE SENSE - ABORT");
    // A direct nuclear build has no integral file: the supermatrix form has nowhere to go.
    if (NUCMOP.dirnuc && PKFIL.pk != 0)
        neo_stop("DIRNUC=.TRUE. CANNOT BE COMBINED WITH THE SUPERMATRIX OPTION (NOPK=0) - ABORT");
    if (doone) oneni();
    if (!NUCMOP.dirnuc && !(RUNOPT.exetyp == "CHECK")) neo_store_integrals(true, !(NEOMTD.neoscf == "DIAGZN"));
    if (doges) guess_nmo();
}

namespace {

// The electronic coupling step: the mean field of the new nuclear density on the electrons joins H.
void couple(const double* p, double* h, int l1) {
    const int64_t l2e = int64_t(l1) * (l1 + 1) / 2;
    std::vector<double> v(l2e);
    neo_elnu_field_on_electrons(p, v.data());
    if (debug_on()) {
        lwrite(IOFILE.iw, "SYMMETRIZED EL-NU TERM OF ELEC FOCK MATRIX");
        prtril(v.data(), l1);
    }
    for (int64_t e = 0; e < l2e; ++e) h[e] += v[e];
}

double nwfdia(double* h, const double* df, int l1) {
    const Dims z;
    const int n = z.n;
    std::vector<double> s(z.l2), hn(z.l2), q(z.l3), f(z.l2), c(z.l3), p(z.l2), eig(n), occ(n, 0.0);
    if (NUCMOI.nucst >= 1 && NUCMOI.nucst <= n) occ[NUCMOI.nucst - 1] = 1.0;
    rd(s.data(), z.l2, neorec::SNUC);
    const int l0 = nuclear_q(s.data(), q.data());
    wr(q.data(), z.l3, neorec::QNUC);
    rd(hn.data(), z.l2, neorec::HNUC);
    neo_elnu_field_on_nuclei(df, f.data());
    if (debug_on()) {
        lwrite(IOFILE.iw, "SYMMETRIZED NUCLEAR FOCK MATRIX");
        prtril(f.data(), n);
    }
    for (int64_t e = 0; e < z.l2; ++e) f[e] += hn[e];
    if (debug_on()) {
        lwrite(IOFILE.iw, "ALPHA TOTAL HAMILTONIAN MATRIX");
        prtril(f.data(), n);
    }
    nuclear_diag(f.data(), q.data(), l0, c.data(), eig.data());
    if (debug_on()) {
        lwrite(IOFILE.iw, "NEW ALPHA NUCLEAR ORBITALS");
        prevnu(c.data(), eig.data(), l0, n, INFOA.num + 1, INFOA.num + n);
    }
    density(p.data(), c.data(), occ);
    if (debug_on()) {
        lwrite(IOFILE.iw, "NEW ALPHA DENSITY MATRIX");
        prtril(p.data(), n);
        lwrite(IOFILE.iw, "NUMBER OF PROTONS IS", tracep(p.data(), s.data(), n));
    }
    const int64_t l2e = int64_t(l1) * (l1 + 1) / 2;
    std::vector<double> h0(h, h + l2e);
    couple(p.data(), h, l1);
    const double eneo = tracep(p.data(), hn.data(), n);
    std::vector<double> v(l2e);
    for (int64_t e = 0; e < l2e; ++e) v[e] = h[e] - h0[e];
    NUCENG.elnue = tracep(df, v.data(), l1);
    NUCENG.enunu = 0;
    if (debug_on()) lwrite(IOFILE.iw, "ENUC=", eneo, "ELNUE=", NUCENG.elnue, "H1EE=", tracep(df, h, l1));
    wr(c.data(), z.l3, neorec::VNUC);
    wr(p.data(), z.l2, neorec::DNUC);
    wr(eig.data(), n, neorec::ENUC);
    return eneo;
}

struct OpenLoop {
    double etot_nu = 0;
    int itnuct = 1;
};
OpenLoop OPEN_LOOP;

double nwfopn(double* h, const double* df, int l1, int ncall, double eref) {
    const Dims z;
    const int n = z.n;
    const int iw = IOFILE.iw;
    const bool debug = master() && (OUTPUT.nprint == 5 || RUNOPT.exetyp == "DEBUG");
    if (ncall == 1) OPEN_LOOP = OpenLoop{};
    std::vector<double> hn(z.l2), s(z.l2), q(z.l3), c(z.l3), p(z.l2), pprev(z.l2), fen(z.l2), k(z.l2), f(z.l2),
        fsq(z.l3), ssq(z.l3), psq(z.l3), err(z.l3), eig(n, 0.0), occ(n, 0.0), t1(z.l3), t2(z.l3);
    for (int i = 0; i < std::min(NUCMOI.nqnalp, n); ++i) occ[i] = 1.0;
    rd(hn.data(), z.l2, neorec::HNUC);
    rd(s.data(), z.l2, neorec::SNUC);
    int l0 = n;
    if (CONV.iter <= 1) {
        l0 = nuclear_q(s.data(), q.data());
        wr(q.data(), z.l3, neorec::QNUC);
    } else {
        rd(q.data(), z.l3, neorec::QNUC);
    }
    rd(c.data(), z.l3, neorec::VNUC);
    density(p.data(), c.data(), occ);
    neo_elnu_field_on_nuclei(df, fen.data());
    if (debug) {
        lwrite(iw, "SYMMETRIZED EL-NU FOCK MATRIX");
        prtril(fen.data(), n);
    }
    square(s.data(), ssq.data(), n);
    NuclearDiis diis;
    double de = 0, drho = 0, errmax = 0;
    bool prev = false;
    int itn = 0;
    for (itn = 1; itn <= 200; ++itn) {
        neo_nunu_fock(p.data(), k.data());
        if (debug) {
            fwrite(iw, "(/,' START OF DEBUG OUTPUT FOR ITERATION',I5)", itn);
            lwrite(iw, "ALPHA NU-NU FOCK MATRIX");
            prtril(k.data(), n);
        }
        for (int64_t e = 0; e < z.l2; ++e) f[e] = k[e] + fen[e] + hn[e];
        if (debug) {
            lwrite(iw, "ALPHA TOTAL FOCK MATRIX");
            prtril(f.data(), n);
        }
        const double e = 0.5 * (tracep(p.data(), hn.data(), n) + tracep(p.data(), f.data(), n) +
                                tracep(p.data(), fen.data(), n)) +
                         eref;
        de = e - OPEN_LOOP.etot_nu;
        OPEN_LOOP.etot_nu = e;
        // Error S P F - F P S.
        square(f.data(), fsq.data(), n);
        square(p.data(), psq.data(), n);
        dgemm('N', 'N', n, n, n, ssq.data(), n, psq.data(), n, t1.data(), n);
        dgemm('N', 'N', n, n, n, t1.data(), n, fsq.data(), n, err.data(), n);
        dgemm('N', 'N', n, n, n, fsq.data(), n, psq.data(), n, t1.data(), n);
        dgemm('N', 'N', n, n, n, t1.data(), n, ssq.data(), n, t2.data(), n);
        for (int64_t x = 0; x < z.l3; ++x) err[x] -= t2[x];
        errmax = diis_nu(diis, q.data(), f.data(), err.data(), ncall);
        nuclear_diag(f.data(), q.data(), l0, c.data(), eig.data());
        if (debug) {
            lwrite(iw, "NEW ALPHA NUCLEAR ORBITALS");
            prevnu(c.data(), eig.data(), l0, n, INFOA.num + 1, INFOA.num + n);
        }
        pprev = p;
        density(p.data(), c.data(), occ);
        drho = 0;
        for (int64_t x = 0; x < z.l2; ++x) drho = std::max(drho, std::fabs(p[x] - pprev[x]));
        if (debug) {
            lwrite(iw, "NEW ALPHA DENSITY MATRIX");
            prtril(p.data(), n);
            fwrite(iw, "(/,1X,2I3,1(' NU   '),2F17.10,2F14.9,I15,1X,I10)", itn, 1, OPEN_LOOP.etot_nu, de, drho,
                   errmax, 0, 0);
        }
        if ((ncall == 1 && itn == 2) || (ncall <= 2 && itn == 10)) break;
        const double conv0 = SCFOPT.conv;
        const bool c1 = drho < 0.2 * conv0, c2 = std::fabs(de) < 1.0e-9 && drho < 2 * conv0;
        if (c1 && c2 && prev) {
            if (debug) fwrite(iw, "(/,10X,17(1H-),/,10X,17HDENSITY CONVERGED,/,10X,17(1H-))");
            break;
        }
        prev = c1 || c2;
    }
    if (itn > 200) {
        itn = 200;
        if (master()) fwrite(iw, "(/,1X,'SCF IS UNCONVERGED, TOO MANY ITERATIONS')");
    }
    OPEN_LOOP.itnuct += itn;
    if (master())
        fwrite(iw, "(/,1X,2I3,1(' NU   '),2F17.10,2F14.9,I15,1X,I10)", OPEN_LOOP.itnuct, 1, OPEN_LOOP.etot_nu, de,
               drho, errmax, 0, 0);
    couple(p.data(), h, l1);
    // The nucleus-nucleus field of the final density.
    neo_nunu_fock(p.data(), k.data());
    NUCENG.enunu = 0.5 * tracep(p.data(), k.data(), n);
    for (int64_t e = 0; e < z.l2; ++e) k[e] += hn[e];
    const double eneo = 0.5 * (tracep(p.data(), hn.data(), n) + tracep(p.data(), k.data(), n));
    if (debug) {
        fwrite(iw, "(/,1X,'FINAL ENERGY IS',F20.10,' AFTER',I4,' ITERATIONS')", OPEN_LOOP.etot_nu, OPEN_LOOP.itnuct);
        lwrite(iw, "ENUC=", eneo);
    }
    NUCENG.elnue = tracep(p.data(), fen.data(), n);
    for (int64_t e = 0; e < z.l2; ++e) f[e] = k[e] + fen[e];
    wr(c.data(), z.l3, neorec::VNUC);
    wr(p.data(), z.l2, neorec::DNUC);
    wr(f.data(), z.l2, neorec::FNUC);
    wr(eig.data(), n, neorec::ENUC);
    NUCMOL.word3 = 0;
    return eneo;
}

}  // namespace

double neohf(double* h, const double* ga, const double* da, int32_t l1, int32_t& ncall, int32_t iter, double enuc) {
    (void)iter;
    ++ncall;
    const int64_t l2e = int64_t(l1) * (l1 + 1) / 2;
    rd(h, l2e, scfrec::HCORE);
    const double e1 = tracep(da, ga, l1);
    const double eref = 0.5 * (e1 + 2 * tracep(da, h, l1)) + enuc;
    if (NEOMTD.neoscf == "DIAGZN") return nwfdia(h, da, l1);
    if (NEOMTD.neoscf == "RONHF") return nwfopn(h, da, l1, ncall, eref);
    return 0.0;
}

void nmoout(int32_t npunch) {
    const Dims z;
    const int n = z.n;
    std::vector<double> v(z.l3), e(n);
    fwrite(IOFILE.iw, "(/,10X,20(1H-),/,10X,20HNUCLEAR EIGENVECTORS,/,10X,20(1H-))");
    rd(v.data(), z.l3, neorec::VNUC);
    rd(e.data(), n, neorec::ENUC);
    prevnu(v.data(), e.data(), n, n, INFOA.num + 1, INFOA.num + n);
    if (npunch > 0 && master()) {
        const std::string date = tmdate();
        std::string title;
        for (int i = 1; i <= 10; ++i) title += RUNLAB.title[i].str();
        fwrite(IOFILE.ip,
               "('--- NUC-HF ORBITALS --- GENERATED AT ',3A8,/,10A8,/,'E(RHF)=',F20.10,', E(NUC)=',F16.10,',',I5,"
               "' ITERS')",
               date.substr(0, 8), date.substr(8, 8), date.substr(16, 8), title.substr(0, 8), title.substr(8, 8),
               title.substr(16, 8), title.substr(24, 8), title.substr(32, 8), title.substr(40, 8), title.substr(48, 8),
               title.substr(56, 8), title.substr(64, 8), title.substr(72, 8), CONV.etot, CONV.enucr, CONV.iter);
        fwrite(IOFILE.ip, "(8H $VECPRO)");
        pusql(v.data(), n, n, n);
        fwrite(IOFILE.ip, "(5H $END)");
    }
}

void neo_not_available(const char* what) {
    if (master()) fwrite(IOFILE.iw, "(/,1X,A,' IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.')", std::string(what));
    abrt();
}

void neocal(const Word8& runtyp) {
    if (runtyp == "ENERGY") {
        if (NEOOPT.nucopt) neo_not_available("THE NEO QUANTUM-NUCLEUS CENTRE OPTIMISATION (NUCOPT)");
        energx();
    } else if (runtyp == "GRADIENT" || runtyp == "HESSIAN" || runtyp == "OPTIMIZE" || runtyp == "SADPOINT") {
        neo_not_available("THE NEO GRADIENT, OPTIMISATION AND HESSIAN RUNS");
    } else if (runtyp == "PROP") {
        DRIVER_STEPS.oneei();
        oneni();
        if (!NUCMOP.dirnuc) neo_store_integrals(true, NUCMOI.nqnuc > 1);
        double ehf = 0;
        DRIVER_STEPS.guesmo(ehf);
        guess_nmo();
        nuciden();
        DRIVER_STEPS.propty("PROP");
    }
    // The closing step of every NEO run.
    if (NORTHO.locorb == 1 || NORTHO.locorb == 2 || NORTHO.neonci)
        neo_not_available("THE NEO LOCALISATION AND NON-ORTHOGONAL CI STEP (NEONCI, LOCORB)");
}

void neo_install_hooks() {
    NEO_STEPS.neoinp = neoinp;
    NEO_STEPS.neocal = neocal;
    NEO_STEPS.neoset = neoset;
    NEO_STEPS.neohf = neohf;
    NEO_STEPS.nmoout = nmoout;
}

}  // namespace korvid
