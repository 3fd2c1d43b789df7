#include "detectors/format_detector.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "detectors/internal/format_detector.hpp"
#include "platform/image/image_codec.hpp"
#include "platform/os/filesystem.hpp"
#include "text/file_name.hpp"

namespace kelvra {

const std::set<std::string> RECORD_EXTENSIONS = {".pdf", ".mp4", ".mp3", ".jpg", ".jpeg", ".png"};
const std::set<std::string> CONVERTIBLE_EXTENSIONS = {
    ".docx", ".xlsx", ".pptx", ".doc", ".xls", ".ppt", ".mov", ".avi", ".wmv",
    ".wav",  ".m4a",  ".aac",  ".tiff", ".tif", ".bmp", ".gif", ".heic"};

// Needs an entry for every extension in the two sets above, because detect_format looks names up
// with at(), which throws std::out_of_range for a missing key.
const std::map<std::string, std::string> _EXTENSION_TO_FORMAT_NAME = {
    {".pdf", "PDF"},   {".mp4", "MP4"},          {".mp3", "MP3"},          {".jpg", "JPEG"},
    {".jpeg", "JPEG"}, {".png", "PNG"},          {".docx", "DOCX"},        {".xlsx", "XLSX"},
    {".pptx", "PPTX"}, {".doc", "DOC(旧形式)"}, {".xls", "XLS(旧形式)"}, {".ppt", "PPT(旧形式)"},
    {".mov", "MOV"},   {".avi", "AVI"},          {".wmv", "WMV"},          {".wav", "WAV"},
    {".m4a", "M4A"},   {".aac", "AAC"},          {".tiff", "TIFF"},        {".tif", "TIFF"},
    {".bmp", "BMP"},   {".gif", "GIF"},          {".heic", "HEIC"}};

const std::map<std::string, std::string> _ZIP_CONTAINER_EXT_MAP = {
    {".docx", "DOCX"}, {".xlsx", "XLSX"}, {".pptx", "PPTX"}};
const std::map<std::string, std::string> _OLE2_CONTAINER_EXT_MAP = {
    {".doc", "DOC(旧形式)"}, {".xls", "XLS(旧形式)"}, {".ppt", "PPT(旧形式)"}};

namespace {

bool _starts_with(const std::string& head, std::string_view prefix) {
  return head.size() >= prefix.size() && head.compare(0, prefix.size(), prefix) == 0;
}

// The size test has to come first: compare throws when the offset lies past the end of a short
// head.
bool _bytes_at(const std::string& head, std::size_t offset, std::string_view expected) {
  return head.size() >= offset + expected.size() && head.compare(offset, expected.size(), expected) == 0;
}

}  // namespace

std::string lower_extension(const std::filesystem::path& path) {
  return text::ascii_lower(text::split_extension(platform::path_to_utf8(path.filename())).extension);
}

std::string _read_head(const std::filesystem::path& path, std::size_t n) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::filesystem::filesystem_error("cannot open the file", path,
                                            std::error_code(errno, std::generic_category()));
  }
  std::string head(n, '\0');
  in.read(head.data(), static_cast<std::streamsize>(n));
  // A file shorter than n ends in eofbit and failbit but not badbit, so it is no error. The resize
  // below cuts the head to the bytes read, and an empty file gives an empty string.
  if (in.bad()) {
    throw std::filesystem::filesystem_error("cannot read the file", path,
                                            std::make_error_code(std::errc::io_error));
  }
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

std::optional<std::string> _sniff_head(const std::string& h) {
  using namespace std::string_view_literals;
  if (_starts_with(h, "%PDF-")) return "PDF";
  if (_starts_with(h, "\xFF\xD8\xFF")) return "JPEG";
  if (_starts_with(h, "\x89PNG\r\n\x1A\n")) return "PNG";
  if (_bytes_at(h, 4, "ftypheic")) return "HEIC";
  if (_bytes_at(h, 4, "ftyp")) return "MP4";
  if (_starts_with(h, "ID3") || _starts_with(h, "\xFF\xFB") || _starts_with(h, "\xFF\xF3") ||
      _starts_with(h, "\xFF\xF2"))
    return "MP3";
  if (_starts_with(h, "PK\x03\x04")) return "ZIP_CONTAINER";
  if (_starts_with(h, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return "OLE2_CONTAINER";
  if (auto picture = platform::sniff_other_picture_format(h)) return picture;
  if (_starts_with(h, "RIFF") && _bytes_at(h, 8, "AVI ")) return "AVI";
  if (_starts_with(h, "\x30\x26\xB2\x75\x8E\x66\xCF\x11")) return "WMV";
  if (_starts_with(h, "RIFF") && _bytes_at(h, 8, "WAVE")) return "WAV";
  return std::nullopt;
}

std::optional<std::string> sniff_magic(const std::filesystem::path& path) {
  return _sniff_head(_read_head(path));
}

FormatResult detect_format(const std::filesystem::path& path) {
  const std::string ext = lower_extension(path);
  const std::optional<std::string> signature = sniff_magic(path);

  // The signature shows only the container, so the extension picks the format. A .zip file with
  // the same head matches neither map and ends below as UNSUPPORTED, named ZIP_CONTAINER.
  if (signature == "ZIP_CONTAINER" && _ZIP_CONTAINER_EXT_MAP.contains(ext))
    return {FormatStatus::CONVERTIBLE, _ZIP_CONTAINER_EXT_MAP.at(ext)};
  if (signature == "OLE2_CONTAINER" && _OLE2_CONTAINER_EXT_MAP.contains(ext))
    return {FormatStatus::CONVERTIBLE, _OLE2_CONTAINER_EXT_MAP.at(ext)};

  if (RECORD_EXTENSIONS.contains(ext)) {
    if (!signature) return {FormatStatus::EXTENSION_MISMATCH, "unknown"};
    const std::string& expected = _EXTENSION_TO_FORMAT_NAME.at(ext);
    if (*signature == expected) return {FormatStatus::RECORD_READY, expected};
    return {FormatStatus::EXTENSION_MISMATCH, *signature};
  }
  // The extension alone decides here: a .mov whose head sniffs as MP4 is still CONVERTIBLE as MOV.
  if (CONVERTIBLE_EXTENSIONS.contains(ext)) return {FormatStatus::CONVERTIBLE, _EXTENSION_TO_FORMAT_NAME.at(ext)};
  if (signature) return {FormatStatus::UNSUPPORTED, *signature};
  // An empty extension must not reach substr(1), which would throw, and a lone dot would give an
  // empty name.
  if (ext.size() > 1) return {FormatStatus::UNSUPPORTED, ext.substr(1)};
  return {FormatStatus::UNSUPPORTED, "unknown"};
}

}  // namespace kelvra
