// Four-virtual operators with the pair symmetry W(xy,rs) = W(yx,sr) (the (ac|bd) integrals of the
// particle-particle ladder, the four-virtual block of H-bar) held in memory as their parts
// symmetric and antisymmetric in both pairs, over x >= y and r >= s, in blocks of pairs of one
// spatial symmetry. A product with doubles of the same pair symmetry then costs a quarter of the
// full product, divided again by about the number of representations, and reads no file.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "core/pagebank.h"

namespace korvid {

// Representation codes of the correlated virtual orbitals, products being exclusive ors, from the
// orbital labels of the transformation; empty when they are not known (then one block).
std::vector<int> cc_virtual_reps(int ncore, int no, int nu);
// The same for the correlated occupied orbitals and then the virtuals (no + nu codes).
std::vector<int> cc_orbital_reps(int ncore, int no, int nu);

// Products of the closed-shell rings' matrices over the pairs (a,i) and (b,j), row and column
// p = a + nu i (the order (a,i,b,j)), between four-index operators of full symmetry: an element
// between pairs of different symmetry is zero, so the product is taken block by block, pairs of
// one symmetry gathered (a sixteenth of the work in C2v, with four blocks of a quarter of the
// pairs). With no codes, or once a matrix checked has an element between blocks that is not a
// symmetry zero, one product over all pairs.
class RingBlocks {
  public:
    // Codes of the no occupied and then the nu virtual orbitals (empty: one block).
    void make(int no, int nu, const std::vector<int>& rep);
    // False, and one block from then on, when m (ov x ov) has an element above rounding between
    // pairs of different symmetry.
    bool check(const double* m);
    // c += alpha a b, all three ov x ov with leading dimension ov.
    void multiply(double alpha, const double* a, const double* b, double* c);
    int blocks() const { return pairs_.empty() ? 1 : int(pairs_.size()); }

  private:
    int64_t ov_ = 0;
    std::vector<std::vector<int64_t>> pairs_;  // per code, its pairs in increasing order
    std::vector<int> code_;                    // per pair
    std::vector<double> wa_, wb_, wc_;
};

// The (ab|cd) integrals as a symmetric matrix over the pairs a >= b and c >= d, M(pair(a,b), pair(c,d))
// with pair(x,y) = x(x+1)/2 + y for x >= y, in square blocks of pairs of one spatial symmetry: an
// element between pairs of different symmetry is zero, so the blocks hold about a quarter of the
// square in C2v and an eighth in D2h. With no codes (or once an element between two blocks turns
// out to be nonzero) one block holds the whole square, pair q at row and column q.
class VvvvMatrix {
  public:
    // Zeros for nu virtuals with these codes (empty: one block).
    void make(int nu, const std::vector<int>& rep);
    // M(p,q) = M(q,p) = x. A nonzero x between blocks moves the matrix into one block first.
    void put(int64_t p, int64_t q, double x);
    double at(int64_t p, int64_t q) const {
        const int h = code_[size_t(p)];
        return h != code_[size_t(q)] ? 0.0 : s_[size_t(off_[size_t(h)] + n_[size_t(h)] * loc_[size_t(q)] + loc_[size_t(p)])];
    }
    bool empty() const { return s_.empty(); }
    int nu() const { return nu_; }
    int64_t words() const { return int64_t(s_.size()); }
    int blocks() const { return int(n_.size()); }
    // Column p (the pairs of its block, in their order) and the block's place of each pair.
    const double* column(int64_t p) const {
        const int h = code_[size_t(p)];
        return s_.data() + off_[size_t(h)] + n_[size_t(h)] * loc_[size_t(p)];
    }
    int code(int64_t p) const { return code_[size_t(p)]; }
    int64_t loc(int64_t p) const { return loc_[size_t(p)]; }
    // The pairs (x >= y) of block h in their order: x[k], y[k] for k < n.
    void pairs(int h, const int32_t*& x, const int32_t*& y, int64_t& n) const {
        const int64_t k = first_[size_t(h)];
        x = px_.data() + k, y = py_.data() + k, n = n_[size_t(h)];
    }

