#include "ui/exchange/EncryptionList.h"

#include <QComboBox>

QComboBox* EncryptionList::make(const char* name, QWidget* parent)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->addItems({ QStringLiteral("Нет"), QStringLiteral("SSL/TLS"), QStringLiteral("STARTTLS") });
    return list;
}

QComboBox* EncryptionList::makeFtp(const char* name, QWidget* parent)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->addItems({ QStringLiteral("Нет"), QStringLiteral("SSL/TLS"), QStringLiteral("AUTH TLS") });
    return list;
}
