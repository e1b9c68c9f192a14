// Potential-derived charges: the $PDC input, the point sets around the atoms (CHELPG cube,
// geodesic and Connolly spheres) and the constrained least-squares fit.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/lu.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "integrals/prcalc.h"
#include "properties/esp.h"
#include "properties/points.h"

namespace korvid {

namespace {

constexpr double kBohrPerAngs = 1.8897259877218677;
// The Debye and Buckingham factors are the reciprocals of kDebye and kBuck below. Input is
// converted with one set and output with the other, so they must change in pairs for a target to
// be printed as it was given.
constexpr double kAuPerDebye = 0.3934272470400501;
constexpr double kAuPerBuck = 0.7434701020933144;
constexpr double kDebye = 2.541766;
constexpr double kBuck = 1.345044;
constexpr double kSqrt3 = 1.73205080756888;

bool master() { return PAR.maswrk != 0; }
bool makefp() { return RUNOPT.runtyp == "MAKEFP"; }

// Only the master process writes the line, but every process that gets here must reach abrt.
[[noreturn]] void stop_with(const std::string& line) {
    if (master()) lwrite(IOFILE.iw, line);
    abrt();
}

}  // namespace

// The record is reset first, so nothing from an earlier reading survives. The MAKEFP defaults are
// set before nameio, which lets values in the input replace them.
void inppdc() {
    Pdcpar& d = PDCPAR;
    d = Pdcpar{};
    if (makefp()) {
        d.vdwinc = 0.1;
        d.layer = 25;
        d.maxpdc = 100000;
    }
    Word8 pdunit("ANGS");
    Word8 names[14] = {Word8("RMAX"),   Word8("DELR"),  Word8("CONSTR"), Word8("CENTER"), Word8("DPOLE"),
                       Word8("QPOLE"),  Word8("PDUNIT"), Word8("VDWSCL"), Word8("PTSEL"), Word8("NFREQ"),
                       Word8("PTDENS"), Word8("VDWINC"), Word8("LAYER"),  Word8("MAXPDC")};
    // names, types and vars are parallel tables of 14 entries, so an entry must be added at the
    // same place in all three. The code 33 goes with the three-component vectors and 63 with the
    // six-component quadrupole.
    const int32_t types[14] = {3, 3, 5, 33, 33, 63, 5, 3, 5, 1, 3, 3, 1, 1};
    void* const vars[14] = {&d.rmax,   &d.delr,   &d.constr, d.center.data(), d.dpole.data(),
                            d.qpole.data(), &pdunit, &d.vdwscl, &d.ptsel, &d.nfreq,
                            &d.ptdens, &d.vdwinc, &d.layer, &d.maxpdc};
    const int status = nameio(IOFILE.ir, Word8("PDC"), 14, names, types, vars);
    if (status == 2) {
        if (master()) fwrite(IOFILE.iw, "(1X,'**** ERROR IN $',A8,' INPUT')", Word8("PDC"));
        abrt();
    }
    // Zero stands for a scale that was not given. The choice depends on ptsel and so has to wait
    // until the input has been read. MAKEFP keeps its zero.
    if (d.vdwscl == 0 && !makefp()) d.vdwscl = d.ptsel == "CHELPG" ? 1.0 : 1.4;
    const int iw = IOFILE.iw;
    // The echo comes before the unit conversion below, so it shows the numbers in the units of the
    // input.
    if ((status == 0 || makefp()) && master()) {
        fwrite(iw, "(/5X,'INPUT FOR POTENTIAL-DERIVED CHARGES '/5X,35('-'))");
        fwrite(iw, "(5X,'VDWSCL=',F8.2,'   RMAX=',F8.2,'   DELR=',F8.2)", d.vdwscl, d.rmax, d.delr);
        fwrite(iw, "(5X,'VDWINC=',F8.2,' PTDENS=',F8.2)", d.vdwinc, d.ptdens);
        fwrite(iw, "(5X,'LAYER =',I8,'  NFREQ=',I8,' MAXPDC=',I8)", d.layer, d.nfreq, d.maxpdc);
        fwrite(iw, "(5X,'CONSTR=',A8,'  UNITS=',A8,'  PTSEL=',A8)", d.constr, pdunit, d.ptsel);
        fwrite(iw, "(5X,'CENTER=',3F8.4)", std::span<const double>(d.center));
        fwrite(iw, "(5X,'DPOLE =',3F8.4)", std::span<const double>(d.dpole));
        fwrite(iw, "(5X,'QPOLE =',6F8.4/)", std::span<const double>(d.qpole));
    }
    int errors = 0;
    // Errors are counted on every process and printed by the master alone. All checks run before
    // the stop, so one run reports every bad keyword.
    auto complain = [&](const char* text) {
        if (master()) lwrite(iw, text);
        ++errors;
    };
    if (!(pdunit == "ANGS") && !(pdunit == "BOHR")) complain("ILLEGAL -PDUNIT- STRING GIVEN");
    // A geodesic frequency of 0 has no subdivision (its template steps are infinite).
    if (d.nfreq < -99 || d.nfreq > 99 || (d.nfreq == 0 && d.ptsel == "GEODESIC"))
        complain("ILLEGAL VALUE FOR -NFREQ- GIVEN");
    if (!(d.ptsel == "CHELPG") && !(d.ptsel == "GEODESIC") && !(d.ptsel == "CONNOLLY"))
        complain("ILLEGAL -PTSEL- STRING GIVEN");
    if (!(d.constr == "NONE") && !(d.constr == "CHARGE") && !(d.constr == "DIPOLE") && !(d.constr == "QUPOLE"))
        complain("ILLEGAL -CONSTR- STRING GIVEN");
    if (errors > 0) {
        if (master()) lwrite(iw, "PLEASE FIX THE ABOVE ERRORS IN $PDC");
        abrt();
    }
    // From here on the targets and the centre are in atomic units: a dipole of 1.85 D becomes
    // 0.7278. RMAX and DELR are not touched, because pdcpts converts them from angstroms itself,
    // whatever PDUNIT says.
    if (pdunit == "ANGS") {
        for (double& x : d.center) x *= kBohrPerAngs;
        for (double& x : d.dpole) x *= kAuPerDebye;
        for (double& x : d.qpole) x *= kAuPerBuck;
    }
}

// Fills radii[0 .. nat-1] in bohr. The tables are in angstroms and indexed by atomic number up to
// 17, with 0 marking an element without an entry. CHELPG and CONNOLLY each have a table, and other
// selections use gave.
void vdwsel(double* radii) {
    static constexpr double merz[18] = {0,    1.2, 1.2,  1.37, 1.45, 1.45, 1.5, 1.5, 1.4,
                                        1.35, 1.3, 1.57, 1.36, 1.24, 1.17, 1.8, 1.75, 1.7};
    static constexpr double gave[18] = {0,    1.2, 0, 0, 0, 1.85, 1.5,  1.5,  1.4,
                                        1.35, 0,   0, 0, 2.07, 2.05, 1.96, 1.89, 1.8};
    static constexpr double bren[18] = {0,   1.45, 1.45, 1.5, 1.5, 1.5, 1.5, 1.7, 1.7,
                                        1.7, 1.7,  2.0,  2.0, 2.0, 2.0, 2.0, 2.0, 2.0};
    const Word8& ptsel = PDCPAR.ptsel;
    const double* table = gave;
    const char* line = " GAVEZZOTTI RADII USED FOR CHARGE FITTING";
    if (ptsel == "CHELPG") table = bren, line = " BRENEMAN (CHELPG) RADII USED FOR CHARGE FITTING";
    if (ptsel == "CONNOLLY") table = merz, line = " MERZ-KOLLMAN RADII USED FOR CHARGE FITTING";
    if (master()) fwrite(IOFILE.iw, "(A)", std::string(line));
    for (int i = 1; i <= INFOA.nat; ++i) {
        const int z = int(INFOA.zan[i]);  // no core potentials yet: no core electrons to add
        // Such a centre is refused because index 0 of the tables holds no radius.
        if (z < 1) {
            if (master()) fwrite(IOFILE.iw, "(1X,'VDWSEL: ATOM',I5,' HAS NO ATOMIC NUMBER FOR A RADIUS')", i);
            abrt();
        }
        // Elements past 17 and gaps in a table both come out as 0 and get 1.8 angstroms with a
        // notice. Carbon under CHELPG finds 1.5, which is stored as 2.835 bohr.
        double r = z <= 17 ? table[z] : 0.0;
        if (r == 0) {
            r = 1.8;
            if (master())
                fwrite(IOFILE.iw, "(10X,'THE VDW RADIUS OF ATOMIC NUMBER',I3,'IS UNKNOWN AND HAS BEEN SET TO',F4.2,"
                                  "' ANGSTROMS')",
                       z, r);
        }
        radii[i - 1] = r * kBohrPerAngs;
    }
}

// Accepts a point only if it lies in the equilateral triangle with corners (0, 0), (1, 0) and
// (1/2, sqrt3/2), then appends its three barycentric weights at t[3n]. The margin of 1e-6 keeps
// lattice points that rounding has pushed just over an edge. On false neither t nor n changes. The
// caller must have checked that there is room.
bool baryco(double x, double y, int& n, double* t) {
    if (!(y <= 1.0e-6 + kSqrt3 * x && y >= -1.0e-6 && y <= 1.0e-6 + kSqrt3 * (1 - x))) return false;
    auto dist = [](double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by); };
    auto area = [&](double ax, double ay, double bx, double by) {
        const double a = dist(x, y, ax, ay), b = dist(x, y, bx, by), c = dist(ax, ay, bx, by);
        const double s = 0.5 * (a + b + c);
        // Heron's formula. For a point on an edge the product can round to slightly below zero,
        // which counts as no area.
        const double r = s * (s - a) * (s - b) * (s - c);
        return r > 0 ? std::sqrt(r) : 0.0;
    };
    const double tx = 0.5, ty = kSqrt3 / 2;
    // sqrt3/4, the area of the unit triangle. The weight of a corner is the area of the triangle
    // opposite to it over this, so the centre of the face gets 1/3 three times.
    const double whole = 0.4330127018922192;
    t[3 * n] = area(0, 0, tx, ty) / whole;      // b1: the corner (1, 0)
    t[3 * n + 1] = area(0, 0, 1, 0) / whole;    // b2: the corner (1/2, sqrt3/2)
    t[3 * n + 2] = area(1, 0, tx, ty) / whole;  // b3: the corner (0, 0)
    ++n;
    return true;
}

