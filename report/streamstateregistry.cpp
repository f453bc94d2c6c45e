/*
 * Keeps the stream service name and hands out the shared play and publish state of each stream.
 * Callers asking with the same service and stream id get the same holder until clearHolders()
 * empties both maps. Changing the service name leaves the holders alone, since the service is part
 * of their key.
 */
#include "report/streamstateregistry.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "report/avqualityreporter.h"
#include "report/frequencyfilter.h"
#include "report/playstateholder.h"
#include "report/publishstateholder.h"

StreamStateRegistry::StreamStateRegistry() = default;

StreamStateRegistry::~StreamStateRegistry() = default;

void StreamStateRegistry::setStreamService(const QString &name)
{
    if (name == m_streamService) {
        return;
    }
    m_streamService = name;
    AVQualityReporter::instance()->clearSamples();
}

bool StreamStateRegistry::isSmallClassType() const
{
    ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    // Without a client context or a current class the answer is false.
    if (!entry) {
        return false;
    }
    const int type = entry->classType();
    return type == 1 || type == 2 || type == 5 || type == 6;
}

QString StreamStateRegistry::holderKey(const QString &service, const QString &streamId)
{
    return service + QLatin1Char('_') + streamId;
}

QSharedPointer<PlayStateHolder> StreamStateRegistry::playHolder(const QString &service, const QString &streamId)
{
    const QString key = holderKey(service, streamId);
    // operator[] inserts a null pointer for a new key, and the reference lets the creation below
    // fill that map slot directly, without a second lookup.
    QSharedPointer<PlayStateHolder> &holder = m_playHolders[key];
    if (!holder) {
        holder = QSharedPointer<PlayStateHolder>::create(service, streamId);
    }
    return holder;
}

QSharedPointer<PublishStateHolder> StreamStateRegistry::publishHolder(const QString &service, const QString &streamId)
{
    const QString key = holderKey(service, streamId);
    QSharedPointer<PublishStateHolder> &holder = m_publishHolders[key];
    if (!holder) {
        holder = QSharedPointer<PublishStateHolder>::create(service, streamId);
    }
    return holder;
}

void StreamStateRegistry::clearHolders()
{
    // This releases only the registry's share: a holder still referenced elsewhere lives on, while
    // the next request for its key creates a fresh one.
    m_playHolders.clear();
    m_publishHolders.clear();
    FrequencyFilter::instance()->reset();
}
