/*
 * Converts between SxRgbaBytes and QColor, going back through QColor's 16-bit components in
 * integer arithmetic.
 */
#include "Platform/SxQtColor.h"

QColor SxQColorFromBytes(SxRgbaBytes c) { return QColor(c.red, c.green, c.blue, c.alpha); }

QColor SxOpaqueQColorFromBytes(SxRgbaBytes c) { return QColor(c.red, c.green, c.blue); }

bool SxBytesFromQColor(const QColor& color, SxRgbaBytes* out) {
    if (!color.isValid() || !out) return false;
    const QRgba64 c = color.toRgb().rgba64();
    // Because 257 × 255 = 65535, a byte b stored as 257b comes back as exactly b; for example, 128
    // is stored as 32896 and returns 128.
    auto byte = [](quint16 component) { return uint8_t(uint32_t(component) * 255u / 65535u); };
    out->red = byte(c.red());
    out->green = byte(c.green());
    out->blue = byte(c.blue());
    out->alpha = byte(c.alpha());
    return true;
}
