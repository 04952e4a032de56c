// The streaming XML codec of a root dictionary: its text is what libplist
// writes for the same dictionary, and its reader gives back what it wrote,
// piece by piece, with a reason for what it refuses.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "Foundation/SxByteSink.h"
#include "Formats/SxPlistValue.h"
#include "Formats/SxXmlPlist.h"
#include "Image/Core/SxAlloc.h"

using SxPlatform::PlistValue;
using SxPlatform::XmlPlistEntry;
using SxPlatform::XmlPlistError;

namespace {

std::string Bytes(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = char((i * 37 + 11) & 0xFF);
    return bytes;
}

}  // namespace

TEST(XmlPlistStream, WritesWhatLibplistWritesAndReadsItBack) {
    // Data lengths around a whole line (51 bytes) and a partial group.
    for (size_t n : {size_t(0), size_t(1), size_t(50), size_t(51), size_t(52), size_t(4000)}) {
        const std::string data = Bytes(n);
        std::string text;
        SxPlatform::StringSink sink(&text);
        SxPlatform::XmlPlistWriter writer(sink);
        SxPlatform::BorrowedBlob blob(data);
        ASSERT_TRUE(writer.Data("a", blob));
        writer.Integer("b", -42);
        writer.String("c", "x & <y> \xC3\xA9");
        writer.Integer("d", INT64_MIN);
        ASSERT_TRUE(writer.Finish());
        EXPECT_EQ(text.size(), SxPlatform::XmlPlistWriter::FrameSize() + SxPlatform::XmlPlistWriter::DataSize("a", n) +
                                   SxPlatform::XmlPlistWriter::IntegerSize("b", -42) +
                                   SxPlatform::XmlPlistWriter::StringSize("c", "x & <y> \xC3\xA9") +
                                   SxPlatform::XmlPlistWriter::IntegerSize("d", INT64_MIN));

        PlistValue dict = PlistValue::Dictionary();
        dict.Set("a", PlistValue::Data(data));
        dict.Set("b", PlistValue::Integer(-42));
        dict.Set("c", PlistValue::String("x & <y> \xC3\xA9"));
        dict.Set("d", PlistValue::Integer(INT64_MIN));
        const auto written = SxPlatform::PlistToXml(dict);
        ASSERT_TRUE(written.status.ok());
        EXPECT_EQ(text, written.xml) << n;

        // Read back in pieces of 7 bytes.
        std::string_view rest = text;
        auto [entries, read] = SxPlatform::ReadXmlPlistDictionary(
            [&rest](char* out, size_t want) {
                const size_t k = std::min({want, rest.size(), size_t(7)});
                rest.copy(out, k);
                rest.remove_prefix(k);
                return int64_t(k);
            },
            7);
        ASSERT_TRUE(read.ok()) << read.message;
        ASSERT_EQ(entries.size(), 4u);
        EXPECT_EQ(entries["a"].kind, XmlPlistEntry::Kind::Data);
        EXPECT_EQ(entries["a"].data.view(), data);
        EXPECT_EQ(entries["b"].integer, -42);
        EXPECT_EQ(entries["c"].text, "x & <y> \xC3\xA9");
        EXPECT_EQ(entries["d"].integer, INT64_MIN);  // was refused as out of range
    }
}

TEST(XmlPlistStream, RefusalsNameTheirReason) {
    struct Case {
        std::string_view text;
        XmlPlistError code;
        std::string_view message;
    };
    const Case cases[] = {
        {"not xml", XmlPlistError::Malformed, "it is not a property list"},
        {"<plist><array/></plist>", XmlPlistError::Malformed, "its root is not a dictionary"},
        {"<plist><dict><key>a</key><integer>1</integer><key>a</key><integer>2</integer></dict></plist>",
         XmlPlistError::Malformed, "the key \"a\" appears twice"},
        {"<plist><dict/></plist>x", XmlPlistError::Malformed, "there is text after the property list"},
    };
    for (const Case& c : cases) {
        const auto read = SxPlatform::ReadXmlPlistDictionary(c.text);
        EXPECT_EQ(read.status.code, c.code) << c.text;
        EXPECT_EQ(read.status.message, c.message) << c.text;
    }
    const auto failed = SxPlatform::ReadXmlPlistDictionary([](char*, size_t) { return int64_t(-1); });
    EXPECT_EQ(failed.status.code, XmlPlistError::ReadFailed);
}

// Decoded data grows where it is: the bytes already written never move (the
// pictures in them are read right after, and moved pages can be slow to read
// again), start on a huge-page boundary, and a part given back reads as zeros
// while the rest stays.
TEST(XmlPlistStream, DecodedDataGrowsWhereItIsAndGivesBackWhatIsRead) {
    SxPlatform::XmlPlistData data;
    ASSERT_TRUE(data.Reserve(10));
    const uint8_t* start = data.end();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(start) % kSxHugePageBytes, 0u);
    const std::string chunk = Bytes(3 << 20);
    for (int i = 0; i < 6; ++i) {  // past several doublings
        ASSERT_TRUE(data.Reserve(chunk.size()));
        std::memcpy(data.end(), chunk.data(), chunk.size());
        data.Grow(chunk.size());
        ASSERT_EQ(reinterpret_cast<const uint8_t*>(data.view().data()), start) << i;
    }
    const std::string_view all = data.view();
    ASSERT_EQ(all.size(), 6 * chunk.size());
    data.Release(all.substr(100, 2 * chunk.size()));
    const std::string_view after = data.view();
    EXPECT_EQ(after.substr(0, 100), std::string_view(chunk).substr(0, 100));
    const size_t firstWhole = 4096, lastWhole = (100 + 2 * chunk.size()) / 4096 * 4096;
    EXPECT_EQ(after.substr(firstWhole, lastWhole - firstWhole).find_first_not_of('\0'), std::string_view::npos);
    EXPECT_EQ(after.substr(2 * chunk.size() + 4096), (chunk + chunk + chunk + chunk).substr(4096));
    EXPECT_FALSE(data.Reserve(SIZE_MAX / 2));  // more than any element may hold
}

// Where the process's address space is limited, decoded data still has room:
// less is set aside, and an element beyond it is refused rather than written
// past the end.
TEST(XmlPlistStream, DecodedDataFitsALimitedAddressSpace) {
#if defined(VELORA_ADDRESS_SANITIZER) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory needs an unlimited address space";
#else
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{size_t(64) << 30, size_t(64) << 30};  // below the 128 GiB set aside without a limit
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
        SxPlatform::XmlPlistData data;
        const std::string chunk = Bytes(5 << 20);
        if (!data.Reserve(chunk.size())) ::_exit(3);
        std::memcpy(data.end(), chunk.data(), chunk.size());
        data.Grow(chunk.size());
        if (data.view() != chunk) ::_exit(4);
        if (data.Reserve(size_t(64) << 30)) ::_exit(5);  // more than was set aside
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}
