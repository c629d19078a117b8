// The floor of the start-up benchmark: the least a Qt program showing Japanese
// text in the main window's font can do, started and ended the same way.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList substitutes{QStringLiteral("IPAMincho"), QStringLiteral("IPA明朝"),
                                  QStringLiteral("Noto Serif CJK JP")};
    QFont::insertSubstitutions(QStringLiteral("ＭＳ 明朝"), substitutes);
    QFont::insertSubstitutions(QStringLiteral("MS Mincho"), substitutes);

    QWidget window;
    window.setWindowTitle(QStringLiteral("ぱたぱたノート"));
    auto* label = new QLabel(QStringLiteral("作成日　タイトル　フアイル名"), &window);
    label->setFont(QFont(QStringLiteral("ＭＳ 明朝"), 9));
    label->move(8, 8);
    window.resize(466, 373);
    window.show();
    return app.exec();
}
