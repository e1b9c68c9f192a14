// Matrix printers and the $VEC orbital punch.
#include "core/printers.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/format.h"
#include "core/linalg.h"
#include "core/run.h"
#include "core/records/contrl.h"

namespace korvid {

namespace {

constexpr int kOut = 6;
constexpr int kPunch = 7;

// Columns per block; the row and heading formats below repeat their column item at most 10 times,
// so a wider block would need new formats.
int block_width() { return OUTPUT.nprint == 6 ? 10 : 5; }

std::string label(int i) { return RUNLAB.bflab[i].str(); }

std::vector<int32_t> numbers(int c1, int c2) {
    std::vector<int32_t> k;
    for (int j = c1; j <= c2; ++j) k.push_back(j);
    return k;
}

// Row i of columns c1 to c2, all counted from 1, gathered from column-major storage where
// neighbours in a row lie ldv apart.
std::vector<double> row(const double* v, int ldv, int i, int c1, int c2) {
    std::vector<double> r;
    for (int j = c1; j <= c2; ++j) r.push_back(v[size_t(j - 1) * ldv + i - 1]);
    return r;
}

// Selects the heading and row layout: the Eigen styles print e above the columns, the labelled
// ones put the basis function label beside the row number, and Plain gives more decimals and no
// label.
enum class Style { EigenLabelled, EigenPlain, Plain, Labelled };

// The rows of a block go out together: each a record of the format engine as before, a few
// writes for them all (the output is line buffered, and every row of every orbital table was a
// system call of the master's while the other processes waited). A piece stays below the
// stream's buffer of a page: a longer one goes out a line at a time again past its first page.
struct Rows {
    static constexpr size_t kPiece = 3840;
    std::string text;
    bool any = false;
    template <typename... A>
    void put(std::string_view format, const A&... items) {
        std::string r = fformat(format, {FArg(items)...});
        // The 1 counts the joining newline. With 3800 characters held, a 60-character row would
        // make 3861, so the held text goes out first. A single row longer than kPiece is still
        // accepted, as a piece of its own.
        if (any && text.size() + 1 + r.size() > kPiece) flush();
        if (any) text += '\n';
        text += r;
        // Kept apart from text being empty, so that an empty first row still counts as a row and
        // gets its separator.
        any = true;
    }
    void flush() {
        if (any) fwrite(kOut, "(A)", text);
        text.clear();
        any = false;
    }
    // Writes what is left when the block's scope ends. Rows must therefore be declared inside the
    // column loop: the last rows then come out before the next block's headings, which are written
    // directly.
    ~Rows() { flush(); }
};

// Common printer of the rectangular tables. A non-null sym chooses the heading with energies and
// symmetry labels whatever the style; style still decides the row format.
void print_columns(const double* v, const double* e, const std::string* sym, int mfirst, int m, int n, int ldv,
                   Style style) {
    if (!PAR.maswrk) return;
    const int w = block_width();
    for (int c1 = mfirst; c1 <= m; c1 += w) {
        // The last block may be narrower: columns 1 to 12 at width 5 print as 1-5, 6-10 and 11-12.
        const int c2 = std::min(m, c1 + w - 1);
        const auto nums = numbers(c1, c2);
        std::vector<double> ev;
        // e and sym are indexed by absolute column number, so with mfirst above 1 they must still
        // start at column 1.
        if (e) ev.assign(e + c1 - 1, e + c2);
        if (sym) {
            fwrite(kOut, "(1X)");
            fwrite(kOut, "(15X,10(4X,I4,3X))", nums);
            fwrite(kOut, "(15X,10F11.4)", ev);
            fwrite(kOut, "(16X,10(5X,A4,2X))", std::vector<std::string>(sym + c1 - 1, sym + c2));
        } else if (style == Style::Plain) {
            fwrite(kOut, "(1X)");
            fwrite(kOut, "(6X,10(4X,I4,4X))", nums);
            fwrite(kOut, "(1X)");
        } else {
            fwrite(kOut, "(1X)");
            fwrite(kOut, "(15X,10(4X,I4,3X))", nums);
            fwrite(kOut, "(1X)");
            if (style == Style::EigenLabelled) {
                fwrite(kOut, "(15X,10F11.4)", ev);
                fwrite(kOut, "(1X)");
            } else if (style == Style::EigenPlain) {
                fwrite(kOut, "(15X,10F11.6)", ev);
                fwrite(kOut, "(1X)");
            }
        }
        Rows rows;
        for (int i = 1; i <= n; ++i) {
            const auto r = row(v, ldv, i, c1, c2);
            switch (style) {
                case Style::EigenPlain: rows.put("(I5,10X,10F11.6)", i, r); break;
                case Style::Plain: rows.put("(I5,1X,10F12.7)", i, r); break;
                // Serves both EigenLabelled and Labelled.
                default: rows.put("(I5,2X,A8,10F11.6)", i, label(i), r); break;
            }
        }
    }
}

// Prints a symmetric matrix packed by rows of its lower triangle, without mirroring the elements
// above the diagonal.
void print_triangle(const double* d, int n, bool labelled) {
    if (!PAR.maswrk) return;
    const int w = block_width();
    for (int c1 = 1; c1 <= n; c1 += w) {
        const int c2 = std::min(n, c1 + w - 1);
        fwrite(kOut, "(1X)");
        fwrite(kOut, labelled ? "(15X,10(4X,I4,3X))" : "(6X,10(4X,I4,4X))", numbers(c1, c2));
        fwrite(kOut, "(1X)");
        Rows rows;
        // Rows above c1 have no stored element in these columns, so each block starts at its own
        // diagonal.
        for (int i = c1; i <= n; ++i) {
            std::vector<double> r;
            // Row i follows the i(i-1)/2 elements of the rows before it: element (4,2) is at
            // offset 6 + 1 = 7. The bound min(c2, i) stops the row at the diagonal.
            for (int j = c1; j <= std::min(c2, i); ++j) r.push_back(d[size_t(i) * (i - 1) / 2 + j - 1]);
            if (labelled)
                rows.put("(I5,2X,A8,10F11.6)", i, label(i), r);
            else
                rows.put("(I5,1X,10F12.7)", i, r);
        }
    }
}

}  // namespace

void prev(const double* v, const double* e, int m, int n, int ldv) {
    print_columns(v, e, nullptr, 1, m, n, ldv, Style::EigenLabelled);
}
void prevnl(const double* v, const double* e, int m, int n, int ldv) {
    print_columns(v, e, nullptr, 1, m, n, ldv, Style::EigenPlain);
}
void prevs(const double* v, const double* e, const std::string* sym, int m, int n, int ldv, int mfirst) {
    print_columns(v, e, sym, mfirst, m, n, ldv, Style::Labelled);
}
void prsq(const double* v, int m, int n, int ldv) { print_columns(v, nullptr, nullptr, 1, m, n, ldv, Style::Plain); }
void prsql(const double* v, int m, int n, int ldv) {
    print_columns(v, nullptr, nullptr, 1, m, n, ldv, Style::Labelled);
}
void prtri(const double* d, int n) { print_triangle(d, n, false); }
void prtril(const double* d, int n) { print_triangle(d, n, true); }

// Each orbital starts on a new card, and k counts its cards from 1. Twelve coefficients make cards
// of 5, 5 and 2. Readers of the cards depend on this fixed layout.
void pusqlf(int unit, const double* v, int m, int n, int ldv) {
    if (!PAR.maswrk) return;
    for (int j = 1; j <= m; ++j) {
        // Widening to size_t before the multiplication keeps the offset from overflowing int for
        // large matrices.
        const double* col = v + size_t(j - 1) * ldv;
        for (int k = 1, first = 0; first < n; ++k, first += 5) {
            const int cnt = std::min(5, n - first);
            // The card number keeps to its three columns past card 999, as the orbital number
            // keeps to two past orbital 99.
            fwrite(unit, "(I2,I3,1P,5E15.8)", j % 100, k % 1000, std::span<const double>(col + first, cnt));
        }
    }
}
void pusql(const double* v, int m, int n, int ldv) { pusqlf(kPunch, v, m, n, ldv); }

}  // namespace korvid
