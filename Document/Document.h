#pragma once
// The open document without Qt: the photo and the pictures made from it, the
// paint layers, the undo history, the brush and the painting settings, the
// selective-colour mask and the active look. It does the document's work
// (open, render, composite, paint, undo) synchronously; the application
// controller schedules the steps, shows the progress and translates the
// widgets' values into the commands below.
//
// Pictures: origPhoto (the photo at full size), previewImage (the photo as the
// active look renders it, which the layer stack borrows as its background)
// and paintPreviewImage (the background with the visible layers composited
// over it, which the document view shows). previewImage and paintPreviewImage
// exist from the first render of a photo until the next open or reset.
//
// Every command returns a DocumentError. Commands that need a photo (or the
// rendered picture) do nothing without one. Running out of memory is caught
// at each command's boundary and leaves the document as it was.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Document/DocumentError.h"
#include "Document/LayerManager.h"
#include "Document/ProjectDocument.h"
#include "Document/UndoHistory.h"
#include "Foundation/SxJobs.h"
#include "Image/Core/SxImage.h"
#include "Image/Core/SxReadyPixels.h"
#include "Image/Operations/SxPalette.h"
#include "Image/Strokes/SxBrush.h"

// What the paint brush does (the brush mode selector's segment index).
enum DocumentBrushMode : int32_t {
    BrushModePaint = 0,    // dabs of brushColor at brushOpacity
    BrushModeRestore = 1,  // dabs of the photo's own pixels at brushOpacity
    BrushModeErase = 2,    // lowers the layer's alpha at eraserBrushOpacity
};

struct DocumentPaintSettings {
    float brushSize = 0.5f;           // 0..1
    float brushOpacity = 0.5f;        // 0..1, paint and restore
    float eraserBrushOpacity = 1.0f;  // 0..1, erase
    SxRgbaBytes brushColor{255, 250, 219, 191};
    int32_t brushMode = BrushModePaint;
};

// Renders the active look in place into `preview`, a fresh full-size copy of
// `photo`; docScale is the photo's longer side / 2024. May throw
// std::bad_alloc.
using DocumentLookRenderer =
    std::function<void(SxImageRgbaBytes* preview, const SxImageRgbaBytes* photo, float docScale)>;

// What opening a photo or a project file gives the shell: on failure the
// error, with the document as it was; on success the colours of the new photo
// for the colour list (none when they could not be taken: the photo is open
// all the same).
struct DocumentOpened {
    DocumentError error;
    std::optional<SxPalette> palette;
};

// A photo read from its file (Document::ReadPhotoFile), not yet the
// document's: the photo, or null with the error. A photo read in part (its
// file is damaged) comes with a notice for the user, naming the file; the
// notice is empty otherwise.
struct DocumentPhotoFile {
    std::unique_ptr<SxImageRgbaBytes> photo;
    DocumentError error;
    std::string notice = {};
    // The photo's colours when the reader found them too (Document::
    // PhotoColoursOf, on the reader's thread); otherwise openPhotoFile finds them.
    std::optional<std::optional<SxPalette>> colours = {};
};

// Told by the document about changes the controller shows.
class DocumentObserver {
public:
    virtual ~DocumentObserver() = default;
    // paintPreviewImage was composited again within the inclusive rectangle
    // (inside the picture): redraw it, or show paintPreviewImage when the view
    // shows another picture.
    virtual void paintPreviewChanged(const SxRect& rect) { (void)rect; }
    // A change that the layer stack made on its own (from the Layers panel)
    // could not be completed; the document is as it was before.
    virtual void documentFailed(const DocumentError& error) { (void)error; }
    // isModified() turned to `modified`.
    virtual void documentModifiedChanged(bool modified) { (void)modified; }
};

class Document {
public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    void setObserver(DocumentObserver* observer) { observer_ = observer; }

    // ---- State ----
    bool hasPhoto() const { return origPhoto_ != nullptr; }
    const SxImageRgbaBytes* origPhoto() const { return origPhoto_.get(); }
    const SxImageRgbaBytes* previewImage() const { return previewImage_.get(); }
    const SxImageRgbaBytes* paintPreviewImage() const { return paintPreviewImage_.get(); }
    // The layer stack, for the Layers panel (which forwards the user's changes
    // to it) and for reading the layers. Its reports come back to the document.
    LayerManager& layerManager() { return layerManager_; }
    const LayerManager& layerManager() const { return layerManager_; }
    const UndoHistory& undoHistory() const { return undoHistory_; }
    // The painting brush, rebuilt whenever its size changes (the cursor reads it).
    SxBrush* currentBrush() const { return currentBrush_.get(); }
    const DocumentPaintSettings& paintSettings() const { return settings_; }
    // The photo's longer side / 2024; 0 without a photo.
    float docScale() const;

