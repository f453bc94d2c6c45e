#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

class SlideAdapter;

// A small frame beside a document, bound to the document's adapter and
// reacting to its open and end signals. Teacher side only.
class SlideControlBar : public QFrame
{
    Q_OBJECT

public:
    // containerID is the owning container's key, sent with every page signal.
    // The creator calls setupUi() right after construction.
    SlideControlBar(const QString &containerID, QWidget *parent);

    virtual void showBar();
    virtual void hideBar();
    // Builds the bar's widgets; empty in the base.
    virtual void setupUi();

    // Binds the adapter once; connections to an earlier one stay.
    void setSlideAdapter(SlideAdapter *adapter);
    SlideAdapter *slideAdapter() const;
    QString containerID() const { return m_containerID; }

public slots:
    virtual void slideOpened(bool successed) = 0;
    virtual void slideWillEnd() = 0;

private:
    QPointer<SlideAdapter> m_adapter;
    QString m_containerID;
};
