#include "core/daf.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/rafile.h"
#include "core/run.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Broadcasts are needed only when there is someone to receive them.
void bcast(int tag, char type, void* buf, int64_t count, int root) {
    if (PAR.nproc > 1) pxj_bcast(tag, type, buf, count, root);
}

bool master() { return PAR.maswrk != 0; }
int out() { return IOFILE.iw; }

int64_t chunks(int64_t len, int64_t recl) { return len <= 0 ? 0 : (len + recl - 1) / recl; }

// One of the two dictionary-style files: its unit, record sizes and book-keeping.
struct DirFile {
    const char* name;     // generic name
    int unit;
    int recl;             // words per physical record
    int nmax;             // logical records
    int32_t* ioda;        // directory, entry n at ioda[n]
    int32_t* lens;        // lengths, entry n at lens[n]
    int32_t* next;        // next free physical record
};

DirFile dictionary() {
    return {"DICTNRY", IOFILE.idaf, DAFRECL, MXDAF, IOFILE.ioda.data(), DAIOLN.ifilen.data(), &DAIOLN.irecrd};
}
DirFile mcqd50() {
    return {"MCQD50", MQIOFI.idaf50, MQRECL, MXMQ, MQIOFI.ioda.data(), MQDAIO.ifilen.data(), &MQDAIO.irecrd};
}

// Physical record 1: next free record, directory, lengths, the two integral unit numbers.
std::vector<int32_t> pack_directory(const DirFile& f) {
    std::vector<int32_t> rec(size_t(f.recl) * 2, 0);
    size_t k = 0;
    rec[k++] = *f.next;
    for (int n = 1; n <= f.nmax; ++n) rec[k++] = f.ioda[n];
    for (int n = 1; n <= f.nmax; ++n) rec[k++] = f.lens[n];
    rec[k++] = IOFILE.is;
    rec[k++] = IOFILE.ipk;
    return rec;
}

// Zeros for the unused end of a short physical record (the longer of the two record sizes).
constexpr int kMaxRecl = DAFRECL > MQRECL ? DAFRECL : MQRECL;
const double kZeroTail[kMaxRecl] = {};

// Per unit, the physical records this process has written in full (short ones with their zero
// padding) since the file was opened. Record lengths never change once written, so a rewrite of
// such a record needs only its words: the padding on disk is the padding it would write.
std::vector<std::vector<bool>> padded_records(MXUNIT + 1);

void forget_padding(int unit) {
    if (unit >= 0 && unit <= MXUNIT) padded_records[size_t(unit)].clear();
}

bool has_padding(int unit, int64_t irec) {
    if (unit < 0 || unit > MXUNIT) return false;
    const std::vector<bool>& p = padded_records[size_t(unit)];
    return irec >= 0 && irec < int64_t(p.size()) && p[size_t(irec)];
}

void mark_padding(int unit, int64_t irec, bool on) {
    if (unit < 0 || unit > MXUNIT || irec < 0) return;
    std::vector<bool>& p = padded_records[size_t(unit)];
    if (irec >= int64_t(p.size())) {
        if (!on) return;
        p.resize(size_t(irec) + 64, false);
    }
    p[size_t(irec)] = on;
}

