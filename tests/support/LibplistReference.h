#pragma once
// libplist as the reference the XML property-list codec is compared with:
// its tree of a value, the value of a tree it read, and its XML text of a
// value. Header-only so that the benchmarks measure the very same path as
// the tests compare with.

#include <plist/plist.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Formats/SxBinaryPlist.h"
#include "Formats/SxPlistValue.h"

namespace libplist_reference {

using SxPlatform::PlistValue;

struct PlistFree {
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using Tree = std::unique_ptr<void, PlistFree>;

// libplist's tree of a value (nullptr for a null).
inline plist_t NodeOf(const PlistValue& value) {
    switch (value.GetType()) {
        case PlistValue::Type::Boolean:
            return plist_new_bool(*value.ToBool() ? 1 : 0);
        case PlistValue::Type::Integer:
            return plist_new_uint(uint64_t(*value.ToInt64()));
        case PlistValue::Type::Real:
            return plist_new_real(*value.GetReal());
        case PlistValue::Type::String:
            return plist_new_string(value.GetString()->c_str());
        case PlistValue::Type::Data: {
            const std::string bytes = value.GetData() ? std::string(*value.GetData())
                                                      : SxPlatform::BlobBytes(*value.GetStreamedData());
            return plist_new_data(bytes.data(), bytes.size());
        }
        case PlistValue::Type::Date:
            return plist_new_date(value.GetDate()->first, value.GetDate()->second);
        case PlistValue::Type::Array: {
            plist_t array = plist_new_array();
            for (const PlistValue& item : *value.GetItems()) plist_array_append_item(array, NodeOf(item));
            return array;
        }
        case PlistValue::Type::Dictionary: {
            plist_t dict = plist_new_dict();
            for (const auto& [key, item] : *value.GetEntries()) plist_dict_set_item(dict, key.c_str(), NodeOf(item));
            return dict;
        }
        case PlistValue::Type::Null:
            break;
    }
    return nullptr;
}

// The value of a tree libplist read, as the binary reader takes it.
inline PlistValue ValueOf(plist_t node) { return SxPlatform::PlistDetail::ValueOfNode(node, 0); }

// plist_to_xml of a tree, as a string.
inline std::string XmlOfTree(plist_t tree) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(tree, &xml, &length);
    std::string text = xml ? std::string(xml, length) : std::string();
    plist_to_xml_free(xml);
    return text;
}

// libplist's XML text of a value.
inline std::string XmlOf(const PlistValue& value) {
    const Tree tree(NodeOf(value));
    return XmlOfTree(static_cast<plist_t>(tree.get()));
}

// The tree libplist reads from XML text (null when it refuses the text).
inline Tree TreeOfXml(const std::string& text) {
    plist_t parsed = nullptr;
    plist_from_xml(text.data(), uint32_t(text.size()), &parsed);
    return Tree(parsed);
}

}  // namespace libplist_reference
