// The file dialogs of the main window as the program itself shows them: with its application object,
// Qt's Russian translations and its default locale.
#include "app/MeridexApplication.h"
#include "platform/RussianDate.h"
#include "tests/support/LayoutFaults.h"
#include "tests/support/ModalWindows.h"
#include "tests/ui_main/FormFixture.h"
#include "ui/main/ArchivePage.h"
#include "ui/main/HistoryBox.h"
#include "ui/main/SettingsPage.h"
#include "ui/main/TMainForm.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace Qt::Literals::StringLiterals;

namespace {

// The rows of the dialog's detailed list, "name | size | type | date" each, as the user reads them.
QStringList listed(QFileDialog* dialog)
{
    // Looks the list up by the object name it has in Qt's own dialog. If it is absent, the single
    // entry "no list" makes the later row checks fail with a readable text.
    auto* view = dialog->findChild<QTreeView*>(u"treeView"_s);
    if (!view)
        return { u"no list"_s };
    QStringList rows;
    // Rows are counted below the view's root index, which is the folder on display; the top level
    // of the model is the file system's root.
    QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        QStringList cells;
        for (int column = 0; column < 4; ++column)
            cells.append(model->index(row, column, view->rootIndex()).data().toString());
        rows.append(cells.join(u" | "_s));
    }
    // Makes the result independent of the order in the view. "1cv7.exe" sorts before "Архивы", as
    // digits come before Cyrillic letters, so the folder is always the last row.
    rows.sort();
    return rows;
}

} // namespace

class TestFileDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { ModalWindows::cancelPending(); }

    // The first column is the object name by which the test finds the button, the second the title
    // its dialog must have.
    void dialogsAreQtsOwnAndRussian_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("title");
        QTest::newRow("Путь к 1С") << u"SpeedButton4"_s << u"Выбор пути к 1С"_s;
        QTest::newRow("звуковой файл") << u"SpeedButton9"_s << u"Выбор звукового файла"_s;
        QTest::newRow("префикс Wine") << u"WinePrefixBtn"_s << u"Выбор каталога"_s;
        QTest::newRow("база для архивации") << u"SpeedButton11"_s << u"Выбор каталога"_s;
        QTest::newRow("папка архивов") << u"SpeedButton12"_s << u"Выбор каталога"_s;
        QTest::newRow("история в файл") << u"SaveLogBtn"_s << u"Сохранить историю обмена в файл"_s;
    }

    // Qt's own dialog, not the desktop's, its words and the list's types, sizes and dates in Russian.
    void dialogsAreQtsOwnAndRussian()
    {
        QFETCH(QString, button);
        QFETCH(QString, title);
        FormFixture f;
        TMainForm& form = f.open();
        const QString folder = f.folder.file(u"выбор"_s);
        QDir().mkpath(folder + u"/Архивы"_s);
        QFile program(folder + u"/1cv7.exe"_s);
        QVERIFY(program.open(QIODevice::WriteOnly));
        // 2048 bytes are exactly 2 × 1024, shown as "2,00 кБ"; the comma also shows that the
        // Russian number format is used.
        program.write(QByteArray(2048, 'x'));
        program.close();
        const QDateTime modified(QDate(2026, 12, 21), QTime(9, 5, 7));
        // The time is set through a second opening, after the written data has been closed, since
        // writing would stamp the file with the current time again.
        QVERIFY(program.open(QIODevice::ReadOnly));
        QVERIFY(program.setFileTime(modified, QFileDevice::FileModificationTime));
        program.close();
        form.Settings->PathTo1CEdit->setText(folder + u"/1cv7.exe"_s);
        form.Settings->SoundFilenameEdit->setText(folder + u"/1cv7.exe"_s);
        form.Settings->WinePrefixEdit->setText(folder);
        form.Archive->OneSPathCB->setEditText(folder);
        form.Archive->ArcPathEdit->setText(folder);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        // The handler fills these by reference while the dialog is open, and they are compared
        // after it has closed. A failed comparison inside the handler would leave it before
        // reject() and keep the dialog open.
        QStringList rows;
        QString shownTitle;
        bool ownDialog = false;
        bool foldersOnly = false;
        QStringList buttons;
        ModalWindows::onNext(
            [&](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                QVERIFY(dialog);
                shownTitle = dialog->windowTitle();
                ownDialog = dialog->testOption(QFileDialog::DontUseNativeDialog);
                foldersOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
                // Folder, filter and view mode are the same for all buttons, whatever the dialog
                // started with: the filter lets every file through, and only the detailed view has
                // the four columns.
                dialog->setDirectory(folder);
                dialog->setNameFilter(u"* (*)"_s);
                dialog->setViewMode(QFileDialog::Detail);
                // Qt reads the folder in a background thread, so the list starts empty. The short
                // wait after the first row gives the others time to arrive.
                QTRY_VERIFY(listed(dialog).size() >= 1);
                QTest::qWait(50);
                rows = listed(dialog);
                for (QPushButton* push : dialog->findChild<QDialogButtonBox*>()->findChildren<QPushButton*>())
                    buttons.append(push->text());
                QVERIFY(dialog->grab().save(
                    LayoutFaults::screenshotFolder() + u"/file-dialog-"_s + button + u".png"_s));
                // Ends the dialog as a cancel, which lets the click below return.
                dialog->reject();
            },
            &form);
        form.findChild<QToolButton*>(button)->click();
        QCOMPARE(shownTitle, title);
        QVERIFY(ownDialog);
        const QString date = RussianDate::dateTime(modified);
        // A dialog for folders hides "1cv7.exe" and shows only "Архивы"; the others show both.
        QCOMPARE(rows.size(), foldersOnly ? 1 : 2);
        if (!foldersOnly)
            QVERIFY2(rows.contains(u"1cv7.exe | 2,00 кБ | Исполняемый файл DOS/Windows | "_s + date),
                qPrintable(rows.join(u'\n')));
        // A folder has no size, hence the empty second cell. Its date is the time of the test run
        // and is left out of the comparison.
        QVERIFY2(rows.constLast().startsWith(u"Архивы |  | Папка | "_s), qPrintable(rows.join(u'\n')));
        QVERIFY2(buttons.contains(u"Отмена"_s), qPrintable(buttons.join(u", "_s)));
    }
};

int main(int argc, char** argv)
{
    // QTEST_MAIN would create a plain QApplication, without the translations and locale checked
    // here, so main() is written out.
    MeridexApplication app(argc, argv);
    TestFileDialogs test;
    return QTest::qExec(&test, argc, argv);
}
#include "TestFileDialogs.moc"
