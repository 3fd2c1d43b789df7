#include "ui/main_window.hpp"

#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTableView>
#include <QUrl>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/os/filesystem.hpp"
#include "ui/screen_fit.hpp"
#include "ui/theme.hpp"
#include "ui/write_flow.hpp"
#include "wording/error_text.hpp"
#include "presentation/window_text.hpp"
#include "ui/ui_text.hpp"

namespace kelvra::ui {

// Set during static initialisation, whose order between source files is not fixed: another file's
// static initialiser must not read it.
const QString WINDOW_TITLE = ui_text(window_text::WINDOW_TITLE_TEXT);

namespace {

// Gives nothing for a blank field, so that callers can tell "not filled in" from a path: "
// D:\case " gives D:\case, while "   " gives nullopt. Whether the folder exists is not checked
// here.
std::optional<std::filesystem::path> _field_path(const QLineEdit* edit) {
  const QString text = edit->text().trimmed();
  if (text.isEmpty()) return std::nullopt;
  return platform::utf8_to_path(text.toStdString());
}

// Unlike _field_path, this turns blank text into an empty path, so the callers below test the
// field texts for emptiness before they compare folders.
std::filesystem::path _path_of(const QString& text) { return platform::utf8_to_path(text.trimmed().toStdString()); }

// The originals are at risk when the output folder is the input folder or
// lies inside it: the one rule of both front ends.
bool _output_endangers_input(const QString& output, const QString& input) {
  return platform::is_same_or_inside_folder(_path_of(output), _path_of(input));
}

// The folder that a drop names: a dropped folder itself, or the folder of a
// dropped file; nothing when the drop holds no local path.
std::optional<QString> _dropped_folder(const QMimeData* mime) {
  if (!mime || !mime->hasUrls()) return std::nullopt;
  // The first entry that leads to an existing folder wins and the rest are ignored, so dropping
  // several files from different folders picks one folder only. Web links are passed over.
  for (const QUrl& url : mime->urls()) {
    if (!url.isLocalFile()) continue;
    const QFileInfo info(url.toLocalFile());
    // A dropped file stands for the folder that holds it.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    // cleanPath works with forward slashes, so the native separators have to be put in last. On
    // Windows a dropped C:/data/a.pdf ends up as C:\data.
    if (QFileInfo(folder).isDir()) return QDir::toNativeSeparators(QDir::cleanPath(folder));
  }
  return std::nullopt;
}

}  // namespace

MainWindow::MainWindow(std::optional<Config> config, std::shared_ptr<DialogService> dialogs, ScanFunction scan)
    : QWidget(nullptr),
      config_obj_(config ? std::move(*config) : load_config()),
      dialogs_(dialogs ? std::move(dialogs) : std::make_shared<QtDialogService>()),
      scanner_(std::make_unique<ScanController>(config_obj_, std::move(scan))) {
  setObjectName("main_window");
  setWindowTitle(WINDOW_TITLE);
  _set_window_icon();
  fit_to_screen(this, QSize(1300, 700), QSize(900, 500));
  _build_widgets();
  // Folders dropped from the file manager: onto the output field they fill
  // it, anywhere else they become the input folder and are scanned.
  setAcceptDrops(true);
  for (QLineEdit* edit : {input_dir_edit_, output_dir_edit_}) edit->installEventFilter(this);
  connect(input_dir_edit_, &QLineEdit::returnPressed, this, &MainWindow::start_scan);

  connect(scanner_.get(), &ScanController::progress, this, &MainWindow::_on_scan_progress);
  connect(scanner_.get(), &ScanController::finished, this, &MainWindow::_on_scan_finished);
  connect(scanner_.get(), &ScanController::stopped, this, &MainWindow::_on_scan_stopped);
  connect(scanner_.get(), &ScanController::failed, this, &MainWindow::_on_scan_failed);
  connect(scanner_.get(), &ScanController::quick_checks_done, this, &MainWindow::_on_quick_checks_done);
  connect(scanner_.get(), &ScanController::recognition_progress, this, &MainWindow::_on_recognition_progress);
  connect(scanner_.get(), &ScanController::record_recognized, this, &MainWindow::_on_record_recognized);
}

// The members go first, in reverse order of declaration, and with them the controller; the child
// widgets are deleted afterwards by QWidget's own destructor.
MainWindow::~MainWindow() = default;

// The path returned from the source tree is not checked for existence, so a caller must be ready
// for a missing file, as _set_window_icon is.
std::filesystem::path MainWindow::window_icon_path() {
  const std::filesystem::path relative = std::filesystem::path("assets") / "Drosk_kelvraCheck.ico";
  // An installed or packed program carries its assets beside itself; a
  // development build takes them from the source tree.
  if (const auto exe = platform::executable_path()) {
    const auto beside = exe->parent_path() / relative;
    // With an error code, a folder that cannot be examined counts as having no icon instead of
    // throwing out of the constructor.
    std::error_code ec;
    if (std::filesystem::exists(beside, ec)) return beside;
  }
  return std::filesystem::path(KELVRA_SOURCE_DIR) / relative;
}

void MainWindow::_set_window_icon() {
  const std::filesystem::path ico = window_icon_path();
  std::filesystem::path png = ico;
  png.replace_extension(".png");
  // Linux desktops show the PNG more crisply; a file that is missing or that
  // Qt rejects leaves the default icon, without a message.
  for (const auto& candidate : {ico, png}) {
    std::error_code ec;
    if (!std::filesystem::exists(candidate, ec)) continue;
    const QIcon icon(ui_text(platform::path_to_utf8(candidate)));
    // A QIcon made from a path is not null even when the file cannot be decoded. A non-empty list
    // of sizes shows that an image was really read.
    if (!icon.availableSizes().isEmpty()) {
      setWindowIcon(icon);
      return;
    }
  }
}

QWidget* MainWindow::_build_folder_frame() {
  auto* frame = new QFrame(this);
  auto* grid = new QGridLayout(frame);
  grid->setContentsMargins(8, 8, 8, 8);
  // Label, field, "..." and the action button stand 4 pixels apart; a fifth,
  // empty column takes the width that is left.
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(0);

  const int entry_width = fontMetrics().horizontalAdvance(QLatin1Char('0')) * 60;
  const int dots_width = fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 8;

  auto add_folder_row = [&](int row, const QString& caption, QLineEdit*& edit, const QString& edit_name,
                            const QString& dots_name, void (MainWindow::*choose)(), QPushButton*& action,
                            const QString& action_text, const QString& action_name, void (MainWindow::*act)()) {
    auto* label = new QLabel(caption, frame);
    label->setContentsMargins(0, 2, 0, 2);
    grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    edit = new QLineEdit(frame);
    edit->setObjectName(edit_name);
    edit->setFixedWidth(entry_width);
    grid->addWidget(edit, row, 1);
    auto* dots = new QPushButton(QStringLiteral("..."), frame);
    dots->setObjectName(dots_name);
    dots->setFixedWidth(dots_width);
    connect(dots, &QPushButton::clicked, this, choose);
    grid->addWidget(dots, row, 2);
    action = new QPushButton(action_text, frame);
    action->setObjectName(action_name);
    action->setProperty(EMPHASIS_PROPERTY, true);
    connect(action, &QPushButton::clicked, this, act);
    grid->addWidget(action, row, 3);
    // Enter presses a focused button, as Space does (Qt does this only
    // inside dialogs by itself).
    for (QPushButton* button : {dots, action}) button->setAutoDefault(true);
  };
  auto add_hint = [&](int row, const QString& text) {
    auto* hint = new QLabel(text, frame);
    hint->setProperty(HINT_PROPERTY, true);
    hint->setContentsMargins(0, 2, 0, 6);
    grid->addWidget(hint, row, 0, 1, 4, Qt::AlignLeft);
  };

  add_folder_row(0, ui_text(window_text::INPUT_FOLDER_LABEL), input_dir_edit_, "input_dir_edit", "choose_input_button",
                 &MainWindow::choose_input_dir, scan_button_, ui_text(window_text::SCAN_BUTTON), "scan_button",
                 &MainWindow::start_scan);
  stop_scan_button_ = new QPushButton(ui_text(window_text::STOP_BUTTON), frame);
  stop_scan_button_->setObjectName("stop_scan_button");
  stop_scan_button_->setAutoDefault(true);
  stop_scan_button_->setVisible(false);
  connect(stop_scan_button_, &QPushButton::clicked, this, [this] { _request_scan_stop(); });
  grid->addWidget(stop_scan_button_, 0, 4, Qt::AlignLeft);
  add_hint(1, ui_text(window_text::SUBFOLDER_HINT));
  grid->addWidget(new QLabel(frame), 2, 0, 1, 4);
  add_folder_row(3, ui_text(window_text::OUTPUT_FOLDER_LABEL), output_dir_edit_, "output_dir_edit", "choose_output_button",
                 &MainWindow::choose_output_dir, write_button_, ui_text(window_text::WRITE_BUTTON), "write_button",
                 &MainWindow::start_output_write);
  add_hint(4, ui_text(window_text::WRITE_TARGET_HINT));
  grid->setColumnStretch(4, 1);
  return frame;
}

// Stacks the parts from top to bottom: folder frame, table, summary, separator, status row. It
// runs once, from the constructor; the widgets belong to the window through their parent, so the
// raw pointers in the members are never deleted by hand.
void MainWindow::_build_widgets() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(_build_folder_frame());

