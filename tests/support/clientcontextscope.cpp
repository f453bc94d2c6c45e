#include "clientcontextscope.h"

#include "app/clientcontext.h"

ClientContextScope::ClientContextScope(const QByteArray &appIni)
{
    m_ready = m_app.isValid() && m_app.writeFile(QStringLiteral("app.ini"), appIni) && ClientContext::initialize();
}

ClientContextScope::~ClientContextScope()
{
    ClientContext::uninitialize();
}
