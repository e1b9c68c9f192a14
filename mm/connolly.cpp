// Connolly's analytical molecular surface: neighbours, tori, probe placement and concave faces,
// saddle and convex faces, and the areas and volumes of all faces with the spindle and lens
// corrections.
#include "mm/connolly.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/format.h"
#include "mm/mm.h"

namespace korvid {

namespace {

constexpr double PI = 3.141592653589793;
constexpr double TWOPI = 2 * PI;

Faces& F = FACES;

// The fatal stop of the whole construction.
[[noreturn]] void error(const std::string& message) {
    std::string m = message.substr(0, 60);
    while (!m.empty() && m.back() == ' ') m.pop_back();
    fwrite(IOUNIT.iout, "(/,' CONNOLLY  --  ',A)", m);
    fatal();
}

Vec3 sub(const Vec3& x, const Vec3& y) { return {x[0] - y[0], x[1] - y[1], x[2] - y[2]}; }
Vec3 add(const Vec3& x, const Vec3& y) { return {x[0] + y[0], x[1] + y[1], x[2] + y[2]}; }
Vec3 scale(double s, const Vec3& x) { return {s * x[0], s * x[1], s * x[2]}; }
// The base point comes first: axpy(y, s, x) is y + s x, so axpy(a, 0.25, sub(b, a)) is the point a
// quarter of the way from a to b.
Vec3 axpy(const Vec3& y, double s, const Vec3& x) { return {y[0] + s * x[0], y[1] + s * x[1], y[2] + s * x[2]}; }

Vec3 vcross(const Vec3& x, const Vec3& y) {
    return {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
}
double dot(const Vec3& x, const Vec3& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; }
double anorm(const Vec3& x) {
    const double s = dot(x, x);
    return std::sqrt(s < 0 ? 0.0 : s);
}
// Needs a vector of nonzero length. A zero vector divides 0 by 0 and gives NaN components, which
// then spread into later sums without any stop. Callers that can meet one test first, as cirpln
// does with anorm.
Vec3 vnorm(const Vec3& x) {
    const double l = anorm(x);
    return {x[0] / l, x[1] / l, x[2] / l};
}
double dist2(const Vec3& x, const Vec3& y) {
    const Vec3 d = sub(x, y);
    return dot(d, d);
}
// Signed volume of the box on x, y and z: positive for a right-handed set, and reversed when two
// arguments change places. The vertex order of the concave faces and the inside tests rest on this
// sign.
double triple(const Vec3& x, const Vec3& y, const Vec3& z) { return dot(vcross(x, y), z); }
// Rounding can carry the cosine of two nearly parallel vectors just past 1, where acos and asin
// return NaN.
double clamp1(double x) { return std::clamp(x, -1.0, 1.0); }
// Angle from x to y in [0, 2 pi): the arc cosine, turned past pi when hand (x cross y).axis < 0.
double vecang(const Vec3& x, const Vec3& y, const Vec3& axis, double hand) {
    // If either vector is zero, d is 0 as well, and the angle comes out as pi/2 instead of NaN.
    const double a = anorm(x) * anorm(y);
    const double d = dot(x, y);
    const double ang = std::acos(clamp1(a == 0 ? d : d / a));
    // Example with axis z and hand 1: from (1,0,0) to (0,-1,0) the arc cosine is pi/2 and the
    // triple product is -1, so the result is 3 pi/2. With hand -1 the same pair gives pi/2.
    return hand * triple(x, y, axis) < 0 ? TWOPI - ang : ang;
}

template <class T>
void fresh(std::vector<T>& v, int n) {
    // One element more than n, so that the numbers 1 to n index directly and element 0 stays a
    // blank entry. The old contents are dropped.
    v.assign(size_t(n + 1), T{});
}

// Torus of atoms i and j: centre, radius, axis; false when the probe cannot touch both.
bool gettor(int i, int j, Vec3& centre, double& radius, Vec3& axis) {
    const Vec3 dij = sub(F.a[size_t(j)], F.a[size_t(i)]);
    const double d2 = dot(dij, dij), d = std::sqrt(d2);
    const double ri = F.ar[size_t(i)], rj = F.ar[size_t(j)], p = F.pr;
    // The probe centre is at distance ri + p from i and rj + p from j, which fixes a triangle with
    // base d. t1 < 0 means the atoms are too far apart for it, t2 < 0 that one sphere lies too
    // deep inside the other. Coincident centres must not get here, as d2 is a divisor below;
    // neighbor() drops such atoms beforehand.
    const double t1 = (ri + rj + 2 * p) * (ri + rj + 2 * p) - d2, t2 = d2 - (ri - rj) * (ri - rj);
    if (t1 < 0 || t2 < 0) return false;
    // f is the position of the torus centre along i to j as a fraction of d. It can leave the
    // range 0 to 1 when one sphere is much larger. With ri = 4, rj = 2, p = 1 and d = 4 it is 0.5
    // (1 + (25 - 9) / 16) = 1, so the centre falls on atom j.
    const double f = 0.5 * (1 + ((ri + p) * (ri + p) - (rj + p) * (rj + p)) / d2);
    centre = axpy(F.a[size_t(i)], f, dij);
    // Height of that triangle over its base. For ri = 4, rj = 2, p = 1, d = 4: t1 = 64 - 16 = 48,
    // t2 = 16 - 4 = 12, and sqrt(576) / 8 = 3, which is rj + p as expected with the centre on j.
    radius = std::sqrt(t1 * t2) / (2 * d);
    axis = scale(1 / d, dij);
    return true;
}

// Probe positions touching atoms i, j and k (i < j): base +- height normal.
void getprb(int i, int j, int k, bool& ok, bool& blocked, Vec3& base, double& height, Vec3& normal) {
    // Three outcomes: ok means two probe positions exist, blocked means atom k covers the whole
    // ring of torus i-j, and both false means k does not meet the ring. base, height and normal
    // are set completely just when ok is true.
    ok = blocked = false;
    Vec3 bij, uij, bik, uik;
    double rij, rik;
    if (!gettor(i, j, bij, rij, uij)) return;
    const double rk = F.ar[size_t(k)], p = F.pr;
    const double dk2 = dist2(F.a[size_t(k)], bij);
    // The mean squared distance from the points of the ring to atom k is rij^2 + dk2. If the ring
    // does not cross the expanded sphere of k, it is wholly inside or wholly outside, and dk2 <= s
    // then tells which.
    const double s = (rk + p) * (rk + p) - rij * rij;
    // For k < j the caller has no use for the probe positions and asks just whether k blocks the
    // ring. When the blocking test must fail anyway, the remaining work is saved.
    if (k < j && (s <= 0 || dk2 > s)) return;
    if (!gettor(i, k, bik, rik, uik)) return;
    const double sw = std::sin(std::acos(clamp1(dot(uij, uik))));
    // The three atoms are in line, so the points of the ring are all equally far from k: it covers
    // the ring entirely or nowhere, and there is no atom plane to build on.
    if (sw == 0) {
        blocked = s > 0 && dk2 <= s;
        return;
    }
    normal = scale(1 / sw, vcross(uij, uik));
    const Vec3 t = vcross(normal, uij);
    // t lies in the atom plane at right angles to uij, and its component along uik is sw. Dividing
    // by sw therefore gives the step from bij, along the plane of the first torus, that reaches
    // the plane of the second. base is the point of the atom plane in both, and the probes stand
    // straight above and below it.
    base = axpy(bij, dot(uik, sub(bik, bij)) / sw, t);
    const double ri = F.ar[size_t(i)];
    // Pythagoras on the triangle atom i, base, probe centre. A negative value means that the
    // expanded spheres have no common point, which again leaves the ring either covered by k or
    // untouched.
    const double h2 = (ri + p) * (ri + p) - dist2(F.a[size_t(i)], base);
    if (h2 < 0) {
        blocked = s > 0 && dk2 <= s;
        return;
    }
    ok = true;
    height = std::sqrt(h2);
}

// Appends a concave edge to the list of its temporary torus: ttfe is the head, ttle the tail,
// enext the link. There is one link per edge, so an edge can be in one list at a time. Torus 0,
// the mark for a pair without a torus, stops the run here.
void inedge(int edge, int torus) {
    if (edge < 1) error("Bad Edge Number in INEDGE");
    if (torus < 1) error("Bad Torus Number in INEDGE");
    const size_t t = size_t(torus);
    if (F.ttfe[t] == 0) {
        F.ttfe[t] = edge;
    } else {
        F.enext[size_t(F.ttle[t])] = edge;
    }
    F.ttle[t] = edge;
    F.enext[size_t(edge)] = 0;
}

// The counterpart of inedge for convex edges, which are chained by atom: afe is the head, ale the
// tail, epnext the link. contact() walks this chain to assemble the boundary cycles of the atom.
void ipedge(int edge, int atom) {
    if (edge < 1) error("Bad Edge Number in IPEDGE");
    if (atom < 1) error("Bad Atom Number in IPEDGE");
    const size_t m = size_t(atom);
    if (F.afe[m] == 0) {
        F.afe[m] = edge;
    } else {
        F.epnext[size_t(F.ale[m])] = edge;
    }
    F.ale[m] = edge;
    F.epnext[size_t(edge)] = 0;
}

}  // namespace

// Marks the atoms that take no part in F.skip and gives the others a sorted list of the atoms near
// enough to touch a common probe. Each such pair is entered twice, once under either atom. The
// lists lie end to end in F.cls; F.acls holds the first and last index, or {0, 0} for an atom
// without neighbours.
void neighbor() {
    const int n = F.na;
    const double p = F.pr;
    auto& a = F.a;
    auto& r = F.ar;
    // Spheres inside another sphere take no part.
    for (int i = 1; i < n; ++i) {
        if (F.skip[size_t(i)]) continue;
        for (int j = i + 1; j <= n; ++j) {
            if (F.skip[size_t(j)]) continue;
            const double dr = r[size_t(i)] - r[size_t(j)];
            // The comparison is strict, so the radii must differ when it holds, and the larger
            // sphere is kept. With radii 3 and 1 at distance 1.5, 2.25 < 4 drops the smaller one.
            // Equal spheres on one point give 0 < 0 and are left to the cube step below.
            if (dist2(a[size_t(i)], a[size_t(j)]) < dr * dr) {
                if (r[size_t(i)] >= r[size_t(j)]) F.skip[size_t(j)] = 1;
                else F.skip[size_t(i)] = 1;
            }
        }
    }
    // The grid of cubes of edge twice the largest radius plus probe.
    Vec3 lo = a[1];
    double rmax = 0;
    for (int i = 1; i <= n; ++i) {
        for (int x = 0; x < 3; ++x) lo[size_t(x)] = std::min(lo[size_t(x)], a[size_t(i)][size_t(x)]);
        rmax = std::max(rmax, r[size_t(i)]);
    }
    // Two atoms that touch a common probe are at most ri + rj + 2p apart, which never exceeds w. A
    // neighbour is thus in the same or an adjacent cube. With largest radius 1.8 and probe 1.4, w
    // is 6.4, and an offset of 13 falls in cube int(2.03 + 1) = 3.
    const double w = 2 * (rmax + p);
    std::vector<std::array<int, 3>> ico(size_t(n + 1));
    for (int i = 1; i <= n; ++i) {
        for (int x = 0; x < 3; ++x) {
            // With every radius and the probe 0 no atom takes part; all share cube 1.
            const int k = w > 0 ? int((a[size_t(i)][size_t(x)] - lo[size_t(x)]) / w + 1) : 1;
            if (k < 1) error("Cube Coordinate Too Small");
            if (k > MAXCUBE_C) error("Cube Coordinate Too Large");
            ico[size_t(i)][size_t(x)] = k;
        }
    }
    // The atoms of a cube form a chain: head gives the first atom, next the following one, and 0
    // ends it. The skipped atoms are never entered.
    std::vector<int> head(size_t((MAXCUBE_C + 1) * (MAXCUBE_C + 1) * (MAXCUBE_C + 1)), 0), next(size_t(n + 1), 0);
    auto cube = [&](int x, int y, int z) -> int& { return head[size_t((x * (MAXCUBE_C + 1) + y) * (MAXCUBE_C + 1) + z)]; };
    for (int i = 1; i <= n; ++i) {
        if (F.skip[size_t(i)]) continue;
        int& h = cube(ico[size_t(i)][0], ico[size_t(i)][1], ico[size_t(i)][2]);
        if (h == 0) {
            h = i;
            continue;
        }
        int m = h;
        while (true) {
            // Atoms at the same point always share a cube, so walking this one chain finds them.
            // The later atom is dropped and the earlier kept; without this gettor would divide by
            // a zero distance.
            if (dist2(a[size_t(i)], a[size_t(m)]) <= 0) {
                F.skip[size_t(i)] = 1;
                break;
            }
            if (next[size_t(m)] == 0) {
                next[size_t(m)] = i;
                break;
            }
            m = next[size_t(m)];
        }
    }
    // Neighbour lists.
    int ncls = 0;
    std::vector<int> nbr;
    for (int i = 1; i <= n; ++i) {
        F.nosurf[size_t(i)] = F.skip[size_t(i)];
        F.acls[size_t(i)] = {0, 0};
        if (F.skip[size_t(i)]) continue;
        nbr.clear();
        const auto& ci = ico[size_t(i)];
        for (int z = std::max(1, ci[2] - 1); z <= std::min(MAXCUBE_C, ci[2] + 1); ++z)
            for (int y = std::max(1, ci[1] - 1); y <= std::min(MAXCUBE_C, ci[1] + 1); ++y)
                for (int x = std::max(1, ci[0] - 1); x <= std::min(MAXCUBE_C, ci[0] + 1); ++x)
                    for (int j = cube(x, y, z); j != 0; j = next[size_t(j)]) {
                        if (j == i || F.skip[size_t(j)]) continue;
                        const double s = r[size_t(i)] + r[size_t(j)] + 2 * p;
                        const Vec3 d = sub(a[size_t(j)], a[size_t(i)]);
                        // The comparison is strict, so spheres whose expanded surfaces just touch
                        // are not neighbours. The tests per axis come first and settle most
                        // distant atoms of the 27 cubes cheaply.
                        if (std::fabs(d[0]) < s && std::fabs(d[1]) < s && std::fabs(d[2]) < s && s * s > dot(d, d)) {
                            if (int(nbr.size()) >= MAXNBR) error("Too many Neighbors for Atom");
                            nbr.push_back(j);
                        }
                    }
        if (nbr.empty()) continue;
        // Ascending order is a requirement and not a convenience: place() finds common neighbours
        // by merging two of these lists.
        std::sort(nbr.begin(), nbr.end());
        F.acls[size_t(i)][0] = ncls + 1;
        for (int j : nbr) {
            if (ncls >= MAXCLS) error("Too many Neighboring Atom Pairs");
            F.cls[size_t(++ncls)] = j;
        }
        F.acls[size_t(i)][1] = ncls;
    }
}

// Gives a temporary torus to each neighbour pair i < j for which gettor succeeds. Whether it is
// exposed is not known yet. An atom that ends up in no torus keeps afree = 1 and later counts as a
// complete sphere.
void torus() {
    F.ntt = 0;
    for (int i = 1; i <= F.na; ++i) F.afree[size_t(i)] = 1;
    if (F.na < 2) return;
    for (int i = 1; i <= F.na; ++i) {
        if (F.nosurf[size_t(i)]) continue;
        for (int e = F.acls[size_t(i)][0]; e >= 1 && e <= F.acls[size_t(i)][1]; ++e) {
            // The torus number is stored at the entry of the lower atom alone; the mirror entry
            // under the higher atom keeps 0. place() can rely on this because it creates probes
            // for i < j < k and reads the lists of i and j at the entry for k.
            F.clst[size_t(e)] = 0;
            const int j = F.cls[size_t(e)];
            if (j < i) continue;
            Vec3 c, u;
            double rad;
            if (!gettor(i, j, c, rad, u)) continue;
            if (F.ntt >= MAXTT) error("Too many Temporary Tori");
            const size_t t = size_t(++F.ntt);
            F.afree[size_t(i)] = F.afree[size_t(j)] = 0;
            F.tta[t] = {i, j};
            F.clst[size_t(e)] = F.ntt;
            // Both flags start set. place() clears ttfree once a third atom meets or covers the
            // ring, and ttbur once a probe is placed on it; compress() settles the tori that still
            // have both.
            F.ttbur[t] = F.ttfree[t] = 1;
            F.ttfe[t] = F.ttle[t] = 0;
        }
    }
}

// Goes through the tori i-j and tries the probe positions against each common neighbour k. A
// position that overlaps no other common neighbour becomes a probe with three vertices, three
// concave edges and one concave face. Neighbours k < j are used just to find out whether the ring
// is blocked, so a triple makes its probes once, from its two lowest atoms.
void place() {
    F.nen = F.np = F.nfn = F.nv = 0;
    if (F.ntt == 0) return;
    const double p = F.pr;
    struct Mutual {
        int k, tik, tjk;
        double d2, rk2;
    };
    std::vector<Mutual> mnb;
    std::vector<int> order;
    for (int it = 1; it <= F.ntt; ++it) {
        const int i = F.tta[size_t(it)][0], j = F.tta[size_t(it)][1];
        // Mutual neighbours by merging the two sorted lists.
        mnb.clear();
        int ei = F.acls[size_t(i)][0], ej = F.acls[size_t(j)][0];
        const int li = F.acls[size_t(i)][1], lj = F.acls[size_t(j)][1];
        while (ei >= 1 && ej >= 1 && ei <= li && ej <= lj) {
            const int ki = F.cls[size_t(ei)], kj = F.cls[size_t(ej)];
            if (ki < kj) {
                ++ei;
            } else if (kj < ki) {
                ++ej;
            } else {
                if (int(mnb.size()) >= MAXMNB) error("Too many Mutual Neighbors");
                // The entries also carry the torus numbers of i-k and j-k, since a probe on the
                // triple belongs to all three tori.
                mnb.push_back({ki, F.clst[size_t(ei)], F.clst[size_t(ej)], 0, 0});
                ++ei, ++ej;
            }
        }
        // No third atom comes near, so the ring is complete: ttfree stays set and the torus counts
        // as exposed.
        if (mnb.empty()) {
            F.ttbur[size_t(it)] = 0;
            continue;
        }
        Vec3 bij, uij;
        double rij;
        gettor(i, j, bij, rij, uij);
        for (auto& m : mnb) {
            m.d2 = dist2(F.a[size_t(m.k)], bij);
            const double rk = F.ar[size_t(m.k)] + p;
            m.rk2 = rk * rk;
        }
        // Nearest to the torus centre first (equal distances in the order found).
        order.resize(mnb.size());
        // Just the collision test below uses this order, to meet a likely obstacle early. The
        // probes themselves are created in atom order, which decides the numbering of vertices,
        // edges and faces.
        for (size_t q = 0; q < mnb.size(); ++q) order[q] = int(q);
        std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return mnb[size_t(x)].d2 < mnb[size_t(y)].d2; });
        for (const auto& mk : mnb) {
            const int k = mk.k;
            bool ok, blocked;
            Vec3 base, normal;
            double height;
            getprb(i, j, k, ok, blocked, base, height, normal);
            if (blocked) {
                F.ttbur[size_t(it)] = 1;
                F.ttfree[size_t(it)] = 0;
                continue;
            }
            if (k < j || !ok) continue;
            const int tik = mk.tik, tjk = mk.tjk;
            for (double sgn : {1.0, -1.0}) {
                const Vec3 pc = axpy(base, sgn * height, normal);
                // The flags are cleared before the collision test on purpose: that the three
                // expanded spheres meet already shows that none of the rings is complete, even if
                // both probe positions turn out to be occupied.
                F.ttfree[size_t(it)] = 0;
                if (tik > 0) F.ttfree[size_t(tik)] = 0;
                if (tjk > 0) F.ttfree[size_t(tjk)] = 0;
                bool hit = false;
                for (int q : order) {
                    const Mutual& m = mnb[size_t(q)];
                    // Atom k touches the probe by construction, and rounding could make it look
                    // like an overlap. Atoms i and j need no such exception, as they are not in
                    // the list.
                    if (m.k == k) continue;
                    if (dist2(pc, F.a[size_t(m.k)]) <= m.rk2) {
                        hit = true;
                        break;
                    }
                }
                if (hit) continue;
                if (F.np >= MAXP) error("Too many Probe Positions");
                if (F.nv + 3 > MAXV) error("Too many Vertices");
                if (F.nen + 3 > MAXEN) error("Too many Concave Edges");
                if (F.nfn >= MAXFN) error("Too many Concave Faces");
                const int ip = ++F.np;
                F.ttbur[size_t(it)] = 0;
                if (tik > 0) F.ttbur[size_t(tik)] = 0;
                if (tjk > 0) F.ttbur[size_t(tjk)] = 0;
                F.p[size_t(ip)] = pc;
                const Vec3 vi = sub(F.a[size_t(i)], pc), vj = sub(F.a[size_t(j)], pc), vk = sub(F.a[size_t(k)], pc);
                // The atoms are ordered so that the triple product of the vectors from the probe
                // to them is not positive. The two probes on opposite sides of one triangle
                // thereby get opposite orders. measpm, measfn, depth and the sector tests in vam
                // depend on this order.
                const double det = triple(vi, vj, vk);
                const bool flip = det > 0;
                const std::array<int, 3> atoms = flip ? std::array<int, 3>{i, k, j} : std::array<int, 3>{i, j, k};
                F.pa[size_t(ip)] = atoms;
                for (int q = 0; q < 3; ++q) {
                    const int m = atoms[size_t(q)];
                    const size_t iv = size_t(++F.nv);
                    // The contact point divides the line from probe to atom in the ratio of the
                    // radii. With p = 1 and an atom radius of 3 the centres are 4 apart and the
                    // vertex is a quarter of the way, at distance 1 from the probe. With p = 0 it
                    // falls on the probe centre.
                    F.v[iv] = axpy(pc, p / (p + F.ar[size_t(m)]), sub(F.a[size_t(m)], pc));
                    F.va[iv] = m;
                    F.vp[iv] = ip;
                }
                const int v1 = F.nv - 2;
                // Torus q must match the atoms that edge q joins. The order i, j, k gives i-j,
                // j-k, k-i; the flipped order i, k, j gives i-k, k-j, j-i, which exchanges the
                // first and last entries.
                const int tori[3] = {flip ? tik : it, tjk, flip ? it : tik};
                std::array<int, 3> edges{};
                for (int q = 0; q < 3; ++q) {
                    const int ie = ++F.nen;
                    // The edges run round the face head to tail: for v1 = 7 they are (7,8), (8,9),
                    // (9,7). Two probes bounding one stretch of a torus cross it in opposite
                    // directions, which saddles() uses to tell starts from ends.
                    F.env[size_t(ie)] = {v1 + q, v1 + (q + 1) % 3};
                    inedge(ie, tori[q]);
                    edges[size_t(q)] = ie;
                }
                F.fnen[size_t(++F.nfn)] = edges;
            }
        }
    }
}

