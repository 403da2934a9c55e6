/*
 * Keeps every entry read, each with a case-folded copy of its text, plus the indices of the
 * entries the current search leaves; the view sees only those indices. append folds each new entry
 * once, set_filter rebuilds the indices, and remove_row drops an entry and shifts the file offsets
 * of the entries after it.
 */
#include "murmel/app/history_model.h"

#include <algorithm>
#include <utility>

#include "murmel/pipeline/text.h"

namespace murmel {

namespace {

/// A row's line: the time without seconds and the text on one line, cut where no list shows more.
constexpr qsizetype SHOWN_CHARS = 300;

QString row_label(const HistoryEntry& e) {
    // Takes one character past the limit to tell a text that fits from one that was cut: a
    // 500-character text keeps 301, which is over 300, so it is cut to 300 and gets the ellipsis;
    // a text of exactly 300 keeps all of it and gets none.
    QString text = QString::fromStdString(e.text).left(SHOWN_CHARS + 1);
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
    if (text.size() > SHOWN_CHARS) {
        text.truncate(SHOWN_CHARS);
        text += QStringLiteral("…");
    }
    // "2026-12-15 10:15:00" shows as "2026-12-15 10:15".
    const QString ts = QString::fromStdString(e.ts.size() == 19 ? e.ts.substr(0, 16) : e.ts);
    return ts + QStringLiteral("  ") + text;
}

}  // namespace

// An empty needle matches every item; otherwise it is a plain byte search in the folded copy, so
// both sides must be folded the same way.
bool HistoryModel::_matches(const Item& item) const {
    return needle_.empty() || item.folded.find(needle_) != std::string::npos;
}

void HistoryModel::append(std::vector<HistoryEntry> entries) {
    if (entries.empty()) return;
    // New items go after the existing ones, so only they are checked, and their rows go at the end
    // of shown_ in items_ order. Example: with 5 rows shown and 3 new matches, rows 5 to 7 are
    // inserted.
    const auto first_new = static_cast<int>(items_.size());
    items_.reserve(items_.size() + entries.size());
    for (HistoryEntry& e : entries) {
        std::string folded = text::fold_case(e.text);
        items_.push_back(Item{std::move(e), std::move(folded)});
    }
    std::vector<int> added;
    for (int i = first_new; i < total(); ++i)
        if (_matches(items_[static_cast<std::size_t>(i)])) added.push_back(i);
    if (added.empty()) return;
    const auto at = static_cast<int>(shown_.size());
    beginInsertRows({}, at, at + static_cast<int>(added.size()) - 1);
    shown_.insert(shown_.end(), added.begin(), added.end());
    endInsertRows();
}

void HistoryModel::clear() {
    beginResetModel();
    items_.clear();
    shown_.clear();
    endResetModel();
}

void HistoryModel::set_filter(const QString& needle) {
    std::string folded = text::fold_case(needle.toStdString());
    if (folded == needle_) return;
    // A longer search keeps a subset of what the shorter one kept.
    const bool narrowing = !needle_.empty() && folded.find(needle_) != std::string::npos;
    needle_ = std::move(folded);
    std::vector<int> shown;
    // Example: going from "ab" to "abc" checks only the rows shown for "ab"; going from "abc" back
    // to "ab" checks every item, because rows hidden before may match now.
    if (narrowing) {
        for (const int i : shown_)
            if (_matches(items_[static_cast<std::size_t>(i)])) shown.push_back(i);
    } else {
        shown.reserve(items_.size());
        for (int i = 0; i < total(); ++i)
            if (_matches(items_[static_cast<std::size_t>(i)])) shown.push_back(i);
    }
    beginResetModel();
    shown_ = std::move(shown);
    endResetModel();
}

const HistoryEntry& HistoryModel::entry(int row) const {
    return items_[static_cast<std::size_t>(shown_[static_cast<std::size_t>(row)])].entry;
}

// Matches on offset and digest, not on row, so it still finds the entry after the rows have moved;
// a linear pass over the shown rows.
int HistoryModel::row_of(const HistoryEntry& wanted) const {
    for (int row = 0; row < rowCount(); ++row) {
        const HistoryEntry& e = entry(row);
        if (e.offset == wanted.offset && e.digest == wanted.digest) return row;
    }
    return -1;
}

void HistoryModel::remove_row(int row) {
    if (row < 0 || row >= rowCount()) return;
    const int index = shown_[static_cast<std::size_t>(row)];
    const HistoryEntry removed = items_[static_cast<std::size_t>(index)].entry;
    beginRemoveRows({}, row, row);
    items_.erase(items_.begin() + index);
    shown_.erase(shown_.begin() + row);
    // Indices above the erased item's drop by one, so they still point at the same items.
    for (int& i : shown_)
        if (i > index) --i;
    // Example: removing a 40-byte line at offset 100 moves an entry at offset 140 to 100, so later
    // removals still find their lines in the file.
    for (Item& item : items_)
        if (item.entry.offset > removed.offset) item.entry.offset -= removed.length;
    endRemoveRows();
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const HistoryEntry& e = entry(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return row_label(e);
        case Qt::ToolTipRole:
        case TextRole: return QString::fromStdString(e.text);
        case TimeRole: return QString::fromStdString(e.ts);
        default: return {};
    }
}

}  // namespace murmel