// Lays a triangular lattice over one icosahedron face and keeps the points inside it. h and k must
// not both be 0, since m divides by h^2 + hk + k^2. For h = 1, k = 0 the walk finds just the three
// corners; for h = k = 1 it also finds the centre.
void bargen(int h, int k, double* t, int& n, int capacity) {
    n = 0;
    const double m = 1.0 / (2.0 * (h * h + h * k + k * k));
    double sx = 0.5, sy = kSqrt3 / 2;
    auto add = [&](double x, double y) {
        // The room is tested before baryco writes, and also for a candidate that would turn out to
        // lie outside.
        if (n >= capacity) stop_with("BARGEN: TEMPLATE BUFFER TOO SMALL");
        return baryco(x, y, n, t);
    };
    // Each row starts on the lattice line going down from the apex and walks to the right and to
    // the left until a point falls outside. The right, left and row steps all have length
    // 1/sqrt(h^2 + hk + k^2), and the row step is the sum of the other two. The walk ends when a
    // row start leaves the triangle.
    for (int row = 0; row < h + k + 1; ++row) {
        if (!add(sx, sy)) break;
        for (int s = 1; s <= k + 1; ++s)
            if (!add(sx + s * (2 * h + k) * m, sy - s * kSqrt3 * k * m)) break;
        for (int s = 1; s <= h + 1; ++s)
            if (!add(sx - s * (h + 2 * k) * m, sy - s * kSqrt3 * h * m)) break;
        sx += (h - k) * m;
        sy -= kSqrt3 * (h + k) * m;
    }
}

