#pragma once

#include "find/MemoFinder.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace patapata {

// The find window's results: the hits of one search over the rows it saw.
// Cells are decoded when the view asks for them, from what the hits carry:
// nothing is read from a file here.
class FindResultsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit FindResultsModel(QObject* parent = nullptr);

    // The results of a new search, in place of the old.
    void reset(std::shared_ptr<const FindRows> rows, std::vector<FindHit> hits);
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

private:
    QString lineText(int result) const;

    std::shared_ptr<const FindRows> m_rows;
    std::vector<FindHit> m_hits;
    mutable QHash<int, QString> m_lines; // text lines decoded so far, by result
};

} // namespace patapata
