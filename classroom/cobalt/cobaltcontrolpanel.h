#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

class QLabel;
class QPushButton;
class StreamSession;
class UserState;

// The Cobalt side panel's two counters about the class's student: the
// accumulated speaking time (minutes and seconds) and the stars awarded.
// It follows the state of the student whose stream is added first on the
// teacher's client, or the student's own state on the student's client.
// GUI thread only.
class CobaltControlPanel : public QFrame
{
    Q_OBJECT

public:
    explicit CobaltControlPanel(QWidget *parent = nullptr);
    ~CobaltControlPanel() override;

    // The process-wide panel; with createNew a new one (without parent)
    // replaces it, an earlier one stays with whoever holds it.
    static CobaltControlPanel *instance(bool createNew);

    // Follows the user's state (made empty for an unknown id) and shows its
    // present counters at once.
    void bindStudent(const QString &userId);
    UserState *boundState() const { return m_boundState; }
    int starCount() const { return m_starCount; }

public slots:
    void slotUpdateStarNum(const QString &uid, int reward_num);
    void slotUpdateSpeakingTime(const QString &uid, int secs);
    void slotStreamAdded(const QString &streamInfo);
    void slotStreamSessionAttached(StreamSession *session);

private:
    void buildForm();

    QPushButton *m_startButton = nullptr;
    int m_starCount = 0;
    UserState *m_boundState = nullptr;
    QLabel *m_minutes = nullptr;
    QLabel *m_seconds = nullptr;
    QLabel *m_stars = nullptr;
};
