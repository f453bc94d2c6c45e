#pragma once

#include <QFrame>

class QLineEdit;

// A frameless pop-up with one line for a web address: Enter emits the text
// as typed and closes (and so deletes) the pop-up; a click elsewhere only
// hides it. Deleted when closed. GUI thread only.
class OpenUrlDialog : public QFrame
{
    Q_OBJECT

public:
    explicit OpenUrlDialog(QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_lineEdit; }

signals:
    void signal_onOpenUrl(const QString &url);
    void signal_hide();

public slots:
    void onGotoButtonClicked();
    // The frame keeps its highlighted border from the first cursor move on.
    void onEnterLineEdit(int oldPos, int newPos);

protected:
    bool event(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setupUi();

    QFrame *m_frame = nullptr;
    QLineEdit *m_lineEdit = nullptr;
};
