#pragma once

#include "tests/support/MessageAnswerer.h"
#include "tests/support/ModalWindows.h"
#include "tests/support/NullJobHost.h"
#include "tests/support/TempProgramFolder.h"

#include <QApplication>
#include <QMutex>
#include <QSqlRecord>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class ExchangeWindows;
class TExchangeForm;

/// Records the jobs a dialog starts, as "load 5 -1", "unload 5 0 -1", "loadunload 5 1 -1".
class RecordingJobHost final : public NullJobHost
{
public:
    QStringList calls;
    /// The program's options; 1C is a file of the fixture's folder.
    MainOptions mainOptions;

    MainOptions options() const override { return mainOptions; }
    void startLoad(qint32 baseId, qint32 entryId) override;
    void startUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId) override;
    void startLoadUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId) override;
    void startAll(int mode) override;
};

/// A program folder with a fresh settings database, the message answerer, the reusable windows and a
/// recording job host.
class ExchangeFixture
{
public:
    ExchangeFixture();
    ~ExchangeFixture();

    /// A fresh dialog, as the main window creates one for each use.
    std::unique_ptr<TExchangeForm> makeForm();

    /// The columns of a base whose every value can work: an existing base folder, the folder transport
    /// both ways.
    QVariantMap workingBase();
    /// Inserts a base with the given columns (the rest as the database's defaults); returns its id.
    qint32 insertBase(const QVariantMap& columns);
    qint32 insertEntry(qint32 baseId, const QVariantMap& columns);
    /// Every row of a table as text, for comparing a whole table before and after.
    QString dump(const QString& table);
    QSqlRecord baseRow(qint32 id);
    int count(const QString& table);

    TempProgramFolder folder;
    MessageAnswerer answers;
    RecordingJobHost host;
    std::unique_ptr<ExchangeWindows> windows;
};

/// Finds a named child or fails the whole test program: a missing control is a fault of the window.
template<typename T> T* find(const QObject* root, const QString& name)
{
    T* child = root->findChild<T*>(name);
    if (!child)
        qFatal("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return child;
}

/// Shows a window and waits until it has the keyboard, as a window the user opened.
void showActive(QWidget* window);
/// Key presses for every character of text, Cyrillic included.
void typeText(QWidget* widget, const QString& text);
/// Types into a line edit the way a user does: focus, select all, type.
void typeInto(QWidget* edit, const QString& text);
void click(QWidget* widget);
/// Brings the pages that hold the widget to the front.
void reveal(QWidget* widget);

/// A stand-in for NetworkManager's command-line tool, first on PATH for the lifetime of the object.
class FakeNmcli final
{
public:
    /// output is what "nmcli -t -f NAME,TYPE connection show" prints.
    FakeNmcli(const QString& folder, const QByteArray& output);
    ~FakeNmcli();
    /// The arguments of the last call, one per line.
    QString lastArguments() const;

private:
    QString m_folder;
    QByteArray m_oldPath;
};
