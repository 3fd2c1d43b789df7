#include "wording/note_text.hpp"

#include "text/joining.hpp"
#include "wording/error_text.hpp"
#include "wording/finding_text.hpp"

namespace kelvra::wording {
namespace {

// Noun phrases, so that callers can add を or は directly after them.
std::string _check_name(CheckKind check) {
  switch (check) {
    case CheckKind::PAGE_SIZES: return "寸法・向きの検出";
    case CheckKind::METADATA: return "メタデータの検出";
    case CheckKind::REDACTION: return "墨消し完全性の検証";
    case CheckKind::PII_TEXT: return "個人情報パターンの検出（本文）";
  }
  return {};
}

// Two checks name what could not be read; the others get the general sentence, for example
// "墨消し完全性の検証を実行できませんでした".
std::string _not_run_text(CheckKind check) {
  switch (check) {
    case CheckKind::METADATA: return "ファイルを読み取れなかったため、メタデータの検出を実行できませんでした";
    case CheckKind::PII_TEXT:
      return "PDF本文を読み取れなかったため、個人情報パターンの検出（本文）を実行できませんでした";
    case CheckKind::PAGE_SIZES:
    case CheckKind::REDACTION: break;
  }
  return _check_name(check) + "を実行できませんでした";
}

std::string _unreadable_text(const Note& note) {
  // A note without an error is worded as a plain INTERNAL one, so the colon is still followed by
  // something.
  return "読み取りエラーのため検出できませんでした: " + error_text(note.error.value_or(Error(ErrorCode::INTERNAL)));
}

// Recognition notes name the pages of a PDF; without pages they are about an image file.
std::string _recognition_text(const Note& note) {
  const bool image = note.pages.empty();
  const std::string where = image ? std::string("画像") : page_list_text(note.pages) + "は画像のみ";
  switch (note.code) {
    case NoteCode::RECOGNIZED: return where + "のため、文字認識で読み取った文字で個人情報パターンを検出しました";
    case NoteCode::RECOGNITION_OFF: return where + "のため、個人情報パターンの検出を行っていません";
    case NoteCode::RECOGNITION_PENDING: return where + "のため、文字認識で読み取り中です";
    default: break;
  }
  std::string text = image ? std::string("画像の文字を") : page_list_text(note.pages) + "の文字を";
  text.append("読み取れなかったため、個人情報パターンの検出を行っていません");
  if (note.error) text.append("（").append(error_text(*note.error)).append("）");
  return text;
}

std::string _limit(const Note& note) { return note.limit ? limit_text(*note.limit) : std::string(); }

}  // namespace

std::string note_text(const Note& note) {
  switch (note.code) {
    case NoteCode::NON_JIS_X0213_CHARS: return "JIS X 0213外の文字の可能性: " + note.text;
    case NoteCode::COVERED_TEXT: return note.box ? covered_box_text(*note.box) : std::string();
    case NoteCode::HIDDEN_TEXT: return note.pages.empty() ? std::string() : hidden_text_note(note.pages.front());
    case NoteCode::PII_MATCH: return note.match ? pii_match_text(*note.match) : std::string();
    case NoteCode::PASSWORD_SKIPPED: return "パスワード付きPDFのため" + _check_name(note.check) + "をスキップしました";
    case NoteCode::OVER_LIMIT: return _limit(note) + "ため" + _check_name(note.check) + "を実行できませんでした";
    case NoteCode::NOT_RUN: return _not_run_text(note.check);
    case NoteCode::PDF_WITHOUT_PAGES: return "PDFにページが1つもないため、内容を検証できませんでした";
    case NoteCode::METADATA_UNSUPPORTED: return "この形式のメタデータ検出には対応していません";
    case NoteCode::PAGES_UNREAD:
      return page_list_text(note.pages) + "を読み取れなかったため、" + _check_name(note.check) + "は" +
             (note.pages.size() == 1 ? "そのページ" : "それらのページ") + "を除いて行いました";
    case NoteCode::PAGES_OVER_LIMIT: return _limit(note) + "ため一部のページを読み取れませんでした";
    case NoteCode::DAMAGED_PAGES:
      // The pages where the engine read past damage: what they show was
      // checked, what the damage hid could not be.
      return page_list_text(note.pages) + "に壊れた箇所があるため、" + (note.pages.size() == 1 ? "その" : "それら") +
             "のページの検証結果は不完全な可能性があります";
    case NoteCode::EXTENSION_MISMATCH: return "拡張子と実体（" + note.text + "）が一致しません";
    case NoteCode::UNSUPPORTED_FORMAT: return "未対応形式のため処理対象外です";
    case NoteCode::OVER_SINGLE_FILE_LIMIT:
      return "単体ファイルが200MBを超えています（" + format_fixed(static_cast<double>(note.bytes) / 1048576.0, 1) +
             "MB）。圧縮又は分割なしにはkelvraへ提出できません。";
    case NoteCode::UNREADABLE: return _unreadable_text(note);
    case NoteCode::RECOGNIZED:
    case NoteCode::RECOGNITION_OFF:
    case NoteCode::NOT_RECOGNIZED:
    case NoteCode::RECOGNITION_PENDING: return _recognition_text(note);
  }
  return note.text;
}

// Text i belongs to note i. Empty texts are kept, so the two lists stay in step.
std::vector<std::string> note_texts(const std::vector<Note>& notes) {
  std::vector<std::string> texts;
  texts.reserve(notes.size());
  for (const Note& note : notes) texts.push_back(note_text(note));
  return texts;
}

}  // namespace kelvra::wording
