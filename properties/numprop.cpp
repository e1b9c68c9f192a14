// Numerical atomic multipoles: the density on atom-centred grids cut into fuzzy cells sized by the
// Bragg radii, integrated atom by atom to rank 4 about each nucleus and about the origin for the
// molecule; the report and the atomic block of the COSMO code.
#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "core/tables.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "properties/dma.h"
#include "properties/properties.h"
#include "properties/work.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

constexpr double kBragg[37] = {0,    0.35, 0.35, 1.45, 1.05, 0.85, 0.70, 0.65, 0.60, 0.50, 0.45, 1.80, 1.50,
                               1.25, 1.10, 1.00, 1.00, 1.00, 1.00, 2.20, 1.80, 1.60, 1.40, 1.35, 1.40, 1.40,
                               1.40, 1.35, 1.35, 1.35, 1.35, 1.30, 1.25, 1.15, 1.15, 1.15, 1.15};
constexpr int kLegendre[16] = {1, 2, 3, 4, 5, 6, 8, 10, 12, 14, 16, 20, 24, 32, 48, 64};

// The 25 moment functions of (x, y, z): charge, dipole, quadrupole xx yy zz xy xz yz (traceless
// 3/2 form), octupole Q30..Q33S, hexadecapole Q40..Q44S.
void moment_functions(double x, double y, double z, double* f) {
    const double* s = SQRS.s.data();
    const double r2 = x * x + y * y + z * z, z2 = z * z;
    f[0] = 1, f[1] = x, f[2] = y, f[3] = z;
    f[4] = 1.5 * x * x - 0.5 * r2, f[5] = 1.5 * y * y - 0.5 * r2, f[6] = 1.5 * z2 - 0.5 * r2;
    f[7] = 1.5 * x * y, f[8] = 1.5 * x * z, f[9] = 1.5 * y * z;
    f[10] = 2.5 * z2 * z - 1.5 * z * r2;
    f[11] = s[1] * x * (5 * z2 - r2), f[12] = s[1] * y * (5 * z2 - r2);
    f[13] = s[2] * z * (x * x - y * y), f[14] = s[3] * x * y * z;
    f[15] = s[4] * x * (x * x - 3 * y * y), f[16] = s[4] * y * (3 * x * x - y * y);
    f[17] = (35 * z2 * z2 - 30 * z2 * r2 + 3 * r2 * r2) / 8;
    f[18] = s[4] * x * z * (7 * z2 - 3 * r2), f[19] = s[4] * y * z * (7 * z2 - 3 * r2);
    f[20] = s[5] * (x * x - y * y) * (7 * z2 - r2), f[21] = s[6] * x * y * (7 * z2 - r2);
    f[22] = s[7] * x * z * (x * x - 3 * y * y), f[23] = s[7] * y * z * (3 * x * x - y * y);
    f[24] = s[8] * (x * x * x * x - 6 * x * x * y * y + y * y * y * y);
    f[25] = s[9] * x * y * (x * x - y * y);
}

void set_sqrs() {
    for (int i = 1; i <= 9; ++i) SQRS.s[i] = 0;
    SQRS.s[1] = std::sqrt(3.0 / 8), SQRS.s[2] = std::sqrt(15.0) / 2, SQRS.s[3] = std::sqrt(15.0);
    SQRS.s[4] = std::sqrt(5.0 / 8), SQRS.s[5] = std::sqrt(5.0) / 4, SQRS.s[6] = std::sqrt(5.0) / 2;
    SQRS.s[7] = std::sqrt(35.0 / 8), SQRS.s[8] = std::sqrt(35.0) / 8, SQRS.s[9] = std::sqrt(35.0) / 2;
}

// Traceless Cartesian quadrupole (xx yy zz xy xz yz) to the five spherical components.
void spherical_quadrupole(const double* q, double* s) {
    const double c1 = 1.1547005383792515, c2 = 0.5773502691896257;
    s[0] = q[2], s[1] = c1 * q[4], s[2] = c1 * q[5], s[3] = c2 * (q[0] - q[1]), s[4] = c1 * q[3];
}

}  // namespace

void numprop_moment_functions(double x, double y, double z, double* f) {
    set_sqrs();
    moment_functions(x, y, z, f);
}

