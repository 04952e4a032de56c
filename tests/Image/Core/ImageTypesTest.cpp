#include <gtest/gtest.h>

#include "Image/Core/SxImage.h"

TEST(ImageTypes, Placeholder) { EXPECT_EQ(SxImageRgbaBytes(3, 2).GetBytesPerRow(), 12); }
