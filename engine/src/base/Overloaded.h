#pragma once

namespace tarvox
{
/** One callable of several lambdas, each taking its own types, for std::visit. */
template <typename... Lambdas>
struct Overloaded : Lambdas...
{
    using Lambdas::operator()...;
};

// Said outright: clang 14 deduces the arguments of an aggregate's template from no guide of its own.
template <typename... Lambdas>
Overloaded (Lambdas...) -> Overloaded<Lambdas...>;
} // namespace tarvox
