/*
 * Local histogram equalisation of an RGBA image by a trigonometric series. Luminance is taken from
 * the source, and coefficients of an odd sine series approximating a power curve are computed,
 * tapered and trimmed. For each term a cosine pass and a sine pass turn the luminance into a
 * field, average it over a box window (or diffuse it), multiply it by a table indexed by each
 * pixel's own level, and add the result into a 16-bit fixed-point accumulator. That accumulator
 * finally recolours the destination or is written as grey. The entry point fills process-wide
 * settings under a mutex, builds a context whose options point back at its own io, and then calls
 * SxHETrigProcess, which fixes the order of every step.
 */
#include "Image/Filters/SxLocalEqualize.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <complex>
#include <cstring>

#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxParallel.h"
#include "Image/Filters/SxLuminanceRecolour.h"

namespace {

// pi as the single-precision constant the formulas use.
constexpr double kPi = 3.1415927410125732;
constexpr double kEps = 2.220446049250313e-15;
constexpr double kTinyFloat = 1.1754943508222875e-38;

// Arithmetic shift right by s; a negative s shifts left (a window radius of 0
// gives a normalisation one step past a power of two).
inline int64_t ShiftRight(int64_t v, int s) {
    // Shifts of 63 or more would be undefined in C++, so they give the sign fill directly: 0 for
    // non-negative values and −1 for negative ones.
    if (s >= 0) return s >= 63 ? (v < 0 ? -1 : 0) : v >> s;
    // A left shift is done as a multiplication, with the shift capped at 62.
    return v * (int64_t(1) << (-s > 62 ? 62 : -s));
}

inline double Sign(int k) { return (k - 1) % 2 == 0 ? 1.0 : -1.0; }  // (-1)^(k-1)

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    // Output longer than 255 characters is cut off by vsnprintf, which still terminates the
    // string.
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// diffusion 0 selects box-window filtering; any other value selects diffusion.
bool IsWindowFiltering(const SxHETrigOptions& o) { return o.diffusion == 0; }
// Fields 1 and 3 are the raw cosine and raw sine fields, written before any filtering.
bool IsRawDiagnostic(const SxHETrigOptions& o) { return o.diagnosticField == 1 || o.diagnosticField == 3; }

}  // namespace

// ---- Process-wide settings ----

std::mutex& SxHETrigSettingsMutex() {
    // Function-local static: built once, on first use, and shared by every caller.
    static std::mutex mutex;
    return mutex;
}

SxHETrigSettings& SxHETrigProcessSettings() {
    // Written by SxLocalHistogramEqualize and read by SxHETrigProcess, both while
    // SxHETrigSettingsMutex is held.
    static SxHETrigSettings settings;
    return settings;
}

// ---- Context and options ----

void SxHETrigCreateContext(SxHETrigContext* ctx, const SxImageRgbaBytes* source, SxImageRgbaBytes* dest) {
    *ctx = SxHETrigContext();
    ctx->io.source = source;
    ctx->io.dest = dest;
    // options.io points into this same context, so a copied or moved context would still point at
    // the original's io.
    ctx->options.io = &ctx->io;
}

void SxHETrigDefaultOptions(SxHETrigOptions* o) {
    // The io pointer is saved across the reset, which would otherwise clear it.
    SxHETrigIO* io = o->io;
    *o = SxHETrigOptions();
    o->io = io;
    o->terms = 240;
    o->verbose = 1;
    o->windowAddback = 1;
    o->inputOffset = 127.5f;
    o->reserved2 = 2;
    o->clearAccumulator = 1;
}

void SxHETrigSelectFieldLayout(SxHETrigContext* ctx) {
    const SxHETrigOptions& o = ctx->options;
    // The layout reflects diffusion as it is at call time. SxHETrigLoadLuminance calls this before
    // it resets diffusion to 0.
    if (IsRawDiagnostic(o) || o.diffusion == 1) {
        ctx->planes.elementSize = 2;
        ctx->planes.extraRows = 1;
        ctx->planes.extraColumns = 0;
    } else {
        ctx->planes.elementSize = 8;
        ctx->planes.extraRows = 1;
        ctx->planes.extraColumns = 1;
    }
}

void SxHETrigLoadLuminance(SxHETrigContext* ctx) {
    const SxImageRgbaBytes* src = ctx->io.source;
    SxHETrigPlanes& p = ctx->planes;
    p.width = src->width;
    p.height = src->height;
    p.input.resize(size_t(src->PixelCount()));
    for (int64_t i = 0; i < src->PixelCount(); ++i) {
        const SxRgbaBytes c = src->pixels[i];
        // The three weights add up to 1, so the result stays within 0..255 before truncation.
        p.input[size_t(i)] = uint8_t(int(0.212671 * c.red + 0.71516 * c.green + 0.072169 * c.blue));
    }
    // No separate low byte, reference or low reference plane: all alias the luminance, so they
    // share its lifetime.
    p.inputLow = p.reference = p.referenceLow = p.input.data();
    // With no guides, SxHETrigDiffuse uses 0 for both, which gives equal weights.
    p.guide1 = p.guide2 = nullptr;
    SxHETrigSelectFieldLayout(ctx);
    ctx->options.channels = 0;
    ctx->options.diffusion = 0;
    ctx->options.twoBytePrecision = 0;
    ctx->io.loaded = 1;
}

void SxHETrigAllocateTerms(SxHETrigOptions* o) {
    const int k = std::max(o->terms, 0);
    // Rounds up to a multiple of 10 with spare room: 240 terms give 250 entries and 0 terms give
    // 10. Index 0 is never used by the term loops.
    const size_t n = size_t(10 * (k / 10) + 10);
    for (auto* v : {&o->coeff, &o->taper, &o->addback}) v->assign(n, 0.0);
    for (auto* v : {&o->cosWidth, &o->cosHeight, &o->sinWidth, &o->sinHeight}) v->assign(n, 0u);
    o->allocatedTerms = uint32_t(k);
    o->termCapacity = int64_t(n) * (3 * 8 + 4 * 4);
}

