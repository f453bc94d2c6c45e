#pragma once

#include <QString>

class QApplication;

// The start command line: who the user is and which class to open, from a
// class link ("web" start mode) or from console options (any start mode but
// "web" and "isolated"), and the entry into that class at start-up. Each runs
// once, from the program entry, on the GUI thread; false ends the start.

// Chooses the way by the configuration value "startMode".
bool parseCommandLine(QApplication *app);
// The first argument as a class link.
bool parseCommandLineFromWeb(QApplication *app);
// One class link: its app id, user signature, user and class become the
// client context's; false for another scheme or a user or class record the
// context does not take.
bool parseClassLink(const QString &argument);
// The options --app, --user and --class; an unknown option ends the program
// through the parser's own error report. Always true otherwise.
bool parseCommandLineFromConsole(QApplication *app);
// Overwrites, in the process's own argument memory, what every account on the
// machine could read there (/proc/<pid>/cmdline): the values of --user,
// --password and --token and of any argument carrying a secret, and class
// links after their scheme. Each overwritten byte becomes '*', so the text
// keeps its length. Runs once the command line was parsed: the arguments
// read afterwards are the overwritten ones.
void scrubSecretArguments(int argc, char **argv);
// Makes sure a user and a class are known (asking with the class-entry test
// dialog when not) and logs the user in; false uninitialises the context.
bool enterClassRoom(QApplication *app);
