// The SS(V)PE continuum model inside the solvation area: the $CAVITY atomic-sphere surface and its
// records. The shared options and surface records are in core/records/svp.h.
#pragma once
#include <array>
#include <cstdint>

#include "core/records/molecule.h"
#include "core/records/svp.h"

namespace korvid {

// Tessellation space of the atomic-sphere cavity: triangles of all levels and vertices.
inline constexpr int CAV_MAXSEG = 10920;
inline constexpr int CAV_MAXAPX = 4098;

// Subdivision levels: segments of level minbem, test points of the finer levels to maxbem.
struct Cavpar {
    int32_t minbem = 2;
    int32_t maxbem = 3;
    int32_t ficos = 0;  // 0 octahedral start, otherwise icosahedral
};
inline Cavpar CAVPAR;

// Sphere radius of each atom, A, before the solvent radius; 0 leaves the atom out.
struct Cavrad {
    std::array<double, MXATM> radii{};
};
inline Cavrad CAVRAD;

struct Cavslv {
    double rsolv = 0;  // solvent radius, A
};
inline Cavslv CAVSLV;

struct Cavlay {
    double rlayer = 0;   // radius increment from one layer to the next, A
    int32_t nlayer = 1;  // layers
};
inline Cavlay CAVLAY;

struct Cavprt {
    int32_t iprcav = 0;  // 0 silent, 1 summary, 2 summary and lists
};
inline Cavprt CAVPRT;

struct Cavdat {
    double unused = 0;
    double ptarea = 0;  // area of one test point on the unit sphere
    double ptvol = 0;   // volume of one test point's cone in the unit ball
    double arang = 0;   // area of the latest layer, A**2
    double volang = 0;  // volume of the latest layer, A**3
};
inline Cavdat CAVDAT;

struct Cavnrg {
    double gcavds = 0;  // cavitation-dispersion estimate of the latest layer, kcal/mol
};
inline Cavnrg CAVNRG;

// Per cavity point: its area (bohr**2) and its atom.
struct Cavbem {
    std::array<double, MXSVP> segar{};
    std::array<int32_t, MXSVP> segat{};
};
inline Cavbem CAVBEM;

// The unit-sphere tessellation: triangles numbered level after level from 1, segments of level
// minbem and test points of the finer levels.
struct CavTessellation {
    int32_t nspa = 0;  // segments
    int32_t nppa = 0;  // test points
    int32_t ntri = 0;  // triangles of all levels
    int32_t napx = 0;  // vertices
    double* vert;      // 3 x CAV_MAXAPX vertices
    int32_t* tri;      // 3 x CAV_MAXSEG vertex numbers (1-based) of each triangle
    int32_t* parent;   // CAV_MAXSEG: parent triangle; after the build, the segment of each test point
    double* unit;      // 3 x CAV_MAXSEG unit vectors: segments 1..nspa, then test points
};

// Atomic radius (A) of the built-in table for atomic number z; 0 where the table has none.
double cav_table_radius(int z);
// Segments and test points per atom for the given levels and start (no check of the space).
int32_t cav_point_count(int32_t minbem, int32_t maxbem, int32_t ficos, int32_t& nppa);

// Reads $CAVITY in the input phase and builds the first surface.
void svp_cavinp();
// Builds the atomic-sphere surface into SVPPAR from the current atoms.
void svp_cavmak();
// Tessellates the unit sphere into t (arrays sized by the constants above).
void svp_cavsph(CavTessellation& t);

void cav_sphoct(double* vert, int32_t& napx, int32_t* tri, int32_t* parent, int32_t& ntri);
void cav_sphico(double* vert, int32_t& napx, int32_t* tri, int32_t* parent, int32_t& ntri);
void cav_sphapx(double* vert, int32_t& napx, int32_t* tri, int32_t* parent, int32_t& ntri, int32_t face);

// The starting surface before each SCF: grid, centre, rotation and sphere, or the $CAVITY build.
void svpset();
// The theta/phi product grid: nt Gauss-Legendre polar by np midpoint azimuthal points; unit
// vectors into cavc, weights summing to 1 into wang.
void svpptw(double* cavc, double* wang, int32_t nt, int32_t np);
// Grid centre cen by itrngr (tran in bohr, or A for 6) and the largest atom distance from it.
void svptrn(int32_t itrngr, const double* tran, double* cen, double& rmax);
// Grid rotation rot (3 x 3, column-major) by irotgr; rotang in degrees; tpc gets the angles of
// the principal-axes frames (irotgr 1 and 2); irotgr 1 moves cen to the centre of mass.
void svprot(int32_t irotgr, const double* rotang, double* tpc, double* cen, double* rot);
// Centre of mass, relative coordinates, inertia tensor (3 x 3) and a copy of the centre.
void molinr(const double* c, double* work, int32_t nat, double* cm, double* tensor, double* cm2);
// Principal axes (columns of axes, a proper rotation) and ascending eigenvalues of a symmetric
// 3 x 3 tensor; n and ld must be 3.
void molaxs(const double* tensor, double* axes, double* eig, int32_t n, int32_t ld);

// Refuses shells above g, which the surface integrals cannot hold.
void svp_shell_check();
// Potential (ielp != 0) and normal field (ielf != 0) of the solute at ncav points; density d
// packed; the field needs 3 ncav pool words from iaddr, within ilast.
void svpepf(const double* d, int64_t iaddr, int64_t ilast, int32_t ncav, const double* cavc, const double* cavn,
            int32_t ielp, double* elp, int32_t ielf, double* elf);
// Total potential: nuclei minus electrons.
void svpelp(const double* d, int32_t ncav, const double* cavc, double* elp);
// Total field along the normals; work holds 3 ncav reals.
void svpelf(const double* d, int32_t ncav, const double* cavc, const double* cavn, double* elf, double* work);
// Electronic potential integrals sum D(m,n) <m| 1/|r - C| |n> at each point.
void svp_elpotc(int32_t ncav, const double* cavc, double* result, const double* d);
// Electronic field vectors sum D(m,n) <m| (r - C)/|r - C|^3 |n> at each point.
void svp_elfldc(int32_t ncav, const double* cavc, double* field, const double* d);
// One-dimensional Gauss-Hermite factors of XYZDER: overlap-like, and with the (x - C) factor.
void ds2xyz();
void dvxyz();

// Argument records of the per-axis density factors: results x y z, point C, centres A and B,
// powers plus one NI and NJ.
struct Xyzdn {
    double xint = 0, yint = 0, zint = 0;
    double cx = 0, cy = 0, cz = 0;
    double xi = 0, yi = 0, zi = 0;
    double xj = 0, yj = 0, zj = 0;
    int32_t ni = 1, nj = 1;
};
inline Xyzdn XYZDN;
inline Xyzdn XYZDEN;

// Density (and its gradient for order >= 1, second derivatives xx yy zz xy xz yz for order 2) of
// the packed density d at n points; arrays the order does not ask for are not touched. Points
// are shared round robin over the processes and summed when the run is parallel.
void svp_eldend(int32_t n, const double* pts, double* rho, double* grad, double* hess, const double* d, int32_t order);
// Density only, every point on this process.
void svp_eldenc(int32_t n, const double* pts, double* rho, const double* d);
void chgxyz();
void denxyz();
// First (and for order 2 second) derivative tables of the per-axis factor tables (7 x 7, indexed
// [NI-1][NJ-1]) for NI = 1..lit, NJ = 1..ljt.
void chdxyz(const double (*x)[7], const double (*y)[7], const double (*z)[7], double (*dx)[5], double (*dy)[5],
            double (*dz)[5], double (*ddx)[5], double (*ddy)[5], double (*ddz)[5], int lit, int ljt, double alpha,
            double beta, int order);

// Moves the point of every ray (from cen) onto the contour rho = rhoiso of the packed density d;
// then normals, tilted area elements, FGAM scaled for tilt, AREA, VOLUME and QPEN. rho (ncav)
// ends with the density at the points; grad (3 ncav) is scratch. Stops the run when the search
// fails or a normal is 90 degrees or more from its ray.
void svpiso(const double* cen, const double* wang, double* cavc, double* cavw, double* cavn, int32_t ncav,
            double rhoiso, int32_t itrcav, double tolcav, int32_t ndrcav, const double* d, double* fgam, double* rho,
            double* grad);
// Stops the run when a ray meets the contour again well inside its surface point; shell holds
// 3 (ncav + 1) reals and rhow 2 ncav reals of work.
void svpick(const double* cen, const double* cavc, double* shell, int32_t ncav, double rhoiso, const double* d,
            double* rhow, double rstart, double rspace);
// Complete elliptic integral of the first kind K(m), 0 <= m < 1 (polynomial approximation).
void ellipk(double m, double& k);

// Surface-charge system matrices (column-major n x n in core; out of core row i as record i of
// SVPWRK1, unit 26, and column i as record i of SVPWRK2, unit 27). S Coulomb, T = S (I - g W K)
// with the IOPPRD treatment, F = W^-1 - g K, G = F^T, M = W^-1 - K^T / 2 pi,
// D = W^-1 - a K^T + b K^T W K^T.
void svpsi(int32_t n, const double* cavc, const double* cavw, const double* fgam, double* a);
void svpso(int32_t n, const double* cavc, const double* cavw, const double* fgam, double* b1);
// v: nv words of scratch (at least n); 8 n words or more let the product with S run by dgemm.
void svptii(double eps, int32_t n, int32_t iopprd, const double* cavc, const double* cavw, const double* cavn,
            const double* fgam, double* a, double* b, double* v, int64_t nv = 0);
// v: nv words of scratch (at least n); 2 n nb words let the product with S run in panels of nb.
void svptio(double eps, int32_t n, int32_t iopprd, const double* cavc, const double* cavw, const double* cavn,
            const double* fgam, double* a, double* v, int64_t nv = 0);
void svptoo(double eps, int32_t n, int32_t iopprd, const double* cavc, const double* cavw, const double* cavn,
            const double* fgam, double* b1, double* b2, double* y, double* z);
void svpfi(double eps, int32_t n, const double* cavc, const double* cavw, const double* cavn, double* a);
void svpgi(double eps, int32_t n, const double* cavc, const double* cavw, const double* cavn, double* a);
void svpmi(int32_t n, const double* cavc, const double* cavw, const double* cavn, double* a);
void svpfo(double eps, int32_t n, const double* cavc, const double* cavw, const double* cavn, double* b1, double* b2);
void svpgo(double eps, int32_t n, const double* cavc, const double* cavw, const double* cavn, double* b1, double* b2);
void svpmo(int32_t n, const double* cavc, const double* cavw, const double* cavn, double* b1, double* b2);
void svpdii(double eps, int32_t n, const double* cavc, const double* cavw, const double* cavn, double* a, double* b,
            double* v);
void svpdio(double eps, int32_t n, const double* cavc, const double* cavw, const double* cavn, double* a, double* y,
            double* z);
void svpdoo(double eps, int32_t n, const double* cavc, const double* cavw, const double* cavn, double* b1, double* b2,
            double* y, double* z);

// Products of the iterative solver: y = A v or y = A^T v with the matrix (or record buffer) a.
using SvpProduct = void (*)(double* a, const double* v, double* y, int32_t n);
void svpaxi(double* a, const double* v, double* y, int32_t n);  // A v, in core
void svpxai(double* a, const double* v, double* y, int32_t n);  // A^T v, in core
void svpaxo(double* a, const double* v, double* y, int32_t n);  // A v from the rows on SVPWRK1
void svpxao(double* a, const double* v, double* y, int32_t n);  // A^T v from the columns on SVPWRK2
// Conjugate gradients on the normal equations from the iterate in x (prodA takes a1, prodAT a2).
void svpeqg(const double* b, double* x, double* a2, double* a1, int32_t n, double* s, double* p, double* t, double* u,
            SvpProduct proda, SvpProduct prodat, double cvglin);
// LU solution in place (x holds b on entry); a row of zeros stops the run.
void svpeql(double* a, int32_t np, double* x, int32_t n, int* pivots, double* scales, int& status);
// Solves A x = b by LINEQ (0 LU, 1 conjugate gradients in core, 2 on the work files); the work
// area starts at pool word iaddr (2 ncav words for LU, 4 ncav for the iterations). bt holds A^T
// when incort is set.
void svpequ(int64_t iaddr, int64_t ilast, int32_t lineq, double cvglin, int32_t ncav, bool symma, bool incora,
            bool incort, const double* b, double* a, double* bt, double* x);

// Surface-charge drivers (IQORP 0: svpq0 SS(V)PE, svpq1 COSMO, svpq2 SPE, svpq3 IEF; IQORP 1:
// svpp0 .. svpp3): the right-hand side from the potential elp and normal field elf, the layout
// that fits between iaddr and ilast (iaddr returns the solver's area), the solution into q.
// nstage and lineq may be changed for the rest of the run.
void svpq0(int64_t& iaddr, int64_t ilast, double eps, int32_t ncav, int32_t iopprd, const double* cavc,
           const double* cavw, const double* cavn, int32_t& nstage, const double* fgam, int32_t& lineq, double cvglin,
           const double* elp, double* q);
void svpq1(int64_t& iaddr, int64_t ilast, double eps, int32_t ncav, const double* cavc, const double* cavw,
           const double* fgam, int32_t& lineq, double cvglin, const double* elp, double* q);
void svpq2(int64_t& iaddr, int64_t ilast, double eps, int32_t ncav, const double* cavc, const double* cavw,
           const double* cavn, int32_t irenrm, const double* fgam, int32_t& lineq, double cvglin, const double* elf,
           double* q);
void svpq3(int64_t& iaddr, int64_t ilast, double eps, int32_t ncav, int32_t iopprd, const double* cavc,
           const double* cavw, const double* cavn, int32_t& nstage, const double* fgam, int32_t& lineq, double cvglin,
           const double* elp, const double* elf, double* q);
void svpp0(int64_t& iaddr, int64_t ilast, double eps, int32_t ncav, const double* cavc, const double* cavw,
           const double* cavn, int32_t& lineq, double cvglin, const double* elp, double* q);
void svpp1(int64_t& iaddr, int64_t ilast, double eps, int32_t ncav, const double* cavc, const double* cavw,
           const double* cavn, int32_t& lineq, double cvglin, const double* elp, double* q);
void svpp2(int64_t& iaddr, int64_t ilast, double eps, int32_t ncav, int32_t iopprd, const double* cavc,
           const double* cavw, const double* cavn, int32_t& nstage, const double* fgam, int32_t& lineq, double cvglin,
           const double* elf, double* q);
void svpp3(int64_t& iaddr, int64_t ilast, double eps, int32_t ncav, int32_t iopprd, const double* cavc,
           const double* cavw, const double* cavn, int32_t& nstage, const double* fgam, int32_t& lineq, double cvglin,
           const double* elp, const double* elf, double* q);

// The n-point Gauss-Laguerre rule (1 <= n <= 25): nodes ascending and weights times exp(node);
// any other n writes nothing.
void svpgl(int32_t n, double* x, double* w);
// Electron density and total electrostatic potential (nuclei minus electrons) at n points.
void svp_eldelpot(int32_t n, const double* pts, double* rho, double* phi, const double* d);

// v = matrix of the energy of an electron in the field of ncav point charges q at cavc; h += v.
void svpefc(int32_t ncav, const double* cavc, const double* q, double* v, double* h);
// The same for point dipoles of strengths mu along the unit directions dirs.
void svpefd(int32_t ncav, const double* cavc, const double* dirs, const double* mu, double* v, double* h);
// Points of volume-polarisation layer k: each surface point moved out along its ray by x(k)/b.
void svpsik(int32_t ncav, int32_t k, const double* b, const double* cen, const double* cavc, const double* x,
            double* layer);
// Charges of layer k from the density rho at its points.
void svpbik(int32_t ncav, int32_t k, double factor, const double* b, const double* wang, const double* cen,
            const double* cavc, const double* x, const double* w, const double* rho, double* q);
// Dictionary record 260: a copy of the surface record, when nvlpl > 0.
void svp260(int32_t direction, int32_t nvlpl);
// Adds the reaction field of the surface charges / dipoles and of nvlpl volume-polarisation
// layers (built when iuprxn > 0, read from SVPWRK1 when 0) to h; v ends with the last matrix.
// The pool area from iaddr holds 7 ncav words.
void svpham(const double* d, int64_t iaddr, int64_t ilast, int32_t ncav, const double* cen, const double* cavc,
            const double* q, const double* cavn, const double* p, int32_t iqp, double* h, double* v, int32_t iuprxn,
            int32_t nvlpl, const double* wang, double eps, double& qvol, double& eatmv, double& eelcv, double& evol1,
            double& evol);

// The update flag of one SCF iteration from IFRQUP and IRDRF: 2 update, 1 keep the charges,
// 0 use the restart field, negative none (iuprxn is returned where the schedule keeps it).
int32_t svp_update_flag(int32_t ifrqup, int32_t irdrf, int32_t iter, int32_t conv1, int32_t conv2, int32_t near,
                        int32_t iuprxn);
// Volume-polarisation correction of the SS(V)PE charges qv (restored on return) into q.
void svpqv(int32_t ncav, const double* cavc, const double* cavw, const double* cavn, double eps, const double* elf,
           double* qv, double* q);
// Surface energies: nuclei and electrons with the charges / dipoles, their self energy, ERXN.
void svpenr(int32_t ncav, int32_t iqp, const double* cavc, const double* q, const double* cavn, const double* p,
            const double* elp, const double* elf, double& eatm, double& eelc, double& esurf, double& erxn);
// One SCF iteration's solvation step: h returns record 87 plus the reaction field; d is the
// total (RHF, GVB) or alpha (UHF, ROHF, with db the beta) density, restored on return.
void svpchg(double* d, const double* db, double* h, double* v, int64_t iaddr, int64_t ilast, int64_t l2, int32_t l1,
            double& esvp, int32_t iter, int32_t conv1, int32_t conv2, int32_t near, int32_t& iuprxn, double& dq,
            int32_t& convgd);

// Reads $SVP in the input phase (ISVP = 1 when present) and sizes the surface.
void svpinp();

// $SVPXYZ: the cavity points read into SVPPAR (A and A**2 on the cards), and punched when IFPNCH
// is 1.
void svp_cav_rd();
void svp_cav_pun();
// $SVPIRF: a reaction field read from the input (its layers to the layer file), punched, and
// printed as a table; iqp tells whether the field holds charges (0) or also dipoles.
void svpirf(int32_t& iqp0, int32_t& ncav0, double* cavc, double* q, double* cavw, double* cavn, double* p,
            int32_t& nvl0);
void svpprf(int32_t iqp, int32_t n, const double* cavc, const double* q, const double* cavw, const double* cavn,
            const double* p, int32_t l);
void svpwrf(int32_t iqp, int32_t n, const double* cavc, const double* q, const double* cavw, const double* cavn,
            const double* p, int32_t l);
// $SVPIDN: ten solute properties at the surface points of the current density, printed
// (iprdn, per point when negative) and punched (ipndn); and read back from the input.
void svpodn(int32_t iprdn, int32_t ipndn, int32_t n, const double* cavc, const double* cavw, const double* cavn,
            const double* wang, const double* cen);
void svpidn(int32_t& npt, double* pot, double* fld, double* rho, double* drn, double* zet, double* wgt, double* drg,
            double* chgpen, double* ddn, double* ddl);

// Surface sums of the density d: FLUX of the normal field, ZSUM of the density decay rates and the
// area; work holds 6 ncav reals starting at pool word work_first.
void svp_surface_sums(const double* d, int32_t ncav, const double* cavc, const double* cavw, const double* cavn,
                      double* work, int64_t work_first, double& flux, double& zsum, double& asum);
// The same for the density of the current wave function (dictionary records 16 and 20).
void svpcor(int32_t ncav, const double* cavc, const double* cavw, const double* cavn, double& flux, double& zsum,
            double& asum);
// The report after a converged SCF of total energy e; ecorr gets the free-energy correction.
void svpout(double e, double& ecorr, int32_t nprint, const char* name);

}  // namespace korvid
