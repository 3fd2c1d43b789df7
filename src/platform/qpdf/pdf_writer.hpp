#pragma once
// PDF editing with qpdf: information dictionary and XMP, copying pages,
// drawing an overlay over a page, writing the document.

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "errors/error.hpp"

namespace kelvra::platform {

// An XMP packet that unpacks to more than this is not written: qpdf keeps
// packets unpacked in memory and in the file.
inline constexpr std::size_t MAX_WRITTEN_XMP_BYTES = 16u << 20;

// Failures are Errors naming the file and the step (PdfEditStep):
// PDF_EDIT_PASSWORD for a file that needs a password, PDF_EDIT_LIMIT for a
// document beyond the page limits (too many pages, a page tree nested too
// deeply), PDF_EDIT_FAILED for the rest; a failed system call is a
// filesystem_error.

struct PdfRect {
  double llx = 0;
  double lly = 0;
  double urx = 0;
  double ury = 0;
  double width() const { return urx - llx; }
  double height() const { return ury - lly; }
};

struct PdfRgb {
  double r = 0;
  double g = 0;
  double b = 0;
};

struct PdfOverlayRectangle {
  double x = 0;  // lower-left corner
  double y = 0;
  double width = 0;
  double height = 0;
  double line_width = 1;
  PdfRgb stroke;
};

// Text whose right end stands at right_x, baseline on baseline_y.
struct PdfOverlayText {
  std::string utf8;
  std::string font_name;  // a name given to register_pdf_cid_font
  double font_size = 12;
  double right_x = 0;
  double baseline_y = 0;
  PdfRgb fill;
};

// A drawing of width x height points, origin at its lower-left corner, in
// the page's upright displayed orientation. Rectangles are stroked first,
// then the texts drawn.
struct PdfOverlay {
  double width = 0;
  double height = 0;
  std::vector<PdfOverlayRectangle> rectangles;
  std::vector<PdfOverlayText> texts;
};

// Makes a Japanese CID font of the Adobe-Japan1 collection available by name
// for overlay texts. It is referenced by name, not embedded; its horizontal
// CMap gives every ASCII character the half-width 500/1000 em advance and
// every other character 1000/1000 em, in any Japan1 font a viewer uses.
void register_pdf_cid_font(const std::string& name);
bool pdf_cid_font_registered(const std::string& name);

// Advance width of the text in a registered CID font, in points.
double pdf_text_advance(const std::string& utf8, double font_size);

// How far shrink() brings images down: colour and grey pictures printed at
// more than target_dpi become JPEGs of that resolution at jpeg_quality.
struct PdfShrinkSettings {
  double target_dpi = 300;
  int jpeg_quality = 85;
  // Colour at half the resolution of brightness (4:2:0), as scanners store
  // it: at 300 dpi a colour edge is still a tenth of a millimetre.
  bool subsample_chroma = true;
  // Pictures converted at once (within a memory budget); 0: one for each
  // processor the process may use.
  unsigned workers = 0;
};

struct PdfShrinkFigures {
  int images_resampled = 0;  // brought down to the target
  int images_left = 0;       // above the target, kept: a form this program does not re-encode, or no gain
  int streams_merged = 0;    // copies of identical images and font programs dropped
  bool survey_cut = false;   // too much drawing to follow: no image was brought down
};

class PdfEditDocument;

class PdfEditPage {
 public:
  PdfRect media_box() const;
  // The part of the page a viewer shows: the crop box within the media box.
  PdfRect visible_box() const;
  // /Rotate brought to 0, 90, 180 or 270 (anything else counts as 0).
  int rotation() const;
  // Size of the visible box as displayed, width and height swapped for 90 and 270.
  double displayed_width() const;
  double displayed_height() const;

  // Draws the overlay over the page's content, its lower-left corner on the
  // displayed lower-left corner of the visible box and upright as displayed.
  // The page's own content is wrapped so that its graphics state cannot leak
  // into the overlay, and the overlay's drawing is marked content tagged
  // STAMP_MARKED_CONTENT_TAG.
  void place_overlay(const PdfOverlay& overlay);

