// Rigid-body moves of a fragment: a rotation about its centre of mass and a translation, applied
// to every placed point and to the moments and tensors those points carry.
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/records/efp.h"
#include "efp/efp.h"
#include "efp/efprec.h"

namespace korvid {

// Builds the matrix as the identity, plus s1 times the cross-product matrix of (tx, ty, tz), plus
// c1 times that matrix squared. For (0, 0, pi/2), s1 = 0.637 and c1 = 0.405, so R(1, 1) = 0, R(2,
// 1) = 1 and R(1, 2) = -1: the x axis turns into y.
void efrott(double tx, double ty, double tz, double* r) {
    const double s = std::sqrt(tx * tx + ty * ty + tz * tz);
    // At zero angle both ratios would be 0/0, so below 1e-8 their limits 1/2 and 1 are used. A
    // zero vector then gives exactly the identity.
    const double c1 = s >= 1.0e-8 ? (1 - std::cos(s)) / (s * s) : 0.5;
    const double s1 = s >= 1.0e-8 ? std::sin(s) / s : 1.0;
    // Column-major: r[(i - 1) + 3 (j - 1)] = R(i, j).
    auto R = [&](int i, int j) -> double& { return r[(i - 1) + 3 * (j - 1)]; };
    R(1, 1) = 1 - (ty * ty + tz * tz) * c1;
    R(2, 2) = 1 - (tx * tx + tz * tz) * c1;
    R(3, 3) = 1 - (tx * tx + ty * ty) * c1;
    R(2, 1) = tx * ty * c1 + tz * s1;
    R(1, 2) = tx * ty * c1 - tz * s1;
    R(3, 1) = tx * tz * c1 - ty * s1;
    R(1, 3) = tx * tz * c1 + ty * s1;
    R(3, 2) = ty * tz * c1 + tx * s1;
    R(2, 3) = ty * tz * c1 - tx * s1;
}

namespace {

// One move: matrix r (column-major), pivot c and translation t. The methods overwrite their
// argument, so they keep a local copy of the old or the new values while summing.
struct Move {
    double r[9];
    double c[3], t[3];
    double m(int i, int j) const { return r[i + 3 * j]; }  // 0-based R(i, j)
    // Turns the offset from the pivot, then adds pivot and translation. With c = (1, 0, 0), t = 0
    // and a quarter turn about z, the point (2, 0, 0) has d = (1, 0, 0), y = (0, 1, 0) and ends at
    // (1, 1, 0).
    void point(double* x) const {
        double d[3], y[3];
        for (int a = 0; a < 3; ++a) d[a] = x[a] - c[a];
        for (int a = 0; a < 3; ++a) y[a] = m(a, 0) * d[0] + m(a, 1) * d[1] + m(a, 2) * d[2];
        for (int a = 0; a < 3; ++a) x[a] = y[a] + c[a] + t[a];
    }
    // A moment is a direction attached to its point, so it turns without pivot or translation; the
    // point itself is moved separately.
    void vector(double* v) const {
        double y[3];
        for (int a = 0; a < 3; ++a) y[a] = m(a, 0) * v[0] + m(a, 1) * v[1] + m(a, 2) * v[2];
        for (int a = 0; a < 3; ++a) v[a] = y[a];
    }
    // Symmetric tensors in the stored component orders, every index turned by R.
    void rank2(double* q) const {
        // Component order XX YY ZZ XY XZ YZ. Both halves of the full matrix are filled first, so q
        // can be overwritten while the sums read the copy.
        static const int idx[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
        double full[3][3];
        for (int c2 = 0; c2 < 6; ++c2) full[idx[c2][0]][idx[c2][1]] = full[idx[c2][1]][idx[c2][0]] = q[c2];
        for (int c2 = 0; c2 < 6; ++c2) {
            const int p = idx[c2][0], s = idx[c2][1];
            double v = 0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) v += m(p, i) * m(s, j) * full[i][j];
            q[c2] = v;
        }
    }
    void rank3(double* o) const {
        static const int idx[10][3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 1}, {0, 0, 2},
                                       {0, 1, 1}, {1, 1, 2}, {0, 2, 2}, {1, 2, 2}, {0, 1, 2}};
        double full[3][3][3];
        for (int c3 = 0; c3 < 10; ++c3) {
            int a = idx[c3][0], b = idx[c3][1], d = idx[c3][2];
            // The six index permutations fill all 27 elements from ten values. For XXY, {0, 0, 1},
            // they hit 001, 010 and 100, each twice.
            full[a][b][d] = full[a][d][b] = full[b][a][d] = full[b][d][a] = full[d][a][b] = full[d][b][a] = o[c3];
        }
        for (int c3 = 0; c3 < 10; ++c3) {
            const int p = idx[c3][0], s = idx[c3][1], u = idx[c3][2];
            double v = 0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    for (int k = 0; k < 3; ++k) v += m(p, i) * m(s, j) * m(u, k) * full[i][j][k];
            o[c3] = v;
        }
    }
    // A full tensor XX YY ZZ XY XZ YZ YX ZX ZY: A' = R A R^T.
    void full(double* t9) const {
        // Position of element (i, j) in t9. XY is at 3 and YX at 6, so the two halves are kept
        // apart and the tensor need not be symmetric.
        static const int idx[3][3] = {{0, 3, 4}, {6, 1, 5}, {7, 8, 2}};
        double a[3][3], b[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) a[i][j] = t9[idx[i][j]];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double v = 0;
                for (int k = 0; k < 3; ++k)
                    for (int l = 0; l < 3; ++l) v += m(i, k) * a[k][l] * m(j, l);
                b[i][j] = v;
            }
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) t9[idx[i][j]] = b[i][j];
    }
};

