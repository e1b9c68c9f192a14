// Distributions, finest boxes, extent classes, coarser levels, slots and near-field capacities.
#include "fmm/tree.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/qfmm.h"
#include "core/run.h"
#include "fmm/internal.h"
#include "fmm/multipole.h"
#include "integrals/rys2e.h"

namespace korvid {

// Uses two rational fits, one in y squared for the centre and one for the tails, with the negative
// side taken from the odd symmetry of erf. Both ends of the interval are excluded, so y = 1 or -1
// gives NaN, as does a NaN input, because it fails every comparison.
double derfinv(double y) {
    if (std::fabs(y) <= 0.7) {
        const double z = y * y;
        return y * (((-0.140543331 * z + 0.914624893) * z - 1.645349621) * z + 0.886226899) /
               ((((0.012229801 * z - 0.329097515) * z + 1.442710462) * z - 2.118377725) * z + 1);
    }
    // The argument is sqrt(-ln((1 - |y|) / 2)), which stays moderate deep in the tail: y = 1 -
    // 1e-8 gives t = 4.372 and a result of 4.052.
    auto tail = [](double t) {
        return (((1.641345311 * t + 3.429567803) * t - 1.624906493) * t - 1.970840454) /
               ((1.6370678 * t + 3.5438892) * t + 1);
    };
    if (y > 0.7 && y < 1) return tail(std::sqrt(-std::log((1 - y) / 2)));
    if (y < -0.7 && y > -1) return -tail(std::sqrt(-std::log((1 + y) / 2)));
    return std::numeric_limits<double>::quiet_NaN();
}

void qmpm(FmmTree& t) {
    t.ns = QMFM.ns;
    t.nsh = NSHEL.nshell;
    const double s = QMFM.cube / std::ldexp(1.0, QMFM.ns);
    // Reach of a distribution of unit exponent sum; dividing it by sqrt(a + b) gives the reach of
    // any other. THRDPG must be large enough that 1 - THRDPG is still below 1 in double precision,
    // or the NaN of derfinv enters every extent.
    const double r = std::sqrt(2.0) * derfinv(1 - QMFM.thrdpg);
    t.shell_i.clear(), t.shell_j.clear(), t.prim_g.clear(), t.prim_h.clear(), t.fn.clear(), t.cum_cp.clear();
    t.pa.clear(), t.pb.clear(), t.expo.clear(), t.centre.clear(), t.ws.clear();
    std::vector<double> cx, cy, cz;
    t.maxws = QMFM.iws;
    t.maxcp = 0;
    t.pair_ptr.assign(size_t(t.nsh) * (t.nsh + 1) / 2 + 1, 0);
    for (int i = 1; i <= t.nsh; ++i)
        for (int j = 1; j <= i; ++j)
            QFMLEX.maxprim = std::max(QFMLEX.maxprim, NSHEL.kng[size_t(i)] * NSHEL.kng[size_t(j)]);
    int32_t total = 0, last_pair = 0;
    for_each_distribution([&](const DistributionRef& d) {
        // Packed number of shell pair (i, j), from 1: (3, 2) is 3 + 2 = 5. The pointer filling
        // below relies on the pairs arriving in ascending order of this number.
        const int32_t p = d.i * (d.i - 1) / 2 + d.j;
        // Pairs passed over have no distributions. They get the current end of the list, so their
        // range is empty instead of pointing back to 0.
        for (int32_t q = last_pair + 1; q < p; ++q) t.pair_ptr[size_t(q)] = int32_t(t.shell_i.size());
        last_pair = p;
        t.shell_i.push_back(d.i), t.shell_j.push_back(d.j);
        t.prim_g.push_back(d.g), t.prim_h.push_back(d.h);
        const int li = NSHEL.kmax[size_t(d.i)] - NSHEL.kmin[size_t(d.i)], lj = NSHEL.kmax[size_t(d.j)] - NSHEL.kmin[size_t(d.j)];
        t.fn.insert(t.fn.end(), {NSHEL.kloc[size_t(d.i)], NSHEL.kloc[size_t(d.i)] + li, NSHEL.kloc[size_t(d.j)],
                                 NSHEL.kloc[size_t(d.j)] + lj});
        cx.push_back(d.centre[0]), cy.push_back(d.centre[1]), cz.push_back(d.centre[2]);
        t.pa.insert(t.pa.end(), {d.pa[0], d.pa[1], d.pa[2]});
        t.pb.insert(t.pb.end(), {d.pb[0], d.pb[1], d.pb[2]});
        t.expo.push_back(d.a + d.b);
        // Extent in finest-box widths, twice the truncated reach and at least IWS. With THRDPG
        // 1e-8 and width 1, a + b = 1.05 gives 5.731 / 1.025 = 5.59, hence 10.
        const int32_t w = std::max(QMFM.iws, 2 * fmm_trunc(r / (std::sqrt(d.a + d.b) * s)));
        t.ws.push_back(w);
        t.maxws = std::max(t.maxws, w);
        total += d.pairs;
        t.cum_cp.push_back(total);
        t.maxcp = std::max(t.maxcp, d.pairs);
        // Rewritten for every distribution of the pair, so the last one leaves the end of the
        // pair's range.
        t.pair_ptr[size_t(p)] = int32_t(t.shell_i.size());
    });
    const int32_t npair = t.nsh * (t.nsh + 1) / 2;
    for (int32_t q = last_pair + 1; q <= npair; ++q) t.pair_ptr[size_t(q)] = int32_t(t.shell_i.size());
    t.n = int32_t(t.shell_i.size());
    t.centre.reserve(size_t(3) * size_t(t.n));
    // The centres go in as whole columns because divide and sortws address x, y and z as three
    // separate arrays of length n.
    t.centre.insert(t.centre.end(), cx.begin(), cx.end());
    t.centre.insert(t.centre.end(), cy.begin(), cy.end());
    t.centre.insert(t.centre.end(), cz.begin(), cz.end());
}

// Ranks the shells k for every shell j by the largest absolute density element in their block of
// functions. Shell j is on its own atom, so its list holds at least itself.
void sorts(const double* density, FmmTree& t) {
    const int nsh = NSHEL.nshell;
    t.sig_ptr.assign(size_t(nsh) + 1, 0);
    t.sig_list.clear();
    std::vector<double> value;
    std::vector<int32_t> partner;
    auto d = [&](int mu, int nu) {
        if (mu < nu) std::swap(mu, nu);
        return std::fabs(density[int64_t(mu) * (mu - 1) / 2 + nu - 1]);
    };
    for (int j = 1; j <= nsh; ++j) {
        value.clear(), partner.clear();
        const int j0 = NSHEL.kloc[size_t(j)], j1 = j0 + NSHEL.kmax[size_t(j)] - NSHEL.kmin[size_t(j)];
        for (int k = 1; k <= nsh; ++k) {
            const int k0 = NSHEL.kloc[size_t(k)], k1 = k0 + NSHEL.kmax[size_t(k)] - NSHEL.kmin[size_t(k)];
            double big = 0;
            for (int mu = j0; mu <= j1; ++mu)
                for (int nu = k0; nu <= k1; ++nu) big = std::max(big, d(mu, nu));
            if (big > SHLT.cutoff) {
                value.push_back(big), partner.push_back(k);
            } else if (NSHEL.katom[size_t(k)] == NSHEL.katom[size_t(j)]) {
                // A shell on the same atom stays even when its density block is negligible. The
                // key 10 puts it ahead of ordinary blocks: keys 30, 10 and 0.5 are listed in that
                // order.
                value.push_back(10.0), partner.push_back(k);
            }
        }
        if (!value.empty()) dsort(int32_t(value.size()), value.data(), partner.data());
        // The sort is ascending, so copying backwards puts the strongest partner first.
        t.sig_list.insert(t.sig_list.end(), partner.rbegin(), partner.rend());
        t.sig_ptr[size_t(j)] = int32_t(t.sig_list.size());
    }
}

namespace {
// Slab index (from 1) of every point of x[0..n-1], sorted ascending, over nslab slabs of width w
// from -side/2; a point on a boundary belongs to the lower slab. The cube encloses every centre;
// a point past the last boundary would have no box, so it is kept in the last slab.
void slab_index(int32_t n, const double* x, int32_t nslab, double w, double side, int32_t* idx) {
    int32_t j = 1;
    double upper = w - side / 2;
    for (int32_t p = 0; p < n; ++p) {
        // Both j and upper carry over from point to point, so one pass serves all points. This
        // holds only for ascending x; a smaller value after a larger one would keep the larger
        // one's slab.
        while (x[p] > upper && j < nslab) {
            ++j;
            upper += w;
        }
        idx[p] = j;
    }
}
}  // namespace

// Sorts all rows by x, then the rows of each x slab by y, then those of each y slab by z, so that
// every run left with equal indices is one occupied box. Boxes come out in ascending x, then y,
// then z. The tables must already be sized by tree_tables.
void divide(FmmTree& t) {
    const int32_t nslab = int32_t(1) << t.ns, n = t.n;
    const double side = QMFM.cube, w = side / nslab;
    double* x = t.centre.data();
    double* y = x + n;
    double* z = y + n;
    int32_t* ix = t.bxyz.data();
    int32_t* iy = ix + n;
    int32_t* iz = iy + n;
    int32_t* list = t.boxlist.data();
    int32_t* ws = t.ws.data();
    t.box_xyz.clear(), t.pop.assign(1, 0), t.box_ptr.assign(1, 0);
    std::fill(t.count.begin(), t.count.end(), 0);
    // Distribution numbers and extents travel with the centres. The shell-pair tables such as expo
    // and fn are not permuted, so a row reaches them through boxlist.
    dsort5(n, x, y, z, list, ws);
    slab_index(n, x, nslab, w, side, ix);
    for (int32_t ex = 0; ex < n;) {
        int32_t nx = 0;
        while (ex + nx < n && ix[ex + nx] == ix[ex]) ++nx;
        dsort5(nx, y + ex, x + ex, z + ex, list + ex, ws + ex);
        slab_index(nx, y + ex, nslab, w, side, iy + ex);
        for (int32_t ey = ex; ey < ex + nx;) {
            int32_t ny = 0;
            while (ey + ny < ex + nx && iy[ey + ny] == iy[ey]) ++ny;
            dsort5(ny, z + ey, x + ey, y + ey, list + ey, ws + ey);
            slab_index(ny, z + ey, nslab, w, side, iz + ey);
            for (int32_t ez = ey; ez < ey + ny;) {
                int32_t nz = 0;
                while (ez + nz < ey + ny && iz[ez + nz] == iz[ez]) ++nz;
                for (int32_t r = ez; r < ez + nz; ++r) ix[r] = ix[ex], iy[r] = iy[ey];
                t.grid(t.count, t.ns, ix[ez], iy[ez], iz[ez]) = nz;
                t.box_xyz.insert(t.box_xyz.end(), {ix[ez], iy[ez], iz[ez]});
                t.pop.push_back(nz);
                t.box_ptr.push_back(t.box_ptr.back() + nz);
                ez += nz;
            }
            ey += ny;
        }
        ex += nx;
    }
    // Element 0 of pop is a placeholder and is not counted.
    t.nb = int32_t(t.pop.size()) - 1;
    t.per_level.assign(size_t(t.ns) + 1, 0);
    t.per_level[0] = t.nb;
}

// Orders the rows of each finest box by extent and counts them by class, which is extent / 2.
// walk_boxes finds a class by adding up the counts of the classes before it, so the rows must stay
// in this order afterwards.
void sortws(FmmTree& t) {
    const int32_t n = t.n;
    double* x = t.centre.data();
    double* y = x + n;
    double* z = y + n;
    for (int b = 1; b <= t.nb; ++b) {
        const int32_t e = t.box_ptr[size_t(b - 1)], np = t.pop[size_t(b)];
        isort5(np, t.ws.data() + e, x + e, y + e, z + e, t.boxlist.data() + e);
        for (int c = 1; c <= t.nc; ++c) t.classes.at(b, c) = 0;
        int32_t m = 1, l = 2;
        for (int32_t r = e; r < e + np; ++r) {
            const int32_t w = t.ws[size_t(r)];
            // Here l is the extent of class m. Going from extent 2 to 6 adds (6 - 2) / 2 and moves
            // from class 1 to 3, leaving class 2 at zero. Extents must be even and at least 2 for
            // this to hold.
            if (w > l) {
                m += (w - l) / 2;
                l = w;
            }
            ++t.classes.at(b, m);
        }
    }
    std::vector<int32_t> copy = t.boxlist;
    std::vector<int32_t> rows(static_cast<size_t>(n));
    for (int32_t r = 0; r < n; ++r) rows[size_t(r)] = r + 1;
    // Sorting the distribution numbers with their rows inverts boxlist: {3, 1, 2} gives rows {2,
    // 3, 1}, so distribution 1 is in row 2. It has to follow the last reordering of rows.
    isort2(n, copy.data(), rows.data());
    t.order.assign(size_t(n), 0);
    for (int32_t k = 0; k < n; ++k) t.order[size_t(copy[size_t(k)] - 1)] = rows[size_t(k)];
}

// Builds the coarser levels from the finest one by summing counts and classes into parents, and
// numbers boxes and slots. It needs the counts of divide and the finest classes of sortws.
void cmptbl(FmmTree& t) {
    const int ns = t.ns;
    // Coarser blocks of the count grid and the whole box map start empty.
    for (int l = 0; l < ns; ++l)
        for (int x = 1; x <= (1 << l); ++x)
            for (int y = 1; y <= (1 << l); ++y)
                for (int z = 1; z <= (1 << l); ++z) t.grid(t.count, l, x, y, z) = 0;
    // A cell left at 0 means that no box is there.
    std::fill(t.map.cell.begin(), t.map.cell.end(), 0);
    for (int b = t.nb + 1; b <= t.nbt; ++b)
        for (int c = 1; c <= t.nc; ++c) t.classes.at(b, c) = 0;
    int32_t nbox = 0;
    auto map_at = [&](int l, int x, int y, int z) -> int32_t& { return t.grid(t.map.cell, l, x, y, z); };
    for (int l = ns; l >= 1; --l)
        for (int x = 1; x <= (1 << l); ++x)
            for (int y = 1; y <= (1 << l); ++y)
                for (int z = 1; z <= (1 << l); ++z) {
                    // The scan runs in the order in which divide created the finest boxes, so the
                    // numbers given here match their entries in box_xyz and pop.
                    const int32_t c = t.grid(t.count, l, x, y, z);
                    if (c == 0) continue;
                    map_at(l, x, y, z) = ++nbox;
                    // Cells 5 and 6 on an axis share parent cell 3. Level l is finished before
                    // level l - 1 is scanned, so the parent's count is complete by then.
                    t.grid(t.count, l - 1, (x + 1) / 2, (y + 1) / 2, (z + 1) / 2) += c;
                }
    map_at(0, 1, 1, 1) = ++nbox;
    for (int l = ns - 1; l >= 0; --l) {
        int32_t k = 0;
        for (int x = 1; x <= (1 << l); ++x)
            for (int y = 1; y <= (1 << l); ++y)
                for (int z = 1; z <= (1 << l); ++z) {
                    const int32_t c = t.grid(t.count, l, x, y, z);
                    if (c == 0) continue;
                    // Appended in the same scan order as the numbering above, which keeps box
                    // number and table position equal on the coarser levels too.
                    t.box_xyz.insert(t.box_xyz.end(), {x, y, z});
                    t.pop.push_back(c);
                    ++k;
                }
        t.per_level[size_t(ns - l)] = k;
    }
    // Parents' class populations, level by level; box numbers run level by level.
    int32_t first = 1, ncls = (t.maxws + 1) / 2;
    // Finest level first, so a box has received all its children's classes before it passes them
    // on.
    for (int l = ns; l >= 1; --l) {
        const int32_t count = t.per_level[size_t(ns - l)];
        for (int32_t b = first; b < first + count; ++b) {
            const int32_t* xyz = &t.box_xyz[size_t(3 * (b - 1))];
            const int32_t parent = t.box_at(l - 1, (xyz[0] + 1) / 2, (xyz[1] + 1) / 2, (xyz[2] + 1) / 2);
            for (int c = 1; c <= std::min(ncls, t.nc); ++c) {
                const int32_t n = t.classes.at(b, c);
                // A parent is twice as wide, so the class halves, rounded up: class 3 becomes 2,
                // then 1. With 2^NS at least MAXWS, everything reaches the root in class 1.
                if (n > 0) t.classes.at(parent, (c + 1) / 2) += n;
            }
        }
        first += count;
        ncls = (ncls + 1) / 2;
    }
    int32_t slot = 0;
    for (int32_t b = 1; b <= nbox; ++b)
        for (int c = 1; c <= t.nc; ++c) {
            t.slots.at(b, c) = 0;
            // Only occupied classes get a slot, numbered box by box; 0 marks a class without one.
            if (t.classes.at(b, c) > 0) t.slots.at(b, c) = ++slot;
        }
    t.nslot = slot;
}

// Sizes the near-field lists with the same neighbour searches that walk_boxes makes. MAXN covers
// both the fullest finest box and the longest neighbour list; MAXB is the largest single class.
void maxjk(FmmTree& t) {
    t.maxn = 0, t.maxb = 0;
    for (int b = 1; b <= t.nb; ++b) t.maxn = std::max(t.maxn, t.pop[size_t(b)]);
    // Starts as an inverted range and shrinks to the occupied boxes on each axis, which bounds the
    // neighbour search.
    int lo[3] = {1 << t.ns, 1 << t.ns, 1 << t.ns}, hi[3] = {1, 1, 1};
    for (int b = 1; b <= t.nb; ++b)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], t.box_xyz[size_t(3 * (b - 1) + k)]);
            hi[k] = std::max(hi[k], t.box_xyz[size_t(3 * (b - 1) + k)]);
        }
    std::vector<int32_t> list;
    for (int b = 1; b <= t.nb; ++b) {
        const int32_t* xyz = &t.box_xyz[size_t(3 * (b - 1))];
        for (int k = 1; k <= t.nc; ++k) {
            if (t.classes.at(b, k) <= 0) continue;
            t.maxb = std::max(t.maxb, t.classes.at(b, k));
            for (int l = 1; l <= t.nc; ++l) {
                // Two classes are near up to the sum of their numbers in boxes per axis: classes 1
                // and 3 meet within 4.
                getnbr(xyz[0], xyz[1], xyz[2], k + l, t.ns, list, t.map, l, t.slots, lo, hi);
                int32_t total = 0;
                for (int32_t nb : list) total += t.classes.at(nb, l);
                t.maxn = std::max(t.maxn, total);
            }
        }
    }
}

