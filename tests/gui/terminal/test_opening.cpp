// Opening the terminal window from the console: layout for the screen, the vertical shift, the mode,
// the timers, and the auto-open after start-up.

#include <QFile>
#include <QTemporaryDir>

#include "gui/widgets/picture.h"

#include "gate.h"

using namespace lavena;
using lavena::test::child;
using lavena::test::fire;
using lavena::test::Installation;
using lavena::test::Kiosk;

// Each slot builds its own Installation and Kiosk, so no program state or settings carry over from
// one slot to the next.
class OpeningTest : public QObject {
    Q_OBJECT
private slots:
    void layoutFollowsScreenWidth_data();
    void layoutFollowsScreenWidth();
    void repeatedShift();
    void exitThenEntry();
    void messageTimeSetsBothTerminalTimers();
    void pictureFailureOpensOnAPlainBackground();
    void autoOpenOnceAfterDelay();
    void autoOpenWithoutItsPicture();
    void defaultPicturesFitTheScreen_data();
    void defaultPicturesFitTheScreen();
    void ownPicturesAreNeverTouched();
};

// In every row each expected x is width/2, with integer division, plus a fixed offset: the request
// button is width/2 − 280, so 512 − 280 = 232 at 1024, 640 − 280 = 360 at 1280 and 511 − 280 = 231
// at 1023, where the odd width rounds down.
void OpeningTest::layoutFollowsScreenWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("keypad");
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("del");
    QTest::newRow("1024") << 1024 << 232 << 245 << 312 << 719;
    QTest::newRow("1280") << 1280 << 360 << 373 << 440 << 847;
    QTest::newRow("1023") << 1023 << 231 << 244 << 311 << 718;
}

