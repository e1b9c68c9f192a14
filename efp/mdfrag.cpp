// Fragments as rigid bodies in the dynamics: their constants, orientation quaternions, angular
// velocities and accelerations, and the move of every table a fragment carries.
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/method_off_forms.h"
#include "core/records/efp.h"
#include "core/run.h"
#include "efp/efp.h"
#include "efp/md.h"

namespace korvid {

namespace {

// Builds three body axes from the first three multipole points of a fragment and moves it as one
// rigid piece. modset must run first, since torqmo, inqdot and normw divide by the moments it
// stores for each type. eu2qut or randq then sets the quaternions, and inqdot derives their first
// and second rates from angular velocities and torques. mddspq turns the points from an old
// quaternion to a new one, with the orbital columns that md_orbitals_read loaded.
bool master() { return PAR.maswrk != 0; }

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void cross(const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

std::string frag_label(int f) {
    std::string n(FRAGMT.potential_name[f].str());
    while (!n.empty() && n.back() == ' ') n.pop_back();
    return std::to_string(f) + " (" + n + ")";
}

[[noreturn]] void frame_stop(int f) {
    if (master())
        lwrite(6,
               "FRAGMENT " + frag_label(f) +
                   ": ITS FIRST THREE MULTIPOLE POINTS DO NOT SPAN A FRAME OF AXES, SO ITS ORIENTATION IS UNDEFINED.");
    abrt();
}

// Unit vector of v, or false when v is too short to give a direction.
bool unit(double* v) {
    const double n = std::sqrt(dot(v, v));
    if (!(n > 1.0e-8)) return false;
    for (int k = 0; k < 3; ++k) v[k] /= n;
    return true;
}

int first_point(int f) {
    // Point tables count from 1 and hold the fragments back to back, so with three points per
    // fragment, fragment 3 starts at 1 + 3 + 3 = 7.
    int n = 1;
    for (int i = 1; i < f; ++i) n += FRGINF.n_mult_pts[i];
    return n;
}

// Euler terms of a body-frame angular velocity for fragment type t.
void euler_terms(int t, const double* w, double* e) {
    const auto& in = MODDAT.ty_inertia[t];
    e[0] = (in[1] - in[2]) / in[0] * w[1] * w[2];
    e[1] = (in[2] - in[0]) / in[1] * w[2] * w[0];
    e[2] = (in[0] - in[1]) / in[2] * w[0] * w[1];
}

std::vector<double> lmo_cols, canon_cols;
// Holds pointers into the two vectors above, so they must not be resized while it is in use; ld =
// 0 marks that no columns are held.
EfpOrbitalColumns orbital_cols;
std::vector<std::array<double, 3>> wrapped;

}  // namespace

// Row i of a, at a[3 * i], is body axis i in space coordinates, so a times a space vector gives
// body components. The scalar part is q0 for integrator 1 and q3 otherwise: (1, 0, 0, 0) is no
// turn in the first layout and a half turn about the second axis in the other. q must have unit
// length, since the entries grow with its square.
void md_quat_matrix(const double* q, int32_t integrator, double* a) {
    const double q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3];
    if (integrator == 1) {
        const double m[9] = {q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3,
                             2 * (q1 * q2 + q0 * q3),
                             2 * (q1 * q3 - q0 * q2),
                             2 * (q1 * q2 - q0 * q3),
                             q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3,
                             2 * (q2 * q3 + q0 * q1),
                             2 * (q1 * q3 + q0 * q2),
                             2 * (q2 * q3 - q0 * q1),
                             q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3};
        for (int k = 0; k < 9; ++k) a[k] = m[k];
    } else {
        const double m[9] = {-q0 * q0 + q1 * q1 - q2 * q2 + q3 * q3,
                             2 * (q2 * q3 - q0 * q1),
                             2 * (q1 * q2 + q0 * q3),
                             -2 * (q0 * q1 + q2 * q3),
                             q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3,
                             2 * (q1 * q3 - q0 * q2),
                             2 * (q1 * q2 - q0 * q3),
                             -2 * (q0 * q2 + q1 * q3),
                             -q0 * q0 - q1 * q1 + q2 * q2 + q3 * q3};
        for (int k = 0; k < 9; ++k) a[k] = m[k];
    }
}

// w is taken along the body axes, and the layout must match that of md_quat_matrix. The rate is
// linear in w, which lets inqdot reuse it for accelerations, and perpendicular to q, which keeps
// the length of q to first order.
void md_quat_rate(const double* q, const double* w, int32_t integrator, double* d) {
    const double q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3], x = w[0], y = w[1], z = w[2];
    if (integrator == 1) {
        d[0] = 0.5 * (-q1 * x - q2 * y - q3 * z);
        d[1] = 0.5 * (q0 * x - q3 * y + q2 * z);
        d[2] = 0.5 * (q3 * x + q0 * y - q1 * z);
        d[3] = 0.5 * (-q2 * x + q1 * y + q0 * z);
    } else {
        d[0] = 0.5 * (-q2 * x - q3 * y + q1 * z);
        d[1] = 0.5 * (q3 * x - q2 * y - q0 * z);
        d[2] = 0.5 * (q0 * x + q1 * y + q3 * z);
        d[3] = 0.5 * (-q1 * x + q0 * y - q2 * z);
    }
}

