// Implicit solvation: the model's radii and weights, the analytic accessible surface (Gauss-Bonnet
// on every sphere), the Born radii, the surface-area and generalized-Born terms in their four
// forms; the potential-smoothing settings and the error-function utilities.
#include "mm/solvation.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "core/format.h"
#include "mm/mm.h"
#include "mm/text.h"

namespace korvid {

std::string keyword_of(const std::string& line, int& next);

namespace {

constexpr double PI = 3.141592653589793;
constexpr double TWOPI = 2 * PI;
constexpr double FOURPI = 4 * PI;
constexpr int MAXARC = 300;
// The Coulomb constant times the reaction-field factor of water (dielectric 78.3), negated.
constexpr double GB_FACTOR = -327.81303047254147;

double clamp1(double v) { return std::clamp(v, -1.0, 1.0); }

std::string word_after(const std::string& line, int& next) {
    std::string w = upcase(gettext(line, next, 8));
    while (!w.empty() && w.back() == ' ') w.pop_back();
    return w;
}

std::string rest_of(const std::string& line, int next) {
    return next - 1 < int(line.size()) ? line.substr(size_t(next - 1)) : std::string();
}

// ---------------------------------------------------------------- accessible surface

struct Nbr {
    double x = 0, y = 0, z = 0, h2 = 0, d2 = 0, d = 0, g = 0, ux = 0, uy = 0, uz = 0;
    int atom = 0;
    double G = 0, B = 0, rho2 = 0, rho = 0, theta = 0, ct = 1, st = 0;
    bool omit = false;
};

// Whether the angle whose cosine is c is below T (in [0, pi] when finite; its cosine cT): the
// cosines decide away from the boundary, the arc cosine only within 1e-12 of it.
inline bool below(double c, double T, double cT) {
    if (T <= 0) return false;
    if (T >= PI) return c > -1 + 1e-12 || std::acos(c) < T;
    if (c > cT + 1e-12) return true;
    if (c < cT - 1e-12) return false;
    return std::acos(c) < T;
}
// Whether circles a and b, whose centre directions make the angle with cosine c, reach each
// other (the angle is below the sum of their angular radii).
bool reach(double c, const Nbr& a, const Nbr& b) { return below(c, a.theta + b.theta, a.ct * b.ct - a.st * b.st); }
const double COS001 = std::cos(0.01);

// An angle on a circle kept as its cosine and half (kind 0: [0, pi], 1: [pi, 2 pi]; kinds 2 and
// 3 stand for exactly 0 and 2 pi) with a cheap key p that increases with the angle, so that arcs
// are ordered and merged without arc cosines; the angle itself is formed only where it counts.
struct Ang {
    double p = 0, c = 1;
    int kind = 2;
    // The half is a coin toss for the branch predictor: the key is picked by a mask.
    static Ang from(double c, bool lower) { return {pick(lower, 3 + c, 1 - c), c, int(lower)}; }
    // a when t, else b, without a branch (the same doubles).
    static double pick(bool t, double a, double b) {
        const uint64_t m = uint64_t(0) - uint64_t(t);
        return std::bit_cast<double>((std::bit_cast<uint64_t>(a) & m) | (std::bit_cast<uint64_t>(b) & ~m));
    }
    static Ang pick(bool t, const Ang& a, const Ang& b) {
        return {pick(t, a.p, b.p), pick(t, a.c, b.c), t ? a.kind : b.kind};
    }
    double angle() const {
        switch (kind) {
            case 0: return std::acos(c);
            case 1: return TWOPI - std::acos(c);
            case 2: return 0.0;
            default: return TWOPI;
        }
    }
};
constexpr Ang ANG_ZERO = {0.0, 1.0, 2}, ANG_TWOPI = {4.0, 1.0, 3};
struct Arc {
    Ang start, end;
    int k = 0;
};

// One atom's accessible area (unweighted, in units of the sphere: the Gauss-Bonnet sum before
// the radius is applied) and, when dsum is given, the derivatives of w times the area by every
// atom, added to dsum.  Returns false when the atom is buried.
struct SurfaceAtom {
    const char* who;  // "SURFACE" or "SURFATOM"
    bool derivs;
    std::vector<Nbr> nb;
    std::array<Arc, MAXARC + 1> arc;
    int narc = 0;
    std::vector<std::pair<double, int>> ord;
    std::vector<double> exitc, entryc;
    std::vector<int> cnt, sgn;
    std::vector<std::array<double, 3>> local;
    std::vector<std::vector<int>> adj;
    std::vector<double> sux, suy, suz, sct, sst, sth, maybe, som;
    std::vector<int> kidx, inbox;
    std::vector<int> touched;  // neighbours whose arcs end at a boundary of the current circle
    // The atoms that may overlap the current one (all atoms when null).
    const std::vector<int>* cand = nullptr;

    explicit SurfaceAtom(const char* w, bool d) : who(w), derivs(d) {
        nb.reserve(MAXARC + 1);
        ord.reserve(MAXARC + 1);
    }

    [[noreturn]] void overflow() const {
        fwrite(IOUNIT.iout, "(/,' ',A,'  --  Increase the Value of MAXARC')", std::string(who));
        fatal();
    }

