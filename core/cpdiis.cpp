#include "core/cpdiis.h"

#include <algorithm>
#include <cmath>

#include "core/files.h"
#include "core/format.h"
#include "core/lu.h"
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

}  // namespace korvid