void cosmo_block_of(const std::array<double, 26>& m, std::array<double, 25>& b) {
    b[0] = m[0], b[1] = m[1], b[2] = m[2], b[3] = m[3];
    spherical_quadrupole(m.data() + 4, &b[4]);
    for (int c = 0; c < 16; ++c) b[9 + c] = m[10 + c];
}

double bragg_radius(double z) {
    const int iz = int(std::lround(z));
    if (iz < 1 || iz > 36) {
        if (master())
            fwrite(IOFILE.iw, "(1X,'NUMERICAL MULTIPOLES: NO BRAGG RADIUS FOR NUCLEAR CHARGE',F8.2,' (1 TO 36 ONLY)')",
                   z);
        abrt();
    }
    return kBragg[iz];
}

int64_t nfac(int n) {
    int64_t r = 1;
    for (int i = 2; i <= n; ++i) r *= i;
    return r;
}

void legwt(int& n, double* w, double* t) {
    int best = 1;
    for (int k : kLegendre)
        if (k <= n) best = k;
    n = best;
    glgqud(-1.0, 1.0, t, w, n);
}

int symdf2(int& n, int m, int nphi_base) {
    if (n >= m)
        n = m;
    else if (n > 6) {
        const int steps[][2] = {{8, 8}, {10, 10}, {12, 12}, {14, 14}, {16, 16}, {20, 20}, {24, 24}, {32, 32}, {48, 48}};
        int v = 64;
        for (const auto& s : steps)
            if (n <= s[0]) {
                v = s[1];
                break;
            }
        n = v;
    }
    n = 2 * ((n + 1) / 2);
    return nphi_base == 2 * m ? 2 * n : nphi_base;
}

