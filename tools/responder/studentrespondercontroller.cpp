#include "tools/responder/studentrespondercontroller.h"

#include <QLabel>
#include <QtDebug>

StudentResponderController::StudentResponderController(QObject *parent) : QObject(parent) {}

StudentResponderController::~StudentResponderController()
{
    delete m_view.data();
}

void StudentResponderController::setHostWidget(QWidget *host) { m_host = host; }

void StudentResponderController::processResponderCmd(const QString &command) { m_lastCommand = command; }

void StudentResponderController::closeResponder()
{
    if (m_view)
        m_view->deleteLater();
    m_roundId.clear();
}

QWidget *StudentResponderController::view() const { return m_view.data(); }

void StudentResponderController::answer() {}

void StudentResponderController::showView(const QString &) {}
