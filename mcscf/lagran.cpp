// The CI Lagrangian of a GUGA CI, L(m, n) = sum_k h(m, k) g(n, k) + sum_k sum_{r>=s} w_rs (mk|rs)
// G(nk, rs), over the CI orbitals, from the MO integrals (MOINTS) and the densities (WORK15),
// for the CI gradient: dictionary record 404. The integrals and densities meet as two square
// matrices over orbital pairs, in memory or block by block through the sort file DASORT.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "ci/guga.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/rafile.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "input/nameio.h"
#include "integrals/integrals.h"
#include "mcscf/mcscf.h"
#include "mcscf/mcscf_internal.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

inline int64_t ia(int64_t p) { return p * (p - 1) / 2; }

struct LagIo {
    int u9 = 0, u15 = 0;
    int64_t nintmx = 0;
    int labsiz = 2;
    std::vector<double> buf;
    std::vector<int32_t> lab;
};

// Every labelled value of a file from where it stands: f(p, q, r, s, value), each pair with its
// larger orbital first.
template <class F>
void stream_file(LagIo& io, int unit, F&& f) {
    for (;;) {
        int32_t nx = 0;
        pread(unit, io.buf.data(), io.lab.data(), nx, io.nintmx);
        if (nx == 0) break;
        const int64_t m = std::abs(int64_t(nx));
        if (m > io.nintmx) abrt();
        for (int64_t e = 0; e < m; ++e) {
            int p, q, r, s;
            unpack_label(io.lab.data(), e, io.labsiz, p, q, r, s);
            if (p < q) std::swap(p, q);
            if (r < s) std::swap(r, s);
            f(p, q, r, s, io.buf[size_t(e)]);
        }
        if (nx < 0) break;
    }
}

// The integral file after its one-electron record. In a parallel run only the master's file
// holds that record; the others hold their shares of the two-electron integrals only.
void rewind_integrals(int u9) {
    seqrew(u9);
    if (PAR.maswrk) seqadv(u9);
}

// The square form (nt x nt) of a whole labelled file.
void lgrrd(LagIo& io, int unit, int64_t nt, double* sq) {
    std::fill(sq, sq + nt * nt, 0.0);
    stream_file(io, unit, [&](int p, int q, int r, int s, double v) {
        const int64_t pq = ia(p) + q, rs = ia(r) + s;
        sq[(pq - 1) + nt * (rs - 1)] = v;
        sq[(rs - 1) + nt * (pq - 1)] = v;
    });
}

// x = X(pq, uv) into L by the pairs' shared orbital.
inline void accumulate(double* l, int n, int p, int q, int u, int v, double x) {
    auto L = [&](int a, int b) -> double& { return l[size_t(a - 1) + size_t(n) * (b - 1)]; };
    if (q == v) L(p, u) += x;
    if (q == u && u != v) L(p, v) += x;
    if (p == v && p != q) L(q, u) += x;
    if (p == u && u != v && p != q) L(q, v) += x;
}

// The pair (p, q), p >= q, of pair index k (from 1).
void unpair(int64_t k, int& p, int& q) {
    p = int((1 + std::sqrt(8.0 * double(k) - 7.0)) / 2);
    while (ia(p + 1) < k) ++p;
    while (ia(p) >= k) --p;
    q = int(k - ia(p));
}

bool pairs_meet(int p, int q, int u, int v) { return q == v || q == u || p == v || p == u; }

void lgrcor_impl(double* l, double* sqi, double* sqd, int n, int64_t nt) {
    std::fill(l, l + int64_t(n) * n, 0.0);
    std::vector<int> pp(size_t(nt) + 1), qq(size_t(nt) + 1);
    for (int64_t k = 1; k <= nt; ++k) unpair(k, pp[size_t(k)], qq[size_t(k)]);
    for (int64_t rs = 1; rs <= nt; ++rs)
        if (pp[size_t(rs)] != qq[size_t(rs)])
            for (int64_t uv = 0; uv < nt; ++uv) sqd[(rs - 1) + nt * uv] *= 2;
    // X = SQI^T SQD' (SQI symmetric), over the shared orbital only.
    std::vector<double> x(size_t(nt) * nt);
    dgemm('T', 'N', int(nt), int(nt), int(nt), sqi, int(nt), sqd, int(nt), x.data(), int(nt));
    for (int64_t uv = 1; uv <= nt; ++uv)
        for (int64_t pq = 1; pq <= nt; ++pq) {
            const int p = pp[size_t(pq)], q = qq[size_t(pq)], u = pp[size_t(uv)], v = qq[size_t(uv)];
            if (pairs_meet(p, q, u, v)) accumulate(l, n, p, q, u, v, x[size_t((pq - 1) + nt * (uv - 1))]);
        }
}