  table_ = new WrappingTable(this, RESULT_TABLE_COLUMNS, TAG_COLORS, QColor("#e8e8e8"), true);
  table_->setObjectName("result_table");
  auto* table_box = new QVBoxLayout();
  table_box->setContentsMargins(8, 8, 8, 8);
  table_box->addWidget(table_);
  // The table is the one part with a stretch factor, so extra window height goes to it.
  layout->addLayout(table_box, 1);

  summary_label_ = new QLabel(this);
  summary_label_->setObjectName("summary_label");
  summary_label_->setContentsMargins(8, 8, 8, 8);
  summary_label_->setTextFormat(Qt::PlainText);
  summary_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  summary_label_->setWordWrap(true);
  summary_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(summary_label_);

  auto* separator = new QFrame(this);
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Plain);
  layout->addWidget(separator);

  status_label_ = new QLabel(this);
  status_label_->setObjectName("status_label");
  status_label_->setContentsMargins(8, 4, 8, 4);
  status_label_->setTextFormat(Qt::PlainText);
  status_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // While a file is written: a busy bar (the engines report no fraction)
  // and 「中止」, which stops the run after that file.
  write_progress_ = new QProgressBar(this);
  write_progress_->setObjectName("write_progress");
  // An equal minimum and maximum of 0 is how Qt is asked for a moving bar without a percentage.
  write_progress_->setRange(0, 0);
  write_progress_->setTextVisible(false);
  write_progress_->setFixedWidth(160);
  // This class does not show the bar or the stop button itself: both start hidden and are passed
  // to the write flow in start_output_write.
  write_progress_->setVisible(false);
  stop_write_button_ = new QPushButton(ui_text(window_text::STOP_BUTTON), this);
  stop_write_button_->setObjectName("stop_write_button");
  stop_write_button_->setAutoDefault(true);
  stop_write_button_->setVisible(false);
  connect(stop_write_button_, &QPushButton::clicked, this, [this] { _request_write_stop(); });
  auto* status_row = new QHBoxLayout();
  status_row->setContentsMargins(0, 0, 8, 0);
  status_row->addWidget(status_label_, 1);
  status_row->addWidget(write_progress_);
  status_row->addWidget(stop_write_button_);
  layout->addLayout(status_row);
}

