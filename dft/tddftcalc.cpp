// Restricted TDDFT and TDHF excitation energies in the full random-phase form: the lowest roots of
// the problem built from (A+B) and (A-B) by a subspace method that needs only their products with
// trial vectors; the TDDFT step of the wave function around it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/records/efp.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/drivers.h"
#include "core/eigen.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/off_forms.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/nlrc.h"
#include "core/records/pcm.h"
#include "core/records/tddft.h"
#include "core/run.h"
#include "dft/dft.h"
#include "dft/grid.h"
#include "dft/tddft.h"
#include "dft/tddft_internal.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "integrals/off_forms.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

using td::gemm;

namespace {

// The smallest magnitude a correction denominator omega - Delta(p) is given: a pair whose
// orbital-energy difference equals the root would divide by zero.
constexpr double kDenominatorFloor = 1.0e-8;

}  // namespace

// ------------------------------------------------------------------ eigensolver pieces
void tdinivec(const double* eps, int32_t* pairs, double* de, int32_t* index, double* b, int nmo, int nov, int nocc,
              int nt, int mxvec) {
    (void)nmo;
    // Pairs run with the occupied orbital fastest, so a vector of nov values is also an nocc x
    // nvir column-major matrix; mntoia and the density products of the driver depend on this. With
    // nocc = 3, p = 7 gives i = 1 and a = 5, stored from 1 as the pair (2, 6).
    for (int p = 0; p < nov; ++p) {
        const int i = p % nocc, a = nocc + p / nocc;
        pairs[2 * p] = i + 1, pairs[2 * p + 1] = a + 1;
        de[p] = eps[a] - eps[i];
        index[p] = p + 1;
    }
    // Exchange sort of the index by increasing Delta (not a stable sort).
    for (int i = 0; i < nov - 1; ++i)
        for (int j = i + 1; j < nov; ++j)
            if (de[j] < de[i]) {
                // The sort moves the values of de along with the index, so de is out of pair order
                // once the loops end and is rebuilt below.
                std::swap(de[i], de[j]);
                std::swap(index[i], index[j]);
            }
    // The start vectors are unit vectors on the nt pairs of smallest difference. They are
    // orthonormal from the outset, which rpanewb relies on when it projects new vectors against
    // the columns of b. nt must not exceed nov or mxvec.
    std::fill(b, b + size_t(nov) * mxvec, 0.0);
    for (int k = 0; k < nt; ++k) b[size_t(k) * nov + index[k] - 1] = 1.0;
    // Back to pair order: esum and rparesvec look up de by the pair number p, not by rank.
    for (int p = 0; p < nov; ++p) {
        const int i = pairs[2 * p] - 1, a = pairs[2 * p + 1] - 1;
        de[p] = eps[a] - eps[i];
    }
}

// Spreads vector k over a full MO square: occupied i is the row, virtual a the column, and the
// other three blocks stay zero.
void iatogentd(const double* b, double* z, int nmo, int nov, int nocc, int k) {
    std::fill(z, z + size_t(nmo) * nmo, 0.0);
    const double* v = b + size_t(k) * nov;
    for (int p = 0; p < nov; ++p) {
        const int i = p % nocc, a = nocc + p / nocc;
        z[size_t(a) * nmo + i] = v[p];
    }
}

// Takes the occupied-virtual block of an AO matrix into column k of out, in pair order. The column
// is overwritten, so the orbital-energy term of esum has to be added afterwards. w needs nocc x
// nao values.
void mntoia(const double* f, double* out, const double* c, double* w, int nao, int nmo, int nov, int nocc, int k) {
    const int nvir = nmo - nocc;
    // W = C_occ' F (nocc x nao), out = W C_vir
    gemm('T', 'N', nocc, nao, nao, 1.0, c, nao, f, nao, 0.0, w, nocc);
    gemm('N', 'N', nocc, nvir, nao, 1.0, w, nocc, c + size_t(nocc) * nao, nao, 0.0, out + size_t(k) * nov, nocc);
}

// Adds the diagonal part of the product, Delta(p) times the trial vector, to column k, which must
// already hold the two-electron part.
void esum(const double* de, double* out, const double* b, int nov, int k) {
    double* o = out + size_t(k) * nov;
    const double* v = b + size_t(k) * nov;
    for (int p = 0; p < nov; ++p) o[p] += de[p] * v[p];
}

// Projects the images p and q onto the whole subspace, not just onto the newest vectors. The full
// rebuild is needed in each pass because rpaeig replaces rm by its square root.
void rparedms(const double* b, const double* p, const double* q, double* rp, double* rm, int nvec, int nov) {
    gemm('T', 'N', nvec, nvec, nov, 1.0, b, nov, p, nov, 0.0, rp, nvec);
    gemm('T', 'N', nvec, nvec, nov, 1.0, b, nov, q, nov, 0.0, rm, nvec);
}

void gentocan(const double* s, double* packed, int n) {
    // Reads the lower triangle of the column-major s, so the upper one may differ by rounding
    // without effect. Element (2, 1), counted from 0, lands at 2*3/2 + 1 = 4.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) packed[size_t(i) * (i + 1) / 2 + j] = s[size_t(j) * n + i];
}

