#include "presentation/formatting.hpp"

#include <algorithm>
#include <cstdio>

#include "text/utf8.hpp"
#include "wording/finding_text.hpp"

namespace kelvra {

// Read with at(), which throws for a missing key, so a new Classification value needs its label
// here before a summary counts it.
const std::map<Classification, std::string> CLASSIFICATION_LABELS = {
    {Classification::A_COMPLIANT, "A：適合済み"},
    {Classification::B_NEEDS_FIX, "B：要修正"},
    {Classification::C_NEEDS_CONVERSION, "C：要変換"},
    {Classification::D_UNSUPPORTED, "D：対象外"},
};

// The unit is chosen by dividing until the value drops below 1024: 1572864 bytes give 1536, too
// much for KB, then 1.5, shown as 1.50 MB. GB is the last unit, so the number before it has no
// upper bound.
std::string format_size_display(std::int64_t size_bytes) {
  if (size_bytes < 1024) return std::to_string(size_bytes) + " B";
  double value = static_cast<double>(size_bytes) / 1024.0;
  if (value < 1024) return format_fixed(value, 1) + " KB";
  value /= 1024.0;
  if (value < 1024) return format_fixed(value, 2) + " MB";
  return format_fixed(value / 1024.0, 2) + " GB";
}

namespace {

// The tests are independent of each other, so one PDF can add several items.
void _add_pdf_items(const PdfFinding& pdf, std::vector<std::string>& items) {
  if (pdf.has_password) {
    items.emplace_back("パスワード付き（アップロード不可。提出前にファイルのパスワードを解除し、再度お試しください）");
  }
  if (pdf.has_permission_restriction) {
    items.emplace_back(
        "印刷・コピー等が制限されたPDFの疑いあり（オーナーパスワードによる権限制限。kelvraに拒否される可能性があります。"
        "制限のないPDFとして再取得するか、他のツールで制限を解除してから再度読み込んで再検証してください）");
  }
  if (pdf.has_unsupported_page_size()) {
    items.emplace_back("用紙寸法がA4/A3以外のページを含む");
  }
  if (!pdf.orientation_mismatch_pages.empty()) {
    items.push_back("向きが基本形と不一致の疑い（" + join_numbers(pdf.orientation_mismatch_pages, "、") + "ページ目）");
  }
}

// What could not be checked, worded so that nobody takes the file for checked.
void _add_unchecked_items(const UncheckedFinding& unchecked, std::vector<std::string>& items) {
  if (unchecked.pdf_has_no_pages) {
    items.emplace_back("ページが1つもないPDFです（要確認）");
  } else if (unchecked.pdf_content) {
    items.emplace_back("PDFを検証できませんでした（要確認）");
  } else if (!unchecked.pdf_pages.empty()) {
    items.push_back("一部のページを検証できませんでした（" + wording::page_list_text(unchecked.pdf_pages) + "、要確認）");
  }
  if (unchecked.metadata) {
    items.emplace_back("ファイルを読み取れなかったため、メタデータを確認できませんでした（ファイルを開いて内容を確認してください）");
  }
  if (!unchecked.unrecognized_pages.empty()) {
    items.push_back("画像のみのページの文字を読み取れませんでした（" + wording::page_list_text(unchecked.unrecognized_pages) +
                    "、個人情報は未確認）");
  }
  if (unchecked.image_text) items.emplace_back("画像の文字を読み取れませんでした（個人情報は未確認）");
  if (!unchecked.pending_pages.empty()) {
    items.push_back("画像のみのページを文字認識で読み取り中です（" + wording::page_list_text(unchecked.pending_pages) +
                    "、個人情報は未確認）");
  }
  if (unchecked.image_text_pending) items.emplace_back("画像の文字を文字認識で読み取り中です（個人情報は未確認）");
}

// The order of the blocks is the order in which the items are later joined and shown. Each
// optional finding is tested before it is dereferenced, because a record has only the findings
// that apply to it.
std::vector<std::string> _problem_items(const FileRecord& r) {
  std::vector<std::string> items;
  if (r.exceeds_single_file_limit) {
    std::string item = "単体で200MBを超えています（" + format_fixed(r.size_mb(), 1) + "MB）。圧縮又は分割なしには提出できません";
    // The hint about shrinking is given to PDFs alone; other formats over the limit get the bare
    // statement.
    if (r.support().family == FormatFamily::PDF) item.append("（書き出し時に本ツールで画像を圧縮できます）");
    items.push_back(item);
  }
  if (r.redaction_finding && r.redaction_finding->has_residual_text) {
    items.push_back("墨消し・マーカーの下に文字情報が残存している疑いあり（" +
                    join_numbers(r.redaction_finding->pages_with_residual_text, "、") + "ページ目、要確認）");
  }
  _add_unchecked_items(r.unchecked, items);
  if (r.pii_finding && r.pii_finding->has_pii) {
    items.push_back(wording::pii_summary_text(*r.pii_finding));
  }
  const auto& name = r.filename_finding;
  if (name.exceeds_max_length) {
    items.push_back("ファイル名が" + std::to_string(name.length) + "文字（上限100文字を超過。書き出し時に本ツールで処理できます）");
  }
  if (!name.forbidden_chars_found.empty()) {
    // Each character quoted: a bare ":" or "*" before "。" reads as punctuation.
    std::string quoted;
    for (const std::string& c : name.forbidden_chars_found) quoted += "「" + c + "」";
    items.push_back("ファイル名に禁止文字あり（" + quoted + "。書き出し時に本ツールで処理できます）");
  }
  if (r.pdf_finding) _add_pdf_items(*r.pdf_finding, items);
  if (r.metadata_finding && r.metadata_finding->has_metadata) {
    items.emplace_back("メタデータあり（除去を推奨。書き出し時に本ツールで処理できます）");
  }
  return items;
}

}  // namespace

std::vector<std::string> describe_detected_items(const FileRecord& record) {
  switch (record.classification) {
    case Classification::B_NEEDS_FIX:
      return _problem_items(record);
    case Classification::A_COMPLIANT:
      // The remark on the name length does not make the file a problem, which is why it appears
      // for an A record and is not among the items of a B record.
      if (record.filename_finding.exceeds_warning_length) {
        return {"参考：ファイル名" + std::to_string(record.filename_finding.length) + "文字。実務推奨の50文字は超過"};
      }
      return {};
    default:
      return {};
  }
}

namespace {

// A file that the scan read and found empty (not one it could not read, nor
// a record that no scan made).
bool _read_as_empty(const FileRecord& record) {
  return record.size_bytes == 0 && record.modified_time && std::none_of(record.notes.begin(), record.notes.end(), [](const Note& note) {
           return note.code == NoteCode::UNREADABLE;
         });
}

}  // namespace

std::string format_display_name(const std::string& detected_format) {
  return detected_format == "unknown" ? "不明" : detected_format;
}

std::string describe_expected_processing(const FileRecord& record,
                                         const std::optional<EvidenceNumberMatch>& evidence_match) {
  switch (record.classification) {
    case Classification::D_UNSUPPORTED:
      // An empty file has no content to compare its extension with.
      if (_read_as_empty(record)) return "空のファイル（0バイト）";
      // Both cases are class D, but a wrong extension is something the user can look into, so it
      // is told apart from a format that is not supported.
      return record.format_status == FormatStatus::EXTENSION_MISMATCH ? "拡張子と実体（中身）が一致しないため要確認"
                                                                       : "未対応形式のため処理対象外";
    case Classification::C_NEEDS_CONVERSION:
      return record.detected_format +
             "形式のため要変換（本ツールは自動変換を行いません。対応形式〔PDF/MP4/MP3/JPEG/PNG〕に変換したうえで再スキャンしてください）";
    default:
      break;
  }
  std::optional<std::string> evidence_note;
  if (evidence_match) {
    evidence_note = "証拠番号処理（右上スタンプ・枝番ファイル結合等）の適用候補：" + evidence_match->evidence_number_label();
  }
  std::vector<std::string> items = describe_detected_items(record);
  // The verdict goes in front of the name-length remark, and the evidence note comes last. With it
  // the list of an A record is never empty, so the join below needs no fallback.
  if (record.classification == Classification::A_COMPLIANT) items.insert(items.begin(), "適合済み（処理不要）");
  if (evidence_note) items.push_back(*evidence_note);
  if (record.classification == Classification::A_COMPLIANT) return join(items, " / ");
  // A B record without a single item still says 要確認, since an empty text would look as if nothing
  // had been found.
  return items.empty() ? "要確認" : join(items, " / ");
}

std::string format_scan_summary(const ScanResult& result) {
  std::string text = "合計 " + std::to_string(result.records.size()) + " 件　|";
  for (Classification c : ALL_CLASSIFICATIONS) {
    text += "　" + CLASSIFICATION_LABELS.at(c) + " " + std::to_string(result.count_of(c)) + " 件";
  }
  return text;
}

namespace {

// Control characters as backslash escapes; in a field also the separator and
// the backslash itself, so that an escape can be told from the text.
std::string _escaped(const std::string& text, bool field) {
  std::string out;
  out.reserve(text.size());
  char buffer[12];
  // Walks code points and not bytes: the C1 controls and the direction marks take several bytes in
  // UTF-8, and those byte values also occur inside ordinary Japanese characters.
  for (const char32_t cp : text::decode_utf8(text)) {
    // Both characters are ASCII, so the cast to char loses nothing. In a field a typed backslash
    // followed by n comes out as \\n, while a real line feed comes out as \n.
    if (field && (cp == U'\\' || cp == U'|')) {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == U'\n') {
      out += "\\n";
    } else if (cp == U'\r') {
      out += "\\r";
    } else if (cp == U'\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7F) {
      // Line feed, carriage return and tab were taken above; what is left gets two hex digits, so
      // ESC becomes \x1b.
      std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(cp));
      out += buffer;
    } else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
               (cp >= 0x2066 && cp <= 0x2069)) {
      // C1 controls, line separators and the marks that turn text around.
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(cp));
      out += buffer;
    } else {
      out += text::encode_utf8(std::u32string(1, cp));
    }
  }
  return out;
}

}  // namespace

std::string escape_text_field(const std::string& text) { return _escaped(text, true); }

std::string escape_message(const std::string& text) { return _escaped(text, false); }

}  // namespace kelvra
