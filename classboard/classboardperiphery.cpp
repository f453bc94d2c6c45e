// The class board's outward-facing services: the assessment and help pages,
// the client recorder's configuration, the user-operation reports about
// students, opening a local media file and saving the blackboard as an image.
#include "classboard/classboard.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/hosturlcenter.h"
#include "widgets/mainwindowbase.h"
#include "model/classcontroller.h"
#include "classboard/pageurl.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "devices/devicecontroller.h"
#include "documents/model/slideadapter.h"
#include "documents/scribble/scribblecontext.h"
#include "documents/scribble/scribbleroom.h"
#include "documents/scribble/whiteboardpanel.h"
#include "documents/web/webpptadapter.h"
#include "foundation/clock.h"
#include "foundation/fileutils.h"
#include "model/localizeurl.h"
#include "foundation/secretmask.h"
#include "foundation/windowhelpers.h"
#include "preview/mainwindowpreviewframe.h"
#include "recording/recordadapter.h"
#include "report/reportcatalogue.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uihelpers.h"
#include "widgets/uiresourcemanager.h"
#include "widgets/webuidialog.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSaveFile>
#include <QScreen>

namespace {

// Both web pages follow one path: check start mode and role, build the address, log it with
// secrets masked, restore the main window and run a dialog. The recorder's settings are built as
// one map of strings from the screen, window or slide area and handed to RecordAdapter. Saving the
// blackboard asks for a path, checks the target, grabs the page, paints the strokes over it and
// writes the file. Page and file dialogs run their own event loops, so state read before one may
// be stale afterwards and is checked again where it matters. Chosen folders are remembered in the
// ClientContext's local data.
const int SaveToastMs = 3000;
const int HelpRequestIntervalMs = 5000;

QString uiString(const char *key)
{
    return UiResourceManager::instance()->getString(QString::fromLatin1(key));
}

// The folder remembered under the local-data key, else the desktop.
QString rememberedFolder(const QString &key)
{
    const QString folder = ClientContext::instance()->localData(key);
    if (!folder.isEmpty()) {
        return folder;
    }
    QString desktop;
    ensureDesktopDir(desktop);
    return desktop;
}

// A class title as part of one file name: separators, control characters
// and ".." would put the file elsewhere than the chosen folder.
QString titleForFileName(const QString &title)
{
    // Each unsafe character becomes one underscore, then each remaining pair of dots does:
    // "A/B..C" turns into "A_B..C" and then "A_B_C". An empty title stays empty.
    QString name;
    name.reserve(title.size());
    for (const QChar c : title) {
        const bool unsafe = c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control ||
                            c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
        name += unsafe ? QLatin1Char('_') : c;
    }
    return name.replace(QLatin1String(".."), QLatin1String("_"));
}

// A null user counts as not a teacher, so the pages below are then opened with the type "student".
bool isTeacher(const User *user)
{
    return user && user->isTeacher();
}

// Restores a minimised main window before a page opens over the board.
void restoreMainWindow()
{
    MainWindowBase *mainWindow = MainWindowBase::instance();
    if (mainWindow && mainWindow->isMinimized()) {
        mainWindow->restore();
    }
}

// Runs a modal file dialog registered as the main window's modal dialog.
bool runModalFileDialog(QFileDialog &dialog)
{
    MainWindowBase *mainWindow = MainWindowBase::instance();
    if (mainWindow) {
        // Must come before exec, which returns only when the dialog has closed.
        mainWindow->setModalDialog(&dialog);
    }
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (mainWindow) {
        // The dialog is a local object of the caller, so the window must drop the pointer before
        // that object goes out of scope.
        mainWindow->setModalDialog(nullptr);
    }
    return accepted;
}

bool mayShowModalDialog()
{
    MainWindowBase *mainWindow = MainWindowBase::instance();
    // Without a main window there is nothing to refuse the dialog, so it may be shown.
    return !mainWindow || mainWindow->canShowModalDialog();
}

// Whether the existing file at the path takes writes, asked of the file
// system by opening it for appending (nothing is written): permission bits
// alone do not tell what this process may do.
bool acceptsWrites(const QString &path)
{
    QFile file(path);
    // Append keeps the contents, where WriteOnly alone would truncate the file. Opening also
    // creates a missing file, so callers must first make sure that the path exists.
    return file.open(QIODevice::WriteOnly | QIODevice::Append);
}

// Writes the image through a temporary file that replaces the target only
// once written whole, so a failed save leaves an existing file as it was. In
// a folder the user cannot write, a writable file there takes the bytes
// directly, as saving over that file always could.
bool saveImage(const QImage &image, const QString &path)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "ClassBoard::saveBlackBoard: cannot write" << path << file.errorString();
        return false;
    }
    // The image is written to a device, not to a file name, so the format has to be named. It
    // comes from the path's last suffix: "board.png" is encoded as PNG whichever filter was chosen
    // in the dialog.
    const QByteArray format = QFileInfo(path).suffix().toLatin1();
    if (!image.save(&file, format.isEmpty() ? nullptr : format.constData())) {
        // Marks the write as failed so that a half-encoded image cannot replace the target.
        file.cancelWriting();
        qWarning().noquote() << "ClassBoard::saveBlackBoard: cannot encode" << path;
        return false;
    }
    // Only commit moves the data to the target. It also returns false if an earlier write failed,
    // so its result covers the whole save.
    return file.commit();
}

} // namespace

