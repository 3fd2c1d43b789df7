/*
 * Lists the names of the metadata fields a file carries, not their values. detect_metadata picks a
 * reader by extension through _reader_for, the reader asks a platform library for the raw
 * properties, and _finding turns the collected names into the result. A PDF that comes with a
 * session skips that lookup so that the shared session is used. An empty optional means that
 * nothing could be examined, while a finding without fields means the file was read and held none.
 */
#include "detectors/metadata_detector.hpp"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "detectors/format_detector.hpp"
#include "detectors/internal/metadata_detector.hpp"
#include "platform/image/image_metadata.hpp"
#include "platform/office_media/media_tags.hpp"
#include "platform/office_media/office_package.hpp"
#include "platform/qpdf/pdf_info.hpp"

namespace kelvra {

const std::set<std::string> _IMAGE_EXTS = {".bmp", ".gif", ".jpg", ".jpeg", ".png", ".tif", ".tiff"};
const std::string _OFFICE_DOCX = ".docx";
const std::string _OFFICE_XLSX = ".xlsx";
const std::string _OFFICE_PPTX = ".pptx";
const std::set<std::string> _AUDIO_VIDEO_EXTS = {".aac", ".avi", ".m4a", ".mov",
                                                 ".mp3", ".mp4", ".wav", ".wmv"};

namespace {

MetadataFinding _finding(std::vector<std::string> fields) {
  // Taken before the vector is moved from, since afterwards it can no longer tell whether there
  // were fields.
  const bool any = !fields.empty();
  return MetadataFinding{.has_metadata = any, .detected_fields = std::move(fields)};
}

// Checks only the name being added and keeps the first position, so the reader's order survives;
// repeats already in the vector stay.
void _append_once(std::vector<std::string>& fields, const std::string& name) {
  if (std::find(fields.begin(), fields.end(), name) == fields.end()) fields.push_back(name);
}

// Word-processing and presentation files name the properties alike; the
// spreadsheet reader has names of its own for the same properties.
struct _OfficeNames {
  const char* creator;
  const char* last_modified_by;
  const char* company;
  const char* title;
  const char* description;
};
// The values are positional and follow the member order of _OfficeNames, so reordering its members
// would silently swap the reported names.
constexpr _OfficeNames _DOCUMENT_NAMES = {"author", "last_modified_by", "company", "title", "comments"};
constexpr _OfficeNames _WORKBOOK_NAMES = {"creator", "lastModifiedBy", "company", "title", "description"};

MetadataFinding _detect_office(const std::filesystem::path& path, platform::OfficeFamily family,
                               const _OfficeNames& names) {
  const platform::OfficeProperties p = platform::read_office_properties(path, family);
  std::vector<std::string> fields;
  // The pairs hold references, so p must outlive the loop. Their order is the order of the
  // reported fields.
  const std::pair<const std::optional<std::string>&, const char*> checks[] = {
      {p.creator, names.creator},
      {p.last_modified_by, names.last_modified_by},
      {p.company, names.company},
      {p.title, names.title},
      {p.description, names.description}};
  // A missing property and an empty one both count as absent: a .docx with a creator and an empty
  // title reports "author" but not "title".
  for (const auto& [value, name] : checks)
    if (value && !value->empty()) fields.emplace_back(name);
  return _finding(std::move(fields));
}

// Shared by _detect_pdf and the session branch of detect_metadata, so both routes name and order
// the fields alike.
MetadataFinding _pdf_finding(const platform::PdfInfoKeys& read) {
  std::vector<std::string> fields = read.keys;
  // After the /Info keys, what embedded photographs and editors left in the pages.
  if (read.image_exif) _append_once(fields, _PDF_IMAGE_EXIF);
  if (read.image_gps) _append_once(fields, _PDF_IMAGE_GPS);
  if (read.piece_info) _append_once(fields, _PDF_PIECE_INFO);
  return _finding(std::move(fields));
}

}  // namespace

MetadataFinding _detect_pdf(const std::filesystem::path& path) { return _pdf_finding(platform::read_pdf_info_keys(path)); }

MetadataFinding _detect_image(const std::filesystem::path& path) {
  const platform::ImageMetadata image = platform::read_image_metadata(path);
  std::vector<std::string> fields = image.ifd0_tags;
  // The tag list may already name GPSInfo; the tags Make and GPSInfo plus GPS entries still give
  // the name once.
  if (image.has_gps_entries) _append_once(fields, "GPSInfo");
  for (const std::string& entry : image.file_entries) _append_once(fields, entry);
  return _finding(std::move(fields));
}

MetadataFinding _detect_docx(const std::filesystem::path& path) {
  return _detect_office(path, platform::OfficeFamily::WORDPROCESSING, _DOCUMENT_NAMES);
}

MetadataFinding _detect_xlsx(const std::filesystem::path& path) {
  return _detect_office(path, platform::OfficeFamily::SPREADSHEET, _WORKBOOK_NAMES);
}

MetadataFinding _detect_pptx(const std::filesystem::path& path) {
  return _detect_office(path, platform::OfficeFamily::PRESENTATION, _DOCUMENT_NAMES);
}

MetadataFinding _detect_audio_video(const std::filesystem::path& path) {
  return _finding(platform::read_media_tag_keys(path).keys);
}

using _Reader = MetadataFinding (*)(const std::filesystem::path&);

// The reader of a file's metadata by its extension; null for a format we do not read.
_Reader _reader_for(const std::filesystem::path& path) {
  const std::string ext = lower_extension(path);
  if (ext == ".pdf") return _detect_pdf;
  if (_IMAGE_EXTS.contains(ext)) return _detect_image;
  if (ext == _OFFICE_DOCX) return _detect_docx;
  if (ext == _OFFICE_XLSX) return _detect_xlsx;
  if (ext == _OFFICE_PPTX) return _detect_pptx;
  if (_AUDIO_VIDEO_EXTS.contains(ext)) return _detect_audio_video;
  return nullptr;
}

std::optional<MetadataFinding> detect_metadata(const std::filesystem::path& path, platform::PdfSession* session) {
  // The bad_alloc handler has to stay ahead of the general one, because bad_alloc derives from
  // std::exception and would otherwise turn into an empty result.
  try {
    // A PDF is read through the session that its other checks share.
    if (session != nullptr && lower_extension(path) == ".pdf") {
      return _pdf_finding(platform::read_pdf_info_keys(path, session));
    }
    const _Reader read = _reader_for(path);
    // An extension without a reader gives the same empty result as a failed read;
    // has_metadata_reader lets the caller tell them apart.
    if (read == nullptr) return std::nullopt;
    return read(path);
  } catch (const std::bad_alloc&) {
    throw;  // out of memory is said as such, not as a file without metadata
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Looks at the extension only and does not open the file, so the answer is the same for a damaged
// one.
bool has_metadata_reader(const std::filesystem::path& path) { return _reader_for(path) != nullptr; }

}  // namespace kelvra
