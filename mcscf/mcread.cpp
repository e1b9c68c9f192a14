// Readers that put one class of MO two-electron integrals (from MOINTS) or the two-particle
// density (from WORK15) into a packed array in memory, in the layouts the Newton-Raphson term
// builders address. Labels whose orbitals fall outside the class are passed over.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "mcscf/mcscf_internal.h"

namespace korvid {

namespace {

void fill_ia(int32_t* ia, int64_t n) {
    for (int64_t k = 1; k <= n; ++k) ia[k - 1] = int32_t(k * (k - 1) / 2);
}

// The next record into buf/ix; its count, 0 when this process reads nothing. A count beyond the
// buffers would address past them: say which file and stop.
int32_t next_record(int unit, const char* who, const char* file, double* buf, int32_t* ix, int64_t nintmx) {
    int32_t n = 0;
    pread(unit, buf, ix, n, nintmx);
    if (std::abs(int64_t(n)) > nintmx) {
        if (PAR.maswrk)
            fwrite(IOFILE.iw, "(/,1X,A,': A RECORD OF ',A,' HOLDS',I12,' VALUES, MORE THAN NINTMX =',I10)", who, file,
                   std::abs(int64_t(n)), nintmx);
        abrt();
    }
    return n;
}

// Streams the labelled records of the unit from where it stands: keep(p, q, r, s, value) for each
// value, until the last record or until keep returns false.
template <class F>
void stream(int unit, const char* who, const char* file, double* buf, int32_t* ix, int64_t nintmx, F&& keep) {
    for (;;) {
        const int32_t n = next_record(unit, who, file, buf, ix, nintmx);
        if (n == 0) return;
        const int32_t cnt = std::abs(n);
        for (int32_t e = 0; e < cnt; ++e) {
            int p, q, r, s;
            unpack_label(ix, e, p, q, r, s);
            if (!keep(p, q, r, s, buf[e])) return;
        }
        if (n < 0) return;
    }
}

inline int64_t packed(const int32_t* ia, int64_t x, int64_t y) { return x >= y ? ia[x - 1] + y : ia[y - 1] + x; }

}  // namespace

void m1eghr(int unit, double* egh, double* buf, int32_t* ix, int32_t* ia, int64_t nintmx, int n1, int nsquar) {
    const int64_t po = int64_t(n1) * (n1 + 1) / 2;
    fill_ia(ia, po);
    std::fill(egh, egh + po * (po + 1) / 2, 0.0);
    stream(unit, "M1EGHR", "MOINTS", buf, ix, nintmx, [&](int p, int q, int r, int s, double v) {
        // Sorted by the first label: nothing beyond the first p > n1 belongs to the class.
        if (nsquar == 1 && p > n1) return false;
        if (p > n1 || r > n1) return true;
        egh[packed(ia, ia[p - 1] + q, ia[r - 1] + s) - 1] = v;
        return true;
    });
}

void m1lgrr(int unit, double* lgr, double* buf, int32_t* ix, int32_t* ia, int64_t nintmx, int n1, int nvir, int64_t po,
            int nsquar) {
    fill_ia(ia, n1);
    std::fill(lgr, lgr + int64_t(nvir) * n1 * po, 0.0);
    const int top = n1 + nvir;
    stream(unit, "M1LGRR", "MOINTS", buf, ix, nintmx, [&](int p, int q, int r, int s, double v) {
        // The virtual index leads its pair; which pair comes first depends on the file's order.
        if (nsquar != 1) std::swap(p, r), std::swap(q, s);
        if (p <= n1 || p > top || q > n1 || r > n1 || s > n1) return true;
        const int64_t kl = ia[r - 1] + s;
        lgr[(p - n1) + int64_t(nvir) * ((q - 1) * po + kl - 1) - 1] = v;
        return true;
    });
}

void m1cour(int unit, double* cou, double* buf, int32_t* ix, int32_t* ia, int64_t nintmx, int n1, int nvir, int64_t po,
            int64_t nab, int nsquar) {
    fill_ia(ia, std::max(n1, nvir));
    std::fill(cou, cou + nab * po, 0.0);
    const int top = n1 + nvir;
    stream(unit, "M1COUR", "MOINTS", buf, ix, nintmx, [&](int p, int q, int r, int s, double v) {
        if (nsquar != 1) std::swap(p, r), std::swap(q, s);
        if (p <= n1 || p > top || q <= n1 || r > n1 || s > n1) return true;
        const int64_t rs = ia[r - 1] + s;
        cou[(rs - 1) * nab + ia[p - n1 - 1] + (q - n1) - 1] = v;
        return true;
    });
}

void m1excr(int unit, double* exc, double* buf, int32_t* ix, int32_t* ia, int64_t nintmx, int n1, int64_t naj,
            int nsquar) {
    (void)nsquar;  // either pair order gives the same packed place
    fill_ia(ia, naj);
    std::fill(exc, exc + naj * (naj + 1) / 2, 0.0);
    const int64_t nvir = n1 > 0 ? naj / n1 : 0;
    stream(unit, "M1EXCR", "MOINTS", buf, ix, nintmx, [&](int p, int q, int r, int s, double v) {
        if (p <= n1 || q > n1 || r <= n1 || s > n1 || p - n1 > nvir || r - n1 > nvir) return true;
        const int64_t aj = int64_t(p - n1 - 1) * n1 + q, bl = int64_t(r - n1 - 1) * n1 + s;
        exc[packed(ia, aj, bl) - 1] = v;
        return true;
    });
}

void m2dm2r(int unit, int n1, double* dm2, double* buf, int32_t* ix, int64_t nintmx, int32_t* ia) {
    const int64_t po = int64_t(n1) * (n1 + 1) / 2;
    fill_ia(ia, po);
    std::fill(dm2, dm2 + po * (po + 1) / 2, 0.0);
    seqrew(unit);
    stream(unit, "M2DM2R", "WORK15", buf, ix, nintmx, [&](int p, int q, int r, int s, double v) {
        if (p > n1) return false;
        if (r > n1) return true;
        dm2[packed(ia, ia[p - 1] + q, ia[r - 1] + s) - 1] = v;
        return true;
    });
}

void rd2pdm(int unit, double* d2, double* buf, int32_t* ix, int64_t nintmx) {
    seqrew(unit);
    // Computed rather than looked up: the pair of pairs outgrows the index table long before the
    // orbitals do.
    auto tri = [](int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; };
    stream(unit, "RD2PDM", "WORK15", buf, ix, nintmx, [&](int p, int q, int r, int s, double v) {
        d2[tri(tri(p, q), tri(r, s)) - 1] = v;
        return true;
    });
}

}  // namespace korvid
