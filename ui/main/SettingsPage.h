#pragma once

#include "store/AppSettings.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QPushButton;
class AlertBox;
class HelpLink;

/// The page "Настройки": program options on the inner pages "Общие", "Отладка" and "Оповещения".
class SettingsPage final : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsPage(QWidget* parent = nullptr);

    MainOptions options() const;
    /// Sets the controls in the order of the settings file and runs the click rules where it says.
    void setOptions(const MainOptions& options);

    void ShowConfMsgCBClick();
    void SoundAlertCBClick();
    void AutoStartCBClick();
    void SpeedButton4Click();
    void SpeedButton9Click();

    QTabWidget* SettingsPC;
    QCheckBox* AutoStartCB;
    QRadioButton* AsServiceRB;
    QRadioButton* AsProgramRB;
    QLineEdit* PathTo1CEdit;
    QToolButton* SpeedButton4;
    QCheckBox* MinimizeConfCB;
    QCheckBox* DetailMesCB;
    QCheckBox* NoClose1CCB;
    QCheckBox* ShowConfMsgCB;
    QCheckBox* ConfErrOnlyShowCB;
    QCheckBox* AutoOffCB;
    QCheckBox* SaveLogCB;
    QCheckBox* ShowInTrayCB;
    QCheckBox* SoundAlertCB;
    QSpinBox* SoundTimeoutSE;
    QLabel* SoundFileLabel;
    QLineEdit* SoundFilenameEdit;
    QToolButton* SpeedButton9;
    QPushButton* SpeedButton10; ///< "Прослушать"
    HelpLink* Help;
    QLineEdit* WinePrefixEdit;
    QToolButton* WinePrefixBtn;
    QLineEdit* WineCommandEdit;

    void WinePrefixBtnClick();
    AlertBox* Alert; ///< on the inner page "Оповещения"

Q_SIGNALS:
    /// Any option of MainOptions changed, by the user or by code.
    void optionsChanged();

private:
    /// What setOptions() was given: the options this page has no control for come back unchanged.
    MainOptions m_kept;
};
