#pragma once
// Small images built in code for the tests.

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Image/Core/SxImage.h"

// An image whose pixels are given row by row as colour words.
std::unique_ptr<SxImageRgbaBytes> MakeImage(int width, int height, std::initializer_list<SxColorWord> words);
// An image filled with one colour word.
std::unique_ptr<SxImageRgbaBytes> MakeFilled(int width, int height, SxColorWord color);
// A grey image whose bytes are given row by row.
std::unique_ptr<SxImageAlphaByte> MakeGrey(int width, int height, std::initializer_list<int> values);
// All pixels of an image as colour words, row by row.
std::vector<SxColorWord> Words(const SxImageRgbaBytes& image);
// All bytes of a grey image.
std::vector<int> Bytes(const SxImageAlphaByte& image);
// A heap copy of an image.
std::unique_ptr<SxImageRgbaBytes> CopyOf(const SxImageRgbaBytes& image);
std::unique_ptr<SxImageAlphaByte> CopyOf(const SxImageAlphaByte& image);
// The first differing pixel as "(x, y): a vs b", "sizes differ", or "" when
// both images hold the same bytes.
std::string FirstDifference(const SxImageRgbaBytes& a, const SxImageRgbaBytes& b);
std::string FirstDifference(const SxImageAlphaByte& a, const SxImageAlphaByte& b);
// A readable rendering of a colour word ("a=255 r=0 g=0 b=0") for failure messages.
std::string Describe(SxColorWord word);
