#pragma once
// Writing a picture: what a format's writer (an entry of the table of picture
// formats, Formats/SxPictureFormats.h) is given, and the one result shape of
// the writers.

#include "Formats/SxPixelRows.h"
#include "Foundation/SxByteSink.h"
#include "Foundation/SxStatus.h"

// Why a picture was not written.
enum class SxWriteError {
    None,
    NoPicture,     // the picture is empty
    BadName,       // the path is empty
    UnknownType,   // no picture type of that name or extension can be written
    EncodeFailed,  // the picture could not be encoded (or no memory for it)
    WriteFailed,   // the file could not be written; the old file stays
};

// The one result shape (Foundation/SxStatus.h) of the writers.
using SxWriteStatus = SxStatus<SxWriteError>;

// A picture to write: its rows where they lie, what their alpha means, the
// writer's quality (0..100) and compression, each -1 for the writer's
// default, and the resolution in dots per metre (0 for none).
struct SxPictureWrite {
    SxPixelRowSource rows;
    SxArgbWords alpha = SxArgbWords::Straight;
    int quality = -1;
    int compression = -1;
    int dotsPerMeterX = 0, dotsPerMeterY = 0;
};

// A format's writer: encodes the picture and appends its file to `sink`.
// WriteFailed when the sink refused bytes (the sink knows why); on any
// failure the sink may hold the start of the file, which the caller drops.
using SxPictureWriter = SxWriteStatus (*)(const SxPictureWrite& picture, SxPlatform::ByteSink& sink);
