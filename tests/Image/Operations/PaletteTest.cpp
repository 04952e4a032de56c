// The photo palette through ImageMagick, and the colour-list operations.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Image/Operations/SxPalette.h"
#include "support/TestImages.h"

namespace {

// Arguments are alpha, then red, green and blue, each narrowed to a byte.
constexpr SxRgbaBytes Px(int a, int r, int g, int b) { return SxRgbaBytes(uint8_t(a), uint8_t(r), uint8_t(g), uint8_t(b)); }

std::vector<std::string> Names(const SxPalette& palette) {
    std::vector<std::string> out;
    // Each entry becomes a readable description, so a failing comparison prints colour names in
    // palette order.
    for (const SxRgbaBytes& p : palette) out.push_back(Describe(SxColorWordOf(p)));
    return out;
}

// Horizontal bands of equal height, top to bottom.
std::unique_ptr<SxImageRgbaBytes> Bands(int width, int height, const std::vector<SxRgbaBytes>& colours) {
    auto img = std::make_unique<SxImageRgbaBytes>(width, height);
    // Every band has height / count rows, and the last colour also takes the leftover rows. For
    // height 100 and 3 colours, bands are 33 rows, and row 99 maps to index 3, which is clamped to
    // 2.
    const int band = height / int(colours.size());
    for (int y = 0; y < height; ++y) {
        const SxRgbaBytes c = colours[size_t(std::min(y / band, int(colours.size()) - 1))];
        std::fill_n(img->GetRow(y), width, c);
    }
    return img;
}

TEST(ExtractPalette, FlatPhotoGivesOneColour) {
    struct Case {
        SxRgbaBytes colour;
        bool posterize;
        SxRgbaBytes expected;
    } cases[] = {
        {Px(255, 255, 255, 255), true, Px(255, 253, 253, 253)},  // 255 falls into the top level 253
        {Px(255, 138, 138, 138), true, Px(255, 138, 138, 138)},  // 138 / 21 = 6, 6 x 23 = 138
        {Px(255, 251, 20, 252), true, Px(255, 253, 0, 253)},
        {Px(255, 251, 20, 252), false, Px(255, 251, 20, 252)},
        {Px(255, 0, 0, 0), true, Px(255, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(SxColorWordOf(c.colour)) + (c.posterize ? " posterised" : ""));
        auto img = MakeFilled(37, 23, SxColorWordOf(c.colour));
        // Arguments are the image, the palette size, whether to posterise, and whether to sort by
        // R + G + B.
        const SxPaletteResult paletteResult = SxExtractPalette(img.get(), 12, c.posterize, false);
        ASSERT_TRUE(paletteResult.status.ok()) << paletteResult.status.message;
        const SxPalette* palette = &paletteResult.palette;
        EXPECT_EQ(Names(*palette), Names({c.expected}));
    }
}

TEST(ExtractPalette, FlatBandsGiveExactlyThePosterisedColours) {
    // Posterised to 12 levels: 138 -> 138, 30 -> 23, 200 -> 207, 90 -> 92, 255 -> 253, 60 -> 46.
    // Quantizing in linear RGB would darken them (grey 138 would come back near 65).
    auto img = Bands(400, 600, {Px(255, 138, 138, 138), Px(255, 30, 200, 90), Px(255, 255, 60, 60),
                                Px(255, 255, 255, 255), Px(255, 0, 0, 0), Px(255, 90, 30, 200)});
    const auto before = Words(*img);
    const SxPaletteResult paletteResult = SxExtractPalette(img.get(), 12, true, false);
    ASSERT_TRUE(paletteResult.status.ok()) << paletteResult.status.message;
    const SxPalette* palette = &paletteResult.palette;
    EXPECT_EQ(Names(*palette), Names({Px(255, 138, 138, 138), Px(255, 23, 207, 92), Px(255, 253, 46, 46),
                                      Px(255, 253, 253, 253), Px(255, 0, 0, 0), Px(255, 92, 23, 207)}));
    // Words copies the whole image, so any write to the source would show here.
    EXPECT_EQ(Words(*img), before) << "the source is not changed";

    const SxPaletteResult sortedResult = SxExtractPalette(img.get(), 12, true, true);
    ASSERT_TRUE(sortedResult.status.ok()) << sortedResult.status.message;
    const SxPalette* sorted = &sortedResult.palette;
    // The two entries with sum 322 keep the order in which they were found.
    EXPECT_EQ(Names(*sorted), Names({Px(255, 0, 0, 0), Px(255, 23, 207, 92), Px(255, 92, 23, 207),
                                     Px(255, 253, 46, 46), Px(255, 138, 138, 138), Px(255, 253, 253, 253)}))
        << "ascending by R + G + B: 0, 322, 322, 345, 414, 759";
}

TEST(ExtractPalette, ColoursDifferingOnlyInAlphaAreOneEntry) {
    // The top band has alpha 200 and the bottom band 255, both with the same RGB.
    auto img = Bands(50, 100, {Px(200, 30, 200, 90), Px(255, 30, 200, 90)});
    for (bool posterize : {false, true}) {
        const SxPaletteResult paletteResult = SxExtractPalette(img.get(), 12, posterize, false);
        ASSERT_TRUE(paletteResult.status.ok()) << paletteResult.status.message;
        const SxPalette* palette = &paletteResult.palette;
        ASSERT_EQ(palette->size(), 1u) << testing::PrintToString(Names(*palette));
        const SxRgbaBytes p = (*palette)[0];
        EXPECT_EQ(p.alpha, 200) << "alpha of the pixel that first showed the colour";
        EXPECT_EQ((std::vector<int>{p.red, p.green, p.blue}),
                  posterize ? (std::vector<int>{23, 207, 92}) : (std::vector<int>{30, 200, 90}));
    }
}

TEST(ExtractPalette, ManyColoursAreReducedToAtMostN) {
    auto img = std::make_unique<SxImageRgbaBytes>(300, 300);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) img->pixels[y * 300 + x] = Px(255, x * 255 / 299, y * 255 / 299, (x + y) % 256);
    for (int n : {2, 5, 12, 256}) {
        SCOPED_TRACE(n);
        for (bool posterize : {false, true}) {
            const SxPaletteResult paletteResult = SxExtractPalette(img.get(), n, posterize, true);
            ASSERT_TRUE(paletteResult.status.ok()) << paletteResult.status.message;
            const SxPalette* palette = &paletteResult.palette;
            EXPECT_GE(palette->size(), 2u);
            // Between 2 and n entries, sorted by ascending R + G + B; n = 256 is the largest size
            // accepted.
            EXPECT_LE(palette->size(), size_t(n));
            for (size_t i = 1; i < palette->size(); ++i) {
                const SxRgbaBytes a = (*palette)[i - 1], b = (*palette)[i];
                EXPECT_LE(a.red + a.green + a.blue, b.red + b.green + b.blue);
            }
        }
    }
}

TEST(ExtractPalette, RefusesBadSizesAndEmptySources) {
    auto img = MakeFilled(4, 4, 0xFFFFFFFFu);
    SxImageRgbaBytes empty(0, 0);
    const struct {
        const SxImageRgbaBytes* source;
        int n;
        SxPaletteError code;
        const char* message;
    } refused[] = {
        {img.get(), -5, SxPaletteError::BadSize, "The palette size -5 is outside 2..256."},
        {img.get(), 0, SxPaletteError::BadSize, "The palette size 0 is outside 2..256."},
        {img.get(), 1, SxPaletteError::BadSize, "The palette size 1 is outside 2..256."},
        {img.get(), 257, SxPaletteError::BadSize, "The palette size 257 is outside 2..256."},
        {img.get(), 100000, SxPaletteError::BadSize, "The palette size 100000 is outside 2..256."},
        {nullptr, 12, SxPaletteError::NoPixels, "The picture has no pixels."},
        {&empty, 12, SxPaletteError::NoPixels, "The picture has no pixels."},
    };
    for (const auto& c : refused) {
        for (bool posterize : {false, true}) {
            const SxPaletteResult result = SxExtractPalette(c.source, c.n, posterize, false);
            EXPECT_EQ(result.status.code, c.code) << c.message;
            EXPECT_EQ(result.status.message, c.message);
            EXPECT_TRUE(result.palette.empty());
        }
    }
    // Both ends of the range are accepted, and a flat white 4 x 4 image yields one entry with no
    // message.
    for (int n : {2, 256}) {
        const SxPaletteResult result = SxExtractPalette(img.get(), n, true, false);
        EXPECT_TRUE(result.status.ok()) << n;
        EXPECT_EQ(result.status.message, "");
        EXPECT_EQ(result.palette.size(), 1u);
    }
}

TEST(UniqueColors, OrderOfFirstAppearanceByRgb) {
    auto img = MakeImage(3, 2, {SxColorWordOf(Px(1, 10, 20, 30)), SxColorWordOf(Px(2, 10, 20, 31)),
                                SxColorWordOf(Px(3, 10, 20, 30)), SxColorWordOf(Px(4, 0, 0, 0)),
                                SxColorWordOf(Px(5, 10, 20, 31)), SxColorWordOf(Px(6, 0, 0, 0))});
    // Pixels match by RGB only; the first pixel's alpha is kept, so alphas 3, 5 and 6 are dropped.
    EXPECT_EQ(Names(SxUniqueColors(img.get())), Names({Px(1, 10, 20, 30), Px(2, 10, 20, 31), Px(4, 0, 0, 0)}));
    EXPECT_TRUE(SxUniqueColors(nullptr).empty());
}

TEST(UniqueColors, ManyColoursKeepTheirOrder) {
    // More colours than the short linear search handles, each repeated.
    auto img = std::make_unique<SxImageRgbaBytes>(64, 64);
    // Red is (i * 37) % 101 and green (i * 11) % 7, so many RGB triples repeat while alpha varies.
    for (int i = 0; i < 64 * 64; ++i) img->pixels[i] = Px(i & 255, (i * 37) % 101, (i * 11) % 7, 5);
    SxPalette expected;
    // The expected list is built with a quadratic search in first-seen order, as the reference for
    // the faster search.
    for (int i = 0; i < 64 * 64; ++i) {
        const SxRgbaBytes p = img->pixels[i];
        if (std::none_of(expected.begin(), expected.end(), [&](SxRgbaBytes c) {
                return c.red == p.red && c.green == p.green && c.blue == p.blue;
            }))
            expected.push_back(p);
    }
    ASSERT_GT(expected.size(), 100u);
    EXPECT_EQ(Names(SxUniqueColors(img.get())), Names(expected));
}

TEST(ColourLists, FindNearestAndMap) {
    const SxPalette palette = {Px(255, 0, 0, 0), Px(10, 255, 255, 255), Px(20, 100, 100, 100), Px(30, 100, 100, 100)};
    // Entries 2 and 3 share RGB, so the lower index is returned.
    EXPECT_EQ(SxFindColor(palette, Px(0, 100, 100, 100)), 2) << "first entry with the same RGB, alpha ignored";
    EXPECT_EQ(SxFindColor(palette, Px(255, 100, 100, 101)), -1);
    EXPECT_EQ(SxFindColor({}, Px(255, 0, 0, 0)), -1);

    // A colour at distance 0 from entries 2 and 3 in green and red ties with itself; equal entries
    // resolve to the first.
    EXPECT_EQ(SxNearestColor(palette, Px(0, 90, 110, 100)), 2) << "equally near entries: the first wins";
    EXPECT_EQ(SxNearestColor(palette, Px(0, 200, 200, 200)), 1);
    // The differences from entry 0 are 50, 50 and 51, and from entry 2 they are 50, 50 and 49, so
    // entry 2 is nearer.
    EXPECT_EQ(SxNearestColor(palette, Px(0, 50, 50, 51)), 2);
    EXPECT_EQ(SxNearestColor(palette, Px(0, 50, 50, 50)), 0) << "a tie between 0 and 2 goes to 0";
    // An empty palette returns index 0.
    EXPECT_EQ(SxNearestColor({}, Px(0, 1, 2, 3)), 0);

    auto img = MakeImage(3, 1, {SxColorWordOf(Px(255, 250, 240, 255)), SxColorWordOf(Px(255, 90, 99, 120)),
                                SxColorWordOf(Px(7, 1, 2, 3))});
    EXPECT_TRUE(SxMapToPalette(img.get(), palette));
    // Whole words are compared, so each pixel takes its entry's alpha as well; the last pixel
    // becomes entry 0 with alpha 255.
    EXPECT_EQ(Words(*img), (std::vector<SxColorWord>{SxColorWordOf(palette[1]), SxColorWordOf(palette[2]),
                                                     SxColorWordOf(palette[0])}));
    const auto before = Words(*img);
    // An empty palette or a null image returns false and writes nothing.
    EXPECT_FALSE(SxMapToPalette(img.get(), {}));
    EXPECT_FALSE(SxMapToPalette(nullptr, palette));
    EXPECT_EQ(Words(*img), before);
}

TEST(QuantizeToPalette, MapsTheImageOntoItsOwnColours) {
    auto img = Bands(40, 40, {Px(255, 138, 138, 138), Px(255, 30, 200, 90)});
    // 140, 136 and 139 lie within 2 of the grey 138 in every channel.
    img->pixels[0] = Px(255, 140, 136, 139);  // one odd pixel, near the grey
    ASSERT_TRUE(SxQuantizeToPalette(img.get(), 2));
    std::vector<SxColorWord> words = Words(*img);
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    EXPECT_EQ(words.size(), 2u);
    EXPECT_EQ(SxColorWordOf(img->pixels[0]), SxColorWordOf(img->pixels[1])) << "the odd pixel joins the grey";

    const auto before = Words(*img);
    // Sizes 1 and 300 lie outside 2..256, so both calls fail and the image keeps its bytes.
    EXPECT_FALSE(SxQuantizeToPalette(img.get(), 1));
    EXPECT_FALSE(SxQuantizeToPalette(img.get(), 300));
    EXPECT_EQ(Words(*img), before);
}

}  // namespace
