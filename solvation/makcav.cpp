// The primary spheres of the cavity: one per atom with a tabulated radius, or as $PCMCAV gives
// them.
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/ecp.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/nameio.h"
#include "solvation/pcm.h"

namespace korvid {

namespace {

// RADII=VANDW and VDWEFP radii (A) by atomic number 1..88; 0 where no radius is tabulated.
double vandw_radius(int z) {
    // Zero is a marker rather than a usable radius: table_radius turns it into 1.6 for VDWEFP, and
    // under VANDW makcav stops the run on it unless RIN supplies a positive value.
    switch (z) {
        case 1:
            return 1.2;
        case 2:
            return 1.22;
        case 5:
            return 2.08;
        case 6:
            return 1.7;
        case 7:
            return 1.6;
        case 8:
            return 1.5;
        case 9:
            return 1.35;
        case 10:
            return 1.6;
        case 11:
            return 2.31;
        case 13:
            return 2.05;
        case 14:
            return 2.0;
        case 15:
            return 1.9;
        case 16:
            return 1.85;
        case 17:
            return 1.81;
        case 18:
            return 1.91;
        case 19:
            return 2.31;
        case 33:
            return 2.0;
        case 34:
            return 2.0;
        case 35:
            return 1.95;
        case 36:
            return 1.98;
        case 37:
            return 2.44;
        case 51:
            return 2.2;
        case 52:
            return 2.2;
        case 53:
            return 2.15;
        case 55:
            return 2.62;
        case 83:
            return 2.4;
        default:
            return 0.0;
    }
}

// RADII=SUAHF radii (A).
double suahf_radius(int z) {
    // The order matters: the z <= 16 test catches only what the exact matches above it let
    // through. So z = 9 gives 1.5, z = 16 gives 2.1 and z = 17 gives 2.3; no element comes out as
    // zero.
    if (z == 1) return 0.01;
    if (z == 6) return 1.77;
    if (z == 7) return 1.68;
    if (z == 8) return 1.59;
    if (z == 15 || z == 16) return 2.1;
    if (z <= 16) return 1.5;
    return 2.3;
}

double table_radius(const Word8& radii, int z) {
    if (radii == "SUAHF") return suahf_radius(z);
    double r = vandw_radius(z);
    // Only VDWEFP has a fallback. For z = 26 it gives 1.6, while VANDW returns 0.
    if (radii == "VDWEFP" && r < 0.001) r = 1.6;
    return r;
}

// One read of $PCMCAV into the sphere arrays (values given replace the current ones).
void read_pcmcav(Word8& radii) {
    PcmCavity& cav = PCMCAV;
    const int32_t mxsp = PCMDIM.mxsp;
    // names, types and vars are parallel arrays, so a new keyword needs an entry at the same
    // position in each, and the count of 6 passed to nameio must follow.
    static const Word8 names[6] = {"XE", "YE", "ZE", "RIN", "ALPHA", "RADII"};
    const int32_t t = 10 * mxsp + 3;
    const int32_t types[6] = {t, t, t, t, t, 5};
    void* const vars[6] = {cav.xe.data(), cav.ye.data(), cav.ze.data(), cav.rin.data(), cav.alpha.data(), &radii};
    if (nameio(IOFILE.ir, Word8("PCMCAV"), 6, names, types, vars) == 2) {
        if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'**** ERROR IN $',A8,' INPUT')", Word8("PCMCAV"));
        abrt();
    }
}

}  // namespace

