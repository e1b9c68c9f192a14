// Shared pieces of the elongation area.
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

// Eigenvalues of the symmetric square a (order n, leading dimension lda) in decreasing order,
// its columns replaced by the eigenvectors.
void sym_eigen_desc(int n, double* a, int lda, double* w);

// Atom of each basis function (1-based functions, entry 0 unused).
std::vector<int32_t> function_atoms();

// Counts and history a step hands to elgprep.
struct StepCounts {
    int naao = 0, namo = 0, nocc = 0, noccb = 0;
    int nocc1 = 0, nvac1 = 0, nocc2 = 0, nvac2 = 0;
    int nocc1b = 0, nvac1b = 0, nocc2b = 0, nvac2b = 0;
    int noc1x = 0, nvc1x = 0, noc1xb = 0, nvc1xb = 0, noc2x = 0, noc2xb = 0;
    int jxxx = 0, jwwx = 0, naaox = 0, iend = 0, nhb = 0;
    int kelg = 1, prev_step = 0, prev_nctmo = 0, prev_cutstep = 0;
    bool uhf = false, rohf = false;
    std::vector<int32_t> natct_hist;  // atoms of the active part of A, steps 1..kelg-1
};

// Weight of the active orbitals (jww columns of c, leading dimension ldc) on the first nctao
// basis functions: the sum over orbitals k and functions i, j of |C(i,k) S(i,j) C(j,k)|, S square
// with leading dimension lds. Absolute values, so that no cancellation hides a tail.
double aocut_weight(const double* c, int ldc, int jww, int nctao, const double* s, int lds);

// The cut threshold: the oldest uncut unit leaves the basis only when the active weight on it
// lies strictly below this.
inline constexpr double kCutThreshold = 1.0e-5;

// Closed-shell cut decision: prints the step table and the weight, returns the basis functions
// to cut now (0 when nothing is cut; no cut before the second step or with nct = 0).
int aomocut_decide(const double* s, int lds, const double* breg, int naao, int jww, const std::vector<int32_t>& nfzoc,
                   const std::vector<int32_t>& nfzvt, int ncycle, int ncutx, int nct);

// Writes the frozen and active sets, densities and history of the next step.
void elgprep(const double* s_square, double* ca, double* cb, StepCounts& k);

}  // namespace korvid
