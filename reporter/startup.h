#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class QCoreApplication;
class QMessageLogContext;
class UploadPara;

namespace ripcord {

// Declares the reporter's options, processes the arguments (help, version and
// errors end the process the parser's way), fills the record from the options
// given, hands a non-empty --reporturl to the report manager and switches the
// own log on for --writelog 1. True when --url and --mg are both non-empty.
bool parseCommandLine(QCoreApplication &app, UploadPara &record);
// The same over explicit arguments (the program's name first).
bool parseCommandLine(const QStringList &arguments, UploadPara &record);

// The process-wide Qt message handler: drops everything while the own log is
// off, else writes the message to it with its level name.
void messageOutput(QtMsgType type, const QMessageLogContext &context, const QString &message);

// The own-log switch, off until --writelog 1.
bool ownLogEnabled();
void setOwnLogEnabled(bool on);

// The file name of this run's own log: "ripcord_<yyyy_MM_dd_hh_mm_ss>.log", with
// "_<n>" added when a reporter of the same second already writes that file.
QString ownLogFileName();

// The program entry: probes for a running reporter and hands this start's
// parameters to it, or becomes the reporter and serves until the host has gone.
int runReporter(int argc, char **argv);

} // namespace ripcord
