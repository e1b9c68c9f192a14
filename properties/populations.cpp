// Mulliken and Loewdin population analyses.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "properties/driver.h"
#include "properties/work.h"
#include "scf/scf.h"

namespace korvid {

using prop::pack;
using prop::PoolWork;
using prop::unpack;

namespace {

void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

bool master() { return PAR.maswrk != 0; }

// Atom name and the first two characters of its second name.
std::string atom_label(int a) { return RUNLAB.anam[a].str() + RUNLAB.bnam[a].str().substr(0, 2); }

void fill_tri(int n) {
    for (int i = 1; i <= n; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
}

bool open_case_lowdin() {
    const Word8& s = WFNOPT.scftyp;
    return (s == "UHF" || s == "ROHF" || s == "GVB") && WFNOPT.cityp == "NONE";
}

}  // namespace

// ---- small building blocks

void aolim() {
    // Each shell names its own atom: an atom without functions must not shift its neighbours.
    const int nat = INFOA.nat, num = INFOA.num;
    // The empty range is NUM..1; with a single function that would be function 1 itself.
    const int none = num > 1 ? num : 2;
    for (int a = 1; a <= std::min(nat, 2000); ++a) {
        ATLIM.limlow[a] = none;
        ATLIM.limsup[a] = 1;
    }
    std::vector<char> seen(size_t(nat) + 1, 0);
    for (int s = 1; s <= NSHEL.nshell; ++s) {
        const int a = NSHEL.katom[s];
        if (a < 1 || a > nat || a > 2000) continue;
        const int first = NSHEL.kloc[s];
        const int last = first + NSHEL.kmax[s] - NSHEL.kmin[s];
        if (!seen[a]) {
            ATLIM.limlow[a] = first;
            ATLIM.limsup[a] = last;
            seen[a] = 1;
        } else {
            ATLIM.limlow[a] = std::min(ATLIM.limlow[a], first);
            ATLIM.limsup[a] = std::max(ATLIM.limsup[a], last);
        }
    }
}

void ovlpop(double* p, const double* s, int64_t l2) {
    for (int64_t k = 0; k < l2; ++k) p[k] *= s[k];
}

void grossc(const double* p, double* g, const int32_t* tri, int n) {
    std::fill(g, g + n, 0.0);
    for (int i = 1; i <= n; ++i) {
        const double* row = p + tri[i];
        for (int j = 1; j < i; ++j) {
            g[i - 1] += row[j - 1];
            g[j - 1] += row[j - 1];
        }
        g[i - 1] += row[i - 1];
    }
}

void atpop(const double* p, const int32_t* tri, double* q, int nat) {
    std::fill(q, q + prop::packed_size(nat), 0.0);
    for (int a = 1; a <= nat; ++a) {
        for (int b = 1; b <= a; ++b) {
            double sum = 0;
            for (int k = ATLIM.limlow[a]; k <= ATLIM.limsup[a]; ++k)
                for (int l = ATLIM.limlow[b]; l <= ATLIM.limsup[b]; ++l)
                    sum += k >= l ? p[tri[k] + l - 1] : p[tri[l] + k - 1];
            q[a * (a - 1) / 2 + b - 1] = sum;
        }
    }
}

void latpop(const double* l, double* q, int nat) {
    for (int a = 1; a <= nat; ++a) {
        double sum = 0;
        for (int k = ATLIM.limlow[a]; k <= ATLIM.limsup[a]; ++k) sum += l[k - 1];
        q[a - 1] = sum;
    }
}

void wfnden(double* da, double* db, int64_t l2) {
    rd(da, l2, 16);
    const Word8& s = WFNOPT.scftyp;
    if (s == "RHF" || s == "MCSCF") return;
    if (!(WFNOPT.cityp == "NONE") && PSILVL.level == 1) return;
    rd(db, l2, 20);
}

void symtrn(double* s, double* v, double* e, double* sout, double* w, int n, int ldv) {
    std::vector<double> a(s, s + prop::packed_size(n));
    std::vector<int> iw(size_t(std::max(n, 1)));
    int ierr = 0;
    gldiag(ldv, n, n, a.data(), w, e, v, ierr, iw.data());
    if (ierr != 0) abrt();
    for (int k = 0; k < n; ++k) e[k] = std::sqrt(e[k]);
    // V diag(sqrt e) V^T as one product.
    std::vector<double> x(size_t(n) * n), r(size_t(n) * n);
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i) x[i + size_t(n) * k] = v[i + size_t(ldv) * k] * e[k];
    dgemm('N', 'T', n, n, n, x.data(), n, v, ldv, r.data(), n);
    pack(r.data(), sout, n, n);
}

void symtrv(double* s12, double* v, double* vo, double* sgn, double* /*w*/, int m, int n, int ldv) {
    std::vector<double> sq(size_t(n) * n), out(size_t(n) * std::max(m, 1));
    unpack(s12, sq.data(), n, n);
    dgemm('N', 'N', n, m, n, sq.data(), n, v, ldv, out.data(), n);
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < n; ++i) vo[i + size_t(ldv) * j] = out[i + size_t(n) * j];
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < n; ++i) {
            const double x = out[i + size_t(n) * j];
            sgn[i + size_t(ldv) * j] = std::copysign(x * x, x);
        }
}

