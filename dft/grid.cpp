// The molecular grid of Kohn-Sham runs: one grid per atom (radial shells scaled by the atom's size
// radius times a Lebedev or polar angular rule), each point weighted by Becke's partition of space
// with size adjustments (four iterations of the cell polynomial).
#include "dft/grid.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <cmath>
#include <vector>


#include "core/daf.h"
#include "core/ecp.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/format.h"
#include "core/run.h"
#include "dft/dft.h"
#include "dft/dftgrad.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "pxj/dlbahead.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

constexpr double kBohr = 0.52917715;

// Radii in angstrom by element: the standard-grid table (Lebedev grids) ...
double sg1_radius(int z) {
    static const double first[] = {0,       0.52918, 0.31126, 1.62822, 1.0855,  0.81414, 0.65131, 0.54272, 0.4652,
                                   0.40704, 0.36185, 2.16481, 1.67109, 1.36073, 1.14763, 0.99221, 0.87388, 0.78075,
                                   0.70555, 2.2,     1.8,     1.6,     1.4,     1.35,    1.4,     1.4,     1.4,
                                   1.35,    1.35,    1.35,    1.35,    1.3,     1.25,    1.15,    1.15,    1.15,
                                   0.88,    2.35,    2.0,     1.8,     1.55,    1.45,    1.45,    1.35,    1.3,
                                   1.35,    1.4,     1.6,     1.55,    1.55,    1.45,    1.45,    1.4,     1.4,
                                   1.08,    2.6,     2.15,    1.95};
    if (z <= 57) return first[z];
    if (z <= 63) return 1.85;   // Ce to Eu
    if (z == 64) return 1.8;    // Gd
    if (z <= 71) return 1.75;   // Tb to Lu
    static const double sixth[] = {1.55, 1.45, 1.35, 1.35, 1.3, 1.35, 1.35, 1.35, 1.5, 1.9, 1.8, 1.6,
                                   1.9,  1.27, 1.2,  2.6,  2.15, 1.95, 1.8};  // Hf (72) to Th (90)
    if (z <= 90) return sixth[z - 72];
    return 1.75;
}
// ... and the one of the polar grid, which differs up to argon.
double polar_radius(int z) {
    static const double first[] = {0,    0.52917, 0.31, 1.45, 1.05, 0.85, 0.70, 0.65, 0.60, 0.50,
                                   0.38, 1.80,    1.50, 1.25, 1.10, 1.00, 1.00, 1.00, 0.71};
    return z <= 18 ? first[z] : sg1_radius(z);
}

}  // namespace

double dft_radius(int element, bool polar) {
    if (element < 1) return 0;
    return (polar ? polar_radius(std::min(element, 137)) : sg1_radius(std::min(element, 137))) / kBohr;
}

void radpt(double* r, double* w, int n) {
    for (int i = 1; i <= n; ++i) {
        const double a = double(i) / (n + 1 - i);
        r[i - 1] = a * a;
        w[i - 1] = 2.0 * (n + 1) * std::pow(double(i), 5) / std::pow(double(n + 1 - i), 7);
    }
}

void swgrid() {
    if (DFGRID.sg1) return;
    std::swap(DFGRID.nrad, DFGRID.nrad0);
    if (DFLEB.nleb[1] != 0 || DFLEB.nleb0[1] != 0) {
        std::swap(DFLEB.nleb[1], DFLEB.nleb0[1]);
        DFGRID.nang[1] = DFLEB.nleb[1];
        DFGRID.nang0[1] = DFLEB.nleb0[1];
    } else {
        std::swap(DFGRID.nthe, DFGRID.nthe0);
        std::swap(DFGRID.nphi, DFGRID.nphi0);
        DFGRID.nang[1] = DFGRID.nthe * DFGRID.nphi;
        DFGRID.nang0[1] = DFGRID.nthe0 * DFGRID.nphi0;
    }
}

namespace {

struct Angular {
    std::vector<double> x, y, z, w;  // unit vectors, weights times 4 pi
};
Angular lebedev_rule(int n, double pi) {
    Angular a;
    std::vector<double> xyz(3 * n), w(n);
    lebptw(xyz.data(), w.data(), n);
    for (int k = 0; k < n; ++k) {
        a.x.push_back(xyz[3 * k]);
        a.y.push_back(xyz[3 * k + 1]);
        a.z.push_back(xyz[3 * k + 2]);
        a.w.push_back(4 * pi * w[k]);
    }
    return a;
}

// The standard grid SG-1: Lebedev sets of its five regions, region bounds (in size radii) of its
// four rows of elements.
constexpr int kSg1Grids[5] = {6, 38, 86, 194, 86};
constexpr double kSg1Rads[4][5] = {{0.25, 0.5, 1.0, 4.5, 9999999.9},
                                   {0.1667, 0.5, 0.9, 3.5, 9999999.9},
                                   {0.1, 0.4, 0.8, 2.5, 9999999.9},
                                   {1.0e-30, 999999.9, 999999.9, 999999.9, 999999.9}};
int sg1_row(double element) {
    if (element <= 2) return 0;
    if (element <= 10) return 1;
    if (element <= 18) return 2;
    return 3;
}

}  // namespace

int sg1_region_points(int element, double scaled_node, int& region) {
    // Walking outward the region steps up by at most one per shell.
    if (region < 5 && scaled_node >= kSg1Rads[sg1_row(element)][region - 1]) ++region;
    return kSg1Grids[std::min(region, 5) - 1];
}

namespace {

bool zero(double v) { return std::abs(v) <= 1.0e-10; }

[[noreturn]] void grid_stop() { abrt(); }

}  // namespace

