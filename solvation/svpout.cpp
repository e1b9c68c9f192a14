// The SS(V)PE report after a converged SCF: solvation energies, cavity properties, the Gauss-law
// charge check and the charge-penetration diagnostics, and the nearest surface point of each atom.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "properties/properties.h"
#include "solvation/svp.h"

namespace korvid {

namespace {

// Factors from atomic units to the units printed beside the values. kArea and kVolume are the
// square and cube of kAng and kPerAng is its reciprocal, so a change to kAng has to be carried
// into all three.
constexpr double kKcal = 627.509451;
constexpr double kArea = 0.28002856111321306;
constexpr double kVolume = 0.14818474367852533;
constexpr double kAng = 0.52917724924;
constexpr double kPerAng = 1.8897259877218677;
constexpr double kDeg = 0.017453292519943295;

// A positive nvlpl outranks the method number. The clamp keeps an out-of-range mthsvp inside the
// table, so 7 reads as entry 3. The names are padded to seven characters to fill the A7 field of
// the headings.
const char* label() {
    static const char* const names[4] = {"SS(V)PE", " COSMO ", "  SPE  ", "  IEF  "};
    return SVPTGR.nvlpl > 0 ? "  SVPE " : names[std::clamp(SVPTGR.mthsvp, 0, 3)];
}

}  // namespace

// work needs 6*ncav words, and work_first has to be the pool index of the same word, because
// svpepf is given pool indices where the rest uses pointers.
void svp_surface_sums(const double* d, int32_t ncav, const double* cavc, const double* cavw, const double* cavn,
                      double* work, int64_t work_first, double& flux, double& zsum, double& asum) {
    double* elp = work;
    double* elf = work + ncav;
    double* rho = work + 2LL * ncav;
    double* grad = work + 3LL * ncav;
    const int64_t field_first = work_first + 3LL * ncav;
    // The pool range handed over starts at grad, so this call has to come before svp_eldend fills
    // grad. Its end index lies one word past the 6*ncav block, which the two extra words requested
    // in svpcor cover.
    svpepf(d, field_first, field_first + 3LL * ncav, ncav, cavc, cavn, 1, elp, 1, elf);
    double dummy = 0;
    svp_eldend(ncav, cavc, rho, grad, &dummy, d, 1);
    flux = zsum = asum = 0;
    for (int32_t i = 0; i < ncav; ++i) {
        const double* n = cavn + 3 * i;
        const double* g = grad + 3 * i;
        flux += cavw[i] * elf[i];
        // Minus the slope of ln(rho) along the normal, weighted by area. For a density falling as
        // exp(-2r) along the normal, n.g/rho is -2 and the point adds 2*cavw.
        zsum -= cavw[i] * (n[0] * g[0] + n[1] * g[1] + n[2] * g[2]) / rho[i];
        asum += cavw[i];
    }
}

void svpcor(int32_t ncav, const double* cavc, const double* cavw, const double* cavn, double& flux, double& zsum,
            double& asum) {
    const int64_t nbf = INFOA.num, l2 = nbf * (nbf + 1) / 2;
    // The words behind d serve dendd1 first (l2 of them) and then the surface sums (6*ncav), so
    // the larger use decides. With 100 basis functions l2 is 5050: 1000 points need 11052 words,
    // but for 500 points 2*l2 = 10100 exceeds 8052.
    const int64_t words = std::max<int64_t>(l2 + 6LL * ncav + 2, 2 * l2);
    const int64_t first = valfm() + 1;
    getfm(words);
    double* d = FMCOM.x(first);
    dendd1(d, d + l2, l2);
    svp_surface_sums(d, ncav, cavc, cavw, cavn, d + l2, first + l2, flux, zsum, asum);
    retfm(words);
}

// ecorr is written only on the branch that evaluates the correction and otherwise keeps the
// caller's value. e comes in by value, so the corrected total is printed but not passed back.
void svpout(double e, double& ecorr, int32_t nprint, const char* name) {
    (void)name;
    const int iw = IOFILE.iw;
    const Svptgr& o = SVPTGR;
    const Svpflt& f = SVPFLT;
    const Svppar& s = SVPPAR;
    const Svpnrg& en = SVPNRG;
    const char* l = label();
    if (o.iqorp == 0) fwrite(iw, "(/,1X,A7,'  SOLVATION METHOD ENERGIES',/,1X,34('-'))", std::string(l));
    if (o.iqorp == 1) fwrite(iw, "(/,1X,A7,' DIPOLE  SOLVATION METHOD ENERGIES',/,1X,41('-'))", std::string(l));
    fwrite(iw, "(' SOLUTE INTERNAL ENERGY          = ',F13.8)", e - en.efree);
    if (o.nvlpl > 0) {
        fwrite(iw, "('   [SURFACE POLARIZATION ENERGY] = ',F13.8,' (',F11.5,' KCAL/MOL )')", en.erxn, en.erxn * kKcal);
        fwrite(iw, "('   [VOLUME  POLARIZATION ENERGY] = ',F13.8,' (',F11.5,' KCAL/MOL )')", en.evol, en.evol * kKcal);
        fwrite(iw, "('   [VOL POL  OUTER LAYER ENERGY] = ',F13.8,' (',F11.5,' KCAL/MOL )')", en.evol1,
               en.evol1 * kKcal);
    }
    fwrite(iw, "(' REACTION FIELD FREE ENERGY      = ',F13.8,' (',F11.5,' KCAL/MOL )')", en.efree, en.efree * kKcal);
    fwrite(iw, "(' TOTAL FREE ENERGY IN SOLUTION   = ',F13.8)", e);
    double flux = 0, zsum = 0, asum = 0;
    svpcor(s.ncav, s.cavc.data(), s.cavw.data(), s.cavn.data(), flux, zsum, asum);
    // By Gauss's law the flux over 4*pi is the charge inside the cavity; the rest of the molecular
    // charge lies outside. For a neutral solute a flux of 0.6283 gives qg = 0.05 and qpen = -0.05.
    const double qg = flux * 0.07957747154594767, zbar = zsum / asum;
    SVPPRP.qpen = INFOA.ich - qg;
    if (o.iqorp == 0) {
        fwrite(iw, "(/,1X,A7,'  SOLVATION METHOD PROPERTIES',/,1X,36('-'))", std::string(l));
        fwrite(iw, "(' CONVERGENCE ON SURFACE CHARGES  = ',D17.6)", SVPCVG.dqmax);
    } else if (o.iqorp == 1) {
        fwrite(iw, "(/,1X,A7,' DIPOLE  SOLVATION METHOD PROPERTIES',/,1X,43('-'))", std::string(l));
        fwrite(iw, "(' CONVERGENCE ON SURFACE DIPOLES  = ',D17.6)", SVPCVG.dqmax);
    }
    fwrite(iw,
           "(' CAVITY SURFACE AREA             = ',F13.3,' ( ',F12.3,' ANG**2 )',/,' CAVITY VOLUME                   "
           "= ',F13.3,' ( ',F12.3,' ANG**3 )',/,' CHARGE PENETRATION BY GAUSS LAW = ',F13.6)",
           asum, asum * kArea, SVPPRP.volume, SVPPRP.volume * kVolume, SVPPRP.qpen);
    // The dielectric test avoids a division by zero at dielst = 1. With dielst = 2 the factor is
    // -2, so qvol = 0.02 gives qb = -0.04.
    if (o.nvlpl > 0 && f.dielst != 1.0) {
        const double qb = SVPPRP.qvol * f.dielst / (1 - f.dielst);
        fwrite(iw, "(' CHARGE PENETRATION FROM BETABAR = ',F13.6)", qb);
        fwrite(iw, "(' CHARGE PENETRATION DISCREPANCY  = ',F13.6)", SVPPRP.qpen - qb);
    }
    if (o.nvlpl == 0 && s.iqp == 0 && o.iex != 0) {
        double qt = 0;
        for (int32_t i = 0; i < s.ncav; ++i) qt += s.q[i];
        const double fe = (f.dielst - 1) / f.dielst;
        // The form for method 3 is fe times the one for 0 and 1. With dielst = 2, qt = -0.03 and
        // qg = 0.05 they give 0.03 - 0.025 = 0.005 and 0.06 - 0.05 = 0.01. For method 2 the zero
        // is neither printed nor used.
        const double p2 = o.mthsvp == 0 || o.mthsvp == 1 ? -qt / fe - qg : o.mthsvp == 3 ? -qt - fe * qg : 0.0;
        fwrite(iw, "(' TOTAL APPARENT SURFACE CHARGE Q = ',F13.6)", qt);
        if (o.mthsvp != 2) fwrite(iw, "(' WEIGHTED CHARGE PEN RHOTILDA    = ',F13.6)", p2);
        fwrite(iw, "(' AVG EXPONENTIAL FIT PARAM ZETA  = ',F13.6,' (',F11.5,' ANG**-1  )')", zbar, zbar * kPerAng);
        if (o.mthsvp != 2) {
            // The divisor is the area-weighted sum zsum, not the mean zbar, so the cavity area is
            // already contained in it.
            ecorr = -(fe * 3.141592653589793 * SVPPRP.qpen * p2) / zsum;
            fwrite(iw, "(' VOL POL CORRECTION DIAGNOSTIC   = ',F13.8,' (',F11.5,' KCAL/MOL )')", ecorr, ecorr * kKcal);
            if (o.mthsvp == 0 && o.ishape == 0) {
                fwrite(iw, "(' SSC(V)PE FREE ENERGY CORRECTION = ',F13.8,' (',F11.5,' KCAL/MOL )')", en.efree + ecorr,
                       (en.efree + ecorr) * kKcal);
                fwrite(iw, "(' CORRECTED TOTAL FREE ENERGY     = ',F13.8)", e + ecorr);
            }
        }
    }
    if (o.ishape == 0 || o.ishape == 1) {
        if (o.itrngr >= 1 && o.itrngr <= 6) {
            fwrite(iw, "(1H )");
            fwrite(iw,
                   "(' CAVITY TRANSLATED TO XYZ (AU)   = ',1X,3F12.6,/,'                      XYZ (ANG)  = ',1X,"
                   "3F12.6)",
                   s.cen[0], s.cen[1], s.cen[2], s.cen[0] * kAng, s.cen[1] * kAng, s.cen[2] * kAng);
        }
        // The angles are kept in degrees: the RAD line converts them and the DEG line prints them
        // as stored, so 180 appears as 3.141593 and 180.00000.
        if (o.irotgr >= 1 && o.irotgr <= 3)
            fwrite(iw,
                   "(' CAVITY   ROTATED  BY TPC (RAD)  = ',1X,3F12.6,/,'                      TPC (DEG)  = ',1X,"
                   "3F12.5)",
                   f.rotthe * kDeg, f.rotphi * kDeg, f.rotchi * kDeg, f.rotthe, f.rotphi, f.rotchi);
    }
    fwrite(iw, "(1H )");
    fwrite(iw, "(' SOLUTE/CAVITY PROXIMITY',/,1X,23('-'))");
    for (int a = 1; a <= INFOA.nat; ++a) {
        double best = 1000.0;
        // ncav + 1 is no valid point number; it is printed with the distance 1000 when no surface
        // point lies nearer than that.
        int32_t ibest = s.ncav + 1;
        for (int32_t i = 0; i < s.ncav; ++i) {
            const double x = s.cavc[3 * i] - INFOA.c[a][0], y = s.cavc[3 * i + 1] - INFOA.c[a][1],
                         z = s.cavc[3 * i + 2] - INFOA.c[a][2];
            const double r = std::sqrt(x * x + y * y + z * z);
            // The strict comparison keeps the lowest-numbered point on a tie: distances 3.2, 2.9
            // and 2.9 report ICAV = 2, counted from 1.
            if (r < best) {
                best = r;
                ibest = i + 1;
            }
        }
        fwrite(iw, "(' IAT = ',I5,' ICAV = ',I7,' DIST = ',F8.4,' ( ',F8.4,'  ANG ) ')", a, ibest, best, best * kAng);
    }
    // nprint = -5 skips the optional output, but the two flushes at the end still run.
    if (nprint != -5) {
        const Svptgr& t = SVPTGR;
        if (t.iprrf != 0) {
            fwrite(iw, "(/,' ----- SVP REACTION FIELD FROM ',A6,' -----')", std::string(name));
            svpwrf(t.iqorp, s.ncav, s.cavc.data(), s.q.data(), s.cavw.data(), s.cavn.data(), s.p.data(), t.nvlpl);
        }
        if (t.ipnrf != 0) {
            fwrite(IOFILE.ip, "(' ----- SVP REACTION FIELD FROM ',A6,' -----')", std::string(name));
            svpprf(t.iqorp, s.ncav, s.cavc.data(), s.q.data(), s.cavw.data(), s.cavn.data(), s.p.data(), t.nvlpl);
        }
        svp_cav_pun();
        if (t.ipndn == 99) {
            // Read only to check the group; nothing of it is used further.
            std::vector<double> a(10 * size_t(MXSVP));
            int32_t npt = 0;
            double* b = a.data();
            svpidn(npt, b, b + MXSVP, b + 2 * MXSVP, b + 3 * MXSVP, b + 4 * MXSVP, b + 5 * MXSVP, b + 6 * MXSVP,
                   b + 7 * MXSVP, b + 8 * MXSVP, b + 9 * MXSVP);
        }
        if (t.iprdn != 0 || t.ipndn != 0)
            svpodn(t.iprdn, t.ipndn, s.ncav, s.cavc.data(), s.cavw.data(), s.cavn.data(), s.wang.data(), s.cen.data());
    }
    flshbf(IOFILE.ip);
    flshbf(iw);
}

}  // namespace korvid
