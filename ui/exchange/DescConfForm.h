#pragma once

#include <QDialog>
#include <QStringList>

/// The window with the lines a 1C configuration needs in its global module so that it honours the
/// stop file of an exclusive load. Created at start, reused, shown modally, closed by Esc.
class TDescConfForm final : public QDialog
{
    Q_OBJECT

public:
    explicit TDescConfForm(QWidget* parent = nullptr);

    /// The snippet, one entry per line.
    static QStringList snippetLines();
    /// Shows the window modally.
    void showSnippet();
};
