/*
 * Answers each job host call with an empty body or a fixed value and keeps no state between calls.
 * A derived host overrides the calls it wants to observe and inherits the rest.
 */
#pragma once

#include "jobs/JobHost.h"

/// A job host that does nothing: the base of the test hosts that only look at which jobs were started.
class NullJobHost : public JobHost
{
public:
    void startLoad(qint32, qint32) override { }
    void startUnload(qint32, bool, qint32) override { }
    void startLoadUnload(qint32, bool, qint32) override { }
    void startAll(int) override { }
    // Succeeds without storing anything, so isRegistered() still says false right afterwards and a
    // repeated registration succeeds too. A test about duplicates has to override both.
    bool tryRegister(RunList, qint32) override { return true; }
    void unregister(RunList, qint32) override { }
    bool isRegistered(RunList, qint32) override { return false; }
    void clearReceivedCodes(qint32) override { }
    void recordReceivedCode(qint32, const QString&) override { }
    // False even for a code just passed to recordReceivedCode().
    bool takeReceivedCode(qint32, const QString&) override { return false; }
    void addHistoryLine(const QString&, bool, const QString&) override { }
    bool showTrayBalloon(const QString&, const QString&, int) override { return false; }
    void playSoundAlert(quint32) override { }
    void setArcRunning(bool) override { }
    MainOptions options() const override { return {}; }
    void startArchive() override { }
    // Refuses, unlike tryRegister(): a test that needs an archive run to begin must override this.
    bool tryBeginArchive() override { return false; }
    ArcOptions arcOptions() const override { return {}; }
    void automaticArchiveStarted(const QDateTime&) override { }
    void startGroupAction(qint32) override { }
    bool registerGroupAction(qint32, QThread*) override { return true; }
    void unregisterGroupAction(qint32) override { }
    void stopGroupAction(qint32) override { }
};
