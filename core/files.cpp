/*
 * Keeps the run's files by unit number: binds units to paths taken from environment variables,
 * opens and closes them, and moves text lines, length-framed binary records and integral buffers
 * through them. A slot per unit holds a stdio stream or a direct-access descriptor, with flags
 * that the readers and the writer use to decide when to flush, reposition or cut the file. Long
 * integral files go on in numbered pieces, and the record routines turn to the next piece
 * themselves. The master and private-work flags decide which processes touch a file; the rest
 * return early or get data by broadcast.
 */
#include "core/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "core/records/molecule.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Broadcasts are needed only when there is someone to receive them.
void bcast(int tag, char type, void* buf, int64_t count, int root) {
    if (PAR.nproc > 1) pxj_bcast(tag, type, buf, count, root);
}

// What this process holds open for a unit.
struct UnitFile {
    // At most one of fp and fd is in use: seqopn and open_piece set the stream, direct_open sets
    // the descriptor, and each closes whatever the slot held before.
    std::FILE* fp = nullptr;  // sequential
    int fd = -1;              // direct access
    bool formatted = false;
    bool scratch = false;     // removed on close
    bool reading = true;      // last operation was a read or a positioning
    // Set by an open, a rewind and a read, and cleared by the first write after them, so a run of
    // consecutive writes cuts the file just once.
    bool trunc_pending = true;  // the next write ends the file there, as a sequential write does
    bool readonly = false;
    // end_formatted_writes compares the stream position with this mark; equal positions mean that
    // nothing was written since, and the file keeps its length.
    int64_t mark = 0;         // formatted: position after the last open, rewind or read
    std::string path;
    // pread_in_place and sqread_in_place hand out pointers into this view. They stay good until
    // the unit is closed or the file is mapped anew after a change of size.
    const unsigned char* map = nullptr;  // read-only view of the whole file for records read in place
    size_t maplen = 0;
};
// Indexed directly by unit number, so a number from outside has to pass seq_unit before it is used
// here.
std::array<UnitFile, MXSEQU + 1> units;

// An array of 600000 words goes out as records of 250000, 250000 and 100000 words. Changing the
// figure makes files written with the old one unreadable through sqrdch, since a record shorter
// than the request is an error.
constexpr int64_t SQCHUNK = 250000;  // words per record of sqwrch/sqrdch

bool master() { return PAR.maswrk != 0; }
int out() { return IOFILE.iw; }

// Cuts trailing blanks only; leading blanks and tabs stay.
std::string trim(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return std::string(s.substr(0, n));
}

// The comparison minds case and forgives only trailing blanks: "DELETE  " matches DELETE, "delete"
// does not.
bool is_status(std::string_view status, const char* word) { return trim(status) == word; }

// Lines written to a formatted unit end the file, as a sequential write does: whatever an older
// file held past them is cut off when the unit is rewound or closed.
void end_formatted_writes(UnitFile& u) {
    if (u.fp == nullptr || !u.formatted || u.readonly) return;
    // The buffered lines must be in the file before its length is set, otherwise the cut would
    // fall short of them or be undone by a later flush.
    std::fflush(u.fp);
    off_t here = ftello(u.fp);
    // Example: a file of 900 bytes is read up to byte 300, which sets the mark to 300, and lines
    // are then written up to byte 420. The position differs from the mark, so the file is cut to
    // 420 bytes.
    if (here >= 0 && int64_t(here) != u.mark && ftruncate(fileno(u.fp), here) != 0) return;
}

// Printed by whichever process failed, not by the master alone, because with private work each
// process has its own copy of the file and its own disk.
[[noreturn]] void unwritten_stop(const char* who, int unit) {
    fwrite(out(), "(1X,A,': NODE',I4,' ENCOUNTERED I/O ERROR WRITING UNIT',I4)", who, PAR.me, unit);
    abrt();
}

// Records written to an unformatted unit may still sit in the stream's buffer; they reach the
// file when the unit is rewound, read, positioned or closed. A failure then (a full disk, say) is a
// failed write and is reported as one, rather than showing up later as a damaged record.
bool buffered_writes_reach_file(UnitFile& u) {
    // Formatted units count as fine here; their flush belongs to end_formatted_writes. A unit
    // whose last operation was a read has nothing waiting.
    if (u.fp == nullptr || u.formatted || u.reading) return true;
    return std::fflush(u.fp) == 0;
}

// The order matters: cut and flush while the stream is open, then close, then unlink, and clear
// the slot last because the path is needed until then.
void close_unit_here(int unit, std::string_view status) {
    UnitFile& u = units[unit];
    end_formatted_writes(u);
    bool remove = u.scratch || is_status(status, "DELETE");
    // A file about to be removed needs no check, so a full disk does not stop the run over data
    // that nobody will read.
    if (!remove && !buffered_writes_reach_file(u)) unwritten_stop("SEQCLO", unit);
    if (u.fp != nullptr) {
        // The format layer must drop the stream before fclose, or a later write to this unit
        // number would use a closed FILE. Unit 6 falls back to standard output.
        if (u.formatted) set_unit_stream(unit, unit == 6 ? stdout : nullptr);
        std::fclose(u.fp);
    }
    if (u.map != nullptr) ::munmap(const_cast<unsigned char*>(u.map), u.maplen);
    if (u.fd >= 0) ::close(u.fd);
    if ((u.fp != nullptr || u.fd >= 0) && remove && !u.path.empty()) ::unlink(u.path.c_str());
    // A fresh UnitFile resets the flags together with the handles: reading and trunc_pending are
    // true again, so the next file in this slot starts like any newly opened one.
    u = UnitFile{};
}

// An integral-file series on a unit: the paths of its pieces, bound when it was made one, and
// where the unit stands in it.
struct Series {
    // Padded with blanks to six characters by piece_name, which builds the environment names of
    // the further pieces from it.
    std::string base;                // six characters
    int length = 0;                  // records of one piece; 0: not a series
    int piece = 1;
    // Counts within the current piece only; open_piece sets it back to zero.
    int64_t records = 0;             // of the current piece, read, written or passed
    // Piece p is at index p - 1. An empty entry means no binding was found, which matters only
    // once that piece is needed.
    std::vector<std::string> paths;  // of pieces 1 to MAX_PIECES, this process's copies
};
std::array<Series, MXSEQU + 1> series;

// Declared ahead because piece_turn needs them, while their bodies depend on piece_name further
// down.
void open_piece(int unit, int piece);
void next_piece(int unit, bool writing);

// Before a record of a series unit: a full piece goes on in the next.
void piece_turn(int unit, bool writing) {
    const Series& s = series[unit];
    // The turn is made before a record, not after one. With 100 records to a piece, the 100th
    // leaves the unit in piece 1 and the 101st opens piece 2, so writing exactly 100 records
    // creates no second file.
    if (s.length > 0 && s.records >= s.length) next_piece(unit, writing);
}

void piece_count(int unit, int step) {
    // The step is 1 after a complete record and -1 when an in-place read gives its record back.
    if (series[unit].length > 0) series[unit].records += step;
}

