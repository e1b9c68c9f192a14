// The continuum model inside its area: the sphere and tessera arrays, the constants of the
// model, and the routines the set-up, the solvers and the reaction field share.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "core/records/pcm.h"
#include "core/word.h"

namespace korvid {

inline constexpr double PCM_TOANG = 0.52917724924;         // angstrom per bohr
inline constexpr double PCM_TOBOHR = 1.8897259877218677;   // bohr per angstrom
inline constexpr double PCM_TOBOHR2 = 3.5710643086713887;  // bohr**2 per angstrom**2
inline constexpr double PCM_KCAL = 627.509541;             // kcal/mol per hartree
inline constexpr double PCM_TWOPI = 6.28318531;            // 2 pi and 4 pi as the matrices use them
inline constexpr double PCM_FOURPI = 12.56637061;
inline constexpr double PCM_EIGHTPI = 25.13274122;

// The anisotropic dielectric of IEF = 1: the mean constant, the laboratory tensor E and its
// inverse (xx, xy, xz, yy, yz, zz), the principal values and the rotation to the principal axes
// (by rows).
struct Anidat {
    double epsm = 1.0;
    std::array<double, 6> e{}, einv{};
    std::array<double, 3> eps{};
    std::array<double, 9> rot{};
};
inline Anidat ANIDAT;

// The ionic solution of IEF = 2: its dielectric constant and the Debye constant (bohr**-1).
struct Iondat {
    double epsi = 0, kappa2 = 0, kappa = 0;
};
inline Iondat IONDAT;

// Values of $IEFPCM that are stored but not used.
struct Cavanis {
    double dlmol = 0, angss = 0, alp = 0, dlam = 0;
};
inline Cavanis CAVANIS;

// The cavity: spheres (MXSP entries) and tesserae (MXTS entries), lengths in bohr and areas in
// bohr**2 between cavity builds. Sphere k of the program is entry k-1; TSPH holds sphere numbers.
struct PcmCavity {
    // Spheres.
    std::vector<double> xe, ye, ze, re;  // centres and final radii
    std::vector<double> ae;              // exposed area of each sphere
    std::vector<int32_t> region;         // region list of the iterative solver (MXSP+1)
    std::vector<double> alpha, rin;      // radius scale factor and unscaled radius (A)
    std::vector<int32_t> inits, method;  // initial triangles and tessellation method
    std::vector<int32_t> sphfrg;         // fragment of each sphere (0: a solute atom)
    // Tesserae.
    std::vector<double> xt, yt, zt, at;  // representative points and areas
    std::vector<int32_t> nvt, tsph;      // vertex count and sphere number of each tessera
    std::vector<double> tvx, tac;        // vertices and arc centres (bohr): 20 x, y, z slots a tessera
    std::vector<int32_t> tas;            // sphere of each arc (20 slots a tessera; its own for an uncut arc)
    std::vector<int32_t> parent;         // parents of every sphere of the last cavity (two entries each)
    std::vector<double> atgb;            // tessera areas before the GEPOL-AS scaling
    std::vector<int32_t> scaled;         // the tessera pairs (t, u, 0-based) that scaling shrank, in order
    std::vector<double> xip, yip, zip;   // inner points
    std::vector<double> qnuc, qele;      // nuclear and electronic apparent charges
    std::vector<double> qefp;            // charges induced by effective fragments
    std::vector<double> qind;            // those of the fragments' induced dipoles (stored solvers)
    std::vector<double> qslow;           // frozen slow charges of the nonequilibrium methods
    std::vector<double> vslow;           // their potential at the tesserae
};
inline PcmCavity PCMCAV;

// Sizes the sphere arrays for mxsp spheres and the tessera arrays for mxts tesserae (all zero).
void pcm_size_spheres(int32_t mxsp);
void pcm_size_tesserae(int32_t mxts);

// ---- input ----------------------------------------------------------------------------------

// The solvent table: stores the eight constants of a named solvent into PCMOPT and prints them;
// an unknown name prints the list of solvents and stops the run.
void datsol(const Word8& solvnt);
// True with the eight constants (eps, epsinf, rsolv, vmol, tce, sten, dsten, cmf) of a name.
bool solvent_constants(const Word8& solvnt, std::array<double, 8>& values);
// $PCMITR.
void itiefin();
// $IEFPCM and the dielectric print of the isotropic solvers.
void iefdat();
// $TESCAV for the spheres 1..n of PCMCAV (n: atoms, for MTHAUT).
void tesin(int32_t n);

// ---- spheres and tessellation ---------------------------------------------------------------

// Primary spheres from the atoms or $PCMCAV (centres in bohr on return).
void makcav(int32_t nat, const double* zan, const double (*c)[3], const int32_t* ncore);
// makcav for the molecule of INFOA.
void makcvm();
// Sphere table view for the geometry routines (lengths in the caller's units).
struct SphereSet {
    const double* x;
    const double* y;
    const double* z;
    const double* r;
    int32_t n;
};
// A spherical polygon of one sphere: vertices, arc centres and arc spheres (sphere numbers).
struct SphPoly {
    int32_t nv = 0;
    double v[20][3] = {};
    double c[20][3] = {};
    int32_t s[20] = {};
};
// Cuts the triangle poly (nv = 3 on entry) of sphere ns by every other sphere; area 0 when
// nothing is kept. pt and pp: representative and inner points; dr: inner-point step.
void tessera(int32_t ns, SphPoly& poly, double* pt, double* pp, double& area, const SphereSet& sph, double dr);
// Crossing point p4 of the arc p1-p2 (circle centre p3) with sphere n1 (flag 0: p1 outside).
void inter(const double* p1, const double* p2, const double* p3, double* p4, int32_t n1, int32_t flag,
           const SphereSet& sph);
// Area, representative point and inner point of a spherical polygon by Gauss-Bonnet.
void gaubon(const SphPoly& poly, int32_t ns, double* pt, double* pp, double& area, const SphereSet& sph, double dr);
// c = a x b, l = |c|.
void vecp(const double* a, const double* b, double* c, double& l);
// The 122 unit vectors of the polyhedron and its 60 faces (corners, then midpoints 1-3, 1-2, 2-3).
void polyhedron(double (*pts)[3], int32_t (*faces)[6]);
// Centre c of the sphere added between a bigger sphere (centre cb, radius rb) and a smaller one
// (cs, rs) by rule 1 (midway between the surfaces) or 2 (on the bigger sphere facing the smaller);
// returns (R + RSOLV)^2 of the added radius R.
double added_sphere(const double* cb, double rb, const double* cs, double rs, double rsolv, int32_t rule, double* c);
// Jacobians of the added sphere j (1-based) against its parent i, for the parent table of pcmadd
// (two entries per sphere): dR_j/dR_i, dR_j/d(c_i)_m, d(c_j)_n/dR_i and d(c_j)_n/d(c_i)_m
// (m, n = 1..3), lengths in A.
double drdr(int32_t j, int32_t i, const int32_t* parent, const SphereSet& sph, double rsolv);
double drdc(int32_t j, int32_t m, int32_t i, const int32_t* parent, const SphereSet& sph, double rsolv);
double dcdr(int32_t n, int32_t j, int32_t i, const int32_t* parent, const SphereSet& sph, double rsolv);
double dcdc(int32_t n, int32_t j, int32_t m, int32_t i, const int32_t* parent, const SphereSet& sph, double rsolv);
// Derivatives of every sphere's centre and radius when atom i moves along axis c (1..3): fills the
// slices (k, i, c, m) of dc (nsph x nat x 3 x 3, first index fastest) and (k, i, c) of dr
// (nsph x nat x 3). Spheres 1..nesfp belong to the atoms of the same number; the added spheres
// follow their parents through the Jacobians above.
void sphere_derivatives(int32_t i, int32_t c, int32_t nat, int32_t nesfp, const int32_t* parent, const SphereSet& sph,
                        double rsolv, double* dc, double* dr);
// Motion of a tessera vertex v that lies on the moving sphere k (centre ck, radius rk) and on a
// circle (centre a, through the other end w of its arc) that the motion leaves alone: the vertex
// slides along that circle. derver: unit move of ck along axis m (1..3); derver1: unit growth of rk.
// A sliding direction tangent to sphere k stops the run.
void derver(int32_t m, const double* v, const double* a, const double* w, const double* ck, double* dv);
void derver1(const double* v, const double* a, const double* w, const double* ck, double rk, double* dv);
// Motion of the arc term R_s^2 phi cos(theta) of the arc v1-v2 (circle centre a) of sphere s
// (centre cs, radius rs) cut by sphere k (centre ck, radius rk), given the vertex motions dv1, dv2:
// derphi for a unit move of a centre along axis m, derphi1 for a unit growth of a radius; moving
// says whether the sphere that moves is k itself, whose circle then moves as well.
double derphi(int32_t m, bool moving, const double* v1, const double* v2, const double* dv1, const double* dv2,
              const double* a, const double* cs, double rs, const double* ck, double rk);
double derphi1(bool moving, const double* v1, const double* v2, const double* dv1, const double* dv2, const double* a,
               const double* cs, double rs, const double* ck);
// Motion of the corner term R_s^2 beta (beta = PI less the angle between the arcs' tangents, as in
// gaubon) at vertex v between the arc u-v (circle centre a1) and the
// arc v-w (circle centre a2) of sphere s (centre cs, radius rs), given the motions du, dv, dw of
// the three vertices: derbeta for a unit move of the centre of sphere k (centre ck, radius rk)
// along axis m, derbeta1 for a unit growth of its radius; moving is 1 or 2 when sphere k cuts the
// first or the second arc (its circle then moves), 0 otherwise.
double derbeta(int32_t m, int32_t moving, const double* u, const double* v, const double* w, const double* du,
               const double* dv, const double* dw, const double* a1, const double* a2, const double* cs, double rs,
               const double* ck, double rk);
double derbeta1(int32_t moving, const double* u, const double* v, const double* w, const double* du, const double* dv,
                const double* dw, const double* a1, const double* a2, const double* cs, double rs, const double* ck,
                double rk);
// Motion of the area da and of the point (dt, relative to the sphere centre) of the tessera poly
// of sphere ns with point pt, when sphere k, which cuts some of its edges, moves along axis m
// (dsdx) or grows (dsdr) by one unit.
void dsdx(const SphPoly& poly, int32_t ns, int32_t m, int32_t k, const double* pt, const SphereSet& sph, double& da,
          double* dt);
void dsdr(const SphPoly& poly, int32_t ns, int32_t k, const double* pt, const SphereSet& sph, double& da, double* dt);
// The tesserae as the cavity derivatives read them: points, areas, spheres and polygons.
struct TessView {
    int32_t nts = 0;
    const double *xt = nullptr, *yt = nullptr, *zt = nullptr, *at = nullptr;
    const int32_t* tsph = nullptr;
    const SphPoly* poly = nullptr;
    // The GEPOL-AS scaling: the npair pairs (t, u, 0-based) whose areas at (as Gauss-Bonnet gives
    // them) were multiplied by the same factor, in order; the area derivatives follow it.
    const int32_t* pairs = nullptr;
    int32_t npair = 0;
};
// Derivatives of the cavity when atom i moves along axis c (1..3), lengths in A: the slices
// (t, i, c, m) of dt (point less its sphere's centre, nts x nat x 3 x 3, first index fastest),
// (t, i, c) of da (area, A**2/A), and those of dc and dr as sphere_derivatives fills them.
// Area derivatives beyond 10 A**2/A are zeroed with a warning; returns how many were.
int32_t deriva(int32_t i, int32_t c, int32_t nat, int32_t nesfp, const int32_t* parent, const SphereSet& sph,
               double rsolv, const TessView& ts, double* dt, double* da, double* dc, double* dr);
// The four derivative arrays (dt, da, dc, dr, the layouts of deriva) of the cavity in PCMCAV
// for all nat atoms, the spheres without parents being theirs in order (more of them than atoms
// stops the run); returns the number of area derivatives zeroed.
int32_t cavity_derivatives(int32_t nat, std::vector<double>& dt, std::vector<double>& da, std::vector<double>& dc,
                           std::vector<double>& dr);
// A run that needs the nuclear gradient with IPCDER=1 keeps the four derivative arrays of its
// cavity as the first four records of PCMDATA; every reader of the file behind them skips them.
bool pcm_cavity_records();
// The four records of the cavity in PCMCAV (bohr), written from the head of PCMDATA with the
// memory line; a fragment-molecular-orbital run stops.
void pcm_write_cavity_records();
// Records first..first+count-1 of the five a cavity-derivative gradient reads (dt, da, dc, dr,
// then the response matrix written behind them), into out[0..count-1]; a record missing stops.
void pcm_read_cavity_records(int32_t first, int32_t count, std::vector<double>* out);
// Added spheres in the crevices (lengths in A); parent: two entries per sphere.
void pcmadd(std::vector<int32_t>& parent);
// The GEPOL-RT class of the triangle v of sphere ns against the other spheres, with the boundary
// width w: -1 free, 0 buried, 1 cut, 2 near a boundary.
int32_t tessid(int32_t ns, const double (*v)[3], double w, const SphereSet& sph);
// Builds the tessellation of the current spheres (pedra with its scratch arrays).
void pedram();
// The cavity-separation check: spheres in the first cavity (n1) and outside it (n2).
void separa(int32_t& n1, int32_t& n2);

// ---- non-electrostatic terms -----------------------------------------------------------------

// The fast cavity of the non-electrostatic terms: every sphere of PCMPLY.nsph with its unscaled
// radius (plus PCMPLY.drin when IDISP is 2) cut into the 60 faces of the polyhedron.
void pedfsm();
void pedfst();
// The scaled-particle free energy g and enthalpy h (kcal/mol) of a cavity of diameter d (A) in the
// solvent of PCMOPT.
void pcm_pierotti(double d, double& g, double& h);
// The cavitation energy (ICAV = 1) and the dispersion-repulsion energy (IDISP = 1) of the atoms of
// INFOA into PCMPRT, with their forces in PCMTMP when the run needs a gradient.
void cavitm();
void disrpm();
// The same on the spheres as they stand (centres in bohr), with or without the forces.
void pcm_cavitation(bool gradient);
void pcm_disrep(bool gradient);
// Both, quietly, before the wave function of a geometry.
void pcm_nonelectrostatic();

// The extended basis of the dispersion operator (IDP = 1): reads $DISBS, appends its shells behind
// NSHEL.nshell (count unchanged; dummy centres behind INFOA.nat) and returns the extended size.
int32_t enlbs();
// The normalisation of a primitive Cartesian Gaussian x^l exp(-alpha r^2).
double pcm_primitive_norm(int32_t l, double alpha);
// The packed inverse overlap of the extended basis.
void dbsinv(std::vector<double>& sinv, int32_t nbfext);
// The dispersion matrix over the solute basis (packed) from the inverse overlap and the tesserae.
void intve(const std::vector<double>& sinv, int32_t nbfext, std::vector<double>& out);
// enlbs, dbsinv, intve and dictionary record 331 at this geometry.
void pcm_dispersion_setup();
// The mean transition energy WA of the dispersion model from the orbital energies of the
// solvent-free stage (those within 1.1 hartree of zero; none occupied there stops the run).
double wtransa(const double* eps, int32_t n);
// (eta^2 - 1) / (8 pi eta (eta + WA/WB)).
double pcm_dispersion_prefactor();
// The dispersion operator of the packed density p: the density-independent part d0 (from record
// 331) and the linear part d1 (packed); returns the dispersion energy tr(p d0) + tr(p d1)/2, also
// kept in PCMOPT.gd.
double disp(const double* p, double* d0, double* d1);
// The part of the operator linear in the density, of a square density psq (any symmetry):
// d1 (packed) = -0.2125 c sum_i a_i (V_i P W_i + W_i P' V_i), W_i the normal-field integrals.
void disp_linear(const double* psq, double* d1);

// The geodesic net of a sphere for about itsnum triangles: the base polyhedron type (1
// icosahedron, 2 the 60-face polyhedron, 3 tetrahedron) and the triangles as three unit vectors
// each, oriented as the faces of the cavity polyhedron; returns the frequency.
int32_t polygen(int32_t itsnum, int32_t& type, std::vector<std::array<double, 9>>& tri);
// Effective fragments beside the solute (a continuum of a QM molecule among fragments): the
// potential of their multipoles and of their induced dipoles at the tesserae (nts values each).
void pcm_fragment_multipole_potential(std::vector<double>& v);
void pcm_induced_dipole_potential(std::vector<double>& v);
// The outward normal field of the fragments' multipoles at the tesserae (D-PCM and the anisotropic
// and ionic media answer the normal field too), with the normals of D-PCM or, with sphere_normals,
// those of the anisotropic and ionic media.
void pcm_fragment_multipole_normal_field(std::vector<double>& e, bool sphere_normals = false);
// The same of the fragments' induced dipoles (EFPPAR's, at the polarisable points).
void pcm_induced_dipole_normal_field(std::vector<double>& e, bool sphere_normals = false);
// Fragments with multipoles or polarisable points sit beside the solute in the continuum; and
// some of them carry induced dipoles.
bool pcm_fragments_present();
bool pcm_fragment_dipoles();
// The density's potential integrals tr(D V_i) at this process's tesserae (zero elsewhere, before
// the sum over processes), traced by the fragment step in its own pass over PCMINTS and kept for
// the continuum step of the same density, which then reads the file once instead of twice. take
// hands them over only for a density equal word for word to the kept one, and forgets them.
void pcm_potential_keep(const double* d, int64_t l2, std::vector<double>&& v);
bool pcm_potential_take(const double* d, int64_t l2, std::vector<double>& v);
// A new SCF (another geometry or cavity) starts without them.
void pcm_potential_forget();
// The iterative solver's solute potential: v (minus the potential) less the fragments'
// multipoles (their potential into phif, zero without fragments) and induced dipoles.
void pcm_addpot(double* v, std::vector<double>& phif);
// The escaped-charge surface of the current spheres (bohr): the enclosed nuclear charge into
// PCMCHG.qfe and t = sum a n . E(r) over its triangles (packed); at most mxtsec triangles.
void pcm_escaped_surface(std::vector<double>& t, int32_t itsnum, int32_t mxtsec);
// $NEWCAV, the surface above and dictionary record 330.
void morets();

// ---- the solvent gradient --------------------------------------------------------------------

// $PCMGRD: IPCDER and IFAST into PCMOPT, printed and checked against $PCM and $TESCAV (method:
// the tessellation method of every sphere); every inconsistency is named before the one stop.
void pcmgin(const int32_t* method);
// The variable-tessera-number C-PCM and IEF-PCM gradient of the atoms (3 NAT, x, y, z of atom i
// at 3(i-1)) and of the effective fragments in the continuum (6 a fragment: force, then the turn
// about the laboratory origin) with the charges and the density of the converged wave function.
void ccmbem(std::vector<double>& grad, std::vector<double>& frag);
// For each tessera t and fragment f, ft[6 (nfrag t + f - 1) ...]: the derivatives of the energy of
// the tessera's charge q_t with the fragment's multipoles and induced dipoles along the fragment's
// translations and turns about the origin, the tessera held.
void ffragq(const double* q, std::vector<double>& ft);
// The derivative, through the basis-function centres of each atom A, of the interaction of the
// electrons (total density d, packed) with the charges q on the NTS tessera centres:
// g(A, k) = sum_t (-q_t) sum_{mu on A} sum_nu 2 d_mu,nu <d mu/dA_k| 1/|r - s_t| |nu>, 3 NAT values
// into g1 (k = 1) or g2 (k = 2), summed over the processes.
void chgder(const double* d, const double* q, double* g1, double* g2, int32_t k, const double* x, const double* y,
            const double* z);
// The same per tessera: eld[3 NAT t + 3 (A - 1) + k] for tessera t, summed over the processes.
void felecq(const double* d, const double* q, double* eld, const double* x, const double* y, const double* z);
// The D-PCM gradient of the atoms (3 NAT) with the charges, the response matrix and the density
// of the converged wave function, the cavity following the atoms through its derivatives.
void dpcm_gradient(std::vector<double>& grad);
// The C-PCM and IEF-PCM gradient with the charges held (UX(Q)): the charges against the solute,
// and the boundary term 2 pi eps/(eps - 1) sum_t q_t**2 v_t / a_t with the normal motion v_t of
// each tessera from the cavity derivatives. It is exact only when the whole density lies inside
// the cavity (the boundary term is the normal pressure on a surface without solute charge).
void uxq_gradient(std::vector<double>& grad);
// The solvent step of the SCF gradient: stage 0 before the one-electron derivative integrals
// (the ICOMP check and the variable-tessera-number gradient into PCMTMP), stage 1 after the
// two-electron terms (the gradient of FUNCT and record 3 take it).
void pcm_gradient(int32_t stage);

// ---- integrals at points ---------------------------------------------------------------------

// Potential integrals <mu| 1/|r - c| |nu> at one point, packed lower triangle.
void intmep(double* v, double x, double y, double z);
// f -= sum_k q_k V(c_k) over the points k = first, first + stride, ... below n.
void pcm_charge_matrix(double* f, const double* q, const double* x, const double* y, const double* z, int32_t n,
                       int32_t first, int32_t stride);
// phi_k += tr(D V(c_k)) (the electronic potential with the opposite sign; D packed) over the points
// k = first, first + stride, ... below n.
// The box of the nuclei and the distributed multipole analysis of the density into ABIIMG.
void imabix();
// Potential at (x, y, z) of the expansion sites of ABIIMG through their second moments.
double potimg(double x, double y, double z);
void pcm_density_potential(const double* d, double* phi, const double* x, const double* y, const double* z, int32_t n,
                           int32_t first, int32_t stride);
// grad_k += the gradient with respect to c_k of tr(D V(c_k)) (x, y, z of point k at 3k; D packed)
// over the points k = first, first + stride, ... below n.
void pcm_density_field(const double* d, double* grad, const double* x, const double* y, const double* z, int32_t n,
                       int32_t first, int32_t stride);
// Screening exponent of the potential integrals: ITOL, lowered by 4 on the iterative path.
double pcm_screen();

// ---- matrices, nuclear charges, J ------------------------------------------------------------

void ddmm(std::vector<double>& m);
void cpcmmv(std::vector<double>& m);
void ccvebf(const std::vector<double>& m, int32_t prt);
void icvev(const std::vector<double>& m, int32_t prt);
// The isotropic IEF-PCM response matrix Q (column-major N x N), keeping S, D and A (three
// matrices) or only A (one matrix); both read the slow charges of IEF 5 and 8 from ASCOR.
void iefcmmv(std::vector<double>& m);
void iefcmv1(std::vector<double>& m);
// The same without the banner and step lines.
void iefcmv1_quiet(std::vector<double>& m);
// The slow charges of ASCOR and their potential at the tesserae (IEF 5 and 8; else nothing).
void ascor_read();
// f = (eps + 1)/(eps - 1) of the IEF matrix.
double pcm_ief_f(double eps);
void elepot();
void vnn();
// J = -sum q_i V(c_i) (with the slow charges for IEF 5 and 8) added to the one-electron record
// (87 for GVB and MCSCF, else 11); J returned.
void jmat(std::vector<double>& j);

// ---- reaction field after the run -------------------------------------------------------------

// The field E = -grad phi and the potential phi at r (bohr) of the apparent charges.
void pcm_reaction_field(const double* r, double* e, double& phi);
// The M = NAB1 * NAC1 points of the plane grid of PCMABC (bohr), the inner index fastest.
void rtic(double* x, double* y, double* z, int32_t nab1, int32_t nac1, int32_t maxp);
// The print of the reaction field at the nuclei (IFIELD = 1) or on the grid (IFIELD = 2).
void efield();

// ---- iterative solver ------------------------------------------------------------------------

// The solver's state kept between SCF iterations.
struct PcmIterState {
    std::vector<double> x1, w, x2, x1c, p, y;  // solution vectors and work
    std::vector<double> store;                 // DIIS vectors and errors of this process's block
    std::vector<double> bmat;                  // bordered DIIS matrix
    std::vector<double> w3;                    // 3N work
    std::vector<double> mult;                  // region multipoles (10 blocks of MXSP)
    std::vector<double> qns;                   // saved nuclear charges (ICOMP = 2)
    std::vector<double> wn;                    // solver work of the nuclear solve (ICOMP = 2)
    int32_t block = 0;                         // DIIS block length
};
inline PcmIterState PCMITS;

void regini();
void ascpot(int32_t mode, const double* x, double* y);
void ascdii(int32_t it, int32_t nmax, double* xnew, const double* x);
void asccyc(int32_t mode, int32_t it, const double* rhs, double* x, double* xnew);
void ascit(int32_t it, const double* v, double* q);
// Sizes the solver's vectors for the current tessera count.
void pcm_iter_reset();

// ---- reaction field --------------------------------------------------------------------------

// The response matrix of a stored solver, read back from PCMDATA before an SCF; for the
// anisotropic and ionic media also their single- and double-layer matrices.
inline std::vector<double> PCMRSP;

// The charge-compensation corrections of the TDHF response (ICOMP not 0): first order at the
// frequency (y) and static (x), second order of the three optical first-hyperpolarisation
// processes (w, (c1 - 1) + 3 (c2 - 1) + 9 (t - 1)) and static (x2, (c1 - 1) + 3 (c2 - 1)).
struct PcmThf {
    std::array<double, 3> y{};
    std::array<double, 27> w{};
    std::array<double, 3> x{};
    std::array<double, 9> x2{};
};
extern PcmThf PCMTHF;
// The escaped-charge model (ICOMP=3) in the static TDHF response: a0 the escaped electronic
// charge of the ground state and b0 the sum of area times ground-state density over the
// tesserae (both kept by the SCF's reaction field), then per field component the escaped charge
// e1 of the first-order density, its area-weighted density sum s1 and the first-order change k
// of the renormalisation factor, which the static second order reads.
struct PcmUgg {
    double a0 = 0, b0 = 0;
    std::array<double, 3> e1{}, s1{}, k{};
};
inline PcmUgg PCMUGG;
inline std::vector<double> PCMSE, PCMDE;

// ---- distant regions in multipole form (IMGASC) ----------------------------------------------

// f += the operator of an electron in the potential of a point dipole mu at c.
void pcm_dipole_operator(double* f, const double* c, const double* mu);
// f += the same for the traceless quadrupole of the second moments m (xx, yy, zz, xy, xz, yz) at c.
void pcm_quadrupole_operator(double* f, const double* c, const double* m);
// For each region of the iterative solver, 13 values: centre, charge, dipole and second moments
// (xx, yy, zz, xy, xz, yz) of the charges q about the centre of its sphere.
void pcm_region_moments(const double* q, std::vector<double>& moments);
// f = the operator of the charges q with distant regions in multipole form; box: the bounds xmax,
// xmin, ymax, ymin, zmax, zmin of the quantum nuclei.
void pcm_image_operator(const double* q, const double* box, double* f);

// ---- anisotropic and ionic IEF-PCM -----------------------------------------------------------

// The self single- and double-layer terms of tessera i (1-based), times its area, integrated over
// its spherical polygon with the anisotropic (ionic false) or the ionic Green's function.
void pcm_self_terms(int32_t i, bool ionic, double& sigma, double& delta);
// H = -A^-1 with the solvent matrices Se and De of the medium of IEF (1 or 2).
void iefcmm(std::vector<double>& h, std::vector<double>& se, std::vector<double>& de);
// The normal-field integrals of every tessera to PCMINTS and the nuclear apparent charges.
void icvebf(const std::vector<double>& h, const std::vector<double>& se, const std::vector<double>& de, int32_t prt);
// b = (Ad/2 - De) v - Se e for a potential v and a normal field e at the tesserae.
void pcm_aniso_rhs(const std::vector<double>& se, const std::vector<double>& de, const std::vector<double>& v,
                   const std::vector<double>& e, std::vector<double>& b);
// The nuclear renormalisation of ICOMP and the nuclear charge line (charges in PCMCAV.qnuc).
void pcm_renormalise_nuclear(double q, double qth, int32_t prt);

// PCMINTS is private to each process: every process keeps the records of its own tesserae (k, k+P,
// k+2P, ... for rank k of P), so that the integrals and their reads are shared out and no record
// is broadcast. The guard holds the private-work flag of PAR while the file is used.
struct PcmintsAccess {
    int32_t saved;
    PcmintsAccess();
    ~PcmintsAccess();
};
// True for a tessera whose record this process keeps on PCMINTS.
bool pcm_own_tessera(int32_t k);

// Prints one of the list-directed step lines of the set-up, then the step timing.
void pcm_step_line(const char* text);

}  // namespace korvid
