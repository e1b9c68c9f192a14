// The starting surface of the SS(V)PE model: an angular grid (Lebedev or theta/phi product),
// centred and oriented on the molecule, laid on a sphere. The isodensity search later moves it
// onto the density contour.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/daf.h"
#include "core/ecp.h"
#include "core/eigen.h"
#include "core/format.h"
#include "core/run.h"
#include "core/tables.h"
#include "dft/dft.h"
#include "input/masses.h"
#include "solvation/svp.h"

namespace korvid {

namespace {

// Builds the starting cavity surface as a unit-sphere grid that is rotated, scaled and shifted
// onto the molecule. svpset drives the work: it makes the grid, has svptrn choose the centre and
// measure the farthest atom, has svprot choose the orientation, and then transforms the points in
// SVPPAR in place. The centre has to come before the rotation, because svprot can build its tensor
// about it. Matrices are nine words, with each group of three giving the direction one grid axis
// is sent to.
constexpr double kPi = 3.14159265358979323846;
constexpr double kFourPi = 12.566370614359172;

// Adds izcore back to the stored nuclear charge, so a centre with charge 7 and izcore 10 counts as
// 17.
int32_t atomic_number(int32_t a) { return int32_t(INFOA.zan[a] + ECP2.izcore[a]); }

// The sign tells handedness: positive for a proper rotation, negative when the axes include a
// reflection.
double det3(const double* m) {
    return m[0] * (m[4] * m[8] - m[7] * m[5]) - m[3] * (m[1] * m[8] - m[7] * m[2]) + m[6] * (m[1] * m[5] - m[4] * m[2]);
}

void swap_columns(double* m, int a, int b) {
    for (int k = 0; k < 3; ++k) std::swap(m[3 * a + k], m[3 * b + k]);
}

}  // namespace

// Product grid on the unit sphere: Gauss-Legendre nodes in cos(theta) times np equal steps in phi.
// The weights sum to 1, since 2 pi * 2 / (4 pi) = 1.
void svpptw(double* cavc, double* wang, int32_t nt, int32_t np) {
    const int iw = IOFILE.iw;
    if (nt > 128) {
        lwrite(iw, "LOCAL DIMENSION TOO SMALL FOR NPTTHE. STOP");
        abrt();
    }
    if (np > 256) {
        lwrite(iw, "LOCAL DIMENSION TOO SMALL FOR NPTPHI. STOP");
        abrt();
    }
    double x[128], g[128];
    glgqud(-1.0, 1.0, x, g, nt);
    const double dphi = 2.0 * kPi / np;
    for (int32_t i = 0; i < nt; ++i) {
        const double st = std::sqrt(1.0 - x[i] * x[i]);
        for (int32_t j = 0; j < np; ++j) {
            // Half a step of offset: np = 4 puts the points at 45, 135, 225 and 315 degrees.
            const double phi = (j + 0.5) * dphi;
            const int32_t n = i * np + j;
            cavc[3 * n] = st * std::cos(phi);
            cavc[3 * n + 1] = st * std::sin(phi);
            cavc[3 * n + 2] = x[i];
            wang[n] = dphi * g[i] * 0.07957747154594767;
        }
    }
}

// Gives the centre of mass and the inertia tensor about it, leaving the centred coordinates in
// work. Atoms count from 0 in c but from 1 in the mass table. A total mass of zero puts the centre
// at the origin.
void molinr(const double* c, double* work, int32_t nat, double* cm, double* tensor, double* cm2) {
    double mass = 0;
    cm[0] = cm[1] = cm[2] = 0;
    for (int32_t a = 0; a < nat; ++a) {
        const double m = MASSES.zmass[a + 1];
        mass += m;
        for (int k = 0; k < 3; ++k) cm[k] += m * c[3 * a + k];
    }
    for (int k = 0; k < 3; ++k) cm[k] = mass > 0 ? cm[k] / mass : 0.0;
    for (int k = 0; k < 9; ++k) tensor[k] = 0;
    for (int32_t a = 0; a < nat; ++a) {
        const double m = MASSES.zmass[a + 1];
        double* d = work + 3 * a;
        for (int k = 0; k < 3; ++k) d[k] = c[3 * a + k] - cm[k];
        tensor[0] += m * (d[1] * d[1] + d[2] * d[2]);
        tensor[4] += m * (d[0] * d[0] + d[2] * d[2]);
        tensor[8] += m * (d[0] * d[0] + d[1] * d[1]);
        tensor[3] -= m * d[0] * d[1];
        tensor[6] -= m * d[0] * d[2];
        tensor[7] -= m * d[1] * d[2];
    }
    // The mirrored half is needed: molaxs packs its matrix from these three elements, not from the
    // ones summed above.
    tensor[1] = tensor[3];
    tensor[2] = tensor[6];
    tensor[5] = tensor[7];
    for (int k = 0; k < 3; ++k) cm2[k] = cm[k];
}

// Diagonalises a symmetric 3x3 tensor and returns right-handed axes, so the result can serve as a
// rotation.
void molaxs(const double* tensor, double* axes, double* eig, int32_t n, int32_t ld) {
    if (n != 3 || ld != 3) {
        if (PAR.maswrk) fwrite(IOFILE.iw, "(/,' -DIAAXS- DIAGONALIZATION ONLY SET UP FOR 3X3 MATRIX')");
        abrt();
    }
    double packed[6];
    for (int i = 0, ij = 0; i < 3; ++i)
        for (int j = 0; j <= i; ++j) packed[ij++] = tensor[3 * j + i];
    int iwrk[3];
    double wrk[3];
    jacdg(packed, axes, eig, iwrk, wrk, 3, 3);
    if (det3(axes) > 0) return;
    // Swapping two axes of equal moment flips the handedness and leaves both axes valid. Without
    // such a pair the third axis is reversed instead, which is still an eigenvector.
    if (std::fabs(eig[0] - eig[1]) <= 1.0e-10) {
        std::swap(eig[0], eig[1]);
        swap_columns(axes, 0, 1);
    } else if (std::fabs(eig[1] - eig[2]) <= 1.0e-10) {
        std::swap(eig[1], eig[2]);
        swap_columns(axes, 1, 2);
    } else {
        for (int k = 0; k < 3; ++k) axes[6 + k] = -axes[6 + k];
    }
}

// Sets the grid centre by itrngr: 1 centre of mass, 2 centre of stored nuclear charge, 3 middle of
// the box around the atoms, 4 the same without hydrogens, 5 and 6 the given point in bohr or
// angstrom. Other values leave the origin. rmax is the distance from that centre to the farthest
// atom, hydrogens included.
void svptrn(int32_t itrngr, const double* tran, double* cen, double& rmax) {
    const int32_t nat = INFOA.nat;
    cen[0] = cen[1] = cen[2] = 0;
    auto box = [&](bool skip_hydrogen) {
        for (int k = 0; k < 3; ++k) {
            double lo = 1.0e10, hi = -1.0e10;
            bool any = false;
            for (int32_t a = 1; a <= nat; ++a) {
                if (skip_hydrogen && atomic_number(a) == 1) continue;
                lo = std::min(lo, INFOA.c[a][k]);
                hi = std::max(hi, INFOA.c[a][k]);
                any = true;
            }
            // No atom in the box: the centre stays at the origin.
            cen[k] = any ? (lo + hi) * 0.5 : 0.0;
        }
    };
    switch (itrngr) {
        case 1: {
            std::vector<double> c(3 * nat), work(3 * nat);
            for (int32_t a = 0; a < nat; ++a)
                for (int k = 0; k < 3; ++k) c[3 * a + k] = INFOA.c[a + 1][k];
            double tensor[9], cm2[3];
            molinr(c.data(), work.data(), nat, cen, tensor, cm2);
            break;
        }
        case 2: {
            double z = 0;
            for (int32_t a = 1; a <= nat; ++a) {
                z += INFOA.zan[a];
                for (int k = 0; k < 3; ++k) cen[k] += INFOA.zan[a] * INFOA.c[a][k];
            }
            for (int k = 0; k < 3; ++k) cen[k] = z != 0 ? cen[k] / z : 0.0;
            break;
        }
        case 3:
        case 4:
            box(itrngr == 4);
            break;
        case 5:
        case 6:
            for (int k = 0; k < 3; ++k) cen[k] = tran[k] * (itrngr == 6 ? 1.8897259877218677 : 1.0);
            break;
        default:
            break;
    }
    rmax = 0;
    for (int32_t a = 1; a <= nat; ++a) {
        double d2 = 0;
        for (int k = 0; k < 3; ++k) d2 += (INFOA.c[a][k] - cen[k]) * (INFOA.c[a][k] - cen[k]);
        rmax = std::max(rmax, std::sqrt(d2));
    }
}

// Fills rot by irotgr: 0 leaves the identity, 3 uses the three given angles in degrees, 1 takes
// the principal axes of the mass tensor, and other values those of a tensor weighted by atomic
// number.
void svprot(int32_t irotgr, const double* rotang, double* tpc, double* cen, double* rot) {
    const int32_t nat = INFOA.nat;
    for (int k = 0; k < 9; ++k) rot[k] = k % 4 == 0 ? 1.0 : 0.0;
    if (irotgr == 0) return;
    if (irotgr == 3) {
        const double d = 0.017453292519943295;
        const double ct = std::cos(rotang[0] * d), st = std::sin(rotang[0] * d);
        const double cp = std::cos(rotang[1] * d), sp = std::sin(rotang[1] * d);
        const double cc = std::cos(rotang[2] * d), sc = std::sin(rotang[2] * d);
        // With angles 90, 0, 0 the last three elements are (-1, 0, 0), so svpset sends the grid's
        // z axis to -x.
        rot[0] = ct * cp * cc - sp * sc;
        rot[1] = -ct * cp * sc - sp * cc;
        rot[2] = st * cp;
        rot[3] = ct * sp * cc + cp * sc;
        rot[4] = -ct * sp * sc + cp * cc;
        rot[5] = st * sp;
        rot[6] = -st * cc;
        rot[7] = st * sc;
        rot[8] = ct;
        return;
    }
    double tensor[9] = {}, eig[3];
    if (irotgr == 1) {
        std::vector<double> c(3 * nat), work(3 * nat);
        for (int32_t a = 0; a < nat; ++a)
            for (int k = 0; k < 3; ++k) c[3 * a + k] = INFOA.c[a + 1][k];
        double cm2[3];
        molinr(c.data(), work.data(), nat, cen, tensor, cm2);
    } else {
        for (int32_t a = 1; a <= nat; ++a) {
            const double z = atomic_number(a);
            double d[3];
            for (int k = 0; k < 3; ++k) d[k] = INFOA.c[a][k] - cen[k];
            tensor[0] += z * (d[1] * d[1] + d[2] * d[2]);
            tensor[4] += z * (d[0] * d[0] + d[2] * d[2]);
            tensor[8] += z * (d[0] * d[0] + d[1] * d[1]);
            tensor[3] -= z * d[0] * d[1];
            tensor[6] -= z * d[0] * d[2];
            tensor[7] -= z * d[1] * d[2];
        }
        tensor[1] = tensor[3];
        tensor[2] = tensor[6];
        tensor[5] = tensor[7];
    }
    molaxs(tensor, rot, eig, 3, 3);
    const double r33 = rot[8];
    // Rounding can push the element just past 1, where acos would return NaN, hence the clamp.
    tpc[0] = std::acos(std::max(-1.0, std::min(1.0, r33)));
    if (std::fabs(r33 - 1.0) > 1.0e-14) {
        tpc[1] = std::atan2(rot[5], rot[2]);
        tpc[2] = std::atan2(rot[7], -rot[6]);
    } else {
        // At theta = 0 the two other angles turn about the same axis and just their sum is
        // defined, so all of it goes to the second and the third is zero.
        tpc[1] = std::atan2(rot[3], rot[0]);
        tpc[2] = 0.0;
    }
}

// Shapes 0 and 1 build a sphere here, shape 2 hands the work to svp_cavmak, and shape 3 leaves the
// surface as it stands. svp_shell_check runs before any of these choices.
void svpset() {
    const Svptgr& o = SVPTGR;
    const Svpflt& f = SVPFLT;
    Svppar& s = SVPPAR;
    svp_shell_check();
    if (o.irdrf == 1 && o.ifrqup == 4) return;
    if (o.ishape == 2) {
        svp_cavmak();
        return;
    }
    if (o.ishape == 3) return;
    if (o.ishape != 0 && o.ishape != 1) {
        lwrite(IOFILE.iw, "ILLEGAL -ISHAPE- IN -SVPSET- ... ISHAPE = ", o.ishape);
        abrt();
    }
    if (o.intcav == 0)
        lebptw(s.cavc.data(), s.wang.data(), s.ncav);
    else
        svpptw(s.cavc.data(), s.wang.data(), o.nptthe, o.nptphi);
    double rmax = 0;
    const double tran[3] = {f.tranx, f.trany, f.tranz};
    svptrn(o.itrngr, tran, s.cen.data(), rmax);
    const double rotang[3] = {f.rotthe, f.rotphi, f.rotchi};
    double rot[9];
    svprot(o.irotgr, rotang, s.tpc.data(), s.cen.data(), rot);
    // Shape 0 encloses every atom with 2 bohr to spare: a farthest atom at 3.5 gives a radius of
    // 5.5. Shape 1 takes the radius from the input.
    const double r = o.ishape == 0 ? rmax + 2.0 : f.radsph;
    for (int32_t i = 0; i < s.ncav; ++i) {
        // Copied first because the loop below overwrites cavc while all three components are still
        // needed.
        const double u[3] = {s.cavc[3 * i], s.cavc[3 * i + 1], s.cavc[3 * i + 2]};
        for (int k = 0; k < 3; ++k) {
            const double n = rot[k] * u[0] + rot[3 + k] * u[1] + rot[6 + k] * u[2];
            s.cavn[3 * i + k] = n;
            s.cavc[3 * i + k] = s.cen[k] + r * n;
        }
        // Turns weights summing to 1 into solid angles summing to 4 pi; times r**2 they become
        // areas. For r = 5.5 the total is about 380.1 square bohr.
        s.wang[i] *= kFourPi;
        s.cavw[i] = s.wang[i] * r * r;
    }
    SVPPRP.area = kFourPi * r * r;
    SVPPRP.volume = kFourPi * r * r * r * 0.3333333333333333;
}

}  // namespace korvid
