#pragma once
// Local histogram equalisation by trigonometric sums.
//
// The luminance of every pixel is replaced by a generalised histogram
// equalisation of its rectangular neighbourhood, then the pixel's colour is
// rebuilt around the new luminance (SxLuminanceRecolour). Without
// histograms: the mapping is a truncated sine series of the grey-level
// difference between the pixel and each neighbour, so each term needs only
// the window means of the cosine and of the sine of the scaled grey level.
// Everything runs in fixed point over lookup tables: 64-bit fields, power-of-
// two scaling by shifts and a 16-bit accumulator in 1/128 grey levels around
// 127.5.
//
// Concurrency: the entry passes its parameters through process-wide settings
// that the processing step reads back. SxLocalHistogramEqualize holds
// SxHETrigSettingsMutex() for the whole call, so two calls never overlap;
// code that drives the building blocks itself holds it likewise.
//
// Diagnostics (the verbose report, the curve table, the window failures) go
// to standard error.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Image/Core/SxImage.h"

// ---- Entry points ----

// Runs the filter from `source` into `dest` (same size; may be the same
// image). window sets the window size trunc((100 * window + 10) * max(w, h) /
// 1024); he the exponent alpha = 1 - he of the target curve (he = 1: plain
// equalisation); terms the term count trunc(15 * terms) (at least 0, at most
// kSxHETrigMaxTerms); smoother the Gaussian smoothing 100 * smoother grey
// levels; passThrough the linear share beta = 1 - passThrough. A window too
// large for the image stops the filter with a message and leaves `dest` as
// it was; so do null images, differing sizes and values that are not finite.
void SxLocalHistogramEqualize(SxImageRgbaBytes* dest, const SxImageRgbaBytes* source, float window, float he,
                              float terms, float smoother, float passThrough);
// In place with window 0.5, he 1.0, terms 3.0, smoother 0.0, pass-through 0.45.
void SxLocalHistogramEqualizeDefault(SxImageRgbaBytes* image);

constexpr int32_t kSxHETrigMaxTerms = 1000;

// ---- Process-wide settings ----

struct SxHETrigSettings {
    uint32_t windowSize = 0;
    float he = 0.0f;
    int32_t terms = 0;
    float smoother = 0.0f;
    float passThrough = 0.0f;
    float tolerance = 0.0f;
    uint32_t colourMethod = 1;
};
std::mutex& SxHETrigSettingsMutex();
// The settings of the last call (read and written under the mutex).
SxHETrigSettings& SxHETrigProcessSettings();

// ---- The context ----

struct SxHETrigIO {
    const SxImageRgbaBytes* source = nullptr;
    SxImageRgbaBytes* dest = nullptr;
    uint32_t loaded = 0;       // 1 once the luminance is loaded
    uint32_t currentTerm = 0;
};

struct SxHETrigOptions {
    int32_t diagnosticField = 0;  // 1..4: raw / filtered cosine, raw / filtered sine field of term K
    int32_t terms = 0;            // K
    uint32_t firstTerm = 1;
    uint32_t allocatedTerms = 0;
    uint32_t activeTerms = 0;
    uint8_t verbose = 0;
    uint8_t hamming = 0;
    uint8_t gaussian = 0;
    uint8_t windowAddback = 1;
    uint8_t clipDiagnostic = 0;
    uint8_t twoBytePrecision = 0;
    uint8_t twoByteOutput = 0;
    uint32_t channels = 0;   // 0 colour in and out, 1 colour in and grey out, 2 grey in
    uint32_t curveKind = 0;  // 0 sign-function sum, 1 coefficients from a list file, 2 power law
    int64_t termCapacity = 0;
    // Indexed 1..K (entry 0 unused).
    std::vector<double> coeff, taper, addback;
    std::vector<uint32_t> cosWidth, cosHeight, sinWidth, sinHeight;
    uint32_t diffusion = 0;
    uint32_t windowWidth = 0, windowHeight = 0;
    float addbackFactor = 0.0f;
    uint32_t windowSource = 0;
    uint32_t prescaleSource = 0;
    uint32_t reserved1 = 0;
    uint32_t addbackSource = 0;
    uint32_t addbackMode = 0;  // 0 none, 1 zero-input, 2 local-mean
    float passThru = 0.0f;     // beta
    float prescale = 0.0f;
    float heFactor = 0.0f;     // alpha
    float inputOffset = 127.5f;
    float smootherWidth = 0.0f;
    float tolerance = 0.0f;
    uint32_t colourMethod = 0;
    uint32_t referenceImage = 0;
    uint8_t printCurve = 0;
    float curveFrom = 0.0f, curveTo = 0.0f;
    int32_t curveSamples = 0;
    SxHETrigIO* io = nullptr;
    uint32_t reserved2 = 2;
    uint8_t clearAccumulator = 1;
};

