// The extended response package (RUNTYP=TDHFX): its common services and its intermediate store.
// Every intermediate a builder may need again is filed under a slot (a type word and up to three
// frequencies) and a variable name inside the slot; each slot's arrays live in its own sequential
// file (units 201 to 264, VEP201 to VEP264), the tables in VEP_IO. Slots and entries are numbered
// from 1; type words and names are 8-character option words compared whole.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/vep.h"

namespace korvid {

// ------------------------------------------------------------------ common services
// The text as one list-directed line on the printed output, then the abnormal stop.
[[noreturn]] void abrtx(std::string_view text);
// Orbital energies (n) from dictionary record 17; orbitals (nao rows by nmo columns) from record 15.
void getenergy(double* e, int n);
void getlcao(double* c, int nmo, int nao);
// Clears the flag word and fills the component tables.
void vepini();
// The flag word AND mask (the whole word for mask 0); the word becomes (word AND NOT mask) OR set.
int igetvep(int mask);
void isetvep(int set, int mask);

// Tensor component tables: the count, then the components (1 x, 2 y, 3 z), first index fastest.
// Gamma keeps 21 quadruples: xxxx, yyyy, zzzz, xxyy, yyxx, zzxx, xxzz, yyzz, zzyy, xyxy, yxyx,
// zxzx, xzxz, yzyz, zyzy, xyyx, yxxy, zxxz, xzzx, yzzy, zyyz.
struct NloTables {
    int nalpha = 0, nbeta = 0, ngamma = 0;
    std::array<std::array<int, 2>, 9> alpha{};
    std::array<std::array<int, 3>, 27> beta{};
    std::array<std::array<int, 4>, 21> gamma{};
};
inline NloTables NLO;
void nloini();
inline void vibnloini() {}

// ------------------------------------------------------------------ slot and variable tables
// s blank-padded (or cut) to 8 characters.
std::string vep_word(std::string_view s);
inline const std::string kVepFree = "FREE    ";
inline const std::string kVepFreeVar = "********";
inline const std::string kVepMissing = "missing ";

void ioinit();
void setslot(int slot, std::string_view type, const double* f, int n);
void resetslot(int slot);
std::string getslottype(int slot);
std::string getslotname(int slot);  // VEP201 .. VEP264
// First slot of the key whose frequencies agree to a squared distance of 1e-12, or 0. The type
// "ANY" matches every used slot; only the first n frequencies take part.
int findslot(std::string_view type, const double* f, int n);
int findfreeslot();
void freeslot(std::string_view type, const double* f, int n);
void freeslots(const double* f, int n);
// Last entry of the name in the slot (the first free entry for "********"), or 0.
int findvar(int slot, std::string_view name);
int findfreevar(int slot);
int addvar(int slot, std::string_view name, int32_t length);

// ------------------------------------------------------------------ slot files
// unit: 0 no slot; while loading -(200+slot) until the file is opened; 200+slot once open.
// next: the entry before whose header the open file stands.
struct VepCursor {
    int unit = 0, next = 0, slot = 0;
};
void writedataheader(int unit, int index, int slot);
void readdataheader(int unit, int index, int slot);
void skipdata(int unit);
void preload(VepCursor& c, std::string_view type, const double* f, int n);
int loaddata(VepCursor& c, std::string_view name, double* data, int want);
void postload(VepCursor& c);
void presave(VepCursor& c, std::string_view type, const double* f, int n);
void savedata(VepCursor& c, std::string_view name, const double* data, int64_t length);
void postsave(VepCursor& c);
int loadonevar(std::string_view type, const double* f, int n, std::string_view name, double* data, int want);
void saveonevar(std::string_view type, const double* f, int n, std::string_view name, const double* data,
                int64_t length);

// ------------------------------------------------------------------ response sets
// The five matrices of one response, in this order: G, U, the third matrix (X; I for the nuclear
// set), D and E; a name "missing " takes no part. Each holds count square matrices, of order na
// (nb for D), one after another, column-major.
struct GuxdeSet {
    std::array<std::string, 5> name;
    std::array<double*, 5> a{};
    std::array<int, 5> want{};
};
// negated 1: the set was stored at the negated frequencies and is turned into the asked one.
int loadguxde(std::string_view type, const double* f, int n, GuxdeSet& s, int na, int nb, int count, int negated);
void saveguxde(std::string_view type, const double* f, int n, const std::array<std::string, 5>& names,
               const std::array<const double*, 5>& a, int na, int nb, int count);
void transformasgmat(int n, int count, double* a);
void transformasumat(int n, int count, double* u, const double* x, int withx);

// ------------------------------------------------------------------ accessors
// Getters return 1 when every variable of the set is present (wanted or not) and read only what is
// wanted; the field getters look under the negated frequencies when nothing is under the asked ones.
int getgudef(double w, double* g, int wg, double* u, int wu, double* d, int wd, double* e, int we, int na, int nb,
             int n);
void setgudef(double w, const double* g, const double* u, const double* d, const double* e, int na, int nb, int n);
void freegudef(double w);
int getguxdefg(double w1, double w2, double* g, int wg, double* u, int wu, double* x, int wx, double* d, int wd,
               double* e, int we, int na, int nb, int n);
void setguxdefg(double w1, double w2, const double* g, const double* u, const double* x, const double* d,
                const double* e, int na, int nb, int n);
void freeguxdefg(double w1, double w2);
int getguxdefgh(double w1, double w2, double w3, double* g, int wg, double* u, int wu, double* x, int wx, double* d,
                int wd, double* e, int we, int na, int nb, int n);
void setguxdefgh(double w1, double w2, double w3, const double* g, const double* u, const double* x, const double* d,
                 const double* e, int na, int nb, int n);
void freeguxdefgh(double w1, double w2, double w3);
int getguidea(double* g, int wg, double* u, int wu, double* i, int wi, double* d, int wd, double* e, int we, int na,
              int nb, int n);
void setguidea(const double* g, const double* u, const double* i, const double* d, const double* e, int na, int nb,
               int n);
void freeguidea();
int getguxdefa(double w, double* g, int wg, double* u, int wu, double* x, int wx, double* d, int wd, double* e, int we,
               int na, int nb, int m, int n);
void setguxdefa(double w, const double* g, const double* u, const double* x, const double* d, const double* e, int na,
                int nb, int m, int n);
void freeguxdefa(double w);
void setguxdefga(double w1, double w2, const double* g, const double* u, const double* x, const double* d,
                 const double* e, int na, int nb, int m, int n);
void freeguxdefga(double w1, double w2);

// Single variables of the frequency-independent slot "0".
int gethf(double* data, int want);
void sethf(const double* data, int n, int m);
int gethfa(double* data, int want);
void sethfa(const double* data, int n, int m, int k);
int gethfab(double* data, int want);
void sethfab(const double* data, int n, int m, int k);
int getffab(double* data, int want);
void setffab(const double* data, int n, int m);
int gethab(double* data, int want);
void sethab(const double* data, int n, int m);
int getiab(double* data, int want);
void setiab(const double* data, int n, int m);
int getjab(double* data, int want);
void setjab(const double* data, int n, int m);
int getxab(double* data, int want);
void setxab(const double* data, int n, int m);
void setdmudq(const double* data, int n);
void setd2mudq2(const double* data, int n);
// Field-dependent single variables.
int getfffa(double w, double* data, int want);
void setfffa(double w, const double* data, int n, int m, int k);
int getfffab(double w, double* data, int want);
void setfffab(double w, const double* data, int n, int m, int k);
void setalpha(double w, const double* data);
void setbeta(double w1, double w2, const double* data);
void setgamma(double w1, double w2, double w3, const double* data);
int getdalphadq(double w, double* data, int want);
void setdalphadq(double w, const double* data, int n);
int getdbetadq(double w1, double w2, double* data, int want);
void setdbetadq(double w1, double w2, const double* data, int n);
void setd2alphadq2(double w, const double* data, int n);
void setd2betadq2(double w1, double w2, const double* data, int n);

// The fixed groups "FQX" (F, Q, X) and "FNM" (F, Q of the vibrational analysis).
void checkfqx(int& hasf, int& hasq, int& hasx);
int loadfqx(double* f, int wf, double* q, int wq, double* x, int wx);
void savefqx(const double* f, int sf, const double* q, int sq, const double* x, int sx, int na, int nb, int c);
void freefqx();
int getfnm(double* f, int wf, double* q, int wq);
void setfnm(const double* f, const double* q, int m, int n);

// The dipole moment, kept in memory only.
void setdipole(const double* dipole);
void getdipole(double* dipole, int want, int& have);

}  // namespace korvid

