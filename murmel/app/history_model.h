#pragma once
// The history window's list: every dictation read so far, newest first, and the rows that the
// search leaves. The search ignores case by full Unicode case folding (Ё/ё, ß/SS), against a
// folded UTF-8 copy of each text made once when it is added, so a keystroke is one pass of plain
// substring searches (and a longer search only looks through the rows the shorter one left).
//
// Threads: main thread (a Qt model).

#include <QAbstractListModel>
#include <QString>

#include <string>
#include <vector>

#include "murmel/pipeline/history_reader.h"

namespace murmel {

class HistoryModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { TextRole = Qt::UserRole + 1, TimeRole };

    explicit HistoryModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    /// Adds older entries below the ones there (rows appear for those the search keeps).
    void append(std::vector<HistoryEntry> entries);
    /// Forgets every entry.
    void clear();
    /// Keeps the rows whose text contains `needle` ignoring case; an empty one keeps all.
    void set_filter(const QString& needle);
    /// The entry shown at `row` (0 ≤ row < rowCount()).
    const HistoryEntry& entry(int row) const;
    /// The row that shows this entry (the same line at the same place); -1 when none does.
    int row_of(const HistoryEntry& entry) const;
    /// Removes the entry shown at `row` after its line left the file: the offsets of the lines
    /// that followed it move up.
    void remove_row(int row);
    /// Entries read, shown or not.
    int total() const { return static_cast<int>(items_.size()); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    struct Item {
        HistoryEntry entry;
        std::string folded;
    };
    bool _matches(const Item& item) const;

    std::vector<Item> items_;  ///< newest first
    std::vector<int> shown_;   ///< indices into items_, in order
    std::string needle_;       ///< folded
};

}  // namespace murmel
