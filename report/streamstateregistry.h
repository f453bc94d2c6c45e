#pragma once

#include "foundation/safesingleton.h"

#include <QMap>
#include <QSharedPointer>
#include <QString>

class PlayStateHolder;
class PublishStateHolder;

// The process-wide name of the stream service in use (the "sdk_type" of most
// report records), the once-per-class flags of the recorder sightings, and the
// play and publish state of every stream, keyed by service and stream id.
// Only the creation of the instance is locked; everything else runs on the
// GUI thread.
class StreamStateRegistry : public ns_utils::SafeSingleton<StreamStateRegistry>
{
    friend class ns_utils::SafeSingleton<StreamStateRegistry>;

public:
    using ns_utils::SafeSingleton<StreamStateRegistry>::instance;

    // Stores a new name and drops the quality samples of the old service; an
    // equal name changes nothing.
    void setStreamService(const QString &name);
    QString streamService() const { return m_streamService; }

    // A current class whose class type is 1, 2, 5 or 6.
    bool isSmallClassType() const;

    // Set by the recorder adapters at the first sighting of their recorder
    // program; cleared by the join report so that each class reports it again.
    bool obsRecorderFoundReported() const { return m_obsFoundReported; }
    void setObsRecorderFoundReported(bool reported) { m_obsFoundReported = reported; }
    bool vmRecorderFoundReported() const { return m_vmFoundReported; }
    void setVmRecorderFoundReported(bool reported) { m_vmFoundReported = reported; }

    // The holder of the key "<service>_<streamId>", created on first use.
    QSharedPointer<PlayStateHolder> playHolder(const QString &service, const QString &streamId);
    QSharedPointer<PublishStateHolder> publishHolder(const QString &service, const QString &streamId);
    // Drops every holder and resets the report rate filter (leaving the classroom).
    void clearHolders();

    static QString holderKey(const QString &service, const QString &streamId);

private:
    StreamStateRegistry();
    ~StreamStateRegistry();

    QString m_streamService;
    bool m_obsFoundReported = false;
    bool m_vmFoundReported = false;
    QMap<QString, QSharedPointer<PlayStateHolder>> m_playHolders;
    QMap<QString, QSharedPointer<PublishStateHolder>> m_publishHolders;
};
