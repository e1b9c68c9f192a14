// The package's matrix printers: orbital and population tables, and the normalised overlap and
// Hamiltonian matrices of a group's VB orbitals and structures.
#pragma once
#include <string>
#include <vector>

namespace korvid {

// a: nrow x ncol by columns; values: one per column; row labels 12 characters, column labels 8;
// kind 1-5 (2: rows are atoms, printed by the element symbol of zan[i]).
void mprint(const std::vector<double>& a, const std::vector<double>& values, int nrow, int ncol, int kind,
            const std::vector<std::string>& row_labels, const std::vector<std::string>& col_labels,
            const std::vector<double>& zan = {});
// Packed (1-based) lower triangles.
void mprint2(int n, const std::vector<double>& a, int title, int group);
void mprint3(int n, const std::vector<double>& s, const std::vector<double>& h, int group);

}  // namespace korvid
