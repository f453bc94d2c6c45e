#pragma once

#include "classboard/classboardheaderbar.h"

#include <QPointer>

class ClassStatusFrame;
class QFrame;
class QLabel;
class QPushButton;
class QyClassBoardActionFrame;
class RecordingLabel;

// The header of the Qy classroom: the teacher's start/end button, the class
// id, time, state and title, the recording mark, the class clock, the action
// frame and the minimise and exit buttons.
class QyClassBoardHeaderBar : public ClassBoardHeaderBar
{
    Q_OBJECT

public:
    explicit QyClassBoardHeaderBar(QWidget *parent = nullptr);

    QWidget *networkButton() override;
    void setup() override;
    void reset() override;
    void updateClassInfo(const ClassEntry *entry) override;
    void onClassStarted(const ClassEntry *entry) override;
    void onClassEnded(const ClassEntry *entry) override;
    void onClassStatusUpdated(const ClassEntry *entry) override;
    ClassBoardActionFrame *actionFrame() override;
    void setRecording(bool on) override;

    // The title as shown: cut to 50 characters in English and 22 otherwise,
    // with "..." after a cut; a surrogate pair is never split.
    static QString cutTitle(const QString &title, int maxLength);

public slots:
    void toggleClass();
    void updateStartButtonStatus(const ClassEntry *classEntry);
    // A teacher in an ongoing class may end the class instead of leaving.
    void exitClassRoom() override;
    QLabel *createCommonLabel(const QString &labelName, const QString &labelTextName);

protected:
    void enterEvent(QEvent *event) override;

private:
    void updateClassStateLabel(const ClassEntry *classEntry);

    QPointer<ClassStatusFrame> classStatusFrame;
    QPointer<QyClassBoardActionFrame> qyActionFrame;
    QPointer<RecordingLabel> recordingLabel;
    QPointer<QFrame> startButtonFrame;
    QPointer<QPushButton> startButton;
    QPointer<QLabel> classStateLabel;
};