void rpaeig(double* w2, double* u, double* v, double* rp, double* rm, int nvec) {
    // With M = rm and P = rp, the coupled equations P(X+Y) = w(X-Y) and M(X-Y) = w(X+Y) become one
    // symmetric problem, M^(1/2) P M^(1/2) T = w^2 T. Then X+Y = M^(1/2) T and X-Y = P(X+Y)/w. rm
    // is destroyed on the way; rp is left as it came.
    const int n = nvec;
    const size_t nn = size_t(n) * n;
    std::vector<double> packed(size_t(n) * (n + 1) / 2), wrk(size_t(8) * n), lam(static_cast<size_t>(n)), vec(nn),
        t(nn);
    std::vector<int> iwrk(static_cast<size_t>(n));
    int ierr = 0;
    if (n == 1) {
        rm[0] = std::sqrt(rm[0]);
    } else {
        // RM^(1/2) with signed roots.
        gentocan(rm, packed.data(), n);
        gldiag(n, n, n, packed.data(), wrk.data(), lam.data(), vec.data(), ierr, iwrk.data());
        for (int k = 0; k < n; ++k) {
            const double s = std::copysign(std::sqrt(std::fabs(lam[size_t(k)])), lam[size_t(k)]);
            for (int j = 0; j < n; ++j) t[size_t(j) * n + k] = s * vec[size_t(k) * n + j];  // U = diag(s) V'
        }
        // V diag(s) V' goes back into rm, which from here on holds the root and no longer the
        // reduced (A-B).
        gemm('N', 'N', n, n, n, 1.0, vec.data(), n, t.data(), n, 0.0, rm, n);
    }
    // u and v serve as scratch here: u = P M^(1/2), then v = M^(1/2) u is the symmetric matrix to
    // diagonalise.
    gemm('N', 'N', n, n, n, 1.0, rp, n, rm, n, 0.0, u, n);
    gemm('N', 'N', n, n, n, 1.0, rm, n, u, n, 0.0, v, n);
    if (n == 1) {
        // For a single vector the matrix is its own eigenvalue and the eigenvector is 1, so the
        // diagonaliser is bypassed.
        w2[0] = v[0];
        u[0] = 1.0;
    } else {
        gentocan(v, packed.data(), n);
        gldiag(n, n, n, packed.data(), wrk.data(), w2, u, ierr, iwrk.data());
    }
    // Back-transformation, in this order: v must become X+Y before u, still holding the
    // eigenvectors T, is overwritten by P v.
    gemm('N', 'N', n, n, n, 1.0, rm, n, u, n, 0.0, v, n);
    gemm('N', 'N', n, n, n, 1.0, rp, n, v, n, 0.0, u, n);
    // Dividing by the frequency turns P(X+Y) into X-Y; a root w2 = 0.09 divides its column by 0.3.
    for (int k = 0; k < n; ++k) {
        const double s = std::copysign(std::sqrt(std::fabs(w2[k])), w2[k]);
        for (int j = 0; j < n; ++j) u[size_t(k) * n + j] /= s;
    }
    rpavnorm(v, u, n);
}

// Scales X+Y and X-Y of each root by one common factor so that their dot product is 1. Using the
// same factor on both keeps the relation between them intact; a product of 4 scales both by 0.5.
void rpavnorm(double* v, double* u, int nvec) {
    for (int k = 0; k < nvec; ++k) {
        double* vk = v + size_t(k) * nvec;
        double* uk = u + size_t(k) * nvec;
        const double s = std::sqrt(1.0 / vdot(vk, uk, nvec));
        for (int j = 0; j < nvec; ++j) vk[j] *= s, uk[j] *= s;
    }
}

void rpaechk(const double* w2, double* w, int32_t* index, int nvec, int ns, int& nneg) {
    // The roots arrive in increasing order, so the identity index selects the ns lowest.
    for (int k = 0; k < nvec; ++k) index[k] = k + 1;
    nneg = 0;
    // Keeps the position of the last negative root, which equals their number because w2 is
    // increasing. rparesvec passes over that many leading states.
    for (int k = 0; k < nvec; ++k)
        if (w2[k] < 0) nneg = k + 1;
    if (nneg > 0 && PAR.maswrk) lwrite(IOFILE.iw, "NUMBER OF MINUS EIGENVALUES=", nneg);
    for (int k = 0; k < ns; ++k) {
        // A negative root is reported by the size of its frequency: w2 = -0.01 gives w = 0.1,
        // printed as 2.721200 EV.
        w[k] = std::sqrt(std::fabs(w2[k]));
        if (PAR.maswrk)
            fwrite(IOFILE.iw, "(1X,'   STATE NUMBER',I4,2X,'ENERGY =',F12.6,1X,'EV')", k + 1, w[k] * 27.212);
    }
}

