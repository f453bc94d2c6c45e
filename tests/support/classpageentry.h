#pragma once

#include <QFlags>
#include <QSize>

#include <memory>

class ClassRoomPage;

// The classroom page a user enters a class on, in this process, built the
// way the client builds it: the device check suppressed, the page sized
// (unless the size is invalid) and set up (which makes the role's class board), then as far as the steps ask:
// shown on screen, and the class's IM room reported joined, after which the
// board holds the current class. The user and the class must be current.
// Null, with the failing step logged, when a step fails.
enum class ClassPageStep { Shown = 0x1, Joined = 0x2 };
Q_DECLARE_FLAGS(ClassPageSteps, ClassPageStep)
Q_DECLARE_OPERATORS_FOR_FLAGS(ClassPageSteps)

std::unique_ptr<ClassRoomPage> enterClassPage(ClassPageSteps steps, const QSize &size = QSize(1600, 1000));
