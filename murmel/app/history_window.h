#pragma once
// "Voxlet — история": the dictations of history.jsonl, newest first, with a search that filters
// as one types, "Копировать", "Вставить снова" (the window closes and the text goes to the window
// that had the focus before, through the dictation's paste path) and "Удалить" (after a
// confirmation, the line leaves the file atomically). Below, the recordings kept in failed/ with
// their state, "Распознать сейчас", "Удалить" and "Открыть папку".
//
// The file is read in chunks from its end: the newest rows show at once, older ones follow
// between events, so a large history never blocks the window. One instance: open() raises it.
//
// Threads: main thread only. The seams run there too (paste_again hands its work to a thread).

#include <QDialog>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "murmel/app/core/retry_queue.h"
#include "murmel/app/history_model.h"

class QGroupBox;
class QLineEdit;
class QListView;
class QListWidget;
class QPushButton;

namespace murmel {

struct HistoryWindowSeams {
    std::filesystem::path history_path;
    std::function<void(const std::string&)> copy_text;
    /// Pastes the text into the window that had the focus before this one (called once the
    /// window is hidden).
    std::function<void(const std::string&)> paste_again;
    /// Asks a yes/no question and calls `yes` after a yes (later: the question does not block,
    /// so neither does the click that asked it). Empty: a window-modal Qt message box.
    std::function<void(const QString& question, std::function<void()> yes)> confirm;
    /// Shows a message (an error) to the user.
    std::function<void(const std::string&)> notify;
    /// The kept recordings now, and the line that says each one's state. Empty: no such section.
    std::function<std::vector<KeptRecording>()> kept;
    std::function<std::string(const KeptRecording&)> kept_state;
    std::function<void()> recognise_now;
    /// Deletes a kept recording; false when it could not be (being recognised right now).
    std::function<bool(const std::filesystem::path&)> remove_kept;
    std::function<void()> open_folder;
};

class HistoryWindow final : public QDialog {
    Q_OBJECT

public:
    /// Entries read per step after the first rows.
    static constexpr std::size_t CHUNK_ENTRIES = 4000;
    /// Entries read before the window shows.
    static constexpr std::size_t FIRST_ENTRIES = 200;

    explicit HistoryWindow(HistoryWindowSeams seams, QWidget* parent = nullptr);

    /// Shows the window, reading the history afresh, or raises it when it is open already; it
    /// takes the focus either way.
    void open_window();
    /// Reads the rest of the history now (the tests and the benchmark wait for it this way).
    void read_all();
    /// True once the whole file has been read.
    bool fully_read() const { return !reader_; }

    HistoryModel& model() { return model_; }
    QLineEdit* search() { return search_; }
    QListView* list() { return list_; }
    QPushButton* copy_button() { return copy_; }
    QPushButton* paste_button() { return paste_; }
    QPushButton* delete_button() { return delete_; }
    QListWidget* kept_list() { return kept_list_; }
    QPushButton* kept_delete_button() { return kept_delete_; }

private:
    void _reload();
    void _read_chunk(std::size_t entries);
    /// The row the buttons act on (the list's current one); -1 when none.
    int _current_row() const;
    void _copy();
    void _paste_again();
    void _delete();
    void _delete_entry(const HistoryEntry& entry);
    void _refresh_kept();
    void _delete_kept();
    void _update_buttons();
    void _confirm(const QString& question, std::function<void()> yes);

    HistoryWindowSeams seams_;
    HistoryModel model_;
    std::unique_ptr<HistoryReader> reader_;
    QTimer more_;         ///< reads the next chunk between events
    QTimer kept_timer_;   ///< the kept recordings' states while the window shows
    std::vector<KeptRecording> kept_;
    QLineEdit* search_ = nullptr;
    QListView* list_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* paste_ = nullptr;
    QPushButton* delete_ = nullptr;
    QGroupBox* kept_box_ = nullptr;
    QListWidget* kept_list_ = nullptr;
    QPushButton* kept_now_ = nullptr;
    QPushButton* kept_delete_ = nullptr;
    QPushButton* kept_open_ = nullptr;
};

}  // namespace murmel
