// The molecular grid of Kohn-Sham runs: one grid per atom (radial shells scaled by the atom's size
// radius times a Lebedev or polar angular rule), each point weighted by Becke's partition of space
// with size adjustments (four iterations of the cell polynomial).
#include "dft/grid.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "dft/dft.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid {

namespace {

constexpr double kBohr = 0.52917715;

// Radii in angstrom by element: the standard-grid table (Lebedev grids) ...
double sg1_radius(int z) {
    static const double first[] = {0,       0.52918, 0.31126, 1.62822, 1.0855,  0.81414, 0.65131, 0.54272, 0.4652,
                                   0.40704, 0.36185, 2.16481, 1.67109, 1.36073, 1.14763, 0.99221, 0.87388, 0.78075,
                                   0.70555, 2.2,     1.8,     1.6,     1.4,     1.35,    1.4,     1.4,     1.4,
                                   1.35,    1.35,    1.35,    1.35,    1.3,     1.25,    1.15,    1.15,    1.15,
                                   0.88,    2.35,    2.0,     1.8,     1.55,    1.45,    1.45,    1.35,    1.3,
                                   1.35,    1.4,     1.6,     1.55,    1.55,    1.45,    1.45,    1.4,     1.4,
                                   1.08,    2.6,     2.15,    1.95};
    if (z <= 57) return first[z];
    if (z <= 63) return 1.85;   // Ce to Eu
    if (z == 64) return 1.8;    // Gd
    if (z <= 71) return 1.75;   // Tb to Lu
    static const double sixth[] = {1.55, 1.45, 1.35, 1.35, 1.3, 1.35, 1.35, 1.35, 1.5, 1.9, 1.8, 1.6,
                                   1.9,  1.27, 1.2,  2.6,  2.15, 1.95, 1.8};  // Hf (72) to Th (90)
    if (z <= 90) return sixth[z - 72];
    return 1.75;
}
// ... and the one of the polar grid, which differs up to argon.
double polar_radius(int z) {
    static const double first[] = {0,    0.52917, 0.31, 1.45, 1.05, 0.85, 0.70, 0.65, 0.60, 0.50,
                                   0.38, 1.80,    1.50, 1.25, 1.10, 1.00, 1.00, 1.00, 0.71};
    return z <= 18 ? first[z] : sg1_radius(z);
}

int element_of(int atom) { return int(INFOA.zan[atom] + 1.0e-8); }

}  // namespace

double dft_radius(int element, bool polar) {
    if (element < 1) return 0;
    return (polar ? polar_radius(std::min(element, 137)) : sg1_radius(std::min(element, 137))) / kBohr;
}

void radpt(double* r, double* w, int n) {
    for (int i = 1; i <= n; ++i) {
        const double a = double(i) / (n + 1 - i);
        r[i - 1] = a * a;
        w[i - 1] = 2.0 * (n + 1) * std::pow(double(i), 5) / std::pow(double(n + 1 - i), 7);
    }
}

void swgrid() {
    if (DFGRID.sg1) return;
    std::swap(DFGRID.nrad, DFGRID.nrad0);
    if (DFLEB.nleb[1] != 0 || DFLEB.nleb0[1] != 0) {
        std::swap(DFLEB.nleb[1], DFLEB.nleb0[1]);
        DFGRID.nang[1] = DFLEB.nleb[1];
        DFGRID.nang0[1] = DFLEB.nleb0[1];
    } else {
        std::swap(DFGRID.nthe, DFGRID.nthe0);
        std::swap(DFGRID.nphi, DFGRID.nphi0);
        DFGRID.nang[1] = DFGRID.nthe * DFGRID.nphi;
        DFGRID.nang0[1] = DFGRID.nthe0 * DFGRID.nphi0;
    }
}