    // ---- Photo ----
    // Makes a decoded photo the document: the layers, the selective-colour
    // mask and the undo history start over with one empty layer of the photo's
    // size and a first undo state sharing it; the brush is rebuilt for the
    // photo's size. The rendered pictures of the previous photo are dropped
    // until the next render. A photo without pixels is refused (BadPhoto) and
    // the current document stays.
    DocumentError openPhoto(std::unique_ptr<SxImageRgbaBytes> photo);
    // Discards the photo, its pictures, the layers, the mask and the undo history.
    void resetDocument();

    // ---- Opening files ----
    // Opening a photo file takes two steps, so that the shell can show its
    // progress between them: ReadPhotoFile, then openPhotoFile.
    //
    // The number of colours the colour list takes from a photo just opened.
    static constexpr int kPaletteColorCount = 12;
    // Reads and decodes the photo file at path (SxOpenPicture: the decoder
    // the file asks for, one error mapping); the document is not touched. A
    // damaged photo comes with the part that could be read, no error and the
    // notice "\"name\": The picture is damaged: part of it is missing.".
    // ReadFailed for a file that cannot be found or read, BadPhoto for one
    // that holds no photo that can be opened, OutOfMemory; the message names
    // the file: "\"name\": reason".
    static DocumentPhotoFile ReadPhotoFile(const std::string& path);
    // Opens a photo read by ReadPhotoFile (openPhoto), then takes its
    // colours: `found` when they were found already (PhotoColoursOf).
    DocumentOpened openPhotoFile(std::unique_ptr<SxImageRgbaBytes> photo,
                                 std::optional<std::optional<SxPalette>> found = std::nullopt);
    // The colours of a photo for the colour list, or none when they cannot be
    // had (out of memory among them). Any thread.
    static std::optional<SxPalette> PhotoColoursOf(const SxImageRgbaBytes* photo);
    // Reads and checks the project document at path whole (ReadProjectFile),
    // then makes it the work (applyProject) and takes the photo's colours.
    // The message of a failure names the file: "\"name\": reason".
    DocumentOpened openProjectFile(const std::string& path);

    // ---- Rendering and compositing ----
    // Renders the look into a fresh full-size copy of the photo, makes it the
    // layers' background and composites the whole picture into a new
    // paintPreviewImage. A look that throws std::bad_alloc leaves the previous
    // pictures in place.
    DocumentError RenderEffect(const DocumentLookRenderer& look);
    // Composites the inclusive rectangle (limited to the picture; one lying
    // outside collapses to the nearest edge) into paintPreviewImage and tells
    // the observer. NotRendered before the first render.
    DocumentError compositePaint(SxRect rect);
    // compositePaint of the whole picture.
    DocumentError dirtyAllLayers();
    // The full-size composite for a caller that needs the finished picture:
    // makes sure paintPreviewImage exists and composites into it the
    // rectangle both the photo and the preview cover. Null before the first
    // render or when the composite cannot be allocated.
    const SxImageRgbaBytes* RenderHiResEffect();
    // Discards every paint layer and starts over with one empty layer (an undo
    // state sharing it), then composites the whole picture.
    DocumentError resetPaint();

