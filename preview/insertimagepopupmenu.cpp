/*
 * Fills a pop-up with two buttons stacked in a column and turns a click on either into the
 * matching signal. Both click slots go through choose(), which shuts the pop-up around the signal,
 * so one showing yields one choice.
 */
#include "preview/insertimagepopupmenu.h"

#include "widgets/uiresourcemanager.h"

#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char ButtonStyle[] =
    "QPushButton { border: none; background-color: transparent;font-family:Microsoft YaHei;font-size: 14px;"
    "color:#ffffff;text-align: center;} QPushButton:hover {border: none; background-color: rgba(214, 229, 247, "
    "178);font-family:Microsoft YaHei;font-size: 14px;color:#ffffff;text-align: center;} ";

// The button starts without a parent; adding it to the frame's layout gives it to the frame, which
// then deletes it.
QPushButton *makeButton(const QString &text)
{
    auto *button = new QPushButton(text);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setFixedSize(106, 42);
    button->setStyleSheet(QString::fromLatin1(ButtonStyle));
    return button;
}

} // namespace

InsertImagePopupMenu::InsertImagePopupMenu(QWidget *parent)
    : BasePopupView(parent)
{}

void InsertImagePopupMenu::initContentLayout(QFrame *frame)
{
    setBackgroundImage(QStringLiteral(":/bkg/images/bg_scribbleframe_pop.9.png"));
    auto *layout = new QVBoxLayout(frame);
    layout->setSpacing(0);
    layout->setContentsMargins(10, 7, 0, 7);
    const UiResourceManager &strings = *UiResourceManager::instance();
    m_localInsertBtn = makeButton(strings.getString(QStringLiteral("scribblelocalinsert")));
    m_scanInsertBtn = makeButton(strings.getString(QStringLiteral("qrcodeupload")));
    // Equal stretches share the spare height evenly above, between and below the buttons.
    layout->addStretch(1);
    layout->addWidget(m_localInsertBtn);
    layout->addStretch(1);
    layout->addWidget(m_scanInsertBtn);
    layout->addStretch(1);
    connect(m_localInsertBtn, &QPushButton::clicked, this, &InsertImagePopupMenu::slot_onLocalInsertBtnClicked);
    connect(m_scanInsertBtn, &QPushButton::clicked, this, &InsertImagePopupMenu::slot_onScanInsertBtnClicked);
}

void InsertImagePopupMenu::slot_onLocalInsertBtnClicked()
{
    choose(&InsertImagePopupMenu::signal_scribbleLocalInsertImage);
}

void InsertImagePopupMenu::slot_onScanInsertBtnClicked()
{
    choose(&InsertImagePopupMenu::signal_scribbleScanInsertImage);
}

void InsertImagePopupMenu::choose(void (InsertImagePopupMenu::*signal)())
{
    m_localInsertBtn->setEnabled(false);
    m_scanInsertBtn->setEnabled(false);
    // Hidden before the signal goes out, so the pop-up is off the screen while directly connected
    // slots run, even if one opens a dialog and blocks; close() follows once they return.
    hide();
    emit(this->*signal)();
    close();
}