void OpeningTest::layoutFollowsScreenWidth() {
    QFETCH(int, width);
    QFETCH(int, request);
    QFETCH(int, keypad);
    QFETCH(int, field);
    QFETCH(int, del);
    Installation inst;
    // The height of 700 differs from the 768 of the picture, so the geometry check shows that the
    // window takes the rect given by workArea and not the picture's size.
    Kiosk g(inst, QRect(0, 0, width, 700));
    g.openEntry();
    const GateTerminal& t = *g.t;
    QVERIFY(t.isVisible());
    QCOMPARE(t.geometry(), QRect(0, 0, width, 700));
    QVERIFY(t.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(child<QPushButton>(&t, "SCButton5")->x(), request);
    // The print, placeholder, employee and service buttons all share the request button's left
    // edge.
    for (QWidget* w : {static_cast<QWidget*>(child<QPushButton>(&t, "SCButton12")),
                       static_cast<QWidget*>(child<QPushButton>(&t, "SCButton16")),
                       static_cast<QWidget*>(child<QPushButton>(&t, "SCButton14")),
                       static_cast<QWidget*>(child<QPushButton>(&t, "SCButton15"))}) {
        QCOMPARE(w->x(), request);
    }
    QCOMPARE(child<QGroupBox>(&t, "GroupBox1")->x(), keypad);
    QCOMPARE(child<QLineEdit>(&t, "Edit1")->x(), field);
    QCOMPARE(child<QPushButton>(&t, "SCButton13")->x(), del);
    // Each opening leaves the phone field holding only the leading 8.
    QCOMPARE(child<QLineEdit>(&t, "Edit1")->text(), QStringLiteral("8"));
    // The second alternative covers runs where no window of the application has focus, so the
    // focus check cannot hold there.
    QVERIFY(child<QPushButton>(&t, "SCButton5")->hasFocus() || !QApplication::focusWindow());
    QVERIFY(!g.program->state.exitMode);
    QCOMPARE(child<QPushButton>(&t, "SCButton5")->text(),
             QStringLiteral("Получить талон на самообслуживание"));
    // The picture is shown at its own size from the corner.
    QCOMPARE(child<QLabel>(&t, "img1")->pixmap().size(), QSize(1024, 768));
    QCOMPARE(child<QLabel>(&t, "img1")->pos(), QPoint(0, 0));
}

// The vertical shift of 100 is read from the "vert" section before the program starts.
void OpeningTest::repeatedShift() {
    Installation inst;
    inst.settings().write_setting(QStringLiteral("vert"), QStringLiteral("value"), QStringLiteral("100"));
    Kiosk g(inst);
    const GateTerminal& t = *g.t;
    g.openEntry();
    // After the first opening the buttons and the field already sit 100 lower than they would
    // without the setting.
    QCOMPARE(child<QPushButton>(&t, "SCButton5")->y(), 308);
    QCOMPARE(child<QPushButton>(&t, "SCButton14")->y(), 228);
    QCOMPARE(child<QLineEdit>(&t, "Edit1")->y(), 388);
    QCOMPARE(child<QGroupBox>(&t, "GroupBox1")->y(), 500);
    g.openEntry();
    // The second entry opening adds the offset once more, so 308 + 100 = 408.
    QCOMPARE(child<QPushButton>(&t, "SCButton5")->y(), 408);
    // Not moved: the service button, the placeholder and the picture.
    QCOMPARE(child<QPushButton>(&t, "SCButton15")->y(), 288);
    QCOMPARE(child<QPushButton>(&t, "SCButton16")->y(), 352);
    QCOMPARE(child<QLabel>(&t, "img1")->y(), 0);

    // With the offset already in force (after a save) nothing moves any more.
    child<QPushButton>(g.console, "btn_options")->click();
    g.openEntry();
    // Still 408 and not 508: after the options are saved a further opening adds no offset.
    QCOMPARE(child<QPushButton>(&t, "SCButton5")->y(), 408);
}

void OpeningTest::exitThenEntry() {
    Installation inst;
    // The 1280 width puts the entry layout at x = 360, which the later checks tell apart from the
    // 1024 layout.
    Kiosk g(inst, QRect(0, 0, 1280, 800));
    const GateTerminal& t = *g.t;
    g.openEntry();
    g.t->showMessage(QStringLiteral("Сотрудник занят"));
    g.openExit();
    QVERIFY(g.program->state.exitMode);
    QVERIFY(child<QPushButton>(&t, "SCButton14")->isHidden());
    QVERIFY(child<QLabel>(&t, "Label1")->isHidden());
    QCOMPARE(child<QPushButton>(&t, "SCButton5")->text(), QStringLiteral("Получить талон на выезд"));
    // The exit opening loads the picture that picture(true) names; one pixel of the label is
    // compared with the same pixel read from that file.
    QCOMPARE(child<QLabel>(&t, "img1")->pixmap().toImage().pixelColor(10, 700),
             QImage(g.program->site().settings().picture(true)).pixelColor(10, 700));

    // The hidden employee button keeps the place of the last entry opening, also on another screen.
    QCOMPARE(child<QPushButton>(&t, "SCButton14")->x(), 360);
    // Only workArea changes here, so the next exit opening lays out for 1024: the request button
    // moves to 232, as in the 1024 row of layoutFollowsScreenWidth.
    g.t->workArea = []() { return QRect(0, 0, 1024, 768); };
    g.openExit();
    QCOMPARE(child<QPushButton>(&t, "SCButton5")->x(), 232);
    QCOMPARE(child<QPushButton>(&t, "SCButton14")->x(), 360);

    // The message is shown and its label then hidden by hand, so the next check tells whether the
    // entry opening shows the label again.
    g.t->showMessage(QStringLiteral("x"));
    child<QLabel>(g.t, "Label1")->hide();
    g.openEntry();
    QVERIFY(!g.program->state.exitMode);
    QVERIFY(!child<QPushButton>(&t, "SCButton14")->isHidden());
    QVERIFY(child<QLabel>(&t, "Label1")->isHidden());  // entry opening leaves the message label alone
}

// The console's spin value is in seconds: 5 becomes 5000 ms on both terminal timers, while the
// console's own Timer1 keeps its 3000.
void OpeningTest::messageTimeSetsBothTerminalTimers() {
    Installation inst;
    Kiosk g(inst);
    child<SpinField>(g.console, "se_time1")->setValue(5);
    g.openEntry();
    QCOMPARE(child<QTimer>(g.t, "Timer1")->interval(), 5000);
    QCOMPARE(child<QTimer>(g.t, "Timer2")->interval(), 5000);
    QCOMPARE(child<QTimer>(g.console, "Timer1")->interval(), 3000);
}

void OpeningTest::pictureFailureOpensOnAPlainBackground() {
    // A picture that cannot be read does not keep customers at a closed gate: the terminal opens on
    // a plain background, the red line names the file, and the next opening tries the picture again.
    Installation inst;
    Kiosk g(inst);
    const QString picture = g.program->site().settings().picture(true);
    const QString kept = picture + QStringLiteral(".kept");
    // Renaming the exit picture makes the next load fail; the kept name lets the same file be put
    // back for the second half.
    QVERIFY(QFile::rename(picture, kept));
    // Dialogs from start-up are dropped, so the emptiness check below sees only what this opening
    // raised.
    inst.dialogs.clear();
    child<QPushButton>(g.console, "SCButton7")->click();
    QVERIFY(inst.dialogs.errors.isEmpty());
    QVERIFY(g.t->isVisible());
    QVERIFY(g.program->state.exitMode);
    // A null pixmap is the plain background: the terminal still opens in exit mode with the exit
    // text.
    QVERIFY(child<QLabel>(g.t, "img1")->pixmap().isNull());
    QCOMPARE(child<QPushButton>(g.t, "SCButton5")->text(), QStringLiteral("Получить талон на выезд"));
    const QLabel* red = child<QLabel>(g.console, "Label_netdrive");
    QVERIFY2(red->toolTip().contains(picture), qPrintable(red->toolTip()));

    // With the file back in place the next exit opening loads the 1024 × 768 picture and the red
    // line's tooltip stops naming it.
    QVERIFY(QFile::rename(kept, picture));
    child<QPushButton>(g.console, "SCButton7")->click();
    QCOMPARE(child<QLabel>(g.t, "img1")->pixmap().size(), QSize(1024, 768));
    QVERIFY(!red->toolTip().contains(picture));
}

void OpeningTest::autoOpenOnceAfterDelay() {
    Installation inst;
    // The "out" argument and a time2 of 1 arm the console's Timer2 at start-up.
    inst.settings().write_setting(QStringLiteral("timers"), QStringLiteral("time2"), QStringLiteral("1"));
    auto program = inst.start({QStringLiteral("out")});
    program->terminal()->workArea = []() { return QRect(0, 0, 1024, 768); };
    QVERIFY(child<QTimer>(program->console(), "Timer2")->isActive());
    // QTRY_VERIFY_WITH_TIMEOUT runs the event loop while it polls, so the real Timer2 fires within
    // the five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(program->terminal()->isVisible(), 5000);
    QVERIFY(program->state.exitMode);
    // Both console timers are stopped after the terminal opens, so the automatic opening happens
    // only once.
    QVERIFY(!child<QTimer>(program->console(), "Timer2")->isActive());
    QVERIFY(!child<QTimer>(program->console(), "Timer1")->isActive());
}

void OpeningTest::autoOpenWithoutItsPicture() {
    Installation inst;
    auto program = inst.start({QStringLiteral("in")});
    program->terminal()->workArea = []() { return QRect(0, 0, 1024, 768); };
    // The entry picture is deleted before the timer fires, so this automatic opening has no
    // picture to load.
    QVERIFY(QFile::remove(program->site().settings().picture(false)));
    // Firing Timer1 at once, without waiting for it, runs the automatic entry opening.
    fire(child<QTimer>(program->console(), "Timer1"));
    QVERIFY(inst.dialogs.errors.isEmpty());
    QVERIFY(!child<QTimer>(program->console(), "Timer1")->isActive());
    QVERIFY(program->terminal()->isVisible());
}

void OpeningTest::defaultPicturesFitTheScreen_data() {
    QTest::addColumn<bool>("exitGate");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("shipped");  // a default picture of the screen's size came with the program
    QTest::newRow("entry, drawn for 1280x1024") << false << QSize(1280, 1024) << false;
    QTest::newRow("exit, drawn for 1280x1024") << true << QSize(1280, 1024) << false;
    QTest::newRow("entry, shipped for 1920x1080") << false << QSize(1920, 1080) << true;
}

// inst.shippedPictures points at a temporary directory holding the two 1024 × 768 defaults and, in
// the shipped row, a picture already made for the screen.
void OpeningTest::defaultPicturesFitTheScreen() {
    QFETCH(bool, exitGate);
    QFETCH(QSize, screen);
    QFETCH(bool, shipped);
    // The installation's pictures (1024x768) are the program's shipped ones of that size.
    Installation inst;
    QTemporaryDir share;
    for (const bool exit : {false, true}) {
        QVERIFY(QFile::copy(inst.file(exit ? QStringLiteral("exit.bmp") : QStringLiteral("entry.bmp")),
                            share.filePath(defaultPictureName(QSize(1024, 768), exit))));
    }
    const QString name = defaultPictureName(screen, exitGate);
    if (shipped)
        QVERIFY(defaultPicture(screen, exitGate).save(share.filePath(name), "BMP"));
    inst.shippedPictures = share.path();

    Kiosk g(inst, QRect(QPoint(0, 0), screen));
    exitGate ? g.openExit() : g.openEntry();
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join(u'|')));
    // A shipped picture is used from the directory where it lies; otherwise one of that name is
    // drawn into the installation directory.
    const QString expected = shipped ? share.filePath(name) : inst.file(name);
    QCOMPARE(
        exitGate ? g.program->site().settings().picture(true) : g.program->site().settings().picture(false),
        expected);
    QCOMPARE(child<QLabel>(g.t, "img1")->pixmap().size(), screen);
    // Whichever way it came, the file's content equals defaultPicture for the screen and gate.
    QCOMPARE(QImage(expected), defaultPicture(screen, exitGate));
    // The settings rows name it: the next start shows it at once, and nothing is drawn again.
    Store store;
    store.open(inst.dbPath());
    QCOMPARE(exitGate ? store.latestExitPicture() : store.latestEntryPicture(), expected);
}

