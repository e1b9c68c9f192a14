/*
 * Stores numbered records of doubles in direct-access files and reads them back, with the I/O done
 * by the master alone or by every process. An open sets the unit's physical record length and next
 * free physical record and clears the caller's index. The first write of a record then fixes its
 * place and size, and later writes and reads are checked against these. Index and bookkeeping
 * advance even on processes that do no I/O, so all processes must make the same calls in the same
 * order. rawrt and rard work below this level: they take a physical record number and consult no
 * book.
 */
#include "core/rafile.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "core/records/contrl.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Broadcasts are needed only when there is someone to receive them.
void bcast(int tag, char type, void* buf, int64_t count, int root) {
    if (PAR.nproc > 1) pxj_bcast(tag, type, buf, count, root);
}

bool master() { return PAR.maswrk != 0; }
int out() { return IOFILE.iw; }

// Rounds up to whole physical records: 5000 words at 2048 give (5000 + 2047) / 2048 = 3. A length
// of zero or less takes none.
int64_t chunks(int64_t len, int64_t recl) { return len <= 0 ? 0 : (len + recl - 1) / recl; }

// What the layer remembers of each logical record, so that a rewrite cannot run into the next
// record and a read cannot return words that were never written. Kept alike on every process.
struct RaBook {
    // With 0 here record_stop has no upper bound to test and checks only that the record number is
    // at least 1.
    int nrec = 0;
    // -1 marks a record whose first write this book did not see; the length checks are skipped for
    // it.
    std::vector<int64_t> capacity;  // physical records given at the first write (by record, from 1)
    // A high-water mark counted from the start of the logical record, not a sum of the words
    // written; -1 when unknown.
    std::vector<int64_t> written;   // words holding data
};
std::array<RaBook, MXUNIT + 1> book;

[[noreturn]] void limit_stop(const char* who, const char* verb, int unit) {
    if (master()) fwrite(out(), "(1X,A,': ATTEMPT TO ',A,' FILE',I5,' GREATER THAN MAXIMUM',I5)", who, verb, unit, MXUNIT);
    abrt();
}

void check_unit(const char* who, const char* verb, int unit) {
    if (unit > MXUNIT) limit_stop(who, verb, unit);
    if (unit < 1) {
        if (master()) fwrite(out(), "(1X,A,': ILLEGAL UNIT NUMBER',I5)", who, unit);
        abrt();
    }
}

// Units map to slots by tens: 20, 30 and 40 use elements 2, 3 and 4. The index is not checked
// here, so callers test the unit first.
int32_t physical_length(int unit) { return RAIOLN.irecln[size_t(unit / 10)]; }

int32_t physical_length_or_stop(const char* who, int unit) {
    // An out-of-range unit gets length 0, which ends the next test before iopen is indexed with
    // it.
    int32_t p = unit >= 1 && unit <= MXUNIT ? physical_length(unit) : 0;
    if (p <= 0 || OPNNFT.iopen[unit] == 0) {
        if (master()) fwrite(out(), "(1X,A,': UNIT',I4,' IS NOT OPEN AS A RANDOM ACCESS FILE')", who, unit);
        abrt();
    }
    return p;
}

void record_stop(const char* who, int unit, int nrec) {
    const RaBook& b = book[unit];
    if (nrec >= 1 && (b.nrec <= 0 || nrec <= b.nrec)) return;
    if (master())
        fwrite(out(), "(1X,A,': RECORD',I10,' OF UNIT',I4,' IS OUTSIDE 1 TO',I10)", who, nrec, unit, b.nrec);
    abrt();
}

// The processes doing the unit's I/O (the master, or every process while the private-work flag
// is set) must hold the file; the others take no part.
bool io_here(const char* who, int unit) {
    if (PAR.maswrk == 0 && PAR.dskwrk == 0) return false;
    if (direct_fd(unit) >= 0) return true;
    // Printed by whichever process lacks the file, not just the master, so the message carries the
    // node number.
    fwrite(out(), "(1X,A,': UNIT',I4,' IS NOT OPEN ON NODE',I4)", who, unit, PAR.me);
    abrt();
}

