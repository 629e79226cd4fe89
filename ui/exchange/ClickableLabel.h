#pragma once

#include <QLabel>

/// A label that acts as a link or an icon button: hand cursor, clicked on a left-button release.
class ClickableLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit ClickableLabel(QWidget* parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
