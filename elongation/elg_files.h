// Records of the elongation step files, read and written with the checks a later step needs: a
// record that is missing or shorter than its reader expects stops the run naming the file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace korvid {

// The next record of unit (rewound first when rewind is set): at least count 4-byte integers.
std::vector<int32_t> elg_read_ints(int unit, const char* name, int recno, int64_t count, bool rewind);
// The next record: at least count 8-byte reals.
std::vector<double> elg_read_reals(int unit, const char* name, int recno, int64_t count, bool rewind);
// Skips n records, the first of them record number first.
void elg_skip(int unit, const char* name, int first, int n);

// Stops when unit holds a record past the nread this step read: the step that wrote the file was
// of another kind (a UHF step writes both spins' sets, where an RHF step reads one).
void elg_expect_end(int unit, const char* name, int nread, const char* reader);

void elg_write_ints(int unit, const std::vector<int32_t>& v);
void elg_write_reals(int unit, const double* v, int64_t n);

}  // namespace korvid
