/*
 * Turns UTF-8 text into positioned 8-bit coverage bitmaps with FreeType. The constructor opens the
 * file, hands it to FreeType as a custom stream read by _read_font, and sets the pixel size;
 * render then loads one character at a time and copies its bitmap out. Library, face, file and
 * stream live together in the heap-allocated Impl, so moving a FontFace leaves the stream where
 * FreeType's pointer expects it.
 */
#include "platform/image/font_raster.hpp"

#include <cstdio>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/os/filesystem.hpp"
#include "text/utf8.hpp"

namespace kelvra::platform {

namespace {

// FreeType reads the font through our own open file: its own fopen takes a
// narrow name, which Windows reads in the ANSI code page, so a font under a
// Japanese user name would not be found. A read of 0 bytes is a seek and
// returns 0 on success.
unsigned long _read_font(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
  auto* file = static_cast<std::FILE*>(stream->descriptor.pointer);
#ifdef _WIN32
  const int seek = _fseeki64(file, static_cast<long long>(offset), SEEK_SET);
#else
  const int seek = fseeko(file, static_cast<off_t>(offset), SEEK_SET);
#endif
  // Must come before the read path: for a seek a nonzero result means failure, for a read 0 does.
  if (count == 0) return seek == 0 ? 0 : 1;
  if (seek != 0) return 0;
  return static_cast<unsigned long>(std::fread(buffer, 1, count, file));
}

}  // namespace

struct FontFace::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::FILE* file = nullptr;
  FT_StreamRec stream{};  // FreeType keeps a pointer to it while the face lives
  int pixel_size = 0;

  ~Impl() {
    // The face goes first, since it belongs to the library and reads through the file. The null
    // checks let this also clean up after a constructor that threw halfway.
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
    if (file) std::fclose(file);
  }
};

FontFace::FontFace(const std::filesystem::path& path, int face_index, int pixel_size)
    : impl_(std::make_unique<Impl>()) {
  impl_->pixel_size = pixel_size;
  if (FT_Init_FreeType(&impl_->library) != 0) throw Error(ErrorCode::FONT_UNAVAILABLE);
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  impl_->file = open_for_reading(path);
  // unsigned long has 32 bits on Windows, so a larger size would be cut when stored in the stream.
  if (ec || !impl_->file || size > 0xFFFFFFFFu) throw Error(ErrorCode::FONT_UNREADABLE, {.path = path});
  impl_->stream.size = static_cast<unsigned long>(size);
  impl_->stream.descriptor.pointer = impl_->file;
  impl_->stream.read = _read_font;
  FT_Open_Args args{};
  args.flags = FT_OPEN_STREAM;
  args.stream = &impl_->stream;
  if (FT_Open_Face(impl_->library, &args, face_index, &impl_->face) != 0) {
    throw Error(ErrorCode::FONT_UNREADABLE, {.path = path});
  }
  if (FT_Set_Pixel_Sizes(impl_->face, 0, static_cast<FT_UInt>(pixel_size)) != 0) {
    throw Error(ErrorCode::FONT_SIZE_UNSET, {.path = path});
  }
}

FontFace::~FontFace() = default;
FontFace::FontFace(FontFace&&) noexcept = default;
FontFace& FontFace::operator=(FontFace&&) noexcept = default;

// Rounds 26.6 fixed point to the nearest pixel: 1000 (15.625 pixels) gives 1032 >> 6 = 16.
int FontFace::ascender() const { return static_cast<int>((impl_->face->size->metrics.ascender + 32) >> 6); }

int FontFace::pixel_size() const { return impl_->pixel_size; }

TextRaster FontFace::render(const std::string& utf8) const {
  TextRaster out;
  FT_Pos pen = 0;  // 26.6 fixed point
  for (const char32_t cp : text::decode_utf8(utf8)) {
    // A character that fails to load is left out and takes no width.
    if (FT_Load_Char(impl_->face, cp, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot slot = impl_->face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    GlyphCoverage glyph{.left = static_cast<int>((pen + 32) >> 6) + slot->bitmap_left,
                        .top = -slot->bitmap_top,
                        .width = static_cast<int>(bitmap.width),
                        .height = static_cast<int>(bitmap.rows)};
    glyph.coverage.resize(static_cast<std::size_t>(glyph.width) * static_cast<std::size_t>(glyph.height));
    for (int y = 0; y < glyph.height; ++y) {
      const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
      for (int x = 0; x < glyph.width; ++x) {
        std::uint8_t value = 0;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
          // Eight pixels to a byte, the leftmost in the high bit: x = 9 tests 0x40 of row[1].
          value = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
        } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
          // Stretches fewer grey levels to 0..255: with 16 levels, 7 becomes 7 * 255 / 15 = 119.
          value = static_cast<std::uint8_t>(row[x] * 255 / (bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255));
        }
        glyph.coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(glyph.width) + static_cast<std::size_t>(x)] = value;
      }
    }
    // A space has no bitmap but still moves the pen.
    if (glyph.width > 0 && glyph.height > 0) out.glyphs.push_back(std::move(glyph));
    pen += slot->advance.x;
  }
  out.advance = static_cast<int>((pen + 32) >> 6);
  return out;
}

}  // namespace kelvra::platform
