// Small routines the fragment steps share: packed pair and triple numbers, the closed-shell
// density, switches saved around a dispatcher call, the SCF threshold schedule of the monomer
// loop, the direct-SCF choice, group re-division, converger overrides, multipole banks, the
// embedding term of the energy-weighted density, centres and the whole-system AO numbering.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ci/trans.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/gpxj.h"
#include "core/linalg.h"
#include "core/records/contrl.h"
#include "core/records/mcscf.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"
#include "scf/scf.h"

namespace korvid {

// Inverts the pair number p = (i - 1)(i - 2) / 2 + j for i > j >= 1. Pairs run (2,1), (3,1),
// (3,2), (4,1), so p = 3 gives c = 3, t = 3 and the pair (3,2), while p = 4 gives c = 3 and (4,1).
void tribrk(int p, int m, int& i, int& j) {
    (void)m;
    const int c = int(0.5 + std::sqrt(2.0 * p + 0.5) + 1.0e-6);
    const int t = c * (c - 1) / 2;
    // When p equals the triangular number, it is the last pair of row c; otherwise it lies in row
    // c + 1.
    if (p == t) {
        i = c;
        j = c - 1;
    } else {
        i = c + 1;
        j = p - t;
    }
}

// Inverts the number of a triple i > j > k. Here q / 3 + 1 / q is the real root n of n^3 - n = 6p,
// from which the row follows, and tribrk splits the remainder. For p = 2, e = 3 and f = 1, giving
// (4,2,1); p = 4 closes its row as (4,3,2).
void cubbrk(int p, int m, int& i, int& j, int& k) {
    (void)m;
    const double x = 162.0 * p;
    const double q = std::cbrt((x + std::sqrt(x * x - 108.0)) / 2);
    // The small addition keeps an exact root, such as 2 for p = 1, from being truncated to the
    // integer below.
    const int e = int(1 / q + q / 3 + 1.000001);
    const int f = e * (e - 1) * (e - 2) / 6;
    if (p == f) {
        i = e;
        tribrk((e - 1) * (e - 2) / 2, -1, j, k);
    } else {
        i = e + 1;
        tribrk(p - f, -1, j, k);
    }
}

// Writes the lower triangle row by row, with two electrons in each of the first nocc orbitals. The
// leading dimension ldv may be larger than n.
void dmtx2(double* d, const double* v, int nocc, int n, int ldv) {
    int64_t ij = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            double s = 0;
            for (int k = 0; k < nocc; ++k) s += v[i + int64_t(ldv) * k] * v[j + int64_t(ldv) * k];
            d[ij++] = 2 * s;
        }
}

// Mode 0 saves the two direct switches in the caller's variables, and any other mode restores
// them, so a saving call has to come first.
void fmosdir(int mode, int32_t& s1, int32_t& s2) {
    if (mode == 0) {
        s1 = OPTSCF.dirscf;
        s2 = TRFOPT.dirtrf;
    } else {
        OPTSCF.dirscf = s1;
        TRFOPT.dirtrf = s2;
    }
}

// Zeros in a mean "not given" and leave b as it was: a = {0, 3} over b = {5, 6} gives {5, 3}.
void nzcopy(int n, const double* a, double* b) {
    for (int i = 0; i < n; ++i)
        if (a[i] != 0) b[i] = a[i];
}

void fmomul() {
    const int keep = INFOA.mul;
    const int32_t* mult = fmo_i(FMO_MULT);
    if (FMORUN.istepf == 2) INFOA.mul = mult[FMORUN.ifrun - 1];
    // A pair takes the larger multiplicity of its two fragments, so 1 and 3 give 3. Steps other
    // than 2 and 4 keep the current value.
    if (FMORUN.istepf == 4) INFOA.mul = std::max(mult[FMORUN.ifrun - 1], mult[FMORUN.jfrun - 1]);
    if (INFOA.mul != keep && PAR.maswrk) {
        fwrite(6, "(1X)");
        fwrite(6, "(1X,'Warning: multiplicity was changed from',I2,' to',I2)", keep, INFOA.mul);
        fwrite(6, "(1X)");
    }
}

