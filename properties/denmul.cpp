// The density-based multipolar expansion of a MAKEFP run: the electron density integrated on an
// adaptively refined cubic grid, scaled to hold the molecule's electrons, every grid point given
// to its nearest expansion point (atoms and bond midpoints), and the electronic moments of each
// point up to octupoles punched as a fragment-potential group.
#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/masses.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/prcalc.h"
#include "properties/dma.h"
#include "properties/esp.h"
#include "properties/points.h"
#include "properties/properties.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

constexpr int kLevels = 8;
constexpr double kThreshold[kLevels] = {0.002, 0.02, 0.2, 2.0, 20.0, 200.0, 2000.0, 20000.0};

// Name of the midpoint of atoms i and j: "BO" and the two numbers, the lower first, one digit
// below 10 (a diatomic's midpoint is BO12).
std::string midpoint_name(int i, int j) {
    return "BO" + std::to_string(std::min(i, j)) + std::to_string(std::max(i, j));
}

}  // namespace

// The values of the basis functions at a point (phi: num words), shell by shell; a primitive
// whose exponential is below e^-tol at the point adds nothing.
void denmul_basis_values(double x, double y, double z, double tol, double* phi) {
    for (int ii = 1; ii <= NSHEL.nshell; ++ii) {
        const std::array<double, 3>& a = INFOA.c[NSHEL.katom[ii]];
        const double dx = x - a[0], dy = y - a[1], dz = z - a[2], r2 = dx * dx + dy * dy + dz * dz;
        const int g1 = NSHEL.kstart[ii], g2 = g1 + NSHEL.kng[ii] - 1;
        const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii], loc = NSHEL.kloc[ii] - mini;
        double radial[84] = {};
        for (int g = g1; g <= g2; ++g) {
            const double e = NSHEL.ex[g] * r2;
            if (e > tol) continue;
            const double f = std::exp(-e);
            for (int c = mini; c <= maxi; ++c) radial[c - mini] += f * component_coef(c, g);
        }
        double px[7], py[7], pz[7];
        px[0] = py[0] = pz[0] = 1.0;
        for (int k = 1; k < 7; ++k) px[k] = px[k - 1] * dx, py[k] = py[k - 1] * dy, pz[k] = pz[k - 1] * dz;
        for (int c = mini; c <= maxi; ++c) {
            const CartPow& q = cart_powers(c);
            phi[loc + c - 1] = radial[c - mini] * component_norm(c) * px[q.lx] * py[q.ly] * pz[q.lz];
        }
    }
}

int denmul_box(double cmin, double cmax, double& lower) {
    const double upper = std::trunc(cmax + 6.0);
    lower = std::trunc(cmin - 6.0);
    return int(std::trunc(upper - lower));
}

bool denmul_grid(const std::function<double(double, double, double)>& rho, const double* cmin, const double* cmax,
                 int64_t capacity, std::vector<double>& pts, double& total, int part, int nparts) {
    pts.clear();
    total = 0;
    double lo[3];
    int cells[3];
    for (int a = 0; a < 3; ++a) cells[a] = denmul_box(cmin[a], cmax[a], lo[a]);
    bool overflow = false;
    // A cell of level m (edge 2^-m) is taken whole when the density at its centre is at most the
    // level's threshold, else split into its eight sub-cells; level 8 is always taken.
    auto visit = [&](auto&& self, double x, double y, double z, int level) -> void {
        if (overflow) return;
        const double r = rho(x, y, z);
        if (level == kLevels || r <= kThreshold[level]) {
            if (int64_t(pts.size() / 4) >= capacity) {
                overflow = true;
                return;
            }
            const double w = r * std::ldexp(1.0, -3 * level);
            pts.insert(pts.end(), {x, y, z, w});
            total += w;
            return;
        }
        const double h = std::ldexp(1.0, -(level + 2));
        for (int sx = -1; sx <= 1; sx += 2)
            for (int sy = -1; sy <= 1; sy += 2)
                for (int sz = -1; sz <= 1; sz += 2) self(self, x + sx * h, y + sy * h, z + sz * h, level + 1);
    };
    int64_t cell = 0;
    for (int i = 1; i <= cells[0]; ++i)
        for (int j = 1; j <= cells[1]; ++j)
            for (int k = 1; k <= cells[2]; ++k)
                if (cell++ % nparts == part) visit(visit, lo[0] - 0.5 + i, lo[1] - 0.5 + j, lo[2] - 0.5 + k, 0);
    return !overflow;
}