// Copies to c the points of a that have no match in b, in their order. The weights come from
// different walks over the triangle, so they are compared within 1e-8 and not for equality. c
// needs room for na points.
void bardif(const double* a, int na, const double* b, int nb, double* c, int& nc) {
    nc = 0;
    for (int i = 0; i < na; ++i) {
        bool found = false;
        for (int j = 0; j < nb && !found; ++j)
            found = std::fabs(a[3 * i] - b[3 * j]) <= 1.0e-8 && std::fabs(a[3 * i + 1] - b[3 * j + 1]) <= 1.0e-8 &&
                    std::fabs(a[3 * i + 2] - b[3 * j + 2]) <= 1.0e-8;
        if (found) continue;
        for (int q = 0; q < 3; ++q) c[3 * nc + q] = a[3 * i + q];
        ++nc;
    }
}

// Builds one template of weights and applies it to each of the 20 faces, giving points on the unit
// sphere. With h = 1, k = 0, kind 1 yields the 12 corners of the icosahedron, and the other kind
// yields the 20 face centres.
void sphgeo(int kind, int h, int k, double* sphere, int& n) {
    // bargen makes at most h + k + 1 rows of at most h + k + 3 candidates each, so this bound
    // leaves space to spare.
    auto room = [](int hh, int kk) { return (hh + kk + 1) * (hh + kk + 3) + 4; };
    std::vector<double> tmpl;
    int nt = 0;
    if (kind == 1) {
        tmpl.resize(3 * room(h, k));
        bargen(h, k, tmpl.data(), nt, room(h, k));
    } else {
        // The pair h2, k2 describes a lattice three times as dense that contains the one of h, k.
        // For 1, 0 it is 1, 1: four points, of which bardif removes the three corners and leaves
        // the centre. The two cases keep both indices from going negative.
        const int h2 = k < h ? h - k : k + 2 * h, k2 = k < h ? h + 2 * k : k - h;
        std::vector<double> big(3 * room(h2, k2)), small(3 * room(h, k));
        int nbig = 0, nsmall = 0;
        bargen(h2, k2, big.data(), nbig, room(h2, k2));
        bargen(h, k, small.data(), nsmall, room(h, k));
        tmpl.resize(3 * std::max(nbig, 1));
        bardif(big.data(), nbig, small.data(), nsmall, tmpl.data(), nt);
    }
    const double g = 1.61803398875;
    // Row 0 is a filler so that the faces can number the twelve corners from 1. The corners are
    // not of unit length; the last loop takes care of that.
    const double vert[13][3] = {{0, 0, 0},  {0, 1, g},  {0, -1, g},  {0, 1, -g}, {0, -1, -g}, {g, 0, 1},  {g, 0, -1},
                                {-g, 0, 1}, {-g, 0, -1}, {1, g, 0}, {1, -g, 0}, {-1, g, 0}, {-1, -g, 0}};
    static constexpr int faces[20][3] = {{5, 1, 2},  {5, 2, 10}, {9, 1, 5},  {5, 6, 9},   {6, 5, 10},
                                         {6, 10, 4}, {6, 4, 3},  {6, 3, 9},  {11, 1, 9},  {9, 3, 11},
                                         {3, 8, 11}, {3, 4, 8},  {11, 7, 1}, {11, 8, 7},  {7, 8, 12},
                                         {12, 8, 4}, {4, 10, 12}, {12, 2, 7}, {12, 10, 2}, {2, 1, 7}};
    n = 0;
    for (const auto& f : faces) {
        for (int t = 0; t < nt; ++t) {
            const double b1 = tmpl[3 * t], b2 = tmpl[3 * t + 1], b3 = tmpl[3 * t + 2];
            double pt[3];
            // The weights follow the corner order of baryco: b3 belongs to (0, 0), b1 to (1, 0)
            // and b2 to the apex. Any other pairing would turn the template within the face, and
            // points on shared edges would no longer meet.
            for (int q = 0; q < 3; ++q) pt[q] = b3 * vert[f[0]][q] + b1 * vert[f[1]][q] + b2 * vert[f[2]][q];
            // A vanishing weight means an edge or a corner, which neighbouring faces produce
            // again. Only these points need the search through the list, since a point inside a
            // face occurs once.
            if (b1 * b2 * b3 < 1.0e-8) {
                bool seen = false;
                for (int e = 0; e < n && !seen; ++e)
                    seen = std::fabs(sphere[3 * e] - pt[0]) <= 1.0e-5 && std::fabs(sphere[3 * e + 1] - pt[1]) <= 1.0e-5 &&
                           std::fabs(sphere[3 * e + 2] - pt[2]) <= 1.0e-5;
                if (seen) continue;
            }
            if (n >= kSphereCapacity) {
                if (master())
                    fwrite(IOFILE.iw, "(1X,'**** ERROR, THE GEODESIC SPHERE NEEDS MORE THAN',I6,' POINTS')",
                           kSphereCapacity);
                abrt();
            }
            for (int q = 0; q < 3; ++q) sphere[3 * n + q] = pt[q];
            ++n;
        }
    }
    // Points are pushed out to the sphere only after all faces are done, because the duplicate
    // search compares flat face points.
    for (int e = 0; e < n; ++e) {
        const double r = std::sqrt(sphere[3 * e] * sphere[3 * e] + sphere[3 * e + 1] * sphere[3 * e + 1] +
                                   sphere[3 * e + 2] * sphere[3 * e + 2]);
        for (int q = 0; q < 3; ++q) sphere[3 * e + q] /= r;
    }
}

