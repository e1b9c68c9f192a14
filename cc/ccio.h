// Record input and output of the coupled-cluster work files: direct-access files of fixed-length
// records of 8-byte words, record 1 at the start of the file. A routine moves one or a few whole
// records between a file and the caller's array; the rearranging readers copy a record from the
// scratch buffer into their target with an index map.
#pragma once
#include <cstdint>
#include <functional>

namespace korvid {

// Opens the unit (1..99) under the generic name with records of lrecl words, through ccopen; the
// record length stays with the unit until it is closed.
void cc_open(int unit, int64_t lrecl, const char* name);
// The unit's records stay in memory from now on, up to max_words of them (an open unit of fixed
// record length whose file this process writes): a write goes to memory, a read of a record
// written since comes from there, and the file gets the records as those writes would have left
// it when the unit is closed ("KEEP"), opened again or its size asked, or when a new record would
// pass max_words (then the unit goes back to its file). A "DELETE" close drops them.
void cc_hold(int unit, int64_t max_words);
// The same for records first..last only (max_words their words); the others go to the file.
void cc_hold_records(int unit, int64_t first, int64_t last);
bool cc_held(int unit);
// No reader of the held records follows: they are dropped without reaching the file, and a read
// of one of them stops the run (as a record of cc_deferred_drop). Held records that are not one
// run of record numbers go to the file instead (false then).
bool cc_held_drop(int unit);
// The same for held records first..last alone, the unit held still for the others: false, with
// nothing changed, when one of them is not in memory or the unit has records left for their
// writer (cc_defer).
bool cc_held_drop_records(int unit, int64_t first, int64_t last);
// The first n words of record rec where they are held in memory, for a reader that needs no copy;
// nullptr when the file has them (or a part). Good until the unit is next written, dropped,
// unheld or closed.
const double* cc_held_words(int unit, int64_t rec, int64_t n);
// The held records to the file now; the unit is no longer held.
void cc_unhold(int unit);
// Closes through ccclos ("KEEP" or "DELETE").
void cc_close(int unit, const char* status);
// Record length of an open unit (0 when none).
int64_t cc_reclen(int unit);
// Size of the unit's file in words (0 when empty or not open on this process).
int64_t cc_file_words(int unit);

// Records first..last of a unit left unwritten by their writer, which can still make them: the
// first read of one of them runs `write` (which writes them all, as the writer would have) before
// it reads. cc_deferred_write runs it now; cc_deferred_drop says no reader is to follow (a read
// then stops the run, until a writer puts one of them again). Opening or closing the unit forgets
// them.
void cc_defer(int unit, int64_t first, int64_t last, std::function<void()> write);
bool cc_deferred(int unit);
bool cc_dropped(int unit);
void cc_deferred_write(int unit);
void cc_deferred_drop(int unit);

// Record rec (from 1) of the unit, n words.
void wccfl(int unit, int64_t rec, int64_t n, const double* buf);
void rccfl(int unit, int64_t rec, int64_t n, double* buf);
void wrrle(int unit, int64_t rec, int64_t n, const double* buf);
void rdrle(int unit, int64_t rec, int64_t n, double* buf);
void wrtab(int n1, int n2, int n3, int n4, const double* buf, int64_t rec, int unit);
void rdtab(int n1, int n2, int n3, int n4, double* buf, int64_t rec, int unit);
void wrtab2(int n1, int n2, const double* buf, int64_t rec, int unit);
void rdtab2(int n1, int n2, double* buf, int64_t rec, int unit);

// CCT1AMP (n1 n2 words) and CCT2AMP (n1^2 n2^2 words).
void wo1(int64_t rec, int n1, int n2, const double* buf);
void ro1(int64_t rec, int n1, int n2, double* buf);
void wo2(int64_t rec, int n1, int n2, const double* buf);
void ro2(int64_t rec, int n1, int n2, double* buf);
void ro2nn(int64_t rec, int n1, int n2, double* buf);
// The fixed records: CCT1AMP 7 (woo1), 6 (wrr1); CCT2AMP 9 (wrr2), 10 (w2c), 11 (w4c), 12 (w4d),
// 13 (w2bd), 14 (w4b).
void woo1(int n1, int n2, const double* buf);
void roo1(int n1, int n2, double* buf);
void wrr1(int n1, int n2, const double* buf);
void rr1(int n1, int n2, double* buf);
void wrr2(int n1, int n2, const double* buf);
void rr2(int n1, int n2, double* buf);
void w2c(int n1, int n2, const double* buf);
void r2c(int n1, int n2, double* buf);
void w4c(int n1, int n2, const double* buf);
void r4c(int n1, int n2, double* buf);
void w4d(int n1, int n2, const double* buf);
void r4d(int n1, int n2, double* buf);
void w2bd(int n1, int n2, const double* buf);
void r2bd(int n1, int n2, double* buf);
void w4b(int n1, int n2, const double* buf);
void r4b(int n1, int n2, double* buf);

// CCVE: group i is records nb (i-1)+1 .. nb i, n^3 words each.
void wrve(int i, int nb, int n, const double* buf);
void rdve(int i, int nb, int n, double* buf);
void rdvve(int k, int i, int nb, int n, double* buf);
// CCVM record i, n^3 nb words. CCT3AMP record i, n^3 words.
void wrvm(int64_t i, int n, int nb, const double* buf);
void rdvm(int64_t i, int n, int nb, double* buf);
void wrt3(int64_t i, int n, const double* buf);
void rdt3(int64_t i, int n, double* buf);
// EOMSTAR record rec of len words; EOMPPPP record rec, n^3 words.
void wstar(int64_t rec, int64_t len, const double* buf);
void rstar(int64_t rec, int64_t len, double* buf);
void wrvpp(int64_t rec, int n, const double* buf);
// Records written with wrvpp so far: a copy of EOMPPPP made at one count is current while it holds.
// wrvpp_made counts a record made for EOMPPPP whose writing is left for its first reader.
int64_t wrvpp_count();
void wrvpp_made();
void rdvppi(int64_t rec, int n, double* buf);

// CCINTS: the (ab|cd) record of virtual i; the Fock blocks.
void rdvppt(int i, int no, int nu, double* buf);
void rfhh(int no, int nu, double* buf);
void rfpp(int no, int nu, double* buf);
void xrf(int no, int nu, double* buf);
// All three Fock blocks.
void rf(int no, int nu, double* foo, double* fvv, double* fov);

// CCREST record rec: m reals, then m 4-byte integers.
void wwres(int64_t rec, int64_t m, const double* v, const int32_t* iv);
void rrres(int64_t rec, int64_t m, double* v, int32_t* iv);

// Rearranging readers of CCINTS and CCVE (see the record layout of the sort).
// Class c 0: records 3 nb + d, 1: records 4 n + d (d = 1..nb) into v(x,y,z,d) = B_d(x,y,z).
void rdvem4(int c, int nb, int n, double* buf, double* v);
// The same records into v(x,y,d,z) = B_d(x,y,z).
void rdvem3x(int c, int nb, int n, double* buf, double* v);
void rdvem3(int c, int nb, int n, double* buf, double* v);
// y records of y^3 words from record x + 4y + 1 (code 1) or 5x + y + 1 (code 0):
// v(z,y,x,d) = B_d(x,y,z).
void rdov4(int code, int x, int y, double* buf, double* v);
// Records c l + e, e = 1..l, p^2 l words each: v(e,m) = record_e(m). A code of 10 or more
// subtracts 10 and reads after 4 p + 6 l + 7 more records.
void ro2hpp(int c, int l, int p, double* buf, double* v);
// CCVE records nb (i-1)+d added: v(x,y,d,z) += B_d(x,y,z).
void rdve3(int i, int nb, int n, double* buf, double* v);
// The (ab|cd) record of virtual i as buf(x,y,z) = B(y,z,x).
void rdvpp(int i, int no, int nu, double* buf);

}  // namespace korvid
