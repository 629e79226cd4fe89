/*
 * Edits the mail settings for letters about failed exchanges. setValues() fills the controls from
 * an AlertOptions and values() reads them back; a change to a setting emits valuesChanged, and the
 * test button emits testRequested with the current contents, leaving the sending to the receiver.
 * The tick box enables or disables everything gathered in m_fields. Choosing an encryption kind
 * can also move the port.
 */
#include "ui/main/AlertBox.h"

#include "platform/MailEncryption.h"
#include "ui/exchange/EncryptionList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

template<class W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

AlertBox::AlertBox(QWidget* parent)
    : QGroupBox(QStringLiteral("Письмо при ошибке"), parent)
{
    setObjectName(QStringLiteral("AlertGB"));
    auto* layout = new QGridLayout(this);
    AlertOnErrorCB
        = named(new QCheckBox(QStringLiteral("Отправлять письмо при ошибке обмена"), this), "AlertOnErrorCB");
    layout->addWidget(AlertOnErrorCB, 0, 0, 1, 4);

    const auto label = [this](const QString& text, QWidget* buddy) {
        auto* widget = new QLabel(text, this);
        widget->setBuddy(buddy);
        // Labels are collected too, so a caption greys out together with its field.
        m_fields << widget;
        return widget;
    };
    AlertEmailEdit = named(new QLineEdit(this), "AlertEmailEdit");
    AlertEmailEdit->setPlaceholderText(QStringLiteral("admin@example.ru"));
    layout->addWidget(label(QStringLiteral("Адрес получателя:"), AlertEmailEdit), 1, 0);
    layout->addWidget(AlertEmailEdit, 1, 1, 1, 3);

    AlertHostEdit = named(new QLineEdit(this), "AlertHostEdit");
    AlertPortSE = named(new QSpinBox(this), "AlertPortSE");
    AlertPortSE->setRange(1, 65535);
    layout->addWidget(label(QStringLiteral("SMTP-сервер:"), AlertHostEdit), 2, 0);
    layout->addWidget(AlertHostEdit, 2, 1);
    layout->addWidget(label(QStringLiteral("Порт:"), AlertPortSE), 2, 2);
    layout->addWidget(AlertPortSE, 2, 3);

    AlertTLSCB = EncryptionList::make("AlertTLSCB", this);
    AlertTestBtn = named(new QPushButton(QStringLiteral("Отправить пробное письмо"), this), "AlertTestBtn");
    layout->addWidget(label(QStringLiteral("Шифрование:"), AlertTLSCB), 3, 0);
    layout->addWidget(AlertTLSCB, 3, 1);
    layout->addWidget(AlertTestBtn, 3, 2, 1, 2);

    AlertLoginEdit = named(new QLineEdit(this), "AlertLoginEdit");
    AlertPswEdit = named(new QLineEdit(this), "AlertPswEdit");
    AlertPswEdit->setEchoMode(QLineEdit::Password);
    layout->addWidget(label(QStringLiteral("Логин:"), AlertLoginEdit), 4, 0);
    layout->addWidget(AlertLoginEdit, 4, 1);
    layout->addWidget(label(QStringLiteral("Пароль:"), AlertPswEdit), 4, 2);
    layout->addWidget(AlertPswEdit, 4, 3);
    layout->setColumnStretch(1, 1);
    // AlertOnErrorCB is left out on purpose: disabled along with the rest, it could not be ticked
    // again.
    m_fields << AlertEmailEdit << AlertHostEdit << AlertPortSE << AlertTLSCB << AlertTestBtn << AlertLoginEdit
             << AlertPswEdit;

    // Slots run in the order they were connected, so the fields are already enabled or disabled
    // when valuesChanged goes out.
    connect(AlertOnErrorCB, &QCheckBox::toggled, this, &AlertBox::AlertOnErrorCBClick);
    connect(AlertOnErrorCB, &QCheckBox::toggled, this, &AlertBox::valuesChanged);
    for (QLineEdit* edit : { AlertEmailEdit, AlertHostEdit, AlertLoginEdit, AlertPswEdit })
        connect(edit, &QLineEdit::textChanged, this, &AlertBox::valuesChanged);
    connect(AlertPortSE, &QSpinBox::valueChanged, this, &AlertBox::valuesChanged);
    connect(AlertTLSCB, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The usual port of the kind chosen, offered when the port is still another kind's.
        const std::optional<MailEncryption> chosen = mailEncryptionFromValue(index);
        // A port that belongs to none of the three kinds is taken as the user's own and stays as
        // it is.
        const int port = AlertPortSE->value();
        if (chosen
            && (port == smtpPort(MailEncryption::None) || port == smtpPort(MailEncryption::Tls)
                || port == smtpPort(MailEncryption::StartTls)))
            AlertPortSE->setValue(smtpPort(*chosen));
        // A moved port has already emitted through the spin box; this one covers a new kind that
        // leaves the port alone.
        Q_EMIT valuesChanged();
    });
    connect(AlertTestBtn, &QPushButton::clicked, this, [this] { Q_EMIT testRequested(values()); });

    // Nobody outside can be connected yet, so the signals of this first fill reach no listener.
    setValues(AlertOptions {});
}

AlertOptions AlertBox::values() const
{
    AlertOptions options;
    options.email = AlertEmailEdit->text();
    options.host = AlertHostEdit->text();
    options.port = AlertPortSE->value();
    // The list index is the stored value, so the order of the list's entries must not change.
    options.tls = AlertTLSCB->currentIndex();
    options.login = AlertLoginEdit->text();
    options.password = AlertPswEdit->text();
    options.onError = AlertOnErrorCB->isChecked();
    return options;
}

void AlertBox::setValues(const AlertOptions& values)
{
    AlertEmailEdit->setText(values.email);
    AlertHostEdit->setText(values.host);
    // The port as stored, not the one the encryption would suggest.
    {
        const QSignalBlocker blocker(AlertTLSCB);
        // An index outside the list would leave nothing selected, so a stored -1 becomes 0 and a
        // stored 7 becomes 2.
        AlertTLSCB->setCurrentIndex(qBound(0, values.tls, 2));
    }
    // Set after the encryption, so the stored port has the last word.
    AlertPortSE->setValue(values.port);
    AlertLoginEdit->setText(values.login);
    AlertPswEdit->setText(values.password);
    AlertOnErrorCB->setChecked(values.onError);
    // toggled() is silent when the tick does not change, so the fields' state is set directly.
    AlertOnErrorCBClick();
    // The setters above may each have emitted while the box was half filled; this last signal goes
    // out with the full set in place, even if nothing differed.
    Q_EMIT valuesChanged();
}

// Disabled fields keep their contents, and values() still returns them.
void AlertBox::AlertOnErrorCBClick()
{
    for (QWidget* field : std::as_const(m_fields))
        field->setEnabled(AlertOnErrorCB->isChecked());
}
