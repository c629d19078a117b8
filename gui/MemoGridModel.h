#pragma once

#include "catalogue/grid/MemoGrid.h"

#include <QAbstractTableModel>

namespace patapata {

// Shows a MemoGrid in a QTableView without copying it: rows and cells are read
// from the grid's own storage, and a cell's bytes are decoded from CP932 only
// when the view asks for them, so only the rows on screen are ever decoded.
// It is the grid's listener and follows every insert and removal exactly.
class MemoGridModel : public QAbstractTableModel, public MemoGridListener
{
    Q_OBJECT
public:
    explicit MemoGridModel(MemoGrid& grid, QObject* parent = nullptr);
    ~MemoGridModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The columns' headers are the texts of the grid's header row, which stays
    // row 0 of the list as it shows; assistive technology reads them as headers.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    MemoGrid& grid() const { return m_grid; }

    // Brackets a bulk change of the grid (the start-up's load): the view hears
    // of it once, as a reset, instead of change by change, which spares it
    // growing its per-row bookkeeping step by step for 32,767 rows.
    void beginBulkChange();
    void endBulkChange();

signals:
    // Code set the grid's selected block; the view should show it.
    void gridSelectionChanged();

private:
    void rowsAboutToBeInserted(int first, int last) override;
    void rowsInserted() override;
    void rowsAboutToBeRemoved(int first, int last) override;
    void rowsRemoved() override;
    void selectionChanged() override;
    void headerRowChanged();

    MemoGrid& m_grid;
    bool m_bulk = false;
    bool m_selectionPending = false;
    bool m_headerTouched = false;
};

} // namespace patapata
