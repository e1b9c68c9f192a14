// Irreducible representations of the point group, their products, spherical-harmonic tables
// and the orthonormal symmetry-orbital basis. Arrays are indexed from 1 (irreps, operations,
// basis functions); element 0 is unused.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/word.h"

namespace korvid {

inline constexpr int MXIRP = 14;   // irreps
inline constexpr int MXOPS = 48;   // operations
inline constexpr int MXSALC = 45;  // largest projector/coupling space

// A 4-character blank-padded irrep label.
struct Lab4 {
    char c[4] = {' ', ' ', ' ', ' '};
    Lab4() = default;
    Lab4(std::string_view s) {
        for (int i = 0; i < 4; ++i) c[i] = i < int(s.size()) ? s[i] : ' ';
    }
    std::string_view sv() const { return std::string_view(c, 4); }
    friend bool operator==(const Lab4& a, const Lab4& b) { return a.sv() == b.sv(); }
};

// Group words that belong with the point-group description: the complex-group marker and the
// labels-available flag.
struct Symflg {
    Word8 complex{""};   // "COMPLEX " or blanks
    int32_t labels = 0;  // 1 once irrep labels exist
    int32_t trnsym = 0;  // the transition-moment code's orbital-symmetry switch: -1 when labels are unsafe
};
inline Symflg SYMFLG;

struct Symblk {
    int32_t nirred = 1;  // irreps
    int32_t nsalc = 0;   // symmetry-adapted functions
    int32_t nsalc2 = 0;  // sum of N(N+1)/2 over irreps
    int32_t nsalc3 = 0;  // sum of N^2 over irreps
    int32_t nsalc0 = 0;  // total when first counted
    int32_t spare[3] = {};
};
inline Symblk SYMBLK;

struct Symrep {
    std::array<Lab4, MXIRP + 1> label{};
    std::array<int32_t, MXIRP + 1> ipa{};   // SALCs per irrep, one partner
    std::array<int32_t, MXIRP + 1> dim{};   // dimension used for blocking
    std::array<int32_t, MXIRP + 1> tdim{};  // true dimension
    std::array<int32_t, MXIRP + 1> iaddr1{}, iaddr2{}, iaddr3{};
    int32_t spare[2] = {};
};
inline Symrep SYMREP;

struct Symqmt {
    std::array<Lab4, MXIRP + 1> label{};
    std::array<int32_t, MXIRP + 1> count{};
    std::array<int32_t, MXIRP + 1> dim{};
    std::array<int32_t, MXIRP + 1> tdim{};
};
inline Symqmt SYMQMT;

// Irrep products: nmt[i][j] terms; mt[i][j][m] = {multiplicity, irrep} for m = 1..nmt.
struct Symmul {
    std::array<std::array<int32_t, MXIRP + 1>, MXIRP + 1> nmt{};
    std::array<std::array<std::array<std::array<int32_t, 2>, MXIRP + 1>, MXIRP + 1>, MXIRP + 1> mt{};
};
inline Symmul SYMMUL;

// Representation-matrix elements: repmat(g, e) for operation g and element e (the elements of
// all irreps numbered consecutively, each irrep's d x d matrix column by column), and the irrep
// of every molecular orbital.
struct Sosym {
    std::array<double, MXOPS * MXOPS> rep{};
    std::array<int32_t, 8192 + 1> irpmo{};
    double& repmat(int g, int e) { return rep[(g - 1) + MXOPS * (e - 1)]; }
    double repmat(int g, int e) const { return rep[(g - 1) + MXOPS * (e - 1)]; }
};
inline Sosym SOSYM;

// What symoff saved (nirred is 1 when nothing was saved).
struct Symsav {
    int32_t nirred = 1;
    Lab4 label1{};
    int32_t ipa1 = 0, dim1 = 0, tdim1 = 0;
    int32_t nt = 1;
    Lab4 qlabel1{};
    int32_t qcount1 = 0, qdim1 = 0, qtdim1 = 0;
    int32_t depth = 0;  // symoff calls not yet matched by symon
};
inline Symsav SYMSAV;

// Spherical-harmonic tables, column by column: forward (column m = function m over the
// Cartesian components) and inverse.
struct Spheri {
    std::array<double, 9> psph{}, psphi{};
    std::array<double, 36> dsph{}, dsphi{};
    std::array<double, 100> fsph{}, fsphi{};
    std::array<double, 225> gsph{}, gsphi{};
};
inline Spheri SPHERI;

// ---- Representations (symrep.cpp) ----
// Rebuilds the irreps, matrices, characters and products of the current group.
void symorb();
// The 14 labels for the group code and NAXIS; print: warnings on this process.
void symbol(Lab4* label, bool print);
void dsymbl(Lab4* label, char letter);
[[noreturn]] void icosym(bool print);
bool abelpt();
void symoff();
void symon();
// Character table of the last symorb: chr(g, irrep).
double symchr(int g, int irrep);
// First representation-matrix element of an irrep (1-based element numbering of repmat).
int symrep_first(int irrep);

// Gram-Schmidt of n columns (length n, leading dimension ld); norms before scaling.
void symsmd(double* v, double* norms, int n, int ld);
void symsmc(double* vre, double* vim, double* norms, int n, int ld);

// ---- SALCs (salc.cpp) ----
// Builds the SALC matrix (record 44), IPA and the block offsets.
void cipa(bool print, bool master);
// The SALC matrix of the last set-up, NUM x NUM column-major.
const std::vector<double>& salc_matrix();
void symprp(const double* a, int n, int m, int ld);
void symprv(const double* a, const double* e, int n, int m, int ld);

// ---- Spherical operations and whole-basis matrices (sphops.cpp, sphtrn.cpp) ----
void sphtrf(const int& print);
void sphcut(const int& print);
void sphprt();
void sphmat(double* v, int ldv, const int& mode, const int& trans);
void sphbck(double* c, double* v, double* wrk, int ldc, const int& print);
void sphbcku(double* u, int n, int ldu, int& nsph);

// ---- Orthonormal symmetry orbitals (qmtsym.cpp) ----
// s packed overlap; h packed work of M(M+1)/2; q (l0 x l0) receives Q; e work of l0.
void qmtsym(const double* s, double* h, double* q, double* e, double* wrk, int* iwrk, int& nqmt, int l0, int l1, int l2,
            int print);
// Eigenpairs of the packed matrix h of order n in the orthonormal basis, ascending.
void symdia(double* h, double* v, double* e, double* wrk, int* iwrk, int n, int l1, int ldv);

// ---- Orbital labels, phases, gradient symmetry (symlab.cpp) ----
void stfase(double* v, int ldv, int n, int m);
// label[0..nmo-1]; t a copy of Q (destroyed); s packed overlap; v orbitals; wrk l0 doubles.
void symmos(Lab4* label, double* t, const double* s, double* v, double* wrk, int nqmt, int l0, int nmo, int ldv);
void symeg(double* g);

// ---- Products (symmul.cpp) ----
// Multiplication table from the characters chr[(g-1) + MXOPS*(irrep-1)].
void symmul_table(const double* chr, bool print);
// Coupling-coefficient check over every product; stops the run on failure.
void symcup(const double* chr, bool print, bool master);

// ---- Spherical tables (spheri.cpp) ----
void sphmak(int print, double* qn, double* s, double* t, double* st, double* tst, double* s1, double* p, double* d,
            double* f, double* g);
void sphset(const int& print, double* qn, double* s, double* t, double* st, double* tst, double* w1, double* w2,
            double* p, double* d, double* f, double* g);
// Frame matrix of shell type l (1 p .. 4 g): column j is frame component j over the input
// components; normalised rescales it to normalised components.
void sph_frame_matrix(int l, double* c, bool normalised);
// Convenience: sphset with its own work space.
void sphset_auto(int print);

}  // namespace korvid
