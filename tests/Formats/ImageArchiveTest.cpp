/*
 * Checks SxImageArchive against keyed archives whose root, under the key ImageDictionaryKey, is a
 * dictionary of width, height and imageData bytes. Pictures are written with CreateArchivedData
 * and read back, archive fixtures the Mac wrote are read, and dictionaries built by hand through
 * ArchiveOf probe each refusal. Load asserts that a read gives a picture exactly when its status
 * is ok, and a message exactly when it is not, so every test that goes through Load also checks
 * that rule. Refusal keeps only the status code.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Image/Core/SxImage.h"
#include "Formats/SxKeyedArchive.h"
#include "Formats/SxImageArchive.h"
#include "support/Fixtures.h"
#include "support/TestImages.h"

using SxImageArchive::ImageArchiveError;
using SxPlatform::PlistValue;

namespace {

std::unique_ptr<SxImageRgbaBytes> Load(std::string_view bytes) {
    SxImageArchive::ImageArchiveRead read = SxImageArchive::CreateFromArchivedData(bytes);
    // A picture comes without a reason, a refusal with one.
    EXPECT_EQ(read.image != nullptr, read.status.ok());
    EXPECT_EQ(read.status.message.empty(), read.status.ok()) << read.status.message;
    return std::move(read.image);
}

// Reads the bytes again and keeps only the error code, for the cases whose reason matters.
ImageArchiveError Refusal(std::string_view bytes) { return SxImageArchive::CreateFromArchivedData(bytes).status.code; }

std::unique_ptr<SxImageRgbaBytes> LoadFixture(const std::string& name) {
    return Load(ReadFixture("keyed-archive/" + name + ".bplist"));
}

// Builds an archive whose root under the key is any value, so tests can set entries the writer
// would never produce.
std::string ArchiveOf(const PlistValue& value) { return SxPlatform::KeyedArchive("ImageDictionaryKey", value).bytes; }

}  // namespace

TEST(ImageArchive, RoundTripGivesIdenticalBytes) {
    // 0 x 0 and 4 x 0 are empty pictures and must round-trip as well as filled ones.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {3, 2}, {17, 5}, {0, 0}, {4, 0}}) {
        SxImageRgbaBytes image(w, h);
        // The uint8_t casts wrap the index into bytes, so the channels vary from pixel to pixel.
        for (int64_t i = 0; i < image.PixelCount(); ++i) image.pixels[i] = SxRgbaBytes(uint8_t(i * 7), uint8_t(i), uint8_t(255 - i), uint8_t(i * 3));
        const std::string bytes = SxImageArchive::CreateArchivedData(image);
        ASSERT_FALSE(bytes.empty());
        const auto back = Load(bytes);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->width, w);
        EXPECT_EQ(back->height, h);
        // The read picture owns its pixels and holds a single reference.
        EXPECT_TRUE(back->ownsData);
        EXPECT_EQ(back->GetRefCount(), 1);
        EXPECT_EQ(Words(*back), Words(image));
    }
}

TEST(ImageArchive, StoresTheRawBytesUnderTheRootKey) {
    const auto white = MakeFilled(1, 1, 0xFFFFFFFF);
    const SxPlatform::KeyedArchiveRead read =
        SxPlatform::KeyedUnarchiveRoot(SxImageArchive::CreateArchivedData(*white), "ImageDictionaryKey");
    ASSERT_TRUE(read.status.ok()) << read.status.message;
    const PlistValue* root = &read.value;
    EXPECT_EQ(root->Find("width")->ToInt32(), 1);
    EXPECT_EQ(root->Find("height")->ToInt32(), 1);
    // Four 0xFF bytes: the data is the pixels' raw bytes with nothing around them.
    EXPECT_EQ(*root->Find("imageData")->GetData(), "\xFF\xFF\xFF\xFF");

    // Memory order alpha, red, green, blue, whatever the alpha.
    const auto pixel = MakeImage(1, 1, {SxMakeColorWord(0x80, 0x11, 0x22, 0x33)});
    // Alpha 0x80 with colours 0x11, 0x22, 0x33 is stored byte for byte, the colours unchanged by
    // the alpha.
    EXPECT_EQ(*SxPlatform::KeyedUnarchiveRoot(SxImageArchive::CreateArchivedData(*pixel), "ImageDictionaryKey").value.Find("imageData")->GetData(),
              "\x80\x11\x22\x33");
}

TEST(ImageArchive, AWrapperIsNotArchived) {
    SxRgbaBytes buffer[4];
    // A picture over a caller's buffer is not archived; CreateArchivedData signals that with an
    // empty string.
    const SxImageRgbaBytes wrapper(2, 2, buffer);
    EXPECT_TRUE(SxImageArchive::CreateArchivedData(wrapper).empty());
}

TEST(ImageArchive, ReadsArchivesTheMacWrote) {
    const auto image = LoadFixture("mac-image-2x2");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(Words(*image), (std::vector<SxColorWord>{SxMakeColorWord(0xFF, 0x10, 0x20, 0x30),
                                                        SxMakeColorWord(0x80, 0x40, 0x50, 0x60), 0,
                                                        0xFFFFFFFF}));
    const auto inlineData = LoadFixture("mac-image-inline-3x1");
    ASSERT_NE(inlineData, nullptr);
    EXPECT_EQ(inlineData->width, 3);
    EXPECT_EQ(inlineData->height, 1);
    EXPECT_EQ(inlineData->GetPixel(2, 0), SxMakeColorWord(8, 9, 10, 11));
}

// The archiver always wrote every pixel: data shorter than the size (none at
// all included) is damage, never a picture padded with zeros.
TEST(ImageArchive, ShortOrMissingDataIsRefusedAndLongerDataCut) {
    EXPECT_EQ(LoadFixture("short-data-2x2"), nullptr);
    struct Case {
        int64_t width, height;
        std::optional<std::string> data;  // nullopt: no "imageData"
        bool opens;
    };
    // Data must be 4 bytes per pixel: 2 x 2 needs 16, so 15 is refused and 16 opens; 1 x 1 with 6
    // bytes keeps the first four, 1, 2, 3, 4; 0 x 0 needs none. The 16384 x 16384 cases are
    // Damaged rather than TooLarge, so that size passes and only the data is short.
    const std::vector<Case> cases = {
        {2, 3, std::nullopt, false},
        {16384, 16384, std::nullopt, false},
        {16384, 16384, std::string(8, '\1'), false},
        {2, 2, std::string(15, '\1'), false},
        {2, 2, std::string(16, '\1'), true},
        {1, 1, std::string("\x01\x02\x03\x04\x05\x06"), true},  // cut to the size
        {0, 0, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        PlistValue dict = PlistValue::Dictionary();
        dict.Set("width", PlistValue::Integer(c.width));
        dict.Set("height", PlistValue::Integer(c.height));
        if (c.data) dict.Set("imageData", PlistValue::Data(*c.data));
        const auto image = Load(ArchiveOf(dict));
        ASSERT_EQ(image != nullptr, c.opens);
        if (!c.opens) {
            EXPECT_EQ(Refusal(ArchiveOf(dict)), ImageArchiveError::Damaged);
        }
        if (image && c.width == 1) {
            EXPECT_EQ(image->GetPixel(0, 0), SxMakeColorWord(1, 2, 3, 4));
        }
    }
}

// Archives lacking the dictionary or its size entries open as a 0 x 0 picture.
TEST(ImageArchive, MissingEntriesReadAsZero) {
    for (const char* name : {"missing-dict", "missing-size"}) {
        const auto image = LoadFixture(name);
        ASSERT_NE(image, nullptr) << name;
        EXPECT_EQ(image->width, 0);
        EXPECT_EQ(image->height, 0);
    }
}

// What the Mac crashed on (an uncaught unarchiver exception, an allocation
// failure) gives null here.
TEST(ImageArchive, RefusesDamageAndAbsurdSizes) {
    for (const char* name : {"bad-width-string", "bad-data-string", "bad-nan-size", "bad-negative-size", "bad-overflow-size",
                             "bad-huge-size", "bad-uid-range", "bad-cycle", "bad-key-type", "bad-unknown-class",
                             "bad-archiver", "bad-expanding", "bad-deep"}) {
        EXPECT_EQ(LoadFixture(name), nullptr) << name;
    }
    // Empty, text and all-0xFF input are not archives at all, a different code from damage inside
    // one.
    for (const std::string& junk : {std::string(), std::string("not an archive"), std::string(64, '\xFF')}) {
        EXPECT_EQ(Load(junk), nullptr);
        EXPECT_EQ(Refusal(junk), ImageArchiveError::NotAnArchive);
    }
    // Sizes from reals and booleans are numbers like any other.
    PlistValue dict = PlistValue::Dictionary();
    // 2.0 reads as width 2 and true as height 1, so 8 bytes are exactly 2 x 1 pixels of 4 bytes.
    dict.Set("width", PlistValue::Real(2.0));
    dict.Set("height", PlistValue::Boolean(true));
    dict.Set("imageData", PlistValue::Data(std::string(8, '\0')));
    const auto fromReal = Load(ArchiveOf(dict));
    ASSERT_NE(fromReal, nullptr);
    EXPECT_EQ(fromReal->width, 2);
    EXPECT_EQ(fromReal->height, 1);
    // 2^40 does not fit a 32-bit integer, so the entry itself counts as damaged.
    dict.Set("width", PlistValue::Integer(int64_t(1) << 40));
    EXPECT_EQ(Load(ArchiveOf(dict)), nullptr);
    EXPECT_EQ(Refusal(ArchiveOf(dict)), ImageArchiveError::Damaged);  // no 32-bit integer
    // Sizes beyond what a picture may have.
    for (const auto& [w, h] : std::vector<std::pair<int64_t, int64_t>>{{20000, 20000}, {-3, 2}, {INT32_MAX, INT32_MAX}}) {
        dict.Set("width", PlistValue::Integer(w));
        dict.Set("height", PlistValue::Integer(h));
        EXPECT_EQ(Refusal(ArchiveOf(dict)), ImageArchiveError::TooLarge) << w << " x " << h;
    }
    // The root under the key is not a dictionary.
    EXPECT_EQ(Load(ArchiveOf(PlistValue::Integer(3))), nullptr);
    EXPECT_EQ(Refusal(ArchiveOf(PlistValue::Integer(3))), ImageArchiveError::Damaged);
}
