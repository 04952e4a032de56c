// Project documents: the document's keys and their checks over the
// streaming XML property-list codec of Formats/SxXmlPlist.h.

#include "Document/ProjectDocument.h"

#include <new>
#include <utility>

#include "Foundation/SxFiles.h"
#include "Foundation/SxTrace.h"
#include "Formats/SxImageArchive.h"
#include "Formats/SxKeyedArchive.h"
#include "Formats/SxPlistText.h"
#include "Formats/SxXmlPlist.h"

namespace {

constexpr const char* kPhotoKey = "origPhotoData";
constexpr const char* kWidthKey = "origWidth";
constexpr const char* kHeightKey = "origHeight";
constexpr const char* kBufferSizeKey = "bufferSize";
constexpr const char* kImagePathKey = "imagePath";
constexpr const char* kEffectKey = "currentEffect";
constexpr const char* kPresetKey = "effectPresetData";
constexpr const char* kLayersKey = "layerManagerData";

constexpr int32_t kEffectCount = 3;

DocumentError Bad(const std::string& reason) {
    return DocumentError::Make(DocumentErrorCode::BadDocument, "This project document is damaged: " + reason + ".");
}

DocumentError NoMemory(const char* what) {
    return DocumentError::Make(DocumentErrorCode::OutOfMemory,
                               std::string("There is not enough memory ") + what + " this project document.");
}

// A document the file system would not take; the old file stays.
DocumentError NotSaved(const SxPlatform::FileWriteStatus& file) {
    return DocumentError::Make(DocumentErrorCode::WriteFailed,
                               "The project document could not be saved. " + SxSentence(file.message));
}

bool XmlCarries(std::string_view text) { return SxPlatform::IsPlistText(text, true); }

using Value = SxPlatform::XmlPlistEntry;
using Values = SxPlatform::XmlPlistEntries;

// The entry under key of the asked kind, or the reason it is not there.
const Value* Entry(const Values& values, const char* key, Value::Kind kind, DocumentError* error) {
    static constexpr const char* kKindNames[] = {"a whole number", "text", "data", "other"};
    const auto it = values.find(key);
    if (it == values.end()) {
        if (error->ok()) *error = Bad(std::string("\"") + key + "\" is missing");
        return nullptr;
    }
    if (it->second.kind != kind) {
        if (error->ok()) *error = Bad(std::string("\"") + key + "\" is not " + kKindNames[int(kind)]);
        return nullptr;
    }
    return &it->second;
}

}  // namespace

namespace {

// What a document is written from: the checked texts and the two archives.
struct ProjectParts {
    std::shared_ptr<const SxPlatform::ArchiveBlob> photo, layers;
    int32_t width = 0, height = 0, bufferSize = 0, effect = 0;
    std::string imagePath, effectPresetData;
};

DocumentError PrepareParts(const ProjectSource& source, ProjectParts* parts) {
    if (!source.photo || source.photo->width <= 0 || source.photo->height <= 0 || !source.photo->pixels)
        return DocumentError::Make(DocumentErrorCode::NoPhoto, "No photo is open.");
    try {
        parts->photo = SxImageArchive::CreateArchiveBlob(*source.photo);
        parts->layers = source.layerArchive ? source.layerArchive
                                            : std::make_shared<SxPlatform::BorrowedBlob>(source.layerManagerData);
        if (!parts->photo) return NoMemory("to write");
        parts->width = source.photo->width;
        parts->height = source.photo->height;
        parts->bufferSize = source.bufferSize;
        parts->effect = source.currentEffect;
        // Every open replaces the stored path by the document's own, so a
        // path XML cannot carry is stored with those characters replaced; so
        // are look settings carried over from a document (which only ever
        // hold numbers and names of their own).
        parts->imagePath = XmlCarries(source.imagePath) ? std::string(source.imagePath)
                                                          : StorableText(source.imagePath, true);
        parts->effectPresetData = XmlCarries(source.effectPresetData) ? std::string(source.effectPresetData)
                                                                        : StorableText(source.effectPresetData, true);
        return DocumentError::Ok();
    } catch (const std::bad_alloc&) {
        return NoMemory("to write");
    }
}

size_t DocumentSize(const ProjectParts& parts) {
    using Writer = SxPlatform::XmlPlistWriter;
    return Writer::FrameSize() + Writer::DataSize(kPhotoKey, parts.photo->Size()) +
           Writer::IntegerSize(kWidthKey, parts.width) + Writer::IntegerSize(kHeightKey, parts.height) +
           Writer::IntegerSize(kBufferSizeKey, parts.bufferSize) + Writer::StringSize(kImagePathKey, parts.imagePath) +
           Writer::IntegerSize(kEffectKey, parts.effect) + Writer::StringSize(kPresetKey, parts.effectPresetData) +
           Writer::DataSize(kLayersKey, parts.layers->Size());
}

DocumentError WriteParts(const ProjectParts& parts, SxPlatform::ByteSink& sink) {
    try {
        SxPlatform::XmlPlistWriter writer(sink);
        bool ok = writer.Data(kPhotoKey, *parts.photo);
        if (ok) {
            writer.Integer(kWidthKey, parts.width);
            writer.Integer(kHeightKey, parts.height);
            writer.Integer(kBufferSizeKey, parts.bufferSize);
            writer.String(kImagePathKey, parts.imagePath);
            writer.Integer(kEffectKey, parts.effect);
            writer.String(kPresetKey, parts.effectPresetData);
            ok = writer.Data(kLayersKey, *parts.layers);
        }
        if (ok) ok = writer.Finish();
        if (!ok) return DocumentError::Make(DocumentErrorCode::WriteFailed, "The project document could not be written.");
        return DocumentError::Ok();
    } catch (const std::bad_alloc&) {
        return NoMemory("to write");
    }
}

}  // namespace

