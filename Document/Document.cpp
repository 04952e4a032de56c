// The open document: photo, rendered pictures, layers, undo, brush and mask.

#include "Document/Document.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <utility>

#include "Formats/SxOpenPicture.h"
#include "Foundation/SxTrace.h"
#include "Image/Core/SxReadyPixels.h"
#include "Image/Operations/SxBlur.h"
#include "Image/Operations/SxHueMask.h"
#include "Image/Strokes/SxDabStamp.h"

namespace {

DocumentError OutOfMemory(const char* what) {
    return DocumentError::Make(DocumentErrorCode::OutOfMemory, std::string("There is not enough memory ") + what + ".");
}

DocumentError NoPixels() { return DocumentError::Make(DocumentErrorCode::BadPhoto, "The photo has no pixels."); }

DocumentError NoPhoto() { return DocumentError::Make(DocumentErrorCode::NoPhoto, "No photo is open."); }

DocumentError NotRendered() {
    return DocumentError::Make(DocumentErrorCode::NotRendered, "The photo has not been rendered yet.");
}

// The last part of a path: the file's name.
std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return path.substr(slash == std::string::npos ? 0 : slash + 1);
}

DocumentError TooLargeToOpen(const std::string& path) {
    DocumentError error = DocumentError::Make(DocumentErrorCode::OutOfMemory, std::string());
    try {
        error.message = "\"" + FileName(path) + "\" is too large to open.";
    } catch (const std::bad_alloc&) {
    }
    return error;
}

// What befell the file at path, for the user: "\"name\": reason".
std::string Named(const std::string& path, std::string reason) {
    try {
        return "\"" + FileName(path) + "\": " + reason;
    } catch (const std::bad_alloc&) {
        return reason;  // the reason alone
    }
}

// A failure to open the file at path, for the user: "\"name\": reason".
DocumentError Named(const std::string& path, DocumentError error) {
    error.message = Named(path, std::move(error.message));
    return error;
}

// v limited to lo..hi; not a number gives lo.
float Limit(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

// The layers as they are, sharing every image, to put back when a command
// that replaces them fails half way.
struct StackBackup {
    explicit StackBackup(LayerManager& stack)
        : stack(stack), layers(stack.RetrieveLayersForUndo(false, false)), nameCounter(stack.layerNameCounter()) {}
    void Restore() {
        try {
            stack.doUndo(layers);  // shares only: no image is copied
        } catch (const std::bad_alloc&) {
        }
        stack.setLayerNameCounter(nameCounter);
    }
    LayerManager& stack;
    std::vector<UndoLayerData> layers;
    int32_t nameCounter;
};

}  // namespace

// ---- The stack's reports ----

void Document::StackDelegate::cacheUndoData(bool copyActive, bool fullCopy) {
    document_->Report(document_->cacheUndoData(copyActive, fullCopy));
}

void Document::StackDelegate::dirtyLayers(SxRect rect) {
    const DocumentError error = document_->compositePaint(rect);
    if (error.code == DocumentErrorCode::OutOfMemory) document_->Report(error);  // nothing to show is no failure
}

void Document::StackDelegate::layerOperationFailed(const DocumentError& error) { document_->Report(error); }

void Document::Report(const DocumentError& error) {
    if (!error.ok() && observer_) observer_->documentFailed(error);
}

// ---- Construction ----

Document::Document() {
    layerManager_.setDelegate(&stackDelegate_);
    // No photo yet: the brush takes its size from the setting alone.
    currentBrush_ = MakeBrush(float(int(settings_.brushSize * 100.0f)));
}

Document::~Document() {
    EndLayerPages();
    // The store's work ends, whatever is open: its report comes to nobody.
    readyWork_.End();
    // What was made ready for the photo goes.
    DropReadyMemory();
    layerManager_.setDelegate(nullptr);
    layerManager_.setBackgroundLayer(nullptr);  // before the preview goes
}

float Document::docScale() const {
    if (!origPhoto_) return 0.0f;
    return float(std::max(origPhoto_->width, origPhoto_->height)) / 2024.0f;
}

SxRect Document::WholePicture() const {
    const SxImageRgbaBytes* picture = previewImage_ ? previewImage_.get() : origPhoto_.get();
    if (!picture) return SxRect();
    return SxRect(0.0f, 0.0f, float(picture->width - 1), float(picture->height - 1));
}

