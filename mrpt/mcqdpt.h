// MC-QDPT (MRPT=MCQDPT of $MRMP): the $MCQDPT reader, the entry that runs one calculation on the
// MCSCF orbitals, and the small pieces of both that tests reach directly.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "core/records/mq2par.h"
#include "core/word.h"

namespace korvid {

// Reads, defaults, checks and stores $MCQDPT into MQ2PAR. group: the group name without the
// dollar sign ("MCQDPT"); vecgroup: the orbital group searched for when RDVECS is set
// (" $VEC   "); print: the summary and the state weights are printed. Stops the run after all
// checks when any fails.
void mqread(const Word8& group, const Word8& vecgroup, bool print);

// One MC-QDPT calculation: banner, the driver with every process keeping its own work files,
// closing line.
void mcqdpt(const Word8& group, const Word8& vecgroup);

// The state choice of $MCQDPT. kstate: the 100 entries as read, -1 where not given; nstate: as
// read, -1 when not given. Fills nstci, nstate and the selection flags; an entry left out inside
// 1..NSTCI is taken as selected (it counts as a state).
struct MqStates {
    int nstci = 1, nstate = 1, nsolut = 1;
    std::array<int32_t, MXMQST> kstate{};
};
MqStates mq_states(const std::array<int32_t, MXMQST>& kstate, int nstate, int nsolut);

// The weights of the selected states: swght gets WSTATE(s) of each selected state in order,
// wstate of the others is set to 0; with normalise both are divided by the sum. Returns the sum
// (not positive: no weights).
double mq_weights(const MqStates& st, std::array<double, MXMQST>& wstate, std::array<double, MXMQST>& swght,
                  bool normalise);

// Closes MCQD50 (kept) and the sequential work files with their dispositions (DELSCR deletes the
// scratch files); weighted: the REFWGT road; reduced: MCQD53 has become unit 52. Switches
// symmetry on again after a NOSYM run.
void mq_close_files(bool weighted, bool reduced);

// ---- orbitals (c: ngo x nmo, column-major) ----
// The packed lower triangle sp of a symmetric matrix of order n expanded to the square s.
void mqtrsq(const double* sp, double* s, int n);
// Orthonormality of the orbitals in the square overlap s: prints the check and every pair that
// misses by 1e-5 or more (master); false when any does.
bool mq_orthonormal(int iw, int ngo, int nmo, const double* c, const double* s);
// The orbitals of the calculation: " $VEC   " outside a transition run takes dictionary record
// 15; any other group is read from the input deck on unit lunin (columns 6 on of its cards),
// checked (not in check runs) and broadcast. s: square overlap.
void mqremo(int iw, int lpout, int lunin, const Word8& group, int ngo, int nmo, int inofmt, double* c, const double* s,
            int clnreq);
// NOSYM negative: the first nmo orbitals of c (ngo rows) labelled with Q (ngo x nqmt) and each
// projected onto its representation; s is the square overlap.
void mqclmo(int ngo, int nmo, int nqmt, double* q, const double* s, double* c);
// Representation labels (1..8, product rule by XOR of label - 1) of the nmo orbitals into isym;
// x holds Q (ngo x ngo) on entry and is overwritten; sp packed overlap. Stops for a non-abelian
// group or a component above 1e-3 on another representation; iswtch prints the table.
void mqmosy(int iw, int lpout, int iswtch, int ngo, int nmo, int32_t* isym, double* x, const double* sp,
            const double* c);

// The orbitals cin (labels isymin) in class order, grouped by representation inside each class,
// into cout / isymout, the blocks into MQSYLB; clnreq orthonormalises every block (metric sp,
// packed) and stops when two sorted orbitals still overlap by 1e-5 or more. w: ngo words.
void mqsord(int iw, int lpout, int ngo, int nmo, int nmofzc, int nmodoc, int nmoact, int nmoext, int clnreq,
            double* cout, const double* cin, int32_t* isymout, const int32_t* isymin, const double* sp, double* w);

// ---- printers (master only) ----
// Real / integer matrix, column-major with leading dimension lda; shape "TRIG" or "SYMM" prints
// the lower triangle.
void mqwmag(int iu, const double* a, int lda, int nrow, int ncol, const char* shape);
void mqwmai(int iu, const int32_t* ia, int lda, int nrow, int ncol, const char* shape);
// Orbitals with their energies.
void mqmowr(int iu, int ngo, int nmo, const double* e, const double* c);
// Orbitals as $VEC cards (the caller writes the heading and $END).
void mqpusq(int iu, int ngo, int nmo, int inofmt, const double* c);

// ---- storage routines of the stages ----
// Words for n items of type D (reals), I or L (4-byte integers or logicals, two a word) or Q
// (16-byte items); any other letter stops the run.
int64_t mqdsiz(int64_t n, char type);
// Returns the allocation counter and advances it by mqdsiz(n, type).
int64_t mqaddr(int64_t n, char type);
void mqinit(int64_t offset);
int64_t mqmnxt();
// Master only: seven 6-character labels over seven integers.
void mqdebg(int iw, const std::array<const char*, 7>& labels, const std::array<int64_t, 7>& values);

}  // namespace korvid