void rpaexpndv(const double* v, const double* u, double* out1, double* out2, const double* r1, const double* r2, int ns,
               int nvec, int nov, const int32_t* index) {
    // Called twice a pass with the same coefficients: with the trial vectors it gives the full X+Y
    // and X-Y, with their images it gives (A+B)(X+Y) and (A-B)(X-Y). By linearity the second call
    // spares another integral pass.
    std::vector<double> vs(size_t(nvec) * ns), us(size_t(nvec) * ns);
    for (int s = 0; s < ns; ++s)
        for (int k = 0; k < nvec; ++k) {
            // index counts from 1, hence the shift; the chosen roots are gathered into adjacent
            // columns so that one matrix product expands them together.
            vs[size_t(s) * nvec + k] = v[size_t(index[s] - 1) * nvec + k];
            us[size_t(s) * nvec + k] = u[size_t(index[s] - 1) * nvec + k];
        }
    gemm('N', 'N', nov, ns, nvec, 1.0, r1, nov, vs.data(), nvec, 0.0, out1, nov);
    gemm('N', 'N', nov, ns, nvec, 1.0, r2, nov, us.data(), nvec, 0.0, out2, nov);
}

bool rparesvec(double* corr, const double* pxy, const double* qxy, const double* xmy, const double* xpy,
               const double* w, const double* de, int nov, int ns, double& maxerr, double cnvtol, int nneg) {
    maxerr = 0;
    bool large = false;
    std::vector<double> r1(static_cast<size_t>(nov)), r2(static_cast<size_t>(nov));
    for (int s = 0; s < ns; ++s) {
        // Each state owns two correction columns, s for the (A+B) residual and ns + s for the
        // (A-B) one. Both start at zero, and a column left at zero is dropped later by rpanewb for
        // its vanishing norm.
        double* c1 = corr + size_t(s) * nov;
        double* c2 = corr + size_t(ns + s) * nov;
        std::fill(c1, c1 + nov, 0.0);
        std::fill(c2, c2 + nov, 0.0);
        // States with a negative squared frequency get no residual: they neither add vectors nor
        // hold up convergence.
        if (s < nneg) continue;
        const double om = w[s];
        for (int p = 0; p < nov; ++p) {
            // For an exact root both differences vanish: (A+B)(X+Y) = w(X-Y) and (A-B)(X-Y) =
            // w(X+Y).
            r1[size_t(p)] = pxy[size_t(s) * nov + p] - om * xmy[size_t(s) * nov + p];
            r2[size_t(p)] = qxy[size_t(s) * nov + p] - om * xpy[size_t(s) * nov + p];
        }
        // These are squared norms and the threshold is compared with them directly, so a cnvtol of
        // 1e-8 asks for a residual norm of 1e-4.
        const double e1 = vdot(r1.data(), r1.data(), nov), e2 = vdot(r2.data(), r2.data(), nov);
        const double e = std::max(e1, e2);
        if (e > 1.0) {
            lwrite(IOFILE.iw, "LARGE ERROR DETECTED");
            lwrite(IOFILE.iw, "STATE#=", s + 1);
            lwrite(IOFILE.iw, "ERROR LEFT/RIGHT=", e1, "/", e2);
            // Left out of the largest error, but a state this far from its root is not converged:
            // it keeps its correction vectors and the pass goes on.
            large = true;
        } else {
            maxerr = std::max(maxerr, e);
            // A state already within the threshold keeps its zero columns, so the subspace grows
            // only for the states that still need it.
            if (e <= cnvtol) continue;
        }
        // Each residual is divided by w - Delta(p), which treats the matrix as diagonal in the
        // orbital-energy differences. Pairs close to the root are therefore amplified most.
        for (int p = 0; p < nov; ++p) {
            double d = om - de[p];
            // The floor keeps the sign of the denominator: -1e-12 becomes -1e-8, and an exact 0
            // becomes +1e-8.
            if (std::fabs(d) < kDenominatorFloor) d = d < 0 ? -kDenominatorFloor : kDenominatorFloor;
            c1[p] = r1[size_t(p)] / d;
            c2[p] = r2[size_t(p)] / d;
        }
    }
    if (PAR.maswrk) {
        fwrite(IOFILE.iw, "(1X,'   MAX ERROR =',1X,1P,E10.3,1X,'/',1P,E10.3)", maxerr, cnvtol);
        flshbf(IOFILE.iw);
    }
    // The large flag is needed beside maxerr: a state with squared residual 2.5 is absent from
    // maxerr, so the others could pass the threshold while that one is far off.
    return !large && !(maxerr > cnvtol);
}

int rpanewb(int nov, int ns, int mxvec, double* b, const double* corr, int nvec, bool& overflow) {
    overflow = false;
    std::vector<double> c(static_cast<size_t>(nov));
    // nvec grows inside the loop, so each candidate is also made orthogonal to those accepted
    // before it. A call adds at most 2 ns vectors, the bound on which the driver sizes its product
    // arrays.
    for (int k = 0; k < 2 * ns; ++k) {
        std::copy(corr + size_t(k) * nov, corr + size_t(k + 1) * nov, c.begin());
        // Classical Gram-Schmidt, repeated once to hold the orthogonality near dependence.
        double norm = 0;
        for (int pass = 0; pass < 2; ++pass) {
            for (int j = 0; j < nvec; ++j) {
                const double* bj = b + size_t(j) * nov;
                const double ov = vdot(bj, c.data(), nov);
                for (int p = 0; p < nov; ++p) c[size_t(p)] -= ov * bj[p];
            }
            norm = std::sqrt(vdot(c.data(), c.data(), nov));
            // A candidate that lies almost wholly in the present space is given up before the
            // division. The negated test also catches a norm that is not a number, which would
            // pass a plain "less than" check.
            if (pass == 0 && !(norm >= 1.0e-9)) break;
            // Normalised in both passes, so the second one starts from a unit vector and its norm
            // stays near 1 unless the candidate was nearly dependent.
            for (double& x : c) x /= norm;
        }
        // Catches candidates rejected in the first pass as well as those that collapsed in the
        // second.
        if (!(norm >= 1.0e-9)) continue;
        // The count returned here is for the message only: with mxvec = 50 and nvec = 50 it is 51,
        // while b still holds 50 vectors.
        if (nvec + 1 > mxvec) {
            overflow = true;
            return nvec + 1;
        }
        std::copy(c.begin(), c.end(), b + size_t(nvec) * nov);
        ++nvec;
    }
    return nvec;
}

