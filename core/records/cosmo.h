// The conductor-like screening model (COSMO): its switches, the $COSYRV values, the segment
// surface and the direction sets it is built from. The $COSYRV reader fills the input values and
// the direction sets once; the surface builder fills the segments at each geometry.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "core/records/molecule.h"

namespace korvid {

inline constexpr int MXCOSPS = 2000;  // segments of one surface
inline constexpr int NCOSBAS = 1082;  // basis points per atom (10*3**3*4+2)
inline constexpr int MXCOSDA = 1082;  // seed directions of a heavy atom
inline constexpr int MXCOSDH = 360;   // seed directions of a hydrogen atom
inline constexpr int NCOSDST = 25;    // multipole components per atom

// Switches tested by the other areas.
struct Iseps {
    int32_t on = 0;       // 1 after $COSYRV was read without error
    int32_t charges = 0;  // 1 once the SCF has screening charges
};
inline Iseps ISEPS;

// The values of $COSYRV (angstrom).
struct Solv1 {
    double epsi = 0;     // dielectric constant
    double rsolv = 1.2;  // solvent probe radius
    double delsc = 1.0;  // depth of the segment surface below the solvent-accessible surface
    double disex = 2.0;  // distance factor of the exact segment interactions
};
inline Solv1 SOLV1;

// Surface constants and the segments of the current surface (angstrom).
struct Solv {
    double fepsi = 0;   // dielectric factor (EPSI-1)/(EPSI+0.5)
    double rds = 1.0;   // segment depth, at least 0.1
    double disex2 = 0;  // squared distance below which segment pairs are integrated point by point
    // Per segment: the unit direction from its atom (ordinary segments) or (position - atom
    // centre)/(sphere radius - depth) (closure segments).
    std::array<std::array<double, 3>, MXCOSPS> cosurf{};
    std::array<double, MXATM + 1> srad{};  // sphere radius of each atom (1-based): vdW radius + RSOLV
    std::array<double, MXCOSPS> ar{};      // segment area
    int32_t nspa = 92;                     // segments asked for per full atom
    int32_t nps = 0;                       // segments
    int32_t nps2 = 0;                      // length of the packed inverse A, NPS(NPS+1)/2
    int32_t nden = 0;                      // multipole components of the solute density
    int32_t npspher = 0;                   // ordinary segments; later ones close the surface
};
inline Solv SOLV;

struct Solvi {
    std::array<int32_t, MXCOSPS> iatsp{};  // atom of each segment (1-based)
    int32_t ndira = 0;                     // seed directions of a heavy atom
    int32_t ndirh = 0;                     // seed directions of a hydrogen atom
};
inline Solvi SOLVI;

// Unit direction sets: the basis grid of every atom and the two seed sets.
struct Cosdir {
    std::array<std::array<double, 3>, NCOSBAS> dirsm{};
    std::array<std::array<double, 3>, MXCOSDA> dirvec{};
    std::array<std::array<double, 3>, MXCOSDH> dirvech{};
};
inline Cosdir COSDIR;

// The cavity of the last surface: total area (angstrom**2) and enclosed volume (angstrom**3).
struct Cosgeo {
    double area = 0;
    double area_open = 0;  // before the crevices between atoms were closed
    double volume = 0;
};
inline Cosgeo COSGEO;

// The screening charges of the last pass and their energies.
struct Cosmo1 {
    double se2 = 0;                     // 1/2 sum q*phi (e**2/angstrom)
    double ediel = 0;                   // dielectric energy (hartree): se2 * 0.52917724924
    double enucq = 0;                   // interaction of the nuclei with the charges (hartree)
    double qv = 0;                      // sum q*phi (hartree, with the factor 0.5292)
    double edie = 0;                    // Q.C.Q of the check, 0.2646 * sum q*phi (e**2/angstrom)
    std::array<double, MXCOSPS> phi{};  // solute potential at each segment (e/angstrom)
    int32_t built = 0;                  // surface built at the current geometry
};
inline Cosmo1 COSMO1;

// The COSMO-MP2 cycle: the SCF and MP2 steps run again with the charges of the relaxed MP2
// density until two MP2 energies agree within 1e-5.
struct Cosmo2 {
    double emp2_last = 0;  // MP2 energy of the previous pass (0 before the first)
    double ediel_rhf = 0;  // dielectric energy of the self-consistent RHF charges
    int32_t mp2iter = 0;   // 1 while another SCF and MP2 pass is to run
    int32_t mp2pass = 0;   // 1 while the SCF keeps the charges of the MP2 density
};
inline Cosmo2 COSMO2;

// The screening charges and their positions (bohr).
struct Cosmo3 {
    std::array<double, MXCOSPS> q{};
    std::array<std::array<double, 3>, MXCOSPS> pos{};
};
inline Cosmo3 COSMO3;

// The screening charges in a NEO run. vn: their potential energy for the quantum nuclei,
// +sum_s q_s <mu|1/|r - s||nu> packed over the nuclear basis (empty when no charges act on them).
// h_set: 1 when this iteration's COSMO pass has just set the electronic Hamiltonian to the bare
// one plus the charges' potential, so the NEO step starts from it instead of the bare record.
struct CosmoNeo {
    std::vector<double> vn;
    int32_t h_set = 0;
};
inline CosmoNeo COSMO_NEO;

}  // namespace korvid
