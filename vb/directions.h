// Directions in which start orbitals point, from the molecular topology: along a bond (hybrids),
// normal to an atom's local plane (pi orbitals), along the free directions of an atom (lone
// pairs); the bonded-neighbour tables they read; small three-vector helpers.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace korvid {

using Vec3 = std::array<double, 3>;

// The molecular topology: per atom (1-based) its coordinates in angstrom and nuclear charge, its
// neighbour list (count, then up to nine neighbours in increasing order) and the bond types of
// those neighbours (0 unknown, 1 single, 2 double, 3 triple, 4 aromatic carbon-carbon).
struct Mtopol {
    int nat = 0;
    std::vector<Vec3> xyz;
    std::vector<int32_t> z;
    std::vector<std::array<int32_t, 10>> nb, bt;
};
inline Mtopol MTOPOL;

// Atomic radius (angstrom) of the neighbour test.
double vb_atomic_radius(int z);
// Bond type from the standard single/double/triple lengths of the pair and the distance.
int findbod(int za, int zb, double d);
// Neighbours: distance at most 1.3 times the sum of the atomic radii; fills nb and bt of MTOPOL
// from its coordinates and charges.
void findnb();
// MTOPOL from the molecule of the run (GENINF), then findnb.
void inimoltopol();

void xprod(const Vec3& a, const Vec3& b, Vec3& c);
double dotprod(const Vec3& a, const Vec3& b);
// Unit length when the squared length exceeds 1e-7 (flag 1); else v unchanged, flag 0.
void vecnorm(Vec3& v, int& flag);
double atomdis(const Vec3& a, const Vec3& b);
// The atom of the list with the largest value (the first on ties); 0 for an empty list. values
// 1-based by atom.
int findbpt(int n, const int32_t* list, const std::vector<int32_t>& values);

// Unit vector from atom a to atom b.
void sigmadir(int a, int b, Vec3& d);
// Normal of the atom's local plane; flag 1 determined, 0 undetermined, unchanged for no verdict.
void atompidir(int atom, int& flag, Vec3& d);
// k-th pi orbital (1 or 2) of atom a with reference atom b.
void pibdir(int a, int b, int k, Vec3& d, int& err);
// Lone pairs of atom a: count, types (1 axial or in-plane, 2 pi-like) and directions.
void findlpdir(int a, int& nlp, std::array<int, 3>& type, std::array<Vec3, 3>& dir, int& err);
void lpdir(int a, int k, Vec3& d, int& type, int& err);
// Right-handed orthonormal frame u, v, w with u along a->b (c, when not 0, fixes the plane).
void locxyz(int a, int b, int c, Vec3& u, Vec3& v, Vec3& w);

}  // namespace korvid
