#pragma once
// The code of a platform picture that did not load: its image is null and
// its message the one its code gives.

#include <gtest/gtest.h>

#include "Platform/SxQtDecoder.h"

inline SxPictureError Refusal(const SxQtPicture& picture) {
    EXPECT_TRUE(picture.image.isNull());
    EXPECT_EQ(picture.status.message, SxPictureErrorMessage(picture.status.code));
    return picture.status.code;
}
