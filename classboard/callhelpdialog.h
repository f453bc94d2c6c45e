#pragma once

#include "widgets/ninepatchbackground.h"

#include <QDialog>
#include <QPoint>

class HelpReasonEdit;
class QFrame;
class QLabel;
class QPushButton;

// A small frameless dialog in which a user asks the service staff for help:
// one of three reasons and an optional description. Submitting in an
// institution's class raises the hub's help request; the dialog itself sends
// nothing.
class CallHelpDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CallHelpDialog(QWidget *parent = nullptr);

    // 0 none, 1 a student's problem, 2 the teacher's, 3 the network.
    int selectedReason() const { return m_selectedReason; }
    bool submitted() const { return m_submitted; }

public slots:
    void clickOk();
    void clickCancel();
    void selectStudentReason();
    void selectTeacherReason();
    void selectNetReason();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QFrame *addReasonRow(const QString &key, QLabel **radio);
    void select(int reason);

    QLabel *m_radio1 = nullptr;
    QLabel *m_radio2 = nullptr;
    QLabel *m_radio3 = nullptr;
    QFrame *m_reasonRow1 = nullptr;
    QFrame *m_reasonRow2 = nullptr;
    QFrame *m_reasonRow3 = nullptr;
    HelpReasonEdit *m_detailEdit = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    int m_selectedReason = 0;
    bool m_dragging = false;
    bool m_submitted = false;
    QPoint m_dragOffset;
    NinePatchBackground m_background;
};
