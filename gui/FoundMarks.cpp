#include "gui/FoundMarks.h"

#include "find/TextMarks.h"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace patapata {

QList<int> FoundMarks(const QString& text, const std::vector<std::string>& words)
{
    QList<int> marks;
    if (text.isEmpty() || words.empty())
        return marks;
    const QByteArray utf8 = text.toUtf8();
    const std::vector<TextSpan> spans = FoldedMatches(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), words);
    // Byte places to UTF-16 places, in one walk over the text: spans are in order.
    std::size_t byte = 0;
    int place = 0;
    auto placeOf = [&](std::size_t target) {
        while (byte < target && place < text.size()) {
            const char16_t c = text.at(place).unicode();
            if (QChar::isHighSurrogate(c) && place + 1 < text.size()) {
                byte += 4;
                place += 2;
            } else {
                byte += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
                ++place;
            }
        }
        return place;
    };
    for (const TextSpan& span : spans) {
        marks << placeOf(span.begin);
        marks << placeOf(span.end);
    }
    return marks;
}

qsizetype ContextStart(const QString& text, qsizetype place)
{
    // Back over at most a few words (spaces apart) or, in text without spaces,
    // a few characters.
    constexpr qsizetype kMostBack = 24;
    constexpr qsizetype kBackWithoutSpaces = 8;
    constexpr int kWords = 3;
    const qsizetype limit = std::max<qsizetype>(0, place - kMostBack);
    int spaces = 0;
    qsizetype afterSpace = -1;
    for (qsizetype i = place - 1; i >= limit; --i) {
        if (!text.at(i).isSpace())
            continue;
        afterSpace = i + 1;
        if (++spaces == kWords)
            break;
    }
    qsizetype start =
        afterSpace >= 0 ? afterSpace : std::max<qsizetype>(0, place - kBackWithoutSpaces);
    if (start > 0 && start < text.size() && text.at(start).isLowSurrogate())
        --start;
    return start;
}

namespace {

QList<QTextLayout::FormatRange> markFormats(const QList<int>& marks, const QPalette& palette,
                                            bool selected)
{
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    // On a selected row the highlight is the row's: the marks take its colours the other way.
    format.setBackground(palette.color(selected ? QPalette::HighlightedText : QPalette::Highlight));
    format.setForeground(palette.color(selected ? QPalette::Highlight : QPalette::HighlightedText));
    QList<QTextLayout::FormatRange> ranges;
    for (qsizetype i = 0; i + 1 < marks.size(); i += 2)
        ranges.append({marks[i], marks[i + 1] - marks[i], format});
    return ranges;
}

} // namespace

void FoundMarksDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    const QList<int> marks = index.data(FoundMarksRole).value<QList<int>>();
    if (marks.size() < 2) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    const QString text = cell.text;
    cell.text.clear();
    const QWidget* widget = cell.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget)
                           .adjusted(margin, 0, -margin, 0);
    const bool selected = cell.state & QStyle::State_Selected;
    QTextLayout layout(text, cell.font);
    layout.setFormats(markFormats(marks, cell.palette, selected));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setNumColumns(static_cast<int>(text.size()));
    layout.endLayout();

    painter->save();
    painter->setClipRect(area);
    painter->setPen(cell.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const qreal top = area.top() + (area.height() - line.height()) / 2;
    qreal shift = 0;
    if (line.cursorToX(marks[1]) > area.width()) {
        // The first mark lies past the cell's end: the line shows from a few words before it.
        const QString ellipsis = QStringLiteral("…");
        const qreal ellipsisWidth = QFontMetricsF(cell.font).horizontalAdvance(ellipsis);
        shift = line.cursorToX(static_cast<int>(ContextStart(text, marks[0]))) - ellipsisWidth;
        painter->drawText(QPointF(area.left(), top + QFontMetricsF(cell.font).ascent()), ellipsis);
        painter->setClipRect(area.adjusted(static_cast<int>(ellipsisWidth), 0, 0, 0));
    }
    line.draw(painter, QPointF(area.left() - shift, top));
    painter->restore();
}

} // namespace patapata
