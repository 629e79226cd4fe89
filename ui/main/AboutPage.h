#pragma once

#include <QWidget>

/// The page "О программе".
class AboutPage final : public QWidget
{
    Q_OBJECT

public:
    explicit AboutPage(QWidget* parent = nullptr);
};