// Sequential records: an 8-byte length in bytes before and after the data.
bool seq_write(int unit, std::initializer_list<std::pair<const void*, int64_t>> parts) {
    if (units[unit].fp == nullptr || units[unit].formatted) return false;
    // The turn has to precede the flag tests below: a new piece comes with a freshly reset slot,
    // and those tests must see its flags rather than the ones of the full piece.
    piece_turn(unit, true);
    UnitFile& u = units[unit];
    if (u.reading) {
        // The C library requires a positioning call between a read and a write on the same update
        // stream; a seek by zero serves without moving.
        if (fseeko(u.fp, 0, SEEK_CUR) != 0) return false;
        u.reading = false;
    }
    if (u.trunc_pending) {
        // Whatever followed this point belongs to an older run of the file.
        off_t here = ftello(u.fp);
        // With three records of 800 data bytes, each takes 816 bytes in the file. Reading the
        // first and then writing cuts the file at 816, so the new record becomes the second and
        // the last. The flush comes first so that no buffered bytes land after the cut.
        if (here < 0 || std::fflush(u.fp) != 0 || ftruncate(fileno(u.fp), here) != 0) return false;
        u.trunc_pending = false;
    }
    // The length covers the data of all parts but not the two length words. A count of 4 bytes,
    // 100 labels and 100 values give 4 + 400 + 800 = 1204, and the record takes 1220 bytes on
    // disk.
    int64_t bytes = 0;
    for (auto& p : parts) bytes += p.second;
    if (std::fwrite(&bytes, 8, 1, u.fp) != 1) return false;
    // Parts are laid end to end without padding, so a reader has to name them in the same order.
    // The pointer of a part of zero bytes is not used.
    for (auto& p : parts)
        if (p.second > 0 && std::fwrite(p.first, 1, size_t(p.second), u.fp) != size_t(p.second)) return false;
    if (std::fwrite(&bytes, 8, 1, u.fp) != 1) return false;
    // Only a record with both of its length words counts towards filling the piece.
    piece_count(unit, 1);
    return true;
}

// unwritten: records this process wrote before the read could not be put into the file.
enum class ReadStatus { ok, eof, error, unwritten };

// Reads one record into the parts; the record must hold at least their bytes, any rest is skipped.
ReadStatus seq_read(int unit, std::initializer_list<std::pair<void*, int64_t>> parts, bool exact) {
    // With exact set, the parts must add up to the record's full length. Without it a shorter
    // request is allowed, and an empty list of parts skips the whole record.
    if (units[unit].fp == nullptr || units[unit].formatted) return ReadStatus::error;
    piece_turn(unit, false);
    UnitFile& u = units[unit];
    if (!u.reading) {
        // The flush is tested apart from the seek so that a failed earlier write is reported as a
        // write error and not as a bad read.
        if (!buffered_writes_reach_file(u)) return ReadStatus::unwritten;
        if (fseeko(u.fp, 0, SEEK_CUR) != 0) return ReadStatus::error;
        u.reading = true;
    }
    // From here on a write would start behind the record just read, so what follows that point has
    // to be cut away first.
    u.trunc_pending = true;
    int64_t bytes = 0;
    size_t got = std::fread(&bytes, 1, 8, u.fp);
    // End of file means that not one byte was left. A remainder of 1 to 7 bytes is a broken length
    // word and counts as an error. Clearing the flag lets the stream be used again.
    if (got == 0 && std::feof(u.fp)) {
        std::clearerr(u.fp);
        return ReadStatus::eof;
    }
    if (got != 8 || bytes < 0) return ReadStatus::error;
    int64_t want = 0;
    for (auto& p : parts) want += p.second;
    // The test comes before any data is read, so a record of the wrong size leaves the caller's
    // buffers untouched.
    if (want > bytes || (exact && want != bytes)) return ReadStatus::error;
    for (auto& p : parts)
        if (p.second > 0 && std::fread(p.first, 1, size_t(p.second), u.fp) != size_t(p.second)) return ReadStatus::error;
    // A request for 240 bytes of an 800-byte record moves on by 560, which puts the stream at the
    // closing length word.
    if (bytes > want && fseeko(u.fp, off_t(bytes - want), SEEK_CUR) != 0) return ReadStatus::error;
    int64_t tail = 0;
    // The closing length must repeat the opening one; a cut-off or overwritten record shows up
    // here. The buffers are already filled by then, so their content must not be used after an
    // error.
    if (std::fread(&tail, 1, 8, u.fp) != 8 || tail != bytes) return ReadStatus::error;
    piece_count(unit, 1);
    return ReadStatus::ok;
}

// The processes doing a unit's I/O: the master, or every process while the private-work flag is
// set. In group runs every process of a group opens the group's file, but only these use it.
bool doing_io() { return PAR.maswrk != 0 || PAR.dskwrk != 0; }
// True for stream units only; a unit opened by direct_open has a descriptor and no stream.
bool holds(int unit) { return seq_unit(unit) && units[unit].fp != nullptr; }

void bcast_string(int tag, std::string& s) {
    // The text travels as one 32-bit integer per character, blank-padded to PATHLEN. The receivers
    // end up with a string of full PATHLEN length, so a caller that wants the real length sends it
    // separately, as parenv does. The master's string is left as it was.
    std::array<int32_t, PATHLEN> buf{};
    if (master())
        for (size_t i = 0; i < PATHLEN; ++i) buf[i] = i < s.size() ? int32_t(uint8_t(s[i])) : int32_t(' ');
    bcast(tag, 'I', buf.data(), PATHLEN, PAR.master);
    if (!master()) {
        s.assign(PATHLEN, ' ');
        for (size_t i = 0; i < PATHLEN; ++i) s[i] = char(buf[i]);
    }
}

// The generic-name table of group runs.
struct TableEntry {
    int unit;
    const char* name;
};
// A unit number may appear twice, as 61 does; both envir_name and storenv go through the whole
// table, so the later entry takes effect.
constexpr TableEntry TABLE[] = {
    {1, "MAKEFP"},   {2, "ERICFMT"},  {3, "EXTBAS"},   {4, "IRCDATA"},  {5, "INPUT"},    {6, "OUTPUT"},
    {7, "PUNCH"},    {8, "AOINTS"},   {9, "MOINTS"},   {10, "DICTNRY"}, {11, "DRTFILE"}, {12, "CIVECTR"},
    {13, "CASINTS"}, {14, "CIINTS"},  {15, "WORK15"},  {16, "WORK16"},  {17, "CSFSAVE"}, {18, "FOCKDER"}, {19, "WORK19"},
    {20, "DASORT"},  {21, "DFTINTS"}, {22, "DFTGRID"}, {23, "JKFILE"},  {25, "EFPIND"},  {26, "PCMDATA"},
    {27, "PCMINTS"}, {28, "MLTPL"},   {29, "MLTPLT"},  {30, "DAFL30"},  {35, "SIMEN"},   {36, "SIMCOR"},
    {38, "HESSIAN"}, {40, "SOCCDAT"}, {41, "AABB41"},  {42, "BBAA42"},  {43, "BBBB43"},  {44, "LHYPWRK"}, {45, "LHYPWK2"}, {46, "BONDDPF"}, {50, "MCQD50"},
    {51, "MCQD51"},  {52, "MCQD52"},  {53, "MCQD53"},  {54, "MCQD54"},  {55, "MCQD55"},  {56, "MCQD56"},
    {57, "MCQD57"},  {58, "MCQD58"},  {59, "MCQD59"},  {60, "MCQD60"},  {61, "MCQD61"},  {62, "MCQD62"},
    {63, "MCQD63"},  {64, "MCQD64"},  {61, "NMRINT1"}, {70, "CCREST"},  {71, "CCDIIS"},  {72, "CCINTS"},
    {73, "CCT1AMP"}, {74, "CCT2AMP"}, {75, "CCT3AMP"}, {76, "CCVM"},    {77, "CCVE"},    {78, "CCQUADS"},
    {79, "QUADSVO"}, {80, "EOMSTAR"}, {81, "EOMVEC1"}, {82, "EOMVEC2"}, {83, "EOMHC1"},  {84, "EOMHC2"},
    {85, "EOMHHHH"}, {86, "EOMPPPP"}, {87, "EOMRAMP"}, {88, "EOMRTMP"}, {89, "EOMDG12"}, {90, "MMPP"},
    {91, "MMHPP"},   {92, "MMCIVEC"}, {93, "MMCIVC1"}, {94, "MMCIITR"}, {95, "EOMVL1"},  {96, "EOMVL2"},
    {97, "EOMLVEC"}, {98, "EOMHL1"},  {99, "EOMHL2"},
};

