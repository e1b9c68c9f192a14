// Second-model fragment terms: exchange repulsion between fragments and with the QM region, and
// charge transfer between fragments, with the overlap, kinetic and multipole-potential integrals
// over the fragments' own basis sets.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace korvid {

// A shell table with its centres: exponents and s, p, d, f, g coefficients by primitive, and per
// shell the first primitive, centre, type (1 s, 2 p or L, 3 d, 4 f, 5 g), primitive count, first
// function, first and last component (all indexed from 1), and the centres, 3 doubles each, centre
// k at xyz + 3 (k - 1).
struct EfpShells {
    int32_t nshell = 0;
    const double* ex = nullptr;
    const double* cs = nullptr;
    const double* cp = nullptr;
    const double* cd = nullptr;
    const double* cf = nullptr;
    const double* cg = nullptr;
    const int32_t *kstart = nullptr, *katom = nullptr, *ktype = nullptr, *kng = nullptr, *kloc = nullptr,
                  *kmin = nullptr, *kmax = nullptr;
    const double* xyz = nullptr;
};
// The basis of fragment type `type` at the centres of one fragment (its first centre at xyz).
EfpShells efp_type_shells(int type, const double* xyz);
// The basis of fragment f in its current placement.
EfpShells efp_fragment_shells(int f);
// The QM basis (NSHEL) at the atoms of INFOA.
EfpShells efp_qm_shells();

// The contraction coefficient of primitive i (from 1) for each of the 35 components.
void setcon(double* table, int i, const double* cs, const double* cp, const double* cd, const double* cf,
            const double* cg);

// Overlap and kinetic integrals between the row set and the column set: S(mu, nu) at
// s[(mu - 1) + ld (nu - 1)]; ncol * ld elements are cleared first.
void stint(double* s, double* t, int ncol, int ld, const EfpShells& col, const EfpShells& row);
// The same with the QM basis as rows (ld = NBF) and one fragment's basis as columns.
void sandt(int sel, double* s, double* t, int nbasmax, int nbf, const EfpShells& frag);

// Derivatives of stint for a rigid motion of the row fragment: six blocks of ncol * ld in ds and
// dt, the x, y, z translation of the row centres and then D x (A - R) for R the centre of mass
// of fragment frag (minus the rotation of the centres about R, the functions' orientation kept).
void dstint(int frag, double* ds, double* dt, int ncol, int ld, const EfpShells& col, const EfpShells& row);
// Derivatives of the efcef, efdef, efqef potentials (points selected by jfrg as there) with
// respect to the set-2 (first index) centres, added into der (l1 x l2 x 6: translation x, y, z,
// then D x (A - R), R the centre of mass of ifrg). mode 1: both sets and the moving fragment's
// basis, der(i, j) and der(j, i) take D(i, j); 2: der(i, j) only; 21 and 22: the points move,
// minus D(i, j) into der(i, j) and der(j, i) (21) or der(j, i) only (22).
void defcef(int mode, int ifrg, double* der, int jfrg, int l1, int l2, const EfpShells& set1, const EfpShells& set2,
            int32_t* flags);
void defdef(int mode, int ifrg, double* der, int jfrg, int l1, int l2, const EfpShells& set1, const EfpShells& set2,
            int32_t* flags);
void defqef(int mode, int ifrg, double* der, int jfrg, int l1, int l2, const EfpShells& set1, const EfpShells& set2,
            int32_t* flags, double* quad);
// The change of every fragment orbital (columns of c, n x m, grouped by fragment; mode 1 the
// LMOs of each fragment, mode 2 the canonical orbitals of its type) under the angular momentum
// operator (r x grad)_k of each shell, k = x, y, z in the three n x m blocks of dc: minus the
// first-order change of the coefficients under a right-handed rotation of the fragment.
void dervec(int mode, double* dc, const double* c, int n, int m);

