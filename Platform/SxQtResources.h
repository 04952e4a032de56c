#pragma once
// Platform images (QImage here) loaded by path or by resource name.
//
// The lookup is the image core's (SxFindPicture): an absolute path that
// exists, else the file of that name in the resource folder. The named-image
// lookup of the platform is a picture directly in the resource folder (a name
// without "/"). The images keep the decoder's own format and straight alpha.

#include <QImage>
#include <QString>

#include "Formats/SxPictureFiles.h"
#include "Platform/SxQtDecoder.h"

// The named-image lookup, then the absolute path, then the resource folder;
// the first file found is decoded as it is (never unscrambled). A null QImage
// with the reason when nothing is found or the file does not decode.
SxQtPicture SxLoadNSImageNamed(const QString& name);

// As SxLoadNSImageNamed, but a file found by path or in the resource folder
// that does not decode is tried again unscrambled.
SxQtPicture SxLoadNSImageNamedOrScrambled(const QString& name);

// Scrambled first: the file at the path, else in the resource folder, is
// unscrambled and decoded, then decoded as it is; when neither file exists,
// the named-image lookup.
SxQtPicture SxLoadScrambledNSImageNamed(const QString& name);

// The unscrambled contents of the file at `path`, decoded; null with the
// reason when they do not decode.
SxQtPicture SxLoadScrambledNSImage(const QString& path);
