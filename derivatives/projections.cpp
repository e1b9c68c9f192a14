/*
 * Moves gradients and Hessians between plain and mass-weighted coordinates and takes overall
 * translation, rotation and, on request, the gradient direction out of them. One factor array
 * links the steps: inverse root masses of the atoms, then of the fragments, then the inverse roots
 * and the roots of the fragments' inertia tensors. fragment_mass_factors fills the fragment part,
 * fragment_frames rebuilds the tensors from it, and cenmas supplies centred, mass-weighted
 * positions. From these projector builds 1 - Q, which prjfcm applies to a Hessian and prjgrd to an
 * atoms-only gradient. If the inertia tensor cannot be inverted, neither is projected.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/format.h"
#include "core/lu.h"
#include "core/matrix.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/run.h"
#include "derivatives/efp_hook.h"
#include "derivatives/vibrations.h"
#include "input/off_forms.h"

namespace korvid {

namespace {

constexpr double kSmall = 1e-8;

// The block-diagonal mass factors D (direction 0) or D^-1 (direction 1) applied in place to the
// N values v[0], v[stride], ... Fragment rotation blocks are symmetric 3x3 matrices.
void apply_d(int n3, int nfrg, const double* w, int direction, double* v, long stride) {
    // Stride 1 walks down a column of a column-major matrix, stride N along a row. Direction 1
    // divides by the same factors, so they must not be zero.
    for (int k = 0; k < n3; ++k) v[k * stride] = direction == 0 ? v[k * stride] * w[k] : v[k * stride] / w[k];
    for (int f = 0; f < nfrg; ++f) {
        const int base = n3 + 6 * f;
        for (int a = 0; a < 3; ++a) {
            const double s = w[n3 + 3 * f + a];
            v[(base + a) * stride] = direction == 0 ? v[(base + a) * stride] * s : v[(base + a) * stride] / s;
        }
        // Behind the n3 atom factors lie 3 translation factors per fragment, then 9 per fragment
        // of I^-1/2 and 9 of I^1/2. With nfrg = 2 the inverse roots start at w[n3 + 6] and the
        // roots at w[n3 + 24].
        const double* b = w + n3 + (direction == 0 ? 3 * nfrg : 12 * nfrg) + 9 * f;
        // The old values are copied first, since each new component needs all three while v is
        // being overwritten.
        double r[3];
        for (int a = 0; a < 3; ++a) r[a] = v[(base + 3 + a) * stride];
        for (int a = 0; a < 3; ++a)
            v[(base + 3 + a) * stride] = b[a] * r[0] + b[a + 3] * r[1] + b[a + 6] * r[2];
    }
}

// Levi-Civita symbol over 0..2.
double eps(int a, int b, int c) {
    if (a == b || b == c || a == c) return 0.0;
    // Three different indices are in cyclic order exactly when b follows a: (1,2,0) has (1 + 1) %
    // 3 = 2 and gives 1, (1,0,2) gives -1.
    return ((a + 1) % 3 == b) ? 1.0 : -1.0;
}

// Inverts the inertia tensor in place, or forms its generalised inverse from the diagonal
// elements that are not negligible. False (after the messages) when nothing can be inverted.
bool invert_inertia(double (&t)[3][3], const char* who, const char* what) {
    const bool bx = std::abs(t[0][0]) > kSmall, by = std::abs(t[1][1]) > kSmall, bz = std::abs(t[2][2]) > kSmall;
    // The product of the diagonal elements picks the route: above the threshold the full tensor is
    // inverted by LU factorisation, otherwise a 2x2 block or a single element is. Atoms along the
    // z axis give diag(I, I, 0), whose product is zero.
    if (std::abs(t[0][0] * t[1][1] * t[2][2]) > kSmall) {
        double a[9];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) a[i + 3 * j] = t[i][j];
        int ipvt[3], info = 0;
        dgefa(a, 3, 3, ipvt, info);
        if (info != 0) {
            if (PAR.maswrk) {
                lwrite(IOFILE.iw, "INERTIA MATRIX IS SINGULAR");
                lwrite(IOFILE.iw, what);
            }
            return false;
        }
        double det[2], work[3];
        dgedi(a, 3, 3, ipvt, det, work, 1);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) t[i][j] = a[i + 3 * j];
        return true;
    }
    // Inverts the symmetric 2x2 block of axes p and q, computing all results before t is
    // overwritten. Diagonal elements 4 and 2 with off-diagonal 0 give d = 8 and the inverses 2/8 =
    // 0.25 and 4/8 = 0.5.
    auto block = [&](int p, int q) {
        const double d = t[p][p] * t[q][q] - t[p][q] * t[p][q];
        const double pp = t[q][q] / d, qq = t[p][p] / d, pq = -t[p][q] / d;
        t[p][p] = pp;
        t[q][q] = qq;
        t[p][q] = t[q][p] = pq;
    };
    if (bx && by) {
        block(0, 1);
    } else if (bx) {
        if (bz) block(0, 2); else t[0][0] = 1.0 / t[0][0];
    } else if (by && bz) {
        block(1, 2);
    } else if (by) {
        t[1][1] = 1.0 / t[1][1];
    } else if (bz) {
        t[2][2] = 1.0 / t[2][2];
    } else {
        if (PAR.maswrk)
            fwrite(IOFILE.iw, std::string("(/,1X,'") + who + ": EVERY DIAGONAL ELEMENT IS ZERO?',3F20.10)", t[0][0],
                   t[1][1], t[2][2]);
        return false;
    }
    return true;
}

// The projector 1 - Q into p (N x N): Q holds the translations, the rotations (rot) and, when g
// is given, the normalised gradient direction.
bool projector(bool rot, const double* g, double total, const double* x, const double* w, const double* fragin,
               double* p, int nat, int n3, int n, const char* who, const char* what) {
    // A fragment has six coordinates, three of its centre and three of its rotation. In x the
    // points follow each other as the atoms, then the fragment centres.
    const int nfrg = (n - n3) / 6;
    const int npt = nat + nfrg;
    double t[3][3] = {};
    if (rot) {
        // x already carries the root masses, so no mass appears here. It must also be centred:
        // otherwise translations and rotations overlap and 1 - Q is no projector.
        for (int i = 0; i < npt; ++i) {
            const double* xi = x + 3 * i;
            const double r2 = xi[0] * xi[0] + xi[1] * xi[1] + xi[2] * xi[2];
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) t[a][b] += (a == b ? r2 : 0.0) - xi[a] * xi[b];
        }
        for (int f = 0; f < nfrg; ++f) {
            // fragin is packed as xx, xy, yy, xz, yz, zz. It is read only when there are
            // fragments, so prjgrd may pass null.
            const double* q = fragin + 6 * f;
            const double s[3][3] = {{q[0], q[1], q[3]}, {q[1], q[2], q[4]}, {q[3], q[4], q[5]}};
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) t[a][b] += s[a][b];
        }
        if (!invert_inertia(t, who, what)) return false;
    }
    // Generators over the coordinates: translations tr[a][k], rotations ro[d][k].
    std::vector<double> tr(3 * size_t(n), 0.0), ro(3 * size_t(n), 0.0);
    const double sm = std::sqrt(total);
    auto point = [&](int i, int k0, const double* wk) {
        for (int a = 0; a < 3; ++a) {
            // wk holds 1/sqrt(m), so this is sqrt(m / total), and the squares over all points sum
            // to 1. Masses 1 and 3 give 0.5 and 0.866.
            tr[a * size_t(n) + k0 + a] = 1.0 / (wk[a] * sm);
            for (int d = 0; d < 3; ++d) {
                double s = 0.0;
                for (int c = 0; c < 3; ++c) s += eps(a, c, d) * x[3 * i + c];
                ro[d * size_t(n) + k0 + a] = s;
            }
        }
    };
    for (int i = 0; i < nat; ++i) point(i, 3 * i, w + 3 * i);
    for (int f = 0; f < nfrg; ++f) {
        point(nat + f, n3 + 6 * f, w + n3 + 3 * f);
        // The points' generators above are X x e, the rigid turn by -1 about e; in that turn a
        // fragment turns by -1 about e as well (its rotations are right-handed, as its torques).
        const double* s = w + n3 + 12 * nfrg + 9 * f;
        // The root of the inertia tensor weights a fragment's rotation as the root mass weights a
        // point, so the products of these columns give back the fragment's tensor added to t
        // above.
        for (int j = 0; j < 3; ++j)
            for (int d = 0; d < 3; ++d) ro[d * size_t(n) + n3 + 6 * f + 3 + j] = -s[j + 3 * d];
    }
    for (int l = 0; l < n; ++l)
        for (int k = l; k < n; ++k) {
            double q = 0.0;
            for (int a = 0; a < 3; ++a) q += tr[a * size_t(n) + k] * tr[a * size_t(n) + l];
            // The rotation generators are not orthonormal. Their overlaps are the tensor before
            // inversion, so its inverse must stand between them for Q to be a projector.
            if (rot)
                for (int d = 0; d < 3; ++d)
                    for (int e = 0; e < 3; ++e) q += ro[d * size_t(n) + k] * t[d][e] * ro[e * size_t(n) + l];
            // g is not orthogonalised here: Q stays a projector only if g has length 1 and is
            // orthogonal to the translations and rotations. A zero g adds nothing.
            if (g) q += g[k] * g[l];
            double v = (k == l ? 1.0 : 0.0) - q;
            if (std::abs(v) < kSmall) v = 0.0;
            p[k + size_t(l) * n] = p[l + size_t(k) * n] = v;
        }
    return true;
}

}  // namespace

// Finds the centre of mass, then stores sqrt(m) times each offset from it. Masses 1 and 3 at x = 0
// and 4 give the centre 3 and the entries -3 and 1.732; weighted once more by sqrt(m) these
// cancel, as the projector needs.
void cenmas(int nat, int nfrg, const double* c, double* x, double& total, double* centre, const double* masses,
            const double* fmass, const double* fcentre) {
    total = 0.0;
    double s[3] = {0, 0, 0};
    for (int i = 0; i < nat; ++i) {
        total += masses[i];
        for (int k = 0; k < 3; ++k) s[k] += masses[i] * c[3 * i + k];
    }
    for (int f = 0; f < nfrg; ++f) {
        total += fmass[f];
        for (int k = 0; k < 3; ++k) s[k] += fmass[f] * fcentre[3 * f + k];
    }
    for (int k = 0; k < 3; ++k) centre[k] = total > 0.0 ? s[k] / total : 0.0;
    for (int i = 0; i < nat; ++i) {
        // A massless atom takes the factor 1, so its entry is the plain offset from the centre.
        const double r = masses[i] > 0.0 ? std::sqrt(masses[i]) : 1.0;
        for (int k = 0; k < 3; ++k) x[3 * i + k] = r * (c[3 * i + k] - centre[k]);
    }
    for (int f = 0; f < nfrg; ++f) {
        const double r = std::sqrt(fmass[f]);
        for (int k = 0; k < 3; ++k) x[3 * (nat + f) + k] = r * (fcentre[3 * f + k] - centre[k]);
    }
}

// Centres the points into xc without mass weighting and diagonalises their inertia tensor; only
// the moments are returned, not the axes. Unit masses at x = -1 and 1 give the tensor diag(0, 2,
// 2).
void inrtia(const double* c, double* xc, const double* masses, double* moments, int n) {
    double total = 0.0, s[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        total += masses[i];
        for (int k = 0; k < 3; ++k) s[k] += masses[i] * c[3 * i + k];
    }
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) xc[3 * i + k] = c[3 * i + k] - (total != 0.0 ? s[k] / total : 0.0);
    double t[6] = {};  // xx, xy, yy, xz, yz, zz
    for (int i = 0; i < n; ++i) {
        const double x = xc[3 * i], y = xc[3 * i + 1], z = xc[3 * i + 2], m = masses[i];
        t[0] += m * (y * y + z * z);
        t[1] -= m * x * y;
        t[2] += m * (x * x + z * z);
        t[3] -= m * x * z;
        t[4] -= m * y * z;
        t[5] += m * (x * x + y * y);
    }
    double wrk[24], vec[9];
    int iwrk[3], ierr = 0;
    gldiag(3, 3, 3, t, wrk, moments, vec, ierr, iwrk);
    if (ierr != 0) abrt();
}

// Forms D F D in place, reading only the lower triangle of the incoming f. fp receives the
// symmetrised triangle row by row, n(n+1)/2 values, so 45 for n = 9.
void hesmas(int n3, int nf6, int nfrg, double* f, const double* w, double* fp, int direction) {
    const long n = n3 + nf6;
    for (long j = 0; j < n; ++j)
        for (long i = j + 1; i < n; ++i) f[j + i * n] = f[i + j * n];
    for (long j = 0; j < n; ++j) apply_d(n3, nfrg, w, direction, f + j * n, 1);  // D F
    // D is symmetric, so applying it along the rows equals multiplying by D from the right.
    for (long i = 0; i < n; ++i) apply_d(n3, nfrg, w, direction, f + i, n);      // (D F) D
    long ij = 0;
    for (long i = 0; i < n; ++i)
        for (long j = 0; j <= i; ++j) {
            const double v = 0.5 * (f[i + j * n] + f[j + i * n]);
            f[i + j * n] = f[j + i * n] = v;
            fp[ij++] = v;
        }
}

// Treats a vector as apply_d does, but for the fragments alone: the first n3 entries of vout are
// left as they were.
void efgrdm(int n3, int nf6, int nfrg, const double* v, const double* w, double* vout, int direction) {
    (void)nf6;
    for (int f = 0; f < nfrg; ++f) {
        const int base = n3 + 6 * f;
        for (int a = 0; a < 3; ++a) {
            const double s = w[n3 + 3 * f + a];
            vout[base + a] = direction == 0 ? v[base + a] * s : v[base + a] / s;
        }
        const double* b = w + n3 + (direction == 0 ? 3 * nfrg : 12 * nfrg) + 9 * f;
        // With the rotation part copied first, vout may be the same array as v.
        const double r[3] = {v[base + 3], v[base + 4], v[base + 5]};
        for (int a = 0; a < 3; ++a) vout[base + 3 + a] = b[a] * r[0] + b[a + 3] * r[1] + b[a + 6] * r[2];
    }
}

// Builds the projected matrix in t and copies it over f; p and t each need n*n elements. g is used
// as it comes, so the caller normalises it. On false f is unchanged.
bool prjfcm(bool grad, bool rot, double total, double* f, const double* x, const double* g, const double* w,
            const double* fragin, double* p, double* t, int nat, int n3, int n) {
    if (!projector(rot, grad ? g : nullptr, total, x, w, fragin, p, nat, n3, n, "PRJFCM",
                   "HESSIAN WILL NOT BE PROJECTED!"))
        return false;
    tfsqu(t, f, p, nullptr, n, n);
    std::memcpy(f, t, sizeof(double) * size_t(n) * n);
    return true;
}

// Scales the caller's g to unit length in place, so its old size is lost; a zero gradient is left
// alone to avoid dividing by zero.
void prjfc(bool grad, bool rot, double total, double* f, double* g, const double* x, const double* w,
           const double* fragin, double* p, double* t, int nat, int n3, int n) {
    if (grad) {
        double s = 0.0;
        for (int k = 0; k < n; ++k) s += g[k] * g[k];
        s = std::sqrt(s);
        if (s > 0.0)
            for (int k = 0; k < n; ++k) g[k] /= s;
    }
    // The result is not checked: after a failed inversion the averaging below still runs on the
    // unprojected f.
    prjfcm(grad, rot, total, f, x, g, w, fragin, p, t, nat, n3, n);
    for (long j = 0; j < n; ++j)
        for (long i = j + 1; i < n; ++i) f[i + j * n] = f[j + i * n] = 0.5 * (f[i + j * n] + f[j + i * n]);
}

// Weights g by 1/sqrt(m), projects it and takes the weights out again, which removes net force and
// torque. Masses 1 and 3 on the x axis with g = (4, 0) along it: weighted (4, 0), projected (3,
// -1.732), returned (3, -3), which sums to zero. With fragment coordinates present g is not
// touched.
void prjgrd(double* g, const double* c, double* x, double* wg, double* w, double* p, const double* masses, int nat,
            int n3, int n) {
    if (n > n3) return;
    // When FMOINF.nfg is not zero, w is used as passed in and must already be filled.
    if (FMOINF.nfg == 0) rams(w, 1);
    double total = 0.0, centre[3];
    cenmas(nat, 0, c, x, total, centre, masses);
    if (!projector(true, nullptr, total, x, w, nullptr, p, nat, n3, n, "PRJGRD", "GRADIENT WILL NOT BE PROJECTED!"))
        return;
    for (int k = 0; k < n3; ++k) wg[k] = g[k] * w[k];
    // The projector is finished, so x, which held the centred positions, now serves as scratch for
    // the projected vector.
    for (int i = 0; i < n3; ++i) {
        double s = 0.0;
        for (int k = 0; k < n3; ++k) s += p[i + size_t(k) * n] * wg[k];
        x[i] = s;
    }
    for (int k = 0; k < n3; ++k) g[k] = x[k] / w[k];
}

// Needs fact as filled by fragment_mass_factors. FGRAD counts fragments from 1, the results from
// 0; the extra room keeps the vectors non-empty for nf = 0.
void fragment_frames(const double* fact, int nf, std::vector<double>& fmass, std::vector<double>& fcentre,
                     std::vector<double>& fragin) {
    fmass.assign(size_t(nf) + 1, 0.0);
    fcentre.assign(3 * size_t(nf) + 3, 0.0);
    fragin.assign(6 * size_t(nf) + 6, 0.0);
    for (int k = 0; k < nf; ++k) {
        fmass[k] = FGRAD.efmass[k + 1];
        for (int a = 0; a < 3; ++a) fcentre[3 * k + a] = FGRAD.efcent[k + 1][a];
        const double* root = &fact[12 * nf + 9 * k];
        double t[3][3];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                t[a][b] = 0;
                // Root times root gives the tensor back. Moments that were set to zero in the root
                // are then missing here too, so tensor and rotation generators agree in projector.
                for (int l = 0; l < 3; ++l) t[a][b] += root[a + 3 * l] * root[l + 3 * b];
            }
        const double packed[6] = {t[0][0], t[1][0], t[1][1], t[2][0], t[2][1], t[2][2]};
        std::copy(packed, packed + 6, fragin.begin() + 6 * k);
    }
}

void fragment_mass_factors(double* fact, int nf, bool print) {
    if (nf == 0) return;
    if (!EFP_GRADIENT.centres) not_connected_off("THE MASSES OF EFFECTIVE FRAGMENTS");
    EFP_GRADIENT.centres();
    print = print && PAR.maswrk && OUTPUT.nprint != -5;
    if (print) fwrite(6, "(/,1X,'FRAGMENT MASSES USED ARE (IN AMU)')");
    for (int k = 1; k <= nf; ++k) {
        for (int a = 0; a < 3; ++a) fact[3 * (k - 1) + a] = 1.0 / std::sqrt(FGRAD.efmass[k]);
        if (print) fwrite(6, "(3X,I2,2X,A6,1X,F11.6)", k, FRAGMT.potential_name[k].str().substr(0, 6), FGRAD.efmass[k]);
    }
    if (print) fwrite(6, "(/,1X,'FRAGMENT MOMENTS OF INERTIA USED (LOW TRIANGLE) ARE (IN AMU)')");
    for (int k = 1; k <= nf; ++k) {
        const auto& t = FGRAD.efiner[k];
        if (print)
            fwrite(6, "(3X,I2,2X,A6,1X,6F11.6)", k, FRAGMT.potential_name[k].str().substr(0, 6), t[0], t[1], t[2], t[3],
                   t[4], t[5]);
        // Diagonalising a copy keeps the tensor in FGRAD as it was.
        double tp[6] = {t[0], t[1], t[2], t[3], t[4], t[5]}, e[3], v[9], wrk[24];
        int iwrk[3], ierr = 0;
        gldiag(3, 3, 3, tp, wrk, e, v, ierr, iwrk);
        if (ierr != 0) {
            if (PAR.maswrk) lwrite(6, "**** ERROR, DIAGONALIZATION OF A FRAGMENT INERTIA TENSOR FAILED");
            abrt();
        }
        double rs[3], ri[3];
        for (int j = 0; j < 3; ++j) {
            // A moment within 1e-8 of zero gets 0 in both factors, which avoids 1/0. That rotation
            // is then lost when apply_d weights a vector, and direction 1 does not bring it back.
            if (std::fabs(e[j]) < 1.0e-8) {
                // A linear fragment does not turn about its axis.
                rs[j] = ri[j] = 0;
            } else if (e[j] <= -1.0e-8) {
                if (PAR.maswrk) {
                    fwrite(6, "(1X,'MOMENTS OF INERTIA ON PRINCIPLE AXES CAN NOT BE NEGITIVE')");
                    fwrite(6, "(' IFRG =',I3,2X,'J =',F11.6)", k, e[j]);
                }
                abrt();
            } else {
                // A moment of 4 gives the root 2 and the inverse root 0.5.
                rs[j] = std::sqrt(e[j]);
                ri[j] = 1.0 / rs[j];
            }
        }
        double* inv = fact + 3 * nf + 9 * (k - 1);
        double* root = fact + 12 * nf + 9 * (k - 1);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                // Both matrices are rebuilt from the eigenvectors in the columns of v, which makes
                // them symmetric, as hesmas requires.
                double si = 0, sr = 0;
                for (int j = 0; j < 3; ++j) {
                    si += v[a + 3 * j] * v[b + 3 * j] * ri[j];
                    sr += v[a + 3 * j] * v[b + 3 * j] * rs[j];
                }
                inv[a + 3 * b] = si;
                root[a + 3 * b] = sr;
            }
    }
}

}  // namespace korvid
