// Test support: runs a program under the launcher and collects what all its processes print.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace korvid::testing {

struct LaunchResult {
    int status = -1;  // exit status as a parent sees it; -1 when the run did not exit normally
    std::string out;  // standard output and standard error of every process, merged
};

// Runs a shell command and returns its exit status and all it printed.
inline LaunchResult run_shell(const std::string& cmd) {
    LaunchResult r;
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, got);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline LaunchResult run_under_pxjkick(const std::string& pxjkick, int np, const std::string& program) {
    // The launcher has its own limit; timeout(1) bounds the whole run in case even that fails.
    return run_shell("PXJKICK_TIMEOUT=120 timeout -s KILL 180 " + pxjkick + " " + std::to_string(np) + " " + program +
                     " 2>&1");
}

}  // namespace korvid::testing