// Writes len words into physical record irec, a short record padded with zeros to its full size
// in the same call. With reuse, a record already padded by this process gets its words alone.
void write_physical(const DirFile& f, const void* v, int64_t len, int64_t irec, bool reuse = false) {
    const int fd = direct_fd(f.unit);
    const int64_t offset = (irec - 1) * int64_t(f.recl) * 8;
    const int64_t bytes = std::max<int64_t>(len, 0) * 8, full = int64_t(f.recl) * 8;
    bool ok = fd >= 0;
    if (ok && (bytes >= full || (reuse && has_padding(f.unit, irec)))) {
        ok = pwrite_all(fd, v, std::min(bytes, full), offset);
    } else if (ok) {
        iovec io[2] = {{const_cast<void*>(v), size_t(bytes)},
                       {const_cast<double*>(kZeroTail), size_t(full - bytes)}};
        ssize_t n = 0;
        do n = ::pwritev(fd, io, 2, off_t(offset));
        while (n < 0 && errno == EINTR);
        // A short write leaves the rest to the plain loop.
        if (n >= 0 && n < full) {
            const int64_t done = n;
            if (done < bytes) ok = pwrite_all(fd, static_cast<const char*>(v) + done, bytes - done, offset + done);
            const int64_t from = std::max(done, bytes);
            if (ok) ok = pwrite_all(fd, kZeroTail, full - from, offset + from);
        } else {
            ok = n == full;
        }
    }
    if (!ok) {
        fwrite(out(), "(1X,'*** ERROR *** WRITING PHYSICAL RECORD',I10,' OF FILE ',A,' ON NODE',I4)", irec, f.name,
               PAR.me);
        abrt();
    }
    // Only writes through the directory keep a record's length; any other write may leave words
    // in what was padding.
    mark_padding(f.unit, irec, reuse);
}

void read_physical(const DirFile& f, void* v, int64_t len, int64_t irec) {
    int fd = direct_fd(f.unit);
    if (fd < 0 || !pread_all(fd, v, len * 8, (irec - 1) * int64_t(f.recl) * 8)) {
        fwrite(out(), "(1X,'*** ERROR *** READING PHYSICAL RECORD',I10,' OF FILE ',A,' ON NODE',I4)", irec, f.name,
               PAR.me);
        abrt();
    }
}

void write_directory(const DirFile& f) {
    if (!master()) return;
    std::vector<int32_t> rec = pack_directory(f);
    write_physical(f, rec.data(), f.recl, 1);
}

// Checks a directory read back from a file of `bytes` bytes; "" when it is sound.
std::string directory_fault(const DirFile& f, const std::vector<int32_t>& rec, int64_t bytes) {
    const int64_t recbytes = int64_t(f.recl) * 8;
    if (bytes < recbytes) return "IT IS TOO SHORT TO HOLD A DIRECTORY (" + std::to_string(bytes) + " BYTES).";
    if (bytes % recbytes != 0) return "ITS SIZE IS NOT A WHOLE NUMBER OF PHYSICAL RECORDS.";
    const int64_t have = bytes / recbytes;  // physical records on disk
    const int32_t next = rec[0];
    if (next < 2 || next > have + 1) return "ITS NEXT FREE RECORD " + std::to_string(next) + " IS IMPOSSIBLE.";
    std::vector<std::pair<int64_t, int64_t>> used;
    for (int n = 1; n <= f.nmax; ++n) {
        int32_t first = rec[size_t(n)];
        int32_t len = rec[size_t(f.nmax + n)];
        if (len < 0) return "RECORD " + std::to_string(n) + " HAS A NEGATIVE LENGTH.";
        if (first == -1) continue;
        int64_t end = int64_t(first) + chunks(len, f.recl);
        if (first < 2 || end > next) return "RECORD " + std::to_string(n) + " LIES OUTSIDE THE FILE.";
        if (len > 0) used.emplace_back(first, end);
    }
    std::sort(used.begin(), used.end());
    for (size_t i = 1; i < used.size(); ++i)
        if (used[i].first < used[i - 1].second) return "TWO RECORDS SHARE PHYSICAL RECORD " + std::to_string(used[i].first) + ".";
    int32_t is = rec[size_t(2 * f.nmax + 1)], ipk = rec[size_t(2 * f.nmax + 2)];
    if (is < 1 || is > MXUNIT || ipk < 1 || ipk > MXUNIT) return "ITS INTEGRAL UNIT NUMBERS ARE IMPOSSIBLE.";
    return "";
}

