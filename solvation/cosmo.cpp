// COSMO input, constants and the segment surface: $COSYRV, the icosahedral direction sets, the
// surface of segments over the atom spheres with the crevices between them closed, and the
// inverse of the segment interaction matrix.
//
// The basis grid of every atom is the icosahedral set of 1082 = 10*3**3*4 + 2 points that dvfill
// makes (equal weights 4*pi/1082); its nearest-neighbour distances lie between 0.085 and 0.127,
// so areas and energies differ at the 1e-4 level from a surface on another 1082-point set.
#include "solvation/cosmo.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/neo_steps.h"
#include "core/records/cosmo.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "input/symmetry.h"

namespace korvid {

namespace {

// Bohr to angstrom. The surface, its radii and the interaction matrix are in angstrom; consts and
// btoc convert the caller's coordinates with this factor, and decorr uses it to turn an energy in
// e**2/angstrom into hartree.
constexpr double kToAng = 0.52917724924;
// The area weight of one basis point, 4*pi/1082 as the surface has always used it (8e-7 short).
constexpr double kFourPiOverN = 0.011614011090573013;
constexpr double kPi = 3.14159265358979323846;

using V3 = std::array<double, 3>;

double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 add(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 scl(double s, const V3& a) { return {s * a[0], s * a[1], s * a[2]}; }
V3 cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const V3& a) { return std::sqrt(dot(a, a)); }
// x*e1 + y*e2 + z*e3 of the frame f (three axes).
V3 rot(const V3& p, const std::array<V3, 3>& f) {
    // Takes components along the three axes of f to the common axes. With an orthonormal f it
    // keeps lengths and angles, which consts relies on when it measures distances between
    // unrotated grid directions.
    return {p[0] * f[0][0] + p[1] * f[1][0] + p[2] * f[2][0], p[0] * f[0][1] + p[1] * f[1][1] + p[2] * f[2][1],
            p[0] * f[0][2] + p[1] * f[1][2] + p[2] * f[2][2]};
}

[[noreturn]] void stop(const std::string& text) {
    // The master process alone prints the text, but every process that gets here aborts.
    if (PAR.maswrk) lwrite(IOFILE.iw, text);
    abrt();
}

// Van der Waals radii (angstrom) by the integer part of the nuclear charge; 999 marks none.
double rvdw(int z) {
    // The table is indexed by nuclear charge directly, so entry 0 is a filler. The 999 marker is
    // far above the limit of 10 that svinit tests, which turns a missing radius into a stop and
    // not into a huge sphere.
    static const double r[54] = {999.0, 1.30,  1.00,  1.80,  999.0, 2.08,  2.00,  1.83,  1.72,  1.72,  1.50,
                                 2.31,  999.0, 2.05,  2.10,  1.90,  2.16,  2.05,  999.0, 2.31,  1.74,  999.0,
                                 999.0, 999.0, 999.0, 999.0, 999.0, 999.0, 999.0, 999.0, 1.39,  999.0, 999.0,
                                 999.0, 999.0, 2.16,  999.0, 2.44,  999.0, 999.0, 999.0, 999.0, 999.0, 999.0,
                                 999.0, 999.0, 999.0, 999.0, 999.0, 999.0, 999.0, 999.0, 999.0, 2.32};
    return z >= 1 && z <= 53 ? r[z] : 999.0;
}

// 3**k * 4**l with a negative exponent giving 0.
int64_t ipow(int64_t b, int e) {
    // A zero keeps an impossible factor out of the maximum in cosmo_seed_counts, where the
    // exponent of 3 can come out negative.
    if (e < 0) return 0;
    int64_t p = 1;
    while (e-- > 0) p *= b;
    return p;
}

// Segment store of one surface build.
struct Seg {
    // Number of live segments during the build. The data go straight into the shared SOLV and
    // SOLVI arrays; SOLV.nps gets this count only when consts has finished the surface.
    int32_t nps = 0;
    void append(int atom, const V3& dir) {
        if (nps >= MXCOSPS)
            stop(" THE COSMO SURFACE NEEDS MORE THAN " + std::to_string(MXCOSPS) +
                 " SEGMENTS, THE CAPACITY OF ITS TABLES: USE SMALLER NSPA");
        // A new segment has a direction and an owner but no area yet: sphere segments get theirs
        // after the final assignment of grid points, closure segments from add_closure.
        SOLV.cosurf[nps] = dir;
        SOLVI.iatsp[nps] = atom;
        SOLV.ar[nps] = 0;
        ++nps;
    }
};

}  // namespace

// Finds the largest h = 3**k * 4**l with 10*h + 2 not above NSPA, the sizes dvfill accepts, and a
// coarser set for hydrogen. NSPA = 92 gives x = 9.000001; l = 0 allows k = 2 (h = 9) and l = 1
// allows k = 0 (h = 4), so h = 9 and NDIRA = 92. One factor of 3 less gives NDIRH = 32.
void cosmo_seed_counts(int32_t nspa, int32_t& ndira, int32_t& ndirh) {
    // A count below 12 has no term (its logarithms are negative), so NDIRA is 2 and dvfill refuses it.
    const double x = 0.1 * nspa - 0.199999;
    // The extra 1e-6 in x keeps the logarithm of an exact size from rounding below its integer.
    // The floor of -1e6 on the next line keeps the conversion to int in range when x is not
    // positive.
    const double lx = x > 0 ? std::log(x) : -1e30;
    const int nl = int(std::floor(std::max(lx / std::log(4.0), -1e6)));
    int64_t h = 0;
    for (int l = 0; l <= nl; ++l) {
        const int k = int(std::floor((lx - l * std::log(4.0)) / std::log(3.0)));
        h = std::max(h, ipow(3, k) * ipow(4, l));
    }
    // h is still 0 when the loop had no term, which gives the count of 2.
    ndira = int32_t(10 * h + 2);
    // The hydrogen set drops one factor of 3 if there is one, otherwise one factor of 4. For h = 1
    // the division gives 0, and the lower bound of 12 keeps the bare icosahedron.
    const int64_t hh = h % 3 == 0 ? h / 3 : h / 4;
    ndirh = int32_t(std::max<int64_t>(10 * hh + 2, 12));
}

// Fills v with n unit vectors by dividing the faces of an icosahedron and projecting the points
// onto the sphere. The caller provides room for n entries; a size that is not 10*3**k*4**l + 2
// stops the run before v is written.
void dvfill(int32_t n, V3* v) {
    // Entry 0 stays unused, so that the edge and face tables can number the vertices from 1 to 12.
    std::array<V3, 13> vt{};
    vt[1] = {-1, 0, 0};
    for (int u = -1; u <= 1; u += 2)
        for (int k = 1; k <= 5; ++k) {
            // Each ring has five vertices 72 degrees apart. The last term is 0 for the lower ring
            // and 36 degrees for the upper one, which staggers the two rings as an icosahedron
            // needs.
            const double ang = 1 + 1.25663706 * k + 0.3141593 * (u + 1);
            vt[(u < 0 ? 1 : 6) + k] = {0.4472135954999579 * u, 0.8944271909999159 * std::cos(ang),
                                       0.8944271909999159 * std::sin(ang)};
        }
    vt[12] = {1, 0, 0};
    static const int fset[20][3] = {{1, 2, 3},    {1, 3, 4},   {1, 4, 5},  {1, 5, 6},   {1, 6, 2},
                                    {12, 11, 10}, {12, 10, 9}, {12, 9, 8}, {12, 8, 7},  {12, 7, 11},
                                    {2, 3, 7},    {3, 4, 8},   {4, 5, 9},  {5, 6, 10},  {6, 2, 11},
                                    {7, 8, 3},    {8, 9, 4},   {9, 10, 5}, {10, 11, 6}, {11, 7, 2}};
    static const int kset[30][2] = {{1, 2},  {1, 3},  {1, 4},   {1, 5},  {1, 6},  {12, 11}, {12, 10}, {12, 9},
                                    {12, 8}, {12, 7}, {2, 3},   {3, 4},  {4, 5},  {5, 6},   {6, 2},   {7, 8},
                                    {8, 9},  {9, 10}, {10, 11}, {11, 7}, {2, 7},  {7, 3},   {3, 8},   {8, 4},
                                    {4, 9},  {9, 5},  {5, 10},  {10, 6}, {6, 11}, {11, 2}};
    // Factors (n - 2)/10 into powers of 3 and 4. For n = 1082 this is 108, which gives k3 = 3 and
    // l4 = 1. The limit of 11 ends the loops when m is 0, as for n = 2, where m % 3 stays 0
    // forever.
    int64_t m = (n - 2) / 10;
    int k3 = 0, l4 = 0;
    while (k3 < 11 && m % 3 == 0) {
        m /= 3;
        ++k3;
    }
    while (l4 < 11 && m % 4 == 0) {
        m /= 4;
        ++l4;
    }
    // Rebuilding n from the exponents catches any leftover factor as well as a remainder lost in
    // the division by 10: n = 15 gives m = 1 and rebuilds 12, so it is refused.
    if (10 * ipow(3, k3) * ipow(4, l4) + 2 != n) {
        if (PAR.maswrk)
            fwrite(IOFILE.iw, "(1X,'VALUE OF NPPA NOT ALLOWED: IT MUST BE 10*3**K*4**L+2',/,1X,'K,L,NPPA=',3I10)", k3,
                   l4, n);
        abrt();
    }
    // Number of parts each edge is cut into. A factor 4 halves the edge and a pair of factors 3
    // cuts it in three; a single 3 left over is handled by the face-centre points below. For 1082,
    // nf = 2*3 = 6.
    const int nf = int(ipow(2, l4) * ipow(3, k3 / 2));
    int np = 0;
    for (int i = 1; i <= 12; ++i) v[np++] = vt[i];
    auto put = [&](double a, int ia, double b, int ib, double c, int ic) {
        V3 p = add(add(scl(a, vt[ia]), scl(b, vt[ib])), scl(c, vt[ic]));
        v[np++] = p;
    };
    // Edge points leave out both ends, since the vertices are already stored and a duplicate would
    // give a zero distance in the interaction sums. With nf = 6 this adds 30*5 = 150 points to the
    // 12 vertices.
    for (const auto& e : kset)
        for (int t = 1; t <= nf - 1; ++t) put(nf - t, e[0], t, e[1], 0, e[1]);
    // Points strictly inside a face: all three weights are at least 1, so none repeats an edge
    // point. For nf = 6 there are 10 on each face, which brings the total to 12 + 150 + 200 = 362
    // = 10*nf**2 + 2.
    for (const auto& f : fset)
        for (int s = 1; s <= nf - 2; ++s)
            for (int r = 1; r <= nf - s - 1; ++r) put(nf - s - r, f[0], s, f[1], r, f[2]);
    // An odd power of 3 triples the density by adding the centre of every small triangle, first
    // those oriented like the face and then the inverted ones. For nf = 6 that is 20*21 + 20*15 =
    // 720 more points, and 362 + 720 = 1082.
    if (k3 % 2 == 1) {
        for (const auto& f : fset)
            for (int q = 0; q <= nf - 1; ++q)
                for (int p = 0; p <= nf - q - 1; ++p)
                    put(nf - q - p - 2.0 / 3.0, f[0], q + 1.0 / 3.0, f[1], p + 1.0 / 3.0, f[2]);
        for (const auto& f : fset)
            for (int q = 0; q <= nf - 2; ++q)
                for (int p = 0; p <= nf - q - 2; ++p)
                    put(nf - q - p - 4.0 / 3.0, f[0], q + 2.0 / 3.0, f[1], p + 2.0 / 3.0, f[2]);
    }
    // The combinations lie on the flat faces until here, so they must be scaled to unit length;
    // this also makes the common sum of the weights, nf, irrelevant.
    for (int i = 0; i < np; ++i) v[i] = scl(1 / norm(v[i]), v[i]);
}

// Reads $COSYRV and switches the model on. Returns 0 when nameio reports status 1, with the
// symmetry of the run untouched, and 1 when the input was accepted and svinit has prepared the
// constants; bad input aborts.
int32_t cosmin() {
    // Everything is reset before the read, so variables not given in the group keep these initial
    // values, and a return of 0 leaves ISEPS.on at its initial value.
    ISEPS = Iseps{};
    COSMO1 = Cosmo1{};
    COSMO2 = Cosmo2{};
    SOLV.nps = 0;
    SOLV1 = Solv1{};
    SOLV.nspa = 92;
    // The names, types and addresses are matched by position: an added keyword needs an entry at
    // the same place in all three arrays and a new count in the nameio call.
    static const Word8 names[5] = {"EPSI", "NSPA", "RSOLV", "DELSC", "DISEX"};
    static const int32_t types[5] = {NAMEIO_REAL8, NAMEIO_INTEGER, NAMEIO_REAL8, NAMEIO_REAL8, NAMEIO_REAL8};
    void* const vars[5] = {&SOLV1.epsi, &SOLV.nspa, &SOLV1.rsolv, &SOLV1.delsc, &SOLV1.disex};
    const int status = nameio(IOFILE.ir, Word8("COSYRV"), 5, names, types, vars);
    const int iw = IOFILE.iw;
    if (status == 2) {
        if (PAR.maswrk) fwrite(iw, "(1X,'ERROR IN $COSYRV INPUT - STOP ')");
        abrt();
    }
    if (status == 1) return 0;
    ISEPS.on = 1;
    // The segments sit on a surface moved off the molecule's symmetry: no symmetry for the run.
    SYMMOL.group = Word8("C1");
    SYMMOL.igroup = 1;
    SYMMOL.naxis = 1;
    SYMTRY.nt = 1;
    // Must follow the read, because it checks and uses the values just stored in SOLV1 and SOLV,
    // and it stops on an unusable one before the options are printed.
    svinit();
    if (PAR.maswrk)
        fwrite(iw,
               "(/,5X,'$COSYRV OPTIONS',/,5X,15(1H-),/,5X,7HEPSI  =,F8.3,5X,7HNSPA  =,I8,5X,7HRSOLV =,F8.2,/,5X,"
               "7HDELSC =,F8.2,5X,7HDISEX =,F8.2)",
               SOLV1.epsi, SOLV.nspa, SOLV1.rsolv, SOLV1.delsc, SOLV1.disex);
    if (WFNOPT.mplevl >= 1 && PAR.goparr()) {
        if (PAR.maswrk)
            fwrite(iw,
                   "(/,/,1X,'COSMO+MP2 IS IMPLEMENTED ONLY IN THE SERIAL MP2',' PROGRAM',/,1X,'PLEASE TRY THIS "
                   "CALCULATION AGAIN ON ONE CPU ONLY',/,/)");
        abrt();
    }
    // The screening charges enter only the closed-shell SCF (Hartree-Fock or Kohn-Sham); another
    // SCF would run as in the gas phase while the report speaks of a solvent.
    if (!(WFNOPT.scftyp == "RHF")) {
        if (PAR.maswrk)
            fwrite(iw, "(/,1X,'COSMO IS PROGRAMMED ONLY FOR SCFTYP=RHF (CLOSED-SHELL HARTREE-FOCK OR DFT),',/,1X,"
                       "'THIS RUN HAS SCFTYP=',A8)",
                   WFNOPT.scftyp);
        abrt();
    }
    return 1;
}

// Turns the input into the radii, direction sets and thresholds that consts, btoc and decorr take
// from the shared records, so it has to run before them. It needs the atoms in place, since it
// loops over INFOA.nat.
void svinit() {
    dvfill(NCOSBAS, COSDIR.dirsm.data());
    const Solv1& in = SOLV1;
    // An EPSI left out would give the factor -2, a solvent that anti-screens the solute.
    if (in.epsi < 1.0) stop(" EPSI (THE DIELECTRIC CONSTANT) MUST BE GIVEN IN $COSYRV AND BE AT LEAST 1.0");
    // The scaling of the ideal conductor's charges to a finite dielectric constant: 0 for EPSI = 1
    // (no screening), about 0.98 for EPSI = 78.4, approaching 1 for a conductor.
    SOLV.fepsi = (in.epsi - 1) / (in.epsi + 0.5);
    // Rows of the B matrix: a block of NCOSDST multipole components for each atom. It sets the
    // dimension of the matrices in btoc and the length of qd.
    SOLV.nden = NCOSDST * INFOA.nat;
    if (in.rsolv < 0) stop(" RSOLV MUST NOT BE NEGATIVE");
    if (in.delsc < 0.1 && PAR.maswrk) lwrite(IOFILE.iw, " DELSC TOO SMALL: SET TO 0.1");
    // With this limit and the smallest tabulated radius of 1.00, the charge sphere of radius SRAD
    // - RDS keeps at least 0.5 angstrom. consts divides by that radius.
    if (in.delsc > in.rsolv + 0.5) stop(" DELSC UNREASONABLY LARGE");
    // The lower bound goes into RDS, while DELSC in SOLV1 keeps its input value. Later code must
    // therefore take RDS as the distance between the two spheres.
    SOLV.rds = std::max(0.1, in.delsc);
    for (int a = 1; a <= INFOA.nat; ++a) {
        // The element's charge: a quantum nucleus has none of its own in ZAN.
        const int z = int(element_charge(a));
        if (z > 53 || rvdw(z) > 10.0) stop("MISSING VAN DER WAALS RADIUS");
        // The full radius, van der Waals plus RSOLV, decides overlap and exposure. The charges lie
        // RDS further in.
        SOLV.srad[a] = rvdw(z) + in.rsolv;
    }
    int32_t ndira = 0, ndirh = 0;
    cosmo_seed_counts(SOLV.nspa, ndira, ndirh);
    // The size is compared with the table before filling, because dvfill writes as many vectors as
    // it is asked for and knows nothing of the capacity.
    if (ndira <= MXCOSDA) dvfill(ndira, COSDIR.dirvec.data());
    if (ndira > MXCOSDA || ndirh > MXCOSDH)
        stop(" NSPA=" + std::to_string(SOLV.nspa) + " NEEDS " + std::to_string(ndira) + " AND " +
             std::to_string(ndirh) + " SEED DIRECTIONS; THE TABLES HOLD " + std::to_string(MXCOSDA) + " AND " +
             std::to_string(MXCOSDH) + ": USE SMALLER NSPA");
    dvfill(ndirh, COSDIR.dirvech.data());
    SOLVI.ndira = ndira;
    SOLVI.ndirh = ndirh;
    // DISEX2 is the squared distance below which consts averages over grid points instead of using
    // segment centres. It shrinks as NSPA grows, since smaller segments look like points sooner.
    // For example, RSOLV 1.3, RDS 1.0, DISEX 10 and NSPA 92 give r = 72 and 5184/92 = 56.3, a
    // distance of 7.5 angstrom.
    const double r = (in.rsolv + 1.5 - SOLV.rds) * in.disex * 4;
    SOLV.disex2 = r * r / SOLV.nspa;
}

// Builds the surface in three stages that must keep their order: sphere segments atom by atom,
// then closure segments for each pair of intersecting spheres, then the interaction matrix over
// both and its packed inverse in ainv. Atoms count from 1 in zan and cbohr. The segments, areas
// and counts are left in SOLV, SOLVI and COSGEO for btoc and decorr.
void consts(int32_t nat, const double* zan, const V3* cbohr, std::vector<double>& ainv) {
    const int iw = IOFILE.iw;
    const double rsolv = SOLV1.rsolv, rds = SOLV.rds;
    const bool pr = PAR.maswrk != 0;
    if (pr) lwrite(iw, "JUST INSIDE CONSTS:");
    // The molecule is moved off exact symmetry by a small shift, on a copy: the caller's
    // coordinates stay as they are.
    std::vector<V3> x(size_t(nat) + 1);
    for (int j = 1; j <= nat; ++j) {
        for (int k = 0; k < 3; ++k) x[j][k] = cbohr[j][k] * kToAng + 1e-5 * std::cos(double(k + 1) + 5.0 * j);
        if (pr) fwrite(iw, "(3F15.10)", x[j][0], x[j][1], x[j][2]);
    }
    const int maxnps = MXCOSPS;
    if (maxnps < 3 * nat) stop("INCREASE -IPS- GUESS IN CALLER");
    auto rad = [&](int a) { return SOLV.srad[a]; };
    // Radius of the sphere that carries the charges and on which areas are measured; rad is the
    // larger one used for intersections.
    auto radp = [&](int a) { return SOLV.srad[a] - rds; };

    Seg seg;
    double area = 0, volume = 0, ssum = 0;
    // Angular radius of a cap covering 1/NSPA of the sphere. A grid point may lie up to twice that
    // angle from its segment direction: NSPA = 92 gives theta = 0.2085 and cut = cos(0.417) =
    // 0.914.
    const double theta = std::sqrt(4.0 / SOLV.nspa);
    const double cut = std::cos(2 * theta);
    std::vector<std::vector<int>> nbr(size_t(nat) + 1);
    std::vector<std::array<V3, 3>> frame(size_t(nat) + 1);
    std::vector<V3> rgrid(NCOSBAS);
    std::vector<int> exposed;
    // Basis points of each ordinary segment (indices into the grid) and the atom frames they use.
    std::vector<std::vector<int>> pts;
    std::vector<V3> sumv;
    std::vector<int> cnt;
    std::vector<int> first_of_atom(size_t(nat) + 2, 0);

    for (int i = 1; i <= nat; ++i) {
        first_of_atom[i] = seg.nps;
        double d1 = 1e20, d2 = 1e20, d3 = 1e20;
        int n1 = 0, n2 = 0, n3 = 0;
        for (int j = 1; j <= nat; ++j) {
            if (j == i) continue;
            const V3 dv = sub(x[i], x[j]);
            const double dd = dot(dv, dv);
            // Neighbours are the atoms whose full spheres overlap this one; no other sphere can
            // bury a point of it or cut its intersection circles.
            if (dd < (rad(i) + rad(j)) * (rad(i) + rad(j))) nbr[i].push_back(j);
            // Keeps the three nearest atoms in order of squared distance, where a candidate must
            // be closer by 0.05 to move ahead. Squared distances 4.00 and then 3.97 leave the
            // first atom in front, so nearly equal distances are settled by atom order and not by
            // tiny changes of geometry.
            if (dd + 0.05 - d3 < 1e-8) {
                d3 = dd;
                n3 = j;
            }
            if (d3 + 0.05 - d2 < 1e-8) {
                std::swap(d2, d3);
                std::swap(n2, n3);
            }
            if (d2 + 0.05 - d1 < 1e-8) {
                std::swap(d1, d2);
                std::swap(n1, n2);
            }
        }
        // Local axes of the atom: the first points to the nearest atom, the second lies in the
        // plane with another near atom, and the third completes a right-handed set. Where
        // neighbours fix both axes, the grid turns with the molecule. A lone atom keeps the x
        // axis.
        auto& f = frame[i];
        f[0] = {1, 0, 0};
        if (n1 != 0) {
            const V3 u = sub(x[n1], x[i]);
            f[0] = scl(1 / norm(u), u);
        }
        bool have2 = false;
        for (int nn : {n2, n3}) {
            if (nn == 0) continue;
            V3 u = sub(x[nn], x[i]);
            u = scl(1 / norm(u), u);
            const double p = dot(u, f[0]);
            // A neighbour within about 6 degrees of the first axis line is passed over, because
            // its perpendicular part would be divided by a number below 0.1.
            if (p * p <= 0.99) {
                f[1] = scl(1 / std::sqrt(1 - p * p), sub(u, scl(p, f[0])));
                have2 = true;
                break;
            }
        }
        if (!have2) {
            const double rxy = std::sqrt(f[0][0] * f[0][0] + f[0][1] * f[0][1]);
            // An axis along z (a linear molecule on the z axis) has no (-y, x, 0) partner.
            if (rxy > 1e-8)
                f[1] = {-f[0][1] / rxy, f[0][0] / rxy, 0};
            else
                f[1] = {1, 0, 0};
        }
        f[2] = cross(f[0], f[1]);
        for (int p = 0; p < NCOSBAS; ++p) rgrid[p] = rot(COSDIR.dirsm[p], f);

        exposed.clear();
        const double rp = radp(i);
        for (int p = 0; p < NCOSBAS; ++p) {
            // Exposure is tested at the full radius, although area and volume are counted on the
            // smaller charge sphere.
            const V3 pt = add(x[i], scl(rad(i), rgrid[p]));
            bool buried = false;
            for (int j : nbr[i])
                if (norm(sub(pt, x[j])) - rad(j) < 0) {
                    buried = true;
                    break;
                }
            if (buried) continue;
            exposed.push_back(p);
            // One term of the surface integral of position times outward normal, which equals
            // three times the enclosed volume; the factor 1/3 comes after the closure segments
            // have added theirs.
            volume += (dot(x[i], rgrid[p]) + rp) * rp * rp * kPi * 4 / NCOSBAS;
        }
        // A wholly buried atom gets no segments, and the closure stage then leaves out the pairs
        // that contain it.
        if (exposed.empty()) continue;
        area += double(exposed.size()) * rp * rp;

        const bool hyd = zan[i] == 1.0;
        const int nseed = hyd ? SOLVI.ndirh : SOLVI.ndira;
        for (int s = 0; s < nseed; ++s) seg.append(i, rot(hyd ? COSDIR.dirvech[s] : COSDIR.dirvec[s], f));

        // Cluster the exposed points around the segment directions until the sum settles.
        auto best_of = [&](const V3& r, double& b) {
            // Returns the segment of this atom with the largest cosine to r. The 1e-5 added to b
            // means a later segment wins only by a clear margin, so ties go to the lower index and
            // points do not hop between equal segments from pass to pass.
            int best = -1;
            b = -1;
            for (int k = first_of_atom[i]; k < seg.nps; ++k) {
                const double t = dot(SOLV.cosurf[k], r);
                if (t >= b) {
                    best = k;
                    b = t + 1e-5;
                }
            }
            return best;
        };
        // Each pass assigns the exposed points to their nearest directions and then moves every
        // direction to the mean of its points, until the sum of squared lengths changes by no more
        // than 1e-5.
        for (;;) {
            const double sold = ssum;
            bool again = false;
            cnt.assign(MXCOSPS, 0);
            sumv.assign(MXCOSPS, V3{0, 0, 0});
            for (size_t e = 0; e < exposed.size(); ++e) {
                const V3& r = rgrid[exposed[e]];
                double b = 0;
                const int best = best_of(r, b);
                // A point too far from every direction becomes a new segment itself. The pass
                // starts again, since points already counted may be nearer to the new direction.
                if (b < cut) {
                    if (seg.nps >= maxnps) {
                        if (pr) lwrite(iw, "NPS IS GREATER THAN MAXNPS");
                        stop("USE SMALLER NSPA");
                    }
                    seg.append(i, r);
                    again = true;
                    break;
                }
                ++cnt[best];
                sumv[best] = add(sumv[best], r);
            }
            if (again) continue;
            ssum = 0;
            bool restart = false;
            for (int k = first_of_atom[i]; k < seg.nps; ++k) {
                // Seeds that drew no points are removed by shifting the later ones down, together
                // with their owners, counts and sums. The loop repeats at the same index because
                // the segment moved in may be empty too.
                while (k < seg.nps && cnt[k] == 0) {
                    for (int m = k; m < seg.nps - 1; ++m) {
                        SOLV.cosurf[m] = SOLV.cosurf[m + 1];
                        SOLVI.iatsp[m] = SOLVI.iatsp[m + 1];
                        cnt[m] = cnt[m + 1];
                        sumv[m] = sumv[m + 1];
                    }
                    --seg.nps;
                }
                // The removal reached the end of the list, so index k holds no live segment to
                // normalize; another pass is made with the shorter list.
                if (k >= seg.nps) {
                    restart = true;
                    break;
                }
                const double len = norm(sumv[k]);
                ssum += len * len;
                SOLV.cosurf[k] = scl(1 / len, sumv[k]);
            }
            if (restart) continue;
            if (std::fabs(ssum - sold) <= 1e-5) break;
        }

        // Final assignment: each exposed point to its nearest segment direction.
        std::vector<int> owner(exposed.size(), -1);
        // The directions moved after the last count, so the points are assigned once more. These
        // lists give the areas here and the point sums of the interaction matrix.
        const int nfirst = first_of_atom[i];
        pts.resize(size_t(seg.nps));
        for (int k = nfirst; k < seg.nps; ++k) pts[k].clear();
        for (size_t e = 0; e < exposed.size(); ++e) {
            double b = 0;
            const int best = best_of(rgrid[exposed[e]], b);
            if (b >= cut) pts[best].push_back(exposed[e]);
        }
        for (int k = nfirst; k < seg.nps; ++k) {
            // An empty list would make both the self term and the averaged pair terms divide by
            // zero.
            if (pts[k].empty()) stop("COSMO SEGMENT WITHOUT BASIS POINTS: TRY ANOTHER NSPA");
            SOLV.ar[k] = double(pts[k].size()) * kFourPiOverN * rp * rp;
        }
    }
    first_of_atom[nat + 1] = seg.nps;
    const int npspher = seg.nps;
    std::vector<V3> normal(MXCOSPS);
    for (int k = 0; k < npspher; ++k) normal[k] = SOLV.cosurf[k];
    // Until now the area was a sum of point counts times squared radius; the weight makes it
    // square angstrom. It must happen before the closure, whose pieces are added as true areas.
    area *= kFourPiOverN;
    if (pr) lwrite(iw, "VALUE OF AREA IN CONSTS BEFORE SURFACE CLOSURE:", area);
    COSGEO.area_open = area;
    // Segments below this index have lists of grid points; the closure segments after it have just
    // a position and an area. The matrix loops tell the two kinds apart by this limit.
    SOLV.npspher = npspher;

    // Closure of the crevices between intersecting atoms: torus segments along the free arcs of
    // each intersection circle and reentrant segments at the triple points.
    std::vector<int> noseg(size_t(nat) + 1, 1);
    for (int k = 0; k < npspher; ++k) noseg[SOLVI.iatsp[k]] = 0;
    // Reference direction for the zero angle on each circle, left in rgrid by the last atom. It is
    // that atom's first axis reversed, so it can be parallel to a bond: in a diatomic it lies
    // along the axis, and the second grid direction is used instead.
    const V3 aux = rgrid[0];
    auto add_closure = [&](int atom, const V3& pos, const V3& nrm, double a) {
        // The offset is stored divided by the charge radius, so that atom position + radius *
        // cosurf gives back pos here and in btoc. Unlike the direction of a sphere segment, it
        // need not have unit length.
        seg.append(atom, scl(1 / radp(atom), sub(pos, x[atom])));
        normal[seg.nps - 1] = nrm;
        SOLV.ar[seg.nps - 1] = a;
        area += a;
        volume += a * dot(pos, nrm);
    };
    for (int i = 1; i < nat; ++i) {
        if (noseg[i]) continue;
        for (int j : nbr[i]) {
            // Each pair is handled once, from its lower atom, and just when both atoms have
            // segments of their own.
            if (j <= i || noseg[j]) continue;
            const V3 dl = sub(x[j], x[i]);
            const double d = norm(dl);
            const double ri = rad(i), rj = rad(j);
            if (d > ri + rj) continue;
            // Cosines from the law of cosines between the bond and the lines from each atom to the
            // intersection circle. Two radii of 3 at distance 3 give 0.5 for both and a circle of
            // radius rho = 2.598. A cosine of magnitude 1 or more means the spheres have no such
            // circle.
            const double cai = (ri * ri + d * d - rj * rj) / (2 * ri * d);
            const double caj = (rj * rj + d * d - ri * ri) / (2 * rj * d);
            if (cai * cai >= 1) continue;
            const double rho = ri * std::sqrt(1 - cai * cai);
            const V3 cc = add(x[i], scl(ri * cai / d, dl));
            const double qs = rsolv * (cai + caj) / d;
            double gi = (1 - std::cos(kPi * rho / ri)) / 2, gj = (1 - std::cos(kPi * rho / rj)) / 2;
            if (cai * caj < 0) gi = gj = 1;
            const double ti = rsolv / ri, tj = rsolv / rj;
            V3 ax = cross(dl, aux);
            // A circle whose axis lies along the auxiliary direction takes another one.
            if (norm(ax) < 1e-6 * d) ax = cross(dl, rgrid[1]);
            // u1 and u2 both have length rho and are perpendicular to the bond and to each other,
            // so cc + cos(phi)*u1 + sin(phi)*u2 runs round the circle without further scaling.
            const V3 u1 = scl(rho / norm(ax), ax);
            const V3 u2 = scl(1 / d, cross(dl, u1));
            if (pr) lwrite(iw, i, j, rho);

            // Crossings of the circle with third spheres: the angle, and +1 where the circle
            // leaves a sphere as the angle grows or -1 where it enters one.
            std::vector<std::pair<double, int>> trp;
            int reach = 0;
            for (int k : nbr[i]) {
                if (k == j) continue;
                const V3 v = sub(x[k], cc);
                const double vl = norm(v);
                const double cb = dot(v, dl) / (d * vl);
                const double sb = std::sqrt(std::max(0.0, 1 - cb * cb));
                const double num = vl * vl + rho * rho - rad(k) * rad(k);
                // h is the cosine limit for sphere k: circle points closer than that to its
                // direction are covered. Above 1 nothing is covered, below -1 the whole circle is,
                // and between them there are two crossings. A centre on the axis has no direction,
                // so the sign of num decides for the whole circle.
                const double h = sb > 1e-12 ? num / (2 * rho * vl * sb) : (num > 0 ? 1e30 : -1e30);
                // Counts spheres that cover some or all of the circle. Without this, a fully
                // covered circle would look the same as a free one, as neither has crossings left.
                if (h < 1) reach += 2;
                if (h < -1 || h > 1) continue;
                V3 w = sub(v, scl(vl * cb / d, dl));
                w = scl(rho / norm(w), w);
                const V3 wp = scl(1 / d, cross(dl, w));
                for (int s = -1; s <= 1; s += 2) {
                    const V3 p = add(cc, add(scl(h, w), scl(s * std::sqrt(1 - h * h), wp)));
                    bool gone = false;
                    // A crossing inside yet another sphere bounds no free arc. The neighbours of i
                    // suffice, because p lies on the sphere of i and a sphere containing p
                    // overlaps it.
                    for (int m : nbr[i])
                        if (m != j && m != k && norm(sub(p, x[m])) < rad(m)) {
                            gone = true;
                            break;
                        }
                    if (gone) continue;
                    const V3 pc = sub(p, cc);
                    const double c1 = dot(u1, pc), c2 = dot(u2, pc);
                    // Both vectors have length rho, hence the division by its square. The clamp
                    // keeps rounding from pushing the argument outside the domain of acos.
                    double phi = std::acos(std::clamp(c1 / (rho * rho), -1.0, 1.0));
                    if (c2 < 0) phi = -phi;
                    const V3 tang = sub(scl(c1, u2), scl(c2, u1));
                    trp.push_back({phi, dot(tang, sub(p, x[k])) < 0 ? -1 : 1});
                    // With i < j < k each triple is treated from one of its three pairs, so its
                    // reentrant triangle is not added again.
                    if (k > j) {
                        // Reentrant triangle of the probe touching atoms i, j and k.
                        const int at[3] = {i, j, k};
                        V3 nv[3];
                        for (int m = 0; m < 3; ++m) {
                            const V3 t = sub(x[at[m]], p);
                            nv[m] = scl(1 / norm(t), t);
                        }
                        const V3 ssv = add(add(nv[0], nv[1]), nv[2]);
                        const V3 mm = cross(sub(x[j], x[i]), sub(x[k], x[i]));
                        const double det = dot(sub(x[i], p), mm);
                        const double cs[3] = {dot(nv[1], nv[2]), dot(nv[0], nv[2]), dot(nv[0], nv[1])};
                        double sn[3];
                        for (int m = 0; m < 3; ++m) sn[m] = std::sqrt(std::max(0.0, 1 - cs[m] * cs[m]));
                        // The spherical excess, the sum of the three angles minus pi, times the
                        // squared probe radius is the area of the triangle. Three perpendicular
                        // directions have angles of pi/2 and an excess of pi/2. Each atom gets a
                        // third.
                        double exc = -kPi;
                        for (int m = 0; m < 3; ++m) {
                            const int pp = (m + 1) % 3, qq = (m + 2) % 3;
                            exc += std::acos(std::clamp((cs[m] - cs[pp] * cs[qq]) / (sn[pp] * sn[qq]), -1.0, 1.0));
                        }
                        const double a3 = rsolv * rsolv * exc / 3;
                        const double sl = norm(ssv);
                        for (int m = 0; m < 3; ++m) {
                            const V3 sv = add(scl(1.4 / sl, ssv), nv[m]);
                            const double svl = norm(sv);
                            // Keeps a piece only if its point on the probe sphere has not passed
                            // the plane of the three atoms as seen from the probe centre.
                            if (rsolv * dot(sv, mm) / (svl * det) <= 1) {
                                const V3 pos = add(p, scl(rsolv / svl, sv));
                                add_closure(at[m], pos, scl(-1 / svl, sv), a3);
                            }
                        }
                    }
                }
            }
            const int ntrp = int(trp.size());
            if (ntrp % 2 == 1) stop("ODD NTRP");
            if (ntrp > 18) stop("NTRP ZU GRO_");
            std::vector<std::pair<double, double>> arcs;
            if (ntrp == 0) {
                if (reach == 0) arcs.push_back({0.0, 2 * kPi});
            } else {
                auto bubble = [&] {
                    for (bool swapped = true; swapped;) {
                        swapped = false;
                        for (int m = 0; m + 1 < ntrp; ++m)
                            if (trp[m].first > trp[m + 1].first) {
                                std::swap(trp[m], trp[m + 1]);
                                swapped = true;
                            }
                    }
                };
                bubble();
                // The list must begin where the circle leaves a sphere, so leading entry points
                // move one turn further and the list is sorted again. With -2 (entering) and 1
                // (leaving), the first becomes 4.283 and the pair gives one arc from 1 of length
                // 3.283.
                while (trp[0].second == -1) {
                    trp[0].first += 2 * kPi;
                    bubble();
                }
                for (int m = 0; m + 1 < ntrp; m += 2) arcs.push_back({trp[m].first, trp[m + 1].first - trp[m].first});
            }
            auto circle = [&](double phi) { return add(cc, add(scl(std::cos(phi), u1), scl(std::sin(phi), u2))); };
            for (const auto& [phi0, dphi] : arcs) {
                // A full circle (2 pi) gives 21 points: 1e-12 keeps 20*dphi/(2 pi) from rounding below 20.
                const int n = std::max(2, int(20 * dphi / (2 * kPi) + 1e-12) + 1);
                const double del = dphi / (n - 1);
                // Two interleaved rows of triangles cover the arc: the first has its base on the
                // side of atom j and its apex towards i, the second the reverse. For a full circle
                // with 21 points the rows have 11 and 10 triangles.
                for (int row = 1; row <= 2; ++row) {
                    const int nr = row == 1 ? (n + 1) / 2 : n / 2;
                    const int nearat = row == 1 ? i : j, own = row == 1 ? j : i;
                    const double gn = row == 1 ? gi : gj, tn = row == 1 ? ti : tj, to = row == 1 ? tj : ti;
                    for (int m = 0; m < nr; ++m) {
                        const int t = row - 1 + 2 * m;
                        // The base runs from the point before the apex to the point after it,
                        // numbered from 1. At the ends of the arc it is cut to half width, so the
                        // strip does not reach beyond the arc.
                        const int a = std::max(t, 1), b = std::min(t + 2, n);
                        const double pt = phi0 + t * del;
                        const V3 g = add(cc, scl(gn, add(scl(std::cos(pt), u1), scl(std::sin(pt), u2))));
                        const V3 apex =
                            add(add(g, scl(tn, sub(x[nearat], g))), scl((1 - gn) * qs, sub(x[own], x[nearat])));
                        const V3 pb = circle(phi0 + (a - 1) * del), pe = circle(phi0 + (b - 1) * del);
                        // The fraction RSOLV / radius moves a circle point by the probe radius
                        // towards its atom, to where the probe touches that atom's sphere.
                        const V3 bb = add(pb, scl(to, sub(x[own], pb)));
                        const V3 ee = add(pe, scl(to, sub(x[own], pe)));
                        const V3 pos = scl(0.4, add(add(scl(0.5, apex), bb), ee));
                        const V3 eb = sub(ee, bb), ab = sub(apex, bb);
                        V3 nrm = cross(eb, ab);
                        nrm = scl(1 / norm(nrm), nrm);
                        // Turned away from the owning atom, since the order of the corners differs
                        // between the rows and the volume sum needs the outward sign.
                        if (dot(nrm, sub(pos, x[own])) < 0) nrm = scl(-1, nrm);
                        const double eb2 = dot(eb, eb), ebab = dot(eb, ab);
                        // Half of base times height. The base is the arc length at the reduced
                        // distance rho*(1 - to) from the bond axis, and the height is the part of
                        // the apex vector perpendicular to the base chord.
                        const double sa = 0.5 * (b - a) * del * rho * (1 - to) *
                                          std::sqrt(std::max(0.0, dot(ab, ab) - ebab * ebab / eb2));
                        add_closure(own, pos, nrm, sa);
                    }
                }
            }
        }
    }
    volume /= 3;
    if (pr) {
        lwrite(iw, "VOLUME INSIDE CONSTS:", volume);
        lwrite(iw, "TOTAL AREA INSIDE CONSTS:", area);
    }
    const int nps = seg.nps;
    COSGEO.area = area;
    COSGEO.volume = volume;
    SOLV.nps = nps;
    SOLV.nps2 = nps * (nps + 1) / 2;

    // Segment interaction matrix A (angstrom**-1), column-major.
    std::vector<double> a(size_t(nps) * nps);
    std::vector<std::vector<V3>> ppos(static_cast<size_t>(npspher));
    std::vector<V3> pos(static_cast<size_t>(nps));
    for (int k = 0; k < nps; ++k) pos[k] = add(x[SOLVI.iatsp[k]], scl(radp(SOLVI.iatsp[k]), SOLV.cosurf[k]));
    for (int k = 0; k < npspher; ++k) {
        const int at = SOLVI.iatsp[k];
        // The grid points are rotated again from the stored frames, because rgrid holds those of
        // the last atom alone.
        for (int p : pts[k]) ppos[k].push_back(add(x[at], scl(radp(at), rot(COSDIR.dirsm[p], frame[at]))));
    }
    const double self = 34.538456827136905;  // 2.1*sqrt(1082/4)
    for (int ii = 0; ii < nps; ++ii) {
        const int at = SOLVI.iatsp[ii];
        if (ii >= npspher) {
            // The same self-energy formula as for a grid point: putting the area of one point,
            // 4*pi/1082 on a unit sphere, into it gives the constant above.
            a[size_t(ii) * nps + ii] = 2.1 * std::sqrt(kPi) / std::sqrt(SOLV.ar[ii]);
        } else {
            const auto& pk = pts[ii];
            const double ni = double(pk.size());
            double s = ni * self;
            // Mean interaction over all pairs of points in the segment, self pairs included.
            // Rotation does not change distances, so the unrotated unit directions serve, and the
            // sphere radius enters through the division below.
            for (size_t k = 0; k < pk.size(); ++k)
                for (size_t l = 0; l < pk.size(); ++l)
                    if (k != l) s += 1 / norm(sub(COSDIR.dirsm[pk[k]], COSDIR.dirsm[pk[l]]));
            a[size_t(ii) * nps + ii] = s / (ni * ni * radp(at));
        }
        for (int jj = ii + 1; jj < nps; ++jj) {
            const V3 dv = sub(pos[ii], pos[jj]);
            const double r2 = dot(dv, dv);
            double v;
            // Far pairs and pairs with a closure segment act as point charges at the segment
            // centres; near sphere segments use the mean over all pairs of their points.
            if (r2 >= SOLV.disex2 || ii >= npspher || jj >= npspher) {
                v = 1 / std::sqrt(r2);
            } else {
                double s = 0;
                for (const V3& p : ppos[ii])
                    for (const V3& q : ppos[jj]) s += 1 / norm(sub(q, p));
                v = s / double(ppos[ii].size() * ppos[jj].size());
            }
            a[size_t(jj) * nps + ii] = a[size_t(ii) * nps + jj] = v;
        }
    }
    std::vector<int> ipiv(size_t(std::max(nps, 1)));
    int info = 0, lwork = std::max(1, 64 * nps);
    std::vector<double> work(static_cast<size_t>(lwork));
    dgetrf_(&nps, &nps, a.data(), &nps, ipiv.data(), &info);
    if (info == 0) dgetri_(&nps, a.data(), &nps, ipiv.data(), work.data(), &lwork, &info);
    if (info != 0) stop("THE COSMO SEGMENT INTERACTION MATRIX IS SINGULAR: TRY ANOTHER NSPA OR DELSC");
    // Stores the upper triangle column by column. btoc unpacks this order and decorr hands it to
    // dspmv with "U", so the three must agree.
    ainv.assign(size_t(SOLV.nps2), 0.0);
    size_t w = 0;
    for (int col = 0; col < nps; ++col)
        for (int row = 0; row <= col; ++row) ainv[w++] = a[size_t(col) * nps + row];
}

// Fills B, the potential of each unit atomic multipole at each segment, and from it the packed
// energy matrix C. It needs the segments left by consts and the ainv that belongs to them; it also
// stores the segment positions in bohr in COSMO3.
void btoc(int32_t nat, const V3* cbohr, const std::vector<double>& ainv, std::vector<double>& b,
          std::vector<double>& cmat) {
    const bool pr = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const int nps = SOLV.nps, nd = SOLV.nden;
    if (pr) lwrite(iw, "ENTERING BTOC (VALUE OF NSP,NSP2):", nps, SOLV.nps2);
    std::vector<V3> x(size_t(nat) + 1);
    for (int a = 1; a <= nat; ++a) x[a] = scl(kToAng, cbohr[a]);
    std::vector<V3> pos(static_cast<size_t>(nps));
    for (int i = 0; i < nps; ++i) {
        const int a = SOLVI.iatsp[i];
        pos[i] = add(x[a], scl(SOLV.srad[a] - SOLV.rds, SOLV.cosurf[i]));
        COSMO3.pos[i] = scl(1.8897259877218677, pos[i]);
    }
    if (pr) lwrite(iw, "FILLING B MATRIX:");
    b.assign(size_t(nd) * nps, 0.0);
    // Powers of the bohr radius in angstrom, halved for q2 to q4 as the common factor of the solid
    // harmonics. Moments in powers of bohr thus give potentials in 1/angstrom.
    const double aa = 0.529177, q2 = 0.14001414866450002, q3 = 0.07409226714783412, q4 = 0.03920792365248942;
    const double s3 = std::sqrt(3.0), s15 = std::sqrt(15.0), s15h = std::sqrt(1.5), s25 = std::sqrt(2.5),
                 s5 = std::sqrt(5.0), s175 = std::sqrt(17.5), s35 = std::sqrt(35.0);
    for (int a = 1; a <= nat; ++a)
        for (int i = 0; i < nps; ++i) {
            const double px = pos[i][0] - x[a][0], py = pos[i][1] - x[a][1], pz = pos[i][2] - x[a][2];
            const double r2 = px * px + py * py + pz * pz, r = std::sqrt(r2);
            const double r3 = r2 * r, r5 = r3 * r2, r7 = r5 * r2, r9 = r7 * r2;
            const double x2 = px * px, y2 = py * py, z2 = pz * pz;
            // The block of atom a in column i. The order inside it is charge, dipole x y z, then
            // the five, seven and nine components of the higher moments; qd must follow the same
            // order. At 2 angstrom along z the charge entry is 0.5 and the z dipole entry
            // 0.529177*2/8 = 0.132.
            double* col = &b[size_t(i) * nd + size_t(a - 1) * NCOSDST];
            col[0] = 1 / r;
            col[1] = aa * px / r3;
            col[2] = aa * py / r3;
            col[3] = aa * pz / r3;
            col[4] = q2 * (3 * z2 - r2) / r5;
            col[5] = 2 * s3 * q2 * px * pz / r5;
            col[6] = 2 * s3 * q2 * py * pz / r5;
            col[7] = s3 * q2 * (x2 - y2) / r5;
            col[8] = 2 * s3 * q2 * px * py / r5;
            col[9] = q3 * pz * (5 * z2 - 3 * r2) / r7;
            col[10] = s15h * q3 * px * (5 * z2 - r2) / r7;
            col[11] = s15h * q3 * py * (5 * z2 - r2) / r7;
            col[12] = s15 * q3 * pz * (x2 - y2) / r7;
            col[13] = 2 * s15 * q3 * px * py * pz / r7;
            col[14] = s25 * q3 * px * (x2 - 3 * y2) / r7;
            col[15] = s25 * q3 * py * (3 * x2 - y2) / r7;
            col[16] = q4 * (35 * z2 * z2 - 30 * z2 * r2 + 3 * r2 * r2) / (4 * r9);
            col[17] = s25 * q4 * px * pz * (7 * z2 - 3 * r2) / r9;
            col[18] = s25 * q4 * py * pz * (7 * z2 - 3 * r2) / r9;
            col[19] = s5 * q4 * (x2 - y2) * (7 * z2 - r2) / (2 * r9);
            col[20] = s5 * q4 * px * py * (7 * z2 - r2) / r9;
            col[21] = s175 * q4 * px * pz * (x2 - 3 * y2) / r9;
            col[22] = s175 * q4 * py * pz * (3 * x2 - y2) / r9;
            col[23] = s35 * q4 * (x2 * x2 - 6 * x2 * y2 + y2 * y2) / (4 * r9);
            col[24] = s35 * q4 * px * py * (x2 - y2) / r9;
        }
    if (pr) lwrite(iw, "FILLING C-MATRIX:");
    // C = -0.2646 f B A^-1 B^T, by two matrix products over the unpacked inverse.
    std::vector<double> full(size_t(nps) * nps), y(size_t(nps) * nd), cf(size_t(nd) * nd);
    for (int c = 0; c < nps; ++c)
        for (int r = 0; r <= c; ++r)
            full[size_t(c) * nps + r] = full[size_t(r) * nps + c] = ainv[size_t(c) * (c + 1) / 2 + r];
    // The 0.2646 is half of 0.5292: one half for the energy of induced charges, the rest to
    // convert from 1/angstrom to hartree.
    const double one = 1, zero = 0, fc = -0.2646 * SOLV.fepsi;
    if (nps > 0 && nd > 0) {
        dgemm_("N", "T", &nps, &nd, &nps, &one, full.data(), &nps, b.data(), &nd, &zero, y.data(), &nps);
        dgemm_("N", "N", &nd, &nd, &nps, &fc, b.data(), &nd, y.data(), &nps, &zero, cf.data(), &nd);
    }
    cmat.assign(size_t(nd) * (nd + 1) / 2, 0.0);
    size_t w = 0;
    for (int k = 0; k < nd; ++k)
        for (int l = 0; l <= k; ++l) cmat[w++] = cf[size_t(l) * nd + k];
}

// Evaluates qd C qd from the triangle packed by btoc, reading it in the same order. Off-diagonal
// terms count twice because the other half is not stored.
double dielen(const std::vector<double>& cmat, const double* qd) {
    if (PAR.maswrk) lwrite(IOFILE.iw, "ENTERING DIELEN:");
    const int nd = SOLV.nden;
    double e = 0;
    size_t w = 0;
    for (int k = 0; k < nd; ++k)
        for (int l = 0; l <= k; ++l) {
            const double t = qd[k] * cmat[w++] * qd[l];
            e += l == k ? t : 2 * t;
        }
    return e;
}

// Gets the screening charges for a set of density multipoles: the potential at the segments from
// B, the conductor charges from the inverse, then the dielectric scaling. The charges go to
// COSMO3.q, and the potentials and energies to COSMO1.
void decorr(int32_t nat, const std::vector<double>& ainv, const std::vector<double>& b, const std::vector<double>& cmat,
            const double* qd) {
    const bool pr = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const int nps = SOLV.nps, nd = SOLV.nden;
    if (pr) {
        lwrite(iw, "ENTERING DECORR (NATHF,NPS,NPS2):", nat, nps, SOLV.nps2);
        lwrite(iw, "CALCULATING SCREENING CHARGES TO FEED BACK INTO KORVID");
    }
    Cosmo1& c1 = COSMO1;
    double* phi = c1.phi.data();
    double* q = COSMO3.q.data();
    const int one_i = 1;
    const double one = 1, zero = 0;
    if (nps > 0) {
        dgemv_("T", &nd, &nps, &one, b.data(), &nd, qd, &one_i, &zero, phi, &one_i);
        dspmv_("U", &nps, &one, ainv.data(), phi, &one_i, &zero, q, &one_i);
    }
    double sq = 0, sq2 = 0;
    // These sums are taken before the scaling, so the report shows the unscaled charges beside the
    // final ones.
    for (int i = 0; i < nps; ++i) {
        sq += q[i];
        sq2 += q[i] * q[i];
    }
    if (pr) {
        lwrite(iw, "THERE ARE THIS MANY COSZANS:", nps);
        lwrite(iw, "CALCULATING FINAL CHARGES, Q:");
    }
    double sqs = 0, qv = 0;
    for (int i = 0; i < nps; ++i) {
        // The inverse gives charges that reproduce the solute's potential; the minus sign makes
        // them cancel it, and the factor reduces them for a finite dielectric constant.
        q[i] *= -SOLV.fepsi;
        sqs += q[i];
        qv += q[i] * phi[i];
    }
    // Half the interaction of the scaled charges with the potential, in e**2/angstrom; the next
    // line converts it to hartree.
    c1.se2 = 0.5 * qv;
    c1.ediel = c1.se2 * kToAng;
    c1.qv = qv * 0.5292;
    // The same energy by way of C instead of the charges. It should match EDIEL apart from the
    // rounded 0.2646, so a larger difference points to B, C and ainv not belonging together.
    c1.edie = dielen(cmat, qd);
    if (pr) {
        lwrite(iw, "***********************************************");
        lwrite(iw, "SUM OF SCREENING CHARGES:", sq);
        lwrite(iw, "SUM OF SQUARED SCREENING CHARGES:", sq2);
        lwrite(iw, "SUM OF SCALED SCREENING CHARGES:", sqs);
        lwrite(iw, "SCREENING ENERGY, SE2 = -0.5QBQ:", c1.se2);
        lwrite(iw, "QBQ=QV (SE, SHOULD BE NEGATIVE)  = ", qv);
        lwrite(iw, "QV (COSMO) IN A.U. :", c1.qv);
        lwrite(iw, "SCREENING ENERGY,SE2 IN A.U. (-.5*QBQ(=QV)):", c1.ediel);
        lwrite(iw, "EDIE (HARTREE) FROM DIELEN:", c1.edie);
    }
}

}  // namespace korvid
