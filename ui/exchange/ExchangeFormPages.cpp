// The controls of the exchange dialog and their layout.
#include "platform/FtpEncryption.h"
#include "ui/exchange/ClickableLabel.h"
#include "ui/exchange/DialogButtonRow.h"
#include "ui/exchange/DialogKeys.h"
#include "ui/exchange/EncryptionList.h"
#include "ui/exchange/ExchangeForm.h"
#include "ui/exchange/QuestionIcon.h"
#include "ui/exchange/TimeSetupForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kDefaultPathHint = QStringLiteral("Путь по умолчанию");
const QString kChoosePathHint = QStringLiteral("Выбрать путь");
// The arrow in the text points at the question icon, which buildReceivePage places to the right of
// the two check boxes carrying this hint.
const QString kConfigHint = QStringLiteral("Смотрите как подстроить конфигурацию (?)------>");
const QString kIgnoreNote
    = QStringLiteral("Можно вносить как файл, так и маску. Каждый файл (маска) в новой строке.");

// The position in this list becomes the combo box index, and problems() takes type 0 as no proxy.
// The first entry therefore has to stay first, and an entry put in the middle would shift the
// numbers of those after it.
QStringList proxyKinds()
{
    return {
        QStringLiteral("Без прокси"),
        QStringLiteral("UserSite (Послать команду USER user@hostname)"),
        QStringLiteral("Site (Послать команду SITE (с входом в систему))"),
        QStringLiteral("Open (Послать команду OPEN)"),
        QStringLiteral("UserPass (USER user@firewalluser@hostname / PASS pass@firewallpass)"),
        QStringLiteral("Transparent (Прозрачный)"),
    };
}

QRadioButton* makeRadio(const char* name, const QString& text, QWidget* parent)
{
    auto* radio = new QRadioButton(text, parent);
    radio->setObjectName(QString::fromLatin1(name));
    return radio;
}

QCheckBox* makeCheck(const char* name, const QString& text, QWidget* parent)
{
    auto* check = new QCheckBox(text, parent);
    check->setObjectName(QString::fromLatin1(name));
    return check;
}

QTabWidget* makeTabs(const char* name, QWidget* parent)
{
    auto* tabs = new QTabWidget(parent);
    tabs->setObjectName(QString::fromLatin1(name));
    return tabs;
}

// The parent given here is provisional: addTab() later moves the page into the stack inside the
// tab widget. Controls created on the page move with it.
QWidget* makePage(const char* name, QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QString::fromLatin1(name));
    return page;
}

// A field with the buttons that belong to it, side by side.
QHBoxLayout* row(std::initializer_list<QWidget*> widgets, int stretchOf = 0)
{
    // The layout has no parent yet, so the caller must hand it to addLayout(), which takes
    // ownership. The widgets belong to their page already and are only arranged here.
    auto* layout = new QHBoxLayout;
    layout->setSpacing(2);
    int index = 0;
    // The widget at position stretchOf gets stretch 1 and the others 0. By default an edit
    // followed by two buttons gets 1, 0, 0, so the edit takes the spare width. Counting starts at
    // 0, so -1 matches no widget and all keep their natural width; callers then append a stretch
    // of their own.
    for (QWidget* widget : widgets)
        layout->addWidget(widget, index++ == stretchOf ? 1 : 0);
    return layout;
}

} // namespace