namespace {

struct Partition {
    int nat = 0;
    std::vector<double> rinv, a;  // per pair A > B, packed (A-1)(A-2)/2 + B
    double c[11] = {}, as = 0;
};

Partition make_partition(const double* radii) {
    Partition p;
    p.nat = INFOA.nat;
    double sum = 0;
    for (int j = 0; j <= 10; ++j) {
        const double binom = double(nfac(10)) / double(nfac(j) * nfac(10 - j));
        p.c[j] = (j % 2 ? -1.0 : 1.0) * binom / (2 * j + 1);
        sum += p.c[j];
    }
    p.as = 0.5 / sum;
    for (int A = 2; A <= p.nat; ++A)
        for (int B = 1; B < A; ++B) {
            const auto& ra = INFOA.c[A];
            const auto& rb = INFOA.c[B];
            p.rinv.push_back(1 / std::sqrt((ra[0] - rb[0]) * (ra[0] - rb[0]) + (ra[1] - rb[1]) * (ra[1] - rb[1]) +
                                           (ra[2] - rb[2]) * (ra[2] - rb[2])));
            const double chi = radii[A] / radii[B], u = (chi - 1) / (chi + 1);
            p.a.push_back(std::clamp(u / (u * u - 1), -0.5, 0.5));
        }
    return p;
}

void cell_weights(const Partition& p, const double* x, double* w) {
    const int nat = p.nat;
    std::vector<double> d(nat + 1);
    for (int A = 1; A <= nat; ++A) {
        const auto& r = INFOA.c[A];
        d[A] = std::sqrt((x[0] - r[0]) * (x[0] - r[0]) + (x[1] - r[1]) * (x[1] - r[1]) + (x[2] - r[2]) * (x[2] - r[2]));
        w[A] = 1;
    }
    size_t k = 0;
    for (int A = 2; A <= nat; ++A)
        for (int B = 1; B < A; ++B, ++k) {
            const double mu = (d[A] - d[B]) * p.rinv[k], nu = mu + p.a[k] * (1 - mu * mu);
            double f = 0, pw = nu;
            for (int j = 0; j <= 10; ++j, pw *= nu * nu) f += p.c[j] * pw;
            w[A] *= 0.5 - p.as * f;
            w[B] *= 0.5 + p.as * f;
        }
    double s = 0;
    for (int A = 1; A <= nat; ++A) s += w[A];
    for (int A = 1; A <= nat; ++A) w[A] /= s;
}

// Densities of a packed total density at batches of points: the basis functions that reach a
// batch are evaluated there, and one product with their block of D gives the densities.
class BatchDensity {
  public:
    explicit BatchDensity(const double* d) : num_(INFOA.num), dfull_(size_t(num_) * num_) {
        int64_t ij = 0;
        for (int i = 0; i < num_; ++i)
            for (int j = 0; j <= i; ++j, ++ij) dfull_[size_t(i) * num_ + j] = dfull_[size_t(j) * num_ + i] = d[ij];
    }
    void density(const double* pts, int np, double* rho) {
        sel_.clear();
        phi_.clear();
        ++stamp_;
        std::vector<double> ek;
        for (int s = 1; s <= NSHEL.nshell; ++s) {
            const int k1 = NSHEL.kstart[s], k2 = k1 + NSHEL.kng[s] - 1;
            const AtomBlock& ab = atom_block(NSHEL.katom[s], pts, np);
            double amin = 1e300;
            for (int k = k1; k <= k2; ++k) amin = std::min(amin, NSHEL.ex[k]);
            // exp(-46) is below 1e-20: the shell does not reach the batch.
            if (amin * ab.r2min > 46) continue;
            const double* r2 = ab.r2.data();
            const int nprim = k2 - k1 + 1;
            ek.assign(size_t(nprim) * np, 0.0);
            for (int p = 0; p < np; ++p)
                for (int k = 0; k < nprim; ++k) {
                    const double t = NSHEL.ex[k1 + k] * r2[p];
                    if (t < 46) ek[size_t(p) * nprim + k] = std::exp(-t);
                }
            const int loc = NSHEL.kloc[s] - NSHEL.kmin[s];
            // The radial part is shared by the components with the same contraction (all of a
            // d or f shell; the s and the p part of an sp shell differ): formed once per set.
            coef_.assign(size_t(nprim), 0.0);
            rad_.resize(size_t(np));
            bool have_rad = false;
            for (int comp = NSHEL.kmin[s]; comp <= NSHEL.kmax[s]; ++comp) {
                const CartPow& pwr = cart_powers(comp);
                const double nrm = component_norm(comp);
                double* coef = coef_.data();
                bool same = have_rad;
                for (int k = 0; k < nprim; ++k) {
                    const double ck = component_coef(comp, k1 + k);
                    if (ck != coef[k]) same = false;
                    coef[k] = ck;
                }
                if (!same) {
                    for (int p = 0; p < np; ++p) {
                        double rad = 0;
                        const double* e = &ek[size_t(p) * nprim];
                        for (int k = 0; k < nprim; ++k) rad += coef[k] * e[k];
                        rad_[size_t(p)] = rad;
                    }
                    have_rad = true;
                }
                sel_.push_back(loc + comp - 1);
                const size_t row = phi_.size();
                phi_.resize(row + size_t(np));
                const double* px = &ab.pw[size_t(pwr.lx) * 3 * np];
                const double* py = &ab.pw[(size_t(pwr.ly) * 3 + 1) * np];
                const double* pz = &ab.pw[(size_t(pwr.lz) * 3 + 2) * np];
                for (int p = 0; p < np; ++p) phi_[row + size_t(p)] = rad_[size_t(p)] * (nrm * px[p] * py[p] * pz[p]);
            }
        }
        // phi_ holds one row of np values per selected function: as a column-major matrix it is
        // np x nsel. rho_p = sum_ij phi_pi D_ij phi_pj.
        const int ns = int(sel_.size());
        std::fill(rho, rho + np, 0.0);
        if (ns == 0 || np == 0) return;
        dsub_.resize(size_t(ns) * ns);
        for (int j = 0; j < ns; ++j)
            for (int i = 0; i < ns; ++i)
                dsub_[size_t(j) * ns + i] = dfull_[size_t(sel_[size_t(j)]) * num_ + sel_[size_t(i)]];
        x_.resize(size_t(np) * ns);
        const double one = 1, zero = 0;
        dgemm_("N", "N", &np, &ns, &ns, &one, phi_.data(), &np, dsub_.data(), &ns, &zero, x_.data(), &np);
        for (int j = 0; j < ns; ++j) {
            const double* a = &phi_[size_t(j) * np];
            const double* b = &x_[size_t(j) * np];
            for (int p = 0; p < np; ++p) rho[p] += a[p] * b[p];
        }
    }

