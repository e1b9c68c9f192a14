// Small services at the end of an open-shell SCF: <S^2>, natural orbitals of the total density,
// and the semicanonical orbitals with the single-excitation terms of ROHF-based perturbation theory.
#include <algorithm>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/mp2par.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/symmetry.h"
#include "scf/scf.h"
#include "scf/uhf.h"

namespace korvid {

namespace {

// Works on symmetric matrices packed as lower triangles, with two short wrappers for traffic with
// the direct-access file. The spin expectation value is plain arithmetic on the caller's arrays,
// while the natural orbitals come from diagonalising the density in the orthonormal basis Q and
// transforming back. For perturbation theory one routine handles alpha and then beta: it
// diagonalises the occupied and unoccupied Fock blocks, files the orbitals and energies, and sums
// the single-excitation terms into ONEELC. Both spins share the same work arrays, so the file
// keeps the alpha results.
void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

}  // namespace

// The trace of PB with S PA S sums the squared overlaps between alpha and beta orbitals. With na 2
// and nb 1, sz is 0.5 and s2 is 0.25 + 1.5 - 1 = 0.75 if the beta orbital lies inside the alpha
// space; a smaller trace raises s2. w must not share storage with pa or s, which are read until
// the last row.
void spin(double& sz, double& s2, const double* pa, const double* pb, const double* s, double* w, double* v,
          const int32_t* ia, int na, int nb, int num, int /*l2*/) {
    auto at = [&](const double* p, int i, int j) { return i >= j ? p[ia[i] + j - 1] : p[ia[j] + i - 1]; };
    // W = S PA S, packed, one row at a time.
    for (int i = 1; i <= num; ++i) {
        for (int j = 1; j <= num; ++j) {
            double t = 0;
            for (int k = 1; k <= num; ++k) t += at(s, i, k) * at(pa, k, j);
            v[j - 1] = t;
        }
        for (int k = 1; k <= i; ++k) {
            double t = 0;
            for (int l = 1; l <= num; ++l) t += v[l - 1] * at(s, l, k);
            w[ia[i] + k - 1] = t;
        }
    }
    sz = 0.5 * (na - nb);
    s2 = sz * sz + 0.5 * (na + nb) - tracep(pb, w, num);
}

// Unless iread is 1, pt must hold the total density on entry. pw is scratch in both cases, because
// the overlap is read into it.
void uhfnos(double* occ, int32_t* iwrk, double* v, double* pt, double* pw, double* vec, double* q, double* w, int nqmt,
            int num, int l2, int iread) {
    if (iread == 1) {
        rd(pt, l2, scfrec::DENA);
        const bool add = WFNOPT.scftyp == "UHF" || (WFNOPT.scftyp == "ROHF" && WFNOPT.mplevl == 2);
        if (add) {
            rd(pw, l2, scfrec::DENB);
            for (int k = 0; k < l2; ++k) pt[k] += pw[k];
        }
    }
    rd(pw, l2, scfrec::OVERLAP);
    rd(q, int64_t(num) * num, scfrec::QMAT);
    // w becomes S Q, so the next transformation gives Q^T S P S Q, the density in the orthonormal
    // basis, whose eigenvalues are the occupations.
    mtarbr(pw, num, q, nqmt, w, num, 1);
    std::vector<double> wrk(size_t(num) * num);
    tftri(vec, pt, w, wrk.data(), nqmt, num, num);
    std::fill(w, w + size_t(num) * num, 0.0);
    symdia(vec, w, occ, v, iwrk, nqmt, num, num);
    mrarbr(q, num, num, nqmt, w, num, nqmt, vec, num);
    // Largest occupation first.
    std::vector<double> col(size_t(num) * nqmt), o(occ, occ + nqmt);
    std::copy_n(vec, col.size(), col.begin());
    // Reverses the columns: nqmt 3 gives 3, 2, 1. This relies on symdia returning ascending
    // occupations, and the copies in col and o keep sources from being overwritten.
    for (int k = 1; k <= nqmt; ++k) iwrk[k - 1] = nqmt - k + 1;
    for (int k = 0; k < nqmt; ++k) {
        const int from = iwrk[k] - 1;
        std::copy_n(col.data() + size_t(from) * num, num, vec + size_t(k) * num);
        occ[k] = o[from];
    }
}

double rmpone(const double* x, const double* e, int nmo, int nocc, int ncore, int nfirst) {
    double e1 = 0;
    for (int a = nfirst; a <= nmo; ++a)
        for (int o = ncore + 1; o <= nocc; ++o) {
            // Packed element (a, o), valid because a is above o: a 4 and o 2 give offset 6 + 1 =
            // 7.
            const double f = x[size_t(a) * (a - 1) / 2 + o - 1];
            e1 += f * f / (e[a - 1] - e[o - 1]);
        }
    return e1;
}

namespace {

// Frozen-core counts of the $MP2 input.
int mp2_frozen_core(int spin) { return spin == 1 ? MP2PAR.nacore : MP2PAR.nbcore; }

// One spin of rmpfck: diagonalise the occupied and unoccupied blocks of C^T F C separately.
double semicanonical(const double* f, const double* c, int nocc, int nqmt, int num, double* w, double* e, double* x,
                     double* v, int32_t* iv, int ncore, int vrec, int erec, const char* title, bool print) {
    // The full num by num array and num energies are filed, so columns beyond nqmt must be zero.
    std::fill(w, w + size_t(num) * num, 0.0);
    std::fill(e, e + num, 0.0);
    std::vector<double> wrk(size_t(num) * num);
    auto block = [&](int first, int count) {
        if (count <= 0) return;
        const double* cb = c + size_t(first) * num;
        double* wb = w + size_t(first) * num;
        tftri(x, f, cb, wrk.data(), count, num, num);
        int ierr = 0;
        gldiag(num, count, count, x, v, e + first, wb, ierr, iv);
        if (ierr > 0) {
            if (PAR.maswrk) lwrite(IOFILE.iw, "RMPFCK: DIAGONALIZATION FAILED, IERR=", ierr);
            abrt();
        }
        // Block of C times U.
        std::vector<double> cbk(cb, cb + size_t(num) * count);
        tfsqb(wb, cbk.data(), wrk.data(), count, num, num);
    };
    block(0, nocc);
    block(nocc, nqmt - nocc);
    wr(w, int64_t(num) * num, vrec);
    wr(e, num, erec);
    if (print && PAR.maswrk) {
        lwrite(IOFILE.iw, title);
        prev(w, e, nqmt, num, num);
    }
    // x held only single blocks until now; the transformation over all nqmt orbitals supplies the
    // occupied-unoccupied elements that rmpone reads.
    tftri(x, f, w, wrk.data(), nqmt, num, num);
    return rmpone(x, e, nqmt, nocc, ncore, nocc + 1);
}

}  // namespace

// w must be separate from c, since each spin clears w and the beta pass still needs the original
// c.
void rmpfck(const double* fa, const double* fb, const double* c, int na, int nb, int nqmt, int num, int /*l2*/,
            int /*l3*/, double* w, double* e, double* x, double* v, int32_t* iv, int iprt) {
    const bool print = iprt != 0 && RUNOPT.exetyp == "DEBUG";
    wr(c, int64_t(num) * num, 61);
    ONEELC.alpha = semicanonical(fa, c, na, nqmt, num, w, e, x, v, iv, mp2_frozen_core(1), scfrec::VECA,
                                 scfrec::EIGA, "RMPFCK--ALPHA ORBITALS AND ENERGIES", print);
    ONEELC.beta = semicanonical(fb, c, nb, nqmt, num, w, e, x, v, iv, mp2_frozen_core(2), scfrec::VECB,
                                scfrec::EIGB, "RMPFCK--BETA ORBITALS AND ENERGIES", print);
    ONEELC.total = ONEELC.alpha + ONEELC.beta;
    if (print && PAR.maswrk) {
        lwrite(IOFILE.iw, "  SINGLE EXCITATION CORRECTIONS ARE");
        lwrite(IOFILE.iw, "        ALPHA =", ONEELC.alpha);
        lwrite(IOFILE.iw, "        BETA  =", ONEELC.beta);
    }
}

}  // namespace korvid