    // ---- Memory made ready ----
    // The first write to a fresh photo-sized buffer costs far more than the
    // work on it (Image/Core/SxReadyPixels.h). The document says which of
    // them its next actions take, and the store makes them ready beforehand
    // on its workers; the controller says only when (the pause before an
    // open's first render, the program idle). What is ready goes when the
    // document closes (resetDocument, destruction) or its photo changes size.
    //
    // What the first render of an open takes fresh: its picture and the
    // picture shown, at the photo's size. Empty without a photo.
    SxReadyPlan firstRenderPlan() const;
    // What the first actions after the first picture take fresh: a look
    // switch (its picture and the look's working copy, and up to two grey
    // images of the photo's size: the look's mask, the grain), the first
    // change of the active layer that undo states share (its private copy,
    // at the layer's size) and the paint buffers of the first strokes (two,
    // at the picture's size), and the memory of the next strokes' undo tiles
    // (strokeMemoryWanted), made after the look switch's colour buffers.
    // Empty without a photo.
    SxReadyPlan nextActionsPlan() const;
    // The pause before an open's first render begins: firstRenderPlan is made
    // ready at once, and a job of the document maps in the pages of its first
    // layer (which the render reads whole, and a fresh layer has none in
    // memory) until the render or any command that changes the layers stops
    // it. The job holds its own share of the layer's pixels, so that nothing
    // the layers do meanwhile frees them under it.
    void prepareFirstRender();
    // The program is idle: nextActionsPlan is made ready at the idle
    // priority; `done` is posted through `reportTo` once it is (not when a
    // later call took its place, nor once the document has gone).
    // preparingWhileIdle tells whether that work is still going.
    void prepareWhileIdle(Scheduler* reportTo = nullptr, std::function<void()> done = {});
    bool preparingWhileIdle() const;
    // After a stroke's end: the memory the next strokes' undo tiles take
    // (strokeMemoryWanted) is made ready at the idle priority. Nothing while
    // earlier idle work still runs (an open's): the next stroke's end asks
    // again.
    void prepareStrokeMemory();
    // Waits for every worker making memory ready, and for the layer's job.
    void waitForPreparedMemory();

    // ---- Active look ----
    // Index of the active look (0 Black and White, 1 Aldermoor, 2 Zavidezezav)
    // and its settings as preset text, as the controller last gave them (it
    // does so whenever the look changes); kept for project documents.
    int32_t currentEffect() const { return currentEffect_; }
    const std::string& effectPresetData() const { return effectPresetData_; }
    void setCurrentEffect(int32_t index, std::string presetText);

    // ---- Unsaved changes ----
    // Whether the work differs from the work as it was opened or last saved
    // as a project document: its layers are not those of the saved undo
    // state (UndoHistory::isClean; a stroke, a layer change (visibility,
    // opacity, mode, name, order, added or removed layers), an adjustment or
    // starting the painting over moves away from it, undo and redo move
    // back and forth), or its look (index or settings) is not the one kept
    // then. Brush settings, the selective-colour mask and renders are no
    // change. False without a photo.
    bool isModified() const;
    // The work as it stands is saved as a project document: isModified()
    // turns false, the current look becomes the one compared with, and the
    // current undo state the saved one, to which undo and redo come back.
    void markSaved();
    // The same for a photo just opened, which no project document keeps: its
    // first change of the layers leaves no saved state to come back to.
    void markOpened();

    // ---- Painting settings ----
    // brushSize 0..1 (limited to it; a value that is not finite is ignored).
    // With a photo open the brush is rebuilt: diameter
    // trunc(longer side / 800 * size * 125 + 5), softness 1, opacity 0.5.
    DocumentError setBrushSize(float size);
    // brushSize +/- 0.05 within 0..1, then as setBrushSize.
    DocumentError increaseBrushSize();
    DocumentError decreaseBrushSize();
    // The stroke opacity of the current mode (erase has its own), 0..1.
    void setPaintOpacity(float opacity);
    float paintOpacity() const;
    // BrushModePaint, BrushModeRestore or BrushModeErase; false (and no
    // change) for any other value.
    bool setBrushMode(int32_t mode);
    // The paint colour; true when its red, green or blue changed (alpha is not
    // compared), which is when the colour history takes it.
    bool setBrushColor(SxRgbaBytes color);

    // ---- Strokes (points in document pixels) ----
    // Starts a stroke at p on the active layer with one dab (a stroke still in
    // progress is finished first) and composites the dab's rectangle. A point
    // that is not finite is ignored here and by ContinueStroke.
    DocumentError BeginStroke(double x, double y);
    // Continues the stroke to p: dabs every fifth of the dab's width from the
    // last point that produced dabs, the newest point itself left for the next
    // segment; nothing when p is closer than that. Composites the segment's
    // rectangle. Nothing without a stroke in progress.
    DocumentError ContinueStroke(double x, double y);
    // Commits the stroke into the active layer within the stroke's rectangle
    // and records one undo state, which keeps the tiles of the layer the
    // stroke changed (its cost follows the stroke's area, not the picture's).
    // Without the memory for it the stroke is discarded instead (OutOfMemory,
    // the layers as they were). Nothing without a stroke.
    DocumentError EndStroke();
    bool isStroking() const { return stroking_; }
    // How many buffers of UndoTilePool::kChunkBytes to make ready
    // (prepareStrokeMemory) besides those ready already, so
    // that the next stroke's end finds the memory of its undo tiles mapped in:
    // room for as many tiles as the largest stroke so far kept (a chunk's
    // worth before the first), less the free slots of the tile pool and the
    // chunks ready now. Without the pool's memory mapped in ahead, each fresh
    // huge page costs the stroke's end a page fault that can take the system
    // milliseconds.
    int strokeMemoryWanted() const;
    // Union of the dab rectangles of the current (or last) stroke; after
    // EndStroke, limited to the picture.
    SxRect paintingUpdateRect() const { return paintingUpdateRect_; }

