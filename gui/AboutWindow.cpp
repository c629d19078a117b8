#include "gui/AboutWindow.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

namespace patapata {

namespace {

const QColor Grey(128, 128, 128);

QLineEdit* makeLine(QWidget* parent, const char* name, const QString& text)
{
    auto* line = new QLineEdit(text, parent);
    line->setObjectName(QLatin1String(name));
    line->setFrame(false);
    line->setReadOnly(true);
    line->setFont(MinchoFont(9.6));
    line->setCursorPosition(0);
    SetBaseColour(line, Grey);
    return line;
}

} // namespace

AboutWindow::AboutWindow()
    : Form(QStringLiteral("Form6"), QStringLiteral("About"), {984, 1332}, {3804, 4848}, Grey)
{
    m_picture1 = new QLabel(this);
    m_picture1->setObjectName(QStringLiteral("Picture1"));
    m_picture1->setPixmap(QPixmap(QStringLiteral(":/about.png")));
    // A picture box draws its picture from the top left corner, unscaled.
    m_picture1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_picture1->setPalette(QApplication::palette());
    m_picture1->setAutoFillBackground(true);

    m_text1 = makeLine(this, "Text1", QStringLiteral("ぱたぱたノート  V" PATAPATA_VERSION));
    m_text2 = makeLine(this, "Text2", QStringLiteral("(C) 2026 ぱたぱた開発チーム"));
    m_text3 = makeLine(this, "Text3", QStringLiteral("PATA0210"));

    m_picture1->setAccessibleName(QStringLiteral("ぱたぱたノートの絵"));
    m_text1->setAccessibleName(QStringLiteral("名前と版"));
    m_text2->setAccessibleName(QStringLiteral("作者"));
    m_text3->setAccessibleName(QStringLiteral("識別子"));
    // No button to press: Esc closes it, as its frame's close button does.
    OnKeys(this, {QKeySequence(Qt::Key_Escape)}, [this] { close(); });

    place(m_picture1, 240, 120, 3375, 3375);
    place(m_text1, 480, 3720, 2655, 255);
    place(m_text2, 480, 4080, 3015, 285);
    place(m_text3, 480, 4440, 1815, 285);
    applyGeometry();
}

} // namespace patapata
