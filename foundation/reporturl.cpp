/*
 * Joins the three parts of a report address once none is empty.
 */
#include "foundation/reporturl.h"

#include <QDebug>

bool composeReportUrl(const QString &server, const QString &channel, const QString &query, QString &url)
{
    if (server.isEmpty()) {
        qDebug() << "ReportExcutor::generateReqUrl:url is null";
        return false;
    }
    if (channel.isEmpty()) {
        qDebug() << "ReportExcutor::generateReqUrl:channel is null";
        return false;
    }
    if (query.isEmpty()) {
        qDebug() << "ReportExcutor::generateReqUrl:paras is null";
        return false;
    }
    // Assigned only after every check, so a failed call leaves the caller's url as it was.
    url = server + channel + QLatin1Char('?') + query;
    return true;
}
