// Effective fragments: the $EFRAG input and the fixed multipoles of the fragments acting on the
// QM region (one-electron integrals and nuclear energies). efp_install_hooks connects them to the
// input phase, the one-electron driver and the nuclear-energy routine.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "core/records/efp.h"
#include "scf/efppol_hook.h"

namespace korvid {

void efp_install_hooks();
// RUNTYP=MAKEFP: the molecule of the run written as a fragment potential to the MAKEFP file.
void efpx();

// Reads $EFRAG and every fragment potential; present is 1 when the group exists. units is 1
// when $DATA is in angstrom.
void efinp(int32_t units, int32_t& present);

// The point about which the extra powers of polxyz, efqxyz and efoxyz are taken.
struct Csstv {
    double point_x = 0, point_y = 0, point_z = 0;
};
inline Csstv CSSTV;
// The one-dimensional integrals of stvint (record STV) with one, two, three extra powers of
// (coordinate - CSSTV point).
void polxyz();
void efqxyz();
void efoxyz();

// The fragment-MO environment that the one-electron fragment integrals may take besides the
// fragment multipoles (none outside fragment-MO runs): nfc centres fc(3, nfc) with multipoles
// fm(ld, nfc) (dipole rows 1-3, second moments 4-9, third moments 10-19), use flags ff, the
// accumulation matrix acc, and the highest order ivmul.
struct FmoCentres {
    int32_t nfrag = 0, nfc = 0, ivmul = 0, ld = 1;
    const double* fc = nullptr;
    const double* fm = nullptr;
    const int32_t* ff = nullptr;
    double* acc = nullptr;
};

// The QM-fragment multipole integrals of one order added to dictionary records 11 and 89 (or,
// with fragment-MO centres only, to acc); v and w hold NUM(NUM+1)/2 doubles.
void efcint(double* v, double* w);
void efdint(double* v, double* w, const FmoCentres& env);
void efqint(double* v, double* w, const FmoCentres& env);
void efoint(double* v, double* w, const FmoCentres& env);

// All orders the fragments carry in one pass (one set of Rys roots per point), added to records
// 11 and 89: the sum of the four routines above.
void efp_multipoles(double* v, double* w);

// The QM density's part of the gradient of the fragment multipoles: the derivative of
// sum D<mu|V|nu> (da packed) with respect to the QM centres added to grad (3 per atom) and, with
// move, with respect to every multipole point (FGRAD ptforc) and to the turning of its moments
// (FGRAD torqac of its fragment). Each process takes its share of the shell pairs; returns that
// share of the energy sum D<mu|V|nu>.
double efp_multipole_gradient(const double* da, bool move, double* grad);

// The fragment gradient: the nuclei with the multipole points into grad (3 per atom), ptforc and
// torqac; the fragment pair terms not made with the energy into EFPGES; the QM density's terms;
// the per-fragment totals FORCE and TORQ with their print; the entry of a run of fragments alone.
void efp_nuclear_gradient(int nat, const double* zan, const double* c, double* grad);
// The multipole points' part of it alone.
void efp_multipole_nuclear_gradient(int nat, const double* zan, const double* c, double* grad);
// The nuclei with the induced dipoles of the polarisable points (their mean with the conjugates).
void dnucp(int nat, const double* zan, const double* c, double* grad);
// The QM density with the induced dipoles and with the fitted repulsive potential: the derivatives
// with the basis centres into grad, with the points (when move) into FGRAD.
void efpder(const double* da, bool move, double* grad);
void repder(const double* da, bool move, double* grad);
void efp_pair_gradient();
void frgder(const double* da, double* grad);
void efft();
void efout(const double* f, const double* ft, const double* t);
void efgrad();
// The centres, forces and torques of every fragment on a unit.
void prefp(int unit);

// Nuclei with the fragment multipoles, one order each.
double enucc(int nat, const double* zan, const double* c);
double enucd(int nat, const double* zan, const double* c);
void enucq(double& e, int nat, const double* zan, const double* c);
double enuco(int nat, const double* zan, const double* c);

// Charge-penetration damping factors of two points (p = a R, q = b R, A = a^2, B = b^2,
// d = |a - b|), as the fragment electrostatics use them.
void epenchch(double p, double q, double a2, double b2, double d, double& f, double& gl, double& gk);
void epenchdip(double p, double q, double a2, double b2, double d, double& f, double& gl, double& gk);
void epenchqu(double p, double q, double a2, double b2, double d, double r2, double& f, double& gl, double& gk);
void epenchoct(double p, double q, double a2, double b2, double d, double r7, double& f, double& gl, double& gk);
double epenp4(double p, double q, double a2, double b2, double d, double r2);
double epenp5(double p, double q, double a2, double b2, double d, double r7);
double epenp6(double p, double q, double a2, double b2, double d, double r9);

// Fragment centres of mass, masses and inertia tensors (FGRAD).
void efcm();

// The image, cut-off and switching decision of a fragment pair i, j, taken on their centres:
// false when the pair is skipped; otherwise the image shift of j, the separation d = C_i - C_j -
// shift, and the switching value s with its radial derivative ds.
struct EfpPair {
    double shift[3] = {0, 0, 0}, d[3] = {0, 0, 0};
    double s = 1, ds = 0;
};
bool efp_pair(int i, int j, EfpPair& out);
// r = P_k - P_l at the nearest image of the two points (the real-space part of the Ewald sum);
// whether that image is not the fragment centres' one of pr.
bool own_image(const double* pk, const double* pl, const EfpPair& pr, double* r);
// Whether the process that owns fragment i takes the pair (i, j): every pair once, and each
// fragment's pairs shared evenly between its lower and higher partners, so that contiguous
// blocks of fragments carry the same work.
bool efp_takes(int i, int j);
// The fragments this process takes in a loop of each fragment with all others (pair sums, fields
// at its points). With many fragments for each process they are handed out in short runs as the
// processes ask, so that a process slowed by others on the machine takes fewer; otherwise (and
// in a serial run) this process's block EFPAR.first..EFPAR.last. Every process of the run makes
// one (the hand-out starts with a synchronisation) and asks until next is false; the end of its
// life resets the shared counter, as every other user of it leaves it (the dynamic integral split
// of the next SCF counts from 0).
class EfpFragmentRuns {
  public:
    EfpFragmentRuns();
    ~EfpFragmentRuns();
    EfpFragmentRuns(const EfpFragmentRuns&) = delete;
    EfpFragmentRuns& operator=(const EfpFragmentRuns&) = delete;
    bool next(int& fragment);