    // The exposed fraction times 4 pi; dv receives (atom, vector) derivative contributions of the
    // weighted area.  Returns false for a buried atom.
    bool compute(int i, const std::vector<double>& rad, double w, double& sum4pi,
                 std::vector<std::pair<int, std::array<double, 3>>>* dv) {
        const int n = ATOMST.n;
        const double R = rad[size_t(i)], R2 = R * R;
        const double xi = ATOMST.x[size_t(i)], yi = ATOMST.y[size_t(i)], zi = ATOMST.z[size_t(i)];
        nb.clear();
        const int nc = cand ? int(cand->size()) : n;
        // The atoms within the box of reach, in their order, gathered without a branch (most
        // candidates fall outside).
        inbox.resize(size_t(nc));
        int nin = 0;
        for (int jc = 0; jc < nc; ++jc) {
            const int j = cand ? (*cand)[size_t(jc)] : jc + 1;
            const double rj = rad[size_t(j)], rp = R + rj;
            const double ax = std::fabs(ATOMST.x[size_t(j)] - xi), ay = std::fabs(ATOMST.y[size_t(j)] - yi),
                         az = std::fabs(ATOMST.z[size_t(j)] - zi);
            inbox[size_t(nin)] = j;
            nin += int(j != i) & int(rj != 0) & int(ax < rp) & int(ay < rp) & int(az < rp);
        }
        for (int jc = 0; jc < nin; ++jc) {
            const int j = inbox[size_t(jc)];
            double dx = ATOMST.x[size_t(j)] - xi, dy = ATOMST.y[size_t(j)] - yi, dz = ATOMST.z[size_t(j)] - zi;
            const double rp = R + rad[size_t(j)];
            double h2 = dx * dx + dy * dy;
            if (h2 < 0.0001) dx = 0.01, dy = 0, h2 = 0.0001;
            const double d2 = h2 + dz * dz, d = std::sqrt(d2);
            if (rp - d <= 0.01) continue;
            const double rm = R - rad[size_t(j)];
            if (d - std::fabs(rm) <= 0.01) {
                if (rm <= 0) return false;
                continue;
            }
            if (int(nb.size()) == MAXARC) overflow();
            Nbr e;
            e.x = dx, e.y = dy, e.z = dz, e.h2 = h2, e.d2 = d2, e.d = d, e.atom = j;
            e.g = (d2 + rp * rm) / (2 * R * d);
            const double id = 1 / d;
            e.ux = dx * id, e.uy = dy * id, e.uz = dz * id;
            nb.push_back(e);
        }
        auto circle_term = [&](const Nbr& c, double t) {
            if (!dv) return;
            const double rj = rad[size_t(c.atom)];
            const double de = t * R2 * (c.d2 - R2 + rj * rj) / (2 * R * c.d2 * c.d) * w;
            dv->push_back({i, {-de * c.x, -de * c.y, -de * c.z}});
            dv->push_back({c.atom, {de * c.x, de * c.y, de * c.z}});
        };
        if (nb.empty()) {
            sum4pi = FOURPI;
            return true;
        }
        if (nb.size() == 1) {
            circle_term(nb[0], TWOPI);
            sum4pi = std::fmod(TWOPI + TWOPI * nb[0].g, FOURPI);
            return true;
        }
        // By g, equal values in atom order.
        std::sort(nb.begin(), nb.end(), [](const Nbr& a, const Nbr& b) { return a.g < b.g || (a.g == b.g && a.atom < b.atom); });
        const int io = int(nb.size());
        for (auto& c : nb) {
            c.G = R * c.g, c.B = c.d * c.G, c.rho2 = R2 - c.G * c.G, c.rho = std::sqrt(std::max(c.rho2, 0.0));
            c.theta = PI / 2 - std::asin(clamp1(c.g));
            c.ct = clamp1(c.g), c.st = std::sqrt(1 - c.ct * c.ct);
        }
        // Each circle's list of the circles it reaches, in increasing order (the circle loop
        // below reads those of the circles left at the end).  A loop without branches over
        // gathered directions and angular radii first drops the pairs whose cosines are clearly
        // apart, with the same doubles as the exact test that follows.
        if (adj.size() < size_t(io)) adj.resize(size_t(io));
        for (int l = 0; l < io; ++l) adj[size_t(l)].clear();
        sux.resize(size_t(io)), suy.resize(size_t(io)), suz.resize(size_t(io));
        sct.resize(size_t(io)), sst.resize(size_t(io)), sth.resize(size_t(io)), maybe.resize(size_t(io));
        som.assign(size_t(io), 0.0), kidx.resize(size_t(io));
        for (int k = 0; k < io; ++k) {
            const Nbr& c = nb[size_t(k)];
            sux[size_t(k)] = c.ux, suy[size_t(k)] = c.uy, suz[size_t(k)] = c.uz;
            sct[size_t(k)] = c.ct, sst[size_t(k)] = c.st, sth[size_t(k)] = c.theta;
        }
        for (int l = 0; l < io; ++l) {
            if (nb[size_t(l)].omit) continue;
            int m = 0;
            {
                const double ax = sux[size_t(l)], ay = suy[size_t(l)], az = suz[size_t(l)], act = sct[size_t(l)],
                             ast = sst[size_t(l)], ath = sth[size_t(l)];
                const double* __restrict px = sux.data();
                const double* __restrict py = suy.data();
                const double* __restrict pz = suz.data();
                const double* __restrict pc = sct.data();
                const double* __restrict ps = sst.data();
                const double* __restrict pt = sth.data();
                const double* __restrict po = som.data();
                double* __restrict pm = maybe.data();
                for (int k = l + 1; k < io; ++k) {
                    const double ca = std::clamp(ax * px[k] + ay * py[k] + az * pz[k], -1.0, 1.0);
                    const double cT = act * pc[k] - ast * ps[k];
                    pm[k] = (ath + pt[k] >= PI) | (ca >= cT - 1e-12) ? 1.0 : 0.0;
                }
                // The circles left for the exact test, gathered without a branch. Only the
                // circle at hand can be dropped below, so the list stays valid.
                int* __restrict pk = kidx.data();
                for (int k = l + 1; k < io; ++k) pk[m] = k, m += int(pm[k] != 0) & int(po[k] == 0);
            }
            for (int j = 0; j < m; ++j) {
                const int k = kidx[size_t(j)];
                Nbr &a = nb[size_t(l)], &b = nb[size_t(k)];
                const double ca = clamp1(a.ux * b.ux + a.uy * b.uy + a.uz * b.uz);
                if (!reach(ca, a, b)) continue;
                adj[size_t(l)].push_back(k), adj[size_t(k)].push_back(l);
                // b inside a; b's centre within 0.01 of a's; or together they cover the sphere
                // (2 pi - alpha <= the sum, possible only when the sum exceeds pi).
                if (below(ca, a.theta - b.theta, a.ct * b.ct + a.st * b.st)) b.omit = true, som[size_t(k)] = 1;
                else if (ca > COS001 + 1e-12 || (ca >= COS001 - 1e-12 && std::acos(ca) <= 0.01)) b.omit = true, som[size_t(k)] = 1;
                else if (a.theta + b.theta >= PI && TWOPI - std::acos(ca) <= a.theta + b.theta) return false;
            }
        }
        // Local coordinates of the neighbours about each circle; only those of the circle's
        // intersecting neighbours are read.
        if (local.size() < size_t(io)) local.resize(size_t(io));
        cnt.assign(size_t(io + 1), 0);
        sgn.assign(size_t(io + 1), 0);
        exitc.clear(), entryc.clear();
        int cycles = 0;
        double exang = 0, arcsum = 0;
        for (int l = 0; l < io; ++l) {
            const Nbr& cl = nb[size_t(l)];
            if (cl.omit) continue;
            const double h = std::sqrt(cl.h2);
            const double zx = cl.x / cl.d, zy = cl.y / cl.d, zz = cl.z / cl.d;
            const double yx = -cl.y / h, yy = cl.x / h;
            const double xx = cl.x * cl.z / (cl.d * h), xy = cl.y * cl.z / (cl.d * h), xz = -cl.h2 / (cl.d * h);
            narc = 0;
            bool crossed = false;
            // The circle's neighbours still standing, gathered without a branch.
            const auto& al = adj[size_t(l)];
            int nk = 0;
            for (const int k : al) kidx[size_t(nk)] = k, nk += int(som[size_t(k)] == 0);
            for (int kk = 0; kk < nk; ++kk) {
                const int k = kidx[size_t(kk)];
                const Nbr& ck = nb[size_t(k)];
                const double x = ck.x * xx + ck.y * xy + ck.z * xz, y = ck.x * yx + ck.y * yy,
                             z = ck.x * zx + ck.y * zy + ck.z * zz;
                local[size_t(k)] = {x, y, z};
                const double ww = z * cl.G - ck.B, q = x * x + y * y;
                double s2 = cl.rho2 * q - ww * ww;
                if (s2 <= 0.000001) s2 = 0.000001;
                const double s = std::sqrt(s2);
                const double iq = 1 / (cl.rho * q);
                const Ang phi1 = Ang::from(clamp1((x * ww + y * s) * iq), y * ww - x * s < 0);
                const Ang phi2 = Ang::from(clamp1((x * ww - y * s) * iq), y * ww + x * s < 0);
                if (narc + 1 >= MAXARC) overflow();
                // (phi2, phi1), or across angle 0 the pieces (0, phi1) and (phi2, 2 pi); written
                // without a branch, the second entry is kept only for a crossing arc.
                const bool cross = !(phi1.p > phi2.p);
                Arc& a0 = arc[size_t(narc)];
                a0.start = Ang::pick(cross, ANG_ZERO, phi2), a0.end = phi1, a0.k = k;
                arc[size_t(narc + 1)] = {phi2, ANG_TWOPI, k};
                narc += 1 + int(cross);
                crossed |= cross;
            }
            double t;
            if (narc == 0) {
                ++cycles;
                t = TWOPI;
            } else {
                // Order by start angle (stable: equal starts keep the order found).
                ord.clear();
                // Insertion sort: a few dozen arcs, often nearly in order already.
                for (int u = 0; u < narc; ++u) {
                    const std::pair<double, int> v{arc[size_t(u)].start.p, u};
                    size_t j = ord.size();
                    ord.push_back(v);
                    // Starts alone decide: the new entry's index is the largest so far.
                    while (j > 0 && v.first < ord[j - 1].first) ord[j] = ord[j - 1], --j;
                    ord[j] = v;
                }
                auto A = [&](size_t j) -> const Arc& { return arc[size_t(ord[j].second)]; };
                double T = A(0).start.angle();
                // The covering block so far ends where the arc cur ends (key Ep).
                size_t cur = 0;
                double Ep = A(0).end.p;
                auto record = [&](size_t from_, size_t to_, bool closing) {
                    const Arc &from = A(from_), &to = A(to_);
                    if (!closing && int(exitc.size()) + 1 >= MAXARC) overflow();
                    if (closing && int(exitc.size()) >= MAXARC) overflow();
                    // The exterior angle at the end of the covering arc of neighbour from.k.
                    const Nbr& cf = nb[size_t(from.k)];
                    exang -= std::acos(clamp1((R2 * local[size_t(from.k)][2] - cf.B * cl.G) / (cl.rho * cf.rho * cf.d)));
                    const int kc = from.k + 1, kj = to.k + 1;
                    exitc.push_back(300.0 * kc + (l + 1));
                    entryc.push_back(300.0 * (l + 1) + kj);
                    if (cnt[size_t(kc)] == 0) touched.push_back(kc);
                    ++cnt[size_t(kc)];
                    if (cnt[size_t(kj)] == 0) touched.push_back(kj);
                    ++cnt[size_t(kj)];
                    ++sgn[size_t(kc)], --sgn[size_t(kj)];
                };
                for (size_t j = 1; j < size_t(narc); ++j) {
                    const Arc& a = A(j);
                    if (a.start.p > Ep) {
                        T += a.start.angle() - A(cur).end.angle();
                        record(cur, j, false);
                    }
                    const bool further = a.end.p >= Ep;
                    cur = further ? j : cur;
                    Ep = Ang::pick(further, a.end.p, Ep);
                }
                t = T + TWOPI - A(cur).end.angle();
                if (!crossed) record(cur, 0, true);
                // Arc-end derivatives.
                std::sort(touched.begin(), touched.end());
                for (int kk : touched) {
                    if (dv) {
                        const Nbr& ck = nb[size_t(kk - 1)];
                        const auto [x, y, z] = local[size_t(kk - 1)];
                        const double D = ck.d, D2 = ck.d2, B = ck.B, G = R * ck.g, rho2 = R2 - G * G;
                        const double q = D2 - z * z, p = std::sqrt(q), v = B - cl.G * z;
                        double s2 = cl.rho2 * q - v * v;
                        if (s2 <= 0.000001) s2 = 0.000001;
                        const double s = std::sqrt(s2);
                        const double f = R * ((B - D2) * cl.G + (B - R2) * z) / (rho2 * s * D2);
                        const double c1 = 2 * cl.G - z, c2 = D * cl.G - G * z;
                        const double nn = cnt[size_t(kk)], sg = sgn[size_t(kk)];
                        const double P =
                            (-p * f - (cl.G * (q - v) / (p * s) -
                                       G * ((q * (R2 - B) + rho2 * D2) * c2 - rho2 * q * D * c1) / (rho2 * p * D2 * s)) /
                                          R) *
                            nn * R2 / p;
                        const double Q = (cl.G - G * z / D) * sg * R / q;
                        const double Z = (-f * z - R / s -
                                          (cl.G * (z - cl.G) / s - ((R2 - B) * z * c2 - D * rho2 * (z * c1 - B)) * G /
                                                                       (rho2 * D2 * s)) /
                                              R) *
                                         nn * R2;
                        const double a1 = x * P - y * Q, a2 = y * P + x * Q, a3 = Z;
                        const std::array<double, 3> g = {w * (a1 * xx + a2 * yx + a3 * zx),
                                                         w * (a1 * xy + a2 * yy + a3 * zy), w * (a1 * xz + a3 * zz)};
                        dv->push_back({i, g});
                        dv->push_back({ck.atom, {-g[0], -g[1], -g[2]}});
                    }
                    cnt[size_t(kk)] = 0, sgn[size_t(kk)] = 0;
                }
                touched.clear();
            }
            arcsum += t * cl.g;
            circle_term(cl, t);
        }
        if (arcsum == 0) return false;
        const int nrec = int(exitc.size());
        if (nrec > 0) {
            int counted = 0;
            bool done = false;
            for (int j = 0; j < nrec && !done; ++j) {
                if (entryc[size_t(j)] == 0) continue;
                int cur = j;
                while (true) {
                    const double code = entryc[size_t(cur)];
                    entryc[size_t(cur)] = 0;
                    ++counted;
                    int m = -1;
                    for (int r = 0; r < nrec; ++r)
                        if (exitc[size_t(r)] == code) {
                            m = r;
                            break;
                        }
                    if (m < 0) break;
                    if (m == j) {
                        ++cycles;
                        if (counted >= nrec) done = true;
                        break;
                    }
                    cur = m;
                }
            }
            if (!done) {
                ++cycles;
                fwrite(IOUNIT.iout, "(/,' ',A,'  --  Connectivity Error at Atom',I6)", std::string(who), i);
            }
        }
        sum4pi = std::fmod(TWOPI * cycles + exang + arcsum, FOURPI);
        return true;
    }
};

}  // namespace

void surface(double& total, std::vector<double>& area, std::vector<std::array<double, 3>>& darea,
             const std::vector<double>& radius, const std::vector<double>& weight, double probe) {
    const int n = ATOMST.n;
    total = 0;
    area.assign(size_t(n + 1), 0.0);
    darea.assign(size_t(n + 1), {0, 0, 0});
    std::vector<double> r(size_t(n + 1), 0.0);
    for (int i = 1; i <= n; ++i) r[size_t(i)] = radius[size_t(i)] != 0 ? radius[size_t(i)] + probe : 0.0;
    // An atom takes part when an active atom's sphere reaches it: every active atom (it reaches
    // itself), and an inactive one within reach of some active atom.
    std::vector<char> skip(size_t(n + 1), 1);
    for (int j = 1; j <= n; ++j) {
        if (USAGE.use[size_t(j)]) {
            skip[size_t(j)] = 0;
            continue;
        }
        for (int a = 1; a <= n; ++a) {
            if (!USAGE.use[size_t(a)]) continue;
            const double dx = ATOMST.x[size_t(j)] - ATOMST.x[size_t(a)], dy = ATOMST.y[size_t(j)] - ATOMST.y[size_t(a)],
                         dz = ATOMST.z[size_t(j)] - ATOMST.z[size_t(a)];
            const double rr = r[size_t(a)] + r[size_t(j)];
            if (dx * dx + dy * dy + dz * dz <= rr * rr) {
                skip[size_t(j)] = 0;
                break;
            }
        }
    }
    // Cubes of edge twice the largest radius: spheres that overlap lie in neighbouring cubes.
    double rmax = 0, lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (int i = 1; i <= n; ++i) {
        rmax = std::max(rmax, r[size_t(i)]);
        const double c[3] = {ATOMST.x[size_t(i)], ATOMST.y[size_t(i)], ATOMST.z[size_t(i)]};
        for (int a = 0; a < 3; ++a) lo[a] = i == 1 ? c[a] : std::min(lo[a], c[a]), hi[a] = i == 1 ? c[a] : std::max(hi[a], c[a]);
    }
    const double edge = rmax > 0 ? 2 * rmax : 1.0;
    int ncube[3];
    for (int a = 0; a < 3; ++a) ncube[a] = std::min(64, int((hi[a] - lo[a]) / edge) + 1);
    std::vector<std::vector<int>> cube(size_t(ncube[0] * ncube[1] * ncube[2]));
    std::vector<std::array<int, 3>> at(size_t(n + 1));
    for (int i = 1; i <= n; ++i) {
        const double c[3] = {ATOMST.x[size_t(i)], ATOMST.y[size_t(i)], ATOMST.z[size_t(i)]};
        for (int a = 0; a < 3; ++a) at[size_t(i)][size_t(a)] = std::clamp(int((c[a] - lo[a]) / edge), 0, ncube[a] - 1);
        cube[size_t((at[size_t(i)][0] * ncube[1] + at[size_t(i)][1]) * ncube[2] + at[size_t(i)][2])].push_back(i);
    }
    std::vector<int> cand;
    SurfaceAtom sa("SURFACE", true);
    sa.cand = &cand;
    std::vector<std::pair<int, std::array<double, 3>>> dv;
    for (int i = 1; i <= n; ++i) {
        // An atom without a radius has no surface.
        if (skip[size_t(i)] || r[size_t(i)] == 0) continue;
        dv.clear();
        double s = 0;
        const double w = weight[size_t(i)];
        cand.clear();
        const auto& ci = at[size_t(i)];
        for (int x = std::max(0, ci[0] - 1); x <= std::min(ncube[0] - 1, ci[0] + 1); ++x)
            for (int y = std::max(0, ci[1] - 1); y <= std::min(ncube[1] - 1, ci[1] + 1); ++y)
                for (int z = std::max(0, ci[2] - 1); z <= std::min(ncube[2] - 1, ci[2] + 1); ++z) {
                    const auto& list = cube[size_t((x * ncube[1] + y) * ncube[2] + z)];
                    cand.insert(cand.end(), list.begin(), list.end());
                }
        if (!sa.compute(i, r, w, s, &dv)) continue;  // buried: no area, no derivatives
        area[size_t(i)] = s * r[size_t(i)] * r[size_t(i)] * w;
        total += area[size_t(i)];
        for (const auto& [a, g] : dv)
            for (int c = 0; c < 3; ++c) darea[size_t(a)][size_t(c)] += g[size_t(c)];
    }
    // The derivatives of inactive atoms are kept: a minimiser never moves them, but the QM/MM
    // coupling takes the forces on its fixed QM atoms from this gradient.
    if (INFORM.debug) {
        const int iw = IOUNIT.iout;
        fwrite(iw, "(/,' Weighted Atomic Surface Areas and Derivatives :',/,/,4X,'Atom',7X,'Area Term',10X,'dA/dx',"
                   "7X,'dA/dy',7X,'dA/dz',/)");
        for (int i = 1; i <= n; ++i)
            if (!skip[size_t(i)])
                fwrite(iw, "(I8,4X,F12.4,3X,3F12.4)", i, area[size_t(i)], darea[size_t(i)][0], darea[size_t(i)][1],
                       darea[size_t(i)][2]);
        fwrite(iw, "(/,' Total Weighted Surface Area :',5X,F16.4)", total);
    }
}

void surfatom(int i, double& area, const std::vector<double>& radius) {
    area = 0;
    const double R = radius[size_t(i)];
    if (R == 0) return;
    SurfaceAtom sa("SURFATOM", false);
    double s = 0;
    if (!sa.compute(i, radius, 1.0, s, nullptr)) return;
    area = s * R * R;
}

// ---------------------------------------------------------------- solvation set-up

void solvate() {
    POTENT.use[T_SOLV] = POTENT.use[T_BORN] = false;
    SOLUTE.nsolv = 0, SOLUTE.reborn = 1, SOLUTE.bornmax = 300;
    std::string model;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        if (keyword_of(line, next) != "SOLVATE") continue;
        POTENT.use[T_SOLV] = true;
        std::string w = word_after(line, next);
        if (w == "GBSA") {
            POTENT.use[T_BORN] = true;
            model = "GBSA";
            int32_t v = 0;
            FreeList fl(rest_of(line, next));
            if (fl.integer(v)) SOLUTE.bornmax = v;
        } else if (w == "SASA") {
            model = "SASA";
        } else {
            model = "E-M";
        }
    }
    if (!POTENT.use[T_SOLV]) return;
    const int n = ATOMST.n;
    auto z = [](int a) { return ATMTYP.atomic[size_t(a)]; };
    auto nbond = [](int a) { return COUPLE.n12[size_t(a)]; };
    auto bonded_to = [&](int a, int element) {
        for (int j = 1; j <= nbond(a); ++j)
            if (z(COUPLE.i12[size_t(a)][size_t(j)]) == element) return true;
        return false;
    };
    // A carboxylate-like oxygen: one bond, to carbon, and a 1-3 oxygen with one bond.
    auto carboxyl_o = [&](int a) {
        if (nbond(a) != 1 || z(COUPLE.i12[size_t(a)][1]) != 6) return false;
        for (int k : COUPLE.i13[size_t(a)])
            if (z(k) == 8 && nbond(k) == 1) return true;
        return false;
    };
    for (int i = 1; i <= n; ++i) {
        double& r = SOLUTE.rsolv[size_t(i)];
        double& a = SOLUTE.asolv[size_t(i)];
        const int e = z(i);
        bool got = true;
        if (model == "E-M") {
            switch (e) {
            case 6: r = 1.9, a = 0.004; break;
            case 7: r = 1.7, a = nbond(i) == 4 ? -0.169 : -0.113; break;
            case 8:
                r = 1.4, a = -0.113;
                if (carboxyl_o(i)) a = -0.166;
                if (bonded_to(i, 15)) a = -0.14;
                break;
            case 15: r = 1.9, a = -0.14; break;
            case 16: r = 1.8, a = -0.017; break;
            default: r = 0, a = 0, got = false;
            }
        } else if (model == "SASA") {
            switch (e) {
            case 6:
                r = 2.0, a = 0.008;
                if (nbond(i) == 3) {
                    r = 1.75, a = -0.008;
                    if (bonded_to(i, 8)) r = 1.55, a = 0.427;
                }
                break;
            case 7: r = 1.55, a = nbond(i) == 4 ? -1.212 : -0.132; break;
            case 8:
                r = 1.4;
                // Oxygens with no bond or three and more keep a weight of 0 (unless bonded to P).
                if (nbond(i) == 1) a = carboxyl_o(i) ? -0.77 : -0.038;
                else if (nbond(i) == 2) a = -0.172;
                else a = 0;
                if (bonded_to(i, 15)) a = -0.717;
                break;
            case 15: r = 2.1, a = 0; break;
            case 16: r = 2.0, a = -0.021; break;
            case 17: r = 2.0, a = 0.012; break;
            default: r = 0, a = 0, got = false;
            }
        } else {
            a = 0.0072;
            switch (e) {
            case 1: {
                const int b = nbond(i) >= 1 ? z(COUPLE.i12[size_t(i)][1]) : 0;
                r = (b == 7 || b == 8) ? 1.15 : 1.21;
                break;
            }
            case 3: r = 1.432; break;
            case 6: r = 1.9; break;
            case 7: r = 1.625; break;
            case 8: r = nbond(i) == 1 ? 1.48 : 1.535; break;
            case 9: r = 1.47; break;
            case 11: r = 1.992; break;
            case 12: r = 1.7; break;
            case 14: r = 1.8; break;
            case 15: r = 1.87; break;
            case 16: r = 1.775; break;
            case 17: r = 1.735; break;
            case 19: r = 2.123; break;
            case 20: r = 1.817; break;
            case 35: r = 1.9; break;
            case 37: r = 2.26; break;
            case 53: r = 2.1; break;
            case 55: r = 2.507; break;
            case 56: r = 2.188; break;
            default: r = 0, got = false;
            }
        }
        if (got) ++SOLUTE.nsolv;
    }
}

