// VB-orbital libraries: text files of atomic orbitals from model molecules (sigma hybrids, pi
// orbitals, lone pairs), each entry an element's basis-function coefficients and the direction
// the orbital points in the model's frame; the lookups that choose an entry by element and
// bonding, and the writer that adds entries from the orbitals of a finished run ($VBOLIBGEN,
// $LMOLIBGEN).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace korvid {

// Entry names: "@#$%" when none applies.
std::string vbo_sigma_key(int z, int nnb);
std::string vbo_pi_key(int z, int nnb);
std::string vbo_lp_key(int z, int type);
// Row fallback keys (Z 3-10 carbon row, 11-18 sulphur/phosphorus row); "" outside. kind 1 sigma,
// 2 pi, 3 lone pair.
std::string vbo_fallback_key(int kind, int z);

// One entry as read after its name line.
struct VboEntry {
    std::vector<int> mz, mflag;                 // model atoms: nuclear charge and flag
    std::vector<std::array<double, 3>> mxyz;    // model atoms: coordinates (angstrom)
    std::vector<int> centres, counts;           // centres that carry coefficients, coefficients each
    std::vector<std::string> labels;            // 12-character basis-function labels, all centres
    std::vector<double> coefs;                  // coefficients, all centres
    std::array<double, 3> dir{};                // reference direction
    int length = 0;                             // coefficients of the first centre
};

// Lookups on the library open on `unit` (0: no library). looksigma sets fail instead of stopping
// when neither key is found; the others stop (LOOKPI03, LOOKLP03, LOOKPIVB03).
void looksigma(int z, int nnb, VboEntry& e, int32_t unit, int& fail);
void lookpi(int z, int nnb, VboEntry& e, int32_t unit);
void looklp(int z, int type, VboEntry& e, int32_t unit);
void lookpivbo(int z, int nnb, VboEntry& e, int32_t unit);

// $VBOLIBGEN (mode 1) or $LMOLIBGEN (mode 2) entries of the package input, written to the file
// open on the IOVBOLIB unit from the orbitals c (n x m by columns). z, xyz, nbfat, labels 1-based.
void vbolgny(int nat, int n, const std::vector<int32_t>& z, const std::vector<std::array<double, 3>>& xyz,
             const std::vector<int32_t>& nbfat, const std::vector<std::string>& labels, std::vector<double>& c, int mode);

// Multi-centre entries: each input entry names NATOM atoms, their flags, an orbital and two points
// P and Q; the entry holds the orbital's coefficients on all the atoms in list order (signed so
// that the largest is positive, none zeroed) and the direction from P to Q. Nothing in a run calls
// it; it makes entries such as delocalised orbitals for the lookups.
void vbolgnx(int nat, int n, const std::vector<int32_t>& z, const std::vector<std::array<double, 3>>& xyz,
             const std::vector<int32_t>& nbfat, const std::vector<std::string>& labels, std::vector<double>& c, int mode);

}  // namespace korvid
