// Valence virtual orbitals: the part of the RHF virtual space that the free-atom valence orbitals
// of the internal minimal basis reach, the quasi-atomic minimal-basis orbitals (QUAMBOs) that span
// it together with the occupied space, and orbitals that diagonalise the Fock operator within the
// occupied, valence-virtual and external-virtual blocks.
#include <algorithm>
#include <cmath>
#include <vector>

#include "basis/etgto.h"
#include "core/daf.h"
#include "core/eigen.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/matrix.h"
#include "core/orthog.h"
#include "core/printers.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "pxj/pxj.h"
#include "scf/minibasis.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Reads the RHF orbitals from file, measures their overlap with a free-atom minimal basis and uses
// it to split the virtual space. The leading eigenvectors of the virtual projection, together with
// the occupied orbitals, define the space in which the minimal-basis functions are projected and
// orthonormalised. The result is completed to a full orthonormal set, and the Fock matrix is
// diagonalised separately in its leading and external blocks. With symmetry, a further
// diagonalisation and an overlap match follow. The final orbitals and energies replace the RHF
// ones on file, so later steps read the new set.
void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

// Valence functions, primitive and shell reservations of an element of the internal basis.
struct VvoCounts {
    int nval, mxprim, mxshell;
};
// Only s functions count as valence for Li, Be, Na and Mg, which therefore give 1, while B to Ne
// and Al to Ar give 4. The other two numbers are upper limits for the storage of one atom, and the
// caller sums them over the molecule.
VvoCounts vvo_counts(int z) {
    if (z <= 2) return {1, 8, 1};
    if (z <= 4) return {1, 35, 3};
    if (z <= 10) return {4, 35, 3};
    if (z <= 12) return {1, 78, 5};
    return {4, 78, 5};
}

}  // namespace

// Valence functions of the atoms less the occupied valence orbitals. Water has 4 + 1 + 1 = 6
// valence functions and 5 occupied orbitals, one of them a core, so the result is 6 - (5 - 1) = 2.
int vvo_count(int nocc) {
    int nval = 0;
    for (int i = 1; i <= INFOA.nat; ++i) nval += vvo_counts(INFOA.ian[i]).nval;
    return nval - (nocc - numcor());
}

namespace {

// Diagonalises the packed symmetric matrix a (order n) into ascending eigenvalues and vectors
// (leading dimension ld); a failure stops the run with a message naming the step.
void diagonalise(double* a, int n, double* eig, double* vec, int ld, const char* what) {
    // An empty block is legal and leaves eig and vec untouched, so callers need no test of their
    // own.
    if (n <= 0) return;
    std::vector<double> wrk(8 * size_t(n) + 8);
    std::vector<int> iwrk(n + 1);
    int ierr = 0;
    gldiag(ld, n, n, a, wrk.data(), eig, vec, ierr, iwrk.data());
    if (ierr != 0) {
        if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'-VVOS- DIAGONALISATION FAILED IN ',A,', ERROR CODE',I5)", std::string(what), ierr);
        abrt();
    }
}

}  // namespace