QLineEdit* TExchangeForm::makeEdit(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QLineEdit* TExchangeForm::makePassword(const char* name, QWidget* parent)
{
    QLineEdit* edit = makeEdit(name, parent);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// The pattern lets only digits be typed, but sets no limit on length or value: an empty field and
// 70000 both pass. The range is left to problems(). The validator filters typing and not
// setText(), and it is owned by the edit, so it goes with it.
QLineEdit* TExchangeForm::makePort(const char* name, QWidget* parent)
{
    QLineEdit* edit = makeEdit(name, parent);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->setMaximumWidth(80);
    return edit;
}

// The range also applies to values set from code: setValue() moves a number outside it to the
// nearest bound without a word. A stored timeout of 0, for example, would show as 2 in a box whose
// range starts at 2.
QSpinBox* TExchangeForm::makeSpin(const char* name, int minimum, int maximum, QWidget* parent)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(minimum, maximum);
    spin->setMinimumWidth(80);
    return spin;
}

// Besides making the label, it enters the pair in m_labels with the field as the key. The field
// must therefore exist before its caption is made, which is why the page builders create their
// controls first and lay them out afterwards.
QLabel* TExchangeForm::caption(const QString& text, QWidget* field, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(field);
    m_labels.insert(field, label);
    return label;
}

// Wrapping makes the label's height depend on its width, the case fixSize() has to measure for.
// Some callers pass an empty text and keep the pointer, so that the text can be set later.
QLabel* TExchangeForm::note(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// The dots are the face for choosing something; buttons that put in a default value replace them
// with a down arrow right after the call.
QToolButton* TExchangeForm::makeToolButton(const char* name, const QString& hint, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(hint);
    button->setText(QStringLiteral("…"));
    return button;
}

// Must run after buildPages(), since it needs the layout and the tabs. It switches through the
// pages for real, measures the dialog in each state and leaves the tab widgets on their first
// page.
void TExchangeForm::fixSize()
{
    // Word-wrapped notes make a page's height depend on which inner pages are shown; the window keeps
    // one size, the largest any combination of pages needs.
    QSize size;
    // The size starts out invalid at -1 by -1, so the first hint replaces it; after that width and
    // height grow separately. Hints of 600 by 400 and 580 by 450 give 600 by 450, large enough for
    // both although no single page asked for it.
    const auto measure = [&] {
        QLayout* box = layout();
        // Drops the cached hints, which could still describe the page shown before the switch.
        box->invalidate();
        QSize hint = box->totalSizeHint();
        // The plain hint may be too low for wrapped text at that width, so the larger height wins:
        // a hint of 600 by 400 whose text needs 430 at width 600 counts as 600 by 430.
        if (box->hasHeightForWidth())
            hint.setHeight(qMax(hint.height(), box->totalHeightForWidth(hint.width())));
        size = size.expandedTo(hint);
    };
    // The search is recursive and returns one flat list: the outer tabs, the tabs on its pages and
    // the FTP tabs within those. The loops below recover the nesting by asking which page contains
    // which tabs.
    const QList<QTabWidget*> tabs = findChildren<QTabWidget*>();
    for (int page = 0; page < m_pageControl->count(); ++page) {
        m_pageControl->setCurrentIndex(page);
        // Covers pages without tabs of their own, such as «1С», for which the inner loop finds
        // nothing.
        measure();
        for (QTabWidget* inner : tabs) {
            // Containment counts at any depth, so the FTP tabs of a direction pass this test too
            // and are walked twice: as nested tabs under «FTP», and again by themselves. The
            // second walk costs time but cannot shrink the result. For «Загрузка» this makes eight
            // measurements: one for the page, one for mail, two plus one for FTP, one for the
            // folder and two for the repeat.
            if (inner == m_pageControl || !m_pageControl->widget(page)->isAncestorOf(inner))
                continue;
            for (int i = 0; i < inner->count(); ++i) {
                inner->setCurrentIndex(i);
                for (QTabWidget* nested : tabs) {
                    if (!inner->widget(i)->isAncestorOf(nested))
                        continue;
                    // Here the outer, inner and nested pages are all current at once, so the real
                    // combination is measured, for example «Загрузка», «FTP», «Прокси».
                    for (int j = 0; j < nested->count(); ++j) {
                        nested->setCurrentIndex(j);
                        measure();
                    }
                    // Going back to the first page keeps a tall nested page from staying selected
                    // after its turn.
                    nested->setCurrentIndex(0);
                }
                // For a page with nested tabs this repeats their first page; for one without, such
                // as mail, it is the measurement that counts.
                measure();
            }
            inner->setCurrentIndex(0);
        }
    }
    m_pageControl->setCurrentIndex(0);
    // Sets minimum and maximum alike, so the user cannot resize the dialog. A control added or a
    // text made longer after this call has to fit the size already fixed.
    setFixedSize(size);
}

// Creates the controls, lays them out and connects them, but loads no record. Signals are
// connected page by page while later pages do not exist yet, so the builders must not change a
// control whose slot reaches into another page.
void TExchangeForm::buildPages()
{
    setObjectName(QStringLiteral("ExchangeForm"));
    // An explicit list replaces the default title bar: a title, the system menu and a close
    // button, with no minimise, maximise or context help button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    // The name stands above the tabs and so stays visible whichever page is open.
    m_nameEdit = makeEdit("NameEdit", this);
    auto* top = new QHBoxLayout;
    top->addWidget(caption(QStringLiteral("Имя:"), m_nameEdit, this));
    top->addWidget(m_nameEdit, 1);

    m_pageControl = makeTabs("PageControl1", this);
    // Alt and a letter opens a page.
    m_pageControl->addTab(buildOneSPage(), QStringLiteral("&1С"));
    m_pageControl->addTab(buildConnectionPage(), QStringLiteral("&Подключение"));
    m_pageControl->addTab(buildReceivePage(), QStringLiteral("&Загрузка"));
    m_pageControl->addTab(buildSendPage(), QStringLiteral("&Выгрузка"));
    m_pageControl->addTab(buildSchedulePage(), QStringLiteral("&Расписание"));
    // «В» already opens «Выгрузка», so this page answers to its third letter, «е». The letters
    // have to stay distinct, or Alt and the letter would no longer lead straight to one page.
    m_pageControl->addTab(buildInjectionPage(), QStringLiteral("Вн&едрение"));
    m_pageControl->setCurrentIndex(0);

    // Giving the dialog as parent installs this as its layout, the one fixSize() gets from
    // layout().
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_pageControl, 1);
    layout->addLayout(DialogButtonRow::build(this, QStringLiteral("HelpLabel"), [this] { showHelp(); }));

    DialogKeys::install(this);
}

QWidget* TExchangeForm::buildOneSPage()
{
    QWidget* page = makePage("OneSPage", this);
    // Qt's default Tab order follows the order in which controls are created, not their place in
    // the grid, so moving one of these lines also changes the keyboard path through the page.
    m_oneSPathCB = new QComboBox(page);
    m_oneSPathCB->setObjectName(QStringLiteral("OneSPathCB"));
    m_oneSPathCB->setEditable(true);
    // Enter in the edit part does not add the typed path to the list.
    m_oneSPathCB->setInsertPolicy(QComboBox::NoInsert);
    // Together with the minimum of 20 characters, this bases the width on a fixed length instead
    // of the longest path in the list. Otherwise one long path could widen the dialog when
    // fixSize() measures it.
    m_oneSPathCB->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_oneSPathCB->setMinimumContentsLength(20);
    m_speedButton3 = makeToolButton("SpeedButton3", kChoosePathHint, page);
    // The question marks stand until applyTypeIndicator, connected below to changes of the path,
    // puts something else there.
    m_typeDBLabel = new QLabel(QStringLiteral("??"), page);
    m_typeDBLabel->setObjectName(QStringLiteral("TypeDBLabel"));
    m_typeDBLabel->setStyleSheet(QStringLiteral("color: navy; font-weight: bold;"));
    // Reserves the width of "DBF_" plus 8 pixels, so that a shorter text does not narrow the label
    // and shift the button and the path beside it.
    m_typeDBLabel->setMinimumWidth(
        m_typeDBLabel->fontMetrics().horizontalAdvance(QStringLiteral("DBF_")) + 8);
    m_oneSLoginEdit = makeEdit("OneSLoginEdit", page);
    m_oneSPswEdit = makePassword("OneSPswEdit", page);
    m_baseCodeEdit = makeEdit("BaseCodeEdit", page);
    m_oneSTimeoutSE = makeSpin("OneSTimeoutSE", 2, 999999, page);

    auto* grid = new QGridLayout(page);
    grid->addWidget(caption(QStringLiteral("Путь к конфигурации:"), m_oneSPathCB, page), 0, 0);
    grid->addLayout(row({ m_oneSPathCB, m_speedButton3, m_typeDBLabel }), 0, 1);
    grid->addWidget(
        note(QStringLiteral("Путь к ИБ не должен оканчиваться на слеш. Например, c:\\Bases1C\\Trade"), page),
        1, 1);
    grid->addWidget(caption(QStringLiteral("Имя пользователя:"), m_oneSLoginEdit, page), 2, 0);
    grid->addWidget(m_oneSLoginEdit, 2, 1);
    grid->addWidget(caption(QStringLiteral("Пароль:"), m_oneSPswEdit, page), 3, 0);
    grid->addWidget(m_oneSPswEdit, 3, 1);
    grid->addWidget(caption(QStringLiteral("Код(ы) ИБ:"), m_baseCodeEdit, page), 4, 0);
    grid->addWidget(m_baseCodeEdit, 4, 1);
    grid->addWidget(
        note(QStringLiteral("Если это настройка для периферийной ИБ то поле не нужно заполнять. Для "
                            "центральной ИБ нужно указать код или несколько кодов разделенных знаком "
                            "\",\". Если указанно несколько кодов то подразумевается что файлы "
                            "загрузки/выгрузки расположены в папках PC, CP информационной базы."),
            page),
        5, 1);
    grid->addWidget(caption(QStringLiteral("Таймаут ожидания::"), m_oneSTimeoutSE, page), 6, 0);
    QLabel* timeoutNote
        = note(QStringLiteral(
                   "Время (в минутах), в течении которого будет ожидаться выгрузки/загрузки данных из 1С."),
            page);
    // Position 1 is the note, which therefore takes the spare width and wraps beside the spin box,
    // while the box stays narrow.
    grid->addLayout(row({ m_oneSTimeoutSE, timeoutNote }, 1), 6, 1);
    // Row 7 holds nothing; it takes the spare height and so keeps the rows above it together at
    // the top.
    grid->setRowStretch(7, 1);
    grid->setColumnStretch(1, 1);

    connect(m_speedButton3, &QToolButton::clicked, this, &TExchangeForm::chooseOneSPath);
    // This signal comes for typing as well as for a path picked from the list, so both refresh the
    // type label.
    connect(m_oneSPathCB, &QComboBox::editTextChanged, this, &TExchangeForm::applyTypeIndicator);
    // textChanged is also emitted when code sets a different text, so filling in the codes runs
    // all three methods. Two of them also serve the receive and send pages, which are built later;
    // that works because nothing sets this text while the pages are being built.
    connect(m_baseCodeEdit, &QLineEdit::textChanged, this, [this] {
        applyHints();
        applyReceiveRules();
        applySendRules();
    });
    return page;
}

QWidget* TExchangeForm::buildConnectionPage()
{
    QWidget* page = makePage("ConnPage", this);
    m_autoConnCB = makeCheck("AutoConnCB", QStringLiteral("Подключать соединение"), page);
    m_autoConnsCB = new QComboBox(page);
    m_autoConnsCB->setObjectName(QStringLiteral("AutoConnsCB"));
    m_connLoginEdit = makeEdit("ConnLoginEdit", page);
    m_connPswEdit = makePassword("ConnPswEdit", page);
    m_autoDisConnCB = makeCheck("AutoDisConnCB", QStringLiteral("Отключать соединение"), page);
    m_autoDisConnsCB = new QComboBox(page);
    m_autoDisConnsCB->setObjectName(QStringLiteral("AutoDisConnsCB"));

    // The check boxes, lists and edits were created on the page itself. Adding them to a layout
    // that belongs to a group box makes that box their parent.
    auto* up = new QGroupBox(page);
    auto* upGrid = new QGridLayout(up);
    upGrid->addWidget(m_autoConnCB, 0, 0, 1, 2);
    upGrid->addWidget(m_autoConnsCB, 1, 0, 1, 2);
    upGrid->addWidget(caption(QStringLiteral("Имя:"), m_connLoginEdit, up), 2, 0);
    upGrid->addWidget(m_connLoginEdit, 2, 1);
    upGrid->addWidget(caption(QStringLiteral("Пароль:"), m_connPswEdit, up), 3, 0);
    upGrid->addWidget(m_connPswEdit, 3, 1);
    upGrid->setColumnStretch(1, 1);
    auto* down = new QGroupBox(page);
    auto* downGrid = new QVBoxLayout(down);
    downGrid->addWidget(m_autoDisConnCB);
    downGrid->addWidget(m_autoDisConnsCB);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(up);
    layout->addWidget(down);
    layout->addStretch();

    // clicked comes only from the user, not from setChecked(). Code that sets these boxes has to
    // call applyConnectionRules itself.
    connect(m_autoConnCB, &QCheckBox::clicked, this, &TExchangeForm::applyConnectionRules);
    connect(m_autoDisConnCB, &QCheckBox::clicked, this, &TExchangeForm::applyConnectionRules);
    return page;
}

QWidget* TExchangeForm::buildReceivePage()
{
    QWidget* page = makePage("RecPage", this);
    m_recDirEdit = makeEdit("RecDirEdit", page);
    m_speedButton4 = makeToolButton("SpeedButton4", kDefaultPathHint, page);
    m_speedButton4->setText(QStringLiteral("▼"));
    m_speedButton2 = makeToolButton("SpeedButton2", kChoosePathHint, page);
    m_recDelFileCB = makeCheck("RecDelFileCB", QStringLiteral("Удалять файл/письмо после загрузки"), page);
    m_recCheckOldFileCB = makeCheck("RecCheckOldFileCB", QStringLiteral("Проверят возраст файла"), page);
    m_recMailRB = makeRadio("RecMailRB", QStringLiteral("По почте"), page);
    m_recFTPRB = makeRadio("RecFTPRB", QStringLiteral("По FTP"), page);
    m_recLocalRB = makeRadio("RecLocalRB", QStringLiteral("Локально"), page);
    // The group makes the three buttons exclusive and gives them the ids 1 to 3, the numbers
    // problems() tests as transports. None is checked here, and until one is, checkedId() returns
    // -1.
    m_recTransport = new QButtonGroup(page);
    m_recTransport->addButton(m_recMailRB, 1);
    m_recTransport->addButton(m_recFTPRB, 2);
    m_recTransport->addButton(m_recLocalRB, 3);

    auto* top = new QGridLayout;
    top->addWidget(caption(QStringLiteral("Ложить в каталог:"), m_recDirEdit, page), 0, 0);
    top->addLayout(row({ m_recDirEdit, m_speedButton4, m_speedButton2 }), 0, 1);
    top->addWidget(
        note(QStringLiteral(
                 "Путь к каталогу не должен оканчиваться на слеш. Например, c:\\Bases1C\\Trade\\PC"),
            page),
        1, 1);
    top->setColumnStretch(1, 1);
    auto* checks = new QHBoxLayout;
    checks->addWidget(m_recDelFileCB);
    checks->addWidget(m_recCheckOldFileCB);
    checks->addStretch();
    auto* transports = new QHBoxLayout;
    transports->addWidget(m_recMailRB);
    transports->addWidget(m_recFTPRB);
    transports->addWidget(m_recLocalRB);
    transports->addStretch();

    // The tabs are added in the order of the transport ids, so a tab index is the id less one: FTP
    // has id 2 and tab 1. Keep both orders in step.
    m_recPages = makeTabs("RecPageControl", page);
    // Mail.
    QWidget* mail = makePage("RecMailPage", m_recPages);
    m_recPopEdit = makeEdit("RecPopEdit", mail);
    m_recPortEdit = makePort("RecPortEdit", mail);
    m_recLoginEdit = makeEdit("RecLoginEdit", mail);
    m_recPswEdit = makePassword("RecPswEdit", mail);
    m_recHeaderEdit = makeEdit("RecHeaderEdit", mail);
    // An age limit in days, as the label after it says; 0 cannot be entered.
    m_recOldSE = makeSpin("RecOldSE", 1, 365, mail);
    m_recOldDaysLabel = new QLabel(QStringLiteral("дней"), mail);
    m_recTLSCB = EncryptionList::make("RecTLSCB", mail);
    m_speedButton10 = makeToolButton("SpeedButton10", QStringLiteral("Порт по умолчанию"), mail);
    m_speedButton10->setText(QStringLiteral("▼"));
    // Left without text here; applyPortNotes is connected to the encryption list at the end of
    // this method.
    m_recPortNote = new QLabel(mail);
    m_recPortNote->setObjectName(QStringLiteral("RecPortNote"));
    auto* mailGrid = new QGridLayout(mail);
    mailGrid->addWidget(caption(QStringLiteral("Адрес сервера POP:"), m_recPopEdit, mail), 0, 0);
    mailGrid->addWidget(m_recPopEdit, 0, 1);
    mailGrid->addWidget(caption(QStringLiteral("Порт:"), m_recPortEdit, mail), 0, 2);
    mailGrid->addLayout(row({ m_recPortEdit, m_speedButton10, m_recPortNote }), 0, 3);
    mailGrid->addWidget(caption(QStringLiteral("Шифрование:"), m_recTLSCB, mail), 1, 0);
    // With -1 the list gets no stretch, and the empty stretch added next takes the spare width, so
    // the list is not drawn out across the column.
    auto* encryption = row({ m_recTLSCB }, -1);
    encryption->addStretch();
    mailGrid->addLayout(encryption, 1, 1);
    mailGrid->addWidget(caption(QStringLiteral("Имя:"), m_recLoginEdit, mail), 2, 0);
    mailGrid->addWidget(m_recLoginEdit, 2, 1);
    mailGrid->addWidget(caption(QStringLiteral("Пароль:"), m_recPswEdit, mail), 2, 2);
    mailGrid->addWidget(m_recPswEdit, 2, 3);
    mailGrid->addWidget(caption(QStringLiteral("Соответствие:"), m_recHeaderEdit, mail), 3, 0);
    mailGrid->addWidget(m_recHeaderEdit, 3, 1, 1, 3);
    mailGrid->addWidget(
        note(QStringLiteral("Желательно что бы соответствие совпадало с файлом, который мы получаем."), mail),
        4, 1, 1, 3);
    mailGrid->addWidget(caption(QStringLiteral("Возраст письма не старше:"), m_recOldSE, mail), 5, 0);
    auto* old = row({ m_recOldSE, m_recOldDaysLabel });
    old->addStretch();
    mailGrid->addLayout(old, 5, 1);
    mailGrid->setRowStretch(6, 1);
    mailGrid->setColumnStretch(1, 1);
    m_recPages->addTab(mail, QStringLiteral("Почта"));

    // FTP, with its own pages for the server and the proxy.
    m_recFtp = buildFtpPage(m_recPages, "Rec", "RecFtpLoginEdit", QStringLiteral("Брать файл из FTP:"));

    // Folder.
    QWidget* local = makePage("RecLocalPage", m_recPages);
    m_recLocalFileEdit = makeEdit("RecLocalFileEdit", local);
    m_recLocalHintEdit = note(QString(), local);
    m_recLocalHintEdit->setObjectName(QStringLiteral("RecLocalHintEdit"));
    auto* localGrid = new QGridLayout(local);
    localGrid->addWidget(caption(QStringLiteral("Брать файл из:"), m_recLocalFileEdit, local), 0, 0);
    localGrid->addWidget(m_recLocalFileEdit, 0, 1);
    localGrid->addWidget(m_recLocalHintEdit, 1, 1);
    localGrid->setRowStretch(2, 1);
    localGrid->setColumnStretch(1, 1);
    m_recPages->addTab(local, QStringLiteral("Локально"));

    m_recMonoCB
        = makeCheck("RecMonoCB", QStringLiteral("Запускать монопольно если в архиве есть MD-файл"), page);
    m_recMonoCB->setToolTip(kConfigHint);
    m_recHardFreeUsersCB = makeCheck(
        "RecHardFreeUsersCB", QStringLiteral("Впоследствии грубое отключение всех пользователей"), page);
    m_recHardFreeUsersCB->setToolTip(kConfigHint);
    m_image3 = new ClickableLabel(page);
    m_image3->setObjectName(QStringLiteral("Image3"));
    m_image3->setPixmap(QuestionIcon::pixmap(22, devicePixelRatioF()));
    m_image3->setToolTip(QStringLiteral("Описание подстройки конфигурации"));
    auto* mono = new QGridLayout;
    mono->addWidget(m_recMonoCB, 0, 0);
    mono->addWidget(m_recHardFreeUsersCB, 1, 0);
    // The icon spans the rows of both check boxes, and the empty column 2 takes the spare width.
    // That keeps the icon right beside the boxes, where the arrow in their hint points.
    mono->addWidget(m_image3, 0, 1, 2, 1, Qt::AlignLeft | Qt::AlignVCenter);
    mono->setColumnStretch(2, 1);

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addLayout(checks);
    layout->addLayout(transports);
    layout->addWidget(m_recPages, 1);
    layout->addLayout(mono);

    connect(m_speedButton4, &QToolButton::clicked, this, &TExchangeForm::defaultRecDir);
    connect(m_speedButton2, &QToolButton::clicked, this, &TExchangeForm::chooseRecDir);
    // Like clicked, buttonClicked reports only the user's choice. After checking a transport
    // button from code, the rules have to be applied by a separate call.
    connect(m_recTransport, &QButtonGroup::buttonClicked, this, &TExchangeForm::applyReceiveRules);
    // Unlike the button signals, currentIndexChanged also comes when code changes the index, so
    // setting another proxy type runs the rules by itself.
    connect(m_recFtp.proxyType, &QComboBox::currentIndexChanged, this, &TExchangeForm::applyReceiveRules);
    connect(m_recMonoCB, &QCheckBox::clicked, this, &TExchangeForm::applyReceiveRules);
    connect(m_image3, &ClickableLabel::clicked, this, &TExchangeForm::showDescConf);
    connect(m_speedButton10, &QToolButton::clicked, this, &TExchangeForm::defaultRecPort);
    // The two signals divide the work. activated comes only when the user picks an entry, even the
    // same one again, so setting the index from code does not run recEncryptionChosen.
    // currentIndexChanged comes for a change from either side and keeps the port notes current.
    // When the user picks a different entry, the notes are updated first and recEncryptionChosen
    // follows.
    connect(m_recTLSCB, &QComboBox::activated, this, &TExchangeForm::recEncryptionChosen);
    connect(m_recTLSCB, &QComboBox::currentIndexChanged, this, &TExchangeForm::applyPortNotes);
    return page;
}

// Builds the FTP tab for either direction, adds it to directionPages and returns the pointers to
// its controls; the widgets themselves belong to their pages. The login's object name is a
// separate parameter because it does not follow one pattern: "RecFtpLoginEdit" but
// "SendFTPLoginEdit".
TExchangeForm::FtpControls TExchangeForm::buildFtpPage(
    QTabWidget* directionPages, const char* prefix, const char* loginName, const QString& fileCaption)
{
    // Joins prefix and rest, so "Rec" and "FTPHostEdit" give "RecFTPHostEdit". The explicit
    // QByteArray forces a real byte array even where Qt's string builder makes the plus sign
    // return a lazy expression. The result is a temporary: constData() is valid only until the end
    // of the calling statement, which is enough because the makers copy the name into a QString.
    const auto name = [prefix](const char* rest) { return QByteArray(QByteArray(prefix) + rest); };
    // The braces set the pointers to null until each control is created below.
    FtpControls c {};
    QWidget* ftp = makePage(name("FTPPage").constData(), directionPages);
    c.pages = makeTabs(name("FTPPageControl").constData(), ftp);
    QWidget* ftpMain = makePage(name("FTPMainPage").constData(), c.pages);
    c.host = makeEdit(name("FTPHostEdit").constData(), ftpMain);
    // A spin box here, where the mail and proxy ports are text fields: it cannot be empty, and it
    // does accept 0.
    c.port = makeSpin(name("FTPPortSE").constData(), 0, 65535, ftpMain);
    c.login = makeEdit(loginName, ftpMain);
    c.password = makePassword(name("FTPPswEdit").constData(), ftpMain);
    c.file = makeEdit(name("FTPFileEdit").constData(), ftpMain);
    c.hint = note(QString(), ftpMain);
    c.hint->setObjectName(QString::fromLatin1(name("FTPHintEdit")));
    // usualPort below turns the index of this list straight into an FtpEncryption, so the order of
    // the entries has to agree with the values of that type.
    c.encryption = EncryptionList::makeFtp(name("FTPTLSCB").constData(), ftpMain);
    c.portButton
        = makeToolButton(name("FTPPortBtn").constData(), QStringLiteral("Порт по умолчанию"), ftpMain);
    c.portButton->setText(QStringLiteral("▼"));
    c.passive = makeCheck(name("FTPPassiveCB").constData(), QStringLiteral("Пассивный режим"), ftpMain);
    auto* ftpGrid = new QGridLayout(ftpMain);
    ftpGrid->addWidget(caption(QStringLiteral("Хост:"), c.host, ftpMain), 0, 0);
    ftpGrid->addWidget(c.host, 0, 1);
    ftpGrid->addWidget(caption(QStringLiteral("Порт:"), c.port, ftpMain), 0, 2);
    ftpGrid->addLayout(row({ c.port, c.portButton }), 0, 3);
    ftpGrid->addWidget(caption(QStringLiteral("Шифрование:"), c.encryption, ftpMain), 1, 0);
    auto* protection = row({ c.encryption, c.passive }, -1);
    // Index 1 lies between the list at 0 and the check box, so the 12 pixels separate the two.
    protection->insertSpacing(1, 12);
    protection->addStretch();
    ftpGrid->addLayout(protection, 1, 1, 1, 3);
    ftpGrid->addWidget(caption(QStringLiteral("Имя:"), c.login, ftpMain), 2, 0);
    ftpGrid->addWidget(c.login, 2, 1);
    ftpGrid->addWidget(caption(QStringLiteral("Пароль:"), c.password, ftpMain), 2, 2);
    ftpGrid->addWidget(c.password, 2, 3);
    ftpGrid->addWidget(caption(fileCaption, c.file, ftpMain), 3, 0);
    ftpGrid->addWidget(c.file, 3, 1, 1, 3);
    ftpGrid->addWidget(c.hint, 4, 1, 1, 3);
    ftpGrid->setRowStretch(5, 1);
    ftpGrid->setColumnStretch(1, 1);
    // The button puts the usual port of the chosen form; another form moves a port that is still
    // a usual one along and leaves one the user typed.
    const auto usualPort = [c] {
        // An index that stands for no known form falls back to the port for no encryption. The
        // lambda holds a copy of c as it is at this point: the port and the encryption list are
        // set, but the proxy pointers are still null, so neither this lambda nor the two slots
        // below may use them. Copying also keeps the pointers usable after the method has
        // returned.
        return int(
            ftpPort(ftpEncryptionFromValue(c.encryption->currentIndex()).value_or(FtpEncryption::None)));
    };
    connect(c.portButton, &QToolButton::clicked, this, [c, usualPort] { c.port->setValue(usualPort()); });
    // Listens to activated, so only a choice by the user can move the port; an index set from code
    // leaves the number as it was. Only the value is compared: a typed number that equals one of
    // the two usual ports moves along as well, while 2121, if it is neither, stays.
    connect(c.encryption, &QComboBox::activated, this, [c, usualPort] {
        if (c.port->value() == ftpPort(FtpEncryption::None) || c.port->value() == ftpPort(FtpEncryption::Tls))
            c.port->setValue(usualPort());
    });
    c.pages->addTab(ftpMain, QStringLiteral("Основное"));
    QWidget* ftpProxy = makePage(name("FTPProxyPage").constData(), c.pages);
    c.proxyType = new QComboBox(ftpProxy);
    c.proxyType->setObjectName(QString::fromLatin1(name("FTPProxyTypeCB")));
    // Filling the empty list selects its first entry, no proxy. That sets off no rules, because
    // the caller connects proxyType only after this method has returned.
    c.proxyType->addItems(proxyKinds());
    c.proxyHost = makeEdit(name("FTPProxyHostEdit").constData(), ftpProxy);
    // May stay empty, and problems() looks at it only when a proxy type and a proxy host are both
    // given.
    c.proxyPort = makePort(name("FTPProxyPortEdit").constData(), ftpProxy);
    c.proxyUser = makeEdit(name("FTPProxyUserEdit").constData(), ftpProxy);
    c.proxyPassword = makePassword(name("FTPProxyPswEdit").constData(), ftpProxy);
    auto* proxyGrid = new QGridLayout(ftpProxy);
    proxyGrid->addWidget(caption(QStringLiteral("Тип:"), c.proxyType, ftpProxy), 0, 0);
    proxyGrid->addWidget(c.proxyType, 0, 1, 1, 3);
    proxyGrid->addWidget(caption(QStringLiteral("Host:"), c.proxyHost, ftpProxy), 1, 0);
    proxyGrid->addWidget(c.proxyHost, 1, 1);
    proxyGrid->addWidget(caption(QStringLiteral("Порт:"), c.proxyPort, ftpProxy), 1, 2);
    proxyGrid->addWidget(c.proxyPort, 1, 3);
    proxyGrid->addWidget(caption(QStringLiteral("Имя:"), c.proxyUser, ftpProxy), 2, 0);
    proxyGrid->addWidget(c.proxyUser, 2, 1);
    proxyGrid->addWidget(caption(QStringLiteral("Пароль:"), c.proxyPassword, ftpProxy), 2, 2);
    proxyGrid->addWidget(c.proxyPassword, 2, 3);
    proxyGrid->setRowStretch(3, 1);
    proxyGrid->setColumnStretch(1, 1);
    c.pages->addTab(ftpProxy, QStringLiteral("Прокси"));
    auto* ftpLayout = new QVBoxLayout(ftp);
    ftpLayout->setContentsMargins(2, 2, 2, 2);
    ftpLayout->addWidget(c.pages);
    // The FTP tab is added here and not by the caller, so the call's place between the mail and
    // the folder tab decides its position.
    directionPages->addTab(ftp, QStringLiteral("FTP"));
    return c;
}

QWidget* TExchangeForm::buildSendPage()
{
    QWidget* page = makePage("SendPage", this);
    m_sendFileEdit = makeEdit("SendFileEdit", page);
    m_speedButton5 = makeToolButton("SpeedButton5", kDefaultPathHint, page);
    m_speedButton5->setText(QStringLiteral("▼"));
    m_speedButton1 = makeToolButton("SpeedButton1", QStringLiteral("Выбрать файл"), page);
    m_sendMailRB = makeRadio("SendMailRB", QStringLiteral("По почте"), page);
    m_sendFTPRB = makeRadio("SendFTPRB", QStringLiteral("По FTP"), page);
    m_sendLocalRB = makeRadio("SendLocalRB", QStringLiteral("Локально"), page);
    m_sendTransport = new QButtonGroup(page);
    // The same ids as on the receive page, since problems() tests both directions against the same
    // three numbers. The tabs below again follow in this order.
    m_sendTransport->addButton(m_sendMailRB, 1);
    m_sendTransport->addButton(m_sendFTPRB, 2);
    m_sendTransport->addButton(m_sendLocalRB, 3);

    auto* top = new QGridLayout;
    top->addWidget(caption(QStringLiteral("Отправлять файл:"), m_sendFileEdit, page), 0, 0);
    top->addLayout(row({ m_sendFileEdit, m_speedButton5, m_speedButton1 }), 0, 1);
    top->setColumnStretch(1, 1);
    auto* transports = new QHBoxLayout;
    transports->addWidget(m_sendMailRB);
    transports->addWidget(m_sendFTPRB);
    transports->addWidget(m_sendLocalRB);
    transports->addStretch();

    m_sendPages = makeTabs("SendPageControl", page);
    // Mail.
    QWidget* mail = makePage("SendMailPage", m_sendPages);
    m_sendHeaderEdit = makeEdit("SendHeaderEdit", mail);
    m_sendEmailEdit = makeEdit("SendEmailEdit", mail);
    m_speedButton9
        = makeToolButton("SpeedButton9", QStringLiteral("Ввести для каждой ИБ свой почтовый ящик"), mail);
    m_sendSMTPEdit = makeEdit("SendSMTPEdit", mail);
    m_sendPortEdit = makePort("SendPortEdit", mail);
    m_speedButton6 = makeToolButton("SpeedButton6", QStringLiteral("Порт по умолчанию"), mail);
    m_speedButton6->setText(QStringLiteral("▼"));
    m_sendTLSCB = EncryptionList::make("SendTLSCB", mail);
    m_sendAuthCB = makeCheck("SendAuthCB", QStringLiteral("Требует авторизацию"), mail);
    m_sendLoginEdit = makeEdit("SendLoginEdit", mail);
    m_sendPswEdit = makePassword("SendPswEdit", mail);
    auto* mailGrid = new QGridLayout(mail);
    mailGrid->addWidget(caption(QStringLiteral("Заголовок письма:"), m_sendHeaderEdit, mail), 0, 0);
    mailGrid->addWidget(m_sendHeaderEdit, 0, 1, 1, 3);
    mailGrid->addWidget(
        note(QStringLiteral("Желательно что бы заголовок совпадал с файлом, который мы отправляем."), mail),
        1, 1, 1, 3);
    mailGrid->addWidget(caption(QStringLiteral("Адрес получателя:"), m_sendEmailEdit, mail), 2, 0);
    mailGrid->addLayout(row({ m_sendEmailEdit, m_speedButton9 }), 2, 1, 1, 3);
    mailGrid->addWidget(caption(QStringLiteral("Адрес сервера SMTP:"), m_sendSMTPEdit, mail), 3, 0);
    mailGrid->addWidget(m_sendSMTPEdit, 3, 1);
    mailGrid->addWidget(caption(QStringLiteral("Порт:"), m_sendPortEdit, mail), 3, 2);
    mailGrid->addLayout(row({ m_sendPortEdit, m_speedButton6 }), 3, 3);
    // This note wraps and has a row of its own across three columns, while the receive page puts
    // its port note beside the field.
    m_sendPortNote = note(QString(), mail);
    m_sendPortNote->setObjectName(QStringLiteral("SendPortNote"));
    mailGrid->addWidget(m_sendPortNote, 4, 1, 1, 3);
    mailGrid->addWidget(caption(QStringLiteral("Шифрование:"), m_sendTLSCB, mail), 5, 0);
    auto* encryption = row({ m_sendTLSCB }, -1);
    encryption->addStretch();
    mailGrid->addLayout(encryption, 5, 1);
    mailGrid->addWidget(m_sendAuthCB, 6, 1, 1, 3);
    mailGrid->addWidget(caption(QStringLiteral("Имя:"), m_sendLoginEdit, mail), 7, 0);
    mailGrid->addWidget(m_sendLoginEdit, 7, 1);
    mailGrid->addWidget(caption(QStringLiteral("Пароль:"), m_sendPswEdit, mail), 7, 2);
    mailGrid->addWidget(m_sendPswEdit, 7, 3);
    mailGrid->setRowStretch(8, 1);
    mailGrid->setColumnStretch(1, 1);
    m_sendPages->addTab(mail, QStringLiteral("Почта"));

    // FTP.
    m_sendFtp = buildFtpPage(m_sendPages, "Send", "SendFTPLoginEdit", QStringLiteral("Ложить файл на FTP:"));

    // Folder.
    QWidget* local = makePage("SendLocalPage", m_sendPages);
    m_sendLocalFileEdit = makeEdit("SendLocalFileEdit", local);
    m_sendLocalHintEdit = note(QString(), local);
    m_sendLocalHintEdit->setObjectName(QStringLiteral("SendLocalHintEdit"));
    auto* localGrid = new QGridLayout(local);
    localGrid->addWidget(caption(QStringLiteral("Ложить файл в:"), m_sendLocalFileEdit, local), 0, 0);
    localGrid->addWidget(m_sendLocalFileEdit, 0, 1);
    localGrid->addWidget(m_sendLocalHintEdit, 1, 1);
    localGrid->setRowStretch(2, 1);
    localGrid->setColumnStretch(1, 1);
    m_sendPages->addTab(local, QStringLiteral("Локально"));

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addLayout(transports);
    layout->addWidget(m_sendPages, 1);

    connect(m_speedButton5, &QToolButton::clicked, this, &TExchangeForm::defaultSendFile);
    connect(m_speedButton1, &QToolButton::clicked, this, &TExchangeForm::chooseSendFile);
    connect(m_speedButton9, &QToolButton::clicked, this, &TExchangeForm::editMailboxes);
    connect(m_speedButton6, &QToolButton::clicked, this, &TExchangeForm::defaultSendPort);
    connect(m_sendTransport, &QButtonGroup::buttonClicked, this, &TExchangeForm::applySendRules);
    // The check box, the transport buttons and the proxy type all lead to the same method, so the
    // state of the page is worked out in one place. Only the proxy type does so for changes made
    // by code.
    connect(m_sendAuthCB, &QCheckBox::clicked, this, &TExchangeForm::applySendRules);
    connect(m_sendFtp.proxyType, &QComboBox::currentIndexChanged, this, &TExchangeForm::applySendRules);
    // The same division as on the receive page: the first slot runs only for the user's own
    // choice, the second for any change of the index.
    connect(m_sendTLSCB, &QComboBox::activated, this, &TExchangeForm::sendEncryptionChosen);
    connect(m_sendTLSCB, &QComboBox::currentIndexChanged, this, &TExchangeForm::applyPortNotes);
    return page;
}

QWidget* TExchangeForm::buildSchedulePage()
{
    QWidget* page = makePage("SchedulePage", this);
    m_autoCB = makeCheck("AutoCB", QStringLiteral("Автоматически"), page);
    m_lastReadLabel = new QLabel(page);
    m_lastReadLabel->setObjectName(QStringLiteral("LastReadLabel"));
    m_lastWriteLabel = new QLabel(page);
    m_lastWriteLabel->setObjectName(QStringLiteral("LastWriteLabel"));
    m_lastDoLabel = new QLabel(page);
    m_lastDoLabel->setObjectName(QStringLiteral("LastDoLabel"));

    auto* panel = new QFrame(page);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    m_addTimeBtn = new QPushButton(QStringLiteral("Добавить"), panel);
    m_addTimeBtn->setObjectName(QStringLiteral("AddTimeBtn"));
    m_scrollBox1 = new QScrollArea(panel);
    m_scrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    // Lets the scroll area resize the widget that holds the rows, so it follows the width of the
    // box and grows as rows are added.
    m_scrollBox1->setWidgetResizable(true);
    m_scrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always shown, so the width left for the rows does not change when their number passes what
    // fits, and the sum below can count the bar in.
    m_scrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* rowsHost = new QWidget(m_scrollBox1);
    rowsHost->setObjectName(QStringLiteral("ScrollBox1Rows"));
    m_rowsLayout = new QVBoxLayout(rowsHost);
    m_rowsLayout->setContentsMargins(2, 2, 2, 2);
    m_rowsLayout->setSpacing(2);
    // The stretch pushes the rows to the top. A new row has to be inserted before it; one appended
    // after it would sink to the bottom.
    m_rowsLayout->addStretch();
    m_scrollBox1->setWidget(rowsHost);
    // Rows never scroll sideways, so the box is as wide as a row.
    {
        // A row made only to be measured. It is never added to the layout and is destroyed at the
        // closing brace, so it does not remain in the schedule.
        TTimeSetupForm probe(this, rowsHost);
        // Adds up what surrounds a row: the left and right margins, the scroll bar, and the frame
        // on both sides. A row of 300 with margins of 2 and 2, a bar of 17 and a frame of 1 needs
        // 300 + 4 + 17 + 2 = 323. Leaving out a part would cut off the right edge, since sideways
        // scrolling is switched off.
        m_scrollBox1->setMinimumWidth(probe.minimumSizeHint().width() + m_rowsLayout->contentsMargins().left()
            + m_rowsLayout->contentsMargins().right() + m_scrollBox1->verticalScrollBar()->sizeHint().width()
            + 2 * m_scrollBox1->frameWidth());
    }
    auto* panelLayout = new QVBoxLayout(panel);
    auto* addRowLine = new QHBoxLayout;
    addRowLine->addWidget(m_addTimeBtn);
    addRowLine->addStretch();
    panelLayout->addLayout(addRowLine);
    panelLayout->addWidget(m_scrollBox1, 1);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_autoCB);
    layout->addWidget(m_lastReadLabel);
    layout->addWidget(m_lastWriteLabel);
    layout->addWidget(m_lastDoLabel);
    layout->addWidget(panel, 1);

    // Follows only the user's click; code that sets the box must apply the schedule rules itself.
    connect(m_autoCB, &QCheckBox::clicked, this, &TExchangeForm::applyScheduleRules);
    connect(m_addTimeBtn, &QPushButton::clicked, this, &TExchangeForm::addRow);
    return page;
}

