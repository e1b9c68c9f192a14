// The serial closed-shell MP2 gradient: the first stage transforms the integrals in passes and
// forms the second-order density pieces, the second solves the Z-vector equations, stores the
// relaxed and energy-weighted densities and writes the non-separable two-particle density for
// the two-electron gradient.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <string>
#include <vector>

#include "ci/trans.h"
#include "ci/trans_internal.h"
#include "core/blas.h"
#include "core/cpdiis.h"
#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "input/off_forms.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/records/cosmo.h"
#include "core/records/mp2par.h"
#include "core/run.h"
#include "core/trfrec.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "mp2/mp2.h"
#include "mp2/mp2_internal.h"
#include "pxj/pxj.h"
#include "scf/cosmo_hook.h"
#include "scf/direct.h"
#include "scf/scf.h"
#include "scf/uhf.h"

namespace korvid {

namespace {

// Computes the MP2 energy and the densities its gradient needs, for closed-shell (mp2ge2, mp2grd)
// and UHF (umpge2, umpgrd, umpgrd_2dm) references. A first stage transforms the AO integrals pass
// by pass, writes MO blocks to sequential files and sums density, energy-weighted and Lagrangian
// pieces into direct-access records. A second stage reads those records, solves for the Z-vector,
// stores the relaxed densities, and rereads the MO blocks in the order they were written to build
// the two-particle density. The stages must run in that order. They share MP2PRT, SYMOFF_FULL and
// the energies in ENRGYS and ENRGMP.
constexpr int kMoints = 9, kWork15 = 15, kWork16 = 16;



// A check run goes through the memory and pass arithmetic and its messages but skips the integral
// work; the result arrays stay at zero.
bool check_run() { return RUNOPT.exetyp == "CHECK"; }

// While NOSYM has switched the symmetry of a symmetric run off, the stored skeleton integrals do not
// serve: the two-electron matrices are then built from recomputed integrals.
bool SYMOFF_FULL = false;
// The flag is taken from SYMTRY.nt before symoff() is called, and it makes flmat and flmatu
// recompute their integrals. Each stage pairs this call with stage_symon, on check runs too, so
// the flag does not outlive the stage.
void stage_symoff() {
    SYMOFF_FULL = SYMTRY.nt > 1;
    symoff();
}
void stage_symon() {
    symon();
    SYMOFF_FULL = false;
}

// A spin with no occupied orbital has empty density pieces: nothing to read.
void rd(double* v, int64_t n, int rec) {
    if (n > 0) daread(IOFILE.idaf, IOFILE.dir(), v, n, rec, 0);
}
void wr(const double* v, int64_t n, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), const_cast<double*>(v), n, rec, 0); }

// Words of MP2PRT: print on the master unless NPRINT=-5; debug under EXETYP MP2GRAD or DEBUG.
struct Mp2prt {
    // The second stages set print alone, so debug keeps the value that mp2ge2 or umpge2 gave it.
    bool print = false, debug = false;
};
Mp2prt MP2PRT;

// Orbital counts of the MP2 step.
struct Counts {
    // nocc counts the frozen core nc as well, so active orbitals run from nc to nocc-1 and
    // virtuals from nocc to m-1. For n = 25, m = 24, noa = 5 and nacore = 1: nact = 4, nvir = 19,
    // l2 = 325.
    int n, m, nocc, nc, nact, nvir;
    int64_t l2;
};
Counts counts() {
    Counts c;
    c.n = MP2PAR.nbf;
    c.m = MP2PAR.nmo;
    c.nocc = MP2PAR.noa;
    c.nc = MP2PAR.nacore;
    c.nact = c.nocc - c.nc;
    c.nvir = c.m - c.nocc;
    c.l2 = int64_t(c.n) * (c.n + 1) / 2;
    return c;
}

// The symmetry labels of the MOs (all 1 without symmetry).
std::vector<int32_t> labels(const std::vector<double>& c, int n, int m) {
    std::vector<int32_t> irrep;
    // The flag is set before mo_labels runs. Callers read SYMBLK.nirred after this routine, not
    // before, to decide whether integrals are screened by symmetry.
    TRFABL.abelian = abelpt();
    mo_labels(c, n, INFOA.nqmt, m, irrep);
    return irrep;
}

// out = packed(b + b'), b = Co Xoo Co' + Cv Xvv Cv' + 2 Cv Xvo Co'.
void mpgtrp(const double* xoo, const double* xvv, const double* xvo, const double* c, int n, int nocc, int nvir,
            double* out) {
    // t holds the half-transformed product of each block in turn, so it is sized for the larger of
    // the two orbital spaces.
    std::vector<double> b(size_t(n) * n, 0.0), t(size_t(n) * std::max(nocc, nvir));
    const double* co = c;
    const double* cv = c + size_t(n) * nocc;
    if (nocc > 0) {
        dgemm('N', 'N', n, nocc, nocc, co, n, xoo, nocc, t.data(), n);
        dgemm('N', 'T', n, n, nocc, t.data(), n, co, n, b.data(), n);
    }
    std::vector<double> b2(size_t(n) * n, 0.0);
    if (nvir > 0) {
        dgemm('N', 'N', n, nvir, nvir, cv, n, xvv, nvir, t.data(), n);
        dgemm('N', 'T', n, n, nvir, t.data(), n, cv, n, b2.data(), n);
        for (size_t k = 0; k < b.size(); ++k) b[k] += b2[k];
        // A null xvo leaves this block out, as the Lagrangian step needs while Z is still unknown.
        // The factor 2 gives it the same weight as the others: b + b' doubles a symmetric Xoo,
        // while Cv Xvo Co' and its transpose each appear once.
        if (xvo != nullptr && nocc > 0) {
            dgemm('N', 'N', n, nocc, nvir, cv, n, xvo, nvir, t.data(), n);
            dgemm('N', 'T', n, n, nocc, t.data(), n, co, n, b2.data(), n);
            for (size_t k = 0; k < b.size(); ++k) b[k] += 2 * b2[k];
        }
    }
    // The diagonal comes out as 2*b(mu,mu), with no halving. One occupied orbital with Xoo = 1
    // gives 2*c*c', the density of a doubly occupied orbital; umpgtr halves this for the spin
    // densities.
    for (int mu = 0; mu < n; ++mu)
        for (int nu = 0; nu <= mu; ++nu) out[tri0(mu, nu)] = b[size_t(nu) * n + mu] + b[size_t(mu) * n + nu];
}

// Cv' G Co (nvir x nocc) of a full symmetric G.
void vo_block(const double* g, const double* c, int n, int nocc, int nvir, double* out) {
    std::vector<double> t(size_t(n) * std::max(nocc, 1));
    // Two products in sequence, G*Co and then Cv' times that, through an n x nocc array. The
    // scratch size and the last leading dimension are kept at 1 or more, as BLAS asks for leading
    // dimensions even when a space is empty.
    dgemm('N', 'N', n, nocc, n, g, n, c, n, t.data(), n);
    dgemm('T', 'N', nvir, nocc, n, c + size_t(n) * nocc, n, t.data(), n, out, std::max(nvir, 1));
}

void print_matrix(const char* head, const double* v, int rows, int cols) {
    if (!MP2PRT.debug) return;
    fwrite(6, "(/,A,/)", std::string(head));
    // prsq takes the column count first, then the rows and the leading dimension, the reverse of
    // the rows, cols order of this routine.
    prsq(v, cols, rows, rows);
}

}  // namespace

// ------------------------------------------------------------------ two-electron matrix
void flmat(const double* dp, double* g, double* gp, int n) {
    // Both branches leave the same result twice: packed in gp and in full in g. dp follows the
    // closed-shell convention of mpgtrp, which is why exchange enters with the factor 0.5.
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    if (OPTSCF.dirscf != 0) {
        // One direct pass as the SCF builds its Fock matrices: the skeleton quartets, screened by
        // the Schwarz bound times the largest density element of their shell pairs.
        for (int i = 1; i <= n; ++i) IJPAIR.ia[size_t(i)] = i * (i - 1) / 2;
        int64_t nint = 0, nskip = 0;
        direct_fock(Word8("RHF"), dp, nullptr, gp, nullptr, INTOPT.schwrz > 0, false, nint, nskip);
        // In a parallel run the partial matrices are added up first, so that symh works on the
        // complete skeleton matrix.
        if (PAR.goparr()) pxj_gsumf(2315, gp, l2);
        std::vector<double> w(size_t(n) * n);
        symh(gp, w.data(), IJPAIR.ia.data());
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) g[size_t(i) * n + j] = g[size_t(j) * n + i] = gp[tri0(i, j)];
        return;
    }
    std::vector<double> d(size_t(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) d[size_t(i) * n + j] = d[size_t(j) * n + i] = dp[tri0(i, j)];
    // Only the symmetric parts of J and K enter G: each is gathered on the lower triangle, the
    // eight index orders of a stored integral folded into two J and four K terms (the stored
    // value carries the halvings of its coincident indices). tj(a, b), a >= b, holds what the
    // orders give J(a, b) and J(b, a) together (once for a = b), tk the same for K.
    std::vector<double> tj(static_cast<size_t>(l2), 0.0), tk(static_cast<size_t>(l2), 0.0);
    const bool recompute = OPTSCF.dirscf != 0 || SYMOFF_FULL;
    auto t0 = [](int a, int b) { return a >= b ? size_t(a) * (a + 1) / 2 + b : size_t(b) * (b + 1) / 2 + a; };
    ao_integrals(
        [&](const double* buf, const int32_t* ix, int64_t cnt) {
            double* __restrict pj = tj.data();
            double* __restrict pk = tk.data();
            const double* __restrict pd = d.data();
            for (int64_t e = 0; e < cnt; ++e) {
                int i, j, k, l;
                unpack_label(ix, e, i, j, k, l);
                // unpack_label gives 1-based orbital numbers; the arrays here count from 0.
                --i, --j, --k, --l;
                const double x = buf[e], x2 = 2 * x, x4 = 4 * x;
                const size_t ni = size_t(i) * n, nj = size_t(j) * n;
                // Example with four different indices, x = 0.1 and D(k,l) = 0.5: tj(i,j) gains
                // 0.2, and the halving after the loop leaves 0.1, which is (ij|kl)D(k,l) +
                // (ij|lk)D(l,k).
                pj[t0(i, j)] += x4 * pd[size_t(k) * n + l];
                pj[t0(k, l)] += x4 * pd[ni + j];
                pk[t0(i, k)] += x2 * pd[nj + l];
                pk[t0(j, k)] += x2 * pd[ni + l];
                pk[t0(i, l)] += x2 * pd[nj + k];
                pk[t0(j, l)] += x2 * pd[ni + k];
            }
        },
        recompute);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            const size_t ij = t0(i, j);
            const double v = tj[ij] - 0.5 * tk[ij];
            // An off-diagonal sum holds the (i,j) and (j,i) contributions together, so half of it
            // is the symmetric element. A diagonal element was gathered once and stays as it is.
            gp[tri0(i, j)] = i == j ? v : 0.5 * v;
        }
    if (PAR.goparr()) pxj_gsumf(2315, gp, l2);
    std::vector<double> w(size_t(n) * n);
    symh(gp, w.data(), IJPAIR.ia.data());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) g[size_t(i) * n + j] = g[size_t(j) * n + i] = gp[tri0(i, j)];
}

