#pragma once

#include <QMovie>

// An animation that starts again whenever it reaches its end, whatever loop
// count the file itself asks for.
class LoopMovie : public QMovie
{
    Q_OBJECT

public:
    explicit LoopMovie(QObject *parent = nullptr);
    LoopMovie(const QString &fileName, QObject *parent = nullptr);

public slots:
    void palyend();

private:
    void loopOnFinish();
};
