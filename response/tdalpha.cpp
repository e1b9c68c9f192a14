// The first-order TDHF equations for a uniform field of one frequency along x, y and z: the
// response matrices, the polarisability alpha(-w;w) and the extrapolation of the response
// Fock-like matrices that the first- and second-order iterations share.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/off_forms.h"
#include "core/pool.h"
#include "core/records/pcm.h"
#include "core/records/tdhf.h"
#include "core/run.h"
#include "core/semi_hooks.h"
#include "input/contrl.h"
#include "response/tdhf.h"
#include "response/tdhf_internal.h"
#include "scf/scf.h"
#include "solvation/solvation.h"

namespace korvid {

// ------------------------------------------------------------------ records and work space
void tdread(double* a, int64_t n, int rec) { daread(IOFILE.idaf, IOFILE.dir(), a, n, rec, 0); }
void tdwrit(const double* a, int64_t n, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), a, n, rec, 0); }

// i runs from 1 to 3 for x, y, z, that is records 95-97. The records hold a packed triangle,
// n(n+1)/2 words, which is expanded to a square; a semiempirical run fills mu through its hook and
// leaves packed untouched.
void tddipole(double* mu, double* packed, int n, int i) {
    if (semiempirical_run()) {
        SEMI_HOOKS.hmu(mu, i, n);
        return;
    }
    tdread(packed, int64_t(n) * (n + 1) / 2, 94 + i);
    cpytsq(packed, mu, n, 1);
}

// The offset is taken before getfm reserves the words, and the destructor returns the same number.
// Pools therefore have to end in the reverse order of their creation, which nested scopes ensure.
TdPool::TdPool(int64_t words) : words_(words), first_(valfm() + 1) { getfm(words_); }
TdPool::~TdPool() { retfm(words_); }
// Pieces follow one another with no test against words_, so the sizes taken must add up to no more
// than the size requested.
double* TdPool::take(int64_t n) {
    double* p = FMCOM.x(first_ + used_);
    used_ += n;
    return p;
}

// ------------------------------------------------------------------ the iteration's pieces
void makeuf(double* u, double* uprev, const double* fp, const double* e, bool& converged, int n, int o, double w,
            double atol, double& delta) {
    // Only the occupied-virtual and virtual-occupied blocks of U are filled; the rest stays zero.
    // Orbitals 0..o-1 are the occupied ones.
    const int64_t nn = int64_t(n) * n;
    std::fill(u, u + nn, 0.0);
    for (int a = o; a < n; ++a)
        for (int k = 0; k < o; ++k) {
            // With e[a] = 0.5, e[k] = -0.5 and w = 0.1 the two denominators are 0.9 and -1.1. The
            // first goes to zero as w nears an orbital energy gap, where the response diverges.
            u[int64_t(a) * n + k] = fp[int64_t(a) * n + k] / (e[a] - e[k] - w);
            u[int64_t(k) * n + a] = fp[int64_t(k) * n + a] / (e[k] - e[a] - w);
        }
    delta = 0.0;
    for (int64_t q = 0; q < nn; ++q) delta = std::max(delta, std::fabs(u[q] - uprev[q]));
    // converged is set here but never cleared, so a stop that the caller has already forced by its
    // iteration limit stands.
    if (delta < atol) converged = true;
    std::copy(u, u + nn, uprev);
}

// D = 2 (C U(:,occ) C_occ' - C_occ U(occ,:) C'), the first-order density of doubly occupied
// orbitals.
void densf(const double* u, const double* c, double* d, double* s1, double* s2, int n, int o) {
    const double two = 2.0, mtwo = -2.0, one = 1.0, zero = 0.0;
    const char nt = 'N', tt = 'T';
    // Without occupied orbitals the density is zero, and o could not serve as the leading
    // dimension of s2 in the calls below.
    if (o == 0) {
        std::fill(d, d + int64_t(n) * n, 0.0);
        return;
    }
    // s1 = C U(:,occ) (n x o), D = 2 s1 C_occ'; s2 = U(occ,:) C' (o x n), D -= 2 C_occ s2.
    dgemm_(&nt, &nt, &n, &o, &n, &one, c, &n, u, &n, &zero, s1, &n);
    // The zero factor on d overwrites its old contents, so this product has to precede the one
    // that subtracts.
    dgemm_(&nt, &tt, &n, &n, &o, &two, s1, &n, c, &n, &zero, d, &n);
    dgemm_(&nt, &tt, &o, &n, &n, &one, u, &n, c, &n, &zero, s2, &o);
    dgemm_(&nt, &nt, &n, &n, &o, &mtwo, c, &n, s2, &o, &one, d, &n);
}

