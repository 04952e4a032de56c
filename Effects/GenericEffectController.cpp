#include "Effects/GenericEffectController.h"

#include <plist/plist.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>
#include <memory>

#include "Effects/EffectControls.h"
#include "Effects/GenericImageList.h"
#include "Looks/SxEffectValues.h"
#include "Looks/SxOverlayPictures.h"
#include "Effects/SxPresetLocations.h"
#include "Image/Core/SxImage.h"
#include "Platform/SxQtImage.h"
#include "Platform/SxQtResources.h"
#include "Platform/SxQtWriters.h"

namespace Store = SxPresetStore;

namespace {

// ---- Property lists <-> QVariant ----

constexpr int kMaxPlistDepth = 64;
// Seconds from 1970-01-01 to 2001-01-01, the property list's date origin.
constexpr qint64 kPlistDateOrigin = 978307200;

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

plist_t ToPlist(const QVariant& value, int depth) {
    if (depth > kMaxPlistDepth) return nullptr;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Float:
    case QMetaType::Double:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch() - kPlistDateOrigin * 1000;
        const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        return plist_new_date(int32_t(sec), int32_t((ms - sec * 1000) * 1000));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        PlistPtr array(plist_new_array());
        for (const QVariant& item : value.toList()) {
            plist_t node = ToPlist(item, depth + 1);
            if (!node) return nullptr;
            plist_array_append_item(array.get(), node);
        }
        return array.release();
    }
    case QMetaType::QVariantMap: {
        PlistPtr dict(plist_new_dict());
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t node = ToPlist(it.value(), depth + 1);
            if (!node) return nullptr;
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), node);
        }
        return dict.release();
    }
    default:
        return nullptr;
    }
}

// Values without a QVariant form (keys, UIDs) come back invalid and are left out.
QVariant FromPlist(plist_t node, int depth) {
    if (!node || depth > kMaxPlistDepth) return QVariant();
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return QVariant(qlonglong(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return QVariant(v);
    }
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        const QString s = text ? QString::fromUtf8(text) : QString();
        std::free(text);
        return QVariant(s);
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        const QByteArray data = bytes ? QByteArray(bytes, qsizetype(length)) : QByteArray();
        std::free(bytes);
        return QVariant(data);
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return QVariant(QDateTime::fromMSecsSinceEpoch((kPlistDateOrigin + sec) * 1000 + usec / 1000, Qt::UTC));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i) {
            const QVariant item = FromPlist(plist_array_get_item(node, i), depth + 1);
            if (item.isValid()) list.append(item);
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        if (!iter) return QVariant(map);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            const QVariant v = FromPlist(item, depth + 1);
            if (key && v.isValid()) map.insert(QString::fromUtf8(key), v);
            std::free(key);
        }
        std::free(iter);
        return QVariant(map);
    }
    default:
        return QVariant();
    }
}

// The reason a thumbnail cannot be written, as a phrase, or empty on success.
QString WriteThumbnail(GenericEffectViewProtocol* delegate, const QString& path) {
    if (path.isEmpty()) return QStringLiteral("the name is not valid");
    if (!delegate) return QStringLiteral("there is no picture to make it from");
    SxImageRgbaBytes* preview = delegate->getPreviewImage();
    if (!preview) return QStringLiteral("no picture has been rendered yet");
    std::unique_ptr<SxImageRgbaBytes> thumb(Store::MakeThumbnail(*preview));
    if (!thumb) return QStringLiteral("no picture has been rendered yet");
    const QImage image = CreateCGImage(*thumb, false);
    if (image.isNull() || !SxSaveCGImageAsJPEG(image, path)) return QStringLiteral("the file could not be written");
    return QString();
}

}  // namespace

GenericEffectController::GenericEffectController(QObject* parent) : QObject(parent) {}

GenericEffectController::~GenericEffectController() {
    for (QPointer<QWidget>& v : ownedViews_) delete v.data();
    delete view_.data();
}

// ---- Effect commands ----

void GenericEffectController::randomizeEffect() { render(); }
bool GenericEffectController::shouldUseEllipse() { return false; }
void GenericEffectController::resetEffect() {}
QString GenericEffectController::getEffectName() { return QStringLiteral("Blank"); }
QString GenericEffectController::getPresetEffectName() { return getEffectName(); }

// ---- Views ----

