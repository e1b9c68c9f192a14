/*
 * Runs DIIS for the response solvers. Both entry points go through step, which files the new trial
 * and error vectors, extends each active response's packed matrix by one row, solves for the
 * weights and rebuilds the trial vectors from the file. The CpDiisSet carries the counter,
 * matrices and record index between calls, so a set is reset before a solve and closed after it.
 * All processes run the tests that decide on an early return, while the master alone solves; e and
 * skip must therefore agree everywhere, or some processes would miss the broadcast.
 */
#include "core/cpdiis.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/files.h"
#include "core/format.h"
#include "core/lu.h"
#include "core/printers.h"
#include "core/rafile.h"
#include "core/run.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// The private-work and parallel flags of PAR, switched off while a step runs and put back on
// every way out: the file belongs to the master, and its reads are not broadcast.
struct FlagsBack {
    int32_t dskwrk = PAR.dskwrk, parall = PAR.parall;
    ~FlagsBack() {
        PAR.dskwrk = dskwrk;
        PAR.parall = parall;
    }
};

// Prints five values a line. The first of the m values is the multiplier of the constraint; the
// weights follow, from the oldest step used to the newest.
void print_coefficients(const std::vector<double>& c, int m) {
    for (int q = 0; q < m; q += 5) {
        std::vector<double> row(c.begin() + q, c.begin() + std::min(m, q + 5));
        std::string fmt = "(1X," + std::to_string(row.size()) + "F13.8)";
        switch (row.size()) {
            case 1: fwrite(6, fmt, row[0]); break;
            case 2: fwrite(6, fmt, row[0], row[1]); break;
            case 3: fwrite(6, fmt, row[0], row[1], row[2]); break;
            case 4: fwrite(6, fmt, row[0], row[1], row[2], row[3]); break;
            default: fwrite(6, fmt, row[0], row[1], row[2], row[3], row[4]); break;
        }
    }
}

