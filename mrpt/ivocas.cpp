// The IVO-CAS front end: the $CASCI reader, the class counts of the orbitals and the entry that
// replaces the SCF virtual orbitals before the MC-QDPT stages take them.
#include "mrpt/ivocas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "ci/trans.h"
#include "core/daf.h"
#include "core/eigen.h"
#include "core/files.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/mq2par.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "input/cardio.h"
#include "integrals/integrals.h"
#include "input/cards.h"
#include "input/nameio.h"
#include "pxj/pxj.h"

namespace korvid {

// Replaces the virtual SCF orbitals by eigenvectors of a modified Fock operator, so that MC-QDPT
// can start from them without an MCSCF. ivodrv stores the $CASCI switches; ivocasci later calls
// orbinf, whose class counts overwrite those in IVOIN, and then mrpt2, which depends on these
// counts. mrpt2 loads orbitals and energies from dictionary records 15 and 17, lets ivo_integrals
// transform the integrals and opfock diagonalise by representation, and writes both records back.
// An optional second pass reorders the orbitals through orbread and ivoorb_order and rebuilds the
// external ones.
void ivodrv() {
    const int iw = IOFILE.iw;
    IVOIN.occval = IVOIN.nsingv = IVOIN.unoval = IVOIN.nact = 0;
    int32_t ndoub = 0, nsing = 0, ivo = 0, print = 0, molist = 0, degenr = 0, ivocas = 0;
    static const Word8 names[7] = {"NDOUB", "NSING", "IVO", "PRINT", "MOLIST", "DEGENR", "IVOCAS"};
    const int32_t I = NAMEIO_INTEGER, L = NAMEIO_LOGICAL;
    const int32_t types[7] = {I, I, I, L, L, L, L};
    void* const vars[7] = {&ndoub, &nsing, &ivo, &print, &molist, &degenr, &ivocas};
    const int status = nameio(IOFILE.ir, Word8("CASCI"), 7, names, types, vars);
    if (status == 2) {
        if (PAR.maswrk) fwrite(iw, "(1X,'TYPING ERROR IN $',A8,', JOB IS KILLED')", Word8("CASCI"));
        abrt();
    }
    // The three counts are accepted and kept only until the front end derives its own.
    IVOIN.occval = ndoub, IVOIN.nsingv = nsing, IVOIN.unoval = ivo;
    // The switches are stored before the early return below, so a run without IVOCAS also leaves
    // them in a defined state instead of keeping values from an earlier read.
    IVOOPT.molist = molist != 0;
    IVOOPT.degenr = degenr != 0;
    IVOOPT.print = print != 0;
    MROPT.ivocas = ivocas != 0;
    if (!MROPT.ivocas) return;
    fwrite(iw, "(/4X,'----------------------------'/1X,'IVO-CAS MRMP/MCQDPT INPUT PARAMETERS'/4X,"
               "'----------------------------')");
    fwrite(iw, "(1X,'# DEBUG PRINTING                   =',L6)", print != 0);
    fwrite(iw, "(1X,'# DEGENERATE HOMO                  =',L6)", degenr != 0);
    fwrite(iw, "(1X,'# READ ORBITAL LIST FROM $IVOORB   =',L6)", molist != 0);
    fwrite(iw, "(1X,'# EXECUTE IVO-CASCI CALCULATION    =',L6)", ivocas != 0);
}

std::array<IvoClassRow, 8> ivo_class_counts(const int32_t* label, int nqmt, int na, int nb, int nmofzc, int nmodoc,
                                            int nmoact) {
    // With nmofzc = 2, nmodoc = 3, nmoact = 6 and na = nb = 8, core is 5, occval 3, unoval 3 and
    // nsingv 0. The ranges counted are then 1..5, 6..8 and 9..11, and with nqmt = 20 the excited
    // orbitals are 12..20.
    const int core = nmofzc + nmodoc;
    const int occval = nb - core, unoval = nmoact - occval, nsingv = na - nb;
    // Orbitals lo..hi (from 1) with label s; an empty range counts none.
    auto count = [&](int lo, int hi, int s) {
        // The range is clipped to 1..nqmt before label is read, so a class that runs past the last
        // orbital cannot index outside the labels.
        int n = 0;
        for (int i = std::max(lo, 1); i <= std::min(hi, nqmt); ++i) n += label[i] == s;
        return n;
    };
    std::array<IvoClassRow, 8> rows{};
    for (int s = 1; s <= 8; ++s) {
        IvoClassRow& r = rows[size_t(s - 1)];
        r.norb = count(1, nqmt, s);
        r.core = count(1, core, s);
        r.occval = count(core + 1, core + occval, s);
        r.unoval = count(nb + 1, nb + unoval, s);
        r.excited = count(core + nmoact + 1, nqmt, s);
        r.singval = count(nb + 1, na, s);
    }
    // These assignments replace the counts read from $CASCI. mrpt2 reads nsingv and unoval from
    // here, so the counting has to come first. ncore reduces to core, since na - (nb - core) - (na
    // - nb) = core.
    IVOIN.occval = occval;
    IVOIN.nsingv = nsingv;
    IVOIN.unoval = unoval;
    IVOIN.ncore = na - occval - nsingv;
    IVOIN.next = nqmt - core - nmoact;
    IVOIN.nact = occval + nsingv + unoval;
    return rows;
}

// The labels come from SOSYM.irpmo, indexed from 1 like the orbitals. Besides printing, the call
// to ivo_class_counts has the side effect on IVOIN that mrpt2 needs, so this routine cannot be
// dropped as mere output.
void orbinf(int nmofzc, int nmodoc, int nmoact) {
    const int iw = IOFILE.iw;
    if (PAR.maswrk) fwrite(iw, "(1X,30('*'),' ROUTINE ',A7,' ',30('*'))", std::string("ORBINF "));
    const std::array<IvoClassRow, 8> rows =
        ivo_class_counts(SOSYM.irpmo.data(), INFOA.nqmt, INFOA.na, INFOA.nb, nmofzc, nmodoc, nmoact);
    fwrite(iw, "(/1X,'SYMMETRY  NO. OF ORBITALS  CORE  OCC-VAL  UNO-VAL  EXCITED  SING-VAL'/)");
    for (int s = 1; s <= 8; ++s) {
        const IvoClassRow& r = rows[size_t(s - 1)];
        fwrite(iw, "(1X,I5,16X,I4,2X,I4,5X,I4,5X,I4,5X,I4,5X,I4)", s, r.norb, r.core, r.occval, r.unoval, r.excited,
               r.singval);
    }
    fwrite(iw, "(1X,70('*')/)");
}

void symout(int nqmt, int nocc) {
    const int iw = IOFILE.iw;
    std::array<int, 8> norb{}, noccs{};
    for (int i = 1; i <= nqmt; ++i) {
        const int s = SOSYM.irpmo[size_t(i)];
        // A label outside 1..8 has no slot in the two arrays, so such an orbital is left out of
        // both counts.
        if (s < 1 || s > 8) continue;
        ++norb[size_t(s - 1)];
        if (i <= nocc) ++noccs[size_t(s - 1)];
    }
    int n = 0;
    for (int s = 0; s < 8; ++s) n += norb[size_t(s)] != 0;
    fwrite(iw, "(/10X,'NO OF ORBITALS AND CORE ORBITALS IN EACH SYMMETRY'/)");
    fwrite(iw, "(1X,31('-')/1X,'SYMMETRY    # OF ORBITALS  CORE'/1X,31('-'))");
    for (int s = 1; s <= n; ++s) fwrite(iw, "(1X,I5,10X,I4,8X,I4)", s, norb[size_t(s - 1)], noccs[size_t(s - 1)]);
    fwrite(iw, "(1X,31('-'))");
}

namespace {

// Index from 1 of a pair in a packed triangle, the same for either order of the arguments:
// tri(3,2) and tri(2,3) both give 3 * 2 / 2 + 2 = 5. tri(n,n) is also the length of the triangle,
// 10 for n = 4.
inline int64_t tri(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

// Prints four energies to a line. The repeat count in the format is built from the values left, so
// it matches the number of arguments passed: n = 10 gives lines of 4, 4 and 2. With n = 0 just the
// title appears.
void print_energies(const char* title, int dashes, const std::vector<double>& e, int n) {
    const int iw = IOFILE.iw;
    fwrite(iw, "(//1X,A/1X,A)", std::string(title), std::string(size_t(dashes), '-'));
    for (int k = 0; k < n; k += 4) {
        const int m = std::min(4, n - k);
        const std::string fmt = "(" + std::to_string(m) + "F20.11)";
        if (m == 4) fwrite(iw, fmt.c_str(), e[size_t(k)], e[size_t(k + 1)], e[size_t(k + 2)], e[size_t(k + 3)]);
        if (m == 3) fwrite(iw, fmt.c_str(), e[size_t(k)], e[size_t(k + 1)], e[size_t(k + 2)]);
        if (m == 2) fwrite(iw, fmt.c_str(), e[size_t(k)], e[size_t(k + 1)]);
        if (m == 1) fwrite(iw, fmt.c_str(), e[size_t(k)]);
    }
}

// The integrals the operator needs, from the transformation over the orbitals of record 15
// with the first nocc + unoval of them as occupied: h over all nqmt orbitals (packed, 1-based
// pair indices), J(x,y,p,q) = (xy|pq) and K(p,x,y,q) = (xp|yq) for x, y after the nocc occupied
// orbitals p, q (column-major, nocc x nocc x nqmt x nqmt words each). The frozen-core energy of
// the run is kept. label: the representation of each position (1-based).
struct IvoIntegrals {
    int nocc = 0, nqmt = 0;
    std::vector<double> h1, j, k;
    double J(int x, int y, int p, int q) const {
        // x runs fastest, then y, p and q. With nocc = 2 and nqmt = 5, J(3,1,2,1) lies at 2 + 5 *
        // (0 + 5 * (1 + 2 * 0)) = 27. p and q must not exceed nocc, while x and y may reach nqmt.
        return j[size_t(x - 1) + size_t(nqmt) * (size_t(y - 1) + size_t(nqmt) * (size_t(p - 1) + size_t(nocc) * (q - 1)))];
    }
    double K(int p, int x, int y, int q) const {
        // Here the occupied index p runs fastest: with nocc = 2 and nqmt = 5, K(2,3,1,1) lies at 1
        // + 2 * 2 = 5. The order differs from that of J, so the two offsets cannot be exchanged.
        return k[size_t(p - 1) + size_t(nocc) * (size_t(x - 1) + size_t(nqmt) * (size_t(y - 1) + size_t(nqmt) * (q - 1)))];
    }
};

IvoIntegrals ivo_integrals(int nocc, int unoval, int nqmt, const int32_t* label) {
    IvoIntegrals in;
    in.nocc = nocc, in.nqmt = nqmt;
    // Saved before the transformation and put back right after it, so later stages see the value
    // they would have seen without this extra transformation.
    const double ecore = ENRGYS.w[6];
    const int32_t dsk = PAR.dskwrk;
    // The switch stays at 1 until the file has been read and rewound, because the sums at the end
    // count on the processes having read separate shares. The caller's value is restored after
    // that.
    PAR.dskwrk = 1;
    trfmcx(0, 0, nocc + unoval, nqmt, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ENRGYS.w[6] = ecore;
    // The product is formed in 64 bits because it grows quickly: nocc = 10 and nqmt = 200 need 100
    // * 40000 = 4,000,000 words for J and as many for K, against 20100 for the packed h.
    const int64_t t1 = tri(nqmt, nqmt), nn = int64_t(nocc) * nocc * nqmt * nqmt;
    in.h1.assign(size_t(t1), 0.0);
    in.j.assign(size_t(nn), 0.0);
    in.k.assign(size_t(nn), 0.0);
    // Writable access with the same offsets as IvoIntegrals::J and K. A change of the storage
    // order has to be made in both places, or opfock would read other integrals than those stored
    // here.
    auto Jr = [&](int x, int y, int p, int q) -> double& {
        return in.j[size_t(x - 1) + size_t(nqmt) * (size_t(y - 1) + size_t(nqmt) * (size_t(p - 1) + size_t(nocc) * (q - 1)))];
    };
    auto Kr = [&](int p, int x, int y, int q) -> double& {
        return in.k[size_t(p - 1) + size_t(nocc) * (size_t(x - 1) + size_t(nqmt) * (size_t(y - 1) + size_t(nqmt) * (q - 1)))];
    };
    const int unit = IOFILE.ipk;
    seqrew(unit);
    // The one-electron record is read by the master and then broadcast, so that the processes
    // build their Fock blocks from the same h.
    if (PAR.maswrk) {
        int64_t len = t1;
        sqread(unit, in.h1.data(), len);
    }
    if (PAR.goparr()) pxj_bcast(2730, 'F', in.h1.data(), t1, 0);
    const int64_t nintmx = INTFIL.nintmx;
    std::vector<double> buf(static_cast<size_t>(nintmx));
    std::vector<int32_t> lab(static_cast<size_t>(2 * nintmx));
    const int labsiz = PCKLAB.labsiz;
    for (;;) {
        int32_t nint = 0;
        pread(unit, buf.data(), lab.data(), nint, nintmx);
        // A count of zero ends the list at once. A negative count marks the last buffer and its
        // absolute value is the number of integrals in it, so nint = -37 means 37 more integrals,
        // after which the loop is left at its foot.
        if (nint == 0) break;
        if (std::abs(int64_t(nint)) > nintmx) {
            if (PAR.maswrk) lwrite(IOFILE.iw, "CONFUSION WITH INTEGRALS IN -SRTING-");
            abrt();
        }
        for (int e = 0; e < std::abs(nint); ++e) {
            int i, j, k, l;
            // One label word holds four 8-bit indices, so 0x07020501 gives i, j, k, l = 7, 2, 5,
            // 1. That form ends at orbital 255; the two-word form has 16 bits per index and
            // reaches 65535.
            if (labsiz == 1) {
                const uint32_t w = uint32_t(lab[size_t(e)]);
                i = int(w >> 24), j = int((w >> 16) & 255), k = int((w >> 8) & 255), l = int(w & 255);
            } else {
                const uint32_t w1 = uint32_t(lab[size_t(2 * e)]), w2 = uint32_t(lab[size_t(2 * e + 1)]);
                i = int(w1 >> 16), j = int(w1 & 65535), k = int(w2 >> 16), l = int(w2 & 65535);
            }
            // The exclusive or of labels counted from 0 multiplies two representations. Labels 2
            // and 3 give 1 ^ 2 = 3, as do 1 and 4 with 0 ^ 3 = 3, so such an integral is kept.
            // Pairs of different products belong to integrals that vanish by symmetry.
            if (k <= nocc || ((label[i] - 1) ^ (label[j] - 1)) != ((label[k] - 1) ^ (label[l] - 1))) continue;
            const double v = buf[size_t(e)];
            // One occupied index on either side makes an exchange integral. With nocc = 3, the
            // integral (5 2|4 2) fills both K(2,5,4,2) and K(2,4,5,2), so opfock may ask for the
            // virtual pair in either order.
            if (i > nocc && j <= nocc && l <= nocc) {
                Kr(l, k, i, j) = v, Kr(j, k, i, l) = v, Kr(j, i, k, l) = v, Kr(l, i, k, j) = v;
            } else if (i <= nocc && l > nocc) {
                // An occupied pair beside a virtual pair is a Coulomb integral, stored under the
                // exchanges within both pairs: (2 1|6 5) fills J(6,5,2,1), J(5,6,2,1), J(6,5,1,2)
                // and J(5,6,1,2). The test above does not look at j and relies on labels with j
                // not above i.
                Jr(k, l, i, j) = v, Jr(l, k, i, j) = v, Jr(k, l, j, i) = v, Jr(l, k, j, i) = v;
            }
        }
        if (nint < 0) break;
    }
    seqrew(unit);
    PAR.dskwrk = dsk;
    // Each process read its own share of the file.
    if (PAR.goparr()) {
        // Elements that a process did not meet in its share are still zero, so the sum over
        // processes gives the full arrays.
        pxj_gsumf(2731, in.j.data(), nn);
        pxj_gsumf(2732, in.k.data(), nn);
    }
    return in;
}

// Replaces the orbitals after position nskip by the eigenvectors, representation by
// representation (labels of each position in label[1..]), of the closed-shell Fock operator of
// the nb doubly occupied orbitals with, in mode 1, the Coulomb field of one electron of the
// HOMO removed (shared by the two highest with degenerate) and, in mode 2 with singly occupied
// orbitals, the field of the last singly occupied one added.
void opfock(int mode, int nskip, int nb, int nsingv, bool degenerate, int nqmt, const int32_t* label,
            const IvoIntegrals& in, std::vector<double>& c, std::vector<double>& e) {
    const int num = INFOA.num;
    // Starting from a copy keeps the orbitals up to nskip as they were. It also leaves the old
    // columns in c intact while the new ones are combined from them.
    std::vector<double> cnew = c;
    int total = 0;
    for (int s = 1; s <= 8; ++s) {
        std::vector<int> pos;
        for (int i = nskip + 1; i <= nqmt; ++i)
            if (label[i] == s) pos.push_back(i);
        const int n = int(pos.size());
        total += n;
        if (n == 0) continue;
        std::vector<double> a;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) {
                const int I = pos[size_t(i)], J = pos[size_t(j)];
                double f = in.h1[size_t(tri(I, J) - 1)];
                for (int k = 1; k <= nb; ++k) f += 2.0 * in.J(I, J, k, k) - in.K(k, I, J, k);
                if (mode == 1 && nsingv == 0) {
                    // With a degenerate pair, taking the whole electron from one partner would
                    // give a field of lower symmetry, so half is taken from each. The test on nb
                    // keeps nb - 1 from becoming position 0.
                    if (degenerate && nb >= 2)
                        f -= 0.5 * (in.J(I, J, nb - 1, nb - 1) + in.J(I, J, nb, nb));
                    else
                        f -= in.J(I, J, nb, nb);
                }
                if (mode == 2 && nsingv > 0) {
                    const int l = nb + nsingv;
                    f += in.J(I, J, l, l) - 0.5 * in.K(l, I, J, l);
                }
                // Elements below 1.0e-9 in size are set to exact zero, so rounding noise does not
                // couple orbitals. The push order makes a packed lower triangle by rows: a block
                // of n = 3 has 6 elements.
                a.push_back(std::fabs(f) < 1.0e-9 ? 0.0 : f);
            }
        std::vector<double> wrk(static_cast<size_t>(8 * n)), eig(static_cast<size_t>(n)), u(static_cast<size_t>(n) * n);
        std::vector<int> iwrk(static_cast<size_t>(n));
        int ierr = 0;
        const int32_t kdiag = MACHSW.kdiag;
        // The diagonaliser choice is a global setting. It is forced to 3 for this one call and
        // restored straight after, before the error test, so that other diagonalisations keep
        // their method.
        MACHSW.kdiag = 3;
        gldiag(n, n, n, a.data(), wrk.data(), eig.data(), u.data(), ierr, iwrk.data());
        MACHSW.kdiag = kdiag;
        if (ierr > 0) {
            if (PAR.maswrk) lwrite(IOFILE.iw, "IVO-CAS: THE DIAGONALISATION OF THE VIRTUAL FOCK BLOCK FAILED, IERR=", ierr);
            abrt();
        }
        for (int m = 0; m < n; ++m) {
            // Eigenvector m takes the m-th position of its own representation. With pos = {9, 12,
            // 15}, the second one goes to column 12 and its energy to e[11]. The label at a
            // position therefore stays valid and SOSYM needs no update.
            e[size_t(pos[size_t(m)] - 1)] = eig[size_t(m)];
            double* out = &cnew[size_t(num) * (pos[size_t(m)] - 1)];
            std::fill(out, out + num, 0.0);
            for (int j = 0; j < n; ++j) {
                const double x = u[size_t(j) + size_t(n) * m];
                const double* in = &c[size_t(num) * (pos[size_t(j)] - 1)];
                for (int mu = 0; mu < num; ++mu) out[mu] += x * in[mu];
            }
        }
    }
    // An orbital labelled outside 1..8 falls into none of the blocks and would silently keep its
    // old column, so a total that misses one stops the run.
    if (total != nqmt - nskip) {
        lwrite(IOFILE.iw, "IN CONSISTENT NO. OF VIRTUALS", total, nqmt - nskip);
        abrt();
    }
    // Columns past the orbitals kept (a near-dependent basis) hold no orbital.
    std::fill(cnew.begin() + std::ptrdiff_t(num) * nqmt, cnew.end(), 0.0);
    c = cnew;
}

}  // namespace

// Uses nsingv and unoval of IVOIN, so orbinf has to run first. The first pass leaves the nocc
// occupied orbitals alone and replaces everything after them, valence and external together.
void mrpt2(int resort) {
    const int nqmt = INFOA.nqmt, num = INFOA.num, nb = INFOA.nb;
    const int nsingv = IVOIN.nsingv, nocc = nb + nsingv;
    symout(nqmt, nocc);
    std::vector<double> e(static_cast<size_t>(num)), c(static_cast<size_t>(num) * num);
    daread(IOFILE.idaf, IOFILE.dir(), e.data(), num, 17, 0);
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(num) * num, 15, 0);
    // e counts from 0, so e[nb - 1] belongs to orbital nb, the HOMO. A gap of at most 1.0e-6 to
    // the orbital below switches the shared-electron form on, even when $CASCI did not ask for it.
    if (nb >= 2 && std::fabs(e[size_t(nb - 1)] - e[size_t(nb - 2)]) <= 1.0e-6) {
        lwrite(IOFILE.iw, "DEGENERATE HOMO FOUND, FORCING DEGENR=.TRUE.");
        IVOOPT.degenr = 1;
    }
    if (IVOOPT.print) print_energies("HF ORBITAL ENERGY", 17, e, nqmt);
    opfock(1, nocc, nb, nsingv, IVOOPT.degenr != 0, nqmt, SOSYM.irpmo.data(),
           ivo_integrals(nocc, IVOIN.unoval, nqmt, SOSYM.irpmo.data()), c, e);
    dawrit(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(num) * num, 15, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), e.data(), num, 17, 0);
    if (IVOOPT.print) print_energies("EXCITED ORBITAL ENERGY ", 22, e, nqmt);
    if (resort == 0 && !IVOOPT.molist) return;
    // Second pass: the $IVOORB order, and the external orbitals made once more (with the field
    // of the last singly occupied orbital for an open-shell reference).
    const IvoorbOrder o = orbread(nqmt);
    std::vector<double> c2(c.size(), 0.0), e2 = e;
    for (int i = 1; i <= nqmt; ++i) {
        // p3 turns the final position into a position in the grouped list, and p2 turns that into
        // an orbital of the present order. Energies move together with their columns.
        const int from = o.p2[size_t(o.p3[size_t(i)])];
        std::copy_n(&c[size_t(num) * (from - 1)], num, &c2[size_t(num) * (i - 1)]);
        e2[size_t(i - 1)] = e[size_t(from - 1)];
    }
    c.swap(c2);
    e.swap(e2);
    for (int i = 1; i <= nqmt; ++i) SOSYM.irpmo[size_t(i)] = o.lt[size_t(i)];
    // The reordered orbitals must be in record 15 before the next ivo_integrals call, whose
    // transformation works from that record. Otherwise its integrals would belong to the old
    // order.
    dawrit(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(num) * num, 15, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), e.data(), num, 17, 0);
    // The larger nskip protects the unoccupied valence orbitals made in the first pass, so this
    // pass mixes external orbitals alone.
    opfock(2, nocc + IVOIN.unoval, nb, nsingv, IVOOPT.degenr != 0, nqmt, o.lt.data(),
           ivo_integrals(nocc, IVOIN.unoval, nqmt, o.lt.data()), c, e);
    dawrit(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(num) * num, 15, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), e.data(), num, 17, 0);
    if (IVOOPT.print) print_energies("IVO+EXCITED ORBITAL ENERGY", 26, e, nqmt);
}

