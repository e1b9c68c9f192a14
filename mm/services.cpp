// Run-time services of the package: free units, versioned file names, default extensions and
// base names, command-line arguments, the closing message, CPU time and the calendar.
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>

#include "core/format.h"
#include "mm/mm.h"
#include "mm/text.h"

namespace korvid {

namespace {
// True for whatever stat can reach, a directory as well as a file. An empty name, or one on which
// stat fails for any reason, counts as free.
bool exists(const std::string& name) {
    struct stat st {};
    return !name.empty() && ::stat(name.c_str(), &st) == 0;
}
// A dot opens an extension for suffix and basefile just when none of these characters follows it.
bool separator(char c) { return c == '/' || c == '\\' || c == ']' || c == ':' || c == '~'; }
std::string trimmed(const std::string& s) { return s.substr(0, size_t(trimtext(s))); }
}  // namespace

// Returns the lowest number without an open stream. Nothing is reserved, so two calls with no open
// between them give the same unit.
int freeunit() {
    for (int unit = 1; unit <= 99; ++unit) {
        if (unit == IOUNIT.iout || unit == IOUNIT.input) continue;
        if (unit_stream(unit) == nullptr) return unit;
    }
    if (mm_master()) fwrite(IOUNIT.iout, "(' FREEUNIT  --  No Available I/O Unit from 1 to 99')");
    fatal();
}

// Resolves filename in place. With water.xyz and water.xyz_2 on disk and archive on, "old" gives
// water.xyz_2 and "new" gives water.xyz_3. A blank name, or one not on disk, is left alone; status
// comes back in lower case in either case.
void version(std::string& filename, std::string& status) {
    for (char& c : status)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    const std::string name = trimmed(filename);
    const std::string st = trimmed(status);
    if (name.empty() || !exists(name)) return;
    std::string oldv = name, newv = name;
    bool free_left = !OUTPUTT.archive;
    if (OUTPUTT.archive) {
        // The search ends at the first gap: with _2 and _4 on disk, oldv becomes _2 and newv
        // becomes _3.
        for (int v = 2; v <= 9999; ++v) {
            const std::string cand = name + "_" + std::to_string(v);
            if (!exists(cand)) {
                newv = cand;
                free_left = true;
                break;
            }
            oldv = cand;
        }
    }
    // Every version up to _9999 taken: a new file has no name left that would not overwrite one.
    if (st == "new" && !free_left) {
        fwrite(IOUNIT.iout, "(/,' VERSION  --  Every Version of ',A,' up to _9999 Exists')", name);
        fatal();
    }
    const size_t width = std::max(filename.size(), size_t(60));
    if (st == "old") {
        filename = fitted(oldv, width);
    } else if (st == "new") {
        filename = fitted(newv, width);
        // With archive on, newv is the gap found above and the work is done. With archive off it
        // is still the plain name, known to exist, so another name must be found.
        if (!exists(newv)) return;
        // Versions are off and the plain file is there: a name from the command line, else asked for.
        std::string arg;
        bool given = false;
        nextarg(arg, given);
        // nextarg has already marked the argument as used, even if its name is turned down here
        // because the file exists.
        if (given && !exists(trimmed(arg))) {
            filename = fitted(trimmed(arg), width);
            return;
        }
        for (;;) {
            fwrite(IOUNIT.iout, "(/,' Enter File Name for Coordinate Output :  ',$)");
            // The prompt leaves the cursor on its line, so the buffers are flushed before the read
            // blocks.
            std::fflush(nullptr);
            std::string answer;
            if (!std::getline(std::cin, answer)) {
                // No answer can come: stop rather than ask for ever or overwrite the file.
                fwrite(IOUNIT.iout, "(/,' VERSION  --  No File Name Given for Coordinate Output')");
                fatal();
            }
            answer = trimmed(fitted(answer, 60));
            if (!answer.empty() && !exists(answer)) {
                filename = fitted(answer, width);
                return;
            }
        }
    }
}

// In "run.d/water" the slash cancels the earlier dot, so the extension is still added. The string
// keeps its width and the result is cut there, so a caller must pass it with blanks to spare.
void suffix(std::string& filename, const std::string& extension) {
    const int n = trimtext(filename), m = trimtext(extension);
    bool ext = false;
    for (int i = 0; i < n; ++i) {
        if (separator(filename[size_t(i)]))
            ext = false;
        else if (filename[size_t(i)] == '.')
            ext = true;
    }
    if (ext) return;
    if (n > 0 && exists(filename.substr(0, size_t(n)))) return;
    const size_t width = filename.size();
    filename = (filename.substr(0, size_t(n)) + "." + extension.substr(0, size_t(m))).substr(0, width);
    filename.resize(width, ' ');
}

// Sets leng to the length before the extension and ldir to the end of the directory part. For
// "dir.v2/water.xyz" the slash at 7 resets cut to 16, the dot at 13 makes it 12, and the backward
// scan from 12 stops at ldir = 7.
void basefile(const std::string& string) {
    FILES.filename = fitted(string, 60);
    const int n = trimtext(FILES.filename);
    int cut = n;
    for (int i = 1; i <= n; ++i) {
        const char c = FILES.filename[size_t(i - 1)];
        if (separator(c))
            cut = n;
        else if (c == '.')
            cut = i - 1;
    }
    FILES.leng = std::min(cut, n);
    FILES.ldir = 0;
    for (int i = FILES.leng; i >= 1; --i) {
        const char c = FILES.filename[size_t(i - 1)];
        // A dot inside the base name stops the scan too: "run.1.xyz" has leng = 5 and ldir = 4.
        if (separator(c) || c == '.') {
            FILES.ldir = i;
            break;
        }
    }
    // A stand-alone tool takes its keyword lines from the base name's ".key" file.
    const std::string keyfile = FILES.filename.substr(0, size_t(FILES.leng)) + ".key";
    std::ifstream in(keyfile);
    if (in) {
        // set_keys appends, so the old lines go first. If no key file opens, the present lines
        // stay and control reads those.
        KEYS.nkey = 0;
        KEYS.keyline.clear();
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            lines.push_back(l);
        }
        set_keys(lines);
    }
    control();
}

