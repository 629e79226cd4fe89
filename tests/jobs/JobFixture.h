#pragma once

#include "store/BaseRecord.h"
#include "tests/support/MessageAnswerer.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestClock.h"
#include "tests/support/TestJobHost.h"

#include <QDateTime>
#include <QStringList>

#include <memory>

/// A program folder with a fresh settings database, a fast clock and a test host; the lines of the
/// history are compared whole, with the time checked for its form and then set aside.
class JobFixture final
{
public:
    explicit JobFixture(double speed = 200);
    ~JobFixture();

    TempProgramFolder folder;
    MessageAnswerer answerer;
    std::unique_ptr<TestClock> clock;
    std::unique_ptr<TestJobHost> host;

    QString file(const QString& relative) const { return folder.file(relative); }
    /// A base ready for the folder transport both ways, with the given name and folder.
    BaseRecord folderBase(const QString& name, const QString& oneSPath) const;
    qint32 addBase(const BaseRecord& base);
    /// Stores the password column as a protected value that cannot be opened any more.
    void damagePassword(qint32 baseId, const QString& column);
    qint32 addEntry(qint32 baseId, int tryUsed);
    int tryUsed(qint32 entryId) const;
    /// A date-time column of a base; invalid when NULL.
    QDateTime column(qint32 baseId, const QString& name) const;
    void setColumn(qint32 baseId, const QString& name, const QVariant& value);

    /// The history lines without their time (which must have the form H:mm:ss); error lines are
    /// marked with a leading "!", categories follow as " {Local}".
    QStringList lines() const;
    /// Changes the options the jobs see.
    void setOptions(const std::function<void(MainOptions&)>& change);
    bool runIdle(int timeoutMs = 60000) { return host->waitIdle(timeoutMs); }
    static void writeFile(const QString& path, const QByteArray& content);
};