// Copies the exposed temporary tori to the final list under new numbers, with their geometry. The
// edge chains are not copied: tfe takes over the head and the links in enext serve on.
void compress() {
    F.nt = 0;
    for (int it = 1; it <= F.ntt; ++it) {
        // A torus whose common neighbours all miss its ring had no probe to clear ttbur, yet the
        // ring is fully exposed. Being free therefore overrules being buried.
        if (F.ttfree[size_t(it)]) F.ttbur[size_t(it)] = 0;
        if (F.ttbur[size_t(it)]) continue;
        if (F.nt >= MAXT) error("Too many NonBuried Tori");
        const size_t t = size_t(++F.nt);
        const int i = F.tta[size_t(it)][0], j = F.tta[size_t(it)][1];
        gettor(i, j, F.t[t], F.tr[t], F.tax[t]);
        F.ta[t] = {i, j};
        F.tfe[t] = F.ttfe[size_t(it)];
        F.tfree[t] = F.ttfree[size_t(it)];
        int count = 0;
        for (int e = F.tfe[t]; e != 0; e = F.enext[size_t(e)]) ++count;
        // An exposed stretch of the ring has a probe at its start and one at its end, so a torus
        // carries an even number of concave edges, 0 when it is free.
        if (count % 2 != 0) error("Odd Torus for Probes IP1 and IP2");
    }
}

