// Rows of a distributed array filled range by range (the ladder's products, one shell pair at a
// time): consecutive ranges that end at the same row gather in one block and go out together.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace korvid {

class RowBlocks {
  public:
    // out(first row, rows, block): the block's `cols` columns lie `rows` words apart.
    using Out = std::function<void(int64_t first, int64_t rows, const double* block)>;
    // A block holds at most `room` words, or one range when that is larger.
    RowBlocks(int64_t cols, int64_t room, Out out) : cols_(std::max<int64_t>(cols, 1)), room_(room), out_(std::move(out)) {}
    // Where the range [first, first + rows) is to be written, `ld()` words from one column to the
    // next; `end` is the row where the ranges that may follow it stop (the end of its row of shell
    // pairs). A range that does not continue the block, or does not fit in it, sends the block first.
    double* add(int64_t first, int64_t rows, int64_t end) {
        if (n_ > 0 && (first != first_ + n_ || end != end_ || n_ + rows > ld_)) flush();
        if (n_ == 0) {
            first_ = first, end_ = end;
            ld_ = std::max(rows, std::min(end - first, room_ / cols_));
            blk_.resize(size_t(ld_ * cols_));
        }
        double* at = blk_.data() + n_;
        n_ += rows;
        return at;
    }
    int64_t ld() const { return ld_; }
    // Sends what the block holds (its rows only: the columns are moved together first).
    void flush() {
        if (n_ == 0) return;
        for (int64_t k = 1; k < cols_ && n_ < ld_; ++k) std::copy_n(blk_.data() + ld_ * k, n_, blk_.data() + n_ * k);
        out_(first_, n_, blk_.data());
        n_ = 0;
    }

  private:
    int64_t cols_, room_;
    Out out_;
    std::vector<double> blk_;
    int64_t first_ = 0, end_ = 0, n_ = 0, ld_ = 0;
};

}  // namespace korvid
