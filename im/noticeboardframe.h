#pragma once

#include "widgets/customedit.h"

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;

// The notice's text field: read-only while showing, editable while the
// teacher edits.
class NoticeEdit : public CustomEdit
{
    Q_OBJECT

public:
    explicit NoticeEdit(QWidget *parent = nullptr);

    void setEditable(bool editable);
    // The plain text, trimmed.
    QString text() const;

    void onTextChanged() override;

signals:
    void inputChanged(int charCount, int lineCount);
};

// The strip above the chat that shows the class notice. The teacher edits it
// and publishes it through the chat page (at most 150 characters); everybody
// sees what the page delivers. Notices travel percent-encoded (UTF-8) between
// the board and the page. In an experience lesson the published notice is
// kept in the local store and shown again after the chat logs in.
// GUI thread only.
class NoticeBoardFrame : public QFrame
{
    Q_OBJECT

public:
    explicit NoticeBoardFrame(QWidget *parent = nullptr);

    void initUi();
    // This user may edit the notice (the teacher).
    void setEditable(bool editable);
    // Back to no notice; publishing waits for the next login.
    void clearNotice();

    bool isEditing() const { return editing; }
    bool canPublishNotice() const { return canPublish; }
    QString currentNotice() const { return noticeText; }
    NoticeEdit *edit() const { return noticeEdit; }
    QLabel *countLabel() const { return charCountLabel; }
    QPushButton *editNoticeButton() const { return editButton; }
    QLabel *emptyLabel() const { return noNoticeLabel; }

    static constexpr int MaxNoticeLength = 150;

signals:
    // msg is percent-encoded.
    void publishNotice(const QString &msg);

public slots:
    void onRecvNotice(const QString &msg);
    void onEnablePublish();
    void onDisablePublish();
    void slot_onPublishNoticeResult(const QString &msg, bool result);
    void selectSave(bool);
    void selectSave();
    void selectCancel(bool);
    void selectCancel();
    void editNotice(bool);
    void editNotice();
    void onInputChanged(int charCount, int lineCount);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateView();
    void setEditing(bool on);
    void setEditButtonEnabled(bool on);

    bool editable = false;
    bool editing = false;
    bool canPublish = false;
    NoticeEdit *noticeEdit = nullptr;
    QLabel *charCountLabel = nullptr;
    QFrame *buttonRow = nullptr;
    QPushButton *editButton = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QLabel *noNoticeLabel = nullptr;
    int emptyHeight = 73;
    QString noticeText;
    QString publishedText;
};
