// Steps in internal coordinates: targets of the primitives, the iterative conversion to Cartesian
// displacements, constraint corrections, the diagonal Hessian guess and the internal gradient.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/ecp.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/run.h"
#include "geometry/geometry.h"
#include "geometry/intcoord.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// Angstrom, indexed by Z - 1, so Z must lie in 1 ... 86. The values match kRadius in
// geometry/hessian.cpp, which keeps the bond terms of the Cartesian and the internal guess on one
// scale.
constexpr double kRcov[86] = {
    0.3,  1.22, 1.23, 0.89, 0.88, 0.77, 0.7,  0.66, 0.58, 1.6,  1.66, 1.36, 1.25, 1.17, 1.1,  1.04, 0.99, 1.91,
    2.03, 1.74, 1.44, 1.32, 1.22, 1.19, 1.17, 1.165, 1.16, 1.15, 1.17, 1.25, 1.25, 1.22, 1.21, 1.17, 1.14, 1.98,
    2.22, 1.92, 1.62, 1.45, 1.34, 1.29, 1.27, 1.24, 1.25, 1.28, 1.34, 1.41, 1.5,  1.4,  1.41, 1.37, 1.33, 2.09,
    2.35, 1.98, 1.69, 1.65, 1.65, 1.64, 1.65, 1.66, 1.65, 1.61, 1.59, 1.59, 1.58, 1.57, 1.56, 1.56, 1.56, 1.44,
    1.34, 1.3,  1.28, 1.26, 1.26, 1.29, 1.34, 1.44, 1.55, 1.54, 1.52, 1.53, 1.5,  2.2};

// Runs from 1 to 6; callers subtract 1 to index kD and kA. Everything above Z = 54 falls in row 6.
int period_row(int z) {
    if (z <= 2) return 1;
    if (z <= 10) return 2;
    if (z <= 18) return 3;
    if (z <= 36) return 4;
    if (z <= 54) return 5;
    return 6;
}
// Distance offsets (angstrom) of the GUESS1 bond formula, indexed by the rows of the two atoms
// less one.
constexpr double kD[6][6] = {{0.025, 0.3, 0.38, 0.49, 0.51, 0.81}, {0.3, 0.68, 0.74, 0.85, 0.68, 0.97},
                             {0.38, 0.74, 1.18, 1.02, 1.28, 0.84}, {0.49, 0.85, 1.02, 1.41, 0.86, 1.14},
                             {0.51, 0.68, 1.28, 0.86, 1.62, 1.25}, {0.81, 0.97, 0.84, 1.14, 1.25, 1.83}};
// Reference distances (angstrom) for the same formula: at r = kA the ratio (kA - kD)/(r - kD) is
// 1.
constexpr double kA[6][6] = {{1.26, 1.66, 1.84, 1.98, 2.03, 2.03}, {1.66, 1.91, 2.28, 2.35, 2.33, 2.5},
                             {1.84, 2.28, 2.41, 2.52, 2.61, 2.6},  {1.98, 2.35, 2.52, 2.58, 2.66, 2.75},
                             {2.03, 2.33, 2.61, 2.66, 2.85, 2.76}, {2.03, 2.5, 2.6, 2.75, 2.75, 3.0}};

}  // namespace

// u is column-major with leading dimension nzvar, and just its first nvar columns are read, so a
// full nzvar x nzvar matrix may be passed. x and y must not overlap, because y is filled while x
// is still being read.
void tfdq(const double* x, double* y, const double* u, int32_t nvar, int32_t nzvar, int32_t mode) {
    if (mode == 1) {
        for (int i = 0; i < nzvar; ++i) {
            double s = 0;
            for (int j = 0; j < nvar; ++j) s += u[i + size_t(nzvar) * j] * x[j];
            y[i] = s;
        }
    } else {
        for (int j = 0; j < nvar; ++j) {
            double s = 0;
            for (int i = 0; i < nzvar; ++i) s += u[i + size_t(nzvar) * j] * x[i];
            y[j] = s;
        }
    }
}