void inpinf(bool print) {
    GridSym& s = GRIDSYM;
    s.isymxy = s.isymxz = s.isymyz = s.isymrx = s.isymry = s.isymrz = s.isymi = 0;
    s.isymc1 = 0;
    s.subgroup = "C1";
    s.m = s.n = 1;
    const bool polar = !DFGRID.sg1 && DFLEB.nleb[1] == 0;
    const std::string group = SYMMOL.group.trimmed();
    const int naxis = SYMMOL.naxis;
    auto c1 = [&] {
        s.isymc1 = 1;
        s.subgroup = "C1";
        s.m = s.n = 1;
    };
    if (!polar || group == "C1" || SYMTRY.nt == 1) return c1();
    const double* ax[3] = {FRAME.u1, FRAME.u2, FRAME.u3};
    bool moved = false;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) moved = moved || std::abs(ax[i][k] - (i == k ? 1.0 : 0.0)) >= 1.0e-6;
    if (moved) {
        if (print && PAR.maswrk)
            fwrite(IOFILE.iw, "(/,/,5X,'WARNING: LOCAL FRAME CHANGE IS DETECTED!',/,5X,'THIS IS LIKELY TO MAKE THE "
                              "DFT CODE SLOWER.',/)");
        return c1();
    }
    const bool even = naxis % 2 == 0;
    auto set = [&](const char* name, std::initializer_list<int*> flags, int m, int n) {
        for (int* f : flags) *f = 1;
        s.subgroup = name;
        s.m = m;
        s.n = n;
    };
    if ((group == "CN" || group == "CNV" || group == "DN") && !even) return c1();
    if ((group == "DNH" && even) || group == "TH" || group == "OH")
        set("D2H", {&s.isymxy, &s.isymxz, &s.isymyz, &s.isymrx, &s.isymry, &s.isymrz, &s.isymi}, 2, 4);
    else if (group == "CNH" && even)
        set("C2H", {&s.isymxy, &s.isymrz, &s.isymi}, 2, 4);
    else if (group == "CNV" && even)
        set("C2V", {&s.isymxz, &s.isymyz, &s.isymrz}, 1, 4);
    else if (((group == "DN" || group == "DND") && even) || group == "T" || group == "TD" || group == "O")
        set("D2", {&s.isymrx, &s.isymry, &s.isymrz}, 2, 2);
    else if ((group == "CN" || group == "S2N") && even)
        set("C2", {&s.isymrz}, 1, 2);
    else if (group == "CI" || ((group == "S2N" || group == "DND") && !even))
        set("CI", {&s.isymi}, 1, 4);
    else if (group == "CS" || ((group == "CNH" || group == "DNH") && !even))
        set("CS", {&s.isymxy}, 2, 1);
    else {
        if (PAR.maswrk) fwrite(IOFILE.iw, "(/,'CANNOT USE POINT GROUP ',A8,I2)", SYMMOL.group.str(), naxis);
        grid_stop();
    }
    if (DFGRID.nthe % s.m != 0 || DFGRID.nthe0 % s.m != 0 || DFGRID.nphi % s.n != 0 || DFGRID.nphi0 % s.n != 0) {
        if (print && PAR.maswrk)
            fwrite(IOFILE.iw, "(1X,'FOR GREATER EFFICIENCY, NTHE HAS TO BE A MULTIPLE OF ',I1,' AND NPHI OF ',I1,/,"
                              "1X,'SIMILARLY, NTHE0 AND NPHI0.')",
                   s.m, s.n);
        // The run goes on without octants: the summary then names C1.
        s.isymxy = s.isymxz = s.isymyz = s.isymrx = s.isymry = s.isymrz = s.isymi = 0;
        s.isymc1 = 1;
        s.subgroup = "C1";
    }
}

int symfct(int atom) {
    GridSym& s = GRIDSYM;
    const int nat = INFOA.nat;
    if (int(s.ifact.size()) != nat + 1) {
        s.ifact.assign(nat + 1, 1);
        s.octant.assign(nat + 1, {1, 1, 1, 1, 1, 1, 1, 1});
        s.halfthe.assign(nat + 1, 0);
        s.phiq.assign(nat + 1, 0);
    }
    s.ifact[atom] = 1;
    s.octant[atom] = {1, 1, 1, 1, 1, 1, 1, 1};
    s.halfthe[atom] = 0;
    s.phiq[atom] = 0;
    if (s.isymc1 == 1) return 1;
    // The subgroup's operations that leave the atom where it is.
    const double x = INFOA.c[atom][0], y = INFOA.c[atom][1], z = INFOA.c[atom][2];
    const bool xy = s.isymxy && zero(z), xz = s.isymxz && zero(y), yz = s.isymyz && zero(x);
    const bool rx = s.isymrx && zero(y) && zero(z), ry = s.isymry && zero(x) && zero(z),
               rz = s.isymrz && zero(x) && zero(y), inv = s.isymi && zero(x) && zero(y) && zero(z);
    const bool X = yz || ry || rz || inv, Y = xz || rx, Z = xy;
    for (int o = 0; o < 8; ++o) {
        const int sx = (o >> 2) & 1, sy = (o >> 1) & 1, sz = o & 1;
        s.octant[atom][o] = !((X && sx) || (Y && sy) || (Z && sz));
    }
    s.ifact[atom] = 1 << (int(X) + int(Y) + int(Z));
    s.halfthe[atom] = Z;
    s.phiq[atom] = X && Y ? 1 : X ? 2 : Y ? 3 : 0;
    return s.ifact[atom];
}

void symunq() {
    GridSym& s = GRIDSYM;
    const int nat = INFOA.nat, nt = SYMTRY.nt;
    s.iunique.assign(nat + 1, 0);
    s.inatm.assign(1, 0);
    s.ifactr.assign(1, 0);
    s.indeg.assign(1, 0);
    s.ineqatm.assign(1, {});
    s.nsymat = 0;
    std::vector<int> seen(nat + 1, 0);
    for (int j = 1; j <= nat; ++j) {
        if (nt > 1 && seen[j]) continue;
        const int u = ++s.nsymat;
        std::vector<int> img;
        if (nt == 1) {
            img.push_back(j);
        } else {
            for (int t = 1; t <= nt; ++t) {
                const int k = SYMTRY.mapctr[j][t];
                if (std::find(img.begin(), img.end(), k) == img.end()) img.push_back(k);
                seen[k] = 1;
            }
        }
        s.inatm.push_back(j);
        s.indeg.push_back(int(img.size()));
        s.ifactr.push_back(int(img.size()));
        s.ineqatm.push_back(img);
        s.iunique[j] = grid_element(j) > 0 ? u : 0;
    }
}

