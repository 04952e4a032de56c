#pragma once
// Where streamed bytes go: a file being written, a string, an encoder in
// front of either. Large documents are written through a sink piece by piece
// so that they never exist whole in memory.

#include <string>
#include <string_view>

namespace SxPlatform {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Takes the bytes; false when they could not be taken (a failed write),
    // after which the writer stops.
    virtual bool Append(std::string_view bytes) = 0;
};

// Appends to a string (which may throw std::bad_alloc).
class StringSink : public ByteSink {
public:
    explicit StringSink(std::string* out) : out_(out) {}
    bool Append(std::string_view bytes) override {
        out_->append(bytes);
        return true;
    }

private:
    std::string* out_;
};

}  // namespace SxPlatform
