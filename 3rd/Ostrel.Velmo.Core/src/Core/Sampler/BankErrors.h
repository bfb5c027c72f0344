// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The reader's own words for what goes wrong while a bank comes in. The libraries under the
// reader (JSON, YAML, the file system, the allocator) throw their own exceptions with their own
// texts; at every door of a bank into the engine those become one Velmo::Core::Exception whose
// message a person can act on.

#include <nlohmann/json.hpp>

#include <exception>
#include <string>
#include <string_view>

namespace Velmo::Core::Sampler
{
// Document text as a message shows it: in double quotes, control characters replaced, cut at a
// character boundary after maxBytes with "..." marking the cut.
std::string shownText(std::string_view text, std::size_t maxBytes = 40);

// "an object", "a list", "a string", "a number", "a boolean" or "null".
std::string kindOf(const nlohmann::json& value);

// The words for a library's exception raised while a document was parsed or read.
std::string describeLibraryError(const std::exception& error);

// Inside a catch block: throws the exception being handled as a Velmo::Core::Exception. One that
// already is passes unchanged; any other is described in the reader's words.
[[noreturn]] void rethrowAsRefusal();

// Runs the call; whatever it throws leaves as a Velmo::Core::Exception.
template <typename Call>
decltype(auto) refusingLibraryErrors(Call&& call)
{
    try
    {
        return call();
    }
    catch (...)
    {
        rethrowAsRefusal();
    }
}
} // namespace Velmo::Core::Sampler