namespace {

// One atom's angular rule on the unit sphere (weights times 4 pi): the polar product rule, cut to
// the atom's kept octants unless the build is unreduced.
Angular polar_rule(int atom, int nthe, int nphi, double pi, bool unreduced) {
    std::vector<double> ct(nthe), wt(nthe);
    glgqud(-1, 1, ct.data(), wt.data(), nthe);
    const GridSym& s = GRIDSYM;
    const bool half = !unreduced && s.isymc1 == 0 && s.halfthe[atom];
    const int q = unreduced || s.isymc1 ? 0 : s.phiq[atom];
    if (!unreduced && s.isymc1 == 0) {
        const int mt = half ? 2 : 1, np = q == 1 || q == 2 ? 4 : q == 3 ? 2 : 1;
        if (nthe % mt != 0 || nphi % np != 0) {
            if (PAR.maswrk)
                fwrite(IOFILE.iw, "(1X,'NTHE HAS TO BE A MULTIPLE OF ',I1,' AND NPHI OF ',I1,/,1X,'IF YOU MUST USE "
                                  "THIS GRID, SET $CONTRL NOSYM=1',/)",
                       mt, np);
            grid_stop();
        }
    }
    std::vector<std::pair<int, int>> ranges;
    if (q == 0) ranges = {{1, nphi}};
    if (q == 1) ranges = {{1, nphi / 4}};
    if (q == 2) ranges = {{1, nphi / 4}, {3 * nphi / 4 + 1, nphi}};
    if (q == 3) ranges = {{1, nphi / 2}};
    const int tmax = half ? nthe / 2 : nthe;
    Angular a;
    for (const auto& [k0, k1] : ranges)
        for (int t = 0; t < tmax; ++t) {
            const double st = std::sqrt(std::max(0.0, 1 - ct[t] * ct[t]));
            for (int k = k0; k <= k1; ++k) {
                const double phi = (k - 0.5) * 2 * pi / nphi;
                a.x.push_back(st * std::cos(phi));
                a.y.push_back(st * std::sin(phi));
                a.z.push_back(ct[t]);
                a.w.push_back(2 * pi * wt[t] / nphi);
            }
        }
    return a;
}

constexpr int kBlock = 128;

// The task counter's loop (below).
void by_counter(int64_t n, const std::function<void(int64_t)>& f, bool reset = true, int tasks = 40);

// The build's large arrays are fresh memory: their pages are asked for at once.
void prefault(const void* p, size_t bytes) { prefault_pages(p, bytes); }
template <class T>
void prefault(const std::vector<T>& v) {
    prefault(v.data(), v.capacity() * sizeof(T));
}

// A radial shell of an atom's grid: its centre, radius and radial weight, its angular rule. Its
// points, in the order of the walk, are the rule's: x = centre + r x unit vector, quadrature weight
// the angular weight x radial weight. A point is named by its shell and its place in the rule,
// shell << jbits | j, which numbers the points in the order of the walk.
struct Shell {
    double ax, ay, az, r, wrad;
    const Angular* ang;
    int atom;
};
struct Walk {
    std::vector<Shell> shells;
    int jbits = 0;  // bits of the largest rule's point count
    int64_t n = 0;  // points
    uint64_t jmask() const { return (uint64_t(1) << jbits) - 1; }
};

// floor(v / 2): the box of 2 bohr a coordinate lies in, from the truncation, one step down below a
// negative fraction.
inline int64_t box_of(double v) {
    const double h = v / 2.0;
    const int64_t t = int64_t(h);
    return t - int64_t(double(t) > h);
}

// The order of the points box after box (boxes of 2 bohr, taken by x, then y, then z), the order
// of the walk within a box: a stable sort by box, of the points' names (above). The boxes' indices
// are packed side by side into one key (from below the smallest ones a shell can reach, so that the
// key is as short as the grid's extent allows; a key's order is that of its three indices whatever
// their offsets), the name below it in the same word, and the words sorted by their key bits in a
// least-significant-digit radix sort, 11 bits a pass, which keeps the walk's order among equal keys.
// The points are formed from their shells as the words are made: no record of them is kept. The
// names go to out[0 .. n-1] in box order.
void box_order(const Walk& wk, uint64_t* out) {
    const int64_t n = wk.n;
    const int jbits = wk.jbits;
    if (n == 0) return;
    // A point lies within r of its shell's centre in every coordinate (|unit component| <= 1 and
    // rounding keeps the order), so the shells' extents, one box wider on each side, bound the boxes.
    int64_t lo[3] = {INT64_MAX, INT64_MAX, INT64_MAX}, hi[3] = {INT64_MIN, INT64_MIN, INT64_MIN};
    for (const Shell& sh : wk.shells) {
        const double c[3] = {sh.ax, sh.ay, sh.az};
        for (int d = 0; d < 3; ++d)
            lo[d] = std::min(lo[d], box_of(c[d] - sh.r) - 1), hi[d] = std::max(hi[d], box_of(c[d] + sh.r) + 1);
    }
    // Beyond 2^20 boxes from the origin the three indices no longer sit apart in one word: such a
    // grid keeps the plain comparison of the word they overlap in.
    constexpr int64_t kFar = int64_t(1) << 20;
    bool near = true;
    for (int d = 0; d < 3; ++d) near = near && lo[d] >= -kFar && hi[d] < kFar;
    const uint64_t nx = uint64_t(hi[0] - lo[0] + 1), ny = uint64_t(hi[1] - lo[1] + 1),
                   nz = uint64_t(hi[2] - lo[2] + 1);
    const int ibits = int(wk.shells.size() > 1 ? 64 - __builtin_clzll(uint64_t(wk.shells.size() - 1)) : 0) + jbits;
    int kbits = 0;
    while (kbits < 64 && (nx * ny * nz - 1) >> kbits) ++kbits;
    const bool radix = near && kbits + ibits <= 64;
    // Every point's name, and in the radix case its box key above it.
    std::vector<int64_t> key(radix ? 0 : n);
    constexpr int kBits = 11;
    constexpr size_t kBuckets = size_t(1) << kBits;
    const int passes = (kbits + kBits - 1) / kBits;
    std::vector<int64_t> counts(radix ? size_t(passes) * kBuckets : 0, 0);
    uint64_t* w = out;
    {
        int64_t k = 0;
        for (size_t s = 0; s < wk.shells.size(); ++s) {
            const Shell& sh = wk.shells[s];
            const Angular& a = *sh.ang;
            const int m = int(a.w.size());
            const uint64_t base = uint64_t(s) << jbits;
            for (int j = 0; j < m; ++j, ++k) {
                const double x = sh.ax + sh.r * a.x[j], y = sh.ay + sh.r * a.y[j], z = sh.az + sh.r * a.z[j];
                if (!radix) {
                    key[k] = near ? int64_t((uint64_t(box_of(x) - lo[0]) * ny + uint64_t(box_of(y) - lo[1])) * nz +
                                            uint64_t(box_of(z) - lo[2]))
                                  : ((box_of(x) + kFar) << 42) | ((box_of(y) + kFar) << 21) | (box_of(z) + kFar);
                    w[k] = base | uint64_t(j);
                    continue;
                }
                const uint64_t bk =
                    (uint64_t(box_of(x) - lo[0]) * ny + uint64_t(box_of(y) - lo[1])) * nz + uint64_t(box_of(z) - lo[2]);
                // The digits' counts do not depend on the order of the words: all passes' counts are
                // taken as the words are made.
                const uint64_t word = (bk << ibits) | base | uint64_t(j);
                w[k] = word;
                for (int q = 0; q < passes; ++q)
                    ++counts[size_t(q) * kBuckets + ((word >> (ibits + q * kBits)) & (kBuckets - 1))];
            }
        }
    }
    if (!radix) {
        std::vector<int64_t> idx(n);
        for (int64_t k = 0; k < n; ++k) idx[k] = k;
        std::stable_sort(idx.begin(), idx.end(), [&](int64_t a, int64_t b) { return key[a] < key[b]; });
        std::vector<uint64_t> names(w, w + n);
        for (int64_t s = 0; s < n; ++s) out[s] = names[idx[s]];
        return;
    }
    // Words the sort writes before it reads them: left uncleared.
    std::unique_ptr<uint64_t[]> w2buf(new uint64_t[n]);
    uint64_t* w2 = w2buf.get();
    prefault(w2, n * sizeof(uint64_t));
    for (int q = 0; q < passes; ++q) {
        const int shift = ibits + q * kBits;
        int64_t* count = counts.data() + size_t(q) * kBuckets;
        // A digit all keys share leaves the order as it is.
        if (count[(w[0] >> shift) & (kBuckets - 1)] == n) continue;
        int64_t run = 0;
        for (size_t d = 0; d < kBuckets; ++d) {
            const int64_t c = count[d];
            count[d] = run;
            run += c;
        }
        for (int64_t s = 0; s < n; ++s) w2[count[(w[s] >> shift) & (kBuckets - 1)]++] = w[s];
        std::swap(w, w2);
    }
    const uint64_t mask = (uint64_t(1) << ibits) - 1;
    for (int64_t s = 0; s < n; ++s) out[s] = w[s] & mask;
}

// The weights every process formed for its blocks, handed to all of them (collective): each
// process's blocks (their numbers and then their weights, `span(h)` the first point and the point
// count of block h) go round a ring of the processes, one neighbour a step, so that every link
// carries its share at once; every weight lands unchanged where a sum over the processes (of its
// one value and zeros) would put it.
void share_weights(double* w, const std::vector<int64_t>& mine,
                   const std::function<std::pair<int64_t, int64_t>(int64_t)>& span) {
    const int np = std::max<int>(PAR.nproc, 1), me = PAR.me;
    std::vector<double> size(np, 0.0);
    std::vector<double> out{double(mine.size())};
    out.insert(out.end(), mine.begin(), mine.end());
    for (int64_t h : mine) {
        const auto [t0, m] = span(h);
        out.insert(out.end(), w + t0, w + t0 + m);
    }
    size[me] = double(out.size());
    pxj_gsumf(2330, size.data(), np);
    std::vector<double> in;
    const int right = (me + 1) % np, left = (me + np - 1) % np;
    for (int step = 1; step < np; ++step) {
        // This step passes on what came in the last one (at first the own blocks) and takes in
        // the blocks of the process `step` places to the left.
        const int from = (me + np - step) % np;
        const int64_t nin = int64_t(size[from]), nout = int64_t(out.size());
        in.resize(nin);
        int rq = -1;
        pxj_isend(out.data(), 8 * nout, right, rq);
        pxj_recv(in.data(), 8 * nin, left);
        pxj_wait(rq);
        // The block count, the block numbers, then their weights in the same order.
        const int64_t nb = int64_t(in[0]);
        for (int64_t j = 0, at = 1 + nb; j < nb; ++j) {
            const auto [t0, m] = span(int64_t(in[1 + j]));
            std::copy_n(in.data() + at, m, w + t0);
            at += m;
        }
        std::swap(in, out);
    }
}

// Becke's partition weights of np points (np <= kBatch), the points side by side: every pair of
// real atoms i > j gives each point its cell functions' factors, cell i's in ascending order of
// the partner j, cell j's in ascending order of i, as a loop over the pairs with the larger atom
// outer gives them; so every point's weight is the product and sum a point at a time would form.
constexpr int kBatch = 32;
struct Partition {
    int nr = 0;                    // real atoms
    const double *cx, *cy, *cz;    // their centres
    const double *rij, *aij;       // per pair i > j (row i, column j of nr x nr): distance, size adjustment
    double* dist;                  // nr x kBatch work words
    double* cell;                  // nr x kBatch work words
};
[[gnu::always_inline]] inline void pair_factors(const double* __restrict di, const double* __restrict dj, double r,
                                                double a, double* __restrict ci, double* __restrict cj) {
    for (int p = 0; p < kBatch; ++p) {
        const double mu = (di[p] - dj[p]) / r;
        double x = mu + a * (1 - mu * mu);
        for (int it = 0; it < 4; ++it) x = 1.5 * x - 0.5 * x * x * x;
        ci[p] *= 0.5 * (1 - x);
        cj[p] *= 0.5 * (1 + x);
    }
}
[[gnu::optimize("vect-cost-model=dynamic"), gnu::target_clones("avx2", "default")]] void partition_batch(
    const Partition& pt, const double* px, const double* py, const double* pz, const double* wq, const int* home,
    int np, double* w) {
    const int nr = pt.nr;
    double qx[kBatch], qy[kBatch], qz[kBatch];
    // Short batches repeat their last point in the unused places.
    for (int p = 0; p < kBatch; ++p) {
        const int q = std::min(p, np - 1);
        qx[p] = px[q], qy[p] = py[q], qz[p] = pz[q];
    }
    for (int i = 0; i < nr; ++i) {
        double* __restrict d = pt.dist + size_t(i) * kBatch;
        double* __restrict c = pt.cell + size_t(i) * kBatch;
        const double ax = pt.cx[i], ay = pt.cy[i], az = pt.cz[i];
        for (int p = 0; p < kBatch; ++p) {
            const double dx = qx[p] - ax, dy = qy[p] - ay, dz = qz[p] - az;
            d[p] = std::sqrt(dx * dx + dy * dy + dz * dz);
            c[p] = 1.0;
        }
    }
    for (int i = 1; i < nr; ++i) {
        const double *ri = pt.rij + size_t(i) * nr, *ai = pt.aij + size_t(i) * nr;
        for (int j = 0; j < i; ++j)
            pair_factors(pt.dist + size_t(i) * kBatch, pt.dist + size_t(j) * kBatch, ri[j], ai[j],
                         pt.cell + size_t(i) * kBatch, pt.cell + size_t(j) * kBatch);
    }
    double sum[kBatch];
    for (int p = 0; p < kBatch; ++p) sum[p] = 0;
    for (int i = 0; i < nr; ++i) {
        const double* __restrict c = pt.cell + size_t(i) * kBatch;
        for (int p = 0; p < kBatch; ++p) sum[p] += c[p];
    }
    for (int p = 0; p < np; ++p) w[p] = wq[p] * pt.cell[size_t(home[p]) * kBatch + p] / sum[p];
}

// Whether every symmetry operation maps an angular rule onto itself (points and weights): only
// then is an image atom's grid the image of its unique atom's grid, so that the unique atoms
// alone integrate exactly what all atoms would. A Lebedev rule passes the operations that
// permute and reflect the axes, not a threefold axis.
bool rule_invariant(const Angular& a) {
    if (SYMTRY.nt == 1) return true;
    auto key = [](double x, double y, double z) {
        return std::array<long long, 3>{std::llround(x * 1.0e9), std::llround(y * 1.0e9), std::llround(z * 1.0e9)};
    };
    std::map<std::array<long long, 3>, double> pts;
    for (size_t j = 0; j < a.w.size(); ++j) pts[key(a.x[j], a.y[j], a.z[j])] = a.w[j];
    for (int t = 1; t <= SYMTRY.nt; ++t) {
        const double* p = &SYMSPD.ptr[9 * (t - 1)];
        for (size_t j = 0; j < a.w.size(); ++j) {
            const double v[3] = {a.x[j], a.y[j], a.z[j]};
            double u[3];
            for (int r = 0; r < 3; ++r) u[r] = p[r] * v[0] + p[r + 3] * v[1] + p[r + 6] * v[2];
            const auto it = pts.find(key(u[0], u[1], u[2]));
            if (it == pts.end() || std::abs(it->second - a.w[j]) > 1.0e-12 * std::abs(a.w[j])) return false;
        }
    }
    return true;
}

}  // namespace