struct SxHETrigTerm {
    int32_t normExponent = 0;  // -e_N
    int32_t exponent = 0;      // e
    float normScale = 0.0f;    // s_N
    float amplitude = 0.0f;    // a_c
    uint32_t pass = 1;         // 1 cosine, 0 sine
    uint32_t term = 0;         // k
    std::vector<int64_t> table;            // standard precision: 256 entries
    int32_t shift = 0;
    std::vector<double> twoByteTables[4];  // two-byte precision: 4 x 256 entries
    float addbackAmplitude = 0.0f;         // a_d
    float addbackExponent = 0.0f;          // e_d
    double omega = 0.0;                    // omega_k
};

struct SxHETrigPlanes {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> input;  // luminance, one byte per pixel
    const uint8_t* inputLow = nullptr;
    const uint8_t* reference = nullptr;
    const uint8_t* referenceLow = nullptr;
    const uint8_t* guide1 = nullptr;  // diffusion guides (nothing fills them)
    const uint8_t* guide2 = nullptr;
    std::vector<int16_t> accumulator;
    std::vector<int16_t> diagnostic;  // the output plane in diagnostic mode
    uint32_t elementSize = 8;
    uint32_t extraRows = 1, extraColumns = 1;
};

struct SxHETrigContext {
    SxHETrigIO io;
    SxHETrigOptions options;
    SxHETrigTerm term;
    SxHETrigPlanes planes;
};

// ---- Building blocks, in calling order ----

// A zeroed context linked to its I/O block.
void SxHETrigCreateContext(SxHETrigContext* ctx, const SxImageRgbaBytes* source, SxImageRgbaBytes* dest);
// The defaults: 240 terms, verbose, window addback, offset 127.5, cleared accumulator.
void SxHETrigDefaultOptions(SxHETrigOptions* options);
// Y = trunc(0.212671 R + 0.71516 G + 0.072169 B) into the input plane.
void SxHETrigLoadLuminance(SxHETrigContext* ctx);
// Reads the process-wide settings into the options and runs the filter.
// Returns false when a window does not fit (nothing written).
bool SxHETrigProcess(SxHETrigContext* ctx);
void SxHETrigAllocateTerms(SxHETrigOptions* options);
void SxHETrigComputeCoefficients(SxHETrigOptions* options);
void SxHETrigComputeAddback(SxHETrigOptions* options);
// The curve table when printCurve is set; 99 when K differs from the
// allocated term count, else 0.
int SxHETrigPrintCurve(const SxHETrigOptions* options, FILE* out);
// Rounds the coefficients, finds the active terms and (verbose) prints the report.
void SxHETrigPrintSettings(SxHETrigOptions* options, FILE* out);
void SxHETrigAllocatePlanes(SxHETrigContext* ctx);
// False (with the message on `out`) when a window does not fit the image.
bool SxHETrigCheckWindows(const SxHETrigContext* ctx, FILE* out);
void SxHETrigInitAccumulator(SxHETrigContext* ctx);
// Sets up pass `pass` (1 cosine, 0 sine) of term k.
void SxHETrigSetupTerm(SxHETrigContext* ctx, uint32_t k, uint32_t pass);
// Runs the set-up pass: fields, box means, accumulation.
void SxHETrigRunTerm(SxHETrigContext* ctx);
void SxHETrigWriteOutput(SxHETrigContext* ctx);

