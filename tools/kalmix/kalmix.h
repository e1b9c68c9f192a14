// kalmix, the Z-matrix model builder: reads one or more geometries (Z-matrix with variables,
// VESKA-like cards or Cartesian cards), builds Cartesian coordinates, prints the geometry, the
// distances and the nuclear repulsion, moves the molecule to its principal axes and writes
// PLOVAK and CHEM3D input, all on standard output.
#pragma once
#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace kalmix {

constexpr int MXATM = 500;                 // entries of the atom table, dummies included
constexpr double UNSET = 1234565780000.0;  // a value that no number or variable has set yet
constexpr double BOHR = 0.52917724924;     // angstrom per bohr
constexpr double PI = 3.14159265359;

struct Atom {
    std::string label = "    ";             // 4 characters, upper case
    int z = 0;                              // atomic number, 0 for dummy (X) and ghost (BQ) atoms
    int con[3] = {0, 0, 0};                 // atoms the bond length, bond angle and third value refer to
    double val[3] = {UNSET, UNSET, UNSET};  // bond length, bond angle, third value
    int kind = 0;                           // third value: 0 dihedral, +-1 second bond angle, else a third kind
    std::string sym[3] = {"        ", "        ", "        "};  // variable names, blank for numbers
    int sign[3] = {1, 1, 1};
    std::array<double, 3> x = {0, 0, 0};  // angstrom
};

struct Model {
    std::vector<Atom> atoms;
    std::string title;
    double factor = 1.0;
    int perm[3] = {1, 2, 3};  // principal axis printed in columns ix, iy, iz
    bool cart = false, veska = false, sdis = false, principal = true;
    std::vector<std::array<double, 3>> saved;
    bool have_saved = false;
};

// The element symbol of a label: its characters up to the first digit or blank.
std::string elmsym(const std::string& label);
// The atomic number of a label's element (0 for X and BQ), or -1 for a label of no element.
int element_number(const std::string& label);
double mass_of(int z);

// Cartesian coordinates from the connections and values (angles in radians).
void build(Model& m);
void print_zmatrix(const Model& m, std::FILE* out);
void print_coordinates_and_distances(const Model& m, std::FILE* out);
void prttri(std::FILE* out, const std::string& header, const std::vector<double>& tri, int n,
            const std::vector<int>& rows);
void praxis(Model& m, std::FILE* out);
// Diagonalises the symmetric n x n matrix a (column-major); the eigenvectors go to the columns
// of v, the eigenvalues stay on the diagonal of a, unsorted.
void jacob1(std::FILE* out, double* a, double* v, int n, double eps);
double arcdis(const Model& m);
void plovak(const Model& m, std::FILE* out);
void chem3d(const Model& m, std::FILE* out);

// The whole run over the deck: returns the exit status (0 after a normal end).
int run(std::FILE* in, std::FILE* out);

}  // namespace kalmix
