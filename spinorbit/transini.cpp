// The orbital sets of a transition run: $VEC1 (and $VEC2) read, orthonormalised and cleaned,
// two sets rotated into corresponding orbitals, then the two-electron integrals.
#include "spinorbit/transini.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "ci/trans.h"
#include "core/daf.h"
#include "core/eigen.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/orthog.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "scf/scf.h"
#include "spinorbit/trnmom.h"

namespace korvid {

namespace {

// Prepares the orbitals of the run and hands them from step to step through records of the
// dictionary file: 12 for the overlap, 15 and 19 for the two sets, 45 for Q. transini drives the
// work: it builds Q from the overlap, trnorb uses Q to orthonormalise the sets and writes them,
// and trncmo reads them back and rotates them, so the three steps depend on that order. TRNMOM
// carries the orbital counts and the number of sets, which trncmo may lower. When mplevl is not 0
// the sets are left alone and the overlaps are simply ones.
constexpr int kRecOverlap = 12, kRecSet1 = 15, kRecSet2 = 19, kRecQ = 45;

// rd and wr count len in doubles, so a record must be read in the layout it was written in: a
// packed triangle for the overlap, full l1 x l1 squares for Q and the sets.
void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

// Overlap of orbital a of set 2 with orbital b of set 1, a, b < n, into d (ld n).
void mo_overlap(const double* s, const double* v1, const double* v2, double* d, int n, int num) {
    // s is a packed lower triangle: element (2,1) sits at 2*3/2+1 = 4 and goes into both halves of
    // sq. S*V1 is formed first, then V2 transposed times that, which puts set 2 on the rows of d
    // and set 1 on its columns. trncmo depends on this when it decides which factor rotates which
    // set.
    std::vector<double> sq(size_t(num) * num), sv1(size_t(num) * n);
    for (int i = 0; i < num; ++i)
        for (int j = 0; j <= i; ++j) sq[size_t(i) * num + j] = sq[size_t(j) * num + i] = s[size_t(i) * (i + 1) / 2 + j];
    mrarbr(sq.data(), num, num, num, v1, num, n, sv1.data(), num);
    mrtrbr(v2, num, num, n, sv1.data(), num, n, d, n);
}

// trncmo sizes cmoovl by the larger of l1 and nocc, so the span cuts the print down to the
// occupied orbitals.
void print_overlaps(const std::vector<double>& cmoovl, int nocc) {
    if (!PAR.maswrk) return;
    fwrite(IOFILE.iw, "(/1X,'THE CORRESPONDING ORBITAL OVERLAPS ARE')");
    fwrite(IOFILE.iw, "(1X,5F13.10)", std::span<const double>(cmoovl.data(), size_t(nocc)));
}

}  // namespace

// The cards are read on the master alone; its status and then the coefficients are broadcast. v
// needs room for naos*nmos values and is left partly filled when an error ends the reading.
void trnrdm(int ir, int iw, const Word8& group, int naos, int nmos, double* v) {
    const bool mas = PAR.maswrk != 0;
    int32_t ieof = 0;
    if (mas) card_rewind(ir);
    fndgrp(ir, group, ieof);
    if (ieof != 0) {
        if (mas) fwrite(iw, "(1X,'**** ERROR *****, THE',A8,'VECTOR GROUP WAS NOT FOUND')", group);
        abrt();
    }
    int32_t status = 0;
    if (mas) {
        std::string line;
        for (int j = 1; j <= nmos && status == 0; ++j) {
            double* col = v + size_t(j - 1) * naos;
            // A card holds five coefficients, so naos = 12 takes three cards with cnt 5, 5 and 2.
            // k numbers the cards within one orbital, and i is the 1-based coefficient at which a
            // card starts.
            for (int k = 1, i = 1; i <= naos; ++k, i += 5) {
                const int cnt = std::min(5, naos - i + 1);
                int32_t ic = -1, lc = -1;
                bool ok = card_read_line(ir, line);
                if (ok)
                    ok = fread_record(card_image(line), "(I2,I3,5E15.0)",
                                      {&ic, &lc, std::span<double>(col + i - 1, size_t(cnt))});
                if (!ok) {
                    fwrite(iw,
                           "(1X,'**** ERROR *****, ERROR READING MO=',I10/1X,'GROUP=',A8,' EXPECTING NMOS,NAOS=',2I10)",
                           j, group, nmos, naos);
                    status = 1;
                    break;
                }
                // The orbital number has a two-digit field and is compared modulo 100: orbital 100
                // carries 0 and orbital 101 carries 1. A lost or swapped card is caught here
                // instead of putting coefficients in the wrong place.
                if (ic != j % 100 || lc != k) {
                    fwrite(iw, "(1X,'***** ERROR *****, MO-S OUT OF ORDER'/1X,'CHECK CARD',I5,' OF MO',I5)", k, j);
                    status = 2;
                    break;
                }
            }
        }
    }
    // The other processes skipped the reading and still hold 0. They must learn the outcome before
    // the test, or they would go on to the second broadcast while the master aborts.
    if (PAR.nproc > 1) pxj_bcast(350, 'I', &status, 1, 0);
    if (status != 0) abrt();
    if (PAR.nproc > 1) pxj_bcast(351, 'F', v, int64_t(nmos) * naos, 0);
}

void trnorb(const double* s, const double* q, double* v1, double* v2, int nqmt, int l1, double tolz, double& tole,
            bool fromda) {
    // The sign of tole is a switch: zero or above reads the nocc occupied orbitals, below zero
    // reads l1 of them. It has to be looked at before fabs removes it.
    const int nmo = tole >= 0 ? TRNMOM.nocc : l1;
    tole = std::fabs(tole);
    std::vector<double> wrk(8 * size_t(l1) * l1 + 8 * size_t(l1) + 8);
    // ortho is given no more vectors than Q has columns: l1 = 50, nqmt = 48 and nmo = 50 give m =
    // 48. The order matters, since tfsqb applies Q to what ortho left in v, and stfase and clenmo
    // then work on that result.
    auto clean = [&](double* v) {
        const int m = std::min(nmo, nqmt);
        ortho(q, s, v, wrk.data(), m, nqmt, l1, 0, l1);
        tfsqb(v, q, wrk.data(), nqmt, l1, l1);
        stfase(v, l1, l1, nmo);
        clenmo(v, l1, nmo, tolz, tole, IOFILE.iw, 0);
    };
    const int64_t l3 = int64_t(l1) * l1;
    std::fill(v1, v1 + l3, 0.0);
    // Set 1 alone can come from the dictionary. trnmom_input accepts that request with one set
    // only, so $VEC2 is not wanted in such a run.
    if (fromda)
        rd(v1, l3, kRecSet1);
    else
        trnrdm(IOFILE.ir, IOFILE.iw, Word8(" $VEC1"), l1, nmo, v1);
    clean(v1);
    wr(v1, l3, kRecSet1);
    if (TRNMOM.numvec == 2) {
        std::fill(v2, v2 + l3, 0.0);
        trnrdm(IOFILE.ir, IOFILE.iw, Word8(" $VEC2"), l1, nmo, v2);
        clean(v2);
        wr(v2, l3, kRecSet2);
    } else {
        // With one set, record 19 gets a copy of set 1, so a reader of either record finds the
        // same orbitals.
        wr(v1, l3, kRecSet2);
    }
}

// Takes the active overlap block D, diagonalises D^T D and rotates set 1 by the eigenvectors V and
// set 2 by U = D V / sigma, which makes U^T D V diagonal with the sigmas on it. For one active
// orbital with D = -0.9 the eigenvalue is 0.81, sigma 0.9, V = 1 and U = -1, so the overlap
// becomes +0.9. The core is not mixed and must already agree in both sets.
void trncmo(int l1, bool prtcmo, std::vector<double>& cmoovl) {
    const bool mas = PAR.maswrk != 0;
    const int iw = IOFILE.iw, nocc = TRNMOM.nocc, nfzc = TRNMOM.nfzc, nact = nocc - nfzc;
    const bool debug = mas && (RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "TRNCMO");
    // Ones are the overlaps of identical sets and of the core, so the early returns use them as
    // they are and the rotation replaces the active entries only.
    cmoovl.assign(size_t(std::max(l1, nocc)), 1.0);
    if (mas) fwrite(iw, "(/1X,22('-')/1X,'CORRESPONDING ORBITALS'/1X,22('-'))");
    if (TRNMOM.numvec == 1) {
        print_overlaps(cmoovl, nocc);
        return;
    }
    if (mas) fwrite(iw, "(1X,'THERE ARE',I5,' FROZEN CORE ORBITALS, AND',I5,' ACTIVE ORBITALS')", nfzc, nact);
    if (nact <= 0) {
        if (mas) fwrite(iw, "(1X,'ERROR, THERE ARE NO ACTIVE ORBITALS!')");
        abrt();
    }
    const int64_t l2 = int64_t(l1) * (l1 + 1) / 2, l3 = int64_t(l1) * l1;
    std::vector<double> s(static_cast<size_t>(l2)), v1(static_cast<size_t>(l3)), v2(static_cast<size_t>(l3));
    rd(s.data(), l2, kRecOverlap);
    rd(v1.data(), l3, kRecSet1);
    rd(v2.data(), l3, kRecSet2);
    // A core orbital that only changed sign is the same orbital.
    bool flipped = false;
    // The plain product of coefficients is enough to show the sign: for v2 = -v1 it is minus a sum
    // of squares. The flip must come before the overlaps are formed, or the core diagonal would be
    // -1 and miss the expected 1 by 2.
    for (int i = 0; i < nfzc; ++i) {
        double dot = 0;
        for (int m = 0; m < l1; ++m) dot += v1[size_t(i) * l1 + m] * v2[size_t(i) * l1 + m];
        if (dot < 0) {
            for (int m = 0; m < l1; ++m) v2[size_t(i) * l1 + m] = -v2[size_t(i) * l1 + m];
            flipped = true;
        }
    }
    if (flipped) wr(v2.data(), l3, kRecSet2);
    if (debug) {
        fwrite(iw, "(/1X,'STATE 1 VECTORS')");
        prsql(v1.data(), nocc, l1, l1);
        fwrite(iw, "(/1X,'STATE 2 VECTORS')");
        prsql(v2.data(), nocc, l1, l1);
    }
    std::vector<double> d(size_t(nocc) * nocc);
    mo_overlap(s.data(), v1.data(), v2.data(), d.data(), nocc, l1);
    if (debug) {
        fwrite(iw, "(/1X,'MO OVERLAPS')");
        prsq(d.data(), nocc, nocc, nocc);
    }
    if (nfzc > 0) {
        // A deviation is never negative, so -1 lets the first element take its place. This loop
        // looks at the core-core block; overlaps between core and active orbitals are left to the
        // check after the rotation.
        double big = -1;
        int bi = 0, bj = 0;
        for (int j = 0; j < nfzc; ++j)
            for (int i = 0; i < nfzc; ++i) {
                const double dev = std::fabs(d[size_t(j) * nocc + i] - (i == j ? 1.0 : 0.0));
                if (dev > big) big = dev, bi = i, bj = j;
            }
        if (big > 1e-6) {
            if (mas) {
                fwrite(iw, "(/1X,'***** ERROR ***** THE CORE ORBITALS ARE NOT IDENTICAL')");
                fwrite(iw, "(1X,'MAX.DEVIATION FROM UNIT MATRIX IS',1P,E12.4,' AT I,J=',2I6)", big, bj + 1, bi + 1);
                fwrite(iw, "(1X,'IF YOU THINK YOUR INPUT ORBITALS ARE REALLY IDENTICAL,')");
                fwrite(iw, "(1X,' ADJUST PARAMETERS TOLZ/TOLE IN $TRANST DOWNWARD.')");
                fwrite(iw, "(1X,'ORBITAL OVERLAP MATRIX IS:')");
            }
            prsq(d.data(), nocc, nocc, nocc);
            abrt();
        }
    }
    // The active block, compacted to nact x nact.
    std::vector<double> da(size_t(nact) * nact);
    int ndiff = 0;
    for (int b = 0; b < nact; ++b)
        for (int a = 0; a < nact; ++a) {
            // Both indices skip the core: with nfzc = 2 and nocc = 5, a = 0 and b = 1 read
            // d[3*5+2] = d[17].
            const double x = d[size_t(nfzc + b) * nocc + nfzc + a];
            da[size_t(b) * nact + a] = x;
            if (std::fabs(x - (a == b ? 1.0 : 0.0)) > 1e-6) ++ndiff;
        }
    // A unit active block leaves nothing to rotate. The records keep the sets as they stand, and
    // numvec in the shared TRNMOM becomes 1, so code that reads it later sees a run with one set.
    if (ndiff == 0) {
        TRNMOM.numvec = 1;
        if (mas) {
            fwrite(iw, "(1X,'ABANDONING THE CORRESPONDING MO COMPUTATION...')");
            fwrite(iw, "(1X,'YOU HAVE INPUT IDENTICAL $VEC GROUPS.')");
        }
        print_overlaps(cmoovl, nocc);
        return;
    }
    // D^T D, packed.
    std::vector<double> dd(size_t(nact) * (nact + 1) / 2);
    for (int i = 0; i < nact; ++i)
        for (int j = 0; j <= i; ++j) {
            double x = 0;
            // The sum runs over set 2's index k, so dd is indexed by set 1 and its eigenvectors
            // combine the orbitals of set 1.
            for (int k = 0; k < nact; ++k) x += da[size_t(i) * nact + k] * da[size_t(j) * nact + k];
            dd[size_t(i) * (i + 1) / 2 + j] = std::fabs(x) < 1e-6 ? 0.0 : x;
        }
    std::vector<double> vv(size_t(nocc) * nocc, 0.0), eig(size_t(std::max(nocc, l1)), 0.0), wrk(8 * size_t(nocc) + 8);
    std::vector<int> ia(size_t(nact) + 1);
    // Entry i counts the packed elements ahead of row i, with rows counted from 1: ia[3] = 3, as
    // rows 1 and 2 hold 1 + 2.
    for (int i = 0; i <= nact; ++i) ia[size_t(i)] = i * (i - 1) / 2;
    int ierr = 0;
    // The eigenvectors are stored nocc apart although they have nact elements, hence vv[p * nocc +
    // k] below; da and u are spaced by nact.
    gldiag(nocc, nact, nact, dd.data(), wrk.data(), eig.data(), vv.data(), ierr, ia.data());
    if (ierr != 0) {
        if (mas) fwrite(iw, "(1X,'GLDIAG FAILED IN TRNCMO')");
        abrt();
    }
    // The eigenvalues are squares of overlaps, so one below zero means the matrix is damaged, and
    // the square roots that follow could not be taken.
    for (int i = 0; i < nact; ++i)
        if (eig[size_t(i)] < 0) {
            if (mas) {
                fwrite(iw, "(1X,' SOME EIGENVALUES OF D+*D MATRIX ARE NEGATIVE.')");
                fwrite(iw, "(1X,5F13.10)", std::span<const double>(eig.data(), size_t(nocc)));
            }
            abrt();
        }
    std::vector<double> sig(static_cast<size_t>(nact));
    for (int i = 0; i < nact; ++i) sig[size_t(i)] = std::sqrt(eig[size_t(i)]);
    std::vector<double> u(size_t(nact) * nact);
    // D times eigenvector p has length sigma p, so dividing by sigma p gives a unit column. That
    // keeps the active orbitals of set 2 orthonormal under the rotation.
    for (int p = 0; p < nact; ++p)
        for (int r = 0; r < nact; ++r) {
            double x = 0;
            for (int k = 0; k < nact; ++k) x += da[size_t(k) * nact + r] * vv[size_t(p) * nocc + k];
            x /= sig[size_t(p)];
            u[size_t(p) * nact + r] = std::fabs(x) < 1e-6 ? 0.0 : x;
        }
    // Each new orbital mixes the old active ones, so results are gathered in out and copied back
    // at the end; writing into v at once would feed changed columns into later sums. Columns
    // before nfzc and from nocc on stay as they were.
    auto rotate = [&](std::vector<double>& v, auto coef) {
        std::vector<double> out(size_t(l1) * nact);
        for (int j = 0; j < nact; ++j)
            for (int m = 0; m < l1; ++m) {
                double x = 0;
                for (int k = 0; k < nact; ++k) x += v[size_t(nfzc + k) * l1 + m] * coef(k, j);
                out[size_t(j) * l1 + m] = std::fabs(x) < 1e-6 ? 0.0 : x;
            }
        std::copy(out.begin(), out.end(), v.begin() + size_t(nfzc) * l1);
    };
    rotate(v1, [&](int k, int j) { return vv[size_t(j) * nocc + k]; });
    wr(v1.data(), l3, kRecSet1);
    if (mas && (debug || prtcmo)) {
        fwrite(iw, "(/1X,'STATE 1 CMO-S')");
        prsql(v1.data(), nocc, l1, l1);
    }
    rotate(v2, [&](int k, int j) { return u[size_t(j) * nact + k]; });
    wr(v2.data(), l3, kRecSet2);
    if (mas && (debug || prtcmo)) {
        fwrite(iw, "(/1X,'STATE 2 CMO-S')");
        prsql(v2.data(), nocc, l1, l1);
    }
    for (int j = 0; j < nact; ++j) cmoovl[size_t(nfzc + j)] = sig[size_t(j)];
    print_overlaps(cmoovl, nocc);

    // The overlaps are formed afresh from the rotated sets, core included, which tests the
    // rotation and also any coupling of core with active orbitals. The limit of 1e-5 is ten times
    // the size below which rotated elements were set to zero.
    mo_overlap(s.data(), v1.data(), v2.data(), d.data(), nocc, l1);
    int bad = 0;
    for (int b = 0; b < nocc; ++b)
        for (int a = 0; a < nocc; ++a)
            if (std::fabs(d[size_t(b) * nocc + a] - (a == b ? cmoovl[size_t(a)] : 0.0)) > 1e-5) ++bad;
    if (bad != 0) {
        if (mas) {
            fwrite(iw, "(1X,'***** ERROR ***** CMO OVERLAP MATRIX IS NOT CORRECT.')");
            fwrite(iw, "(1X,'THIS SHOULD BE DIAGONAL, WITH OVERLAPS ON THE DIAGONAL.')");
            fwrite(iw, "(1X,'THERE ARE',I10,' MISTAKES IN THIS MATRIX.')", bad);
            fwrite(iw, "(/1X,'CMO OVERLAP MATRIX')");
            prsq(d.data(), nocc, nocc, nocc);
        }
        abrt();
    }
    if (debug) {
        fwrite(iw, "(/1X,'CMO OVERLAP MATRIX')");
        prsq(d.data(), nocc, nocc, nocc);
    }
}

void transini(bool prtcmo, double tolz, double& tole, int l1, std::vector<double>& cmoovl, bool fromda) {
    const int64_t l2 = int64_t(l1) * (l1 + 1) / 2, l3 = int64_t(l1) * l1;
    std::vector<double> s(static_cast<size_t>(l2)), q(static_cast<size_t>(l3), 0.0), v1(static_cast<size_t>(l3)),
        v2(static_cast<size_t>(l3));
    {
        rd(s.data(), l2, kRecOverlap);
        std::vector<double> h(static_cast<size_t>(l2)), e(static_cast<size_t>(l1)), wrk(8 * size_t(l1));
        std::vector<int> iwrk(static_cast<size_t>(l1));
        int nqmt = 0;
        qmtsym(s.data(), h.data(), q.data(), e.data(), wrk.data(), iwrk.data(), nqmt, l1, int(l2), int(l3), 0);
        INFOA.nqmt = nqmt;
        wr(q.data(), l3, kRecQ);
        // qmtsym was given s through a writable pointer, so the overlap is read again for trnorb
        // and symmos.
        rd(s.data(), l2, kRecOverlap);
    }
    if (WFNOPT.mplevl != 0) {
        cmoovl.assign(size_t(std::max(l1, TRNMOM.nocc)), 1.0);
    } else {
        trnorb(s.data(), q.data(), v1.data(), v2.data(), INFOA.nqmt, l1, tolz, tole, fromda);
        // The irrep of every orbital of set 1 (SOSYM), from which the states get their symmetry.
        {
            // symmos works on copies of Q and set 1. It runs before trncmo, so the labels belong
            // to the cleaned orbitals and not to the corresponding ones.
            std::vector<double> t(q), v(v1), wrk(size_t(l1) * 8 + 8);
            std::vector<Lab4> lab(static_cast<size_t>(l1));
            symmos(lab.data(), t.data(), s.data(), v.data(), wrk.data(), INFOA.nqmt, l1, TRNMOM.nocc, l1);
        }
        trncmo(l1, prtcmo, cmoovl);
    }
    timit(1);
    // These switches must be set before jandk runs. Unlike nt, they are not put back afterwards.
    PKFIL.pk = 0;
    PKFIL.pandk = 0;
    OUTPUT.nopk = 1;
    // The integrals stay divided over the processes: the CI's transformation reads each process's
    // share and its sort sums them, so a whole file on every process would be counted nproc times.
    const int32_t nt = SYMTRY.nt;
    // For a point group that is not Abelian, jandk runs with nt = 1, and the saved value returns
    // right after it. A restart level above 1 skips jandk.
    if (!abelpt()) SYMTRY.nt = 1;
    if (RESTAR.irest <= 1) jandk();
    SYMTRY.nt = nt;
    if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'...... END OF ORBITAL SELECTION ......')");
}

}  // namespace korvid
