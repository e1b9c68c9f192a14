// The initial Hessian of a search (Badger's guess or $HESS) and its updates.
#include <cmath>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/drivers.h"
#include "core/ecp.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/method_off_forms.h"
#include "core/neo_steps.h"
#include "core/printers.h"
#include "core/run.h"
#include "core/records/efp.h"
#include "derivatives/derivatives.h"
#include "derivatives/efp_hook.h"
#include "derivatives/intforce.h"
#include "geometry/geometry.h"
#include "geometry/intcoord.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/off_forms.h"

namespace korvid {

namespace {

constexpr double kBohrToAngs = 0.52917724924;

// Covalent radii (angstrom) of Z = 1 ... 86.
constexpr double kRadius[86] = {
    0.3,  1.22, 1.23, 0.89, 0.88, 0.77, 0.7,  0.66, 0.58, 1.6,  1.66, 1.36, 1.25, 1.17, 1.1,  1.04, 0.99, 1.91,
    2.03, 1.74, 1.44, 1.32, 1.22, 1.19, 1.17, 1.165, 1.16, 1.15, 1.17, 1.25, 1.25, 1.22, 1.21, 1.17, 1.14, 1.98,
    2.22, 1.92, 1.62, 1.45, 1.34, 1.29, 1.27, 1.24, 1.25, 1.28, 1.34, 1.41, 1.5,  1.4,  1.41, 1.37, 1.33, 2.09,
    2.35, 1.98, 1.69, 1.65, 1.65, 1.64, 1.65, 1.66, 1.65, 1.61, 1.59, 1.59, 1.58, 1.57, 1.56, 1.56, 1.56, 1.44,
    1.34, 1.3,  1.28, 1.26, 1.26, 1.29, 1.34, 1.44, 1.55, 1.54, 1.52, 1.53, 1.5,  2.2};

double radius(int z) { return z >= 1 && z <= 86 ? kRadius[z - 1] : 2.2; }

// Hartree/bohr**2: the size of a bending force constant on one atom's Cartesian displacement.
constexpr double kUncoupledCurvature = 0.05;

}  // namespace

int32_t guess_atomic_number(int a) {
    // A quantum-nucleus centre carries no nuclear charge; the NEO rule counts it as the
    // element whose proton it holds.
    if (NEOJOB.neorun != 0 && NEO_STEPS.neoiz) {
        int32_t iza = 0, izb = 0;
        const int32_t b = a;
        NEO_STEPS.neoiz(INFOA.zan[a], INFOA.zan[b], iza, izb, a, b);
        return iza;
    }
    return int32_t(std::lround(INFOA.zan[a])) + ECP2.izcore[a];
}

void hesges_cartesian(double* h, int32_t ld, int32_t nat, const int32_t* z, const double* xyz, bool print) {
    for (int64_t k = 0; k < int64_t(ld) * ld; ++k) h[k] = 0;
    if (print && nat > 0)
        fwrite(6, "(/,1X,'CARTESIAN COORDINATE OPTIMIZATION USING BADGER''S RULE FORCE CONSTANT GUESS')");
    for (int i = 1; i < nat; ++i) {
        for (int j = 0; j < i; ++j) {
            double d[3], r2 = 0;
            for (int a = 0; a < 3; ++a) {
                d[a] = (xyz[3 * i + a] - xyz[3 * j + a]) * kBohrToAngs;
                r2 += d[a] * d[a];
            }
            const double r = std::sqrt(r2);
            const double k = 0.3601 * std::exp(-1.944 * (r - radius(z[i]) - radius(z[j])));
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) {
                    const double v = k * d[a] * d[b] / r2;
                    h[(3 * i + a) + int64_t(ld) * (3 * i + b)] += v;
                    h[(3 * j + a) + int64_t(ld) * (3 * j + b)] += v;
                    h[(3 * i + a) + int64_t(ld) * (3 * j + b)] -= v;
                    h[(3 * j + a) + int64_t(ld) * (3 * i + b)] -= v;
                }
        }
    }
    // The pair terms give no curvature to a coordinate that moves no atom along any pair
    // (out of the plane of a planar molecule, across the axis of a linear one), yet those are
    // real bends. A near-zero value there turns the gradient's last-digit noise of a search in C1
    // into Newton steps of 1e-2 bohr, and the search wanders out of the plane; a bending-sized
    // value keeps those modes still, as symmetry does, until the gradient says otherwise.
    for (int k = 0; k < 3 * nat; ++k)
        if (h[k + int64_t(ld) * k] < 1.0e-5) h[k + int64_t(ld) * k] = kUncoupledCurvature;
}