    // ---- Undo ----
    // Records a new undo state of the layer stack after a change of the
    // layers (which marks the work changed). Every state shares the layer
    // images, whatever the flags: a later change of a whole layer goes to a
    // private copy of its image and a stroke keeps the tiles it changed, so
    // each state keeps its pixels without a copy of its own (UndoHistory).
    DocumentError cacheUndoData(bool copyActive, bool fullCopy);
    // Rebuilds the layers from the state before (after) the current one. The
    // picture is not composited again: the caller follows with compositePaint
    // of *area, the part of the picture that changed (the tiles of the strokes
    // undone or done again when only strokes lie between the two states, the
    // whole picture otherwise). *changed tells whether there was a state to
    // go to.
    DocumentError undo(bool* changed = nullptr, SxRect* area = nullptr);
    DocumentError redo(bool* changed = nullptr, SxRect* area = nullptr);
    // Drops the undo history: the saved state goes with it.
    void resetUndo() { undoHistory_.Reset(); }

    // ---- Selective colour ----
    // Hue (fraction of the colour circle) and tolerance, each 0..1 (limited to
    // it; a value that is not finite is ignored).
    void setSelectiveColorHue(float hue);
    void setSelectiveColorThreadhold(float tolerance);
    float selectiveColorHue() const { return selectiveColorHue_; }
    float selectiveColorThreadhold() const { return selectiveColorThreadhold_; }
    // Rebuilds the mask from `source` (null: the photo): 255 where a pixel's
    // hue lies within trunc(tolerance * 45) degrees of trunc(hue * 360) and its
    // saturation is at least 51, blurred by max(width, height) / 1024 * 5.
    // While set, the mask scales every dab (0 paints nothing).
    DocumentError renderThresholdImage(const SxImageRgbaBytes* source = nullptr);
    // Removes the mask: painting is no longer limited.
    void selectiveColorClear() { thresholdImage_.reset(); }
    const SxImageAlphaByte* thresholdImage() const { return thresholdImage_.get(); }

    // ---- Project document ----
    // Carried through project documents unchanged; 0 for a photo opened
    // directly.
    int32_t bufferSize() const { return bufferSize_; }
    // Replaces the open work by a project document read and checked whole
    // (ReadProjectDocument): its photo, its layers (the last selected layer
    // active), a fresh undo history with one state sharing every layer, the
    // brush for the photo's size, the active look's index and preset text
    // and bufferSize. The rendered pictures go until the next render. Without
    // the memory for it (OutOfMemory) the document stays as it was.
    DocumentError applyProject(ProjectContents project);
    // The project document of the open work, written for the file at
    // imagePath (stored in it). NoPhoto without a photo.
    ProjectBytes projectDocumentData(const std::string& imagePath) const;
    // Writes the project document of the open work to path (stored in it as
    // its own path) atomically: a failed write leaves the old file as it was.
    DocumentError writeProjectFile(const std::string& path) const;

private:
    // The stack's reports: composite again, record an undo state, failures.
    class StackDelegate : public LayerManagerProtocol {
    public:
        explicit StackDelegate(Document* document) : document_(document) {}
        void cacheUndoData(bool copyActive, bool fullCopy) override;
        void dirtyLayers(SxRect rect) override;
        void layerOperationFailed(const DocumentError& error) override;

    private:
        Document* document_;
    };