// Units 5 to 9 and 20 follow the unit numbers of the run.
int table_unit(int unit) {
    // These table numbers stand for roles whose actual units are held in the run's records, so the
    // name OUTPUT is tied to IOFILE.iw even when that is not 6.
    switch (unit) {
        case 5: return IOFILE.ir;
        case 6: return IOFILE.iw;
        case 7: return IOFILE.ip;
        case 8: return IOFILE.is;
        case 9: return IOFILE.ipk;
        case 20: return CIFILS.idaf20;
        default: return unit;
    }
}

// Zero is a valid rank, so a negative value marks the world rank as not set, while for the process
// count zero does. The run's own numbers then stand in.
int world_rank() { return FILELINKS.world_rank >= 0 ? FILELINKS.world_rank : PAR.me; }
int world_nproc() { return FILELINKS.world_nproc > 0 ? FILELINKS.world_nproc : PAR.nproc; }

[[noreturn]] void unit_limit_stop(const char* who, const char* verb, int unit) {
    // Only the master prints, but every process that gets here stops.
    if (unit < 1) {
        if (master()) fwrite(out(), "(1X,A,': ILLEGAL UNIT NUMBER',I5)", who, unit);
    } else if (master()) {
        fwrite(out(), "(1X,A,': ATTEMPT TO ',A,' FILE',I5,' GREATER THAN MAXIMUM',I5)", who, verb, unit, MXUNIT);
    }
    abrt();
}

void sqwrit_error(int unit) {
    fwrite(out(), "(1X,'SQWRIT: NODE',I4,' ENCOUNTERED I/O ERROR WRITING UNIT',I4)", PAR.me, unit);
    abrt();
}

}  // namespace

// ---- binding --------------------------------------------------------------------------------

std::string_view envir_name(int unit) {
    std::string_view name;
    for (const auto& e : TABLE)
        if (e.unit == unit) name = e.name;
    // Empty for a unit that has no entry.
    return name;
}

// An unset variable and a blank one both come back as an empty string, which callers take to mean
// that no file was assigned. The name may carry trailing blanks.
std::string yrv_getenv(std::string_view name) {
    std::string n = trim(name);
    if (n.empty()) {
        lwrite(out(), "--ERROR CALLING YRV_GETENV--");
        abrt();
    }
    const char* v = std::getenv(n.c_str());
    if (v == nullptr) return "";
    std::string path = trim(v);
    if (path.size() > size_t(PATHLEN)) {
        // A cut path would name some other file.
        fwrite(out(), "(1X,'THE PATH ASSIGNED TO GENERIC NAME ',A,' IS LONGER THAN',I4,' CHARACTERS.')", n, PATHLEN);
        abrt();
    }
    return path;
}

