// Canonical MCSCF orbitals: the standard Fock operator of the MCSCF density, block-diagonalised
// over the core, active and virtual spaces and diagonalised, gives the canonical core and virtual
// orbitals (and active ones where the CI does not change under active rotations); with the
// natural orbitals in the active space it gives the natural-orbital set. Both sets are printed
// and punched; the Lagrangian record follows the new orbitals.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ci/trans.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/mcscf.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "mcscf/mcscf.h"
#include "mcscf/mcscf_internal.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Packed index of element (p, q) of a symmetric matrix, lower triangle stored row by row.
// Arguments are 1-based and may come in either order: tri(3, 2) = 3*2/2 + 2 = 5, and tri(2, 3)
// gives 5 too. The result is also 1-based, so an access to a C++ array subtracts 1.
inline int64_t tri(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

// Whether the CI of the run is unchanged by rotations among the active orbitals, so that they may
// be canonicalised too.
bool active_canonicalised() {
    const Word8& cistep = MCINP.cistep;
    // With ORMAS the active orbitals qualify only when they form a single space; with several
    // spaces a rotation between them would change the CI.
    bool canact = cistep == "ZEDET" || (cistep == "ORMAS" && ormas_spaces() == 1);
    int nder = 0;
    derchk(nder);
    // In a run with derivatives this assignment replaces the test above instead of narrowing it: a
    // one-space ORMAS run no longer qualifies, and ZEDET does so only with MPLEVL equal to 2.
    if (nder > 0) canact = cistep == "ZEDET" && WFNOPT.mplevl == 2;
    return canact;
}

// Writes one punch group: a header with the time stamp, ten title words with the two energies, the
// group name, the first ncols orbitals of length num, and the closing $END. The caller does the
// check for the master process, since none is made here.
void punch_orbitals(const char* what, const double* v, int ncols, int num, double e, double enuc) {
    const int ip = IOFILE.ip;
    const std::string date = tmdate();
    // The stamp is cut into three words of eight characters to fit the 3A8 of the header. tmdate
    // must return at least 16 characters, because substr throws when its start lies beyond the end
    // of the string.
    const Word8 d1(date.substr(0, 8)), d2(date.substr(8, 8)), d3(date.substr(16, 8));
    fwrite(ip, std::string("('--- ") + what + " --- GENERATED AT ',3A8)", d1, d2, d3);
    std::vector<std::string> title;
    for (int k = 1; k <= 10; ++k) title.push_back(RUNLAB.title[size_t(k)].str());
    fwrite(ip, "(10A8,/,'E(MCSCF)=',F20.10,', E(NUC)=',F20.10)", title, e, enuc);
    fwrite(ip, "(A8)", Word8(vec_group_name()));
    pusql(v, ncols, num, num);
    fwrite(ip, "(A8)", Word8(" $END"));
}

}  // namespace

