#pragma once

#include <QLabel>

/// The "Помощь" link of a page: a hand-cursor label that asks for one help page.
class HelpLink final : public QLabel
{
    Q_OBJECT

public:
    /// page: the file under the help folder, for example "index.html".
    HelpLink(QString page, QWidget* parent);

    const QString& page() const { return m_page; }

Q_SIGNALS:
    void helpRequested(const QString& page);

private:
    QString m_page;
};