namespace {

// Beside fragments held in place the molecule's translations and rotations are real motions, but
// the pair terms give them no curvature: a zero eigenvalue, whose gradient the step discards, so
// the net force and torque the fragments exert are never answered. The molecule gets the guess a
// moving fragment gets: 0.01 per bohr of translation, 0.03 per radian of rotation, every atom of
// unit mass about the plain mean (a rotation with no moment, as about a linear molecule's axis,
// none).
constexpr double kRigidTranslation = 0.01, kRigidRotation = 0.03;

void rigid_body_guess(double* h, int32_t ld, int32_t nat, const double* xyz) {
    double mean[3] = {0, 0, 0};
    for (int i = 0; i < nat; ++i)
        for (int a = 0; a < 3; ++a) mean[a] += xyz[3 * i + a] / nat;
    std::vector<double> r(3 * size_t(nat));
    for (int i = 0; i < nat; ++i)
        for (int a = 0; a < 3; ++a) r[3 * i + a] = xyz[3 * i + a] - mean[a];
    // Translation by d along a: every atom moves d, d = (u.dx)/nat, E = k d^2/2.
    for (int a = 0; a < 3; ++a)
        for (int i = 0; i < nat; ++i)
            for (int j = 0; j < nat; ++j)
                h[(3 * i + a) + int64_t(ld) * (3 * j + a)] += kRigidTranslation / (double(nat) * nat);
    // Rotation by t about a principal axis n: atom i moves t (n x r_i), t = (v.dx)/I with I = |v|^2.
    double in[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < nat; ++i) {
        const double* q = &r[3 * i];
        const double qq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) in[a + 3 * b] += (a == b ? qq : 0.0) - q[a] * q[b];
    }
    double moment[3], work[64];
    const int three = 3, lwork = 64;
    int info = 0;
    dsyev_("V", "U", &three, in, &three, moment, work, &lwork, &info);
    if (info != 0) return;
    std::vector<double> v(3 * size_t(nat));
    for (int k = 0; k < 3; ++k) {
        if (moment[k] < 1.0e-6) continue;
        const double* n = &in[3 * k];
        for (int i = 0; i < nat; ++i) {
            const double* q = &r[3 * i];
            v[3 * i] = n[1] * q[2] - n[2] * q[1];
            v[3 * i + 1] = n[2] * q[0] - n[0] * q[2];
            v[3 * i + 2] = n[0] * q[1] - n[1] * q[0];
        }
        const double c = kRigidRotation / (moment[k] * moment[k]);
        for (int p = 0; p < 3 * nat; ++p)
            for (int q = 0; q < 3 * nat; ++q) h[p + int64_t(ld) * q] += c * v[p] * v[q];
    }
}

// A $GRAD group read with moving fragments: their forces and torques (left in FGRAD) follow the
// atoms' gradient, and the first step turns them about centres no energy has made yet.
void read_gradient_of_fragments(int32_t ncoord, int nf) {
    if (nf == 0) return;
    if (!EFP_GRADIENT.centres) not_connected_off("THE MASSES OF EFFECTIVE FRAGMENTS");
    EFP_GRADIENT.centres();
    for (int k = 1; k <= nf; ++k)
        for (int a = 0; a < 3; ++a) {
            FUNCT.de[ncoord + 6 * k - 5 + a] = FGRAD.force[k][a];
            FUNCT.de[ncoord + 6 * k - 2 + a] = FGRAD.torq[k][a];
        }
}

}  // namespace