// First write of a record takes the next free physical records; a later write must fit in them.
void allocate(const char* who, int unit, int32_t* ioda, int nrec, int64_t lrec, int64_t first, int64_t nwords) {
    int32_t p = physical_length(unit);
    RaBook& b = book[unit];
    // Entries count from 1, so record nrec needs nrec + 1 elements. New ones start at -1, which
    // leaves a record unchecked if its index entry was already set.
    if (size_t(nrec) >= b.capacity.size()) {
        b.capacity.resize(size_t(nrec) + 1, -1);
        b.written.resize(size_t(nrec) + 1, -1);
    }
    int32_t& entry = ioda[nrec - 1];
    // Only the first write reserves space, and lrec alone decides how much. With 2048-word
    // physical records, lrec 5000 reserves 3 of them, or 6144 words. If irecst was 1, the record
    // starts at 1 and the next new record at 4.
    if (entry == -1) {
        entry = RAIOLN.irecst[size_t(unit / 10)];
        int64_t n = chunks(lrec, p);
        if (int64_t(entry) + n > INT32_MAX) {
            // Physical record numbers are 4-byte integers in the caller's index.
            if (master()) fwrite(out(), "(1X,A,': RECORD LENGTH',I20,' CANNOT BE STORED')", who, lrec);
            abrt();
        }
        RAIOLN.irecst[size_t(unit / 10)] += int32_t(n);
        b.capacity[size_t(nrec)] = n;
        b.written[size_t(nrec)] = 0;
    }
    int64_t cap = b.capacity[size_t(nrec)];
    // The end is measured from the start of the logical record. In a record of 3 physical records
    // of 2048 words, an offset of 2 leaves room for 2048 words (4096 + 2048 = 6144); one more word
    // stops the run. The test also covers the first write, when nwords exceeds the space lrec
    // reserved.
    int64_t end = first * p + nwords;
    if (cap >= 0 && end > cap * p) {
        if (master())
            fwrite(out(),
                   "(1X,A,': WRITING',I10,' WORDS TO RECORD',I6,' OF UNIT',I4/"
                   "1X,'WOULD OVERWRITE THE NEXT RECORD: ITS FIRST WRITE GAVE IT',I10,' WORDS - ABORT FORCED.')",
                   who, end, nrec, unit, cap * p);
        abrt();
    }
    if (cap >= 0) b.written[size_t(nrec)] = std::max(b.written[size_t(nrec)], end);
}

void write_chunks(int unit, const double* v, int64_t nwords, int64_t firstrec) {
    const int64_t p = physical_length(unit);
    // The whole physical records go out in one write straight from v (they follow one another
    // in the file); only a short last one needs its padded copy.
    const int64_t whole = p > 0 ? nwords / p : 0;
    if (whole > 0) {
        const int fd = direct_fd(unit);
        // Physical records count from 1 and words are 8 bytes, so record 1 starts at byte 0.
        if (fd < 0 || !pwrite_all(fd, v, whole * p * 8, (firstrec - 1) * p * 8)) {
            fwrite(out(), "(1X,'RAWRT: NODE',I4,' ENCOUNTERED I/O ERROR WRITING UNIT',I4)", PAR.me, unit);
            abrt();
        }
    }
    // For 5000 words at 2048, two whole records (4096 words) are already out and the last 904 go
    // to record firstrec + 2. Zero words write nothing.
    if (whole * p < nwords) rawrt(v + whole * p, nwords - whole * p, unit, firstrec + whole);
}

