/*
 * Checks small widgets of the preview, with each test building its own objects. The item delegate
 * is judged by comparing painted pixels, the insert menu and the looping movie by counting
 * signals, and the screen mask by grabbing its window. The tests share nothing but the
 * application-wide set-up in initTestCase: the Fusion style, which the pixel comparison needs, and
 * the English texts.
 */
#include "preview/helpreasonedit.h"
#include "preview/insertimagepopupmenu.h"
#include "widgets/loopmovie.h"
#include "widgets/nofocusframedelegate.h"
#include "preview/reconnecttipbar.h"
#include "preview/screenmask.h"
#include "widgets/customqcombobox.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTest>

namespace {

// Paints one selected 160 x 30 row off screen. All other inputs are fixed, so two images differ
// only through the delegate, the focus flag or the font size; a fontPixels of 0 keeps the option's
// default font.
QImage paintItem(const QStyledItemDelegate &delegate, bool focused, int fontPixels)
{
    QStandardItemModel model;
    model.appendRow(new QStandardItem(QStringLiteral("Camera 1")));
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 160, 30);
    option.state = QStyle::State_Enabled | QStyle::State_Selected | QStyle::State_Active;
    if (focused) {
        option.state |= QStyle::State_HasFocus;
    }
    if (fontPixels > 0) {
        option.font.setPixelSize(fontPixels);
    }
    option.palette = QApplication::palette();
    QImage image(160, 30, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so without the fill two equal paintings could compare
    // as different.
    image.fill(Qt::white);
    QPainter painter(&image);
    delegate.paint(&painter, option, model.index(0, 0));
    return image;
}

} // namespace

class TestPreviewWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Fusion draws a visible focus frame, so its absence shows.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
    }

    // The delegate gets the focus flag and no font size, yet must match a plain delegate without
    // focus at 12 pixels: it drops the frame and sets the font itself. The plain delegate painted
    // with focus must differ, which proves that the comparison can see a frame.
    void delegatePaintsNoFocusFrame()
    {
        NoFocusFrameDelegate delegate;
        QStyledItemDelegate plain;
        const QImage withFocus = paintItem(delegate, true, 0);
        QCOMPARE(withFocus, paintItem(plain, false, 12));
        QVERIFY(paintItem(plain, true, 12) != withFocus);

        // The common combo box's list paints through it.
        CustomQComboBox combo;
        QVERIFY(qobject_cast<NoFocusFrameDelegate *>(combo.itemDelegate()));
    }

    void oneClickDisablesBothInsertButtons_data()
    {
        QTest::addColumn<bool>("local");
        QTest::newRow("local") << true;
        QTest::newRow("scan") << false;
    }

    void oneClickDisablesBothInsertButtons()
    {
        QFETCH(bool, local);
        auto *menu = new InsertImagePopupMenu;
        // The first click makes the menu disappear, and its buttons are still examined and clicked
        // afterwards, so closing must not delete it. The test deletes it at the end.
        menu->setAttribute(Qt::WA_DeleteOnClose, false);
        menu->setupPopup();
        QPushButton *localButton = menu->localInsertButton();
        QPushButton *scanButton = menu->scanInsertButton();
        QVERIFY(localButton && scanButton);
        QCOMPARE(localButton->text(), QStringLiteral("Insert"));
        QCOMPARE(localButton->size(), QSize(106, 42));
        menu->show();
        QSignalSpy localSpy(menu, &InsertImagePopupMenu::signal_scribbleLocalInsertImage);
        QSignalSpy scanSpy(menu, &InsertImagePopupMenu::signal_scribbleScanInsertImage);
        QPushButton *clicked = local ? localButton : scanButton;
        QPushButton *other = local ? scanButton : localButton;
        QTest::mouseClick(clicked, Qt::LeftButton);
        QVERIFY(!localButton->isEnabled());
        QVERIFY(!scanButton->isEnabled());
        QVERIFY(!menu->isVisible());
        // Both buttons are disabled by now, so these clicks must add no signal: in the local row
        // the counts stay at 1 and 0.
        QTest::mouseClick(clicked, Qt::LeftButton);
        QTest::mouseClick(other, Qt::LeftButton);
        QCOMPARE(localSpy.count(), local ? 1 : 0);
        QCOMPARE(scanSpy.count(), local ? 0 : 1);
        delete menu;
    }

    void loopMovieRestarts()
    {
        // The member list's mask animation plays once by itself.
        LoopMovie movie(QStringLiteral(":/icon/images/merberlist_disconnectmask.gif"));
        QVERIFY(movie.isValid());
        // The spies are attached before start(), so the first run is counted. Two finished signals
        // mean that the movie started again by itself, as the test calls start() once.
        QSignalSpy finished(&movie, &QMovie::finished);
        QSignalSpy started(&movie, &QMovie::started);
        movie.start();
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 2, 10000);
        QVERIFY(started.count() >= 2);
    }

    void screenMaskRelabelsInPlace()
    {
        QWidget window;
        window.resize(600, 400);
        auto *mask = new ScreenMask(&window);
        mask->setGeometry(window.rect());
        mask->setText(QStringLiteral("Connecting"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *label = mask->findChild<QLabel *>();
        QVERIFY(label);
        mask->setText(QStringLiteral("Class over, saving the board"));
        QTRY_COMPARE(label->text(), QStringLiteral("Class over, saving the board"));
        QCOMPARE(mask->findChildren<QLabel *>().size(), 1);
        // The centre must match exactly: a mask 600 wide has its centre at x 299. It is polled
        // because the label may be placed again after its text changes.
        QTRY_COMPARE(label->geometry().center().x(), mask->rect().center().x());
        // Grey over the window, white text on it.
        const QImage shown = window.grab().toImage();
        const QColor corner = shown.pixelColor(5, 5);
        // A near-equal red and blue, with red from 61 to 159, counts as mid-grey; the corner is
        // sampled to stay clear of the centred text.
        QVERIFY(qAbs(corner.red() - corner.blue()) < 8 && corner.red() > 60 && corner.red() < 160);
        bool white = false;
        const QRect text = label->geometry();
        // The mask starts at the window's origin, so the label's geometry can index the grabbed
        // image directly. One pixel lighter than 200 is enough and ends both loops.
        for (int y = text.top(); y <= text.bottom() && !white; ++y) {
            for (int x = text.left(); x <= text.right() && !white; ++x) {
                white = shown.pixelColor(x, y).lightness() > 200;
            }
        }
        QVERIFY(white);
    }

    void reconnectTipBar()
    {
        ReconnectTipBar bar;
        QCOMPARE(bar.objectName(), QStringLiteral("ReconnectTipBar"));
        QCOMPARE(bar.text(), QStringLiteral("Reconnecting, please wait!"));
        // An unknown key still shows the bar, with the fallback text. The later call with false
        // hides the bar but must still update its text.
        bar.showTip(true, QStringLiteral("no.such.key"));
        QCOMPARE(bar.text(), QStringLiteral("tip content is empty"));
        QVERIFY(bar.isVisible());
        bar.resize(500, 40);
        QCOMPARE(bar.findChild<QLabel *>()->size(), QSize(500, 40));
        bar.showTip(false, QStringLiteral("reconnecting"));
        QCOMPARE(bar.text(), QStringLiteral("Reconnecting, please wait!"));
        QVERIFY(!bar.isVisible());
    }

    void helpReasonEditIsNamed()
    {
        HelpReasonEdit edit;
        QCOMPARE(edit.objectName(), QStringLiteral("help_edit"));
    }
};

QTEST_MAIN(TestPreviewWidgets)
#include "tst_previewwidgets.moc"