// ---------------------------------------------------------------------------
// Assessment and help pages

int ClassBoard::assessmentPageNumber() const
{
    // No class and an empty category both give page 4. A category of "2" gives 2, and text that is
    // no number gives 0, as toInt does.
    if (!mCurrentClass || mCurrentClass->category().isEmpty()) {
        return 4;
    }
    return mCurrentClass->category().toInt();
}

void ClassBoard::popAssessmentDialog()
{
    const QPointer<ClassBoard> self(this);
    // Kept only to be compared after the page has closed; it must not be dereferenced then, since
    // the entry may have been deleted.
    const ClassEntry *before = mCurrentClass.data();
    openAssessmentPage();
    // Whether a page was shown or not, a finished class's replay follows;
    // the page ran its own event loop, so the board or its class may be gone.
    if (stillHasClass(self, before)) {
        scheduleReplayCheck();
    }
}

// Returns without a page when there is no class, for an experience lesson, in the "testisolated"
// start mode, for an assistant and when no address is configured. The caller carries on in all
// these cases.
void ClassBoard::openAssessmentPage()
{
    ClientContext *context = ClientContext::instance();
    const User *user = context->currentUser();
    if (!mCurrentClass || mCurrentClass->isExperienceLesson()) {
        return;
    }
    QString base = context->configParam(QStringLiteral("evaluateUrl"));
    if (context->configParam(QStringLiteral("startMode")) == QLatin1String("testisolated") ||
        (user && user->isAssistant()) || base.isEmpty()) {
        return;
    }
    // The page number and the localization are applied to the bare address, before PageUrl adds
    // the query parameters.
    base = PageUrl::withPageNumber(base, assessmentPageNumber());
    utility::localizeUrl(&base);
    const QString url =
        PageUrl(base)
            .add(QStringLiteral("classid"), mCurrentClass->lessonId())
            .add(QStringLiteral("type"), isTeacher(user) ? QStringLiteral("teacher") : QStringLiteral("student"))
            .add(QStringLiteral("token"), user ? user->token() : QString())
            .add(QStringLiteral("institution"), context->institutionId())
            .add(QStringLiteral("nativeclosebtn"), QStringLiteral("true"))
            .toString();
    // The address carries the user's token, so it is masked for the log; the dialog gets the full
    // one.
    qInfo().noquote() << "ClassBoard::popAssessmentDialog" << utility::maskSecrets(url);
    restoreMainWindow();
    showPageDialog(url, QSize(556, 652), QString());
}