namespace korvid {

// ------------------------------------------------------------------ traces and work memory
// trace of op(A) op(B); op: 'N' as stored, 'T' transposed, 'S' symmetric (the contiguous form).
double dtrace(char transa, char transb, const double* a, int lda, const double* b, int ldb, int n, int m);
// v(1..n) := the diagonal of op(A) op(B); here 'S' counts as 'N'.
void vtrace(double* v, char transa, char transb, const double* a, int lda, const double* b, int ldb, int n, int m);
// D := 2 C_o C_o^T over the first nocc columns of C (nao rows).
void maked0(double* d, const double* c, int nocc, int nmo, int nao);
double dsum(int n, const double* x, int inc);
// Pool blocks of the package, given back in strict reverse order with their sizes.
void newmem(int64_t& offset, int64_t size);
void deletemem(int64_t offset, int64_t size);

// ------------------------------------------------------------------ reordering
// S element-major (n elements, nx coordinates, m directions; direction fastest) into T: matrix
// (d, x) at d + x*m, with modes T(k,d,t) = sum_x L(x,t) S(k,x,d) for t < nc.
void dxtoda(const double* l, int withmodes, const double* s, double* t, int n, int nx, int nc, int m);
// S element-major over atom-pair 3 by 3 blocks (A >= B packed, element (p,q) at 3p+q) into T over
// packed coordinate pairs (x >= y, row order), the pair outer, the direction inner.
void dxytodab(const double* l, int withmodes, const double* s, double* t, int n, int nat, int nc, int m);
// T_t := sum_x L(x,t) S_x, for m sets of nx matrices of n elements.
void project2q(const double* l, const double* s, double* t, int nx, int nq, int n, int m);
// T_(t,u) := sum_xy L(x,t) L(y,u) S_pair(x,y), t >= u, for m sets over packed pairs.
void project2qq(const double* l, const double* s, double* t, int nx, int nq, int n, int m);

}  // namespace korvid

