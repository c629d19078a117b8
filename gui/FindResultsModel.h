#pragma once

#include "find/MemoFinder.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace patapata {

// The find window's results: the hits of one search over the rows it saw.
// Cells are decoded when the view asks for them, from what the hits carry. A
// hit that carries no line (see FindHit::lined) has it read when the view
// first asks for it, on a thread of the model's own, never this one; the row
// shows it once it has come.
class FindResultsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // Reads a hit's line: the row's file name cell and the line (see
    // MemoFinder::hitLine); called on other threads, several at once.
    using LineReader = std::function<std::string(const std::string& fileName, int line)>;

    explicit FindResultsModel(QObject* parent = nullptr);
    ~FindResultsModel() override; // waits for a line being read
    // Without a reader, a line the hit does not carry shows empty.
    void setLineReader(LineReader reader);

    // The results of a new search, in place of the old; words: its query's
    // words, folded (see FoldedQueryWords), which the lines mark where found:
    // a line's cell gives them as FoundMarksDelegate::FoundMarksRole, made when
    // the cell is first asked for.
    void reset(std::shared_ptr<const FindRows> rows, std::vector<FindHit> hits,
               std::vector<std::string> words = {});
    // More hits of the same search, below the others.
    void append(std::vector<FindHit> hits);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The list row of a result, and its file name as the list holds it.
    int listRow(int result) const;
    std::string fileName(int result) const;
    // Whether a result's line is there to show (not still being read).
    bool lineShown(int result) const;
    // The line (from 0) of a result's memo text where it was found; -1 when
    // its title and file name hold every word.
    int foundLine(int result) const;

private:
    // A line as its cell shows it, with the places of its marks.
    struct Shown
    {
        QString text;
        QList<int> marks;
    };
    const Shown& lineText(int result) const;
    Shown shownLine(const std::string& text) const;
    void readLine(int result) const;
    void lineRead(quint64 generation, int result, const std::string& text);

    std::shared_ptr<const FindRows> m_rows;
    std::vector<FindHit> m_hits;
    std::vector<std::string> m_words;
    mutable QHash<int, Shown> m_lines; // text lines decoded so far, by result
    LineReader m_reader;
    mutable QSet<int> m_asked; // results whose line is being read
    quint64 m_generation = 0;  // one per reset: a line read for older results is dropped
    mutable QThreadPool m_readers;
};

} // namespace patapata