namespace {

struct Angular {
    std::vector<double> x, y, z, w;  // unit vectors, weights times 4 pi
};
Angular lebedev_rule(int n, double pi) {
    Angular a;
    std::vector<double> xyz(3 * n), w(n);
    lebptw(xyz.data(), w.data(), n);
    for (int k = 0; k < n; ++k) {
        a.x.push_back(xyz[3 * k]);
        a.y.push_back(xyz[3 * k + 1]);
        a.z.push_back(xyz[3 * k + 2]);
        a.w.push_back(4 * pi * w[k]);
    }
    return a;
}

// The standard grid SG-1: Lebedev sets of its five regions, region bounds (in size radii) of its
// four rows of elements.
constexpr int kSg1Grids[5] = {6, 38, 86, 194, 86};
constexpr double kSg1Rads[4][5] = {{0.25, 0.5, 1.0, 4.5, 9999999.9},
                                   {0.1667, 0.5, 0.9, 3.5, 9999999.9},
                                   {0.1, 0.4, 0.8, 2.5, 9999999.9},
                                   {1.0e-30, 999999.9, 999999.9, 999999.9, 999999.9}};
int sg1_row(double element) {
    if (element <= 2) return 0;
    if (element <= 10) return 1;
    if (element <= 18) return 2;
    return 3;
}

}  // namespace

int sg1_region_points(int element, double scaled_node, int& region) {
    // Walking outward the region steps up by at most one per shell.
    if (region < 5 && scaled_node >= kSg1Rads[sg1_row(element)][region - 1]) ++region;
    return kSg1Grids[std::min(region, 5) - 1];
}

