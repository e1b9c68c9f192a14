#include "core/run.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/times.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "core/daf.h"
#include "core/format.h"
#include "core/off_forms.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

ClockReading (*clock_source)() = nullptr;
bool clock_started = false;
ClockReading clock_origin;

double seconds(const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); }

}  // namespace

ClockReading read_clocks() {
    rusage self{}, kids{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &kids);
    ClockReading r;
    r.cpu = seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(kids.ru_utime) + seconds(kids.ru_stime);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    r.wall = double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
    return r;
}

void set_clock_source(ClockReading (*source)()) {
    clock_source = source;
    clock_started = false;
}

float etime(float tarray[2]) {
    tms t{};
    clock_t elapsed = times(&t);
    double rate = double(sysconf(_SC_CLK_TCK));
    if (rate <= 0) rate = 100;
    tarray[0] = float(double(t.tms_utime + t.tms_cutime) / rate);
    tarray[1] = float(double(t.tms_stime + t.tms_cstime) / rate);
    return float(double(elapsed) / rate);
}

void tsecnd_wall(double& cpu, double& wall) {
    ClockReading now = clock_source ? clock_source() : read_clocks();
    if (!clock_started) {
        clock_origin = now;
        clock_started = true;
    }
    TIMING.wall = now.wall - clock_origin.wall;
    TIMING.cpu = now.cpu - clock_origin.cpu;
    cpu = TIMING.cpu;
    wall = TIMING.wall;
}

void tsecnd(double& cpu) {
    double wall;
    tsecnd_wall(cpu, wall);
}

std::string tmdate() {
    std::time_t now = std::time(nullptr);
    char buf[32] = {};
    if (ctime_r(&now, buf) == nullptr) return std::string(24, ' ');
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    s.resize(24, ' ');
    return s;
}

void naptime(int secs) {
    if (secs > 0) sleep(unsigned(secs));
}

void flshbf(int unit) {
    if (!PAR.maswrk) return;
    if (std::FILE* f = unit_stream(unit)) std::fflush(f);
}

void timit(int flag) {
    tsecnd(TMVALS.ti);
    TMVALS.tim = TMVALS.ti - TMVALS.tim0;
    TMVALS.tim0 = TMVALS.ti;
    if (flag == 0) return;
    double tot = TMVALS.ti;
    double wall = TIMING.wall;
    double util = wall > 0 ? 100.0 * tot / wall : 100.0;
    double minutes = tot / 60.0;
    if ((PAR.maswrk || PAR.iptim) && simdat_word9() != 2) {
        if (PAR.goparr()) {
            fwrite(6,
                   "(1X,'ON NODE',I6,' STEP CPU TIME=',F9.2,' TOTAL CPU TIME=',F11.1,' (',F7.1,' MIN)',/,"
                   "1X,'TOTAL WALL CLOCK TIME=',F11.1,' SECONDS, CPU UTILIZATION IS',F7.2,'%')",
                   PAR.me, TMVALS.tim, tot, minutes, wall, util);
        } else {
            fwrite(6,
                   "(1X,'STEP CPU TIME =',F9.2,' TOTAL CPU TIME =',F11.1,' (',F7.1,' MIN)',/,"
                   "1X,'TOTAL WALL CLOCK TIME=',F11.1,' SECONDS, CPU UTILIZATION IS',F7.2,'%')",
                   TMVALS.tim, tot, minutes, wall, util);
        }
    }
    flshbf(6);
    flshbf(7);
}

void texit(int print_flag, int restart_stage) {
    timit(print_flag);
    if (RESTAR.timlim > TMVALS.ti) return;
    if (PAR.maswrk) {
        fwrite(6, "(1X,'**** JOB HAS EXHAUSTED ITS CPU ALLOTMENT ****')");
        fwrite(6, "(F10.0,11I3,I10,2I5)", RESTAR.timlim, OUTPUT.nprint, OUTPUT.itol, OUTPUT.icut, OUTPUT.normf,
               OUTPUT.normp, OUTPUT.nopk, restart_stage, RESTAR.ist, RESTAR.jst, RESTAR.kst, RESTAR.lst, RESTAR.nrec,
               RESTAR.intloc, intfil_nintmx());
    }
    abrt();
}

namespace {

// The library's own thread control; absent from other BLAS builds, so it is looked up weakly.
extern "C" void openblas_set_num_threads(int) __attribute__((weak));

// One BLAS thread per compute process, as the launcher sets it, for starts the launcher does not
// shape: the library would otherwise start a pool of one thread per core that spins between the
// short matrix products of a run. A thread count the user gave the library is kept.
void share_blas_threads() {
    if (!openblas_set_num_threads) return;
    for (const char* name : {"OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS", "OMP_NUM_THREADS"})
        if (const char* v = std::getenv(name); v && *v) return;
    openblas_set_num_threads(1);
}

}  // namespace

namespace {
// Processes of the whole run, counted at the start before any division into groups.
int world_nproc_at_start = 1;
}  // namespace

std::string beging(int argc, char** argv) {
    MACHIN.nwdvar = 2;
    MACHIN.nfmwrd = 0;
    MACHIN.m3 = 0;
    xerbla_link();
    pxj_pbeg(argc, argv);
    int np = 1, me = 0;
    pxj_nproc(np, me);
    PAR.nproc = np;
    world_nproc_at_start = np;
    PAR.me = me;
    PAR.master = 0;
    PAR.parall = np > 1 ? 1 : 0;
    PAR.dskwrk = 0;
    PAR.maswrk = me == 0 ? 1 : 0;
    MACHSW.xdr = 1;
    share_blas_threads();
    return "************ WINDOWS VERSION ***********";
}