// Speeds up the iteration by treating the successive changes of f as a two-term recurrence and
// adding the sum of the changes still to come. f is left as it is whenever the changes do not suit
// this.
void extpns(double* f, Extrapolation& x, int64_t nn, int iter) {
    if (iter < 2) {
        x.h1.assign(f, f + nn);
        x.h2 = x.h1;
        x.h3 = x.h1;
        return;
    }
    // The differences of the last four matrices, newest first; the history moves down one.
    std::vector<double> d1(static_cast<size_t>(nn)), d2(static_cast<size_t>(nn)), d3(static_cast<size_t>(nn));
    for (int64_t q = 0; q < nn; ++q) {
        d1[size_t(q)] = f[q] - x.h1[size_t(q)];
        d2[size_t(q)] = x.h1[size_t(q)] - x.h2[size_t(q)];
        d3[size_t(q)] = x.h2[size_t(q)] - x.h3[size_t(q)];
    }
    // The oldest matrix moves first so that none is lost; h1 then receives the new one. This
    // happens before the returns below, so the history stays current even when nothing is
    // extrapolated.
    std::swap(x.h3, x.h2);
    std::swap(x.h2, x.h1);
    x.h1.assign(f, f + nn);
    // At least minit iterations must have passed since the last extrapolation. Before iteration 4
    // the history still holds copies of the first matrix, and d3 would be zero.
    if (x.counter < ACONV.minit || iter < 4) return;
    double s11 = 0, s12 = 0, s13 = 0, s22 = 0, s23 = 0, s33 = 0;
    for (int64_t q = 0; q < nn; ++q) {
        const double a = d1[size_t(q)], b = d2[size_t(q)], c = d3[size_t(q)];
        s11 += a * a, s12 += b * a, s13 += c * a, s22 += b * b, s23 += c * b, s33 += c * c;
    }
    const double cosphi = s12 / (std::sqrt(s11) * std::sqrt(s22));
    // The determinant of the 2 x 2 normal equations; it vanishes when d1 and d2 are parallel, and
    // the fit below would then be undefined.
    const double det = s11 * s22 - s12 * s12;
    if (std::fabs(det) < 1.0e-17) return;
    // Least-squares fit d3 = xx d1 + yy d2.
    const double xx = (s13 * s22 - s12 * s23) / det, yy = (s23 * s11 - s12 * s13) / det;
    if (PAR.maswrk) fwrite(IOFILE.iw, "('   COSPHI = ',5D15.5)", cosphi, xx, yy, det, 0.0);
    // Leaves when almost nothing of d3 lies in the plane of d1 and d2, since the fit then says
    // nothing about the trend.
    if (std::sqrt(xx * xx * s11 + yy * yy * s22 + 2.0 * xx * yy * s12) / std::sqrt(s33) <= 1.0e-7) return;
    // The fit turned round: d1 = xp d3 + yp d2, so each change follows from the two before it. q
    // is the discriminant of t^2 = yp t + xp; a negative one means complex roots, an oscillation
    // that is not extrapolated.
    const double xp = 1.0 / xx, yp = -yy * xp, q = yp * yp + 4.0 * xp;
    if (q < 0.0) return;
    // The left side is twice the larger root in magnitude, so the changes must shrink by a factor
    // of 0.95 or better for their sum to be used.
    if (std::fabs(yp) + std::sqrt(q) <= 1.9) {
        // Closed sum of all later changes. For xx = 10 and yy = -2, xp = 0.1 and yp = 0.2, so r =
        // 1/0.7 and f gains about 0.143 d2 + 0.429 d1.
        const double r = 1.0 / (1.0 - xp - yp);
        for (int64_t k = 0; k < nn; ++k) f[k] += r * (xp * d2[size_t(k)] + (xp + yp) * d1[size_t(k)]);
    } else {
        if (std::fabs(cosphi) > 0.99) return;
        const double s = std::sqrt(s11) / (cosphi * std::sqrt(s22) - std::sqrt(s11));
        for (int64_t k = 0; k < nn; ++k) f[k] += d1[size_t(k)] * s;
    }
    // The count starts again, and the newest history entry becomes the extrapolated matrix, so
    // that the next change is measured from what the iteration really continues with.
    x.counter = 0;
    TDTEMP.iter = 0;
    x.h1.assign(f, f + nn);
}