// On entry n is the number of points wanted, on return the number made, which is not larger.
// Points are set in rings of equal latitude, with fewer points towards the poles. For 100 wanted,
// m = 17 and r = 8, and the nine rings hold 1, 6, 12, 15, 17, 15, 12, 6 and 1 points, 85 in all.
void sphcnl(int& n, double* sphere) {
    const double pi = 3.1415926535898;
    const int want = n;
    n = 0;
    if (want <= 0) return;
    const int m = int(std::sqrt(pi * want));
    const int r = m / 2;
    for (int t = 0; t <= r && n < want; ++t) {
        // A single ring (fewer than two points asked for) sits at the pole.
        const double polar = r == 0 ? 0.0 : pi * t / r;
        // The small addend stops a product that rounding left just under a whole number from
        // losing a point. A pole gets one point.
        const int c = std::max(1, int(m * std::sin(polar) + 1.0e-10));
        for (int j = 0; j < c && n < want; ++j) {
            const double az = 2 * pi * j / c;
            sphere[3 * n] = std::sin(polar) * std::cos(az);
            sphere[3 * n + 1] = std::sin(polar) * std::sin(az);
            sphere[3 * n + 2] = std::cos(polar);
            ++n;
        }
    }
}

// Writes at most maxpts points of three coordinates in bohr and fills radii through vdwsel. sphere
// is scratch space for one unit sphere. layers may be null; otherwise it receives the index of the
// first point of each shell and then the total, so shells of 120 and 150 points give 0, 120, 270.
// A CHELPG grid has no shells and leaves it empty.
void pdcpts(double* points, double* radii, double* sphere, int32_t maxpts, std::vector<int32_t>* layers) {
    if (layers) layers->clear();
    const Pdcpar& d = PDCPAR;
    const int nat = INFOA.nat;
    int count = 0;
    vdwsel(radii);
    auto add = [&](double x, double y, double z) {
        // Running out of room stops the run; the set is not cut short.
        if (count + 1 > maxpts) {
            if (master()) fwrite(IOFILE.iw, "(1X,'MAXIMUM NUMBER OF POINTS MUST BE LESS THAN ',I6)", maxpts);
            abrt();
        }
        points[3 * count] = x;
        points[3 * count + 1] = y;
        points[3 * count + 2] = z;
        ++count;
    };
    auto dist = [](const double* a, double x, double y, double z) {
        return std::sqrt((a[0] - x) * (a[0] - x) + (a[1] - y) * (a[1] - y) + (a[2] - z) * (a[2] - z));
    };
    if (d.ptsel == "CHELPG") {
        const double delr = d.delr * kBohrPerAngs, rmax = d.rmax * kBohrPerAngs;
        double lo[3] = {100000, 100000, 100000}, hi[3] = {-100000, -100000, -100000};
        for (int i = 1; i <= nat; ++i)
            for (int q = 0; q < 3; ++q) {
                lo[q] = std::min(lo[q], INFOA.c[i][q]);
                hi[q] = std::max(hi[q], INFOA.c[i][q]);
            }
        int n[3];
        double first[3];
        for (int q = 0; q < 3; ++q) {
            // The grid covers the box around the atoms plus rmax on either side. The remainder
            // that delr does not divide is split between both ends: a span of 10 with a step of 3
            // gives three intervals and points at 0.5, 3.5, 6.5 and 9.5 from the edge of the box.
            const double span = 2 * rmax + (hi[q] - lo[q]);
            n[q] = int(span / delr);
            first[q] = lo[q] - rmax + (span - n[q] * delr) / 2;
        }
        for (int a = 0; a <= n[0]; ++a)
            for (int b = 0; b <= n[1]; ++b)
                for (int c = 0; c <= n[2]; ++c) {
                    const double x = first[0] + a * delr, y = first[1] + b * delr, z = first[2] + c * delr;
                    bool keep = true;
                    double nearest = 50;
                    for (int i = 1; i <= nat && keep; ++i) {
                        const double r = dist(INFOA.c[i].data(), x, y, z);
                        // A point inside any atom's radius is dropped at once. The ones left must
                        // also have an atom within rmax, which cuts off the corners of the box.
                        if (r < radii[i - 1]) keep = false;
                        nearest = std::min(nearest, r);
                    }
                    if (keep && nearest <= rmax) add(x, y, z);
                }
    } else {
        int nsph = 0;
        if (d.ptsel == "GEODESIC") {
            // The two digits of NFREQ are h and k, and its sign picks the kind: 21 gives h = 2, k
            // = 1 of kind 1, -21 the same pair of kind 2. The sphere is built once and serves all
            // atoms and shells.
            const int h = std::abs(d.nfreq) / 10, k = std::abs(d.nfreq) % 10;
            sphgeo(d.nfreq >= 0 ? 1 : 2, h, k, sphere, nsph);
            if (master())
                fwrite(IOFILE.iw,
                       d.nfreq > 0 ? "(1X,'{3,5+}NH,NK TEMPLATE USED, NH=',I2,' NK=',I2)"
                                   : "(1X,'{5+,3}NH,NK TEMPLATE USED, NH=',I2,' NK=',I2)",
                       h, k);
        }
        double s = d.vdwscl;
        for (int layer = 1; layer <= d.layer; ++layer) {
            if (layers) layers->push_back(count);
            for (int i = 1; i <= nat; ++i) {
                const double r = s * radii[i - 1];
                if (d.ptsel == "CONNOLLY") {
                    // r is in bohr, so ptdens counts points per square bohr: r = 2.5 and a density
                    // of 1 ask for 78.5, cut to 78. The size is tested as a double, before the
                    // conversion to int and before sphcnl fills the buffer.
                    const double want = 4 * 3.1415926535898 * r * r * d.ptdens;
                    if (want > kSphereCapacity) {
                        if (master())
                            fwrite(IOFILE.iw, "(1X,'**** ERROR, A CONNOLLY SPHERE OF',F12.0,' POINTS EXCEEDS',I6)",
                                   want, kSphereCapacity);
                        abrt();
                    }
                    nsph = int(want);
                    sphcnl(nsph, sphere);
                }
                const double* ci = INFOA.c[i].data();
                for (int u = 0; u < nsph; ++u) {
                    const double x = ci[0] + r * sphere[3 * u], y = ci[1] + r * sphere[3 * u + 1],
                                 z = ci[2] + r * sphere[3 * u + 2];
                    bool keep = true;
                    // Points inside another atom's sphere at the same scale are dropped, which
                    // leaves the outer surface of the fused spheres. The atom's own sphere is
                    // skipped because rounding could put its surface points just inside.
                    for (int j = 1; j <= nat && keep; ++j)
                        if (j != i && dist(INFOA.c[j].data(), x, y, z) < s * radii[j - 1]) keep = false;
                    if (keep) add(x, y, z);
                }
            }
            s += d.vdwinc;
        }
    }
    if (layers && !layers->empty()) layers->push_back(count);
    if (master()) fwrite(IOFILE.iw, "(1X,'NUMBER OF POINTS SELECTED FOR FITTING =',I6)", count);
    // From here on maxpdc is the number of points made and no longer the limit from the input.
    PDCPAR.maxpdc = count;
}