// The pause before an orderly end (and the fatal end of a run of one process); KORVID_END_PAUSE
// (whole seconds) replaces it. The test suite sets it to 0: its thousands of short runs would
// otherwise spend much of their time asleep here.
namespace {
int end_pause() {
    const char* v = std::getenv("KORVID_END_PAUSE");
    if (v == nullptr || *v == '\0') return ENDPAUSE;
    char* rest = nullptr;
    const long secs = std::strtol(v, &rest, 10);
    if (*rest != '\0' || secs < 0 || secs > 60) return ENDPAUSE;
    return int(secs);
}
}  // namespace

void ending() {
    flshbf(IOFILE.iw);
    flshbf(IOFILE.ip);
    naptime(end_pause());
    pxj_pend(0);
}

void abrt() {
    // A failure inside the cleanup below must not start it again.
    static bool ending_now = false;
    if (ending_now) {
        std::fflush(nullptr);
        std::_Exit(911);
    }
    ending_now = true;
    std::string date = tmdate();
    if (PAR.maswrk) {
        fwrite(6, "(1X,'EXECUTION OF KORVID TERMINATED -ABNORMALLY- AT ',3A8)", date.substr(0, 8), date.substr(8, 8),
               date.substr(16, 8));
    }
    int64_t maxused = 0;
    bigfm(maxused);
    timit(1);
    flshbf(6);
    flshbf(7);
    std::fflush(nullptr);
    // The pause gives the other processes time to write what they have before the launcher
    // ends them. A run of one process has no one to wait for, so there KORVID_END_PAUSE
    // replaces it as at an orderly end.
    naptime(world_nproc_at_start == 1 ? end_pause() : ENDPAUSE);
    pxj_pend(1);
    // The layer's fatal path does not come back; make sure of the status if it ever does.
    std::exit(911);
}

int32_t logand(int32_t a, int32_t b) { return a & b; }
int32_t logor(int32_t a, int32_t b) { return a | b; }
int32_t logxor(int32_t a, int32_t b) { return a ^ b; }

int32_t logshf(int32_t value, int32_t count) {
    if (count >= 32 || count <= -32) return 0;
    auto u = uint32_t(value);
    return int32_t(count >= 0 ? u << count : u >> -count);
}

}  // namespace korvid

namespace korvid {

void normal_end(int64_t l0) {
    int64_t l1 = valfm();
    if (l1 != l0 && PAR.maswrk) {
        fwrite(6,
               "(/,/,/,'* * * * ERROR * * * *',/,1X,'MEMORY LEAK DETECTED.',I10,"
               "' WORDS ARE STILL ALLOCATED SOMEWHERE',/,/,/)",
               l1 - l0);
    }
    int64_t maxused = 0;
    bigfm(maxused);
    std::string date = tmdate();
    if (PAR.maswrk) {
        fwrite(6, "(1X,'EXECUTION OF KORVID TERMINATED NORMALLY ',3A8)", date.substr(0, 8), date.substr(8, 8),
               date.substr(16, 8));
    }
}

}  // namespace korvid

namespace korvid {

void refuse_run_options() {
    const Word8 runtyp = RUNOPT.runtyp;
    if ((runtyp == "MOROKUMA" || runtyp == "TDHF") && WFNOPT.mplevl > 0) {
        if (PAR.maswrk) {
            fwrite(6, "(/1X,'***** ERROR ***** KORVID DOES NOT PERMIT RUNTYP=',A8,' WITH MP2')", runtyp.str());
        }
        abrt();
    }
    if ((WFNOPT.cityp == "FSOCI" || WFNOPT.cityp == "GENCI") && PAR.goparr()) {
        if (PAR.maswrk) {
            fwrite(6,
                   "(/1X,'**** ERROR *****'/1X,'CI PROGRAM CITYP=',A8,' DOES NOT RUN IN PARALLEL.'/"
                   "1X,'PARALLEL CI IS $CONTRL CITYP=CIS/ZEDET/ORMAS/GUGA.')",
                   WFNOPT.cityp.str());
        }
        abrt();
    }
    if (RESTAR.timlim <= TMVALS.ti) {
        if (PAR.maswrk) lwrite(6, "OUT OF TIME, SEE TIMLIM IN $SYSTEM");
        abrt();
    }
}

}  // namespace korvid

namespace korvid {

void dispatch_run(const RunDrivers& d, int32_t nfg, int32_t neojob) {
    if (nfg != 0) {
        const Word8 saved = RUNOPT.runtyp;
        efpfmo_set_runtyp(saved);
        if (saved == "GLOBOP") {
            // The fragment driver computes the energy that the global optimiser then uses.
            RUNOPT.runtyp = Word8("ENERGY");
            d.fmox(0);
            RUNOPT.runtyp = saved;
        } else if (!(saved == "OPTFMO") && !(saved == "FMO0")) {
            d.fmox(0);
        }
        const Word8 now = RUNOPT.runtyp;
        if (now == "OPTIMIZE" || now == "SADPOINT" || now == "OPTFMO" || now == "FMO0" || now == "GLOBOP") {
            d.brnchx(now);
        }
    } else if (neojob == 1) {
        d.neocal(RUNOPT.runtyp);
    } else if (RUNOPT.runtyp == "SURFACE") {
        d.surfx();
    } else {
        d.brnchx(RUNOPT.runtyp);
    }
}

}  // namespace korvid
