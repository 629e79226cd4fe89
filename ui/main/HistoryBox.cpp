/*
 * Lays out the search row, the history view and the side buttons, then wires them so that LogRE
 * does the searching and this box only shows the outcome. The text, the errors-only tick and find
 * requests go straight to LogRE's slots; LogRE answers with findsChanged, and showFinds reads its
 * search and current find to set the find buttons and the counter. The save, clear and folder
 * buttons get no connection here.
 */
#include "ui/main/HistoryBox.h"

#include "ui/main/HistoryView.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton* toolButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon, const QString& hint)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(parent->style()->standardIcon(icon));
    button->setAutoRaise(true);
    button->setToolTip(hint);
    return button;
}

} // namespace

HistoryBox::HistoryBox(HistoryLines& lines, QWidget* parent)
    : QGroupBox(QStringLiteral("История обмена"), parent)
{
    setObjectName(QStringLiteral("HistoryGB"));
    auto* row = new QHBoxLayout(this);
    auto* main = new QVBoxLayout;
    auto* searchRow = new QHBoxLayout;
    auto* searchLabel = new QLabel(QStringLiteral("&Найти:"), this);
    searchLabel->setObjectName(QStringLiteral("SearchLabel"));
    SearchEdit = new QLineEdit(this);
    SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
    SearchEdit->setClearButtonEnabled(true);
    SearchEdit->setPlaceholderText(QStringLiteral("текст (Ctrl+F)"));
    SearchEdit->setToolTip(
        QStringLiteral("Enter - следующее совпадение, Shift+Enter - предыдущее, Esc - очистить"));
    // The buddy makes Alt with the label's underlined letter move the focus to the field.
    searchLabel->setBuddy(SearchEdit);
    FindPrevBtn = toolButton(
        this, "FindPrevBtn", QStyle::SP_ArrowUp, QStringLiteral("Предыдущее совпадение (Shift+F3)"));
    FindNextBtn
        = toolButton(this, "FindNextBtn", QStyle::SP_ArrowDown, QStringLiteral("Следующее совпадение (F3)"));
    FoundLabel = new QLabel(this);
    FoundLabel->setObjectName(QStringLiteral("FoundLabel"));
    // Room for "9999 из 9999" without the row jumping as the count changes.
    FoundLabel->setMinimumWidth(
        FoundLabel->fontMetrics().horizontalAdvance(QStringLiteral("не найдено")) + 4);
    ErrorsOnlyCB = new QCheckBox(QStringLiteral("только &ошибки"), this);
    ErrorsOnlyCB->setObjectName(QStringLiteral("ErrorsOnlyCB"));
    searchRow->addWidget(searchLabel);
    searchRow->addWidget(SearchEdit, 1);
    searchRow->addWidget(FindPrevBtn);
    searchRow->addWidget(FindNextBtn);
    searchRow->addWidget(FoundLabel);
    searchRow->addWidget(ErrorsOnlyCB);
    main->addLayout(searchRow);
    LogRE = new HistoryView(lines, this);
    LogRE->setObjectName(QStringLiteral("LogRE"));
    LogRE->setMinimumHeight(60);
    main->addWidget(LogRE, 1);
    row->addLayout(main, 1);

    auto* buttons = new QVBoxLayout;
    SaveLogBtn = toolButton(
        this, "SaveLogBtn", QStyle::SP_DialogSaveButton, QStringLiteral("Сохранить историю обмена в файл"));
    ClearLogBtn = toolButton(
        this, "ClearLogBtn", QStyle::SP_DialogResetButton, QStringLiteral("Очистить историю обмена"));
    OpenLogsBtn
        = toolButton(this, "OpenLogsBtn", QStyle::SP_DirOpenIcon, QStringLiteral("Открыть папку журналов"));
    buttons->addWidget(SaveLogBtn);
    buttons->addWidget(ClearLogBtn);
    buttons->addWidget(OpenLogsBtn);
    buttons->addStretch(1);
    row->addLayout(buttons);

    // The connections need both LogRE and the search widgets to exist, so they come after the
    // layout is built. A change of the text is handed on at once, without waiting for Enter.
    connect(SearchEdit, &QLineEdit::textChanged, LogRE, &HistoryView::setSearchText);
    connect(FindNextBtn, &QToolButton::clicked, LogRE, &HistoryView::findNext);
    connect(FindPrevBtn, &QToolButton::clicked, LogRE, &HistoryView::findPrevious);
    connect(ErrorsOnlyCB, &QCheckBox::toggled, LogRE, &HistoryView::setErrorsOnly);
    connect(LogRE, &HistoryView::findsChanged, this, &HistoryBox::showFinds);
    // Enter and Esc in the field reach eventFilter before the line edit sees them.
    SearchEdit->installEventFilter(this);

    // The usual keys of a search, wherever the focus is in the window.
    const auto shortcut = [this](const QKeySequence& keys, auto slot) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        // A QAction's shortcut works only once the action is added to a widget.
        addAction(action);
    };
    shortcut(QKeySequence::Find, [this] {
        SearchEdit->setFocus(Qt::ShortcutFocusReason);
        // Selecting the old text lets typing replace it at once.
        SearchEdit->selectAll();
    });
    shortcut(QKeySequence::FindNext, [this] { LogRE->findNext(); });
    shortcut(QKeySequence::FindPrevious, [this] { LogRE->findPrevious(); });
    // Sets the counter and both find buttons before the first findsChanged arrives.
    showFinds();
}

bool HistoryBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == SearchEdit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Key_Return is the main key and Key_Enter the one on the keypad.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier)
                LogRE->findPrevious();
            else
                LogRE->findNext();
            // Returning true ends the event here, so the line edit does not handle Enter as well.
            return true;
        }
        // Esc clears a search; with none, it goes on to the window.
        if (key->key() == Qt::Key_Escape && !SearchEdit->text().isEmpty()) {
            // Clearing emits textChanged, so LogRE is given the empty search text too.
            SearchEdit->clear();
            return true;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

void HistoryBox::showFinds()
{
    const HistorySearch& search = LogRE->search();
    const qsizetype total = search.matches().size();
    const bool searching = !search.text().isEmpty();
    FindPrevBtn->setEnabled(total > 0);
    FindNextBtn->setEnabled(total > 0);
    // An empty search text has no matches either, so it has to be tested first, or the label would
    // say "не найдено". With matches in rows 4, 9 and 12 and the current find at 9, ordinal gives
    // 2 and the label reads "2 из 3". When the current find is not among them, ordinal gives 0 and
    // only the total is shown, "найдено: 3".
    if (!searching)
        FoundLabel->clear();
    else if (total == 0)
        FoundLabel->setText(QStringLiteral("не найдено"));
    else if (const qsizetype at = search.ordinal(LogRE->currentFind()); at > 0)
        FoundLabel->setText(QStringLiteral("%1 из %2").arg(at).arg(total));
    else
        FoundLabel->setText(QStringLiteral("найдено: %1").arg(total));
}