  private:
    void layout(int nu, const std::vector<int>& rep);
    int nu_ = 0;
    std::vector<int> code_;       // symmetry code of each pair
    std::vector<int64_t> loc_;    // its place in its block
    std::vector<int64_t> off_, n_;  // each block's offset and number of pairs
    std::vector<int64_t> first_;    // each block's first place in px_, py_
    std::vector<int32_t> px_, py_;  // the pairs block by block
    LargeVector s_;
};

// The (ab|cd) integrals of a one-batch sort stay in memory while the iterations, the EOM blocks and
// the diagonal read them: rdvvvv(no, nu, a) fills the CCINTS record of virtual a, X(b,c,d) = (ab|cd),
// from them, or from the file once they are released.
void cc_vvvv_keep(int no, int nu, VvvvMatrix&& m);
void rdvvvv(int no, int nu, int a, double* buf);
// The same integrals for virtual e with the first two indices of its record exchanged,
// X(a,b,f) = (af|be).
void rdvvvv_swapped(int no, int nu, int e, double* buf);
// Records of the kept matrix that the sort left for their first reader (cc_defer) are written on
// release when readers_follow, and dropped otherwise. The matrix's pages go back to the system,
// or with keep_pages stay in the bank for the next large arrays (whose taker gives back the rest).
void cc_vvvv_release(bool readers_follow, bool keep_pages = false);
// The sort's (ab|cd) records of CCINTS from the kept matrix, written when first read (or on
// release); the records are those the sort would have written.
void cc_vvvv_defer_records(int no, int nu);
// The matrix itself; null when none is held.
const VvvvMatrix* cc_vvvv_matrix(int no, int nu);

class PairLadder {
  public:
    // Words the blocks take for nu virtuals with these codes (empty: one block).
    static int64_t words(int nu, const std::vector<int>& rep);
    // Builds the blocks from nu records of nu^3 words, read(r, buf) filling record r: its slice s
    // (nu^2 words from s nu^2) holds W(x,y,r,s) at x + nu y. Fails, holding nothing, when an element
    // outside the blocks is not negligible or W lacks the pair symmetry; with several blocks it then
    // tries one block before failing.
    bool build(int nu, const std::vector<int>& rep, int64_t max_words, const std::function<void(int, double*)>& read);
    // The blocks of W(x,y,r,s) = (rx|ys) straight from the sort's matrix, the elements build gives
    // from its records (rdvvvv's) to the bit, without the records: the matrix has the pair symmetry
    // and its zeros between blocks by construction. False, holding nothing, when the matrix's blocks
    // are not those of the codes (one block: no codes), or the blocks would take more than max_words.
    bool build_from(const VvvvMatrix& mx, const std::vector<int>& rep, int64_t max_words);
    // The same one record at a time, records 0, 1, ... nu-1 in order, for a caller that makes them:
    // begin fails when the blocks would take more than max_words, finish when the elements fail the
    // tests (then nothing is held; build may still succeed with one block).
    bool begin(int nu, const std::vector<int>& rep, int64_t max_words);
    void add(int r, const double* rec);
    bool finish();
    bool ready() const { return nu_ > 0; }
    int64_t held_words() const { return int64_t(s_.size() + m_.size()); }
    void clear();
    // For r of no x no x nu x nu elements at r[rr r + ss s + ii i + jj j] (r, s virtual; i, j
    // occupied), made pair-symmetric first, L(ij,xy) = sum over r,s of r(ij,rs) W(xy,rs) in two
    // parts: lp(ij,xy) for i >= j and x >= y, the part symmetric in ij, at lp[ij + op xy] with
    // ij = i(i+1)/2 + j, xy = x(x+1)/2 + y, op = no(no+1)/2; lm(ij,xy) for i > j and x > y, the
    // antisymmetric part, at lm[ij + om xy] with ij = i(i-1)/2 + j, xy = x(x-1)/2 + y. Then
    // L(ij,xy) = lp + lm and L(ji,xy) = lp - lm (lm zero for i = j or x = y). Rows of a block whose
    // elements are all below 1e-14 (those of another symmetry) are left out and come back zero.
    void apply(int no, const double* r, int64_t rr, int64_t ss, int64_t ii, int64_t jj, std::vector<double>& lp,
               std::vector<double>& lm) const;
    // The same for nb inputs r[0..nb-1] (lp[v], lm[v] for r[v]) in one pass over the blocks; each
    // result as apply gives it for that input alone.
    void apply(int no, int nb, const double* const* r, int64_t rr, int64_t ss, int64_t ii, int64_t jj,
               std::vector<std::vector<double>>& lp, std::vector<std::vector<double>>& lm) const;

  private:
    struct Block {
        std::vector<int64_t> p, m;  // packed pairs x >= y (x > y for m) of the block
        int64_t so = 0, mo = 0;     // offsets of its square blocks in s_ and m_
    };
    bool fill(int nu, const std::vector<int>& rep, const std::function<void(int, double*)>& read);
    void layout(int nu, const std::vector<int>& rep);
    int nu_ = 0;
    // The build in progress.
    std::vector<int> rep_;
    std::vector<int64_t> posp_, posm_;
    std::vector<double> cx_, cy_, cr_, cs_, off_;
    double suma_ = 0, sumb_ = 0, scale_ = 0, dropped_ = 0;
    bool asymmetric_ = false;
    std::vector<Block> blocks_;
    LargeVector s_, m_;
};

}  // namespace korvid
