// Lebedev quadrature on the unit sphere: rules of 6 to 5810 points built orbit by orbit.
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "dft/dft.h"
#include "dft/lebedev_rules.h"

namespace korvid {

// Appends one orbit from index next on, giving each point the same weight v, and leaves next just
// past the last point so that lebptw can chain orbits. Codes 1 to 6 write 6, 12, 8, 24, 24 and 48
// points, and the arrays must have room for them.
void leb_gen_oh(int code, int& next, double* x, double* y, double* z, double* w, double a, double b, double v) {
    auto put = [&](double px, double py, double pz) {
        x[next] = px;
        y[next] = py;
        z[next] = pz;
        w[next] = v;
        ++next;
    };
    // Three nonzero entries: the sign of x alternates fastest, then y, then z.
    auto eight = [&](double p, double q, double r) {
        for (int sz : {1, -1})
            for (int sy : {1, -1})
                for (int sx : {1, -1}) put(sx * p, sy * q, sz * r);
    };
    // One zero entry: the sign of the first nonzero entry alternates fastest.
    auto four = [&](double p, double q, double r) {
        // p, q and r are the lambda's own copies, so signs can be written into them in place.
        // four(a, 0, c) selects p and r, four(0, a, c) selects q and r; the zero entry is left
        // alone.
        double* first = p != 0 ? &p : &q;
        double* second = p != 0 ? (q != 0 ? &q : &r) : &r;
        const double f0 = *first, s0 = *second;
        for (int s2 : {1, -1})
            for (int s1 : {1, -1}) {
                *first = s1 * f0;
                *second = s2 * s0;
                put(p, q, r);
            }
        *first = f0;
        *second = s0;
    };
    switch (code) {
        case 1:
            put(1, 0, 0), put(-1, 0, 0), put(0, 1, 0), put(0, -1, 0), put(0, 0, 1), put(0, 0, -1);
            break;
        case 2: {
            const double c = std::sqrt(0.5);
            four(0, c, c), four(c, 0, c), four(c, c, 0);
            break;
        }
        case 3: {
            const double c = std::sqrt(1.0 / 3.0);
            eight(c, c, c);
            break;
        }
        case 4: {
            // The points lie on the unit sphere, so 2a^2 + c^2 = 1: a = 0.5 gives c = 0.7071. A
            // real root needs 2a^2 <= 1.
            const double c = std::sqrt(1 - 2 * a * a);
            eight(a, a, c), eight(a, c, a), eight(c, a, a);
            break;
        }
        case 5: {
            const double c = std::sqrt(1 - a * a);
            four(a, c, 0), four(c, a, 0), four(a, 0, c), four(c, 0, a), four(0, a, c), four(0, c, a);
            break;
        }
        case 6: {
            // a = 0.48 and b = 0.6 give c = 0.64; six permutations with eight sign choices make 48
            // points.
            const double c = std::sqrt(1 - a * a - b * b);
            eight(a, b, c), eight(a, c, b), eight(b, a, c), eight(b, c, a), eight(c, a, b), eight(c, b, a);
            break;
        }
        default:
            lwrite(IOFILE.iw, "GEN_OH: INVALID CODE");
            abrt();
    }
}

bool lebedev_known(int n) {
    for (const LebRule& r : LEBEDEV_RULES)
        if (r.n == n) return true;
    return false;
}

void lebptw(double* xyz, double* w, int n) {
    for (const LebRule& r : LEBEDEV_RULES) {
        if (r.n != n) continue;
        std::vector<double> x(n), y(n), z(n);
        int next = 0;
        for (int k = 0; k < r.norbit; ++k) {
            const LebOrbit& o = r.orbits[k];
            leb_gen_oh(o.code, next, x.data(), y.data(), z.data(), w, o.a, o.b, o.v);
        }
        // Orbits of codes 1 and 3, for example, make 6 + 8 = 14 points. A total that differs from
        // n leaves xyz unwritten and ends in the same message and abort as an unknown n, although
        // w has been filled by then.
        if (next == n) {
            for (int k = 0; k < n; ++k) {
                xyz[3 * k] = x[k];
                xyz[3 * k + 1] = y[k];
                xyz[3 * k + 2] = z[k];
            }
            return;
        }
        break;
    }
    fwrite(IOFILE.iw, "(' LEBEDEV INTEGRATION WITH ',I4,' POINTS NOT AVAILABLE.',' STOP')", n);
    abrt();
}

}  // namespace korvid
