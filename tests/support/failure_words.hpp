#pragma once

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "app/failure_texts.hpp"

namespace mirvo::test {

// A result with what went wrong in the words the page shows, so that a test asserts the very
// text the user reads.
template<typename Value, typename Failure>
std::expected<Value, std::string> in_words(std::expected<Value, Failure> result)
{
    if (!result)
        return std::unexpected(failure_text(result.error()));
    if constexpr (std::is_void_v<Value>)
        return {};
    else
        return std::move(*result);
}

} // namespace mirvo::test