QWidget* GenericEffectController::view() {
    if (!view_) view_ = new QWidget();
    return view_.data();
}

QWidget* GenericEffectController::AdoptView(QWidget* v) {
    if (v) ownedViews_.emplace_back(v);
    return v;
}

void GenericEffectController::LayOutControlPanel(QWidget* panel, QFormLayout* form, std::function<void()> reset) {
    auto* buttons = new QHBoxLayout();
    auto* resetButton = new QPushButton(tr("Reset"), panel);
    auto* cancel = new QPushButton(tr("Cancel"), panel);
    auto* ok = new QPushButton(tr("OK"), panel);
    connect(resetButton, &QPushButton::clicked, this, [reset = std::move(reset)] {
        if (reset) reset();
    });
    connect(cancel, &QPushButton::clicked, this, [this] { handleCancel(); });
    connect(ok, &QPushButton::clicked, this, [this] { handleOK(); });
    buttons->addWidget(resetButton);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);

    auto* column = new QVBoxLayout(panel);
    column->addLayout(form);
    column->addStretch(1);
    column->addLayout(buttons);
}

GenericImageList* GenericEffectController::NewImageListView(QPointer<QWidget>* view,
                                                            const std::function<QLayout*(QWidget*)>& above) {
    *view = AdoptView(new QWidget());
    auto* list = new GenericImageList(*view);
    QLayout* controls = above ? above(*view) : nullptr;
    auto* column = new QVBoxLayout(*view);
    column->setContentsMargins(0, 0, 0, 0);
    if (controls) {
        column->addLayout(controls);
        column->addWidget(list, 1);
    } else {
        column->addWidget(list);
    }
    return list;
}

void GenericEffectController::ReplaceOverlay(std::string* name, std::unique_ptr<SxImageRgbaBytes>* picture,
                                             const std::function<SxOverlayPictures::Choice()>& choose) {
    picture->reset();  // the old picture goes before the new one loads
    SxOverlayPictures::Choice choice = choose();
    *name = std::move(choice.name);
    *picture = std::move(choice.picture);
}

void GenericEffectController::SliderChanged(float* setting, float value) {
    *setting = SxSliderSetting(value, *setting);
    render();
}

void GenericEffectController::ColorChosen(SxRgbaBytes* setting, const QColor& color) {
    if (!SxBytesFromQColor(color, setting)) return;
    render();
}

std::vector<std::string> GenericEffectController::PresetLines(const QStringList& lines) {
    std::vector<std::string> out;
    out.reserve(size_t(lines.size()));
    for (const QString& line : lines) out.push_back(line.toStdString());
    return out;
}

QStringList GenericEffectController::listImages(const QString& folder) {
    QStringList names;
    for (const std::string& name : SxOverlayPictures::List(folder.toStdString()))
        names.append(QString::fromStdString(name));
    return names;
}

QWidget* GenericEffectController::loadEffectView() { return view(); }
QWidget* GenericEffectController::loadEffectView2() { return nullptr; }
QWidget* GenericEffectController::loadEffectView3() { return nullptr; }
QWidget* GenericEffectController::loadEffectView4() { return nullptr; }
bool GenericEffectController::addSkipBackupAttributeToItemAtURL(const QString& path) {
    (void)path;
    return true;
}

// ---- Presets ----

void GenericEffectController::duplicatePresets() {
    const QString name = getPresetEffectName();
    Store::CopyBundlePresets(SxUserSupportFolder(), SxPresetRootFolder(), getBaseFolder(), SxBundlePresetFolder(name),
                             SxBundleVersionValue(), SxStoredPresetVersion());
}

QString GenericEffectController::getBaseFolder() {
    const QString root = SxPresetRootFolder();
    if (root.isEmpty()) return QString();
    return root + QLatin1Char('/') + getPresetEffectName();
}

QStringList GenericEffectController::listEffectPresets() { return Store::List(getBaseFolder()); }

QImage GenericEffectController::getPresetPreviewImage() { return QImage(); }
QImage GenericEffectController::getActivePresetPreviewImage() { return QImage(); }

QImage GenericEffectController::loadThumbImage(const QString& name) {
    const QString folder = getBaseFolder();
    for (const char* extension : {Store::kThumbExtension, Store::kThumbExtensionPng}) {
        const QString path = Store::FilePath(folder, name, extension);
        if (path.isEmpty()) return QImage();
        if (!QFile::exists(path)) continue;
        QImage image = SxLoadNSImageNamed(path);
        if (!image.isNull()) return image;
    }
    return QImage();
}