// ---- Coefficients ----

double SxHETrigGammaInit(double a) {
    // A degree-8 polynomial in a, used by SxHETrigCoefficient to scale the head term.
    return 1.0 - 0.577191652 * a + 0.988205891 * a * a - 0.897056937 * std::pow(a, 3) + 0.918206857 * std::pow(a, 4) -
           0.756704078 * std::pow(a, 5) + 0.482199394 * std::pow(a, 6) - 0.193527818 * std::pow(a, 7) +
           0.035868343 * std::pow(a, 8);
}

double SxHETrigCoefficient(double alpha, int k) {
    // The series below starts at u = 1/(alpha + 1). Each step multiplies u by −(π²/4)/((alpha +
    // 2n)(alpha + 2n + 1)), and the loop stops once a step falls below kEps relative to the
    // running sum, or after 999 steps.
    const double scale = std::pow(2.0, alpha + 1.0);
    // The series of the first coefficient.
    double u = 1.0 / (alpha + 1.0), s = u;
    for (int n = 1; n < 1000; ++n) {
        u *= (-kPi * kPi / 4.0) / ((alpha + 2 * n) * (alpha + 2 * n + 1));
        s += u;
        if (std::fabs(u) <= kEps * std::fabs(s)) break;
    }
    double c;
    if (k <= 1) {
        c = scale * std::fabs(s);
    } else {
        const double b = (k - 0.5) * kPi;
        const double head = SxHETrigGammaInit(alpha) * std::sin(kPi * (alpha + 1.0) / 2.0) * std::pow(b, -(alpha + 1.0));
        // A sum too large for the tolerance test, or a NaN sum, takes the plain ±1 form and skips
        // the continued fraction.
        if (!(kEps * std::fabs(s) < 1.0)) {
            c = scale * (head + ((k % 2 == 0) ? 1.0 : -1.0));
        } else {
            // The tail: the integral over 1..infinity of t^alpha sin(b t), as
            // Im(e^(ib) * CF), CF the continued fraction of the incomplete
            // gamma function at a = alpha + 1, z = -ib (modified Lentz).
            const double a = alpha + 1.0;
            // tiny guards the Lentz recurrences against division by zero.
            const double tiny = 1e-300;
            std::complex<double> bb = std::complex<double>(0.0, -b) + 1.0 - a;
            std::complex<double> cc = 1.0 / tiny;
            std::complex<double> d = 1.0 / bb;
            std::complex<double> h = d;
            for (int i = 1; i <= 300; ++i) {
                const double an = -i * (i - a);
                bb += 2.0;
                d = an * d + bb;
                if (std::abs(d) < tiny) d = tiny;
                cc = bb + an / cc;
                if (std::abs(cc) < tiny) cc = tiny;
                d = 1.0 / d;
                const std::complex<double> del = d * cc;
                h *= del;
                if (std::abs(del - 1.0) <= kEps) break;
            }
            const double tail = (std::polar(1.0, b) * h).imag();
            c = scale * (head - tail);
        }
    }
    // A non-finite result gives 0. With alpha = −1, for example, u starts infinite and c would be
    // infinite.
    return std::isfinite(c) ? c : 0.0;
}

void SxHETrigComputeCoefficients(SxHETrigOptions* o) {
    // The term loops never pass the allocated size, even if terms changed after allocation.
    const int K = std::min<int>(std::max(o->terms, 0), int(o->allocatedTerms));
    for (int k = 1; k <= K; ++k) o->taper[size_t(k)] = 1.0;
    if (o->curveKind != 2) o->heFactor = 0.0f;
    // A diagnostic run processes only the last term.
    o->firstTerm = o->diagnosticField ? uint32_t(K) : 1u;
    if (o->prescaleSource == 0) o->prescale = o->curveKind == 0 ? 1.7f : 1.0f;
    if (o->addbackSource == 0) {
        o->addbackMode = 0;
        // With the default addback source, passThru takes the power factor and no addback is
        // applied.
        o->passThru = o->heFactor;
        o->addbackFactor = 0.0f;
    }
    if (o->windowSource == 2) {
        for (int k = 1; k <= K; ++k) {
            // Window filtering halves the size to a radius: a width of 60 gives radius 30, so
            // windows are 61 pixels wide. Diffusion uses the value as a pass count.
            const uint32_t w = o->diffusion ? o->windowWidth : o->windowWidth / 2;
            const uint32_t h = o->diffusion ? o->windowHeight : o->windowHeight / 2;
            o->cosWidth[size_t(k)] = o->sinWidth[size_t(k)] = w;
            o->cosHeight[size_t(k)] = o->sinHeight[size_t(k)] = h;
        }
    }
    const double alpha = o->heFactor, beta = o->passThru;
    for (int k = 1; k <= K; ++k) {
        double& c = o->coeff[size_t(k)];
        // For curveKind 1 the existing coefficient is kept and only the pass-through term below is
        // added.
        if (o->curveKind == 2)
            c = SxHETrigCoefficient(alpha, k);
        else if (o->curveKind == 0)
            c = 1.2732395 / (2 * k - 1);
        const double odd = 2 * k - 1;
        // Removes the series of beta times a straight line: 16/(π²(2k−1)²) with alternating sign.
        // For k = 1 that subtracts about 1.62·beta.
        c += Sign(k) * beta * (-16.0) / (kPi * kPi * odd * odd);
        // With K = 240, term 1 keeps a taper of about 1 and term 240 falls to about 0.08.
        if (o->hamming) o->taper[size_t(k)] *= 0.54 + 0.46 * std::cos(odd * kPi / (2.0 * K));
        if (o->gaussian) {
            const double p = o->prescale, sigma = o->smootherWidth;
            // The taper falls with the square of the term's odd index. A smoother width of 0
            // leaves it at 1.
            o->taper[size_t(k)] *= std::exp(-1.8972712322919827e-5 * p * p * sigma * sigma * odd * odd);
        }
    }
    // A zero tolerance is replaced here. SxLocalHistogramEqualize always passes 0, so it gets
    // 0.0025 unless two-byte precision is on.
    if (o->tolerance == 0.0f) o->tolerance = o->twoBytePrecision ? 1e-5f : 0.0025f;
}

