// Internal to the writer: the record under construction and the single-field edits.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/format_parse.h"

namespace korvid::fmt_detail {

// A record being built; pos is the next column (0-based). Positioning past the end does not
// lengthen the record until something is written there.
struct Rec {
    std::string buf;
    size_t pos = 0;
    void put(const char* p, size_t n);
    void fill(char c, size_t n);
};

void sci_digits(double ax, int nd, char* dig, int& exp);
void edit_nonfinite(Rec& r, double x, int w, bool plus);
void edit_I(Rec& r, int64_t v, int w, bool has_m, int m, bool plus);
void edit_L(Rec& r, bool v, int w);
void edit_A(Rec& r, std::string_view s, bool has_w, int w);
void edit_F(Rec& r, double x, int w, int d, int k, bool plus);
void edit_E(Rec& r, Op op, double x, int w, int d, int e, int k, bool plus);
void edit_G(Rec& r, double x, int w, int d, int e, int k, bool plus);
void edit_G0(Rec& r, double x, int d, bool plus);
void list_real(Rec& r, double x);

}  // namespace korvid::fmt_detail
