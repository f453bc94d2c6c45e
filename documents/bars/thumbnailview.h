#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class DocContainer;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;

// One card of the document navigation list, 176 x 136: the document's
// snapshot, its type badge, its number and name, a selection border and a
// close button shown while the pointer is over the card (never on the first
// card). Audio and video cards show their "playing" picture while the media
// plays. Closing a card asks for the document to be closed and for the one
// then current in the list to be opened; the document manager connects
// those requests. Deleted when closed; GUI thread only.
class ThumbnailView : public QWidget
{
    Q_OBJECT

public:
    // number is the container's row in the manager's list (0-based); parent
    // is the navigation list's frame, whose list widget holds the card.
    ThumbnailView(DocContainer *container, int number, QWidget *parent, bool selected);

    // How the card finds the container at a row of the manager's list, for
    // the document to activate after a close.
    void setContainerLookup(std::function<DocContainer *(int row)> lookup) { m_containerAt = std::move(lookup); }

    DocContainer *container() const { return m_container.data(); }
    int number() const { return m_number; }

signals:
    // Close the document with this path in the class (MutiDocManager::closeDoc).
    void signal_closeDoc(const QString &filePath);
    // A card's item left the list: the list re-evaluates its arrows.
    void signal_itemRemoved();
    // Open (activate) this document; name is set for web courseware only
    // (MutiDocManager::openDoc).
    void signal_openDoc(const QString &filePath, const QString &name);

public slots:
    // Closes the document of the item under the pointer (see the list's
    // rows), then activates the document current in the list.
    void onCloseBtnClick();
    void onDocFileNameChanged(const QString &title);
    void onAVPlayStateChanged(int playState, int position);
    void showBorder(bool b);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void setupUi();
    void fill();
    void showPicture(bool primary);
    void showCaption(const QString &text);
    void showCloseButton();

    QPointer<DocContainer> m_container;
    QPointer<QListWidget> m_listWidget;
    int m_number = 0;
    std::function<DocContainer *(int row)> m_containerAt;
    QFrame *m_child = nullptr;
    QLabel *m_img = nullptr;
    QLabel *m_fileName = nullptr;
    QLabel *m_line = nullptr;
    QPushButton *m_type = nullptr;
    QPushButton *m_close = nullptr;
};