void mocvir(const double* xpy, int k, int nov, int& occ, int& vir, const int32_t* pairs) {
    const double* x = xpy + size_t(k) * nov;
    // Picks the pair with the largest magnitude in X+Y; on a tie the lowest pair number stays.
    // Needs at least one pair. The orbital numbers returned count from 1.
    int m = 0;
    for (int p = 1; p < nov; ++p)
        if (std::fabs(x[p]) > std::fabs(x[m])) m = p;
    occ = pairs[2 * m], vir = pairs[2 * m + 1];
}

void tdpcmden(double* packed, const double* d, int nao) {
    // Stores D + D' without halving, so a diagonal element is doubled: 0.3 becomes 0.6.
    for (int i = 0; i < nao; ++i)
        for (int j = 0; j <= i; ++j)
            packed[size_t(i) * (i + 1) / 2 + j] = d[size_t(j) * nao + i] + d[size_t(i) * nao + j];
}

// ------------------------------------------------------------------ the driver
void tddftcalc() {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    // Trial densities need not have the symmetry of the molecule, so the products run without it.
    // Each path that returns to the caller must pass a symon() first.
    symoff();
    // nmo can be smaller than nao when the orbital space was reduced; array sizes in AO terms use
    // nao, pair counts use nmo.
    const int nao = INFOA.num, nmo = INFOA.nqmt, nocc = INFOA.na, nvir = nmo - nocc;
    const int nov = nocc * nvir;
    const int64_t l2 = int64_t(nao) * (nao + 1) / 2, nn = int64_t(nao) * nao;
    const bool triplet = INFOTD.triplet != 0;
    const bool grid = DFGRID.gridon != 0 && !(WFNOPT.dfttyp == "NONE");
    // Fragments polarise singlet transition densities; their tables come from the fragment code.
    TdPolPoints pol;
    const bool efp = efp_fragment_count() > 0 && !triplet;
    if (efp) tdefpinit(pol);
    std::fill(INFOTD.trdip.begin(), INFOTD.trdip.end(), 0.0);
    // There cannot be more states than pairs.
    const int ns = std::min(INFOTD.nstate, nov);
    // In 64 bits: a large MAXVEC times NSTATE would overflow.
    const int mxvec = int(std::min<int64_t>(int64_t(ns) * INFOTD.maxvec, nov));
    // At least ns start vectors are needed, or the reduced problem would have fewer roots than
    // states wanted. With NTRIAL = 2 and ns = 5, nt is 5.
    const int nt = std::max(std::min(INFOTD.ntrial, mxvec), ns);
    // The largest number of vectors multiplied in one pass: nt in the first, at most two
    // corrections per state later. With ns = 3 and nt = 8 the blocks hold 8 densities.
    const int nblk = std::max(2 * ns, nt);
    if (INFOTD.iroot > ns) {
        // NSTATE above the pair count leaves fewer states than the root of interest asks for.
        if (master)
            fwrite(iw,
                   "(/,1X,'*** ERROR: $TDDFT IROOT=',I4,' BUT ONLY',I4,' EXCITED STATES EXIST',' IN THE',/,1X,"
                   "'SPACE OF',I6,' SINGLE EXCITATIONS.',/)",
                   INFOTD.iroot, ns, nov);
        abrt();
    }
    // The TDDFT has no continuum response terms: the input phase refuses TDDFT with PCM, so only
    // a caller that skipped those checks gets here.
    if (PCMPAR.ipcm != 0) {
        if (PAR.maswrk) lwrite(IOFILE.iw, "*** ERROR *** TDDFT HAS NO CONTINUUM (PCM) RESPONSE TERMS: RUN IT WITHOUT $PCM.");
        abrt();
    }

    // The memory of the iterations, laid out as listed; the arrays of the two-electron and kernel
    // products of the block are their own.
    const int64_t nintmx = INTFIL.nintmx;
    // This sum has to cover the take() calls below, which do no bounds check of their own; a
    // change to one needs the same change in the other. Integer arrays are counted in 8-byte
    // words, two entries a word and rounded up, so 7 indices take 4 words.
    int64_t words = 4 * nn + nov + nao + nov + (nov + 1) / 2 + int64_t(nov) * mxvec + nn * nblk + l2 * nblk +
                    nn * nblk + nn + nintmx + (nintmx * PCKLAB.labsiz + 1) / 2 + nn + nn + 2 * int64_t(nov) * mxvec +
                    2 * int64_t(mxvec) * mxvec + 8 * int64_t(mxvec) + int64_t(mxvec) * (mxvec + 1) / 2 +
                    2 * int64_t(mxvec) * mxvec + mxvec + 4 * int64_t(nov) * ns + 2 * int64_t(nov) * ns + nn + 3 * l2 +
                    3 * ns + ns + (ns + 1) / 2 + nn;
    if (grid) {
        const int64_t ileng = INFGRD.ileng, npts = INFGRD.maxgrd;
        words += 4 * npts + 4 * npts + 4 * int64_t(nao) * ileng + nao + (nao + 1) / 2 + 4 * ileng + 3 * ileng +
                 18 * ileng + 55 * ileng + 2 * ileng + 4 * int64_t(nocc);
    }
    if (efp) words += 3 * l2;
    const int64_t base = valfm();
    if (master) fwrite(iw, "(1X,'MEMORY REQUIRED FOR TD-DFT ITERATIONS IS',I10,' WORDS.',/)", words);
    getfm(words);
    // Shared by the CHECK exit and the normal end, so the pool words are given back on both.
    auto finish = [&]() {
        retfm(words);
        if (master) fwrite(iw, "(1X,'..... DONE WITH TD-DFT EXCITATION ENERGIES .....')");
        timit(1);
    };
    // A CHECK run stops once the memory has been reported and reserved, before any record is read.
    if (RUNOPT.exetyp == "CHECK") {
        symon();
        finish();
        return;
    }
    int64_t at = base + 1;
    // Hands out consecutive pieces of the reserved block. Calls whose result is not kept still
    // advance the position and so keep the layout in step with the word count.
    auto take = [&](int64_t n) {
        double* p = FMCOM.x(at);
        at += n;
        return p;
    };
    take(4 * nn);
    int32_t* pairs = reinterpret_cast<int32_t*>(take(nov));
    double* eps = take(nao);
    double* de = take(nov);
    int32_t* index = reinterpret_cast<int32_t*>(take((nov + 1) / 2));
    double* b = take(int64_t(nov) * mxvec);
    double* dens = take(nn * nblk);
    double* fp = take(l2 * nblk);
    double* fm = take(nn * nblk);
    double* sq = take(nn);
    take(nintmx + (nintmx * PCKLAB.labsiz + 1) / 2);
    double* c = take(nn);
    double* wk = take(nn);
    double* p = take(int64_t(nov) * mxvec);
    double* q = take(int64_t(nov) * mxvec);
    double* rp = take(int64_t(mxvec) * mxvec);
    double* rm = take(int64_t(mxvec) * mxvec);
    take(8 * int64_t(mxvec) + int64_t(mxvec) * (mxvec + 1) / 2);
    double* u = take(int64_t(mxvec) * mxvec);
    double* v = take(int64_t(mxvec) * mxvec);
    double* w2 = take(mxvec);
    double* xmy = take(int64_t(nov) * ns);
    double* xpy = take(int64_t(nov) * ns);
    double* apb = take(int64_t(nov) * ns);
    double* amb = take(int64_t(nov) * ns);
    double* corr = take(2 * int64_t(nov) * ns);
    take(nn + 3 * l2);
    double* mu = take(3 * ns);
    double* osc = take(ns);
    int32_t* labels = reinterpret_cast<int32_t*>(take((ns + 1) / 2));

    // Inputs: the orbitals, the kernel's grid and ground density, the orbital energies.
    std::fill(c, c + nn, 0.0);
    // Only nmo columns are read; when nmo < nao the remaining columns of c stay at zero from the
    // fill above. The kernel is built next because it needs the occupied columns.
    daread(IOFILE.idaf, IOFILE.dir(), c, int64_t(nao) * nmo, 15, 0);
    TdKernel* kernel = grid ? new TdKernel(c, nao, triplet) : nullptr;
    daread(IOFILE.idaf, IOFILE.dir(), eps, nmo, 17, 0);

    tdinivec(eps, pairs, de, index, b, nmo, nov, nocc, nt, mxvec);
    if (master) lwrite(iw, "INITIAL VECTORS / MXVEC ", nt, "/", mxvec);
    // In a triplet excitation the Coulomb responses of the two spins cancel, so that term is
    // switched off.
    const double scoul = triplet ? 0.0 : 1.0;
    // Without exact exchange the F- part stays zero, and (A-B) reduces to the orbital-energy
    // differences added by esum.
    const int iexch = td_exchange_fraction() != 0 ? 1 : 0;
    // nf and nl bound, counting from 1, the vectors whose products are still to be formed; at
    // first these are all the start vectors.
    int nvec = nt, nf = 1, nl = nt, iter = 0, nneg = 0;
    bool converged = false;
    TDDFT_ROOTS_CONVERGED = false;
    std::vector<double> w(static_cast<size_t>(std::max(mxvec, 1))), kxc;
    std::vector<double> ex, ey, ez;
    if (efp) ex.assign(size_t(l2), 0.0), ey = ex, ez = ex;
    const double* cocc = c;
    const double* cvir = c + size_t(nocc) * nao;
    auto banner_failed = [&]() {
        if (!master) return;
        lwrite(iw);
        lwrite(iw, "  " + std::string(37, 'X') + "  ");
        lwrite(iw, "    R-TDDFT CALCULATION NOT CONVERGED");
        lwrite(iw, "  " + std::string(37, 'X') + "  ");
    };
    for (;;) {
        ++iter;
        if (master) lwrite(iw, "ITERATION # ", iter);
        // The vectors of pass 100 remain in xpy and xmy when this limit ends the loop, so the
        // steps after it still have data to work on.
        if (iter > 100) {
            if (master) {
                lwrite(iw, "  .. OVER MAXIMUM ITERATION NUMBER ..");
                lwrite(iw, "ITER,MXITER=", iter, 100);
            }
            banner_failed();
            break;
        }
        if (master) fwrite(iw, "(1X,'   CURRENT VECTORS ',I4,' TO',I4,' (',I4,' VECTORS)')", nf, nl, nl - nf + 1);
        // Products of the new vectors: their AO densities C_occ X C_vir' through one integral pass.
        const int nb = nl - nf + 1;
        for (int s = 0; s < nb; ++s) {
            // The vector is used in place as an nocc x nvir matrix: first C_occ X (nao x nvir),
            // then times C_vir'.
            gemm('N', 'N', nao, nvir, nocc, 1.0, cocc, nao, b + size_t(nf - 1 + s) * nov, nocc, 0.0, wk, nao);
            gemm('N', 'T', nao, nao, nvir, 1.0, wk, nao, cvir, nao, 0.0, dens + size_t(s) * nn, nao);
        }
        // td2e adds to its output, so the leftovers of the previous pass must be cleared first.
        std::fill(fp, fp + l2 * nb, 0.0);
        std::fill(fm, fm + nn * nb, 0.0);
        td2e(dens, fp, fm, nao, scoul, iexch, 1, nb);
        if (efp) tdefp(dens, fp, ex.data(), ey.data(), ez.data(), l2, nao, nb, pol);
        if (kernel) {
            kxc.resize(size_t(l2) * nb);
            kernel->apply(dens, nb, kxc.data());
            // The kernel acts on the symmetric part of the densities, so it enters F+ and has no
            // share in F-.
            for (int64_t k = 0; k < l2 * nb; ++k) fp[k] += 2 * kxc[size_t(k)];
        }
        for (int s = 0; s < nb; ++s) {
            // Images are stored under the number of their trial vector and those of earlier passes
            // are kept, so each vector goes through the integrals once.
            const int k = nf - 1 + s;
            cantogen(fp + size_t(s) * l2, sq, nao);
            mntoia(sq, p, c, wk, nao, nmo, nov, nocc, k);
            esum(de, p, b, nov, k);
            mntoia(fm + size_t(s) * nn, q, c, wk, nao, nmo, nov, nocc, k);
            esum(de, q, b, nov, k);
        }
        // From here the pass works in the subspace: reduce, solve, expand the states and their
        // images, then test the residuals.
        rparedms(b, p, q, rp, rm, nvec, nov);
        rpaeig(w2, u, v, rp, rm, nvec);
        rpaechk(w2, w.data(), index, nvec, ns, nneg);
        rpaexpndv(v, u, xpy, xmy, b, b, ns, nvec, nov, index);
        rpaexpndv(v, u, apb, amb, p, q, ns, nvec, nov, index);
        double maxerr = 0;
        converged = rparesvec(corr, apb, amb, xmy, xpy, w.data(), de, nov, ns, maxerr, INFOTD.cnvtol, nneg);
        if (converged) break;
        // With the subspace full no correction can be added, so the run ends as not converged
        // rather than repeating the same reduced problem.
        if (nvec == mxvec) {
            if (master) lwrite(iw, "  ..SOMETHING IS WRONG.. NVEC=MXVEC");
            banner_failed();
            break;
        }
        const int nvec0 = nvec;
        bool overflow = false;
        const int nnew = rpanewb(nov, ns, mxvec, b, corr, nvec, overflow);
        if (overflow) {
            if (master) {
                lwrite(iw, "  ..SOMETHING IS WRONG.. NVEC.GT.MXVEC");
                lwrite(iw, "NVEC/MXVEC=", nnew, "/", mxvec);
            }
            banner_failed();
            break;
        }
        // If every candidate depended on the present vectors, the next pass would have nothing to
        // multiply and would return the same roots.
        if (nnew == nvec0) {
            if (master) lwrite(iw, "SOMETHING WRONG...THERE ARE NO VECTORS TO BE ADDED");
            abrt();
        }
        // The next pass multiplies just the added vectors: growing from 10 to 14 gives nf = 11 and
        // nl = 14.
        nvec = nnew, nf = nvec0 + 1, nl = nvec;
    }
    // Kept beyond this routine for tddft_converged() and for the gradient, which needs converged
    // states.
    TDDFT_ROOTS_CONVERGED = converged;
    if (converged && master) {
        lwrite(iw);
        lwrite(iw, "  " + std::string(33, '-') + "  ");
        lwrite(iw, "    R-TDDFT CALCULATION CONVERGED");
        lwrite(iw, "  " + std::string(33, '-') + "  ");
    }
    symon();
    if (master) {
        fwrite(iw, "(' NUMBER OF USED VECTORS / MAX =',I4,1X,'/',I4)", nvec, mxvec);
        fwrite(iw, "(' NUMBER OF ITERATIONS   / MAX =',I4,1X,'/',I4)", iter, 100);
        fwrite(iw, "(' NUMBER OF SINGLE EXCITATIONS =',I6)", nov);
        fwrite(iw, "(' NUMBER OF ATOMIC ORBITALS    =',I4)", nao);
        if (kernel) fwrite(iw, "(' NUMBER OF TOTAL ELECTRONS    =',F20.7)", kernel->electrons());
    }
    delete kernel;
    if (!triplet) {
        tdoscalc(osc, mu, xpy, xmy, w.data(), c, nao, nmo, nov, ns, pairs);
    } else {
        // Transitions from a singlet reference to triplet states are spin-forbidden in the dipole
        // approximation, so both arrays are zero.
        std::fill(mu, mu + 3 * ns, 0.0);
        std::fill(osc, osc + ns, 0.0);
    }
    for (int k = 0; k < ns; ++k) {
        int occ = 0, vir = 0;
        mocvir(xpy, k, nov, occ, vir, pairs);
        // The arrays in INFOTD hold MXTDST states; further ones are printed but not stored.
        if (k < MXTDST) INFOTD.mocc[size_t(k)] = occ, INFOTD.mvir[size_t(k)] = vir;
        if (master) lwrite(iw, "MOCC/MVIR IN TDDFT=", occ, vir);
    }
    const double e0 = ENRGYS.w[3];
    if (converged) {
        tdprnt(osc, labels, mu, pairs, ns, w.data(), xpy, nov, nneg, e0);
        // Every state's X+Y (occupied fastest, then virtual, then state): the fragment code
        // matches a pair's states to its monomer's by them.
        dawrit(IOFILE.idaf, IOFILE.dir(), xpy, int64_t(nov) * ns, 471, 0);
    }
    else if (master)
        lwrite(iw, "FAILED IN TDDFT STEP. STOP");
    // The root of interest for a gradient: X+Y and X-Y scaled to a product of 1/2, and their AO forms.
    const int k = INFOTD.iroot - 1, rec = INFOTD.irec;
    // The records are sized for nao - nocc virtuals even when nmo is smaller. With nao = 20, nmo =
    // 18 and nocc = 5 there are 65 values and 10 trailing zeros; since the virtual runs slowest,
    // the real values keep their places.
    const int64_t len = int64_t(nao - nocc) * nocc;
    std::vector<double> ru(size_t(std::max<int64_t>(len, nov)), 0.0), rv = ru;
    // Both vectors get the same factor. As rpavnorm left their product at 1, it is close to
    // 0.7071.
    const double sc = std::sqrt(0.5 / vdot(xpy + size_t(k) * nov, xmy + size_t(k) * nov, nov));
    for (int pp = 0; pp < nov; ++pp) {
        ru[size_t(pp)] = sc * xpy[size_t(k) * nov + pp];
        rv[size_t(pp)] = sc * xmy[size_t(k) * nov + pp];
    }
    dawrit(IOFILE.idaf, IOFILE.dir(), ru.data(), len, rec, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), rv.data(), len, rec + 1, 0);
    // The first turn writes the AO form of X+Y to record irec + 2, the second that of X-Y to irec
    // + 3, next to the MO forms in irec and irec + 1.
    for (int r = 0; r < 2; ++r) {
        gemm('N', 'N', nao, nvir, nocc, 1.0, cocc, nao, (r == 0 ? ru : rv).data(), nocc, 0.0, wk, nao);
        gemm('N', 'T', nao, nao, nvir, 1.0, wk, nao, cvir, nao, 0.0, sq, nao);
        dawrit(IOFILE.idaf, IOFILE.dir(), sq, nn, rec + 2 + r, 0);
    }
    finish();
}