// ------------------------------------------------------------------ first stage
void mp2ge2() {
    const Counts k = counts();
    const int n = k.n, m = k.m, nocc = k.nocc, nc = k.nc, nact = k.nact, nvir = k.nvir;
    const int64_t l2 = k.l2;
    const bool master = PAR.maswrk != 0;
    MP2PRT.print = master && OUTPUT.nprint != -5;
    MP2PRT.debug = master && (RUNOPT.exetyp == "MP2GRAD" || RUNOPT.exetyp == "DEBUG");
    const bool pr = MP2PRT.print;
    if (master) fwrite(6, "(/,1X,16(1H-),3X,52(1H-),/,1X,'RHF-MP2 GRADIENT',/,1X,16(1H-),3X,52(1H-))");
    if (pr)
        fwrite(6, "(/,1X,'# CORE ORBITALS      =',I5,/,1X,'# OCCUPIED ORBITALS  =',I5,/,1X,"
                  "'# MOLECULAR ORBITALS =',I5,/,1X,'# BASIS FUNCTIONS    =',I5)",
               nc, nact, INFOA.nqmt, n);
    const bool mobasis = MP2PAR.cphfmo != 0;
    own_io([&] {
        seqopn(kMoints, "MOINTS", "UNKNOWN", false, "UNFORMATTED");
        if (mobasis) seqopn(kWork15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
        // WORK16 is opened here but written in the second stage: first with Hessian rows if the
        // matrix does not fit in memory, then with the two-particle density.
        seqopn(kWork16, "WORK16", "UNKNOWN", false, "UNFORMATTED");
        seqrew(kMoints);
        if (mobasis) seqrew(kWork15);
    });
    const bool nosym = mp2_without_symmetry();
    // Evaluated before stage_symoff, like the flag inside that routine, while SYMTRY.nt still
    // describes the symmetry of the run.
    const bool recompute = OPTSCF.dirscf != 0 || (nosym && SYMTRY.nt > 1);
    if (nosym) stage_symoff();

    int64_t avail = gotfm();
    if (MP2PAR.nword > 0) avail = std::min<int64_t>(avail, MP2PAR.nword);
    const int64_t nintmx = INTFIL.nintmx;
    const int64_t blk1 = int64_t(n) * n + n + (nc > 0 ? int64_t(n) * n : 0);
    int64_t blk3 = 2 * std::max<int64_t>(nintmx, int64_t(n) * n) + n + 2 * int64_t(nocc) * nocc +
                   2 * int64_t(nvir) * nvir + 2 * int64_t(nvir) * nocc;
    if (OPTSCF.dirscf != 0) {
        const int lmax = baschk_off();
        // s^4 words hold the block of one shell quartet. lmax = 2 gives s = 6 and 1296 words; lmax
        // = 1 gives 3, which is raised to the floor of 4.
        const int64_t s = std::max(4, (lmax + 1) * (lmax + 2) / 2);
        const int64_t nsh = NSHEL.nshell;
        blk3 += int64_t(nocc) * nvir + s * s * s * s + nsh * (nsh + 1) / 2 + 44100;
    }
    // One more active orbital in a pass costs its quarter-transformed integrals, n*l2 words, and a
    // set of amplitudes. For n = 10 and nocc = nvir = 5 this is 10*55 + 25 = 575 words.
    const int64_t per = int64_t(n) * l2 + int64_t(nocc) * nvir;
    const int64_t mn = per + blk1 + blk3, mx = int64_t(nact) * per + blk1 + blk3;
    if (pr) {
        fwrite(6, "(/,1X,'MEMORY REQUIREMENTS FOR MP2 TRANSFORMATION',/,1X,' MINIMUM=',I10,"
                  "' WORDS, USING 1 ORBITAL PER PASS',/,1X,' MAXIMUM=',I10,' WORDS, USING ONLY 1 AO INTEGRAL PASS',/,"
                  "1X,'EACH ADDITIONAL',I10,' WORDS REDUCES PASS COUNT BY 1.')",
               mn, mx, per);
    }
    if (avail < mn) {
        if (master)
            fwrite(6, "(/,' NOT ENOUGH MEMORY IN -MP2- TRANSFORMATION',/,' INCREASE MEMORY SIZE BY AT LEAST ',I10,"
                      "' WORDS')",
                   mn - avail);
        abrt();
    }
    // avail >= mn was checked above, so mfit is at least 1 when there are active orbitals. passes
    // is a rounded-up quotient, and npo then spreads the orbitals evenly: nact = 10 with room for
    // 6 gives two passes of 5, not 6 and 4. With nact = 0 there are no passes, and the tests keep
    // the divisions from running on zero.
    const int mfit = int(std::min<int64_t>(nact, (avail - blk1 - blk3) / per));
    const int passes = nact > 0 ? (nact + mfit - 1) / mfit : 0;
    const int npo = passes > 0 ? (nact + passes - 1) / passes : 0;
    const int64_t blk4 = int64_t(npo) * per + 1;
    if (pr)
        fwrite(6, "(/,' MP2 ENERGY/GRADIENT TEI TRANSFORMATION',/,' # OF WORDS AVAILABLE      = ',I10,/,"
                  "' # OF WORDS USED           = ',I10,/,' # OF ORBITALS/PASS        = ',I10,/,"
                  "' # OF INTEGRAL PASSES      = ',I10,/,' THRESHOLD FOR KEEPING TRANSFORMED 2E- INTEGRALS = ',"
                  "1P,E10.3,/)",
               avail, blk1 + blk3 + blk4, npo, passes, MP2PAR.cutoff);

    // On a check run these zero arrays still go to records 301 to 306, so the records exist with
    // their full lengths.
    std::vector<double> p2oo(size_t(nocc) * nocc, 0.0), w2oo(p2oo.size(), 0.0), p2vv(size_t(nvir) * nvir, 0.0),
        w2vv(p2vv.size(), 0.0), lagr1(size_t(nvir) * nocc, 0.0), w2vo1(lagr1.size(), 0.0);
    double e2 = 0;
    if (!check_run()) {
        std::vector<double> c(size_t(n) * n), e(static_cast<size_t>(n));
        // Record 15 supplies the orbital coefficients as an n x n array, of which the first m
        // columns are used; record 17 supplies the orbital energies.
        rd(c.data(), int64_t(n) * n, 15);
        rd(e.data(), n, 17);
        const std::vector<int32_t> irrep = labels(c, n, m);
        const bool usesym = SYMBLK.nirred > 1;
        const double cut = MP2PAR.cutoff;
        const int p0 = mobasis ? 0 : nocc;  // first MO of the third index
        const int np = m - p0;
        const int64_t t = int64_t(m) * (m + 1) / 2;
        int64_t nai = 0, nij = 0;
        std::vector<double> h, hi(size_t(l2) * n), y(size_t(l2) * np), gs(size_t(n) * n), hq(size_t(n) * m),
            mo(size_t(m) * m), buf(static_cast<size_t>(t));
        std::vector<int32_t> ibuf(static_cast<size_t>(t));
        // ints[(i*np + p-p0)*t + tri(q,r)] = (I p|q r) of the pass.
        std::vector<double> ints;
        for (int pass = 0; pass < passes; ++pass) {
            const auto t0 = std::chrono::steady_clock::now();
            const int first = pass * npo, nt = std::min(npo, nact - first);
            // onetrf adds every integral batch into h, so h must start each pass at zero. Its
            // layout is h(i, pq, nu) with the pass orbital i running fastest.
            h.assign(size_t(nt) * l2 * n, 0.0);
            DIRMEM.nao = n;
            const double* cp = c.data() + size_t(n) * (nc + first);
            ao_integrals([&](const double* b, const int32_t* ix, int64_t cnt) { onetrf(h.data(), cp, l2, n, nt, b, ix, cnt, 0); },
                         recompute);
            // Each process has transformed its share of the integrals. After this sum all of them
            // hold the same h and can go on without further exchange of data in this pass.
            if (PAR.goparr()) pxj_gsumf(2321, h.data(), int64_t(h.size()));
            ints.assign(size_t(nt) * np * t, 0.0);
            for (int i = 0; i < nt; ++i) {
                const int I = nc + first + i;
                // Lifts orbital i out of h into an l2 x n matrix, so that dgemm can contract nu
                // with the MO coefficients in one call.
                for (int nu = 0; nu < n; ++nu)
                    for (int64_t pq = 0; pq < l2; ++pq) hi[size_t(nu) * l2 + pq] = h[size_t(i) + size_t(nt) * (pq + l2 * nu)];
                dgemm('N', 'N', int(l2), np, n, hi.data(), int(l2), c.data() + size_t(n) * p0, n, y.data(), int(l2));
                // (Ip|..) equals (pI|..), so an occupied p starts at I. That is the I <= k order
                // in which hessian_terms and mpw2ij read WORK15 back. Virtual p lie above I, so
                // none of them is lost.
                for (int p = std::max(p0, I); p < m; ++p) {
                    if (p < nocc && !mobasis) continue;
                    const double* yp = y.data() + size_t(p - p0) * l2;
                    for (int a = 0; a < n; ++a)
                        for (int b = 0; b <= a; ++b) gs[size_t(a) * n + b] = gs[size_t(b) * n + a] = yp[tri0(a, b)];
                    // The AO matrix of (Ip|..) becomes C'GC over all m orbitals, virtual-virtual
                    // pairs included, because the Lagrangian sums below need integrals with three
                    // virtual orbitals.
                    dgemm('N', 'N', n, m, n, gs.data(), n, c.data(), n, hq.data(), n);
                    dgemm('T', 'N', m, m, n, c.data(), n, hq.data(), n, mo.data(), m);
                    double* blk = ints.data() + (size_t(i) * np + (p - p0)) * t;
                    for (int q = 0; q < m; ++q)
                        for (int r = 0; r <= q; ++r) {
                            double v = mo[size_t(r) * m + q];
                            // Integrals that vanish by symmetry are set to an exact zero, so
                            // rounding noise reaches neither the file nor the sums below. Values
                            // under the cutoff are treated the same way.
                            if (usesym && !sym2ei(irrep[size_t(I)], irrep[size_t(p)], irrep[size_t(q)], irrep[size_t(r)]))
                                v = 0;
                            if (std::fabs(v) < cut) v = 0;
                            blk[tri0(q, r)] = v;
                        }
                    // The file gets a copy. For a virtual p its virtual-virtual pairs are cleared,
                    // since the readers of MOINTS use pairs with an occupied orbital, while ints
                    // must keep them for the LAGR1 product.
                    std::copy(blk, blk + t, buf.begin());
                    const bool virt = p >= nocc;
                    if (virt)
                        for (int q = nocc; q < m; ++q)
                            for (int r = nocc; r <= q; ++r) buf[size_t(tri0(q, r))] = 0;
                    int32_t mm = 0, kk = 0;
                    const int unit = virt ? kMoints : kWork15;
                    // mm comes back as the number of elements that passed the cutoff; it is added
                    // to the count of the unit just written, for the summary at the end.
                    own_io([&] { trfwtm(unit, buf.data(), mm, ibuf.data(), kk, t, 1, cut); });
                    if (MP2PRT.debug && mm > 0) trfout(buf.data(), mm, ibuf.data(), kk, m, p + 1, I + 1);
                    (virt ? nai : nij) += mm;
                }
            }
            // Energy, density and Lagrangian pieces of the pass (p2w2n).
            auto X = [&](int i, int p, int q, int r) { return ints[(size_t(i) * np + (p - p0)) * t + size_t(tri0(q, r))]; };
            std::vector<double> tt(size_t(nvir) * nocc * nt);
            std::vector<double> xo(size_t(nvir) * nocc), xd(xo.size()), vv(size_t(nvir) * nvir), yo(xo.size()),
                yd(xo.size()), qo(size_t(nocc) * nocc), go(size_t(nocc) * nocc);
            // Amplitudes are dropped at a tenth of the integral cutoff, a tighter limit than the
            // one used for the integrals they are made from.
            const double tcut = 0.1 * cut;
            for (int a = 0; a < nvir; ++a) {
                const int A = nocc + a;
                for (int i = 0; i < nt; ++i) {
                    const int I = nc + first + i;
                    for (int j = 0; j < nocc; ++j)
                        for (int b = 0; b < nvir; ++b) {
                            const int B = nocc + b;
                            // T = [2(ia|jb) - (ib|ja)] / (e_i + e_j - e_a - e_b). With both
                            // integrals 0.1, occupied energies of -0.5 and virtual ones of 0.5, T
                            // = 0.1 / -2 = -0.05. The array is refilled for each a.
                            double v = (2 * X(i, A, j, B) - X(i, B, j, A)) / (e[size_t(I)] + e[size_t(j)] - e[size_t(A)] - e[size_t(B)]);
                            if (std::fabs(v) < tcut) v = 0;
                            tt[(size_t(i) * nocc + j) * nvir + b] = v;
                        }
                }
                for (int i = 0; i < nt; ++i) {
                    const int I = nc + first + i;
                    // The occupied pieces, over the same amplitudes T(b, k), k >= nc:
                    // W2VO1(b, z) -= sum_k T(b, k) (ia|kz); with G(z, k) = sum_b (ia|bz) T(b, k),
                    // W2OO(z, k) -= G(z, k), and P2OO(z, k) += G(z, k) / (e_k - e_z) for a frozen
                    // z, -= sum_b (ia|bz) / (e_z + e_I - e_B - e_A) T(b, k) for the others.
                    const int nk = nocc - nc;
                    if (nk > 0 && nvir > 0) {
                        for (int z = 0; z < nocc; ++z) {
                            // qo is nk x nocc and yo is nvir x nocc, so the loops over b and k
                            // become matrix products. z runs over all occupied orbitals, since the
                            // frozen ones also receive W2 and P2 terms.
                            for (int kk = nc; kk < nocc; ++kk) qo[size_t(z) * nk + (kk - nc)] = X(i, A, kk, z);
                            for (int b = 0; b < nvir; ++b) {
                                const int B = nocc + b;
                                const double v = X(i, A, B, z);
                                yo[size_t(z) * nvir + b] = v;
                                // Columns of yd below nc are not filled, because the product that
                                // uses yd starts at column nc.
                                if (z >= nc)
                                    yd[size_t(z) * nvir + b] = v / (e[size_t(z)] + e[size_t(I)] - e[size_t(B)] - e[size_t(A)]);
                            }
                        }
                        const double* tb = &tt[(size_t(i) * nocc + nc) * nvir];
                        const double one = 1, minus = -1, zero = 0;
                        // With beta = 1 this product adds to the sums of earlier i, a and passes.
                        // The next one uses beta = 0, because go is an intermediate for the
                        // current i and a.
                        dgemm_("N", "N", &nvir, &nocc, &nk, &minus, tb, &nvir, qo.data(), &nk, &one, w2vo1.data(), &nvir);
                        dgemm_("T", "N", &nocc, &nk, &nvir, &one, yo.data(), &nvir, tb, &nvir, &zero, go.data(), &nocc);
                        for (int k = 0; k < nk; ++k)
                            for (int z = 0; z < nocc; ++z) {
                                const double g = go[size_t(k) * nocc + z];
                                w2oo[size_t(k + nc) * nocc + z] -= g;
                                // Frozen z with active k: the divisor is the difference of two
                                // occupied energies, and the term goes to row z, column k. The
                                // mirrored column is filled after the last pass. Active z are
                                // handled by the product that follows, with the full four-energy
                                // denominators.
                                if (z < nc) p2oo[size_t(k + nc) * nocc + z] += g / (e[size_t(k + nc)] - e[size_t(z)]);
                            }
                        // The start address nc*nocc + nc with leading dimension nocc puts the nk x
                        // nk result into the active corner of P2OO. For nocc = 5 and nc = 1 it
                        // starts at element 6.
                        dgemm_("T", "N", &nk, &nk, &nvir, &minus, yd.data() + size_t(nc) * nvir, &nvir, tb, &nvir, &one,
                               p2oo.data() + size_t(nc) * nocc + nc, &nocc);
                    }
                    // The virtual-virtual pieces as three products over the amplitudes T(b, j)
                    // of this i and a (columns j >= nc of tt, leading dimension nvir):
                    // W2VV(c, b) -= sum_j (ia|cj) T(b, j), P2VV(c, b) += sum_j (ia|cj) / D(j, c)
                    // T(b, j), LAGR1(c, j) += sum_b (ia|cb) T(b, j), D(j, c) = e_j + e_I - e_C - e_A.
                    const int nj = nocc - nc;
                    if (nj > 0 && nvir > 0) {
                        for (int j = nc; j < nocc; ++j)
                            for (int cc = 0; cc < nvir; ++cc) {
                                const int C = nocc + cc;
                                const double v = X(i, A, C, j);
                                xo[size_t(j - nc) * nvir + cc] = v;
                                xd[size_t(j - nc) * nvir + cc] = v / (e[size_t(j)] + e[size_t(I)] - e[size_t(C)] - e[size_t(A)]);
                            }
                        // (ia|cb) is symmetric in c and b, so one triangle is read and both places
                        // are set. These are the virtual-virtual pairs that were cleared from the
                        // MOINTS copy.
                        for (int b = 0; b < nvir; ++b)
                            for (int cc = 0; cc <= b; ++cc)
                                vv[size_t(b) * nvir + cc] = vv[size_t(cc) * nvir + b] = X(i, A, nocc + cc, nocc + b);
                        const double* tb = &tt[(size_t(i) * nocc + nc) * nvir];
                        const double one = 1, minus = -1;
                        // xo has the raw integrals and xd the same ones over their denominators.
                        // The raw ones give the energy-weighted block, with a minus sign, and the
                        // divided ones the density block, both against the same amplitudes.
                        dgemm_("N", "T", &nvir, &nvir, &nj, &minus, xo.data(), &nvir, tb, &nvir, &one, w2vv.data(), &nvir);
                        dgemm_("N", "T", &nvir, &nvir, &nj, &one, xd.data(), &nvir, tb, &nvir, &one, p2vv.data(), &nvir);
                        dgemm_("N", "N", &nvir, &nj, &nvir, &one, vv.data(), &nvir, tb, &nvir, &one,
                               lagr1.data() + size_t(nc) * nvir, &nvir);
                    }
                }
            }
            const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (pr) {
                fwrite(6, "(1X,'PASS #',I4,' TOOK',F10.2,' SECONDS.')", pass + 1, sec);
                flshbf(6);
            }
        }
        // The passes filled the frozen rows of P2OO for active columns. This puts the transpose
        // into the frozen columns, so that the block coupling the two sets is symmetric.
        for (int z = 0; z < nc; ++z)
            for (int kk = 0; kk < nocc; ++kk) p2oo[size_t(z) * nocc + kk] = p2oo[size_t(kk) * nocc + z];
        // mp2gen
        for (int i = 0; i < nocc; ++i) e2 -= w2oo[size_t(i) * nocc + i];
        // The weight is the mean of the two orbital energies, so a symmetric P adds a symmetric
        // term to W. The virtual-occupied block gets its own energy term in the second stage, once
        // Z is known.
        for (int i = 0; i < nocc; ++i)
            for (int j = 0; j < nocc; ++j)
                w2oo[size_t(j) * nocc + i] -= 0.5 * (e[size_t(i)] + e[size_t(j)]) * p2oo[size_t(j) * nocc + i];
        for (int a = 0; a < nvir; ++a)
            for (int b = 0; b < nvir; ++b)
                w2vv[size_t(b) * nvir + a] -=
                    0.5 * (e[size_t(nocc + a)] + e[size_t(nocc + b)]) * p2vv[size_t(b) * nvir + a];
        if (nosym) stage_symon();
        const double e0 = ENRGYS.w[7];
        // w[10] keeps the correction alone and empt2 the total; mp2grd stores the total as the
        // final energy and hands both to the solvent hook.
        ENRGYS.w[10] = e2;
        ENRGMP.empt2 = e0 + e2;
        if (master) {
            fwrite(6, "(/,1X,'RESULTS OF MOLLER-PLESSET 2ND ORDER CORRECTION ARE',/,13X,'  E(0)=',1X,F20.10,/,13X,"
                      "'  E(1)=',9X,'0.0',/,13X,'  E(2)=',1X,F20.10,/,13X,'E(MP2)=',1X,F20.10,/)",
                   e0, e2, e0 + e2);
        }
        print_matrix(" ----- P2(OCC,OCC)     -----", p2oo.data(), nocc, nocc);
        print_matrix(" ----- P2(VIR,VIR)     -----", p2vv.data(), nvir, nvir);
        print_matrix(" ----- W2(OCC,OCC)     -----", w2oo.data(), nocc, nocc);
        print_matrix(" ----- W2(VIR,VIR)     -----", w2vv.data(), nvir, nvir);
        print_matrix(" ----- LAGRANGIAN (I)  -----", lagr1.data(), nvir, nocc);
        print_matrix(" ----- W2(VIR,OCC) (I) -----", w2vo1.data(), nvir, nocc);
        if (pr)
            fwrite(6, "(1X,'DONE WITH -MP2- GRADIENT TEI TRANFORMATION',/,1X,I10,"
                      "' NON-ZERO [IJ|AB] INTEGRALS WRITTEN TO FILE',I3,/,1X,I10,"
                      "' NON-ZERO [AI|BJ] INTEGRALS WRITTEN TO FILE',I3)",
                   nij, kWork15, nai, kMoints);
    } else if (nosym) {
        stage_symon();
    }
    // The numbering is shared with mp2grd: 301 and 302 are the density blocks, 303 is W2VO1, 304
    // is LAGR1, and 305 and 306 are the occupied and virtual W blocks. These are MO-basis blocks,
    // not packed AO matrices.
    wr(p2oo.data(), int64_t(nocc) * nocc, 301);
    wr(p2vv.data(), int64_t(nvir) * nvir, 302);
    wr(w2vo1.data(), int64_t(nvir) * nocc, 303);
    wr(lagr1.data(), int64_t(nvir) * nocc, 304);
    wr(w2oo.data(), int64_t(nocc) * nocc, 305);
    wr(w2vv.data(), int64_t(nvir) * nvir, 306);
}

// ------------------------------------------------------------------ Z-vector in the AO basis
void aocphf(const double* c, const double* e, const double* lag, double* z, int n, int nocc, int nvir, int maxitc) {
    const int64_t nn = int64_t(nvir) * nocc, l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> zold(static_cast<size_t>(nn)), znew(static_cast<size_t>(nn)), err(static_cast<size_t>(nn)), dp(static_cast<size_t>(l2)), f(size_t(n) * n),
        fp(static_cast<size_t>(l2));
    // The virtual index runs fastest: with nvir = 3, ai = 4 is virtual 1 of occupied orbital 1,
    // and the divisor is e_a - e_i for that pair.
    auto denom = [&](int64_t ai) { return e[nocc + ai % nvir] - e[ai / nvir]; };
    // First guess: the solution the equations would have without their two-electron coupling.
    for (int64_t ai = 0; ai < nn; ++ai) zold[size_t(ai)] = lag[ai] / denom(ai);
    // The DIIS history lives on its work file from the first DIIS step to the end of the solve,
    // which deletes it whether or not the solve converged; DIIS starts at an error of 0.05.
    CpDiisSet diis;
    diis.reset(DIISSO.maxdii, nn, 1);
    diis.nrow = nvir;
    diis.ncol = nocc;
    DIISSO.idiisf = kCpDiisUnit;
    const int32_t active[1] = {0};
    const bool debug = PAR.maswrk && (OUTPUT.nprint == 5 || RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "CPDIIS");
    const bool pr = PAR.maswrk && OUTPUT.nprint != -5;
    double errv = 0, prev = 0;
    int it = 0;
    for (it = 1; it <= maxitc; ++it) {
        std::vector<double> zero(size_t(nocc) * nocc, 0.0), zv(size_t(nvir) * nvir, 0.0);
        // Z enters as an AO density with empty diagonal blocks. flmat gives its two-electron
        // matrix, whose virtual-occupied block is the coupling term, and (lag - coupling) / denom
        // is the fixed-point form of the equations. znew first holds the coupling and is then
        // turned into the new vector in place.
        mpgtrp(zero.data(), zv.data(), zold.data(), c, n, nocc, nvir, dp.data());
        flmat(dp.data(), f.data(), fp.data(), n);
        vo_block(f.data(), c, n, nocc, nvir, znew.data());
        for (int64_t ai = 0; ai < nn; ++ai) znew[size_t(ai)] = (lag[ai] - znew[size_t(ai)]) / denom(ai);
        if (it > 1) {
            // The error is new minus old and has to be formed before cpdiis is given znew to
            // extrapolate. The first cycle is left out of the DIIS history.
            for (int64_t ai = 0; ai < nn; ++ai) err[size_t(ai)] = znew[size_t(ai)] - zold[size_t(ai)];
            cpdiis(diis, znew.data(), err.data(), active, debug);
        }
        double s = 0;
        for (int64_t ai = 0; ai < nn; ++ai) s += (znew[size_t(ai)] - zold[size_t(ai)]) * (znew[size_t(ai)] - zold[size_t(ai)]);
        prev = errv;
        // A root mean square over all elements, taken after the DIIS step. With no pairs at all it
        // is 0, and the loop ends in the second cycle, since the test below does not accept the
        // first one.
        errv = nn > 0 ? std::sqrt(s / double(nn)) : 0.0;
        if (pr) fwrite(6, "(1X,'MAXIMUM Z-VECTOR ERROR=',1P,E13.6)", errv);
        if (errv < 1.0e-10 && it > 1) {
            cpdiis_close(diis);
            if (PAR.maswrk) fwrite(6, "(1X,'.....',I4,' CPHF DIIS ITERATIONS CARRIED OUT .....',/)", it);
            // z is written at convergence and not before. The other way out of the loop closes the
            // DIIS file, prints the last two errors and stops the run.
            std::copy(znew.begin(), znew.end(), z);
            print_matrix(" PAI(VIRT,OCC)", z, nvir, nocc);
            return;
        }
        zold = znew;
    }
    cpdiis_close(diis);
    if (PAR.maswrk) {
        fwrite(6, "(1X,'.....',I4,' CPHF DIIS ITERATIONS CARRIED OUT .....',/)", maxitc);
        fwrite(6, "(1X,'AOCPHF: TOO MANY ITERATIONS IN THE CPHF',/,1X,'   FINAL ITERATION Z-MATRIX ERROR=',1P,E13.6,/,"
                  "1X,'PREVIOUS ITERATION Z-MATRIX ERROR=',1P,E13.6,/,1X,' CPHF CONVERGENCE CRITERION IS',1P,E13.6,/,"
                  "1X,'PLEASE RECONSIDER:',/,5X,'IF THE SCF HAS CONVERGED TO THE RIGHT ORBITAL',' OCCUPANCY OR NOT',/,"
                  "5X,'IF THIS CHEMICAL SYSTEM IS A SINGLE',' REFERENCE WAVEFUNCTION OR NOT.',/,/,"
                  "1X,'IF YOU BELIEVE A SINGLE REFERENCE WAVEFUNCTION IS',' APPROPRIATE,',/,"
                  "1X,'AND IF AND ONLY IF THE CPHF ITERATIONS ABOVE SEEM TO',' BE CONVERGING,',/,"
                  "1X,'INCREASE -MAXITC- (UNDOCUMENTED) IN $MP2 OR $CIS.')",
               errv, prev, 1.0e-10);
    }
    abrt();
}

namespace {

// The non-separable two-particle density, half back-transformed, one block per (active I, AO).
void mamnls(const double* c, const double* e, int n, int nocc, int nc, int nvir, int m, double cut) {
    const int nact = nocc - nc;
    const int64_t l2 = int64_t(n) * (n + 1) / 2, t = int64_t(m) * (m + 1) / 2;
    if (MP2PRT.print) fwrite(6, "(/,1X,'FORMING NON-SEPARABLE PART OF THE MP2 2ND ORDER',' DENSITY MATRIX...')");
    own_io([&] {
        seqrew(kWork16);
        seqrew(kMoints);
    });
    std::vector<double> tb(size_t(nvir) * nvir * std::max(nact, 1)), blk(size_t(std::max(t, l2))), x(size_t(nvir) * nvir),
        s(size_t(n) * n), tmp(size_t(n) * std::max(nvir, 1)), gam(size_t(l2) * n), col(static_cast<size_t>(l2));
    // The label buffer serves the reads of MO blocks, t elements, and the writes of AO blocks, l2
    // elements, so it takes the larger size; blk is sized the same way.
    std::vector<int32_t> ib(size_t(std::max(t, l2)));
    const double* cv = c + size_t(n) * nocc;
    int64_t total = 0;
    for (int i = 0; i < nact; ++i) {
        const int I = nc + i;
        for (int a = 0; a < nvir; ++a) {
            int32_t mm = 0, kk = 0;
            own_io([&] { trfrd(kMoints, blk.data(), mm, ib.data(), kk, t); });
            // All (Ia|jb) with active j are held in memory for this I, because the exchange
            // integral (Ib|ja) sits in the record of another virtual orbital.
            for (int j = 0; j < nact; ++j)
                for (int b = 0; b < nvir; ++b) tb[(size_t(j) * nvir + a) * nvir + b] = blk[size_t(tri0(nocc + b, nc + j))];
        }
        std::fill(gam.begin(), gam.end(), 0.0);
        for (int j = 0; j < nact; ++j) {
            const int J = nc + j;
            for (int a = 0; a < nvir; ++a)
                for (int b = 0; b < nvir; ++b) {
                    const double iajb = tb[(size_t(j) * nvir + a) * nvir + b], ibja = tb[(size_t(j) * nvir + b) * nvir + a];
                    // Twice the closed-shell amplitude of the first stage: with both integrals 0.1
                    // and a denominator of -2 the element is 2*(0.2 - 0.1) / -2 = -0.1.
                    x[size_t(b) * nvir + a] = 2 * (2 * iajb - ibja) /
                                              (e[size_t(I)] + e[size_t(J)] - e[size_t(nocc + a)] - e[size_t(nocc + b)]);
                }
            // Takes both virtual indices to the AO basis. In s(mu, nu) the index mu comes from a,
            // the partner of I, and nu from b, the partner of j.
            dgemm('N', 'N', n, nvir, nvir, cv, n, x.data(), nvir, tmp.data(), n);
            dgemm('N', 'T', n, n, nvir, tmp.data(), n, cv, n, s.data(), n);
            const double* cj = c + size_t(n) * J;
            for (int mu = 0; mu < n; ++mu) {
                double* g = gam.data() + size_t(mu) * l2;
                // j is back-transformed here as well, and both ways of assigning nu and la to j
                // and b are added. The result is symmetric in the pair, so one triangle is enough;
                // a diagonal pair gets twice its product.
                for (int nu = 0; nu < n; ++nu)
                    for (int la = 0; la <= nu; ++la)
                        g[tri0(nu, la)] += s[size_t(la) * n + mu] * cj[nu] + s[size_t(nu) * n + mu] * cj[la];
            }
        }
        for (int mu = 0; mu < n; ++mu) {
            std::copy(gam.begin() + size_t(mu) * l2, gam.begin() + size_t(mu + 1) * l2, col.begin());
            int32_t mm = 0, kk = 0;
            own_io([&] { trfwtm(kWork16, col.data(), mm, ib.data(), kk, l2, 1, cut); });
            total += mm;
        }
    }
    if (MP2PRT.print) fwrite(6, "(1X,I12,' -2DM- ELEMENTS WRITTEN ON FILE',I3)", total, kWork16);
}

}  // namespace

// ------------------------------------------------------------------ second stage
void mp2grd() {
    const Counts k = counts();
    const int n = k.n, m = k.m, nocc = k.nocc, nc = k.nc, nvir = k.nvir;
    const int64_t l2 = k.l2, nn = int64_t(nvir) * nocc;
    const bool master = PAR.maswrk != 0;
    MP2PRT.print = master && OUTPUT.nprint != -5;
    const bool pr = MP2PRT.print;
    if (pr) fwrite(6, "(/,10X,21(1H-),/,10X,'CPHF FOR MP2 GRADIENT',/,10X,21(1H-))");
    const bool nosym = mp2_without_symmetry();
    if (nosym) stage_symoff();
    std::vector<double> c(size_t(n) * n), e(static_cast<size_t>(n)), lag(size_t(std::max<int64_t>(nn, 1)), 0.0);
    const bool check = check_run();
    auto t0 = std::chrono::steady_clock::now();
    auto lap = [&]() {
        const auto t1 = std::chrono::steady_clock::now();
        const double s = std::chrono::duration<double>(t1 - t0).count();
        t0 = t1;
        return s;
    };
    std::vector<double> p2oo(size_t(nocc) * nocc), p2vv(size_t(nvir) * nvir), w2vo1(static_cast<size_t>(nn)), w2oo(p2oo.size()),
        w2vv(p2vv.size()), dp(static_cast<size_t>(l2)), g(size_t(n) * n), gp(static_cast<size_t>(l2));
    if (!check) {
        rd(c.data(), int64_t(n) * n, 15);
        rd(e.data(), n, 17);
        // mp2lai: the full Lagrangian.
        rd(p2oo.data(), int64_t(nocc) * nocc, 301);
        rd(p2vv.data(), int64_t(nvir) * nvir, 302);
        // The unrelaxed density, without a virtual-occupied block, gives through flmat the part of
        // the Lagrangian that needs the complete P2 blocks and so has to wait until the last pass
        // is done.
        mpgtrp(p2oo.data(), p2vv.data(), nullptr, c.data(), n, nocc, nvir, dp.data());
        flmat(dp.data(), g.data(), gp.data(), n);
        rd(lag.data(), nn, 304);
        std::vector<double> vo(static_cast<size_t>(nn));
        vo_block(g.data(), c.data(), n, nocc, nvir, vo.data());
        rd(w2vo1.data(), nn, 303);
        // The three parts are added and negated, so lag is directly the right-hand side that
        // aocphf, mpcphf and mpcpho take, with the virtual index running fastest.
        for (int64_t ai = 0; ai < nn; ++ai) lag[size_t(ai)] = -(w2vo1[size_t(ai)] + lag[size_t(ai)] + vo[size_t(ai)]);
        if (MP2PRT.debug) {
            if (pr) fwrite(6, "(/,' --- LAGRANGIAN ---',/)");
            prsq(lag.data(), nocc, nvir, nvir);
        }
    }
    if (pr) fwrite(6, "(/,' -MP2- LAGRANGIAN     TOOK = ',F10.3,' SECONDS')", lap());
    flshbf(6);
    std::vector<double> z(size_t(std::max<int64_t>(nn, 1)), 0.0);
    // A frozen core rules out the MO route: the first stage writes its blocks from I = nc on,
    // while hessian_terms and mpw2ij count the records from orbital 0.
    const bool mobasis = MP2PAR.cphfmo != 0 && nc == 0;
    std::vector<int32_t> irrep;
    if (mobasis && !check) irrep = labels(c, n, m);
    // mz keeps pointers into e and irrep, so both must stay alive and unresized until mpw2ij has
    // run. SYMBLK.nirred is read here, after labels() has been called.
    const MoZvec mz{m, nocc, nvir, e.data(), irrep.data(), SYMBLK.nirred > 1, MP2PAR.cutoff, pr, MP2PRT.debug};
    if (mobasis) {
        // In memory when the whole orbital Hessian fits, else its rows on WORK16.
        const int64_t nt = int64_t(m) * (m + 1) / 2;
        // f0 is the work space counted for either form; the in-core form adds the full square
        // matrix, so 1000 pairs add 1000000 words.
        const int64_t f0 = 2 * std::max(nt, nn) + 6 * nn + 1, incore = f0 + nn * nn;
        const int64_t held = int64_t(n) * n + n + std::max<int64_t>(INTFIL.nintmx, nn) + n;
        int64_t avail = gotfm();
        // The words in held are taken off the limit set by MP2PAR.nword, while the figure from
        // gotfm() is used as it is. The smaller of the two counts.
        if (MP2PAR.nword != 0) avail = std::min<int64_t>(avail, MP2PAR.nword - held);
        if (incore <= avail) {
            if (!check) mpcphf(mz, lag.data());
        } else {
            const int64_t mw = avail - f0;
            // The longest row of the Hessian triangle has nn entries. mpcpho needs room for that
            // one row, or its batch loop could not move on.
            if (mw < nn) {
                if (master)
                    fwrite(6, "(/,' OUT OF MEMORY FOR CPHF EQUATIONS',/,' INCREASE MEMORY SIZE BY AT LEAST ',I10,"
                              "' WORDS',/)",
                           nn - mw);
                abrt();
            }
            if (!check) mpcpho(mz, lag.data(), mw);
        }
        // The MO solvers overwrite the right-hand side with the solution, so it is copied out of
        // lag; aocphf writes to z itself.
        std::copy(lag.begin(), lag.begin() + nn, z.begin());
    } else {
        if (master) fwrite(6, "(/,' ..... SOLVING CPHF IN THE AO BASIS .....')");
        if (!check) aocphf(c.data(), e.data(), lag.data(), z.data(), n, nocc, nvir, MP2PAR.maxitc);
    }
    if (nosym) stage_symon();
    if (pr) fwrite(6, "(' -MP2- CPHF EQUATIONS TOOK = ',F10.3,' SECONDS')", lap());
    flshbf(6);
    if (!check) {
        rd(w2oo.data(), int64_t(nocc) * nocc, 305);
        std::vector<double> p2(static_cast<size_t>(l2)), w(static_cast<size_t>(l2));
        // mpw2ij completes W2OO and also takes e_i*Z off W2VO1. The AO branch further down does
        // both steps in its own way, so exactly one of the two may run.
        if (mobasis) mpw2ij(mz, p2oo.data(), p2vv.data(), z.data(), w2oo.data(), w2vo1.data());
        // This time with Z: the relaxed second-order density. It is kept as record 307, feeds
        // flmat in the AO branch and is the correction added to record 16 below.
        mpgtrp(p2oo.data(), p2vv.data(), z.data(), c.data(), n, nocc, nvir, p2.data());
        wr(p2.data(), l2, 307);
        if (!mobasis) {
            // w2ijao: W2OO -= Co' G(P2) Co; W2VO1 -= e_i Z.
            flmat(p2.data(), g.data(), gp.data(), n);
            std::vector<double> t(size_t(n) * std::max(nocc, 1)), oo(size_t(nocc) * nocc);
            if (nocc > 0) {
                dgemm('N', 'N', n, nocc, n, g.data(), n, c.data(), n, t.data(), n);
                dgemm('T', 'N', nocc, nocc, n, c.data(), n, t.data(), n, oo.data(), nocc);
            }
            for (size_t q = 0; q < oo.size(); ++q) w2oo[q] -= oo[q];
            for (int i = 0; i < nocc; ++i)
                for (int a = 0; a < nvir; ++a) w2vo1[size_t(i) * nvir + a] -= e[size_t(i)] * z[size_t(i) * nvir + a];
        }
        rd(w2vv.data(), int64_t(nvir) * nvir, 306);
        mpgtrp(w2oo.data(), w2vv.data(), w2vo1.data(), c.data(), n, nocc, nvir, w.data());
        // mpwmp2: the SCF part of W, then records 309, 16 and 308.
        for (int mu = 0; mu < n; ++mu)
            for (int nu = 0; nu <= mu; ++nu) {
                // Each doubly occupied orbital contributes 2*e_i*c*c', taken off like the MP2
                // pieces, so record 309 holds the SCF and MP2 parts in one matrix.
                double s = 0;
                for (int i = 0; i < nocc; ++i) s += e[size_t(i)] * c[size_t(i) * n + mu] * c[size_t(i) * n + nu];
                w[size_t(tri0(mu, nu))] -= 2 * s;
            }
        wr(w.data(), l2, 309);
        std::vector<double> d(static_cast<size_t>(l2));
        // The order matters: record 16 is read, its content saved as 308, and then 16 is replaced
        // by the sum with P2. Repeating the step on an updated record 16 would add P2 a second
        // time and lose the SCF density kept in 308.
        rd(d.data(), l2, 16);
        wr(d.data(), l2, 308);
        for (int64_t q = 0; q < l2; ++q) d[size_t(q)] += p2[size_t(q)];
        wr(d.data(), l2, 16);
        if (pr) fwrite(6, "(' -MP2- W2(OCC,OCC)    TOOK = ',F10.3,' SECONDS')", lap());
        if (master) lwrite(6, "..... DONE WITH MP2 CPHF AND DENSITY .....");
        timit(1);
    }
    if (OUTPUT.nprint != -5) mp2nos();
    ENRGYS.w[3] = ENRGMP.empt2;
    put_energy_record();
    // COSMO: the cycle test and the charges of the relaxed density; while the cycle goes on the
    // two-particle density is not wanted.
    if (ISEPS.on && WFNOPT.scftyp == "RHF" && COSMO_HOOKS.mp2_pass) {
        // True from the hook means that another cycle follows. The routine then returns before the
        // memory check and the two-particle density, with the energy record already stored.
        COSMO2.mp2iter = COSMO_HOOKS.mp2_pass(ENRGMP.empt2, ENRGYS.w[7], ENRGYS.w[10]) ? 1 : 0;
        if (COSMO2.mp2iter == 1) return;
        ENRGYS.w[3] = ENRGMP.empt2;
        put_energy_record();
    }
    if (MP2PAR.mp2prp != 0) return;
    // Room for what mamnls holds: the integrals (Ia|jb) of one I, two n x n work matrices and the
    // n*l2 block. For nvir = 5, four active orbitals and n = 10 it is 100 + 200 + 550 + 11 = 861
    // words.
    const int64_t need = int64_t(nvir) * nvir * (nocc - nc) + 2 * int64_t(n) * n + int64_t(n) * l2 + n + 1;
    const int64_t have = gotfm();
    if (have < need) {
        if (master)
            fwrite(6, "(/,' OUT OF MEMORY FOR 2DM TRANSFORMATION',/,' INCREASE MEMORY SIZE BY AT LEAST ',I10,' WORDS',/)",
                   need - have);
        abrt();
    }
    if (!check) mamnls(c.data(), e.data(), n, nocc, nc, nvir, m, MP2PAR.cutoff);
    if (master) lwrite(6, "..... DONE WITH MP2 2DM .....");
    timit(1);
}

// ------------------------------------------------------------------ natural orbitals
void mp2nos() {
    const int n = MP2PAR.nbf, mq = INFOA.nqmt;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    if (check_run()) return;
    std::vector<double> occ(static_cast<size_t>(n)), v(size_t(8) * n), pt(static_cast<size_t>(l2)), pw(static_cast<size_t>(l2)), vec(size_t(n) * n),
        q(size_t(n) * n), w(size_t(n) * n);
    std::vector<int32_t> iw(static_cast<size_t>(n));
    // Of the arrays handed over, occ and vec are the ones used afterwards, as the occupation
    // numbers and the natural orbitals.
    uhfnos(occ.data(), iw.data(), v.data(), pt.data(), pw.data(), vec.data(), q.data(), w.data(), mq, n, int(l2), 1);
    double prin = 0, sec = 0;
    // The split goes by position, the first noa entries against the rest up to mq, not by the size
    // of the occupation number.
    for (int k = 0; k < mq; ++k) (k < MP2PAR.noa ? prin : sec) += occ[size_t(k)];
    if (PAR.maswrk) {
        fwrite(6, "(/,1X,'MP2 NATURAL ORBITAL OCCUPATION NUMBERS ARE')");
        // Ten numbers of seven characters go on a line: mq = 23 gives lines of 10, 10 and 3.
        for (int k = 0; k < mq; k += 10) {
            std::string line = " ";
            for (int j = k; j < std::min(mq, k + 10); ++j) {
                char b[16];
                std::snprintf(b, sizeof b, "%7.4f", occ[size_t(j)]);
                line += b;
            }
            fwrite(6, "(A)", line);
        }
        fwrite(6, "(/,1X,'THERE ARE',F11.4,' ELECTRONS IN PRINCIPAL MP2 NATURAL ORBITALS.')", prin);
        fwrite(6, "(/,1X,'THERE ARE',F11.4,' ELECTRONS IN SECONDARY MP2 NATURAL ORBITALS.')", sec);
        fwrite(6, "(1X,'THE MP2 NATURAL ORBITALS HAVE BEEN PUNCHED.')");
        fwrite(7, "('MP2 NATURAL ORBITALS, E(MP2)=',F20.10)", ENRGMP.empt2);
        fwrite(7, "(' $VEC')");
    }
    // This call is made by all processes, while the $VEC and $END lines around the orbitals are
    // written by the master.
    pusql(vec.data(), mq, n, n);
    if (PAR.maswrk) fwrite(7, "(' $END')");
    flshbf(7);
}

}  // namespace korvid

