// The teacher board's blackboard saving: every written page of a document
// as one PDF, saved into a folder the teacher chooses and uploaded through
// the gateway.
#include "classboard/teacher/teacherclassboard.h"

#include "classboard/teacher/blackboardcache.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "widgets/mainwindowbase.h"
#include "business/businessservice.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "documents/model/doccontainer.h"
#include "documents/model/docitem.h"
#include "documents/model/mutidocmanager.h"
#include "documents/scribble/pdfimagewriter.h"
#include "foundation/clock.h"
#include "foundation/fileutils.h"
#include "recording/relaybayproxy.h"
#include "widgets/confirmdialog.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QtDebug>

#include <algorithm>

namespace {

constexpr int kUploadCommand = 14;
// Documents of this type leave slot_saveAllBlackBoard early and are saved through
// slot_saveBlackBoard, with no folder dialog and no upload from this code.
constexpr int kWhiteboardDocType = 4;

QString uiString(const QString &key)
{
    return UiResourceManager::instance()->getString(key);
}

// A class title, document name or id as a part of one file name: path
// separators and control characters would put the file elsewhere than its
// folder, and a comma would add a part to the gateway's comma-separated
// command. Plain names come out unchanged.
QString fileNamePart(const QString &text)
{
    QString part;
    part.reserve(text.size());
    for (const QChar c : text) {
        const bool unsafe = c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(',') ||
                            c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                            c == QChar::ParagraphSeparator;
        // One character goes in and one comes out, so "3/4,a" becomes "3_4_a" and the length stays
        // the same. Two different names can therefore end up equal.
        part += unsafe ? QLatin1Char('_') : c;
    }
    return part;
}

// The name before its last ".", or the whole name without one.
QString withoutExtension(const QString &name)
{
    // Only the last dot counts: "unit.1.pdf" gives "unit.1", while ".pdf" gives an empty string.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString withoutTrailingSlash(QString path)
{
    // Callers add their own "/" after the result. A lone "/" is kept, so only an empty input gives
    // an empty result.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}

// The upload name and the later registration of the answer both take the id from here, so both
// fall back to "0" in the same way.
QString appIdOrZero()
{
    ClientContext *context = ClientContext::instance();
    const QString appId = context ? context->appId() : QString();
    return appId.isEmpty() ? QStringLiteral("0") : appId;
}

} // namespace

void TeacherClassBoard::slot_saveBlackBoard()
{
    if (!m_docManager) {
        return;
    }
    DocContainer *container = m_docManager->currentDocContainer();
    if (!container || !container->docItem()) {
        showToast(QStringLiteral("coursewareNotVisible"), 3000);
        return;
    }
    saveBlackBoard(container->docItem()->adapter());
}

void TeacherClassBoard::slot_saveAllBlackBoard()
{
    // m_savingToastId holds a single id, so a toast left from an earlier save has to go before a
    // new id overwrites it.
    closeSavingToast();
    DocContainer *container = m_docManager ? m_docManager->currentDocContainer() : nullptr;
    const std::shared_ptr<DocItem> item = container ? container->docItem() : nullptr;
    if (!item) {
        qInfo() << "TeacherClassBoard::slot_saveAllBlackBoard doc is null.";
        return;
    }
    if (item->docType() == kWhiteboardDocType) {
        slot_saveBlackBoard();
        return;
    }
    const QString docId = item->docId();
    bool ok = true;
    // The folder dialog runs its own event loop, in which this board can be deleted. The pointer
    // then turns null, and the condition below tests it before it reads any member.
    const QPointer<TeacherClassBoard> self(this);
    const QString folder = chooseSaveFolder(docId, ok);
    // An empty folder comes while another modal dialog is open: the user
    // chose nothing, and the file must not land at the file system's root.
    if (!self || !ok || withoutTrailingSlash(folder).isEmpty() || !mCurrentClass) {
        return;
    }
    // The id is kept because the toast has to outlive this function: on success it stays up until
    // the gateway's answer arrives, and the failure paths close it through failSaveAll.
    m_savingToastId = ::showToast(1, uiString(QStringLiteral("saveingBlackBoardWringAlll")), 0);
    saveBlackBoardToCache();
    // True from the second save of a document on this board. The flag is kept for
    // slot_BlackboardwritingCommandDone, which picks the success text by it after this function
    // has long returned.
    m_resavingBlackboard = m_saveFolders.contains(docId);
    if (!m_resavingBlackboard) {
        // The folder is remembered before anything is written, so a retry after a later failure
        // does not ask again. m_saveFolder is stored rather than the returned string, because
        // chooseSaveFolder adds a "/" each time it returns.
        m_saveFolders.insert(docId, m_saveFolder);
    }

    const QString lessonId = mCurrentClass->lessonId();
    QString cacheDir;
    const QString imagesSubPath = blackboardCacheSubPath(lessonId, docId);
    // QFileInfo::path() drops the last part, so "a/b/images" makes "a/b" the folder to create. The
    // index and the page images are then read from "images" below it.
    if (imagesSubPath.isEmpty() || !ensureAppDataSubDir(QFileInfo(imagesSubPath).path(), cacheDir)) {
        failSaveAll("TeacherClassBoard::slot_saveAllBlackBoard getAppDataSubDir return false.");
        return;
    }
    m_blackboardCache->setFolder(QDir(cacheDir).absolutePath());
    const QString cacheFolder = m_blackboardCache->folder();
    if (!loadBlackboardIndexFromFile(cacheFolder + QStringLiteral("/images/data.txt"))) {
        failSaveAll("TeacherClassBoard::slot_saveAllBlackBoard readBlackboardWritingIndexToFile return false.");
        return;
    }
    // The cache name has no time and carries the document id, so each save of the same document
    // reuses it. The teacher's copy carries the time instead, which keeps earlier saves apart.
    const QString cachePdf = blackboardPdfPath(cacheFolder, false);
    const QString savedPdf = blackboardPdfPath(withoutTrailingSlash(folder), true);

    QList<int> pages = blackboardCachedPages();
    // The pages are sorted as numbers, so page 10 follows page 9; sorted by file name, "10.png"
    // would come before "9.png".
    std::sort(pages.begin(), pages.end());
    {
        // The block ends the writer's life before the copies below, so the PDF is finished and
        // released when it is read.
        PDFImageWriter writer;
        const int mode = ClientContext::instance() ? ClientContext::instance()->classMode() : 1;
        // The first value is 40 in class modes 2 and 4 and 20 in the others. Without a client
        // context the mode counts as 1, which gives 20.
        writer.setLayoutValues(mode == 2 || mode == 4 ? 40 : 20, 20);
        writer.open(cachePdf);
        for (const int page : qAsConst(pages)) {
            writer.addImageFile(cacheFolder + QStringLiteral("/images/%1.png").arg(page));
        }
        writer.close();
    }
    if (!utility::copyFile(cachePdf, savedPdf, true)) {
        failSaveAll("TeacherClassBoard::slot_saveAllBlackBoard copyDirectoryFiles return false.");
        return;
    }
    // This becomes the last folder of the path sent to the gateway, so a comma in an id must not
    // survive: app "7", lesson "12" and document "d,3" give "7_t_12_t_d_3".
    const QString uploadName =
        fileNamePart(QStringLiteral("%1_t_%2_t_%3").arg(appIdOrZero(), lessonId, docId));
    QString uploadDir;
    if (!ensureAppDataSubDir(QStringLiteral("blackboard_writing/uploadtemp/") + uploadName, uploadDir)) {
        failSaveAll("TeacherClassBoard::slot_saveAllBlackBoard getAppDataSubDir2 return false.");
        return;
    }
    uploadDir = QDir(uploadDir).absolutePath();
    // mkpath also succeeds when the folder already exists, so repeated uploads of one document
    // pass here.
    if (!QDir().mkpath(uploadDir)) {
        failSaveAll("TeacherClassBoard::slot_saveAllBlackBoard getAppDataSubDir2 return false.");
        return;
    }
    if (!utility::copyFile(cachePdf, blackboardPdfPath(uploadDir, false), true)) {
        failSaveAll("TeacherClassBoard::slot_saveAllBlackBoard copyDirectoryFiles2 return false.");
        return;
    }
    RelaybayProxy *proxy = RelaybayProxy::instance();
    if (!proxy) {
        // Without the gateway no answer ever comes to take the toast away.
        closeSavingToast();
        showToast(QStringLiteral("saveBlackBoardWringAlllRetry"), 3000);
        return;
    }
    // This line runs on every save. Without the unique connection a second save would connect
    // again, and one answer would run the slot twice.
    connect(proxy, &RelaybayProxy::signal_BlackboardwritingCommandDone, this,
            &TeacherClassBoard::slot_BlackboardwritingCommandDone, Qt::UniqueConnection);
    // The command is "folder,name": for "Algebra.pdf" with id "42" the name part is "Algebra_42".
    // The call does not wait; the result comes back through the signal connected above.
    const QString name = fileNamePart(withoutExtension(item->exportName())) + QLatin1Char('_') + fileNamePart(docId);
    proxy->asyncSendCommand(kUploadCommand, (uploadDir + QLatin1Char(',') + name).toUtf8());
}

void TeacherClassBoard::slot_BlackboardwritingCommandDone(const QByteArray &data, bool isOK)
{
    // The gateway's text ends at its terminating zero byte.
    const int end = data.indexOf('\0');
    const QString text = QString::fromUtf8(end < 0 ? data : data.left(end));
    qInfo().noquote() << "TeacherClassBoard::slot_BlackboardwritingCommandDone data = " + text << " isOK = " << isOK;
    const QStringList parts = text.split(QLatin1Char(','));
    closeSavingToast();
    // An answer without the address part cannot be registered: it failed.
    if (!isOK || parts.size() < 2) {
        showToast(QStringLiteral("saveBlackBoardWringAlllRetry"), 3000);
        return;
    }
    const QString key =
        m_resavingBlackboard ? QStringLiteral("saveingBlackSaveAlllUpdate") : QStringLiteral("saveBlackBoardWringAlllOK");
    // The toast is skipped while the same text is still on screen, so answers in quick succession
    // do not repeat it.
    if (!ToastTipManager::instance()->isTipShowing(uiString(key))) {
        showToast(key, 3000);
    }
    ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    BusinessService *business = context ? context->businessService() : nullptr;
    // The success toast is already out at this point; without a user, a service or a class only
    // the registration is dropped.
    if (!user || !business || !mCurrentClass) {
        return;
    }
    // The answer's second part is passed ahead of its first, so the two must not be put back into
    // the answer's order.
    business->updateBlackboardSavingUrlKey(user->id(), mCurrentClass->lessonId(), appIdOrZero(), parts.at(1),
                                           parts.at(0), user->token());
}

// Points the cache at the parent of the images folder, derived in the same way as in
// slot_saveAllBlackBoard. On failure the cache keeps the folder it had.
void TeacherClassBoard::createBlackboardWritingCacheDir(const QString &fileName, const QString &docName)
{
    Q_UNUSED(fileName)
    const QString subPath = mCurrentClass ? blackboardCacheSubPath(mCurrentClass->lessonId(), docName) : QString();
    QString dir;
    if (subPath.isEmpty() || !ensureAppDataSubDir(QFileInfo(subPath).path(), dir)) {
        qWarning().noquote() << "TeacherClassBoard::createBlackboardWritingCacheDir Create dir failed dir = " + dir;
        return;
    }
    m_blackboardCache->setFolder(QDir(dir).absolutePath());
    qInfo().noquote() << "TeacherClassBoard::createBlackboardWritingCacheDir Create dir = " +
                             m_blackboardCache->folder();
}

// Callers must check both results. A cancelled dialog sets ok to false yet still returns "/",
// while a blocked dialog returns an empty string with ok left true. A document that has a
// remembered folder gets it back without a dialog.
QString TeacherClassBoard::chooseSaveFolder(const QString &docId, bool &ok)
{
    ok = true;
    MainWindowBase *mainWindow = MainWindowBase::instance();
    if (mainWindow && !mainWindow->canShowModalDialog()) {
        return QString();
    }
    if (m_saveFolders.contains(docId)) {
        m_saveFolder = m_saveFolders.value(docId);
    } else {
        QString desktop;
        if (!ensureDesktopDir(desktop)) {
            desktop = QDir::homePath();
        }
        m_saveFolder = withoutTrailingSlash(desktop);
        QFileDialog dialog(mainWindow, uiString(QStringLiteral("saveCourseware")), m_saveFolder);
        ClientContext *context = ClientContext::instance();
        if (context && context->language() == QLatin1String("ch")) {
            dialog.setLabelText(QFileDialog::LookIn, uiString(QStringLiteral("lookIn")));
            dialog.setLabelText(QFileDialog::FileName, uiString(QStringLiteral("fileName")));
            dialog.setLabelText(QFileDialog::FileType, uiString(QStringLiteral("fileType")));
            dialog.setLabelText(QFileDialog::Accept, uiString(QStringLiteral("save")));
            dialog.setLabelText(QFileDialog::Reject, uiString(QStringLiteral("cancel")));
        }
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (mainWindow) {
            mainWindow->setModalDialog(&dialog);
        }
        const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
        // The window is looked up again instead of reusing mainWindow, since it may have gone
        // while the dialog's event loop ran.
        if (MainWindowBase *window = MainWindowBase::instance()) {
            window->setModalDialog(nullptr);
        }
        if (accepted) {
            m_saveFolder = dialog.selectedFiles().constFirst();
            if (context) {
                context->setLocalData(QStringLiteral("CourseALLPicPath"), dialog.directory().absolutePath());
            }
        } else {
            m_saveFolder.clear();
            ok = false;
        }
    }
    return m_saveFolder + QLatin1Char('/');
}

// Title "Math", document "Algebra.pdf" and id "42" give "Math-Algebra-42.pdf" without the time;
// with it, the time replaces the id. Without a class only the folder and "/" come back, so
// slot_saveAllBlackBoard checks for a class first.
QString TeacherClassBoard::blackboardPdfPath(const QString &dir, bool withTime) const
{
    QString path = dir + QLatin1Char('/');
    if (!mCurrentClass) {
        return path;
    }
    path += fileNamePart(mCurrentClass->title());
    DocContainer *container = m_docManager ? m_docManager->currentDocContainer() : nullptr;
    if (const std::shared_ptr<DocItem> item = container ? container->docItem() : nullptr) {
        path += QLatin1Char('-') + fileNamePart(withoutExtension(item->exportName()));
        if (!withTime) {
            path += QLatin1Char('-') + fileNamePart(item->docId());
        }
    }
    if (withTime) {
        path += QLatin1Char('-') + Clock::current().currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
    }
    // A name that begins with a dot would be a hidden file the teacher does
    // not find in the folder.
    int dots = dir.size() + 1;
    // The scan starts just after the added "/", so dots in the folder's own path stay. A title
    // "..a" becomes "__a", and later dots are untouched.
    while (dots < path.size() && path.at(dots) == QLatin1Char('.')) {
        path[dots++] = QLatin1Char('_');
    }
    return path + QStringLiteral(".pdf");
}

void TeacherClassBoard::showSaveBlackBoardWritingRetryDlg()
{
    qInfo() << "TeacherClassBoard::showSaveBlackBoardWritingRetryDlg";
    const QPointer<ConfirmDialog> dialog = ConfirmDialog::create(this, 2, false);
    dialog->setOkButtonText(uiString(QStringLiteral("saveBlackBoardWringAlllRetryDlgBtnRetry")));
    dialog->setCancelButtonText(uiString(QStringLiteral("saveBlackBoardWringAlllRetryDlgBtnCancel")));
    dialog->setText(uiString(QStringLiteral("saveBlackBoardWringAlllRetryDlgText")));
    dialog->exec();
    // The dialog can be deleted while exec runs, for example along with its parent; its answer is
    // then lost and nothing more may be touched.
    if (!dialog) {
        return;
    }
    const bool retry = dialog->isOkClicked();
    // The answer is read before the delete, and the dialog is gone before the signal can start
    // another save.
    delete dialog.data();
    if (retry) {
        qInfo() << "TeacherClassBoard::showSaveBlackBoardWritingRetryDlg select retry.";
        emit NotificationCenter::instance()->signal_saveAllBlackBoard();
    }
}

// The toast closes first because the retry dialog blocks until it is answered. Callers return
// right after this call, since a retry may already have started a new save from inside it.
void TeacherClassBoard::failSaveAll(const char *logLine)
{
    closeSavingToast();
    qWarning() << logLine;
    showSaveBlackBoardWritingRetryDlg();
}

void TeacherClassBoard::closeSavingToast()
{
    if (m_savingToastId > 0) {
        closeToast(m_savingToastId);
    }
    // -1 means that no toast is open, which makes a second call harmless.
    m_savingToastId = -1;
}