void tree_tables(FmmTree& t) {
    const int32_t n = t.n;
    t.boxlist.resize(size_t(n));
    for (int32_t r = 0; r < n; ++r) t.boxlist[size_t(r)] = r + 1;
    {
        // The occupied-box count sizes the tables; the tree itself is built on the same centres.
        std::vector<int32_t> counts(size_t(3) << t.ns);
        t.nb = getnbox(n, t.centre.data(), t.boxlist.data(), t.ws.data(), counts.data());
    }
    // No level has more boxes than the finest, so NS levels of NB boxes plus the root is an upper
    // bound: NS = 3 and NB = 2 give 7.
    t.nbt = t.ns * t.nb + 1;
    t.nc = t.maxws / 2;
    // The levels' blocks follow each other along the diagonal of one cubic grid, so their sides
    // add up: 8 + 4 + 2 + 1 = 15 for NS = 3.
    t.m = (int32_t(2) << t.ns) - 1;
    t.count.assign(size_t(t.m) * size_t(t.m) * size_t(t.m), 0);
    t.map.m = t.m;
    t.map.cell.assign(t.count.size(), 0);
    // One row more than the bound, because boxes count from 1 and row 0 is unused.
    t.classes.rows = t.slots.rows = t.nbt + 1;
    t.classes.nc = t.slots.nc = t.nc;
    t.classes.v.assign(size_t(t.nbt + 1) * size_t(t.nc), 0);
    t.slots.v.assign(t.classes.v.size(), 0);
    t.bxyz.assign(size_t(3) * size_t(n), 0);
}

