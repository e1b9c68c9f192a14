// The file layer: logical (generic) file names bound to paths, sequential files of formatted lines
// or unformatted word records, the integral buffer records, and the $VIB punch entries.
//
// Every file is addressed by a unit number 1..99 and a generic name; the generic name is an
// environment variable holding the path. The master does the I/O of a unit, or every process
// when the private-work flag of PAR is set (each process then works on a copy of its own).
#pragma once
#include <initializer_list>
#include <utility>
#include <array>
#include <cstdint>
#include <string>
#include <vector>
#include <string_view>

namespace korvid {

inline constexpr int MXUNIT = 99;   // highest unit number
// The sequential layer also serves the response store's slot files, units 201 to 264; units
// 100 to 200 stay refused.
inline constexpr int MXSEQU = 264;
inline constexpr bool seq_unit(int unit) { return (unit >= 1 && unit <= MXUNIT) || (unit > 200 && unit <= MXSEQU); }
inline constexpr int PATHLEN = 256; // a path never exceeds this

// Open-file table. Arrays indexed by unit, element 0 unused.
struct Opnnft {
    std::array<int32_t, MXSEQU + 1> iopen{};     // 1 = opened through the file layer
    std::array<int32_t, MXSEQU + 1> nosufx{};    // 1 = path keeps no group suffix
    int32_t ndisks = 0;                          // disks to spread group files over (0 = off)
    int32_t idigit = 0;                          // position of the digit that names the disk
};
inline Opnnft OPNNFT;

// Paths of group runs, entry by unit (element 0 unused); blank entries cannot be opened.
struct Envir {
    std::array<std::string, MXUNIT + 1> path;
};
inline Envir ENVIR;

// The generic names the group table binds, by unit ("" where no name is bound). Unit 61 is
// filled from MCQD61 and then from NMRINT1, so it ends as NMRINT1.
std::string_view envir_name(int unit);

// ---- binding a generic name -------------------------------------------------------------------

// Value of the environment variable `name`; "" when unset. A name of length 0 stops the run.
std::string yrv_getenv(std::string_view name);

// The per-process rule for a generic name. `path` comes in as the master's path (blank elsewhere)
// and leaves as the path this process opens; skip = 1 tells the process not to open.
void parenv(std::string_view name, std::string& path, int& skip);

// Appends the group suffix (a point and `number` with leading zeros) and spreads over disks.
void addnanode(std::string& path, int number);

// Fills ENVIR on the master and gives it to every process.
void storenv();

// Pure parts of the rules above, for reuse and testing.
// The copy name a non-master process opens: the base name, a point and the rank in 3 digits
// below 1,000 processes, 4 below 10,000, 5 up to 99,999; "" when there are more processes.
std::string per_process_name(std::string_view base, int rank, int nproc);
// The part of a path after its last '/'.
std::string path_base(std::string_view path);
// Group suffix: ok = false when the path cannot take it (message in `why`).
struct SuffixResult {
    bool ok = false;
    std::string path;
    std::string why;
};
SuffixResult group_suffixed(std::string_view path, int number, int world_nproc, int ndisks, int idigit);

// What this process is to open for `unit`/`name`: the group table, the per-process rule, or
// (master_only) the master alone. open = false: this process opens nothing.
struct Binding {
    bool open = false;
    std::string path;
};
Binding bind_generic(int unit, std::string_view name, bool master_only);

// Prints the missing-assignment message and stops.
[[noreturn]] void unassigned_stop(std::string_view name);
// Prints the failed-open block (master) and stops.
[[noreturn]] void open_failed_stop(std::string_view name, std::string_view path, bool preexisting);

// ---- sequential files ---------------------------------------------------------------------------

// status: OLD (must exist), NEW or REPLACE (made afresh, an older file of that name replaced),
// SCRATCH (made afresh, removed on close), anything else UNKNOWN (kept if present). A write ends
// the file there, so records of an older file past it are gone. form: FORMATTED or UNFORMATTED.
// Unformatted records are framed by their length in bytes (8 bytes) before and after.
void seqopn(int unit, std::string_view name, std::string_view status, bool readonly, std::string_view form);
void seqclo(int unit, std::string_view status);
void seqrew(int unit);
void seqadv(int unit);
// Next line of a formatted unit, without its line end; false at the end of the file or when
// this process does not read the unit.
bool seqread_line(int unit, std::string& line);
// The next n lines of a formatted unit at once (fewer at the end of the file; none when this
// process does not read the unit), as n calls of seqread_line would give them: a data table of
// thousands of lines is read without a position query for each.
std::vector<std::string> seqread_lines(int unit, int64_t n);

void sqwrit(int unit, const double* v, int64_t len);
// One unformatted record made of several pieces (address, length in bytes), for files that
// outside programs read with mixed integer and real items.
void sqwrit_parts(int unit, std::initializer_list<std::pair<const void*, int64_t>> parts);
// len in/out: 0 on return at the end of the file.
void sqread(int unit, double* v, int64_t& len);
// One unformatted record read into pieces (address, length in bytes) by the processes doing the
// unit's I/O, nothing broadcast; false at the end of the file or when the record's length is not
// the sum of the pieces.
bool sqread_parts(int unit, std::initializer_list<std::pair<void*, int64_t>> parts);
// The next record of an unformatted unit, whatever its length, read by the processes doing the
// unit's I/O (nothing broadcast); false at the end of the file or on a process that does not.
bool sqread_record(int unit, std::vector<unsigned char>& rec);
void sqwrch(int unit, const double* v, int64_t len);
void sqrdch(int unit, double* v, int64_t& len);

// True when this process does the I/O of the unit.
bool unit_does_io(int unit);

// Passes one whole record of an unformatted unit; false at the end of the file or at a record
// cut short (the unit is then left where it was).
bool seqskip(int unit);

// ---- integral files in numbered pieces ----------------------------------------------------------

// Records of one piece of an integral-file series.
inline constexpr int PIECE_RECORDS = 8650;
inline constexpr int MAX_PIECES = 99;

// The logical name of piece n of a series: the six-character base for the first, else the base
// with n in characters 7 and 8 (one digit and a blank below 10, two digits from 10).
std::string piece_name(std::string_view base, int piece);

// Makes the open unit the first piece of a series: after `length` records of one piece its reads
// and writes go on in the next, and a rewind goes back to the first. Called by every process
// that opened the unit (the paths of the pieces are bound here, once). Closing the unit ends it;
// DELETE removes every piece.
void piece_series(int unit, std::string_view base, int length = PIECE_RECORDS);
// The piece the unit is in (1 for a unit that is not a series).
int piece_number(int unit);
// Removes the pieces after the current one: a shorter series written over a longer one leaves
// them behind otherwise.
void piece_series_trim(int unit);

// sqread without the copy, on the processes doing the unit's I/O: the next record, of exactly
// len words, where it lies in the file's pages, valid until the unit is next written or closed.
// Null when the record cannot be taken in place, or when sqread would hand it to the other
// processes; the unit is then where it was, for sqread.
const double* sqread_in_place(int unit, int64_t len);

// ---- integral buffer records --------------------------------------------------------------------

// Label integers of a buffer of nintmx integrals: -1 for a label size other than 1 or 2.
int64_t label_count(int labsiz, int64_t nintmx, int nwdvar);

void pwrit(int unit, const double* buf, const int32_t* ix, int32_t count, int64_t nintmx);
void pread(int unit, double* buf, int32_t* ix, int32_t& count, int64_t nintmx);
// pread without the copy: the labels and the values (8-byte doubles at any alignment) of the next
// record where they lie in the file's pages, valid until the unit is next written or closed. False
// when the record cannot be taken in place; the unit is then where it was, for pread.
bool pread_in_place(int unit, const unsigned char*& values, const int32_t*& ix, int32_t& count, int64_t nintmx);
void pkwrit(int unit, const double* buf, const double* buf2, const int32_t* ix, int32_t count, int64_t nintmx);
void pkread(int unit, double* buf, double* buf2, int32_t* ix, int32_t& count, int64_t nintmx);
void pxwrit(int unit, const double* buf, const double* buf2, int32_t count, int64_t nintmx);
void pxread(int unit, double* buf, double* buf2, int32_t& count, int64_t nintmx);
void preadp(int unit, double* buf, int32_t* ix, int32_t& count, int64_t nintmx, int& iproc, int& anyread,
            int32_t* lastcount, int nproc);
// The single write or read behind the routines above, with nlab label integers.
void pwrt(int unit, const double* buf, const int32_t* ix, int32_t count, int64_t nintmx, int64_t nlab);
void prd(int unit, double* buf, int32_t* ix, int32_t& count, int64_t nintmx, int64_t nlab);
void pkwrt(int unit, const double* buf, const double* buf2, const int32_t* ix, int32_t count, int64_t nintmx,
           int64_t nlab);
void pkrd(int unit, double* buf, double* buf2, int32_t* ix, int32_t& count, int64_t nintmx, int64_t nlab);

// ---- $VIB punch entries and place-holders -------------------------------------------------------

void puvib(int ipunch, int iout, int noecho, int ngrad, int ivib, int iatom, int icoord, double energy,
           const double* grad, const double* dipole);

double fdnai();
void initfcts();
void stwoei(double flag, double a, double b, double c);
void chmdat(double a, double b, double c, int count);
void chgmiu(double flag, int i, int j);

// ---- low-level access for the direct-access files ---------------------------------------------

// Opens `path` for direct access (read-write, created when absent) as `unit` on this process.
// Returns false when the open fails.
bool direct_open(int unit, const std::string& path);
// File descriptor of a direct-access unit on this process, -1 when not open here.
int direct_fd(int unit);
// Closes a direct-access unit; DELETE removes the file.
void direct_close(int unit, std::string_view status);
// Path a unit was opened under on this process ("" when not open).
std::string unit_path(int unit);
// Whole-buffer positional I/O; false on an error or (read) a short file.
bool pwrite_all(int fd, const void* buf, int64_t bytes, int64_t offset);
bool pread_all(int fd, void* buf, int64_t bytes, int64_t offset);

// Values the file layer reads from subsystems built above it or beside it (the process-group
// layer, the integral input, the run-type drivers, the fragment code). Those subsystems keep
// these words in step with their own records; the defaults are the values of a run that uses
// none of them.
struct FileLinks {
    int32_t world_rank = -1;   // own world rank (-1: the rank of PAR)
    int32_t world_nproc = 0;   // world process count (0: the count of PAR)
    int32_t groups = 0;        // process groups in use: paths come from ENVIR
    int32_t parout = 0;        // every process of a group keeps files of its own
    int32_t dafscope = 0;      // dictionary writes in the own-group scope
    void (*group_scope)(int own) = nullptr;  // switches to the own group (1) or the world (0)
    int32_t labsiz = 1;        // label integers per integral in the integral buffers
    int64_t nintic = 0;        // words of in-memory two-electron integrals
    int32_t simdat9 = 0;       // > 0: $VIB entries are punched
    int32_t nfrg = 0;          // effective fragments
    const double* fgrad = nullptr;  // per fragment: 3 force then 3 torque components
};
inline FileLinks FILELINKS;

}  // namespace korvid
