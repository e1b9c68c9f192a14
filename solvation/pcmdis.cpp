// The dispersion operator of IDP = 1. Set-up: the extra shells of $DISBS behind the solute basis,
// the inverse overlap of the extended basis, and the matrix that couples, tessera by tessera, the
// potential of a basis-function product (expanded in the extended basis) with the normal electric
// field, written as dictionary record 331. In the SCF: the mean transition energy of the
// solvent-free first stage, and in every later iteration the operator of the current density
// and its energy.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/lu.h"
#include "core/matrix.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "input/nameio.h"
#include "integrals/integrals.h"
#include "integrals/prcalc.h"
#include "properties/points.h"
#include "pxj/pxj.h"
#include "solvation/pcm.h"

namespace korvid {

namespace {

// This limit sizes both $DISBS input arrays and enters their type codes in enlbs, so raising it
// changes the two together.
constexpr int32_t kMaxAdd = 200;

bool master() { return PAR.maswrk != 0; }

[[noreturn]] void stop(const char* text) {
    if (master()) lwrite(IOFILE.iw, text);
    abrt();
}

// Counts the Cartesian components of angular momentum l: a d shell, l = 2, gives 3 * 4 / 2 = 6.
int32_t functions_of(int32_t l) { return (l + 1) * (l + 2) / 2; }

// The extended shell list in force: the added shells, their functions and their dummy centres
// (no charge) become part of the basis for the integral routines while the guard lives.
struct ExtendedBasis {
    // The saved counts are the solute's own. They are taken before the constructor raises
    // anything, so two guards alive at once would count the added shells twice.
    int32_t nshell, num, nat;
    ExtendedBasis(int32_t nbfext) : nshell(NSHEL.nshell), num(INFOA.num), nat(INFOA.nat) {
        NSHEL.nshell += PCMOPT.nadd;
        INFOA.num = nbfext;
        INFOA.nat += PCMOPT.nadd;
    }
    // Leaving the scope brings the solute basis back. The shell data written by enlbs stay in the
    // arrays behind it, ready for the next guard.
    ~ExtendedBasis() {
        NSHEL.nshell = nshell;
        INFOA.num = num;
        INFOA.nat = nat;
    }
};

// Pairs of two added functions take no part.
void zero_added_pairs(double* packed, int32_t nbf, int32_t nbfext) {
    // Only rows and columns from nbf on are cleared, so solute-added pairs survive. With nbf = 2
    // and nbfext = 4 the pairs (2,2), (3,2) and (3,3) go, at packed positions 5, 8 and 9.
    for (int32_t i = nbf; i < nbfext; ++i)
        for (int32_t j = nbf; j <= i; ++j) packed[int64_t(i) * (i + 1) / 2 + j] = 0;
}

// Fills both triangles from the packed lower one, so the square result reads the same by rows or
// by columns.
void unpack(const double* p, int32_t n, double* sq) {
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j <= i; ++j)
            sq[int64_t(i) * n + j] = sq[int64_t(j) * n + i] = p[int64_t(i) * (i + 1) / 2 + j];
}

// For the added shells ktype is l + 1, so the limit of 5 admits shells up to g.
void check_spdfg(const char* text) {
    for (int32_t s = 1; s <= NSHEL.nshell + PCMOPT.nadd; ++s)
        if (NSHEL.ktype[s] > 5) stop(text);
}

}  // namespace

// Normalises the component x**l of a Cartesian Gaussian by its self-overlap. The table entries are
// (2l-1)!!/2**l, for example 15/8 = 1.875 for f, and they end at l = 4, so l must be checked
// before the call.
double pcm_primitive_norm(int32_t l, double alpha) {
    static const double c[5] = {1.0, 0.5, 0.75, 1.875, 6.5625};
    const double u = 2 * alpha, v = 5.568327996831707 / (u * std::sqrt(u));
    return 1 / std::sqrt(v * c[l] / std::pow(u, l));
}

