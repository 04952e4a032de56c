// Colour bytes and QColor: every byte comes back exactly, other components
// are truncated, and the single- and double-precision forms that the views
// used to compute agree with the integer rule everywhere.

#include <gtest/gtest.h>

#include <QColor>

#include "Platform/SxQtColor.h"

namespace {

TEST(QtColor, EveryByteRoundTripsAndMatchesTheFloatForms) {
    for (int v = 0; v < 256; ++v) {
        const SxRgbaBytes c(uint8_t(v), uint8_t(255 - v), uint8_t(v / 3), uint8_t(v));
        const QColor colour = SxQColorFromBytes(c);
        // The same colour as each byte / 255 in single precision.
        EXPECT_EQ(colour, QColor::fromRgbF(c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, c.alpha / 255.0f)) << v;
        EXPECT_EQ(SxOpaqueQColorFromBytes(c), QColor::fromRgbF(c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, 1.0f));
        SxRgbaBytes back;
        ASSERT_TRUE(SxBytesFromQColor(colour, &back));
        ASSERT_EQ(back, c) << v;
    }
}

TEST(QtColor, ComponentsAreTruncatedLikeTheirFloatValueTimes255) {
    for (int c = 0; c < 65536; ++c) {
        const QColor colour = QColor::fromRgba64(QRgba64::fromRgba64(quint16(c), quint16(c), 0, quint16(c)));
        SxRgbaBytes bytes;
        ASSERT_TRUE(SxBytesFromQColor(colour, &bytes));
        ASSERT_EQ(bytes.red, uint32_t(c) * 255u / 65535u) << c;
        // The component's float value times 255, truncated, gives the same byte.
        ASSERT_EQ(bytes.red, uint8_t(colour.redF() * 255.0)) << c;
        ASSERT_EQ(bytes.alpha, bytes.red);
    }
    // Colours of other models go through their RGB form.
    SxRgbaBytes bytes;
    ASSERT_TRUE(SxBytesFromQColor(QColor::fromHsv(120, 255, 255), &bytes));
    EXPECT_EQ(bytes, SxRgbaBytes(255, 0, 255, 0));
    // An invalid colour leaves the bytes alone.
    bytes = SxRgbaBytes(1, 2, 3, 4);
    EXPECT_FALSE(SxBytesFromQColor(QColor(), &bytes));
    EXPECT_EQ(bytes, SxRgbaBytes(1, 2, 3, 4));
    EXPECT_FALSE(SxBytesFromQColor(QColor(1, 2, 3), nullptr));
}

}  // namespace
