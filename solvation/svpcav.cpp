// The atomic-sphere cavity of the SS(V)PE model: one sphere per atom, each carrying the same
// tessellation of the unit sphere; coarse triangles are the surface segments and the finer ones
// test points, whose burial inside neighbouring spheres fixes each segment's exposed area.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/daf.h"
#include "core/ecp.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "input/nameio.h"
#include "solvation/svp.h"

namespace korvid {

namespace {

// Builds the molecular cavity surface from the user's input. svp_cavinp settles levels, radii and
// layers and calls svp_cavmak, which checks limits, borrows one pool block and passes it to
// svp_cavsrf. That routine tessellates the unit sphere once through svp_cavsph, then runs
// svp_cavsas per layer to scale the pattern onto the atoms, drop buried parts and append the
// remaining points to SVPPAR and CAVBEM. The block lasts for a single build, so results must be in
// the shared records before it is returned. Triangle, vertex and segment numbers are 1-based,
// although the arrays holding them are indexed from 0.
constexpr double kPi = 3.14159265358979323846;
constexpr double kAngToBohr = 1.8897259877218677;
constexpr double kBohrToAng = 0.52917724924;
// Square of kBohrToAng, as kVolume is its cube; the three have to be changed together.
constexpr double kArea = 0.28002856111321306;
constexpr double kVolume = 0.14818474367852533;

// Gives the 1-based number of a level's first triangle. Levels are stored one after another, each
// four times the size of the one before, so n0 = 8 puts the starts of levels 1, 2 and 3 at 1, 9
// and 41. This holds only while a level is split completely before the next is begun.
int32_t level_start(int32_t n0, int32_t level) {
    int32_t first = 1, n = n0;
    for (int32_t l = 1; l < level; ++l, n *= 4) first += n;
    return first;
}

int32_t level_size(int32_t n0, int32_t level) {
    int32_t n = n0;
    for (int32_t l = 1; l < level; ++l) n *= 4;
    return n;
}

// Advances ntri first, so the new triangle's number equals the new count. A negative par marks a
// face of the starting solid, which becomes its own parent and keeps parent lookups inside the
// list.
void set_tri(int32_t* tri, int32_t* parent, int32_t& ntri, int32_t a, int32_t b, int32_t c, int32_t par) {
    ++ntri;
    tri[3 * (ntri - 1)] = a;
    tri[3 * (ntri - 1) + 1] = b;
    tri[3 * (ntri - 1) + 2] = c;
    parent[ntri - 1] = par < 0 ? ntri : par;
}

// The mean of three corners lies inside the sphere, so it is pushed out to unit length. The result
// serves as a position on the unit sphere and later also as the outward normal.
void centroid(const double* vert, const int32_t* v, double* u) {
    double s = 0;
    for (int k = 0; k < 3; ++k) {
        u[k] = (vert[3 * (v[0] - 1) + k] + vert[3 * (v[1] - 1) + k] + vert[3 * (v[2] - 1) + k]) / 3.0;
        s += u[k] * u[k];
    }
    s = std::sqrt(s);
    for (int k = 0; k < 3; ++k) u[k] /= s;
}

// Pool layout of one surface build, all offsets 0-based from the block's first word.
struct CavWork {
    double* c;         // 3 x nat atom coordinates
    double* r;         // nat radii, bohr
    int32_t* nsegk;    // kept segments per atom
    int32_t* nptk;     // kept test points per atom
    int32_t* tri;      // 3 x MAXSEG
    // The nspa segment centroids come first and the nppa test points follow; pos, segno and
    // removed keep this order inside each atom's stretch of CAV_MAXSEG entries.
    double* unit;      // 3 x MAXSEG
    int32_t* parent;   // MAXSEG
    // 1 for a buried entry, 0 for a kept one. Like pos, segno and count, it is filled only for
    // atoms with a positive radius.
    int32_t* removed;  // nat x MAXSEG
    double* pos;       // 3 x nat x MAXSEG
    // For a test point, the 1-based segment it belongs to, or 0 once a neighbouring sphere covers
    // it.
    int32_t* segno;    // nat x MAXSEG
    // Exposed test points per segment, the integer from which the segment's area follows.
    int32_t* count;    // nat x MAXSEG
    double* vert;      // 3 x MAXAPX
};

// Has to equal the sum of the requests in lay_out: 6 nat covers c, r, nsegk and nptk; 7 CAV_MAXSEG
// covers tri, unit and parent; 6 nat CAV_MAXSEG covers pos, removed, segno and count. An array
// added there without its term here would run past the claimed block.
int64_t cav_words(int32_t nat) { return 6LL * nat + 7LL * CAV_MAXSEG + 6LL * nat * CAV_MAXSEG + 3LL * CAV_MAXAPX; }

// Cuts the block into consecutive slices by advancing one running offset. The members are borrowed
// pointers and must not be used after svp_cavmak has returned the block.
CavWork lay_out(int64_t first, int32_t nat) {
    CavWork w{};
    int64_t at = first;
    auto real = [&](int64_t n) {
        double* p = FMCOM.x(at);
        at += n;
        return p;
    };
    // Integer arrays take one word per entry, as the size check counts them.
    auto integer = [&](int64_t n) {
        int32_t* p = FMCOM.ix(at);
        at += n;
        return p;
    };
    w.c = real(3LL * nat);
    w.r = real(nat);
    w.nsegk = integer(nat);
    w.nptk = integer(nat);
    w.tri = integer(3LL * CAV_MAXSEG);
    w.unit = real(3LL * CAV_MAXSEG);
    w.parent = integer(CAV_MAXSEG);
    w.removed = integer(int64_t(nat) * CAV_MAXSEG);
    w.pos = real(3LL * nat * CAV_MAXSEG);
    w.segno = integer(int64_t(nat) * CAV_MAXSEG);
    w.count = integer(int64_t(nat) * CAV_MAXSEG);
    w.vert = real(3LL * CAV_MAXAPX);
    return w;
}

// One layer of the solvent-accessible surface; npts is the running point count.
void svp_cavsas(int32_t nat, const CavWork& w, const CavTessellation& t, int32_t layer, int32_t& npts) {
    const int iw = IOFILE.iw;
    const bool summary = CAVPRT.iprcav >= 1, lists = CAVPRT.iprcav == 2;
    const int32_t nspa = t.nspa, nppa = t.nppa, ntot = nspa + nppa;
    const int64_t blk = CAV_MAXSEG;
    if (summary && layer == 1) fwrite(iw, "(/,1X,'SOLVENT ACCESSIBLE SURFACE',/,1X,26('-'))");
    if (lists) {
        fwrite(iw, "(/,1X,'---------- ATOMIC COORDINATES (A.U.) ----------','-- VDWR(ANG.) --')");
        for (int32_t i = 0; i < nat; ++i)
            fwrite(iw, "(1X,I5,3F14.8,F10.3)", i + 1, w.c[3 * i], w.c[3 * i + 1], w.c[3 * i + 2],
                   w.r[i] * kBohrToAng - CAVSLV.rsolv);
    }
    for (int32_t i = 0; i < nat; ++i) {
        w.nsegk[i] = 0;
        w.nptk[i] = 0;
        // An atom without a sphere gets no points and buries none. Its slices of the work arrays
        // stay unset, which is why the later loops repeat this test.
        if (!(w.r[i] > 0)) continue;
        const double ri = w.r[i];
        const double* ci = w.c + 3 * i;
        double* pos = w.pos + 3 * blk * i;
        int32_t* segno = w.segno + blk * i;
        int32_t* removed = w.removed + blk * i;
        int32_t* count = w.count + blk * i;
        for (int32_t m = 0; m < ntot; ++m) {
            for (int k = 0; k < 3; ++k) pos[3 * m + k] = ri * t.unit[3 * m + k] + ci[k];
            segno[m] = m < nspa ? m + 1 : t.parent[m];
        }
        for (int32_t j = 0; j < nat; ++j) {
            if (j == i || !(w.r[j] > 0)) continue;
            const double* cj = w.c + 3 * j;
            const double dx = ci[0] - cj[0], dy = ci[1] - cj[1], dz = ci[2] - cj[2];
            // Spheres that are apart or just touching cannot cover each other's points, so the
            // point loop is skipped.
            if (std::sqrt(dx * dx + dy * dy + dz * dz) >= ri + w.r[j]) continue;
            const double rj2 = w.r[j] * w.r[j];
            for (int32_t m = nspa; m < ntot; ++m) {
                const double ex = pos[3 * m] - cj[0], ey = pos[3 * m + 1] - cj[1], ez = pos[3 * m + 2] - cj[2];
                // The test is strict: a point lying exactly on the neighbour's surface stays
                // exposed. Segment centroids are not tested, since their fate depends on their
                // test points.
                if (ex * ex + ey * ey + ez * ez < rj2) segno[m] = 0;
            }
        }
        // Everything starts as removed, and each exposed test point restores itself and its
        // segment. A segment therefore survives on a single exposed point even if its own centre
        // is buried, and vanishes when it has none.
        for (int32_t m = 0; m < ntot; ++m) removed[m] = 1;
        for (int32_t m = 0; m < nspa; ++m) count[m] = 0;
        for (int32_t m = nspa; m < ntot; ++m) {
            if (segno[m] == 0) continue;
            removed[m] = 0;
            removed[segno[m] - 1] = 0;
            ++count[segno[m] - 1];
        }
        for (int32_t m = 0; m < nspa; ++m)
            if (removed[m] == 0) ++w.nsegk[i];
        for (int32_t m = nspa; m < ntot; ++m)
            if (removed[m] == 0) ++w.nptk[i];
    }
    if (summary && layer == 1) {
        fwrite(iw, "(' NUMBER OF SEGMENTS PER ATOM = ',I10,/,' NUMBER OF   POINTS PER ATOM = ',I10)", nspa, nppa);
        fwrite(iw, "(1X,'ATOM',' ( ','  NSPA',',','  NPPA',' )',/,1X,22('-'))");
        for (int32_t i = 0; i < nat; ++i) {
            int32_t sum = 0;
            if (w.r[i] > 0)
                for (int32_t m = 0; m < nspa; ++m) sum += w.count[blk * i + m];
            fwrite(iw, "(1X,I4,' ( ',I6,',',I6,' )',I8)", i + 1, w.nsegk[i], w.nptk[i], sum);
        }
    }
    Svppar& s = SVPPAR;
    const int32_t first = npts;
    // Area and volume restart with each layer while npts keeps counting. After the last layer the
    // shared area and volume therefore describe that layer alone, whereas the stored points cover
    // all layers.
    double area = 0, volume = 0;
    for (int32_t i = 0; i < nat; ++i) {
        if (!(w.r[i] > 0)) continue;
        const double ri = w.r[i];
        const int32_t* removed = w.removed + blk * i;
        const int32_t* count = w.count + blk * i;
        for (int32_t m = 0; m < nspa; ++m) {
            if (removed[m] != 0) continue;
            // The limit is on the total over atoms and layers, and it is tested before the point
            // is written.
            if (npts + 1 > MXSVP) {
                lwrite(iw, "TOO MANY -CAVITY- SURFACE POINTS");
                abrt();
            }
            const int32_t n = npts++;
            const double c = count[m];
            // Weight is the exposed share of the sphere. With 32 segments and 640 test points an
            // unburied segment counts 20, giving ri^2 * 20 * 4 pi / 640, or 1/32 of the sphere;
            // losing half its points halves the weight but does not move the centre.
            s.cavw[n] = CAVBEM.segar[n] = ri * ri * c * CAVDAT.ptarea;
            CAVBEM.segat[n] = i + 1;
            for (int k = 0; k < 3; ++k) {
                s.cavc[3 * n + k] = ri * t.unit[3 * m + k] + w.c[3 * i + k];
                s.cavn[3 * n + k] = t.unit[3 * m + k];
            }
            area += s.cavw[n];
            // Each exposed point stands for a cone from the atom's centre to the surface, hence
            // the cube of the radius and a ptvol that is one third of ptarea.
            volume += ri * ri * ri * c * CAVDAT.ptvol;
        }
    }
    SVPPRP.area = area;
    SVPPRP.volume = volume;
    CAVDAT.arang = area * kArea;
    CAVDAT.volang = volume * kVolume;
    s.ncav = npts;
    if (summary) {
        if (layer == 1) {
            fwrite(iw, "(1X,'NUMBER OF -CAVITY- SURFACE POINTS = ',I8)", s.ncav);
            fwrite(iw, "(' MOLECULAR SURFACE = ',F10.3,' ANGSTROM**2')", CAVDAT.arang);
            fwrite(iw, "(' MOLECULAR VOLUME  = ',F10.3,' ANGSTROM**3')", CAVDAT.volang);
        } else {
            fwrite(iw, "(1X,'LAYER = ',I3,' # OF LAYER POINTS = ',I8,' TOTAL # POINTS = ',I8)", layer, npts - first,
                   s.ncav);
        }
    }
    CAVNRG.gcavds = 0.005 * CAVDAT.arang + 0.86;
    if (summary && layer == 1) fwrite(iw, "(' G(CAV/DISP)       = ',F10.3,' KCAL/MOL')", CAVNRG.gcavds);
    if (lists) {
        fwrite(iw, "(1X,'-CAVITY- POINT CHARGES =',/,1X,23('-'))");
        for (int32_t n = 0; n < s.ncav; ++n)
            fwrite(iw, "(I8,F10.5,I5,3F12.6)", n + 1, CAVBEM.segar[n], CAVBEM.segat[n], s.cavc[3 * n],
                   s.cavc[3 * n + 1], s.cavc[3 * n + 2]);
        fwrite(iw, "(/)");
    }
    flshbf(iw);
}

// The tessellation is shared by the layers, which differ only in sphere radius. npts is carried
// from call to call, so layer 2 is appended where layer 1 stopped.
void svp_cavsrf(int32_t nat, const CavWork& w) {
    CavTessellation t{0, 0, 0, 0, w.vert, w.tri, w.parent, w.unit};
    svp_cavsph(t);
    int32_t npts = 0;
    for (int32_t layer = 1; layer <= CAVLAY.nlayer; ++layer) {
        for (int32_t i = 0; i < nat; ++i) {
            for (int k = 0; k < 3; ++k) w.c[3 * i + k] = INFOA.c[i + 1][k];
            const double ra = CAVRAD.radii[i];
            // A zero radius has to stay zero, because adding the solvent radius would bring back
            // an atom that was switched off. Otherwise an atom of 1.2 angstrom with RSOLV 0 and
            // RLAYER 0.5 gets 2.2 angstrom in layer 3, about 4.157 bohr.
            w.r[i] = ra == 0 ? 0.0 : (ra + CAVSLV.rsolv + (layer - 1) * CAVLAY.rlayer) * kAngToBohr;
        }
        svp_cavsas(nat, w, t, layer, npts);
    }
    if (CAVPRT.iprcav >= 1) {
        fwrite(IOFILE.iw, "(/)");
        flshbf(IOFILE.iw);
    }
}

}  // namespace

// Radius in angstrom by atomic number, with slot 0 of the table as padding so that z indexes
// directly. A result of 0 means no entry, which svp_cavinp replaces by 1.8.
double cav_table_radius(int z) {
    static const double table[18] = {0,    1.2, 1.2,  1.37, 1.45, 1.45, 1.5, 1.5,  1.4,
                                     1.35, 1.3, 1.57, 1.36, 1.24, 1.17, 1.8, 1.75, 1.7};
    if (z >= 1 && z <= 17) return table[z];
    // Held in single precision.
    if (z == 40) return double(1.55f);
    if (z == 42) return double(1.64f);
    if (z == 100) return double(1.65f);
    return 0.0;
}

// Predicts the counts svp_cavsph will produce, so sizes can be checked before memory is claimed.
// Test points are the triangles of the levels above minbem up to maxbem: octahedral levels 2 and 4
// give 32 segments and 128 + 512 = 640 points. With equal levels the loop adds nothing, and each
// segment gets one test point.
int32_t cav_point_count(int32_t minbem, int32_t maxbem, int32_t ficos, int32_t& nppa) {
    const int32_t n0 = ficos != 0 ? 20 : 8;
    const int32_t nspa = level_size(n0, minbem);
    nppa = 0;
    for (int32_t l = minbem + 1; l <= maxbem; ++l) nppa += level_size(n0, l);
    if (minbem == maxbem) nppa = nspa;
    return nspa;
}

// Upper and lower faces run round their corners in opposite senses. Centroids and edge midpoints
// do not depend on that, but a normal could not be derived from the corner order.
void cav_sphoct(double* vert, int32_t& napx, int32_t* tri, int32_t* parent, int32_t& ntri) {
    static const double v[6][3] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static const int32_t f[8][3] = {{5, 1, 2}, {5, 2, 3}, {5, 3, 4}, {5, 4, 1},
                                    {6, 1, 2}, {6, 2, 3}, {6, 3, 4}, {6, 4, 1}};
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 3; ++k) vert[3 * i + k] = v[i][k];
    napx = 6;
    ntri = 0;
    for (const auto& face : f) set_tri(tri, parent, ntri, face[0], face[1], face[2], -1);
}

