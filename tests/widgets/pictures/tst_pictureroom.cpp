// The room pictures on their way share, raced: many pictures of many sources
// arrive, grow as their bytes come, go to the program and end, in orders and
// at moments a seeded schedule picks. At every step no source holds more than
// its share, the chat's pictures no more than theirs, and the room no more
// than it has; a teacher's document never waits for room the chat took; and
// claims never wait on each other: whenever nothing outside the room is
// under way (no bytes coming, nothing at the program), nothing waits, and
// every picture is shown without the room's wait bound (the clock stands
// still). Claims that do not tell what they hold once whole (growing past
// what they asked before) may instead end, with their reason, but only
// where all of a share they hold of was held by pictures that waited.
#include "fakeclock.h"

#include "widgets/pictures/picturebounds.h"
#include "widgets/pictures/pictureroom.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr qint64 MiB = 1024 * 1024;

// Who sends pictures in a race.
enum class Mix {
    OneSource, // one host's large pictures, in a view without a share
    Chat,      // the chat's members, and a teacher's document in a view of its own
    Every,     // hosts of a view, a window's whole pictures, the chat, a document
    Untold,    // every kind, and no claim tells what it holds once whole
};

// One picture as its reply or window holds it: a claim that grows as its
// bytes come (what came and a margin), or a whole picture asked for at
// once; then at the program until it answers.
struct Racer
{
    enum class Phase { Coming, Waiting, AtProgram, Shown, Ended, Gone };

    PictureSource source;
    qint64 length = 0;
    qint64 came = 0;
    bool whole = false;
    // What the claim tells it holds once whole, at most: its announced
    // length, the bound on a picture's bytes, or 0 (nothing told).
    qint64 told = 0;
    bool chat = false;
    bool document = false;
    Phase phase = Phase::Coming;
    std::unique_ptr<PictureRoom::Claim> claim;
    QString reason;
    bool endedSeen = false;

    bool live() const { return phase == Phase::Coming || phase == Phase::Waiting || phase == Phase::AtProgram; }
};

class Race
{
public:
    Race(Mix mix, quint32 seed)
        : m_mix(mix)
        , m_random(seed)
        , m_room(PictureRoom::Bytes, PictureRoom::SourceShare)
    {}

    PictureRoom &room() { return m_room; }
    const std::vector<std::unique_ptr<Racer>> &racers() const { return m_racers; }

    // One step of the schedule: a picture arrives, bytes come, the program
    // answers, a page goes, or the event loop turns.
    void step()
    {
        const quint32 roll = m_random.bounded(100u);
        if (roll < 12 && live() < 40) {
            arrive();
        } else if (roll < 70) {
            deliver(pick(Racer::Phase::Coming));
        } else if (roll < 85) {
            answer(pick(Racer::Phase::AtProgram));
        } else if (roll < 87) {
            leave(pickLive());
        } else {
            settle();
        }
    }

    // Bytes come and the program answers, with no new picture, until
    // nothing is under way.
    void finish()
    {
        for (;;) {
            settle();
            Racer *coming = pick(Racer::Phase::Coming);
            Racer *atProgram = pick(Racer::Phase::AtProgram);
            if (!coming && !atProgram) {
                return;
            }
            deliver(coming);
            answer(atProgram);
        }
    }

    // Delivers what the room told from the event loop (given, refused) and
    // the room's own turns that follow.
    void settle()
    {
        for (int turn = 0; turn < 4; ++turn) {
            QCoreApplication::sendPostedEvents();
        }
    }

    // The rules, from what the claims hold (not the room's own sums); empty
    // where they hold.
    QString broken() const
    {
        std::map<QString, qint64> bySource;
        qint64 chat = 0;
        qint64 all = 0;
        for (const auto &racer : m_racers) {
            const qint64 held = racer->claim ? racer->claim->held() : 0;
            bySource[racer->source.key()] += held;
            chat += racer->chat ? held : 0;
            all += held;
        }
        for (const auto &[source, held] : bySource) {
            if (held > PictureRoom::SourceShare) {
                return QStringLiteral("source %1 holds %2").arg(source).arg(held);
            }
        }
        if (chat > PictureRoom::MembersShare) {
            return QStringLiteral("the chat holds %1").arg(chat);
        }
        if (all > m_room.bytes() || all != m_room.held()) {
            return QStringLiteral("claims hold %1, the room counts %2").arg(all).arg(m_room.held());
        }
        return QString();
    }

    // Claims that wait on each other for ever: nothing under way outside
    // the room, and some picture still waits for room.
    bool deadlocked() const
    {
        bool waits = false;
        for (const auto &racer : m_racers) {
            if (racer->phase == Racer::Phase::Coming || racer->phase == Racer::Phase::AtProgram) {
                return false;
            }
            waits = waits || racer->phase == Racer::Phase::Waiting;
        }
        return waits;
    }

