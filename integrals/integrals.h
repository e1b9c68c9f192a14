// Integral subsystem: Rys quadrature, the one-dimensional Gauss-Hermite kernel, the
// overlap/kinetic/nuclear-attraction integrals and the one-electron driver.
#pragma once
#include <array>
#include <cstdint>

#include "core/word.h"

namespace korvid {

// ---------------------------------------------------------------- Rys quadrature
// Caller sets xx and nroots, calls the routine the root count selects (rys_roots does the
// choosing), and reads u[1..nroots], w[1..nroots] at once. Roots are U = t^2/(1-t^2);
// weights already hold exp(-X t^2). Entries beyond nroots are left untouched.
inline constexpr int MXRYS = 13;
struct Root {
    double xx = 0;
    std::array<double, MXRYS + 1> u{};
    std::array<double, MXRYS + 1> w{};
    int32_t nroots = 0;
};
inline Root ROOT;

// Tables of the general method, filled once by setrys. Column-major, first index fastest;
// stored 1-based like the other shared records (index 0 unused).
struct Ryspar {
    std::array<double, MXRYS + 1> asylim{};
    std::array<std::array<double, MXRYS + 1>, MXRYS + 1> hermsq{};  // hermsq[n][i]
    std::array<std::array<double, MXRYS + 1>, MXRYS + 1> hermwt{};  // hermwt[n][i]
    std::array<int32_t, MXRYS + 1> nlegpt{};
    std::array<int32_t, MXRYS + 1> legcol{};
    std::array<std::array<double, 56>, 9> legnod{};  // legnod[k][j], j = 1..55
    std::array<std::array<double, 56>, 9> legwgt{};
    bool ready = false;
};
inline Ryspar RYSPAR;

void setrys();
// The work of setrys (also run on first use, so the tables never stay empty).
void build_rys_tables();
void rt123();  // n = 1, 2, 3 (fitted)
void root4();  // n = 4 (fitted)
void root5();  // n = 5 (fitted)
void root6();  // general method, any n = 1..13; stops the run when it cannot deliver a rule
// Dispatch on ROOT.nroots as the integral codes do.
inline void rys_roots() {
    if (ROOT.nroots <= 3) rt123();
    else if (ROOT.nroots == 4) root4();
    else if (ROOT.nroots == 5) root5();
    else root6();
}

// Pieces of the general method (arrays are 0-based pointers to the first element).
// Asymptotic rule, nodes as t^2.
void rysasy(int n, double x, double* y, double* w);
// Discretised Stieltjes procedure: status 0 ok, 1 bad n, k overflow at step k, -k vanishing norm.
void rysds(int n, int m, const double* x, const double* w, double* alpha, double* beta, int& ierr, double* p0,
           double* p1, double* p2);
// Golub-Welsch: status 0 ok, -1 n<1, -2 negative beta, l no convergence for eigenvalue l.
void rysgw(int n, const double* alpha, const double* beta, double eps, double* zero, double* weight, int& ierr,
           double* work);
// The general method without the stop: nodes as t^2 into y[0..n-1], weights into w; returns
// the status of the Stieltjes step (as rysds) or 100+status of the eigenvalue step.
int rys_general(int n, double x, double* y, double* w);

// ---------------------------------------------------------------- 1-D Gauss-Hermite kernel
struct Stv {
    double xint = 0, yint = 0, zint = 0;
    double t = 0;
    double x0 = 0, y0 = 0, z0 = 0;
    double xi = 0, yi = 0, zi = 0;
    double xj = 0, yj = 0, zj = 0;
    int32_t ni = 1, nj = 1;
};
inline Stv STV;
void stvint();


// ---------------------------------------------------------------- Shell data
// Cartesian powers of component c = 1..84 in the shell-table numbering.
struct CartPow {
    int8_t lx, ly, lz;
};
const CartPow& cart_powers(int c);
// Normalisation factor of component c under NORMF/NORMP (1 for every component when both are 1).
double component_norm(int c);
// Largest angular type of the shell table minus 1 (0 s, 1 p or L, 2 d ...).
void baschk(int& lmax);
// Refuses a shell table the engines cannot hold (more than MXGSH primitives in a shell,
// angular type above 7, inconsistent component ranges): prints the reason and stops.
void check_shell_limits();

// ---------------------------------------------------------------- One-electron integrals
// Computes S, T and H = T + V over the shell table into packed arrays of l2 doubles (LZ for a
// linear molecule when lz is not null). Shell pairs are dealt out over the processes and the
// results summed, so every process returns the full matrices. No records are written. With h and
// t null only S is formed.
void one_electron_matrices(double* h, double* s, double* t, double* lz, int64_t l2);
// Shell, basis-function and nucleus ranges of the one-electron pass (ish2 = 0: the whole
// molecule); hsandt sets them for one pass of a decomposition stage.
struct OneRange {
    int ish1 = 1, ish2 = 0, jsh1 = 1, ioff = 0, iat1 = 1, iat2 = 0;
};
inline OneRange ONE_RANGE;
// Ranges of the one-electron integrals at the decomposition stage of MOINFO: first and last row
// shell, first column shell, basis-function offset, first and last attracting atom, whether the
// Hamiltonian and overlap are also kept as records 311 and 312, and the matrix order and packed
// length. A negative stage sets only l2 from the caller's l1.
void stint1(int& ishs, int& ishe, int& jshs, int& ioff, int& iats, int& iate, int& isave, int& l1, int64_t& l2);
// The three dipole-velocity matrices <n|d/dq|m> (n >= m, packed by rows: n(n-1)/2 + m) over the
// Cartesian basis, shells up to g; the transition moments and the grid-free DFT both take them
// from here. word is EXETYP ("DEBUG" or "DIPVEL" prints them).
void dipvel(const Word8& word, double* dx, double* dy, double* dz, int num, int64_t l2);
// The share of rank me of nproc (shell pairs dealt out cyclically), before any summation.
void one_electron_share(double* h, double* s, double* t, double* lz, int64_t l2, int nproc, int me);
// The routine of the driver: the matrices above, then records 11, 12, 13 (379 when linear).
void hsandt(double* h, double* s, double* t, double* lz, double* venv, int64_t l2, int print, int linear, int fenv,
            int dbg);
// One-electron driver: banner, S/T/H records, the optional terms in their order, closing line.
void oneei();
// The embedding step of a fragment run, connected by the fragment area: while an n-mer of an FMO
// run is the current molecule, oneei calls it after the bare-nucleus Hamiltonian (record 11) is
// written, and it adds the field of all other fragments to that record.
struct FmoOneei {
    void (*fmoesp)() = nullptr;
    // Told the energy and density of the first SCF iteration of the current n-mer (the pair
    // decomposition takes its exchange term from it).
    void (*first_energy)(double etot, const double* d, int n) = nullptr;
    // Takes the embedding potential out of the energy-weighted density W of the current n-mer's
    // gradient; null outside a fragment run, which then has no gradient.
    void (*lagrangian)(double* w, int num) = nullptr;
};
inline FmoOneei FMO_ONEEI;
// Order of nuclear derivatives the run needs.
void derchk(int& nder);

// ---------------------------------------------------------------- Two-electron integral run
// In-memory integral store: NINTIC integrals, the label offset of the disk part (4-byte label
// units), the count held after a run, and where the value and label buffers live.
struct Int2ic {
    int64_t nintic = 0;
    int64_t labofs = 0;
    int64_t inmem = 0;
    double* values = nullptr;
    int32_t* labels = nullptr;
};
inline Int2ic INT2IC;
// Integrals per record and the integral method (0 BEST, 1 ROTAXIS, 2 ERIC, 3 RYSQUAD).
struct Intfil {
    int32_t nintmx = 15000;
    int32_t inttyp = 0;
};
inline Intfil INTFIL;
// P/K supermatrix file in use; P and K kept apart.
struct Pkfil {
    int32_t pk = 0;
    int32_t pandk = 0;
};
inline Pkfil PKFIL;
// Words per integral label (1 or 2).
struct Pcklab {
    int32_t labsiz = 1;
};
inline Pcklab PCKLAB;
// The four 1-based indices of integral e of a label buffer: one word of four 8-bit labels, or two
// words of two 16-bit labels each (labsiz 2). Files with their own label size pass it; the AO
// integral files use PCKLAB's.
inline void unpack_label(const int32_t* ix, int64_t e, int labsiz, int& i, int& j, int& k, int& l) {
    if (labsiz == 1) {
        const uint32_t w = uint32_t(ix[e]);
        i = int(w >> 24), j = int((w >> 16) & 255), k = int((w >> 8) & 255), l = int(w & 255);
    } else {
        const uint32_t w1 = uint32_t(ix[2 * e]), w2 = uint32_t(ix[2 * e + 1]);
        i = int(w1 >> 16), j = int(w1 & 65535), k = int(w2 >> 16), l = int(w2 & 65535);
    }
}
inline void unpack_label(const int32_t* ix, int64_t e, int& i, int& j, int& k, int& l) {
    unpack_label(ix, e, PCKLAB.labsiz, i, j, k, l);
}
// The inverse: stores the label of integral e.
inline void pack_label(int32_t* ix, int64_t e, int labsiz, int i, int j, int k, int l) {
    if (labsiz == 1) {
        ix[e] = int32_t((uint32_t(i) << 24) | (uint32_t(j) << 16) | (uint32_t(k) << 8) | uint32_t(l));
    } else {
        ix[2 * e] = int32_t((uint32_t(i) << 16) | uint32_t(j));
        ix[2 * e + 1] = int32_t((uint32_t(k) << 16) | uint32_t(l));
    }
}
inline void pack_label(int32_t* ix, int64_t e, int i, int j, int k, int l) {
    pack_label(ix, e, PCKLAB.labsiz, i, j, k, l);
}
// Schwarz screening switch.
struct Intopt {
    int32_t schwrz = 0;
};
inline Intopt INTOPT;
// Ordering options of $INTGRL.
struct Ordopt {
    int32_t norder = 0, ndar = 2000, ldar = 2045, nboxmx = 200, nword = 0, nomem = 0, nsquar = 0;
};
inline Ordopt ORDOPT;
// Screened-integral mode: its parameter and switch.
struct Scinp {
    double vlamb = 0.0;
    int32_t screen = 0;
};
inline Scinp SCINP;

// Direct-run switches the two-electron driver reads: DIRSCF of $SCF and DIRTRF of $TRANS, set by
// their readers (with both off every run stores its integrals).
struct Intdir {
    int32_t dirscf = 0;
    int32_t dirtrf = 0;
};
inline Intdir INTDIR;

// Reads $INTGRL, sets the integral options and opens the integral file of a stored run.
void intin();
// All two-electron integrals of the current molecule onto AOINTS (or the in-memory store), or
// the preparation of a direct run. Called once per geometry.
void jandk();
// Takes (mode 0) or returns (any other mode) the in-memory integral store; nothing when none
// was asked for.
void int2eic(int mode);
// Preparation of an integral run: thresholds, index table, prints, restart position.
void debut(bool dirscf, double* buf, double* buf2, int32_t* ix, int64_t nintmx, int64_t words, bool dirtrf);
// Schwarz table of all shell pairs (nsh2 doubles), record 54.
void exchng(double* xints, double* ghondo, double* ddij, int64_t nsh2, int64_t maxg, int inttyp);
// Integrals of the quartet in work that pass the cut-off into the buffers; full records written.
void qout(double* buf, int32_t* ix, int64_t nintmx, const double* ghondo);
// End (iend 1) or time-out (iend 0) of a stored run at quadruple (ii, jj, kk, ll).
void final(int iend, int ii, int jj, int kk, int ll, bool pandk, double* buf, double* buf2, int32_t* ix,
           int64_t nintmx);
// Clears the three quartet-type blocks of quadruple (ii, jj, kk, ll) that the P/K writer reads.
void zpkout(int ii, int jj, int kk, int ll, double* ghondo, bool f1, bool f2, bool f3, bool distinct);
// P and K supermatrix elements of a quadruple (three type blocks in ghondo) into the buffers;
// full records written.
void pkfile(int ii, int jj, int kk, int ll, bool f1, bool f2, bool f3, bool distinct, double* buf, double* buf2,
            int32_t* ix, int64_t nintmx, double* ghondo);
// Sorts the stored integral file into supermatrix order (file ORDINT), which then becomes the AO
// integral file.
void ordrjk();
// Empties and prints the debug print queue of stored integrals (reset: empties without printing).
void reset_intout();
void final_intout();
// Debug print queue of stored integrals.
void intout(int i, int j, int k, int l, double q4, int64_t nn, double val);
// Computes the quartet in SHLG70 order into the quartet buffer (Rys engine).
void shellquart(int ish, int jsh, int ksh, int lsh, double* ghondo);
// Clears the elements of the quartet buffer the quartet in work will fill.
void zqout(double* ghondo);
// Per-quartet consumer of a direct Fock build, as the quartet loop calls it: SCF type word,
// triangular index table, first density and Fock arrays, second density and Fock arrays, the
// quartet buffer, the packed size L2, the integral counter and the number of matrices built.
using DirectFockConsumer = void (*)(const Word8& scftyp, const int32_t* ia, const double* d1, double* f1,
                                    const double* d2, double* f2, const double* ghondo, int64_t l2, int64_t& nint,
                                    int32_t nflmat);
// Density factor of the screening of quartet (i, j, k, l), i >= j, i >= k >= l, from the
// shell-pair density maxima dsh (packed over shell pairs, 0-based storage of element 1).
double schwdn(const double* dsh, int i, int j, int k, int l, const int32_t* ia);
// Shell-quartet loop over the symmetry-unique quadruples, stored or direct. In a direct-SCF run
// (dirscf) every computed quartet goes to dirfck with (ia, da, fa, db, fb, l2, nint, nflmat);
// dshell holds the shell-pair density maxima used with the Schwarz test.
void twoei(const Word8& scftyp, bool dirscf, bool dirnst, bool dirtrf, bool dircis, int inttyp, bool schwrz,
           int64_t& nint, int64_t& nschwz, int32_t inqrt, int64_t l2, double* buf, double* buf2, int32_t* ix,
           int64_t nintmx, double* xints, int64_t nsh2, double* ghondo, int64_t maxg, double* ddij,
           const int32_t* ia, const double* da, double* fa, const double* db, double* fb, const double* dshell,
           double* dnsa, double* dnsb, int32_t nflmat, DirectFockConsumer dirfck = nullptr);

}  // namespace korvid
