#pragma once

#include <QFrame>
#include <QPointer>

#include <functional>

class DocContainer;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// The navigation list of the class's documents: one card (ThumbnailView) per
// document container, the active one selected; a click activates that
// document and hides the list. A pop-up placed above its anchor (the parent
// given at construction) with arrow buttons when the cards overflow. The
// document manager owns the list and tells it, through the sources below,
// which containers exist, which is active and what the content area shows;
// it connects signal_openDoc to its own opening. GUI thread only.
class POpDocNavList : public QFrame
{
    Q_OBJECT

public:
    explicit POpDocNavList(QWidget *parent = nullptr);
    ~POpDocNavList() override;

    // The manager's containers in creation order, and the active one.
    void setContainerSource(std::function<QList<DocContainer *>()> containers,
                            std::function<DocContainer *()> current);
    // The class board's content mode (1: the video fills the content area).
    void setContentModeSource(std::function<int()> contentMode) { m_contentMode = std::move(contentMode); }

    // Rebuilds the cards and, with an anchor, places and shows the list.
    void showDocList();
    QListWidget *listWidget() const { return m_listWidget; }
    int currentRow() const { return m_currentRow; }

    virtual void setupUi();
    virtual void hide();
    virtual void layoutButtons();
    virtual void initStyle();
    // Appends a list item that shows the card; returns the item.
    virtual QListWidgetItem *addItemWidget(QWidget *card);

signals:
    void sig_showORHidden();
    void signal_hide();
    // Open (activate) the document; name is set for web courseware only.
    void signal_openDoc(const QString &filePath, const QString &name);

public slots:
    void scroll(int steps);
    void setCurrentItem(QListWidgetItem *item);
    void itemEntered(QListWidgetItem *item);
    virtual void sl_showORHidden();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    QWidget *anchor() const { return m_anchor.data(); }
    QPushButton *previousButton() const { return m_previous; }
    QPushButton *nextButton() const { return m_next; }
    // Whether the cards overflow a length of this size along the list.
    bool overflows(int length, int itemLength) const;

private:
    DocContainer *containerAt(int row) const;

    QListWidget *m_listWidget = nullptr;
    QPushButton *m_previous = nullptr;
    QPushButton *m_next = nullptr;
    int m_currentRow = -1;
    QPointer<QWidget> m_anchor;
    std::function<QList<DocContainer *>()> m_containers;
    std::function<DocContainer *()> m_current;
    std::function<int()> m_contentMode;
};
