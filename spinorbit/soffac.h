// The spin-orbit form factors between the CSFs of two CI blocks for one spin component: CSF
// pairs dealt out over the processes, their determinant pairs evaluated (spinorbit/soffkern.h)
// and the results sorted into one record of DAFL30 per orbital pair or quadruple.
//
// CSF list of a block (32-bit integers): word 0 the number of CSFs N; CSF i then starts at a
// header word (bits 12 and up the occupation signature in the determinant layout, bits 0-11 the
// determinant count nd), a link word (the 1-based position just before the next CSF's header)
// and nd determinant words.
//
// Bin record B + k (k from 1, one-particle bins first) holds entries of two words: the label
// (bra CSF x 65536 + ket CSF, CSFs from 1, as a 32-bit integer in the first four bytes) and the
// form factor.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "spinorbit/soffkern.h"

namespace korvid {

// One determinant of a CSF's expansion: occupation (2 NACT bits) and coefficient.
struct SoFfDet {
    uint32_t occ = 0;
    double c = 0;
};
// The CSF list of a block from the determinant expansions of its CSFs; the coefficients go into
// the shared table coef (unique values, at most 4096). The occupation signature of a header
// sets both spin bits of a doubly occupied orbital and the alpha bit of a singly occupied one,
// so that two signatures differ in no more bits than any two of their determinants.
std::vector<int32_t> so_ff_csf_list(int nact, const std::vector<std::vector<SoFfDet>>& csfs, std::vector<double>& coef);

// The determinant expansion of one GUGA CSF (step vector over nact levels, 1 empty, 2 up,
// 3 down, 4 doubly occupied; orbs: the active orbital of each level) at the spin projection
// M = S (variant 0) or M = S - 1 (variant 1; a singlet keeps M = 0), in the determinant layout,
// each determinant's sign that of alpha orbitals ascending, then beta ascending.
std::vector<SoFfDet> so_ff_csf_dets(int nact, const int32_t* steps, const int32_t* orbs, int mult, int variant);

// The list variants of the bra and the ket block for component comp (1, 0, -1); sm: the two
// blocks have the same multiplicity.
void so_ff_variants(bool sm, int comp, int& vbra, int& vket);

// The predicted bin capacity RECLEN of nact active orbitals on nproc processes (lb 1 dynamic,
// 0 static balancing); the master prints the parallel correction.
int64_t so_ff_reclen(int nact, int nproc, int lb, bool print);

// Header positions (0-based, into list) of every CSF of a list.
std::vector<int64_t> so_ff_headers(const std::vector<int32_t>& list);

// True when the occupation signatures of two headers differ in more than 5 spin-orbitals.
bool compar(int32_t hbra, int32_t hket, int nact);

struct SoFfPass {
    int nact = 0;
    int64_t nbuf = 0;       // words of each bin's sort buffer (even)
    int64_t reclen = 0;     // words a bin record may hold; the counting pass sets it
    int64_t lphys = 2048;   // physical record length of DAFL30
    int base = 0;           // record base B of the component
    int component = 0;      // for the report line
    bool slowff = false;    // read, append and rewrite whole records
    int lb = 0;             // 1: CSFs by the shared counter
    double tau = 1e-6;      // form factors below are dropped
    bool debug = false, report = false;
    int ncoef = 0;          // entries of the coefficient table (debug print)
    std::string action = "NORMAL";
    int32_t* ioda = nullptr;  // DAFL30 index
};

// One pass over the CSF pairs of this process. mode 0 writes the bins with RECLEN as their
// declared length; mode 1 (counting pass) writes nothing and sets RECLEN to the largest bin;
// mode 2 (second pass) writes records of exactly the counts in known and must reproduce them.
// ibinp gets the words stored per bin by this process. coef: the coefficient table of the
// determinant words.
void cimat(SoFfPass& p, const std::vector<int32_t>& bra, const std::vector<int32_t>& ket, const double* coef,
           std::vector<int32_t>& ibinp, const std::vector<int32_t>& known, int mode);

// One component: one pass, or with savdsk the counting pass and the second pass; opens DAFL30
// (nrec records of RECLEN words) under ACTION NORMAL. ibinp ends with the counts of the bins
// written, known with the counts of the counting pass (savdsk).
void soffac(SoFfPass& p, const std::vector<int32_t>& bra, const std::vector<int32_t>& ket, const double* coef,
            std::vector<int32_t>& ibinp, std::vector<int32_t>& known, bool savdsk, int nrec);

// The one- and two-particle transition densities of one component from the bins of this process
// (word counts ibinp): g1(k, n, m) over the NACT^2 pairs and g2(k, n, m) over the NACT^4
// quadruples, bra state n and ket state m up to mxst, summed over the processes. cbra and cket
// hold the CI vectors by columns (leading dimension ld); same: a block with itself, for which
// only m >= n is filled. When the two blocks use different orbital sets, occ (the packed ket
// occupations, 2 bits per active orbital: 0 empty, 1 single, 3 double, orbital 1 highest) and
// weight (one factor per active orbital) give every entry the product of the weights of the
// ket electrons the operator leaves in place.
void gammso(const SoFfPass& p, const std::vector<int32_t>& ibinp, const double* cbra, int nbra, const double* cket,
            int nket, int ld, bool same, int mxst, std::vector<double>& g1, std::vector<double>& g2,
            const int32_t* occ = nullptr, const double* weight = nullptr);

// The spectator weight of one entry: the ket occupation occ with the toggle word t applied;
// distinct: the two orbitals of the entry differ (one-particle p != q, two-particle s != r).
double so_ff_weight(uint32_t occ, uint32_t t, bool distinct, int nact, const double* weight);

// The report print of every stored bin of this process: one line per entry, label in octal.
void outfb(const SoFfPass& p, const std::vector<int32_t>& ibinp);

// Reads bin k (from 1) of base b back: labels and values.
void so_ff_read_bin(const SoFfPass& p, int k, int32_t words, std::vector<int32_t>& labels,
                    std::vector<double>& values);

}  // namespace korvid