// Exchange repulsion of every pair of second-model fragments (as exrep) with its gradient: the
// derivatives for each fragment's translation and rotation about its centre of mass into
// EFPGCX.xrgrad. dc: the rotation derivatives of c (dervec mode 1); gpair 6 nfrag^2 and gcase
// 24 nfrag^2 doubles of work, the per-pair and per-case shares.
void gexrep(double& energy, const double* c, const double* fock, const double* dc, double* gpair, double* gcase,
            int nbasmax, int nmomax);
// Records 267 and 268 read, dervec and gexrep run with the pair tables from the pool: xrgrad set,
// the energy returned.
double efp_exrep_gradient();

// The potential of the multipole points selected by sel (> 0 fragment sel only, < 0 every
// fragment but |sel|, 0 all) between the row and column sets: efcef stores the charges' blocks,
// efdef and efqef add the dipoles' and quadrupoles'. flags: nmult_total integers; quad:
// 6 nmult_total doubles.
void efcef(double* v, int sel, int ncol, int ld, const EfpShells& col, const EfpShells& row, int32_t* flags);
void efdef(double* v, int sel, int ncol, int ld, const EfpShells& col, const EfpShells& row, int32_t* flags);
void efqef(double* v, int sel, int ncol, int ld, const EfpShells& col, const EfpShells& row, int32_t* flags,
           double* quad);

// out(k, l) = sum CA(mu, k) M(mu, nu) CB(nu, l) over an nr x nc matrix M, for k < nA, l < nB; out
// has leading dimension ldo. With par, a parallel run and nc > 150 the rows are shared out.
void tfsqp(double* out, const double* m, const double* ca, const double* cb, double* work, int nr, int nc, int na,
           int nb, int ldo, int ldo2, int par);

// The orbital ranges and weights of occupation case icase (1-4) of fragments i, j.
void mulcal(int i, int j, int icase, int& nsj, int& nsi, int& w, int& nocc, int& a, int& b, int& e, int& f);

// Exchange repulsion of every pair of second-model fragments from records 267 (c) and 268 (fock).
void exrep(double& energy, const double* c, const double* fock, int nbasmax, int nmomax);
// Record 267, 268 read and exrep run: the fragment-fragment exchange repulsion.
double efp_exrep_energy();

// The two directions of the charge transfer of one prepared pair. A denominator that is not
// positive is reported through bad (occupied, virtual orbital and the two values) and the
// energies are left 0.
struct EchtrFault {
    bool bad = false;
    int direction = 0, occ = 0, vir = 0;
    double overlap_term = 0, energy_gap = 0;
};
void echtr(const double* sab, const double* tab, const double* ta, const double* tb, const double* c, const double* e,
           const double* f, const double* g, const double* epsa, const double* epsb, double& eab, double& eba,
           int nocca, int nvira, int noccb, int nvirb, int k, EchtrFault* fault);
// echtr with the derivatives for fragment i's (A's) translation and rotation: ds .. dg the six
// K x K blocks of each matrix (rotation blocks with the sign of dstint), written into jgrad
// (6 x nfrag x nfrag: J(q, j, i) for A, J(q, i, j) for B by the invariances). A denominator
// that is not a positive 1 - sum S^2 or a negative energy difference is reported as by echtr
// (energies left 0, jgrad untouched).
void gchtr(int i, int j, const double* s, const double* t, const double* ta, const double* tb, const double* c,
           const double* e, const double* f, const double* g, const double* epsa, const double* epsb, double& e1,
           double& e2, const double* ds, const double* dt, const double* dcm, const double* de, const double* df,
           const double* dg, double* jgrad, int nocca, int nvira, int noccb, int nvirb, int k, EchtrFault* fault);
// Charge transfer of every pair of closed-shell second-model fragments from record 269 (c). With
// terms, each pair that passes the overlap screen on this process appends i, j, E_AB, E_BA there.
struct EfpCtTerm {
    int i, j;
    double eab, eba;
};
void chgtrn(double& energy, const double* c, int n, int k, std::vector<EfpCtTerm>* terms = nullptr);
double efp_chgtrn_energy(std::vector<EfpCtTerm>* terms = nullptr);

