// libint2's engine behind a small interface, compiled once (libint_ref.cpp): the tests that compare
// with libint2 include only its light shell header, not the whole engine, whose inline code would
// otherwise be compiled again, at a minute a file, in every one of them.
#pragma once
#include <libint2/initialize.h>
#include <libint2/shell.h>

#include <array>
#include <cstddef>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace korvid::libint_ref {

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

    const Results& compute(const libint2::Shell& a, const libint2::Shell& b);
    const Results& compute(const libint2::Shell& a, const libint2::Shell& b, const libint2::Shell& c,
                           const libint2::Shell& d);
    const Results& results() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvid::libint_ref