void SxHETrigComputeAddback(SxHETrigOptions* o) {
    const int K = std::min<int>(std::max(o->terms, 0), int(o->allocatedTerms));
    for (int k = 1; k <= K; ++k) {
        const double odd = 2 * k - 1;
        double& d = o->addback[size_t(k)];
        if (o->addbackMode == 1)
            d = o->coeff[size_t(k)] * o->addbackFactor;
        else if (o->addbackMode == 2)
            d = Sign(k) * o->addbackFactor * 16.0 / (kPi * kPi * odd * odd);
        else
            d = 0.0;
        // Tapers in place. Calling this twice would taper the coefficients twice.
        o->coeff[size_t(k)] *= o->taper[size_t(k)];
    }
}

double SxHETrigSumValue(const SxHETrigOptions* o, double x) {
    // The series value is 2·passThru·x plus the sum over k of coeff[k]·sin((k − ½)·π·x·prescale),
    // for comparison with SxHETrigTargetCurve.
    double v = 2.0 * o->passThru * x;
    const int K = std::min<int>(std::max(o->terms, 0), int(o->allocatedTerms));
    for (int k = 1; k <= K; ++k) v += o->coeff[size_t(k)] * std::sin((k - 0.5) * kPi * x * o->prescale);
    return v;
}

double SxHETrigTargetCurve(const SxHETrigOptions* o, double x) {
    if (x == 0.0) return 0.0;
    // Odd power curve: sign(x)·(2·prescale·|x|)^heFactor.
    const double v = std::pow(2.0 * o->prescale * std::fabs(x), double(o->heFactor));
    return x < 0 ? -v : v;
}

int SxHETrigPrintCurve(const SxHETrigOptions* o, FILE* out) {
    if (!o->printCurve) return 0;
    // Returns 99 when terms has changed since allocation, so no coefficient beyond the filled ones
    // is read.
    if (uint32_t(std::max(o->terms, 0)) != o->allocatedTerms) return 99;
    const int n = o->curveSamples;
    for (int i = 0; i < n; ++i) {
        // n samples spread evenly from curveFrom to curveTo. One sample prints curveFrom only;
        // zero or fewer print nothing.
        const double f = n > 1 ? double(i) / (n - 1) : 0.0;
        const double x = (1.0 - f) * o->curveFrom + f * o->curveTo;
        std::fprintf(out, "%4g", x);
        std::fprintf(out, " %6g", SxHETrigSumValue(o, x));
        std::fprintf(out, " %6g\n", SxHETrigTargetCurve(o, x));
    }
    return 0;
}

std::string SxHETrigFormatTerm(const SxHETrigOptions* o, uint32_t k) {
    // An index outside the tables gives an empty string.
    if (k >= o->coeff.size()) return std::string();
    if (o->diffusion)
        return Printf("%5u: %5d %5d  %12.6g %12.6g", k, int(o->cosWidth[k]), int(o->sinWidth[k]), o->coeff[k],
                      o->addback[k]);
    return Printf("%5u: %5d %5d %5d %5d  %12.6g %12.6g", k, int(o->cosWidth[k]), int(o->cosHeight[k]),
                  int(o->sinWidth[k]), int(o->sinHeight[k]), o->coeff[k], o->addback[k]);
}