// ================================================================== UHF-MP2 gradient
namespace korvid {

namespace {

// MOINTS takes the all-alpha list and these three the others. The first two letters give the spin
// of the pass orbital and its virtual partner, the last two the spin of the packed pair.
constexpr int kAabb = 41, kBbaa = 42, kBbbb = 43;

// Orbital counts of one spin.
struct SpinCounts {
    int nocc, nc, nact, nvir;
};
SpinCounts spin_counts(int s) {
    SpinCounts c;
    c.nocc = s == 0 ? MP2PAR.noa : MP2PAR.nob;
    c.nc = s == 0 ? MP2PAR.nacore : MP2PAR.nbcore;
    c.nact = c.nocc - c.nc;
    // Both spins share one MO count, so the spin with fewer occupied orbitals has more virtual
    // ones: nmo = 20, noa = 6 and nob = 5 give 14 and 15. Array sizes therefore have to be taken
    // per spin.
    c.nvir = MP2PAR.nmo - c.nocc;
    return c;
}

// The six second-order pieces of one spin, column-major.
struct Pieces {
    std::vector<double> p2oo, p2vv, w2oo, w2vv, lagr1, w2vo1;
    void clear(const SpinCounts& k) {
        // assign sets the size and the zeros together, so clear is also the setup of a new object.
        // In lagr1 and w2vo1 the virtual index runs fastest.
        p2oo.assign(size_t(k.nocc) * k.nocc, 0.0);
        w2oo.assign(p2oo.size(), 0.0);
        p2vv.assign(size_t(k.nvir) * k.nvir, 0.0);
        w2vv.assign(p2vv.size(), 0.0);
        lagr1.assign(size_t(k.nvir) * k.nocc, 0.0);
        w2vo1.assign(lagr1.size(), 0.0);
    }
};

// The transformed integrals of one pass: for pass orbital k (alpha first, then beta) and virtual
// r of k's spin, the packed list (k r|p q) over the MO pairs of each spin.
struct PassInts {
    int64_t t = 0;
    std::vector<int> spin, mo, nocc;  // per pass orbital: its spin, MO index, occupied count
    std::vector<std::vector<double>> pair[2];  // [pair spin][k]: (r - nocc) * t + tri0(p, q)
    double at(int s, int k, int p, int q, int r) const {
        // r must be virtual for the spin of k, because each list begins at that spin's first
        // virtual orbital. With nocc = 5, r = 7, t = 210 and (p, q) = (2, 1) the offset is 2*210 +
        // 4 = 424.
        return pair[s][size_t(k)][size_t(r - nocc[size_t(k)]) * t + size_t(tri0(p, q))];
    }
};

// Amplitudes and their contributions of spin s for the pass (the same-spin, then the
// opposite-spin pairs).
void up2w2n(const PassInts& K, int s, const std::vector<double> (&e)[2], const SpinCounts (&sc)[2], double cut,
            Pieces& out) {
    const int tau = 1 - s;
    const SpinCounts& k = sc[s];
    const int O = k.nocc, V = k.nvir, C = k.nc, Ot = sc[tau].nocc, Vt = sc[tau].nvir;
    const std::vector<double>& es = e[s];
    const std::vector<double>& f = e[tau];
    const double th = 0.1 * cut;
    std::vector<int> mine, other;
    // The pass orbitals are sorted by spin. Those of spin s form same-spin pairs and the others
    // opposite-spin pairs; both kinds add to the pieces of spin s.
    for (size_t q = 0; q < K.spin.size(); ++q) (K.spin[q] == s ? mine : other).push_back(int(q));
    const int ni = int(mine.size()), no = int(other.size());
    // One buffer serves both halves of the routine, so it is sized for the larger number of pass
    // orbitals. In T(b, j, i) the virtual b runs fastest.
    std::vector<double> tt(size_t(std::max(V, 1)) * O * std::max(ni, std::max(no, 1)));
    auto T = [&](int b, int j, int i) -> double& { return tt[(size_t(i) * O + j) * V + b]; };
    for (int a = 0; a < V; ++a) {
        const int A = O + a;
        for (int i = 0; i < ni; ++i) {
            const int kk = mine[size_t(i)], I = K.mo[size_t(kk)];
            for (int j = 0; j < O; ++j)
                for (int b = 0; b < V; ++b) {
                    const int B = O + b;
                    // Same-spin amplitude for a fixed a: [(ia|bj) - (ib|aj)] / D. Exchanging a and
                    // b changes its sign, and b == a gives zero.
                    double v = (K.at(s, kk, B, j, A) - K.at(s, kk, A, j, B)) / (es[size_t(I)] + es[size_t(j)] - es[size_t(A)] - es[size_t(B)]);
                    if (std::fabs(v) < th) v = 0;
                    T(b, j, i) = v;
                }
        }
        // Amplitudes with a frozen second orbital are computed but not used: l starts at the first
        // active orbital. m further down runs over all occupied orbitals, so that the frozen rows
        // get their terms.
        for (int l = C; l < O; ++l)
            for (int i = 0; i < ni; ++i) {
                const int kk = mine[size_t(i)], I = K.mo[size_t(kk)];
                for (int b = 0; b < V; ++b) {
                    const double t = T(b, l, i);
                    // Every update below carries the factor t, so an amplitude dropped by the
                    // cutoff or zero by symmetry saves the whole inner work.
                    if (t == 0) continue;
                    const int B = O + b;
                    for (int m = 0; m < O; ++m) {
                        out.w2vo1[size_t(b) + size_t(V) * m] -= K.at(s, kk, l, m, A) * t;
                        // x = (ia|bm) T(b, l) feeds both W2OO and P2OO. A frozen m divides it by
                        // e_l - e_m; an active m divides it by the amplitude's denominator with m
                        // in the place of l and enters with the opposite sign.
                        const double x = K.at(s, kk, B, m, A) * t;
                        out.w2oo[size_t(m) + size_t(O) * l] -= x;
                        if (m < C)
                            out.p2oo[size_t(m) + size_t(O) * l] += x / (es[size_t(l)] - es[size_t(m)]);
                        else
                            out.p2oo[size_t(m) + size_t(O) * l] -= x / (es[size_t(I)] + es[size_t(m)] - es[size_t(B)] - es[size_t(A)]);
                    }
                    for (int d = 0; d < V; ++d) {
                        const int D = O + d;
                        // One product serves two blocks: divided by the denominator that belongs
                        // to d it adds to the virtual density, and undivided it is taken off the
                        // energy-weighted block.
                        const double y = K.at(s, kk, D, l, A) * t;
                        out.p2vv[size_t(d) + size_t(V) * b] += y / (es[size_t(I)] + es[size_t(l)] - es[size_t(D)] - es[size_t(A)]);
                        out.w2vv[size_t(d) + size_t(V) * b] -= y;
                        // (ia|bd) has three virtual orbitals. Such integrals are cleared from the
                        // file copies and are available from K alone.
                        out.lagr1[size_t(d) + size_t(V) * l] += K.at(s, kk, B, D, A) * t;
                    }
                }
            }
    }
    for (int bp = 0; bp < Vt && no > 0; ++bp) {
        const int Bp = Ot + bp;
        for (int i = 0; i < no; ++i) {
            const int kk = other[size_t(i)], I = K.mo[size_t(kk)];
            for (int j = 0; j < O; ++j)
                for (int a = 0; a < V; ++a) {
                    double v = K.at(s, kk, O + a, j, Bp) / (es[size_t(j)] + f[size_t(I)] - es[size_t(O + a)] - f[size_t(Bp)]);
                    if (std::fabs(v) < th) v = 0;
                    T(a, j, i) = v;
                }
        }
        // The sums repeat the same-spin pattern with Bp in the place of A. The four-energy
        // denominators now combine an occupied and a virtual energy of each spin.
        for (int l = C; l < O; ++l)
            for (int i = 0; i < no; ++i) {
                const int kk = other[size_t(i)], I = K.mo[size_t(kk)];
                for (int a = 0; a < V; ++a) {
                    const double t = T(a, l, i);
                    if (t == 0) continue;
                    const int A = O + a;
                    for (int m = 0; m < O; ++m) {
                        out.w2vo1[size_t(a) + size_t(V) * m] -= K.at(s, kk, l, m, Bp) * t;
                        const double x = K.at(s, kk, A, m, Bp) * t;
                        out.w2oo[size_t(m) + size_t(O) * l] -= x;
                        if (m < C)
                            out.p2oo[size_t(m) + size_t(O) * l] += x / (es[size_t(l)] - es[size_t(m)]);
                        else
                            out.p2oo[size_t(m) + size_t(O) * l] -= x / (f[size_t(I)] + es[size_t(m)] - es[size_t(A)] - f[size_t(Bp)]);
                    }
                    for (int b = 0; b < V; ++b) {
                        const int B = O + b;
                        const double y = K.at(s, kk, B, l, Bp) * t;
                        out.p2vv[size_t(b) + size_t(V) * a] += y / (f[size_t(I)] + es[size_t(l)] - es[size_t(B)] - f[size_t(Bp)]);
                        out.w2vv[size_t(b) + size_t(V) * a] -= y;
                        out.lagr1[size_t(b) + size_t(V) * l] += K.at(s, kk, A, B, Bp) * t;
                    }
                }
            }
    }
    // The loops above add to the frozen rows; the frozen columns receive the mirror image here.
    // The routine runs once per pass on the same sums, and since this is a plain assignment, each
    // pass refreshes the columns from the rows gathered so far and counts nothing twice.
    for (int c = 0; c < O; ++c)
        for (int kk = 0; kk < C; ++kk) out.p2oo[size_t(c) + size_t(O) * kk] = out.p2oo[size_t(kk) + size_t(O) * c];
}

// AO form of one spin's MO blocks: (B + B')/2 packed, B = Co Poo Co' + Cv Pvv Cv' + 2 Cv Pvo Co'.
void umpgtr(const double* poo, const double* pvv, const double* pvo, const double* c, int n, int nocc, int nvir,
            double* out) {
    // One electron per orbital: a single occupied orbital with Poo = 1 gives c*c' here, where
    // mpgtrp gives 2*c*c'. A null pvo is passed on and leaves that block out.
    std::vector<double> b(static_cast<size_t>(int64_t(n) * (n + 1) / 2));
    mpgtrp(poo, pvv, pvo, c, n, nocc, nvir, b.data());
    for (size_t q = 0; q < b.size(); ++q) out[q] = 0.5 * b[q];
}

// The second index follows the print calls in umpge2: P2OO, P2VV, W2OO, W2VV, LAGR1, W2VO1. The
// records use another order, with W2VO1 and LAGR1 in third and fourth place.
const char* const kSpinHead[2][6] = {
    {" ----- P2(OCC,OCC) (ALPHA,ALPHA)    -----", " ----- P2(VIR,VIR) (ALPHA,ALPHA)    -----",
     " ----- W2(OCC,OCC) (ALPHA,ALPHA)    -----", " ----- W2(VIR,VIR) (ALPHA,ALPHA)    -----",
     " ----- LAGRANGIAN (I)  (ALPHA,ALPHA)-----", " ----- W2(VIR,OCC) (I) (ALPHA,ALPHA)-----"},
    {" ----- P2(OCC,OCC)   (BETA,BETA)    -----", " ----- P2(VIR,VIR)   (BETA,BETA)    -----",
     " ----- W2(OCC,OCC)   (BETA,BETA)    -----", " ----- W2(VIR,VIR)   (BETA,BETA)    -----",
     " ----- LAGRANGIAN (I)   (BETA,BETA) -----", " ----- W2(VIR,OCC) (I)  (BETA,BETA) -----"}};

// Cv' G Co of spin s.
void vo_spin(const double* g, const double* c, int n, const SpinCounts& k, double* out) {
    vo_block(g, c, n, k.nocc, k.nvir, out);
}

}  // namespace

// ------------------------------------------------------------------ UHF two-electron matrices
void flmatu(const double* pa, double* ga, const double* pb, double* gb, int n) {
    // Each result is the Coulomb matrix of the total density less the exchange matrix of its own
    // spin. Exchange has no factor 0.5 here, unlike in flmat, because pa and pb are densities of
    // one spin.
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    if (OPTSCF.dirscf != 0) {
        // The direct UHF Fock build of the SCF, screened by the shell-pair densities of both spins.
        for (int i = 1; i <= n; ++i) IJPAIR.ia[size_t(i)] = i * (i - 1) / 2;
        std::vector<double> fa(static_cast<size_t>(l2)), fb(static_cast<size_t>(l2)), w(size_t(n) * n);
        int64_t nint = 0, nskip = 0;
        direct_fock(Word8("UHF"), pa, pb, fa.data(), fb.data(), INTOPT.schwrz > 0, false, nint, nskip);
        if (PAR.goparr()) {
            pxj_gsumf(2316, fa.data(), l2);
            pxj_gsumf(2317, fb.data(), l2);
        }
        symh(fa.data(), w.data(), IJPAIR.ia.data());
        symh(fb.data(), w.data(), IJPAIR.ia.data());
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) {
                ga[size_t(i) * n + j] = ga[size_t(j) * n + i] = fa[size_t(tri0(i, j))];
                gb[size_t(i) * n + j] = gb[size_t(j) * n + i] = fb[size_t(tri0(i, j))];
            }
        return;
    }
    std::vector<double> da(size_t(n) * n), db(size_t(n) * n), dt(size_t(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            da[size_t(i) * n + j] = da[size_t(j) * n + i] = pa[tri0(i, j)];
            db[size_t(i) * n + j] = db[size_t(j) * n + i] = pb[tri0(i, j)];
        }
    for (size_t q = 0; q < dt.size(); ++q) dt[q] = da[q] + db[q];
    std::vector<double> jm(size_t(n) * n, 0.0), ka(size_t(n) * n, 0.0), kb(size_t(n) * n, 0.0);
    const bool recompute = OPTSCF.dirscf != 0 || SYMOFF_FULL;
    ao_integrals(
        [&](const double* buf, const int32_t* ix, int64_t cnt) {
            for (int64_t e = 0; e < cnt; ++e) {
                int i, j, k, l;
                unpack_label(ix, e, i, j, k, l);
                --i, --j, --k, --l;
                const double x = buf[e];
                // All eight index orders are added even when some coincide, so the stored value
                // has to carry the halvings for repeated indices, just as flmat relies on.
                const int p[8][4] = {{i, j, k, l}, {j, i, k, l}, {i, j, l, k}, {j, i, l, k},
                                     {k, l, i, j}, {l, k, i, j}, {k, l, j, i}, {l, k, j, i}};
                for (const auto& q : p) {
                    // For the order (q0 q1|q2 q3) the Coulomb term goes to (q0, q1) with the
                    // density at (q2, q3), and exchange goes to (q0, q2) with the density at (q1,
                    // q3).
                    jm[size_t(q[1]) * n + q[0]] += x * dt[size_t(q[3]) * n + q[2]];
                    ka[size_t(q[2]) * n + q[0]] += x * da[size_t(q[3]) * n + q[1]];
                    kb[size_t(q[2]) * n + q[0]] += x * db[size_t(q[3]) * n + q[1]];
                }
            }
        },
        recompute);
    std::vector<double> gpa(static_cast<size_t>(l2)), gpb(static_cast<size_t>(l2));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            const size_t ij = size_t(j) * n + i, ji = size_t(i) * n + j;
            // The matrices were filled over the full square, so the mean of an element and its
            // mirror is right for the diagonal too, with no separate case as in flmat.
            gpa[size_t(tri0(i, j))] = 0.5 * (jm[ij] - ka[ij] + jm[ji] - ka[ji]);
            gpb[size_t(tri0(i, j))] = 0.5 * (jm[ij] - kb[ij] + jm[ji] - kb[ji]);
        }
    // The triangles are summed over the processes before symh sees them, for both spins alike.
    if (PAR.goparr()) {
        pxj_gsumf(2316, gpa.data(), l2);
        pxj_gsumf(2317, gpb.data(), l2);
    }
    std::vector<double> w(size_t(n) * n);
    symh(gpa.data(), w.data(), IJPAIR.ia.data());
    symh(gpb.data(), w.data(), IJPAIR.ia.data());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            ga[size_t(i) * n + j] = ga[size_t(j) * n + i] = gpa[size_t(tri0(i, j))];
            gb[size_t(i) * n + j] = gb[size_t(j) * n + i] = gpb[size_t(tri0(i, j))];
        }
}