std::string path_base(std::string_view path) {
    // "/scratch/run/job.F08" gives "job.F08"; a path without a slash comes back whole.
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Rank 7 of 16 processes turns "job.F08" into "job.F08.007"; of 1200 processes it becomes
// "job.F08.0007". From 100000 processes on the result is empty, which parenv answers with a stop.
std::string per_process_name(std::string_view base, int rank, int nproc) {
    int width;
    if (nproc < 1000) width = 3;
    else if (nproc < 10000) width = 4;
    else if (nproc <= 99999) width = 5;
    else return "";
    char digits[16];
    std::snprintf(digits, sizeof digits, "%0*d", width, rank);
    return std::string(base) + "." + digits;
}

void parenv(std::string_view name, std::string& path, int& skip) {
    std::string n = trim(name);
    // These four files exist once per run, so only the master opens them even when the other
    // processes keep private files. A skip of 1 tells the caller not to open.
    bool own_only = n == "INPUT" || n == "OUTPUT" || n == "PUNCH" || n == "IRCDATA";
    if (own_only || PAR.dskwrk == 0 || PAR.nproc <= 1) {
        skip = master() ? 0 : 1;
        return;
    }
    skip = 0;
    int32_t status = 0;
    // Whether the master has a name goes round first, so all processes agree on whether the next
    // two broadcasts take place. A process that left on its own would keep the others waiting in
    // them.
    if (master()) status = trim(path).empty() ? 1 : 0;
    bcast(205, 'I', &status, 1, PAR.master);
    if (status == 1) {
        if (master()) return;  // the master reports the missing name when it opens
        abrt();
    }
    std::string base;
    // The directory is dropped: the other processes name their copy relative to their own working
    // directory, while the master keeps its full path.
    if (master()) base = path_base(trim(path));
    int32_t len = int32_t(base.size());
    bcast_string(206, base);
    bcast(207, 'I', &len, 1, PAR.master);
    if (master()) return;
    // The broadcast name arrives padded to PATHLEN; cutting it to the length sent keeps the blanks
    // from ending up in front of the rank suffix.
    base.resize(size_t(std::clamp(len, 0, PATHLEN)));
    std::string mine = per_process_name(base, PAR.me, PAR.nproc);
    if (mine.empty()) {
        lwrite(out(), "PARENV: TOO MANY CPUS REQUESTED");
        abrt();
    }
    path = mine;
}

SuffixResult group_suffixed(std::string_view path, int number, int world_nproc, int ndisks, int idigit) {
    SuffixResult r;
    // The name ends at the first zero byte, if it has one, as a C string would.
    size_t len = path.find_first_of(std::string_view("\0", 1));
    if (len == std::string_view::npos) len = path.size();
    std::string p(path.substr(0, len));
    p = trim(p);
    if (p.empty()) {
        r.why = "ADDNANODE: ERROR, PLEASE PRESTORE YOUR FILE NAME.";
        return r;
    }
    // 252 characters, the dot and three digits make up the 256 characters of a path.
    if (p.size() > 252) {
        r.why = "ADDNANODE: FILE NAME LONGER THAN 252 CHARACTERS.";
        return r;
    }
    int width = 3;
    if (world_nproc >= 1000) {
        // decimal digits of world_nproc + 1
        width = 0;
        // For 1200 processes the loop counts the digits of 1201 and gives 4; for 9999 it counts
        // those of 10000 and gives 5.
        for (int64_t v = int64_t(world_nproc) + 1; v > 0; v /= 10) ++width;
    }
    // Spreads the files over several disks by changing one digit of the path; idigit is its
    // position counted from 1. A position of zero or beyond the end of the name leaves the path as
    // it is.
    if (ndisks > 0 && idigit > 0 && size_t(idigit) <= p.size()) {
        char& c = p[size_t(idigit) - 1];
        int d = c - '0';
        // With "/disk2/job.F08", idigit 6, four disks and number 7, the digit becomes 2 + 7 % 4 =
        // 5 and the result is "/disk5/job.F08.007". A starting digit of 8 would need 11, which one
        // character cannot hold, so the name is refused.
        int spread = d + number % ndisks;
        if (c < '0' || c > '9' || spread > 9) {
            r.why = "ADDNANODE: CHARACTER " + std::to_string(idigit) + " OF THE FILE NAME CANNOT NAME DISK " +
                    std::to_string(spread) + ".";
            return r;
        }
        c = char('0' + spread);
    }
    char digits[32];
    std::snprintf(digits, sizeof digits, ".%0*d", width, number);
    r.path = p + digits;
    r.ok = true;
    return r;
}

void addnanode(std::string& path, int number) {
    // The path is replaced only when a suffixed name could be made; otherwise the reason is
    // printed by the process concerned and the run stops.
    SuffixResult r = group_suffixed(path, number, world_nproc(), OPNNFT.ndisks, OPNNFT.idigit);
    if (!r.ok) {
        fwrite(out(), "(1X,A)", r.why);
        abrt();
    }
    path = r.path;
}

void storenv() {
    // 99 paths of 256 characters travel as 6336 four-byte integers.
    std::vector<char> table(size_t(MXUNIT) * PATHLEN, ' ');
    // Only the master looks at its environment. The others take the table from the broadcast
    // below, so all processes must call this together.
    if (master()) {
        for (const auto& e : TABLE) {
            int unit = table_unit(e.unit);
            // The role units come from the run's records and can lie outside the table; such an
            // entry gets no slot.
            if (unit < 1 || unit > MXUNIT) continue;
            std::string p = yrv_getenv(e.name);
            char* slot = &table[size_t(unit - 1) * PATHLEN];
            // The slot is blanked again because unit 61 is filled twice: a shorter second path
            // must not keep the tail of the first.
            std::fill(slot, slot + PATHLEN, ' ');
            std::memcpy(slot, p.data(), std::min(p.size(), size_t(PATHLEN)));
        }
    }
    bcast(206, 'I', table.data(), int64_t(table.size() / 4), PAR.master);
    for (int u = 1; u <= MXUNIT; ++u) ENVIR.path[u] = trim(std::string_view(&table[size_t(u - 1) * PATHLEN], PATHLEN));
}

Binding bind_generic(int unit, std::string_view name, bool master_only) {
    Binding b;
    // Leaves before any broadcast, which works because the master_only branch below makes none
    // either.
    if (master_only && !master()) return b;
    std::string path = master() ? yrv_getenv(name) : std::string();
    if (FILELINKS.groups != 0 && unit <= MXUNIT) {
        // In group runs the path comes from the table that storenv fills, not from the
        // environment, so the table has to be in place before the first such open. Every process
        // of the group gets the file.
        path = ENVIR.path[unit];
        // The suffix uses the world rank, because ranks within a group repeat from one group to
        // the next and would give two processes the same file.
        if (FILELINKS.parout != 0 && OPNNFT.nosufx[unit] == 0) addnanode(path, world_rank());
        b.open = true;
        b.path = path;
        return b;
    }
    if (master_only) {
        b.open = true;
        b.path = path;
        return b;
    }
    int skip = 0;
    // May broadcast, so without groups all processes have to bind their units in the same order.
    parenv(name, path, skip);
    b.open = skip == 0;
    b.path = trim(path);
    return b;
}

void unassigned_stop(std::string_view name) {
    if (master()) fwrite(out(), "(1X,'YOU MUST ASSIGN GENERIC NAME ',A,' WITH A SETENV.')", trim(name));
    abrt();
}

void open_failed_stop(std::string_view name, std::string_view path, bool preexisting) {
    if (master()) {
        fwrite(out(),
               "(/,/,1X,'ERROR OPENING ',A,' FILE ',A,','/1X,'ASSIGNED TO EXPLICIT FILE NAME ',A,','/"
               "1X,'PLEASE CHECK THE -SETENV- FILE ASSIGNMENTS',' IN YOUR -RUNYRV- SCRIPT.')",
               preexisting ? "PRE-EXISTING" : "NEW", trim(name), trim(path));
    }
    abrt();
}

// ---- sequential files -------------------------------------------------------------------------

void seqopn(int unit, std::string_view name, std::string_view status, bool readonly, std::string_view form) {
    if (!seq_unit(unit)) {
        if (unit > MXSEQU) {
            fwrite(out(), "(1X,'SEQOPN: ATTEMPT TO OPEN FILE',I5,' GREATER THAN MAXIMUM',I5)", unit, MXSEQU);
            abrt();
        }
        unit_limit_stop("SEQOPN", "OPEN", unit);
    }
    if (unit == IOFILE.ir) {
        // INPUT is the first file of a run: the layer starts afresh.
        OPNNFT.iopen.fill(0);
        // bind_generic leaves the rank suffix off units marked here, so in group runs units 2 and
        // 5 keep their plain paths.
        OPNNFT.nosufx.fill(0);
        OPNNFT.nosufx[2] = 1;
        OPNNFT.nosufx[5] = 1;
        if (!readonly && master()) lwrite(out(), "CAUTION, INPUT FILE NOT READ ONLY");
    }
    // Opening an open unit does nothing: the file, its status and its position stay as they are,
    // whatever the new arguments say.
    if (OPNNFT.iopen[unit] != 0) return;
    // Marked before the binding, so that processes which get no file of their own record the unit
    // as open too and agree with the master when it is closed.
    OPNNFT.iopen[unit] = 1;

    Binding b = bind_generic(unit, name, false);
    // A process without the file leaves here with an empty slot; the record routines later tell by
    // the I/O flags whether that is in order.
    if (!b.open) return;
    std::string n = trim(name);
    // With no name, or a name beginning with OUTPUT, no file is opened and the unit goes on with
    // the stream it already has.
    if (n == "OUTPUT" && (b.path.empty() || b.path.rfind("OUTPUT", 0) == 0)) return;
    if (b.path.empty()) unassigned_stop(n);

    // The open marks are cleared whenever INPUT is opened, so a slot can still hold a file from
    // before. It is closed and kept.
    if (units[unit].fp != nullptr || units[unit].fd >= 0) close_unit_here(unit, "KEEP");
    // Without this the new file would be counted against the piece length of the old series and
    // turn to one of its pieces.
    series[unit] = Series{};
    bool formatted = trim(form) != "UNFORMATTED";
    bool old = is_status(status, "OLD");
    bool exists = ::access(b.path.c_str(), F_OK) == 0;
    const char* mode;
    // The read-only wish outranks the status. With OLD, "r+" fails on a missing file and leads to
    // the stop below; a status not named here takes up an existing file or makes a new one.
    if (readonly) {
        mode = "r";
    } else if (old) {
        mode = "r+";
    } else if (is_status(status, "NEW") || is_status(status, "REPLACE") || is_status(status, "SCRATCH")) {
        // A file left by an earlier run of the same job is replaced, never a reason to stop.
        mode = "w+";
    } else {
        mode = exists ? "r+" : "w+";
    }
    std::FILE* fp = std::fopen(b.path.c_str(), mode);
    if (fp == nullptr) open_failed_stop(n, b.path, old);
    UnitFile& u = units[unit];
    u.fp = fp;
    u.formatted = formatted;
    u.scratch = is_status(status, "SCRATCH");
    u.path = b.path;
    u.reading = true;
    u.trunc_pending = true;
    u.readonly = readonly;
    u.mark = 0;
    // From here on the format layer's writes to this unit number reach the file.
    if (formatted) set_unit_stream(unit, fp);
}

void seqclo(int unit, std::string_view status) {
    if (unit > MXSEQU) {
        fwrite(out(), "(1X,'SEQCLO: ATTEMPT TO CLOSE FILE',I5,' GREATER THAN MAXIMUM',I5)", unit, MXSEQU);
        abrt();
    }
    if (!seq_unit(unit)) unit_limit_stop("SEQCLO", "CLOSE", unit);
    if (OPNNFT.iopen[unit] == 0) return;
    Series& s = series[unit];
    // Runs on any process that had the unit marked open; the paths are empty where a process has
    // no copy, so nothing is unlinked there.
    if (s.length > 0 && (units[unit].scratch || is_status(status, "DELETE"))) {
        // The unit holds the current piece, which the close removes; the others go here.
        for (int p = 1; p <= MAX_PIECES; ++p)
            if (p != s.piece && !s.paths[size_t(p - 1)].empty()) ::unlink(s.paths[size_t(p - 1)].c_str());
    }
    // The series goes first, since its paths have just been used and the slot's own path is all
    // that the close still needs.
    s = Series{};
    close_unit_here(unit, status);
    OPNNFT.iopen[unit] = 0;
}

void seqrew(int unit) {
    if (!seq_unit(unit) || !doing_io()) return;
    if (units[unit].fp == nullptr) return;
    Series& s = series[unit];
    if (s.length > 0) {
        if (s.piece > 1) {
            // Rewinding a series means going back to its first piece. open_piece closes the
            // present one with its writes checked and resets position, flags and count, so nothing
            // else remains to be done.
            open_piece(unit, 1);
            return;
        }
        s.records = 0;
    }
    UnitFile& u = units[unit];
    // Must come before the rewind: the cut is made at the current position, which the rewind gives
    // up.
    end_formatted_writes(u);
    if (!buffered_writes_reach_file(u)) unwritten_stop("SEQREW", unit);
    std::fflush(u.fp);
    std::rewind(u.fp);
    u.mark = 0;
    u.reading = true;
    // A write straight after a rewind therefore starts the file over rather than patching its
    // first record.
    u.trunc_pending = true;
}

void seqadv(int unit) {
    if (!doing_io() || !holds(unit)) return;
    UnitFile& u = units[unit];
    // One step is a line on a formatted unit and a record on an unformatted one. End of file
    // passes silently; a damaged record stops the run.
    if (u.formatted) {
        std::string skip;
        seqread_line(unit, skip);
        return;
    }
    const ReadStatus st = seq_read(unit, {}, false);
    if (st == ReadStatus::unwritten) unwritten_stop("SEQADV", unit);
    if (st == ReadStatus::error) {
        fwrite(out(), "(1X,'ERROR READING FILE',I4,' ON NODE',I5,' LENGTH=',I10)", unit, PAR.me, 0);
        abrt();
    }
}

bool seqread_line(int unit, std::string& line) {
    if (!doing_io() || !holds(unit) || !units[unit].formatted) return false;
    UnitFile& u = units[unit];
    if (!u.reading) {
        fseeko(u.fp, 0, SEEK_CUR);
        u.reading = true;
    }
    // One getline a line, not a locked fgetc a character: a group search reads the whole input
    // once for each group it looks for.
    struct LineBuffer {
        char* p = nullptr;
        size_t cap = 0;
        ~LineBuffer() { std::free(p); }
    };
    // The buffer is kept between calls and grows to the longest line seen, so getline seldom has
    // to allocate; it is freed when the thread ends.
    static thread_local LineBuffer lb;
    const ssize_t got = getline(&lb.p, &lb.cap, u.fp);
    const char* buf = lb.p;
    // The mark serves the cut-off of a written file only: a read-only unit (the input, read
    // through once for every group sought) does without the position of every line.
    if (got <= 0) {
        line.clear();
        std::clearerr(u.fp);
        if (!u.readonly) u.mark = int64_t(ftello(u.fp));
        return false;
    }
    size_t n = size_t(got);
    // The last line of a file may lack its newline, so the character is tested first. A carriage
    // return before it, as in files from Windows, goes as well.
    if (buf[n - 1] == '\n') --n;
    line.assign(buf, n);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!u.readonly) u.mark = int64_t(ftello(u.fp));
    return true;
}

