// The layer and stack archives: round trips, the shapes written, archives
// built independently in NSKeyedArchiver's layout (fixtures/), and damaged
// archives that must leave the current stack as it was.

#include <gtest/gtest.h>

#include <cstdint>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Document/LayerManager.h"
#include "Formats/SxKeyedArchive.h"
#include "Formats/SxImageArchive.h"
#include "support/TestImages.h"

using SxPlatform::PlistValue;

namespace {

// Tests saving and reading a layer stack. LayerManager::GetDataForSave writes a keyed archive
// whose root dictionary holds one nested layer archive per index, plus activeLayer and layersSize.
// SetupFromSave, or the static ReadSave, parses that archive back against the photo's width and
// height. Fixture files, read from VELORA_SOURCE_DIR when it is set and otherwise from beside this
// source, supply archives in other shapes and damaged ones. Each damaged archive must give
// BadDocument with a message and leave the current layers, paint buffers and active index
// untouched. The fixture class owns a background image that every stack borrows, and BuildThree
// fills the stack for tests that need content.
std::string Fixture(const std::string& name) {
    std::filesystem::path dir = std::filesystem::path(__FILE__).parent_path() / "fixtures";
    if (const char* root = std::getenv("VELORA_SOURCE_DIR")) dir = std::filesystem::path(root) / "tests/Document/fixtures";
    std::ifstream in(dir / name, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << (dir / name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fixtures' pixel rule: layer i, pixel p = (255 - 40 i, 10 p + i, 20 + p, 200 - p).
std::vector<SxColorWord> FixturePixels(int i) {
    std::vector<SxColorWord> out;
    // Six pixels match the 3 x 2 photo size the fixture stacks are read at; for layer 1, pixel 2
    // is (215, 21, 22, 198).
    for (int p = 0; p < 6; ++p)
        out.push_back(SxMakeColorWord(uint8_t(255 - 40 * i), uint8_t(10 * p + i), uint8_t(20 + p), uint8_t(200 - p)));
    return out;
}

// The per-layer settings compared between stacks; pixels are compared separately with Words, and
// the defaulted == lets EXPECT_EQ compare whole vectors of summaries.
struct LayerSummary {
    std::string name;
    bool visible, selected;
    float opacity;
    int32_t mode;
    bool operator==(const LayerSummary&) const = default;
};
// Lets gtest print each summary when a comparison of summary vectors fails.
std::ostream& operator<<(std::ostream& os, const LayerSummary& s) {
    return os << "{" << s.name << " visible " << s.visible << " selected " << s.selected << " opacity " << s.opacity
              << " mode " << s.mode << "}";
}
// Collects every layer's settings in stack order from index 0 up, so two stacks compare equal only
// with the same count and order.
std::vector<LayerSummary> Summary(const LayerManager& m) {
    std::vector<LayerSummary> out;
    for (int i = 0; i < m.LayerCount(); ++i) {
        const Layer* l = m.LayerAt(i);
        out.push_back({l->layerName(), l->visible(), l->selected(), l->opacity(), l->mode()});
    }
    return out;
}

class LayerArchiveTest : public ::testing::Test {
protected:
    // The unique_ptr keeps the background alive for the whole test; the round trip hands the same
    // background to its second LayerManager too.
    void SetUp() override {
        background = MakeFilled(3, 2, 0xFFFFFFFFu);
        stack.setBackgroundLayer(background.get());
    }
    // Three layers with distinct settings; the middle one active.
    void BuildThree() {
        // An empty name and a name with non-ASCII bytes check that names are kept byte for byte.
        const char* names[] = {"Sky", "", "Überzug \xE2\x80\x94 top"};
        const int32_t modes[] = {LayerModeOverlay, LayerModeMultiply, LayerModeNormal};
        // A fraction and both ends of the allowed opacity range.
        const float opacities[] = {0.37f, 1.0f, 0.0f};
        for (int i = 0; i < 3; ++i) {
            // The images differ only in their first word (0x01020304 plus the index), so a
            // mixed-up layer order shows in the pixel comparison; the other words include all-zero
            // and all-set values.
            auto image = MakeImage(3, 2, {0x01020304u + uint32_t(i), 0xFFFFFFFFu, 0u, 0x80FF0080u, 0x7Fu, 0xDEADBEEFu});
            // release hands the image to AddLayer, so the unique_ptr no longer frees it.
            Layer* l = stack.AddLayer(image.release());
            l->setLayerName(names[i]);
            l->setMode(modes[i]);
            l->setOpacity(opacities[i]);
            // Only the middle layer is hidden, so visibility is not the same for every layer.
            l->setVisible(i != 1);
        }
        // Index 1 becomes the active layer that the archive stores as activeLayer.
        stack.selectLayer(stack.LayerAt(1));
    }

    std::unique_ptr<SxImageRgbaBytes> background;
    LayerManager stack;
};

TEST_F(LayerArchiveTest, RoundTripKeepsOrderSettingsPixelsAndSelection) {
    BuildThree();
    const std::string data = stack.GetDataForSave();
    ASSERT_FALSE(data.empty());
    // The second stack starts from this counter, so its next default name follows on from the
    // first stack's.
    const int counter = stack.layerNameCounter();

    // The document reads its own archive back: its name counter goes on.
    LayerManager other;
    other.setLayerNameCounter(counter);
    other.setBackgroundLayer(background.get());
    // SetupFromSave checks each layer image against the 3 x 2 size passed here.
    const DocumentError read = other.SetupFromSave(data, 3, 2);
    ASSERT_TRUE(read.ok()) << read.message;
    EXPECT_EQ(Summary(other), Summary(stack));
    EXPECT_EQ(other.activeLayer(), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Words(*other.LayerAt(i)->image()), Words(*stack.LayerAt(i)->image())) << "layer " << i;
        // A count of 1 shows that the read image is shared with neither the archive reader nor the
        // first stack.
        EXPECT_EQ(other.LayerAt(i)->image()->GetRefCount(), 1) << "the layer holds the only reference";
        EXPECT_EQ(other.IndexOfLayer(other.LayerAt(i)), i);
    }
    EXPECT_EQ(other.layerNameCounter(), counter) << "reading uses up no name number";
    EXPECT_EQ(other.getPaintLayer(), nullptr) << "no paint buffers until the next background";
    EXPECT_EQ(other.backgroundLayer(), background.get());
    // The copied counter continues after the three layers that BuildThree added, so the next
    // default name is numbered 4.
    EXPECT_EQ(other.AddLayer(new SxImageRgbaBytes(3, 2))->layerName(), "Paint Layer 4");
}

TEST_F(LayerArchiveTest, WritesTheNSKeyedArchiverShapes) {
    BuildThree();
    const std::string data = stack.GetDataForSave();
    // KeyedUnarchiveRoot decodes the archive and returns the object stored under the given root
    // key, here the stack's dictionary.
    const SxPlatform::KeyedArchiveRead read = SxPlatform::KeyedUnarchiveRoot(data, "LayerManagerDictionaryKey");
    ASSERT_TRUE(read.status.ok()) << read.status.message;
    const PlistValue* root = &read.value;
    ASSERT_EQ(root->GetType(), PlistValue::Type::Dictionary);
    std::vector<std::string> keys;
    // Keys in the order GetEntries yields them: the layer indexes as decimal strings, then
    // activeLayer and layersSize.
    for (const auto& [k, v] : *root->GetEntries()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"0", "1", "2", "activeLayer", "layersSize"}));
    EXPECT_EQ(root->Find("activeLayer")->GetType(), PlistValue::Type::Integer);
    EXPECT_EQ(root->Find("activeLayer")->ToInt32(), 1);
    EXPECT_EQ(root->Find("layersSize")->ToInt32(), 3);

    const PlistValue* first = root->Find("0");
    ASSERT_TRUE(first->IsMutableData()) << "a nested layer archive is mutable data";
    // Each layer entry is itself a keyed archive under its own root key, so it is unarchived a
    // second time.
    const SxPlatform::KeyedArchiveRead layerRead = SxPlatform::KeyedUnarchiveRoot(*first->GetData(), "LayerDictionaryKey");
    ASSERT_TRUE(layerRead.status.ok()) << layerRead.status.message;
    const PlistValue* layer = &layerRead.value;
    ASSERT_EQ(layer->GetType(), PlistValue::Type::Dictionary);
    // Six entries: image, visible, selected, opacity, layerName and mode.
    EXPECT_EQ(layer->Count(), 6u);
    EXPECT_TRUE(layer->Find("image")->IsMutableData());
    EXPECT_EQ(layer->Find("visible")->GetType(), PlistValue::Type::Boolean);
    EXPECT_EQ(layer->Find("selected")->GetType(), PlistValue::Type::Boolean);
    EXPECT_EQ(layer->Find("opacity")->GetType(), PlistValue::Type::Real);
    // Exact equality holds because the stored Real converts back to the same float that setOpacity
    // received.
    EXPECT_EQ(layer->Find("opacity")->ToFloat(), 0.37f);
    EXPECT_EQ(*layer->Find("layerName")->GetString(), "Sky");
    EXPECT_EQ(layer->Find("mode")->GetType(), PlistValue::Type::Integer);
    EXPECT_EQ(layer->Find("mode")->ToInt32(), LayerModeOverlay);
    // The image entry is an image archive of its own; it is decoded to compare its pixels with the
    // first layer's.
    std::unique_ptr<SxImageRgbaBytes> image = SxImageArchive::CreateFromArchivedData(*layer->Find("image")->GetData()).image;
    ASSERT_TRUE(image);
    EXPECT_EQ(Words(*image), Words(*stack.LayerAt(0)->image()));
}

TEST_F(LayerArchiveTest, ReadsAStackInNSKeyedArchiverLayout) {
    // An independently built archive must read with the listed settings and with the pixels that
    // FixturePixels gives.
    const DocumentError read = stack.SetupFromSave(Fixture("layers_mac.bin"), 3, 2);
    ASSERT_TRUE(read.ok()) << read.message;
    EXPECT_EQ(Summary(stack), (std::vector<LayerSummary>{{"Sky", false, false, 0.25f, 0},
                                                         {"Paint Layer 7", true, true, 0.5f, 2},
                                                         {"Top", true, false, 1.0f, 1}}));
    EXPECT_EQ(stack.activeLayer(), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Words(*stack.LayerAt(i)->image()), FixturePixels(i)) << "layer " << i;
    // Reading leaves the counter at 1, even though one layer is named Paint Layer 7.
    EXPECT_EQ(stack.layerNameCounter(), 1);
}

TEST_F(LayerArchiveTest, TheLayerMarkedSelectedWinsOverTheStoredActiveIndex) {
    // In this fixture the stored activeLayer points at a layer other than the one flagged
    // selected; the read takes the index from the flag, and only that layer stays selected.
    const DocumentError read = stack.SetupFromSave(Fixture("layers_active_disagrees.bin"), 3, 2);
    ASSERT_TRUE(read.ok()) << read.message;
    EXPECT_EQ(stack.activeLayer(), 1);
    EXPECT_TRUE(stack.LayerAt(1)->selected());
    EXPECT_FALSE(stack.LayerAt(2)->selected());
}

TEST_F(LayerArchiveTest, ReadsDataAndNumbersInTheirOtherShapes) {
    // Immutable data for the nested archives, integers for the booleans and one opacity.
    const DocumentError read = stack.SetupFromSave(Fixture("layers_other_shape.bin"), 3, 2);
    ASSERT_TRUE(read.ok()) << read.message;
    // Modes 4 and 5 read as stored, and the integer opacity reads as 1.0.
    EXPECT_EQ(Summary(stack), (std::vector<LayerSummary>{{"Plain", true, true, 0.75f, 4},
                                                         {"Integer opacity", true, false, 1.0f, 5}}));
    EXPECT_EQ(Words(*stack.LayerAt(1)->image()), FixturePixels(1));
}

TEST_F(LayerArchiveTest, MissingEntriesReadAsFalseZeroAndEmpty) {
    // The single layer lacks its optional entries; each reads as its type's default rather than as
    // damage.
    const DocumentError read = stack.SetupFromSave(Fixture("layers_missing_entries.bin"), 3, 2);
    ASSERT_TRUE(read.ok()) << read.message;
    ASSERT_EQ(stack.LayerCount(), 1);
    const Layer* l = stack.LayerAt(0);
    EXPECT_EQ(l->layerName(), "");
    EXPECT_FALSE(l->visible());
    EXPECT_EQ(l->opacity(), 0.0f);
    EXPECT_EQ(l->mode(), 0);
    EXPECT_TRUE(l->selected()) << "the active layer is selected once read";
}

TEST_F(LayerArchiveTest, DamagedArchivesAreReportedAndLeaveTheStackAlone) {
    // Each fixture is damaged in the one way its file name states.
    const char* damaged[] = {
        "layers_nine.bin",          "layers_none.bin",           "layers_active_outside.bin",
        "layers_active_negative.bin", "layers_count_too_big.bin", "layers_small_image.bin",
        "layers_large_image.bin",   "layers_opacity_high.bin",   "layers_opacity_negative.bin",
        "layers_opacity_nan.bin",   "layers_opacity_text.bin",   "layers_name_number.bin",
        "layers_no_image.bin",      "layers_layer_not_archive.bin", "layers_wrong_root.bin",
        "layers_not_archive.bin",
    };
    // The stack is filled first, so any partial change made by a failed read would show.
    BuildThree();
    const auto before = Summary(stack);
    std::vector<const Layer*> layers;
    for (int i = 0; i < 3; ++i) layers.push_back(stack.LayerAt(i));
    // The paint buffer pointer is kept to show that a failed read neither frees nor replaces it.
    SxImageRgbaBytes* paint = stack.getPaintLayer();
    for (const char* name : damaged) {
        const DocumentError error = stack.SetupFromSave(Fixture(name), 3, 2);
        EXPECT_EQ(error.code, DocumentErrorCode::BadDocument) << name;
        // rfind from position 0 matches only at the start, so this checks the common prefix.
        EXPECT_EQ(error.message.rfind("The layers of this document are damaged: ", 0), 0u) << error.message;
        EXPECT_EQ(Summary(stack), before) << name;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(stack.LayerAt(i), layers[size_t(i)]) << name;
        EXPECT_EQ(stack.getPaintLayer(), paint) << name << " freed the paint buffers";
        EXPECT_EQ(stack.activeLayer(), 1) << name;
    }
    // What is not a keyed archive, and an archive of another photo size, are damaged too.
    const std::pair<std::string, std::string> named[] = {
        {Fixture("layers_not_archive.bin"), "The layers of this document are damaged: they are not a keyed archive."},
        {Fixture("layers_layer_not_archive.bin"),
         "The layers of this document are damaged: layer 2: it is not a keyed archive."},
        {"", "The layers of this document are damaged: they are not a keyed archive."},
    };
    // An empty string takes the same not-a-keyed-archive path as bytes that are not an archive; a
    // bad nested layer is reported with its layer number.
    for (const auto& [bytes, message] : named) EXPECT_EQ(stack.SetupFromSave(bytes, 3, 2).message, message);
    // The good fixture read at 2 x 3 fails because its layers are 3 x 2, and the message names the
    // stored size.
    const DocumentError otherSize = stack.SetupFromSave(Fixture("layers_mac.bin"), 2, 3);
    EXPECT_EQ(otherSize.code, DocumentErrorCode::BadDocument);
    EXPECT_NE(otherSize.message.find("3 x 2"), std::string::npos) << otherSize.message;
    EXPECT_EQ(Summary(stack), before);
}

// A blend mode outside 0..6 is damage: the archive is refused with a message
// and the stack stays as it was (such a layer used to draw nothing at all).
TEST_F(LayerArchiveTest, UnknownBlendModesAreDamage) {
    BuildThree();
    // Values just past the known range, far past it, negative, and both int32 limits.
    for (const int32_t mode : {7, 99, -1, INT32_MIN, INT32_MAX}) {
        LayerManager other;
        other.setBackgroundLayer(background.get());
        // setMode stores any value, so the code under test can itself write an archive with an
        // unknown mode.
        Layer* l = other.AddLayer(MakeFilled(3, 2, 0xFF102030u).release());
        l->setMode(mode);
        const std::string archive = other.GetDataForSave();
        ASSERT_FALSE(archive.empty());
        const auto before = Summary(stack);
        const DocumentError error = stack.SetupFromSave(archive, 3, 2);
        EXPECT_EQ(error.code, DocumentErrorCode::BadDocument) << mode;
        EXPECT_NE(error.message.find("blend mode " + std::to_string(mode) + " is unknown"), std::string::npos)
            << error.message;
        EXPECT_EQ(Summary(stack), before) << mode;
        // The single-layer reader refuses the same layer, with the message that the stack reader
        // puts after its prefix.
        const LayerFromSave one = Layer::CreateFromSave(l->GetDataForSave(), 3, 2);
        EXPECT_EQ(one.layer, nullptr) << mode;
        EXPECT_EQ(one.status.message, "its blend mode " + std::to_string(mode) + " is unknown");
    }
    // Each mode from LayerModeNormal through LayerModeColorize must read back unchanged.
    for (int32_t mode = LayerModeNormal; mode <= LayerModeColorize; ++mode) {
        LayerManager other;
        other.setBackgroundLayer(background.get());
        other.AddLayer(MakeFilled(3, 2, 0xFF102030u).release())->setMode(mode);
        EXPECT_TRUE(stack.SetupFromSave(other.GetDataForSave(), 3, 2).ok()) << mode;
        EXPECT_EQ(stack.LayerAt(0)->mode(), mode);
    }
}

TEST_F(LayerArchiveTest, CorruptedBytesNeverCrash) {
    // Each byte of a good archive is flipped in its low bit, its high bit and all bits; ReadSave
    // parses without touching any stack.
    const std::string good = Fixture("layers_mac.bin");
    for (size_t i = 0; i < good.size(); ++i)
        for (unsigned char flip : {0x01u, 0x80u, 0xFFu}) {
            std::string bad = good;
            bad[i] = char(bad[i] ^ flip);
            const LayerStackRead read = LayerManager::ReadSave(bad, 3, 2);
            // A flip that still parses must still give a valid stack: at least one layer, each 3 x
            // 2, with opacity in 0..1. NaN fails that check because every comparison with NaN is
            // false.
            if (read.status.ok()) {
                ASSERT_GE(read.save.layers.size(), 1u);
                for (const LayerData& d : read.save.layers) {
                    ASSERT_EQ(d.image->width, 3);
                    ASSERT_EQ(d.image->height, 2);
                    ASSERT_TRUE(d.opacity >= 0.0f && d.opacity <= 1.0f);
                }
            } else {
                EXPECT_FALSE(read.status.message.empty());
            }
        }
    // Every seventh prefix, the empty one included, stops short of the whole archive and must fail
    // with no layers.
    for (size_t n = 0; n < good.size(); n += 7) {
        const LayerStackRead read = LayerManager::ReadSave(std::string_view(good).substr(0, n), 3, 2);
        EXPECT_EQ(read.status.code, DocumentErrorCode::BadDocument) << n;
        EXPECT_TRUE(read.save.layers.empty());
    }
}

TEST_F(LayerArchiveTest, OneLayerArchive) {
    BuildThree();
    // A single layer's own archive, written and read without a stack.
    const std::string data = stack.LayerAt(0)->GetDataForSave();
    const int counter = stack.layerNameCounter();
    const LayerFromSave read = Layer::CreateFromSave(data, 3, 2);
    ASSERT_TRUE(read.status.ok()) << read.status.message;
    const std::unique_ptr<Layer>& copy = read.layer;
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->layerName(), "Sky");
    EXPECT_EQ(copy->mode(), LayerModeOverlay);
    EXPECT_EQ(copy->opacity(), 0.37f);
    EXPECT_EQ(copy->image()->GetRefCount(), 1);
    // Neither writing nor reading a lone layer uses up a name number.
    EXPECT_EQ(stack.layerNameCounter(), counter);
    // Reading at 3 x 3 refuses the 3 x 2 image; the message gives the stored size first, then the
    // photo's.
    const LayerFromSave otherSize = Layer::CreateFromSave(data, 3, 3);
    EXPECT_FALSE(otherSize.layer);
    EXPECT_EQ(otherSize.status.code, DocumentErrorCode::BadDocument);
    EXPECT_EQ(otherSize.status.message, "its image is 3 x 2 pixels, not the photo's 3 x 3");
    const LayerFromSave none = Layer::CreateFromSave("", 3, 2);
    EXPECT_FALSE(none.layer);
    EXPECT_EQ(none.status.message, "it is not a keyed archive");
}

TEST_F(LayerArchiveTest, ALayerOverABorrowedBufferIsNotArchived) {
    // Six pixels for a 3 x 2 image, owned by the vector rather than by the image.
    std::vector<SxRgbaBytes> buffer(6);
    stack.AddLayer(new SxImageRgbaBytes(3, 2, buffer.data()));
    // A layer over an outside buffer writes an empty string.
    EXPECT_TRUE(stack.LayerAt(0)->GetDataForSave().empty());
    EXPECT_TRUE(stack.GetDataForSave().empty()) << "a stack with a layer that cannot be kept writes nothing";
}

}  // namespace
