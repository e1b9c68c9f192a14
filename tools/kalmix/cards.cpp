/*
 * Reads input as cards of 80 columns and takes free-form fields from them: text through gstrng,
 * numbers through rfind and ifind. One shared state, `R`, holds the streams, the current card and
 * the column reached, so a single input is read at a time and each call depends on those before
 * it. opncrd comes first, then rdcard fetches a card; the field readers move along it and fetch
 * continuation cards themselves.
 */
#include "tools/kalmix/cards.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kalmix {

namespace {

// Columns count from 1. The part still to be read runs from `loc` to `len`, and `loc` beyond `len`
// means the card has nothing left.
struct Reader {
    std::FILE* in = nullptr;
    std::FILE* msg = nullptr;
    int echo = -6;
    char card[80] = {};
    int32_t loc = 1;       // next column to examine
    int32_t len = 0;       // last data column of the current logical card
    int32_t lastst = 1;    // where the last field search started
    bool pending = false;  // a further logical card waits on the physical card
    // Holds a meaning only while `pending` is set; it is 81 when the separator stood in column 80.
    int32_t nextcol = 1;
    int32_t curstart = 1;
    int32_t ieof = 0;
};
Reader R;

// Acts as a continuation only where a field would start; inside a field it is an ordinary
// character.
const char CONT = '>';
const char COMMENT = '!';
const char EOC = ';';

// `col` must lie in 1 to 80, so callers compare it with `len` first.
char at(int32_t col) { return R.card[col - 1]; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
bool blank(char c) { return c == ' ' || c == '\t'; }

// Text past column 80 is dropped and a short line is filled with blanks. A last line without a
// line end still counts as a card, and an empty line is a blank one.
bool read_physical() {
    std::string line;
    int ch;
    bool any = false;
    while ((ch = std::fgetc(R.in)) != EOF) {
        any = true;
        if (ch == '\n') break;
        line.push_back(char(ch));
    }
    if (!any) return false;
    for (int i = 0; i < 80; ++i) {
        char c = i < int(line.size()) ? line[size_t(i)] : ' ';
        R.card[i] = (c == '\r' || c == '\0' || c == '\f' || c == '\v') ? ' ' : c;
    }
    return true;
}

// The separator is looked for before the comment mark, so it ends a comment as well. In "A=1 ! x;
// B=2" the ';' in column 8 sets `nextcol` to 9, the '!' in column 5 cuts `len` to 4, and B=2
// becomes the next logical card.
void set_logical(int32_t from) {
    int32_t end = 80;
    R.pending = false;
    for (int32_t c = from; c <= 80; ++c)
        if (at(c) == EOC) {
            end = c - 1;
            R.pending = true;
            R.nextcol = c + 1;
            break;
        }
    int32_t data_end = end;
    for (int32_t c = from; c <= end; ++c)
        if (at(c) == COMMENT) {
            data_end = c - 1;
            break;
        }
    R.curstart = from;
    R.len = data_end;
    R.loc = from;
    R.lastst = from;
}

// Skips blanks and follows continuation marks onto further cards; false at the end of the file.
bool skip_to_field() {
    // Loops because the fetched card may itself hold nothing but another mark. True does not
    // promise a field: at the end of the data `loc` is simply past `len`.
    for (;;) {
        while (R.loc <= R.len && blank(at(R.loc))) ++R.loc;
        if (R.loc <= R.len && at(R.loc) == CONT) {
            int32_t e = 0;
            rdcard("   *    ", e);
            if (e != 0) return false;
            continue;
        }
        return true;
    }
}

// The number in a field: [sign] digits [. digits] [E|D [sign] digits]. Returns false with the
// column of the first character that does not belong.
bool parse_number(double& value, int32_t& errcol) {
    R.lastst = R.loc;
    if (!skip_to_field()) {
        value = 0;
        return true;
    }
    // In "N = 5" gstrng stops after the blank that follows N, so the '=' is still ahead and is
    // passed over here.
    while (R.loc <= R.len && at(R.loc) == '=') {
        ++R.loc;
        if (!skip_to_field()) {
            value = 0;
            return true;
        }
    }
    R.lastst = R.loc;
    int32_t c = R.loc;
    std::string text;
    auto ends = [](char ch) { return ch == ' ' || ch == '\t' || ch == ',' || ch == '(' || ch == ')' || ch == '='; };
    while (c <= R.len && !ends(at(c))) text.push_back(upper(at(c++)));
    const int32_t first = R.loc;
    // A comma or bracket is used up with the field, while a blank, tab or '=' is left for the next
    // search. So "1,,2" reads as 1, 0 and 2.
    R.loc = (c <= R.len && at(c) != ' ' && at(c) != '\t' && at(c) != '=') ? c + 1 : c;
    if (text.empty()) {
        value = 0;
        return true;
    }
    size_t i = 0;
    bool digits = false;
    if (text[i] == '+' || text[i] == '-') ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, digits = true;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, digits = true;
    }
    if (digits && i < text.size() && (text[i] == 'E' || text[i] == 'D')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        size_t k = j;
        while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) ++k;
        // An exponent letter counts only with digits behind it; "1E" stops at the E and is
        // refused.
        if (k > j) i = k;
    }
    if (!digits || i != text.size()) {
        // For "1.5X" starting in column 7, `i` is 3 and the reported column is 10. Without any
        // digit it is the field's first column.
        errcol = first + int32_t(digits ? i : 0);
        // Goes back to the start of the field, so the caller can read the same characters again as
        // text.
        R.loc = R.lastst;
        return false;
    }
    // strtod does not know a D exponent: 1.5D3 is turned into 1.5E3 and gives 1500.
    for (char& ch : text)
        if (ch == 'D') ch = 'E';
    value = std::strtod(text.c_str(), nullptr);
    return true;
}

