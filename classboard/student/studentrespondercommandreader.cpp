/*
 * Hands each responder text that the reader accepts to one controller, made when first needed. A
 * single onAny() handler serves all commands, since the controller interprets the text itself.
 */
#include "classboard/student/studentrespondercommandreader.h"

#include "classboard/classboard.h"

#include "tools/responder/studentrespondercontroller.h"

StudentResponderCommandReader::StudentResponderCommandReader(ClassBoard &board)
    : m_board(board)
    , m_reader(ClassBoardCommandReader::Responder, QStringLiteral("StudentClassBoard::onRecievedResponderCmd"))
{
    m_reader.onAny([this](const QString &text) {
        // Checked for each text: should the controller be destroyed, the QPointer turns null and
        // the next text makes another.
        if (!m_controller) {
            m_controller = new StudentResponderController(&m_board);
            m_controller->setAnchorWidget(m_board.contentFrame());
        }
        m_controller->processResponderCmd(text);
    });
}

void StudentResponderCommandReader::receive(const QString &command, const QString &version)
{
    m_reader.receive(command, version);
}

StudentResponderController *StudentResponderCommandReader::controller() const
{
    return m_controller.data();
}

void StudentResponderCommandReader::closeResponder()
{
    if (m_controller)
        m_controller->closeResponder();
}
