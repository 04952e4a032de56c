#include "Image/Core/SxBase64.h"

#include <array>
#include <cstring>

#include "Image/Core/SxSimd.h"

namespace {

// -1 not base64, -2 white space, -3 padding, else the digit's value.
constexpr int8_t kNotBase64 = -1, kSpace = -2, kPadding = -3;
constexpr std::array<int8_t, 256> kDigitTable = [] {
    std::array<int8_t, 256> table{};
    for (auto& v : table) v = kNotBase64;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kSxBase64Digits[i])] = int8_t(i);
    for (char c : {' ', '\t', '\n', '\r'}) table[static_cast<unsigned char>(c)] = kSpace;
    table['='] = kPadding;
    return table;
}();

#if SX_HAVE_SSE2
// Whole blocks of 16 digits from the start of `s`, decoded to 12 bytes each,
// up to the first block holding anything else. The characters consumed.
size_t DecodeRunSse2(const uint8_t* s, size_t n, uint8_t** out) {
    uint8_t* o = *out;
    size_t i = 0;
    const auto between = [](__m128i c, char low, char high) {
        return _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(char(low - 1))),
                             _mm_cmplt_epi8(c, _mm_set1_epi8(char(high + 1))));
    };
    for (; n - i >= 16; i += 16, o += 12) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        // Bytes from 0x80 up are negative here and fall in no range.
        const __m128i upper = between(c, 'A', 'Z');
        const __m128i lower = between(c, 'a', 'z');
        const __m128i digit = between(c, '0', '9');
        const __m128i plus = _mm_cmpeq_epi8(c, _mm_set1_epi8('+'));
        const __m128i slash = _mm_cmpeq_epi8(c, _mm_set1_epi8('/'));
        const __m128i valid = _mm_or_si128(_mm_or_si128(upper, lower), _mm_or_si128(_mm_or_si128(digit, plus), slash));
        if (_mm_movemask_epi8(valid) != 0xFFFF) break;
        const __m128i delta = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(upper, _mm_set1_epi8(-65)), _mm_and_si128(lower, _mm_set1_epi8(-71))),
            _mm_or_si128(_mm_and_si128(digit, _mm_set1_epi8(4)),
                         _mm_or_si128(_mm_and_si128(plus, _mm_set1_epi8(19)), _mm_and_si128(slash, _mm_set1_epi8(16)))));
        const __m128i v = _mm_add_epi8(c, delta);
        // Four digits a b c d (bytes 0..3 of a lane) to a << 18 | b << 12 | c << 6 | d.
        const __m128i word = _mm_or_si128(
            _mm_or_si128(_mm_slli_epi32(_mm_and_si128(v, _mm_set1_epi32(0xFF)), 18),
                         _mm_slli_epi32(_mm_and_si128(v, _mm_set1_epi32(0xFF00)), 4)),
            _mm_or_si128(_mm_srli_epi32(_mm_and_si128(v, _mm_set1_epi32(0xFF0000)), 10), _mm_srli_epi32(v, 24)));
        uint32_t lanes[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), word);
        for (int k = 0; k < 4; ++k) {
            o[3 * k] = uint8_t(lanes[k] >> 16);
            o[3 * k + 1] = uint8_t(lanes[k] >> 8);
            o[3 * k + 2] = uint8_t(lanes[k]);
        }
    }
    *out = o;
    return i;
}

// Groups of three bytes, four at a time; the groups done.
size_t EncodeRunSse2(const uint8_t* in, size_t groups, char* out) {
    size_t g = 0;
    for (; groups - g >= 4; g += 4) {
        const uint8_t* p = in + 3 * g;
        uint32_t w[4];
        for (int k = 0; k < 4; ++k) w[k] = uint32_t(p[3 * k]) << 16 | uint32_t(p[3 * k + 1]) << 8 | p[3 * k + 2];
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
        const __m128i six = _mm_set1_epi32(63);
        const __m128i s = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(_mm_srli_epi32(x, 18), six),
                         _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(x, 12), six), 8)),
            _mm_or_si128(_mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(x, 6), six), 16),
                         _mm_slli_epi32(_mm_and_si128(x, six), 24)));
        // 0..25 'A'.., 26..51 'a'.., 52..61 '0'.., 62 '+', 63 '/'.
        __m128i c = _mm_add_epi8(s, _mm_set1_epi8(65));
        c = _mm_add_epi8(c, _mm_and_si128(_mm_cmpgt_epi8(s, _mm_set1_epi8(25)), _mm_set1_epi8(6)));
        c = _mm_add_epi8(c, _mm_and_si128(_mm_cmpgt_epi8(s, _mm_set1_epi8(51)), _mm_set1_epi8(-75)));
        c = _mm_add_epi8(c, _mm_and_si128(_mm_cmpgt_epi8(s, _mm_set1_epi8(61)), _mm_set1_epi8(-15)));
        c = _mm_add_epi8(c, _mm_and_si128(_mm_cmpgt_epi8(s, _mm_set1_epi8(62)), _mm_set1_epi8(3)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * g), c);
    }
    return g;
}
#endif

