#include "foundation/localsocketmsg.h"

#include "foundation/jsonreader.h"
#include "foundation/jsonwriter.h"

QString LocalSocketMsg::toJson() const
{
    JsonWriter writer;
    writer.setString(QStringLiteral("data"), data);
    writer.setInt(QStringLiteral("index"), index);
    writer.setInt(QStringLiteral("needAck"), needAck);
    return writer.toJsonString();
}

LocalSocketMsg LocalSocketMsg::fromJson(const QString &text)
{
    JsonReader reader(text);
    LocalSocketMsg msg;
    msg.index = reader.getInt(QStringLiteral("index"), 0);
    msg.needAck = reader.getInt(QStringLiteral("needAck"), 0);
    msg.data = reader.getString(QStringLiteral("data"));
    return msg;
}
