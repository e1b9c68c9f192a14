// The GUGA CI: the distinct row table and its file, the CI integral sort, the loop-driven
// Hamiltonian and the Davidson diagonalisation, each step reading the files the one before it
// left (DRTFILE, MOINTS, CIINTS, WORK15 and WORK16, CIVECTR).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/word.h"

namespace korvid {

// The DRT input and the distinct row table, written to DRTFILE. print -23 only reads and checks
// the input group; -5 prints nothing but errors; 1 or more adds the detailed report.
void drtgen(int32_t print, const Word8& group);

// Renumbers n irrep indices in place from the program's order to the order of the determinant
// CI's symmetry tables (C2H 2<->4, D2 3<->4, D2H 2<->5 and 3<->8).
void gajasw(int32_t* irr, int n, const Word8& group);

// Sorts the MO integrals of MOINTS (or of the distributed array) into the integral groups of
// the loop-driven Hamiltonian on CIINTS.
void gugsrt(int32_t print, int32_t distrib);

// The loop-driven Hamiltonian: diagonal elements to WORK15, off-diagonal ones to WORK16.
void gugaem(int32_t print);

// Davidson diagonalisation of the Hamiltonian on WORK15 and WORK16; CI vectors to CIVECTR,
// energies to ENRGYS and dictionary record 2.
void gugadg(int32_t print);

// Invalidates the CI vectors on CIVECTR (a record of two zeros).
void erasci();

// The tables of a distinct row table as the DRT file holds them (records 1 and 3 to 23).
// Arrays over rows, levels and walks are indexed from 1 (element 0 unused); the four-column
// tables (arcs, arc weights) hold column d (step d = 1..4) at [(d-1)*nrows + row].
struct DrtTables {
    // Record 1.
    int32_t nmo = 0, norbs = 0, nsym = 1, nrows = 0, nwks = 0, lev1 = 1, mxneme = 0, ione = 1, iexcit = 0, iextcd = 0,
            intact = 0, ncore = 0;
    std::vector<double> label;                               // record 2: ten 8-character words
    std::vector<int32_t> levlmo, symlev, nrowl, nrow0;       // 8192 + 1 each
    std::vector<int32_t> a, b, isym, nlwks, nuwks, puwk;     // nrows + 1
    std::vector<int32_t> index;                              // nwks + 1
    std::vector<int32_t> arc, y;                             // 4*nrows + 1
    int32_t ngroup = 0, nblock = 0, mxnint = 0, nintot = 0;  // record 16
    std::vector<int32_t> ijadd, ijgrp;                       // norbs(norbs+1)/2 + 1
    std::vector<int32_t> kadd, ladd;                         // nsym*norbs + 1
    std::vector<int32_t> blki, blkjmn, blkjmx;               // 200 + 1
    int32_t& arcs(int row, int step) { return arc[size_t(step - 1) * nrows + row]; }
    int32_t arcs(int row, int step) const { return arc[size_t(step - 1) * nrows + row]; }
    int32_t wt(int row, int step) const { return y[size_t(step - 1) * nrows + row]; }
};

// Reads the DRT file on unit from its start (records 1 to 23) into d, rewinding it after.
void read_drt(int unit, DrtTables& d);

// The header (twelve words) and the label (ten words) of the DRT file, read from its start.
void rddrt(int unit, int32_t* header, double* label);
// With the DRT file after its record 2: the MO levels, level irreps, rows per level, first rows,
// b values, lower, upper and first-upper walk counts, the indexing array, arcs and arc weights
// (records 3 to 15); d.nrows and d.nwks must hold the header's counts.
void drtdm(DrtTables& d, int unit);

// One one-particle loop as the density module receives it; pool positions are 1-based words.
struct Loops1 {
    double value = 0;    // product of the segment values
    int32_t nwks = 0;    // CSFs
    int32_t norbs = 0;   // DRT orbital levels
    int32_t row = 0;     // head orbital level, the density row
    int32_t col = 0;     // tail orbital level, never above the row
    int32_t bra = 0;     // bra walk index
    int32_t ket = 0;     // ket walk index
    int32_t nuwk = 0;    // upper walks of the head row
    int32_t nlwk = 0;    // lower walks of the row where the paths meet
    int64_t ixbase = 0;  // pool word before the indexing array (8-byte entries: pool positions of coefficients)
    int64_t dmbase = 0;  // pool word of the level-ordered density
};
inline Loops1 LOOPS1;

// The density module: clear the density, add the loop in LOOPS1, close one root.
void initdm();
void makedm();
void closdm();
// Every one-particle loop of the table, each handed to makedm.
void loopy1(const DrtTables& d);
// The same walk, each loop (in LOOPS1: value, row, col, bra, ket, nuwk, nlwk) handed to report.
void loop_walk1(const DrtTables& d, const std::function<void()>& report);
// The level-ordered one-particle density (packed over the levels) of the CI vector c.
void guga_dm1(const DrtTables& d, const double* c, double* dm1);

// The one-particle density, natural orbitals and property densities of the CI roots ($GUGDM).
void gugadm(int32_t print);

// The state-averaged two-particle density ($GUGDM2): accumulated from the loops on WORK15, then
// labelled (lab2dm) and put in canonical order (ord2dm) on WORK15 with the one-particle density.
void gug2dm(int32_t print);
// The state of the transition densities: the kept WSTATE weights (normalised) and their roots;
// one state when gug2tm returns. TM2BUG keeps the root last checked against CIVECTR.
struct Tm2avg {
    std::array<double, 100> weight{};
    std::array<int32_t, 100> state{};
    int32_t navg = 0;
};
inline Tm2avg TM2AVG;
inline int32_t TM2BUG = 0;
// The one- and two-particle transition densities between the state of $GUGDM2 (one root of
// CIVECTR) and every CSF: on WORK16 one record per orbital element (kind 1: 0, 0, i, j; kind 2:
// i, j, k, l; then NCSF values), contracted with the state's vector they give its densities.
void gug2tm(int32_t print);
// WORK15's groups of NCSF-columns (after its header) to those records on WORK16.
void srt2tm(int ncsf, int32_t print, int32_t nword, int ngroups, int nxnint, int u11, int u15, int u16);
// WORK15's density groups to labelled elements on WORK16, the one-particle density taken out
// (dictionary records 320 and 68, and the record after the elements).
void lab2dm(int32_t print, double cutoff);
// WORK16's labelled elements to WORK15 in canonical order, then the one-particle density; in
// memory unless nomem or the memory say otherwise, else by a bin sort through DASORT.
void ord2dm(int32_t print, int32_t ndar, int32_t ldar, int32_t nboxmx, int32_t nword, int norbs, int ncore,
            int64_t nintmx, int32_t nomem);

// The ordered MO-basis two-particle density of WORK15 back-transformed to the AO basis ($TRFDM2)
// and written to WORK16 by symmetry-unique shell quartet: in memory, or with the AO elements
// sorted through DASORT, or transformed in strips through DASORT as well.
void trf2dm();
// WORK16 from the AO-basis density d (d(m, m') for AO pairs m <= m', leading dimension l2).
void wt2dm0(int unit, int num, int64_t l2, const double* d, double cutoff, bool debug, bool print);
// The bin sort of the unsorted AO elements on WORK15 into WORK16.
void grddm2(int32_t ndar, int32_t ldar, int32_t nboxmx, int32_t nword, double cutoff, bool detail, bool debug,
            bool print);

// Step vectors (one step 1..4 per level, level 1 first) of every walk of the table, in CSF
// order: walk k is CSF k.
std::vector<std::vector<int8_t>> drt_csfs(const DrtTables& d);

// The expansion of a CSF in primitive spin functions of its open shells (1 alpha, 2 beta), for
// the multiplicity mult (M = S): functions f (nopen entries each) and their coefficients.
void spnfnc(int nopen, int mult, const int* iocc, std::vector<std::vector<int>>& fns, std::vector<double>& coef);
// A determinant as signed orbital numbers (+ alpha, - beta) from a step vector over orbitals,
// one spin per open shell, and the orbital number of each position.
std::vector<int> makdet(int n, const int* steps, const int* spins, const int* orbs);
// Sorts a determinant into canonical order (alpha orbitals ascending, then beta ascending) by
// neighbour exchanges; returns the permutation sign.
int detreor(std::vector<int>& det);
// Position (from 1) of det in the list, appending it when absent; stops past maxdet.
int ifindet(const std::vector<int>& det, std::vector<std::vector<int>>& list, int maxdet);

}  // namespace korvid
