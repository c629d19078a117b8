#pragma once

#include <QList>
#include <QString>
#include <QStyledItemDelegate>

#include <string>
#include <vector>

namespace patapata {

// Where the words of a query (folded, see FoldedQueryWords) lie in a text, as
// the finder compares them (see FoldedMatches): each span's first character
// and the one after it (UTF-16 places of text), flat and in order.
QList<int> FoundMarks(const QString& text, const std::vector<std::string>& words);

// The first place of a few words before place: where a cell that cannot show
// a whole line starts it, so a mark far in shows with what leads to it.
qsizetype ContextStart(const QString& text, qsizetype place);

// Paints a cell whose text has marks (the model's FoundMarksRole, as
// FoundMarks gives them) in the palette's highlight colours and bold, and
// shifts a line whose first mark would lie past the cell's end to start a few
// words before it, after "…". The cell's text, as a screen reader reads it,
// stays the line as it is.
class FoundMarksDelegate : public QStyledItemDelegate
{
public:
    static constexpr int FoundMarksRole = Qt::UserRole + 1;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

} // namespace patapata
