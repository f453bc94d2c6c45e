#pragma once

#include <QFrame>
#include <QImage>
#include <QList>
#include <QString>

#include "widgets/ninepatchbackground.h"

class ScribbleButton;

// The small floating panel a tool bar button opens to choose a variant of its
// tool. It reports the chosen item by object name only; the tool bar applies it.
class ScribblePopFrame : public QFrame
{
    Q_OBJECT

public:
    enum Kind { LineKind = 1, ShapeKind = 2, ColorKind = 3, WidthKind = 4, TextKind = 5, EraserKind = 6 };

    ScribblePopFrame(int kind, QWidget *parent = nullptr);
    ~ScribblePopFrame() override;

    int kind() const { return m_kind; }
    void setSelectedItem(const QString &objectName);
    QString selectedItem() const { return m_selectedName; }
    const QList<ScribbleButton *> &items() const { return m_items; }

signals:
    void signal_popBtnClick(QString objectname);

public slots:
    void onClickBtn(bool checked);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    ScribbleButton *createItem(const QString &objectName, const QString &icon, const QString &disabledIcon);
    void layoutItems();
    void checkOnly(const QString &objectName);

    NinePatchBackground m_background;
    QList<ScribbleButton *> m_items;
    int m_kind;
    QString m_selectedName;
};
