#pragma once
// The messages an effect sends to its host, the application controller. Every
// method has an empty default body, so a host implements only those it
// answers; an effect sends them without asking first.

#include "Image/Core/SxTypes.h"

class GenericEffectController;
class SxImageRgbaBytes;

class GenericEffectViewProtocol {
public:
    virtual ~GenericEffectViewProtocol() = default;

    virtual void renderRect(const SxRect& rect) { (void)rect; }
    // The effect changed a setting: render again (the host defers the render
    // so that its progress overlay shows first).
    virtual void renderControls(GenericEffectController* effect) { (void)effect; }
    // The effect's OK step (also an overlay choice or a loaded preset).
    virtual void closeControls(GenericEffectController* effect) { (void)effect; }
    virtual void cancelControls(GenericEffectController* effect) { (void)effect; }
    // The effect makes itself the active one.
    virtual void setActiveEffect(GenericEffectController* effect) { (void)effect; }
    virtual SxImageRgbaBytes* getFullOriginalImage() { return nullptr; }
    virtual SxImageRgbaBytes* getRenderedImage() { return nullptr; }
    // The last rendered preview, lent (the effect must not free it), or null.
    virtual SxImageRgbaBytes* getPreviewImage() { return nullptr; }
    virtual SxPoint viewToDocument(SxPoint point) { return point; }
    virtual SxPoint documentToView(SxPoint point) { return point; }
    virtual void cacheUndo() {}
};