// The old matrix takes a space vector to body components and the transpose of the new one takes
// these back, so r carries points from orientation qa to qb. r is stored by columns, unlike the
// row-wise a and b.
void mdrott(const double* qa, const double* qb, double* r, int32_t integrator) {
    double a[9], b[9];
    md_quat_matrix(qa, integrator, a);
    md_quat_matrix(qb, integrator, b);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += b[3 * k + i] * a[3 * k + j];
            r[i + 3 * j] = s;
        }
}

void modset() {
    const Frginf& fi = FRGINF;
    const int nfrag = fi.nfrag;
    double total = 0;
    for (int t = 1; t <= FRGTYP.n_types; ++t) MODDAT.ty_inertia[t] = {0, 0, 0};
    // Each type's frame and moments come from the first fragment of that type; the axes are taken
    // as its principal axes.
    for (int f = 1; f <= nfrag; ++f) {
        const int t = FRGTYP.frag_type[f];
        // Written for each fragment, before the test below, so the last one of a type sets the
        // mass while the first one sets the moments.
        MODDAT.ty_mass[t] = FGRAD.efmass[f];
        MODDAT.ty_rmass[t] = 1.0 / FGRAD.efmass[f];
        total += FGRAD.efmass[f];
        if (FRGTYP.type_first_frag[t] != f) continue;
        if (fi.n_mult_pts[f] < 3) frame_stop(f);
        const int p = first_point(f);
        const double* p1 = EFMULT.mult_xyz[p].data();
        const double* p2 = EFMULT.mult_xyz[p + 1].data();
        const double* p3 = EFMULT.mult_xyz[p + 2].data();
        double a[3], u[3], w[3], v[3];
        for (int k = 0; k < 3; ++k) {
            a[k] = p2[k] - p1[k];
            // u points from the middle of points 2 and 3 toward point 1, w is normal to their
            // plane and v lies in it. Points (0, 0, 0), (1, 0, -1) and (-1, 0, -1) give u = (0, 0,
            // 1), w = (0, 1, 0) and v = (-1, 0, 0).
            u[k] = 2 * p1[k] - p2[k] - p3[k];
        }
        if (!unit(u)) frame_stop(f);
        cross(u, a, w);
        if (!unit(w)) frame_stop(f);
        cross(u, w, v);
        unit(v);
        auto& in = MODDAT.ty_inertia[t];
        // All points of the fragment add their mass, not just the three that set the axes. Moments
        // 0, 1 and 2 belong to w, v and u, and torqmo relies on this order when it divides body
        // torques.
        for (int k = 0; k < fi.n_mult_pts[f]; ++k) {
            double d[3];
            for (int c = 0; c < 3; ++c) d[c] = EFMULT.mult_xyz[p + k][c] - FGRAD.efcent[f][c];
            const double x = dot(d, w), y = dot(d, v), z = dot(d, u), m = FRGMSS.mult_mass[p + k];
            in[0] += (y * y + z * z) * m;
            in[1] += (z * z + x * x) * m;
            in[2] += (x * x + y * y) * m;
        }
        // torqmo, euler_terms and normw divide by these moments. Masses lying on one axis would
        // give a zero, and a NaN fails the test too.
        if (!(in[0] > 0 && in[1] > 0 && in[2] > 0)) {
            if (master())
                lwrite(6, "FRAGMENT " + frag_label(f) +
                              " HAS A ZERO PRINCIPAL MOMENT OF INERTIA: IT CANNOT TURN AS A RIGID BODY.");
            abrt();
        }
    }
    if (!master()) return;
    const double bohr = CONVMD.md_cvbohr;
    const double bx = EFPPBC.box_x * bohr, by = EFPPBC.box_y * bohr, bz = EFPPBC.box_z * bohr;
    if (FRGTYP.n_types == 1 && FGRAD.efmass[1] == 18.01056) {
        const int p = first_point(1);
        const double mw = FRGMSS.mult_mass[p] + FRGMSS.mult_mass[p + 1] + FRGMSS.mult_mass[p + 2];
        const double rho = nfrag * mw * 1.660565472360303E-24 / (bx * by * bz * 1.0E-24);
        fwrite(6,
               "(1X,'***MD SIMULATION WITH ',I5,' WATER MOLECULES',/,1X,'***BOXLENGTHS = ',3F8.4,' ANGSTROMS',/,1X,"
               "'***NVT DENSITY = ',F8.4,' G/ML')",
               nfrag, bx, by, bz, rho);
        // The edge follows from solving the density formula for a cube: 64 molecules of mass
        // 18.01056 give about 12.43 angstroms.
        fwrite(6,
               "(1X,'***FOR DENSITY OF 0.997 G/ML (300K EXPT) WITH ',I5,' WATER MOLECULES, THEORETICAL BOXLENGTH = ',"
               "F8.4,' ANGSTROMS',/)",
               nfrag, std::cbrt(nfrag * mw * 1.6656122775613134));
    } else {
        const double rho = total * 1.660565472360303E-24 / (bx * by * bz * 1.0E-24);
        fwrite(6,
               "(1X,'***MD SIMULATION WITH ',I5,' MOLECULES',/,1X,'***BOXLENGTHS = ',3F8.4,' ANGSTROMS',/,1X,"
               "'***NVT DENSITY = ',F8.4,' G/ML')",
               nfrag, bx, by, bz, rho);
    }
}