void symtrd(const double* s12, double* d, double* w, double* dout, double* diag, const int32_t* /*tri*/, int n,
            int ldw) {
    std::vector<double> ssq(size_t(n) * n), dsq(size_t(n) * n);
    unpack(s12, ssq.data(), n, n);
    unpack(d, dsq.data(), n, n);
    dgemm('N', 'N', n, n, n, ssq.data(), n, dsq.data(), n, w, ldw);
    dgemm('N', 'N', n, n, n, w, ldw, ssq.data(), n, dsq.data(), n);
    pack(dsq.data(), dout, n, n);
    for (int i = 0; i < n; ++i) diag[i] = dsq[i + size_t(n) * i];
}

// ---- Loewdin

void lowdin() {
    const bool open = open_case_lowdin();
    const bool verbose = OUTPUT.nprint > 8 && master();
    const int num = INFOA.num, nqmt = INFOA.nqmt;
    const int64_t l2 = prop::packed_size(num), n2 = int64_t(num) * num;
    // Two packed slots hold one square matrix (2 L2 >= N2).
    PoolWork work(4 * l2 + 10 * int64_t(num));
    double* s12 = work.at(0);     // S^(1/2), then the signed squares over slots 1-2
    double* dens = work.at(l2);   // density of the pass
    double* v = work.at(2 * l2);  // orbitals, then S^(1/2) D
    double* e = work.at(4 * l2);  // eigenvalues
    double* diag = e + num;       // Loewdin populations
    double* w = diag + num;       // 8 NUM words
    if (OUTPUT.nprint == 3 && master()) {
        fwrite(6, "(1X,'MEMORY ASSIGNEMENT',/,1X,'S12=',I12,' D=',I12,' V=',I12,' E=',I12,' DIAG=',I12,' W=',I12)",
               work.first(), work.first() + l2, work.first() + 2 * l2, work.first() + 4 * l2,
               work.first() + 4 * l2 + num, work.first() + 4 * l2 + 2 * num);
    }
    if (RUNOPT.exetyp == "CHECK") return;
    fill_tri(num);
    rd(s12, l2, 12);
    symtrn(s12, v, e, s12, w, num, num);
    wr(s12, l2, 51);

    const int npass = open ? 2 : 1;
    for (int pass = 1; pass <= npass; ++pass) {
        const int vrec = pass == 1 ? 15 : 19, drec = pass == 1 ? 16 : 20, erec = pass == 1 ? 17 : 21,
                  orec = pass == 1 ? 69 : 70;
        if (verbose) {
            if (!open)
                fwrite(6, "(/,10X,41('-'),/,10X,'LOWDIN ORBITAL (VO(I,J)**2)*SIGN(VO(I,J))',/,10X,41('-'))");
            else if (pass == 1)
                fwrite(6,
                       "(/,10X,58('-'),/,10X,'LOWDIN ORBITAL (VO(I,J)**2)*SIGN(VO(I,J))   ALPHA ORBITALS',/,10X,"
                       "58('-'))");
            else
                fwrite(6,
                       "(/,10X,57('-'),/,10X,'LOWDIN ORBITAL (VO(I,J)**2)*SIGN(VO(I,J))   BETA ORBITALS',/,10X,"
                       "57('-'))");
        }
        if (verbose) {
            // The signed squares are only printed: skip their products otherwise.
            rd(s12, l2, 51);
            rd(v, n2, vrec);
            symtrv(s12, v, v, s12, w, nqmt, num, num);
            rd(e, num, erec);
            prev(s12, e, nqmt, num, num);
        }
        rd(s12, l2, 51);
        rd(dens, l2, drec);
        symtrd(s12, dens, v, dens, diag, IJPAIR.ia.data(), num, num);
        if (verbose) {
            fwrite(6, "(/,10X,24('-'),/,10X,'LOWDIN BOND ORDER MATRIX',/,10X,24('-'))");
            prtril(dens, num);
        }
        wr(diag, num, orec);
    }
}