namespace korvid {

// ------------------------------------------------------------------ tensors and their printers
// Components by Cartesian index (1..3); gamma holds only components with indices equal in pairs.
inline double getmuelem(const double* mu, int i) { return mu[i - 1]; }
inline void setmuelem(double* mu, int i, double v) { mu[i - 1] = v; }
inline double getalphaelem(const double* a, int i, int j) { return a[(i - 1) + 3 * (j - 1)]; }
inline double getbetaelem(const double* b, int i, int j, int k) { return b[(i - 1) + 3 * (j - 1) + 9 * (k - 1)]; }
double getgammaelem(const double* g, int i, int j, int k, int l);
// Element number (1..21) of a gamma component, 0 when it is not held.
int gamma_element(int i, int j, int k, int l);

double getmunorm(const double* mu);
double getalphamean(const double* a);
double getalphaanisotropy(const double* a);
double getbetaxyz(const double* b, int i);
double getbetabarcomp(const double* b, int i);
double getbetaveccomp(const double* b, int i);
double getbetavec(const double* b);
// The projections on the dipole; 0 for a dipole below 1e-10 in length, where they are undefined.
double getbetabar(const double* b, const double* mu);
double getbetakerrperpxyz(const double* b, int i);
double getbetakerrperp(const double* b, const double* mu);
double getbetakerr(const double* b, const double* mu);
double getbetaanisotropy(const double* b);
double getgammamean(const double* g);
double getgammakerrperp(const double* g);
double getgammakerr(const double* g);
double getgammachi1(const double* g);
double getgammachi2(const double* g);
double getgammachi3(const double* g);

void printmu(int unit, const double* mu);
void printalpha(int unit, const double* a);
void printbeta(int unit, const double* b);
void printgamma(int unit, const double* g);
void printmux(int unit, const double* mu, std::string_view title);
void printalphax(int unit, const double* a, const double* freqs, std::string_view title);
void printbetax(int unit, const double* b, const double* mu, const double* freqs, std::string_view title);
void printgammax(int unit, const double* g, const double* freqs, std::string_view title);

}  // namespace korvid

