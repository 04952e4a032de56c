// Whole property-list values as XML: the text is byte for byte what libplist
// writes for the same value, every such text reads back as libplist reads it,
// and what the reader refuses it refuses with a reason, never a crash.

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Formats/SxPlistValue.h"
#include "Formats/SxXmlPlist.h"
#include "support/LibplistReference.h"

using SxPlatform::PlistValue;
using SxPlatform::XmlPlistError;

namespace {

using libplist_reference::NodeOf;
using libplist_reference::Tree;
using libplist_reference::TreeOfXml;
using libplist_reference::ValueOf;

// Writes the value and records a failed status as a test failure, but still returns whatever text
// came back so that the caller's comparison shows it.
std::string Xml(const PlistValue& value) {
    const auto written = SxPlatform::PlistToXml(value);
    EXPECT_TRUE(written.status.ok()) << written.status.message;
    return written.xml;
}

// These are deterministic bytes: 151 is odd, so any 256 consecutive bytes hold each value once,
// with byte 0 being 7 and byte 1 being 158.
std::string Bytes(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = char((i * 151 + 7) & 0xFF);
    return bytes;
}

// `value` nested `depth` levels down, through dictionaries and arrays in turn.
PlistValue Nested(PlistValue value, int depth) {
    // Even levels wrap the value in a dictionary under the key "k" followed by the level, and odd
    // levels put it in an array after the level as an integer, so depth 2 gives [1, {"k0":
    // value}].
    for (int level = 0; level < depth; ++level) {
        if (level % 2 == 0) {
            PlistValue dict = PlistValue::Dictionary();
            dict.Set("k" + std::to_string(level), std::move(value));
            value = std::move(dict);
        } else {
            value = PlistValue::Array({PlistValue::Integer(level), std::move(value)});
        }
    }
    return value;
}

struct Case {
    std::string name;
    PlistValue value;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    // These are scalars at the edges each writer must agree on: integer extremes, negative zero,
    // subnormal and largest doubles, NaN and the infinities, text needing escapes or several UTF-8
    // lengths, empty containers, and dates before and after the epoch.
    const std::pair<const char*, PlistValue> scalars[] = {
        {"true", PlistValue::Boolean(true)},
        {"false", PlistValue::Boolean(false)},
        {"zero", PlistValue::Integer(0)},
        {"negative", PlistValue::Integer(-42)},
        {"int64 min", PlistValue::Integer(INT64_MIN)},
        {"int64 max", PlistValue::Integer(INT64_MAX)},
        {"large", PlistValue::Integer(int64_t(1) << 40)},
        {"0.1", PlistValue::Real(0.1)},
        {"1e300", PlistValue::Real(1e300)},
        {"-0.0", PlistValue::Real(-0.0)},
        {"0.0", PlistValue::Real(0.0)},
        {"integral", PlistValue::Real(3.0)},
        {"negative integral", PlistValue::Real(-1048576.0)},
        {"-2.5", PlistValue::Real(-2.5)},
        {"tiny", PlistValue::Real(1e-300)},
        {"subnormal", PlistValue::Real(1e-320)},
        {"smallest", PlistValue::Real(5e-324)},
        {"largest", PlistValue::Real(DBL_MAX)},
        {"17 digits", PlistValue::Real(123456789012345678.0)},
        {"third", PlistValue::Real(1.0 / 3.0)},
        {"nan", PlistValue::Real(std::nan(""))},
        {"infinity", PlistValue::Real(INFINITY)},
        {"-infinity", PlistValue::Real(-INFINITY)},
        {"plain", PlistValue::String("Warm tone")},
        {"markup", PlistValue::String("a & b < c > d &amp; \"q\" 'a'")},
        {"non-ASCII", PlistValue::String("\xC3\x9Cn\xC3\xAF" "code \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80")},
        {"white space", PlistValue::String(" \t\r\nlines\n ")},
        {"empty string", PlistValue::String("")},
        {"empty data", PlistValue::Data("")},
        {"data", PlistValue::Data(Bytes(5))},
        {"empty dictionary", PlistValue::Dictionary()},
        {"empty array", PlistValue::Array()},
        {"epoch", PlistValue::Date(0, 0)},
        {"date", PlistValue::Date(256170690, 0)},
        {"date with microseconds", PlistValue::Date(1234567890, 999999)},
        {"date before the epoch", PlistValue::Date(-1, 500000)},
        {"date cut toward zero", PlistValue::Date(-1, -500000)},
        {"earliest date", PlistValue::Date(INT32_MIN, 0)},
        {"latest date", PlistValue::Date(INT32_MAX, 0)},
        {"end of a leap day", PlistValue::Date(225936000 + 86399, 0)},
    };
    // Each scalar is tried at the root and nested, where the written text is laid out differently.
    for (const auto& [name, value] : scalars) {
        for (int depth : {0, 1, 2, 5}) cases.push_back({std::string(name) + " at depth " + std::to_string(depth), Nested(value, depth)});
    }
    // Data around whole lines at every depth: the lines shrink from 76
    // characters at the root to 12 from depth 8 on.
    for (int depth = 0; depth <= 11; ++depth) {
        // The lengths sit around whole base64 groups of 3 bytes and around a full root line: 57
        // bytes make 76 characters, so 56 and 58 fall just short of it and just past it.
        for (size_t n : {size_t(1), size_t(2), size_t(3), size_t(8), size_t(9), size_t(10), size_t(56), size_t(57),
                         size_t(58), size_t(1000)})
            cases.push_back({"data of " + std::to_string(n) + " at depth " + std::to_string(depth),
                             Nested(PlistValue::Data(Bytes(n)), depth)});
    }
    // A dictionary mixing every scalar kind with keys that need escaping, an empty key and a
    // non-ASCII key.
    PlistValue preset = PlistValue::Dictionary();
    preset.Set("EffectName", PlistValue::String("Black and White"));
    preset.Set("strength", PlistValue::Real(0.85));
    preset.Set("count", PlistValue::Integer(3));
    preset.Set("on", PlistValue::Boolean(false));
    preset.Set("<key & more>", PlistValue::String("x"));
    preset.Set("", PlistValue::String("empty key"));
    preset.Set("\xC3\xA9t\xC3\xA9", PlistValue::Data(Bytes(200)));
    preset.Set("list", PlistValue::Array({PlistValue::Integer(1), PlistValue::Real(2.5), PlistValue::String("x"),
                                          PlistValue::Array(), PlistValue::Dictionary(), PlistValue::Data(Bytes(100))}));
    // The preset as built so far is copied three levels down inside itself.
    preset.Set("nested", Nested(preset, 3));
    cases.push_back({"preset", preset});
    // 256 levels is the deepest a value may be written; one level more is refused in
    // RefusesValuesWithoutAnXmlForm.
    cases.push_back({"deepest", Nested(PlistValue::Integer(7), 256)});
    return cases;
}

}  // namespace