bool tddft_converged() { return TDDFT_ROOTS_CONVERGED; }

// ------------------------------------------------------------------ the TDDFT step
void wfntddft() {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const std::string word = WFNOPT.dfttyp == "NONE" ? "TDHF" : "TDDFT";
    const std::string scf(WFNOPT.scftyp.c, 4);
    if (master) {
        if (NLRC.lc) {
            fwrite(iw,
                   "(/,1X,71(1H-),/,17X,'LC-',A5,' CALCULATION FOR SCFTYP=',A4,/,22X,'WITH LC-PARAMETER MU = ',"
                   "F4.2,/,10X,'Y.TAWADA, T.TSUNEDA, S.YANAGISAWA, T.YANAI, K.HIRAO',/,10X,'J.CHEM.PHYS. 120, "
                   "8425-8433 (2004)',/)",
                   word, scf, NLRC.emu);
        } else {
            fwrite(iw, "(/,1X,71(1H-),/,20X,A5,' CALCULATION FOR SCFTYP=',A4)", word, scf);
        }
        fwrite(iw, "(12X,'LINEAR RESPONSE IN THE FULL RANDOM-PHASE FORM',/,1X,71(1H-))");
    }
    if (!(WFNOPT.dfttyp == "NONE")) DFGRID.gridon = 1;
    // Saved because a run without dynamic balancing lets the master do the step alone, as if
    // serial; the values must be back before the broadcasts at the end.
    const int32_t parall = PAR.parall, nproc = PAR.nproc;
    const bool everyone = PAR.ibtyp == 1;
    if (everyone || master) {
        if (!everyone) PAR.parall = 0, PAR.nproc = 1;
        // The step needs integrals over the full AO list without symmetry, so a stored list is
        // rebuilt here; direct runs compute theirs as they go.
        if (SYMTRY.nt > 1 || PAR.goparr()) {
            symoff();
            if (OPTSCF.dirscf) {
                if (master)
                    fwrite(iw, "(/,1X,'SWITCHING OFF POINT GROUP SYMMETRY DURING DIRECT ',A5,' ITERATIONS')", word);
            } else {
                if (master)
                    fwrite(iw, "(/,1X,'REGENERATING AO INTEGRAL LIST IN C1 SYMMETRY FOR ',A5,' ITERATIONS...')", word);
                // With the long-range correction an additional pass is made with lrcop set; the
                // flag is cleared again so that the ordinary list follows.
                if (NLRC.lc) {
                    NLRC.lrcop = 1;
                    jandk();
                    NLRC.lrcop = 0;
                }
                jandk();
            }
            symon();
        }
        // The kernel grid of $TDDFT in place of the $DFT one for the step.
        const int32_t nrad = DFGRID.nrad, nthe = DFGRID.nthe, nphi = DFGRID.nphi, nleb = DFLEB.nleb[1],
                      sg1 = DFGRID.sg1;
        // Must precede memgrd(), which builds the points from these settings; the $DFT values are
        // put back after the excitation step.
        DFGRID.nrad = INFOTD.nrad, DFGRID.nthe = INFOTD.nthe, DFGRID.nphi = INFOTD.nphi, DFLEB.nleb[1] = INFOTD.nleb;
        // $TDDFT can turn the pruned grid on but does not turn off one chosen in $DFT.
        if (INFOTD.sg1) DFGRID.sg1 = 1;
        if (DFGRID.gridon) {
            symoff();
            // The point list has to exist before the driver runs: the kernel reads it, and the
            // memory count uses the maxgrd set here.
            memgrd();
            symon();
        }
        if (master) {
            lwrite(iw);
            lwrite(iw, "-TDDFT RUNTIME PARAMETERS-");
            lwrite(iw, "   TRIPLET  =", INFOTD.triplet != 0);
            lwrite(iw, "   NSTATE   =", INFOTD.nstate);
            lwrite(iw, "   IROOT    =", INFOTD.iroot);
            lwrite(iw, "   NTRIAL   =", INFOTD.ntrial);
            lwrite(iw, "   MAXVEC   =", INFOTD.maxvec);
            if (DFGRID.gridon) {
                lwrite(iw, "   ILENG    =", INFGRD.ileng);
                lwrite(iw, "   MAXGRD   =", INFGRD.maxgrd);
                if (DFGRID.sg1) {
                    lwrite(iw, "   USING THE SG-1 PRUNED GRIDS");
                } else if (DFLEB.nleb[1] != 0) {
                    lwrite(iw, "   NRAD     =", DFGRID.nrad);
                    lwrite(iw, "   NLEB     =", DFLEB.nleb[1]);
                } else {
                    lwrite(iw, "   NRAD     =", DFGRID.nrad);
                    lwrite(iw, "   NTHE     =", DFGRID.nthe);
                    lwrite(iw, "   NPHI     =", DFGRID.nphi);
                }
            }
            lwrite(iw);
            flshbf(iw);
        }
        if (WFNOPT.scftyp == "RHF")
            tddftcalc();
        else if (WFNOPT.scftyp == "UHF" || WFNOPT.scftyp == "ROHF")
            utddftcalc();
        if (master) chkrgrid();
        DFGRID.nrad = nrad, DFGRID.nthe = nthe, DFGRID.nphi = nphi, DFLEB.nleb[1] = nleb, DFGRID.sg1 = sg1;
    }
    PAR.parall = parall, PAR.nproc = nproc;
    if (PAR.goparr()) {
        // Processes that sat out the step have none of these results, so they are sent from
        // process 0: energies, transition dipoles and the leading orbital pairs.
        pxj_bcast(2428, 'F', &ENRGYS.w[3], 1, 0);
        pxj_bcast(2428, 'F', &ENRGYS.w[15], MXTDST, 0);
        pxj_bcast(2428, 'F', INFOTD.trdip.data(), 3 * MXTDST, 0);
        pxj_bcast(2428, 'I', INFOTD.mocc.data(), MXTDST, 0);
        pxj_bcast(2428, 'I', INFOTD.mvir.data(), MXTDST, 0);
        FUNCT.e = ENRGYS.w[3];
    }
    int nder = 0;
    derchk(nder);
    // The analytic gradient follows in the same call when derivatives are wanted, unless they are
    // to be formed numerically from energies.
    if (nder > 0 && !RUNOPT.numgrd) tdgrad();
}

}  // namespace korvid
