#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QRgb>
#include <QString>

class InsertImagePopupMenu;
class QFileDialog;
class ScribbleButton;
class ScribbleContext;
class ScribblePopFrame;
class ScribbleRoom;

// The whiteboard tool bar of a class board: a small frameless window over the
// content area with the drawing tools of the scribble engine. Every choice goes
// at once to the board's scribble room or to the context of the document on
// show. Which tools appear, their order and orientation and the first tool and
// colour come from the profile of the class type. GUI thread only.
class ScribbleFrame : public QFrame
{
    Q_OBJECT

public:
    explicit ScribbleFrame(QWidget *parent = nullptr);
    ~ScribbleFrame() override;

    // Creates the buttons on the first call and lays them out from the profile.
    void setup();
    // Back to the initial look; nothing goes to the room.
    void reset();
    // ARGB: shown on the colour button, selected in the colour panel, passed to the room.
    void setPenColor(QRgb color);
    bool isTeacherColorApplied() const { return m_teacherColorApplied; }
    void setTeacherColorApplied(bool applied) { m_teacherColorApplied = applied; }

    // The board's room; ScribbleRoom::setScribbleFrame hands it over.
    void setScribbleRoom(ScribbleRoom *room);

    ScribbleButton *button(const QString &objectName) const;
    ScribblePopFrame *popup(int kind) const;
    bool scribbleMode() const { return m_scribbleMode; }

    void setVisible(bool visible) override;

    // Profile colour name → ARGB (unknown names black) and back to a panel item
    // (values not in the table give the white item).
    static QRgb colorForName(const QString &name);
    static QString popupItemForColor(QRgb color);

signals:
    void signal_switchScribbleMode(bool on);

public slots:
    void enable(bool b);
    void enableUserOperate(bool enabled);
    void scribbleContextIdChanged(QString contextid);
    void onInsertImageWithRemoteSource(QString fileUrl);
    void onClickBtn(bool checked);
    void onClickpopBtn(QString objectname);
    void showPopFrame(ScribbleButton *btn, ScribblePopFrame *frame);
    void onRoomEnteredTextEdit();
    void onFirstCall();
    void onRecoverCall();
    void onPopInsertImageMenu();
    void onInsertImage();
    void onScanInsertImage();
    void onApplicaionKeyPressed(Qt::KeyboardModifiers modifiers, int key);
    void onDeleteSelected();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void createButtons();
    ScribbleButton *createButton(const QString &objectName, const QString &icon, const QString &disabledIcon,
                                 const QString &tooltipKey);
    QWidget *createSeparator(bool vertical);
    void handleButton(ScribbleButton *button);
    void hidePopups();
    ScribblePopFrame *ensurePopup(ScribblePopFrame *&popup, int kind);
    void updateButtonIcons(const QString &objectName, const QString &icon);
    void clickButton(ScribbleButton *button);
    ScribbleRoom *fetchRoom();
    bool isTeacher() const;

    QList<ScribbleButton *> m_buttons;
    QFrame *m_contentFrame = nullptr;
    QFrame *m_buttonFrame = nullptr;
    ScribblePopFrame *m_linePopup = nullptr;
    ScribblePopFrame *m_shapePopup = nullptr;
    ScribblePopFrame *m_colorPopup = nullptr;
    ScribblePopFrame *m_widthPopup = nullptr;
    ScribblePopFrame *m_textPopup = nullptr;
    ScribblePopFrame *m_eraserPopup = nullptr;
    QPointer<InsertImagePopupMenu> m_insertMenu;
    QPointer<QFileDialog> m_fileDialog;
    QPointer<ScribbleRoom> m_room;
    QPointer<ScribbleContext> m_context;
    bool m_scribbleMode = false;
    bool m_smallScreen = false;
    bool m_recoverPending = true;
    bool m_colorAssigned = false;
    bool m_teacherColorApplied = false;
    bool m_vertical = true;
    // The bar is a window of its own, which Qt leaves on screen when the
    // board it belongs to goes: it hides with its parent (the board) and
    // comes back with it. Set while hidden that way.
    bool m_hiddenWithParent = false;
};