// Appends the $DISBS shells behind the solute's and returns the size of the extended basis.
// NSHEL.nshell, INFOA.num and INFOA.nat keep their solute values; only PCMOPT.nadd records the
// extension, which ExtendedBasis later switches on.
int32_t enlbs() {
    const int iw = IOFILE.iw;
    Pcmopt& o = PCMOPT;
    int32_t nadd = 0;
    // Four values per added shell: x, y, z and the exponent.
    std::vector<double> xyze(4 * kMaxAdd, 0.0);
    std::vector<int32_t> nktyp(kMaxAdd, 0);
    static const Word8 names[3] = {"XYZE", "NKTYP", "NADD"};
    const int32_t types[3] = {10 * 4 * kMaxAdd + 3, 10 * kMaxAdd + 1, 1};
    void* const vars[3] = {xyze.data(), nktyp.data(), &nadd};
    if (nameio(IOFILE.ir, Word8("DISBS"), 3, names, types, vars) == 2) {
        if (master()) fwrite(iw, "(1X,'**** ERROR IN $',A8,' INPUT')", std::string("DISBS   "));
        abrt();
    }
    // The shell arrays hold 200 entries, and the component ranges stop at g.
    if (nadd < 0 || nadd > kMaxAdd) {
        if (master()) fwrite(iw, "(1X,'**** ERROR IN $DISBS: NADD=',I8,' MUST BE 0 TO',I4)", nadd, kMaxAdd);
        abrt();
    }
    // NKTYP is the angular momentum itself and indexes kmin, kmax and own below, so it has to be
    // in range before any shell is built.
    for (int32_t k = 0; k < nadd; ++k)
        if (nktyp[k] < 0 || nktyp[k] > 4) {
            if (master())
                fwrite(iw, "(1X,'**** ERROR IN $DISBS: NKTYP(',I3,')=',I6,' MUST BE 0 TO 4 (S TO G)')", k + 1,
                       nktyp[k]);
            abrt();
        }
    o.nadd = nadd;
    if (master() && nadd != 0) {
        fwrite(iw,
               "(/,3X,'BASIS SET INPUT FOR DISPERSION CALCULATION ',/,3X,43(1H-),/,3X,'TYPE         COORDINATES     "
               "       EXPON. ',/)");
        for (int32_t k = 0; k < nadd; ++k)
            fwrite(iw, "(I4,4(2X,F8.4))", nktyp[k], xyze[4 * k], xyze[4 * k + 1], xyze[4 * k + 2], xyze[4 * k + 3]);
    }
    Nshel& b = NSHEL;
    const int32_t ns = b.nshell, nat = INFOA.nat;
    // First and last component number of each shell type. The width of a range equals
    // functions_of(l): d runs from 5 to 10, six functions.
    static const int32_t kmin[5] = {1, 2, 5, 11, 21}, kmax[5] = {1, 4, 10, 20, 35};
    int32_t nbfext = INFOA.num;
    for (int32_t k = 1; k <= nadd; ++k) {
        const int32_t f = ns + k, l = nktyp[k - 1];
        const double alpha = xyze[4 * (k - 1) + 3];
        if (f > MXSH) stop("ENLBS: EXCEEDED MAXIMUM SHELL COUNT");
        if (nat + k > MXATM) stop("ENLBS: EXCEEDED MAXIMUM ATOM COUNT");
        // Written as a negation so that a NaN exponent stops here as well as zero or a negative
        // one.
        if (!(alpha > 0)) {
            if (master()) {
                lwrite(iw, "ZERO EXPONENT FOUND IN DISPERSION BASIS SET");
                lwrite(iw, "PLEASE FIX $DISBS AND RESUBMIT");
            }
            abrt();
        }
        // Each added shell starts where the previous one ends, so the shells must be built in
        // order, the first one leaning on the solute's last shell.
        const int32_t first = b.kstart[f - 1] + b.kng[f - 1];
        if (first > MXGTOT) stop("ENLBS: EXCEEDED MAXIMUM GAUSSIAN PRIMITIVE COUNT");
        for (int x = 0; x < 3; ++x) INFOA.c[nat + k][x] = xyze[4 * (k - 1) + x];
        // A zero charge keeps the dummy centre out of sums over the nuclei.
        INFOA.zan[nat + k] = 0;
        b.kstart[f] = first;
        b.katom[f] = nat + k;
        b.ktype[f] = l + 1;
        b.kng[f] = 1;
        // The first function follows the previous shell's last: behind a d shell starting at 20
        // with components 5 to 10 comes 26.
        b.kloc[f] = b.kloc[f - 1] + b.kmax[f - 1] - b.kmin[f - 1] + 1;
        b.kmin[f] = kmin[l];
        b.kmax[f] = kmax[l];
        b.ex[first] = alpha;
        // All coefficient arrays are cleared for this primitive first, so that just the one
        // matching l is nonzero afterwards.
        b.cs[first] = b.cp[first] = b.cd[first] = b.cf[first] = b.cg[first] = b.ch[first] = b.ci[first] = 0;
        double* own[5] = {&b.cs[first], &b.cp[first], &b.cd[first], &b.cf[first], &b.cg[first]};
        *own[l] = pcm_primitive_norm(l, alpha);
        nbfext += functions_of(l);
    }
    if (master()) {
        lwrite(iw, " EXTENDED BASIS SET DIMENSION:", nbfext);
        lwrite(iw);
    }
    return nbfext;
}

