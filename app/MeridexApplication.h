#pragma once

#include <QApplication>

/// The program's application object: its name and version, Qt's own texts in Russian, and an error
/// that escapes an event or timer handler is shown with its own text, and the program goes on.
class MeridexApplication final : public QApplication
{
    Q_OBJECT

public:
    MeridexApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
