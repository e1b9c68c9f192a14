// The potential of effective fragments at the tesserae: the iterative solver forms total charges,
// so the fragments' sources join the solute potential it is given.
#include <cmath>
#include <cstring>
#include <vector>

#include "core/records/efp.h"
#include "core/records/pcm.h"
#include "solvation/pcm.h"

namespace korvid {

// Sums, at each tessera of the cavity, the potential and the outward normal field of the effective
// fragments, with one pair of functions for the screened multipoles and another for the induced
// dipoles. All four fill a vector of nts values from the global cavity and fragment records, so
// the cavity has to be built first. pcm_addpot brings both potentials into the one the solver is
// given, guarded by two predicates on the same records. Apart from that, a single slot keeps a
// potential together with the matrix it belongs to and hands it out once if the same matrix comes
// back.
void pcm_fragment_multipole_potential(std::vector<double>& v) {
    const Frginf& f = FRGINF;
    const PcmCavity& cav = PCMCAV;
    const int32_t n = PCMDIM.nts;
    v.assign(n, 0.0);
    if (f.has_charges + f.has_dipoles + f.has_quadrupoles == 0) return;
    for (int32_t i = 0; i < n; ++i) {
        double s = 0;
        for (int k = 1; k <= f.total_mult_pts; ++k) {
            const auto& p = EFMULT.mult_xyz[k];
            const double d[3] = {cav.xt[i] - p[0], cav.yt[i] - p[1], cav.zt[i] - p[2]};
            const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2], r = std::sqrt(r2);
            const double r3 = r2 * r, r5 = r3 * r2;
            const auto& m = EFMULT.mult_dipole[k];
            const auto& q = EFMULT.mult_quad[k];
            const double tr = q[0] + q[1] + q[2];
            // Traceless form of the stored quadrupole: a diagonal of 2, 0, 0 has trace 2 and
            // becomes 2, -1, -1, so an isotropic diagonal such as 1, 1, 1 contributes nothing.
            const double th[6] = {(3 * q[0] - tr) / 2, (3 * q[1] - tr) / 2, (3 * q[2] - tr) / 2,
                                  1.5 * q[3],          1.5 * q[4],          1.5 * q[5]};
            const double quad = th[0] * d[0] * d[0] + th[1] * d[1] * d[1] + th[2] * d[2] * d[2] +
                                2 * (th[3] * d[0] * d[1] + th[4] * d[0] * d[2] + th[5] * d[1] * d[2]);
            // The electronic part is damped by the point's Gaussian screening.
            const double w = 1 - EFMULT.screen_amult[k] * std::exp(-EFMULT.screen_bmult[k] * r2);
            const double el = EFMULT.mult_charge[k][0] / r + (m[0] * d[0] + m[1] * d[1] + m[2] * d[2]) / r3 + quad / r5;
            // The second charge of the point enters undamped; w acts on the first charge, the
            // dipole and the quadrupole together.
            s += EFMULT.mult_charge[k][1] / r + w * el;
        }
        v[i] = s;
    }
}

