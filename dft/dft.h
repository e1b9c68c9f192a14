// Kohn-Sham DFT on atom-centred grids: the run parameters read from $DFT, the functional chosen
// from the catalogue, the exchange-correlation pieces and the molecular grid.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "core/records/nlrc.h"
#include "core/word.h"

namespace korvid {

// Grid-free functional weights and run parameters; hfxfrc is the exact-exchange fraction.
struct Dftpar {
    double gfkind = 0, xlwgt = 0, hfxfrc = 0, wb88 = 0, wdkx = 0, wcama = 0, wcamb = 0, wwig = 0, wws = 0,
           wwexp = 0, wvwn = 0, wpwlc = 0, wlyp = 0;
    std::array<double, 6> wrsv{};
    double auxset = 0;
    std::array<double, 3> gfenrg{};
    int32_t idft34 = 4, nauxbf = 0, nauxsh = 0;
    int32_t gfmeth = 0;  // $DFT METHOD=GRIDFREE (kept by a fragment run without a functional too)
};
inline Dftpar DFTPAR;

// Grid controls: fine (nrad, nthe, nphi) and coarse (…0) sizes, thresholds and the switch levels.
struct Dfgrid {
    double thresh = 0, gthre = 1, swoff = 5.0e-3, switch_ = 3.0e-4;
    std::array<double, 138> radii{};  // by element number, 1..137
    int32_t gridon = 0, nrad = 96, nthe = 0, nphi = 0, nrad0 = 0, nthe0 = 0, nphi0 = 0;
    std::array<int32_t, 11> nang{}, nang0{};  // 1..10
    int32_t sg1 = 0;
};
inline Dfgrid DFGRID;

// Lebedev point counts of the fine and coarse grids by pruning region (1..10).
struct Dfleb {
    std::array<int32_t, 11> nleb{}, nleb0{};
};
inline Dfleb DFLEB;

struct Metgga {
    int32_t tauon = 0;
    int32_t prttau = 0;
};
inline Metgga METGGA;


// The functional of the grid method: exchange and correlation ids, weights, the OP parameter.
struct Dftexc {
    double pival = 3.141592653589793;
    double slwgt = 1, gxwgt = 1, c1wgt = 1, c2wgt = 1, qop = 0;
    int32_t ixfun = 0, icfun = 0, npffg = 0;
};
inline Dftexc DFTEXC;

struct Cx3lyp { double wpw91x = 1; };
inline Cx3lyp CX3LYP;
struct Cpbe0 { double wpbex = 1; };
inline Cpbe0 CPBE0;
struct Cpw91l { double wpw92c = 1; };
inline Cpw91l CPW91L;
struct Cm05 { double wm05x = 1; int32_t m05set = 0; };
inline Cm05 CM05;
struct Cm06 { int32_t m06set = 0; };
inline Cm06 CM06;
struct Exfact { double optxa2 = 1.43169; };
inline Exfact EXFACT;

// Reads $DFT; arg is a DFTTYP of the caller or "NONE".
void dftinp(const Word8& arg);
// The catalogue: turns DFTTYP (and PFTYP for PFREE exchange) into the functional; prints the options.
void inpgdft(const Word8& dfttyp, const Word8& pftyp);
// Whether the grid-free method has the functional w.
bool gridfree_has(const Word8& w);
// A grid-free run's functional becomes w (a fragment layer's), on the run's auxiliary basis and
// integral kind; prints the options as $DFT does.
void gridfree_functional(const Word8& w);
// Printed names of the chosen exchange and correlation.
void rnamexc(std::string& xname, std::string& cname);
void inppfree(const Word8& pftyp);
void refpfree(std::string& kname);
// Number of leading letters and digits of a word.
int lenxc(const Word8& w);

// The point record handed to the functional pieces (slots numbered as the grid code counts them).
struct XcPoint {
    double ra = 0, rb = 0, wt = 0, saa = 0, sbb = 0, sab = 0;
    double ga[3] = {0, 0, 0}, gb[3] = {0, 0, 0};
    double ex1 = 0, ex2 = 0;                 // weighted exchange energy parts
    double vra = 0, vga[3] = {0, 0, 0};      // d e / d rho_a, d e / d grad rho_a
    double vrb = 0, vgb[3] = {0, 0, 0};
    double ec = 0;                           // weighted correlation energy
    double taua[3] = {0, 0, 0}, vtaua = 0, taub[3] = {0, 0, 0}, vtaub = 0;
};
// K_alpha, K_beta, dK_alpha/dx_alpha, dK_beta/dx_beta of the exchange piece, for OP.
using XcScratch = std::array<double, 4>;

// Closed- (RHF, GVB) and open-shell (UHF, ROHF) flags from SCFTYP.
void xc_flags(int& rks, int& uks);
void lsdslt(int rks, int uks, XcPoint& p, XcScratch& s);
void b88xf(int rks, int uks, XcPoint& p, XcScratch& s);
void g96xf(int rks, int uks, XcPoint& p, XcScratch& s);
void optxxf(int rks, int uks, XcPoint& p);
void pbexfop(int rks, int uks, XcPoint& p, XcScratch& s);
void lypcf(int rks, int uks, int nb, XcPoint& p);
void opcor(int rks, int uks, XcPoint& p, const XcScratch& s);
void vwn5cf(int rks, int uks, XcPoint& p);
// Pieces that fold one point of a batch kernel into the point record (first derivatives).
void pw91xf(int rks, int uks, XcPoint& p);
void pw91cf(int rks, int uks, XcPoint& p);
void pbecf(int rks, int uks, XcPoint& p);
void p86cf(int rks, int uks, XcPoint& p);
void nwpw91cf(int rks, int uks, XcPoint& p);
void vwn1cf(int rks, int uks, XcPoint& p);
void pw91ldacf(int rks, int uks, XcPoint& p);
void pz81cf(int rks, int uks, XcPoint& p);
// PFREE exchange and its kinetic-energy model chosen by NPFFG: t and dt/dx at x.
void pfree(int rks, int uks, XcPoint& p, XcScratch& s);
void kinetic(double x, double x2, double ct, double& t, double& dt);
// erf(x) to about 3e-7 relative, and exp(x) - 1 by its series to x^16.
double dfterf(double x);
double tayexp(double x);
// Long-range correction: replaces the exchange of each spin by its short-range part, from the
// factors K and dK/dx in s (unattenuated), the local part weighted by wl and the gradient part by
// wg; grad is false for the local piece (no gradient dependence). erfn is the error function of
// the attenuation (the run's own dfterf; an exact one lets the form be checked on its own).
void lrcfun(int rks, int uks, XcPoint& p, const XcScratch& s, double wl, double wg, bool grad,
            double (*erfn)(double) = dfterf);
// The functional of the catalogue at one point: adds into the zeroed output slots of p.
void calcexc(XcPoint& p);
// calcexc at each of n points, with the same result at every point; the Slater, Becke-88, VWN5
// and LYP family takes its constants once for all of them.
void calcexc_points(XcPoint* p, int n);

// The Lebedev rule of n points: points (x,y,z) and weights summing to 1; any other n stops.
void lebptw(double* xyz, double* w, int n);
// True when the generator knows the n-point rule.
bool lebedev_known(int n);

}  // namespace korvid
