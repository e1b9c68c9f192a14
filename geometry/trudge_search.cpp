// The line search of the gradient-free minimisation: a nine-slot grid of steps kept centred on
// the best point, moved, widened or narrowed by tests on its energies, ending with a parabola.
#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "core/run.h"
#include "geometry/trudge.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Finds the lowest energy along one direction from a starting point, using energies alone. Each
// pass moves x along dir by alf, takes the energy, updates the best and second-best steps, files
// the value in a grid centred on c with spacing dx, then rearranges that grid until it yields the
// next trial. A trial lies one spacing left or right of the centre, or at the bottom of a parabola
// through three slots. The search ends with an accepted parabolic point or after 30 energies.
enum class Trial { first, right, left, parabolic };

// Slot 5 is the centre c, slots 3 and 7 lie one spacing dx either side, 1 and 9 two spacings, 4
// and 6 half a spacing. Positions are implied by c and dx, so a change to either has to move the
// energies in the same step.
struct Grid {
    double f[10] = {};
    bool known[10] = {};
    void take(int to, int from) {
        f[to] = f[from];
        known[to] = known[from];
    }
    void forget(std::initializer_list<int> slots) {
        for (int k : slots) known[k] = false;
    }
};

}  // namespace

int32_t trusrc(std::vector<double>& x, double& f, const std::vector<double>& dir, double& step, double& curvnew,
               double fnoise, bool conj, const std::function<double(const std::vector<double>&)>& energy) {
    const std::vector<double> x0 = x;
    const double fentry = f, fact = conj ? 1.0 : 2.0;
    double amin = 0, fmin = fentry, anext = 0, fnext = 1.0e35, alf = step, c = 0, dx = 0, pred = 0;
    bool dirmark = false, halvmark = false;
    int32_t err = 0, looks = 0;
    Grid g;
    Trial kind = Trial::first;

    // Starts a new grid from the two best steps. With step 0.1 and a lower energy there, c and dx
    // both become 0.1 and the entry energy goes to slot 3.
    auto recentre = [&] {
        c = amin;
        dx = std::abs(amin - anext);
        g.forget({1, 2, 3, 4, 5, 6, 7, 8, 9});
        dirmark = false;
        g.f[5] = fmin;
        g.known[5] = true;
        const int s = anext <= amin ? 3 : 7;
        g.f[s] = fnext;
        g.known[s] = true;
    };
    // Energies half a spacing out become the new neighbours and the old neighbours move to slots 1
    // and 9. halvmark bars a doubling before the next energy, so the two cannot undo each other
    // without end.
    auto halve = [&] {
        const Grid old = g;
        g.take(1, 3);
        g.f[3] = old.f[4], g.known[3] = old.known[4];
        g.take(9, 7);
        g.f[7] = old.f[6], g.known[7] = old.known[6];
        g.forget({2, 4, 6, 8});
        dx /= 2;
        halvmark = true;
    };
    auto dbl = [&] {
        g.take(4, 3);
        g.take(3, 1);
        g.take(6, 7);
        g.take(7, 9);
        g.forget({1, 2, 8, 9});
        dx *= 2;
    };

    for (;;) {
        if (++looks > 30) {
            err = 2;
            if (PAR.maswrk) fwrite(6, "(/,'  EXCESSIVE NUMBER OF FUNCTION EVALUATIONS =',I3,/)", looks);
            break;
        }
        for (size_t k = 0; k < x.size(); ++k) x[k] = x0[k] + alf * dir[k];
        const double fv = energy(x);
        if (fv < fmin) {
            anext = amin, fnext = fmin;
            amin = alf, fmin = fv;
        } else if (fv < fnext) {
            anext = alf, fnext = fv;
        }
        if (PAR.maswrk) {
            fwrite(6, "(' LOOKS =',I3,'   ALF =',F8.4,'  FUNC =',F20.10)", looks, alf, fv);
            fwrite(6, "(11X,'  AMIN =',F8.4,'  FMIN =',F20.10)", amin, fmin);
            fwrite(6, "(11X,' ANEXT =',F8.4,' FNEXT =',F20.10)", anext, fnext);
        }
        halvmark = false;
        bool done = false;
        switch (kind) {
            case Trial::first:
                recentre();
                break;
            case Trial::right:
                g.f[7] = fv, g.known[7] = true;
                // A better right neighbour becomes the centre: the energies move two slots left,
                // so the old centre ends up in slot 3.
                if (alf == amin) {
                    for (int k = 1; k <= 7; ++k) g.take(k, k + 2);
                    g.forget({8, 9});
                    c = amin;
                }
                break;
            case Trial::left:
                g.f[3] = fv, g.known[3] = true;
                if (alf == amin) {
                    for (int k = 9; k >= 3; --k) g.take(k, k - 2);
                    g.forget({1, 2});
                    c = amin;
                }
                break;
            case Trial::parabolic:
                // An ordinary search takes the parabola's point at once; a conjugate one also
                // wants its energy close to the predicted one.
                if (!conj || std::abs(fv - pred) < std::max(0.025 * (fentry - fmin), fnoise)) {
                    done = true;
                } else if (alf == amin || alf == anext) {
                    recentre();
                } else {
                    halve();
                }
                break;
        }
        if (done) break;
        // Choose the next trial, re-arranging the grid until one is found.
        for (;;) {
            const bool k3 = g.known[3], k7 = g.known[7];
            if (k3 && k7) {
                const double d2 = g.f[3] - 2 * g.f[5] + g.f[7];
                // Three energies on a straight line give no curvature: narrow the grid instead.
                if (d2 == 0) {
                    halve();
                    continue;
                }
                curvnew = d2 / (2 * dx * dx);
                // Energies 4, 1 and 2 in slots 3, 5 and 7 give d2 = 4 and t = 0.5, so the bottom
                // lies at c + 0.25 dx with a predicted energy of 0.875.
                const double t = (g.f[3] - g.f[7]) / d2;
                dirmark = t < 0;
                const double thr = std::max(1000 * fnoise, 0.5 * (fentry - fmin));
                if (std::max(g.f[3], g.f[7]) - g.f[5] < fact * thr) {
                    alf = c + 0.5 * t * dx;
                    pred = g.f[5] - 0.125 * (g.f[3] - g.f[7]) * t;
                    kind = Trial::parabolic;
                    break;
                }
                if (std::abs(t) > 0.75 || c != 0) {
                    halve();
                    continue;
                }
                // While the centre is still the starting point, a steep valley shrinks the spacing
                // by 4, 8 or 16, the more the closer t puts the bottom to the centre.
                g.take(1, 4);
                g.take(9, 6);
                g.forget({2, 3, 4, 6, 7, 8});
                dx /= 4;
                if (std::abs(t) <= 0.375) {
                    dx /= 2;
                    g.forget({1, 9});
                }
                if (std::abs(t) <= 0.1875) dx /= 2;
                continue;
            }
            if (k7) {
                if (!g.known[9]) {
                    kind = Trial::left;
                } else {
                    dirmark = g.f[9] + 3 * g.f[5] < 4 * g.f[7];
                    if (!halvmark && !g.known[1] && 5 * g.f[7] > 2 * g.f[9] + 3 * g.f[5]) {
                        dbl();
                        continue;
                    }
                    if (g.known[6] || g.f[9] + 5 * g.f[5] < 6 * g.f[7]) {
                        kind = Trial::left;
                    } else {
                        halve();
                        continue;
                    }
                }
                alf = c - dx;
                break;
            }
            if (k3) {
                if (!g.known[1]) {
                    kind = Trial::right;
                } else {
                    dirmark = g.f[1] + 3 * g.f[5] > 4 * g.f[3];
                    if (!halvmark && !g.known[9] && 5 * g.f[3] > 2 * g.f[1] + 3 * g.f[5]) {
                        dbl();
                        continue;
                    }
                    if (g.known[4] || g.f[1] + 5 * g.f[5] < 6 * g.f[3]) {
                        kind = Trial::right;
                    } else {
                        halve();
                        continue;
                    }
                }
                alf = c + dx;
                break;
            }
            kind = dirmark ? Trial::left : Trial::right;
            alf = dirmark ? c - dx : c + dx;
            break;
        }
    }
    // The last trial need not be the best one, so x is rebuilt from the saved start.
    for (size_t k = 0; k < x.size(); ++k) x[k] = x0[k] + amin * dir[k];
    f = fmin;
    step = amin;
    return err;
}

}  // namespace korvid