// Gives each torus its two contact circles and cuts it into saddle faces. A face lies between two
// concave edges, and this step also creates its two convex edges, one on each atom. It needs the
// final tori of compress() and leaves the convex edges chained by atom for contact().
void saddles() {
    F.nc = F.nep = F.nfs = 0;
    // Atoms count as buried until a torus names them. Free atoms have no torus and so stay marked
    // here; contact() clears them.
    for (int i = 1; i <= F.na; ++i) F.afe[size_t(i)] = F.ale[size_t(i)] = 0, F.abur[size_t(i)] = 1;
    const double p = F.pr;
    auto new_edge = [&](int circle, int v1, int v2, int atom) {
        if (F.nep >= MAXEP) error("Too many Convex Edges");
        const int e = ++F.nep;
        F.epc[size_t(e)] = circle;
        F.epv[size_t(e)] = {v1, v2};
        ipedge(e, atom);
        return e;
    };
    auto new_face = [&]() {
        if (F.nfs >= MAXFS) error("Too many Saddle Faces");
        return ++F.nfs;
    };
    std::vector<int> ten, ord;
    std::vector<double> ang;
    std::vector<char> start;
    for (int it = 1; it <= F.nt; ++it) {
        const size_t t = size_t(it);
        int circ[2];
        for (int q = 0; q < 2; ++q) {
            const int m = F.ta[t][size_t(q)];
            F.abur[size_t(m)] = 0;
            if (F.nc >= MAXCIR) error("Too many Circles");
            const size_t ic = size_t(++F.nc);
            // While the probe rolls round the torus, its contact point on atom m traces a circle.
            // Both its centre and its radius are the torus ones shrunk towards the atom by r / (r
            // + p): with r = 3, p = 1 and torus radius 2 the factor is 0.75 and the circle radius
            // 1.5.
            const double f = F.ar[size_t(m)] / (F.ar[size_t(m)] + p);
            F.c[ic] = axpy(F.a[size_t(m)], f, sub(F.t[t], F.a[size_t(m)]));
            F.cr[ic] = f * F.tr[t];
            F.ca[ic] = m;
            F.ct[ic] = it;
            circ[q] = int(ic);
        }
        const int i = F.ta[t][0], j = F.ta[t][1];
        // The probe rolls all the way round, so the face has no concave edges and its convex edges
        // are full circles, marked by vertices 0, 0. As in the general case the edge on atom j
        // comes first and the one on atom i second; measfs relies on that order.
        if (F.tfree[t]) {
            const int fs = new_face();
            F.fsen[size_t(fs)] = {0, 0};
            const int ea = new_edge(circ[1], 0, 0, j);
            const int eb = new_edge(circ[0], 0, 0, i);
            F.fsep[size_t(fs)] = {ea, eb};
            continue;
        }
        ten.clear();
        for (int e = F.tfe[t]; e != 0; e = F.enext[size_t(e)]) {
            if (int(ten.size()) >= MAXTEN) error("Too many Edges for Torus");
            ten.push_back(e);
        }
        const int nte = int(ten.size());
        ang.assign(size_t(nte), 0.0);
        start.assign(size_t(nte), 0);
        Vec3 q1{};
        // Gives each edge the angle of its probe round the torus axis, counted from the first
        // probe. Past half a turn the triple product is negative and the arc cosine is completed
        // to the full angle, so pi/2 becomes 3 pi/2.
        for (int k = 0; k < nte; ++k) {
            const int sv = F.env[size_t(ten[size_t(k)])][0];
            Vec3 q = sub(F.p[size_t(F.vp[size_t(sv)])], F.t[t]);
            if (dot(q, q) <= 0) error("Probe on Torus Axis");
            q = vnorm(q);
            if (k == 0) {
                q1 = q;
            } else {
                const double a = std::acos(clamp1(dot(q, q1)));
                ang[size_t(k)] = triple(q1, q, F.tax[t]) < 0 ? TWOPI - a : a;
            }
            // A concave edge that leaves atom i opens a saddle face; one that leaves atom j closes
            // one.
            start[size_t(k)] = F.va[size_t(sv)] == i;
        }
        if (nte == 0) error("No Edges for Non-free Torus");
        if (nte % 2 != 0) error("Odd Number of Edges for Torus");
        // Order by angle: each edge after every edge of smaller or equal angle.
        ord.assign(1, 0);
        for (int k = 1; k < nte; ++k) {
            int after = -1;
            for (size_t q = 0; q < ord.size(); ++q) {
                if (ang[size_t(ord[q])] <= ang[size_t(k)]) after = int(q);
                else break;
            }
            // The first edge has angle 0 and is already in the list, so any proper angle finds a
            // place behind it. A NaN angle would end here.
            if (after < 0) error("Logic Error in SADDLES");
            ord.insert(ord.begin() + after + 1, k);
        }
        // Pair every start edge with the end edge that follows it.
        int pos = 0;
        while (pos < nte) {
            const int s = ord[size_t(pos)];
            if (!start[size_t(s)]) {
                ++pos;
                continue;
            }
            const int es = ten[size_t(s)];
            const int fs = new_face();
            F.fsen[size_t(fs)][0] = es;
            // Of each convex edge one end is known from the start edge. The zeros are filled in
            // below from the end edge, so that the boundary of the face runs on without a break:
            // out along j, back along i.
            const int ea = new_edge(circ[1], F.env[size_t(es)][1], 0, j);
            const int eb = new_edge(circ[0], 0, F.env[size_t(es)][0], i);
            // The list is circular: in the order end, start, end, start the last start is paired
            // with the end at position 0.
            int pp = (pos + 1) % nte;
            // Two starts can stand together when probes have nearly equal angles. The second is
            // exchanged with the end that must follow it; that start then stands at pp + 1, which
            // is where the search goes on.
            if (start[size_t(ord[size_t(pp)])]) {
                const int px = (pp + 1) % nte;
                if (start[size_t(ord[size_t(px)])]) error("Three Starts in a Row");
                std::swap(ord[size_t(pp)], ord[size_t(px)]);
            }
            const int ep = ten[size_t(ord[size_t(pp)])];
            F.fsen[size_t(fs)][1] = ep;
            F.epv[size_t(ea)][1] = F.env[size_t(ep)][0];
            F.epv[size_t(eb)][0] = F.env[size_t(ep)][1];
            F.fsep[size_t(fs)] = {ea, eb};
            // The pairing has wrapped round to the front of the list, so no start is left to
            // treat.
            if (pp == 0) break;
            pos = pp + 1;
        }
    }
}

