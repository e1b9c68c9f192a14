// The package's dynamics library: removal of the overall motion from the velocities.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/format.h"
#include "mm/mm.h"
#include "mm/text.h"

namespace korvid {

void mdrest() {
    const int n = ATOMST.n;
    const bool talk = INFORM.verbose && mm_master();
    auto& v = MOLDYN.v;
    double M = 0, V[3] = {0, 0, 0};
    for (int i = 1; i <= n; ++i) {
        const double m = ATMTYP.mass[size_t(i)];
        M += m;
        for (int j = 0; j < 3; ++j) V[j] += m * v[size_t(i)][size_t(j)];
    }
    if (M == 0) return;
    for (double& x : V) x /= M;
    const double etrans = 0.5 * M * (V[0] * V[0] + V[1] * V[1] + V[2] * V[2]) * 1.1950286806883364e-27;
    for (int i = 1; i <= n; ++i)
        for (int j = 0; j < 3; ++j) v[size_t(i)][size_t(j)] -= V[j];
    if (talk)
        fwrite(IOUNIT.iout, "(/,' Linear Velocity of CM : ',3D12.2,/,' Translational Kinetic Energy :',F20.4,' Kcal/mole')",
               V[0], V[1], V[2], etrans);
    if (BOUND.use_bounds) return;
    const double* x[3] = {ATOMST.x.data(), ATOMST.y.data(), ATOMST.z.data()};
    double R[3] = {0, 0, 0}, L[3] = {0, 0, 0};
    for (int i = 1; i <= n; ++i) {
        const double m = ATMTYP.mass[size_t(i)];
        const double* w = v[size_t(i)].data();
        for (int j = 0; j < 3; ++j) R[j] += m * x[j][i];
        L[0] += m * (x[1][i] * w[2] - x[2][i] * w[1]);
        L[1] += m * (x[2][i] * w[0] - x[0][i] * w[2]);
        L[2] += m * (x[0][i] * w[1] - x[1][i] * w[0]);
    }
    for (double& r : R) r /= M;
    // The velocities carry no translation any more, so this is already the angular momentum about
    // the centre of mass; taking M (R x V) off once more would leave a rotation behind.
    double I[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};  // column-major 3 x 3
    for (int i = 1; i <= n; ++i) {
        const double m = ATMTYP.mass[size_t(i)];
        const double d[3] = {x[0][i] - R[0], x[1][i] - R[1], x[2][i] - R[2]};
        const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) I[c * 3 + r] += m * ((r == c ? d2 : 0.0) - d[r] * d[c]);
    }
    // A one-atom or linear model has a singular inertia tensor and no rotation to remove about
    // its axis; inverting it would divide by zero, so its velocities keep their rotation.
    const double det = I[0] * (I[4] * I[8] - I[7] * I[5]) - I[3] * (I[1] * I[8] - I[7] * I[2]) +
                       I[6] * (I[1] * I[5] - I[4] * I[2]);
    const double tr = I[0] + I[4] + I[8];
    if (!(tr > 0) || std::fabs(det) <= 1e-12 * tr * tr * tr) return;
    invert(3, 3, I);
    double w[3];
    for (int r = 0; r < 3; ++r) w[r] = I[r] * L[0] + I[3 + r] * L[1] + I[6 + r] * L[2];
    const double erot = (w[0] * L[0] + w[1] * L[1] + w[2] * L[2]) * 1.1950286806883364e-27;
    for (int i = 1; i <= n; ++i) {
        const double d[3] = {x[0][i] - R[0], x[1][i] - R[1], x[2][i] - R[2]};
        auto& u = v[size_t(i)];
        u[0] -= w[1] * d[2] - w[2] * d[1];
        u[1] -= w[2] * d[0] - w[0] * d[2];
        u[2] -= w[0] * d[1] - w[1] * d[0];
    }
    if (talk)
        fwrite(IOUNIT.iout, "(/,' Angular Velocity of CM : ',3D12.2,/,' Rotational Kinetic Energy :',3X,F20.4,' Kcal/mole')",
               w[0], w[1], w[2], erot);
}

}  // namespace korvid