std::vector<std::string> seqread_lines(int unit, int64_t n) {
    std::vector<std::string> lines;
    if (!doing_io() || !holds(unit) || !units[unit].formatted) return lines;
    UnitFile& u = units[unit];
    if (!u.reading) {
        fseeko(u.fp, 0, SEEK_CUR);
        u.reading = true;
    }
    char* buf = nullptr;
    size_t cap = 0;
    // Fewer than n lines come back when the file ends first; the caller sees it from the size of
    // the result.
    while (int64_t(lines.size()) < n) {
        const ssize_t got = getline(&buf, &cap, u.fp);
        if (got < 0) {
            std::clearerr(u.fp);
            break;
        }
        size_t len = size_t(got);
        if (len > 0 && buf[len - 1] == '\n') --len;
        if (len > 0 && buf[len - 1] == '\r') --len;
        lines.emplace_back(buf, len);
    }
    std::free(buf);
    // One mark after the whole batch is enough, because nothing is written to the unit between its
    // lines.
    u.mark = int64_t(ftello(u.fp));
    return lines;
}

bool unit_does_io(int unit) { return doing_io() && holds(unit); }

bool seqskip(int unit) {
    if (!doing_io() || !holds(unit) || units[unit].formatted) return false;
    // Unlike seqadv, a damaged record does not stop the run here: it gives false, the same as the
    // end of the file.
    const ReadStatus st = seq_read(unit, {}, false);
    if (st == ReadStatus::unwritten) unwritten_stop("SEQSKIP", unit);
    return st == ReadStatus::ok;
}

// ---- integral files in numbered pieces ----------------------------------------------------------

std::string piece_name(std::string_view base, int piece) {
    // "AOINTS" gives "AOINTS" for piece 1, "AOINTS2 " for piece 2 and "AOINTS12" for piece 12.
    // Callers trim the trailing blank before using the name.
    std::string name = trim(base.substr(0, std::min<size_t>(base.size(), 6)));
    name.resize(6, ' ');
    if (piece <= 1) return name;
    char digits[8];
    if (piece < 10)
        std::snprintf(digits, sizeof digits, "%d ", piece);
    else
        std::snprintf(digits, sizeof digits, "%2d", std::min(piece, 99));
    return name + digits;
}

namespace {

// Closes the unit's current piece (kept) and opens the given one at its start: an existing file
// is taken up (a write ends it there), a missing one made.
void open_piece(int unit, int piece) {
    Series& s = series[unit];
    // The reference stays good through the close below, which resets the unit's slot and not the
    // series.
    const std::string& path = s.paths[size_t(piece - 1)];
    const std::string name = trim(piece_name(s.base, piece));
    close_unit_here(unit, "KEEP");
    // A missing binding is noticed only when the piece is needed, so a job whose integrals fit in
    // the first pieces runs without names for the rest.
    if (path.empty()) {
        fwrite(out(), "(1X,'YOU MUST ASSIGN GENERIC NAME ',A,' WITH A SETENV.')", name);
        abrt();
    }
    // An existing piece is not emptied on opening, since this may be a read. The fresh slot has
    // trunc_pending set, so a first write cuts the file to nothing.
    const bool exists = ::access(path.c_str(), F_OK) == 0;
    std::FILE* fp = std::fopen(path.c_str(), exists ? "r+" : "w+");
    if (fp == nullptr) {
        fwrite(out(), "(/,1X,'ERROR OPENING ',A,' FILE ',A,' ON NODE',I5,','/1X,'ASSIGNED TO EXPLICIT FILE NAME ',A)",
               exists ? "PRE-EXISTING" : "NEW", name, PAR.me, path);
        abrt();
    }
    // The other fields keep their defaults, and with formatted false every piece is an unformatted
    // file.
    UnitFile& u = units[unit];
    u.fp = fp;
    u.path = path;
    s.piece = piece;
    s.records = 0;
}

void next_piece(int unit, bool writing) {
    Series& s = series[unit];
    const int next = s.piece + 1;
    // MAX_PIECES times the piece length is the most records one process can store. A read that
    // runs past a full last piece stops here too.
    if (next > MAX_PIECES) {
        fwrite(out(), "(1X,'THE INTEGRAL FILE ',A,' NEEDS MORE THAN',I3,' PIECES OF',I6,' RECORDS ON NODE',I5,'.')",
               s.base, MAX_PIECES, s.length, PAR.me);
        abrt();
    }
    open_piece(unit, next);
    if (writing && master()) fwrite(out(), "(1X,'NEXT FILE WITH INTEGRALS IS OPENED NFILE = ',I3)", next);
}

}  // namespace