// Walks izmat and the values in step: pos moves by the length of an entry, i by the values it
// owns. Folding keeps a target in the range of a measured value, so that the two can be
// subtracted.
void getq0(double* q0, int32_t nzvar, const int32_t* izmat, const double* dq) {
    const double pi = std::acos(-1.0);
    int pos = 0;
    for (int i = 0; i < nzvar;) {
        const int t = izmat[pos];
        // A type 5 entry owns two consecutive values.
        const int width = t == 5 ? 2 : 1;
        for (int w = 0; w < width && i < nzvar; ++w, ++i) {
            double v = q0[i] + dq[i];
            if (t == 2) {
                // An angle cannot exceed pi: 3.20 becomes 3.083.
                if (v > pi) v = 2 * pi - v;
            } else if (t == 3 || t == 6 || t == 7) {
                // Periodic types wrap by a full turn: 3.20 becomes -3.083.
                if (std::fabs(v) > pi) v += v >= 0 ? -2 * pi : 2 * pi;
            } else if (t == 4) {
                // This type is reflected at pi/2 instead of wrapped: 1.70 becomes 1.442, and -1.70
                // becomes -1.442.
                if (std::fabs(v) > pi / 2) v = v >= 0 ? pi - v : -pi - v;
            }
            q0[i] = v;
        }
        pos += (t >= 1 && t <= 7) ? kIstp[t] : (t == 8 ? 1 : 3);
    }
}

// The Cartesian move is linear in the step but the coordinates are not, so the step is applied,
// the primitives are measured again, and what is left over becomes the next step. dx holds nvar
// values on entry and ncoord on return, so it needs room for the larger of the two.
int32_t updisp(double* dx, int32_t nvar, int32_t ncoord, double trust, bool debug, int32_t itbmat, bool quiet) {
    const bool talk = master() && !quiet;
    if (talk) fwrite(6, "(1X,'TRANSFORMING DISPLACEMENT FROM INTERNALS TO CARTESIANS')");
    int32_t fail = 0;
    const double eps = RUNOPT.runtyp == "VSCF" ? 1.0e-4 : 1.0e-8;
    const int nz = ZMAT.nzvar, nat = INFOA.nat;
    const double pi = std::acos(-1.0);
    std::vector<double> u(size_t(nz) * nz), dq(nz), target(nz), q(nz);
    daread(IOFILE.idaf, IOFILE.dir(), u.data(), int64_t(nz) * nz, 46, 0);
    tfdq(dx, dq.data(), u.data(), nvar, nz, 1);
    std::vector<double> xold(ncoord), x(ncoord);
    for (int a = 1; a <= nat; ++a)
        for (int k = 0; k < 3; ++k) xold[3 * (a - 1) + k] = x[3 * (a - 1) + k] = INFOA.c[a][k];
    // The starting values must be read before the loop, since bandbi rewrites record 39 at each
    // new geometry.
    daread(IOFILE.idaf, IOFILE.dir(), target.data(), nz, 39, 0);
    std::vector<int32_t> iz = read_ints(ZMAT.nzmat, 40);
    getq0(target.data(), nz, iz.data(), dq.data());
    // tfds takes nvar internal values and leaves ncoord Cartesian ones in the same array, hence
    // the larger size.
    std::vector<double> d(std::max(ncoord, nvar));
    std::copy(dx, dx + nvar, d.begin());
    bool left = false;
    for (int it = 1; it <= itbmat; ++it) {
        tfds(d.data(), nvar, ncoord);
        for (int k = 0; k < ncoord; ++k) x[k] += d[k];
        // bandbi works from the geometry in INFOA, so the trial point has to be stored there
        // first.
        for (int a = 1; a <= nat; ++a)
            for (int k = 0; k < 3; ++k) INFOA.c[a][k] = x[3 * (a - 1) + k];
        bandbi();
        daread(IOFILE.idaf, IOFILE.dir(), q.data(), nz, 39, 0);
        for (int i = 0; i < nz; ++i) {
            double r = target[i] - q[i];
            // Removes a false full turn between values on either side of pi: target 3.10 and
            // reached -3.10 give 6.20, which becomes -0.083.
            if (std::fabs(r) > 2 * pi - 1) r += r > 0 ? -2 * pi : 2 * pi;
            // What is still above pi - 1 (about 2.14) is shifted by half a turn: 3.00 becomes
            // -0.142.
            if (std::fabs(r) > pi - 1) r += r > 0 ? -pi : pi;
            dq[i] = r;
        }
        // Projects the leftover of the primitives onto the working coordinates; d is then the step
        // of the next pass.
        tfdq(dq.data(), d.data(), u.data(), nvar, nz, 2);
        double e = 0, len = 0;
        for (int j = 0; j < nvar; ++j) {
            e = std::max(e, std::fabs(d[j]));
            len += d[j] * d[j];
        }
        len = std::sqrt(len);
        if (talk) fwrite(6, "(1X,'THE ROOT MEAN SQUARE ERROR IN ITERATION',I3,' IS ',F12.8)", it, e);
        // Both the length and the largest component must be small to converge. The loop also ends
        // when a component passes 1.0.
        if ((len <= eps / 3 && e <= eps) || e > 1.0) {
            left = true;
            break;
        }
    }
    if (!left) {
        if (talk)
            fwrite(6, "(1X,'WARNING! THE CONVERSION FROM INTERNALS TO CARTESIANS',/,' DID NOT CONVERGE IN',I4,'ITERATIONS.')",
                   itbmat);
        fail = 1;
    }
    // dx becomes the total displacement from the starting point, not the last correction.
    double len = 0;
    for (int k = 0; k < ncoord; ++k) {
        dx[k] = x[k] - xold[k];
        len += dx[k] * dx[k];
    }
    // The caller's geometry is put back, so on return INFOA holds the old point while the records
    // written by bandbi belong to the new one.
    for (int a = 1; a <= nat; ++a)
        for (int k = 0; k < 3; ++k) INFOA.c[a][k] = xold[3 * (a - 1) + k];
    len = std::sqrt(len);
    // The step is only flagged here, not shortened; dx still carries the full displacement.
    if (len > 3 * trust) {
        if (talk) fwrite(6, "(1X,'WARNING! THE RADIUS IN CARTESIANS IS',F10.5)", len);
        fail = 1;
    }
    if (debug && master()) {
        fwrite(6, "(1X,'IN DISPLC, XNEW=')");
        for (int k = 0; k < ncoord; k += 10) {
            std::vector<double> row(dx + k, dx + std::min(ncoord, k + 10));
            fwrite(6, "(1X,10F12.7)", std::span<const double>(row));
        }
    }
    return fail;
}

