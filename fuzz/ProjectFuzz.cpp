// Feeds arbitrary bytes to the project-document reader as a whole document.
// A document that reads must open in a document, be written again (whatever
// its names and texts hold) and read back to the same bytes; nothing may crash, leak or throw.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Document/Document.h"
#include "Document/ProjectDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ProjectRead read = ReadProjectDocument(bytes);
    if (!read.status.ok()) {
        if (read.status.message.empty()) __builtin_trap();  // every refusal says why
        return 0;
    }
    ProjectContents& contents = read.contents;
    if (contents.currentEffect < 0 || contents.currentEffect > 2) __builtin_trap();
    if (contents.layers.layers.empty() || contents.layers.layers.size() > size_t(LayerManager::kMaxLayers))
        __builtin_trap();
    const std::string path = contents.imagePath;

    Document doc;
    if (!doc.applyProject(std::move(contents)).ok()) __builtin_trap();
    // What opens saves again.
    const ProjectBytes written = doc.projectDocumentData(path);
    if (!written.status.ok()) __builtin_trap();

    ProjectRead again = ReadProjectDocument(written.bytes);
    if (!again.status.ok()) __builtin_trap();
    Document second;
    if (!second.applyProject(std::move(again.contents)).ok()) __builtin_trap();
    const ProjectBytes rewritten = second.projectDocumentData(path);
    if (!rewritten.status.ok() || rewritten.bytes != written.bytes) __builtin_trap();
    return 0;
}