// Opening a dictionary-style file: new run or restart.
void open_dirfile(const DirFile& f, int irest, const Binding& b) {
    forget_padding(f.unit);
    if (b.open) {
        OPNNFT.iopen[f.unit] = 1;
        if (b.path.empty()) unassigned_stop(f.name);
        if (!direct_open(f.unit, b.path)) open_failed_stop(f.name, b.path, irest != 0);
    }
    if (irest == 0) {
        *f.next = 1;
        for (int n = 1; n <= f.nmax; ++n) f.ioda[n] = -1;
        *f.next = 2;
        if (master()) {
            // What an older run left behind is not this run's.
            if (ftruncate(direct_fd(f.unit), 0) != 0) open_failed_stop(f.name, b.path, false);
            write_directory(f);
        }
        return;
    }
    std::vector<int32_t> rec(size_t(2 * f.nmax + 3), 0);
    std::string fault;
    if (master()) {
        struct stat st {};
        int fd = direct_fd(f.unit);
        int64_t bytes = fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
        if (bytes >= int64_t(rec.size()) * 4 && !pread_all(fd, rec.data(), int64_t(rec.size()) * 4, 0)) bytes = 0;
        fault = directory_fault(f, rec, bytes);
        if (!fault.empty()) rec[0] = -1;  // tells the other processes to stop
    }
    int32_t next = rec[0];
    bcast(200, 'I', &next, 1, PAR.master);
    if (next < 0) {
        if (master()) {
            fwrite(out(), "(1X,'*** ERROR *** FILE ',A,' ASSIGNED TO ',A/1X,'CANNOT BE USED FOR A RESTART: ',A)", f.name,
                   b.path, fault);
        }
        abrt();
    }
    bcast(201, 'I', rec.data() + 1, f.nmax, PAR.master);
    bcast(202, 'I', rec.data() + 1 + f.nmax, f.nmax, PAR.master);
    bcast(203, 'I', rec.data() + 1 + 2 * f.nmax, 1, PAR.master);
    bcast(204, 'I', rec.data() + 2 + 2 * f.nmax, 1, PAR.master);
    *f.next = next;
    for (int n = 1; n <= f.nmax; ++n) {
        f.ioda[n] = rec[size_t(n)];
        f.lens[n] = rec[size_t(f.nmax + n)];
    }
    IOFILE.is = rec[size_t(2 * f.nmax + 1)];
    IOFILE.ipk = rec[size_t(2 * f.nmax + 2)];
}

void record_range_stop(const char* who, int nrec, int nmax) {
    if (nrec >= 1 && nrec <= nmax) return;
    if (master()) fwrite(out(), "(1X,A,': RECORD NUMBER',I10,' IS OUTSIDE 1 TO',I5)", who, nrec, nmax);
    abrt();
}

// Lengths and record numbers are kept as 4-byte integers in the directory.
void length_stop(const char* who, int64_t len, int64_t recl, int32_t next) {
    if (len >= 0 && len <= INT32_MAX && int64_t(next) + (len + recl - 1) / recl <= INT32_MAX) return;
    if (master()) fwrite(out(), "(1X,A,': RECORD LENGTH',I20,' CANNOT BE STORED')", who, len);
    abrt();
}

// The common write: allocation on first write, then the data, then (new records) the directory.
void write_record(const DirFile& f, int32_t* dir, const double* v, int64_t len, int nrec) {
    int32_t& entry = dir[nrec - 1];
    bool fresh = entry == -1;
    if (fresh) {
        entry = *f.next;
        f.lens[nrec] = int32_t(len);
        *f.next += int32_t(chunks(len, f.recl));
    }
    if (master()) {
        for (int64_t k = 0, at = 0; at < len; ++k, at += f.recl)
            write_physical(f, v + at, std::min<int64_t>(f.recl, len - at), entry + k, true);
        if (fresh) write_directory(f);
    }
}

void read_record(const DirFile& f, int32_t* dir, double* v, int64_t len, int nrec, int navint) {
    int32_t entry = dir[nrec - 1];
    for (int64_t k = 0, at = 0; at < len; ++k, at += f.recl) {
        int64_t n = std::min<int64_t>(f.recl, len - at);
        if (master()) read_physical(f, v + at, n, entry + k);
        if (PAR.goparr()) {
            if (navint == 1) bcast(100 + f.unit, 'I', v + at, 2 * n, PAR.master);
            else bcast(100 + f.unit, 'F', v + at, n, PAR.master);
        }
    }
}

}  // namespace

