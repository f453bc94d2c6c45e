/*
 * Checks that a media file picked in a file-open dialog gets a link file, holding the picked path,
 * once its upload succeeds. A test opens a real QFileDialog and answers it from a timer, then
 * upload() emits the notifications before and after an upload under one GUID, and the file that
 * linkOf() names is examined. The order matters: the choice has to be made before the upload
 * starts. The choice outlives the dialog and the hook manager outlives a test, so the tests use
 * different URLs and GUIDs to keep their results apart.
 */
#include "clientcontextscope.h"

#include "business/lessoncoursewaredownloader.h"
#include "model/notificationcenter.h"
#include "widgets/openfiledialoghookmanager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTest>
#include <QTimer>

#ifdef LUMORA_HAVE_WEBKIT
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>
#endif

#include <functional>
#include <memory>

namespace {

// Answers the next file dialog that opens: accepts it with the file, or
// cancels it when the file is empty.
void answerNextDialog(const QString &file)
{
    // The dialog blocks its caller, so the answer has to be queued beforehand; the timer fires
    // inside the dialog's own event loop.
    QTimer::singleShot(0, [file] {
        QFileDialog *dialog = nullptr;
        // The timer may fire before the dialog is up, so this keeps looking for up to ten seconds
        // while events go on being processed.
        QTRY_VERIFY_WITH_TIMEOUT((dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())), 10000);
        if (file.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(file);
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // cast opens access and QFileDialog's override still runs.
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, as the Open button
    });
}

QString pickFile(const QString &file)
{
    // Has to come first, since the next line does not return until the dialog is closed.
    answerNextDialog(file);
    return QFileDialog::getOpenFileName(nullptr, QString(), QFileInfo(file).path());
}

} // namespace

class TestOpenFileDialogHook : public QObject
{
    Q_OBJECT

private:
    // Spans all the tests: built in initTestCase() and released in cleanupTestCase() rather than
    // with the test object.
    std::unique_ptr<ClientContextScope> m_context;
    QString m_dir;

    // The file stays empty because a link records the path, not the content, but it must exist for
    // an open dialog to accept it.
    QString makeFile(const QString &name)
    {
        const QString path = m_dir + QLatin1Char('/') + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        return path;
    }

    static QString linkOf(const QString &url)
    {
        QString folder;
        // Fills in the folder through its argument, so it has to run before the link path is
        // composed.
        LessonCoursewareDownloader::ensureMediaFolder(folder);
        return LessonCoursewareDownloader::linkFilePath(folder, url);
    }

