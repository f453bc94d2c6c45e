#pragma once

#include "foundation/safesingleton.h"

#include <QObject>
#include <QString>

// The machine facts of report records and of the reporter's upload
// parameters. Each fact is fetched on its first request and kept; a fact that
// could not be fetched (still empty) is tried again on the next request.
// Accessors take no lock: call them from the GUI thread.
class SystemInfoManager : public ns_utils::SafeSingleton<SystemInfoManager>
{
    friend class ns_utils::SafeSingleton<SystemInfoManager>;

public:
    // The machine id as 32 lower-case hex digits; empty when it cannot be made.
    QString guid();
    // The operating system's kind: "linux" here (the kernel type).
    QString os();
    // The kernel version followed by "_x64" or "_x86" after the machine's
    // bitness (nothing appended when that is unknown); empty when unknown.
    QString osVersion();
    // 1 when a running wireless interface exists, else 2. Not kept.
    int networkType();
    QString cpuName();
    // Total and available physical memory in MB, also kept. Always true; on
    // failure the outputs are left untouched.
    bool memoryStatus(int &totalMB, int &availableMB);
    int totalMemoryMB();
    // The primary screen's size as "width,height"; empty without a screen.
    QString getResolutionRatio();
    // The running program's file version, "major.minor.patch.tweak".
    QString appVersion();

    // The devices the user chose in the device dialogs.
    QString cameraName() const { return m_cameraName; }
    void setCameraName(const QString &name) { m_cameraName = name; }
    QString microphoneName() const { return m_microphoneName; }
    void setMicrophoneName(const QString &name) { m_microphoneName = name; }
    QString speakerName() const { return m_speakerName; }
    void setSpeakerName(const QString &name) { m_speakerName = name; }

private:
    SystemInfoManager() = default;

    QString m_guid;
    QString m_osName;
    QString m_osVersion;
    QString m_cpuName;
    int m_totalMemoryMB = 0;
    int m_availableMemoryMB = -1; // unset until the first successful memoryStatus
    QString m_resolution;
    QString m_appVersion;
    QString m_cameraName;
    QString m_microphoneName;
    QString m_speakerName;
};

// Answers one question each: made without a parent, asked and destroyed.
class CBusinessDataHelper : public QObject
{
public:
    CBusinessDataHelper() = default;
    ~CBusinessDataHelper() override;

    // The machine id as 32 lower-case hex digits; empty (and a debug line) on
    // failure.
    QString deviceGuid() const;
    // The running program's file version; empty when it carries none.
    QString appVersion() const;
    // 2 at the first running interface that is wireless or whose name contains
    // "WLAN" (any case) or "无线"; otherwise 1.
    int networkInterfaceType() const;
};