 private:
  friend class PdfEditDocument;
  struct Impl;
  PdfEditPage(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

class PdfEditDocument {
 public:
  // Throws Error: PDF_EDIT_PASSWORD when the file needs a password,
  // PDF_EDIT_FAILED when it is no PDF that qpdf can read.
  static PdfEditDocument open(const std::filesystem::path& path);
  // A document without pages, to append the pages of others to.
  static PdfEditDocument create_empty();

  ~PdfEditDocument();
  PdfEditDocument(PdfEditDocument&&) noexcept;
  PdfEditDocument& operator=(PdfEditDocument&&) noexcept;

  int page_count() const;
  PdfEditPage page(int index);  // 0-based

  // Appends every page of `other` at the end. Page contents are copied from
  // other's file when this document is written, so `other` must stay open
  // until then.
  void append_pages_of(const PdfEditDocument& other);

  // Deletes every key of the document information dictionary and empties
  // the XMP packet of the catalogue of all its properties.
  void remove_info_and_xmp();

  // Deletes /PieceInfo from the catalogue and every page, /Metadata from
  // every page and image, and cuts the APP1 (Exif, XMP), APP13 (IPTC,
  // Photoshop) and COM segments out of every JPEG image without decoding it,
  // so that every page shows exactly what it showed. Throws Error
  // (PDF_EMBEDDED_IMAGE_TOO_LARGE) for an image larger than MAX_PDF_IMAGE_STREAM_BYTES.
  void remove_embedded_metadata();

  // Makes the document smaller without changing what its pages show at
  // the target resolution: resources no page names are dropped, identical
  // images and font programs kept once, and each image printed at more than
  // the target resolution (at the largest size any page draws it; never
  // enlarged) brought down to it once, however many pages use it. 1-bit
  // images stay 1-bit (Flate); a soft mask is brought down with its image.
  // Images whose codec, colour space or decoding this program does not
  // re-encode exactly (JBIG2, JPEG 2000, CCITT, indexed, CMYK, separations,
  // /Decode arrays, colour-key masks), and images used where their printed
  // size is not worked out (annotation appearances, patterns, Type 3
  // glyphs, soft-mask groups, unreadable pages) are left as they are. The
  // document is then written compact (object streams, every stream it can
  // decode packed again with Flate at its highest level). Throws Error
  // (PDF_EDIT_FAILED, step SHRINK) when qpdf fails.
  PdfShrinkFigures shrink(const PdfShrinkSettings& settings);

  // Writes the whole document to path with qpdf's default settings, except
  // that streams keep their filters and an encrypted document (one opened
  // with the empty password) is written without encryption.
  void write(const std::filesystem::path& path);

 private:
  struct Impl;
  explicit PdfEditDocument(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
  friend class PdfEditPage;
};

// What qpdf reads of a PDF, so that a copy this program wrote can be held
// against its sources: each page's content streams as digests of their
// decoded bytes, and the kinds of warnings qpdf gave on the way.
struct PdfReadFacts {
  // One entry per page, in page order: the digest of each content stream of
  // the page, in /Contents order. A stream beyond the decoding budget has an
  // empty digest (not compared); one that does not decode has a digest that
  // says so, over what it decoded up to the failure.
  std::vector<std::vector<std::string>> page_streams;
  // The warnings without their places (file, object, offset) and with every
  // digit as 0, so that the same damage in two files reads alike.
  std::set<std::string> warnings;
  std::size_t decoded_bytes = 0;  // content bytes decoded for the digests
};

// Decoded bytes of one content stream that its digest covers: a stream
// decoded with a wrong key or through a wrong filter differs from its first
// bytes on.
inline constexpr std::size_t COMPARED_STREAM_PREFIX_BYTES = 1u << 20;
// Decoded content bytes of one source that are compared at most.
inline constexpr std::size_t COMPARED_DOCUMENT_BYTES = 256u << 20;

// A source, opened as the writers open it: with qpdf's repair of damaged
// files, and with `password` when one is given. Throws as
// PdfEditDocument::open, PDF_WRONG_PASSWORD when the password given does not
// open it, PDF_EDIT_LIMIT beyond the page limits.
PdfReadFacts read_pdf_source_facts(const std::filesystem::path& path, const std::string* password = nullptr);

// Writes `source` to `output` without encryption, its objects and streams
// otherwise as they are (their filters kept). It is opened with `password`,
// or without one: a file with an owner password only opens so, and qpdf
// needs no owner password to decrypt it. Throws Error: PDF_WRONG_PASSWORD
// when the password given does not open it, PDF_EDIT_PASSWORD when none was
// given and one is needed, PDF_EDIT_FAILED (step DECRYPT) for the rest.
void write_pdf_decrypted(const std::filesystem::path& source, const std::string* password,
                         const std::filesystem::path& output);

// Whether `password` opens the PDF (for a file that needs one). A file that
// cannot be read at all throws Error (PDF_EDIT_FAILED, step OPEN).
bool pdf_password_opens(const std::filesystem::path& path, const std::string& password);

// Whether the PDF is encrypted when opened without a password (a /Encrypt
// dictionary in its trailer); a file that needs a password counts as
// encrypted. Throws Error (PDF_EDIT_FAILED) when it cannot be read.
bool pdf_is_encrypted(const std::filesystem::path& path);

// A PDF that this program has just written, opened as a new file must open:
// without repair, so that a cut-off file or a broken cross-reference table
// fails. Decodes at most `decode_budget` content bytes. Throws Error
// (PDF_EDIT_FAILED) when it does not open or its pages cannot be listed.
PdfReadFacts read_pdf_written_facts(const std::filesystem::path& path, std::size_t decode_budget);

// The marked-content tag around the stamp's drawing on a page
// ("/KelvraStamp BMC ... EMC"), so that the checks of a stamped copy can
// leave the stamp out.
inline constexpr const char* STAMP_MARKED_CONTENT_TAG = "KelvraStamp";

// The XMP packet written in place of one that held properties.
extern const char* const EMPTY_XMP_PACKET;

}  // namespace kelvra::platform