// Charge transfer of every pair of closed-shell second-model fragments (as chgtrn) with its
// gradient into EFPGCX.ctgrad: c the canonical orbitals (n rows), dc their rotation derivatives
// (dervec mode 2), jgrad 6 nfrag^2 doubles of work, k the largest orbital count of a type.
void gctana(double& energy, const double* c, const double* dc, double* jgrad, int n, int k);
// Record 269 read, dervec and gctana run with the pair table from the pool: ctgrad set, the
// energy returned.
double efp_chgtrn_gradient();

// Exchange repulsion of the QM region with the fragments, after the closed-shell SCF: returns
// the energy added to the total energy (0 without second-model fragments).
void paulia(double& energy);
// The three terms for one fragment: S and T over QM LMOs (rows, leading dimension na) and the
// fragment's LMOs; cqm, cfr the centroids (3 each); fqm, ffr the square Fock matrices (na x na,
// nmo x nmo); the fragment's centres and charges; the QM atoms.
void vszero(double& e, const double* s, const double* cqm, const double* cfr, int na, int nmo);
void vsone(double& e, const double* s, const double* t, const double* fqm, const double* ffr, int na, int nmo);
void vstwo(double& e, const double* s, const double* cqm, const double* cfr, const double* fxyz, const double* fzan,
           int nfc, const double* qxyz, const double* qzan, int nat, int na, int nmo);

// The QM LMOs (record 71) against every fragment with the fragment LMOs c (record 267) and their
// packed Fock matrices (record 268): the energy, records 83 (centroids) and 82 (LMO Fock) written.
void repaul(double& energy, const double* cfrag, const double* fock, int nbasmax, int nmomax);

// ---------------------------------------------------------------- QM-fragment gradient
// The index (from 0) of the last fragment point before the second-model points of FGRAD.ptforc:
// multipole, polarisable, repulsive-potential and (FRAGTYP=MP2) dispersion points.
int efp_second_model_point0();
// g (nc x nc, column m the change of component m): the first-order change of the normalised
// Cartesian components comp_first .. comp_first + nc - 1 of one shell under a right-handed turn of
// the function about axis k (0 x, 1 y, 2 z): about z, x gains +y and y gains -x.
void efp_turn_generator(int comp_first, int nc, int k, double* g);
// The torque on fragment frag from the turning of its basis functions, sum W_S S' + W_T T' with S,
// T the QM x fragment blocks (leading dimension nbf) and ws, wt their weights; added to TORQAC.
void ptorq(const double* s, const double* t, const double* ws, const double* wt, int nbasmax, int nbf, int frag);
// The derivative overlap and kinetic integrals between the QM basis and fragment frag contracted
// with ws, wt: the QM-centre part into grad (3 per atom; once over the processes), minus it into
// FGRAD.ptforc of the fragment's basis centres, which follow point index point0.
void dsandt(const double* ws, const double* wt, int nbasmax, int nbf, int frag, double* grad, int point0);
// The terms of the QM-fragment exchange repulsion at fixed QM orbitals (records 71, 82, 83):
// overlap and kinetic weights through dsandt and ptorq, the nuclear terms into grad and into the
// fragments' basis centres, the centroid terms into the fragment LMO centroids of FGRAD.ptforc,
// and the QM centroid derivatives as three packed AO weights of the dipole integrals (wdip, 3 l2);
// with the canonical orbitals (15), the localisation (73) and the dipole integrals (95-97) the
// orbital gradient x (nbf x na: rotation of canonical occupied orbital i towards p) and the
// derivatives ediag by the occupied orbital energies. With boys, the LMOs being Boys orbitals, x
// and wdip also take the response of the localisation (boys_response).
void drpaul(double* grad, const double* cfrag, const double* fock, int nbasmax, int nmomax, double* wdip, double* x,
            double* ediag, bool boys);