// One step for x (and xb when the set keeps pairs).
double step(CpDiisSet& s, double* x, double* xb, const double* e, const int32_t* skip, bool debug) {
    const int64_t k = s.k;
    const int nresp = s.nresp, nslot = s.nslot;
    const bool pair = xb != nullptr;
    const bool master = PAR.maswrk != 0;
    // With 10 slots, steps 1 and 11 both map to slot 1, so a new step overwrites the oldest one.
    auto slot = [nslot](int step) { return (step - 1) % nslot + 1; };
    const int t = s.counter;
    const int64_t len = k * nresp;
    FlagsBack back;
    PAR.dskwrk = 0;
    if (s.first) {
        s.first = false;
        const int nrec = (pair ? 3 : 2) * nslot;
        if (s.ioda.size() < size_t(nrec)) s.ioda.assign(size_t(nrec), -1);
        raopen(kCpDiisUnit, s.ioda.data(), 0, nrec, len, -5);
    }
    // The vectors are filed before any test, because the extrapolation zeroes x and reads every
    // term back, the current step included.
    rawrit(kCpDiisUnit, s.ioda.data(), x, len, nslot + slot(t), 0);
    if (pair) rawrit(kCpDiisUnit, s.ioda.data(), xb, len, 2 * nslot + slot(t), 0);
    rawrit(kCpDiisUnit, s.ioda.data(), e, len, slot(t), 0);
    const double ethrsh = nresp == 1 ? 0.05 : 0.3;
    double emax = 0;
    for (int h = 0; h < nresp; ++h)
        if (skip[h] == 0)
            for (int64_t q = 0; q < k; ++q) emax = std::max(emax, std::fabs(e[size_t(h) * k + q]));
    // A large error leaves the counter at 1, so the next call writes slot 1 again and x comes back
    // unchanged. Once the procedure has started, a later rise in the error does not stop it.
    if (emax > ethrsh && t == 1) return emax;
    const int J = t + 1;
    s.counter = J;
    if (J == 2 && master) lwrite(6, " ..... INITIATING DIIS PROCEDURE .....");
    PAR.parall = 0;
    // Packed lower triangle for 1-based r >= c: element (3,2) is at 3*2/2 + 2 - 1 = 4.
    auto tri = [](int r, int c) { return size_t(r) * (r - 1) / 2 + c - 1; };
    for (int h = 0; h < nresp; ++h) {
        if (skip[h] != 0) continue;
        const double* eh = e + size_t(h) * k;
        double ee = 0;
        for (int64_t q = 0; q < k; ++q) ee += eh[q] * eh[q];
        // Row 1 is the border and row r >= 2 belongs to step r - 1. Old rows stay, so a step adds
        // only its own. Two orthogonal errors with squared norms 4 and 1 give b = {0, -1, 4, -1,
        // 0, 1}.
        std::vector<double>& b = s.bmat[size_t(h)];
        if (J == 2) b.assign(3, 0.0);
        b.resize(tri(J, J) + 1, 0.0);
        b[tri(J, 1)] = -1;
        b[tri(J, J)] = ee;
        if (J == 2 && h == nresp - 1) return emax;
    }
    if (master) {
        // The border takes one of the L rows, so at most nslot - 1 steps are combined. With nslot
        // 10 and J = 12 the loop reads the errors of steps 3 to 10, and the current step 11 makes
        // nine.
        const int L = std::min(J, nslot);
        std::vector<double> rec(static_cast<size_t>(len));
        for (int c = J - L + 2; c <= J - 1; ++c) {
            raread(kCpDiisUnit, s.ioda.data(), rec.data(), len, slot(c - 1), 0);
            for (int h = 0; h < nresp; ++h) {
                if (skip[h] != 0) continue;
                const double* eh = e + size_t(h) * k;
                const double* r = rec.data() + size_t(h) * k;
                double d = 0;
                for (int64_t q = 0; q < k; ++q) d += eh[q] * r[q];
                s.bmat[size_t(h)][tri(J, c)] = d;
            }
        }
        // Each response keeps the dimension it was solved with; a truncation carries on to the next.
        int M = L;
        std::vector<std::vector<double>> coef(static_cast<size_t>(nresp));
        std::vector<int> mused(size_t(nresp), 0);
        for (int h = 0; h < nresp; ++h) {
            if (skip[h] != 0) continue;
            const std::vector<double>& b = s.bmat[size_t(h)];
            if (debug) {
                lwrite(6, "DIIS EQUATIONS - ROTATION", h + 1);
                prtri(b.data(), J);
            }
            for (;;) {
                // Rows and columns 1 and J-M+2 ... J of the bordered matrix.
                std::vector<int> idx{1};
                for (int r = J - M + 2; r <= J; ++r) idx.push_back(r);
                std::vector<double> a(size_t(M) * M), rhs(size_t(M), 0.0);
                for (int p = 0; p < M; ++p)
                    for (int q = 0; q < M; ++q) {
                        const int r = std::max(idx[size_t(p)], idx[size_t(q)]), c = std::min(idx[size_t(p)], idx[size_t(q)]);
                        a[size_t(q) * M + p] = b[tri(r, c)];
                    }
                // Row 1 then reads -sum(weights) = -1, so the weights add up to 1. Orthogonal
                // errors with squared norms 4 and 1 get the weights 0.2 and 0.8.
                rhs[0] = -1;
                std::vector<int> ipvt(static_cast<size_t>(M));
                int info = 0;
                slvleq(a.data(), rhs.data(), ipvt.data(), M, M, 0, info);
                if (info == 0) {
                    coef[size_t(h)] = rhs;
                    break;
                }
                // After the border idx starts at J - M + 2, so a smaller M leaves out the oldest
                // step. At M = 1 the border alone would remain, with nothing to combine.
                --M;
                lwrite(6, pair ? "TRUNCATING UHF MP2 RESPONSE VECTOR DIIS EQUATIONS"
                               : "TRUNCATING RHF MP2 RESPONSE VECTOR DIIS EQUATIONS");
                if (M <= 1) {
                    lwrite(6, "ERROR: RESPONSE VECTOR DIIS EQUATIONS ARE SINGULAR");
                    abrt();
                }
            }
            mused[size_t(h)] = M;
            if (debug) {
                lwrite(6, "DIIS INTERPOLATION COEFFICIENTS");
                print_coefficients(coef[size_t(h)], M);
            }
        }
        s.last_m = M;
        // Each trial record is read once for every response that takes it.
        int mbig = 0;
        // Responses solved before a truncation may use more steps than later ones, so the read
        // loop covers the longest history and the shorter ones join in further on.
        for (int h = 0; h < nresp; ++h)
            if (skip[h] == 0) mbig = std::max(mbig, mused[size_t(h)]);
        for (int v = 0; v < (pair ? 2 : 1); ++v) {
            double* out = v == 0 ? x : xb;
            std::fill(out, out + len, 0.0);
            for (int older = mbig - 1; older >= 1; --older) {  // the step J - older, oldest first
                raread(kCpDiisUnit, s.ioda.data(), rec.data(), len, (1 + v) * nslot + slot(J - older), 0);
                for (int h = 0; h < nresp; ++h) {
                    const int m = mused[size_t(h)];
                    if (skip[h] != 0 || older > m - 1) continue;
                    // Entry 0 is the multiplier. With m = 4 the newest step (older = 1) takes
                    // entry 3 and the oldest one used (older = 3) takes entry 1.
                    const double w = coef[size_t(h)][size_t(m - older)];
                    double* xh = out + size_t(h) * k;
                    const double* r = rec.data() + size_t(h) * k;
                    for (int64_t q = 0; q < k; ++q) xh[q] += w * r[q];
                }
            }
        }
        if (debug && s.nrow > 0 && s.ncol > 0) {
            for (int h = 0; h < nresp; ++h) {
                if (skip[h] != 0) continue;
                if (!pair) {
                    lwrite(6, "DIIS INTERPOLATED CPHF SOLUTION IS");
                    prsq(x + size_t(h) * k, s.ncol, s.nrow, s.nrow);
                } else {
                    lwrite(6, "DIIS INTERPOLATED ALPHA CPHF SOLUTION IS");
                    prsq(x + size_t(h) * k, s.ncol, s.nrow, s.nrow);
                    lwrite(6, "DIIS INTERPOLATED BETA CPHF SOLUTION IS");
                    prsq(xb + size_t(h) * k, s.ncol, s.nrow, s.nrow);
                }
            }
        }
    }
    // The caller's parallel flag is put back here, ahead of the destructor, so that it is in force
    // for the broadcast.
    PAR.parall = back.parall;
    if (PAR.goparr() && PAR.nproc > 1) {
        pxj_bcast(2371, 'F', x, len, PAR.master);
        if (pair) pxj_bcast(2372, 'F', xb, len, PAR.master);
    }
    return emax;
}

}  // namespace

double cpdiis(CpDiisSet& s, double* x, const double* e, const int32_t* skip, bool debug) {
    return step(s, x, nullptr, e, skip, debug);
}

double cdiisu(CpDiisSet& s, double* xa, double* xb, const double* e, const int32_t* skip, bool debug) {
    // Checked before step files xb in the third block of records, which reset provides only for
    // nvec 2.
    if (s.nvec != 2) {
        if (PAR.maswrk) lwrite(6, "CDIISU: THE DIIS SET WAS NOT MADE FOR PAIRS OF VECTORS");
        abrt();
    }
    return step(s, xa, xb, e, skip, debug);
}

// A set whose file was never opened, or is already closed, passes through without a close. The
// counter and matrices stay as they are; only reset clears them for a new solve.
void cpdiis_close(CpDiisSet& s) {
    if (!s.first && OPNNFT.iopen[kCpDiisUnit] != 0) raclos(kCpDiisUnit, "DELETE");
    s.first = true;
    std::fill(s.ioda.begin(), s.ioda.end(), -1);
}

}  // namespace korvid
