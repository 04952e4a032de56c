/*
 * Turns the render message into three hook calls driven by SxRenderInTwoThreads. RenderEffect
 * wraps this controller in an EffectHooks adapter whose PreRender, RenderPart and PostRender
 * forward to the virtual hooks. It also passes the overlap and the kept_ halves, which survive
 * between renders until DeleteCachedData clears them. The base hooks do nothing, so a subclass
 * overrides them rather than RenderEffect.
 */
#include "Effects/DualCoreEffect.h"

namespace {

// Passes the driver's hooks on to the effect's.
class EffectHooks : public SxTwoThreadRenderHooks {
public:
    explicit EffectHooks(DualCoreEffect& effect) : effect_(effect) {}
    void PreRender(SxImageRgbaBytes* target, SxImageRgbaBytes* original, float docScale, bool isHiRes) override {
        effect_.PreRenderThreadedEffect(target, original, docScale, isHiRes);
    }
    void RenderPart(SxImageRgbaBytes* target, SxImageRgbaBytes* input, float docScale, bool isHiRes) override {
        effect_.RenderThreadedEffect(target, input, docScale, isHiRes);
    }
    void PostRender(SxImageRgbaBytes* target, SxImageRgbaBytes* original, float docScale, bool isHiRes) override {
        effect_.PostProcessRenderThreadedEffect(target, original, docScale, isHiRes);
    }

private:
    // Held by reference: an adapter is made on the stack for each render and must not outlive the
    // controller.
    DualCoreEffect& effect_;
};

}  // namespace

DualCoreEffect::DualCoreEffect(QObject* parent) : GenericEffectController(parent) {}

DualCoreEffect::~DualCoreEffect() = default;

int DualCoreEffect::getOverlap() { return 120; }

void DualCoreEffect::PreRenderThreadedEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* origImage, float docScale,
                                             bool isHiRes) {
    (void)target, (void)origImage, (void)docScale, (void)isHiRes;
}

void DualCoreEffect::RenderThreadedEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* origImage, float docScale,
                                          bool isHiRes) {
    (void)target, (void)origImage, (void)docScale, (void)isHiRes;
}

void DualCoreEffect::PostProcessRenderThreadedEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* origImage,
                                                     float docScale, bool isHiRes) {
    (void)target, (void)origImage, (void)docScale, (void)isHiRes;
}

void DualCoreEffect::RenderEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* origImage, float docScale,
                                  SxEllipse ellipse, int piece, int totalPieces, bool isHiRes, QSizeF origImageSize) {
    (void)ellipse, (void)piece, (void)totalPieces, (void)origImageSize;
    EffectHooks hooks(*this);
    // getOverlap() is virtual, so a subclass can widen the band, and kept_ is passed by address so
    // the halves stay for the next render.
    SxRenderInTwoThreads(hooks, target, origImage, docScale, isHiRes, getOverlap(), &kept_);
}

void DualCoreEffect::DeleteCachedData() {
    // The kept halves are cleared before the base's own cleanup runs.
    kept_.Clear();
    GenericEffectController::DeleteCachedData();
}
