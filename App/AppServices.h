#pragma once
// What the application controller reaches outside itself: the user defaults,
// the folders it works in, the open panel, the document view and the window's
// panels, controls and overlay. Each is a small interface, so that the
// controller has no widgets and tests drive it with recording stand-ins and a
// hand-moved clock (Foundation/Scheduler.h); the main window implements the
// window-side ones.

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

#include "App/BrushCursor.h"
#include "App/DocumentDisplay.h"
#include "App/PanelTabs.h"
#include "Image/Core/SxImage.h"

class GenericEffectController;

// The window-modal sheets of the controller.
enum class AppSheet { HueShift, Saturation, SelectiveColor };

// The answers to the question about unsaved changes.
enum class UnsavedChangesAnswer { Save, DontSave, Cancel };

// The user defaults.
class AppSettings {
public:
    virtual ~AppSettings() = default;
    // The stored value, else the registered default, else an invalid QVariant.
    virtual QVariant value(const QString& key) const = 0;
    // Stores the value and writes the defaults to disk (nothing when the
    // value is stored already).
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    // A value answered while nothing is stored under the key (never written).
    virtual void registerDefault(const QString& key, const QVariant& value) = 0;
};

// The folders the controller works in.
class AppPaths {
public:
    virtual ~AppPaths() = default;
    // The user's preset root ("<support folder>/EffectPresets"); empty when
    // the platform names no data folder.
    virtual QString presetRootFolder() const = 0;
    // Where the open panel starts when no folder is stored.
    virtual QString homeFolder() const = 0;
};

// The open panel. Runs as a window-modal sheet and returns at once; `chosen`
// runs later with the chosen file and the folder the panel was in, and never
// when the user cancels.
class FileChooser {
public:
    using Chosen = std::function<void(const QString& path, const QString& folder)>;
    virtual ~FileChooser() = default;
    // `types` are file-name extensions without the dot.
    virtual void choosePhoto(const QString& startFolder, const QStringList& types, Chosen chosen) = 0;
};

// The document view as the controller uses it. Images are borrowed: the
// caller keeps them alive while they are shown.
class DocumentViewTarget {
public:
    virtual ~DocumentViewTarget() = default;
    virtual const SxImageRgbaBytes* image() const = 0;
    virtual void setImage(const SxImageRgbaBytes* image) = 0;
    virtual void setImageAndFitInWindow(const SxImageRgbaBytes* image) = 0;
    // The zoom setImageAndFitInWindow would show `image` at now (main thread).
    virtual float fittedZoom(const SxImageRgbaBytes& image) const {
        (void)image;
        return 1.0f;
    }
    // A copy of `image` in the view's own form as drawn at `zoom`, made on
    // the calling thread (any thread), so that showing the image later at
    // that zoom needs no conversion; null for a view that keeps none.
    virtual DisplayCopy makeDisplayCopy(const SxImageRgbaBytes& image, float zoom) const {
        (void)image;
        return {QImage(), zoom};
    }
    // setImageAndFitInWindow with `copy`, made by makeDisplayCopy of this
    // image unchanged since, as the view's copy (null: made as usual).
    virtual void setPreparedImageAndFitInWindow(const SxImageRgbaBytes* image, DisplayCopy copy) {
        (void)copy;
        setImageAndFitInWindow(image);
    }
    // The shown image changed inside the inclusive rectangle.
    virtual void updateDisplay(const SxRect& rect) = 0;
    // The view's own flag: while off it takes no painting input.
    virtual void setEnabled(bool enabled) = 0;
    virtual bool enabled() const = 0;
    // The view's zoom (view pixels per document pixel).
    virtual float zoomFactor() const { return 1.0f; }
    // The cursor over the view: the shape's picture, or the outline the view
    // draws for a dab too large for a cursor. With `preview` the cursor also
    // shows wherever the mouse is, until removeCursorPreview.
    virtual void setBrushCursor(const BrushCursorShape& shape, bool preview) { (void)shape, (void)preview; }
    virtual void removeCursorPreview() {}
};

// The controls that enableMainButtons and disableMainButtons switch, in the
// order they switch them.
enum class MainControl {
    GetPhotoButton,
    StyleButton,
    LayersButton,
    AdjustButton,
    BordersButton,
    OverlaysButton,
    SaveButton,
    OriginalButton,
    RandomizeButton,
    ColorChip,
    PaintBrushStyleSegment,
    BrushSizeSlider,
    OpacitySlider,
    SelectiveColorButton,
    SelectiveColorClearButton,
    // The Style panel's Save Preset button.
    SavePresetButton,
};
constexpr int kMainControlCount = 16;