void SxHETrigPrintSettings(SxHETrigOptions* o, FILE* out) {
    const int K = std::min<int>(std::max(o->terms, 0), int(o->allocatedTerms));
    // Diagnostic output forces grey output.
    if ((o->diagnosticField || o->clipDiagnostic) && o->channels == 0) o->channels = 1;
    for (int k = 1; k <= K; ++k) {
        if (o->windowAddback) o->addback[size_t(k)] *= o->taper[size_t(k)];
        // Rounds each value so that 1 − value survives a float round trip. This step and the
        // trimming below always run, even when nothing is printed.
        o->coeff[size_t(k)] = 1.0 - double(float(1.0 - o->coeff[size_t(k)]));
        o->addback[size_t(k)] = 1.0 - double(float(1.0 - o->addback[size_t(k)]));
    }
    // Trailing terms whose summed magnitude stays below the tolerance are dropped.
    double sum = 0.0;
    int k = K;
    // Drops trailing terms whose magnitudes sum to less than the tolerance. With K = 3, magnitudes
    // 0.002 for term 2 and 0.001 for term 3, and tolerance 0.0025, the sum passes the tolerance at
    // term 2, so 2 terms stay active.
    while (k >= 1 && sum < o->tolerance) {
        sum += std::max(std::fabs(o->coeff[size_t(k)]), std::fabs(o->addback[size_t(k)]));
        --k;
    }
    // A tolerance of 0 keeps all K terms. At least one term stays active whenever K ≥ 1.
    o->activeTerms = uint32_t(std::min(k + 1, K));
    if (!o->verbose) return;

    if (o->curveKind == 2) std::fprintf(out, "HE factor: %f.\n", double(o->heFactor));
    if (o->channels != 2)
        std::fprintf(out, "Colour input; ");
    else
        std::fprintf(out, o->twoBytePrecision ? "Two-byte gray input; " : "Gray input; ");
    if (o->twoByteOutput)
        std::fprintf(out, "two-byte gray output.\n");
    else if (o->channels)
        std::fprintf(out, "gray output.\n");
    else
        std::fprintf(out, "colour output.\n");
    std::fprintf(out, o->twoBytePrecision ? "Two-byte precision process.\n" : "Standard precision process.\n");
    if (o->gaussian) std::fprintf(out, "Gaussian smoother width: %f.\n", double(o->smootherWidth));
    if (o->hamming) std::fprintf(out, "Hamming windowing of HE series.\n");
    if (o->referenceImage == 1) std::fprintf(out, "Using separate histogram reference image.\n");
    if (o->windowSource == 1) std::fprintf(out, "Filter dimensions from listfile.\n");
    if (o->curveKind == 1) std::fprintf(out, "HE series coefficients from listfile.\n");
    std::fprintf(out, "Prescale: %f\tInput offset: %f.\n", double(o->prescale), double(o->inputOffset));
    if (o->passThru > 0) std::fprintf(out, "Pass-thru, factor %f.\n", double(o->passThru));
    if (o->addbackMode == 2) std::fprintf(out, "Addback: local-mean, factor %f, ", double(o->addbackFactor));
    if (o->addbackMode == 1) std::fprintf(out, "Addback: zero-input, factor %f, ", double(o->addbackFactor));
    if (o->addbackMode != 0)
        std::fprintf(out, o->windowAddback ? "coefficients windowed/blurred.\n" : "coefficients NOT windowed/blurred.\n");
    std::fprintf(out, "Coefficient tolerance %f; active terms %d.\n", double(o->tolerance), int(o->activeTerms));
    static const char* const kDiagnostics[] = {
        "DIAGNOSTIC OUTPUT: Raw cosine field.\n", "DIAGNOSTIC OUTPUT: Filtered cosine field.\n",
        "DIAGNOSTIC OUTPUT: Raw sine field.\n", "DIAGNOSTIC OUTPUT: Filtered sine field.\n"};
    if (o->diagnosticField >= 1 && o->diagnosticField <= 4)
        std::fprintf(out, "%s", kDiagnostics[o->diagnosticField - 1]);
    else if (o->clipDiagnostic)
        std::fprintf(out, "DIAGNOSTIC OUTPUT: Clipping field.\n");
    if (o->diffusion)
        std::fprintf(out, "Biased diffusion filtering.\nTerm:  cos-d sin-d; series; addback.\n");
    else
        std::fprintf(out, "Window filtering.\nTerm:  cos-w cos-h sin-w sin-h; series; addback.\n");
    for (int t = 1; t <= K; ++t) std::fprintf(out, "%s\n", SxHETrigFormatTerm(o, uint32_t(t)).c_str());
}

// ---- Planes and checks ----

void SxHETrigResizeBuffer(std::vector<uint8_t>* buffer, int64_t* capacity, int64_t count, int64_t size,
                          double factor) {
    // A non-positive count or size means zero bytes.
    const int64_t bytes = count > 0 && size > 0 ? count * size : 0;
    // The buffer is kept when the request fits and fills at least factor of it. With capacity 1000
    // and factor 0.5, 600 bytes reuse the buffer, while 400 or 1200 bytes reallocate exactly.
    if (bytes != 0 && bytes <= *capacity && double(bytes) >= factor * double(*capacity)) return;
    // Swapping with an empty vector releases the old memory, not just its contents.
    std::vector<uint8_t>().swap(*buffer);
    if (bytes > 0) buffer->resize(size_t(bytes));
    *capacity = bytes;
}

void SxHETrigAllocatePlanes(SxHETrigContext* ctx) {
    SxHETrigPlanes& p = ctx->planes;
    const size_t n = size_t(int64_t(p.width) * p.height);
    p.accumulator.assign(n, 0);
    // The diagnostic plane exists only for diagnostic runs; SxHETrigRunTerm and
    // SxHETrigWriteOutput read it only then.
    if (ctx->options.diagnosticField) p.diagnostic.assign(n, 0);
}

bool SxHETrigCheckWindows(const SxHETrigContext* ctx, FILE* out) {
    const SxHETrigOptions& o = ctx->options;
    const int64_t w = ctx->planes.width, h = ctx->planes.height;
    const int K = std::min<int>(std::max(o.terms, 0), int(o.allocatedTerms));
    for (int k = int(o.firstTerm); k <= K; ++k) {
        const size_t i = size_t(k);
        const char* message = nullptr;
        uint32_t r = 0;
        // Every window must satisfy 2·radius < dimension, that is, 2r + 1 ≤ dimension. At width
        // 100, radius 49 passes and 50 fails. SxHETrigBoxFilter's row and column clamps depend on
        // this.
        if (2 * int64_t(o.sinWidth[i]) >= w) {
            message = "Sine window width (%3d:%5d) too large for image.\n";
            r = o.sinWidth[i];
        } else if (2 * int64_t(o.cosHeight[i]) >= h) {
            message = "Cosine window height (%3d:%5d) too large for image.\n";
            r = o.cosHeight[i];
        } else if (2 * int64_t(o.sinHeight[i]) >= h) {
            message = "Sine window height (%3d:%5d) too large for image.\n";
            r = o.sinHeight[i];
        } else if (2 * int64_t(o.cosWidth[i]) >= w) {
            message = "Cosine window width (%3d:%5d) too large for image.\n";
            r = o.cosWidth[i];
        }
        if (message) {
            std::fprintf(out, message, k, int(r));
            return false;
        }
    }
    return true;
}

void SxHETrigInitAccumulator(SxHETrigContext* ctx) {
    const SxHETrigOptions& o = ctx->options;
    SxHETrigPlanes& p = ctx->planes;
    if (o.clearAccumulator) std::fill(p.accumulator.begin(), p.accumulator.end(), int16_t(0));
    const float beta = o.passThru;
    // Fixed point with 64 units per level of passThru·255. With inputOffset 127.5 the addback part
    // vanishes, and beta = 1 gives −16320.
    const float offset = float(int(64.0f * (-255.0f * beta - o.addbackFactor * (255.0f - 2.0f * o.inputOffset))));
    // With the offset this gives 64·beta·(2v − 255). Input 255 gives 16320, input 0 gives −16320,
    // and SxHETrigWriteOutput maps these to 255 and 0.
    const float factor = o.twoBytePrecision ? beta / 2.0f : 128.0f * beta;
    for (size_t i = 0; i < p.accumulator.size(); ++i) {
        const float v = o.twoBytePrecision ? float(p.input[i] * 256 + p.inputLow[i]) : float(p.input[i]);
        const float sum = float(p.accumulator[i]) + factor * v + offset;
        // The sum is stored as the low 16 bits of its integer value.
        p.accumulator[i] = int16_t(uint16_t(uint32_t(int32_t(sum))));
    }
}