// The caller must keep itols, icuts and convs between calls: a call with dmax = 0 saves the run's
// thresholds there and sets loose ones, later calls tighten towards them, and a nonzero reset
// restores them. The test for dmax = 0 comes first and wins over reset.
void adjconv(int iter, double dmax, int32_t& itols, int32_t& icuts, double& convs, int reset) {
    if (dmax == 0) {
        itols = OUTPUT.itol;
        icuts = OUTPUT.icut;
        convs = SCFOPT.conv;
        OUTPUT.icut = 8;
        OUTPUT.itol = 16;
        SCFOPT.conv = 1.0e-5;
    } else if (reset != 0) {
        OUTPUT.icut = icuts;
        OUTPUT.itol = itols;
        SCFOPT.conv = convs;
    } else {
        const double h = std::min(dmax / FMOOPT.cnvdmp, 1.0e-4);
        // The saved threshold is the floor for the new value, and the outer minimum keeps CONV
        // from loosening again if dmax rises between iterations.
        SCFOPT.conv = std::min(std::max(h, convs), SCFOPT.conv);
        // l counts the whole decades dmax is still above the monomer loop's threshold. With a
        // saved ICUT of 10 and a ratio of 50, l = 1 and k = 9, so ICUT becomes 9 if it stood at 8,
        // and ITOL at most 18.
        const int l = int(std::log10(dmax / FMOOPT.conv));
        const int k = std::min(icuts, std::max(icuts - l, 6));
        OUTPUT.icut = std::max(OUTPUT.icut, k);
        OUTPUT.itol = std::min(itols, 2 * OUTPUT.icut);
    }
    fmo_fsay("(1X,'Resetting SCF convergence for iter',I3,' to CONV=',E8.2,', ICUT=',I2,', ITOL=',I3)", iter,
             SCFOPT.conv, OUTPUT.icut, OUTPUT.itol);
}

// Tells whether an n-mer of l1 basis functions is too large for stored integrals. The limit grows
// as the 2/7 power of the integral count, and at 1e8 the factor is 1, so the limit is naodir
// itself. A zero in either setting turns the test off.
bool forcedir(int64_t nint, int naodir, int l1, bool prt) {
    if (nint == 0 || naodir == 0) return false;
    const int m = int(std::pow(std::fabs(double(nint)) * 1.0e-8, 2.0 / 7.0) * naodir);
    const bool force = m < l1;
    if (prt && PAR.maswrk) fwrite(6, "(1X,'Max L1 incore=',I6,' current l1=',I6,' force dirscf=',L2)", m, l1, force);
    return force;
}

void fmopre(int ilay, int istep, const int32_t* ngrfmo, const int32_t* mannod, int32_t* mastid) {
    timit(1);
    // Finds where this step's entries start in mannod, which runs through all layers with ten
    // steps each. In layer 1 with group counts 4 and 2, step 2 starts at b = 5, that is mannod +
    // 4.
    int b = 1;
    for (int l = 1; l < ilay; ++l)
        for (int s = 1; s <= 10; ++s) b += ngrfmo[(l - 1) * 10 + s - 1];
    for (int s = 1; s < istep; ++s) b += ngrfmo[(ilay - 1) * 10 + s - 1];
    gpxj_init(ngrfmo[(ilay - 1) * 10 + istep - 1], mannod + (b - 1));
    gpxj_mastid(mastid);
    timit(1);
}

int32_t fmoconv_default() {
    int32_t code = SCFOPT.accsel;
    if (OPTSCF.dirscf != 0) {
        // Bits 512 and 256 carry the direct and incremental switches, the same places fmoconv
        // reads them from. The second is recorded just for direct runs.
        code |= 512;
        if (OPTSCF.fdiff != 0) code |= 256;
    }
    return code;
}