namespace {

// The other atom of the torus of circle ic (the torus atom that is not the circle's atom).
int other_atom(int ic) {
    const auto& tt = F.ta[size_t(F.ct[size_t(ic)])];
    return tt[0] == F.ca[size_t(ic)] ? tt[1] : tt[0];
}

// Signed turning angle of the closed polygon of the unit vectors, seen along n.
double rotang(const std::vector<Vec3>& units, int count, const Vec3& n) {
    double total = 0;
    for (int k = 0; k < count; ++k) {
        const Vec3& u1 = units[size_t(k)];
        const Vec3& u2 = units[size_t((k + 1) % count)];
        const double a = std::acos(clamp1(dot(u1, u2)));
        // A simple closed polygon turns once, so the total is near 2 pi or -2 pi. A turn whose
        // cross product points against n counts as positive; ptincy looks at the sign alone.
        total += dot(vcross(u1, u2), n) <= 0 ? a : -a;
    }
    return total;
}

// Unit vectors along the sides of the closed polygon; zero sides take the previous direction.
void epuclc(const std::vector<Vec3>& pts, int count, std::vector<Vec3>& units) {
    units.assign(size_t(count), Vec3{});
    for (int k = 0; k < count; ++k) {
        const Vec3 d = sub(pts[size_t((k + 1) % count)], pts[size_t(k)]);
        const double l = anorm(d);
        units[size_t(k)] = l > 0 ? scale(1 / l, d) : Vec3{0, 0, 0};
    }
    for (int k = 0; k < count; ++k) {
        const Vec3& u = units[size_t(k)];
        // Coincident neighbouring points give no direction. Repeating the one before makes the
        // turning angle there 0, so the extra point does not disturb the sum.
        if (u[0] == 0 && u[1] == 0 && u[2] == 0) units[size_t(k)] = units[size_t(k == 0 ? count - 1 : k - 1)];
    }
}

// Stereographic projection of the start vertices of the cycle from P onto the tangent plane of
// the atom's sphere opposite P.
void projct(const Vec3& pnt, const Vec3& n, int cycle, int atom, std::vector<Vec3>& proj, int& count, bool& fail) {
    fail = false;
    count = F.cynep[size_t(cycle)];
    proj.resize(size_t(count));
    for (int k = 0; k < count; ++k) {
        const int ep = F.cyep[size_t(cycle)][size_t(k + 1)];
        const int sv = F.epv[size_t(ep)][0];
        if (sv == 0) continue;
        const Vec3 w = sub(F.v[size_t(sv)], pnt);
        const double d = dot(w, n);
        if (d == 0) {
            fail = true;
            return;
        }
        // n points from P through the centre of the sphere, so the tangent plane lies at depth 2r.
        // With r = 2 and a vertex at depth 2 the factor is 2. A point of the sphere cannot be
        // deeper than the plane, so a factor below 1, which includes negative depths, is reported
        // as a failure.
        const double f = 2 * F.ar[size_t(atom)] / d;
        if (f < 1) {
            fail = true;
            return;
        }
        proj[size_t(k)] = axpy(pnt, f, w);
    }
}

// Tells whether a point of the atom's sphere lies within the part that the cycle bounds. It must
// first be on the near side of each circle's plane, away from the other atom. For cycles of one or
// two edges this settles it; for longer ones the sense in which the projected polygon winds
// decides, and a failed projection counts as inside.
bool ptincy(const Vec3& pnt, const Vec3& n, int cycle) {
    const int ne = F.cynep[size_t(cycle)];
    for (int k = 1; k <= ne; ++k) {
        const int ic = F.epc[size_t(F.cyep[size_t(cycle)][size_t(k)])];
        const int m = F.ca[size_t(ic)], o = other_atom(ic);
        if (dot(sub(F.a[size_t(o)], F.a[size_t(m)]), sub(pnt, F.c[size_t(ic)])) >= 0) return false;
    }
    if (ne <= 2) return true;
    const int m = F.ca[size_t(F.epc[size_t(F.cyep[size_t(cycle)][size_t(ne)])])];
    std::vector<Vec3> proj, units;
    int count;
    bool fail;
    projct(pnt, n, cycle, m, proj, count, fail);
    if (fail) return true;
    epuclc(proj, count, units);
    return rotang(units, count, n) > 0;
}

}  // namespace

// Joins the convex edges of each exposed atom into closed cycles, then groups the cycles that
// bound the same piece of the sphere into one convex face. saddles() must have run, as it provides
// the edge chains and the abur marks.
void contact() {
    F.nfp = F.ncy = 0;
    for (int i = 1; i <= F.na; ++i)
        if (F.afree[size_t(i)]) F.abur[size_t(i)] = 0;
    auto new_face = [&](int atom) {
        if (F.nfp >= MAXFP) error("Too many Convex Faces");
        const int f = ++F.nfp;
        F.fpa[size_t(f)] = atom;
        F.fpncy[size_t(f)] = 0;
        return f;
    };
    struct Edge {
        int ep, v1, v2, circle;
    };
    std::vector<Edge> edges;
    std::vector<char> used;
    std::vector<std::vector<int>> cycles;  // local edge indices
    std::vector<int> gcy;                  // global cycle numbers
    for (int i = 1; i <= F.na; ++i) {
        // The skipped atoms must be tested separately: they are in no torus, so they carry the
        // free mark and have just been cleared of being buried.
        if (F.skip[size_t(i)] || F.abur[size_t(i)]) continue;
        // A face without cycles stands for a complete sphere.
        if (F.afree[size_t(i)]) {
            new_face(i);
            continue;
        }
        edges.clear();
        for (int e = F.afe[size_t(i)]; e != 0; e = F.epnext[size_t(e)]) {
            if (int(edges.size()) >= MAXAEP) error("Too many Convex Edges for Atom");
            edges.push_back({e, F.epv[size_t(e)][0], F.epv[size_t(e)][1], F.epc[size_t(e)]});
        }
        if (edges.empty()) error("No Edges for Non-buried, Non-free Atom");
        const int ne = int(edges.size());
        used.assign(size_t(ne), 0);
        cycles.clear();
        gcy.clear();
        for (int first = 0; first < ne; ++first) {
            if (used[size_t(first)]) continue;
            if (int(cycles.size()) >= MAXACY) error("Too many Cycles per Atom");
            if (F.ncy >= MAXCY) error("Too many Cycles");
            ++F.ncy;
            std::vector<int> cyc = {first};
            used[size_t(first)] = 1;
            // An edge with end vertex 0 is a full circle and forms a cycle alone. Otherwise the
            // edge that starts where the last one ended is added until none fits, and the final
            // vertex must then be the first one.
            if (edges[size_t(first)].v2 != 0) {
                int end = edges[size_t(first)].v2;
                while (true) {
                    int nxt = -1;
                    for (int k = 0; k < ne; ++k)
                        if (!used[size_t(k)] && edges[size_t(k)].v1 == end) {
                            nxt = k;
                            break;
                        }
                    if (nxt < 0) break;
                    if (int(cyc.size()) >= MAXCYEP) error("Too many Edges per Cycle");
                    cyc.push_back(nxt);
                    used[size_t(nxt)] = 1;
                    end = edges[size_t(nxt)].v2;
                    if (end == 0) error("Pointer Error in Cycle");
                }
                if (end != edges[size_t(first)].v1) error("Cycle does not Close");
            }
            F.cynep[size_t(F.ncy)] = int(cyc.size());
            for (size_t k = 0; k < cyc.size(); ++k) F.cyep[size_t(F.ncy)][k + 1] = edges[size_t(cyc[k])].ep;
            cycles.push_back(cyc);
            gcy.push_back(F.ncy);
        }
        const int ncyc = int(cycles.size());
        std::vector<std::vector<char>> inside(size_t(ncyc), std::vector<char>(size_t(ncyc), 0)), same = inside;
        for (int j = 0; j < ncyc; ++j)
            for (int k = 0; k < ncyc; ++k) {
                char in;
                // A cycle of one or two edges counts as containing every other cycle without a
                // test, and a cycle counts as inside itself. The grouping below needs that
                // diagonal, since it lets a cycle join the face it opens.
                if (j == k || cycles[size_t(k)].size() < 3) {
                    in = 1;
                } else {
                    bool shared = false;
                    for (int ej : cycles[size_t(j)])
                        for (int ek : cycles[size_t(k)])
                            if (edges[size_t(ej)].circle == edges[size_t(ek)].circle) shared = true;
                    // Two cycles with an edge on the same contact circle are taken as not
                    // containing each other.
                    if (shared) {
                        in = 0;
                    } else {
                        // Cycle j is represented by the point where the line to the other atom of
                        // its first edge leaves the sphere. This is the middle of the cap that the
                        // circle of that edge cuts off.
                        const int o = other_atom(edges[size_t(cycles[size_t(j)][0])].circle);
                        const Vec3 u = vnorm(sub(F.a[size_t(o)], F.a[size_t(i)]));
                        const Vec3 pnt = axpy(F.a[size_t(i)], F.ar[size_t(i)], u);
                        in = ptincy(pnt, scale(-1, u), gcy[size_t(k)]);
                    }
                }
                inside[size_t(j)][size_t(k)] = in;
            }
        // Two cycles can bound one face just if each lies inside the other. The next loop
        // separates a pair again when a third cycle lies within both while the first of the pair
        // is not within the third; the last one extends the relation along chains j-k, k-l.
        for (int j = 0; j < ncyc; ++j)
            for (int k = 0; k < ncyc; ++k) same[size_t(j)][size_t(k)] = inside[size_t(j)][size_t(k)] && inside[size_t(k)][size_t(j)];
        for (int j = 0; j < ncyc; ++j)
            for (int k = 0; k < ncyc; ++k)
                for (int l = 0; l < ncyc; ++l) {
                    if (j == k || j == l || k == l) continue;
                    if (inside[size_t(l)][size_t(j)] && inside[size_t(l)][size_t(k)] && !inside[size_t(j)][size_t(l)])
                        same[size_t(j)][size_t(k)] = same[size_t(k)][size_t(j)] = 0;
                }
        for (int j = 0; j < ncyc - 2; ++j)
            for (int k = j + 1; k < ncyc - 1; ++k)
                for (int l = k + 1; l < ncyc; ++l)
                    if (same[size_t(j)][size_t(k)] && same[size_t(k)][size_t(l)]) same[size_t(j)][size_t(l)] = same[size_t(l)][size_t(j)] = 1;
        std::vector<char> cused(size_t(ncyc), 0);
        for (int j = 0; j < ncyc; ++j) {
            if (cused[size_t(j)]) continue;
            // The first cycle not yet placed opens a face and takes with it the unplaced cycles
            // related to it. Three cycles of which the first two belong together give two faces.
            const int f = new_face(i);
            for (int k = 0; k < ncyc; ++k) {
                if (cused[size_t(k)] || !same[size_t(j)][size_t(k)]) continue;
                cused[size_t(k)] = 1;
                if (F.fpncy[size_t(f)] >= MAXFPCY) error("Too many Cycles bounding Convex Face");
                F.fpcy[size_t(f)][size_t(++F.fpncy[size_t(f)])] = gcy[size_t(k)];
            }
        }
        for (int j = 0; j < ncyc; ++j)
            if (!cused[size_t(j)]) error("Not all Cycles grouped into Convex Faces");
    }
}

