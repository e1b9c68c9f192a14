/*
 * Translates the tests' plain shells and operators into libint2's types and runs libint2's engine
 * on them. A Shell keeps its public fields next to a cached libint2 shell, and each compute call
 * fetches that cache through lib(), which rebuilds it if the fields have changed. The engine's
 * result pointers are then copied into a vector that callers read by reference. initialize() has
 * to come before the first engine is used, and finalize() after the last.
 */
#include "integrals/tests/libint_ref.h"

#include <libint2.hpp>

#include <algorithm>

namespace korvid::libint_ref {

namespace {

libint2::Operator to_libint(Operator op) {
    switch (op) {
        case Operator::overlap:
            return libint2::Operator::overlap;
        case Operator::kinetic:
            return libint2::Operator::kinetic;
        case Operator::nuclear:
            return libint2::Operator::nuclear;
        case Operator::emultipole1:
            return libint2::Operator::emultipole1;
        case Operator::emultipole2:
            return libint2::Operator::emultipole2;
        case Operator::emultipole3:
            return libint2::Operator::emultipole3;
        case Operator::delta:
            return libint2::Operator::delta;
        case Operator::coulomb:
            return libint2::Operator::coulomb;
        case Operator::erf_coulomb:
            return libint2::Operator::erf_coulomb;
    }
    // Reached only by a value outside the enumeration. With no default label, a compiler can warn
    // when a new operator lacks its case.
    return libint2::Operator::invalid;
}

}  // namespace

// Each multipole order includes the lower ones: 1 overlap + 3 dipole = 4, + 6 quadrupole = 10, +
// 10 octupole = 20.
std::size_t nopers(Operator op) {
    switch (op) {
        case Operator::emultipole1:
            return libint2::operator_traits<libint2::Operator::emultipole1>::nopers;
        case Operator::emultipole2:
            return libint2::operator_traits<libint2::Operator::emultipole2>::nopers;
        case Operator::emultipole3:
            return libint2::operator_traits<libint2::Operator::emultipole3>::nopers;
        default:
            return 1;
    }
}

void initialize() { libint2::initialize(); }
void finalize() { libint2::finalize(); }

// Defined only here, so the header needs no libint2 type; shared_ptr can hold the incomplete type
// because its deleter is fixed where the object is made.
struct Shell::Lib {
    libint2::Shell shell;
};

namespace {

// With embed true libint2 converts the coefficients for normalisation; with false it takes them as
// they stand. Passing true for coefficients already converted would convert them twice.
libint2::Shell to_libint(const Shell& s, bool embed) {
    libint2::svector<libint2::Shell::Contraction> contr;
    for (const Shell::Contraction& c : s.contr)
        contr.push_back({c.l, c.pure, libint2::svector<double>(c.coeff.begin(), c.coeff.end())});
    return libint2::Shell(libint2::svector<double>(s.alpha.begin(), s.alpha.end()), std::move(contr), s.O, embed);
}

// The comparison is exact on purpose: a tolerance would let a slightly moved shell be computed at
// its old origin. Sizes are compared first because std::equal reads as many elements from the
// second range as the first one has.
bool same(const Shell& s, const libint2::Shell& l) {
    if (s.O != l.O || s.alpha.size() != l.alpha.size() || s.contr.size() != l.contr.size()) return false;
    if (!std::equal(s.alpha.begin(), s.alpha.end(), l.alpha.begin())) return false;
    for (std::size_t i = 0; i < s.contr.size(); ++i) {
        const auto& a = s.contr[i];
        const auto& b = l.contr[i];
        if (a.l != b.l || a.pure != b.pure || a.coeff.size() != b.coeff.size() ||
            !std::equal(a.coeff.begin(), a.coeff.end(), b.coeff.begin()))
            return false;
    }
    return true;
}

}  // namespace

// libint2 converts the coefficients (and notes the largest of each primitive); the shell keeps
// the converted ones, from which its libint2 form is made again, unconverted, after a change.
Shell::Shell(std::vector<double> alpha_, std::vector<Contraction> contr_, std::array<double, 3> O_,
             bool embed_normalization_into_coefficients)
    : alpha(std::move(alpha_)), contr(std::move(contr_)), O(O_) {
    // Built from *this, since the parameters have been moved from. Copying the converted
    // coefficients back makes the fields equal to the cache; otherwise lib() would see a
    // difference and rebuild from unconverted ones.
    lib_ = std::make_shared<Lib>(Lib{to_libint(*this, embed_normalization_into_coefficients)});
    for (std::size_t i = 0; i < contr.size(); ++i)
        contr[i].coeff.assign(lib_->shell.contr[i].coeff.begin(), lib_->shell.contr[i].coeff.end());
}

const Shell& Shell::unit() {
    static const Shell unit = [] {
        const libint2::Shell& l = libint2::Shell::unit();
        Shell s;
        s.alpha.assign(l.alpha.begin(), l.alpha.end());
        for (const auto& c : l.contr) s.contr.push_back({c.l, c.pure, std::vector<double>(c.coeff.begin(), c.coeff.end())});
        s.O = l.O;
        // The cache is filled from libint2's own unit shell, so lib() hands that one on rather
        // than a rebuilt copy.
        s.lib_ = std::make_shared<Lib>(Lib{l});
        return s;
    }();
    return unit;
}

const Shell::Lib& Shell::lib() const {
    // A default-constructed shell has no cache yet. Copies of a shell share one, so a change is
    // met with a new Lib, never by altering the old: the copy that was not moved keeps its own
    // values.
    if (!lib_ || !same(*this, lib_->shell)) lib_ = std::make_shared<Lib>(Lib{to_libint(*this, false)});
    return *lib_;
}

struct Engine::Impl {
    libint2::Engine engine;
    Results results;  // libint2's result pointers, copied out of its own allocator's vector
    // Only the pointers are copied; the integrals stay in the engine's buffers, so read them
    // before the next compute. The vector is refilled in place, so a reference taken from
    // results() earlier sees the new pointers.
    const Results& keep(const libint2::Engine::target_ptr_vec& r) {
        results.assign(r.begin(), r.end());
        return results;
    }
};

Engine::Engine() : impl_(std::make_unique<Impl>()) {}

Engine::Engine(Operator op, std::size_t max_nprim, int max_l, int deriv_order, double precision)
    : impl_(std::make_unique<Impl>()) {
    impl_->engine = libint2::Engine(to_libint(op), max_nprim, max_l, deriv_order, precision);
}

// The destructor and moves are defaulted here, where Impl is complete, as unique_ptr needs in
// order to delete it.
Engine::~Engine() = default;
Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&&) noexcept = default;

void Engine::set_params(double omega) { impl_->engine.set_params(omega); }

void Engine::set_params(const std::vector<std::pair<double, std::array<double, 3>>>& q) { impl_->engine.set_params(q); }

void Engine::set_params(const std::array<double, 3>& origin) { impl_->engine.set_params(origin); }

const Engine::Results& Engine::compute(const Shell& a, const Shell& b) {
    return impl_->keep(impl_->engine.compute(a.lib().shell, b.lib().shell));
}

// Values run with the last shell's function fastest: (a b|c d) is at ((a * n2 + b) * n3 + c) * n4
// + d. A null pointer means the whole quartet was screened out.
const Engine::Results& Engine::compute(const Shell& a, const Shell& b, const Shell& c, const Shell& d) {
    return impl_->keep(impl_->engine.compute(a.lib().shell, b.lib().shell, c.lib().shell, d.lib().shell));
}

// Empty until the first compute, so index it only after one.
const Engine::Results& Engine::results() const { return impl_->results; }

}  // namespace korvid::libint_ref
