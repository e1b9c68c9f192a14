// Densities of FMO n-mers on the $GRID grid, and the $CUBE group of the punch file.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/pool.h"
#include "core/records/molecule.h"
#include "fmo/fmo_internal.h"
#include "integrals/prcalc.h"
#include "properties/points.h"

namespace korvid {

// Evaluates n-mer densities on the GRDPAR grid, or on per-fragment boxes cut from it, and punches
// them to unit 7. totgrid lays the grid out around the atoms, and fmo_grid_density adds into
// arrays whose third index runs fastest, the order makecube and makescube write. The sparse form
// shares FMOSCUBE: fmo_sparse_boxes_begin resets it, fmo_sparse_box then appends a fragment's box
// and offset, and fmo_sparse_pair relies on both. Boxes hold 1-based inclusive first and last
// indices per axis, while point lists hold 0-based triples.
int64_t fmo_grid_points() {
    const Grdpar& g = GRDPAR;
    return int64_t(g.na) * g.nb * g.nc;
}

// Adds to grid and never clears it, so the caller zeroes it once and may then sum several n-mers.
// d is a packed lower triangle in the basis INFOA describes at the time of the call.
void fmo_grid_density(const double* d, double* grid, const std::vector<int32_t>* pts) {
    const Grdpar& g = GRDPAR;
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> m(static_cast<size_t>(l2)), work(784);
    auto at_point = [&](int i1, int i2, int i3) {
        // prcalc_order takes no coordinates as arguments; the point goes through the shared XYZPRP
        // record and must be set before that call.
        for (int q = 0; q < 3; ++q)
            XYZPRP.c[size_t(q)] = g.origin[size_t(q)] + i1 * g.a[size_t(q)] + i2 * g.b[size_t(q)] + i3 * g.c[size_t(q)];
        // Every element on this process: the callers share out whole n-mers, not points.
        prcalc_order(Word8("ELDEN"), 0, m.data(), work.data(), 1, l2, 0);
        double s = 0;
        int64_t k = 0;
        // The triangle stores an off-diagonal element once, hence the factor 2. For n = 2 the sum
        // is d[0]m[0] + 2d[1]m[1] + d[2]m[2].
        for (int a = 0; a < n; ++a) {
            for (int b = 0; b < a; ++b, ++k) s += 2 * d[k] * m[size_t(k)];
            s += d[k] * m[size_t(k)];
            ++k;
        }
        return s;
    };
    // With a list, results go by position in the list, not by grid index; an empty list evaluates
    // nothing, while a null one means the whole grid.
    if (pts != nullptr) {
        const int64_t np = int64_t(pts->size() / 3);
        for (int64_t p = 0; p < np; ++p)
            grid[p] += at_point((*pts)[size_t(3 * p)], (*pts)[size_t(3 * p + 1)], (*pts)[size_t(3 * p + 2)]);
        return;
    }
    int64_t at = 0;
    for (int i1 = 0; i1 < g.na; ++i1)
        for (int i2 = 0; i2 < g.nb; ++i2)
            for (int i3 = 0; i3 < g.nc; ++i3, ++at) grid[at] += at_point(i1, i2, i3);
}

// Projects each atom, widened by its scaled radius, on each axis direction and turns the covered
// interval into a point range clipped to the grid. An atomic number outside 1..NELEM gets radius
// 0.
void grdbox_atoms(int32_t* box, int nat, const int32_t* ian, const double* c, const double* radii, double scale,
                  bool print) {
    const Grdpar& g = GRDPAR;
    const std::array<double, 3>* step[3] = {&g.a, &g.b, &g.c};
    const int32_t count[3] = {g.na, g.nb, g.nc};
    bool empty = false;
    for (int k = 0; k < 3; ++k) {
        const std::array<double, 3>& v = *step[k];
        const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        double lo = 1.0e20, hi = -1.0e20;
        int32_t first = 1, last = 0;
        // An axis of zero length has no direction to project on; it keeps the range 1..0 and so
        // makes the box empty.
        if (len > 0) {
            const double o = (g.origin[0] * v[0] + g.origin[1] * v[1] + g.origin[2] * v[2]) / len;
            for (int a = 0; a < nat; ++a) {
                const int z = ian[a];
                const double r = scale * (z >= 1 && z <= NELEM ? radii[z] : 0.0);
                const double* x = c + 3 * a;
                const double p = (x[0] * v[0] + x[1] * v[1] + x[2] * v[2]) / len;
                lo = std::fmin(lo, p - r);
                hi = std::fmax(hi, p + r);
            }
            // Truncation towards zero, as the grid's own indices are counted.
            const int64_t u = int64_t((lo - o) / len), w = int64_t((hi - o) / len);
            // The range reaches just past the spheres: with origin 0, spacing 0.5, lo 1.2 and hi
            // 2.9, u is 2 and w is 5, giving points 3 to 7, which lie at 1.0 and 3.0.
            first = u + 1 > 0 ? int32_t(u + 1) : 1;
            last = int32_t(std::min<int64_t>(w + 2, count[k]));
        }
        // An axis that misses the grid is stored as 1..0, so loops over it do not run and its
        // length counts as 0.
        if (last < 1 || last < first) {
            first = 1;
            last = 0;
            empty = true;
        }
        box[2 * k] = first;
        box[2 * k + 1] = last;
    }
    if (print && PAR.maswrk != 0) {
        if (empty)
            fwrite(6, "(1X,'Reduced grid to',6I5,' : empty box!')", box[0], box[1], box[2], box[3], box[4], box[5]);
        else
            fwrite(6, "(1X,'Reduced grid to',6I5)", box[0], box[1], box[2], box[3], box[4], box[5]);
    }
}

// Takes the atoms from INFOA, so the wanted fragment must be loaded there first. INFOA counts
// atoms from 1, grdbox_atoms from 0.
void grdbox(int32_t* box, const double* radii, double scale) {
    const int nat = INFOA.nat;
    std::vector<int32_t> ian(static_cast<size_t>(nat));
    std::vector<double> c(3 * size_t(nat));
    for (int a = 1; a <= nat; ++a) {
        ian[size_t(a - 1)] = INFOA.ian[size_t(a)];
        for (int q = 0; q < 3; ++q) c[size_t(3 * (a - 1) + q)] = INFOA.c[size_t(a)][size_t(q)];
    }
    grdbox_atoms(box, nat, ian.data(), c.data(), radii, scale, true);
}

int64_t box_points(const int32_t* box) {
    int64_t n = 1;
    // Clamping each length at 0 keeps two reversed ranges from multiplying into a positive count.
    for (int k = 0; k < 3; ++k) n *= std::max(0, box[2 * k + 1] - box[2 * k] + 1);
    return n;
}

void fmo_sparse_boxes_begin(int nfrag) {
    FMOSCUBE = Fmoscube{};
    FMOSCUBE.ibox.assign(size_t(6) * nfrag, 0);
    FMOSCUBE.ioff.assign(size_t(nfrag), 0);
}

void fmo_sparse_box(int ifg, const double* radii, double scale) {
    Fmoscube& s = FMOSCUBE;
    int32_t* box = &s.ibox[size_t(6) * (ifg - 1)];
    grdbox(box, radii, scale);
    // Offsets are 1-based and follow the order of the calls: if the first box has 60 points at
    // offset 1, the next starts at 61. A second call for the same fragment would reserve space
    // again.
    s.ioff[size_t(ifg - 1)] = int32_t(s.nsparse + 1);
    s.nsparse += box_points(box);
    for (int k = 0; k < 3; ++k) s.maxbox[size_t(k)] = std::max(s.maxbox[size_t(k)], box[2 * k + 1] - box[2 * k] + 1);
}

std::vector<int32_t> fmo_box_points(int ifg) {
    const int32_t* b = &FMOSCUBE.ibox[size_t(6) * (ifg - 1)];
    std::vector<int32_t> pts;
    pts.reserve(size_t(3 * box_points(b)));
    // This nesting fixes the position of a point within its fragment's block; makescube walks the
    // block in the same order.
    for (int i1 = b[0]; i1 <= b[1]; ++i1)
        for (int i2 = b[2]; i2 <= b[3]; ++i2)
            for (int i3 = b[4]; i3 <= b[5]; ++i3) {
                pts.push_back(i1 - 1);
                pts.push_back(i2 - 1);
                pts.push_back(i3 - 1);
            }
    return pts;
}

// Adds the density d of pair i, j to both fragments' blocks in sparse. A point in both boxes is
// added to j's block alone, so a sum over all blocks counts it once.
void fmo_sparse_pair(const double* d, int i, int j, double* sparse) {
    const Fmoscube& s = FMOSCUBE;
    const std::vector<int32_t> pj = fmo_box_points(j);
    fmo_grid_density(d, sparse + (s.ioff[size_t(j - 1)] - 1), &pj);
    // The points of i's box that j's box holds already are left out there.
    const int32_t* bj = &s.ibox[size_t(6) * (j - 1)];
    const std::vector<int32_t> pi = fmo_box_points(i);
    std::vector<int32_t> rest;
    std::vector<int64_t> at;
    for (size_t q = 0; q < pi.size() / 3; ++q) {
        bool in = true;
        // The list is 0-based and the box 1-based, hence the + 1.
        for (int k = 0; k < 3; ++k) in = in && pi[3 * q + k] + 1 >= bj[2 * k] && pi[3 * q + k] + 1 <= bj[2 * k + 1];
        if (in) continue;
        rest.insert(rest.end(), pi.begin() + int64_t(3 * q), pi.begin() + int64_t(3 * q + 3));
        // Keeps the point's place in i's full box, since the values computed for the shortened
        // list must go back there.
        at.push_back(int64_t(q));
    }
    std::vector<double> v(at.size(), 0.0);
    fmo_grid_density(d, v.data(), &rest);
    double* to = sparse + (s.ioff[size_t(i - 1)] - 1);
    for (size_t q = 0; q < at.size(); ++q) to[at[q]] += v[q];
}

void totgrid(const double* zan, const double* c, const double* radii, double scale) {
    Grdpar& g = GRDPAR;
    // The spacing divides the extent: no grid can be laid out without a positive one.
    if (!(g.size > 0)) {
        fmo_say("The automatic FMO grid needs a positive grid spacing SIZE, not", g.size);
        abrt();
    }
    double lo[3] = {1.0e20, 1.0e20, 1.0e20}, hi[3] = {-1.0e20, -1.0e20, -1.0e20};
    for (int a = 0; a < FMOINF.natfmo; ++a) {
        // The charge is a double; the small addition keeps 5.9999 from truncating to 5.
        const int z = int(zan[a] + 0.1);
        const double r = scale * (z >= 1 && z <= NELEM ? radii[z] : 0.0);
        for (int q = 0; q < 3; ++q) {
            lo[q] = std::fmin(lo[q], c[3 * a + q] - r);
            hi[q] = std::fmax(hi[q], c[3 * a + q] + r);
        }
    }
    g.a = {g.size, 0, 0};
    g.b = {0, g.size, 0};
    g.c = {0, 0, g.size};
    for (int q = 0; q < 3; ++q) g.origin[size_t(q)] = lo[q];
    // Rounds the extent to a number of points, not intervals: an extent of 10.3 at spacing 0.5
    // gives int(21.1) = 21 points, the last one 10.0 from the origin.
    g.na = int32_t((hi[0] - lo[0]) * (1 / g.size) + 0.5);
    g.nb = int32_t((hi[1] - lo[1]) * (1 / g.size) + 0.5);
    g.nc = int32_t((hi[2] - lo[2]) * (1 / g.size) + 0.5);
    fmo_fsay("(/,1X,'SIZE=',F10.4,' bohr, ',I5,' by ',I5,' by ',I5,' grid points.')", g.size, g.na, g.nb, g.nc);
    fmo_fsay("(/,1X,'Grid is from',3F16.8)", lo[0], lo[1], lo[2]);
    fmo_fsay("(1X,10X,'to ',3F16.8,' (bohr)',/)", hi[0], hi[1], hi[2]);
}

void makecube(int ifrag, int icube, int nat, const double* zan, const double* c, const double* dens) {
    const Grdpar& g = GRDPAR;
    const int ip = 7;
    fwrite(ip, "(1X,'$CUBE',I1)", icube);
    if (ifrag == 0)
        fwrite(ip, "(1X,'DENSITY: full system, created by KORVID (FMO).',/)");
    else
        fwrite(ip, "(1X,'DENSITY: fragment',I5,', created by KORVID (FMO).',/)", ifrag);
    fwrite(ip, "(I5,4F12.6)", nat, g.origin[0], g.origin[1], g.origin[2]);
    fwrite(ip, "(I5,4F12.6)", g.na, g.a[0], g.a[1], g.a[2]);
    fwrite(ip, "(I5,4F12.6)", g.nb, g.b[0], g.b[1], g.b[2]);
    fwrite(ip, "(I5,4F12.6)", g.nc, g.c[0], g.c[1], g.c[2]);
    for (int a = 0; a < nat; ++a)
        fwrite(ip, "(I5,4F12.6)", int(zan[a] + 1.0e-6), zan[a], c[3 * a], c[3 * a + 1], c[3 * a + 2]);
    // Each row of nc values is a write of its own and starts on a new line: nc = 8 gives lines of
    // 6 and 2 values.
    int64_t at = 0;
    for (int i1 = 0; i1 < g.na; ++i1)
        for (int i2 = 0; i2 < g.nb; ++i2, at += g.nc)
            fwrite(ip, "(6E13.5)", std::vector<double>(dens + at, dens + at + g.nc));
    fwrite(ip, "(1X,'$END')");
}

// num = 0 opens the full-system group, and any other num a marker group. The grid and atom header
// is written when num or iflag is 0, and density blocks only when iflag is nonzero. With iflag = 0
// and num of 2 or more, a lone $END is written.
void makescube(int iflag, int num, int icube, const int32_t* layer, const int32_t* iatfrg, const double* zan,
               const double* c, const double* dens, const int32_t* ioff, const int32_t* ibox, const int32_t* maxbox) {
    const Grdpar& g = GRDPAR;
    const int ip = 7;
    const int nfrag = FMOINF.nfg, nat = FMOINF.natfmo;
    if (num >= 2 && iflag == 0) {
        fwrite(ip, "(1X,'$END')");
        return;
    }
    if (num == 0) {
        fwrite(ip, "(1X,'$SCUBE',I1)", icube);
        fwrite(ip, "(1X,'DENSITY: sparse, full system, ','created by KORVID (FMO).',/)");
    } else {
        // The marker carries the number in exactly as many digits as it has.
        const int mark = iflag == 0 ? 0 : num;
        // Marker 0 is handled apart because its logarithm is not finite; 12 gives int(1.07) + 1 =
        // 2, so the format is I2.
        const int width = mark > 0 ? int(std::log10(double(mark))) + 1 : 1;
        fwrite(ip, "(1X,'$SCM',I" + std::to_string(width) + ")", mark);
        if (iflag == 0) fwrite(ip, "(1X,'DENSITY: sparse, free monomer, created by KORVID (FMO).',/)");
    }
    if (num == 0 || iflag == 0) {
        fwrite(ip, "(2I6,4F12.6)", nfrag, nat, g.origin[0], g.origin[1], g.origin[2]);
        fwrite(ip, "(2I6,4F12.6)", maxbox[0], g.na, g.a[0], g.a[1], g.a[2]);
        fwrite(ip, "(2I6,4F12.6)", maxbox[1], g.nb, g.b[0], g.b[1], g.b[2]);
        fwrite(ip, "(2I6,4F12.6)", maxbox[2], g.nc, g.c[0], g.c[1], g.c[2]);
        for (int a = 0; a < nat; ++a)
            fwrite(ip, "(2I6,4F12.6)", iatfrg[a], int(zan[a] + 1.0e-6), zan[a], c[3 * a], c[3 * a + 1], c[3 * a + 2]);
    }
    auto block = [&](int f, int label) {
        const int32_t* b = &ibox[6 * (f - 1)];
        fwrite(ip, "(8I6)", label, layer[f - 1], b[0], b[1], b[2], b[3], b[4], b[5]);
        const int n3 = std::max(0, b[5] - b[4] + 1);
        // ioff is 1-based, as fmo_sparse_box stores it; v then advances by one row of the third
        // axis at a time.
        const double* v = dens + (ioff[f - 1] - 1);
        for (int i1 = b[0]; i1 <= b[1]; ++i1)
            for (int i2 = b[2]; i2 <= b[3]; ++i2, v += n3) fwrite(ip, "(6E13.5)", std::vector<double>(v, v + n3));
    };
    // For a nonzero num, block reads the first entry of layer, ioff and ibox whatever num is, so
    // the caller passes arrays that start at the wanted fragment.
    if (iflag != 0) {
        if (num == 0)
            for (int f = 1; f <= nfrag; ++f) block(f, f);
        else
            block(1, 1);
    }
    fwrite(ip, "(1X,'$END')");
}

}  // namespace korvid
