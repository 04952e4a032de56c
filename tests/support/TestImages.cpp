/*
 * Builds small RGBA and grey images from literal lists, reads them back as colour words or ints,
 * copies them, and reports the first differing pixel for test messages. The builders throw
 * std::invalid_argument unless the list holds exactly width × height values. The comparisons check
 * sizes first, then scan rows top to bottom and left to right. They render a mismatch through
 * Describe or std::to_string.
 */
#include "support/TestImages.h"

#include <cstdio>
#include <string>
#include <stdexcept>

std::unique_ptr<SxImageRgbaBytes> MakeImage(int width, int height, std::initializer_list<SxColorWord> words) {
    // The product is taken in 64 bits so that large sizes cannot overflow int; a 2 × 3 image needs
    // exactly 6 words.
    if (int64_t(words.size()) != int64_t(width) * height) throw std::invalid_argument("MakeImage: wrong pixel count");
    auto img = std::make_unique<SxImageRgbaBytes>(width, height);
    int i = 0;
    for (SxColorWord w : words) {
        // The list is row-major: with width 3, the word at index 4 lands at x = 1, y = 1.
        img->SetPixel(w, i % width, i / width);
        ++i;
    }
    return img;
}

std::unique_ptr<SxImageRgbaBytes> MakeFilled(int width, int height, SxColorWord color) {
    auto img = std::make_unique<SxImageRgbaBytes>(width, height);
    img->Fill(color);
    return img;
}

std::unique_ptr<SxImageAlphaByte> MakeGrey(int width, int height, std::initializer_list<int> values) {
    if (int64_t(values.size()) != int64_t(width) * height) throw std::invalid_argument("MakeGrey: wrong pixel count");
    auto img = std::make_unique<SxImageAlphaByte>(width, height);
    int i = 0;
    // Each int is converted to SxAlphaByte and stored in list order from the start of data.
    for (int v : values) img->data[i++] = SxAlphaByte(v);
    return img;
}

std::vector<SxColorWord> Words(const SxImageRgbaBytes& image) {
    std::vector<SxColorWord> out;
    out.reserve(size_t(image.PixelCount()));
    for (int64_t i = 0; i < image.PixelCount(); ++i) out.push_back(SxLoadWord(image.pixels + i));
    return out;
}

std::vector<int> Bytes(const SxImageAlphaByte& image) {
    // Each byte widens to an int, so failure messages show numbers rather than characters.
    return std::vector<int>(image.data, image.data + image.PixelCount());
}

std::string Describe(SxColorWord w) {
    char buf[64];
    // The output is bounded by the buffer: four values of at most three digits each fit easily in
    // 64 bytes.
    std::snprintf(buf, sizeof buf, "a=%u r=%u g=%u b=%u", unsigned(SxWordAlpha(w)), unsigned(SxWordRed(w)),
                  unsigned(SxWordGreen(w)), unsigned(SxWordBlue(w)));
    return buf;
}

std::unique_ptr<SxImageRgbaBytes> CopyOf(const SxImageRgbaBytes& image) {
    return std::make_unique<SxImageRgbaBytes>(image);
}
std::unique_ptr<SxImageAlphaByte> CopyOf(const SxImageAlphaByte& image) {
    return std::make_unique<SxImageAlphaByte>(image);
}

// "(x, y): <a> vs <b>", built by appending (GCC 12 at -O3 warns falsely
// about "literal" + std::string temporaries).
static std::string DifferenceAt(int x, int y, const std::string& a, const std::string& b) {
    std::string text = "(";
    text += std::to_string(x);
    text += ", ";
    text += std::to_string(y);
    text += "): ";
    text += a;
    text += " vs ";
    text += b;
    return text;
}

std::string FirstDifference(const SxImageRgbaBytes& a, const SxImageRgbaBytes& b) {
    // A size mismatch wins over any pixel check, so images of different sizes never report a
    // position.
    if (a.width != b.width || a.height != b.height) return "sizes differ";
    // The scan is row-major, so the reported pixel has the lowest y, then the lowest x; images
    // with no pixels compare equal and give "".
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.GetPixel(x, y) != b.GetPixel(x, y))
                return DifferenceAt(x, y, Describe(a.GetPixel(x, y)), Describe(b.GetPixel(x, y)));
    return "";
}
std::string FirstDifference(const SxImageAlphaByte& a, const SxImageAlphaByte& b) {
    if (a.width != b.width || a.height != b.height) return "sizes differ";
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.GetRow(y)[x] != b.GetRow(y)[x])
                return DifferenceAt(x, y, std::to_string(a.GetRow(y)[x]), std::to_string(b.GetRow(y)[x]));
    return "";
}