// ------------------------------------------------------------------ UHF first stage
void umpge2() {
    const int n = MP2PAR.nbf, m = MP2PAR.nmo;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    const SpinCounts sc[2] = {spin_counts(0), spin_counts(1)};
    const bool master = PAR.maswrk != 0;
    MP2PRT.print = master && OUTPUT.nprint != -5;
    MP2PRT.debug = master && (RUNOPT.exetyp == "MP2GRAD" || RUNOPT.exetyp == "DEBUG");
    const bool pr = MP2PRT.print;
    if (master) fwrite(6, "(/,1X,16(1H-),/,1X,'UHF-MP2 GRADIENT',/,1X,16(1H-))");
    if (pr)
        fwrite(6, "(/,1X,'# ALPHA CORE ORBITALS        =',I5,/,1X,'# ALPHA OCCUPIED ORBITALS    =',I5,/,1X,"
                  "'# BETA CORE ORBITALS         =',I5,/,1X,'# BETA OCCUPIED ORBITALS     =',I5,/,1X,"
                  "'# A OR B MOLECULAR ORBITALS  =',I5,/,1X,'# BASIS FUNCTIONS            =',I5)",
               sc[0].nc, sc[0].nact, sc[1].nc, sc[1].nact, INFOA.nqmt, n);
    own_io([&] {
        seqopn(kMoints, "MOINTS", "UNKNOWN", false, "UNFORMATTED");
        seqopn(kAabb, "AABB41", "UNKNOWN", false, "UNFORMATTED");
        seqopn(kBbaa, "BBAA42", "UNKNOWN", false, "UNFORMATTED");
        seqopn(kBbbb, "BBBB43", "UNKNOWN", false, "UNFORMATTED");
        // WORK15 and WORK16 are opened but neither rewound nor written in this stage; umpgrd_2dm
        // puts the beta and the alpha two-particle density on them.
        seqopn(kWork15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
        seqopn(kWork16, "WORK16", "UNKNOWN", false, "UNFORMATTED");
        for (int u : {kMoints, kAabb, kBbaa, kBbbb}) seqrew(u);
    });
    const bool nosym = mp2_without_symmetry();
    const bool recompute = OPTSCF.dirscf != 0 || (nosym && SYMTRY.nt > 1);
    if (nosym) stage_symoff();

    int64_t avail = gotfm();
    if (MP2PAR.nword > 0) avail = std::min<int64_t>(avail, MP2PAR.nword);
    const int64_t nn = int64_t(n) * n;
    const int64_t k1 = 2 * nn + 2 * n + (sc[0].nc > 0 ? nn : 0) + (sc[1].nc > 0 ? nn : 0) + 1;
    const int64_t nintmx = INTFIL.nintmx;
    const int64_t m1 = std::max({nintmx, nn, int64_t(sc[0].nact + sc[1].nact) * n});
    int64_t k3 = 2 * m1 + std::max(nintmx, nn) + 2 * n + 1;
    for (int s = 0; s < 2; ++s)
        k3 += 2 * int64_t(sc[s].nocc) * sc[s].nocc + 2 * int64_t(sc[s].nvir) * sc[s].nvir + int64_t(sc[s].nvir) * sc[s].nocc;
    k3 += int64_t(sc[0].nocc) * sc[1].nvir;
    if (OPTSCF.dirscf != 0) {
        const int lmax = baschk_off();
        const int64_t s = std::max(4, (lmax + 1) * (lmax + 2) / 2);
        const int64_t nsh = NSHEL.nshell;
        k3 += s * s * s * s + nsh * (nsh + 1) / 2 + 44100;
    }
    const int nmax = std::max(sc[0].nact, sc[1].nact);
    const int64_t amp = std::max(int64_t(sc[0].nact) * sc[0].nvir, int64_t(sc[1].nact) * sc[1].nvir);
    // A step of pass size stands for one alpha and one beta orbital together. It is counted as
    // four blocks of n*l2 words plus the larger of the two amplitude sets; n = 10 gives 4*550 =
    // 2200 words for the blocks.
    const int64_t per = amp + 4 * int64_t(n) * l2;
    const int64_t mn = k1 + k3 + per;
    const int64_t mx = k1 + k3 +
                       std::max(int64_t(sc[0].nact) * sc[0].nact * sc[0].nvir, int64_t(sc[1].nact) * sc[1].nact * sc[1].nvir) +
                       4 * int64_t(n) * l2 * nmax;
    if (pr)
        fwrite(6, "(/,1X,'MEMORY REQUIREMENTS FOR UMP2 TRANSFORMATION',/,1X,' MINIMUM=',I10,' WORDS, USING 1 ALPHA AND BETA',"
                  "' ORBITAL PER PASS',/,1X,' MAXIMUM=',I10,' WORDS, USING ONLY 1 AO INTEGRAL PASS',/,1X,'EACH ADDITIONAL',"
                  "I10,' WORDS REDUCES PASS COUNT BY 1.')",
               mn, mx, per);
    const int64_t navail = avail - k1 - k3;
    if (mn > avail) {
        if (master)
            fwrite(6, "(/,' NOT ENOUGH MEMORY IN -UMP2- TRANSFORMATION',/,' INCREASE MEMORY SIZE BY AT LEAST ',I10,"
                      "' WORDS')",
                   mn - avail);
        abrt();
    }
    // nmax is the larger active count, so the spin with more active orbitals sets the number of
    // passes. With 6 alpha, 5 beta and room for 4 of each there are 2 passes of up to 3, taking 3
    // + 3 alpha and 3 + 2 beta orbitals. The memory test above makes fit at least 1 whenever nmax
    // is not 0.
    const int fit = int(std::min<int64_t>(nmax, navail / per));
    const int passes = nmax > 0 ? (nmax + fit - 1) / fit : 0;
    const int nper = passes > 0 ? (nmax + passes - 1) / passes : 0;
    const int64_t k4 = 2 * int64_t(n) * nper + 4 * int64_t(n) * l2 * nper +
                       int64_t(nper) * std::max(int64_t(sc[0].nocc) * sc[0].nvir, int64_t(sc[1].nocc) * sc[1].nvir) + 1;
    if (pr)
        fwrite(6, "(/,' UMP2 ENERGY/GRADIENT TEI TRANSFORMATION',/,' # OF WORDS AVAILABLE                = ',I10,/,"
                  "' # OF WORDS USED                     = ',I10,/,' # OF ALPHA AND BETA ORBITALS/PASS   = ',I10,/,"
                  "' # OF INTEGRAL PASSES                = ',I10,/,' THRESHOLD FOR KEEPING TRANSFORMED 2E- INTEGRALS = ',"
                  "1P,E10.3,/)",
               avail, k1 + k3 + k4, nper, passes, MP2PAR.cutoff);

    Pieces out[2];
    // Sized and zeroed ahead of the check-run test, because the records at the end are written in
    // either case.
    out[0].clear(sc[0]);
    out[1].clear(sc[1]);
    if (!check_run()) {
        std::vector<double> c[2] = {std::vector<double>(size_t(nn)), std::vector<double>(size_t(nn))};
        std::vector<double> e[2] = {std::vector<double>(size_t(n)), std::vector<double>(size_t(n))};
        rd(c[0].data(), nn, 15);
        rd(c[1].data(), nn, 19);
        const std::vector<int32_t> irrep[2] = {labels(c[0], n, m), labels(c[1], n, m)};
        const bool usesym = SYMBLK.nirred > 1;
        const double cut = MP2PAR.cutoff;
        const int64_t t = int64_t(m) * (m + 1) / 2;
        int64_t counts[4] = {0, 0, 0, 0};  // AAAA, AABB, BBAA, BBBB
        std::vector<double> h, y, gs(static_cast<size_t>(nn)), hq(size_t(n) * m), mo(size_t(m) * m), buf(static_cast<size_t>(t));
        std::vector<int32_t> ibuf(static_cast<size_t>(t));
        int ia = 0, ib = 0;
        for (int pass = 0; pass < passes; ++pass) {
            const auto t0 = std::chrono::steady_clock::now();
            // The spin with fewer active orbitals can run out first; its count then falls to 0 and
            // the pass goes on with the other spin. ia and ib advance at the end of the pass by
            // the numbers really taken.
            const int na = std::max(0, std::min(sc[0].nact, ia + nper) - ia);
            const int nb = std::max(0, std::min(sc[1].nact, ib + nper) - ib);
            const int nt = na + nb;
            PassInts K;
            K.t = t;
            std::vector<double> cp(size_t(n) * std::max(nt, 1));
            for (int q = 0; q < nt; ++q) {
                const int s = q < na ? 0 : 1;
                // Alpha orbitals come first in the pass, then beta. Their coefficients stand side
                // by side in cp, so one sweep over the AO integrals serves both spins.
                const int mo_idx = s == 0 ? sc[0].nc + ia + q : sc[1].nc + ib + (q - na);
                K.spin.push_back(s);
                K.mo.push_back(mo_idx);
                K.nocc.push_back(sc[s].nocc);
                std::copy(c[s].begin() + size_t(n) * mo_idx, c[s].begin() + size_t(n) * (mo_idx + 1), cp.begin() + size_t(n) * q);
            }
            h.assign(size_t(nt) * l2 * n, 0.0);
            DIRMEM.nao = n;
            const int32_t ntsave = SYMTRY.nt;
            // In a direct run where abelpt() is false the sweep uses a single symmetry operation.
            // The count is restored right after it, so that the rest of the stage sees the value
            // it had before.
            if (OPTSCF.dirscf != 0 && !abelpt()) SYMTRY.nt = 1;
            ao_integrals([&](const double* b, const int32_t* ix, int64_t cnt) { onetrf(h.data(), cp.data(), l2, n, nt, b, ix, cnt, 0); },
                         recompute);
            SYMTRY.nt = ntsave;
            if (PAR.goparr()) pxj_gsumf(2322, h.data(), int64_t(h.size()));
            K.pair[0].resize(size_t(nt));
            K.pair[1].resize(size_t(nt));
            std::vector<double> hk(size_t(l2) * n);
            for (int q = 0; q < nt; ++q) {
                const int s = K.spin[size_t(q)], I = K.mo[size_t(q)];
                const int no = sc[s].nocc, nv = sc[s].nvir;
                // Lifts orbital q out of h, where the pass orbital runs fastest, and then
                // contracts nu with the virtual orbitals of the same spin. Occupied partners are
                // not formed, as the UHF second stage reads blocks with a virtual partner and no
                // others.
                for (int nu = 0; nu < n; ++nu)
                    for (int64_t pq = 0; pq < l2; ++pq) hk[size_t(nu) * l2 + pq] = h[size_t(q) + size_t(nt) * (pq + l2 * nu)];
                y.assign(size_t(l2) * std::max(nv, 1), 0.0);
                if (nv > 0)
                    dgemm('N', 'N', int(l2), nv, n, hk.data(), int(l2), c[s].data() + size_t(n) * no, n, y.data(),
                          int(l2));
                K.pair[0][size_t(q)].assign(size_t(nv) * t, 0.0);
                K.pair[1][size_t(q)].assign(size_t(nv) * t, 0.0);
                for (int r = no; r < m; ++r) {
                    const double* yr = y.data() + size_t(r - no) * l2;
                    for (int a = 0; a < n; ++a)
                        for (int b = 0; b <= a; ++b) gs[size_t(a) * n + b] = gs[size_t(b) * n + a] = yr[tri0(a, b)];
                    // The same-spin list first on the file, then the other.
                    for (int pw : {s, 1 - s}) {
                        dgemm('N', 'N', n, m, n, gs.data(), n, c[pw].data(), n, hq.data(), n);
                        dgemm('T', 'N', m, m, n, c[pw].data(), n, hq.data(), n, mo.data(), m);
                        double* blk = K.pair[pw][size_t(q)].data() + size_t(r - no) * t;
                        for (int p = 0; p < m; ++p)
                            for (int qq = 0; qq <= p; ++qq) {
                                double v = mo[size_t(qq) * m + p];
                                if (usesym && !sym2ei(irrep[s][size_t(I)], irrep[s][size_t(r)], irrep[pw][size_t(p)],
                                                      irrep[pw][size_t(qq)]))
                                    v = 0;
                                if (std::fabs(v) < cut) v = 0;
                                blk[tri0(p, qq)] = v;
                            }
                        std::copy(blk, blk + t, buf.begin());
                        const int op = sc[pw].nocc;
                        // Clears the pairs in which both orbitals are virtual, judged by the
                        // occupied count of the pair's spin and not of I's. K keeps them for the
                        // Lagrangian sums.
                        for (int p = 0; p < m; ++p)
                            for (int qq = op; qq <= p; ++qq) buf[size_t(tri0(p, qq))] = 0;
                        // AAAA, AABB, BBAA, BBBB
                        const int which = s == 0 ? (pw == 0 ? 0 : 1) : (pw == 0 ? 2 : 3);
                        const int unit = which == 0 ? kMoints : which == 1 ? kAabb : which == 2 ? kBbaa : kBbbb;
                        int32_t mm = 0, kk = 0;
                        own_io([&] { trfwtm(unit, buf.data(), mm, ibuf.data(), kk, t, 1, cut); });
                        if (MP2PRT.debug && mm > 0) trfout(buf.data(), mm, ibuf.data(), kk, m, r + 1, I + 1);
                        counts[which] += mm;
                    }
                }
            }
            // h is no longer needed once K is filled, and its memory is given back before up2w2n
            // allocates the amplitudes.
            h.clear();
            h.shrink_to_fit();
            rd(e[0].data(), n, 17);
            rd(e[1].data(), n, 21);
            // Both calls use the same K. Each one takes the pass orbitals of its own spin for
            // same-spin pairs and those of the other spin for opposite-spin pairs, so each spin
            // gets its full pieces from one transformation.
            up2w2n(K, 0, e, sc, cut, out[0]);
            up2w2n(K, 1, e, sc, cut, out[1]);
            const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (pr) {
                fwrite(6, "(1X,'PASS #',I4,' TOOK',F10.2,' SECONDS.')", pass + 1, sec);
                flshbf(6);
            }
            ia += na;
            ib += nb;
        }
        if (pr) fwrite(6, "(1X,'DONE WITH PARTIAL TRANSFORMATION (PQ|RS) TO (IA|JB)')");
        // umpgen
        double e2 = 0;
        // Each pair is met twice, a same-spin pair as (i, j) and (j, i), an opposite-spin pair
        // once in the trace of each spin; hence the 0.5. The traces must be taken before orbital
        // energies are mixed into W2OO below.
        for (int s = 0; s < 2; ++s)
            for (int l = 0; l < sc[s].nocc; ++l) e2 -= 0.5 * out[s].w2oo[size_t(l) * sc[s].nocc + l];
        for (int s = 0; s < 2; ++s) {
            const int O = sc[s].nocc, V = sc[s].nvir;
            const std::vector<double>& es = e[s];
            // The same mean-energy weighting as in mp2ge2, with each block using the energies of
            // its own spin.
            for (int l = 0; l < O; ++l)
                for (int mm = 0; mm < O; ++mm)
                    out[s].w2oo[size_t(mm) + size_t(O) * l] -= 0.5 * out[s].p2oo[size_t(mm) + size_t(O) * l] * (es[size_t(mm)] + es[size_t(l)]);
            for (int b = 0; b < V; ++b)
                for (int a = 0; a < V; ++a)
                    out[s].w2vv[size_t(a) + size_t(V) * b] -= 0.5 * out[s].p2vv[size_t(a) + size_t(V) * b] * (es[size_t(O + a)] + es[size_t(O + b)]);
        }
        const double e0 = ENRGYS.w[7];
        ENRGYS.w[10] = e2;
        ENRGMP.empt2 = e0 + e2;
        if (master)
            fwrite(6, "(/,1X,'RESULTS OF MOLLER-PLESSET 2ND ORDER CORRECTION ARE',/,13X,'  E(0)=',1X,F20.10,/,13X,"
                      "'  E(1)=',9X,'0.0',/,13X,'  E(2)=',1X,F20.10,/,13X,'E(MP2)=',1X,F20.10,/)",
                   e0, e2, e0 + e2);
        for (int s = 0; s < 2; ++s) {
            const int O = sc[s].nocc, V = sc[s].nvir;
            print_matrix(kSpinHead[s][0], out[s].p2oo.data(), O, O);
            print_matrix(kSpinHead[s][1], out[s].p2vv.data(), V, V);
            print_matrix(kSpinHead[s][2], out[s].w2oo.data(), O, O);
            print_matrix(kSpinHead[s][3], out[s].w2vv.data(), V, V);
            print_matrix(kSpinHead[s][4], out[s].lagr1.data(), V, O);
            print_matrix(kSpinHead[s][5], out[s].w2vo1.data(), V, O);
        }
        if (pr)
            fwrite(6, "(1X,'DONE WITH -UMP2- GRADIENT TEI TRANFORMATION',/,1X,I10,' NON-ZERO AAAA [AI|BJ] INTEGRALS WRITTEN TO "
                      "FILE',I3,/,1X,I10,' NON-ZERO AABB [AI|BJ] INTEGRALS WRITTEN TO FILE',I3,/,1X,I10,' NON-ZERO BBAA "
                      "[AI|BJ] INTEGRALS WRITTEN TO FILE',I3,/,1X,I10,' NON-ZERO BBBB [AI|BJ] INTEGRALS WRITTEN TO FILE',I3)",
                   counts[0], kMoints, counts[1], kAabb, counts[2], kBbaa, counts[3], kBbbb);
    }
    for (int s = 0; s < 2; ++s) {
        // Six consecutive records per spin, 411 to 416 for alpha and 421 to 426 for beta.
        // read_pieces in umpgrd uses the same offsets, so a change of order has to be made in both
        // places.
        const int base = s == 0 ? 411 : 421;
        const int64_t O = sc[s].nocc, V = sc[s].nvir;
        wr(out[s].p2oo.data(), O * O, base);
        wr(out[s].p2vv.data(), V * V, base + 1);
        wr(out[s].w2vo1.data(), V * O, base + 2);
        wr(out[s].lagr1.data(), V * O, base + 3);
        wr(out[s].w2oo.data(), O * O, base + 4);
        wr(out[s].w2vv.data(), V * V, base + 5);
    }
    if (nosym) stage_symon();
}

}  // namespace korvid