// The response of the Boys localisation: the multipliers z of the localisation conditions
// G_KJ = sum_a r_JK (r_JJ - r_KK) = 0 (r the LMO dipole matrices) that make the energy stationary
// under turns of the localized orbitals, solved from the conditions' Jacobian, and their share of
// the orbital gradient x and of the dipole-integral weights wdip. c: the LMOs; fqm: the QM LMO Fock
// matrix; sst: S S^T over all fragments' LMOs; dmo: the canonical-LMO dipole integrals; u: U.
void boys_response(double* x, double* wdip, const double* c, const double* fqm, const double* sst, const double* dmo,
                   const double* u, int nbf, int na, int nout);
// The compact nloc x nloc localisation transformation into the last rows and columns of u (na x na,
// the rest zero).
void expmat(double* u, const double* blk, int na, int nloc);
// out (nbf x na) = C_can^T D C for a packed AO matrix d.
void tftrab(const double* ccan, int nbf, const double* d, const double* c, int na, double* out);
// One fragment's share of the orbital gradient: S_MO, T_MO (nbf x nmo, canonical rows), S and
// dE/dS over the LMOs (na x nmo), dE/dc of each QM centroid (3 na), the canonical-LMO dipole
// integrals (three nbf x na blocks) and U.
void xij(double* x, const double* smo, const double* tmo, const double* sl, const double* des, const double* gi,
         const double* dmo, const double* u, int nbf, int na, int nmo);
// The two-electron matrix G(D) of a packed density and the closed-shell Z-vector solver.
struct EfpTwoElectron {
    void (*g)(const double* dp, double* g, double* gp, int n);
    void (*cphf)(const double* c, const double* e, const double* lag, double* z, int n, int nocc, int nvir, int maxitc);
};
// Set by the main program to the MP2 gradient's G(D) and Z-vector routines.
inline EfpTwoElectron EFP_TWO_ELECTRON;
// Beside polarisable points: 2 C (S S^T) C^T of the last QM-fragment exchange-repulsion gradient
// (packed), the density with which the induced dipoles' operator enters that energy (empty
// without polarisable points); the fragment gradient adds its derivatives to the response
// density's.
inline std::vector<double> EFP_PAULI_DQ;
// The orbital response of x (overwritten by the whole response Z): record 79 the response density,
// record 78 the energy-weighted response density.
void fzmat(double* x, const double* ediag, int nbf, int na, const EfpTwoElectron& two);
// The QM-fragment exchange-repulsion gradient into GRAD, FGRAD.ptforc and FGRAD.torqac (after
// paulia of the same geometry), and the response records 78 and 79 that the SCF gradient contracts
// with the derivative integrals.
void dpaula();

// One shell quartet of the two-electron gradient's density factors with a response density:
// shell indices, component ranges, the basis function of each shell's first component, the
// shell-equality switches and the normalisation factor of each component (from the shell's first).
struct DabpauQuartet {
    int shell[4] = {0, 0, 0, 0};
    int first[4] = {1, 1, 1, 1}, last[4] = {1, 1, 1, 1};
    int loc[4] = {1, 1, 1, 1};
    bool same_ij = false, same_kl = false, same_pair = false;
    const double* norm[4] = {nullptr, nullptr, nullptr, nullptr};
    bool debug = false;
};
// The factors of the packed densities p (SCF) and z (response) for every component quartet, in
// the order a, b, c, d with d fastest, into out; layout 1 the rotated-axis form (times scale), 2 the
// Rys form (halvings and normalisation); zz adds the Z Z exchange products; dmax the largest |factor|.
void dabpau(const DabpauQuartet& q, const double* p, const double* z, double scale, bool zz, int layout, double* out,
            double& dmax);

// The LMO Fock matrix of the QM region: record 14, less the polarisation operator (record 80) and
// plus record 87 when the fragments carry polarisable points, less record 89; packed l2 doubles.
void efp_qm_lmo_fock_ao(double* f, int64_t l2);

}  // namespace korvid