void dftset(bool boxed) {
    const bool sg1 = DFGRID.sg1 != 0;
    if (sg1) {
        DFGRID.nrad = 50;
        for (int k = 0; k < 5; ++k) DFLEB.nleb[k + 1] = kSg1Grids[k];
    }
    const int nat = INFOA.nat, nrad = DFGRID.nrad;
    const bool polar = !sg1 && DFLEB.nleb[1] == 0;
    // Check runs skip the partition, except on the standard grid.
    const bool check = RUNOPT.exetyp == "CHECK" && !sg1;
    const double pi = DFTEXC.pival;
    // The angular rule on the unit sphere, weights times 4 pi.
    std::vector<double> ux, uy, uz, uw;
    std::vector<Angular> regions;
    if (sg1) {
        for (int n : kSg1Grids) regions.push_back(lebedev_rule(n, pi));
    } else if (!polar) {
        Angular a = lebedev_rule(DFLEB.nleb[1], pi);
        ux = a.x, uy = a.y, uz = a.z, uw = a.w;
    } else {
        int nthe = std::max(DFGRID.nthe, 2);
        DFGRID.nthe = nthe;
        const int nphi = DFGRID.nphi;
        std::vector<double> ct(nthe), wt(nthe);
        glgqud(-1, 1, ct.data(), wt.data(), nthe);
        for (int t = 0; t < nthe; ++t) {
            const double st = std::sqrt(std::max(0.0, 1 - ct[t] * ct[t]));
            for (int k = 1; k <= nphi; ++k) {
                const double phi = (k - 0.5) * 2 * pi / nphi;
                ux.push_back(st * std::cos(phi));
                uy.push_back(st * std::sin(phi));
                uz.push_back(ct[t]);
                uw.push_back(2 * pi * wt[t] / nphi);
            }
        }
    }
    const int nang = sg1 ? 194 : int(uw.size());
    DFGRID.nang[1] = nang;
    std::vector<double> rr(nrad), wr(nrad);
    radpt(rr.data(), wr.data(), nrad);

    // Size radii, ghosts and the adjustments a(i,j).
    std::vector<double> rad(nat + 1, 0.0);
    std::vector<int> real(nat + 1, 0);
    for (int a = 1; a <= nat; ++a) {
        const int z = element_of(a);
        real[a] = z > 0;
        rad[a] = dft_radius(z, polar);
    }
    std::vector<double> aij((nat + 1) * (nat + 1), 0.0), rij((nat + 1) * (nat + 1), 0.0);
    auto A = [&](int i, int j) -> double& { return aij[i * (nat + 1) + j]; };
    for (int i = 1; i <= nat; ++i)
        for (int j = 1; j <= nat; ++j) {
            const double dx = INFOA.c[i][0] - INFOA.c[j][0], dy = INFOA.c[i][1] - INFOA.c[j][1],
                         dz = INFOA.c[i][2] - INFOA.c[j][2];
            rij[i * (nat + 1) + j] = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (i == j) {
                A(i, i) = real[i] ? 0.0 : -1.0;
            } else if (real[i] && !real[j]) {
                A(i, j) = 1.0;
            } else if (real[i] && real[j]) {
                const double chi = rad[i] / rad[j], u = (chi - 1) / (chi + 1);
                A(i, j) = std::clamp(u / (u * u - 1), -0.5, 0.5);
            }
        }

    MolGrid& g = DFT_GRID;
    g = MolGrid{};
    g.nrad = nrad;
    g.nang = nang;
    g.full = int64_t(nat) * nang * nrad;
    const int nproc = std::max<int>(PAR.nproc, 1), me = PAR.me;
    std::vector<double> dist(nat + 1), cell(nat + 1);
    int64_t p = 0;  // running point number over all atoms
    for (int a = 1; a <= nat; ++a) {
        if (!real[a]) continue;
        const double R = rad[a];
        int region = 1;
        for (int i = 0; i < nrad; ++i) {
            const double r = R * rr[i], wrad = R * R * R * wr[i];
            int nshell = nang;
            if (sg1) {
                sg1_region_points(element_of(a), rr[i], region);
                const Angular& ang = regions[region - 1];
                ux = ang.x, uy = ang.y, uz = ang.z, uw = ang.w;
                nshell = int(uw.size());
            }
            for (int j = 0; j < nshell; ++j, ++p) {
                if (p % nproc != me) continue;
                const double px = INFOA.c[a][0] + r * ux[j], py = INFOA.c[a][1] + r * uy[j],
                             pz = INFOA.c[a][2] + r * uz[j];
                double wt = 0.1;
                if (!check) {
                    for (int b = 1; b <= nat; ++b) {
                        const double dx = px - INFOA.c[b][0], dy = py - INFOA.c[b][1], dz = pz - INFOA.c[b][2];
                        dist[b] = std::sqrt(dx * dx + dy * dy + dz * dz);
                        cell[b] = 1.0;
                    }
                    for (int ii = 1; ii <= nat; ++ii) {
                        if (std::abs(A(ii, ii) + 1) < 1.0e-5) continue;
                        for (int jj = 1; jj < ii; ++jj) {
                            if (std::abs(A(ii, jj) - 1) < 1.0e-5) continue;
                            const double mu = (dist[ii] - dist[jj]) / rij[ii * (nat + 1) + jj];
                            double f = mu + A(ii, jj) * (1 - mu * mu);
                            for (int k = 0; k < 4; ++k) f = 1.5 * f - 0.5 * f * f * f;
                            cell[ii] *= 0.5 * (1 - f);
                            cell[jj] *= 0.5 * (1 + f);
                        }
                    }
                    double sum = 0;
                    for (int b = 1; b <= nat; ++b) {
                        if (!real[b]) cell[b] = 0;
                        sum += cell[b];
                    }
                    wt = uw[j] * wrad * cell[a] / sum;
                }
                g.x.push_back(px);
                g.y.push_back(py);
                g.z.push_back(pz);
                g.w.push_back(wt);
                g.atom.push_back(a);
                g.wq.push_back(uw[j] * wrad);
            }
        }
    }
    if (!boxed) return;
    // Points in boxes of 2 bohr, box after box: a block of consecutive points then sits in a small
    // region, so few basis functions matter on it.
    const size_t n = g.w.size();
    std::vector<int64_t> key(n);
    std::vector<size_t> order(n);
    for (size_t k = 0; k < n; ++k) {
        const auto box = [](double v) { return int64_t(std::floor(v / 2.0)) + (int64_t(1) << 20); };
        key[k] = (box(g.x[k]) << 42) | (box(g.y[k]) << 21) | box(g.z[k]);
        order[k] = k;
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key[a] < key[b]; });
    MolGrid sorted;
    sorted.full = g.full, sorted.nrad = g.nrad, sorted.nang = g.nang;
    sorted.x.resize(n), sorted.y.resize(n), sorted.z.resize(n), sorted.w.resize(n);
    sorted.atom.resize(n), sorted.wq.resize(n);
    for (size_t k = 0; k < n; ++k) {
        sorted.x[k] = g.x[order[k]];
        sorted.y[k] = g.y[order[k]];
        sorted.z[k] = g.z[order[k]];
        sorted.w[k] = g.w[order[k]];
        sorted.atom[k] = g.atom[order[k]];
        sorted.wq[k] = g.wq[order[k]];
    }
    g = std::move(sorted);
}

