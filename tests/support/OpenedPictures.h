#pragma once
// The image of a picture result, with its code handed to *error when asked:
// for tests that look at the image and the code apart. Every result's
// message is the one its code gives.

#include <gtest/gtest.h>

#include <memory>

#include "Formats/SxPictureFiles.h"

template <typename Image>
std::unique_ptr<Image> Take(SxOpened<Image> opened, SxPictureError* error = nullptr) {
    EXPECT_EQ(opened.status.message, SxPictureErrorMessage(opened.status.code));
    if (error) *error = opened.status.code;
    return std::move(opened.image);
}
