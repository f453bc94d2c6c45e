#include "classroom/largeclass/largeclasslinemanager.h"

namespace {

LargeClassLineManager *s_manager = nullptr;

} // namespace

LargeClassLineManager *LargeClassLineManager::create()
{
    if (!s_manager) {
        s_manager = new LargeClassLineManager();
    }
    return s_manager;
}

LargeClassLineManager *LargeClassLineManager::instance()
{
    return s_manager;
}
