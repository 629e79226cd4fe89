/*
 * Parses the command line and hands it to the session of the chosen mode, whose result becomes the
 * exit code. A line that is not understood ends the program with 64 before either mode has
 * started.
 */
#include "platform/Failure.h"
#include "tools/onec-sim/BatchRun.h"
#include "tools/onec-sim/SimCommandLine.h"
#include "tools/onec-sim/UserSession.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

// A stand-in for the 1C:Enterprise 7.7 executable; see README.md beside this file.
int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    SimCommandLine line;
    try {
        line = SimCommandLine::parse(QCoreApplication::arguments().mid(1));
    } catch (const Failure& failure) {
        std::fputs((failure.text() + u'\n').toLocal8Bit().constData(), stderr);
        return 64;
    }
    if (line.mode == SimCommandLine::Mode::User)
        return UserSession(line).exec();
    return BatchRun(line).exec();
}