// ---- orbital populations

void mopop(const double* s, double* v, double* w, const int32_t* /*tri*/, int n, int64_t /*l2*/, int64_t n2, double* q,
           double* occ, int nat, const double* t) {
    const Word8& scftyp = WFNOPT.scftyp;
    const bool scf_level = (WFNOPT.cityp == "NONE" && WFNOPT.cctyp == "NONE" && WFNOPT.mplevl < 1) || PSILVL.level < 1;
    if (!scf_level) return;
    const bool verbose = OUTPUT.nprint > 7 && master();
    const bool uhf = scftyp == "UHF";
    const bool mcscf = scftyp == "MCSCF";
    const bool spherical = CTLOPT.ispher >= 0;
    std::vector<double> ssq(size_t(n) * n), sc;
    unpack(s, ssq.data(), n, n);

    for (int spin = 1; spin <= (uhf ? 2 : 1); ++spin) {
        int nocc = spin == 1 ? INFOA.na : INFOA.nb;
        if (scftyp == "GVB") nocc = GVBWFN.norb;
        nocc = std::clamp(nocc, 0, n);
        rd(v, n2, (mcscf || spin == 2) ? 19 : 15);
        if (mcscf) rd(occ, n, 21);
        for (int i = 1; i <= n; ++i) {
            double o = 0;
            if (mcscf) {
                o = occ[i - 1];
            } else if (scftyp == "RHF") {
                o = 2;
            } else if (uhf) {
                o = 1;
            } else if (scftyp == "GVB") {
                o = 2 * GVBWFN.f[std::clamp(GVBWFN.nconf[std::min(i, 8192)], 0, MXSHELLS)];
            } else if (scftyp == "ROHF") {
                o = i <= INFOA.nb ? 2 : 1;
            }
            occ[i - 1] = i > nocc ? 0 : o;
        }
        if (nocc == 0) continue;
        if (spherical) {
            // C <- T C for the occupied columns.
            std::vector<double> tc(size_t(n) * nocc);
            dgemm('N', 'N', n, nocc, n, t, n, v, n, tc.data(), n);
            std::copy(tc.begin(), tc.end(), v);
        }
        sc.assign(size_t(n) * nocc, 0.0);
        dgemm('N', 'N', n, nocc, n, ssq.data(), n, v, n, sc.data(), n);
        // p(i,j) over the occupied columns, in place of C.
        for (int j = 0; j < nocc; ++j)
            for (int i = 0; i < n; ++i) v[i + size_t(n) * j] = occ[j] * v[i + size_t(n) * j] * sc[i + size_t(n) * j];
        const char* title = spin == 1 ? "   ALPHA" : "    BETA";
        if (verbose) {
            fwrite(6, "(/,5X,'AO MULLIKEN POPULATIONS IN EACH MOLECULAR ORBITAL')");
            if (uhf) fwrite(6, "(5X,A8,' ORBITALS')", title);
            prevnl(v, occ, nocc, n, n);
        }
        for (int j = 0; j < nocc; ++j)
            for (int a = 1; a <= nat; ++a) {
                double sum = 0;
                for (int k = ATLIM.limlow[a]; k <= ATLIM.limsup[a]; ++k) sum += v[(k - 1) + size_t(n) * j];
                q[(a - 1) + size_t(nat) * j] = sum;
            }
        if (master()) {
            fwrite(6, "(/,5X,'MULLIKEN ATOMIC POPULATION IN EACH MOLECULAR ORBITAL')");
            if (uhf) fwrite(6, "(5X,A8,' ORBITALS')", title);
        }
        prevnl(q, occ, nocc, nat, nat);
        if (mcscf && master()) {
            fwrite(6,
                   "(1X,'WARNING! MCSCF POPULATIONS SHOWN ABOVE ARE FOR THE NATURAL ORBITALS.',/,"
                   "1X,'IGNORE THE ABOVE DATA FOR MCSCF FUNCTIONS WHICH ARE NOT OF -FORS- TYPE.',/,"
                   "1X,'THE FOLLOWING POPULATIONS ARE CORRECT FOR ANY MCSCF WAVEFUNCTION.')");
        }
    }
    (void)w;
}

