#pragma once
// Payload holders through which the image library's worker threads receive
// the image they work on. Each carries a plain pointer: the starter keeps the
// image alive until it has joined the worker, and neither holder owns it.

class SxImageAlphaByte;
class SxImageRgbaBytes;

struct ThreadImageData {
    SxImageRgbaBytes* image = nullptr;
};

struct ThreadAlphaImageData {
    SxImageAlphaByte* image = nullptr;
};
