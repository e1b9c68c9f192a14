// One-particle densities of full-CI states and their natural orbitals: printed, punched as $OCCNO
// and $VEC, and for the state of the properties stored on the dictionary file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ci/ceeis.h"
#include "ci/det.h"
#include "ci/detci.h"
#include "ci/detci_internal.h"
#include "ci/detstr.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/eigen.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/detwfn.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/symmetry.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Turns each wanted CI vector into a spin-summed density over the active orbitals and then into
// natural orbitals. detdm1 drives the work: it sizes the integer work with matme1, reads the
// vectors in file order, and calls matrd1, whose matr82 sums over linked strings, and then detno,
// which diagonalises the result. One den buffer is refilled for each state, so detno has to finish
// with it before the next matrd1. What belongs to state iroot goes to the dictionary file.
// Densities are packed triangles, which tri addresses from 1 in either index order.
inline int64_t tri(int i, int j) { return i >= j ? int64_t(i) * (i - 1) / 2 + j : int64_t(j) * (j - 1) / 2 + i; }

// The spin-summed density of one vector over the space's active orbitals (packed, n(n+1)/2):
// each pair of strings linked by an upward replacement is visited once.
void matr82(const DetSpace& sp, const double* c, double* gam) {
    const int n = sp.nact, na = sp.na, nb = sp.nb;
    std::fill(gam, gam + int64_t(n) * (n + 1) / 2, 0.0);
    std::vector<int32_t> s(size_t(std::max(na, nb)) + 1), t(s.size());
    // Alpha strings: rows of the vector.
    for (int k = 0; k < na; ++k) s[size_t(k)] = k + 1;
    for (int ia = 1; ia <= sp.nstra; ++ia) {
        const int g = sp.isyma[ia - 1];
        const int nbl = sp.nbeta_of(g);
        const double* ci = c + sp.offa[ia - 1];
        if (nbl > 0) {
            for (int p = 1; p <= na; ++p) {
                const int k = s[size_t(p - 1)];
                // kpos starts at p + 1 and grows by one for each occupied orbital that l passes,
                // which tells ret1det where l belongs in the string. With s = {1, 3}, p = 1 and n
                // = 4, l = 2 has kpos 2, l = 3 is occupied and skipped, and l = 4 has kpos 3.
                int kpos = p + 1, next = p + 1;
                for (int l = k + 1; l <= n; ++l) {
                    if (next <= na && l == s[size_t(next - 1)]) {
                        ++next, ++kpos;
                        continue;
                    }
                    // Orbitals of different irreps are not linked in the density of a state of one
                    // irrep. The test also keeps the new string in irrep g, so both rows pair with
                    // the same beta list and index b means the same beta string in ci and cj.
                    if (sp.orbsym[k - 1] != sp.orbsym[l - 1]) continue;
                    int32_t nperm = 0;
                    ret1det(s.data(), t.data(), na, p, l, 0, kpos, nperm);
                    const int ja = posdet(n, na, t.data(), sp.ifa);
                    const double* cj = c + sp.offa[ja - 1];
                    double x = 0;
                    for (int b = 0; b < nbl; ++b) x += cj[b] * ci[b];
                    // Because l > k, a pair of strings is met from its lower side only, and the
                    // packed element holds <E(lk)> once, not doubled. An odd permutation count
                    // flips the sign.
                    gam[tri(l, k) - 1] += nperm % 2 ? -x : x;
                }
            }
            // The diagonal needs no replacement: the squared norm of the row counts once for every
            // orbital the alpha string occupies. With the beta part added, the diagonal of a
            // normalised vector sums to na + nb.
            double x = 0;
            for (int b = 0; b < nbl; ++b) x += ci[b] * ci[b];
            for (int k = 0; k < na; ++k) gam[tri(s[size_t(k)], s[size_t(k)]) - 1] += x;
        }
        // The string has to advance even when no beta string pairs with it, or s would no longer
        // hold the orbitals of string ia.
        advanc(s.data(), na, n);
    }
    // Beta strings: columns, over the alpha strings of the matching list.
    for (int k = 0; k < nb; ++k) s[size_t(k)] = k + 1;
    for (int ib = 1; ib <= sp.nstrb; ++ib) {
        const int g = sp.isymb[ib - 1];
        const int nal = sp.nalpha_of(g);
        const int32_t* al = sp.alpha_of(g);
        // Rank of this string within its irrep, from 0; adding it to offa of an alpha string gives
        // the determinant's place in c.
        const int ri = sp.posb[ib - 1] - 1;
        if (nal > 0) {
            for (int p = 1; p <= nb; ++p) {
                const int k = s[size_t(p - 1)];
                int kpos = p + 1, next = p + 1;
                for (int l = k + 1; l <= n; ++l) {
                    if (next <= nb && l == s[size_t(next - 1)]) {
                        ++next, ++kpos;
                        continue;
                    }
                    if (sp.orbsym[k - 1] != sp.orbsym[l - 1]) continue;
                    int32_t nperm = 0;
                    ret1det(s.data(), t.data(), nb, p, l, 0, kpos, nperm);
                    // The beta irrep is unchanged by an allowed replacement, so the same alpha
                    // list serves both columns and only the rank moves from ri to rj.
                    const int rj = sp.posb[posdet(n, nb, t.data(), sp.ifa) - 1] - 1;
                    double x = 0;
                    for (int a = 0; a < nal; ++a) {
                        const int64_t o = sp.offa[al[a] - 1];
                        x += c[o + rj] * c[o + ri];
                    }
                    gam[tri(l, k) - 1] += nperm % 2 ? -x : x;
                }
            }
            double x = 0;
            for (int a = 0; a < nal; ++a) {
                const double y = c[sp.offa[al[a] - 1] + ri];
                x += y * y;
            }
            for (int k = 0; k < nb; ++k) gam[tri(s[size_t(k)], s[size_t(k)]) - 1] += x;
        }
        advanc(s.data(), nb, n);
    }
}

}  // namespace