namespace {
int born_calls = 0;
// Whether the last call of born computed the radii at the structure in ATOMST; only then do
// they change with the coordinates (held radii are constants of the evaluation).
bool born_fresh = false;
// Surface integration: each atom's d(Born radius)/d(coordinates of an atom), as (atom, vector)
// pieces. Pairwise descreening: whether the radius is the reciprocal sum (not the offset radius).
std::vector<std::vector<std::pair<int, std::array<double, 3>>>> born_slope;
std::vector<char> born_from_sum;
bool born_pairwise = false;

// The descreening integral of a sphere of radius sk at distance r from a sphere of radius ri,
// and its derivative by r; the far form (s = sk/r below 0.2, the spheres apart) as the series
// sum over m of 2m/(2m+1) s^(2m+1) over 2r, whose closed form loses digits.
bool descreen_far(double ri, double r, double sk) { return sk / r < 0.2 && r - sk >= ri; }
double descreen_slope(double ri, double r, double sk) {
    if (descreen_far(ri, r, sk)) {
        // d/dr of F(s)/(2r) = -(F(s) + s F'(s))/(2 r^2), with F + s F' = sum (2m/(2m+1) + 2m) s^(2m+1).
        const double s = sk / r, u = s * s;
        double t = 0, p = s * u;
        for (int m = 1; m <= 12; ++m, p *= u) t += (2.0 * m / (2.0 * m + 1) + 2.0 * m) * p;
        return -t / (2 * r * r);
    }
    const double U = r + sk;
    const bool lower = r - sk > ri;
    const double L = lower ? r - sk : ri, dL = lower ? 1.0 : 0.0;
    const double iU = 1 / U, iL = 1 / L, iU2 = iU * iU, iL2 = iL * iL;
    return 0.5 * (-dL * iL2 + iU2 + 0.25 * (iU2 - iL2) + 0.5 * r * (dL * iL2 * iL - iU2 * iU) +
                  (dL * iL - iU) / (2 * r) - std::log(L * iU) / (2 * r * r) - sk * sk / (4 * r * r) * (iL2 - iU2) +
                  sk * sk / (2 * r) * (iU2 * iU - dL * iL2 * iL));
}
// The per-element descreening scale factors.
double descreen_scale(int z) {
    switch (z) {
        case 1: return 0.85;
        case 6: return 0.72;
        case 7: return 0.79;
        case 8: return 0.85;
        case 9: return 0.88;
        case 15: return 0.86;
        case 16: return 0.96;
        default: return 0.8;
    }
}
}  // namespace

