#include "ui/write_review_dialog.hpp"

#include <QCheckBox>
#include <QColor>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QWheelEvent>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/os/filesystem.hpp"
#include "platform/qpdf/pdf_writer.hpp"
#include "presentation/preview.hpp"
#include "presentation/review_findings.hpp"
#include "ui/message_box.hpp"
#include "ui/screen_fit.hpp"
#include "ui/stamp_position_control.hpp"
#include "ui/theme.hpp"
#include "presentation/window_text.hpp"
#include "ui/ui_text.hpp"

namespace kelvra::ui {
namespace {

QString _file_name(const FileRecord& record) { return ui_text(platform::path_to_utf8(record.path.filename())); }

// A label beside a check box that wraps where the box's own text cannot, and
// toggles the box when clicked, as the box's text would.
class _ToggleOnClick : public QObject {
 public:
  // The filter belongs to parent, here the label it watches, and goes with it; the box is only
  // pointed to.
  _ToggleOnClick(QCheckBox* box, QObject* parent) : QObject(parent), box_(box) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Acts on release of the left button, and a disabled box ignores the click.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && box_->isEnabled()) {
      // toggle() emits toggled, the signal the dialog's slots are connected to, so a click on the
      // label refreshes the name and the preview just as a click on the box does.
      box_->toggle();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QCheckBox* box_;
};

// The detected items above the options, one per line, in the warning colour
// for a file that needs fixing.
QLabel* _findings_label(const std::vector<ReviewFindingBlock>& blocks, QWidget* parent) {
  QStringList html;
  for (const ReviewFindingBlock& block : blocks) {
    QStringList lines;
    // The label is rich text, so headings and items are escaped; otherwise a "<" in them would be
    // read as markup.
    if (!block.heading.empty()) lines << ui_text(block.heading).toHtmlEscaped();
    for (const std::string& item : block.items) lines << ui_text(window_text::BULLET) + ui_text(item).toHtmlEscaped();
    const QString color = block.warning ? QString::fromLatin1(WARNING_TEXT) : QString::fromLatin1(TEXT);
    // Both values go into one arg() call, which fills the two places at once; with chained calls a
    // "%2" inside the first text would be replaced too. A heading with two items becomes one block
    // of three lines.
    html << QStringLiteral("<div style=\"color:%1\">%2</div>").arg(color, lines.join(QStringLiteral("<br>")));
  }
  auto* label = new QLabel(html.join(QString()), parent);
  label->setObjectName("findings_label");
  label->setTextFormat(Qt::RichText);
  label->setWordWrap(true);
  label->setMaximumWidth(460);
  label->setContentsMargins(0, 8, 0, 8);
  return label;
}

// How far one press of an arrow moves the stamp.
constexpr double _POSITION_STEP_MM = 2.0;

// The source name, or for a merge item the members and the merged name.
QString _describe_item(const ReviewItem& item) {
  // Only a merge item has a merge_group to read, so is_merge() is asked before it is touched.
  const PlannedCopy& p = item.preliminary;
  if (!p.is_merge()) return _file_name(p.record);
  QStringList names;
  for (const BranchMember& m : p.merge_group->members) names << _file_name(m.record);
  return names.join(ui_text(window_text::LIST_SEPARATOR)) + QStringLiteral("\n→ ") + ui_text(p.output_filename) +
         ui_text(window_text::MERGED_SUFFIX);
}

// The sentence travels with each preview request, before it is known whether the page can be
// drawn. A password comes first, then a format without preview; what remains can only be a page
// that failed to draw.
QString _preview_placeholder_text(const FileRecord& record) {
  if (record.pdf_finding && record.pdf_finding->has_password) {
    return ui_text(window_text::PREVIEW_PASSWORD);
  }
  if (!record.support().preview) return ui_text(window_text::PREVIEW_MEDIA);
  return ui_text(window_text::PREVIEW_FAILED);
}

// The representative's own label for a merge item; the planned label otherwise.
std::optional<std::string> _stamp_label_for_preview(const ReviewItem& item) {
  // For a merge the label comes from the representative's match, not from the planned copy. Either
  // way it may be empty, and _refresh_preview then draws no stamp.
  const PlannedCopy& p = item.preliminary;
  if (p.is_merge()) return p.merge_group->representative().match.evidence_number_label();
  return p.stamp_label;
}

}  // namespace

// The two margins start at the configured values and then follow the arrows, while
// _evidence_stamp_config keeps the originals for _reset_stamp_position.
WriteReviewDialog::WriteReviewDialog(QWidget* parent, const ReviewItem& item, int index, int total,
                                     const FilenameConfig& filename_config,
                                     const EvidenceStampConfig& evidence_stamp_config, PreviewRenderer renderer)
    : QDialog(parent),
      _item(item),
      _filename_config(filename_config),
      _evidence_stamp_config(evidence_stamp_config),
      _stamp_label(_stamp_label_for_preview(item)),
      _stamp_margin_top_mm(evidence_stamp_config.margin_top_mm()),
      _stamp_margin_right_mm(evidence_stamp_config.margin_right_mm()),
      renderer_(std::move(renderer)) {
  setObjectName("write_review_dialog");
  setWindowTitle(ui_text(window_text::REVIEW_TITLE));
  setModal(true);
  fit_to_screen(this, QSize(950, 650), QSize(800, 500));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // Index is shown as passed, with nothing added, so the caller has to count from 1.
  auto* progress = new QLabel(ui_text(window_text::REVIEW_PROGRESS).arg(index).arg(total), this);
  progress->setObjectName("progress_label");
  QFont progress_font = progress->font();
  progress_font.setPointSize(11);
  progress_font.setBold(true);
  progress->setFont(progress_font);
  progress->setContentsMargins(12, 12, 12, 0);
  layout->addWidget(progress);

  auto* description = new QLabel(_describe_item(item), this);
  description->setObjectName("description_label");
  // Plain text, so that characters in a file name are never taken for markup.
  description->setTextFormat(Qt::PlainText);
  description->setWordWrap(true);
  // The maximum width includes the label's own margins: 920 for the text plus 12 on the left and
  // 12 on the right.
  description->setMaximumWidth(920 + 24);
  description->setContentsMargins(12, 2, 12, 10);
  layout->addWidget(description);

  auto* body = new QHBoxLayout;
  body->setContentsMargins(12, 0, 12, 0);
  body->setSpacing(12);
  // The preview is built first so that the options' watches can refresh it.
  auto* preview_pane = new QWidget(this);
  preview_pane->setFixedWidth(440);
  // Sets _page_count as well, which _add_page_links reads while the options are built.
  _build_preview(preview_pane);
  // The options are built second but added first, which puts them on the left; they take the width
  // that the fixed preview pane leaves.
  body->addWidget(_build_options(this), 1);
  body->addWidget(preview_pane);
  layout->addLayout(body, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(12, 12, 12, 12);
  buttons->setSpacing(6);
  buttons->addStretch(1);
  auto* confirm = new QPushButton(ui_text(window_text::REVIEW_CONFIRM), this);
  confirm->setObjectName("confirm_button");
  // Until this point _check_name has no button to switch. Its first run, during _build_options,
  // compares the proposal with itself, so the button rightly starts enabled.
  _confirm_button = confirm;
  auto* abort = new QPushButton(ui_text(window_text::REVIEW_ABORT), this);
  abort->setObjectName("abort_button");
  // Enter confirms; on the focused abort button it aborts, as Space does.
  for (QPushButton* b : {confirm, abort}) b->setAutoDefault(true);
  confirm->setDefault(true);
  buttons->addWidget(confirm);
  buttons->addWidget(abort);
  layout->addLayout(buttons);
  connect(confirm, &QPushButton::clicked, this, &WriteReviewDialog::_on_confirm);
  connect(abort, &QPushButton::clicked, this, &WriteReviewDialog::_on_abort);

  // The first picture is asked for only now, when the stamp box exists and its default state can
  // be read.
  _refresh_preview();
}

// Builds the scroll area, then as many controls as the page count calls for: none for a
// placeholder, zoom alone for one page, zoom and page turning for two or more. The other methods
// test these pointers before using them.
void WriteReviewDialog::_build_preview(QWidget* pane) {
  auto* pane_layout = new QVBoxLayout(pane);
  pane_layout->setContentsMargins(0, 0, 0, 0);
  _preview_scroll = new QScrollArea(pane);
  _preview_scroll->setObjectName("preview_scroll");
  _preview_scroll->setFrameShape(QFrame::NoFrame);
  _preview_scroll->setAlignment(Qt::AlignCenter);
  // The preview fills the viewport while not zoomed; _set_zoomed turns this off so that the page
  // can grow past the viewport and be scrolled.
  _preview_scroll->setWidgetResizable(true);
  _preview_label = new PreviewPane(_preview_scroll, renderer_);
  _preview_scroll->setWidget(_preview_label);
  // Lets eventFilter see a wheel turn before the scroll area scrolls with it.
  _preview_scroll->viewport()->installEventFilter(this);
  pane_layout->addWidget(_preview_scroll, 1);
  const int pages = preview_page_count(_item.preview_record);
  // Kept at 1 or more even for a placeholder, because _turn_page clamps to the range 0 to
  // _page_count - 1, which must not be empty.
  _page_count = std::max(pages, 1);
  if (pages == 0) return;  // a placeholder sentence: nothing to zoom or turn
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 4, 0, 0);
  pane_layout->addLayout(row);
  _zoom_button = new QPushButton(ui_text(window_text::ZOOM_IN), pane);
  _zoom_button->setObjectName("zoom_button");
  _zoom_button->setCheckable(true);
  connect(_zoom_button, &QPushButton::toggled, this, &WriteReviewDialog::_set_zoomed);
  if (_page_count < 2) {
    row->addStretch(1);
    row->addWidget(_zoom_button);
    return;
  }
  _previous_page = new QPushButton(ui_text(window_text::PREVIOUS_PAGE), pane);
  _previous_page->setObjectName("previous_page_button");
  _next_page = new QPushButton(ui_text(window_text::NEXT_PAGE), pane);
  _next_page->setObjectName("next_page_button");
  _page_label = new QLabel(pane);
  _page_label->setObjectName("page_label");
  _page_label->setAlignment(Qt::AlignCenter);
  row->addWidget(_previous_page);
  row->addWidget(_page_label, 1);
  row->addWidget(_next_page);
  row->addWidget(_zoom_button);
  connect(_previous_page, &QPushButton::clicked, this, [this] { _turn_page(-1); });
  connect(_next_page, &QPushButton::clicked, this, [this] { _turn_page(+1); });
  // Page Up and Page Down turn the pages wherever the focus is.
  auto* up = new QShortcut(QKeySequence(Qt::Key_PageUp), this);
  auto* down = new QShortcut(QKeySequence(Qt::Key_PageDown), this);
  connect(up, &QShortcut::activated, this, [this] { _turn_page(-1); });
  connect(down, &QShortcut::activated, this, [this] { _turn_page(+1); });
  // A step of 0 stays on the page: it fills in the page label and sets the two buttons without
  // asking for a picture, which the constructor does at its end.
  _turn_page(0);
}

// Offers a link for each page with a finding that the preview can reach; with fewer than two pages
// there is nowhere to go. Pages are numbered from 1 here, while _page_index counts from 0.
void WriteReviewDialog::_add_page_links(QWidget* parent, QVBoxLayout* layout) {
  if (_page_count < 2) return;
  QStringList links;
  for (const int page : finding_pages(_item.preview_record)) {
    // A finding may lie beyond the pages the preview offers; a link to it would only land on the
    // last one.
    if (page > _page_count) continue;
    links << ui_text(window_text::PAGE_LINK).arg(page);
  }
  if (links.isEmpty()) return;
  auto* label = new QLabel(ui_text(window_text::FINDING_PAGES) + links.join(ui_text(window_text::LIST_SEPARATOR)), parent);
  label->setObjectName("finding_pages_label");
  label->setTextFormat(Qt::RichText);
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  label->setWordWrap(true);
  label->setMaximumWidth(460);
  label->setContentsMargins(0, 0, 0, 8);
  // The link's target has to be the bare page number. _turn_page takes a step, so the target is
  // turned into a difference: from page 2 (index 1) a link to page 5 gives 5 - 1 - 1 = 3, which
  // leads to index 4, the fifth page.
  connect(label, &QLabel::linkActivated, this, [this](const QString& page) { _turn_page(page.toInt() - 1 - _page_index); });
  layout->addWidget(label);
}

// What the colours on the preview mean, for the marks this file can have.
void WriteReviewDialog::_add_mark_legend(QWidget* parent, QVBoxLayout* layout) {
  const FileRecord& record = _item.preview_record;
  bool hidden = false;
  bool shown = false;
  if (record.redaction_finding) {
    for (const CoveredBox& box : record.redaction_finding->covered_boxes) {
      (box.verdict == CoveredTextVerdict::SHOWN ? shown : hidden) = true;
    }
  }
  // Matches in a text layer are marked where the page is shown; those in
  // recognised text where the scan kept their places.
  const bool pii = record.pii_finding && (!record.pii_finding->recognized_places.empty() ||
                                          std::ranges::any_of(record.pii_finding->matches, [](const PiiMatch& m) {
                                            return m.source == PiiSource::PDF_TEXT;
                                          }));
  QStringList entries;
  const auto entry = [&](platform::Rgb8 colour, const char* meaning) {
    entries << ui_text(window_text::MARK_ENTRY)
                   .arg(QColor(colour.r, colour.g, colour.b).name(), ui_text(meaning).toHtmlEscaped());
  };
  if (hidden) entry(PREVIEW_HIDDEN_BOX_COLOR, window_text::MARK_HIDDEN_BOX);
  if (shown) entry(PREVIEW_SHOWN_BOX_COLOR, window_text::MARK_SHOWN_BOX);
  if (pii && !_item.pii_patterns.empty()) entry(PREVIEW_PII_MARK_COLOR, window_text::MARK_PII);
  if (entries.isEmpty()) return;
  auto* label = new QLabel(entries.join("&nbsp;&nbsp;&nbsp;"), parent);
  label->setObjectName("mark_legend_label");
  label->setTextFormat(Qt::RichText);
  label->setWordWrap(true);
  label->setMaximumWidth(460);
  label->setContentsMargins(0, 0, 0, 8);
  layout->addWidget(label);
}

// The button's checked state is the one record of the zoom. A call that differs from it, as from
// the wheel, first changes the button, and the toggled signal brings it back here with both in
// agreement; the work is then done once. Without a zoom button there is nothing to zoom.
void WriteReviewDialog::_set_zoomed(bool zoomed) {
  if (!_zoom_button) return;
  if (_zoom_button->isChecked() != zoomed) {
    _zoom_button->setChecked(zoomed);  // comes back here through toggled
    return;
  }
  _zoom_button->setText(zoomed ? ui_text(window_text::ZOOM_OUT) : ui_text(window_text::ZOOM_IN));
  _preview_scroll->setWidgetResizable(!zoomed);
  _preview_label->set_actual_size(zoomed);
  // The picture is requested again because the size limits in the request depend on the zoom.
  _refresh_preview();
}

// Ctrl with the wheel zooms, upwards in and downwards out, and the event is consumed so that the
// page does not scroll as well. A purely sideways turn has a y of 0 and passes through, as does
// the wheel without Ctrl.
bool WriteReviewDialog::eventFilter(QObject* watched, QEvent* event) {
  if (_preview_scroll && watched == _preview_scroll->viewport() && event->type() == QEvent::Wheel) {
    const auto* wheel = static_cast<QWheelEvent*>(event);
    if (wheel->modifiers().testFlag(Qt::ControlModifier) && wheel->angleDelta().y() != 0) {
      _set_zoomed(wheel->angleDelta().y() > 0);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Moves by a relative step and stops at the ends. With 3 pages and index 2, a step of +1 gives
// clamp(3, 0, 2) = 2: nothing has moved, so no new picture is requested.
void WriteReviewDialog::_turn_page(int step) {
  const int page = std::clamp(_page_index + step, 0, _page_count - 1);
  const bool moved = page != _page_index;
  _page_index = page;
  if (_page_label) _page_label->setText(ui_text(window_text::PAGE_OF).arg(page + 1).arg(_page_count));
  if (_previous_page) _previous_page->setEnabled(page > 0);
  if (_next_page) _next_page->setEnabled(page + 1 < _page_count);
  if (moved) _refresh_preview();
}

// Builds the left pane from top to bottom. The order matters beyond the looks: the name row and
// the stamp controls both work on the boxes in _choice_vars, so the option loop must have run
// before them.
QWidget* WriteReviewDialog::_build_options(QWidget* parent) {
  auto* pane = new QWidget(parent);
  pane->setObjectName("options_pane");
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  const std::vector<ReviewOption> options = build_review_options(_item, _filename_config);
  const std::vector<ReviewFindingBlock> findings = review_findings(_item);
  if (!findings.empty()) layout->addWidget(_findings_label(findings, pane));
  _add_page_links(pane, layout);
  _add_mark_legend(pane, layout);
  // The closing sentence depends on whether there are findings and whether there are options, and
  // may be absent.
  if (const auto closing = review_closing_text(!findings.empty(), !options.empty())) {
    auto* none = new QLabel(ui_text(*closing), pane);
    none->setObjectName("no_options_label");
    none->setWordWrap(true);
    none->setMaximumWidth(460);
    none->setContentsMargins(0, 8, 0, 8);
    layout->addWidget(none);
  }
  for (const ReviewOption& option : options) {
    auto* row = new QWidget(pane);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 6, 0, 6);
    row_layout->setSpacing(4);
    auto* box = new QCheckBox(row);
    box->setObjectName(ui_text("option_" + option.key));
    // Set before any slot is connected, so the default state triggers neither a preview nor a name
    // check.
    box->setChecked(option.default_checked);
    auto* text = new QLabel(ui_text(option.label), row);
    text->setObjectName(ui_text("option_label_" + option.key));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setMaximumWidth(440);
    text->installEventFilter(new _ToggleOnClick(box, text));
    row_layout->addWidget(box, 0, Qt::AlignTop);
    // Without an alignment the label takes the row's width and the layout
    // asks it for the height of its wrapped lines.
    row_layout->addWidget(text, 1);
    layout->addWidget(row);
    // The option's key ties the box to its choice: _choices() returns the states under these keys,
    // and "stamp" is looked up by name further on.
    _choice_vars[option.key] = box;
    // Of the options, only the stamp enters the preview request; the others change the name at
    // most and need no new picture.
    if (option.key == "stamp") connect(box, &QCheckBox::toggled, this, &WriteReviewDialog::_refresh_preview);
  }
  const FileRecord& record = _item.preliminary.record;
  // The password row is for a single PDF found to have a password; a merge item never gets one.
  if (!_item.preliminary.is_merge() && record.support().family == FormatFamily::PDF && record.pdf_finding &&
      record.pdf_finding->has_password) {
    _build_password_row(pane, layout);
  }
  _build_name_row(pane, layout);
  if (_choice_vars.contains("stamp")) {
    _build_position_controls(pane, layout);
    // The arrows act only on a stamp that will be written; the offset is
    // kept while the box is clear.
    QCheckBox* stamp = _choice_vars.at("stamp");
    _position_controls->set_buttons_enabled(stamp->isChecked());
    connect(stamp, &QCheckBox::toggled, _position_controls, &StampPositionControl::set_buttons_enabled);
  }
  layout->addStretch(1);
  return pane;
}

void WriteReviewDialog::_build_name_row(QWidget* parent, QVBoxLayout* layout) {
  auto* caption = new QLabel(ui_text(window_text::OUTPUT_NAME_CAPTION), parent);
  caption->setContentsMargins(0, 8, 0, 2);
  layout->addWidget(caption);
  _name_field = new QLineEdit(parent);
  _name_field->setObjectName("output_name_edit");
  _name_field->setMaximumWidth(460);
  layout->addWidget(_name_field);
  _name_problem = new QLabel(parent);
  _name_problem->setObjectName("output_name_problem");
  _name_problem->setStyleSheet(QStringLiteral("color:%1").arg(QString::fromLatin1(WARNING_TEXT)));
  _name_problem->setWordWrap(true);
  _name_problem->setMaximumWidth(460);
  _name_problem->setVisible(false);
  layout->addWidget(_name_problem);
  // textEdited reports only the user's typing, not setText, so filling in a proposal does not
  // count as an edit.
  connect(_name_field, &QLineEdit::textEdited, this, [this] {
    _name_edited = true;
    _check_name();
  });
  // Any option may change the proposed name, so each box is watched. A box added to _choice_vars
  // after this loop would not be.
  for (const auto& [key, box] : _choice_vars) {
    connect(box, &QCheckBox::toggled, this, &WriteReviewDialog::_update_proposed_name);
  }
  _update_proposed_name();
}

ReviewChoices WriteReviewDialog::_choices() const {
  ReviewChoices choices;
  for (const auto& [key, box] : _choice_vars) choices[key] = box->isChecked();
  return choices;
}

// The field follows the options until the user types in it. From then on the typed text stays and
// is only checked again, against the new proposal.
void WriteReviewDialog::_update_proposed_name() {
  if (_name_edited) {
    _check_name();  // the extension to keep may have changed with the options
    return;
  }
  _name_field->setText(ui_text(apply_review_choices(_item, _choices(), _filename_config).output_filename));
  _check_name();
}

// Compares the typed name with what the current options would propose. The unchanged proposal
// passes without a check; for anything else the problem, if there is one, is shown under the field
// and confirming is blocked until it is gone.
void WriteReviewDialog::_check_name() {
  const std::string proposed = apply_review_choices(_item, _choices(), _filename_config).output_filename;
  const std::string typed = _name_field->text().toStdString();
  const std::optional<std::string> problem =
      typed == proposed ? std::nullopt : output_name_problem(typed, proposed, _filename_config);
  _name_problem->setText(problem ? ui_text(*problem) : QString());
  _name_problem->setVisible(problem.has_value());
  if (_confirm_button) _confirm_button->setEnabled(!problem);
}

void WriteReviewDialog::_build_password_row(QWidget* parent, QVBoxLayout* layout) {
  auto* prompt = new QLabel(ui_text(window_text::PASSWORD_PROMPT),
                            parent);
  prompt->setWordWrap(true);
  prompt->setMaximumWidth(460);
  prompt->setContentsMargins(0, 8, 0, 4);
  layout->addWidget(prompt);
  auto* row = new QWidget(parent);
  auto* row_layout = new QHBoxLayout(row);
  row_layout->setContentsMargins(0, 0, 0, 0);
  row_layout->setSpacing(6);
  _password_field = new QLineEdit(row);
  _password_field->setObjectName("password_field");
  _password_field->setEchoMode(QLineEdit::Password);
  _password_field->setPlaceholderText(ui_text(window_text::PASSWORD_PLACEHOLDER));
  auto* unlock = new QPushButton(ui_text(window_text::PASSWORD_UNLOCK), row);
  unlock->setObjectName("unlock_button");
  unlock->setAutoDefault(false);
  row_layout->addWidget(_password_field, 1);
  row_layout->addWidget(unlock);
  layout->addWidget(row);
  _password_message = new QLabel(parent);
  _password_message->setObjectName("password_message");
  _password_message->setWordWrap(true);
  _password_message->setMaximumWidth(460);
  _password_message->setStyleSheet(QStringLiteral("color:%1").arg(QString::fromLatin1(WARNING_TEXT)));
  _password_message->hide();
  layout->addWidget(_password_message);
  connect(unlock, &QPushButton::clicked, this, &WriteReviewDialog::_on_unlock);
  // Enter in the field tries the password rather than writing the file as it is.
  connect(_password_field, &QLineEdit::returnPressed, this, &WriteReviewDialog::_on_unlock);
}

// Tries the password on the source file. If it opens, the dialog closes as if confirmed, with the
// password attached to the result; if not, the dialog stays with a message and an empty field, and
// result_ is untouched.
void WriteReviewDialog::_on_unlock() {
  if (!_password_field) return;
  // A name that may not be written is put right first, the password kept.
  std::optional<PlannedCopy> final_item = _final_item();
  if (!final_item) return;
  auto password = std::make_shared<const PdfPassword>(_password_field->text().toStdString());
  // The field holds it no longer than this try.
  _password_field->clear();
  bool opens = false;
  try {
    // An empty password is never tried. A read that throws ends in the same message as a wrong
    // password.
    opens = !password->text().empty() && platform::pdf_password_opens(_item.preliminary.record.path, password->text());
  } catch (const std::exception&) {
    opens = false;  // a file that no longer reads: written as it is, as before
  }
  if (!opens) {
    _password_message->setText(ui_text(window_text::PASSWORD_WRONG));
    _password_message->show();
    _password_field->setFocus();
    return;
  }
  result_ = std::move(final_item);
  // Attached after the move, since _final_item builds the copy from the options, margins and name
  // and knows nothing of the password.
  result_->open_password = std::move(password);
  done(QDialog::Accepted);
}

// Called only when the stamp option is offered; for other items _position_controls is not made,
// which is why _update_position_label tests it.
void WriteReviewDialog::_build_position_controls(QWidget* parent, QVBoxLayout* layout) {
  _position_controls = new StampPositionControl(parent);
  layout->addSpacing(10);
  layout->addWidget(_position_controls);
  layout->addSpacing(6);
  _update_position_label();
  connect(_position_controls, &StampPositionControl::move_requested, this,
          &WriteReviewDialog::_adjust_stamp_position);
  connect(_position_controls, &StampPositionControl::reset_requested, this,
          &WriteReviewDialog::_reset_stamp_position);
}

void WriteReviewDialog::_update_position_label() {
  if (_position_controls) _position_controls->show_position(_stamp_margin_top_mm, _stamp_margin_right_mm);
}

// dx counts steps to the right and dy steps down, while the margins are measured from the right
// and top edges, hence the opposite signs. From a right margin of 10 mm, dx = 1 gives 10 - 2 = 8
// mm. Neither margin goes below 0: from 1 mm the same press gives 0, and one press back then gives
// 2, not 1.
void WriteReviewDialog::_adjust_stamp_position(int dx, int dy) {
  _stamp_margin_right_mm = std::max(0.0, _stamp_margin_right_mm - dx * _POSITION_STEP_MM);
  _stamp_margin_top_mm = std::max(0.0, _stamp_margin_top_mm + dy * _POSITION_STEP_MM);
  _update_position_label();
  _refresh_preview();
}

void WriteReviewDialog::_reset_stamp_position() {
  _stamp_margin_top_mm = _evidence_stamp_config.margin_top_mm();
  _stamp_margin_right_mm = _evidence_stamp_config.margin_right_mm();
  _update_position_label();
  _refresh_preview();
}

// The configured stamp with the margins as moved here. _final_item passes the same two margins on,
// so the preview and the written file are given the same position.
EvidenceStampConfig WriteReviewDialog::effective_stamp_config() const {
  return _evidence_stamp_config.with_margins(_stamp_margin_top_mm, _stamp_margin_right_mm);
}

// An item that was not offered the stamp option counts as not chosen.
bool WriteReviewDialog::_stamp_chosen() const {
  const auto it = _choice_vars.find("stamp");
  return it != _choice_vars.end() && it->second->isChecked();
}

// Builds a complete request from the present page, zoom, stamp box and margins, so it must be
// called after the state has changed, not before.
void WriteReviewDialog::_refresh_preview() {
  PreviewRequest request{.record = _item.preview_record,
                         .placeholder = _preview_placeholder_text(_item.preview_record),
                         .page_index = _page_index,
                         .pii_patterns = _item.pii_patterns};
  if (_zoom_button && _zoom_button->isChecked()) {
    // Read closely: the page at the rendering's own resolution, within a bound.
    request.max_width = PREVIEW_ZOOMED_MAX_SIDE;
    request.max_height = PREVIEW_ZOOMED_MAX_SIDE;
  }
  // Both are needed: a ticked box without a label would leave nothing to draw.
  if (_stamp_chosen() && _stamp_label) {
    request.stamp_label = _stamp_label;
    request.stamp_config = effective_stamp_config();
  }
  _preview_label->request(std::move(request));
}

// Turns the dialog's state into the copy to be written, or returns nothing if the typed name has a
// problem. The name is checked again here, against the proposal of this moment, so that both ways
// of accepting, confirm and unlock, go through the same test.
std::optional<PlannedCopy> WriteReviewDialog::_final_item() {
  PlannedCopy item = apply_review_choices(_item, _choices(), _filename_config,
                                          std::make_pair(_stamp_margin_top_mm, _stamp_margin_right_mm));
  const std::string typed = _name_field->text().toStdString();
  if (typed == item.output_filename) return item;
  if (output_name_problem(typed, item.output_filename, _filename_config)) {
    _check_name();  // says what is wrong; the dialog stays
    return std::nullopt;
  }
  // The choices are applied first and the typed name last, so it replaces the proposed one and the
  // rest of the copy stays.
  return item.with_output_filename(typed);
}

void WriteReviewDialog::_on_confirm() {
  // Empty when the name is refused; the dialog then stays open with the problem shown.
  result_ = _final_item();
  if (result_) done(QDialog::Accepted);
}

void WriteReviewDialog::_on_abort() {
  result_.reset();
  // Calls done() directly, since reject() is overridden below and would ask the question.
  done(QDialog::Rejected);
}

// Qt comes here for Escape and for closing the window, where an abort could be an accident, so it
// is confirmed first, with No as the default. On No nothing happens and the dialog stays. The
// abort button goes straight to _on_abort. ask_abort_, when set, answers in place of the message
// box.
void WriteReviewDialog::reject() {
  const bool abort = ask_abort_ ? ask_abort_()
                                : show_message(this, QMessageBox::Question, ui_text(window_text::ABORT_TITLE),
                                               ui_text(window_text::ABORT_QUESTION),
                                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
  if (abort) _on_abort();
}

// Blocks until the dialog is closed. The result holds the copy as confirmed, with its password if
// one was unlocked, and is empty after an abort.
std::optional<PlannedCopy> review_and_confirm(QWidget* parent, const ReviewItem& item, int index, int total,
                                              const FilenameConfig& filename_config,
                                              const EvidenceStampConfig& evidence_stamp_config) {
  WriteReviewDialog dialog(parent, item, index, total, filename_config, evidence_stamp_config);
  dialog.exec();
  return dialog.result();
}

}  // namespace kelvra::ui
