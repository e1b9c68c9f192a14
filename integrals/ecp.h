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
    int32_t nder = 0;                // derivative order the tables were built for
    bool records = false;            // records 90 to 93 written by this run's set-up
};
inline EcpDim ECPDIM;

// $ECP / PP= input: stores the potentials, removes the cores, prints them.
void ecppar();
// Basis and LMAX checks and the table sizes; the last step of ecppar.
void ecp_angular_step();
// Adds the ECP matrix to record 11 (every process calls it).
void ecpint();
// The ECP matrix (packed, basis functions of the shell table) over all atoms with a potential,
// summed over the processes; inside the ranges of ONE_RANGE when they are set (a decomposition
// stage: its row shells, basis offset and atoms). With only_atom > 0 the potential of that atom alone, every shell
// pair formed (no symmetry).
void ecp_matrix(double* h, int64_t l2, int only_atom = 0);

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
// The same block with every radial integral by Gauss-Legendre quadrature and the angular
// integrals formed directly from the harmonics (the reference of the kernels' tests).
void ecp_block_shells_quadrature(const EcpShell& sa, const EcpShell& sb, int atom, const double* c, std::vector<double>& out);
// ECP block of one shell pair against one potential at c: out[(i-mini)*nj + (j-minj)] for every
// component pair (full block). Uses the atom's terms in ECP2.
void ecp_block(int ishell, int jshell, int atom, const double* c, std::vector<double>& out);

// Real spherical harmonics Z(l, m), l = 0..10, as monomial terms: the terms of (l, m) are
// ilmf[q] .. ilmf[q+1]-1 with q = l*l + l - m (within an order m runs from l down to -l).
struct EcpHarmonics {
    std::vector<int32_t> ilmf, ilmx, ilmy, ilmz;
    std::vector<double> zlm;
};
void ecpini(EcpHarmonics& h);
const EcpHarmonics& ecp_harmonics();
// Every harmonic of orders 0..lmax at the unit vector u, Z(l, m) at l*l + l - m.
void zfn(double* values, int lmax, const double* u, const EcpHarmonics& h);
// Integral over the unit sphere of Z(l1, m1) Z(l2, m2) x^i y^j z^k.
double dco(int l1, int m1, int i, int j, int k, int l2, int m2, const double* ftable, const EcpHarmonics& h);

// The angular code tables (index vectors 1-based, entry 0 unused; code numbers from 1).
struct EcpCodes {
    int kmax = 0, lmaxmx = 0, nder = 0, mono = 0;
    std::vector<double> c1;       // type-1 coefficients
    std::vector<int32_t> idx1;    // type-1 pair index, position I(I-1)/2 + J
    std::vector<int32_t> code1;   // nine integers per code: N, lambda, mu, a, b, c, d, e, f
    std::vector<double> c2;       // type-2 coefficients
    std::vector<int32_t> idx2;    // type-2 index, position (l(l+1) - m) M + I
    std::vector<int32_t> code2;   // six integers per code: lambda, N, mu, a, b, c
    std::vector<double> dcoef4;   // projection of component I on row r at (I-1) + M r
    std::vector<double> ftable;   // monomials over the unit sphere, 25^3
};
void eccod1(EcpCodes& c, int capacity);
void eccod2(EcpCodes& c, int capacity);
void eccod3(EcpCodes& c);
// Sizes and builds every table for angular range kmax, projectors below lmaxmx, derivative order.
void eccodr(EcpCodes& c, int kmax, int lmaxmx, int nder);
// Records 90 to 93 from the tables (counts in ECPDIM), and back.
void ecp_write_codes(const EcpCodes& c);
const EcpCodes& ecp_read_codes();
// The tables the ECP kernels use; ecp_codes_for builds its own when none (or too small) are set.
void ecp_use_codes(const EcpCodes* c);
const EcpCodes& ecp_codes_for(int kneed, int lmaxneed);

}  // namespace korvid