// ---- Terms ----

void SxHETrigSetupTerm(SxHETrigContext* ctx, uint32_t k, uint32_t pass) {
    const SxHETrigOptions& o = ctx->options;
    SxHETrigTerm& t = ctx->term;
    t.term = k;
    t.pass = pass;
    ctx->io.currentTerm = k;
    // The diffusion and raw-diagnostic fields are 16-bit, so they use the small unit. Box-filtered
    // fields are 64-bit and use the large unit.
    const bool narrow = !IsWindowFiltering(o) || IsRawDiagnostic(o);
    const double unit = narrow ? 128.0 : 8388608.0;  // 2^7 or 2^23
    int eN = 0;
    if (narrow) {
        t.normExponent = 0;
        t.normScale = float(255.0 * unit);
    } else {
        const uint32_t hr = pass ? o.cosWidth[k] : o.sinWidth[k];
        const uint32_t vr = pass ? o.cosHeight[k] : o.sinHeight[k];
        const double n = double(2 * int64_t(hr) + 1) * double(2 * int64_t(vr) + 1);
        // Dividing by the window area is kept as mantissa and exponent. For hr = vr = 1, n = 9 and
        // 1/9 = 0.889·2⁻³, so normExponent is 3.
        const double mN = std::frexp(1.0 / n, &eN);
        t.normExponent = -eN;
        t.normScale = float(mN * 255.0 * unit);
    }
    // In the wide case a zero coefficient gets a very small exponent, so its shift lands far above
    // 32 and SxHETrigProcess skips the pass. In the narrow case a zero coefficient gives a shift
    // of −6, which is skipped too.
    const double tiny = narrow ? 0.0 : kTinyFloat;
    int ec = 0, ed = 0;
    const double mc = std::frexp(o.coeff[k] / (unit * 16320.0) + tiny, &ec);
    const double md = std::frexp(o.addback[k] / (unit * 16320.0) + tiny, &ed);
    t.amplitude = float(16320.0 * mc);
    t.addbackAmplitude = float(16320.0 * md);
    int e = ec;
    if (pass == 0) {
        // The sine pass carries both coefficient and addback, so both are put onto the larger of
        // their two exponents.
        e = std::max(ec, ed);
        if (ec < e) t.amplitude = std::ldexp(t.amplitude, ec - e);
        if (ed < e) t.addbackAmplitude = std::ldexp(t.addbackAmplitude, ed - e);
    }
    t.exponent = e;
    t.addbackExponent = float(ed);
    t.shift = (narrow ? -6 : -22) - e;
    // Angle per luminance level for term k: level 255 spans (2k − 1)·π·prescale/2.
    t.omega = (2.0 * k - 1.0) * kPi * o.prescale / (2.0 * 255.0);
}

void SxHETrigFieldTables(SxHETrigTerm* t, double inputOffset, double scale) {
    t->table.resize(256);
    for (int v = 0; v < 256; ++v) {
        // Angles are measured from inputOffset, so the level 127.5 sits at angle 0.
        const double theta = t->omega * (v - inputOffset);
        // The cosine pass builds a cosine field and the sine pass a sine field. Together with
        // SxHETrigMultiplierTables they give amplitude·sin(ω(v − u)) averaged over the window, by
        // sin(a − b) = sin a·cos b − cos a·sin b, plus the addback times the sine field.
        const double f = t->pass ? std::cos(theta) : std::sin(theta);
        t->table[size_t(v)] = int64_t(f * scale + 0.5);
    }
}

void SxHETrigMultiplierTables(SxHETrigTerm* t, double inputOffset, std::vector<int64_t>* m) {
    m->resize(256);
    for (int v = 0; v < 256; ++v) {
        const double theta = t->omega * (v - inputOffset);
        if (t->pass)
            (*m)[size_t(v)] = int64_t(double(t->amplitude) * std::sin(theta) + 0.5);
        else
            (*m)[size_t(v)] = int64_t(0.5 - (double(t->amplitude) * std::cos(theta) - double(t->addbackAmplitude)));
    }
}

void SxHETrigTwoByteTables(SxHETrigTerm* t, double inputOffset, double scale) {
    for (auto& table : t->twoByteTables) table.assign(256, 0.0);
    for (int v = 0; v < 256; ++v) {
        const double high = t->omega * (v - inputOffset);
        // The low byte adds ω/256 per unit on top of the high byte's angle, so one term is
        // evaluated at a 16-bit level.
        const double low = t->omega / 256.0 * v;
        t->twoByteTables[0][size_t(v)] = std::sin(high) * scale;
        t->twoByteTables[1][size_t(v)] = std::cos(high) * scale;
        t->twoByteTables[2][size_t(v)] = std::cos(low);
        t->twoByteTables[3][size_t(v)] = std::sin(low);
    }
}

void SxHETrigFillRow(const SxHETrigTerm* t, const uint8_t* luminance, int64_t* row, int width) {
    const int64_t* table = t->table.data();
    // One table lookup per pixel; luminance values index 0..255 directly.
    for (int x = 0; x < width; ++x) row[x] = table[luminance[x]];
}

