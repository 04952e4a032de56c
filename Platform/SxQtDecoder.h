#pragma once
// Pictures read by Qt's readers as QImages: the program's own resource
// pictures that the window shows as they are (and the tests' reference).
// Every picture the program opens as its own pixels is decoded by the table
// of picture formats through the one open (Formats/SxOpenPicture.h); PSD,
// which Qt does not read, goes to its decoder there. Qt's readers are held
// to the same budgets (Formats/SxPictureFormats.h): a header that claims
// more pixels than its coding can hold in the file's bytes is refused
// (Truncated) before anything is allocated, and a file cut short that
// decodes all the same is Damaged.

#include <QImage>
#include <QString>

#include <string>
#include <string_view>

#include "Formats/SxPictureFiles.h"

// A platform picture read from outside: the QImage, or a null one with the
// reason. A damaged picture comes with its image and the status Damaged.
struct SxQtPicture {
    QImage image;
    SxStatus<SxPictureError> status;
};

// The result for an image and the reason a reader gave: a null image never
// comes with None, an image only with None or Damaged.
SxQtPicture SxQtPictureOf(QImage image, SxPictureError reason);

// Decodes bitmap picture bytes with Qt's readers (the application's own
// resource pictures; the tests' reference), or gives the reason. The QImage
// keeps the reader's own format (straight alpha); a PSD goes to its own
// decoder (premultiplied); the rest to Qt's readers, under the same budgets.
SxQtPicture SxDecodeQImage(std::string_view bytes);

