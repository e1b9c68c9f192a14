#include "integrals/tests/libint_ref.h"

#include <libint2.hpp>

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
    return libint2::Operator::invalid;
}

}  // namespace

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

struct Engine::Impl {
    libint2::Engine engine;
    Results results;  // libint2's result pointers, copied out of its own allocator's vector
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

Engine::~Engine() = default;
Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&&) noexcept = default;

void Engine::set_params(double omega) { impl_->engine.set_params(omega); }

void Engine::set_params(const std::vector<std::pair<double, std::array<double, 3>>>& q) { impl_->engine.set_params(q); }

void Engine::set_params(const std::array<double, 3>& origin) { impl_->engine.set_params(origin); }

const Engine::Results& Engine::compute(const libint2::Shell& a, const libint2::Shell& b) {
    return impl_->keep(impl_->engine.compute(a, b));
}

const Engine::Results& Engine::compute(const libint2::Shell& a, const libint2::Shell& b, const libint2::Shell& c,
                                       const libint2::Shell& d) {
    return impl_->keep(impl_->engine.compute(a, b, c, d));
}

const Engine::Results& Engine::results() const { return impl_->results; }

}  // namespace korvid::libint_ref
