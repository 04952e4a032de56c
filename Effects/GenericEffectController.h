#pragma once
// The base of every effect: owns one effect's settings (in its subclasses),
// its control views, its presets and its render step. The application
// creates one controller per effect, sets itself as the delegate and then
// drives the effect only through the operations below; the effect reaches
// the application only through GenericEffectViewProtocol.
//
// A concrete effect overrides getEffectName, the views it has
// (loadEffectView, loadEffectView2...), getPresetPreviewImage and
// getActivePresetPreviewImage, randomizeEffect, getEffectPresetForSave,
// loadEffectPresetData and the whole-picture RenderEffect. Everything about
// preset files is implemented here. A subclass that overrides one RenderEffect
// overload adds `using GenericEffectController::RenderEffect;` to keep the
// others visible.
//
// Views are made on demand (the first loadEffectView call builds them) and
// kept for the controller's life: a host may put them into its panels and
// keep them there. Views given to AdoptView are deleted with the controller
// unless their new parent deleted them first.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "Effects/GenericEffectViewProtocol.h"
#include "Effects/PresetStore.h"
#include "Formats/SxXmlPlist.h"
#include "Image/Core/SxTypes.h"
#include "Image/Operations/SxEllipse.h"

class GenericImageList;
class QFormLayout;
class QLayout;
class QWidget;
class SxImageAlphaByte;
class SxImageRgbaBytes;

// A preset's settings read from text, or none with the reason.
struct PresetDictionaryRead {
    QVariantMap dictionary;
    SxStatus<SxPlatform::XmlPlistError> status;
};

class GenericEffectController : public QObject {
    Q_OBJECT

public:
    explicit GenericEffectController(QObject* parent = nullptr);
    ~GenericEffectController() override;

    // ---- Effect commands ----

    // Sets random settings and asks for a render. The base only renders.
    virtual void randomizeEffect();
    virtual bool shouldUseEllipse();  // false
    virtual void resetEffect();       // nothing
    // The effect's display name ("Blank" here).
    virtual QString getEffectName();
    // Names the effect's preset folder: getEffectName().
    virtual QString getPresetEffectName();

    // ---- Views ----

    // The controls. The base answers its own (empty) view.
    virtual QWidget* loadEffectView();
    // The overlay picker and two more panels; null here.
    virtual QWidget* loadEffectView2();
    virtual QWidget* loadEffectView3();
    virtual QWidget* loadEffectView4();
    // The picture names of a resource folder (the image lists' folders),
    // sorted without regard to case.
    QStringList listImages(const QString& folder);
    // The panels' OK and Cancel buttons: handleOK and handleCancel.
    void okButton() { handleOK(); }
    void cancelButton() { handleCancel(); }
    // Kept from the original interface: true, touches nothing.
    virtual bool addSkipBackupAttributeToItemAtURL(const QString& path);

    // ---- Presets (files in getBaseFolder()) ----

    // Copies the bundle's presets of this effect into the user's folder by
    // the copy rule (see PresetStore::CopyBundlePresets).
    virtual void duplicatePresets();
    // "<preset root>/<getPresetEffectName()>".
    virtual QString getBaseFolder();
    // The names of the folder's ".pre" files, in file-system order.
    virtual QStringList listEffectPresets();
    // Pictures of the effect's button in the preset list; null here.
    virtual QImage getPresetPreviewImage();
    virtual QImage getActivePresetPreviewImage();
    // The preset's ".jpg" thumbnail, else its ".png" one; a null image when
    // there is none or the name is refused.
    virtual QImage loadThumbImage(const QString& name);
    // Reads the preset's text and passes its lines to loadEffectPresetData;
    // an unreadable or missing file (or a refused name) passes nothing, which
    // the effects answer by resetting to their defaults.
    virtual void loadEffectPreset(const QString& name);
    // Writes the preset's 200 x 200 JPEG thumbnail from the delegate's preview
    // image. Fails (with a message) without a delegate, without a rendered
    // picture, for a refused name or when the file cannot be written.
    virtual PresetStatus CreateAndSaveThumb(const QString& name);
    // Splits the text at every "\n" and passes the lines on; no text passes
    // nothing.
    virtual void loadEffectPresetString(const std::optional<QString>& text);
    // Applies preset lines (nothing: the defaults). The base makes itself the
    // active effect and asks for a render.
    virtual void loadEffectPresetData(const std::optional<QStringList>& lines);
    // Writes getEffectPresetForSave() as the preset's ".pre" file, then its
    // thumbnail. A refused name or a failed text write changes nothing on
    // disk and answers the error with its reason; a thumbnail that cannot be
    // made (no picture rendered yet) leaves the preset saved without one
    // (an older thumbnail of that name is removed) and answers NoThumbnail
    // with a note. The host rebuilds its preset list only when PresetSaved.
    virtual PresetStatus saveEffectPreset(const QString& name);
    // Removes the preset's ".pre" and ".jpg" files (a ".png" one stays).
    virtual PresetStatus deleteEffectPreset(const QString& name);