void piece_series(int unit, std::string_view base, int length) {
    // Call it after the unit is opened, because piece 1 takes the path of the open file. A second
    // call on the same unit changes nothing.
    if (!seq_unit(unit) || series[unit].length > 0) return;
    Series s;
    s.base = piece_name(base, 1);
    // At least one record to a piece, since a length of zero would mean that the unit is no
    // series.
    s.length = std::max(length, 1);
    s.paths.assign(size_t(MAX_PIECES), std::string());
    s.paths[0] = units[unit].path;
    // The master reads the bindings; the other processes keeping their own copies name them as
    // their copy of any other file is named. Nothing is broadcast later: each process turns to its
    // next piece when its own records fill one.
    std::vector<char> table(size_t(MAX_PIECES - 1) * PATHLEN, ' ');
    if (master())
        for (int p = 2; p <= MAX_PIECES; ++p) {
            const std::string path = yrv_getenv(piece_name(base, p));
            std::memcpy(&table[size_t(p - 2) * PATHLEN], path.data(), std::min(path.size(), size_t(PATHLEN)));
        }
    // Without private work only the master uses the pieces and needs the names; with it, every
    // process has to make this call together.
    if (PAR.dskwrk != 0) bcast(208, 'I', table.data(), int64_t(table.size() / 4), PAR.master);
    for (int p = 2; p <= MAX_PIECES; ++p) {
        std::string path = trim(std::string_view(&table[size_t(p - 2) * PATHLEN], PATHLEN));
        // Processes that do no I/O on the unit keep empty paths, so they cannot unlink pieces
        // belonging to the master.
        if (path.empty() || !doing_io()) continue;
        if (FILELINKS.groups != 0) {
            if (FILELINKS.parout != 0 && unit <= MXUNIT && OPNNFT.nosufx[unit] == 0) addnanode(path, world_rank());
        } else if (!master() && PAR.nproc > 1) {
            path = per_process_name(path_base(path), PAR.me, PAR.nproc);
        }
        s.paths[size_t(p - 1)] = path;
    }
    series[unit] = std::move(s);
}

// A unit that is no series counts as being in piece 1.
int piece_number(int unit) { return seq_unit(unit) && series[unit].length > 0 ? series[unit].piece : 1; }

void piece_series_trim(int unit) {
    if (!seq_unit(unit) || !doing_io()) return;
    const Series& s = series[unit];
    if (s.length == 0) return;
    // Removes pieces after the current one that an earlier, longer run left behind. A reader that
    // finds the current piece full goes on to the next, and would otherwise take those old records
    // for part of this file. Call it once writing has ended, while the unit still stands in its
    // last piece.
    for (int p = s.piece + 1; p <= MAX_PIECES; ++p)
        if (!s.paths[size_t(p - 1)].empty()) ::unlink(s.paths[size_t(p - 1)].c_str());
}

void sqwrit(int unit, const double* v, int64_t len) {
    if (!doing_io()) return;
    // The length is in 8-byte words. For a process that should do the I/O, a missing file is a
    // write error and not a reason to pass over the record.
    if (len < 0 || !holds(unit) || !seq_write(unit, {{v, len * 8}})) sqwrit_error(unit);
}

void sqwrit_parts(int unit, std::initializer_list<std::pair<const void*, int64_t>> parts) {
    // Sizes are in bytes here, not in words as in sqwrit.
    if (!doing_io()) return;
    if (!holds(unit) || !seq_write(unit, parts)) sqwrit_error(unit);
}

void sqread(int unit, double* v, int64_t& len) {
    if (doing_io()) {
        // On entry len is the number of words wanted. The record may be longer, in which case the
        // rest is skipped, but not shorter.
        ReadStatus st = len < 0 || !holds(unit) ? ReadStatus::error : seq_read(unit, {{v, len * 8}}, false);
        if (st == ReadStatus::eof) {
            len = 0;
            return;
        }
        if (st == ReadStatus::unwritten) sqwrit_error(unit);
        if (st == ReadStatus::error) {
            fwrite(out(), "(1X,'ERROR READING FILE',I4,' ON NODE',I5,' LENGTH=',I10)", unit, PAR.me, len);
            abrt();
        }
    }
    // When the master alone reads, the others get the data from it. With private work each process
    // has just read its own file, and a broadcast would overwrite that data.
    if (PAR.goparr() && PAR.dskwrk == 0) bcast(230, 'F', v, len, PAR.master);
}

bool sqread_parts(int unit, std::initializer_list<std::pair<void*, int64_t>> parts) {
    if (!doing_io()) return false;
    if (!holds(unit)) return false;
    // The parts must match the record's length exactly. End of file, a wrong length and a damaged
    // record all give false, so the caller decides what they mean.
    const ReadStatus st = seq_read(unit, parts, true);
    if (st == ReadStatus::unwritten) sqwrit_error(unit);
    return st == ReadStatus::ok;
}

bool sqread_record(int unit, std::vector<unsigned char>& rec) {
    // An empty vector with a true result is a record of no bytes; the return value, not the size,
    // tells whether a record was found.
    rec.clear();
    if (!doing_io() || !holds(unit)) return false;
    // The turn comes before the position is taken, because the seek back must happen in the piece
    // that holds the record.
    piece_turn(unit, false);
    UnitFile& u = units[unit];
    if (u.formatted) return false;
    // The record's length first, then the record read as one piece of that length.
    if (!u.reading) {
        if (!buffered_writes_reach_file(u)) sqwrit_error(unit);
        if (fseeko(u.fp, 0, SEEK_CUR) != 0) return false;
        u.reading = true;
    }
    const off_t at = ftello(u.fp);
    int64_t bytes = 0;
    const size_t got = std::fread(&bytes, 1, 8, u.fp);
    if (got == 0 && std::feof(u.fp)) {
        std::clearerr(u.fp);
        return false;
    }
    // Only the length has been looked at so far; going back to the record's start lets seq_read
    // read and check it whole, both length words included.
    if (got != 8 || bytes < 0 || fseeko(u.fp, at, SEEK_SET) != 0) {
        fwrite(out(), "(1X,'ERROR READING FILE',I4,' ON NODE',I5)", unit, PAR.me);
        abrt();
    }
    rec.resize(size_t(bytes));
    if (seq_read(unit, {{rec.data(), bytes}}, true) != ReadStatus::ok) {
        fwrite(out(), "(1X,'ERROR READING FILE',I4,' ON NODE',I5,' LENGTH=',I10)", unit, PAR.me, bytes / 8);
        abrt();
    }
    return true;
}

void sqwrch(int unit, const double* v, int64_t len) {
    // A length of zero writes no record at all. Read such an array back with sqrdch, which uses
    // the same split.
    for (int64_t at = 0; at < len; at += SQCHUNK) sqwrit(unit, v + at, std::min(SQCHUNK, len - at));
}

void sqrdch(int unit, double* v, int64_t& len) {
    for (int64_t at = 0; at < len; at += SQCHUNK) {
        int64_t n = std::min(SQCHUNK, len - at);
        // sqread sets n to zero at the end of the file. That makes len zero as well, even if
        // earlier chunks have already been filled, so a partly read array counts as not read.
        sqread(unit, v + at, n);
        if (n == 0) {
            len = 0;
            return;
        }
    }
}

// ---- integral buffers -------------------------------------------------------------------------

int64_t label_count(int labsiz, int64_t nintmx, int nwdvar) {
    // Five integrals with label size 1 need 5 four-byte integers when nwdvar is 2, and otherwise
    // 3, half of them rounded up. With label size 2 the counts are 10 and 5. Another label size
    // gives -1.
    if (labsiz == 1) return nwdvar == 2 ? nintmx : (nintmx + 1) / 2;
    if (labsiz == 2) return nwdvar == 2 ? 2 * nintmx : nintmx;
    return -1;
}

