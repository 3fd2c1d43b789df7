#pragma once
// The main window: folder fields, the scan and its result table, and the
// button that starts the write.

#include <QColor>
#include <QMap>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "config.hpp"
#include "models.hpp"
#include "ui/dialog_service.hpp"
#include "ui/result_rows.hpp"
#include "ui/scan_controller.hpp"
#include "ui/wrapping_table.hpp"

class QCloseEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace kelvra::ui {

extern const QString WINDOW_TITLE;

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // Loads the configuration from its default place when none is given;
  // throws Error (CONFIG_) when that fails. `dialogs` and `scan` default to the
  // real dialogs and scan_folder.
  explicit MainWindow(std::optional<Config> config = std::nullopt, std::shared_ptr<DialogService> dialogs = nullptr,
                      ScanFunction scan = nullptr);
  ~MainWindow() override;

  const Config& config_obj() const { return config_obj_; }
  const std::optional<ScanResult>& scan_result() const { return scan_result_; }

  // The field texts without surrounding blanks; nothing when that is empty.
  std::optional<std::filesystem::path> input_folder() const;
  std::optional<std::filesystem::path> output_folder() const;

  static std::filesystem::path window_icon_path();

  WrappingTable* table() const { return table_; }

 public slots:
  void choose_input_dir();
  void choose_output_dir();
  void start_scan();
  void start_output_write();

 signals:
  // After the table and summary show a new result, or after a failed or
  // stopped scan has been reported. With pictures to recognise, the table
  // shows first the quick checks' records (quick_checks_shown), its rows
  // then replaced one by one (row_recognized), and scan_completed follows
  // the last.
  void scan_completed();
  void scan_failed();
  void quick_checks_shown();
  void row_recognized(int index);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // While files are being written the window stays open: closing asks the
  // write to stop after the file in hand, as 「中止」 does. Closing during
  // text recognition stops it (the pages being read are finished first).
  void closeEvent(QCloseEvent* event) override;

 private:
  bool _accept_drag(QDropEvent* event);
  void _drop_folder(QDropEvent* event, bool onto_output);
  // Yes to the question whether to go on with the input folder, or a folder
  // inside it, as output.
  bool _confirm_same_folder(const QString& output, const QString& input);
  // The checks the window makes before the write: the input field still
  // names the scanned folder, and an output field naming that folder is
  // confirmed. False when the write must not start.
  bool _write_may_start();
  void _build_widgets();
  QWidget* _build_folder_frame();
  void _set_window_icon();
  void _on_scan_progress(qint64 done, qint64 total);
  void _on_scan_finished(const std::shared_ptr<const ScanResult>& result, bool recognition_stopped);
  void _on_scan_failed(const QString& error_text);
  void _on_scan_stopped();
  void _on_quick_checks_done(const std::shared_ptr<const ScanResult>& result, qint64 pages);
  void _on_recognition_progress(qint64 done, qint64 total);
  void _on_record_recognized(qint64 index, const std::shared_ptr<const FileRecord>& record);
  // 「中止」 while a scan runs: the scan, or once the table shows, the recognition.
  void _request_scan_stop();
  // 「ファイルを書き出し」 while the pictures are still being read: wait, or stop
  // the recognition and write; either way the write starts when the scan ends.
  void _ask_write_during_recognition();
  void _show_recognition_status();
  // The buttons as they are while a scan runs, or after it.
  void _show_scanning(bool scanning);
  // 「中止」 during a write, or closing the window: the run stops before its
  // next file.
  void _request_write_stop();
  void _populate_table(const ScanResult& result);
  // A scan that failed after its quick checks leaves no records behind.
  void _drop_quick_records();
  // Row `index` and the summary show the record now in scan_result_.
  void _update_row(std::size_t index);
  // The row's cells alone, the summary left as it is.
  void _update_row_cells(std::size_t index);

  // Declared before the controller: its worker reads the configuration until
  // the controller's destructor has joined it.
  const Config config_obj_;
  std::shared_ptr<DialogService> dialogs_;
  std::optional<ScanResult> scan_result_;
  std::unique_ptr<ScanController> scanner_;

  QLineEdit* input_dir_edit_ = nullptr;
  QLineEdit* output_dir_edit_ = nullptr;
  QPushButton* scan_button_ = nullptr;
  QPushButton* write_button_ = nullptr;
  QPushButton* stop_scan_button_ = nullptr;  // shown while a scan runs
  QPushButton* stop_write_button_ = nullptr;  // shown while a file is being written
  QProgressBar* write_progress_ = nullptr;    // likewise, a busy bar
  bool writing_ = false;
  bool write_stop_requested_ = false;
  // The table shows the quick checks' records (their rows are replaced as
  // files are read, not the whole table); pictures are being read.
  bool table_shows_quick_records_ = false;
  // 「中止」 was pressed before the quick checks' table came: the worker may
  // have ended them already and go on to stop the recognition, but what the
  // user stopped was the scan.
  bool stopped_before_table_ = false;
  bool recognizing_ = false;
  bool recognition_stopping_ = false;
  qint64 pages_read_ = 0;
  qint64 pages_to_read_ = 0;
  // The user chose to write once the recognition has ended.
  bool write_after_scan_ = false;
  WrappingTable* table_ = nullptr;
  QLabel* summary_label_ = nullptr;
  QLabel* status_label_ = nullptr;
};

// The window with the configuration that `load` returns; when that fails,
// the error box titled "エラー" with the failure's message and nothing
// (someone who started the program by double-click has no console to read).
std::unique_ptr<MainWindow> open_main_window(const std::shared_ptr<DialogService>& dialogs,
                                             const std::function<Config()>& load = [] { return load_config(); });

}  // namespace kelvra::ui