void SxHETrigFillRowTwoByte(const SxHETrigTerm* t, const uint8_t* high, const uint8_t* low, int64_t* row, int width) {
    const auto& sh = t->twoByteTables[0];
    const auto& ch = t->twoByteTables[1];
    const auto& cl = t->twoByteTables[2];
    const auto& sl = t->twoByteTables[3];
    for (int x = 0; x < width; ++x) {
        const size_t hi = high[x], lo = low[x];
        // cos(a + b) and sin(a + b) by angle addition.
        const double v = t->pass ? ch[hi] * cl[lo] - sh[hi] * sl[lo] : sh[hi] * cl[lo] + ch[hi] * sl[lo];
        row[x] = int64_t(v + 0.5);
    }
}

void SxHETrigAccumulate(int16_t* acc, const int64_t* field, const uint8_t* luminance, const int64_t* multiplier,
                        int shift, int width) {
    // round is half of 2^shift, so the shift rounds to nearest. SxHETrigProcess lets only shifts
    // in 1..31 reach here.
    const int64_t round = int64_t(1) << (shift - 1);
    for (int x = 0; x < width; ++x) {
        // The field's low 16 bits are dropped before multiplying, which keeps the product within
        // 64 bits.
        const int64_t add = ((field[x] >> 16) * multiplier[luminance[x]] + round) >> shift;
        acc[x] = int16_t(uint16_t(uint64_t(int64_t(acc[x]) + add)));
    }
}

void SxHETrigAccumulate16(int16_t* acc, const int16_t* field, const uint8_t* luminance, const int64_t* multiplier,
                          int shift, int width) {
    const int64_t round = int64_t(1) << (shift - 1);
    for (int x = 0; x < width; ++x) {
        const int64_t add = (int64_t(field[x]) * multiplier[luminance[x]] + round) >> shift;
        acc[x] = int16_t(uint16_t(uint64_t(int64_t(acc[x]) + add)));
    }
}

void SxHETrigBoxFilter(SxHETrigContext* ctx, int hr, int vr, int er, const std::vector<int64_t>& multiplier) {
    SxHETrigPlanes& p = ctx->planes;
    const SxHETrigTerm& t = ctx->term;
    const int w = p.width, h = p.height;
    // For hr = vr = 1, er = 2 and rowShift = 1. Table values carry normScale/4, and the nine cells
    // summed and halved give the window mean times 255·2²³, because mN·9/8 = 1.
    const int rowShift = t.normExponent - er;
    const int win = 2 * vr + 1;
    const int span = 2 * hr + 1;
    // The column sums are whole numbers, the same whichever row they start
    // at: bands of rows each start their own, on memory taken per thread
    // before any band writes. A row leaving the window has its sums made
    // again rather than kept (a window can be hundreds of rows tall).
    struct Sums {
        std::vector<int64_t> values, colSum, row;
    };
    SxPerThread<Sums> sums([&] {
        auto* s = new Sums;
        s->values.resize(size_t(w));
        s->colSum.resize(size_t(w));
        s->row.resize(size_t(w));
        return s;
    });

    // Row y's horizontal window sums (windows clamped into the row), shifted.
    auto rowSums = [&](Sums& s, int y, int64_t* out) {
        std::vector<int64_t>& values = s.values;
        SxHETrigFillRow(&t, p.input.data() + int64_t(y) * w, values.data(), w);
        int64_t sum = 0;
        for (int x = 0; x < span; ++x) sum += values[size_t(x)];
        const int64_t first = ShiftRight(sum, rowShift);
        // Pixels within hr of either edge reuse the nearest full window, which assumes w > 2·hr.
        for (int x = 0; x <= hr; ++x) out[x] = first;
        for (int x = hr + 1; x < w - hr; ++x) {
            sum += values[size_t(x + hr)] - values[size_t(x - hr - 1)];
            out[x] = ShiftRight(sum, rowShift);
        }
        const int64_t last = out[w - hr - 1];
        for (int x = w - hr; x < w; ++x) out[x] = last;
    };

    const bool filteredDiagnostic = ctx->options.diagnosticField == 2 || ctx->options.diagnosticField == 4;
    auto runRows = [&](Sums& s, int y0, int y1) {
        std::vector<int64_t>& colSum = s.colSum;
        int64_t* row = s.row.data();
        std::fill(colSum.begin(), colSum.end(), 0);
        // The vertical window is clamped to lie wholly inside the image, which assumes h > 2·vr.
        int top = std::clamp(y0 - vr, 0, h - 1 - 2 * vr);  // first row of the current vertical window
        for (int r = top; r < top + win; ++r) {
            rowSums(s, r, row);
            for (int x = 0; x < w; ++x) colSum[size_t(x)] += row[x];
        }
        for (int y = y0; y < y1; ++y) {
            const int want = std::clamp(y - vr, 0, h - 1 - 2 * vr);
            // Slides the window down one row at a time. The leaving row's sums are rebuilt and
            // subtracted, since they are not stored.
            while (top < want) {
                rowSums(s, top, row);
                for (int x = 0; x < w; ++x) colSum[size_t(x)] -= row[x];
                rowSums(s, top + win, row);
                for (int x = 0; x < w; ++x) colSum[size_t(x)] += row[x];
                ++top;
            }
            const int64_t off = int64_t(y) * w;
            if (filteredDiagnostic) {
                for (int x = 0; x < w; ++x)
                    p.diagnostic[size_t(off + x)] = int16_t(uint16_t(uint64_t(colSum[size_t(x)] >> 17)));
            } else {
                SxHETrigAccumulate(p.accumulator.data() + off, colSum.data(), p.input.data() + off, multiplier.data(),
                                   t.shift, w);
            }
        }
    };
    // A few bands per thread, each long enough that starting its window
    // (win rows) costs little beside its own rows.
    const int64_t bandRows = std::max<int64_t>({int64_t(SxParallelBandRows(w)), int64_t(win), 1});
    // Between 1 and 4 × slot count bands. With h = 1000 and 3 bands, the bands start at rows 0,
    // 333 and 666.
    const int bands = int(std::clamp<int64_t>(h / bandRows, 1, int64_t(4) * SxParallelSlotCount()));
    auto bandFirst = [&](int i) { return int(int64_t(h) * i / bands); };
    SxParallelRows(0, bands, 0, [&](int b, int e) {
        for (int i = b; i < e; ++i) runRows(sums.Local(), bandFirst(i), bandFirst(i + 1));
    });
}