namespace {

int64_t labels_or_stop(const char* who, int64_t nintmx) {
    // Asks with nwdvar 2 because the record routines count labels as four-byte integers.
    int64_t nlab = label_count(FILELINKS.labsiz, nintmx, 2);
    if (nlab < 0) {
        if (master()) lwrite(out(), std::string(who) + ": CONFUSION WITH -LABSIZ-");
        abrt();
    }
    return nlab;
}

[[noreturn]] void write_error(const char* who, int unit) {
    fwrite(out(), "(1X,A,': NODE',I4,' ENCOUNTERED I/O ERROR WRITING UNIT',I4)", who, PAR.me, unit);
    abrt();
}

// Returns only when the read went well, so callers can use their buffers straight after it.
void read_check(const char* who, int unit, ReadStatus st) {
    if (st == ReadStatus::ok) return;
    if (st == ReadStatus::unwritten) write_error(who, unit);
    if (st == ReadStatus::eof)
        fwrite(out(), "(1X,A,': NODE',I4,' ENCOUNTERED UNEXPECTED END OF FILE READING UNIT',I4)", who, PAR.me, unit);
    else
        fwrite(out(), "(1X,A,': NODE',I4,' ENCOUNTERED I/O ERROR READING UNIT',I4)", who, PAR.me, unit);
    abrt();
}

// A process doing the unit's I/O without the file is in error; the others take no part.
bool io_here(int unit, const char* who, bool writing) {
    if (!doing_io()) return false;
    if (holds(unit)) return true;
    if (writing) write_error(who, unit);
    read_check(who, unit, ReadStatus::error);
    return false;
}

}  // namespace

void pwrt(int unit, const double* buf, const int32_t* ix, int32_t count, int64_t nintmx, int64_t nlab) {
    if (!io_here(unit, "PWRT", true)) return;
    // The full nintmx values and nlab labels are written even when count is smaller, so the
    // records of a file have one length and a reader can check it.
    if (!seq_write(unit, {{&count, 4}, {ix, nlab * 4}, {buf, nintmx * 8}})) write_error("PWRT", unit);
}

void prd(int unit, double* buf, int32_t* ix, int32_t& count, int64_t nintmx, int64_t nlab) {
    if (!io_here(unit, "PRD", false)) return;
    // The exact match means that nintmx and the label size must be those of the writer; a
    // difference ends the run as a read error.
    read_check("PRD", unit, seq_read(unit, {{&count, 4}, {ix, nlab * 4}, {buf, nintmx * 8}}, true));
}

void pkwrt(int unit, const double* buf, const double* buf2, const int32_t* ix, int32_t count, int64_t nintmx,
           int64_t nlab) {
    if (!io_here(unit, "PKWRT", true)) return;
    // The second set of values follows the first, so these records are longer than those of pwrt
    // and must be read with pkrd.
    if (!seq_write(unit, {{&count, 4}, {ix, nlab * 4}, {buf, nintmx * 8}, {buf2, nintmx * 8}}))
        write_error("PKWRT", unit);
}

void pkrd(int unit, double* buf, double* buf2, int32_t* ix, int32_t& count, int64_t nintmx, int64_t nlab) {
    if (!io_here(unit, "PKRD", false)) return;
    read_check("PKRD", unit,
               seq_read(unit, {{&count, 4}, {ix, nlab * 4}, {buf, nintmx * 8}, {buf2, nintmx * 8}}, true));
}

namespace {

// The next record of an unformatted unit in the file's pages: its data bytes (the part between the
// two length words) and their count; false, with the unit where it was, when the record cannot be
// taken that way (the unit was just written, the mapping fails, or the record is not whole).
bool record_in_place(int unit, const unsigned char*& data, int64_t& bytes) {
    if (!doing_io() || !holds(unit)) return false;
    // The pages show what is in the file and not what waits in the stream's buffer, so a unit last
    // used for writing is left to the copying read, which flushes first.
    if (units[unit].formatted || !units[unit].reading) return false;
    piece_turn(unit, false);
    UnitFile& u = units[unit];
    if (u.formatted || !u.reading) return false;
    const off_t at = ftello(u.fp);
    struct stat st;
    // The labels begin 12 bytes after the record's start. On a page-aligned view, a start
    // divisible by four makes them properly aligned 32-bit integers.
    if (at < 0 || (at & 3) != 0 || ::fstat(fileno(u.fp), &st) != 0) return false;
    const int64_t size = int64_t(st.st_size);
    // Two length words take 16 bytes. With less than that left, the copying read gets to tell end
    // of file from a broken record.
    if (int64_t(at) + 16 > size) return false;
    // The view covers the file as it is now; a file that has grown or shrunk since is mapped anew.
    if (u.map == nullptr || int64_t(u.maplen) != size) {
        // Dropping the old view makes pointers from earlier in-place reads of this unit invalid.
        if (u.map != nullptr) ::munmap(const_cast<unsigned char*>(u.map), u.maplen);
        u.map = nullptr;
        u.maplen = 0;
        void* m = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fileno(u.fp), 0);
        if (m == MAP_FAILED) return false;
        u.map = static_cast<const unsigned char*>(m);
        u.maplen = size_t(size);
    }
    int64_t head = 0, tail = 0;
    std::memcpy(&head, u.map + at, 8);
    // Keeps the closing length word inside the view; reading beyond the end of a mapped file can
    // kill the process.
    if (head < 0 || int64_t(at) + 16 + head > size) return false;
    std::memcpy(&tail, u.map + at + 8 + head, 8);
    if (tail != head) return false;
    // The stream follows along, so in-place and copying reads can be mixed: after a record of 1204
    // data bytes at position 0 both go on at 1220.
    if (fseeko(u.fp, at + 16 + head, SEEK_SET) != 0) return false;
    u.trunc_pending = true;
    data = u.map + at + 8;
    bytes = head;
    piece_count(unit, 1);
    return true;
}

}  // namespace

bool pread_in_place(int unit, const unsigned char*& values, const int32_t*& ix, int32_t& count, int64_t nintmx) {
    const int64_t nlab = labels_or_stop("PREAD", nintmx);
    const unsigned char* data = nullptr;
    int64_t bytes = 0;
    // False asks the caller to use pread instead, which copies the record and reports any error.
    if (!record_in_place(unit, data, bytes)) return false;
    if (bytes != 4 + 4 * nlab + 8 * nintmx) {
        // Not a record of this length: the copying read reports it.
        UnitFile& u = units[unit];
        // The data starts 8 bytes into the record, so this is the record's first byte. The piece
        // count goes back with it, or the coming copying read would count the record twice.
        fseeko(u.fp, data - u.map - 8, SEEK_SET);
        piece_count(unit, -1);
        return false;
    }
    std::memcpy(&count, data, 4);
    ix = reinterpret_cast<const int32_t*>(data + 4);
    // Handed out as bytes because the values need not lie on an 8-byte boundary: with 100 labels
    // they start 404 bytes into the data. Copy them out with memcpy rather than reading them as
    // doubles.
    values = data + 4 + 4 * nlab;
    if (unit == IOFILE.is && count == 0 && FILELINKS.nintic != 0 && master())
        lwrite(out(), "WARNING: NO INTEGRALS TO READ: NINTIC BUG?");
    return true;
}

const double* sqread_in_place(int unit, int64_t len) {
    const unsigned char* data = nullptr;
    int64_t bytes = 0;
    // A record sqread would hand round to the other processes goes the copying way.
    if (len < 0 || (PAR.goparr() && PAR.dskwrk == 0 && PAR.nproc > 1) || !record_in_place(unit, data, bytes)) return nullptr;
    // The view starts on a page boundary, so the position in the file decides the alignment. After
    // a record of 1220 bytes the next data starts at 1228, which is no multiple of 8.
    if (bytes != 8 * len || (reinterpret_cast<uintptr_t>(data) & 7) != 0) {
        // Not a record of this length or not on a word boundary: the copying read takes it.
        UnitFile& u = units[unit];
        fseeko(u.fp, data - u.map - 8, SEEK_SET);
        piece_count(unit, -1);
        return nullptr;
    }
    return reinterpret_cast<const double*>(data);
}

void pwrit(int unit, const double* buf, const int32_t* ix, int32_t count, int64_t nintmx) {
    pwrt(unit, buf, ix, count, nintmx, labels_or_stop("PWRIT", nintmx));
}

