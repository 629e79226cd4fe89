#pragma once

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

/// Qt's own file dialog on every desktop, never the desktop's: Qt's Russian texts reach it, and its
/// list shows sizes, types and dates the Russian way.
class FileDialog final
{
public:
    /// Makes `dialog` Qt's own, with the Russian list.
    static void setUp(QFileDialog& dialog);
    /// A folder chosen starting at `start`; empty when cancelled.
    static QString folder(QWidget* parent, const QString& caption, const QString& start);
    /// An existing file chosen starting at `start`, offering `filters` ("Имя (*.exe)" each); empty
    /// when cancelled.
    static QString openFile(
        QWidget* parent, const QString& caption, const QString& start, const QStringList& filters);
};
