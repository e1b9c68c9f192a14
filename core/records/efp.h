// The effective-fragment tables: the master table and options of $EFRAG, and every fragment's
// potential placed in the laboratory frame, one fragment after another. The fragment input fills
// them; the one-electron, nuclear-energy, gradient and geometry code read them.
//
// Indices are 1-based (element 0 unused). Per-point components are the inner index:
// mult_dipole[g][0..2] is X Y Z of placed point g. Coordinates in bohr.
#pragma once
#include <array>
#include <cstdint>

#include "core/word.h"

namespace korvid {

inline constexpr int MXFRG = 1050;     // fragments
inline constexpr int MXFGPT = 12000;   // placed points of one kind, all fragments
inline constexpr int MXPT = 2000;      // points of one kind in the fragment being set up
inline constexpr int MXDFG = 5;        // fragment types (potential names)
inline constexpr int MXDPT = 24000;    // dynamic polarisable entries of one fragment
inline constexpr int MXDPTT = 144000;  // placed dynamic polarisable entries
inline constexpr int MXTRM = 8000;     // fit terms of one fragment
inline constexpr int MXTRMT = 48000;   // placed fit terms
inline constexpr int MXSHF = 5000;     // shells of one type's projection basis
inline constexpr int MXPRF = 20000;    // primitives of one type's projection basis
inline constexpr int MXCEN = 8192;     // canonical orbital energies of one type

template <typename T, int N>
using Arr1 = std::array<T, N + 1>;
template <int K, int N>
using Pts = std::array<std::array<double, K>, N + 1>;

// Master table.
struct Frginf {
    Arr1<int32_t, MXFRG> n_mult_pts{};   // multipole points of fragment i
    int32_t total_mult_pts = 0;          // their sum
    int32_t has_charges = 0;             // some potential had MONOPOLES
    int32_t has_dipoles = 0;             // ... DIPOLES
    int32_t has_quadrupoles = 0;         // ... QUADRUPOLES
    int32_t has_octupoles = 0;           // ... OCTUPOLES
    Arr1<int32_t, MXFRG> n_pol_pts{};    // polarisable points of fragment i
    int32_t total_pol_pts = 0;
    int32_t has_polarizability = 0;      // some potential had POLARIZABLE POINTS
    Arr1<int32_t, MXFRG> n_rep_pts{};    // fitted repulsive points of fragment i
    int32_t total_rep_pts = 0;
    int32_t has_repulsion = 0;           // some potential had a REPULSIVE section
    // Screening: mod 2 = 1 Gaussian QM-fragment screening of charges; div 2 the fragment-fragment
    // model (0 none, 1 Gaussian, 2 exponential, 3 exponential to higher order, 4 model 1, 5 model 1
    // to higher order).
    int32_t screen_code = 0;
    int32_t nfrag = 0;                   // fragments
    Arr1<int32_t, MXFRG> n_dyn_pts{};    // dynamic polarisable entries of fragment i
    int32_t total_dyn_pts = 0;
    int32_t has_dyn_polarizability = 0;  // some potential had DYNAMIC POLARIZABLE POINTS
    Arr1<int32_t, MXFRG + 1> first_mult_pt{};  // placed index of fragment i's first multipole point
};
inline Frginf FRGINF;

// $EFRAG geometry: the three positioning points of every fragment.
struct Fragmt {
    std::array<std::array<double, 3>, MXFRG + 1> pos_x{}, pos_y{}, pos_z{};  // [i][k]: point k+1
    std::array<std::array<Word8, 3>, MXFRG + 1> pos_name{};  // multipole points of the potential
    Arr1<Word8, MXFRG> potential_name{};                     // six characters, blank-padded
};
inline Fragmt FRAGMT;

// Fragment types, numbered by first appearance.
struct Frgtyp {
    int32_t n_types = 0;
    Arr1<int32_t, MXFRG> frag_type{};
    Arr1<int32_t, MXDFG> type_first_frag{};
};
inline Frgtyp FRGTYP;

// Placed multipole points.
struct Efmult {
    Pts<3, MXFGPT> mult_xyz{};
    Pts<2, MXFGPT> mult_charge{};   // electronic, nuclear
    Arr1<double, MXFGPT> screen_bmult{}, screen_amult{};    // Gaussian QM-fragment damping: exponent, coefficient
    Arr1<double, MXFGPT> screen2_bmult{}, screen2_amult{};  // fragment-fragment damping: exponent, coefficient
    Pts<3, MXFGPT> mult_dipole{};   // X Y Z
    Pts<6, MXFGPT> mult_quad{};     // XX YY ZZ XY XZ YZ (plain second moments)
    Pts<10, MXFGPT> mult_oct{};     // XXX YYY ZZZ XXY XXZ XYY YYZ XZZ YZZ XYZ (plain third moments)
    Arr1<Word8, MXFGPT> mult_name{};
};
inline Efmult EFMULT;

// Which orders each placed point carries (1) or not (0).
struct Domult {
    Arr1<int32_t, MXFGPT> mult_has_charge{}, mult_has_dipole{}, mult_has_quad{}, mult_has_oct{};
};
inline Domult DOMULT;

// Placed polarisation data. Tensors XX YY ZZ XY XZ YZ YX ZX ZY.
struct Efppar {
    Pts<3, MXFGPT> pol_xyz{};
    Pts<9, MXFGPT> pol_tensor{};
    Pts<3, MXDPTT> dyn_xyz{};
    Pts<9, MXDPTT> dyn_tensor{};
    Pts<3, MXFGPT> induced_dipole{};       // filled by the polarisation code
    Pts<3, MXFGPT> induced_dipole_conj{};  // the conjugate set
    Arr1<Word8, MXFGPT> pol_name{};
    Arr1<Word8, MXDPTT> dyn_name{};
    Arr1<double, MXFGPT> pol_screen{};     // polarisation damping exponent of each point
    int32_t pol_screen_flag = 0;           // POLSCR
    int32_t ind_screen_flag = 0;           // INDSCR
};
inline Efppar EFPPAR;

// The HF-level multipole set of FRAGTYP=MP2 fragments, their molecular tensors and the fitted
// dispersion points.
struct Pol2 {
    Pts<2, MXFGPT> mult2_charge{};
    Pts<3, MXFGPT> mult2_dipole{};
    Pts<6, MXFGPT> mult2_quad{};
    Arr1<double, MXFGPT> mult2_screen_bmult{}, mult2_screen_amult{}, mult2_screen2_bmult{}, mult2_screen2_amult{};
    Pts<9, MXFRG> frag_pol_tensor{};
    Pts<3, MXFGPT> induced_dipole2{}, induced_dipole2_conj{};
    Pts<3, MXPT> disp_xyz_own{};  // fragment being set up
    Pts<3, MXFGPT> disp_xyz{};
    Arr1<double, MXTRMT> disp_coef{}, disp_zeta{};
    Arr1<int32_t, MXTRMT> disp_power{};  // power given plus 2
    Arr1<int32_t, MXFGPT> disp_first_term{}, disp_last_term{};
    Arr1<Word8, MXPT> disp_name_own{};
    Arr1<Word8, MXFGPT> disp_name{};
};
inline Pol2 POL2;

// Placed fitted repulsion (first model).
struct Reppar {
    Pts<3, MXFGPT> rep_xyz{};
    Arr1<double, MXTRMT> rep_coef{}, rep_zeta{};
    Arr1<int32_t, MXTRMT> rep_power{};  // power given plus 2
    Arr1<int32_t, MXFGPT> rep_first_term{}, rep_last_term{};
    Arr1<Word8, MXFGPT> rep_name{};
};
inline Reppar REPPAR;

// Masses and nuclear charges of the multipole points.
struct Frgmss {
    Arr1<double, MXPT> mass_own{};
    Arr1<double, MXFGPT> mult_mass{};
    Arr1<double, MXPT> znuc_own{};
    Arr1<double, MXFGPT> mult_znuc{};
};
inline Frgmss FRGMSS;

// Own-frame HF-level set and dispersion terms of the fragment being set up, per-fragment
// dispersion counts and the MP2-type switches.
struct Poltmp {
    std::array<double, 9> polariz2{};  // the tensor of the POLARIZ2 section
    Pts<2, MXPT> mult2_charge_own{};
    Pts<3, MXPT> mult2_dipole_own{};
    Pts<6, MXPT> mult2_quad_own{};
    Arr1<double, MXPT> mult2_screen_bmult_own{}, mult2_screen_amult_own{}, mult2_screen2_bmult_own{},
        mult2_screen2_amult_own{};
    Arr1<double, MXTRM> disp_coef_own{}, disp_zeta_own{};
    Arr1<int32_t, MXTRM> disp_power_own{};
    Arr1<int32_t, MXPT> disp_first_term_own{}, disp_last_term_own{};
    Arr1<int32_t, MXFRG> n_disp_pts{};  // dispersion points of fragment i
    int32_t fragtyp_mp2 = 0;            // potentials of the FRAGTYP=MP2 kind
    int32_t monohf = 0, scrhf = 0, scrhf2 = 0, diphf = 0, quadhf = 0;  // an HF-level section is being read
    int32_t pol_first_pass = 0, pol_second_pass = 0;  // set by the energy driver around its two passes
    int32_t total_disp_pts = 0;
};
inline Poltmp POLTMP;

struct Efpmp2 {
    int32_t fragtyp_mp2new = 0;  // FRAGTYP=MP2NEW
};
inline Efpmp2 EFPMP2;

// Second-model localized orbitals: names and placed centroids; the coefficients are dictionary
// record 267 and the packed matrices over each fragment's orbitals record 268.
struct Paulmo {
    Arr1<Word8, MXFGPT> lmo_name{};
    Pts<3, MXFGPT> lmo_centroid{};
    Arr1<int32_t, MXFRG> n_lmo{};    // NMOS of the fragment's PROJECTION WAVEFUNCTION
    Arr1<int32_t, MXFRG> n_canon{};  // its NAOS
    int32_t total_lmo = 0;
    int32_t orbital_ld = 0;          // rows of every orbital column of records 267 and 269 (MXBF)
};
inline Paulmo PAULMO;

// Second-model projection basis sets, per fragment type t = 1..5 ([t][entry]), and the AO centres
// of all fragments.
struct Efpbas {
    std::array<Arr1<double, MXPRF>, MXDFG + 1> prim_exponent{}, prim_coef_s{}, prim_coef_p{}, prim_coef_d{},
        prim_coef_f{}, prim_coef_g{};
    Arr1<Word8, MXFGPT> ao_center_name{};
    Pts<3, MXFGPT> ao_center_xyz{};
    Arr1<double, MXFGPT> ao_center_znuc{};
    std::array<Arr1<int32_t, MXSHF>, MXDFG + 1> shell_first_prim{}, shell_center{}, shell_type{}, shell_n_prim{},
        shell_first_bf{}, shell_first_comp{}, shell_last_comp{};
    Arr1<int32_t, MXDFG> n_shells{}, n_prims{}, n_ao_centers{}, n_bf_type{};
    int32_t total_ao_centers = 0;
};
inline Efpbas EFPBAS;

// Canonical orbitals of the charge transfer; the coefficients are dictionary record 269.
struct Efpcmo {
    Arr1<int32_t, MXDFG> n_occ_canon{}, n_vir_canon{}, n_ao{};
    int32_t total_ao = 0;
    std::array<Arr1<double, MXCEN>, MXDFG + 1> canon_energy{};
};
inline Efpcmo EFPCMO;

// Spin multiplicity of each fragment (0 until its potential sets it) and the last one read.
struct Efpio {
    Arr1<int32_t, MXFRG> frag_mult{};
};
inline Efpio EFPIO;
struct Efpnfo {
    int32_t efp_mult = 0;
};
inline Efpnfo EFPNFO;

// Options of $EFRAG.
struct Efppbc {
    double box_x = 0, box_y = 0, box_z = 0;  // periodic box, bohr (all positive: periodic)
    double cut_x = 1.0e10, cut_y = 1.0e10, cut_z = 1.0e10;
    double rcut_sq = 1.0e10;                 // bohr^2
    double swr1 = 1.0e10, swr2 = 2.0e10;     // switching range, bohr
    int32_t iswf = 1;                        // switching function 1 or 2
};
inline Efppbc EFPPBC;
struct Scrpar {
    double scroff = 10000.0;
};
inline Scrpar SCRPAR;
struct Plscr {
    int32_t polscr = 0, indscr = 0;
};
inline Plscr PLSCR;
struct Efpotd {
    int32_t polmethd = 2;  // 2 FRGSCF, 3 SCF, 4 TIP3P, 5 TIP4P, 6 SPCE
    int32_t position = 1;  // 0 FIXED, 1 OPTIMIZE, 2 EFOPT
};
inline Efpotd EFPOTD;

// A covalent boundary between the QM region and a fragment.
struct Efpbuf {
    std::array<double, 10> buffer_charge{};   // effective charges of the bonded buffer atoms
    int32_t nbuffmo = 0;                      // buffer orbitals (NBUFFMO)
    Arr1<int32_t, 8192> buffer_atom{};
    int32_t n_buffer_atoms = 0;
    int32_t n_bonded_buffer = 0;
    std::array<int32_t, 10> bonded_buffer_atom{};
};
inline Efpbuf EFPBUF;

// This process's contiguous block of fragments for the fragment-pair loops.
struct Efpar {
    int32_t count = 0, first = 0, last = 0;
};
inline Efpar EFPAR;

// Geometry of each fragment as a rigid body: centre of mass, mass, inertia tensor about the
// centre (xx, xy, yy, xz, yz, zz), made by efcm whenever the fragments are placed or moved.
// The energy gradient at every fragment point (multipole points first) and, per fragment, its
// translational gradient and torque (energy derivatives, despite the names), and the torques of
// the moments turning in place, which the point gradients do not hold.
struct Fgrad {
    Pts<3, MXFGPT> ptforc{};
    Pts<3, MXFRG> force{}, torq{};
    Pts<3, MXFRG> efcent{};
    Arr1<double, MXFRG> efmass{};
    Pts<6, MXFRG> efiner{};
    Pts<3, MXFRG> torqac{};
};
inline Fgrad FGRAD;

// The fragment-fragment derivatives of each fragment: translation x, y, z and rotation about the
// centre of mass x, y, z (hartree/bohr, hartree/rad); cleared by the electrostatics, added to by
// every pair term, partial on each process until the gradient assembly sums them.
struct Efpges {
    Pts<6, MXFRG> ffgrad{};
};
inline Efpges EFPGES;

// The second-model gradients of each fragment, complete on every process: charge transfer and
// exchange repulsion, translation x, y, z and rotation about the centre of mass x, y, z
// (hartree/bohr, hartree/rad), added to the fragments' totals by the gradient assembly.
struct Efpgcx {
    Pts<6, MXFRG> ctgrad{}, xrgrad{};
};
inline Efpgcx EFPGCX;

// The fragment-fragment energy components of the last evaluation (index 1..15): the seven
// electrostatic families, electrostatic total, repulsion, polarisation, second polarisation, C6
// and C8 dispersion, dynamic dispersion, charge transfer.
struct Frgnrg {
    std::array<double, 17> e{};
};
inline Frgnrg FRGNRG;

// The fragment words of the simulation record: the print control of the fragment energy table
// (2 prints it; the input sets 2), the Monte-Carlo step count and the induced-dipole failure flag.
struct Efpsim {
    int32_t print_table = 2;
    int32_t mc_nacc = 0;
    int32_t dipit_failed = 0;
};
inline Efpsim EFPSIM;

// Fragments present: their count, and the sum of the switches of the six fragment terms that
// reach the QM region (charges, dipoles, quadrupoles, octupoles, polarisability, repulsion).
inline int32_t efp_fragment_count() { return FRGINF.nfrag; }
inline int32_t efp_switch_sum() {
    const Frginf& f = FRGINF;
    return f.has_charges + f.has_dipoles + f.has_quadrupoles + f.has_octupoles + f.has_polarizability +
           f.has_repulsion;
}

// Effective nuclear charges of a covalent boundary's buffer atoms: the truncation input keeps
// them by atom number (0 where none was found); the QM/MM buffer of $STONE clears the record and
// keeps its capping charges by buffer-atom position.
struct EfpBf2 {
    std::array<double, 501> charge{};  // [1..500]
};
inline EfpBf2 EFPBF2;

}  // namespace korvid
