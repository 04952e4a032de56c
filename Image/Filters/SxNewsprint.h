#pragma once
// Newsprint halftone: each colour channel is compared with a screen, a tiled
// threshold matrix turned by a screen angle, and the share of the
// oversampled neighbourhood that the channel exceeds becomes the output.

#include <cstdint>
#include <memory>

#include "Image/Core/SxImage.h"

// A spot function of a position in [-1, 1] x [-1, 1].
using SxSpotFunction = double (*)(double x, double y);

double SxSpotRound(double x, double y);      // 1 - (x^2 + y^2)
double SxSpotLine(double x, double y);       // |y|
double SxSpotDiamond(double x, double y);    // balanced: its value is the threshold fraction
double SxSpotPSSquare(double x, double y);   // Euclidean dot
double SxSpotPSDiamond(double x, double y);

struct SxSpotEntry {
    const char* name;  // null ends the table
    SxSpotFunction function;
    bool balanced;
    double preview[3];
};
// "Round", "Line", "Diamond", "PS Square (Euclidean Dot)", "PS Diamond",
// then an empty entry.
extern const SxSpotEntry SxSpotFunctions[6];

constexpr int kSxSpotCount = 5;
// Largest oversampling and screen cell (in matrix cells) the halftone accepts.
constexpr int kSxNewsprintMaxOversample = 64;
constexpr int kSxNewsprintMaxMatrix = 4096;

struct SxSpotValue {
    int index;
    double value;
};
// Ascending by value: -1 when the second is larger, 1 when the first is, else 0.
int SxSpotOrderCompare(const SxSpotValue& a, const SxSpotValue& b);

// The w x w threshold matrix (row-major) of a spot function: a balanced
// function's value times 254, otherwise the rank of each value as
// 255 * rank / (w * w). A one-cell matrix samples the function at the centre.
// Null for a spot index outside 0..4 or a size outside 1..kSxNewsprintMaxMatrix.
std::unique_ptr<uint8_t[]> SxSpotToThreshold(int spot, int w);

// Writes the halftone of `source` into `dest` (same size; may be the same
// image). Mode 0: one screen at 15 degrees; mode 3: one at 45; any other
// mode: red at 15, green at 75, blue at 0. The matrix is
// trunc(roundf(oversample * max(|cell|, 1))) cells wide. Alpha is copied.
// A spot index outside 0..4, an oversample outside 1..kSxNewsprintMaxOversample,
// a matrix wider than kSxNewsprintMaxMatrix or differing sizes do nothing.
void SxNewsprint(const SxImageRgbaBytes* source, SxImageRgbaBytes* dest, int oversample, int mode, int spot,
                 float cellSize);
