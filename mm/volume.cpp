// Derivatives of the excluded volume (the union of the atomic spheres enlarged by a probe): the
// exposed arcs of thin horizontal slices of each sphere give the first derivatives of every atom
// (volume1) and the three Hessian rows of one atom (volume2).
#include "mm/volume.h"

#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "mm/mm.h"
#include "mm/solvation.h"

namespace korvid {

namespace {

constexpr double PI = 3.141592653589793;
constexpr double TWOPI = 2 * PI;
constexpr int MAXARC = 300;
constexpr int MAXCUBE = 15;
constexpr double SLICE = 0.0601;

struct Slab {
    double z, cb, ct;  // centre height, cosines of the bottom and top polar angles
};
// The slices of thickness h of a sphere at height zi of radius R.
std::vector<Slab> slices(double zi, double R, double h) {
    // n + 1 slabs of full thickness are stacked centred on the sphere, so the outer two stick out
    // past the poles. With R = 1 and h = 0.0601, n is 33 and the 0.0167 left over is split, which
    // puts the lowest centre 0.00835 above the bottom pole.
    const int n = int(2 * R * (1 / h));
    std::vector<Slab> out;
    const double z0 = zi - R + (2 * R - h * n) / 2;
    for (int m = 0; m <= n; ++m) {
        const double z = z0 + m * h;
        double cb = std::clamp((z - h / 2 - zi) / R, -1.0, 1.0), ct = std::clamp((z + h / 2 - zi) / R, -1.0, 1.0);
        if (m == 0) cb = -1;
        if (m == n) ct = 1;
        out.push_back({z, cb, ct});
    }
    return out;
}

// Angles are in radians. Covered arcs stay within 0 to 2 pi, one that crosses 0 being stored as
// two; an exposed gap may end beyond 2 pi, so that e - s is its length.
struct Seg {
    double s, e;
    int ks, ke;  // neighbours whose arc starts / ends there
};

// Merged covered blocks of the arcs (sorted by start; among equal starts the last found first).
std::vector<Seg> merge(std::vector<Seg>& arcs) {
    std::stable_sort(arcs.begin(), arcs.end(), [](const Seg& a, const Seg& b) { return a.s < b.s; });
    // Equal starts: the one found last comes first.
    for (size_t i = 0; i < arcs.size();) {
        size_t j = i;
        while (j < arcs.size() && arcs[j].s == arcs[i].s) ++j;
        std::reverse(arcs.begin() + long(i), arcs.begin() + long(j));
        i = j;
    }
    std::vector<Seg> blocks;
    for (const Seg& a : arcs) {
        // Strictly greater, so arcs that touch are joined and leave no gap of zero length. An arc
        // inside the block changes nothing; one that reaches further hands over its end and its
        // neighbour.
        if (blocks.empty() || a.s > blocks.back().e) {
            blocks.push_back(a);
        } else if (a.e > blocks.back().e) {
            blocks.back().e = a.e, blocks.back().ke = a.ke;
        }
    }
    return blocks;
}

// Exposed arcs (t1, t2, neighbour ending the covered arc at t1, neighbour starting at t2).
std::vector<Seg> exposed(const std::vector<Seg>& blocks) {
    std::vector<Seg> out;
    if (blocks.empty()) return out;
    for (size_t j = 0; j + 1 < blocks.size(); ++j) out.push_back({blocks[j].e, blocks[j + 1].s, blocks[j].ke, blocks[j + 1].ks});
    const Seg& f = blocks.front();
    const Seg& l = blocks.back();
    // The last gap runs through angle 0: blocks 1 to 2 and 3 to 5 leave the gaps 2 to 3 and 5 to
    // 7.28. There is none when the covered arcs meet at 0. The exact comparison works because
    // split and full arcs store the constants 0 and TWOPI themselves.
    if (!(f.s == 0 && l.e == TWOPI)) out.push_back({l.e, f.s + TWOPI, l.ke, f.ks});
    return out;
}

std::vector<double> enlarged(const std::vector<double>& radius, double probe) {
    std::vector<double> r(size_t(ATOMST.n + 1), 0.0);
    // Radius 0 takes an atom out of the calculation; the probe is not added to it, so the later
    // tests against 0 still recognise it.
    for (int i = 1; i <= ATOMST.n; ++i) r[size_t(i)] = radius[size_t(i)] != 0 ? radius[size_t(i)] + probe : 0.0;
    return r;
}

}  // namespace

void volume1(std::vector<std::array<double, 3>>& dex, const std::vector<double>& radius, double probe) {
    volume1_sliced(dex, radius, probe, SLICE);
}

// The derivative of the volume by an atom's position is the outward normal integrated over its
// exposed surface. Each slab adds its polar part times the part over its exposed arcs. Atoms with
// no radius or no overlapping neighbour stay at zero; for a bare sphere the normals cancel.
void volume1_sliced(std::vector<std::array<double, 3>>& dex, const std::vector<double>& radius, double probe,
                    double thickness) {
    const int n = ATOMST.n;
    dex.assign(size_t(n + 1), {0, 0, 0});
    if (n == 0) return;
    const auto R = enlarged(radius, probe);
    double lo[3] = {ATOMST.x[1], ATOMST.y[1], ATOMST.z[1]}, hi[3] = {lo[0], lo[1], lo[2]}, rmax = 0;
    for (int i = 1; i <= n; ++i) {
        const double c[3] = {ATOMST.x[size_t(i)], ATOMST.y[size_t(i)], ATOMST.z[size_t(i)]};
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], c[a]), hi[a] = std::max(hi[a], c[a]);
        rmax = std::max(rmax, R[size_t(i)]);
    }
    if (rmax == 0) return;
    // Spheres overlap only when their centres are at most Ri + Rk, and so 2 * rmax, apart. The
    // partners of an atom therefore lie in its own cell or one directly around it.
    const double edge = 2 * rmax;
    int nc[3];
    for (int a = 0; a < 3; ++a) {
        nc[a] = int((hi[a] - lo[a]) / edge) + 1;
        if (nc[a] > MAXCUBE) {
            fwrite(IOUNIT.iout, "(/,' VOLUME1  --  Increase the value of MAXCUBE')");
            fatal();
        }
    }
    std::vector<std::vector<int>> cell(size_t(nc[0] * nc[1] * nc[2]));
    std::vector<std::array<int, 3>> at(size_t(n + 1));
    for (int i = 1; i <= n; ++i) {
        if (R[size_t(i)] == 0) continue;
        const double c[3] = {ATOMST.x[size_t(i)], ATOMST.y[size_t(i)], ATOMST.z[size_t(i)]};
        for (int a = 0; a < 3; ++a) at[size_t(i)][size_t(a)] = std::min(nc[a] - 1, int((c[a] - lo[a]) / edge));
        cell[size_t((at[size_t(i)][0] * nc[1] + at[size_t(i)][1]) * nc[2] + at[size_t(i)][2])].push_back(i);
    }
    struct Nb {
        int k;
        double dx, dy, d;
    };
    std::vector<Nb> nb;
    std::vector<Seg> arcs;
    for (int i = 1; i <= n; ++i) {
        const double Ri = R[size_t(i)];
        if (Ri == 0) continue;
        nb.clear();
        const auto& ci = at[size_t(i)];
        for (int p = std::max(0, ci[0] - 1); p <= std::min(nc[0] - 1, ci[0] + 1); ++p)
            for (int q = std::max(0, ci[1] - 1); q <= std::min(nc[1] - 1, ci[1] + 1); ++q)
                for (int s = std::max(0, ci[2] - 1); s <= std::min(nc[2] - 1, ci[2] + 1); ++s)
                    for (int k : cell[size_t((p * nc[1] + q) * nc[2] + s)]) {
                        if (k == i) continue;
                        const double dx = ATOMST.x[size_t(k)] - ATOMST.x[size_t(i)], dy = ATOMST.y[size_t(k)] - ATOMST.y[size_t(i)],
                                     dz = ATOMST.z[size_t(k)] - ATOMST.z[size_t(i)];
                        const double d2 = dx * dx + dy * dy + dz * dz, rr = Ri + R[size_t(k)];
                        if (d2 > rr * rr || d2 == 0) continue;
                        if (int(nb.size()) == MAXARC) {
                            fwrite(IOUNIT.iout, "(/,' VOLUME1  --  Increase ',' the value of MAXARC')");
                            fatal();
                        }
                        // The offsets and the horizontal distance hold for every slice; only the
                        // circle radii change with height.
                        nb.push_back({k, dx, dy, std::sqrt(dx * dx + dy * dy)});
                    }
        if (nb.empty()) continue;
        double sx = 0, sy = 0, sz = 0;
        const double zi = ATOMST.z[size_t(i)];
        for (const Slab& sl : slices(zi, Ri, thickness)) {
            double rho2 = Ri * Ri - (sl.z - zi) * (sl.z - zi);
            // Rounding at an outermost slice can make the square slightly negative; a small
            // positive value keeps the root real and the later division by rho finite.
            if (rho2 < 0) rho2 = 0.000001;
            const double rho = std::sqrt(rho2);
            arcs.clear();
            for (const Nb& b : nb) {
                const double zk = ATOMST.z[size_t(b.k)], Rk = R[size_t(b.k)];
                const double rk2 = Rk * Rk - (sl.z - zk) * (sl.z - zk);
                if (rk2 <= 0) continue;
                const double rk = std::sqrt(rk2);
                if (!(rho + rk > b.d)) continue;
                // The circles cross when d lies between |rho - rk| and rho + rk. alpha is half the
                // covered angle, by the law of cosines: with rho, rk and d all 1 its cosine is
                // 0.5, and the neighbour covers 60 degrees on each side of its direction beta.
                if (std::fabs(rho - rk) < b.d) {
                    const double alpha = std::acos(std::clamp((rho2 + b.d * b.d - rk2) / (2 * rho * b.d), -1.0, 1.0));
                    double beta = std::atan2(b.dy, b.dx);
                    if (b.dy < 0) beta += TWOPI;
                    double s = beta - alpha, e = beta + alpha;
                    if (s < 0) s += TWOPI;
                    if (e > TWOPI) e -= TWOPI;
                    if (int(arcs.size()) + 2 > MAXARC) {
                        fwrite(IOUNIT.iout, "(/,' VOLUME1  --  Increase',' the value of MAXARC')");
                        fatal();
                    }
                    // Once both ends are folded into 0 to 2 pi, an end below the start means that
                    // the arc crosses 0. It is split because merge works on a plain ordered range.
                    if (e < s) {
                        arcs.push_back({s, TWOPI, b.k, b.k});
                        arcs.push_back({0, e, b.k, b.k});
                    } else {
                        arcs.push_back({s, e, b.k, b.k});
                    }
                } else if (rho < rk) {
                    // This circle lies wholly inside the neighbour's, so one full arc replaces
                    // those found so far, and merge absorbs later ones. When the neighbour's
                    // circle is the inner one, it covers nothing of the rim and adds no arc.
                    arcs.assign(1, {0, TWOPI, b.k, b.k});
                }
            }
            const double ct = sl.ct, cb = sl.cb;
            const double pt = std::acos(ct), pb = std::acos(cb);
            // T is twice the integral of sin^2 over the slab's polar angles, the weight of x and
            // y; ct^2 - cb^2 is twice that of sin * cos, the weight of z. The halves are applied
            // when dex is stored.
            const double T = (pb - pt) - (std::sin(2 * pb) - std::sin(2 * pt)) / 2;
            if (arcs.empty()) {
                sz += (ct * ct - cb * cb) * TWOPI;
                continue;
            }
            for (const Seg& g : exposed(merge(arcs))) {
                double len = g.e - g.s;
                double t2 = g.e;
                if (t2 > TWOPI) t2 -= TWOPI;
                sz += len * (ct * ct - cb * cb);
                sx += T * (std::sin(t2) - std::sin(g.s));
                sy += T * (std::cos(g.s) - std::cos(t2));
            }
        }
        // As a check, a sphere exposed from -90 to 90 degrees at all heights has T adding up to pi
        // and sines differing by 2, which gives pi * Ri^2, its cross-section.
        dex[size_t(i)] = {Ri * Ri * sx / 2, Ri * Ri * sy / 2, Ri * Ri * sz / 2};
    }
}

