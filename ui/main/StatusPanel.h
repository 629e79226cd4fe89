#pragma once

#include <QLabel>

/// A framed panel of the status bar: as wide as its text when the bar has the room, never narrower than
/// its set width, and cut with "…" (the whole text in its tip) only when the window is too narrow for it.
class StatusPanel final : public QLabel
{
    Q_OBJECT

public:
    /// minimumWidth: the least width, widened to what text needs.
    StatusPanel(const QString& text, int minimumWidth, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    /// The text does not fit and is shown cut.
    bool isElided() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int textWidth() const;

    int m_minimumWidth;
};