// ------------------------------------------------------------------ alphaf
namespace {

const char* const kXyz = "XYZ";

std::string letter(int i) { return std::string(1, kXyz[i]); }

// The state of one field direction while the three iterate side by side.
struct Direction {
    // These point into the pool of the current pass and are invalid after it; the final printout
    // uses only delta and iter.
    double *mu, *u, *uprev, *f, *fp, *d;
    std::vector<double> local;  // the operator of the charges the applied field induces (ILOCF)
    // converged also becomes true when the iteration limit is passed; done takes the direction out
    // of the later builds.
    bool converged = false, done = false;
    int iter = 0;
    double delta = 0.0;
    Extrapolation x;
};

}  // namespace

// m numbers the frequency in the results and records. For m > 0 the start is read from the
// responses of m-1, so the frequencies must be run in ascending order of m.
void alphaf(int ilocf, int m, const TdOrbitals& orb) {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const int n = orb.n, o = orb.o;
    // max(o, 1) keeps the two n x o work arrays from having zero length when there are no occupied
    // orbitals.
    const int64_t nn = int64_t(n) * n, l2 = int64_t(n) * (n + 1) / 2, no = int64_t(n) * std::max(o, 1);
    const bool pcm = PCMPAR.ipcm == 1;
    // The three dipole matrices, a square, two n x o and a packed scratch matrix; then, for as
    // many directions as the pool holds (at most three), U, U of the previous iteration, F, F'
    // and D.
    TdPool pool(4 * nn + 2 * no + l2);
    // The pool is reserved before this test, so a CHECK run still makes that memory request but
    // computes nothing.
    if (!(RUNOPT.exetyp == "CHECK")) {
        const double w = TDHFP.freq;
        if (master) fwrite(iw, "(/,' ',70('.'),/,' ALPHA AT ',F10.5,' A.U.',/,' ',70('.'),/)", w);
        double* mu[3];
        for (double*& x : mu) x = pool.take(nn);
        double* scratch = pool.take(nn);
        double* s1 = pool.take(no);
        double* s2 = pool.take(no);
        double* packed = pool.take(l2);
        for (int i = 0; i < 3; ++i) tddipole(mu[i], packed, n, i + 1);
        // For n = 100 a direction needs 50,000 words: 120,000 free words give a width of 2 and the
        // passes x, y and then z. The lower bound of 1 still tries one direction when less is
        // free.
        const int width = int(std::clamp<int64_t>(gotfm() / (5 * nn), 1, 3));

        Direction dir[3];
        for (int first = 0; first < 3; first += width) {
            const int last = std::min(3, first + width);
            TdPool group(int64_t(last - first) * 5 * nn);
            for (int i = first; i < last; ++i) {
                Direction& r = dir[i];
                r.mu = mu[i];
                r.u = group.take(nn), r.uprev = group.take(nn), r.f = group.take(nn), r.fp = group.take(nn);
                r.d = group.take(nn);
                TDTEMP.iter = 0;
                // With a zero previous U the first delta is simply the largest element of U.
                std::fill(r.uprev, r.uprev + nn, 0.0);
                std::fill(r.f, r.f + nn, 0.0);
                r.local.clear();
                if (pcm && ilocf != 0) {
                    r.local.assign(size_t(nn), 0.0);
                    pcm_tdhf_local_field(i + 1, m, r.local.data());
                }
            }
            // A later pass starts from the converged responses of the pass before it.
            TdResponse rb(n, 3);
            const double* dp[3];
            double* gp[3];
            int which[3];
            // For the first frequency f stays zero here, and the iteration starts from the bare
            // dipole operator, the uncoupled response.
            if (m > 0) {
                int nb = 0;
                for (int i = first; i < last; ++i) {
                    tdread(dir[i].u, nn, rec_u(m - 1, i + 1));
                    densf(dir[i].u, orb.c, dir[i].d, s1, s2, n, o);
                    dp[nb] = dir[i].d, gp[nb] = dir[i].f, which[nb] = i;
                    ++nb;
                }
                rb.build(dp, gp, which, nb);
            }
            for (int i = first; i < last; ++i) {
                for (int64_t q = 0; q < nn; ++q) dir[i].f[q] += dir[i].mu[q];
                if (!dir[i].local.empty())
                    for (int64_t q = 0; q < nn; ++q) dir[i].f[q] += dir[i].local[size_t(q)];
            }

            // The directions iterate side by side, each with its own count and test, so that one
            // integral pass serves every direction still iterating. The Fock-like matrix of a
            // direction's last iteration would serve no later step and is not built.
            for (;;) {
                int nbuild = 0;
                for (int i = first; i < last; ++i) {
                    Direction& r = dir[i];
                    if (r.done) continue;
                    ++r.iter;
                    // Past maxita the direction makes one last update and leaves like a converged
                    // one; whether it really converged is decided later from delta.
                    if (r.iter > TDHFP.maxita) r.converged = true;
                    // fp is the matrix in the orbital basis, where makeuf can divide by
                    // differences of orbital energies.
                    transff(r.f, r.fp, orb.c, scratch, n);
                    makeuf(r.u, r.uprev, r.fp, orb.e, r.converged, n, o, w, TDHFP.atol, r.delta);
                    densf(r.u, orb.c, r.d, s1, s2, n, o);
                    if (r.converged) {
                        r.done = true;
                        continue;
                    }
                    // The build lists are packed: once x is done, y and z take places 0 and 1 and
                    // which holds 1 and 2, which leads each result back to its direction.
                    dp[nbuild] = r.d, gp[nbuild] = r.f, which[nbuild] = i;
                    ++nbuild;
                }
                if (nbuild == 0) break;
                rb.build(dp, gp, which, nbuild);
                // The surface charges of each perturbed density act back on it.
                if (pcm) {
                    std::vector<double> op(static_cast<size_t>(nn));
                    for (int b = 0; b < nbuild; ++b) {
                        pcm_tdhf_first_order(dp[b], which[b] + 1, m, op.data());
                        if (PCMOPT.idp == 1) pcm_tdhf_dispersion(dp[b], op.data());
                        for (int64_t q = 0; q < nn; ++q) gp[b][q] += op[size_t(q)];
                    }
                }
                for (int b = 0; b < nbuild; ++b) {
                    Direction& r = dir[which[b]];
                    // The fixed operators are added after each build, so the history in extpns
                    // always holds complete matrices.
                    for (int64_t q = 0; q < nn; ++q) r.f[q] += r.mu[q];
                    if (!r.local.empty())
                        for (int64_t q = 0; q < nn; ++q) r.f[q] += r.local[size_t(q)];
                    // TDTEMP.iter is one shared counter, so each direction loads its own before
                    // the extrapolation and stores it afterwards. An extrapolation resets both to
                    // 0, and the increment then makes the count 1.
                    TDTEMP.iter = r.x.counter;
                    if (TDOPT.extrah != 0) extpns(r.f, r.x, nn, r.iter);
                    ++r.x.counter;
                    TDTEMP.iter = r.x.counter;
                }
            }
            for (int i = first; i < last; ++i) {
                Direction& r = dir[i];
                // Row k is the dipole component and column i the field direction. All three dipole
                // matrices are needed in every pass, which is why they sit in the outer pool.
                for (int k = 0; k < 3; ++k) TDRES.alpha[m][k][i] = aval(mu[k], r.d, n);
                TDRES.alpha_delta[m][i] = r.delta;
                TDRES.alpha_iter[m][i] = r.iter;
                // The converged flag cannot be used for this count, because the iteration limit
                // sets it too.
                if (!(r.delta < TDHFP.atol)) ++TDRES.notconv;
                // This U is the starting point of the next frequency, and it must be written
                // before the pool of the pass is given back.
                tdwrit(r.u, nn, rec_u(m, i + 1));
                tdwrit(r.fp, nn, rec_f(m, i + 1));
            }
        }

        double trace = 0.0;
        for (int i = 0; i < 3; ++i) {
            const Direction& r = dir[i];
            const double a = TDRES.alpha[m][i][i];
            trace += a;
            if (!master) continue;
            fwrite(iw, "('      ALPHA ',A1,A1,' = ',F13.4,'      UA CONV. TO',1P,E9.2,' IN ',I3,' ITER.')", letter(i),
                   letter(i), a, r.delta, r.iter);
            if (!(r.delta < TDHFP.atol))
                fwrite(iw,
                       "('      *** ALPHA ',A1,A1,' IS NOT CONVERGED: THE LAST CHANGE',1P,E9.2,"
                       "' IS NOT BELOW ATOL=',E9.2,' ***')",
                       letter(i), letter(i), r.delta, TDHFP.atol);
            for (int k = 0; k < 3; ++k)
                if (k != i)
                    fwrite(iw, "('      ALPHA ',A1,A1,' = ',F13.4)", letter(k), letter(i), TDRES.alpha[m][k][i]);
        }
        if (master) fwrite(iw, "(/,'  ISOTROPIC AVERAGE ALPHA = ',F13.4,' A.U.',/)", trace * (1.0 / 3.0));
    }
    if (master) lwrite(iw, "....DONE WITH POLARIZABILITY....");
    timit(1);
}

}  // namespace korvid