// v and e are output arrays: their contents on entry are replaced by the alpha records. nqmt is
// the number of orbitals in use and may be below l1, the number of basis functions, which is also
// the leading dimension of v.
void vvos(double* v, double* e, int nqmt, int l1, int nocc) {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw, nat = INFOA.nat, num = l1;
    const int l2 = l1 * (l1 + 1) / 2;

    // 1. Only H to Ar without core potentials.
    for (int i = 1; i <= nat; ++i) {
        // A core potential lowers the nuclear charge in zan below the atomic number, so silicon
        // with ten electrons replaced has z 14 but zc 4 and is refused. The added 0.001 keeps a
        // charge stored as 7.9999999 from being cut to 7. Returning here leaves v, e, the records
        // and VVOPAR as they were.
        const int z = INFOA.ian[i], zc = int(INFOA.zan[i] + 0.001);
        if (z != zc || z > 18) {
            if (master)
                fwrite(iw,
                       "(1X,'ABANDONING -VVO- GENERATION...',/,1X,'THE NECESSARY ATOMIC AO SETS ONLY EXIST FOR H-AR,',/,"
                       "1X,'AND/OR PSEUDOPOTENTIALS MAY NOT BE USED.')");
            return;
        }
    }

    rd(v, int64_t(l1) * l1, scfrec::VECA);
    rd(e, l1, scfrec::EIGA);

    // 2. Counts.
    int nval = 0, mxprim = 0, mxshell = 0;
    for (int i = 1; i <= nat; ++i) {
        const VvoCounts c = vvo_counts(INFOA.ian[i]);
        nval += c.nval, mxprim += c.mxprim, mxshell += c.mxshell;
    }
    const int ncore = numcor(), nvirt = nqmt - nocc;
    const int nvvo = vvo_count(nocc);
    if (master)
        fwrite(iw,
               "(/,1X,'FORMING VIRTUAL VALENCE ORBITALS...',/,1X,'THE ATOMS POSSESS',I5,' CHEMICAL CORES, AND',I5,' "
               "VALENCE ORBITALS.',/,1X,'THIS MOLECULE HAS',I5,' OCCUPIED VALENCE ORBITALS,',/,1X,'SO WE ARE "
               "SEEKING',I5,'  VIRTUAL VALENCE ORBITALS',' FROM',/,1X,'WITHIN THE MOLECULE''S VIRTUAL SPACE OF "
               "DIMENSION',I5)",
               ncore, nval, nocc - ncore, nvvo, nvirt);
    VVOPAR.nvvo = nvvo;

    // 3. The internal minimal basis of every atom.
    MiniBasis mb;
    Nshel& t = *mb.t;
    {
        // Tables by shell type, s to f: number of Cartesian functions and the first and last
        // function index. For d the indices run from 5 to 10, which makes 6 functions.
        static const int32_t nbfs[4] = {1, 3, 6, 10}, minf[4] = {1, 2, 5, 11}, maxf[4] = {1, 4, 10, 20},
                             nangm[4] = {1, 2, 3, 4};
        std::vector<double> csinp(mxprim + 1), cpinp(mxprim + 1), ex(mxprim + 1), cs(mxprim + 1), cp(mxprim + 1);
        std::vector<int32_t> ityp(mxshell + 1), ns(nat + 1), kstart(mxshell + 1), katom(mxshell + 1),
            ktype(mxshell + 1), kng(mxshell + 1), kloc(mxshell + 1), kmin(mxshell + 1), kmax(mxshell + 1);
        // These counters start once for the molecule and not per atom, because each etgto call
        // continues from the shells, primitives and functions already placed.
        int32_t ovfsh = 0, ovfpr = 0, loc = 0, nprim = 0, nshell = 0;
        const int32_t saved = INFOA.nat;
        for (int i = 1; i <= nat; ++i) {
            // etgto runs with INFOA.nat set to the atom being added. The true count must be
            // restored after the loop, also when an overflow ends it early, because the global is
            // shared with the rest of the program.
            INFOA.nat = i;
            etgto(INFOA.ian[i], 0, csinp.data(), cpinp.data(), ovfsh, ovfpr, loc, ityp.data(), nangm, nbfs, minf, maxf,
                  ns.data(), ex.data(), cs.data(), cp.data(), kstart.data(), katom.data(), ktype.data(), kng.data(),
                  kloc.data(), kmin.data(), kmax.data(), nprim, nshell, mxprim, mxshell);
            if (ovfsh || ovfpr) break;
        }
        INFOA.nat = saved;
        if (ovfsh) {
            if (master) fwrite(iw, "(1X,'TOO MANY SHELLS IN VVO ATOMIC MINIMAL BASIS, >',I8)", mxshell);
            abrt();
        }
        if (ovfpr) {
            if (master) fwrite(iw, "(1X,'TOO MANY GAUSSIANS IN VVO ATOMIC MINIMAL BASIS, >',I8)", mxprim);
            abrt();
        }
        // The local arrays count from 0 and the tables of the Nshel object from 1, hence the shift
        // by one here and in the shell loop. The stored start and location values are copied
        // unchanged.
        for (int g = 0; g < nprim; ++g) t.ex[g + 1] = ex[g], t.cs[g + 1] = cs[g], t.cp[g + 1] = cp[g];
        for (int k = 0; k < nshell; ++k) {
            t.kstart[k + 1] = kstart[k], t.katom[k + 1] = katom[k], t.ktype[k + 1] = ktype[k];
            t.kng[k + 1] = kng[k], t.kloc[k + 1] = kloc[k], t.kmin[k + 1] = kmin[k], t.kmax[k + 1] = kmax[k];
        }
        t.nshell = nshell;
        mb.l0 = loc;
    }
    const int nmin = mb.l0;

    // A CHECK run has the counts and VVOPAR set but skips the numerical work. The writes at the
    // end then put back the same orbitals and energies that were read.
    if (!(RUNOPT.exetyp == "CHECK")) {
        // 5. Overlaps of the molecular orbitals with the minimal-basis functions.
        std::vector<double> smin, s12;
        coovlp(mb, smin, s12);
        std::vector<double> b(size_t(nqmt) * nmin, 0.0);  // B(i, a), leading dimension nqmt
        for (int a = 0; a < nmin; ++a)
            for (int i = 0; i < nqmt; ++i) {
                // s12 has the minimal-basis index running fastest, so element (a, mu) is at a + mu
                // * nmin. Each row of B belongs to one molecular orbital, the occupied ones first
                // and the virtual ones from row nocc on.
                double s = 0;
                for (int mu = 0; mu < num; ++mu) s += v[mu + size_t(i) * l1] * s12[a + size_t(mu) * nmin];
                b[i + size_t(a) * nqmt] = s;
            }

        // 6. The valence virtual space: the leading eigenvectors of P = B_v B_v^T.
        std::vector<double> u(size_t(std::max(nvirt, 1)) * std::max(nvirt, 1), 0.0), p(std::max(nvirt, 1));
        if (nvirt > 0) {
            std::vector<double> pk(size_t(nvirt) * (nvirt + 1) / 2);
            for (int x = 0, k = 0; x < nvirt; ++x)
                for (int y = 0; y <= x; ++y) {
                    double s = 0;
                    for (int a = 0; a < nmin; ++a) s += b[nocc + x + size_t(a) * nqmt] * b[nocc + y + size_t(a) * nqmt];
                    // The matrix is stored negated because diagonalise returns ascending values:
                    // eigenvalues 0.9 and 0.1 of P appear as -0.9 and -0.1, so the strongest
                    // overlap comes first. The sign is turned back afterwards, and the first nvvo
                    // columns of u then span the valence virtual space.
                    pk[k++] = -s;
                }
            diagonalise(pk.data(), nvirt, p.data(), u.data(), nvirt, "THE VIRTUAL PROJECTION");
            for (double& x : p) x = -x;
        }
        if (master) {
            fwrite(iw,
                   "(/,1X,'THERE SHOULD BE A CLEAR DROPOFF IN THE EIGENVALUES',' OF -B- BETWEEN THE',/,' VALENCE "
                   "VIRTUAL AND EXTERNAL VIRTUAL ORBITALS,',' PLEASE CHECK THIS.')");
            fwrite(iw, "(1X,'LAST FEW EIGENVALUES KEPT AS VALENCE:')");
            // With nvvo 8 the range starts at max(1, 3) - 1 = 2 and prints the third to eighth
            // values; with nvvo 2 it prints both. The rejected list below holds at most five
            // values and is skipped if no external orbital is left.
            if (nvvo >= 1)
                fwrite(iw, "(1X,5F15.10)", std::vector<double>(p.begin() + std::max(1, nvvo - 5) - 1, p.begin() + nvvo));
            fwrite(iw, "(1X,'FIRST FEW EIGENVALUES REJECTED AS EXTERNAL:')");
            if (nvvo < nvirt)
                fwrite(iw, "(1X,5F15.10)",
                       std::vector<double>(p.begin() + nvvo, p.begin() + std::min(nvvo + 5, nvirt)));
        }

        // 7. Occupied components kept, virtual components projected on the VVO space; unit length.
        for (int a = 0; a < nmin; ++a) {
            double* ba = &b[size_t(a) * nqmt];
            std::vector<double> c(std::max(nvvo, 1), 0.0), y(std::max(nvirt, 1), 0.0);
            // c holds the components along the kept eigenvectors and y carries them back to the
            // virtual orbitals, which removes the external part of this function. The occupied
            // components are not projected.
            for (int k = 0; k < nvvo; ++k)
                for (int x = 0; x < nvirt; ++x) c[k] += u[x + size_t(k) * nvirt] * ba[nocc + x];
            for (int x = 0; x < nvirt; ++x)
                for (int k = 0; k < nvvo; ++k) y[x] += u[x + size_t(k) * nvirt] * c[k];
            double w = 0;
            for (int i = 0; i < nocc; ++i) w += ba[i] * ba[i];
            for (int x = 0; x < nvirt; ++x) w += y[x] * y[x];
            // Occupied squares of 0.6 and projected virtual squares of 0.3 give w 0.9 and a factor
            // of about 1.054. A function with no component left stays a zero column, which avoids
            // a division by zero here.
            const double f = w > 0 ? 1 / std::sqrt(w) : 0.0;
            for (int i = 0; i < nocc; ++i) ba[i] *= f;
            for (int x = 0; x < nvirt; ++x) ba[nocc + x] = y[x] * f;
        }

        // 8. Löwdin orthonormalisation: G = B M^-1/2, QUAMBOs A = C G.
        std::vector<double> mp(size_t(nmin) * (nmin + 1) / 2), lam(nmin), w(size_t(nmin) * nmin);
        for (int a = 0, k = 0; a < nmin; ++a)
            for (int c = 0; c <= a; ++c) {
                double s = 0;
                for (int i = 0; i < nqmt; ++i) s += b[i + size_t(a) * nqmt] * b[i + size_t(c) * nqmt];
                // Elements below 1.0e-10 are set to zero so that rounding noise does not couple
                // functions that have no overlap.
                mp[k++] = std::abs(s) < 1.0e-10 ? 0.0 : s;
            }
        diagonalise(mp.data(), nmin, lam.data(), w.data(), nmin, "THE QUAMBO METRIC");
        std::vector<double> mhalf(size_t(nmin) * nmin, 0.0);
        for (int k = 0; k < nmin; ++k) {
            // The inverse square root needs strictly positive eigenvalues. The columns of B lie in
            // a space of nocc + nvvo dimensions, so with nmin above that sum they would be
            // linearly dependent and the metric singular.
            if (lam[k] <= 0) {
                if (master) fwrite(iw, "(1X,'-VVOS- QUAMBO METRIC IS SINGULAR, EIGENVALUE',1P,E12.4)", lam[k]);
                abrt();
            }
            const double f = 1 / std::sqrt(lam[k]);
            // Builds the symmetric root W lam^-1/2 W^T. Unlike a stepwise orthogonalisation, it
            // treats the functions alike and changes them as little as possible in the
            // least-squares sense, so each orbital keeps its atomic character.
            for (int a = 0; a < nmin; ++a)
                for (int c = 0; c < nmin; ++c)
                    mhalf[a + size_t(c) * nmin] += w[a + size_t(k) * nmin] * f * w[c + size_t(k) * nmin];
        }
        std::vector<double> g(size_t(nqmt) * nmin);
        dgemm('N', 'N', nqmt, nmin, nmin, b.data(), nqmt, mhalf.data(), nmin, g.data(), nqmt);
        std::vector<double> c0(size_t(l1) * l1);
        rd(c0.data(), int64_t(l1) * l1, scfrec::VECA);
        std::vector<double> quambo(size_t(l1) * nmin);
        // The columns of G are coefficients over molecular orbitals; multiplying by these gives
        // coefficients over basis functions. As both factors have orthonormal columns, in the
        // overlap metric for the orbitals, the products are orthonormal too.
        dgemm('N', 'N', num, nmin, nqmt, c0.data(), l1, g.data(), nqmt, quambo.data(), l1);

        // 9. Report and punch.
        if (master) {
            fwrite(iw,
                   "(/,1X,'THE QUASIATOMIC MINIMAL-BASIS-SET ORBITALS',' (QUAMBO''S) HAVE BEEN PUNCHED.',/,1X,'THE',I5,"
                   "' QUAMBO''S ARE MOLECULAR ORBITALS WHICH',/,1X,'   A) ARE MUTUALLY ORTHONORMAL,',/,1X,'   B) SPAN "
                   "THE',I5,' DIMENSIONAL OCCUPIED ORBITAL',' SPACE OF THIS MOLECULE',/,1X,'      EXACTLY, AND',I5,' "
                   "ADDITIONAL VALENCE VIRTUAL ORBITALS,',/,1X,'   C) ARE AS CLOSE AS POSSIBLE TO THE FREE ATOM "
                   "AO''S',' (IN THE SENSE OF ',/,1X,'      MAXIMUM OVERLAP), WHILE SATISFYING \"A\" AND \"B\".')",
                   nmin, nocc, nvvo);
            fwrite(IOFILE.ip, "(/,'FULLY ORTHONORMAL QUAMBO''S IN THE AO BASIS SET')");
            fwrite(IOFILE.ip, "(A5)", std::string(" $VEC"));
            pusql(quambo.data(), nmin, num, l1);
            fwrite(IOFILE.ip, "(A5)", std::string(" $END"));
        }

        // 10. A complete orthonormal set whose first vectors are the QUAMBOs (record 470).
        std::vector<double> s(l2), q(size_t(l1) * l1), r(size_t(l1) * l1, 0.0), wrk(8 * size_t(l1) * l1 + l1);
        rd(s.data(), l2, scfrec::OVERLAP);
        rd(q.data(), int64_t(l1) * l1, scfrec::QMAT);
        for (int a = 0; a < nmin; ++a) std::copy_n(&quambo[size_t(a) * l1], num, &r[size_t(a) * l1]);
        // ortho leaves r as coefficients over the columns of Q, and the multiplication by q that
        // follows returns them to the basis functions. q is needed again in the symmetry step, so
        // it must survive both calls.
        ortho(q.data(), s.data(), r.data(), wrk.data(), nmin, nqmt, num, num, l1);
        tfsqb(r.data(), q.data(), wrk.data(), nqmt, num, l1);
        wr(r.data(), int64_t(l1) * l1, 470);

        // 11. Block diagonalisation of the Fock operator: QUAMBO block, then the external block.
        std::vector<double> f(l2), fr(size_t(nqmt) * (nqmt + 1) / 2);
        rd(f.data(), l2, scfrec::FOCKA);
        // The Fock matrix over the completed set. r must already be orthonormal, because the block
        // eigenvalues are taken without an overlap matrix.
        tftri(fr.data(), f.data(), r.data(), wrk.data(), nqmt, num, l1);
        auto FR = [&](int i, int j) { return i >= j ? fr[size_t(i) * (i + 1) / 2 + j] : fr[size_t(j) * (j + 1) / 2 + i]; };
        // The RHF orbitals in v end here, and columns from nqmt on stay zero in the filed array.
        std::fill(v, v + size_t(l1) * l1, 0.0);
        auto block = [&](int first, int n, const char* what) {
            if (n <= 0) return;
            std::vector<double> hb(size_t(n) * (n + 1) / 2), vb(size_t(n) * n);
            for (int i = 0, k = 0; i < n; ++i)
                for (int j = 0; j <= i; ++j) hb[k++] = FR(first + i, first + j);
            diagonalise(hb.data(), n, e + first, vb.data(), n, what);
            dgemm('N', 'N', num, n, n, &r[size_t(first) * l1], l1, vb.data(), n, v + size_t(first) * l1, l1);
        };
        // With nmin equal to nocc + nvvo this block holds the occupied and valence virtual spaces.
        // A converged RHF Fock matrix does not couple them, so one diagonalisation yields the
        // canonical occupied orbitals and the valence virtuals. For water with 13 basis functions,
        // the block has 7 orbitals and the external one 6.
        block(0, nmin, "THE QUAMBO BLOCK");
        block(nmin, nqmt - nmin, "THE EXTERNAL BLOCK");

        // 12. With symmetry: the blocked Fock operator diagonalised by irreducible representation,
        // the new orbitals matched to these by overlap.
        if (SYMTRY.nt > 1) {
            std::vector<double> fpp(size_t(nqmt) * (nqmt + 1) / 2);
            tftri(fpp.data(), f.data(), v, wrk.data(), nqmt, num, l1);
            // Removes the coupling between the first nmin orbitals and the external ones. If it
            // were kept, the diagonalisation below would mix both sets and return the ordinary
            // canonical virtuals.
            for (int i = nmin; i < nqmt; ++i)
                for (int j = 0; j < nmin; ++j) fpp[size_t(i) * (i + 1) / 2 + j] = 0;
            // F_sym = (S C') F'' (S C')^T in the AO basis.
            std::vector<double> ssq(size_t(l1) * l1), sc(size_t(l1) * nqmt), fsq(size_t(nqmt) * nqmt), tmp(size_t(l1) * nqmt);
            expnd(s.data(), ssq.data(), l1, 0);
            // Since C'^T S C' is the unit matrix, the factors S C' on both sides make an operator
            // in the basis functions whose matrix over C' is again F''. This allows it to be
            // transformed to the symmetry-adapted Q next.
            dgemm('N', 'N', num, nqmt, num, ssq.data(), l1, v, l1, sc.data(), l1);
            for (int i = 0; i < nqmt; ++i)
                for (int j = 0; j <= i; ++j) fsq[i + size_t(j) * nqmt] = fsq[j + size_t(i) * nqmt] = fpp[size_t(i) * (i + 1) / 2 + j];
            dgemm('N', 'N', num, nqmt, nqmt, sc.data(), l1, fsq.data(), nqmt, tmp.data(), l1);
            std::vector<double> fao(size_t(l1) * l1);
            dgemm('N', 'T', num, num, nqmt, tmp.data(), l1, sc.data(), l1, fao.data(), l1);
            std::vector<double> faop(l2), fq(size_t(nqmt) * (nqmt + 1) / 2);
            cpysqt(fao.data(), faop.data(), num, 1);
            // ref keeps the block order. The diagonalisation may place an external orbital of low
            // energy among the valence ones, so the new vectors have to be matched to ref before
            // they replace v.
            std::vector<double> ref(v, v + size_t(l1) * l1), vn(size_t(l1) * l1, 0.0), en(l1, 0.0);
            tftri(fq.data(), faop.data(), q.data(), wrk.data(), nqmt, num, l1);
            std::vector<int> iwrk(8 * size_t(l1));
            symdia(fq.data(), vn.data(), en.data(), wrk.data(), iwrk.data(), nqmt, num, l1);
            tfsqb(vn.data(), q.data(), wrk.data(), nqmt, num, l1);
            std::vector<double> wvec(l1), w2(size_t(l1) * l1);
            std::vector<int32_t> iord(l1), iw2(l1);
            ovlsel(vn.data(), en.data(), ref.data(), ssq.data(), w2.data(), wvec.data(), iord.data(), iw2.data(), nqmt, l1);
            // Degenerate partners in the order of the symmetry-adapted diagonalisation: the
            // localisation that starts from these orbitals depends on it.
            keep_partner_order(vn.data(), en.data(), iord.data(), nqmt, l1);
            std::copy(vn.begin(), vn.end(), v);
            // Orbitals and energies must be replaced together, as the matching may have reordered
            // both.
            std::copy_n(en.begin(), nqmt, e);
        }

        // 13. Final report.
        if (master)
            fwrite(iw,
                   "(/,1X,'VIRTUAL VALENCE ORBITAL GENERATION IS FINISHED.',/,1X,'THE VIRTUAL VALENCE ORBITALS ARE A "
                   "QUANTIFICATION OF',' THE FRONTIER ORBITAL',/,1X,'SPACE (I.E. LUMO, LUMO+1, ...) WITHIN THE "
                   "HARTREE-','FOCK APPROXIMATION.',/,1X,'THE',I5,' OCCUPIED AND',I5,' VIRTUAL ORBITALS',' PRINTED "
                   "BELOW ARE',/,1X,'     FIRST, THE OCCUPIED CANONICAL ORBITALS (',I5,'-',I5,')',/,1X,'    SECOND, "
                   "THE VIRTUAL VALENCE ORBITALS    (',I5,'-',I5,')',/,1X,'     THIRD, THE EXTERNAL VIRTUAL ORBITALS "
                   "  (',I5,'-',I5,')',/,1X,'NOTE THAT THE VIRTUAL SPACE IS ONLY SEMI-','CANONICALIZED, MEANING "
                   "THAT',/,1X,'THE FOCK OPERATOR IS DIAGONAL ONLY WITHIN ITS',' VALENCE AND EXTERNAL',/,1X,'VIRTUAL "
                   "SUBBLOCKS.  THE VIRTUAL \"EIGENVALUES\" BELOW',' ARE THESE DIAGONALS,',/,1X,'WHICH ARE "
                   "EXPECTATION VALUES OF THE FOCK OPERATOR,',' NOT ITS EIGENVALUES.')",
                   nocc, nvirt, 1, nocc, nocc + 1, nocc + nvvo, nocc + nvvo + 1, nqmt);
    }

    // 14. The orbitals and their energies for the steps that follow.
    wr(v, int64_t(l1) * l1, scfrec::VECA);
    wr(e, l1, scfrec::EIGA);
}

}  // namespace korvid