void do_rawrite(const char* who, int unit, int32_t* ioda, const double* v, int64_t lrec, int64_t nwords, int nrec,
                int64_t ioff) {
    physical_length_or_stop(who, unit);
    record_stop(who, unit, nrec);
    // Must come before allocate, which changes the index and the free-record counter.
    if (nwords < 0 || lrec < 0 || ioff < 0) {
        if (master()) fwrite(out(), "(1X,A,': NEGATIVE LENGTH OR OFFSET',2I10)", who, nwords, ioff);
        abrt();
    }
    // Runs on every process, outside the io_here test, so that the index stays the same on those
    // that do not write.
    allocate(who, unit, ioda, nrec, lrec, ioff, nwords);
    if (io_here(who, unit)) write_chunks(unit, v, nwords, ioda[nrec - 1] + ioff);
}

void do_raread(const char* who, int unit, int32_t* ioda, double* v, int64_t len, int nrec, bool broadcast) {
    int32_t p = physical_length_or_stop(who, unit);
    record_stop(who, unit, nrec);
    const RaBook& b = book[unit];
    // -1 when the book has no entry for the record; the length test below is then skipped.
    int64_t written = size_t(nrec) < b.written.size() ? b.written[size_t(nrec)] : -1;
    if (ioda[nrec - 1] == -1 || len < 0 || (written >= 0 && len > written)) {
        if (master()) {
            if (ioda[nrec - 1] == -1)
                fwrite(out(), "(1X,A,': ATTEMPT TO READ RECORD',I6,' OF UNIT',I4,' THAT WAS NEVER WRITTEN.')", who,
                       nrec, unit);
            else
                fwrite(out(),
                       "(1X,A,': ATTEMPT TO READ',I10,' WORDS FROM RECORD',I6,' OF UNIT',I4/"
                       "1X,'WHICH HOLDS ONLY',I10,' WORDS.')",
                       who, len, nrec, unit, std::max<int64_t>(written, 0));
        }
        abrt();
    }
    bool mine = io_here(who, unit);
    // All processes walk the same pieces, because a broadcast needs every one of them to take
    // part. Without a broadcast, v stays unchanged on a process that does no I/O.
    for (int64_t k = 0, at = 0; at < len; ++k, at += p) {
        int64_t n = std::min<int64_t>(p, len - at);
        if (mine) rard(v + at, n, unit, ioda[nrec - 1] + k);
        if (broadcast) bcast(225, 'F', v + at, n, PAR.master);
    }
}

void do_raopen(bool second, int unit, int32_t* ioda, int shrink, int nrec, int64_t lrec, int nprint) {
    const char* who = second ? "RAOPEN2" : "RAOPEN";
    if (unit > MXUNIT) limit_stop("RAOPEN", "OPEN", unit);
    check_unit(who, "OPEN", unit);
    // Opening an open unit changes nothing: the index, the book and the free-record counter keep
    // their state, so existing records stay readable.
    if (OPNNFT.iopen[unit] != 0) return;
    if (lrec < 1 || nrec < 0) {
        // A physical record of no words would divide the file into nothing.
        if (master()) fwrite(out(), "(1X,A,': ILLEGAL RECORD LENGTH',I10,' OR RECORD COUNT',I10)", who, lrec, nrec);
        abrt();
    }
    OPNNFT.iopen[unit] = 1;
    int64_t p = 2048;
    // With shrink set, records of 500 words get 500-word physical records, one each. Otherwise
    // each takes a full 2048 words in the file.
    if (shrink != 0 && lrec < 2048) p = lrec;
    int64_t nphys = chunks(lrec, p) * nrec;
    RAIOLN.irecln[size_t(unit / 10)] = int32_t(p);
    RAIOLN.irecst[size_t(unit / 10)] = 1;
    // A CHECK run leaves the unit marked open with its lengths set, but opens no file and touches
    // neither the caller's index nor the book.
    if (RUNOPT.exetyp == "CHECK") return;

    const char* name = nullptr;
    if (unit == 20) name = second ? "DASORT " : "DASORT";
    else if (unit == 30) name = second ? "DAFL30 " : "DAFL30";
    else if (unit == 40) name = second ? "SOCCDAT" : "FMODAT";
    if (name == nullptr) {
        if (master()) lwrite(out(), second ? "ERROR IN RAOPEN2 WITH UNIT NUMBER" : "ERROR IN RAOPEN WITH UNIT NUMBER", unit);
        abrt();
    }
    if (nprint != -5 && master()) {
        fwrite(out(),
               second ? "(1X,'OPENING FILE ',A,' WITH',I8,' LOGICAL RECORDS OF',I8,' WORDS'/"
                        "1X,'WITH A MAXIMUM OF',I12,' PHYSICAL RECORDS OF',I8,' WORDS')"
                      : "(1X,'OPENING FILE ',A6,' WITH',I8,' LOGICAL RECORDS OF',I8,' WORDS'/"
                        "1X,'WITH A MAXIMUM OF',I12,' PHYSICAL RECORDS OF',I8,' WORDS')",
               name, nrec, lrec, nphys, p);
    }
    if (master() || PAR.dskwrk != 0) {
        std::string n(name);
        // The blanks that pad the RAOPEN2 names for printing must not reach the file lookup.
        n.erase(n.find_last_not_of(' ') + 1);
        Binding b = bind_generic(unit, n, false);
        if (b.open) {
            if (b.path.empty()) unassigned_stop(n);
            if (!direct_open(unit, b.path)) open_failed_stop(n, b.path, false);
        }
    }
    // Done on every process, with or without the file, because allocate takes -1 as the sign of a
    // first write.
    for (int i = 0; i < nrec; ++i) ioda[i] = -1;
    book[unit] = RaBook{};
    book[unit].nrec = nrec;
}