namespace {

// Signed volume between the atom triangle of a concave face and the plane z = 0: mean height times
// signed area in the xy plane. The triangle (0,0,3), (1,0,3), (0,1,3) gives 0.5 * 3 * 1 = 1.5, and
// the opposite order -1.5. Summed over closed triangles this is the enclosed volume; two probes on
// either side of one triangle cancel.
double measpm(int f) {
    const Vec3& c = F.p[size_t(F.vp[size_t(F.env[size_t(F.fnen[size_t(f)][0])][0])])];
    Vec3 w[3];
    double zbar = 0;
    for (int k = 0; k < 3; ++k) {
        const int m = F.va[size_t(F.env[size_t(F.fnen[size_t(f)][size_t(k)])][0])];
        w[k] = sub(F.a[size_t(m)], c);
        zbar += F.a[size_t(m)][2] / 3;
    }
    return 0.5 * zbar * vcross(sub(w[1], w[0]), sub(w[2], w[0]))[2];
}

// Convex face by the Gauss-Bonnet theorem on its atom's sphere.
void measfp(int face, double& area, double& vol) {
    const int i = F.fpa[size_t(face)];
    const Vec3& ai = F.a[size_t(i)];
    const double ri = F.ar[size_t(i)];
    const int ncyc = F.fpncy[size_t(face)];
    // Euler characteristic of the face: 2 for a whole sphere, 1 for a piece with one boundary, 0
    // for a band between two. Without cycles the area below becomes 4 pi r^2.
    const double euler = ncyc > 0 ? 2 - ncyc : 2;
    double geo = 0, pvt = 0;
    for (int q = 1; q <= ncyc; ++q) {
        const int cyc = F.fpcy[size_t(face)][size_t(q)];
        const int ne = F.cynep[size_t(cyc)];
        Vec3 t2prev{}, t1first{}, radfirst{};
        for (int k = 1; k <= ne; ++k) {
            const int ep = F.cyep[size_t(cyc)][size_t(k)];
            const int ic = F.epc[size_t(ep)];
            const Vec3& c = F.c[size_t(ic)];
            const double rc = F.cr[size_t(ic)];
            const Vec3 u = vnorm(sub(F.a[size_t(other_atom(ic))], ai));
            // Geodesic curvature of the contact circle. Example: on a unit sphere cut at distance
            // 0.5 from the centre, rc g is -0.5, so a full circle contributes -pi. The area is
            // then 2 pi + pi = 3 pi, the sphere less a cap of height 0.5.
            const double g = -dot(sub(c, ai), u) / (rc * ri);
            const int sv = F.epv[size_t(ep)][0], evx = F.epv[size_t(ep)][1];
            if (sv == 0 || evx == 0) {
                geo += rc * TWOPI * g;
                continue;
            }
            const Vec3 t1 = sub(F.v[size_t(sv)], c), t2 = sub(F.v[size_t(evx)], c);
            const Vec3 radial = vnorm(sub(F.v[size_t(sv)], ai));
            const Vec3 tan1 = vnorm(vcross(t1, u)), tan2 = vnorm(vcross(t2, u));
            geo += rc * g * vecang(t1, t2, u, -1.0);
            // Turning angle at the vertex between the end of the last edge and the start of this
            // one, taken round the outward radius. The first vertex has no predecessor yet, so its
            // tangent is kept and the corner is closed after the loop.
            if (ne > 1 && k > 1) {
                const double a = vecang(t2prev, tan1, radial, 1.0);
                if (a < 0) error("Negative Angle in MEASFP");
                pvt += a;
            }
            if (k == 1) t1first = tan1, radfirst = radial;
            t2prev = tan2;
        }
        if (ne > 1) {
            const double a = vecang(t2prev, t1first, radfirst, 1.0);
            if (a < 0) error("Negative Angle in MEASFP");
            pvt += a;
        }
    }
    area = ri * ri * (TWOPI * euler - pvt - geo);
    // The volume is that of the cone from the atom centre to the face, which is exact for any part
    // of a sphere.
    vol = area * ri / 3;
}

// Area and volume of a saddle face, with the part where the torus passes through its own axis
// given separately. phi is the angle swept round the axis; th1 and th2 are the angles at the probe
// centre from the torus centre to atoms i and j, negative when the torus centre lies beyond that
// atom.
void measfs(int face, double& area, double& vol, double& sarea, double& svol) {
    const double p = F.pr;
    const int ep1 = F.fsep[size_t(face)][0], ep2 = F.fsep[size_t(face)][1];
    const int ic1 = F.epc[size_t(ep1)];
    const int it = F.ct[size_t(ic1)];
    const int i = F.ta[size_t(it)][0], j = F.ta[size_t(it)][1];
    const Vec3& b = F.t[size_t(it)];
    const double t = F.tr[size_t(it)];
    const Vec3 u = vnorm(sub(F.a[size_t(j)], F.a[size_t(i)]));
    const Vec3& c1 = F.c[size_t(ic1)];
    double phi = TWOPI;
    const int sv = F.epv[size_t(ep1)][0], evx = F.epv[size_t(ep1)][1];
    if (sv != 0 && evx != 0) phi = vecang(sub(F.v[size_t(sv)], c1), sub(F.v[size_t(evx)], c1), u, 1.0);
    const double th1 = std::atan2(-dot(sub(F.a[size_t(i)], b), u), t), th2 = std::atan2(dot(sub(F.a[size_t(j)], b), u), t);
    // If the torus radius is below p, the probe circle crosses the axis. The self-crossing part
    // lies on the face when the torus centre is between the two atoms.
    const bool spindle = t < p && th1 > 0 && th2 > 0;
    // Integral of (t - p cos theta) p over theta, times phi. Where p cos theta exceeds t the
    // integrand is negative, and that part has to be taken out again.
    area = phi * (p * t * (th1 + th2) - p * p * (std::sin(th1) + std::sin(th2)));
    sarea = svol = 0;
    double q = 0;
    if (spindle) {
        q = std::acos(std::min(1.0, t / p));
        // The negative part runs from -q to q. With t = 1 and p = 2, q = pi/3 and sarea = 2 phi
        // (2.094 - 3.464) = -2.74 phi. vam subtracts this negative value, so the area grows.
        sarea = 2 * phi * (p * t * q - p * p * std::sin(q));
    }
    const int ic2 = F.epc[size_t(ep2)];
    if (F.ca[size_t(ic2)] != i) error("IA1 Inconsistency in MEASFS");
    const double d1 = dot(sub(F.c[size_t(ic2)], F.a[size_t(i)]), u), d2 = dot(sub(c1, F.a[size_t(j)]), u);
    const double s1 = std::sin(th1), co1 = std::cos(th1), s2 = std::sin(th2), co2 = std::cos(th2);
    const double rc1 = F.cr[size_t(ic1)], rc2 = F.cr[size_t(ic2)];
    // The first line holds the cones from the atoms to their contact circles; d2 is measured
    // against the axis, hence its minus sign. The rest is the solid swept between the axis and the
    // probe arc, the integral of half the squared distance from the axis.
    vol = phi * (rc2 * rc2 * d1 - rc1 * rc1 * d2) / 6 +
          0.5 * phi *
              (t * t * p * (s1 + s2) - t * p * p * (th1 + s1 * co1 + th2 + s2 * co2) +
               p * p * p * (s1 * co1 * co1 + s2 * co2 * co2 + 2 * s1 + 2 * s2) / 3);
    if (spindle) {
        const double sq = std::sin(q), cq = std::cos(q);
        // The same integral from -q to q. Its two halves are equal, so the factor 0.5 disappears.
        svol = phi * (t * t * p * sq - t * p * p * (q + sq * cq) + p * p * p * (sq * cq * cq + 2 * sq) / 3);
    }
}

// Area of the spherical triangle by its turning angles, and volume as the tetrahedron of probe and
// atoms less the probe sector. For an octant the three turning angles are pi/2 and the area is p^2
// (2 pi - 3 pi/2) = p^2 pi/2. With p = 0 the vertices fall on the probe centre, so the angles are
// left out and just the tetrahedron remains.
void measfn(int face, double& area, double& vol) {
    const double p = F.pr;
    Vec3 v[3], w[3];
    for (int k = 0; k < 3; ++k) {
        const int x = F.env[size_t(F.fnen[size_t(face)][size_t(k)])][0];
        const Vec3& c = F.p[size_t(F.vp[size_t(x)])];
        v[k] = sub(F.v[size_t(x)], c);
        if (p > 0) v[k] = vnorm(v[k]);
        w[k] = sub(F.a[size_t(F.va[size_t(x)])], c);
    }
    area = 0;
    if (p > 0) {
        Vec3 plane[3];
        for (int k = 0; k < 3; ++k) plane[k] = vnorm(vcross(v[k], v[(k + 1) % 3]));
        double sum = 0;
        for (int k = 0; k < 3; ++k) {
            const double a = vecang(plane[(k + 2) % 3], plane[k], v[k], -1.0);
            if (a < 0) error("Negative Angle in MEASFN");
            sum += a;
        }
        area = p * p * (TWOPI - sum);
    }
    vol = -triple(w[0], w[1], w[2]) / 6 - p * area / 3;
}

// Height of the probe centre over the plane of its three atoms. The atom order set in place()
// makes it nonnegative. A height above p means that the probe sphere does not reach through that
// plane.
double depth(int ip, Vec3& normal) {
    const auto& at = F.pa[size_t(ip)];
    const Vec3 &b1 = F.a[size_t(at[0])], &b2 = F.a[size_t(at[1])], &b3 = F.a[size_t(at[2])];
    normal = vnorm(vcross(sub(b1, b3), sub(b2, b3)));
    return dot(normal, sub(F.p[size_t(ip)], b3));
}

// Where the circle (centre, radius, normal) crosses the plane (point, normal).
void cirpln(const Vec3& cc, double crad, const Vec3& cv, const Vec3& pc, const Vec3& pv, bool& side, bool& cut, Vec3& x1,
            Vec3& x2) {
    const Vec3 d = sub(pc, cc);
    // side is true when the circle's centre lies behind the plane, against pv. It is set even when
    // there is no cut, while x1 and x2 are meaningful just when cut is true.
    side = dot(d, pv) > 0;
    cut = false;
    Vec3 u1 = vcross(pv, cv);
    if (anorm(u1) <= 0) return;
    u1 = vnorm(u1);
    Vec3 u2 = vcross(cv, u1);
    if (anorm(u2) <= 0) return;
    u2 = vnorm(u2);
    const double up = dot(u2, pv);
    if (up == 0) return;
    // Distance in the circle's plane from its centre to the line where the two planes meet. With
    // radius 5 and distance 3, the crossing points are 4 to either side of the foot.
    const double ratio = dot(d, pv) / up;
    if (std::fabs(ratio) > crad) return;
    cut = true;
    const Vec3 mid = axpy(cc, ratio, u2);
    const double l = std::sqrt(std::max(0.0, crad * crad - ratio * ratio));
    x1 = axpy(mid, -l, u1);
    x2 = axpy(mid, l, u1);
}

}  // namespace