void pread(int unit, double* buf, int32_t* ix, int32_t& count, int64_t nintmx) {
    int64_t nlab = labels_or_stop("PREAD", nintmx);
    prd(unit, buf, ix, count, nintmx, nlab);
    if (unit == IOFILE.is && count == 0 && FILELINKS.nintic != 0 && master())
        lwrite(out(), "WARNING: NO INTEGRALS TO READ: NINTIC BUG?");
}

void pkwrit(int unit, const double* buf, const double* buf2, const int32_t* ix, int32_t count, int64_t nintmx) {
    pkwrt(unit, buf, buf2, ix, count, nintmx, labels_or_stop("PKWRIT", nintmx));
}

void pkread(int unit, double* buf, double* buf2, int32_t* ix, int32_t& count, int64_t nintmx) {
    pkrd(unit, buf, buf2, ix, count, nintmx, labels_or_stop("PKREAD", nintmx));
}

void pxwrit(int unit, const double* buf, const double* buf2, int32_t count, int64_t nintmx) {
    if (!io_here(unit, "PXWRIT", true)) return;
    // The count comes last here, which puts the values first in the record; pread and pkread
    // cannot read this layout.
    if (!seq_write(unit, {{buf, nintmx * 8}, {buf2, nintmx * 8}, {&count, 4}})) write_error("PXWRIT", unit);
}

void pxread(int unit, double* buf, double* buf2, int32_t& count, int64_t nintmx) {
    if (!io_here(unit, "PXREAD", false)) return;
    read_check("PXREAD", unit, seq_read(unit, {{buf, nintmx * 8}, {buf2, nintmx * 8}, {&count, 4}}, true));
}

void preadp(int unit, double* buf, int32_t* ix, int32_t& count, int64_t nintmx, int& iproc, int& anyread,
            int32_t* lastcount, int nproc) {
    labels_or_stop("PREADP", nintmx);
    // At most two passes: the rest of this sweep, then one fresh sweep if this one read anything.
    for (;;) {
        // The processes take turns, each handing round one record of its own file. iproc, anyread
        // and lastcount belong to the caller and must be kept between calls. A process whose last
        // count was zero or negative has finished and is passed over: with counts 5, -2 and 7 and
        // iproc 0, the next turn goes to process 2.
        ++iproc;
        while (iproc < nproc && lastcount[iproc] <= 0) ++iproc;
        if (iproc < nproc) break;
        // A sweep in which nobody had a record means that all have finished; iproc equal to nproc
        // tells the caller so.
        if (anyread == 0) {
            iproc = nproc;
            return;
        }
        anyread = 0;
        iproc = -1;
    }
    anyread = 1;
    if (PAR.me == iproc) {
        pread(unit, buf, ix, count, nintmx);
        // A count the buffers cannot hold is a damaged file; broadcasting it would overrun them.
        if (count > nintmx || count < -nintmx) {
            fwrite(out(), "(1X,'PREADP: FILE ',A,' HOLDS A RECORD OF',I12,' INTEGRALS, MORE THAN',I8)",
                   unit_path(unit), count, nintmx);
            abrt();
        }
    }
    // The count goes first because it sets the length of the two broadcasts after it. Only the
    // integrals present travel, not the whole buffer.
    bcast(1205, 'I', &count, 1, iproc);
    // A negative count still carries that many integrals; its sign only marks the last record of
    // that process.
    int64_t n = count < 0 ? -int64_t(count) : int64_t(count);
    bcast(1210, 'F', buf, n, iproc);
    bcast(1215, 'I', ix, label_count(FILELINKS.labsiz, n, 2), iproc);
    // Every process stores the same count, so all pick the same sender on the next call without
    // further messages.
    lastcount[iproc] = count;
}

// ---- $VIB entries and place-holders ---------------------------------------------------------------

void puvib(int ipunch, int iout, int noecho, int ngrad, int ivib, int iatom, int icoord, double energy,
           const double* grad, const double* dipole) {
    if (!master() || FILELINKS.simdat9 <= 0) return;
    // In this case the gradient comes from the fragment array, six numbers for each fragment on
    // two lines of three, and grad is not used.
    bool fragments = INFOA.num == 0 && FILELINKS.nfrg > 0 && FILELINKS.fgrad != nullptr;
    auto lines = [&](int unit, bool lead) {
        // The echoed copy has one leading blank column and the punched one has none; the numbers
        // are the same, five to a line.
        const char* vec = lead ? "(1X,1P,5E16.9)" : "(1P,5E16.9)";
        // Only entry 0 writes the group's opening line, so it has to be punched before the
        // displaced geometries.
        if (ivib == 0) fwrite(unit, lead ? "(1X,A8)" : "(A8)", " $VIB   ");
        fwrite(unit,
               lead ? "(1X,A8,' IVIB=',I4,' IATOM=',I4,' ICOORD=',I4,' E=',F20.10)"
                    : "(A8,' IVIB=',I4,' IATOM=',I4,' ICOORD=',I4,' E=',F20.10)",
               "        ", ivib, iatom, icoord, energy);
        if (fragments) {
            for (int f = 0; f < FILELINKS.nfrg; ++f) {
                fwrite(unit, vec, std::span<const double>(FILELINKS.fgrad + 6 * f, 3));
                fwrite(unit, vec, std::span<const double>(FILELINKS.fgrad + 6 * f + 3, 3));
            }
        } else if (ngrad > 0) {
            fwrite(unit, vec, std::span<const double>(grad, size_t(ngrad)));
        }
        fwrite(unit, vec, std::span<const double>(dipole, 3));
    };
    lines(ipunch, false);
    // Flushed after each entry, so entries already punched are in the file if a long run breaks
    // off later.
    if (std::FILE* f = unit_stream(ipunch)) std::fflush(f);
    if (noecho == 0) lines(iout, true);
}

double fdnai() { return 0.0; }
void initfcts() {}
void stwoei(double flag, double a, double b, double c) {
    if (flag == 1.0) lwrite(out(), flag, a, b, c);
}
void chmdat(double a, double b, double c, int count) {
    if (count < 0) lwrite(out(), a, b, c, count);
}
void chgmiu(double flag, int i, int j) {
    if (flag < 0) lwrite(out(), i, j);
}

// ---- direct-access units --------------------------------------------------------------------------

bool direct_open(int unit, const std::string& path) {
    if (units[unit].fp != nullptr || units[unit].fd >= 0) close_unit_here(unit, "KEEP");
    // An existing file keeps its contents, since no truncation is asked for. The descriptor is not
    // passed on to programs that this process starts.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    units[unit].fd = fd;
    units[unit].path = path;
    return true;
}

// -1 both for a unit number out of range and for a unit without a direct-access file.
int direct_fd(int unit) { return seq_unit(unit) ? units[unit].fd : -1; }

void direct_close(int unit, std::string_view status) {
    if (seq_unit(unit)) close_unit_here(unit, status);
}

std::string unit_path(int unit) { return seq_unit(unit) ? units[unit].path : std::string(); }

bool pwrite_all(int fd, const void* buf, int64_t bytes, int64_t offset) {
    const char* p = static_cast<const char*>(buf);
    while (bytes > 0) {
        // Writes at a given offset and leaves the descriptor's own position alone. A call may take
        // only part of the data, so the loop goes on with the rest; an interrupted call is simply
        // repeated.
        ssize_t n = ::pwrite(fd, p, size_t(bytes), off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        // Treating zero bytes as a failure keeps the loop from running for ever.
        if (n <= 0) return false;
        p += n, bytes -= n, offset += n;
    }
    return true;
}

bool pread_all(int fd, void* buf, int64_t bytes, int64_t offset) {
    char* p = static_cast<char*>(buf);
    while (bytes > 0) {
        ssize_t n = ::pread(fd, p, size_t(bytes), off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes means that the file ends before the request does. The result is false, and
        // the buffer may be partly filled.
        if (n <= 0) return false;
        p += n, bytes -= n, offset += n;
    }
    return true;
}

}  // namespace korvid
