/*
 * Serves the package with line-based text units, string search in them, stops, timing, random
 * numbers and small numeric tables. An opened text file is held in memory as lines with one read
 * position; searching, reading, rewinding and writing all move or use that position, and each
 * write puts the whole file back on disk. The tables are global and must be filled before use:
 * yanghui before ncombi, iovbinit before getiounit. The unit table and the last random value live
 * for the whole run, with no locking around them.
 */
#include <sys/resource.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>

#include "core/format.h"
#include "core/run.h"
#include "vb/package.h"

namespace korvid {

namespace {

// pos is the index of the next line to read and never exceeds lines.size(), which vbwrite_line
// needs when it cuts the list at pos.
struct TextFile {
    std::string path;
    std::vector<std::string> lines;  // the file as read at open, plus what was written
    size_t pos = 0;
    bool dirty = false;
};
std::map<int32_t, TextFile>& text_files() {
    static std::map<int32_t, TextFile> files;
    return files;
}

// Rewrites the file from its first line. The dirty test leaves a file that was merely read
// untouched on disk.
void flush_text(TextFile& f) {
    if (!f.dirty) return;
    std::ofstream out(f.path, std::ios::trunc);
    for (const auto& l : f.lines) out << l << '\n';
    f.dirty = false;
}

double last_random = 0.0;

}  // namespace

// The order of the units must stay that of the names in getiounit, which pairs the two lists by
// index.
void iovbinit() {
    VBUNIT.unit = {IAO1E_UNIT, IAO2E_UNIT, IOHFORB_UNIT, IOVBORB_UNIT, IVBO2E_UNIT, IOMAP_UNIT,
                   IOHES_UNIT, IOVBOLIB_UNIT, IOENGI_UNIT, IOTEMP_UNIT, IOTEMPA_UNIT, IOTEMPB_UNIT};
    FILNAM.ext = {"V81", "V82", "V83", "V84", "V85", "V86", "V87", "V88", "V89", "V80"};
}

// An unknown name leaves unit as the caller set it. Names are cut to 8 characters, the length of
// the longest entry, IOVBOLIB.
void getiounit(const std::string& name, int32_t& unit) {
    static const char* names[12] = {"IAO1E", "IAO2E", "IOHFORB", "IOVBORB", "IVBO2E", "IOMAP",
                                    "IOHES", "IOVBOLIB", "IOENGI", "IOTEMP", "IOTEMPA", "IOTEMPB"};
    std::string n = name.substr(0, std::min<size_t>(8, name.size()));
    while (!n.empty() && n.back() == ' ') n.pop_back();
    for (int i = 0; i < 12; ++i)
        if (n == names[i]) unit = VBUNIT.unit[i];
}

// Looks from the first line on and returns the index of the first line holding the key, or -1.
// Each line is taken as 80 columns, so text beyond them is not seen, and a key shorter than len
// must be followed by blanks to match.
int loctor_index(const std::vector<std::string>& lines, const std::string& text, int len) {
    std::string key = text.substr(0, std::min<size_t>(len, text.size()));
    key.resize(len, ' ');
    for (size_t n = 0; n < lines.size(); ++n) {
        std::string l = lines[n];
        l.resize(80, ' ');
        for (int col = 0; col + len < 80; ++col)
            if (l.compare(col, len, key) == 0) return int(n);
    }
    return -1;
}

// A unit already in use is closed first, even if the new open then fails. A missing file is
// created empty and opened with no lines; false means that it could not be created either. Changes
// made to the file by others after this point are not seen.
bool vbopen_text(int32_t unit, const std::string& path) {
    auto& files = text_files();
    if (files.count(unit)) vbclose(unit);
    TextFile f;
    f.path = path;
    std::ifstream in(path);
    if (in) {
        std::string l;
        while (std::getline(in, l)) f.lines.push_back(l);
    } else {
        std::ofstream create(path);
        if (!create) return false;
    }
    files[unit] = std::move(f);
    return true;
}

void vbclose(int32_t unit) {
    auto& files = text_files();
    auto it = files.find(unit);
    if (it == files.end()) return;
    flush_text(it->second);
    files.erase(it);
}

void vbrewind(int32_t unit) {
    auto it = text_files().find(unit);
    if (it != text_files().end()) it->second.pos = 0;
}

bool vbread_line(int32_t unit, std::string& line) {
    auto it = text_files().find(unit);
    if (it == text_files().end() || it->second.pos >= it->second.lines.size()) return false;
    line = it->second.lines[it->second.pos++];
    return true;
}

void vbwrite_line(int32_t unit, const std::string& line) {
    auto it = text_files().find(unit);
    if (it == text_files().end()) return;
    // A sequential write ends the file at the record written.
    auto& f = it->second;
    // Drops the lines from the read position on: after two reads of a five-line file, a write
    // leaves three lines.
    f.lines.resize(f.pos);
    f.lines.push_back(line);
    ++f.pos;
    f.dirty = true;
    flush_text(f);
}

std::string vbfile_path(int32_t unit) {
    auto it = text_files().find(unit);
    return it == text_files().end() ? std::string() : it->second.path;
}

// The search starts at the top whatever the read position was. A hit puts the position after the
// line found, so that vbread_line goes on from there; a miss puts it at the end and leaves line
// unchanged.
void loctor2(int32_t unit, const std::string& text, int len, int32_t& found, int32_t print, std::string& line) {
    found = 0;
    auto it = text_files().find(unit);
    if (it != text_files().end()) {
        const int n = loctor_index(it->second.lines, text, len);
        if (n >= 0) {
            found = 1;
            it->second.pos = size_t(n) + 1;
            line = it->second.lines[n];
            line.resize(80, ' ');
            return;
        }
        it->second.pos = it->second.lines.size();
    }
    if (print > 0) {
        lwrite(6, "");
        fwrite(6, "(A)", " End of file. String " + text.substr(0, std::min<size_t>(10, text.size())) + " was not found");
    }
}

void loctor(int32_t unit, const std::string& text, int len, int32_t& found, int32_t print) {
    std::string line;
    loctor2(unit, text, len, found, print, line);
}

int32_t getctlval(const std::string& name) {
    std::string n = name;
    while (!n.empty() && n.back() == ' ') n.pop_back();
    if (n == "LCIONLY") return GENCTL.lcionly;
    if (n == "SPINDEN") return GENCTL.ctl[13];
    if (n == "DIIS") return GENCTL.ctl[14];
    lwrite(6, "UNKNOWN CONTROL NAME =", name);
    // No return follows, so abort0 must not come back.
    abort0("GETCTLVAL1");
}

void abort0(const std::string& code) {
    std::string c = code.substr(0, std::min<size_t>(10, code.size()));
    c.resize(10, ' ');
    lwrite(6, "PROGRAM STOPPED AT " + c);
    lwrite(6, "PLEASE CHECK YOUR INPUT OR CONTACT THE AUTHORS AT");
    lwrite(6, "THE TORMAL SUPPORT ADDRESS WITH THIS ERROR MESSAGE AND YOUR");
    lwrite(6, "INPUT/OUTPUT FILES");
    abrt();
}

void banner_vb() {
    const char* box[] = {
        " ************************************************************",
        " *                                                          *",
        " *                  T  O  R  M  A  L                        *",
        " *                                                          *",
        " *       An ab initio Valence-Bond Program Based on the     *",
        " *         Generalized Product Function Method and          *",
        " *                the Algebrant Algorithm                   *",
        " *                                                          *",
        " *                      Version 1.0                         *",
        " ************************************************************",
    };
    for (const char* l : box) fwrite(6, "(A)", std::string_view(l));
}

// Processor time of the process, user plus system, in seconds; time spent waiting is not in it.
double xclock() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_sec) +
           1e-6 * double(u.ru_stime.tv_usec);
}