// Raises the flag and returns without waiting. The write flow reads the flag through its
// stop_requested callback, so calling this again, by closing the window twice for example, changes
// nothing. start_output_write resets the flag and the button for the next run.
void MainWindow::_request_write_stop() {
  write_stop_requested_ = true;
  stop_write_button_->setEnabled(false);
  status_label_->setText(ui_text(window_text::WRITE_STOPPING));
}

void MainWindow::_request_scan_stop() {
  stop_scan_button_->setEnabled(false);
  // A write waiting for the recognition waits no more: stopping is the user's answer.
  write_after_scan_ = false;
  recognition_stopping_ = recognizing_;
  if (!table_shows_quick_records_) stopped_before_table_ = true;
  status_label_->setText(ui_text(recognizing_ ? window_text::RECOGNITION_STOPPING : window_text::SCAN_STOPPING));
  scanner_->request_stop();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (writing_) {
    _request_write_stop();
    event->ignore();
    return;
  }
  // The window goes at once; its destructor waits for the pages in hand. A
  // write that waited for the recognition goes with it: closing is no
  // answer to write.
  write_after_scan_ = false;
  if (scanner_->is_running()) scanner_->request_stop();
  QWidget::closeEvent(event);
}

std::optional<std::filesystem::path> MainWindow::input_folder() const { return _field_path(input_dir_edit_); }