// Coupled-cluster and MP2 files: direct access, opened as they are asked for.
void open_direct(int unit, std::string_view name, bool master_only) {
    Binding b = bind_generic(unit, name, master_only);
    // This process is not to open the file, so a missing path is no error here.
    if (!b.open) return;
    std::string n(name);
    n.erase(n.find_last_not_of(' ') + 1);
    if (b.path.empty()) unassigned_stop(n);
    if (!direct_open(unit, b.path)) open_failed_stop(n, b.path, false);
}

// Differs from raclos in leaving the book alone: ccopen and mpopen never fill one.
void close_like_seqclo(const char* who, int unit, std::string_view status) {
    check_unit(who, "CLOSE", unit);
    if (OPNNFT.iopen[unit] == 0) return;
    direct_close(unit, status);
    OPNNFT.iopen[unit] = 0;
}

}  // namespace

void raopen(int unit, int32_t* ioda, int shrink, int nrec, int64_t lrec, int nprint) {
    do_raopen(false, unit, ioda, shrink, nrec, lrec, nprint);
}

void raopen2(int unit, int32_t* ioda, int shrink, int nrec, int64_t lrec, int nprint) {
    do_raopen(true, unit, ioda, shrink, nrec, lrec, nprint);
}

void rawrit(int unit, int32_t* ioda, const double* v, int64_t len, int nrec, int navm) {
    if (unit < 0) {
        if (master()) lwrite(out(), "BOGUS RAWRIT, NAVM=", navm);
        abrt();
    }
    // The length serves as both record size and word count, so the first write sizes the record. A
    // later, longer write fits only within the rounded-up space: a record first written with 5000
    // words can grow to 6144 when physical records have 2048.
    do_rawrite("RAWRIT", unit, ioda, v, len, len, nrec, 0);
}

void raread(int unit, int32_t* ioda, double* v, int64_t len, int nrec, int nav) {
    if (unit < 0) {
        if (master()) lwrite(out(), "BOGUS RAREAD, NAV=", nav);
        abrt();
    }
    // With the private-work flag set, every process reads for itself and no broadcast is needed.
    do_raread("RAREAD", unit, ioda, v, len, nrec, PAR.goparr() && PAR.dskwrk == 0);
}

void rawrite(int unit, int32_t* ioda, const double* v, int64_t lrec, int64_t nwords, int nrec, int64_t ioff) {
    do_rawrite("RAWRITE", unit, ioda, v, lrec, nwords, nrec, ioff);
}