#if SX_HAVE_AVX2
// As DecodeRunSse2, 32 digits to 24 bytes at a time: the digits are looked
// up by their two halves, which also tells the characters outside the alphabet.
SX_TARGET_AVX2 size_t DecodeRunAvx2(const uint8_t* s, size_t n, uint8_t** out) {
    const __m256i lutLow = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                            0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                            0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lutHigh = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                             0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                             0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i lutRoll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                             -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i mask2F = _mm256_set1_epi8(0x2F);
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                           10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    uint8_t* o = *out;
    size_t i = 0;
    for (; n - i >= 32; i += 32, o += 24) {
        __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i highNibbles = _mm256_and_si256(_mm256_srli_epi32(c, 4), mask2F);
        const __m256i lowNibbles = _mm256_and_si256(c, mask2F);
        const __m256i high = _mm256_shuffle_epi8(lutHigh, highNibbles);
        const __m256i low = _mm256_shuffle_epi8(lutLow, lowNibbles);
        if (!_mm256_testz_si256(low, high)) break;
        const __m256i isSlash = _mm256_cmpeq_epi8(c, mask2F);
        c = _mm256_add_epi8(c, _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(isSlash, highNibbles)));
        // Pairs of digits to 12 bits, pairs of those to 24, then the three
        // bytes of each group in order.
        const __m256i pairs = _mm256_maddubs_epi16(c, _mm256_set1_epi32(0x01400140));
        __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        words = _mm256_shuffle_epi8(words, order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(words));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 12), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si32(o + 20, _mm_srli_si128(_mm256_extracti128_si256(words, 1), 8));
    }
    *out = o;
    return i;
}

// The characters gathered a time: room on the stack.
constexpr size_t kGatherBytes = 4096;

// For each set of white-space bytes among eight (a bit each), where the
// others stand, in order, then nothing (0x80 moves no byte).
constexpr std::array<std::array<uint8_t, 8>, 256> kKeptOfEight = [] {
    std::array<std::array<uint8_t, 8>, 256> table{};
    for (unsigned spaces = 0; spaces < 256; ++spaces) {
        size_t k = 0;
        for (uint8_t b = 0; b < 8; ++b)
            if (!(spaces >> b & 1)) table[spaces][k++] = b;
        for (; k < 8; ++k) table[spaces][k] = 0x80;
    }
    return table;
}();
constexpr std::array<uint8_t, 256> kCountKeptOfEight = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned spaces = 0; spaces < 256; ++spaces)
        for (unsigned b = 0; b < 8; ++b) table[spaces] += !(spaces >> b & 1);
    return table;
}();

// The characters of s[0, n) that are not white space, in order, into `out`
// (room for kGatherBytes) until it is full or the text ends: `count` of
// them. The characters looked at.
SX_TARGET_AVX2 size_t GatherAvx2(const uint8_t* s, size_t n, uint8_t* out, size_t* count) {
    size_t i = 0, k = 0;
    for (; n - i >= 16 && kGatherBytes - k >= 16; i += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i space =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(c, _mm_set1_epi8('\t'))),
                         _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(c, _mm_set1_epi8('\r'))));
        const unsigned spaces = unsigned(_mm_movemask_epi8(space));
        const unsigned low = spaces & 0xFF, high = spaces >> 8;
        // Each half's kept bytes packed to its front; the high half's
        // written right after the low half's.
        const __m128i order = _mm_unpacklo_epi64(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kKeptOfEight[low].data())),
            _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kKeptOfEight[high].data())),
                         _mm_set1_epi8(8)));
        const __m128i packed = _mm_shuffle_epi8(c, order);
        const size_t keptLow = kCountKeptOfEight[low];
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), packed);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k + keptLow), _mm_srli_si128(packed, 8));
        k += keptLow + kCountKeptOfEight[high];
    }
    for (; i < n && k < kGatherBytes; ++i) {
        out[k] = s[i];
        k += kDigitTable[s[i]] != kSpace;
    }
    *count = k;
    return i;
}

