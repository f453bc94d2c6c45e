// Saving the blackboard (the slide with the whiteboard strokes over it) to a
// file the user picks in the save dialog, over real files and folders, and
// opening a local media file as a class document. The dialogs are Qt's own,
// accepted by the test through the dialog object.
#include "classpageentry.h"
#include "logcapture.h"
#include "rtcservicescope.h"
#include "scribbleclient.h"
#include "writepermissionsenforced.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "classboard/classboard.h"
#include "model/classcontroller.h"
#include "model/notificationcenter.h"
#include "classboard/teacher/teacherclassboard.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "documents/model/slideadapter.h"
#include "documents/scribble/scribblecontext.h"
#include "documents/scribble/scribbleroom.h"
#include "fakeclock.h"
#include "im/defaultimsession.h"
#include "preview/mainwindowpreviewframe.h"
#include "stream/streamsession.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QRgb SlideColour = qRgb(0, 200, 0);

// A document of no particular kind: the board grabs its slide frame.
class PlainDocument : public SlideAdapter
{
public:
    explicit PlainDocument(const QString &docId)
        : SlideAdapter(docId, nullptr)
    {}
    bool openPresentation(const QString &) override { return true; }
};

// The board's whiteboard room and the teacher's document, which only the
// board and its role boards reach; through pointers to the members, never
// made.
struct BoardProbe : ClassBoard
{
    static ScribbleRoom *room(ClassBoard *board) { return (board->*(&BoardProbe::mScribbleRoom)).get(); }
    static void setDocument(ClassBoard *board, QObject *document)
    {
        board->*(&BoardProbe::mRoleContentWidget) = document;
    }
};

bool drawStroke(QWidget *host, QPoint from, QPoint to)
{
    QWidget *canvas = host->findChild<QWidget *>(QStringLiteral("scribbleCanvas"));
    if (!canvas) {
        return false;
    }
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    QTest::mouseMove(canvas, (from + to) / 2);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    return true;
}

// The text of a toast key; never empty, so that a shown tip is this one.
QString tip(const char *key)
{
    const QString text = UiResourceManager::instance()->getString(QString::fromLatin1(key));
    return text.isEmpty() ? QStringLiteral("<no text for %1>").arg(QLatin1String(key)) : text;
}

} // namespace

class TestBlackboardSave : public QObject
{
    Q_OBJECT

private:
    // A teacher's board on a classroom page, with its slide frame painted in
    // one colour and a document of id "doc-1" shown on the whiteboard.
    void enterPage(const QString &title)
    {
        m_client = std::make_unique<ScribbleClient>(QStringLiteral("teacher"), 2, QStringLiteral("1vs1"));
        QVERIFY(m_client->isReady());
        if (!title.isNull()) {
            ClientContext::instance()->setCurrentClass(
                QStringLiteral(R"({"id":"L9","category":"1vs1","status":2,"title":"%1","roomid":"c1"})").arg(title));
        }
        DefaultImSession::create();
        m_rtc = std::make_unique<RtcServiceScope>();
        // The IM room of the class was joined: the board takes the class.
        m_page = enterClassPage(ClassPageStep::Shown | ClassPageStep::Joined);
        QVERIFY(m_page);
        m_board = qobject_cast<TeacherClassBoard *>(m_page->classBoard());
        QVERIFY(m_board);
        m_board->flipContentToSlide();
        m_board->setSlideSize(400, 300);
        // The slide frame is on screen, as while a document is shown.
        m_board->sliderFrame()->show();
        QVERIFY(m_board->sliderFrame()->isVisible());
        // The page picture: a label drawing a plain picture, which no style
        // sheet of the board repaints.
        QPixmap picture(400, 300);
        picture.fill(QColor(SlideColour));
        auto *slide = new QLabel(m_board->sliderFrame());
        slide->setPixmap(picture);
        slide->setGeometry(0, 0, 400, 300);
        slide->show();
        m_document = std::make_unique<PlainDocument>(QStringLiteral("doc-1"));
        BoardProbe::setDocument(m_board, m_document.get());
    }

