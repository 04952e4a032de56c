#pragma once
// The one result shape for work on outside data (reading and writing
// pictures, archives, presets, project documents, exports): what went wrong,
// as a code the caller can act on, and a message for the user. Success is
// the code's zero value (its `None`) with an empty message.

#include <string>
#include <string_view>
#include <utility>

template <typename Code>
struct [[nodiscard]] SxStatus {
    Code code{};
    std::string message;

    bool ok() const { return code == Code{}; }
    static SxStatus Ok() { return {}; }
    static SxStatus Make(Code code, std::string message) { return {code, std::move(message)}; }
};

// A reason given as a phrase ("it is not a regular file", "No space left on
// device") as a sentence of its own, for a message that goes on after a full
// stop: its first letter capitalised and a full stop at its end.
inline std::string SxSentence(std::string_view phrase) {
    std::string sentence(phrase);
    if (!sentence.empty() && sentence.front() >= 'a' && sentence.front() <= 'z') sentence.front() = char(sentence.front() - 'a' + 'A');
    if (!sentence.empty() && sentence.back() != '.') sentence.push_back('.');
    return sentence;
}