// ---- DICTNRY ------------------------------------------------------------------------------------

void openda(int irest) {
    IOFILE.idaf = 10;
    DAIOLN.irecln = DAFRECL;
    open_dirfile(dictionary(), irest, bind_generic(10, "DICTNRY", true));
}

void dawrit(int unit, int32_t* ioda, const double* v, int64_t len, int nrec, int navint) {
    if (unit < 0) {
        if (master()) lwrite(out(), "BOGUS DAWRIT, IDTYP=", navint);
        abrt();
    }
    if (unit != 10) {
        rawrit(unit, ioda, v, len, nrec, IOFILE.nav);
        return;
    }
    record_range_stop("DAWRIT", nrec, MXDAF);
    length_stop("DAWRIT", len, DAFRECL, DAIOLN.irecrd);
    bool scoped = FILELINKS.groups != 0 && FILELINKS.dafscope != 0 && FILELINKS.group_scope != nullptr;
    if (scoped) FILELINKS.group_scope(1);
    if (ioda[nrec - 1] != -1 && len != DAIOLN.ifilen[nrec]) {
        fwrite(out(),
               "(1X,'*** ERROR *** IN -DAWRIT- ROUTINE ON NODE',I4/1X,'DAWRIT HAS REQUESTED A RECORD WITH LENGTH'/"
               "1X,'DIFFERENT THAN BEFORE - ABORT FORCED.'/1X,'DAF RECORD ',I5,' NEW LENGTH =',I10,' OLD LENGTH =',I10)",
               PAR.me, nrec, len, DAIOLN.ifilen[nrec]);
        abrt();
    }
    write_record(dictionary(), ioda, v, len, nrec);
    if (scoped) FILELINKS.group_scope(0);
}

void daread(int unit, int32_t* ioda, double* v, int64_t len, int nrec, int navint) {
    if (unit != 10) {
        raread(unit, ioda, v, len, nrec, IOFILE.nav);
        return;
    }
    record_range_stop("DAREAD", nrec, MXDAF);
    int32_t stored = DAIOLN.ifilen[nrec];
    int kind = ioda[nrec - 1] == -1 ? 1 : len <= 0 ? 2 : len > stored ? 3 : 0;
    if (kind != 0) {
        if (master()) {
            fwrite(out(), "(/1X,'ERROR *** ATTEMPTING A BOGUS READ OF A DAF RECORD.')");
            if (kind == 1)
                fwrite(out(), "(1X,'RECORD NUMBER',I5,' OF LENGTH',I10,' WAS NEVER PREVIOUSLY WRITTEN.')", nrec, len);
            else if (kind == 2)
                fwrite(out(), "(1X,'RECORD NUMBER',I5,' OF LENGTH',I10,' HAS NO LENGTH.')", nrec, len);
            else
                fwrite(out(),
                       "(1X,'ATTEMPTING TO READ',I10,' WORDS FROM RECORD NUMBER',I5/"
                       "1X,'BUT THIS RECORD WAS PREVIOUSLY WRITTEN WITH ONLY',I10,' WORDS.')",
                       len, nrec, stored);
            fwrite(out(),
                   "(/1X,'THIS ERROR IS LIKELY TO BE A BUG IN THE PROGRAM, BUT'/"
                   "1X,'PLEASE CONSIDER INPUT ERRORS AS A POSSIBLE',' CAUSE, TOO.'/)");
        }
        abrt();
    }
    read_record(dictionary(), ioda, v, len, nrec, navint);
}

void closda(std::string_view status) {
    if (direct_fd(10) < 0) return;
    forget_padding(10);
    direct_close(10, status);
    OPNNFT.iopen[10] = 0;
}

void dawrt(const double* v, int64_t len, int unit, int64_t irec) {
    if (!master()) return;
    DirFile f = dictionary();
    f.unit = unit;
    write_physical(f, v, len, irec);
}