// A nonzero seed starts a sequence and seed 0 goes on from the last value, so equal seeds give
// equal sequences. The result is a fraction, at least 0 and below 1.
double vbrand(int32_t seed) {
    double v = seed != 0 ? double(seed) : last_random;
    // A value of 0 would give sin(0) = 0 and repeat forever, so it is replaced by 1. The first
    // call with seed 0 after a reset therefore equals a call with seed 1.
    if (std::abs(v) < 1e-7) v = 1.0;
    const double x = 10000000.0 * std::abs(std::sin(100.0 * v));
    last_random = x - std::trunc(x);
    return last_random;
}

void vbrand_reset() { last_random = 0.0; }

// For k above a nonnegative n one factor is 0, so the result is 0; setabl relies on this for its
// surplus terms. binomi(4,2) is 4/1 * 3/2 = 6.
double binomi(int n, int k) {
    if (k <= 0) return 1.0;
    double r = 1.0;
    for (int i = 1; i <= k; ++i) r *= double(n - i + 1) / double(i);
    return r;
}

void setabl() {
    for (int j = 0; j <= 3; ++j)
        for (int i = 1; i <= 200; ++i) {
            double s = 0;
            // The sum equals the binomial of i + j over j + 1: for i = 3, j = 1 it is 1*3 + 1*3 +
            // 0 = 6, which is 4 over 2.
            for (int v = 1; v <= i; ++v) s += binomi(j, v - 1) * binomi(i, v);
            NFACT.b[i][j] = s;
        }
}