int grid_element(int atom) {
    const int core = atom <= ECP_MAX_ATOMS ? ECP2.izcore[atom] : 0;
    return int(INFOA.zan[atom] + core + 1.0e-8);
}

void dftset(int iprint, bool unreduced, bool boxed) {
    const bool sg1 = DFGRID.sg1 != 0;
    if (sg1) {
        DFGRID.nrad = 50;
        for (int k = 0; k < 5; ++k) DFLEB.nleb[k + 1] = kSg1Grids[k];
    }
    const int nat = INFOA.nat, nrad = DFGRID.nrad;
    const bool polar = !sg1 && DFLEB.nleb[1] == 0;
    // Check runs skip the partition, except on the standard grid.
    const bool check = RUNOPT.exetyp == "CHECK" && !sg1;
    const double pi = DFTEXC.pival;
    const bool master = PAR.maswrk != 0;

    // Symmetry: the octant subgroup, the unique atoms, each unique atom's octants.
    inpinf(iprint != 0);
    GridSym& sym = GRIDSYM;
    if (iprint && master) {
        if (!polar)
            fwrite(IOFILE.iw, "(5X,'USING FULL SYMMETRY FOR ATOMS,',' BUT NO OCTANT SYMMETRY,',/,5X,'SINCE LEBEDEV "
                              "ANGULAR GRIDS ARE BEING USED.',/)");
        else if (sym.subgroup != "C1" && abelpt())
            fwrite(IOFILE.iw, "(5X,'USING FULL ABELIAN GROUP SYMMETRY',' FOR BOTH ATOMS AND OCTANTS.',/)");
        else
            fwrite(IOFILE.iw, "(5X,'USING ',A3,' ABELIAN SUBGROUP FOR OCTANTS,',' AND FULL SYMMETRY FOR ATOMS.',/)",
                   (sym.subgroup + "   ").substr(0, 3));
    }
    symunq();
    sym.ifact.assign(nat + 1, 1);
    sym.octant.assign(nat + 1, {1, 1, 1, 1, 1, 1, 1, 1});
    sym.halfthe.assign(nat + 1, 0);
    sym.phiq.assign(nat + 1, 0);

    std::vector<Angular> regions;
    Angular leb;
    if (sg1)
        for (int n : kSg1Grids) regions.push_back(lebedev_rule(n, pi));
    else if (!polar)
        leb = lebedev_rule(DFLEB.nleb[1], pi);
    const int nthe = std::max(DFGRID.nthe, 2);
    if (polar) DFGRID.nthe = nthe;
    const int nang = sg1 ? 194 : polar ? nthe * DFGRID.nphi : int(leb.w.size());
    DFGRID.nang[1] = nang;
    std::vector<double> rr(nrad), wr(nrad);
    radpt(rr.data(), wr.data(), nrad);
    // An angular rule the operations do not map onto itself: every atom carries its own grid.
    bool invariant = true;
    if (sg1)
        for (const Angular& r : regions) invariant = invariant && rule_invariant(r);
    else if (!polar)
        invariant = rule_invariant(leb);
    else
        invariant = rule_invariant(polar_rule(0, nthe, DFGRID.nphi, pi, true));
    if (!invariant) {
        const int32_t nt = SYMTRY.nt;
        SYMTRY.nt = 1;
        symunq();
        SYMTRY.nt = nt;
    }

    // Size radii, ghosts and the adjustments a(i,j).
    std::vector<double> rad(nat + 1, 0.0);
    std::vector<int> real(nat + 1, 0);
    for (int a = 1; a <= nat; ++a) {
        const int z = grid_element(a);
        real[a] = z > 0;
        rad[a] = dft_radius(z, polar);
    }
    std::vector<double> aij((nat + 1) * (nat + 1), 0.0), rij((nat + 1) * (nat + 1), 0.0);
    auto A = [&](int i, int j) -> double& { return aij[i * (nat + 1) + j]; };
    for (int i = 1; i <= nat; ++i)
        for (int j = 1; j <= nat; ++j) {
            const double dx = INFOA.c[i][0] - INFOA.c[j][0], dy = INFOA.c[i][1] - INFOA.c[j][1],
                         dz = INFOA.c[i][2] - INFOA.c[j][2];
            rij[i * (nat + 1) + j] = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (i == j) {
                A(i, i) = real[i] ? 0.0 : -1.0;
            } else if (real[i] && !real[j]) {
                A(i, j) = 1.0;
            } else if (real[i] && real[j]) {
                const double chi = rad[i] / rad[j], u = (chi - 1) / (chi + 1);
                A(i, j) = std::clamp(u / (u * u - 1), -0.5, 0.5);
            }
        }

    // Every unique atom's shells, in the order of the walk (atom after atom, shell after shell).
    MolGrid all;
    Walk wk;
    std::vector<Angular> pols(polar ? nat + 1 : 0);
    all.fac.assign(nat + 1, 0.0);
    all.facr.assign(nat + 1, 0.0);
    for (int a = 1; a <= nat; ++a) {
        const int u = sym.iunique[a];
        if (u == 0) continue;
        const int ifact = symfct(a);
        all.fac[a] = double(sym.ifactr[u]) * (unreduced ? 1 : ifact);
        all.facr[a] = sym.ifactr[u];
        if (polar) pols[a] = polar_rule(a, nthe, DFGRID.nphi, pi, unreduced);
        if (unreduced) sym.ifact[a] = 1;
        const Angular* ang = polar ? &pols[a] : &leb;
        const double R = rad[a];
        const double ax = INFOA.c[a][0], ay = INFOA.c[a][1], az = INFOA.c[a][2];
        int region = 1;
        for (int i = 0; i < nrad; ++i) {
            const double r = R * rr[i], wrad = R * R * R * wr[i];
            if (sg1) {
                sg1_region_points(grid_element(a), rr[i], region);
                ang = &regions[region - 1];
            }
            const int64_t m = int64_t(ang->w.size());
            wk.shells.push_back({ax, ay, az, r, wrad, ang, a});
            wk.n += m;
            while (m > 0 && uint64_t(m - 1) >> wk.jbits) ++wk.jbits;
        }
    }
    const int64_t n = wk.n;
    // Order: boxes of 2 bohr, box after box, so a block of consecutive points sits in a small
    // region and few basis functions matter on it; or the walk itself. The points by their names.
    // (Words written before they are read: left uncleared.)
    std::unique_ptr<uint64_t[]> order(new uint64_t[n]);
    prefault(order.get(), n * sizeof(uint64_t));
    if (boxed) {
        box_order(wk, order.get());
    } else {
        int64_t k = 0;
        for (size_t sh = 0; sh < wk.shells.size(); ++sh)
            for (size_t j = 0; j < wk.shells[sh].ang->w.size(); ++j) order[k++] = uint64_t(sh) << wk.jbits | j;
    }
    // Blocks go to processes in turn. With the shared counter every process forms the weights of
    // the blocks it takes, the weights are handed round, and every process keeps the whole grid.
    const int nproc = std::max<int>(PAR.nproc, 1), me = PAR.me;
    const bool dynamic = PAR.ibtyp == 1 && PAR.goparr() && nproc > 1;
    const int64_t nb = (n + kBlock - 1) / kBlock;
    // The blocks this process holds, in box order, each at its place in the held points.
    MolGrid& g = DFT_GRID;
    g = MolGrid{};
    std::vector<int64_t> held, at;
    for (int64_t b = 0, t = 0; b < nb; ++b) {
        if (!dynamic && b % nproc != me) continue;
        held.push_back(b);
        at.push_back(t);
        t += std::min(n, (b + 1) * kBlock) - b * kBlock;
    }
    const int64_t nh = held.empty() ? 0 : at.back() + std::min(n, (held.back() + 1) * kBlock) - held.back() * kBlock;
    g.x.reserve(nh), g.y.reserve(nh), g.z.reserve(nh), g.w.reserve(nh), g.wq.reserve(nh), g.atom.reserve(nh);
    prefault(g.x), prefault(g.y), prefault(g.z), prefault(g.w), prefault(g.wq), prefault(g.atom);
    // Each point formed again from its shell, as the walk formed it.
    const uint64_t jmask = wk.jmask();
    for (const int64_t b : held)
        for (int64_t s = b * kBlock; s < std::min(n, (b + 1) * kBlock); ++s) {
            const uint64_t name = order[s];
            const Shell& sh = wk.shells[name >> wk.jbits];
            const Angular& a = *sh.ang;
            const size_t j = size_t(name & jmask);
            g.x.push_back(sh.ax + sh.r * a.x[j]);
            g.y.push_back(sh.ay + sh.r * a.y[j]);
            g.z.push_back(sh.az + sh.r * a.z[j]);
            g.w.push_back(0.0);
            g.wq.push_back(a.w[j] * sh.wrad);
            g.atom.push_back(sh.atom);
        }
    order.reset();
    // The partition pairs are the real atoms against each other (a ghost has no cell).
    std::vector<int> ra, pos(nat + 1, -1);
    for (int c = 1; c <= nat; ++c)
        if (real[c]) pos[c] = int(ra.size()), ra.push_back(c);
    const int nr = int(ra.size());
    std::vector<double> pr(size_t(nr) * nr, 1.0), pa(size_t(nr) * nr, 0.0), cx(nr), cy(nr), cz(nr);
    for (int i = 0; i < nr; ++i) {
        cx[i] = INFOA.c[ra[i]][0], cy[i] = INFOA.c[ra[i]][1], cz[i] = INFOA.c[ra[i]][2];
        for (int j = 0; j < i; ++j) {
            pr[size_t(i) * nr + j] = rij[ra[i] * (nat + 1) + ra[j]];
            pa[size_t(i) * nr + j] = A(ra[i], ra[j]);
        }
    }
    std::vector<double> dist(size_t(nr) * kBatch), cell(size_t(nr) * kBatch);
    const Partition part{nr, cx.data(), cy.data(), cz.data(), pr.data(), pa.data(), dist.data(), cell.data()};
    int home[kBatch];
    auto weigh = [&](size_t h) {
        const int64_t b = held[h];
        const int64_t t0 = at[h], t1 = t0 + std::min(n, (b + 1) * kBlock) - b * kBlock;
        if (check) {
            std::fill(g.w.begin() + t0, g.w.begin() + t1, 0.1);
            return;
        }
        for (int64_t t = t0; t < t1; t += kBatch) {
            const int m = int(std::min<int64_t>(kBatch, t1 - t));
            for (int p = 0; p < m; ++p) home[p] = pos[g.atom[t + p]];
            partition_batch(part, &g.x[t], &g.y[t], &g.z[t], &g.wq[t], home, m, &g.w[t]);
        }
    };
    // With the whole grid on every process the blocks' weights go by the task counter, so that a
    // process still laying its points when the others are through gets fewer of them; a point's
    // weight does not depend on who forms it, and each block's weights reach the others unchanged.
    if (dynamic) {
        std::vector<int64_t> mine;
        by_counter(int64_t(held.size()), [&](int64_t h) { weigh(size_t(h)), mine.push_back(h); }, true, 10);
        share_weights(g.w.data(), mine, [&](int64_t h) {
            const int64_t b = held[h];
            return std::pair<int64_t, int64_t>{at[h], std::min(n, (b + 1) * kBlock) - b * kBlock};
        });
    } else {
        for (size_t h = 0; h < held.size(); ++h)
            if (held[h] % nproc == me) weigh(h);
    }

    // Points too light for any integration are left out, and blocks left without points.
    g.serial = next_grid_serial();
    g.nrad = nrad;
    g.nang = nang;
    g.full = int64_t(nat) * nang * nrad;
    g.dynamic = dynamic;
    g.fac = all.fac;
    g.facr = all.facr;
    double drop = -1;
    if (boxed && !check) {
        const double nfull = double(std::max<int64_t>(g.full, 1));
        const double t = DFGRID.thresh == 0 ? 1.0e-4 / nfull : DFGRID.thresh;
        drop = t < 1.1e-15 ? 1.0e-15 : 1.0e-8 / nfull;
        drop = std::min(drop, dft_grad_cuts().weight);
    }
    g.bstart.push_back(0);
    int64_t kept = 0;
    for (size_t h = 0; h < held.size(); ++h) {
        const int64_t b = held[h];
        const int64_t t0 = at[h], t1 = t0 + std::min(n, (b + 1) * kBlock) - b * kBlock;
        for (int64_t t = t0; t < t1; ++t) {
            if (g.w[t] * g.fac[g.atom[t]] < drop) continue;
            g.x[kept] = g.x[t];
            g.y[kept] = g.y[t];
            g.z[kept] = g.z[t];
            g.w[kept] = g.w[t];
            g.wq[kept] = g.wq[t];
            g.atom[kept] = g.atom[t];
            ++kept;
        }
        if (kept == g.bstart.back()) continue;
        g.bstart.push_back(kept);
        g.bown.push_back(int32_t(b % nproc));
    }
    g.x.resize(kept), g.y.resize(kept), g.z.resize(kept), g.w.resize(kept), g.wq.resize(kept), g.atom.resize(kept);
}

