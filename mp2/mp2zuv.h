// The integral-direct closed-shell MP2 energy ($MP2 CODE=ZUV) and the private memory area that
// lets it work inside the in-core integral buffer it never reads.
#pragma once
#include <cstdint>

namespace korvid {

// Private area: words in use, pool index just before its first word, its size, and whether it
// is on (a buffer at the very start of the pool has origin 0, so the origin cannot say it).
struct Fmparp {
    int64_t inuse = 0;
    int64_t origin = 0;
    int64_t size = 0;
    bool on = false;
};
inline Fmparp FMPARP;

// Size 0 turns the area off.
void setfmp(int64_t origin, int64_t size);
// Takes the in-core integral buffer as the private area when it holds at least `minimum` words.
void setfmpi(int64_t minimum);
// The four pool operations, on the area when it is on, on the pool otherwise.
int64_t valfmp();
void getfmp(int64_t n);
void retfmp(int64_t n);
int64_t gotfmp();

// The energy: every compute process calls it together.
void mp2zuv();

// Weight of a shell pair (symik) or quartet (symiklj) under the point group; 0 when not the
// representative of its orbit. A weight that is not an integer stops the run after naming the
// shells and the weight.
double symik(int i, int k, int nsh);
double symiklj(int i, int k, int l, int j, int nsh);

}  // namespace korvid