TEST(XmlPlist, WritesWhatLibplistWritesAndBothReadItTheSame) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string xml = Xml(c.value);
        // The text must match libplist's byte for byte before either reading is checked.
        ASSERT_EQ(xml, libplist_reference::XmlOf(c.value));

        // The text is read with this library's reader here, and with libplist's just below.
        const auto [read, status] = SxPlatform::PlistFromText(xml);
        ASSERT_TRUE(status.ok()) << status.message;
        const Tree parsed = TreeOfXml(xml);
        ASSERT_NE(parsed, nullptr);
        // The reference value is libplist's reading of the same text, turned back into a
        // PlistValue.
        const PlistValue reference = ValueOf(static_cast<plist_t>(parsed.get()));
        // Both readers give a value that writes the same text again (reals
        // that are not a number included), and the same value.
        EXPECT_EQ(Xml(read), xml);
        EXPECT_EQ(Xml(reference), xml);
        // NaN never equals itself, so values holding one are compared only through their text
        // above.
        if (xml.find("nan") == std::string::npos) {
            EXPECT_TRUE(read == reference);
        }
    }
}

// A binary property list still reads through libplist, as libplist reads it.
TEST(XmlPlist, BinaryListsReadAsLibplistReadsThem) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Tree owns the libplist node built from the value and frees it when it goes out of scope.
        const Tree root(NodeOf(c.value));
        char* bin = nullptr;
        uint32_t length = 0;
        plist_to_bin(static_cast<plist_t>(root.get()), &bin, &length);
        // The buffer libplist allocated is copied out and then freed with libplist's own function.
        const std::string bytes(bin, length);
        plist_to_bin_free(bin);
        plist_t parsed = nullptr;
        plist_from_bin(bytes.data(), uint32_t(bytes.size()), &parsed);
        // held frees the parsed tree at the end of each case.
        const Tree held(parsed);
        // PlistFromText takes the binary bytes as well, not only XML.
        const auto read = SxPlatform::PlistFromText(bytes);
        ASSERT_TRUE(read.status.ok());
        // The values are compared through their written text so that cases holding NaN still
        // compare.
        EXPECT_EQ(Xml(read.value), Xml(ValueOf(parsed)));
    }
}