namespace korvid {

namespace {

// 2 Cv Z Co' (n x n) of one spin.
void zao(const double* z, const double* c, int n, int nocc, int nvir, double* d) {
    // The zero fill is the result when a spin has no occupied or no virtual orbitals. The product
    // is not symmetric; cphfu takes the mean with the transpose, and the factor 2 then leaves Cv Z
    // Co' + Co Z' Cv'.
    std::fill(d, d + size_t(n) * n, 0.0);
    if (nocc == 0 || nvir == 0) return;
    std::vector<double> t(size_t(n) * nocc);
    dgemm('N', 'N', n, nocc, nvir, c + size_t(n) * nocc, n, z, nvir, t.data(), n);
    dgemm('N', 'T', n, n, nocc, t.data(), n, c, n, d, n);
    for (size_t q = 0; q < size_t(n) * n; ++q) d[q] *= 2;
}

}  // namespace

// ------------------------------------------------------------------ UHF Z-vector in the AO basis
void cphfu(const double* const c[2], const double* const e[2], const double* const lag[2], double* const z[2],
           const int nocc[2], const int nvir[2], int n, int maxitc) {
    const int64_t nn = int64_t(n) * n, l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> d[2], nm[2], g[2], p[2];
    for (int s = 0; s < 2; ++s) {
        d[s].assign(size_t(nn), 0.0);
        nm[s].assign(size_t(nn), 0.0);
        g[s].assign(size_t(nn), 0.0);
        p[s].assign(size_t(l2), 0.0);
        const int V = nvir[s];
        // The start is the uncoupled solution, written into the caller's z. It is turned at once
        // into the AO response matrix d, which is the quantity the iteration carries from cycle to
        // cycle.
        for (int i = 0; i < nocc[s]; ++i)
            for (int a = 0; a < V; ++a)
                z[s][size_t(i) * V + a] = lag[s][size_t(i) * V + a] / (e[s][size_t(nocc[s] + a)] - e[s][size_t(i)]);
        zao(z[s], c[s], n, nocc[s], V, d[s].data());
    }
    // One DIIS set of the two AO response matrices, on the work file for the length of the solve.
    CpDiisSet diis;
    // DIIS works on the two n x n response matrices rather than on Z. Both spins share one
    // history, with a single error vector summed over the spins, so they are extrapolated
    // together.
    diis.reset(DIISSO.maxdii, nn, 1, 2);
    diis.nrow = diis.ncol = n;
    DIISSO.idiisf = kCpDiisUnit;
    const int32_t active[1] = {0};
    const bool debug = PAR.maswrk && (OUTPUT.nprint == 5 || RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "CDIISU");
    std::vector<double> err(static_cast<size_t>(nn));
    const bool pr = PAR.maswrk && OUTPUT.nprint != -5;
    double r = 0, prev = 0;
    for (int it = 1; it <= maxitc; ++it) {
        for (int s = 0; s < 2; ++s)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j <= i; ++j)
                    p[s][size_t(tri0(i, j))] = 0.5 * (d[s][size_t(j) * n + i] + d[s][size_t(i) * n + j]);
        flmatu(p[0].data(), g[0].data(), p[1].data(), g[1].data(), n);
        for (int s = 0; s < 2; ++s) {
            const int V = nvir[s], O = nocc[s];
            std::vector<double> vo(size_t(std::max(V * O, 1)));
            if (V > 0 && O > 0) vo_block(g[s].data(), c[s], n, O, V, vo.data());
            for (int i = 0; i < O; ++i)
                for (int a = 0; a < V; ++a) {
                    const size_t ai = size_t(i) * V + a;
                    // The spins are coupled through flmatu and nowhere else; here each one is
                    // divided by its own energy differences. z is overwritten in every cycle from
                    // the response matrices of the previous one.
                    z[s][ai] = (lag[s][ai] - vo[ai]) / (e[s][size_t(O + a)] - e[s][size_t(i)]);
                }
            zao(z[s], c[s], n, O, V, nm[s].data());
        }
        if (it > 1) {
            // The change has to be taken before cdiisu is given the new matrices to extrapolate.
            // The first cycle is not entered into the history.
            for (int64_t q = 0; q < nn; ++q) err[size_t(q)] = (nm[0][size_t(q)] + nm[1][size_t(q)]) - (d[0][size_t(q)] + d[1][size_t(q)]);
            cdiisu(diis, nm[0].data(), nm[1].data(), err.data(), active, debug);
        }
        // The largest change of the summed response matrices, as the printed label names.
        prev = r;
        r = 0;
        for (int64_t q = 0; q < nn; ++q)
            r = std::max(r, std::fabs((nm[0][size_t(q)] - d[0][size_t(q)]) + (nm[1][size_t(q)] - d[1][size_t(q)])));
        if (pr) fwrite(6, "(1X,'MAXIMUM Z-VECTOR ERROR=',1P,E13.6)", r);
        // The test looks at the matrices after the DIIS step and does not accept the first cycle.
        // The z handed back is the one computed in this cycle ahead of the extrapolation.
        if (r < 1.0e-10 && it > 1) {
            cpdiis_close(diis);
            if (PAR.maswrk) fwrite(6, "(1X,'.....',I4,' MP2 DIIS ITERATIONS CARRIED OUT .....',/)", it);
            if (MP2PRT.debug) {
                fwrite(6, "(/,' PAI(VIRT,OCC) ALPHA')");
                prsq(z[0], nocc[0], nvir[0], nvir[0]);
                fwrite(6, "(/,' PAI(VIRT,OCC) BETA')");
                prsq(z[1], nocc[1], nvir[1], nvir[1]);
            }
            return;
        }
        // The new matrices become the input of the next cycle; the old storage is filled again by
        // zao, so a swap saves the copy.
        d[0].swap(nm[0]);
        d[1].swap(nm[1]);
    }
    cpdiis_close(diis);
    if (PAR.maswrk) {
        fwrite(6, "(1X,'.....',I4,' MP2 DIIS ITERATIONS CARRIED OUT .....',/)", maxitc);
        fwrite(6, "(1X,'CPHFU: TOO MANY ITERATIONS IN MP2 CPHF',/,1X,'   FINAL ITERATION Z-MATRIX ERROR=',1P,E13.6,/,1X,"
                  "'PREVIOUS ITERATION Z-MATRIX ERROR=',1P,E13.6,/,1X,' CPHF CONVERGENCE CRITERION IS',1P,E13.6,/,1X,"
                  "'PLEASE RECONSIDER:',/,5X,'IF THE SCF HAS CONVERGED TO THE RIGHT ORBITAL',' OCCUPANCY OR NOT',/,5X,"
                  "'IF THIS CHEMICAL SYSTEM IS A SINGLE',' REFERENCE WAVEFUNCTION OR NOT',/,1X,'IF YOU BELIEVE THIS "
                  "WAVEFUNCTION IS',' CORRECT AND CONVERGING,',/,1X,'CONSIDER INCREASING MAXITC IN $MP2.')",
               r, maxitc > 1 ? prev : 0.0, 1.0e-10);
    }
    abrt();
}