int64_t next_grid_serial() {
    static int64_t serial = 0;
    return ++serial;
}

namespace {

// Items 0 .. n-1 dealt out through the task counter in tasks of consecutive items (collective).
// The next task number is asked for before the current task's items are done, so the round trip
// to the counter overlaps the work instead of adding to it.
// The counter is left as it ends (not reset) when `reset` is false; `tasks` is about how many
// tasks each process gets.
void by_counter(int64_t n, const std::function<void(int64_t)>& f, bool reset, int tasks) {
    const int64_t per = std::max<int64_t>(1, n / (tasks * int64_t(std::max<int>(PAR.nproc, 1))));
    for (;;) {
        int64_t task = 0;
        pxj_dlbnext(task);
        if (task * per >= n) break;
        pxj_dlbahead();
        for (int64_t k = task * per; k < std::min(n, (task + 1) * per); ++k) f(k);
    }
    if (reset) pxj_dlbreset();
}

}  // namespace

void grid_blocks(const MolGrid& g, const std::vector<int64_t>& own, const std::vector<int64_t>& rest,
                 const std::function<void(int64_t)>& f) {
    if (!g.dynamic) return grid_blocks(g, f);
    for (int64_t b : own) f(b);
    by_counter(int64_t(rest.size()), [&](int64_t k) { f(rest[k]); });
}