// ---- populations by angular momentum

void shlpop(const double* pop) {
    for (int s = 1; s <= NSHEL.nshell; ++s) {
        const int type = NSHEL.ktype[s];
        if (type == 6 || type == 7) {
            if (master()) lwrite(6, type == 6 ? "SHLPOP: H PARTITION MISSING" : "SHLPOP: I PARTITION MISSING");
            abrt();
        }
    }
    if (!master()) return;
    fwrite(6,
           "(/,10X,'MULLIKEN SPHERICAL HARMONIC POPULATIONS',/,7X,'ATOM',12X,'S',7X,'P',7X,'D',6X,'F',6X,'G',6X,"
           "'H',6X,'I',3X,'TOTAL')");
    for (int a = 1; a <= INFOA.nat; ++a) {
        double sum[7] = {};
        for (int s = 1; s <= NSHEL.nshell; ++s) {
            if (NSHEL.katom[s] != a) continue;
            const int loc0 = NSHEL.kloc[s] - NSHEL.kmin[s];
            for (int c = NSHEL.kmin[s]; c <= NSHEL.kmax[s]; ++c) {
                const double x = pop[loc0 + c - 1];
                int l = 0;
                switch (NSHEL.ktype[s]) {
                    case 1:
                        l = 0;
                        break;
                    case 2:
                        l = c == 1 ? 0 : 1;
                        break;  // p, or the s of an L shell
                    case 3:
                        l = c == 10 ? 0 : 2;
                        break;  // 5 pure d, then the s-type part
                    case 4:
                        l = c >= 18 ? 1 : 3;
                        break;  // 7 pure f, then the p-type part
                    case 5:
                        l = c == 30 ? 0 : c >= 31 ? 2 : 4;
                        break;  // 9 pure g, s-type, d-type
                    default:
                        break;
                }
                sum[l] += x;
            }
        }
        double total = 0;
        for (double x : sum) total += x;
        fwrite(6, "(1X,I4,1X,A10,3F8.2,4F7.2,F8.2)", a, atom_label(a), std::span<const double>(sum, 3),
               std::span<const double>(sum + 3, 4), total);
    }
}

// ---- Mulliken

