#include "recording/players/audiooutputprobe.h"

#include <QDir>
#include <QFileInfo>
#include <QtDebug>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include <dlfcn.h>

namespace {

// The few libasound entry points used here, looked up at run time: the
// client does not link libasound, and libvlc's and GStreamer's ALSA modules
// load the same library later.
using ErrorHandler = void (*)(const char *file, int line, const char *function, int error, const char *format, ...);
using SetErrorHandler = int (*)(ErrorHandler handler);
using PcmOpen = int (*)(void **pcm, const char *name, int stream, int mode);
using PcmClose = int (*)(void *pcm);
constexpr int PlaybackStream = 0;   // SND_PCM_STREAM_PLAYBACK
constexpr int NonBlocking = 1;      // SND_PCM_NONBLOCK
constexpr int LoggedAlsaLines = 20; // the rest repeat them

std::atomic<int> alsaLinesSeen{0};

// libasound calls it on whichever thread failed (libvlc's decoders too).
void keepAlsaErrorsInTheLog(const char *file, int line, const char *function, int error, const char *format, ...)
{
    const int seen = alsaLinesSeen.fetch_add(1);
    if (seen >= LoggedAlsaLines) {
        return;
    }
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    qDebug().noquote().nospace() << "ALSA lib " << file << ':' << line << ":(" << function << ") " << text
                                 << (error ? QStringLiteral(" (error %1)").arg(error) : QString())
                                 << (seen + 1 == LoggedAlsaLines ? " (further ALSA messages are not logged)" : "");
}

bool soundServerAnswers()
{
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        return true;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("pulse/native")));
}

// Also installs the error handler, whatever the answer.
bool alsaDefaultOpens()
{
    void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa) {
        return false;
    }
    // Kept loaded: the handler must outlive every user of the library.
    if (const auto setHandler = reinterpret_cast<SetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
        setHandler(keepAlsaErrorsInTheLog);
    }
    const auto open = reinterpret_cast<PcmOpen>(dlsym(alsa, "snd_pcm_open"));
    const auto close = reinterpret_cast<PcmClose>(dlsym(alsa, "snd_pcm_close"));
    if (!open || !close) {
        return false;
    }
    void *pcm = nullptr;
    const int result = open(&pcm, "default", PlaybackStream, NonBlocking);
    if (result == 0) {
        close(pcm);
        return true;
    }
    // Held by another program: the device is there.
    return result == -EBUSY;
}

bool probe()
{
    const bool alsa = alsaDefaultOpens();
    if (alsa || soundServerAnswers()) {
        return true;
    }
    qWarning().noquote() << "AudioOutputProbe: no usable audio device (no sound server, no ALSA card):"
                            " media play without sound";
    return false;
}

} // namespace

bool AudioOutputProbe::hasAudioOutput()
{
    static const bool answer = probe();
    return answer;
}