// A code of -1 asks for the current settings to be packed into it and changes nothing else.
// Otherwise the settings are unpacked from override if it is not negative, or else from code.
void fmoconv(int32_t& code, int32_t override, bool print, bool switchover, bool forced) {
    if (code == -1) {
        code = fmoconv_default();
        return;
    }
    const int32_t g = override >= 0 ? override : code;
    SCFOPT.accsel = g % 1024;
    // The alternative converger: DIIS and SOSCF change places.
    if (switchover) SCFOPT.accsel ^= 80;
    // Codes from 1024 up also set every MCSCF switch, clearing those whose bit is absent; smaller
    // codes leave them alone. For 3088 = 2048 + 1024 + 16, accsel becomes 16, focas and soscf are
    // on and the rest are off.
    if (g >= 1024) {
        auto bit = [g](int32_t v) { return (g & v) != 0 ? 1 : 0; };
        CASOPT.focas = bit(1024);
        CASOPT.soscf = bit(2048);
        CASOPT.dropc = bit(4096);
        MCINP.canonc = bit(8192);
        MCINP.fcore = bit(16384);
        MCINP.fors = bit(32768);
        MCINP.noci = bit(65536);
        MCINP.ekt = bit(131072);
        MCINP.linser = bit(262144);
        JACOBI.jacobi = bit(524288);
        QUDMC.quad = bit(1048576);
        if (print)
            lwrite(6, "Reset to", CASOPT.focas != 0, CASOPT.soscf != 0, CASOPT.dropc != 0, MCINP.canonc != 0,
                   MCINP.fcore != 0, MCINP.fors != 0, MCINP.noci != 0, MCINP.ekt != 0, MCINP.linser != 0,
                   JACOBI.jacobi != 0, QUDMC.quad != 0);
    }
    // This has to follow the block above, which would otherwise overwrite the toggled value.
    if (switchover) CASOPT.soscf = CASOPT.soscf != 0 ? 0 : 1;
    // The starting orbitals and orbital energies of every n-mer come from the fragment data or
    // the guess, so the second-order and level-shift convergers always find them in place.
    const int32_t w = SCFOPT.accsel;
    // A forced direct run gives way to an explicit override. Without one, the incremental bit is
    // honoured if the code itself chose direct SCF, and the incremental build is turned on if it
    // did not.
    if (forced && override < 0) {
        OPTSCF.dirscf = 1;
        OPTSCF.fdiff = (w & 512) ? ((w & 256) ? 1 : 0) : 1;
    } else {
        OPTSCF.fdiff = (w & 256) ? 1 : 0;
        OPTSCF.dirscf = (w & 512) ? 1 : 0;
    }
}

// Each row of the table holds three indices and a converger code. The first matching row wins, a
// row with a first index of 0 or less ends the list, and code is left unchanged if nothing
// matches.
void fmocvij(int i, int j, int k, int nq, const int32_t* table, int32_t& code) {
    for (int q = 0; q < nq; ++q) {
        const int32_t* t = table + 4 * q;
        if (t[0] <= 0) return;
        if (t[0] == i && t[1] == j && t[2] == k) {
            code = t[3];
            fmo_say("SCF converger changed to:", code);
            return;
        }
    }
}

void storemul(int putpos, int ifg, int na, int nc, double* posb, double* mulb, const int32_t* nats, const double* pos,
              const double* mul) {
    // First point of fragment ifg, counted from 1: with 3 and 5 points in the first two fragments,
    // the third starts at 9.
    int f = 1;
    for (int g = 1; g < ifg; ++g) f += nats[g - 1];
    if (putpos != 0)
        for (int i = 0; i < na; ++i)
            for (int k = 0; k < 3; ++k) posb[3 * (f - 1 + i) + k] = pos[3 * i + k];
    // The fragment's moments are stored point first and the bank component first, so the copy
    // transposes them.
    for (int c = 0; c < nc; ++c)
        for (int i = 0; i < na; ++i) mulb[c + int64_t(nc) * (f - 1 + i)] = mul[i + int64_t(na) * c];
}