// Data given by a blob is written as the bytes it gives; the writer used to
// read such a value as held bytes that are not there.
TEST(XmlPlist, WritesStreamedDataAsItsBytes) {
    const std::string bytes = Bytes(300);
    const auto blob = std::make_shared<SxPlatform::BorrowedBlob>(bytes);
    PlistValue dict = PlistValue::Dictionary();
    dict.Set("streamed", PlistValue::StreamedData(blob, true));
    PlistValue held = PlistValue::Dictionary();
    held.Set("streamed", PlistValue::Data(bytes));
    // A streamed value must give the same text as a held value with the same 300 bytes, including
    // the line breaks in the base64.
    EXPECT_EQ(Xml(dict), Xml(held));
}

TEST(XmlPlist, RefusesValuesWithoutAnXmlForm) {
    PlistValue badKey = PlistValue::Dictionary();
    // The byte 0xFF never occurs in UTF-8, so this key is refused.
    badKey.Set("\xFF", PlistValue::Integer(1));
    // Each case pairs a value that has no XML form with the reason the writer gives: the empty
    // value, an embedded NUL, a cut-off UTF-8 sequence four levels down, a bad key, and 257
    // levels.
    const std::pair<PlistValue, std::string_view> cases[] = {
        {PlistValue(), "a value is null"},
        {PlistValue::Array({PlistValue::Integer(1), PlistValue()}), "a value is null"},
        {PlistValue::String(std::string("a\0b", 3)), "a string is not UTF-8 text without NUL characters"},
        {Nested(PlistValue::String("\xC3"), 4), "a string is not UTF-8 text without NUL characters"},
        {badKey, "a key is not UTF-8 text without NUL characters"},
        {Nested(PlistValue::Integer(7), 257), "it is nested deeper than 256 levels"},
    };
    for (const auto& [value, why] : cases) {
        // A refusal writes no text at all, not even a prefix of the list.
        const auto [xml, status] = SxPlatform::PlistToXml(value);
        EXPECT_EQ(status.code, XmlPlistError::Unwritable) << why;
        EXPECT_EQ(status.message, "the property list cannot be written: " + std::string(why));
        EXPECT_TRUE(xml.empty()) << why;
    }
}

// Texts other writers lay out differently read as libplist reads them.
TEST(XmlPlist, ReadsOtherLayouts) {
    // These layouts are accepted though this writer never produces them: an XML declaration,
    // comments before and after, an element written as an open and close pair, spaces around an
    // integer, a plus sign, -inf, an exponent, character references, base64 split over lines, and
    // a date inside spaces.
    const std::pair<std::string_view, PlistValue> cases[] = {
        {"<?xml version=\"1.0\"?><!-- a comment --><plist version=\"1.0\"><true></true></plist>",
         PlistValue::Boolean(true)},
        {"<plist><array><integer> 42 </integer><integer>+7</integer><real>-inf</real><real>1E3</real>"
         "<string/><data/><string>&#233;&#x1F600;&quot;&apos;</string></array></plist>\n<!-- after -->\n",
         PlistValue::Array({PlistValue::Integer(42), PlistValue::Integer(7), PlistValue::Real(-INFINITY),
                            PlistValue::Real(1000.0), PlistValue::String(""), PlistValue::Data(""),
                            PlistValue::String("\xC3\xA9\xF0\x9F\x98\x80\"'")})},
        {"<plist><dict><key></key><data>\n  QUJD\r\n  RA==\n</data><key>d</key><date> 2001-01-01T00:00:00Z </date>"
         "</dict></plist>",
         [] {
             PlistValue dict = PlistValue::Dictionary();
             dict.Set("", PlistValue::Data("ABCD"));
             // Date(0, 0) is 2001-01-01T00:00:00Z, the moment dates count from.
             dict.Set("d", PlistValue::Date(0, 0));
             return dict;
         }()},
    };
    for (const auto& [text, expected] : cases) {
        const auto [read, status] = SxPlatform::PlistFromText(text);
        ASSERT_TRUE(status.ok()) << text << ": " << status.message;
        EXPECT_TRUE(read == expected) << text;
        // libplist must read the same text to the same value, so both readers agree on each
        // layout.
        const Tree parsed = TreeOfXml(std::string(text));
        ASSERT_NE(parsed, nullptr) << text;
        EXPECT_TRUE(ValueOf(static_cast<plist_t>(parsed.get())) == expected) << text;
    }
}