void chkrgrid() {
    double big = 0, small = 1.0e300;
    int abig = 0, asmall = 0;
    for (int s = 1; s <= NSHEL.nshell; ++s) {
        for (int k = NSHEL.kstart[s]; k < NSHEL.kstart[s] + NSHEL.kng[s]; ++k) {
            const double e = NSHEL.ex[k];
            if (e > big) big = e, abig = NSHEL.katom[s];
            if (e < small) small = e, asmall = NSHEL.katom[s];
        }
    }
    if (NSHEL.nshell == 0) return;
    const int n = DFGRID.nrad;
    const bool large = big > 1.0e7 || (big > 1.0e6 && n <= 124) || (big > 1.0e5 && n <= 74) ||
                       (big > 1.0e4 && n <= 48) || (big > 1.0e3 && n <= 24);
    const bool tiny = (small < 0.1 && n <= 24) || (small < 0.01 && n <= 49) || (small < 0.001 && n <= 74) ||
                      (small < 1.0e-4 && n <= 94) || (small < 1.0e-5 && n <= 124) || small < 1.0e-6;
    if (!large && !tiny) return;
    const int iw = IOFILE.iw;
    fwrite(iw, "(/,10X,50(1H*),/,10X,'*',48X,'*',/,10X,'* WARNING: QUESTIONABLE SELECTION OF RADIAL GRID *',/,10X,"
               "'*',48X,'*',/,10X,50(1H*),/,/,1X,'THIS RUN HAS REQUESTED NRAD=',I4)",
           n);
    if (large)
        fwrite(iw, "(1X,'ATOM=',I5,' HAS LARGE EXPONENT=',F30.15,/,1X,'RECOMMEND NRAD ABOVE  25 FOR ZETA''S ABOVE "
                   "1E+3',/,1X,'RECOMMEND NRAD ABOVE  50 FOR ZETA''S ABOVE 1E+4',/,1X,'RECOMMEND NRAD ABOVE  75 FOR "
                   "ZETA''S ABOVE 1E+5',/,1X,'RECOMMEND NRAD ABOVE 125 FOR ZETA''S ABOVE 1E+6')",
               abig, big);
    if (tiny)
        fwrite(iw, "(1X,'ATOM=',I5,' HAS SMALL EXPONENT=',F30.15,/,1X,'RECOMMEND NRAD ABOVE  25 FOR ZETA''S BELOW "
                   "1E-1',/,1X,'RECOMMEND NRAD ABOVE  50 FOR ZETA''S BELOW 1E-2',/,1X,'RECOMMEND NRAD ABOVE  75 FOR "
                   "ZETA''S BELOW 1E-3',/,1X,'RECOMMEND NRAD ABOVE 100 FOR ZETA''S BELOW 1E-4',/,1X,'RECOMMEND NRAD "
                   "ABOVE 125 FOR ZETA''S BELOW 1E-5')",
               asmall, small);
    fwrite(iw, "(/,5X,'FOR MORE INFORMATION, SEE TABLE 1 IN:',/,5X,'M.W.GILL, B.G.JOHNSON, J.A.POPLE, CHEM.PHYS.LETT. "
               "209, 506-512 (1993)',/)");
}

}  // namespace korvid
