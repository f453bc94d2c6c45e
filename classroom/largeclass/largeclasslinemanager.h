#pragma once

#include <QString>

// The process-wide manager of the large class's CDN lines. The client context
// makes it once at start-up and hands it every large-class lines answer.
// GUI thread only.
class LargeClassLineManager
{
public:
    // Makes the manager unless it exists and returns it.
    static LargeClassLineManager *create();
    // Null before create().
    static LargeClassLineManager *instance();

    // Keeps the JSON text of the latest lines answer, from which the large
    // class takes its CDN backup lines.
    void parseBackupLines(const QString &linesJson) { m_linesAnswer = linesJson; }
    QString linesAnswer() const { return m_linesAnswer; }

private:
    LargeClassLineManager() = default;

    QString m_linesAnswer;
};