namespace korvid {
// ------------------------------------------------------------------ builders
// The AO dipole matrices (about the centre of mass) of directions VEP.dir1..dir2 into the store (HF).
void makehf();
// The first nuclear derivatives of the field operators (HFa); the dipole-moment derivatives from
// the nuclear response set of a FREQ Hessian.
void makehfa();
void makedmudxni();
// dmu/dX: the Cartesian table, its projection on the normal modes, the stored mode derivatives.
void postdmudx(const double* dmu);
void printdmudx(int unit, const double* dmu, int nparam, std::string_view title);
void printdmudq(int unit, const double* wmode, const double* dmu, int nmode, std::string_view title);
// The SCF dipole moment: stored, printed.
void makedipole();
void compdipole(double* mu, const double* d, const double* h, int nbf, int first, int ncomp);
// alpha(-w;w) by iteration: the first-order set at w and ALPHA stored, the tensor printed.
void makealpha(double w);
void compalpha(double* alpha, double w, const double* eps, const double* c, int nocc, int nvir, int nmo, int nao,
               int d0, int ndir);
// alpha_ij = -Tr(H_i D_j) over the treated directions; the others keep 0.
void compalphatensor(double* alpha, const double* h, const double* d, int nao, int d0, int ndir);
}  // namespace korvid

namespace korvid {
// beta(-w1-w2; w1, w2) by iteration: the second-order set and BETA stored, the tensor printed.
void makebeta(double w1, double w2);
void compbeta(double* beta, double w1, double w2, const double* eps, const double* c, int nocc, int nvir, int nmo,
              int nao, int d0, int ndir);
// beta_ijk = -Tr(H_i D_(j,k)) over the treated directions.
void compbetatensor(double* beta, const double* h, const double* d, int nao, int d0, int ndir);
// The pair table: entries (p, q, r, s) 1-based with their weights; counts cumulative per pass.
struct BetaPerms {
    int count[2] = {};
    std::vector<std::array<int, 4>> entry;
    std::vector<double> weight;
};
void makebetaperms(double w1, double w2, int ndir, BetaPerms& t);
// Second-order right-hand-side pieces from the first-order sets at w1 and w2.
void makeqfg(double* q, double w1, double w2, int nmo, int nao, int ndir);
void makexfg(double* x, double w1, double w2, int nmo, int nao, int ndir);
void makeddfg(double* dd, double w1, double w2, const double* c, int nocc, int nmo, int nao, int ndir);
}  // namespace korvid

