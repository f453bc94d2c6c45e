/*
 * Checks three promises of ns_utils::SafeSingleton with small test singletons: racing first calls
 * build one object, a constructor may fetch another singleton, and no destructor has run by the
 * time it is checked. File-level atomic counters are raised in a constructor or destructor, so the
 * tests can read how often each ran. The race test must make the very first
 * SlowService::instance() call, or its threads would find a finished object.
 */
#include "foundation/safesingleton.h"

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::atomic<int> slowConstructions{0};

class SlowService : public ns_utils::SafeSingleton<SlowService>
{
    // The constructor is private, so the base template can build the object only through this
    // friendship.
    friend class ns_utils::SafeSingleton<SlowService>;
    SlowService()
    {
        ++slowConstructions;
        // Widens the window in which racing first calls would build twice.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
};

class Inner : public ns_utils::SafeSingleton<Inner>
{
    friend class ns_utils::SafeSingleton<Inner>;
    Inner() = default;
};

class Outer : public ns_utils::SafeSingleton<Outer>
{
    friend class ns_utils::SafeSingleton<Outer>;
    Outer()
        : inner(Inner::instance())
    {
    }

public:
    Inner *inner;
};

std::atomic<int> destructions{0};

class Counted : public ns_utils::SafeSingleton<Counted>
{
    friend class ns_utils::SafeSingleton<Counted>;
    Counted() = default;

public:
    ~Counted() { ++destructions; }
};

} // namespace

class TestSafeSingleton : public QObject
{
    Q_OBJECT

private slots:
    void racingFirstCallsBuildOnce()
    {
        std::vector<std::thread> threads;
        // Sized up front so each thread writes its own element and nothing reallocates under them;
        // join makes those writes visible before they are read.
        std::vector<SlowService *> seen(8, nullptr);
        std::atomic<bool> go{false};
        for (size_t i = 0; i < seen.size(); ++i) {
            threads.emplace_back([&, i] {
                while (!go.load()) {
                    std::this_thread::yield();
                }
                seen[i] = SlowService::instance();
            });
        }
        go = true;
        for (std::thread &t : threads) {
            t.join();
        }
        QCOMPARE(slowConstructions.load(), 1);
        for (SlowService *p : seen) {
            QVERIFY(p);
            QCOMPARE(p, seen.front());
        }
        // Later calls never construct again.
        QCOMPARE(SlowService::instance(), seen.front());
        QCOMPARE(slowConstructions.load(), 1);
    }

    void constructorMayReachAnotherSingleton()
    {
        Outer *outer = Outer::instance();
        QVERIFY(outer);
        QCOMPARE(outer->inner, Inner::instance());
    }

    void instancesAreNeverDestroyed()
    {
        // Without this call nothing would be built, and a count of zero would prove nothing.
        QVERIFY(Counted::instance());
        QCOMPARE(destructions.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSafeSingleton)
#include "tst_safesingleton.moc"