void SxHETrigDiffuse(int16_t* field, int width, int height, const uint8_t* guide1, const uint8_t* guide2,
                     uint32_t passes) {
    // Needs a 3×3 field, since only interior pixels are updated.
    if (!field || width < 3 || height < 3) return;
    const int w = width, h = height;
    auto at = [&](int x, int y) -> int16_t& { return field[int64_t(y) * w + x]; };
    for (uint32_t pass = 0; pass < passes; ++pass) {
        // Even passes sweep down and odd passes sweep up, and each update uses neighbours already
        // updated in the same sweep.
        const bool down = pass % 2 == 0;
        for (int i = 1; i < h - 1; ++i) {
            const int y = down ? i : h - 1 - i;
            for (int x = 1; x < w - 1; ++x) {
                const int64_t idx = int64_t(y) * w + x;
                const int a = 2 * (guide1 ? guide1[idx] : 0) + 1;
                const int b = 2 * (guide2 ? guide2[idx] : 0) + 1;
                // The weights sum to (512 − a) + a + 1024 + b + (512 − b) = 2048, so shifting
                // right by 11 divides by the total. With no guides a = b = 1.
                const int32_t v = (at(x - 1, y) * (512 - a) + at(x + 1, y) * a + 1024 * at(x, y) + at(x, y - 1) * b +
                                   at(x, y + 1) * (512 - b)) >>
                                  11;
                at(x, y) = int16_t(v);
            }
            // The edge columns copy their interior neighbour after each row, and the top and
            // bottom rows do the same after each pass.
            at(0, y) = at(1, y);
            at(w - 1, y) = at(w - 2, y);
        }
        for (int x = 0; x < w; ++x) {
            at(x, 0) = at(x, 1);
            at(x, h - 1) = at(x, h - 2);
        }
    }
}

void SxHETrigRunTerm(SxHETrigContext* ctx) {
    const SxHETrigOptions& o = ctx->options;
    SxHETrigTerm& t = ctx->term;
    SxHETrigPlanes& p = ctx->planes;
    const int w = p.width, h = p.height;
    const uint32_t k = t.term;
    std::vector<int64_t> multiplier;

    if (o.diagnosticField) {
        const bool cosineField = o.diagnosticField <= 2;
        // Fields 1 and 2 come from the cosine pass (1); fields 3 and 4 come from the sine pass
        // (0). The other pass does nothing.
        if (cosineField != (t.pass == 1)) return;
    }
    if (IsRawDiagnostic(o)) {
        SxHETrigFieldTables(&t, o.inputOffset, t.normScale);
        for (int64_t i = 0; i < int64_t(w) * h; ++i)
            p.diagnostic[size_t(i)] = int16_t(int16_t(uint16_t(uint64_t(t.table[p.input[size_t(i)]]))) >> 1);
        return;
    }
    if (!IsWindowFiltering(o)) {
        SxHETrigFieldTables(&t, o.inputOffset, t.normScale);
        // One extra row, which copies the last row, matching the layout's extra row.
        std::vector<int16_t> field(size_t(w) * size_t(h + 1));
        for (int64_t i = 0; i < int64_t(w) * h; ++i) field[size_t(i)] = int16_t(uint16_t(uint64_t(t.table[p.input[size_t(i)]])));
        std::copy_n(field.begin() + int64_t(w) * (h - 1), w, field.begin() + int64_t(w) * h);
        // For diffusion the per-term window entry is used as the pass count.
        SxHETrigDiffuse(field.data(), w, h + 1, p.guide1, p.guide2, t.pass ? o.cosWidth[k] : o.sinWidth[k]);
        SxHETrigMultiplierTables(&t, o.inputOffset, &multiplier);
        for (int y = 0; y < h; ++y)
            SxHETrigAccumulate16(p.accumulator.data() + int64_t(y) * w, field.data() + int64_t(y) * w,
                                 p.input.data() + int64_t(y) * w, multiplier.data(), t.shift, w);
        return;
    }
    const int hr = int(t.pass ? o.cosWidth[k] : o.sinWidth[k]);
    const int vr = int(t.pass ? o.cosHeight[k] : o.sinHeight[k]);
    int eN = 0, er = 0;
    const double mN = std::frexp(1.0 / (double(2 * int64_t(hr) + 1) * double(2 * int64_t(vr) + 1)), &eN);
    // er is the exponent of mN·(2hr + 1). The field table is scaled down by 2^er so the horizontal
    // sums stay in range.
    std::frexp(mN * (2.0 * hr + 1.0), &er);
    SxHETrigFieldTables(&t, o.inputOffset, std::ldexp(double(t.normScale), -er));
    SxHETrigMultiplierTables(&t, o.inputOffset, &multiplier);
    SxHETrigBoxFilter(ctx, hr, vr, er, multiplier);
}

void SxHETrigWriteOutput(SxHETrigContext* ctx) {
    const SxHETrigOptions& o = ctx->options;
    SxHETrigPlanes& p = ctx->planes;
    SxImageRgbaBytes* dst = ctx->io.dest;
    // Colour output: the accumulator drives SxLuminanceRecolour against the source.
    if (o.channels == 0) {
        SxLuminanceRecolour(ctx->io.source, dst, p.accumulator.data(), p.width, p.height, o.colourMethod);
        return;
    }
    // Grey output: the grey value in red, green and blue; alpha kept.
    const std::vector<int16_t>& plane = o.diagnosticField ? p.diagnostic : p.accumulator;
    // Walks the plane's w × h entries over the destination's pixels in order.
    for (size_t i = 0; i < plane.size(); ++i) {
        SxRgbaBytes& d = dst->pixels[i];
        const int acc = plane[i];
        if (o.twoByteOutput) {
            // acc 16320 gives 65280: the high byte 255 goes to red and green, and the low byte 0
            // goes to blue.
            const int v = std::clamp(2 * acc + 32640, 0, 65535);
            d.red = d.green = uint8_t(v >> 8);
            d.blue = uint8_t(v & 255);
        } else {
            // acc 16320 gives 255, 0 gives 127 and −16320 gives 0.
            d.red = d.green = d.blue = uint8_t(std::clamp((acc + 16320) / 128, 0, 255));
        }
    }
}