// theta and phi bring the third body axis onto u, and psi then turns about it until point 3 has no
// component along the first body axis. The result has its scalar part in q3, so it must be read
// with integrator 2, as torqmo and inqdot do. With u along z and point 3 toward +y, the angles are
// zero and q = (0, 0, 0, 1).
void eu2qut() {
    for (int f = 1; f <= FRGINF.nfrag; ++f) {
        if (FRGINF.n_mult_pts[f] < 3) frame_stop(f);
        const int p = first_point(f);
        double a[3], b[3], c[3], u[3];
        for (int k = 0; k < 3; ++k) {
            a[k] = EFMULT.mult_xyz[p][k] - FGRAD.efcent[f][k];
            b[k] = EFMULT.mult_xyz[p + 1][k] - FGRAD.efcent[f][k];
            c[k] = EFMULT.mult_xyz[p + 2][k] - FGRAD.efcent[f][k];
            u[k] = 2 * a[k] - b[k] - c[k];
        }
        // The third point must stand off the axis, or the turn about it is undefined.
        double ba[3], ca[3], n[3];
        for (int k = 0; k < 3; ++k) {
            ba[k] = b[k] - a[k];
            ca[k] = c[k] - a[k];
        }
        cross(ba, ca, n);
        if (!unit(u) || !unit(n)) frame_stop(f);
        const double theta = std::atan2(std::sqrt(u[0] * u[0] + u[1] * u[1]), u[2]);
        // When u lies along z, phi has no meaning of its own; psi is measured after phi and makes
        // up for whatever value atan2 returns.
        const double phi = -std::atan2(u[0], u[1]);
        const double cf = std::cos(phi), sf = std::sin(phi), ct = std::cos(theta), st = std::sin(theta);
        const double m1[3][3] = {{cf, sf, 0}, {-sf * ct, cf * ct, -st}, {-sf * st, cf * st, ct}};
        double cr[3];
        for (int i = 0; i < 3; ++i) cr[i] = m1[i][0] * c[0] + m1[i][1] * c[1] + m1[i][2] * c[2];
        const double psi = -std::atan2(cr[0], cr[1]);
        // The formulas below take the tilt with the opposite sign; with +theta the third row of
        // md_quat_matrix would not come back as u.
        const double th = -theta;
        double* q = &ATMDAT.frquat[4 * (f - 1)];
        q[0] = std::sin(th / 2) * std::sin((psi - phi) / 2);
        q[1] = std::sin(th / 2) * std::cos((psi - phi) / 2);
        q[2] = std::cos(th / 2) * std::sin((psi + phi) / 2);
        q[3] = std::cos(th / 2) * std::cos((psi + phi) / 2);
    }
}

