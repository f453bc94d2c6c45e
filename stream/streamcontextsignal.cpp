#include "stream/streamcontextsignal.h"

StreamContextSignal *StreamContextSignal::instance()
{
    static StreamContextSignal *s_instance = nullptr;
    if (!s_instance) {
        s_instance = new StreamContextSignal();
    }
    return s_instance;
}