// As EncodeRunSse2, eight groups (24 bytes, reading 28) at a time.
SX_TARGET_AVX2 size_t EncodeRunAvx2(const uint8_t* in, size_t groups, char* out) {
    const __m256i gather = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3, 5, 4,
                                            7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i lut = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, 65, 71, -4,
                                         -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    size_t g = 0;
    // The second half reads four bytes past its twelve.
    for (; groups - g >= 10; g += 8) {
        const uint8_t* p = in + 3 * g;
        const __m256i bytes = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
        const __m256i v = _mm256_shuffle_epi8(bytes, gather);
        const __m256i t0 = _mm256_and_si256(v, _mm256_set1_epi32(0x0FC0FC00));
        const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
        const __m256i t2 = _mm256_and_si256(v, _mm256_set1_epi32(0x003F03F0));
        const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
        const __m256i six = _mm256_or_si256(t1, t3);  // one digit value per byte
        __m256i index = _mm256_subs_epu8(six, _mm256_set1_epi8(51));
        index = _mm256_sub_epi8(index, _mm256_cmpgt_epi8(six, _mm256_set1_epi8(25)));
        const __m256i c = _mm256_add_epi8(six, _mm256_shuffle_epi8(lut, index));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * g), c);
    }
    return g;
}
#endif

}  // namespace

bool SxBase64Decoder::Decode(std::string_view text, uint8_t* out, size_t* written) {
    *written = 0;
    if (failed_) return false;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    uint8_t* o = out;
#if SX_HAVE_AVX2
    if (SxUseAvx2()) {
        // White space means nothing wherever it stands, and text in short
        // lines would give the vector code only short runs: the characters
        // between it are gathered first, a few thousand at a time.
        alignas(32) uint8_t gathered[kGatherBytes];
        for (size_t i = 0; i < n && !failed_;) {
            size_t count = 0;
            i += GatherAvx2(s + i, n - i, gathered, &count);
            DecodeText(gathered, count, &o);
        }
    } else
#endif
    {
        DecodeText(s, n, &o);
    }
    *written = size_t(o - out);
    return !failed_;
}

void SxBase64Decoder::DecodeText(const uint8_t* s, size_t n, uint8_t** out) {
    uint8_t* o = *out;
    size_t i = 0;
    while (i < n) {
        if (have_ == 0 && padding_ == 0) {
#if SX_HAVE_AVX2
            if (SxUseAvx2()) i += DecodeRunAvx2(s + i, n - i, &o);
#endif
#if SX_HAVE_SSE2
            i += DecodeRunSse2(s + i, n - i, &o);
#endif
            if (i == n) break;
        }
        const int v = kDigitTable[s[i++]];
        if (v >= 0) {
            if (padding_) {
                failed_ = true;
                break;
            }
            quad_ = (quad_ << 6) | uint32_t(v);
            if (++have_ == 4) {
                o[0] = uint8_t(quad_ >> 16);
                o[1] = uint8_t(quad_ >> 8);
                o[2] = uint8_t(quad_);
                o += 3;
                have_ = 0;
                quad_ = 0;
            }
        } else if (v == kPadding) {
            if (have_ < 2) {
                failed_ = true;
                break;
            }
            ++padding_;
            quad_ <<= 6;
            if (++have_ == 4) {
                *o++ = uint8_t(quad_ >> 16);
                if (padding_ == 1) *o++ = uint8_t(quad_ >> 8);
                have_ = 0;
            }
        } else if (v == kNotBase64) {
            failed_ = true;
            break;
        }
    }
    *out = o;
}

void SxBase64EncodeGroups(const uint8_t* in, size_t groups, char* out) {
    size_t g = 0;
#if SX_HAVE_AVX2
    if (SxUseAvx2()) g += EncodeRunAvx2(in, groups, out);
#endif
#if SX_HAVE_SSE2
    g += EncodeRunSse2(in + 3 * g, groups - g, out + 4 * g);
#endif
    for (; g < groups; ++g) {
        const uint8_t* p = in + 3 * g;
        const uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        char* c = out + 4 * g;
        c[0] = kSxBase64Digits[(v >> 18) & 63];
        c[1] = kSxBase64Digits[(v >> 12) & 63];
        c[2] = kSxBase64Digits[(v >> 6) & 63];
        c[3] = kSxBase64Digits[v & 63];
    }
}