std::optional<std::filesystem::path> MainWindow::output_folder() const { return _field_path(output_dir_edit_); }

void MainWindow::choose_input_dir() {
  // A cancelled dialog leaves the field as it was. The choice only fills the field, whereas a
  // dropped folder also starts the scan.
  if (const auto folder = dialogs_->choose_folder(this, ui_text(window_text::CHOOSE_INPUT_FOLDER))) {
    input_dir_edit_->setText(*folder);
  }
}

// The question about the originals comes before the field is changed, so that "No" keeps the
// earlier output folder. The comparison is with the input field as it reads now; _write_may_start
// compares again, with the folder that was scanned.
void MainWindow::choose_output_dir() {
  const auto folder = dialogs_->choose_folder(this, ui_text(window_text::CHOOSE_OUTPUT_FOLDER));
  if (!folder) return;
  const QString input = input_dir_edit_->text().trimmed();
  if (!input.isEmpty() && _output_endangers_input(*folder, input) && !_confirm_same_folder(*folder, input)) return;
  output_dir_edit_->setText(*folder);
}

bool MainWindow::_confirm_same_folder(const QString& output, const QString& input) {
  // Chooses the wording only. For the input D:\case, the output D:\case gets the first sentence
  // and D:\case\out the second; the warning about overwriting follows either one.
  const bool same = platform::is_same_folder(_path_of(output), _path_of(input));
  return dialogs_->ask_yes_no(
      this, ui_text(window_text::CONFIRM_TITLE),
      (same ? ui_text(window_text::OUTPUT_IS_INPUT)
            : ui_text(window_text::OUTPUT_INSIDE_INPUT)) +
          ui_text(window_text::OUTPUT_MAY_OVERWRITE));
}

void MainWindow::start_scan() {
  if (scanner_->is_running()) return;
  const auto input_dir = input_folder();
  if (!input_dir) {
    dialogs_->show_error(this, ui_text(window_text::ERROR_TITLE), ui_text(window_text::NO_INPUT_FOLDER));
    return;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(*input_dir, ec)) {
    const QString shown = QDir::toNativeSeparators(ui_text(platform::path_to_utf8(*input_dir)));
    dialogs_->show_error(this, ui_text(window_text::ERROR_TITLE), ui_text(window_text::INPUT_FOLDER_MISSING).arg(shown));
    return;
  }
  // The focus goes to the table before the button is disabled, so that Qt
  // does not move it on into the output field (selecting its text), and it
  // is where the result will be read.
  table_->view()->setFocus(Qt::OtherFocusReason);
  _show_scanning(true);
  recognizing_ = false;
  recognition_stopping_ = false;
  table_shows_quick_records_ = false;
  stopped_before_table_ = false;
  write_after_scan_ = false;
  status_label_->setText(ui_text(window_text::SCANNING));
  table_->clear();
  summary_label_->clear();  // the previous folder's summary does not belong above an empty table
  scanner_->start(*input_dir);
}

