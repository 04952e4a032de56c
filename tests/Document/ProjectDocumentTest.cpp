// Project documents: round trips through the writer and the reader, a
// document built here in the Mac archiver's shapes without our writer, and
// damaged or hostile documents, each refused with the open work intact.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Document/Document.h"
#include "Document/ProjectDocument.h"
#include "Foundation/SxFiles.h"
#include "Formats/SxKeyedArchive.h"
#include "Formats/SxXmlPlist.h"
#include "Image/Core/SxAlloc.h"
#include "Formats/SxImageArchive.h"
#include "support/ReferenceBase64.h"
#include "support/TestImages.h"

using SxPlatform::PlistValue;

namespace {

// Builds a test picture whose every pixel is computed from x, y and seed, so two calls with the
// same arguments give equal bytes and different seeds differ. Each channel is an int converted to
// uint8_t, which keeps it modulo 256; for example, seed 1 at (0, 0) gives red 255 - 9 = 246, green
// 1, blue 0 and alpha 1. Wide images such as 2100 pixels wrap the same way.
std::unique_ptr<SxImageRgbaBytes> Pattern(int width, int height, int seed) {
    auto image = std::make_unique<SxImageRgbaBytes>(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->SetPixel(SxMakeColorWord(uint8_t(255 - seed * 9 - x), uint8_t(x * 7 + seed), uint8_t(y * 11),
                                            uint8_t((x + y) * 3 + seed)),
                            x, y);
    return image;
}

// Copies the raw RGBA buffer into a string so images can be compared with EXPECT_EQ. The length is
// width * height * 4, computed in size_t, so a 5 x 3 image gives 60 bytes.
std::string Pixels(const SxImageRgbaBytes& image) {
    return std::string(reinterpret_cast<const char*>(image.pixels), size_t(image.width) * size_t(image.height) * 4);
}

// Holds everything the tests compare about one layer. The defaulted operator== compares the fields
// one by one, including the full pixel bytes.
struct LayerSummary {
    std::string name;
    bool visible, selected;
    float opacity;
    int32_t mode;
    std::string pixels;
    bool operator==(const LayerSummary&) const = default;
};

// Lets gtest print a summary when a comparison fails. It prints the pixel byte count rather than
// the bytes, which keeps the messages short for large layers.
std::ostream& operator<<(std::ostream& os, const LayerSummary& s) {
    return os << "{" << s.name << " visible " << s.visible << " selected " << s.selected << " opacity " << s.opacity
              << " mode " << s.mode << " " << s.pixels.size() << " bytes}";
}

// Walks the stack from index 0 upward, so two summaries are equal only when the layers match in
// order as well as in content.
std::vector<LayerSummary> Summary(const LayerManager& m) {
    std::vector<LayerSummary> out;
    for (int i = 0; i < m.LayerCount(); ++i) {
        const Layer* l = m.LayerAt(i);
        out.push_back({l->layerName(), l->visible(), l->selected(), l->opacity(), l->mode(), Pixels(*l->image())});
    }
    return out;
}

// A document with a 5 x 3 photo and three painted layers, the middle one active.
void BuildWork(Document* doc) {
    // openPhoto gives the stack its first layer, which is why LayerAt(0) can be renamed at once.
    // The new name holds the characters & and <, which the writer must escape in XML.
    ASSERT_TRUE(doc->openPhoto(Pattern(5, 3, 1)).ok());
    LayerManager& stack = doc->layerManager();
    stack.LayerAt(0)->setLayerName("Base & <sky>");
    const char* names[] = {"", "Überzug \xE2\x80\x94 top"};
    const int32_t modes[] = {LayerModeMultiply, LayerModeOverlay};
    const float opacities[] = {0.37f, 0.0f};
    for (int i = 0; i < 2; ++i) {
        // Adds two layers of the photo's 5 x 3 size. The first has an empty name, Multiply mode,
        // opacity 0.37 and is visible. The second has a non-ASCII name, Overlay mode, opacity 0.0
        // and is hidden, so each field is exercised at more than one value.
        Layer* l = stack.AddLayer(Pattern(5, 3, i + 2).release());
        l->setLayerName(names[i]);
        l->setMode(modes[i]);
        l->setOpacity(opacities[i]);
        l->setVisible(i == 0);
    }
    stack.selectLayer(stack.LayerAt(1));
    // Sets effect index 2 with a multi-line preset text, so newlines in a string value must
    // survive the round trip.
    doc->setCurrentEffect(2, "0.35\n1\nPaper.png\n-4");
}

// What a controller does: read whole, then apply.
DocumentError Load(Document* doc, std::string_view bytes) {
    // Reads the whole document before doc is touched. Any read error returns here, which is what
    // keeps the open work intact in the refusal tests.
    ProjectRead read = ReadProjectDocument(bytes);
    if (!read.status.ok()) return read.status;
    return doc->applyProject(std::move(read.contents));
}

// Encodes bytes with the reference encoder. A nonzero lineLength lays the text out the way a
// property list's data element is indented: a leading newline, then each chunk on its own
// tab-prefixed line, then a closing tab. For example, 100 characters at 76 become "\n\t" + 76 +
// "\n\t" + 24 + "\n\t". A zero lineLength gives one unbroken line.
std::string Base64(std::string_view bytes, size_t lineLength) {
    const std::string out = ReferenceBase64(bytes);
    if (lineLength) {
        std::string wrapped;
        for (size_t i = 0; i < out.size(); i += lineLength) wrapped.append("\t").append(out, i, lineLength).append("\n");
        return std::string("\n").append(wrapped).append("\t");
    }
    return out;
}

// Archives as NSKeyedArchiver writes them, built from the keyed-archive
// writer alone.
std::string ImageArchive(int64_t width, int64_t height, std::string pixels) {
    // The width and height are stored as given and are not checked against the length of pixels.
    // The damaged-document cases rely on this to build archives whose sizes disagree with their
    // data.
    PlistValue d = PlistValue::Dictionary();
    d.Set("width", PlistValue::Integer(width));
    d.Set("height", PlistValue::Integer(height));
    d.Set("imageData", PlistValue::MutableData(std::move(pixels)));
    return SxPlatform::KeyedArchive("ImageDictionaryKey", d).bytes;
}

// Nests a whole image archive as a data value inside the layer's dictionary, then archives that
// dictionary under its own root key. A layer archive therefore contains two levels of keyed
// archive.
std::string LayerArchive(const SxImageRgbaBytes& image, const std::string& name, double opacity, int64_t mode,
                         bool visible, bool selected) {
    PlistValue d = PlistValue::Dictionary();
    d.Set("image", PlistValue::MutableData(ImageArchive(image.width, image.height, Pixels(image))));
    d.Set("visible", PlistValue::Boolean(visible));
    d.Set("selected", PlistValue::Boolean(selected));
    d.Set("opacity", PlistValue::Real(opacity));
    d.Set("layerName", PlistValue::String(name));
    d.Set("mode", PlistValue::Integer(mode));
    return SxPlatform::KeyedArchive("LayerDictionaryKey", d).bytes;
}

// A layer whose 4 x 2 image holds the bytes of one pixel less.
std::string ShortLayer() {
    PlistValue d = PlistValue::Dictionary();
    // A 4 x 2 image needs 32 bytes; substr(4) leaves 28. Only the image and the name are set in
    // this layer's dictionary.
    d.Set("image", PlistValue::MutableData(ImageArchive(4, 2, Pixels(*Pattern(4, 2, 0)).substr(4))));
    d.Set("layerName", PlistValue::String("short"));
    return SxPlatform::KeyedArchive("LayerDictionaryKey", d).bytes;
}

// The stored count and active index are independent of the number of layers passed in. Each layer
// goes under the key "0", "1" and so on, so the tests can make the count and the entries disagree.
std::string StackArchive(const std::vector<std::string>& layers, int64_t count, int64_t active) {
    PlistValue d = PlistValue::Dictionary();
    d.Set("activeLayer", PlistValue::Integer(active));
    d.Set("layersSize", PlistValue::Integer(count));
    for (size_t i = 0; i < layers.size(); ++i) d.Set(std::to_string(i), PlistValue::MutableData(layers[i]));
    return SxPlatform::KeyedArchive("LayerManagerDictionaryKey", d).bytes;
}

// The root entries of a hand-made document: key -> element text.
using Entries = std::map<std::string, std::string>;

// Wraps text in an element without escaping it. Callers must pass text that is already valid XML,
// such as "&lt;none&gt;".
std::string Element(const std::string& type, const std::string& text) { return "<" + type + ">" + text + "</" + type + ">"; }

// Gives layer i the name "Layer i+1", opacity 0.5 + 0.125 * i, mode i % 3, hidden only when i is
// 1, and selected only when it is the last layer. For i = 1 that is opacity 0.625 and mode 1, and
// the opening test checks exactly those values.
std::vector<std::string> Layers(int count, int width, int height) {
    std::vector<std::string> layers;
    for (int i = 0; i < count; ++i)
        layers.push_back(LayerArchive(*Pattern(width, height, i), "Layer " + std::to_string(i + 1), 0.5 + 0.125 * i,
                                      i % 3, i != 1, i == count - 1));
    return layers;
}

// A sound 4 x 2 document with two layers in the order NSDictionary happens
// to write its keys.
Entries MacEntries() {
    // The photo uses seed 7 at 4 x 2, matching the origWidth and origHeight entries below. Tests
    // that rebuild it with Pattern(4, 2, 7) get the same bytes.
    const auto photo = Pattern(4, 2, 7);
    return {
        {"layerManagerData", Element("data", Base64(StackArchive(Layers(2, 4, 2), 2, 0), 76))},
        {"effectPresetData", Element("string", "12\n0.5\n&lt;none&gt; &amp; more")},
        {"currentEffect", Element("integer", "1")},
        {"imagePath", Element("string", "/Users/someone/Pictures/Work.vlx")},
        {"bufferSize", Element("integer", "0")},
        {"origHeight", Element("integer", "2")},
        {"origWidth", Element("integer", "4")},
        {"origPhotoData", Element("data", Base64(ImageArchive(4, 2, Pixels(*photo)), 76))},
    };
}

// std::map iterates in key order, so the entries come out sorted by key, not in the order they are
// listed in MacEntries. Each key and value line is indented by one tab under the root dict.
std::string MacDocument(const Entries& entries) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : entries) xml += "\t<key>" + key + "</key>\n\t" + value + "\n";
    return xml + "</dict>\n</plist>\n";
}

