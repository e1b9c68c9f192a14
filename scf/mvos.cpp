// Virtual orbitals replaced at the end of an SCF: the virtual space is re-diagonalised with
// another operator (a cation-like Fock operator, or a weighted sum of one-electron, Coulomb and
// exchange terms) while the occupied orbitals stay exactly as the SCF left them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "scf/direct.h"
#include "scf/guess.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Lengths count doubles, so a packed matrix takes l1*(l1+1)/2 and a square one l1*l1.
void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

// Diagonalises the packed operator f (AO basis) within the virtual columns nocc+1..nqmt of v and
// replaces those columns and their energies by its eigenvectors and eigenvalues, ascending.
// Record 15 holds v as it stands on entry.
void virtual_eigen(const double* f, double* v, double* e, int nqmt, int l1, int nocc) {
    // Without virtual orbitals nothing is diagonalised and neither record is rewritten.
    const int nvirt = nqmt - nocc;
    if (nvirt <= 0) return;
    std::vector<double> fv(size_t(nvirt) * (nvirt + 1) / 2), wrk(8 * size_t(std::max(l1, nvirt)) + l1);
    std::vector<int> iwrk(std::max(l1, nvirt));
    // cv is the first virtual column inside v. Everything below writes through it or through e +
    // nocc, which is how the occupied columns and energies stay untouched.
    double* cv = v + size_t(nocc) * l1;
    tftri(fv.data(), f, cv, wrk.data(), nvirt, l1, l1);
    // Rounding leaves tiny couplings, for instance between virtuals of different symmetry.
    // Clearing them keeps the eigenvectors from mixing such orbitals.
    for (double& x : fv)
        if (std::abs(x) < 1.0e-10) x = 0.0;
    // Every process diagonalises the same small matrix itself.
    const int32_t kdiag = MACHSW.kdiag;
    MACHSW.kdiag = 3;
    int ierr = 0;
    gldiag(l1, nvirt, nvirt, fv.data(), wrk.data(), e + nocc, cv, ierr, iwrk.data());
    // The diagonaliser choice is global, so it goes back at once, ahead of the error test.
    MACHSW.kdiag = kdiag;
    if (ierr > 0) abrt();
    // gldiag has overwritten cv with eigenvectors expressed in the old virtuals. The old AO
    // coefficients now exist only in the record, and they are needed to turn the eigenvectors back
    // into AO columns. The record must therefore not be rewritten before this read.
    std::vector<double> old(size_t(l1) * l1);
    rd(old.data(), int64_t(l1) * l1, scfrec::VECA);
    tfsqb(cv, old.data() + size_t(nocc) * l1, wrk.data(), nvirt, l1, l1);
    wr(v, int64_t(l1) * l1, scfrec::VECA);
    // The stored energies are now of two kinds: SCF values up to nocc, eigenvalues of the
    // replacement operator above it.
    wr(e, l1, scfrec::EIGA);
}

}  // namespace

// Groups the virtuals nocc+1..nqmt by symmetry label, in order of first appearance and with the
// existing order kept inside a group. With nocc = 2 and virtual labels A1 B1 A1 B2 B1, the first
// pass gives A1 A1 B1 B2 B1 and the second A1 A1 B1 B1 B2. Energies move with their orbitals.
void mvoord(double* v, double* e, int nqmt, int l1, int nocc) {
    // The record stays unwritten on this path, so v must already equal it, as it does in both
    // callers.
    if (SYMTRY.nt == 1) return;
    const int l2 = l1 * (l1 + 1) / 2, l3 = l1 * l1;
    std::vector<double> s(l2), q(l3), wrk(8 * size_t(l3) + l1);
    rd(s.data(), l2, scfrec::OVERLAP);
    rd(q.data(), l3, scfrec::QMAT);
    std::vector<Lab4> lab(l1, Lab4("    "));
    symmos(lab.data(), q.data(), s.data(), v, wrk.data(), nqmt, l1, nqmt, l1);

    std::vector<int32_t> order(l1);
    std::vector<Lab4> lab2(l1);
    std::vector<double> e2(l1);
    for (int i = nocc + 1; i <= nqmt;) {
        const Lab4 lam = lab[size_t(i - 1)];
        int pos = 0;
        for (int k = 1; k < i; ++k) order[size_t(pos++)] = k;
        for (int k = i; k <= nqmt; ++k)
            if (lab[size_t(k - 1)] == lam) order[size_t(pos++)] = k;
        // m is the 1-based position just after the group collected so far, where the next pass
        // starts.
        const int m = pos + 1;
        for (int k = i + 1; k <= nqmt; ++k)
            if (!(lab[size_t(k - 1)] == lam)) order[size_t(pos++)] = k;
        // order[k] is the old 1-based position of the orbital that moves to k + 1. The labels are
        // permuted too, because the next pass compares them at their new places.
        for (int k = 0; k < nqmt; ++k) {
            lab2[size_t(k)] = lab[size_t(order[size_t(k)] - 1)];
            e2[size_t(k)] = e[order[size_t(k)] - 1];
        }
        std::copy_n(lab2.begin(), nqmt, lab.begin());
        std::copy_n(e2.begin(), nqmt, e);
        reordr(v, order.data(), nqmt, l1);
        // At most one orbital remains beyond the group, so no further sorting is possible.
        if (m >= nqmt) break;
        i = m;
    }
    // virtual_eigen reads the old virtuals back from this record, so the new order has to be
    // stored before it runs.
    wr(v, l3, scfrec::VECA);
}

