// Screening of the two-electron spin-orbit integrals by shell-pair bounds.
//
// Integrating by parts over electron 1, (ab|cd)_x = -(w_ab,x | cd) with the curl pair density
// w_ab = grad a x grad b, a Coulomb interaction of two charge densities. The Coulomb metric is
// positive, so |(ab|cd)_x| <= sqrt((w_ab,x|w_ab,x)) sqrt((cd|cd)) for every component.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "spinorbit/so2e.h"

namespace korvid {

// The self-repulsions of one shell pair (I J), over the components (from 0) of both shells:
// w[x + 3 (i + nc j)] = (w_ij,x | w_ij,x) and s[i + nc j] = (ij|ij), contracted and normalised
// as the integral files are (the caller fills SHLNRM first). No primitive is dropped. Returns
// false when a shell lies beyond g (the pair then has no bound).
bool so2e_pair_self(int ii, int jj, double* w, double* s, int nc);

// The shell-pair bounds of a basis: per pair I >= J the largest sqrt((w|w)) of each component and
// the largest sqrt((ij|ij)) over the pair's components; pairs without a bound hold infinity.
// With onecnt >= 1 only the pairs of shells on one atom are formed (the others hold infinity).
// Given shell maps of reflections (so2e_reflections), a pair whose image under a map is an
// earlier pair in the same order, on atoms at the exactly reflected places, takes that pair's
// bounds: the computation of the image is the same arithmetic with the signs of the odd terms
// turned, so the bounds are equal to the last bit. With deal set and several processes, every
// process must construct the bounds together: each computes a share of the pairs, and a global sum
// gives all of them the same bounds.
// The bound below which the integral files leave a quartet out: a hundredth under their write
// threshold of 1e-8.
inline constexpr double kSo2eSkipBound = 0.99e-8;

class So2eBounds {
  public:
    explicit So2eBounds(int onecnt = 0, const std::vector<So2eReflection>& refl = {}, bool deal = false);
    double curl(int ii, int jj, int x) const { return w_[3 * at(ii, jj) + std::size_t(x)]; }
    double charge(int ii, int jj) const { return s_[at(ii, jj)]; }
    // Whether no integral of quartet (I J | K L) of the components whose allowed flag is set can
    // exceed the given size.
    bool below(int ii, int jj, int kk, int ll, const int32_t* allowed, double size) const;

  private:
    static std::size_t at(int ii, int jj) {
        return ii >= jj ? std::size_t(ii) * (ii - 1) / 2 + jj - 1 : std::size_t(jj) * (jj - 1) / 2 + ii - 1;
    }
    std::vector<double> w_, s_;
};

}  // namespace korvid
