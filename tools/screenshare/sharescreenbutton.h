#pragma once

#include <QLabel>
#include <QString>

// A picture-and-text button of the screen-share frame's tool bar. Each of
// the states normal, hover and pressed has a picture (a resource path) and
// a text colour (a colour name). A checked button keeps its pressed look
// when the pointer leaves. A press followed by any pointer move before the
// release is no click. GUI thread only.
class ShareScreenButton : public QLabel
{
    Q_OBJECT

public:
    explicit ShareScreenButton(QWidget *parent = nullptr);

    void setButtonText(const QString &text);
    // Keeps the three pairs and shows the normal one.
    void setStyles(const QString &normalImage, const QString &normalColour, const QString &hoverImage,
                   const QString &hoverColour, const QString &pressedImage, const QString &pressedColour);
    void setCheckedStyleSheet(const QString &styleSheet);
    void setChecked(bool checked);

    bool isChecked() const { return m_checked; }
    QString text() const { return m_text; }
    // The picture and the colour shown now.
    QString shownImage() const { return m_shownImage; }
    QString shownColour() const { return m_shownColour; }

signals:
    void signal_Clicked();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void showPair(const QString &image, const QString &colour);

    QLabel *m_icon = nullptr;
    QLabel *m_textLabel = nullptr;
    QString m_text;
    QString m_normalImage;
    QString m_normalColour;
    QString m_hoverImage;
    QString m_hoverColour;
    QString m_pressedImage;
    QString m_pressedColour;
    QString m_shownImage;
    QString m_shownColour;
    bool m_checked = false;
    QString m_checkedStyleSheet;
    bool m_pressed = false;
};