// ---- Photo ----

DocumentError Document::openPhoto(std::unique_ptr<SxImageRgbaBytes> photo) {
    if (!SxHasPixels(photo.get())) return NoPixels();
    std::unique_ptr<SxBrush> brush;
    std::string keptLook;
    try {
        brush = MakeBrush(BrushDiameter(*photo, settings_.brushSize));
        keptLook = effectPresetData_;
    } catch (const std::bad_alloc&) {
        return OutOfMemory("to open this photo");
    }
    AbortStroke();
    EndLayerPages();
    std::vector<UndoLayerData> firstState;
    if (!StartOverWithOneLayer(photo->width, photo->height, &firstState))
        return OutOfMemory("to open this photo");
    // A photo just opened has nothing to keep; the look stays.
    CommitOpen(std::move(photo), std::move(firstState), std::move(brush), 0, std::move(keptLook), false);
    return DocumentError::Ok();
}

DocumentError Document::applyProject(ProjectContents project) {
    if (!SxHasPixels(project.photo.get())) return NoPixels();
    std::unique_ptr<SxBrush> brush;
    std::unique_ptr<StackBackup> backup;
    std::string keptLook;
    try {
        brush = MakeBrush(BrushDiameter(*project.photo, settings_.brushSize));
        backup = std::make_unique<StackBackup>(layerManager_);
        keptLook = project.effectPresetData;
    } catch (const std::bad_alloc&) {
        return OutOfMemory("to open this project document");
    }
    AbortStroke();
    EndLayerPages();
    std::vector<UndoLayerData> firstState;
    try {
        layerManager_.ApplySave(std::move(project.layers));
        firstState = layerManager_.RetrieveLayersForUndo(false, false);
    } catch (const std::bad_alloc&) {
        backup->Restore();
        return OutOfMemory("to open this project document");
    }
    // The work is as its document keeps it, its look too.
    currentEffect_ = project.currentEffect;
    effectPresetData_ = std::move(project.effectPresetData);
    CommitOpen(std::move(project.photo), std::move(firstState), std::move(brush), project.bufferSize,
               std::move(keptLook), true);
    return DocumentError::Ok();
}

DocumentPhotoFile Document::ReadPhotoFile(const std::string& path) {
    SxOpenedPicture opened;
    try {
        opened = SxOpenPicture(path);
    } catch (const std::bad_alloc&) {
        return {nullptr, TooLargeToOpen(path)};
    }
    if (opened.image) {
        // Damaged too: shown as far as it was read, with the reason beside it.
        DocumentPhotoFile read{std::move(opened.image), DocumentError::Ok(), {}};
        if (opened.status.code == SxPictureError::Damaged) {
            read.notice = Named(path, std::move(opened.status.message));
        }
        return read;
    }
    DocumentErrorCode code = DocumentErrorCode::BadPhoto;
    switch (opened.status.code) {
        case SxPictureError::NotFound:
        case SxPictureError::Unreadable:
        case SxPictureError::NotAFile:
            code = DocumentErrorCode::ReadFailed;
            break;
        default:
            break;
    }
    return {nullptr, Named(path, DocumentError::Make(code, std::move(opened.status.message)))};
}

DocumentOpened Document::openPhotoFile(std::unique_ptr<SxImageRgbaBytes> photo,
                                       std::optional<std::optional<SxPalette>> found) {
    DocumentError error = openPhoto(std::move(photo));
    if (!error.ok()) return {std::move(error), std::nullopt};
    if (found) return {DocumentError::Ok(), std::move(*found)};
    return {DocumentError::Ok(), PhotoColours()};
}

DocumentOpened Document::openProjectFile(const std::string& path) {
    // Read and checked whole before the open work is touched.
    std::optional<SxPlatform::TraceSpan> step(std::in_place, "load.read");
    ProjectRead read = ReadProjectFile(path);
    DocumentError error = std::move(read.status);
    step.emplace("load.layers");
    if (error.ok()) error = applyProject(std::move(read.contents));
    if (!error.ok()) return {Named(path, std::move(error)), std::nullopt};
    step.emplace("load.colours");
    return {DocumentError::Ok(), PhotoColours()};
}

std::optional<SxPalette> Document::PhotoColours() const { return PhotoColoursOf(origPhoto_.get()); }

