#pragma once

#include <QObject>

// Whether one user command may be given right now, told to the buttons that
// give it. Each class controller owns one for the exit-class command; header
// bars connect signal_enabledChanged to their exit buttons' setEnabled.
// Off until switched on. GUI thread only.
class CommandController : public QObject
{
    Q_OBJECT

public:
    CommandController();

    bool isEnabled() const { return m_enabled; }
    // Emits signal_enabledChanged only when the value really changes.
    void setEnabled(bool enabled);

signals:
    void signal_enabledChanged(bool enabled);

private:
    bool m_enabled = false;
};
