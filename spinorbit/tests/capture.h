// Captures what a unit writes, for the tests of printed and punched output.
#pragma once
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/format.h"

namespace korvid {

// Sends one unit to a temporary file for the lifetime of the object and then restores the earlier
// stream. Nested captures of a unit must end in reverse order.
class UnitCapture {
  public:
    explicit UnitCapture(int unit) : unit_(unit), file_(std::tmpfile()), saved_(unit_stream(unit)) {
        set_unit_stream(unit, file_);
    }
    ~UnitCapture() {
        set_unit_stream(unit_, saved_);
        std::fclose(file_);
    }
    // A copy would close the file twice.
    UnitCapture(const UnitCapture&) = delete;
    UnitCapture& operator=(const UnitCapture&) = delete;
    // Returns everything written so far. The final seek to the end is needed before writing may
    // resume after a read, and it keeps later output appended.
    std::string text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
        std::fseek(file_, 0, SEEK_END);
        return out;
    }
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        std::istringstream in(text());
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }

  private:
    int unit_;
    std::FILE* file_;
    std::FILE* saved_;
};

}  // namespace korvid
