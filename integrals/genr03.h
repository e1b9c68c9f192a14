// Rotated-axis engine for quartets of s, p, L and d shells with at least one d shell.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

// The class intermediates of one d quartet, summed over its primitive quartets: the scratch of the
// quartet in work, read only by its assembly. A quartet of one ket primitive pair whose assembly
// takes the lane-innermost copies (the 256-bit form of classes 17-21) forms only the words of the
// ket monomials outside the lane groups; the others keep what an earlier quartet left.
struct Ki4 {
    std::array<double, 2660> k{};
};
inline Ki4 KI4;

// Engine order and class of caller shell types t[0..3] (0 s, 1 p or L, 2 d; at least one d):
// at[p] is the caller shell (0..3) at engine position p. Returns the class 7..21.
int genr03_order(const int t[4], int at[4]);

// Computes the quartet of SHLG70 members 1-4 (shells of types s, p, L, d, at least one d) into
// blk (1296 doubles, engine order, strides 216, 36, 6, 1; components s 0, L 0-3 (s x y z),
// d 0-5 (xx yy zz xy xz yz), every d component normalised to one); FLIPS column 1 and SHLG70
// members 5-8 tell the engine order.
void genr03(double* blk);

// Ket primitive pairs the engine takes together (1, 2 or 4, the default; 0 for 4 without the
// 256-bit vector form). Every width gives the same bits; tests compare them.
void genr03_lanes(int width);

// Rotates the class's block from the local frame (r[row][col]: local axis row in molecular
// coordinates) to the molecular one, with the factor sqrt(3) on the xy, xz, yz components.
void r30s1d(int cls, double* blk, const double r[3][3]);

// Assembles the class's local-frame integrals from KI4 with D - C = (p, 0, q). planar: the four
// centres lie in the local xz plane (Cy = 0), so every intermediate with an odd power of y in its
// Hermite index is an exact zero; the outputs are those of the general form (the ones with an odd
// total power of y zero).
void mcdv(int cls, double* blk, double p, double q, bool planar = false);
// The same by walking the class's term table alone (the one-stage straight-line code of the
// smaller classes must give its very bits, the two-stage assembly of the larger ones its values to
// rounding).
void mcdv_walk(int cls, double* blk, double p, double q);

// The quartet loop's road through genr03: quartet (i j|k l) into the quartet buffer at the offset
// of the type in work, caller order, strides n^3, n^2, n, 1.
void rotated_axis_d_quartet(int i, int j, int k, int l, double* ghondo);

}  // namespace korvid
