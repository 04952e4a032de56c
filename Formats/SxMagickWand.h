#pragma once
// ImageMagick's wand environment, started once per process and stopped at
// exit. Every user of the MagickWand calls SxStartMagickWand before its first
// wand; it is cheap after the first call and safe from any thread.

void SxStartMagickWand();