void GenericEffectController::loadEffectPreset(const QString& name) {
    loadEffectPresetData(Store::ReadLines(Store::FilePath(getBaseFolder(), name, Store::kPresetExtension)));
}

SxPresetResult GenericEffectController::CreateAndSaveThumb(const QString& name) {
    const QString reason = WriteThumbnail(delegate_, Store::FilePath(getBaseFolder(), name, Store::kThumbExtension));
    if (!reason.isEmpty()) return {false, QStringLiteral("The preset's thumbnail was not saved: %1.").arg(reason)};
    return {};
}

SxPresetResult GenericEffectController::SaveThumbnailAfterText(const QString& thumbPath, const QString& name) {
    SxPresetResult thumb = CreateAndSaveThumb(name);
    if (thumb.ok) return thumb;
    // A thumbnail left from earlier settings of this name would show the wrong picture.
    QFile::remove(thumbPath);
    return {true, thumb.message};
}

void GenericEffectController::loadEffectPresetString(const std::optional<QString>& text) {
    if (!text) {
        loadEffectPresetData(std::nullopt);
        return;
    }
    loadEffectPresetData(text->split(QLatin1Char('\n')));
}

void GenericEffectController::loadEffectPresetData(const std::optional<QStringList>& lines) {
    (void)lines;
    setActiveEffect();
    render();
}

SxPresetResult GenericEffectController::saveEffectPreset(const QString& name) {
    const QString reason = Store::CheckName(name);
    if (!reason.isEmpty()) return {false, reason};
    const QString folder = getBaseFolder();
    const QString textPath = Store::FilePath(folder, name, Store::kPresetExtension);
    const QString thumbPath = Store::FilePath(folder, name, Store::kThumbExtension);
    if (textPath.isEmpty() || thumbPath.isEmpty()) {
        return {false, QStringLiteral("The preset could not be saved: there is no folder for presets.")};
    }
    QDir().mkpath(folder);  // the folder may have been removed since start-up

    SxPresetResult written = Store::WriteText(textPath, getEffectPresetForSave());
    if (!written.ok) return written;
    return SaveThumbnailAfterText(thumbPath, name);
}

SxPresetResult GenericEffectController::deleteEffectPreset(const QString& name) {
    return Store::Remove(getBaseFolder(), name);
}

// ---- Dictionary presets ----

SxPresetResult GenericEffectController::saveEffectPresetDictionary(const QString& name) {
    const QString reason = Store::CheckName(name);
    if (!reason.isEmpty()) return {false, reason};
    const QString folder = getBaseFolder();
    const QString textPath = Store::FilePath(folder, name, Store::kPresetExtension);
    const QString thumbPath = Store::FilePath(folder, name, Store::kThumbExtension);
    if (textPath.isEmpty() || thumbPath.isEmpty()) {
        return {false, QStringLiteral("The preset could not be saved: there is no folder for presets.")};
    }
    QDir().mkpath(folder);
    QVariantMap dictionary;
    savePresetToDictionary(dictionary);
    const QString text = stringFromDictionary(dictionary);
    if (text.isEmpty()) return {false, QStringLiteral("The preset could not be saved: a setting has no text form.")};
    SxPresetResult written = Store::WriteText(textPath, text);
    if (!written.ok) return written;
    return SaveThumbnailAfterText(thumbPath, name);
}

void GenericEffectController::loadEffectPresetDictionary(const QString& name) {
    const std::optional<QStringList> lines =
        Store::ReadLines(Store::FilePath(getBaseFolder(), name, Store::kPresetExtension));
    std::optional<QVariantMap> dictionary;
    if (lines) dictionary = dictionaryFromString(lines->join(QLatin1Char('\n')));
    loadPresetFromDictionary(dictionary ? &*dictionary : nullptr);
}

void GenericEffectController::loadPresetDicitionaryString(const QString& text) {
    const std::optional<QVariantMap> dictionary = dictionaryFromString(text);
    loadPresetFromDictionary(dictionary ? &*dictionary : nullptr);
}

QString GenericEffectController::presetDicitionaryString() {
    QVariantMap dictionary;
    savePresetToDictionary(dictionary);
    dictionary.insert(QStringLiteral("EffectName"), getEffectName());
    return stringFromDictionary(dictionary);
}

