// $SYSTEM (machine-level options) and $GPXJ (process groups).
#pragma once
#include <array>
#include <cstdint>

#include "core/word.h"

namespace korvid {

// The $SYSTEM values that no other record keeps.
struct Sysopt {
    std::array<int32_t, 3> iosmp{0, 1, 0};  // node-local file placement switches (element 0 unused)
    int32_t mwords = 0;
};
inline Sysopt SYSOPT;

// Reads $SYSTEM; returns the pool words per process and the distributed memory in millions of
// words. The pool size is 64-bit: MWORDS counts millions of words.
void sysinp(int64_t& memory, int32_t& mempxj);

// Group state of a run divided into process groups.
struct Gpxjst {
    int32_t ngroup = 0;   // number of groups
    int32_t mygroup = 0;  // own group, from 0
    int32_t meglob = 0;   // own world rank
    int32_t npglob = 1;   // world process count
    int32_t nnodes = 1;   // nodes of the job
    int32_t ibtyp = 1;    // load balance inside groups: 1 NXTVAL, 0 LOOP
    int32_t grprun = 0;   // 1 once groups exist
    int32_t parout = 0;   // every process of a group keeps its own output
};
inline Gpxjst GPXJST;

void gpxjinp();

}  // namespace korvid
