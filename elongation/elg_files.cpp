/*
 * Moves typed arrays to and from sequential files, one array per record, and stops the run when a
 * record does not match what the reader needs. Reads go through a raw byte buffer that is checked
 * for length before it is copied into integers or reals. Position is kept by the file unit alone,
 * so callers must ask for records in the order they were written.
 */
#include "elongation/elg_files.h"

#include <cstring>

#include "core/files.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

namespace {

[[noreturn]] void short_record(const char* name, int recno, int64_t want, int64_t got) {
    lwrite(6, std::string("THE ELONGATION STEP FILE ") + name + " IS SHORT: RECORD " + std::to_string(recno) +
                  " HOLDS " + std::to_string(got) + " BYTES WHERE " + std::to_string(want) +
                  " ARE NEEDED. THE FILES OF THE PREVIOUS STEP ARE DAMAGED OR COME FROM ANOTHER CHAIN.");
    abrt();
}

// recno serves only the error message and does not position the file. A longer record is accepted
// and its tail ignored by the callers; a request for zero bytes still consumes a record.
std::vector<unsigned char> next_record(int unit, const char* name, int recno, int64_t bytes, bool rewind) {
    if (rewind) seqrew(unit);
    std::vector<unsigned char> rec;
    if (!sqread_record(unit, rec)) short_record(name, recno, bytes, 0);
    if (int64_t(rec.size()) < bytes) short_record(name, recno, bytes, int64_t(rec.size()));
    return rec;
}

}  // namespace

std::vector<int32_t> elg_read_ints(int unit, const char* name, int recno, int64_t count, bool rewind) {
    const std::vector<unsigned char> rec = next_record(unit, name, recno, 4 * count, rewind);
    std::vector<int32_t> v(size_t(count), 0);
    if (count > 0) std::memcpy(v.data(), rec.data(), size_t(4 * count));
    return v;
}

std::vector<double> elg_read_reals(int unit, const char* name, int recno, int64_t count, bool rewind) {
    const std::vector<unsigned char> rec = next_record(unit, name, recno, 8 * count, rewind);
    std::vector<double> v(size_t(count), 0.0);
    if (count > 0) std::memcpy(v.data(), rec.data(), size_t(8 * count));
    return v;
}

// Tests only that each record exists, whatever its length. With first = 3 and n = 2, a missing
// second record is reported as number 4.
void elg_skip(int unit, const char* name, int first, int n) {
    std::vector<unsigned char> rec;
    for (int k = 0; k < n; ++k)
        if (!sqread_record(unit, rec)) short_record(name, first + k, 1, 0);
}

// Call it right after the last expected read: the test is itself a read, and failing to get a
// record is the normal outcome.
void elg_expect_end(int unit, const char* name, int nread, const char* reader) {
    std::vector<unsigned char> rec;
    if (!sqread_record(unit, rec)) return;
    lwrite(6, std::string("THE ELONGATION STEP FILE ") + name + " HOLDS MORE THAN THE " + std::to_string(nread) +
                  " RECORDS " + reader + " STEP READS: THE PREVIOUS STEP RAN WITH ANOTHER SCFTYP OR ON ANOTHER CHAIN.");
    abrt();
}

void elg_write_ints(int unit, const std::vector<int32_t>& v) {
    sqwrit_parts(unit, {{v.data(), int64_t(4 * v.size())}});
}

void elg_write_reals(int unit, const double* v, int64_t n) { sqwrit_parts(unit, {{v, 8 * n}}); }

}  // namespace korvid