void cav_sphico(double* vert, int32_t& napx, int32_t* tri, int32_t* parent, int32_t& ntri) {
    // Half the angle between neighbouring icosahedron vertices, about 31.7 degrees. Two vertices
    // that differ only in the sign of s then lie one edge angle apart, and c^2 + s^2 = 1 keeps
    // them on the unit sphere.
    const double theta = 0.5 * std::acos(1.0 / std::sqrt(5.0));
    const double c = std::cos(theta), s = std::sin(theta);
    // Each vertex is c times its first and s times its second axis vector.
    static const double a[12][2][3] = {{{0, 1, 0}, {0, 0, 1}},   {{0, 1, 0}, {0, 0, -1}},  {{0, -1, 0}, {0, 0, 1}},
                                       {{0, -1, 0}, {0, 0, -1}}, {{0, 0, 1}, {1, 0, 0}},   {{0, 0, 1}, {-1, 0, 0}},
                                       {{0, 0, -1}, {1, 0, 0}},  {{0, 0, -1}, {-1, 0, 0}}, {{1, 0, 0}, {0, 1, 0}},
                                       {{1, 0, 0}, {0, -1, 0}},  {{-1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, -1, 0}}};
    static const int32_t f[20][3] = {{1, 2, 9},  {1, 9, 5},  {1, 5, 6},  {1, 6, 11},  {1, 11, 2},
                                     {2, 9, 7},  {2, 7, 8},  {2, 8, 11}, {3, 4, 10},  {3, 10, 5},
                                     {3, 5, 6},  {3, 6, 12}, {3, 12, 4}, {4, 10, 7},  {4, 7, 8},
                                     {4, 8, 12}, {9, 10, 7}, {9, 5, 10}, {11, 12, 8}, {11, 6, 12}};
    for (int i = 0; i < 12; ++i)
        for (int k = 0; k < 3; ++k) vert[3 * i + k] = c * a[i][0][k] + s * a[i][1][k];
    napx = 12;
    ntri = 0;
    for (const auto& face : f) set_tri(tri, parent, ntri, face[0], face[1], face[2], -1);
}

