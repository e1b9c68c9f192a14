// Wall and CPU seconds of the distributed MP2 gradient's stages, per process, for tuning: with
// KORVID_STAGE_TIMES=PREFIX in the environment each process adds its figures to PREFIX.RANK
// at the end of the two-particle stage; otherwise nothing is measured.
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

namespace korvid {

struct StageClock {
    struct Sum {
        double wall = 0, cpu = 0;
        long calls = 0;
    };
    static std::map<std::string, Sum>& sums() {
        static std::map<std::string, Sum> s;
        return s;
    }
    static const char* prefix() {
        static const char* p = std::getenv("KORVID_STAGE_TIMES");
        return p;
    }
    static double cpu_now() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
    }
    static double wall_now() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    static void write(int rank) {
        if (!prefix()) return;
        const std::string path = std::string(prefix()) + "." + std::to_string(rank);
        FILE* f = std::fopen(path.c_str(), "a");
        if (!f) return;
        for (const auto& [k, s] : sums()) std::fprintf(f, "%-28s %10.3f %10.3f %10ld\n", k.c_str(), s.wall, s.cpu, s.calls);
        std::fclose(f);
        sums().clear();
    }
};

class StageTimer {
public:
    explicit StageTimer(const char* name) : name_(name) {
        if (StageClock::prefix()) w0_ = StageClock::wall_now(), c0_ = StageClock::cpu_now();
    }
    ~StageTimer() { stop(); }
    void stop() {
        if (!name_ || !StageClock::prefix()) return;
        auto& s = StageClock::sums()[name_];
        s.wall += StageClock::wall_now() - w0_;
        s.cpu += StageClock::cpu_now() - c0_;
        ++s.calls;
        name_ = nullptr;
    }

private:
    const char* name_;
    double w0_ = 0, c0_ = 0;
};

}  // namespace korvid
