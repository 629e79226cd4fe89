#pragma once

#include <memory>

class QWidget;
class TDescConfForm;
class THelpForm;
class TItemEditForm;
class TTimeBorderForm;

/// The windows that are created once at program start and reused by every exchange dialog (and the
/// help window by the other parts of the program).
class ExchangeWindows final
{
public:
    /// Creates the snippet window, the help window, the time-window dialog and the mailbox dialog.
    ExchangeWindows();
    ~ExchangeWindows();
    ExchangeWindows(const ExchangeWindows&) = delete;
    ExchangeWindows& operator=(const ExchangeWindows&) = delete;

    THelpForm* help() const { return m_help.get(); }
    TDescConfForm* descConf() const { return m_descConf.get(); }
    TTimeBorderForm* timeBorder() const { return m_timeBorder.get(); }
    TItemEditForm* itemEdit() const { return m_itemEdit.get(); }

private:
    std::unique_ptr<TDescConfForm> m_descConf;
    std::unique_ptr<THelpForm> m_help;
    std::unique_ptr<TTimeBorderForm> m_timeBorder;
    std::unique_ptr<TItemEditForm> m_itemEdit;
};