namespace korvid {

std::string keyword_of(const std::string& line, int& next);

namespace {

void add_constraint(int a, int b, double d) {
    // The list has a fixed size in the package's file formats; a longer one stops here.
    if (int(SHAKE.irat.size()) >= MAXFIX_RATTLE) {
        if (mm_master()) fwrite(IOUNIT.iout, "(/,' SHAKEUP  --  Too many RATTLE Distance',' Constraints; Increase MAXFIX')");
        fatal();
    }
    SHAKE.irat.push_back({a, b});
    SHAKE.krat.push_back(d);
}

// The ideal length of the bond between a and b, or 0 when they are not bonded.
double ideal_length(int a, int b) {
    for (int k = 1; k <= COUPLE.n12[size_t(a)]; ++k)
        if (COUPLE.i12[size_t(a)][size_t(k)] == b) return BOND.bl[size_t(ATMLST.bndlist[size_t(a)][size_t(k)])];
    return 0;
}
double first_bond_length(int a) { return BOND.bl[size_t(ATMLST.bndlist[size_t(a)][1])]; }
double third_side(double a, double b, double theta) {
    return std::sqrt(a * a + b * b - 2 * a * b * std::cos(theta * 0.017453292519943295));
}

}  // namespace

void shakeup() {
    SHAKE = Shake{};
    SHAKE.use_rattle = true;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        const std::string k = keyword_of(line, next);
        if (k == "RATTLE") {
            const std::string mode = upcase(getword(line, next, 9));
            auto is = [&](const char* w, size_t n) { return mode.compare(0, n, std::string(w).substr(0, n)) == 0 && mode.size() >= n; };
            if (is("BONDS", 5)) {
                for (int n = 1; n <= BOND.nbond; ++n) add_constraint(BOND.ibnd[size_t(n)][0], BOND.ibnd[size_t(n)][1], BOND.bl[size_t(n)]);
            } else if (is("ANGLES", 6)) {
                for (int n = 1; n <= ANGLE.nangle; ++n) {
                    const int i = ANGLE.iang[size_t(n)][0], j = ANGLE.iang[size_t(n)][1], l = ANGLE.iang[size_t(n)][2];
                    add_constraint(i, l, third_side(ideal_length(j, i), ideal_length(j, l), ANGLE.anat[size_t(n)]));
                }
            } else if (is("DIATOMIC", 8)) {
                for (int n = 1; n <= BOND.nbond; ++n) {
                    const int a = BOND.ibnd[size_t(n)][0], b = BOND.ibnd[size_t(n)][1];
                    if (COUPLE.n12[size_t(a)] == 1 && COUPLE.n12[size_t(b)] == 1) add_constraint(a, b, BOND.bl[size_t(n)]);
                }
            } else if (is("TRIATOMIC", 9)) {
                for (int n = 1; n <= ANGLE.nangle; ++n) {
                    const int i = ANGLE.iang[size_t(n)][0], j = ANGLE.iang[size_t(n)][1], l = ANGLE.iang[size_t(n)][2];
                    if (COUPLE.n12[size_t(i)] + COUPLE.n12[size_t(j)] + COUPLE.n12[size_t(l)] != 4) continue;
                    const double a = first_bond_length(i), b = first_bond_length(l);
                    add_constraint(i, j, a);
                    add_constraint(j, l, b);
                    add_constraint(i, l, third_side(a, b, ANGLE.anat[size_t(n)]));
                }
            } else if (is("WATER", 5)) {
                for (int n = 1; n <= ANGLE.nangle; ++n) {
                    const int i = ANGLE.iang[size_t(n)][0], j = ANGLE.iang[size_t(n)][1], l = ANGLE.iang[size_t(n)][2];
                    if (ATMTYP.atomic[size_t(i)] != 1 || ATMTYP.atomic[size_t(j)] != 8 || ATMTYP.atomic[size_t(l)] != 1) continue;
                    const double a = first_bond_length(i), b = first_bond_length(l);
                    add_constraint(i, j, a);
                    add_constraint(j, l, b);
                    add_constraint(i, l, third_side(a, b, ANGLE.anat[size_t(n)]));
                }
            } else {
                for (int n = 1; n <= BOND.nbond; ++n) {
                    const int a = BOND.ibnd[size_t(n)][0], b = BOND.ibnd[size_t(n)][1];
                    if (ATMTYP.atomic[size_t(a)] == 1 || ATMTYP.atomic[size_t(b)] == 1) add_constraint(a, b, BOND.bl[size_t(n)]);
                }
            }
        } else if (k == "RATTLE-BOND") {
            int32_t a = 0, b = 0;
            double d = 0;
            FreeList fl(line.substr(size_t(std::min<int>(next - 1, int(line.size())))));
            if (!(fl.integer(a) && fl.integer(b))) continue;
            fl.real(d);
            // Atoms outside the model would index past the structure.
            if (a < 1 || b < 1 || a > ATOMST.n || b > ATOMST.n) {
                if (mm_master()) fwrite(IOUNIT.iout, "(/,' SHAKEUP  --  Atom outside the Model :',/,1X,A)", line);
                fatal();
            }
            if (d == 0) d = ideal_length(a, b);
            if (d == 0) d = bndleng(a, b);
            add_constraint(a, b, d);
        }
    }
    for (const auto& p : SHAKE.irat)
        SHAKE.ratimage.push_back(BOUND.use_bounds && MOLCUL.molcule[size_t(p[0])] != MOLCUL.molcule[size_t(p[1])]);
    if (SHAKE.irat.empty()) SHAKE.use_rattle = false;
}

}  // namespace korvid
