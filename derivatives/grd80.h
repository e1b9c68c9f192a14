// Derivative integrals of s, p and L shell quartets in the molecular axes: the driver jkdg80 that
// builds a quartet's primitive-pair tables and screens it, and the two kernels grdg80 (short
// primitive lists) and grdper (long ones) that add the contracted derivatives of three centres.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

struct DerQuartet;

// Cut-offs and flags of the derivative code, set by the gradient driver at every call.
struct Dshlt {
    double blkcut = 1.0e-12;   // quartet: largest KL bound times largest density factor
    double paircut = 1.0e-12;  // IJ pair: largest KL bound times the pair's bound
    // Primitive quartet, on the squared bound. 1e-20 (a bound of 1e-10) drops enough small
    // quartets to move a water gradient by 2e-8; this keeps it near rounding.
    double primcut = 1.0e-26;
    bool print = false;        // check print of every quartet (EXETYP=GRD2 or NPRINT=-4)
};
inline Dshlt DSHLT;

// Density factors D(a,b,c,d) of the quartet in hand, components 1 s, 2..4 x, y, z of the
// reordered shells I, J, K, L; entry a + 4(b-1) + 16(c-1) + 64(d-1) (here 0-based).
inline std::array<double, 256> GSPG80{};

// 1 for an s shell, 4 for a p or L shell, of the four reordered shells.
struct Indd80 {
    int v[4] = {1, 1, 1, 1};
};
inline Indd80 INDD80;

// Primitive quartets (kept IJ pairs times kept KL pairs) from which classes 3..6 go to grdper.
inline constexpr int LIMG80[4] = {8, 8, 20, 20};

// Pair tables are 30 x 30 positions: a shell with more primitives takes the Rys path.
inline constexpr int MXPRIM80 = 30;

// The pair tables of one side of the quartet, position 30 (i - i0) + (j - j0).
struct Pair80 {
    std::array<double, 900> rz, rz2, az, aaz2, aa2z, f, v2;  // 1/z, 1/2z, a1/z, a1a2/z^2, 2a1a2/z, F, bound^2
    std::array<double, 3 * 900> p;                           // pair centre
};

// Geometry, pair tables and the quartet gradient block of the quartet in hand.
struct Jmsg80 {
    double pi4 = 0.785398163397448, pi252 = 34.9868366552497;
    double a[3], b[3], ab[3], ab2;
    double c[3], d[3], cd[3], cd2;
    double fd[3][4];  // fd[x][centre]: derivatives of A, B, C, D
    double gmax;      // largest KL pair bound
    Pair80 ij, kl;
    int first[4], last[4];
    double cs[4][30], cp[4][30];  // s and p coefficients by primitive offset (s part 0 on a p shell)
    bool iandj, kandl, same;
};
inline Jmsg80 JMSG80;

// Adds the quartet's derivatives into grad (3 per atom). The shells are in kernel order (types
// falling within each pair and from bra to ket) and GSPG80, INDD80 are filled for them.
void jkdg80(double dmax, int i, int j, int k, int l, int jtype, int iat, int jat, int kat, int lat, double* grad);
// The kernels: add the A, B and C derivatives into JMSG80.fd; n is the highest Boys order.
void grdg80(const double* gsp, int jtype, int n);
void grdper(const double* gsp, int jtype, int n);
// Which kernel jkdg80 chose for the last quartet it ran (0 none, 1 grdg80, 2 grdper).
inline int GRD80_LAST_KERNEL = 0;

// Whether the quartet in hand (shells of type s, p or L, at most 30 primitives each) takes the
// rotated-axis path.
bool jkdg80_fits(const DerQuartet& q);
// The quartet of the gradient driver on the rotated-axis path: its listed density factors dab
// (normalised, as the Rys kernel takes them) become the full factors of the reordered shells
// times the quartet weight, then jkdg80 runs.
void jkdg80_quartet(const DerQuartet& q, const double* dab, double weight, double dmax, double* grad);

}  // namespace korvid
