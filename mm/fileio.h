// Helpers of the package's structure-file readers and writers: the file a routine opens itself
// when its unit is closed, line reading and free-format tokens.
#pragma once
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/format.h"
#include "mm/mm.h"
#include "mm/text.h"

namespace korvid::mmio {

inline std::string trimmed(const std::string& s) { return s.substr(0, size_t(trimtext(s))); }
inline std::string base_name() { return FILES.filename.substr(0, size_t(std::max(FILES.leng, 0))); }
inline bool file_present(const std::string& name) {
    std::FILE* f = name.empty() ? nullptr : std::fopen(name.c_str(), "r");
    if (f) std::fclose(f);
    return f != nullptr;
}

// The file a routine reads or writes when it finds its unit closed.
class UnitFile {
  public:
    // Opens base name + extension through version(status) on unit when the unit is closed;
    // returns false when a file to read is not there (nothing opened).
    bool open(int unit, const std::string& extension, const char* status) {
        unit_ = unit;
        if (unit_stream(unit) != nullptr) return true;
        std::string name = fitted(base_name() + extension, 60), st = status;
        version(name, st);
        name = trimmed(name);
        const bool reading = st == "old";
        if (reading && !file_present(name)) return false;
        std::FILE* f = std::fopen(name.c_str(), reading ? "r" : "w");
        if (f == nullptr) return false;
        set_unit_stream(unit, f);
        opened_ = true;
        return true;
    }
    void close() {
        if (!opened_) return;
        std::FILE* f = unit_stream(unit_);
        set_unit_stream(unit_, nullptr);
        if (f) std::fclose(f);
        opened_ = false;
    }

  private:
    int unit_ = 0;
    bool opened_ = false;
};

// One line of the unit without its line end, cut or padded to 80 characters.
inline bool next_line(int unit, std::string& line) {
    std::FILE* f = unit_stream(unit);
    if (f == nullptr) return false;
    line.clear();
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (c != '\r') line.push_back(char(c));
    }
    if (!any) return false;
    line = fitted(line, 80);
    return true;
}

// Free-format values of a text: blanks or commas separate them.
inline std::vector<std::string> tokens(std::string_view s) {
    std::vector<std::string> out;
    size_t p = 0;
    while (p < s.size()) {
        while (p < s.size() && (static_cast<unsigned char>(s[p]) <= 32 || s[p] == ',')) ++p;
        if (p >= s.size()) break;
        size_t q = p;
        while (q < s.size() && static_cast<unsigned char>(s[q]) > 32 && s[q] != ',') ++q;
        out.emplace_back(s.substr(p, q - p));
        p = q;
    }
    return out;
}
inline bool as_integer(const std::string& t, int32_t& v) {
    char* end = nullptr;
    const long r = std::strtol(t.c_str(), &end, 10);
    if (end == t.c_str() || *end != '\0') return false;
    v = int32_t(r);
    return true;
}
inline bool as_real(std::string t, double& v) {
    for (char& c : t)
        if (c == 'd' || c == 'D') c = 'E';
    char* end = nullptr;
    const double r = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || *end != '\0') return false;
    v = r;
    return true;
}
// Two integers at the start of a line.
inline bool pair_of(const std::string& line, std::array<int32_t, 2>& p) {
    const auto t = tokens(line);
    return t.size() >= 2 && as_integer(t[0], p[0]) && as_integer(t[1], p[1]);
}

}  // namespace korvid::mmio