// One file's square blocks on DASORT: block (I, J), rows in strip I and columns in strip J, at
// record offset + (I - 1) nstrp + J. Each strip reads the file once and keeps every element whose
// row falls in it, in both orders, so that all its blocks come out whole.
void lgrcan(LagIo& io, int uda, int32_t* ioda, int64_t larea, int unit, bool densities, int64_t offset, int64_t w,
            int64_t nstrp, bool print) {
    std::vector<double> strip(size_t(w * w * nstrp));
    int64_t nin = 0, nonzero = 0, total = 0;
    auto put = [&](int64_t row, int64_t col, double v) { strip[size_t(row + w * (col - 1))] = v; };
    for (int64_t I = 1; I <= nstrp; ++I) {
        std::fill(strip.begin(), strip.end(), 0.0);
        const int64_t lo = (I - 1) * w + 1, hi = I * w;
        if (densities)
            seqrew(unit);
        else
            rewind_integrals(unit);
        stream_file(io, unit, [&](int p, int q, int r, int s, double v) {
            const int64_t pq = ia(p) + q, rs = ia(r) + s;
            if (I == 1) ++nin;
            if (pq >= lo && pq <= hi) put(pq - lo, rs, v);
            if (rs >= lo && rs <= hi) put(rs - lo, pq, v);
        });
        for (int64_t J = 1; J <= nstrp; ++J) {
            const double* blk = strip.data() + (J - 1) * larea;
            rawrit(uda, ioda, blk, larea, int(offset + (I - 1) * nstrp + J), 0);
            for (int64_t k = 0; k < larea; ++k) nonzero += blk[k] != 0;
            total += larea;
        }
    }
    if (print)
        fwrite(IOFILE.iw,
               "(1X,'STATISTICS FOR PROCESSING THE ',A,':',/,1X,I10,' NONZERO INPUT VALUES ON TRIANGULAR CANONICAL "
               "FILE',I3,/,1X,I10,' NONZERO OUTPUT VALUES, OF',/,1X,I10,' TOTAL OUTPUT VALUES ON SQUARE CANONICAL "
               "FILE',I3)",
               std::string(densities ? "TWO PARTICLE DENSITY MATRIX" : "TRANSFORMED INTEGRALS"), nin, unit, nonzero,
               total, uda);
}

// A strip (w rows by w nstrp columns) back from its nstrp blocks.
void read_strip(int uda, int32_t* ioda, int64_t larea, int64_t first_record, int64_t nstrp, double* strip) {
    for (int64_t J = 1; J <= nstrp; ++J)
        raread(uda, ioda, strip + (J - 1) * larea, larea, int(first_record + J - 1), 0);
}

// The contraction from DASORT: groups of mxstrp integral strips against every density strip.
void lgrng2(int uda, int32_t* ioda, int64_t larea, double* l, int n, int64_t nt, int64_t w, int64_t nstrp,
            int64_t mxstrp) {
    std::fill(l, l + int64_t(n) * n, 0.0);
    const int64_t cols = w * nstrp;
    std::vector<double> ints(size_t(mxstrp * w * cols)), dens(size_t(w * cols)), x(size_t(w * w));
    std::vector<int> pp(size_t(cols) + 1, 0), qq(size_t(cols) + 1, 0);
    for (int64_t k = 1; k <= nt; ++k) unpair(k, pp[size_t(k)], qq[size_t(k)]);
    for (int64_t g0 = 1; g0 <= nstrp; g0 += mxstrp) {
        const int64_t ng = std::min(mxstrp, nstrp - g0 + 1);
        for (int64_t k = 0; k < ng; ++k) {
            double* st = ints.data() + k * w * cols;
            read_strip(uda, ioda, larea, (g0 + k - 1) * nstrp + 1, nstrp, st);
            for (int64_t rs = 1; rs <= nt; ++rs)
                if (pp[size_t(rs)] != qq[size_t(rs)])
                    for (int64_t a = 0; a < w; ++a) st[a + w * (rs - 1)] *= 2;
        }
        for (int64_t T = 1; T <= nstrp; ++T) {
            read_strip(uda, ioda, larea, nstrp * nstrp + (T - 1) * nstrp + 1, nstrp, dens.data());
            for (int64_t k = 0; k < ng; ++k) {
                // x(pq, uv) = sum_rs (pq|rs) G(uv, rs) over the rows of the two strips.
                dgemm('N', 'T', int(w), int(w), int(cols), ints.data() + k * w * cols, int(w), dens.data(), int(w),
                      x.data(), int(w));
                for (int64_t b = 0; b < w; ++b) {
                    const int64_t uv = (T - 1) * w + b + 1;
                    if (uv > nt) break;
                    for (int64_t a = 0; a < w; ++a) {
                        const int64_t pq = (g0 + k - 1) * w + a + 1;
                        if (pq > nt) break;
                        const int p = pp[size_t(pq)], q = qq[size_t(pq)], u = pp[size_t(uv)], v = qq[size_t(uv)];
                        if (pairs_meet(p, q, u, v)) accumulate(l, n, p, q, u, v, x[size_t(a + w * b)]);
                    }
                }
            }
        }
    }
}

