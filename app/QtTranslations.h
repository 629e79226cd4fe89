#pragma once

class QCoreApplication;

/// Qt's own texts in Russian (Yes/No, OK, Cancel, the file and folder dialogs), like the rest of the
/// program, whatever the machine's language.
class QtTranslations final
{
public:
    /// Makes Russian the default locale and loads Qt's Russian translations into app; false when they
    /// are not installed (Qt's texts then stay English).
    static bool install(QCoreApplication& app);
};
