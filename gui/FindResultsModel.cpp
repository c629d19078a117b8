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

FindResultsModel::FindResultsModel(QObject* parent) : QAbstractTableModel(parent)
{
    // The rows on the screen are few; a small pool reads them without
    // crowding the finder's threads.
    m_readers.setMaxThreadCount(2);
}

FindResultsModel::~FindResultsModel()
{
    m_readers.clear();
    m_readers.waitForDone();
}

void FindResultsModel::setLineReader(LineReader reader)
{
    m_reader = std::move(reader);
}

void FindResultsModel::reset(std::shared_ptr<const FindRows> rows, std::vector<FindHit> hits)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_hits = std::move(hits);
    m_lines.clear();
    m_asked.clear();
    ++m_generation;
    m_readers.clear(); // reads not started are of the old results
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

bool FindResultsModel::lineShown(int result) const
{
    if (result < 0 || result >= rowCount())
        return false;
    const FindHit& hit = m_hits[static_cast<std::size_t>(result)];
    return hit.lined || !m_reader || m_lines.contains(result);
}

namespace {

QString shownLine(const std::string& text)
{
    QString line = QString::fromStdString(text);
    if (line.size() > kShownLine)
        line = line.left(kShownLine) + QStringLiteral("…");
    return line;
}

} // namespace

void FindResultsModel::readLine(int result) const
{
    if (!m_reader || m_asked.contains(result))
        return;
    m_asked.insert(result);
    const FindHit& hit = m_hits[static_cast<std::size_t>(result)];
    auto* self = const_cast<FindResultsModel*>(this);
    m_readers.start([self, reader = m_reader, name = fileName(result), line = hit.line,
                     generation = m_generation, result] {
        std::string text = reader(name, line);
        // The destructor waits for this read, so the model is still there;
        // the call is dropped if it goes before it is delivered.
        QMetaObject::invokeMethod(
            self,
            [self, generation, result, text = std::move(text)] {
                self->lineRead(generation, result, text);
            },
            Qt::QueuedConnection);
    });
}

void FindResultsModel::lineRead(quint64 generation, int result, const std::string& text)
{
    if (generation != m_generation || result >= rowCount())
        return;
    m_asked.remove(result);
    m_lines.insert(result, shownLine(text));
    const QModelIndex cell = index(result, 3);
    emit dataChanged(cell, cell);
}

QString FindResultsModel::lineText(int result) const
{
    auto cached = m_lines.constFind(result);
    if (cached != m_lines.constEnd())
        return *cached;
    const FindHit& hit = m_hits[static_cast<std::size_t>(result)];
    if (!hit.lined && m_reader) {
        readLine(result);
        return {};
    }
    QString line = shownLine(hit.text);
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
