// SCF-MI iterations: density of the non-orthogonal blocked orbitals, the RHF Fock build, the
// modified fragment eigenproblems with DIIS or a level shift, and the final canonical orbitals.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/records/cosmo.h"
#include "core/records/pcm.h"
#include "core/records/svp.h"
#include "core/energy.h"
#include "core/pool.h"
#include "core/daf.h"
#include "core/eigen.h"
#include "core/files.h"
#include "core/format.h"
#include "core/lu.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/run.h"
#include "core/semi_hooks.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "scf/convergers.h"
#include "scf/direct.h"
#include "scf/off_forms.h"
#include "scf/scf.h"
#include "scf/scfmi.h"
#include "scf/efppol_hook.h"
#include "scf/pcm_hook.h"
#include "scf/zrf_hook.h"

namespace korvid {

// Refines occupied orbitals that are each confined to the basis functions of one fragment, by
// repeated substitution until the density settles or the iteration limit is reached. miiter drives
// the work: miinit supplies the starting coefficients c, and each pass turns c into a density, a
// Fock matrix f and per-fragment pairs fb and sb. errore feeds the DIIS history or levelshift
// changes fb, then vbsolve returns the fragment vectors v, whose leading columns become the next
// c. The core Hamiltonian, overlap, density and orbital records must be on the direct-access file
// beforehand. After the loop the lowest vectors are mixed among themselves and saved with the last
// density.
void miinit(double* c, double* v, const MiBlocks& b, const double* s_packed);  // scfmi_guess.cpp

namespace {

// Record that receives the block-diagonal fragment vectors at the end of each pass that does not
// meet the stop test.
constexpr int kFragVecRec = 316;

bool master() { return PAR.maswrk != 0; }

void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

// C = alpha op(A) op(B) + beta C.
void gemm(char ta, char tb, int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c,
          int ldc, double alpha = 1.0, double beta = 0.0) {
    if (m == 0 || n == 0) return;
    // With no inner dimension the product is empty and only beta C remains. A fragment without
    // occupied orbitals gets here from errore, where its density block must come out as zero.
    if (k == 0) {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) c[i + size_t(j) * ldc] *= beta;
        return;
    }
    dgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc);
}

[[noreturn]] void singular_stop() {
    if (master()) lwrite(IOFILE.iw, " SINGULAR MATRIX IN MIMXINV");
    abrt();
}


// Matrix print in blocks of 8 columns.
void printscfmi(const double* a, int rows, int cols) {
    const int iw = IOFILE.iw;
    // The format holds eight values per line, so 10 columns print as blocks 1-8 and 9-10. The row
    // count is also the leading dimension of a.
    for (int j0 = 0; j0 < cols; j0 += 8) {
        const int j1 = std::min(cols, j0 + 8);
        std::vector<int32_t> ids;
        for (int j = j0; j < j1; ++j) ids.push_back(j + 1);
        fwrite(iw, "(/,4X,8(3X,I3,3X))", ids);
        for (int i = 0; i < rows; ++i) {
            std::vector<double> row;
            for (int j = j0; j < j1; ++j) row.push_back(a[i + size_t(j) * rows]);
            fwrite(iw, "(1X,I4,8F9.5)", i + 1, row);
        }
    }
}

// Block (offset, m) of the square matrix a (leading dimension lda) into b (m x m).
void subcopy(double* b, const double* a, int m, int lda, int offset) {
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i) b[i + size_t(j) * m] = a[(offset + i) + size_t(offset + j) * lda];
}

}  // namespace

// Inverts a in place through an LU factorisation with a condition estimate. On false, a already
// holds the factors and not its old values, so a caller that wants to go on needs its own copy.
// The negated comparison also turns down an estimate that is not a number. An empty matrix counts
// as inverted.
bool mimxinv_try(double* a, int n) {
    if (n == 0) return true;
    std::vector<int> ipvt(n);
    std::vector<double> z(n);
    double rcond = 0;
    dgeco(a, n, n, ipvt.data(), rcond, z.data());
    // Linearly dependent orbitals leave a pivot that is not exactly zero but carries no digits.
    if (!(rcond > 1.0e-12)) return false;
    // Job 1 asks dgedi for the inverse only, so det is not filled and must not be read.
    double det[2];
    dgedi(a, n, n, ipvt.data(), det, z.data(), 1);
    return true;
}

