#pragma once
// Every text of the window: titles, buttons, labels, status lines and the
// questions and messages of its dialogs, so that they can be read and
// changed in one place. "%1", "%2" mark where a figure or a name goes, in
// the order given.

namespace kelvra::window_text {

// The main window
inline constexpr const char* WINDOW_TITLE_TEXT = "Drosk kelvraチェック ー kelvra（民事裁判書類電子提出システム）「記録」提出前チェック・準備ツール";
inline constexpr const char* INPUT_FOLDER_LABEL = "入力フォルダ：";
inline constexpr const char* SCAN_BUTTON = "ファイルを読み込み";
inline constexpr const char* STOP_BUTTON = "中止";
inline constexpr const char* SCAN_STOPPING = "中止しています...";
inline constexpr const char* SUBFOLDER_HINT = "※ サブフォルダ内のファイルは対象外です";
inline constexpr const char* OUTPUT_FOLDER_LABEL = "出力フォルダ：";
inline constexpr const char* WRITE_BUTTON = "ファイルを書き出し";
inline constexpr const char* WRITE_TARGET_HINT = "※ 書き出し対象はA（適合済み）・B（要修正）のみ（C＝要変換／D＝対象外は対象外）です";
inline constexpr const char* WRITE_STOPPING = "書き出しを中止しています...（書き出し中のファイルが終わると止まります）";
inline constexpr const char* CHOOSE_INPUT_FOLDER = "入力フォルダを選択";
inline constexpr const char* CHOOSE_OUTPUT_FOLDER = "出力フォルダを選択";
inline constexpr const char* CONFIRM_TITLE = "確認";
inline constexpr const char* OUTPUT_IS_INPUT = "出力フォルダが入力フォルダと同一です。\n";
inline constexpr const char* OUTPUT_INSIDE_INPUT = "出力フォルダが入力フォルダの中にあります。\n";
inline constexpr const char* OUTPUT_MAY_OVERWRITE = "処理結果の書き出し時に元ファイルを上書きする可能性があります。続行しますか？";
inline constexpr const char* ERROR_TITLE = "エラー";
inline constexpr const char* NO_INPUT_FOLDER = "入力フォルダを選択してください。";
inline constexpr const char* INPUT_FOLDER_MISSING = "入力フォルダが見つかりません：%1";
inline constexpr const char* SCANNING = "読み込み中...";
inline constexpr const char* INPUT_FOLDER_CHANGED = "入力フォルダが読み込み後に変更されています。もう一度「ファイルを読み込み」を押してください。";
inline constexpr const char* SCAN_PROGRESS = "読み込み中... %1 / %2";
inline constexpr const char* SCAN_STOPPED = "読み込みを中止しました。";
inline constexpr const char* SCAN_FAILED_STATUS = "読み込みに失敗しました。";
inline constexpr const char* SCAN_FAILED = "読み込み中にエラーが発生しました：\n%1";
inline constexpr const char* SCAN_DONE_EMPTY = "読み込み完了（対象となるファイルがありません）";
inline constexpr const char* SCAN_DONE = "読み込み完了";
// Text recognition, after the quick checks: the table is shown and filled in.
inline constexpr const char* RECOGNITION_PROGRESS = "文字認識中：%1 / %2 ページ";
inline constexpr const char* RECOGNITION_PROGRESS_THEN_WRITE = "文字認識中：%1 / %2 ページ（終わると書き出しを始めます）";
inline constexpr const char* RECOGNITION_STOPPING = "文字認識を中止しています...（読み取り中のページが終わると止まります）";
inline constexpr const char* RECOGNITION_STOPPING_THEN_WRITE =
    "文字認識を中止しています...（読み取り中のページが終わると書き出しを始めます）";
inline constexpr const char* RECOGNITION_STOPPED =
    "読み込み完了（文字認識は途中で中止しました。読み取っていないページは備考に記載しています）";

// The result table and its summary
inline constexpr const char* COLUMN_FILE_NAME = "ファイル名";
inline constexpr const char* COLUMN_CLASS = "分類";
inline constexpr const char* COLUMN_FORMAT = "検出形式";
inline constexpr const char* COLUMN_SIZE = "サイズ";
inline constexpr const char* COLUMN_FINDINGS = "検出事項";
inline constexpr const char* COLUMN_NOTES = "備考";
inline constexpr const char* SUMMARY_TOTAL = "合計 %1 件";
// The class comes first, then its count: "A" and 3 give 「A 3 件」.
inline constexpr const char* SUMMARY_CLASS = "%1 %2 件";
inline constexpr const char* CHECK_COLUMN = "対象";

// The merge checklist
inline constexpr const char* CHECKLIST_COUNT = "対象：%1 件";
inline constexpr const char* CHECKLIST_EXECUTE = "この内容で実行";
inline constexpr const char* CHECKLIST_CANCEL = "中止（結合しない）";

// The stamp position control
inline constexpr const char* STAMP_POSITION = "現在位置：上端から%1mm、右端から%2mm";
// The position is given as margins from the top right corner, so a larger figure moves the stamp
// down or to the left.
inline constexpr const char* STAMP_POSITION_TITLE = "スタンプ位置調整（右上からの余白）";
inline constexpr const char* STAMP_RESET = "リセット";

// The write
inline constexpr const char* OVERWRITE_TITLE = "上書きの確認";
inline constexpr const char* WRITE_TITLE = "書き出し";
inline constexpr const char* MERGE_INTO = "%1 へ結合（%2件）";
inline constexpr const char* MERGE_TITLE = "枝番ファイル結合の確認";
inline constexpr const char* MERGE_DESCRIPTION = "以下のファイル群は、同一の証拠番号（枝番違い）と判定されました。準備の手引の規定により、枝番のある証拠は1つのファイルにまとめて提出することが想定されています。結合するグループのチェックを入れたまま実行してください（外すと、そのグループは結合せず個別のまま書き出します）。";
inline constexpr const char* OVERSIZE_TITLE = "単体で200MBを超えるファイルがあります";
inline constexpr const char* WRITING = "書き出し中...";
inline constexpr const char* WRITING_PROGRESS = "書き出し中：%1 / %2 件目...";
inline constexpr const char* CHANGED_SOURCES_TITLE = "読み込み後に変更されたファイル";
inline constexpr const char* RECOGNITION_RUNNING_TITLE = "文字認識が終わっていません";
inline constexpr const char* RECOGNITION_RUNNING_QUESTION =
    "画像のみのページの文字認識がまだ終わっていません（%1 / %2 ページ）。\n"
    "文字認識が終わってから書き出しますか？\n"
    "（中止して書き出すと、まだ読み取っていないページは個人情報パターンの検出を行わないまま書き出し、"
    "そのことを備考とレポートに記載します）";
inline constexpr const char* WAIT_FOR_RECOGNITION = "文字認識が終わってから書き出す";
inline constexpr const char* WRITE_WITHOUT_RECOGNITION = "文字認識を中止して書き出す";
inline constexpr const char* CANCEL_BUTTON = "キャンセル";
inline constexpr const char* FOLDER_NOT_MADE = "フォルダ「%1」を作成できませんでした。";
inline constexpr const char* FILE_NOT_WRITTEN = "「%1」を書き出せませんでした。";
// The first two marks stand on lines of their own; %3 is the number of files written before the
// failure, which stay on disk.
inline constexpr const char* WRITE_FAILED = "%1\n%2\n\n書き出しを中止しました。それまでに書き出した %3 件はそのまま残し、レポートに記載します。";
inline constexpr const char* REPORT_NOT_WRITTEN = "レポート「%1」を書き出せませんでした。\n%2";
inline constexpr const char* WRITE_FAILED_STATUS = "エラーのため書き出しを中止しました（%1 / %2 件処理）";
inline constexpr const char* WRITE_STOPPED_STATUS = "書き出しを中止しました（%1 / %2 件処理）";
inline constexpr const char* WRITE_STOPPED_TITLE = "書き出しを中止しました";
inline constexpr const char* WRITE_DONE_STATUS = "書き出し完了（%1 件・%2 回分）";
inline constexpr const char* MULTI_BATCH_TITLE = "複数回に分けて提出する必要があります";
inline constexpr const char* WRITE_DONE_TITLE = "書き出し完了";
inline constexpr const char* FINDINGS_TITLE = "確認が必要な検出結果があります";
inline constexpr const char* OPEN_FOLDER_TITLE = "出力フォルダを開く";
inline constexpr const char* OPEN_FOLDER_QUESTION = "出力フォルダをエクスプローラーで開きますか？";

// The review of one item
inline constexpr const char* MERGED_SUFFIX = "（枝番ファイル結合）";
inline constexpr const char* PREVIEW_PASSWORD = "プレビュー非対応\n（パスワード付きファイル）";
inline constexpr const char* PREVIEW_MEDIA = "プレビュー非対応\n（音声・動画ファイル）";
inline constexpr const char* PREVIEW_FAILED = "プレビューを生成できませんでした";
inline constexpr const char* REVIEW_TITLE = "書き出し内容の確認";
inline constexpr const char* REVIEW_PROGRESS = "処理中：%1 / %2 件目";
inline constexpr const char* REVIEW_CONFIRM = "この内容で書き出す";
inline constexpr const char* REVIEW_ABORT = "書き出しを中止（残りは処理しません）";
inline constexpr const char* ZOOM_IN = "拡大表示";
inline constexpr const char* ZOOM_OUT = "全体表示";
inline constexpr const char* PREVIOUS_PAGE = "◀ 前のページ";
inline constexpr const char* NEXT_PAGE = "次のページ ▶";
// %1 occurs twice, so the link's target and its visible number are the same: 3 gives the target
// "3" under 「3ページ目」. Whatever handles the click gets the page as counted from 1, not a zero-based
// index.
inline constexpr const char* PAGE_LINK = "<a href=\"%1\">%1ページ目</a>";
inline constexpr const char* FINDING_PAGES = "該当ページを表示：";
inline constexpr const char* PAGE_OF = "%1 / %2 ページ";
// The preview's marks, each after a square of its colour (%1, as #rrggbb).
inline constexpr const char* MARK_ENTRY = "<span style=\"color:%1\">■</span> %2";
// This text and the next say opposite things about whether the covered text can still be read;
// swapping them would mislead the user about a redaction.
inline constexpr const char* MARK_HIDDEN_BOX = "文字が隠れている黒塗り";
inline constexpr const char* MARK_SHOWN_BOX = "文字が見えている塗り";
inline constexpr const char* MARK_PII = "個人情報の可能性";
inline constexpr const char* OUTPUT_NAME_CAPTION = "書き出すファイル名（変更できます）：";
// Promises that the password is neither saved nor put in the report, which binds any code that
// handles it.
inline constexpr const char* PASSWORD_PROMPT = "パスワードが分かる場合は入力してください。パスワードを解除したファイルを書き出します（パスワードは保存せず、レポートにも書きません）。";
inline constexpr const char* PASSWORD_PLACEHOLDER = "パスワード";
inline constexpr const char* PASSWORD_UNLOCK = "パスワードを解除して書き出す";
// Quotes REVIEW_CONFIRM word for word, so the two change together.
inline constexpr const char* PASSWORD_WRONG = "パスワードが違います。もう一度入力するか、「この内容で書き出す」でパスワード付きのまま書き出してください。";
inline constexpr const char* ABORT_TITLE = "書き出しの中止";
inline constexpr const char* LIST_SEPARATOR = "、";
// The message builders write the same bullet as a literal of their own, so a change here does not
// reach their lists.
inline constexpr const char* BULLET = "・";
inline constexpr const char* ABORT_QUESTION = "書き出しを中止しますか？\n（このファイルと残りのファイルは書き出しません）";

}  // namespace kelvra::window_text
