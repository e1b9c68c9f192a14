// libint2's engine and shells behind a small interface, compiled once (libint_ref.cpp): the tests
// that compare with libint2 include no libint2 header. Its engine's inline code would otherwise be
// compiled again, at a minute a file, in every one of them, and even its shell header (with the
// SIMD vector types it brings) took three seconds of each file's compile.
#pragma once
#include <array>
#include <cstddef>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace korvid::libint_ref {

// libint2's library state, set up before the first engine and released after the last.
void initialize();
void finalize();

// A contracted Gaussian shell with libint2's fields and meanings: exponents, contractions (angular
// momentum, solid-harmonic flag, coefficients) and origin. Made with embedding on, the coefficients
// given are those of unit-normalised primitives and are converted as libint2 converts them (libint2
// itself does it). The fields may be changed afterwards (a shell moved to another origin): the
// engine takes the shell as its fields stand.
struct Shell {
    struct Contraction {
        int l;
        bool pure;
        std::vector<double> coeff;
        std::size_t size() const { return pure ? std::size_t(2 * l + 1) : std::size_t((l + 1) * (l + 2) / 2); }
    };
    std::vector<double> alpha;
    std::vector<Contraction> contr;
    std::array<double, 3> O{};

    Shell() = default;
    Shell(std::vector<double> alpha, std::vector<Contraction> contr, std::array<double, 3> O,
          bool embed_normalization_into_coefficients = true);
    std::size_t size() const {
        std::size_t n = 0;
        for (const Contraction& c : contr) n += c.size();
        return n;
    }
    // The same shell at another origin.
    Shell& move(std::array<double, 3> new_origin) {
        O = new_origin;
        return *this;
    }
    std::size_t ncontr() const { return contr.size(); }
    std::size_t nprim() const { return alpha.size(); }
    // The s shell of exponent zero that stands for no shell (three-centre integrals).
    static const Shell& unit();

    // libint2's own shell, made again when a field differs from what it was made from.
    struct Lib;
    const Lib& lib() const;

  private:
    mutable std::shared_ptr<Lib> lib_;
};

// The operators the tests take from libint2, with libint2's meanings.
enum class Operator { overlap, kinetic, nuclear, emultipole1, emultipole2, emultipole3, delta, coulomb, erf_coulomb };

// Number of operator components (results) of op: 1, or 4, 10, 20 for the multipoles.
std::size_t nopers(Operator op);

class Engine {
  public:
    using Results = std::vector<const double*>;
    Engine();
    Engine(Operator op, std::size_t max_nprim, int max_l, int deriv_order = 0,
           double precision = std::numeric_limits<double>::epsilon());
    ~Engine();
    Engine(Engine&&) noexcept;
    Engine& operator=(Engine&&) noexcept;

    void set_params(double omega);                                                    // erf_coulomb
    void set_params(const std::vector<std::pair<double, std::array<double, 3>>>& q);  // nuclear
    void set_params(const std::array<double, 3>& origin);                             // multipoles

    const Results& compute(const Shell& a, const Shell& b);
    const Results& compute(const Shell& a, const Shell& b, const Shell& c, const Shell& d);
    const Results& results() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvid::libint_ref
