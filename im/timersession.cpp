#include "im/timersession.h"

namespace {

TimerSession *s_session = nullptr;

} // namespace

void TimerSession::create()
{
    if (!s_session) {
        s_session = new TimerSession();
    }
}

TimerSession *TimerSession::instance()
{
    return s_session;
}
