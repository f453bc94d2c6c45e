#pragma once

#include "documents/model/slideadapter.h"

#include <QPointer>

class QWidget;

// The document adapter of a whiteboard page: a plain widget in the
// configured whiteboard colour, over which the whiteboard panel draws.
class WhiteBoardAdapter : public SlideAdapter
{
    Q_OBJECT

public:
    WhiteBoardAdapter(const QString &docId, QWidget *container);
    // Runs closeView().
    ~WhiteBoardAdapter() override;

    bool openPresentation(const QString &path) override;
    QWidget *view() override;
    void fitToContainer(int) override;
    void activate() override;
    void deactivate() override;
    void closeView() override;
    int docType() override;

private:
    QPointer<QWidget> m_page;
};
