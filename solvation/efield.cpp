// The reaction field and potential of the apparent surface charges after the run: at the nuclei
// or on a plane grid of points.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "solvation/pcm.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// The field E = -grad phi (of a positive charge pointing away from it) and the potential phi of
// the charges q at (x, y, z) at the point r.
void field_at(const double* x, const double* y, const double* z, const double* q, int32_t n, const double* r, double* e,
              double& phi) {
    // Sums Coulomb terms over the n charges, overwriting e[0..2] and phi; with n = 0 both come
    // back zero. The point r must not coincide with a charge, since the distance is a divisor.
    e[0] = e[1] = e[2] = 0;
    phi = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double dx = r[0] - x[i], dy = r[1] - y[i], dz = r[2] - z[i];
        // w = q/d^3, so w times the displacement has length q/d^2. A charge of 2 at distance 2
        // along x gives w = 2/8 = 0.25, e[0] = 0.25*2 = 0.5 and phi = 2/2 = 1.
        const double d2 = dx * dx + dy * dy + dz * dz, d = std::sqrt(d2), w = q[i] / (d2 * d);
        e[0] += w * dx;
        e[1] += w * dy;
        e[2] += w * dz;
        phi += q[i] / d;
    }
}

}  // namespace

void pcm_reaction_field(const double* r, double* e, double& phi) {
    const PcmCavity& cav = PCMCAV;
    const int32_t n = PCMDIM.nts;
    // At least one element is allocated so that data() points at real storage even with no
    // charges. The nuclear and electronic parts are added first, because field_at takes one charge
    // per position.
    std::vector<double> q(std::max(n, 1), 0.0);
    for (int32_t i = 0; i < n; ++i) q[i] = cav.qnuc[i] + cav.qele[i];
    field_at(cav.xt.data(), cav.yt.data(), cav.zt.data(), q.data(), n, r, e, phi);
}

void rtic(double* x, double* y, double* z, int32_t nab1, int32_t nac1, int32_t maxp) {
    // The product is taken in 64 bits, so large counts cannot wrap round and slip under maxp.
    if (int64_t(nab1) * nac1 > maxp) {
        if (master()) lwrite(IOFILE.iw, " RTIC: EXCEEDED -MXP- DIMENSION");
        abrt();
    }
    const Pcmabc& g = PCMABC;
    // Point counts become interval counts, which are divisors below, so both counts must be at
    // least 2.
    const int32_t nab = nab1 - 1, nac = nac1 - 1;
    int32_t m = 0;
    // The point (j, k) lands at m = j*nac1 + k. With 3 by 3 points, j = 1, k = 2 gives m = 5,
    // which is the corner a plus half of b - a plus all of c - a.
    for (int32_t j = 0; j <= nab; ++j)
        for (int32_t k = 0; k <= nac; ++k, ++m) {
            double p[3];
            // The difference is multiplied by j before dividing by nab, which keeps the division
            // in floating point; j / nab alone would truncate to 0 or 1.
            for (int c = 0; c < 3; ++c)
                p[c] = (g.axyz[c] + (g.bxyz[c] - g.axyz[c]) * j / nab + (g.cxyz[c] - g.axyz[c]) * k / nac) * PCM_TOBOHR;
            x[m] = p[0];
            y[m] = p[1];
            z[m] = p[2];
        }
}

void efield() {
    const PcmCavity& cav = PCMCAV;
    const Pcmopt& o = PCMOPT;
    const int iw = IOFILE.iw;
    const int32_t n = PCMDIM.nts;
    const int32_t ifield = o.ifield;
    // 1. The work of the grid.
    const int64_t m = ifield == 2 ? int64_t(PCMABC.nab + 1) * (PCMABC.nac + 1) : 1;
    // The pool is charged 8 words per grid point, or 8 in all without a grid. retfm at the end
    // must give back the same count.
    const int64_t words = 8 * m;
    getfm(words);
    if (ifield == 2 && master()) fwrite(iw, "(1X,'IFIELD.GT.0 COMPUTATION USES',I10,' WORDS.')", words);
    std::vector<double> q(std::max(n, 1), 0.0);
    for (int32_t i = 0; i < n; ++i) q[i] = cav.qnuc[i] + cav.qele[i];
    // 2. The charges.
    if (o.iprint > 0 && master()) {
        fwrite(iw, "(/,' SFERA,TESSERA,X,Y,Z,CARICA')");
        for (int32_t i = 0; i < n; ++i)
            fwrite(iw, "(I3,2X,I4,3F10.6,2X,F10.6)", cav.tsph[i], i + 1, cav.xt[i], cav.yt[i], cav.zt[i], q[i]);
    }
    if (ifield == 1 && master()) {
        // 3. At the nuclei.
        fwrite(iw,
               "(/,/,1X,'PCM ELECTRIC REACTION FIELD AND REACTION POTENTIAL',' AT THE NUCLEI',/,1X,'ATOM/NUC.CHARGE "
               "    FIELD COMPONENTS (X,Y,Z)       ','STRENGTH   POTENTIAL (A.U.)')");
        for (int a = 1; a <= INFOA.nat; ++a) {
            // Centres without nuclear charge get no row, so the printed atom numbers can have
            // gaps.
            if (INFOA.zan[a] == 0) continue;
            double e[3], phi;
            field_at(cav.xt.data(), cav.yt.data(), cav.zt.data(), q.data(), n, INFOA.c[a].data(), e, phi);
            fwrite(iw, "(1X,I5,F6.2,5F12.6)", a, INFOA.zan[a], e[0], e[1], e[2],
                   std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]), phi);
        }
    } else if (ifield == 2) {
        // 4. On the grid, k fastest.
        std::vector<double> px(m), py(m), pz(m);
        rtic(px.data(), py.data(), pz.data(), PCMABC.nab + 1, PCMABC.nac + 1, int32_t(m));
        // Each process walks the whole grid, but the field is only printed, by the master and when
        // iprint is positive; nothing is stored for later use.
        for (int64_t k = 0; k < m; ++k) {
            const double r[3] = {px[k], py[k], pz[k]};
            double e[3], phi;
            field_at(cav.xt.data(), cav.yt.data(), cav.zt.data(), q.data(), n, r, e, phi);
            if (o.iprint > 0 && master())
                fwrite(iw,
                       "(/,/,' SITE ',3F10.5,/,'   REACTION FIELD COMPONENTS ',3F7.3,' INTENSITY ',F10.5,' REACT. "
                       "POTENTIAL ',F7.3)",
                       r[0], r[1], r[2], e[0], e[1], e[2], std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]),
                       phi * 627.50959);
        }
    }
    // 5.
    retfm(words);
}

}  // namespace korvid