// For callers that cannot continue without the inverse: a failed factorisation ends the run.
void mimxinv(double* a, int n) {
    if (!mimxinv_try(a, n)) singular_stop();
    if (MIOPT.iopt > 1 && master()) lwrite(IOFILE.iw, " MATRIX INVERTED (DGEDI)");
}

// Eigenvalues e and vectors v of a symmetric matrix, which itself stays unchanged. Callers treat
// the leading columns of v as the occupied ones, so they rely on gldiag delivering the eigenvalues
// in ascending order.
void mxeig(const double* a, double* e, double* v, int n) {
    if (n == 0) return;
    std::vector<double> p(size_t(n) * (n + 1) / 2), wrk(8 * size_t(n));
    std::vector<int> iwrk(n);
    // Packs the lower triangle by rows: for n = 3 the order is 00, 10, 11, 20, 21, 22. Averaging
    // the two halves removes the small asymmetry that matrix products leave.
    for (int i = 0, k = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) p[k++] = 0.5 * (a[i + size_t(j) * n] + a[j + size_t(i) * n]);
    int ierr = 0;
    gldiag(n, n, n, p.data(), wrk.data(), e, v, ierr, iwrk.data());
    if (ierr != 0) {
        if (master()) lwrite(IOFILE.iw, " NO CONVERGENCE OF GLDIAG IN MXEIG");
        abrt();
    }
    if (MIOPT.iopt > 1 && master()) lwrite(IOFILE.iw, " MATRIX DIAGONALIZED (GLDIAG)");
}

// Solves F V = S V e by symmetric orthogonalisation: F is transformed with X = S^-1/2,
// diagonalised, and the vectors are carried back, so that V^T S V = 1. S must be positive
// definite, because the inverse square roots of its eigenvalues are taken. f and s are left as
// they were.
void vbsolve(const double* f, const double* s, double* e, double* v, int m) {
    if (m == 0) return;
    const size_t mm = size_t(m) * m;
    std::vector<double> sv(m), u(mm), x(mm, 0.0), w(mm), fp(mm), up(mm);
    mxeig(s, sv.data(), u.data(), m);
    // X = U diag(s^-1/2) U^T.
    for (int l = 0; l < m; ++l) {
        // An overlap eigenvalue of 0.25 scales its vector by 2; a nearly dependent combination,
        // with an eigenvalue close to zero, is blown up accordingly.
        const double f1 = 1.0 / std::sqrt(sv[l]);
        for (int i = 0; i < m; ++i) w[i + size_t(l) * m] = u[i + size_t(l) * m] * f1;
    }
    gemm('N', 'T', m, m, m, w.data(), m, u.data(), m, x.data(), m);
    // w has served its purpose for X and is reused here for F X.
    gemm('N', 'N', m, m, m, f, m, x.data(), m, w.data(), m);
    gemm('N', 'N', m, m, m, x.data(), m, w.data(), m, fp.data(), m);
    mxeig(fp.data(), e, up.data(), m);
    gemm('N', 'N', m, m, m, x.data(), m, up.data(), m, v, m);
}

// Adds alpha (S - S Vo Vo^T S) to F, where Vo is the first nf columns of v. For vectors
// orthonormal in s the bracket gives 0 on the occupied and 1 on the others: with alpha = 0.5,
// levels at -0.3 (occupied) and 0.2 (virtual) become -0.3 and 0.7. The wider gap damps the mixing
// between the two sets. With nf = 0 all levels move up by alpha.
void levelshift(double* f, const double* s, const double* v, int m, double alpha, int nf) {
    std::vector<double> w(size_t(m) * std::max(nf, 1));
    gemm('N', 'N', m, nf, m, s, m, v, m, w.data(), m);
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i) {
            double ww = 0;
            for (int l = 0; l < nf; ++l) ww += w[i + size_t(l) * m] * w[j + size_t(l) * m];
            f[i + size_t(j) * m] += alpha * (s[i + size_t(j) * m] - ww);
        }
}