namespace korvid {
// gamma(-ws; w1, w2, w3) by iteration: the third-order set and GAMMA stored, the tensor printed.
void makegamma(double w1, double w2, double w3);
void compgamma(double* gamma, double w1, double w2, double w3, const double* eps, const double* c, int nocc, int nvir,
               int nmo, int nao, int d0, int ndir);
void compgammatensor(double* gamma, const double* h, const double* d, int nao, int d0, int ndir);
// The triple table: entries (a, b, c, r, s, t) 1-based, three passes of ndir^3 entries each; the
// pass triples (first-order frequency, then the second-order key).
struct GammaPerms {
    int count[3] = {};
    std::vector<std::array<int, 6>> entry;
    std::vector<double> weight;
    double freq[3][3] = {};
    int load[9] = {};
};
void makegammaperms(double w1, double w2, double w3, int ndir, GammaPerms& t);
void makeqfgh(double* q, double w1, double w2, double w3, int nmo, int nao, int ndir);
void makexfgh(double* x, double w1, double w2, double w3, int nmo, int nao, int ndir);
void makeddfgh(double* dd, double w1, double w2, double w3, const double* c, int nocc, int nmo, int nao, int ndir);
}  // namespace korvid

namespace korvid {
// ------------------------------------------------------------------ builders from lower orders
// Permutation-sum kernels over MO matrices (n orbitals, the first k occupied, leading dimension
// n): the orbital-pair product C (n x n) and the occupied-block products C (k x k, leading
// dimension k). Type letters choose the factor's form and sign; z nonzero overwrites C.
void compniusum(double* c, const double* a, char ta, const double* b, char tb, int n, int k, double f, int z);
void compnixsum(double* c, const double* a, char ta, const double* b, char tb, int n, int k, double f, int z);
void compnixsum2(double* c, const double* a, char ta, const double* b, const double* d, char td, int n, int k, double f,
                 int z);
// Both orderings of two factors (one with scale 2f when s says they are the same).
void compniufgsum(double* c, const double* p, char tp, const double* q, char tq, int s, int k, int n, double f, int z);
void compnixfgsum(double* c, const double* p, char tp, const double* q, char tq, int s, int k, int n, double f, int z);
// The three permutations of the operators of beta(f1; f2, f3): which of them gives G and E, the
// others their U; per permutation p its frequencies freq[p] and its entries, counts cumulative.
struct BetaNiPerms {
    int count[3] = {};
    std::vector<std::array<int, 4>> entry;  // (c1, c2, c3, m), 1-based
    std::vector<double> factor;
    double freq[3][3] = {};
};
void makebetaniperms(const double* f, int first, int ncomp, BetaNiPerms& t);
// beta(-(w1+w2); w1, w2) from the first-order responses at -(w1+w2), w1 and w2 (the 2n+1 rule).
void makebetani(double w1, double w2);
void compbetani(double* beta, const double* freqs, int nocc, int nmo, int nbf, int first, int ncomp);
}  // namespace korvid

namespace korvid {
// U(P:f, R:o) + U(Q:o, P:f) and X(P:f, Q:o) + X(R:o, P:f).
void compniufghsum(double* c, const double* p, const double* q, const double* r, int k, int n, double f, int z);
void compnixfghsum(double* c, const double* p, const double* q, const double* r, int k, int n, double f, int z);
// gamma(-ws; w1, w2, w3) from the first-order responses at the four frequencies and the
// second-order field responses of the three pairs.
void makegammani(double w1, double w2, double w3);
void compgammani(double* gamma, const double* freqs, int nocc, int nmo, int nbf, int first, int ncomp);
}  // namespace korvid

