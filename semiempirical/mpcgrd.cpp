// The semi-empirical nuclear gradient: central differences of the atom-pair energies at fixed
// density, the peptide-linkage torsion term, and the dihedral angle they share with the SCF.
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "semiempirical/semiempirical.h"

namespace korvid {

namespace {

// Builds the gradient from energy differences: mpcgrd reads the density matrices from the
// direct-access file, refreshes the coordinates with rdmol and hands over to dcart. dcart cuts out
// the density of each atom pair, asks dhc for the pair's energy at displaced positions and then
// adds the torsion terms from dihed. Symmetric matrices are packed lower triangles; ind turns a
// pair counted from 1 into a 0-based position, so (3, 2) gives 3 * 2 / 2 + 2 - 1 = 4.
inline int64_t ind(int i, int j) {
    return i >= j ? int64_t(i) * (i - 1) / 2 + j - 1 : int64_t(j) * (j - 1) / 2 + i - 1;
}

}  // namespace

// Half the trace of P(H + F) over packed symmetric matrices. An off-diagonal element stands for
// two equal ones, so its weight is 1, while a diagonal element keeps 0.5. For n = 2 the weights
// run 0.5, 1, 0.5.
double helect(int n, const double* p, const double* h, const double* f) {
    double e = 0;
    int64_t k = 0;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j < i; ++j, ++k) e += p[k] * (h[k] + f[k]);
        e += 0.5 * p[k] * (h[k] + f[k]);
        ++k;
    }
    return e;
}