    static QByteArray read(const QString &path)
    {
        QFile file(path);
        // A missing file reads as empty, so a comparison with the expected path fails instead of
        // stopping the test.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Plays one whole upload. The first signal makes the GUID known and the second reports the
    // outcome for it; status 0 is success.
    static void upload(const QString &guid, const QString &name, const QString &url, int status = 0)
    {
        emit NotificationCenter::instance()->signal_beforeUploadFile(guid);
        emit NotificationCenter::instance()->signal_afterUploadFile(status, name, url, guid);
    }

private slots:
    void initTestCase()
    {
        m_context = std::make_unique<ClientContextScope>();
        QVERIFY(m_context->isReady());
        m_dir = m_context->app().filePath(QStringLiteral("picked"));
        QVERIFY(QDir().mkpath(m_dir));
        // Without an active hook the later link checks would fail with a less obvious cause.
        QVERIFY(OpenFileDialogHookManager::instance()->isActive());
    }

    void cleanupTestCase() { m_context.reset(); }

    void aPickedMediaFileBecomesALink_data()
    {
        QTest::addColumn<QString>("file");
        // The uploaded name is a column of its own because the cancelled row has no picked file
        // yet still uploads something called song.mp3.
        QTest::addColumn<QString>("docName");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("linked");
        // The extension has to be recognised whatever its case.
        QTest::newRow("mp3 in capitals") << "song.MP3"
                                         << "song.MP3" << 0 << true;
        QTest::newRow("mp4") << "film.mp4"
                             << "film.mp4" << 0 << true;
        QTest::newRow("pdf") << "notes.pdf"
                             << "notes.pdf" << 0 << false;
        QTest::newRow("upload failed") << "film2.mp4"
                                       << "film2.mp4" << 3 << false;
        QTest::newRow("cancelled") << ""
                                   << "song.mp3" << 0 << false;
    }

    void aPickedMediaFileBecomesALink()
    {
        QFETCH(QString, file);
        QFETCH(QString, docName);
        QFETCH(int, status);
        QFETCH(bool, linked);
        const QString path = file.isEmpty() ? QString() : makeFile(file);
        // The row's tag is part of the URL, which gives each row its own link path: the mp4 row
        // uses .../doc/mp4/film.mp4.
        const QString url = QStringLiteral("https://cdn.example/doc/%1/%2").arg(QTest::currentDataTag(), docName);
        answerNextDialog(path);
        // Opened directly rather than through pickFile(), so that the cancelled row, which has no
        // path, also starts in m_dir.
        QFileDialog::getOpenFileName(nullptr, QString(), m_dir);
        upload(QStringLiteral("g-") + QLatin1String(QTest::currentDataTag()), docName, url, status);
        QCOMPARE(QFile::exists(linkOf(url)), linked);
        if (linked) {
            QCOMPARE(read(linkOf(url)), QFileInfo(path).absoluteFilePath().toUtf8());
        }
        // The GUID is forgotten whatever the status: a second result does nothing.
        emit NotificationCenter::instance()->signal_afterUploadFile(
            0, docName, url + QStringLiteral("?again"), QStringLiteral("g-") + QLatin1String(QTest::currentDataTag()));
        QVERIFY(!QFile::exists(linkOf(url + QStringLiteral("?again"))));
    }

    void oneDialogServesOneUpload()
    {
        const QString first = makeFile(QStringLiteral("first.mp3"));
        const QString second = makeFile(QStringLiteral("second.mp3"));
        pickFile(first);
        pickFile(second);
        // A save dialog is no file-open dialog: the held choice stays.
        answerNextDialog(m_dir + QStringLiteral("/saved.mp3"));
        QFileDialog::getSaveFileName(nullptr, QString(), m_dir);
        const QString url = QStringLiteral("https://cdn.example/doc/a.mp3");
        upload(QStringLiteral("g1"), QStringLiteral("a.mp3"), url);
        // The later of the two open dialogs wins, and the save dialog's name has not replaced it.
        QCOMPARE(read(linkOf(url)), second.toUtf8());

        // Used up: the next upload without a dialog links nothing.
        const QString url2 = QStringLiteral("https://cdn.example/doc/b.mp3");
        upload(QStringLiteral("g2"), QStringLiteral("b.mp3"), url2);
        QVERIFY(!QFile::exists(linkOf(url2)));
    }

    void aCancelledDialogDropsTheEarlierChoice()
    {
        pickFile(makeFile(QStringLiteral("chosen.mp4")));
        pickFile(QString());
        const QString url = QStringLiteral("https://cdn.example/doc/c.mp4");
        // The name is a media file's and the status is success, so the cancelled dialog is what
        // prevents the link.
        upload(QStringLiteral("g3"), QStringLiteral("c.mp4"), url);
        QVERIFY(!QFile::exists(linkOf(url)));
    }

#ifdef LUMORA_HAVE_WEBKIT
    void aWebPageFileInputIsWatchedToo()
    {
        const QString path = makeFile(QStringLiteral("lecture.mp4"));
        QWebView view;
        view.resize(300, 200);
        // Loaded as the client loads its pages, by the engine's own loader
        // from the event loop: what the engine leaks of a file input's page
        // stays the engine's in a sanitizer build's judgement.
        const QByteArray page = "<html><body style='margin:0'>"
                                "<input id='f' type='file' style='position:absolute;left:0;top:0;width:200px;"
                                "height:50px'></body></html>";
        view.load(QUrl(QStringLiteral("data:text/html;base64,") + QString::fromLatin1(page.toBase64())));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Loading is asynchronous; a click before the input exists would open no dialog.
        QTRY_VERIFY(!view.page()->mainFrame()->findFirstElement(QStringLiteral("#f")).isNull());
        // Queued before the click, which may block in the dialog. The click at (20, 20) falls
        // inside the input, placed at the origin and 200 by 50 pixels large.
        answerNextDialog(path);
        // A real click: the page asks for a file only on a user gesture.
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        // Web engines hide the real folder from scripts, so just the end of the value is compared.
        QTRY_VERIFY(view.page()
                        ->mainFrame()
                        ->evaluateJavaScript(QStringLiteral("document.getElementById('f').value"))
                        .toString()
                        .endsWith(QLatin1String("lecture.mp4")));
        const QString url = QStringLiteral("https://cdn.example/doc/lecture.mp4");
        upload(QStringLiteral("g4"), QStringLiteral("lecture.mp4"), url);
        QCOMPARE(read(linkOf(url)), path.toUtf8());
    }
#endif
};

QTEST_MAIN(TestOpenFileDialogHook)
#include "tst_openfiledialoghook.moc"
