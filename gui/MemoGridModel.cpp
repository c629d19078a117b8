#include "gui/MemoGridModel.h"

#include "catalogue/texts/ShownText.h"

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

QVariant MemoGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= m_grid.Cols() || m_grid.Rows() == 0)
        return {};
    return QString::fromStdString(ShownCellText(m_grid.cell(0, section)));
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
    m_headerTouched = first == 0;
    if (!m_bulk)
        beginInsertRows({}, first, last);
}

void MemoGridModel::rowsInserted()
{
    if (!m_bulk)
        endInsertRows();
    headerRowChanged();
}

void MemoGridModel::rowsAboutToBeRemoved(int first, int last)
{
    m_headerTouched = first == 0;
    if (!m_bulk)
        beginRemoveRows({}, first, last);
}

void MemoGridModel::rowsRemoved()
{
    if (!m_bulk)
        endRemoveRows();
    headerRowChanged();
}

void MemoGridModel::headerRowChanged()
{
    // A bulk change ends in a reset, which covers the headers too.
    if (m_headerTouched && !m_bulk && m_grid.Cols() > 0)
        emit headerDataChanged(Qt::Horizontal, 0, m_grid.Cols() - 1);
    m_headerTouched = false;
}

void MemoGridModel::selectionChanged()
{
    if (m_bulk)
        m_selectionPending = true;
    else
        emit gridSelectionChanged();
}

} // namespace patapata
