// Large blocks whose pages stay with the process when they are given back, for the next large
// block to take. A fresh page costs a fault and the system's clearing it (about a second a
// gigabyte on a loaded machine, in system time); a run that makes a gigabyte array and then
// another of similar size after freeing the first pays that once instead of twice.
//
// The blocks live in slabs mapped apart from the heap, in 2-MB units of small pages (a fresh
// large page, where the system hands free memory back to its host, costs several times as much
// to fault in). A request takes the first free run of a slab that holds it; a slab with nothing
// in use grows in place (its pages kept) to hold a larger request; only when neither serves is a
// new slab mapped, and then the pages of every free run go back to the system first, so that the
// process never holds more than it uses plus what the new block needs.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace korvid {

// Requests from this size on go to the bank; smaller ones to the heap.
inline constexpr size_t kBankMinBytes = size_t(16) << 20;

// A block of at least bytes (bytes >= kBankMinBytes), page aligned (2-MB aligned but where a
// grown slab had to move), its contents undefined; throws std::bad_alloc when the system refuses.
void* bank_take(size_t bytes);
// Gives back a block from bank_take with the size it was asked with.
void bank_give(void* p, size_t bytes);

// What the bank holds: bytes mapped in its slabs, bytes handed out, slabs.
struct BankState {
    size_t mapped = 0, used = 0;
    int slabs = 0;
};
BankState bank_state();
// The pages of every free run go back to the system (the runs stay, to be faulted in afresh when
// taken): for a step that has made its large arrays and whose other storage will grow.
void bank_release_free();
// The same but for the largest free run, whose pages stay for the next large block: for a step
// whose next large array is known to fit there.
void bank_release_free_but_largest();

// An allocator for std::vector: large sizes from the bank, the rest from the heap.
template <class T>
struct BankAllocator {
    using value_type = T;
    BankAllocator() = default;
    template <class U>
    BankAllocator(const BankAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_alloc();
        const size_t bytes = n * sizeof(T);
        if (bytes >= kBankMinBytes) return static_cast<T*>(bank_take(bytes));
        return static_cast<T*>(::operator new(bytes));
    }
    void deallocate(T* p, size_t n) noexcept {
        const size_t bytes = n * sizeof(T);
        if (bytes >= kBankMinBytes)
            bank_give(p, bytes);
        else
            ::operator delete(p);
    }
    template <class U>
    bool operator==(const BankAllocator<U>&) const noexcept {
        return true;
    }
};

template <class T>
using BankVector = std::vector<T, BankAllocator<T>>;
using LargeVector = BankVector<double>;

// The block of a large array that is not a vector: held while the object lives.
class BankBlock {
  public:
    BankBlock() = default;
    // No block for no words.
    explicit BankBlock(size_t words) {
        if (words == 0) return;
        bytes_ = std::max(words * sizeof(double), kBankMinBytes);
        p_ = static_cast<double*>(bank_take(bytes_));
    }
    BankBlock(const BankBlock&) = delete;
    BankBlock& operator=(const BankBlock&) = delete;
    ~BankBlock() {
        if (p_) bank_give(p_, bytes_);
    }
    double* get() const { return p_; }

  private:
    double* p_ = nullptr;
    size_t bytes_ = 0;
};

}  // namespace korvid
