// Whole-molecule input (COORD=CART, ZMT, ZMTMPC): the Z-matrix reader, the principal-axis
// orientation and the reduction to the symmetry-unique atoms that the atom reader takes.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "input/molecule.h"

namespace korvid {

// Alternative-input record: Z-matrix kind (0 none, 1 ZMT, 2 ZMTMPC), running count of internal
// coordinates, Z-matrix rows, a spare word, COORD code.
struct Zmtalt {
    int32_t kind = 0;
    int32_t nint = 0;
    int32_t nrows = 0;
    int32_t spare = 0;
    int32_t coord = -1;
};
inline Zmtalt ZMTALT;

// The $DATA Z-matrix connectivity: rows, dummy atoms, each row's three reference rows and the
// meaning of its third value (0 torsion, +-1 second angle), and each row's place in the list of
// real atoms (0 for a dummy), which ZMINF.partner maps onto the generated atoms.
struct Connec {
    int32_t nrows = 0;
    int32_t ndum = 0;
    std::vector<std::array<int32_t, 5>> iz = std::vector<std::array<int32_t, 5>>(MXATM + 2);
    std::vector<int32_t> kept = std::vector<int32_t>(MXATM + 2);
};
inline Connec CONNEC;

// The unique atoms handed to the atom reader (angstrom, input frame), closed by a "$END" label.
// nat is the number of atoms of the whole molecule, negated when dummy atoms were dropped.
struct Coordn {
    std::vector<double> zan = std::vector<double>(MXATM + 2);
    std::vector<std::array<double, 3>> c = std::vector<std::array<double, 3>>(MXATM + 2);
    std::vector<std::string> label = std::vector<std::string>(MXATM + 2);  // 10 characters
    int32_t nat = 0;
    int32_t nuniq = 0;
};
inline Coordn COORDN;

// The whole molecule (dummies dropped) in the chosen orientation, input frame, angstrom; and for
// each atom the atom reader generated, its partner in this list (filled by reshuf).
struct Zminf {
    int32_t nat = 0;
    std::vector<double> zan = std::vector<double>(MXATM + 2);
    std::vector<std::array<double, 3>> c = std::vector<std::array<double, 3>>(MXATM + 2);
    std::vector<int32_t> partner = std::vector<int32_t>(MXATM + 2);
};
inline Zminf ZMINF;

// One Z-matrix row, 1-based rows; values in angstrom and degrees as read.
struct ZmatRow {
    std::string label;  // 4 characters
    int32_t iz[5] = {};  // iz[1..3] references, iz[4] meaning of the third value
    double val[4] = {};  // val[1] bond, val[2] angle, val[3] dihedral or second angle
    std::string name[4];  // variable names (8 characters, blank for numbers)
    double sign[4] = {0, 1, 1, 1};
};

// Builds COORDN from the whole-molecule input of the current $DATA group (units: 1 angstrom,
// -1 bohr). The card reader is positioned after the frame cards.
void kalmix(int32_t units);
// Reads a Z-matrix (zmtmpc 1 for ZMTMPC, 0 for ZMT); returns the atom count including dummies.
// Labels, charges and Cartesians (angstrom) go to lab, zan, xyz (1-based).
int zmatab(int zmtmpc, int32_t units, std::vector<std::string>& lab, std::vector<double>& zan,
           std::vector<std::array<double, 3>>& xyz);
// Cartesians (angstrom) of Z-matrix rows 1..n whose values are in angstrom and radians.
void zmat_cartesians(const std::vector<ZmatRow>& rows, int n, std::vector<std::array<double, 3>>& xyz);
// Centre-of-mass shift and rotation to principal axes of x[1..n]; returns IXX, IYY, IZZ.
void praxis(std::vector<std::array<double, 3>>& x, const std::vector<double>& zan, int n, double& ixx, double& iyy,
            double& izz);
// 0 when every atom of x[1..n] has an image of the same charge at the same place under every
// operation (coordinates given in the symmetry frame, axes taken in the order i1, i2, i3).
int eqvatm(const std::vector<double>& zan, const std::vector<std::array<double, 3>>& x, int n, int i1, int i2, int i3);
// Matches the atoms the atom reader generated with the whole-molecule list; stops on an atom
// without a partner.
void reshuf();
// Leading letters of a label, up to 4, blank-padded to 4.
std::string strip(const std::string& label);
bool numerc(const std::string& field);

}  // namespace korvid