// start_scan calls this with true and every slot that ends a scan with false. A new way of ending
// must do so too, or the scan and write buttons stay disabled. Enabling the stop button also
// undoes the disabling by a click in the previous scan.
void MainWindow::_show_scanning(bool scanning) {
  // Writing during a scan would write the previous folder's files.
  scan_button_->setEnabled(!scanning);
  write_button_->setEnabled(!scanning);
  stop_scan_button_->setEnabled(scanning);
  stop_scan_button_->setVisible(scanning);
}

// Compares folders, not texts, so another spelling of the scanned folder passes. If D:\a was
// scanned and the field now says D:\b, the write is refused, because the table still lists the
// files of D:\a.
bool MainWindow::_write_may_start() {
  if (!scan_result_) return true;  // the write flow's own first check reports it
  const QString input = input_dir_edit_->text().trimmed();
  const QString scanned = ui_text(platform::path_to_utf8(scan_result_->root));
  if (input.isEmpty() || !platform::is_same_folder(_path_of(input), scan_result_->root)) {
    dialogs_->show_error(this, ui_text(window_text::ERROR_TITLE),
                         ui_text(window_text::INPUT_FOLDER_CHANGED));
    return false;
  }
  // A path typed by hand is not compared when it is entered; the originals
  // are at stake only now.
  const QString output = output_dir_edit_->text().trimmed();
  // The output is held against the scanned folder, since its files are the ones to be read. An
  // empty output field passes here and reaches the write flow as nullopt.
  if (!output.isEmpty() && _output_endangers_input(output, scanned) && !_confirm_same_folder(output, scanned)) {
    return false;
  }
  return true;
}

void MainWindow::_ask_write_during_recognition() {
  const std::optional<int> choice = dialogs_->ask_choice(
      this, ui_text(window_text::RECOGNITION_RUNNING_TITLE),
      ui_text(window_text::RECOGNITION_RUNNING_QUESTION).arg(pages_read_).arg(pages_to_read_),
      {ui_text(window_text::WAIT_FOR_RECOGNITION), ui_text(window_text::WRITE_WITHOUT_RECOGNITION)},
      ui_text(window_text::CANCEL_BUTTON));
  // The recognition may have ended while the question was open: then the write starts now.
  if (!choice) return;
  if (!recognizing_) {
    start_output_write();
    return;
  }
  write_after_scan_ = true;
  write_button_->setEnabled(false);
  if (*choice == 1) {
    recognition_stopping_ = true;
    stop_scan_button_->setEnabled(false);
    scanner_->request_stop();
  }
  _show_recognition_status();
}

void MainWindow::start_output_write() {
  if (recognizing_) {
    _ask_write_during_recognition();
    return;
  }
  if (!_write_may_start()) return;
  writing_ = true;
  write_stop_requested_ = false;
  scan_button_->setEnabled(false);
  const auto restore = qScopeGuard([this] {
    writing_ = false;
    stop_write_button_->setEnabled(true);
    scan_button_->setEnabled(true);
  });
  WriteFlow flow(WriteFlowContext{.window = this,
                                  .config = config_obj_,
                                  .scan_result = scan_result_,
                                  .checked_states = table_->get_checked_states(),
                                  // The folder that was read, whatever spelling the field has now.
                                  .input_dir = scan_result_ ? std::optional(scan_result_->root) : std::nullopt,
                                  .output_dir = output_folder(),
                                  .write_button = write_button_,
                                  .status_label = status_label_,
                                  .dialogs = *dialogs_,
                                  .stop_button = stop_write_button_,
                                  .progress_bar = write_progress_,
                                  .stop_requested = [this] { return write_stop_requested_; }});
  flow.start_output_write();
}

void MainWindow::_on_scan_progress(qint64 done, qint64 total) {
  // The first arg() fills the lowest-numbered place marker and the second the next, so the text
  // needs two markers, with the finished count first.
  status_label_->setText(ui_text(window_text::SCAN_PROGRESS).arg(done).arg(total));
}