// Fewer blocks a process on average than this: no counters for the lists.
constexpr int64_t kShortList = 64;

std::vector<int64_t> shrinking_chunks(int64_t n) {
    std::vector<int64_t> cut{0};
    while (cut.back() < n) {
        const int64_t left = n - cut.back();
        cut.push_back(cut.back() + std::min(left, std::max<int64_t>(2, left / 4)));
    }
    return cut;
}

void grid_blocks(const MolGrid& g, const std::vector<std::vector<int64_t>>& owns, const std::vector<int64_t>& rest,
                 ListCounters& counters, const std::function<void(int64_t)>& f) {
    if (!g.dynamic) return grid_blocks(g, f);
    const int np = std::max<int>(PAR.nproc, 1), me = PAR.me;
    // Short lists are over in a few milliseconds, and the counters' round trips would cost more
    // than an uneven split: each process takes its own list as it stands.
    int64_t listed = 0;
    for (const std::vector<int64_t>& o : owns) listed += int64_t(o.size());
    if (listed < kShortList * np || me >= int(owns.size())) {
        if (me < int(owns.size()))
            for (int64_t b : owns[me]) f(b);
        by_counter(int64_t(rest.size()), [&](int64_t k) { f(rest[k]); });
        return;
    }
    std::vector<std::vector<int64_t>> cuts(np);
    for (int r = 0; r < np; ++r) cuts[r] = shrinking_chunks(r < int(owns.size()) ? int64_t(owns[r].size()) : 0);
    if (counters.handle < 0) {
        pxj_procdlb_create(counters.handle);
        pxj_procdlb_reset(counters.handle);
        counters.base.assign(np, 0);
    }
    // Chunks of rank r's list until none is left: every process asks each counter once more than
    // it gets a chunk, so a pass moves counter r by its chunks plus the process count.
    auto take = [&](int r) {
        const std::vector<int64_t>& cut = cuts[r];
        for (;;) {
            int64_t t = 0;
            pxj_procdlb_next(counters.handle, r, t);
            t -= counters.base[r];
            if (t + 1 >= int64_t(cut.size())) return;
            for (int64_t k = cut[t]; k < cut[t + 1]; ++k) f(owns[r][k]);
        }
    };
    take(me);
    by_counter(int64_t(rest.size()), [&](int64_t k) { f(rest[k]); }, false);
    for (int s = 1; s < np; ++s) take((me + s) % np);
    pxj_dlbreset();
    for (int r = 0; r < np; ++r) counters.base[r] += int64_t(cuts[r].size()) - 1 + np;
}