void rawrites(int unit, int32_t* ioda, const double* v, int64_t lrec, int64_t nwords, int nrec, int64_t ioff) {
    int32_t keep = PAR.dskwrk;
    // Raising the flag makes io_here choose every process, so each writes its own v. The caller's
    // setting must come back afterwards, since later opens, reads and writes test the same flag.
    PAR.dskwrk = 1;
    do_rawrite("RAWRITES", unit, ioda, v, lrec, nwords, nrec, ioff);
    PAR.dskwrk = keep;
}

void rareads(int unit, int32_t* ioda, double* v, int64_t len, int nrec, int nav) {
    (void)nav;
    int32_t keep = PAR.dskwrk;
    PAR.dskwrk = 1;
    // No broadcast: it would replace what each process has just read with the master's data.
    do_raread("RAREADS", unit, ioda, v, len, nrec, false);
    PAR.dskwrk = keep;
}

void rawrt(const double* v, int64_t len, int unit, int64_t irec) {
    int64_t p = physical_length(unit);
    int fd = direct_fd(unit);
    // Zero-filled to a full physical record, so a short piece still writes p words. len should not
    // exceed p: the buffer would hold the excess, but only the first p words go to the file.
    std::vector<double> rec(size_t(std::max<int64_t>(p, len)), 0.0);
    if (len > 0) std::memcpy(rec.data(), v, size_t(len) * 8);
    if (fd < 0 || p <= 0 || !pwrite_all(fd, rec.data(), p * 8, (irec - 1) * p * 8)) {
        fwrite(out(), "(1X,'RAWRT: NODE',I4,' ENCOUNTERED I/O ERROR WRITING UNIT',I4)", PAR.me, unit);
        abrt();
    }
}

void rard(double* v, int64_t len, int unit, int64_t irec) {
    int64_t p = physical_length(unit);
    int fd = direct_fd(unit);
    // Reads exactly len words from the start of physical record irec; p serves only to find the
    // offset, so a len above p runs on into the following records.
    if (fd < 0 || p <= 0 || !pread_all(fd, v, len * 8, (irec - 1) * p * 8)) {
        fwrite(out(), "(1X,'RARD: NODE',I4,' ENCOUNTERED I/O ERROR READING UNIT',I4)", PAR.me, unit);
        abrt();
    }
}

void raclos(int unit, std::string_view status) {
    check_unit("RACLOS", "CLOSE", unit);
    if (OPNNFT.iopen[unit] == 0) return;
    direct_close(unit, status);
    OPNNFT.iopen[unit] = 0;
    // raopen makes a fresh book too, but not in a CHECK run, where it returns earlier; old record
    // sizes would otherwise survive there.
    book[unit] = RaBook{};
}

int rasize() { return 2045; }

// Does not look at the unit's actual length, which can be below 2048 after an open with shrink
// set.
int nrasiz(int unit) { return unit == 10 ? DAFRECL : 2048; }

void ccopen(int unit, int64_t lrecl, std::string_view name, std::string_view status) {
    (void)lrecl, (void)status;  // the users address records themselves; the file is always UNKNOWN
    check_unit("CCOPEN", "OPEN", unit);
    if (OPNNFT.iopen[unit] != 0) return;
    // Set on every process, including those on which open_direct opens nothing. No physical length
    // is set, so the record routines are not prepared for this unit.
    OPNNFT.iopen[unit] = 1;
    open_direct(unit, name, true);
}

void ccclos(int unit, std::string_view status) { close_like_seqclo("CCCLOS", unit, status); }

void mpopen(int unit, int64_t lrecl, std::string_view name, std::string_view status) {
    (void)lrecl, (void)status;
    check_unit("MPOPEN", "OPEN", unit);
    if (OPNNFT.iopen[unit] != 0) return;
    OPNNFT.iopen[unit] = 1;
    open_direct(unit, name, false);
}

void mpclos(int unit, std::string_view status) { close_like_seqclo("MPCLOS", unit, status); }

}  // namespace korvid
