#pragma once

#include "store/AppSettings.h"

#include <QDialog>

class QTableWidget;

/// The per-code mailbox table of a central base that sends by e-mail: one row per code, its address
/// beside it. Created at start and reused; the table is refilled on every call.
class TItemEditForm final : public QDialog
{
    Q_OBJECT

public:
    explicit TItemEditForm(QWidget* parent = nullptr);

    /// Shows the codes of `codes` ("," between them) with the addresses of `mailboxes` in the same
    /// order, over `over` when given. On OK the addresses, joined by ", ", replace `mailboxes` and the
    /// result is true.
    bool EditMailboxes(const QString& codes, QString& mailboxes, const QWidget* over = nullptr);

    QTableWidget* table() const { return m_table; }

    /// For the settings file's section ItemEditForm.
    WindowPlacement placement() const;
    bool isNormalPlacement() const;
    void applyPlacement(const WindowPlacement& placement);

    /// The entries of a ","-separated text as the table takes them: an empty tail gives no entry.
    static QStringList splitEntries(const QString& text);

private:
    QTableWidget* m_table;
};
