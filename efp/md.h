// Classical molecular dynamics (RUNTYP=MD) of QM atoms on the analytic gradient: the $MD input,
// the units of the dynamics, Maxwell-Boltzmann draws, velocity rescaling and Nose-Hoover
// thermostats, the velocity Verlet and leap-frog steps, the step reports and the trajectory and
// restart records.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/word.h"

namespace korvid {

inline constexpr int MD_MXATM = 2000;  // atoms the dynamics holds
inline constexpr int MD_MXFRG = 1050;  // fragments the dynamics holds

// Unit constants of the dynamics.
struct Convmd {
    double md_cvhk = 0;    // hartree to kcal/mol
    double md_cvke = 0;    // amu bohr^2/s^2 to kcal/mol
    double md_cvbohr = 0;  // bohr to angstrom
    double md_cvtau = 0;   // atomic unit of time, s
    double md_cvme = 0;    // electron mass, amu
};
inline Convmd CONVMD;

// Run state shared by the dynamics routines.
struct Mdsim {
    double md_dt = 1.0e-15;     // time step, s
    double md_batht = 300.0;    // bath temperature, K
    double md_transke = 0;      // translational kinetic energy of the last step, kcal/mol
    double md_rotke = 0;        // rotational kinetic energy of the last step, kcal/mol
    Word8 md_mdtyp{""};         // MDTYP
    int32_t md_read = 0;        // READ
    int32_t md_nvt = 0;         // NVT
    int32_t md_nsteps = 10000;  // NSTEPS
    int32_t md_mbt = 0, md_mbr = 0, md_qrand = 0;
    double md_eref = 0;     // reference of the drift column of the reports
    int32_t md_pbcnow = 0;  // the next move stores box-wrapped copies of the points
};
inline Mdsim MDSIM;

// Nose-Hoover thermostat state.
struct Noseho {
    double nh_g1 = 0, nh_g2 = 0;      // thermostat forces of the last half-step
    double nh_vxi1 = 0, nh_vxi2 = 0;  // thermostat velocities, 1/s
    double nh_xi1 = 0, nh_xi2 = 0;    // thermostat positions
    double nh_q1 = 0, nh_q2 = 0;      // thermostat masses
    double nh_kt = 0;                 // kT of the bath, amu bohr^2/s^2
    double nh_ndf = 0;                // degrees of freedom
    int32_t nh_nvtnh = 0;             // NVTNH
};
inline Noseho NOSEHO;

// Velocities and masses of the atoms being moved.
struct Atmdat {
    int32_t nat = 0;                              // atoms moved
    int32_t nfrag = 0;                            // fragments moved (0: atoms only)
    std::array<double, 3 * MD_MXATM> atvel{};     // atom velocities, bohr/s
    std::array<double, MD_MXATM> mass{};          // atom masses, amu
    std::array<double, 3 * MD_MXFRG> frvel{};     // fragment centre-of-mass velocities, bohr/s
    std::array<double, 4 * MD_MXFRG> frquat{};    // fragment orientation quaternions
    std::array<double, 4 * MD_MXFRG> frdquat{};   // their first time derivatives, 1/s
    std::array<double, 4 * MD_MXFRG> frddquat{};  // their second time derivatives, 1/s^2
    std::array<double, 3 * MD_MXFRG> frangv{};    // body-frame angular velocities, rad/s
    std::array<double, 3 * MD_MXFRG> frangacc{};  // body-frame angular accelerations of the torques
    std::array<double, 3 * MD_MXFRG> frangm{};    // space-fixed angular momenta (leap-frog), amu bohr^2/s
};
inline Atmdat ATMDAT;

// Rigid-body constants of each fragment type (1-based types).
struct Moddat {
    std::array<std::array<double, 3>, 6> ty_inertia{};  // principal moments, amu bohr^2
    std::array<double, 6> ty_mass{};                    // mass, amu
    std::array<double, 6> ty_rmass{};                   // its inverse
};
inline Moddat MODDAT;

// The rotation A(q) (row-major a[3 i + j]) taking space-fixed into body-frame components, in the
// quaternion convention of the leap-frog (integrator 1) or of the velocity Verlet scheme (other).
void md_quat_matrix(const double* q, int32_t integrator, double* a);
// The quaternion derivative for a body-frame angular velocity w in the same conventions.
void md_quat_rate(const double* q, const double* w, int32_t integrator, double* qdot);
// R (column-major) = A(qb)^T A(qa): carries a fragment from orientation qa to orientation qb.
void mdrott(const double* qa, const double* qb, double* r, int32_t integrator);
// Rigid-body constants from the fragments' geometry, and the density report.
void modset();
// Quaternions of all fragments from their geometry, and at random.
void eu2qut();
void randq();
// Body-frame angular accelerations of the torques; initial quaternion derivatives.
void torqmo();
void inqdot();
// Maxwell-Boltzmann angular velocities at temperature t.
void normw(double t);
// Moves fragment f by d and from quaternion q to qn, with every table it carries.
// The orbital columns of second-model fragments (records 267 and 269) are read once a step by
// md_orbitals_read and written back by md_orbitals_write; mddspq turns them in between.
void mddspq(int f, const double* d, const double* q, const double* qn, int32_t integrator);
void md_orbitals_read();
void md_orbitals_write();
// The multipole points as the last move wrapped them into the box (1-based, 3 per point), filled
// while md_pbcnow is set.
const std::vector<std::array<double, 3>>& md_wrapped_points();

// Where the dynamics puts the atoms it has moved, for the next energy: the default sets the
// coordinates of INFOA and the dictionary's record 1.
// The random orientations draw from the special run types' generator, which the main program
// connects.
struct MdSteps {
    void (*place)(const double* x, int32_t n3) = nullptr;
    void (*rand3)(int32_t& seed, double& u) = nullptr;
};
extern MdSteps MD_STEPS;

// Fills CONVMD.
void mdconv();
// Temperature (K) of a kinetic energy in kcal/mol over the degrees of freedom of the run, and
// over the three translational (or rotational) degrees of freedom of each fragment.
double tempmd(double e);
double temptr(double e);
// md_transke and md_rotke of the present velocities.
void md_kinetic();

// One uniform number from the minimal-standard congruential generator; seed is advanced.
void ranbs(int32_t& seed, double& r);
// One Gaussian number from two uniforms of ranbs (Box-Muller, the cosine branch only).
double md_gaussian(int32_t& seed);
// Maxwell-Boltzmann velocities at temperature t of the fragments then the atoms; work holds at
// least 3 (fragments + atoms) doubles.
void normt(double t, int32_t nat, double* work, int64_t lwork);
// Removes the total momentum and scales the velocities to the bath temperature; a set whose
// velocities are all zero is left as it is. Recomputes md_transke and md_rotke.
void velocity_rescale();
// Thermostat state at the start of a run.
void mdnoseinit();
// One thermostat half-step with its velocity scaling.
void mdnosevv();

// Total energy of a report in kcal/mol for a potential energy e in kcal/mol: with a thermostat,
// its own kinetic and potential terms are added, so that the sum is conserved.
double md_total_energy(double e);

// Velocity Verlet step (flag 2) and leap-frog step (flag 1) of the atoms.
void movevv(int32_t integrator);
void mdmove(int32_t integrator);
// Energy and forces of the current configuration: the gradient in FUNCT turned into forces.
void enedab();
// The same for fragments alone.
void enedef();

inline constexpr int RDF_MXBIN = 1000;  // bins of a distribution
inline constexpr int RDF_MXDIST = 100;  // general distributions of $RDF
inline constexpr int RDF_MXPAIR = 50;   // pairs of points in one of them

// Histograms: columns 1 O-O, 2 O-H, 3 H-H, 3 + k general distribution k (RDF_MXBIN bins each),
// and the centres of mass.
struct Gofr {
    std::vector<double> gr_hist, gr_com;
    double gr_delr = 0.02;  // bin width, angstrom
    int32_t gr_nbin = 0;    // bins in use
    double gr_nsamp_w = 0, gr_nsamp_com = 0, gr_nsamp_gen = 0;
};
inline Gofr GOFR;

// The general distributions of $RDF.
struct Rdfpar {
    int32_t rdf_n = 0;
    std::array<std::string, RDF_MXDIST> rdf_label, rdf_name1, rdf_name2;
    std::array<int32_t, RDF_MXDIST> rdf_coeff{}, rdf_npair{};
    std::array<std::array<int32_t, RDF_MXPAIR>, RDF_MXDIST> rdf_atom1{}, rdf_atom2{};
};
inline Rdfpar RDFPAR;

// Minimum-image distance (bohr) of two points in the box, and the bin of a distance.
double md_image_distance(const double* a, const double* b);
int md_rdf_bin(double r);
void rdfx();
void initgr();
void calcgr();
void ccomgr();
void cgengr();
void wrigr();
void wricomgr();
void wrigengr();

// RUNTYP=MD.
void mdx();

}  // namespace korvid
