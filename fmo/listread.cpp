// List-directed reading of the card groups of a fragment run: items separated by blanks or
// commas, apostrophe-quoted texts, repeat counts r*value, null values and the slash that ends a
// read early.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "fmo/fmo_internal.h"

namespace korvid {

ListInput::ListInput(std::string record) : buf_(std::move(record)) {}

ListInput::ListInput(bool (*next)(std::string&)) : next_(next) {}

bool ListInput::more() {
    if (next_ == nullptr) return false;
    std::string line;
    if (!next_(line)) return false;
    buf_ = line;
    pos_ = 0;
    return true;
}

// The next value of the input: its text, whether it was quoted, a null value, or the slash.
bool ListInput::token(std::string& tok, bool& quoted, bool& null, bool& slash) {
    tok.clear();
    quoted = null = slash = false;
    if (repeat_ > 0) {
        --repeat_;
        tok = rtok_;
        quoted = rquoted_;
        null = rnull_;
        return true;
    }
    // Skip blanks; one comma after them ends a value (two in a row make a null one).
    bool comma = false;
    for (;;) {
        while (pos_ < buf_.size() && buf_[pos_] == ' ') ++pos_;
        if (pos_ >= buf_.size()) {
            if (!more()) return false;
            continue;
        }
        if (buf_[pos_] == ',') {
            ++pos_;
            if (comma) {
                null = true;
                return true;
            }
            comma = true;
            continue;
        }
        break;
    }
    char c = buf_[pos_];
    if (c == '/') {
        slash = true;
        return true;
    }
    if (c == '\'' || c == '"') {
        const char q = c;
        ++pos_;
        for (;;) {
            if (pos_ >= buf_.size()) {
                // A quoted text runs on over the end of a card.
                if (!more()) return false;
                continue;
            }
            if (buf_[pos_] == q) {
                if (pos_ + 1 < buf_.size() && buf_[pos_ + 1] == q) {
                    tok.push_back(q);
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                break;
            }
            tok.push_back(buf_[pos_++]);
        }
        quoted = true;
    } else {
        while (pos_ < buf_.size() && buf_[pos_] != ' ' && buf_[pos_] != ',' && buf_[pos_] != '/') tok.push_back(buf_[pos_++]);
        // r*value and r* (r null values).
        size_t star = tok.find('*');
        if (star != std::string::npos && star > 0 && tok.find_first_not_of("0123456789") == star) {
            const int r = std::atoi(tok.substr(0, star).c_str());
            std::string rest = tok.substr(star + 1);
            if (r < 1) return false;
            bool rq = false, rn = rest.empty();
            if (!rest.empty() && (rest[0] == '\'' || rest[0] == '"')) {
                // A quoted repeated value: only the simple form on one card is taken.
                if (rest.size() < 2 || rest.back() != rest[0]) return false;
                rest = rest.substr(1, rest.size() - 2);
                rq = true;
            }
            rtok_ = rest;
            rquoted_ = rq;
            rnull_ = rn;
            repeat_ = r - 1;
            tok = rest;
            quoted = rq;
            null = rn;
        }
    }
    return true;
}

namespace {

bool to_int(const std::string& s, int32_t& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    const long long x = std::strtoll(s.c_str(), &end, 10);
    if (*end != '\0' || x < INT32_MIN || x > INT32_MAX) return false;
    v = int32_t(x);
    return true;
}

bool to_real(std::string s, double& v) {
    if (s.empty()) return false;
    for (char& c : s)
        if (c == 'd' || c == 'D' || c == 'q' || c == 'Q') c = 'E';
    // Fortran allows an exponent without its letter: 1.5-3.
    for (size_t i = 1; i < s.size(); ++i)
        if ((s[i] == '+' || s[i] == '-') && std::isdigit(static_cast<unsigned char>(s[i - 1])) &&
            s.find('E') == std::string::npos) {
            s.insert(i, "E");
            break;
        }
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    if (*end != '\0') return false;
    for (char c : s)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-' || c == 'E' || c == 'e'))
            return false;
    return true;
}

}  // namespace

bool ListInput::read(std::vector<ListTarget> targets) {
    if (ended_) return true;
    for (ListTarget& t : targets) {
        std::string tok;
        bool quoted, null, slash;
        if (!token(tok, quoted, null, slash)) return false;
        if (slash) {
            ended_ = true;
            return true;
        }
        if (null) continue;
        switch (t.kind) {
            case ListTarget::integer:
                if (quoted || !to_int(tok, *static_cast<int32_t*>(t.p))) return false;
                break;
            case ListTarget::real:
                if (quoted || !to_real(tok, *static_cast<double*>(t.p))) return false;
                break;
            case ListTarget::text:
                *static_cast<std::string*>(t.p) = tok;
                break;
        }
    }
    return true;
}

}  // namespace korvid