// DIIS error of one fragment, e = (1 - S R) F R with R = Vo Vo^T. When the occupied vectors are
// orthonormal in s and solve F Vo = S Vo eps, F R equals S Vo eps Vo^T, the projector removes it
// and e vanishes.
void errore(const double* v, const double* s, const double* f, double* e, int m, int nf) {
    const size_t mm = size_t(m) * m;
    std::vector<double> r(mm), q(mm), fr(mm);
    gemm('N', 'T', m, m, nf, v, m, v, m, r.data(), m);
    // The -1.0 is alpha, not beta: q becomes -S R, and the next loop adds the unit matrix.
    gemm('N', 'N', m, m, m, s, m, r.data(), m, q.data(), m, -1.0);
    for (int i = 0; i < m; ++i) q[i + size_t(i) * m] += 1.0;
    // Q F Vo alone would carry the arbitrary sign (and, for equal eigenvalues, the arbitrary
    // rotation) that each diagonalisation gives the occupied vectors; entries of the history
    // with different signs then make the DIIS products meaningless. Q F Vo Vo^T depends on the
    // occupied space only.
    gemm('N', 'N', m, m, m, f, m, r.data(), m, fr.data(), m);
    gemm('N', 'N', m, m, m, q.data(), m, fr.data(), m, e, m);
}

// Fills index with the positions of e in ascending order; equal values keep their original order.
// Energies -0.5, -1.2, -0.5 give 1, 0, 2.
void miindx(int n, const double* e, int* index) {
    std::iota(index, index + n, 0);
    std::stable_sort(index, index + n, [&](int x, int y) { return e[x] < e[y]; });
}