// Adds half of D V D to the packed matrix w, which must hold its other terms already. The packed
// embedding potential has to be in FMO_PKD beforehand; the FMO_SQR buffer is overwritten, and dsq
// is left holding the square density.
void fmolag(double* w, double* dsq, double* wrk, int n, int64_t l2) {
    (void)wrk;
    // With MP, TDDFT or CI active, the density is taken from a different record than for a plain
    // SCF.
    const bool corr = WFNOPT.mplevl > 0 || !(WFNOPT.tddft == "NONE") || !(WFNOPT.cityp == "NONE");
    double* d = fmo_d(FMO_SQR);
    daread(IOFILE.idaf, IOFILE.dir(), d, l2, corr ? 308 : 16, 0);
    cpytsq(d, dsq, n, 1);
    // D V D with V the n-mer's embedding potential (packed).
    const double* v = fmo_d(FMO_PKD);
    std::vector<double> vs(size_t(n) * n), t(size_t(n) * n, 0.0);
    cpytsq(v, vs.data(), n, 1);
    for (int c = 0; c < n; ++c)
        for (int k = 0; k < n; ++k) {
            const double x = vs[size_t(k) + size_t(n) * c];
            if (x == 0) continue;
            for (int r = 0; r < n; ++r) t[size_t(r) + size_t(n) * c] += dsq[size_t(r) + size_t(n) * k] * x;
        }
    int64_t ij = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++ij) {
            double s = 0;
            for (int k = 0; k < n; ++k) s += t[size_t(i) + size_t(n) * k] * dsq[size_t(k) + size_t(n) * j];
            w[ij] += 0.5 * s;
        }
}

// Weighted centre of all atoms, using w0 in mode 0 and w1 in mode 1. A negative mode leaves x, y
// and z untouched, and a mode above 1 gives the origin. Weights 1 and 3 at x = 0 and 4 give x = 12
// / 4 = 3.
void fndcntr(const double* w1, const double* c, const double* w0, int mode, double& x, double& y, double& z) {
    if (mode < 0) return;
    x = y = z = 0;
    if (mode > 1) return;
    const double* w = mode == 0 ? w0 : w1;
    double sw = 0, s[3] = {0, 0, 0};
    for (int a = 0; a < FMOINF.natfmo; ++a) {
        sw += w[a];
        for (int k = 0; k < 3; ++k) s[k] += w[a] * c[3 * a + k];
    }
    // Weights that cancel would make the division blow up, so the origin is returned instead.
    if (std::fabs(sw) < 1.0e-8) return;
    x = s[0] / sw, y = s[1] / sw, z = s[2] / sw;
}

void glolat(int32_t* laofmo) {
    const double* zan = fmo_d(FMO_ZANFMO);
    const int32_t* ibs = fmo_i(FMO_IBSFMO);
    const int32_t* lbslib = fmo_i(FMO_LBSLIB);
    const int32_t* nshlib = fmo_i(FMO_NSHLIB);
    int n = 1;
    for (int a = 1; a <= FMOINF.natfmo; ++a) {
        // Records the 1-based number of the atom's first basis function before its shells are
        // counted. If atom 1 has shells of 1, 1 and 3 functions, atom 2 starts at 6.
        laofmo[a - 1] = n;
        // The 0.1 keeps a nuclear charge stored a little below its integer from being truncated to
        // the previous element.
        const int64_t at = libidx(int(zan[a - 1] + 0.1), ibs[a - 1], 1);
        for (int h = lbslib[at]; h < lbslib[at] + nshlib[at]; ++h) n += FMOSHL.kmax[h] - FMOSHL.kmin[h] + 1;
    }
}

}  // namespace korvid
