/*
 * Describes a client's devices as JSON text and reads Base64 texts back. deviceArray asks the
 * controller which kinds are usable, has deviceObject build one object for each and joins them
 * into an array. decode is the strict counterpart of the encoding used for ids and names. No state
 * is kept between calls, so each text shows the controller as it is at that moment.
 */
#include "devices/devicecheckprotocol.h"

#include "devices/devicecontroller.h"
#include "foundation/textutils.h"
#include "stream/streamcontext.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>

namespace {

// Each item is encoded before joining, so a ";" inside a device name cannot be taken for the
// separator: Base64 text never contains one.
QString encodedList(const QStringList &items)
{
    QStringList encoded;
    encoded.reserve(items.size());
    for (const QString &item : items) {
        encoded.append(utility::toBase64(item));
    }
    return encoded.join(QLatin1Char(';'));
}

} // namespace

namespace devicecheck {

QString deviceObject(DeviceController *devices, StreamDeviceType type)
{
    if (!devices) {
        return QString();
    }
    // Base64 and the digits need no JSON escaping, so the template's plain
    // substitution is safe here.
    const QString inputTemplate = QStringLiteral(
        "{\"type\": %1, \"status\": %2, \"muted\": %3, \"ids\": \"%4\", \"names\": \"%5\", \"current\": \"%6\", "
        "\"testResult\": %7}");
    if (type == 1 || type == 2) {
        const bool camera = type == 1;
        const QStringList ids = camera ? devices->cameraIds() : devices->microphoneIds();
        const QStringList names = camera ? devices->cameraNames(ids) : devices->microphoneNames(ids);
        const QString current = camera ? devices->currentCameraId() : devices->currentMicrophoneId();
        const int status = camera ? devices->cameraState(QString()) : devices->microphoneState(QString());
        const bool muted = camera ? devices->isVideoMuted(QString()) : devices->isAudioMuted(QString());
        // Each arg call fills the lowest marker still open, so the calls must follow the order of
        // the template. The empty user id passed above selects the local user.
        return inputTemplate.arg(type)
            .arg(status)
            .arg(muted ? 1 : 0)
            .arg(encodedList(ids), encodedList(names), utility::toBase64(current))
            .arg(devices->testResult(current));
    }
    if (type == 3) {
        const QStringList ids = devices->speakerIds();
        const QString current = devices->currentSpeakerId();
        // A speaker has no mute flag here, so "muted" is a fixed 0, and "volume" is added before
        // the verdict.
        return QStringLiteral("{\"type\": %1, \"status\": %2, \"muted\": %3, \"ids\": \"%4\", \"names\": \"%5\", "
                              "\"current\": \"%6\", \"volume\": %7, \"testResult\": %8}")
            .arg(type)
            .arg(devices->speakerState())
            .arg(0)
            .arg(encodedList(ids), encodedList(devices->speakerNames(ids)), utility::toBase64(current))
            .arg(streamSystemVolume())
            .arg(devices->testResult(current));
    }
    return QString();
}

bool decode(const QString &text, QString &decoded)
{
    decoded.clear();
    if (text.isEmpty()) {
        return true;
    }
    // Checked before toLatin1, which cannot keep characters outside Latin-1.
    bool latin1 = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (!latin1) {
        return false;
    }
    // The default decoding skips illegal characters; this option makes them an error. "YWJj" gives
    // "abc", while "YW*j" is refused.
    const QByteArray::FromBase64Result result =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        return false;
    }
    decoded = QString::fromUtf8(result.decoded);
    return true;
}

// A null controller, or one with no usable kind, gives "[]".
QString deviceArray(DeviceController *devices)
{
    QStringList objects;
    if (devices) {
        if (devices->canUseCamera()) {
            objects << deviceObject(devices, 1);
        }
        if (devices->canUseMicrophone()) {
            objects << deviceObject(devices, 2);
        }
        if (devices->canUseSpeaker()) {
            objects << deviceObject(devices, 3);
        }
    }
    return QLatin1Char('[') + objects.join(QLatin1Char(',')) + QLatin1Char(']');
}

} // namespace devicecheck
