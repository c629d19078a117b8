#include "gui/FindResultsModel.h"

#include "catalogue/texts/ShownText.h"

namespace patapata {

namespace {

// A text line is shown on one row of the table; the rest is not needed there.
constexpr qsizetype kShownLine = 200;

// As MAIN's list shows a cell: a hand-made line of many megabytes shows its head.
QString decoded(const std::string& bytes)
{
    return QString::fromStdString(ShownCellText(bytes));
}

} // namespace

FindResultsModel::FindResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

void FindResultsModel::reset(std::shared_ptr<const FindRows> rows, std::vector<FindHit> hits)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_hits = std::move(hits);
    m_lines.clear();
    endResetModel();
}

void FindResultsModel::append(std::vector<FindHit> hits)
{
    if (hits.empty())
        return;
    const int first = static_cast<int>(m_hits.size());
    beginInsertRows({}, first, first + static_cast<int>(hits.size()) - 1);
    m_hits.insert(m_hits.end(), std::make_move_iterator(hits.begin()),
                  std::make_move_iterator(hits.end()));
    endInsertRows();
}

int FindResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_hits.size());
}

int FindResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 4;
}

int FindResultsModel::listRow(int result) const
{
    return result >= 0 && result < rowCount() ? m_hits[static_cast<std::size_t>(result)].row : -1;
}

std::string FindResultsModel::fileName(int result) const
{
    const int row = listRow(result);
    if (row < 0 || !m_rows || row >= static_cast<int>(m_rows->size()))
        return {};
    return (*m_rows)[static_cast<std::size_t>(row)].fileName;
}

QString FindResultsModel::lineText(int result) const
{
    auto cached = m_lines.constFind(result);
    if (cached != m_lines.constEnd())
        return *cached;
    const FindHit& hit = m_hits[static_cast<std::size_t>(result)];
    QString line = QString::fromStdString(hit.text);
    if (line.size() > kShownLine)
        line = line.left(kShownLine) + QStringLiteral("…");
    m_lines.insert(result, line);
    return line;
}

QVariant FindResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= 4)
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const FindHit& hit = m_hits[static_cast<std::size_t>(index.row())];
    if (!m_rows || hit.row >= static_cast<int>(m_rows->size()))
        return {};
    const FindRow& row = (*m_rows)[static_cast<std::size_t>(hit.row)];
    switch (index.column()) {
    case 0:
        return decoded(row.date);
    case 1:
        return decoded(row.title);
    case 2:
        return decoded(row.fileName);
    default:
        return lineText(index.row());
    }
}

QVariant FindResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0:
        return QStringLiteral("作成日");
    case 1:
        return QStringLiteral("タイトル");
    case 2:
        return QStringLiteral("ファイル名");
    case 3:
        return QStringLiteral("該当行");
    default:
        return {};
    }
}

} // namespace patapata