void mvos(double* v, double* e, int nqmt, int l1, int nocc, int mvoq, int ne) {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const int nvirt = nqmt - nocc, l2 = l1 * (l1 + 1) / 2, l3 = l1 * l1;
    std::vector<double> occ(l1, 0.0);
    int m = 0;
    if (mvoq > 0) {
        // Integer division makes an odd difference remove one electron more than asked: ne = 11
        // and mvoq = 6 give ndoc = 2 and nrem = 7.
        const int ndoc = (ne - mvoq) / 2, nrem = ne - 2 * ndoc;
        if (master)
            fwrite(iw, "(/,1X,'GENERATING',I4,' MVO-S (',I4,' ORBITALS FROZEN),',' BY REMOVING',I3,' ELECTRONS.')",
                   nvirt, nocc, nrem);
        // Every process says so: the run goes on with the singly occupied electrons partly kept.
        if (WFNOPT.scftyp == "ROHF" && INFOA.nb < ndoc) lwrite(iw, "WARNING: MVOQ DOESN'T REMOVE ALL SINGLY OCCUPIED ELECTRONS");
        // ndoc turns negative when mvoq exceeds ne by two or more; no orbital is then occupied.
        m = std::max(ndoc, 0);
        for (int i = 0; i < m; ++i) occ[size_t(i)] = 2.0;
    } else {
        const int ncore = numcor();
        if (master)
            fwrite(iw, "(/,1X,'GENERATING',I4,' MVO-S (',I4,' ORBITALS FROZEN),',' BY HALF-FILLING',I4,' VALENCE MOS.')",
                   nvirt, nocc, nocc - ncore);
        m = nocc;
        // Core orbitals stay full, doubly occupied valence orbitals drop to 1 and singly occupied
        // ones to 0.5. For closed-shell CO, ncore = 2 and nocc = 7, so the occupations are 2, 2
        // and five times 1, or 9 electrons.
        for (int i = 1; i <= nocc; ++i) occ[size_t(i - 1)] = i <= ncore ? 2.0 : i <= INFOA.nb ? 1.0 : 0.5;
    }
    rd(v, l3, scfrec::VECA);
    rd(e, l1, scfrec::EIGA);
    mvoord(v, e, nqmt, l1, nocc);

    // Offsets of the packed triangle: ia[3] = 3, so element (3,2) is number 5.
    for (int i = 1; i <= std::min(l1, 8192); ++i) IJPAIR.ia[size_t(i)] = i * (i - 1) / 2;
    const int32_t* ia = IJPAIR.ia.data();
    std::vector<double> d(l2), f(l2, 0.0), h(std::max(l2, l3));
    dmtx(d.data(), v, occ.data(), m, l1, l1);

    // Two-electron part as the RHF iterations build it.
    if (OPTSCF.dirscf != 0) {
        const bool schwarz = INTOPT.schwrz > 0;
        int64_t nint = 0, nskip = 0;
        direct_fock(Word8("RHF"), d.data(), nullptr, f.data(), nullptr, schwarz, false, nint, nskip);
    } else {
        const int64_t nintmx = INTFIL.nintmx;
        std::vector<double> buf(nintmx);
        std::vector<int32_t> ix(2 * nintmx);
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 1;
        seqrew(IOFILE.is);
        hstar(d.data(), f.data(), buf.data(), ix.data(), nintmx, ia, OUTPUT.nopk, 0);
        PAR.dskwrk = dsk;
    }
    // f holds only this process's share until here. Adding the core Hamiltonian before the sum
    // would count it once per process.
    if (PAR.goparr()) pxj_gsumf(1004, f.data(), l2);
    symh(f.data(), h.data(), ia);
    // h was work space for symh, so the core Hamiltonian can be read into it only now.
    rd(h.data(), l2, scfrec::HCORE);
    for (int i = 0; i < l2; ++i) f[size_t(i)] += h[size_t(i)];

    virtual_eigen(f.data(), v, e, nqmt, l1, nocc);
}

