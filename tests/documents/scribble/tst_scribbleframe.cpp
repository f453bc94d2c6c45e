// The whiteboard tool bar over profile fixtures: which tools it shows, what
// each passes to the room, the first pass, shortcuts, reports and pictures.
#include "scribbleclient.h"

#include "logcapture.h"

#include "documents/scribble/scribblebutton.h"
#include "documents/scribble/scribblecontext.h"
#include "documents/scribble/scribbleframe.h"
#include "documents/scribble/scribblepopframe.h"
#include "report/reportmanager.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

namespace {

// Gives an empty array when the fixture cannot be opened. The path is put together at compile time
// from the fixture folder, a string literal joined to the file name.
QByteArray profileFixture()
{
    QFile file(QStringLiteral(LUMORA_TEST_FIXTURES "/profile.ini"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fully decoded, so percent-escaped values can be compared with plain text.
QString query(const HttpFakeRequest &request, const QString &key)
{
    return request.query.queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

// makeFrame() builds client, room and tool bar for a user type and a class category, and the
// category decides which settings of the profile fixture apply. The tests then act on the buttons
// or call the frame's slots, and look at the result in three places: the room's draw mode, colour
// and font size, the frame's own signals and check marks, and the requests recorded by the fake
// services.
class TestScribbleFrame : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScribbleClient> m_client;
    std::unique_ptr<ScribbleRoom> m_room;
    std::unique_ptr<QWidget> m_board;
    // Owned by m_board as its Qt parent. cleanup() deletes it with the board, so the pointer holds
    // good only until then and makeFrame() sets it anew.
    ScribbleFrame *m_frame = nullptr;

    void makeFrame(const QString &userType, const QString &category)
    {
        // The client comes first because it puts the profile in place that setup() builds the tool
        // bar from.
        m_client = std::make_unique<ScribbleClient>(userType, 2, category, profileFixture());
        QVERIFY(m_client->isReady());
        m_room = std::make_unique<ScribbleRoom>();
        m_board = std::make_unique<QWidget>();
        m_frame = new ScribbleFrame(m_board.get());
        m_frame->setup();
        // Ties the two together: from here on a tool's choice reaches the room, and the tests read
        // it back from there.
        m_room->setScribbleFrame(m_frame);
        // A teacher's tool bar waits for the class's document recovery, which
        // these tests do not run.
        m_frame->enable(true);
    }

    // Null when the frame never made the button, as with the clear button for a student. A tool
    // that was made but is not offered comes back as a hidden button.
    ScribbleButton *tool(const QString &name) const { return m_frame->button(name); }

    int uploadCount() const
    {
        int count = 0;
        // The comparison adds 1 for each upload request and 0 for others.
        for (int i = 0; i < m_client->business().requestCount(); ++i)
            count += m_client->business().request(i).path == QLatin1String("/file/upload");
        return count;
    }

    QList<HttpFakeRequest> userOperations(const QString &code)
    {
        // Reports are sent in the background, so the list is read only once none is pending. After
        // ten seconds it warns and goes on with what has arrived, and the caller's comparison then
        // shows the gap.
        if (!QTest::qWaitFor([] { return ReportManager::instance()->pendingCount() == 0; }, 10000))
            qWarning("reports still pending");
        QList<HttpFakeRequest> found;
        for (int i = 0; i < m_client->reports().requestCount(); ++i) {
            const HttpFakeRequest request = m_client->reports().request(i);
            if (query(request, QStringLiteral("opt")) == QLatin1String("useropt") &&
                query(request, QStringLiteral("code")) == code)
                found.append(request);
        }
        return found;
    }

private slots:
    void cleanup()
    {
        // The room goes before the board because it was given a pointer to the frame the board
        // owns. The client goes last, since the others work on its services. Tests that never call
        // makeFrame() find all three null, which reset() accepts.
        m_room.reset();
        m_board.reset();
        m_client.reset();
    }

    // With the same full list, teacher and student differ only in the clear button. In the last
    // row the profile lists clear as well, yet the student gets the pen alone, in a horizontal bar
    // without separators.
    void toolsShownFromTheProfile_data()
    {
        QTest::addColumn<QString>("userType");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<int>("separators");
        QTest::addColumn<bool>("vertical");
        QTest::newRow("teacher, full list") << "teacher" << "0"
                                            << QStringList{"docButton", "selectButton", "penButton", "lineButton",
                                                           "shapeButton", "textButton", "imageButton",
                                                           "colorButton", "rudeButton", "smartEraserButton",
                                                           "clearButton", "undoButton", "redoButton"}
                                            << 2 << true;
        QTest::newRow("student, full list") << "student" << "0"
                                            << QStringList{"docButton", "selectButton", "penButton", "lineButton",
                                                           "shapeButton", "textButton", "imageButton",
                                                           "colorButton", "rudeButton", "smartEraserButton",
                                                           "undoButton", "redoButton"}
                                            << 2 << true;
        QTest::newRow("empty list") << "teacher" << "1vsN" << QStringList{} << 0 << true;
        QTest::newRow("student, clear listed") << "student" << "smallClass" << QStringList{"penButton"} << 0 << false;
    }

    void toolsShownFromTheProfile()
    {
        QFETCH(QString, userType);
        QFETCH(QString, category);
        QFETCH(QStringList, tools);
        QFETCH(int, separators);
        QFETCH(bool, vertical);
        makeFrame(userType, category);
        QStringList shown;
        // Candidates are tried in this fixed order, so the expected lists must be written in it
        // too. It says nothing about the order on screen.
        for (const QString &name : {QStringLiteral("docButton"), QStringLiteral("selectButton"),
                                    QStringLiteral("laserButton"), QStringLiteral("penButton"),
                                    QStringLiteral("lineButton"), QStringLiteral("shapeButton"),
                                    QStringLiteral("textButton"), QStringLiteral("imageButton"),
                                    QStringLiteral("colorButton"), QStringLiteral("rudeButton"),
                                    QStringLiteral("smartEraserButton"), QStringLiteral("clearButton"),
                                    QStringLiteral("undoButton"), QStringLiteral("redoButton")}) {
            // isHidden() rather than isVisible(): the board is never shown here, so isVisible()
            // would be false for every button.
            if (tool(name) && !tool(name)->isHidden())
                shown.append(name);
        }
        QCOMPARE(shown, tools);
        // Separators carry no name of their own, only this shared object name, so they are
        // counted.
        QCOMPARE(m_frame->findChildren<QWidget *>(QStringLiteral("scribbleSeparator")).size(), separators);
        // For a student the clear button does not exist at all, which is stronger than being
        // hidden.
        if (userType == QLatin1String("student"))
            QVERIFY(!tool(QStringLiteral("clearButton")));
        // The bar is limited to 54 across its narrow side, so the limited dimension tells which
        // way it is laid out.
        if (vertical)
            QCOMPARE(m_frame->maximumWidth(), 54);
        else
            QCOMPARE(m_frame->maximumHeight(), 54);
        // Undo and redo start disabled.
        if (tool(QStringLiteral("undoButton")))
            QVERIFY(!tool(QStringLiteral("undoButton"))->isEnabled());
    }

    void modeSignalOnlyOnChanges()
    {
        makeFrame(QStringLiteral("teacher"), QStringLiteral("0"));
        QSignalSpy mode(m_frame, &ScribbleFrame::signal_switchScribbleMode);
        // setChecked() does not emit clicked(), so the test starts in document mode without a
        // report; the list at the end counts on that.
        tool(QStringLiteral("docButton"))->setChecked(true);
        // Undo while in document mode: scribble mode, the check mark moves to
        // select, and no draw mode goes to the room.
        tool(QStringLiteral("undoButton"))->setEnabled(true);
        tool(QStringLiteral("undoButton"))->click();
        QCOMPARE(mode.size(), 1);
        QCOMPARE(mode.first().first().toBool(), true);
        QVERIFY(!tool(QStringLiteral("docButton"))->isChecked());
        QVERIFY(tool(QStringLiteral("selectButton"))->isChecked());
        // Only the check mark moved to select. The room's draw mode is still the initial 0, so
        // undo does not change what the next stroke would be.
        QCOMPARE(m_room->drawMode(), 0);
        tool(QStringLiteral("docButton"))->click();
        // The second click finds document mode already on: two clicks, one more signal, 2 in all.
        tool(QStringLiteral("docButton"))->click();
        QCOMPARE(mode.size(), 2);
        QCOMPARE(mode.last().first().toBool(), false);
        // Leaving document mode by way of a drawing tool does both things at once: the mode signal
        // goes out and the room gets draw mode 2.
        tool(QStringLiteral("penButton"))->click();
        QCOMPARE(mode.size(), 3);
        QCOMPARE(m_room->drawMode(), 2);
        QVERIFY(tool(QStringLiteral("penButton"))->isChecked());
        QVERIFY(!tool(QStringLiteral("selectButton"))->isChecked());
        const QList<HttpFakeRequest> reports = userOperations(QStringLiteral("50"));
        QStringList names;
        for (const HttpFakeRequest &report : reports)
            names.append(query(report, QStringLiteral("btn_name")));
        // Reports travel on connections of their own: their order may change.
        names.sort();
        // One report for each of the four clicks, including the second document click that emitted
        // no mode signal.
        QCOMPARE(names, (QStringList{"docButton", "docButton", "penButton", "undoButton"}));
    }

    // A 0 means the room was left as it was. Colour and width therefore expect no draw mode, and
    // only text brings a font size, 15 being that of its first item.
    void firstUseOfAPanelToolPassesItsFirstItem_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("drawMode");
        QTest::addColumn<int>("fontSize");
        QTest::newRow("line") << "lineButton" << 4 << 0;
        QTest::newRow("shape") << "shapeButton" << 6 << 0;
        QTest::newRow("text") << "textButton" << 10 << 15;
        QTest::newRow("eraser") << "smartEraserButton" << 11 << 0;
        QTest::newRow("colour") << "colorButton" << 0 << 0;
        QTest::newRow("width") << "rudeButton" << 0 << 0;
    }

    void firstUseOfAPanelToolPassesItsFirstItem()
    {
        QFETCH(QString, button);
        QFETCH(int, drawMode);
        QFETCH(int, fontSize);
        makeFrame(QStringLiteral("teacher"), QStringLiteral("0"));
        // No item has been picked yet, so the click itself has to pass the panel's first one: the
        // line tool gives mode 4, while mode 5 is the arrow further down the same panel.
        tool(button)->click();
        QCOMPARE(m_room->drawMode(), drawMode);
        QCOMPARE(m_room->fontSize(), fontSize);
        // Holds for the colour button too: its first click passes no colour to the room.
        QVERIFY(!m_room->color().isValid());
    }

    // A colour of 0 marks the rows where no colour is expected, and the check is skipped for them.
    // Colour rows keep draw mode 0, because picking a colour does not choose a tool.
    void panelItemsReachTheRoom_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("drawMode");
        QTest::addColumn<uint>("color");
        QTest::newRow("arrow") << "popArrowButton" << 5 << 0u;
        QTest::newRow("circle") << "popCircleButton" << 8 << 0u;
        QTest::newRow("triangle") << "poptriangleButton" << 7 << 0u;
        QTest::newRow("large text") << "popTextButton_3" << 10 << 0u;
        QTest::newRow("green") << "popGreenButton" << 0 << 0xff00d122u;
        QTest::newRow("white") << "popWhiteButton" << 0 << 0xffffffffu;
    }

    void panelItemsReachTheRoom()
    {
        QFETCH(QString, item);
        QFETCH(int, drawMode);
        QFETCH(uint, color);
        makeFrame(QStringLiteral("teacher"), QStringLiteral("0"));
        // Calls the slot with the item's name as a click in a panel would, so no panel has to be
        // opened.
        m_frame->onClickpopBtn(item);
        QCOMPARE(m_room->drawMode(), drawMode);
        if (color) {
            QCOMPARE(m_room->color().rgba(), color);
            // The swatch on the tool bar must follow the colour given to the room.
            QCOMPARE(tool(QStringLiteral("colorButton"))->swatchColor().rgba(), color);
        }
    }

    // Each row is read both ways, from name to value and from value to panel item. The name
    // "purple" is not known and falls back to opaque black, which has an item of its own.
    void colourNamesAndValues_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("value");
        QTest::addColumn<QString>("item");
        QTest::newRow("red") << "red" << 0xffd20000u << "popRedButton";
        QTest::newRow("blue") << "blue" << 0xff00afe9u << "popBlueButton";
        QTest::newRow("yellow") << "yellow" << 0xffffc600u << "popYellowButton";
        QTest::newRow("green") << "green" << 0xff00d122u << "popGreenButton";
        QTest::newRow("white") << "white" << 0xffffffffu << "popWhiteButton";
        QTest::newRow("unknown name") << "purple" << 0xff000000u << "popBlackButton";
    }

    void colourNamesAndValues()
    {
        QFETCH(QString, name);
        QFETCH(uint, value);
        QFETCH(QString, item);
        // Both functions are static, so no frame is built.
        QCOMPARE(ScribbleFrame::colorForName(name), QRgb(value));
        QCOMPARE(ScribbleFrame::popupItemForColor(value), item);
    }

    void unknownColourValueSelectsWhiteButPassesExactly()
    {
        makeFrame(QStringLiteral("student"), QStringLiteral("0"));
        // 0xff123456 matches no panel item. The panel has to mark something and falls back to
        // white, while the room and the swatch take the exact value, so the selected item cannot
        // be used to read back the colour.
        m_frame->setPenColor(0xff123456);
        QCOMPARE(m_frame->popup(ScribblePopFrame::ColorKind)->selectedItem(), QStringLiteral("popWhiteButton"));
        QCOMPARE(m_room->color().rgba(), QRgb(0xff123456));
        QCOMPARE(tool(QStringLiteral("colorButton"))->swatchColor().rgba(), QRgb(0xff123456));
    }

    // 15 and 24 have items of their own; any other size, such as 20, lands on the third.
    void textEditingSelectsBySize_data()
    {
        QTest::addColumn<int>("fontSize");
        QTest::addColumn<QString>("item");
        QTest::newRow("15") << 15 << "popTextButton_1";
        QTest::newRow("24") << 24 << "popTextButton_2";
        QTest::newRow("20") << 20 << "popTextButton_3";
    }

    void textEditingSelectsBySize()
    {
        QFETCH(int, fontSize);
        QFETCH(QString, item);
        makeFrame(QStringLiteral("teacher"), QStringLiteral("0"));
        // The size is read from the room, so it is set before the frame hears of the text editing.
        m_room->setFontSize(fontSize);
        m_room->setDrawMode(2);
        QSignalSpy mode(m_frame, &ScribbleFrame::signal_switchScribbleMode);
        // The user is already typing on the canvas, so only the panel selection and the check mark
        // change. Passing a draw mode back to the room is what must not happen, hence the 2 set
        // above stays.
        m_frame->onRoomEnteredTextEdit();
        QCOMPARE(m_frame->popup(ScribblePopFrame::TextKind)->selectedItem(), item);
        QVERIFY(tool(QStringLiteral("textButton"))->isChecked());
        QCOMPARE(m_room->drawMode(), 2);
        QVERIFY(mode.isEmpty());
    }

    // An empty name marks combinations that must be ignored. Shift has to be the only modifier, so
    // Ctrl+Shift+A does nothing. Shift+X reaches the laser button although this profile does not
    // show it, so the button exists hidden. Shift+Z goes to document mode, which leaves the draw
    // mode at 0.
    void shiftShortcuts_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("drawMode");
        QTest::addColumn<QString>("checked");
        QTest::newRow("Shift+A") << int(Qt::ShiftModifier) << 0x41 << 2 << "penButton";
        QTest::newRow("Shift+X") << int(Qt::ShiftModifier) << 0x58 << 3 << "laserButton";
        QTest::newRow("Shift+Z") << int(Qt::ShiftModifier) << 0x5a << 0 << "docButton";
        QTest::newRow("Ctrl+Shift+A") << int(Qt::ShiftModifier | Qt::ControlModifier) << 0x41 << 0 << "";
        QTest::newRow("Shift+B") << int(Qt::ShiftModifier) << 0x42 << 0 << "";
    }

