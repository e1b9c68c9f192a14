// Placement of a stage's arrays in the pool: one counter runs over the arrays of the stage, in
// words, integer and logical arrays rounded up to whole words.
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "mrpt/mcqdpt.h"

namespace korvid {

namespace {

int64_t next_word = 0;

[[noreturn]] void illegal(const char* who, char type) {
    if (PAR.maswrk) fwrite(6, "(1X,A,' CALLED WITH ILLEGAL DATA TYPE ',A1)", who, std::string(1, type));
    abrt();
}

int64_t words(int64_t n, char type, const char* who) {
    switch (type) {
        case 'D':
            return n;
        case 'I':
        case 'L':
            return (n - 1) / MACHIN.nwdvar + 1;
        case 'Q':
            return 2 * n;
        default:
            illegal(who, type);
    }
}

}  // namespace

int64_t mqdsiz(int64_t n, char type) { return words(n, type, "-MQDSIZ-"); }

int64_t mqaddr(int64_t n, char type) {
    const int64_t at = next_word;
    next_word += words(n, type, "-MQADDR-");
    return at;
}

void mqinit(int64_t offset) { next_word = offset; }

int64_t mqmnxt() { return next_word; }

void mqdebg(int iw, const std::array<const char*, 7>& labels, const std::array<int64_t, 7>& values) {
    if (!PAR.maswrk) return;
    fwrite(iw, "(1X,7(4X,A6)/1X,7I10)", labels[0], labels[1], labels[2], labels[3], labels[4], labels[5], labels[6],
           values[0], values[1], values[2], values[3], values[4], values[5], values[6]);
}

}  // namespace korvid