DocumentError WriteProjectDocument(const ProjectSource& source, SxPlatform::ByteSink& sink) {
    ProjectParts parts;
    const DocumentError prepared = PrepareParts(source, &parts);
    if (!prepared.ok()) return prepared;
    return WriteParts(parts, sink);
}

ProjectBytes ProjectDocumentBytes(const ProjectSource& source) {
    ProjectParts parts;
    DocumentError prepared = PrepareParts(source, &parts);
    if (!prepared.ok()) return {std::string(), std::move(prepared)};
    try {
        std::string xml;
        xml.reserve(DocumentSize(parts));
        SxPlatform::StringSink sink(&xml);
        DocumentError written = WriteParts(parts, sink);
        if (!written.ok()) return {std::string(), std::move(written)};
        return {std::move(xml), DocumentError::Ok()};
    } catch (const std::bad_alloc&) {
        return {std::string(), NoMemory("to write")};
    }
}

namespace {

// The document's error for what the property-list reader answered.
DocumentError ParseError(const SxStatus<SxPlatform::XmlPlistError>& parsed) {
    switch (parsed.code) {
        case SxPlatform::XmlPlistError::None:
            return DocumentError::Ok();
        case SxPlatform::XmlPlistError::ReadFailed:
            return DocumentError::Make(DocumentErrorCode::ReadFailed,
                                       "The project document could not be read. The file cannot be read.");
        case SxPlatform::XmlPlistError::OutOfMemory:
            return NoMemory("to open");
        case SxPlatform::XmlPlistError::Malformed:
        case SxPlatform::XmlPlistError::Unwritable:
        case SxPlatform::XmlPlistError::Refused:
            break;
    }
    return Bad(parsed.message);
}

// The document's error for a photo archive that did not read (not for
// OutOfMemory, which the caller throws on).
DocumentError PhotoError(const SxImageArchive::ImageArchiveStatus& read) {
    switch (read.code) {
        case SxImageArchive::ImageArchiveError::TooLarge:
            return Bad("the photo's image archive gives a size out of range");
        case SxImageArchive::ImageArchiveError::Damaged:
            return Bad("the photo's image archive is damaged");
        default:
            return Bad("the photo is not an image archive");
    }
}

// Checks the parsed entries and decodes the archives; the decoded data
// elements are dropped as soon as they have been read.
ProjectRead CheckDocument(Values values) {
    const auto fail = [](DocumentError error) { return ProjectRead{ProjectContents(), std::move(error)}; };
    try {
        DocumentError error;
        const Value* photoData = Entry(values, kPhotoKey, Value::Kind::Data, &error);
        const Value* width = Entry(values, kWidthKey, Value::Kind::Integer, &error);
        const Value* height = Entry(values, kHeightKey, Value::Kind::Integer, &error);
        const Value* bufferSize = Entry(values, kBufferSizeKey, Value::Kind::Integer, &error);
        const Value* imagePath = Entry(values, kImagePathKey, Value::Kind::String, &error);
        const Value* effect = Entry(values, kEffectKey, Value::Kind::Integer, &error);
        const Value* preset = Entry(values, kPresetKey, Value::Kind::String, &error);
        Entry(values, kLayersKey, Value::Kind::Data, &error);
        if (!error.ok()) return fail(std::move(error));

        for (const Value* size : {width, height}) {
            const int64_t v = *size->integer;
            if (v <= 0 || v > kSxMaxImportPixelCount)
                return fail(Bad("the photo size " + std::to_string(v) + " is not a size a photo can have"));
        }
        if (*width->integer * *height->integer > kSxMaxImportPixelCount) return fail(Bad("the photo is too large"));
        if (*bufferSize->integer < 0 || *bufferSize->integer > INT32_MAX)
            return fail(Bad("\"bufferSize\" " + std::to_string(*bufferSize->integer) + " is out of range"));
        if (*effect->integer < 0 || *effect->integer >= kEffectCount)
            return fail(Bad("the effect index " + std::to_string(*effect->integer) + " is not 0, 1 or 2"));

        // Each decoded element's memory goes back once its pictures have
        // been copied out of it, for the next picture to reuse.
        SxImageArchive::ImageArchiveRead read = SxImageArchive::CreateFromArchivedData(photoData->data.view());
        if (read.status.code == SxImageArchive::ImageArchiveError::OutOfMemory) throw std::bad_alloc();
        if (!read.status.ok()) return fail(PhotoError(read.status));
        std::unique_ptr<SxImageRgbaBytes> photo = std::move(read.image);
        if (photo->width <= 0 || photo->height <= 0 || !photo->pixels) return fail(Bad("the photo has no pixels"));
        values.erase(kPhotoKey);  // the archive is no longer needed

        ProjectContents contents;
        // Each layer archive's memory goes back once its layer has been read.
        SxPlatform::XmlPlistData& layerData = values.find(kLayersKey)->second.data;
        LayerStackRead layers = LayerManager::ReadSave(layerData.view(), photo->width, photo->height,
                                                       [&layerData](std::string_view done) { layerData.Release(done); });
        if (!layers.status.ok()) return fail(std::move(layers.status));
        contents.layers = std::move(layers.save);
        contents.photo = std::move(photo);
        contents.currentEffect = int32_t(*effect->integer);
        contents.bufferSize = int32_t(*bufferSize->integer);
        contents.effectPresetData = preset->text;
        contents.imagePath = imagePath->text;
        return {std::move(contents), DocumentError::Ok()};
    } catch (const std::bad_alloc&) {
        return fail(NoMemory("to open"));
    }
}

// Both archives are binary property lists. An element that does not start
// as one is refused on its first bytes, with the reason its whole read would
// give (the readers refuse such bytes however many follow), so that an
// element of gigabytes is not decoded first.
class HeadCheck {
public:
    SxPlatform::XmlDataHeadCheck check() {
        return [this](std::string_view key, std::string_view head) {
            if (head.substr(0, SxPlatform::kXmlDataHeadBytes) == "bplist00") return true;
            if (key == kPhotoKey) {
                const SxImageArchive::ImageArchiveRead read = SxImageArchive::CreateFromArchivedData(head);
                if (!read.status.ok() && read.status.code != SxImageArchive::ImageArchiveError::OutOfMemory)
                    refused_ = PhotoError(read.status);
            } else if (key == kLayersKey) {
                refused_ = LayerManager::ReadSave(head, 1, 1).status;
            }
            // Without the memory to look, the element is read whole.
            if (refused_.code == DocumentErrorCode::OutOfMemory) refused_ = DocumentError::Ok();
            return refused_.ok();
        };
    }
    // The parser's reason, or the refusal's own.
    ProjectRead Checked(SxPlatform::XmlPlistDictionary parsed) const {
        if (parsed.status.code == SxPlatform::XmlPlistError::Refused && !refused_.ok()) return {ProjectContents(), refused_};
        DocumentError error = ParseError(parsed.status);
        if (!error.ok()) return {ProjectContents(), std::move(error)};
        return CheckDocument(std::move(parsed.entries));
    }

private:
    DocumentError refused_;
};

}  // namespace