void ClassBoard::popCallHelpDialog()
{
    const qint64 now = Clock::nowMs();
    // With the last request at 10000, a call at 14999 gets the toast and one at 15000 goes
    // through. Refused calls do not move the stored time, so repeated clicking does not prolong
    // the wait.
    if (now - mLastHelpRequestMs < HelpRequestIntervalMs) {
        ::showToast(0, uiString("helpMoreFrequency"), 5000);
        return;
    }
    // Set before the checks below, so a request that ends without a page also starts the interval.
    mLastHelpRequestMs = now;
    ClientContext *context = ClientContext::instance();
    const User *user = context->currentUser();
    if (context->configParam(QStringLiteral("startMode")) == QLatin1String("testisolated") ||
        (user && user->isAssistant())) {
        return;
    }
    QString base = HostUrlCenter::instance()->url(QStringLiteral("helpPageUrl"));
    if (base.isEmpty()) {
        qInfo() << "ClassBoard::popCallHelpDialog,app.ini file not set help url item.";
        return;
    }
    // The help page is picked by class mode, whereas the assessment page is picked by the class's
    // category.
    base = PageUrl::withPageNumber(base, context->classMode());
    utility::localizeUrl(&base);
    // Help also works outside a class: the class id is then empty, the lesson type 3 and the class
    // status 0.
    const ClassEntry *entry = mCurrentClass;
    PageUrl url(base);
    url.add(QStringLiteral("classid"), entry ? entry->lessonId() : QString())
        .add(QStringLiteral("type"), isTeacher(user) ? QStringLiteral("teacher") : QStringLiteral("student"))
        .add(QStringLiteral("token"), user ? user->token() : QString())
        .add(QStringLiteral("institution"), context->institutionId())
        .add(QStringLiteral("lessontype"), entry ? entry->classType() : 3)
        .add(QStringLiteral("userid"), user ? user->id() : QString())
        .add(QStringLiteral("lang"),
             context->language() == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("zh"));
    // "classType" is sent only for experience lessons and holds the entry's lessonType, while
    // "lessontype" above holds its classType; the two names are easily swapped.
    if (entry && entry->isExperienceLesson()) {
        url.add(QStringLiteral("classType"), entry->lessonType());
    }
    url.add(QStringLiteral("classstatus"), entry ? entry->status() : 0)
        .add(QStringLiteral("nativeclosebtn"), QStringLiteral("true"));
    const QString finalUrl = url.toString();
    qInfo().noquote() << "ClassBoard::popCallHelpDialog,finalhelpUrl" << utility::maskSecrets(finalUrl);
    restoreMainWindow();
    showPageDialog(finalUrl, QSize(566, 612), QStringLiteral("helpPageUrl"));
}

void ClassBoard::showPageDialog(const QString &url, const QSize &size, const QString &lineKey)
{
    // The dialog deletes itself on close; showPage returns once it closed.
    auto *dialog = new WebUIDialog(this, true);
    dialog->setGeometry(0, 0, size.width(), size.height());
    dialog->setShowCloseButton(true);
    // Centring comes after the size is set, because the position depends on it.
    centerOnParent(dialog, this);
    dialog->showPage(url, lineKey);
}

// ---------------------------------------------------------------------------
// Recorder configuration

void ClassBoard::configClientRecorder()
{
    // Other record modes, or no controller, leave the recorder's configuration as it was.
    if (!mClassController || mClassController->recordMode() != 1) {
        return;
    }
    RecordAdapter::instance()->config(clientRecorderConfig());
}