// Splits one face into four at its edge midpoints, after pushing these out to the sphere.
// Neighbouring faces share edges, so a midpoint already in the list is reused: splitting the
// octahedron's 8 faces adds 12 vertices, not 24, for 18 in all.
void cav_sphapx(double* vert, int32_t& napx, int32_t* tri, int32_t* parent, int32_t& ntri, int32_t face) {
    const int32_t abc[3] = {tri[3 * (face - 1)], tri[3 * (face - 1) + 1], tri[3 * (face - 1) + 2]};
    // Searching only the vertices present on entry is enough, as the three midpoints of one face
    // never coincide with each other.
    const int32_t napx0 = napx;
    int32_t mid[3];
    for (int e = 0; e < 3; ++e) {
        const double* p = vert + 3 * (abc[e] - 1);
        const double* q = vert + 3 * (abc[(e + 1) % 3] - 1);
        double m[3], s = 0;
        for (int k = 0; k < 3; ++k) {
            m[k] = 0.5 * (p[k] + q[k]);
            s += m[k] * m[k];
        }
        s = std::sqrt(s);
        for (double& x : m) x /= s;
        int32_t found = 0;
        for (int32_t v = 1; v <= napx0; ++v) {
            const double* o = vert + 3 * (v - 1);
            const double dx = o[0] - m[0], dy = o[1] - m[1], dz = o[2] - m[2];
            // The tolerance absorbs rounding between two computations of the same midpoint. It has
            // to stay far below the vertex spacing of the finest level, or distinct vertices would
            // merge.
            if (std::sqrt(dx * dx + dy * dy + dz * dz) < 1.0e-4) found = v;
        }
        if (found == 0) {
            for (int k = 0; k < 3; ++k) vert[3 * napx + k] = m[k];
            found = ++napx;
        }
        mid[e] = found;
    }
    const int32_t ab = mid[0], bc = mid[1], ca = mid[2];
    set_tri(tri, parent, ntri, abc[0], ab, ca, face);
    set_tri(tri, parent, ntri, abc[1], ab, bc, face);
    set_tri(tri, parent, ntri, abc[2], bc, ca, face);
    set_tri(tri, parent, ntri, ab, bc, ca, face);
}