// Works through numbered records as well as local arrays, so the order of reads and writes
// matters. Record 15 is read as the old orbitals, saved in 325 and then overwritten with the new
// ones; records 17 and 19 take the matching energies and natural orbitals. The printing, labelling
// and Lagrangian steps afterwards read record 15 again. With CANONC off, records 15, 17, 19 and
// 403 keep their contents.
void canmcv(int print, int form, int npunch, int norb, int ncore, int nact, int nvirt, int nocc) {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const bool debug = master && print > 0;
    const bool normal = (master && OUTPUT.nprint != -5) || debug;
    const int num = INFOA.num, nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : num;
    const int64_t l2 = int64_t(num) * (num + 1) / 2, n2 = int64_t(num) * num;
    const bool direct = TRFOPT.dirtrf != 0;
    std::vector<double> fock(static_cast<size_t>(l2), 0.0);
    if (form) {
        if (normal)
            fwrite(iw, direct
                           ? "(/,1X,'FORMING THE ','\"STANDARD FOCK OPERATOR\"',' IN DIRECT AO',' INTEGRAL MODE...')"
                           : "(/,1X,'FORMING THE ','\"STANDARD FOCK OPERATOR\"',' USING INTEGRALS',' FROM DISK...')");
        std::vector<double> d(static_cast<size_t>(l2)), h(static_cast<size_t>(l2));
        // The density of record 16 goes through ao_fock, and the one-electron matrix of record 11
        // is then added, so fock ends as the sum of both. All three are packed triangles of l2
        // elements.
        rd(d.data(), l2, 16);
        ao_fock(d.data(), fock.data(), num, direct);
        rd(h.data(), l2, 11);
        for (int64_t k = 0; k < l2; ++k) fock[size_t(k)] += h[size_t(k)];
        if (debug) {
            lwrite(iw, "THE STANDARD FOCK OPERATOR IS");
            prtri(fock.data(), num);
        }
    }

    // The canonicalisation.
    if (norb != ncore + nact + nvirt || nocc != ncore + nact) {
        if (master)
            fwrite(iw,
                   "(1X,'*** ERROR IN NTNCAN, CHECK CALLING PARAMETERS:',/,1X,'NUM. OCCUPIED ORBS -NORBS- IS',I5,' "
                   "TOTAL NUM. ORBS -NORB- IS',I5,/,1X,'BUT NUM. CORE, ACTIVE, VIRTUAL=',3I5)",
                   nocc, norb, ncore, nact, nvirt);
        // Outside the test on master, so that every process stops and not just the one that
        // prints. The counts must agree exactly: 2 core, 4 active and 10 virtual orbitals need
        // nocc = 6 and norb = 16.
        abrt();
    }
    std::vector<double> v(static_cast<size_t>(n2)), vold(static_cast<size_t>(n2)), e(static_cast<size_t>(num), 0.0);
    rd(vold.data(), n2, 15);
    // The copy must be made before record 15 is overwritten below. The array vold also stays
    // unchanged to the end: it supplies the orbitals that are put back, the reference for the
    // overlap matching and the old basis of the Lagrangian.
    wr(vold.data(), n2, 325);
    const bool canact = active_canonicalised();
    const bool canonc = MCINP.canonc != 0;
    std::vector<double> s(static_cast<size_t>(l2)), q(static_cast<size_t>(n2), 0.0), w(size_t(8) * n2 + 64);
    rd(s.data(), l2, 12);
    std::vector<double> nat(static_cast<size_t>(n2)), occ(static_cast<size_t>(num), 0.0);
    if (!canonc) {
        if (normal) fwrite(iw, "(/,1X,'NO ORBITALS WILL BE CANONICALIZED')");
        rd(nat.data(), n2, 19);
        rd(occ.data(), num, 21);
        v = vold;
    } else {
        if (normal) {
            if (canact)
                fwrite(iw, "(1X,I5,' FILLED,',I5,' ACTIVE, AND',I5,' VIRTUAL ORBITALS','  WILL BE CANONICALIZED')",
                       ncore, nact, nvirt);
            else
                fwrite(iw, "(1X,'ONLY THE',I5,' CORE AND',I5,' VIRTUAL ORBITALS',' WILL BE CANONICALIZED')", ncore,
                       nvirt);
        }
        // F in the orbitals, block-diagonal over the three spaces.
        const int64_t nm = int64_t(norb) * (norb + 1) / 2;
        std::vector<double> fm(static_cast<size_t>(nm) + 1);
        tftri(fm.data(), fock.data(), vold.data(), w.data(), norb, num, num);
        if (debug) {
            fwrite(iw, "(/,1X,'THE STANDARD FOCK OPERATOR IN THE MO BASIS IS')");
            prtri(fm.data(), norb);
        }
        // Clears the active-core block, and the next loop the virtual-core and virtual-active
        // blocks. With ncore = 2, nact = 2 and norb = 6, rows 3-4 lose columns 1-2 and rows 5-6
        // lose columns 1-4, which leaves the blocks 1-2, 3-4 and 5-6. Without this the
        // diagonalisation would mix the spaces and the result would no longer describe the same
        // MCSCF wavefunction.
        for (int i = ncore + 1; i <= nocc; ++i)
            for (int j = 1; j <= ncore; ++j) fm[size_t(tri(i, j) - 1)] = 0;
        for (int i = nocc + 1; i <= norb; ++i)
            for (int j = 1; j <= nocc; ++j) fm[size_t(tri(i, j) - 1)] = 0;
        // Back to the AO basis, into the orthonormal symmetry basis, diagonalised by blocks.
        std::vector<double> fao(static_cast<size_t>(l2)), w1(static_cast<size_t>(n2)),
            fq(size_t(nqmt) * (nqmt + 1) / 2 + 1);
        // The overlap matrix is needed for the way back because the orbitals are orthonormal in
        // the metric S: the inverse of C is C^T S, not C^T.
        tftrib(fao.data(), fm.data(), s.data(), vold.data(), w1.data(), w.data(), norb, num);
        rd(q.data(), int64_t(num) * nqmt, 45);
        tftri(fq.data(), fao.data(), q.data(), w.data(), nqmt, num, num);
        std::fill(v.begin(), v.end(), 0.0);
        std::vector<int> iwrk(size_t(8) * num + 8);
        symdia(fq.data(), v.data(), e.data(), w.data(), iwrk.data(), nqmt, num, num);
        tfsqb(v.data(), q.data(), w.data(), nqmt, num, num);
        // The new orbitals follow the old ones by overlap.
        {
            std::vector<double> ssq(static_cast<size_t>(n2)), wv(static_cast<size_t>(n2)), wvec(size_t(num) + 1);
            std::vector<int32_t> iord(size_t(num) + 1), iw2(size_t(num) + 1);
            // The diagonalisation knows nothing of core, active and virtual, so its vectors may
            // come out with the spaces interleaved. They have to be matched to the old orbitals
            // first, because the sorting and copying below pick each space by its column range.
            expnd(s.data(), ssq.data(), num, 0);
            ovlsel(v.data(), e.data(), vold.data(), ssq.data(), wv.data(), wvec.data(), iord.data(), iw2.data(), nqmt,
                   num);
        }
        // Within each space by increasing energy (the first of equal ones kept first).
        auto sort_space = [&](int first, int last) {
            // Selection sort over the 1-based columns first to last; an energy and its column of
            // num coefficients move together. An empty space is harmless: with ncore = 0 the call
            // is sort_space(1, 0) and the loop does not run.
            for (int i = first; i < last; ++i) {
                int best = i;
                for (int j = i + 1; j <= last; ++j)
                    if (e[size_t(j - 1)] < e[size_t(best - 1)]) best = j;
                if (best != i) {
                    std::swap(e[size_t(i - 1)], e[size_t(best - 1)]);
                    std::swap_ranges(v.begin() + size_t(num) * (i - 1), v.begin() + size_t(num) * i,
                                     v.begin() + size_t(num) * (best - 1));
                }
            }
        };
        sort_space(1, ncore);
        if (canact) sort_space(ncore + 1, nocc);
        sort_space(nocc + 1, nocc + nvirt);
        stfase(v.data(), num, num, nqmt);
        // Frozen core orbitals are put back after the phases were set, so they equal the old
        // columns exactly, sign included. Their energies are set to zero because the eigenvalues
        // belong to the vectors just discarded. The same is done below for active orbitals that
        // may not be rotated.
        if (MCINP.fcore)
            for (int i = 1; i <= ncore; ++i) {
                std::copy(vold.begin() + size_t(num) * (i - 1), vold.begin() + size_t(num) * i,
                          v.begin() + size_t(num) * (i - 1));
                e[size_t(i - 1)] = 0;
            }
        if (!canact)
            for (int i = ncore + 1; i <= nocc; ++i) {
                std::copy(vold.begin() + size_t(num) * (i - 1), vold.begin() + size_t(num) * i,
                          v.begin() + size_t(num) * (i - 1));
                e[size_t(i - 1)] = 0;
            }
        wr(v.data(), n2, 15);
        wr(e.data(), num, 17);
        if (debug) {
            fwrite(iw, "(/,1X,'THE CORE/ACTIVE/VIRTUAL CANONICAL ORBITALS ARE')");
            prev(v.data(), e.data(), nqmt, num, num);
        }
        // The natural-orbital set: the canonical one with the natural orbitals in the active space,
        // their occupations in place of the energies.
        std::vector<double> no(static_cast<size_t>(n2));
        // Record 19 still holds the natural orbitals found earlier and must be read before it is
        // rewritten below with the combined set.
        rd(no.data(), n2, 19);
        rd(occ.data(), num, 21);
        nat = v;
        std::vector<double> vals(e);
        for (int i = ncore + 1; i <= nocc; ++i) {
            std::copy(no.begin() + size_t(num) * (i - 1), no.begin() + size_t(num) * i,
                      nat.begin() + size_t(num) * (i - 1));
            // The list ends up mixed: with 2 core and 2 active orbitals, entries 1-2 are orbital
            // energies, 3-4 occupations, and those from 5 on energies again. The array e is left
            // alone, since record 17 already holds it.
            vals[size_t(i - 1)] = occ[size_t(i - 1)];
        }
        wr(nat.data(), n2, 19);
        occ = vals;
    }
    const double emc = FUNCT.e, enuc = ENRGYS.w[1];
    if (normal) {
        fwrite(iw, "(/,10X,22(1H-),/,10X,'MCSCF NATURAL ORBITALS',/,10X,22(1H-))");
        prev(nat.data(), occ.data(), nocc, num, num);
    }
    if (master && npunch > 0) punch_orbitals("NATURAL ORBITALS OF MCSCF", nat.data(), nocc, num, emc, enuc);
    // The orbitals of record 15 with their symmetry labels and energies.
    rd(v.data(), n2, 15);
    std::vector<Lab4> lab(static_cast<size_t>(num), Lab4("A"));
    {
        // Read here even though the canonical branch has read it too: with CANONC off, q is still
        // all zeros at this point.
        rd(q.data(), int64_t(num) * nqmt, 45);
        std::vector<double> wk(size_t(8) * n2 + num);
        symmos(lab.data(), q.data(), s.data(), v.data(), wk.data(), nqmt, num, nqmt, num);
        std::vector<double> rec(static_cast<size_t>(num), 0.0);
        // Each four-character label is stored as raw bytes in the first half of a double whose
        // other bytes are zero. Code that reads record 255 must copy the bytes out again, not use
        // the numbers.
        for (int i = 0; i < num; ++i) std::memcpy(&rec[size_t(i)], lab[size_t(i)].c, 4);
        wr(rec.data(), num, 255);
    }
    if (canonc)
        rd(e.data(), num, 17);
    else
        std::fill(e.begin(), e.end(), 0.0);
    if (normal) {
        fwrite(iw, "(/,10X,24(1H-),/,10X,'MCSCF OPTIMIZED ORBITALS',/,10X,24(1H-))");
        std::vector<std::string> labs(static_cast<size_t>(num));
        for (int i = 0; i < num; ++i) labs[size_t(i)] = std::string(lab[size_t(i)].sv());
        prevs(v.data(), e.data(), labs.data(), nqmt, num, num, 1);
    }
    // npunch = 1 limits the optimized set to the occupied orbitals, and a larger value punches all
    // nqmt; the natural orbitals above are cut at nocc in both cases.
    if (master && npunch > 0)
        punch_orbitals("OPTIMIZED MCSCF MO-S", v.data(), npunch == 1 ? nocc : nqmt, num, emc, enuc);
    // The Lagrangian in the canonical orbitals.
    if (canonc && !JACOBI.jacobi) {
        std::vector<double> lsq(static_cast<size_t>(n2)), ssq(static_cast<size_t>(n2)), t1(static_cast<size_t>(n2)),
            t2(static_cast<size_t>(n2));
        rd(lsq.data(), n2, 403);
        // The orbitals as written: the symmetry labelling above works on v in place.
        rd(v.data(), n2, 15);
        // The Lagrangian has meaningful columns for occupied orbitals only, so those of the
        // virtual orbitals are cleared before the rotation can carry them into the result.
        for (int j = nocc + 1; j <= norb; ++j)
            std::fill(lsq.begin() + size_t(num) * (j - 1), lsq.begin() + size_t(num) * j, 0.0);
        expnd(s.data(), ssq.data(), num, 0);
        // M = S C_new (num x num), A = C_old^T M, L_new = A^T L A.
        dgemm('N', 'N', num, num, num, ssq.data(), num, v.data(), num, t1.data(), num);
        // t2 becomes A, the new orbitals expanded in the old ones; an orbital that was put back
        // unchanged has a unit column here. After this product t1 is free and is used again for L
        // A.
        dgemm('T', 'N', num, num, num, vold.data(), num, t1.data(), num, t2.data(), num);
        dgemm('N', 'N', num, num, num, lsq.data(), num, t2.data(), num, t1.data(), num);
        dgemm('T', 'N', num, num, num, t2.data(), num, t1.data(), num, lsq.data(), num);
        wr(lsq.data(), n2, 403);
    }
}

}  // namespace korvid
