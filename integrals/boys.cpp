// The Boys-function tables: the fit generator, the ERICFMT text, the reader gridin and the
// start-up eripre of the fast engines.
#include "integrals/boys.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "input/molecule.h"
#include "integrals/genr70.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "pxj/pxj.h"

namespace korvid {

// ---- generator ---------------------------------------------------------------------------------

long double ftmval(long double t, int n) {
    // F_n(T) = exp(-T) sum_k (2T)^k / ((2n+1)(2n+3)...(2n+2k+1)): every term positive, so no
    // digits are lost to cancellation (the alternating series loses them all near T = 26).
    long double term = 1.0L / (2 * n + 1), sum = term;
    const long double t2 = 2 * t;
    for (int k = 1; k < 100000; ++k) {
        term *= t2 / (2 * n + 2 * k + 1);
        sum += term;
        if (term < sum * 1e-21L) break;
    }
    return std::exp(-t) * sum;
}

namespace {

long double factorial(int n) {
    long double f = 1;
    for (int i = 2; i <= n; ++i) f *= i;
    return f;
}

// a_v = (2 - delta_v0) (-1)^v (B/2)^v sum_i d_(v+2i) (B/2)^(2i) / (i! (v+i)!), with d_k the k-th
// derivative factor (F_(m+k)(T0) for the Boys function, exp(-T0) for the exponential).
template <typename D>
long double chebyshev_coefficient(long double b, int v, D d) {
    const long double h = b / 2;
    long double sum = 0;
    for (int i = 0; i < 200; ++i) {
        const long double term = d(v + 2 * i) * std::pow(h, 2 * i) / (factorial(i) * factorial(v + i));
        sum += term;
        if (std::fabs(term) <= std::fabs(sum) * 1e-22L) break;
    }
    return (v == 0 ? 1.0L : 2.0L) * ((v & 1) ? -1.0L : 1.0L) * std::pow(h, v) * sum;
}

// Coefficients of the Chebyshev polynomial T_v in rising powers.
std::vector<long double> chebyshev_poly(int v) {
    std::vector<long double> a{1}, b{0, 1};
    if (v == 0) return a;
    for (int k = 1; k < v; ++k) {
        std::vector<long double> c(b.size() + 1, 0.0L);
        for (size_t i = 0; i < b.size(); ++i) c[i + 1] += 2 * b[i];
        for (size_t i = 0; i < a.size(); ++i) c[i] -= a[i];
        a = b;
        b = c;
    }
    return b;
}

// Fits f(T) on the interval of centre t0 = 2Bn, half-width B, as a polynomial in x = T/(2B):
// y = (T - t0)/B = 2x - 2n.
template <typename A>
void fit_point(int n, int nord, A coefficient, double* out) {
    std::vector<long double> c(size_t(nord) + 1, 0.0L);
    for (int v = 0; v <= nord; ++v) {
        const long double a = coefficient(v);
        const std::vector<long double> tv = chebyshev_poly(v);
        for (size_t j = 0; j < tv.size(); ++j) {
            if (tv[j] == 0) continue;
            // (2x - 2n)^j = sum_r binom(j, r) (-2n)^r (2x)^(j-r)
            long double binom = 1;
            for (size_t r = 0; r <= j; ++r) {
                c[j - r] +=
                    a * tv[j] * binom * std::pow(-2.0L * n, (long double)r) * std::pow(2.0L, (long double)(j - r));
                binom = binom * (long double)(j - r) / (long double)(r + 1);
            }
        }
    }
    for (int i = 0; i < 5; ++i) out[i] = i <= nord ? double(c[size_t(i)]) : 0.0;
}

}  // namespace

long double chebyg(long double b, long double t0, int v, int m) {
    return chebyshev_coefficient(b, v, [&](int k) { return ftmval(t0, m + k); });
}

long double chebyx(long double b, long double t0, int v) {
    const long double e = std::exp(-t0);
    return chebyshev_coefficient(b, v, [&](int) { return e; });
}

bool cheby(int mreq, int nord, double iexp, double tmax) {
    if (nord < 0 || nord > 4 || mreq < 0 || mreq > 16) return false;
    const long double eps = std::pow(10.0L, -(long double)iexp);
    const long double fac = factorial(nord + 1) * std::pow(2.0L, (long double)nord);
    const int tlast = mreq < 5 ? 4 : (mreq - 1) / 4 + 4;
    Fmttbl t = FMTTBL;
    t.fgrid.fill(0.0);
    t.xgrid.fill(0.0);
    t.finc.fill(0.0);
    for (int blk = 0; blk <= tlast; ++blk) {
        const int m = blk <= 4 ? blk : 4 * blk - 12;
        const long double b = std::pow(eps * fac * (2 * nord + 2 * m + 3), 1.0L / (nord + 1));
        t.finc[size_t(blk)] = double(1 / (2 * b));
        if (std::nearbyint(tmax * t.finc[size_t(blk)]) > FMT_POINTS - 1) return false;
        // Every point of the block is fitted, also those beyond TMAX: the table never holds zeros.
        for (int n = 0; n < FMT_POINTS; ++n)
            fit_point(
                n, nord, [&](int v) { return chebyg(b, 2 * b * n, v, m); },
                &t.fgrid[(size_t(blk) * FMT_POINTS + n) * 5]);
    }
    const long double bx = std::pow(eps * fac, 1.0L / (nord + 1));
    t.xinc = double(1 / (2 * bx));
    if (std::nearbyint(tmax * t.xinc) > FMT_XPOINTS - 1) return false;
    for (int n = 0; n < FMT_XPOINTS; ++n)
        fit_point(
            n, nord, [&](int v) { return chebyx(bx, 2 * bx * n, v); }, &t.xgrid[size_t(n) * 5]);
    t.tmax = tmax;
    t.nfit = nord;
    FMTTBL = t;
    return true;
}

std::string ericfmt_text() {
    const char* num = "(1P,3E25.16)";
    std::string s;
    auto line = [&](const std::string& l) { s += l + "\n"; };
    line("DATA FOR ERIC AND ROTATED AXIS INTEGRAL CODE'S GAMMA FUNCTION INTERPOLATION");
    line("FGRID INCREMENT VALUES");
    line(fformat(num, {std::span<const double>(FMTTBL.finc.data(), FMT_BLOCKS)}));
    line("FGRID TABLE");
    for (int p = 0; p < FMT_BLOCKS * FMT_POINTS; ++p)
        line(fformat(num, {std::span<const double>(&FMTTBL.fgrid[size_t(p) * 5], 5)}));
    line("XGRID INCREMENT, TMAX VALUE");
    line(fformat(num, {FMTTBL.xinc, FMTTBL.tmax}));
    line("XGRID TABLE");
    for (int p = 0; p < FMT_XPOINTS; ++p)
        line(fformat(num, {std::span<const double>(&FMTTBL.xgrid[size_t(p) * 5], 5)}));
    return s;
}

// ---- reader ------------------------------------------------------------------------------------

namespace {

constexpr int ERIC_UNIT = 2;

[[noreturn]] void table_stop(const std::string& why) {
    const char* p = std::getenv("ERICFMT");
    fwrite(IOFILE.iw, "(1X,'ERROR READING THE FM(T) TABLE FILE ERICFMT = ',A,/,1X,A)", p ? p : "(UNSET)", why);
    abrt();
}

// The table's lines, read at once, and the next one to take.
struct TableLines {
    std::vector<std::string> lines;
    size_t next = 0;
    const std::string* take() { return next < lines.size() ? &lines[next++] : nullptr; }
};

// One field of the table. Every run reads its 23 thousand 17-digit numbers, which strtod takes
// the slow, multiple-precision way; from_chars rounds them the same (both round correctly) at a
// fraction of the cost. A field it does not take whole goes to strtod, which decides as before.
double table_number(std::string_view f, const char* what) {
    const char* b = f.data();
    const char* end = b + f.size();
    while (b < end && *b == ' ') ++b;
    if (b < end && *b == '+' && b + 1 < end && b[1] != '-' && b[1] != '+') ++b;
    double x = 0;
    const auto r = std::from_chars(b, end, x);
    const char* e = r.ptr;
    while (e < end && *e == ' ') ++e;
    if (r.ec == std::errc() && e == end && std::isfinite(x)) return x;
    const std::string field(f);
    const char* c = field.c_str();
    char* ce = nullptr;
    x = std::strtod(c, &ce);
    while (ce && *ce == ' ') ++ce;
    if (ce == c || (ce && *ce != '\0') || !std::isfinite(x))
        table_stop(std::string("A NUMBER OF THE ") + what + " CANNOT BE READ: '" + field + "'");
    return x;
}

// Reads n numbers, three E25.16 fields to a line, each read starting on a new line.
void read_numbers(TableLines& t, double* v, int n, const char* what) {
    for (int i = 0; i < n; i += 3) {
        const std::string* line = t.take();
        if (!line) table_stop(std::string("THE FILE ENDS IN THE ") + what + ".");
        for (int k = 0; k < 3 && i + k < n; ++k) {
            // The field in a buffer of its own, Fortran's D exponents made E.
            char f[25];
            const size_t at = size_t(25 * k);
            const size_t len = line->size() > at ? std::min<size_t>(25, line->size() - at) : 0;
            for (size_t c = 0; c < len; ++c) {
                const char ch = (*line)[at + c];
                f[c] = ch == 'D' || ch == 'd' ? 'E' : ch;
            }
            v[i + k] = table_number(std::string_view(f, len), what);
        }
    }
}

void skip_line(TableLines& t, const char* what) {
    if (!t.take()) table_stop(std::string("THE FILE ENDS BEFORE THE ") + what + ".");
}

bool LOADED = false;

}  // namespace

bool fmt_loaded() { return LOADED; }

void gridin() {
    const int32_t dskwrk = PAR.dskwrk;
    PAR.dskwrk = 0;
    seqopn(ERIC_UNIT, "ERICFMT", "OLD", true, "FORMATTED");
    if (PAR.maswrk) {
        // Two heading lines, the increments, a heading, two lines a point of the F_m blocks, a
        // heading, the X increment and TMAX, a heading and two lines a point of the X table.
        const int64_t count = 2 + (FMT_BLOCKS + 2) / 3 + 1 + 2 * int64_t(FMT_BLOCKS) * FMT_POINTS + 1 + 1 + 1 + 2 * FMT_XPOINTS;
        TableLines t{seqread_lines(ERIC_UNIT, count)};
        skip_line(t, "INCREMENTS");
        skip_line(t, "INCREMENTS");
        read_numbers(t, FMTTBL.finc.data(), FMT_BLOCKS, "FGRID INCREMENTS");
        skip_line(t, "FGRID TABLE");
        for (int p = 0; p < FMT_BLOCKS * FMT_POINTS; ++p) read_numbers(t, &FMTTBL.fgrid[size_t(p) * 5], 5, "FGRID TABLE");
        skip_line(t, "XGRID INCREMENT");
        double xt[2];
        read_numbers(t, xt, 2, "XGRID INCREMENT AND TMAX");
        FMTTBL.xinc = xt[0], FMTTBL.tmax = xt[1];
        skip_line(t, "XGRID TABLE");
        for (int p = 0; p < FMT_XPOINTS; ++p) read_numbers(t, &FMTTBL.xgrid[size_t(p) * 5], 5, "XGRID TABLE");
        // Every T up to TMAX must land on a point of every table.
        if (!(FMTTBL.tmax > 0)) table_stop("TMAX IS NOT POSITIVE.");
        for (int b = 0; b < FMT_BLOCKS; ++b)
            if (!(FMTTBL.finc[b] > 0) || std::floor(FMTTBL.tmax * FMTTBL.finc[b] + 0.5) > FMT_POINTS - 1)
                table_stop("TMAX TIMES AN FGRID INCREMENT LIES OUTSIDE THE 451 POINTS OF THE TABLE.");
        if (!(FMTTBL.xinc > 0) || std::floor(FMTTBL.tmax * FMTTBL.xinc + 0.5) > FMT_XPOINTS - 1)
            table_stop("TMAX TIMES THE XGRID INCREMENT LIES OUTSIDE THE 1001 POINTS OF THE TABLE.");
    }
    seqclo(ERIC_UNIT, "KEEP");
    PAR.dskwrk = dskwrk;
    if (PAR.goparr() || PAR.nproc > 1) {
        pxj_bcast(241, 'F', FMTTBL.finc.data(), FMT_BLOCKS, PAR.master);
        pxj_bcast(242, 'F', FMTTBL.fgrid.data(), int64_t(FMTTBL.fgrid.size()), PAR.master);
        pxj_bcast(243, 'F', &FMTTBL.xinc, 1, PAR.master);
        pxj_bcast(244, 'F', &FMTTBL.tmax, 1, PAR.master);
        pxj_bcast(245, 'F', FMTTBL.xgrid.data(), int64_t(FMTTBL.xgrid.size()), PAR.master);
    }
    LOADED = true;
}

void eripre() {
    static bool first = true;
    if (first && PAR.maswrk) {
        const std::string dash(22, '-');
        fwrite(IOFILE.iw,
               "(/,20X,A,/,20X,'AO INTEGRAL TECHNOLOGY',/,20X,A,/,"
               "5X,'S,P,L SHELL ROTATED AXIS INTEGRALS, REPROGRAMMED BY',/,"
               "5X,'S,P,D,L SHELL ROTATED AXIS INTEGRALS PROGRAMMED BY',/,"
               "5X,'S,P,D,F,G SHELL TO TOTAL QUARTET ANGULAR MOMENTUM SUM 5,',/,"
               "5X,'S,P,D,F,G,L SHELL GENERAL RYS QUADRATURE PROGRAMMED BY')",
               dash, dash);
    }
    int lmax = 0;
    baschk(lmax);
    const int mmax = std::max(4, 4 * std::min(lmax, 4));
    baschk(lmax);
    const int nc = std::max(4, (lmax + 1) * (lmax + 2) / 2);
    ERIDAT.len = {1, nc, nc * nc, nc * nc * nc};
    if (first) {
        first = false;
        // A driver that shares its energies among process groups may have read the tables for all.
        if (!LOADED) gridin();
        FMTTBL.nfit = 4;
    }
    for (int k = 0; k < 16; ++k) FMTTBL.recodd[size_t(k)] = 1.0 / (2 * k + 1);
    for (int i = 0; i <= mmax && i <= 16; ++i) {
        double d = 1.0;
        for (int k = 1; k <= 2 * i - 1; k += 2) d *= k;
        FMTTBL.dfact[size_t(i)] = d;
    }
    INTAC2.v[0] = SHLT.cutoff * 0.01;
    INTAC2.v[1] = SHLT.cutoff * 0.0001;
    INTAC2.v[2] = 57.5645;
    for (int sh = 1; sh <= NSHEL.nshell; ++sh)
        for (int p = NSHEL.kstart[sh]; p < NSHEL.kstart[sh] + NSHEL.kng[sh]; ++p)
            MAXC.prim[size_t(p)] = std::max(
                {std::fabs(NSHEL.cs[size_t(p)]), std::fabs(NSHEL.cp[size_t(p)]), std::fabs(NSHEL.cd[size_t(p)])});
}

}  // namespace korvid