void OpeningTest::ownPicturesAreNeverTouched() {
    // The owner put a picture of their own where the default one was: same name, other bytes.
    Installation inst;
    QTemporaryDir share;
    QVERIFY(QFile::copy(inst.file(QStringLiteral("entry.bmp")),
                        share.filePath(defaultPictureName(QSize(1024, 768), false))));
    // The entry picture is replaced by a dark red image of the same 1024 × 768 size, so only its
    // bytes differ from the default in the directory.
    QImage own(1024, 768, QImage::Format_RGB32);
    own.fill(Qt::darkRed);
    QFile::remove(inst.file(QStringLiteral("entry.bmp")));
    QVERIFY(own.save(inst.file(QStringLiteral("entry.bmp")), "BMP"));
    inst.shippedPictures = share.path();

    Kiosk g(inst, QRect(0, 0, 1280, 1024));
    g.openEntry();
    // The setting still names the owner's file, and it is shown at its own size although the
    // screen is 1280 × 1024.
    QCOMPARE(g.program->site().settings().picture(false), inst.file(QStringLiteral("entry.bmp")));
    QCOMPARE(child<QLabel>(g.t, "img1")->pixmap().size(), QSize(1024, 768));
    // No default of the screen's size was drawn into the installation.
    QVERIFY(!QFile::exists(inst.file(defaultPictureName(QSize(1280, 1024), false))));
}

QTEST_MAIN(OpeningTest)
#include "test_opening.moc"