// Whether the control acts on the open photo: it stays off while no photo is
// open, also when enableMainButtons switches the others on (the window's
// commands that act on the photo follow the Export button).
constexpr bool ControlNeedsPhoto(MainControl control) {
    switch (control) {
        case MainControl::SaveButton:
        case MainControl::ColorChip:
        case MainControl::PaintBrushStyleSegment:
        case MainControl::BrushSizeSlider:
        case MainControl::OpacitySlider:
        case MainControl::SelectiveColorButton:
        case MainControl::SelectiveColorClearButton:
        case MainControl::SavePresetButton: return true;
        default: return false;
    }
}

// The window around the document view: panels, progress overlay, painting
// controls, colour views and messages.
class MainWindowTarget {
public:
    virtual ~MainWindowTarget() = default;
    virtual void setControlEnabled(MainControl control, bool enabled) = 0;
    // The Layers panel's own controls (add, remove and every row).
    virtual void setLayerControlsEnabled(bool enabled) = 0;
    // Applies the tab table (PanelTabStateFor) to the panels and tab buttons.
    virtual void showTab(PanelTab tab) = 0;
    // The progress overlay.
    virtual void showHUD(const QString& text) = 0;
    virtual void killHUD() = 0;
    // Puts the effect's controls into the Adjust panel (at its top, full
    // width) and its overlay picker into the Overlay panel.
    virtual void loadEffectViews(GenericEffectController* effect) = 0;
    // The active effect's name over the layer list.
    virtual void setActiveEffectName(const QString& name) = 0;
    // The twelve palette chips and the colour history.
    virtual void setColorList(const std::vector<SxRgbaBytes>& colors) = 0;
    virtual void addColorToHistory(SxRgbaBytes color) = 0;
    // The painting controls, synced from the document (no action follows).
    virtual void showBrushColor(SxRgbaBytes color) = 0;
    virtual void showBrushSize(int percent) = 0;
    virtual void showPaintOpacity(int percent) = 0;
    // Selects the mode segment; the colour well shows only in mode 0.
    virtual void showBrushMode(int mode) = 0;
    // The window title names the open file.
    virtual void setRepresentedFile(const QString& path) = 0;
    // The window title marks unsaved changes of the open work.
    virtual void setDocumentModified(bool modified) { (void)modified; }
    // The question before unsaved work goes (the window closes, another
    // photo or project opens): Save, Don't Save or Cancel, about the work
    // named `name`. Window-modal; returns at once, `answered` runs later.
    // A window that cannot ask keeps the work (Cancel).
    using Answered = std::function<void(UnsavedChangesAnswer answer)>;
    virtual void askToSaveChanges(const QString& name, Answered answered) {
        (void)name;
        answered(UnsavedChangesAnswer::Cancel);
    }
    // Closes the window, which asks the controller again (windowShouldClose).
    virtual void closeWindow() {}
    // A window-modal message; returns at once.
    virtual void showMessage(const QString& title, const QString& text) = 0;
    virtual void showAboutBox() = 0;
    virtual void openUrl(const QString& url) = 0;

    // ---- Sheets (window-modal; the defaults show nothing) ----
    // Shows the sheet with its sliders at the given positions (the second
    // only for selective colour); its controls report to the controller.
    virtual void beginSheet(AppSheet sheet, int firstSlider, int secondSlider) {
        (void)sheet;
        (void)firstSlider;
        (void)secondSlider;
    }
    virtual void endSheet(AppSheet sheet) { (void)sheet; }
    // The selective-colour preview (borrowed until the next call; null: none).
    virtual void showSelectiveColorSample(const SxImageRgbaBytes* sample) { (void)sample; }
    // The red frame over the document while a mask limits painting.
    virtual void showSelectiveColorHUD(bool shown) { (void)shown; }
    // The menu commands' enabled states may have changed: ask the controller
    // again (validateUserInterfaceItem).
    virtual void validateMenus() {}
};

// The panels of project documents. Like the open panel they run as
// window-modal sheets and return at once; `chosen` runs later with the file
// and the panel's folder, and never when the user cancels.
class ProjectFileChooser {
public:
    using Chosen = FileChooser::Chosen;
    virtual ~ProjectFileChooser() = default;
    // An existing file with one of the extensions `types` (no dot).
    virtual void chooseProjectToOpen(const QString& startFolder, const QStringList& types, Chosen chosen) = 0;
    // A file to write in `startFolder`, proposing `proposedName`; the chosen
    // path ends with the first of `types` (added when it has none of them).
    virtual void chooseProjectToSave(const QString& startFolder, const QString& proposedName,
                                     const QStringList& types, Chosen chosen) = 0;
};
