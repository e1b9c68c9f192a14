// Routines of the TDHF code that its own files and tests share: the working form of the
// non-symmetric two-electron builds, the matrix routines and trace combinations, the solvers and
// the tensor assemblies.
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

// ------------------------------------------------------------------ non-symmetric builds
// The working arrays of one build of nd densities of n functions: the densities and the sums are
// kept with the density index fastest, so that the updates of one integral touch a few short runs
// of memory instead of 12 nd scattered words.
//   s(p,q), p >= q, packed: D(p,q) + D(q,p)           (nd values)
//   t(a,b), square:         D(a,b) then D(b,a)         (2 nd values)
//   j(p,q), p >= q, packed: Coulomb sums               (nd values)
//   x(a,b), square:         exchange sums of (a,b) from D(c,e) and of (b,a) from D(e,c)
struct NonsWork {
    int n = 0, nd = 0;
    std::vector<double> s, t, j, x;
    // Lays out the densities (N*N apart, column-major) and clears the sums.
    void load(const double* d, int n, int nd);
    // F += J - K/2 for every density (F as D).
    void store(double* f) const;
};

// dfckns: the integrals of the shell quartet that the engine left in block (shells and strides
// as ERIOUT and SHLEXC describe them) that reach the integral cut-off, into the sums of w; nint
// grows by their count.
void dfckns(NonsWork& w, const double* block, int64_t& nint);

// A semi-empirical wave function: its two-electron responses come from its own integral list
// (record 53), each built whole on every process, and its dipole matrices from its own model.
bool semiempirical_run();

// The two-electron responses of the densities of a pass (one slot per direction or pair) across
// its iterations. With integrals computed here (DIRSCF) each build takes the change of a slot's
// density since its last build, G being linear, and the quartets are screened by the size of that
// change, so that they drop out as the iterations converge; from the stored list every build
// contracts the densities themselves.
class TdResponse {
  public:
    TdResponse(int n, int slots);
    // G(D) of the nb densities d[b] of the slots which[b] into g[b].
    void build(const double* const* d, double* const* g, const int* which, int nb);

  private:
    int n_;
    bool incremental_, semi_;
    std::vector<double> semiw_;
    std::vector<std::vector<double>> dprev_, gprev_;
    std::vector<double> dbuf_, fbuf_;
};

// ------------------------------------------------------------------ matrix routines
// 2 sum_{j<=nr, k<=ni, m<=ni} of A(j,k) B(k,m) C(m,j) (trsub), A(k,j) B(k,m) C(m,j) (trudgu),
// A(j,k) B(k,m) C(j,m) (trugud), A(j,k) B(m,k) C(m,j) (trugdu); l the leading dimension.
double trsub(const double* a, const double* b, const double* c, int nr, int ni, int l);
double trudgu(const double* a, const double* b, const double* c, int nr, int ni, int l);
double trugud(const double* a, const double* b, const double* c, int nr, int ni, int l);
double trugdu(const double* a, const double* b, const double* c, int nr, int ni, int l);
// -sum_{i,k} A(i,k) B(k,i).
double aval(const double* a, const double* b, int n);
// B = C^T A C through W = A C.
void transff(const double* a, double* b, const double* c, double* w, int n);
// R = B C - C B + D A - A D.
void tf(const double* a, const double* b, const double* c, const double* d, double* r, int n);
// mode 2 or 3: P = s Q^T; otherwise P = Q.
void trspou(double* p, const double* q, int n, int mode, double s);

// The trace combinations of the non-iterative first hyperpolarisability (o occupied, n orbitals).
double betal1(const double* a1, const double* a2, const double* a3, const double* a4, const double* a5,
              const double* a6, int o, int n);
double betall(const double* a1, const double* a2, const double* a3, const double* a4, const double* a5,
              const double* a6, int o, int n);
double betcom(const double* a1, const double* a2, const double* a3, const double* a4, int o, int n);