    // Dictionary presets: the same files holding an XML property list of the
    // dictionary that savePresetToDictionary fills. No effect uses them.
    virtual PresetStatus saveEffectPresetDictionary(const QString& name);
    virtual void loadEffectPresetDictionary(const QString& name);
    virtual void loadPresetDicitionaryString(const QString& text);
    // The filled dictionary plus "EffectName", as property-list text.
    virtual QString presetDicitionaryString();
    // Hooks; nothing here. `dictionary` is null when nothing could be read.
    virtual void loadPresetFromDictionary(const QVariantMap* dictionary);
    virtual void savePresetToDictionary(QVariantMap& dictionary);

    // ---- Images from the host ----

    virtual SxImageRgbaBytes* getFullOriginalImage();  // the delegate's getFullOriginalImage
    virtual SxImageRgbaBytes* getSmallImage();         // the delegate's getRenderedImage

    // ---- Messages to the host (nothing without a delegate) ----

    virtual void setActiveEffect();  // setActiveEffect(this)
    virtual void render();           // renderControls(this)
    virtual void handleOK();         // closeControls(this)
    virtual void handleCancel();     // cancelControls(this)

    // The settings as preset text ("Base Data" here).
    virtual QString getEffectPresetForSave();

    // ---- Photo and render ----

    virtual void PhotoChanged(SxPoint photoSize, SxPoint previewSize);
    virtual void processLargePhoto(SxImageRgbaBytes* image, float docScale);
    virtual void DeleteCachedData();
    virtual void PrepareForHiRes(QSizeF size, QSizeF largeImageSize);
    virtual void EndPrepareFoHiRes(QSizeF size, QSizeF largeImageSize);

    // The render contract. `target` holds a fresh copy of the photo (or of one
    // quarter of a larger picture) and is overwritten in place with the
    // result; `origImage` is the untouched photo, lent; docScale is the
    // photo's longer side / 2024 and scales every size-dependent radius;
    // `ellipse` is a placeholder the effects ignore; piece of totalPieces is
    // 1 of 1 (whole picture) or 1..4 of 4 (quarters, see SxPlaceRender);
    // origImageSize is the whole picture's size. Nothing here.
    virtual void RenderEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* origImage, float docScale,
                              SxEllipse ellipse, int piece, int totalPieces, bool isHiRes, QSizeF origImageSize);
    virtual void RenderEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* origImage, float docScale,
                              const std::vector<SxEllipse>& ellipses, bool isHiRes, QSizeF origImageSize);
    virtual void RenderEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* origImage, float docScale,
                              SxRect updateRect, bool isHiRes, QSizeF origImageSize);
    virtual void RenderBrushEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* origImage, bool isHiRes,
                                   SxImageAlphaByte* brushImage, SxRect updateRect);
    virtual void RenderFunItem(SxPoint position, SxImageRgbaBytes* funItemImage, SxPoint center, float rotation);

    virtual void PrepareForVideoEncode(SxImageRgbaBytes* image, float docScale, SxEllipse ellipse);
    virtual void EncodeFrame(SxImageRgbaBytes* image, float docScale, SxEllipse ellipse);
    virtual void FinishVideoEncode();

    // ---- Delegate (not owned; the host outlives its effects) ----

    GenericEffectViewProtocol* delegate() const { return delegate_; }
    void setDelegate(GenericEffectViewProtocol* delegate) { delegate_ = delegate; }

    // ---- Dictionary text ----

    // The dictionary as an XML property list (UTF-8 text); empty when a value
    // has no property-list form.
    static QString stringFromDictionary(const QVariantMap& dictionary);
    // Reads a property list's dictionary (empty on failure). Malformed, with the reason, when the text is larger than a
    // preset file may be, is not a property list or its root is not a
    // dictionary; OutOfMemory without the memory.
    static PresetDictionaryRead dictionaryFromString(const QString& text);

protected:
    // The controller's own view, made on first use and kept.
    QWidget* view();
    // Registers a view of a subclass for deletion with the controller (a view
    // that its new parent deleted first is skipped). Returns the view.
    QWidget* AdoptView(QWidget* view);
    // Lays out a control panel: `form` (the settings) at the top and the
    // Reset / Cancel / OK row at the bottom. Reset runs `reset`, Cancel
    // handleCancel and OK handleOK.
    void LayOutControlPanel(QWidget* panel, QFormLayout* form, std::function<void()> reset);
    // Makes *view (adopted) holding one image list, which it returns. `above`,
    // when given, builds controls laid out over the list (their parent is the
    // view); the list then takes the spare height.
    GenericImageList* NewImageListView(QPointer<QWidget>* view,
                                       const std::function<QLayout*(QWidget* view)>& above = {});

private:
    // CreateAndSaveThumb after the text was written; without a thumbnail the
    // preset still counts as saved (NoThumbnail, with the note), and an older
    // thumbnail of the name is removed.
    PresetStatus SaveThumbnailAfterText(const QString& thumbPath, const QString& name);

    GenericEffectViewProtocol* delegate_ = nullptr;
    QPointer<QWidget> view_;
    std::vector<QPointer<QWidget>> ownedViews_;
};
