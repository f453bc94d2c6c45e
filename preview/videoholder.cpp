#include "preview/videoholder.h"

VideoHolder::VideoHolder(QObject *parent)
    : QObject(parent)
{}

void VideoHolder::setSource(int sourceType, QObject *source)
{
    m_sourceType = sourceType;
    m_source = source;
}
