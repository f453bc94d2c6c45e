#pragma once

#include <QObject>

// The per-class extension point of a classroom variant. The client context
// makes one whenever the current class is set and owns it; the common
// classroom code calls its hooks at fixed points of the class. The plain
// context does nothing in its hooks. GUI thread only.
class PluginContext : public QObject
{
    Q_OBJECT

public:
    explicit PluginContext(QObject *parent = nullptr);
    ~PluginContext() override;

    // The local student's speaking time, handed over every 20 seconds.
    virtual void setSpeakingTime(int seconds);
};