// One-based start of fragment k in an array laid out fragment after fragment; counts[0] is not
// read. With counts 3 and 5, fragment 3 starts at 9.
int first_of(const int32_t* counts, int k) {
    int n = 1;
    for (int i = 1; i < k; ++i) n += counts[i];
    return n;
}

}  // namespace

int64_t efp_lmo_words() {
    int64_t n = 0;
    for (int i = 1; i <= FRGINF.nfrag; ++i) n += PAULMO.n_lmo[i];
    return n * PAULMO.orbital_ld;
}

int64_t efp_canon_words() {
    int64_t n = 0;
    // Columns are reserved by the n_ao of the fragment's type, not by its n_canon; the offset can0
    // in efp_rigid_move counts the same way and must stay in step.
    for (int i = 1; i <= FRGINF.nfrag; ++i) n += EFPCMO.n_ao[FRGTYP.frag_type[i]];
    return n * PAULMO.orbital_ld;
}

void efdspl(int k, const double* t, const double* theta, const EfpOrbitalColumns* orbs) {
    double r[9];
    efrott(theta[0], theta[1], theta[2], r);
    // The move takes its pivot from the present centre of mass, so efcm has to come after it.
    efp_rigid_move(k, t, r, orbs);
    efcm();
}

void efp_rigid_move(int k, const double* t, const double* r, const EfpOrbitalColumns* orbs) {
    const Frginf& f = FRGINF;
    Move mv{};
    for (int a = 0; a < 9; ++a) mv.r[a] = r[a];
    for (int a = 0; a < 3; ++a) {
        // efcent[k] is read but not updated here. A second move of the same fragment without efcm
        // in between would turn it about its former centre.
        mv.c[a] = FGRAD.efcent[k][a];
        mv.t[a] = t[a];
    }
    const bool mp2 = POLTMP.fragtyp_mp2 == 1;
    const int m0 = first_of(f.n_mult_pts.data(), k);
    for (int g = m0; g < m0 + f.n_mult_pts[k]; ++g) {
        mv.point(EFMULT.mult_xyz[g].data());
        mv.vector(EFMULT.mult_dipole[g].data());
        if (mp2) {
            mv.vector(POL2.mult2_dipole[g].data());
            mv.rank2(POL2.mult2_quad[g].data());
        }
        mv.rank2(EFMULT.mult_quad[g].data());
        mv.rank3(EFMULT.mult_oct[g].data());
    }
    const int p0 = first_of(f.n_pol_pts.data(), k);
    for (int g = p0; g < p0 + f.n_pol_pts[k]; ++g) {
        mv.point(EFPPAR.pol_xyz[g].data());
        // With mp2 the fragment's last polarisable point is moved but its tensor is left unturned;
        // the fragment tensor in POL2 is turned below.
        if (!(mp2 && g == p0 + f.n_pol_pts[k] - 1)) mv.full(EFPPAR.pol_tensor[g].data());
    }
    if (mp2 && f.n_pol_pts[k] > 0) mv.full(POL2.frag_pol_tensor[k].data());
    const int d0 = first_of(f.n_dyn_pts.data(), k);
    for (int g = d0; g < d0 + f.n_dyn_pts[k]; ++g) {
        mv.point(EFPPAR.dyn_xyz[g].data());
        mv.full(EFPPAR.dyn_tensor[g].data());
    }
    const int r0 = first_of(f.n_rep_pts.data(), k);
    for (int g = r0; g < r0 + f.n_rep_pts[k]; ++g) mv.point(REPPAR.rep_xyz[g].data());
    if (mp2 || EFPMP2.fragtyp_mp2new == 1) {
        const int s0 = first_of(POLTMP.n_disp_pts.data(), k);
        for (int g = s0; g < s0 + POLTMP.n_disp_pts[k]; ++g) mv.point(POL2.disp_xyz[g].data());
    }
    // The second model: basis centres, localized orbitals with their centroids, canonical
    // orbitals, at the offsets the placement gave them (every earlier fragment's counts).
    const int type = FRGTYP.frag_type[k];
    if (EFPBAS.n_ao_centers[type] > 0) {
        // ao0 is a one-based start, while lmo0 and can0 count what lies before. If fragment 1 has
        // 4 localized orbitals, fragment 2 has centroids from 5 but orbital columns from 4.
        int ao0 = 1, lmo0 = 0, can0 = 0;
        for (int i = 1; i < k; ++i) {
            ao0 += EFPBAS.n_ao_centers[FRGTYP.frag_type[i]];
            lmo0 += PAULMO.n_lmo[i];
            can0 += EFPCMO.n_ao[FRGTYP.frag_type[i]];
        }
        for (int g = ao0; g < ao0 + EFPBAS.n_ao_centers[type]; ++g) mv.point(EFPBAS.ao_center_xyz[g].data());
        for (int j = 1; j <= PAULMO.n_lmo[k]; ++j) mv.point(PAULMO.lmo_centroid[lmo0 + j].data());
        if (orbs && orbs->ld > 0) {
            if (orbs->lmo)
                for (int j = 0; j < PAULMO.n_lmo[k]; ++j)
                    efp_turn_orbital(mv.r, type, orbs->lmo + int64_t(lmo0 + j) * orbs->ld);
            // The n_ao bound keeps the loop inside this fragment's reserved columns, so it cannot
            // turn those of the next one.
            if (orbs->canon)
                for (int j = 0; j < PAULMO.n_canon[k] && j < EFPCMO.n_ao[type]; ++j)
                    efp_turn_orbital(mv.r, type, orbs->canon + int64_t(can0 + j) * orbs->ld);
        }
    }
}