namespace korvid {
// ------------------------------------------------------------------ nuclear derivatives
// G(t, j) = G^t[D_j] for m AO densities: nc AO matrices per density, coordinate outer (along the
// normal modes when they are in force).
void getdjka(const double* d, double* g, int m);
// HFa + G^a[D^f(w)] into the store (FFfa at w), building the first-order set and HFa first.
void makefffa(double w);
// dalpha/dX of alpha(-w;w) by iteration: the mixed set at w stored, the derivatives printed and
// stored by normal mode (DADQ at w).
void makedalphadx(double w);
void compdalphadx(double* dalpha, double w, const double* eps, const double* c, int nocc, int nvir, int nmo, int nao,
                  int d0, int ndir, int nx);
// Mixed first-order pieces: one block per field direction j and coordinate a at j + a ndir.
void makeqfa(double* q, double w, const double* eps, int nmo, int nao, int ndir, int nx);
void makexfa(double* x, double w, int nmo, int nao, int ndir, int nx);
void makeddfa(double* dd, double w, const double* c, int nocc, int nmo, int nao, int ndir, int nx);
// dalpha(c + 9a) = -Tr(H_i D_(j,a)) - Tr(H_(i,a) D^f_j) over the treated directions.
void compdalphadxtensor(double* dalpha, const double* hf, const double* d, const double* hfa, const double* df,
                        int nao, int d0, int ndir, int nx);
// The same derivatives without iteration.
void makedalphadxni(double w);
void compdalphadxni(double* dalpha, double w, int nocc, int nmo, int nbf, int first, int ncomp, int nparam);
void compniufasum(double* c, const double* p, char tp, const double* q, int k, int n, double f, int z);
void compnixfasum(double* c, const double* p, char tp, const double* q, int k, int n, double f, int z);
// Printing by Cartesian coordinate or by mode, and the carrying over to the normal modes; freqs
// (-w, w).
void postdalphadx(const double* freqs, const double* dalpha);
void printdalphadx(int unit, const double* dalpha, const double* freqs, int nparam, std::string_view title);
void printdalphadq(int unit, const double* wmode, const double* dalpha, const double* freqs, int nmode,
                   std::string_view title);
// Raman data of one mode: wavenumber, multiplicity, Ak, Gk, intensity (45a^2+7g^2, A^4/amu),
// linear and natural depolarisation ratios.
void initramandata(double* data, const double* dalpha, double wmode);
// The Raman spectrum from dalpha/dQ (9 per mode) and the mode frequencies (hartree); groups holds
// 6 nmode words.
void printraman(int unit, const double* dalpha, int nmode, const double* wmode, double w);
void printramanx(int unit, const double* dalpha, int nmode, const double* wmode, double w, double* groups);
void makeraman(double w);
}  // namespace korvid

namespace korvid {
// dbeta/dX of beta(-w1-w2; w1, w2) by iteration: the mixed second-order set stored, the
// derivatives printed and stored by normal mode (DBDQ at (w1, w2)).
void makedbetadx(double w1, double w2);
void compdbetadx(double* dbeta, double w1, double w2, const double* eps, const double* c, int nocc, int nvir, int nmo,
                 int nao, int d0, int ndir, int nx);
// The same derivatives without iteration.
void makedbetadxni(double w1, double w2);
void compdbetadxni(double* dbeta, const double* freqs, int nocc, int nmo, int nbf, int first, int ncomp, int nparam);
void compniufgasum1(double* c, const double* p, const double* q, const double* r, int k, int n, double f, int z);
void compnixfgasum1(double* c, const double* p, const double* q, const double* r, int k, int n, double f, int z);
void compnixfgasum2(double* c, const double* p, char tp, const double* q, char tq, int s, const double* b, int k, int n,
                    double f, int z);
// Printing by Cartesian coordinate or by mode and the carrying over to the modes; freqs
// (-w1-w2, w1, w2).
void postdbetadx(const double* freqs, const double* dbeta);
// Hyper-Raman data of one mode: wavenumber, multiplicity, the zzz and zxx averages, 0, the
// intensity and the two ratios.
void inithyperramandata(double* data, const double* dbeta, double wmode);
void printhyperraman(int unit, const double* dbeta, int nmode, const double* wmode, double w);
void printhyperramanx(int unit, const double* dbeta, int nmode, const double* wmode, double w, double* groups);
void makehyperraman(double w);
}  // namespace korvid