// The one-electron part, sum_k h(m, k) g(n, k), from the first record of the integral file and
// the density record behind the two-particle elements.
void lgrng1(LagIo& io, double* l, int n, int64_t nt) {
    if (!PAR.maswrk) return;
    std::vector<double> h(static_cast<size_t>(nt)), g(static_cast<size_t>(nt));
    // The density record follows the elements: read them through first.
    seqrew(io.u15);
    stream_file(io, io.u15, [](int, int, int, int, double) {});
    int64_t len = nt;
    sqread(io.u15, g.data(), len);
    seqrew(io.u9);
    int64_t len1 = nt;
    sqread(io.u9, h.data(), len1);
    seqrew(io.u9);
    seqrew(io.u15);
    if (len != nt || len1 != nt) {
        if (PAR.maswrk)
            fwrite(IOFILE.iw, "(1X,'ERROR READING FILE',I4,' ON NODE',I5,' LENGTH=',I10)", len != nt ? io.u15 : io.u9,
                   PAR.me, nt);
        abrt();
    }
    auto P = [&](const std::vector<double>& v, int a, int b) {
        return v[size_t(ia(std::max(a, b)) + std::min(a, b) - 1)];
    };
    for (int m = 1; m <= n; ++m)
        for (int nn = 1; nn <= n; ++nn) {
            double s = 0;
            for (int k = 1; k <= n; ++k) s += P(h, m, k) * P(g, nn, k);
            l[size_t(m - 1) + size_t(n) * (nn - 1)] += s;
        }
}

}  // namespace

void lgrcor(double* l, double* sqi, double* sqd, int n, int64_t nt) { lgrcor_impl(l, sqi, sqd, n, nt); }

void lgrout(const double* a, int rows, int cols) {
    const int iw = IOFILE.iw;
    for (int c0 = 0; c0 < cols; c0 += 8) {
        const int c1 = std::min(cols, c0 + 8);
        fwrite(iw, "(/)");
        for (int r = 0; r < rows; ++r) {
            std::vector<double> v;
            for (int c = c0; c < c1; ++c) v.push_back(a[size_t(r) + size_t(rows) * c]);
            fwrite(iw, "(I5,8F15.10)", r + 1, v);
        }
    }
}

