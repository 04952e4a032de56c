#pragma once
// Where an effect's render lies in the whole picture.

// Piece 1 of 1 for a whole render, or piece 1..4 of 4 (top left, top right,
// bottom left, bottom right) of a picture of fullWidth x fullHeight; see
// SxPlaceRender for what a quarter draws.
struct SxRenderPiece {
    int piece = 1;
    int totalPieces = 1;
    double fullWidth = 0.0;
    double fullHeight = 0.0;
};
