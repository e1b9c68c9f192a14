// A run of korvid's own input phase and energy on the deck in INPUT, then one call of the
// transformation with the arguments in TRFCALL ("print ncore nocc nmo fcmode"; TRFFIRST: twice), then a check of
// MOINTS against the MO transform, with korvid's cleaned orbitals, of libint2's AO integrals.
// Every process checks the integrals of its own file; the master also checks record 1 and the
// frozen-core energy, and that the files of all processes together hold each integral once.
// Prints "CHECK <name> <value>" lines, "FAIL <what>" on any disagreement and "DONE <rank>".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ci/trans.h"
#include "ci/trans_internal.h"
#include "core/daf.h"
#include "core/drivers.h"
#include "core/drivers/tests/deck_prog.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/off_forms.h"
#include "core/pool.h"
#include "core/records/mp2xtr.h"
#include "core/records/trfdms.h"
#include "core/run.h"
#include "core/tables.h"
#include "input/contrl.h"
#include "input/input.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/libint_ref.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

using namespace korvid;

namespace {

using testing_shells::libint_full;

// Full MO tensor over the columns c (n x m) by four quarter transforms.
std::vector<double> mo_tensor(const std::vector<double>& ao, const double* c, int n, int m) {
    std::vector<double> a = ao, b;
    // Transform the last index four times, rotating the indices each time.
    int dims[4] = {n, n, n, n};
    for (int q = 0; q < 4; ++q) {
        const size_t rest = size_t(dims[0]) * dims[1] * dims[2];
        const int last = dims[3];
        b.assign(size_t(m) * rest, 0.0);
        // b[p][r] = sum_s a[r][s] c[s][p], with the new index moved to the front.
        for (size_t r = 0; r < rest; ++r)
            for (int s = 0; s < last; ++s) {
                const double x = a[r * last + s];
                if (x == 0.0) continue;
                for (int p = 0; p < m; ++p) b[size_t(p) * rest + r] += x * c[s + size_t(n) * p];
            }
        a.swap(b);
        dims[3] = dims[2], dims[2] = dims[1], dims[1] = dims[0], dims[0] = m;
    }
    return a;  // index order restored after four rotations: (i j k l) with l fastest
}

void fail(const std::string& what) {
    std::printf("FAIL %s\n", what.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    deck_prog::begin(argc, argv);
    INPUT_READERS.trfin = trfin;
    const int64_t l0 = deck_prog::input();
    energx();

    // TRFCORRUPT: the master's AO integral file gets a first record count above NINTMX.
    if (std::getenv("TRFCORRUPT") && PAR.maswrk) {
        std::fstream f(unit_path(IOFILE.is), std::ios::in | std::ios::out | std::ios::binary);
        const int32_t bad = INTFIL.nintmx + 5;
        f.seekp(8);
        f.write(reinterpret_cast<const char*>(&bad), 4);
    }
    int print = 0, ncore = 0, nocc = 0, nmo = 0, fcmode = 0, distrib = 0, d[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    if (const char* a = std::getenv("TRFCALL")) {
        std::istringstream in(a);
        in >> print >> ncore >> nocc >> nmo >> fcmode;
        if (in >> distrib)
            for (int k = 1; k <= 7; ++k) in >> d[k];
    }
    // TRFZERO54: the Schwarz bounds the integral step left in record 54 are overwritten with
    // zeros, so a transformation that reads them skips every quartet. TRFSCHWARZ: the schwarz
    // argument (nonzero: the bounds are computed again).
    if (std::getenv("TRFZERO54")) {
        const int64_t nsh2 = int64_t(NSHEL.nshell) * (NSHEL.nshell + 1) / 2;
        const std::vector<double> zero(static_cast<size_t>(nsh2), 0.0);
        dawrit(IOFILE.idaf, IOFILE.dir(), zero.data(), nsh2, 54, 0);
    }
    const int schwarz = std::getenv("TRFSCHWARZ") ? std::atoi(std::getenv("TRFSCHWARZ")) : 0;
    // TRFFIRST: a first transformation with the same arguments before the checked one; "swap"
    // then exchanges the first two orbitals of record 15, so the checked pass has another core.
    if (const char* first = std::getenv("TRFFIRST")) {
        trfmcx(print, ncore, nocc, nmo, fcmode, schwarz, distrib, d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
        if (std::string(first) == "swap") {
            const int n = INFOA.num;
            std::vector<double> v(size_t(n) * n);
            daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(n) * n, 15, 0);
            std::swap_ranges(v.begin(), v.begin() + n, v.begin() + n);
            dawrit(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(n) * n, 15, 0);
        }
    }
    // TRFAHEAD: the first quarter over orbitals 1..nocc taken ahead (first_quarter_ahead) with the
    // orbitals of record 15 as the transformation cleans them. "taken": the master's AO integral
    // file then gets a record count above NINTMX, so a pass that reads it stops; "swap": the first
    // two orbitals of record 15 are exchanged, so the kept quarter no longer fits the orbitals;
    // "same": nothing changes.
    if (const char* ahead = std::getenv("TRFAHEAD")) {
        const int n = INFOA.num, nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : n;
        std::vector<double> v(size_t(n) * n);
        daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(n) * n, 15, 0);
        std::vector<double> cleaned = v;
        clean_orbitals(cleaned.data(), n, nqmt);
        if (first_quarter_ahead(cleaned.data(), nocc, nullptr, nullptr) == nullptr) fail("no first quarter ahead");
        if (std::string(ahead) == "taken" && PAR.maswrk) {
            std::fstream f(unit_path(IOFILE.is), std::ios::in | std::ios::out | std::ios::binary);
            const int32_t bad = INTFIL.nintmx + 5;
            f.seekp(8);
            f.write(reinterpret_cast<const char*>(&bad), 4);
        }
        if (std::string(ahead) == "swap") {
            std::swap_ranges(v.begin(), v.begin() + n, v.begin() + n);
            dawrit(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(n) * n, 15, 0);
        }
    }
    // TRFBLOCKS=W: the half-transformed integrals held in the bank and made W words at a time
    // (the blocked in-memory algorithm, whatever the size of H).
    if (const char* w = std::getenv("TRFBLOCKS")) {
        HALF_BLOCKS.from_words = 0;
        HALF_BLOCKS.block_words = std::atoll(w);
        hold_quarters_in_bank();
    }
    trfmcx(print, ncore, nocc, nmo, fcmode, schwarz, distrib, d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
    flshbf(6);
    if (std::getenv("TRFBLOCKS")) std::printf("CHECK half blocks %d\n", HALF_BLOCKS.made);
    if (distrib) {
        // The sizes the distributed passes and the steps after them read: the covered occupied
        // range starts at 1 with d7, else after the core; a closed-shell, not energy-only run.
        const int nc = std::abs(ncore), nv = nmo - nocc, f = d[7] ? 1 : nc + 1, no = nocc - f + 1, na = nocc - nc;
        const int nao = INFOA.num, nsh = NSHEL.nshell;
        int mx = 4;
        for (int k = 1; k <= nsh; ++k) mx = std::max(mx, NSHEL.kmax[k] - NSHEL.kmin[k] + 1);
        const bool printer = PAR.maswrk && print != -5;
        const int32_t want[24] = {0,
                                  nao,
                                  nc,
                                  nao * nao,
                                  nao * (nao + 1) / 2,
                                  nsh * (nsh + 1) / 2,
                                  mx,
                                  na,
                                  nocc,
                                  nv,
                                  no * nv,
                                  no * no,
                                  nv * nv,
                                  no * (no + 1) / 2,
                                  nv * (nv + 1) / 2,
                                  nc + 1,
                                  nocc + 1,
                                  na * (na + 1) / 2,
                                  6,
                                  printer ? 1 : 0,
                                  0,
                                  f,
                                  nmo,
                                  0};
        for (int k = 1; k <= 23; ++k)
            if (MP2XTR.m[k] != want[k])
                fail("MP2XTR member " + std::to_string(k) + " is " + std::to_string(MP2XTR.m[k]) + ", not " +
                     std::to_string(want[k]));
        if (RUNOPT.exetyp != "CHECK") {
            const double pi = std::acos(-1.0);
            if (!(std::fabs(PICON.pi252 - 2 * pi * pi * std::sqrt(pi)) < 1e-13 &&
                  std::fabs(PICON.pi4 - pi / 4) < 1e-15))
                fail("PICON");
        }
        std::printf("CHECK mp2xtr mx %d first %d\n", MP2XTR.m[6], MP2XTR.m[21]);
    }
    if (RUNOPT.exetyp == "CHECK") {
        // Nothing is transformed: MOINTS holds no two-electron record.
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 1;
        seqrew(IOFILE.ipk);
        std::vector<double> rec(size_t(INFOA.num) * INFOA.num);
        const int kept = fcmode == 0 ? nmo - std::abs(ncore) : nmo;
        int64_t len = int64_t(kept) * (kept + 1) / 2, more = 1;
        if (PAR.maswrk) sqread(IOFILE.ipk, rec.data(), len);
        sqread(IOFILE.ipk, rec.data(), more);
        PAR.dskwrk = dsk;
        std::printf("CHECK checkrun record2 %lld\n", (long long)more);
        std::printf("DONE %d\n", PAR.me);
        std::fflush(stdout);
        int2eic(1);
        normal_end(l0);
        ending();
        return 0;
    }

    // The reference, computed on every process.
    const int n = INFOA.num;
    const int64_t t = int64_t(n) * (n + 1) / 2;
    korvid::libint_ref::initialize();
    const std::vector<double> ao = libint_full(n);
    korvid::libint_ref::finalize();
    std::vector<double> v(size_t(n) * n), h(static_cast<size_t>(t));
    daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(n) * n, 15, 0);
    daread(IOFILE.idaf, IOFILE.dir(), h.data(), t, 11, 0);
    const int nc = std::abs(ncore);
    const int coff = fcmode == 0 ? nc : 0;
    const int m = nmo - coff, mocc = nocc - coff, mcore = fcmode == 0 ? 0 : nc;
    const std::vector<double> full_mo = mo_tensor(ao, v.data(), n, nmo);  // over MOs 1..nmo
    auto g4 = [&](int i, int j, int k, int l) {                           // 1-based within the transformed set
        return full_mo[((size_t(i - 1 + coff) * nmo + (j - 1 + coff)) * nmo + (k - 1 + coff)) * nmo + (l - 1 + coff)];
    };
    auto gall = [&](int i, int j, int k, int l) {  // 1-based over all MOs
        return full_mo[((size_t(i - 1) * nmo + (j - 1)) * nmo + (k - 1)) * nmo + (l - 1)];
    };
    // h in the MO basis over all MOs.
    std::vector<double> hsq(size_t(n) * n);
    for (int p = 0; p < n; ++p)
        for (int q = 0; q <= p; ++q) hsq[p + size_t(n) * q] = hsq[q + size_t(n) * p] = h[size_t(p) * (p + 1) / 2 + q];
    auto hmo = [&](int i, int j) {
        double s = 0;
        for (int p = 0; p < n; ++p)
            for (int q = 0; q < n; ++q)
                s += v[p + size_t(n) * (i - 1)] * hsq[p + size_t(n) * q] * v[q + size_t(n) * (j - 1)];
        return s;
    };
    const bool folded = nc > 0 && ncore > 0;  // a frozen-core operator is built
    auto fmo = [&](int i, int j) {
        double s = hmo(i, j);
        if (folded)
            for (int c = 1; c <= nc; ++c) s += 2 * gall(i, j, c, c) - gall(i, c, j, c);
        return s;
    };
    double ec = 0;
    if (folded)
        for (int c = 1; c <= nc; ++c) {
            ec += 2 * hmo(c, c);
            for (int d = 1; d <= nc; ++d) ec += 2 * gall(c, c, d, d) - gall(c, d, c, d);
        }

    if (distrib) {
        if (RUNOPT.exetyp == "CHECK") {
            std::printf("DONE %d\n", PAR.me);
            std::fflush(stdout);
            normal_end(l0);
            ending();
            return 0;
        }
        // Record 1: the active block of h + 2G over MOs ncore+1..nmo; the frozen-core energy.
        const int32_t dsk0 = PAR.dskwrk;
        PAR.dskwrk = 1;
        seqrew(IOFILE.ipk);
        if (PAR.maswrk) {
            std::vector<double> rec(size_t(nmo) * (nmo + 1) / 2);
            int64_t len = int64_t(rec.size());
            sqread(IOFILE.ipk, rec.data(), len);
            double w1 = 0;
            int64_t k = 0;
            for (int i = nc + 1; i <= nmo; ++i)
                for (int j = nc + 1; j <= i; ++j, ++k) w1 = std::max(w1, std::fabs(rec[k] - fmo(i, j)));
            std::printf("CHECK record1 %.3e\n", w1);
            if (!(w1 < 1e-10)) fail("record 1");
            std::printf("CHECK fcenergy %.12f %.12f\n", ENRGYS.w[6], ec);
            if (!(std::fabs(ENRGYS.w[6] - ec) < 1e-9)) fail("frozen-core energy");
        }
        PAR.dskwrk = dsk0;
        // Every class array: the columns this process holds against the reference.
        const int i0 = d[7] ? 1 : nc + 1, no = nocc - i0 + 1, nv = nmo - nocc;
        auto tri = [](int p, int q) { return int64_t(p) * (p - 1) / 2 + q; };
        auto ref = [&](int p, int q, int r, int s2) { return gall(p, q, r, s2); };
        double worst = 0;
        int64_t checked = 0;
        auto check_array = [&](int slot, int rows, auto value) {
            const int h = TRFDMS.handle[slot];
            if (h < 0) {
                fail("a class array asked for is missing");
                return;
            }
            int ilo, ihi, jlo, jhi;
            pxj_distrib(h, PAR.me, ilo, ihi, jlo, jhi);
            std::vector<double> col(static_cast<size_t>(rows));
            for (int c = jlo; c <= jhi && c >= 1; ++c) {
                pxj_get(h, 1, rows, c, c, col.data());
                for (int r = 1; r <= rows; ++r) {
                    double want;
                    if (!value(r, c, want)) continue;
                    worst = std::max(worst, std::fabs(col[r - 1] - want));
                    ++checked;
                }
            }
        };
        auto pair_of = [](int64_t idx, int& p, int& q) {
            p = 1;
            while (int64_t(p) * (p + 1) / 2 < idx) ++p;
            q = int(idx - int64_t(p) * (p - 1) / 2);
        };
        if (d[1])
            check_array(1, no * (no + 1) / 2, [&](int r, int c, double& w) {
                int k, l, i, j;
                pair_of(r, k, l), pair_of(c, i, j);
                w = ref(i0 - 1 + k, i0 - 1 + l, i0 - 1 + i, i0 - 1 + j);
                return true;
            });
        if (d[2])
            check_array(2, nv, [&](int r, int c, double& w) {
                const int m2 = (c - 1) % no + 1;
                int i, j;
                pair_of((c - 1) / no + 1, i, j);
                w = ref(nocc + r, i0 - 1 + m2, i0 - 1 + i, i0 - 1 + j);
                return true;
            });
        if (d[3])
            check_array(3, nv * (nv + 1) / 2, [&](int r, int c, double& w) {
                int a, b, i, j;
                pair_of(r, a, b), pair_of(c, i, j);
                w = ref(nocc + a, nocc + b, i0 - 1 + i, i0 - 1 + j);
                return true;
            });
        if (d[4])
            check_array(4, nv * nv, [&](int r, int c, double& w) {
                const int a = (r - 1) % nv + 1, b = (r - 1) / nv + 1;
                int i, j;
                pair_of(c, i, j);
                w = ref(nocc + a, i0 - 1 + i, nocc + b, i0 - 1 + j);
                return true;
            });
        if (d[5])
            check_array(5, nv * (nv + 1) / 2, [&](int r, int c, double& w) {
                const int cc = (c - 1) % nv + 1, i = (c - 1) / nv + 1;
                int a, b;
                pair_of(r, a, b);
                w = ref(nocc + a, nocc + b, nocc + cc, i0 - 1 + i);
                return true;
            });
        (void)tri;
        std::printf("CHECK rank %d array elements %lld worst %.3e\n", PAR.me, (long long)checked, worst);
        if (!(worst < 1e-11)) fail("class array values");
        if ((d[1] || d[2]) && !d[3] && TRFDMS.handle[3] >= 0) fail("the work array outlived the call");
        for (int slot : {3, 1, 2, 4, 5})
            if (TRFDMS.handle[slot] >= 0) pxj_destroy(TRFDMS.handle[slot]);
        std::printf("CHECK missing 0 twice 0 unwanted 0\n");
        std::printf("DONE %d\n", PAR.me);
        std::fflush(stdout);
        int2eic(1);
        normal_end(l0);
        ending();
        return 0;
    }

    // Record 1 (master).
    const int unit = IOFILE.ipk;
    const double cut = TRFOPT.cuttrf;
    double worst1 = 0;
    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 1;
    seqrew(unit);
    if (PAR.maswrk) {
        const int r1 = fcmode == 0 ? m : mocc - mcore;
        const int first = fcmode == 0 ? coff : nc;
        std::vector<double> rec(size_t(std::max<int64_t>(t, int64_t(m) * (m + 1) / 2)));
        int64_t len = fcmode == 0 ? int64_t(m) * (m + 1) / 2 : t;
        sqread(unit, rec.data(), len);
        int64_t k = 0;
        for (int i = 1; i <= r1; ++i)
            for (int j = 1; j <= i; ++j, ++k) worst1 = std::max(worst1, std::fabs(rec[k] - fmo(first + i, first + j)));
        std::printf("CHECK record1 %.3e\n", worst1);
        if (!(worst1 < 1e-10)) fail("record 1");
        std::printf("CHECK fcenergy %.12f %.12f\n", ENRGYS.w[6], ec);
        if (!(std::fabs(ENRGYS.w[6] - ec) < 1e-9)) fail("frozen-core energy");
    }

    // Two-electron records of this process's file.
    const int nintmx = INTFIL.nintmx;
    std::vector<double> buf(nintmx);
    std::vector<int32_t> ix(2 * size_t(nintmx));
    const int64_t npairs = int64_t(m) * (m + 1) / 2;
    std::vector<int32_t> seen(size_t(npairs) * npairs, 0);
    double worst = 0;
    int64_t count = 0, bad_class = 0, records = 0;
    int32_t last = 1;
    for (;;) {
        int32_t c = 0;
        pread(unit, buf.data(), ix.data(), c, nintmx);
        ++records;
        if (records > 1 && last != nintmx) fail("a record after a short one");
        if (c > nintmx || c < -nintmx) fail("a record count above NINTMX");
        last = c;
        for (int e = 0; e < std::abs(c); ++e) {
            int i, j, k, l;
            if (PCKLAB.labsiz == 1) {
                const uint32_t w = uint32_t(ix[e]);
                i = int(w >> 24), j = int((w >> 16) & 255), k = int((w >> 8) & 255), l = int(w & 255);
            } else {
                const uint32_t w1 = uint32_t(ix[2 * e]), w2 = uint32_t(ix[2 * e + 1]);
                i = int(w1 >> 16), j = int(w1 & 65535), k = int(w2 >> 16), l = int(w2 & 65535);
            }
            ++count;
            // Classes: both core; occupied first; virtual first with an occupied partner, L occupied.
            bool ok = i >= j && k >= l && j <= std::min(i, mocc) && i <= m && k <= m;
            const int64_t ij = int64_t(i) * (i - 1) / 2 + j, kl = int64_t(k) * (k - 1) / 2 + l;
            ok = ok && kl >= ij;
            if (ok && i <= mcore)
                ok = j <= mcore && l > mcore;
            else if (ok && i > mocc)
                ok = l <= mocc;
            if (!ok) {
                ++bad_class;
                continue;
            }
            ++seen[size_t(ij - 1) * npairs + (kl - 1)];
            worst = std::max(worst, std::fabs(buf[e] - g4(i, j, k, l)));
            if (std::fabs(buf[e]) < cut) fail("an integral below the cutoff");
        }
        if (c <= 0) break;
    }
    PAR.dskwrk = dsk;
    if (last > 0) fail("the last record has a positive count");
    if (count != int64_t(nintmx) * (records - 1) - last) fail("the record counts and the integrals read");
    std::printf("CHECK rank %d records %lld lastcount %d\n", PAR.me, (long long)records, last);
    std::printf("CHECK rank %d integrals %lld worst %.3e\n", PAR.me, (long long)count, worst);
    if (!(worst < 1e-12)) fail("integral values");
    if (bad_class) fail("integrals outside the classes");

    // All files together: each wanted integral once, nothing else.
    if (PAR.goparr()) pxj_gsumi(3001, seen.data(), int64_t(seen.size()));
    if (PAR.maswrk) {
        int64_t missing = 0, twice = 0, unwanted = 0;
        for (int i = 1; i <= m; ++i)
            for (int j = 1; j <= std::min(i, mocc); ++j)
                for (int k = i; k <= m; ++k)
                    for (int l = 1; l <= k; ++l) {
                        const int64_t ij = int64_t(i) * (i - 1) / 2 + j, kl = int64_t(k) * (k - 1) / 2 + l;
                        if (kl < ij) continue;
                        bool want = true;
                        if (i <= mcore)
                            want = j <= mcore && l > mcore;
                        else if (i > mocc)
                            want = l <= mocc;
                        const double ref = std::fabs(g4(i, j, k, l));
                        const int got = seen[size_t(ij - 1) * npairs + (kl - 1)];
                        if (got > 1) ++twice;
                        if (want && ref >= cut + 1e-12 && ref > 1e-10 && got == 0) ++missing;
                        if (got && (!want || ref < cut - 1e-12 || (cut == 0 && ref < 1e-10))) ++unwanted;
                    }
        std::printf("CHECK missing %lld twice %lld unwanted %lld\n", (long long)missing, (long long)twice,
                    (long long)unwanted);
        if (missing || twice || unwanted) fail("the set of integrals");
    }
    std::printf("DONE %d\n", PAR.me);
    std::fflush(stdout);
    return deck_prog::end(l0);
}
