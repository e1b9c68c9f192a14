// Pieces of the MC-QDPT configuration space shared by its stages and their tests.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace korvid {

// A distinct row table: rows 1..maxrow level by level (row 1 the head), arcs by step d (1..ndir)
// towards the tail (l) and the head (k), arc weights y (lexical index) and yp, walk counts xbar
// (row to tail) and xp (head to row).
struct MqGraph {
    int nlev = 0, ndoub = 0, ndir = 3, maxrow = 0;
    bool spin = false;
    std::vector<int32_t> ne, k, l, nrow, ioff;
    std::vector<int64_t> y, yp, xbar, xp;
    int32_t& kk(int d, int r) { return k[size_t(4 * r + d)]; }
    int32_t& ll(int d, int r) { return l[size_t(4 * r + d)]; }
    int32_t ll(int d, int r) const { return l[size_t(4 * r + d)]; }
    int64_t& yy(int d, int r) { return y[size_t(4 * r + d)]; }
    int64_t yy(int d, int r) const { return y[size_t(4 * r + d)]; }
    int64_t& yyp(int d, int r) { return yp[size_t(4 * r + d)]; }
};

// The orbital graph (spin false: levels are orbitals, steps empty/single/double) or the spin
// graph (levels are open shells, steps down/up); more rows than maxrow stops the run.
MqGraph mqcndr(int iw, int lpout, int nel, int mult, int nlev, int ndoub, int maxrow, bool spin);
void mqchai(int iw, int lpout, MqGraph& g);
// The walks, one column of nlev - ndoub + 1 entries each, in lexical order. Orbital graph: the
// last entry is the open-shell count and configurations with fewer than mult - 1 open shells are
// dropped; spin graph: the columns are sorted increasingly from level 1. nkept: columns kept.
std::vector<int32_t> mqref(int iw, int lpout, int mult, const MqGraph& g, int& nkept);
void mqrefp(int iw, int nlev, int ndoub, int nkept, const std::vector<int32_t>& walks);
void mqrefs(int iw, int nlev, int nspf, const std::vector<int32_t>& walks);

// Spin functions of n open shells (0..20) for multiplicity m (1..22); 0 outside.
int32_t mq_nspinf(int n, int m);

// The CSF space of the active space: the tables of MCQD50 records 1 to 6.
struct MqCsfSpace {
    int nocf = 0, maxsoc = 0, maxspf = 0, ncsf = 0, nocfi = 0, nmoact = 0;
    std::vector<int32_t> iocc;   // (nmoact+1) x nocf
    std::vector<int32_t> ispin;  // (maxsoc+1) x maxspf
    std::vector<int32_t> nsnsf;  // 0..nocf
    std::vector<int32_t> iocsf;  // 2 x ncsf
    std::vector<int32_t> i1ex1;  // nmoact x (nocf+1), column 0 zero
    std::vector<int32_t> i1ex2;  // nmoact x (nocfi+1), column 0 zero
    std::vector<int32_t> iocci;  // (nmoact+1) x nocfi
};
// Builds the space (check: the label and excitation tables are left zero) and prints the counts;
// stops when no configuration is left or a count check fails.
MqCsfSpace mq_csf_space(int iw, int lpout, int mult, int nel, int norb, int maxrow, int ndoub, bool check);
// mq_csf_space, then MCQD50 records 1 to 6.
MqCsfSpace mqconf(int iw, int lpout, int mult, int nel, int norb, int maxrow, int ndoub, bool check);
// n 4-byte integers of v as MCQD50 record nrec (two to a word).
void mq_write_ints(int nrec, const std::vector<int32_t>& v, int64_t n);
// Hash of an occupation vector into 1..hs.
int mqhash(const int32_t* v, int n, int hs);
// Condensed labels: icsfnw of every CSF singly connected to a flagged CSF (csfsym nonzero), 0 for
// the others; returns their count and prints it.
int mqcond(int iw, int lpout, int iselct, const MqCsfSpace& sp, const std::vector<int32_t>& csfsym,
           std::vector<int32_t>& icsfnw);

}  // namespace korvid