void reset_born() { born_calls = 0; }

void born() {
    const int nint = SOLUTE.reborn;
    if (nint == 0 || born_calls + 1 < nint) {
        ++born_calls;
        born_fresh = false;
        return;
    }
    born_calls = 0;
    born_fresh = true;
    const int n = ATOMST.n;
    born_pairwise = n > SOLUTE.bornmax;
    born_from_sum.assign(size_t(n + 1), 0);
    if (born_slope.size() < size_t(n + 1)) born_slope.resize(size_t(n + 1));
    for (int i = 0; i <= n; ++i) born_slope[size_t(i)].clear();
    std::vector<double> roff(size_t(n + 1), 0.0);
    for (int i = 1; i <= n; ++i) roff[size_t(i)] = SOLUTE.rsolv[size_t(i)] - 0.09;
    // An atom without a solvation radius has no Born sphere: it neither gets a radius nor
    // descreens (its offset radius would be negative).
    auto has = [](int i) { return SOLUTE.rsolv[size_t(i)] > 0; };
    if (n > SOLUTE.bornmax) {
        std::vector<double> shct(size_t(n + 1), 0.8), sum(size_t(n + 1), 0.0);
        for (int i = 1; i <= n; ++i) {
            shct[size_t(i)] = descreen_scale(ATMTYP.atomic[size_t(i)]);
            if (has(i)) sum[size_t(i)] = 1 / roff[size_t(i)];
        }
        // The descreening integral of a sphere of radius sk at distance r (1/r given as ir),
        // with three reciprocals in place of the seven quotients of its plain form.
        auto descreen = [](double ri, double r, double ir, double sk) {
            const double s = sk * ir;
            if (s < 0.2 && r - sk >= ri) {
                // Far pair: the closed form is s/(1 - s^2) - artanh(s) over 2r, whose series
                // sum over n of 2n/(2n+1) s^(2n+1) needs no logarithm (and keeps the digits the
                // difference of the closed form loses); twelve terms reach 1e-17.
                static constexpr double c[12] = {2.0 / 3,   4.0 / 5,   6.0 / 7,   8.0 / 9,   10.0 / 11, 12.0 / 13,
                                                 14.0 / 15, 16.0 / 17, 18.0 / 19, 20.0 / 21, 22.0 / 23, 24.0 / 25};
                // Estrin's scheme in u = s^2 (short dependency chains).
                const double u = s * s, u2 = u * u, u4 = u2 * u2, u8 = u4 * u4;
                const double b0 = (c[0] + c[1] * u) + (c[2] + c[3] * u) * u2;
                const double b1 = (c[4] + c[5] * u) + (c[6] + c[7] * u) * u2;
                const double b2 = (c[8] + c[9] * u) + (c[10] + c[11] * u) * u2;
                return 0.5 * ir * s * u * (b0 + b1 * u4 + b2 * u8);
            }
            const double U = r + sk, L = std::max(ri, r - sk);
            const double iU = 1 / U, iL = 1 / L, d2 = iL * iL - iU * iU;
            return 0.5 * (iL - iU - 0.25 * r * d2 + 0.5 * ir * std::log(L * iU) + 0.25 * sk * sk * ir * d2);
        };
        // The scaled descreening radii, and the atoms that have a Born sphere.
        std::vector<double> scaled(size_t(n + 1), 0.0);
        std::vector<int> with;
        for (int i = 1; i <= n; ++i)
            if (has(i)) scaled[size_t(i)] = shct[size_t(i)] * roff[size_t(i)], with.push_back(i);
        // The far pairs of each row in a loop without branches (both directions of a pair
        // are far in most of a large system); the others are flagged and done one by one.
        const size_t nw = with.size();
        std::vector<double> wx(nw), wy(nw), wz(nw), wr(nw), ws(nw), wsum(nw, 0.0);
        std::vector<double> near(nw), row(nw);
        for (size_t a = 0; a < nw; ++a) {
            const int i = with[a];
            wx[a] = ATOMST.x[size_t(i)], wy[a] = ATOMST.y[size_t(i)], wz[a] = ATOMST.z[size_t(i)];
            wr[a] = roff[size_t(i)], ws[a] = scaled[size_t(i)];
        }
        // The series of the far-pair integral (see descreen), as a function of s and 1/r.
        auto series = [](double s, double ir) {
            constexpr double c0 = 2.0 / 3, c1 = 4.0 / 5, c2 = 6.0 / 7, c3 = 8.0 / 9, c4 = 10.0 / 11, c5 = 12.0 / 13,
                             c6 = 14.0 / 15, c7 = 16.0 / 17, c8 = 18.0 / 19, c9 = 20.0 / 21, c10 = 22.0 / 23,
                             c11 = 24.0 / 25;
            const double u = s * s, u2 = u * u, u4 = u2 * u2, u8 = u4 * u4;
            const double b0 = (c0 + c1 * u) + (c2 + c3 * u) * u2;
            const double b1 = (c4 + c5 * u) + (c6 + c7 * u) * u2;
            const double b2 = (c8 + c9 * u) + (c10 + c11 * u) * u2;
            return 0.5 * ir * s * u * (b0 + b1 * u4 + b2 * u8);
        };
        for (size_t a = 0; a < nw; ++a) {
            const double xi = wx[a], yi = wy[a], zi = wz[a], ri = wr[a], si = ws[a];
            const double* __restrict px = wx.data();
            const double* __restrict py = wy.data();
            const double* __restrict pz = wz.data();
            const double* __restrict pr = wr.data();
            const double* __restrict ps = ws.data();
            double* __restrict pk = wsum.data();
            double* __restrict pt = row.data();
            double* __restrict pn = near.data();
            for (size_t b = a + 1; b < nw; ++b) {
                const double dx = px[b] - xi, dy = py[b] - yi, dz = pz[b] - zi;
                const double r = std::sqrt(dx * dx + dy * dy + dz * dz), ir = 1 / r;
                const double rk = pr[b], sk = ps[b];
                const double s1 = sk * ir, s2 = si * ir;
                const double t1 = series(s1, ir), t2 = series(s2, ir);
                const bool f1 = (s1 < 0.2) & (r - sk >= ri), f2 = (s2 < 0.2) & (r - si >= rk);
                pt[b] = f1 ? t1 : 0.0;
                pk[b] += f2 ? t2 : 0.0;
                pn[b] = f1 & f2 ? 0.0 : 1.0;
            }
            double& sumi = sum[size_t(with[a])];
            for (size_t b = a + 1; b < nw; ++b) sumi -= row[b];
            for (size_t b = a + 1; b < nw; ++b) {
                if (!near[b]) continue;
                const double dx = wx[b] - xi, dy = wy[b] - yi, dz = wz[b] - zi;
                const double r = std::sqrt(dx * dx + dy * dy + dz * dz), ir = 1 / r;
                const double rk = wr[b], sk = ws[b];
                const double s1 = sk * ir, s2 = si * ir;
                if (!(s1 < 0.2 && r - sk >= ri) && ri < r + sk) sumi -= descreen(ri, r, ir, sk);
                if (!(s2 < 0.2 && r - si >= rk) && rk < r + si) wsum[b] += descreen(rk, r, ir, si);
            }
        }
        for (size_t a = 0; a < nw; ++a) sum[size_t(with[a])] -= wsum[a];
        for (int i = 1; i <= n; ++i)
            SOLUTE.rborn[size_t(i)] = has(i) ? std::max(roff[size_t(i)], 1 / sum[size_t(i)]) : 0.0;
        // A negative sum gives a negative reciprocal: the offset radius stands.
        for (int i = 1; i <= n; ++i)
            if (has(i) && sum[size_t(i)] <= 0) SOLUTE.rborn[size_t(i)] = roff[size_t(i)];
        for (int i = 1; i <= n; ++i)
            born_from_sum[size_t(i)] = has(i) && sum[size_t(i)] > 0 && 1 / sum[size_t(i)] > roff[size_t(i)];
    } else {
        std::vector<double> rad(size_t(n + 1), 0.0);
        for (int i = 1; i <= n; ++i) rad[size_t(i)] = has(i) ? roff[size_t(i)] : 0.0;
        SurfaceAtom sa("SURFATOM", true);
        std::vector<std::pair<int, std::array<double, 3>>> dv;
        for (int i = 1; i <= n; ++i) {
            if (!has(i)) {
                SOLUTE.rborn[size_t(i)] = 0;
                continue;
            }
            double r = roff[size_t(i)], step = 0.1, sum = 0;
            // The shells' area derivatives, each weighted by its share of the sum.
            auto& slope = born_slope[size_t(i)];
            while (true) {
                const double rh = r + 0.5 * step;
                rad[size_t(i)] = rh;
                double area = 0;
                dv.clear();
                double s4 = 0;
                if (sa.compute(i, rad, 1.0, s4, &dv)) area = s4 * rh * rh;
                else dv.clear();
                const double f = area / (FOURPI * rh * rh);
                if (f < 0.99) {
                    const double c = (1 / r - 1 / (r + step)) / (FOURPI * rh * rh);
                    sum += f * (1 / r - 1 / (r + step));
                    for (const auto& [a, g] : dv) slope.push_back({a, {c * g[0], c * g[1], c * g[2]}});
                    r += step;
                    step *= 1.5;
                } else {
                    const double R = 1 / (sum + 1 / r);
                    SOLUTE.rborn[size_t(i)] = R;
                    // dR = -R^2 d(sum).
                    for (auto& [a, g] : slope)
                        for (double& v : g) v *= -R * R;
                    rad[size_t(i)] = roff[size_t(i)];
                    break;
                }
            }
        }
    }
    if (INFORM.debug) {
        const int iw = IOUNIT.iout;
        fwrite(iw, "(/,' Born Radius for each Atom :',/)");
        for (int i = 1; i <= n; i += 5) {
            std::string line = " ";
            for (int k = i; k <= std::min(n, i + 4); ++k)
                line += fformat("(I7,F8.3)", {k, SOLUTE.rborn[size_t(k)]});
            fwrite(iw, "(A)", line);
        }
    }
}

