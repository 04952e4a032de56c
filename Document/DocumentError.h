#pragma once
// The one error type of the document library: what went wrong (a code the
// caller can act on) and a message for the user. A command that fails leaves
// the document as it was.

#include "Foundation/SxStatus.h"

enum class DocumentErrorCode {
    None,         // no error
    NoPhoto,      // the command needs an open photo
    NotRendered,  // the command needs the rendered picture (after the first render)
    NoLayer,      // the command needs an active layer
    BadPhoto,     // the photo given to open has no pixels
    OutOfMemory,  // there was not enough memory; nothing changed
    BadDocument,  // a project document is damaged or cannot be written as asked
    ReadFailed,   // a file could not be read
    WriteFailed,  // a file could not be written; the old file stays
};

// The document's form of the one result shape (Foundation/SxStatus.h).
using DocumentError = SxStatus<DocumentErrorCode>;