// The capture rectangle starts as the board's screen and may be overridden in turn by the
// monitor's size, the main window and the slide area. The last one that applies wins and decides
// the Base values and the downscale, so the order of these steps matters.
QMap<QString, QString> ClassBoard::clientRecorderConfig() const
{
    ClientContext *context = ClientContext::instance();
    QMap<QString, QString> values;
    if (mClassController) {
        if (DeviceController *devices = mClassController->deviceController()) {
            // Without a controller or device controller, both device keys are left out of the map
            // instead of being sent empty.
            values.insert(QStringLiteral("PlaybackDevice"), devices->currentSpeakerId());
            values.insert(QStringLiteral("MicDevice"), devices->currentMicrophoneId());
        }
    }
    const QString servers = context->configParam(QStringLiteral("recordServerUrls"));
    const QStringList serverList = servers.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (!serverList.isEmpty()) {
        // The current server is kept only while it is still in the list. For "a;b;" the list is a
        // and b, so a current "b" stays and a current "c" falls back to "a". The unsplit text goes
        // out separately below.
        values.insert(QStringLiteral("RecordServerUrl"),
                      serverList.contains(mRecordServerUrl) ? mRecordServerUrl : serverList.first());
    }
    values.insert(QStringLiteral("RecordServerUrls"), servers);

    const QList<QScreen *> screens = QGuiApplication::screens();
    QScreen *boardScreen = screen();
    // A screen that is not in the list gives -1, which is raised to 0. The index is used only in
    // the log; the recorder gets the monitor found from the screen's centre.
    const int screenIndex = qMax(0, screens.indexOf(boardScreen));
    QRect rect = boardScreen ? boardScreen->geometry() : QRect();
    const int monitor = monitorIndexAt(rect.center());
    values.insert(QStringLiteral("Monitor"), QString::number(monitor));
    const QSize monitorArea = monitorSize(monitor);
    // Qt's geometry and the monitor's size can differ. With 1280 by 720 from Qt and 1920 by 1080
    // from monitorSize, the rectangle becomes 1920 by 1080 and keeps its top-left corner. An empty
    // monitor size is ignored.
    if (monitorArea.width() > 0 && monitorArea.height() > 0 && monitorArea != rect.size()) {
        rect.setSize(monitorArea);
    }
    if (RecordAdapter::isVmRecorderInUse() && MainWindowBase::instance()) {
        rect = MainWindowBase::instance()->geometry();
    }
    qInfo() << "ClassBoard::configClientRecorder: screenIndex=" << screenIndex << ", rc=" << rect
            << ", center=" << rect.center();

    const User *user = context->currentUser();
    // Only the slide area is captured in class mode 3 with needLianMai, unless "backupMixStream"
    // is "true"; then it applies to students only. With that setting, a teacher's recorder gets
    // the larger rectangle and a student's the slide area.
    const bool slideArea = context->classMode() == 3 && mCurrentClass && mCurrentClass->needLianMai() &&
                           (context->configParam(QStringLiteral("backupMixStream")) != QLatin1String("true") ||
                            (user && user->isStudent()));
    if (slideArea && mSliderFrame) {
        const QPoint topLeft = mSliderFrame->mapToGlobal(QPoint(0, 0));
        // The position comes from the frame, but the size from the stored slide width and height,
        // not from the frame's own size.
        rect = QRect(topLeft, QSize(mSlideWidth, mSlideHeight));
        values.insert(QStringLiteral("CaptureRegion"), QStringLiteral("1"));
        values.insert(QStringLiteral("CaptureRegionX"), QString::number(topLeft.x()));
        values.insert(QStringLiteral("CaptureRegionY"), QString::number(topLeft.y()));
    } else {
        // The region is switched off explicitly, and its X and Y keys are absent in this case.
        values.insert(QStringLiteral("CaptureRegion"), QStringLiteral("0"));
    }
    // Read only after all overrides; in slide mode BaseX and BaseY therefore equal the capture
    // region's X and Y.
    values.insert(QStringLiteral("BaseX"), QString::number(rect.x()));
    values.insert(QStringLiteral("BaseY"), QString::number(rect.y()));
    values.insert(QStringLiteral("BaseWidth"), QString::number(rect.width()));
    values.insert(QStringLiteral("BaseHeight"), QString::number(rect.height()));
    // Both limits are inclusive: a height of 768 gives 1.0, 1080 gives 1.5, 1200 still gives 1.5
    // and 1440 gives 2.0. The height is that of the final rectangle, so a small slide area on a
    // large screen may need no downscale.
    const QString downscale = rect.height() <= 768    ? QStringLiteral("1.0")
                              : rect.height() <= 1200 ? QStringLiteral("1.5")
                                                      : QStringLiteral("2.0");
    values.insert(QStringLiteral("Downscale"), downscale);
    if (mClassController) {
        values.insert(QStringLiteral("RecordVideoBitrate"), QString::number(mClassController->recordVideoBitrate()));
        values.insert(QStringLiteral("RecordFPS"), QString::number(mClassController->recordFps()));
    }
    return values;
}

