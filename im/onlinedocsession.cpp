#include "im/onlinedocsession.h"

namespace {

OnlineDocSession *s_session = nullptr;

} // namespace

void OnlineDocSession::create()
{
    if (!s_session) {
        s_session = new OnlineDocSession();
    }
}

OnlineDocSession *OnlineDocSession::instance()
{
    return s_session;
}
