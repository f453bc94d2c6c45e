#include "im/respondersession.h"

namespace {

ResponderSession *s_session = nullptr;

} // namespace

void ResponderSession::create()
{
    if (!s_session) {
        s_session = new ResponderSession();
    }
}

ResponderSession *ResponderSession::instance()
{
    return s_session;
}
