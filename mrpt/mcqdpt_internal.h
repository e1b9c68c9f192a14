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
// The listing of the spin functions and configurations (with their CSF ranges) on a formatted
// unit, rewound first; master only.
void mqpcnf(int unit, int ndoub, const MqCsfSpace& sp);
// Hash of an occupation vector into 1..hs.
int mqhash(const int32_t* v, int n, int hs);
// Condensed labels: icsfnw of every CSF singly connected to a flagged CSF (csfsym nonzero), 0 for
// the others; returns their count and prints it.
int mqcond(int iw, int lpout, int iselct, const MqCsfSpace& sp, const std::vector<int32_t>& csfsym,
           std::vector<int32_t>& icsfnw);

// ---- coupling-constant records (one packing record, then labels and values) ----
int mq_pack_code(int64_t n, const int32_t* labels);
// Writes n labels (packed in place: the caller's labels are overwritten) and v values.
void mqgenw(int unit, int64_t n, int64_t v, int32_t* labels, const double* values);
// Reads back what mqgenw wrote with the same n and v.
void mqgenr(int unit, int64_t n, int64_t v, int32_t* labels, double* values);
void mqgnw2(int unit, int64_t m, int64_t v, const int32_t* words, const double* values);
void mqgnr2(int unit, int64_t m, int64_t v, int32_t* words, double* values);
void mqmatw(int unit, int64_t n, const double* values);
void mqmatr(int unit, int64_t n, double* values);

// ---- one-body coupling constants ----
// The step codes of CSF (configuration c, spin function f) over the active orbitals: 1 empty,
// 2 single coupled up, 3 single coupled down, 4 double.
void mq_step_codes(const MqCsfSpace& sp, int c, int f, int32_t* code);
// <M|E_zw|N> for the walks m (the smaller CSF) and n over na active orbitals: false when they
// are not singly connected; z < w are 0-based active orbitals.
bool mq_walk_coupling(const int32_t* m, const int32_t* n, int na, int& z, int& w, double& value);
struct MqEntry {
    int32_t i, j, p, q;  // <i|E_pq|j>, absolute orbital numbers
    double v;
};
// The entries of CSF i in file order: diagonal ones, then by q, p and j.
std::vector<MqEntry> mq_csf_couplings(const MqCsfSpace& sp, int ndoub, int i);
// The CAS-CI coupling-constant file on unit; returns the entries of all CSFs; MQFT02 gets this
// process's counts. More than maxcsf entries for one CSF stops the run.
int64_t mqcig1(int iw, int lpout, int unit, int maxcsf, int ndoub, const MqCsfSpace& sp);

// The entries (b, f', f) = <c' f'|E_ab|c f> of the PT file for orbital a (absolute) and
// configuration c, in file order: diagonal ones, then by b, f' and f.
struct MqPtEntry {
    int32_t b, f2, f;
    double v;
};
std::vector<MqPtEntry> mq_pt_entries(const MqCsfSpace& sp, int ndoub, int a, int c);
// The PT one-particle coupling-constant file on unit: blocks of at most length entries per
// (a, c), flag 100 (more follow), 10, 1 or 0 (the end of the file).
void mqptg1(int iw, int lpout, int unit, int ndoub, int length, const MqCsfSpace& sp);

// ---- reduction of the PT coupling-constant file ----
// Step one: the configurations (marks, 1..nocf; slot 0 unused) that one active excitation
// connects with a configuration holding a flagged CSF; their blocks of unit lunfin go to unit
// lunfou with the flags rewritten, the counts into MQFTB2. Step two keeps only the
// configurations that hold a flagged CSF themselves, counts into MQFTC2.
std::vector<int32_t> mqocf1(int iw, int lpout, int lunfin, int lunfou, int ndoub, const MqCsfSpace& sp,
                            const std::vector<int32_t>& csfsym);
std::vector<int32_t> mqocf2(int iw, int lpout, int lunfin, int lunfou, int ndoub, const MqCsfSpace& sp,
                            const std::vector<int32_t>& csfsym);

// ---- CSF symmetry, selection and state prints ----
// CSFSYM: 1 for the CSFs whose configuration has the symmetry istsym (product of the labels of
// its singly occupied active orbitals; isym indexed by orbital from 0); none stops the run.
std::vector<int32_t> mqsym(int iw, int lpout, int ndoub, int istsym, const MqCsfSpace& sp,
                           const std::vector<int32_t>& isym);
// The flagged CSFs with a coefficient above sqrt(thrwgt) in some state (ci: ncsf x nstate).
std::vector<int32_t> mqslt2(int iw, int lpout, int ncsf, int nstate, double thrwgt, const double* ci,
                            const std::vector<int32_t>& csfsym);
// The states with their CSFs above 0.05 as occupancy strings (master).
void mqprwf(int iw, int nstate, const MqCsfSpace& sp, const double* e, const double* ci);
// The nprt largest distinct coefficient magnitudes of each state (idx, coef: nprt x nstate).
void mqmxwr(int iw, int ncsf, int nstate, int nprt, const double* ci, int32_t* idx, double* coef);

}  // namespace korvid