void GenericEffectController::loadPresetFromDictionary(const QVariantMap* dictionary) { (void)dictionary; }
void GenericEffectController::savePresetToDictionary(QVariantMap& dictionary) { (void)dictionary; }

QString GenericEffectController::stringFromDictionary(const QVariantMap& dictionary) {
    PlistPtr root(ToPlist(QVariant(dictionary), 0));
    if (!root) return QString();
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    if (!xml) return QString();
    const QString text = QString::fromUtf8(xml, qsizetype(length));
    plist_to_xml_free(xml);
    return text;
}

std::optional<QVariantMap> GenericEffectController::dictionaryFromString(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || bytes.size() > Store::kMaxPresetFileSize) return std::nullopt;
    plist_t node = nullptr;
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &node);
    PlistPtr root(node);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
    return FromPlist(root.get(), 0).toMap();
}

// ---- Images from the host ----

SxImageRgbaBytes* GenericEffectController::getFullOriginalImage() {
    return delegate_ ? delegate_->getFullOriginalImage() : nullptr;
}

SxImageRgbaBytes* GenericEffectController::getSmallImage() {
    return delegate_ ? delegate_->getRenderedImage() : nullptr;
}

// ---- Messages to the host ----

void GenericEffectController::setActiveEffect() {
    if (delegate_) delegate_->setActiveEffect(this);
}

void GenericEffectController::render() {
    if (delegate_) delegate_->renderControls(this);
}

void GenericEffectController::handleOK() {
    if (delegate_) delegate_->closeControls(this);
}

void GenericEffectController::handleCancel() {
    if (delegate_) delegate_->cancelControls(this);
}

QString GenericEffectController::getEffectPresetForSave() { return QStringLiteral("Base Data"); }

// ---- Photo and render: hooks without behaviour in the base ----

void GenericEffectController::PhotoChanged(SxPoint photoSize, SxPoint previewSize) {
    (void)photoSize;
    (void)previewSize;
}

void GenericEffectController::processLargePhoto(SxImageRgbaBytes* image, float docScale) {
    (void)image;
    (void)docScale;
}

void GenericEffectController::DeleteCachedData() {}

void GenericEffectController::PrepareForHiRes(QSizeF size, QSizeF largeImageSize) {
    (void)size;
    (void)largeImageSize;
}

void GenericEffectController::EndPrepareFoHiRes(QSizeF size, QSizeF largeImageSize) {
    (void)size;
    (void)largeImageSize;
}

void GenericEffectController::RenderEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* origImage, float docScale,
                                           SxEllipse ellipse, int piece, int totalPieces, bool isHiRes,
                                           QSizeF origImageSize) {
    (void)target, (void)origImage, (void)docScale, (void)ellipse, (void)piece, (void)totalPieces, (void)isHiRes,
        (void)origImageSize;
}

void GenericEffectController::RenderEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* origImage, float docScale,
                                           const std::vector<SxEllipse>& ellipses, bool isHiRes,
                                           QSizeF origImageSize) {
    (void)target, (void)origImage, (void)docScale, (void)ellipses, (void)isHiRes, (void)origImageSize;
}

void GenericEffectController::RenderEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* origImage, float docScale,
                                           SxRect updateRect, bool isHiRes, QSizeF origImageSize) {
    (void)target, (void)origImage, (void)docScale, (void)updateRect, (void)isHiRes, (void)origImageSize;
}

void GenericEffectController::RenderBrushEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* origImage, bool isHiRes,
                                                SxImageAlphaByte* brushImage, SxRect updateRect) {
    (void)target, (void)origImage, (void)isHiRes, (void)brushImage, (void)updateRect;
}

void GenericEffectController::RenderFunItem(SxPoint position, SxImageRgbaBytes* funItemImage, SxPoint center,
                                            float rotation) {
    (void)position, (void)funItemImage, (void)center, (void)rotation;
}

void GenericEffectController::PrepareForVideoEncode(SxImageRgbaBytes* image, float docScale, SxEllipse ellipse) {
    (void)image, (void)docScale, (void)ellipse;
}

void GenericEffectController::EncodeFrame(SxImageRgbaBytes* image, float docScale, SxEllipse ellipse) {
    (void)image, (void)docScale, (void)ellipse;
}

void GenericEffectController::FinishVideoEncode() {}
