// Internal to the writer: a Fortran format parsed into a flat token list, and the number edits
// shared by the output and input sides.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvid::fmt_detail {

enum class Op : uint8_t {
    I,
    Z,
    F,
    E,
    ES,
    EN,
    D,
    G,
    L,
    A,  // data edits
    X,
    T,
    TL,
    TR,
    Slash,
    Colon,   // positioning and control
    Dollar,  // no record end after the record in progress
    P,
    SP,
    SS,
    S,
    BN,
    BZ,   // modes
    Lit,  // quoted literal or Hollerith
    Open,
    Close  // parentheses; the first Open and last Close are the outer pair
};

inline bool is_data(Op op) { return op <= Op::A; }

struct Tok {
    Op op;
    bool has_w = false;  // width given (A, L, I, F ...); w==0 with has_w means the minimal-width form
    bool has_d = false;
    bool has_m = false;
    int32_t rep = 1;  // repeat count (descriptors, groups, '/')
    int32_t w = 0, d = 0, e = 0, m = 0;
    int32_t n = 0;  // X/T/TL/TR count, P scale
    int32_t lit_off = 0, lit_len = 0;
    int32_t match = -1;  // for Open/Close: index of the partner
};

struct Format {
    std::vector<Tok> toks;
    std::string lits;
    int32_t revert = 0;            // index of the Open token format control reverts to
    bool has_dollar = false;       // records not ended by '/' get no newline
    bool revert_has_data = false;  // the reversion target holds a data edit (else reversion would loop)
    bool ok = true;
    std::string error;  // why the format was rejected
};

// Parses the format text (outer parentheses required). Never throws; a bad format has ok=false.
Format parse_format(std::string_view text);
// The cached parse of a format text (one cache per thread).
const Format& cached_format(std::string_view text);

}  // namespace korvid::fmt_detail
