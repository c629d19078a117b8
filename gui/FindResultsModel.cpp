#include "gui/FindResultsModel.h"

#include "catalogue/texts/ShownText.h"
#include "gui/FoundMarks.h"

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

void FindResultsModel::reset(std::shared_ptr<const FindRows> rows, std::vector<FindHit> hits,
                             std::vector<std::string> words)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_hits = std::move(hits);
    m_words = std::move(words);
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

int FindResultsModel::foundLine(int result) const
{
    return result >= 0 && result < rowCount() ? m_hits[static_cast<std::size_t>(result)].line : -1;
}

FindResultsModel::Shown FindResultsModel::shownLine(const std::string& text) const
{
    const QString line = QString::fromStdString(text);
    Shown shown;
    QList<int> marks = FoundMarks(line, m_words);
    // A mark past what the cell keeps: the cell keeps the line from a few words before it.
    qsizetype from = 0;
    if (!marks.isEmpty() && marks[1] > kShownLine)
        from = ContextStart(line, marks[0]);
    const QString lead = from > 0 ? QStringLiteral("…") : QString();
    shown.text = lead + line.mid(from, kShownLine);
    if (line.size() - from > kShownLine)
        shown.text += QStringLiteral("…");
    const auto end = static_cast<int>(std::min<qsizetype>(line.size(), from + kShownLine));
    for (qsizetype i = 0; i + 1 < marks.size(); i += 2) {
        if (marks[i] < from || marks[i] >= end)
            continue;
        const auto shift = static_cast<int>(lead.size() - from);
        shown.marks << marks[i] + shift << std::min(marks[i + 1], end) + shift;
    }
    return shown;
}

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

const FindResultsModel::Shown& FindResultsModel::lineText(int result) const
{
    static const Shown none;
    auto cached = m_lines.constFind(result);
    if (cached != m_lines.constEnd())
        return *cached;
    const FindHit& hit = m_hits[static_cast<std::size_t>(result)];
    if (!hit.lined && m_reader) {
        readLine(result);
        return none;
    }
    // Marked here, the first time the view asks for the cell: for the rows it shows.
    return *m_lines.insert(result, shownLine(hit.text));
}

QVariant FindResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= 4)
        return {};
    if (role == FoundMarksDelegate::FoundMarksRole)
        return index.column() == 3 ? QVariant::fromValue(lineText(index.row()).marks) : QVariant();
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
        return lineText(index.row()).text;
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
