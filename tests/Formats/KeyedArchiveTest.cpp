/*
 * Tests the keyed-archive writer and readers by round trips, by reading the written bytes with
 * libplist directly, and by reading fixture archives and hand-built or altered bytes. Archive and
 * Value wrap one write or read and check that success and failure are reported consistently.
 * SampleTree and DataTree supply trees covering every value kind, and Parsed walks the $objects
 * table that libplist parses. The blob tests require the streamed writer to produce exactly the
 * bytes of KeyedArchive, and the borrowing reader to give the same values as the copying one, both
 * on valid input and on altered input.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Formats/SxKeyedArchive.h"
#include "Formats/SxXmlPlist.h"
#include "support/Fixtures.h"
#include "support/ProcessorTime.h"

using SxPlatform::KeyedArchive;
using SxPlatform::KeyedArchiveError;
using SxPlatform::KeyedUnarchive;
using SxPlatform::KeyedUnarchiveRoot;
using SxPlatform::PlistValue;
using Type = PlistValue::Type;

namespace {

// The bytes of an archive the writer must be able to write.
std::string Archive(std::string_view rootKey, const PlistValue& root) {
    // Bytes must be empty exactly when the status is a failure, so a failed write can never hand
    // out a partial archive.
    SxPlatform::KeyedArchiveBytes written = KeyedArchive(rootKey, root);
    EXPECT_TRUE(written.status.ok()) << written.status.message;
    EXPECT_EQ(written.bytes.empty(), !written.status.ok());
    return std::move(written.bytes);
}

// What a read gave, or nullopt when it was refused (never without a reason).
std::optional<PlistValue> Value(const SxPlatform::KeyedArchiveRead& read) {
    // A refusal must carry a message and leave the value null; callers get nullopt and never see
    // what the reader left behind.
    if (read.status.ok()) return read.value;
    EXPECT_FALSE(read.status.message.empty());
    EXPECT_TRUE(read.value.IsNull());
    return std::nullopt;
}

// Covers each value kind the archive can hold. It includes both int64 extremes, two equal integers
// (written as one object), -0.0 for its sign, multi-byte UTF-8, data with NUL bytes, mutable and
// immutable data, empty string and data, and a null inside an array beside empty containers.
PlistValue SampleTree() {
    PlistValue inner = PlistValue::Dictionary();
    inner.Set("deep", PlistValue::Integer(-1));
    PlistValue list = PlistValue::Array({PlistValue::Integer(1), PlistValue::String("two"), PlistValue(),
                                         PlistValue::Array(), PlistValue::Dictionary()});
    PlistValue root = PlistValue::Dictionary();
    root.Set("zero", PlistValue::Integer(0));
    root.Set("big", PlistValue::Integer(std::numeric_limits<int64_t>::max()));
    root.Set("small", PlistValue::Integer(std::numeric_limits<int64_t>::min()));
    root.Set("negative", PlistValue::Integer(-70000));
    root.Set("same1", PlistValue::Integer(42));
    root.Set("same2", PlistValue::Integer(42));
    root.Set("real", PlistValue::Real(0.1));
    root.Set("negzero", PlistValue::Real(-0.0));
    root.Set("yes", PlistValue::Boolean(true));
    root.Set("no", PlistValue::Boolean(false));
    root.Set("text", PlistValue::String("Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93"));
    root.Set("empty", PlistValue::String(""));
    root.Set("data", PlistValue::Data(std::string("\0\1\2\0", 4)));
    root.Set("mutable", PlistValue::MutableData("abc"));
    root.Set("emptyData", PlistValue::Data(""));
    root.Set("list", list);
    root.Set("inner", inner);
    root.Set("null", PlistValue());
    return root;
}

// libplist read directly, to check the layout independently of our reader.
struct Parsed {
    // Stays null unless plist_from_bin fills it; the layout test asserts it is non-null before
    // walking it.
    plist_t root = nullptr;
    explicit Parsed(const std::string& bytes) { plist_from_bin(bytes.data(), uint32_t(bytes.size()), &root); }
    ~Parsed() { plist_free(root); }
    // Follows a UID into the top-level $objects array, narrowing it to libplist's 32-bit index.
    plist_t Object(uint64_t uid) const { return plist_array_get_item(plist_dict_get_item(root, "$objects"), uint32_t(uid)); }
    // Records a failure when the node is not a UID; v then stays 0.
    static uint64_t Uid(plist_t node) {
        uint64_t v = 0;
        EXPECT_EQ(plist_get_node_type(node), PLIST_UID);
        plist_get_uid_val(node, &v);
        return v;
    }
    // libplist hands back a malloc'd copy, freed here. A null result gives a placeholder, so
    // comparisons fail instead of dereferencing null.
    static std::string Str(plist_t node) {
        char* s = nullptr;
        plist_get_string_val(node, &s);
        std::string out = s ? s : "<not a string>";
        std::free(s);
        return out;
    }
    // Follows the object's $class UID to its class-info dictionary. It returns $classname first,
    // then every entry of $classes, so the expected vectors repeat the class name.
    std::vector<std::string> Classes(plist_t object) const {
        plist_t info = Object(Uid(plist_dict_get_item(object, "$class")));
        std::vector<std::string> names{Str(plist_dict_get_item(info, "$classname"))};
        plist_t list = plist_dict_get_item(info, "$classes");
        for (uint32_t i = 0; i < plist_array_get_size(list); ++i) names.push_back(Str(plist_array_get_item(list, i)));
        return names;
    }
};


// ---- Streamed writing and borrowed reading ----

// A tree with data of the sizes where the writer's length fields change,
// mutable and immutable, beside the sample tree's values.
PlistValue DataTree(const std::vector<size_t>& sizes) {
    // Entry i is named "data"+i; odd i are mutable, even i immutable.
    PlistValue root = SampleTree();
    for (size_t i = 0; i < sizes.size(); ++i) {
        std::string bytes(sizes[i], '\0');
        // The fill depends on both the position and the entry index, so no two entries hold the
        // same bytes and equal data cannot be shared.
        for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = char((k * 31 + i * 7) & 0xFF);
        root.Set("data" + std::to_string(i), i % 2 ? PlistValue::MutableData(bytes) : PlistValue::Data(bytes));
    }
    return root;
}

TEST(KeyedArchiveBlob, WritesTheSameBytesAsTheArchiver) {
    // Pairs straddle the points where a data object's length needs more bytes. For example, 14
    // still fits in the binary plist marker, 15 needs a length after it, and 255/256 and
    // 65535/65536 move that length to a wider integer.
    const std::vector<std::vector<size_t>> cases = {
        {}, {0}, {14, 15}, {255, 256}, {4095, 4096, 4097}, {65535, 65536}, {70000, 3, 300000}, {size_t(1) << 24}};
    for (const std::vector<size_t>& sizes : cases) {
        SCOPED_TRACE(sizes.size());
        const PlistValue tree = DataTree(sizes);
        const std::string expected = Archive("root", tree);
        ASSERT_FALSE(expected.empty());
        // The blob's reported size and its gathered bytes must both match the one-shot writer byte
        // for byte.
        const std::shared_ptr<const SxPlatform::ArchiveBlob> blob = SxPlatform::KeyedArchiveBlob("root", tree).blob;
        ASSERT_TRUE(blob);
        EXPECT_EQ(blob->Size(), expected.size());
        EXPECT_EQ(SxPlatform::BlobBytes(*blob), expected);
    }
}

TEST(KeyedArchiveBlob, NestsStreamedArchivesWithoutCopyingThem) {
    // An archive inside an archive inside an archive, as the layer stack
    // holds layers that hold pictures.
    const std::string pixels(200000, '\x5A');
    PlistValue image = PlistValue::Dictionary();
    // The pixels are referenced, not copied. The expected archive below holds them as immutable
    // Data where this flag is false, and as MutableData where the nested blob is streamed with
    // true.
    image.Set("imageData", PlistValue::StreamedData(std::make_shared<SxPlatform::BorrowedBlob>(pixels), false));
    const auto inner = SxPlatform::KeyedArchiveBlob("inner", image).blob;
    ASSERT_TRUE(inner);
    PlistValue layer = PlistValue::Dictionary();
    layer.Set("image", PlistValue::StreamedData(inner, true));
    layer.Set("name", PlistValue::String("top"));
    const auto outer = SxPlatform::KeyedArchiveBlob("outer", layer).blob;
    ASSERT_TRUE(outer);

    PlistValue heldImage = PlistValue::Dictionary();
    heldImage.Set("imageData", PlistValue::Data(pixels));
    PlistValue heldLayer = PlistValue::Dictionary();
    heldLayer.Set("image", PlistValue::MutableData(Archive("inner", heldImage)));
    heldLayer.Set("name", PlistValue::String("top"));
    // The three-level streamed archive must equal the one built by archiving the inner archive's
    // bytes as mutable data.
    EXPECT_EQ(SxPlatform::BlobBytes(*outer), Archive("outer", heldLayer));
    // Streamed data has no place in the archive that holds its bytes.
    const SxPlatform::KeyedArchiveBytes held = KeyedArchive("outer", layer);
    EXPECT_TRUE(held.bytes.empty());
    EXPECT_EQ(held.status.code, KeyedArchiveError::NotWritable);
}

TEST(KeyedArchiveBlob, BorrowedReadingGivesTheSameValuesAsCopying) {
    // Sizes 10, 5000, 70000 and 4096 become data0 to data3; data1 and data3 are mutable.
    const std::string bytes = Archive("root", DataTree({10, 5000, 70000, 4096}));
    const std::optional<PlistValue> copied = Value(KeyedUnarchiveRoot(bytes, "root"));
    const std::optional<PlistValue> borrowed = Value(SxPlatform::KeyedUnarchiveRootBorrowing(bytes, "root"));
    ASSERT_TRUE(copied && borrowed);
    EXPECT_EQ(*copied, *borrowed);
    // The large data are views into the bytes, the small ones copies.
    const std::string_view large = *borrowed->Find("data2")->GetData();
    // data2 (70000 bytes) must lie wholly inside the archive bytes, so it is a view and bytes must
    // outlive borrowed.
    EXPECT_GE(large.data(), bytes.data());
    EXPECT_LE(large.data() + large.size(), bytes.data() + bytes.size());
    const std::string_view small = *borrowed->Find("data0")->GetData();
    // data0 (10 bytes) must point outside the archive, so it was copied.
    EXPECT_FALSE(small.data() >= bytes.data() && small.data() < bytes.data() + bytes.size());
    EXPECT_TRUE(borrowed->Find("data1")->IsMutableData());

    // Altered copies read alike both ways (or are refused both ways).
    for (size_t at = 0; at < bytes.size(); at += bytes.size() / 97 + 1) {
        std::string altered = bytes;
        altered[at] = char(altered[at] ^ 0x5A);
        const std::optional<PlistValue> a = Value(KeyedUnarchiveRoot(altered, "root"));
        const std::optional<PlistValue> b = Value(SxPlatform::KeyedUnarchiveRootBorrowing(altered, "root"));
        // Both readers must agree on refusing; where both read, the values must be equal.
        ASSERT_EQ(a.has_value(), b.has_value()) << at;
        if (a) {
            EXPECT_EQ(*a, *b) << at;
        }
    }
}

TEST(KeyedArchiveBlob, ObjectsSharingTheirBytesAreReadWithoutBorrowing) {
    // Two offsets into one large data object: the second points inside it.
    std::string bytes = Archive("root", DataTree({5000}));
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    // The trailer is the last 32 bytes, as ArrayOfReferences writes it. Byte 6 is the offset size,
    // bytes 8 to 15 hold the object count and bytes 24 to 31 the offset table's position, all
    // big-endian.
    const unsigned offsetSize = data[size - 26];
    uint64_t table = 0;
    for (int i = 0; i < 8; ++i) table = (table << 8) | data[size - 8 + i];
    uint64_t count = 0;
    for (int i = 0; i < 8; ++i) count = (count << 8) | data[size - 24 + i];
    // Find the data object and point the last object into its middle.
    uint64_t dataOffset = 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t offset = 0;
        for (unsigned k = 0; k < offsetSize; ++k) offset = (offset << 8) | data[table + i * offsetSize + k];
        // A data marker followed by a two-byte length integer picks out the 5000-byte data object,
        // the only data here long enough to need it.
        if (data[offset] == 0x4F && data[offset + 1] == 0x11) dataOffset = offset;
    }
    ASSERT_NE(dataOffset, 0u);
    // The last object's offset is rewritten to land 100 bytes into that data object's body, so two
    // table entries overlap the same bytes.
    const uint64_t inside = dataOffset + 100;
    for (unsigned k = 0; k < offsetSize; ++k)
        data[table + (count - 1) * offsetSize + k] = uint8_t(inside >> (8 * (offsetSize - 1 - k)));
    // Only agreement is required: both readers read the altered bytes or both refuse them.
    const std::optional<PlistValue> a = Value(KeyedUnarchive(bytes));
    const std::optional<PlistValue> b = Value(SxPlatform::KeyedUnarchiveRootBorrowing(bytes, "root"));
    EXPECT_EQ(a.has_value(), b.has_value());
}

}  // namespace

TEST(KeyedArchive, RoundTripKeepsEveryValue) {
    const PlistValue tree = SampleTree();
    const std::string bytes = Archive("root", tree);
    ASSERT_FALSE(bytes.empty());
    const std::optional<PlistValue> back = Value(KeyedUnarchiveRoot(bytes, "root"));
    ASSERT_TRUE(back.has_value());
    // Equality covers every value; the next checks cover what it may not show, namely mutability,
    // the sign of zero and an explicit null.
    EXPECT_TRUE(*back == tree);
    EXPECT_TRUE(back->Find("mutable")->IsMutableData());
    EXPECT_FALSE(back->Find("data")->IsMutableData());
    // -0.0 equals 0.0 as a double, so the sign is checked on its own.
    EXPECT_TRUE(std::signbit(*back->Find("negzero")->ToDouble()));
    EXPECT_EQ(back->Find("null")->GetType(), Type::Null);
}

TEST(KeyedArchive, WritesTheArchiverLayout) {
    PlistValue dict = PlistValue::Dictionary();
    dict.Set("width", PlistValue::Integer(2));
    dict.Set("height", PlistValue::Integer(2));
    dict.Set("imageData", PlistValue::Data("\xFF\xFF\xFF\xFF"));
    dict.Set("image", PlistValue::MutableData("xyz"));
    const Parsed p(Archive("ImageDictionaryKey", dict));
    ASSERT_NE(p.root, nullptr);
    EXPECT_EQ(Parsed::Str(plist_dict_get_item(p.root, "$archiver")), "NSKeyedArchiver");
    uint64_t version = 0;
    plist_get_uint_val(plist_dict_get_item(p.root, "$version"), &version);
    // Besides the "NSKeyedArchiver" name, the version must be 100000 and object 0 the "$null"
    // placeholder, as readers of this format expect.
    EXPECT_EQ(version, 100000u);
    EXPECT_EQ(Parsed::Str(p.Object(0)), "$null");

    const uint64_t rootUid = Parsed::Uid(plist_dict_get_item(plist_dict_get_item(p.root, "$top"), "ImageDictionaryKey"));
    plist_t object = p.Object(rootUid);
    ASSERT_EQ(plist_get_node_type(object), PLIST_DICT);
    // The class name comes first, then the $classes chain from the most derived class to NSObject.
    EXPECT_EQ(p.Classes(object), (std::vector<std::string>{"NSMutableDictionary", "NSMutableDictionary", "NSDictionary", "NSObject"}));
    plist_t keys = plist_dict_get_item(object, "NS.keys");
    plist_t values = plist_dict_get_item(object, "NS.objects");
    ASSERT_EQ(plist_array_get_size(keys), 4u);
    ASSERT_EQ(plist_array_get_size(values), 4u);
    uint64_t widthUid = 0, heightUid = 0;
    // Keys and values are parallel arrays of UIDs; each key UID resolves to a string object.
    for (uint32_t i = 0; i < 4; ++i) {
        const std::string key = Parsed::Str(p.Object(Parsed::Uid(plist_array_get_item(keys, i))));
        plist_t value = p.Object(Parsed::Uid(plist_array_get_item(values, i)));
        if (key == "width") widthUid = Parsed::Uid(plist_array_get_item(values, i));
        if (key == "height") heightUid = Parsed::Uid(plist_array_get_item(values, i));
        if (key == "imageData") {
            // Immutable data is stored inline.
            ASSERT_EQ(plist_get_node_type(value), PLIST_DATA);
            uint64_t n = 0;
            const char* d = plist_get_data_ptr(value, &n);
            EXPECT_EQ(std::string(d, n), "\xFF\xFF\xFF\xFF");
        }
        if (key == "image") {
            // Mutable data is an NSMutableData object holding "NS.data".
            ASSERT_EQ(plist_get_node_type(value), PLIST_DICT);
            EXPECT_EQ(plist_get_node_type(plist_dict_get_item(value, "NS.data")), PLIST_DATA);
            EXPECT_EQ(p.Classes(value), (std::vector<std::string>{"NSMutableData", "NSMutableData", "NSData", "NSObject"}));
        }
    }
    // Equal numbers are one object.
    EXPECT_NE(widthUid, 0u);
    // width and height are both 2, so the writer stores one number object and both refer to it.
    EXPECT_EQ(widthUid, heightUid);
}

TEST(KeyedArchive, ReadsTheMacArchiverForms) {
    // KeyedUnarchive with no key gives the whole $top dictionary, so both "root" and "second" are
    // reachable.
    const std::optional<PlistValue> top = Value(KeyedUnarchive(ReadFixture("keyed-archive/mac-forms.bplist")));
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(*top->Find("second")->GetString(), "hello");
    const PlistValue& root = *top->Find("root");
    ASSERT_EQ(root.GetType(), Type::Dictionary);
    EXPECT_EQ(root.Count(), 12u);
    EXPECT_EQ(root.Find("count")->ToInt32(), 7);
    EXPECT_EQ(root.Find("same")->ToInt32(), 7);
    EXPECT_EQ(root.Find("negative")->ToInt64(), -5);
    EXPECT_EQ(root.Find("ratio")->ToDouble(), 0.5);
    EXPECT_EQ(root.Find("flag")->ToBool(), true);
    EXPECT_EQ(*root.Find("name")->GetString(), "Velora \xE2\x9C\x93");
    EXPECT_EQ(*root.Find("mutableName")->GetString(), "layer");
    EXPECT_EQ(*root.Find("blob")->GetData(), std::string_view("\0\1\2", 3));
    EXPECT_EQ(*root.Find("mutableBlob")->GetData(), "abc");
    EXPECT_TRUE(root.Find("mutableBlob")->IsMutableData());
    const PlistValue& list = *root.Find("list");
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.At(0)->ToInt32(), 1);
    EXPECT_EQ(*list.At(1)->GetString(), "two");
    EXPECT_TRUE(list.At(2)->IsNull());
    EXPECT_EQ(root.Find("nested")->Find("inner")->ToInt32(), 1);
    EXPECT_TRUE(root.Find("nothing")->IsNull());
}

TEST(KeyedArchive, ReadsFourAndEightByteReals) {
    const std::optional<PlistValue> root = Value(KeyedUnarchiveRoot(ReadFixture("keyed-archive/mac-real4.bplist"), "root"));
    ASSERT_TRUE(root.has_value());
    // opacity is stored as a four-byte real and scale as an eight-byte one.
    EXPECT_EQ(root->Find("opacity")->ToFloat(), 0.75f);
    EXPECT_EQ(root->Find("scale")->ToDouble(), 1.5);
}

// NSArrays that each hold the next one twice, 64 deep: every object is
// decoded once and shared where it is referred to, so the archive reads at
// once though written out it would hold 2^64 items (the archive fuzzer,
// whose seed it is, walks it the same way).
TEST(KeyedArchive, SharesWhatOneObjectDecodesTo) {
    const std::optional<PlistValue> root =
        Value(KeyedUnarchiveRoot(ReadFixture("keyed-archive/nested-shared.bplist"), "root"));
    ASSERT_TRUE(root.has_value());
    const PlistValue* level = &*root;
    for (int depth = 0; depth < 64; ++depth) {
        ASSERT_EQ(level->Count(), 2u) << depth;
        // At every level the two children must yield equal item lists, since they are one decoded
        // object.
        EXPECT_EQ(level->At(0)->GetItems(), level->At(1)->GetItems()) << depth;
        level = level->At(0);
    }
    ASSERT_NE(level->GetString(), nullptr);
    EXPECT_EQ(*level->GetString(), "leaf");
}

TEST(KeyedArchive, RefusesDamagedArchives) {
    const std::pair<const char*, KeyedArchiveError> cases[] = {
        {"bad-cycle", KeyedArchiveError::Damaged},          {"bad-uid-range", KeyedArchiveError::Damaged},
        {"bad-key-type", KeyedArchiveError::Damaged},       {"bad-unknown-class", KeyedArchiveError::Damaged},
        {"bad-archiver", KeyedArchiveError::NotAnArchive},  {"bad-top-not-uid", KeyedArchiveError::Damaged},
        {"bad-expanding", KeyedArchiveError::Damaged},      {"bad-deep", KeyedArchiveError::Damaged},
    };
    for (const auto& [name, code] : cases) {
        SCOPED_TRACE(name);
        SxPlatform::KeyedArchiveRead read;
        // Each refusal must also be quick: five seconds of processor time bounds cycles, deep
        // nesting and expansion.
        const double seconds = ProcessorSeconds(
            [&] { read = KeyedUnarchive(ReadFixture(std::string("keyed-archive/") + name + ".bplist")); });
        EXPECT_EQ(read.status.code, code);
        // The message is always the fixed text for the code, never one specific to the fixture.
        EXPECT_EQ(read.status.message, SxPlatform::KeyedArchiveStatusOf(code).message);
        EXPECT_TRUE(read.value.IsNull());
        EXPECT_LT(seconds, 5.0);
    }
    EXPECT_EQ(SxPlatform::KeyedArchiveStatusOf(KeyedArchiveError::Damaged).message, "The keyed archive is damaged.");
}

// A keyed archive whose root is an array of `count` references to one
// string, written byte by byte as a binary property list with one-byte
// references (as the property-list writers store equal references once).
namespace {
// The $objects array holds $null, the NSArray dictionary, the string "x" and the class dictionary.
// The NSArray's NS.objects holds count one-byte references to a single UID object pointing at "x",
// so each extra element costs one byte.
std::string ArrayOfReferences(uint32_t count) {
    auto ascii = [](const std::string& text) {
        std::string o;
        if (text.size() < 15) {
            // Names shorter than 15 bytes carry their length in the marker's low nibble.
            o += char(0x50 | text.size());
        } else {
            // Longer names (here "NSKeyedArchiver", 15 bytes) need a separate one-byte integer for
            // the length, which limits this helper to 255 bytes.
            o += char(0x5F);
            o += char(0x10);
            o += char(text.size());
        }
        o.append(text);
        return o;
    };
    auto uid = [](uint8_t v) { return std::string{char(0x80), char(v)}; };
    // A marker and the bytes after it (references, a count).
    auto refs = [](std::initializer_list<int> list) {
        std::string o;
        for (int r : list) o += char(r);
        return o;
    };
    std::vector<std::string> objects(22);
    objects[0] = refs({0xD4, 1, 2, 3, 4, 5, 6, 7, 8});
    objects[1] = ascii("$archiver");
    objects[2] = ascii("$top");
    objects[3] = ascii("$objects");
    objects[4] = ascii("$version");
    objects[5] = ascii("NSKeyedArchiver");
    objects[6] = refs({0xD1, 9, 10});
    objects[7] = refs({0xA4, 11, 12, 18, 19});
    objects[8] = std::string("\x12\x00\x01\x86\xA0", 5);  // 100000
    objects[9] = ascii("root");
    objects[10] = uid(1);
    objects[11] = ascii("$null");
    objects[12] = refs({0xD2, 13, 16, 14, 17});
    objects[13] = ascii("NS.objects");
    // The element count follows the array marker as a four-byte integer, so one million fits.
    objects[14] = refs({0xAF, 0x12, int(count >> 24), int(count >> 16 & 0xFF), int(count >> 8 & 0xFF), int(count & 0xFF)});
    objects[14].append(count, char(15));
    objects[15] = uid(2);
    objects[16] = ascii("$class");
    objects[17] = uid(3);
    objects[18] = ascii("x");
    objects[19] = refs({0xD1, 20, 21});
    objects[20] = ascii("$classname");
    objects[21] = ascii("NSArray");
    std::string bytes = "bplist00";
    std::vector<uint32_t> offsets;
    for (const std::string& o : objects) {
        offsets.push_back(uint32_t(bytes.size()));
        bytes += o;
    }
    const uint64_t table = bytes.size();
    // Each offset is written as four big-endian bytes, matching the offset size recorded in the
    // trailer.
    for (uint32_t o : offsets) bytes += std::string{char(o >> 24), char(o >> 16), char(o >> 8), char(o)};
    std::string trailer(32, '\0');
    trailer[6] = 4;  // offset size
    trailer[7] = 1;  // reference size
    // Only the low byte of the count is written; 22 objects fit, and one-byte references cannot
    // address more than 256 anyway.
    trailer[15] = char(objects.size());
    // The offset table's position goes into the trailer's last eight bytes, big-endian.
    for (int i = 0; i < 8; ++i) trailer[size_t(24 + i)] = char(table >> (8 * (7 - i)));
    bytes.append(trailer);
    return bytes;
}
}  // namespace

// What a reader may build is bounded by the bytes it is given: an array of a
// million references to one object (about one byte each) is refused before
// anything is built, while an ordinary array reads.
TEST(KeyedArchive, RefusesArchivesThatExpandFarBeyondTheirSize) {
    const std::string small = ArrayOfReferences(1000);
    const std::optional<PlistValue> root = Value(KeyedUnarchiveRoot(small, "root"));
    ASSERT_TRUE(root.has_value());
    // The small array must read fully, every element resolving to the shared "x".
    ASSERT_EQ(root->Count(), 1000u);
    EXPECT_EQ(*root->At(999)->GetString(), "x");

    const std::string dense = ArrayOfReferences(1000000);
    // A million one-byte references stay under 3 MiB, far smaller than a million decoded values
    // would be.
    EXPECT_LT(dense.size(), size_t(3) << 20);
    // The copying reader, the borrowing reader and the text plist reader must all refuse the dense
    // array.
    EXPECT_FALSE(Value(KeyedUnarchive(dense)).has_value());
    EXPECT_FALSE(Value(SxPlatform::KeyedUnarchiveRootBorrowing(dense, "root")).has_value());
    EXPECT_EQ(SxPlatform::PlistFromText(dense).status.code, SxPlatform::XmlPlistError::Malformed);
}

TEST(KeyedArchive, DoesNotWriteNumbersItCannotKeep) {
    const auto refused = [](const SxPlatform::KeyedArchiveBytes& written) {
        // A refusal needs all three at once: no bytes, NotWritable and the fixed message.
        return written.bytes.empty() && written.status.code == KeyedArchiveError::NotWritable &&
               written.status.message == "The keyed archive cannot hold one of its values.";
    };
    EXPECT_TRUE(refused(KeyedArchive("x", PlistValue::Real(std::nan("")))));
    EXPECT_TRUE(refused(KeyedArchive("x", PlistValue::Array({PlistValue::Real(INFINITY)}))));
    // 1e308 is finite and so is written; only NaN and infinity are refused.
    EXPECT_TRUE(KeyedArchive("x", PlistValue::Real(1e308)).status.ok());
    // A string with an embedded NUL is refused.
    EXPECT_TRUE(refused(KeyedArchive("x", PlistValue::String(std::string("a\0b", 3)))));
    // None of these is well-formed UTF-8, and each is refused as a string value, as a dictionary
    // key and as the root key.
    for (const char* bad : {"\xFF", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
        EXPECT_TRUE(refused(KeyedArchive("x", PlistValue::String(bad)))) << bad;
        PlistValue dict;
        dict.Set(bad, PlistValue::Integer(1));
        EXPECT_TRUE(refused(KeyedArchive("x", dict))) << bad;
        EXPECT_TRUE(refused(KeyedArchive(bad, PlistValue()))) << bad;
    }
    // Well-formed four-byte and two-byte UTF-8 sequences are accepted.
    EXPECT_TRUE(KeyedArchive("x", PlistValue::String("\xF0\x9F\x98\x80 \xC3\xA9")).status.ok());
}

TEST(KeyedArchive, RefusesBytesThatAreNoArchive) {
    const std::string plainPlist = [] {
        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, "width", plist_new_uint(3));
        char* out = nullptr;
        uint32_t n = 0;
        plist_to_bin(dict, &out, &n);
        std::string s(out, n);
        plist_to_bin_free(out);
        plist_free(dict);
        return s;
    }();
    // The cases are empty input, zero bytes, an XML plist, and a binary plist lacking the archiver
    // keys; all are "not an archive" rather than damaged.
    for (const std::string& bytes : {std::string(), std::string(100, '\0'),
                                     std::string("<?xml version=\"1.0\"?><plist><dict/></plist>"), plainPlist}) {
        const SxPlatform::KeyedArchiveRead read = KeyedUnarchive(bytes);
        EXPECT_EQ(read.status.code, KeyedArchiveError::NotAnArchive);
        EXPECT_EQ(read.status.message, "This is not a keyed archive.");
    }
    // A binary property list cut short is a damaged one.
    EXPECT_EQ(KeyedUnarchive(std::string("bplist00")).status.code, KeyedArchiveError::Damaged);
    // The root of a valid archive under a missing key is a null value, not a failure.
    const std::optional<PlistValue> missing = Value(KeyedUnarchiveRoot(Archive("a", PlistValue::Integer(1)), "b"));
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->IsNull());
}

// A dictionary key holding a NUL character (found by fuzzing) is refused:
// libplist would abort the whole program on it.
TEST(KeyedArchive, RefusesKeysWithNulCharacters) {
    // The second key's non-ASCII letter makes the writer store it as UTF-16, shown by the
    // big-endian byte pairs searched for below.
    for (const char* key : {"wxyz", "w\xC3\xA9xyz"}) {  // stored as ASCII and as UTF-16
        std::string bytes = Archive(key, PlistValue::Integer(7));
        ASSERT_TRUE(Value(KeyedUnarchive(bytes)).has_value());
        const bool ascii = key[1] == 'x';
        const std::string stored = ascii ? std::string("wxyz") : std::string("\0w\0\xE9\0x", 6);
        const size_t at = bytes.find(stored);
        ASSERT_NE(at, std::string::npos) << key;
        // In the ASCII key this replaces "x"; in the UTF-16 key it zeroes the byte of the accented
        // letter, turning that character into U+0000.
        bytes[at + (ascii ? 1 : 3)] = '\0';
        EXPECT_FALSE(Value(KeyedUnarchive(bytes)).has_value()) << key;
    }
}

// Every truncation and many single-byte changes of a valid archive either
// decode or are refused; none may crash (the sanitizers watch).
TEST(KeyedArchive, SurvivesTruncatedAndAlteredBytes) {
    const std::string bytes = Archive("root", SampleTree());
    // Every prefix shorter than the archive, from empty upward, is read.
    for (size_t n = 0; n < bytes.size(); ++n) (void)Value(KeyedUnarchive(std::string_view(bytes).substr(0, n)));
    uint32_t seed = 1;
    for (size_t i = 0; i < bytes.size(); ++i) {
        for (int k = 0; k < 4; ++k) {
            std::string altered = bytes;
            // A fixed linear congruential sequence keeps the altered bytes the same on every run;
            // its top byte is the replacement.
            seed = seed * 1664525u + 1013904223u;
            altered[i] = char(seed >> 24);
            (void)Value(KeyedUnarchive(altered));
        }
    }
    SUCCEED();
}

TEST(PlistValue, NumbersConvertOnlyWithinRange) {
    struct Case {
        PlistValue value;
        std::optional<int32_t> asInt32;
        std::optional<bool> asBool;
    };
    // Reals truncate toward zero (3.9 gives 3, -3.9 gives -3). Out-of-range values give no int32,
    // and NaN, strings, data and null give neither an int32 nor a bool.
    const Case cases[] = {
        {PlistValue::Integer(5), 5, true},
        {PlistValue::Integer(int64_t(INT32_MAX) + 1), std::nullopt, true},
        {PlistValue::Integer(INT32_MIN), INT32_MIN, true},
        {PlistValue::Real(3.9), 3, true},
        {PlistValue::Real(-3.9), -3, true},
        {PlistValue::Real(1e10), std::nullopt, true},
        {PlistValue::Real(std::nan("")), std::nullopt, std::nullopt},
        {PlistValue::Real(INFINITY), std::nullopt, true},
        {PlistValue::Boolean(true), 1, true},
        {PlistValue::Boolean(false), 0, false},
        {PlistValue::String("7"), std::nullopt, std::nullopt},
        {PlistValue::Data("7"), std::nullopt, std::nullopt},
        {PlistValue(), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.ToInt32(), c.asInt32);
        EXPECT_EQ(c.value.ToBool(), c.asBool);
    }
    // 1e300 is beyond float's range, and an infinite real gives no double either.
    EXPECT_FALSE(PlistValue::Real(1e300).ToFloat().has_value());
    EXPECT_FALSE(PlistValue::Real(INFINITY).ToDouble().has_value());
    EXPECT_EQ(PlistValue::Integer(-2).ToDouble(), -2.0);
}

TEST(PlistValue, CopiesDoNotShareChanges) {
    PlistValue a = PlistValue::Dictionary();
    a.Set("k", PlistValue::Integer(1));
    // b is changed after the copy, and a must keep its old key and value and gain nothing.
    PlistValue b = a;
    b.Set("k", PlistValue::Integer(2));
    b.Set("new", PlistValue::Boolean(true));
    EXPECT_EQ(a.Find("k")->ToInt32(), 1);
    EXPECT_EQ(a.Find("new"), nullptr);
    EXPECT_EQ(b.Find("k")->ToInt32(), 2);

    PlistValue list;
    list.Append(PlistValue::Integer(1));
    PlistValue copy = list;
    copy.Append(PlistValue::Integer(2));
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(copy.Count(), 2u);
    // An index past the end gives nullptr rather than failing.
    EXPECT_EQ(list.At(1), nullptr);
}

TEST(PlistValue, DecodedDataOutlivesTheArchiveBytes) {
    std::optional<PlistValue> value;
    {
        std::string bytes = Archive("d", PlistValue::Data(std::string(1000, 'x')));
        value = Value(KeyedUnarchiveRoot(bytes, "d"));
        // The archive is overwritten before its bytes go out of scope; the value read by the
        // copying reader must still hold all 1000 'x' bytes.
        bytes.assign(bytes.size(), '\0');
    }
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value->GetData(), std::string(1000, 'x'));
}
