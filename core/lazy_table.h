// A table of N values made at its first use, each default-valued until set. A table of strings in
// a record every process holds is otherwise built, and its pages touched, at start-up by processes
// that never use it (a data server, a run without the model it belongs to).
#pragma once
#include <cstddef>
#include <vector>

namespace korvid {

template <class T, std::size_t N>
class LazyTable {
public:
    constexpr LazyTable() noexcept = default;
    T& operator[](std::size_t i) {
        if (v_.empty()) v_.resize(N);
        return v_[i];
    }
    const T& operator[](std::size_t i) const {
        static const T blank{};
        return v_.empty() ? blank : v_[i];
    }
    static constexpr std::size_t size() { return N; }

private:
    std::vector<T> v_;
};

}  // namespace korvid