// Angle between the planes i-j-k and j-k-l in 0..pi radians: 0 with i and l on the same side of
// the j-k axis, pi on opposite sides. The sense of the turn comes back separately in sign, which
// is +1 for a planar arrangement.
void dihed(const double* xyz, int i, int j, int k, int l, double& angle, double& sign) {
    const double* xi = xyz + 3 * (i - 1);
    const double* xj = xyz + 3 * (j - 1);
    const double* xk = xyz + 3 * (k - 1);
    const double* xl = xyz + 3 * (l - 1);
    double a[3], b[3], c[3], d[3];
    for (int m = 0; m < 3; ++m) {
        a[m] = xi[m] - xj[m];
        b[m] = xk[m] - xj[m];
        c[m] = xj[m] - xk[m];
        d[m] = xl[m] - xk[m];
    }
    const double u[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double w[3] = {c[1] * d[2] - c[2] * d[1], c[2] * d[0] - c[0] * d[2], c[0] * d[1] - c[1] * d[0]};
    const double uu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    const double ww = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    // Three atoms in a line give a normal of zero length; the angle is then 0 instead of a
    // division by zero.
    double cs = (uu > 0 && ww > 0) ? (u[0] * w[0] + u[1] * w[1] + u[2] * w[2]) / (uu * ww) : 1.0;
    // Rounding can push the cosine of a planar arrangement just beyond 1, where acos returns NaN.
    cs = std::max(-1.0, std::min(1.0, cs));
    angle = std::acos(cs);
    sign = (u[0] * d[0] + u[1] * d[1] + u[2] * d[2]) < -1.0e-10 ? -1.0 : 1.0;
}

namespace {

// k sin^2 of every linkage's dihedral over the coordinates (3 x atoms, angstrom), kcal/mol.
double peptide_kcal(const double* xyz) {
    double e = 0;
    const double k = MOLMEC.htype[MOLMEC.itype];
    for (int n = 1; n <= MOLMEC.nnhco; ++n) {
        const auto& a = MOLMEC.nhco[n];
        double angle = 0, sign = 0;
        dihed(xyz, a[0], a[1], a[2], a[3], angle, sign);
        const double s = std::sin(angle);
        e += k * s * s;
    }
    return e;
}

std::vector<double> flat_coordinates() {
    // Keeps room for one atom when numat is 0, so data() still points to storage.
    std::vector<double> x(3 * size_t(std::max(MOLKST.numat, 1)));
    for (int i = 1; i <= MOLKST.numat; ++i)
        for (int k = 0; k < 3; ++k) x[3 * (i - 1) + k] = MPCGEO.c[i][k];
    return x;
}

}  // namespace

double peptide_energy() {
    if (MOLMEC.nnhco == 0) return 0;
    rdmol();
    const std::vector<double> x = flat_coordinates();
    return peptide_kcal(x.data()) * 0.001593554619745917;
}

// Energy (eV) of one atom pair at fixed density: atom 1 = j (its orbitals first), atom 2 = i.
double dhc(const double* pp, const double* pa, const double* pb, const double (*xy)[3], int nj, int ni, int nj_orb,
           int ni_orb, bool open) {
    const int m = nj_orb + ni_orb;
    const int64_t l = int64_t(m) * (m + 1) / 2;
    // 171 = 18 * 19 / 2 holds the packed triangle of two atoms with nine orbitals each. The
    // one-centre orbital energies are left out of h: constant at fixed density, they would cancel
    // in dcart's difference.
    double h[171], f[171];
    for (int64_t k = 0; k < l; ++k) h[k] = f[k] = 0;
    if (ni != 102 && nj != 102) {
        double smat[81];
        h1elec(nj, ni, xy[0], xy[1], smat);
        for (int p = 0; p < ni_orb; ++p)
            for (int q = 0; q < nj_orb; ++q) {
                const int64_t x = ind(nj_orb + p + 1, q + 1);
                // h1elec got atom j first, so the rows of smat are j's orbitals and the columns
                // i's.
                h[x] = f[x] = smat[q * 9 + p];
            }
    }
    double w[100], e1b[10], e2a[10], enuc = 0;
    int64_t kr = 1;
    // Atom i goes first here, the reverse of the h1elec call: e1b therefore belongs to i and e2a
    // to j, and w runs over i's orbital pairs in its outer index.
    rotate(ni, nj, xy[1], xy[0], w, kr, e1b, e2a, enuc, 100.0);
    auto add = [&](int first, int norb, const double* e) {
        const int mid = std::min(norb, 4);
        int k = 0;
        for (int a = 0; a < mid; ++a)
            for (int b = 0; b <= a; ++b) {
                const int64_t x = ind(first + a, first + b);
                h[x] += e[k];
                f[x] += e[k];
                ++k;
            }
        for (int a = mid; a < norb; ++a) {
            const int64_t x = ind(first + a, first + a);
            h[x] += e[0];
            f[x] += e[0];
        }
    };
    add(nj_orb + 1, ni_orb, e1b);
    add(1, nj_orb, e2a);
    // First, last s/p and last orbital of each atom within the pair. With four orbitals on j and
    // one on i: nf = {1, 5}, nm = {4, 5}, nl = {4, 5}.
    const int nf[2] = {1, nj_orb + 1};
    const int nm[2] = {std::min(nj_orb, 4), nj_orb + std::min(ni_orb, 4)};
    const int nl[2] = {nj_orb, nj_orb + ni_orb};
    double work[32];
    double e = 0;
    if (!open) {
        fock2(f, f, pp, pp, work, w, 2, nf, nm, nl, -0.5);
        // pa is half the total density in a closed shell, so doubling counts both spins.
        e = 2.0 * helect(m, pa, h, f);
    } else {
        fock2(f, f, pp, pa, work, w, 2, nf, nm, nl, -1.0);
        e = helect(m, pa, h, f);
        // Beta starts again from the core matrix; otherwise alpha's two-electron terms would stay
        // in f.
        for (int64_t k = 0; k < l; ++k) f[k] = h[k];
        fock2(f, f, pp, pb, work, w, 2, nf, nm, nl, -1.0);
        e += helect(m, pb, h, f);
    }
    return e + enuc;
}

void dcart(double* grad, const double* p, const double* pa, const double* pb, bool open) {
    const Molkst& k = MOLKST;
    const int n = k.numat;
    for (int i = 0; i < 3 * n; ++i) grad[i] = 0;
    double spp[171], spa[171], spb[171];
    for (int i = 1; i <= n; ++i) {
        const int fi = k.nfirst[i], ni_orb = k.nlast[i] - fi + 1;
        for (int j = 1; j < i; ++j) {
            const int fj = k.nfirst[j], nj_orb = k.nlast[j] - fj + 1;
            const int m = ni_orb + nj_orb;
            // Pair densities: orbitals of j, then of i.
            auto orb = [&](int a) { return a <= nj_orb ? fj + a - 1 : fi + a - nj_orb - 1; };
            int64_t x = 0;
            for (int a = 1; a <= m; ++a)
                for (int b = 1; b <= a; ++b, ++x) {
                    const int64_t y = ind(orb(a), orb(b));
                    spp[x] = p[y];
                    spa[x] = pa[y];
                    spb[x] = pb[y];
                }
            double xy[2][3];
            for (int c = 0; c < 3; ++c) {
                xy[0][c] = MPCGEO.c[j][c];
                xy[1][c] = MPCGEO.c[i][c];
            }
            for (int c = 0; c < 3; ++c) {
                xy[1][c] -= 5.0e-5;
                const double em = dhc(spp, spa, spb, xy, k.nat[j], k.nat[i], nj_orb, ni_orb, open);
                xy[1][c] += 1.0e-4;
                const double ep = dhc(spp, spa, spb, xy, k.nat[j], k.nat[i], nj_orb, ni_orb, open);
                xy[1][c] -= 5.0e-5;
                // With em = -10.0000 and ep = -9.9999 eV, d is -23.061 kcal/mol per angstrom and
                // atom i gains +23.061. The pair energy depends on relative positions alone, so j
                // takes the opposite without being displaced itself.
                const double d = (em - ep) * 23.061 / 1.0e-4;
                grad[3 * (i - 1) + c] -= d;
                grad[3 * (j - 1) + c] += d;
            }
        }
    }
    // The peptide-linkage torsions.
    if (MOLMEC.nnhco > 0) {
        std::vector<double> xyz = flat_coordinates();
        for (int e = 1; e <= MOLMEC.nnhco; ++e) {
            const auto& a = MOLMEC.nhco[e];
            const double kk = MOLMEC.htype[MOLMEC.itype];
            for (int t = 0; t < 4; ++t) {
                for (int c = 0; c < 3; ++c) {
                    // A reference into xyz, so term sees each displacement; the last step puts the
                    // coordinate back for the next one.
                    double& v = xyz[3 * (a[t] - 1) + c];
                    auto term = [&] {
                        double angle = 0, sign = 0;
                        dihed(xyz.data(), a[0], a[1], a[2], a[3], angle, sign);
                        const double s = std::sin(angle);
                        return kk * s * s;
                    };
                    v -= 1.0e-8;
                    const double e1 = term();
                    v += 2.0e-8;
                    const double e2 = term();
                    v -= 1.0e-8;
                    // The two points lie 2.0e-8 apart, and 1 / 2.0e-8 = 5.0e7.
                    grad[3 * (a[t] - 1) + c] += (e2 - e1) * 5.0e7;
                }
            }
        }
    }
    // Pair and torsion parts are both in kcal/mol per angstrom up to here, so a new term has to be
    // added before this loop and in that unit.
    for (int i = 0; i < 3 * n; ++i) grad[i] *= 0.0008432969183598668;
}

void mpcgrd(const Word8& scftyp) {
    const bool open = scftyp == "UHF" || scftyp == "ROHF";
    if (RUNOPT.exetyp == "CHECK") return;
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> p(l2), pa(l2), pb(l2);
    int32_t* dir = IOFILE.dir();
    // Record 16 holds the total density of a closed shell but only the alpha density of an open
    // one, whose beta part is record 20. Both branches leave p = pa + pb, as dhc expects.
    if (!open) {
        daread(IOFILE.idaf, dir, p.data(), l2, 16, 0);
        for (int64_t i = 0; i < l2; ++i) pa[i] = pb[i] = 0.5 * p[i];
    } else {
        daread(IOFILE.idaf, dir, pa.data(), l2, 16, 0);
        daread(IOFILE.idaf, dir, pb.data(), l2, 20, 0);
        for (int64_t i = 0; i < l2; ++i) p[i] = pa[i] + pb[i];
    }
    // Element check of the first ten types.
    for (int t = 1; t <= std::min(10, NATYPE.count); ++t) {
        if (NATYPE.list[t] > 53) {
            lwrite(IOFILE.iw, "SETUPG: NO PQN=6 STO-6G BASIS IS AVAILABLE");
            abrt();
        }
    }
    rdmol();
    dcart(&FUNCT.de[1], p.data(), pa.data(), pb.data(), open);
}

}  // namespace korvid
