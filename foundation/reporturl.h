#pragma once

#include <QString>

// The address of one report record: server + channel + "?" + query. False,
// with the log line both programs write, when any of the three is empty.
bool composeReportUrl(const QString &server, const QString &channel, const QString &query, QString &url);