void miiter(const MiBlocks& b) {
    const int iw = IOFILE.iw;
    const Miopt& m = MIOPT;
    const int nb = b.nbf, n = b.nocc, l2 = nb * (nb + 1) / 2, nf = b.nfrags;
    const size_t nsq = size_t(nb) * nb;

    // The continuum's reaction field joins the Fock matrix of the complex as in the closed-shell
    // SCF; its dispersion operator runs in two stages there, which SCF-MI does not.
    scfmi_terms_off();
    const bool pcm = pcm_in_scf();

    // A semi-empirical Hamiltonian takes its two-electron terms from the array read below, so it
    // overrides a request for direct SCF.
    const bool semi = !(SCFLINKS.mpctyp == "NONE");
    const bool dirscf = OPTSCF.dirscf != 0 && !semi;
    // Each pass builds f from the full density and keeps no earlier two-electron matrix to which a
    // difference could be added, so incremental builds are switched off.
    if (OPTSCF.dirscf != 0) OPTSCF.fdiff = 0;
    const Word8 exetyp = RUNOPT.exetyp;
    const bool dbgword = exetyp == "DEBUG" || exetyp == "RHFCL";
    const bool debug = master() && (OUTPUT.nprint == 5 || dbgword);
    const bool iopt1 = master() && m.iopt > 0, iopt2 = master() && m.iopt > 1;

    if (iopt2) {
        lwrite(iw, "BEFORE ALLOCATION");
        lwrite(iw, "LOADFM", valfm());
        lwrite(iw, "NGOTMX", gotfm());
    }

    // The convergence record as the RHF driver leaves it at its start.
    CONV.convw = SCFOPT.conv * (dirscf ? 2.0 : 1.0);
    // Later geometries of an optimisation scale the threshold by a function of the root mean
    // square gradient. de counts from 1; six components of 0.01 each give 0.01. The loop below
    // does not stop on convw but on MIOPT.dtol.
    if (RUNOPT.runtyp == "OPTIMIZE" && RUNOPT.nevals > 0 && INFOA.nat > 0) {
        double g2 = 0;
        for (int k = 1; k <= 3 * INFOA.nat; ++k) g2 += FUNCT.de[k] * FUNCT.de[k];
        CONV.convw *= rhf_loosening(std::sqrt(g2 / (3 * INFOA.nat)));
    }
    // etot stays zero unless the stop test in the loop is met.
    CONV.etot = CONV.eelec = CONV.denchg = 0;
    CONV.nextra = 0;
    ACONV.shift = 0;
    // Offsets into a packed triangle, counted from 1: ia[3] = 3, so element (3,2) sits at 3 + 2 =
    // 5.
    for (int i = 1; i <= std::min(nb, 8192); ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
    const int32_t* ia = IJPAIR.ia.data();

    const bool schwarz = dirscf && INTOPT.schwrz > 0;
    if (dirscf) {
        if (master()) fwrite(iw, "(/,1X,'DIRECT SCF CALCULATION, SCHWRZ=',L1,'   FDIFF=',L1)", schwarz, false);
        direct_setup(schwarz);
    }

    // pkold starts at zero, so the first density change measures the whole starting density.
    std::vector<double> h(l2), s(l2), d(l2), f(l2), pk(l2), pkold(l2, 0.0), t1(std::max<size_t>(l2, nsq));
    std::vector<double> semiw;
    if (semi) {
        // At least one element is allocated so that the pointer stays valid when there are no
        // integrals to read.
        semiw.assign(std::max<int64_t>(SEMI_HOOKS.n2elct(), 1), 0.0);
        if (SEMI_HOOKS.n2elct() > 0) rd(semiw.data(), SEMI_HOOKS.n2elct(), scfrec::SEMI2E);
    }
    rd(h.data(), l2, scfrec::HCORE);
    rd(s.data(), l2, scfrec::OVERLAP);
    rd(d.data(), l2, scfrec::DENA);
    // As miinit leaves it, v also serves the first pass, where its diagonal blocks stand for the
    // previous fragment vectors in errore and levelshift.
    std::vector<double> v(nsq), c(nsq, 0.0), ssq(nsq);
    rd(v.data(), nsq, scfrec::VECA);
    expnd(s.data(), ssq.data(), nb, 0);
    miinit(c.data(), v.data(), b, s.data());
    // Onsager: record 87 keeps the bare Hamiltonian; each iteration adds the field of the density
    // and leaves the solvated constant in CONV.
    ZrfScf zrf;
    zrf.begin(h.data(), l2, nb);
    // Polarisable fragments: each iteration restores the bare Hamiltonian and adds the operator of
    // the induced dipoles in the field of this density.
    EfpPolScf efpol;
    efpol.begin(h.data(), l2, nb);
    if (pcm) PCM_HOOKS.begin();
    PcmTotals pcmt;

    if (m.alpha > 0 && master()) {
        lwrite(iw);
        lwrite(iw, "LEVEL SHIFT IS ACTIVE");
        lwrite(iw);
    }
    double cpu0 = 0, wall0 = 0;
    tsecnd(cpu0);
    wall0 = TIMING.wall;
    if (master()) {
        fwrite(iw, "(1X,'START SCF-MI CALCULATION...')");
        lwrite(iw);
        lwrite(iw, " ITER   SCF-MI ENERGY    ENERGY", " CHANGE     DENSITY CHANGE    CPU TIME  WALL CL");
    }

    // Work matrices of one iteration.
    std::vector<double> w(size_t(nb) * n), mm(size_t(n) * n), x(size_t(nb) * n), p(nsq), fsq(nsq), ps(nsq),
        z(size_t(n) * nb), y(nsq), tt(nsq), ft(nsq), sps(nsq), e(nb, 0.0);
    // Fragment blocks, one after another: modified Fock, modified overlap, previous vectors.
    std::vector<int> boff(nf, 0);
    // Each fragment needs a square block of its own size: fragments of 3, 2 and 4 functions start
    // at 0, 9 and 13. smf2 has to cover the sum of these squares, here 29.
    for (int k = 1; k < nf; ++k) boff[k] = boff[k - 1] + b.mf[k - 1] * b.mf[k - 1];
    std::vector<double> fb(b.smf2), sb(b.smf2), vb(b.smf2);
    // DIIS histories (oldest first).
    const int mxdiis = std::max<int>(m.mxdiis, 1);
    std::vector<std::vector<double>> hf, hs, he;
    bool diis = false;

    const int64_t nintmx = INTFIL.nintmx;
    std::vector<double> buf(nintmx);
    std::vector<int32_t> ix(2 * nintmx);
    int64_t nint = 0, nskip = 0;

    double eprev = 0, energy = 0, delta = 0;
    bool converged = false;
    int it = 0;
    for (it = 1; it <= m.iter; ++it) {
        flshbf(iw);
        double cpu1 = 0;
        tsecnd(cpu1);
        const double wall1 = TIMING.wall;

        // Orbital overlap M = C^T S C and its inverse.
        gemm('N', 'N', nb, n, nb, ssq.data(), nb, c.data(), nb, w.data(), nb);
        // Orbitals of different fragments overlap, so M is not the unit matrix, and the plain
        // product C C^T would not be a proper density.
        gemm('T', 'N', n, n, nb, c.data(), nb, w.data(), nb, mm.data(), n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j) mm[i + size_t(j) * n] = mm[j + size_t(i) * n] = 0.5 * (mm[i + size_t(j) * n] + mm[j + size_t(i) * n]);
        // Two orbitals with overlap 0.2 give 1.0417 on the diagonal of the inverse and -0.2083 off
        // it. Linearly dependent orbitals end the run here.
        mimxinv(mm.data(), n);
        // X = C M^-1, P = C X^T.
        gemm('N', 'N', nb, n, n, c.data(), nb, mm.data(), n, x.data(), nb);
        // With the inverse included, P S P = P holds and the trace of P S is n, however strongly
        // the fragments overlap.
        gemm('N', 'T', nb, nb, n, c.data(), nb, x.data(), nb, p.data(), nb);
        for (int i = 0; i < nb; ++i)
            for (int j = 0; j < i; ++j) p[i + size_t(j) * nb] = p[j + size_t(i) * nb] = 0.5 * (p[i + size_t(j) * nb] + p[j + size_t(i) * nb]);
        // d is the full density with two electrons per orbital. pk is P with its diagonal halved,
        // so that a sum over the packed triangle counts each off-diagonal pair with its right
        // weight: for P = (1, 0.5; 0.5, 1) and a matrix of ones, 2 (0.5 + 0.5 + 0.5) = 3 equals
        // the full double sum.
        double dsum = 0;
        for (int i = 0, k = 0; i < nb; ++i)
            for (int j = 0; j <= i; ++j, ++k) {
                const double pij = p[i + size_t(j) * nb];
                d[k] = 2.0 * pij;
                pk[k] = i == j ? 0.5 * pij : pij;
                dsum += (pk[k] - pkold[k]) * (pk[k] - pkold[k]);
            }
        // Root mean square change over the packed elements. It decides both the start of DIIS and
        // the end of the loop.
        delta = std::sqrt(dsum / l2);
        pkold = pk;

        // Two-electron part of the Fock matrix, as the RHF driver builds it.
        if (semi) {
            SEMI_HOOKS.mpcg(f.data(), f.data(), d.data(), nullptr, nullptr, semiw.data(), -0.5);
        } else if (dirscf) {
            // direct_fock gets a copy, because d is still needed for the field terms below and for
            // the final save.
            std::copy_n(d.data(), l2, t1.data());
            std::fill(f.begin(), f.end(), 0.0);
            direct_fock(Word8("RHF"), t1.data(), nullptr, f.data(), nullptr, schwarz, false, nint, nskip);
            if (PAR.goparr()) {
                pxj_gsumf(1000, f.data(), l2);
                double cnt[2] = {double(nint), double(nskip)};
                pxj_gsumf(1001, cnt, 2);
            }
        } else {
            // The flag is set for the rewind and the integral pass alone and then restored; the
            // global sum afterwards joins the contributions of the processes.
            const int32_t dsk = PAR.dskwrk;
            PAR.dskwrk = 1;
            seqrew(IOFILE.is);
            hstar(d.data(), f.data(), buf.data(), ix.data(), nintmx, ia, OUTPUT.nopk, 0);
            PAR.dskwrk = dsk;
            if (PAR.goparr()) pxj_gsumf(1000, f.data(), l2);
        }
        if (debug) {
            fwrite(iw, "(/,' *** START OF DEBUG OUTPUT FOR ITERATION',I5)", it);
            lwrite(iw, "SKELETON FOCK MATRIX");
            prtril(f.data(), nb);
        }
        // f must hold the two-electron part alone here, already summed over the processes. h is a
        // complete matrix and not a skeleton, so it is added only after this step.
        symh(f.data(), t1.data(), ia);
        if (debug) {
            lwrite(iw, "SYMMETRIZED FOCK OPERATOR");
            prtril(f.data(), nb);
        }
        // The step changes h itself, so it has to precede both the addition of h to f and the
        // energy sum, which read the same h.
        if (zrf.on()) {
            CONV.iter = it;
            zrf.step(h.data(), nullptr, nullptr, d.data(), nullptr, it);
        }
        if (efpol.on()) efpol.step(h.data(), nullptr, nullptr, d.data(), nullptr);
        if (pcm) {
            // The iterative solver counts the SCF iterations and loosens its threshold while the
            // density still changes much, as in the closed-shell SCF.
            CONV.iter = it;
            CONV.denchg = delta;
            PCM_HOOKS.field(f.data(), nullptr, d.data(), PCM_FULL, pcmt);
        }
        for (int k = 0; k < l2; ++k) f[k] += h[k];
        wr(f.data(), l2, scfrec::FOCKA);
        if (debug) {
            lwrite(iw, "TOTAL FOCK OPERATOR");
            prtril(f.data(), nb);
        }

        // pk carries half weights, so esum is half the trace of P (h + F), and twice esum is the
        // closed-shell electronic energy. Any reaction field is already part of f, and
        // pcm_energy_terms supplies what else the continuum contributes.
        double esum = 0;
        for (int k = 0; k < l2; ++k) esum += (h[k] + f[k]) * pk[k];
        energy = CONV.enucr + 2.0 * esum + (pcm ? pcm_energy_terms() : 0.0);
        const double de = energy - eprev;
        eprev = energy;
        double cpu2 = 0;
        tsecnd(cpu2);
        if (master())
            fwrite(iw, "(1X,I3,2X,F18.10,2X,F16.10,2X,F15.10,3X,F7.1,3X,F7.1)", it, energy, de, delta, cpu2 - cpu1,
                   TIMING.wall - wall1);

        // Once started, DIIS stays on to the end and replaces the level shift. A limit of one
        // iteration disables this test and the stop test, so that the single pass still produces
        // new fragment vectors.
        if (m.diison != 0 && !diis && delta <= m.diistl && m.iter != 1) {
            diis = true;
            hf.clear();
            hs.clear();
            he.clear();
            if (master()) lwrite(iw, "START DIIS PROCEDURE");
        }
        // The test comes before the orbitals are updated, so on leaving the loop d and f belong to
        // the same coefficients c.
        if (delta <= m.dtol && m.iter != 1) {
            if (master()) {
                lwrite(iw);
                lwrite(iw);
                fwrite(iw, "(1X,'FINAL SCF-MI ENERGY=',3X,F20.10)", energy);
                lwrite(iw);
            }
            CONV.etot = energy;
            converged = true;
            break;
        }

        // Modified fragment operators: T = I - P S + Y, F~ = T^T F T, S~ = S + Z^T Z - S P S.
        expnd(f.data(), fsq.data(), nb, 0);
        gemm('N', 'N', nb, nb, nb, p.data(), nb, ssq.data(), nb, ps.data(), nb);
        // Z = X^T S, and X^T S C = 1. Clearing the entries whose orbital and basis function lie on
        // different fragments leaves each orbital only its own fragment's part.
        gemm('T', 'N', n, nb, nb, x.data(), nb, ssq.data(), nb, z.data(), n);
        for (int mu = 0; mu < nb; ++mu)
            for (int i = 0; i < n; ++i)
                if (b.frag_of_orb[i] != b.frag_of_bf[mu]) z[i + size_t(mu) * n] = 0.0;
        gemm('N', 'N', nb, nb, n, x.data(), nb, z.data(), n, y.data(), nb);
        // T first projects out the whole occupied space, then Y puts back the part of the fragment
        // itself. For an occupied orbital c of the fragment, (1 - P S) c = 0 and Y c is the
        // matching column of X, so T turns c into that column.
        for (size_t k = 0; k < nsq; ++k) tt[k] = y[k] - ps[k];
        for (int i = 0; i < nb; ++i) tt[i + size_t(i) * nb] += 1.0;
        gemm('N', 'N', nb, nb, nb, fsq.data(), nb, tt.data(), nb, ft.data(), nb);
        gemm('N', 'N', nb, nb, nb, ssq.data(), nb, ps.data(), nb, sps.data(), nb);
        for (int k = 0; k < nf; ++k) {
            const int mk = b.mf[k], a = b.a[k];
            double* fk = fb.data() + boff[k];
            double* sk = sb.data() + boff[k];
            // Only the columns of this fragment's functions enter, but they run over all nb rows:
            // the other fragments act on the block through T.
            gemm('T', 'N', mk, mk, nb, tt.data() + size_t(a) * nb, nb, ft.data() + size_t(a) * nb, nb, fk, mk);
            // This product overwrites sk with Z^T Z, and the loop below adds S - S P S. In the sum
            // the fragment's current occupied orbitals are orthonormal.
            gemm('T', 'N', mk, mk, b.nf[k], z.data() + b.o[k] + size_t(a) * n, n, z.data() + b.o[k] + size_t(a) * n, n,
                 sk, mk);
            for (int q = 0; q < mk; ++q)
                for (int r = 0; r < mk; ++r)
                    sk[r + size_t(q) * mk] += ssq[(a + r) + size_t(a + q) * nb] - sps[(a + r) + size_t(a + q) * nb];
            subcopy(vb.data() + boff[k], v.data(), mk, nb, a);
        }

        if (diis) {
            if (int(hf.size()) >= mxdiis) {
                hf.erase(hf.begin());
                hs.erase(hs.begin());
                he.erase(he.begin());
            }
            // The matrices are stored before the extrapolation below overwrites fb and sb, so the
            // history holds only matrices that were really built.
            hf.push_back(fb);
            hs.push_back(sb);
            std::vector<double> eb(b.smf2, 0.0);
            for (int k = 0; k < nf; ++k)
                errore(vb.data() + boff[k], sb.data() + boff[k], fb.data() + boff[k], eb.data() + boff[k], b.mf[k],
                       b.nf[k]);
            he.push_back(std::move(eb));
            // Drops the oldest entry until the equations are well conditioned. If one entry is
            // left, the loop ends and fb and sb of this pass go on unchanged.
            while (hf.size() >= 2) {
                const int cnt = int(hf.size()), ld = cnt + 1;
                std::vector<double> bm(size_t(ld) * ld, 0.0);
                // The border of ones, with zero in the corner, forces the coefficients to sum to
                // one.
                for (int i = 1; i <= cnt; ++i) bm[i] = bm[size_t(i) * ld] = 1.0;
                for (int i = 0; i < cnt; ++i)
                    for (int j = 0; j <= i; ++j) {
                        double sum = 0;
                        for (int k = 0; k < nf; ++k)
                            for (int q = 0; q < b.mf[k]; ++q)
                                for (int r = 0; r < b.mf[k]; ++r) {
                                    const size_t at = boff[k] + r + size_t(q) * b.mf[k];
                                    sum += he[i][at] * he[j][at];
                                }
                        bm[(i + 1) + size_t(j + 1) * ld] = bm[(j + 1) + size_t(i + 1) * ld] = sum;
                    }
                // The error products shrink with convergence; scaled to the largest, a set of
                // errors that is (nearly) dependent shows in the condition estimate. Extrapolating
                // through it would give coefficients of noise, so it counts as a zero pivot.
                double bmax = 0;
                for (int i = 1; i <= cnt; ++i) bmax = std::max(bmax, bm[i + size_t(i) * ld]);
                // Scaling the products but not the border leaves the coefficients as they are;
                // only the multiplier in the solution changes.
                if (bmax > 0)
                    for (int i = 1; i <= cnt; ++i)
                        for (int j = 1; j <= cnt; ++j) bm[i + size_t(j) * ld] /= bmax;
                std::vector<double> work = bm;
                std::vector<int> ipvt(ld);
                int info = 0;
                double rcond = 0;
                std::vector<double> zc(ld);
                dgeco(work.data(), ld, ld, ipvt.data(), rcond, zc.data());
                // Also catches an estimate that is not a number, and a history whose errors are
                // all exactly zero.
                if (!(rcond > 1.0e-13) || bmax == 0) info = 1;
                if (info != 0) {
                    hf.erase(hf.begin());
                    hs.erase(hs.begin());
                    he.erase(he.begin());
                    continue;
                }
                std::vector<double> z2(ld);
                double det[2];
                dgedi(work.data(), ld, ld, ipvt.data(), det, z2.data(), 1);
                std::fill(fb.begin(), fb.end(), 0.0);
                std::fill(sb.begin(), sb.end(), 0.0);
                for (int j = 0; j < cnt; ++j) {
                    // The right-hand side is (1, 0, ..., 0), so the solution is the first column
                    // of the inverse, with the multiplier in row 0. Two errors with squares 4 and
                    // 1 and no overlap get the coefficients 0.2 and 0.8.
                    const double cj = work[(j + 1)];
                    for (int k = 0; k < b.smf2; ++k) {
                        // Fock and overlap matrices share the coefficients, because both depend on
                        // the density and must stay a matching pair in vbsolve.
                        fb[k] += cj * hf[j][k];
                        sb[k] += cj * hs[j][k];
                    }
                }
                break;
            }
        }

        // Fragment eigenproblems; the vectors fill the diagonal blocks of V.
        std::fill(v.begin(), v.end(), 0.0);
        for (int k = 0; k < nf; ++k) {
            const int mk = b.mf[k], a = b.a[k];
            double* fk = fb.data() + boff[k];
            if (!diis && m.alpha > 1.0e-14) levelshift(fk, sb.data() + boff[k], vb.data() + boff[k], mk, m.alpha, b.nf[k]);
            std::vector<double> vk(size_t(mk) * mk);
            // Eigenvalues land at the fragment's basis offset, so e is ordered within a fragment
            // but not across fragments.
            vbsolve(fk, sb.data() + boff[k], e.data() + a, vk.data(), mk);
            for (int q = 0; q < mk; ++q)
                for (int r = 0; r < mk; ++r) v[(a + r) + size_t(a + q) * nb] = vk[r + size_t(q) * mk];
        }
        // The first nf vectors of each fragment become its new occupied orbitals. v was cleared
        // before the blocks were filled, so the coefficients on other fragments are exactly zero.
        for (int k = 0; k < nf; ++k)
            for (int i = 0; i < b.nf[k]; ++i)
                std::copy_n(v.data() + size_t(b.a[k] + i) * nb, nb, c.data() + size_t(b.o[k] + i) * nb);
        if (iopt2) {
            fwrite(iw, "(/,1X,'========>',1X,A)", "UPDATED COEFFICIENTS");
            prsql(c.data(), n, nb, nb);
        }
        wr(v.data(), nsq, kFragVecRec);
    }
    (void)cpu0;
    (void)wall0;

    if (!converged) {
        it = m.iter;
        if (master()) {
            lwrite(iw);
            lwrite(iw, "EXCEEDED MAXIMUM NUMBER OF ITERATIONS ");
            lwrite(iw);
        }
        if (iopt1) printscfmi(c.data(), nb, n);
    }
    if (iopt1) {
        fwrite(iw, "(/,1X,'========>',1X,A)", "CONVERGED ORBITALS");
        lwrite(iw);
        prsql(c.data(), n, nb, nb);
    }

    if (converged) zrf.report();
    if (converged) efpol.report();
    if (pcm) pcm_scf_summary(pcmt, true);

    // Canonical occupied orbitals of the complex from the lowest fragment eigenvectors.
    std::vector<int> index(nb);
    // Merges the fragment spectra into one ascending list, from which the first n vectors are
    // taken as occupied.
    miindx(nb, e.data(), index.data());
    std::vector<double> vs(nsq), es(nb);
    for (int j = 0; j < nb; ++j) {
        es[j] = e[index[j]];
        std::copy_n(v.data() + size_t(index[j]) * nb, nb, vs.data() + size_t(j) * nb);
    }
    expnd(f.data(), fsq.data(), nb, 0);
    std::vector<double> fo(size_t(n) * n), so(size_t(n) * n), u(size_t(n) * n), eps(n), wo(size_t(nb) * n);
    // Only the first n columns of vs enter, giving an n by n problem in the occupied space.
    gemm('N', 'N', nb, n, nb, fsq.data(), nb, vs.data(), nb, wo.data(), nb);
    gemm('T', 'N', n, n, nb, vs.data(), nb, wo.data(), nb, fo.data(), n);
    gemm('N', 'N', nb, n, nb, ssq.data(), nb, vs.data(), nb, wo.data(), nb);
    gemm('T', 'N', n, n, nb, vs.data(), nb, wo.data(), nb, so.data(), n);
    // Vectors of different fragments overlap, so the occupied problem needs so as its metric. The
    // result is orthonormal and no longer confined to fragments.
    vbsolve(fo.data(), so.data(), eps.data(), u.data(), n);
    if (iopt2) {
        lwrite(iw, "AUTOVALORI FMO");
        for (int i = 0; i < n; ++i) lwrite(iw, i + 1, eps[i]);
        lwrite(iw, "AUTOVETTORI FMO");
        printscfmi(u.data(), n, n);
    }
    // The lowest n energies are replaced by the canonical ones; the others remain fragment
    // eigenvalues.
    std::copy_n(eps.data(), n, es.data());
    std::vector<double> vfin(nsq);
    gemm('N', 'N', nb, n, n, vs.data(), nb, u.data(), n, vfin.data(), nb);
    // The vectors above n keep their fragment form and are not made orthogonal to the new occupied
    // orbitals.
    std::copy(vs.begin() + size_t(n) * nb, vs.end(), vfin.begin() + size_t(n) * nb);
    scfsav(vfin.data(), d.data(), es.data(), scfrec::VECA, nb, l2, int(nsq));
    if (iopt2) {
        lwrite(iw, "NUOVI MOS");
        printscfmi(vfin.data(), nb, nb);
    }

    // The steps after an SCF read the electronic energy and the last density change as well.
    CONV.denchg = delta;
    CONV.eelec = CONV.etot - CONV.enucr;
    // A run that did not converge hands back an energy of zero, although its last orbitals and
    // density have been saved.
    FUNCT.e = converged ? CONV.etot : 0.0;
}

}  // namespace korvid