// ---------------------------------------------------------------- generalized Born

namespace {

struct GbPair {
    double e = 0, de = 0, d2e = 0, dr = 0;  // dr: de / r
    double dp = 0;                           // de / dP, P the product of the two Born radii
};

// Pair energy and its first two derivatives by r, shifted at rm and smoothed beyond the taper.
[[gnu::always_inline]] inline GbPair gb_pair(double fab, double P, double r2, bool second, bool bydp = false) {
    GbPair p;
    const double r = std::sqrt(r2);
    // Beyond an exponent of -50 the Gaussian term P exp(-x) = r2 exp(-x) / (4 x) is below half a
    // unit in the last place of r2 (and r exp(-x) / 4 below that of r): it is left out, which
    // gives the same doubles and saves the exponential of most distant pairs.
    const double q = 0.25 / P, x = r2 * q;
    const double E = x < 50 ? std::exp(-x) : 0.0;
    const double g = std::sqrt(r2 + P * E), ig = 1 / g;
    const double rm = (SHUNT.off + SHUNT.cut) / 2, xm = rm * rm * q;
    const double Em = xm < 700 ? std::exp(-xm) : 0.0;
    const double igm = xm < 700 ? 1 / std::sqrt(rm * rm + P * Em) : 1 / rm;
    const double g3 = g * g * g, ig3 = ig * ig * ig;
    double e = fab * (ig - igm);
    // d(P exp(-r2/(4P)))/dP = exp(-r2/(4P)) (1 + r2/(4P)), at r and at rm.
    double dp = bydp ? fab * (-E * (1 + x) * 0.5 * ig3 + Em * (1 + xm) * 0.5 * igm * igm * igm) : 0.0;
    const double dr0 = fab * (E / 4 - 1) * ig3;
    double de = r * dr0;
    double d2e = 0;
    if (second) {
        const double t = r - r * E / 4;
        d2e = fab * (3 * t * t / (g3 * g * g) - (1 - E / 4 + r2 * E / (8 * P)) / g3);
    }
    if (r2 > SHUNT.cut2) {
        const auto& c = SHUNT.c;
        const auto& f = SHUNT.f;
        const double r3 = r2 * r, r4 = r2 * r2, r5 = r4 * r, r6 = r3 * r3, r7 = r6 * r;
        const double T = c[0] + c[1] * r + c[2] * r2 + c[3] * r3 + c[4] * r4 + c[5] * r5;
        const double dT = c[1] + 2 * c[2] * r + 3 * c[3] * r2 + 4 * c[4] * r3 + 5 * c[5] * r4;
        const double d2T = 2 * c[2] + 6 * c[3] * r + 12 * c[4] * r2 + 20 * c[5] * r3;
        const double S = f[0] + f[1] * r + f[2] * r2 + f[3] * r3 + f[4] * r4 + f[5] * r5 + f[6] * r6 + f[7] * r7;
        const double dS = f[1] + 2 * f[2] * r + 3 * f[3] * r2 + 4 * f[4] * r3 + 5 * f[5] * r4 + 6 * f[6] * r5 +
                          7 * f[7] * r6;
        const double d2S = 2 * f[2] + 6 * f[3] * r + 12 * f[4] * r2 + 20 * f[5] * r3 + 30 * f[6] * r4 + 42 * f[7] * r5;
        const double e0 = e, de0 = de;
        dp *= T;
        d2e = d2e * T + 2 * de0 * dT + e0 * d2T + fab * d2S;
        de = de0 * T + e0 * dT + fab * dS;
        e = e0 * T + fab * S;
    }
    p.e = e, p.de = de, p.d2e = d2e, p.dp = dp;
    // Untapered, de / r needs no quotient.
    p.dr = r2 > SHUNT.cut2 ? de / r : dr0;
    return p;
}

// The pair loops of egbsa, egbsa1 and egbsa3 (form 0, 1, 3).
// With dedr, also the energy's derivative by every atom's Born radius.
void gb_loop(int form, double& etot, std::vector<std::array<double, 3>>* de, std::vector<double>* ae,
             std::vector<double>* dedr = nullptr) {
    etot = 0;
    const int n = ATOMST.n;
    if (de) de->assign(size_t(n + 1), {0, 0, 0});
    if (ae) ae->assign(size_t(n + 1), 0.0);
    if (dedr) dedr->assign(size_t(n + 1), 0.0);
    const bool bydp = dedr != nullptr;
    // A site with itself carries half its pair energy, whose P is the radius squared: both
    // halves of d(R^2) land on the one radius.
    auto radius_share = [&](int i, int k, double dp) {
        if (i == k) {
            (*dedr)[size_t(i)] += dp * SOLUTE.rborn[size_t(i)];
        } else {
            (*dedr)[size_t(i)] += dp * SOLUTE.rborn[size_t(k)];
            (*dedr)[size_t(k)] += dp * SOLUTE.rborn[size_t(i)];
        }
    };
    const int ns = CHARGE.nion;
    if (ns == 0) return;
    switch_("CHARGE");
    auto pair = [&](int a, int b, int cell) {
        const int i = CHARGE.iion[size_t(a)], k = CHARGE.iion[size_t(b)];
        if (!USAGE.use[size_t(i)] && !USAGE.use[size_t(k)]) return;
        double xr = ATOMST.x[size_t(i)] - ATOMST.x[size_t(k)], yr = ATOMST.y[size_t(i)] - ATOMST.y[size_t(k)],
               zr = ATOMST.z[size_t(i)] - ATOMST.z[size_t(k)];
        if (cell > 0) image(xr, yr, zr, cell);
        else if (BOUND.use_image) image(xr, yr, zr, 0);
        const double r2 = xr * xr + yr * yr + zr * zr;
        if (r2 > SHUNT.off2) return;
        const double fab = GB_FACTOR * CHARGE.pchg[size_t(a)] * CHARGE.pchg[size_t(b)];
        const double P = SOLUTE.rborn[size_t(i)] * SOLUTE.rborn[size_t(k)];
        const GbPair p = gb_pair(fab, P, r2, false, bydp);
        double e = p.e;
        if (i == k) e *= 0.5;
        etot += e;
        if (bydp) radius_share(i, k, p.dp);
        if (form == 3) {
            ++ACTION.n[C_SOLV];
            if (i == k) (*ae)[size_t(i)] += e;
            else (*ae)[size_t(i)] += 0.5 * e, (*ae)[size_t(k)] += 0.5 * e;
        }
        if (form == 1) {
            if (cell > 0 || MOLCUL.molcule[size_t(i)] != MOLCUL.molcule[size_t(k)]) INTERT.einter += e;
            if (i != k || cell > 0) {
                const double g = p.dr;
                if (i != k) {
                    auto& di = (*de)[size_t(i)];
                    auto& dk = (*de)[size_t(k)];
                    di[0] += g * xr, di[1] += g * yr, di[2] += g * zr;
                    dk[0] -= g * xr, dk[1] -= g * yr, dk[2] -= g * zr;
                }
                // A site and its own image carry half the pair energy, so half its virial.
                if (BATH.isobaric) {
                    const double f = i == k ? 0.5 : 1.0;
                    MMVIRIAL.vir[0] += f * g * xr * xr, MMVIRIAL.vir[1] += f * g * yr * yr, MMVIRIAL.vir[2] += f * g * zr * zr;
                }
            }
        }
    };
    if (BOUND.use_image) {
        for (int a = 1; a <= ns; ++a)
            for (int b = a; b <= ns; ++b) pair(a, b, 0);
    } else {
        // The same pairs without images, from the sites' values gathered once; the gradient
        // and intermolecular sums of the outer site are kept locally.
        std::vector<double> sx(size_t(ns + 1)), sy(size_t(ns + 1)), sz(size_t(ns + 1)), sq(size_t(ns + 1)),
            sr(size_t(ns + 1));
        std::vector<int> satom(size_t(ns + 1)), smol(size_t(ns + 1));
        std::vector<char> suse(size_t(ns + 1));
        for (int a = 1; a <= ns; ++a) {
            const int i = CHARGE.iion[size_t(a)];
            satom[size_t(a)] = i, smol[size_t(a)] = MOLCUL.molcule[size_t(i)], suse[size_t(a)] = USAGE.use[size_t(i)];
            sx[size_t(a)] = ATOMST.x[size_t(i)], sy[size_t(a)] = ATOMST.y[size_t(i)], sz[size_t(a)] = ATOMST.z[size_t(i)];
            sq[size_t(a)] = CHARGE.pchg[size_t(a)], sr[size_t(a)] = SOLUTE.rborn[size_t(i)];
        }
        const double off2 = SHUNT.off2;
        const bool isobaric = BATH.isobaric;
        double einter = 0, vir[3] = {0, 0, 0};
        for (int a = 1; a <= ns; ++a) {
            const int i = satom[size_t(a)];
            const double xi = sx[size_t(a)], yi = sy[size_t(a)], zi = sz[size_t(a)], fa = GB_FACTOR * sq[size_t(a)],
                         ri = sr[size_t(a)];
            const bool usei = suse[size_t(a)];
            double gi[3] = {0, 0, 0};
            for (int b = a; b <= ns; ++b) {
                if (!usei && !suse[size_t(b)]) continue;
                const int k = satom[size_t(b)];
                const double xr = xi - sx[size_t(b)], yr = yi - sy[size_t(b)], zr = zi - sz[size_t(b)];
                const double r2 = xr * xr + yr * yr + zr * zr;
                if (r2 > off2) continue;
                const GbPair p = gb_pair(fa * sq[size_t(b)], ri * sr[size_t(b)], r2, false, bydp);
                double e = p.e;
                if (i == k) e *= 0.5;
                etot += e;
                if (bydp) radius_share(i, k, p.dp);
                if (form == 3) {
                    ++ACTION.n[C_SOLV];
                    if (i == k) (*ae)[size_t(i)] += e;
                    else (*ae)[size_t(i)] += 0.5 * e, (*ae)[size_t(k)] += 0.5 * e;
                }
                if (form == 1 && i != k) {
                    if (smol[size_t(a)] != smol[size_t(b)]) einter += e;
                    const double g = p.dr;
                    gi[0] += g * xr, gi[1] += g * yr, gi[2] += g * zr;
                    auto& dk = (*de)[size_t(k)];
                    dk[0] -= g * xr, dk[1] -= g * yr, dk[2] -= g * zr;
                    if (isobaric) vir[0] += g * xr * xr, vir[1] += g * yr * yr, vir[2] += g * zr * zr;
                }
            }
            if (form == 1) {
                auto& di = (*de)[size_t(i)];
                di[0] += gi[0], di[1] += gi[1], di[2] += gi[2];
            }
        }
        if (form == 1) {
            INTERT.einter += einter;
            if (isobaric) MMVIRIAL.vir[0] += vir[0], MMVIRIAL.vir[1] += vir[1], MMVIRIAL.vir[2] += vir[2];
        }
    }
    if (BOUND.use_replica)
        for (int a = 1; a <= ns; ++a)
            for (int b = a; b <= ns; ++b)
                for (int m = 1; m <= CELL.ncell; ++m) pair(a, b, m);
}

// Adds to de the gradient that reaches the energy through the Born radii, given the energy's
// derivative by each radius (the radii of the last computation, at this structure).
void born_chain(const std::vector<double>& dedr, std::vector<std::array<double, 3>>& de) {
    const int n = ATOMST.n;
    if (!born_pairwise) {
        for (int i = 1; i <= n; ++i) {
            const double w = dedr[size_t(i)];
            if (w == 0) continue;
            for (const auto& [a, g] : born_slope[size_t(i)])
                for (int c = 0; c < 3; ++c) de[size_t(a)][size_t(c)] += w * g[size_t(c)];
        }
        return;
    }
    // Descreening: R = 1/sum, d(sum_i) = -d(I(ri, r, s_k)) for each sphere k that reaches i.
    auto has = [](int i) { return SOLUTE.rsolv[size_t(i)] > 0; };
    for (int i = 1; i <= n; ++i) {
        if (!has(i)) continue;
        const double ri = SOLUTE.rsolv[size_t(i)] - 0.09, si = descreen_scale(ATMTYP.atomic[size_t(i)]) * ri;
        const double wi = born_from_sum[size_t(i)] ? dedr[size_t(i)] * SOLUTE.rborn[size_t(i)] * SOLUTE.rborn[size_t(i)]
                                                   : 0.0;
        for (int k = i + 1; k <= n; ++k) {
            if (!has(k)) continue;
            const double rk = SOLUTE.rsolv[size_t(k)] - 0.09, sk = descreen_scale(ATMTYP.atomic[size_t(k)]) * rk;
            const double wk = born_from_sum[size_t(k)]
                                  ? dedr[size_t(k)] * SOLUTE.rborn[size_t(k)] * SOLUTE.rborn[size_t(k)]
                                  : 0.0;
            if (wi == 0 && wk == 0) continue;
            const double dx = ATOMST.x[size_t(i)] - ATOMST.x[size_t(k)], dy = ATOMST.y[size_t(i)] - ATOMST.y[size_t(k)],
                         dz = ATOMST.z[size_t(i)] - ATOMST.z[size_t(k)];
            const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
            // dE/dr = dE/dR dR/dsum dsum/dr = dedr (-R^2) (-dI/dr).
            double c = 0;
            if (wi != 0 && ri < r + sk) c += wi * descreen_slope(ri, r, sk);
            if (wk != 0 && rk < r + si) c += wk * descreen_slope(rk, r, si);
            if (c == 0) continue;
            const double f = c / r;
            de[size_t(i)][0] += f * dx, de[size_t(i)][1] += f * dy, de[size_t(i)][2] += f * dz;
            de[size_t(k)][0] -= f * dx, de[size_t(k)][1] -= f * dy, de[size_t(k)][2] -= f * dz;
        }
    }
}

// The surface-area part and, with the generalized-Born switch on, the Born part (form 0, 1, 3).
void solv_term(int form) {
    const int n = ATOMST.n;
    ENERGI.e[C_SOLV] = 0;
    if (form == 1)
        for (int i = 1; i <= n; ++i) DERIV.d[C_SOLV][size_t(i)] = {0, 0, 0};
    if (form == 3) {
        ACTION.n[C_SOLV] = 0;
        for (int i = 1; i <= n; ++i) ANALYZ.a[C_SOLV][size_t(i)] = 0;
    }
    std::vector<double> rad(SOLUTE.rsolv.begin(), SOLUTE.rsolv.begin() + n + 1),
        wt(SOLUTE.asolv.begin(), SOLUTE.asolv.begin() + n + 1);
    double total = 0;
    std::vector<double> aes;
    std::vector<std::array<double, 3>> des;
    surface(total, aes, des, rad, wt, 1.4);
    ENERGI.e[C_SOLV] += total;
    for (int i = 1; i <= n; ++i) {
        if (form == 1)
            for (int c = 0; c < 3; ++c) DERIV.d[C_SOLV][size_t(i)][size_t(c)] += des[size_t(i)][size_t(c)];
        if (form == 3) ANALYZ.a[C_SOLV][size_t(i)] += aes[size_t(i)];
    }
    if (form == 3) ACTION.n[C_SOLV] += n;
    if (POTENT.use[T_BORN]) {
        born();
        double e = 0;
        if (form == 0) {
            egbsa(e);
        } else if (form == 1) {
            // Radii computed at this structure move with it: their share of the gradient joins
            // the one at fixed radii.
            std::vector<double> dedr;
            gb_loop(1, e, &des, nullptr, born_fresh ? &dedr : nullptr);
            if (born_fresh) born_chain(dedr, des);
            for (int i = 1; i <= n; ++i)
                for (int c = 0; c < 3; ++c) DERIV.d[C_SOLV][size_t(i)][size_t(c)] += des[size_t(i)][size_t(c)];
        } else {
            egbsa3(e, aes);
            for (int i = 1; i <= n; ++i) ANALYZ.a[C_SOLV][size_t(i)] += aes[size_t(i)];
        }
        ENERGI.e[C_SOLV] += e;
    }
    if (form == 3) {
        bool header = false;
        for (int i = 1; i <= n; ++i) {
            const double v = ANALYZ.a[C_SOLV][size_t(i)];
            if (!(INFORM.debug || (INFORM.verbose && std::fabs(v) > 25.0))) continue;
            if (!header)
                fwrite(IOUNIT.iout, "(/,' Individual Atomic Solvation Energy',' Terms :',/,/,' Type',11X,'Atom Name',42X,"
                                    "'Energy',/)");
            header = true;
            fwrite(IOUNIT.iout, "(' Solvate',7X,I5,'-',A3,37X,F12.4)", i, fitted(ATMTYP.name[size_t(i)], 3), v);
        }
    }
}

}  // namespace

