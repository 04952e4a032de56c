#pragma once
// Device-model predicates and a few small numeric helpers of the filter
// collection.
//
// The predicates classify the machine by its marketing model name. This
// desktop build has no device-model service; its stand-in answers
// "Simulator", so every predicate gives its answer for an unlisted name.

#include <string>
#include <string_view>

// The source of the model name. Each predicate makes its own and asks once.
class SxDeviceModelService {
public:
    // The marketing name of the device: "Simulator" on a desktop computer.
    std::string ModelName() const;
};

// The classification of a given model name; names compare without regard to
// letter case ("iphone 3g" is "iPhone 3G").
bool SxIsFirstGenerationModel(std::string_view model);
bool SxIsFastModel(std::string_view model);
bool SxIsOriginalModel(std::string_view model);
bool SxIsSecondGenerationModel(std::string_view model);
bool SxIsOldModel(std::string_view model);

// The same for the name the device-model service answers.
bool SxIsFirstGenerationDevice();
bool SxIsFastDevice();
bool SxIsOriginalDevice();
bool SxIsSecondGenerationDevice();
bool SxIsOldDevice();

// sqrt((x1 - x2)^2 + (y1 - y2)^2) in double, returned as a float.
float SxPointDistanceDouble(double x1, double y1, double x2, double y2);

struct SxPointDouble {
    double x = 0.0;
    double y = 0.0;
};
// (random() % 256, random() % 350): two successive draws of the process-wide
// seeded sequence, taken together under SxSeededRandomMutex() so that no
// other caller reseeds or draws between them.
SxPointDouble SxRandomPoint();

// Release callback of a data provider over a pixel buffer: frees `data`,
// which must come from SxAllocPixels, through SxFreePixels. `info` is not read.
void SxReleaseDataCallback(void* info, const void* data);

// A record of four doubles (a rotation quaternion's components).
struct SxQuaternion {
    double q0 = 0.0;
    double q1 = 0.0;
    double q2 = 0.0;
    double q3 = 0.0;
};
// -atan2(q2, q0) in double, returned as a float.
float SxNegatedAngle(SxQuaternion q);
