#pragma once

#include <QWidget>

class QLabel;

// A green bar with a centred message about the connection being restored.
class ReconnectTipBar : public QWidget
{
    Q_OBJECT

public:
    explicit ReconnectTipBar(QWidget *parent = nullptr);

    // Shows the UI string of `key` (a fixed text when the table has none)
    // and shows or hides the bar.
    void showTip(bool visible, const QString &key);
    QString text() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *m_label = nullptr;
};
