// Orientation of localized orbitals into quasi-atomic orbitals and the bonding analysis over
// them: each atom's localized orbitals are rotated among themselves until the fourth powers of
// their density couplings to the other atoms' orbitals are largest, then the density matrix over
// the oriented orbitals is printed with bond orders, and the oriented orbitals are kept.
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

// The orientation step of a localisation (records 71 and 285 in, 286 and 287 out): the
// populations and the assignment of orbitals to atoms, the sweeps, the density and bonding
// tables, and the oriented orbitals printed and punched.
void dirlmo();

namespace orient {

// Position (from 1) of element (i, j), i and j from 1, in a packed lower triangle.
inline int64_t ltpos(int i, int j) {
    const int64_t lo = i < j ? i : j, hi = i < j ? j : i;
    return lo + hi * (hi - 1) / 2;
}
// Rotates orbitals a < b (from 1) of the packed symmetric matrix p of order n:
// a' = c a - s b, b' = s a + c b, in rows and columns.
void rot1int(int n, int a, int b, double c, double s, double* p);
// t (n x n) = identity.
void initt(double* t, int n);

// The orbitals arranged by atom. Blocks are consecutive runs of positions (from 1): first[k] is
// the first position of block k (k from 0) and first[nblock] = nloc + 1; atom[k] the atom (from
// 1) whose orbitals form block k, 0 for a multi-centre orbital (a block of its own, placed last).
struct Blocks {
    std::vector<int32_t> first;
    std::vector<int32_t> atom;
    int nmulti = 0;
    int nangles = 0;  // pairs inside blocks: the rotations of one sweep
    int nblock() const { return int(atom.size()); }
    int block_of(int i) const;  // block (from 0) of position i (from 1)
};

// The major atoms of each orbital from its Mulliken populations pop (nloc x nat, column-major by
// orbital: pop[k + nloc a]): every atom above 0.3, or with one_atom exactly the atom of largest
// |population|.
std::vector<std::vector<int32_t>> major_atoms(const double* pop, int nloc, int nat, bool one_atom);
// The new order of the orbitals (order[p] = old position from 1 of new position p + 1): for atom 1,
// 2, ... the orbitals whose only major atom it is, in their order, then the multi-centre orbitals;
// and the blocks of that order.
void atom_order(const std::vector<std::vector<int32_t>>& major, int nat, std::vector<int32_t>& order, Blocks& b);
// Permutes the packed matrix p (order n) to the new order.
void permute_packed(double* p, int n, const std::vector<int32_t>& order);

// The sweeps of 2 x 2 rotations inside each block that maximise the sum of P(i,k)^4 over orbitals
// i and k of different blocks, then the sort by population and the phases. p (packed nloc) and t
// (nloc x nloc) are rotated in place; returns the sweeps made, or -1 when the limit was passed.
int orien(const Blocks& b, int nloc, double* p, double* t, double cvgloc, int limit);

// One row of the bonding table of orbital i (from 1).
struct BondRow {
    double pop = 0, comp = 0, mxbo = 0, acbo = 0, percent = 0, t11 = 0, t21 = 0, nplus = 0, nminus = 0;
    int nb1 = 0, nb2 = 0;
};
BondRow bond_row(const Blocks& b, int nloc, const double* p, int i);

}  // namespace orient

}  // namespace korvid
