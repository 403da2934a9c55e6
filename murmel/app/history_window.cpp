/*
 * Builds the history dialog around a HistoryModel and calls its seams for everything outside the
 * window. open_window reloads only a hidden window: _reload clears the model, opens a
 * HistoryReader, reads FIRST_ENTRIES at once and lets the zero-interval more_ timer read
 * CHUNK_ENTRIES per tick until the reader is dropped. The buttons act on the list's current row,
 * and _update_buttons enables them to match it. When the kept seam is set, a second section lists
 * the kept recordings, rebuilt from that seam every KEPT_REFRESH_MS while the window shows.
 */
#include "murmel/app/history_window.h"

#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "murmel/app/dialogs.h"
#include "murmel/base/log.h"
#include "murmel/texts/texts.h"

namespace murmel {

namespace {

constexpr int KEPT_REFRESH_MS = 2000;

QString qs(const char* s) { return QString::fromUtf8(s); }

QPushButton* button(const char* label, QWidget* parent) {
    auto* b = new QPushButton(qs(label), parent);
    b->setAccessibleName(qs(label));
    b->setAutoDefault(false);  // Enter means the window's default button, wherever the focus is
    return b;
}

}  // namespace

HistoryWindow::HistoryWindow(HistoryWindowSeams seams, QWidget* parent)
    : QDialog(parent), seams_(std::move(seams)) {
    setWindowTitle(qs(texts::HISTORY_TITLE));
    setAccessibleName(qs(texts::HISTORY_TITLE));
    resize(640, 520);
    auto* layout = new QVBoxLayout(this);

    auto* search_row = new QHBoxLayout;
    auto* search_label = new QLabel(qs(texts::HISTORY_SEARCH), this);
    search_ = new QLineEdit(this);
    search_->setAccessibleName(qs(texts::HISTORY_SEARCH));
    search_->setClearButtonEnabled(true);
    search_label->setBuddy(search_);
    search_row->addWidget(search_label);
    search_row->addWidget(search_, 1);
    layout->addLayout(search_row);

    list_ = new QListView(this);
    list_->setAccessibleName(qs(texts::HISTORY_LIST));
    list_->setModel(&model_);
    list_->setUniformItemSizes(true);  // no per-row measuring: large histories scroll at once
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setWordWrap(false);
    layout->addWidget(list_, 3);

    auto* actions = new QHBoxLayout;
    copy_ = button(texts::HISTORY_COPY, this);
    paste_ = button(texts::HISTORY_PASTE, this);
    paste_->setDefault(true);
    delete_ = button(texts::HISTORY_DELETE, this);
    actions->addWidget(copy_);
    actions->addWidget(paste_);
    actions->addWidget(delete_);
    actions->addStretch(1);
    layout->addLayout(actions);

    // The kept section and its timer exist only with a kept seam; otherwise kept_list_ and its
    // buttons stay null, which _update_buttons, _refresh_kept and _delete_kept check.
    if (seams_.kept) {
        kept_box_ = new QGroupBox(qs(texts::MENU_KEPT), this);
        kept_box_->setAccessibleName(qs(texts::MENU_KEPT));
        auto* kept_layout = new QVBoxLayout(kept_box_);
        kept_list_ = new QListWidget(kept_box_);
        kept_list_->setAccessibleName(qs(texts::MENU_KEPT));
        kept_layout->addWidget(kept_list_);
        auto* kept_actions = new QHBoxLayout;
        kept_now_ = button(texts::MENU_KEPT_NOW, kept_box_);
        kept_delete_ = button(texts::HISTORY_DELETE, kept_box_);
        kept_open_ = button(texts::MENU_KEPT_OPEN, kept_box_);
        kept_actions->addWidget(kept_now_);
        kept_actions->addWidget(kept_delete_);
        kept_actions->addWidget(kept_open_);
        kept_actions->addStretch(1);
        kept_layout->addLayout(kept_actions);
        layout->addWidget(kept_box_, 1);
        connect(kept_now_, &QPushButton::clicked, this, [this] {
            if (seams_.recognise_now) seams_.recognise_now();
            _refresh_kept();
        });
        connect(kept_delete_, &QPushButton::clicked, this, [this] { _delete_kept(); });
        connect(kept_open_, &QPushButton::clicked, this, [this] {
            if (seams_.open_folder) seams_.open_folder();
        });
        connect(kept_list_, &QListWidget::currentRowChanged, this, [this] { _update_buttons(); });
        kept_timer_.setInterval(KEPT_REFRESH_MS);
        // The timer stops itself once the window is hidden; _reload starts it again on the next
        // opening.
        connect(&kept_timer_, &QTimer::timeout, this, [this] {
            if (isVisible())
                _refresh_kept();
            else
                kept_timer_.stop();
        });
    }

    // The reading order is the order on screen.
    QWidget* order[] = {search_, list_, copy_, paste_, delete_, kept_list_, kept_now_, kept_delete_, kept_open_};
    // The chain stops at the first null widget, so without the kept section it ends at the delete
    // button.
    for (std::size_t i = 1; i < std::size(order) && order[i]; ++i) setTabOrder(order[i - 1], order[i]);

    // Each keystroke filters again and selects the first remaining row, if there is one.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        model_.set_filter(text);
        if (model_.rowCount() > 0) list_->setCurrentIndex(model_.index(0));
        _update_buttons();
    });
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { _update_buttons(); });
    // A chunk's new rows select the first row only when nothing is current yet, so reading more
    // does not move the user's selection.
    connect(&model_, &QAbstractItemModel::rowsInserted, this, [this] {
        if (!list_->currentIndex().isValid() && model_.rowCount() > 0) list_->setCurrentIndex(model_.index(0));
        _update_buttons();
    });
    connect(copy_, &QPushButton::clicked, this, [this] { _copy(); });
    connect(paste_, &QPushButton::clicked, this, [this] { _paste_again(); });
    connect(delete_, &QPushButton::clicked, this, [this] { _delete(); });

    // A zero interval fires whenever the event loop is idle, so chunks are read between user
    // events rather than in one blocking pass.
    more_.setInterval(0);
    connect(&more_, &QTimer::timeout, this, [this] { _read_chunk(CHUNK_ENTRIES); });
    _update_buttons();
}