namespace korvid {
// ------------------------------------------------------------------ second nuclear derivatives
// HFab: the second derivatives of the field operators over the coordinate pairs (pair outer,
// direction inner).
void makehfab();
// G(P, j) = G^ab[D_j] over the coordinate pairs P (packed row order), pair outer.
void getdjkab(const double* d, double* g, int m);
// P(ab, j) += T(a, b, j) + T(b, a, j) (2 T(a, a, j) on the diagonal); T first coordinate outermost.
void adddfajkb(double* p, const double* t, int nao, int nc, int m);
// FFab = Hab + G^ab[D0] + G^a[D^b] + G^b[D^a]; Jab = Iab + I^b U^a + I^a U^b and
// Xab = (U^a U^b)^T + (U^b U^a)^T - Jab.
void makeffab();
void makexab();
void compjab(double* j, const double* u, const double* i, int n, int nc);
void compxab(double* j, const double* u, int n, int nc);
void compniuabsum(double* c, const double* p, const double* q, int s, int k, int n, double f, int z);
// d2mu/dX2 without iteration: 3 per coordinate pair, printed and stored by mode pair.
void maked2mudx2ni();
void compd2mudx2ni(double* d2mu, int nocc, int nmo, int nbf, int first, int ncomp, int nparam, int npair);
void postd2mudx2(const double* d2mu);
}  // namespace korvid

namespace korvid {
// d2alpha/dX2 of alpha(-w;w) without iteration: 9 per coordinate pair, printed and stored by mode
// pair; FFfab = HFab + G^ab[D^f] + G^a[D^fb] + G^b[D^fa] at w.
void maked2alphadx2ni(double w);
void compd2alphadx2ni(double* c, double w, int k, int n, int nb, int t, int nc, int nx, int np);
void postd2alphadx2(const double* freqs, const double* d2a);
void makefffab(double w);
void compniufabsum(double* c, const double* p1, const double* p2, const double* p3, const double* p4,
                   const double* p5, const double* p6, int s, int k, int n, double f, int z);
void compnixfabsum1(double* c, const double* p1, const double* p2, const double* p3, const double* p4,
                    const double* p5, const double* p6, int s, int k, int n, double f, int z);
void compnixfabsum2(double* c, const double* p, const double* q, char tq, int k, int n, double f, int z);
void compniufgasum2(double* c, const double* p, char tp, const double* q, const double* r, int k, int n, double f,
                    int z);
void compnixfgasum3(double* c, const double* p, char tp, const double* q, const double* r, int k, int n, double f,
                    int z);
}  // namespace korvid

namespace korvid {
// d2beta/dX2 of beta(-w1-w2; w1, w2) without iteration: 27 per coordinate pair, printed and stored
// by mode pair.
void maked2betadx2ni(double w1, double w2);
void compd2betadx2ni(double* c, const double* freqs, int k, int nv, int n, int nb, int t, int tlast, int nc, int nx,
                     int np);
void postd2betadx2ni(const double* freqs, const double* d2b);
void compniufghasum1(double* c, const double* p, const double* q, const double* r, int k, int n, double f, int z);
void compniufghasum2(double* c, const double* p, const double* q, const double* r, const double* s, int k, int n,
                     double f, int z);
void compnixfghasum1(double* c, const double* p, const double* q, const double* r, int k, int n, double f, int z);
void compnixfghasum2(double* c, const double* p1, const double* p2, const double* p3, const double* p4,
                     const double* p5, const double* p6, int k, int n, double f, int z);
void compniufgabsum(double* c, const double* p, const double* q, const double* r, const double* s, int sw, int k, int n,
                    double f, int z);
// p: the eight matrices P1..P8.
void compnixfgabsum1(double* c, const double* const* p, int sw, int k, int n, double f, int z);
void compnixfgabsum2(double* c, const double* p, const double* q, const double* r, int k, int n, double f, int z);
}  // namespace korvid
