#include "wording/error_text.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <new>
#include <system_error>

#include "platform/os/filesystem.hpp"

namespace kelvra::wording {
namespace {

namespace fs = std::filesystem;

// The system errors worth a sentence of their own, by their error number:
// each adapter hands a failed system call on as a filesystem_error, never as
// a library's English text. The path that follows a reason says which file
// it concerns: a source for a read, the output file for a write.
struct _KnownError {
  // A portable condition, not a platform's raw number, so one row serves POSIX and Windows codes
  // alike.
  std::errc code;
  // A string literal without a full stop, because the path or a closing bracket may follow it.
  const char* reason;
};
// The declared size has to match the rows: too many do not compile, and too few leave trailing
// entries with a null reason and code 0. Two conditions may share a reason, as both kinds of
// refused access do, since the user can do the same about either.
constexpr std::array<_KnownError, 17> _KNOWN_ERRORS = {{
    {std::errc::no_space_on_device, "保存先のディスクの空き容量が足りません"},
    {std::errc::file_too_large, "保存先に書き込めるファイルの大きさの上限を超えました"},
    {std::errc::no_such_file_or_directory, "ファイルまたはフォルダが見つかりません（移動または削除された可能性があります）"},
    {std::errc::permission_denied, "アクセスが拒否されました"},
    {std::errc::operation_not_permitted, "アクセスが拒否されました"},
    {std::errc::read_only_file_system, "保存先が読み取り専用です"},
    {std::errc::io_error, "読み書きの途中で入出力エラーが起きました"},
    {std::errc::is_a_directory, "ファイルの代わりに同じ名前のフォルダがあります"},
    {std::errc::not_a_directory, "フォルダの代わりに同じ名前のファイルがあります"},
    {std::errc::directory_not_empty, "同じ名前のフォルダがあるため置き換えられません"},
    {std::errc::file_exists, "同じ名前のファイルまたはフォルダが既にあります"},
    {std::errc::filename_too_long, "ファイル名またはパスが長すぎます"},
    {std::errc::too_many_symbolic_link_levels, "リンク（ショートカット）を経由する読み書きはしません"},
    {std::errc::too_many_files_open, "同時に開いているファイルが多すぎます"},
    {std::errc::not_enough_memory, "メモリが足りません"},
    {std::errc::device_or_resource_busy, "ファイルが使用中です"},
    {std::errc::cross_device_link, "一時ファイルを保存先に移せません（別のドライブです）"},
}};

// True for an empty string as well. The cast matters where char is signed: the first byte of "あ"
// is 0xE3, which would be -29 there and pass as below 0x80; as unsigned char it is 227 and fails.
bool _is_ascii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Gives the known reason or the bare error number, followed by "：" and the path. An empty path
// drops the colon too, which scan_failure_text relies on when it has already named the folder.
std::string _system_error_text(const std::error_code& code, const fs::path& concerned) {
  const std::string path = concerned.empty() ? std::string() : "：" + platform::path_to_utf8(concerned);
  for (const auto& known : _KNOWN_ERRORS) {
    // Comparing an error_code with an errc asks the code's category which portable condition it
    // stands for, so a Windows system code can match a row although its number differs from the
    // errc value.
    if (code == known.code) return known.reason + path;
  }
  // Never the library's English: the code lets a helper look it up.
  return "ファイルの読み書きに失敗しました（システムのエラー番号 " + std::to_string(code.value()) + "）" + path;
}

// Used for the OUT_OF_MEMORY code only. A SYSTEM error meaning not_enough_memory takes the shorter
// reason from the table, and PDF_OUT_OF_MEMORY has its own sentence in _pdf_text.
const std::string _OUT_OF_MEMORY = "メモリが足りないため処理できません（ファイルが大きすぎるか、壊れている可能性があります）";

std::string _n(std::int64_t value) { return std::to_string(value); }

std::string _path(const Error& e) { return platform::path_to_utf8(e.path()); }

// "（詳細: …）" after a sentence when the engine said something.
std::string _detail(const Error& e) { return e.detail().empty() ? std::string() : "（詳細: " + e.detail() + "）"; }

// What a failed check found: the cause's words, or what the thrower said.
std::string _cause_text(const Error& e) {
  // Without a cause the thrower's own detail is used. An INTERNAL cause also gives its bare
  // detail, because error_text would wrap it in a second "処理中にエラーが起きました（…）" inside a sentence that
  // already reports the failure. Other causes are worded in full by error_text, which may come
  // back here for a cause of their own.
  const Error* cause = e.cause();
  if (cause == nullptr) return e.detail();
  return cause->code() == ErrorCode::INTERNAL ? cause->detail() : error_text(*cause);
}

// Why a PDF could not be shown: the limit reached, a page count that cannot
// be right, or the engine's message.
std::string _render_reason(const Error& e) {
  // The order decides the reason: a limit comes before a page count, and a page count before the
  // engine's message. Any figure at all is taken as the page count, so an error worded through
  // here must not carry figures that mean something else.
  if (e.limit()) return limit_text(*e.limit());
  if (!e.params().figures.empty()) return "ページ構成が壊れている（ページ数が " + _n(e.figure(0)) + "）";
  return e.detail();
}

// Figure 0 holds the ImageDamage value. Both the JPEG and the PNG "unprocessable" errors put the
// result in brackets, so these are reasons and not full sentences. Only CHUNK_CRC reads the
// detail, as the chunk's name: "IDAT" gives "IDAT チャンクの CRC が一致しません".
std::string _image_damage_text(const Error& e) {
  switch (static_cast<ImageDamage>(e.figure(0))) {
    case ImageDamage::NO_FRAME_HEADER: return "フレームヘッダーがありません";
    case ImageDamage::SEGMENTS_BROKEN: return "画像データの前でセグメントをたどれません";
    case ImageDamage::DATA_CUT_OFF: return "画像データが途中で終わっています";
    case ImageDamage::ENDS_BEFORE_IEND: return "IEND チャンクの前でファイルが終わっています";
    case ImageDamage::CHUNK_PAST_END: return "チャンクの長さがファイルの終わりを越えています";
    case ImageDamage::CHUNK_TYPE_UNREADABLE: return "チャンクの種類が読み取れません";
    case ImageDamage::NOT_STARTING_WITH_IHDR: return "IHDR チャンクで始まっていません";
    case ImageDamage::NO_SIGNATURE: return "PNG の署名がありません";
    case ImageDamage::CHUNK_CRC: return e.detail() + " チャンクの CRC が一致しません";
    case ImageDamage::NO_PICTURE_DATA: return "画像データ（IDAT）がありません";
  }
  // Reached only by a number outside the enum. The switch has no default, so a compiler can warn
  // when a new kind of damage lacks its words.
  return {};
}

// Takes figure 0 of PDF_EDIT_FAILED or PDF_EDIT_LIMIT, the step that was under way. The callers
// append the path and the reason, so the text ends without a full stop.
std::string _edit_step_text(std::int64_t step) {
  switch (static_cast<PdfEditStep>(step)) {
    case PdfEditStep::OPEN: return "PDFを開けません（壊れている可能性があります）";
    case PdfEditStep::MERGE: return "PDFのページを結合できません";
    case PdfEditStep::COUNT_PAGES: return "PDFのページを読み取れません";
    case PdfEditStep::REMOVE_METADATA: return "PDFのメタデータを削除できません";
    case PdfEditStep::WRITE: return "PDFを書き出せません";
    case PdfEditStep::STAMP: return "PDFにスタンプを重ねられません";
    case PdfEditStep::OPEN_WRITTEN: return "書き出したPDFを開き直せません";
    case PdfEditStep::SHRINK: return "PDFの容量を減らせません";
    case PdfEditStep::ERASE_COVERED_TEXT: return "黒塗りの下の文字を削除できません";
    case PdfEditStep::DECRYPT: return "PDFの保護（パスワード・印刷などの制限）を解除できません";
  }
  // An unknown step still gets words, not an empty string: the callers put "：" and the path
  // straight after it.
  return "PDFを処理できません";
}

// The permitted styles are written out in the sentence, so a change to the accepted set has to be
// made here as well. The file is left out because _config_text adds it only when the error knows
// it.
std::string _stamp_style_text(const Error& e) {
  return "evidence_stamp.style は ('black', 'red', 'red_boxed') のいずれかである必要があります（指定値：" + e.detail() +
         "）";
}

// What is wrong with one key of the configuration file.
std::string _config_key_reason(const Error& e) {
  // Returns the reason alone; _config_text puts the file, section and key in front. Empty means
  // the code does not concern a single key, and _config_text passes that on as its own "not mine".
  switch (e.code()) {
    case ErrorCode::CONFIG_KEY_MISSING: return "必須の項目がありません";
    case ErrorCode::CONFIG_KEY_EMPTY: return "値がありません";
    case ErrorCode::CONFIG_NOT_SCALAR: return "1つの値で指定してください";
    case ErrorCode::CONFIG_NOT_LIST: return "リスト（- 値 の形）で指定してください";
    case ErrorCode::CONFIG_NOT_INTEGER: return "整数で指定してください（指定値：" + e.detail() + "）";
    case ErrorCode::CONFIG_TOO_LARGE: return "値が大きすぎます（指定値：" + e.detail() + "）";
    case ErrorCode::CONFIG_NOT_NUMBER: return "数値で指定してください（指定値：" + e.detail() + "）";
    case ErrorCode::CONFIG_NOT_STRING_LIST: return "文字列のリストで指定してください";
    case ErrorCode::CONFIG_NOT_NUMBER_PAIR: return "2つの数値のリストで指定してください（例: [210, 297]）";
    case ErrorCode::CONFIG_NOT_PATTERN_MAPPING: return "「名前: 正規表現」のマッピングで指定してください";
    case ErrorCode::CONFIG_DIGITS_OUT_OF_RANGE: return "1 から 18 の整数で指定してください";
    case ErrorCode::CONFIG_NOT_BOOLEAN: return "true か false で指定してください（指定値：" + e.detail() + "）";
    // The bounds travel with the error, lowest first, and the detail is the value as given:
    // figures 1 and 5 with detail "9" give "1 から 5 の整数で指定してください（指定値：9）".
    // CONFIG_DIGITS_OUT_OF_RANGE above has its range fixed in the text instead.
    case ErrorCode::CONFIG_OUT_OF_RANGE:
      return _n(e.figure(0)) + " から " + _n(e.figure(1)) + " の整数で指定してください（指定値：" + e.detail() + "）";
    default: return {};
  }
}

// Works in two stages: the switch words problems of the whole file or of a section, and what is
// left goes to _config_key_reason. As the last family asked, it also sees codes that belong to
// nobody, so the file prefix is built even for errors that have nothing to do with the
// configuration.
std::string _config_text(const Error& e) {
  const std::string file = "設定ファイル " + _path(e);
  switch (e.code()) {
    case ErrorCode::CONFIG_NOT_FOUND: return "設定ファイルが見つかりません: " + _path(e);
    case ErrorCode::CONFIG_UNOPENABLE: return "設定ファイルを開けません: " + _path(e);
    case ErrorCode::CONFIG_UNREADABLE: return "設定ファイルを読み込めません: " + _path(e);
    case ErrorCode::CONFIG_NOT_UTF8:
      return file + ": UTF-8 で保存されていません（" + _n(e.figure(0)) +
             "バイト目）。文字コードを UTF-8 にして保存し直してください";
    case ErrorCode::CONFIG_SYNTAX: return file + " の書き方に誤りがあります（" + _n(e.figure(0)) + "行目）: " + e.detail();
    case ErrorCode::CONFIG_EMPTY: return file + " が空です";
    case ErrorCode::CONFIG_TOP_NOT_MAPPING: return file + " の最上位がマッピング（セクション名: 内容 の形）ではありません";
    case ErrorCode::CONFIG_DUPLICATE_KEY:
      return file + " の " + _n(e.figure(0)) + "行目: キー「" + e.name(0) + "」が2回書かれています。1つにまとめてください";
    case ErrorCode::CONFIG_SECTION_MISSING: return file + ": 必須のセクション " + e.name(0) + " がありません";
    case ErrorCode::CONFIG_SECTION_NOT_MAPPING:
      return file + ": セクション " + e.name(0) + " がマッピング（キー: 値 の形）ではありません";
    // The style can be refused where no configuration file is known; the sentence then stands
    // without the prefix.
    case ErrorCode::CONFIG_STAMP_STYLE: return e.path().empty() ? _stamp_style_text(e) : file + ": " + _stamp_style_text(e);
    default: break;
  }
  const std::string reason = _config_key_reason(e);
  // Names 0 and 1 are section and key, giving for instance "… の ocr.languages: 値がありません". They are
  // read only once a reason was found, so a code that carries no names does not get that far.
  return reason.empty() ? std::string() : file + " の " + e.name(0) + "." + e.name(1) + ": " + reason;
}

// Words the codes of reading, showing and editing PDFs. _detail adds its brackets only when the
// engine said something, while the sentences that write their own brackets show them in any case.
std::string _pdf_text(const Error& e) {
  switch (e.code()) {
    case ErrorCode::PDF_UNREADABLE: return "PDFファイルを読み取れませんでした" + _detail(e);
    case ErrorCode::PDF_OPEN_FAILED:
      return "PDFファイルを読み込めませんでした（ファイルを開けないか、読み取り中にエラーが起きました）" + _detail(e);
    case ErrorCode::PDF_UNSUPPORTED_FEATURE:
      return "PDFファイルに対応していない仕組みが使われているため開けませんでした" + _detail(e);
    case ErrorCode::PDF_PAGES_DAMAGED: return "PDFファイルのページ構成が壊れているため読み取れませんでした" + _detail(e);
    case ErrorCode::PDF_DAMAGED: return "PDFファイルが壊れているため開けませんでした" + _detail(e);
    // Page figures are printed as they come, here and in the other page messages, so whoever
    // raises the error must count pages from 1.
    case ErrorCode::PDF_MEDIA_BOX_UNREADABLE:
      return _n(e.figure(0)) + "ページ目の用紙サイズ（MediaBox）が読み取れないため、PDFファイルを確認できませんでした";
    case ErrorCode::PDF_OUT_OF_MEMORY: return "PDFファイルが大きすぎるか壊れているため、メモリが足りず読み取れませんでした";
    case ErrorCode::PDF_INFO_UNREADABLE:
      return "PDF「" + _path(e) + "」の文書情報を読み取れません（ファイルが壊れている可能性があります）: " + _cause_text(e);
    // Without a limit the answer is empty, which error_text takes as "not mine"; the sentence then
    // comes from its last line, built on what().
    case ErrorCode::PDF_OVER_LIMIT: return e.limit() ? limit_text(*e.limit()) : std::string();
    case ErrorCode::PDF_CONTENT_NO_ENGINE: return "PDFの内容を読み取る準備ができませんでした（メモリ不足）";
    case ErrorCode::PDF_CONTENT_UNREADABLE: return "PDFの内容を読み取れませんでした（詳細: " + e.detail() + "）";
    case ErrorCode::PDF_CONTENT_PAGE_COUNT:
      return "PDFファイルのページ構成が壊れているため読み取れませんでした（詳細: ページ数が " + _n(e.figure(0)) + "）";
    case ErrorCode::PDF_CONTENT_PAGE_UNREAD: return "PDFの内容を読み取れませんでした（" + _n(e.figure(0)) + "ページ目）";
    case ErrorCode::PDF_RENDER_PASSWORD: return "パスワードで保護されたPDFのため表示できません：" + _path(e);
    case ErrorCode::PDF_RENDER_FAILED: return "PDFを表示できません：" + _path(e) + "（" + _render_reason(e) + "）";
    case ErrorCode::PDF_FIRST_PAGE_UNWRITABLE: return "PDFの1ページ目を書き出せません：" + _path(e);
    case ErrorCode::PDF_FIRST_PAGE_FAILED: return "PDFの1ページ目を取り出せません：" + _path(e) + "（" + _render_reason(e) + "）";
    case ErrorCode::PDF_EDIT_PASSWORD: return "パスワードで保護されたPDFのため開けません：" + _path(e);
    case ErrorCode::PASSWORD_FILE_NOT_UTF8:
      return "パスワードファイルの" + _n(e.figure(0)) + "行目がUTF-8ではありません：" + _path(e);
    // The braces give `text` a scope of its own; without them the later case labels would jump
    // past its initialisation, which C++ does not allow.
    case ErrorCode::PASSWORD_FILE_NO_TAB: {
      std::string text = "パスワードファイルの";
      text.append(_n(e.figure(0))).append("行目に区切りのタブがありません（1行に「ファイル名<タブ>パスワード」）：");
      return text.append(_path(e));
    }
    case ErrorCode::PDF_WRONG_PASSWORD: return "パスワードが違います。このパスワードではPDFを開けません：" + _path(e);
    case ErrorCode::PDF_EDIT_FAILED: return _edit_step_text(e.figure(0)) + "：" + _path(e) + "（" + e.detail() + "）";
    // Same form as PDF_EDIT_FAILED, but the brackets hold the limit that was reached in place of
    // the engine's detail. Figure 0 is still the step; the bound comes with the limit, not as a
    // second figure.
    case ErrorCode::PDF_EDIT_LIMIT:
      return _edit_step_text(e.figure(0)) + "：" + _path(e) + "（" + (e.limit() ? limit_text(*e.limit()) : "") + "）";
    // The figure is already in MB and is printed unchanged, as is the one for the XMP metadata
    // below.
    case ErrorCode::PDF_EMBEDDED_IMAGE_TOO_LARGE:
      return "埋め込み画像が大きすぎるため（上限 " + _n(e.figure(0)) + "MB）、PDFのメタデータを削除できません：" + _path(e);
    case ErrorCode::PDF_XMP_TOO_LARGE:
      return "XMPメタデータが展開すると " + _n(e.figure(0)) +
             " MB を超えるため、このPDFはそのまま書き出せません（メタデータ除去を選ぶと空にして書き出せます）：" + _path(e);
    default: return {};
  }
}

std::string _file_text(const Error& e) {
  switch (e.code()) {
    case ErrorCode::IMAGE_TOO_LARGE:
      return "画像が大きすぎるため処理できません（" + _n(e.figure(0)) + " × " + _n(e.figure(1)) + " ピクセル。扱えるのは " +
             _n(e.figure(2)) + " ピクセルまでです）";
    case ErrorCode::IMAGE_NOT_JPEG_OR_PNG: return "JPEGでもPNGでもないため画像として読み込めません";
    case ErrorCode::IMAGE_JPEG_DAMAGED: return "JPEG画像が壊れているため読み込めません（" + e.detail() + "）";
    case ErrorCode::IMAGE_PNG_DAMAGED: return "PNG画像が壊れているため読み込めません（" + e.detail() + "）";
    case ErrorCode::IMAGE_DAMAGED:
      return e.name(0) + "画像が壊れているため読み込めません（" + e.detail() + "）";
    case ErrorCode::IMAGE_EMPTY: return "大きさのない画像は書き出せません";
    case ErrorCode::IMAGE_JPEG_UNWRITABLE: return "JPEG画像を書き出せません（" + e.detail() + "）";
    case ErrorCode::IMAGE_PNG_UNWRITABLE: return "PNG画像を書き出せません（" + e.detail() + "）";
    case ErrorCode::IMAGE_JPEG_UNPROCESSABLE: return "JPEG画像が壊れているため処理できません（" + _image_damage_text(e) + "）";
    case ErrorCode::IMAGE_PNG_UNPROCESSABLE: return "PNG画像が壊れているため処理できません（" + _image_damage_text(e) + "）";
    case ErrorCode::IMAGE_PNG_UNKNOWN_CRITICAL_CHUNK:
      return "PNG画像に、扱えない種類の必須チャンク（" + e.detail() + "）があります";
    case ErrorCode::IMAGE_METADATA_TRUNCATED: return "画像「" + _path(e) + "」の情報を読み取れません: ファイルが途切れています";
    case ErrorCode::IMAGE_METADATA_UNREADABLE: return "画像「" + _path(e) + "」の情報を読み取れません: " + e.detail();
    case ErrorCode::FONT_UNAVAILABLE: return "フォント機能を初期化できません";
    case ErrorCode::FONT_UNREADABLE: return "フォントファイルを読み込めません：" + _path(e);
    case ErrorCode::FONT_SIZE_UNSET: return "フォントの大きさを設定できません：" + _path(e);
    case ErrorCode::OFFICE_UNREADABLE: return "Office 文書「" + _path(e) + "」のプロパティを読み取れません: " + e.detail();
    case ErrorCode::MEDIA_TOO_DEEP: return "ファイル「" + _path(e) + "」は入れ子が深すぎるため、タグを読み取りません";
    case ErrorCode::MEDIA_UNOPENABLE:
      return "ファイル「" + _path(e) + "」を開けません（存在するか、読み取り権限があるか確認してください）";
    case ErrorCode::MEDIA_TAGS_UNREADABLE: return "ファイル「" + _path(e) + "」のタグを読み取れません: " + e.detail();
    case ErrorCode::MEDIA_TAGS_NOT_REMOVED: return "タグを削除できません：" + _path(e);
    case ErrorCode::REGEX_INVALID:
      return "正規表現が正しくありません（" + _n(e.figure(0)) + "バイト目）: " +
             (e.detail().empty() ? std::string("不明なエラー") : e.detail());
    case ErrorCode::CHARSET_UNKNOWN:
      return "filename.jis_x0213_codec の文字コード名 '" + e.detail() +
             "' はこのコンピューターでは使用できません（不明な文字コード名です）";
    case ErrorCode::OCR_UNAVAILABLE: return "このプログラムには文字認識の機能が組み込まれていません";
    case ErrorCode::OCR_LANGUAGE_DATA_MISSING:
      return "文字認識の言語データ「" + e.name(0) + "」が見つかりません（ocr.languages の指定と言語データのインストールを確認してください）";
    case ErrorCode::OCR_OVER_LIMIT: return e.limit() ? limit_text(*e.limit()) : std::string("上限を超えた");
    case ErrorCode::OCR_FAILED:
      return e.detail().empty() ? std::string("文字認識の処理でエラーが起きました")
                                : "文字認識の処理でエラーが起きました（" + e.detail() + "）";
    case ErrorCode::OCR_STOPPED: return "文字認識を途中で中止した";
    case ErrorCode::OCR_LATER_PAGES_UNREAD:
      return "2ページ目以降は読み取りに対応していません。各ページを画像またはPDFにしてから確認してください";
    case ErrorCode::PII_PATTERN_INVALID:
      return "個人情報パターン「" + e.name(0) + "」の正規表現が正しくありません: " + _cause_text(e);
    default: return {};
  }
}

// Holds two kinds of text. Those ending in a path stand alone; the short ones without a path, such
// as "画像が空です", also fit as a reason inside another sentence.
std::string _write_text(const Error& e) {
  switch (e.code()) {
    case ErrorCode::SOURCE_CHANGED:
      // Worded as the window's button 「ファイルを読み込み」 says; prepare reads the folder again when run again.
      return "ファイルを読み込んだ後で元のファイルが変更または置き換えられています。"
             "もう一度ファイルを読み込んでから書き出してください：" +
             _path(e);
    // Figure 0 belongs to the source and figure 1 to the written file, here and in the two page
    // count messages below; swapping them would reverse what the user reads.
    case ErrorCode::WRITTEN_SIZE_DIFFERS:
      return "書き出したファイルの大きさが元のファイルと異なります（元 " + _n(e.figure(0)) + " バイト、書き出し後 " +
             _n(e.figure(1)) + " バイト）：" + _path(e);
    case ErrorCode::WRITTEN_EMPTY:
      return "書き出した結果が空のファイルになりました（元のファイルが壊れている可能性があります）：" + _path(e);
    case ErrorCode::WRITTEN_HIDDEN_TEXT_LEFT:
      return "黒塗りの下の文字を削除した後も、" + _n(e.figure(0)) + "ページ目の黒塗り等の下に文字情報が残っています：" +
             _path(e);
    case ErrorCode::WRITTEN_STILL_PROTECTED:
      return "保護を解除して書き出したPDFが、まだ暗号化されているか、パスワードなしでは開けません：" + _path(e);
    case ErrorCode::HIDDEN_BOX_NOT_FOUND:
      return "検査した黒塗り等がファイルの中に見つかりません。もう一度ファイルを読み込んでから書き出してください：" + _path(e);
    // The detail is the kind of file it was reopened as, and the cause fills the brackets: detail
    // "PDF" with the cause WRITTEN_TEXT_UNREADABLE gives "書き出したファイルをPDFとして開き直せません（本文を読み取れません）："
    // and the path.
    case ErrorCode::WRITTEN_NOT_REOPENED:
      return "書き出したファイルを" + e.detail() + "として開き直せません（" + _cause_text(e) + "）：" + _path(e);
    case ErrorCode::WRITTEN_PAGE_COUNT_DIFFERS:
      return "ページ数が元のファイルと異なります（元 " + _n(e.figure(0)) + " ページ、書き出し後 " + _n(e.figure(1)) +
             " ページ）";
    case ErrorCode::WRITTEN_NEW_DAMAGE: return "元のファイルにない破損があります（" + e.detail() + "）";
    case ErrorCode::WRITTEN_DRAWING_DIFFERS: return _n(e.figure(0)) + "ページ目の描画内容が元のファイルと異なります";
    case ErrorCode::WRITTEN_TEXT_UNREADABLE: return "本文を読み取れません";
    case ErrorCode::WRITTEN_TEXT_PAGE_COUNT_DIFFERS:
      return "本文のページ数が元のファイルと異なります（元 " + _n(e.figure(0)) + " ページ、書き出し後 " +
             _n(e.figure(1)) + " ページ）";
    case ErrorCode::WRITTEN_TEXT_PAGE_UNREADABLE: return _n(e.figure(0)) + "ページ目の本文を読み取れません";
    case ErrorCode::WRITTEN_TEXT_DIFFERS: return _n(e.figure(0)) + "ページ目の本文が元のファイルと異なります";
    case ErrorCode::WRITTEN_NO_AUDIO: return "音声のデータが見つかりません";
    case ErrorCode::WRITTEN_MEDIA_UNREADABLE: return "読み取れません";
    case ErrorCode::WRITTEN_IMAGE_EMPTY: return "画像が空です";
    case ErrorCode::STAMP_FONT_NOT_FOUND:
      return "証拠番号スタンプ用の日本語フォントが見つかりません（候補：" + e.detail() +
             "）。Windows標準の日本語フォントが必要です。";
    case ErrorCode::STAMP_FORMAT_UNSUPPORTED: return "証拠番号スタンプに対応していない形式です：" + e.detail();
    default: return {};
  }
}

}  // namespace

// The bound is printed without conversion, so it must already be in the unit the phrase names:
// pages, levels, MB, seconds or pixels. READING_TIME with bound 60 ends in "（上限 60 秒）". The
// phrases are used both in brackets and directly before "ため", so they must not end in a full stop
// or in です.
std::string limit_text(const Limit& limit) {
  const std::string bound = _n(limit.bound);
  switch (limit.kind) {
    case LimitKind::PDF_PAGES: return "ページ数が多すぎる（上限 " + bound + " ページ）";
    case LimitKind::PAGE_TREE_DEPTH: return "ページ構成の入れ子が深すぎる（上限 " + bound + " 段）";
    case LimitKind::DOCUMENT_OPERATORS: return "文書全体の描画命令が多すぎる（上限 " + bound + " 個）";
    case LimitKind::DOCUMENT_CHARS: return "文書全体の文字数が多すぎる（上限 " + bound + " 文字）";
    case LimitKind::PAGE_CHARS: return "1ページの文字数が多すぎる（上限 " + bound + " 文字）";
    case LimitKind::PAGE_FILLED_RECTS: return "1ページの塗りつぶし図形が多すぎる（上限 " + bound + " 個）";
    case LimitKind::GSTATE_DEPTH: return "ページの描画命令が複雑すぎる（入れ子の上限 " + bound + " 段）";
    case LimitKind::PATH_POINTS: return "1つの図形の点が多すぎる（上限 " + bound + " 点）";
    case LimitKind::PAGE_OPERATORS: return "1ページの描画命令が多すぎる（上限 " + bound + " 個）";
    case LimitKind::ENGINE_MEMORY: return "展開に必要なメモリが多すぎる（上限 " + bound + " MB）";
    case LimitKind::READING_TIME: return "読み取りに時間がかかりすぎる（上限 " + bound + " 秒）";
    case LimitKind::RECOGNITION_TIME: return "文字認識に時間がかかりすぎる（1ページの上限 " + bound + " 秒）";
    case LimitKind::RECOGNITION_PAGES: return "文字認識するページが多すぎる（上限 " + bound + " ページ）";
    case LimitKind::RECOGNITION_PIXELS: return "文字認識するには画像が大きすぎる（上限 " + bound + " ピクセル）";
  }
  return "上限を超えた";
}

namespace {

// The system's own error code that a SYSTEM error keeps as its figure.
std::error_code _system_code(const Error& e) {
  // For a SYSTEM error the detail is not prose but the name of the category. Number and category
  // belong together: on Windows 5 is "access denied" in the system category but an input/output
  // error in the generic one, so the wrong category would pick the wrong row of _KNOWN_ERRORS.
  const std::error_category& category = e.detail() == "system" ? std::system_category() : std::generic_category();
  return {static_cast<int>(e.figure(0)), category};
}

}  // namespace

// The three codes settled first have no family of their own. The result is never empty, whatever
// the code, because the last line answers for codes that no family words.
std::string error_text(const Error& e) {
  if (e.code() == ErrorCode::INTERNAL) {
    // An exception that said nothing (not even that it is a standard one).
    if (e.detail().empty()) return "不明なエラー";
    // The detail may be a library's English, so it is framed by a Japanese sentence; _words leaves
    // the frame out when the detail is not plain ASCII.
    return "処理中にエラーが起きました（" + e.detail() + "）";
  }
  if (e.code() == ErrorCode::OUT_OF_MEMORY) return _OUT_OF_MEMORY;
  if (e.code() == ErrorCode::SYSTEM) return _system_error_text(_system_code(e), e.path());
  // Each family answers for its own codes and leaves the others empty.
  for (const auto family : {_pdf_text, _file_text, _write_text, _config_text}) {
    std::string text = family(e);
    if (!text.empty()) return text;
  }
  return "処理中にエラーが起きました（" + std::string(e.what()) + "）";
}

namespace {

// An error's words; one that a library worded in Japanese itself is shown as it said it.
std::string _words(const Error& e) {
  // Non-ASCII detail is taken as the sign of Japanese: "bad cast" goes on to error_text and gets
  // its frame, while a Japanese sentence is returned bare. An empty detail counts as ASCII and so
  // becomes "不明なエラー".
  if (e.code() == ErrorCode::INTERNAL && !_is_ascii(e.detail())) return e.detail();
  return error_text(e);
}

}  // namespace

// The folder is printed as the caller passed it, not taken from the error's path.
std::string scan_failure_text(const std::string& folder, const Error& error) {
  if (error.code() == ErrorCode::SYSTEM) {
    const std::error_code code = _system_code(error);
    // These two conditions are caught before the table is asked, because its wording leaves open
    // whether a file or a folder is meant, and here it is known to be the folder being scanned.
    if (code == std::errc::no_such_file_or_directory) return "フォルダが見つかりません：" + folder;
    if (code == std::errc::not_a_directory) return "フォルダではありません：" + folder;
    // The reason alone: the sentence names the folder already.
    return "フォルダを読み込めません：" + folder + "（" + _system_error_text(code, {}) + "）";
  }
  return "フォルダを読み込めません：" + folder + "（" + _words(error) + "）";
}

// Only converts; the Error overload above chooses the words, so both ways in give the same text.
std::string scan_failure_text(const std::string& folder, const std::exception& error) {
  return scan_failure_text(folder, to_error(error));
}

// Differs from error_text in one point: an INTERNAL error whose detail is already Japanese is
// shown without the frame.
std::string describe_error(const std::exception& error) { return _words(to_error(error)); }

}  // namespace kelvra::wording
