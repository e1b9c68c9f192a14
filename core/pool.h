// The memory pool: one heap block per process, handed out in strict stack order as 1-based
// word indices. Word i is FMCOM.x(i); a routine lays out its regions from valfm()+1 upward,
// reserves them with getfm and gives them back with retfm before it returns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvid {

// Origin of pool addressing: word index i (i >= 1) is the i-th 8-byte word of the block.
struct Fmcom {
    double* w = nullptr;  // word 1
    double* x(int64_t i) const { return w + (i - 1); }
    int32_t* ix(int64_t i) const { return reinterpret_cast<int32_t*>(w + (i - 1)); }
    double& operator[](int64_t i) const { return w[i - 1]; }
};
inline Fmcom FMCOM;

// Pool book-keeping.
struct Fmparm {
    int64_t inuse = 0;      // words in use, the stack top counted from the base
    int64_t base = 0;       // pool index just before the first usable word
    int64_t maxuse = 0;     // high-water mark of inuse
    void* block = nullptr;  // heap block from memget, handed to memrel at the end
    int64_t navail = 0;     // pool size N
    int32_t ready = 0;      // 99 while the pool exists, 0 otherwise
};
inline Fmparm FMPARM;

// Machine record.
struct Machin {
    int32_t nwdvar = 2;  // 32-bit integers per 8-byte word
    int64_t nfmwrd = 0;  // pool size N
    int32_t m3 = 0;
    int64_t lastix = 0;  // highest usable pool index, base + N
    int32_t m5 = 0;
};
inline Machin MACHIN;

// Pool size when the deck gives none.
inline constexpr int64_t DEFAULT_POOL_WORDS = 1000000;

// Creates the pool of n words (n <= 0: the default); n returns the size used.
void setfm(int64_t& n);
// Index of the last word in use; the caller's free space starts at valfm() + 1.
int64_t valfm();
// Reserves n more words on top of the stack; stops the run when the pool is too small.
void getfm(int64_t n);
// Gives back the n words reserved last.
void retfm(int64_t n);
// Words still free.
int64_t gotfm();
// Ends the pool: maxused gets the high-water mark, which is printed; the block is freed.
// Does nothing (maxused untouched) when no pool exists.
void bigfm(int64_t& maxused);
// A heap block of 8n + 16 bytes, or nullptr when the heap refuses.
void* memget(int64_t n);
void memrel(void* block);
// Asks the system for all the pages of a buffer about to be written in one call (the whole pages
// inside [p, p + bytes)): on fresh memory a fault for each page, taken while the buffer is filled,
// costs more than the kernel's filling them at once. A system without the request leaves the pages
// to fault in as they are written.
void prefault_pages(const void* p, size_t bytes);
// v := n zeros in new storage, the old storage given back first (never both held at once).
template <class A>
void zeroed_large(std::vector<double, A>& v, size_t n) {
    std::vector<double, A>().swap(v);
    v.resize(n, 0.0);
}

}  // namespace korvid