// Builds Pascal's triangle by its diagonals: y[a][b] is a + b - 2 over b - 1. Each entry needs the
// row above and the entry to its left, hence the rising loops.
void yanghui() {
    for (int b = 1; b <= 20; ++b) YANG.y[1][b] = 1;
    for (int a = 1; a <= 200; ++a) YANG.y[a][1] = 1;
    for (int a = 2; a <= 200; ++a)
        for (int b = 2; b <= 20; ++b) YANG.y[a][b] = YANG.y[a - 1][b] + YANG.y[a][b - 1];
}

// 5 over 2 is read from y[4][3] = 10. The table covers k from 0 to 19 and n - k from 0 to 199;
// anything else stops the run, including k above n.
int32_t ncombi(int n, int k) {
    if (n - k + 1 <= 200 && k + 1 <= 20 && n - k + 1 >= 1 && k >= 0) return YANG.y[n - k + 1][k + 1];
    lwrite(6, "OUT OF RANG IN NCOMBI!");
    abrt();
}

// Joins dir up to its first blank, sub and the first len characters of name, adding no separator.
// out is 80 columns wide, and stays unchanged when dir fills all 80 columns.
void pathst(std::string& out, const std::string& dir, const std::string& sub, const std::string& name, int len) {
    std::string d = dir;
    d.resize(80, ' ');
    const size_t dend = d.find(' ');
    if (dend == std::string::npos) return;
    std::string s = sub;
    s.resize(16, ' ');
    // The search starts at the second character, so the first one of sub is kept even if blank.
    size_t send = s.find(' ', 1);
    if (send == std::string::npos) send = 16;
    std::string r = d.substr(0, dend) + s.substr(0, send) + name.substr(0, std::min<size_t>(len, name.size()));
    r.resize(80, ' ');
    out = r;
}

void setvbpath(const std::string& path) { VBUNIT.path = path; }
std::string getvbpath() { return VBUNIT.path; }

// Reciprocals for k from -64 to 64 stand at k + 64; the entry for 0 is 0 so that no division by
// zero occurs. AGCODE is reset here too.
void vb_fill_invers() {
    for (int k = -64; k <= 64; ++k) INVERS.v[k + 64] = k == 0 ? 0.0 : 1.0 / double(k);
    AGCODE = Agcode{};
}

}  // namespace korvid
