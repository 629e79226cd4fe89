#pragma once

#include "store/AppSettings.h"

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

/// The box "Письмо при ошибке" of the page "Настройки": where alert letters go and how they are sent.
class AlertBox final : public QGroupBox
{
    Q_OBJECT

public:
    explicit AlertBox(QWidget* parent = nullptr);

    AlertOptions values() const;
    void setValues(const AlertOptions& values);

    /// The fields are enabled exactly when AlertOnErrorCB is checked.
    void AlertOnErrorCBClick();

    QCheckBox* AlertOnErrorCB;
    QLineEdit* AlertEmailEdit;
    QLineEdit* AlertHostEdit;
    QSpinBox* AlertPortSE;
    QComboBox* AlertTLSCB;
    QLineEdit* AlertLoginEdit;
    QLineEdit* AlertPswEdit;
    QPushButton* AlertTestBtn; ///< "Отправить пробное письмо"

Q_SIGNALS:
    /// Any value changed, by the user or by code.
    void valuesChanged();
    /// "Отправить пробное письмо" with the values as they stand.
    void testRequested(const AlertOptions& values);

private:
    QList<QWidget*> m_fields;
};