// Compares the frozen targets with record 39, so the record must be current. Entries of primitives
// that are not frozen stay zero.
void cstcor(double* corr, int32_t nzvar) {
    std::vector<double> q(nzvar);
    daread(IOFILE.idaf, IOFILE.dir(), q.data(), nzvar, 39, 0);
    std::fill(corr, corr + nzvar, 0.0);
    const double pi = std::acos(-1.0);
    for (int k = 1; k <= DLCFRZ.nfzc; ++k) {
        const int i = DLCFRZ.ifzidx[k] - 1;
        // Targets are kept in angstrom and degrees, record 39 in bohr and radians: 1.09 angstrom
        // becomes 2.060 bohr.
        const double t = DLCFRZ.ifztyp[k] == 1 ? DLCFRZ.fvalue[k] / kBohrAng : DLCFRZ.fvalue[k] * pi / 180;
        corr[i] = t - q[i];
    }
}

double chkcst(double* corr, int32_t nzvar) {
    std::vector<double> q(nzvar);
    daread(IOFILE.idaf, IOFILE.dir(), q.data(), nzvar, 39, 0);
    const double pi = std::acos(-1.0);
    double s = 0;
    const int n = DLCFRZ.nfzc;
    for (int k = 1; k <= n; ++k) {
        const double t = DLCFRZ.ifztyp[k] == 1 ? DLCFRZ.fvalue[k] / kBohrAng : DLCFRZ.fvalue[k] * pi / 180;
        s += (t - q[k - 1]) * (t - q[k - 1]);
    }
    cstcor(corr, nzvar);
    // With fewer than two constraints n - 1 cannot serve as a divisor, so the plain sum is
    // returned; it is 0 when nothing is frozen.
    return n < 2 ? s : std::sqrt(s / (n - 1));
}