void egbsa(double& e) { gb_loop(0, e, nullptr, nullptr); }
void egbsa1(double& e, std::vector<std::array<double, 3>>& de) { gb_loop(1, e, &de, nullptr); }
void egbsa3(double& e, std::vector<double>& ae) { gb_loop(3, e, nullptr, &ae); }

void egbsa2(int i) {
    int a = 0;
    for (int s = 1; s <= CHARGE.nion; ++s)
        if (CHARGE.iion[size_t(s)] == i) {
            a = s;
            break;
        }
    if (a == 0) return;
    const double fa = -332.05382 * 0.9872286079182631 * CHARGE.pchg[size_t(a)];
    switch_("CHARGE");
    auto block = [&](int b, int cell) {
        const int k = CHARGE.iion[size_t(b)];
        double xr = ATOMST.x[size_t(i)] - ATOMST.x[size_t(k)], yr = ATOMST.y[size_t(i)] - ATOMST.y[size_t(k)],
               zr = ATOMST.z[size_t(i)] - ATOMST.z[size_t(k)];
        if (cell > 0) image(xr, yr, zr, cell);
        else if (BOUND.use_image) image(xr, yr, zr, 0);
        const double r2 = xr * xr + yr * yr + zr * zr;
        if (r2 > SHUNT.off2 || r2 == 0) return;
        const double P = SOLUTE.rborn[size_t(i)] * SOLUTE.rborn[size_t(k)];
        const GbPair p = gb_pair(fa * CHARGE.pchg[size_t(b)], P, r2, true);
        const double r = std::sqrt(r2), g1 = p.de / r, h = (p.d2e - g1) / r2;
        const double d[3] = {xr, yr, zr};
        for (int m = 0; m < 3; ++m)
            for (int c = 0; c < 3; ++c) {
                const double v = h * d[m] * d[c] + (m == c ? g1 : 0.0);
                HESSN.h[size_t(m)][size_t(i)][size_t(c)] += v;
                HESSN.h[size_t(m)][size_t(k)][size_t(c)] -= v;
            }
    };
    for (int b = 1; b <= CHARGE.nion; ++b)
        if (CHARGE.iion[size_t(b)] != i) block(b, 0);
    if (BOUND.use_replica)
        for (int b = 1; b <= CHARGE.nion; ++b)
            for (int m = 1; m <= CELL.ncell; ++m) block(b, m);
}