// Differentiates the volume1 result of atom i. The slabs travel with atom i, so only the arc ends
// move. Entry p of each output holds the derivatives of one gradient component of atom i by the
// coordinates of atom p; atoms that own no arc end stay at zero.
void volume2(std::vector<std::array<double, 3>>& xhess, std::vector<std::array<double, 3>>& yhess,
             std::vector<std::array<double, 3>>& zhess, int i, const std::vector<double>& radius, double probe) {
    const int n = ATOMST.n;
    xhess.assign(size_t(n + 1), {0, 0, 0});
    yhess = zhess = xhess;
    const auto R = enlarged(radius, probe);
    const double Ri = R[size_t(i)];
    if (Ri == 0) return;
    struct Nb {
        int k;
        double dx, dy, d, beta;
    };
    std::vector<Nb> nb;
    for (int k = 1; k <= n; ++k) {
        if (k == i || R[size_t(k)] == 0) continue;
        const double dx = ATOMST.x[size_t(k)] - ATOMST.x[size_t(i)], dy = ATOMST.y[size_t(k)] - ATOMST.y[size_t(i)],
                     dz = ATOMST.z[size_t(k)] - ATOMST.z[size_t(i)];
        const double rr = Ri + R[size_t(k)];
        if (dx * dx + dy * dy + dz * dz >= rr * rr) continue;
        if (int(nb.size()) + 1 >= MAXARC) {
            fwrite(IOUNIT.iout, "(/,' VOLUME2  --  Increase the value of MAXARC')");
            fatal();
        }
        // Gives the same direction as the atan2 in volume1. With dx = 0 the second choice applies
        // in both branches: dy > 0 gives pi / 2, dy < 0 gives 3 pi / 2.
        const double b = dx == 0 ? PI / 2 : std::atan(std::fabs(dy / dx));
        double beta;
        if (dy > 0) beta = dx > 0 ? b : PI - b;
        else beta = dx > 0 ? TWOPI - b : PI + b;
        nb.push_back({k, dx, dy, std::sqrt(dx * dx + dy * dy), beta});
    }
    if (nb.empty()) return;
    const double zi = ATOMST.z[size_t(i)];
    std::vector<Seg> arcs;
    // Indexed by atom number and overwritten slice by slice. Values of an earlier slice may
    // remain, but the gaps name only neighbours that gave an arc in the current one.
    std::vector<double> alpha(size_t(n + 1), 0.0), rk2v(size_t(n + 1), 0.0);
    std::vector<int> idx(size_t(n + 1), -1);
    for (size_t m = 0; m < nb.size(); ++m) idx[size_t(nb[m].k)] = int(m);
    for (const Slab& sl : slices(zi, Ri, SLICE)) {
        double rho2 = Ri * Ri - (sl.z - zi) * (sl.z - zi);
        if (rho2 < 0) rho2 = 0.000001;
        const double rho = std::sqrt(rho2);
        arcs.clear();
        bool covered = false;
        for (const Nb& b : nb) {
            const double zk = ATOMST.z[size_t(b.k)], Rk = R[size_t(b.k)];
            const double rk2 = Rk * Rk - (sl.z - zk) * (sl.z - zk);
            if (rk2 <= 0) continue;
            const double rk = std::sqrt(rk2);
            if (!(rho + rk > b.d)) continue;
            if (std::fabs(rho - rk) < b.d) {
                const double a = std::acos(std::clamp((rho2 + b.d * b.d - rk2) / (2 * rho * b.d), -1.0, 1.0));
                alpha[size_t(b.k)] = a, rk2v[size_t(b.k)] = rk2;
                double s = b.beta - a, e = b.beta + a;
                if (s < 0) s += TWOPI;
                if (e > TWOPI) e -= TWOPI;
                if (int(arcs.size()) + 2 > MAXARC) {
                    fwrite(IOUNIT.iout, "(/,' VOLUME2  -- Increase',' the value of MAXARC')");
                    fatal();
                }
                if (e < s) {
                    arcs.push_back({s, TWOPI, b.k, b.k});
                    arcs.push_back({0, e, b.k, b.k});
                } else {
                    arcs.push_back({s, e, b.k, b.k});
                }
            } else if (rho < rk) {
                covered = true;
                break;
            }
        }
        // Without an arc end there is nothing to differentiate, so a buried and a bare circle both
        // add nothing, whereas volume1 still counts the z part of the bare one.
        if (covered || arcs.empty()) continue;
        const double pt = std::acos(sl.ct), pb = std::acos(sl.cb);
        const double X = Ri * Ri * ((pb - pt) - (std::sin(2 * pb) - std::sin(2 * pt)) / 2) / 2;
        const double Z = Ri * Ri * (std::sin(pb) * std::sin(pb) - std::sin(pt) * std::sin(pt)) / 2;
        // Derivatives of an arc end beta +/- alpha of neighbour k by the coordinates of k (the
        // negatives of the x, y parts and the opposite z part go to atom i).
        auto dend = [&](int k, double sign, double g[3]) {
            const Nb& b = nb[size_t(idx[size_t(k)])];
            const double d2 = b.d * b.d, a = alpha[size_t(k)], rk2 = rk2v[size_t(k)];
            const double sa = std::sin(a);
            const double dadu = sa > 0 ? -1 / sa : 0.0;
            // Derivatives of u = cos(alpha) by d and by rk2. With rho, rk and d all 1, dudd is 0.5
            // and dadu is -1.155, so moving the neighbour outwards by a small step shrinks alpha
            // by 0.577 of that step.
            const double dudd = (d2 - rho2 + rk2) / (2 * rho * d2), dudr = -1 / (2 * rho * b.d);
            const double dz = sl.z - ATOMST.z[size_t(k)];
            // by x_k, y_k (through beta and d) and z_k (through rho_k^2 = R_k^2 - (z - z_k)^2)
            g[0] = -b.dy / d2 + sign * dadu * dudd * b.dx / b.d;
            g[1] = b.dx / d2 + sign * dadu * dudd * b.dy / b.d;
            g[2] = sign * dadu * dudr * (2 * dz);
        };
        for (const Seg& gx : exposed(merge(arcs))) {
            double t1 = gx.s, t2 = gx.e;
            double g1[3], g2[3];
            dend(gx.ks, 1.0, g1);   // t1 ends the covered arc of neighbour a: beta + alpha
            dend(gx.ke, -1.0, g2);  // t2 starts that of neighbour b: beta - alpha
            const int a = gx.ks, b = gx.ke;
            auto addrow = [&](int p, const double dt1[3], const double dt2[3]) {
                for (int c = 0; c < 3; ++c) {
                    xhess[size_t(p)][size_t(c)] += X * (std::cos(t2) * dt2[c] - std::cos(t1) * dt1[c]);
                    yhess[size_t(p)][size_t(c)] += X * (std::sin(t2) * dt2[c] - std::sin(t1) * dt1[c]);
                    zhess[size_t(p)][size_t(c)] += Z * (dt2[c] - dt1[c]);
                }
            };
            const double zero[3] = {0, 0, 0};
            // Moving all atoms together changes no arc, so atom i takes the opposite of each
            // neighbour's share and the entries of all atoms sum to zero. One neighbour can own
            // both ends of a gap; its entry then collects both.
            const double mi1[3] = {-g1[0], -g1[1], -g1[2]}, mi2[3] = {-g2[0], -g2[1], -g2[2]};
            addrow(a, g1, zero);
            addrow(b, zero, g2);
            addrow(i, mi1, mi2);
        }
    }
}

}  // namespace korvid
