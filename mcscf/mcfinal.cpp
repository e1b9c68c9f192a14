// The end of every MCSCF: the CI expansion of the final wave function, the Lagrangian record laid
// out for the programs that follow, the MCSCF density and natural orbitals, and the canonical
// orbitals; and the AO density of the one-particle density over the occupied orbitals.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ci/det.h"
#include "ci/ormas.h"
#include "ci/genci.h"
#include "ci/guga.h"
#include "ci/trans.h"
#include "core/civec.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/detwfn.h"
#include "core/records/hssctl.h"
#include "core/records/mcscf.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "input/symmetry.h"
#include "mcscf/mcscf.h"
#include "mcscf/mcscf_internal.h"
#include "mrpt/gmc.h"

namespace korvid {

namespace {

// Packed index, from 1, of a symmetric pair in either order: tri(2, 3) and tri(3, 2) both give 3 *
// 2 / 2 + 2 = 5. Callers subtract 1 to address an array.
inline int64_t tri(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

// AO density of the packed density p over the first m columns of v (n x n).
void ao_density(const double* v, double* dao, const double* p, int n, int m) {
    std::vector<double> pf(size_t(m) * m), t(size_t(n) * std::max(m, 1));
    // The packed density is unfolded to a full square so that dgemm can form t = V P; the loops
    // below then build only the lower triangle of t V^T, row by row. With m = 0 the product is
    // skipped and dao comes out zero.
    for (int i = 1; i <= m; ++i)
        for (int j = 1; j <= m; ++j) pf[size_t(i - 1) + size_t(m) * (j - 1)] = p[tri(i, j) - 1];
    if (m > 0) dgemm('N', 'N', n, m, m, v, n, pf.data(), m, t.data(), n);
    int64_t at = 0;
    for (int mu = 0; mu < n; ++mu)
        for (int nu = 0; nu <= mu; ++nu) {
            double s = 0;
            for (int i = 0; i < m; ++i) s += t[size_t(mu) + size_t(n) * i] * v[size_t(nu) + size_t(n) * i];
            dao[at++] = s;
        }
}

// The GUGA expansion from CIVECTR: every coefficient of a short expansion, the larger ones of a
// long one.
void print_guga_ci() {
    // Reads the header and one coefficient record per state, then leaves the file rewound on both
    // the normal and the short-memory path. Too little memory only costs the printout; the run
    // goes on.
    const int u = CIFILS.nft12;
    seqrew(u);
    int32_t head[2] = {0, 0};
    std::vector<double> skip(20);
    sqread_parts(u, {{head, 8}, {skip.data(), 160}});
    const int nstate = head[0], ncsf = head[1];
    DrtTables d;
    read_drt(CIFILS.nft11, d);
    const int64_t need = int64_t(nstate) * ncsf + 2 * int64_t(d.norbs) + 4 * int64_t(d.nrows) + 8;
    if (nstate <= 0 || ncsf <= 0 || need > mc_words_available()) {
        lwrite(IOFILE.iw, "NOT ENOUGH MEMORY TO PRINT GUGA CI EXPANSION");
        seqrew(u);
        return;
    }
    std::vector<double> ci(size_t(nstate) * ncsf);
    for (int k = 0; k < nstate; ++k) {
        int64_t len = ncsf;
        sqread(u, ci.data() + size_t(k) * ncsf, len);
    }
    seqrew(u);
    // Up to 20 configurations are all printed, beyond that only coefficients reaching about 0.05.
    // The tolerance is set in the shared record and stays changed afterwards.
    DETWFN.prttol = ncsf <= 20 ? 0.0 : 0.05;
    std::vector<double> e(static_cast<size_t>(nstate));
    for (int k = 1; k <= nstate; ++k) e[size_t(k - 1)] = ENRGYS.w[size_t(14 + k)];
    std::vector<int32_t> work(size_t(std::max(d.norbs, 1)) + 2), iarc(size_t(4) * d.nrows + 2);
    // Only the master prints the expansion, so the state-symmetry analysis of a non-Abelian
    // group (CITYP=GUGA) must not wait for the other processes.
    const int32_t nproc = PAR.nproc;
    // The process count is put back right after prcivc; an early exit added between the two lines
    // would leave a parallel run believing it has one process.
    PAR.nproc = 1;
    prcivc(CIFILS.nft11, nstate, ncsf, e.data(), ci.data(), DETWFN.prttol, work.data(), work.data(), work.data(),
           iarc.data(), 0, 4 * d.nrows, d.nrows);
    PAR.nproc = nproc;
}

// The ZEDET, GENCI and ORMAS printers are entered by every process, with print as an argument,
// while the GUGA and GMCCI ones are entered only where print is true and so must not wait on other
// processes.
void print_ci(const Word8& cistep, bool print) {
    if (cistep == "ZEDET") detprt(IOFILE.iw, CIFILS.nft12, print);
    if (cistep == "GENCI") gciprt(IOFILE.iw, CIFILS.nft12, print);
    if (cistep == "ORMAS") ormas_print_ci(IOFILE.iw, CIFILS.nft12, print);
    if (cistep == "GUGA" && print) print_guga_ci();
    if (cistep == "GMCCI" && print) os_gmcci_print();
}

// Exchanges the orbitals in records 15 and 19. A second call undoes the first as long as neither
// record was rewritten in between.
void swap_records(int num) {
    const int64_t n2 = int64_t(num) * num;
    std::vector<double> a(static_cast<size_t>(n2)), b(static_cast<size_t>(n2));
    rd(a.data(), n2, 15);
    rd(b.data(), n2, 19);
    wr(b.data(), n2, 15);
    wr(a.data(), n2, 19);
}

}  // namespace

// Fills all three caller arrays: p with the packed density of record 68, v with the orbitals of
// record 15, and dao with the packed result. Only the first m orbitals enter, so they must be the
// occupied ones, in the order of the density.
void mcaodbf(double* v, double* dao, double* p, int n, int m) {
    rd(p, int64_t(m) * (m + 1) / 2, 68);
    rd(v, int64_t(n) * n, 15);
    ao_density(v, dao, p, n, m);
}

void mcaoden(double* v, double* dao, double* p, int n, int m) {
    mcaodbf(v, dao, p, n, m);
    wr(dao, int64_t(n) * (n + 1) / 2, 16);
}

// Leaves the AO density in record 16, the natural occupations in record 21 and the natural
// orbitals in record 19. The orbitals in record 15 are only read.
void ntnden(int num, int nqmt, int nocc, int ncore, bool print) {
    const int iw = IOFILE.iw;
    const int64_t l2 = int64_t(num) * (num + 1) / 2, n2 = int64_t(num) * num;
    std::vector<double> c(static_cast<size_t>(n2)), d(size_t(nocc) * (nocc + 1) / 2 + 1), p(static_cast<size_t>(l2));
    rd(c.data(), n2, 15);
    rd(d.data(), int64_t(nocc) * (nocc + 1) / 2, 68);
    ao_density(c.data(), p.data(), d.data(), num, nocc);
    wr(p.data(), l2, 16);
    // The density in the orthonormal symmetry-adapted basis, P' = (S Q)^T P (S Q).
    std::vector<double> s(static_cast<size_t>(l2)), q(static_cast<size_t>(n2), 0.0), sq(static_cast<size_t>(n2)),
        sqq(size_t(num) * nqmt), pp(size_t(nqmt) * (nqmt + 1) / 2 + 1), w(size_t(8) * n2 + 64);
    rd(s.data(), l2, 12);
    rd(q.data(), int64_t(num) * nqmt, 45);
    cpytsq(s.data(), sq.data(), num, 1);
    dgemm('N', 'N', num, nqmt, num, sq.data(), num, q.data(), num, sqq.data(), num);
    tftri(pp.data(), p.data(), sqq.data(), w.data(), nqmt, num, num);
    // The sign is turned so that eigenvalues in ascending order mean occupations in descending
    // order. The active-space check below depends on this, because it takes the first ncore
    // entries to be the core.
    for (int64_t k = 0; k < int64_t(nqmt) * (nqmt + 1) / 2; ++k) pp[size_t(k)] = -pp[size_t(k)];
    std::vector<double> v(static_cast<size_t>(n2), 0.0), occ(static_cast<size_t>(num), 0.0);
    std::vector<int> iwrk(size_t(8) * num + 8);
    // The diagonalizer choice is a shared setting, forced to 3 for this one call and then
    // restored.
    const int32_t kdiag = MACHSW.kdiag;
    MACHSW.kdiag = 3;
    symdia(pp.data(), v.data(), occ.data(), w.data(), iwrk.data(), nqmt, num, num);
    MACHSW.kdiag = kdiag;
    // The eigenvectors are over the orthonormal basis; combining them with Q turns them into AO
    // coefficients.
    tfsqb(v.data(), q.data(), w.data(), nqmt, num, num);
    // Undoes the sign change; adding 0.0 turns a negative zero into a plain zero. Entries past
    // nqmt keep their initial zero.
    for (int k = 0; k < nqmt; ++k) occ[size_t(k)] = -occ[size_t(k)] + 0.0;
    wr(occ.data(), num, 21);
    wr(v.data(), n2, 19);
    if (print) {
        fwrite(iw, "(/,1X,'DENSITY MATRIX OVER ACTIVE MO-S')");
        const int nact = nocc - ncore;
        std::vector<double> act(size_t(nact) * (nact + 1) / 2 + 1);
        // Cuts the active block out of the occupied density by shifting both indices past the
        // core: with ncore = 2, active element (1, 1) is tri(3, 3) = 6, the sixth packed element.
        for (int i = 1; i <= nact; ++i)
            for (int j = 1; j <= i; ++j) act[size_t(tri(i, j) - 1)] = d[size_t(tri(ncore + i, ncore + j) - 1)];
        prtri(act.data(), nact);
    }
    // Only positions ncore + 1 to nocc are tested, since core orbitals are full by construction.
    // An occupation of 1.99995 counts as full, 1.9998 does not.
    int empty = 0, full = 0;
    for (int k = ncore + 1; k <= nocc; ++k) {
        const double n = occ[size_t(k - 1)];
        if (std::fabs(n) < 1.0e-4) ++empty;
        if (std::fabs(n - 2.0) < 1.0e-4) ++full;
    }
    if ((empty > 0 || full > 0) && PAR.maswrk) {
        fwrite(iw, "(/,1X,'* * * WARNING * * *')");
        if (full > 0) fwrite(iw, "(1X,'YOUR NATURAL ORBITALS HAVE',I4,' DOUBLY OCCUPIED ACTIVE ORBITALS.')", full);
        if (empty > 0) fwrite(iw, "(1X,'YOUR NATURAL ORBITALS HAVE',I4,' UNOCCUPIED ACTIVE ORBITALS.')", empty);
        fwrite(iw,
               "(1X,'AT THE VERY LEAST, THIS IS A WASTE OF COMPUTER TIME,',/,1X,'BUT IT MAY REVEAL A FLAW IN YOUR "
               "MCSCF COMPUTATION:',/,3X,'CHECK YOUR FORMULATION OF THE ACTIVE SPACE,',/,3X,'AS WELL AS MECHANICAL "
               "THINGS LIKE STARTING ORBITALS.')");
        if (WFNOPT.mplevl > 0 || !(WFNOPT.cityp == "NONE")) {
            fwrite(iw, "(/,1X,'* * * WARNING * * *')");
            fwrite(iw,
                   "(1X,'THIS RUN REQUESTS EITHER MPLEVL=2 OR CITYP=XXX ENERGY',' CORRECTIONS.',/,1X,'THE INCLUSION "
                   "OF FILLED AND/OR EMPTY ORBITALS IN THE ACTIVE',/,1X,'SPACE WILL RESULT IN INCORRECT DEFAULT "
                   "ORBITAL',' CANONICALIZATION',/,1X,'OF THE CORE AND/OR VIRTUAL SPACE.',/,1X,'THEREFORE, THE "
                   "DYNAMIC CORRELATION ENERGY COMPUTED FOR',' ANY FILLED',/,1X,'MCSCF VALENCE ORBITALS WILL BE "
                   "INCORRECT, BECAUSE THESE',' WILL NOT',/,1X,'HAVE BEEN CORRECTLY SEPARATED FROM THE CHEMICAL "
                   "CORE.')");
        }
    }
}

// A first pass prints the CI, rearranges the Lagrangian, builds the density and natural orbitals,
// then canonicalizes. The steps share dictionary records, so their order matters. A second pass
// only prints the CI and swaps the orbital records.
void mcfinal(const FinalPass& fp) {
    if (RUNOPT.exetyp == "CHECK") return;
    const int iw = IOFILE.iw;
    const bool print = PAR.maswrk && OUTPUT.nprint != -5;
    const Word8 cistep = MCINP.cistep;
    const int num = INFOA.num, nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : num;
    int ncore = 0, nact = 0;
    mc_ci_counts(ncore, nact);
    const int nocc = ncore + nact;
    const int norb = fp.norb, nvir = norb - nocc;
    if (fp.second) {
        if (print) fwrite(iw, "(/,1X,'-MCCI- BASED ON NATURAL ORBITALS',/,1X,32(1H-))");
        print_ci(cistep, print);
        // Reverses the swap that ends a first pass under noci. Returning here also keeps the
        // Lagrangian from being rearranged twice.
        swap_records(num);
        return;
    }
    if (print && cistep == "ORMAS") {
        fwrite(iw, "(/,1X,'-MCCI- BASED ON OPTIMIZED ORBITALS',/,1X,34(1H-))");
        fwrite(iw,
               "(/,1X,'PLEASE NOTE: ORMAS IS NOT INVARIANT TO ORBITAL',' ROTATIONS BETWEEN THE',/,1X,'DIFFERENT ACTIVE "
               "SPACES.  THE CI EXPANSION JUST',' BELOW IS FOR THE',/,1X,'OPTIMIZED ORBITALS USED IN THE LAST "
               "ITERATION. ',' THE NATURAL ORBITALS',/,1X,'ARE GENERATED BELOW, BUT THE NO''S ROTATE BETWEEN',' THE "
               "ACTIVE SPACES,',/,1X,'SO THE NATURAL ORBITALS DO NOT REPRODUCE THE',' ORMAS WAVEFUNCTION.')");
    } else if (print) {
        fwrite(iw, "(/,1X,'-MCCI- BASED ON OPTIMIZED ORBITALS',/,1X,34(1H-))");
        fwrite(iw,
               "(/,1X,'PLEASE NOTE: IF THE ACTIVE ORBITALS ARE',' CANONICALIZED BELOW,',/,1X,'THE FOLLOWING CI "
               "EXPANSION COEFFICIENTS AND THE',' DENSITY DO NOT',/,1X,'CORRESPOND TO THE PRINTED ORBITALS.  THE "
               "PRINTED',' EXPANSIONS MATCH',/,1X,'THE ORBITALS USED DURING THE LAST ITERATION.  IF',' YOU WISH TO "
               "SEE',/,1X,'CI EXPANSIONS BASED ON THE CANONICAL (OR NATURAL)',' ORBITALS, YOU',/,1X,'MUST RUN A CI "
               "CALCULATION WITH THAT ORBITAL CHOICE',' READ IN $VEC.')");
    }
    print_ci(cistep, print);
    // Called while record 403 still has its nocc-row layout; the block below replaces it.
    if (MCINP.ekt) ektm(nocc, MCINP.acurcy);
    // The Lagrangian as a plain square: element (i, j) = L(j, i), i up to norb, j up to nocc.
    if (!JACOBI.jacobi) {
        // The record is read with nocc as its leading dimension and written with num, so the new
        // layout cannot be fed through this loop again. With num = 10 and nocc = 4, element i = 3,
        // j = 2 moves from rec[9] to sq[12]. Everything outside norb by nocc is zero.
        const int64_t n2 = int64_t(num) * num;
        std::vector<double> rec(static_cast<size_t>(n2)), sq(static_cast<size_t>(n2), 0.0);
        rd(rec.data(), n2, 403);
        for (int i = 1; i <= norb; ++i)
            for (int j = 1; j <= nocc; ++j)
                sq[size_t(i - 1) + size_t(num) * (j - 1)] = rec[size_t(j - 1) + size_t(nocc) * (i - 1)];
        wr(sq.data(), n2, 403);
    }
    McFrame frame;
    // The returned pointer is dropped, as ntnden allocates its own vectors; the frame just holds
    // this many words of the pool while it runs. For num = 10 that is 300 + 110 + 110 = 520.
    frame.take(3 * int64_t(num) * num + 2 * (int64_t(num) * (num + 1) / 2) + 11 * int64_t(num));
    ntnden(num, nqmt, nocc, ncore, print);
    frame.release();
    // A geometry search keeps the orbitals as optimised, unless a correlation step follows.
    int canonc = fp.canonc;
    const bool search = RUNOPT.runtyp == "OPTIMIZE" || RUNOPT.runtyp == "SADPOINT" || HSSCTL.ihess == 1;
    // A correlation step means mplevl above zero or cityp other than NONE; either one keeps the
    // caller's canonc even during a search.
    if (search && !(WFNOPT.mplevl > 0 || !(WFNOPT.cityp == "NONE"))) canonc = 0;
    const int32_t saved = MCINP.canonc;
    // The choice goes to canmcv both as an argument and through the shared input record, which
    // gets its old value back so that later steps see what the input asked for.
    MCINP.canonc = canonc;
    canmcv(fp.print, canonc, fp.npunch, norb, ncore, nocc - ncore, nvir, nocc);
    MCINP.canonc = saved;
    // Done last, because ntnden needs the optimized orbitals in record 15. Afterwards record 15
    // holds what was in record 19, and the reverse.
    if (MCINP.noci) swap_records(num);
}

}  // namespace korvid