void ivocasci(int nmofzc, int nmodoc, int nmoact) {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    if (master) fwrite(iw, "(/10X,51('-')/10X,'HV-MBPT (MR-MP2)'/10X,51('-')/)");
    // A check run prints the banner and closing line but skips orbinf, so IVOIN is not filled from
    // the orbitals there.
    if (!(RUNOPT.exetyp == "CHECK")) {
        orbinf(nmofzc, nmodoc, nmoact);
        mrpt2(0);
    }
    if (master) fwrite(iw, "(//1X,'...... END OF HV-MBPT  CALCULATION ......'/)");
}

IvoorbOrder ivoorb_order(const int32_t* label, int nqmt, const std::vector<IvoorbCounts>& counts) {
    const int nsym = int(counts.size());
    IvoorbOrder o;
    o.p2.assign(size_t(nqmt) + 1, 0), o.lg.assign(size_t(nqmt) + 1, 0), o.p3.assign(size_t(nqmt) + 1, 0);
    o.lt.assign(size_t(nqmt) + 1, 0);
    int pos = 0;
    // Each call walks the representations in order for one class, so classes follow each other and
    // representations are grouped within them. The bound on pos keeps excess counts from writing
    // past the last orbital.
    auto deal = [&](int32_t IvoorbCounts::*n) {
        for (int k = 1; k <= nsym; ++k)
            for (int j = 0; j < counts[size_t(k - 1)].*n && pos < nqmt; ++j) o.lt[size_t(++pos)] = k;
    };
    deal(&IvoorbCounts::ncore);
    deal(&IvoorbCounts::noccv);
    deal(&IvoorbCounts::nsingv);
    deal(&IvoorbCounts::nunov);
    for (int k = 1; k <= nsym; ++k)
        for (int j = 0; j < counts[size_t(k - 1)].next() && pos < nqmt; ++j) o.lt[size_t(++pos)] = k;
    pos = 0;
    for (int s = 1; s <= nsym; ++s)
        for (int i = 1; i <= nqmt; ++i)
            if (label[i] == s) o.p2[size_t(++pos)] = i, o.lg[size_t(pos)] = s;
    // p3 begins as the identity, so a position without a label still holds a valid index. When the
    // counts match the orbitals, as orbread demands, the loop below overwrites all of them.
    for (int i = 1; i <= nqmt; ++i) o.p3[size_t(i)] = i;
    int c = 0;
    // Keeps the old sequence within a representation. Labels 1,2,1,2 give p2 = 1,3,2,4. If the
    // counts make lt = 1,2,2,1, then p3 = 1,3,4,2 and the final order is orbitals 1,2,4,3.
    for (int s = 1; s <= nsym; ++s)
        for (int i = 1; i <= nqmt; ++i)
            if (o.lt[size_t(i)] == s) o.p3[size_t(i)] = ++c;
    return o;
}