// An open window keeps its rows, search and reading position; only a hidden one is read afresh.
void HistoryWindow::open_window() {
    if (!isVisible()) _reload();
    show();
    raise();
    activateWindow();
    search_->setFocus();
}

void HistoryWindow::_reload() {
    more_.stop();
    model_.clear();
    search_->clear();
    // A file that cannot be opened leaves reader_ null: the user is notified, the list stays empty
    // and the following _read_chunk does nothing.
    try {
        reader_ = std::make_unique<HistoryReader>(seams_.history_path);
    } catch (const std::exception& e) {
        reader_.reset();
        if (seams_.notify) seams_.notify(texts::HISTORY_READ_FAILED + std::string(e.what()));
    }
    _read_chunk(FIRST_ENTRIES);
    if (reader_) more_.start();
    _refresh_kept();
    if (kept_box_) kept_timer_.start();
}

// Each chunk either returns early with the reader open or drops it, so the loop ends at the end of
// the file or on a read error.
void HistoryWindow::read_all() {
    while (reader_) _read_chunk(CHUNK_ENTRIES);
}

void HistoryWindow::_read_chunk(std::size_t entries) {
    if (!reader_) return;
    try {
        std::vector<HistoryEntry> got = reader_->next(entries);
        // Fewer entries than asked means the file's start was reached. Example: asking for 200
        // from a 150-entry history gets 150 and finishes at once.
        const bool finished = got.size() < entries || reader_->done();
        model_.append(std::move(got));
        if (!finished) return;
    } catch (const std::exception& e) {
        log::error("history: %s", e.what());
        if (seams_.notify) seams_.notify(texts::HISTORY_READ_FAILED + std::string(e.what()));
    }
    // Reached after the last chunk or a failure: dropping the reader marks the history fully read
    // and stops the timer.
    reader_.reset();
    more_.stop();
}

int HistoryWindow::_current_row() const {
    const QModelIndex current = list_->currentIndex();
    return current.isValid() && current.row() < model_.rowCount() ? current.row() : -1;
}

