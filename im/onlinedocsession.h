#pragma once

#include "foundation/jsonwriter.h"

#include <QMap>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

// Turns shared-document actions into "onlineDoc" commands for the IM session.
// Documents opened before the class allows sending are held back (the last
// ordinary one, and every audio or video one) and announced once it does.
// One process-wide session, made by the client context and kept for the whole
// run. In a large class (class mode 3) it builds nothing. GUI thread only.
class OnlineDocSession : public QObject
{
    Q_OBJECT

public:
    // Makes the default session unless it exists.
    static void create();
    // Null before create().
    static OnlineDocSession *instance();

    // Returns the counter, then increments it; shared by every user of
    // request ids so that they stay unique per client.
    virtual int nextRequestId() = 0;
    virtual int nextSequence() = 0;
    virtual void updateDocGeometry(const QString &docID, bool fullScreen, bool fixed, const QRect &rect, int cw,
                                   const QString &target) = 0;
    virtual void updateAVDocControl(const QString &docID, int playState, int position, const QString &target) = 0;
    virtual void requestAVDocProgress(const QString &docID, const QString &from, const QString &target) = 0;
    virtual void feedbackAVDocProgress(const QString &docID, int position, const QString &from,
                                       const QString &target) = 0;
    virtual void openDoc(const QString &docID, int docType, const QString &docUrl, const QString &docName,
                         const QStringList &backupUrls, const QString &target) = 0;
    virtual void removeDoc(const QString &docID, const QString &target) = 0;
    virtual void gotoDocPage(const QString &docID, int pageIndex, int stepIndex, const QString &target) = 0;
    virtual void scrollPage(const QString &docID, int pageIndex, double rate, const QString &target) = 0;
    virtual void activateDoc(const QString &docID, const QString &target) = 0;
    virtual void requestDocSync(const QString &docID, const QString &aspects, const QString &from,
                                const QString &target) = 0;
    // False in a large class.
    virtual bool isEnabled();
    virtual void flushPendingCommands() = 0;
    virtual void clearPendingCommands() = 0;
    // A class board's reset: the commands held back for its class are dropped.
    void reset() { clearPendingCommands(); }

protected:
    OnlineDocSession() = default;
};

class DefaultOnlineDocSession final : public OnlineDocSession
{
    Q_OBJECT

public:
    DefaultOnlineDocSession() = default;

    int nextRequestId() override { return requestCounter++; }
    int nextSequence() override { return sequenceCounter++; }
    void updateDocGeometry(const QString &docID, bool fullScreen, bool fixed, const QRect &rect, int cw,
                           const QString &target) override;
    void updateAVDocControl(const QString &docID, int playState, int position, const QString &target) override;
    void requestAVDocProgress(const QString &docID, const QString &from, const QString &target) override;
    void feedbackAVDocProgress(const QString &docID, int position, const QString &from, const QString &target) override;
    void openDoc(const QString &docID, int docType, const QString &docUrl, const QString &docName,
                 const QStringList &backupUrls, const QString &target) override;
    void removeDoc(const QString &docID, const QString &target) override;
    void gotoDocPage(const QString &docID, int pageIndex, int stepIndex, const QString &target) override;
    void scrollPage(const QString &docID, int pageIndex, double rate, const QString &target) override;
    void activateDoc(const QString &docID, const QString &target) override;
    void requestDocSync(const QString &docID, const QString &aspects, const QString &from,
                        const QString &target) override;
    void flushPendingCommands() override;
    void clearPendingCommands() override;

private:
    // "{"requestID":<id>,"needAck":0,"cmd":"<cmd>"" — the caller closes it.
    OrderedJsonWriter head(const char *cmd);
    static void send(const QString &command, const QString &target);
    // Sent only while the IM session may send; otherwise lost.
    static void sendIfAllowed(const QString &command, const QString &target);

    int requestCounter = 0;
    int sequenceCounter = 0;
    QString bufferedDocId;
    QString bufferedOpen;
    QMap<QString, QString> bufferedMediaOpens;
};
