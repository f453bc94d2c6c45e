#pragma once

#include <QString>
#include <QStringList>

// Machine, process, memory and connectivity helpers. Stateless free functions
// that report failure only through their results and never log; callers log.
// They block while the system answers (the connectivity checks for seconds).

// The version record of a program file as "major.minor.patch.tweak"; empty when
// the file has none or cannot be read. The project's programs carry the
// version set in the build.
QString getFileVersion(const QString &filePath);

// Writes 2 for a 64-bit machine architecture, 1 otherwise; false, writing
// nothing, when the architecture cannot be had.
bool getSystemBitness(int &bitness);

// Total and available physical memory in MB (rounded down); false, writing
// nothing, when the query fails.
bool getPhysicalMemoryMB(int &totalMB, int &availableMB);

// The processor's name; empty when it cannot be read.
QString getCpuName();

// Process lookup by executable file name. Names compare without regard to
// case and with every ".exe" removed on both sides, so "Ripcord.exe" finds the
// program "Ripcord". Only processes of the calling account are looked at, and
// the calling process never matches. Processes are taken in
// ascending id order and only the first match counts.
//
// Id of the matching process; 0 when none runs.
int findProcessIdByName(const QString &executableName);
// Ends the matching process: 1 ended, 2 the process list could not be read or
// the process could not be ended, 3 empty name or no match.
int killProcessByName(const QString &executableName);
// Ends every process of the calling account, the calling process aside, that
// carries the name (compared as above) and runs a program file inside the
// folder or below it: an installation's own companions, never a program of
// the same name installed elsewhere. How many were ended.
int killInstalledProcesses(const QString &executableName, const QString &folder);

// Whether a TCP connection to one of two public web sites can be made, each
// tried for a few seconds.
bool isInternetReachable();
// Replaces the sites ("host:port") that isInternetReachable tries; an empty
// list restores the built-in ones. For tests.
void setInternetProbeSites(const QStringList &sites);

// Whether the machine has a route to the internet (a default route that is
// up), written to connected; 0 on success, -1 when the routes cannot be read.
int isNetworkConnected(bool &connected);

// Memory the process can still grow into, in MB: the system's available
// physical memory; 10000 when the query fails.
int availableVirtualMemoryMB();
// Memory the process holds, in MB: its resident set; 0 when the query fails.
int usedVirtualMemoryMB();

// Gives the process the right to inspect other processes when its account has
// it; false when the account lacks it.
bool enableDebugPrivilege();
