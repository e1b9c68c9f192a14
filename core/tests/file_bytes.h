// Helpers of the tests that read back what the file layers wrote: a whole file as bytes, its size,
// a value at a byte offset, and a ramp of values to write.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

namespace korvid::testing_util {

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The size in bytes, -1 when there is no such file.
inline int64_t file_size(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

template <class T>
T at(const std::string& bytes, size_t offset) {
    T v{};
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// start, start + 1, ... (n values).
inline std::vector<double> ramp(size_t n, double start) {
    std::vector<double> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

}  // namespace korvid::testing_util
