/*
 * Provides the base effect controller that the concrete effects extend: every render, photo and
 * video hook here does nothing, while views, presets and host messages have working defaults.
 * Views it creates are recorded and deleted with the controller. Presets are saved either as text
 * lines from getEffectPresetForSave or as a dictionary from savePresetToDictionary turned into an
 * XML property list. Each preset goes under getBaseFolder() with a thumbnail from the delegate's
 * preview. Every message to the host goes through delegate_ and is dropped when there is none.
 */
#include "Effects/GenericEffectController.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "Effects/GenericImageList.h"
#include "Looks/SxOverlayPictures.h"
#include "Effects/PresetLocations.h"
#include "Formats/SxKeyedArchive.h"
#include "Formats/SxXmlPlist.h"
#include "Image/Core/SxImage.h"
#include "Platform/SxQtImage.h"
#include "Platform/SxQtResources.h"
#include "Platform/SxQtWriters.h"

namespace Store = PresetStore;

namespace {

// ---- Dictionaries <-> property-list values ----

// Nesting that a dictionary preset may have; deeper values have no text form
// and deeper parts of a read text are left out.
constexpr int kMaxPlistDepth = 64;
// Seconds from 1970-01-01 to 2001-01-01, the property list's date origin.
constexpr qint64 kPlistDateOrigin = 978307200;

using SxPlatform::PlistValue;

// The value's property-list form; nothing for a type that has none.
std::optional<PlistValue> ToPlist(const QVariant& value, int depth) {
    // Depth counts from the root dictionary at 0, so values nested up to 64 levels below it
    // convert and anything deeper fails the whole conversion.
    if (depth > kMaxPlistDepth) return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return PlistValue::Boolean(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
        // Every signed integer type widens to 64 bits, and FromPlist reads all integers back as
        // qlonglong, so the original width is not kept.
        return PlistValue::Integer(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // The file keeps 8-byte integers; one above the signed range keeps its bits.
        return PlistValue::Integer(int64_t(value.toULongLong()));
    case QMetaType::Float:
    case QMetaType::Double:
        return PlistValue::Real(value.toDouble());
    case QMetaType::QString:
        return PlistValue::String(value.toString().toStdString());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return PlistValue::Data(bytes.toStdString());
    }
    case QMetaType::QDateTime: {
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch() - kPlistDateOrigin * 1000;
        // Rounds toward negative infinity so the fraction stays non-negative: ms = -1500 gives sec
        // = -((1500 + 999) / 1000) = -2 and a remainder of 500 ms, stored as 500000 microseconds.
        const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        return PlistValue::Date(int32_t(sec), int32_t((ms - sec * 1000) * 1000));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        PlistValue array = PlistValue::Array();
        // A QStringList converts through toList() into strings, so it reads back as a
        // QVariantList.
        for (const QVariant& item : value.toList()) {
            std::optional<PlistValue> node = ToPlist(item, depth + 1);
            // One item without a property-list form fails the whole value, which makes
            // stringFromDictionary return an empty string.
            if (!node) return std::nullopt;
            array.Append(std::move(*node));
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        PlistValue dict = PlistValue::Dictionary();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            std::optional<PlistValue> node = ToPlist(it.value(), depth + 1);
            if (!node) return std::nullopt;
            dict.Set(it.key().toStdString(), std::move(*node));
        }
        return dict;
    }
    default:
        return std::nullopt;
    }
}

// Values without a QVariant form (nulls, too deep) come back invalid and are left out.
QVariant FromPlist(const PlistValue& value, int depth) {
    if (depth > kMaxPlistDepth) return QVariant();
    switch (value.GetType()) {
    case PlistValue::Type::Boolean:
        return QVariant(*value.ToBool());
    case PlistValue::Type::Integer:
        return QVariant(qlonglong(*value.ToInt64()));
    case PlistValue::Type::Real:
        return QVariant(*value.GetReal());
    case PlistValue::Type::String:
        return QVariant(QString::fromStdString(*value.GetString()));
    case PlistValue::Type::Data: {
        const std::string_view bytes = *value.GetData();
        return QVariant(QByteArray(bytes.data(), qsizetype(bytes.size())));
    }
    case PlistValue::Type::Date: {
        const auto [sec, usec] = *value.GetDate();
        // Microseconds are cut to milliseconds: sec = -2 with usec = 500000 becomes (978307200 -
        // 2) * 1000 + 500 ms since 1970, in UTC.
        return QVariant(QDateTime::fromMSecsSinceEpoch((kPlistDateOrigin + sec) * 1000 + usec / 1000, Qt::UTC));
    }
    case PlistValue::Type::Array: {
        QVariantList list;
        for (const PlistValue& item : *value.GetItems()) {
            const QVariant v = FromPlist(item, depth + 1);
            // Unlike ToPlist, a failed item is dropped rather than failing the value, so a list
            // holding a null comes back one item shorter.
            if (v.isValid()) list.append(v);
        }
        return QVariant(list);
    }
    case PlistValue::Type::Dictionary: {
        QVariantMap map;
        for (const auto& [key, item] : *value.GetEntries()) {
            const QVariant v = FromPlist(item, depth + 1);
            if (v.isValid()) map.insert(QString::fromStdString(key), v);
        }
        return QVariant(map);
    }
    case PlistValue::Type::Null:
        break;
    }
    return QVariant();
}

PresetStatus ThumbnailNotSaved(PresetErrorCode code, const char* reason) {
    return PresetStatus::Make(code, std::string("The preset's thumbnail was not saved: ") + reason + ".");
}

// Writes the thumbnail of the delegate's preview to path.
PresetStatus WriteThumbnail(GenericEffectViewProtocol* delegate, const QString& path) {
    // The checks run in the order path, delegate, preview, thumbnail, encoding, and the first
    // failure picks the error code and the reason.
    if (path.isEmpty()) return ThumbnailNotSaved(PresetErrorCode::BadName, "the name is not valid");
    const char* kNoPicture = "no picture has been rendered yet";
    if (!delegate) return ThumbnailNotSaved(PresetErrorCode::NotWritten, "there is no picture to make it from");
    SxImageRgbaBytes* preview = delegate->getPreviewImage();
    if (!preview) return ThumbnailNotSaved(PresetErrorCode::NotWritten, kNoPicture);
    // The thumbnail is owned here and freed on return, and a null result is reported like a
    // missing preview.
    std::unique_ptr<SxImageRgbaBytes> thumb(Store::MakeThumbnail(*preview));
    if (!thumb) return ThumbnailNotSaved(PresetErrorCode::NotWritten, kNoPicture);
    const QImage image = CreateCGImage(*thumb, false);
    if (image.isNull() || !SxSaveCGImageAsJPEG(image, path).ok()) {
        return ThumbnailNotSaved(PresetErrorCode::NotWritten, "the file could not be written");
    }
    return PresetStatus::Ok();
}

PresetStatus NoPresetFolder() {
    return PresetStatus::Make(PresetErrorCode::NoFolder, "The preset could not be saved: there is no folder for presets.");
}

}  // namespace

