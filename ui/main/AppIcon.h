#pragma once

#include <QIcon>

/// The program's icon, drawn at run time so that it needs no image files or plugins.
class AppIcon final
{
public:
    static QIcon icon();
};
