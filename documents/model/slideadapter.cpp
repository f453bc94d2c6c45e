/*
 * Supplies the neutral behaviour that every document kind starts from, so a concrete adapter
 * overrides just what its renderer can really do. Opening with backups and asking for the finer
 * kind lead back into virtual methods, which lets a subclass's single override serve both entry
 * points. The one piece of real work is the sync request, which gathers the class, the session and
 * the current user before it sends anything.
 */
#include "documents/model/slideadapter.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "im/onlinedocsession.h"

#include <QWidget>

SlideAdapter::SlideAdapter(const QString &docId, QWidget *container)
    : m_docId(docId)
    , m_container(container)
{}

SlideAdapter::~SlideAdapter() = default;

bool SlideAdapter::openPresentation(const QString &path, const QStringList &)
{
    // Virtual dispatch lands in the subclass's one-argument open.
    return openPresentation(path);
}

QWidget *SlideAdapter::view()
{
    return nullptr;
}

void SlideAdapter::startShow() {}
void SlideAdapter::fitToContainer(int) {}
void SlideAdapter::activate() {}
void SlideAdapter::deactivate() {}
void SlideAdapter::closeView() {}

bool SlideAdapter::isOpened()
{
    return true;
}

bool SlideAdapter::gotoFirst()
{
    return true;
}

bool SlideAdapter::gotoPrevious()
{
    return true;
}

bool SlideAdapter::gotoNext()
{
    return true;
}

bool SlideAdapter::gotoLast()
{
    return true;
}

bool SlideAdapter::gotoSlide(int, int)
{
    return true;
}

bool SlideAdapter::scrollTo(int)
{
    return true;
}

bool SlideAdapter::onScrollMessage(double, int)
{
    return true;
}

int SlideAdapter::currentSlideIndex()
{
    return 0;
}

int SlideAdapter::currentSlideStep()
{
    return 0;
}

double SlideAdapter::scrollRate()
{
    return 0.0;
}

int SlideAdapter::slidesCount()
{
    return 0;
}

QString SlideAdapter::slidesInfo()
{
    // An empty but valid JSON array, so a reader can parse it without a special case.
    return QStringLiteral("[]");
}

bool SlideAdapter::hasSlideApi()
{
    return false;
}

bool SlideAdapter::acceptsPageDirectly(int)
{
    return true;
}

bool SlideAdapter::dispatchMouseEvent(const QString &, const QString &, int, int, int, int, int, bool)
{
    return true;
}

bool SlideAdapter::setMouseEnabled(bool)
{
    return true;
}

bool SlideAdapter::isAVDoc()
{
    return false;
}

void SlideAdapter::setDocName(const QString &) {}

int SlideAdapter::docType()
{
    return 0;
}

int SlideAdapter::docSubType()
{
    // Follows an overridden docType(): an adapter answering 6 there also reports 6 here.
    return docType();
}

void SlideAdapter::requestDocSync(const QString &aspects)
{
    ClientContext *context = ClientContext::instance();
    ClassEntry *entry = context ? context->currentClass() : nullptr;
    if (!entry || entry->teacherId().isEmpty()) {
        return;
    }
    OnlineDocSession *session = OnlineDocSession::instance();
    if (!session) {
        return;
    }
    // A non-null entry proves that context is non-null too. A missing user does not stop the
    // request; it goes out with an empty user id.
    User *user = context->currentUser();
    session->requestDocSync(m_docId, aspects, user ? user->id() : QString(), entry->teacherId());
}