void randq() {
    if (!MD_STEPS.rand3) stand_in::step_not_connected("THE RANDOM ORIENTATIONS OF FRAGMENTS");
    int32_t seed = -666000666;
    for (int f = 1; f <= FRGINF.nfrag; ++f) {
        double u[4];
        for (double& x : u) MD_STEPS.rand3(seed, x);
        // Stretches draws from 0..1 to -1..1, so 0.75 becomes 0.5. The division by n below then
        // gives the unit length that md_quat_matrix needs.
        double w[4] = {2 * u[3] - 1, 2 * u[0] - 1, 2 * u[1] - 1, 2 * u[2] - 1};
        const double n = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2] + w[3] * w[3]);
        for (int k = 0; k < 4; ++k) ATMDAT.frquat[4 * (f - 1) + k] = w[k] / n;
    }
}

// Takes space torques to body components and divides by the moments. frangacc leaves out the Euler
// terms, which inqdot adds.
void torqmo() {
    for (int f = 1; f <= FRGINF.nfrag; ++f) {
        const int t = FRGTYP.frag_type[f];
        double a[9];
        md_quat_matrix(&ATMDAT.frquat[4 * (f - 1)], 2, a);
        const double* tau = FGRAD.torq[f].data();
        for (int i = 0; i < 3; ++i)
            ATMDAT.frangacc[3 * (f - 1) + i] =
                (a[3 * i] * tau[0] + a[3 * i + 1] * tau[1] + a[3 * i + 2] * tau[2]) / MODDAT.ty_inertia[t][i];
    }
}

void inqdot() {
    torqmo();
    for (int f = 1; f <= FRGINF.nfrag; ++f) {
        const int t = FRGTYP.frag_type[f];
        const double* q = &ATMDAT.frquat[4 * (f - 1)];
        const double* w = &ATMDAT.frangv[3 * (f - 1)];
        double* qd = &ATMDAT.frdquat[4 * (f - 1)];
        double* qdd = &ATMDAT.frddquat[4 * (f - 1)];
        md_quat_rate(q, w, 2, qd);
        const double h = qd[0] * qd[0] + qd[1] * qd[1] + qd[2] * qd[2] + qd[3] * qd[3];
        double e[3], s[3];
        euler_terms(t, w, e);
        for (int k = 0; k < 3; ++k) s[k] = ATMDAT.frangacc[3 * (f - 1) + k] + e[k];
        md_quat_rate(q, s, 2, qdd);
        // Differentiating the rate adds half the rate matrix of qd times w, which for a unit q
        // reduces to -|qd|^2 q. Without this term the length of q would drift.
        for (int k = 0; k < 4; ++k) qdd[k] -= h * q[k];
    }
}