void makcav(int32_t nat, const double* zan, const double (*c)[3], const int32_t* ncore) {
    PcmCavity& cav = PCMCAV;
    const int32_t mxsp = PCMDIM.mxsp;
    // 2. Clear the spheres.
    for (int32_t k = 0; k < mxsp; ++k) {
        // Zero means "not given" in the later steps: a zero rin fails the radius check and a zero
        // alpha takes the default. Without clearing, values from an earlier call would pass as
        // input.
        cav.xe[k] = cav.ye[k] = cav.ze[k] = cav.rin[k] = cav.alpha[k] = 0;
        cav.sphfrg[k] = 0;
    }
    // 3, 4. The radii set.
    Word8 radii("VANDW");
    // This read is needed early for RADII, which selects the table. The atom loop may then
    // overwrite coordinates and radii taken from the same group, which is why the group is read
    // again afterwards.
    read_pcmcav(radii);
    if (!(radii == "INPUT" || radii == "VANDW" || radii == "SUAHF" || radii == "VDWEFP")) {
        if (PAR.maswrk)
            fwrite(IOFILE.iw,
                   "(1X,'ILLEGAL SPELLING GIVEN FOR RADII IN $PCMCAV, ',A8,/,1X,'CHOOSE RADII=VANDW, VDWEFP, OR SUAHF "
                   "TO USE',' TABULATED DATA.',/,1X,'CHOOSE RADII=INPUT IF YOU WISH TO READ ALL -RIN-',' VALUES "
                   "MANUALLY.')",
                   radii);
        abrt();
    }
    // 5, 6. Spheres from the atoms unless $PCMCAV gives them.
    int32_t n = PCMPLY.nesfp;
    if (n < 1) {
        n = 0;
        if (!(radii == "INPUT")) {
            for (int32_t i = 0; i < nat; ++i) {
                // Tested before the store, so exactly mxsp atoms still fit and the next one stops
                // the run.
                if (n >= mxsp) {
                    if (PAR.maswrk) lwrite(IOFILE.iw, " PEDRA: TOO MANY SPHERES, -MXSP- MUST BE LARGER.");
                    abrt();
                }
                // Atom coordinates are converted to angstrom so that they share a unit with the
                // $PCMCAV values that may replace them; step 10 takes both back to bohr.
                cav.xe[n] = c[i][0] * PCM_TOANG;
                cav.ye[n] = c[i][1] * PCM_TOANG;
                cav.ze[n] = c[i][2] * PCM_TOANG;
                // Adding the core electrons replaced by an ECP restores the full atomic number for
                // the lookup: a charge of 7 with 28 core electrons gives 35, hence 1.95 under
                // VANDW.
                cav.rin[n] = table_radius(radii, int(std::lround(zan[i] + ncore[i] + 0.001)));
                ++n;
            }
        }
    } else if (n > mxsp) {
        if (PAR.maswrk) lwrite(IOFILE.iw, " PEDRA: TOO MANY SPHERES, -MXSP- MUST BE LARGER.");
        abrt();
    }
    PCMPLY.nsph = n;
    PCMPLY.nsph2 = n;
    // 7. Values given in $PCMCAV replace the generated ones.
    read_pcmcav(radii);
    // 8. The spheres as defined.
    if (PAR.maswrk && OUTPUT.nprint != 817) {
        fwrite(IOFILE.iw,
               "(/,5X,'INPUT FOR CAVITY DEFINITION ',/,5X,27(1H-),/,5X,'ATOM         COORDINATES           "
               "RADIUS ')");
        for (int32_t k = 0; k < n; ++k)
            fwrite(IOFILE.iw, "(1X,I6,4(2X,F8.4))", k + 1, cav.xe[k], cav.ye[k], cav.ze[k], cav.rin[k]);
    }
    // 9. Every sphere needs a radius.
    for (int32_t k = 0; k < n; ++k) {
        // Written as a negated test so that a NaN radius is rejected along with zero and negative
        // ones.
        if (!(cav.rin[k] > 0)) {
            if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'**** ERROR **** PCM SPHERE(S) MUST HAVE',' A POSITIVE RADIUS')");
            abrt();
        }
    }
    // 10, 11. Centres to bohr; scale factors.
    for (int32_t k = 0; k < n; ++k) {
        // Only the centres change unit here; rin stays in angstrom.
        cav.xe[k] *= PCM_TOBOHR;
        cav.ye[k] *= PCM_TOBOHR;
        cav.ze[k] *= PCM_TOBOHR;
    }
    // The first factor is settled before the loop because it is the default for the rest: ALPHA
    // given as 1.1 for sphere 1 alone makes all of them 1.1. The fill runs to mxsp, not just to n.
    if (!(cav.alpha[0] > 0)) cav.alpha[0] = 1.2;
    for (int32_t k = 1; k < mxsp; ++k)
        if (!(cav.alpha[k] > 0)) cav.alpha[k] = cav.alpha[0];
}

void makcvm() {
    const int32_t nat = INFOA.nat;
    std::vector<double> zan(nat);
    std::vector<int32_t> ncore(nat), owner(nat, 0);
    std::vector<std::array<double, 3>> c(nat);
    for (int32_t i = 0; i < nat; ++i) {
        // The shared records count atoms from 1, the local vectors from 0.
        zan[i] = INFOA.zan[i + 1];
        c[i] = INFOA.c[i + 1];
        ncore[i] = ECP2.izcore[i + 1];
    }
    // Effective fragments in the continuum: a sphere on every fragment point that carries a
    // nucleus (bond midpoints and other expansion points carry none).
    if (PCMPAR.iefpcm == 1) {
        // k numbers the points through all fragments and is not reset per fragment. It advances in
        // the loop header, so points skipped by continue still count.
        int32_t k = 1;
        for (int32_t f = 1; f <= FRGINF.nfrag; ++f)
            for (int32_t j = 0; j < FRGINF.n_mult_pts[f]; ++j, ++k) {
                const double z = FRGMSS.mult_znuc[k];
                if (!(z > 0.5)) continue;
                zan.push_back(z);
                ncore.push_back(0);
                owner.push_back(f);
                c.push_back({EFMULT.mult_xyz[k][0], EFMULT.mult_xyz[k][1], EFMULT.mult_xyz[k][2]});
            }
    }
    makcav(int32_t(zan.size()), zan.data(), reinterpret_cast<const double(*)[3]>(c.data()), ncore.data());
    // Generated spheres follow the order of the atom list, so sphere k belongs to owner[k]: 0 for
    // an ordinary atom, otherwise the fragment number. Spheres given explicitly have no such match
    // and keep the 0 set by makcav.
    if (PCMPLY.nesfp < 1)
        for (int32_t k = 0; k < PCMPLY.nsph && k < int32_t(owner.size()); ++k) PCMCAV.sphfrg[k] = owner[k];
}

}  // namespace korvid
