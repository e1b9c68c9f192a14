// Units, temperatures, random velocities, rescaling and the Nose-Hoover thermostats of the dynamics.
#include <cmath>

#include "core/records/efp.h"
#include "core/run.h"
#include "efp/md.h"

namespace korvid {

namespace {
// Sets and controls the speeds of atoms and rigid fragments, working in atomic mass units, bohr
// and seconds. mdconv must run before the routines that use its factors, and mdnoseinit before
// velocity_rescale and mdnosevv, which aim at its nh_kt. normt draws velocities, velocity_rescale
// removes the net momentum and brings both kinetic energies to the target, and mdnosevv scales the
// velocities through the thermostat.
constexpr double kRgas = 0.001987216;           // kcal/(mol K)
constexpr double kInvRgas = 503.2165602531381;  // its inverse
constexpr double kVelScale = 8.311212E+23;      // k_B / amu, angstrom^2 / (s^2 K)
constexpr int32_t kSeedTrans = 1234567;

double sigma(double t, double m) { return std::sqrt(kVelScale / (CONVMD.md_cvbohr * CONVMD.md_cvbohr) * t / m); }

// Fragments count from 0 in the ATMDAT arrays and from 1 in the type tables, hence the shift.
int type_of(int f) { return FRGTYP.frag_type[f + 1]; }

// Twice the translational kinetic energy of the atoms and fragment centres, amu bohr^2/s^2.
double twice_kinetic() {
    double s = 0;
    for (int i = 0; i < ATMDAT.nat; ++i)
        for (int k = 0; k < 3; ++k) s += ATMDAT.mass[i] * ATMDAT.atvel[3 * i + k] * ATMDAT.atvel[3 * i + k];
    for (int f = 0; f < ATMDAT.nfrag; ++f)
        for (int k = 0; k < 3; ++k) s += MODDAT.ty_mass[type_of(f)] * ATMDAT.frvel[3 * f + k] * ATMDAT.frvel[3 * f + k];
    return s;
}

// Twice the rotational kinetic energy of the fragments.
double twice_rotational() {
    double s = 0;
    for (int f = 0; f < ATMDAT.nfrag; ++f)
        for (int k = 0; k < 3; ++k)
            s += MODDAT.ty_inertia[type_of(f)][k] * ATMDAT.frangv[3 * f + k] * ATMDAT.frangv[3 * f + k];
    return s;
}
}  // namespace

void mdconv() {
    CONVMD.md_cvhk = 627.5205629453086;
    CONVMD.md_cvke = 6.692843292550474E-28;
    CONVMD.md_cvbohr = 0.52917724924;
    CONVMD.md_cvtau = 2.41889E-17;
    CONVMD.md_cvme = 0.000548562449737742;
}

// e is in kcal/mol. A fragment has six degrees of freedom, and an EFP run leaves the atoms out:
// 100 fragments with 178.85 kcal/mol give 2 * 178.85 / 600 * 503.2 = 300 K.
double tempmd(double e) {
    const bool efp = MDSIM.md_mdtyp == "EFP";
    const double f = efp ? 6.0 * ATMDAT.nfrag : 3.0 * ATMDAT.nat + 6.0 * ATMDAT.nfrag;
    return f > 0 ? 2.0 * e / f * kInvRgas : 0.0;
}

// seed must lie between 1 and 2^31 - 2, as zero reproduces itself. Starting from 1 gives 16807 and
// r of about 7.83E-6.
void ranbs(int32_t& seed, double& r) {
    // seed <- 16807 seed mod (2^31 - 1) without leaving 32 bits (Schrage's split).
    const int32_t hi = seed / 65536;
    const int32_t lo = (seed - hi * 65536) * 16807;
    const int32_t lh = lo / 65536;
    const int32_t fh = hi * 16807 + lh;
    const int32_t k = fh / 32768;
    // The modulus comes off before the high part is added, or the sum could pass 2^31 - 1.
    seed = ((lo - lh * 65536) - 2147483647) + (fh - k * 32768) * 65536 + k;
    if (seed < 0) seed += 2147483647;
    r = seed * 4.656613E-10;
}

// Box-Muller transform using its cosine half, so one number uses up two draws.
double md_gaussian(int32_t& seed) {
    double r1 = 0, r2 = 0;
    ranbs(seed, r1);
    ranbs(seed, r2);
    // The largest seed gives a uniform a hair above 1; its logarithm must not turn positive.
    const double l = r1 < 1.0 ? -2.0 * std::log(r1) : 0.0;
    return std::sqrt(l) * std::cos(2.0 * std::acos(-1.0) * r2);
}

// work needs 3 * (nfrag + nat) places, fragments first and then atoms. The net momentum is left
// in; velocity_rescale takes it out.
void normt(double t, int32_t nat, double* work, int64_t lwork) {
    const int64_t n = 3 * int64_t(ATMDAT.nfrag + nat);
    if (n > lwork) abrt();
    int32_t seed = kSeedTrans;
    for (int64_t i = 0; i < n; ++i) work[i] = md_gaussian(seed);
    for (int f = 0; f < ATMDAT.nfrag; ++f) {
        const double s = sigma(t, FGRAD.efmass[f + 1]);
        for (int k = 0; k < 3; ++k) ATMDAT.frvel[3 * f + k] = s * work[3 * f + k];
    }
    const double* g = work + 3 * ATMDAT.nfrag;
    for (int i = 0; i < nat; ++i) {
        const double s = sigma(t, ATMDAT.mass[i]);
        for (int k = 0; k < 3; ++k) ATMDAT.atvel[3 * i + k] = s * g[3 * i + k];
    }
}

void velocity_rescale() {
    const int nat = ATMDAT.nat;
    const int n = nat + ATMDAT.nfrag;
    if (n == 0) return;
    double p[3] = {0, 0, 0};
    for (int i = 0; i < nat; ++i)
        for (int k = 0; k < 3; ++k) p[k] += ATMDAT.mass[i] * ATMDAT.atvel[3 * i + k];
    const int nf = ATMDAT.nfrag;
    for (int f = 0; f < nf; ++f)
        for (int k = 0; k < 3; ++k) p[k] += MODDAT.ty_mass[type_of(f)] * ATMDAT.frvel[3 * f + k];
    // Each body gives up an equal share p / n of the momentum, not of the velocity: with a total
    // of 8, masses 1 and 3 lose 4 and 4/3 in speed.
    for (int i = 0; i < nat; ++i)
        for (int k = 0; k < 3; ++k) ATMDAT.atvel[3 * i + k] -= p[k] / (n * ATMDAT.mass[i]);
    for (int f = 0; f < nf; ++f)
        for (int k = 0; k < 3; ++k) ATMDAT.frvel[3 * f + k] -= p[k] / (n * MODDAT.ty_mass[type_of(f)]);
    // A set whose velocities are all zero has no direction to scale (1/0 would fill it with NaN):
    // it is left as it is.
    const double st_sum = twice_kinetic(), sr_sum = twice_rotational();
    if (st_sum > 0) {
        const double st = std::sqrt(3.0 * n * NOSEHO.nh_kt / st_sum);
        for (int i = 0; i < 3 * nat; ++i) ATMDAT.atvel[i] *= st;
        for (int i = 0; i < 3 * nf; ++i) ATMDAT.frvel[i] *= st;
    }
    if (nf > 0 && sr_sum > 0) {
        const double sr = std::sqrt(3.0 * nf * NOSEHO.nh_kt / sr_sum);
        for (int i = 0; i < 3 * nf; ++i) ATMDAT.frangv[i] *= sr;
    }
    MDSIM.md_transke = 0.5 * CONVMD.md_cvke * twice_kinetic();
    MDSIM.md_rotke = 0.5 * CONVMD.md_cvke * twice_rotational();
}

void mdnoseinit() {
    NOSEHO.nh_xi1 = NOSEHO.nh_xi2 = NOSEHO.nh_vxi1 = NOSEHO.nh_vxi2 = NOSEHO.nh_g1 = NOSEHO.nh_g2 = 0;
    NOSEHO.nh_kt = kRgas * MDSIM.md_batht / CONVMD.md_cvke;
    NOSEHO.nh_ndf = 3.0 * ATMDAT.nat + 6.0 * ATMDAT.nfrag;
    NOSEHO.nh_q1 = NOSEHO.nh_q2 = 10.0 * NOSEHO.nh_ndf;
}

void mdnosevv() {
    // These two hold twice the energy in working units until md_kinetic or velocity_rescale stores
    // kcal/mol again.
    MDSIM.md_transke = twice_kinetic();
    MDSIM.md_rotke = twice_rotational();
    const double k2 = MDSIM.md_transke + MDSIM.md_rotke;
    const double dt = MDSIM.md_dt, h4 = dt / 4, h2 = dt / 2;
    const double kt = NOSEHO.nh_kt, g = NOSEHO.nh_ndf, q1 = NOSEHO.nh_q1, q2 = NOSEHO.nh_q2;
    double s = 1.0;
    if (NOSEHO.nh_nvtnh == 1) {
        // One call covers half a time step. Energy above g * kt raises vxi1, which lowers s and so
        // slows the motion.
        double vxi1 = NOSEHO.nh_vxi1 + h4 * (k2 - g * kt) / q1;
        NOSEHO.nh_xi1 += h2 * vxi1;
        s = std::exp(-h2 * vxi1);
        // The velocities are scaled by s at the end, so k2 * s * s is the new energy without
        // summing again.
        const double g1 = (k2 * s * s - g * kt) / q1;
        vxi1 += h4 * g1;
        NOSEHO.nh_vxi1 = vxi1;
        NOSEHO.nh_g1 = g1;
    } else if (NOSEHO.nh_nvtnh == 2) {
        double vxi1 = NOSEHO.nh_vxi1, vxi2 = NOSEHO.nh_vxi2;
        double g2 = (q1 * vxi1 * vxi1 - kt) / q2;
        vxi2 += h4 * g2;
        // The second thermostat damps the first in eighth steps placed on either side of the
        // force, which keeps the update symmetric.
        const double e = std::exp(-(dt / 8) * vxi2);
        vxi1 = (vxi1 * e + h4 * (k2 - g * kt) / q1) * e;
        NOSEHO.nh_xi1 += h2 * vxi1;
        s = std::exp(-h2 * vxi1);
        NOSEHO.nh_xi2 += h2 * vxi2;
        const double g1 = (k2 * s * s - g * kt) / q1;
        vxi1 = (vxi1 * e + h4 * g1) * e;
        g2 = (q1 * vxi1 * vxi1 - kt) / q2;
        NOSEHO.nh_g2 = g2;
        vxi2 += h4 * g2;
        NOSEHO.nh_vxi1 = vxi1;
        NOSEHO.nh_vxi2 = vxi2;
        NOSEHO.nh_g1 = g1;
    } else {
        return;
    }
    for (int i = 0; i < 3 * ATMDAT.nat; ++i) ATMDAT.atvel[i] *= s;
    for (int i = 0; i < 3 * ATMDAT.nfrag; ++i) {
        ATMDAT.frvel[i] *= s;
        ATMDAT.frangv[i] *= s;
    }
}

void md_kinetic() {
    MDSIM.md_transke = 0.5 * CONVMD.md_cvke * twice_kinetic();
    MDSIM.md_rotke = 0.5 * CONVMD.md_cvke * twice_rotational();
}

// Counts three degrees of freedom per fragment, so it suits the translational or the rotational
// energy alone.
double temptr(double e) { return ATMDAT.nfrag > 0 ? 2.0 * e / (3.0 * ATMDAT.nfrag) * kInvRgas : 0.0; }

}  // namespace korvid