namespace {

// One list-directed read of n integers from the unit, over as many lines as it takes (blanks
// and commas separate the values; the rest of the last line is skipped). False at the end of
// the file or when a value is not an integer.
bool read_integers(int unit, int n, int32_t* out) {
    int got = 0;
    std::string line;
    while (got < n) {
        if (!card_read_line(unit, line)) return false;
        size_t k = 0;
        while (got < n && k < line.size()) {
            while (k < line.size() && (line[k] == ' ' || line[k] == ',' || line[k] == '\t')) ++k;
            if (k >= line.size()) break;
            size_t e = k;
            while (e < line.size() && line[e] != ' ' && line[e] != ',' && line[e] != '\t') ++e;
            const std::string tok = line.substr(k, e - k);
            char* end = nullptr;
            const long v = std::strtol(tok.c_str(), &end, 10);
            // The whole token has to be consumed, so "3.0" or "2*4" is refused instead of being
            // read as 3 or 2.
            if (end == tok.c_str() || *end != '\0') return false;
            out[got++] = int32_t(v);
            k = e;
        }
    }
    return true;
}

[[noreturn]] void ivoorb_stop(const std::string& what) {
    if (PAR.maswrk) fwrite(IOFILE.iw, "(/1X,'*** ERROR *** ',A,' - STOP')", what);
    abrt();
}

}  // namespace