// Spreads dots over a sphere in rings of equal latitude. For a request of 1000, k1 = 56, so there
// are 28 steps from pole to pole, with 56 dots at the equator and one at each pole. The number
// obtained can be below the request and is returned in count, which the area per dot must use.
void gendot(int& count, std::vector<Vec3>& dots, double radius, double x, double y, double z) {
    const int want = count;
    dots.clear();
    const int k1 = int(std::sqrt(want * PI));
    const int k2 = std::max(1, k1 / 2);
    for (int i = 0; i <= k2 && int(dots.size()) < want; ++i) {
        const double th = PI * i / k2;
        const int k3 = std::max(1, int(k1 * std::sin(th)));
        for (int j = 0; j < k3 && int(dots.size()) < want; ++j) {
            const double ph = TWOPI * j / k3;
            dots.push_back({x + radius * std::sin(th) * std::cos(ph), y + radius * std::sin(th) * std::sin(ph), z + radius * std::cos(th)});
        }
    }
    count = int(dots.size());
}

// Adds up the pieces of all faces and corrects where they overlap: spindles for saddles crossing
// their own axis, lenses for concave faces whose probe spheres intersect. Lenses are first
// computed analytically per pair of faces. Where that does not fit the arrangement, sampling a
// face with dots replaces its values.
void vam(double& volume, double& area) {
    const double p = F.pr;
    const int na = F.na;
    double polyhedron = 0;
    for (int f = 1; f <= F.nfn; ++f) polyhedron += measpm(f);
    std::vector<double> atmarea(size_t(na + 1), 0.0);
    double convex_area = 0, convex_vol = 0;
    for (int f = 1; f <= F.nfp; ++f) {
        double a, v;
        measfp(f, a, v);
        atmarea[size_t(F.fpa[size_t(f)])] += a;
        convex_area += a;
        convex_vol += v;
    }
    // Maps a concave edge to the saddle face beside it. The lens part uses it to find the torus of
    // an edge.
    std::vector<int> enfs(size_t(F.nen + 1), 0);
    double saddle_area = 0, saddle_vol = 0, spindle_area = 0, spindle_vol = 0;
    for (int f = 1; f <= F.nfs; ++f) {
        for (int k = 0; k < 2; ++k)
            if (F.fsen[size_t(f)][size_t(k)] != 0) enfs[size_t(F.fsen[size_t(f)][size_t(k)])] = f;
        double a, v, sa, sv;
        measfs(f, a, v, sa, sv);
        saddle_area += a, saddle_vol += v, spindle_area += sa, spindle_vol += sv;
        if (a - sa < 0) error("Negative Area for Saddle Face");
    }
    double concave_area = 0, concave_vol = 0;
    for (int f = 1; f <= F.nfn; ++f) {
        double a, v;
        measfn(f, a, v);
        concave_area += a, concave_vol += v;
    }
    double lens_area = 0, lens_vol = 0, num_area = 0, num_vol = 0;
    if (p > 0 && F.nfn > 0) {
        const int nfn = F.nfn;
        std::vector<Vec3> cf(size_t(nfn + 1));
        std::vector<std::array<Vec3, 3>> nf(size_t(nfn + 1));
        std::vector<double> dep(size_t(nfn + 1)), alens(size_t(nfn + 1), 0.0), vlens(size_t(nfn + 1), 0.0);
        std::vector<std::array<int, 3>> tfk(size_t(nfn + 1)), spcount(size_t(nfn + 1), {0, 0, 0});
        std::vector<std::array<char, 3>> rev(size_t(nfn + 1));
        std::vector<int> nlens(size_t(nfn + 1), 0);
        std::vector<char> numvol(size_t(nfn + 1), 0), several(size_t(nfn + 1), 0);
        for (int f = 1; f <= nfn; ++f) {
            const int ip = F.vp[size_t(F.env[size_t(F.fnen[size_t(f)][0])][0])];
            cf[size_t(f)] = F.p[size_t(ip)];
            Vec3 dn;
            dep[size_t(f)] = depth(ip, dn);
            Vec3 w[3];
            for (int k = 0; k < 3; ++k) {
                const int e = F.fnen[size_t(f)][size_t(k)];
                const int fs = enfs[size_t(e)];
                const int it = fs > 0 ? F.ct[size_t(F.epc[size_t(F.fsep[size_t(fs)][0])])] : 0;
                tfk[size_t(f)][size_t(k)] = it;
                // True when the edge runs from the second atom of its torus to the first, against
                // the stored axis. The axis is then reversed for this face.
                rev[size_t(f)][size_t(k)] = it > 0 && F.ta[size_t(it)][0] != F.va[size_t(F.env[size_t(e)][0])];
                w[k] = sub(F.v[size_t(F.env[size_t(e)][0])], cf[size_t(f)]);
            }
            // Normals of the planes through the probe centre and two successive vertices. By the
            // vertex order they point out of the sector, so a direction is in the face when no
            // product with the three is positive.
            for (int k = 0; k < 3; ++k) nf[size_t(f)][size_t(k)] = vnorm(vcross(w[k], w[(k + 1) % 3]));
        }
        // A point on edge k of face f (between the planes of its end vertices).
        auto on_edge = [&](const Vec3& x, int f, int k) {
            const int e = F.fnen[size_t(f)][size_t(k)];
            const Vec3 e1 = sub(F.v[size_t(F.env[size_t(e)][0])], cf[size_t(f)]), e2 = sub(F.v[size_t(F.env[size_t(e)][1])], cf[size_t(f)]);
            const Vec3 xc = sub(x, cf[size_t(f)]);
            return triple(e1, xc, nf[size_t(f)][size_t(k)]) >= 0 && triple(xc, e2, nf[size_t(f)][size_t(k)]) >= 0;
        };
        for (int f = 1; f < nfn; ++f)
            for (int g = f + 1; g <= nfn; ++g) {
                const double dd2 = dist2(cf[size_t(g)], cf[size_t(f)]);
                // Probes more than 2p apart have no common points, and a pair is also left out
                // when both stand higher than p over their atom planes.
                if (dd2 > 4 * p * p || (dep[size_t(f)] > p && dep[size_t(g)] > p)) continue;
                const double d = std::sqrt(dd2);
                const Vec3 u = scale(1 / d, sub(cf[size_t(g)], cf[size_t(f)]));
                const Vec3 m = scale(0.5, add(cf[size_t(f)], cf[size_t(g)]));
                // The two spheres meet in a circle about the midpoint. With p = 1.5 and d = 1.8
                // its radius is sqrt(2.25 - 0.81) = 1.2, and sin psi = 0.9 / 1.5 = 0.6.
                const double rho = std::sqrt(std::max(0.0, p * p - 0.25 * dd2));
                const double psi = std::asin(clamp1(d / (2 * p)));
                // The spindle tori of the edges of f and g for this pair.
                std::array<int, 3> spf{0, 0, 0}, spg{0, 0, 0};
                double phik[3] = {0, 0, 0}, betak[3] = {0, 0, 0};
                bool cusp = false, allin_f = true, cut_f = false;
                Vec3 x1, x2;
                for (int k = 0; k < 3; ++k) {
                    bool side, cut;
                    cirpln(m, rho, u, cf[size_t(f)], nf[size_t(f)][size_t(k)], side, cut, x1, x2);
                    allin_f = allin_f && side;
                    cut_f = cut_f || cut;
                    const int T = tfk[size_t(f)][size_t(k)];
                    // The circle leaves the face through an edge on a self-crossing torus that the
                    // other face also borders. The two faces then meet at a cusp on the torus
                    // axis, and the lens ends there.
                    if (cut && T > 0 && F.tr[size_t(T)] <= p) {
                        for (int l = 0; l < 3; ++l)
                            if (tfk[size_t(g)][size_t(l)] == T) {
                                ++spcount[size_t(f)][size_t(k)];
                                ++spcount[size_t(g)][size_t(l)];
                                spf[size_t(k)] = T;
                                spg[size_t(l)] = T;
                                cusp = true;
                            }
                    }
                    if (spf[size_t(k)] > 0) {
                        const int S = spf[size_t(k)];
                        const double alpha = std::acos(clamp1(F.tr[size_t(S)] / p));
                        const Vec3 q = rev[size_t(f)][size_t(k)] ? scale(-1, F.tax[size_t(S)]) : F.tax[size_t(S)];
                        // The cusp is where the probe circle crosses the axis, p sin alpha from
                        // the torus centre. For torus radius 1.2 and p = 1.5, cos alpha is 0.8 and
                        // the distance 0.9. The point lies on both spheres, so av and bv are unit
                        // vectors.
                        const Vec3 X = axpy(F.t[size_t(S)], -p * std::sin(alpha), q);
                        const Vec3 av = scale(1 / p, sub(X, cf[size_t(f)]));
                        const Vec3 bv = scale(1 / rho, sub(X, m));
                        phik[k] = std::acos(clamp1(dot(bv, vcross(q, u))));
                        betak[k] = PI - std::acos(clamp1(dot(vnorm(vcross(av, nf[size_t(f)][size_t(k)])), vnorm(vcross(u, av)))));
                    }
                }
                bool allin_g = true, cut_g = false;
                for (int k = 0; k < 3; ++k) {
                    bool side, cut;
                    cirpln(m, rho, u, cf[size_t(g)], nf[size_t(g)][size_t(k)], side, cut, x1, x2);
                    allin_g = allin_g && side;
                    cut_g = cut_g || cut;
                }
                // There is a lens in two cases: the circle lies wholly within both faces, or it
                // crosses the borders of both and they share a cusp. A circle that merely leaves
                // one face gives none.
                const bool lens = (allin_f && allin_g && !cut_f && !cut_g) || (cut_f && cut_g && cusp);
                if (!lens) continue;
                ++nlens[size_t(f)];
                ++nlens[size_t(g)];
                // Looks for a spindle edge of f that crosses an edge of g belonging to a different
                // torus. The arc on the sphere must meet the other plane at a point within both
                // edges. The volume of f is then taken from the sampling; the second loop does the
                // same for g.
                for (int k = 0; k < 3; ++k) {
                    if (spf[size_t(k)] == 0) continue;
                    for (int l = 0; l < 3; ++l) {
                        if (spg[size_t(l)] == spf[size_t(k)]) continue;
                        bool side, cut;
                        cirpln(cf[size_t(f)], p, nf[size_t(f)][size_t(k)], cf[size_t(g)], nf[size_t(g)][size_t(l)], side, cut, x1, x2);
                        if (cut && ((on_edge(x1, f, k) && on_edge(x1, g, l)) || (on_edge(x2, f, k) && on_edge(x2, g, l))))
                            numvol[size_t(f)] = 1;
                    }
                }
                for (int l = 0; l < 3; ++l) {
                    if (spg[size_t(l)] == 0) continue;
                    for (int k = 0; k < 3; ++k) {
                        if (spf[size_t(k)] == spg[size_t(l)]) continue;
                        bool side, cut;
                        cirpln(cf[size_t(g)], p, nf[size_t(g)][size_t(l)], cf[size_t(f)], nf[size_t(f)][size_t(k)], side, cut, x1, x2);
                        if (cut && ((on_edge(x1, f, k) && on_edge(x1, g, l)) || (on_edge(x2, f, k) && on_edge(x2, g, l))))
                            numvol[size_t(g)] = 1;
                    }
                }
                // Without spindle edges lam = pi and beta = 0, and the lens is a pair of plain
                // caps. For p = 1.5 and d = 1.8, A = 4.5 * 0.4 pi = 1.8 pi and V = (2.7 pi - 1.296
                // pi) / 3 = 0.468 pi, the cap of height 0.6. Each spindle edge shortens the arc
                // and adds corner terms.
                double lam = PI, beta = 0, csum = 0;
                for (int k = 0; k < 3; ++k) {
                    if (spf[size_t(k)] == 0) continue;
                    lam += phik[k] - PI;
                    beta += PI - betak[k];
                    csum += std::sin(phik[k]) * std::cos(phik[k]);
                }
                const double sigma = std::sin(psi);
                const double A = 2 * p * p * (PI - beta - sigma * lam);
                const double S = sigma * p * rho * rho;
                const double V = (p * A - lam * S + S * csum) / 3;
                alens[size_t(f)] += A, vlens[size_t(f)] += V;
                alens[size_t(g)] += A, vlens[size_t(g)] += V;
            }
        for (int f = 1; f <= nfn; ++f)
            for (int k = 0; k < 3; ++k)
                if (spcount[size_t(f)][size_t(k)] > 1) several[size_t(f)] = 1;
        // Sampling of the faces that belong to a lens.
        int ndots = 1000;
        std::vector<Vec3> dots;
        gendot(ndots, dots, p, 0, 0, 0);
        const double dota = 4 * PI * p * p / ndots;
        double shell[21];
        // Volume that one dot stands for in each of 20 equal layers between centre and surface.
        // The 20 values add up to 0.333 dota p, close to the exact cone dota p / 3.
        for (int s = 1; s <= 20; ++s) shell[s] = 0.05 * 0.05 * 0.05 * (s - 0.5) * (s - 0.5) * dota * p;
        // What the faces' signed pieces other than the probe sectors count at a point: the saddle
        // spools (spindle parts removed), the probe-atom tetrahedra and the prisms of the atom
        // triangles. Cones on the atoms never reach into a probe sphere. Where this is 1 a point
        // in K sectors is counted 1 - K times and the sampled share (K - 1)/K of each face sets it
        // to 0; where the sectors of outer probes reach into a cavity, or those of cavity probes
        // out past the outer surface, it is 0 and only the count itself mends the point.
        struct Spool {
            Vec3 b, u, start;
            double t, zlo, zhi, phi, reach;
            bool whole;
        };
        std::vector<Spool> spools;
        for (int fs = 1; fs <= F.nfs; ++fs) {
            const int ep1 = F.fsep[size_t(fs)][0];
            const int ic1 = F.epc[size_t(ep1)];
            const int it = F.ct[size_t(ic1)];
            const int i = F.ta[size_t(it)][0], j = F.ta[size_t(it)][1];
            Spool sp;
            sp.b = F.t[size_t(it)];
            sp.t = F.tr[size_t(it)];
            sp.u = vnorm(sub(F.a[size_t(j)], F.a[size_t(i)]));
            const double th1 = std::atan2(-dot(sub(F.a[size_t(i)], sp.b), sp.u), sp.t);
            const double th2 = std::atan2(dot(sub(F.a[size_t(j)], sp.b), sp.u), sp.t);
            // Heights of the two contact circles along the axis, measured from the torus centre.
            // They bound the spool at its ends.
            sp.zlo = -p * std::sin(th1), sp.zhi = p * std::sin(th2);
            sp.reach = std::sqrt(sp.t * sp.t + p * p);
            const int sv = F.epv[size_t(ep1)][0], evx = F.epv[size_t(ep1)][1];
            sp.whole = sv == 0 || evx == 0;
            sp.phi = TWOPI;
            if (!sp.whole) {
                sp.start = sub(F.v[size_t(sv)], F.c[size_t(ic1)]);
                sp.phi = vecang(sp.start, sub(F.v[size_t(evx)], F.c[size_t(ic1)]), sp.u, 1.0);
            }
            spools.push_back(sp);
        }
        std::vector<std::array<Vec3, 3>> fatoms(size_t(nfn + 1));
        for (int f = 1; f <= nfn; ++f)
            for (int k = 0; k < 3; ++k) fatoms[size_t(f)][size_t(k)] = F.a[size_t(F.va[size_t(F.env[size_t(F.fnen[size_t(f)][size_t(k)])][0])])];
        // The pieces that can reach the probe sphere of the face being sampled.
        std::vector<int> near_spools, near_tetra, near_prism;
        auto gather = [&](int f) {
            const Vec3& c = cf[size_t(f)];
            near_spools.clear(), near_tetra.clear(), near_prism.clear();
            for (size_t q = 0; q < spools.size(); ++q) {
                const double r = spools[q].reach + p;
                if (dist2(c, spools[q].b) < r * r) near_spools.push_back(int(q));
            }
            for (int g = 1; g <= nfn; ++g) {
                const auto& at = fatoms[size_t(g)];
                double reach = 0, x0 = at[0][0], x1 = at[0][0], y0 = at[0][1], y1 = at[0][1];
                for (int k = 0; k < 3; ++k) {
                    reach = std::max(reach, dist2(at[size_t(k)], cf[size_t(g)]));
                    x0 = std::min(x0, at[size_t(k)][0]), x1 = std::max(x1, at[size_t(k)][0]);
                    y0 = std::min(y0, at[size_t(k)][1]), y1 = std::max(y1, at[size_t(k)][1]);
                }
                // A sphere about the probe that holds the whole tetrahedron, widened by p. For the
                // prisms the overlap of the x and y ranges is compared instead, since they extend
                // along z.
                const double r = std::sqrt(reach) + p;
                if (dist2(c, cf[size_t(g)]) < r * r) near_tetra.push_back(g);
                if (c[0] + p > x0 && c[0] - p < x1 && c[1] + p > y0 && c[1] - p < y1) near_prism.push_back(g);
            }
        };
        auto rest_count = [&](const Vec3& y) {
            double n = 0;
            for (int q : near_spools) {
                const Spool& sp = spools[size_t(q)];
                const Vec3 yb = sub(y, sp.b);
                const double z = dot(yb, sp.u);
                if (z <= sp.zlo || z >= sp.zhi) continue;
                const Vec3 radial = axpy(yb, -z, sp.u);
                // Radius of the spool at height z: for t = 2, p = 1.5, z = 0.9 it is 2 - 1.2 =
                // 0.8. In the spindle part it is zero or negative, which leaves that part out.
                const double rho = sp.t - std::sqrt(std::max(0.0, p * p - z * z));
                if (rho <= 0 || dot(radial, radial) >= rho * rho) continue;
                if (!sp.whole && vecang(sp.start, radial, sp.u, 1.0) > sp.phi) continue;
                n += 1;
            }
            for (int g : near_tetra) {
                const auto& at = fatoms[size_t(g)];
                const Vec3 w0 = sub(at[0], cf[size_t(g)]), w1 = sub(at[1], cf[size_t(g)]), w2 = sub(at[2], cf[size_t(g)]);
                const double det = triple(w0, w1, w2);
                if (det == 0) continue;
                const Vec3 yc = sub(y, cf[size_t(g)]);
                // Weights of the three atoms in the position of y relative to the probe. The point
                // is inside when they are all positive and their sum is below 1.
                const double l0 = triple(yc, w1, w2) / det, l1 = triple(w0, yc, w2) / det, l2 = triple(w0, w1, yc) / det;
                if (l0 > 0 && l1 > 0 && l2 > 0 && l0 + l1 + l2 < 1) n += det < 0 ? 1 : -1;
            }
            for (int g : near_prism) {
                const auto& at = fatoms[size_t(g)];
                // Prism between the atom triangle and the plane z = 0.
                const double ex = at[1][0] - at[0][0], ey = at[1][1] - at[0][1], fx = at[2][0] - at[0][0], fy = at[2][1] - at[0][1];
                const double cz = ex * fy - ey * fx;
                if (cz == 0) continue;
                const double gx = y[0] - at[0][0], gy = y[1] - at[0][1];
                const double b1 = (gx * fy - gy * fx) / cz, b2 = (ex * gy - ey * gx) / cz;
                if (b1 <= 0 || b2 <= 0 || b1 + b2 >= 1) continue;
                const double zp = at[0][2] + b1 * (at[1][2] - at[0][2]) + b2 * (at[2][2] - at[0][2]);
                // The count follows the signs of measpm: positive for a triangle seen
                // counterclockwise from above with the point between it and z = 0, and reversed
                // for the other order or for points below the plane.
                const double side = y[2] > 0 && y[2] < zp ? 1 : y[2] < 0 && y[2] > zp ? -1 : 0;
                n += cz > 0 ? side : -side;
            }
            return n;
        };
        auto in_sector = [&](const Vec3& y, int g) {
            if (dist2(y, cf[size_t(g)]) >= p * p) return false;
            const Vec3 yg = sub(y, cf[size_t(g)]);
            for (int k = 0; k < 3; ++k)
                if (dot(nf[size_t(g)][size_t(k)], yg) > 0) return false;
            return true;
        };
        std::vector<int> nop, near;
        std::vector<char> hit;
        for (int f = 1; f <= nfn; ++f) {
            if (nlens[size_t(f)] < 1) continue;
            nop.clear();
            for (int g = 1; g <= nfn; ++g) {
                if (g == f) continue;
                // nop and near differ on purpose. Partners in nop must also reach through their
                // atom plane and serve the area and the choice of method; near takes any
                // overlapping probe, because the volume count needs every sector that can hold the
                // point.
                if (dist2(cf[size_t(g)], cf[size_t(f)]) <= 4 * p * p && dep[size_t(g)] <= p) {
                    if (int(nop.size()) >= 100) error("NOP Overflow in VAM");
                    nop.push_back(g);
                }
            }
            gather(f);
            near.clear();
            for (int g = 1; g <= nfn; ++g)
                if (g != f && dist2(cf[size_t(g)], cf[size_t(f)]) <= 4 * p * p) near.push_back(g);
            hit.assign(nop.size(), 0);
            double an = 0, vn = 0;
            int maxmul = 0;
            for (const Vec3& x : dots) {
                bool in_face = true;
                for (int k = 0; k < 3; ++k)
                    if (dot(nf[size_t(f)][size_t(k)], x) > 0) in_face = false;
                if (!in_face) continue;
                const Vec3 y0 = add(cf[size_t(f)], x);
                for (int g : nop)
                    if (dist2(y0, cf[size_t(g)]) < p * p) {
                        an += dota;
                        break;
                    }
                for (int s = 1; s <= 20; ++s) {
                    const Vec3 y = axpy(cf[size_t(f)], (s - 0.5) * 0.05, x);
                    int mul = 0;
                    for (size_t q = 0; q < nop.size(); ++q) {
                        if (!in_sector(y, nop[q])) continue;
                        ++mul;
                        hit[q] = 1;
                    }
                    maxmul = std::max(maxmul, mul);
                    // The point is inside a probe, outside the surface: of what the pieces count
                    // there (rest - K), this face mends its share 1/K.
                    double k = 1;
                    for (int g : near)
                        if (in_sector(y, g)) k += 1;
                    // Example: a point in two sectors with rest 1 has w = -1, and each face adds
                    // half a shell, together one. A point in this sector alone has w = 0 and
                    // changes nothing, but with rest 0 it is added in full.
                    const double w = rest_count(y) - k;
                    if (w != 0) vn -= shell[s] * w / k;
                }
            }
            const int nhit = int(std::count(hit.begin(), hit.end(), 1));
            // The pairwise formulas hold when the lenses of a face stay apart. Sampling replaces
            // them when it meets more partners than there were lenses, when a point lies in two
            // partner sectors at once, or when one edge took part in several cusps. The middle
            // case replaces just the volume.
            if (nlens[size_t(f)] < nhit || maxmul > 1 || several[size_t(f)]) {
                alens[size_t(f)] = an, vlens[size_t(f)] = vn;
                num_area += an, num_vol += vn;
            } else if (numvol[size_t(f)]) {
                vlens[size_t(f)] = vn;
                num_vol += vn;
            }
            lens_area += alens[size_t(f)];
            lens_vol += vlens[size_t(f)];
        }
    }
    if (INFORM.debug) {
        const int out = IOUNIT.iout;
        fwrite(out, "(/,' Convex Surface Area for each Atom :',/)");
        for (int i = 1; i <= na; i += 5) {
            std::string line = " ";
            char buf[32];
            for (int k = i; k <= std::min(na, i + 4); ++k) {
                std::snprintf(buf, sizeof buf, "%7d%8.3f", k, atmarea[size_t(k)]);
                line += buf;
            }
            fwrite(out, "(A)", line);
        }
        fwrite(out, "(/,' Convex Faces :',I12,5X,'Area :',F13.3,4X,'Volume :',F13.3)", F.nfp, convex_area, convex_vol);
        fwrite(out, "(' Saddle Faces :',I12,5X,'Area :',F13.3,4X,'Volume :',F13.3)", F.nfs, saddle_area, saddle_vol);
        fwrite(out, "(' Concave Faces :',I11,5X,'Area :',F13.3,4X,'Volume :',F13.3)", F.nfn, concave_area, concave_vol);
        fwrite(out, "(' Buried Polyhedra :',36X,'Volume :',F13.3)", polyhedron);
        if (spindle_area != 0 || spindle_vol != 0 || lens_area != 0 || lens_vol != 0) {
            fwrite(out, "(/,' Spindle Correction :',11X,'Area :',F13.3,4X,'Volume :',F13.3)", -spindle_area, -spindle_vol);
            fwrite(out, "(' Lens Analytical Correction :',3X,'Area :',F13.3,4X,'Volume :',F13.3)", -lens_area - num_area,
                   lens_vol - num_vol);
        }
        if (num_area != 0 || num_vol != 0)
            fwrite(out, "(' Lens Numerical Correction :',4X,'Area :',F13.3,4X,'Volume :',F13.3)", num_area, num_vol);
    }
    // The signs differ for a reason: the overlapped surface is not part of the result and is
    // subtracted, while the overlap of two probe sectors was taken off twice in concave_vol and is
    // added back.
    area = saddle_area + convex_area + concave_area - spindle_area - lens_area;
    volume = saddle_vol + convex_vol + concave_vol + polyhedron - spindle_vol + lens_vol;
}

