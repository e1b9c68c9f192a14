// Process start and stop, the abnormal stop, clocks and the time limit.
#pragma once
#include <cstdint>
#include <string>

namespace korvid {

// Process layout.
struct Par {
    int32_t me = 0;       // own rank
    int32_t master = 0;   // master rank, always 0
    int32_t nproc = 1;    // number of compute processes
    int32_t ibtyp = 1;    // load-balance kind: 1 NXTVAL (shared counter), 0 LOOP
    int32_t iptim = 0;    // node-timing flag (PTIME)
    int32_t parall = 0;   // parallel flag
    int32_t dskwrk = 0;   // private-work flag: every process keeps files of its own
    int32_t maswrk = 1;   // master flag: only this process prints
    bool goparr() const { return parall != 0; }
};
inline Par PAR;

// Machine switches.
struct Machsw {
    int32_t kdiag = 0;
    int32_t corefl = 0;
    int32_t xdr = 1;
};
inline Machsw MACHSW;

// Run timing: CPU seconds at the previous timit, of the last step, and in total now.
struct Tmvals {
    double tim0 = 0, tim = 0, ti = 0;
};
inline Tmvals TMVALS;

// Clocks: CPU and wall seconds since the first reading of the process.
struct Timing {
    double cpu = 0, wall = 0;
};
inline Timing TIMING;

// Starts the process (parallel layer, PAR); returns the 40-character banner tag.
std::string beging(int argc, char** argv);
// Orderly end of the parallel layer; the caller then exits with status 0.
void ending();
// The single error stop: cleanup, " EXECUTION OF KORVID TERMINATED -ABNORMALLY- AT ", exit 911.
[[noreturn]] void abrt();
// Reads the clocks; with a nonzero flag also prints the step-timing lines and flushes output.
void timit(int flag);
// timit, then the time-limit test; stops the run with the restart stage when time is up.
void texit(int print_flag, int restart_stage);
// Date and time as 24 characters.
std::string tmdate();
// CPU and wall seconds since the first call.
void tsecnd(double& cpu);
void tsecnd_wall(double& cpu, double& wall);

}  // namespace korvid
