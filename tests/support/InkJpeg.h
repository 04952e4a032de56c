#pragma once
// JPEGs of inks (CMYK, or YCCK as Adobe's writers store CMYK) written with
// libjpeg, for the decoder tests.

#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace inkjpeg {

// A w x h JPEG of the CMYK samples (four bytes a pixel, as stored: Adobe's
// files store each ink inverted), coded as CMYK or YCCK with Adobe's marker.
inline std::string Write(const std::vector<uint8_t>& samples, int w, int h, bool ycck, int quality = 95) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, ycck ? JCS_YCCK : JCS_CMYK);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + size_t(cinfo.next_scanline) * size_t(w) * 4);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

// Inverted CMYK samples of a w x h pattern with every ink varying.
inline std::vector<uint8_t> Pattern(int w, int h) {
    std::vector<uint8_t> samples(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = samples.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
            p[0] = uint8_t(x * 255 / (w > 1 ? w - 1 : 1));
            p[1] = uint8_t(y * 255 / (h > 1 ? h - 1 : 1));
            p[2] = uint8_t((x + y) * 3);
            p[3] = uint8_t(255 - (x * y) % 97);
        }
    }
    return samples;
}

}  // namespace inkjpeg
