#pragma once

#include "model/streamtypes.h"

#include <QFrame>
#include <QList>

class ClassEntry;
class PreviewVideoHolder;
class User;

// A column of co-hosting tiles, one per member, each as wide as the column.
// It owns its holders; a tile belongs to the content frame until its holder
// leaves. No classroom page shows it yet.
class LianMaiPreviewContainer : public QFrame
{
    Q_OBJECT

public:
    explicit LianMaiPreviewContainer(QWidget *parent = nullptr);
    ~LianMaiPreviewContainer() override;

    // Builds the content frame and follows the class status; once.
    virtual void setup();
    virtual void clear();
    // The holder showing the user: the existing one unchanged, else a new
    // one with its own tile. Null for a null user or source.
    virtual PreviewVideoHolder *addStream(User *user, QObject *source, int sourceType, StreamType streamTypes);
    virtual PreviewVideoHolder *findHolder(User *user) const;
    virtual void removeHolder(PreviewVideoHolder *holder);

    const QList<PreviewVideoHolder *> &videoHolders() const { return holders; }

public slots:
    virtual void classEnd(const ClassEntry *entry);
    virtual void classStatusUpdated(const ClassEntry *entry);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int tileHeight() const;

    QFrame *contentFrame = nullptr;
    QList<PreviewVideoHolder *> holders;
};
