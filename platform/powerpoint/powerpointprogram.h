#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The stand-in presentation program behind the control "Powerpoint.Application",
// running in the client's process. It opens ".pptx" files (the slides from
// the package's slide parts, each slide's clicks from its click-triggered
// animation nodes) and refuses what it cannot read with an automation
// exception. A running show has a top-level window of class "screenClass"
// with a child "paneClassDC" on the window bus; the window shows the slide
// and click, and a left-button-down message to the pane advances one click.
// GUI thread only.
namespace platform::powerpoint {

struct ProgramSettings
{
    QString version = QStringLiteral("16.0");
    // Not installed: the application has no presentations collection.
    bool installed = true;
    // The class of the show window ("screenClass" as installed).
    QString showWindowClass = QStringLiteral("screenClass");
    // Whether the show window has its "paneClassDC" child.
    bool paneWindow = true;
    // Closing a presentation raises "Presentation.Close : Object does not exist".
    bool closeRaisesMissing = false;
};

class PowerPointProgram
{
public:
    // Registers the program for the automation layer with these settings;
    // installing again replaces them and empties the call log.
    static void install(const ProgramSettings &settings = ProgramSettings());
    static void uninstall();

    // Every call, property access and sub-object taken, in order, as
    // "Object.Member" followed by the arguments in brackets, or "= value" for
    // a property written.
    static QStringList callLog();
    static void clearCallLog();
    // How often the program was started.
    static int launchCount();
    // The window of the running show, or null.
    static QWidget *showWindow();
    // The text the show window shows ("Slide s/n, click c/k").
    static QString showText();
};

} // namespace platform::powerpoint
