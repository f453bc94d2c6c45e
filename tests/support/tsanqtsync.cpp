// ThreadSanitizer builds only. The distribution's Qt is not instrumented, so
// ThreadSanitizer cannot see QMutex and QWaitCondition hand data from one
// thread to the next, and reports every structure they guard as a race. These
// definitions come first for the calls our code (and the test's) makes: each
// calls Qt's own and tells ThreadSanitizer what happened, so the races it
// still reports are races.
#include <QMutex>
#include <QWaitCondition>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

namespace {

template<typename Function> Function qtDefinition(const char *symbol)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, symbol));
}

} // namespace

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto qtLock = qtDefinition<void (*)(QMutex *)>("_ZN6QMutex4lockEv");
    qtLock(this);
    __tsan_acquire(this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto qtTryLock = qtDefinition<bool (*)(QMutex *, int)>("_ZN6QMutex7tryLockEi");
    const bool locked = qtTryLock(this, timeout);
    if (locked) {
        __tsan_acquire(this);
    }
    return locked;
}

void QMutex::unlock() noexcept
{
    static const auto qtUnlock = qtDefinition<void (*)(QMutex *)>("_ZN6QMutex6unlockEv");
    __tsan_release(this);
    qtUnlock(this);
}

bool QWaitCondition::wait(QMutex *lockedMutex, QDeadlineTimer deadline)
{
    static const auto qtWait = qtDefinition<bool (*)(QWaitCondition *, QMutex *, QDeadlineTimer)>(
        "_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    __tsan_release(lockedMutex);
    const bool woken = qtWait(this, lockedMutex, deadline);
    __tsan_acquire(lockedMutex);
    return woken;
}

bool QWaitCondition::wait(QMutex *lockedMutex, unsigned long time)
{
    static const auto qtWait =
        qtDefinition<bool (*)(QWaitCondition *, QMutex *, unsigned long)>("_ZN14QWaitCondition4waitEP6QMutexm");
    __tsan_release(lockedMutex);
    const bool woken = qtWait(this, lockedMutex, time);
    __tsan_acquire(lockedMutex);
    return woken;
}

// Qt's event queue hands a queued call, a posted event or a deferred delete
// from the thread that asks for it to the receiver's thread through locks
// inside Qt. The calls our code makes to ask for one release the sender or
// the receiver; every event delivered acquires its receiver and, for a queued
// call, its sender, so what the asking thread wrote before is seen written by
// the thread that runs the call. Nothing else is ordered: two threads that
// share data without such a hand-over, or without a lock, are still reported.

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QFutureInterfaceBase>
#include <QMetaType>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>

namespace {

// The first members of Qt 5.15's QAbstractMetaCallEvent (qobject_p.h), the
// event of a queued call: its sender, null for a call not made by a signal.
struct MetaCallEventLayout : QEvent
{
    int signalId;
    const QObject *sender;
};

// The members of Qt 5.15's QMetaCallEvent that follow: the call's argument
// array (the return value first) and its length.
struct QueuedCallLayout : MetaCallEventLayout
{
    void *semaphore;
    void *slotObject;
    void **arguments;
    void *callFunction;
    int argumentCount;
};

// Other libraries (D-Bus) derive calls of their own from the abstract event,
// with other members.
bool isQueuedCall(const QEvent *event)
{
    static std::atomic<const std::type_info *> s_queuedCall{nullptr};
    const std::type_info &type = typeid(*event);
    if (s_queuedCall.load(std::memory_order_relaxed) == &type) {
        return true;
    }
    if (std::strcmp(type.name(), "14QMetaCallEvent") != 0) {
        return false;
    }
    s_queuedCall.store(&type, std::memory_order_relaxed);
    return true;
}

// What a sender hands over with its signals. Not the sender's own address:
// a queued call may be delivered after its sender was deleted on its own
// thread, and ThreadSanitizer's record of a freed address must not be read
// while another thread frees it (its runtime crashed so). One record of a
// fixed table stands for every sender whose address falls on it.
std::uint64_t s_senderRecords[1 << 16];

void *senderRecord(const QObject *sender)
{
    const auto address = reinterpret_cast<std::uintptr_t>(sender);
    return &s_senderRecords[((address >> 4) ^ (address >> 20)) & ((1 << 16) - 1)];
}

bool acquireOnDelivery(void **data)
{
    auto *receiver = static_cast<QObject *>(data[0]);
    auto *event = static_cast<QEvent *>(data[1]);
    __tsan_acquire(receiver);
    if (event && event->type() == QEvent::MetaCall) {
        if (const QObject *sender = reinterpret_cast<const MetaCallEventLayout *>(event)->sender) {
            __tsan_acquire(senderRecord(sender));
        }
        // The arguments' copies, handed over where they were made (below).
        if (isQueuedCall(event)) {
            const auto *call = reinterpret_cast<const QueuedCallLayout *>(event);
            for (int n = 1; n < call->argumentCount; ++n) {
                __tsan_acquire(call->arguments[n]);
            }
        }
    }
    return false; // the event is delivered as usual
}

const bool s_deliveryHooked = QInternal::registerCallback(QInternal::EventNotifyCallback, acquireOnDelivery);

} // namespace

void QMetaObject::activate(QObject *sender, const QMetaObject *metaObject, int localSignalIndex, void **arguments)
{
    static const auto qtActivate = qtDefinition<void (*)(QObject *, const QMetaObject *, int, void **)>(
        "_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    __tsan_release(senderRecord(sender));
    qtActivate(sender, metaObject, localSignalIndex, arguments);
}

void QMetaObject::activate(QObject *sender, int signalOffset, int localSignalIndex, void **arguments)
{
    static const auto qtActivate =
        qtDefinition<void (*)(QObject *, int, int, void **)>("_ZN11QMetaObject8activateEP7QObjectiiPPv");
    __tsan_release(senderRecord(sender));
    qtActivate(sender, signalOffset, localSignalIndex, arguments);
}

// A functor handed to invokeMethod or QTimer::singleShot is let go by whichever
// of the asking thread and the running thread drops it last, both inside Qt:
// the functor runs inside this wrapper, which hands its end over to its
// deletion.
namespace {

class HandedOverSlot final : public QtPrivate::QSlotObjectBase
{
public:
    explicit HandedOverSlot(QtPrivate::QSlotObjectBase *inner)
        : QSlotObjectBase(&HandedOverSlot::impl)
        , m_inner(inner)
    {}

private:
    static void impl(int which, QSlotObjectBase *base, QObject *receiver, void **arguments, bool *result)
    {
        auto *self = static_cast<HandedOverSlot *>(base);
        switch (which) {
        case Call:
            __tsan_acquire(self);
            self->m_inner->call(receiver, arguments);
            __tsan_release(self);
            break;
        case Destroy:
            __tsan_acquire(self);
            self->m_inner->destroyIfLastRef();
            delete self;
            break;
        case Compare:
            if (result) {
                *result = false;
            }
            break;
        }
    }

    QtPrivate::QSlotObjectBase *m_inner;
};

} // namespace

bool QMetaObject::invokeMethodImpl(QObject *object, QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type,
                                   void *result)
{
    static const auto qtInvoke =
        qtDefinition<bool (*)(QObject *, QtPrivate::QSlotObjectBase *, Qt::ConnectionType, void *)>(
            "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    auto *handedOver = new HandedOverSlot(slot);
    __tsan_release(object);
    __tsan_release(handedOver);
    return qtInvoke(object, handedOver, type, result);
}

bool QMetaObject::invokeMethod(QObject *object, const char *member, Qt::ConnectionType type,
                               QGenericReturnArgument result, QGenericArgument a0, QGenericArgument a1,
                               QGenericArgument a2, QGenericArgument a3, QGenericArgument a4, QGenericArgument a5,
                               QGenericArgument a6, QGenericArgument a7, QGenericArgument a8, QGenericArgument a9)
{
    using Invoke = bool (*)(QObject *, const char *, Qt::ConnectionType, QGenericReturnArgument, QGenericArgument,
                            QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument,
                            QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument);
    static const auto qtInvoke = qtDefinition<Invoke>(
        "_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturnArgument16QGenericArgumentS7_"
        "S7_S7_S7_S7_S7_S7_S7_S7_");
    __tsan_release(object);
    return qtInvoke(object, member, type, result, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
}

void QCoreApplication::postEvent(QObject *receiver, QEvent *event, int priority)
{
    static const auto qtPost =
        qtDefinition<void (*)(QObject *, QEvent *, int)>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    __tsan_release(receiver);
    qtPost(receiver, event, priority);
}

void QObject::deleteLater()
{
    static const auto qtDeleteLater = qtDefinition<void (*)(QObject *)>("_ZN7QObject11deleteLaterEv");
    __tsan_release(this);
    qtDeleteLater(this);
}

void QTimer::singleShotImpl(int msec, Qt::TimerType timerType, const QObject *receiver,
                            QtPrivate::QSlotObjectBase *slot)
{
    static const auto qtSingleShot =
        qtDefinition<void (*)(int, Qt::TimerType, const QObject *, QtPrivate::QSlotObjectBase *)>(
            "_ZN6QTimer14singleShotImplEiN2Qt9TimerTypeEPK7QObjectPN9QtPrivate15QSlotObjectBaseE");
    auto *handedOver = new HandedOverSlot(slot);
    if (receiver) {
        __tsan_release(const_cast<QObject *>(receiver));
    }
    __tsan_release(handedOver);
    qtSingleShot(msec, timerType, receiver, handedOver);
}

// A slot object that connect() made (a functor with its captures, or the
// pointer to a member function) is built on the connecting thread, called on
// each emitting thread, and destroyed with its connection on whichever thread
// Qt frees it: the one that disconnects, or, when a signal was being emitted
// meanwhile, the next one that walks the sender's connections
// (QObjectPrivate::ConnectionData::deleteOrphaned). Qt orders those steps with
// its connection lock and atomics inside itself. Every connection runs its
// slot object inside this wrapper, which hands the object's making to each
// call and to its end, and every call's end to its end. Calls are not ordered
// with each other, nor is anything a capture's destructor touches besides the
// slot object: a race there is still reported.
namespace {

class ConnectedSlot final : public QtPrivate::QSlotObjectBase
{
public:
    explicit ConnectedSlot(QtPrivate::QSlotObjectBase *inner)
        : QSlotObjectBase(&ConnectedSlot::impl)
        , m_inner(inner)
    {}

    void handOverMaking() { __tsan_release(&m_made); }

private:
    static void impl(int which, QSlotObjectBase *base, QObject *receiver, void **arguments, bool *result)
    {
        auto *self = static_cast<ConnectedSlot *>(base);
        switch (which) {
        case Call:
            __tsan_acquire(&self->m_made);
            self->m_inner->call(receiver, arguments);
            __tsan_release(&self->m_called);
            break;
        case Destroy:
            __tsan_acquire(&self->m_made);
            __tsan_acquire(&self->m_called);
            self->m_inner->destroyIfLastRef();
            delete self;
            break;
        case Compare:
            // disconnect() and Qt::UniqueConnection look for the slot given.
            if (result) {
                *result = self->m_inner->compare(arguments);
            }
            break;
        }
    }

    QtPrivate::QSlotObjectBase *m_inner;
    // Two addresses of their own: the making, and the ends of the calls.
    char m_made = 0;
    char m_called = 0;
};

} // namespace

QMetaObject::Connection QObject::connectImpl(const QObject *sender, void **signal, const QObject *receiver, void **slot,
                                             QtPrivate::QSlotObjectBase *slotObject, Qt::ConnectionType type,
                                             const int *types, const QMetaObject *senderMetaObject)
{
    using Connect =
        QMetaObject::Connection (*)(const QObject *, void **, const QObject *, void **, QtPrivate::QSlotObjectBase *,
                                    Qt::ConnectionType, const int *, const QMetaObject *);
    static const auto qtConnect = qtDefinition<Connect>(
        "_ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject");
    QtPrivate::QSlotObjectBase *connected = slotObject;
    if (slotObject) {
        auto *wrapper = new ConnectedSlot(slotObject);
        wrapper->handOverMaking();
        connected = wrapper;
    }
    return qtConnect(sender, signal, receiver, slot, connected, type, types, senderMetaObject);
}

// QtConcurrent::run: the task is handed to a pool thread once started, and its
// end to whoever waits for it, asks whether it finished, or lets go of the
// last reference to its result. The task and each QFuture of it share one
// state, whose mutex stands for it.
namespace {

void *futureState(const QFutureInterfaceBase *future)
{
    return future->mutex();
}

} // namespace

void QFutureInterfaceBase::reportStarted()
{
    static const auto qtStarted =
        qtDefinition<void (*)(QFutureInterfaceBase *)>("_ZN20QFutureInterfaceBase13reportStartedEv");
    qtStarted(this);
    __tsan_release(futureState(this));
}

bool QFutureInterfaceBase::isCanceled() const
{
    static const auto qtCanceled =
        qtDefinition<bool (*)(const QFutureInterfaceBase *)>("_ZNK20QFutureInterfaceBase10isCanceledEv");
    __tsan_acquire(futureState(this));
    return qtCanceled(this);
}

void QFutureInterfaceBase::reportFinished()
{
    static const auto qtFinished =
        qtDefinition<void (*)(QFutureInterfaceBase *)>("_ZN20QFutureInterfaceBase14reportFinishedEv");
    __tsan_release(futureState(this));
    qtFinished(this);
}

bool QFutureInterfaceBase::isFinished() const
{
    static const auto qtIsFinished =
        qtDefinition<bool (*)(const QFutureInterfaceBase *)>("_ZNK20QFutureInterfaceBase10isFinishedEv");
    const bool finished = qtIsFinished(this);
    if (finished) {
        __tsan_acquire(futureState(this));
    }
    return finished;
}

void QFutureInterfaceBase::waitForFinished()
{
    static const auto qtWait =
        qtDefinition<void (*)(QFutureInterfaceBase *)>("_ZN20QFutureInterfaceBase15waitForFinishedEv");
    qtWait(this);
    __tsan_acquire(futureState(this));
}

void QFutureInterfaceBase::waitForResult(int resultIndex)
{
    static const auto qtWait =
        qtDefinition<void (*)(QFutureInterfaceBase *, int)>("_ZN20QFutureInterfaceBase13waitForResultEi");
    qtWait(this, resultIndex);
    __tsan_acquire(futureState(this));
}

bool QFutureInterfaceBase::derefT() const
{
    static const auto qtDeref =
        qtDefinition<bool (*)(const QFutureInterfaceBase *)>("_ZNK20QFutureInterfaceBase6derefTEv");
    void *state = futureState(this);
    __tsan_release(state);
    const bool referenced = qtDeref(this);
    if (!referenced) {
        __tsan_acquire(state); // the last holder clears the results
    }
    return referenced;
}

// A queued call's arguments are copied on the emitting thread inside Qt's
// activate, after the sender was released above, by the copy constructor
// registered with QMetaType for the argument's type: for a type of ours
// (an enum of a signal, a struct) code that ThreadSanitizer sees write. Every
// registered constructor runs inside one of these wrappers, which hands the
// new copy over; the call's delivery takes its arguments over (above) before
// the slot reads them. Qt's own libraries register through here too.
namespace {

constexpr std::size_t constructorSlots = 1024;
std::atomic<QMetaType::Constructor> s_constructors[constructorSlots];
std::atomic<std::size_t> s_constructorsUsed{0};

template<std::size_t Slot> void *constructAndHandOver(void *where, const void *copy)
{
    void *made = s_constructors[Slot].load(std::memory_order_relaxed)(where, copy);
    __tsan_release(made);
    return made;
}

template<std::size_t... Slots>
constexpr std::array<QMetaType::Constructor, sizeof...(Slots)> handOverWrappers(std::index_sequence<Slots...>)
{
    return {{&constructAndHandOver<Slots>...}};
}

constexpr auto s_wrappers = handOverWrappers(std::make_index_sequence<constructorSlots>());

// Relaxed atomics only, so that registering a type orders no two threads for
// ThreadSanitizer. A type registered by two threads at once may take two slots.
QMetaType::Constructor handingOver(QMetaType::Constructor constructor)
{
    if (!constructor) {
        return constructor;
    }
    const std::size_t used = std::min(s_constructorsUsed.load(std::memory_order_relaxed), constructorSlots);
    for (std::size_t slot = 0; slot < used; ++slot) {
        if (s_constructors[slot].load(std::memory_order_relaxed) == constructor) {
            return s_wrappers[slot];
        }
    }
    const std::size_t slot = s_constructorsUsed.fetch_add(1, std::memory_order_relaxed);
    if (slot >= constructorSlots) {
        static std::atomic_flag s_warned = ATOMIC_FLAG_INIT;
        if (!s_warned.test_and_set(std::memory_order_relaxed)) {
            std::fprintf(stderr,
                         "tsanqtsync: more than %zu meta types; the arguments of later ones are not handed over\n",
                         constructorSlots);
        }
        return constructor;
    }
    s_constructors[slot].store(constructor, std::memory_order_relaxed);
    return s_wrappers[slot];
}

} // namespace

// QMetaType has an enumerator named QByteArray: the class is named from the
// global scope.
int QMetaType::registerNormalizedType(const ::QByteArray &normalizedTypeName, Destructor destructor,
                                      Constructor constructor, int size, QMetaType::TypeFlags flags,
                                      const QMetaObject *metaObject)
{
    using Register =
        int (*)(const ::QByteArray &, Destructor, Constructor, int, QMetaType::TypeFlags, const QMetaObject *);
    static const auto qtRegister = qtDefinition<Register>(
        "_ZN9QMetaType22registerNormalizedTypeERK10QByteArrayPFvPvEPFS3_S3_PKvEi6QFlagsINS_8TypeFlagEEPK11QMetaObject");
    return qtRegister(normalizedTypeName, destructor, handingOver(constructor), size, flags, metaObject);
}

// QThreadPool::start with a function: Qt's own image conversion and smooth
// scaling hand parts of a big image to the global pool this way from inside
// QtGui, whose task (and what it captured) is made on the calling thread and
// let go on the pool's. The task is kept here and handed over; the pool runs
// a wrapper that takes it over first. Qt's copies of the wrapper are not
// watched: nothing but this file touches them.
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();

void QThreadPool::start(std::function<void()> functionToRun, int priority)
{
    using Start = void (*)(QThreadPool *, std::function<void()>, int);
    static const auto qtStart = qtDefinition<Start>("_ZN11QThreadPool5startESt8functionIFvvEEi");
    auto task = std::make_shared<std::function<void()>>(std::move(functionToRun));
    __tsan_release(task.get());
    __tsan_ignore_thread_begin();
    qtStart(
        this,
        [task] {
            __tsan_acquire(task.get());
            (*task)();
        },
        priority);
    __tsan_ignore_thread_end();
}