    // A teacher's document that waited for room, which only the chat could
    // have held.
    int documentsThatWaited() const { return m_documentsThatWaited; }
    // Pictures ended while room they waited on was still coming free.
    int endedWhileUnderWay() const { return m_endedWhileUnderWay; }

private:
    int live() const
    {
        return int(std::count_if(m_racers.begin(), m_racers.end(), [](const auto &racer) { return racer->live(); }));
    }

    Racer *pick(Racer::Phase phase)
    {
        std::vector<Racer *> found;
        for (const auto &racer : m_racers) {
            if (racer->phase == phase) {
                found.push_back(racer.get());
            }
        }
        return found.empty() ? nullptr : found[m_random.bounded(quint32(found.size()))];
    }

    Racer *pickLive()
    {
        std::vector<Racer *> found;
        for (const auto &racer : m_racers) {
            if (racer->live()) {
                found.push_back(racer.get());
            }
        }
        return found.empty() ? nullptr : found[m_random.bounded(quint32(found.size()))];
    }

    bool documentUnderWay() const
    {
        return std::any_of(m_racers.begin(), m_racers.end(),
                           [](const auto &racer) { return racer->document && racer->live(); });
    }

    qint64 lengthOf(bool large)
    {
        return large ? qint64(12 * MiB + m_random.bounded(quint32(picturebounds::MaximumBytes - 12 * MiB)))
                     : qint64(64 * 1024 + m_random.bounded(quint32(6 * MiB)));
    }

    void arrive()
    {
        auto racer = std::make_unique<Racer>();
        const quint32 kind = m_random.bounded(10u);
        const auto member = [this] {
            return PictureSource::ofMember(&m_chat, QStringLiteral("%1").arg(8001 + m_random.bounded(4u)))
                .withViewShare(PictureRoom::MembersShare);
        };
        const auto host = [this] {
            return PictureSource::of(&m_board, QUrl(QStringLiteral("http://host%1/p.png").arg(m_random.bounded(3u))));
        };
        switch (m_mix) {
        case Mix::OneSource:
            racer->source = PictureSource::of(&m_board, QUrl(QStringLiteral("http://host/p.png")));
            racer->length = lengthOf(kind < 6);
            break;
        case Mix::Chat:
            if (kind == 0 && !documentUnderWay()) {
                // Of nearly all the room the chat leaves.
                racer->source = PictureSource::of(&m_document, QUrl(QStringLiteral("http://teacher/deck.png")));
                racer->length = PictureRoom::Bytes - PictureRoom::MembersShare - qint64(m_random.bounded(64u)) * 1024;
                racer->document = true;
                racer->whole = m_random.bounded(2u) == 0;
            } else {
                racer->source = member();
                racer->chat = true;
                racer->length = lengthOf(kind < 5);
            }
            break;
        case Mix::Every:
        case Mix::Untold:
            if (kind < 3) {
                racer->source = member();
                racer->chat = true;
            } else if (kind < 5) {
                racer->source = PictureSource::ofWindow(&m_deck);
                racer->whole = true;
            } else if (kind < 6) {
                racer->source = PictureSource::of(&m_document, QUrl(QStringLiteral("http://teacher/deck.png")));
            } else {
                racer->source = host();
            }
            racer->length = lengthOf(m_random.bounded(3u) == 0);
            break;
        }
        if (m_mix != Mix::Untold) {
            racer->told = m_random.bounded(3u) == 0 ? picturebounds::MaximumBytes : racer->length;
        }
        Racer *at = racer.get();
        racer->claim = m_room.claim(
            racer->source,
            [at] {
                if (at->phase == Racer::Phase::Waiting) {
                    at->phase = at->came == at->length ? Racer::Phase::AtProgram : Racer::Phase::Coming;
                }
            },
            [at](const QString &reason) {
                // As a reply does: the picture ends, and its claim with it.
                at->reason = reason;
                at->phase = Racer::Phase::Ended;
                at->claim.reset();
            });
        m_racers.push_back(std::move(racer));
        if (at->whole) {
            at->came = at->length;
        }
        ask(at);
    }

    // Asks for what the picture needs next: all of it once whole, else what
    // came and a margin that grows with it, up to its length.
    void ask(Racer *racer)
    {
        const qint64 wanted = racer->came == racer->length
                                  ? racer->length
                                  : qMin(racer->length, racer->came + qMax(MiB, racer->came / 4) +
                                                            qint64(m_random.bounded(quint32(MiB))));
        racer->phase = Racer::Phase::Waiting;
        const bool held = racer->claim->hold(wanted, racer->told);
        lookAtEnded();
        if (held) {
            racer->phase = racer->came == racer->length ? Racer::Phase::AtProgram : Racer::Phase::Coming;
            return;
        }
        m_documentsThatWaited += racer->document ? 1 : 0;
    }

