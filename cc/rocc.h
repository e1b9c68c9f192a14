// The open-shell coupled-cluster program on an ROHF reference: its shared records (the spin-block
// sizes and the units of its work files) and the routines its own steps call. Every amplitude,
// integral and intermediate block lives in a direct-access file, one block per file or record,
// column-major with the first index fastest.
#pragma once
#include <array>
#include <cstdint>
#include <functional>

namespace korvid {

// The 46 block sizes, member k at s[k] (k = 1..46): 1 NOA NUA, 2 NOA NUB, 3 NOB NUA, 4 NOB NUB,
// 5 NOA^2, 6 NOA^2 NUA, 7 NOA^4, 8 NOB^2, 9 NOB^2 NUB, 10 NOB^4, 11 NUA^2, 12 NOA NUA^2, 13 NUA^4,
// 14 NUB^2, 15 NOB NUB^2, 16 NUB^4, 17 NUA NUB, 18 NOA NOB, 19 NOA^2 NOB^2, 20 NUA^2 NUB^2,
// 21 NOA NOB NUB, 22 NOA NOB NUA, 23 NOA NUA NUB, 24 NOB NUA NUB, 25 NOA^2 NUA^2, 26 NOB^2 NUB^2,
// 27 NOA^2 NUB^2, 28 NOB^2 NUA^2, 29 NOA NOB NUA NUB, 30 NUA^3, 31 NUB^3, 32 NOA^3, 33 NOB^3,
// 34 NOA^3 NUA, 35 NOB^3 NUB, 36 NOA^2 NUB, 37 NOA NUB^2, 38 NOB^2 NUA, 39 NOB NUA^2,
// 40 NUA^2 NUB, 41 NOA^2 NOB, 42 NOA NOB^2, 43 NOA NUA^3, 44 NUA NUB^2, 45 NOA NOB^2 NUA,
// 46 NOB NUB^3. Sizes in words, 64-bit as the largest pass 2^31 for big virtual spaces.
struct Nnrohf {
    std::array<int64_t, 47> s{};
};
inline Nnrohf NNROHF;

// The ten sizes every work array is cut to, from NO and NU (NO = NOA and NU = NUB when
// NOA >= NOB, else NO = NOB and NU = NUA): s[1] NO NU, s[2] NO^2, s[3] NU^2, s[4] NO^2 NU^2,
// s[5] NO^4, s[6] NU^3, s[7] NO^3 NU, s[8] NO NU^3, s[9] NO NU^2, s[10] NO^2 NU.
struct Nnmax {
    std::array<int64_t, 11> s{};
    int32_t no = 0, nu = 0;
};
inline Nnmax NNMAX;

// Units of the open-shell work files, member k at u[k].
struct Ccopio {
    std::array<int32_t, 27> u{};
    int32_t vhhaa() const { return u[1]; }
    int32_t vhhbb() const { return u[2]; }
    int32_t vhhab() const { return u[3]; }
    int32_t vmaa() const { return u[4]; }
    int32_t amprocc() const { return u[5]; }
    int32_t vmbb() const { return u[6]; }
    int32_t vmab() const { return u[7]; }
    int32_t vmba() const { return u[8]; }
    int32_t vhpraa() const { return u[9]; }
    int32_t vhprbb() const { return u[10]; }
    int32_t vhplaa() const { return u[11]; }
    int32_t vhplbb() const { return u[12]; }
    int32_t vhprab() const { return u[13]; }
    int32_t vhplab() const { return u[14]; }
    int32_t vhplba() const { return u[15]; }
    int32_t veaa() const { return u[16]; }
    int32_t vebb() const { return u[17]; }
    int32_t veab() const { return u[18]; }
    int32_t veba() const { return u[19]; }
    int32_t fockmtx() const { return u[20]; }
    int32_t vpppp() const { return u[21]; }
    int32_t itopncc() const { return u[22]; }
    int32_t lamb23() const { return u[23]; }
    int32_t interm1() const { return u[24]; }
    int32_t interm2() const { return u[25]; }
    int32_t interm3() const { return u[26]; }
};
inline Ccopio CCOPIO;

// The open-shell driver: e the total energy; ieom nonzero for an equation-of-motion CCTYP.
void roccdrvr(double& e, int ieom);
// Fills NNROHF and NNMAX from the four class sizes.
void mkblock(int noa, int nua, int nob, int nub);

// Opens the work files (NNROHF filled first); a unit open with another record length is
// closed, deleted and opened again with the present one.
void opccfile(int noa, int nua, int nob, int nub);
// The integral passes: the nineteen integral files from the transformed integrals on unit imo.
// a[0..13] the pass-1 arrays, p[0..3] those of pass 2, q[0..2] those of the four-virtual passes
// (sizes as the driver lays them out); nca and ncb the chunk sizes of the later passes.
void opccints(int iw, int imo, double* b1, int32_t* b2, int64_t nintmx, int noa, int nob, int nua, int nub,
              double* const a[14], double* const p[4], double* const q[3], int nca, int ncb);
// Records start..start+count-1 of the unit, len words each, from / into consecutive runs of buf.
void wrint(int64_t start, int64_t count, int64_t len, const double* buf, int unit);
void rdint(int64_t start, int64_t count, int64_t len, double* buf, int unit);

// The alpha and beta Fock blocks of the correlated orbitals on FOCKMTX and the orbital energies.
void opccfock(int iunit, int noa, int nua, int nob, int nub, double* eoa, double* eva, double* eob, double* evb,
              double* w1, double* w2, double* w3, double* w4, double* w5, double* w6, int n, int64_t l2, int m,
              int64_t mm, int m2, int64_t maxsq);
void fockhp0(int m2, int noa, int nua, int nob, int nub, const double* f, double* eoa, double* eva, double* eob,
             double* evb);
void fockhp1(int m2, int noa, int nob, const double* f, double* xa, double* xb);
void fockhp2(int m2, int noa, int nua, int nob, int nub, const double* f, double* xa, double* xb);
void fockhp3(int m2, int noa, int nua, int nob, int nub, const double* f, double* xa, double* xb);
void fockhp4(int m2, int noa, int nob, const double* f, double* xa, double* xb);
void fockhp5(int m2, int noa, int nua, int nob, int nub, const double* f, double* xa, double* xb);

// Index reorderings in place through the work array w (the whole array): a'(j,i) = a(i,j);
// a'(i,j,l,k), a'(l,j,k,i), a'(i,l,k,j) and a'(j,k,l,i) from a(i,j,k,l) of extents (n1,n2,n3,n4).
void transnqn(int n1, int n2, double* a, double* w);
void tran34n(int n1, int n2, int n3, int n4, double* w, double* a);
void tran14(int n1, int n2, int n3, int n4, double* w, double* a);
void tran24(int n1, int n2, int n3, int n4, double* w, double* a);
void tran1to4(int n1, int n2, int n3, int n4, double* w, double* a);

// The four-virtual contractions, streaming VPPPP (and writing INTERM3) one record at a time; w
// holds one record.
void ccmatmul4p(double* w, const double* t1, const double* t2, double* r, double* tau, int no, int nu, int ioff);
void ccmatmul4pab(double* w, const double* t1a, const double* t1b, const double* t2ab, double* tau, double* r, int noa,
                  int nob, int nua, int nub);
void ccmatmul4p_ve(double* w, const double* a, double* c, int n, int nu, int ioff);
void ccmatmul4p_veab(double* w, const double* b, double* c, int n, int x, int y, int ioff);
void ccmatmul4p_veba(double* w, const double* a, double* c, int n, int y, int x, int ioff);
void hbar4p(double* w, const double* a, const double* b, const double* c, const double* d, const double* e, int no,
            int nu, int ioff);
void hbar4p_ab(double* w, const double* a, const double* b, const double* c, const double* d, const double* e,
               const double* f, double* g, int p3, int p4, int p5, int p6, int ioff);

// DIIS over the n+1 amplitude sets in slots 1..n+1 of ITOPNCC; the extrapolated set goes to
// slot 1 and stays in w7 (alpha singles), w5 (beta singles), w8 (alpha-alpha), w6 (beta-beta)
// and w11 (alpha-beta doubles). b ((n+1)^2), c (n+1) and ipvt (n+1) are its own.
void opendiis(int noa, int nob, int nua, int nub, double* w5, double* w6, double* w7, double* w8, double* w9,
              double* w10, double* w11, double* b, double* c, int32_t* ipvt, int n);

// The run sequence after the preparation: CCSD and, for CCTYP other than CCSD, the later phases.
// The triples code of IOPMET and the free words avail: IOPMET 1, 2, 3 take their code; 0 tries the
// codes 1, 2, 3 in turn and takes the first that fits (code 3 whatever it needs). evaluate(code)
// prints the code's memory line and returns its words; need returns those of the chosen code.
int mm23_choose_code(int iopmet, const std::function<int64_t(int)>& evaluate, int64_t avail, int64_t& need);
// A check run: the three memory lines, and the stop when no code fits.
void mm23_check_memory(const std::function<int64_t(int)>& evaluate, int64_t avail);
void drccopen(int noa, int nua, int nob, int nub, const double* eoa, const double* eva, const double* eob,
              const double* evb);

// The 26 work arrays of the CCSD iterations, in the order of their places in the pool.
struct OpenCcsdWork {
    std::array<double*, 27> w{};  // w[1..23] the arrays, w[24] the DIIS matrix, w[25] its right-hand side
    int32_t* ipvt = nullptr;      // w[26]
};
// Words of the CCSD phase and its layout from the first word at.
int64_t open_ccsd_words(int kmicro);
OpenCcsdWork open_ccsd_layout(double* at, int kmicro);
// The CCSD amplitude iterations; stops the run when they do not converge.
void open_ccsd(int noa, int nua, int nob, int nub, const OpenCcsdWork& w, const double* eoa, const double* eva,
               const double* eob, const double* evb);

// The 20 work arrays of the one-body HBAR elements, in the order of their places in the pool.
struct OneHbarWork {
    std::array<double*, 21> w{};  // w[1..20]
};
int64_t onehbar_words();
OneHbarWork onehbar_layout(double* at);
// The one-body HBAR elements from the converged amplitudes: records 1 to 6 of INTERM1.
void onehbar(int noa, int nua, int nob, int nub, const OneHbarWork& w);

// The 19 work arrays of the two-body HBAR elements, in the order of their places in the pool.
struct TwoHbarWork {
    std::array<double*, 20> w{};  // w[1..19]
};
int64_t twohbar_words();
TwoHbarWork twohbar_layout(double* at);
// The two-body HBAR elements from the amplitudes and records 5 and 6 of INTERM1: records 7 to
// 17 of INTERM1, 1 to 14 of INTERM2 and the four-virtual records of INTERM3.
void twohbar(int noa, int nua, int nob, int nub, const TwoHbarWork& w);

// The 25 work arrays of the left equations, in the order of their places in the pool.
struct OpenLeftWork {
    std::array<double*, 25> w{};  // w[1..22] the arrays, w[23] the DIIS matrix, w[24] its right-hand side
    int32_t* ipvt = nullptr;      // w[25]
};
int64_t openleft_words(int lmicro);
OpenLeftWork openleft_layout(double* at, int lmicro);
// The left (lambda) equations from the CCSD amplitudes and the H-bar records; the converged left
// amplitudes go to records 6 to 10 of AMPROCC. Stops the run when they do not converge.
void openleft(int noa, int nua, int nob, int nub, const OpenLeftWork& w, const double* eoa, const double* eva,
              const double* eob, const double* evb);
// The residuals of the left equations for the left amplitudes in w[1], w[2] (singles) and w[4],
// w[5], w[6] (doubles), in the orders of the amplitudes.
void openleft_residuals(int noa, int nua, int nob, int nub, const OpenLeftWork& w, double* r1a, double* r1b,
                        double* r2aa, double* r2bb, double* r2ab);
// Sums of squares of a same-spin doubles block over i < j, a < b, and of a mixed block; the
// printers of the left amplitudes above 0.025 in magnitude.
void resn2(int no, int nu, const double* x, double& sum);
void resnab(int noa, int nua, int nub, int nob, const double* x, double& sum);
void prtl1a(int no, int nu, const double* t, int ncore);
void prtl1b(int no, int nu, const double* t, int ncore);
void prtl2aa(int no, int nu, const double* t, int ncore);
void prtl2bb(int no, int nu, const double* t, int ncore);
void prtl2ab(int noa, int nua, int nob, int nub, const double* t, int ncore);

// The diagonal two- and three-body pieces of the CR-CC(2,3) denominators: doo (occupied pairs),
// dvv (virtual pairs), dvo (virtual-occupied pairs) and the sums r3 (one occupied, two virtual
// indices) and s3 (one virtual, two occupied) of the amplitude-integral products.
struct Cr23Den {
    double *doo_aa = nullptr, *doo_bb = nullptr, *doo_ab = nullptr;
    double *dvv_aa = nullptr, *dvv_bb = nullptr, *dvv_ab = nullptr;
    double *dvo_aa = nullptr, *dvo_bb = nullptr, *dvo_ab = nullptr, *dvo_ba = nullptr;
    double *r3_aa = nullptr, *r3_ab = nullptr, *r3_ba = nullptr, *r3_bb = nullptr;
    double *s3_aa = nullptr, *s3_ab = nullptr, *s3_ba = nullptr, *s3_bb = nullptr;
};
// The pieces from the H-bar records, the integrals and the amplitudes; w1 (NO^4), w2 (one
// four-virtual record), w3 and w4 (NO^2 NU^2) are work arrays.
void denmake(int noa, int nua, int nob, int nub, double* w1, double* w2, double* w3, double* w4, const Cr23Den& d);
// Antisymmetrisers of a triples block over its virtual indices of equal spin (w a copy of x on
// return): x(a,b,c) of extent n over a < b < c; x(a,b,C) over a < b; x(a,B,C) over B < C. The
// other elements come back zero.
void permfull(int n, double* w, double* x);
void perm_aab(int n, int m, double* w, double* x);
void perm_abb(int n, int m, double* w, double* x);

// The arrays of the in-memory CR-CC(2,3) code.
struct Lamb23Work {
    double* l1[2]{};                                                            // left singles, alpha and beta
    double* hov[2]{};                                                           // h_m^e, alpha and beta
    double *hooa = nullptr, *hoob = nullptr, *hvva = nullptr, *hvvb = nullptr;  // one-body H-bar blocks
    double* s4[10]{};  // amplitude, left-amplitude and integral blocks and their copies
    double* o4 = nullptr;
    double *m = nullptr, *l = nullptr, *scratch = nullptr;  // the moment and left blocks of a triple
    int64_t nscratch = 0;
    double* s7[6]{};                        // three-occupied H-bar blocks
    double* s8[6]{};                        // three-virtual H-bar blocks (three buffers in the low-memory code)
    bool io = false;                        // the low-memory code: the mixed-spin three-virtual blocks on INTERM2
    int code = 1, n4 = 10, n7 = 6, n8 = 6;  // the code and the counts of its arrays
    Cr23Den den;
};
struct Cr23Sums {
    double a = 0, b = 0, c = 0, d = 0;
};
// Words of the three codes (in memory, left blocks on disk, low memory); the NU^3 scratch of each
// is sized to hold the three-index blocks of NO NU^2 and NO^2 NU words as well.
int64_t lamb23_words();
int64_t mom23_words();
int64_t lamb23_io_words();
// The arrays of code 1 (in memory), 2 (left blocks on disk) or 3 (low memory) from the first word
// at; code 2 has one triples block, its left blocks going through LAMB23.
Lamb23Work lamb23_layout(double* at, int code);
// The four corrections A to D from the work files; lamb23 prints them with the summary and adds
// correction A to the correlation energy of CCENGY.
Cr23Sums lamb23_sums(int noa, int nua, int nob, int nub, const Lamb23Work& w, const double* eoa, const double* eva,
                     const double* eob, const double* evb);
void cr23_results(const Cr23Sums& s);
void lamb23(int noa, int nua, int nob, int nub, const Lamb23Work& w, const double* eoa, const double* eva,
            const double* eob, const double* evb);
void lamb23_io(int noa, int nua, int nob, int nub, const Lamb23Work& w, const double* eoa, const double* eva,
               const double* eob, const double* evb);
void mom23(int noa, int nua, int nob, int nub, const Lamb23Work& w, const double* eoa, const double* eva,
           const double* eob, const double* evb);

// The pieces of the amplitude equations: the denominators of the singles (t(i,a), or t(a,i) for
// denad1a) and of the doubles, the change sums (x (i,a,b,j) against y (a,i,b,j) for resnt2a and
// resntab; resnt2a and resnt2b over i < j, a < b only), the sum of squares, and the printers of
// the amplitudes above 0.025 in magnitude with the orbitals counted from the first MO.
void denadd1(int no, int nu, double* t, const double* eo, const double* ev);
void denad1a(int no, int nu, double* t, const double* eo, const double* ev);
void resnt1a(int no, int nu, const double* x, const double* y, double& sum);
void resnt1b(int no, int nu, const double* x, const double* y, double& sum);
void resnt2a(int no, int nu, const double* x, const double* y, double& sum);
void resnt2b(int no, int nu, const double* x, const double* y, double& sum);
void resntab(int noa, int nua, int nub, int nob, const double* x, const double* y, double& sum);
void resn1(int no, int nu, const double* x, double& sum);
void denadd2(int no, int nu, double* x, const double* eo, const double* ev);
void denadab(int noa, int nua, int nub, int nob, double* x, const double* eoa, const double* eob, const double* eva,
             const double* evb);
// The amplitude printers of both the right (T) and the left (LA) equations: every element above
// 0.025 in magnitude with the format given (the same-spin doubles over i < j, a < b).
void prt_open1(int no, int nu, const double* t, int ncore, const char* format);
void prt_open2same(int no, int nu, const double* t, int ncore, const char* format);
void prt_open2ab(int noa, int nua, int nob, int nub, const double* t, int ncore, const char* format);
void prt1a(int no, int nu, const double* t, int ncore);
void prt1b(int no, int nu, const double* t, int ncore);
void prt2aa(int no, int nu, const double* t, int ncore);
void prt2bb(int no, int nu, const double* t, int ncore);
void prt2ab(int noa, int nua, int nob, int nub, const double* t, int ncore);

}  // namespace korvid