void cilgrn(int32_t print) {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const bool check = RUNOPT.exetyp == "CHECK";
    const bool p = master && (print != -5 || RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "LAGRAN");
    if (p) fwrite(iw, "(/,10X,30(1H-),/,10X,'CI LAGRANGIAN MATRIX FORMATION',/,10X,30(1H-))");
    LagIo io;
    io.u9 = IOFILE.ipk, io.u15 = CIFILS.nft15;
    io.nintmx = INTFIL.nintmx;
    io.labsiz = PCKLAB.labsiz;
    int32_t ndar = 4000, ldar = int32_t(io.nintmx), nword = 0, nomem = 0;
    {
        static const Word8 names[4] = {"NDAR", "LDAR", "NWORD", "NOMEM"};
        static const int32_t types[4] = {NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER};
        void* const vars[4] = {&ndar, &ldar, &nword, &nomem};
        if (nameio(IOFILE.ir, Word8("LAGRAN"), 4, names, types, vars) == 2) {
            if (master) fwrite(iw, "(1X,'NAMELIST $LAGRAN SYNTAX ERROR FOUND. STOP.')");
            abrt();
        }
    }
    if (p)
        fwrite(iw,
               "(/,5X,'INPUT TO CONTROL LAGRANGIAN FORMATION:',/,5X,'NWORD=',I10,'  NDAR=',I8,/,5X,'NOMEM=',I10,'  "
               "LDAR=',I8)",
               nword, ndar, nomem, ldar);
    const int64_t got = gotfm();
    const int64_t avail = (nword > 0 && nword < got) ? int64_t(nword) : got;
    int32_t hdr[12] = {};
    std::vector<double> label(10);
    seqrew(CIFILS.nft11);
    rddrt(CIFILS.nft11, hdr, label.data());
    seqrew(CIFILS.nft11);
    const int n = hdr[1];
    const int64_t nt = int64_t(n) * (n + 1) / 2;
    io.buf.assign(size_t(io.nintmx), 0.0);
    io.lab.assign(size_t(label_count(io.labsiz, io.nintmx, MACHIN.nwdvar)) + 2, 0);
    const int64_t need = int64_t(n) * n + 2 * nt * nt + n + nt + 2 * io.nintmx;
    if (p) fwrite(iw, "(/,I10,' WORDS NEEDED (',I10,' AVAILABLE) TO FORM',' CI LAGRANGIAN IN MEMORY')", need, avail);
    std::vector<double> l(size_t(n) * n, 0.0);
    if (need <= avail && nomem != 1) {
        if (p) fwrite(iw, "(10X,'CHOOSING IN MEMORY FORMATION...')");
        if (!check) {
            McFrame f;
            double* sqi = f.take(nt * nt);
            double* sqd = f.take(nt * nt);
            rewind_integrals(io.u9);
            lgrrd(io, io.u9, nt, sqi);
            seqrew(io.u15);
            lgrrd(io, io.u15, nt, sqd);
            lgrcor_impl(l.data(), sqi, sqd, n, nt);
        }
    } else {
        if (p) fwrite(iw, "(10X,'CHOOSING OUT OF MEMORY FORMATION...')");
        const int64_t w0 = int64_t(std::sqrt(double(ldar)));
        const int64_t fixed = int64_t(n) * n + n + ndar + io.nintmx + io.nintmx * io.labsiz;
        if (avail < fixed) {
            if (master) fwrite(iw, "(1X,'NEED MORE MEMORY. INCREASE BY AT LEAST',I10,' WORDS')", nt + fixed - avail);
            abrt();
        }
        const int64_t s = (avail - fixed) / nt;
        if (s == 0) {
            if (master) fwrite(iw, "(1X,'NEED MORE MEMORY. INCREASE BY AT LEAST',I10,' WORDS')", nt);
            abrt();
        }
        int64_t k = 1;
        while (s / (k + 1) > w0) ++k;
        const int64_t w = s / (k + 1);
        if (w < 1) {
            if (master) fwrite(iw, "(1X,'NEED MORE MEMORY. INCREASE BY AT LEAST',I10,' WORDS')", nt);
            abrt();
        }
        const int64_t nstrp = (nt - 1) / w + 1, nsquar = 2 * nstrp * nstrp, larea = w * w;
        const int64_t mxstrp = std::min(k, nstrp);
        if (ndar < nsquar) {
            if (master)
                fwrite(iw,
                       "(1X,'NEED MORE DISK SPACE -NDAR- AND/OR MEMORY -NWORD-',/,1X,'GIVEN NGOT,NDAR,LDAR =',3I10,/,"
                       "1X,'CALCULATED LWIDTH,NXSTRP,MXSTRP,NGSTRP,NSQUAR,LAREA=',6I5)",
                       avail, ndar, ldar, w, nstrp, mxstrp, nstrp, nsquar, larea);
            abrt();
        }
        const int64_t need2 = int64_t(n) * n + n + 2 * io.nintmx + larea * nstrp * mxstrp + larea * nstrp + nsquar;
        if (p)
            fwrite(iw,
                   "(1X,'GIVEN NDAR, LDAR, NWORD     = ',3I10,/,1X,'USED  NDAR, LDAR, NWORD     = ',3I10,/,1X,"
                   "'LWIDTH,NXSTRP,MXSTRP,NGSTRP = ',4I10)",
                   ndar, ldar, avail, nsquar, larea, need2, w, nstrp, mxstrp, nstrp);
        const int uda = CIFILS.idaf20;
        std::vector<int32_t> ioda(size_t(nsquar) + 2, -1);
        raopen(uda, ioda.data() + 1, 0, int(nsquar), larea, 0);
        if (!check) {
            lgrcan(io, uda, ioda.data() + 1, larea, io.u9, false, 0, w, nstrp, p);
            lgrcan(io, uda, ioda.data() + 1, larea, io.u15, true, nstrp * nstrp, w, nstrp, p);
            lgrng2(uda, ioda.data() + 1, larea, l.data(), n, nt, w, nstrp, mxstrp);
        }
        raclos(uda, "DELETE");
    }
    if (check) {
        std::fill(l.begin(), l.end(), 0.0);
    } else {
        // The one-electron part on the master, which alone holds those integrals; the
        // two-electron part of every process is its share of the integrals.
        lgrng1(io, l.data(), n, nt);
        if (PAR.goparr()) pxj_gsumf(2601, l.data(), int64_t(n) * n);
    }
    if (print > 0 && master) lgrout(l.data(), n, n);
    wr(l.data(), int64_t(n) * n, 404);
    if (master) fwrite(iw, "(' ...... END OF CI LAGRANGIAN MATRIX FORMATION ......')");
    timit(1);
}

}  // namespace korvid
