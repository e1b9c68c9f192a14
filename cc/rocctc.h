// Tensor contractions of the open-shell coupled-cluster code written as index strings: every
// array is dense and column-major, its indices named by letters (first letter fastest), and the
// extent of each letter fixed by its class: i j k l m n alpha occupied, I J K L M N beta
// occupied, a b c d e f alpha virtual, A B C D E F beta virtual. A contraction sums over the
// letters its two operands share and the result lacks; it becomes one matrix product, after
// copying an operand or the result into the order the product needs when its own order does not
// serve. The copies come from a work arena carved from the arrays of the caller.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

struct Letters {
    std::array<int64_t, 128> ext{};
    Letters(int noa, int nua, int nob, int nub);
    int64_t size(const char* idx) const;
};

// Stack allocation over a few fixed segments of words: a request takes the top of the first
// segment with room and is given back in reverse order of taking.
class Arena {
  public:
    void add(double* p, int64_t words);
    double* take(int64_t words);
    void give(double* p);
    int64_t largest_free() const;

  private:
    struct Seg {
        double* p = nullptr;
        int64_t cap = 0, used = 0;
    };
    std::array<Seg, 16> seg_{};
    int nseg_ = 0;
    struct Taken {
        int seg = 0;
        int64_t words = 0;
        double* p = nullptr;
    };
    std::array<Taken, 64> stack_{};
    int depth_ = 0;
};

// A block of the arena for the life of the object.
class Tmp {
  public:
    Tmp(Arena& a, int64_t words) : a_(a), p_(a.take(words)) {}
    ~Tmp() { a_.give(p_); }
    Tmp(const Tmp&) = delete;
    Tmp& operator=(const Tmp&) = delete;
    double* p() const { return p_; }
    operator double*() const { return p_; }

  private:
    Arena& a_;
    double* p_;
};

// c[ic] := beta c + alpha sum a[ia] b[ib].
void ctr(const Letters& l, Arena& ar, double alpha, const double* a, const char* ia, const double* b, const char* ib,
         double beta, double* c, const char* ic);
// c[ic] := beta c + alpha a[ia] (the same letters in another order).
void padd(const Letters& l, double alpha, const double* a, const char* ia, double beta, double* c, const char* ic);
// sum a[ia] b[ib] over all elements (the same letters in any order).
double dotp(const Letters& l, Arena& ar, const double* a, const char* ia, const double* b, const char* ib);

}  // namespace korvid
