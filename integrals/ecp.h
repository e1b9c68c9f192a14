// Effective core potentials: the input step, the angular tables and the integrals.
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

// Sizes of the angular tables of the ECP integrals.
struct EcpDim {
    int32_t ncode1 = 0, ncode2 = 0;  // type-1 and type-2 capacities
    int32_t lptr1 = 0, lptr2 = 0;    // pointer lengths
    int32_t lmaxmx = 0;              // largest atom LMAX
    int32_t kmax = 0;                // angular range
    int32_t mono = 0;                // monomial count K(K+1)(K+2)/6
    int32_t dsize = 0;               // projection-table size
};
inline EcpDim ECPDIM;

// $ECP / PP= input: stores the potentials, removes the cores, prints them.
void ecppar();
// Basis and LMAX checks and the table sizes; the last step of ecppar.
void ecp_angular_step();
// Adds the ECP matrix to record 11 (every process calls it).
void ecpint();
// The ECP matrix (packed, basis functions of the shell table) over all atoms with a potential,
// summed over the processes.
void ecp_matrix(double* h, int64_t l2);

// Pieces exposed for tests.
// exp(-z) i_l(z) for l = 0..lmax (modified spherical Bessel function of the first kind).
void scaled_bessel(int lmax, double z, double* out);
// Real orthonormal spherical harmonic Z_lm (m = -l..l) at a unit vector.
double real_harmonic(int l, int m, double x, double y, double z);
// Integral over the unit sphere of x^i y^j z^k.
double sphere_monomial(int i, int j, int k);
// A shell as the ECP kernels see it: its centre, exponents and runs of Cartesian components,
// each with its own contraction coefficients (an L shell has two runs). The derivative terms
// build raised and lowered shells of this form.
struct EcpShellPart {
    int first, last, l;
    std::vector<double> c;  // one coefficient per exponent
};
struct EcpShell {
    double a[3] = {0, 0, 0};
    std::vector<double> ex;
    std::vector<EcpShellPart> parts;
};
// The shell of the shell table as such.
EcpShell ecp_shell(int sh);
// ECP block of two shells against the potential of one atom placed at c, without normalisation
// factors: out[(i-mini)*nj + (j-minj)], mini/minj the lowest components over the parts.
void ecp_block_shells(const EcpShell& sa, const EcpShell& sb, int atom, const double* c, std::vector<double>& out);
// ECP block of one shell pair against one potential at c: out[(i-mini)*nj + (j-minj)] for every
// component pair (full block). Uses the atom's terms in ECP2.
void ecp_block(int ishell, int jshell, int atom, const double* c, std::vector<double>& out);

}  // namespace korvid
