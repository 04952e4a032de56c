#pragma once
// Where an effect puts its vignette and which part of its overlay picture it
// draws, for a whole render or for one quarter of a larger picture. No Qt.

#include "Image/Core/SxTypes.h"

struct SxRenderPlacement {
    bool valid = false;      // false for a piece or picture size that cannot be placed
    SxPoint center{0, 0};    // vignette centre in the target's pixels
    SxPoint radius{0, 0};    // vignette radii
    SxRect overlaySource;    // rectangle of the overlay picture drawn onto (0, 0, w, h)
};

// piece and totalPieces: 1 of 1 for a whole render, or 1 (top left), 2 (top
// right), 3 (bottom left), 4 (bottom right) of 4. w x h is the target's size,
// fullWidth x fullHeight the whole picture's size (only read for quarters),
// factor the effect's vignette factor, overlayWidth x overlayHeight the
// overlay picture's size (0 x 0 when there is none).
//
// A whole render: centre (w/2, h/2), radii (w f, h f), overlay source
// (0, 0, bw, bh). A quarter: the centre sits at the full picture's centre as
// seen from that quarter, the radii are (W f, H f), and the overlay source is
// the matching part of the overlay widened by the quarter's overlap:
// dx = bw / W * int(w - W/2), dy = bh / H * int(h - H/2).
//
// Invalid (valid false): totalPieces other than 1 or 4, a piece outside 1..4,
// a negative target size, or for quarters a full size that is not positive
// and finite.
SxRenderPlacement SxPlaceRender(int piece, int totalPieces, int width, int height, double fullWidth,
                                double fullHeight, float factor, int overlayWidth, int overlayHeight);