  private:
    // Per atom and batch: the squared distances of the points, their least value, and the powers
    // 0..lmax of the three offsets (pw[(l * 3 + k) * np + p]), formed once for all its shells.
    struct AtomBlock {
        long stamp = -1;
        double r2min = 0;
        std::vector<double> r2, pw;
    };
    const AtomBlock& atom_block(int a, const double* pts, int np) {
        if (blocks_.size() < size_t(INFOA.nat) + 1) blocks_.resize(size_t(INFOA.nat) + 1);
        AtomBlock& ab = blocks_[size_t(a)];
        if (ab.stamp == stamp_) return ab;
        ab.stamp = stamp_;
        if (lmax_ < 0) {
            lmax_ = 0;
            for (int s = 1; s <= NSHEL.nshell; ++s)
                for (int c = NSHEL.kmin[s]; c <= NSHEL.kmax[s]; ++c) {
                    const CartPow& q = cart_powers(c);
                    lmax_ = std::max({lmax_, int(q.lx), int(q.ly), int(q.lz)});
                }
        }
        const auto& c = INFOA.c[a];
        ab.r2.resize(size_t(np));
        ab.pw.resize(size_t(lmax_ + 1) * 3 * np);
        ab.r2min = 1e300;
        for (int p = 0; p < np; ++p) {
            double r2 = 0;
            for (int k = 0; k < 3; ++k) {
                const double t = pts[3 * p + k] - c[k];
                r2 += t * t;
                double v = 1;
                for (int l = 0; l <= lmax_; ++l) {
                    ab.pw[(size_t(l) * 3 + k) * np + p] = v;
                    v *= t;
                }
            }
            ab.r2[size_t(p)] = r2;
            ab.r2min = std::min(ab.r2min, r2);
        }
        return ab;
    }
    int num_;
    long stamp_ = 0;
    int lmax_ = -1;
    std::vector<AtomBlock> blocks_;
    std::vector<double> dfull_, phi_, dsub_, x_, coef_, rad_;
    std::vector<int> sel_;
};

// The points of one radial shell of one atom with their weights (quadrature times cell weight).
struct GridShell {
    int atom = 0;
    std::vector<double> pts, pw;
};
struct GridCache {
    std::vector<double> key;  // coordinates, charges and radii of the molecule it was built for
    std::vector<GridShell> shells;
    int dropped = 0;
};

GridCache& grid_cache(const double* radii) {
    static GridCache g;
    const int nat = INFOA.nat;
    std::vector<double> key;
    for (int A = 1; A <= nat; ++A)
        key.insert(key.end(), {INFOA.c[A][0], INFOA.c[A][1], INFOA.c[A][2], INFOA.zan[A], radii[A]});
    if (key == g.key) return g;
    g = GridCache{};
    g.key = key;
    const Partition part = make_partition(radii);
    std::vector<double> w(nat + 1), tw(64), tt(64);
    const int M = 24;
    for (int A = 1; A <= nat; ++A) {
        const double ra = radii[A], rb = ra * 1.8897259885789233;
        const int nr = INFOA.zan[A] <= 10.5 ? 64 : 74;
        for (int i = 1; i <= nr; ++i) {
            const double x = double(i) / (nr + 1), r = rb * (x / (1 - x)) * (x / (1 - x));
            if (r > 20.0) {
                g.dropped += nr - i + 1;
                break;
            }
            int nth = int(std::lround(5.0 * M * r * 0.529177249 / ra)) + 1;
            const int nphi = symdf2(nth, M, 48);
            legwt(nth, tw.data(), tt.data());
            GridShell sh;
            sh.atom = A;
            for (int j = 0; j < nth; ++j) {
                const double wt = (1.0 / nphi) * 6.2831853071796 * 2 * rb * rb * rb * std::pow(x, 5) /
                                  std::pow(1 - x, 7) * (1.0 / (nr + 1)) * tw[j];
                const double ct = tt[j], st = std::sqrt(1 - ct * ct);
                for (int k = 1; k <= nphi; ++k) {
                    const double ph = ((2.0 * k) / nphi - 1) * 3.1415926535898;
                    const double p[3] = {INFOA.c[A][0] + r * st * std::cos(ph), INFOA.c[A][1] + r * st * std::sin(ph),
                                         INFOA.c[A][2] + r * ct};
                    cell_weights(part, p, w.data());
                    // Deep in another atom's cell the weight is below 1e-12: nothing the moments
                    // print (or the COSMO potentials carry) depends on such points.
                    if (w[A] < 1e-12) continue;
                    sh.pts.insert(sh.pts.end(), p, p + 3);
                    sh.pw.push_back(wt * w[A]);
                }
            }
            g.shells.push_back(std::move(sh));
        }
    }
    return g;
}

}  // namespace

