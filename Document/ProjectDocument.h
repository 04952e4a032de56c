#pragma once
// Project documents ("VLX"): an XML property list whose root dictionary holds
//   "origPhotoData"    data     the photo as an image archive
//   "origWidth"        integer  the photo's width
//   "origHeight"       integer  the photo's height
//   "bufferSize"       integer  carried through unchanged
//   "imagePath"        string   the document's own path when it was written
//   "currentEffect"    integer  the active look: 0, 1 or 2
//   "effectPresetData" string   the active look's settings as preset text
//   "layerManagerData" data     the layer stack archive
//
// The writer streams the XML to the file (or a buffer) as it is made: the
// archives are written from the pictures themselves and base64-encoded on
// the way. The reader gives back the file's memory as it decodes each data
// element straight into its own buffer, and the archives are read in place,
// so a large document is never held as several whole copies. A read checks everything it uses and
// answers a DocumentError naming what is wrong.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Document/DocumentError.h"
#include "Foundation/SxByteSink.h"
#include "Formats/SxPlistText.h"
#include "Formats/SxPlistValue.h"
#include "Document/LayerManager.h"
#include "Image/Core/SxImage.h"

// A project document read and checked whole, ready to replace the open work.
struct ProjectContents {
    std::unique_ptr<SxImageRgbaBytes> photo;  // owned pixels, the size of every layer
    LayerStackSave layers;                    // checked by LayerManager::ReadSave for the photo's size
    int32_t currentEffect = 0;                // 0..2
    std::string effectPresetData;             // carried as it is; the look checks it when applied
    int32_t bufferSize = 0;
    std::string imagePath;  // as stored (the caller replaces it by the document's path)
};

// What the readers give: the contents, or none with the reason.
struct ProjectRead {
    ProjectContents contents;
    DocumentError status;
};

// A project document's bytes, or none with the reason.
struct ProjectBytes {
    std::string bytes;
    DocumentError status;
};

// What goes into a project document.
struct ProjectSource {
    const SxImageRgbaBytes* photo = nullptr;
    std::string_view layerManagerData;  // LayerManager::GetDataForSave
    // Written instead of layerManagerData when set (LayerManager::ArchiveBlobForSave).
    std::shared_ptr<const SxPlatform::ArchiveBlob> layerArchive;
    int32_t bufferSize = 0;
    std::string_view imagePath;
    int32_t currentEffect = 0;
    std::string_view effectPresetData;
};

// The document's bytes; fails (OutOfMemory) without the memory. A path or
// look settings XML cannot carry are stored as StorableText makes them.
ProjectBytes ProjectDocumentBytes(const ProjectSource& source);
// The same bytes appended to a sink piece by piece (WriteFailed when the sink
// refuses them).
DocumentError WriteProjectDocument(const ProjectSource& source, SxPlatform::ByteSink& sink);

// Parses and checks a whole document.
ProjectRead ReadProjectDocument(std::string_view bytes);

// ReadProjectDocument of the regular file at path, opened without blocking
// (regular files only) and read as a stream: only a small window of the
// text and the decoded data are held, so a document of any size the writer
// writes opens again, and a file that is not a property list is refused on
// its first bytes.
ProjectRead ReadProjectFile(const std::string& path);

// ReadProjectDocument of a text that `read` gives piece by piece: read(out, n)
// puts up to n bytes into out and returns how many, 0 at the end or -1 when
// reading fails (ReadFailed). The reader asks for pieces of `pieceBytes`,
// more only where one tag or one text must be held whole.
using ProjectTextReader = std::function<int64_t(char* out, size_t n)>;
ProjectRead ReadProjectStream(const ProjectTextReader& read, size_t pieceBytes = size_t(4) << 20);

// Writes the bytes atomically: a failed write (WriteFailed) leaves the old
// file as it was.
DocumentError WriteProjectFile(const std::string& path, std::string_view bytes);
// Writes the document of `source` atomically as it is made, never holding it
// whole; a failure leaves the old file as it was.
DocumentError WriteProjectFile(const std::string& path, const ProjectSource& source);