GenericEffectController::GenericEffectController(QObject* parent) : QObject(parent) {}

GenericEffectController::~GenericEffectController() {
    // A QPointer reads null once its widget was deleted elsewhere, so each delete here is of a
    // live widget or of null.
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
    // Made on first request with no parent, and the destructor deletes it.
    if (!view_) view_ = new QWidget();
    return view_.data();
}

QWidget* GenericEffectController::AdoptView(QWidget* v) {
    // Null is returned unrecorded, and anything else is deleted by the destructor.
    if (v) ownedViews_.emplace_back(v);
    return v;
}

void GenericEffectController::LayOutControlPanel(QWidget* panel, QFormLayout* form, std::function<void()> reset) {
    auto* buttons = new QHBoxLayout();
    auto* resetButton = new QPushButton(tr("Reset"), panel);
    auto* cancel = new QPushButton(tr("Cancel"), panel);
    auto* ok = new QPushButton(tr("OK"), panel);
    // The reset function is moved into the slot, and an empty one makes the button do nothing.
    connect(resetButton, &QPushButton::clicked, this, [reset = std::move(reset)] {
        if (reset) reset();
    });
    connect(cancel, &QPushButton::clicked, this, [this] { handleCancel(); });
    // Cancel and OK only relay to the host through handleCancel and handleOK.
    connect(ok, &QPushButton::clicked, this, [this] { handleOK(); });
    buttons->addWidget(resetButton);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);

    // Constructing with panel installs this as the panel's layout: the form on top, then stretch,
    // then Reset at the left and Cancel and OK at the right.
    auto* column = new QVBoxLayout(panel);
    column->addLayout(form);
    column->addStretch(1);
    column->addLayout(buttons);
}