void dard(double* v, int64_t len, int unit, int64_t irec, int navint) {
    DirFile f = dictionary();
    f.unit = unit;
    if (master()) read_physical(f, v, len, irec);
    if (PAR.goparr()) {
        if (navint == 1) bcast(100 + unit, 'I', v, 2 * len, PAR.master);
        else bcast(100 + unit, 'F', v, len, PAR.master);
    }
}

// ---- MCQD50 -------------------------------------------------------------------------------------

void mqopda(int irest) {
    MQDAIO.irecln = MQRECL;
    DirFile f = mcqd50();
    // Always the master's own MCQD50 path: no group table, no suffix.
    Binding b;
    if (master()) {
        b.open = true;
        b.path = yrv_getenv("MCQD50");
    }
    open_dirfile(f, irest, b);
}

void mqclda(std::string_view status) {
    const int unit = MQIOFI.idaf50;
    if (direct_fd(unit) < 0) return;
    forget_padding(unit);
    direct_close(unit, status);
    OPNNFT.iopen[unit] = 0;
}

void mqdawr(int unit, int32_t* ioda, const double* v, int64_t len, int nrec, int navint) {
    (void)navint;
    record_range_stop("MQDAWR", nrec, MXMQ);
    length_stop("MQDAWR", len, MQRECL, MQDAIO.irecrd);
    if (ioda[nrec - 1] != -1 && len != MQDAIO.ifilen[nrec]) {
        if (master())
            fwrite(out(),
                   "(1X,'MQDAWR HAS REQUESTED A RECORD WITH LENGTH'/1X,'DIFFERENT THAN BEFORE - ABORT FORCED.'/"
                   "1X,'MCQD50 RECORD ',I5,' NEW LENGTH =',I5,' OLD LENGTH =',I5)",
                   nrec, len, MQDAIO.ifilen[nrec]);
        abrt();
    }
    DirFile f = mcqd50();
    f.unit = unit;
    write_record(f, ioda, v, len, nrec);
}

void mqdare(int unit, int32_t* ioda, double* v, int64_t len, int nrec, int navint) {
    record_range_stop("MQDARE", nrec, MXMQ);
    if (ioda[nrec - 1] == -1) {
        if (master())
            fwrite(out(),
                   "(1X,'*** ERROR ***, ATTEMPT TO READ A -MCQD50- RECORD',' THAT WAS NEVER WRITTEN.'/"
                   "1X,'NREC,LEN=',I5,I10)",
                   nrec, len);
        abrt();
    }
    // Words past the record's own would come from its neighbour.
    if (len < 0 || len > MQDAIO.ifilen[nrec]) {
        if (master())
            fwrite(out(),
                   "(1X,'*** ERROR ***, ATTEMPT TO READ',I10,' WORDS FROM -MCQD50- RECORD',I5/"
                   "1X,'WHICH WAS WRITTEN WITH',I10,' WORDS.')",
                   len, nrec, MQDAIO.ifilen[nrec]);
        abrt();
    }
    DirFile f = mcqd50();
    f.unit = unit;
    read_record(f, ioda, v, len, nrec, navint);
}

// Integer lists kept one integer per word of a dictionary record (the internal-coordinate
// definition lists); the read list has 8 spare zeros after its end.
void write_ints(const std::vector<int32_t>& v, int64_t len, int rec) {
    std::vector<double> d(std::max<int64_t>(len, 1), 0.0);
    for (int64_t k = 0; k < len && k < int64_t(v.size()); ++k) d[k] = v[k];
    dawrit(IOFILE.idaf, IOFILE.dir(), d.data(), std::max<int64_t>(len, 1), rec, 0);
}

std::vector<int32_t> read_ints(int64_t len, int rec) {
    std::vector<double> d(std::max<int64_t>(len, 1));
    daread(IOFILE.idaf, IOFILE.dir(), d.data(), std::max<int64_t>(len, 1), rec, 0);
    std::vector<int32_t> v(d.size() + 8, 0);
    for (size_t k = 0; k < d.size(); ++k) v[k] = int32_t(std::lround(d[k]));
    return v;
}

}  // namespace korvid