void svp_cavsph(CavTessellation& t) {
    const Cavpar& cp = CAVPAR;
    if (cp.ficos != 0)
        cav_sphico(t.vert, t.napx, t.tri, t.parent, t.ntri);
    else
        cav_sphoct(t.vert, t.napx, t.tri, t.parent, t.ntri);
    const int32_t n0 = t.ntri;
    int32_t level = 1;
    // The body runs at least once, so level 2 is built even for MAXBEM = 1. The segment and point
    // counts then come from level_size and ignore the surplus triangles.
    do {
        ++level;
        const int32_t first = level_start(n0, level - 1), last = first + level_size(n0, level - 1) - 1;
        for (int32_t face = first; face <= last; ++face) cav_sphapx(t.vert, t.napx, t.tri, t.parent, t.ntri, face);
        if (level > cp.minbem + 1) {
            const int32_t nfirst = level_start(n0, level), nlast = nfirst + level_size(n0, level) - 1;
            const int32_t seglast = level_start(n0, cp.minbem) + level_size(n0, cp.minbem) - 1;
            for (int32_t f = nfirst; f <= nlast; ++f) {
                // Replaces the direct parent by that parent's own entry. The previous level
                // already points at its segments, so one step suffices: with MINBEM 2, a level-4
                // face names a level-3 face, whose entry is a level-2 segment.
                t.parent[f - 1] = t.parent[t.parent[f - 1] - 1];
                if (t.parent[f - 1] > seglast)
                    fwrite(IOFILE.iw,
                           "(' ASSIGNED SEGMENT FOR -LFACE- = ',I7,' IS = ',I7,' ( GREATER THAN -MAXSEG- = ',I4,' )')",
                           f, t.parent[f - 1]);
            }
        }
    } while (level < cp.maxbem);
    const int32_t segfirst = level_start(n0, cp.minbem);
    t.nspa = level_size(n0, cp.minbem);
    for (int32_t j = 0; j < t.nspa; ++j) centroid(t.vert, t.tri + 3 * (segfirst + j - 1), t.unit + 3 * j);
    if (cp.minbem == cp.maxbem) {
        // Each test point sits on its segment's centroid, so a segment is either kept whole or
        // dropped whole.
        t.nppa = t.nspa;
        for (int32_t j = 0; j < t.nspa; ++j) {
            for (int k = 0; k < 3; ++k) t.unit[3 * (t.nspa + j) + k] = t.unit[3 * j + k];
            t.parent[t.nspa + j] = j + 1;
        }
    } else {
        // The parent array is reused for the segment number of each test point; the test-point
        // triangles all come after the segments, so no parent still needed is overwritten first.
        const int32_t tfirst = level_start(n0, cp.minbem + 1);
        t.nppa = t.ntri - tfirst + 1;
        for (int32_t j = 0; j < t.nppa; ++j) {
            const int32_t f = tfirst + j;
            centroid(t.vert, t.tri + 3 * (f - 1), t.unit + 3 * (t.nspa + j));
            // Converts a triangle number to a segment number counted from 1. For the octahedron
            // with MINBEM 2 the segments are triangles 9 to 40, so parent 9 becomes 1 and parent
            // 40 becomes 32.
            t.parent[t.nspa + j] = t.parent[f - 1] - segfirst + 1;
        }
    }
    // Test points of all levels count equally, each with the same share of a unit sphere;
    // svp_cavsas scales by the actual radius.
    CAVDAT.ptarea = 4.0 * kPi / t.nppa;
    CAVDAT.ptvol = (4.0 * kPi / 3.0) / t.nppa;
}

