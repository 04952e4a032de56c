#pragma once
// The stack archive of a project document read where it was decoded.

#include <functional>
#include <string>
#include <string_view>

#include "Document/LayerManager.h"

// LayerManager::ReadSave of `data` that lies in a private anonymous mapping
// the caller never reads again: the layers' pixels are moved out of it
// (SxImageArchive::CreateFromArchivedDataInPlace) rather than copied.
LayerStackRead ReadLayerStackInPlace(std::string_view data, int width, int height,
                                     const std::function<void(std::string_view)>& layerRead);
