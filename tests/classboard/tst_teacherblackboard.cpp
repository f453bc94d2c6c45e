// Saving all written pages of a document as the teacher does it: a teacher
// board in this process over the program's windows (whose "HuxWindow"
// receives the gateway's answers), the gateway stand-in Relaybay uploading
// to an HTTP fake, and the business server registering the upload. What the
// teacher sees (dialogs, toasts), the files on disk (read back with
// pdfinfo and pdftoppm) and the requests the servers receive.
#include "teacherboardfixture.h"

#include "fakeclock.h"

#include "documents/model/doccontainer.h"
#include "documents/model/docitem.h"
#include "foundation/fileutils.h"
#include "recording/relaybayproxy.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QDataStream>
#include <QDirIterator>
#include <QFileDialog>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString s1 = QStringLiteral("s1");

QString uiString(const char *key)
{
    return UiResourceManager::instance()->getString(QLatin1String(key));
}

int pdfPages(const QString &path)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    if (!info.waitForFinished(30000)) {
        return -1;
    }
    for (const QByteArray &line : info.readAllStandardOutput().split('\n')) {
        if (line.startsWith("Pages:")) {
            return line.mid(6).trimmed().toInt();
        }
    }
    return -1;
}

// The colour at the middle of the drawn image on the page (its top-left
// quarter of the page, where the writer draws).
QColor pageColour(const QString &path, int page)
{
    const QString prefix = path + QStringLiteral("-page");
    QProcess render;
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("-f"), QString::number(page),
                  QStringLiteral("-l"), QString::number(page), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                  path, prefix});
    if (!render.waitForFinished(30000)) {
        return QColor();
    }
    const QImage image(prefix + QStringLiteral(".png"));
    QFile::remove(prefix + QStringLiteral(".png"));
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 4, image.height() / 8);
}

// Colours through the PDF's image compression stay within a few steps.
bool near(const QColor &a, QColor b)
{
    return qAbs(a.red() - b.red()) < 24 && qAbs(a.green() - b.green()) < 24 && qAbs(a.blue() - b.blue()) < 24;
}

QStringList filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << it.next();
    }
    return files;
}

} // namespace

class TestTeacherBlackboard : public QObject
{
    Q_OBJECT

private:
    TeacherBoardFixture f;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_gateway;
    QString m_docId;

    // The gateway stand-in, answering as the mode says.
    bool startGateway(const QString &answer = QStringLiteral("ok"))
    {
        stopGateway();
        m_gateway = std::make_unique<QProcess>();
        m_gateway->setProcessChannelMode(QProcess::ForwardedChannels);
        const QString config =
            QStringLiteral("{'srcWnd': 'HuxWindow', 'httpUploadUrl': '%1/store'}").arg(f.business.baseUrl());
        m_gateway->start(QStringLiteral(RELAYBAY), {QStringLiteral("hux"), QStringLiteral("--config=") + config,
                                                   QStringLiteral("--answer=") + answer});
        return m_gateway->waitForStarted(waitMs) &&
               QTest::qWaitFor([] { return platform::os::findWindow(QString(), QStringLiteral("RBMainWindow")); },
                               waitMs);
    }

    void stopGateway()
    {
        if (!m_gateway) {
            return;
        }
        RelaybayProxy::instance()->sendCommand(2000, QByteArrayLiteral("eixt"));
        if (!m_gateway->waitForFinished(waitMs)) {
            m_gateway->kill();
            m_gateway->waitForFinished();
        }
        m_gateway.reset();
    }

