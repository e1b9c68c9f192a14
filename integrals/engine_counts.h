// Quartets computed by each two-electron engine in this process, raised by shellquart (read by
// tests and benchmarks).
#pragma once
#include <cstdint>

namespace korvid {

struct EngineCounts {
    int64_t genr70 = 0, genr03 = 0, eric = 0, rys = 0;
};
inline EngineCounts ENGINE_COUNTS;

}  // namespace korvid