// Length, in 32-bit integers, of the work detdm1 takes for matrd1. It exceeds the amount matrd1
// tests for by nstra + nstrb, so a buffer of this length passes that test for the same space. The
// string counts are binomials: four orbitals with two alpha electrons give 6.
void matme1(int norb, int ncore, int na, int nb, const int32_t* ifa, int nir, int64_t& need) {
    const int n = norb - ncore;
    const int64_t nstra = bincoef(ifa, n, n, na), nstrb = bincoef(ifa, n, n, nb);
    need = 3 * (nstra + nstrb) + 5 * int64_t(nir) + int64_t(nir) * nir + 3 * int64_t(na) + nb + 45 +
           3 * int64_t(na) * (n - na) + int64_t(n) * n;
}

// Fills den with the packed density of one vector over the norb - ncore active orbitals. orbsym
// has to start at the first active orbital, since the space counts its orbitals from there.
void matrd1(int iw, double* den, int64_t len, int norb, int ncore, int na, int nb, const double* c, int64_t ndet,
            const int32_t* ifa, int32_t* iwrk, int64_t size, const int32_t* orbsym, int ngen, int istsym, int nir) {
    (void)len, (void)ndet, (void)iwrk;
    const int n = norb - ncore;
    const int64_t nstra = bincoef(ifa, n, n, na), nstrb = bincoef(ifa, n, n, nb);
    const int64_t need = 3 * int64_t(na) + nb + 45 + 3 * int64_t(na) * (n - na) + int64_t(n) * n + 2 * (nstra + nstrb) +
                         5 * int64_t(nir) + int64_t(nir) * nir;
    if (size < need) {
        if (PAR.maswrk) {
            lwrite(iw, "NOT ENOUGH MEMORY SPECIFIED FOR IWRK");
            lwrite(iw, "ASKED FOR ", size, " NEED ", need);
        }
        abrt();
    }
    DetSpaceStore st;
    make_detspace(st, orbsym, n, na, nb, ngen, istsym);
    matr82(st.sp, c, den);
}