    // An ongoing class titled so, showing a picture document named so.
    bool enterWithPicture(const QString &title, const QString &pictureName)
    {
        if (!f.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing, {{"title", title}})) {
            return false;
        }
        const QString picture = m_dir.filePath(pictureName);
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(Qt::white);
        image.save(picture, "PNG");
        f.board->openDoc(picture, pictureName);
        if (!QTest::qWaitFor([&] { return shownItem() && shownItem()->docType() == 3; }, waitMs)) {
            return false;
        }
        m_docId = shownItem()->docId();
        return true;
    }

    std::shared_ptr<DocItem> shownItem() const
    {
        DocContainer *container = f.board && f.board->docManager() ? f.board->docManager()->currentDocContainer()
                                                                   : nullptr;
        return container ? container->docItem() : nullptr;
    }

    // The document's cache as the teacher's writing leaves it: the pages'
    // images and the index listing them in the order they were written.
    QString writeCache(const QList<int> &pages, const QList<QColor> &colours)
    {
        QString images;
        const QString sub = TeacherClassBoard::blackboardCacheSubPath(f.lesson(), m_docId);
        if (!ensureAppDataSubDir(sub, images)) {
            return QString();
        }
        for (int i = 0; i < pages.size(); ++i) {
            QImage image(640, 360, QImage::Format_RGB32);
            image.fill(colours.at(i));
            image.save(images + QStringLiteral("/%1.png").arg(pages.at(i)), "PNG");
        }
        QFile index(images + QStringLiteral("/data.txt"));
        index.open(QIODevice::WriteOnly);
        QDataStream stream(&index);
        stream << pages;
        return images;
    }

    // Runs save-all as the pop-up starts it; the folder dialog, when one
    // comes, is answered with the folder (or cancelled for an empty one).
    bool saveAll(const QString &folder, bool *askedFolder = nullptr)
    {
        bool asked = false;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                asked = true;
                if (folder.isEmpty()) {
                    dialog->reject();
                } else {
                    // The folder itself as the dialog's directory with nothing
                    // typed: a typed name is resolved against the file system
                    // model, which fills in the background.
                    dialog->setDirectory(folder);
                    dialog->selectFile(QString());
                    static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
                }
            }
        });
        answer.start(20);
        emit NotificationCenter::instance()->signal_saveAllBlackBoard();
        answer.stop();
        if (askedFolder) {
            *askedFolder = asked;
        }
        return true;
    }

    bool waitToast(const char *key) const
    {
        // The upload goes through a second program and a server: a loaded
        // machine gets a longer safety net.
        return QTest::qWaitFor([&] { return ToastTipManager::instance()->isTipShowing(uiString(key)); },
                               3 * waitMs);
    }

    QString cacheFolder() const
    {
        QString images;
        ensureAppDataSubDir(TeacherClassBoard::blackboardCacheSubPath(f.lesson(), m_docId), images);
        return QFileInfo(images).absolutePath();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(f.start({s1}, QStringLiteral("rtc"), QStringLiteral("1vsN")));
        RelaybayProxy::initialize();
    }

    void cleanup()
    {
        stopGateway();
        ToastTipManager::instance()->closeAll();
        f.leave();
    }

    void cleanupTestCase() { f.finish(); }

    // Pages written as 3, 1 and 2 become pages 1, 2 and 3 of one PDF: the
    // saved copy (with the time stamp) in the chosen folder, the cached and
    // uploaded copies (with the document id); the upload is registered with
    // the business server and shown once. A second save asks no folder and
    // ends with the update message.
    void saveAllPagesAndSaveAgain()
    {
        FakeClock clock(QDateTime(QDate(2026, 12, 13), QTime(1, 2, 3)).toMSecsSinceEpoch());
        QVERIFY(startGateway());
        QVERIFY(enterWithPicture(QStringLiteral("Algebra"), QStringLiteral("Notes.png")));
        // Written as the third, first and second page (the first is the page
        // on show, whose image the save refreshes only when it has strokes).
        const int first = shownItem()->currentSlideIndex();
        QVERIFY(!writeCache({first + 2, first, first + 1}, {Qt::red, Qt::green, Qt::blue}).isEmpty());
        const QString chosen = m_dir.filePath(QStringLiteral("chosen"));
        QDir().mkpath(chosen);

        bool asked = false;
        QVERIFY(saveAll(chosen, &asked));
        QVERIFY(asked);
        QVERIFY(waitToast("saveBlackBoardWringAlllOK"));
        QCOMPARE(f.board->savingToastId(), -1);

        const QString saved = chosen + QStringLiteral("/Algebra-Notes-20261213_010203.pdf");
        QVERIFY2(QFile::exists(saved), qPrintable(filesUnder(chosen).join(QLatin1Char(' '))));
        QCOMPARE(pdfPages(saved), 3);
        QVERIFY(near(pageColour(saved, 1), Qt::green));
        QVERIFY(near(pageColour(saved, 2), Qt::blue));
        QVERIFY(near(pageColour(saved, 3), Qt::red));
        const QString name = QStringLiteral("Algebra-Notes-") + m_docId + QStringLiteral(".pdf");
        QVERIFY(QFile::exists(cacheFolder() + QLatin1Char('/') + name));
        QString upload;
        QVERIFY(ensureAppDataSubDir(QStringLiteral("blackboard_writing/uploadtemp/app1_t_L100_t_") + m_docId, upload));
        QVERIFY(QFile::exists(upload + QLatin1Char('/') + name));

        QVERIFY(QTest::qWaitFor([&] { return !f.businessRequests(QStringLiteral("/wb/addSnapshot")).isEmpty(); },
                                waitMs));
        const HttpFakeRequest snapshot = f.businessRequests(QStringLiteral("/wb/addSnapshot")).constFirst();
        const auto field = [&](const char *key) {
            const QByteArray part = snapshot.part(key);
            return part.isEmpty() ? snapshot.query.queryItemValue(QLatin1String(key)).toUtf8() : part;
        };
        const QByteArray fileName = "Notes_" + m_docId.toUtf8() + ".pdf";
        QCOMPARE(field("name"), fileName);
        QCOMPARE(field("wb_url"), (f.business.baseUrl() + QStringLiteral("/store/")).toUtf8() + fileName);
        QCOMPARE(field("teacher_id"), QByteArray("t1"));
        QCOMPARE(field("lesson_id"), QByteArray("L100"));
        QCOMPARE(field("institution_id"), QByteArray("app1"));
        // The uploaded bytes are the saved PDF's.
        QFile savedFile(saved);
        QVERIFY(savedFile.open(QIODevice::ReadOnly));
        bool uploaded = false;
        for (const HttpFakeRequest &request : f.business.requests()) {
            uploaded |= request.method == QLatin1String("PUT") && request.body == savedFile.readAll();
            savedFile.seek(0);
        }
        QVERIFY(uploaded);

        ToastTipManager::instance()->closeAll();
        clock.advance(5000);
        QVERIFY(saveAll(QString(), &asked));
        QVERIFY(!asked);
        QVERIFY(waitToast("saveingBlackSaveAlllUpdate"));
        QVERIFY(QFile::exists(chosen + QStringLiteral("/Algebra-Notes-20261213_010208.pdf")));
    }

    // The gateway's failures: a failed upload and an answer without the
    // address part both end with the retry toast and register nothing.
    void failedUploads_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("failure flag") << QStringLiteral("fail");
        QTest::newRow("no comma") << QStringLiteral("nocomma");
    }

    void failedUploads()
    {
        QFETCH(QString, mode);
        QVERIFY(startGateway(mode));
        QVERIFY(enterWithPicture(QStringLiteral("Algebra"), QStringLiteral("Notes.png")));
        QVERIFY(!writeCache({shownItem()->currentSlideIndex()}, {Qt::red}).isEmpty());
        QVERIFY(saveAll(m_dir.path()));
        QVERIFY(waitToast("saveBlackBoardWringAlllRetry"));
        QCOMPARE(f.board->savingToastId(), -1);
        QVERIFY(!ToastTipManager::instance()->isTipShowing(uiString("saveBlackBoardWringAlllOK")));
        QVERIFY(f.businessRequests(QStringLiteral("/wb/addSnapshot")).isEmpty());
    }

    // An index that cannot be read offers the retry dialog; its OK runs the
    // save again (which fails again and is cancelled).
    void anUnreadableIndexOffersARetry()
    {
        QVERIFY(enterWithPicture(QStringLiteral("Algebra"), QStringLiteral("Notes.png")));
        const QString images = writeCache({shownItem()->currentSlideIndex()}, {Qt::red});
        QVERIFY(QFile::remove(images + QStringLiteral("/data.txt")));
        QDir().mkpath(images + QStringLiteral("/data.txt"));
        QStringList texts;
        int answered = 0;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                dialog->selectFile(m_dir.path());
                static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
                return;
            }
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<ConfirmDialog *>(widget);
                if (dialog && dialog->isVisible()) {
                    texts << dialog->findChild<QLabel *>(QStringLiteral("text"))->text();
                    ++answered == 1 ? dialog->clickOk() : dialog->clickCancel();
                }
            }
        });
        answer.start(20);
        emit NotificationCenter::instance()->signal_saveAllBlackBoard();
        answer.stop();
        QCOMPARE(texts, (QStringList{uiString("saveBlackBoardWringAlllRetryDlgText"), uiString("saveBlackBoardWringAlllRetryDlgText")}));
        QCOMPARE(f.board->savingToastId(), -1);
    }

    // A hostile class title and document name stay inside their folders,
    // and the gateway's command keeps its two parts.
    void hostileNamesStayInTheirFolders()
    {
        QVERIFY(startGateway());
        QVERIFY(enterWithPicture(QStringLiteral("../../x/..\\y\u0001,z"), QStringLiteral("a,b..c.png")));
        QVERIFY(!writeCache({shownItem()->currentSlideIndex()}, {Qt::red}).isEmpty());
        const QString chosen = m_dir.filePath(QStringLiteral("hostile/chosen"));
        QDir().mkpath(chosen);
        QVERIFY(saveAll(chosen));
        QVERIFY(waitToast("saveBlackBoardWringAlllOK"));
        const QStringList saved = filesUnder(m_dir.filePath(QStringLiteral("hostile")));
        QCOMPARE(saved.size(), 1);
        QCOMPARE(QFileInfo(saved.constFirst()).absolutePath(), QDir(chosen).absolutePath());
        // Not a hidden file either: the teacher finds it in the folder.
        QVERIFY(!QFileInfo(saved.constFirst()).fileName().startsWith(QLatin1Char('.')));
        const QStringList cached = filesUnder(cacheFolder());
        for (const QString &file : cached) {
            QVERIFY2(QFileInfo(file).absolutePath().startsWith(cacheFolder()), qPrintable(file));
        }
        QVERIFY(QTest::qWaitFor([&] { return !f.businessRequests(QStringLiteral("/wb/addSnapshot")).isEmpty(); },
                                waitMs));
    }

    // A cancelled folder dialog, or one that cannot show because another
    // modal dialog is open, ends the save quietly.
    void noFolderNoSave()
    {
        QVERIFY(enterWithPicture(QStringLiteral("Algebra"), QStringLiteral("Notes.png")));
        QVERIFY(!writeCache({shownItem()->currentSlideIndex()}, {Qt::red}).isEmpty());
        bool asked = false;
        QVERIFY(saveAll(QString(), &asked));
        QVERIFY(asked);
        QCOMPARE(f.board->savingToastId(), -1);

        QDialog other;
        f.windows->mainWindow->setModalDialog(&other);
        QVERIFY(saveAll(m_dir.path(), &asked));
        f.windows->mainWindow->setModalDialog(nullptr);
        QVERIFY(!asked);
        QCOMPARE(f.board->savingToastId(), -1);
        QVERIFY(!QFile::exists(QStringLiteral("/Algebra-Notes-") + m_docId + QStringLiteral(".pdf")));
    }

    // A whiteboard is saved as its one page: the image save dialog comes.
    void aWhiteboardSavesOnePage()
    {
        QVERIFY(f.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing));
        QVERIFY(QTest::qWaitFor([&] { return shownItem() && shownItem()->docType() == 4; }, waitMs));
        QString filter;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                filter = dialog->nameFilters().join(QLatin1Char(';'));
                dialog->reject();
            }
        });
        answer.start(20);
        emit NotificationCenter::instance()->signal_saveAllBlackBoard();
        answer.stop();
        QVERIFY2(filter.contains(QLatin1String("*.jpg")), qPrintable(filter));
        QCOMPARE(f.board->savingToastId(), -1);
    }
};

QTEST_MAIN(TestTeacherBlackboard)
#include "tst_teacherblackboard.moc"
