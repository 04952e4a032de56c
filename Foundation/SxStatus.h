#pragma once
// The one result shape for work on outside data (reading and writing
// pictures, archives, presets, project documents, exports): what went wrong,
// as a code the caller can act on, and a message for the user. Success is
// the code's zero value (its `None`) with an empty message.

#include <string>
#include <utility>

template <typename Code>
struct [[nodiscard]] SxStatus {
    Code code{};
    std::string message;

    bool ok() const { return code == Code{}; }
    static SxStatus Ok() { return {}; }
    static SxStatus Make(Code code, std::string message) { return {code, std::move(message)}; }
};