namespace {

// The non-separable density of spin s (the other spin t): one block per (active i, AO) on `outu`.
void nonsep(int s, const std::vector<double> (&c)[2], const std::vector<double> (&e)[2], const SpinCounts (&sc)[2],
            int n, int m, int same_unit, int opp_unit, int outu, double cut) {
    const int t = 1 - s;
    const SpinCounts& ks = sc[s];
    const SpinCounts& kt = sc[t];
    const int64_t l2 = int64_t(n) * (n + 1) / 2, tt = int64_t(m) * (m + 1) / 2;
    own_io([&] {
        // Both files are read in step: for each active i they give Vs blocks apiece, one per
        // virtual a. Each block has all j in it, so i and a are the only indices that follow the
        // file order.
        seqrew(same_unit);
        seqrew(opp_unit);
    });
    const int Vs = ks.nvir, Vt = kt.nvir;
    std::vector<double> ss(size_t(std::max(ks.nact * Vs * Vs, 1))), so(size_t(std::max(ks.nact * Vs * Vt, 1) + Vs * Vt * kt.nact)),
        blk(static_cast<size_t>(std::max(tt, l2))), x(size_t(std::max(Vs, 1)) * std::max(std::max(Vs, Vt), 1)),
        tmp(size_t(n) * std::max(std::max(Vs, Vt), 1)), T(size_t(n) * n), gam(size_t(l2) * n), col(static_cast<size_t>(l2));
    std::vector<int32_t> ib(static_cast<size_t>(std::max(tt, l2)));
    const double* cvs = c[s].data() + size_t(n) * ks.nocc;
    const double* cvt = c[t].data() + size_t(n) * kt.nocc;
    int64_t total = 0;
    // Adds T(lam, nu) C(mu, j) + T(lam, mu) C(nu, j) to gam(mu nu, lam).
    auto add = [&](const double* cj) {
        // T has both virtual orbitals in the AO basis, with lam from the partner of i. The
        // occupied orbital cj is spread over mu and nu in both ways, so the lower triangle of the
        // pair is enough.
        for (int lam = 0; lam < n; ++lam) {
            double* g = gam.data() + size_t(lam) * l2;
            for (int mu = 0; mu < n; ++mu)
                for (int nu = 0; nu <= mu; ++nu)
                    g[tri0(mu, nu)] += T[size_t(nu) * n + lam] * cj[mu] + T[size_t(mu) * n + lam] * cj[nu];
        }
    };
    for (int i = 0; i < ks.nact; ++i) {
        const int I = ks.nc + i;
        // (ia|jb), same spin: ss[(j*Vs + a)*Vs + b]
        for (int a = 0; a < Vs; ++a) {
            int32_t mm = 0, kk = 0;
            own_io([&] { trfrd(same_unit, blk.data(), mm, ib.data(), kk, tt); });
            for (int j = 0; j < ks.nact; ++j)
                for (int b = 0; b < Vs; ++b) ss[(size_t(j) * Vs + a) * Vs + b] = blk[size_t(tri0(ks.nocc + b, ks.nc + j))];
        }
        std::fill(gam.begin(), gam.end(), 0.0);
        for (int j = 0; j < ks.nact; ++j) {
            const int J = ks.nc + j;
            // w(b, a) = [(ib|ja) - (ia|jb)] / D, column-major in x.
            for (int a = 0; a < Vs; ++a)
                for (int b = 0; b < Vs; ++b)
                    x[size_t(a) * Vs + b] = (ss[(size_t(j) * Vs + b) * Vs + a] - ss[(size_t(j) * Vs + a) * Vs + b]) /
                                            (e[s][size_t(I)] + e[s][size_t(J)] - e[s][size_t(ks.nocc + a)] - e[s][size_t(ks.nocc + b)]);
            // Without virtual orbitals of this spin there is nothing to transform. The blocks for
            // each AO are still written at the end of the i loop, with zeros.
            if (Vs == 0) continue;
            dgemm('N', 'N', n, Vs, Vs, cvs, n, x.data(), Vs, tmp.data(), n);
            dgemm('N', 'T', n, n, Vs, tmp.data(), n, cvs, n, T.data(), n);
            add(c[s].data() + size_t(n) * J);
        }
        // (ia|jb), opposite spin (j, b of the other spin): so[(j*Vs + a)*Vt + b]
        for (int a = 0; a < Vs; ++a) {
            int32_t mm = 0, kk = 0;
            own_io([&] { trfrd(opp_unit, blk.data(), mm, ib.data(), kk, tt); });
            for (int j = 0; j < kt.nact; ++j)
                for (int b = 0; b < Vt; ++b) so[(size_t(j) * Vs + a) * Vt + b] = blk[size_t(tri0(kt.nocc + b, kt.nc + j))];
        }
        for (int j = 0; j < kt.nact && Vs > 0 && Vt > 0; ++j) {
            const int J = kt.nc + j;
            // u(a, b) = (ia|jb) / D, column-major (Vs x Vt).
            for (int b = 0; b < Vt; ++b)
                for (int a = 0; a < Vs; ++a)
                    x[size_t(b) * Vs + a] = so[(size_t(j) * Vs + a) * Vt + b] /
                                            (e[s][size_t(I)] + e[t][size_t(J)] - e[s][size_t(ks.nocc + a)] - e[t][size_t(kt.nocc + b)]);
            dgemm('N', 'N', n, Vt, Vs, cvs, n, x.data(), Vs, tmp.data(), n);
            dgemm('N', 'T', n, n, Vt, tmp.data(), n, cvt, n, T.data(), n);
            add(c[t].data() + size_t(n) * J);
        }
        // The same-spin and opposite-spin parts share one block per AO, so they must both be
        // complete before the write. Four active orbitals and n = 10 give 40 blocks.
        for (int lam = 0; lam < n; ++lam) {
            std::copy(gam.begin() + size_t(lam) * l2, gam.begin() + size_t(lam + 1) * l2, col.begin());
            int32_t mm = 0, kk = 0;
            own_io([&] { trfwtm(outu, col.data(), mm, ib.data(), kk, l2, 1, cut); });
            total += mm;
        }
    }
    if (MP2PRT.print) fwrite(6, "(1X,I12,' -2DM- ELEMENTS WRITTEN ON FILE',I3)", total, outu);
}

}  // namespace

