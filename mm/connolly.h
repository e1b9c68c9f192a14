// The analytical molecular (solvent-excluded) surface of a set of atomic spheres by Connolly's
// construction: convex faces on the atoms, saddle faces on the tori a rolling probe sweeps and
// concave faces on the probe spheres that touch three atoms, with the area of the surface and the
// volume it encloses. Library routines: no run type calls them.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mm/records.h"

namespace korvid {

// Table limits of the construction (a run needing more stops with the table's message).
constexpr int MAXCUBE_C = 40, MAXNBR = 1000, MAXCLS = 50000, MAXTT = 25000, MAXMNB = 500, MAXP = 2000,
              MAXV = 5000, MAXEN = 5000, MAXFN = 2000, MAXT = 3000, MAXCIR = 5000, MAXEP = 5000,
              MAXFS = 3000, MAXTEN = 500, MAXAEP = 300, MAXACY = 100, MAXCY = 1000, MAXCYEP = 30,
              MAXFP = 1000, MAXFPCY = 10;

using Vec3 = std::array<double, 3>;

// The records of one surface construction (all tables count from 1; 0 means none).
struct Faces {
    // FACE01: centres, expanded radii, probe radius, atom count.
    std::vector<Vec3> a;
    std::vector<double> ar;
    double pr = 0;
    int na = 0;
    // FACE02: skip, no-surface, free and buried flags per atom.
    std::vector<char> skip, nosurf, afree, abur;
    // FACE03: neighbour-list bounds per atom, the list, and the temporary torus of each entry.
    std::vector<std::array<int, 2>> acls;
    std::vector<int> cls, clst;
    // FACE04: temporary tori.
    int ntt = 0;
    std::vector<std::array<int, 2>> tta;
    std::vector<int> ttfe, ttle, enext;
    std::vector<char> ttbur, ttfree;
    // FACE05: kept tori.
    std::vector<Vec3> t, tax;
    std::vector<double> tr;
    int nt = 0;
    std::vector<std::array<int, 2>> ta;
    std::vector<int> tfe;
    std::vector<char> tfree;
    // FACE06: probes.
    std::vector<Vec3> p;
    int np = 0;
    std::vector<std::array<int, 3>> pa;
    // FACE07: vertices.
    std::vector<Vec3> v;
    int nv = 0;
    std::vector<int> va, vp;
    // FACE08: concave edges and concave faces.
    int nen = 0;
    std::vector<std::array<int, 2>> env;
    int nfn = 0;
    std::vector<std::array<int, 3>> fnen;
    // FACE09: contact circles.
    std::vector<Vec3> c;
    std::vector<double> cr;
    int nc = 0;
    std::vector<int> ca, ct;
    // FACE10: convex edges and each atom's list of them.
    int nep = 0;
    std::vector<int> epc;
    std::vector<std::array<int, 2>> epv;
    std::vector<int> afe, ale, epnext;
    // FACE11: saddle faces.
    int nfs = 0;
    std::vector<std::array<int, 2>> fsen, fsep;
    // FACE12: cycles.
    int ncy = 0;
    std::vector<int> cynep;
    std::vector<std::array<int, MAXCYEP + 1>> cyep;
    // FACE13: convex faces.
    int nfp = 0;
    std::vector<int> fpa;
    std::vector<std::array<int, MAXFPCY + 1>> fpcy;
    std::vector<int> fpncy;
};
inline Faces FACES;

// Area and volume of the molecular surface of the atoms of ATOMST with the radii (indexed from 1;
// 0 leaves an atom out) enlarged by exclude, for a probe of the given radius.
void connolly(double& volume, double& area, const std::vector<double>& radius, double probe, double exclude);
// The volume of the same construction with a probe of radius 0.
void volume(double& vol, const std::vector<double>& radius, double exclude);

// Construction steps and measures (run by connolly in this order).
void neighbor();
void torus();
void place();
void compress();
void saddles();
void contact();
void vam(double& volume, double& area);

// Up to count points spread over a sphere of the radius about (x, y, z); count returns the number made.
void gendot(int& count, std::vector<Vec3>& dots, double radius, double x, double y, double z);

}  // namespace korvid