// The field is minus the gradient of the sum in pcm_fragment_multipole_potential, projected on the
// normal. A change to the multipole terms or the damping there has to be repeated here.
void pcm_fragment_multipole_normal_field(std::vector<double>& e, bool sphere_normals) {
    const Frginf& f = FRGINF;
    const PcmCavity& cav = PCMCAV;
    const int32_t n = PCMDIM.nts;
    const double dr = PCMOPT.dr;
    e.assign(n, 0.0);
    if (f.has_charges + f.has_dipoles + f.has_quadrupoles == 0) return;
    for (int32_t i = 0; i < n; ++i) {
        // The normal as the solver takes it for the nuclei: from the inner point to the tessera
        // (D-PCM) or from the centre of the tessera's sphere (anisotropic and ionic media).
        double nv[3] = {(cav.xt[i] - cav.xip[i]) / dr, (cav.yt[i] - cav.yip[i]) / dr, (cav.zt[i] - cav.zip[i]) / dr};
        // For a point on its sphere both forms have length 1: the inner point lies dr below the
        // surface, and the difference is divided by dr. tsph counts spheres from 1, hence the
        // shift.
        if (sphere_normals) {
            const int k = cav.tsph[i] - 1;
            nv[0] = (cav.xt[i] - cav.xe[k]) / cav.re[k];
            nv[1] = (cav.yt[i] - cav.ye[k]) / cav.re[k];
            nv[2] = (cav.zt[i] - cav.ze[k]) / cav.re[k];
        }
        double g[3] = {0, 0, 0};  // the gradient of the potential
        for (int k = 1; k <= f.total_mult_pts; ++k) {
            const auto& p = EFMULT.mult_xyz[k];
            const double d[3] = {cav.xt[i] - p[0], cav.yt[i] - p[1], cav.zt[i] - p[2]};
            const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2], r = std::sqrt(r2);
            const double r3 = r2 * r, r5 = r3 * r2, r7 = r5 * r2;
            const auto& m = EFMULT.mult_dipole[k];
            const auto& q = EFMULT.mult_quad[k];
            const double tr = q[0] + q[1] + q[2];
            const double th[6] = {(3 * q[0] - tr) / 2, (3 * q[1] - tr) / 2, (3 * q[2] - tr) / 2,
                                  1.5 * q[3],          1.5 * q[4],          1.5 * q[5]};
            // Theta times d is kept as a vector because the gradient needs it; its product with d
            // gives the potential term.
            const double td[3] = {th[0] * d[0] + th[3] * d[1] + th[4] * d[2], th[3] * d[0] + th[1] * d[1] + th[5] * d[2],
                                  th[4] * d[0] + th[5] * d[1] + th[2] * d[2]};
            const double quad = d[0] * td[0] + d[1] * td[1] + d[2] * td[2];
            const double md = m[0] * d[0] + m[1] * d[1] + m[2] * d[2];
            const double qe = EFMULT.mult_charge[k][0], qn = EFMULT.mult_charge[k][1];
            const double el = qe / r + md / r3 + quad / r5;
            const double a = EFMULT.screen_amult[k], b = EFMULT.screen_bmult[k];
            const double x = a * std::exp(-b * r2), w = 1 - x;
            for (int c = 0; c < 3; ++c) {
                // The product rule gives two parts per multipole: for the dipole, m / r^3 from the
                // numerator and -3 (m.d) d / r^5 from the denominator.
                const double gel = -qe * d[c] / r3 + m[c] / r3 - 3 * md * d[c] / r5 + 2 * td[c] / r5 - 5 * quad * d[c] / r7;
                // s = 1 - a exp(-b r^2): grad s = 2 a b exp(-b r^2) r.
                g[c] += -qn * d[c] / r3 + w * gel + el * 2 * b * x * d[c];
            }
        }
        e[i] = -(nv[0] * g[0] + nv[1] * g[1] + nv[2] * g[2]);
    }
}

void pcm_induced_dipole_potential(std::vector<double>& v) {
    const PcmCavity& cav = PCMCAV;
    const int32_t n = PCMDIM.nts;
    const int npol = FRGINF.total_pol_pts;
    v.assign(n, 0.0);
    for (int32_t j = 0; j < n; ++j) {
        double s = 0;
        for (int p = 1; p <= npol; ++p) {
            const auto& r = EFPPAR.pol_xyz[p];
            const auto& mu = EFPPAR.induced_dipole[p];
            const double e[3] = {cav.xt[j] - r[0], cav.yt[j] - r[1], cav.zt[j] - r[2]};
            const double r2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
            // The potential of a point dipole, mu.d / r^3, without screening; with no polarizable
            // points the sum stays 0.
            s += (e[0] * mu[0] + e[1] * mu[1] + e[2] * mu[2]) / (r2 * std::sqrt(r2));
        }
        v[j] = s;
    }
}