// Gives each body-axis component a variance of kT / I, so a moment four times larger halves the
// spread. Needs md_cvbohr from mdconv and the moments from modset.
void normw(double t) {
    const int n = FRGINF.nfrag;
    int32_t seed = 7654321;
    const double scale = 8.311212E+23 / (CONVMD.md_cvbohr * CONVMD.md_cvbohr) * t;
    for (int f = 1; f <= n; ++f) {
        const int ty = FRGTYP.frag_type[f];
        for (int k = 0; k < 3; ++k)
            ATMDAT.frangv[3 * (f - 1) + k] = md_gaussian(seed) * std::sqrt(scale / MODDAT.ty_inertia[ty][k]);
    }
}

void md_orbitals_read() {
    const int64_t nl = efp_lmo_words(), nc = efp_canon_words();
    // Reset before the early return, so that no pointers from an earlier read survive.
    orbital_cols = EfpOrbitalColumns{};
    if (FRGINF.nfrag == 0 || nl + nc == 0) return;
    lmo_cols.assign(static_cast<size_t>(nl), 0.0);
    canon_cols.assign(static_cast<size_t>(nc), 0.0);
    if (nl > 0) daread(IOFILE.idaf, IOFILE.dir(), lmo_cols.data(), nl, 267, 0);
    if (nc > 0) daread(IOFILE.idaf, IOFILE.dir(), canon_cols.data(), nc, 269, 0);
    orbital_cols =
        EfpOrbitalColumns{nl > 0 ? lmo_cols.data() : nullptr, nc > 0 ? canon_cols.data() : nullptr, PAULMO.orbital_ld};
}

void md_orbitals_write() {
    if (orbital_cols.ld == 0) return;
    if (orbital_cols.lmo) dawrit(IOFILE.idaf, IOFILE.dir(), lmo_cols.data(), int64_t(lmo_cols.size()), 267, 0);
    if (orbital_cols.canon) dawrit(IOFILE.idaf, IOFILE.dir(), canon_cols.data(), int64_t(canon_cols.size()), 269, 0);
    orbital_cols = EfpOrbitalColumns{};
    lmo_cols.clear();
    canon_cols.clear();
}

void mddspq(int f, const double* d, const double* q, const double* qn, int32_t integrator) {
    double r[9];
    mdrott(q, qn, r, integrator);
    const int p = first_point(f), np = FRGINF.n_mult_pts[f];
    if (EFPOTD.polmethd == 6) {
        // Rigid SPC/E water carries its charged points only.
        for (int g = p; g < p + np; ++g) {
            double x[3];
            // The offset is copied first because each new coordinate mixes the three old ones.
            // efcent itself is not changed in this branch.
            for (int k = 0; k < 3; ++k) x[k] = EFMULT.mult_xyz[g][k] - FGRAD.efcent[f][k];
            for (int k = 0; k < 3; ++k)
                EFMULT.mult_xyz[g][k] = FGRAD.efcent[f][k] + r[k] * x[0] + r[k + 3] * x[1] + r[k + 6] * x[2] + d[k];
        }
    } else {
        efp_rigid_move(f, d, r, orbital_cols.ld > 0 ? &orbital_cols : nullptr);
    }
    if (MDSIM.md_pbcnow != 0) {
        const double box[3] = {EFPPBC.box_x, EFPPBC.box_y, EFPPBC.box_z};
        double shift[3];
        // One shift for the whole fragment, chosen from its centre, keeps it in one piece at the
        // box edge. If centre plus d is 13 in a box of 20, round(0.65) = 1 takes 20 off its
        // points. mult_xyz stays unwrapped.
        for (int k = 0; k < 3; ++k) shift[k] = box[k] * std::round((FGRAD.efcent[f][k] + d[k]) / box[k]);
        if (int(wrapped.size()) < p + np) wrapped.resize(p + np);
        for (int g = p; g < p + np; ++g)
            for (int k = 0; k < 3; ++k) wrapped[g][k] = EFMULT.mult_xyz[g][k] - shift[k];
    }
}

// Filled by mddspq while md_pbcnow is nonzero. Growth may move the storage, so pointers to
// elements must not be kept across moves.
const std::vector<std::array<double, 3>>& md_wrapped_points() { return wrapped; }

}  // namespace korvid