std::optional<SxPalette> Document::PhotoColoursOf(const SxImageRgbaBytes* photo) {
    try {
        SxPaletteResult colours = SxExtractPalette(photo, kPaletteColorCount, true, false);
        if (!colours.status.ok()) return std::nullopt;
        return std::move(colours.palette);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

void Document::AbortStroke() {
    if (stroking_) layerManager_.abortPainting(paintingUpdateRect_);
    stroking_ = false;
    paintingUpdateRect_ = SxRect();
}

void Document::CommitOpen(std::unique_ptr<SxImageRgbaBytes> photo, std::vector<UndoLayerData> firstState,
                          std::unique_ptr<SxBrush> brush, int32_t bufferSize, std::string keptLook, bool saved) {
    layerManager_.setBackgroundLayer(nullptr);  // the old pictures go
    paintPreviewImage_.reset();
    previewImage_.reset();
    DropKeptBuffers();
    // What was made ready for a photo of another size fits nothing now.
    if (!origPhoto_ || origPhoto_->width != photo->width || origPhoto_->height != photo->height) SxDropReadyPixels();
    origPhoto_ = std::move(photo);
    thresholdImage_.reset();
    undoHistory_.Reset();
    undoHistory_.Record(std::move(firstState));
    currentBrush_ = std::move(brush);
    bufferSize_ = bufferSize;
    KeepAsSaved(std::move(keptLook), saved);
}

namespace {

// What the project document of the work is written from; the layers are
// archived from the layers themselves while the document is written.
DocumentError ProjectSourceOf(const Document& doc, const std::string& imagePath, ProjectSource* source) {
    if (!doc.origPhoto()) return DocumentError::Make(DocumentErrorCode::NoPhoto, "No photo is open.");
    const LayerManager& stack = doc.layerManager();
    for (int i = 0; i < stack.LayerCount(); ++i)
        if (!IsArchivableText(stack.LayerAt(i)->layerName()))
            return DocumentError::Make(DocumentErrorCode::BadDocument,
                                       "The name of layer " + std::to_string(i + 1) +
                                           " cannot be stored in a project document.");
    source->layerArchive = stack.ArchiveBlobForSave();
    if (!source->layerArchive) return OutOfMemory("to save this project document");
    source->photo = doc.origPhoto();
    source->bufferSize = doc.bufferSize();
    source->imagePath = imagePath;
    source->currentEffect = doc.currentEffect();
    source->effectPresetData = doc.effectPresetData();
    return DocumentError::Ok();
}

}  // namespace

ProjectBytes Document::projectDocumentData(const std::string& imagePath) const {
    ProjectSource source;
    DocumentError made = ProjectSourceOf(*this, imagePath, &source);
    if (!made.ok()) return {std::string(), std::move(made)};
    return ProjectDocumentBytes(source);
}

DocumentError Document::writeProjectFile(const std::string& path) const {
    ProjectSource source;
    DocumentError made;
    {
        const SxPlatform::TraceSpan layers("save.layers");
        made = ProjectSourceOf(*this, path, &source);
    }
    if (!made.ok()) return made;
    return WriteProjectFile(path, source);
}

void Document::resetDocument() {
    EndLayerPages();
    DropReadyMemory();
    if (stroking_) layerManager_.abortPainting(paintingUpdateRect_);
    stroking_ = false;
    layerManager_.setBackgroundLayer(nullptr);
    origPhoto_.reset();
    previewImage_.reset();
    paintPreviewImage_.reset();
    layerManager_.Reset();
    thresholdImage_.reset();
    undoHistory_.Reset();
    layersChanged_ = false;
    NotifyModified();
    DropKeptBuffers();
}

void Document::DropKeptBuffers() {
    sparePreview_.reset();
    layerStock_.Clear();
}

// ---- Memory made ready ----

namespace {

// The buffers a look's first render takes beyond the document's own picture:
// a working copy of the picture, and grey images of the photo's size (a
// mask, the grain), at most two.
constexpr int kLookColourBuffers = 1;
constexpr int kLookGreyBuffers = 2;
// The paint buffers of the layer stack (the stroke's paint, its composite).
constexpr int kPaintBuffers = 2;

size_t ColourBytes(int width, int height) { return size_t(width) * size_t(height) * sizeof(SxRgbaBytes); }

}  // namespace

SxReadyPlan Document::firstRenderPlan() const {
    if (!origPhoto_) return {};
    // RenderEffect's picture, and the composite shown (compositePaint).
    return {{ColourBytes(origPhoto_->width, origPhoto_->height), 2}};
}

SxReadyPlan Document::nextActionsPlan() const {
    if (!origPhoto_) return {};
    const int width = origPhoto_->width, height = origPhoto_->height;
    SxReadyPlan plan;
    // A look switch: the new picture (the render before the last keeps none
    // yet) and the look's own buffers.
    plan.push_back({ColourBytes(width, height), 1 + kLookColourBuffers});
    // The next strokes' undo tiles, once the look switch's picture is ready.
    if (const int chunks = StrokeChunksWanted(); chunks > 0) plan.push_back({UndoTilePool::kChunkBytes, chunks});
    plan.push_back({size_t(width) * size_t(height), kLookGreyBuffers});
    // The first change of the active layer that undo states share.
    const Layer* layer = layerManager_.CurrentLayer();
    if (layer && layer->image()) plan.push_back({ColourBytes(layer->image()->width, layer->image()->height), 1});
    // The paint buffers, renewed from ready ones (LayerManager::renewPaintBuffers).
    const SxImageRgbaBytes* picture = previewImage_ ? previewImage_.get() : origPhoto_.get();
    plan.push_back({ColourBytes(picture->width, picture->height), kPaintBuffers});
    return plan;
}

void Document::prepareFirstRender() {
    if (!origPhoto_) return;
    readyWork_.Make(firstRenderPlan(), SxReadyWhen::Soon);
    EndLayerPages();
    // The document's own layer: a snapshot of its pixels shares them and
    // changes none (the layer is read only through image()).
    const Layer* layer = layerManager_.LayerAt(0);
    SxImageRgbaBytes* image = layer ? const_cast<SxImageRgbaBytes*>(layer->image()) : nullptr;
    // Only a buffer of the layer's own (not one it borrows) is shared without a copy.
    if (!image || !image->pixels || !image->ownsData) return;
    try {
        layerPagesShare_.reset(image->ShareSnapshot());
    } catch (const std::bad_alloc&) {
        return;  // the render maps them in
    }
    try {
        layerPages_ = SxStartJob("sx-layer-pages", SxJobPriority::Normal,
                                 [pixels = layerPagesShare_->pixels,
                                  bytes = size_t(layerPagesShare_->PixelCount()) * sizeof(SxRgbaBytes)](
                                     const SxJobStop& stop) { SxMapInPagesOf(pixels, bytes, stop); });
    } catch (const std::bad_alloc&) {
        layerPagesShare_.reset();
    }
}

void Document::prepareWhileIdle(Scheduler* reportTo, std::function<void()> done) {
    if (origPhoto_) readyWork_.Make(nextActionsPlan(), SxReadyWhen::Idle, reportTo, std::move(done));
}

bool Document::preparingWhileIdle() const { return readyWork_.Making(SxReadyWhen::Idle); }

void Document::prepareStrokeMemory() {
    if (!origPhoto_ || preparingWhileIdle()) return;
    if (strokeMemoryWanted() > 0)
        readyWork_.Make({{UndoTilePool::kChunkBytes, StrokeChunksWanted()}}, SxReadyWhen::Idle);
}

void Document::waitForPreparedMemory() {
    readyWork_.Wait();
    layerPages_.Wait();
}

void Document::EndLayerPages() {
    layerPages_.End();
    layerPagesShare_.reset();
}

void Document::DropReadyMemory() {
    if (origPhoto_) SxDropReadyPixels();
}

// ---- Rendering and compositing ----

DocumentError Document::RenderEffect(const DocumentLookRenderer& look) {
    if (!origPhoto_) return NoPhoto();
    if (stroking_) {
        const DocumentError ended = EndStroke();
        if (!ended.ok()) return ended;
    }
    // A render of the photo at the size of the last one writes into the
    // picture kept from the render before and into the composite shown now
    // (which the composite below writes whole), and the layers keep their
    // paint buffers: no fresh photo-sized memory.
    const int width = origPhoto_->width, height = origPhoto_->height;
    const auto sameSize = [width, height](const std::unique_ptr<SxImageRgbaBytes>& image) {
        return image && image->pixels && image->ownsData && !image->PixelsShared() && image->width == width &&
               image->height == height;
    };
    std::unique_ptr<SxImageRgbaBytes> preview = std::move(sparePreview_);
    try {
        if (sameSize(preview))
            preview->CopyPixelsFrom(*origPhoto_);
        else
            preview.reset(origPhoto_->Clone());
        if (look) look(preview.get(), origPhoto_.get(), docScale());
        std::unique_ptr<SxImageRgbaBytes> paintPreview;
        if (!sameSize(paintPreviewImage_)) paintPreview.reset(preview->Clone());
        layerManager_.setBackgroundLayer(preview.get());  // borrows it; throws before changing anything
        sparePreview_ = sameSize(previewImage_) ? std::move(previewImage_) : nullptr;
        previewImage_ = std::move(preview);
        if (paintPreview) paintPreviewImage_ = std::move(paintPreview);
    } catch (const std::bad_alloc&) {
        if (sameSize(preview)) sparePreview_ = std::move(preview);
        EndLayerPages();
        return OutOfMemory("to render the photo");
    }
    const DocumentError composited =
        compositePaint(SxRect(0.0f, 0.0f, float(previewImage_->width), float(previewImage_->height)));
    // The render has read the layers whole: the job on their pages is done.
    EndLayerPages();
    return composited;
}

DocumentError Document::compositePaint(SxRect rect) {
    if (!previewImage_) return origPhoto_ ? NotRendered() : NoPhoto();
    const float w = float(previewImage_->width - 1), h = float(previewImage_->height - 1);
    rect.left = Limit(rect.left, 0.0f, w);
    rect.right = Limit(rect.right, 0.0f, w);
    rect.top = Limit(rect.top, 0.0f, h);
    rect.bottom = Limit(rect.bottom, 0.0f, h);
    if (!paintPreviewImage_) {
        try {
            paintPreviewImage_.reset(previewImage_->Clone());
        } catch (const std::bad_alloc&) {
            return OutOfMemory("to show the picture");
        }
    }
    layerManager_.Render(paintPreviewImage_.get(), &rect);
    if (observer_) observer_->paintPreviewChanged(rect);
    return DocumentError::Ok();
}

const SxImageRgbaBytes* Document::RenderHiResEffect() {
    if (!origPhoto_ || !previewImage_) return nullptr;
    if (!paintPreviewImage_) {
        try {
            paintPreviewImage_.reset(previewImage_->Clone());
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    const SxRect rect{0.0f, 0.0f,
                      float(std::max(std::min(origPhoto_->width, paintPreviewImage_->width) - 1, 0)),
                      float(std::max(std::min(origPhoto_->height, paintPreviewImage_->height) - 1, 0))};
    layerManager_.Render(paintPreviewImage_.get(), &rect);
    return paintPreviewImage_.get();
}

DocumentError Document::dirtyAllLayers() {
    if (!origPhoto_) return NoPhoto();
    return compositePaint(WholePicture());
}

DocumentError Document::resetPaint() {
    if (!origPhoto_) return NoPhoto();
    if (!previewImage_) return NotRendered();
    if (stroking_) DiscardStroke();
    EndLayerPages();
    std::vector<UndoLayerData> state;
    if (!StartOverWithOneLayer(previewImage_->width, previewImage_->height, &state))
        return OutOfMemory("for a new layer");
    undoHistory_.Record(std::move(state));
    MarkChanged();
    return dirtyAllLayers();
}

bool Document::StartOverWithOneLayer(int width, int height, std::vector<UndoLayerData>* state) {
    std::unique_ptr<SxImageRgbaBytes> image;
    std::unique_ptr<StackBackup> backup;
    try {
        image = std::make_unique<SxImageRgbaBytes>(width, height);
        backup = std::make_unique<StackBackup>(layerManager_);
    } catch (const std::bad_alloc&) {
        return false;  // nothing has changed
    }
    try {
        layerManager_.Reset();
        layerManager_.AddLayer(image.release());
        *state = layerManager_.RetrieveLayersForUndo(false, false);
    } catch (const std::bad_alloc&) {
        backup->Restore();
        return false;
    }
    return true;
}

void Document::setCurrentEffect(int32_t index, std::string presetText) {
    currentEffect_ = index;
    effectPresetData_ = std::move(presetText);
    NotifyModified();
}

// ---- Unsaved changes ----

bool Document::isModified() const {
    if (!origPhoto_) return false;
    return layersChanged_ || currentEffect_ != savedEffect_ || effectPresetData_ != savedPresetData_;
}

void Document::markSaved() { KeepAsSaved(effectPresetData_, true); }

void Document::markOpened() { KeepAsSaved(effectPresetData_, false); }

void Document::KeepAsSaved(std::string look, bool saved) {
    undoHistory_.MarkClean();
    layersChanged_ = false;
    savedInProject_ = saved;
    savedEffect_ = currentEffect_;
    savedPresetData_.swap(look);
    NotifyModified();
}

void Document::MarkChanged() {
    // A photo's opened state is no saved work to come back to.
    if (!savedInProject_) undoHistory_.ForgetClean();
    layersChanged_ = !undoHistory_.isClean();
    NotifyModified();
}

void Document::NotifyModified() {
    const bool modified = isModified();
    if (modified == reportedModified_) return;
    reportedModified_ = modified;
    if (observer_) observer_->documentModifiedChanged(modified);
}

// ---- Painting settings ----

std::unique_ptr<SxBrush> Document::MakeBrush(float diameter) {
    auto brush = std::make_unique<SxBrush>();
    brush->size = diameter;
    brush->softness = 1.0f;
    brush->opacity = 0.5f;
    brush->BuildBrushImage();
    return brush;
}

float Document::BrushDiameter(const SxImageRgbaBytes& photo, float brushSize) {
    const float longer = float(std::max(photo.width, photo.height));
    return float(int(longer / 800.0f * brushSize * 125.0f + 5.0f));
}

DocumentError Document::RebuildBrush() {
    if (!origPhoto_) return DocumentError::Ok();  // the next open builds it
    try {
        currentBrush_ = MakeBrush(BrushDiameter(*origPhoto_, settings_.brushSize));
    } catch (const std::bad_alloc&) {
        return OutOfMemory("for a brush of this size");
    }
    return DocumentError::Ok();
}

DocumentError Document::setBrushSize(float size) {
    if (!std::isfinite(size)) return DocumentError::Ok();
    const float old = settings_.brushSize;
    settings_.brushSize = Limit(size, 0.0f, 1.0f);
    DocumentError error = RebuildBrush();
    if (!error.ok()) settings_.brushSize = old;
    return error;
}

DocumentError Document::increaseBrushSize() { return setBrushSize(float(double(settings_.brushSize) + 0.05)); }

DocumentError Document::decreaseBrushSize() { return setBrushSize(float(double(settings_.brushSize) - 0.05)); }

void Document::setPaintOpacity(float opacity) {
    if (!std::isfinite(opacity)) return;
    (settings_.brushMode == BrushModeErase ? settings_.eraserBrushOpacity : settings_.brushOpacity) =
        Limit(opacity, 0.0f, 1.0f);
}

float Document::paintOpacity() const {
    return settings_.brushMode > BrushModeRestore ? settings_.eraserBrushOpacity : settings_.brushOpacity;
}

bool Document::setBrushMode(int32_t mode) {
    if (mode < BrushModePaint || mode > BrushModeErase) return false;
    settings_.brushMode = mode;
    return true;
}

bool Document::setBrushColor(SxRgbaBytes color) {
    const SxRgbaBytes old = settings_.brushColor;
    settings_.brushColor = color;
    return color.red != old.red || color.green != old.green || color.blue != old.blue;
}

// ---- Strokes ----

int Document::DabWidth() const {
    const SxImageAlphaByte* dab = currentBrush_->GetScaledBrushImage(1.0f, 0.0f);
    return dab ? dab->width : 0;
}

SxRect Document::DabRect(double x, double y, int dabWidth) const {
    const int half = dabWidth / 2 + 1;
    return SxRect(float(x - half), float(y - half), float(x + half), float(y + half));
}

void Document::StampDab(double x, double y) {
    SxImageRgbaBytes* paint = layerManager_.getPaintLayer();
    const SxPoint at{float(x), float(y)};
    const SxImageAlphaByte* mask = thresholdImage_.get();
    // The stamps read the mask and the photo at the layer's coordinates: one
    // that does not cover the layer (a mask made from a smaller sample) lets
    // no paint through.
    if (mask && (mask->width != paint->width || mask->height != paint->height)) return;
    if (settings_.brushMode == BrushModeRestore &&
        (origPhoto_->width < paint->width || origPhoto_->height < paint->height))
        return;
    switch (settings_.brushMode) {
        case BrushModePaint:
            SxStampBrushColor(paint, mask, &at, SxColorWordOf(settings_.brushColor), currentBrush_.get());
            break;
        case BrushModeRestore: SxStampBrushImage(paint, origPhoto_.get(), mask, &at, currentBrush_.get()); break;
        case BrushModeErase: SxStampBrushColor(paint, mask, &at, 0xFFFFFFFFu, currentBrush_.get()); break;
        default: break;
    }
}

DocumentError Document::BeginStroke(double x, double y) {
    if (!origPhoto_) return NoPhoto();
    if (!std::isfinite(x) || !std::isfinite(y)) return DocumentError::Ok();  // no place to paint
    if (!previewImage_ || !layerManager_.getPaintLayer()) return NotRendered();
    if (!layerManager_.CurrentLayer())
        return DocumentError::Make(DocumentErrorCode::NoLayer, "There is no layer to paint on.");
    if (stroking_) {
        const DocumentError ended = EndStroke();
        if (!ended.ok()) return ended;
    }
    int dabWidth = 0;
    try {
        dabWidth = DabWidth();  // makes the dab the stamps use
    } catch (const std::bad_alloc&) {
        return OutOfMemory("for the brush");
    }
    EndLayerPages();
    const bool erase = settings_.brushMode == BrushModeErase;
    lastX_ = x;
    lastY_ = y;
    layerManager_.startPainting(erase ? settings_.eraserBrushOpacity : settings_.brushOpacity, erase);
    stroking_ = true;
    StampDab(x, y);
    paintingUpdateRect_ = DabRect(x, y, dabWidth);
    return compositePaint(paintingUpdateRect_);
}

DocumentError Document::ContinueStroke(double x, double y) {
    if (!stroking_ || !std::isfinite(x) || !std::isfinite(y)) return DocumentError::Ok();
    int dabWidth = 0;
    try {
        // The dab of BeginStroke, unless the brush cursor asked the brush for
        // another scale since: then it is made again once, here.
        dabWidth = DabWidth();
    } catch (const std::bad_alloc&) {
        return OutOfMemory("for the brush");
    }
    const float spacing = float(dabWidth) / 5.0f;
    const double dx = x - lastX_, dy = y - lastY_;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (!(d >= spacing)) return DocumentError::Ok();

    SxRect segment = DabRect(x, y, dabWidth);
    const double n = std::min(std::trunc(d / spacing), double(INT32_MAX));
    if (n > 0.0) {
        const double ux = dx / d, uy = dy / d;
        for (int i = 0; i < int(n); ++i) {
            const double qx = lastX_ + ux * spacing * i, qy = lastY_ + uy * spacing * i;
            StampDab(qx, qy);
            segment.Union(DabRect(qx, qy, dabWidth));
        }
    } else {
        StampDab(x, y);
    }
    lastX_ = x;
    lastY_ = y;
    const DocumentError shown = compositePaint(segment);
    paintingUpdateRect_.Union(segment);
    return shown;
}

DocumentError Document::EndStroke() {
    if (!stroking_) return DocumentError::Ok();
    // Everything that allocates comes before the commit, so that a stroke is
    // either committed with its undo state or not at all. The stroke changes
    // the active layer's image in place, and its state keeps only the tiles
    // it changed: the states that share the image get those back on undo.
    // An image that something besides the history holds gets a private copy
    // first, so that holder keeps what it had.
    Layer* layer = layerManager_.CurrentLayer();
    std::vector<UndoLayerData> state;
    UndoTiles tiles(undoHistory_.tilePool());
    try {
        const SxImageRgbaBytes* image = layer ? layer->image() : nullptr;
        if (image && image->GetRefCount() > 1 + undoHistory_.ReferencesTo(image)) layer->WritableImage(&layerStock_);
        state = layerManager_.RetrieveLayersForUndo(false, false);
        layerManager_.completePainting(&paintingUpdateRect_, &tiles);  // keeps the tiles, then commits
    } catch (const std::bad_alloc&) {
        DiscardStroke();
        return OutOfMemory("to keep this stroke");
    }
    stroking_ = false;
    largestStrokeTiles_ = std::max(largestStrokeTiles_, tiles.tileCount());
    undoHistory_.Record(std::move(state), std::move(tiles), &layerStock_);
    MarkChanged();
    return DocumentError::Ok();
}

int Document::StrokeChunksWanted() const {
    const int wanted = largestStrokeTiles_ > 0 ? largestStrokeTiles_ : UndoTilePool::kSlotsPerChunk;
    const int free = undoHistory_.tilePool().freeSlots();
    return wanted > free ? (wanted - free + UndoTilePool::kSlotsPerChunk - 1) / UndoTilePool::kSlotsPerChunk : 0;
}

int Document::strokeMemoryWanted() const {
    return std::max(0, StrokeChunksWanted() - SxReadyPixelBuffers(UndoTilePool::kChunkBytes));
}

void Document::DiscardStroke() {
    layerManager_.abortPainting(paintingUpdateRect_);
    stroking_ = false;
    (void)compositePaint(paintingUpdateRect_);
}

// ---- Undo ----

DocumentError Document::cacheUndoData(bool copyActive, bool fullCopy) {
    // A state is recorded after every change of the layers; the change stays
    // also when there is no memory to record it.
    // Every state shares the layers' images: a later change of a whole layer
    // goes to a private copy (Layer::WritableImage) and a stroke keeps its
    // tiles, so the flags need no copy of their own.
    (void)copyActive;
    (void)fullCopy;
    DocumentError recorded = DocumentError::Ok();
    try {
        undoHistory_.Record(layerManager_.RetrieveLayersForUndo(false, false));
    } catch (const std::bad_alloc&) {
        // No state holds the layers as they are now: the saved one is out of reach.
        undoHistory_.ForgetClean();
        recorded = OutOfMemory("to record this change for undo");
    }
    MarkChanged();
    return recorded;
}

DocumentError Document::RestoreState(bool forward, bool* changed, SxRect* area) {
    if (changed) *changed = false;
    if (area) *area = WholePicture();
    if (stroking_) {
        const DocumentError ended = EndStroke();  // records its own state first
        if (!ended.ok()) return ended;
    }
    const int target = forward ? undoHistory_.RedoTarget() : undoHistory_.UndoTarget();
    if (target < 0) return DocumentError::Ok();
    EndLayerPages();
    try {
        undoHistory_.PrepareMove(target);
        layerManager_.doUndo(undoHistory_.StateAt(target));
    } catch (const std::bad_alloc&) {
        return OutOfMemory(forward ? "to redo" : "to undo");
    }
    // Strokes alone change only their tiles: the layers' records are those of
    // the state before them (a change of a record records a state of its own).
    SxRect strokes;
    if (area && undoHistory_.StrokeArea(target, &strokes)) *area = strokes;
    undoHistory_.MoveTo(target);  // gives the images the pixels of the target state
    MarkChanged();
    if (changed) *changed = true;
    return DocumentError::Ok();
}

DocumentError Document::undo(bool* changed, SxRect* area) { return RestoreState(false, changed, area); }

DocumentError Document::redo(bool* changed, SxRect* area) { return RestoreState(true, changed, area); }

// ---- Selective colour ----

void Document::setSelectiveColorHue(float hue) {
    if (std::isfinite(hue)) selectiveColorHue_ = Limit(hue, 0.0f, 1.0f);
}

void Document::setSelectiveColorThreadhold(float tolerance) {
    if (std::isfinite(tolerance)) selectiveColorThreadhold_ = Limit(tolerance, 0.0f, 1.0f);
}

DocumentError Document::renderThresholdImage(const SxImageRgbaBytes* source) {
    if (!source) source = origPhoto_.get();
    if (!source) return NoPhoto();
    try {
        auto mask = std::make_unique<SxImageAlphaByte>(source->width, source->height);
        SxSelectiveHueMask(source, mask.get(), int(selectiveColorHue_ * 360.0f), int(selectiveColorThreadhold_ * 45.0f),
                           250, 255);
        const float radius = float(std::max(source->width, source->height)) * (1.0f / 1024.0f) * 5.0f;
        SxFractionalBlurAlpha(mask.get(), mask.get(), radius);
        thresholdImage_ = std::move(mask);
    } catch (const std::bad_alloc&) {
        return OutOfMemory("for the color selection");
    }
    return DocumentError::Ok();
}
