/*
 * Lays out a static page with the application icon above a centred rich-text label that holds the
 * name, version and description.
 */
#include "ui/main/AboutPage.h"

#include "ui/main/AppIcon.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

AboutPage::AboutPage(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(AppIcon::icon().pixmap(64, 64));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    // The version is put into the text once, here, so it has to be set on QCoreApplication before
    // this page is built; a later change would not show.
    auto* text
        = new QLabel(QStringLiteral("<h3>Меридекс</h3><p>Версия %1</p>"
                                    "<p>Автоматический обмен данными распределённых информационных баз "
                                    "1С:Предприятия 7.7: передача архивов обмена по почте, FTP или через "
                                    "папку, загрузка и выгрузка в пакетном режиме 1С, по расписанию.</p>")
                         .arg(QCoreApplication::applicationVersion()),
            this);
    text->setObjectName(QStringLiteral("AboutLabel"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    layout->addWidget(text);
    // Takes the spare height, keeping the icon and text at the top.
    layout->addStretch(1);
}