GenericImageList* GenericEffectController::NewImageListView(QPointer<QWidget>* view,
                                                            const std::function<QLayout*(QWidget*)>& above) {
    *view = AdoptView(new QWidget());
    auto* list = new GenericImageList(*view);
    // Controls are optional: without above, the list alone fills the view.
    QLayout* controls = above ? above(*view) : nullptr;
    auto* column = new QVBoxLayout(*view);
    column->setContentsMargins(0, 0, 0, 0);
    if (controls) {
        column->addLayout(controls);
        // With controls on top, the list gets stretch 1 and takes the height they leave.
        column->addWidget(list, 1);
    } else {
        column->addWidget(list);
    }
    return list;
}

QStringList GenericEffectController::listImages(const QString& folder) {
    QStringList names;
    // Names come in the order SxOverlayPictures::List gives them.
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
    // The path is ignored and success is always reported.
    return true;
}

// ---- Presets ----

void GenericEffectController::duplicatePresets() {
    const QString name = getPresetEffectName();
    // Copies the bundle's presets for this effect name into getBaseFolder(), handing the store the
    // support and root folders and both the bundle's and the stored version values.
    Store::CopyBundlePresets(UserSupportFolder(), PresetRootFolder(), getBaseFolder(), BundlePresetFolder(name),
                             BundleVersionValue(), StoredPresetVersion());
}

QString GenericEffectController::getBaseFolder() {
    const QString root = PresetRootFolder();
    // Without a root folder the base folder is empty; otherwise it is the root plus the preset
    // effect name, for example <root>/Aldermoor for Aldermoor.
    if (root.isEmpty()) return QString();
    return root + QLatin1Char('/') + getPresetEffectName();
}

QStringList GenericEffectController::listEffectPresets() { return Store::List(getBaseFolder()); }

QImage GenericEffectController::getPresetPreviewImage() { return QImage(); }
QImage GenericEffectController::getActivePresetPreviewImage() { return QImage(); }

QImage GenericEffectController::loadThumbImage(const QString& name) {
    const QString folder = getBaseFolder();
    // The standard thumbnail extension is tried before the PNG one.
    for (const char* extension : {Store::kThumbExtension, Store::kThumbExtensionPng}) {
        const QString path = Store::FilePath(folder, name, extension);
        // An empty path ends the search at once, while a file that exists but fails to load moves
        // on to the next extension.
        if (path.isEmpty()) return QImage();
        if (!QFile::exists(path)) continue;
        QImage image = SxLoadNSImageNamed(path).image;
        if (!image.isNull()) return image;
    }
    return QImage();
}

void GenericEffectController::loadEffectPreset(const QString& name) {
    Store::PresetLines read = Store::ReadLines(Store::FilePath(getBaseFolder(), name, Store::kPresetExtension));
    // A failed read passes nullopt, so a subclass can tell a missing or unreadable preset from one
    // with no lines.
    loadEffectPresetData(read.status.ok() ? std::optional<QStringList>(std::move(read.lines)) : std::nullopt);
}

