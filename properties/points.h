// Property requests at points ($ELDENS, $ELMOM, $ELPOT, $ELFLDG, $POINTS, $GRID) and their
// evaluators.
#pragma once
#include <array>
#include <cstdint>

#include "core/word.h"

namespace korvid {

// The property requests of the input groups.
struct Elprop {
    Word8 weden{"NUCLEI"}, wemom{"COMASS"}, wepot{"NUCLEI"}, wefld{"NUCLEI"};  // WHERE of each group
    int32_t ieden = 0, iemom = 1, iepot = 0, iefld = 0;                          // request levels
    int32_t morb = 0;                                                            // orbital of $ELDENS, 0 total
    int32_t ieout = 1, imout = 1, ipout = 1, ifout = 1;  // output codes: -1 PUNCH, 0 PAPER, 1 BOTH
    int32_t iedint = 0, iemint = 0, iepint = 0, iefint = 0;                      // integral prints
};
inline Elprop ELPROP;

// The points of $POINTS (bohr), indexed from 1.
inline constexpr int MXPNTS = 100;
struct Points {
    int32_t npoint = 0;  // 0 when the group is absent
    int32_t iunit = 1;   // -1 BOHR, 1 ANGS
    std::array<double, MXPNTS + 1> x{}, y{}, z{};
};
inline Points POINTS;

// The plotting grid of $GRID (bohr). xvec, yvec, zvec are the ends of the edges; a, b, c the step
// vectors once grid has run.
struct Grdpar {
    std::array<double, 3> origin{}, xvec{}, yvec{}, zvec{};
    std::array<double, 3> a{}, b{}, c{};
    double size = 0.25;
    int32_t ngrid = 0;  // nA nB, 0 when $GRID is absent
    int32_t iunit = 1;  // -1 BOHR, 1 ANGS
    int32_t na = 0, nb = 0, nc = 0;
    int32_t modgrd = 0;
};
inline Grdpar GRDPAR;

// Reads the property groups (input phase) and prints the request summary.
void propin();
void inppgs();
void inpeld();
void inpelf();
void inpelm();
void inpelp();
void grid();
// error = 0 when the WHERE word is usable for the group, 1 (message printed) when refused.
void chkloc(const Word8& group, const Word8& where, int32_t& error);
// The i-th place (from 1) of the set `where`; done = 1 past the last one.
void point(const Word8& where, int i, double& x, double& y, double& z, int32_t& done);
// Centre of mass and centre of nuclear charge, bohr.
void calcom(double& x, double& y, double& z);
void calcoc(double& x, double& y, double& z);

// The property matrices of `what` at the point of XYZPRP, at the field and moment orders of
// ELPROP (see prcalc_order).
void prcalc(const Word8& what, double* prop, double* work, int nprp, int64_t l2, int distributed);

// Evaluators called by the property driver.
void elmomc();
void eldenc();
void elfldc();
// Square of orbital morb (record 15) contracted with the packed d; ia and v are scratch of n and
// n*n words.
void calcmo(int morb, const double* d, double* v, int32_t* ia, int n, double& value);

}  // namespace korvid
