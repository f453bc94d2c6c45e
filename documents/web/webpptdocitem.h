#pragma once

#include "documents/model/docitem.h"

class WebPPTAdapter;

// A web courseware document on the teacher's side: owns its WebPPTAdapter
// and takes the page's title as its name. Announced to the class as web
// courseware (type 5) whatever number it was made with.
class WebPPTDocItem : public DocItem
{
    Q_OBJECT

public:
    // type is the number the container was made with (2, 5, 9, 11 or 12).
    WebPPTDocItem(const QString &docId, QWidget *container, const QString &url, int type);
    ~WebPPTDocItem() override;

    // Opens once, with the item's backup addresses; later calls answer true.
    bool open() override;
    bool isOpened() override;

    WebPPTAdapter *webAdapter() const { return m_adapter; }

public slots:
    void onTitleChanged(const QString &title);

private:
    bool m_opened = false;
    WebPPTAdapter *m_adapter; // owned by the base
};
