#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Windows tests' line to the Linux-side server broker (tests/support/server_broker.py), whose
// port CTest's setup step leaves in the build folder.
namespace ulvek::testing::broker {

// Sends one request and returns the answer line; throws std::runtime_error when the broker
// cannot be reached.
std::string Ask(const std::string& request);

// A JSON string literal for `text`.
std::string Quote(std::string_view text);
// `["a", "b"]`
std::string QuoteAll(const std::vector<std::string>& texts);

// A field of the broker's flat JSON answer: a number, or a string with its escapes undone (as
// UTF-8). Nothing when absent.
std::optional<long long> NumberField(const std::string& answer, std::string_view name);
std::optional<std::string> StringField(const std::string& answer, std::string_view name);
bool TrueField(const std::string& answer, std::string_view name);

}  // namespace ulvek::testing::broker