// ------------------------------------------------------------------ records and work space
// Dictionary records of the responses: first-order U(m,i) and F'(m,i) (pass m = 0..3, direction
// i = 1..3), and the four second-order blocks of pair p (1-based) of pass m.
inline int rec_u(int m, int i) { return 100 + 6 * m + i; }
inline int rec_f(int m, int i) { return 103 + 6 * m + i; }
inline constexpr int kBase2[4] = {124, 148, 172, 208};
inline constexpr int kPairs2[4] = {6, 6, 9, 9};
inline int rec_u2(int m, int p) { return kBase2[m] + p; }
inline int rec_f2(int m, int p) { return kBase2[m] + kPairs2[m] + p; }
inline int rec_e2(int m, int p) { return kBase2[m] + 2 * kPairs2[m] + p; }
inline int rec_w2(int m, int p) { return kBase2[m] + 3 * kPairs2[m] + p; }
// The unordered pair number (xx 1, xy 2, xz 3, yy 4, yz 5, zz 6) of directions a, b (1..3).
inline int pair6(int a, int b) {
    static constexpr int p[3][3] = {{1, 2, 3}, {2, 4, 5}, {3, 5, 6}};
    return p[a - 1][b - 1];
}
void tdread(double* a, int64_t n, int rec);
void tdwrit(const double* a, int64_t n, int rec);
// The square dipole matrix of direction i (1..3) from records 95-97; packed: n(n+1)/2 scratch.
void tddipole(double* mu, double* packed, int n, int i);

// Words of the memory pool taken for the life of one object, given back in stack order.
class TdPool {
  public:
    explicit TdPool(int64_t words);
    ~TdPool();
    TdPool(const TdPool&) = delete;
    TdPool& operator=(const TdPool&) = delete;
    // The next n words of the block.
    double* take(int64_t n);

  private:
    int64_t words_, first_, used_ = 0;
};

// The orbitals of the response: coefficients C (n x n) and energies e, o doubly occupied.
struct TdOrbitals {
    const double* c = nullptr;
    const double* e = nullptr;
    int n = 0, o = 0;
};

// ------------------------------------------------------------------ solvers
// One first-order pass m (0 static, 1 w, 2 2w, 3 3w) at the current frequency of TDHFP.
void alphaf(int ilocf, int m, const TdOrbitals& orb);
// U from F' and e at frequency w; delta the largest change from uprev (which becomes U);
// converged is set (never cleared) when delta < atol.
void makeuf(double* u, double* uprev, const double* fp, const double* e, bool& converged, int n, int o, double w,
            double atol, double& delta);
// D = 2 (C U(:,occ) C_occ' - C_occ U(occ,:) C'); s1, s2: n x o scratch.
void densf(const double* u, const double* c, double* d, double* s1, double* s2, int n, int o);
// The iterations of one direction or pair: its counter (as TDTEMP's, which mirrors the counter of
// the direction being worked) and the last three response Fock-like matrices, newest first, that
// the extrapolation keeps.
struct Extrapolation {
    std::vector<double> h1, h2, h3;
    int32_t counter = 0;
};
// One extrapolation step on F (nn words) at iteration iter of its direction or pair.
void extpns(double* f, Extrapolation& x, int64_t nn, int iter);

// The second-order passes m of the list (0 STATIC, 1 SHG, 2 EOPE, 3 OR) at the current frequency,
// solved together and reported in the order of the list.
void caluab(const std::vector<int>& passes, const TdOrbitals& orb);

// The non-iterative first hyperpolarisabilities (static, SHG, EOPE, OR) from the stored
// first-order responses, and the second hyperpolarisabilities.
void nbstat(const TdOrbitals& orb);
void nonbet(const TdOrbitals& orb);
void noneope(const TdOrbitals& orb);
void nonor(const TdOrbitals& orb);
void ngstat(int n);
void ngamthg(int n);
void ngefish(int n);
void ngidri(int n);
void ngoke(int n);
// Gamma by the third-order coupled-perturbed equations (INIG=2) at the last frequency of the run,
// with the continuum's terms when PCM is on; nothing in a check run.
void gampcm(const TdOrbitals& orb, bool check);

// The unrounded results of the passes last run, kept for the test programs: alpha(k,i) of each
// first-order pass with the last change and iteration count of each direction; beta(i; pair p) of
// each second-order pass with the iteration count of each pair; the 27 non-iterative components B(i,j,k) (index i + 3j
// + 9k, from 0) of static, SHG, EOPE and OR; and the gamma components (as printed) and averages of THG, EFISH, IDRI,
// OKE and static; the count of unconverged equations that the run's end reports.
struct TdResults {
    double alpha[4][3][3] = {};
    double alpha_delta[4][3] = {};
    int32_t alpha_iter[4][3] = {};
    double beta[4][3][9] = {};
    int32_t beta_iter[4][9] = {};
    double beta_ni[4][27] = {};
    double gamma[5][15] = {};
    double gamma_avg[5] = {};
    int32_t notconv = 0;  // response equations of the run that ended without reaching ATOL or BTOL
};
inline TdResults TDRES;

}  // namespace korvid
