// One package run over integrals held in memory: the localised start orbitals, the electron
// groups and their orbitals, the macro-iterations over the groups and the printed summary.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace korvid {

struct AoIntegral;

// Pipek-Mezey localisation of the m orbitals C (n x m by columns); atom_of[mu] is the atom
// (1..nat) of basis function mu (0-based); s packed 1-based. e: the orbital energies in, the LMO
// energies out. pop (nat x m by columns): twice the gross Mulliken population of each LMO on each
// atom. One-centre LMOs (second population over the largest below `onecentre`) come first, each
// class in energy order.
void locapm(int n, int m, int nat, const std::vector<int>& atom_of, const std::vector<double>& s, std::vector<double>& c,
            std::vector<double>& e, std::vector<double>& pop, double onecentre);

// Localisation of a CASVB group's m orbitals C (n x m) inside their span: each orbital takes the
// admixtures of the orbitals centred on other atoms that most concentrate its net populations
// (four grid searches of shrinking range). $NOLOCVBO turns it off.
void locanvbo(int n, int m, int nat, const std::vector<int>& atom_of, const std::vector<double>& s,
              std::vector<double>& c);

// Chemical labels of the LMOs: packed atom pair (i(i+1)/2 on one atom, max(max-1)/2 + min for two,
// 0 for more) and kind (core 0, lone pairs 1, 2, ...; bonds of a pair 1 sigma, 2 and 3 pi; running
// number for multi-centre LMOs), from each LMO's three largest atomic populations. pop: nat x nocc;
// ian: atomic numbers (1-based).
struct LmoLabel {
    int pair = 0, kind = 0;
};
std::vector<LmoLabel> canlmo(int nocc, int nat, const std::vector<double>& pop, const std::vector<int32_t>& ian,
                             double split);
// The 8-character text of a label: "i:(k)", "i-j(k)" or "MC(k)", right-aligned.
std::string clmolab(const LmoLabel& l);
// 1-based number of the first of the `count` LMOs labelled (pair of i and j, kind), 0 when none.
int looklmodx(int i, int j, int kind, const std::vector<LmoLabel>& labels, int count);

// Split flags of the LMOs (1-based over `start`, the group of each LMO): of the b LMOs of group k
// that needs MLORBIT(k) orbitals, the last MLORBIT(k) - b are split when there is more than one
// atom.
std::vector<int32_t> inigdm(int ng, const std::vector<int32_t>& start, int nat, bool print);

// Distorted-LMO start: each group takes its LMOs in order; a split LMO gives one orbital per rank
// of its atoms (largest population first), factor 1 + delta on the atoms of that rank and
// 1 - delta on all others. lmo n x nlmo, pop nat x nlmo; out n x (sum of MLORBIT).
std::vector<double> dislmo(int n, int ng, const std::vector<int32_t>& split, const std::vector<int32_t>& start,
                           int nat, const std::vector<int>& atom_of, const std::vector<double>& lmo, int nlmo,
                           const std::vector<double>& pop, double delta);

// The largest VBSCF window (group orbitals and the complement) the energy, gradient and Hessian
// routine holds.
inline constexpr int VB_MAX_WINDOW = 31;

// The state of one package run.
struct VbRun {
    int n = 0;                          // basis functions
    int ng = 0;                         // groups
    std::vector<int> first, count;      // first orbital column (0-based) and orbital count per group (1-based)
    std::vector<double> c;              // n x n: group orbitals, group after group, then the complement
    std::vector<std::vector<double>> d1;  // per group its one-particle density over its orbitals (packed, 1-based)
    std::vector<std::vector<double>> coef;  // per group its structure coefficients
    std::vector<std::vector<int32_t>> str;  // per VB group its structures (electrons' orbitals, 1-based)
    std::vector<int> twos;                  // per group its unpaired electrons
    std::vector<int32_t> notrot;            // pair flags (j-1)(j-2)/2 + i of groups i < j: 1 = not rotated
    std::vector<bool> virtual_in_update;    // per group: its rotations with the virtual space made by the update
    std::vector<double> s, h, eri;      // packed AO overlap, core Hamiltonian, supermatrix (1-based)
    std::vector<AoIntegral>* list = nullptr;
    double enuc = 0;
};

// Group orbitals and the complement from the start orbitals (n x sum of MLORBIT): HF-group
// orbitals first made orthonormal, every other orbital orthogonal to them, each group's span
// orthonormalised and the group bases Lowdin-orthonormalised together; group orbitals projected
// on their group's basis and normalised; the complement orthonormal and orthogonal to all groups.
void vb_start_basis(VbRun& run, const std::vector<double>& start);
// The complement columns made again an orthonormal basis of the space orthogonal to every group's
// orbitals.
void vb_rebuild_complement(VbRun& run);

// The two-electron integrals over the m columns of C (n x m) from the packed AO supermatrix g
// (1-based), packed over pairs of pairs (1-based), by two half transformations with matrix
// products; the same values as trann2e.
std::vector<double> vb_transform_eri(int n, int m, const std::vector<double>& g, const double* c);

// Energy of the product of the group functions on the orbitals c (n x n, groups as in `run`), the
// structure coefficients and group densities held fixed.
double vb_product_energy(const VbRun& run, const std::vector<double>& c);
// Rotations that mix orbitals of different groups (the orthonormal bases of the groups rotated, each
// group's orbitals carried along): Newton steps from central differences of the product energy.
// Returns the product energy after the steps.
double vb_rigid_rotations(VbRun& run, int steps);

struct MacroEnergy {
    double energy = 0;
    bool converged = false;
    int iterations = 0;
};
// The macro-iterations over the groups; the energy of the whole wave function.
MacroEnergy vb_macro(VbRun& run);

// The whole package run after the route line: returns the VB energy (1.0 for a TEST run).
double algebrant();

}  // namespace korvid
