// Whole property-list values as XML text, written and read by our codec
// beside libplist in the same run, on a preset-sized dictionary (about 2 KB
// of text) and on a large value (about 12 MB: 40000 small dictionaries and
// 2 MB of data), with memcpy of the same text as the floor. libplist is
// measured twice: alone on its own tree, and as our values went through it
// before (tree built from the value and back).

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "Formats/SxPlistValue.h"
#include "Formats/SxXmlPlist.h"
#include "tests/support/LibplistReference.h"

namespace {

using SxPlatform::PlistValue;

std::string Bytes(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = char((i * 151 + 7) & 0xFF);
    return bytes;
}

PlistValue Preset() {
    PlistValue dict = PlistValue::Dictionary();
    dict.Set("EffectName", PlistValue::String("Black and White"));
    const char* names[] = {"strength", "contrast", "brightness", "grain", "vignette", "red", "green", "blue"};
    for (int i = 0; i < 8; ++i) dict.Set(names[i], PlistValue::Real(0.1 * i + 0.05));
    dict.Set("overlay", PlistValue::String("grunge-02.png"));
    dict.Set("mode", PlistValue::Integer(3));
    dict.Set("inverted", PlistValue::Boolean(false));
    dict.Set("saved", PlistValue::Date(256170690, 0));
    dict.Set("curve", PlistValue::Array({PlistValue::Real(0.0), PlistValue::Real(0.25), PlistValue::Real(0.75),
                                         PlistValue::Real(1.0)}));
    dict.Set("thumbnail", PlistValue::Data(Bytes(600)));
    return dict;
}

PlistValue Large() {
    PlistValue items = PlistValue::Array();
    for (int i = 0; i < 40000; ++i) {
        PlistValue item = PlistValue::Dictionary();
        item.Set("index", PlistValue::Integer(i));
        item.Set("name", PlistValue::String("layer & mask <" + std::to_string(i) + ">"));
        item.Set("opacity", PlistValue::Real(i / 40000.0));
        item.Set("visible", PlistValue::Boolean(i % 3 != 0));
        items.Append(std::move(item));
    }
    PlistValue root = PlistValue::Dictionary();
    root.Set("items", std::move(items));
    root.Set("pixels", PlistValue::Data(Bytes(size_t(2) << 20)));
    return root;
}

const PlistValue& Value(int which) {
    static const PlistValue preset = Preset();
    static const PlistValue large = Large();
    return which == 0 ? preset : large;
}

const std::string& Text(int which) {
    static const std::string preset = libplist_reference::XmlOf(Value(0));
    static const std::string large = libplist_reference::XmlOf(Value(1));
    return which == 0 ? preset : large;
}

// Runs `work` (given the value and its text, false when it went wrong)
// once per iteration; the value and the text are made before the timing.
template <typename Work>
void Measure(benchmark::State& state, Work work) {
    const int which = int(state.range(0));
    const PlistValue& value = Value(which);
    const std::string& text = Text(which);
    for (auto _ : state) {
        if (!work(value, text)) {
            state.SkipWithError("the codec refused the value or wrote other text than libplist");
            return;
        }
    }
    state.SetLabel(which == 0 ? "preset" : "large");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["text_KB"] = double(text.size()) / 1024.0;
}

// ---- Writing ----

void BM_WriteOurs(benchmark::State& state) {
    Measure(state, [](const PlistValue& value, const std::string& text) {
        const SxPlatform::XmlPlistText written = SxPlatform::PlistToXml(value);
        return written.status.ok() && written.xml == text;
    });
}
BENCHMARK(BM_WriteOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// libplist writing a tree it already holds.
void BM_WriteLibplistTree(benchmark::State& state) {
    const libplist_reference::Tree tree(libplist_reference::NodeOf(Value(int(state.range(0)))));
    Measure(state, [&tree](const PlistValue&, const std::string&) {
        const std::string xml = libplist_reference::XmlOfTree(static_cast<plist_t>(tree.get()));
        benchmark::DoNotOptimize(xml.data());
        return true;
    });
}
BENCHMARK(BM_WriteLibplistTree)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The former path: the value built into a libplist tree, then written.
void BM_WriteLibplistFromValue(benchmark::State& state) {
    Measure(state, [](const PlistValue& value, const std::string&) {
        const std::string xml = libplist_reference::XmlOf(value);
        benchmark::DoNotOptimize(xml.data());
        return true;
    });
}
BENCHMARK(BM_WriteLibplistFromValue)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- Reading ----

void BM_ReadOurs(benchmark::State& state) {
    Measure(state, [](const PlistValue&, const std::string& text) {
        SxPlatform::XmlPlistRead read = SxPlatform::PlistFromText(text);
        benchmark::DoNotOptimize(read.value);
        return read.status.ok();
    });
}
BENCHMARK(BM_ReadOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The streaming reader of a root dictionary, the project document's path,
// on the text at hand: its buffer grows with what is read, so a small text
// costs no more than its size.
void BM_ReadDictionaryOurs(benchmark::State& state) {
    Measure(state, [](const PlistValue&, const std::string& text) {
        SxPlatform::XmlPlistDictionary read = SxPlatform::ReadXmlPlistDictionary(text);
        benchmark::DoNotOptimize(read.entries);
        return read.status.ok();
    });
}
BENCHMARK(BM_ReadDictionaryOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// libplist reading its tree alone.
void BM_ReadLibplistTree(benchmark::State& state) {
    Measure(state, [](const PlistValue&, const std::string& text) {
        const libplist_reference::Tree tree = libplist_reference::TreeOfXml(text);
        return tree != nullptr;
    });
}
BENCHMARK(BM_ReadLibplistTree)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The former path: libplist's tree, then the value built from it.
void BM_ReadLibplistToValue(benchmark::State& state) {
    Measure(state, [](const PlistValue&, const std::string& text) {
        const libplist_reference::Tree tree = libplist_reference::TreeOfXml(text);
        PlistValue read = libplist_reference::ValueOf(static_cast<plist_t>(tree.get()));
        benchmark::DoNotOptimize(read);
        return tree != nullptr;
    });
}
BENCHMARK(BM_ReadLibplistToValue)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// memcpy of the same bytes, the floor of any codec.
void BM_Memcpy(benchmark::State& state) {
    std::string copy(Text(int(state.range(0))).size(), '\0');
    Measure(state, [&copy](const PlistValue&, const std::string& text) {
        std::memcpy(copy.data(), text.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
        return true;
    });
}
BENCHMARK(BM_Memcpy)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
