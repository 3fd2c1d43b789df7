#pragma once
// Text rendered with FreeType from a TrueType font or collection.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "errors/error.hpp"

namespace kelvra::platform {

// One rendered glyph: coverage values (0..255), row by row, placed with its
// top-left corner at (left, top) relative to the pen origin on the baseline
// (y grows downwards).
struct GlyphCoverage {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> coverage;
};

struct TextRaster {
  int advance = 0;  // pixels from the first pen position to the last
  std::vector<GlyphCoverage> glyphs;
};

class FontFace {
 public:
  // Face `face_index` of the file at `pixel_size` pixels per em. Throws
  // Error (FONT_) when the file is no font FreeType can read.
  FontFace(const std::filesystem::path& path, int face_index, int pixel_size);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;
  FontFace(FontFace&&) noexcept;
  FontFace& operator=(FontFace&&) noexcept;

  // Distance from the ascender line down to the baseline, in pixels.
  int ascender() const;
  int pixel_size() const;

  // The glyphs of UTF-8 text laid out left to right from the pen origin.
  TextRaster render(const std::string& utf8) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvra::platform