void MainWindow::_on_quick_checks_done(const std::shared_ptr<const ScanResult>& result, qint64 pages) {
  if (stopped_before_table_) return;  // the scan ends stopped when its outcome comes
  scan_result_ = *result;
  _populate_table(*scan_result_);
  table_shows_quick_records_ = true;
  if (pages == 0) return;  // the outcome follows at once
  recognizing_ = true;
  pages_read_ = 0;
  pages_to_read_ = pages;
  // The records can be looked at, ticked and written (after a question) while the pictures are read.
  write_button_->setEnabled(true);
  _show_recognition_status();
  emit quick_checks_shown();
}

void MainWindow::_show_recognition_status() {
  if (recognition_stopping_) {
    status_label_->setText(ui_text(write_after_scan_ ? window_text::RECOGNITION_STOPPING_THEN_WRITE
                                                     : window_text::RECOGNITION_STOPPING));
    return;
  }
  status_label_->setText(ui_text(write_after_scan_ ? window_text::RECOGNITION_PROGRESS_THEN_WRITE
                                                   : window_text::RECOGNITION_PROGRESS)
                             .arg(pages_read_)
                             .arg(pages_to_read_));
}

void MainWindow::_on_recognition_progress(qint64 done, qint64 total) {
  if (!recognizing_) return;
  pages_read_ = done;
  pages_to_read_ = total;
  _show_recognition_status();
}

void MainWindow::_on_record_recognized(qint64 index, const std::shared_ptr<const FileRecord>& record) {
  // Without the quick table, scan_result_ may still be the previous folder's.
  if (!table_shows_quick_records_ || !scan_result_ || index < 0 || static_cast<std::size_t>(index) >= scan_result_->records.size()) return;
  scan_result_->records[static_cast<std::size_t>(index)] = *record;
  _update_row(static_cast<std::size_t>(index));
  emit row_recognized(static_cast<int>(index));
}

void MainWindow::_on_scan_finished(const std::shared_ptr<const ScanResult>& result, bool recognition_stopped) {
  if (stopped_before_table_) {
    _on_scan_stopped();
    return;
  }
  _show_scanning(false);
  const bool shown = table_shows_quick_records_ && scan_result_ && scan_result_->records.size() == result->records.size();
  std::optional<ScanResult> before;
  if (shown) before = std::move(scan_result_);
  recognizing_ = false;
  recognition_stopping_ = false;
  table_shows_quick_records_ = false;
  scan_result_ = *result;
  if (before) {
    // The rows shown stay where the user left them (ticks, order): only those whose record changed are redone.
    for (std::size_t i = 0; i < scan_result_->records.size(); ++i) {
      if (!(before->records[i] == scan_result_->records[i])) _update_row_cells(i);
    }
    summary_label_->setText(summary_text(scan_result_->records));
    status_label_->setText(ui_text(recognition_stopped      ? window_text::RECOGNITION_STOPPED
                                   : result->records.empty() ? window_text::SCAN_DONE_EMPTY
                                                             : window_text::SCAN_DONE));
  } else {
    _populate_table(*scan_result_);
  }
  emit scan_completed();
  if (write_after_scan_) {
    write_after_scan_ = false;
    // After this handler: the write's dialogs run their own event loops.
    QTimer::singleShot(0, this, &MainWindow::start_output_write);
  }
}

void MainWindow::_on_scan_stopped() {
  stopped_before_table_ = false;
  _show_scanning(false);
  _drop_quick_records();
  status_label_->setText(ui_text(window_text::SCAN_STOPPED));
  emit scan_failed();
}

void MainWindow::_on_scan_failed(const QString& error_text) {
  _show_scanning(false);
  _drop_quick_records();
  status_label_->setText(ui_text(window_text::SCAN_FAILED_STATUS));
  dialogs_->show_error(this, ui_text(window_text::ERROR_TITLE),
                       ui_text(window_text::SCAN_FAILED).arg(error_text));
  emit scan_failed();
}

