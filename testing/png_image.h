// For tests: the pixels of a PNG image, enough of the format for
// Chromium's screenshots (8-bit RGB or RGBA, no interlace).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace ctv::png {

// A PNG image as 8-bit RGB(A) pixels: enough of the format for Chromium's
// screenshots (no interlace).
struct Image {
  int width = 0, height = 0, channels = 0;
  std::vector<uint8_t> pixels;
  // Packs the pixel as 0xRRGGBB and drops any alpha. Coordinates count from 0 and must lie inside
  // the image.
  uint32_t At(int x, int y) const {
    const uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * channels];
    return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
  }
};

// Big-endian, as PNG stores its numbers. The uint8_t casts keep bytes of 0x80 and up from
// sign-extending where char is signed.
inline uint32_t Be32(const std::string& s, std::size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 | static_cast<uint8_t>(s[at + 1]) << 16 |
         static_cast<uint8_t>(s[at + 2]) << 8 | static_cast<uint8_t>(s[at + 3]);
}

inline Image DecodePng(const std::string& file) {
  Image img;
  if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) throw std::runtime_error("not a PNG");
  std::string idat;
  for (std::size_t at = 8; at + 8 <= file.size();) {
    const uint32_t length = Be32(file, at);
    const std::string type = file.substr(at + 4, 4);
    const std::string data = file.substr(at + 8, length);
    if (type == "IHDR") {
      img.width = static_cast<int>(Be32(data, 0));
      img.height = static_cast<int>(Be32(data, 4));
      if (data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[12] != 0) throw std::runtime_error("PNG kind");
      img.channels = data[9] == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      // The IDAT chunks are pieces of one zlib stream, so they are joined before inflating.
      idat += data;
    }
    // Besides its data, a chunk has 4 bytes each of length, type and CRC; the CRC is not checked.
    at += 12 + length;
  }
  const std::size_t stride = static_cast<std::size_t>(img.width) * img.channels;
  // Each row is preceded by its filter byte: a 2 by 2 RGB image has stride 6 and inflates to 14
  // bytes.
  std::vector<uint8_t> raw((stride + 1) * img.height);
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK)
    throw std::runtime_error("PNG data");
  img.pixels.assign(stride * img.height, 0);
  const int bpp = img.channels;
  for (int y = 0; y < img.height; ++y) {
    const uint8_t filter = raw[y * (stride + 1)];
    const uint8_t* in = &raw[y * (stride + 1) + 1];
    uint8_t* out = &img.pixels[y * stride];
    const uint8_t* up = y > 0 ? &img.pixels[(y - 1) * stride] : nullptr;
    for (std::size_t i = 0; i < stride; ++i) {
      // Neighbours come from already decoded output: a is the same channel one pixel left, b the
      // byte above, c the one above a. Outside the image they count as 0.
      const int a = i >= static_cast<std::size_t>(bpp) ? out[i - bpp] : 0;
      const int b = up ? up[i] : 0;
      const int c = up && i >= static_cast<std::size_t>(bpp) ? up[i - bpp] : 0;
      int pred = 0;
      if (filter == 1) pred = a;
      if (filter == 2) pred = b;
      if (filter == 3) pred = (a + b) / 2;
      if (filter == 4) {
        // Paeth: the neighbour nearest to a + b - c, ties going to a, then b. With a=10, b=20,
        // c=15, p is 15 and c wins.
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      // The sum wraps modulo 256, as the filters require: 200 + 100 gives 44.
      out[i] = static_cast<uint8_t>(in[i] + pred);
    }
  }
  return img;
}

}  // namespace ctv::png