void qfmmup(const double* density, FmmTree& t) {
    gxyzlm();
    sorts(density, t);
    qmpm(t);
    // Checked before the tables are allocated. Equality passes: at depth 2 an extent of 4 is
    // accepted and 6 stops the run.
    if ((int64_t(1) << t.ns) < t.maxws) {
        if (PAR.maswrk) {
            lwrite(6, "NS MUST BE GREATER THAN", t.ns, "!!");
            lwrite(6, "THIS MEANS THE PROBLEM AT HAND IS NOT");
            lwrite(6, "BIG ENOUGH TO USE QFMM EFFECTIVELY.");
        }
        abrt();
    }
    const int32_t n = t.n;
    // The displacement must come before tree_tables and divide, so that the boxes are formed from
    // the shifted centres. pa and pb keep their values.
    if (SLFM.slqfmm)
        for (int32_t r = 0; r < n; ++r)
            for (int k = 0; k < 3; ++k) t.centre[size_t(r + int64_t(k) * n)] += SLFM.disp[size_t(k)];
    tree_tables(t);
    divide(t);
    sortws(t);
    cmptbl(t);
    if (PAR.maswrk) fwrite(6, "(1X,'.... DONE INITIALIZING QFMM COMPUTATION ....')");
    timit(1);
    maxjk(t);
    // Filled last, since the slot count is known only after cmptbl.
    FMMDER = Fmmder{t.maxws, t.nbt, t.n, t.nslot, t.maxcp};
}

}  // namespace korvid
