#include "Image/Operations/SxBlur.h"
#include "Platform/SxQImage.h"
