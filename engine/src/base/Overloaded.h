#pragma once

namespace tarvox
{
/** One callable of several lambdas, each taking its own types, for std::visit. */
template <typename... Lambdas>
struct Overloaded : Lambdas...
{
    using Lambdas::operator()...;
};
} // namespace tarvox
