/*
 * Answers questions about the current class by turning configuration text and client context into
 * modes, stream ids and capture settings. Stream ids grow from one base, makeRecordStreamId(), and
 * a numeric suffix or argument picks the variant. The capture and recording settings take a
 * default for empty text, then parse the rest and limit it to a range. Parsed settings are not
 * kept here, so later calls read the configuration again. The sharing, muting and talker flags are
 * plain members that last until their setters or reset() change them.
 */
#include "model/classcontroller.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/commandcontroller.h"
#include "model/user.h"
#include "devices/devicecontroller.h"
#include "store/profile.h"
#include "stream/streamcontext.h"

#include <algorithm>

namespace {

// A present value read as a decimal integer (0 when it is not a number).
int number(const QString &value)
{
    return value.toInt();
}

// Zero and negative values both count as unset. Text that number() cannot parse arrives as 0, so
// "abc" with a fallback of 25 gives 25.
int positiveOr(int value, int fallback)
{
    return value <= 0 ? fallback : value;
}

// The text match is exact: "True" or "1" leaves the backup off, as does a mode other than 3.
bool backupMixInLargeClass(int mode, const QString &backupMixStream)
{
    return mode == 3 && backupMixStream == QLatin1String("true");
}

} // namespace

ClassController::ClassController()
    : m_deviceController(std::make_unique<DeviceController>())
    , m_exitClassCommand(std::make_unique<CommandController>())
{}

// Defined here, where the included headers make both controller types complete, because a
// unique_ptr needs the full type to delete what it owns.
ClassController::~ClassController() = default;

int ClassController::classMode()
{
    return currentContextClassMode(1);
}

QString ClassController::config(const QString &key)
{
    return currentContextConfig(key);
}

bool ClassController::isInteractive() const
{
    return true;
}

bool ClassController::isInteractiveNonIblClass() const
{
    return isInteractive() && classMode() != 1000;
}

bool ClassController::isLargeClassTeacher() const
{
    return false;
}

bool ClassController::isLianMaiPublisher() const
{
    return false;
}

// Only the exact text "enabled" counts as on, so "true" or "1" in the profile reads as off.
bool ClassController::isScribbleEnabled() const
{
    return Profile::instance()->stringValue(QStringLiteral("control.scribble"), QStringLiteral("disabled")) ==
           QLatin1String("enabled");
}

bool ClassController::joinsScribbleRoom() const
{
    return isScribbleEnabled();
}

bool ClassController::isRegularClass() const
{
    const int mode = classMode();
    return mode != 3 && mode != 1000;
}

bool ClassController::showsStreamDeviceStatus() const
{
    return true;
}

bool ClassController::isRecordEnabled() const
{
    return isClientRecordEnabled() || isServerRecordEnabled();
}

bool ClassController::isServerRecordEnabled() const
{
    return false;
}

bool ClassController::isClientRecordEnabled() const
{
    return false;
}

// The order sets the priority: with both server and client recording set to "true" the result is
// 1, and the student setting is not consulted. 0 means that no setting applied.
int ClassController::recordingKind() const
{
    if (config(QStringLiteral("enableServerRecord")) == QLatin1String("true")) {
        return 1;
    }
    if (config(QStringLiteral("enableClientRecord")) == QLatin1String("true")) {
        return 2;
    }
    const ClientContext *context = ClientContext::instance();
    const User *me = context ? context->currentUser() : nullptr;
    // Without a context or a user this is false, so an unknown user falls under the student
    // setting below.
    const bool teacher = me && me->isTeacher();
    if (!teacher && config(QStringLiteral("enableStudentRecord")) == QLatin1String("true")) {
        return 2;
    }
    return 0;
}

const ClassEntry *ClassController::currentClass() const
{
    return m_currentClass.data();
}

// makeRecordStreamId() takes the class from ClientContext rather than from this member, so setting
// an entry here does not by itself change the stream ids.
void ClassController::setCurrentClass(ClassEntry *entry)
{
    m_currentClass = entry;
}

QString ClassController::cameraStreamId() const
{
    // In mode 3 with backupMixStream "true" the variant passed on is 1, the same number
    // backupCameraStreamId() appends; otherwise it is 3.
    const bool backup = backupMixInLargeClass(classMode(), config(QStringLiteral("backupMixStream")));
    return StreamContext::makeStreamId(makeRecordStreamId(), backup ? 1 : 3);
}

QString ClassController::screenStreamId() const
{
    const bool backup = backupMixInLargeClass(classMode(), config(QStringLiteral("backupMixStream")));
    return StreamContext::makeStreamId(makeRecordStreamId(), backup ? 4 : 6);
}

QString ClassController::largeClassPrimaryStreamId() const
{
    return QString();
}

QString ClassController::largeClassSecondaryStreamId() const
{
    return QString();
}

QString ClassController::teacherStreamUrl() const
{
    return QString();
}

// The record stream id may hold any text: the forms are concatenated, never
// substituted, so a "%1" in an id stays as it is.
QString ClassController::mixStreamId() const
{
    return makeRecordStreamId() + QStringLiteral("_7");
}

QString ClassController::backupScreenStreamId() const
{
    return makeRecordStreamId() + QStringLiteral("_4");
}

QString ClassController::backupCameraStreamId() const
{
    return makeRecordStreamId() + QStringLiteral("_1");
}

