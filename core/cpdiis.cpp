#include "core/cpdiis.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/files.h"
#include "core/format.h"
#include "core/lu.h"
#include "core/rafile.h"
#include "core/run.h"

namespace korvid {

namespace {

double step(CpDiis& s, double* const* parts, const int64_t* lens, int nparts, const double* e, int64_t ne,
            double ethrsh, bool uhf) {
    double emax = 0;
    for (int64_t k = 0; k < ne; ++k) emax = std::max(emax, std::fabs(e[k]));
    const int md = s.maxdii;
    if (s.vec.empty()) {
        s.vec.assign(size_t(md), {});
        s.err.assign(size_t(md), {});
        s.b.assign(size_t(md) * md, 0.0);
    }
    // Store the set in its cyclic slot.
    const int slot = s.stored % md;
    std::vector<double>& v = s.vec[size_t(slot)];
    v.clear();
    for (int p = 0; p < nparts; ++p) v.insert(v.end(), parts[p], parts[p] + lens[p]);
    s.err[size_t(slot)].assign(e, e + ne);
    ++s.stored;
    const int have = std::min(s.stored, md);
    for (int j = 0; j < have; ++j) {
        double d = 0;
        const std::vector<double>& ej = s.err[size_t(j)];
        for (int64_t k = 0; k < ne; ++k) d += e[k] * ej[size_t(k)];
        s.b[size_t(slot) * md + j] = s.b[size_t(j) * md + slot] = d;
    }
    if (!s.started && emax > ethrsh) return emax;
    if (!s.started && PAR.maswrk) lwrite(6, " ..... INITIATING DIIS PROCEDURE .....");
    s.started = true;
    ++s.count;
    // Solve over the newest sets; drop the oldest while the system is singular.
    // A single stored set is its own extrapolation.
    if (have == 1) return emax;
    for (int use = have; use >= 1; --use) {
        if (use == 1) {
            if (PAR.maswrk) lwrite(6, "ERROR: RESPONSE VECTOR DIIS EQUATIONS ARE SINGULAR");
            abrt();
        }
        // Slots of the newest `use` sets, oldest first.
        std::vector<int> sl(static_cast<size_t>(use));
        for (int q = 0; q < use; ++q) sl[size_t(q)] = ((s.stored - use + q) % md + md) % md;
        const int n = use + 1;
        std::vector<double> a(size_t(n) * n, 0.0), rhs(size_t(n), 0.0);
        double scale = 0;
        for (int q = 0; q < use; ++q) scale = std::max(scale, std::fabs(s.b[size_t(sl[size_t(q)]) * md + sl[size_t(q)]]));
        if (scale == 0) scale = 1;
        for (int q = 0; q < use; ++q) {
            for (int r = 0; r < use; ++r) a[size_t(r) * n + q] = s.b[size_t(sl[size_t(q)]) * md + sl[size_t(r)]] / scale;
            a[size_t(use) * n + q] = -1;
            a[size_t(q) * n + use] = -1;
        }
        rhs[size_t(use)] = -1;
        std::vector<int> ipvt(static_cast<size_t>(n));
        int info = 0;
        slvleq(a.data(), rhs.data(), ipvt.data(), n, n, 0, info);
        if (info != 0) {
            if (PAR.maswrk)
                lwrite(6, uhf ? "TRUNCATING UHF MP2 RESPONSE VECTOR DIIS EQUATIONS"
                              : "TRUNCATING RESPONSE VECTOR DIIS EQUATIONS");
            continue;
        }
        int64_t off = 0;
        for (int p = 0; p < nparts; ++p) {
            for (int64_t k = 0; k < lens[p]; ++k) {
                double x = 0;
                for (int q = 0; q < use; ++q) x += rhs[size_t(q)] * s.vec[size_t(sl[size_t(q)])][size_t(off + k)];
                parts[p][k] = x;
            }
            off += lens[p];
        }
        break;
    }
    return emax;
}

}  // namespace

double cpdiis(CpDiis& s, double* x, const double* e, int64_t n, double ethrsh) {
    double* parts[1] = {x};
    const int64_t lens[1] = {n};
    return step(s, parts, lens, 1, e, n, ethrsh, false);
}

double cdiisu(CpDiis& s, double* xa, int64_t na, double* xb, int64_t nb, const double* e, int64_t ne,
              double ethrsh) {
    double* parts[2] = {xa, xb};
    const int64_t lens[2] = {na, nb};
    return step(s, parts, lens, 2, e, ne, ethrsh, true);
}

double cpdiis(CpDiisSet& s, double* x, const double* e, const int32_t* skip, bool debug) {
    const int64_t k = s.k;
    const int nresp = s.nresp, nslot = s.nslot;
    const bool master = PAR.maswrk != 0;
    auto slot = [nslot](int step) { return (step - 1) % nslot + 1; };
    const int t = s.counter;
    const int64_t len = k * nresp;
    if (s.first) {
        s.first = false;
        if (s.ioda.size() < size_t(2 * nslot)) s.ioda.assign(size_t(2 * nslot), -1);
        raopen(kCpDiisUnit, s.ioda.data(), 0, 2 * nslot, len, -5);
    }
    rawrit(kCpDiisUnit, s.ioda.data(), x, len, nslot + slot(t), 0);
    rawrit(kCpDiisUnit, s.ioda.data(), e, len, slot(t), 0);
    const double ethrsh = nresp == 1 ? 0.05 : 0.3;
    double emax = 0;
    for (int h = 0; h < nresp; ++h)
        if (skip[h] == 0)
            for (int64_t q = 0; q < k; ++q) emax = std::max(emax, std::fabs(e[size_t(h) * k + q]));
    if (emax > ethrsh && t == 1) return emax;
    const int J = t + 1;
    s.counter = J;
    if (J == 2 && master) lwrite(6, " ..... INITIATING DIIS PROCEDURE .....");
    auto tri = [](int r, int c) { return size_t(r) * (r - 1) / 2 + c - 1; };
    for (int h = 0; h < nresp; ++h) {
        if (skip[h] != 0) continue;
        const double* eh = e + size_t(h) * k;
        double ee = 0;
        for (int64_t q = 0; q < k; ++q) ee += eh[q] * eh[q];
        std::vector<double>& b = s.bmat[size_t(h)];
        if (J == 2) b.assign(3, 0.0);
        b.resize(tri(J, J) + 1, 0.0);
        b[tri(J, 1)] = -1;
        b[tri(J, J)] = ee;
        if (J == 2 && h == nresp - 1) return emax;
    }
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
            rhs[0] = -1;
            std::vector<int> ipvt(static_cast<size_t>(M));
            int info = 0;
            slvleq(a.data(), rhs.data(), ipvt.data(), M, M, 0, info);
            if (info == 0) {
                coef[size_t(h)] = rhs;
                break;
            }
            --M;
            if (master) lwrite(6, "TRUNCATING RHF MP2 RESPONSE VECTOR DIIS EQUATIONS");
            if (M <= 1) {
                if (master) lwrite(6, "ERROR: RESPONSE VECTOR DIIS EQUATIONS ARE SINGULAR");
                abrt();
            }
        }
        mused[size_t(h)] = M;
        if (debug && master) {
            lwrite(6, "DIIS INTERPOLATION COEFFICIENTS");
            for (int c = 0; c < M; c += 5) {
                std::vector<double> row(coef[size_t(h)].begin() + c, coef[size_t(h)].begin() + std::min(M, c + 5));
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
    }
    s.last_m = M;
    // Each trial record is read once for every response that takes it.
    std::fill(x, x + k * nresp, 0.0);
    int mbig = 0;
    for (int h = 0; h < nresp; ++h)
        if (skip[h] == 0) mbig = std::max(mbig, mused[size_t(h)]);
    for (int back = mbig - 1; back >= 1; --back) {  // the step J - back, oldest first
        raread(kCpDiisUnit, s.ioda.data(), rec.data(), len, nslot + slot(J - back), 0);
        for (int h = 0; h < nresp; ++h) {
            const int m = mused[size_t(h)];
            if (skip[h] != 0 || back > m - 1) continue;
            const double w = coef[size_t(h)][size_t(m - back)];
            double* xh = x + size_t(h) * k;
            const double* r = rec.data() + size_t(h) * k;
            for (int64_t q = 0; q < k; ++q) xh[q] += w * r[q];
        }
    }
    return emax;
}

void cpdiis_close(CpDiisSet& s) {
    if (!s.first && OPNNFT.iopen[kCpDiisUnit] != 0) raclos(kCpDiisUnit, "DELETE");
    s.first = true;
    std::fill(s.ioda.begin(), s.ioda.end(), -1);
}

}  // namespace korvid
