#pragma once

#include <QDialog>
#include <QStringList>

// A column of numbered buttons, one per stream service the class may use,
// shown under an anchor. Choosing another service than the current one asks
// the class boards, through the notification hub, to switch to it.
class ChangeStreamServicePopupView : public QDialog
{
    Q_OBJECT

public:
    explicit ChangeStreamServicePopupView(QWidget *parent = nullptr);

    // Builds the buttons; with fewer than two services nothing is built.
    void setup(const QStringList &services, const QString &current);
    // Shows the pop-up centred under the anchor; nothing for a null anchor.
    void showBelow(QWidget *anchor);

protected:
    bool event(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void onStreamServiceChanged();

private:
    void colourButtons();

    QStringList m_services;
    QString m_current;
};