// ------------------------------------------------------------------ UHF second stage
void umpgrd(bool two_particle, const UmpResponse* solve) {
    // If solve is given it replaces cphfu: it receives the two Lagrangians and has to fill z. With
    // two_particle false the routine ends after the densities and the energy, and umpgrd_2dm can
    // be called later.
    const int n = MP2PAR.nbf;
    const int64_t l2 = int64_t(n) * (n + 1) / 2, nn = int64_t(n) * n;
    const SpinCounts sc[2] = {spin_counts(0), spin_counts(1)};
    const bool master = PAR.maswrk != 0;
    MP2PRT.print = master && OUTPUT.nprint != -5;
    const bool pr = MP2PRT.print;
    if (pr) fwrite(6, "(/,10X,21(1H-),/,10X,'CPHF FOR UMP2 GRADIENT',/,10X,21(1H-))");
    const bool nosym = mp2_without_symmetry();
    if (nosym) stage_symoff();
    const bool check = check_run();
    auto t0 = std::chrono::steady_clock::now();
    auto lap = [&]() {
        const auto t1 = std::chrono::steady_clock::now();
        const double sec = std::chrono::duration<double>(t1 - t0).count();
        t0 = t1;
        return sec;
    };
    std::vector<double> c[2], e[2], lag[2], z[2];
    Pieces pc[2];
    for (int s = 0; s < 2; ++s) {
        c[s].assign(size_t(nn), 0.0);
        e[s].assign(size_t(n), 0.0);
        lag[s].assign(size_t(std::max(sc[s].nvir * sc[s].nocc, 1)), 0.0);
        z[s].assign(lag[s].size(), 0.0);
        pc[s].clear(sc[s]);
    }
    auto read_pieces = [&](int s) {
        const int base = s == 0 ? 411 : 421;
        const int64_t O = sc[s].nocc, V = sc[s].nvir;
        rd(pc[s].p2oo.data(), O * O, base);
        rd(pc[s].p2vv.data(), V * V, base + 1);
        rd(pc[s].w2vo1.data(), V * O, base + 2);
        rd(pc[s].lagr1.data(), V * O, base + 3);
        rd(pc[s].w2oo.data(), O * O, base + 4);
        rd(pc[s].w2vv.data(), V * V, base + 5);
    };
    // The single-operation switch of umpge2 again, this time for the Lagrangian and the Z-vector
    // solution. It is undone before stage_symon, so the two changes to the symmetry are taken back
    // in reverse order.
    const int32_t ntsave = SYMTRY.nt;
    if (OPTSCF.dirscf != 0 && !abelpt()) SYMTRY.nt = 1;
    if (!check) {
        rd(c[0].data(), nn, 15);
        rd(c[1].data(), nn, 19);
        rd(e[0].data(), n, 17);
        rd(e[1].data(), n, 21);
        // umplai
        std::vector<double> p[2], g[2];
        for (int s = 0; s < 2; ++s) {
            read_pieces(s);
            p[s].assign(size_t(l2), 0.0);
            g[s].assign(size_t(nn), 0.0);
            umpgtr(pc[s].p2oo.data(), pc[s].p2vv.data(), nullptr, c[s].data(), n, sc[s].nocc, sc[s].nvir, p[s].data());
        }
        // Both spin densities have to be complete before this call, because the Coulomb part of
        // either spin uses their sum. That is why the loop over the spins is split in two.
        flmatu(p[0].data(), g[0].data(), p[1].data(), g[1].data(), n);
        for (int s = 0; s < 2; ++s) {
            const int64_t nvo = int64_t(sc[s].nvir) * sc[s].nocc;
            std::vector<double> vo(size_t(std::max<int64_t>(nvo, 1)), 0.0);
            if (nvo > 0) vo_spin(g[s].data(), c[s].data(), n, sc[s], vo.data());
            // The first-stage sums and the response of the unrelaxed density, added and negated,
            // are the right-hand side that cphfu or solve expects. A spin without pairs is left
            // with a zero vector.
            for (int64_t ai = 0; ai < nvo; ++ai)
                lag[s][size_t(ai)] = -(pc[s].lagr1[size_t(ai)] + vo[size_t(ai)] + pc[s].w2vo1[size_t(ai)]);
        }
        if (MP2PRT.debug) {
            if (pr) fwrite(6, "(/,' --- ALPHA LAGRANGIAN ---',/)");
            prsq(lag[0].data(), sc[0].nocc, sc[0].nvir, sc[0].nvir);
            if (pr) fwrite(6, "(/,' --- BETA  LAGRANGIAN ---',/)");
            prsq(lag[1].data(), sc[1].nocc, sc[1].nvir, sc[1].nvir);
        }
    }
    if (pr) fwrite(6, "(/,' -UMP2- LAGRANGIAN     TOOK = ',F10.3,' SECONDS')", lap());
    flshbf(6);
    if (master) {
        if (solve)
            fwrite(6, "(/6X,'SOLVING FOR Z-VECTOR')");
        else
            fwrite(6, "(/,' ..... SOLVING CPHF IN THE AO BASIS .....')");
    }
    if (!check) {
        const double* cc[2] = {c[0].data(), c[1].data()};
        const double* ee[2] = {e[0].data(), e[1].data()};
        const double* ll[2] = {lag[0].data(), lag[1].data()};
        double* zz[2] = {z[0].data(), z[1].data()};
        const int no[2] = {sc[0].nocc, sc[1].nocc}, nv[2] = {sc[0].nvir, sc[1].nvir};
        if (solve)
            (*solve)(ll, zz);
        else
            cphfu(cc, ee, ll, zz, no, nv, n, MP2PAR.maxitc);
    }
    SYMTRY.nt = ntsave;
    if (nosym) stage_symon();
    if (pr) fwrite(6, "(' -UMP2- CPHF EQUATIONS TOOK = ',F10.3,' SECONDS')", lap());
    flshbf(6);
    if (!check) {
        std::vector<double> p[2], g[2], w(static_cast<size_t>(l2));
        for (int s = 0; s < 2; ++s) {
            p[s].assign(size_t(l2), 0.0);
            g[s].assign(size_t(nn), 0.0);
            // The densities are formed again, this time with Z, and kept as records 417 and 427.
            // These relaxed matrices feed flmatu below and are the corrections added to the SCF
            // densities.
            umpgtr(pc[s].p2oo.data(), pc[s].p2vv.data(), z[s].data(), c[s].data(), n, sc[s].nocc, sc[s].nvir, p[s].data());
            wr(p[s].data(), l2, s == 0 ? 417 : 427);
        }
        // fnshw2
        flmatu(p[0].data(), g[0].data(), p[1].data(), g[1].data(), n);
        for (int s = 0; s < 2; ++s) {
            const int O = sc[s].nocc, V = sc[s].nvir;
            std::vector<double> t(size_t(n) * std::max(O, 1)), oo(size_t(O) * O);
            if (O > 0) {
                dgemm('N', 'N', n, O, n, g[s].data(), n, c[s].data(), n, t.data(), n);
                dgemm('T', 'N', O, O, n, c[s].data(), n, t.data(), n, oo.data(), O);
            }
            // The occupied block of the two-electron matrix of the relaxed density is taken off
            // W2OO, and then e_i*Z off W2VO1. Both must be done before the three blocks go to the
            // AO basis together.
            for (size_t q = 0; q < oo.size(); ++q) pc[s].w2oo[q] -= oo[q];
            for (int i = 0; i < O; ++i)
                for (int a = 0; a < V; ++a) pc[s].w2vo1[size_t(i) * V + a] -= e[s][size_t(i)] * z[s][size_t(i) * V + a];
            umpgtr(pc[s].w2oo.data(), pc[s].w2vv.data(), pc[s].w2vo1.data(), c[s].data(), n, O, V, w.data());
            // umpw2
            for (int mu = 0; mu < n; ++mu)
                for (int nu = 0; nu <= mu; ++nu) {
                    // One electron per orbital, so the SCF term is e_i*c*c' without the factor 2
                    // of the closed-shell case.
                    double sum = 0;
                    for (int i = 0; i < O; ++i) sum += e[s][size_t(i)] * c[s][size_t(i) * n + mu] * c[s][size_t(i) * n + nu];
                    w[size_t(tri0(mu, nu))] -= sum;
                }
            wr(w.data(), l2, s == 0 ? 419 : 429);
            const int rscf = s == 0 ? 16 : 20;
            std::vector<double> d(static_cast<size_t>(l2));
            // The SCF density is saved in 418 or 428 before record 16 or 20 is replaced by its sum
            // with the relaxed second-order density. From then on 16 and 20 hold the relaxed spin
            // densities.
            rd(d.data(), l2, rscf);
            wr(d.data(), l2, s == 0 ? 418 : 428);
            for (int64_t q = 0; q < l2; ++q) d[size_t(q)] += p[s][size_t(q)];
            wr(d.data(), l2, rscf);
        }
        if (pr) fwrite(6, "(' -UMP2- W2(OCC,OCC)    TOOK = ',F10.3,' SECONDS')", lap());
        if (master) lwrite(6, "..... DONE WITH UMP2 CPHF AND DENSITY .....");
        timit(1);
        flshbf(6);
    }
    if (OUTPUT.nprint != -5) mp2nos();
    ENRGYS.w[3] = ENRGMP.empt2;
    put_energy_record();
    // The densities, natural orbitals and energy record are finished at this point, so a run that
    // wants properties alone, or a caller that builds the two-particle density later, can leave
    // here.
    if (MP2PAR.mp2prp != 0 || !two_particle) return;
    umpgrd_2dm();
}