PresetStatus GenericEffectController::CreateAndSaveThumb(const QString& name) {
    return WriteThumbnail(delegate_, Store::FilePath(getBaseFolder(), name, Store::kThumbExtension));
}

PresetStatus GenericEffectController::SaveThumbnailAfterText(const QString& thumbPath, const QString& name) {
    PresetStatus thumb = CreateAndSaveThumb(name);
    // The preset text is already written when this runs.
    if (thumb.ok()) return thumb;
    // A thumbnail left from earlier settings of this name would show the wrong picture.
    QFile::remove(thumbPath);
    // The preset is kept: the text stays on disk and the status carries NoThumbnail with the
    // thumbnail's reason.
    return PresetStatus::Make(PresetErrorCode::NoThumbnail, std::move(thumb.message));
}

void GenericEffectController::loadEffectPresetString(const std::optional<QString>& text) {
    if (!text) {
        loadEffectPresetData(std::nullopt);
        return;
    }
    // A trailing newline yields a final empty line.
    loadEffectPresetData(text->split(QLatin1Char('\n')));
}

void GenericEffectController::loadEffectPresetData(const std::optional<QStringList>& lines) {
    (void)lines;
    // The base ignores the lines: it only makes this the active effect and then asks for a render.
    setActiveEffect();
    render();
}

PresetStatus GenericEffectController::saveEffectPreset(const QString& name) {
    // The name is checked before any path is built from it.
    PresetStatus checked = Store::CheckName(name);
    if (!checked.ok()) return checked;
    const QString folder = getBaseFolder();
    const QString textPath = Store::FilePath(folder, name, Store::kPresetExtension);
    const QString thumbPath = Store::FilePath(folder, name, Store::kThumbExtension);
    // An empty path from FilePath is reported as there being no preset folder.
    if (textPath.isEmpty() || thumbPath.isEmpty()) return NoPresetFolder();
    QDir().mkpath(folder);  // the folder may have been removed since start-up

    // The text is written first; if that fails, the call returns before any thumbnail is made or
    // removed.
    PresetStatus written = Store::WriteText(textPath, getEffectPresetForSave());
    if (!written.ok()) return written;
    return SaveThumbnailAfterText(thumbPath, name);
}

PresetStatus GenericEffectController::deleteEffectPreset(const QString& name) {
    return Store::Remove(getBaseFolder(), name);
}

// ---- Dictionary presets ----

PresetStatus GenericEffectController::saveEffectPresetDictionary(const QString& name) {
    PresetStatus checked = Store::CheckName(name);
    if (!checked.ok()) return checked;
    const QString folder = getBaseFolder();
    const QString textPath = Store::FilePath(folder, name, Store::kPresetExtension);
    const QString thumbPath = Store::FilePath(folder, name, Store::kThumbExtension);
    if (textPath.isEmpty() || thumbPath.isEmpty()) return NoPresetFolder();
    QDir().mkpath(folder);
    QVariantMap dictionary;
    savePresetToDictionary(dictionary);
    const QString text = stringFromDictionary(dictionary);
    // An empty result means ToPlist or the XML writer failed, and nothing is written in that case.
    if (text.isEmpty()) {
        return PresetStatus::Make(PresetErrorCode::NotWritten, "The preset could not be saved: a setting has no text form.");
    }
    PresetStatus written = Store::WriteText(textPath, text);
    if (!written.ok()) return written;
    return SaveThumbnailAfterText(thumbPath, name);
}

void GenericEffectController::loadEffectPresetDictionary(const QString& name) {
    const Store::PresetLines lines = Store::ReadLines(Store::FilePath(getBaseFolder(), name, Store::kPresetExtension));
    if (!lines.status.ok()) {
        // An unreadable file reaches the subclass as a null dictionary, the same as text that
        // fails to parse.
        loadPresetFromDictionary(nullptr);
        return;
    }
    // The lines are joined back with newlines before parsing.
    const PresetDictionaryRead read = dictionaryFromString(lines.lines.join(QLatin1Char('\n')));
    loadPresetFromDictionary(read.status.ok() ? &read.dictionary : nullptr);
}

