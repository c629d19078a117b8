// Renders the settings dialog and the About window beside the main window into
// one picture for the README: dialogs_screenshot [--dark] OUT.png, --dark under
// a dark Fusion palette as a dark desktop gives. Run by hand on the
// offscreen platform; the window system draws no frames there, so each window
// gets a plain caption bar drawn here.
#include "app/Program.h"
#include "gui/AboutWindow.h"
#include "gui/DialogHost.h"
#include "gui/SettingsDialog.h"
#include "store/MemoStore.h"
#include "store/text/TextCodec.h"

#include "support/FakePorts.h"
#include "support/TestFolder.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <cstdio>

namespace {

// A window's picture with a caption bar and a thin border around it.
QPixmap framed(QWidget* window)
{
    // The grab holds the widget's own area only, without a window frame.
    const QPixmap client = window->grab();
    const int bar = 22;
    // Two pixels of border on each side, and the bar above: a client of 400 x 300 gives 404 x 326.
    // The fill colour is what remains visible as the border.
    QPixmap out(client.width() + 4, client.height() + bar + 4);
    out.fill(QColor(60, 60, 70));
    QPainter p(&out);
    p.fillRect(QRect(2, 2, client.width(), bar), QColor(40, 70, 140));
    p.setPen(Qt::white);
    QFont font = QApplication::font();
    font.setPointSizeF(9.5);
    p.setFont(font);
    p.drawText(QRect(8, 2, client.width() - 8, bar), Qt::AlignVCenter | Qt::AlignLeft,
               window->windowTitle());
    p.drawPixmap(2, bar + 2, client);
    return out;
}

} // namespace

// Returns 0 when the picture was written, 1 when saving failed and 2 for wrong arguments.
int main(int argc, char** argv)
{
    // Must come before QApplication, whose constructor picks the platform plugin. A platform the
    // caller has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication takes its own options out of argc and argv, so the count below sees only what
    // is left.
    QApplication app(argc, argv);
    const bool dark = argc == 3 && QByteArray(argv[1]) == "--dark";
    if (argc != 2 && !dark) {
        std::fprintf(stderr, "usage: dialogs_screenshot [--dark] OUT.png\n");
        return 2;
    }
    if (dark) {
        QApplication::setStyle(QStringLiteral("Fusion"));
        // The one colour given is the button colour, from which Qt derives the other roles; the
        // lines below replace those that need a fixed value.
        QPalette palette(QColor(53, 53, 53));
        palette.setColor(QPalette::Base, QColor(30, 30, 30));
        palette.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
        palette.setColor(QPalette::Text, QColor(230, 230, 230));
        palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
        palette.setColor(QPalette::ButtonText, QColor(230, 230, 230));
        palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
        QApplication::setPalette(palette);
    }
    using patapata::test::Cp932;
    const patapata::test::TestFolder dir;
    // The number 4 matches the last memo in the log below, 4.txt.
    dir.write("memo.ini", "[EDITOR]\r\nNOTEPAD.EXE\r\n[NUMBER]\r\n4\r\n[TITLE]\r\n" +
                              Cp932("ぱたぱたノート") + "\r\n");
    dir.write("memodata/memo.csv", patapata::MemoStore::LogHeaderBytes() + "\r\n" +
                                       Cp932("26/12/01\t買い物\t2.txt") + "\r\n" +
                                       Cp932("26/12/08\t忘年会の段取り\t3.txt") + "\r\n" +
                                       Cp932("26/12/19\t年賀状の宛先\t4.txt") + "\r\n");

    patapata::test::FakeLauncher launcher;
    patapata::Program program(dir.path(), launcher);
    patapata::MainWindow& main = program.window();
    program.StartUp();
    main.show();
    main.dialogs().showSettings();
    main.dialogs().showAbout();
    // Lets pending layout and show events run before the windows are grabbed.
    app.processEvents();

    const QPixmap mainPic = framed(&main);
    const QPixmap settingsPic = framed(main.dialogs().settingsDialog());
    const QPixmap aboutPic = framed(main.dialogs().aboutWindow());
    const int gap = 16;
    // The main window stands left, the two others in one column right of it. With widths of 600,
    // 300 and 260 this is 16 + 600 + 16 + 300 + 16 = 948.
    const int width =
        gap + mainPic.width() + gap + std::max(settingsPic.width(), aboutPic.width()) + gap;
    // The taller side decides. A main window 400 high beside 200 and 250 gives 16 + (200 + 16 +
    // 250) + 16 = 498.
    const int height =
        gap + std::max(mainPic.height(), settingsPic.height() + gap + aboutPic.height()) + gap;
    QPixmap canvas(width, height);
    canvas.fill(QColor(58, 110, 165));
    QPainter p(&canvas);
    p.drawPixmap(gap, gap, mainPic);
    const int right = gap + mainPic.width() + gap;
    p.drawPixmap(right, gap, settingsPic);
    p.drawPixmap(right, gap + settingsPic.height() + gap, aboutPic);
    // The painter must let go of the canvas before it is saved.
    p.end();
    main.dialogs().closeAll();
    // The output name is the last argument with or without --dark, and its suffix tells QPixmap
    // the format.
    return canvas.save(QString::fromLocal8Bit(argv[argc - 1])) ? 0 : 1;
}
