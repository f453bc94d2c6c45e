#pragma once

#include <QString>

// What the client knows about updates. The outside updater program
// "ovupdate", beside the client, does the checking and installing; the
// client starts it and shows what it reports (see MainWindow).

// The update record that the start page stores in the local data
// "update_info"; process-wide, empty until checkMSInst fills it.
struct UpdateRecord
{
    QString innerInstitutionId; // "inner_institution_id", passed on as --innerinstid
    QString updateMode;         // "update": "2" forced, "1" optional, else ask the updater
    bool isDownload = false;    // "is_download" is "1": open the download address
    QString tipText;            // "tip_text"
    QString downloadUrl;        // "download_url"
};
const UpdateRecord &updateRecord();

// Reads "update_info" into the update record. True when there is no record
// (the fields keep what they held); false when one was read.
bool checkMSInst();

// Starts the updater's check one second later: once before the first class
// of the run is joined, and again on every call once a class was joined.
void scheduleUpdateCheck();

// Starts the updater in check mode, detached, with this client's machine id,
// process id, language and main-window handle. Nothing without a main window
// or a machine id.
void launchUpdateCheck();

// The updater program beside the client.
QString updaterProgramPath();
