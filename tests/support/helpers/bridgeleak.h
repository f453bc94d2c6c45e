#pragma once

#include <QObject>

// A page's bridge whose one method loses what it allocates.
class LeakingBridge : public QObject
{
    Q_OBJECT

public:
    static constexpr int LostBytes = 4321;

    Q_INVOKABLE int lose();
};