void esolv() { solv_term(0); }
void esolv1() { solv_term(1); }
void esolv3() { solv_term(3); }
void esolv2(int i) {
    if (POTENT.use[T_BORN]) egbsa2(i);
}

// ---------------------------------------------------------------- potential smoothing

void smooth() {
    WARP.deform = 0.0, WARP.difft = 0.000156, WARP.diffv = 0.0014, WARP.diffi = 0.0225, WARP.difftors = 0.0225;
    WARP.diffvdw = 1.0, WARP.diffc = 1.0;
    WARP.use_smooth = fitted(PARAMS.forcefield, 20) == fitted("SMOOTH", 20);
    auto read_real = [](const std::string& line, int next, double& v) {
        double t = 0;
        FreeList fl(rest_of(line, next));
        if (!fl.real(t)) return false;
        v = t;
        return true;
    };
    if (WARP.use_smooth) {
        bool seen = false;
        for (const std::string& line : KEYS.keyline) {
            int next = 1;
            if (keyword_of(line, next) != "DEFORM") continue;
            seen = true;
            read_real(line, next, WARP.deform);
        }
        if (!seen) {
            std::string arg;
            bool exist = false;
            nextarg(arg, exist);
            double v = 0;
            if (exist && FreeList(arg).real(v)) {
                WARP.deform = v;
            } else {
                if (WARP.use_dem) {
                    WARP.deform = 200.0;
                    fwrite(IOUNIT.iout, "(/,' Enter the Initial Mean Squared Gaussian',' Width [200.0] :  ',$)");
                } else {
                    fwrite(IOUNIT.iout, "(/,' Enter the Potential Surface Smoothing',' Parameter [0.0] :  ',$)");
                }
                std::fflush(nullptr);
                std::string answer;
                if (std::getline(std::cin, answer) && FreeList(fitted(answer, 80)).real(v)) WARP.deform = v;
            }
        }
    }
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        const std::string k = keyword_of(line, next);
        if (k == "DIFFUSE-BOND") read_real(line, next, WARP.difft);
        else if (k == "DIFFUSE-ANGLE") read_real(line, next, WARP.diffv);
        else if (k == "DIFFUSE-IMPROPER") read_real(line, next, WARP.diffi);
        else if (k == "DIFFUSE-TORSION") read_real(line, next, WARP.difftors);
        else if (k == "DIFFUSE-VDW") read_real(line, next, WARP.diffvdw);
        else if (k == "DIFFUSE-CHARGE") read_real(line, next, WARP.diffc);
    }
    if (WARP.use_dem)
        for (int i = 1; i <= ATOMST.n; ++i) WARP.m2[size_t(i)] = WARP.deform;
}

