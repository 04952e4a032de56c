#pragma once
#include "Image/Core/SxImage.h"
#include "Document/Document.h"