void ClassBoard::onDesktopRecordFailed(int code, const QString &errorMsg)
{
    qInfo().nospace().noquote() << "ClassBoard::onDesktopRecordFailed:code=" << code << ",message=" << errorMsg;
}

void ClassBoard::onDocAreaRecordFailed(int code, const QString &)
{
    qInfo().nospace() << "ClassBoard::onDocAreaRecordFailed:code=" << code;
}

// ---------------------------------------------------------------------------
// Reports about students

void ClassBoard::reportStudentStageInfo(const QString &userId, bool onStage)
{
    const User *user = UserManager::instance()->findUser(userId);
    // Ids that UserManager does not know and members who are not students produce no report.
    if (!user || !user->isStudent()) {
        return;
    }
    ReportParams params;
    params.insert(QStringLiteral("stageuserid"), userId);
    params.insert(QStringLiteral("stageinfo"), onStage ? QStringLiteral("onstage") : QStringLiteral("offstage"));
    reportUserOperation(QStringLiteral("common"), QStringLiteral("60"), QStringLiteral("student_stage_info"), params,
                        QStringLiteral("student_stage_info"), 0);
}

// ---------------------------------------------------------------------------
// Local media and blackboard saving

void ClassBoard::onOpenLocalMedia()
{
    if (!mayShowModalDialog()) {
        return;
    }
    QFileDialog dialog(nullptr, uiString("openLocalMediaFile"), rememberedFolder(QStringLiteral("LocalMediaPath")),
                       uiString("openLocalMediaFilter"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // A cancelled dialog leaves the remembered folder unchanged.
    if (!runModalFileDialog(dialog) || dialog.selectedFiles().isEmpty()) {
        return;
    }
    const QFileInfo file(dialog.selectedFiles().first());
    ClientContext::instance()->setLocalData(QStringLiteral("LocalMediaPath"), file.absolutePath());
    // The file is handed on by signal, with its full path as the address and its bare name as the
    // second argument; nothing is opened here.
    emit NotificationCenter::instance()->signal_openOnlineDoc(file.absoluteFilePath(), file.fileName(), QStringList());
}

// An empty result means that no dialog could be shown or that the user cancelled; the caller
// treats both as no save. The file itself is not touched here.
QString ClassBoard::askBlackboardSavePath()
{
    if (!mayShowModalDialog()) {
        return QString();
    }
    const QString folder = rememberedFolder(QStringLiteral("CoursePicPath"));
    QString proposed;
    if (mCurrentClass) {
        // The title "A/B" in the folder "C:/Pics" proposes "C:/Pics/A_B_", then date and time,
        // then ".jpg". The time keeps successive saves of one class apart, down to the second.
        proposed = folder + QLatin1Char('/') + titleForFileName(mCurrentClass->title()) + QLatin1Char('_') +
                   Clock::current().currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")) +
                   QStringLiteral(".jpg");
    }
    // Without a class there is no title to build a name from, so the dialog just opens in the
    // folder.
    QFileDialog dialog(nullptr, uiString("saveCourseware"), proposed.isEmpty() ? folder : proposed,
                       QStringLiteral("Images (*.jpg);;Images (*.png);;Images (*.bmp)"));
    if (ClientContext::instance()->language() == QLatin1String("ch")) {
        dialog.setLabelText(QFileDialog::LookIn, uiString("lookIn"));
        dialog.setLabelText(QFileDialog::FileName, uiString("fileName"));
        dialog.setLabelText(QFileDialog::FileType, uiString("fileType"));
        dialog.setLabelText(QFileDialog::Accept, uiString("save"));
        dialog.setLabelText(QFileDialog::Reject, uiString("cancel"));
    }
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (!runModalFileDialog(dialog) || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    // The folder is remembered once the user accepts, even if the save fails later.
    ClientContext::instance()->setLocalData(QStringLiteral("CoursePicPath"), dialog.directory().absolutePath());
    return dialog.selectedFiles().first();
}

// The argument only has to be non-null; what gets saved is the board's current document at the
// time the path has been chosen.
void ClassBoard::saveBlackBoard(QObject *document)
{
    if (!document) {
        return;
    }
    // A lambda, because the panel is tested both before the dialog and after it.
    const auto whiteboardShown = [this] { return mWhiteBoardPanel && !mWhiteBoardPanel->isHidden(); };
    if (!whiteboardShown()) {
        showToast(QStringLiteral("coursewareNotVisible"), SaveToastMs);
        return;
    }
    // The file dialog's event loop may outlive the board, so this guard is tested before any
    // member is used again.
    const QPointer<ClassBoard> self(this);
    const QString path = askBlackboardSavePath();
    if (!self || path.isEmpty()) {
        return;
    }
    // The isFile test must come first: acceptsWrites on a new path would create an empty file
    // there.
    if (QFileInfo(path).isFile() && !acceptsWrites(path)) {
        showToast(QStringLiteral("filereadonly"), SaveToastMs);
        return;
    }
    // Fetched only now, since the user or the class may have switched documents while the dialog
    // was open.
    auto *doc = qobject_cast<SlideAdapter *>(currentDocumentWidget());
    if (!doc || !whiteboardShown()) {
        showToast(QStringLiteral("coursewareNotVisible"), SaveToastMs);
        return;
    }
    QPixmap strokes;
    // A document without a scribble context is saved without strokes; a context whose capture
    // fails ends the save.
    if (ScribbleContext *context = mScribbleRoom ? mScribbleRoom->contextByDocId(doc->docId()) : nullptr) {
        if (!context->capture(&strokes)) {
            return;
        }
    }
    QImage page;
    // Type 5 documents supply an image of their full page; for the others, what the slider frame
    // currently shows is grabbed.
    if (doc->docType() == 5) {
        auto *web = qobject_cast<WebPPTAdapter *>(doc);
        page = web ? web->grabFullPageImage() : QImage();
        if (page.isNull()) {
            return;
        }
    } else if (mSliderFrame) {
        page = mSliderFrame->grab().toImage();
    }
    if (page.isNull()) {
        showToast(QStringLiteral("coursewareNotVisible"), SaveToastMs);
        return;
    }
    // QPainter cannot paint on every image format, indexed ones for example, so the page is first
    // converted to one it supports.
    page = page.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!strokes.isNull()) {
        // The painter's block ends before saveImage, so painting on the page is finished when it
        // is encoded.
        QPainter painter(&page);
        // Strokes go on top of the page from its top-left corner, unscaled, so both images must
        // share one scale to line up.
        painter.drawPixmap(0, 0, strokes);
    }
    // Only a failure shows a toast; a successful save gives no message here.
    if (!saveImage(page, path)) {
        showToast(QStringLiteral("failedToSaveBlackboard"), SaveToastMs);
    }
}

void ClassBoard::slot_saveBlackBoard() {}
