#pragma once

#include "store/AppSettings.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimeEdit;
class QToolButton;
class HelpLink;

/// The page "Архивация": which base to archive, with which 1C user, where the archives go, and when
/// automatic archiving runs (section Arc of the settings file).
class ArchivePage final : public QWidget
{
    Q_OBJECT

public:
    explicit ArchivePage(QWidget* parent = nullptr);

    ArcOptions values() const;
    /// Sets the controls in the order of the settings file, filling the base choice after the path.
    void setValues(const ArcOptions& values);

    /// Offers the bases registered with 1C and selects the remembered base path.
    void FillArcBases();
    /// The path-change rule: the storage kind of the typed base, which becomes the remembered path.
    void OneSPathCBChange();
    void ArcDBAutoCBClick();
    void ArcDayRBClick();
    void SpeedButton11Click();
    void SpeedButton12Click();
    /// The moment of the last automatic archiving (invalid or the zero date-time: never, "никогда"),
    /// shown in LastArcLabel.
    void setLastArc(const QDateTime& moment);
    /// The line that ended the last archive run, red for an error, as the history shows it.
    void showArcResult(const QString& line, bool isError);
    const QString& rememberedPath() const { return m_dbPath; }

    QComboBox* OneSPathCB;
    QToolButton* SpeedButton11;
    QLabel* TypeDBLabel;
    QLabel* Label53;
    QLineEdit* ArcLoginEdit;
    QLineEdit* ArcPswEdit;
    QLineEdit* ArcPathEdit;
    QToolButton* SpeedButton12;
    QPushButton* ArcDBBtn;
    QLabel* ArcStatusLabel;
    /// The result line of the last archive run since the start; empty before one.
    QLabel* ArcResultLabel;
    QCheckBox* ArcDBAutoCB;
    QRadioButton* ArcDayRB;
    QComboBox* ArcDayCB;
    QTimeEdit* ArcDayTimeDTP;
    QRadioButton* ArcMonthRB;
    QSpinBox* ArcMonthDaySE;
    QLabel* Label20;
    QTimeEdit* ArcMonthTimeDTP;
    QLabel* Label21;
    QLabel* LastArcLabel;
    HelpLink* Help;
    /// "Хранить архивов": how many archives the folder keeps after a passing run, 0 = all.
    QSpinBox* ArcKeepSE;

    /// Where the page learns which 1C lists the bases (a native one or a Windows one under Wine).
    void setOptionsSource(std::function<MainOptions()> source) { m_options = std::move(source); }

Q_SIGNALS:
    /// A setting of the page has changed, whoever changed it.
    void valuesChanged();

protected:
    bool event(QEvent* event) override;

private:
    QString m_dbPath;
    QDateTime m_lastArc;
    std::function<MainOptions()> m_options;
};
