#pragma once

#include <QPixmap>

/// The round blue "?" that stands beside the "Помощь" links of the dialogs.
class QuestionIcon final
{
public:
    static QPixmap pixmap(int size, qreal ratio);
};
