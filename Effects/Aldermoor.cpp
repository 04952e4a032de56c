/*
 * Renders an effect whose settings live in a table model built from SxAldermoorTable and handed to
 * LookEffectController. Each render passes those settings, the background image, a grain picture
 * and scratch memory to SxRenderAldermoor for one piece of the picture. The grain picture is
 * loaded on first use and kept, and the third panel is a border image list with the extra setting
 * controls above it.
 */
#include "Effects/Aldermoor.h"

#include <QFormLayout>
#include <QWidget>

#include "Formats/SxPictureFiles.h"
#include "Platform/SxQtResources.h"

namespace {

using AldermoorModel = SxTableModel<SxAldermoorSettings>;

constexpr char kGrainPicture[] = "GrainImage.jpg";
constexpr char kBorderList[] = "OldBorders";

}  // namespace

Aldermoor::Aldermoor(QObject* parent)
    : LookEffectController(std::make_unique<AldermoorModel>(SxAldermoorTable(), 0), parent) {}

Aldermoor::~Aldermoor() = default;

// The cast assumes Model() returns the AldermoorModel that the constructor gives the base.
const SxAldermoorSettings& Aldermoor::settings() const { return static_cast<const AldermoorModel&>(Model()).settings; }

QString Aldermoor::getEffectName() { return QStringLiteral("Aldermoor"); }
QImage Aldermoor::getPresetPreviewImage() { return SxLoadNSImageNamed(QStringLiteral("Aldermoor.png")).image; }
QImage Aldermoor::getActivePresetPreviewImage() { return SxLoadNSImageNamed(QStringLiteral("Aldermoor-active.png")).image; }

SxGrainPicture* Aldermoor::Grain() {
    if (!grain_) {
        std::unique_ptr<SxImageAlphaByte> picture = SxLoadImageAlphaByte(kGrainPicture).image;
        if (!picture) return nullptr;  // tried again at the next render
        grain_ = std::make_unique<SxGrainPicture>(std::move(picture));
    }
    return grain_.get();
}

void Aldermoor::RenderEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* origImage, float docScale,
                             SxEllipse ellipse, int piece, int totalPieces, bool isHiRes, QSizeF origImageSize) {
    (void)origImage;
    (void)ellipse;
    (void)isHiRes;
    const SxRenderPiece where{piece, totalPieces, origImageSize.width(), origImageSize.height()};
    // Grain() may return null when the picture failed to load, and SxRenderAldermoor receives that
    // null as is.
    SxRenderAldermoor(target, settings(), backgroundImage(), Grain(), docScale, where, &Scratch());
}

QWidget* Aldermoor::loadEffectView3() {
    if (!effectView3_) {
        borderList_ = NewImageListView(&effectView3_, [this](QWidget* view) {
            auto* form = new QFormLayout();
            AddSettingControls(form, view, SxSettingPanel::Extra);
            return form;
        });
    }
    // The delegate and the list are set on every call, not only when the view is first built.
    borderList_->setDelegate(this);
    borderList_->setList(QString::fromLatin1(kBorderList));
    ShowSettings();
    return effectView3_;
}
