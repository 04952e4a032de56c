#include "Image/Core/SxImage.h"
#include "Image/Filters/SxFilter.h"
#include "Image/Operations/SxBlur.h"
#include <vector>
#include <Image/Operations/SxBlur.h>
