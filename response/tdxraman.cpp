// The Raman spectrum of the extended response package: per-mode intensities and depolarisation
// ratios from the polarisability derivatives along the normal modes, grouped over degenerate
// modes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "response/tdxstore.h"

namespace korvid {

namespace {

// Groups modes of equal wavenumber (to 0.1 cm^-1) and equal intensity (to 0.1) into records of
// mean wavenumber, multiplicity, summed intensity, percent, mean ratios; returns the count.
template <class Data>
int group_modes(int nmode, Data data, double* groups, double& largest) {
    int ng = 0;
    double pw = 0, pi = 0;
    largest = 0;
    for (int k = 0; k < nmode; ++k) {
        double r[8];
        data(k, r);
        const double wn = r[0], in = r[4 + (data.hyper ? 1 : 0)];
        const double r1 = r[5 + (data.hyper ? 1 : 0)], r2 = r[6 + (data.hyper ? 1 : 0)];
        if (k == 0 || std::abs(in - pi) > 0.1 || std::abs(wn - pw) >= 0.1) {
            double* g = groups + 6 * ng++;
            std::fill(g, g + 6, 0.0);
        }
        double* g = groups + 6 * (ng - 1);
        g[0] += wn, g[1] += 1.0, g[2] += in, g[3] = 0.0, g[4] += r1, g[5] += r2;
        largest = std::max(largest, g[2]);
        pw = wn, pi = in;
    }
    for (int k = 0; k < ng; ++k) {
        double* g = groups + 6 * k;
        g[0] /= g[1], g[4] /= g[1], g[5] /= g[1];
        // With every intensity zero there is no strongest group to refer to: the percents stay 0.
        g[3] = largest > 0 ? g[2] * 100.0 / largest : 0.0;
    }
    return ng;
}

struct RamanData {
    const double* dalpha;
    const double* wmode;
    bool hyper = false;
    void operator()(int k, double* r) const { initramandata(r, dalpha + 9 * k, wmode[k]); }
};

struct HyperRamanData {
    const double* dbeta;
    const double* wmode;
    bool hyper = true;
    void operator()(int k, double* r) const { inithyperramandata(r, dbeta + 27 * k, wmode[k]); }
};

void print_table(int unit, const double* groups, int ng, double largest) {
    for (int k = 0; k < ng; ++k) {
        const double* g = groups + 6 * k;
        fwrite(unit, "(2X,F8.1,'|',F4.0,'|',F13.2,1X,'(',F5.1,')',2('|',F13.6))", g[0], g[1], g[2], g[3], g[4], g[5]);
    }
    fwrite(unit, "(2X,64('-'))");
    if (ng > 0 && largest == 0)
        fwrite(unit, "(2X,'(every intensity is zero: no percent of the strongest group)')");
    fwrite(unit, "(/,1X,67('*'))");
}

}  // namespace

void printramanx(int unit, const double* dalpha, int nmode, const double* wmode, double w, double* groups) {
    double largest = 0;
    const int ng = group_modes(nmode, RamanData{dalpha, wmode}, groups, largest);
    if (PAR.maswrk == 0) return;
    fwrite(unit, "(/,1X,67('*'))");
    fwrite(unit, "(/,1X,'Raman Intensity at omega = ',F10.6,/,5X,'Intensity expressed in [Ang.^4/AMU]')", w);
    fwrite(unit, "(2X,64('-'))");
    fwrite(unit,
           "(2X,'  Freq  |Mult|  Intensity     (%)  |','l-depol ratio|n-depol ratio',/,2X,' [cm^-1]|    |          "
           "           |','             |')");
    fwrite(unit, "(2X,64('-'))");
    print_table(unit, groups, ng, largest);
}

void printhyperramanx(int unit, const double* dbeta, int nmode, const double* wmode, double w, double* groups) {
    double largest = 0;
    const int ng = group_modes(nmode, HyperRamanData{dbeta, wmode}, groups, largest);
    if (PAR.maswrk == 0) return;
    fwrite(unit, "(/,1X,67('*'))");
    fwrite(unit,
           "(/,1X,'Hyper Raman Intensity at omega = ',F10.6,/,5X,'Intensity expressed in [Ang.^6 AMU^-1 "
           "StatVolt^-2]')",
           w);
    fwrite(unit, "(2X,64('-'))");
    fwrite(unit,
           "(2X,'  Freq  |Mult|  Intensity     (%)  |','n-depol ratio|p-depol ratio',/,2X,' [cm^-1]|    |          "
           "           |','             |')");
    fwrite(unit, "(2X,64('-'))");
    print_table(unit, groups, ng, largest);
}

void printhyperraman(int unit, const double* dbeta, int nmode, const double* wmode, double w) {
    int64_t off = 0;
    const int64_t size = 6 * int64_t(std::max(nmode, 1));
    newmem(off, size);
    printhyperramanx(unit, dbeta, nmode, wmode, w, FMCOM.x(off));
    deletemem(off, size);
}

void makehyperraman(double w) {
    const int nq = VEP.nmodes;
    if (getdbetadq(w, w, nullptr, 0) == 0) makedbetadxni(w, w);
    std::vector<double> dq(static_cast<size_t>(27) * std::max(nq, 1)), f(static_cast<size_t>(std::max(nq, 1)));
    if (nq <= 0 || getdbetadq(w, w, dq.data(), 1) == 0) abrtx("MAKEHYPERRAMAN:1");
    if (getfnm(f.data(), 1, nullptr, 0) == 0) abrtx("MAKEHYPERRAMAN:2");
    printhyperraman(IOFILE.iw, dq.data(), nq, f.data(), w);
    timit(1);
}

void printraman(int unit, const double* dalpha, int nmode, const double* wmode, double w) {
    int64_t off = 0;
    const int64_t size = 6 * int64_t(std::max(nmode, 1));
    newmem(off, size);
    printramanx(unit, dalpha, nmode, wmode, w, FMCOM.x(off));
    deletemem(off, size);
}

void makeraman(double w) {
    const int nq = VEP.nmodes;
    if (getdalphadq(w, nullptr, 0) == 0) makedalphadxni(w);
    std::vector<double> dq(static_cast<size_t>(9) * std::max(nq, 1)), f(static_cast<size_t>(std::max(nq, 1)));
    if (nq <= 0 || getdalphadq(w, dq.data(), 1) == 0 || getfnm(f.data(), 1, nullptr, 0) == 0) abrtx("MAKERAMAN:1");
    printraman(IOFILE.iw, dq.data(), nq, f.data(), w);
    timit(1);
}

}  // namespace korvid
