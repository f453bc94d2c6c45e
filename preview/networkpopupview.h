#pragma once

#include <QDialog>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QVBoxLayout;

// The frameless pop-up under a stream's network button: the stream's up and
// down bit rate, loss, delay and quality grade, kept current from the stream
// layer's QoS reports, and on request the class's stream services (a
// large-class listener's CDN lines) as buttons that switch the class to
// another one. Deleted on close; it closes itself when it loses activation
// unless a switch confirmation is open. GUI thread only.
class NetworkPopupView : public QDialog
{
    Q_OBJECT

public:
    explicit NetworkPopupView(QWidget *parent = nullptr);

    // Builds the rows of the figure keys in items and, when items holds
    // "changeStreamService", the service buttons; sizes the pop-up.
    virtual void setup(const QString &streamUrl, const QStringList &items);
    // Places the pop-up under the anchor, fills it from the last known QoS,
    // follows QoS updates and shows it; nothing for a null anchor.
    virtual void showAt(QWidget *anchor);
    // Checks the button of that index (0 based) and unchecks the others.
    void setCheckedChannel(int index);

    QString streamUrl() const { return m_streamUrl; }
    QString backgroundPath() const { return m_backgroundPath; }
    bool isConfirming() const { return m_confirming; }
    // (service name or line URL, button text), in button order.
    QList<QPair<QString, QString>> channels() const { return m_channels; }

public slots:
    void onStreamQosUpdated(const QString &streamUrl, const QString &qosJson);
    void onChangeStreamService();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void addFigureRow(QVBoxLayout *layout, const QString &key);
    int addServiceColumn(QVBoxLayout *layout, const QStringList &list);
    void applyQos(const QString &qosJson);
    void showGrade(const QString &key, int level);
    void setBackground(const QString &path);

    QString m_streamUrl;
    QString m_backgroundPath;
    QImage m_background;
    bool m_confirming = false;
    QList<QPair<QString, QString>> m_channels;
};