// Returns the inverse overlap as a packed lower triangle. It needs the shells and PCMOPT.nadd left
// by enlbs.
void dbsinv(std::vector<double>& sinv, int32_t nbfext) {
    const int64_t l2 = int64_t(nbfext) * (nbfext + 1) / 2;
    sinv.assign(l2, 0.0);
    {
        // The guard covers the integrals alone; the inversion works on local arrays with nbfext.
        const ExtendedBasis ext(nbfext);
        check_spdfg("SBIG: CODE IS SPDFG LIMITED");
        one_electron_matrices(nullptr, sinv.data(), nullptr, nullptr, l2);
    }
    std::vector<double> sq(size_t(nbfext) * nbfext), work(nbfext);
    std::vector<int> ipvt(nbfext);
    unpack(sinv.data(), nbfext, sq.data());
    int info = 0;
    dgefa(sq.data(), nbfext, nbfext, ipvt.data(), info);
    // A nonzero info means a zero pivot: the extended functions are linearly dependent, as when
    // the same shell is entered twice.
    if (info != 0) stop(" DBSINV: S MATRIX IS SINGULAR");
    double det[2] = {0, 0};
    // Job 1 asks for the inverse without the determinant, so det is just a placeholder.
    dgedi(sq.data(), nbfext, nbfext, ipvt.data(), det, work.data(), 1);
    for (int32_t i = 0; i < nbfext; ++i)
        for (int32_t j = 0; j <= i; ++j) sinv[int64_t(i) * (i + 1) / 2 + j] = sq[int64_t(j) * nbfext + i];
}

void intve(const std::vector<double>& sinv, int32_t nbfext, std::vector<double>& out) {
    // Must be read while no ExtendedBasis is alive, since it is the solute count that separates
    // solute from added functions.
    const int32_t nbf = INFOA.num;
    const int64_t l2x = int64_t(nbfext) * (nbfext + 1) / 2;
    const PcmCavity& cav = PCMCAV;
    const double dr = PCMOPT.dr;
    check_spdfg("INTVE: CODE IS SPDFG LIMITED");
    std::vector<double> s(size_t(nbfext) * nbfext), vsq(s.size()), u(size_t(nbfext) * nbf), fn(size_t(nbf) * nbfext);
    std::vector<double> m(size_t(nbf) * nbf, 0.0), v(l2x), f(3 * l2x), w(l2x), work(3 * 784);
    unpack(sinv.data(), nbfext, s.data());
    const int32_t save = ELPROP.iefld;
    ELPROP.iefld = 1;
    // Each process runs through all tesserae, so no global sum follows, unlike in disp_linear.
    for (int32_t t = 0; t < PCMDIM.nts; ++t) {
        // The outward normal times the tessera's area. With the area already in here, the products
        // below need no further weight.
        const double nx = cav.at[t] * (cav.xt[t] - cav.xip[t]) / dr, ny = cav.at[t] * (cav.yt[t] - cav.yip[t]) / dr,
                     nz = cav.at[t] * (cav.zt[t] - cav.zip[t]) / dr;
        {
            const ExtendedBasis ext(nbfext);
            XYZPRP.c = {cav.xt[t], cav.yt[t], cav.zt[t]};
            prcalc(Word8("ELFLD"), f.data(), work.data(), 3, l2x, 0);
            intmep(v.data(), cav.xt[t], cav.yt[t], cav.zt[t]);
        }
        // prcalc leaves the x, y and z components as three consecutive packed blocks of length
        // l2x.
        for (int64_t k = 0; k < l2x; ++k) w[k] = nx * f[k] + ny * f[l2x + k] + nz * f[2 * l2x + k];
        zero_added_pairs(w.data(), nbf, nbfext);
        zero_added_pairs(v.data(), nbf, nbfext);
        // U = -S^-1 V over the solute columns; M += Fn U with Fn the solute rows of the field.
        unpack(v.data(), nbfext, vsq.data());
        // The minus sign is left out of this product and applied once, when out is formed. Beta 0
        // overwrites u for each tessera.
        dgemm('N', 'N', nbfext, nbf, nbfext, s.data(), nbfext, vsq.data(), nbfext, u.data(), nbfext, 0.0);
        for (int32_t k = 0; k < nbfext; ++k)
            for (int32_t j = 0; j < nbf; ++j) {
                // Only the lower triangle is stored, so the larger index goes first: j = 1, k = 3
                // reads position 3 * 4 / 2 + 1 = 7.
                const int32_t a = std::max(j, k), c = std::min(j, k);
                fn[size_t(k) * nbf + j] = w[int64_t(a) * (a + 1) / 2 + c];
            }
        // Beta 1 adds this tessera to the running sum in m, which started at zero.
        dgemm('N', 'N', nbf, nbf, nbfext, fn.data(), nbf, u.data(), nbfext, m.data(), nbf, 1.0);
    }
    ELPROP.iefld = save;
    // M(j, i) holds -sum Fn(j, k) (S^-1 V)(k, i): the sign of u.
    out.assign(int64_t(nbf) * (nbf + 1) / 2, 0.0);
    // M is not symmetric in general; the mean with its transpose makes the operator symmetric, as
    // packed storage requires.
    for (int32_t i = 0; i < nbf; ++i)
        for (int32_t j = 0; j <= i; ++j)
            out[int64_t(i) * (i + 1) / 2 + j] = -(m[size_t(i) * nbf + j] + m[size_t(j) * nbf + i]) / 2;
}