// den is copied before each use and stays as matrd1 left it. mo and no are num x num by columns,
// and n has to equal nact for the active columns to fill the gap between core and virtual ones.
void detno(int print, const double* den, double* work, double* mo, double* no, double* occ, int32_t* iwrk, double* wrk8,
           double* eig, const double* energies, int iroot, int ist, int ncore, int nact, int n, int64_t np, int num,
           int64_t l2) {
    const bool check = RUNOPT.exetyp == "CHECK";
    const int nocc = ncore + nact;
    const int64_t lo = int64_t(nocc) * (nocc + 1) / 2;
    // A CEEIS run changes the active count from one CI to the next: no active-space records.
    if (ist == iroot && !CEEIS0.ceeison) {
        std::vector<double> act(den, den + np);
        if (check) std::fill(act.begin(), act.end(), 0.0);
        dawrit(IOFILE.idaf, IOFILE.dir(), act.data(), np, 320, 0);
        // The core contributes 2 on the diagonal and the active block is shifted by ncore. With
        // ncore = 2, active element (2, 1) becomes (4, 3), packed place 9.
        std::fill(work, work + l2, 0.0);
        for (int i = 1; i <= ncore; ++i) work[tri(i, i) - 1] = 2.0;
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= i; ++j) work[tri(ncore + i, ncore + j) - 1] = act[size_t(tri(i, j) - 1)];
        dawrit(IOFILE.idaf, IOFILE.dir(), work, lo, 68, 0);
    }
    if (!check) {
        std::vector<double> a(den, den + np);
        std::fill(no, no + int64_t(num) * num, 0.0);
        // The eigenvectors go straight into the active columns of no, with num as leading
        // dimension; they are coefficients over active orbitals until tfsqb combines them with the
        // orbitals of record 15.
        double* u = no + int64_t(num) * ncore;
        int ierr = 0;
        gldiag(num, n, n, a.data(), wrk8, eig, u, ierr, iwrk);
        if (ierr != 0) {
            if (PAR.maswrk) lwrite(IOFILE.iw, "DIAG FAILED IN DETNO");
            abrt();
        }
        // Reverses the eigenvalues together with their columns, so occupation i still belongs to
        // vector i. With n = 5 the swaps are 0 with 4 and 1 with 3, and 2 stays.
        for (int i = 0; i < n / 2; ++i) {
            std::swap(eig[i], eig[n - 1 - i]);
            const int len = num, one = 1;
            dswap_(&len, u + int64_t(num) * i, &one, u + int64_t(num) * (n - 1 - i), &one);
        }
        daread(IOFILE.idaf, IOFILE.dir(), mo, int64_t(num) * num, 15, 0);
        tfsqb(u, mo + int64_t(num) * ncore, wrk8, n, num, num);
        // The active density does not mix core or virtual orbitals, so both are copied unchanged
        // and no becomes a full set of num columns.
        for (int j = 0; j < ncore; ++j)
            std::copy(mo + int64_t(num) * j, mo + int64_t(num) * (j + 1), no + int64_t(num) * j);
        for (int j = nocc; j < num; ++j)
            std::copy(mo + int64_t(num) * j, mo + int64_t(num) * (j + 1), no + int64_t(num) * j);
        stfase(no, num, num, num);
        for (int j = 0; j < num; ++j) occ[j] = j < ncore ? 2.0 : j < nocc ? eig[j - ncore] : 0.0;
        if (print && PAR.maswrk) {
            fwrite(IOFILE.iw, "(/10X,'NATURAL ORBITALS IN ATOMIC ORBITAL BASIS'/10X,40('-'))");
            prev(no, occ, nocc, num, num);
            const int ip = IOFILE.ip;
            fwrite(ip, "('- - - NO-S OF CI STATE',I3,' E=',F20.10,' CREATED ',A24)", ist, energies[ist - 1], tmdate());
            fwrite(ip, "(A8)", " $OCCNO ");
            fwrite(ip, "(5F16.10)", std::span<const double>(occ, size_t(nocc)));
            fwrite(ip, "(A8)", " $END   ");
            fwrite(ip, "(A8)", " $VEC   ");
            pusql(no, nocc, num, num);
            fwrite(ip, "(A8)", " $END   ");
        }
    }
    // work can be overwritten here because record 68 has already been written from it; dmtx now
    // builds the density from the first nocc natural orbitals and their occupations.
    if (ist == iroot) {
        if (check) {
            std::fill(work, work + l2, 0.0);
            std::fill(no, no + int64_t(num) * num, 0.0);
            std::fill(occ, occ + num, 0.0);
        } else {
            dmtx(work, no, occ, nocc, num, num);
        }
        dawrit(IOFILE.idaf, IOFILE.dir(), work, l2, 16, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), no, int64_t(num) * num, 19, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), occ, num, 21, 0);
    }
}