    // A picture the room ended while it waited (it holds nothing, waits for
    // nothing, and has not heard yet) was ended where one of the limits it
    // holds room within (its source's share, the chat's, the room) was all
    // held by pictures that wait: none of them coming, none at the program.
    void lookAtEnded()
    {
        for (const auto &racer : m_racers) {
            if (racer->phase != Racer::Phase::Waiting || racer->claim->held() != 0 || racer->claim->isWaiting() ||
                racer->endedSeen) {
                continue;
            }
            racer->endedSeen = true;
            const auto underWay = [this](const std::function<bool(const Racer &)> &within) {
                return std::any_of(m_racers.begin(), m_racers.end(), [&](const auto &other) {
                    return within(*other) && other->claim && other->claim->held() > 0 &&
                           (other->phase == Racer::Phase::Coming || other->phase == Racer::Phase::AtProgram);
                });
            };
            const QString source = racer->source.key();
            const bool sourceStuck = !underWay([&](const Racer &other) { return other.source.key() == source; });
            const bool chatStuck = racer->chat && !underWay([](const Racer &other) { return other.chat; });
            const bool roomStuck = !underWay([](const Racer &) { return true; });
            if (!sourceStuck && !chatStuck && !roomStuck) {
                m_endedWhileUnderWay += 1;
            }
        }
    }

    // Some of what the claim holds room for comes; once it all came, the
    // picture asks for more, or goes whole to the program.
    void deliver(Racer *racer)
    {
        if (!racer) {
            return;
        }
        const qint64 room = racer->claim->held() - racer->came;
        racer->came += 1 + qint64(m_random.bounded(quint32(qMax<qint64>(room, 1))));
        racer->came = qMin(racer->came, racer->claim->held());
        if (racer->came == racer->claim->held()) {
            ask(racer);
        }
    }

    void answer(Racer *racer)
    {
        if (racer) {
            racer->phase = Racer::Phase::Shown;
            racer->claim.reset();
        }
    }

    // The page closed, or went elsewhere.
    void leave(Racer *racer)
    {
        if (racer) {
            racer->phase = Racer::Phase::Gone;
            racer->claim.reset();
        }
    }

    Mix m_mix;
    QRandomGenerator m_random;
    PictureRoom m_room;
    QObject m_board;
    QObject m_chat;
    QObject m_document;
    QObject m_deck;
    std::vector<std::unique_ptr<Racer>> m_racers;
    int m_documentsThatWaited = 0;
    int m_endedWhileUnderWay = 0;
};

} // namespace

Q_DECLARE_METATYPE(Mix)

class TestPictureRoom : public QObject
{
    Q_OBJECT

private slots:
    void sharesHoldUnderAnyOrderOfArrivals_data()
    {
        QTest::addColumn<Mix>("mix");
        QTest::newRow("one host's large pictures") << Mix::OneSource;
        QTest::newRow("the chat's members and a teacher's document") << Mix::Chat;
        QTest::newRow("every kind of source") << Mix::Every;
        QTest::newRow("claims that do not tell their whole") << Mix::Untold;
    }
    void sharesHoldUnderAnyOrderOfArrivals()
    {
        QFETCH(Mix, mix);
        // The clock stands still: only what the room does ends a wait.
        FakeClock clock;
        int ended = 0;
        for (quint32 seed = 1; seed <= 40; ++seed) {
            Race race(mix, seed);
            for (int step = 0; step < 1500; ++step) {
                race.step();
                const QString broken = race.broken();
                QVERIFY2(broken.isEmpty(),
                         qPrintable(QStringLiteral("seed %1, step %2: %3").arg(seed).arg(step).arg(broken)));
                if (race.deadlocked()) {
                    race.settle();
                    QVERIFY2(
                        !race.deadlocked(),
                        qPrintable(QStringLiteral("seed %1, step %2: claims wait on each other").arg(seed).arg(step)));
                }
            }
            race.finish();
            QVERIFY2(race.broken().isEmpty(), qPrintable(race.broken()));
            QCOMPARE(race.room().held(), qint64(0));
            QCOMPARE(race.room().waiting(), 0);
            for (const auto &racer : race.racers()) {
                QVERIFY2(!racer->live(), qPrintable(QStringLiteral("seed %1: a picture still waits").arg(seed)));
                if (racer->phase == Racer::Phase::Ended) {
                    QVERIFY2(racer->reason.contains(QLatin1String("waiting for more")), qPrintable(racer->reason));
                    ++ended;
                }
            }
            QCOMPARE(race.documentsThatWaited(), 0);
            QCOMPARE(race.endedWhileUnderWay(), 0);
        }
        qInfo("%d pictures ended so that others went on", ended);
        if (mix != Mix::Untold) {
            QCOMPARE(ended, 0);
        }
    }
};

QTEST_MAIN(TestPictureRoom)
#include "tst_pictureroom.moc"