void pcm_dispersion_setup() {
    const int32_t nbf = INFOA.num;
    const int64_t l2 = int64_t(nbf) * (nbf + 1) / 2;
    // Runs for EXETYP=CHECK too, so that errors in $DISBS show up there; the record is then
    // written as zeros.
    const int32_t nbfext = enlbs();
    std::vector<double> sinv, out(l2, 0.0);
    if (!(RUNOPT.exetyp == "CHECK")) {
        dbsinv(sinv, nbfext);
        intve(sinv, nbfext, out);
    }
    dawrit(IOFILE.idaf, IOFILE.dir(), out.data(), l2, 331, 0);
    pcm_step_line("..... DONE WITH DISPERSION SETUP .....");
}

// The mean positive minus the mean negative orbital energy within the window, the sign alone
// deciding the group. Energies -2.0, -0.6, -0.4, 0.2 and 0.4 drop the first and give 0.3 + 0.5 =
// 0.8. An energy of exactly zero counts in neither group.
double wtransa(const double* eps, int32_t n) {
    constexpr double window = 1.1;
    int32_t nvir = 0, nocc = 0;
    double svir = 0, socc = 0;
    for (int32_t k = 0; k < n; ++k) {
        const double e = eps[k];
        if (e < -window || e > window) continue;
        if (e > 0) {
            ++nvir, svir += e;
        } else if (e < 0) {
            ++nocc, socc += e;
        }
    }
    // Without an occupied energy in the window there is no mean to take.
    if (nocc == 0) {
        if (master()) {
            lwrite(IOFILE.iw, "NO OCCUPIED ORBITAL ENERGY LIES BETWEEN -1.1 AND 1.1 HARTREE:");
            lwrite(IOFILE.iw, "THE PCM DISPERSION OPERATOR (IDP=1) HAS NO TRANSITION ENERGY FOR THIS MOLECULE.");
        }
        abrt();
    }
    double wa = 0;
    if (nvir > 0) {
        wa = svir / nvir - socc / nocc;
    } else {
        // With no virtual energy in the window its upper edge stands in for their mean: an
        // occupied mean of -0.5 gives 1.6.
        if (master()) lwrite(IOFILE.iw, "ATTENTION: VIRTUAL ORBITALS NOT USED");
        wa = window - socc / nocc;
    }
    // pcm_dispersion_prefactor reads this value, so it must be set before any call of disp.
    PCMOPT.wa = wa;
    if (master()) {
        lwrite(IOFILE.iw, "INTRODUCTION OF THE SOLVENT");
        lwrite(IOFILE.iw, "TRANSITION FREQUENCY.", wa);
        lwrite(IOFILE.iw);
    }
    return wa;
}

// The factor common to both parts of the operator. It vanishes at eta2 = 1; eta2 = 2 with wa equal
// to wb gives about 0.0117.
double pcm_dispersion_prefactor() {
    const Pcmopt& o = PCMOPT;
    const double eta = std::sqrt(o.eta2);
    return (o.eta2 - 1) / (8 * 3.141592653589793 * eta * (eta + o.wa / o.wb));
}