QWidget* TExchangeForm::buildInjectionPage()
{
    QWidget* page = makePage("InjPage", this);
    // Kept in no member, yet fixSize() still measures its pages, because it searches the dialog
    // for tab widgets.
    auto* tabs = makeTabs("InjPageControl", page);

    QWidget* send = makePage("InjSendPage", tabs);
    m_injOnSendCB
        = makeCheck("InjOnSendCB", QStringLiteral("При выгрузке внедрять в zip-архив объекты"), send);
    m_injSendPathEdit = makeEdit("InjSendPathEdit", send);
    m_speedButton7 = makeToolButton("SpeedButton7", kChoosePathHint, send);
    m_injSendMaskEdit = makeEdit("InjSendMaskEdit", send);
    // The three choices are radio buttons in spite of the CB in their names, so they exclude one
    // another.
    m_injSendAllCB = makeRadio("InjSendAllCB", QStringLiteral("Внедрять все файлы"), send);
    m_injSendOnlyNewCB = makeRadio("InjSendOnlyNewCB", QStringLiteral("Внедрять только новые файлы"), send);
    m_injSendNewChangeCB
        = makeRadio("InjSendNewChangeCB", QStringLiteral("Внедрять только новые или измененные файлы"), send);
    // These ids start at 0, unlike those of the transport groups, which start at 1. An id of 0 is
    // thus a real choice, embedding all files, and must not be read as nothing chosen; that is -1.
    m_injSendTypeGroup = new QButtonGroup(send);
    m_injSendTypeGroup->addButton(m_injSendAllCB, 0);
    m_injSendTypeGroup->addButton(m_injSendOnlyNewCB, 1);
    m_injSendTypeGroup->addButton(m_injSendNewChangeCB, 2);
    m_injSendExcGroup = new QGroupBox(QStringLiteral("Игнорировать файлы"), send);
    m_injSendExcGroup->setObjectName(QStringLiteral("InjSendExcGroup"));
    // Holds one file or mask per line, as the note above it tells the user.
    m_injSendExcMemo = new QPlainTextEdit(m_injSendExcGroup);
    m_injSendExcMemo->setObjectName(QStringLiteral("InjSendExcMemo"));
    auto* sendExc = new QVBoxLayout(m_injSendExcGroup);
    sendExc->addWidget(note(kIgnoreNote, m_injSendExcGroup));
    sendExc->addWidget(m_injSendExcMemo, 1);
    auto* sendGrid = new QGridLayout(send);
    sendGrid->addWidget(m_injOnSendCB, 0, 0, 1, 2);
    sendGrid->addWidget(caption(QStringLiteral("Расположенные в:"), m_injSendPathEdit, send), 1, 0);
    sendGrid->addLayout(row({ m_injSendPathEdit, m_speedButton7 }), 1, 1);
    sendGrid->addWidget(
        caption(QStringLiteral("По маске (*.* - все файлы):"), m_injSendMaskEdit, send), 2, 0);
    sendGrid->addWidget(m_injSendMaskEdit, 2, 1);
    sendGrid->addWidget(m_injSendAllCB, 3, 1);
    sendGrid->addWidget(m_injSendOnlyNewCB, 4, 1);
    sendGrid->addWidget(m_injSendNewChangeCB, 5, 1);
    sendGrid->addWidget(m_injSendExcGroup, 6, 0, 1, 2);
    // The row of the ignore list takes the spare height, so the list grows and the options above
    // it stay together.
    sendGrid->setRowStretch(6, 1);
    sendGrid->setColumnStretch(1, 1);
    tabs->addTab(send, QStringLiteral("Внедрение"));

    QWidget* rec = makePage("InjRecPage", tabs);
    m_injOnRecCB = makeCheck(
        "InjOnRecCB", QStringLiteral("При загрузке извлекать внедренные в zip-архив объекты"), rec);
    m_injRecPathEdit = makeEdit("InjRecPathEdit", rec);
    m_speedButton8 = makeToolButton("SpeedButton8", kChoosePathHint, rec);
    m_injRecExcGroup = new QGroupBox(QStringLiteral("Игнорировать файлы"), rec);
    m_injRecExcGroup->setObjectName(QStringLiteral("InjRecExcGroup"));
    m_injRecExcMemo = new QPlainTextEdit(m_injRecExcGroup);
    m_injRecExcMemo->setObjectName(QStringLiteral("InjRecExcMemo"));
    auto* recExc = new QVBoxLayout(m_injRecExcGroup);
    recExc->addWidget(note(kIgnoreNote, m_injRecExcGroup));
    recExc->addWidget(m_injRecExcMemo, 1);
    auto* recGrid = new QGridLayout(rec);
    recGrid->addWidget(m_injOnRecCB, 0, 0, 1, 2);
    recGrid->addWidget(caption(QStringLiteral("Извлекать в:"), m_injRecPathEdit, rec), 1, 0);
    recGrid->addLayout(row({ m_injRecPathEdit, m_speedButton8 }), 1, 1);
    recGrid->addWidget(m_injRecExcGroup, 2, 0, 1, 2);
    recGrid->setRowStretch(2, 1);
    recGrid->setColumnStretch(1, 1);
    tabs->addTab(rec, QStringLiteral("Извлечение"));

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(tabs);

    // Both boxes call one method, and only when clicked by the user; after setChecked() from code
    // it has to be called separately.
    connect(m_injOnSendCB, &QCheckBox::clicked, this, &TExchangeForm::applyInjectionRules);
    connect(m_injOnRecCB, &QCheckBox::clicked, this, &TExchangeForm::applyInjectionRules);
    // Both buttons share chooseInjPath; the lambdas drop the signal's checked flag and pass the
    // edit the button belongs to.
    connect(m_speedButton7, &QToolButton::clicked, this, [this] { chooseInjPath(m_injSendPathEdit); });
    connect(m_speedButton8, &QToolButton::clicked, this, [this] { chooseInjPath(m_injRecPathEdit); });
    return page;
}
