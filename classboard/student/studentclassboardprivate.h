#pragma once

#include "classboard/commands/classboardcommandreader.h"
#include "classboard/student/studentclassboard.h"
#include "classboard/student/studentdoccommandreader.h"
#include "classboard/student/studentrespondercommandreader.h"
#include "classboard/student/studenttimercommandreader.h"

#include <memory>

// The command readers, built once: a board receives every pointer and page
// command of a class, thousands in a lesson.
struct StudentClassBoard::Private
{
    std::unique_ptr<StudentDocCommandReader> docReader;
    std::unique_ptr<StudentTimerCommandReader> timerReader;
    std::unique_ptr<StudentResponderCommandReader> responderReader;
};
