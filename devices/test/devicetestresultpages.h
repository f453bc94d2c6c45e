#pragma once

#include "devices/test/deviceteststateview.h"

class QLabel;
class QVBoxLayout;

// The page of a muted or switched-off device under test. A teacher, or an
// assistant testing a student, can unmute it from here.
class DeviceTestMutedStateView : public DeviceTestStateView
{
    Q_OBJECT

public:
    explicit DeviceTestMutedStateView(StepDeviceTestDialog *host);

    void setupUi() override;
    void disableSelection() override {}

public slots:
    void unmuteDevice();

private:
    QVBoxLayout *m_mainLayout = nullptr;
};

// The short page saying that the device under test works.
class DeviceTestSimpleOkStateView : public DeviceTestStateView
{
    Q_OBJECT

public:
    explicit DeviceTestSimpleOkStateView(StepDeviceTestDialog *host);

    void setupUi() override;
    void disableSelection() override {}

private:
    QVBoxLayout *m_mainLayout = nullptr;
    QLabel *m_iconLabel = nullptr;
    QLabel *m_textLabel = nullptr;
};

// One summary row of the finished page; the widgets stay in the layout.
struct DeviceResultRow
{
    QLabel *markLabel = nullptr;
    QLabel *nameLabel = nullptr;
    QLabel *stateLabel = nullptr;
    QHBoxLayout *rowLayout = nullptr;
};

// The summary: one row per testable device with its verdict, and a prompt
// when any device needs a re-test.
class DeviceTestFinishedStateView : public DeviceTestStateView
{
    Q_OBJECT

public:
    explicit DeviceTestFinishedStateView(StepDeviceTestDialog *host);

    void setupUi() override;
    void disableSelection() override {}

    // The UI key of a verdict's text; empty for 0 and unknown values.
    static QString resultTextKey(int result);

private:
    DeviceResultRow createResultRow();
    // Each returns whether the device needs a re-test.
    bool fillSpeakerRow(const DeviceResultRow &row);
    bool fillMicrophoneRow(const DeviceResultRow &row);
    bool fillCameraRow(const DeviceResultRow &row);
    bool fillRow(const DeviceResultRow &row, const char *nameKey, int result, bool muted);

    QVBoxLayout *m_mainLayout = nullptr;
};