void HistoryWindow::_update_buttons() {
    const bool row = _current_row() >= 0;
    copy_->setEnabled(row);
    paste_->setEnabled(row);
    delete_->setEnabled(row);
    if (kept_delete_) kept_delete_->setEnabled(kept_list_->currentRow() >= 0);
}

void HistoryWindow::_copy() {
    const int row = _current_row();
    if (row < 0 || !seams_.copy_text) return;
    seams_.copy_text(model_.entry(row).text);
}

void HistoryWindow::_paste_again() {
    const int row = _current_row();
    if (row < 0) return;
    const std::string text = model_.entry(row).text;
    // The window leaves first, so the focus can go back to where the text belongs.
    hide();
    if (seams_.paste_again) seams_.paste_again(text);
}

// Uses the confirm seam when one is given; otherwise ask_removal, with this window as parent.
void HistoryWindow::_confirm(const QString& question, std::function<void()> yes) {
    if (seams_.confirm) {
        seams_.confirm(question, std::move(yes));
        return;
    }
    ask_removal(this, question, std::move(yes));
}

void HistoryWindow::_delete() {
    const int row = _current_row();
    if (row < 0) return;
    // The entry itself, not its row: the list may change while the question is open.
    _confirm(qs(texts::HISTORY_DELETE_ASK), [this, entry = model_.entry(row)] { _delete_entry(entry); });
}

// The file is changed first, and the row leaves the model only when that did not throw. An entry
// already gone from the file is reported and still dropped from the list.
void HistoryWindow::_delete_entry(const HistoryEntry& entry) {
    try {
        if (remove_history_entry(seams_.history_path, entry) == RemoveOutcome::not_found && seams_.notify)
            seams_.notify(texts::HISTORY_DELETE_GONE);
    } catch (const std::exception& e) {
        log::error("history: cannot remove an entry: %s", e.what());
        if (seams_.notify) seams_.notify(texts::HISTORY_DELETE_FAILED + std::string(e.what()));
        return;
    }
    const int row = model_.row_of(entry);
    if (row >= 0) model_.remove_row(row);
    // Selects the row that took the deleted one's place, or the new last row. Example: deleting
    // row 9 of 10 leaves 9 rows and selects row 8; when the entry was not shown, row is -1 and row
    // 0 is selected.
    if (model_.rowCount() > 0) list_->setCurrentIndex(model_.index(std::clamp(row, 0, model_.rowCount() - 1)));
    _update_buttons();
}

void HistoryWindow::_refresh_kept() {
    if (!kept_list_ || !seams_.kept) return;
    // The selection is remembered by path, not row, because the rebuilt list may hold other
    // recordings; setCurrentRow(-1) clears it when that recording is gone.
    const int row = kept_list_->currentRow();
    const std::filesystem::path selected = row >= 0 && row < static_cast<int>(kept_.size())
                                               ? kept_[static_cast<std::size_t>(row)].path
                                               : std::filesystem::path();
    kept_ = seams_.kept();
    kept_list_->clear();
    int again = -1;
    for (const KeptRecording& kept : kept_) {
        const QString when = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(kept.recorded_at))
                                 .toString(QStringLiteral("dd.MM.yyyy HH:mm"));
        const std::string state = seams_.kept_state ? seams_.kept_state(kept) : std::string();
        kept_list_->addItem(QString::fromStdString(texts::kept_row(when.toStdString(), state)));
        if (kept.path == selected) again = kept_list_->count() - 1;
    }
    kept_list_->setCurrentRow(again);
    _update_buttons();
}

void HistoryWindow::_delete_kept() {
    const int row = kept_list_ ? kept_list_->currentRow() : -1;
    if (row < 0 || row >= static_cast<int>(kept_.size())) return;
    // Captures the path, not the row, since the timer may rebuild the list while the question is
    // open; a false result from remove_kept is reported as busy.
    _confirm(qs(texts::KEPT_DELETE_ASK), [this, path = kept_[static_cast<std::size_t>(row)].path] {
        if (seams_.remove_kept && !seams_.remove_kept(path) && seams_.notify) seams_.notify(texts::KEPT_DELETE_BUSY);
        _refresh_kept();
    });
}

}  // namespace murmel