// All checks come before the pool is touched: level limit, array size, then memory. The memory
// request depends on the atom count alone, not on the levels chosen.
void svp_cavmak() {
    const int iw = IOFILE.iw;
    const Cavpar& cp = CAVPAR;
    if (CAVPRT.iprcav == 1 || CAVPRT.iprcav == 2) {
        fwrite(iw, "(/,10X,16('-'),/,10X,'-CAVITY- SURFACE',/,10X,16('-'))");
        flshbf(iw);
    }
    // The icosahedron starts from 20 faces rather than 8, so its level 6 would hold 20480
    // triangles against 8192 for the octahedron.
    if (cp.maxbem > (cp.ficos != 0 ? 5 : 6)) {
        lwrite(iw, "-MAXBEM- TOO LARGE FOR PARAMETERS IN -CAVMAK-");
        abrt();
    }
    // Segments and test points share one array of MAXSEG unit vectors; only the octahedral
    // MINBEM = MAXBEM = 6 (8192 of each) overflows it.
    int32_t nppa = 0;
    const int32_t nspa = cav_point_count(cp.minbem, cp.maxbem, cp.ficos, nppa);
    if (nspa + nppa > CAV_MAXSEG) {
        lwrite(iw, "-MINBEM- AND -MAXBEM- NEED", nspa + nppa, "SEGMENTS AND POINTS, MORE THAN", CAV_MAXSEG,
               "IN -CAVMAK-");
        abrt();
    }
    const int32_t nat = INFOA.nat;
    const int64_t need = cav_words(nat), have = gotfm();
    if (need > have) {
        fwrite(iw, "(1X,'ERROR: NOT ENOUGH MEMORY IN -CAVMAK-. STOP.',/,1X,'MEMORY NEEDED=',I10,' BUT ONLY HAVE',I10)",
               need, have);
        abrt();
    }
    const int64_t first = valfm() + 1;
    getfm(need);
    svp_cavsrf(nat, lay_out(first, nat));
    retfm(need);
}

