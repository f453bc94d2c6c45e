#include "classboard/classboard.h"

#include "app/classentry.h"
#include "app/clientcontext.h"
#include "recording/recordadapter.h"

#include <QVBoxLayout>
#include <QtDebug>

ClassBoard::ClassBoard(QWidget *parent)
    : QFrame(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_separatorLine = new QFrame(this);
    m_separatorLine->setObjectName(QStringLiteral("classBoardSeparatorLine"));
    m_separatorLine->setFrameShape(QFrame::HLine);
    layout->addWidget(m_separatorLine);
    m_contentFrame = new QFrame(this);
    m_contentFrame->setObjectName(QStringLiteral("contentFrame"));
    m_contentFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_contentFrame);
}

void ClassBoard::setContentVisible(bool visible)
{
    m_contentFrame->setVisible(visible);
    m_separatorLine->setVisible(visible);
}

void ClassBoard::showFullscreen()
{
    qInfo() << "ClassBoard::showFullscreen";
    tellRecorder();
}

void ClassBoard::showNormal()
{
    qInfo() << "ClassBoard::showNormal";
    tellRecorder();
}

void ClassBoard::tellRecorder()
{
    const ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    if (entry && entry->status() == 2) {
        RecordAdapter::instance()->targetWindowResized();
    }
}