void mulken(const MulkenNuclei* nuclei) {
    const Word8& scftyp = WFNOPT.scftyp;
    const bool open = (scftyp == "UHF" || scftyp == "ROHF") && WFNOPT.cityp == "NONE";
    const bool debug = OUTPUT.nprint == 3 && master();
    const bool verbose = OUTPUT.nprint > 7 && master();
    const bool printing = OUTPUT.nprint != -5 && master();
    const bool uhf = scftyp == "UHF";
    const bool spherical = CTLOPT.ispher >= 0;
    const int num = INFOA.num, nat = INFOA.nat, nmax = std::max(num, nat);
    const int64_t l2 = prop::packed_size(num), n2 = int64_t(num) * num, lq = prop::packed_size(nat);

    if (master()) fwrite(6, "(/,10X,39('-'),/,10X,'MULLIKEN AND LOWDIN POPULATION ANALYSES',/,10X,39('-'))");

    PoolWork work(3 * l2 + lq + 5 * int64_t(num) + 4 * int64_t(nat) + nmax + int64_t(nat) * num + 2 * n2);
    int64_t off = 0;
    auto take = [&](int64_t n) {
        double* p = work.at(off);
        off += n;
        return p;
    };
    double* s = take(l2);
    double* q = take(lq);
    double* da = take(l2);
    double* db = take(l2);
    double* gm[2] = {take(num), take(num)};  // Mulliken populations of the functions, alpha (or only) and beta
    double* gl[2] = {take(num), take(num)};  // Loewdin populations of the functions
    double* occ = take(num);
    double* am[2] = {take(nat), take(nat)};  // Mulliken atomic populations
    double* al[2] = {take(nat), take(nat)};  // Loewdin atomic populations
    double* scratch = take(nmax);
    double* qorb = take(int64_t(nat) * num);
    double* t = take(n2);
    double* sq = take(n2);
    if (debug) {
        fwrite(6, "(1X,'MEMORY ASSIGNMENT',/,(1X,6I12))",
               std::vector<int64_t>{work.first(), work.first() + l2, work.first() + l2 + lq, work.first() + 2 * l2 + lq,
                                    work.first() + 3 * l2 + lq, work.first() + off - 2 * n2, work.first() + off - n2});
    }
    if (RUNOPT.exetyp == "CHECK") return;
    fill_tri(nmax);
    const int32_t* tri = IJPAIR.ia.data();

    rd(s, l2, 12);
    if (spherical) {
        sphmat(sq, num, 1, 0);
        tftri(s, s, sq, nullptr, num, num, num);
        sphmat(t, num, -1, 0);
    }
    mopop(s, sq, scratch, tri, num, l2, n2, qorb, occ, nat, t);

    wfnden(da, db, l2);
    if (scftyp == "GVB") vadd(da, 1, db, 1, da, 1, int(l2));
    if (spherical) {
        sphmat(sq, num, -1, 1);
        tftri(da, da, sq, nullptr, num, num, num);
        if (scftyp == "UHF" || scftyp == "ROHF") tftri(db, db, sq, nullptr, num, num, num);
    }

    enum Pass { Closed, Alpha, Beta, Total };
    std::vector<Pass> passes = open ? std::vector<Pass>{Alpha, Beta, Total} : std::vector<Pass>{Closed};
    for (Pass pass : passes) {
        const bool whole = pass == Closed || pass == Total;
        const int k = pass == Beta ? 1 : 0;
        const char* title = pass == Alpha ? "** ALPHA" : pass == Beta ? "*** BETA" : "**** ALL";
        double* p = pass == Beta ? db : da;
        if (pass != Total) {
            ovlpop(p, s, l2);
            if (debug) {
                fwrite(6,
                       "(/,10X,'----- MULLIKEN ATOMIC OVERLAP POPULATIONS -----',/,10X,"
                       "'(OFF-DIAGONAL ELEMENTS NEED TO BE MULTIPLIED BY 2)')");
                prtril(p, num);
            }
        } else {
            vadd(da, 1, db, 1, da, 1, int(l2));
        }
        // a. the electron title of UHF
        if (uhf && master() && (whole || verbose)) fwrite(6, "(/,/,10X,'*****',A8,' ELECTRONS ********')", title);
        // b. Mulliken gross populations
        grossc(p, gm[k], tri, num);
        // c. Loewdin populations of the functions
        rd(gl[k], num, pass == Beta ? 70 : 69);
        if (pass == Total || (scftyp == "GVB" && WFNOPT.cityp == "NONE")) {
            rd(scratch, num, 70);
            for (int i = 0; i < num; ++i) gl[k][i] += scratch[i];
        }
        // d. the table of each function
        if ((printing && whole) || verbose) {
            fwrite(6, "(/,15X,'----- POPULATIONS IN EACH AO -----',/,25X,'    MULLIKEN      LOWDIN')");
            for (int i = 1; i <= num; ++i)
                fwrite(6, "(10X,I5,2X,A8,2F12.5)", i, RUNLAB.bflab[i], gm[k][i - 1], gl[k][i - 1]);
        }
        // e. atomic condensation
        atpop(p, tri, q, nat);
        latpop(gl[k], al[k], nat);
        // f. the atomic overlap table
        if (printing && whole) {
            fwrite(6,
                   "(/,10X,'----- MULLIKEN ATOMIC OVERLAP POPULATIONS -----',/,10X,"
                   "'(OFF-DIAGONAL ELEMENTS NEED TO BE MULTIPLIED BY 2)')");
            prtri(q, nat);
        }
        // g. Mulliken atomic populations
        grossc(q, am[k], tri, nat);
        // h. debug table
        if (debug) {
            fwrite(6,
                   "(/,10X,'TOTAL MULLIKEN AND LOWDIN ATOMIC POPULATIONS',/,7X,'ATOM',9X,'MULL.POP.          ',10X,"
                   "'LOW.POP.')");
            for (int a = 1; a <= nat; ++a)
                fwrite(6, "(1X,I4,1X,A10,F12.6,17X,F12.6)", a, atom_label(a), am[k][a - 1], al[k][a - 1]);
        }
        // i. atomic populations and charges, printed and punched
        if (whole && nuclei)
            for (int a = 0; a < nat; ++a) nuclei->mulpop[a] = am[k][a], nuclei->lowpop[a] = al[k][a];
        auto zm = [&](int a) { return INFOA.zan[a] + (nuclei ? nuclei->qm[a - 1] : 0.0); };
        auto zl = [&](int a) { return INFOA.zan[a] + (nuclei ? nuclei->ql[a - 1] : 0.0); };
        if (whole && master()) {
            fwrite(6,
                   "(/,10X,'TOTAL MULLIKEN AND LOWDIN ATOMIC POPULATIONS',/,7X,'ATOM',9X,'MULL.POP.    CHARGE',10X,"
                   "'LOW.POP.     CHARGE')");
            for (int a = 1; a <= nat; ++a)
                fwrite(6, "(1X,I4,1X,A10,2F12.6,5X,2F12.6)", a, atom_label(a), am[k][a - 1], zm(a) - am[k][a - 1],
                       al[k][a - 1], zl(a) - al[k][a - 1]);
            fwrite(IOFILE.ip, "(1X,'POPULATION ANALYSIS')");
            for (int a = 1; a <= nat; ++a)
                fwrite(IOFILE.ip, "(A10,4F10.5)", atom_label(a), am[k][a - 1], zm(a) - am[k][a - 1], al[k][a - 1],
                       zl(a) - al[k][a - 1]);
        }
        // j. by angular momentum
        if (spherical) shlpop(gm[k]);

        if (pass == Beta) {
            // Spin step: alpha minus beta, and the Loewdin function populations of the first set
            // also alpha plus beta.
            for (int i = 0; i < num; ++i) {
                const double la = gl[0][i];
                gm[1][i] = gm[0][i] - gm[1][i];
                gl[1][i] = la - gl[1][i];
                gl[0][i] = la + (la - gl[1][i]);
            }
            for (int a = 0; a < nat; ++a) {
                am[1][a] = am[0][a] - am[1][a];
                al[1][a] = al[0][a] - al[1][a];
            }
            if (verbose) {
                fwrite(6, "(/,5X,'----- AO SPIN POPULATIONS -----',/,25X,'    MULLIKEN      LOWDIN')");
                for (int i = 1; i <= num; ++i)
                    fwrite(6, "(10X,I5,2X,A8,2F12.5)", i, RUNLAB.bflab[i], gm[1][i - 1], gl[1][i - 1]);
            }
            if (master()) {
                fwrite(6,
                       "(/,5X,'ATOMIC SPIN POPULATION (ALPHA MINUS BETA)',/,7X,'ATOM',9X,'MULL.POP.          ',"
                       "10X,'LOW.POP.')");
                for (int a = 1; a <= nat; ++a)
                    fwrite(6, "(1X,I4,1X,A10,F12.6,17X,F12.6)", a, atom_label(a), am[1][a - 1], al[1][a - 1]);
            }
        }
    }
}

}  // namespace korvid