// An empty result means there is no such stream, so callers need to check for it.
QString ClassController::h5MixStreamId() const
{
    if (config(QStringLiteral("largeClassH5MixStream")) != QLatin1String("enabled")) {
        return QString();
    }
    // An active backup mix suppresses this id unless largeClassMixStream is exactly "disabled".
    // With that setting empty the result is an empty string; with "disabled" it is the "_5" id.
    if (backupMixInLargeClass(classMode(), config(QStringLiteral("backupMixStream"))) &&
        config(QStringLiteral("largeClassMixStream")) != QLatin1String("disabled")) {
        return QString();
    }
    return makeRecordStreamId() + QStringLiteral("_5");
}

void ClassController::setTeacherStreamUrl(const QString &) {}

void ClassController::setLargeClassPrimaryStreamId(const QString &) {}

void ClassController::setLargeClassSecondaryStreamId(const QString &) {}

void ClassController::setSharingScreen(bool sharing)
{
    m_sharingScreen = sharing;
}

void ClassController::setMuteWhileSharingScreen(bool mute)
{
    m_muteWhileSharing = mute;
}

bool ClassController::muteWhileSharingScreen() const
{
    return m_muteWhileSharing;
}

void ClassController::setHasStreamTalker(bool onStage)
{
    m_hasStreamTalker = onStage;
}

int ClassController::maxAuthNumber() const
{
    bool ok = false;
    const int value = config(QStringLiteral("maxAuthNumber")).toInt(&ok);
    // The flag separates a real 0 from a failed parse: "0" stays 0, while "" and "abc" give 8.
    // Negative numbers pass through unchanged.
    return ok ? value : 8;
}

// Clears the room state and flags only; the current class entry and the two owned controllers are
// left as they are.
void ClassController::reset()
{
    m_roomState = NotInClass;
    m_sharingScreen = false;
    m_muteWhileSharing = false;
    m_teacherJoined = false;
    m_hasStreamTalker = false;
    m_streamTalkEnabled = false;
    m_changingStreamService = false;
}

// Joins app, lesson and user ids, such as "a_7_42". A missing part becomes empty but its separator
// stays, so no class gives "a__42" and no context gives "__". The result is therefore never empty
// and cannot serve as a readiness test.
QString ClassController::makeRecordStreamId() const
{
    const ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    const User *me = context ? context->currentUser() : nullptr;
    return (context ? context->appId() : QString()) + QLatin1Char('_') + (entry ? entry->lessonId() : QString()) +
           QLatin1Char('_') + (me ? me->id() : QString());
}

int ClassController::captureBitrate() const
{
    const QString raw = config(QStringLiteral("captureBitrate"));
    if (raw.isEmpty()) {
        return 320000;
    }
    // The fallback comes before the limits, so "-5" gives 320000 rather than the minimum, while
    // "9000" rises to 16000.
    return std::clamp(positiveOr(number(raw), 320000), 16000, 2000000);
}

int ClassController::captureFps() const
{
    const QString raw = config(QStringLiteral("captureFps"));
    if (raw.isEmpty()) {
        return 25;
    }
    // Only an upper limit is needed, since positiveOr() already ensures at least 1: "90" gives 60
    // and "0" gives 25.
    return std::min(positiveOr(number(raw), 25), 60);
}

// Depends on its own key alone; a configured captureBitrate does not carry over to the preview.
int ClassController::previewCaptureBitrate() const
{
    const QString raw = config(QStringLiteral("previewCaptureBitrate"));
    if (raw.isEmpty()) {
        return 100000;
    }
    return std::clamp(positiveOr(number(raw), 100000), 16000, 2000000);
}

int ClassController::previewCaptureFps() const
{
    const QString raw = config(QStringLiteral("previewCaptureFps"));
    if (raw.isEmpty()) {
        return 25;
    }
    return std::min(positiveOr(number(raw), 25), 60);
}

int ClassController::screenShareBitrate() const
{
    QString raw = config(QStringLiteral("screenShareBitrate"));
    // Only empty text passes on to the camera setting. An unreadable value such as "abc" stops
    // here and ends as 800000.
    if (raw.isEmpty()) {
        raw = config(QStringLiteral("captureBitrate"));
    }
    if (raw.isEmpty()) {
        return 800000;
    }
    // A borrowed captureBitrate is held to the screen range too: "100000" stays 100000 for the
    // camera but becomes 200000 here.
    return std::clamp(positiveOr(number(raw), 800000), 200000, 4000000);
}

int ClassController::screenCaptureFps() const
{
    QString raw = config(QStringLiteral("screenCaptureFps"));
    if (raw.isEmpty()) {
        raw = config(QStringLiteral("captureFps"));
    }
    if (raw.isEmpty()) {
        return 15;
    }
    // A borrowed captureFps of "60" is cut to 30 here, though captureFps() itself allows it.
    return std::clamp(positiveOr(number(raw), 15), 5, 30);
}

int ClassController::recordVideoBitrate() const
{
    const QString raw = config(QStringLiteral("RecordVideoBitrate"));
    // The default of 400 covers empty text only. Zero, negative or unreadable text goes straight
    // to the limits and gives 160.
    return raw.isEmpty() ? 400 : std::clamp(number(raw), 160, 2000);
}

int ClassController::recordFps() const
{
    const QString raw = config(QStringLiteral("RecordFPS"));
    // Follows the same rule as the recording bitrate: "" gives 15, "0" gives 5 and "45" gives 30.
    return raw.isEmpty() ? 15 : std::clamp(number(raw), 5, 30);
}