void svp_cavinp() {
    static bool first_call = true;
    const int iw = IOFILE.iw;
    const int32_t nat = INFOA.nat;
    Cavpar& cp = CAVPAR;
    cp = Cavpar{};
    CAVSLV = Cavslv{};
    CAVLAY = Cavlay{};
    std::array<int32_t, MXATM> z{};
    for (int32_t i = 0; i < nat; ++i) {
        // Adding back the core electrons replaced by a core potential gives the atomic number that
        // the radius table is indexed by.
        z[i] = int32_t(INFOA.zan[i + 1] + ECP2.izcore[i + 1]);
        const double r = cav_table_radius(z[i]);
        CAVRAD.radii[i] = r == 0 ? 1.8 : r;
    }
    int32_t npflg = 0;
    static const Word8 names[9] = {"MINBEM", "MAXBEM", "IFICOS", "RADII", "RADIUS",
                                   "RSOLV",  "RLAYER", "NLAYER", "NPFLG"};
    // Codes match the variables by position: 1 for an int32_t, 3 for a double, and ten times the
    // length plus 3 for the radius array. RADII and RADIUS are two names for that one array.
    const int32_t types[9] = {1, 1, 1, 10 * MXATM + 3, 10 * MXATM + 3, 3, 3, 1, 1};
    void* const vars[9] = {&cp.minbem,          &cp.maxbem,          &cp.ficos,
                           CAVRAD.radii.data(), CAVRAD.radii.data(), &CAVSLV.rsolv,
                           &CAVLAY.rlayer,      &CAVLAY.nlayer,      &npflg};
    if (nameio(IOFILE.ir, Word8("CAVITY"), 9, names, types, vars) == 2) {
        if (PAR.maswrk) lwrite(iw, "ERROR READING $CAVITY INPUT, CHECK ABOVE");
        abrt();
    }
    const bool print = first_call && PAR.maswrk;
    if (print) fwrite(iw, "(/,10X,8('-'),/,10X,'-CAVITY-',/,10X,8('-'))");
    if (cp.minbem < 1 || cp.minbem > 6) cp.minbem = 2;
    if (cp.maxbem < 1 || cp.maxbem > 6) cp.maxbem = 4;
    // Runs after both range corrections, so it compares usable values: MINBEM 3 with MAXBEM 2
    // becomes MAXBEM 5. The upper limit for the chosen solid is tested in svp_cavmak.
    if (cp.maxbem < cp.minbem) cp.maxbem = cp.minbem + 2;
    cp.ficos = std::abs(cp.ficos);
    for (int32_t i = 0; i < nat; ++i) {
        CAVRAD.radii[i] = std::fabs(CAVRAD.radii[i]);
        // A tiny radius means no sphere. The 1.8 default was set before the input was read, so an
        // explicit zero is respected here.
        if (CAVRAD.radii[i] < 0.1) CAVRAD.radii[i] = 0;
    }
    CAVLAY.rlayer = std::fabs(CAVLAY.rlayer);
    CAVSLV.rsolv = std::fabs(CAVSLV.rsolv);
    CAVLAY.nlayer = std::abs(CAVLAY.nlayer);
    // Without spacing, further layers would coincide with the first.
    if (CAVLAY.nlayer == 0 || CAVLAY.rlayer == 0) CAVLAY.nlayer = 1;
    if (print) {
        fwrite(iw, "(' -BEM- LOW  LEVEL           = ',I3)", cp.minbem);
        fwrite(iw, "(' -BEM- HIGH LEVEL           = ',I3)", cp.maxbem);
        if (cp.ficos != 0)
            fwrite(iw, "(' -BEM- FROM -ICOSAHEDRAL-')");
        else
            fwrite(iw, "(' -BEM- FROM -OCTAHEDRAL-')");
        fwrite(iw, "(' SOLVENT RADIUS (ANG.)      = ',F7.3)", CAVSLV.rsolv);
        fwrite(iw, "('  ATOMIC RADII  (ANG.)        ',/,'  --------------------')");
        for (int32_t i = 0; i < nat; ++i) fwrite(iw, "(I5,I5,F7.3)", i + 1, z[i], CAVRAD.radii[i]);
        fwrite(iw, "(' NLAYER                     = ',I3)", CAVLAY.nlayer);
        if (CAVLAY.nlayer > 1) fwrite(iw, "(' RLAYER (ANG.)              = ',F7.3)", CAVLAY.rlayer);
    }
    npflg = std::abs(npflg);
    CAVPRT.iprcav = npflg > 0 ? 2 : (first_call && PAR.maswrk ? 1 : 0);
    first_call = false;
    svp_cavmak();
    // The one-time summary applies to the build just made; a later call of svp_cavmak prints only
    // if NPFLG asked for it.
    CAVPRT.iprcav = npflg > 0 ? 2 : 0;
}

}  // namespace korvid