void hesset(const Word8& hess, int32_t nvar, int32_t ncoord, bool debug, bool& gknown, bool purify) {
    const bool internal = ZMAT.nzmat > 0;
    // A Hessian read or computed is Cartesian; an internal search turns it into its coordinates.
    const int nf = moving_fragments();
    // A Hessian with fragments has their rigid-body rows: READ takes the full square, RDAB the
    // atoms' block, RDALL the atoms' and the fragments' massive points' (contracted), CALC
    // computes it. An internal search guesses them; it has no rule for the fragments' rows of a
    // read or computed Hessian.
    const bool guess = hess == "GUESS" || hess == "GUESS1" || hess == "GUESS2";
    if (nf > 0 && internal && !guess) {
        if (PAR.maswrk) {
            fwrite(6, "(/,1X,'A HESSIAN READ OR COMPUTED FOR AN INTERNAL-COORDINATE SEARCH WITH EFFECTIVE FRAGMENTS',"
                      "/,1X,'(HESS=',A,' IN $STATPT) IS NOT PART OF KORVID.')",
                   hess.trimmed());
            fwrite(6, "(1X,'HESS=GUESS, OR A CARTESIAN SEARCH (NZVAR=0), MOVES THE FRAGMENTS.')");
        }
        abrt();
    }
    const int n = internal && !guess ? ncoord : nvar + 6 * nf;
    std::vector<double> h(size_t(n) * n, 0.0);
    int32_t found = 0;
    if (hess == "GUESS" || hess == "GUESS1" || hess == "GUESS2") {
        FUNCT.e = 0;
        egin(&FUNCT.de[1], ncoord, found, " $GRAD  ");
        gknown = found != 0;
        if (gknown) read_gradient_of_fragments(ncoord, nf);
        std::vector<int32_t> z(INFOA.nat);
        std::vector<double> xyz(3 * size_t(INFOA.nat));
        for (int i = 1; i <= INFOA.nat; ++i) {
            z[i - 1] = int32_t(std::lround(INFOA.zan[i])) + ECP2.izcore[i];
            for (int k = 0; k < 3; ++k) xyz[3 * (i - 1) + k] = INFOA.c[i][k];
        }
        if (internal) {
            std::vector<double> hq(size_t(nvar) * nvar, 0.0);
            hesges_internal(hess.str().c_str(), hq.data(), nvar);
            for (int j = 0; j < nvar; ++j) std::copy_n(&hq[size_t(j) * nvar], nvar, &h[size_t(j) * n]);
        } else {
            hesges_cartesian(h.data(), n, INFOA.nat, z.data(), xyz.data(), PAR.maswrk);
            // Frozen atoms pin the molecule: their bonds hold the others.
            if (FILELINKS.nfrg > 0 && nf == 0 && INFOA.nat > 0 && FROZNC.nfrz == 0 && FRZCRT.ncart == 0) {
                rigid_body_guess(h.data(), n, INFOA.nat, xyz.data());
                if (PAR.maswrk) {
                    fwrite(6, "(1X,'GUESS HESSIAN FOR THE MOLECULE BESIDE FIXED FRAGMENTS(TRANS)=',F8.4)",
                           kRigidTranslation);
                    fwrite(6, "(1X,'GUESS HESSIAN FOR THE MOLECULE BESIDE FIXED FRAGMENTS(ROT)  =',F8.4)",
                           kRigidRotation);
                }
            }
        }
        if (nf > 0 && internal) {
            for (int i = nvar; i < n; ++i) h[i + int64_t(n) * i] = 0.1;
            if (PAR.maswrk) fwrite(6, "(1X,'DIAGONAL GUESS HESSIAN FOR FRAGMENTS=',F8.4)", 0.1);
        } else if (nf > 0) {
            // Each fragment: three translations, then three rotations.
            for (int k = 0; k < 6 * nf; ++k) {
                const int i = nvar + k;
                h[i + int64_t(n) * i] = k % 6 < 3 ? 0.01 : 0.03;
            }
            if (PAR.maswrk) {
                fwrite(6, "(1X,'DIAGONAL GUESS HESSIAN FOR FRAGMENTS(TRANS)=',F8.4)", 0.01);
                fwrite(6, "(1X,'DIAGONAL GUESS HESSIAN FOR FRAGMENTS(ROT)  =',F8.4)", 0.03);
            }
        }
    } else if (hess == "READ" || hess == "RDAB" || hess == "RDALL") {
        FUNCT.e = 0;
        egin(&FUNCT.de[1], ncoord, found, " $GRAD  ");
        gknown = found != 0;
        if (gknown) read_gradient_of_fragments(ncoord, nf);
        const double e = FUNCT.e;
        if (nf > 0 && (hess == "RDAB" || hess == "RDALL"))
            fcmin_fragments(h.data(), hess == "RDAB" ? ncoord : ncoord + 3 * fragment_massive_points(), found);
        else
            fcmin(h.data(), n, found);
        FUNCT.e = e;
        if (found == 0) {
            if (PAR.maswrk) fwrite(6, "(1X,'***** ERROR, YOU DID NOT SUPPLY A $HESS GROUP.')");
            abrt();
        }
    } else if (hess == "CALC") {
        DRIVER_STEPS.hessx(0, 0);
        gknown = true;
        if (ncoord > 0) daread(IOFILE.idaf, IOFILE.dir(), &FUNCT.de[1], ncoord, 3, 0);
        daread(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(n) * n, 4, 0);
        // The fragments' forces and torques of the reference point follow the atoms.
        for (int k = 1; k <= nf; ++k)
            for (int a = 0; a < 3; ++a) {
                FUNCT.de[ncoord + 6 * k - 5 + a] = FGRAD.force[k][a];
                FUNCT.de[ncoord + 6 * k - 2 + a] = FGRAD.torq[k][a];
            }
    } else {
        // An unknown HESS is reported with the other $STATPT errors; the search never starts.
        return;
    }
    if (internal) {
        std::vector<double> hw(size_t(nvar) * nvar, 0.0);
        if (guess) {
            hw = h;
        } else {
            if (purify) {
                // Gradient and Hessian projected on the space of the internal coordinates.
                if (gknown) {
                    std::vector<double> g(std::max(ncoord, nvar), 0.0);
                    for (int k = 0; k < ncoord; ++k) g[k] = FUNCT.de[k + 1];
                    trang(g.data(), nvar, ncoord);
                    trangb(g.data(), nvar, ncoord);
                }
                dawrit(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(n) * n, 4, 0);
                purfcm(ncoord, nvar, true, false);
                daread(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(n) * n, 4, 0);
            }
            tfhf(h.data(), hw.data(), nvar, ncoord, nvar, ncoord, 50);
        }
        const int nw = guess ? n : nvar;
        dawrit(IOFILE.idaf, IOFILE.dir(), hw.data(), int64_t(nw) * nw, 43, 0);
        if (debug) {
            fwrite(6, "(/,1X,'INITIAL INTERNAL HESSIAN MATRIX IS')");
            prsq(hw.data(), nw, nw, nw);
        }
        return;
    }
    dawrit(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(n) * n, 4, 0);
    if (debug) {
        fwrite(6, "(/,1X,'INITIAL CARTESIAN HESSIAN MATRIX IS')");
        prsq(h.data(), n, n, n);
    }
}