void bragg_cell_weights(const double* p, const double* radii, double* w) {
    const Partition part = make_partition(radii);
    cell_weights(part, p, w);
}

// Atomic moments (26 per atom, about the nucleus) and molecular moments about the origin of the
// packed total density d, nuclei included; radii in angstrom (1-based).
constexpr int kBlock = 96;

void numprop_integrate(const double* d, const double* radii, std::vector<std::array<double, 26>>& atom,
                       std::array<double, 26>& mol, int& dropped) {
    const int nat = INFOA.nat;
    set_sqrs();
    atom.assign(nat + 1, {});
    mol.fill(0.0);
    double f[26];
    for (int A = 1; A <= nat; ++A) {
        moment_functions(INFOA.c[A][0], INFOA.c[A][1], INFOA.c[A][2], f);
        for (int q = 1; q < 26; ++q) mol[q] += INFOA.zan[A] * f[q];
    }
    // The grid and its cell weights depend only on the molecule: a repeated call at the same
    // geometry (the COSMO pass of every SCF iteration) reuses them.
    GridCache& g = grid_cache(radii);
    std::vector<double> rho;
    BatchDensity batch(d);
    dropped = g.dropped;
    for (const GridShell& sh : g.shells) {
        const int A = sh.atom, np = int(sh.pw.size());
        rho.resize(size_t(np));
        // Blocks of neighbouring points (the order runs over theta, then phi): the functions of
        // distant atoms drop out of a block.
        for (int k0 = 0; k0 < np; k0 += kBlock)
            batch.density(&sh.pts[size_t(3) * k0], std::min(kBlock, np - k0), &rho[size_t(k0)]);
        for (int k = 0; k < np; ++k) {
            const double* p = &sh.pts[size_t(3) * k];
            const double q = sh.pw[size_t(k)] * rho[size_t(k)];
            moment_functions(p[0] - INFOA.c[A][0], p[1] - INFOA.c[A][1], p[2] - INFOA.c[A][2], f);
            for (int c = 0; c < 26; ++c) atom[A][c] -= q * f[c];
            moment_functions(p[0], p[1], p[2], f);
            for (int c = 0; c < 26; ++c) mol[c] -= q * f[c];
        }
    }
    for (int A = 1; A <= nat; ++A) atom[A][0] += INFOA.zan[A];
}

