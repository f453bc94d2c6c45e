#pragma once

#include "foundation/safesingleton.h"

#include <QHostAddress>
#include <QList>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Checks once at start-up whether the client's own service hosts resolve and,
// when they do not while public names do, offers to repair the computer's name
// resolution by giving the active network interface a fixed public DNS server.
// GUI thread, during start-up; the look-ups, the message boxes and the repair
// block it.
class zDnsSaviour : public QObject, public ns_utils::SafeSingleton<zDnsSaviour>
{
    Q_OBJECT

public:
    enum Resolution {
        Resolved = 0,          // every service host resolved
        NoNetwork = 1,         // a service host failed and so did every public host
        ServiceHostsFailed = 2 // a service host failed while a public host resolved
    };

    struct AddressEntry
    {
        QString broadcast;
        QString netmask;
        QString ip;
    };

    struct InterfaceInfo
    {
        QString hardwareAddress;
        QString humanReadableName;
        QString name;
        bool valid = false;
        QNetworkInterface::InterfaceFlags flags;
        QList<AddressEntry> entries;
    };

    // How the guard meets the system. Tests replace any of them.
    struct Seams
    {
        // Blocking look-up of a host name; empty when it does not resolve.
        std::function<QList<QHostAddress>(const QString &host)> lookupHost;
        std::function<QList<InterfaceInfo>()> interfaces;
        // Runs the repair program with administrator rights and waits, with a
        // time limit, for it to end; true when it succeeded.
        std::function<bool(const QString &program, const QStringList &arguments)> runElevated;
        // A warning message box without parent and title; returns the answer.
        std::function<QMessageBox::StandardButton(const QString &text, QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton)>
            warn;

        static Seams system();
    };

    // instance(): the program's guard, created with the system's seams.
    // A guard of its own (tests).
    explicit zDnsSaviour(const Seams &seams);

    // True when name resolution works, or works again after a repair; once
    // true, later checks answer at once.
    bool check();

    // One resolution test over the service hosts and the public hosts.
    Resolution testResolution();

    // 0 when the repair program ran and succeeded, 1 when no interface
    // qualifies or the program failed.
    int repair();

    // The interface a repair is applied to: the first with an IPv4 address
    // that is up, running, broadcasting and multicasting and not the
    // loop-back. Kept once found; empty when none qualifies.
    QString interfaceName();

    // Service hosts: those of the configured business and scribble servers
    // unless set here.
    void setServiceHosts(const QStringList &hosts) { m_serviceHosts = hosts; }
    QStringList serviceHosts() const;

    static QStringList publicHosts();
    static QString dnsServerAddress();
    static QString repairProgram();
    static QStringList repairArguments(const QString &interfaceName, const QString &dnsServer);

    // How long the repair program may take, the user's answer to the
    // system's request for rights included.
    static constexpr int RepairTimeLimitMs = 120000;

private:
    friend class ns_utils::SafeSingleton<zDnsSaviour>;
    zDnsSaviour();

    Seams m_seams;
    QStringList m_serviceHosts;
    bool m_ok = false;
    QString m_interfaceName;
};