// The six weights are pacavo[1] to pacavo[6]; element 0 is not used. v and e are filled from the
// records, so their contents on entry do not matter.
void acavo(const double* pacavo, double* v, double* e, int nqmt, int l1, int nocc) {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const int nvirt = nqmt - nocc, l2 = l1 * (l1 + 1) / 2, l3 = l1 * l1;
    const int ncore = numcor();
    if (master)
        fwrite(iw,
               "(/,1X,'GENERATING',I5,' GENERAL CORRELATION ADAPTED',' VIRTUAL ORBITALS...',/,1X,'THERE ARE',I5,' "
               "FROZEN CORE ORBITALS, AND',I5,' FROZEN VALENCE ORBITALS',/,1X,'ACAVO PARAMETERS=',6F10.5)",
               nvirt, ncore, nocc - ncore, pacavo[1], pacavo[2], pacavo[3], pacavo[4], pacavo[5], pacavo[6]);
    rd(v, l3, scfrec::VECA);
    rd(e, l1, scfrec::EIGA);
    mvoord(v, e, nqmt, l1, nocc);

    // Total density of the SCF (both spins of an open-shell one), core density, valence density.
    std::vector<double> dt(l2), dc(l2), w(l2);
    rd(dt.data(), l2, scfrec::DENA);
    if (!(WFNOPT.scftyp == "RHF")) {
        rd(w.data(), l2, scfrec::DENB);
        for (int i = 0; i < l2; ++i) dt[size_t(i)] += w[size_t(i)];
    }
    std::vector<double> occ(l1, 0.0);
    for (int i = 0; i < std::min(ncore, l1); ++i) occ[size_t(i)] = 2.0;
    dmtx(dc.data(), v, occ.data(), ncore, l1, l1);
    std::vector<double> dv(l2);
    // This leaves the valence part only if the first ncore columns of v are the doubly occupied
    // core orbitals.
    for (int i = 0; i < l2; ++i) dv[size_t(i)] = dt[size_t(i)] - dc[size_t(i)];

    // Coulomb and exchange carry separate weights here, so they are needed as separate matrices,
    // unlike the single two-electron matrix mvos builds.
    if (OUTPUT.nopk != 1) {
        if (master)
            fwrite(iw, "(1X,'CANNOT FORM J,K MATRICES USING SUPERMATRIX INTEGRALS',/,1X,'PLEASE RESUBMIT WITH NOPK=1')");
        abrt();
    }
    for (int i = 1; i <= std::min(l1, 8192); ++i) IJPAIR.ia[size_t(i)] = i * (i - 1) / 2;
    const int64_t nintmx = INTFIL.nintmx;
    std::vector<double> buf(nintmx);
    std::vector<int32_t> ix(2 * nintmx);
    std::vector<double> jc(l2), jv(l2), kc(l2), kv(l2);
    seqrew(IOFILE.is);
    hstarjk(dc.data(), dv.data(), jc.data(), jv.data(), kc.data(), kv.data(), buf.data(), ix.data(), nintmx,
            IJPAIR.ia.data(), OUTPUT.nopk, l1, l2);

    std::vector<double> t(l2), h(l2), f(l2);
    rd(h.data(), l2, scfrec::HCORE);
    rd(t.data(), l2, scfrec::KINETIC);
    for (int i = 0; i < l2; ++i) {
        const size_t k = size_t(i);
        f[k] = pacavo[1] * t[k];
        // h - t is the core Hamiltonian without its kinetic part; weights of 1 for both terms give
        // h back.
        f[k] += pacavo[2] * (h[k] - t[k]);
        f[k] += pacavo[3] * jc[k];
        f[k] += pacavo[4] * jv[k];
        f[k] += pacavo[5] * kc[k];
        f[k] += pacavo[6] * kv[k];
    }
    virtual_eigen(f.data(), v, e, nqmt, l1, nocc);
}

}  // namespace korvid
