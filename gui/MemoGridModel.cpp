#include "gui/MemoGridModel.h"

#include "catalogue/ShownText.h"

namespace patapata {

MemoGridModel::MemoGridModel(MemoGrid& grid, QObject* parent)
    : QAbstractTableModel(parent), m_grid(grid)
{
    m_grid.setListener(this);
}

MemoGridModel::~MemoGridModel()
{
    m_grid.setListener(nullptr);
}

int MemoGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_grid.Rows();
}

int MemoGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_grid.Cols();
}

QVariant MemoGridModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    // A cell of many megabytes would crash the text layout: only its head shows.
    return QString::fromStdString(ShownCellText(m_grid.cell(index.row(), index.column())));
}

Qt::ItemFlags MemoGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void MemoGridModel::beginBulkChange()
{
    if (m_bulk)
        return;
    beginResetModel();
    m_bulk = true;
}

void MemoGridModel::endBulkChange()
{
    if (!m_bulk)
        return;
    m_bulk = false;
    endResetModel();
    if (m_selectionPending) {
        m_selectionPending = false;
        emit gridSelectionChanged();
    }
}

void MemoGridModel::rowsAboutToBeInserted(int first, int last)
{
    if (!m_bulk)
        beginInsertRows({}, first, last);
}

void MemoGridModel::rowsInserted()
{
    if (!m_bulk)
        endInsertRows();
}

void MemoGridModel::rowsAboutToBeRemoved(int first, int last)
{
    if (!m_bulk)
        beginRemoveRows({}, first, last);
}

void MemoGridModel::rowsRemoved()
{
    if (!m_bulk)
        endRemoveRows();
}

void MemoGridModel::selectionChanged()
{
    if (m_bulk)
        m_selectionPending = true;
    else
        emit gridSelectionChanged();
}

} // namespace patapata
