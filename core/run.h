// Process start and stop, the abnormal stop, clocks and the time limit.
#pragma once
#include <cstdint>
#include <string>

#include "core/word.h"

namespace korvid {

// Process layout.
struct Par {
    int32_t me = 0;      // own rank
    int32_t master = 0;  // master rank, always 0
    int32_t nproc = 1;   // number of compute processes
    int32_t ibtyp = 1;   // load-balance kind: 1 NXTVAL (shared counter), 0 LOOP
    int32_t iptim = 0;   // node-timing flag (PTIME)
    int32_t parall = 0;  // parallel flag
    int32_t dskwrk = 0;  // private-work flag: every process keeps files of its own
    int32_t maswrk = 1;  // master flag: only this process prints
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

// Unit numbers of the CI and MCSCF work files.
struct Cifils {
    int32_t nft11 = 11, nft12 = 12, nft13 = 13, nft14 = 14, nft15 = 15, nft16 = 16, idaf20 = 20;
    int32_t mxneme = 0;  // elements per Hamiltonian buffer of the GUGA CI
};
inline Cifils CIFILS;

// Seconds that ending and abrt wait before the parallel layer goes down, so that other
// processes' output can drain. Tests that end many child processes set it to 0.
inline int32_t ENDPAUSE = 2;

// Starts the process (parallel layer, PAR); returns the 40-character banner tag.
std::string beging(int argc, char** argv);
// Orderly end of the parallel layer; the caller then exits with status 0.
void ending();
// Stops, before any work, a run whose options cannot go together: RUNTYP MOROKUMA or TDHF
// with MP2, CITYP FSOCI or GENCI in parallel, or a time limit already used up. The first that
// applies prints its message; every process stops.
void refuse_run_options();
// The drivers a run is dispatched to.
struct RunDrivers {
    void (*fmox)(int32_t mode);
    void (*brnchx)(const Word8& runtyp);
    void (*neocal)(const Word8& runtyp);
    void (*surfx)();
};
// Sends the run to its driver: a fragment run (nfg nonzero) to the fragment driver and, for the
// run types that search geometries or drive fragments themselves, to brnchx as well; a
// nuclear-electronic run (neojob 1) to neocal; RUNTYP=SURFACE to surfx; all else to brnchx.
void dispatch_run(const RunDrivers& drivers, int32_t nfg, int32_t neojob);
// The end of a run that went well: the leak check against the pool mark l0 taken after the
// input phase (a warning only), the pool's release with its high-water mark and the end line.
// The caller then calls ending and exits with status 0.
void normal_end(int64_t l0);
// The single error stop: cleanup, " EXECUTION OF KORVID TERMINATED -ABNORMALLY- AT ", exit 911.
[[noreturn]] void abrt();
// Reads the clocks; with a nonzero flag also prints the step-timing lines and flushes output.
void timit(int flag);
// timit, then the time-limit test; stops the run with the restart stage when time is up.
void texit(int print_flag, int restart_stage);
// Date and time as 24 characters, the ctime form without its line end.
std::string tmdate();
inline std::string fdate() { return tmdate(); }
// CPU seconds since the first call; also updates TIMING.
void tsecnd(double& cpu);
void tsecnd_wall(double& cpu, double& wall);

// A reading of the process clocks: CPU seconds (user + system, own and finished children)
// and wall seconds, each from an arbitrary origin.
struct ClockReading {
    double cpu = 0, wall = 0;
};
ClockReading read_clocks();
// Replaces the clock source (nullptr restores the real one) and forgets the clock origin, so
// the next tsecnd takes a new one. Lets tests drive the timing arithmetic.
void set_clock_source(ClockReading (*source)());

// times()-based CPU seconds: tarray[0] user, tarray[1] system (own and children); returns
// elapsed seconds from an arbitrary origin. Uses the real clock-tick rate of this machine.
float etime(float tarray[2]);
// Sleeps that many seconds.
void naptime(int seconds);
// Flushes the unit's buffered output, on the master only.
void flshbf(int unit);

// Bit utilities on 32-bit values.
int32_t logand(int32_t a, int32_t b);
int32_t logor(int32_t a, int32_t b);
int32_t logxor(int32_t a, int32_t b);
// count >= 0 shifts left, count < 0 shifts right logically; |count| >= 32 gives 0.
int32_t logshf(int32_t value, int32_t count);
// Length of a gradient vector for n atoms with one extra word.
inline int32_t igetgrdveclen(int32_t n) { return 3 * n + 1; }

// Error hook of the linear-algebra routines: prints the routine name and the argument
// position, then abrt. LAPACK and BLAS reach it through xerbla_.
[[noreturn]] void xerrblas(const char* name, int position);
// Keeps the xerbla_ override linked into every program that uses the core.
void xerbla_link();

}  // namespace korvid