bool SxHETrigProcess(SxHETrigContext* ctx) {
    SxHETrigOptions& o = ctx->options;
    const SxHETrigSettings& s = SxHETrigProcessSettings();
    // Settings give he and passThrough as fractions; the options hold their complements.
    o.heFactor = 1.0f - s.he;
    o.passThru = 1.0f - s.passThrough;
    o.terms = std::clamp(s.terms, 0, kSxHETrigMaxTerms);
    o.windowWidth = o.windowHeight = s.windowSize;
    o.tolerance = s.tolerance;
    o.smootherWidth = s.smoother;
    o.colourMethod = s.colourMethod;

    SxHETrigAllocateTerms(&o);
    SxHETrigComputeCoefficients(&o);
    SxHETrigComputeAddback(&o);
    SxHETrigPrintCurve(&o, stderr);
    // Needed even when nothing is printed, since it rounds the coefficients and sets activeTerms.
    SxHETrigPrintSettings(&o, stderr);
    ctx->term.table.assign(256, 0);
    SxHETrigAllocatePlanes(ctx);
    // Oversized windows stop the run before the destination is written; the function then returns
    // false.
    if (IsWindowFiltering(o) && !SxHETrigCheckWindows(ctx, stderr)) return false;
    // Diagnostic runs write only the diagnostic plane, so the accumulator stays zero.
    if (!o.diagnosticField) SxHETrigInitAccumulator(ctx);
    const int K = o.terms;
    for (int k = int(o.firstTerm); k <= K && k >= 1; ++k) {
        // The cosine pass runs before the sine pass for every term.
        for (uint32_t pass : {1u, 0u}) {
            SxHETrigSetupTerm(ctx, uint32_t(k), pass);
            // Passes whose shift leaves the 64-bit range contribute nothing.
            if (uint32_t(k) > o.activeTerms || ctx->term.shift >= 32 || ctx->term.shift < 1) continue;
            SxHETrigRunTerm(ctx);
        }
    }
    SxHETrigWriteOutput(ctx);
    return true;
}

// ---- Entry points ----

void SxLocalHistogramEqualize(SxImageRgbaBytes* dest, const SxImageRgbaBytes* source, float window, float he,
                              float terms, float smoother, float passThrough) {
    if (!dest || !source || !dest->pixels || !source->pixels) return;
    if (dest->width != source->width || dest->height != source->height || dest->width <= 0 || dest->height <= 0)
        return;
    for (float v : {window, he, terms, smoother, passThrough})
        if (!std::isfinite(v)) return;
    // A window of 0.5 on an image whose longer side is 1024 gives 60, which
    // SxHETrigComputeCoefficients halves to radius 30.
    const float size = (100.0f * window + 10.0f) * float(SxMaxInt(dest->width, dest->height)) / 1024.0f;
    // Rejects sizes that do not fit the unsigned conversion below; NaN fails both tests.
    if (!(size >= 0.0f && size < 2147483648.0f)) return;
    // terms 3 gives 45 series terms.
    const float count = 15.0f * terms;
    if (!(count < float(kSxHETrigMaxTerms + 1))) return;

    // Held through the whole run, so no other caller changes the settings between writing and
    // reading them.
    std::lock_guard<std::mutex> lock(SxHETrigSettingsMutex());
    SxHETrigSettings& s = SxHETrigProcessSettings();
    s.windowSize = uint32_t(size);
    s.he = he;
    s.terms = count > 0.0f ? int32_t(count) : 0;
    s.smoother = 100.0f * smoother;
    s.passThrough = passThrough;
    // 0 lets SxHETrigComputeCoefficients pick the default tolerance.
    s.tolerance = 0.0f;
    s.colourMethod = 1;

    SxHETrigContext ctx;
    SxHETrigCreateContext(&ctx, source, dest);
    SxHETrigOptions& o = ctx.options;
    o.hamming = 1;
    o.gaussian = 1;
    o.windowAddback = 1;
    o.curveKind = 2;
    o.windowSource = 2;
    o.prescaleSource = 2;
    o.reserved1 = 2;
    o.addbackSource = 2;
    o.prescale = 1.0f;
    o.inputOffset = 127.5f;
    o.reserved2 = 2;
    o.clearAccumulator = 1;
    // Luminance is copied out before processing, so the destination may be the source.
    SxHETrigLoadLuminance(&ctx);
    SxHETrigProcess(&ctx);
}

void SxLocalHistogramEqualizeDefault(SxImageRgbaBytes* image) {
    // In place. he 1 gives heFactor 0, and passThrough 0.45 gives passThru 0.55.
    SxLocalHistogramEqualize(image, image, 0.5f, 1.0f, 3.0f, 0.0f, 0.45f);
}

int SxFormatArgumentError(std::string* out, const char* message, const std::vector<std::string>& arguments,
                          uint32_t count, uint32_t index) {
    // Always returns 99; only a null out skips the formatting.
    if (!out) return 99;
    *out = std::string(message ? message : "").substr(0, 100);
    *out += Printf("\nargument number: %u\n\t\"", index);
    std::string args;
    // The widening to 64 bits keeps index + count from wrapping. An index past the end gives empty
    // quotes.
    for (uint32_t i = index; i < arguments.size() && i < uint64_t(index) + count; ++i) {
        if (i > index) args += ' ';
        args += arguments[i];
    }
    *out += args.substr(0, 100);
    *out += '"';
    return 99;
}
