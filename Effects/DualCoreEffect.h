#pragma once
// An effect controller for slow renders: the picture is rendered in an upper
// and a lower half at the same time on two threads, each half reaching
// getOverlap() x document scale rows beyond the middle, and the halves are
// joined (see Looks/SxTwoThreadRender.h). A subclass implements the three
// hooks instead of the render message; no effect of the application uses it.

#include "Effects/GenericEffectController.h"
#include "Looks/SxTwoThreadRender.h"

class DualCoreEffect : public GenericEffectController {
    Q_OBJECT

public:
    using GenericEffectController::RenderEffect;

    explicit DualCoreEffect(QObject* parent = nullptr);
    ~DualCoreEffect() override;

    // Rows of overlap at document scale 1: 120.
    virtual int getOverlap();

    // Hooks; nothing here. Pre- and post-processing run on the calling thread
    // with the render target and the original photo. The per-half hook runs
    // on that half's thread (or once for the whole picture) and renders
    // `origImage`, which holds the target's pixels as they were before the
    // halves started, into `target`, which has its size; it must not touch
    // anything the other half uses.
    virtual void PreRenderThreadedEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* origImage, float docScale,
                                         bool isHiRes);
    virtual void RenderThreadedEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* origImage, float docScale,
                                      bool isHiRes);
    virtual void PostProcessRenderThreadedEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* origImage,
                                                 float docScale, bool isHiRes);

    // The render message: the hooks through SxRenderInTwoThreads, the
    // halves kept for the next render; the ellipse, piece, totalPieces and
    // origImageSize are not used.
    void RenderEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* origImage, float docScale, SxEllipse ellipse,
                      int piece, int totalPieces, bool isHiRes, QSizeF origImageSize) override;
    // Frees the kept halves (another effect took over).
    void DeleteCachedData() override;

private:
    SxTwoThreadMemory kept_;
};
