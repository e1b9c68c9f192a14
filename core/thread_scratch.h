// A thread's scratch array taken from the heap at its first use, zero then as a static array
// starts. An array of thread storage is instead part of the block the loader clears at every
// process start (and every thread start), so a process that never reaches the loop using it (a
// data server, a run that stops in its input) pays for its pages anyway.
#pragma once
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

namespace korvid {

template <class T, std::size_t N, std::size_t Align = alignof(T)>
class ThreadScratch {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>,
                  "the scratch holds plain data, whose zero bytes are its zero value");

public:
    constexpr ThreadScratch() noexcept = default;
    ThreadScratch(const ThreadScratch&) = delete;
    ThreadScratch& operator=(const ThreadScratch&) = delete;
    ~ThreadScratch() {
        if (p_) ::operator delete(p_, std::align_val_t(Align));
    }
    T* get() {
        if (!p_) {
            p_ = static_cast<T*>(::operator new(N * sizeof(T), std::align_val_t(Align)));
            std::memset(static_cast<void*>(p_), 0, N * sizeof(T));
        }
        return p_;
    }

private:
    T* p_ = nullptr;
};

}  // namespace korvid