  private:
    bool shared_ = false;
    int length_ = 0, count_ = 0, at_ = 0, last_ = -1;
    int64_t task_ = 0;
};

// The rotation matrix (column-major) of the rotation vector theta (axis times angle), and the
// rigid move of fragment k by the translation t and the rotation theta about its centre of mass:
// every placed point, moment and tensor of the first model follows; the centres are remade.
// Second-model fragments also carry their basis centres, orbital centroids and the columns of
// their localized (record 267) and canonical (record 269) orbitals along. The three-argument form
// reads those records and writes them back; a caller that moves many fragments may hold the
// columns itself (ld rows each, as the records lay them out) and pass them.
struct EfpOrbitalColumns {
    double* lmo = nullptr;
    double* canon = nullptr;
    int32_t ld = 0;
};
void efrott(double tx, double ty, double tz, double* r);
void efdspl(int k, const double* t, const double* theta);
void efdspl(int k, const double* t, const double* theta, const EfpOrbitalColumns* orbs);
// The same move by the rotation matrix r (column-major) about the centre of mass, without
// remaking the centres: a caller that moves many fragments calls efcm once after them.
void efp_rigid_move(int k, const double* t, const double* r, const EfpOrbitalColumns* orbs);
// The words of records 267 and 269 as the input wrote them (every fragment's columns).
int64_t efp_lmo_words();
int64_t efp_canon_words();

// Fragment-fragment terms, summed over all processes: the electrostatics (total and the seven
// families, the first three with their screening parts), the fitted repulsion (alpha, beta of
// record 75, n = 1 + the most repulsive points) and the fitted dispersion of one power.
// With grad the electrostatics also form their derivatives in EFPGES (cleared first); the
// energies of the fitted terms add the part of their derivatives that the switching brings,
// drepul and ddispr the rest.
void ffelec(double& total, double& ecc, double& ecd, double& ecq, double& eco, double& edd, double& edq, double& eqq,
            bool grad = false);
void erepul(double& e, const double* alpha, const double* beta, int n);
void edispr(double& e, const double* b, const double* a, const double* c, int n, double power);
void drepul(const double* alpha, const double* beta, int n);
// Derivative pieces of the pair terms: e times the gradient of the switching function of the
// pair, and a point pair's g = dE/dP_j (P_j of fragment fi, P_l of fj) scaled by s, each on the
// translations and rotations of both fragments in EFPGES.
void efp_switch_gradient(int fi, int fj, const EfpPair& pr, double e);
void efp_point_gradient(int fi, int fj, const double* pj, const double* pl, const double* g, double s);
void ddispr(const double* b, const double* a, const double* c, int n, double power);

// The static field of the other fragments' multipoles at every polarisable point (FRFD), the
// induced-dipole solver with the field efld, and the field of the final dipoles (find, zero
// without QM atoms). Each array holds three values per polarisable point.
struct Frfd {
    Pts<3, MXFGPT> f{};
};
inline Frfd FRFD;
void frgfld();
// maxit sweeps beyond the first at most; name heads the message of a failure. find may be null
// when the field of the final dipoles is not wanted (it costs another pass over all pairs).
// whole: in a parallel run every process sweeps all fragments instead of its own and exchanging
// the new dipoles after every step (the same dipoles; for few points the exchanges cost more
// than the sweeps).
void dipit(const double* efld, double* find, int maxit = 60, const char* name = "DIPIT", bool whole = false);
void fldind(double* find);

// The polarisation energy of the fragments among themselves (first pass, second pass of
// FRAGTYP=MP2) and the dispersion of dynamic polarisabilities.
double efppol();
double efppol2();
// Fragments alone in a continuum: surface charges and induced dipoles to self-consistency; the
// polarisation energy in the static field, the charge-multipole sum into PCMEFP 13.
double polpcm();
// A QM molecule among fragments in a continuum (the stored IEF and C-PCM solvers). enuadd, on the
// first SCF iteration: the potential vs of the fragments' static multipoles at the tesserae, the
// charges qs it induces and their operator rs, and the energy of those charges with the
// multipoles and the QM nuclei (e_static). Every iteration, chgind_field adds the field of all
// surface charges (nuclei, electrons, static multipoles, induced dipoles of the last iteration)
// to the field at the polarisable points, and after the dipoles chgind_charges forms the charges
// qi of the induced dipoles, adds their operator and rs to v and returns the energy terms that go
// with the nuclear repulsion.
struct EfpPcmState {
    bool on = false, iterative = false;  // iterative: the solver's total charges carry the fragments
    std::vector<double> vs, qs, vn, qi, rs;
    double qs_vs = 0, vs_qn = 0, qs_vn = 0, e_static = 0;
    double qi_vs = 0, qi_vn = 0, qi_el = 0, qs_el = 0;  // qs_el: tr(D rs), the electrons' potential at qs
};
inline EfpPcmState EFP_PCM;
// After convergence with the stored solvers: the sums of every source's potential with every set
// of charges that the results print of the continuum shows (PCMEFP 1 to 12).
void efp_pcm_sums();
bool efp_pcm_on();
void enuadd(int64_t l2);
void chgind_field(double* efld);
double chgind_charges(double* v, const double* d, int32_t nbf, int64_t l2);
// The derivatives of the polarisation energy on the fragments, added to EFPGES: the static
// field, the induced dipoles and the turning of the tensors, with the dipoles and their
// conjugates of the last efppol (and efppol2) held (their own response drops out at
// self-consistency). It reads the static field FRFD of that call; with FRAGTYP=MP2 it remakes
// the field of each pass itself and takes both passes.
void efp_pol_gradient();
// Beside a QM molecule whose gradient carries a response density pz (packed, the exchange
// repulsion's, record 79) the induced dipoles answer the density's change: their part of the
// derivative of tr(pz V), V the dipoles' operator of the SCF density dens, at fixed densities.
// Adds to GRAD (grad), the point forces and torques and the fragment pair gradient.
void efp_pol_response_gradient(const double* dens, const double* pz, double* grad);
double efpdyn(bool derivatives = true);  // with its derivatives added to EFPGES when asked

// Rigid SPC/E waters (POLMETHD=SPCE) in dynamics: the site Coulomb and oxygen Lennard-Jones
// energy into FUNCT with the gradient at every site, then each water's translational gradient
// and torque (FGRAD).
void spceg();
void spctgt();

// The polarisable points beside a QM molecule. efnucp: the field of the nuclei (nat charges zan,
// coordinates c, 3 per atom) at every point into EFP_PNUC; returns -sum E.alpha.E. polint: the
// field integrals <mu| (r - r_p)_c / |r - r_p|^3 |nu> (c = x, y, z; packed, l2 words; x, y, z are
// work) of the points this process takes, written to EFPIND in point order. efpcmp: one SCF
// iteration (see EfpPolCall); efp_pol_report: the total induced dipole after convergence.
struct EfpPnuc {
    Pts<3, MXFGPT> f{};
};
inline EfpPnuc EFP_PNUC;
// The last iteration's fields at the points (3 per point: electrons, total static field), its
// energy increment and the count of dipoles beyond 0.3 a.u.; the time the steps of the SCF took.
// The field of the final induced dipoles is not made: neither the energy nor the operator takes it.
struct EfpPolState {
    std::vector<double> eel, efld;
    std::vector<unsigned char> warned;
    double energy_increment = 0;
    int large = 0;
    double seconds = 0;  // wall time of the steps of this SCF, and their count
    int calls = 0;
};
inline EfpPolState EFP_POL;
double efnucp(int nat, const double* zan, const double* c);
// The nuclei the fragments see, as (atom number, charge): every atom, or with a covalent boundary
// (NBUFFMO) the atoms before the buffer and the buffer atoms bonded to them with their charges.
std::vector<std::pair<int, double>> efp_nuclei(int nat, const double* zan);
void polint(double* x, double* y, double* z, int64_t l2);
// The field integrals polint keeps in memory (this process's points, 3 l2 words each): taken
// (false when polint could not keep them for basis size l2) and put back by the cache of the
// fragment operator of an FMO run.
bool efp_field_cache_get(std::vector<double>& w, int64_t l2);
void efp_field_cache_put(const std::vector<double>& w, int64_t l2);
double efpcmp(const EfpPolCall& call);
// The field of the electrons of the packed density d (3 per polarisable point, complete on every
// process), from the field integrals of the SCF step.
void efp_electron_field(const double* d, int n, int64_t l2, double* eel);
// v (packed, l2) = sum over the points of s_p . (field integrals of p), s holding 3 per point.
void efp_field_operator(const double* s, int n, int64_t l2, double* v);
void efp_pol_report();
// The fitted repulsive potential of first-model fragments over the QM basis into r (packed, l2
// words), added to record 11 (h: work of l2 words).
void repint(double* r, double* h);
// Stops the run when the basis has shells above f (what names the integrals).
void efp_check_shells(const char* what);

// The fragment-only energy: FRGNRG, FUNCT and the printed table.
void efsp();
// The stubs of the other fragment-potential path.
void potnrg(int n);
void potgrad();

}  // namespace korvid