ProjectRead ReadProjectDocument(std::string_view bytes) {
    HeadCheck head;
    return head.Checked(SxPlatform::ReadXmlPlistDictionary(bytes, head.check()));
}

ProjectRead ReadProjectStream(const ProjectTextReader& read, size_t pieceBytes) {
    HeadCheck head;
    return head.Checked(SxPlatform::ReadXmlPlistDictionary(read, pieceBytes, head.check()));
}

ProjectRead ReadProjectFile(const std::string& path) {
    const SxPlatform::FileOpened opened = SxPlatform::FileReader::Open(path);
    const std::unique_ptr<SxPlatform::FileReader>& file = opened.reader;
    if (!file)
        return {ProjectContents(), DocumentError::Make(DocumentErrorCode::ReadFailed,
                                                       "The project document could not be read. " +
                                                           opened.status.message)};
    // Read as it passes: only the decoded data elements are held.
    HeadCheck head;
    return head.Checked(SxPlatform::ReadXmlPlistDictionary(
        [&file](char* text, size_t n) { return file->Read(text, n); }, SxPlatform::kXmlPieceBytes, head.check()));
}

DocumentError WriteProjectFile(const std::string& path, const ProjectSource& source) {
    ProjectParts parts;
    DocumentError prepared;
    {
        const SxPlatform::TraceSpan encode("save.encode");
        prepared = PrepareParts(source, &parts);
    }
    if (!prepared.ok()) return prepared;
    DocumentError written;
    const SxPlatform::FileWriteStatus file = SxPlatform::WriteFileAtomically(path, [&](SxPlatform::ByteSink& sink) {
        written = WriteParts(parts, sink);
        return written.ok();
    });
    if (file.ok()) return DocumentError::Ok();
    // A failure of the making itself (memory) rather than of the file.
    if (!written.ok() && written.code != DocumentErrorCode::WriteFailed) return written;
    return NotSaved(file);
}

DocumentError WriteProjectFile(const std::string& path, std::string_view bytes) {
    const SxPlatform::FileWriteStatus file = SxPlatform::WriteFileAtomically(path, bytes);
    return file.ok() ? DocumentError::Ok() : NotSaved(file);
}
