// Congruence transforms of packed one-electron matrices and the in-core transformation of the
// two-electron supermatrix to package orbitals.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace korvid {

// Pair index to i >= j.
void decodeij(int64_t ij, int& i, int& j);
// Packed (1-based) A of order n, B of order m. matran: C(n, m) with orbitals as columns, B = C^T A C.
void matran(int n, int m, const double* c, const double* a, double* b);
// matran1: C(m, n) with orbitals as rows, B = C A C^T.
void matran1(int n, int m, const double* c, const double* a, double* b);
// matran2: as matran1; mode 0 sets B, 1 adds, -1 subtracts.
void matran2(int n, int m, const double* c, const double* a, double* b, int mode);

// The supermatrix G over n functions (packed, 1-based) carried to the m columns of C(n, m): the
// (supermatrix index, value) pairs in the order the in-core transformation makes them, each
// integral once (extra orbitals are not built yet).
std::vector<std::pair<int64_t, double>> trann2e(int n, int m, const std::vector<double>& g, const std::vector<double>& c);

}  // namespace korvid

namespace korvid {

// The VB density over the basis functions: sum over groups of C_g P_g C_g^T (C_g: n x m_g with
// orbitals as columns, P_g packed over the group's orbitals, 1-based). Packed, 1-based.
struct GroupDensity {
    std::vector<double> c;  // n x m by columns
    std::vector<double> p;  // packed, 1-based
    int m = 0;
};
std::vector<double> vb_total_density(int n, const std::vector<GroupDensity>& groups);
// Alpha and beta densities from the total density D and the spin density S: (D + S)/2, (D - S)/2.
void vb_spin_split(const std::vector<double>& d, const std::vector<double>& s, std::vector<double>& alpha,
                   std::vector<double>& beta);
// The density hand-back (`vbdens`): records 16 and 20 of the dictionary file; above
// 50000 packed words the run stops with VBPROP01.
void vbdens(int n, const std::vector<GroupDensity>& groups, int multiplicity);

}  // namespace korvid

namespace korvid {

// Overlap and one-electron Hamiltonian over the m orbitals C (n x m by columns) from the packed AO
// matrices; with `core` the two-electron field of the packed core density (fock, 0-based blocks)
// is added to H first.
void tran1e(int n, int m, const std::vector<double>& s_ao, const std::vector<double>& h_ao, const double* c,
            const std::vector<double>* core_field, std::vector<double>& s_mo, std::vector<double>& h_mo);
// Normalises the first m columns of C with the AO overlap; returns sqrt(c^T S c) of each.
std::vector<double> vbonorm(int n, int m, double* c, const std::vector<double>& s_ao);
// Multiplies each structure coefficient by the product of its orbitals' factors (a doubly
// occupied orbital twice).
void rncstr(int nstr, std::vector<double>& coef, const std::vector<double>& factors, int nel,
            const std::vector<int32_t>& str);
// Lowdin orthonormalisation of the n vectors C (m x n by columns) in the metric S (m x m full):
// C O^(-1/2), O = C^T S C. Returns false (error flag) on n > m, m > 5000 or a negative eigenvalue.
bool lowd(int m, int n, const std::vector<double>& s, const std::vector<double>& c, std::vector<double>& out);

}  // namespace korvid