void efdspl(int k, const double* t, const double* theta) {
    const int64_t nl = efp_lmo_words(), nc = efp_canon_words();
    if (EFPBAS.n_ao_centers[FRGTYP.frag_type[k]] == 0 || nl + nc == 0) {
        efdspl(k, t, theta, nullptr);
        return;
    }
    // Each record holds the columns of all fragments, so it is read whole and written back whole
    // although one fragment's columns change.
    std::vector<double> lmo(static_cast<size_t>(nl)), canon(static_cast<size_t>(nc));
    if (nl > 0) daread(IOFILE.idaf, IOFILE.dir(), lmo.data(), nl, 267, 0);
    if (nc > 0) daread(IOFILE.idaf, IOFILE.dir(), canon.data(), nc, 269, 0);
    // An empty set is passed as null, which efp_rigid_move skips.
    const EfpOrbitalColumns cols{nl > 0 ? lmo.data() : nullptr, nc > 0 ? canon.data() : nullptr, PAULMO.orbital_ld};
    efdspl(k, t, theta, &cols);
    if (nl > 0) dawrit(IOFILE.idaf, IOFILE.dir(), lmo.data(), nl, 267, 0);
    if (nc > 0) dawrit(IOFILE.idaf, IOFILE.dir(), canon.data(), nc, 269, 0);
}

}  // namespace korvid
