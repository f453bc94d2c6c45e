#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// The teacher's responder: opens its view over the board and runs one
// responder round at a time. This form only closes: the view when it lives,
// and an open round by telling the room that it ends.
class ResponderController : public QObject
{
    Q_OBJECT

public:
    explicit ResponderController(QWidget *host, QObject *parent = nullptr);
    ~ResponderController() override;

    void openResponder();
    // Shows the responder window (300 x 200) centred over the board's slide
    // frame, making it on first use; an open window is raised again.
    void openView();
    void closeResponder();
    bool isRoundOpen() const { return m_roundOpen; }
    QWidget *view() const { return m_view; }

    // A responder command a student sent (an answer to the open round);
    // handed on as signal_messageReceived. Malformed text is logged and
    // dropped.
    void processMessage(const QString &msg);
    QString lastMessage() const { return m_lastMessage; }

signals:
    void signal_messageReceived(const QString &cmd, const QString &msg);

private:
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_view;
    bool m_roundOpen = false;
    QString m_lastMessage;
};
