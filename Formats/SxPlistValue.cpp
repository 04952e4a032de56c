/*
 * Builds and reads property-list values held as shared nodes. Each factory makes a fresh Node of
 * one type. Each reader checks GetType first and answers nullopt or nullptr on a mismatch. Append
 * and Set go through Mutable, which copies a node only while another value shares it. A default
 * value holds no node and reads as Null. Data is either bytes owned by its node or a blob that
 * writes them later, and GetData answers only for the former.
 */
#include "Formats/SxPlistValue.h"

#include "Formats/SxBinaryPlist.h"

#include <cmath>
#include <limits>
#include <utility>

namespace SxPlatform {

namespace {

std::shared_ptr<PlistValue::Node> NewNode(PlistValue::Type type) {
    auto node = std::make_shared<PlistValue::Node>();
    node->type = type;
    return node;
}

// The bytes move into a shared const string, and the node points into it. Because `owner` keeps
// that string alive, a copied Node (as Mutable makes) still points at the same bytes without
// copying them.
std::shared_ptr<PlistValue::Node> NewDataNode(std::string bytes, bool isMutable) {
    auto node = NewNode(PlistValue::Type::Data);
    auto owned = std::make_shared<const std::string>(std::move(bytes));
    node->bytes = owned->data();
    node->length = owned->size();
    node->owner = std::move(owned);
    node->mutableData = isMutable;
    return node;
}

}  // namespace

PlistValue PlistValue::Boolean(bool value) {
    auto node = NewNode(Type::Boolean);
    node->boolean = value;
    return PlistValue(std::move(node));
}

PlistValue PlistValue::Integer(int64_t value) {
    auto node = NewNode(Type::Integer);
    node->integer = value;
    return PlistValue(std::move(node));
}

PlistValue PlistValue::Real(double value) {
    auto node = NewNode(Type::Real);
    node->real = value;
    return PlistValue(std::move(node));
}

PlistValue PlistValue::String(std::string text) {
    auto node = NewNode(Type::String);
    node->text = std::move(text);
    return PlistValue(std::move(node));
}

PlistValue PlistValue::Data(std::string bytes) { return PlistValue(NewDataNode(std::move(bytes), false)); }

PlistValue PlistValue::MutableData(std::string bytes) { return PlistValue(NewDataNode(std::move(bytes), true)); }

// A blob node leaves bytes null and length 0. Readers tell it apart from held data by `blob`.
PlistValue PlistValue::StreamedData(std::shared_ptr<const ArchiveBlob> blob, bool isMutable) {
    auto node = NewNode(Type::Data);
    node->blob = std::move(blob);
    node->mutableData = isMutable;
    return PlistValue(std::move(node));
}

PlistValue PlistValue::Array(Items items) {
    auto node = NewNode(Type::Array);
    node->items = std::move(items);
    return PlistValue(std::move(node));
}

PlistValue PlistValue::Dictionary(Entries entries) {
    auto node = NewNode(Type::Dictionary);
    node->entries = std::move(entries);
    return PlistValue(std::move(node));
}

PlistValue PlistValue::Date(int32_t seconds, int32_t microseconds) {
    auto node = NewNode(Type::Date);
    // The seconds reuse the integer field. GetDate narrows them back to int32, which is exact
    // because only this factory sets them for a date.
    node->integer = seconds;
    node->microseconds = microseconds;
    return PlistValue(std::move(node));
}

// A value without a node answers Null, so every reader below handles a default value through this
// check alone.
PlistValue::Type PlistValue::GetType() const { return node_ ? node_->type : Type::Null; }

bool PlistValue::IsNumber() const {
    const Type t = GetType();
    return t == Type::Integer || t == Type::Real || t == Type::Boolean;
}

std::optional<int64_t> PlistValue::ToInt64() const {
    switch (GetType()) {
        case Type::Integer:
            return node_->integer;
        case Type::Boolean:
            return node_->boolean ? 1 : 0;
        case Type::Real: {
            const double r = node_->real;
            // [-2^63, 2^63): every double in it truncates to a representable int64.
            if (!std::isfinite(r) || r < -9223372036854775808.0 || r >= 9223372036854775808.0) return std::nullopt;
            return int64_t(r);
        }
        default:
            return std::nullopt;
    }
}

std::optional<int32_t> PlistValue::ToInt32() const {
    const std::optional<int64_t> v = ToInt64();
    // An integer of 3000000000, or a real of 3e9, fits int64 but not int32, so it gives nullopt.
    if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
    return int32_t(*v);
}

std::optional<double> PlistValue::ToDouble() const {
    switch (GetType()) {
        case Type::Integer:
            return double(node_->integer);
        case Type::Boolean:
            return node_->boolean ? 1.0 : 0.0;
        case Type::Real:
            // Unlike GetReal, a NaN or an infinity is no number here.
            if (!std::isfinite(node_->real)) return std::nullopt;
            return node_->real;
        default:
            return std::nullopt;
    }
}

std::optional<float> PlistValue::ToFloat() const {
    const std::optional<double> v = ToDouble();
    // 1e39 exceeds the largest float (about 3.4e38) and gives nullopt. Values within the range are
    // converted to float.
    if (!v || std::fabs(*v) > double(std::numeric_limits<float>::max())) return std::nullopt;
    return float(*v);
}

std::optional<bool> PlistValue::ToBool() const {
    switch (GetType()) {
        case Type::Integer:
            return node_->integer != 0;
        case Type::Boolean:
            return node_->boolean;
        case Type::Real:
            // NaN is neither zero nor non-zero, so it has no truth value. The infinities read as
            // true.
            if (std::isnan(node_->real)) return std::nullopt;
            return node_->real != 0.0;
        default:
            return std::nullopt;
    }
}

std::optional<double> PlistValue::GetReal() const {
    if (GetType() != Type::Real) return std::nullopt;
    return node_->real;
}

const std::string* PlistValue::GetString() const { return GetType() == Type::String ? &node_->text : nullptr; }

std::optional<std::string_view> PlistValue::GetData() const {
    // Streamed data is of type Data, yet it answers nullopt because its bytes are not held. Empty
    // held data points at "" so the view never holds a null pointer.
    if (GetType() != Type::Data || node_->blob) return std::nullopt;
    return std::string_view(node_->bytes ? node_->bytes : "", node_->length);
}

const ArchiveBlob* PlistValue::GetStreamedData() const {
    return GetType() == Type::Data ? node_->blob.get() : nullptr;
}

bool PlistValue::IsMutableData() const { return GetType() == Type::Data && node_->mutableData; }

std::optional<std::pair<int32_t, int32_t>> PlistValue::GetDate() const {
    if (GetType() != Type::Date) return std::nullopt;
    return std::pair<int32_t, int32_t>(int32_t(node_->integer), node_->microseconds);
}

size_t PlistValue::Count() const {
    switch (GetType()) {
        case Type::Array:
            return node_->items.size();
        case Type::Dictionary:
            return node_->entries.size();
        default:
            return 0;
    }
}

const PlistValue* PlistValue::At(size_t index) const {
    if (GetType() != Type::Array || index >= node_->items.size()) return nullptr;
    return &node_->items[index];
}

const PlistValue::Items* PlistValue::GetItems() const { return GetType() == Type::Array ? &node_->items : nullptr; }

const PlistValue::Entries* PlistValue::GetEntries() const {
    return GetType() == Type::Dictionary ? &node_->entries : nullptr;
}

const PlistValue* PlistValue::Find(std::string_view key) const {
    if (GetType() != Type::Dictionary) return nullptr;
    // Entries compare with std::less<>, so the lookup takes the string_view as it is, without
    // building a std::string.
    const auto it = node_->entries.find(key);
    return it == node_->entries.end() ? nullptr : &it->second;
}

// There are three cases. A null value, or one of another type, gets a fresh empty node, and its
// old content is dropped: Set on an array leaves a dictionary holding only the new entry. A node
// shared with other values is copied one level deep, so they do not see the change. A node held
// only here is changed in place.
PlistValue::Node& PlistValue::Mutable(Type type) {
    if (!node_ || node_->type != type) {
        node_ = NewNode(type);
    } else if (node_.use_count() > 1) {
        node_ = std::make_shared<Node>(*node_);  // children stay shared
    }
    return *node_;
}

void PlistValue::Append(PlistValue item) { Mutable(Type::Array).items.push_back(std::move(item)); }

void PlistValue::Set(std::string key, PlistValue value) {
    Mutable(Type::Dictionary).entries.insert_or_assign(std::move(key), std::move(value));
}

bool PlistValue::operator==(const PlistValue& other) const {
    // The same node, including no node on both sides, is equal without looking further.
    if (node_ == other.node_) return true;
    const Type t = GetType();
    if (t != other.GetType()) return false;
    const Node& a = *node_;
    const Node& b = *other.node_;
    switch (t) {
        case Type::Null:
            return true;
        case Type::Boolean:
            return a.boolean == b.boolean;
        case Type::Integer:
            return a.integer == b.integer;
        case Type::Real:
            return a.real == b.real;
        case Type::String:
            return a.text == b.text;
        case Type::Data:
            // Streamed data compares by blob identity, not by bytes. A streamed value never equals
            // one with held bytes.
            if (a.blob || b.blob) return a.blob == b.blob;
            // mutableData is not compared, so Data("x") equals MutableData("x").
            return *GetData() == *other.GetData();
        case Type::Array:
            return a.items == b.items;
        case Type::Dictionary:
            return a.entries == b.entries;
        case Type::Date:
            return a.integer == b.integer && a.microseconds == b.microseconds;
    }
    return false;
}

std::string BlobBytes(const ArchiveBlob& blob) {
    std::string bytes;
    bytes.reserve(size_t(blob.Size()));
    StringSink sink(&bytes);
    // The result is empty when the sink refuses bytes, or when the blob writes a count other than
    // Size(). A blob of size 0 also gives an empty string, so emptiness alone does not tell these
    // cases apart.
    if (!blob.WriteTo(sink) || bytes.size() != blob.Size()) return {};
    return bytes;
}

}  // namespace SxPlatform