    SxRect WholePicture() const;
    // Builds a brush of the given diameter (softness 1, opacity 0.5).
    static std::unique_ptr<SxBrush> MakeBrush(float diameter);
    // The brush diameter for a photo: trunc(longer side / 800 * size * 125 + 5).
    static float BrushDiameter(const SxImageRgbaBytes& photo, float brushSize);
    // Replaces the layers by one empty layer of the given size and builds the
    // undo state that goes with it (sharing the new layer's image). Without the memory
    // for it the layers are put back as they were and false is returned.
    bool StartOverWithOneLayer(int width, int height, std::vector<UndoLayerData>* state);
    DocumentError RebuildBrush();
    // Width of the brush's dab at scale 1.
    int DabWidth() const;
    SxRect DabRect(double x, double y, int dabWidth) const;
    void StampDab(double x, double y);
    // The chunks of undo tile memory that should be ready for the next
    // strokes (those ready now among them): strokeMemoryWanted's count
    // before the ready ones are taken off.
    int StrokeChunksWanted() const;
    // Ends a stroke in progress without committing it and shows the picture without it.
    void DiscardStroke();
    // Rebuilds the layers from the state before (forward: after) the current one.
    DocumentError RestoreState(bool forward, bool* changed, SxRect* area);
    // Ends a stroke in progress without committing it (an open replaces the layers).
    void AbortStroke();
    // The last step of opening a photo or a project, once everything it needs
    // is allocated and the layers are the new work's (allocates nothing): the
    // previous pictures, mask, undo states and kept buffers go; `photo`,
    // `firstState` (the only undo state), `brush` and `bufferSize` take their
    // place, and the work as it is now, with `keptLook` as its look, is the
    // saved work (`saved`: kept in a project document, see KeepAsSaved).
    void CommitOpen(std::unique_ptr<SxImageRgbaBytes> photo, std::vector<UndoLayerData> firstState,
                    std::unique_ptr<SxBrush> brush, int32_t bufferSize, std::string keptLook, bool saved);
    void Report(const DocumentError& error);
    // The work as it is now is the saved work, with `look` (the current
    // look's settings text, copied beforehand) as its look. `saved`: a
    // project document keeps it, and undo and redo come back to it; else
    // (a photo just opened) the first change of the layers forgets it.
    void KeepAsSaved(std::string look, bool saved);
    // The layers moved to another undo state (see isModified).
    void MarkChanged();
    // Tells the observer when isModified() differs from what it last heard.
    void NotifyModified();
    // Frees the buffers kept for reuse (the photo's size changes).
    void DropKeptBuffers();
    // Stops prepareFirstRender's job on the layer's pages and lets its share go.
    void EndLayerPages();
    // The document closes: what was made ready for its photo goes.
    void DropReadyMemory();
    // The colours of the open photo for the colour list; none without the
    // memory for them.
    std::optional<SxPalette> PhotoColours() const;

    std::unique_ptr<SxImageRgbaBytes> origPhoto_;
    std::unique_ptr<SxImageRgbaBytes> previewImage_;       // the layers' background while set
    std::unique_ptr<SxImageRgbaBytes> paintPreviewImage_;
    // The picture of the render before the last, kept for the next render to
    // write into (the last one stays shown until the next is done).
    std::unique_ptr<SxImageRgbaBytes> sparePreview_;
    // A layer-sized buffer kept for the next private copy of a layer (a
    // stroke's commit into a layer image that something besides the undo
    // history shares), taken from the undo states the history drops.
    SxPixelStock layerStock_{1};
    StackDelegate stackDelegate_{this};
    LayerManager layerManager_;
    UndoHistory undoHistory_;
    std::unique_ptr<SxBrush> currentBrush_;
    DocumentPaintSettings settings_;
    std::unique_ptr<SxImageAlphaByte> thresholdImage_;
    float selectiveColorHue_ = 0.5f;
    float selectiveColorThreadhold_ = 0.5f;
    int32_t currentEffect_ = 0;
    std::string effectPresetData_;
    int32_t bufferSize_ = 0;
    // Unsaved changes: the layers differ from the saved work (the current
    // undo state is not the clean one, or the history lost it with the
    // layers unchanged since), whether a project document keeps the saved
    // work, the look kept then, and what the observer last heard.
    bool layersChanged_ = false;
    bool savedInProject_ = false;
    int32_t savedEffect_ = 0;
    std::string savedPresetData_;
    bool reportedModified_ = false;
    // The current stroke.
    bool stroking_ = false;
    double lastX_ = 0.0, lastY_ = 0.0;
    // The most tiles a stroke's undo state has kept (strokeMemoryWanted).
    int largestStrokeTiles_ = 0;
    SxRect paintingUpdateRect_;
    DocumentObserver* observer_ = nullptr;
    // prepareFirstRender's job and its share of the layer's pixels (the job
    // ends first).
    std::unique_ptr<SxImageRgbaBytes> layerPagesShare_;
    SxJob layerPages_;
    // The store's work on the document's plans: it ends with the document,
    // whatever is open, and no report of it comes after.
    SxReadyWork readyWork_;
};