// Builds the part of the operator that is linear in the density. It takes the density as a full
// square and returns a packed triangle, complete on every process after the sum.
void disp_linear(const double* psq, double* d1) {
    const int32_t nbf = INFOA.num, n = PCMDIM.nts;
    const int64_t l2 = int64_t(nbf) * (nbf + 1) / 2, nn = int64_t(nbf) * nbf;
    const PcmCavity& cav = PCMCAV;
    const double c = pcm_dispersion_prefactor(), dr = PCMOPT.dr;
    std::fill(d1, d1 + l2, 0.0);
    std::vector<double> v(l2), fn(l2), f3(3 * l2), work(3 * 784), vsq(nn), fsq(nn), e(nn), t(nn);
    // The normal-field integrals of D-PCM and of the anisotropic media are on PCMINTS, the
    // tesserae of this process in order; the other solvers compute them here.
    const bool stored = PCMPAR.ief <= 2;
    const int32_t unit = PCMPAR.ipcmint;
    const int32_t save = ELPROP.iefld;
    {
        const PcmintsAccess io;
        if (stored)
            seqrew(unit);
        else
            ELPROP.iefld = 1;
        for (int32_t i = 0; i < n; ++i) {
            // Skipping comes before the read because the file holds records for this process's
            // tesserae only; reading for another one would shift all later records.
            if (!pcm_own_tessera(i)) continue;
            intmep(v.data(), cav.xt[i], cav.yt[i], cav.zt[i]);
            if (stored) {
                int64_t len = l2;
                sqread(unit, fn.data(), len);
            } else {
                XYZPRP.c = {cav.xt[i], cav.yt[i], cav.zt[i]};
                prcalc(Word8("ELFLD"), f3.data(), work.data(), 3, l2, 0);
                // Here the normal carries no area, since the weight w below brings it in for
                // stored and computed integrals alike.
                const double nx = (cav.xt[i] - cav.xip[i]) / dr, ny = (cav.yt[i] - cav.yip[i]) / dr,
                             nz = (cav.zt[i] - cav.zip[i]) / dr;
                for (int64_t k = 0; k < l2; ++k) fn[k] = nx * f3[k] + ny * f3[l2 + k] + nz * f3[2 * l2 + k];
            }
            // E = -V P Fn, symmetrised into D1.
            unpack(v.data(), nbf, vsq.data());
            unpack(fn.data(), nbf, fsq.data());
            dgemm('N', 'N', nbf, nbf, nbf, vsq.data(), nbf, psq, nbf, e.data(), nbf, 0.0);
            dgemm('N', 'N', nbf, nbf, nbf, e.data(), nbf, fsq.data(), nbf, t.data(), nbf, 0.0);
            // The half belongs to the symmetrisation: a diagonal element adds t twice and so
            // counts once.
            const double w = -0.425 * c * cav.at[i] / 2;
            for (int32_t r = 0; r < nbf; ++r)
                for (int32_t s = 0; s <= r; ++s)
                    d1[int64_t(r) * (r + 1) / 2 + s] += w * (t[size_t(s) * nbf + r] + t[size_t(r) * nbf + s]);
        }
        if (stored)
            seqrew(unit);
        else
            ELPROP.iefld = save;
    }
    if (PAR.goparr()) pxj_gsumf(2461, d1, l2);
}

// Leaves the fixed part in d0 and the density-dependent part in d1, and returns the energy, also
// kept in PCMOPT.gd.
double disp(const double* p, double* d0, double* d1) {
    const int32_t nbf = INFOA.num;
    const int64_t l2 = int64_t(nbf) * (nbf + 1) / 2;
    std::vector<double> psq(size_t(nbf) * nbf);
    unpack(p, nbf, psq.data());
    disp_linear(psq.data(), d1);
    const double c = pcm_dispersion_prefactor();
    daread(IOFILE.idaf, IOFILE.dir(), d0, l2, 331, 0);
    // Record 331 is stored without this factor, because the set-up runs before the first SCF stage
    // has supplied WA.
    for (int64_t k = 0; k < l2; ++k) d0[k] *= -0.425 * c;
    const double t0 = tracep(p, d0, nbf), t1 = tracep(p, d1, nbf);
    // d1 is itself linear in the density, so its trace counts the quadratic energy twice and is
    // halved; d0 does not depend on the density and enters in full.
    PCMOPT.gd = t0 + t1 / 2;
    return PCMOPT.gd;
}

}  // namespace korvid
