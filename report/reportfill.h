#pragma once

class KeyEventMsg;
class ReportMsgBase;

// The two filling steps of every report operation. Both read the client
// context, the system information and the stream state registry; callers are
// on the GUI thread.

// The common fields: machine, user, institution and class. Fills nothing
// without the system information object.
void fillReportCommonFields(ReportMsgBase *record);

// The common fields, the "critical.gif" channel and, while a class is
// current, the stream service in use as sdk_type.
void fillKeyEventCommon(KeyEventMsg *record);