void umpgrd_2dm() {
    const int n = MP2PAR.nbf, m = MP2PAR.nmo;
    const int64_t l2 = int64_t(n) * (n + 1) / 2, nn = int64_t(n) * n;
    const SpinCounts sc[2] = {spin_counts(0), spin_counts(1)};
    const bool master = PAR.maswrk != 0;
    MP2PRT.print = master && OUTPUT.nprint != -5;
    const bool pr = MP2PRT.print;
    const bool check = check_run();
    std::vector<double> c[2], e[2];
    for (int s = 0; s < 2; ++s) {
        c[s].assign(size_t(nn), 0.0);
        e[s].assign(size_t(n), 0.0);
    }
    // Orbitals and energies are read again instead of being passed in, so the routine can be
    // called by itself after umpgrd has returned. It needs the four MO files of umpge2 but not the
    // Z-vector.
    if (!check) {
        rd(c[0].data(), nn, 15);
        rd(c[1].data(), nn, 19);
        rd(e[0].data(), n, 17);
        rd(e[1].data(), n, 21);
    }
    // The larger same-spin list and the larger opposite-spin list are chosen separately, so the
    // sum covers either call of nonsep, together with its n*l2 block and work matrices.
    const int64_t need = std::max(int64_t(sc[0].nact) * sc[0].nvir * sc[0].nvir, int64_t(sc[1].nact) * sc[1].nvir * sc[1].nvir) +
                         std::max(int64_t(sc[0].nact) * sc[0].nvir * sc[1].nvir, int64_t(sc[1].nact) * sc[1].nvir * sc[0].nvir) +
                         2 * nn + l2 * n + 2 * int64_t(n) + 1;
    const int64_t have = gotfm();
    if (have < need) {
        if (master)
            fwrite(6, "(/,' OUT OF MEMORY FOR 2DM TRANSFORMATION',/,' INCREASE MEMORY SIZE BY AT LEAST ',I10,' WORDS',/)",
                   need - have);
        abrt();
    }
    if (!check) {
        own_io([&] {
            // The two output files are rewound here, once; nonsep rewinds its input files itself.
            seqrew(kWork16);
            seqrew(kWork15);
        });
        if (pr) fwrite(6, "(/,1X,'FORMING NON-SEPARABLE PART OF THE UMP2 2ND ORDER',' DENSITY MATRIX...')");
        // Alpha orbitals i read the AAAA and AABB lists and go to WORK16; beta ones read BBBB and
        // BBAA and go to WORK15. The first unit in each call has pairs of the same spin as i, the
        // second pairs of the other spin.
        nonsep(0, c, e, sc, n, m, kMoints, kAabb, kWork16, MP2PAR.cutoff);
        nonsep(1, c, e, sc, n, m, kBbbb, kBbaa, kWork15, MP2PAR.cutoff);
    }
    if (master) lwrite(6, "..... DONE WITH MP2 2DM .....");
    timit(1);
}

}  // namespace korvid
