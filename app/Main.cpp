#include "platform/ProgramFolder.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Меридекс"));
    QLabel label(ProgramFolder::path());
    label.show();
    return QApplication::exec();
}