void MainWindow::_populate_table(const ScanResult& result) {
  // Rows are added one by one, so without this a second result would be appended to the first.
  table_->clear();
  for (std::size_t i = 0; i < result.records.size(); ++i) {
    const FileRecord& record = result.records[i];
    // Files of these two classes pass true for both flags of add_row. The other records are still
    // listed, with false, so the user sees that they were found.
    const bool selectable = record.classification == Classification::A_COMPLIANT ||
                            record.classification == Classification::B_NEEDS_FIX;
    // A new classification needs an entry in CLASSIFICATION_TAGS as well, because at() throws for
    // a missing key.
    table_->add_row(row_texts(record, config_obj_), CLASSIFICATION_TAGS.at(record.classification), selectable,
                    selectable, row_sort_keys(record, i));
  }
  summary_label_->setText(summary_text(result.records));
  status_label_->setText(result.records.empty() ? ui_text(window_text::SCAN_DONE_EMPTY)
                                                : ui_text(window_text::SCAN_DONE));
}

void MainWindow::_drop_quick_records() {
  recognizing_ = false;
  write_after_scan_ = false;
  if (!table_shows_quick_records_) return;
  // Records whose pictures were never read must not be written as checked.
  table_shows_quick_records_ = false;
  table_->clear();
  summary_label_->clear();
  scan_result_.reset();
}

void MainWindow::_update_row(std::size_t index) {
  _update_row_cells(index);
  summary_label_->setText(summary_text(scan_result_->records));
}

void MainWindow::_update_row_cells(std::size_t index) {
  const FileRecord& record = scan_result_->records[index];
  const bool selectable = record.classification == Classification::A_COMPLIANT ||
                          record.classification == Classification::B_NEEDS_FIX;
  table_->update_row(static_cast<int>(index), row_texts(record, config_obj_), CLASSIFICATION_TAGS.at(record.classification),
                     selectable, row_sort_keys(record, index));
}

// Only answers whether the drag is welcome and changes no field. The return value tells
// eventFilter whether to keep the event from the field; the window's own drag handlers ignore it.
bool MainWindow::_accept_drag(QDropEvent* event) {
  if (!_dropped_folder(event->mimeData())) return false;
  event->acceptProposedAction();
  return true;
}

void MainWindow::_drop_folder(QDropEvent* event, bool onto_output) {
  const auto folder = _dropped_folder(event->mimeData());
  if (!folder) return;
  event->acceptProposedAction();
  // No question about the originals is asked at this point; _write_may_start asks it when the
  // write begins.
  if (onto_output) {
    output_dir_edit_->setText(*folder);
    return;
  }
  input_dir_edit_->setText(*folder);
  start_scan();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) { _accept_drag(event); }

void MainWindow::dragMoveEvent(QDragMoveEvent* event) { _accept_drag(event); }

// Reached for drops outside the two fields, whose own drops eventFilter takes first when they name
// a folder.
void MainWindow::dropEvent(QDropEvent* event) { _drop_folder(event, false); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // The fields would otherwise take a dropped folder as text.
  if (watched == input_dir_edit_ || watched == output_dir_edit_) {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove:
        // Enter and move events both derive from QDropEvent, which makes the cast valid. A drag
        // without a folder, such as selected text, falls through to the field's normal handling.
        if (_accept_drag(static_cast<QDropEvent*>(event))) return true;
        break;
      case QEvent::Drop:
        // Tested here because _drop_folder does not report whether it found a folder, and
        // returning true for a drop without one would swallow dropped text.
        if (_dropped_folder(static_cast<QDropEvent*>(event)->mimeData())) {
          _drop_folder(static_cast<QDropEvent*>(event), watched == output_dir_edit_);
          return true;
        }
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Calls `load` inside the try block, so a failure to read the configuration and one to build the
// window end alike: an error box without a parent, then null, on which main returns 1. `dialogs`
// must not be null, as the handler uses it directly.
std::unique_ptr<MainWindow> open_main_window(const std::shared_ptr<DialogService>& dialogs,
                                             const std::function<Config()>& load) {
  try {
    return std::make_unique<MainWindow>(load(), dialogs);
  } catch (const std::exception& e) {
    dialogs->show_error(nullptr, ui_text(window_text::ERROR_TITLE), QString::fromStdString(wording::describe_error(e)));
    return nullptr;
  }
}

}  // namespace kelvra::ui
