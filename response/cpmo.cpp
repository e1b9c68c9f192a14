// The MO-integral pieces of the closed-shell response: the Fock-like terms of the overlap
// derivatives and the orbital Hessian, in memory or in column slices, from the MO integral file
// of the partial transformation (each process reads its own share; sums over processes).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "response/response_internal.h"

namespace korvid {

namespace {

// One-based index of a pair in a packed lower triangle, the same for either order of the
// arguments: tri(3, 2) = 3 * 2 / 2 + 2 = 5 = tri(2, 3), and tri(1, 1) = 1. Zero-based arrays take
// it minus 1.
inline int64_t tri(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

// One pass over this process's MO integral file: f(i, j, k, l, value) for every integral.
// overflow(count) reports a buffer count above NINTMX and stops.
template <class F, class O>
void mo_pass(F f, O overflow) {
    const int unit = IOFILE.ipk;
    const int64_t nintmx = INTFIL.nintmx;
    std::vector<double> buf(static_cast<size_t>(nintmx));
    std::vector<int32_t> ix(size_t(2 * nintmx));
    // Each process reads its own file during the pass, so dskwrk is 1 until the end. The caller's
    // value is put back on the last line.
    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 1;
    seqrew(unit);
    // Only the master steps forward before its first read; on the other processes the integrals
    // start at the top of the file.
    if (PAR.maswrk) seqadv(unit);
    for (;;) {
        int32_t count = 0;
        // Each record where it lies in the file's pages when it can be (the slices read the whole
        // file once each); the values then need not be aligned.
        const unsigned char* v = nullptr;
        const int32_t* lab = nullptr;
        if (!pread_in_place(unit, v, lab, count, nintmx)) {
            pread(unit, buf.data(), ix.data(), count, nintmx);
            v = reinterpret_cast<const unsigned char*>(buf.data());
            lab = ix.data();
        }
        // Both signs are tested because the last record carries its count as zero or negative.
        // With NINTMX = 15000, counts from -15000 to 15000 pass.
        if (count > nintmx || count < -nintmx) {
            if (PAR.maswrk) overflow(count);
            abrt();
        }
        for (int32_t e = 0; e < std::abs(count); ++e) {
            int i, j, k, l;
            unpack_label(lab, e, i, j, k, l);
            double x;
            std::memcpy(&x, v + 8 * size_t(e), 8);
            f(i, j, k, l, x);
        }
        // The end mark is tested after the loop, since the last record can hold integrals too:
        // -120 means 120 more integrals and then the end, 0 an empty last record.
        if (count <= 0) break;
    }
    seqrew(unit);
    PAR.dskwrk = dsk;
}

// Prints only; the stop is the abrt in mo_pass that follows on every process. The count may be
// negative, hence the absolute value.
void hessian_overflow(int32_t count) {
    fwrite(6, "(1X,'*** ERROR, MX=',I10,' EXCEEDS NINTMX=',I10)", int64_t(std::abs(count)), int64_t(INTFIL.nintmx));
}

// Every contribution to the orbital Hessian of one integral, as add(row, column, value) over
// rotation numbers, each element of the lower triangle receiving each of its terms once.
template <class A>
void wxy_terms(int i, int j, int k, int l, double x, int nocc, A add) {
    // The larger pair second.
    if (tri(i, j) > tri(k, l)) std::swap(i, k), std::swap(j, l);
    // Rotations count from 1 with the occupied index fastest: for nocc = 3, v = 5 and o = 2 give
    // (5 - 3 - 1) * 3 + 2 = 5. Virtuals have the larger numbers, so after the swap above an
    // occupied pair facing a virtual pair is i, j, and one test covers both label orders.
    auto rot = [nocc](int v, int o) { return int64_t(v - nocc - 1) * nocc + o; };
    if (i <= nocc && j <= nocc && k > nocc && l > nocc) {
        // (ab|ij): a = k >= b = l virtual, i >= j occupied.
        const int a = k, b = l;
        add(rot(a, i), rot(b, j), -x);
        // With a == b or i == j this target is the first one or its mirror image. The lower
        // triangle folds the two together, so adding here would count the term twice.
        if (a != b && i != j) add(rot(a, j), rot(b, i), -x);
    } else if (i > nocc && j <= nocc && k > nocc && l <= nocc) {
        // (aj|bi) of two virtual-occupied pairs.
        const int a = i, jj = j, b = k, ii = l;
        add(rot(a, jj), rot(b, ii), 4.0 * x);
        // Both terms stand even when they meet on one element: for a == b and i == j the diagonal
        // takes 4x - x = 3x.
        add(rot(a, ii), rot(b, jj), -x);
    }
}

}  // namespace

// Builds the whole matrix in one integral pass. Until the last loop only the lower triangle is
// filled, add() swapping a row and column that come the other way round. The caller provides nrot
// * nrot doubles, which need no clearing.
void cpwxyi(double* wxy, const double* e, int nocc, int nvir) {
    const int64_t nrot = int64_t(nocc) * nvir;
    std::fill(wxy, wxy + nrot * nrot, 0.0);
    auto add = [&](int64_t r, int64_t c, double v) {
        if (r < c) std::swap(r, c);
        wxy[size_t(c - 1) * nrot + r - 1] += v;
    };
    mo_pass([&](int i, int j, int k, int l, double x) { wxy_terms(i, j, k, l, x, nocc, add); }, hessian_overflow);
    // The sum over processes comes before the orbital energies, which every process holds in full;
    // added earlier they would be counted once per process.
    if (PAR.goparr()) gsumcp(2301, wxy, nrot * nrot);
    for (int a = 1; a <= nvir; ++a)
        for (int i = 1; i <= nocc; ++i) {
            const int64_t r = int64_t(a - 1) * nocc + i;
            wxy[size_t(r - 1) * nrot + r - 1] += e[nocc + a - 1] - e[i - 1];
        }
    // Each lower element is scaled once and copied to its mirror. On the diagonal both targets are
    // the same element, and the chained assignment still scales it just once.
    for (int64_t c = 0; c < nrot; ++c)
        for (int64_t r = c; r < nrot; ++r) wxy[size_t(r) * nrot + c] = wxy[size_t(c) * nrot + r] *= 4.0;
}

namespace {

// keep's columns among those of a slice (columns first..last, from 1) into keep.
void keep_columns(const double* slice, int64_t nrot, int64_t first, int64_t last, const ColumnKeep* keep) {
    // keep's lo and hi count columns from 0 with hi excluded, first and last from 1 with last
    // included. For a slice 11..20 and lo = 5, hi = 15, a = 10 and b = 15, so slice columns 11 to
    // 15 go to places 5 to 9 of cols. Without an overlap nothing is copied.
    if (!keep) return;
    const int64_t a = std::max(keep->lo, first - 1), b = std::min(keep->hi, last);
    if (a < b)
        std::copy(slice + (a - first + 1) * nrot, slice + (b - first + 1) * nrot, keep->cols + (a - keep->lo) * nrot);
}

}  // namespace

// Gives the matrix of cpwxyi in blocks of nwidth full columns, with one complete integral pass per
// block, so half the width means twice the reading. slice must hold nrot * nwidth doubles and
// nwidth must be at least 1, or the loop would not advance.
void cpwxyo(double* slice, const double* e, double* diag, int64_t nrot, int nwidth, int num, int nocc, int nvir,
            int unit, bool debug, const ColumnKeep* keep) {
    (void)num;
    const int64_t mrot = int64_t(nocc) * nvir;
    if (mrot != nrot) {
        if (PAR.maswrk) {
            lwrite(6, "UNEXPECTED INTERNAL TRAP ENCOUNTERED IN CPWXYO");
            fwrite(6, "(1X,'UNEXPECTEDLY, MROT.NE.NROT, MROT=',I10,' NROT=',I10)", mrot, nrot);
            fwrite(6, "(1X,'EXTRA INFO IS NOCC,L1=',2I10)", int64_t(nocc), int64_t(num));
        }
        abrt();
    }
    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 0;
    if (PAR.maswrk) seqrew(unit);
    for (int64_t first = 1; first <= nrot; first += nwidth) {
        // The last slice may be narrower: nrot = 10 and nwidth = 4 give columns 1..4, 5..8 and
        // 9..10, the last with w = 2.
        const int64_t last = std::min<int64_t>(first + nwidth - 1, nrot), w = last - first + 1;
        std::fill(slice, slice + nrot * w, 0.0);
        // A term belongs at (r, s) and at its mirror (s, r), and either may lie in the current
        // columns. A diagonal term passes both tests and so arrives twice.
        auto put = [&](int64_t r, int64_t s, double v) {
            if (s >= first && s <= last) slice[size_t(s - first) * nrot + r - 1] += v;
            if (r >= first && r <= last) slice[size_t(r - first) * nrot + s - 1] += v;
        };
        PAR.dskwrk = dsk;
        mo_pass([&](int i, int j, int k, int l, double x) { wxy_terms(i, j, k, l, x, nocc, put); }, hessian_overflow);
        PAR.dskwrk = 0;
        if (PAR.goparr()) gsumcp(2302, slice, nrot * w);
        for (int64_t r = first; r <= last; ++r) {
            const int a = int((r - 1) / nocc) + 1, i = int((r - 1) % nocc) + 1;
            double& d = slice[size_t(r - first) * nrot + r - 1];
            // The integrals of the diagonal were put twice, so they are halved before the orbital
            // energies come in. The rotation number is taken apart as for r = 5, nocc = 3: a = 2,
            // i = 2, with a counted from the first virtual.
            d = 0.5 * d + e[nocc + a - 1] - e[i - 1];
        }
        for (int64_t q = 0; q < nrot * w; ++q) slice[q] *= 4.0;
        if (debug) {
            fwrite(6, "(1X,'SLICE OF -WXY- MATRIX FOR ROTATIONS',I5,' TO',I5)", first, last);
            prsq(slice, int(w), int(nrot), int(nrot));
        }
        if (PAR.maswrk && (!keep || keep->file)) sqwrit(unit, slice, nrot * w);
        keep_columns(slice, nrot, first, last, keep);
        // Taken after the scaling by 4, so that diag agrees with the columns that were written.
        for (int64_t r = first; r <= last; ++r) diag[r - 1] = slice[size_t(r - first) * nrot + r - 1];
    }
    // Leaves the slice file at its first record for the solver, which finds the slices in column
    // order.
    if (PAR.maswrk) seqrew(unit);
    PAR.dskwrk = dsk;
}

// Sliced like cpwxyo, but for another matrix: (aj|bi) - (ab|ij) on top of the orbital energy
// differences, without the final factor 4.
void cph2o(double* slice, const double* e, double* diag, int64_t nrot, int nwidth, int num, int nocc, int nvir,
           int unit, bool debug, const ColumnKeep* keep) {
    const int64_t mrot = int64_t(nocc) * nvir;
    if (mrot != nrot) {
        if (PAR.maswrk) {
            lwrite(6, "UNEXPECTED INTERNAL TRAP ENCOUNTERED IN CPH2O");
            fwrite(6, "(1X,'UNEXPECTEDLY, MROT.NE.NROT, MROT=',I10,' NROT=',I10)", mrot, nrot);
            fwrite(6, "(1X,'EXTRA INFO IS NOCC,L1=',2I10)", int64_t(nocc), int64_t(num));
        }
        abrt();
    }
    auto rot = [nocc](int v, int o) { return int64_t(v - nocc - 1) * nocc + o; };
    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 0;
    if (PAR.maswrk) seqrew(unit);
    for (int64_t first = 1; first <= nrot; first += nwidth) {
        const int64_t last = std::min<int64_t>(first + nwidth - 1, nrot), w = last - first + 1;
        std::fill(slice, slice + nrot * w, 0.0);
        auto put = [&](int64_t r, int64_t s, double v) {
            if (s >= first && s <= last) slice[size_t(s - first) * nrot + r - 1] += v;
            if (r >= first && r <= last) slice[size_t(r - first) * nrot + s - 1] += v;
        };
        PAR.dskwrk = dsk;
        // The weights make every element exact: each term is put at (r, s) and at (s, r).
        mo_pass(
            [&](int i, int j, int k, int l, double x) {
                // The three halvings undo coinciding puts. (aa|ii) is halved twice to x / 4, and
                // its two puts each write the diagonal element twice, which gives x again. The
                // diagonal therefore needs no halving later, unlike in cpwxyo.
                if (i == j) x *= 0.5;
                if (k == l) x *= 0.5;
                if (i == k && j == l) x *= 0.5;
                if (i <= nocc && j <= nocc && k > nocc && l > nocc) {
                    put(rot(k, i), rot(l, j), -x);
                    put(rot(k, j), rot(l, i), -x);
                } else if (i > nocc && j > nocc && k <= nocc && l <= nocc) {
                    // The pairs are not reordered here as in wxy_terms, so the virtual pair may
                    // come first or second and each order has its branch.
                    put(rot(i, k), rot(j, l), -x);
                    put(rot(i, l), rot(j, k), -x);
                } else if (i > nocc && j <= nocc && k > nocc && l <= nocc) {
                    // (ai|bj) enters H2(aj, bi).
                    put(rot(i, l), rot(k, j), x);
                }
            },
            hessian_overflow);
        PAR.dskwrk = 0;
        // Each process read its own share of the MO integrals: the slice is the sum of them all.
        if (PAR.goparr()) gsumcp(2304, slice, nrot * w);
        for (int64_t r = first; r <= last; ++r) {
            const int a = int((r - 1) / nocc) + 1, i = int((r - 1) % nocc) + 1;
            slice[size_t(r - first) * nrot + r - 1] += e[nocc + a - 1] - e[i - 1];
        }
        if (debug) {
            fwrite(6, "(1X,'SLICE OF -H2- MATRIX FOR ROTATIONS',I5,' TO',I5)", first, last);
            prsq(slice, int(w), int(nrot), int(nrot));
        }
        if (PAR.maswrk && (!keep || keep->file)) sqwrit(unit, slice, nrot * w);
        keep_columns(slice, nrot, first, last, keep);
        for (int64_t r = first; r <= last; ++r) diag[r - 1] = slice[size_t(r - first) * nrot + r - 1];
    }
    if (PAR.maswrk) seqrew(unit);
    PAR.dskwrk = dsk;
}

// Adds the two-electron terms of all coordinates in one integral pass, through a packed MO matrix
// G. It has the role of cpfck, which works from AO densities. A null waxc leaves out the frozen
// core part.
void cpfck_mo(double* wax, double* aa, const double* ta, int nq, int nocc, int nvir, int ncoord, double* waxc, int nfzc,
              int nact) {
    const int64_t nc = ncoord, notri = int64_t(nocc) * (nocc + 1) / 2, nmtri = int64_t(nq) * (nq + 1) / 2;
    const int64_t nrot = int64_t(nocc) * nvir;
    std::vector<double> g(size_t(nc * nmtri), 0.0);
    // Occupied blocks coordinate-fastest, like G.
    std::vector<double> t(size_t(nc * notri));
    // Turns the index order round, so that the inner loop of acc runs through adjacent words of
    // both G and T.
    for (int64_t k = 0; k < nc; ++k)
        for (int64_t p = 0; p < notri; ++p) t[size_t(p * nc + k)] = ta[size_t(k * notri + p)];
    auto acc = [&](int64_t gp, double f, int64_t tp) {
        double* gg = g.data() + (gp - 1) * nc;
        const double* tt = t.data() + (tp - 1) * nc;
        for (int64_t k = 0; k < nc; ++k) gg[k] += f * tt[k];
    };
    mo_pass(
        [&](int i, int j, int k, int l, double x) {
            // The labels must have i >= j, k >= l and the larger pair second. Then k > nocc with l
            // and i occupied means one virtual index, and k <= nocc means none. Integrals with
            // more virtuals reach only the virtual block of G, which is not used, and fall
            // through.
            if (k > nocc && l <= nocc && i <= nocc) {
                // For i == j the two exchange lines below hit the same target with the same T, so
                // half the value twice gives -x.
                if (i == j) x *= 0.5;
                acc(tri(k, l), 4.0 * x, tri(i, j));
                acc(tri(k, i), -x, tri(j, l));
                acc(tri(k, j), -x, tri(i, l));
            } else if (k <= nocc) {
                // Coinciding indices repeat targets, hence the halvings. (pp|pp) enters as x / 8;
                // its two Coulomb and four exchange terms add up to x - x / 2 = x / 2.
                if (i == j) x *= 0.5;
                if (k == l) x *= 0.5;
                if (i == k && j == l) x *= 0.5;
                acc(tri(i, j), 4.0 * x, tri(k, l));
                acc(tri(k, l), 4.0 * x, tri(i, j));
                acc(tri(i, k), -x, tri(j, l));
                acc(tri(j, l), -x, tri(i, k));
                acc(tri(i, l), -x, tri(j, k));
                acc(tri(j, k), -x, tri(i, l));
            }
        },
        [](int32_t count) {
            fwrite(6, "(1X,' ERROR STOP IN -CPFCK-')");
            fwrite(6, "(1X,' MX IS LARGER THAN NINTMX. MX =',I10,' NINTMX =',I10)", int64_t(std::abs(count)),
                   int64_t(INTFIL.nintmx));
        });
    // G is summed by itself, which keeps the terms AA and WAX already hold out of the sum over
    // processes.
    if (PAR.goparr()) pxj_gsumf(2303, g.data(), int64_t(g.size()));
    for (auto& v : g) v *= 0.5;
    // The weights reach a diagonal element from one side only, so it must escape the halving
    // above: the x / 2 of (pp|pp) goes to x / 4 and back to x / 2.
    for (int p = 1; p <= nq; ++p)
        for (int64_t k = 0; k < nc; ++k) g[size_t((tri(p, p) - 1) * nc + k)] *= 2.0;
    for (int64_t k = 0; k < nc; ++k) {
        double* ak = aa + k * notri;
        for (int i = 1; i <= nocc; ++i)
            for (int j = 1; j <= i; ++j) ak[tri(i, j) - 1] += 8.0 * g[size_t((tri(i, j) - 1) * nc + k)];
        double* w = wax + k * nrot;
        for (int a = 1; a <= nvir; ++a)
            for (int i = 1; i <= nocc; ++i)
                w[size_t(a - 1) * nocc + i - 1] += 16.0 * g[size_t((tri(nocc + a, i) - 1) * nc + k)];
        if (waxc == nullptr) continue;
        // These rotations lie inside the occupied space: nfzc + i is an active orbital, j a frozen
        // one, and j runs fastest.
        double* wc = waxc + k * int64_t(nfzc) * nact;
        for (int i = 1; i <= nact; ++i)
            for (int j = 1; j <= nfzc; ++j)
                wc[size_t(i - 1) * nfzc + j - 1] += 16.0 * g[size_t((tri(nfzc + i, j) - 1) * nc + k)];
    }
}

}  // namespace korvid