// Minimizes the squared deviation of the potential of atomic point charges from v at npt points,
// with the constraints added through Lagrange multipliers. Points are in bohr and v in atomic
// units. charges may be null when only the printout is wanted.
void pdccal(const double* points, const double* v, int npt, double* charges) {
    Pdcpar& d = PDCPAR;
    // d refers to the shared record, and defaults are filled into it below. The copy is put back
    // on the normal way out and before each stop, so the next call again sees what the input gave.
    const Pdcpar saved = d;
    const int nat = INFOA.nat;
    const Xyzprp& x = XYZPRP;
    // A centre or dipole shorter than 0.1 in atomic units counts as not given and is taken from
    // the computed moments. The same limit on the sum of squares is used for the quadrupole.
    if (d.center[0] * d.center[0] + d.center[1] * d.center[1] + d.center[2] * d.center[2] < 0.01) d.center = x.c;
    if (d.dpole[0] * d.dpole[0] + d.dpole[1] * d.dpole[1] + d.dpole[2] * d.dpole[2] < 0.01)
        for (int k = 0; k < 3; ++k) d.dpole[k] = x.dm[k] * kAuPerDebye;
    double qsum = 0;
    for (double q : d.qpole) qsum += q * q;
    const bool qupole = d.constr == "QUPOLE";
    if (qsum < 0.01) {
        // The quadrupole target is the one of the moment step; without it there is nothing to hold.
        if (qupole && ELPROP.iemom < 2) {
            d = saved;
            stop_with("CONSTR=QUPOLE NEEDS QPOLE IN $PDC OR IEMOM=2 OR MORE IN $ELMOM");
        }
        for (int k = 0; k < 6; ++k) d.qpole[k] = x.qm[k] * kAuPerBuck;
    }

    // Constraint selection.
    auto rel = [&](int j, int q) { return INFOA.c[j][q] - d.center[q]; };
    bool dfix[3] = {false, false, false}, qfix[6] = {false, false, false, false, false, false};
    const bool dipole = d.constr == "DIPOLE" || qupole;
    for (int j = 1; j <= nat; ++j) {
        // If every atom has a zero coordinate along an axis, the charges cannot produce a dipole
        // there, and the row of that constraint would be all zeros.
        if (dipole)
            for (int q = 0; q < 3; ++q)
                if (std::fabs(INFOA.c[j][q]) > 1.0e-10) dfix[q] = true;
        if (qupole) {
            const double dx = rel(j, 0), dy = rel(j, 1), dz = rel(j, 2);
            const double t[6] = {dx * dx - (dy * dy + dz * dz) / 2, dy * dy - (dx * dx + dz * dz) / 2,
                                 dz * dz - (dx * dx + dy * dy) / 2, dx * dy, dx * dz, dy * dz};
            for (int q = 0; q < 6; ++q)
                if (std::fabs(t[q]) > 1.0e-10) qfix[q] = true;
        }
    }
    // The three diagonal terms add up to zero at each atom, so the third follows from the other
    // two and xx is let go.
    if (qfix[0] && qfix[1] && qfix[2]) qfix[0] = false;
    // The charge constraint is part of every fit, hence the 1.
    int m = 1;
    for (bool b : dfix) m += b;
    for (bool b : qfix) m += b;
    if (m > nat) {
        d = saved;
        stop_with("NUMBER OF CONSTRAINTS CANNOT EXCEED NUMBER OF ATOMS");
    }

    // A constraint that is a combination of earlier ones (yy and zz of a linear molecule, a dipole
    // component of a molecule in a plane off the origin, which repeats the charge) would make the
    // system singular: it is released, as it holds anyway once the others do.
    {
        std::vector<std::vector<double>> basis;
        // Gram-Schmidt test: what is left of the row after removing its part along the accepted
        // rows decides. The row is passed by value because it is used up here. The test is
        // relative, asking for a remainder longer than 1e-8 of the row. For a linear molecule
        // along z, yy is -z^2/2 and zz is z^2, so zz is released after yy.
        auto independent = [&](std::vector<double> row) {
            double norm = 0;
            for (double x : row) norm += x * x;
            for (const auto& e : basis) {
                double dot = 0;
                for (int j = 0; j < nat; ++j) dot += row[j] * e[j];
                for (int j = 0; j < nat; ++j) row[j] -= dot * e[j];
            }
            double rest = 0;
            for (double x : row) rest += x * x;
            if (!(rest > 1.0e-16 * norm) || norm == 0) return false;
            for (double& x : row) x /= std::sqrt(rest);
            basis.push_back(row);
            return true;
        };
        std::vector<double> row(nat);
        for (int j = 0; j < nat; ++j) row[j] = 1;
        // The row of ones stands for the total charge. Being first, it takes precedence over the
        // dipole, and the dipole over the quadrupole.
        independent(row);
        for (int q = 0; q < 3; ++q) {
            if (!dfix[q]) continue;
            for (int j = 0; j < nat; ++j) row[j] = INFOA.c[j + 1][q];
            dfix[q] = independent(row);
        }
        for (int q = 0; q < 6; ++q) {
            if (!qfix[q]) continue;
            for (int j = 0; j < nat; ++j) {
                const double dx = rel(j + 1, 0), dy = rel(j + 1, 1), dz = rel(j + 1, 2);
                const double t[6] = {dx * dx - (dy * dy + dz * dz) / 2, dy * dy - (dx * dx + dz * dz) / 2,
                                     dz * dz - (dx * dx + dy * dy) / 2, dx * dy, dx * dz, dy * dz};
                row[j] = t[q];
            }
            qfix[q] = independent(row);
        }
        // The flags may have changed, and m fixes the order of the system, so it has to be counted
        // again.
        m = 1;
        for (bool b : dfix) m += b;
        for (bool b : qfix) m += b;
    }

    // The system of order n + m.
    const int n = nat, order = n + m, lda = nat + 9;
    std::vector<double> a(int64_t(lda) * lda, 0.0), b(lda, 0.0), work(lda);
    std::vector<int> ipvt(lda);
    auto A = [&](int i, int j) -> double& { return a[i + int64_t(lda) * j]; };
    // The inverse distances are kept because they are used twice, for the normal equations and
    // again for the deviation of the fit.
    std::vector<double> rinv(int64_t(npt) * n);
    for (int i = 0; i < npt; ++i)
        for (int j = 0; j < n; ++j) {
            const double* c = INFOA.c[j + 1].data();
            const double dx = points[3 * i] - c[0], dy = points[3 * i + 1] - c[1], dz = points[3 * i + 2] - c[2];
            rinv[int64_t(i) * n + j] = 1.0 / std::sqrt(dx * dx + dy * dy + dz * dz);
        }
    for (int i = 0; i < npt; ++i) {
        const double* r = &rinv[int64_t(i) * n];
        for (int j = 0; j < n; ++j) {
            b[j] += v[i] * r[j];
            for (int k = 0; k < n; ++k) A(j, k) += r[j] * r[k];
        }
    }
    std::vector<double> target;
    for (int j = 0; j < n; ++j) {
        const double dx = rel(j + 1, 0), dy = rel(j + 1, 1), dz = rel(j + 1, 2);
        const double qcol[6] = {0.5 * (dx * dx - (dy * dy + dz * dz) / 2), 0.5 * (dy * dy - (dx * dx + dz * dz) / 2),
                                0.5 * (dz * dz - (dx * dx + dy * dy) / 2), 0.75 * dx * dy, 0.75 * dx * dz,
                                0.75 * dy * dz};
        int c = n;
        // The column carries half of the constraint because the derivative of the squared
        // deviation has been divided by 2; the row carries it whole. For the charge the column
        // holds 0.5 and the row 1, so the row reads: sum of the charges = ich. The corner between
        // constraints stays zero.
        auto put = [&](double val) {
            A(j, c) = val;
            A(c, j) = 2 * val;
            ++c;
        };
        put(0.5);
        for (int q = 0; q < 3; ++q)
            if (dfix[q]) put(0.5 * INFOA.c[j + 1][q]);
        for (int q = 0; q < 6; ++q)
            if (qfix[q]) put(qcol[q]);
    }
    {
        // Right-hand sides in the same sequence as the put calls: charge, fixed dipole components,
        // fixed quadrupole components. If the sequences differed, a target would land on another
        // constraint.
        int c = n;
        b[c++] = INFOA.ich;
        for (int q = 0; q < 3; ++q)
            if (dfix[q]) b[c++] = d.dpole[q];
        for (int q = 0; q < 6; ++q)
            if (qfix[q]) b[c++] = d.qpole[q];
    }
    // A singular or nearly singular system (too few or degenerate points) has no meaningful fit.
    double rcond = 0;
    int info = 0;
    dgeco(a.data(), lda, order, ipvt.data(), rcond, work.data());
    // Written as a negated comparison so that a NaN from the factorization also ends up here.
    if (!(rcond > 1.0e-14)) {
        d = saved;
        if (master())
            fwrite(IOFILE.iw, "(1X,'PDCCAL: THE CHARGE FIT IS SINGULAR OR NEARLY SINGULAR, RCOND=',1P,E10.2/"
                              "1X,'THE FITTING POINTS DO NOT DETERMINE THE ATOMIC CHARGES')",
                   rcond);
        abrt();
    }
    (void)info;
    // The solution replaces b: the first n entries are the charges, the rest the multipliers.
    // dgedi with job 1 then turns the factors in a into the inverse, so it must come after the
    // solve.
    dgesl(a.data(), lda, order, ipvt.data(), b.data(), 0);
    double det[2];
    dgedi(a.data(), lda, order, ipvt.data(), det, work.data(), 1);
    if (charges) std::copy(b.begin(), b.begin() + n, charges);

    double sse = 0, vsq = 0;
    for (int i = 0; i < npt; ++i) {
        double fit = 0;
        for (int j = 0; j < n; ++j) fit += b[j] * rinv[int64_t(i) * n + j];
        sse += (v[i] - fit) * (v[i] - fit);
        vsq += v[i] * v[i];
    }
    const double rms = std::sqrt(sse / npt) * 627.51;
    // The energy factor cancels here; the result is the deviation as a percentage of the root mean
    // square potential.
    const double rel_rms = rms / (std::sqrt(vsq / npt) * 627.51) * 100;
    const int dof = npt - n - m;
    double qt = 0, dip[3] = {0, 0, 0}, s2[6] = {0, 0, 0, 0, 0, 0};
    for (int j = 0; j < n; ++j) {
        const double q = b[j];
        qt += q;
        for (int k = 0; k < 3; ++k) dip[k] += q * INFOA.c[j + 1][k];
        const double dx = rel(j + 1, 0), dy = rel(j + 1, 1), dz = rel(j + 1, 2);
        s2[0] += q * dx * dx, s2[1] += q * dy * dy, s2[2] += q * dz * dz;
        s2[3] += q * dx * dy, s2[4] += q * dx * dz, s2[5] += q * dy * dz;
    }
    // The same traceless form as the constraint rows, already in Buckinghams, so the table prints
    // it without a factor while the target is multiplied by kBuck. The number 2.017566 is 1.5
    // times kBuck and matches the 2 * 0.75 of the off-diagonal rows.
    const double qfit[6] = {(s2[0] - (s2[1] + s2[2]) / 2) * kBuck, (s2[1] - (s2[0] + s2[2]) / 2) * kBuck,
                            (s2[2] - (s2[0] + s2[1]) / 2) * kBuck, s2[3] * 2.017566,
                            s2[4] * 2.017566,                      s2[5] * 2.017566};

    if (master()) {
        const int iw = IOFILE.iw;
        fwrite(iw, "(/1X,'NET CHARGES:'/1X,37('-')/1X,'ATOM                CHARGE    E.S.D.'/1X,37('-'))");
        for (int j = 0; j < n; ++j) {
            // A now holds the inverse, whose diagonal scales the variance of each charge. Without
            // degrees of freedom the column shows 0 in place of a division by zero or the root of
            // a negative number.
            const double esd = dof > 0 ? std::sqrt(sse / dof) * std::sqrt(std::fabs(A(j, j))) : 0.0;
            fwrite(iw, "(1X,A8,A2,2F10.4)", RUNLAB.anam[j + 1], RUNLAB.bnam[j + 1].str().substr(0, 2), b[j], esd);
        }
        fwrite(iw, "(1X,37('-')/)");
        fwrite(iw, "(1X,'RMS DEVIATION IS         ',F8.3,' KCAL/MOLE')", rms);
        fwrite(iw, "(1X,'RELATIVE RMS DEVIATION IS',F8.3,' %')", rel_rms);
        fwrite(iw, "(/1X,'MULTIPOLE MOMENTS:'/1X,57('-')/1X,'STATUS  ACTUAL VALUE       QUANTITY        FITTED VALUE '/"
                   "1X,57('-'))");
        // FREE also covers components that were released as dependent on others.
        auto status = [](bool fixed) { return std::string(fixed ? "FIXED   " : "FREE    "); };
        fwrite(iw, "(1X,A8,2X,F8.4,2X,A,F8.4)", status(true), double(INFOA.ich), std::string("       TOTAL CHARGE     "),
               qt);
        if (dipole) {
            double tl = 0, fl = 0;
            for (int k = 0; k < 3; ++k) tl += d.dpole[k] * d.dpole[k], fl += dip[k] * dip[k];
            fwrite(iw, "(1X,10X,F8.4,A,A,F8.4,A)", std::sqrt(tl) * kDebye, std::string(" D"),
                   std::string("    DIPOLE MOMENT     "), std::sqrt(fl) * kDebye, std::string(" D"));
            static const char* dl[3] = {"          DX          ", "          DY          ", "          DZ          "};
            for (int k = 0; k < 3; ++k)
                fwrite(iw, "(1X,A8,2X,F8.4,A,A,F8.4,A)", status(dfix[k]), d.dpole[k] * kDebye, std::string(" D"),
                       std::string(dl[k]), dip[k] * kDebye, std::string(" D"));
        }
        if (qupole) {
            static const char* ql[6] = {"         QXX         ", "         QYY         ", "         QZZ         ",
                                        "         QXY         ", "         QXZ         ", "         QYZ         "};
            for (int k = 0; k < 6; ++k)
                fwrite(iw, "(1X,A8,2X,F8.4,A,A,F8.4,A)", status(qfix[k]), d.qpole[k] * kBuck, std::string(" BU"),
                       std::string(ql[k]), qfit[k], std::string(" BU"));
        }
        fwrite(iw, "(1X,57('-'))");
    }
    d = saved;
}

}  // namespace korvid
