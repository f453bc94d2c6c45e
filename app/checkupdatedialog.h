#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTextEdit;

// Asks the user about an update the updater reported: with a new version its
// release notes and "update now" (and "not now" when the update may be
// declined), else "no update needed". It cannot be closed, not even with
// Escape, before a button was pressed; its owner connects the three signals
// and closes it.
class CheckUpdateDialog : public QDialog
{
    Q_OBJECT

public:
    CheckUpdateDialog(bool hasNewVersion, bool mayDecline, QWidget *parent = nullptr);

    void setNotes(const QString &notes);

signals:
    void acceptUpdate();
    void rejectUpdate();
    void noUpdate();

public slots:
    void accepted();
    void rejected();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *m_tipLabel = nullptr;
    QTextEdit *m_notesEdit = nullptr;
    QPushButton *m_updateButton = nullptr;
    QPushButton *m_declineButton = nullptr;
    QString m_notes;
    bool m_hasNewVersion;
    bool m_closeAllowed = false;
};
