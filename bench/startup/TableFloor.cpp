// The floor of the start-up benchmark with memo files: a bare Qt window with
// one QTableView, its rows in the main window's font, started and ended the
// same way as the program.
#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QWidget>

namespace {

// As many rows as the program's list, made up as they are asked for.
class Rows : public QAbstractTableModel
{
public:
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 32767; }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        if (index.column() == 0)
            return QStringLiteral("26/12/20");
        if (index.column() == 1)
            return QStringLiteral("会議議事録買物予定読書感想旅行");
        return QString::number(index.row() + 2) + QStringLiteral(".txt");
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList substitutes{QStringLiteral("IPAMincho"), QStringLiteral("IPA明朝"),
                                  QStringLiteral("Noto Serif CJK JP")};
    QFont::insertSubstitutions(QStringLiteral("ＭＳ 明朝"), substitutes);

    QWidget window;
    window.setWindowTitle(QStringLiteral("ぱたぱたノート"));
    Rows rows;
    auto* table = new QTableView(&window);
    table->setFont(QFont(QStringLiteral("ＭＳ 明朝"), 9));
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->setModel(&rows);
    table->setGeometry(8, 48, 450, 210);
    window.resize(466, 373);
    window.show();
    return app.exec();
}