// print = -5 silences the report but not the error messages. A CHECK run makes the same pool
// requests, writes zeros to records 16, 19 and 21 and never opens the vector file.
void detdm1(int print) {
    const int iw = IOFILE.iw;
    const bool prt = PAR.maswrk && print != -5;
    const Detwfn& d = DETWFN;
    const bool check = RUNOPT.exetyp == "CHECK";
    const int ncore = d.ncore, nact = d.nact, num = INFOA.num;
    const int64_t np = int64_t(nact) * (nact + 1) / 2, l2 = int64_t(num) * (num + 1) / 2;
    if (prt) {
        fwrite(iw, "(/1X,27('-')/1X,'ONE PARTICLE DENSITY MATRIX'/1X,27('-')/)");
        fwrite(iw, "(1X,'DENSITY MATRIX WILL BE SAVED FOR PROPERTIES OF STATE',I4)", d.iroot);
    }
    PoolFrame f;
    double* c = f.take(std::max(d.ndetsy, 1));
    double* den = f.take(np);
    f.take(ncore + nact);
    double* work = f.take(l2);
    double* mo = f.take(int64_t(num) * num);
    double* no = f.take(int64_t(num) * num);
    double* occ = f.take(num);
    int32_t* iwrk = reinterpret_cast<int32_t*>(f.take(nact));
    double* wrk8 = f.take(8 * int64_t(std::max(nact, num)));
    double* eig = f.take(nact);
    int32_t* ifa = f.take_ints(int64_t(nact + 1) * (nact + 1));
    if (check) {
        std::fill(work, work + l2, 0.0);
        std::fill(no, no + int64_t(num) * num, 0.0);
        std::fill(occ, occ + num, 0.0);
        dawrit(IOFILE.idaf, IOFILE.dir(), work, l2, 16, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), no, int64_t(num) * num, 19, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), occ, num, 21, 0);
    }
    binom6(ifa, nact);
    // Each generator doubles the number of irreps: ngen = 2 gives 4.
    const int nir = 1 << d.ngen;
    int64_t need = 0;
    matme1(d.norbst, d.ncstr, d.nalact, d.nbeact, ifa, nir, need);
    std::vector<int32_t> orbsym = read_ints(num, 262);
    cortra(orbsym.data(), ncore + nact, ncore);
    int32_t* ib = f.take_ints(need);
    if (!check) {
        // The total energy becomes that of the property state, whichever state the loop ends on.
        // State r is at w[14 + r].
        FUNCT.e = ENRGYS.w[size_t(14 + d.iroot)];
        const int unit = CIFILS.nft12;
        civec_open(unit);
        int32_t nvec = 0, ndet = 0;
        civec_header(unit, nvec, ndet);
        // A file from another space or state count would give records that do not fit c or the
        // string tables, so the run stops here.
        if (nvec != d.nstate || ndet != d.ndetsy) {
            if (PAR.maswrk)
                fwrite(iw,
                       "(/1X,'***** ERROR IN -DETDM1- ROUTINE *****'/1X,'CI EIGENVECTOR FILE HAS DATA FOR "
                       "NSTATE,NDETS=',I3,I10/1X,'BUT THE PRESENT CALCULATION HAS NSTATE,NDETS=',I3,I10)",
                       nvec, ndet, d.nstate, d.ndetsy);
            abrt();
        }
        std::vector<double> energies(static_cast<size_t>(d.nstate));
        // States past MXDETST take the energy stored for MXDETST, as they take its flag below.
        for (int r = 1; r <= d.nstate; ++r) energies[size_t(r - 1)] = ENRGYS.w[size_t(14 + std::min(r, MXDETST))];
        for (int r = 1; r <= d.nstate; ++r) {
            // The read comes before the flag test because the file is sequential: a skipped state
            // still has to be passed over. Every process makes the call, since the master hands
            // the vector out.
            if (!civec_read(unit, c, d.ndetsy)) {
                if (PAR.maswrk) lwrite(iw, "UNEXPECTED END OF FILE ON UNIT", unit);
                abrt();
            }
            // Flag 0 skips the state; flag 2 also prints its density.
            const int flag = d.nflgdm[size_t(std::min(r, MXDETST))];
            if (flag == 0) continue;
            if (prt) fwrite(iw, "(/1X,'CI EIGENSTATE',I4,' TOTAL ENERGY =',F20.10)", r, energies[size_t(r - 1)]);
            matrd1(iw, den, np, d.norbst, d.ncstr, d.nalact, d.nbeact, c, d.ndetsy, ifa, ib, need, orbsym.data(),
                   d.ngen, d.istsym, nir);
            if (prt && flag == 2) {
                fwrite(iw, "(/1X,'1-PARTICLE DENSITY MATRIX IN MO BASIS')");
                prtri(den, nact);
            }
            detno(prt ? 1 : 0, den, work, mo, no, occ, iwrk, wrk8, eig, energies.data(), d.iroot, r, ncore, nact, nact,
                  np, num, l2);
        }
        {
            // CIVECTR is opened on the master only, so dskwrk is cleared just for this rewind and
            // then put back for the other files.
            const int32_t dsk = PAR.dskwrk;
            PAR.dskwrk = 0;
            seqrew(unit);
            PAR.dskwrk = dsk;
        }
    }
    // After this the frame counts zero words, so its destructor gives nothing back a second time.
    f.release();
    if (prt) fwrite(iw, "(/1X,'..... DONE WITH ONE PARTICLE DENSITY MATRIX .....')");
    timit(prt ? 1 : 0);
}

}  // namespace korvid
