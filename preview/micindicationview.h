#pragma once

#include <QFrame>

class QLabel;
class QMovie;

// The animated microphone of the speak prompt: a still microphone while the
// level is 0, a waving one while the user speaks. Acts only while visible.
class WavePanel : public QFrame
{
    Q_OBJECT

public:
    explicit WavePanel(QWidget *parent = nullptr);

    void setLevel(int level);
    bool isWaving() const;

private:
    QLabel *m_label = nullptr;
    QMovie *m_movie = nullptr; // owned as a child
};

// A floating panel that asks the user to speak, with an animated
// microphone; deleted on close.
class MicIndicationView : public QFrame
{
    Q_OBJECT

public:
    explicit MicIndicationView(QWidget *parent = nullptr);

    WavePanel *wavePanel() const { return m_wavePanel; }

signals:
    void signal_close();

public slots:
    void onMicVolumeChanged(int volumeLevel);
    void closeView();

private:
    WavePanel *m_wavePanel = nullptr;
};
