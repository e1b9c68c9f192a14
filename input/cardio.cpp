/*
 * Serves the lines of a unit from a bound text when there is one and from the sequential file
 * layer otherwise, and shapes a line into an 80-column card. Binding replaces the unit's text and
 * starts at its first character; each line read moves the position on, and a rewind sets it back
 * to 0. The two card functions keep no state and must blank the same control bytes.
 */
#include "input/cardio.h"

#include <map>

#include "core/files.h"

namespace korvid {

namespace {

struct TextUnit {
    std::string text;
    size_t pos = 0;
};

std::map<int, TextUnit>& text_units() {
    static std::map<int, TextUnit> units;
    return units;
}


}  // namespace

void bind_card_text(int unit, std::string text) { text_units()[unit] = TextUnit{std::move(text), 0}; }

void unbind_card_text(int unit) { text_units().erase(unit); }

bool card_read_line(int unit, std::string& line) {
    auto it = text_units().find(unit);
    if (it != text_units().end()) {
        TextUnit& t = it->second;
        if (t.pos >= t.text.size()) return false;
        size_t nl = t.text.find('\n', t.pos);
        if (nl == std::string::npos) nl = t.text.size();
        line.assign(t.text, t.pos, nl - t.pos);
        // Steps over the newline. After a last line without one, pos becomes size + 1, which the
        // test above takes as the end.
        t.pos = nl + 1;
        return true;
    }
    return seqread_line(unit, line);
}

void card_rewind(int unit) {
    auto it = text_units().find(unit);
    if (it != text_units().end()) {
        it->second.pos = 0;
        return;
    }
    seqrew(unit);
}

char card_column(const std::string& line, size_t i) {
    if (i >= line.size() || i >= 80) return ' ';
    const char ch = line[i];
    return (ch == '\r' || ch == '\n' || ch == '\f' || ch == '\v') ? ' ' : ch;
}

std::string card_image(const std::string& line) {
    std::string card(80, ' ');
    for (size_t i = 0; i < line.size() && i < 80; ++i) {
        char ch = line[i];
        // A NUL byte is no blank: a field holding one is refused, never read as if it ended there.
        card[i] = (ch == '\r' || ch == '\n' || ch == '\f' || ch == '\v') ? ' ' : ch;
    }
    return card;
}

}  // namespace korvid