void free_list_counters(ListCounters& counters) {
    if (counters.handle >= 0) pxj_procdlb_destroy(counters.handle);
    counters = ListCounters{};
}

void grid_blocks(const MolGrid& g, const std::function<void(int64_t)>& f) { grid_blocks(g, 40, f); }

void grid_blocks(const MolGrid& g, int tasks, const std::function<void(int64_t)>& f) {
    const int64_t nb = g.nblock();
    if (!g.dynamic) {
        for (int64_t b = 0; b < nb; ++b) f(b);
        return;
    }
    by_counter(nb, f, true, tasks);
}

void chkrgrid() {
    double big = 0, small = 1.0e300;
    int abig = 0, asmall = 0;
    for (int s = 1; s <= NSHEL.nshell; ++s) {
        for (int k = NSHEL.kstart[s]; k < NSHEL.kstart[s] + NSHEL.kng[s]; ++k) {
            const double e = NSHEL.ex[k];
            if (e > big) big = e, abig = NSHEL.katom[s];
            if (e < small) small = e, asmall = NSHEL.katom[s];
        }
    }
    if (NSHEL.nshell == 0) return;
    const int n = DFGRID.nrad;
    const bool large = big > 1.0e7 || (big > 1.0e6 && n <= 124) || (big > 1.0e5 && n <= 74) ||
                       (big > 1.0e4 && n <= 48) || (big > 1.0e3 && n <= 24);
    const bool tiny = (small < 0.1 && n <= 24) || (small < 0.01 && n <= 49) || (small < 0.001 && n <= 74) ||
                      (small < 1.0e-4 && n <= 94) || (small < 1.0e-5 && n <= 124) || small < 1.0e-6;
    if (!large && !tiny) return;
    const int iw = IOFILE.iw;
    fwrite(iw, "(/,10X,50(1H*),/,10X,'*',48X,'*',/,10X,'* WARNING: QUESTIONABLE SELECTION OF RADIAL GRID *',/,10X,"
               "'*',48X,'*',/,10X,50(1H*),/,/,1X,'THIS RUN HAS REQUESTED NRAD=',I4)",
           n);
    if (large)
        fwrite(iw, "(1X,'ATOM=',I5,' HAS LARGE EXPONENT=',F30.15,/,1X,'RECOMMEND NRAD ABOVE  25 FOR ZETA''S ABOVE "
                   "1E+3',/,1X,'RECOMMEND NRAD ABOVE  50 FOR ZETA''S ABOVE 1E+4',/,1X,'RECOMMEND NRAD ABOVE  75 FOR "
                   "ZETA''S ABOVE 1E+5',/,1X,'RECOMMEND NRAD ABOVE 125 FOR ZETA''S ABOVE 1E+6')",
               abig, big);
    if (tiny)
        fwrite(iw, "(1X,'ATOM=',I5,' HAS SMALL EXPONENT=',F30.15,/,1X,'RECOMMEND NRAD ABOVE  25 FOR ZETA''S BELOW "
                   "1E-1',/,1X,'RECOMMEND NRAD ABOVE  50 FOR ZETA''S BELOW 1E-2',/,1X,'RECOMMEND NRAD ABOVE  75 FOR "
                   "ZETA''S BELOW 1E-3',/,1X,'RECOMMEND NRAD ABOVE 100 FOR ZETA''S BELOW 1E-4',/,1X,'RECOMMEND NRAD "
                   "ABOVE 125 FOR ZETA''S BELOW 1E-5')",
               asmall, small);
    fwrite(iw, "(/,5X,'FOR MORE INFORMATION, SEE TABLE 1 IN:',/,5X,'P.M.W.GILL, B.G.JOHNSON, J.A.POPLE, CHEM.PHYS.LETT. "
               "209, 506-512 (1993)',/)");
}

}  // namespace korvid
