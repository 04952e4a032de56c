/*
 * Implements the monochrome controller and its two effects. The constructor builds a table model
 * over the monochrome settings table for the given look. settings() reads that model's record
 * back, and RenderEffect passes the record to the look's render function, together with the
 * overlay picture, the shared working images and the piece being drawn. The two subclasses add
 * only a name and two preview pictures, each loaded by resource name.
 */
#include "Effects/MonochromeEffect.h"

#include <QWidget>

#include "Platform/SxQtResources.h"

using MonochromeModel = SxTableModel<SxMonochromeSettings>;

// The model made here is always a MonochromeModel, which is what lets settings() use a static_cast
// on Model().
MonochromeEffect::MonochromeEffect(SxMonochromeLook look, QObject* parent)
    : LookEffectController(std::make_unique<MonochromeModel>(SxMonochromeTable(), int(look)), parent), look_(look) {}

MonochromeEffect::~MonochromeEffect() = default;

const SxMonochromeSettings& MonochromeEffect::settings() const {
    // A static_cast with no check: it holds only as long as the constructor above is the one that
    // supplies the model.
    return static_cast<const MonochromeModel&>(Model()).settings;
}

void MonochromeEffect::RenderEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* origImage, float docScale,
                                    SxEllipse ellipse, int piece, int totalPieces, bool isHiRes,
                                    QSizeF origImageSize) {
    (void)origImage;
    (void)ellipse;
    (void)isHiRes;
    // The piece index and count travel with the full photo size, so the render gets the whole
    // image's extent and not just this piece's.
    const SxRenderPiece where{piece, totalPieces, origImageSize.width(), origImageSize.height()};
    // Only BlackAndWhite is tested; any other look value renders as Zavidezezav. backgroundImage()
    // may take the default overlay here on first use, and may return null.
    if (look_ == SxMonochromeLook::BlackAndWhite)
        SxRenderBlackAndWhite(target, settings(), backgroundImage(), docScale, where, &Scratch());
    else
        SxRenderZavidezezav(target, settings(), backgroundImage(), docScale, where, &Scratch());
}

// The widget is made once and kept. The QPointer turns null if that widget is destroyed, so a
// later call makes a new one.
QWidget* MonochromeEffect::loadEffectView3() {
    // A third panel that this system does not show.
    if (!effectView3_) effectView3_ = AdoptView(new QWidget());
    return effectView3_;
}

// ---- The two effects ----

BlackAndWhite::BlackAndWhite(QObject* parent) : MonochromeEffect(SxMonochromeLook::BlackAndWhite, parent) {}
QString BlackAndWhite::getEffectName() { return QStringLiteral("Black and White"); }
QImage BlackAndWhite::getPresetPreviewImage() { return SxLoadNSImageNamed(QStringLiteral("BlackAndWhite.png")).image; }
QImage BlackAndWhite::getActivePresetPreviewImage() {
    return SxLoadNSImageNamed(QStringLiteral("BlackAndWhite-active.png")).image;
}

Zavidezezav::Zavidezezav(QObject* parent) : MonochromeEffect(SxMonochromeLook::Zavidezezav, parent) {}
QString Zavidezezav::getEffectName() { return QStringLiteral("Zavidezezav"); }
QImage Zavidezezav::getPresetPreviewImage() { return SxLoadNSImageNamed(QStringLiteral("Zavidezezav.png")).image; }
QImage Zavidezezav::getActivePresetPreviewImage() {
    return SxLoadNSImageNamed(QStringLiteral("Zavidezezav-active.png")).image;
}
