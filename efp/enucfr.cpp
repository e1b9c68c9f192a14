// The nuclei of the QM region with the fixed multipoles of the fragments, one order each, with
// the Gaussian damping S = 1 - B exp(-alpha R^2) of the points that carry an exponent.
#include <cmath>
#include <vector>

#include "core/pool.h"
#include "core/records/efp.h"
#include "efp/efp.h"

namespace korvid {

namespace {

// The nuclei that enter: every atom, or with a covalent boundary the QM atoms proper and the
// listed buffer atoms with their effective charges.
struct Nucleus {
    // Nuclear charge, or the effective charge of a listed buffer atom.
    double z;
    // Borrowed pointer to x, y, z in the caller's coordinate array, which has to outlive the list.
    const double* c;
};

// Pairs each entry of efp_nuclei with its coordinates. Atom numbers count from 1, so atom 4 reads
// c + 9.
std::vector<Nucleus> nuclei(int nat, const double* zan, const double* c) {
    std::vector<Nucleus> out;
    for (const auto& [atom, z] : efp_nuclei(nat, zan)) out.push_back({z, c + 3 * (atom - 1)});
    return out;
}

// The exponent alpha sits in screen_bmult and the prefactor B in screen_amult. A point whose
// |alpha| is not above lim gets exactly 1, whatever its B. With B = 1, alpha = 0.5 and r2 = 2 the
// factor is 1 - exp(-1), about 0.632.
double screen(int g, double r2, double lim) {
    const double a = EFMULT.screen_bmult[g];
    if (!(std::fabs(a) > lim)) return 1.0;
    return 1.0 - EFMULT.screen_amult[g] * std::exp(-a * r2);
}

}  // namespace

std::vector<std::pair<int, double>> efp_nuclei(int nat, const double* zan) {
    std::vector<std::pair<int, double>> out;
    const Efpbuf& b = EFPBUF;
    if (b.nbuffmo <= 0) {
        for (int a = 0; a < nat; ++a) out.emplace_back(a + 1, zan[a]);
        return out;
    }
    // The tail of n_buffer_atoms atoms is left out here; the listed ones come back below under
    // their own numbers, with buffer_charge in place of zan. With nat = 10 and 4 buffer atoms,
    // atoms 1 to 6 enter first.
    const int off = nat - b.n_buffer_atoms;
    for (int a = 0; a < off; ++a) out.emplace_back(a + 1, zan[a]);
    // The second condition caps the listed atoms at n_buffer_atoms.
    for (int k = 0; k < b.n_bonded_buffer && off + k < nat; ++k)
        out.emplace_back(b.bonded_buffer_atom[k], b.buffer_charge[k]);
    return out;
}

double enucc(int nat, const double* zan, const double* c) {
    const Efmult& m = EFMULT;
    double e = 0;
    const std::vector<Nucleus> nuc = nuclei(nat, zan, c);
    for (int g = 1; g <= FRGINF.total_mult_pts; ++g) {
        if (DOMULT.mult_has_charge[g] == 0) continue;
        for (const Nucleus& n : nuc) {
            const double dx = n.c[0] - m.mult_xyz[g][0], dy = n.c[1] - m.mult_xyz[g][1], dz = n.c[2] - m.mult_xyz[g][2];
            const double r2 = dx * dx + dy * dy + dz * dz, r = std::sqrt(r2);
            // A nucleus on the point is skipped, since 1/r would blow up; the r2 < 1e-14 tests of
            // the higher orders are this distance squared.
            if (r < 1.0e-7) continue;
            const double s = screen(g, r2, 1.0e-7);
            // Only the first charge of the pair is damped; the second acts at full strength.
            e += s * m.mult_charge[g][0] * n.z / r + m.mult_charge[g][1] * n.z / r;
        }
    }
    return e;
}

double enucd(int nat, const double* zan, const double* c) {
    const Efmult& m = EFMULT;
    double e = 0;
    const std::vector<Nucleus> nuc = nuclei(nat, zan, c);
    for (int g = 1; g <= FRGINF.total_mult_pts; ++g) {
        if (DOMULT.mult_has_dipole[g] == 0) continue;
        const double* mu = m.mult_dipole[g].data();
        for (const Nucleus& n : nuc) {
            // d runs from the point to the nucleus; reversing it would flip the sign of the dipole
            // and octupole energies.
            const double d[3] = {n.c[0] - m.mult_xyz[g][0], n.c[1] - m.mult_xyz[g][1], n.c[2] - m.mult_xyz[g][2]};
            const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            if (r2 < 1.0e-14) continue;
            const double r = std::sqrt(r2);
            e += n.z * screen(g, r2, 1.0e-7) * (mu[0] * d[0] + mu[1] * d[1] + mu[2] * d[2]) / (r * r2);
        }
    }
    return e;
}

namespace {

// qt is scratch of six words a point, filled with traceless quadrupoles by the first loop and read
// by the second. Slots of points without a quadrupole stay unwritten, so both loops must test the
// same flag.
void enucqa(double& e, int nat, const double* zan, const double* c, double* qt) {
    const Efmult& m = EFMULT;
    const int nmp = FRGINF.total_mult_pts;
    for (int g = 1; g <= nmp; ++g) {
        if (DOMULT.mult_has_quad[g] == 0) continue;
        const double* q = m.mult_quad[g].data();
        double* t = qt + 6 * (g - 1);
        const double tr = q[0] + q[1] + q[2];
        // A diagonal of (1, 0, 0) has trace 1 and becomes (1, -0.5, -0.5), which sums to zero.
        for (int a = 0; a < 3; ++a) t[a] = (3.0 * q[a] - tr) * 0.5;
        for (int a = 3; a < 6; ++a) t[a] = 1.5 * q[a];
    }
    e = 0;
    const std::vector<Nucleus> nuc = nuclei(nat, zan, c);
    for (int g = 1; g <= nmp; ++g) {
        if (DOMULT.mult_has_quad[g] == 0) continue;
        const double* t = qt + 6 * (g - 1);
        for (const Nucleus& n : nuc) {
            const double d[3] = {n.c[0] - m.mult_xyz[g][0], n.c[1] - m.mult_xyz[g][1], n.c[2] - m.mult_xyz[g][2]};
            const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            if (r2 < 1.0e-14) continue;
            const double r = std::sqrt(r2);
            // An off-diagonal element is stored once but stands for two, hence 6 against 3; the
            // common 3 cancels in the divisor below.
            const double num = 3.0 * (t[0] * d[0] * d[0] + t[1] * d[1] * d[1] + t[2] * d[2] * d[2]) +
                               6.0 * (t[3] * d[0] * d[1] + t[4] * d[0] * d[2] + t[5] * d[1] * d[2]);
            e += n.z * screen(g, r2, 1.0e-7) * num / (r2 * r2 * r * 3.0);
        }
    }
}

}  // namespace

void enucq(double& e, int nat, const double* zan, const double* c) {
    // Sized for MXFGPT points rather than the current number, so total_mult_pts must not exceed
    // it.
    const int64_t need = 6 * int64_t(MXFGPT);
    // Read before the reservation, so that base + 1 is the first word of the block.
    const int64_t base = valfm();
    getfm(need);
    enucqa(e, nat, zan, c, FMCOM.x(base + 1));
    retfm(need);
}

double enuco(int nat, const double* zan, const double* c) {
    const Efmult& m = EFMULT;
    double e = 0;
    const std::vector<Nucleus> nuc = nuclei(nat, zan, c);
    for (int g = 1; g <= FRGINF.total_mult_pts; ++g) {
        if (DOMULT.mult_has_oct[g] == 0) continue;
        const double* o = m.mult_oct[g].data();
        // Halved moments and traces give the traceless tensor.
        double h[10];
        for (int k = 0; k < 10; ++k) h[k] = 0.5 * o[k];
        // Moments are stored XXX, YYY, ZZZ, XXY, XXZ, XYY, YYZ, XZZ, YZZ, XYZ; tx therefore adds
        // XXX, XYY and XZZ.
        const double tx = o[0] + o[5] + o[7], ty = o[3] + o[1] + o[8], tz = o[4] + o[6] + o[2];
        // With o[0] = 2 alone, h[0] = 1 and tx = 2, so w[0] = 2 and w[5] = w[7] = -1, whose sum is
        // zero.
        const double w[10] = {5 * h[0] - 3 * (tx / 2), 5 * h[1] - 3 * (ty / 2), 5 * h[2] - 3 * (tz / 2),
                              5 * h[3] - ty / 2,       5 * h[4] - tz / 2,       5 * h[5] - tx / 2,
                              5 * h[6] - tz / 2,       5 * h[7] - tx / 2,       5 * h[8] - ty / 2,
                              5 * h[9]};
        for (const Nucleus& n : nuc) {
            const double x = n.c[0] - m.mult_xyz[g][0], y = n.c[1] - m.mult_xyz[g][1], z = n.c[2] - m.mult_xyz[g][2];
            const double r2 = x * x + y * y + z * z;
            if (r2 < 1.0e-14) continue;
            const double r = std::sqrt(r2);
            // The weights 3 and 6 count the index orders of XXY and XYZ. As w is traceless the r2
            // terms cancel in the sum, leaving five times the plain contraction, which the 5 in
            // the divisor removes.
            const double num = w[0] * (5 * x * x * x - 3 * r2 * x) + w[1] * (5 * y * y * y - 3 * r2 * y) +
                               w[2] * (5 * z * z * z - 3 * r2 * z) +
                               3.0 * (w[3] * (5 * x * x * y - r2 * y) + w[4] * (5 * x * x * z - r2 * z) +
                                      w[5] * (5 * x * y * y - r2 * x) + w[6] * (5 * y * y * z - r2 * z) +
                                      w[7] * (5 * x * z * z - r2 * x) + w[8] * (5 * y * z * z - r2 * y)) +
                               6.0 * w[9] * 5 * x * y * z;
            e += n.z * screen(g, r2, 1.0e-7) * num / (r2 * r2 * r2 * r * 5.0);
        }
    }
    return e;
}

}  // namespace korvid