TEST(XmlPlist, RefusalsNameTheirReason) {
    // 2000 spaces after the binary header make a list with no sound structure.
    const std::string junk(2000, ' ');
    std::string nested = "<plist>";
    // This builds 100000 opening arrays, far past the 256 levels allowed, and the reader must stop
    // at the limit with a reason.
    for (int i = 0; i < 100000; ++i) nested += "<array>";
    // A refusal inside a dictionary names the key when the value has one, as in "the value of
    // "d"", and otherwise speaks of "a value". 9223372036854775808 is one past INT64_MAX, and a
    // hexadecimal integer or a decimal comma is refused.
    const std::pair<std::string, std::string_view> cases[] = {
        {"", "it is not a property list"},
        {"not xml", "it is not a property list"},
        {"<plist></plist>", "the property list holds no value"},
        {"<plist><true/>", "the property list does not end"},
        {"<plist><true/></plist>x", "there is text after the property list"},
        {nested, "the property list is nested deeper than 256 levels"},
        {"<plist><string>\xFF</string></plist>", "a value is not UTF-8 text without NUL characters"},
        {"<plist><string>&#0;</string></plist>", "a value is malformed"},
        {"<plist><string>&bogus;</string></plist>", "a value is malformed"},
        {"<plist><dict><key>\xC0\x80</key><true/></dict></plist>", "a key is not UTF-8 text without NUL characters"},
        {"<plist><data>@@@@</data></plist>", "a value is not sound base64"},
        {"<plist><dict><key>d</key><data>QQ=</data></dict></plist>", "the value of \"d\" is not sound base64"},
        {"<plist><integer>9223372036854775808</integer></plist>", "a value is not a whole number in range"},
        {"<plist><integer>0x10</integer></plist>", "a value is not a whole number in range"},
        {"<plist><integer/></plist>", "a value is malformed"},
        {"<plist><real>abc</real></plist>", "a value is not a number"},
        {"<plist><real>1e400</real></plist>", "a value is not a number"},
        {"<plist><real>1,5</real></plist>", "a value is not a number"},
        {"<plist><date>2009-02-30T00:00:00Z</date></plist>", "a value is not a date in range"},
        {"<plist><date>1800-01-01T00:00:00Z</date></plist>", "a value is not a date in range"},
        {"<plist><date>2009-02-13 23:31:30</date></plist>", "a value is not a date in range"},
        {"<plist><true>x</true></plist>", "a value is malformed"},
        {"<plist><dict><key>a</key><true/><key>a</key><false/></dict></plist>", "the key \"a\" appears twice"},
        {"<plist><dict><key>a</key></dict></plist>", "the key \"a\" has no value"},
        {"<plist><dict><string>x</string></dict></plist>", "a dictionary value has no key"},
        {"<plist><dict><key>a</key><true/></array></plist>", "a dictionary does not end"},
        {"<plist><array><true/></dict></plist>", "an array does not end"},
        {"<plist><array><true/></plist>", "an array does not end"},
        {"<plist><dict><key>a</key><set/></dict></plist>", "the value of \"a\" has an unknown type"},
        {"<plist><array><key>a</key></array></plist>", "a value has an unknown type"},
        {"bplist00" + junk, "the binary property list is not sound"},
    };
    // Every refusal carries the Malformed code and a null value, so only the message tells the
    // reasons apart.
    for (const auto& [text, why] : cases) {
        const auto [read, status] = SxPlatform::PlistFromText(text);
        EXPECT_EQ(status.code, XmlPlistError::Malformed) << text.substr(0, 80);
        EXPECT_EQ(status.message, why) << text.substr(0, 80);
        EXPECT_TRUE(read.IsNull()) << text.substr(0, 80);
    }
}

// A desktop with a decimal comma still writes and reads a decimal point:
// libplist read "0.85" there as 0.
TEST(XmlPlist, IgnoresTheProcessLocale) {
    const char* chosen = nullptr;
    // The first of these locales that the system has installed is used, and each of them writes a
    // decimal comma.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
        if (std::setlocale(LC_ALL, name)) {
            chosen = name;
            break;
        }
    }
    // Without such a locale there is nothing to show, so the test is skipped.
    if (!chosen) GTEST_SKIP() << "no locale with a decimal comma is installed";
    PlistValue dict = PlistValue::Dictionary();
    dict.Set("strength", PlistValue::Real(0.85));
    const std::string xml = Xml(dict);
    const auto [read, status] = SxPlatform::PlistFromText(xml);
    // The C locale is restored before any assertion, since a failed ASSERT returns at once and
    // would leave the comma locale set for later tests.
    std::setlocale(LC_ALL, "C");
    // 0.85 is written with 17 significant digits and a decimal point, whatever the locale.
    EXPECT_NE(xml.find("<real>0.84999999999999998</real>"), std::string::npos) << xml;
    ASSERT_TRUE(status.ok()) << status.message;
    // It also reads back as exactly 0.85.
    EXPECT_EQ(read.Find("strength")->GetReal(), 0.85);
}
