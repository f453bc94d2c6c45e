#pragma once

#include <QByteArray>
#include <QStringList>

// Decodes a file of length-prefixed encrypted log records into its lines
// (each with its final "\n"). ok is false when the bytes end inside a record.
QStringList decodeEncryptedLog(const QByteArray &bytes, bool *ok = nullptr);