// Loads the atoms into F and runs the stages in the order in which they depend on each other.
// exclude is added to the nonzero radii before anything else, so radius 1.7 with exclude 1.4 is
// treated as a sphere of 3.1.
void connolly(double& volume, double& area, const std::vector<double>& radius, double probe, double exclude) {
    const int n = ATOMST.n;
    F.pr = probe;
    F.na = n;
    // Everything is cleared first, because the stages leave entries unset where 0 is the right
    // value and would otherwise pick up numbers from an earlier run.
    fresh(F.a, MAXATM), fresh(F.ar, MAXATM);
    fresh(F.skip, MAXATM), fresh(F.nosurf, MAXATM), fresh(F.afree, MAXATM), fresh(F.abur, MAXATM);
    fresh(F.acls, MAXATM), fresh(F.cls, MAXCLS), fresh(F.clst, MAXCLS);
    fresh(F.tta, MAXTT), fresh(F.ttfe, MAXTT), fresh(F.ttle, MAXTT), fresh(F.enext, MAXEN);
    fresh(F.ttbur, MAXTT), fresh(F.ttfree, MAXTT);
    fresh(F.t, MAXT), fresh(F.tax, MAXT), fresh(F.tr, MAXT), fresh(F.ta, MAXT), fresh(F.tfe, MAXT), fresh(F.tfree, MAXT);
    fresh(F.p, MAXP), fresh(F.pa, MAXP);
    fresh(F.v, MAXV), fresh(F.va, MAXV), fresh(F.vp, MAXV);
    fresh(F.env, MAXEN), fresh(F.fnen, MAXFN);
    fresh(F.c, MAXCIR), fresh(F.cr, MAXCIR), fresh(F.ca, MAXCIR), fresh(F.ct, MAXCIR);
    fresh(F.epc, MAXEP), fresh(F.epv, MAXEP), fresh(F.afe, MAXATM), fresh(F.ale, MAXATM), fresh(F.epnext, MAXEP);
    fresh(F.fsen, MAXFS), fresh(F.fsep, MAXFS);
    fresh(F.cynep, MAXCY), fresh(F.cyep, MAXCY);
    fresh(F.fpa, MAXFP), fresh(F.fpcy, MAXFP), fresh(F.fpncy, MAXFP);
    for (int i = 1; i <= n; ++i) {
        F.a[size_t(i)] = {ATOMST.x[size_t(i)], ATOMST.y[size_t(i)], ATOMST.z[size_t(i)]};
        // radius is numbered from 1 like the atoms. An atom beyond its end, or with radius 0, is
        // skipped and does not receive exclude.
        const double r = i < int(radius.size()) ? radius[size_t(i)] : 0.0;
        if (r == 0) {
            F.ar[size_t(i)] = 0;
            F.skip[size_t(i)] = 1;
        } else {
            F.ar[size_t(i)] = r + exclude;
            F.skip[size_t(i)] = 0;
        }
    }
    neighbor();
    torus();
    place();
    compress();
    saddles();
    contact();
    vam(volume, area);
}

// With a probe of radius 0 the concave and saddle faces have no area, and the result is the volume
// of the union of the enlarged spheres. The area is computed as well but not returned.
void volume(double& vol, const std::vector<double>& radius, double exclude) {
    double area;
    connolly(vol, area, radius, 0.0, exclude);
}

}  // namespace korvid