// Each primitive gets a force constant by its type and the guess name, placed on the diagonal of
// hp; the result is then carried over to the nvar working coordinates. Record 39 and INFOA must
// describe the same geometry, as the formulas use both.
void hesges_internal(const char* hess, double* h, int32_t nvar) {
    const int nz = ZMAT.nzvar, nat = INFOA.nat, ncoord = 3 * nat;
    std::string kind(hess);
    // Drops trailing blanks so that a padded name still compares equal below; an all-blank name
    // becomes empty.
    kind.erase(kind.find_last_not_of(' ') + 1);
    std::vector<double> hp(size_t(nz) * nz, 0.0);
    std::vector<double> q(nz);
    daread(IOFILE.idaf, IOFILE.dir(), q.data(), nz, 39, 0);
    std::vector<int32_t> iz = read_ints(ZMAT.nzmat, 40);
    auto zof = [](int a) { return int(guess_atomic_number(a)); };
    auto dist = [](int a, int b) {
        double s = 0;
        for (int k = 0; k < 3; ++k) s += (INFOA.c[a][k] - INFOA.c[b][k]) * (INFOA.c[a][k] - INFOA.c[b][k]);
        return std::sqrt(s) * kBohrAng;
    };
    // Must pass before R is called on the same atoms: R indexes kRcov without a check of its own.
    auto inr = [&](std::initializer_list<int> atoms) {
        for (int a : atoms)
            if (zof(a) < 1 || zof(a) > 86) return false;
        return true;
    };
    auto R = [&](int a) { return kRcov[zof(a) - 1]; };
    int pos = 0;
    for (int i = 0; i < nz;) {
        const int t = iz[pos];
        if (t < 1 || t > 7) abrt();
        const int I = iz[pos + 1], J = iz[pos + 2], K = t >= 2 ? iz[pos + 3] : 0, L = t >= 3 ? iz[pos + 4] : 0;
        // Stays in force for types 5 to 7, and for types 3 and 4 unless the guess is GUESS2 and
        // the atoms are all in the table.
        double v = 0.25;
        if (t == 1) {
            if (!inr({I, J})) {
                v = 1.0 / 3.0;
            } else if (kind == "GUESS1") {
                const int a = period_row(zof(I)) - 1, b = period_row(zof(J)) - 1;
                const double r = q[i] * kBohrAng;
                const double x = (kA[a][b] - kD[a][b]) / (r - kD[a][b]);
                // Rows 1 and 2 at 1.09 angstrom: (1.66 - 0.30)/(1.09 - 0.30) = 1.722, whose cube
                // times 0.06423 gives 0.328.
                v = 0.06423 * x * x * x;
            } else {
                // Gives 0.3601 at the sum of the radii; a bond 0.1 angstrom longer falls to 0.296.
                v = 0.3601 * std::exp(-1.944 * (dist(I, J) - R(I) - R(J)));
            }
        } else if (t == 2) {
            if (!inr({I, J, K})) {
                v = 0.25;
            } else if (kind == "GUESS1") {
                v = (zof(I) == 1 || zof(K) == 1) ? 0.16 : 0.25;
            } else {
                const double rij = R(I) + R(J), rjk = R(J) + R(K);
                // Stretched bonds soften the angle. Three carbons with both bonds at 1.54 angstrom
                // give 0.089 + 0.158 = 0.247.
                v = 0.089 + 0.11 * std::pow(rij * rjk, 0.42) * std::exp(-0.44 * (dist(I, J) + dist(J, K) - rij - rjk));
            }
        } else if (t == 3 && kind == "GUESS2" && inr({I, J, K, L})) {
            // Counts the atoms bonded to either end of the central bond J-K, leaving out J and K
            // themselves. An atom close to both ends counts twice.
            int nl = 0;
            for (int m = 1; m <= nat; ++m) {
                if (zof(m) <= 0) continue;
                // Elements beyond the table still count as neighbours, with a radius of 1.7.
                const double rm = zof(m) > 86 ? 1.7 : kRcov[zof(m) - 1];
                if (m != J && m != K && dist(m, J) < 1.2 * (R(J) + rm)) ++nl;
                if (m != K && m != J && dist(m, K) < 1.2 * (R(K) + rm)) ++nl;
            }
            const double rjk = dist(J, K), r0 = R(J) + R(K);
            v = 0.0015 + 14 * std::pow(double(nl), 0.57) * std::exp(-2.85 * (rjk - r0)) / std::pow(rjk * r0, 4);
            // The formula can leave the useful range at both ends: with no neighbours it gives
            // 0.0015, raised to 0.05, while a 1.54 angstrom carbon bond with six gives about 1.23,
            // cut to 0.3.
            v = std::clamp(v, 0.05, 0.3);
        } else if (t == 4 && kind == "GUESS2" && inr({I, J, K, L})) {
            // The fourth power makes the constant fade quickly as the angle opens: at 60 degrees
            // the factor is 0.0625.
            const double c4 = std::pow(std::cos(q[i]), 4);
            v = 0.0025 + 0.0061 * std::pow((R(J) + R(K)) * (R(J) + R(L)), 0.8) * c4 *
                             std::exp(-3.0 * (dist(I, J) - R(I) - R(J)));
        }
        const int width = t == 5 ? 2 : 1;
        // Both values of a type 5 entry get the same constant.
        for (int w = 0; w < width && i < nz; ++w, ++i) hp[i + size_t(nz) * i] = v;
        pos += kIstp[t];
    }
    if (master()) {
        fwrite(6, "(/,1X,'DIAGONAL GUESS HESSIAN IN INTERNAL COORDS IS')");
        for (int k = 0; k < nz; k += 5) {
            std::string line;
            for (int m = k; m < std::min(nz, k + 5); ++m)
                line += fformat("(1X,I5,1X,F7.4)", {m + 1, hp[m + size_t(nz) * m]});
            fwrite(6, "(A)", line);
        }
    }
    std::fill(h, h + size_t(nvar) * nvar, 0.0);
    // With symmetry coordinates the guess passes through a Cartesian matrix: tfhb takes it there
    // from the primitives and tfhf on to the nvar coordinates. Otherwise the leading nvar x nvar
    // block is copied, which needs nvar no larger than nz.
    if (SYMINT.isymint != 0) {
        if (master()) fwrite(6, "(1X,'TRANSFORMING HESSIAN TO SYMMETRY COORDINATES')");
        std::vector<double> hc(size_t(ncoord) * ncoord);
        tfhb(hp.data(), hc.data(), nz, ncoord, nz, ncoord, 41);
        tfhf(hc.data(), h, nvar, ncoord, nvar, ncoord, 50);
    } else {
        for (int i = 0; i < nvar; ++i)
            for (int j = 0; j < nvar; ++j) h[i + size_t(nvar) * j] = hp[i + size_t(nz) * j];
    }
}

void gradient_internal() {
    const int ncoord = 3 * INFOA.nat, nvar = ZMAT.nvar;
    // trang turns the Cartesian gradient into the internal one in place, so the array must hold
    // the longer of the two.
    std::vector<double> g(std::max(ncoord, nvar));
    for (int k = 0; k < ncoord; ++k) g[k] = FUNCT.de[k + 1];
    trang(g.data(), nvar, ncoord);
    double gmax = 0, sum = 0;
    for (int k = 0; k < nvar; ++k) {
        sum += g[k] * g[k];
        gmax = std::max(gmax, std::fabs(g[k]));
        // Tiny components are cleared after they have entered the sum and the maximum, so this
        // affects just the values handed to pzandg.
        if (std::fabs(g[k]) < 1.0e-8) g[k] = 0;
    }
    pzandg(g.data(), 1);
    // Avoids dividing by zero when there are no coordinates; the RMS is then 0.
    const double grms = std::sqrt(sum / std::max(nvar, 1));
    if (master()) fwrite(6, "(/,19X,'MAXIMUM GRADIENT = ',F14.9,/,23X,'RMS GRADIENT = ',F14.9)", gmax, grms);
}

}  // namespace korvid
