#pragma once

#include "docs/model/slideadapter.h"

// A class document that is a web page: slides as an HTML5 player,
// interactive courseware, or a PDF or Word document rendered as one long
// page. Knows its sub type from the number it was created with (2 PDF, 9 and
// 11 "icourse", 12 Word); the page itself may report a finer one later.
// Without a view every page measure reads 0.
class WebPPTAdapter : public SlideAdapter
{
    Q_OBJECT

public:
    // type is the number the document was created with (2, 5, 9, 11 or 12).
    WebPPTAdapter(const QString &docId, QWidget *container, int type);
    ~WebPPTAdapter() override;

    bool openPresentation(const QString &url) override;
    // Opens the page, trying the backups in turn when it fails to load.
    bool openPresentation(const QString &url, const QStringList &backupUrls) override;
    // Scroll position as a fraction of the contents height; 0 when either is 0.
    double scrollRate() override;
    bool acceptsPageDirectly(int page) override;
    int docType() override;
    // 2 for PDF, 12 for Word, 11 for "icourse", else 5.
    int docSubType() override;

    // Height of the visible page area, of the page contents, and the page's
    // vertical scroll position, all in pixels.
    virtual int viewportHeight();
    virtual int contentHeight();
    virtual int scrollY();

    // The sub type text ("pdf", "word", "icourse", ... or empty).
    QString subType() const { return m_subType; }
    // Hands a courseware message from the class to the page.
    void forwardDocSendMessage(const QString &msg, const QString &body);

signals:
    void signal_onTitleChanged(const QString &title);
    // The page's scroll position changed.
    void signal_updateScrollOffset(int offset);
    // The scribble canvas over the page must be this high; -1 means the
    // contents height.
    void signal_updateScribbleCanvasArea(int height = -1);
    void signal_updateScribbleScrollOffset4Student(const QString &docId, int offset);
    // width is always 0.
    void signal_updateScribbleCanvasArea4Student(const QString &docId, int width, int height);

protected:
    void setSubType(const QString &subType) { m_subType = subType; }

private:
    QString m_subType;
};