// args[0] is the program name and is never offered by nextarg. For "prog mol.xyz -k a.key 0.1"
// narg is 4, and arguments 1 and 4 stay available.
void command_from(const std::vector<std::string>& args) {
    for (auto& a : ARGUE.arg) a = std::string(60, ' ');
    ARGUE.narg = std::min(int(args.size()) - 1, MAXARG);
    if (ARGUE.narg < 0) ARGUE.narg = 0;
    for (int i = 0; i <= ARGUE.narg && i < int(args.size()); ++i) ARGUE.arg[size_t(i)] = fitted(args[size_t(i)], 60);
    ARGUE.listarg[0] = false;
    for (int i = 1; i <= MAXARG; ++i) ARGUE.listarg[size_t(i)] = i <= ARGUE.narg;
    // A switch takes the argument after it along, hence the stop before narg. The letter test
    // keeps a negative number such as -5 available.
    for (int i = 1; i < ARGUE.narg; ++i) {
        const std::string& a = ARGUE.arg[size_t(i)];
        const char c = upcase(std::string(1, a[1]))[0];
        if (a[0] == '-' && c >= 'A' && c <= 'Z') ARGUE.listarg[size_t(i)] = ARGUE.listarg[size_t(i + 1)] = false;
    }
}

// Reads the Linux process file, where a null byte ends each argument. If it cannot be opened, args
// stays empty and narg becomes 0.
void command() {
    std::vector<std::string> args;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    for (std::string a; std::getline(in, a, '\0');) args.push_back(a);
    command_from(args);
}

// Hands out each available argument once, in order. The result has the width string came in with,
// or 60 if it was empty; with nothing left it is all blanks and exist is false.
void nextarg(std::string& string, bool& exist) {
    const size_t width = string.empty() ? 60 : string.size();
    string.assign(width, ' ');
    exist = false;
    for (int i = 1; i <= ARGUE.narg; ++i)
        if (ARGUE.listarg[size_t(i)]) {
            ARGUE.listarg[size_t(i)] = false;
            string = fitted(ARGUE.arg[size_t(i)].substr(0, 60), width);
            exist = true;
            return;
        }
}

void promo() {
    if (!mm_master()) return;
    const int iw = IOUNIT.iout;
    const std::string rule = " " + std::string(78, '#');
    auto framed = [&](const std::string& text) {
        // Centres the text in 74 columns: 28 characters get (74 - 28) / 2 = 23 blanks in front.
        // With the marks the line is as long as rule.
        const size_t pad = (74 - std::min<size_t>(text.size(), 74)) / 2;
        std::string inner = std::string(pad, ' ') + text.substr(0, 74);
        inner.resize(74, ' ');
        fwrite(iw, "(A)", " ##" + inner + "##");
    };
    fwrite(iw, "()");
    fwrite(iw, "(A)", rule);
    fwrite(iw, "(A)", rule);
    framed("");
    framed("FELDOR  --  Force-Field Models for QM/MM Calculations");
    framed("");
    framed("Version 1.0    December 2026");
    framed("");
    framed("A molecular-mechanics package of the korvid program:");
    framed("structures, parameter files, energies and gradients");
    framed("");
    fwrite(iw, "(A)", " --- Coupled to korvid through $FELXYZ, $FELKEY, $LINK and $TOPTMZ, December 2026");
    fwrite(iw, "(A)", rule);
    fwrite(iw, "(A)", rule);
    fwrite(iw, "()");
}

void finalt() {
    if (INFORM.debug) fwrite(IOUNIT.iout, "(/,' FELDOR is Exiting following Normal Termination',' of the Program',/)");
}

// User plus system time of the whole process, children not included. Rounding to single precision
// limits the resolution: near 100000 s the steps are about 0.008 s.
void clock(double& seconds) {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    const double t = double(r.ru_utime.tv_sec) + 1e-6 * double(r.ru_utime.tv_usec) + double(r.ru_stime.tv_sec) +
                     1e-6 * double(r.ru_stime.tv_usec);
    seconds = double(float(t));
}

void setime() { clock(CHRONO.cputim); }

// Counts from the last setime, which must have run before.
void getime(double& elapsed) {
    double now = 0;
    clock(now);
    elapsed = now - CHRONO.cputim;
}

void calendar(int& year, int& month, int& day, int& hour, int& minute, int& second) {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    year = tm.tm_year + 1900, month = tm.tm_mon + 1, day = tm.tm_mday;
    hour = tm.tm_hour, minute = tm.tm_min, second = tm.tm_sec;
}

}  // namespace korvid