void hessian_update(int32_t code, double* h, int32_t n, const double* dx, double r, const double* gnew,
                    const double* gold, bool quiet) {
    std::vector<double> hdx(n, 0.0), dh(size_t(n) * n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) hdx[i] += h[i + size_t(n) * j] * dx[j];
    if (code == 1 || code == 5) {
        if (!quiet && PAR.maswrk) fwrite(6, "(1X,'HESSIAN UPDATED USING THE POWELL FORMULA')");
        std::vector<double> z(n);
        double zdx = 0, zz = 0;
        for (int i = 0; i < n; ++i) {
            z[i] = (gnew[i] - gold[i]) - hdx[i];
            zdx += z[i] * dx[i];
            zz += z[i] * z[i];
        }
        const double delta = r * r;
        double b = 1.0;
        if (code == 5) b = zz * delta > 0 ? 1.0 - zdx * zdx / (zz * delta) : 1.0;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const double powell = (z[i] * dx[j] + dx[i] * z[j] - (zdx / delta) * dx[i] * dx[j]) / delta;
                double v = b * powell;
                if (code == 5 && b < 1.0) v += (1.0 - b) * z[i] * z[j] / zdx;
                dh[i + size_t(n) * j] = v;
            }
    } else if (code == 2) {
        if (!quiet && PAR.maswrk) fwrite(6, "(1X,'HESSIAN UPDATED USING THE BFGS FORMULA')");
        std::vector<double> y(n);
        double ydx = 0, dxh = 0;
        for (int i = 0; i < n; ++i) {
            y[i] = gnew[i] - gold[i];
            ydx += y[i] * dx[i];
            dxh += dx[i] * hdx[i];
        }
        if (ydx < 0 && !quiet && PAR.maswrk) fwrite(6, "(1X,'WARNING! HEREDITARY POSITIVE DEFINITENESS ENDANGERED')");
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) dh[i + size_t(n) * j] = y[i] * y[j] / ydx - hdx[i] * hdx[j] / dxh;
    } else {
        return;
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            const double v = h[i + size_t(n) * j] + dh[i + size_t(n) * j];
            h[i + size_t(n) * j] = v;
            h[j + size_t(n) * i] = v;
        }
}

void bkrupd(int32_t nvar, int32_t npun, bool debug) {
    const int n = nvar;
    const int rec = ZMAT.nzmat > 0 ? 43 : 4;
    std::vector<double> h(size_t(n) * n);
    daread(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(n) * n, rec, 0);
    if (debug) {
        fwrite(6, "(1X,'IN BKRUPD, FC =')");
        prsq(h.data(), n, n, n);
    }
    hessian_update(OPTGRD.iupdat, h.data(), n, &OPTEF.step[1], OPTEF.steplen, &FUNCT.de[1], &OPTEF.gold[1], false);
    dawrit(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(n) * n, rec, 0);
    if (npun == 1 || npun == 3) {
        if (PAR.maswrk) lwrite(IOFILE.ip, "THE APPROXIMATE HESSIAN IS");
        if (rec == 43) {
            // The atoms' block; the fragments' rows are not internal coordinates.
            const int ncoord = 3 * INFOA.nat;
            std::vector<double> hc(size_t(ncoord) * ncoord);
            tfhb(h.data(), hc.data(), ZMAT.nvar, ncoord, n, ncoord, 49);
            fcmpun(hc.data(), ncoord);
        } else {
            fcmpun(h.data(), n);
        }
    }
    if (debug) {
        fwrite(6, "(1H0,'IN BKRUPD, THE UPDATED FC=')");
        prsq(h.data(), n, n, n);
    }
}

}  // namespace korvid