// ---- Pieces of a term pass ----

// The field table: trunc(t(omega_k (v - offset)) * scale + 0.5) for v = 0..255,
// t = cos (cosine pass) or sin (sine pass).
void SxHETrigFieldTables(SxHETrigTerm* term, double inputOffset, double scale);
// The multiplier table of the accumulation.
void SxHETrigMultiplierTables(SxHETrigTerm* term, double inputOffset, std::vector<int64_t>* multiplier);
// One row of the field from the standard table.
void SxHETrigFillRow(const SxHETrigTerm* term, const uint8_t* luminance, int64_t* row, int width);
// Box means of the field (window radii hr, vr; clamped windows), accumulated
// row by row into the accumulator through `multiplier` (or, for the filtered
// diagnostic fields, stored into the diagnostic plane).
void SxHETrigBoxFilter(SxHETrigContext* ctx, int hr, int vr, int er, const std::vector<int64_t>& multiplier);
// acc += ((F >> 16) * M[v] + 2^(shift - 1)) >> shift, keeping 16 bits.
void SxHETrigAccumulate(int16_t* acc, const int64_t* field, const uint8_t* luminance, const int64_t* multiplier,
                        int shift, int width);
// The same on 16-bit fields (no >> 16).
void SxHETrigAccumulate16(int16_t* acc, const int16_t* field, const uint8_t* luminance, const int64_t* multiplier,
                          int shift, int width);
// Biased diffusion of a 16-bit field (width x (height + 1), the last row a
// copy of the row above it): `passes` passes alternately downward and upward.
// Missing guide planes count as 0.
void SxHETrigDiffuse(int16_t* field, int width, int height, const uint8_t* guide1, const uint8_t* guide2,
                     uint32_t passes);
// Two-byte precision tables by angle addition: sin and cos of the high byte
// at omega with the offset, cos and sin of the low byte at omega / 256.
void SxHETrigTwoByteTables(SxHETrigTerm* term, double inputOffset, double scale);
// One field row from the four two-byte tables (high and low byte planes).
void SxHETrigFillRowTwoByte(const SxHETrigTerm* term, const uint8_t* high, const uint8_t* low, int64_t* row,
                            int width);

// ---- Diagnostics and small functions ----

// The power-law coefficient c_k of the target curve sign(d) |2d|^alpha
// before the linear part is removed and the taper applied.
double SxHETrigCoefficient(double alpha, int k);
// Gamma(1 + a) by its polynomial approximation (0 <= a <= 1).
double SxHETrigGammaInit(double a);
// 2 beta x + sum of c_k sin((k - 1/2) pi x prescale).
double SxHETrigSumValue(const SxHETrigOptions* options, double x);
// 0 at x = 0, else sign(x) (2 prescale |x|)^alpha.
double SxHETrigTargetCurve(const SxHETrigOptions* options, double x);
// The per-term report line.
std::string SxHETrigFormatTerm(const SxHETrigOptions* options, uint32_t k);
// Field layout: element size 2 with margins (1, 0) for the raw-field
// diagnostics and diffusion, else 8 with (1, 1).
void SxHETrigSelectFieldLayout(SxHETrigContext* ctx);
// Keeps `buffer` when count * size fits its capacity, is at least
// factor * capacity and is not zero; else reallocates exactly (none for zero).
void SxHETrigResizeBuffer(std::vector<uint8_t>* buffer, int64_t* capacity, int64_t count, int64_t size,
                          double factor);
// An argument error text: the message (at most 100 characters), then
// "\nargument number: %u\n\t\"", up to `count` arguments from `index`
// separated by blanks (at most 100 characters in all) and a closing quote.
// Returns 99.
int SxFormatArgumentError(std::string* out, const char* message, const std::vector<std::string>& arguments,
                          uint32_t count, uint32_t index);