void pcm_induced_dipole_normal_field(std::vector<double>& e, bool sphere_normals) {
    const PcmCavity& cav = PCMCAV;
    const int32_t n = PCMDIM.nts;
    const int npol = FRGINF.total_pol_pts;
    const double dr = PCMOPT.dr;
    e.assign(n, 0.0);
    for (int32_t j = 0; j < n; ++j) {
        // The normals as for the multipoles (and the nuclei) of the same solver.
        double nv[3] = {(cav.xt[j] - cav.xip[j]) / dr, (cav.yt[j] - cav.yip[j]) / dr, (cav.zt[j] - cav.zip[j]) / dr};
        if (sphere_normals) {
            const int k = cav.tsph[j] - 1;
            nv[0] = (cav.xt[j] - cav.xe[k]) / cav.re[k];
            nv[1] = (cav.yt[j] - cav.ye[k]) / cav.re[k];
            nv[2] = (cav.zt[j] - cav.ze[k]) / cav.re[k];
        }
        double s = 0;
        for (int p = 1; p <= npol; ++p) {
            const auto& r = EFPPAR.pol_xyz[p];
            const auto& mu = EFPPAR.induced_dipole[p];
            const double d[3] = {cav.xt[j] - r[0], cav.yt[j] - r[1], cav.zt[j] - r[2]};
            const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2], r3 = r2 * std::sqrt(r2);
            const double md = mu[0] * d[0] + mu[1] * d[1] + mu[2] * d[2];
            // Projecting d and mu on the normal first lets the loop add one scalar per point
            // instead of a field vector.
            const double nd = nv[0] * d[0] + nv[1] * d[1] + nv[2] * d[2];
            const double nm = nv[0] * mu[0] + nv[1] * mu[1] + nv[2] * mu[2];
            // E = (3 (mu.d) d / r^2 - mu) / r^3
            s += (3 * md * nd / r2 - nm) / r3;
        }
        e[j] = s;
    }
}

namespace {

// One slot: a copy of the matrix, the potential that goes with it, and whether the pair may still
// be used.
struct KeptPotential {
    std::vector<double> d, v;
    bool valid = false;
};
KeptPotential kept;

}  // namespace

// Moves the caller's vector in and copies l2 elements of d, so the caller may change d afterwards.
// A pair kept earlier is overwritten.
void pcm_potential_keep(const double* d, int64_t l2, std::vector<double>&& v) {
    kept.d.assign(d, d + l2);
    kept.v = std::move(v);
    kept.valid = true;
}

bool pcm_potential_take(const double* d, int64_t l2, std::vector<double>& v) {
    // The match is bit for bit: one changed element, even 0.0 against -0.0, is a miss. The length
    // of v is compared with nts as well, which turns away a potential made for another number of
    // tesserae.
    const bool same = kept.valid && int64_t(kept.d.size()) == l2 && kept.v.size() == size_t(PCMDIM.nts) &&
                      std::memcmp(kept.d.data(), d, size_t(l2) * sizeof(double)) == 0;
    // Cleared on a miss as well as on a hit, so one keep serves at most one take. On a miss the
    // caller's v stays as it was.
    kept.valid = false;
    if (same) v.swap(kept.v);
    kept.v.clear();
    return same;
}

void pcm_potential_forget() {
    kept.valid = false;
    kept.d.clear();
    kept.v.clear();
}

bool pcm_fragments_present() { return PCMPAR.iefpcm == 1 && FRGINF.total_mult_pts + FRGINF.total_pol_pts > 0; }

bool pcm_fragment_dipoles() { return PCMPAR.iefpcm == 1 && FRGINF.has_polarizability != 0 && FRGINF.total_pol_pts > 0; }

void pcm_addpot(double* v, std::vector<double>& phif) {
    const int32_t n = PCMDIM.nts;
    phif.assign(n, 0.0);
    if (!pcm_fragments_present()) return;
    // phif goes back to the caller with the multipole part alone; the induced dipoles below change
    // only v.
    pcm_fragment_multipole_potential(phif);
    // Subtracted, not added: a fragment potential of 0.3 lowers v[i] by 0.3, so v has to be in the
    // opposite sign convention.
    for (int32_t i = 0; i < n; ++i) v[i] -= phif[i];
    if (!pcm_fragment_dipoles()) return;
    std::vector<double> vd;
    pcm_induced_dipole_potential(vd);
    for (int32_t i = 0; i < n; ++i) v[i] -= vd[i];
}

}  // namespace korvid
