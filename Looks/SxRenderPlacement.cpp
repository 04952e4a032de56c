/*
 * Computes the vignette centre and radii and the overlay source rectangle for a whole render or
 * for one quarter of a larger picture. Input that cannot be placed returns the default placement,
 * with valid false.
 */
#include "Looks/SxRenderPlacement.h"

#include <cmath>

SxRenderPlacement SxPlaceRender(int piece, int totalPieces, int width, int height, double fullWidth,
                                double fullHeight, float factor, int overlayWidth, int overlayHeight) {
    SxRenderPlacement p;
    if (width < 0 || height < 0) return p;
    const double bw = overlayWidth, bh = overlayHeight;
    if (totalPieces == 1) {
        if (piece != 1) return p;
        p.valid = true;
        p.center = SxPoint(float(width / 2.0), float(height / 2.0));
        p.radius = SxPoint(float(width * double(factor)), float(height * double(factor)));
        p.overlaySource = SxRect(0.0f, 0.0f, float(bw), float(bh));
        return p;
    }
    if (totalPieces != 4 || piece < 1 || piece > 4) return p;
    if (!(std::isfinite(fullWidth) && std::isfinite(fullHeight) && fullWidth > 0.0 && fullHeight > 0.0)) return p;

    const double W = fullWidth, H = fullHeight;
    // The overlap is the quarter's size beyond half the full picture, scaled to overlay pixels.
    // For example, W 1000, width 600 and bw 2000 give dx = 2 * 100 = 200, so a left quarter draws
    // overlay x 0 to 1200.
    const double dx = bw / W * std::trunc(width - W / 2.0);
    const double dy = bh / H * std::trunc(height - H / 2.0);
    const bool right = piece == 2 || piece == 4;
    const bool bottom = piece == 3 || piece == 4;

    p.valid = true;
    // A right quarter finds the full centre W/2 left of its own right edge: width 600 and W 1000
    // give x 100.
    p.center = SxPoint(float(right ? width - W / 2.0 : W / 2.0), float(bottom ? height - H / 2.0 : H / 2.0));
    p.radius = SxPoint(float(W * double(factor)), float(H * double(factor)));
    const double left = right ? bw / 2.0 - dx : 0.0;
    const double rightEdge = right ? bw : bw / 2.0 + dx;
    const double top = bottom ? bh / 2.0 - dy : 0.0;
    const double bottomEdge = bottom ? bh : bh / 2.0 + dy;
    p.overlaySource = SxRect(float(left), float(top), float(rightEdge), float(bottomEdge));
    return p;
}
