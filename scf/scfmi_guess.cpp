// First orbitals of SCF-MI: the initial orbitals of the complex localised over the fragments by
// populations, each given to the fragment that holds most of it and cut to that fragment's
// functions; or the orbitals of unit 31; or, on later calls, the fragment vectors of record 316.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/records/optloc.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "scf/scf.h"
#include "scf/scfmi.h"

namespace korvid {

namespace {

// Produces the starting orbitals of the iterations in two forms: c with the occupied orbitals in
// consecutive columns, and v with the same orbitals at the start of their fragment's block of
// columns. miinit chooses the source. For a fresh guess poploc2 rotates the occupied orbitals
// towards single fragments, popqat reduces its populations to one number per fragment and orbital,
// and miassign hands the orbitals out. The random generator state and the first_guess flag outlive
// a call, and poploc2 takes its limits from the global OPTLOC, which miinit sets for it and then
// restores.
constexpr int kFragVecRec = 316;
bool master() { return PAR.maswrk != 0; }

// Generator state, kept for the whole run.
double lmornd_state = 0.0;
// The first SCF-MI calculation of a run makes its own guess; later ones restart from record 316.
bool first_guess = true;

// Populations of the first nocc columns of v on every centre: q[pair + npair*A], pair i(i+1)/2+j.
void populations(const double* v, const double* ssq, const int* centre, int nbf, int nocc, int ncentre,
                 std::vector<double>& q) {
    // The product S v is formed once, and the half sum makes the population of a pair symmetric in
    // i and j. Summed over all centres, a diagonal entry gives the norm of the orbital, 1 for a
    // normalised one. Pair (2,1) is stored at 2 * 3 / 2 + 1 = 4 within its centre's triangle.
    const size_t npair = size_t(nocc) * (nocc + 1) / 2;
    q.assign(npair * ncentre, 0.0);
    std::vector<double> sv(size_t(nbf) * nocc);
    const char nn = 'N';
    const double one = 1.0, zero = 0.0;
    if (nocc > 0) dgemm_(&nn, &nn, &nbf, &nocc, &nbf, &one, ssq, &nbf, v, &nbf, &zero, sv.data(), &nbf);
    for (int i = 0; i < nocc; ++i)
        for (int j = 0; j <= i; ++j) {
            const double* vi = v + size_t(i) * nbf;
            const double* vj = v + size_t(j) * nbf;
            const double* si = sv.data() + size_t(i) * nbf;
            const double* sj = sv.data() + size_t(j) * nbf;
            const size_t pair = size_t(i) * (i + 1) / 2 + j;
            for (int mu = 0; mu < nbf; ++mu) q[pair + npair * centre[mu]] += 0.5 * (vi[mu] * sj[mu] + si[mu] * vj[mu]);
        }
}

double locsum(const std::vector<double>& q, int nocc, int ncentre) {
    const size_t npair = size_t(nocc) * (nocc + 1) / 2;
    double l = 0;
    for (int a = 0; a < ncentre; ++a)
        for (int i = 0; i < nocc; ++i) {
            const double x = q[size_t(i) * (i + 1) / 2 + i + npair * a];
            l += x * x;
        }
    return l;
}

void expand_overlap(const double* s_packed, int nbf, std::vector<double>& ssq) {
    ssq.assign(size_t(nbf) * nbf, 0.0);
    expnd(s_packed, ssq.data(), nbf, 0);
}

// V := the occupied columns of C in their fragment places, everything else 0.
void miguess2(double* v, const double* c, const MiBlocks& b) {
    // With MF = 5, 3 and NF = 2, 1, columns 0, 1, 2 of c go to columns 0, 1, 5 of v. v is cleared
    // first, so c must not share its storage.
    const int nbf = b.nbf;
    std::fill(v, v + size_t(nbf) * nbf, 0.0);
    for (int k = 0; k < b.nfrags; ++k)
        for (int i = 0; i < b.nf[k]; ++i)
            std::copy_n(c + size_t(b.o[k] + i) * nbf, nbf, v + size_t(b.a[k] + i) * nbf);
}

}  // namespace

namespace {

// Every draw goes through here and replaces the state, so the order of calls fixes the sequence.
// From x = 0 the power is 306.0197 and the result about 0.0197. Once the state lies in [0, 1), pi
// + x is positive and later values stay in that range.
double lmornd_next(double x) {
    x = std::pow(std::numbers::pi + x, 5);
    x -= std::trunc(x);
    lmornd_state = x;
    return x;
}

}  // namespace

// The seed's value is not used, only whether it is zero; v and ldv are read just for a nonzero
// seed.
double lmornd(double seed, const double* v, int ldv) {
    if (seed != 0.0) {
        // Row K+1 of column K+6, or of the last column when fewer than six alpha electrons put
        // column K+6 past the matrix.
        const int k = std::min(std::abs(INFOA.na - INFOA.num), INFOA.num - 1);
        // k is a 0-based row, col a 1-based column. With num = 20 and na = 5, k is 15 and col is
        // min(21, 20) = 20, so the element in row 16 of the last column is taken.
        const int col = std::min(k + 6, INFOA.num);
        return lmornd_seed(v[k + size_t(col - 1) * ldv]);
    }
    return lmornd_next(lmornd_state);
}

double lmornd_seed(double x) { return lmornd_next(std::numbers::pi / 4 * x); }

// Only the diagonal pairs (i,i) are picked out. The result has one column of ncentre values per
// orbital, the layout miassign reads, and the common weight w does not alter which centre is
// largest.
void popqat(const double* q, double* out, int npair, int nocc, int ncentre) {
    const double w = WFNOPT.scftyp == "UHF" ? 1.0 : 2.0;
    for (int i = 0; i < nocc; ++i)
        for (int a = 0; a < ncentre; ++a)
            out[a + size_t(i) * ncentre] = w * q[size_t(i) * (i + 1) / 2 + i + size_t(npair) * a];
    if (master()) {
        lwrite(IOFILE.iw);
        fwrite(IOFILE.iw, "(A)", "          MULLIKEN GROSS ATOMIC POPULATIONS");
        prsq(out, nocc, ncentre, ncentre);
        lwrite(IOFILE.iw);
    }
}

// Works by pair rotations: in a sweep each orbital in turn is rotated with the partner that gains
// most. Rotations are collected in u and applied to q, while v stays as given until c = v u is
// formed at the end. On a false return c has not been written and q may be partly rotated, so the
// caller must use neither.
bool poploc2(const double* v, double* c, const int* centre_of_bf, const double* s_packed, int nbf, int nocc,
             int ncentre, std::vector<double>& q) {
    const int iw = IOFILE.iw;
    const size_t npair = size_t(nocc) * (nocc + 1) / 2;
    SCFOPT.maxit = OPTLOC.maxloc;
    const int maxit = SCFOPT.maxit;
    const double cvgloc = OPTLOC.cvgloc, d = std::numbers::pi / 4;
    std::vector<double> ssq, u(size_t(nocc) * nocc);
    // Only i >= j is stored, so the indices are swapped when needed; (0,2) and (2,0) both reach
    // entry 3. It returns a reference, so the updates below write into q through it.
    auto qat = [&](int a, int i, int j) -> double& {
        if (i < j) std::swap(i, j);
        return q[size_t(i) * (i + 1) / 2 + j + npair * a];
    };
    bool converged = false;
    int it = 0;
    for (int attempt = 1; attempt <= 3 && !converged; ++attempt) {
        // An attempt starts again from the given orbitals: q is rebuilt here and u reset to the
        // unit matrix, since a failed attempt has changed both.
        expand_overlap(s_packed, nbf, ssq);
        populations(v, ssq.data(), centre_of_bf, nbf, nocc, ncentre, q);
        if (master()) fwrite(iw, "(/,10X,'THE INITIAL LOCALIZATION SUM IS',F14.6)", locsum(q, nocc, ncentre));
        if (OPTLOC.prtloc == 1) {
            std::vector<double> out(size_t(ncentre) * nocc);
            popqat(q.data(), out.data(), int(npair), nocc, ncentre);
        }
        // Seeded once only. A later attempt continues the random sequence and so visits the
        // orbitals in another order; seeding again would repeat the failed attempt. Equal input
        // orbitals give an equal sequence.
        if (attempt == 1) lmornd(1.0, v, nbf);
        std::fill(u.begin(), u.end(), 0.0);
        for (int i = 0; i < nocc; ++i) u[i + size_t(i) * nocc] = 1.0;
        double change = 0;
        for (it = 1;; ++it) {
            double sum = 0;
            std::vector<int> list(nocc), order;
            for (int i = 0; i < nocc; ++i) list[i] = i;
            // Draws a random order without repeats: the chosen entry is replaced by the last one
            // still open. With left = 4 and a draw of 0.6, trunc(3.4) - 1 gives position 2.
            for (int left = nocc; left >= 1; --left) {
                const int pos = std::clamp(int(std::trunc(left * lmornd(0.0, v, nbf) + 1)) - 1, 0, left - 1);
                order.push_back(list[pos]);
                list[pos] = list[left - 1];
            }
            for (int so : order) {
                double best = 0, bt = 0, bc = 1, bs = 0;
                int partner = so;
                for (int t = 0; t < nocc; ++t) {
                    if (t == so) continue;
                    double aa = 0, bb = 0;
                    for (int a = 0; a < ncentre; ++a) {
                        const double qst = qat(a, so, t), qss = qat(a, so, so), qtt = qat(a, t, t);
                        aa += 4 * qst * qst - (qss - qtt) * (qss - qtt);
                        bb += qst * (qtt - qss);
                    }
                    // With both sums near zero the angle has no effect on the localisation sum and
                    // atan2 would give an arbitrary one, so the pair is passed over.
                    if (!(std::abs(aa) > 1.0e-10 || std::abs(bb) > 1.0e-10)) continue;
                    // The gain for an angle th equals aa/4 * (1 - cos 4th) - bb * sin 4th. This
                    // angle is its minimum, and a shift by pi/4 moves 4th by pi, to the maximum;
                    // the sign of the shift keeps theta within pi/4 of zero. Two orbitals spread
                    // evenly over two centres, with qst = 0.5 and -0.5, give aa = 2 and bb = 0,
                    // hence theta = pi/4 and a gain of 1.
                    const double theta0 = std::atan2(4 * bb, aa) / 4;
                    double theta = theta0 + (theta0 > 0 ? -d : d);
                    // Squared populations after the rotation minus those before, worked out from q
                    // without changing it, so partners can be compared before one is chosen.
                    auto gain = [&](double th) {
                        const double cc = std::cos(th), ss = std::sin(th);
                        double g = 0;
                        for (int a = 0; a < ncentre; ++a) {
                            const double qst = qat(a, so, t), qss = qat(a, so, so), qtt = qat(a, t, t);
                            const double x1 = cc * cc * qss + ss * ss * qtt + 2 * cc * ss * qst;
                            const double x2 = cc * cc * qtt + ss * ss * qss - 2 * cc * ss * qst;
                            g += x1 * x1 + x2 * x2 - qss * qss - qtt * qtt;
                        }
                        return g;
                    };
                    // Angles of practically 0 or pi/4 pass whatever their gain; for others a loss
                    // of up to 1e-8 is put down to rounding.
                    auto accepted = [&](double th, double g) {
                        return std::abs(th) <= 1.0e-8 || std::abs(std::abs(th) - d) <= 1.0e-8 || g >= -1.0e-8;
                    };
                    double g = gain(theta);
                    // A refused angle is tried once more a quarter of pi the other way; if that
                    // fails too, the whole localisation ends without further attempts.
                    if (!accepted(theta, g)) {
                        theta += theta > 0 ? -d : d;
                        g = gain(theta);
                        if (!accepted(theta, g)) {
                            if (master()) {
                                fwrite(iw,
                                       "(1H0,'NO ROTATION INCREASES ATOMIC POPULATIONS',' --- LOCALIZATION ABORTED',/,"
                                       "10X,2HI=,I3,5X,2HJ=,I3)",
                                       so + 1, t + 1);
                                fwrite(iw,
                                       "(5X,8HTHETA = ,G20.10,/,5X,12HSIN(THETA)= ,F10.7,15H   COS(THETA)= ,F10.7,/,5X,"
                                       "29HTOTAL CHANGE TO THIS POINT = ,G20.10)",
                                       theta, std::sin(theta), std::cos(theta), g);
                            }
                            return false;
                        }
                    }
                    // best starts at 0, so a partner must bring a real gain, and of equal gains
                    // the first is kept. If none does, partner stays so and the orbital is left
                    // alone.
                    if (g > best) {
                        best = g;
                        partner = t;
                        bt = theta;
                        bc = std::cos(theta);
                        bs = std::sin(theta);
                    }
                }
                if (partner == so) continue;
                const int t = partner;
                sum += bt * bt;
                const int one = 1;
                // drot forms so' = bc * so + bs * t and t' = bc * t - bs * so. The updates of q
                // below use the same signs; changing one without the other would make q describe
                // different orbitals from those in u.
                drot_(&nocc, u.data() + size_t(so) * nocc, &one, u.data() + size_t(t) * nocc, &one, &bc, &bs);
                for (int a = 0; a < ncentre; ++a) {
                    // All three old values are read before any is written, because each new one
                    // depends on the old set.
                    const double qss = qat(a, so, so), qtt = qat(a, t, t), qst = qat(a, so, t);
                    qat(a, so, so) = bc * bc * qss + bs * bs * qtt + 2 * bc * bs * qst;
                    qat(a, t, t) = bc * bc * qtt + bs * bs * qss - 2 * bc * bs * qst;
                    qat(a, so, t) = qst * (bc * bc - bs * bs) + (qtt - qss) * bs * bc;
                    // Pairs with a third orbital mix linearly. The pair itself is skipped, as its
                    // entries have just been given their final values.
                    for (int r = 0; r < nocc; ++r) {
                        if (r == so || r == t) continue;
                        const double qsr = qat(a, so, r), qtr = qat(a, t, r);
                        qat(a, so, r) = bc * qsr + bs * qtr;
                        qat(a, t, r) = bc * qtr - bs * qsr;
                    }
                }
            }
            // Root mean square angle over the nocc * (nocc - 1) / 2 pairs. One rotation by 0.3
            // among three orbitals gives sqrt(2 * 0.09 / 6) = 0.17. A single orbital has no pairs,
            // and the test avoids a division by zero.
            change = nocc > 1 ? std::sqrt(2 * sum / (double(nocc) * (nocc - 1))) : 0.0;
            if (master()) {
                if (OUTPUT.nprint == -7) fwrite(iw, "(10X,'ITERATION',I4,'   ORBITAL CHANGE=',G20.10)", it, change);
                if (it % 10 == 0) fwrite(iw, "(10X,'ITERATION',I4,'   ORBITAL CHANGE=',G20.10)", it, change);
            }
            // Sweeps go on to a thousandth of the threshold, but the check after the loop accepts
            // the threshold itself. With cvgloc = 0.02 they aim at 0.00002, yet a change of 0.01
            // when the limit is reached still counts as converged.
            if (!(it < maxit && change > 0.001 * cvgloc)) break;
        }
        if (change <= cvgloc) {
            converged = true;
        } else if (attempt == 3) {
            if (master()) fwrite(iw, "(1H0,'LOCALIZATION FAILS --- LOCALIZATION ABORTED')");
            return false;
        } else if (master()) {
            fwrite(iw, "(/,10X,114HLOCALIZATION HAS BEEN UNSUCESSFUL. PROGRAM WILL RESTART WITH NEW RANDOM NUMBER "
                       "AND ROTATION SEQUENCE FOR ORBITALS.)");
        }
    }
    if (master()) fwrite(iw, "(10X,'LOCALIZATION CONVERGED IN',I4,' ITERATIONS')", it);
    const char nn = 'N';
    const double one = 1.0, zero = 0.0;
    if (nocc > 0) dgemm_(&nn, &nn, &nbf, &nocc, &nocc, &one, v, &nbf, u.data(), &nocc, &zero, c, &nbf);
    // The columns after the occupied ones take no part in the rotation and are copied over, so c
    // is a full square like v.
    std::copy(v + size_t(nocc) * nbf, v + size_t(nbf) * nbf, c + size_t(nocc) * nbf);
    expand_overlap(s_packed, nbf, ssq);
    // The final populations are computed afresh from c, which drops the rounding gathered by the
    // many updates of q.
    populations(c, ssq.data(), centre_of_bf, nbf, nocc, ncentre, q);
    if (master()) fwrite(iw, "(10X,'THE FINAL LOCALIZATION SUM IS',F16.6,/)", locsum(q, nocc, ncentre));
    return true;
}

// Works in input order, so when too many orbitals prefer one fragment the earlier ones stay. With
// NF = 2, 1 and all three orbitals on the first fragment, the third is dropped and the second
// fragment's column stays zero. The cut columns are not normalised again here.
void miassign(const double* c, const double* pop, const MiBlocks& b, double* cb, double* v) {
    const int nbf = b.nbf, n = b.nocc;
    std::fill(v, v + size_t(nbf) * nbf, 0.0);
    std::fill(cb, cb + size_t(nbf) * n, 0.0);
    std::vector<int> given(b.nfrags, 0);
    for (int i = 0; i < n; ++i) {
        // Owner: the largest population, the first of equal ones.
        double best = -999.0;
        int k = 0;
        for (int f = 0; f < b.nfrags; ++f)
            if (pop[f + size_t(i) * b.nfrags] > best) {
                best = pop[f + size_t(i) * b.nfrags];
                k = f;
            }
        // A fragment keeps no more than its NF orbitals: a surplus would be dropped anyway, and
        // past MF it would run into the next fragment's block.
        if (given[k] >= b.nf[k]) continue;
        // The column is the next free one in the fragment's block, and the count goes up only for
        // orbitals that are kept.
        const int col = b.a[k] + given[k]++;
        for (int r = b.a[k]; r < b.a[k] + b.mf[k]; ++r) v[r + size_t(col) * nbf] = c[r + size_t(i) * nbf];
    }
    // Gathers the NF(k) leading columns of the blocks into consecutive columns, the form without
    // gaps.
    for (int k = 0; k < b.nfrags; ++k)
        for (int i = 0; i < b.nf[k]; ++i)
            std::copy_n(v + size_t(b.a[k] + i) * nbf, nbf, cb + size_t(b.o[k] + i) * nbf);
}

// For a fresh guess v must hold the initial orbitals on entry; the other two sources overwrite it
// unread. On return c and v describe the same orbitals whichever source was used.
void miinit(double* c, double* v, const MiBlocks& b, const double* s_packed) {
    const int iw = IOFILE.iw;
    const int nbf = b.nbf, n = b.nocc;
    const size_t nsq = size_t(nbf) * nbf;
    const Miopt& m = MIOPT;
    if (first_guess && m.iguess != -999) {
        if (master()) lwrite(iw, " A PROPER GUESS FOR THE SCFMI", " WAVEFUNCTION IS BUILT UP");
        // poploc2 reads its threshold and limit from OPTLOC, so CNVLOC and ITLOC are lent to it
        // for this call. The old values go back after both outcomes, so that other users of OPTLOC
        // keep theirs.
        const double cvgloc = OPTLOC.cvgloc;
        const int32_t maxloc = OPTLOC.maxloc;
        OPTLOC.cvgloc = m.cnvloc;
        OPTLOC.maxloc = m.itloc;
        std::vector<double> q, loc(nsq);
        if (!poploc2(v, loc.data(), b.frag_of_bf.data(), s_packed, nbf, n, b.nfrags, q)) {
            // No localised set: the initial orbitals are handed out as they are.
            std::copy_n(v, nsq, loc.data());
            std::vector<double> ssq;
            // The populations are needed again for the unrotated orbitals, since q may be left
            // over from an abandoned rotation.
            expand_overlap(s_packed, nbf, ssq);
            populations(loc.data(), ssq.data(), b.frag_of_bf.data(), nbf, n, b.nfrags, q);
        }
        std::vector<double> pop(size_t(b.nfrags) * n);
        popqat(q.data(), pop.data(), n * (n + 1) / 2, n, b.nfrags);
        OPTLOC.cvgloc = cvgloc;
        OPTLOC.maxloc = maxloc;
        // loc is a separate array, so miassign can clear v, the original input, before it fills
        // it.
        miassign(loc.data(), pop.data(), b, c, v);
    } else if (first_guess) {
        std::fill(v, v + nsq, 0.0);
        seqopn(kMiGuessUnit, kMiGuessName, "OLD", true, "UNFORMATTED");
        seqrew(kMiGuessUnit);
        int64_t len = int64_t(nsq);
        sqread(kMiGuessUnit, v, len);
        // len comes back as 0 when nothing could be read, and the run stops rather than start from
        // the zeros in v.
        if (len == 0) {
            if (master())
                fwrite(iw, "(1X,'ERROR READING FILE',I4,' ON NODE',I5,' LENGTH=',I10)", kMiGuessUnit, PAR.me,
                       int64_t(nsq));
            abrt();
        }
        seqclo(kMiGuessUnit, "KEEP");
        std::fill(c, c + size_t(nbf) * n, 0.0);
        // The file holds a full square in which a fragment's occupied orbitals lead its block of
        // columns. Whole columns are taken here, with no cut to the fragment's functions.
        for (int k = 0; k < b.nfrags; ++k)
            for (int i = 0; i < b.nf[k]; ++i)
                std::copy_n(v + size_t(b.a[k] + i) * nbf, nbf, c + size_t(b.o[k] + i) * nbf);
    } else {
        // Record 316 has the same column layout, but here only the rows of the fragment's own
        // functions are copied; the rest of c stays zero.
        daread(IOFILE.idaf, IOFILE.dir(), v, int64_t(nsq), kFragVecRec, 0);
        std::fill(c, c + size_t(nbf) * n, 0.0);
        for (int k = 0; k < b.nfrags; ++k)
            for (int i = 0; i < b.nf[k]; ++i)
                for (int r = b.a[k]; r < b.a[k] + b.mf[k]; ++r)
                    c[r + size_t(b.o[k] + i) * nbf] = v[r + size_t(b.a[k] + i) * nbf];
    }
    // Set whichever source was used, so any later call reads record 316, which must have been
    // written by then.
    first_guess = false;
    // Rebuilding v from c also clears the columns past NF(k) in a block, so leftovers from the
    // file or the record do not remain.
    miguess2(v, c, b);
}

}  // namespace korvid