void GenericEffectController::loadPresetDicitionaryString(const QString& text) {
    const PresetDictionaryRead read = dictionaryFromString(text);
    loadPresetFromDictionary(read.status.ok() ? &read.dictionary : nullptr);
}

QString GenericEffectController::presetDicitionaryString() {
    QVariantMap dictionary;
    savePresetToDictionary(dictionary);
    // Inserted after the subclass fills the map, so it replaces any EffectName the subclass wrote.
    dictionary.insert(QStringLiteral("EffectName"), getEffectName());
    return stringFromDictionary(dictionary);
}

// Both base dictionary hooks do nothing: the loader accepts null and the saver leaves the map
// empty.
void GenericEffectController::loadPresetFromDictionary(const QVariantMap* dictionary) { (void)dictionary; }
void GenericEffectController::savePresetToDictionary(QVariantMap& dictionary) { (void)dictionary; }

QString GenericEffectController::stringFromDictionary(const QVariantMap& dictionary) {
    // Any value without a property-list form, or an XML writing failure, gives an empty string.
    const std::optional<PlistValue> root = ToPlist(QVariant(dictionary), 0);
    if (!root) return QString();
    const SxPlatform::XmlPlistText written = SxPlatform::PlistToXml(*root);
    if (!written.status.ok()) return QString();
    return QString::fromStdString(written.xml);
}

PresetDictionaryRead GenericEffectController::dictionaryFromString(const QString& text) {
    using Status = SxStatus<SxPlatform::XmlPlistError>;
    // Every rejection made here uses the Malformed code with an empty map.
    const auto malformed = [](std::string why) {
        return PresetDictionaryRead{QVariantMap(), Status::Make(SxPlatform::XmlPlistError::Malformed, std::move(why))};
    };
    const QByteArray bytes = text.toUtf8();
    // The limit is in UTF-8 bytes, so text with non-ASCII characters reaches it with fewer
    // characters than the limit.
    if (bytes.size() > Store::kMaxPresetFileSize) {
        return malformed("it is larger than " + std::to_string(Store::kMaxPresetFileSize) + " bytes");
    }
    SxPlatform::XmlPlistRead read = SxPlatform::PlistFromText(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!read.status.ok()) return {QVariantMap(), std::move(read.status)};
    // A well-formed list whose root is an array or a string is rejected here.
    if (read.value.GetType() != PlistValue::Type::Dictionary) return malformed("its root is not a dictionary");
    // Values that FromPlist cannot represent are left out of the map.
    return {FromPlist(read.value, 0).toMap(), Status::Ok()};
}

// ---- Images from the host ----

SxImageRgbaBytes* GenericEffectController::getFullOriginalImage() {
    return delegate_ ? delegate_->getFullOriginalImage() : nullptr;
}

SxImageRgbaBytes* GenericEffectController::getSmallImage() {
    // The small image is the host's rendered image, not a scaled copy made here.
    return delegate_ ? delegate_->getRenderedImage() : nullptr;
}

// ---- Messages to the host ----

void GenericEffectController::setActiveEffect() {
    // Each host message does nothing while no delegate is set.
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

// DualCoreEffect clears its kept halves before calling this.
void GenericEffectController::DeleteCachedData() {}

void GenericEffectController::PrepareForHiRes(QSizeF size, QSizeF largeImageSize) {
    (void)size;
    (void)largeImageSize;
}

void GenericEffectController::EndPrepareFoHiRes(QSizeF size, QSizeF largeImageSize) {
    (void)size;
    (void)largeImageSize;
}

// Each render overload is a no-op here; subclasses override the one they need and keep the rest
// visible with a using-declaration, as Aldermoor and DualCoreEffect do.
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

// The video hooks, like the photo and render hooks, do nothing in the base.
void GenericEffectController::FinishVideoEncode() {}