class ProjectDocumentTest : public ::testing::Test {
protected:
    // Every test starts with the same three-layer work. Its layer summary is taken once, so
    // ExpectIntact can detect any change a failed load makes.
    void SetUp() override {
        BuildWork(&doc);
        before = Summary(doc.layerManager());
    }

    // The open work must be exactly as BuildWork left it.
    void ExpectIntact() {
        // ASSERT stops here if the photo is gone, because the following lines dereference
        // origPhoto.
        ASSERT_TRUE(doc.hasPhoto());
        EXPECT_EQ(Pixels(*doc.origPhoto()), Pixels(*Pattern(5, 3, 1)));
        EXPECT_EQ(Summary(doc.layerManager()), before);
        EXPECT_EQ(doc.currentEffect(), 2);
        EXPECT_EQ(doc.effectPresetData(), "0.35\n1\nPaper.png\n-4");
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros return void and cannot be used
    // in a function that returns a value.
    std::string Save(const std::string& path = "/home/user/Work.vlx") {
        ProjectBytes written = doc.projectDocumentData(path);
        EXPECT_TRUE(written.status.ok());
        return std::move(written.bytes);
    }

    Document doc;
    std::vector<LayerSummary> before;
};

TEST_F(ProjectDocumentTest, RoundTripRestoresPhotoLayersLookAndBufferSize) {
    const std::string bytes = Save();

    Document other;
    // The target already holds a different 9 x 9 photo, so the test checks that loading replaces
    // the work rather than merging into it.
    ASSERT_TRUE(other.openPhoto(Pattern(9, 9, 0)).ok());
    ASSERT_TRUE(Load(&other, bytes).ok());
    EXPECT_EQ(Pixels(*other.origPhoto()), Pixels(*doc.origPhoto()));
    EXPECT_EQ(Summary(other.layerManager()), before);
    EXPECT_EQ(other.layerManager().activeLayer(), 1);
    EXPECT_EQ(other.currentEffect(), 2);
    EXPECT_EQ(other.effectPresetData(), doc.effectPresetData());
    EXPECT_EQ(other.bufferSize(), 0);
    EXPECT_EQ(other.previewImage(), nullptr);  // rendered again after loading
    // After a load the undo history holds a single entry, so the earlier photo cannot be reached
    // by undo.
    EXPECT_EQ(other.undoHistory().count(), 1u);

    // Writing the loaded work again gives the same document.
    const ProjectBytes again = other.projectDocumentData("/home/user/Work.vlx");
    ASSERT_TRUE(again.status.ok());
    // Byte equality shows that the writer is deterministic and that reading loses nothing it
    // writes.
    EXPECT_EQ(again.bytes, bytes);
}

TEST_F(ProjectDocumentTest, BufferSizeAndStoredPathAreCarried) {
    const std::string layers = doc.layerManager().GetDataForSave();
    // Builds the writer's input by hand instead of through a Document, so it can set a bufferSize
    // of 77 and a path with XML special characters. effectPresetData is left unset and reads back
    // as the empty string.
    ProjectSource source;
    source.photo = doc.origPhoto();
    source.layerManagerData = layers;
    source.bufferSize = 77;
    source.imagePath = "/tmp/a <b> & c.vlx";
    source.currentEffect = 0;
    const ProjectBytes written = ProjectDocumentBytes(source);
    ASSERT_TRUE(written.status.ok());

    auto [contents, status] = ReadProjectDocument(written.bytes);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(contents.imagePath, "/tmp/a <b> & c.vlx");
    EXPECT_EQ(contents.bufferSize, 77);
    EXPECT_EQ(contents.effectPresetData, "");
    Document other;
    ASSERT_TRUE(other.applyProject(std::move(contents)).ok());
    // Two rounds of save and reload through the same Document show that bufferSize passes through
    // both applyProject and projectDocumentData, not only through the first read.
    for (int round = 0; round < 2; ++round) {
        const ProjectBytes again = other.projectDocumentData("/x.vlx");
        ASSERT_TRUE(again.status.ok());
        ASSERT_TRUE(Load(&other, again.bytes).ok());
        EXPECT_EQ(other.bufferSize(), 77);
    }
    // A photo opened directly starts again at 0.
    ASSERT_TRUE(other.openPhoto(Pattern(2, 2, 0)).ok());
    EXPECT_EQ(other.bufferSize(), 0);
}

TEST_F(ProjectDocumentTest, WriterLaysOutAnXmlPropertyList) {
    const std::string bytes = Save("/home/user/Work.vlx");
    // rfind with position 0 matches only at offset 0, which makes it a starts-with check on the
    // XML declaration.
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist", 0), 0u);
    // The general property-list reader sees the eight keys with their types.
    const auto [root, status] = SxPlatform::PlistFromText(bytes);
    ASSERT_TRUE(status.ok());
    const PlistValue* plist = &root;
    // Exactly eight entries means the writer adds no keys beyond the ones checked below.
    ASSERT_EQ(plist->Count(), 8u);
    EXPECT_EQ(plist->Find("origWidth")->ToInt32(), 5);
    EXPECT_EQ(plist->Find("origHeight")->ToInt32(), 3);
    EXPECT_EQ(plist->Find("bufferSize")->ToInt32(), 0);
    EXPECT_EQ(plist->Find("currentEffect")->ToInt32(), 2);
    EXPECT_EQ(*plist->Find("imagePath")->GetString(), "/home/user/Work.vlx");
    EXPECT_EQ(*plist->Find("effectPresetData")->GetString(), "0.35\n1\nPaper.png\n-4");
    // The photo and layer entries must equal what the archive helpers produce themselves, so the
    // writer embeds their bytes unchanged.
    EXPECT_EQ(*plist->Find("origPhotoData")->GetData(), SxImageArchive::CreateArchivedData(*doc.origPhoto()));
    EXPECT_EQ(*plist->Find("layerManagerData")->GetData(), doc.layerManager().GetDataForSave());
    // The keys in the order of the document's table.
    const char* order[] = {"origPhotoData", "origWidth", "origHeight", "bufferSize",
                           "imagePath", "currentEffect", "effectPresetData", "layerManagerData"};
    // Each key must be found strictly after the previous one. Because find returns the first
    // occurrence, a key written twice or out of table order fails here.
    size_t at = 0;
    for (const char* key : order) {
        const size_t found = bytes.find(std::string("<key>") + key + "</key>");
        ASSERT_NE(found, std::string::npos) << key;
        EXPECT_GT(found, at) << key;
        at = found;
    }
}

// What opens saves again: a path XML cannot carry (every open replaces it)
// is stored in a form it can, and a layer name that is not UTF-8 is repaired
// as it opens.
TEST_F(ProjectDocumentTest, WhatOpensSavesAgain) {
    // A path with a control byte and a path with an invalid byte both read back in the same
    // repaired form, so either one can be saved again.
    for (const std::string& path : {std::string("/bad\x01name.vlx"), std::string("/bad\xFFname.vlx")}) {
        SCOPED_TRACE(path);
        const ProjectBytes written = doc.projectDocumentData(path);
        ASSERT_TRUE(written.status.ok());
        const auto [contents, status] = ReadProjectDocument(written.bytes);
        ASSERT_TRUE(status.ok());
        EXPECT_EQ(contents.imagePath, "/bad\xEF\xBF\xBDname.vlx");
    }

    Entries entries = MacEntries();
    const auto photo = Pattern(4, 2, 7);
    std::vector<std::string> layers = Layers(2, 4, 2);
    // The writer refuses such a name, so it goes in over a stand-in of its length.
    layers[1] = LayerArchive(*Pattern(4, 2, 1), "Pa@@yer@@", 0.5, 0, true, true);
    const size_t at = layers[1].find("Pa@@yer@@");
    ASSERT_NE(at, std::string::npos);
    layers[1].replace(at, 9, "Pa\xC1\x80yer\xE2\x80");
    entries["layerManagerData"] = Element("data", Base64(StackArchive(layers, 2, 0), 76));
    // The numeric character reference to code point 1 is allowed by the property-list reader.
    // After a save and a reopen the preset holds the repaired form checked below.
    entries["effectPresetData"] = Element("string", "1&#1;2");
    Document other;
    ASSERT_TRUE(Load(&other, MacDocument(entries)).ok());
    EXPECT_EQ(other.layerManager().LayerAt(1)->layerName(),
              "Pa\xEF\xBF\xBD\xEF\xBF\xBDyer\xEF\xBF\xBD\xEF\xBF\xBD");
    const ProjectBytes written = other.projectDocumentData("/a.vlx");
    ASSERT_TRUE(written.status.ok());
    ASSERT_TRUE(Load(&other, written.bytes).ok());
    // The literal is split in two because "\xBD2" would otherwise be read as a single hex escape
    // that includes the 2.
    EXPECT_EQ(other.effectPresetData(), "1\xEF\xBF\xBD" "2");

    // A name set by the program itself is still checked before it is written.
    doc.layerManager().LayerAt(2)->setLayerName("Pa\xC1\x80yer");
    // Layer numbers in the message count from 1, so LayerAt(2) is reported as layer 3.
    EXPECT_EQ(doc.projectDocumentData("/a.vlx").status.message,
              "The name of layer 3 cannot be stored in a project document.");
    Document empty;
    // A Document with no photo refuses to save with its own error code rather than BadDocument.
    EXPECT_EQ(empty.projectDocumentData("/a.vlx").status.code, DocumentErrorCode::NoPhoto);
}

TEST_F(ProjectDocumentTest, OpensADocumentInTheMacArchiversShapes) {
    // Line length 0 re-encodes both data entries as single unbroken base64 lines. Line length 76
    // keeps the wrapped, tab-indented layout from MacEntries, so the reader must accept both.
    for (size_t line : {size_t(0), size_t(76)}) {
        Entries entries = MacEntries();
        if (!line) {
            entries["origPhotoData"] = Element("data", Base64(ImageArchive(4, 2, Pixels(*Pattern(4, 2, 7))), 0));
            entries["layerManagerData"] = Element("data", Base64(StackArchive(Layers(2, 4, 2), 2, 0), 0));
        }
        Document other;
        ASSERT_TRUE(Load(&other, MacDocument(entries)).ok()) << line;
        EXPECT_EQ(Pixels(*other.origPhoto()), Pixels(*Pattern(4, 2, 7)));
        ASSERT_EQ(other.layerManager().LayerCount(), 2);
        const Layer* second = other.layerManager().LayerAt(1);
        EXPECT_EQ(second->layerName(), "Layer 2");
        EXPECT_EQ(second->opacity(), 0.625f);
        EXPECT_EQ(second->mode(), 1);
        EXPECT_FALSE(second->visible());
        EXPECT_EQ(Pixels(*second->image()), Pixels(*Pattern(4, 2, 1)));
        // The stored activeLayer is 0, yet the loaded stack's active layer is 1, the index of the
        // only selected layer.
        EXPECT_EQ(other.layerManager().activeLayer(), 1);  // the last selected layer
        EXPECT_EQ(other.currentEffect(), 1);
        EXPECT_EQ(other.effectPresetData(), "12\n0.5\n<none> & more");
    }
}

TEST_F(ProjectDocumentTest, DamagedAndHostileDocumentsAreRefusedWithTheWorkIntact) {
    // The unaltered document must open first, so each case below fails only because of its own
    // single change.
    const std::string sound = MacDocument(MacEntries());
    Document probe;
    ASSERT_TRUE(Load(&probe, sound).ok());  // the unaltered document opens

    struct Case {
        const char* what;
        std::string key;
        std::string element;  // empty: the key is removed
        const char* message;  // a part of the message
    };
    const std::string photo = Pixels(*Pattern(4, 2, 7));
    auto data = [](const std::string& bytes) { return Element("data", Base64(bytes, 76)); };
    // Each message is a fragment found with find, so a case passes whatever wording surrounds it.
    // For example, 1099511627776 is 2^40, and 99999999999999999999 is too large even for an
    // unsigned 64-bit integer.
    const std::vector<Case> cases = {
        {"width as text", "origWidth", Element("string", "4"), "\"origWidth\" is not a whole number"},
        {"photo as text", "origPhotoData", Element("string", "x"), "\"origPhotoData\" is not data"},
        {"path as number", "imagePath", Element("integer", "1"), "\"imagePath\" is not text"},
        {"layers as number", "layerManagerData", Element("integer", "1"), "\"layerManagerData\" is not data"},
        {"preset as data", "effectPresetData", Element("data", "AAAA"), "\"effectPresetData\" is not text"},
        {"effect as real", "currentEffect", Element("real", "1.0"), "\"currentEffect\" is not a whole number"},
        {"effect 3", "currentEffect", Element("integer", "3"), "effect index 3"},
        {"effect -1", "currentEffect", Element("integer", "-1"), "effect index -1"},
        {"zero width", "origWidth", Element("integer", "0"), "photo size 0"},
        {"huge height", "origHeight", Element("integer", "1099511627776"), "photo size"},
        {"integer beyond 64 bits", "origHeight", Element("integer", "99999999999999999999"), "whole number"},
        {"negative bufferSize", "bufferSize", Element("integer", "-5"), "bufferSize"},
        {"huge photo archive", "origPhotoData", data(ImageArchive(100000, 100000, photo)),
         "the photo's image archive gives a size out of range"},
        {"empty photo", "origPhotoData", data(ImageArchive(0, 0, "")), "no pixels"},
        {"photo not an archive", "origPhotoData", data("bplist00 nonsense"), "not an image archive"},
        {"no layers", "layerManagerData", data(StackArchive({}, 0, 0)), "layer count 0"},
        {"nine layers", "layerManagerData", data(StackArchive(Layers(9, 4, 2), 9, 0)), "layer count 9"},
        {"layer of another size", "layerManagerData", data(StackArchive(Layers(2, 3, 2), 2, 0)), "layer 0"},
        {"layers not an archive", "layerManagerData", data("junk"), "not a keyed archive"},
        {"short photo data", "origPhotoData", data(ImageArchive(4, 2, photo.substr(0, 31))),
         "the photo's image archive is damaged"},
        {"large photo without data", "origPhotoData", data(ImageArchive(16384, 16384, "")),
         "the photo's image archive is damaged"},
        {"short layer data", "layerManagerData", data(StackArchive({Layers(1, 4, 2)[0], ShortLayer()}, 2, 0)),
         "layer 1: its image does not decode"},
        {"truncated base64", "origPhotoData", Element("data", "AAAAA"), "not sound base64"},
        {"base64 with a stray character", "origPhotoData", Element("data", "AA*A"), "not sound base64"},
        {"padding inside base64", "origPhotoData", Element("data", "AA==AAAA"), "not sound base64"},
        {"unknown value type", "bufferSize", Element("number", "0"), "unknown type"},
        {"unknown entity", "imagePath", Element("string", "&nbsp;"), "malformed"},
    };
    // Every case loads into the fixture's own work, not into a fresh Document, so ExpectIntact
    // checks that a refused load changes nothing.
    for (const Case& c : cases) {
        Entries entries = MacEntries();
        entries[c.key] = c.element;
        const DocumentError error = Load(&doc, MacDocument(entries));
        EXPECT_EQ(error.code, DocumentErrorCode::BadDocument) << c.what;
        EXPECT_NE(error.message.find(c.message), std::string::npos) << c.what << ": " << error.message;
        ExpectIntact();
    }
    // Removes each of the eight keys in turn. The message must name the missing key in quotes.
    for (const char* key : {"origPhotoData", "origWidth", "origHeight", "bufferSize", "imagePath", "currentEffect",
                            "effectPresetData", "layerManagerData"}) {
        Entries entries = MacEntries();
        entries.erase(key);
        const DocumentError error = Load(&doc, MacDocument(entries));
        EXPECT_NE(error.message.find(std::string("\"") + key + "\" is missing"), std::string::npos) << error.message;
        ExpectIntact();
    }

    // These inputs fail before any key is looked up. "duplicate key" inserts a second bufferSize
    // just after the root "<dict>\n", whose 7 characters the offset skips; the rebuilt document
    // equals sound, so that offset applies to it.
    const std::vector<std::pair<const char*, std::string>> texts = {
        {"empty", ""},
        {"plain text", "hello"},
        {"a binary property list", "bplist00\x01\x02"},
        {"an array root", "<plist version=\"1.0\"><array/></plist>"},
        {"cut in half", sound.substr(0, sound.size() / 2)},
        {"no end", sound.substr(0, sound.rfind("</plist>"))},
        {"text after the end", sound + "<x/>"},
        {"duplicate key", MacDocument(MacEntries()).replace(sound.find("<dict>\n") + 7, 0,
                                                           "\t<key>bufferSize</key>\n\t<integer>0</integer>\n")},
        {"internal DTD subset", "<!DOCTYPE plist [<!ENTITY a \"b\">]>" + sound.substr(sound.find("<plist"))},
        {"unterminated comment", "<!-- " + sound},
        {"key without value", "<plist><dict><key>a</key></dict></plist>"},
        {"value without key", "<plist><dict><integer>1</integer></dict></plist>"},
    };
    // Only the error code is checked here, since these failures come from the property-list layer
    // itself.
    for (const auto& [what, text] : texts) {
        EXPECT_EQ(Load(&doc, text).code, DocumentErrorCode::BadDocument) << what;
        ExpectIntact();
    }
}

// A small document kept in fixtures/ (also the fuzzer's seed): the stored
// format must stay readable.
TEST(ProjectDocumentFixture, StoredDocumentOpens) {
    // By default the fixture is found next to this source file. VELORA_SOURCE_DIR, when set, takes
    // precedence, which helps when __FILE__ does not point into the source tree.
    std::filesystem::path dir = std::filesystem::path(__FILE__).parent_path() / "fixtures";
    if (const char* root = std::getenv("VELORA_SOURCE_DIR")) dir = std::filesystem::path(root) / "tests/Document/fixtures";
    std::ifstream in(dir / "project-small.vlx", std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Document doc;
    ASSERT_TRUE(Load(&doc, bytes).ok());
    ASSERT_EQ(doc.origPhoto()->width, 3);
    ASSERT_EQ(doc.origPhoto()->height, 2);
    // The reference pixel at (2, 1) is the last one of a 3 x 2 image.
    EXPECT_EQ(doc.origPhoto()->GetPixel(2, 1), SxMakeColorWord(255, 200, 5, 9));
    ASSERT_EQ(doc.layerManager().LayerCount(), 2);
    EXPECT_EQ(doc.layerManager().LayerAt(1)->layerName(), "Top");
    EXPECT_EQ(doc.layerManager().LayerAt(1)->opacity(), 0.5f);
    EXPECT_EQ(doc.layerManager().LayerAt(1)->mode(), 2);
    EXPECT_EQ(doc.currentEffect(), 1);
    EXPECT_EQ(doc.effectPresetData(), "0.5\n1\n2");
    const ProjectBytes again = doc.projectDocumentData("/home/user/Seed.vlx");
    ASSERT_TRUE(again.status.ok());
    // Saving the opened fixture must reproduce the stored file byte for byte. Any change to the
    // writer's layout therefore breaks this test.
    EXPECT_EQ(again.bytes, bytes);
}

TEST_F(ProjectDocumentTest, UnknownEntriesAndCommentsAreSkipped) {
    Entries entries = MacEntries();
    // Unknown entries of every value type, including nested containers, a boolean and a date, must
    // be skipped. The comment is inserted before the first "<dict>", outside the root dictionary.
    entries["extra"] = "<dict><key>a</key><array><integer>1</integer><dict/></array></dict>";
    entries["flag"] = "<true/>";
    entries["when"] = Element("date", "2020-01-01T00:00:00Z");
    std::string text = MacDocument(entries);
    text.insert(text.find("<dict>"), "<!-- written by hand -->\n");
    Document other;
    EXPECT_TRUE(Load(&other, text).ok());
}

// The reader holds a small window of the text, never the whole: with pieces
// of 64 bytes a document of megabytes opens while no read asks for more than
// a few kilobytes, and a text that is not a property list is refused on its
// first piece.
TEST_F(ProjectDocumentTest, ReadsTheTextAsAStream) {
    Document large;
    // A 700 x 500 photo holds 1.4 MB of pixels, and its base64 text is larger still, which the
    // size check below relies on.
    ASSERT_TRUE(large.openPhoto(Pattern(700, 500, 3)).ok());
    const ProjectBytes written = large.projectDocumentData("/big.vlx");
    ASSERT_TRUE(written.status.ok());
    const std::string& bytes = written.bytes;
    ASSERT_GT(bytes.size(), size_t(1) << 20);
    for (size_t piece : {size_t(64), size_t(1000)}) {
        SCOPED_TRACE(piece);
        size_t at = 0, largest = 0;
        std::mt19937 random(7);
        // The read callback records the largest request it receives, then returns a random 1 to 97
        // bytes, never more than are left. The reader must therefore cope with short reads and
        // keep calling until it has everything. Seed 7 makes the sequence the same on every run.
        const auto read = [&](char* out, size_t n) -> int64_t {
            largest = std::max(largest, n);
            n = std::min({n, bytes.size() - at, size_t(random() % 97 + 1)});
            std::memcpy(out, bytes.data() + at, n);
            at += n;
            return int64_t(n);
        };
        const auto [contents, status] = ReadProjectStream(read, piece);
        ASSERT_TRUE(status.ok());
        EXPECT_EQ(Pixels(*contents.photo), Pixels(*large.origPhoto()));
        // at reaching the end shows that the reader consumed the whole text, not just enough to
        // build the photo.
        EXPECT_EQ(at, bytes.size());
        EXPECT_LT(largest, size_t(4096));
    }

    // 2 GB of zeros, given as they are asked for.
    uint64_t given = 0;
    // Supplies zeros until 2 GiB have been given, then returns 0 to signal the end of input. The
    // reader must stop after at most 4 MiB.
    const auto zeros = [&](char* out, size_t n) -> int64_t {
        n = size_t(std::min<uint64_t>(n, (uint64_t(2) << 30) - given));
        std::memset(out, 0, n);
        given += n;
        return int64_t(n);
    };
    DocumentError error = ReadProjectStream(zeros).status;
    EXPECT_EQ(error.code, DocumentErrorCode::BadDocument);
    EXPECT_NE(error.message.find("it is not a property list"), std::string::npos) << error.message;
    EXPECT_LE(given, uint64_t(4) << 20);

    // A read that fails half way is a failed read, not a damaged document.
    size_t at = 0;
    // Returns -1 once half of the document has been given. The reader must report that as
    // ReadFailed, which is a separate code from BadDocument.
    const auto failing = [&](char* out, size_t n) -> int64_t {
        if (at >= bytes.size() / 2) return -1;
        n = std::min(n, bytes.size() / 2 - at);
        std::memcpy(out, bytes.data() + at, n);
        at += n;
        return int64_t(n);
    };
    error = ReadProjectStream(failing, 4096).status;
    EXPECT_EQ(error.code, DocumentErrorCode::ReadFailed) << error.message;
}

// A data element that is no archive is refused on its first bytes, however
// long it is, with the reason a short one gets: a document of half a
// gigabyte of base64 zeros in its photo or its layers is not decoded whole.
TEST_F(ProjectDocumentTest, AnElementThatIsNoArchiveIsRefusedOnItsFirstBytes) {
    // 512 MiB of the letter A is valid base64 and decodes to zero bytes. The reader can only
    // refuse it by looking at the decoded start, not by checking the base64 itself.
    constexpr uint64_t kText = uint64_t(512) << 20;
    const std::pair<const char*, const char*> cases[] = {
        {"origPhotoData", "This project document is damaged: the photo is not an image archive."},
        {"layerManagerData", "The layers of this document are damaged: they are not a keyed archive."},
    };
    for (const auto& [key, message] : cases) {
        SCOPED_TRACE(key);
        // A short element of zeros: the whole document at hand.
        Entries entries = MacEntries();
        // 300 zero bytes as a short element set the exact message that the long element must also
        // produce.
        entries[key] = Element("data", Base64(std::string(300, '\0'), 76));
        DocumentError error = ReadProjectDocument(MacDocument(entries)).status;
        EXPECT_EQ(error.code, DocumentErrorCode::BadDocument);
        EXPECT_EQ(error.message, message);

        // A long one, given as the reader asks for it.
        entries[key] = "<data>@</data>";
        const std::string document = MacDocument(entries);
        const std::string before = document.substr(0, document.find('@'));
        const std::string after = document.substr(document.find('@') + 1);
        uint64_t given = 0;
        // Bytes of before and after are copied one at a time. The middle run is filled with memset
        // in one go, and continue skips the single-byte increments because done and given have
        // already moved past the run.
        const auto read = [&](char* out, size_t n) -> int64_t {
            size_t done = 0;
            while (done < n && given < before.size() + kText + after.size()) {
                if (given < before.size()) {
                    out[done] = before[given];
                } else if (given < before.size() + kText) {
                    const size_t run = size_t(std::min<uint64_t>(n - done, before.size() + kText - given));
                    std::memset(out + done, 'A', run);
                    done += run;
                    given += run;
                    continue;
                } else {
                    out[done] = after[given - before.size() - kText];
                }
                ++done;
                ++given;
            }
            return int64_t(done);
        };
        error = ReadProjectStream(read).status;
        EXPECT_EQ(error.code, DocumentErrorCode::BadDocument);
        EXPECT_EQ(error.message, message);
        // Stopping below 16 MiB of a 512 MiB element shows that the element was judged on its
        // first decoded bytes.
        EXPECT_LT(given, uint64_t(16) << 20) << "the element was read past its first bytes";
        ExpectIntact();
    }

    // Bytes beyond 4 GiB that do not start as a binary property list are no
    // archive (not too large for memory); the view is address space only.
    constexpr size_t kHuge = (size_t(5) << 30) + 3;
    // An anonymous private mapping with MAP_NORESERVE gives a 5 GiB view of zero pages without
    // committing memory for it. Only the 4 bytes of "junk" at its start are ever written.
    void* mapped = ::mmap(nullptr, kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    std::memcpy(mapped, "junk", 4);
    const std::string_view huge(static_cast<const char*>(mapped), kHuge);
    EXPECT_EQ(LayerManager::ReadSave(huge, 4, 2).status.message,
              "The layers of this document are damaged: they are not a keyed archive.");
    // The image archive reader gets the same huge view and must report NotAnArchive rather than a
    // size error.
    EXPECT_EQ(SxImageArchive::CreateFromArchivedData(huge).status.code, SxImageArchive::ImageArchiveError::NotAnArchive);
    ::munmap(mapped, kHuge);
}

// A file larger than any whole-file buffer is read as a stream: a document
// whose data elements grow to many megabytes as they are decoded opens, and
// 3 GB of zeros (a sparse file) are refused as no property list on their
// first bytes, not as too large.
TEST_F(ProjectDocumentTest, LargeFilesAreReadAsAStream) {
    const std::string dir = SxPlatform::TemporaryDirectory();
    ASSERT_FALSE(dir.empty());
    // The process id in the name keeps parallel test runs from sharing a file.
    const std::string path = dir + "/zeros-test-" + std::to_string(getpid()) + ".vlx";
    Document large;
    ASSERT_TRUE(large.openPhoto(Pattern(2000, 1500, 5)).ok());
    ASSERT_TRUE(large.writeProjectFile(path).ok());
    const ProjectRead read = ReadProjectFile(path);
    ASSERT_TRUE(read.status.ok()) << read.status.message;
    // A 2000 x 1500 photo is 12 MB of pixels, so reading it back exercises the streaming path of
    // ReadProjectFile.
    EXPECT_EQ(Pixels(*read.contents.photo), Pixels(*large.origPhoto()));
    {
        // Opening an ofstream truncates the file to zero length. resize_file then extends it to 3
        // GiB, which on most file systems leaves a sparse file of zeros.
        std::ofstream create(path, std::ios::binary);
    }
    std::filesystem::resize_file(path, uint64_t(3) << 30);
    const DocumentError error = ReadProjectFile(path).status;
    // The file is removed before the checks, so a failing expectation does not leave 3 GiB behind.
    std::filesystem::remove(path);
    EXPECT_EQ(error.code, DocumentErrorCode::BadDocument) << error.message;
    EXPECT_NE(error.message.find("it is not a property list"), std::string::npos) << error.message;
}

// Pictures large enough for mappings of their own, each at another place
// within a page of the decoded data: every picture reads back exactly into
// a buffer aligned as every image's is (not where it lay in the data), and
// what opens saves to the very bytes it was read from.
TEST_F(ProjectDocumentTest, LargePicturesOpenAlignedAndSaveTheSameBytes) {
    const std::string dir = SxPlatform::TemporaryDirectory();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/large-layers-test-" + std::to_string(getpid()) + ".vlx";
    // 2100 * 2000 * 4 = 16,800,000 bytes per picture.
    constexpr int kWidth = 2100, kHeight = 2000;  // 16.8 MB a picture
    Document large;
    ASSERT_TRUE(large.openPhoto(Pattern(kWidth, kHeight, 5)).ok());
    for (int i = 0; i < 2; ++i) {
        Layer* layer = large.layerManager().AddLayer(Pattern(kWidth, kHeight, 6 + i).release());
        // Names of 1 and 4 bytes change the archive lengths before each following picture, so the
        // pictures start at different offsets within a page of the decoded data.
        layer->setLayerName(std::string(size_t(i * 3 + 1), 'n'));  // shifts the next picture within its page
    }
    ASSERT_TRUE(large.writeProjectFile(path).ok());
    std::string written;
    {
        std::ifstream in(path, std::ios::binary);
        written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    auto [contents, opened] = ReadProjectFile(path);
    std::filesystem::remove(path);
    ASSERT_TRUE(opened.ok()) << opened.message;
    EXPECT_EQ(Pixels(*contents.photo), Pixels(*large.origPhoto()));
    const auto aligned = [](const SxImageRgbaBytes* image) {
        // True only when the pixel buffer begins on a kSxHugePageBytes boundary.
        return reinterpret_cast<uintptr_t>(image->pixels) % kSxHugePageBytes == 0;
    };
    EXPECT_TRUE(aligned(contents.photo.get()));
    Document other;
    ASSERT_TRUE(other.applyProject(std::move(contents)).ok());
    EXPECT_EQ(Summary(other.layerManager()), Summary(large.layerManager()));
    for (int i = 0; i < other.layerManager().LayerCount(); ++i) EXPECT_TRUE(aligned(other.layerManager().LayerAt(i)->image())) << i;
    const ProjectBytes again = other.projectDocumentData(path);
    ASSERT_TRUE(again.status.ok());
    // Comparing with == inside EXPECT_TRUE avoids printing two 50 MB strings when the check fails.
    EXPECT_TRUE(again.bytes == written) << "the saved bytes differ";
}

TEST_F(ProjectDocumentTest, FilesAreReadAndWrittenSafely) {
    const std::string dir = SxPlatform::TemporaryDirectory();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/project-test-" + std::to_string(getpid()) + ".vlx";
    // Save embeds this same path in the document, and the read below expects imagePath to equal
    // it.
    const std::string bytes = Save(path);
    ASSERT_TRUE(WriteProjectFile(path, bytes).ok());

    Document other;
    ProjectRead read = ReadProjectFile(path);
    ASSERT_TRUE(read.status.ok());
    EXPECT_EQ(read.contents.imagePath, path);
    ASSERT_TRUE(other.applyProject(std::move(read.contents)).ok());
    EXPECT_EQ(Summary(other.layerManager()), before);

    // A failed write is reported and leaves the old file.
    SxPlatform::SetWriteFault([](SxPlatform::WriteStep step, size_t) { return step == SxPlatform::WriteStep::Rename ? ENOSPC : 0; });
    const DocumentError failed = WriteProjectFile(path, "other bytes");
    SxPlatform::SetWriteFault(nullptr);
    EXPECT_EQ(failed.code, DocumentErrorCode::WriteFailed);
    EXPECT_EQ(failed.message, "The project document could not be saved. No space left on device.");
    // The file still holds the first document, so a failed replace leaves the old contents in
    // place.
    EXPECT_EQ(SxPlatform::ReadFile(path).bytes, bytes);
    // The reason is a sentence of its own, whichever way the file system gave it.
    const std::string folder = path + ".folder";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    // Both the free function and the Document method must turn the same directory target into the
    // same two-sentence message.
    for (const DocumentError& notSaved : {WriteProjectFile(folder, "bytes"), doc.writeProjectFile(folder)}) {
        EXPECT_EQ(notSaved.code, DocumentErrorCode::WriteFailed);
        EXPECT_EQ(notSaved.message, "The project document could not be saved. It is not a regular file.");
    }
    std::filesystem::remove(folder);

    // Folders and missing files are not documents.
    EXPECT_EQ(ReadProjectFile(dir).status.code, DocumentErrorCode::ReadFailed);
    EXPECT_EQ(ReadProjectFile(path + ".missing").status.code, DocumentErrorCode::ReadFailed);
    std::filesystem::remove(path);
}


// The document written to the file as it is made is the same document, and a
// write that fails half way leaves the old file as it was.
TEST_F(ProjectDocumentTest, StreamedFilesHoldTheSameBytesAndFailuresKeepTheOldFile) {
    const std::string dir = SxPlatform::TemporaryDirectory();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/streamed-test-" + std::to_string(getpid()) + ".vlx";
    ASSERT_TRUE(doc.writeProjectFile(path).ok());
    // Save is called with the same path that the file write used, because the path is part of the
    // document's bytes.
    const std::string bytes = Save(path);
    EXPECT_EQ(SxPlatform::ReadFile(path).bytes, bytes);

    // Gives the file known contents, so each failed write below can be checked against them.
    ASSERT_TRUE(SxPlatform::WriteFileAtomically(path, "the old file").ok());
    for (size_t after : {size_t(0), size_t(100), bytes.size() / 2}) {
        SCOPED_TRACE(after);
        // A static lets the lambda read the current threshold without a capture. The fault fires
        // on the write step once done, the byte count reported to the hook, reaches that
        // threshold: at the start, after 100 bytes, and halfway through.
        static size_t gAfter;
        gAfter = after;
        SxPlatform::SetWriteFault([](SxPlatform::WriteStep step, size_t done) {
            return step == SxPlatform::WriteStep::Write && done >= gAfter ? ENOSPC : 0;
        });
        const DocumentError failed = doc.writeProjectFile(path);
        SxPlatform::SetWriteFault(nullptr);
        EXPECT_EQ(failed.code, DocumentErrorCode::WriteFailed);
        EXPECT_NE(failed.message.find("No space left on device"), std::string::npos) << failed.message;
        EXPECT_EQ(SxPlatform::ReadFile(path).bytes, "the old file");
    }
    // A photo whose text spans many of the writer's pieces.
    Document large;
    // A 900 x 500 photo produces enough text that the streamed file write must span many of the
    // writer's pieces.
    ASSERT_TRUE(large.openPhoto(Pattern(900, 500, 3)).ok());
    ASSERT_TRUE(large.writeProjectFile(path).ok());
    const ProjectBytes largeBytes = large.projectDocumentData(path);
    ASSERT_TRUE(largeBytes.status.ok());
    EXPECT_EQ(SxPlatform::ReadFile(path).bytes, largeBytes.bytes);
    const ProjectRead read = ReadProjectFile(path);
    ASSERT_TRUE(read.status.ok());
    EXPECT_EQ(Pixels(*read.contents.photo), Pixels(*large.origPhoto()));
    std::filesystem::remove(path);

    // A sink that stops taking bytes stops the writer.
    class Refusing : public SxPlatform::ByteSink {
    public:
        // Counts every byte it is offered and returns false once the total reaches 1000. The
        // writer must then stop and report WriteFailed.
        bool Append(std::string_view piece) override {
            taken += piece.size();
            return taken < 1000;
        }
        size_t taken = 0;
    } refusing;
    ProjectSource source;
    source.photo = doc.origPhoto();
    source.layerArchive = doc.layerManager().ArchiveBlobForSave();
    EXPECT_EQ(WriteProjectDocument(source, refusing).code, DocumentErrorCode::WriteFailed);
    // taken stays below the full document size, so the writer stopped soon after the sink refused
    // instead of producing the rest.
    EXPECT_LT(refusing.taken, bytes.size());
}

}  // namespace