IvoorbOrder orbread(int nqmt) {
    const int iw = IOFILE.iw, ir = IOFILE.ir;
    const bool master = PAR.maswrk != 0;
    if (master) fwrite(iw, "(/1X,30('*'),' ROUTINE ',A7,' ',30('*'))", std::string("ORBREAD"));
    int32_t ieof = 0;
    if (master) card_rewind(ir);
    fndgrp(ir, Word8(" $IVOORB"), ieof);
    if (ieof != 0) {
        if (master) fwrite(iw, "(/1X,'*** ERROR *** NO $IVOORB INPUT FOUND - STOP')");
        abrt();
    }
    // Record 1 is NSYM, record 1+k the five counts of representation k; the first record that
    // cannot be read is named (0: all read).
    std::vector<int32_t> words(1 + 5 * 8, 0);
    int32_t bad = 0;
    // The master alone reads the records. Its values and the failure mark are then broadcast, so
    // the processes take the same branch below. The block has a fixed 41 words, which spares the
    // receivers from knowing NSYM first.
    if (master) {
        if (!read_integers(ir, 1, &words[0])) {
            bad = 1;
        } else if (words[0] >= 1 && words[0] <= 8) {
            for (int k = 1; k <= words[0] && bad == 0; ++k)
                if (!read_integers(ir, 5, &words[size_t(1 + 5 * (k - 1))])) bad = 1 + k;
        }
    }
    if (PAR.nproc > 1) {
        pxj_bcast(276, 'I', &bad, 1, 0);
        pxj_bcast(277, 'I', words.data(), int64_t(words.size()), 0);
    }
    if (bad == 1) ivoorb_stop("$IVOORB RECORD 1 (NSYM) IS MISSING OR NOT AN INTEGER");
    // NSYM is checked before a bad later record is reported, because the record numbers and the
    // size of counts make sense only for 1..8.
    const int nsym = words[0];
    if (nsym < 1 || nsym > 8) {
        if (master) lwrite(iw, nsym < 1 ? "WRONG SYMMETRY IRREP=0" : "WRONG SYMMETRY IRREP=8");
        abrt();
    }
    if (bad > 1)
        ivoorb_stop("$IVOORB RECORD " + std::to_string(bad) + " (THE FIVE COUNTS OF SYMMETRY " +
                    std::to_string(bad - 1) + ") IS MISSING OR NOT FIVE INTEGERS");
    std::vector<IvoorbCounts> counts(static_cast<size_t>(nsym));
    for (int k = 0; k < nsym; ++k) {
        const int32_t* w = &words[size_t(1 + 5 * k)];
        // The initialiser follows the member order of IvoorbCounts, which is therefore also the
        // column order of the input: orbitals, core, occupied valence, unoccupied valence, singly
        // occupied.
        counts[size_t(k)] = IvoorbCounts{w[0], w[1], w[2], w[3], w[4]};
    }
    fwrite(iw, "(/1X,'SYMMETRY  NO. OF ORBITALS  CORE  OCC-VAL  UNO-VAL  EXCITED  SING-VAL'/)");
    for (int k = 1; k <= nsym; ++k) {
        const IvoorbCounts& c = counts[size_t(k - 1)];
        fwrite(iw, "(1X,I5,16X,I4,2X,I4,5X,I4,5X,I4,5X,I4,5X,I4)", k, c.norb, c.ncore, c.noccv, c.nunov, c.next(),
               c.nsingv);
    }
    fwrite(iw, "(1X,70('*')/)");
    // Counts that do not describe the orbitals of a representation would leave orbitals without
    // a place in the new order, or give one place twice.
    std::array<int, 9> have{};
    for (int i = 1; i <= nqmt; ++i) {
        const int s = SOSYM.irpmo[size_t(i)];
        if (s >= 1 && s <= 8) ++have[size_t(s)];
    }
    for (int s = 1; s <= 8; ++s) {
        const std::string sym = "SYMMETRY " + std::to_string(s);
        if (s > nsym) {
            if (have[size_t(s)] > 0)
                ivoorb_stop("$IVOORB GIVES NO COUNTS FOR " + sym + ", WHICH HAS " + std::to_string(have[size_t(s)]) +
                            " ORBITALS");
            continue;
        }
        const IvoorbCounts& c = counts[size_t(s - 1)];
        if (c.norb != have[size_t(s)])
            ivoorb_stop("$IVOORB GIVES " + std::to_string(c.norb) + " ORBITALS FOR " + sym + ", WHICH HAS " +
                        std::to_string(have[size_t(s)]));
        // next() is what remains after the four classes. For counts 10, 3, 4, 2, 2 it is -1, so
        // classes that exceed their representation are caught even when no single count is
        // negative.
        if (c.ncore < 0 || c.noccv < 0 || c.nunov < 0 || c.nsingv < 0 || c.next() < 0)
            ivoorb_stop("$IVOORB CLASS COUNTS OF " + sym + " ARE NEGATIVE OR EXCEED ITS " +
                        std::to_string(c.norb) + " ORBITALS");
    }
    return ivoorb_order(SOSYM.irpmo.data(), nqmt, counts);
}

}  // namespace korvid
