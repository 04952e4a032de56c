/*
 * Classifies a device model name by case-insensitive membership in fixed name lists. The device
 * variants ask a freshly made SxDeviceModelService, whose name here is a fixed string, and pass it
 * to the matching predicate. The file also holds small helpers: a point distance, a random point
 * drawn under the shared seeded-random mutex, a pixel-buffer release callback and an angle taken
 * from two quaternion components.
 */
#include "Image/Filters/SxDeviceModel.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <mutex>

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxHelpers.h"

std::string SxDeviceModelService::ModelName() const { return "Simulator"; }

namespace {

// Folds only ASCII A–Z to lower case; other bytes must match exactly, and names of different
// lengths never match.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool IsListed(std::string_view model, std::initializer_list<std::string_view> names) {
    // Linear scan: true on the first listed name that matches, false for an empty list.
    for (std::string_view name : names)
        if (SameNameIgnoringCase(model, name)) return true;
    return false;
}

std::string AskDeviceModel() {
    // A new service object on every call; nothing is cached between predicates.
    const SxDeviceModelService service;
    return service.ModelName();
}

}  // namespace

bool SxIsFirstGenerationModel(std::string_view model) {
    return IsListed(model, {"iPhone 2G", "iPhone 3G", "iPod Touch 1G"});
}

bool SxIsFastModel(std::string_view model) {
    // Negated membership, so any unlisted name, including the service's fixed name, counts as
    // fast.
    return !IsListed(model, {"iPhone 2G", "iPhone 3G", "iPhone 3GS", "iPhone 4", "iPhone 4S", "iPod Touch 1G",
                             "iPod Touch 2G", "iPod Touch 3G", "iPod Touch 4G", "iPod Touch 5G", "iPad 1", "iPad 2",
                             "iPad Mini", "iPad 3"});
}

bool SxIsOriginalModel(std::string_view model) { return IsListed(model, {"iPhone 1G", "iPod Touch 1G"}); }

bool SxIsSecondGenerationModel(std::string_view model) {
    return IsListed(model, {"iPhone 3G", "iPod Touch 2G", "iPhone 3GS"});
}

bool SxIsOldModel(std::string_view model) {
    return IsListed(model, {"iPhone 2G", "iPod Touch 1G", "iPod Touch 2G", "iPod Touch 3G", "iPod Touch 4G", "iPad 1",
                            "iPhone 3G", "iPhone 3GS"});
}

bool SxIsFirstGenerationDevice() { return SxIsFirstGenerationModel(AskDeviceModel()); }
bool SxIsFastDevice() { return SxIsFastModel(AskDeviceModel()); }
bool SxIsOriginalDevice() { return SxIsOriginalModel(AskDeviceModel()); }
bool SxIsSecondGenerationDevice() { return SxIsSecondGenerationModel(AskDeviceModel()); }
bool SxIsOldDevice() { return SxIsOldModel(AskDeviceModel()); }

float SxPointDistanceDouble(double x1, double y1, double x2, double y2) {
    return float(std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2)));
}

SxPointDouble SxRandomPoint() {
    // A recursive mutex, so a caller that already holds SxSeededRandomMutex can still draw here.
    std::lock_guard<std::recursive_mutex> lock(SxSeededRandomMutex());
    SxPointDouble p;
    // x lies in 0..255 and y in 0..349, both whole numbers.
    p.x = double(random() % 256);
    p.y = double(random() % 350);
    return p;
}

// The callback's signature hands over a const pointer, so the cast is needed to pass it to
// SxFreePixels.
void SxReleaseDataCallback(void* /*info*/, const void* data) { SxFreePixels(const_cast<void*>(data)); }

// Only q0 and q2 are read; q1 and q3 have no effect on the result.
float SxNegatedAngle(SxQuaternion q) { return float(-std::atan2(q.q2, q.q0)); }