    // Runs open(), which shows a modal file dialog; answer(dialog) then
    // closes it. False when no file dialog came.
    bool withFileDialog(const std::function<void()> &open, const std::function<void(QFileDialog *)> &answer)
    {
        bool seen = false;
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            seen = dialog != nullptr;
            if (dialog) {
                answer(dialog);
            }
        });
        open();
        return seen;
    }

    static void choose(QFileDialog *dialog, const QString &path)
    {
        dialog->selectFile(path);
        // done() is the dialog's public slot, as the accept button calls it.
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
    }

    // Saves the blackboard to the path, chosen in the save dialog.
    bool saveTo(const QString &path)
    {
        return withFileDialog([&] { m_board->saveBlackBoard(m_document.get()); },
                              [&](QFileDialog *dialog) { choose(dialog, path); });
    }

    std::unique_ptr<ScribbleClient> m_client;
    std::unique_ptr<RtcServiceScope> m_rtc;
    std::unique_ptr<ClassRoomPage> m_page;
    std::unique_ptr<PlainDocument> m_document;
    QPointer<TeacherClassBoard> m_board;
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void initTestCase() { UiResourceManager::instance()->loadUiTables(QStringLiteral("en")); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup()
    {
        if (m_board) {
            BoardProbe::setDocument(m_board, nullptr);
        }
        m_page.reset();
        m_document.reset();
        m_rtc.reset();
        m_client.reset();
        ToastTipManager::instance()->closeAll();
    }

    void savesTheStrokesOverTheSlide()
    {
        enterPage(QStringLiteral("Algebra"));
        ScribbleRoom *room = BoardProbe::room(m_board);
        QVERIFY(ScribbleClient::enter(*room, QStringLiteral("7001"), 1));
        room->setDrawEnabled(true);
        room->setDrawMode(2);
        QWidget host;
        host.resize(400, 300);
        ScribbleContext *context = room->createOrGetContextByDocId(QStringLiteral("doc-1"));
        QVERIFY(context);
        context->show(&host);
        context->setShowRect(0, 0, 400, 300);
        QVERIFY(drawStroke(&host, QPoint(10, 10), QPoint(200, 100)));
        QVERIFY(context->haveStoke());

        const QString path = m_dir->filePath(QStringLiteral("board.png"));
        QVERIFY(saveTo(path));
        QImage saved(path);
        QVERIFY(!saved.isNull());
        QCOMPARE(saved.size(), m_board->sliderFrame()->size());
        // The slide where no stroke is, the stroke where it crosses (105, 55).
        QCOMPARE(saved.pixel(300, 250), SlideColour);
        QVERIFY(saved.pixel(105, 55) != SlideColour);
        QCOMPARE(ClientContext::instance()->localData(QStringLiteral("CoursePicPath")), m_dir->path());
    }

    // Failures keep what was at the path and tell the user.
    void failedSaves_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("toast");
        QTest::newRow("read-only file") << "readonly"
                                        << "filereadonly";
        QTest::newRow("folder the user cannot write") << "lockedfolder"
                                                      << "failedToSaveBlackboard";
        QTest::newRow("a folder at the path") << "folderatpath"
                                              << "failedToSaveBlackboard";
        QTest::newRow("writable file in a locked folder") << "writablefile" << QString();
    }

    void failedSaves()
    {
        QFETCH(QString, setup);
        QFETCH(QString, toast);
        enterPage(QStringLiteral("Algebra"));
        const QByteArray old = "old picture";
        QString path = m_dir->filePath(QStringLiteral("board.png"));
        QDir folder(m_dir->path());
        if (setup == QLatin1String("folderatpath")) {
            QVERIFY(folder.mkdir(QStringLiteral("board.png")));
        } else if (setup != QLatin1String("lockedfolder")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old);
        }
        if (setup == QLatin1String("readonly")) {
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        }
        if (setup == QLatin1String("lockedfolder") || setup == QLatin1String("writablefile")) {
            QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        {
            WritePermissionsEnforced enforced;
            QVERIFY(enforced.isLowered());
            QVERIFY(saveTo(path));
        }
        QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (toast.isEmpty()) {
            QCOMPARE(QImage(path).size(), m_board->sliderFrame()->size());
            return;
        }
        QVERIFY(ToastTipManager::instance()->isTipShowing(tip(toast.toLatin1().constData())));
        if (setup == QLatin1String("folderatpath")) {
            QVERIFY(QFileInfo(path).isDir());
        } else if (setup == QLatin1String("lockedfolder")) {
            QVERIFY(!QFileInfo::exists(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), old);
        }
        // Nothing was left beside it either.
        QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 setup == QLatin1String("lockedfolder") ? QStringList() : QStringList{"board.png"});
    }

    // The proposed name comes from the class title and stays in the folder.
    void proposedNameStaysInTheFolder()
    {
        FakeClock clock;
        enterPage(QStringLiteral("a/../b"));
        ClientContext::instance()->setLocalData(QStringLiteral("CoursePicPath"), m_dir->path());
        QStringList proposed;
        QVERIFY(withFileDialog([&] { QCOMPARE(m_board->askBlackboardSavePath(), QString()); },
                               [&](QFileDialog *dialog) {
                                   proposed = dialog->selectedFiles();
                                   dialog->reject();
                               }));
        QCOMPARE(proposed.size(), 1);
        const QFileInfo file(proposed.first());
        QCOMPARE(file.absolutePath(), m_dir->path());
        QCOMPARE(file.fileName(), QStringLiteral("a___b_20240301_091502.jpg"));
    }

    void withoutAClassNoNameIsProposed()
    {
        enterPage(QString());
        ClientContext::instance()->clearCurrentClass();
        m_board->setCurrentClass(nullptr);
        ClientContext::instance()->setLocalData(QStringLiteral("CoursePicPath"), m_dir->path());
        QString shownFolder;
        QString typedName = QStringLiteral("unset");
        QVERIFY(withFileDialog([&] { m_board->askBlackboardSavePath(); },
                               [&](QFileDialog *dialog) {
                                   shownFolder = dialog->directory().absolutePath();
                                   if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
                                       typedName = edit->text();
                                   }
                                   dialog->reject();
                               }));
        QCOMPARE(shownFolder, m_dir->path());
        QCOMPARE(typedName, QString());
    }

    void withoutADocumentTheCoursewareIsNotVisible()
    {
        enterPage(QStringLiteral("Algebra"));
        BoardProbe::setDocument(m_board, nullptr);
        const QString path = m_dir->filePath(QStringLiteral("board.png"));
        QVERIFY(saveTo(path));
        QVERIFY(ToastTipManager::instance()->isTipShowing(tip("coursewareNotVisible")));
        QVERIFY(!QFileInfo::exists(path));
    }

    // The chosen media file opens as a document; the next dialog starts in
    // its folder.
    void localMediaOpensAsADocument()
    {
        enterPage(QStringLiteral("Algebra"));
        const QString media = m_dir->filePath(QStringLiteral("clip.mp4"));
        QFile file(media);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QSignalSpy opened(NotificationCenter::instance(), &NotificationCenter::signal_openOnlineDoc);
        QVERIFY(
            withFileDialog([&] { m_board->onOpenLocalMedia(); }, [&](QFileDialog *dialog) { choose(dialog, media); }));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.first().at(0).toString(), media);
        QCOMPARE(opened.first().at(1).toString(), QStringLiteral("clip.mp4"));
        QCOMPARE(opened.first().at(2).toStringList(), QStringList());

        QString startFolder;
        QVERIFY(withFileDialog([&] { m_board->onOpenLocalMedia(); },
                               [&](QFileDialog *dialog) {
                                   startFolder = dialog->directory().absolutePath();
                                   dialog->reject();
                               }));
        QCOMPARE(startFolder, m_dir->path());
        QCOMPARE(opened.count(), 1);
    }
};

QTEST_MAIN(TestBlackboardSave)
#include "tst_blackboardsave.moc"
