#pragma once

#include <QString>

class QWidget;

// Where snapshots are stored and where they are sent. GUI thread only.

// The path for a picture to send, in the "picture" folder of the program's
// temporary folder: "<user id>_<ms since the epoch>.jpg" (without a current
// user, just the milliseconds). A user id cannot lead out of the folder. When
// the folder cannot be made, the bare name is returned. fileName receives the
// name without folders.
QString getSendPicPath(QString &fileName);

// The desktop path for a saved snapshot: the UI text "snapshotprefix", "_",
// the local time as yyyyMMddhhmmss and ".jpg". Empty when the desktop folder
// is missing. fileName receives the name without folders.
QString getDownloadPicPath(QString &fileName);

// Uploads the picture for the class chat through the business service
// (provider "im") when a user and a class are current and the message channel
// is online; offline, shows the tip "snapcannotsend" over parent instead and
// the stored picture stays. An empty localPath means the picture folder's
// file of that name.
void sendSnapshotToChat(const QString &fileName, int width, int height, const QString &localPath, QWidget *parent);

// Posts the picture to the lesson's picture service ("thirtpartyApiServer")
// when a user and a class are current and the message channel is online;
// offline, shows "snapcannotsend". One upload at a time: a new one releases
// the previous uploader. Nobody hears the result.
void uploadSnapshotToLesson(const QString &fileName, int width, int height, const QString &localPath,
                            QWidget *parent);
