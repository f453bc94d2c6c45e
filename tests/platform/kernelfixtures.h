#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The /proc and /sys fixture trees in tests/platform/fixtures, for the tests
// declared with FIXTURES pointing there.
#ifndef LUMORA_TEST_FIXTURES
#error "kernelfixtures.h is for tests declared with FIXTURES"
#endif

inline QString fixture(const QString &name)
{
    return QStringLiteral(LUMORA_TEST_FIXTURES "/") + name;
}

inline QByteArray readFixture(const QString &name)
{
    QFile file(fixture(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