    void shiftShortcuts()
    {
        QFETCH(int, modifiers);
        QFETCH(int, key);
        QFETCH(int, drawMode);
        QFETCH(QString, checked);
        makeFrame(QStringLiteral("teacher"), QStringLiteral("0"));
        m_frame->onApplicaionKeyPressed(Qt::KeyboardModifiers(modifiers), key);
        QCOMPARE(m_room->drawMode(), drawMode);
        if (!checked.isEmpty())
            QVERIFY(tool(checked)->isChecked());
        const QList<HttpFakeRequest> reports = userOperations(QStringLiteral("62"));
        // A shortcut that worked is reported once under the button it stands for; an ignored one
        // leaves no report.
        QCOMPARE(reports.size(), checked.isEmpty() ? 0 : 1);
        if (!checked.isEmpty())
            QCOMPARE(query(reports.first(), QStringLiteral("shortcut")), checked);
    }

    // The category picks the defaults from the profile. The second row names a colour the frame
    // does not know, which becomes opaque black, and starts in document mode, so no draw mode is
    // passed.
    void firstPassOfAStudentAfterShow_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<uint>("color");
        QTest::addColumn<int>("drawMode");
        QTest::newRow("default: red pen") << "0" << 0xffd20000u << 2;
        QTest::newRow("unknown colour, document mode") << "smallClass" << 0xff000000u << 0;
        QTest::newRow("green") << "IBL" << 0xff00d122u << 2;
    }

    void firstPassOfAStudentAfterShow()
    {
        QFETCH(QString, category);
        QFETCH(uint, color);
        QFETCH(int, drawMode);
        makeFrame(QStringLiteral("student"), category);
        m_frame->show();
        // The first pass runs after show() has returned, so the colour is waited for. The draw
        // mode is then checked at once, since the same pass sets it.
        QTRY_COMPARE(m_room->color().rgba(), QRgb(color));
        QCOMPARE(m_room->drawMode(), drawMode);
    }

    void studentKeepsTheTeachersColour()
    {
        makeFrame(QStringLiteral("student"), QStringLiteral("0"));
        // The colour arrives before the tool bar is first shown, so the first pass finds one
        // already set and must not put the default red over it.
        m_frame->setPenColor(0xff00afe9);
        m_frame->show();
        // Waits on the draw mode, because the colour is right from the start and could not tell
        // whether the pass has run.
        QTRY_COMPARE(m_room->drawMode(), 2);
        QCOMPARE(m_room->color().rgba(), QRgb(0xff00afe9));
        m_frame->reset();
        // After reset() the teacher's colour is forgotten and the swatch is back at the default
        // red.
        QCOMPARE(tool(QStringLiteral("colorButton"))->swatchColor().rgba(), QRgb(0xffd20000));
    }

    void teachersPassFollowsRecovery()
    {
        makeFrame(QStringLiteral("teacher"), QStringLiteral("0"));
        m_frame->show();
        // Time for a pass to run if show() had started one. For a teacher it must not, so the draw
        // mode stays 0.
        QTest::qWait(20);
        QCOMPARE(m_room->drawMode(), 0);
        // Stands for the end of the recovery. The bar is enabled at once, but the pass comes later
        // through the event loop: the draw mode is still 0 right after the call and turns 2 only
        // when events are processed.
        m_frame->enableUserOperate(true);
        QVERIFY(m_frame->isEnabled());
        QCOMPARE(m_room->drawMode(), 0);
        QTRY_COMPARE(m_room->drawMode(), 2);
        QCOMPARE(m_room->color().rgba(), QRgb(0xffd20000));
    }

    void buttonsPaintTheirIconsAndSwatch()
    {
        makeFrame(QStringLiteral("teacher"), QStringLiteral("0"));
        // Finds the brightest pixel, weighted by opacity so that transparent ones count as 0: grey
        // 200 at alpha 128 gives 200 * 128 / 255 = 100.
        auto brightest = [](const QImage &image) {
            int best = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    best = qMax(best, qGray(image.pixel(x, y)) * qAlpha(image.pixel(x, y)) / 255);
            return best;
        };
        // Undo starts disabled: its grey image; enabled, the white one.
        ScribbleButton *undo = tool(QStringLiteral("undoButton"));
        // grab() renders the button without the window being shown.
        const int disabled = brightest(undo->grab().toImage());
        undo->setEnabled(true);
        const int enabled = brightest(undo->grab().toImage());
        QVERIFY(disabled > 60);
        // The margin of 40 keeps small rendering differences from passing for a change of icon.
        QVERIFY(enabled > disabled + 40);
        // The colour tool shows its swatch in the middle, outlined in white.
        m_frame->setPenColor(0xff00d122);
        const QImage swatch = tool(QStringLiteral("colorButton"))->grab().toImage();
        // The centre is taken from the image's own size, so it is right on scaled displays as
        // well.
        const QPoint centre(swatch.width() / 2, swatch.height() / 2);
        QCOMPARE(QColor(swatch.pixel(centre)).rgb(), QColor(0xff00d122).rgb());
    }

    void imageDialogRemembersRealFoldersOnly()
    {
        makeFrame(QStringLiteral("teacher"), QStringLiteral("0"));
        // Inserting a picture needs somewhere to put it: a room that has been entered, a context
        // with an area, and the frame told which document is current.
        QVERIFY(ScribbleClient::enter(*m_room));
        QWidget host;
        host.resize(400, 300);
        ScribbleContext *context = m_room->createOrGetContextByDocId(QStringLiteral("doc-1"));
        context->show(&host);
        m_frame->scribbleContextIdChanged(QStringLiteral("doc-1"));
        m_client->business().setReply(QStringLiteral("POST"), QStringLiteral("/file/upload"), HttpFakeReply::never());
        // Written first so that the pictures folder exists; QImage::save() makes no folders and
        // then replaces the empty file with a real picture.
        QVERIFY(m_client->app().writeFile(QStringLiteral("pictures/a.png"), QByteArray()));
        QImage(8, 8, QImage::Format_RGB32).save(m_client->app().filePath(QStringLiteral("pictures/a.png")), "PNG");
        const QString picture = m_client->app().filePath(QStringLiteral("pictures/a.png"));

        // The dialog opens in the home folder and takes the picture.
        QString startFolder;
        // onInsertImage() does not return while its dialog is open, so the steps that drive the
        // dialog are queued beforehand and run inside the dialog's own event loop. The captured
        // locals stay valid because the call returns only after the dialog has closed.
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            startFolder = dialog->directory().absolutePath();
            dialog->selectFile(picture);
            // accept() is protected in QFileDialog but public in QDialog, so it is called through
            // the base class.
            static_cast<QDialog *>(dialog)->accept();
        });
        m_frame->onInsertImage();
        // With no folder remembered yet, the dialog starts in the home folder.
        QCOMPARE(startFolder, QDir::homePath());
        // What is remembered is the folder of the chosen picture, not the picture itself.
        QCOMPARE(ClientContext::instance()->localData(QStringLiteral("lastImageDirectory")),
                 QFileInfo(picture).absolutePath());
        QTRY_COMPARE(uploadCount(), 1);

        // Cancelled: nothing inserted, the folder stays.
        
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
            // Closing the dialog counts as cancelling, so no path comes back.
            QApplication::activeModalWidget()->close();
        });
        m_frame->onInsertImage();
        QCOMPARE(ClientContext::instance()->localData(QStringLiteral("lastImageDirectory")),
                 QFileInfo(picture).absolutePath());

        // Hiding the tool bar closes an open dialog, which inserts nothing.
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            // A picture is already selected when the bar is hidden. It still must not be inserted,
            // because the dialog was never accepted.
            dialog->selectFile(picture);
            m_frame->hide();
        });
        m_frame->onInsertImage();
        // Time for a wrong upload to arrive; the count stays at the 1 from the first picture.
        QTest::qWait(50);
        QCOMPARE(uploadCount(), 1);
    }
};

QTEST_MAIN(TestScribbleFrame)
#include "tst_scribbleframe.moc"