void number_error(const char* name, int32_t errcol) {
    char nm[9];
    std::snprintf(nm, sizeof nm, "%-8.8s", name);
    std::fprintf(R.msg, " **** ERROR READING VARIABLE %s CHECK COLUMN%3d\n", nm, errcol);
    std::fprintf(R.msg, " %.80s\n", card_text().c_str());
    std::string ruler;
    // Each group is ten characters wide, so its digit stands under column 10, 20 and so on to 80;
    // the card above has the same one-blank indent.
    for (int g = 1; g <= 8; ++g) ruler += "....V...." + std::to_string(g);
    std::fprintf(R.msg, " %s\n", ruler.c_str());
}

}  // namespace

// No card is read yet, and with `len` at 0 the card counts as empty until rdcard is called. The
// streams remain the caller's to close.
void opncrd(std::FILE* in, std::FILE* messages, int echo_unit) {
    R = Reader{};
    R.in = in;
    R.msg = messages;
    R.echo = echo_unit;
    std::memset(R.card, ' ', sizeof R.card);
    R.len = 0;
}

void rdcard(const char* caller, int32_t& ieof) {
    // A caller's flag that is already 1 makes the call do nothing, so it must be 0 before the
    // first read.
    if (ieof == 1) return;
    // What is left of the physical card is served before a new one is read, and it is not echoed a
    // second time.
    if (R.pending) {
        set_logical(R.nextcol);
        ieof = 0;
        return;
    }
    if (!read_physical()) {
        ieof = 1;
        R.ieof = 1;
        std::memset(R.card, ' ', sizeof R.card);
        R.len = 0;
        R.loc = 1;
        return;
    }
    if (R.echo > 0) std::fprintf(R.msg, " %-8.8s>%.80s\n", caller, card_text().c_str());
    set_logical(1);
    ieof = 0;
}

// A positive `n` takes fixed columns, otherwise the next field is taken in upper case. The width
// is at least 4; a longer field is cut but passed over whole. gstrng(-2) on "title=5" returns
// "TITL" and leaves the cursor on the 5.
std::string gstrng(int32_t n) {
    const int width = std::max(4, std::abs(n));
    R.lastst = R.loc;
    std::string dest(size_t(width), ' ');
    if (n > 0) {  // columns as they stand, leading blanks kept
        for (int i = 0; i < width; ++i) {
            int32_t c = R.loc + i;
            if (c <= R.len) dest[size_t(i)] = at(c);
        }
        R.loc += width;
        return dest;
    }
    if (!skip_to_field()) return dest;
    int32_t col = R.loc;
    int k = 0;
    if (col <= R.len && at(col) == '\'') {  // quoted text, taken whole
        ++col;
        while (col <= R.len && at(col) != '\'') {
            if (k < width) dest[size_t(k++)] = upper(at(col));
            ++col;
        }
        if (col <= R.len) ++col;
        R.loc = col;
        return dest;
    }
    while (col <= R.len) {
        char ch = at(col);
        if (ch == ' ' || ch == '\t' || ch == '=' || ch == ',' || ch == '(') {
            ++col;
            break;
        }
        if (k < width) dest[size_t(k++)] = upper(ch);
        ++col;
    }
    R.loc = col;
    return dest;
}

double rfind(const char* name, int32_t& ierr) {
    // `ierr` carries a request in and the result out: 30 keeps a bad number quiet. It is
    // overwritten below, so it must be set again before each quiet call.
    const bool silent = ierr == 30;
    double v = 0;
    int32_t errcol = 0;
    if (!parse_number(v, errcol)) {
        ierr = 1;
        if (!silent) number_error(name, errcol);
        return 0;
    }
    ierr = 0;
    return v;
}

int32_t ifind(const char* name, int32_t& ierr) {
    double v = rfind(name, ierr);
    if (ierr) return 0;
    // Values beyond the 32-bit range, infinity included, are held at its ends, because converting
    // them would be undefined. Others lose their fraction towards zero: -3.9 gives -3.
    if (!(v < 2147483647.0)) return INT32_MAX;
    if (!(v > -2147483648.0)) return INT32_MIN;
    return int32_t(std::trunc(v));
}

// Goes back one search only, since each new one overwrites `lastst`, and not to an earlier card.
void reread() { R.loc = R.lastst; }

std::string card_text() { return std::string(R.card, 80); }

}  // namespace kalmix
