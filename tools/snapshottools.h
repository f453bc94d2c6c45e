#pragma once

#include <QString>

class QWidget;

// Where snapshots are saved and where they are sent.

// The desktop path for a saved snapshot: the UI text "snapshotprefix", "_",
// the local time as yyyyMMddhhmmss and ".jpg". Empty when the desktop folder
// is missing. fileName receives the name without folders.
QString getDownloadPicPath(QString &fileName);

// The path for a chat snapshot in the "picture" folder of the program's
// temporary folder: "<user id>_<ms since the epoch>.jpg" (without a current
// user, just the milliseconds). A user id cannot lead out of the folder. When
// the folder cannot be made, the bare name is returned. fileName receives the
// name without folders.
QString makeSnapshotPicturePath(QString &fileName);

// Uploads the picture for the class chat through the business service
// (provider "im") when a user and a class are current and the message channel
// is online; offline, shows the tip "snapcannotsend" over parent instead.
void sendSnapshotToChat(const QString &fileName, int width, int height, const QString &fullPath, QWidget *parent);

// Posts the picture to the configured outside API server when a user is
// current and the message channel is online. One upload at a time: a new one
// replaces the previous uploader.
void uploadSnapshotToOutsideServer(const QString &fileName, int width, int height, const QString &fullPath,
                                   QWidget *parent);
