// The grid of the diffuse products of the distributed multipole analysis: a radial and Lebedev
// product grid around every expansion point, weighted by smoothed cells of Becke's kind.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "input/off_forms.h"
#include "properties/dma.h"
#include "properties/off_forms.h"

namespace korvid {

namespace {

// Builds an integration grid in two passes over the points in STNBUF. dogrid picks a cell radius
// per point, then crosses the radial shells of radgrd with one shared angular rule and stores x,
// y, z and weight for each grid point. The second pass rescales those weights in place by the
// owning point's share of space, so it needs the finished grid and its bounds. A point without
// charge may take the mean radius of two atoms numbered in its name.
constexpr double kPi = 3.141592653589793;

// Cell radii in angstrom by nuclear charge 0..54 (0 serves points without a nucleus).
constexpr double kStoneRadius[55] = {
    0.5,  0.35, 0.5,  1.45, 1.05, 0.85, 0.7,  0.65, 0.6,  0.5,  0.5,  1.8,  1.5,  1.25, 1.1,  1.0,  1.0,  1.0,  1.0,
    2.2,  1.8,  1.6,  1.4,  1.35, 1.4,  1.4,  1.4,  1.35, 1.35, 1.35, 1.35, 1.3,  1.25, 1.15, 1.15, 1.15, 1.15, 2.35,
    2.0,  1.8,  1.55, 1.45, 1.45, 1.35, 1.3,  1.35, 1.4,  1.6,  1.55, 1.55, 1.45, 1.45, 1.4,  1.4,  1.4};

// Atom numbers carried by a midpoint name "BOij": characters 3 to 8 as an integer; 0 when they
// are not one.
int midpoint_number(const Word8& name) {
    const std::string s = name.str().substr(2, 6);
    int n = 0;
    bool digit = false;
    for (char c : s) {
        // Blanks are skipped wherever they stand, so "1 2" reads as 12.
        if (c == ' ') continue;
        if (c < '0' || c > '9') return 0;
        n = 10 * n + (c - '0');
        digit = true;
    }
    return digit ? n : 0;
}

}  // namespace

// The charge is truncated to an integer index; one outside the table stops the run before the
// lookup.
double stone_radius(double z) {
    const int iz = int(z);
    if (iz < 0 || iz > 54) {
        if (PAR.maswrk)
            fwrite(IOFILE.iw, "(1X,'$STONE: NO GRID RADIUS IS TABULATED FOR NUCLEAR CHARGE',F8.2,' (0 TO 54 ONLY)')", z);
        abrt();
    }
    return kStoneRadius[iz];
}

// Maps x = 1..n-1 to r = alpha (x/(n-x))^m, with r^2 dr/dx folded into the weight. The end x = n
// is left out because it would divide by zero. For n = 4, m = 2, alpha = 1 the radii are 1/9, 1
// and 9.
void radgrd(double alpha, double* w, double* r, int n, int m) {
    for (int g = 1; g <= n - 1; ++g) {
        const double x = double(g), y = double(n - g);
        r[g - 1] = alpha * std::pow(x / y, m);
        w[g - 1] = m * n * alpha * alpha * alpha * std::pow(x, 3 * m - 1) / std::pow(y, 3 * m + 1);
    }
}

void dogrid(const double* zpt, int64_t* bounds, const StoneGrid& g) {
    const Stnbuf& b = STNBUF;
    const int npts = b.npts;
    // The Lebedev rules live in the DFT area, which the main program always connects.
    if (PROPERTY_HOOKS.lebptw == nullptr) not_connected_off("THE LEBEDEV GRIDS OF $STONE BIGEXP");
    // Cell radii.
    std::vector<double> radius(npts + 1);
    for (int k = 1; k <= npts; ++k) {
        if (g.smrad == 0) {
            // Equal radii make every size adjustment below zero, so cell boundaries fall halfway
            // between points.
            radius[k] = 0.7;
            continue;
        }
        if (zpt[k] != 0) {
            radius[k] = stone_radius(zpt[k]);
            continue;
        }
        const int n = midpoint_number(b.name[k]);
        int i = 0, j = 0;
        // Above 999 the last two digits are the second atom, otherwise only the last one: 1012
        // gives 10 and 12, 112 gives 11 and 2.
        if (n > 999) i = n / 100, j = n - 100 * (n / 100);
        else if (n > 0) i = n / 10, j = n - 10 * (n / 10);
        if (i >= 1 && i <= npts && j >= 1 && j <= npts)
            radius[k] = 0.5 * (stone_radius(zpt[i]) + stone_radius(zpt[j]));
        else
            radius[k] = stone_radius(0), i = j = 0;
        if (PAR.maswrk)
            fwrite(IOFILE.iw, "(1X,'RADIUS FOR BOND MID-POINT BETWEEN ATOMS ',I2,' AND ',I2,' IS ',F6.2)", i, j,
                   radius[k]);
    }
    flshbf(IOFILE.iw);

    const int nang = g.nang, nr = g.nrad - 1;
    std::vector<double> dir(3 * std::max(nang, 1)), wang(std::max(nang, 1));
    PROPERTY_HOOKS.lebptw(dir.data(), wang.data(), nang);
    std::vector<double> rg(std::max(nr, 1)), wg(std::max(nr, 1));
    int64_t next = 0;
    for (int k = 1; k <= npts; ++k) {
        // The radial scale comes from the charge alone, not from radius[k], which shapes only the
        // cells.
        radgrd(2.0 * stone_radius(zpt[k]), wg.data(), rg.data(), g.nrad, 2);
        bounds[k - 1] = next;
        for (int r = 0; r < nr; ++r)
            for (int a = 0; a < nang; ++a) {
                if (next >= g.capacity) {
                    if (PAR.maswrk) lwrite(IOFILE.iw, "NOT ENOUGH GRID POINTS ALLOCATED -- ", next + 1, " NEEDED");
                    abrt();
                }
                double* p = g.grid + 4 * next++;
                for (int d = 0; d < 3; ++d) p[d] = b.xyz[k][d] + rg[r] * dir[3 * a + d];
                p[3] = 4 * kPi * wg[r] * wang[a];
            }
    }
    // The closing bound lets point k own the half-open range bounds[k-1] to bounds[k].
    bounds[npts] = next;

    // Size adjustments and the smoothed cells.
    std::vector<double> rjk(size_t(npts) * npts, 0.0), ajk(size_t(npts) * npts, 0.0);
    for (int j = 0; j < npts; ++j)
        for (int k = 0; k < npts; ++k) {
            if (j == k) continue;
            const double dx = b.xyz[j + 1][0] - b.xyz[k + 1][0], dy = b.xyz[j + 1][1] - b.xyz[k + 1][1],
                         dz = b.xyz[j + 1][2] - b.xyz[k + 1][2];
            rjk[j + size_t(k) * npts] = std::sqrt(dx * dx + dy * dy + dz * dz);
            const double chi = radius[j + 1] / radius[k + 1], u = (chi - 1) / (chi + 1);
            // Swapping j and k flips the sign, so the two cell factors of a pair sum to 1. A
            // radius ratio of 2 gives u = 1/3 and -0.375, which moves the boundary away from the
            // larger point j.
            ajk[j + size_t(k) * npts] = u / (u * u - 1);
        }
    std::vector<double> dist(npts), cell(npts);
    for (int o = 1; o <= npts; ++o)
        for (int64_t r = bounds[o - 1]; r < bounds[o]; ++r) {
            double* p = g.grid + 4 * r;
            for (int j = 0; j < npts; ++j) {
                const double dx = p[0] - b.xyz[j + 1][0], dy = p[1] - b.xyz[j + 1][1], dz = p[2] - b.xyz[j + 1][2];
                dist[j] = std::sqrt(dx * dx + dy * dy + dz * dz);
                cell[j] = 1.0;
            }
            for (int j = 0; j < npts; ++j)
                for (int l = 0; l < npts; ++l) {
                    if (j == l) continue;
                    const double rr = rjk[j + size_t(l) * npts];
                    // Two points in the same place share space equally.
                    if (rr == 0) {
                        cell[j] *= 0.5;
                        continue;
                    }
                    // Runs from -1 at point j to +1 at point l.
                    const double mu = (dist[j] - dist[l]) / rr;
                    double nu = mu + ajk[j + size_t(l) * npts] * (1 - mu * mu);
                    // Each pass keeps -1, 0 and 1 fixed and steepens the step between: 0.5 becomes
                    // 0.6875, then about 0.869.
                    for (int s = 0; s < g.smooth; ++s) nu = 1.5 * nu - 0.5 * nu * nu * nu;
                    cell[j] *= 0.5 * (1 - nu);
                }
            double sum = 0;
            for (int j = 0; j < npts; ++j) sum += cell[j];
            // Dividing by the sum makes the shares of all points add up to 1 here; a zero sum
            // drops the grid point instead of dividing by zero.
            p[3] *= sum > 0 ? cell[o - 1] / sum : 0.0;
        }
}

}  // namespace korvid