void numprop() {
    const int nat = INFOA.nat, num = INFOA.num;
    const int64_t l2 = prop::packed_size(num);
    const bool out = master();
    if (out) {
        lwrite(IOFILE.iw);
        lwrite(IOFILE.iw, "************************");
        lwrite(IOFILE.iw, "EVALUATING MULTIPOLES...");
        lwrite(IOFILE.iw, "************************");
        lwrite(IOFILE.iw);
    }
    COSMO_MULTIPOLES.switch_on = 1;
    prop::PoolWork work(2 * l2);
    double* d = work.at(0);
    double* db = work.at(l2);
    daread(IOFILE.idaf, IOFILE.dir(), d, l2, 16, 0);
    const Word8& scf = WFNOPT.scftyp;
    if (!(scf == "RHF" || scf == "MCSCF" || scf == "CI")) {
        daread(IOFILE.idaf, IOFILE.dir(), db, l2, 20, 0);
        for (int64_t i = 0; i < l2; ++i) d[i] += db[i];
    }
    if (out) fwrite(IOFILE.iw, "(/,'NUMERICAL ANALYSIS WITH ORIGINAL BRAGG RADIUS')");
    std::vector<double> radii(nat + 1);
    for (int A = 1; A <= nat; ++A) {
        radii[A] = bragg_radius(INFOA.zan[A]);
        if (out) fwrite(IOFILE.iw, "('RADIUS ',' = ',F13.6)", radii[A]);
    }
    if (out) {
        lwrite(IOFILE.iw, "CALLING GRIDMAKE, IVECL =", 256);
        lwrite(IOFILE.iw, "NRTYP1 DETERMINES THE COARSENESS OF THE QUADRATURE GRID");
    }
    std::vector<std::array<double, 26>> atom;
    std::array<double, 26> mol{};
    int dropped = 0;
    numprop_integrate(d, radii.data(), atom, mol, dropped);
    if (dropped > 0 && out)
        fwrite(IOFILE.iw, "(1X,I6,' RADIAL SHELLS BEYOND 20 BOHR ARE LEFT OUT OF THE INTEGRATION')", dropped);
    for (int A = 1; A <= nat; ++A) cosmo_block_of(atom[A], COSMO_MULTIPOLES.block[A]);
    NumpropMolecule& nm = NUMPROP_MOLECULE;
    nm.charge = mol[0];
    for (int c = 0; c < 3; ++c) nm.dipole[c] = mol[1 + c];
    nm.quad = {mol[4], mol[7], mol[5], mol[8], mol[9], mol[6]};
    for (int c = 0; c < 7; ++c) nm.oct[c] = mol[10 + c];
    for (int c = 0; c < 9; ++c) nm.hex[c] = mol[17 + c];
    nm.dropped = dropped;
    if (!out) return;
    const int iw = IOFILE.iw;
    double s[5];
    fwrite(iw, "('ISECD1 =',I5)", 7);
    fwrite(iw, "(1X,'TOTAL NUMBER OF ELECTRONS ',F10.5)", -mol[0]);
    fwrite(iw, "(1X,'DIPOLE         X          Y         Z ')");
    fwrite(iw, "(10X,3F10.5)", mol[1], mol[2], mol[3]);
    fwrite(iw, "(1X,'QUADRUPOLE    XX        XY        YY        XZ','        YZ        ZZ')");
    fwrite(iw, "(10X,6F10.5)", mol[4], mol[7], mol[5], mol[8], mol[9], mol[6]);
    fwrite(iw, "(1X,'SPHERICAL QUADRUPOLE ')");
    spherical_quadrupole(&mol[4], s);
    fwrite(iw, "(10X,5F10.5)", std::span<const double>(s, 5));
    fwrite(iw,
           "(1X,'MOLECULAR SPHERICAL HARMONIC OCTOPOLES',/,6X,'Q30       Q31C      Q31S      Q32C      Q32S',"
           "'      Q33C      Q33S',/,1X,7F10.5)",
           std::span<const double>(&mol[10], 7));
    fwrite(iw,
           "(1X,'MOLECULAR SPHERICAL HARMONIC HEXADECAPOLES',/,6X,'Q40       Q41C      Q41S      Q42C      Q42S',"
           "'      Q43C      Q43S      Q44C      Q44S',/,1X,9F10.5)",
           std::span<const double>(&mol[17], 9));
    fwrite(iw, "(' ATOMIC CHARGES')");
    for (int A = 1; A <= nat; ++A) fwrite(iw, "(2X,I2,2X,F10.5)", A, atom[A][0]);
    fwrite(iw, "(' ATOMIC DIPOLES',/,12X,'X        Y         Z')");
    for (int A = 1; A <= nat; ++A) fwrite(iw, "(2X,I2,2X,3F10.5)", A, std::span<const double>(&atom[A][1], 3));
    fwrite(iw, "(' ATOMIC QUADRUPOLES',/,11X,'XX        XY        YY','        XZ        YZ        ZZ')");
    for (int A = 1; A <= nat; ++A) {
        const double* m = atom[A].data();
        fwrite(iw, "(2X,I2,2X,6F10.5)", A, m[4], m[7], m[5], m[8], m[9], m[6]);
    }
    fwrite(iw, "(' ATOMIC SPHERICAL QUADRUPOLES')");
    for (int A = 1; A <= nat; ++A)
        fwrite(iw, "(2X,I2,2X,5F10.5)", A, std::span<const double>(&COSMO_MULTIPOLES.block[A][4], 5));
    fwrite(iw,
           "(1X,'ATOMIC SPHERICAL HARMONIC OCTOPOLES',/,11X,'Q30       Q31C      Q31S      Q32C      Q32S',"
           "'      Q33C      Q33S')");
    for (int A = 1; A <= nat; ++A) fwrite(iw, "(2X,I2,2X,7F10.5)", A, std::span<const double>(&atom[A][10], 7));
    fwrite(iw,
           "(1X,'ATOMIC SPHERICAL HARMONIC HEXADECAPOLES',/,11X,'Q40       Q41C      Q41S      Q42C      Q42S',"
           "'      Q43C      Q43S      Q44C      Q44S')");
    for (int A = 1; A <= nat; ++A) fwrite(iw, "(2X,I2,2X,9F10.5)", A, std::span<const double>(&atom[A][17], 9));
}

}  // namespace korvid