// ---------------------------------------------------------------- error functions

void erfcore(double x, double& result, int selector) {
    static const double a[5] = {3.1611237438705655, 113.864154151050156, 377.485237685302021, 3209.37758913846947,
                                0.185777706184603153};
    static const double b[4] = {23.6012909523441209, 244.024637934444173, 1282.61652607737228, 2844.23683343917062};
    static const double c[9] = {0.564188496988670089, 8.88314979438837594, 66.1191906371416295,
                                298.635138197400131,  881.952221241769090, 1712.04761263407058,
                                2051.07837782607147,  1230.33935479799725, 2.15311535474403846e-8};
    static const double d[8] = {15.7449261107098347, 117.693950891312499, 537.181101862009858, 1621.38957456669019,
                                3290.79923573345963, 4362.61909014324716, 3439.36767414372164, 1230.33935480374942};
    static const double p[6] = {0.305326634961232344, 0.360344899949804439, 0.125781726111229246,
                                0.0160837851487422766, 6.58749161529837803e-4, 0.0163153871373020978};
    static const double q[5] = {2.56852019228982242, 1.87295284992346725, 0.527905102951428412,
                                0.0605183413124413191, 0.00233520497626869185};
    const double thresh = 0.46875, four = 4.0, xsmall = 1.11e-16, xbig = 26.543, sqrpi = 0.5641895835477563,
                 sixten = 16.0;
    const double y = std::fabs(x);
    double r;
    if (y <= thresh) {
        const double s = y > xsmall ? y * y : 0.0;
        double num = a[4] * s, den = s;
        for (int i = 0; i < 3; ++i) num = (num + a[i]) * s, den = (den + b[i]) * s;
        const double erfv = x * (num + a[3]) / (den + b[3]);
        result = selector == 0 ? erfv : 1 - erfv;
        return;
    }
    if (y <= four) {
        double num = c[8] * y, den = y;
        for (int i = 0; i < 7; ++i) num = (num + c[i]) * y, den = (den + d[i]) * y;
        r = (num + c[7]) / (den + d[7]);
        const double t = std::floor(y * sixten) / sixten, u = (y - t) * (y + t);
        r = std::exp(-(t * t + u)) * r;
    } else if (y >= xbig) {
        r = 0;
    } else {
        const double s = 1 / (y * y);
        double num = p[5] * s, den = s;
        for (int i = 0; i < 4; ++i) num = (num + p[i]) * s, den = (den + q[i]) * s;
        r = s * (num + p[4]) / (den + q[4]);
        r = (sqrpi - r) / y;
        const double t = std::floor(y * sixten) / sixten, u = (y - t) * (y + t);
        r = std::exp(-(t * t + u)) * r;
    }
    if (selector == 0) {
        result = (0.5 - r) + 0.5;
        if (x < 0) result = -result;
    } else {
        result = x < 0 ? 2 - r : r;
    }
}

double erf_(double x) {
    double r;
    erfcore(x, r, 0);
    return r;
}
double erfc_(double x) {
    double r;
    erfcore(x, r, 1);
    return r;
}

double erfinv(double x) {
    static const double a[4] = {0.886226899, -1.645349621, 0.914624893, -0.140543331};
    static const double b[4] = {-2.118377725, 1.442710462, -0.329097515, 0.012229801};
    static const double c[4] = {-1.970840454, -1.624906493, 3.429567803, 1.641345311};
    static const double d[2] = {3.5438892, 1.6370678};
    double y;
    if (std::fabs(x) <= 0.7) {
        const double z = x * x;
        y = x * (((a[3] * z + a[2]) * z + a[1]) * z + a[0]) / ((((b[3] * z + b[2]) * z + b[1]) * z + b[0]) * z + 1);
    } else if (x > 0.7 && x < 1) {
        const double z = std::sqrt(-std::log((1 - x) / 2));
        y = (((c[3] * z + c[2]) * z + c[1]) * z + c[0]) / ((d[1] * z + d[0]) * z + 1);
    } else if (x < -0.7 && x > -1) {
        const double z = std::sqrt(-std::log((1 + x) / 2));
        y = -(((c[3] * z + c[2]) * z + c[1]) * z + c[0]) / ((d[1] * z + d[0]) * z + 1);
    } else {
        fwrite(IOUNIT.iout, "(/,' ERFINV  --  Illegal Argument to Inverse',' Error Function')");
        fatal();
    }
    for (int k = 0; k < 2; ++k) y -= (std::erf(y) - x) / (1.1283791670955126 * std::exp(-y * y));
    return y;
}

double maxwell(double mass, double temper) {
    // Twice the Boltzmann constant per atomic mass unit, Angstrom^2 / s^2 / K.
    const double c = 1.6628687e24 * temper / mass;
    const double u1 = random(), u2 = random(), u3 = random();
    const double x1 = erfinv(u1), x2 = erfinv(u2), x3 = erfinv(u3);
    return std::sqrt(c) * std::sqrt(x1 * x1 + x2 * x2 + x3 * x3);
}

}  // namespace korvid
