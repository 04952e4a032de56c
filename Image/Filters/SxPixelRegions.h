#pragma once
// Moving single pixels, rows and columns between an image and a caller's
// buffer, in the pixel type's byte order: colour buffers hold 4 bytes per
// pixel (alpha, red, green, blue), word buffers one colour word per pixel,
// grey buffers one byte per pixel. A row buffer has width entries, a column
// buffer height entries.
//
// Reads of a pixel or column outside the image give zeros; writes and row
// reads outside the image (and null arguments) do nothing.

#include <cstdint>

#include "Image/Core/SxImage.h"

void SxPixelRgnGetPixel(const SxImageRgbaBytes* image, uint8_t* buffer, int x, int y);
void SxPixelRgnSetPixel(SxImageRgbaBytes* image, const uint8_t* buffer, int x, int y);
void SxPixelRgnSetRow(SxImageRgbaBytes* image, const uint8_t* buffer, int y);
void SxPixelRgnGetRow(const SxImageRgbaBytes* image, uint8_t* buffer, int y);
void SxPixelRgnAlphaSetRow(SxImageAlphaByte* image, const uint8_t* buffer, int y);
void SxPixelRgnAlphaGetRow(const SxImageAlphaByte* image, uint8_t* buffer, int y);
void SxPixelRgnGetCol(const SxImageRgbaBytes* image, uint8_t* buffer, int x);
void SxPixelRgnSetCol(SxImageRgbaBytes* image, const uint8_t* buffer, int x);
void SxPixelRgnGetColWords(const SxImageRgbaBytes* image, SxColorWord* buffer, int x);
void SxPixelRgnSetColWords(SxImageRgbaBytes* image, const SxColorWord* buffer, int x);
