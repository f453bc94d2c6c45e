#pragma once

// What the many parts that only read the process-wide client context ask of
// it, each with the answer it gives when there is no context (before
// initialize, after uninitialize, and in tests that run without one).
// The current user and class themselves are currentContextUser() and
// currentContextClass() of clientcontext.h.

#include "model/clientcontext.h"

#include <QString>

class ClassController;

// The context's class mode (1 one-to-one, 2 one-to-many, 3 large class,
// 4 small class, 1000 interactive lesson), else whenNone: the parts differ in
// what they assume without a context, so each caller says it.
int currentContextClassMode(int whenNone);

// A configuration value; empty without a context or for a missing key.
QString currentContextConfig(const QString &key);

// A value of the data kept across restarts; empty without a context.
QString currentContextLocalData(const QString &key);

// The controller of the current user's role; null without a context or one.
ClassController *currentContextController();

// The current user's id; empty without a context or a user.
QString currentContextUserId();

// The current user is a teacher; false without a context or a user.
bool currentContextUserIsTeacher();