void denmul_moments(const double* pts, int64_t npts, const double* centres, int ncentre, double* mom) {
    std::fill(mom, mom + 20 * size_t(ncentre), 0.0);
    for (int64_t g = 0; g < npts; ++g) {
        const double* p = pts + 4 * g;
        int best = 0;
        double dmin = 1.0e10;
        for (int k = 0; k < ncentre; ++k) {
            const double dx = p[0] - centres[3 * k], dy = p[1] - centres[3 * k + 1], dz = p[2] - centres[3 * k + 2];
            const double d = dx * dx + dy * dy + dz * dz;
            if (d < dmin) dmin = d, best = k;
        }
        const double x = p[0] - centres[3 * best], y = p[1] - centres[3 * best + 1], z = p[2] - centres[3 * best + 2];
        const double w = p[3];
        double* m = mom + 20 * size_t(best);
        const double v[20] = {1,         x,         y,         z,         x * x,     y * y,     z * z,
                              x * y,     x * z,     y * z,     x * x * x, y * y * y, z * z * z, x * x * y,
                              x * x * z, y * y * x, y * y * z, z * z * x, z * z * y, x * y * z};
        for (int k = 0; k < 20; ++k) m[k] -= w * v[k];
    }
}

void denmul() {
    const int iw = IOFILE.iw, ip = IOFILE.ip;
    const Elprop& e = ELPROP;
    const bool report = PAR.maswrk && (e.ieout == 0 || e.ieout == 1 || RUNOPT.exetyp == "DEBUG" ||
                                       RUNOPT.exetyp == "ELEDNC");
    if (report) fwrite(iw, "(/,10X,34('-'),/,10X,'DENSITY BASED MULTIPOLAR EXPANSION',/,10X,34('-'))");
    if (RUNOPT.exetyp == "CHECK") return;

    const int nat = INFOA.nat, n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2, nn = int64_t(n) * n;
    std::vector<double> p(l2), dmat(l2), scratch(l2), work(784), v(nn);
    std::vector<int32_t> ia(n + 1);
    if (e.morb == 0) dendd1(p.data(), scratch.data(), l2);
    const auto keep_point = XYZPRP.c;
    // The total density as phi^T P phi from the basis values at the point (the products of the
    // property integrals cost a shell-pair loop per point); an orbital's density as before.
    const double tol = OUTPUT.itol * 2.30258;
    std::vector<double> phi(e.morb == 0 ? n : 0), pphi(phi.size());
    auto density = [&](double x, double y, double z) {
        double value = 0;
        if (e.morb == 0) {
            denmul_basis_values(x, y, z, tol, phi.data());
            const int one = 1;
            const double alpha = 1.0, zero = 0.0;
            dspmv_("U", &n, &alpha, p.data(), phi.data(), &one, &zero, pphi.data(), &one);
            for (int k = 0; k < n; ++k) value += phi[size_t(k)] * pphi[size_t(k)];
            return value;
        }
        XYZPRP.c = {x, y, z};
        prcalc(Word8("ELDEN"), dmat.data(), work.data(), 1, l2, 0);
        calcmo(e.morb, dmat.data(), v.data(), ia.data(), n, value);
        return value;
    };

    double cmin[3], cmax[3];
    for (int a = 0; a < 3; ++a) {
        cmin[a] = 1e300, cmax[a] = -1e300;
        for (int i = 1; i <= nat; ++i) cmin[a] = std::min(cmin[a], INFOA.c[i][a]), cmax[a] = std::max(cmax[a], INFOA.c[i][a]);
    }
    const int64_t capacity = 100000 * int64_t(nat);
    std::vector<double> flat;
    double total = 0;
    // Every process holds the density: the unit cells are shared out, and the point count, the
    // grid integral and the moments summed afterwards.
    const int nparts = PAR.nproc > 1 && PAR.goparr() ? PAR.nproc : 1, part = nparts > 1 ? PAR.me : 0;
    bool whole = denmul_grid(density, cmin, cmax, capacity, flat, total, part, nparts);
    double sums[3] = {double(flat.size() / 4), total, whole ? 0.0 : 1.0};
    if (nparts > 1) pxj_gsumf(1801, sums, 3);
    total = sums[1];
    if (sums[2] != 0 || sums[0] > double(capacity)) {
        if (PAR.maswrk)
            fwrite(iw, "(1X,'DENMUL: MORE THAN',I10,' GRID POINTS (100000 PER ATOM) ARE NEEDED.')", capacity);
        XYZPRP.c = keep_point;
        abrt();
    }
    const int64_t npts = int64_t(flat.size() / 4);
    const double scale = total != 0 ? INFOA.ne / total : 0.0;
    for (int64_t g = 0; g < npts; ++g) flat[4 * g + 3] *= scale;
    if (report) {
        lwrite(iw, int64_t(sums[0]), "GRID POINTS ARE USED");
        lwrite(iw, "TOTAL NUMBER OF ELECTRONS =", INFOA.ne);
        fwrite(iw, "(' TOTAL CHARGE OBTAINED FROM GRID INTEGRAL =',F9.5)", total);
        fwrite(iw, "(' A SCALING FACTOR OF ',F7.5,' IS APPLIED')", scale);
        lwrite(iw, "THE EXPANSION POINTS ARE PUNCHED OUT IN THE DAT FILE");
        lwrite(iw);
    }

    // Expansion points: the atoms, then the bond midpoints (at most two per atom), which carry
    // neither mass nor charge.
    int32_t nbonds = 0;
    std::vector<int32_t> pairs(2 * 2000);
    gtbond(pairs.data(), 2000, nbonds, 0);
    if (nbonds > 2 * nat) {
        if (PAR.maswrk) fwrite(iw, "(1X,'DENMUL: ',I6,' BONDS FOUND, ONLY ',I6,' (TWO PER ATOM) CAN BE EXPANDED.')", nbonds, 2 * nat);
        XYZPRP.c = keep_point;
        abrt();
    }
    const int npt = nat + nbonds;
    std::vector<double> centres(3 * size_t(npt)), mass(npt, 0.0), charge(npt, 0.0);
    std::vector<std::string> names(npt);
    for (int i = 1; i <= nat; ++i) {
        for (int a = 0; a < 3; ++a) centres[3 * (i - 1) + a] = INFOA.c[i][a];
        mass[i - 1] = MASSES.zmass[i];
        charge[i - 1] = INFOA.zan[i];
        names[i - 1] = RUNLAB.anam[i].str();
    }
    for (int b = 0; b < nbonds; ++b) {
        const int i = pairs[2 * b], j = pairs[2 * b + 1];
        for (int a = 0; a < 3; ++a) centres[3 * (nat + b) + a] = 0.5 * (INFOA.c[i][a] + INFOA.c[j][a]);
        names[nat + b] = midpoint_name(i, j);
    }
    std::vector<double> mom(20 * size_t(npt));
    denmul_moments(flat.data(), npts, centres.data(), npt, mom.data());
    if (nparts > 1) pxj_gsumf(1802, mom.data(), 20 * int64_t(npt));

    auto m = [&](int k, int c) { return mom[20 * size_t(k) + c]; };
    // The group goes to the master's punch file.
    if (PAR.maswrk) {
        lwrite(ip);
        fwrite(ip, "('DENSITY BASED MULTIPOLAR EXPANSION')");
        fwrite(ip, "(' COORDINATES')");
        for (int k = 0; k < npt; ++k)
            fwrite(ip, "(A8,3F15.10,F12.7,F5.1)", names[k], centres[3 * k], centres[3 * k + 1], centres[3 * k + 2], mass[k],
                   charge[k]);
        fwrite(ip, "(' STOP')");
        fwrite(ip, "(' MONOPOLES')");
        for (int k = 0; k < npt; ++k) fwrite(ip, "(A8,F15.10,F10.5)", names[k], m(k, 0), charge[k]);
        fwrite(ip, "(' STOP')");
        fwrite(ip, "(' DIPOLES')");
        for (int k = 0; k < npt; ++k) fwrite(ip, "(A8,3(1X,F15.10))", names[k], m(k, 1), m(k, 2), m(k, 3));
        fwrite(ip, "(' STOP')");
        fwrite(ip, "(' QUADRUPOLES')");
        for (int k = 0; k < npt; ++k) {
            fwrite(ip, "(A8,4(1X,F15.10),' >')", names[k], m(k, 4), m(k, 5), m(k, 6), m(k, 7));
            fwrite(ip, "(8X,2(1X,F15.10))", m(k, 8), m(k, 9));
        }
        fwrite(ip, "(' STOP')");
        fwrite(ip, "(' OCTUPOLES')");
        for (int k = 0; k < npt; ++k) {
            fwrite(ip, "(A8,4(1X,F15.10),' >')", names[k], m(k, 10), m(k, 11), m(k, 12), m(k, 13));
            fwrite(ip, "(8X,4(1X,F15.10),' >')", m(k, 14), m(k, 15), m(k, 16), m(k, 17));
            fwrite(ip, "(8X,2(1X,F15.10))", m(k, 18), m(k, 19));
        }
        fwrite(ip, "(' STOP')");
        fwrite(ip, "(' $END')");
    }
    XYZPRP.c = keep_point;
}

}  // namespace korvid
